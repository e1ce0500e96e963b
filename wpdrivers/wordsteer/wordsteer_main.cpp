// The Word driver program: started by the automation layer when the host
// creates its first Word driver object, it serves every one until the host
// has let go of the last.
#include "wordsteer/word_driver_app.h"

int main() {
    wordsteer::CWordDriverApp app;
    return app.Main();
}
