#include "standin/text_1252.h"

#include <gtest/gtest.h>

namespace {

using standin::Utf8From1252;
using standin::Utf8To1252;

TEST(Text1252, EveryByteGoesToUtf8AndBack) {
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        std::string back;
        ASSERT_TRUE(Utf8To1252(Utf8From1252(one), back)) << b;
        EXPECT_EQ(back, one) << b;
    }
}

TEST(Text1252, CharactersOfBothHalves) {
    struct Case {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xe9"},    // e-acute, the Latin-1 half
        {"\xc3\x85sa", "\xc5sa"},      // A-ring
        {"Bj\xc3\xb8rn", "Bj\xf8rn"},  // o-slash
        {"\xe2\x82\xac"
         "5",
         "\x80"
         "5"},                                       // the euro sign, in 0x80-0x9F
        {"\xc5\x93uvre", "\x9cuvre"},                // oe
        {"\xe2\x80\x9cq\xe2\x80\x9d", "\x93q\x94"},  // curly quotes
    };
    for (const Case& c : cases) {
        std::string ansi;
        ASSERT_TRUE(Utf8To1252(c.utf8, ansi)) << c.utf8;
        EXPECT_EQ(ansi, c.ansi) << c.utf8;
        EXPECT_EQ(Utf8From1252(c.ansi), c.utf8) << c.utf8;
    }
}

TEST(Text1252, RefusesWhatItCannotCarryAndNamesIt) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string bad;
    } cases[] = {
        {"Greek",
         "\xce\xb1"
         "beta",
         "\xce\xb1"},
        {"CJK after good text", "ok\xc3\xa9\xe6\x97\xa5", "\xe6\x97\xa5"},
        {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"Latin-1 byte, not UTF-8", "caf\xe9", "\\xE9"},
        {"cut-off sequence", "a\xc3", "\\xC3"},
        {"overlong slash", "\xc0\xaf", "\\xC0"},
        {"surrogate", "\xed\xa0\x80", "\\xED"},
        {"lone continuation byte", "\x80", "\\x80"},
    };
    for (const Case& c : cases) {
        std::string out = "untouched", bad;
        EXPECT_FALSE(Utf8To1252(c.utf8, out, &bad)) << c.name;
        EXPECT_EQ(out, "untouched") << c.name;
        EXPECT_EQ(bad, c.bad) << c.name;
    }
}

}  // namespace
