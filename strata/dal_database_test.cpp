// The database object: create, open and close on the real driver, exclusive
// holds against another process, definition edits, saved id sets, bulk
// updates; and the mended faults against a driver database that scripts its
// answers.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "strata/strata.h"
#include "strata_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

using strata_test::RecordingHost;

// The host, also naming the driver's calls that reach it.
class OrderHost : public RecordingHost {
public:
    // Records its name before handing on to RecordingHost, so the list keeps the order in which
    // the calls arrived even if the base calls back into something else.
    int InitializeNewDatabase() override {
        calls.push_back("InitializeNewDatabase");
        return RecordingHost::InitializeNewDatabase();
    }
    int OnDatabaseOpened() override {
        calls.push_back("OnDatabaseOpened");
        return RecordingHost::OnDatabaseOpened();
    }
    int OnDefinitionsChanged() override {
        calls.push_back("OnDefinitionsChanged");
        return RecordingHost::OnDefinitionsChanged();
    }
    // Unlike the other overrides this one does not hand on to the base: the test decides the
    // answer through waitAnswer. With 1 AcquireExclusive tries the lock again, with 0 it gives up
    // with DAL_CANCELLED.
    int ConfirmWait() override {
        calls.push_back("ConfirmWait");
        return waitAnswer;
    }
    std::vector<std::string> calls;
    int waitAnswer = 1;
};

// ------------------------------------------------------------------ the real driver

class RealDatabase : public testkit::TempDirTest {
protected:
    // The last status is static and outlives a test, so it is cleared here; otherwise a status
    // left by an earlier test could satisfy a check in this one.
    void SetUp() override { CDalObject::s_lastStatus = 0; }
    CDalDriver Driver() { return CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())); }
    CBedrockPath Path() { return CBedrockPath(File("contacts.dbf").c_str()); }
    std::unique_ptr<CDalDatabase> Make(OrderHost& host) { return std::make_unique<CDalDatabase>(Driver(), &host); }
    // Gives back a database that is created and still open. The check is an EXPECT because gtest's
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    std::unique_ptr<CDalDatabase> Created(OrderHost& host) {
        auto db = Make(host);
        EXPECT_EQ(db->Create(Path(), "", "", nullptr), 0);
        return db;
    }
    // Starts a new process on every call. Exclusive holds are tested between sessions, so the
    // competing session has to live outside this process; it takes text commands and answers in
    // text.
    std::unique_ptr<testkit::ChildProcess> Child() {
        return std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("strata_child"));
    }
};

