// The alarm list: a contact's alarms up to a limit with the removal of stale
// ones and the next alarm of a repeating activity, an activity's alarms, and
// items moved or dismissed only while their relation slot still holds them.
#include <gtest/gtest.h>

#include "driver/contact_table_test_support.h"
#include "outside/vault/vault_recurrence.h"
#include "tables/alarm_list.h"

namespace {

using namespace tabletest;

class AlarmListTest : public TablesTest {
protected:
    const CBedrockDateTime start{2026, 1, 5, 9, 0, 0};
    const CBedrockDateTime seriesEnd{2026, 2, 5, 10, 0, 0};
    const CVaultId daily = Id("DAILY0000001"), once = Id("ONCE00000001");

    void AddActivities() {
        CVaultRecurrence pattern;
        pattern.SetDaily(1);
        uint8_t bytes[CVaultRecurrence::DATA_SIZE];
        pattern.GetData(bytes);
        db->AddActivity(
            daily, start, 60, 1, 1, 0,
            {{FLD_ACTIVITY_END, Time(seriesEnd)},
             {FLD_ACTIVITY_RECURRENCE, Bytes(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), VAL_BINARY)},
             {FLD_ACTIVITY_ALARM_LEAD, Number(15)}});
        db->AddActivity(once, start, 60, 1, 1, 0, {{FLD_ACTIVITY_ALARM_LEAD, Number(15)}});
    }
    void Alarm(const CVaultId& activity, const CBedrockDateTime& alarm, const CBedrockDateTime& scheduled,
               const CVaultId& contact) {
        ASSERT_EQ(DbfWriteRelation(db->db->GetTableFiles(), contact, activity, REL_ALARM, &alarm, &scheduled), DAL_OK);
    }
    int AlarmsOf(const CVaultId& activity, const CVaultId& contact) {
        xbase::Tag* tag = DbfRelationTag(db->db->GetTableFiles(), DBF_TAG_ALARM2);
        return tag != nullptr ? DbfCountByPrefix(*tag, DbfIdKey(activity) + DbfIdKey(contact)) : -1;
    }
    static CBedrockDateTime TimeOf(CVaultAlarmItem* item, bool scheduled = false) {
        CBedrockDateTime t;
        EXPECT_EQ(scheduled ? item->GetScheduledTime(&t) : item->GetAlarmTime(&t), DAL_OK);
        return t;
    }
};

TEST_F(AlarmListTest, RepeatingActivityGetsExactlyOneNextAlarm) {
    AddActivities();
    const CBedrockDateTime alarm = start - 900;
    Alarm(daily, alarm, start, ann);
    Alarm(once, alarm, start, ann);
    CDbfAlarmList list(db->Services());
    const CBedrockDateTime limit(2026, 1, 5, 12, 0, 0);
    ASSERT_EQ(list.LoadForUser(ann.GetText(), limit), DAL_OK);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(AlarmsOf(daily, ann), 2);
    EXPECT_EQ(AlarmsOf(once, ann), 1);  // a single activity gets no further alarm

    // The new alarm: the next occurrence after the listed one, and the lead before it.
    CVaultRecurrence pattern;
    pattern.SetDaily(1);
    CBedrockDateTime next;
    ASSERT_NE(pattern.GetNextOccurrence(start, seriesEnd, start, next), 0);
    EXPECT_EQ(next, CBedrockDateTime(2026, 1, 6, 9, 0, 0));
    CDbfAlarmList ofActivity(db->Services());
    ASSERT_EQ(ofActivity.Load(daily.GetText()), DAL_OK);
    ASSERT_EQ(ofActivity.GetCount(), 2);
    bool found = false;
    for (int i = 0; i < 2; ++i) {
        CVaultAlarmItem* item = nullptr;
        ASSERT_EQ(ofActivity.GetAt(i, &item), DAL_OK);
        if (TimeOf(item, true) == start) continue;
        found = true;
        EXPECT_EQ(DbfTimeKeyText(TimeOf(item, true)), DbfTimeKeyText(next));
        EXPECT_EQ(DbfTimeKeyText(TimeOf(item)), DbfTimeKeyText(next - 900));
    }
    EXPECT_TRUE(found);

    // Loading again writes nothing more: the new alarm now follows.
    ASSERT_EQ(list.LoadForUser(ann.GetText(), limit), DAL_OK);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(AlarmsOf(daily, ann), 2);
    // When the next alarm is due it is listed, and the one after it written.
    ASSERT_EQ(list.LoadForUser(ann.GetText(), CBedrockDateTime(2026, 1, 6, 8, 45, 0)), DAL_OK);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(AlarmsOf(daily, ann), 3);
}

