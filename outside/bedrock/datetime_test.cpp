// Dates and times: building, comparing and moving by spans of seconds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "outside/bedrock/bedrock.h"
#include "testkit/manual_clock.h"

namespace {

CBedrockDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return CBedrockDateTime(y, mo, d, h, mi, s);
}

TEST(BedrockDateTime, BuildingAndParts) {
    CBedrockDateTime empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetDate(), 0);
    EXPECT_EQ(empty.GetTime(), -1);

    CBedrockDateTime t = At(2026, 12, 21, 1, 2, 3);
    EXPECT_EQ(t.GetDate(), 20261221);
    EXPECT_EQ(t.GetTime(), 3723);
    EXPECT_EQ(t.GetYear(), 2026);
    EXPECT_EQ(t.GetMonth(), 12);
    EXPECT_EQ(t.GetDay(), 21);
    EXPECT_EQ(t.GetHour(), 1);
    EXPECT_EQ(t.GetMinute(), 2);
    EXPECT_EQ(t.GetSecond(), 3);

    t.SetDate(0, 0, 0);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetTime(), 3723);

    CBedrockDateTime w = CBedrockDateTime::FromWords(20260101, -1);
    EXPECT_FALSE(w.HasTime());
    EXPECT_EQ(w.GetHour(), 0);
}

// Words from files may be anything: the parts of a word outside the range
// (whose magnitude does not fit) and dates that would not fit are refused
// without overflow (the sanitizer build stops at one).
TEST(BedrockDateTime, ValuesOutsideTheRangeAreRefused) {
    const CBedrockDateTime lowest = CBedrockDateTime::FromWords(INT32_MIN, -1);
    EXPECT_TRUE(lowest.IsEmpty());
    EXPECT_EQ(lowest.GetMonth(), 0);
    EXPECT_EQ(lowest.GetDay(), 0);
    EXPECT_EQ(lowest.GetYear(), 0);
    EXPECT_EQ(lowest.GetDayOfWeek(), -1);
    const CBedrockDateTime highest = CBedrockDateTime::FromWords(INT32_MAX, 0);
    EXPECT_EQ(highest.GetMonth(), 36);  // as the word says; defined, if no calendar month
    EXPECT_EQ(highest.GetDay(), 47);
    (void)(highest + int64_t{86400} * 366);  // past the last year a word holds: no overflow
    struct Case {
        int year, month, day, hour;
        bool dateKept, timeKept;
    };
    const Case cases[] = {
        {-214748, -36, -48, 0, false, true},  // would be the lowest word
        {INT32_MAX, 1, 1, 0, false, true},    {INT32_MIN, 1, 1, 0, false, true},
        {2026, 1, 1, INT32_MAX, true, false}, {214747, 12, 31, 23, true, true},
    };
    for (const Case& c : cases) {
        CBedrockDateTime built(c.year, c.month, c.day, c.hour, 0, 0);
        EXPECT_EQ(!built.IsEmpty(), c.dateKept) << c.year;
        EXPECT_EQ(built.HasTime() != 0, c.timeKept) << c.year << " " << c.hour;
        CBedrockDateTime set = At(2026, 5, 5);
        set.SetDate(c.year, c.month, c.day);
        EXPECT_EQ(!set.IsEmpty(), c.dateKept) << c.year;
    }
    struct Valid {
        int year, month, day;
        BOOL valid;
    };
    for (const Valid& v : {Valid{2024, 2, 29, TRUE}, Valid{2023, 2, 29, FALSE}, Valid{2026, 13, 1, FALSE},
                           Valid{2026, 0, 1, FALSE}, Valid{2026, 4, 31, FALSE}, Valid{2026, 1, 0, FALSE},
                           Valid{214748, 1, 1, FALSE}, Valid{-214748, 1, 1, FALSE}, Valid{1, 1, 1, TRUE}})
        EXPECT_EQ(CBedrockDateTime::IsValidDate(v.year, v.month, v.day), v.valid)
            << v.year << "-" << v.month << "-" << v.day;
}

TEST(BedrockDateTime, Comparisons) {
    const CBedrockDateTime a = At(2026, 1, 1, 10);
    const CBedrockDateTime b = At(2026, 1, 1, 11);
    const CBedrockDateTime c = At(2026, 1, 2);
    const CBedrockDateTime noTime = CBedrockDateTime::FromWords(20260101, -1);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(c > a);
    EXPECT_TRUE(c >= b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == At(2026, 1, 1, 10));
    EXPECT_TRUE(noTime < At(2026, 1, 1));  // no time sorts before midnight
    EXPECT_TRUE(CBedrockDateTime() < noTime);
    EXPECT_TRUE(CBedrockDateTime() == CBedrockDateTime());
}