TEST_F(RealDatabase, CreateOpenAndCloseWithTheHostsCallsInOrder) {
    OrderHost host;
    auto db = Make(host);
    ASSERT_TRUE(db->Valid());
    EXPECT_TRUE(db->GetDriver().IsBound());
    EXPECT_EQ(host.GetDatabase(), db.get());
    EXPECT_EQ(db->GetHost(), &host);

    ASSERT_EQ(db->Create(Path(), "", "", nullptr), 0);
    // The driver's create ends its own edit by reading the definitions back.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"InitializeNewDatabase", "OnDefinitionsChanged"}));
    EXPECT_TRUE(db->IsOpen());
    EXPECT_FALSE(db->IsCreating());
    EXPECT_EQ(db->GetOwnState(), DAL_DB_OPEN);
    EXPECT_EQ(std::string(db->GetPath()), File("contacts.dbf"));
    EXPECT_NE(db->GetChangeLog(), nullptr);
    // The block of a new database.
    CVaultId id = db->GetDatabaseId();
    EXPECT_EQ(std::string(id.GetText()).size(), 12u);
    // The log switch at 0 and the two options and password form at 1 are the values
    // InitNewDatabase puts into the information block.
    EXPECT_EQ(db->IsTransactionLogOn(), 0);
    EXPECT_EQ(db->GetDatabaseOption1(), 1);
    EXPECT_EQ(db->GetDatabaseOption2(), 1);
    EXPECT_EQ(db->GetPasswordForm(), 1);

    EXPECT_EQ(db->Close(), 0);
    EXPECT_FALSE(db->IsOpen());
    EXPECT_TRUE(db->GetPath().IsEmpty());
    EXPECT_EQ(db->GetChangeLog(), nullptr);
    // Closing again: -7, shown to nobody.
    EXPECT_EQ(db->Close(), DAL_ENGINE_FAILED);
    // The failed second Close is still recorded in the last status; what it must not do is send a
    // message to the host.
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_ENGINE_FAILED);
    EXPECT_TRUE(host.messages.empty());

    // Emptied so that the next comparison sees the calls of Open alone.
    host.calls.clear();
    ASSERT_EQ(db->Open(Path(), "", "", nullptr), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"OnDatabaseOpened"}));
    EXPECT_TRUE(db->IsOpen());
    EXPECT_FALSE(db->IsOpening());
    // The id was copied out before Close, so equal text here means that the id was stored and read
    // back, not made anew on opening.
    EXPECT_STREQ(db->GetDatabaseId().GetText(), id.GetText());
    EXPECT_EQ(db->GetDatabaseOption1(), 1);
    EXPECT_EQ(db->Close(), 0);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(RealDatabase, AFailedOpenIsShownUnlessMessagesAreOff) {
    OrderHost host;
    auto db = Make(host);
    // No such database: recorded; the status has no text to show.
    EXPECT_EQ(db->Open(CBedrockPath(File("missing.dbf").c_str()), "", "", nullptr), DAL_NOT_FOUND);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NOT_FOUND);
    EXPECT_TRUE(db->IsOpening());  // so that Close still closes the driver's side
    EXPECT_TRUE(host.messages.empty());
    // The failed object is destroyed before another database is attached to the same host, since
    // the host points at one database at a time.
    db.reset();

    // Held exclusively by another process: refused, and shown once.
    auto maker = Created(host);
    // The creating session has to end first: while it was open, the child could not get the
    // exclusive hold that this case depends on.
    EXPECT_EQ(maker->Close(), 0);
    auto other = Child();
    ASSERT_EQ(other->Send("open " + File("contacts.dbf")), "0");
    // The child answers with the result of the acquire and then the status: 1 0 is a hold that was
    // granted, 0 -86 one refused with DAL_LOCK_FAILED.
    ASSERT_EQ(other->Send("exclusive"), "1 0");
    db = Make(host);
    int status = db->Open(Path(), "", "", nullptr);
    // Which negative status the driver gives is left open; the value is kept so that the second
    // try below can be compared with it.
    EXPECT_LT(status, 0);
    EXPECT_EQ(CDalObject::s_lastStatus, status);
    EXPECT_EQ(host.messages.size(), 1u);

    host.messages.clear();
    // Switching messages off may silence the host only. The returned status and the recorded one
    // must be the same as in the try before.
    db->EnableMessages(FALSE);
    EXPECT_EQ(db->Open(Path(), "", "", nullptr), status);
    EXPECT_EQ(CDalObject::s_lastStatus, status);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(other->Send("close"), "0");
}

