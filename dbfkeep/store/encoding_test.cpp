#include "store/encoding.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Encoding, IntToBytes4IsMostSignificantFirst) {
    const auto b = IntToBytes4(1000000);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x0F);
    EXPECT_EQ(b[2], 0x42);
    EXPECT_EQ(b[3], 0x40);
    for (int v : {0, 1, -1, 1000000, INT_MAX, INT_MIN, 0x12345678}) {
        EXPECT_EQ(BytesToInt4(IntToBytes4(v).data()), v) << v;
    }
    const uint8_t neg[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(BytesToInt4(neg), -2);
}

TEST(Encoding, Int6Texts) {
    EXPECT_EQ(EncodeInt6(0), "      ");
    EXPECT_EQ(DecodeInt6("      "), 0);
    EXPECT_EQ(DecodeInt6(EncodeInt6(20260101)), 20260101);
    EXPECT_EQ(EncodeInt6(1), "     !");
    EXPECT_EQ(EncodeInt6(64), "    ! ");
    EXPECT_EQ(EncodeInt6(INT_MAX), "!_____");
    for (int v : {1, 63, 64, 4095, 4096, 86399, 20261221, INT_MAX, -1, INT_MIN}) {
        const std::string e = EncodeInt6(v);
        ASSERT_EQ(e.size(), 6u);
        for (char c : e) {
            EXPECT_GE(c, 32);
            EXPECT_LE(c, 95);
        }
        EXPECT_EQ(DecodeInt6(e), v) << v;
    }
}

TEST(Encoding, Int6TextsCompareInValueOrder) {
    const int values[] = {0, 1, 31, 32, 63, 64, 65, 4095, 4096, 262143, 262144, 1 << 24, 20260101, 1 << 30, INT_MAX};
    for (size_t i = 1; i < std::size(values); ++i) {
        EXPECT_LT(EncodeInt6(values[i - 1]), EncodeInt6(values[i])) << values[i];
    }
}

TEST(Encoding, DateTimeKey) {
    struct Case {
        int date, time;
        const char* key;
    } cases[] = {
        {20261221, 3723, "202612210102"},  {0, 3723, ""},           {19990101, 0, "199901010000"},
        {20000229, 86399, "200002292359"}, {5, 60, "000000050001"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTimeKey(c.date, c.time), c.key) << c.date;
}

TEST(Encoding, NumberKeys) {
    struct Case {
        const char* text;
        int width, decimals;
        const char* key;
    } cases[] = {
        {"12.5", 8, 2, "   12.50"},
        {"-12345", 5, 0, "-2345"},  // the sign replaces the first digit
        {"7", 3, 0, "  7"},
        {"-3", 5, 0, "   -3"},
        {"12345", 3, 0, "345"},      // digits that do not fit are
                                     // cut on the left
        {"1.2399", 6, 2, "  1.23"},  // extra decimals are cut, not rounded
        {"42", 6, 2, " 42.00"},
        {"0", 1, 0, "0"},
        {"", 4, 0, "    "},
        {"  9", 3, 0, "  9"},
        {"-1.5", 3, 1, "-.5"},  // the lost sign takes the first position
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNumberKey(c.text, c.width, c.decimals), c.key) << c.text;
}

TEST(Encoding, SignedNumberKeys) {
    struct Case {
        const char* text;
        int width, decimals;
        const char* key;
    } cases[] = {
        {"-3", 5, 0, "-0003"},
        {"3", 5, 0, "00003"},
        {"12.5", 8, 2, "00012.50"},
        {"-12.5", 8, 2, "-0012.50"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSignedNumberKey(c.text, c.width, c.decimals), c.key) << c.text;
}

TEST(Encoding, TrimNumberText) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"  12.500", "12.5"},
        {"3.000", "3"},
        {"100", "100"},
        {"  100", "100"},
        {"0.0", "0"},
        {"1.05", "1.05"},
        {"   ", ""},
        // Only the first 30 characters are looked at.
        {"                         12.5000000", "12.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(TrimNumberText(c.text), c.trimmed) << c.text;
}

}  // namespace
