// The activity list on the real driver: the series cursor's occurrences in
// whole-set mode over a date range, the events it sends per occurrence, the
// filters' criteria and selections, and the linked contacts collected.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "dal_activity_test_support.h"

using strata_test::At;

namespace {

using ActivityListTest = strata_test::ActivityTest;

// The occurrence starts a whole-set cursor shows over the range.
std::vector<CBedrockDateTime> Occurrences(CActivityList& list, const CBedrockDateTime& from, const CBedrockDateTime& to,
                                          int inclusive) {
    std::vector<CBedrockDateTime> out;
    // Refreshes at once and with overlap on, so an occurrence that began before the range can
    // still count.
    EXPECT_EQ(list.SetDateRange(from, to, 1, 1, inclusive), 0);
    CDalCursor* cursor = list.MakeCursor(-1, 0, 100, 1, TRUE);
    EXPECT_NE(cursor, nullptr);
    if (!cursor) return out;
    // In whole-set mode the cursor counts occurrences, not rows, so one series can give several
    // entries here.
    for (int i = 0; i < cursor->CountRecords(); ++i)
        out.push_back(static_cast<CActivityRecord*>((*cursor)[i])->GetStart());
    (void)list.ReleaseCursor(cursor);
    return out;
}

// Keeps each event as a triple in order of arrival, so a test can compare the whole sequence at
// once.
class Events : public CDalListener {
public:
    int OnEvent(int event, int32_t first, int32_t second) override {
        seen.push_back({event, first, second});
        return 0;
    }
    std::vector<std::array<int32_t, 3>> seen;
};

// The occurrences of one series in a range, case by case.
TEST_F(ActivityListTest, TheSeriesCursorShowsTheOccurrencesOfTheRange) {
    // One daily series and one range. Occurrences run from start to last, each lasting the given
    // minutes, except on the excluded days; expected lists the starts the cursor should show.
    struct Case {
        const char* what;
        CBedrockDateTime start;
        int minutes;
        CBedrockDateTime last;
        std::vector<CBedrockDateTime> excluded;
        CBedrockDateTime from, to;
        int inclusive;
        std::vector<CBedrockDateTime> expected;
    };
    // The cases rely on At giving 09:00 when no time is passed: 60 minutes from there end at
    // 10:00, which is the range start in "ending at the range start".
    const CBedrockDateTime d1 = At(2031, 9, 11), d2 = At(2031, 9, 12), d3 = At(2031, 9, 13);
    // The two cases at the range end differ in inclusive alone. The range runs from the 11th 10:00
    // to the 12th 09:00: the occurrence of the 11th is over by 09:30, and that of the 12th starts
    // exactly at the end, so it counts when inclusive and not when strict.
    const Case cases[] = {
        {"three whole days",
         At(2031, 9, 1),
         60,
         At(2031, 9, 30),
         {},
         At(2031, 9, 11, 0, 0),
         At(2031, 9, 13, 23, 59),
         1,
         {d1, d2, d3}},
        {"under way at the range start",
         At(2031, 9, 1),
         60,
         At(2031, 9, 30),
         {},
         At(2031, 9, 11, 9, 30),
         At(2031, 9, 13, 23, 59),
         1,
         {d1, d2, d3}},
        {"zero length at the range start", At(2031, 9, 1), 0, At(2031, 9, 30), {}, d1, At(2031, 9, 12, 8, 0), 1, {d1}},
        {"ending at the range start",
         At(2031, 9, 1),
         60,
         At(2031, 9, 30),
         {},
         At(2031, 9, 11, 10, 0),
         At(2031, 9, 12, 8, 0),
         1,
         {}},
        {"strict: at the range end", At(2031, 9, 1), 30, At(2031, 9, 30), {}, At(2031, 9, 11, 10, 0), d2, 0, {}},
        {"inclusive: at the range end", At(2031, 9, 1), 30, At(2031, 9, 30), {}, At(2031, 9, 11, 10, 0), d2, 1, {d2}},
        {"an excluded day",
         At(2031, 9, 1),
         60,
         At(2031, 9, 30),
         {d2},
         At(2031, 9, 11, 0, 0),
         At(2031, 9, 13, 23, 59),
         1,
         {d1, d3}},
        {"an excluded day, strict",
         At(2031, 9, 1),
         60,
         At(2031, 9, 30),
         {d1},
         At(2031, 9, 11, 0, 0),
         At(2031, 9, 13, 23, 59),
         0,
         {d2, d3}},
    };
    // Each case adds its own series and deletes it at the end, so the next one sees no leftovers.
    // The checks are EXPECT, not ASSERT, so the deletion is reached even after a mismatch.
    for (const Case& c : cases) {
        const CVaultId id = AddActivity([&](CActivityRecord& r) {
            EXPECT_EQ(r.SetStart(c.start), 0);
            EXPECT_EQ(r.SetDuration(CBedrockTimeSpan(c.minutes * 60)), 0);
            CVaultRecurrence daily;
            daily.SetDaily(1);
            EXPECT_EQ(r.SetRecurrenceUntil(daily, c.last), 0);
            CBedrockIntSet days;
            // Exclusions are passed as day numbers, not as date and time.
            for (const auto& d : c.excluded) days.Add(CActivityRecord::DayNumber(d));
            EXPECT_EQ(r.AddExcludedDays(days), 0);
        });
        // A new list per case starts with default settings and no range from the case before.
        CActivityList list(db.get());
        EXPECT_EQ(Occurrences(list, c.from, c.to, c.inclusive), c.expected) << c.what;
        EXPECT_EQ(CActivityRecord::DeleteById(db.get(), id), 0) << c.what;
    }
}

// A single activity is one record object even outside the range; a series
// without an occurrence in the range gives none, and in paged mode the
// count is the window's fill.
TEST_F(ActivityListTest, SingleActivitiesAndEmptySeriesInTheWholeSet) {
    (void)AddActivity([](CActivityRecord& r) {
        EXPECT_EQ(r.SetStart(At(2031, 10, 1, 8, 0)), 0);
        // Two days from 1 October 08:00 reach into 3 October, so the activity overlaps the range
        // below although it starts before it.
        EXPECT_EQ(r.SetDuration(CBedrockTimeSpan(48 * 3600)), 0);
    });
    (void)AddActivity([](CActivityRecord& r) {
        // 28 September 2031 is a Sunday and the next one is 5 October, so no occurrence falls on 2
        // or 3 October. The series as a whole still spans those days.
        EXPECT_EQ(r.SetStart(At(2031, 9, 28)), 0);
        EXPECT_EQ(r.SetDuration(CBedrockTimeSpan(3600)), 0);
        CVaultRecurrence weekly;
        weekly.SetWeekly(1, 0x01);  // Sundays
        EXPECT_EQ(r.SetRecurrenceUntil(weekly, At(2031, 10, 30)), 0);
    });
    CActivityList list(db.get());
    const auto starts = Occurrences(list, At(2031, 10, 2, 0, 0), At(2031, 10, 3, 23, 0), 1);
    // The single activity appears with its own start, which lies before the range; the series adds
    // nothing.
    EXPECT_EQ(starts, std::vector<CBedrockDateTime>{At(2031, 10, 1, 8, 0)});

    CDalCursor* paged = list.MakeCursor(10, 0, 100, 1, FALSE);
    ASSERT_NE(paged, nullptr);
    // Paged mode counts rows. The series row is selected because its span from first to last
    // occurrence overlaps the range, which makes two with the single activity.
    EXPECT_EQ(paged->CountRecords(), 2);
    EXPECT_EQ(static_cast<CActivitySeriesCursor*>(paged)->GetRuns().size(), 0u);
    (void)list.ReleaseCursor(paged);
}

// A row added to the selection sends one insert per occurrence, with its
// cache index; its removal sends, last first, the removing and removed
// events of each.
TEST_F(ActivityListTest, OccurrencesEnterAndLeaveTheCacheWithAnEventEach) {
    CActivityList list(db.get());
    ASSERT_EQ(list.SetDateRange(At(2031, 11, 1, 0, 0), At(2031, 11, 30, 23, 0), 1), 0);
    CDalCursor* cursor = list.MakeCursor(-1, 0, 100, 1, TRUE);
    ASSERT_NE(cursor, nullptr);
    Events events;
    ASSERT_EQ(cursor->AddCursorListener(&events, 1), 0);
    // Occurrences on 10, 11 and 12 November, all inside the range and added after the listener is
    // in place.
    const CVaultId id = AddDaily(At(2031, 11, 10), 60, At(2031, 11, 12));
    // The returned count is not used, but the call has to stay between the write and the checks,
    // which read the cursor as it stands afterwards.
    list.GetCountNow();
    ASSERT_EQ(cursor->CountRecords(), 3);
    // Each triple holds the event, the cache index and a count. The count is 3 in every insert,
    // the size after the whole row has entered, not a running number.
    const std::vector<std::array<int32_t, 3>> inserted = {{1, 0, 3}, {1, 1, 3}, {1, 2, 3}};
    EXPECT_EQ(events.seen, inserted);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<CActivityRecord*>((*cursor)[i])->GetStart(), At(2031, 11, 10 + i));

