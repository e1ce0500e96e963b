// The character sets of the import filters.
#include "import_charsets/import_charsets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Buffer(int charSet, std::string bytes) {
    ConvertCharSetBuffer(charSet, bytes.data(), bytes.data(), bytes.size());
    return bytes;
}

TEST(ImportCharsets, LettersOfEachSetBecomeTheirAnsiLetters) {
    struct Case {
        int charSet;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        // DOS code page 437: u-umlaut, a-umlaut, o-umlaut, sharp s, E-acute
        {CHARSET_DOS, "\x81\x84\x94\xE1\x90", "\xFC\xE4\xF6\xDF\xC9"},
        // Macintosh: A-umlaut, a-umlaut, e-acute, the table's P, ] and o-umlaut at 0xB0
        {CHARSET_MAC, "\x80\x8A\x8E\xAB\xE7\xB0", "\xC4\xE4\xE9\x50\x5D\xF6"},
        {CHARSET_ANSI, "\x80\x8A\xFF", "\x80\x8A\xFF"},
        {7, "\x81\x84", "\x81\x84"},  // an unknown set converts nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        EXPECT_EQ(Buffer(c.charSet, c.from), c.to);
        std::string text = c.from;
        ConvertCharSetText(c.charSet, text.data());
        EXPECT_EQ(text, c.to);
    }
}

TEST(ImportCharsets, TextBelow0x80IsUnchangedInEverySet) {
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
    for (int set : {CHARSET_ANSI, CHARSET_DOS, CHARSET_MAC}) EXPECT_EQ(Buffer(set, ascii), ascii) << set;
    for (int c = 0; c < 0x80; ++c) EXPECT_EQ(MacToAnsi[c], c);
}

TEST(ImportCharsets, TheTextFormStopsAtItsZeroAndTheBufferFormDoesNot) {
    std::string bytes("\x8A\0\x8A", 3);
    std::string text = bytes;
    ConvertCharSetText(CHARSET_MAC, text.data());
    EXPECT_EQ(text, std::string("\xE4\0\x8A", 3));
    EXPECT_EQ(Buffer(CHARSET_MAC, bytes), std::string("\xE4\0\xE4", 3));
    std::string into(3, 'x');
    ConvertCharSetBuffer(CHARSET_DOS, "\x81\0\x84", into.data(), 3);
    EXPECT_EQ(into, std::string("\xFC\0\xE4", 3));
}

TEST(ImportCharsets, ConvertingTwiceIsNotTheIdentity) {
    EXPECT_EQ(Buffer(CHARSET_MAC, Buffer(CHARSET_MAC, "\x80")), "\x83");  // 0x80 -> 0xC4 -> 0x83
    EXPECT_NE(Buffer(CHARSET_DOS, Buffer(CHARSET_DOS, "\x81")), Buffer(CHARSET_DOS, "\x81"));
    // The table is a mapping, not a permutation: the entries listed twice.
    EXPECT_EQ(MacToAnsi[0x9A], MacToAnsi[0xB0]);
}

}  // namespace
