// The activity record on the real driver: the field rules (excluded days,
// the date and time pseudo-fields, the cleared state), linked contacts,
// opening at an occurrence, and the commit step with its end, span, timeless
// start, alarms and the deletion and clearing of occurrences.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "dal_activity_test_support.h"
#include "mfc/file.h"
#include "strata_family_test_support.h"

using strata_test::At;

namespace {

using ActivityRecordTest = strata_test::ActivityTest;
// A database without users.
using NoUserActivityTest = strata_test::FamilyTest;

LONG Day(const CBedrockDateTime& when) { return CActivityRecord::DayNumber(when); }

std::vector<LONG> Days(CActivityRecord& record) {
    CBedrockIntSet set;
    EXPECT_EQ(record.GetExcludedDays(set), 0);
    return std::vector<LONG>(set.begin(), set.end());
}

CBedrockIntSet SetOf(std::initializer_list<LONG> days) {
    CBedrockIntSet set;
    for (LONG d : days) set.Add(d);
    return set;
}

// A write of excluded days adds to them and never removes one; the bytes
// are the minute numbers of the midnights, little-endian, in ascending order;
// a day excluded under the series start moves the start to the next
// occurrence; an empty write removes them all.
TEST_F(ActivityRecordTest, ExcludedDaysAreMergedAndMoveTheSeriesStartOffAnExcludedDay) {
    const CVaultId id = AddDaily(At(2031, 3, 10), 60, At(2031, 3, 19));
    CActivityRecord record(db.get(), id, nullptr, nullptr);
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.AddExcludedDays(SetOf({Day(At(2031, 3, 13))})), 0);
    ASSERT_EQ(record.AddExcludedDays(SetOf({Day(At(2031, 3, 10))})), 0);
    EXPECT_EQ(Days(record), (std::vector<LONG>{Day(At(2031, 3, 10)), Day(At(2031, 3, 13))}));
    EXPECT_EQ(record.GetSeriesStart(), At(2031, 3, 11));

    CBedrockBuffer raw;
    ASSERT_EQ(record.GetField(FLD_ACTIVITY_EXCLUDED_DAYS, raw), 0);
    ASSERT_EQ(raw.GetLength(), 8u);
    const LONG first = Day(At(2031, 3, 10));
    EXPECT_EQ(raw.GetData()[0], static_cast<BYTE>(first & 0xFF));
    EXPECT_EQ(raw.GetData()[3], static_cast<BYTE>((first >> 24) & 0xFF));
    EXPECT_EQ(Day(At(2031, 3, 11)) - first, 1440);
    ASSERT_EQ(record.EndEdit(TRUE), 0);

    CActivityRecord again(db.get(), id, nullptr, nullptr);
    EXPECT_EQ(Days(again).size(), 2u);
    ASSERT_EQ(again.Edit(), 0);
    ASSERT_EQ(again.ReplaceExcludedDays(SetOf({Day(At(2031, 3, 15))})), 0);
    EXPECT_EQ(Days(again), (std::vector<LONG>{Day(At(2031, 3, 15))}));
    ASSERT_EQ(again.SetField(FLD_ACTIVITY_EXCLUDED_DAYS, CBedrockBuffer()), 0);
    EXPECT_TRUE(Days(again).empty());
    ASSERT_EQ(again.EndEdit(TRUE), 0);
}

// Field 41 reports a pending clear before the commit; clear then open
// leaves nothing pending; outside an edit neither may be asked for; the
// commit writes the field and logs the clearing (code 46).
TEST_F(ActivityRecordTest, APendingClearIsReadBackAndWrittenAtTheCommit) {
    const CVaultId id = AddActivity([](CActivityRecord& r) { EXPECT_EQ(r.SetStart(At(2031, 4, 1)), 0); });
    CActivityRecord record(db.get(), id, nullptr, nullptr);
    EXPECT_EQ(record.MarkCleared(), DAL_NOT_EDITABLE);
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.MarkCleared(), 0);
    EXPECT_EQ(record.GetField(FLD_ACTIVITY_CLEARED), 1);
    CString text;
    ASSERT_EQ(record.GetField(FLD_ACTIVITY_CLEARED, text), 0);
    EXPECT_STREQ(text, "Cleared");
    ASSERT_EQ(record.MarkOpen(), 0);
    EXPECT_EQ(record.GetStateFlags() & (ACTIVITY_STATE_PENDING_CLEAR | ACTIVITY_STATE_PENDING_OPEN), 0u);
    EXPECT_EQ(record.IsCleared(), 0);
    ASSERT_EQ(record.MarkCleared(), 0);
    const size_t before = LogEntries().size();
    ASSERT_EQ(record.EndEdit(TRUE), 0);

    CActivityRecord stored(db.get(), id, nullptr, nullptr);
    EXPECT_EQ(stored.IsCleared(), 1);
    const auto codes = CodesFor(id, before);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 46), codes.end());
}

