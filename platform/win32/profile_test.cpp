// Profile files: Windows' reading and writing rules, and calls between processes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "test_util.h"
#include "win32/profile.h"

namespace {

using win32_test::SessionTest;

class Win32Profile : public SessionTest {
protected:
    std::string ini;
    void SetUp() override {
        SessionTest::SetUp();
        ini = File("cmd.ini");
    }
};

constexpr const char* kSample =
    "; a comment\r\n"
    "[Settings]\r\n"
    "  Name  =  Smith  \r\n"
    "Quoted=\" Smith \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"abc'\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Num=42abc\r\n"
    "Neg=-7\r\n"
    "Hex=0x1F\r\n"
    "Word=abc\r\n"
    "\r\n"
    "[Fill]\n"
    "a=1\n";

TEST_F(Win32Profile, ReadsByWindowsRules) {
    testkit::WriteFileBytes(ini, kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        DWORD size;
        std::string want;
    } cases[] = {
        {"Settings", "Name", "d", 64, "Smith"},         // blanks trimmed
        {"SETTINGS", "nAmE", "d", 64, "Smith"},         // no regard to case
        {"Settings", "Quoted", "d", 64, " Smith "},     // one pair of quotes stripped
        {"Settings", "Single", "d", 64, "x"},           // single quotes too
        {"Settings", "Mixed", "d", 64, "\"abc'"},       // quotes that do not pair stay
        {"Settings", "Empty", "d", 64, ""},             // present and empty: not the default
        {"Settings", "NoEquals", "d", 64, ""},          // a line without "=" is a key
        {"Settings", "Missing", "dflt  ", 64, "dflt"},  // default, trailing blanks cut
        {"Settings", "Missing", nullptr, 64, ""},       // null default
        {"Nowhere", "Name", "d", 64, "d"},              // missing section
        {"Settings", "Name", "d", 3, "Sm"},             // cut to size - 1
        {"Settings", "Missing", "default", 4, "def"},   // the default is cut too
        {"Fill", "A", "d", 64, "1"},                    // LF lines read as well
        {"Settings", "; a comment", "d", 64, "d"},      // comments are no keys
    };
    for (const Case& c : cases) {
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        DWORD n = GetPrivateProfileString(c.section, c.key, c.def, buf, c.size, ini.c_str());
        EXPECT_EQ(std::string(buf), c.want) << c.section << "/" << c.key << " size " << c.size;
        EXPECT_EQ(n, c.want.size()) << c.section << "/" << c.key;
    }
    struct IntCase {
        const char* key;
        INT def;
        UINT want;
    } ints[] = {
        {"Num", 5, 42},  {"Neg", 5, static_cast<UINT>(-7)},
        {"Hex", 5, 31},  {"Word", 5, 0},  // a value without digits is 0
        {"Empty", 9, 9}, {"Missing", 5, 5},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(GetPrivateProfileInt("settings", c.key, c.def, ini.c_str()), c.want) << c.key;
    }
}

TEST_F(Win32Profile, ListsSectionsAndKeysWithDoubleNul) {
    testkit::WriteFileBytes(ini, "[One]\r\na=1\r\nbb=2\r\n[Two]\r\n");
    char buf[64];
    DWORD n = GetPrivateProfileString("one", nullptr, "ignored", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("a\0bb\0\0", 6));
    EXPECT_EQ(buf[n], '\0');
    n = GetPrivateProfileString(nullptr, nullptr, "ignored", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("One\0Two\0\0", 9));
    // Too small: cut, two NULs, size - 2.
    std::memset(buf, '#', sizeof buf);
    n = GetPrivateProfileString("One", nullptr, "", buf, 4, ini.c_str());
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(buf, 4), std::string("a\0\0\0", 4));
    // A section without keys: an empty list.
    n = GetPrivateProfileString("Two", nullptr, "x", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(Win32Profile, WritesWithWindowsRules) {
    struct Step {
        const char* section;
        const char* key;
        const char* value;
        std::string file_after;
    } steps[] = {
        {"Settings", "Max", "0", "[Settings]\r\nMax=0\r\n"},  // file and section made
        {"Settings", "Min", "0", "[Settings]\r\nMax=0\r\nMin=0\r\n"},
        {"settings", "MAX", "1", "[Settings]\r\nMax=1\r\nMin=0\r\n"},  // the key keeps its spelling
        {"Notification0", "Name", " Smith ", "[Settings]\r\nMax=1\r\nMin=0\r\n\r\n[Notification0]\r\nName= Smith \r\n"},
        {"Settings", "Done", "1", "[Settings]\r\nMax=1\r\nMin=0\r\nDone=1\r\n\r\n[Notification0]\r\nName= Smith \r\n"},
        {"Settings", "Min", nullptr, "[Settings]\r\nMax=1\r\nDone=1\r\n\r\n[Notification0]\r\nName= Smith \r\n"},
        {"Notification0", nullptr, nullptr, "[Settings]\r\nMax=1\r\nDone=1\r\n\r\n"},
        {"Nowhere", "x", nullptr, "[Settings]\r\nMax=1\r\nDone=1\r\n\r\n"},  // nothing to delete
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(WritePrivateProfileString(s.section, s.key, s.value, ini.c_str())) << s.section;
        EXPECT_EQ(testkit::ReadFileBytes(ini), s.file_after) << s.section << "/" << (s.key ? s.key : "(null)");
    }
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, ini.c_str()));  // flush
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", ini.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A deletion in a missing file makes no file.
    EXPECT_TRUE(WritePrivateProfileString("S", "k", nullptr, File("none.ini").c_str()));
    EXPECT_FALSE(std::filesystem::exists(File("none.ini")));
}

