// The multimedia timers on the layer's timer thread: driven by the manual clock
// (advancing it runs what fell due before the advance returns) and by the real
// clock, and killing them from outside and inside their callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "testkit/manual_clock.h"
#include "win32/timers.h"
#include "win32/win32.h"

namespace {

using namespace std::chrono_literals;

// What the callbacks saw; written on the timer thread, read on the test's.
struct Log {
    std::mutex mutex;
    std::vector<UINT> ids;
    std::vector<DWORD_PTR> users;
    std::vector<std::thread::id> threads;
    std::vector<MMRESULT> kills;  // answers of kills made inside callbacks

    void Add(UINT id, DWORD_PTR user) {
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(id);
        users.push_back(user);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<UINT> Ids() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }
    size_t Count(UINT id) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }
};
Log* g_log = nullptr;

void Record(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) { g_log->Add(id, user); }

void KillSelf(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_log->Add(id, user);
    MMRESULT r = timeKillEvent(id);
    std::lock_guard<std::mutex> lock(g_log->mutex);
    g_log->kills.push_back(r);
}

// Kills the timer whose id `user` points to.
void KillOther(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_log->Add(id, user);
    MMRESULT r = timeKillEvent(*reinterpret_cast<UINT*>(user));
    std::lock_guard<std::mutex> lock(g_log->mutex);
    g_log->kills.push_back(r);
}

// Moves the manual clock from inside the callback.
void SleepInside(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_log->Add(id, user);
    Sleep(3);
}

// Waits with real time until `done` holds; generous, so that a loaded machine
// only makes it slower.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class TimerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        win32::SetTimerDelivery(win32::TimerDelivery::Thread);
    }
    void TearDown() override {
        for (UINT id : made) timeKillEvent(id);
        win32::SetTimerDelivery(win32::TimerDelivery::Polled);
        g_log = nullptr;
    }
    UINT Make(UINT delay, LPTIMECALLBACK cb, DWORD_PTR user, UINT flags) {
        UINT id = timeSetEvent(delay, 1, cb, user, flags);
        if (id) made.push_back(id);
        return id;
    }
    Log log;
    std::vector<UINT> made;
};

class TimerThreadManualClock : public TimerThreadTest {
protected:
    testkit::ManualClock clock{5000};
    testkit::ScopedManualClock scoped{clock};
};

TEST_F(TimerThreadManualClock, AdvancingTheClockRunsWhatFellDueOnTheTimerThread) {
    UINT once = Make(100, Record, 7, TIME_ONESHOT);
    UINT every = Make(40, Record, 9, TIME_PERIODIC);
    ASSERT_NE(once, 0u);
    ASSERT_NE(every, 0u);
    clock.Advance(39);
    EXPECT_TRUE(log.Ids().empty());
    clock.Advance(1);
    EXPECT_EQ(log.Ids(), std::vector<UINT>{every});
    clock.Advance(60);  // t = 100: the periodic one (due at 80) and the one-shot, earliest first
    EXPECT_EQ(log.Ids(), (std::vector<UINT>{every, every, once}));
    clock.Advance(1000);  // many periods missed: it runs once, then keeps its rhythm from now
    EXPECT_EQ(log.Ids().size(), 4u);
    clock.Advance(39);
    EXPECT_EQ(log.Ids().size(), 4u);
    clock.Advance(1);
    EXPECT_EQ(log.Ids().size(), 5u);
    EXPECT_EQ(log.users, (std::vector<DWORD_PTR>{9, 9, 7, 9, 9}));
    for (const std::thread::id& t : log.threads) {
        EXPECT_NE(t, std::this_thread::get_id());
        EXPECT_EQ(t, log.threads.front());  // one timer thread runs them all
    }
    // Not polled: a poll finds nothing to run.
    clock.Advance(40);
    EXPECT_EQ(win32::PollTimers(), 0);
    EXPECT_EQ(win32::MillisecondsToNextTimer(), -1);
    EXPECT_EQ(log.Ids().size(), 6u);

    EXPECT_EQ(timeKillEvent(once), MMSYSERR_INVALPARAM);  // a one-shot timer is gone after it ran
    EXPECT_EQ(timeKillEvent(every), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(every), MMSYSERR_INVALPARAM);
    clock.Advance(1000);
    EXPECT_EQ(log.Ids().size(), 6u);
}

TEST_F(TimerThreadManualClock, ADeliveryStaysWithTheTimer) {
    win32::SetTimerDelivery(win32::TimerDelivery::Polled);
    UINT polled = Make(10, Record, 1, TIME_PERIODIC);
    win32::SetTimerDelivery(win32::TimerDelivery::Thread);
    UINT threaded = Make(10, Record, 2, TIME_PERIODIC);
    clock.Advance(10);
    EXPECT_EQ(log.Ids(), std::vector<UINT>{threaded});
    EXPECT_EQ(win32::MillisecondsToNextTimer(), 0);
    EXPECT_EQ(win32::PollTimers(), 1);
    EXPECT_EQ(log.Ids(), (std::vector<UINT>{threaded, polled}));
    EXPECT_EQ(log.threads.back(), std::this_thread::get_id());
}

