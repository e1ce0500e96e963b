// The WordPerfect driver program, started by the automation layer for the
// host's first driver object.
#include <cstdio>
#include <cstring>

#include "perfsteer/perfect_app.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(
            "usage: perfsteer [-Embedding | /Automation]\n"
            "The WordPerfect driver: an automation server that the automation layer starts when the\n"
            "host creates its first WordPerfect driver object; it plays WordPerfect macros and serves\n"
            "every driver object until the host releases the last one.\n",
            stdout);
        return 0;
    }
    perfsteer::CPerfectDriverApp app;
    return app.Main();
}
