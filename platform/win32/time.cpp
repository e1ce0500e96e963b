// Tick count, sleeping and the multimedia timers as deadlines that the caller polls.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "clock/clock.h"
#include "internal.h"
#include "win32/timers.h"
#include "win32/win32.h"

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

struct Timer {
    uint64_t deadline;
    UINT period;  // 0 for a one-shot timer
    LPTIMECALLBACK callback;
    DWORD_PTR user;
};

std::mutex g_mutex;
std::map<UINT, Timer> g_timers;
std::map<UINT, int> g_periods;  // period -> open timeBeginPeriod calls
UINT g_next_id = 1;

uint64_t Now() { return companion::CurrentClock().MonotonicMilliseconds(); }

}  // namespace

DWORD GetTickCount() { return static_cast<DWORD>(Now() & 0xFFFFFFFFu); }

void Sleep(DWORD milliseconds) { companion::CurrentClock().SleepMilliseconds(milliseconds); }

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
    if (caps == nullptr || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
    if (period < kPeriodMin || period > kPeriodMax) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_periods[period];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_periods.find(period);
    if (it == g_periods.end()) return TIMERR_NOCANDO;
    if (--it->second == 0) g_periods.erase(it);
    return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (delay < kPeriodMin || delay > kPeriodMax || callback == nullptr || (flags & ~TIME_PERIODIC) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uint64_t now = Now();
    std::lock_guard<std::mutex> lock(g_mutex);
    while (g_next_id == 0 || g_timers.count(g_next_id)) ++g_next_id;
    UINT id = g_next_id++;
    g_timers[id] = Timer{now + delay, (flags & TIME_PERIODIC) ? delay : 0, callback, user};
    return id;
}

MMRESULT timeKillEvent(UINT timer_id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_timers.erase(timer_id) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

namespace win32 {

int PollTimers() {
    uint64_t now = Now();
    std::vector<std::pair<uint64_t, UINT>> due;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& [id, t] : g_timers) {
            if (t.deadline <= now) due.emplace_back(t.deadline, id);
        }
    }
    std::sort(due.begin(), due.end());
    int ran = 0;
    for (const auto& [deadline, id] : due) {
        LPTIMECALLBACK callback = nullptr;
        DWORD_PTR user = 0;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = g_timers.find(id);
            // Killed (or killed and its id reused) by an earlier callback of this poll.
            if (it == g_timers.end() || it->second.deadline != deadline) continue;
            callback = it->second.callback;
            user = it->second.user;
            if (it->second.period == 0) {
                g_timers.erase(it);
            } else {
                uint64_t next = deadline + it->second.period;
                it->second.deadline = next > now ? next : now + it->second.period;
            }
        }
        callback(id, 0, user, 0, 0);
        ++ran;
    }
    return ran;
}

int64_t MillisecondsToNextTimer() {
    uint64_t now = Now();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_timers.empty()) return -1;
    uint64_t earliest = UINT64_MAX;
    for (const auto& entry : g_timers) earliest = std::min(earliest, entry.second.deadline);
    return earliest <= now ? 0 : static_cast<int64_t>(earliest - now);
}

}  // namespace win32
