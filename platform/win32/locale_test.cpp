// Locale setting and the collation tables: pinned checksums, orders, case maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32/locale.h"
#include "win32/win32.h"

namespace {

// Exercises the locale calls against the real embedded tables for English and Swedish. The
// checksums pin the table contents, while the other tests check the resulting orders, flags, error
// codes and case maps. Cmp and ExpectAscending carry most of the order checks. The user default
// locale is shared by the whole process, so the test that changes it also puts it back.
constexpr LCID kEnglish = 0x0409;
constexpr LCID kSwedish = 0x041D;

// Passes explicit lengths, so the NUL-terminated form (-1) needs direct calls to CompareString.
int Cmp(LCID l, const std::string& a, const std::string& b, DWORD flags = 0) {
    return CompareString(l, flags, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
}

TEST(Win32Locale, TablesNeverChangeSilently) {
    // Index order on disk depends on these tables. A deliberate change raises the
    // table's version and updates the checksum here in the same commit.
    struct Pin {
        LCID locale;
        uint32_t version, checksum;
    };
    // The checksum leaves out locale and version, hence the separate checks on them below.
    const Pin pins[] = {{kEnglish, 1, 0x8c572736u}, {kSwedish, 1, 0x8ac5b772u}};
    for (const Pin& p : pins) {
        win32::CollationInfo info;
        ASSERT_TRUE(win32::GetCollationInfo(p.locale, &info));
        EXPECT_EQ(info.locale, p.locale);
        EXPECT_EQ(info.version, p.version);
        // Prints the actual checksum in hex, the form used in the pins.
        EXPECT_EQ(info.checksum, p.checksum) << std::hex << info.checksum;
    }
}

TEST(Win32Locale, ValidLocalesAndTheUserDefault) {
    EXPECT_TRUE(IsValidLocale(kEnglish, LCID_INSTALLED));
    EXPECT_TRUE(IsValidLocale(kSwedish, LCID_SUPPORTED));
    EXPECT_FALSE(IsValidLocale(0x0407, LCID_INSTALLED));
    EXPECT_FALSE(IsValidLocale(0x12345, LCID_INSTALLED));
    // Holds when COMPANION_USER_LCID is unset or itself names 0x0409, as the default is read from
    // there first.
    EXPECT_EQ(GetUserDefaultLCID(), kEnglish);
    win32::SetUserDefaultLCID(kSwedish);
    EXPECT_EQ(GetUserDefaultLCID(), kSwedish);
    EXPECT_EQ(Cmp(LOCALE_USER_DEFAULT, "\xe5", "z"), CSTR_GREATER_THAN);  // Swedish order now
    // 0 drops the Swedish choice; tests running later in the same process would otherwise inherit
    // it.
    win32::SetUserDefaultLCID(0);
    EXPECT_EQ(GetUserDefaultLCID(), kEnglish);
    EXPECT_EQ(Cmp(LOCALE_USER_DEFAULT, "\xe5", "z"), CSTR_LESS_THAN);
    // Clears the last error so that the check below cannot pass on a stale value.
    SetLastError(0);
    EXPECT_EQ(Cmp(0x0407, "a", "b"), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The locale and texts are valid here, so the unknown flag bit is what makes the call fail.
    EXPECT_EQ(Cmp(kEnglish, "a", "b", 0x10000), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// Each string sorts strictly before the next.
void ExpectAscending(LCID l, const std::vector<std::string>& order) {
    // Compares neighbours only, but in both directions. Writing i + 1 < size() instead of i <
    // size() - 1 avoids unsigned wrap-around on an empty list.
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_EQ(Cmp(l, order[i], order[i + 1]), CSTR_LESS_THAN) << order[i] << " < " << order[i + 1];
        EXPECT_EQ(Cmp(l, order[i + 1], order[i]), CSTR_GREATER_THAN) << order[i + 1] << " > " << order[i];
    }
}

TEST(Win32Locale, SingleCharacterOrders) {
    // Blank, punctuation, symbols, digits, letters; lower before upper; plain
    // before accented.
    ExpectAscending(kEnglish,
                    {" ", "_", "-", ",",    "!",    ".",    "'",    "(",    "@", "&", "+",    "<",    "$", "0",   "1",
                     "9", "a", "A", "\xe1", "\xc1", "\xe5", "\xe4", "\xe6", "b", "o", "\xf6", "\xf8", "z", "\xfe"});
    // In Swedish the letters \xe5, \xe4 and \xf6 follow z, whereas the English list above has them
    // beside a and o.
    ExpectAscending(kSwedish,
                    {"a", "A", "\xe1", "z", "\xe5", "\xc5", "\xe4", "\xc4", "\xe6", "\xf6", "\xd6", "\xf8", "\xb5"});
    ExpectAscending(kEnglish, {"u", "\xfc", "v", "y", "\xfd"});
    ExpectAscending(kSwedish, {"u", "v", "y", "\xfc", "\xfd", "z"});  // u-umlaut sorts as a kind of y
    // Control characters are ignored: equal to each other and to nothing.
    EXPECT_EQ(Cmp(kEnglish, "\x01", "\x02"), CSTR_EQUAL);
    // The control character has no primary weight, so both sides run out at once on every level.
    EXPECT_EQ(Cmp(kEnglish, "\x1f", ""), CSTR_EQUAL);
    EXPECT_EQ(Cmp(kEnglish, "a", "a"), CSTR_EQUAL);
}

TEST(Win32Locale, EveryTableIsATotalPreorder) {
    for (LCID l : {kEnglish, kSwedish}) {
        std::vector<int> bytes(256);
        for (int i = 0; i < 256; ++i) bytes[i] = i;
        // Explicit counts of 1 let byte 0 be compared like any other instead of ending the text.
        auto cmp = [l](int a, int b) {
            char x = static_cast<char>(a), y = static_cast<char>(b);
            return CompareString(l, 0, &x, 1, &y, 1);
        };
        for (int a = 0; a < 256; ++a) {
            // The results are 1, 2 and 3, so swapping the arguments must turn r into 4 - r: 1
            // becomes 3 and 2 stays 2. With a equal to b this demands 2, and a failed call (0)
            // cannot satisfy it.
            for (int b = 0; b < 256; ++b) ASSERT_EQ(cmp(a, b), 4 - cmp(b, a)) << l << " " << a << " " << b;
        }
        // Sorting needs a consistent comparison; the loop above has already ended the test if
        // swapping arguments gave contradictory answers.
        std::stable_sort(bytes.begin(), bytes.end(), [&](int a, int b) { return cmp(a, b) == CSTR_LESS_THAN; });
        for (int i = 0; i < 256; ++i) {
            // Checks all later pairs, not just neighbours, which catches cycles such as a < b < c
            // < a that the swap check cannot see.
            for (int j = i + 1; j < 256; ++j) ASSERT_NE(cmp(bytes[i], bytes[j]), CSTR_GREATER_THAN);
        }
    }
}

TEST(Win32Locale, TextsCompareLetterFirstThenAccentThenCase) {
    // The literals are split because a hex escape takes in every hex digit after it: "\xe1b" would
    // be read as one escape, not as \xe1 and b.
    ExpectAscending(kEnglish, {"ab", "Ab",
                               "\xe1"
                               "b",
                               "\xc1"
                               "b",
                               "ac"});
    ExpectAscending(kEnglish, {"Aa", "a\xe1"});     // an accent anywhere outweighs case
    ExpectAscending(kEnglish, {"a", "ab", "abc"});  // a text sorts before the longer texts it begins
    // A control character inside a text is skipped, so it neither ends the text nor shifts the
    // letters after it.
    EXPECT_EQ(Cmp(kEnglish,
                  "a\x01"
                  "b",
                  "ab"),
              CSTR_EQUAL);
    EXPECT_EQ(Cmp(kEnglish, "ABC", "abc", NORM_IGNORECASE), CSTR_EQUAL);
    // This flag drops the accent level, while the case level still runs and finds no difference.
    EXPECT_EQ(Cmp(kEnglish,
                  "\xe1"
                  "b",
                  "ab", NORM_IGNORENONSPACE),
              CSTR_EQUAL);
    const char* s = "abc";
    // Takes the -1 path, where the length comes from strlen.
    EXPECT_EQ(CompareString(kEnglish, 0, s, -1, "abd", -1), CSTR_LESS_THAN);
}

TEST(Win32Locale, LCMapStringUpperAndLowerCase) {
    // Position i here pairs with position i in upper, so the same two strings test both
    // directions. The pairs are not a fixed distance apart: \xe0 goes with \xc0, but \xff with
    // \x9f.
    const std::string lower = "abz\xe0\xe6\xf0\xfe\xff\x9a\x9c\x9e";
    const std::string upper = "ABZ\xc0\xc6\xd0\xde\x9f\x8a\x8c\x8e";
    // Characters without a single-byte counterpart stay: sharp s, micro, division.
    const std::string same =
        "\xdf\xb5\xf7"
        "1 !";
    for (LCID l : {kEnglish, kSwedish}) {
        char out[64];
        int n = LCMapString(l, LCMAP_UPPERCASE, lower.data(), static_cast<int>(lower.size()), out, sizeof out);
        // With an explicit count no NUL is written, so the result must be built from n.
        EXPECT_EQ(std::string(out, n), upper);
        n = LCMapString(l, LCMAP_LOWERCASE, upper.data(), static_cast<int>(upper.size()), out, sizeof out);
        EXPECT_EQ(std::string(out, n), lower);
        n = LCMapString(l, LCMAP_UPPERCASE, same.data(), static_cast<int>(same.size()), out, sizeof out);
        EXPECT_EQ(std::string(out, n), same);
    }
    char out[8];
    EXPECT_EQ(LCMapString(kEnglish, LCMAP_UPPERCASE, "abc", -1, out, sizeof out), 4);  // the NUL counts
    EXPECT_STREQ(out, "ABC");
    // Size query: the same 4 as above, without a buffer.
    EXPECT_EQ(LCMapString(kEnglish, LCMAP_UPPERCASE, "abc", -1, nullptr, 0), 4);
    // Ten characters do not fit in eight, so the call fails instead of cutting the text short.
    EXPECT_EQ(LCMapString(kEnglish, LCMAP_UPPERCASE, "abcdefghij", 10, out, sizeof out), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(LCMapString(kEnglish, 0x1, "abc", 3, out, sizeof out), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace
