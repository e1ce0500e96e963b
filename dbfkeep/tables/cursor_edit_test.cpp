// Editing, appending, deletion, Large Binary values and the record locks of
// one process.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "standin/standin_host.h"
#include "store/encoding.h"
#include "store/helpers.h"
#include "tables/cursor.h"
#include "tables/cursor_test_support.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"

namespace {

using namespace cursortest;

class CursorEditTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = std::make_unique<TestDatabase>(File(""));
        ASSERT_TRUE(db->Open(true));
        db->host = &host;
        ASSERT_EQ(AddThreeRecords(*db), 0);
        db->counters.clear();
    }
    void TearDown() override { win32::ClearWriteFault(); }

    std::string TextOf(CDbfCursor& cursor, int32_t field = F_TEXT) {
        CVaultValue v;
        EXPECT_EQ(cursor.GetFieldValue(field, v), DAL_OK);
        return std::string(v.GetTextRef().GetString());
    }
    std::string FileText(int32_t record, const char* name = "TEXT") {
        xbase::DataFile& file = db->data();
        EXPECT_EQ(file.Go(record), 0);
        std::string text(file.Text(*file.FieldByName(name)));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    bool FileDeleted(int32_t record) {
        EXPECT_EQ(db->data().Go(record), 0);
        return db->data().Deleted();
    }
    bool Locked(int32_t record) { return db->data().HoldsRecordLock(record); }
    std::string Holder(int32_t record) {
        CString text;
        (void)db->locks().GetRecordLockHolder(DBF_TABLE_CONTACT, record, text);
        return std::string(text.GetString());
    }
    static CVaultValue Text(const char* text) {
        CVaultValue v;
        v.SetString(text);
        return v;
    }
    static CVaultValue Blob(const std::string& bytes) {
        CVaultValue v;
        v.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), VAL_LARGE_BINARY);
        return v;
    }
    std::string BlobOf(CDbfCursor& cursor, int* status = nullptr) {
        CVaultValue v;
        const int s = cursor.GetFieldValue(F_BLOB, v);
        if (status) *status = s;
        return std::string(reinterpret_cast<const char*>(v.GetBufferRef().GetData()), v.GetBufferRef().GetLength());
    }
    bool BlobExists(LONG id) {
        CBedrockBuffer buffer;
        const bool ok = db->store().Read(id, buffer) != FALSE;
        db->store().ClearError();
        return ok;
    }

    standin::StandinHost host;
    RecordingList list;
    std::unique_ptr<TestDatabase> db;
};

TEST_F(CursorEditTest, EditCancelAndSave) {
    auto cursor = db->NewCursor(&list);
    EXPECT_EQ(cursor->EndEdit(1), DAL_OK);  // nothing to end
    EXPECT_EQ(cursor->SaveAndEdit(), DAL_BAD_STATE);
    ASSERT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    EXPECT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    EXPECT_EQ(cursor->SaveAndEdit(), DAL_BAD_STATE);

    // Cancel: the stored record comes back and the lock goes.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED | CURSOR_STATUS_EDITING);
    EXPECT_EQ(cursor->Edit(), DAL_ALREADY_EDITING);
    EXPECT_TRUE(Locked(2));
    EXPECT_EQ(Holder(2), "tester");
    ASSERT_EQ(cursor->SetFieldValue(F_TEXT, Text("not kept")), DAL_OK);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED | CURSOR_STATUS_EDITING | CURSOR_STATUS_MODIFIED);
    EXPECT_EQ(TextOf(*cursor), "not kept");
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    EXPECT_EQ(TextOf(*cursor), "record 2");
    EXPECT_EQ(FileText(2), "record 2");
    EXPECT_FALSE(Locked(2));
    EXPECT_EQ(Holder(2), "");
    EXPECT_TRUE(list.notices.empty());
    EXPECT_TRUE(db->counters.empty());

    // Save: written, counted, told, unlocked.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_TEXT, Text("kept")), DAL_OK);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    EXPECT_EQ(FileText(2), "kept");
    EXPECT_FALSE(Locked(2));
    EXPECT_EQ(db->counters[DBF_TABLE_CONTACT], 1);
    ASSERT_EQ(list.notices.size(), 1u);
    EXPECT_EQ(list.notices[0].kind, 'C');
    EXPECT_EQ(list.notices[0].record, 2);
    EXPECT_TRUE(list.notices[0].snapshot);  // the record as it was, for the change maintenance

    // Save and edit again in one step.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_TEXT, Text("again")), DAL_OK);
    ASSERT_EQ(cursor->SaveAndEdit(), DAL_OK);
    EXPECT_EQ(FileText(2), "again");
    EXPECT_TRUE(cursor->GetStatus() & CURSOR_STATUS_EDITING);
    EXPECT_TRUE(Locked(2));
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
    EXPECT_FALSE(Locked(2));
}