TEST_F(RealDatabase, NestedHoldsAgainstAnotherProcess) {
    OrderHost host;
    auto db = Created(host);
    auto other = Child();
    ASSERT_EQ(other->Send("open " + File("contacts.dbf")), "0");

    // The other session keeps the lock from us; nobody is logged in, so there
    // is nobody to wait for.
    EXPECT_FALSE(db->AcquireExclusive());
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_LOCK_FAILED);
    EXPECT_EQ(db->GetExclusiveHolds(), 0);
    EXPECT_FALSE(db->IsExclusive());
    // The try left no transaction behind: a further session can still open.
    auto third = Child();
    EXPECT_EQ(third->Send("open " + File("contacts.dbf")), "0");
    EXPECT_EQ(third->Send("close"), "0");
    // Both child sessions must be closed before the acquire below, or it would be refused like the
    // first one.
    EXPECT_EQ(other->Send("close"), "0");

    host.messages.clear();
    ASSERT_TRUE(db->AcquireExclusive());
    // A nested acquire raises the count from 1 to 2. Two releases are then needed: after the first
    // the count is 1 and the database is still exclusive, after the second it is 0 and the lock is
    // gone.
    EXPECT_TRUE(db->AcquireExclusive());
    EXPECT_EQ(db->GetExclusiveHolds(), 2);
    EXPECT_TRUE(db->IsExclusive());
    // Held: another session cannot have it.
    auto later = Child();
    // Only a refusal is required here, not a particular status.
    EXPECT_NE(later->Send("open " + File("contacts.dbf")), "0");

    EXPECT_TRUE(db->ReleaseExclusive());
    EXPECT_TRUE(db->IsExclusive());
    EXPECT_TRUE(db->ReleaseExclusive());
    EXPECT_FALSE(db->IsExclusive());
    EXPECT_TRUE(db->ReleaseExclusive());  // no hold: nothing to do
    // A surplus release must not take the count to -1; the next acquire would then bring it to 0
    // and look like no hold at all.
    EXPECT_EQ(db->GetExclusiveHolds(), 0);

    auto again = Child();
    // That another session can open again shows that the release reached the driver and did not
    // merely lower the count.
    EXPECT_EQ(again->Send("open " + File("contacts.dbf")), "0");
    // Our own session is still open, so now the child is the one refused, with -86.
    EXPECT_EQ(again->Send("exclusive"), "0 -86");
    EXPECT_EQ(again->Send("close"), "0");
    EXPECT_EQ(db->Close(), 0);
}

