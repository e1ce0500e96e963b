// Group memberships, the member count and deleting a group with its notes
// and memberships.
#include "tables/relation_test_fixture.h"

namespace reltest {
namespace {

class GroupCursorTest : public RelationTest {
protected:
    void SetUp() override {
        RelationTest::SetUp();
        if (HasFatalFailure()) return;
        groupRecord = AddGroup(group);
        AddContact(c1);
        AddContact(c2);
        ClearNotices();
    }
    std::string Members(CDbfGroupCursor& cursor) { return FieldText(cursor, FLD_GROUP_MEMBER_COUNT); }

    const CVaultId group{TRUE}, c1{TRUE}, c2{TRUE};
    int32_t groupRecord = 0;
};

TEST_F(GroupCursorTest, MembersAreAddedOnceAndCounted) {
    auto cursor = At(db->Group(), groupRecord);
    EXPECT_EQ(cursor->AddMembers(c1), DAL_BAD_STATE);
    EXPECT_EQ(cursor->RemoveMembers(c1), DAL_BAD_STATE);
    EXPECT_EQ(cursor->GetMemberCount(nullptr), DAL_ABSENT);
    EXPECT_EQ(Count(DBF_TAG_GRP_CONT, Key(group)), 0);

    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(cursor->AddMembers(c1), DAL_OK);
    EXPECT_EQ(Members(*cursor), "1");
    EXPECT_EQ(cursor->AddMembers(c1), DAL_NOT_FOUND);
    EXPECT_EQ(Members(*cursor), "1");
    EXPECT_EQ(cursor->AddMembers(c2), DAL_OK);
    EXPECT_EQ(Members(*cursor), "2");
    EXPECT_EQ(Count(DBF_TAG_GRP_CONT, Key(group, c1)), 1);
    EXPECT_EQ(Count(DBF_TAG_CONT_GRP, Key(c2, group)), 1);
    using Events = std::vector<std::string>;
    const std::string g = group.GetText(), a = c1.GetText(), b = c2.GetText();
    EXPECT_EQ(db->lists[DBF_TABLE_CONTACT].events, (Events{"+ " + a + " " + g, "+ " + b + " " + g}));
    EXPECT_EQ(db->lists[DBF_TABLE_GROUP].events, (Events{"+ " + g + " " + a, "+ " + g + " " + b}));

    int count = -1;
    EXPECT_EQ(cursor->GetMemberCount(nullptr), DAL_OK);
    EXPECT_EQ(cursor->GetMemberCount(&count), DAL_OK);
    EXPECT_EQ(count, 2);

    for (RecordingList& list : db->lists) list.events.clear();
    EXPECT_EQ(cursor->RemoveMembers(c1), DAL_OK);
    EXPECT_EQ(Members(*cursor), "1");
    EXPECT_EQ(db->lists[DBF_TABLE_CONTACT].events, Events{"- " + a + " " + g});
    EXPECT_EQ(db->lists[DBF_TABLE_GROUP].events, Events{"- " + g + " " + a});
    // A membership that is not there changes nothing and is not reported.
    EXPECT_EQ(cursor->RemoveMembers(c1), DAL_OK);
    EXPECT_EQ(Members(*cursor), "1");
    EXPECT_EQ(db->lists[DBF_TABLE_CONTACT].events.size(), 1u);
    EXPECT_EQ(cursor->GetMemberCount(&count), DAL_OK);
    EXPECT_EQ(count, 1);

    // The count never goes below 0, even when it disagrees with the relations.
    ASSERT_EQ(DbfWriteNumberField(*cursor, FLD_GROUP_MEMBER_COUNT, 0), DAL_OK);
    EXPECT_EQ(cursor->RemoveMembers(c2), DAL_OK);
    EXPECT_EQ(Members(*cursor), "0");
    EXPECT_EQ(cursor->GetMemberCount(&count), DAL_ABSENT);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
}

TEST_F(GroupCursorTest, ALockedMembershipIsNeitherCountedNorReported) {
    auto cursor = At(db->Group(), groupRecord);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->AddMembers(c1), DAL_OK);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    const std::vector<int32_t> records = Records(DBF_TAG_GRP_CONT, Key(group, c1));
    ASSERT_EQ(records.size(), 1u);
    auto other = OtherUser();
    ASSERT_EQ(other->Send(LockCommand(DBF_TABLE_RELATION, records[0])), "0");

