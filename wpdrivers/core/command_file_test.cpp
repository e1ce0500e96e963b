/*
 * Pins down the hex text and the file names as exact strings, since both are formats that other
 * code can depend on. The cases concentrate on the edges: bytes above 127, malformed digits,
 * overlong input and paths that almost match.
 */
#include "wpcore/command_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace wpcore;

TEST(HexText, EncodesEachByteAsTwoUpperCaseDigits) {
    EXPECT_EQ(EncodeHex("            "), "202020202020202020202020");
    // 0xE9 and 0x01 check that high bytes are not sign-extended and that small ones keep their
    // leading zero.
    EXPECT_EQ(EncodeHex("Az\xE9\x01"), "417AE901");
    EXPECT_EQ(EncodeHex(""), "");
}

TEST(HexText, DecodesPairsIntoAtMostTwelveBytes) {
    struct Case {
        const char* hex;
        const char* id;
    } cases[] = {
        {"417AE9", "Az\xE9"},
        {"417ae9", "Az\xE9"},  // lower-case digits
        {"4G41",
         "\x40"
         "A"},                                           // a non-digit counts 0
        {"", ""},                                        // empty id
        {"31323334353637383930414243", "1234567890AB"},  // the 13th byte is dropped
        {"202020202020202020202020", "            "},
    };
    for (const auto& c : cases) {
        char id[WPD_ID_SIZE];
        // Filling the buffer with 'x' first proves that DecodeHex itself clears what it does not
        // write.
        std::memset(id, 'x', sizeof id);
        DecodeHex(c.hex, id);
        EXPECT_STREQ(id, c.id) << c.hex;
        EXPECT_EQ(id[WPD_ID_SIZE - 1], '\0') << c.hex;
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('g'), 0);
}

TEST(CommandFileName, IsTheSignedByteSumOfTheTitleInLowerCaseHex) {
    // Twelve pairs of '2' (50) and '0' (48) sum to 12 * 98 = 1176, which is 498 in hex.
    EXPECT_EQ(CommandFilePath("C:\\TEMP", "202020202020202020202020", ".ini"), "C:\\TEMP\\498.ini");
    EXPECT_EQ(CommandFilePath("C:\\TEMP", "AB", ".mrg"), "C:\\TEMP\\83.mrg");
    // Bytes above 127 count negative.
    EXPECT_EQ(TitleChecksum("A\xFF"), "40");
}

// Folder and name compare without regard to case, but the extension must be digits only, so
// 498.ini is refused.
TEST(ClipboardFile, OnlyTheBridgesOwnFileInTheTempFolderQualifies) {
    const std::string title = "202020202020202020202020";  // checksum 498
    struct Case {
        const char* path;
        bool accepted;
    } cases[] = {
        {"C:\\TEMP\\498.0", true},    {"c:\\temp\\498.123", true},
        {"C:\\TEMP\\498.", false},    {"C:\\TEMP\\498.1a", false},
        {"C:\\TEMP\\499.1", false},   {"C:\\TEMP\\sub\\498.1", false},
        {"C:\\DOCS\\498.1", false},   {"C:\\DOCS\\letter.doc", false},
        {"C:\\TEMP\\498.ini", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsClipboardFile(c.path, "C:\\TEMP", title), c.accepted) << c.path;
}

}  // namespace