// Writes of the date and time pseudo-fields move the occurrence start; a
// time without a time of day gives 00:00:00; and a refused write of the
// start is reported as the failure it is, not as success.
TEST_F(ActivityRecordTest, TheDateAndTimePseudoFieldsMoveTheStartAndReportARefusedWrite) {
    const CVaultId id = AddActivity([](CActivityRecord& r) { EXPECT_EQ(r.SetStart(At(2031, 5, 2, 14, 30)), 0); });
    CActivityRecord record(db.get(), id, nullptr, nullptr);
    ASSERT_EQ(record.Edit(), 0);
    CVaultValue date;
    date.SetDateTime(CBedrockDateTime::FromWords(20310607, -1), VAL_DATE);
    ASSERT_EQ(record.SetFieldValue(FLD_ACTIVITY_DATE, date), 0);
    EXPECT_EQ(record.GetSeriesStart(), At(2031, 6, 7, 14, 30));
    CVaultValue time;
    time.SetDateTime(CBedrockDateTime::FromWords(0, -1), VAL_TIME);
    ASSERT_EQ(record.SetFieldValue(FLD_ACTIVITY_TIME, time), 0);
    EXPECT_EQ(record.GetSeriesStart(), At(2031, 6, 7, 0, 0));
    CVaultValue read;
    ASSERT_EQ(record.GetFieldValue(FLD_ACTIVITY_DATE, read), 0);
    EXPECT_EQ(read.GetType(), static_cast<uint32_t>(VAL_DATE));
    EXPECT_EQ(read.GetDateTimeRef().GetDate(), 20310607);
    ASSERT_EQ(record.EndEdit(TRUE), 0);

    // Outside an edit the driver refuses the start's write.
    CActivityRecord idle(db.get(), id, nullptr, nullptr);
    const int status = idle.SetFieldValue(FLD_ACTIVITY_DATE, date);
    EXPECT_LT(status, 0);
    EXPECT_EQ(CDalObject::s_lastStatus, status);
    EXPECT_LT(idle.SetFieldValue(FLD_ACTIVITY_TIME, time), 0);
}

// Links and unlinks wait for the commit: adding a linked id answers 0,
// adding one that is pending removal cancels the removal, an abandoned edit
// undoes the pending ones, and a commit writes and logs them (code 44).
TEST_F(ActivityRecordTest, LinkedContactsChangeInMemoryUntilTheCommit) {
    const CVaultId acme = AddContact("Acme");
    const CVaultId bolt = AddContact("Bolt");
    CActivityRecord record(db.get());
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetStart(At(2031, 4, 2)), 0);
    EXPECT_EQ(record.AddContact(acme), 1);
    EXPECT_EQ(record.AddContact(acme), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    const CVaultId id = record.GetRecordIdValue();
    const auto codes = CodesFor(id);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 44), codes.end());

    CActivityRecord stored(db.get(), id, nullptr, nullptr);
    CDalIdSet* linked = stored.GetLinkedContacts(1);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->GetIds(), std::vector<CVaultId>{acme});

    ASSERT_EQ(stored.Edit(), 0);
    EXPECT_EQ(stored.RemoveContact(acme), 1);
    EXPECT_EQ(stored.RemoveContact(acme), 0);
    EXPECT_EQ(stored.AddContact(acme), 1);  // cancels the removal
    EXPECT_EQ(stored.AddContact(bolt), 1);
    ASSERT_EQ(stored.EndEdit(FALSE), 0);
    EXPECT_EQ(stored.GetLinkedContacts(0)->GetIds(), std::vector<CVaultId>{acme});
    EXPECT_EQ(stored.GetLinkedContacts(1)->GetIds(), std::vector<CVaultId>{acme});

    ASSERT_EQ(stored.Edit(), 0);
    EXPECT_EQ(stored.RemoveContact(acme), 1);
    EXPECT_EQ(stored.AddContact(bolt), 1);
    ASSERT_EQ(stored.EndEdit(TRUE), 0);
    EXPECT_EQ(stored.GetLinkedContacts(1)->GetIds(), std::vector<CVaultId>{bolt});
}

