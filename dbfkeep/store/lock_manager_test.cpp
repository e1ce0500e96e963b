// The lock manager against a second process (a real child) on real table files:
// refusals reported to the host and retried, the database lock and the record
// locks of open edits, the security lock, and the registry entries that name
// the holders.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/lock_manager.h"
#include "store/lock_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"

namespace {

using Calls = std::vector<std::pair<int, std::string>>;

std::string Status(int status) { return std::to_string(status); }

class LockManagerTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(locktest::CreateTables(Dir()));
        ASSERT_TRUE(database.OpenFiles());
        database.host = &host;
        locks = std::make_unique<CLockManager>(database);
        ASSERT_EQ(1, locks->GetRegistry().Open(CBedrockPath(locktest::DatabasePath(Dir()).c_str())));
        child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("lock_child"));
        ASSERT_EQ("1", child->Send("open " + Dir() + " Carol"));
    }
    void TearDown() override {
        child.reset();
        locks.reset();
    }
    std::string Dir() const { return dir.path().string(); }
    std::string Holder(const std::string& name) {
        CString text;
        DWORD time = 0;
        return locks->GetRegistry().Find(name.c_str(), text, time) ? std::string(text) : "<none>";
    }

    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped{clock};
    locktest::ScriptedHost host;
    locktest::TestDatabase database{dir.path().string(), "Ann"};
    std::unique_ptr<CLockManager> locks;
    std::unique_ptr<testkit::ChildProcess> child;
};

TEST_F(LockManagerTest, HolderTextComesFromTheCurrentUser) {
    EXPECT_STREQ("Ann", locks->GetHolderText());
    database.SetUser("Ann Other");
    EXPECT_STREQ("Ann", locks->GetHolderText());
    locks->RefreshHolderText();
    EXPECT_STREQ("Ann Other", locks->GetHolderText());
    ASSERT_EQ(DAL_OK, locks->LockRecord(0, 1, 1));
    EXPECT_EQ("1 Ann Other", child->Send("find LOCK_RECORD:0:1"));
}

TEST_F(LockManagerTest, RefusedRecordLockIsReportedAndRetriedOnAnswerThree) {
    ASSERT_EQ("0", child->Send("lockrecord 0 5"));
    EXPECT_EQ("1 Carol", child->Send("find LOCK_RECORD:0:5"));

    // Without the ask flag: refused at once, the host is not asked.
    EXPECT_EQ(DAL_RECORD_LOCKED, locks->LockRecord(0, 5, 0));
    EXPECT_TRUE(host.calls.empty());

    // Asked, and the host gives up: every answer but 3 does.
    EXPECT_EQ(DAL_RECORD_LOCKED, locks->LockRecord(0, 5, 1));
    EXPECT_EQ((Calls{{LOCK_KIND_RECORD, "Carol"}}), host.calls);
    host.answers = {1};
    EXPECT_EQ(DAL_RECORD_LOCKED, locks->LockRecord(0, 5, 1));
    EXPECT_EQ(2u, host.calls.size());

    // Messages off (either bit): the host is not asked.
    for (uint32_t flags : {VAULT_HOST_NO_MESSAGES, VAULT_HOST_NO_DRIVER_MESSAGES}) {
        host.calls.clear();
        host.m_nFlags = flags;
        host.answers = {3};
        EXPECT_EQ(DAL_RECORD_LOCKED, locks->LockRecord(0, 5, 1));
        EXPECT_TRUE(host.calls.empty()) << flags;
    }

    // The host keeps answering 3; on its second report the holder lets go.
    host.m_nFlags = 0;
    host.on_report = [this](int call) {
        if (call == 2) {
            EXPECT_EQ("0", child->Send("unlockrecord 0 5"));
        }
    };
    EXPECT_EQ(DAL_OK, locks->LockRecord(0, 5, 1));
    EXPECT_EQ((Calls{{LOCK_KIND_RECORD, "Carol"}, {LOCK_KIND_RECORD, "Carol"}}), host.calls);
    EXPECT_EQ("1 Ann", child->Send("find LOCK_RECORD:0:5"));
    CString text;
    EXPECT_EQ(DAL_OK, locks->GetRecordLockHolder(0, 5, text));
    EXPECT_STREQ("Ann", text);
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("lockrecord 0 5"));

    EXPECT_EQ(DAL_OK, locks->UnlockRecord(0, 5));
    EXPECT_EQ(DAL_OK, locks->GetRecordLockHolder(0, 5, text));
    EXPECT_STREQ("", text);
    EXPECT_EQ("0", child->Send("lockrecord 0 5"));
}

