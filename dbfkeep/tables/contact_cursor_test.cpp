// Deleting a contact with its dependent records, on a fixture contact with
// notes, e-mail addresses, a group membership, an activity of its own, an
// activity shared with another contact and an alarm.
#include "tables/relation_test_fixture.h"

namespace reltest {
namespace {

class ContactCascadeTest : public RelationTest {
protected:
    void SetUp() override {
        RelationTest::SetUp();
        if (HasFatalFailure()) return;
        contactRecord = AddContact(contact);
        otherRecord = AddContact(other);
        ownActivityRecord = AddActivity(ownActivity);
        sharedActivityRecord = AddActivity(sharedActivity);
        noteRecords = {AddNote(CVaultId(TRUE), contact), AddNote(CVaultId(TRUE), contact)};
        otherNoteRecord = AddNote(CVaultId(TRUE), other);
        emailRecords = {AddEmail(CVaultId(TRUE), contact), AddEmail(CVaultId(TRUE), contact)};
        otherEmailRecord = AddEmail(CVaultId(TRUE), other);
        groupRecord = AddGroup(group);
        ASSERT_EQ(DbfWriteRelation(db->files(), contact, ownActivity, REL_CONTACT_ACTIVITY), DAL_OK);
        ASSERT_EQ(DbfWriteRelation(db->files(), contact, sharedActivity, REL_CONTACT_ACTIVITY), DAL_OK);
        ASSERT_EQ(DbfWriteRelation(db->files(), other, sharedActivity, REL_CONTACT_ACTIVITY), DAL_OK);
        ASSERT_EQ(DbfWriteRelation(db->files(), contact, group, REL_GROUP_CONTACT), DAL_OK);
        ASSERT_EQ(DbfWriteRelation(db->files(), other, group, REL_GROUP_CONTACT), DAL_OK);
        const CBedrockDateTime when(2026, 12, 24, 9, 0, 0);
        ASSERT_EQ(DbfWriteRelation(db->files(), contact, ownActivity, REL_ALARM, &when, &when), DAL_OK);
        for (RecordingList& list : db->lists) list.events.clear();
        db->counters.clear();
    }

    // Everything the fixture contact has, as it was made.
    void ExpectAllThere() {
        EXPECT_TRUE(Exists(DBF_TABLE_CONTACT, contact));
        EXPECT_TRUE(Exists(DBF_TABLE_ACTIVITY, ownActivity));
        EXPECT_EQ(Count(DBF_TAG_CONT_ACT, Key(contact)), 2);
        EXPECT_EQ(Count(DBF_TAG_CONT_GRP, Key(contact)), 1);
        for (int32_t r : noteRecords) EXPECT_FALSE(IsDeleted(DBF_TABLE_HISTORY, r));
        for (int32_t r : emailRecords) EXPECT_FALSE(IsDeleted(DBF_TABLE_EMAIL, r));
    }
    bool IsDeleted(int table, int32_t record) {
        auto cursor = db->Make<CDbfCursor>(table);
        EXPECT_EQ(cursor->GoToRecord(record, 0), DAL_OK);
        return cursor->IsDeleted() == 1;
    }

    const CVaultId contact{TRUE}, other{TRUE}, ownActivity{TRUE}, sharedActivity{TRUE}, group{TRUE};
    int32_t contactRecord = 0, otherRecord = 0, ownActivityRecord = 0, sharedActivityRecord = 0;
    int32_t otherNoteRecord = 0, otherEmailRecord = 0, groupRecord = 0;
    std::vector<int32_t> noteRecords, emailRecords;
};

TEST_F(ContactCascadeTest, DeletesWhatHangsOnTheContactAndKeepsWhatOthersShare) {
    auto cursor = At(db->Contact(), contactRecord);
    ASSERT_EQ(cursor->Delete(), DAL_OK);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_DELETED | CURSOR_STATUS_NONE);
    EXPECT_EQ(cursor->GetHeldLock(), 0);
    EXPECT_FALSE(Exists(DBF_TABLE_CONTACT, contact));
    EXPECT_TRUE(Exists(DBF_TABLE_CONTACT, other));

