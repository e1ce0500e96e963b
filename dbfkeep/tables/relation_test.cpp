// Relation records: the relation cursor's factories, writing, testing and
// counting by key, and removing by prefix, with another user's process
// holding or deleting records.
#include "tables/relation_test_fixture.h"

namespace reltest {
namespace {

class RelationRecordTest : public RelationTest {};

TEST_F(RelationRecordTest, FactoriesPositionOrRefuse) {
    CDbfRelationCursor* cursor = reinterpret_cast<CDbfRelationCursor*>(1);
    EXPECT_EQ(DbfOpenRelationCursorAt(db->files(), &cursor, 0), DAL_NO_RECORD);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(DbfOpenRelationCursorAt(db->files(), &cursor, 1), DAL_NO_RECORD);  // beyond the record count
    EXPECT_EQ(cursor, nullptr);

    const CVaultId contact(TRUE), group(TRUE);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, group, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfOpenRelationCursorAt(db->files(), &cursor, 1), DAL_OK);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetRecordNumber(), 1);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    CVaultValue v;
    ASSERT_EQ(cursor->GetFieldValue(FLD_REL_FIELD1, v), DAL_OK);
    EXPECT_EQ(v.GetIdRef(), contact);
    ASSERT_EQ(cursor->GetFieldValue(FLD_REL_FIELD2, v), DAL_OK);
    EXPECT_EQ(v.GetIdRef(), group);
    ASSERT_EQ(cursor->GetFieldValue(FLD_REL_TYPE, v), DAL_OK);
    EXPECT_STREQ(v.GetTextRef().GetString(), "0");
    EXPECT_EQ(DbfCloseRelationCursor(cursor), DAL_OK);
    EXPECT_EQ(DbfCloseRelationCursor(nullptr), DAL_OK);

    ASSERT_EQ(DbfOpenRelationCursor(db->files(), &cursor), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), -1);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_NONE);
    (void)DbfCloseRelationCursor(cursor);
}

TEST_F(RelationRecordTest, WrittenRecordsAreFoundByEveryTagOfTheirType) {
    const CVaultId contact(TRUE), group(TRUE), activity(TRUE);
    const CBedrockDateTime alarm(2026, 12, 24, 9, 30, 0), scheduled(2026, 12, 24, 10, 0, 0);
    db->counters.clear();
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, group, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, activity, REL_CONTACT_ACTIVITY), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), group, activity, REL_GROUP_ACTIVITY), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, activity, REL_ALARM, &alarm, &scheduled), DAL_OK);
    EXPECT_EQ(db->counters[DBF_TABLE_RELATION], 4);

    struct Case {
        const char* tag;
        std::string key;
    } cases[] = {
        {DBF_TAG_GRP_CONT, Key(group, contact)},
        {DBF_TAG_CONT_GRP, Key(contact, group)},
        {DBF_TAG_CONT_ACT, Key(contact, activity)},
        {DBF_TAG_ACT_CONT, Key(activity, contact)},
        {DBF_TAG_GRP_ACT, Key(group, activity)},
        {DBF_TAG_ACT_GRP, Key(activity, group)},
        {DBF_TAG_ALARM1, Key(contact) + "202612240930" + Key(activity) + "202612241000"},
        {DBF_TAG_ALARM2, Key(activity, contact) + "202612240930202612241000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        xbase::Tag* tag = DbfRelationTag(db->files(), c.tag);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(DbfRelationExists(*tag, c.key), 1);
        EXPECT_EQ(DbfCountByPrefix(*tag, c.key.substr(0, 12)), 1);
        EXPECT_EQ(tag->Count(), 1);
    }
    // A key of the right ids in the wrong order, or a partial one, is no relation.
    xbase::Tag* tag = DbfRelationTag(db->files(), DBF_TAG_GRP_CONT);
    EXPECT_EQ(DbfRelationExists(*tag, Key(contact, group)), 0);
    EXPECT_EQ(DbfCountByPrefix(*tag, Key(CVaultId(TRUE))), 0);
}