TEST_F(AlarmListTest, LastOccurrenceLeavesAnAlarmThatIsNeverListed) {
    AddActivities();
    const CBedrockDateTime last(2026, 2, 5, 9, 0, 0);
    Alarm(daily, last - 900, last, ann);
    CDbfAlarmList list(db->Services());
    ASSERT_EQ(list.LoadForUser(ann.GetText(), last), DAL_OK);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(AlarmsOf(daily, ann), 2);
    CDbfAlarmList ofActivity(db->Services());
    ASSERT_EQ(ofActivity.Load(daily.GetText()), DAL_OK);
    EXPECT_EQ(ofActivity.GetCount(), 1);  // the one at the end of time is left out
    ASSERT_EQ(list.LoadForUser(ann.GetText(), CBedrockDateTime(9999, 12, 31, 0, 0, 0)), DAL_OK);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(AlarmsOf(daily, ann), 2);
}

TEST_F(AlarmListTest, LoadForUserKeepsLimitsAndRemovesOnlyStaleAlarms) {
    AddActivities();
    const CVaultId gone = Id("GONE00000001"), done = Id("DONE00000001"), bob = Id("BOB000000001");
    db->AddActivity(done, start, 60, 1, 1, 1);
    Alarm(once, start - 900, start, ann);
    Alarm(once, CBedrockDateTime(2026, 1, 6, 9, 0, 0), start, ann);
    Alarm(gone, start - 900, start, ann);  // its activity does not exist
    Alarm(done, start - 900, start, ann);  // its activity is cleared
    Alarm(once, start - 900, start, bob);
    CDbfAlarmList list(db->Services());
    // A limit before every alarm lists nothing but still removes the stale ones.
    ASSERT_EQ(list.LoadForUser(ann.GetText(), CBedrockDateTime(2026, 1, 1, 0, 0, 0)), DAL_OK);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(AlarmsOf(gone, ann), 0);
    EXPECT_EQ(AlarmsOf(done, ann), 0);
    EXPECT_EQ(AlarmsOf(once, ann), 2);
    // An alarm exactly at the limit is listed.
    ASSERT_EQ(list.LoadForUser(ann.GetText(), start - 900), DAL_OK);
    EXPECT_EQ(list.GetCount(), 1);
    CVaultAlarmItem* item = nullptr;
    EXPECT_EQ(list.GetAt(-1, &item), DAL_NO_RECORD);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(list.GetAt(1, &item), DAL_NO_RECORD);
    ASSERT_EQ(list.GetAt(0, &item), DAL_OK);
    char id[13];
    ASSERT_EQ(item->GetActivityId(id), DAL_OK);
    EXPECT_STREQ(id, once.GetText());
    ASSERT_EQ(item->GetContactId(id), DAL_OK);
    EXPECT_STREQ(id, ann.GetText());
    // An activity's list holds every contact's alarms and no limit.
    CDbfAlarmList all(db->Services());
    ASSERT_EQ(all.Load(once.GetText()), DAL_OK);
    EXPECT_EQ(all.GetCount(), 3);
    EXPECT_EQ(all.Clear(), DAL_OK);
    EXPECT_EQ(all.GetCount(), 0);
}

