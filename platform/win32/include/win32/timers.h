#pragma once
// How the multimedia timers of win32/win32.h deliver their callbacks, and
// driving the polled ones.
#include "win32/win32.h"

namespace win32 {

// Polled: a callback runs only inside PollTimers, on the polling thread (a
// system whose timers fire only when the program asks). Thread: callbacks run
// on the layer's timer thread when their time comes, one at a time, as Windows
// runs them. A timer keeps the delivery in force when it was set. Polled until
// changed.
enum class TimerDelivery { Polled, Thread };
void SetTimerDelivery(TimerDelivery delivery);
TimerDelivery GetTimerDelivery();

// Runs, on the calling thread, the callback of every polled timer whose
// deadline has come (by companion::CurrentClock()), earliest deadline first; a
// periodic timer runs at most once per poll and its next deadline follows its
// last one (a deadline missed by more than a period moves to now + period). A
// callback may set and kill timers, its own included. Returns how many
// callbacks ran.
int PollTimers();
// Milliseconds until the earliest deadline of a polled timer (0 when one is
// due), or -1 with no polled timer.
int64_t MillisecondsToNextTimer();

}  // namespace win32
