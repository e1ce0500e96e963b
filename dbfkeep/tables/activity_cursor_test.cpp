// The activity cursor: links to contacts, alarms, the visibility test and
// deleting an activity with its relation records.
#include "tables/relation_test_fixture.h"

namespace reltest {
namespace {

// The ids c1 and c2 stand for contacts without any contact record being added, since links and
// alarms are relation records built from ids alone.
class ActivityCursorTest : public RelationTest {
protected:
    // A fatal failure in the base setup only returns from that function, so it is asked for here
    // before the database is used. The notices of adding the activity are cleared, so that a test
    // sees only what its own calls caused.
    void SetUp() override {
        RelationTest::SetUp();
        if (HasFatalFailure()) return;
        activityRecord = AddActivity(activity);
        ClearNotices();
    }
    std::string Linked(CDbfActivityCursor& cursor) { return FieldText(cursor, FLD_ACTIVITY_CONTACT_COUNT); }

    const CVaultId activity{TRUE}, c1{TRUE}, c2{TRUE};
    int32_t activityRecord = 0;
    // The scheduled time lies 15 minutes after the alarm. In tag keys the two become the texts
    // 202612240945 and 202612241000.
    const CBedrockDateTime alarm{2026, 12, 24, 9, 45, 0}, scheduled{2026, 12, 24, 10, 0, 0};
};

TEST_F(ActivityCursorTest, ContactsAreLinkedOnceAndUnlinkedWithTheirAlarms) {
    auto cursor = At(db->Activity(), activityRecord);
    // No edit is open yet, so both calls are refused; the same calls work after the Edit below.
    EXPECT_EQ(cursor->LinkContacts(c1), DAL_BAD_STATE);
    EXPECT_EQ(cursor->UnlinkContacts(c1), DAL_BAD_STATE);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(cursor->LinkContacts(c1), DAL_OK);
    // The repeated link is refused and must not be counted, which is why the count below is still
    // 1.
    EXPECT_EQ(cursor->LinkContacts(c1), DAL_NOT_FOUND);
    EXPECT_EQ(Linked(*cursor), "1");
    EXPECT_EQ(cursor->LinkContacts(c2), DAL_OK);
    EXPECT_EQ(Linked(*cursor), "2");
    // The same link is reachable from both sides: the first tag starts with the activity and finds
    // both contacts, the second starts with the contact and needs both ids to name one link.
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(activity)), 2);
    EXPECT_EQ(Count(DBF_TAG_CONT_ACT, Key(c1, activity)), 1);
    // Links tell no table.
    for (const RecordingList& list : db->lists) EXPECT_TRUE(list.events.empty());

    // Alarms need no edit, and each call adds one.
    EXPECT_EQ(cursor->SetAlarm(c1, &alarm, &scheduled), DAL_OK);
    // The second call has exactly the same values, so the full key of activity, contact, alarm
    // time and scheduled time is found twice below.
    EXPECT_EQ(cursor->SetAlarm(c1, &alarm, &scheduled), DAL_OK);
    EXPECT_EQ(cursor->SetAlarm(c2, &alarm, &scheduled), DAL_OK);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity, c1) + "202612240945202612241000"), 2);
    // This tag holds the same alarms in another key order: contact, alarm time, then activity.
    EXPECT_EQ(Count(DBF_TAG_ALARM1, Key(c2) + "202612240945" + Key(activity)), 1);

    // One call must remove the link and both alarms of c1. The alarm of c2 shows that the removal
    // is limited to the contact and not to the activity as a whole.
    EXPECT_EQ(cursor->UnlinkContacts(c1), DAL_OK);
    EXPECT_EQ(Linked(*cursor), "1");
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(activity, c1)), 0);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity, c1)), 0);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity, c2)), 1);
    // A link that is not there leaves the count alone.
    EXPECT_EQ(cursor->UnlinkContacts(c1), DAL_OK);
    EXPECT_EQ(Linked(*cursor), "1");
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
}