TEST_F(RelationRecordTest, RemovingByPrefixTakesOnlyWhatMatches) {
    const CVaultId contact(TRUE), other(TRUE), g1(TRUE), g2(TRUE);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, g1, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, g2, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), other, g1, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, g1, REL_CONTACT_ACTIVITY), DAL_OK);

    int removed = -1;
    EXPECT_EQ(DbfRemoveRelationsByPrefix(db->files(), DBF_TAG_CONT_GRP, Key(CVaultId(TRUE)), &removed), DAL_OK);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(db->data(DBF_TABLE_RELATION).RecordCount(), 4);

    db->counters.clear();
    EXPECT_EQ(DbfRemoveRelationsByPrefix(db->files(), DBF_TAG_CONT_GRP, Key(contact), &removed), DAL_OK);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(db->counters[DBF_TABLE_RELATION], 2);
    EXPECT_EQ(Count(DBF_TAG_CONT_GRP, Key(contact)), 0);
    EXPECT_EQ(Count(DBF_TAG_CONT_GRP, Key(other)), 1);
    EXPECT_EQ(Count(DBF_TAG_CONT_ACT, Key(contact)), 1);  // another type under the same ids stays

    // A deleted slot is reused by the next record.
    ASSERT_EQ(DbfWriteRelation(db->files(), other, g2, REL_GROUP_CONTACT), DAL_OK);
    EXPECT_EQ(db->data(DBF_TABLE_RELATION).RecordCount(), 4);
}

TEST_F(RelationRecordTest, RecordsDeletedOrReusedMeanwhileArePassedOver) {
    const CVaultId contact(TRUE), g1(TRUE), g2(TRUE), stranger(TRUE);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, g1, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, g2, REL_GROUP_CONTACT), DAL_OK);
    xbase::Tag* tag = DbfRelationTag(db->files(), DBF_TAG_CONT_GRP);
    std::vector<int32_t> records;
    ASSERT_EQ(DbfCollectByPrefix(*tag, Key(contact), records), 2);

    // After the walk, the other user deletes the first record, and the second
    // record's slot comes to hold another contact's membership.
    auto other = OtherUser();
    EXPECT_EQ(other->Send("delete 5 " + std::to_string(records[0])), "0");
    {
        CDbfRelationCursor* cursor = nullptr;
        ASSERT_EQ(DbfOpenRelationCursorAt(db->files(), &cursor, records[1]), DAL_OK);
        ASSERT_EQ(cursor->Edit(), DAL_OK);
        ASSERT_EQ(cursor->SetFieldValue(FLD_REL_FIELD1, Id(stranger)), DAL_OK);
        ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
        (void)DbfCloseRelationCursor(cursor);
    }
    int removed = -1;
    EXPECT_EQ(DbfRemoveRelations(db->files(), *tag, Key(contact), records, &removed), DAL_OK);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(Count(DBF_TAG_CONT_GRP, Key(stranger)), 1);
}

TEST_F(RelationRecordTest, ALockedRecordStopsTheRemovalWithItsFailure) {
    const CVaultId contact(TRUE), g1(TRUE), g2(TRUE);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, g1, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, g2, REL_GROUP_CONTACT), DAL_OK);
    const std::vector<int32_t> records = Records(DBF_TAG_CONT_GRP, Key(contact));
    ASSERT_EQ(records.size(), 2u);
    auto other = OtherUser();
    ASSERT_EQ(other->Send(LockCommand(DBF_TABLE_RELATION, records[0])), "0");

    int removed = -1;
    db->counters.clear();
    EXPECT_EQ(DbfRemoveRelationsByPrefix(db->files(), DBF_TAG_CONT_GRP, Key(contact), &removed), DAL_RECORD_LOCKED);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(db->counters[DBF_TABLE_RELATION], 0);
    EXPECT_EQ(Count(DBF_TAG_CONT_GRP, Key(contact)), 2);

    ASSERT_EQ(other->Send("unlock 5 " + std::to_string(records[0])), "0");
    EXPECT_EQ(DbfRemoveRelationsByPrefix(db->files(), DBF_TAG_CONT_GRP, Key(contact), &removed), DAL_OK);
    EXPECT_EQ(removed, 2);
}

TEST_F(RelationRecordTest, ARecordAnotherEditOfThisProcessHoldsCountsAsLocked) {
    const CVaultId contact(TRUE), group(TRUE);
    ASSERT_EQ(DbfWriteRelation(db->files(), contact, group, REL_GROUP_CONTACT), DAL_OK);
    CDbfRelationCursor* editing = nullptr;
    ASSERT_EQ(DbfOpenRelationCursorAt(db->files(), &editing, 1), DAL_OK);
    ASSERT_EQ(editing->Edit(), DAL_OK);
    int removed = -1;
    EXPECT_EQ(DbfRemoveRelationsByPrefix(db->files(), DBF_TAG_CONT_GRP, Key(contact), &removed), DAL_RECORD_LOCKED);
    EXPECT_EQ(removed, 0);
    ASSERT_EQ(editing->EndEdit(0), DAL_OK);
    (void)DbfCloseRelationCursor(editing);
    EXPECT_EQ(DbfRemoveRelationsByPrefix(db->files(), DBF_TAG_CONT_GRP, Key(contact), &removed), DAL_OK);
    EXPECT_EQ(removed, 1);
}

}  // namespace
}  // namespace reltest
