// Word through its WordBasic object, with the stand-in Word as a real
// process: found running or started and waited for, the template added to
// each new object, and each operation's WordBasic calls with their types.
#include "wordsteer/word_application.h"

#include "test_word_fixture.h"
#include "win32/profile.h"

namespace {

using namespace wordsteer;
using wordsteer_test::PollClock;

class WordApplicationTest : public wordsteer_test::WordSessionTest {
protected:
    std::string TemplateAdd() const { return "33144 BSTR:C:\\ZEL\\zel_main.dot|I2:1"; }
};

TEST_F(WordApplicationTest, ConnectsToARunningWordAtOnce) {
    StartWord();
    PollClock clock(false);
    Install(clock);
    CWordApplication word(Program());
    ASSERT_TRUE(word.Connect());
    EXPECT_EQ(clock.sleeps(), 0);  // no start, no wait
    EXPECT_EQ(Lines("start").size(), 1u);
    EXPECT_EQ(CallsOfLastWord(true), std::vector<std::string>{TemplateAdd()});
    EXPECT_EQ(word.GetMainWindow(), FindWindow("OpusApp", nullptr));
    EXPECT_TRUE(word.IsConnected());
}

TEST_F(WordApplicationTest, StartsWordMinimisedAndWaitsForItsAutomationWindows) {
    // With real pauses a one-second poll takes 50 ms of real time, so a delay of 300 ms spans
    // several polls and the wait loop has to go round with a main window but no automation window.
    Script("start oledelay 300\n");  // the main window first, the automation windows later
    PollClock clock(true);
    // Whether Word's thread has its automation window as each sleep begins.
    clock.probe = [] {
        HWND main = FindWindow("OpusApp", nullptr);
        if (main == nullptr) return false;
        bool found = false;
        (void)EnumThreadWindows(
            GetWindowThreadProcessId(main, nullptr),
            [](HWND window, LPARAM found) {
                char name[64] = "";
                (void)GetClassName(window, name, sizeof name);  // empty for a window gone meanwhile
                if (std::string(name) != "OleMainThreadWndClass") return TRUE;
                *reinterpret_cast<bool*>(found) = true;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));  // FALSE when stopped
        return found;
    };
    Install(clock);
    CWordApplication word(Program());
    ASSERT_TRUE(word.Connect());
    // The first poll came before Word; the last sleep, the second after the
    // windows came, waits for the automation object behind them.
    ASSERT_GE(clock.probes.size(), 2u);
    // WaitForStartedWord sleeps before it looks, so the first probe runs when WinExec has only
    // just returned.
    EXPECT_FALSE(clock.probes.front());
    EXPECT_TRUE(clock.probes.back());
    const auto starts = Lines("start");
    ASSERT_EQ(starts.size(), 1u);
    // The registered command's arguments are cut; Word comes up minimised without the focus.
    EXPECT_EQ(starts[0].words.size(), 2u);
    // The logged start holds the pid and then the show command; with "/n" cut off by
    // GetProgramPath there is no third word.
    EXPECT_EQ(starts[0].words[1], std::to_string(SW_SHOWMINNOACTIVE));
    // Polls of a second until the windows were there, then one more second.
    EXPECT_GE(clock.sleeps(), 3);
    // Holds only if each sleep asked for exactly one second, so a wait of another length slipped
    // into Connect shows up here.
    EXPECT_EQ(clock.elapsed(), static_cast<uint64_t>(clock.sleeps()) * 1000);
    EXPECT_EQ(CallsOfLastWord(true), std::vector<std::string>{TemplateAdd()});
    EXPECT_TRUE(IsIconic(word.GetMainWindow()));
}

// The main window alone must not count as a started Word. The limit is tested after each sleep, so
// the 45th poll reaches 45000 ms and ends the loop, without the extra second that follows a
// success.
TEST_F(WordApplicationTest, GivesUpWhenTheAutomationWindowsNeverCome) {
    Script("start noole\n");
    PollClock clock(false);
    Install(clock);
    CWordApplication word(Program());
    EXPECT_FALSE(word.Connect());
    // The fake 45 seconds pass in almost no real time, so Word may not have logged its start yet;
    // without this wait the teardown could miss the process and leave it running.
    WaitForStarts(1);
    EXPECT_EQ(clock.sleeps(), 45);
    EXPECT_EQ(clock.elapsed(), 45000u);
    // No driver application exists here, so ShowMessage falls back to MessageBox with its own
    // title. The type is the exclamation icon 0x30 plus the foreground flag 0x10000; MB_OK adds 0.
    EXPECT_TRUE(UiLogHas("messagebox \"Zel Word Driver\" \"Couldn't find Word's OLE window\" type=0x10030"));
    EXPECT_FALSE(word.IsConnected());
}

TEST_F(WordApplicationTest, ProgramPathFromTheRegistryOrWinIni) {
    // The rows fix the order of lookup: shell\new, then shell\open, then WIN.INI. The first key
    // that opens ends the search even without a command, so the "" row gives an empty path
    // although both other sources are set. The cut is made after the last "WINWORD.EXE", which
    // keeps a folder of the same name whole, and it respects case, so the lower-case row keeps its
    // "/n".
    const struct {
        const char* newCommand;   // null: no key
        const char* openCommand;  // null: no key; "": the key without its command
        const char* winIni;
        const char* expected;
    } cases[] = {
        {nullptr, "D:\\WINWORD\\WINWORD.EXE /n", nullptr, "D:\\WINWORD\\WINWORD.EXE"},
        {"C:\\W6\\WINWORD.EXE /n /x", "D:\\WINWORD\\WINWORD.EXE", nullptr, "C:\\W6\\WINWORD.EXE"},
        {nullptr, "d:\\winword\\winword.exe /n", nullptr, "d:\\winword\\winword.exe /n"},
        {nullptr, "C:\\WINWORD.EXE\\WINWORD.EXE /n", nullptr, "C:\\WINWORD.EXE\\WINWORD.EXE"},
        {"", "D:\\WINWORD\\WINWORD.EXE /n", "C:\\WW\\WINWORD.EXE ^.doc", ""},
        {nullptr, nullptr, "C:\\WW\\WINWORD.EXE ^.doc", "C:\\WW\\WINWORD.EXE"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Word.Document.6\\shell\\open\\command"), ERROR_SUCCESS);
        // Subkeys go before their parent, as a key that still has subkeys may refuse deletion. The
        // "new" key must go too: left without a command by one row, it would end the search in the
        // next.
        for (const char* verb : {"new", "open"}) {
            const std::string key = std::string("Word.Document.6\\shell\\") + verb;
            (void)RegDeleteKey(HKEY_CLASSES_ROOT, (key + "\\command").c_str());  // may not be there
            (void)RegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
        }
        auto set = [&](const char* verb, const char* command) {
            if (command == nullptr) return;
            const std::string key = std::string("Word.Document.6\\shell\\") + verb;
            if (*command == '\0') {
                HKEY made = nullptr;
                // Makes the verb key alone, so that RegOpenKey succeeds and the query for
                // "command" fails.
                ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, key.c_str(), &made), ERROR_SUCCESS);
                (void)RegCloseKey(made);
            } else {
                SetClasses(key + "\\command", command);
            }
        };
        set("new", c.newCommand);
        set("open", c.openCommand);
        // A null value removes the entry, so one row's WIN.INI command does not reach the next.
        ASSERT_TRUE(WriteProfileString("Extensions", "doc", c.winIni));
        // The old text must not survive: rows that expect "" pass only because GetProgramPath
        // clears its argument first.
        std::string path = "stale";
        CWordApplication(Program()).GetProgramPath(path);
        EXPECT_EQ(path, c.expected) << (c.openCommand ? c.openCommand : "(no open key)");
        // Every case ends with an open key again, for the next one to delete.
        SetClasses("Word.Document.6\\shell\\open\\command", "x");
    }
}

