#pragma once
// A clock that moves only when told to (sleeping advances it), installed for
// the whole process while a ScopedManualClock lives. Every move tells the clock
// listeners, so a move returns once the timers it made due have run.
#include <atomic>
#include <cstdint>

#include "clock/clock.h"

namespace testkit {

class ManualClock final : public companion::Clock {
public:
    explicit ManualClock(uint64_t start_ms = 1'000'000, int64_t unix_seconds = 1'600'000'000)
        : ms_(start_ms), unix_base_(unix_seconds), ms_base_(start_ms) {}

    uint64_t MonotonicMilliseconds() override { return ms_.load(); }
    int64_t UnixSeconds() override { return unix_base_.load() + static_cast<int64_t>((ms_.load() - ms_base_) / 1000); }
    void SleepMilliseconds(uint32_t ms) override { Advance(ms); }
    bool MovesByItself() const override { return false; }

    void Advance(uint64_t ms) {
        ms_ += ms;
        companion::NotifyClockMoved();
    }
    void AdvanceSeconds(int64_t s) { Advance(static_cast<uint64_t>(s) * 1000); }
    // Sets the calendar time without moving the monotonic clock.
    void SetUnixSeconds(int64_t s);

private:
    std::atomic<uint64_t> ms_;
    std::atomic<int64_t> unix_base_;
    uint64_t ms_base_;
};

class ScopedManualClock {
public:
    explicit ScopedManualClock(ManualClock& clock) { companion::SetCurrentClock(&clock); }
    ~ScopedManualClock() { companion::SetCurrentClock(nullptr); }
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
};

}  // namespace testkit