    // The activity linked to this contact alone went; the shared one stayed
    // with the other contact's link only.
    EXPECT_FALSE(Exists(DBF_TABLE_ACTIVITY, ownActivity));
    EXPECT_TRUE(IsDeleted(DBF_TABLE_ACTIVITY, ownActivityRecord));
    EXPECT_TRUE(Exists(DBF_TABLE_ACTIVITY, sharedActivity));
    EXPECT_EQ(Count(DBF_TAG_CONT_ACT, Key(contact)), 0);
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(sharedActivity)), 1);
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(sharedActivity, other)), 1);
    // Notes, addresses and the membership of the contact are gone, the other
    // contact's stay; the alarm record stays in the relation table.
    for (int32_t r : noteRecords) EXPECT_TRUE(IsDeleted(DBF_TABLE_HISTORY, r));
    EXPECT_FALSE(IsDeleted(DBF_TABLE_HISTORY, otherNoteRecord));
    for (int32_t r : emailRecords) EXPECT_TRUE(IsDeleted(DBF_TABLE_EMAIL, r));
    EXPECT_FALSE(IsDeleted(DBF_TABLE_EMAIL, otherEmailRecord));
    EXPECT_EQ(Count(DBF_TAG_CONT_GRP, Key(contact)), 0);
    EXPECT_EQ(Count(DBF_TAG_GRP_CONT, Key(group, other)), 1);
    EXPECT_EQ(Count(DBF_TAG_ALARM1, Key(contact)), 1);

    // Every removed record was reported to the open tables of its table.
    using Events = std::vector<std::string>;
    EXPECT_EQ(db->lists[DBF_TABLE_ACTIVITY].events, Events{"R " + std::to_string(ownActivityRecord)});
    EXPECT_EQ(db->lists[DBF_TABLE_HISTORY].events,
              (Events{"R " + std::to_string(noteRecords[0]), "R " + std::to_string(noteRecords[1])}));
    EXPECT_EQ(db->lists[DBF_TABLE_EMAIL].events,
              (Events{"R " + std::to_string(emailRecords[0]), "R " + std::to_string(emailRecords[1])}));
    EXPECT_EQ(db->lists[DBF_TABLE_CONTACT].events, Events{"R " + std::to_string(contactRecord)});
}

TEST_F(ContactCascadeTest, EveryTableTheCascadeWroteIsFlushedAndCounted) {
    auto other = OtherUser();
    auto cursor = At(db->Contact(), contactRecord);
    ASSERT_EQ(cursor->Delete(), DAL_OK);
    // Other processes are told of every table that changed, the tables whose
    // records the cascade deleted directly included.
    EXPECT_EQ(db->counters[DBF_TABLE_CONTACT], 1);
    EXPECT_EQ(db->counters[DBF_TABLE_ACTIVITY], 1);
    EXPECT_EQ(db->counters[DBF_TABLE_HISTORY], 1);
    EXPECT_EQ(db->counters[DBF_TABLE_EMAIL], 2);
    EXPECT_EQ(db->counters[DBF_TABLE_RELATION], 3);  // two activity links and the membership
    // And what another process reads from the files has the deletions.
    EXPECT_EQ(other->Send("isdeleted 1 " + std::to_string(ownActivityRecord)), "1");
    EXPECT_EQ(other->Send("isdeleted 2 " + std::to_string(noteRecords[1])), "1");
    EXPECT_EQ(other->Send("isdeleted 1 " + std::to_string(sharedActivityRecord)), "0");
}

