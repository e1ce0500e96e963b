#include "store/collation.h"

#include <gtest/gtest.h>

#include "win32/win32.h"

namespace {

class Collation : public ::testing::TestWithParam<LCID> {
protected:
    void TearDown() override { RestoreEngineCollation(xbase::Collation::Identity()); }
};

TEST_P(Collation, UnitSeparatorRanksBelowKeyCharacters) {
    SetEngineCollation(GetParam());
    EXPECT_EQ(CollationRank(31), 1);
    for (int c = 32; c < 256; ++c) EXPECT_GT(CollationRank(static_cast<unsigned char>(c)), 1) << c;
    // "A", unit separator, ... sorts before "A" followed by any key character.
    for (int c : {int{' '}, int{'0'}, int{'A'}, int{'a'}, 0xC4, 0xE9}) {
        const char sep[] = {'A', 31};
        const char other[] = {'A', static_cast<char>(c)};
        EXPECT_EQ(CollationCompareBytes(sep, other, 2), -1) << c;
    }
}

TEST_P(Collation, TextAndByteComparisons) {
    SetEngineCollation(GetParam());
    EXPECT_EQ(CollationCompareTexts("AB", "ABC"), -1);
    EXPECT_EQ(CollationCompareTexts("ABC", "AB"), 1);
    EXPECT_EQ(CollationCompareTexts("AB", "AB"), 0);
    EXPECT_EQ(CollationCompareTexts("", ""), 0);
    EXPECT_EQ(CollationCompareBytes("ABX", "ABY", 2), 0);
    EXPECT_EQ(CollationCompareBytes("A", "B", 1), -1);
    EXPECT_EQ(CollationCompareBytes("B", "A", 1), 1);
    // Letters order by the locale, not by byte value: a before B.
    EXPECT_EQ(CollationCompareBytes("a", "B", 1), -1);
    // Every pair of different bytes has one order.
    for (int a = 0; a < 256; ++a) {
        for (int b = a + 1; b < 256; ++b) {
            const char x = static_cast<char>(a), y = static_cast<char>(b);
            ASSERT_EQ(CollationCompareBytes(&x, &y, 1), -CollationCompareBytes(&y, &x, 1)) << a << " " << b;
        }
    }
}

TEST_P(Collation, UpperCaseTableAndMaximalKey) {
    SetEngineCollation(GetParam());
    std::string text = "abc xyz 09";
    CollationUpperInPlace(text);
    EXPECT_EQ(text, "ABC XYZ 09");
    std::string accented = "\xe4\xe9";  // a-umlaut, e-acute
    CollationUpperInPlace(accented);
    EXPECT_EQ(accented, "\xc4\xc9");

    const std::string top = CollationMaximalKey();
    ASSERT_EQ(top.size(), 50u);
    const unsigned char last = static_cast<unsigned char>(top[0]);
    for (int c = 0; c < 256; ++c) EXPECT_LE(CollationRank(static_cast<unsigned char>(c)), CollationRank(last));
    EXPECT_EQ(top, std::string(50, static_cast<char>(last)));
}

TEST_P(Collation, Predecessor) {
    SetEngineCollation(GetParam());
    for (int c = 0; c < 256; ++c) {
        const unsigned char ch = static_cast<unsigned char>(c);
        const unsigned char p = CollationPredecessor(ch);
        bool hasLower = false;
        for (int q = 0; q < 256; ++q) hasLower |= CollationRank(static_cast<unsigned char>(q)) + 1 == CollationRank(ch);
        if (!hasLower) {
            EXPECT_EQ(p, ch) << c;  // no byte ranks just below: unchanged
        } else {
            EXPECT_EQ(CollationRank(p) + 1, CollationRank(ch)) << c;
            for (int q = 0; q < p; ++q) EXPECT_NE(CollationRank(static_cast<unsigned char>(q)) + 1, CollationRank(ch));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, Collation, ::testing::Values(LCID{0x0409}, LCID{0x041D}));

TEST(CollationTables, GetAndRestore) {
    SetEngineCollation(0x041D);
    const xbase::Collation swedish = GetEngineCollation();
    SetEngineCollation(0x0409);
    const xbase::Collation english = GetEngineCollation();
    RestoreEngineCollation(swedish);
    EXPECT_EQ(GetEngineCollation().rank, swedish.rank);
    RestoreEngineCollation(english);
    EXPECT_EQ(GetEngineCollation().upper, english.upper);
    RestoreEngineCollation(xbase::Collation::Identity());
}

}  // namespace
