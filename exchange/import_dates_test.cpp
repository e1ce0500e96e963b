// Dates given as text in an imported file, in the forms of the
// international settings and of ISO 8601.
#include "exchange/import_dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using exchange_dates::DateSettings;
using exchange_dates::ParseImportDate;

// Sets the order and separator and leaves the AM and PM texts at their defaults.
DateSettings Order(int order, char separator = '/') {
    DateSettings s;
    s.order = order;
    s.separator = separator;
    return s;
}

TEST(ImportDates, TheFormsOfTheSettingsAndOfIso8601Read) {
    struct Case {
        const char* text;
        int order;
        int date;
        int seconds;  // -1: no time
    };
    // The same "1/5/2020" appears under orders 0 and 1 to show day and month changing places, and
    // the years 29 and 30 sit on either side of the century split.
    const Case cases[] = {
        {"01/05/2020", 0, 20200105, -1},
        {"1/5/2020", 0, 20200105, -1},
        {"1/5/2020", 1, 20200501, -1},
        {"2020/1/5", 2, 20200105, -1},
        {"2020-1-5", 0, 20200105, -1},  // a year of four digits in front reads year first
        {"05.01.2020", 1, 20200105, -1},
        {"1/5/29", 0, 20290105, -1},
        {"1/5/30", 0, 19300105, -1},
        {"1/5/2020 2:30 PM", 0, 20200105, 14 * 3600 + 30 * 60},
        {"1/5/2020 12:05 am", 0, 20200105, 5 * 60},
        {"1/5/2020 14:30:15", 0, 20200105, 14 * 3600 + 30 * 60 + 15},
        {"2020-01-05", 1, 20200105, -1},
        {"2020-01-05T14:30", 0, 20200105, 14 * 3600 + 30 * 60},
        {"2020-01-05 14:30:15.250Z", 0, 20200105, 14 * 3600 + 30 * 60 + 15},
        {"20200105", 1, 20200105, -1},
        {"202001051430", 0, 20200105, 14 * 3600 + 30 * 60},
        {"20200105T143015", 0, 20200105, 14 * 3600 + 30 * 60 + 15},
        {"  29/02/1996  ", 1, 19960229, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int date = 0, seconds = 0;
        // ASSERT ends the test at a refused text, since date and seconds would then hold no result
        // to compare.
        ASSERT_TRUE(
            ParseImportDate(c.text, static_cast<int>(std::string(c.text).size()), Order(c.order), date, seconds));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(seconds, c.seconds);
    }
}

TEST(ImportDates, TextsThatAreNoDateAreRefused) {
    // Several entries sit one step from a valid text: seven or nine digits in the compact form, a
    // fifth year digit, a T with no time after it, February 29 outside a leap year. The last
    // begins with a full-width digit, whose bytes are not read as a digit.
    for (const char* text : {"", "   ", "soon", "13/01/2020", "02/30/2020", "2/29/2019", "1/5", "1/5/2020 25:00",
                             "1/5/2020 13:00 PM", "2020-13-01", "2020-01-05T", "2020010", "202001051", "1/5/20200",
                             "1/5/2020 x", "2020-01-05+02:00", "0000-01-05", "１/5/2020"}) {
        SCOPED_TRACE(text);
        int date = 0, seconds = 0;
        EXPECT_FALSE(ParseImportDate(text, static_cast<int>(std::string(text).size()), Order(0), date, seconds));
    }
}

TEST(ImportDates, TheSettingsSeparatorAndAmPmTextsAreTaken) {
    // The bar is not among the separators ReadShortDate takes by itself, so this text reads only
    // if the setting is used. Likewise "nm" would be left over as unread text if s.pm were
    // ignored. Order 1 makes 5 the day, and 3:00 becomes hour 15.
    DateSettings s = Order(1, '|');
    std::snprintf(s.pm, sizeof s.pm, "%s", "nm");
    int date = 0, seconds = 0;
    // The length is 16, the full text without its terminating null.
    ASSERT_TRUE(ParseImportDate("5|1|2020 3:00 nm", 16, s, date, seconds));
    EXPECT_EQ(date, 20200105);
    EXPECT_EQ(seconds, 15 * 3600);
}

}  // namespace
