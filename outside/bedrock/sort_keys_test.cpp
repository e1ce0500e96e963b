// The formatting objects, the number format text and the path archive form.
#include <gtest/gtest.h>

#include "mfc/archive.h"
#include "mfc/file.h"
#include "outside/bedrock/bedrock.h"
#include "outside/bedrock/sort_keys.h"

namespace {

// Checks the formatting objects by their exact output, mostly with tables of input and expected
// text. The number cases first pin down the format text and its layout, then the objects that
// build on them; dates, spans and pictures follow. Several tests reuse one output string, so each
// call has to replace what the previous one left. The last test sends two paths through an archive
// in memory and checks the stored bytes as well as the values read back.
TEST(BedrockNumberFormat, TextPerDecimalPlaces) {
    EXPECT_STREQ(BedrockGetNumberFormat(0), "#,##0");
    EXPECT_STREQ(BedrockGetNumberFormat(2), "#,##0.00");
    EXPECT_STREQ(BedrockGetNumberFormat(-1), "#,##0");
    EXPECT_STREQ(BedrockGetNumberFormat(40), "#,##0.000000000000000");
}

TEST(BedrockNumberFormat, LaysOutStoredNumbers) {
    struct Case {
        const char* number;
        const char* format;
        const char* want;
    };
    const Case cases[] = {
        {"1234567", "#,##0", "1,234,567"},
        {"   1234.5", "#,##0.00", "1,234.50"},
        {"-1234.565", "#,##0.00", "-1,234.57"},  // half away from zero
        {"999.995", "#,##0.00", "1,000.00"},     // the carry reaches a new digit
        {"9.5", "0", "10"},
        {"-0.004", "0.00", "0.00"},  // no minus on a number rounded to zero
        {"0", "#,##0", "0"},
        {"", "#,##0.0", "0.0"},
        {"42", "$#,##0.00 net", "$42.00 net"},
        {"12.3abc", "0.000", "12.300"},
        {"123456", "0", "123456"},  // no comma, no groups
        {"5", "Qty ", "Qty 5"},     // no digit part: the number after the literals
    };
    for (const auto& c : cases)
        EXPECT_STREQ(BedrockFormatNumberText(c.number, c.format), c.want) << c.number << " " << c.format;
}

TEST(BedrockSortKey, NumberObjects) {
    CBedrockSortKeyD d;
    // One decimal place gives the format "#,##0.0", which the following calls on this object
    // share.
    d.Init(BedrockGetNumberFormat(1));
    CString out;
    d.FormatNumber("1234.56", out);
    EXPECT_STREQ(out, "1,234.6");
    d.FormatLong(-5000, out);
    EXPECT_STREQ(out, "-5,000.0");
    // 0.25 is exact in binary, so its text is 0.2500000000 and the dropped 5 rounds up to 0.3.
    d.FormatDouble(0.25, out);
    EXPECT_STREQ(out, "0.3");
    d.ParseNumber("$-1,234.50", out);
    EXPECT_STREQ(out, "-1234.50");
    // "7.0" takes three characters, so three blanks fill the width of six.
    d.FormatNumberWidth("7", out, 6);
    EXPECT_STREQ(out, "   7.0");

    // Style 9 is out of range and falls back to style 0, hence the same text as the first row.
    const struct {
        int style;
        const char* want;
    } styles[] = {{0, "12,346"}, {1, "$12,345.68"}, {2, "12346"}, {9, "12,346"}};
    for (const auto& s : styles) {
        CBedrockSortKeyA a;
        a.Init(s.style);
        a.FormatNumber("12345.678", out);
        EXPECT_STREQ(out, s.want) << s.style;
    }
    // A number object leaves a date alone.
    out = "kept";
    d.FormatDateTime(CBedrockDateTime(2026, 1, 5, 9, 5, 0), out, 0);
    EXPECT_STREQ(out, "kept");
}

TEST(BedrockSortKey, DateStyles) {
    const CBedrockDateTime monday(2026, 1, 5, 9, 5, 0);
    CBedrockDateTime noTime(2026, 1, 5, 0, 0, 0);
    // Clearing the time differs from midnight: this value prints no time at all, while the
    // December 31 case at 0:00 prints 12:00 AM.
    noTime.ClearTime();
    const struct {
        int style;
        CBedrockDateTime value;
        int flags;
        const char* want;
    } cases[] = {
        {0, monday, 0, "1/5/2026 9:05 AM"},
        {0, monday, 1, "1/5/2026"},
        {1, noTime, 0, "Monday, January 5, 2026"},
        {2, monday, 1, "2026-01-05"},
        {3, CBedrockDateTime(2026, 12, 31, 0, 0, 0), 0, "Dec 31, 2026 12:00 AM"},
        {3, CBedrockDateTime(2026, 12, 31, 13, 30, 0), 0, "Dec 31, 2026 1:30 PM"},
        {7, noTime, 0, "1/5/2026"},
        {0, CBedrockDateTime(), 0, ""},
    };
    for (const auto& c : cases) {
        CBedrockSortKeyB b;
        b.Init(c.style);
        // The old text shows that an empty date overwrites the output with an empty string instead
        // of leaving it alone.
        CString out = "old";
        b.FormatDateTime(c.value, out, c.flags);
        EXPECT_STREQ(out, c.want) << c.style;
    }
}

TEST(BedrockSortKey, DateSpans) {
    CBedrockSortKeyE e;
    e.Init(0);
    const CBedrockDateTime start(2026, 1, 5, 9, 0, 0);
    CString out;
    e.FormatDateTimeRange(start, out, 90, 1);
    EXPECT_STREQ(out, "1/5/2026 9:00 AM - 10:30 AM");
    // A full day later the clock time is the same but the date is not, so the end must repeat its
    // date.
    e.FormatDateTimeRange(start, out, 24 * 60, 1);
    EXPECT_STREQ(out, "1/5/2026 9:00 AM - 1/6/2026 9:00 AM");
    e.FormatDateTimeRange(start, out, 0, 1);
    EXPECT_STREQ(out, "1/5/2026 9:00 AM");
    // Two days without times: both ends show only their dates, although the start has a time.
    e.FormatDateTimeRange(start, out, 2 * 24 * 60, 0);
    EXPECT_STREQ(out, "1/5/2026 - 1/7/2026");
}

TEST(BedrockSortKey, Pictures) {
    struct Case {
        // The fill is a character code, where 0 means that the text ends at the first place that
        // cannot be filled. A nonzero skip passes over characters of the value that do not fit.
        int caseMode, fill, skip, max;
        const char* picture;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {0, 0, 1, 95, "(###) ###-####", "2065551234", "(206) 555-1234"},
        {0, 0, 1, 95, "(###) ###-####", "206-555-1234", "(206) 555-1234"},  // unfit characters passed over
        {0, 0, 1, 95, "(###) ###-####", "20655", "(206) 55"},               // ends at the first unfilled place
        {0, '_', 1, 95, "###-###", "12", "12_-___"},
        {0, 0, 0, 95, "###-###", "12a456", "12"},  // without skipping an unfit character ends it
        {0, 0, 1, 95, ">&&-###", "ab123", "AB-123"},
        {0, 0, 1, 95, "^@@@@@@@@@@@", "mcdonald jr", "Mcdonald Jr"},
        {1, 0, 1, 95, "@@@", "abc", "ABC"},
        {0, 0, 1, 95, "\\#@@", "ab", "#ab"},
        {0, 0, 1, 4, "@@@@@@", "abcdef", "abcd"},
        {0, 0, 1, 95, "<", "MiXeD", "mixed"},  // a case mark alone keeps the whole text
    };
    for (const auto& c : cases) {
        // A new object per row keeps the picture and modes of one case out of the next.
        CBedrockSortKeyC key(c.caseMode, c.fill, c.skip, c.max);
        key.SetParameters(c.picture);
        CString out;
        key.GetText(c.text, out);
        EXPECT_STREQ(out, c.want) << c.picture << " " << c.text;
    }
}

TEST(BedrockPath, ArchiveRoundTrip) {
    CMemFile file;
    {
        // The inner scope ends the storing archive before the file is measured and read.
        CArchive ar(&file, CArchive::store);
        ar << CBedrockPath("C:\\zel\\letters\\a.doc") << CBedrockPath();
        // Closing flushes the archive's buffer; until then the file may lack bytes that the length
        // check counts.
        ar.Close();
    }
    // The framework's string form: a length byte, then the text.
    ASSERT_EQ(file.GetLength(), 1u + 20u + 1u);
    // The path has 20 characters, and the empty path after it adds a single zero length byte,
    // which makes 22 bytes in all.
    EXPECT_EQ(file.GetData()[0], 20);
    // Writing left the file position at the end, so loading must start again from the first byte.
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    // Both paths start with text, so that the empty one has to be really loaded to pass.
    CBedrockPath first("x"), second("y");
    ar >> first >> second;
    EXPECT_STREQ(static_cast<const char*>(first), "C:\\zel\\letters\\a.doc");
    EXPECT_TRUE(second.IsEmpty());
}

}  // namespace
