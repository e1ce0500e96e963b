#include <gtest/gtest.h>

#include "outside/vault/vault_value.h"
#include "standin/standin_host.h"

namespace {

using standin::StandinHost;

TEST(StandinHost, ProgressCancelsAfterTheScriptedSteps) {
    StandinHost host;
    host.CancelAfterSteps(2);
    EXPECT_EQ(host.StartProgress(0, 15, "Creating database", 0, 0, 0), 0);
    EXPECT_EQ(host.StepProgress(1, "a"), 0);
    EXPECT_EQ(host.StepProgress(2, "b"), 0);
    EXPECT_NE(host.StepProgress(3, "c"), 0);
    EXPECT_NE(host.StepProgress(-1, nullptr), 0);
    EXPECT_EQ(host.EndProgress(), 0);
    EXPECT_EQ(host.StepsTaken(), 4);
    // A new report starts counting again.
    EXPECT_EQ(host.StartProgress(0, 8, "Reindexing database", 0, 0, 0), 0);
    EXPECT_EQ(host.StepProgress(1, nullptr), 0);

    StandinHost never;
    never.StartProgress(0, 3, nullptr, 0, 0, 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(never.StepProgress(i, nullptr), 0);
    StandinHost atStart;
    atStart.CancelAtStart(true);
    EXPECT_NE(atStart.StartProgress(0, 3, nullptr, 0, 0, 0), 0);
    StandinHost first;
    first.CancelAfterSteps(0);
    EXPECT_NE(first.StepProgress(1, nullptr), 0);
}

TEST(StandinHost, QuestionsTakeTheQueuedAnswersThenTheDefault) {
    StandinHost host;
    host.QueueAnswers({true, false});
    EXPECT_EQ(host.ShowMessage("Restore?", VAULT_MESSAGE_YES_NO), VAULT_ANSWER_YES);
    EXPECT_NE(host.ShowMessage("Convert?", VAULT_MESSAGE_YES_NO), VAULT_ANSWER_YES);
    EXPECT_NE(host.ShowMessage("Again?", VAULT_MESSAGE_YES_NO), VAULT_ANSWER_YES);
    host.SetDefaultAnswer(true);
    EXPECT_EQ(host.ShowMessage("Always?", VAULT_MESSAGE_YES_NO), VAULT_ANSWER_YES);
    // Notices are answered 0 and take no queued answer.
    host.QueueAnswers({false});
    EXPECT_EQ(host.ShowMessage("Record deleted", VAULT_MESSAGE_NOTICE), 0);
    EXPECT_NE(host.ShowMessage("Queued no", VAULT_MESSAGE_YES_NO), VAULT_ANSWER_YES);

    ASSERT_EQ(host.Messages().size(), 6u);
    EXPECT_EQ(host.Messages()[0].text, "Restore?");
    EXPECT_EQ(host.Messages()[4].style, VAULT_MESSAGE_NOTICE);
    EXPECT_EQ(host.Messages()[3].answer, VAULT_ANSWER_YES);
}

TEST(StandinHost, LockReportsRetryAsScripted) {
    StandinHost host;
    host.RetryLocks(2);
    EXPECT_EQ(host.ReportLocked(LOCK_KIND_RECORD, "ANNA"), VAULT_LOCK_ANSWER_RETRY);
    EXPECT_EQ(host.ReportLocked(LOCK_KIND_RECORD, "ANNA"), VAULT_LOCK_ANSWER_RETRY);
    EXPECT_EQ(host.ReportLocked(LOCK_KIND_DATABASE, "BOB"), 0);
    std::vector<standin::HostCall> reports = host.CallsOf("ReportLocked");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].text, "BOB");
    EXPECT_EQ(reports[2].numbers, std::vector<int>{LOCK_KIND_DATABASE});
}

