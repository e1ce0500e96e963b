#pragma once
// The process's source of time. Production code reads time only through here, so
// that a test can put a manual clock in its place and drive timers and expiry.
#include <cstdint>

namespace companion {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary fixed start; never goes backwards.
    virtual uint64_t MonotonicMilliseconds() = 0;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t UnixSeconds() = 0;
    // Waits; a manual clock advances itself instead of waiting.
    virtual void SleepMilliseconds(uint32_t ms) = 0;
    // False for a clock that moves only when told (a test's manual clock). Such
    // a clock calls NotifyClockMoved after every move, and whoever waits for one
    // of its times waits for that call, not for real time to pass.
    virtual bool MovesByItself() const { return true; }
};

// The clock in force: the system clock unless a test installed another.
Clock& CurrentClock();

// Installs `clock` for the whole process (nullptr puts the system clock back)
// and then tells the listeners. The caller keeps ownership and must uninstall
// it before destroying it.
void SetCurrentClock(Clock* clock);

// Told when time moves other than by passing: a clock that moves only when told
// was moved, or another clock was installed. A listener runs on the thread that
// moved the clock, after the move, and may block until what it drives has
// caught up (so that advancing a manual clock returns once the timers it made
// due have run). Removing a listener does not wait for a call in progress.
using ClockListener = void (*)(void* context);
void AddClockListener(ClockListener listener, void* context);
void RemoveClockListener(ClockListener listener, void* context);
// Calls every listener; for clocks that move only when told.
void NotifyClockMoved();

}  // namespace companion