TEST_F(RealDatabase, ACommittedEditKeepsTheLogSwitchAndADiscardedOneForgetsIt) {
    OrderHost host;
    auto db = Created(host);
    // Outside an edit the driver refuses the block.
    EXPECT_EQ(db->SetTransactionLogOn(1), DAL_BAD_STATE);
    // The refused call must leave the object's own copy of the block unchanged as well, so the
    // switch still reads 0.
    EXPECT_EQ(db->IsTransactionLogOn(), 0);

    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    EXPECT_TRUE(db->IsEditingDefinition());
    // The edit takes an exclusive hold of its own; the caller has not acquired one. Ending the
    // edit must give it back whether the changes are kept or discarded, so the count returns to 0.
    EXPECT_TRUE(db->IsExclusive());
    EXPECT_EQ(db->SetTransactionLogOn(1), 0);
    // The new value can be read at once inside the edit, before it is decided whether it stays.
    EXPECT_EQ(db->IsTransactionLogOn(), 1);
    // FALSE discards the edit: the switch goes from 1 back to 0.
    EXPECT_EQ(db->EndDefinitionEdit(FALSE), 0);
    EXPECT_EQ(db->IsTransactionLogOn(), 0);
    EXPECT_FALSE(db->IsEditingDefinition());
    EXPECT_FALSE(db->IsExclusive());
    EXPECT_EQ(db->GetExclusiveHolds(), 0);

    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    EXPECT_EQ(db->SetTransactionLogOn(1), 0);
    EXPECT_EQ(db->SetDatabaseOption2(7), 0);
    EXPECT_EQ(db->EndDefinitionEdit(TRUE), 0);
    EXPECT_EQ(db->IsTransactionLogOn(), 1);
    EXPECT_EQ(db->Close(), 0);

    // Closing and opening again shows that the committed values come from the stored block and not
    // from the object's memory.
    ASSERT_EQ(db->Open(Path(), "", "", nullptr), 0);
    EXPECT_EQ(db->IsTransactionLogOn(), 1);
    EXPECT_EQ(db->GetDatabaseOption2(), 7);
    EXPECT_EQ(db->Close(), 0);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(RealDatabase, SavedIdSetsRoundTrip) {
    OrderHost host;
    auto db = Created(host);
    CVaultIdArray three;
    for (int i = 0; i < 3; ++i) three.Add(CVaultId(1));
    CVaultIdArray one;
    one.Add(CVaultId(1));

    EXPECT_TRUE(db->SetSavedLookup(KIND_CONTACT, three));
    EXPECT_TRUE(db->SetSavedSelection(KIND_CONTACT, one));
    // The Has functions keep both table kinds and the two sorts of set apart: saving a contact
    // selection must not make a group selection appear.
    EXPECT_EQ(db->HasSavedLookup(KIND_CONTACT), 1);
    EXPECT_EQ(db->HasSavedSelection(KIND_GROUP), 0);
    EXPECT_TRUE(db->SetSavedLookup(KIND_GROUP, CVaultIdArray()));
    EXPECT_EQ(db->HasSavedLookup(KIND_GROUP), 0);  // an empty value
    EXPECT_EQ(db->Close(), 0);

    ASSERT_EQ(db->Open(Path(), "", "", nullptr), 0);
    CVaultIdArray got;
    // The array starts with an id in it, so a getter that added to the array instead of replacing
    // its contents would give four ids and fail.
    got.Add(CVaultId(1));
    EXPECT_TRUE(db->GetSavedLookup(KIND_CONTACT, got));
    EXPECT_TRUE(got == three);
    EXPECT_TRUE(db->GetSavedSelection(KIND_CONTACT, got));
    EXPECT_TRUE(got == one);
    // A set saved empty is read with success and gives no ids. A set that was never saved fails
    // with DAL_ABSENT, so the two cases stay distinguishable here although the Has functions
    // answer 0 for an empty set.
    EXPECT_TRUE(db->GetSavedLookup(KIND_GROUP, got));
    EXPECT_EQ(got.GetSize(), 0);

    // Nothing saved: the array is emptied, status 3, no message.
    got.Add(CVaultId(1));
    EXPECT_FALSE(db->GetSavedSelection(KIND_ACTIVITY, got));
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_ABSENT);
    EXPECT_EQ(got.GetSize(), 0);
    EXPECT_TRUE(host.messages.empty());

    // The stored form: the framework's id-array archive under (code << 16) + 2.
    CBedrockBuffer raw;
    // The table code fills the upper 16 bits of the key and a small number the lower ones. The key
    // ending in 3 holds the selection, which is why the bytes are compared with the set of one id.
    ASSERT_EQ(db->GetValue((KIND_CONTACT << 16) + 3, raw), 0);
    // Two bytes of count and then 12 characters for an id, without a terminator: one id takes 14
    // bytes, three would take 38.
    ASSERT_EQ(raw.GetLength(), 2u + 12u);
    // The count is stored low byte first, so one id gives the bytes 1 and 0.
    EXPECT_EQ(raw.GetData()[0], 1);
    EXPECT_EQ(raw.GetData()[1], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.GetData()) + 2, 12), std::string(one[0].GetText()));
    EXPECT_EQ(db->Close(), 0);
}

TEST_F(RealDatabase, BulkUpdateReplacesTheHostFlagsForItsDuration) {
    OrderHost host;
    auto db = Created(host);
    host.m_nFlags = 0x02;
    EXPECT_EQ(db->BeginBulkUpdate(1, 0x04), 0);
    EXPECT_TRUE(db->IsBulkUpdate());
    EXPECT_EQ(db->GetBulkFlags(), 1);
    // The host's flags are replaced, not combined: 0x02 becomes 0x04 and not 0x06. The old word
    // has to be kept until EndBulkUpdate, which puts 0x02 back.
    EXPECT_EQ(host.m_nFlags, 0x04u);
    EXPECT_EQ(db->EndBulkUpdate(), 0);
    EXPECT_FALSE(db->IsBulkUpdate());
    EXPECT_EQ(db->GetBulkFlags(), 0);
    EXPECT_EQ(host.m_nFlags, 0x02u);

    // Host flags 0 leave the word alone.
    EXPECT_EQ(db->BeginBulkUpdate(1, 0), 0);
    // As a consequence, passing 0 cannot be used to clear the host's flags for the duration.
    EXPECT_EQ(host.m_nFlags, 0x02u);
    EXPECT_EQ(db->EndBulkUpdate(), 0);
    EXPECT_EQ(db->Close(), 0);
}

