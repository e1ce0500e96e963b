// The Word driver application in the test's process: its registration
// strings, its folders, its priority and its message boxes.
#include "wordsteer/word_driver_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "testkit/temp_dir.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/shell.h"
#include "win32/ui_script.h"

namespace {

using namespace wordsteer;

// Points the layer at a session folder inside the test's own temp directory, so that paths on C:
// land there.
class WordDriverAppTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        // The log is emptied because a test compares it as a whole.
        win32::ClearUiLog();
    }
    void TearDown() override {
        // Environment variables outlive a test in the same process. TMP is removed here too, in
        // case a test stops before its own unsetenv.
        unsetenv("COMPANION_SESSION");
        unsetenv("TMP");
    }
    void SetCommand(const char* verb, const char* command) {
        const std::string key = std::string("Word.Document.6\\Shell\\") + verb + "\\Command";
        // RegSetValue writes the key's unnamed value, the one WordStartupFolder reads with
        // RegQueryValue.
        ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, command, 0), ERROR_SUCCESS);
    }
};

TEST_F(WordDriverAppTest, TheRegistrationStringsNameTheClassTheProgramServes) {
    CWordDriverApp app;
    const struct {
        UINT id;
        const char* text;
    } cases[] = {
        {50000, "302|Microsoft Word 6.x - 7.0"},
        {50001, "Zel.Word6Drv.1|{6D2F8B31-4E5A-11D0-8B72-0040C7D2E826}|LocalServer"},
        {50002, "Microsoft Word 6.x - 7.0 Document|Microsoft Word 6.x - 7.0 Document (*.doc)|DOC"},
        {50003, "Microsoft Word 6.x - 7.0 Template|Microsoft Word 6.x - 7.0 Template (*.adt)|ADT"},
        {57344, "Zel Word Driver"},
    };
    for (const auto& c : cases) EXPECT_EQ(app.LoadText(c.id), c.text) << c.id;
    // The same class id as in string 50001, written as numbers, so the text and the factory's
    // parsed id are checked against an independent value.
    const CLSID expected = {0x6D2F8B31, 0x4E5A, 0x11D0, {0x8B, 0x72, 0x00, 0x40, 0xC7, 0xD2, 0xE8, 0x26}};
    EXPECT_TRUE(app.GetFactory().GetClassID() == expected);
    EXPECT_EQ(app.GetFactory().ProgID(), "Zel.Word6Drv.1");
}

TEST_F(WordDriverAppTest, ItsBoxesComeToTheFrontAndItRunsAtHighPriority) {
    (void)SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);  // always succeeds
    // The priority was set to normal just before, so the high priority seen next can only come
    // from this constructor.
    CWordDriverApp app;
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), HIGH_PRIORITY_CLASS);
    (void)app.ShowMessage(wpcore::IDS_DELETE_FAILED, "C:\\x.ini");  // only OK
    // The type 0x10030 is MB_ICONEXCLAMATION (0x30) plus the MB_SETFOREGROUND (0x10000) that
    // DoMessageBox adds.
    EXPECT_EQ(
        win32::UiLog(),
        std::vector<std::string>{
            R"(messagebox "Zel Word Driver" "Unable to delete file \"C:\\x.ini\"." type=0x10030 answer=1 default)"});
}

TEST_F(WordDriverAppTest, TheMacroFolderIsWordsStartupFolder) {
    // The rows follow the order of the search: a startup path wins, an empty one falls back to the
    // open command, and New counts only without an Open key. In the fifth row Open exists but
    // names no folder, so the result is empty although New has a full path.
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
    // Registry keys last from row to row, so each row first removes what an earlier one may have
    // set.
    for (const auto& c : cases) {
        (void)RegDeleteKey(HKEY_CURRENT_USER, "Software\\Microsoft\\word\\7.0\\options");  // may not be there
        // The Command key goes before its parent, because RegDeleteKey on Windows NT refuses a key
        // that still has subkeys.
        for (const char* verb : {"Open", "New"}) {
            const std::string key = std::string("Word.Document.6\\Shell\\") + verb;
            (void)RegDeleteKey(HKEY_CLASSES_ROOT, (key + "\\Command").c_str());  // as above
            (void)RegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
        }
        if (c.startupPath != nullptr) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\word\\7.0\\options", &key), ERROR_SUCCESS);
            // The size of a REG_SZ value includes the terminating null, hence the + 1.
            ASSERT_EQ(RegSetValueEx(key, "STARTUP-PATH", 0, REG_SZ, reinterpret_cast<LPCBYTE>(c.startupPath),
                                    static_cast<DWORD>(std::strlen(c.startupPath) + 1)),
                      ERROR_SUCCESS);
            (void)RegCloseKey(key);
        }
        if (c.openCommand != nullptr) SetCommand("Open", c.openCommand);
        if (c.newCommand != nullptr) SetCommand("New", c.newCommand);
        EXPECT_EQ(WordStartupFolder(), c.expected) << (c.startupPath ? c.startupPath : "(no option)");
    }
    // The program asks once and keeps what it found.
    CWordDriverApp app;
    // The last row left no keys, so this app finds no folder. It keeps that empty answer after the
    // Open command appears, while a new app object searches again and finds it.
    EXPECT_EQ(app.GetMacroDir(), "");
    SetCommand("Open", "C:\\WINWORD\\WINWORD.EXE");
    EXPECT_EQ(app.GetMacroDir(), "");
    EXPECT_EQ(CWordDriverApp().GetMacroDir(), "C:\\WINWORD\\StartUp");
}

TEST_F(WordDriverAppTest, TheTempFolderWithoutItsSeparator) {
    setenv("TMP", "C:\\WORK\\TEMP\\", 1);
    // One trailing separator is gone, and the rest of the path is kept.
    EXPECT_EQ(WordTempFolder(), File("session") + "/WORK/TEMP");  // C: is the session folder
    EXPECT_EQ(CWordDriverApp().GetTempDir(), File("session") + "/WORK/TEMP");
    unsetenv("TMP");
    const std::string folder = WordTempFolder();
    // This must stop the test on an empty string, since back() below would be undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    EXPECT_NE(folder.back(), '\\');
}

}  // namespace
