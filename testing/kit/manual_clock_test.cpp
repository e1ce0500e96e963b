#include "testkit/manual_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ManualClock, MovesOnlyWhenTold) {
    testkit::ManualClock clock(5000, 1'700'000'000);
    EXPECT_EQ(clock.MonotonicMilliseconds(), 5000u);
    clock.SleepMilliseconds(250);
    EXPECT_EQ(clock.MonotonicMilliseconds(), 5250u);
    EXPECT_EQ(clock.UnixSeconds(), 1'700'000'000);
    clock.Advance(750);
    EXPECT_EQ(clock.UnixSeconds(), 1'700'000'001);
    clock.AdvanceSeconds(7 * 86400);
    EXPECT_EQ(clock.UnixSeconds(), 1'700'000'001 + 7 * 86400);
    clock.SetUnixSeconds(42);
    EXPECT_EQ(clock.UnixSeconds(), 42);
    EXPECT_EQ(clock.MonotonicMilliseconds(), 6000u + 7 * 86400 * 1000u);
}

TEST(ManualClock, InstalledForTheProcessWhileScoped) {
    testkit::ManualClock clock(123);
    {
        testkit::ScopedManualClock scope(clock);
        EXPECT_EQ(companion::CurrentClock().MonotonicMilliseconds(), 123u);
        companion::CurrentClock().SleepMilliseconds(10'000);  // returns at once
        EXPECT_EQ(clock.MonotonicMilliseconds(), 10'123u);
    }
    EXPECT_NE(&companion::CurrentClock(), &clock);
}

void CountMove(void* context) { ++*static_cast<int*>(context); }

TEST(ManualClock, EveryMoveAndEveryInstallTellsTheListeners) {
    int moves = 0;
    companion::AddClockListener(&CountMove, &moves);
    testkit::ManualClock clock;
    {
        testkit::ScopedManualClock scope(clock);         // installed: 1
        clock.Advance(5);                                // 2
        clock.AdvanceSeconds(1);                         // 3
        companion::CurrentClock().SleepMilliseconds(1);  // 4
        clock.SetUnixSeconds(7);                         // calendar only: the monotonic time stays
        EXPECT_EQ(moves, 4);
    }  // removed: 5
    EXPECT_EQ(moves, 5);
    EXPECT_FALSE(clock.MovesByItself());
    EXPECT_TRUE(companion::CurrentClock().MovesByItself());
    companion::RemoveClockListener(&CountMove, &moves);
    clock.Advance(1);
    EXPECT_EQ(moves, 5);
}

}  // namespace