TEST_F(AlarmListTest, AnActivityThatCannotBeReadKeepsItsAlarm) {
    AddActivities();
    Alarm(once, start - 900, start, ann);
    CDbfAlarmList list(db->Services());
    // With the activity's index gone, opening the activity fails otherwise
    // than "not found": the failure is returned and the alarm stays.
    CDbfIndexSlot* slot = db->db->GetIndexSlot(DBF_TABLE_ACTIVITY);
    std::unique_ptr<xbase::IndexFile> index = std::move(*slot);
    EXPECT_EQ(list.LoadForUser(ann.GetText(), start), DAL_ERROR);
    *slot = std::move(index);
    EXPECT_EQ(AlarmsOf(once, ann), 1);
    ASSERT_EQ(list.LoadForUser(ann.GetText(), start), DAL_OK);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(AlarmListTest, RescheduleAndDismissActOnlyOnTheirOwnAlarm) {
    AddActivities();
    Alarm(once, start - 900, start, ann);
    Alarm(once, start - 600, start, Id("BOB000000001"));
    CDbfAlarmList list(db->Services());
    ASSERT_EQ(list.Load(once.GetText()), DAL_OK);
    ASSERT_EQ(list.GetCount(), 2);
    CVaultAlarmItem* moved = nullptr;
    CVaultAlarmItem* reused = nullptr;
    ASSERT_EQ(list.GetAt(0, &moved), DAL_OK);
    ASSERT_EQ(list.GetAt(1, &reused), DAL_OK);

    // Reschedule moves the record's time and keeps the scheduled time.
    const CBedrockDateTime later(2026, 1, 5, 8, 50, 0);
    ASSERT_EQ(moved->Reschedule(&later), DAL_OK);
    EXPECT_EQ(TimeOf(moved), later);
    EXPECT_EQ(TimeOf(moved, true), start);
    CDbfAlarmList again(db->Services());
    ASSERT_EQ(again.Load(once.GetText()), DAL_OK);
    bool seen = false;
    for (int i = 0; i < again.GetCount(); ++i) {
        CVaultAlarmItem* item = nullptr;
        ASSERT_EQ(again.GetAt(i, &item), DAL_OK);
        seen = seen || TimeOf(item) == later;
    }
    EXPECT_TRUE(seen);

    // The second alarm's slot is deleted and reused by a membership record.
    const int32_t slot = static_cast<CDbfAlarmItem*>(reused)->m_nRecordNumber;
    int removed = 0;
    ASSERT_EQ(DbfRemoveRelationsByPrefix(db->db->GetTableFiles(), DBF_TAG_ALARM2,
                                         DbfIdKey(once) + DbfIdKey(Id("BOB000000001")), &removed),
              DAL_OK);
    ASSERT_EQ(removed, 1);
    const CVaultId contact = Id("C00000000001"), group = Id("G00000000001");
    db->Member(contact, group);
    xbase::Tag* members = DbfRelationTag(db->db->GetTableFiles(), DBF_TAG_GRP_CONT);
    ASSERT_NE(members, nullptr);
    std::vector<int32_t> records;
    DbfCollectByPrefix(*members, DbfIdKey(group), records);
    ASSERT_EQ(records, std::vector<int32_t>{slot});
    EXPECT_EQ(reused->Reschedule(&later), DAL_RECORD_DELETED);
    EXPECT_EQ(reused->Dismiss(), DAL_RECORD_DELETED);
    EXPECT_EQ(DbfCountByPrefix(*members, DbfIdKey(group) + DbfIdKey(contact)), 1);

    // Dismiss removes its own record; the item is gone from then on.
    ASSERT_EQ(moved->Dismiss(), DAL_OK);
    EXPECT_EQ(AlarmsOf(once, ann), 0);
    CVaultAlarmItem* item = nullptr;
    EXPECT_EQ(list.GetAt(0, &item), DAL_RECORD_DELETED);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(moved->Dismiss(), DAL_RECORD_DELETED);
    EXPECT_EQ(moved->Reschedule(&later), DAL_RECORD_DELETED);
    CDbfAlarmItem blank;
    EXPECT_EQ(blank.Dismiss(), DAL_NO_CURRENT_RECORD);
}

TEST_F(AlarmListTest, DismissLeavesAnAlarmAnotherUserMoved) {
    AddActivities();
    Alarm(once, start - 900, start, ann);
    CDbfAlarmList list(db->Services());
    ASSERT_EQ(list.Load(once.GetText()), DAL_OK);
    CVaultAlarmItem* item = nullptr;
    ASSERT_EQ(list.GetAt(0, &item), DAL_OK);
    // Moved behind the item's back.
    CDbfAlarmList other(db->Services());
    ASSERT_EQ(other.Load(once.GetText()), DAL_OK);
    CVaultAlarmItem* theirs = nullptr;
    ASSERT_EQ(other.GetAt(0, &theirs), DAL_OK);
    const CBedrockDateTime elsewhere(2026, 1, 5, 7, 0, 0);
    ASSERT_EQ(theirs->Reschedule(&elsewhere), DAL_OK);
    EXPECT_EQ(item->Dismiss(), DAL_RECORD_DELETED);
    EXPECT_EQ(AlarmsOf(once, ann), 1);
}

}  // namespace