// With no key and no WIN.INI entry the program path is empty, WinExec fails, and Connect returns
// before its first sleep. Both operations must pass that failure on.
TEST_F(WordApplicationTest, WithoutWordNothingStarts) {
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Word.Document.6\\shell\\open\\command"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Word.Document.6\\shell\\open"), ERROR_SUCCESS);
    PollClock clock(false);
    Install(clock);
    CWordApplication word(Program());
    EXPECT_FALSE(word.NewDocument());
    EXPECT_FALSE(word.Activate(true));
    EXPECT_EQ(clock.sleeps(), 0);
    EXPECT_TRUE(Lines("start").empty());
}

TEST_F(WordApplicationTest, TheTemplateIsAddedOncePerNewObject) {
    const pid_t first = StartWord();
    PollClock clock(true);
    Install(clock);
    CWordApplication word(Program());
    ASSERT_TRUE(word.Connect());
    ASSERT_TRUE(word.NewDocument());
    ASSERT_TRUE(word.Activate(false));
    // NewDocument and Activate each connect again, and on a held object that costs one LinkTest
    // (32769) and no second AddTemplate (33144).
    EXPECT_EQ(CallsOfLastWord(true), (std::vector<std::string>{TemplateAdd(), "32769 R8:-1", "301",
                                                               "33100 BSTR:FilledZelDocument|BSTR:1", "32769 R8:-1"}));

    // Word closed by its user: the next connect starts it again, finds the old
    // object dead and adds the template to a new one.
    ASSERT_TRUE(PostMessage(FindWindow("OpusApp", nullptr), WM_CLOSE, 0, 0));
    // Connect looks for the main window first, so the old process has to end before the next
    // operation or its window could be taken for a running Word.
    ASSERT_TRUE(EndsWithin(first, 10000));
    ASSERT_TRUE(word.NewDocument());
    EXPECT_EQ(Lines("start").size(), 2u);
    EXPECT_EQ(CallsOfLastWord(true),
              (std::vector<std::string>{TemplateAdd(), "301", "33100 BSTR:FilledZelDocument|BSTR:1"}));
    EXPECT_EQ(Lines("object").back().words[0], "1");  // the new Word's first object
}

