// Tick count, sleeping and the multimedia timers: deadlines that the caller
// polls, or that the layer's timer thread waits for.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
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
    bool threaded;  // run by the timer thread, else by win32::PollTimers
};

// A callback in progress and the thread it runs on.
struct Running {
    UINT id;
    std::thread::id thread;
};

void OnClockMoved(void* state);

struct TimerState {
    std::mutex mutex;
    std::condition_variable wake;      // timers set or killed, the clock moved, stop: for the timer thread
    std::condition_variable returned;  // a callback returned or the timer thread caught up
    std::map<UINT, Timer> timers;
    std::map<UINT, int> periods;  // period -> open timeBeginPeriod calls
    std::vector<Running> running;
    UINT next_id = 1;
    win32::TimerDelivery delivery = win32::TimerDelivery::Polled;

    std::thread thread;
    std::thread::id thread_id;
    bool stop = false;
    uint64_t moves = 0;      // clock moves told so far
    uint64_t caught_up = 0;  // the moves that the timer thread has run every due timer after

    bool RunningElsewhere(UINT id) const {
        const std::thread::id self = std::this_thread::get_id();
        return std::any_of(running.begin(), running.end(),
                           [&](const Running& r) { return r.id == id && r.thread != self; });
    }
    bool IsRunning(UINT id) const {
        return std::any_of(running.begin(), running.end(), [&](const Running& r) { return r.id == id; });
    }
    // Runs a callback without the lock and takes note while it runs.
    void Call(std::unique_lock<std::mutex>& lock, UINT id, LPTIMECALLBACK callback, DWORD_PTR user) {
        running.push_back(Running{id, std::this_thread::get_id()});
        lock.unlock();
        callback(id, 0, user, 0, 0);
        lock.lock();
        auto it = std::find_if(running.begin(), running.end(),
                               [&](const Running& r) { return r.id == id && r.thread == std::this_thread::get_id(); });
        running.erase(it);
        returned.notify_all();
    }

    void StartThread() {
        if (thread.joinable()) return;
        thread = std::thread([this] { Run(); });
        thread_id = thread.get_id();
        companion::AddClockListener(&OnClockMoved, this);
    }
    void Run();

    ~TimerState() {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            wake.notify_all();
            returned.notify_all();
            ending = std::move(thread);
        }
        if (!ending.joinable()) return;
        companion::RemoveClockListener(&OnClockMoved, this);
        // The process may end from inside a callback.
        if (ending.get_id() == std::this_thread::get_id())
            ending.detach();
        else
            ending.join();
    }
};

// Built when the library loads, so that it outlives the statics of the programs
// and libraries that use it: their destructors may still end timers.
TimerState g_state;

TimerState& State() { return g_state; }

uint64_t Now() { return companion::CurrentClock().MonotonicMilliseconds(); }

// The next deadline of a periodic timer that ran for `deadline` at `now`.
uint64_t NextDeadline(uint64_t deadline, UINT period, uint64_t now) {
    uint64_t next = deadline + period;
    return next > now ? next : now + period;
}

void TimerState::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
        const uint64_t seen = moves;
        auto due = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->second.threaded && (due == timers.end() || it->second.deadline < due->second.deadline)) due = it;
        }
        // Without a timer the clock is not read at all: a test's clock may be gone.
        uint64_t now = 0;
        if (due != timers.end()) {
            now = Now();
            if (due->second.deadline <= now) {
                const UINT id = due->first;
                const Timer t = due->second;
                if (t.period == 0)
                    timers.erase(due);
                else
                    due->second.deadline = NextDeadline(t.deadline, t.period, now);
                Call(lock, id, t.callback, t.user);
                continue;
            }
        }
        caught_up = seen;
        returned.notify_all();
        if (due == timers.end() || !companion::CurrentClock().MovesByItself())
            wake.wait(lock);
        else
            wake.wait_for(lock, std::chrono::milliseconds(due->second.deadline - now));
    }
}

// The clock moved or was replaced: the timer thread looks again, and the mover
// goes on once every timer due by then has run (unless it is the timer thread
// itself, moving the clock from inside a callback).
void OnClockMoved(void* context) {
    TimerState& s = *static_cast<TimerState*>(context);
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.stop) return;
    const uint64_t target = ++s.moves;
    s.wake.notify_all();
    if (std::this_thread::get_id() == s.thread_id) return;
    s.returned.wait(lock, [&] { return s.stop || s.caught_up >= target; });
}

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
    TimerState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.periods[period];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
    TimerState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.periods.find(period);
    if (it == s.periods.end()) return TIMERR_NOCANDO;
    if (--it->second == 0) s.periods.erase(it);
    return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (delay < kPeriodMin || delay > kPeriodMax || callback == nullptr || (flags & ~TIME_PERIODIC) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uint64_t now = Now();
    TimerState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    while (s.next_id == 0 || s.timers.count(s.next_id) || s.IsRunning(s.next_id)) ++s.next_id;
    UINT id = s.next_id++;
    const bool threaded = s.delivery == win32::TimerDelivery::Thread;
    s.timers[id] = Timer{now + delay, (flags & TIME_PERIODIC) ? delay : 0, callback, user, threaded};
    if (threaded) {
        s.StartThread();
        s.wake.notify_all();
    }
    return id;
}

MMRESULT timeKillEvent(UINT timer_id) {
    TimerState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool known = s.timers.erase(timer_id) > 0;
    if (!known && !s.IsRunning(timer_id)) return MMSYSERR_INVALPARAM;
    s.wake.notify_all();
    s.returned.wait(lock, [&] { return !s.RunningElsewhere(timer_id); });
    return TIMERR_NOERROR;
}

namespace win32 {

void SetTimerDelivery(TimerDelivery delivery) {
    TimerState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.delivery = delivery;
}

TimerDelivery GetTimerDelivery() {
    TimerState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.delivery;
}

int PollTimers() {
    uint64_t now = Now();
    TimerState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::vector<std::pair<uint64_t, UINT>> due;
    for (const auto& [id, t] : s.timers) {
        if (!t.threaded && t.deadline <= now) due.emplace_back(t.deadline, id);
    }
    std::sort(due.begin(), due.end());
    int ran = 0;
    for (const auto& [deadline, id] : due) {
        auto it = s.timers.find(id);
        // Killed (or killed and its id reused) by an earlier callback of this poll.
        if (it == s.timers.end() || it->second.deadline != deadline || it->second.threaded) continue;
        const Timer t = it->second;
        if (t.period == 0)
            s.timers.erase(it);
        else
            it->second.deadline = NextDeadline(deadline, t.period, now);
        s.Call(lock, id, t.callback, t.user);
        ++ran;
    }
    return ran;
}

int64_t MillisecondsToNextTimer() {
    uint64_t now = Now();
    TimerState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t earliest = UINT64_MAX;
    for (const auto& entry : s.timers) {
        if (!entry.second.threaded) earliest = std::min(earliest, entry.second.deadline);
    }
    if (earliest == UINT64_MAX) return -1;
    return earliest <= now ? 0 : static_cast<int64_t>(earliest - now);
}

}  // namespace win32