// The destructor closes: the files are free for another session at once.
TEST_F(RealDatabase, DestroyingAnOpenDatabaseClosesIt) {
    OrderHost host;
    {
        auto db = Created(host);
        // The block ends with the hold still taken and without a Close, so the destructor has to
        // give up both the lock and the session.
        ASSERT_TRUE(db->AcquireExclusive());
    }
    auto other = Child();
    EXPECT_EQ(other->Send("open " + File("contacts.dbf")), "0");
    // Getting the exclusive hold is the stronger proof: it would be refused if the destroyed
    // object's session were still open, even without its lock.
    EXPECT_EQ(other->Send("exclusive"), "1 0");
    EXPECT_EQ(other->Send("release"), "1");
    EXPECT_EQ(other->Send("close"), "0");
}

// ------------------------------------------------------------------ scripted driver database

class NoUsers : public CVaultUserList {
public:
    // Changes to users are answered with DAL_NOT_SUPPORTED, as the tests on this fake need no more
    // than the list of names logged in.
    int AddUser(const CVaultUserInfo&, const void*, int, CVaultUser**) override { return DAL_NOT_SUPPORTED; }
    int RemoveUser(CVaultUser*) override { return DAL_NOT_SUPPORTED; }
    int BeginEdit() override { return DAL_NOT_SUPPORTED; }
    int EndEdit(int) override { return DAL_NOT_SUPPORTED; }
    int GetEditState() override { return 0; }
    int GetSecurityLockHolder(CString&) override { return DAL_NOT_SUPPORTED; }
    int FindUser(const char*, CVaultUser**) override { return DAL_NOT_SUPPORTED; }
    int GetUserNames(CStringArray&) override { return DAL_NOT_SUPPORTED; }
    // These names decide whether AcquireExclusive has anybody to wait for. An empty list means
    // that the host is not asked and the lock is not tried again.
    int GetLoggedInUsers(CStringArray& names) override {
        for (const std::string& n : loggedIn) names.Add(n.c_str());
        return 0;
    }
    std::vector<std::string> loggedIn;
};

// Logs the driver calls by name and answers them with statuses set by the test. The state word is
// kept in step with open and exclusive, because the database object can ask for it through
// GetState.
class ScriptedDatabase : public strata_test::FakeVaultDatabase {
public:
    int Create(const CBedrockPath&) override { return Call("Create", createStatus); }
    int Delete(const CBedrockPath&) override { return Call("Delete", 0); }
    int Open(const CBedrockPath&) override {
        int s = Call("Open", 0);
        state |= DAL_DRIVER_OPEN;
        return s;
    }
    int Close() override {
        // The whole word is cleared, so closing drops the exclusive bit together with the open
        // bit.
        state = 0;
        return Call("Close", 0);
    }
    int BeginTransaction() override { return Call("BeginTransaction", 0); }
    int EndTransaction() override { return Call("EndTransaction", 0); }
    int LockExclusive() override {
        // Takes the next scripted answer from the front; an empty queue means success. With
        // DAL_LOCK_FAILED and 0 queued, the first try fails and the second one sets the exclusive
        // bit.
        int s = locks.empty() ? 0 : locks.front();
        if (!locks.empty()) locks.pop_front();
        if (s == 0) state |= DAL_DRIVER_EXCLUSIVE;
        return Call("LockExclusive", s);
    }
    int UnlockExclusive() override {
        // A failed unlock leaves the exclusive bit set, as the lock was not given up.
        if (unlockStatus == 0) state &= ~DAL_DRIVER_EXCLUSIVE;
        return Call("UnlockExclusive", unlockStatus);
    }
    int BeginDefinitionEdit() override { return Call("BeginDefinitionEdit", editStatus); }
    int EndDefinitionEdit(int) override { return Call("EndDefinitionEdit", 0); }
    int ClearBroadcast() override { return Call("ClearBroadcast", 0); }
    uint32_t GetState() override { return state; }
    int GetUserList(CVaultUserList** out) override {
        *out = &users;
        return 0;
    }
    // Hands the status through, so an override can log itself and answer in one expression.
    int Call(const char* name, int status) {
        calls.push_back(name);
        return status;
    }
    std::vector<std::string> calls;
    std::deque<int> locks;
    int createStatus = 0;
    int unlockStatus = 0;
    int editStatus = 0;
    uint32_t state = 0;
    NoUsers users;
};