    // Drops the inserts so that the comparison below covers the deletion alone.
    events.seen.clear();
    ASSERT_EQ(CActivityRecord::DeleteById(db.get(), id), 0);
    list.GetCountNow();
    // Deleting from the first occurrence writes the activity without its
    // pattern first (the row now shows one record), then deletes it.
    const std::vector<std::array<int32_t, 3>> removed = {{3, 2, 0}, {2, 2, 2}, {3, 1, 0}, {2, 1, 1}, {3, 0, 0},
                                                         {2, 0, 0}, {1, 0, 1}, {3, 0, 0}, {2, 0, 0}};
    // Event 3 announces a removal and event 2 reports it with the count left: index 2 goes and
    // leaves 2, index 1 leaves 1, index 0 leaves 0. Then {1, 0, 1} is the single record that the
    // row shows without its pattern, and the last pair removes it.
    EXPECT_EQ(events.seen, removed);
    EXPECT_EQ(cursor->CountRecords(), 0);
    (void)cursor->RemoveCursorListener(&events);
    (void)list.ReleaseCursor(cursor);
}

// The filters' settings, the criteria they build and the selections.
TEST_F(ActivityListTest, FiltersBuildTheirCriteriaAndSelect) {
    // The type is added to the day, so each activity gets a date of its own. The range check below
    // needs the call on 1 December and the meeting on the 2nd. The to-do alone is timeless.
    for (int type : {ACTIVITY_CALL, ACTIVITY_MEETING, ACTIVITY_TODO}) {
        (void)AddActivity([&](CActivityRecord& r) {
            EXPECT_EQ(r.SetStart(At(2031, 12, 1 + type)), 0);
            EXPECT_EQ(r.SetType(type), 0);
            EXPECT_EQ(r.SetTimeless(type == ACTIVITY_TODO), 0);
        });
    }
    CActivityList list(db.get());
    // A new list starts with overlap on and inclusive bounds.
    EXPECT_EQ(list.GetOverlap(), 1);
    EXPECT_NE(list.GetInclusive(), 0);

    // The later date is passed first on purpose; the next two checks show that the list puts the
    // ends in order. Nothing is selected until Refresh.
    ASSERT_EQ(list.SetDateRange(At(2031, 12, 2, 23, 0), At(2031, 12, 1), 0, 0, 0), 0);
    EXPECT_EQ(list.GetRangeStart(), At(2031, 12, 1));
    EXPECT_EQ(list.GetRangeEnd(), At(2031, 12, 2, 23, 0));
    // DateRangeCondition builds a new tree at each call and the test owns this one; the list
    // builds its own when it refreshes.
    std::unique_ptr<CVaultCondition> both(list.DateRangeCondition());
    ASSERT_NE(both, nullptr);
    // One AND node and its two comparisons.
    EXPECT_EQ(both->CountNodes(), 3);
    EXPECT_EQ(both->m_pFirst->m_nFieldId, FLD_ACTIVITY_START);  // overlap off
    EXPECT_EQ(both->m_pFirst->m_nCode, COND_GREATER);
    EXPECT_EQ(both->m_pSecond->m_nCode, COND_LESS);
    ASSERT_EQ(list.Refresh(), 0);
    EXPECT_EQ(list.GetRecordCount(0), 1);  // strictly inside: the meeting, not the call at the start
    // Equality with the date bit alone also shows that the change bit was dropped by the refresh.
    EXPECT_EQ(list.GetFilterMask(), static_cast<uint32_t>(ACTIVITY_FILTER_DATE));

    ASSERT_EQ(list.ClearDateRange(0), 0);
    // Clearing restores overlap to 1 but leaves inclusive at the 0 set above. With both ends unset
    // there is no condition.
    EXPECT_EQ(list.GetOverlap(), 1);
    EXPECT_EQ(list.GetInclusive(), 0);
    EXPECT_EQ(list.DateRangeCondition(), nullptr);
    ASSERT_EQ(list.SetDateRange(At(2031, 12, 2), At(2031, 12, 2), 0), 0);
    EXPECT_EQ(list.GetRangeStart(), list.GetRangeEnd());
    ASSERT_EQ(list.ClearDateRange(0), 0);

    ASSERT_EQ(list.AddTypeFilter(ACTIVITY_CALL, 0), 0);
    // The first call only records its type; this one refreshes for both. Call and to-do are left
    // out, so the meeting is the one record remaining.
    ASSERT_EQ(list.AddTypeFilter(ACTIVITY_TODO, 1), 0);
    EXPECT_EQ(list.GetRecordCount(0), 1);
    ASSERT_EQ(list.First(), 0);
    EXPECT_EQ(static_cast<CActivityRecord*>(list[0])->GetType(), ACTIVITY_MEETING);
    ASSERT_EQ(list.ClearTypeFilter(0), 0);

    ASSERT_EQ(list.ShowTimelessOnly(1), 0);
    EXPECT_EQ(list.GetRecordCount(0), 1);
    // The timeless filter is still on, and no activity is both timed and timeless, so the count
    // falls to 0.
    ASSERT_EQ(list.ShowTimedOnly(1), 0);
    EXPECT_EQ(list.GetRecordCount(0), 0);
    ASSERT_EQ(list.ClearTimedOnly(0), 0);
    // The refresh waits until both filters are off; all three activities return because the date
    // and type filters were cleared before.
    ASSERT_EQ(list.ClearTimelessOnly(1), 0);
    EXPECT_EQ(list.GetRecordCount(0), 3);
    EXPECT_EQ(list.GetFilterMask(), 0u);  // every filter off: the change bit goes with the refresh

    // A leftover status is planted so the next check can show that SetContactFilter resets it even
    // without a refresh.
    CDalObject::s_lastStatus = 7;
    EXPECT_EQ(list.SetContactFilter(CVaultId(TRUE).GetText(), 0), 0);
    EXPECT_EQ(CDalObject::s_lastStatus, 0);
    // Without a refresh the change bit stays set until the next query.
    EXPECT_NE(list.GetFilterMask() & ACTIVITY_FILTER_CHANGED, 0u);
    EXPECT_GE(list.Refresh(), 0);
    EXPECT_EQ(list.GetRecordCount(0), 0);
    ASSERT_EQ(list.ClearContactFilter(1), 0);
    EXPECT_EQ(list.GetRecordCount(0), 3);
    // Revert does nothing on this list: it returns DAL_NONE and the selection stays.
    EXPECT_EQ(list.Revert(), DAL_NONE);
    EXPECT_EQ(list.GetRecordCount(0), 3);
}