// Opening at an occurrence takes it only on a day the pattern has and that
// is not excluded; otherwise the occurrence start is the stored start.
TEST_F(ActivityRecordTest, InitAtOccurrenceTakesOnlyADayOfTheSeries) {
    const CVaultId id = AddActivity([](CActivityRecord& r) {
        EXPECT_EQ(r.SetStart(At(2031, 3, 3)), 0);  // a Monday
        EXPECT_EQ(r.SetDuration(CBedrockTimeSpan(1800)), 0);
        CVaultRecurrence weekly;
        weekly.SetWeekly(1, 0x02 | 0x08);  // Mondays and Wednesdays
        EXPECT_EQ(r.SetRecurrenceUntil(weekly, At(2031, 3, 31)), 0);
        EXPECT_EQ(r.AddExcludedDays(SetOf({Day(At(2031, 3, 10))})), 0);
    });
    struct Case {
        CBedrockDateTime asked;
        CBedrockDateTime start;
    } cases[] = {
        {At(2031, 3, 5), At(2031, 3, 5)},   // a Wednesday of the series
        {At(2031, 3, 4), At(2031, 3, 3)},   // a Tuesday: no occurrence
        {At(2031, 3, 10), At(2031, 3, 3)},  // an excluded Monday
    };
    for (const Case& c : cases) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.InitByIdAtOccurrence(id, c.asked, nullptr, nullptr), 0);
        EXPECT_EQ(record.GetStart(), c.start) << c.asked.GetDate();
        const int32_t number = record.GetRecordNumber();
        CActivityRecord byNumber(db.get());
        EXPECT_EQ(byNumber.InitAtOccurrence(number, c.asked, nullptr, nullptr), 0);
        EXPECT_EQ(byNumber.GetStart(), c.start) << c.asked.GetDate();
    }
}

// The commit of a single activity whose start or duration changed ends it a
// minute before its duration is over and stores the span; a timeless
// activity's start is stored at midnight.
TEST_F(ActivityRecordTest, TheCommitSetsTheEndTheSpanAndATimelessStart) {
    const CVaultId timed = AddActivity([](CActivityRecord& r) {
        EXPECT_EQ(r.SetStart(At(2031, 6, 3, 9, 0)), 0);
        EXPECT_EQ(r.SetDuration(CBedrockTimeSpan(3600)), 0);
    });
    CActivityRecord record(db.get(), timed, nullptr, nullptr);
    EXPECT_EQ(record.GetEnd(), At(2031, 6, 3, 9, 59));
    EXPECT_EQ(record.GetField(FLD_ACTIVITY_SPAN), 59);

    const CVaultId timeless = AddActivity([](CActivityRecord& r) {
        EXPECT_EQ(r.SetStart(At(2031, 6, 4, 14, 30)), 0);
        EXPECT_EQ(r.SetTimeless(1), 0);
    });
    CActivityRecord midnight(db.get(), timeless, nullptr, nullptr);
    EXPECT_EQ(midnight.GetSeriesStart(), CBedrockDateTime(2031, 6, 4, 0, 0, 0));
}

// Deleting the first occurrence removes the whole series; deleting the
// third ends it on the day before the third; with the occurrence-only
// switch just that day is excluded.
TEST_F(ActivityRecordTest, DeletingAnOccurrenceShortensOrRemovesTheSeries) {
    const CVaultId first = AddDaily(At(2031, 7, 1), 60, At(2031, 7, 10));
    {
        CActivityRecord record(db.get());
        ASSERT_EQ(record.InitByIdAtOccurrence(first, At(2031, 7, 1), nullptr, nullptr), 0);
        EXPECT_EQ(record.Delete(), 0);
    }
    EXPECT_EQ(CountActivities(), 0);

    const CVaultId third = AddDaily(At(2031, 7, 1), 60, At(2031, 7, 10));
    {
        CActivityRecord record(db.get());
        ASSERT_EQ(record.InitByIdAtOccurrence(third, At(2031, 7, 3), nullptr, nullptr), 0);
        EXPECT_EQ(record.Delete(), 0);
    }
    CActivityRecord shortened(db.get(), third, nullptr, nullptr);
    EXPECT_EQ(shortened.GetSeriesStart(), At(2031, 7, 1));
    EXPECT_EQ(shortened.GetEnd(), At(2031, 7, 2, 9, 59));
    EXPECT_EQ(shortened.IsRecurring(), 1);
    EXPECT_EQ(CountActivities(), 1);

    {
        CActivityRecord record(db.get());
        ASSERT_EQ(record.InitByIdAtOccurrence(third, At(2031, 7, 2), nullptr, nullptr), 0);
        record.SetOccurrenceOnly(TRUE);
        EXPECT_EQ(record.Delete(), 0);
    }
    CActivityRecord excluded(db.get(), third, nullptr, nullptr);
    EXPECT_EQ(Days(excluded), std::vector<LONG>{Day(At(2031, 7, 2))});
    EXPECT_EQ(excluded.GetSeriesStart(), At(2031, 7, 1));
    EXPECT_EQ(CountActivities(), 1);
}