class Faults : public strata_test::StrataTest {
protected:
    void SetUp() override {
        StrataTest::SetUp();
        fake.host = &host;
        host.SetDatabase(&db);
        ASSERT_EQ(db.Open(CBedrockPath("/x/c.dbf"), "", "", nullptr), 0);
        // The calls made by Open are dropped, so the tests compare only what they cause
        // themselves.
        fake.calls.clear();
    }
    using Calls = std::vector<std::string>;
    // The order of these members matters. They are destroyed in reverse, so db goes first, and its
    // destructor still calls Close on the fake driver.
    ScriptedDatabase fake;
    OrderHost host;
    strata_test::TestDatabase db{&fake};
};

// A failed second try is a failure, and every failure after the transaction
// was opened ends it again.
TEST_F(Faults, AcquireExclusiveTakesTheRetrysResultAndEndsItsTransaction) {
    // A row gives the answers to successive lock tries, the names logged in and the host's answer,
    // followed by the expected result, status and exact driver calls. A row that ends with a hold
    // has no EndTransaction: the transaction stays open as long as the hold does.
    struct Case {
        const char* what;
        std::deque<int> locks;
        std::vector<std::string> loggedIn;
        int waitAnswer;
        BOOL held;
        int status;
        Calls calls;
    } cases[] = {
        {"first try", {0}, {}, 1, TRUE, 0, {"BeginTransaction", "LockExclusive"}},
        {"other failure", {DAL_BUSY}, {}, 1, FALSE, DAL_BUSY, {"BeginTransaction", "LockExclusive", "EndTransaction"}},
        {"nobody to wait for",
         {DAL_LOCK_FAILED},
         {},
         1,
         FALSE,
         DAL_LOCK_FAILED,
         {"BeginTransaction", "LockExclusive", "EndTransaction"}},
        {"waited, second try fails",
         {DAL_LOCK_FAILED, DAL_LOCK_FAILED},
         {"ANNA"},
         1,
         FALSE,
         DAL_LOCK_FAILED,
         {"BeginTransaction", "LockExclusive", "LockExclusive", "EndTransaction"}},
        {"waited, second try holds",
         {DAL_LOCK_FAILED, 0},
         {"ANNA"},
         1,
         TRUE,
         0,
         {"BeginTransaction", "LockExclusive", "LockExclusive"}},
        {"declined to wait",
         {DAL_LOCK_FAILED},
         {"ANNA"},
         0,
         FALSE,
         DAL_CANCELLED,
         {"BeginTransaction", "LockExclusive", "EndTransaction"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.calls.clear();
        // Sets the state back to open and not exclusive, so no row starts with a bit left by the
        // row before.
        fake.state = DAL_DRIVER_OPEN;
        fake.locks = c.locks;
        fake.users.loggedIn = c.loggedIn;
        host.waitAnswer = c.waitAnswer;
        host.calls.clear();
        EXPECT_EQ(db.AcquireExclusive(), c.held);
        // A successful try has to write 0 here too: the row whose second try holds follows one
        // that left DAL_LOCK_FAILED in this static.
        EXPECT_EQ(CDalObject::s_lastStatus, c.status);
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_EQ(db.GetExclusiveHolds(), c.held ? 1 : 0);
        // In the rows with a name logged in the host is asked exactly once, even when the second
        // try fails as well.
        EXPECT_EQ(host.calls.size(), c.loggedIn.empty() ? 0u : 1u);
        // Without this the next acquire would be a nested one and would only raise the count,
        // without reaching the scripted driver.
        if (c.held) db.ReleaseExclusive();
    }
}

TEST_F(Faults, ReleaseExclusiveEndsTheTransactionWhenUnlockingFails) {
    ASSERT_TRUE(db.AcquireExclusive());
    fake.calls.clear();
    fake.unlockStatus = DAL_FAILED;
    EXPECT_FALSE(db.ReleaseExclusive());
    EXPECT_EQ(fake.calls, (Calls{"UnlockExclusive", "EndTransaction"}));
    // The hold is counted as gone although the unlock failed, so the caller need not release
    // again.
    EXPECT_EQ(db.GetExclusiveHolds(), 0);
}

TEST_F(Faults, ARefusedDefinitionEditGivesTheHoldBack) {
    fake.editStatus = DAL_BAD_STATE;
    EXPECT_EQ(db.BeginDefinitionEdit(), DAL_BAD_STATE);
    // The hold taken for the edit is undone in reverse order: first the lock, then the transaction
    // around it.
    EXPECT_EQ(fake.calls,
              (Calls{"BeginTransaction", "LockExclusive", "BeginDefinitionEdit", "UnlockExclusive", "EndTransaction"}));
    EXPECT_EQ(db.GetExclusiveHolds(), 0);
    EXPECT_FALSE(db.IsExclusive());

    // Without a hold the edit is -86, shown once.
    fake.calls.clear();
    // One refusal is enough, because no name is logged in and so no second try follows.
    fake.locks = {DAL_LOCK_FAILED};
    host.messages.clear();
    EXPECT_EQ(db.BeginDefinitionEdit(), DAL_LOCK_FAILED);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_LOCK_FAILED);
    EXPECT_EQ(host.messages.size(), 1u);
    // BeginDefinitionEdit is absent: without the hold the driver's edit must not be started.
    EXPECT_EQ(fake.calls, (Calls{"BeginTransaction", "LockExclusive", "EndTransaction"}));
}

TEST_F(Faults, AFailedCreateNeverDeletesWhatIsAtThePath) {
    // SetUp has opened the database, and Create has to start from a closed one.
    db.Close();
    fake.calls.clear();
    fake.createStatus = DAL_DISK_FULL;
    EXPECT_EQ(db.Create(CBedrockPath("/x/c.dbf"), "", "", nullptr), DAL_DISK_FULL);
    // No Delete may follow: when the driver's create fails, the path may hold a database that was
    // there before.
    EXPECT_EQ(fake.calls, (Calls{"Create"}));
    EXPECT_EQ(db.GetOwnState(), 0);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_DISK_FULL);
}