TEST_F(WordApplicationTest, ATemplateThatCannotBeAddedIsTriedAgain) {
    std::filesystem::remove(File("session/ZEL/zel_main.dot"));
    StartWord();
    CWordApplication word(Program());
    EXPECT_FALSE(word.Connect());
    EXPECT_TRUE(UiLogHas("\"Failed to add zel_main.dot template to Word\""));
    EXPECT_FALSE(word.IsConnected());
    WriteTemplate(wordsteer_test::kDefaultTemplate);
    ASSERT_TRUE(word.Connect());
    // Both calls come from the same Word process: the failed object was dropped, so the second
    // connect made another and sent the template again.
    EXPECT_EQ(CallsOfLastWord(true), (std::vector<std::string>{TemplateAdd(), TemplateAdd()}));
    EXPECT_EQ(Lines("object").size(), 2u);
}

TEST_F(WordApplicationTest, AWordWithoutItsAutomationClassIsReported) {
    StartWord();
    // Word's window is still found, so Connect gets past the start and fails at CreateDispatch.
    // The code asks for "word.basic"; registry key names ignore case.
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Word.Basic\\CLSID"), ERROR_SUCCESS);
    CWordApplication word(Program());
    EXPECT_FALSE(word.Connect());
    EXPECT_TRUE(UiLogHas("\"Couldn't create Word-Basic OLE object\""));
}

TEST_F(WordApplicationTest, EachOperationSendsItsCommandsWithTheirTypes) {
    // The session folder stands for drive C:, so this is the C:\letter.doc that both open cases
    // name.
    testkit::WriteFileBytes(File("session/letter.doc"), "x");
    const std::string format =
        "174 BSTR:10|I2:0|I2:0|I2:0|I2:0|I2:0|I2:%|I2:0|I2:0|BSTR:0 pt|BSTR:0 pt|I2:0|BSTR:|"
        "BOOL:0|BSTR:0|BSTR:Times New Roman|I2:0|I2:0";
    // Fills the single % with the flag, the one argument that differs between the two
    // CharacterFormat calls around the hidden text.
    auto formatWith = [&](char flag) {
        std::string f = format;
        f[f.find('%')] = flag;
        return f;
    };
    const std::string open =
        "80 BSTR:C:\\letter.doc|I2:1|I2:0|I2:0|I2:0|BSTR:|BSTR:|I2:0|BSTR:|BSTR:|BSTR:|BSTR:|BSTR:";
    const struct {
        const char* name;
        std::function<bool(CWordApplication&)> run;
        std::vector<std::string> calls;
    } cases[] = {
        {"NewDocument",
         [](CWordApplication& w) { return w.NewDocument(); },
         {"301", "33100 BSTR:FilledZelDocument|BSTR:1"}},
        {"NewDocumentFromTemplate",
         [](CWordApplication& w) { return w.NewDocumentFromTemplate("C:\\T\\a b.adt"); },
         {"79 BSTR:C:\\T\\a b.adt|I2:0", "33100 BSTR:ZelTemplateName|BSTR:C:\\T\\a b.adt"}},
        {"NewTemplate",
         [](CWordApplication& w) { return w.NewTemplate(); },
         {"301", "33100 BSTR:ZelGenerated|BSTR:1", formatWith('1'),
          "32786 BSTR:DatabaseID=[[DatabaseID]]|ContactID=[[ContactID]]|", formatWith('0')}},
        {"OpenDocument", [](CWordApplication& w) { return w.OpenDocument("C:\\letter.doc"); }, {open}},
        {"OpenTemplate",
         [](CWordApplication& w) { return w.OpenTemplate("C:\\letter.doc"); },
         {open, "33100 BSTR:ZelGenerated|BSTR:1"}},
        {"InsertMergeField", [](CWordApplication& w) { return w.InsertMergeField("Phone"); }, {"32786 BSTR:[[Phone]]"}},
        {"RunMacro", [](CWordApplication& w) { return w.RunMacro("StartFill"); }, {Macro("StartFill")}},
        {"SpareCommand", [](CWordApplication& w) { return w.SpareCommand(); }, {"302"}},
    };
    StartWord();
    CWordApplication word(Program());
    ASSERT_TRUE(word.Connect());
    for (const auto& c : cases) {
        // The log grows over all cases, so each case compares only what it added. Link tests and
        // template calls are left out of the list, since some operations connect first and others
        // do not.
        const size_t before = CallsOfLastWord().size();
        EXPECT_TRUE(c.run(word)) << c.name;
        std::vector<std::string> calls = CallsOfLastWord();
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
        EXPECT_EQ(calls, c.calls) << c.name;
    }
    // NewTemplate ignores the result of its insert and still returns true, so a beep is how such a
    // failure would be heard.
    EXPECT_TRUE(win32::UiLog().empty());  // no beep, no message
}