TEST(BedrockDateTime, MovingBySpans) {
    struct Case {
        CBedrockDateTime from;
        int64_t seconds;
        CBedrockDateTime want;
    };
    const Case cases[] = {
        {At(2026, 1, 1, 10), 3600, At(2026, 1, 1, 11)},
        {At(2026, 1, 31, 23, 59, 59), 1, At(2026, 2, 1)},
        {At(2026, 12, 31, 12), 86400, At(2027, 1, 1, 12)},
        {At(2024, 2, 28), 86400, At(2024, 2, 29)},  // leap year
        {At(2025, 2, 28), 86400, At(2025, 3, 1)},
        {At(2000, 2, 28), 86400, At(2000, 2, 29)},  // divisible by 400
        {At(2100, 2, 28), 86400, At(2100, 3, 1)},   // by 100 only
        {At(2026, 3, 1), -1, At(2026, 2, 28, 23, 59, 59)},
        {At(2026, 1, 1), -86400, At(2025, 12, 31)},
        {At(1970, 1, 1), -1, At(1969, 12, 31, 23, 59, 59)},
        {At(2026, 1, 1), 365LL * 86400, At(2027, 1, 1)},
        {At(1, 1, 1, 10, 30), 60, At(1, 1, 1, 10, 31)},  // time-only values live in year 1
        {CBedrockDateTime::FromWords(20260131, -1), 86400, CBedrockDateTime::FromWords(20260201, -1)},
        {CBedrockDateTime::FromWords(20260131, -1), 3600, CBedrockDateTime::FromWords(20260131, -1)},
        {CBedrockDateTime::FromWords(20260131, -1), -3600, CBedrockDateTime::FromWords(20260130, -1)},
        {CBedrockDateTime(), 86400, CBedrockDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.GetDate() << " " << c.from.GetTime() << " + " << c.seconds);
        CBedrockDateTime got = c.from + c.seconds;
        EXPECT_EQ(got.GetDate(), c.want.GetDate());
        EXPECT_EQ(got.GetTime(), c.want.GetTime());
        if (c.from.HasTime() || c.seconds % 86400 == 0) {  // a partial day is lost without a time
            EXPECT_EQ(got - c.seconds, c.from);
        }
    }
    CBedrockDateTime end = At(2026, 3, 1, 8);
    end -= 86400;
    EXPECT_EQ(end, At(2026, 2, 28, 8));
    end += 2 * 86400;
    EXPECT_EQ(end, At(2026, 3, 2, 8));
}

TEST(BedrockDateTime, DayOfWeek) {
    EXPECT_EQ(At(1970, 1, 1).GetDayOfWeek(), 4);    // Thursday
    EXPECT_EQ(At(2026, 12, 27).GetDayOfWeek(), 0);  // Sunday
    EXPECT_EQ(At(2024, 2, 29).GetDayOfWeek(), 4);
    EXPECT_EQ(At(1969, 12, 31).GetDayOfWeek(), 3);
    EXPECT_EQ(CBedrockDateTime().GetDayOfWeek(), -1);
}

TEST(BedrockDateTime, MinuteNumbersCountFrom1970AndGoBack) {
    struct Case {
        CBedrockDateTime value;
        LONG minutes;
    };
    const Case cases[] = {
        {At(1970, 1, 1), 0},
        {At(1970, 1, 1, 0, 1, 59), 1},  // seconds are dropped
        {At(1970, 1, 2), 1440},
        {At(1969, 12, 31, 23, 59, 0), -1},
        {At(2000, 3, 1), 11'017 * 1440},
        {CBedrockDateTime::FromWords(20240229, -1), 19'782 * 1440},  // no time counts from midnight
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.GetMinuteNumber(), c.minutes) << c.value.GetDate();
        CBedrockDateTime back;
        back.SetMinuteNumber(c.minutes);
        EXPECT_EQ(back.GetMinuteNumber(), c.minutes);
        EXPECT_EQ(back.GetDate(), c.value.GetDate());
        EXPECT_EQ(back.GetTime(), c.value.HasTime() ? c.value.GetTime() / 60 * 60 : 0);
    }
    // Consecutive days are 1440 minutes apart across a leap day.
    EXPECT_EQ(At(2024, 3, 1).GetMinuteNumber() - At(2024, 2, 28).GetMinuteNumber(), 2 * 1440);
    EXPECT_EQ(CBedrockDateTime().GetMinuteNumber(), 0);
}

TEST(BedrockDateTime, SpansMoveValuesAndTodayComesFromTheClock) {
    CBedrockTimeSpan day(1, 0, 0, 0);
    EXPECT_EQ(day.GetTotalSeconds(), 86400);
    EXPECT_EQ(At(2024, 12, 31, 23, 0, 0) + CBedrockTimeSpan(3600), At(2025, 1, 1));
    CBedrockDateTime t = At(2024, 3, 1, 12, 0, 0);
    t -= day;
    EXPECT_EQ(t, At(2024, 2, 29, 12, 0, 0));
    EXPECT_LT(CBedrockTimeSpan(-1), CBedrockTimeSpan(0));

    testkit::ManualClock clock(1'000, 86'400 * 3 + 3600 + 5);  // 1970-01-04 01:00:05 UTC
    testkit::ScopedManualClock scoped(clock);
    setenv("TZ", "UTC", 1);
    tzset();
    CBedrockDateTime today;
    today.SetToday();
    EXPECT_EQ(today, At(1970, 1, 4, 1, 0, 5));
}

}  // namespace
