// The Word driver's registration strings and its folders.
#include "wordsteer/word_driver_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "testkit/temp_dir.h"
#include "win32/registry.h"
#include "win32/session.h"

namespace {

using namespace wordsteer;

// Every test gets its own session folder under the temp directory, and paths on drive C: resolve
// inside it. TearDown also clears TMP, so a value set by one test cannot reach the next one in the
// same process.
class WordDriverSetupTest : public testkit::TempDirTest {
protected:
    void SetUp() override { setenv("COMPANION_SESSION", File("session").c_str(), 1); }
    void TearDown() override {
        unsetenv("COMPANION_SESSION");
        unsetenv("TMP");
    }
};

TEST_F(WordDriverSetupTest, TheRegistrationStringsNameTheClassTheFactoryServes) {
    const Win32PluginExports table = {WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, kWordDriverStrings,
                                      kWordDriverStringCount,       nullptr};
    HMODULE module = win32::RegisterStaticModule(&table);
    ASSERT_NE(module, nullptr);
    char text[256];
    // LoadString returns the number of characters it copied, 0 for an id that is not in the table.
    // The ASSERT therefore stops the test before an unfilled buffer is compared.
    ASSERT_GT(LoadString(module, 50001, text, sizeof text), 0);
    // The text form has 32 hex digits, 4 hyphens and 2 braces, 38 characters, plus the terminating
    // null.
    OLECHAR clsid[39];
    (void)StringFromGUID2(kWordDriverClass, clsid, 39);  // 39 characters always fit
    std::string expected = std::string(kWordDriverProgId) + "|";
    // The expected text is built from kWordDriverClass itself, so the registration string and the
    // class id cannot drift apart unnoticed. A class id holds ASCII characters only, so narrowing
    // each one loses nothing.
    for (const OLECHAR* c = clsid; *c; ++c) expected += static_cast<char>(*c);
    EXPECT_EQ(std::string(text), expected + "|LocalServer");
    ASSERT_GT(LoadString(module, 50000, text, sizeof text), 0);
    EXPECT_STREQ(text, "302|Microsoft Word 6.x - 7.0");
    ASSERT_GT(LoadString(module, 50003, text, sizeof text), 0);
    EXPECT_STREQ(text, "Microsoft Word 6.x - 7.0 Template|Microsoft Word 6.x - 7.0 Template (*.adt)|ADT");
    ASSERT_GT(LoadString(module, 57344, text, sizeof text), 0);
    EXPECT_STREQ(text, "Zel Word Driver");
    (void)FreeLibrary(module);
}

TEST_F(WordDriverSetupTest, WordsStartupFolder) {
    // The rows fix the order of the sources. A non-empty STARTUP-PATH wins, less its trailing
    // backslash; otherwise StartUp is added to the folder of the Open command's program. New
    // counts only when there is no Open command: with "WINWORD.EXE /n" under Open, which names no
    // folder, the result is empty although New has a full path.
    const struct {
        const char* startupPath;  // null: no options key
        const char* openCommand;  // null: no key
        const char* newCommand;
        const char* expected;
    } cases[] = {
        {"C:\\Users\\Me\\StartUp\\", "C:\\WINWORD\\WINWORD.EXE /n", nullptr, "C:\\Users\\Me\\StartUp"},
        {"C:\\Mine", nullptr, nullptr, "C:\\Mine"},
        {"", "C:\\WINWORD\\WINWORD.EXE /n", nullptr, "C:\\WINWORD\\StartUp"},
        {nullptr, nullptr, "D:\\MSOFFICE\\WINWORD\\WINWORD.EXE", "D:\\MSOFFICE\\WINWORD\\StartUp"},
        {nullptr, "WINWORD.EXE /n", "D:\\WINWORD\\WINWORD.EXE", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        (void)RegDeleteKey(HKEY_CURRENT_USER, "Software\\Microsoft\\word\\7.0\\options");  // may not be there
        // All rows share one session, so keys left by the previous row would decide this one.
        // Command goes before its parent because RegDeleteKey can refuse a key that still has
        // subkeys.
        for (const char* verb : {"Open", "New"}) {
            const std::string key = std::string("Word.Document.6\\Shell\\") + verb;
            (void)RegDeleteKey(HKEY_CLASSES_ROOT, (key + "\\Command").c_str());  // as above
            (void)RegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
        }
        if (c.startupPath != nullptr) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\word\\7.0\\options", &key), ERROR_SUCCESS);
            // The size counts the terminating null, so the empty path of the third row is stored
            // as a one-byte value and differs from a missing key.
            ASSERT_EQ(RegSetValueEx(key, "STARTUP-PATH", 0, REG_SZ, reinterpret_cast<LPCBYTE>(c.startupPath),
                                    static_cast<DWORD>(std::strlen(c.startupPath) + 1)),
                      ERROR_SUCCESS);
            (void)RegCloseKey(key);
        }
        for (auto [verb, command] : {std::pair{"Open", c.openCommand}, std::pair{"New", c.newCommand}}) {
            if (command == nullptr) continue;
            const std::string key = std::string("Word.Document.6\\Shell\\") + verb + "\\Command";
            // RegSetValue creates the missing keys on the path and sets the default value, where a
            // shell command is kept.
            ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, command, 0), ERROR_SUCCESS);
        }
        EXPECT_EQ(WordStartupFolder(), c.expected) << (c.startupPath ? c.startupPath : "(no option)");
    }
}

TEST_F(WordDriverSetupTest, TheTempFolderWithoutItsSeparator) {
    setenv("TMP", "C:\\WORK\\TEMP\\", 1);
    EXPECT_EQ(WordTempFolder(), File("session") + "/WORK/TEMP");  // C: is the session folder
    unsetenv("TMP");
    const std::string folder = WordTempFolder();
    // With TMP unset the folder is not a fixed one, so only its form is checked. Calling back() on
    // an empty string is undefined, hence the ASSERT first.
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    EXPECT_NE(folder.back(), '\\');
}

}  // namespace