TEST_F(Win32Profile, EditsKeepOtherLinesAsTheyAre) {
    testkit::WriteFileBytes(ini, "; keep\n[S]\nk = v \n\n[T]\nx=1");
    ASSERT_TRUE(WritePrivateProfileString("S", "n", "2", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("T", "y", "3", ini.c_str()));
    EXPECT_EQ(testkit::ReadFileBytes(ini), "; keep\n[S]\nk = v \nn=2\r\n\n[T]\nx=1\r\ny=3\r\n");
}

TEST_F(Win32Profile, WinIniLivesInTheWindowsFolderAndMissingFilesAnswerTheDefault) {
    ASSERT_TRUE(WriteProfileString("Windows", "device", "PDF,pdf,PDF:"));
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectory(windows, MAX_PATH), 0u);
    EXPECT_EQ(testkit::ReadFileBytes(std::string(windows) + "/WIN.INI"), "[Windows]\r\ndevice=PDF,pdf,PDF:\r\n");
    char buf[64];
    EXPECT_EQ(GetProfileString("windows", "DEVICE", "", buf, sizeof buf), 12u);
    EXPECT_STREQ(buf, "PDF,pdf,PDF:");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "none", buf, sizeof buf, File("absent.ini").c_str()), 4u);
    EXPECT_STREQ(buf, "none");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Two processes write and read one command file 10,000 times each: every call
// is atomic, so no write is lost to the other's rewrite.
TEST_F(Win32Profile, TwoProcessesLoseNoUpdate) {
    ASSERT_TRUE(WritePrivateProfileString("Notification", "Max", "0", ini.c_str()));
    win32_test::Child a, b;
    constexpr int kRounds = 10000;
    std::string cmd_a = "profile-race " + ini + " Max Min " + std::to_string(kRounds);
    std::string cmd_b = "profile-race " + ini + " Min Max " + std::to_string(kRounds);
    // Both start before either answers.
    std::thread ta([&] { EXPECT_EQ(a.Send(cmd_a, 120000).substr(0, 2), "0 "); });
    std::string answer_b = b.Send(cmd_b, 120000);
    ta.join();
    EXPECT_EQ(answer_b.substr(0, 2), "0 ") << answer_b;
    EXPECT_EQ(GetPrivateProfileInt("Notification", "Max", 0, ini.c_str()), static_cast<UINT>(kRounds));
    EXPECT_EQ(GetPrivateProfileInt("Notification", "Min", 0, ini.c_str()), static_cast<UINT>(kRounds));
}

}  // namespace
