// The WordPerfect driver program, started by the automation layer for the
// host's first driver object.
#include "perfsteer/perfect_app.h"

int main() {
    perfsteer::CPerfectDriverApp app;
    return app.Main();
}
