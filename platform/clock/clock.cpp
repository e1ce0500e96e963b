#include "clock/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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

// Built when the library loads, so it outlives the statics of every library
// that registers a listener.
std::mutex g_listeners_mutex;
std::vector<std::pair<ClockListener, void*>> g_listeners;

}  // namespace

Clock& CurrentClock() {
    Clock* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : g_system_clock;
}

void SetCurrentClock(Clock* clock) {
    g_installed.store(clock, std::memory_order_release);
    NotifyClockMoved();
}

void AddClockListener(ClockListener listener, void* context) {
    std::lock_guard<std::mutex> lock(g_listeners_mutex);
    g_listeners.emplace_back(listener, context);
}

void RemoveClockListener(ClockListener listener, void* context) {
    std::lock_guard<std::mutex> lock(g_listeners_mutex);
    auto it = std::find(g_listeners.begin(), g_listeners.end(), std::make_pair(listener, context));
    if (it != g_listeners.end()) g_listeners.erase(it);
}

void NotifyClockMoved() {
    // Called without the lock held: a listener may wait for a thread that moves
    // the clock itself meanwhile.
    std::vector<std::pair<ClockListener, void*>> listeners;
    {
        std::lock_guard<std::mutex> lock(g_listeners_mutex);
        listeners = g_listeners;
    }
    for (const auto& [listener, context] : listeners) listener(context);
}

}  // namespace companion