TEST_F(TimerThreadManualClock, CallbacksMayKillTimersAndMoveTheClock) {
    UINT self = Make(10, KillSelf, 1, TIME_PERIODIC);
    UINT selfOnce = Make(10, KillSelf, 2, TIME_ONESHOT);
    clock.Advance(10);
    EXPECT_EQ(log.Ids(), (std::vector<UINT>{self, selfOnce}));
    // A one-shot timer exists until its callback returns.
    EXPECT_EQ(log.kills, (std::vector<MMRESULT>{TIMERR_NOERROR, TIMERR_NOERROR}));
    clock.Advance(10);
    EXPECT_EQ(log.Ids().size(), 2u);
    EXPECT_EQ(timeKillEvent(selfOnce), MMSYSERR_INVALPARAM);

    // One that falls due with another and is killed by it first does not run.
    UINT victim = 0;
    UINT killer = Make(5, KillOther, reinterpret_cast<DWORD_PTR>(&victim), TIME_ONESHOT);
    victim = Make(6, Record, 3, TIME_PERIODIC);
    clock.Advance(6);
    EXPECT_EQ(log.Count(killer), 1u);
    EXPECT_EQ(log.Count(victim), 0u);
    EXPECT_EQ(log.kills.back(), TIMERR_NOERROR);

    // A callback that sleeps moves the manual clock from the timer thread.
    UINT sleeper = Make(10, SleepInside, 4, TIME_PERIODIC);
    const uint64_t before = clock.MonotonicMilliseconds();
    clock.Advance(10);
    EXPECT_EQ(log.Count(sleeper), 1u);
    EXPECT_EQ(clock.MonotonicMilliseconds(), before + 13);
}

TEST_F(TimerThreadManualClock, AnUnknownIdIsRefused) {
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMSYSERR_INVALPARAM);
    SetLastError(0);
    EXPECT_EQ(Make(0, Record, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Make(10, Record, 0, 0x10), 0u);
}

// With the real clock: short periods, and waits that only ever end early.
TEST_F(TimerThreadTest, RealClockRunsPeriodicAndOneShotTimersByThemselves) {
    UINT every = Make(2, Record, 5, TIME_PERIODIC);
    UINT once = Make(3, Record, 6, TIME_ONESHOT);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(every) >= 3 && log.Count(once) >= 1; }));
    ASSERT_EQ(timeKillEvent(every), TIMERR_NOERROR);
    const size_t periodic = log.Count(every);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(log.Count(every), periodic);  // nothing starts after the kill
    EXPECT_EQ(log.Count(once), 1u);
    EXPECT_EQ(timeKillEvent(once), MMSYSERR_INVALPARAM);
    std::lock_guard<std::mutex> lock(log.mutex);
    for (size_t i = 0; i < log.ids.size(); ++i) {
        EXPECT_EQ(log.users[i], log.ids[i] == every ? 5u : 6u);
        EXPECT_NE(log.threads[i], std::this_thread::get_id());
    }
}

// A callback held inside until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
};

void Held(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    Gate& g = *reinterpret_cast<Gate*>(user);
    if (++g.calls > 1) return;
    std::unique_lock<std::mutex> lock(g.mutex);
    g.inside = true;
    g.cv.notify_all();
    g.cv.wait_for(lock, 30s, [&] { return g.open; });
    g.returned = true;
}

TEST_F(TimerThreadTest, KillFromOutsideWaitsForTheCallbackInProgress) {
    for (UINT flags : {TIME_PERIODIC, TIME_ONESHOT}) {
        Gate gate;
        UINT id = Make(2, Held, reinterpret_cast<DWORD_PTR>(&gate), flags);
        {
            std::unique_lock<std::mutex> lock(gate.mutex);
            ASSERT_TRUE(gate.cv.wait_for(lock, 20s, [&] { return gate.inside; })) << flags;
        }
        std::atomic<bool> killed{false};
        MMRESULT answer = 0xFFFF;
        bool returnedFirst = false;
        std::thread killer([&] {
            answer = timeKillEvent(id);
            returnedFirst = gate.returned;
            killed = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(killed) << flags;  // still held inside the callback
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.open = true;
        }
        gate.cv.notify_all();
        killer.join();
        EXPECT_EQ(answer, TIMERR_NOERROR) << flags;
        EXPECT_TRUE(returnedFirst) << flags;
        const int calls = gate.calls;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(gate.calls, calls) << flags;
        EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << flags;
    }
}

TEST_F(TimerThreadTest, KillFromInsideItsCallbackDoesNotWait) {
    UINT id = Make(2, KillSelf, 8, TIME_PERIODIC);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(log.mutex);
        return !log.kills.empty();
    }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(log.Count(id), 1u);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.kills, std::vector<MMRESULT>{TIMERR_NOERROR});
}

// Installing or removing a clock wakes the timer thread: a timer waiting for
// the manual clock runs by real time once the manual clock is gone.
TEST_F(TimerThreadTest, ReplacingTheClockWakesTheTimerThread) {
    {
        testkit::ManualClock clock{1000};
        testkit::ScopedManualClock scoped{clock};
        Make(50, Record, 1, TIME_ONESHOT);
        std::this_thread::sleep_for(80ms);
        EXPECT_TRUE(log.Ids().empty());  // the manual clock has not moved
    }
    EXPECT_TRUE(WaitUntil([&] { return log.Ids().size() == 1; }));
}

}  // namespace
