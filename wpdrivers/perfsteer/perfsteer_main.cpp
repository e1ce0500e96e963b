// The WordPerfect driver program, started by the automation layer for the
// host's first driver object.
#include "companion_version.h"
#include "perfsteer/perfect_app.h"

namespace {

const char kUsage[] =
    "usage: perfsteer [-Embedding | /Automation]\n"
    "The WordPerfect driver: an automation server that the automation layer starts when the\n"
    "host creates its first WordPerfect driver object; it plays WordPerfect macros and serves\n"
    "every driver object until the host releases the last one.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "perfsteer", kUsage)) return 0;
    perfsteer::CPerfectDriverApp app;
    return app.Main();
}