TEST_F(ActivityCursorTest, AlarmsAreClearedForOneContactOrAll) {
    auto cursor = At(db->Activity(), activityRecord);
    const CVaultId otherActivity(TRUE);
    auto other = At(db->Activity(), AddActivity(otherActivity));
    // Both activities get alarms of the same contacts at the same times, so that only the activity
    // id in the key can keep them apart when one of them is cleared.
    for (const CVaultId* contact : {&c1, &c2}) {
        ASSERT_EQ(cursor->SetAlarm(*contact, &alarm, &scheduled), DAL_OK);
        ASSERT_EQ(other->SetAlarm(*contact, &alarm, &scheduled), DAL_OK);
    }
    // While the index files are closed for a bulk update nothing is cleared.
    db->bulkFlags = BULK_UPDATE_REINDEX;
    // The call still answers DAL_OK when it skips the work, so only the unchanged count of 2 shows
    // that nothing was cleared.
    EXPECT_EQ(cursor->ClearAlarm(CVaultId::s_pszNull), DAL_OK);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity)), 2);
    db->bulkFlags = 0;

    EXPECT_EQ(cursor->ClearAlarm(c2), DAL_OK);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity, c1)), 1);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity, c2)), 0);
    // The alarm of c2 is put back so that the null id has alarms of two different contacts to
    // clear.
    ASSERT_EQ(cursor->SetAlarm(c2, &alarm, &scheduled), DAL_OK);
    EXPECT_EQ(cursor->ClearAlarm(CVaultId::s_pszNull), DAL_OK);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity)), 0);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(otherActivity)), 2);
    // A null pointer works like the null id: the alarms of both contacts go.
    EXPECT_EQ(other->ClearAlarm(nullptr), DAL_OK);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(otherActivity)), 0);
}

TEST_F(ActivityCursorTest, ALockedLinkIsNeitherUncountedNorPassedOver) {
    auto cursor = At(db->Activity(), activityRecord);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->LinkContacts(c1), DAL_OK);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    ASSERT_EQ(cursor->SetAlarm(c1, &alarm, &scheduled), DAL_OK);
    // The record numbers are noted while the entries exist, because the other user has to lock
    // exactly these relation records later on.
    const std::vector<int32_t> links = Records(DBF_TAG_ACT_CONT, Key(activity, c1));
    const std::vector<int32_t> alarms = Records(DBF_TAG_ALARM2, Key(activity, c1));
    ASSERT_EQ(links.size(), 1u);
    ASSERT_EQ(alarms.size(), 1u);
    auto other = OtherUser();

    ASSERT_EQ(other->Send(LockCommand(DBF_TABLE_RELATION, links[0])), "0");
    // The edit concerns the activity record, so it succeeds although the link record is locked;
    // the lock is met only when the link is to be removed.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    EXPECT_EQ(cursor->UnlinkContacts(c1), DAL_RECORD_LOCKED);
    EXPECT_EQ(Linked(*cursor), "1");
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(activity, c1)), 1);
    ASSERT_EQ(other->Send("unlock 5 " + std::to_string(links[0])), "0");

    // A locked alarm: the link goes and is counted, the failure is returned.
    ASSERT_EQ(other->Send(LockCommand(DBF_TABLE_RELATION, alarms[0])), "0");
    EXPECT_EQ(cursor->UnlinkContacts(c1), DAL_RECORD_LOCKED);
    EXPECT_EQ(Linked(*cursor), "0");
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(activity, c1)), 0);
    // The alarm outlives its link here, as its record was still locked. Nothing that was already
    // removed is put back.
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity, c1)), 1);
    ASSERT_EQ(other->Send("unlock 5 " + std::to_string(alarms[0])), "0");
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
}

TEST_F(ActivityCursorTest, WhoMaySeeAnActivity) {
    const CVaultId scheduledFor(TRUE), scheduledBy(TRUE), linkedUser(TRUE), stranger(TRUE);
    // The rows give the rule by access value: "1" is open to everybody, "2" to the two users named
    // in the activity and to a linked contact, "3" to the two named users only.
    struct Case {
        const char* access;
        const CVaultId* user;
        int visible;
    } cases[] = {
        {"1", &stranger, 1},   {"1", &scheduledFor, 1}, {"2", &scheduledFor, 1}, {"2", &scheduledBy, 1},
        {"2", &linkedUser, 1}, {"2", &stranger, 0},     {"3", &scheduledFor, 1}, {"3", &scheduledBy, 1},
        {"3", &linkedUser, 0}, {"3", &stranger, 0},
    };
    // Each row gets an activity of its own with both user fields filled and linkedUser linked, so
    // the rows differ only in the access value and the user who asks.
    for (const Case& c : cases) {
        const CVaultId id(TRUE);
        auto cursor = At(db->Activity(), AddActivity(id, {{FLD_ACTIVITY_ACCESS, Number(c.access)},
                                                          {FLD_ACTIVITY_SCHEDULED_FOR, Id(scheduledFor)},
                                                          {FLD_ACTIVITY_USER2, Id(scheduledBy)}}));
        ASSERT_EQ(cursor->Edit(), DAL_OK);
        ASSERT_EQ(cursor->LinkContacts(linkedUser), DAL_OK);
        // The link is saved before the question is put, so CheckUser works on a stored activity
        // with no edit open.
        ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
        SCOPED_TRACE(std::string("access ") + c.access + ", user " + c.user->GetText());
        EXPECT_EQ(cursor->CheckUser(*c.user), c.visible);
    }
    auto cursor = At(db->Activity(), activityRecord);
    EXPECT_EQ(cursor->ReservedA(1, 2), DAL_NOT_SUPPORTED);
    EXPECT_EQ(cursor->ReservedB(1, 2), DAL_NOT_SUPPORTED);
    EXPECT_EQ(cursor->ReservedC(1, 2), DAL_OK);
}

