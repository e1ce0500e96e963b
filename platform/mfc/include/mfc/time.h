#pragma once
// The framework's time value: seconds since 1970-01-01 00:00:00 UTC. The
// current time comes from the process clock (companion::CurrentClock()), so
// tests can replace it.
#include <compare>
#include <cstdint>

class CTime {
public:
    CTime() = default;
    explicit CTime(int64_t seconds) : t_(seconds) {}

    static CTime GetCurrentTime();
    int64_t GetTime() const { return t_; }

    friend bool operator==(const CTime&, const CTime&) = default;
    friend auto operator<=>(const CTime& a, const CTime& b) { return a.t_ <=> b.t_; }

private:
    int64_t t_ = 0;
};
