// The cursor on a real database object: its table files, tags, lock manager,
// blob store and shared status record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/contact_table_test_support.h"
#include "driver/database.h"
#include "driver/entry_points.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "tables/cursor.h"
#include "tables/cursor_test_support.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"

namespace {

// Runs cursors straight against the table files of a freshly created database, without a table
// object in between. Each NewCursor call builds a separate cursor on the same slots, so one
// cursor's writes are checked through another cursor, the key index, the shared counters or the
// blob store. AddGroup makes the records and Counter reads the change count that those writes
// leave behind.
class CursorOnDatabaseTest : public tabletest::CreatedDatabaseTest {
protected:
    // A bare cursor of a table, made from the database's table files.
    std::unique_ptr<CDbfCursor> NewCursor(int table, bool withList = true) {
        CDbfSchema* schema = nullptr;
        CDbfDataSlot* data = nullptr;
        CDbfIndexSlot* index = nullptr;
        (void)db->GetTableFiles().GetTableFiles(table, &schema, &data, &index);
        EXPECT_NE(schema, nullptr);
        CDbfTableList* list = nullptr;
        (void)db->GetTableFiles().GetTableList(table, &list);
        // The list stays null when the caller passes false, so a cursor can also be tried without
        // the open tables being known to it.
        return std::make_unique<CDbfCursor>(data, index, schema, withList ? list : nullptr);
    }
    // Edits on a new cursor that was never positioned and ends with EndEdit(1), which stores a new
    // record. The returned number shows whether the file grew or a deleted record was reused.
    int32_t AddGroup(const char* id, int32_t created) {
        auto cursor = NewCursor(DBF_TABLE_GROUP);
        EXPECT_EQ(cursor->Edit(), DAL_OK);
        CVaultValue v;
        v.SetId(id);
        EXPECT_EQ(cursor->SetFieldValue(FLD_UNIQUE_ID, v), DAL_OK);
        v.SetNumber(created, VAL_TIMESTAMP);
        EXPECT_EQ(cursor->SetFieldValue(FLD_CTIME, v), DAL_OK);
        EXPECT_EQ(cursor->SetFieldValue(FLD_ETIME, v), DAL_OK);
        EXPECT_EQ(cursor->EndEdit(1), DAL_OK);
        return cursor->GetRecordNumber();
    }
    int32_t Counter(int table) {
        // GetReadValues hands back what the last Read fetched, so the read has to come first.
        EXPECT_EQ(db->GetSharedStatus()->Read(FALSE), DAL_OK);
        return db->GetSharedStatus()->GetReadValues().counters[table];
    }
};

TEST_F(CursorOnDatabaseTest, RecordsAreWrittenFoundReusedAndCounted) {
    const int32_t before = Counter(DBF_TABLE_GROUP);
    EXPECT_EQ(AddGroup("GRP000000001", 11), 1);
    EXPECT_EQ(AddGroup("GRP000000002", 12), 2);
    EXPECT_EQ(AddGroup("OTHER0000001", 13), 3);
    EXPECT_EQ(Counter(DBF_TABLE_GROUP), before + 3);

    std::vector<int32_t> found;
    // The three letters match as a key prefix: records 1 and 2 are found, and OTHER0000001 in
    // record 3 is left out.
    EXPECT_EQ(db->GetTableFiles().CollectKeyMatches(DBF_TABLE_GROUP, "GRP", DBF_TAG_RECORD_ID, found), 0);
    EXPECT_EQ(found, (std::vector<int32_t>{1, 2}));

    auto cursor = NewCursor(DBF_TABLE_GROUP);
    ASSERT_EQ(cursor->FindById("GRP000000002", 0), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), 2);
    // FindById wants the whole id, so the prefix that matched two keys above finds nothing here.
    EXPECT_EQ(cursor->FindById("GRP", 0), DAL_NO_RECORD);

    // The record lock names the database's user; the edit's end frees it.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_TRUE(db->GetDataSlot(DBF_TABLE_GROUP)->get()->HoldsRecordLock(2));
    ASSERT_EQ(cursor->EndEdit(0), DAL_OK);
    EXPECT_FALSE(db->GetDataSlot(DBF_TABLE_GROUP)->get()->HoldsRecordLock(2));

    // Deleted, then reused by the next append, through the table's own tag.
    ASSERT_EQ(cursor->DeleteRecord(0), DAL_OK);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_DELETED | CURSOR_STATUS_NONE);
    EXPECT_EQ(cursor->FindById("GRP000000002", 0), DAL_NO_RECORD);
    EXPECT_EQ(AddGroup("GRP000000004", 14), 2);
    // Three appends, one delete and one reusing append make 5. The edit that set no field is not
    // counted.
    EXPECT_EQ(Counter(DBF_TABLE_GROUP), before + 5);
    // The expected list equals the earlier one, so without the clear a call that added nothing
    // would still pass.
    found.clear();
    (void)db->GetTableFiles().CollectKeyMatches(DBF_TABLE_GROUP, "GRP", DBF_TAG_RECORD_ID, found);
    EXPECT_EQ(found, (std::vector<int32_t>{1, 2}));
}

TEST_F(CursorOnDatabaseTest, LargeValuesLiveInTheDatabasesBlobStore) {
    // The notes/history table's note text is a Large Binary field.
    CDbfSchema* schema = nullptr;
    (void)db->GetTableFiles().GetTableFiles(DBF_TABLE_HISTORY, &schema, nullptr, nullptr);
    ASSERT_NE(schema, nullptr);
    CVaultFieldList blobs;
    (void)schema->GetBlobFieldIds(blobs);
    ASSERT_FALSE(blobs.IsEmpty());
    const int32_t field = blobs[0];

    auto cursor = NewCursor(DBF_TABLE_HISTORY);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    CVaultValue v;
    // The length 11 counts the characters of the text without its terminating zero.
    v.SetBuffer("a long note", 11, VAL_LARGE_BINARY);
    ASSERT_EQ(cursor->SetFieldValue(field, v), DAL_OK);
    // The id is kept because it is needed to ask the store directly once the record is gone.
    const LONG id = cursor->GetPendingBlob(field);
    ASSERT_GT(id, 0);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);

    // A second cursor has to fetch the value from the files, not from the edit state of the cursor
    // that wrote it.
    auto reader = NewCursor(DBF_TABLE_HISTORY, false);
    ASSERT_EQ(reader->GoToRecord(cursor->GetRecordNumber(), 0), DAL_OK);
    CVaultValue read;
    ASSERT_EQ(reader->GetFieldValue(field, read), DAL_OK);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(read.GetBufferRef().GetData()), read.GetBufferRef().GetLength()),
        "a long note");

    ASSERT_EQ(reader->DeleteRecord(0), DAL_OK);
    CBedrockBuffer buffer;
    // Deleting the record must take its blob along, so the store no longer answers for the id.
    EXPECT_FALSE(db->GetBlobStore().Read(id, buffer));
    db->GetBlobStore().ClearError();
}

}  // namespace
