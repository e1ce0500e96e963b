// Fixture: the test kit reaches a layer other than the clock.
#include "win32/win32.h"
#include "clock/clock.h"