// Clearing the only occurrence left removes the series record; the
// occurrence lives on as a cleared single activity that names the day it
// replaced.
TEST_F(ActivityRecordTest, ClearingTheLastOccurrenceRemovesTheSeries) {
    const CVaultId id = AddDaily(At(2031, 8, 5), 30, At(2031, 8, 6));
    {
        CActivityRecord record(db.get());
        ASSERT_EQ(record.InitByIdAtOccurrence(id, At(2031, 8, 6), nullptr, nullptr), 0);
        record.SetOccurrenceOnly(TRUE);
        ASSERT_EQ(record.Delete(), 0);  // 5 August is left alone
    }
    {
        CActivityRecord record(db.get(), id, nullptr, nullptr);
        ASSERT_EQ(record.GetStart(), At(2031, 8, 5));
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.MarkCleared(), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    CActivityRecord gone(db.get());
    EXPECT_NE(gone.Init(id, nullptr, nullptr), 0);

    CActivityList list(db.get());
    ASSERT_EQ(list.AllRecords(), 0);
    ASSERT_EQ(list.GetRecordCount(0), 1);
    ASSERT_EQ(list.First(), 0);
    auto* left = static_cast<CActivityRecord*>(list[0]);
    EXPECT_EQ(left->IsRecurring(), 0);
    EXPECT_EQ(left->IsCleared(), 1);
    EXPECT_EQ(left->GetSeriesStart(), At(2031, 8, 5));
    CBedrockDateTime replaced;
    ASSERT_EQ(left->GetField(FLD_ACTIVITY_OCCURRENCE_DATE, replaced), 0);
    EXPECT_EQ(replaced.GetDate(), 20310805);
}

// Alarms: set by the commit for the scheduled-for user, read back, snoozed
// to now plus the span, dismissed (a second dismissal through the same
// handle does nothing), and removed when the switch goes off.
TEST_F(ActivityRecordTest, AlarmsAreSetSnoozedAndDismissed) {
    CBedrockDateTime now;
    now.SetToday();
    now.SetTime(now.GetHour(), now.GetMinute(), 0);  // the driver keeps whole minutes
    const CBedrockDateTime start = now + int64_t{3600};
    const CVaultId me = db->GetCurrentUser()->GetUniqueId();
    auto add = [&]() {
        return AddActivity([&](CActivityRecord& r) {
            EXPECT_EQ(r.SetStart(start), 0);
            EXPECT_EQ(r.SetAlarmLead(CBedrockTimeSpan(900)), 0);
            EXPECT_EQ(r.SetAlarmOn(1), 0);
        });
    };
    (void)add();
    CDalAlarmList alarms(db.get());
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 1);
    ASSERT_EQ(alarms.GetSize(), 1);
    EXPECT_TRUE(alarms[0]->IsValid());
    EXPECT_EQ(alarms[0]->GetContactId(), me);
    EXPECT_EQ(alarms[0]->GetScheduledTime().GetDate(), start.GetDate());
    EXPECT_EQ(alarms[0]->GetScheduledTime().GetTime(), start.GetTime());
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{600}), 1);
    EXPECT_EQ(alarms.GetSize(), 0);  // due at 45 minutes from now

    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 1);
    ASSERT_EQ(alarms.GetSize(), 1);
    EXPECT_EQ(alarms[0]->Snooze(CBedrockTimeSpan(5400)), 1);
    EXPECT_FALSE(alarms[0]->IsValid());
    EXPECT_EQ(alarms[0]->Snooze(CBedrockTimeSpan(60)), 0);
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{3600}), 1);
    EXPECT_EQ(alarms.GetSize(), 0);
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 1);
    ASSERT_EQ(alarms.GetSize(), 1);
    EXPECT_EQ(alarms[0]->Dismiss(), 1);
    EXPECT_EQ(alarms[0]->Dismiss(), 0);
    EXPECT_EQ(alarms[0]->GetContactId(), CVaultId(FALSE));
    EXPECT_TRUE(alarms[0]->GetScheduledTime().IsEmpty());
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 1);
    EXPECT_EQ(alarms.GetSize(), 0);

    // Switching the alarm off removes the activity's alarms.
    const CVaultId second = add();
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 1);
    ASSERT_EQ(alarms.GetSize(), 1);
    EXPECT_EQ(alarms[0]->Acknowledge(), 1);
    {
        CActivityRecord record(db.get(), second, nullptr, nullptr);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetAlarmLead(CBedrockTimeSpan(1800)), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 1);
    ASSERT_EQ(alarms.GetSize(), 1);
    {
        CActivityRecord record(db.get(), second, nullptr, nullptr);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetAlarmOn(0), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    ASSERT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 1);
    EXPECT_EQ(alarms.GetSize(), 0);
}