// InsertText and RunMacro do not connect by themselves. Without an object Run returns false
// silently, even with Word running; a beep comes only when a call was made and raised.
TEST_F(WordApplicationTest, TextAndMacrosNeedAConnectedWord) {
    StartWord();
    CWordApplication word(Program());
    EXPECT_FALSE(word.InsertText("x"));
    EXPECT_FALSE(word.RunMacro("StartFill"));
    EXPECT_TRUE(Lines("call").empty());
    ASSERT_TRUE(word.Connect());
    EXPECT_FALSE(word.RunMacro("NoSuchMacro"));  // Word raises: a beep and false
    EXPECT_TRUE(UiLogHas("beep type=0x0"));
    EXPECT_TRUE(word.Disconnect());
    EXPECT_FALSE(word.RunMacro("StartFill"));
    EXPECT_EQ(word.GetMainWindow(), nullptr);
}

TEST_F(WordApplicationTest, ActivateShowsAMinimisedWordInFront) {
    StartWord();
    HWND main = FindWindow("OpusApp", nullptr);
    (void)ShowWindow(main, SW_SHOWMINNOACTIVE);
    CWordApplication word(Program());
    // Without show, Activate only connects and must leave the window minimised; with it, a
    // minimised window is restored and then brought to the front.
    ASSERT_TRUE(word.Activate(false));
    EXPECT_TRUE(IsIconic(main));
    ASSERT_TRUE(word.Activate(true));
    EXPECT_FALSE(IsIconic(main));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(GetForegroundWindow(), main);
}

TEST_F(WordApplicationTest, AWordThatDiesInACommandFailsIt) {
    const pid_t first = StartWord();
    Script("die 301\n");
    PollClock clock(true);
    Install(clock);
    CWordApplication word(Program());
    EXPECT_FALSE(word.NewDocument());
    EXPECT_TRUE(UiLogHas("beep type=0x0"));
    ASSERT_TRUE(EndsWithin(first, 10000));
    // The failed command leaves the old window handle in place. The window can outlast its
    // process, and until it is gone FindWindow would find it and Connect would start no new Word.
    EXPECT_TRUE(GoneWithin(word.GetMainWindow(), 10000));
    // The next operation starts a new Word and works.
    Script("");
    // The dead object is still held at this point; LinkTest raises on it, so Connect drops it,
    // makes a new one and adds the template again.
    EXPECT_TRUE(word.NewDocument());
    EXPECT_EQ(Lines("start").size(), 2u);
    EXPECT_EQ(CallsOfLastWord(true),
              (std::vector<std::string>{TemplateAdd(), "301", "33100 BSTR:FilledZelDocument|BSTR:1"}));
}

}  // namespace
