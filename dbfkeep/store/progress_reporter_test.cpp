// Counted and timed progress reports, cancel, and the lookup time-up flag;
// under each system kind: the timed steps fall due by the polled tick count
// (kind 1) or by the timer on the win32 timer thread (kind 2).
#include "store/progress_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "outside/vault/vault_host.h"
#include "store/system_kind_test_support.h"
#include "testkit/manual_clock.h"

namespace {

// Records every progress call; cancels at the call numbered `cancelAt`.
class ProgressHost : public CVaultHost {
public:
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
    int StartProgress(int low, int high, const char* text, int, int, int) override {
        calls.push_back("start " + std::to_string(low) + ".." + std::to_string(high) + " " + text);
        return Answer();
    }
    int StepProgress(int position, const char* text) override {
        calls.push_back("step " + std::to_string(position) + " " + text);
        return Answer();
    }
    int EndProgress() override {
        calls.push_back("end");
        return Answer();
    }
    int Answer() { return static_cast<int>(calls.size()) == cancelAt ? 1 : 0; }

    std::vector<std::string> calls;
    int cancelAt = -1;
};

class ProgressReporterTest : public ::testing::TestWithParam<int> {
protected:
    kindtest::ScopedSystemKind kind{GetParam()};
    testkit::ManualClock clock;
    testkit::ScopedManualClock scope{clock};
    ProgressHost host;
};

TEST_P(ProgressReporterTest, CountedReportClampsAndForwardsEveryStep) {
    CProgressReporter p(&host);
    EXPECT_EQ(p.Start(0, 10, "Copying", 0, 0), DAL_OK);
    EXPECT_EQ(p.Step(3), DAL_OK);
    EXPECT_EQ(p.Step(15, "Almost"), DAL_OK);
    EXPECT_EQ(p.Step(-4), DAL_OK);
    EXPECT_EQ(p.Finish(-75), -75);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"start 0..10 Copying", "step 3 Copying", "step 10 Almost",
                                                    "step 0 Almost", "end"}));
    EXPECT_FALSE(p.IsCounted());
}

TEST_P(ProgressReporterTest, TimedReportSendsAtMostOneStepPerInterval) {
    // Kind 1 sends once more than the interval has passed since the last step
    // it sent; kind 2 once its periodic timer has fired since then, on the
    // timer's own rhythm from the start.
    struct Case {
        uint64_t advance;
        const char* text;
        bool sentKind1, sentKind2;
    };
    const Case cases[] = {
        {0, nullptr, false, false},   // t = 0: too soon
        {100, nullptr, false, true},  // t = 100: exactly the interval
        {1, nullptr, true, false},    // t = 101
        {50, nullptr, false, false},  // t = 151
        {51, "Still", true, true},    // t = 202
        {99, nullptr, false, true},   // t = 301
        {1000, "Later", true, true},  // t = 1301: many intervals, one step
        {0, nullptr, false, false},   // and not again at once
    };
    CProgressReporter p(&host);
    ASSERT_EQ(p.StartTimed(100, "Sorting", 0, 0), DAL_OK);
    std::vector<std::string> want{"start -1..-1 Sorting"};
    std::string text = "Sorting";
    for (const Case& c : cases) {
        clock.Advance(c.advance);
        if (c.text) text = c.text;
        EXPECT_EQ(p.Step(5, c.text), DAL_OK);
        if (GetParam() == 1 ? c.sentKind1 : c.sentKind2) want.push_back("step -1 " + text);  // position -1
        EXPECT_EQ(host.calls, want) << "after " << clock.MonotonicMilliseconds();
    }
    EXPECT_EQ(p.Finish(DAL_OK), DAL_OK);
    // After the end no step is due any more.
    clock.Advance(1000);
    EXPECT_EQ(p.Step(5), DAL_OK);
    EXPECT_EQ(host.calls.back(), "end");
}

