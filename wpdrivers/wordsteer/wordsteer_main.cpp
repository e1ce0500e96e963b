// The Word driver program: started by the automation layer when the host
// creates its first Word driver object, it serves every one until the host
// has let go of the last.
#include "companion_version.h"
#include "wordsteer/word_driver_app.h"

namespace {

const char kUsage[] =
    "usage: wordsteer [-Embedding | /Automation]\n"
    "The Word driver: an automation server that the automation layer starts when the host\n"
    "creates its first Word driver object; it drives Word through its WordBasic object and\n"
    "serves every driver object until the host releases the last one.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "wordsteer", kUsage)) return 0;
    wordsteer::CWordDriverApp app;
    return app.Main();
}