TEST_F(LockManagerTest, EngineFailureOtherThanLockedIsTranslated) {
    EXPECT_EQ(DAL_ERROR, locks->LockRecord(1, 0, 1));  // no record 0: the engine refuses the number
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ("<none>", Holder("LOCK_RECORD:1:0"));
}

TEST_F(LockManagerTest, TableIndexOutsideTheSixLocksNothing) {
    EXPECT_EQ(DAL_OK, locks->LockRecord(6, 1, 1));
    EXPECT_EQ(DAL_OK, locks->LockRecord(-1, 1, 1));
    EXPECT_EQ("<none>", Holder("LOCK_RECORD:6:1"));
    EXPECT_EQ(DAL_OK, locks->UnlockRecord(6, 1));
}

TEST_F(LockManagerTest, UnlockRecordReleasesOnlyTheNamedRecord) {
    ASSERT_EQ(DAL_OK, locks->LockRecord(2, 3, 1));
    ASSERT_EQ(DAL_OK, locks->LockRecord(2, 4, 1));
    EXPECT_EQ(DAL_OK, locks->UnlockRecord(2, 3));
    EXPECT_EQ("0", child->Send("lockrecord 2 3"));
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("lockrecord 2 4"));
    EXPECT_EQ("Ann", Holder("LOCK_RECORD:2:4"));
    EXPECT_EQ("Carol", Holder("LOCK_RECORD:2:3"));
}

TEST_F(LockManagerTest, LockingARecordThisProcessHoldsDoesNotWaitForItsOwnEntry) {
    const uint64_t start = clock.MonotonicMilliseconds();
    ASSERT_EQ(DAL_OK, locks->LockRecord(2, 3, 1));
    ASSERT_EQ(DAL_OK, locks->LockRecord(2, 3, 1));
    ASSERT_EQ(DAL_OK, locks->LockDatabase());
    ASSERT_EQ(DAL_OK, locks->LockDatabase());
    EXPECT_EQ(start, clock.MonotonicMilliseconds());  // no 10 ms pause was taken
    const std::string bytes = testkit::ReadFileBytes(locktest::RegistryPath(Dir()));
    EXPECT_EQ(bytes.find("LOCK_RECORD:2:3"), bytes.rfind("LOCK_RECORD:2:3"));
    EXPECT_EQ(bytes.find("LOCK_DATABASE"), bytes.rfind("LOCK_DATABASE"));
}

TEST_F(LockManagerTest, BusyRegistryLeavesTheRealLockWithoutAHolderName) {
    ASSERT_EQ("1", child->Send("holdbyte " + locktest::RegistryPath(Dir()) + " 0"));  // as if its pass never ended
    const uint64_t start = clock.MonotonicMilliseconds();
    EXPECT_EQ(DAL_OK, locks->LockRecord(0, 1, 1));
    EXPECT_EQ(1000u, clock.MonotonicMilliseconds() - start);  // 100 pauses of 10 ms after the first try
    ASSERT_EQ("1", child->Send("releasebyte 0"));
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("lockrecord 0 1"));
    EXPECT_EQ("0 ", child->Send("find LOCK_RECORD:0:1"));
}

TEST_F(LockManagerTest, RefusedDatabaseLockKeepsTheRecordLocksOfOpenEdits) {
    ASSERT_EQ(DAL_OK, locks->LockRecord(1, 2, 1));  // an edit in progress
    ASSERT_EQ("0", child->Send("lockrecord 3 1"));
    host.m_nFlags = VAULT_HOST_NO_MESSAGES;

    EXPECT_EQ(DAL_LOCK_FAILED, locks->LockDatabase());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ("<none>", Holder("LOCK_DATABASE"));
    // The edit's lock is still ours; the lock-alls of tables 0 to 2 are gone.
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("lockrecord 1 2"));
    EXPECT_EQ("0", child->Send("lockrecord 0 1"));
    EXPECT_EQ("0", child->Send("lockrecord 1 3"));
    EXPECT_EQ("0", child->Send("lockrecord 2 1"));
    EXPECT_EQ("0", child->Send("isdblocked"));
}