// The type and priority texts of a record and of a value, the fillers of
// every value, the regarding text with its status, and the plain fields.
TEST_F(ActivityRecordTest, TextsOfTypesAndPrioritiesAndThePlainFields) {
    const struct {
        int value;
        const char* type;
        const char* priority;
    } cases[] = {{0, "Call", "High"}, {1, "Meeting", "Medium"}, {2, "To-do", "Low"}, {7, "", ""}};
    for (const auto& c : cases) {
        EXPECT_STREQ(CActivityRecord::TypeText(c.value), c.type) << c.value;
        EXPECT_STREQ(CActivityRecord::PriorityText(c.value), c.priority) << c.value;
    }
    CDalCodeMap types, priorities;
    CActivityRecord::ListTypes(types);
    CActivityRecord::ListPriorities(priorities);
    EXPECT_EQ(types.GetCount(), 3);
    EXPECT_EQ(priorities.GetCount(), 3);
    for (const auto& c : cases) {
        CString text;
        if (c.value > 2) {
            EXPECT_FALSE(types.Lookup(c.value, text));
            continue;
        }
        ASSERT_TRUE(types.Lookup(c.value, text)) << c.value;
        EXPECT_STREQ(text, c.type);
        ASSERT_TRUE(priorities.Lookup(c.value, text)) << c.value;
        EXPECT_STREQ(text, c.priority);
    }

    const CVaultId id = AddActivity([](CActivityRecord& r) {
        EXPECT_EQ(r.SetType(ACTIVITY_MEETING), 0);
        EXPECT_EQ(r.SetPriority(2), 0);
        EXPECT_EQ(r.SetRegarding("Budget"), 0);
        EXPECT_EQ(r.SetStart(At(2031, 4, 2)), 0);
    });
    CActivityRecord record(db.get(), id, nullptr, nullptr);
    CString text = "left over";
    EXPECT_EQ(record.GetTypeText(text), 0);
    EXPECT_STREQ(text, "Meeting");
    EXPECT_EQ(record.GetPriorityText(text), 0);
    EXPECT_STREQ(text, "Low");
    text = "left over";
    EXPECT_EQ(record.GetRegarding(text), 0);
    EXPECT_STREQ(text, "Budget");

    // The activity table has neither field 35 nor field 40: their accessors
    // give the driver's refusal, and field 40's is recorded.
    ASSERT_EQ(record.Edit(), 0);
    CDalObject::s_lastStatus = 0;
    EXPECT_LT(record.SetField40(CVaultId(TRUE)), 0);
    EXPECT_LT(CDalObject::s_lastStatus, 0);
    CDalObject::s_lastStatus = 0;
    CVaultId field40;
    EXPECT_LT(record.GetField40(field40), 0);
    EXPECT_LT(CDalObject::s_lastStatus, 0);
    EXPECT_LT(record.SetField35(4), 0);
    EXPECT_EQ(record.GetField35(), 0);
    ASSERT_EQ(record.EndEdit(FALSE), 0);
}