// The linked contacts of the listed activities, each once.
TEST_F(ActivityListTest, CollectLinkedContactsGivesEachContactOnce) {
    CActivityList list(db.get());
    CVaultIdArray ids;
    ASSERT_GE(list.AllRecords(), 0);
    // Collecting from an empty list succeeds and adds nothing, so ids can be used again below.
    EXPECT_EQ(list.CollectLinkedContacts(ids), 1);
    EXPECT_EQ(ids.GetSize(), 0);

    const CVaultId acme = AddContact("Acme");
    const CVaultId bolt = AddContact("Bolt");
    // The first activity links Acme, the second Acme and Bolt: three links but two contacts, so a
    // repeated Acme would show in the result.
    for (const CVaultId* second : {&acme, &bolt}) {
        (void)AddActivity([&](CActivityRecord& r) {
            EXPECT_EQ(r.SetStart(At(2031, 12, 5)), 0);
            EXPECT_EQ(r.AddContact(acme), 1);
            // Compares addresses, not ids, to keep the first round from linking Acme twice.
            if (second != &acme) {
                EXPECT_EQ(r.AddContact(*second), 1);
            }
        });
    }
    ASSERT_EQ(list.AllRecords(), 0);
    EXPECT_EQ(list.CollectLinkedContacts(ids), 1);
    std::vector<CVaultId> got;
    for (int i = 0; i < ids.GetSize(); ++i) got.push_back(ids[i]);
    // Both sides are sorted because the order of collection is not part of the check. A duplicate
    // would still fail, as the vectors would differ in length.
    std::sort(got.begin(), got.end());
    std::vector<CVaultId> expected{acme, bolt};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

}  // namespace