TEST_F(CursorEditTest, AppendIntoANewSlotAndAReusedSlot) {
    auto cursor = db->NewCursor(&list);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), 0);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_NONE | CURSOR_STATUS_NEW | CURSOR_STATUS_EDITING);
    ASSERT_EQ(cursor->SetFieldValue(F_TEXT, Text("fourth")), DAL_OK);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), 4);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    EXPECT_EQ(FileText(4), "fourth");
    EXPECT_FALSE(db->data().HoldsAppendLock());
    ASSERT_EQ(list.notices.size(), 1u);
    EXPECT_EQ(list.notices[0].kind, 'A');
    EXPECT_EQ(list.notices[0].record, 4);

    // Deleting record 2 frees its slot for the next append.
    auto deleter = db->NewCursor(&list);
    ASSERT_EQ(deleter->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(deleter->DeleteRecord(0), DAL_OK);
    EXPECT_EQ(deleter->GetStatus(), CURSOR_STATUS_DELETED | CURSOR_STATUS_NONE);
    EXPECT_TRUE(FileDeleted(2));
    EXPECT_EQ(list.notices.back().kind, 'R');
    EXPECT_FALSE(Locked(2));

    // A cancelled append into the reused slot leaves it deleted and unlocked.
    auto appender = db->NewCursor(&list);
    ASSERT_EQ(appender->Edit(), DAL_OK);
    EXPECT_EQ(appender->GetRecordNumber(), 2);
    EXPECT_EQ(appender->GetStatus(), CURSOR_STATUS_STORED | CURSOR_STATUS_NEW | CURSOR_STATUS_EDITING);
    EXPECT_TRUE(Locked(2));
    EXPECT_EQ(appender->IsFieldBlank(F_TEXT), 1);
    ASSERT_EQ(appender->EndEdit(0), DAL_OK);
    EXPECT_EQ(appender->GetStatus(), CURSOR_STATUS_NONE);
    EXPECT_TRUE(FileDeleted(2));
    EXPECT_FALSE(Locked(2));

    ASSERT_EQ(appender->Edit(), DAL_OK);
    EXPECT_EQ(appender->GetRecordNumber(), 2);
    ASSERT_EQ(appender->SetFieldValue(F_TEXT, Text("reused")), DAL_OK);
    ASSERT_EQ(appender->EndEdit(1), DAL_OK);
    EXPECT_EQ(appender->GetRecordNumber(), 2);
    EXPECT_FALSE(FileDeleted(2));
    EXPECT_EQ(FileText(2), "reused");
    EXPECT_FALSE(Locked(2));
    EXPECT_EQ(db->data().RecordCount(), 4);
    EXPECT_EQ(list.notices.back().kind, 'A');

    // No deleted slot left: the next record gets the next number.
    auto next = db->NewCursor();
    ASSERT_EQ(next->Edit(), DAL_OK);
    EXPECT_EQ(next->GetRecordNumber(), 0);
    ASSERT_EQ(next->EndEdit(1), DAL_OK);
    EXPECT_EQ(next->GetRecordNumber(), 5);
}

TEST_F(CursorEditTest, BatchedContactsReuseNoSlotAndGoToTheBatch) {
    auto deleter = db->NewCursor();
    ASSERT_EQ(deleter->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(deleter->DeleteRecord(0), DAL_OK);
    db->bulkFlags = BULK_UPDATE_BATCH;
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), 0);
    EXPECT_FALSE(Locked(1));
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_EQ(db->batched, std::vector<int32_t>{0});
    EXPECT_TRUE(cursor->GetStatus() & CURSOR_STATUS_EDITING);  // stays appending until the batch writes it
    EXPECT_EQ(db->data().RecordCount(), 3);
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
}

