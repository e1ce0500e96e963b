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
};

// The clock in force: the system clock unless a test installed another.
Clock& CurrentClock();

// Installs `clock` for the whole process (nullptr puts the system clock back).
// The caller keeps ownership and must uninstall it before destroying it.
void SetCurrentClock(Clock* clock);

}  // namespace companion
