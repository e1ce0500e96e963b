// The stand-in host as a local server: started by the automation layer for a
// client (with -Embedding), it serves host objects until the last is released.
#include "standin_wphost/wp_host.h"
#include "win32/windows.h"

int main() {
    if (!AfxOleInit()) return 1;
    (void)standin_wp::HostFactory();  // made here, so that RegisterAll finds it
    if (!COleObjectFactory::RegisterAll()) return 2;
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0) > 0) {
        (void)TranslateMessage(&m);
        (void)DispatchMessage(&m);
    }
    COleObjectFactory::RevokeAll();
    return 0;
}
