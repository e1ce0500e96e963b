// The date arithmetic against the standard library's calendar for every date
// of 1901 to 2099, and the 1900 cases where the two part.
#include <chrono>

#include "test_calendar.h"

namespace {

using calendar_test::CalendarTest;
using namespace std::chrono;

TEST_F(CalendarTest, EveryDateFrom1901To2099MatchesTheCalendar) {
    int mismatches = 0;
    for (int y = 1901; y <= 2099; ++y) {
        sys_days newYear{year(y) / January / 1};
        // c_encoding gives 0 for Sunday, where the week rule needs 7; GetDayWeekNumPos makes the
        // same change.
        unsigned s = weekday(newYear).c_encoding();
        if (s == 0) s = 7;
        for (sys_days d = newYear; year_month_day(d).year() == year(y); d += days(1)) {
            year_month_day ymd(d);
            // -1 is not a valid result here, so a value left unwritten shows up as a mismatch.
            int16_t dayOfYear = -1, week = -1, wd = -1;
            getDayWeekNumPos(CalendarDateFirst(y, static_cast<int>(unsigned(ymd.month()))),
                             CalendarDateSecond(static_cast<int>(unsigned(ymd.day()))), &dayOfYear, &week, &wd);
            // The difference counts from 0, the day of the year from 1.
            int expectedDay = static_cast<int>((d - newYear).count()) + 1;
            int expectedWeek = (expectedDay + static_cast<int>(s) - 1) / 7;
            if (dayOfYear != expectedDay || wd != static_cast<int>(weekday(d).c_encoding()) || week != expectedWeek) {
                // Details are printed for the first five differences; the counting goes on, and
                // the final check fails on any.
                if (++mismatches <= 5)
                    ADD_FAILURE() << y << "-" << unsigned(ymd.month()) << "-" << unsigned(ymd.day()) << ": day "
                                  << dayOfYear << " week " << week << " weekday " << wd;
            }
        }
        for (unsigned m = 1; m <= 12; ++m) {
            int16_t n = 0;
            // The second half of the date is ignored, so an arbitrary number must not change the
            // result.
            findTotDaysInMonth(CalendarDateFirst(y, static_cast<int>(m)), 12345, &n);
            auto last = year_month_day_last(year(y), month_day_last(month(m)));
            // && stops at an equal month length, so the counter rises only on a difference.
            if (n != static_cast<int>(unsigned(last.day())) && ++mismatches <= 5)
                ADD_FAILURE() << y << "-" << m << ": " << n << " days";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(CalendarTest, WorkedExamplesAndThe1900Cases) {
    // For 1 March 1900, c is 112 and 1 January comes out as a Sunday, a day early, while
    // February's 29 days make the day number 61, one too many. The two cancel in the weekday, (61
    // + 0 - 1) % 7 = 4, a Thursday, but not in the week, (61 + 7 - 1) / 7 = 9.
    const struct {
        int year, month, day;
        int16_t dayOfYear, week, weekday;
    } cases[] = {
        {1996, 1, 1, 1, 0, 1},  // a Monday, in week 0
        {1996, 12, 25, 360, 51, 3}, {1996, 3, 1, 61, 8, 5},
        {1995, 1, 1, 1, 1, 0},   // a year that starts on a Sunday starts in week 1
        {1900, 3, 1, 61, 9, 4},  // counts February 1900 with 29 days
    };
    for (const auto& c : cases) {
        int16_t dayOfYear = -1, week = -1, wd = -1;
        getDayWeekNumPos(CalendarDateFirst(c.year, c.month), CalendarDateSecond(c.day), &dayOfYear, &week, &wd);
        EXPECT_EQ(dayOfYear, c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(week, c.week) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(wd, c.weekday) << c.year << "-" << c.month << "-" << c.day;
    }
    // 1900 and 2100 are common years by the century rule and 2000 is a leap year. Months 13 and 0
    // show that a number out of range gives 31.
    const struct {
        int year, month;
        int16_t days;
    } months[] = {{1900, 2, 28}, {2000, 2, 29},  {1996, 2, 29},  {1997, 2, 28},  {2100, 2, 28},
                  {1996, 4, 30}, {1996, 11, 30}, {1996, 12, 31}, {1996, 13, 31}, {1996, 0, 31}};
    for (const auto& m : months) {
        int16_t n = 0;
        findTotDaysInMonth(CalendarDateFirst(m.year, m.month), 0, &n);
        EXPECT_EQ(n, m.days) << m.year << "-" << m.month;
    }
}

}  // namespace