TEST(StandinHost, EveryCallIsLoggedInOrderWithItsAnswer) {
    StandinHost host;
    host.SetInitializeResult(0);
    CVaultFieldDescList fields;
    EXPECT_EQ(host.GetDefaultFields(KIND_GROUP, fields), 0);
    EXPECT_FALSE(fields.IsEmpty());
    EXPECT_EQ(host.InitializeNewDatabase(), 0);
    EXPECT_EQ(host.OnDatabaseOpened(), 1);
    EXPECT_EQ(host.OnDefinitionsChanged(), 1);
    host.ShowBroadcast("Please log off", 5, 1);
    host.StartProgress(0, 15, "Opening database", 2, 1, 0);

    const std::vector<standin::HostCall>& calls = host.Calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].operation, "GetDefaultFields");
    EXPECT_EQ(calls[0].numbers, std::vector<int>{KIND_GROUP});
    EXPECT_EQ(calls[1].operation, "InitializeNewDatabase");
    EXPECT_EQ(calls[1].answer, 0);
    EXPECT_EQ(calls[4].operation, "ShowBroadcast");
    EXPECT_EQ(calls[4].text, "Please log off");
    EXPECT_EQ(calls[4].numbers, (std::vector<int>{5, 1}));
    EXPECT_EQ(calls[5].numbers, (std::vector<int>{0, 15, 2, 1, 0}));
    EXPECT_EQ(host.CountOf("StartProgress"), 1);

    host.ClearLog();
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Messages().empty());
}

TEST(StandinHost, WorksThroughTheCallbackInterface) {
    StandinHost standin;
    standin.m_nFlags = VAULT_HOST_NO_PROGRESS;
    standin.QueueAnswers({true});
    CVaultHost& host = standin;
    EXPECT_TRUE(host.ProgressOff());
    EXPECT_EQ(host.ShowMessage("Question", VAULT_MESSAGE_YES_NO), VAULT_ANSWER_YES);
    EXPECT_EQ(standin.CountOf("ShowMessage"), 1);
}

TEST(StandinHost, EchoShowsWhatReachesTheUserAsTheHostShowsIt) {
    StandinHost host;
    std::vector<std::string> lines;
    host.EchoTo([&](const std::string& line) { lines.push_back(line); });
    host.QueueAnswers({true});
    host.RetryLocks(1);
    host.CancelAfterSteps(1);
    host.StartProgress(0, 9, "Opening database", 0, 0, 0);
    host.StepProgress(1, "Opening contacts");
    host.StepProgress(2, nullptr);
    host.EndProgress();
    host.ShowMessage("Restore it?", VAULT_MESSAGE_YES_NO);
    host.ShowMessage("Convert it?", VAULT_MESSAGE_YES_NO);
    host.ShowMessage("The path is too long", VAULT_MESSAGE_WARNING);
    host.ShowMessage("Done", VAULT_MESSAGE_NOTICE);
    host.ReportLocked(LOCK_KIND_RECORD, "ANNA");
    host.ReportLocked(LOCK_KIND_DATABASE, "BOB");
    host.ShowBroadcast("Please log off", 5, 1);
    EXPECT_EQ(host.OnDatabaseOpened(), 1);  // an event of the host's own: not shown

    const std::vector<std::string> expected = {
        "progress: Opening database (0-9)",
        "progress 1: Opening contacts",
        "progress 2, cancelled",
        "progress: end",
        "question: Restore it? - answered yes",
        "question: Convert it? - answered no",
        "warning: The path is too long",
        "message: Done",
        "locked: a record held by ANNA, trying again",
        "locked: the database held by BOB, giving up",
        "broadcast: Please log off",
    };
    EXPECT_EQ(lines, expected);
    // The answers are the script's, echo or not.
    EXPECT_EQ(host.Messages()[0].answer, VAULT_ANSWER_YES);
    EXPECT_NE(host.Messages()[1].answer, VAULT_ANSWER_YES);
}

}  // namespace