TEST_F(CursorEditTest, LargeBinaryValuesAreSwappedOnSaveAndFreedOnDelete) {
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    int status = 0;
    EXPECT_EQ(BlobOf(*cursor, &status), "");
    EXPECT_EQ(status, DAL_OK);
    int size = -1;
    ASSERT_EQ(cursor->GetFieldSize(F_BLOB, &size), DAL_OK);
    EXPECT_EQ(size, 0);

    // First value: a new blob, settled into the empty field on save.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("first value")), DAL_OK);
    const LONG pending = cursor->GetPendingBlob(F_BLOB);
    ASSERT_GT(pending, 0);
    EXPECT_EQ(FileText(1, "BLOB"), "");
    EXPECT_EQ(BlobOf(*cursor), "first value");
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("first value, longer")), DAL_OK);
    EXPECT_EQ(cursor->GetPendingBlob(F_BLOB), pending);  // rewritten, not a second blob
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_EQ(cursor->GetPendingBlob(F_BLOB), 0);
    const std::string storedId = EncodeInt6(pending);
    ASSERT_EQ(FileText(1, "BLOB"), storedId);
    EXPECT_EQ(BlobOf(*cursor), "first value, longer");
    ASSERT_EQ(cursor->GetFieldSize(F_BLOB, &size), DAL_OK);
    EXPECT_EQ(size, 19);

    // A new value: the field keeps its id, which now holds the new value; the
    // new id, now holding the old value, is freed.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("second")), DAL_OK);
    const LONG second = cursor->GetPendingBlob(F_BLOB);
    ASSERT_GT(second, 0);
    EXPECT_EQ(BlobOf(*cursor), "second");
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_EQ(FileText(1, "BLOB"), storedId);
    EXPECT_EQ(BlobOf(*cursor), "second");
    EXPECT_FALSE(BlobExists(second));

    // A cancelled value is freed and the stored one stays.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("cancelled")), DAL_OK);
    const LONG cancelled = cursor->GetPendingBlob(F_BLOB);
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
    EXPECT_FALSE(BlobExists(cancelled));
    EXPECT_EQ(BlobOf(*cursor), "second");

    // A move abandons the edit and frees its value; so does the cursor's end.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("moved away")), DAL_OK);
    const LONG moved = cursor->GetPendingBlob(F_BLOB);
    ASSERT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    EXPECT_FALSE(BlobExists(moved));
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    EXPECT_EQ(BlobOf(*cursor), "second");
    EXPECT_FALSE(Locked(1));  // the abandoned edit's lock went with it
    LONG destroyed = 0;
    {
        auto other = db->NewCursor();
        ASSERT_EQ(other->GoToRecord(3, 0), DAL_OK);
        ASSERT_EQ(other->Edit(), DAL_OK);
        ASSERT_EQ(other->SetFieldValue(F_BLOB, Blob("destroyed")), DAL_OK);
        destroyed = other->GetPendingBlob(F_BLOB);
        ASSERT_EQ(other->EndEdit(0), DAL_OK);
        EXPECT_FALSE(BlobExists(destroyed));
        ASSERT_EQ(other->Edit(), DAL_OK);
        ASSERT_EQ(other->SetFieldValue(F_BLOB, Blob("destroyed")), DAL_OK);
        destroyed = other->GetPendingBlob(F_BLOB);
        EXPECT_TRUE(Locked(3));
    }
    EXPECT_FALSE(BlobExists(destroyed));
    EXPECT_FALSE(Locked(3));

    // Deleting the record frees its blob and blanks the field.
    ASSERT_TRUE(BlobExists(pending));
    ASSERT_EQ(cursor->DeleteRecord(0), DAL_OK);
    EXPECT_FALSE(BlobExists(pending));
    EXPECT_EQ(FileText(1, "BLOB"), "");
    EXPECT_TRUE(FileDeleted(1));
}

