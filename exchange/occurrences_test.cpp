// The occurrence helpers on a weekly series of the real driver: detached
// occurrences and the master found through the activity key, an excluded day
// written without moving the edit time, cleared incoming activities left out
// only when the host removes cleared activities; and the occurrence holders.
#include "exchange/occurrences.h"

#include <gtest/gtest.h>

#include <map>

#include "exchange/record_source.h"
#include "exchange_db_test_support.h"

namespace {

using exchange_test::ExchangeDbTest;
using strata_test::At;

// An incoming record of the given fields (numbers only).
class FieldsSource : public CRecordSource {
public:
    explicit FieldsSource(std::map<int32_t, int32_t> fields) : m_fields(std::move(fields)) {}
    // Answers 0 for a field it has and -1 for one it lacks, while GetInt answers 1 and 0. The code
    // under test relies on this difference: SkipsClearedActivity takes a negative answer as a
    // missing field.
    int GetValue(int32_t id, CVaultValue& out) override {
        auto it = m_fields.find(id);
        if (it == m_fields.end()) return -1;
        out.SetNumber(it->second);
        return 0;
    }
    int GetInt(int32_t id, long& out) override {
        auto it = m_fields.find(id);
        if (it == m_fields.end()) return 0;
        out = it->second;
        return 1;
    }
    // Ids and copies are refused, because SkipsClearedActivity reads its one field through
    // GetValue.
    int GetId(int32_t, CVaultId&) override { return 0; }
    int CopyField(int32_t, CDalRecord&, int32_t) override { return 0; }

private:
    std::map<int32_t, int32_t> m_fields;
};

class OccurrencesTest : public ExchangeDbTest {
protected:
    // Mondays from 3 March 2031 to the end of the month, 09:00 to 09:30.
    void SetUp() override {
        // The base set-up has to come first, since the records below are made on its db.
        ExchangeDbTest::SetUp();
        CActivityRecord record(db.get());
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetStart(At(2031, 3, 3)), 0);
        // The span is in seconds: 1800 gives the half hour from 09:00 to 09:30.
        ASSERT_EQ(record.SetDuration(CBedrockTimeSpan(1800)), 0);
        CVaultRecurrence weekly;
        weekly.SetWeekly(1, 0x02);
        ASSERT_EQ(record.SetRecurrenceUntil(weekly, At(2031, 3, 31)), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
        master = record.GetRecordIdValue();
        // A second record is opened from the saved id, so the series id is checked as stored and
        // not as the edited object holds it.
        CActivityRecord stored(db.get(), master, nullptr, nullptr);
        ASSERT_EQ(stored.GetSeriesId(series), 0);
        ASSERT_FALSE(series.IsNull());
    }
    // A detached occurrence of the series that replaces the day.
    CVaultId AddDetached(const CBedrockDateTime& day, const char* regarding) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetStart(day), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetField(FLD_ACTIVITY_SERIES_ID, series), 0);
        // The start keeps its hour but the occurrence date is cut to midnight. FindOccurrence
        // searches by that date as part of the key, so the tests ask for 0:00 even where the
        // occurrence starts at 11:00.
        CBedrockDateTime midnight = day;
        midnight.SetTime(0, 0, 0);
        EXPECT_EQ(record.SetField(FLD_ACTIVITY_OCCURRENCE_DATE, midnight), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // Opens the master anew at each call, so that a test sees what ExcludeOccurrenceDate saved.
    std::vector<LONG> ExcludedDays() {
        CActivityRecord record(db.get(), master, nullptr, nullptr);
        CBedrockIntSet set;
        EXPECT_EQ(record.GetExcludedDays(set), 0);
        std::vector<LONG> days;
        for (LONG day : set) days.push_back(day);
        return days;
    }
    long FieldOf(int32_t id) {
        CActivityRecord record(db.get(), master, nullptr, nullptr);
        long value = 0;
        EXPECT_EQ(record.GetField(id, value), 0);
        return value;
    }
    // Repeats the arithmetic of ExcludeOccurrenceDate: the time is cut to midnight before the
    // minute number is taken, so 17 March 09:00 and 17 March 00:00 give the same value.
    static LONG Day(CBedrockDateTime day) {
        day.SetTime(0, 0, 0);
        return day.GetMinuteNumber();
    }

    // Filled by SetUp: the id of the recurring record and the series id read back from it.
    // AddDetached writes the same series id into its occurrences, which is what ties them to the
    // master.
    CVaultId master;
    CVaultId series;
};

TEST_F(OccurrencesTest, DetachedOccurrencesAndTheMasterAreFoundByTheKey) {
    // The 10th is a day of the pattern, yet nothing is found until a detached record exists for
    // it: the search sees stored activities, not computed occurrences.
    EXPECT_TRUE(FindOccurrence(db.get(), series, At(2031, 3, 10, 0, 0)).IsNull());
    const CVaultId tenth = AddDetached(At(2031, 3, 10, 11, 0), "moved");
    // Shares series and date with the one before, so both match the same key.
    const CVaultId second = AddDetached(At(2031, 3, 10, 14, 0), "again");
    const CVaultId seventeenth = AddDetached(At(2031, 3, 17, 9, 0), "other");

    EXPECT_EQ(FindOccurrence(db.get(), series, At(2031, 3, 10, 0, 0)), tenth);  // the first the search gives
    EXPECT_NE(FindOccurrence(db.get(), series, At(2031, 3, 10, 0, 0)), second);
    EXPECT_EQ(FindOccurrence(db.get(), series, At(2031, 3, 17, 0, 0)), seventeenth);
    EXPECT_TRUE(FindOccurrence(db.get(), series, At(2031, 3, 24, 0, 0)).IsNull());
    // The master: the one of the series with no occurrence date, never a detached one.
    EXPECT_EQ(FindSeriesMaster(db.get(), series), master);

    // A freshly generated id that no series carries.
    CVaultId other(TRUE);
    EXPECT_TRUE(FindSeriesMaster(db.get(), other).IsNull());
    // A null series id is turned away before the search. Without that check a search by an empty
    // series could reach activities that belong to none.
    EXPECT_TRUE(FindOccurrence(db.get(), CVaultId(0), At(2031, 3, 10, 0, 0)).IsNull());
    EXPECT_TRUE(FindSeriesMaster(db.get(), CVaultId(0)).IsNull());
    EXPECT_EQ(FindOccurrence(db.get(), CVaultId(0), At(2031, 3, 10, 0, 0)), CVaultId(0));
}

TEST_F(OccurrencesTest, AnExcludedDayKeepsTheMastersEditTime) {
    const long editTime = FieldOf(FLD_ETIME);
    // The time of 09:00 is given on purpose: the stored day must come out as midnight of the 17th.
    ExcludeOccurrenceDate(db.get(), master, At(2031, 3, 17, 9, 0), 123456);
    EXPECT_EQ(ExcludedDays(), std::vector<LONG>{Day(At(2031, 3, 17))});
    EXPECT_EQ(FieldOf(4), 123456);
    EXPECT_EQ(FieldOf(FLD_ETIME), editTime);

    // The same day again: the days stay, field 4 is still written.
    ExcludeOccurrenceDate(db.get(), master, At(2031, 3, 17, 0, 0), 654321);
    EXPECT_EQ(ExcludedDays(), std::vector<LONG>{Day(At(2031, 3, 17))});
    EXPECT_EQ(FieldOf(4), 654321);
    EXPECT_EQ(FieldOf(FLD_ETIME), editTime);

    // A further day joins the stored ones, so the 17th must still be there beside the 24th.
    ExcludeOccurrenceDate(db.get(), master, At(2031, 3, 24, 9, 0), 654321);
    EXPECT_EQ(ExcludedDays(), (std::vector<LONG>{Day(At(2031, 3, 17)), Day(At(2031, 3, 24))}));

    // An id that names no activity changes nothing.
    ExcludeOccurrenceDate(db.get(), CVaultId(TRUE), At(2031, 3, 31, 9, 0), 1);
    // Opening the record fails before the edit begins, so the 31st is not added and the count
    // stays at two.
    EXPECT_EQ(ExcludedDays().size(), 2u);
}

TEST_F(OccurrencesTest, ClearedActivitiesAreSkippedOnlyWhenTheHostRemovesThem) {
    CActivityRecord record(db.get(), master, nullptr, nullptr);
    // The first case alone is skipped, since it meets all three conditions: the host removes
    // cleared activities, the field was sent, and its value is not zero. Each other case breaks at
    // least one of them.
    const struct {
        int removeCleared;
        bool hasField;
        int cleared;
        int skipped;
    } cases[] = {
        {1, true, 1, 1}, {1, true, 0, 0}, {1, false, 0, 0}, {0, true, 1, 0}, {0, false, 0, 0},
    };
    for (const auto& c : cases) {
        // The record stays open while the setting changes, because SkipsClearedActivity asks the
        // host anew at every call.
        host.removeCleared = c.removeCleared;
        FieldsSource source(c.hasField ? std::map<int32_t, int32_t>{{FLD_ACTIVITY_CLEARED, c.cleared}}
                                       : std::map<int32_t, int32_t>{});
        EXPECT_EQ(SkipsClearedActivity(&record, &source), c.skipped)
            << c.removeCleared << " " << c.hasField << " " << c.cleared;
    }
    // The host's default answer never skips.
    CDalCallback plain;
    EXPECT_EQ(plain.RemoveClearedActivities(), 0);
}

TEST(OccurrenceHolderTest, HoldsTheNotYetSetIdUntilSet) {
    CDeletionOccurrence deletion;
    CDropOccurrence drop;
    // The casts give both holders one element type, so that the list can be deduced and each is
    // tested through the base class.
    for (COccurrenceInfo* info : {static_cast<COccurrenceInfo*>(&deletion), static_cast<COccurrenceInfo*>(&drop)}) {
        // Starts as a generated id and a real date, so the checks below fail if Get leaves its
        // arguments alone.
        CVaultId id(TRUE);
        CBedrockDateTime when = At(2031, 1, 1);
        info->Get(id, when);
        EXPECT_EQ(id, CVaultId(0));
        EXPECT_EQ(when, CBedrockDateTime());
        const CVaultId series(TRUE);
        info->Set(series, At(2031, 2, 3));
        info->Get(id, when);
        EXPECT_EQ(id, series);
        EXPECT_EQ(when, At(2031, 2, 3));
    }
}

}  // namespace