TEST_P(ProgressReporterTest, CancelFromAnyHostCallIsEight) {
    struct Case {
        int cancelAt;
        int expectStart, expectStep, expectFinish;
    } cases[] = {
        {1, DAL_CANCELLED, DAL_OK, DAL_OK}, {2, DAL_OK, DAL_CANCELLED, DAL_OK}, {3, DAL_OK, DAL_OK, DAL_CANCELLED}};
    for (const Case& c : cases) {
        host.calls.clear();
        host.cancelAt = c.cancelAt;
        CProgressReporter p(&host);
        EXPECT_EQ(p.Start(0, 5, "x", 0, 0), c.expectStart) << c.cancelAt;
        EXPECT_EQ(p.Step(1), c.expectStep) << c.cancelAt;
        EXPECT_EQ(p.Finish(DAL_OK), c.expectFinish) << c.cancelAt;
    }
    // A refused end leaves the report as it was.
    host.calls.clear();
    host.cancelAt = 3;
    CProgressReporter p(&host);
    (void)p.Start(0, 5, "x", 0, 0);
    (void)p.Step(2);
    EXPECT_EQ(p.Finish(DAL_OK), DAL_CANCELLED);
    EXPECT_TRUE(p.IsCounted());
    EXPECT_EQ(p.GetPosition(), 2);
}

TEST_P(ProgressReporterTest, ProgressOffOrNoHostNeverCallsOrCancels) {
    host.m_nFlags = 0x04;
    host.cancelAt = 1;
    CProgressReporter p(&host);
    EXPECT_EQ(p.Start(0, 3, "x", 0, 0), DAL_OK);
    EXPECT_EQ(p.Step(1), DAL_OK);
    EXPECT_EQ(p.Finish(DAL_OK), DAL_OK);
    EXPECT_TRUE(host.calls.empty());

    CProgressReporter none(nullptr);
    EXPECT_EQ(none.StartTimed(100, "x", 0, 0), DAL_OK);
    clock.Advance(500);
    EXPECT_EQ(none.Step(0), DAL_OK);
    EXPECT_EQ(none.Finish(-6), -6);
}

TEST_P(ProgressReporterTest, TimedStartClearsTheLookupTimeUpFlag) {
    std::atomic<UINT> ownerTimer{77};
    LookupTimeUpCallback(77, 0, reinterpret_cast<DWORD_PTR>(&ownerTimer), 0, 0);
    EXPECT_EQ(ownerTimer, 0u);
    EXPECT_TRUE(IsLookupTimeUp());
    CProgressReporter p(&host);
    (void)p.StartTimed(100, "x", 0, 0);
    EXPECT_FALSE(IsLookupTimeUp());
    // A late callback of an older timer leaves the owner's newer timer id alone.
    ownerTimer = 78;
    LookupTimeUpCallback(77, 0, reinterpret_cast<DWORD_PTR>(&ownerTimer), 0, 0);
    EXPECT_EQ(ownerTimer, 78u);
    ClearLookupTimeUp();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProgressReporterTest, ::testing::ValuesIn(kindtest::kSystemKinds), kindtest::KindName);

// With the real clock the timed steps fall due by themselves too: the test
// only waits (generously) for the first one.
class ProgressReporterRealClockTest : public ::testing::TestWithParam<int> {
protected:
    kindtest::ScopedSystemKind kind{GetParam()};
    ProgressHost host;
};

TEST_P(ProgressReporterRealClockTest, ATimedStepFallsDue) {
    CProgressReporter p(&host);
    ASSERT_EQ(p.StartTimed(5, "Waiting", 0, 0), DAL_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host.calls.size() < 2 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(p.Step(0), DAL_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(host.calls, (std::vector<std::string>{"start -1..-1 Waiting", "step -1 Waiting"}));
    EXPECT_EQ(p.Finish(DAL_OK), DAL_OK);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProgressReporterRealClockTest, ::testing::ValuesIn(kindtest::kSystemKinds),
                         kindtest::KindName);

}  // namespace