TEST_F(Faults, TheDestructorClosesAnOpenDatabase) {
    // A second object is used because the fixture's own is destroyed after the test body, too late
    // to check its calls.
    auto other = std::make_unique<strata_test::TestDatabase>(&fake);
    ASSERT_EQ(other->Open(CBedrockPath("/x/c.dbf"), "", "", nullptr), 0);
    EXPECT_NE(other->GetChangeLog(), nullptr);
    fake.calls.clear();
    other.reset();
    EXPECT_EQ(fake.calls, (Calls{"Close"}));
}

TEST_F(Faults, ANullHostIsRefused) {
    // SetHost returns the host that was replaced, so null here says that nothing was. The links in
    // both directions must stay as they were.
    EXPECT_EQ(db.SetHost(nullptr), nullptr);
    EXPECT_EQ(db.GetHost(), &host);
    EXPECT_EQ(host.GetDatabase(), &db);

    OrderHost second;
    EXPECT_EQ(db.SetHost(&second), &host);
    EXPECT_EQ(db.GetHost(), &second);
    EXPECT_EQ(second.GetDatabase(), &db);
}

TEST_F(Faults, ATableCodeWithoutADefinitionGivesNull) {
    // None of these is among the five table codes. The search then gives slot -1, which must
    // become null and not an index into the array.
    for (int code : {0, 3, 5, 32}) EXPECT_EQ(db.GetTableDef(code), nullptr) << code;
}

}  // namespace
