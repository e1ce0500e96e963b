// Message texts with "&1".."&3", the country's decimal separator and local
// date and time texts, files by pattern, code modules, and the clipboard
// shared with another process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "outside/weft/weft_canvas.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/user.h"

namespace {

// Checks the services around the editor: placeholder texts, country settings, dates and times,
// file listing, loaded code and the clipboard. The fixture gives each test its own session folder,
// so profile settings and C: files start fresh. It also fixes the time zone to UTC, so local times
// match the clock a test sets. The clipboard test drives a second process by text commands,
// because ownership can only be seen to change between processes.
class WeftServices : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        companion::SetCurrentClock(nullptr);
        unsetenv("COMPANION_SESSION");
    }
};

// Needs no session folder or clock, so it runs without the fixture.
TEST(WeftTexts, ParamTextFillsThePlaceholders) {
    // size is the buffer size told to the call. It can be smaller than the real array, which is
    // how cutting is tested.
    struct Case {
        const char* text;
        const char *a, *b, *c;
        int size;
        const char* want;
    };
    const Case cases[] = {
        {"\"&1\" was not found.", "Jane", nullptr, nullptr, 64, "\"Jane\" was not found."},
        {"&1 must be between &2 and &3 &4.", "Left", "0", "8.5", 64, "Left must be between 0 and 8.5 &4."},
        {"&3&2&1&1", "a", "b", "c", 64, "cbaa"},
        {"&1 &2", "&2", "x", nullptr, 64, "&2 x"},  // a value is not read again
        {"&2 stays", "x", nullptr, nullptr, 64, "&2 stays"},
        {"ends in &", "x", nullptr, nullptr, 64, "ends in &"},
        {"&1!", "a long value", nullptr, nullptr, 8, "a long "},  // cut to the buffer
        {"&&1", "z", nullptr, nullptr, 64, "&z"},
    };
    for (const Case& c : cases) {
        char text[64];
        // The call replaces the text in place, so it needs a writable copy with room for the
        // longer result.
        std::snprintf(text, sizeof text, "%s", c.text);
        int n = WeftParamText(text, c.size, c.a, c.b, c.c);
        EXPECT_STREQ(text, c.want) << c.text;
        // The returned length is that of the text after cutting: size 8 leaves 7 characters and
        // the NUL.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.want)));
    }
}

