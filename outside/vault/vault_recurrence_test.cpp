/*
 * Checks repeat patterns from outside, through their setters, searches and stored bytes. The
 * forward and backward searches run over tables whose rows hold a pattern, the series limits, a
 * reference moment and the expected answer. Small builders keep those rows short. The other tests
 * fix which days count as occurrences, the exact byte layout, and what happens to data that is too
 * short.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "outside/vault/vault_recurrence.h"

namespace {

// The time word is seconds since midnight, so the default of 09:00 is 32400. Rows that leave the
// hour out therefore share the same time of day, which makes the reference moment equal to an
// occurrence.
CBedrockDateTime At(int32_t date, int hour = 9, int minute = 0) {
    return CBedrockDateTime::FromWords(date, hour * 3600 + minute * 60);
}
// A time word of -1 marks a date without a time.
CBedrockDateTime Day(int32_t date) { return CBedrockDateTime::FromWords(date, -1); }
// An empty end leaves the series open, so the search is limited by the calendar range alone.
const CBedrockDateTime kNoEnd;

CVaultRecurrence Daily(int interval) {
    CVaultRecurrence r;
    r.SetDaily(interval);
    return r;
}
CVaultRecurrence Weekly(int interval, uint32_t days) {
    CVaultRecurrence r;
    r.SetWeekly(interval, days);
    return r;
}
CVaultRecurrence MonthlyDays(int interval, uint32_t days) {
    CVaultRecurrence r;
    r.SetMonthly(interval, days, 0, VAULT_MONTHLY_BY_DAYS);
    return r;
}
CVaultRecurrence MonthlyWeeks(int interval, uint32_t weeks) {
    CVaultRecurrence r;
    r.SetMonthly(interval, 0, weeks, VAULT_MONTHLY_BY_WEEKS);
    return r;
}

// Weekday bits start with Sunday at bit 0, matching the weekday numbers of the implementation.
constexpr uint32_t kSun = 1, kMon = 2, kTue = 4, kWed = 8;
// Day 1 is bit 0, so the 31st is bit 30. Passing 0 would shift by a negative amount.
constexpr uint32_t DayBit(int day) { return 1u << (day - 1); }

// One row of the forward table. When found is false, the expected next is left empty and is not
// compared.
struct NextCase {
    const char* name;
    CVaultRecurrence pattern;
    CBedrockDateTime start, end, after;
    bool found;
    CBedrockDateTime next;
};

// The rows sit at the edges of the rules: times before, at and after the occurrence on the same
// day, month and year ends, leap days and empty sets. In the row with Monday and Tuesday every two
// weeks, the start is Tuesday 2026-03-03. Its week began on the 1st and the next active one begins
// on the 15th, so the answer is Monday the 16th.
TEST(VaultRecurrence, NextOccurrenceTable) {
    const NextCase cases[] = {
        {"daily next day", Daily(1), At(20260310), kNoEnd, At(20260310), true, At(20260311)},
        {"daily every third day", Daily(3), At(20260310), kNoEnd, At(20260311, 12), true, At(20260313)},
        {"daily before start gives the start", Daily(1), At(20260310), kNoEnd, At(20260301, 0), true, At(20260310)},
        {"daily same day earlier time", Daily(3), At(20260310), kNoEnd, At(20260313, 8), true, At(20260313)},
        {"daily interval 0 counts as 1", Daily(0), At(20260310), kNoEnd, At(20260310), true, At(20260311)},
        {"daily into leap day", Daily(1), At(20280228, 10), kNoEnd, At(20280228, 10), true, At(20280229, 10)},
        {"daily over end of a common February", Daily(1), At(20270228), kNoEnd, At(20270228), true, At(20270301)},
        {"daily over year end", Daily(2), At(20261230), kNoEnd, At(20261230), true, At(20270101)},
        {"daily end reached", Daily(1), At(20260310), At(20260312, 23), At(20260312), false, {}},
        {"daily end date includes its day", Daily(1), At(20260310), Day(20260312), At(20260311), true, At(20260312)},
        {"timeless daily", Daily(1), Day(20260310), kNoEnd, At(20260310, 0), true, Day(20260311)},
        {"weekly Monday and Wednesday", Weekly(1, kMon | kWed), At(20260302), kNoEnd, At(20260302), true, At(20260304)},
        {"weekly wraps to next Monday", Weekly(1, kMon | kWed), At(20260302), kNoEnd, At(20260304), true, At(20260309)},
        {"weekly every other Tuesday", Weekly(2, kTue), At(20260303), kNoEnd, At(20260303), true, At(20260317)},
        {"weekly day before start in start week skipped", Weekly(2, kMon | kTue), At(20260303), kNoEnd, At(20260303),
         true, At(20260316)},
        {"weekly Sunday starts the week", Weekly(2, kSun), At(20260303), kNoEnd, At(20260303), true, At(20260315)},
        {"weekly empty set is start weekday", Weekly(1, 0), At(20260313), kNoEnd, At(20260313), true, At(20260320)},
        {"monthly on the 15th", MonthlyDays(1, DayBit(15)), At(20260115), kNoEnd, At(20260115), true, At(20260215)},
        {"monthly 1st and 15th", MonthlyDays(1, DayBit(1) | DayBit(15)), At(20260115), kNoEnd, At(20260120), true,
         At(20260201)},
        {"monthly every third month", MonthlyDays(3, DayBit(5)), At(20261105), kNoEnd, At(20261105), true,
         At(20270205)},
        {"monthly 31st skips short months", MonthlyDays(1, DayBit(31)), At(20260131), kNoEnd, At(20260331), true,
         At(20260531)},
        {"monthly empty set is start day", MonthlyDays(1, 0), At(20260131), kNoEnd, At(20260131), true, At(20260331)},
        {"monthly 29th in a common February skipped", MonthlyDays(1, DayBit(29)), At(20270129), kNoEnd, At(20270129),
         true, At(20270329)},
        {"yearly leap day", MonthlyDays(12, DayBit(29)), At(20240229), kNoEnd, At(20240229), true, At(20280229)},
        {"leap day skips 2100", MonthlyDays(48, DayBit(29)), At(20960229), kNoEnd, At(20960229), true, At(21040229)},
        {"February 30th never comes", MonthlyDays(12, DayBit(30)), At(20260201), kNoEnd, At(20260201), false, {}},
        {"second Tuesday", MonthlyWeeks(1, 1u << 1), At(20260310), kNoEnd, At(20260310), true, At(20260414)},
        {"fifth Friday skips months without one", MonthlyWeeks(1, 1u << 4), At(20260130), kNoEnd, At(20260130), true,
         At(20260529)},
        {"fifth Friday again", MonthlyWeeks(1, 1u << 4), At(20260130), kNoEnd, At(20260529), true, At(20260731)},
        {"monthly end reached", MonthlyDays(1, DayBit(15)), At(20260115), Day(20260314), At(20260215), false, {}},
        {"kind 0 does not recur", CVaultRecurrence(), At(20260310), kNoEnd, At(20260310), false, {}},
        {"no start date", Daily(1), CBedrockDateTime(), kNoEnd, At(20260310), false, {}},
    };
    for (const NextCase& c : cases) {
        // A recognisable date that no row expects, so the failing rows can show that next was not
        // written.
        CBedrockDateTime next = At(19990101);
        int found = c.pattern.GetNextOccurrence(c.start, c.end, c.after, next);
        EXPECT_EQ(found != 0, c.found) << c.name;
        if (c.found) {
            // Date and time are compared separately so that a failure shows which half is wrong.
            EXPECT_EQ(next.GetDate(), c.next.GetDate()) << c.name;
            EXPECT_EQ(next.GetTime(), c.next.GetTime()) << c.name;
        } else {
            EXPECT_EQ(next, At(19990101)) << c.name << ": next left as it was";
        }
    }
}

// Same shape as the forward table, with an upper moment in place of the lower one.
struct PreviousCase {
    const char* name;
    CVaultRecurrence pattern;
    CBedrockDateTime start, end, before;
    bool found;
    CBedrockDateTime previous;
};

// In the first row the moment equals the start's time on the 15th, so that day is left out and the
// search begins on the 14th. That is four days after the start, which rounds down to three and
// gives the 13th. The row with a later time on the 13th shows the same day being accepted.
TEST(VaultRecurrence, PreviousOccurrenceTable) {
    const PreviousCase cases[] = {
        {"daily every third day", Daily(3), At(20260310), kNoEnd, At(20260315), true, At(20260313)},
        {"daily same day later time", Daily(3), At(20260310), kNoEnd, At(20260313, 10), true, At(20260313)},
        {"daily not before the start", Daily(1), At(20260310), kNoEnd, At(20260310), false, {}},
        {"daily clamped to the end", Daily(1), At(20260310), Day(20260320), At(20260401), true, At(20260320)},
        {"weekly Monday and Wednesday", Weekly(1, kMon | kWed), At(20260302), kNoEnd, At(20260309), true, At(20260304)},
        {"monthly 31st", MonthlyDays(1, DayBit(31)), At(20260131), kNoEnd, At(20260501), true, At(20260331)},
        {"second Tuesday", MonthlyWeeks(1, 1u << 1), At(20260310), kNoEnd, At(20260501), true, At(20260414)},
    };
    for (const PreviousCase& c : cases) {
        CBedrockDateTime previous;
        int found = c.pattern.GetNextOccurrence2(c.start, c.end, c.before, previous);
        EXPECT_EQ(found != 0, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(previous, c.previous) << c.name;
        }
    }
}

TEST(VaultRecurrence, OccursOn) {
    // The start week begins on Sunday 2026-03-01. Tuesday the 10th lies one week on and is
    // skipped, while the 17th lies two weeks on and counts.
    CVaultRecurrence weekly = Weekly(2, kTue);
    EXPECT_TRUE(weekly.OccursOn(At(20260303), Day(20260303)));
    EXPECT_FALSE(weekly.OccursOn(At(20260303), Day(20260310)));
    EXPECT_TRUE(weekly.OccursOn(At(20260303), Day(20260317)));
    EXPECT_FALSE(weekly.OccursOn(At(20260303), Day(20260224)));  // before the start
    // An empty pattern does not even occur on its own start day.
    EXPECT_FALSE(CVaultRecurrence().OccursOn(At(20260303), Day(20260303)));
}

TEST(VaultRecurrence, StoredBytesRoundTrip) {
    // Covers the empty pattern, each repeating kind and both monthly forms, including the highest
    // day bit and a full set of weeks.
    CVaultRecurrence patterns[] = {CVaultRecurrence(), Daily(7), Weekly(2, kMon | kWed),
                                   MonthlyDays(3, DayBit(1) | DayBit(31)), MonthlyWeeks(1, 0x1F)};
    for (const CVaultRecurrence& pattern : patterns) {
        uint8_t bytes[CVaultRecurrence::DATA_SIZE];
        pattern.GetData(bytes);
        CVaultRecurrence loaded(bytes, sizeof bytes);
        // Equality covers the whole pattern, so a word lost or swapped between GetData and SetData
        // shows up here.
        EXPECT_EQ(loaded, pattern);
        EXPECT_EQ(loaded.GetKind(), pattern.GetKind());
    }
}

// A round trip would still pass if writer and reader changed together. Fixed bytes catch that, and
// patterns already stored depend on this layout.
TEST(VaultRecurrence, ByteLayoutIsFixed) {
    uint8_t bytes[12];
    MonthlyWeeks(2, 0x12).GetData(bytes);
    // The interval 2 fills bytes 4 and 5, and the form sits in bytes 6 and 7. The set 0x12 has
    // bits 1 and 4, the second and fifth weeks.
    const uint8_t monthly[12] = {3, 0, 0, 0, 2, 0, 5, 0, 0x12, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, monthly, 12));
    Weekly(1, kMon | kWed).GetData(bytes);
    // Monday is 2 and Wednesday 8, which add up to 0x0A. The upper half of the interval word stays
    // zero for weekly patterns.
    const uint8_t weekly[12] = {2, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, weekly, 12));
    MonthlyDays(1, DayBit(31)).GetData(bytes);
    // Day 31 is bit 30, which lands as 0x40 in the last byte because words are stored low byte
    // first.
    const uint8_t byDays[12] = {3, 0, 0, 0, 1, 0, 31, 0, 0, 0, 0, 0x40};
    EXPECT_EQ(0, std::memcmp(bytes, byDays, 12));
}

TEST(VaultRecurrence, ShortDataGivesKindZero) {
    uint8_t bytes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    CVaultRecurrence r;
    // One byte short is refused as a whole: the kind stays none although its own four bytes are
    // present.
    EXPECT_EQ(r.SetData(bytes, 11), 0);
    EXPECT_EQ(r.GetKind(), VAULT_RECUR_NONE);
    EXPECT_EQ(r.SetData(bytes, 12), 1);
    EXPECT_EQ(r.GetKind(), VAULT_RECUR_DAILY);
    EXPECT_EQ(r.GetInterval(), 1);
}

}  // namespace