// A save whose record cannot be written changes no stored value; ending the
// edit without saving then frees the values written in it.
TEST_F(CursorEditTest, FailedSaveKeepsTheStoredLargeValues) {
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("stored")), DAL_OK);
    const LONG stored = cursor->GetPendingBlob(F_BLOB);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);

    // Record 1 has a value (its id is kept and swapped); record 2 below has
    // none (the field takes the new id).
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("replacement")), DAL_OK);
    const LONG replacement = cursor->GetPendingBlob(F_BLOB);
    win32::InjectWriteFault({1, ERROR_DISK_FULL, true, ".dbf"});
    EXPECT_LT(cursor->EndEdit(1), 0);
    win32::ClearWriteFault();
    EXPECT_TRUE(cursor->GetStatus() & CURSOR_STATUS_EDITING);
    CBedrockBuffer buffer;
    ASSERT_TRUE(db->store().Read(stored, buffer));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength()), "stored");
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
    EXPECT_FALSE(BlobExists(replacement));
    EXPECT_EQ(BlobOf(*cursor), "stored");

    auto empty = db->NewCursor();
    ASSERT_EQ(empty->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(empty->Edit(), DAL_OK);
    ASSERT_EQ(empty->SetFieldValue(F_BLOB, Blob("first")), DAL_OK);
    const LONG first = empty->GetPendingBlob(F_BLOB);
    win32::InjectWriteFault({1, ERROR_DISK_FULL, true, ".dbf"});
    EXPECT_LT(empty->EndEdit(1), 0);
    win32::ClearWriteFault();
    EXPECT_EQ(FileText(2, "BLOB"), "");
    ASSERT_EQ(empty->EndEdit(0), DAL_OK);
    EXPECT_FALSE(BlobExists(first));

    // After a failed write a second save succeeds with the same values.
    ASSERT_EQ(empty->Edit(), DAL_OK);
    ASSERT_EQ(empty->SetFieldValue(F_BLOB, Blob("second")), DAL_OK);
    const LONG second = empty->GetPendingBlob(F_BLOB);
    win32::InjectWriteFault({1, ERROR_DISK_FULL, true, ".dbf"});
    EXPECT_LT(empty->EndEdit(1), 0);
    win32::ClearWriteFault();
    ASSERT_EQ(empty->EndEdit(1), DAL_OK);
    EXPECT_EQ(FileText(2, "BLOB"), EncodeInt6(second));
    EXPECT_EQ(BlobOf(*empty), "second");
}

TEST_F(CursorEditTest, DamagedBlobIdsReadAsDamagedAndFreeNothing) {
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("keep me")), DAL_OK);
    const LONG id = cursor->GetPendingBlob(F_BLOB);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);

    // Record 2 names, through a damaged text, no blob at all.
    xbase::DataFile& file = db->data();
    ASSERT_EQ(file.Go(2), 0);
    file.AssignText(*file.FieldByName("BLOB"), "\x01\x01zz!!");
    ASSERT_EQ(file.Write(2), 0);
    auto damaged = db->NewCursor();
    ASSERT_EQ(damaged->GoToRecord(2, 0), DAL_OK);
    int status = 0;
    EXPECT_EQ(BlobOf(*damaged, &status), "");
    EXPECT_EQ(status, DAL_NOT_DATA_FILE);
    int size = -1;
    EXPECT_EQ(damaged->GetFieldSize(F_BLOB, &size), DAL_OK);
    EXPECT_EQ(size, 0);
    // A text naming an id the store does not have.
    ASSERT_EQ(file.Go(3), 0);
    file.AssignText(*file.FieldByName("BLOB"), EncodeInt6(id + 1000));
    ASSERT_EQ(file.Write(3), 0);
    ASSERT_EQ(damaged->GoToRecord(3, 0), DAL_OK);
    EXPECT_EQ(BlobOf(*damaged, &status), "");
    EXPECT_EQ(status, DAL_NOT_DATA_FILE);
    EXPECT_EQ(db->store().GetError(), 0u);

    ASSERT_EQ(damaged->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(damaged->DeleteRecord(0), DAL_OK);
    EXPECT_TRUE(BlobExists(id));
}