TEST_F(WeftServices, TheDecimalSeparatorAndLocalDateAndTimeTexts) {
    char text[80];
    EXPECT_EQ(WeftGetCIString(WEFT_CI_DECIMAL, text, sizeof text), 1);
    EXPECT_STREQ(text, ".");
    ASSERT_TRUE(WriteProfileString("intl", "sDecimal", ","));
    // WeftGetCIString reads the profile on each call, so the comma is seen at once.
    WeftResetCountryInfo();
    WeftGetCIString(WEFT_CI_DECIMAL, text, sizeof text);
    EXPECT_STREQ(text, ",");

    testkit::ManualClock clock(1000, 826162500);  // 1996-03-07 01:35:00 UTC, a Thursday
    companion::SetCurrentClock(&clock);
    WeftDateTimeRecord now{};
    WeftGetCurrentDateTime(&now);
    EXPECT_EQ(now.year, 1996);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 7);
    // seconds counts from midnight: 1 * 3600 + 35 * 60 = 5700.
    EXPECT_EQ(now.seconds, 5700);
    // 0 asks for the short form and 1 for the long one. The result is the text's length.
    EXPECT_EQ(WeftGetCurrentLocalDateString(0, text, sizeof text), 6);
    EXPECT_STREQ(text, "3/7/96");
    WeftGetCurrentLocalDateString(1, text, sizeof text);
    EXPECT_STREQ(text, "Thursday, March 7, 1996");
    WeftGetCurrentLocalTimeString(text, sizeof text);
    EXPECT_STREQ(text, "1:35 AM");
    // Only the difference matters, and unsigned subtraction gives it correctly even if the counter
    // wraps in between.
    uint32_t t0 = WeftGetCurrentTime();
    clock.Advance(2500);
    EXPECT_EQ(WeftGetCurrentTime() - t0, 2500u);

    struct Case {
        const char* shortPicture;
        const char* want;
    };
    // Repeating a letter pads the number or turns it into a short name: dd is 07, ddd is Thu, MMM
    // is Mar. Text in single quotes is copied as it is, and two quotes in a row make one
    // apostrophe.
    const Case pictures[] = {
        {"dd.MM.yyyy", "07.03.1996"}, {"ddd d MMM yy", "Thu 7 Mar 96"}, {"yyyy'-W'MM", "1996-W03"}, {"d''M", "7'3"}};
    for (const Case& c : pictures) {
        ASSERT_TRUE(WriteProfileString("intl", "sShortDate", c.shortPicture));
        WeftGetCurrentLocalDateString(0, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.shortPicture;
    }
    // Month 13 is no date, so the call returns 0 and leaves an empty text rather than the previous
    // one.
    WeftDateTimeRecord bad{1996, 13, 1, 0};
    EXPECT_EQ(WeftGetLocalDateString(&bad, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // A day's last second is 86399, so 86400 is the first value out of range.
    WeftDateTimeRecord late{1996, 3, 7, 86400};
    EXPECT_EQ(WeftGetLocalTimeString(&late, text, sizeof text), 0);
}

TEST_F(WeftServices, FilesByPatternInNameOrder) {
    std::filesystem::path folder = dir.path() / "session" / "filters";
    // This folder matches the pattern by name but must not be listed, since only files count.
    std::filesystem::create_directories(folder / "sub.awf");
    // b is created before a, so the expected order cannot come from the order of creation.
    // c.awf.bak has the ending only in its middle and must not match.
    for (const char* name : {"b.AWF", "a.awf", "notes.txt", "c.awf.bak"}) std::ofstream(folder / name) << "x";
    std::vector<std::string> seen;
    // A lambda without captures converts to the plain function pointer the call takes, so the list
    // has to travel through the user pointer.
    auto collect = [](const WeftFileSpec* spec, void* user) -> BOOL {
        static_cast<std::vector<std::string>*>(user)->push_back(spec->path);
        return TRUE;
    };
    EXPECT_EQ(WeftEnumerateFiles("C:\\filters", "*.awf", collect, &seen), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "C:\\filters\\a.awf");
    EXPECT_EQ(seen[1], "C:\\filters\\b.AWF");
    auto first = [](const WeftFileSpec*, void*) -> BOOL { return FALSE; };
    // The file whose callback returned FALSE is still counted, hence 1 and not 0.
    EXPECT_EQ(WeftEnumerateFiles("C:\\filters", "*.awf", first, nullptr), 1) << "the callback stops it";
    // No match is a normal result of 0. A missing folder or a pattern holding a path gives a
    // negative number instead.
    EXPECT_EQ(WeftEnumerateFiles("C:\\filters", "*.doc", collect, &seen), 0);
    EXPECT_LT(WeftEnumerateFiles("C:\\nowhere", "*.awf", collect, &seen), 0);
    EXPECT_LT(WeftEnumerateFiles("C:\\filters", "..\\*.awf", collect, &seen), 0) << "a pattern is no path";
}

TEST_F(WeftServices, CodeModulesAnswerTheirEntry) {
    std::string plugin = testkit::BinaryPath("weft_test_code.so");
    win32::SetDriveFolder('D', std::filesystem::path(plugin).parent_path().string());
    WeftFileSpec spec;
    ASSERT_TRUE(WeftMakeFileSpec("D:\\", "weft_test_code.so", &spec));
    HMODULE module = nullptr;
    FARPROC entry = WeftOpenCode(&spec, &module);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(module, nullptr);
    // FARPROC carries no real signature, so the pointer must be cast to the function's own type
    // before the call. It must not be called once WeftCloseCode has run.
    EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(entry)(2, 3), 5);
    WeftCloseCode(module);
    ASSERT_TRUE(WeftMakeFileSpec("D:\\", "missing.awf", &spec));
    EXPECT_EQ(WeftOpenCode(&spec, &module), nullptr);
    // module still held the closed handle from before, so this shows that a failed open clears it.
    EXPECT_EQ(module, nullptr);
    win32::SetDriveFolder('D', "");
}

// Gives "none" when there is no text, the same word the child process answers with. The caller
// owns the handle it gets, so the text is copied out before the handle is unlocked and disposed
// of.
std::string ClipText() {
    HGLOBAL h = WeftGetClipText();
    if (!h) return "none";
    std::string text(static_cast<const char*>(WeftLockHandle(h)));
    GlobalUnlock(h);
    WeftDisposeHandle(h);
    return text;
}

TEST_F(WeftServices, ClipboardTextAndPicturesChangeOwnerBetweenProcesses) {
    testkit::ChildProcess child(testkit::BinaryPath("weft_child"));
    EXPECT_FALSE(WeftOwnsClipboard()) << "nothing put yet";
    // 24 counts the whole literal with its closing NUL. Reading back stops at the NUL inside it,
    // after 15 characters.
    ASSERT_TRUE(WeftPutClipText(nullptr, "Dear\tSir\r\nHello\0ignored", 24));
    EXPECT_TRUE(WeftOwnsClipboard());
    EXPECT_TRUE(WeftIsClipTypeAvail(WEFT_CLIP_TEXT));
    EXPECT_FALSE(WeftIsClipTypeAvail(WEFT_CLIP_PICTURE));
    EXPECT_EQ(child.Send("owns"), "0");
    EXPECT_EQ(ClipText(), "Dear\tSir\r\nHello") << "up to its NUL";
    // Here the length leaves out the NUL: "Dear Sir" is exactly 8 characters.
    ASSERT_TRUE(WeftPutClipText(nullptr, "Dear Sir", 8));
    EXPECT_EQ(child.Send("clip-get"), "Dear Sir") << "the child sees it";

    EXPECT_EQ(child.Send("clip-text Madam"), "ok");
    EXPECT_FALSE(WeftOwnsClipboard()) << "another process took the clipboard";
    EXPECT_EQ(child.Send("owns"), "1");
    EXPECT_EQ(ClipText(), "Madam");

    // The picture has 2 by 1 pixels but a size of 40 by 20. The child reports the size, so both
    // must survive the trip.
    const uint32_t pixels[] = {0xFF000000u, 0xFFFFFFFFu};
    WeftGraphic g = WeftNewGraphic(40, 20, pixels, 2, 1, "p");
    ASSERT_TRUE(WeftPutClipPicture(nullptr, g));
    // Disposing of the graphic before the clipboard is read shows that the clipboard does not
    // depend on the caller's object.
    WeftDisposeGraphic(g);
    EXPECT_TRUE(WeftOwnsClipboard());
    EXPECT_TRUE(WeftIsClipTypeAvail(WEFT_CLIP_PICTURE));
    EXPECT_FALSE(WeftIsClipTypeAvail(WEFT_CLIP_TEXT)) << "putting replaces what was there";
    EXPECT_EQ(child.Send("clip-picture"), "40x20");
    EXPECT_EQ(child.Send("clip-get"), "none");
    // The picture handed back belongs to the caller, who disposes of it.
    WeftGraphic back = WeftGetClipPicture();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixels[1], 0xFFFFFFFFu);
    WeftDisposeGraphic(back);
}

}  // namespace
