// The cursor against another user: a real child process on the same files.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "standin/standin_host.h"
#include "tables/cursor.h"
#include "tables/cursor_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"

namespace {

using namespace cursortest;

const char kDeletedText[] =
    "This record has been deleted from the database. Your current view will update to reflect the change.";
const char kChangedText[] =
    "This record has changed since you last viewed it.  Your current view will update to reflect the change.";

// A host that may run a step (tell the other user to let go) before it answers
// a lock report.
class LockHost : public standin::StandinHost {
public:
    int ReportLocked(int lockKind, const char* holder) override {
        holders.push_back(holder != nullptr ? holder : "");
        const int answer = standin::StandinHost::ReportLocked(lockKind, holder);
        if (onReport) onReport();
        return answer;
    }
    std::function<void()> onReport;
    std::vector<std::string> holders;
};

class CursorUsersTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = std::make_unique<TestDatabase>(File(""));
        ASSERT_TRUE(db->Open(true));
        db->host = &host;
        ASSERT_EQ(AddThreeRecords(*db), 0);
        child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("cursor_child"));
        ASSERT_EQ(child->Send("open " + File("")), "0");
    }
    void TearDown() override { child.reset(); }

    bool OtherCanLock(int32_t record) { return child->Send("trylock " + std::to_string(record)) == "0"; }

    LockHost host;
    RecordingList list;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<testkit::ChildProcess> child;
};

TEST_F(CursorUsersTest, RecordDeletedByTheOtherUser) {
    auto cursor = db->NewCursor(&list);
    ASSERT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(child->Send("delete 2"), "0");
    EXPECT_EQ(cursor->Edit(), DAL_RECORD_DELETED);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_DELETED | CURSOR_STATUS_NONE);
    EXPECT_EQ(cursor->GetState(), CURSOR_STATE_NO_RECORD);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, kDeletedText);
    EXPECT_EQ(host.Messages()[0].style, 0);
    ASSERT_EQ(list.notices.size(), 1u);
    EXPECT_EQ(list.notices[0].kind, 'R');
    EXPECT_EQ(list.notices[0].record, 2);
    EXPECT_TRUE(list.notices[0].state & CURSOR_STATE_NOTICE_COPY);
    EXPECT_TRUE(list.notices[0].snapshot);
    EXPECT_FALSE(db->data().HoldsRecordLock(2));
    EXPECT_TRUE(OtherCanLock(2));

    // Deleting a record the other user deleted meanwhile answers 0.
    auto late = db->NewCursor();
    ASSERT_EQ(late->GoToRecord(3, 0), DAL_OK);
    ASSERT_EQ(child->Send("delete 3"), "0");
    EXPECT_EQ(late->DeleteRecord(0), DAL_OK);
}

// The same record number holding another record (its CTIME differs) counts as deleted.
TEST_F(CursorUsersTest, ReusedSlotCountsAsDeleted) {
    auto cursor = db->NewCursor(&list);
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(child->Send("reuse 1 999"), "1");
    EXPECT_EQ(cursor->Edit(), DAL_RECORD_DELETED);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, kDeletedText);
}

TEST_F(CursorUsersTest, RecordChangedByTheOtherUser) {
    auto cursor = db->NewCursor(&list);
    ASSERT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(child->Send("touch 2"), "0");
    EXPECT_EQ(cursor->Edit(), DAL_RECORD_CHANGED);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, kChangedText);
    ASSERT_EQ(list.notices.size(), 1u);
    EXPECT_EQ(list.notices[0].kind, 'C');
    EXPECT_TRUE(OtherCanLock(2));
    // The cursor now holds the stored contents, and a second edit succeeds.
    CVaultValue v;
    ASSERT_EQ(cursor->GetFieldValue(F_TEXT, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef(), "the other user's");
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_FALSE(OtherCanLock(2));
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
    EXPECT_TRUE(OtherCanLock(2));

    // With messages switched off the host is not shown the text.
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
    ASSERT_EQ(child->Send("touch 2"), "0");
    EXPECT_EQ(cursor->Edit(), DAL_RECORD_CHANGED);
    EXPECT_EQ(host.Messages().size(), 1u);
}

