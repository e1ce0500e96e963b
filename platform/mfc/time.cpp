#include "mfc/time.h"

#include "clock/clock.h"

CTime CTime::GetCurrentTime() { return CTime(companion::CurrentClock().UnixSeconds()); }
