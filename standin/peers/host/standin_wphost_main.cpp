// The stand-in host as a local server: started by the automation layer for a
// client (with -Embedding), it serves host objects until the last is released.
#include "companion_version.h"
#include "standin_wphost/wp_host.h"
#include "win32/windows.h"

namespace {

const char kUsage[] =
    "usage: standin_wphost [-Embedding]\n"
    "The stand-in host of the word-processor drivers as a local server: started by the\n"
    "automation layer for a client, it serves host objects until the last is released.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "standin_wphost", kUsage)) return 0;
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
