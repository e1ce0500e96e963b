// Preferences named by string ids, international date and time texts, unique
// file names and files by number.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/weft/weft.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "win32/profile.h"
#include "win32/ui_script.h"
#include "win32/user.h"

namespace {

// The string table behind the ids the tests use. Ids 999 and 5, which they ask for as well, have
// no entry here.
const Win32StringEntry kStrings[] = {{100, "Mail"}, {101, "Post Office"}, {102, "Tries"}};
const Win32ExportEntry kNoExports[] = {{0, nullptr, nullptr}};
// The 3 is the length of kStrings and has to change with it. The export count is 0, so the single
// null entry of kNoExports is not counted.
const Win32PluginExports kTable = {WIN32_PLUGIN_EXPORTS_VERSION, kNoExports, 0, kStrings, 3, nullptr};

class Weft : public testkit::TempDirTest {
protected:
    // The session variable is set before any toolkit call, so that the preferences file and the C:
    // paths end up below the test's own temporary folder, where the tests look for them natively.
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        // Without these two the host's own temp settings cannot decide where a unique name with no
        // folder goes.
        unsetenv("TMP");
        unsetenv("TEMP");
        // An ASSERT, because the ids in the tests mean nothing until the string table is
        // registered.
        ASSERT_TRUE(WeftSetResourceInstance(win32::RegisterStaticModule(&kTable)));
        WeftSetPrefsFile(nullptr);
    }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }
    // Reads the raw bytes, with no line-end translation. A file that cannot be opened reads as an
    // empty string, so a failed comparison may also mean a missing file.
    std::string Read(const std::string& native) {
        std::ifstream in(native, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(Weft, PreferencesAreNamedByStringIds) {
    char buf[64];
    // A missing key returns -1 and still copies the default into the buffer.
    EXPECT_EQ(WeftGetPrefsString(100, 101, "none", buf, sizeof buf), -1) << "missing";
    EXPECT_STREQ(buf, "none");
    EXPECT_TRUE(WeftWritePrefsString(100, 101, "\\\\server\\po"));
    EXPECT_TRUE(WeftWritePrefsString(100, 999, ""));
    // The result is the length without the NUL: two backslashes, "server", one backslash and "po"
    // make 2 + 6 + 1 + 2 = 11.
    EXPECT_EQ(WeftGetPrefsString(100, 101, "none", buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "\\\\server\\po");
    // A buffer of 5 holds 4 characters and the NUL, and the result counts what was copied, not the
    // full 11.
    EXPECT_EQ(WeftGetPrefsString(100, 101, "", buf, 5), 4) << "cut to the buffer";
    EXPECT_STREQ(buf, "\\\\se");
    EXPECT_EQ(WeftGetPrefsString(100, 999, "x", buf, sizeof buf), 0) << "present but empty is not missing";
    EXPECT_EQ(WeftGetPrefsInt(100, 102, 7), 7);
    EXPECT_TRUE(WeftWritePrefsString(100, 102, "3"));
    EXPECT_EQ(WeftGetPrefsInt(100, 102, 7), 3);
    std::string ini = Read(dir.path().string() + "/session/WINDOWS/weft.ini");
    EXPECT_NE(ini.find("[Mail]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Post Office=\\\\server\\po"), std::string::npos) << ini;
    EXPECT_NE(ini.find("#999="), std::string::npos) << "an id without a text: " << ini;
}

TEST_F(Weft, DateAndTimeTextsFollowTheCountrySettings) {
    WeftDateTime when{1996, 3, 7, 14, 5, 0};
    // A null separator or clock makes WriteProfileString delete the key, so the first row checks
    // the defaults. In the formats D stands for the separator: with "." set, "dDMDyyyy" gives
    // 7.3.1996, while "yy M" has no D and keeps its blank.
    struct Case {
        const char* date_sep;
        const char* clock;
        const char* format;
        const char* date;
        const char* time;
    } cases[] = {
        {nullptr, nullptr, "MDdDyy", "3/7/96", "2:05 PM"},
        {".", "1", "dDMDyyyy", "7.3.1996", "14:05"},
        {"-", "0", "yy M", "96 3", "2:05 PM"},
    };
    // Both keys are written for each row, so no row depends on what the one before it left.
    for (const Case& c : cases) {
        EXPECT_TRUE(WriteProfileString("intl", "sDate", c.date_sep));
        EXPECT_TRUE(WriteProfileString("intl", "iTime", c.clock));
        char buf[32];
        EXPECT_EQ(WeftDateTimeToString(&when, c.format, buf, sizeof buf), static_cast<int>(strlen(c.date)));
        EXPECT_STREQ(buf, c.date) << c.format;
        WeftGetTimeString(&when, buf, sizeof buf);
        EXPECT_STREQ(buf, c.time) << c.format;
    }
    // Hour 0 is the edge of the 12-hour clock: it has to read as 12 AM, not as 0.
    WeftDateTime midnight{2001, 1, 1, 0, 30, 0};
    EXPECT_TRUE(WriteProfileString("intl", "iTime", "0"));
    char buf[32];
    WeftGetTimeString(&midnight, buf, sizeof buf);
    EXPECT_STREQ(buf, "12:30 AM");
    EXPECT_EQ(WeftGetCIInt(WEFT_CI_MEASURE), 1);
}

TEST_F(Weft, UniqueNamesAndFilesByNumber) {
    std::string folder = "C:\\updates";
    std::filesystem::create_directories(dir.path() / "session/updates");
    WeftFileSpec a, b;
    ASSERT_TRUE(WeftCreateUniqueFileName(folder.c_str(), &a));
    ASSERT_TRUE(WeftAppendFileExt(&a, ".upd"));
    // The file has to exist before the second name is asked for, as it is what the second name
    // must keep clear of.
    ASSERT_EQ(WeftCreateFile(&a), 0);
    ASSERT_TRUE(WeftCreateUniqueFileName(folder.c_str(), &b));
    EXPECT_STRNE(a.path, b.path);
    EXPECT_EQ(std::string(a.path).substr(0, folder.size() + 1), folder + "\\");
    EXPECT_EQ(std::string(a.path).substr(std::strlen(a.path) - 4), ".upd");

    int f = WeftOpenFile(&a, WEFT_OPEN_WRITE | WEFT_OPEN_SHARED);
    ASSERT_GT(f, 0);
    // Six bytes are written, XY replaces "cd" from position 2, and "!" goes on at position 6, the
    // end. That gives "abXYef!", which is checked in the file below.
    EXPECT_EQ(WeftWriteFile(f, "abcdef", 6), 6);
    EXPECT_EQ(WeftSetFilePos(f, WEFT_FROM_START, 2), 2);
    EXPECT_EQ(WeftWriteFile(f, "XY", 2), 2);
    EXPECT_EQ(WeftSetFilePos(f, WEFT_FROM_END, 0), 6);
    EXPECT_EQ(WeftWriteFile(f, "!", 1), 1);
    EXPECT_EQ(WeftCloseFile(f), 0);
    EXPECT_LT(WeftCloseFile(f), 0) << "closed numbers are gone";
    EXPECT_LT(WeftWriteFile(f, "x", 1), 0);
    std::string native = dir.path().string() + "/session/updates/" + std::string(a.path).substr(folder.size() + 1);
    EXPECT_EQ(Read(native), "abXYef!");
    EXPECT_EQ(WeftDeleteFile(&a), 0);
    EXPECT_FALSE(std::filesystem::exists(native));
    EXPECT_LT(WeftDeleteFile(&a), 0);

    WeftFileSpec missing;
    EXPECT_FALSE(WeftCreateUniqueFileName("C:\\no such folder", &missing));
    // The file was deleted above, so opening it to read must fail with a negative number.
    EXPECT_LT(WeftOpenFile(&a, WEFT_OPEN_READ), 0);
    WeftFileSpec temp;
    ASSERT_TRUE(WeftCreateUniqueFileName(nullptr, &temp)) << "the temp folder by default";
}

TEST_F(Weft, MemoryStringsAndAlerts) {
    HGLOBAL h = WeftNewHandle(40);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WeftGetHandleSize(h), 40);
    auto* p = static_cast<unsigned char*>(WeftLockHandle(h));
    ASSERT_NE(p, nullptr);
    // Byte 39 is the last of the 40 asked for, so the zeroing has to reach the end.
    EXPECT_EQ(p[39], 0) << "zeroed";
    GlobalUnlock(h);
    WeftDisposeHandle(h);
    WeftDisposeIfHandle(nullptr);
    void* q = WeftNewPointer(10);
    ASSERT_NE(q, nullptr);
    WeftDisposePointer(q);

    char buf[WEFT_STRING_SIZE];
    EXPECT_EQ(DLLGetStrResource(buf, 101, nullptr), 11);
    EXPECT_STREQ(buf, "Post Office");
    // An id without a string gives length 0 and an empty buffer, not what the call before left
    // there.
    EXPECT_EQ(DLLGetStrResource(buf, 5, nullptr), 0);
    EXPECT_STREQ(buf, "");

    // Cleared first so that entry 0 of the log can only be the alert's.
    win32::ClearUiLog();
    WeftStopAlert("It broke.");
    ASSERT_EQ(win32::UiLog().size(), 1u);
    EXPECT_NE(win32::UiLog()[0].find("\"It broke.\" type=0x10"), std::string::npos) << win32::UiLog()[0];
    WeftSetCursor(WEFT_CURSOR_BUSY);
    EXPECT_EQ(WeftGetCursor(), WEFT_CURSOR_BUSY);
}

}  // namespace