    for (RecordingList& list : db->lists) list.events.clear();
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(cursor->RemoveMembers(c1), DAL_RECORD_LOCKED);
    EXPECT_EQ(Members(*cursor), "1");
    EXPECT_TRUE(db->lists[DBF_TABLE_CONTACT].events.empty());
    EXPECT_TRUE(db->lists[DBF_TABLE_GROUP].events.empty());
    EXPECT_EQ(Count(DBF_TAG_GRP_CONT, Key(group, c1)), 1);

    ASSERT_EQ(other->Send("unlock 5 " + std::to_string(records[0])), "0");
    EXPECT_EQ(cursor->RemoveMembers(c1), DAL_OK);
    EXPECT_EQ(Members(*cursor), "0");
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
}

TEST_F(GroupCursorTest, DeletingAGroupTakesItsOwnNotesAndMemberships) {
    const int32_t groupNote = AddNote(CVaultId(TRUE), CVaultId(), group);
    const int32_t sharedNote = AddNote(CVaultId(TRUE), c1, group);
    const CVaultId otherGroup(TRUE);
    AddGroup(otherGroup);
    const int32_t otherNote = AddNote(CVaultId(TRUE), CVaultId(), otherGroup);
    ASSERT_EQ(DbfWriteRelation(db->files(), c1, group, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), c2, group, REL_GROUP_CONTACT), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), c1, otherGroup, REL_GROUP_CONTACT), DAL_OK);
    db->counters.clear();
    for (RecordingList& list : db->lists) list.events.clear();

    auto other = OtherUser();
    auto cursor = At(db->Group(), groupRecord);
    ASSERT_EQ(cursor->Delete(), DAL_OK);
    EXPECT_EQ(cursor->GetHeldLock(), 0);
    EXPECT_FALSE(Exists(DBF_TABLE_GROUP, group));
    EXPECT_TRUE(Exists(DBF_TABLE_GROUP, otherGroup));
    EXPECT_EQ(other->Send("isdeleted 2 " + std::to_string(groupNote)), "1");
    EXPECT_EQ(other->Send("isdeleted 2 " + std::to_string(sharedNote)), "0");
    EXPECT_EQ(other->Send("isdeleted 2 " + std::to_string(otherNote)), "0");
    EXPECT_EQ(Count(DBF_TAG_GRP_CONT, Key(group)), 0);
    EXPECT_EQ(Count(DBF_TAG_GRP_CONT, Key(otherGroup)), 1);
    using Events = std::vector<std::string>;
    EXPECT_EQ(db->lists[DBF_TABLE_HISTORY].events, Events{"R " + std::to_string(groupNote)});
    EXPECT_EQ(db->lists[DBF_TABLE_GROUP].events, Events{"R " + std::to_string(groupRecord)});
    EXPECT_EQ(db->counters[DBF_TABLE_HISTORY], 1);
    EXPECT_EQ(db->counters[DBF_TABLE_RELATION], 2);
    EXPECT_EQ(db->counters[DBF_TABLE_GROUP], 1);
}

TEST_F(GroupCursorTest, AFailedGroupDeletionCancelsItsEdit) {
    const int32_t note = AddNote(CVaultId(TRUE), CVaultId(), group);
    ASSERT_EQ(DbfWriteRelation(db->files(), c1, group, REL_GROUP_CONTACT), DAL_OK);
    const std::vector<int32_t> memberships = Records(DBF_TAG_GRP_CONT, Key(group));
    ASSERT_EQ(memberships.size(), 1u);
    struct Case {
        const char* what;
        int table;
        int32_t record;
        bool message;
    } cases[] = {{"a locked note", DBF_TABLE_HISTORY, note, true},
                 {"a locked membership", DBF_TABLE_RELATION, memberships[0], false}};
    auto other = OtherUser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(other->Send(LockCommand(c.table, c.record)), "0");
        host.ClearLog();
        auto cursor = At(db->Group(), groupRecord);
        EXPECT_EQ(cursor->Delete(), DAL_RECORD_LOCKED);
        EXPECT_EQ(host.Messages().size(), c.message ? 1u : 0u);
        EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
        EXPECT_EQ(cursor->GetHeldLock(), 0);
        EXPECT_TRUE(Exists(DBF_TABLE_GROUP, group));
        // The group record is free again for another user.
        EXPECT_EQ(other->Send(LockCommand(DBF_TABLE_GROUP, groupRecord)), "0");
        EXPECT_EQ(other->Send("unlock 4 " + std::to_string(groupRecord)), "0");
        ASSERT_EQ(other->Send("unlock " + std::to_string(c.table) + " " + std::to_string(c.record)), "0");
    }
}

}  // namespace
}  // namespace reltest