TEST_F(CursorUsersTest, RecordLockedByTheOtherUser) {
    ASSERT_EQ(child->Send("hold 1"), "0");
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);

    // Without the prompt: refused at once, the host not asked.
    ASSERT_EQ(cursor->SetOption(0), DAL_OK);
    EXPECT_EQ(cursor->Edit(), DAL_RECORD_LOCKED);
    EXPECT_TRUE(host.holders.empty());
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    CString holder;
    ASSERT_EQ(cursor->GetLockHolder(holder), DAL_OK);
    EXPECT_STREQ(holder, "other user");

    // With the prompt: the host is told who holds it; giving up refuses.
    ASSERT_EQ(cursor->SetOption(1), DAL_OK);
    EXPECT_EQ(cursor->Edit(), DAL_RECORD_LOCKED);
    ASSERT_EQ(host.holders.size(), 1u);
    EXPECT_EQ(host.holders[0], "other user");
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);

    // Asking for another try after the other user let go: the edit begins.
    host.RetryLocks(1);
    host.onReport = [this] { EXPECT_EQ(child->Send("release"), "0"); };
    EXPECT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(host.holders.size(), 2u);
    EXPECT_FALSE(OtherCanLock(1));
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_TRUE(OtherCanLock(1));
}

TEST_F(CursorUsersTest, AppendLockHeldByTheOtherUserGivesBusy) {
    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped(clock);
    ASSERT_EQ(child->Send("holdappend"), "0");
    auto cursor = db->NewCursor(&list);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    const uint64_t start = clock.MonotonicMilliseconds();
    EXPECT_EQ(cursor->EndEdit(1), DAL_BUSY);
    EXPECT_EQ(clock.MonotonicMilliseconds() - start, 6u * 200u);
    EXPECT_TRUE(cursor->GetStatus() & CURSOR_STATUS_EDITING);  // still appending
    EXPECT_FALSE(db->data().HoldsAppendLock());
    EXPECT_TRUE(list.notices.empty());

    ASSERT_EQ(child->Send("releaseappend"), "0");
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), 4);
    ASSERT_EQ(list.notices.size(), 1u);
    EXPECT_EQ(list.notices[0].kind, 'A');

    // An append given up after the refusal leaves no blob behind.
    ASSERT_EQ(child->Send("holdappend"), "0");
    auto dropped = db->NewCursor();
    ASSERT_EQ(dropped->Edit(), DAL_OK);
    CVaultValue v;
    v.SetBuffer("a value", 7, VAL_LARGE_BINARY);
    ASSERT_EQ(dropped->SetFieldValue(F_BLOB, v), DAL_OK);
    const LONG id = dropped->GetPendingBlob(F_BLOB);
    EXPECT_EQ(dropped->EndEdit(1), DAL_BUSY);
    ASSERT_EQ(dropped->EndEdit(0), DAL_OK);
    CBedrockBuffer buffer;
    EXPECT_FALSE(db->store().Read(id, buffer));
    ASSERT_EQ(child->Send("releaseappend"), "0");
}

// Regression: ending one edit or an append never frees the lock of another
// edit this process has open, so the other user cannot take that record.
TEST_F(CursorUsersTest, OtherEditsKeepTheirLocks) {
    auto first = db->NewCursor();
    ASSERT_EQ(first->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(first->Edit(), DAL_OK);
    EXPECT_FALSE(OtherCanLock(1));

    auto second = db->NewCursor();
    ASSERT_EQ(second->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(second->Edit(), DAL_OK);
    ASSERT_EQ(second->EndEdit(1), DAL_OK);
    EXPECT_FALSE(OtherCanLock(1));
    EXPECT_TRUE(OtherCanLock(2));

    auto appender = db->NewCursor();
    ASSERT_EQ(appender->Edit(), DAL_OK);
    ASSERT_EQ(appender->EndEdit(1), DAL_OK);
    EXPECT_FALSE(OtherCanLock(1));
    // The other user can append: the append byte went back.
    ASSERT_EQ(child->Send("holdappend"), "0");
    ASSERT_EQ(child->Send("releaseappend"), "0");

    // The other user's edit of record 1 is refused until ours ends.
    EXPECT_EQ(child->Send("hold 1"), std::to_string(DAL_RECORD_LOCKED));
    ASSERT_EQ(first->EndEdit(1), DAL_OK);
    EXPECT_EQ(child->Send("hold 1"), "0");
    EXPECT_EQ(child->Send("release"), "0");
}

}  // namespace