// Ending one edit or append releases only that edit's lock: the other edits of
// this process keep theirs.
TEST_F(CursorEditTest, EndingOneEditKeepsTheOtherEditsLocks) {
    auto first = db->NewCursor();
    auto second = db->NewCursor();
    ASSERT_EQ(first->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(first->Edit(), DAL_OK);
    ASSERT_EQ(second->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(second->Edit(), DAL_OK);
    ASSERT_EQ(second->EndEdit(1), DAL_OK);
    EXPECT_TRUE(Locked(1));
    EXPECT_FALSE(Locked(2));
    ASSERT_EQ(second->Edit(), DAL_OK);
    ASSERT_EQ(second->EndEdit(0), DAL_OK);
    EXPECT_TRUE(Locked(1));

    // An append into a new slot, saved or cancelled.
    auto appender = db->NewCursor();
    ASSERT_EQ(appender->Edit(), DAL_OK);
    ASSERT_EQ(appender->EndEdit(1), DAL_OK);
    EXPECT_TRUE(Locked(1));
    EXPECT_EQ(Holder(1), "tester");
    EXPECT_FALSE(db->data().HoldsAppendLock());

    // Two edits of the same record: the lock stays until the last one ends.
    auto same = db->NewCursor();
    ASSERT_EQ(same->GoToRecord(1, 0), DAL_OK);
    ASSERT_EQ(same->Edit(), DAL_OK);
    ASSERT_EQ(same->EndEdit(0), DAL_OK);
    EXPECT_TRUE(Locked(1));
    EXPECT_EQ(Holder(1), "tester");
    ASSERT_EQ(first->EndEdit(1), DAL_OK);
    EXPECT_FALSE(Locked(1));
    EXPECT_EQ(Holder(1), "");
}

// An append whose write fails after it took the append lock gives the lock
// back, and only that lock.
TEST_F(CursorEditTest, FailedAppendReleasesTheAppendLock) {
    auto editor = db->NewCursor();
    ASSERT_EQ(editor->GoToRecord(3, 0), DAL_OK);
    ASSERT_EQ(editor->Edit(), DAL_OK);
    auto appender = db->NewCursor();
    ASSERT_EQ(appender->Edit(), DAL_OK);
    win32::InjectWriteFault({1, ERROR_DISK_FULL, true, ".dbf"});
    EXPECT_LT(appender->EndEdit(1), 0);
    win32::ClearWriteFault();
    EXPECT_FALSE(db->data().HoldsAppendLock());
    EXPECT_TRUE(appender->GetStatus() & CURSOR_STATUS_EDITING);  // still appending
    EXPECT_TRUE(Locked(3));
    ASSERT_EQ(appender->EndEdit(1), DAL_OK);
    EXPECT_EQ(appender->GetRecordNumber(), 4);
    EXPECT_TRUE(Locked(3));
    ASSERT_EQ(editor->EndEdit(0), DAL_OK);
}

// New records of several cursors saved as one write: each takes the next
// number in the cursors' order, with its notice and its key. A write of the
// records or of the header that fails stores none of them and leaves every
// cursor appending; saving again stores them all.
TEST_F(CursorEditTest, AppendsSavedTogetherAreAllStoredOrNone) {
    for (const uint64_t failingWrite : {1u, 2u}) {
        SCOPED_TRACE(failingWrite == 1 ? "the records' write fails" : "the header's write fails");
        ASSERT_EQ(db->data().RecordCount(), failingWrite == 1 ? 3 : 6);
        const int32_t first = db->data().RecordCount() + 1;
        std::vector<std::unique_ptr<TestDatabase::Cursor>> cursors;
        std::vector<CDbfCursor*> order;
        for (int i = 0; i < 3; ++i) {
            cursors.push_back(db->NewCursor(&list));
            ASSERT_EQ(cursors.back()->Edit(), DAL_OK);
            const std::string text = "together " + std::to_string(first + i);
            ASSERT_EQ(cursors.back()->SetFieldValue(F_TEXT, Text(text.c_str())), DAL_OK);
            CVaultValue id;
            id.SetId(("TOGETHER000" + std::to_string(first + i)).substr(0, 12).c_str());
            ASSERT_EQ(cursors.back()->SetFieldValue(FLD_UNIQUE_ID, id), DAL_OK);
            order.push_back(cursors.back().get());
        }
        list.notices.clear();
        int saved = -1;
        win32::InjectWriteFault({failingWrite, ERROR_WRITE_PROTECT, false, ".dbf"});
        EXPECT_LT(CDbfCursor::SaveAppends(order.data(), 3, &saved), 0);
        win32::ClearWriteFault();
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(db->data().RecordCount(), first - 1);
        EXPECT_FALSE(db->data().HoldsAppendLock());
        EXPECT_TRUE(list.notices.empty());
        for (auto& c : cursors) EXPECT_TRUE(c->GetStatus() & CURSOR_STATUS_EDITING);

        ASSERT_EQ(CDbfCursor::SaveAppends(order.data(), 3, &saved), DAL_OK);
        EXPECT_EQ(saved, 3);
        EXPECT_EQ(db->data().RecordCount(), first + 2);
        ASSERT_EQ(list.notices.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cursors[i]->GetRecordNumber(), first + i);
            EXPECT_EQ(cursors[i]->GetStatus(), CURSOR_STATUS_STORED);
            EXPECT_EQ(list.notices[i].kind, 'A');
            EXPECT_EQ(list.notices[i].record, first + i);
            EXPECT_EQ(FileText(first + i), "together " + std::to_string(first + i));
            CVaultValue id;
            ASSERT_EQ(cursors[i]->GetFieldValue(FLD_UNIQUE_ID, id), DAL_OK);
            auto finder = db->NewCursor();
            ASSERT_EQ(finder->FindById(id.GetIdRef().GetText(), 0), DAL_OK);
            EXPECT_EQ(finder->GetRecordNumber(), first + i);
        }
    }
}

// The free-space check before an append refuses it on a volume short of room
// before anything is written. A run of appends asks the volume again only once
// what they may have written since, or the time gone by, could have used up
// the room it last found.
TEST_F(CursorEditTest, AppendAsksForTheFreeSpaceWhenWhatItFoundMayBeUsedUp) {
    static DWORD freeBytes = 0;
    static int asked = 0;
    DbfDiskQueries queries;
    queries.diskFreeSpace = [](LPCSTR, LPDWORD perCluster, LPDWORD perSector, LPDWORD freeClusters,
                               LPDWORD totalClusters) -> BOOL {
        ++asked;
        *perCluster = *perSector = 1;
        *freeClusters = *totalClusters = freeBytes;
        return TRUE;
    };
    struct Restore {
        ~Restore() { DbfSetAppendDiskQueries(nullptr); }
    } restore;
    DbfSetAppendDiskQueries(&queries);
    testkit::ManualClock clock;
    testkit::ScopedManualClock installed(clock);
    // The check needs the database's path and every file of its set.
    db->databasePath = &db->basePath;
    for (const char* extension : {".gdb", ".mdx"}) {
        CBedrockPath file(db->basePath);
        file.SetExtension(extension);
        std::ofstream(static_cast<const char*>(file)).put(' ');
    }
    auto tryAppend = [&]() {
        auto cursor = db->NewCursor();
        const int status = cursor->Edit();
        if (status == DAL_OK) {
            EXPECT_EQ(cursor->EndEdit(1), DAL_OK);
        }
        return status;
    };

    freeBytes = 10'000;
    EXPECT_EQ(tryAppend(), DAL_DISK_FULL);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(db->data().RecordCount(), 3);

    // Room for three appends' worth above the limit: the first asks, the next
    // three go on what it found, the fifth asks again.
    freeBytes = 51200 + 3 * 65536 + 100;
    int before = asked;
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(tryAppend(), DAL_OK) << n;
    EXPECT_EQ(asked, before + 1);
    EXPECT_EQ(tryAppend(), DAL_OK);
    EXPECT_EQ(asked, before + 2);
    EXPECT_EQ(db->data().RecordCount(), 8);

    // A volume that another process fills is seen once a quarter second has gone by.
    freeBytes = 100'000'000;
    clock.Advance(250);
    before = asked;
    EXPECT_EQ(tryAppend(), DAL_OK);
    EXPECT_EQ(asked, before + 1);
    freeBytes = 10'000;
    clock.Advance(249);
    EXPECT_EQ(tryAppend(), DAL_OK);
    EXPECT_EQ(asked, before + 1);
    clock.Advance(1);
    EXPECT_EQ(tryAppend(), DAL_DISK_FULL);
    EXPECT_GT(asked, before + 1);
    EXPECT_EQ(db->data().RecordCount(), 10);
}

// A slot-reuse candidate that is no longer deleted when it is locked is passed
// over: its lock and its registry entry go, and the append takes a new slot.
TEST_F(CursorEditTest, PassedOverReuseCandidateIsUnlocked) {
    auto deleter = db->NewCursor();
    ASSERT_EQ(deleter->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(deleter->DeleteRecord(0), DAL_OK);
    // Another writer recalls the record behind the index's back, as another
    // process does between our tag read and our lock.
    {
        xbase::Engine engine;
        auto raw = xbase::DataFile::Open(engine, DataPath(File("")));
        ASSERT_TRUE(raw);
        ASSERT_EQ(raw->Go(2), 0);
        raw->Recall();
        ASSERT_EQ(raw->Write(2), 0);
    }
    auto appender = db->NewCursor();
    ASSERT_EQ(appender->Edit(), DAL_OK);
    EXPECT_EQ(appender->GetRecordNumber(), 0);
    EXPECT_EQ(appender->GetStatus(), CURSOR_STATUS_NONE | CURSOR_STATUS_NEW | CURSOR_STATUS_EDITING);
    EXPECT_FALSE(Locked(2));
    EXPECT_EQ(Holder(2), "");
    ASSERT_EQ(appender->EndEdit(1), DAL_OK);
    EXPECT_EQ(appender->GetRecordNumber(), 4);
    EXPECT_EQ(FileText(2), "record 2");
}

// A deleted record that another edit of this process holds is not reused.
TEST_F(CursorEditTest, ReuseSkipsSlotsThisProcessHolds) {
    auto deleter = db->NewCursor();
    ASSERT_EQ(deleter->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(deleter->Edit(), DAL_OK);
    ASSERT_EQ(deleter->DeleteRecord(1), DAL_OK);  // written deleted, edit still open
    auto appender = db->NewCursor();
    ASSERT_EQ(appender->Edit(), DAL_OK);
    EXPECT_EQ(appender->GetRecordNumber(), 0);
    ASSERT_EQ(appender->EndEdit(1), DAL_OK);
    EXPECT_TRUE(Locked(2));
    ASSERT_EQ(deleter->EndEdit(1, 1), DAL_OK);
    EXPECT_FALSE(Locked(2));
}

TEST_F(CursorEditTest, DeletionOutsideARecord) {
    auto cursor = db->NewCursor();
    EXPECT_EQ(cursor->DeleteRecord(0), DAL_NO_CURRENT_RECORD);
    EXPECT_EQ(cursor->Reread(0), DAL_NO_CURRENT_RECORD);
    EXPECT_EQ(cursor->CheckUnchanged(nullptr, nullptr), DAL_OK);
    CBedrockTime stamp(1);
    EXPECT_EQ(cursor->CheckUnchanged(&stamp, nullptr), DAL_NO_CURRENT_RECORD);
}

TEST_F(CursorEditTest, StampCheckAfterPositioning) {
    auto cursor = db->NewCursor(&list);
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    const CBedrockTime created(101), edited(201), other(999);
    EXPECT_EQ(cursor->CheckUnchanged(&created, &edited), DAL_OK);
    EXPECT_TRUE(list.notices.empty());
    EXPECT_EQ(cursor->CheckUnchanged(&other, &edited), DAL_RECORD_DELETED);
    EXPECT_EQ(cursor->CheckUnchanged(&created, &other), DAL_RECORD_CHANGED);
    EXPECT_EQ(cursor->CheckUnchanged(nullptr, &other), DAL_RECORD_CHANGED);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    ASSERT_EQ(list.notices.size(), 3u);
    EXPECT_EQ(list.notices[0].kind, 'R');
    EXPECT_EQ(list.notices[1].kind, 'C');
    ASSERT_EQ(host.Messages().size(), 3u);
    EXPECT_EQ(host.Messages()[0].text,
              "This record has been deleted from the database. Your current view will update to reflect the change.");
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
    EXPECT_EQ(cursor->CheckUnchanged(&other, nullptr), DAL_RECORD_DELETED);
    EXPECT_EQ(host.Messages().size(), 3u);
}

TEST_F(CursorEditTest, NewRecordsGetTheirOwnerAndPrivateRecordsAreTracked) {
    db->userId = CVaultId();
    std::memcpy(db->userId.m_szId, "USER00000007", 12);

    // A new record with a null id: the owner is the current user.
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    CVaultValue v;
    v.SetId(CVaultId());
    ASSERT_EQ(cursor->SetFieldValue(FLD_UNIQUE_ID, v), DAL_OK);
    v.SetString("2", VAL_NUMERIC);
    ASSERT_EQ(cursor->SetFieldValue(FLD_ACCESS, v), DAL_OK);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    ASSERT_EQ(cursor->GetFieldValue(FLD_OWNER, v), DAL_OK);
    EXPECT_STREQ(v.GetIdRef().GetText(), "USER00000007");
    // Its id is the null id, which is what the private map holds for it.
    EXPECT_EQ(db->privateRecords.count(CVaultId::s_pszNull), 1u);
    // The null id is a blank field in the file, and a blank field reads back as
    // the null id.
    ASSERT_EQ(cursor->GetFieldValue(FLD_UNIQUE_ID, v), DAL_OK);
    EXPECT_TRUE(v.GetIdRef().IsNull());
    EXPECT_EQ(v.GetIdRef(), CVaultId());
    EXPECT_EQ(FileText(cursor->GetRecordNumber(), "UNIQUE_ID"), "");

    // A new record with its own id keeps its (blank) owner.
    auto own = db->NewCursor();
    ASSERT_EQ(own->Edit(), DAL_OK);
    v.SetId("OWNID0000001");
    ASSERT_EQ(own->SetFieldValue(FLD_UNIQUE_ID, v), DAL_OK);
    ASSERT_EQ(own->EndEdit(1), DAL_OK);
    EXPECT_EQ(own->IsFieldBlank(FLD_OWNER), 1);

    // Public -> private by its owner adds it; private -> public removes it;
    // to group private leaves the map alone.
    auto editor = db->NewCursor();
    ASSERT_EQ(editor->GoToRecord(1, 0), DAL_OK);
    auto setField = [&](int32_t field, CVaultValue value) {
        ASSERT_EQ(editor->Edit(), DAL_OK);
        ASSERT_EQ(editor->SetFieldValue(field, value), DAL_OK);
        ASSERT_EQ(editor->EndEdit(1), DAL_OK);
    };
    v.SetId(db->userId);
    setField(FLD_OWNER, v);
    v.SetString("2", VAL_NUMERIC);
    setField(FLD_ACCESS, v);
    EXPECT_EQ(db->privateRecords.at("REC000000001"), 1);
    v.SetString("1", VAL_NUMERIC);
    setField(FLD_ACCESS, v);
    EXPECT_EQ(db->privateRecords.count("REC000000001"), 0u);
    v.SetString("2", VAL_NUMERIC);
    setField(FLD_ACCESS, v);
    v.SetString("3", VAL_NUMERIC);
    setField(FLD_ACCESS, v);
    EXPECT_EQ(db->privateRecords.at("REC000000001"), 1);
    ASSERT_EQ(editor->Edit(), DAL_OK);
    EXPECT_EQ(editor->GetAccessAtEditStart(), 3);
    ASSERT_EQ(editor->EndEdit(0), DAL_OK);
}

TEST_F(CursorEditTest, DuplicateSearchListsTheRecordsWithTheSameKey) {
    auto setUrl = [&](int32_t record, const char* url) {
        auto c = db->NewCursor();
        ASSERT_EQ(c->GoToRecord(record, 0), DAL_OK);
        ASSERT_EQ(c->Edit(), DAL_OK);
        CVaultValue v;
        v.SetString(url, VAL_URL);
        ASSERT_EQ(c->SetFieldValue(F_URL, v), DAL_OK);
        ASSERT_EQ(c->EndEdit(1), DAL_OK);
    };
    setUrl(1, "same.example");
    setUrl(2, "other.example");
    setUrl(3, "SAME.example");  // the key is upper-cased

    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(3, 0), DAL_OK);
    CVaultIdArray ids;
    EXPECT_EQ(cursor->FindKeyMatches(&ids), 1);
    ASSERT_EQ(ids.GetSize(), 2);
    EXPECT_STREQ(ids[0].GetText(), "REC000000001");
    EXPECT_STREQ(ids[1].GetText(), "REC000000003");
    EXPECT_EQ(cursor->FindKeyMatches(nullptr), 1);

    // A stored record with a key of its own lists only itself.
    ASSERT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    ids.RemoveAll();
    EXPECT_EQ(cursor->FindKeyMatches(&ids), 1);
    ASSERT_EQ(ids.GetSize(), 1);
    EXPECT_STREQ(ids[0].GetText(), "REC000000002");

    // A new record whose key nobody has: no match. In a batched bulk update the
    // batch is asked first to write a pending record of that key.
    auto fresh = db->NewCursor();
    ASSERT_EQ(fresh->Edit(), DAL_OK);
    CVaultValue v;
    v.SetString("nobody.example", VAL_URL);
    ASSERT_EQ(fresh->SetFieldValue(F_URL, v), DAL_OK);
    EXPECT_EQ(fresh->FindKeyMatches(&ids), 0);
    EXPECT_TRUE(db->flushedKeys.empty());
    db->bulkFlags = BULK_UPDATE_BATCH;
    EXPECT_EQ(fresh->FindKeyMatches(&ids), 0);
    ASSERT_EQ(db->flushedKeys.size(), 1u);
    EXPECT_EQ(db->flushedKeys[0].substr(0, 7), "USRNDX0");
    db->bulkFlags = 0;
    ASSERT_EQ(fresh->EndEdit(0), DAL_OK);
}

TEST_F(CursorEditTest, SearchTextInTheRecordAndItsLargeBinaryValues) {
    auto cursor = db->NewCursor();
    ASSERT_EQ(cursor->GoToRecord(2, 0), DAL_OK);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->SetFieldValue(F_BLOB, Blob("a note about the harbour")), DAL_OK);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    EXPECT_EQ(cursor->ContainsSearchText("record 2", 8, FALSE), 1);
    EXPECT_EQ(cursor->ContainsSearchText("RECORD 2", 8, FALSE), 0);
    EXPECT_EQ(cursor->ContainsSearchText("RECORD 2", 8, TRUE), 1);
    EXPECT_EQ(cursor->ContainsSearchText("harbour", 7, FALSE), 1);
    EXPECT_EQ(cursor->ContainsSearchText("HARBOUR", 7, TRUE), 1);
    EXPECT_EQ(cursor->ContainsSearchText("lighthouse", 10, TRUE), 0);
    ASSERT_EQ(cursor->GoToRecord(1, 0), DAL_OK);
    EXPECT_EQ(cursor->ContainsSearchText("harbour", 7, FALSE), 0);
}

}  // namespace