// The id set's archive form: the framework count, then each id's 12
// characters and its byte in walking order; loading adds to what is there.
TEST_F(ActivityRecordTest, TheIdSetArchiveForm) {
    CVaultId a, b, c;
    a.SetKey("A00000000001");
    b.SetKey("B00000000002");
    c.SetKey("C00000000003");
    CDalIdSet set;
    ASSERT_TRUE(set.Add(a, 7));
    ASSERT_TRUE(set.Add(b));
    EXPECT_FALSE(set.Add(a, 9));
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        set.Serialize(ar);
        ar.Close();
    }
    const auto ids = set.GetIds();
    ASSERT_EQ(ids.size(), 2u);
    std::string expected("\x02\x00", 2);
    for (const CVaultId& id : ids) expected += std::string(id.GetText()) + (id == a ? '\x07' : '\x00');
    ASSERT_EQ(file.GetLength(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), expected.size()), expected);

    CDalIdSet loaded;
    ASSERT_TRUE(loaded.Add(c));
    file.SeekToBegin();
    {
        CArchive ar(&file, CArchive::load);
        loaded.Serialize(ar);
    }
    EXPECT_EQ(loaded.GetCount(), 3);
    for (const CVaultId& id : {a, b, c}) EXPECT_TRUE(loaded.Contains(id)) << id.GetText();
    // The bytes came along: storing again gives them back.
    CMemFile again;
    {
        CArchive ar(&again, CArchive::store);
        loaded.Serialize(ar);
        ar.Close();
    }
    const std::string stored(reinterpret_cast<const char*>(again.GetData()), again.GetLength());
    EXPECT_NE(stored.find(std::string(a.GetText()) + '\x07'), std::string::npos);

    // A short archive throws instead of adding a half-read id.
    CMemFile cut;
    cut.Write(expected.data(), 8);
    cut.SeekToBegin();
    CDalIdSet partial;
    CArchive ar(&cut, CArchive::load);
    EXPECT_THROW(partial.Serialize(ar), CArchiveException);
    EXPECT_EQ(partial.GetCount(), 0);
}

// The activity's related contact list is the contact list restricted to
// its linked contacts, selected by the caller.
TEST_F(ActivityRecordTest, TheRelatedContactListHoldsTheLinkedContacts) {
    const CVaultId acme = AddContact("Acme");
    (void)AddContact("Bolt");
    const CVaultId id = AddActivity([&](CActivityRecord& r) {
        EXPECT_EQ(r.SetStart(At(2031, 4, 2)), 0);
        EXPECT_EQ(r.AddContact(acme), 1);
    });
    CActivityRecord record(db.get(), id, nullptr, nullptr);
    std::unique_ptr<CDalRecordList> list(record.CreateRelatedList(KIND_CONTACT));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(dynamic_cast<CContactList*>(list.get()), nullptr);
    EXPECT_EQ(strata_test::IdsOf(*list), std::vector<std::string>{acme.GetText()});
    EXPECT_EQ(record.CreateRelatedList(KIND_HISTORY), nullptr);
}

// Without a logged-in user there are no alarms to load, also when the list
// held some before; on a closed database nothing is loaded.
TEST_F(NoUserActivityTest, AlarmsWithoutALogInAreNotLoaded) {
    CBedrockDateTime now;
    now.SetToday();
    CActivityRecord record(db.get());
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetStart(now + int64_t{3600}), 0);
    ASSERT_EQ(record.SetAlarmLead(CBedrockTimeSpan(900)), 0);
    ASSERT_EQ(record.SetAlarmOn(1), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    const CVaultId id = record.GetRecordIdValue();
    {
        CDalAlarmList alarms(db.get());
        ASSERT_EQ(alarms.Load(id.GetText()), 1);
        ASSERT_EQ(alarms.GetSize(), 1);  // the alarm is stored, for nobody
        EXPECT_EQ(alarms.LoadForCurrentUser(now + int64_t{7200}), 0);
        EXPECT_EQ(alarms.GetSize(), 0);
    }
    ASSERT_EQ(record.EndCursor(), 0);
    ASSERT_EQ(db->Close(), 0);
    CDalAlarmList closed(db.get());
    EXPECT_EQ(closed.LoadForCurrentUser(now + int64_t{7200}), 0);
    EXPECT_EQ(closed.Load(id.GetText()), 0);
    EXPECT_EQ(closed.GetSize(), 0);
}

}  // namespace
