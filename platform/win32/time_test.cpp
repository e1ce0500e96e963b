// Tick count, sleeping and the polled timers, driven by the manual clock.
#include <gtest/gtest.h>

#include <vector>

#include "testkit/manual_clock.h"
#include "win32/timers.h"
#include "win32/win32.h"

namespace {

struct Fired {
    std::vector<UINT> ids;
    std::vector<DWORD_PTR> users;
};
Fired* g_fired = nullptr;

void Record(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_fired->ids.push_back(id);
    g_fired->users.push_back(user);
}

void KillSelf(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_fired->ids.push_back(id);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
}

class Win32Time : public ::testing::Test {
protected:
    void SetUp() override { g_fired = &fired; }
    void TearDown() override {
        for (UINT id : made) timeKillEvent(id);
        g_fired = nullptr;
    }
    UINT Make(UINT delay, LPTIMECALLBACK cb, DWORD_PTR user, UINT flags) {
        UINT id = timeSetEvent(delay, 1, cb, user, flags);
        if (id) made.push_back(id);
        return id;
    }
    testkit::ManualClock clock{0xFFFFFF00u};  // near the 32-bit wrap of the tick count
    testkit::ScopedManualClock scoped{clock};
    Fired fired;
    std::vector<UINT> made;
};

TEST_F(Win32Time, TickCountAndSleepFollowTheClock) {
    DWORD t0 = GetTickCount();
    EXPECT_EQ(t0, 0xFFFFFF00u);
    Sleep(0x200);
    DWORD t1 = GetTickCount();
    EXPECT_EQ(t1, 0x100u);                           // wrapped
    EXPECT_EQ(static_cast<DWORD>(t1 - t0), 0x200u);  // differences survive the wrap
}

TEST_F(Win32Time, OneShotAndPeriodicTimersRunOnlyWhenPolled) {
    UINT once = Make(100, Record, 7, TIME_ONESHOT);
    UINT every = Make(40, Record, 9, TIME_PERIODIC);
    ASSERT_NE(once, 0u);
    ASSERT_NE(every, 0u);
    EXPECT_EQ(win32::MillisecondsToNextTimer(), 40);
    clock.Advance(39);
    EXPECT_EQ(win32::PollTimers(), 0);
    clock.Advance(1);
    EXPECT_TRUE(fired.ids.empty());  // deadline passed, nothing runs by itself
    EXPECT_EQ(win32::PollTimers(), 1);
    EXPECT_EQ(fired.ids, std::vector<UINT>{every});
    clock.Advance(60);  // t = 100: the periodic one (due at 80) and the one-shot, earliest first
    EXPECT_EQ(win32::PollTimers(), 2);
    EXPECT_EQ(fired.ids, (std::vector<UINT>{every, every, once}));
    EXPECT_EQ(fired.users.back(), 7u);
    clock.Advance(1000);  // many periods missed: it runs once, then keeps its rhythm from now
    EXPECT_EQ(win32::PollTimers(), 1);
    EXPECT_EQ(win32::MillisecondsToNextTimer(), 40);
    EXPECT_EQ(timeKillEvent(once), MMSYSERR_INVALPARAM);  // a one-shot timer is gone after it ran
    EXPECT_EQ(timeKillEvent(every), TIMERR_NOERROR);
    EXPECT_EQ(win32::MillisecondsToNextTimer(), -1);
    clock.Advance(100);
    EXPECT_EQ(win32::PollTimers(), 0);
}

TEST_F(Win32Time, ACallbackMayKillItsOwnTimer) {
    UINT id = Make(10, KillSelf, 0, TIME_PERIODIC);
    clock.Advance(10);
    EXPECT_EQ(win32::PollTimers(), 1);
    clock.Advance(10);
    EXPECT_EQ(win32::PollTimers(), 0);
    EXPECT_EQ(fired.ids, std::vector<UINT>{id});
}

TEST_F(Win32Time, DeviceCapsPeriodsAndRefusedTimers) {
    TIMECAPS caps;
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);  // not begun
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    SetLastError(0);
    EXPECT_EQ(Make(0, Record, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Make(10, nullptr, 0, TIME_ONESHOT), 0u);
}

}  // namespace