TEST_F(ActivityCursorTest, DeletingAnActivityTakesAllItsRelations) {
    const CVaultId otherActivity(TRUE), group(TRUE);
    const int32_t otherRecord = AddActivity(otherActivity);
    // The relations are written directly and not through a cursor, so no edit is needed. Both
    // activities share the contacts and the group, so a deletion that looked at anything but the
    // activity id would also hit the other one.
    for (const CVaultId* a : {&activity, &otherActivity}) {
        ASSERT_EQ(DbfWriteRelation(db->files(), c1, *a, REL_CONTACT_ACTIVITY), DAL_OK);
        ASSERT_EQ(DbfWriteRelation(db->files(), c2, *a, REL_CONTACT_ACTIVITY), DAL_OK);
        ASSERT_EQ(DbfWriteRelation(db->files(), group, *a, REL_GROUP_ACTIVITY), DAL_OK);
        ASSERT_EQ(DbfWriteRelation(db->files(), c1, *a, REL_ALARM, &alarm, &scheduled), DAL_OK);
    }
    ClearNotices();
    auto cursor = At(db->Activity(), activityRecord);
    ASSERT_EQ(cursor->Delete(), DAL_OK);
    EXPECT_EQ(cursor->GetHeldLock(), 0);
    EXPECT_FALSE(Exists(DBF_TABLE_ACTIVITY, activity));
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(activity)), 0);
    EXPECT_EQ(Count(DBF_TAG_ACT_GRP, Key(activity)), 0);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity)), 0);
    // The four relation changes are the two contact links, the group link and the alarm of the
    // deleted activity.
    EXPECT_EQ(db->counters[DBF_TABLE_RELATION], 4);
    EXPECT_EQ(db->counters[DBF_TABLE_ACTIVITY], 1);
    EXPECT_EQ(db->lists[DBF_TABLE_ACTIVITY].events, std::vector<std::string>{"R " + std::to_string(activityRecord)});
    // Nothing of the other activity.
    EXPECT_TRUE(Exists(DBF_TABLE_ACTIVITY, otherActivity));
    EXPECT_EQ(Count(DBF_TAG_ACT_CONT, Key(otherActivity)), 2);
    EXPECT_EQ(Count(DBF_TAG_GRP_ACT, Key(group, otherActivity)), 1);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(otherActivity)), 1);
    (void)otherRecord;
}

TEST_F(ActivityCursorTest, AFailedActivityDeletionCancelsItsEdit) {
    ASSERT_EQ(DbfWriteRelation(db->files(), c1, activity, REL_CONTACT_ACTIVITY), DAL_OK);
    ASSERT_EQ(DbfWriteRelation(db->files(), c1, activity, REL_ALARM, &alarm, &scheduled), DAL_OK);
    // The alarm's record number is needed to lock it, which makes the removal of the relations
    // fail in the middle of the deletion.
    const std::vector<int32_t> alarms = Records(DBF_TAG_ALARM2, Key(activity));
    ASSERT_EQ(alarms.size(), 1u);
    auto other = OtherUser();
    ASSERT_EQ(other->Send(LockCommand(DBF_TABLE_RELATION, alarms[0])), "0");

    auto cursor = At(db->Activity(), activityRecord);
    EXPECT_EQ(cursor->Delete(), DAL_RECORD_LOCKED);
    EXPECT_EQ(cursor->GetStatus(), CURSOR_STATUS_STORED);
    EXPECT_EQ(cursor->GetHeldLock(), 0);
    EXPECT_TRUE(Exists(DBF_TABLE_ACTIVITY, activity));
    // That another user can lock the activity record proves that the failed deletion gave its own
    // lock back, beyond what the cursor says about itself.
    EXPECT_EQ(other->Send(LockCommand(DBF_TABLE_ACTIVITY, activityRecord)), "0");
    ASSERT_EQ(other->Send("unlock 1 " + std::to_string(activityRecord)), "0");

    ASSERT_EQ(other->Send("unlock 5 " + std::to_string(alarms[0])), "0");
    // The same cursor can simply try again once the lock is gone; the failed attempt leaves no
    // state that blocks it.
    EXPECT_EQ(cursor->Delete(), DAL_OK);
    EXPECT_EQ(Count(DBF_TAG_ALARM2, Key(activity)), 0);
}

}  // namespace
}  // namespace reltest
