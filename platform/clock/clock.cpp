#include "clock/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace companion {
namespace {

class SystemClock final : public Clock {
public:
    uint64_t MonotonicMilliseconds() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    int64_t UnixSeconds() override {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
    void SleepMilliseconds(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock& CurrentClock() {
    Clock* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : g_system_clock;
}

void SetCurrentClock(Clock* clock) { g_installed.store(clock, std::memory_order_release); }

}  // namespace companion
