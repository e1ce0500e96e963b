// The table cursors on a real database object: the contact cascade reaches the
// database's table files and table lists, and raises the shared status
// record's counters of every table it wrote.
#include <gtest/gtest.h>

#include "driver/database.h"
#include "standin/standin_host.h"
#include "tables/activity_cursor.h"
#include "tables/contact_cursor.h"
#include "tables/email_cursor.h"
#include "tables/history_cursor.h"
#include "tables/relation.h"
#include "testkit/temp_dir.h"

namespace {

// Builds cursors over the slots, schemas and table lists of one real database object, so that what
// a cursor writes can be checked afterwards through that object's index tags and shared status
// counters. A test must create the database before it calls the helpers, which look everything up
// in it by table number.
class RelationDatabaseTest : public testkit::TempDirTest {
protected:
    // The cursor class and the table number are passed separately, so the caller has to pair them
    // correctly.
    template <class Cursor>
    std::unique_ptr<Cursor> Make(int table) {
        auto cursor = std::make_unique<Cursor>(db.GetDataSlot(table), db.GetIndexSlot(table), db.GetTableSchema(table),
                                               db.GetTableList(table));
        cursor->Reset();
        return cursor;
    }
    // Stores a record through a new cursor that was reset but never moved to a record, setting the
    // unique id before the other fields. The record number returned lets a test go back to the
    // record.
    template <class Cursor>
    int32_t Add(int table, const CVaultId& id, std::vector<std::pair<int32_t, CVaultValue>> fields) {
        auto cursor = Make<Cursor>(table);
        EXPECT_EQ(cursor->Edit(), DAL_OK);
        CVaultValue v;
        v.SetId(id);
        EXPECT_EQ(cursor->SetFieldValue(FLD_UNIQUE_ID, v), DAL_OK);
        for (const auto& [field, value] : fields) EXPECT_EQ(cursor->SetFieldValue(field, value), DAL_OK);
        EXPECT_EQ(cursor->EndEdit(1), DAL_OK);
        return cursor->GetRecordNumber();
    }
    static CVaultValue IdValue(const CVaultId& id) {
        CVaultValue v;
        v.SetId(id);
        return v;
    }
    static CVaultValue NumberValue(const char* text) {
        CVaultValue v;
        v.SetString(text, VAL_NUMERIC);
        return v;
    }
    // Asks the table's record id tag instead of a cursor; a missing tag or any result but 1 reads
    // as absent.
    bool Exists(int table, const CVaultId& id) {
        xbase::Tag* tag = DbfFindTableTag(db.GetTableFiles(), table, DBF_TAG_RECORD_ID);
        return tag != nullptr && DbfRelationExists(*tag, DbfIdKey(id)) == 1;
    }
    int32_t Seen(int table) { return db.GetSharedStatus()->GetSeenValues().counters[table]; }

    // Declared before the database, which keeps its address: members are destroyed in reverse
    // order, so the host outlives it.
    standin::StandinHost host;
    CDbfDatabase db{&host};
};

TEST_F(RelationDatabaseTest, ContactCascadeThroughTheDatabaseObject) {
    ASSERT_EQ(db.Create(CBedrockPath(File("people").c_str())), DAL_OK);
    const CVaultId contact(TRUE), other(TRUE), own(TRUE), shared(TRUE), note(TRUE), email(TRUE);
    const int32_t contactRecord = Add<CDbfContactCursor>(DBF_TABLE_CONTACT, contact, {{FLD_ACCESS, NumberValue("1")}});
    Add<CDbfContactCursor>(DBF_TABLE_CONTACT, other, {{FLD_ACCESS, NumberValue("1")}});
    // The contact counts match the links written below: one for own, two for shared.
    Add<CDbfActivityCursor>(DBF_TABLE_ACTIVITY, own, {{FLD_ACTIVITY_CONTACT_COUNT, NumberValue("1")}});
    Add<CDbfActivityCursor>(DBF_TABLE_ACTIVITY, shared, {{FLD_ACTIVITY_CONTACT_COUNT, NumberValue("2")}});
    Add<CDbfHistoryCursor>(DBF_TABLE_HISTORY, note, {{FLD_HIST_CONTACT, IdValue(contact)}});
    Add<CDbfEmailCursor>(DBF_TABLE_EMAIL, email, {{FLD_EMAIL_CONTACT, IdValue(contact)}});
    const CDbfTableFiles& files = db.GetTableFiles();
    ASSERT_EQ(DbfWriteRelation(files, contact, own, REL_CONTACT_ACTIVITY), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(files, contact, shared, REL_CONTACT_ACTIVITY), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(files, other, shared, REL_CONTACT_ACTIVITY), DAL_OK);

    // Taken after the setup, so that only the delete shows in the differences.
    int32_t before[DBF_TABLE_COUNT];
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) before[t] = Seen(t);
    auto cursor = Make<CDbfContactCursor>(DBF_TABLE_CONTACT);
    ASSERT_EQ(cursor->GoToRecord(contactRecord, 0), DAL_OK);
    ASSERT_EQ(cursor->Delete(), DAL_OK);

    EXPECT_FALSE(Exists(DBF_TABLE_CONTACT, contact));
    // Own loses its only contact and goes too, while shared is still linked to the other contact
    // and stays.
    EXPECT_FALSE(Exists(DBF_TABLE_ACTIVITY, own));
    EXPECT_TRUE(Exists(DBF_TABLE_ACTIVITY, shared));
    EXPECT_FALSE(Exists(DBF_TABLE_HISTORY, note));
    EXPECT_FALSE(Exists(DBF_TABLE_EMAIL, email));
    xbase::Tag* links = DbfRelationTag(files, DBF_TAG_ACT_CONT);
    ASSERT_NE(links, nullptr);
    // Of shared's two links only the one to the other contact is left.
    EXPECT_EQ(DbfCountByPrefix(*links, DbfIdKey(shared)), 1);
    EXPECT_EQ(Seen(DBF_TABLE_CONTACT) - before[DBF_TABLE_CONTACT], 1);
    EXPECT_EQ(Seen(DBF_TABLE_ACTIVITY) - before[DBF_TABLE_ACTIVITY], 1);
    EXPECT_EQ(Seen(DBF_TABLE_HISTORY) - before[DBF_TABLE_HISTORY], 1);
    EXPECT_EQ(Seen(DBF_TABLE_EMAIL) - before[DBF_TABLE_EMAIL], 1);
    // Two, as the contact had two links, to own and to shared.
    EXPECT_EQ(Seen(DBF_TABLE_RELATION) - before[DBF_TABLE_RELATION], 2);
    // The cursor works on the database's slots, so it is released before the close.
    cursor.reset();
    ASSERT_EQ(db.Close(), DAL_OK);
}

}  // namespace
