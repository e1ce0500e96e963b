#include "store/progress_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/vault/vault_host.h"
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

class ProgressReporterTest : public ::testing::Test {
protected:
    testkit::ManualClock clock;
    testkit::ScopedManualClock scope{clock};
    ProgressHost host;
};

TEST_F(ProgressReporterTest, CountedReportClampsAndForwardsEveryStep) {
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

TEST_F(ProgressReporterTest, TimedReportSendsAtMostOneStepPerInterval) {
    CProgressReporter p(&host);
    ASSERT_EQ(p.StartTimed(100, "Sorting", 0, 0), DAL_OK);
    EXPECT_EQ(p.Step(5), DAL_OK);  // too soon
    clock.Advance(100);
    EXPECT_EQ(p.Step(5), DAL_OK);  // exactly the interval: not yet past it
    clock.Advance(1);
    EXPECT_EQ(p.Step(5), DAL_OK);  // sent, with position -1
    clock.Advance(50);
    EXPECT_EQ(p.Step(5), DAL_OK);
    clock.Advance(51);
    EXPECT_EQ(p.Step(5, "Still sorting"), DAL_OK);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"start -1..-1 Sorting", "step -1 Sorting", "step -1 Still sorting"}));
}

TEST_F(ProgressReporterTest, CancelFromAnyHostCallIsEight) {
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
    p.Start(0, 5, "x", 0, 0);
    p.Step(2);
    EXPECT_EQ(p.Finish(DAL_OK), DAL_CANCELLED);
    EXPECT_TRUE(p.IsCounted());
    EXPECT_EQ(p.GetPosition(), 2);
}

TEST_F(ProgressReporterTest, ProgressOffOrNoHostNeverCallsOrCancels) {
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

TEST_F(ProgressReporterTest, TimedStartClearsTheLookupTimeUpFlag) {
    UINT ownerTimer = 77;
    LookupTimeUpCallback(ownerTimer, 0, reinterpret_cast<DWORD_PTR>(&ownerTimer), 0, 0);
    EXPECT_EQ(ownerTimer, 0u);
    EXPECT_TRUE(IsLookupTimeUp());
    CProgressReporter p(&host);
    p.StartTimed(100, "x", 0, 0);
    EXPECT_FALSE(IsLookupTimeUp());
}

}  // namespace