TEST_F(LockManagerTest, DatabaseLockRetriesTheEngineLocksWhenTheHostAnswersThree) {
    ASSERT_EQ("0", child->Send("lockrecord 4 1"));

    // Answer 3 while the record is still held: the lock is tried again and
    // refused again; then the host gives up. No entry without the real locks.
    host.answers = {3, 0};
    EXPECT_EQ(DAL_LOCK_FAILED, locks->LockDatabase());
    EXPECT_EQ((Calls{{LOCK_KIND_DATABASE, ""}, {LOCK_KIND_DATABASE, ""}}), host.calls);
    EXPECT_EQ("0 ", child->Send("find LOCK_DATABASE"));
    EXPECT_EQ("0", child->Send("lockrecord 0 2"));  // nothing left locked by us
    EXPECT_EQ("0", child->Send("unlockrecord 0 2"));

    // Answer 3 after the holder let go: the database is ours, really.
    host.calls.clear();
    host.answers = {3};
    host.on_report = [this](int) { EXPECT_EQ("0", child->Send("unlockrecord 4 1")); };
    EXPECT_EQ(DAL_OK, locks->LockDatabase());
    EXPECT_EQ(1u, host.calls.size());
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("isdblocked"));
    EXPECT_EQ("1 Ann", child->Send("find LOCK_DATABASE"));
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("lockrecord 5 3"));
    EXPECT_EQ(Status(DAL_LOCK_FAILED), child->Send("lockdb"));

    EXPECT_EQ(DAL_OK, locks->UnlockDatabase());
    EXPECT_EQ("0", child->Send("isdblocked"));
    EXPECT_EQ("0", child->Send("lockrecord 5 3"));
}

TEST_F(LockManagerTest, UnlockDatabaseKeepsRecordLocksOfOpenEdits) {
    ASSERT_EQ(DAL_OK, locks->LockRecord(1, 2, 1));
    ASSERT_EQ(DAL_OK, locks->LockDatabase());
    ASSERT_EQ(DAL_OK, locks->LockRecord(3, 4, 1));  // taken under the database lock
    EXPECT_EQ(DAL_OK, locks->UnlockDatabase());
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("lockrecord 1 2"));
    EXPECT_EQ(Status(DAL_RECORD_LOCKED), child->Send("lockrecord 3 4"));
    EXPECT_EQ("0", child->Send("lockrecord 1 3"));
}

TEST_F(LockManagerTest, DatabaseHolderIsReportedAndDiesWithItsProcess) {
    ASSERT_EQ("0", child->Send("lockdb"));
    EXPECT_EQ(DAL_RECORD_LOCKED, locks->IsDatabaseLocked());

    host.answers = {3};
    EXPECT_EQ(DAL_OK, locks->ReportDatabaseLock());
    host.answers = {0};
    EXPECT_EQ(DAL_RECORD_LOCKED, locks->ReportDatabaseLock());
    EXPECT_EQ((Calls{{LOCK_KIND_DATABASE, "Carol"}, {LOCK_KIND_DATABASE, "Carol"}}), host.calls);
    EXPECT_EQ(DAL_LOCK_FAILED, locks->LockDatabase());
    EXPECT_EQ(DAL_RECORD_LOCKED, locks->LockRecord(0, 1, 0));

    child->Kill();
    EXPECT_EQ(DAL_OK, locks->IsDatabaseLocked());
    EXPECT_EQ(DAL_OK, locks->LockDatabase());
    EXPECT_EQ("Ann", Holder("LOCK_DATABASE"));
}

TEST_F(LockManagerTest, SecurityLockIsRefusedAcrossProcesses) {
    ASSERT_EQ("0", child->Send("locksec"));
    EXPECT_EQ(DAL_SECURITY_LOCKED, locks->LockSecurity());
    EXPECT_EQ((Calls{{LOCK_KIND_SECURITY, "Carol"}}), host.calls);

    // In exclusive use nothing is locked and the registry is left alone.
    database.state = LOCK_STATE_EXCLUSIVE;
    EXPECT_EQ(DAL_OK, locks->LockSecurity());
    EXPECT_EQ(DAL_OK, locks->UnlockSecurity());
    EXPECT_EQ("Carol", Holder("LOCK_SECURITY"));
    database.state = 0;

    // Retried on answer 3 once the holder let go.
    host.calls.clear();
    host.answers = {3};
    host.on_report = [this](int) { EXPECT_EQ("0", child->Send("unlocksec")); };
    EXPECT_EQ(DAL_OK, locks->LockSecurity());
    EXPECT_EQ(1u, host.calls.size());
    EXPECT_EQ("1 Ann", child->Send("find LOCK_SECURITY"));
    EXPECT_EQ(Status(DAL_SECURITY_LOCKED), child->Send("locksec"));

    EXPECT_EQ(DAL_OK, locks->UnlockSecurity());
    EXPECT_EQ("<none>", Holder("LOCK_SECURITY"));
    EXPECT_EQ("0", child->Send("locksec"));
}

}  // namespace
