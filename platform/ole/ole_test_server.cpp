// The test server program. Started by the automation layer for a client (with
// -Embedding), it registers the test class, serves its objects and ends when
// its last object has been released. "/UserControl" on its command line: the
// user controls it, so it does not end by itself. "/NoRegister": it ends at
// once without registering anything, as a server that fails to start.
#include <cstring>

#include "test_object.h"
#include "win32/windows.h"

int main(int argc, char** argv) {
    bool user_control = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/NoRegister") == 0) return 3;
        if (std::strcmp(argv[i], "/UserControl") == 0) user_control = true;
    }
    AfxOleSetUserCtrl(user_control ? TRUE : FALSE);
    if (!AfxOleInit()) return 1;
    (void)ole_test::Factory();  // made here, so that RegisterAll finds it
    if (!COleObjectFactory::RegisterAll()) return 2;
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0) > 0) {
        (void)TranslateMessage(&m);
        (void)DispatchMessage(&m);
    }
    COleObjectFactory::RevokeAll();
    return 0;
}