TEST_F(ContactCascadeTest, TheUsersOwnContactRecordIsNeverDeleted) {
    const CVaultId mine(TRUE);
    const int32_t record = AddContact(mine, "2");
    db->counters.clear();
    auto cursor = At(db->Contact(), record);
    EXPECT_EQ(cursor->Delete(), DAL_MY_RECORD);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    EXPECT_EQ(cursor->GetHeldLock(), 0);
    EXPECT_TRUE(Exists(DBF_TABLE_CONTACT, mine));
    EXPECT_TRUE(db->counters.empty());
    // No lock was taken: another user can lock it at once.
    auto other = OtherUser();
    EXPECT_EQ(other->Send(LockCommand(DBF_TABLE_CONTACT, record)), "0");
}

TEST_F(ContactCascadeTest, ALockedNoteOrActivityKeepsEverything) {
    struct Case {
        const char* what;
        int table;
        int32_t record;
    } cases[] = {{"note", DBF_TABLE_HISTORY, 0}, {"activity", DBF_TABLE_ACTIVITY, 0}};
    cases[0].record = noteRecords[1];
    cases[1].record = ownActivityRecord;
    auto other = OtherUser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(other->Send(LockCommand(c.table, c.record)), "0");
        host.ClearLog();
        auto cursor = At(db->Contact(), contactRecord);
        EXPECT_EQ(cursor->Delete(), DAL_RECORD_LOCKED);
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.Messages()[0].text, "Record cannot be deleted.  A note or activity is locked.");
        EXPECT_EQ(host.Messages()[0].style, VAULT_MESSAGE_WARNING);
        // The contact's edit was cancelled: no lock, not editing.
        EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
        EXPECT_EQ(cursor->GetHeldLock(), 0);
        ExpectAllThere();
        EXPECT_EQ(db->counters[DBF_TABLE_ACTIVITY] + db->counters[DBF_TABLE_HISTORY], 0);
        // The cascade's group lock is given back: the records that were free still are.
        EXPECT_EQ(other->Send(LockCommand(DBF_TABLE_HISTORY, noteRecords[0])), "0");
        EXPECT_EQ(other->Send("unlock 2 " + std::to_string(noteRecords[0])), "0");
        ASSERT_EQ(other->Send("unlock " + std::to_string(c.table) + " " + std::to_string(c.record)), "0");
    }
    auto cursor = At(db->Contact(), contactRecord);
    EXPECT_EQ(cursor->Delete(), DAL_OK);
}

TEST_F(ContactCascadeTest, ANoteThisProcessIsEditingCountsAsLocked) {
    auto note = At(db->History(), noteRecords[0]);
    ASSERT_EQ(note->Edit(), DAL_OK);
    auto cursor = At(db->Contact(), contactRecord);
    EXPECT_EQ(cursor->Delete(), DAL_RECORD_LOCKED);
    ExpectAllThere();
    // The edit keeps its lock.
    EXPECT_EQ(note->GetHeldLock(), noteRecords[0]);
    ASSERT_EQ(note->EndEdit(0), DAL_OK);
}

TEST_F(ContactCascadeTest, ALockedAddressCancelsTheContactsEdit) {
    auto other = OtherUser();
    ASSERT_EQ(other->Send(LockCommand(DBF_TABLE_EMAIL, emailRecords[1])), "0");
    auto cursor = At(db->Contact(), contactRecord);
    EXPECT_EQ(cursor->Delete(), DAL_RECORD_LOCKED);
    // What was deleted before the failure stays deleted, and was counted and
    // reported; the contact itself stays, not in an edit.
    EXPECT_TRUE(Exists(DBF_TABLE_CONTACT, contact));
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    EXPECT_EQ(cursor->GetHeldLock(), 0);
    EXPECT_TRUE(IsDeleted(DBF_TABLE_EMAIL, emailRecords[0]));
    EXPECT_FALSE(IsDeleted(DBF_TABLE_EMAIL, emailRecords[1]));
    EXPECT_EQ(db->counters[DBF_TABLE_HISTORY], 1);
    EXPECT_EQ(db->counters[DBF_TABLE_ACTIVITY], 1);
    EXPECT_EQ(other->Send(LockCommand(DBF_TABLE_CONTACT, contactRecord)), "0");
}

}  // namespace
}  // namespace reltest
