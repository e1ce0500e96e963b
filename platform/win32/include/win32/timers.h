#pragma once
// Driving the polled multimedia timers of win32/win32.h.
#include "win32/win32.h"

namespace win32 {
// Runs, on the calling thread, the callback of every timer whose deadline has
// come (by companion::CurrentClock()), earliest deadline first; a periodic timer
// runs at most once per poll and its next deadline follows its last one (a
// deadline missed by more than a period moves to now + period). A callback may
// set and kill timers, its own included. Returns how many callbacks ran.
int PollTimers();
// Milliseconds until the earliest deadline (0 when one is due), or -1 with no timer.
int64_t MillisecondsToNextTimer();
}  // namespace win32
