// The Word driver core inside a driver object, with the stand-in host in the
// test's process and the stand-in Word as a real process: the template's
// macros after each operation, the fax hand-off through the default printer,
// Word 6 paths and Word dying in the middle of a fill.
#include "wordsteer/word_driver_core.h"

#include "standin_wphost/wp_host.h"
#include "test_word_fixture.h"
#include "win32/plugin_exports.h"
#include "win32/profile.h"
#include "wpkit/merge_fields_dialog.h"

namespace {

using namespace wordsteer;
using wordsteer_test::PollClock;

// The resource module contains just the merge fields dialog, which the core shows after a new
// template is made.
const Win32ResourceEntry kResources[] = {MergeFieldsDialogResource()};
// The final 1 is the number of entries in kResources and must follow it.
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 1};

// Resolves every reference to what the test set, to see what the Word core
// makes of it on the way to the macros.
class FixedCore : public CWordDriverCore {
public:
    using CWordDriverCore::CWordDriverCore;
    // GetFieldReplacement calls this virtual method, so a test can choose both the type and the
    // text without any record in the host.
    LONG ResolveField(const std::string&, bool, std::string& text) override {
        text = fixedText;
        return fixedType;
    }
    std::string fixedText;
    LONG fixedType = 0;
};

// Holds one driver with its host, resources and Word session. SetUp prepares the surroundings,
// Start builds the core and initializes the driver, and TearDown takes it down again. A test sets
// up its files and usually Word before it calls Start.
class WordDriverCoreTest : public wordsteer_test::WordSessionTest {
protected:
    void SetUp() override {
        WordSessionTest::SetUp();
        host_ = new standin_wp::WpHost;
        char temp[MAX_PATH] = "";
        ASSERT_GT(GetTempPath(sizeof temp, temp), 0u);
        temp_ = temp;
        // GetTempPath ends the folder with a separator, while the core is given it without one.
        // The check above ensures that there is a character to remove.
        temp_.pop_back();
        (void)wpcore::CDriverWnd::RegisterWindowClass(kDriverWindowClass);  // there after the first test
        resources_ = win32::RegisterStaticModule(&kTable);
        ASSERT_NE(resources_, nullptr);
    }
    void TearDown() override {
        // The driver goes first, because its core still refers to the resource module and the
        // host. The pointer is null if a test stopped before making a driver.
        if (driver_ != nullptr) (void)driver_->Release();  // the last reference
        (void)FreeLibrary(resources_);
        (void)host_->Release();
        WordSessionTest::TearDown();
    }
    // The host script has to be in place before wpdInitDriver, and the result of that call is
    // returned for the test to judge.
    LONG Start(const std::string& hostScript = "") {
        if (!hostScript.empty()) host_->Script(hostScript);
        auto core = std::make_unique<FixedCore>(temp_, "C:\\WINWORD\\STARTUP", Program(), resources_);
        // The plain pointer is taken before the move, which leaves core empty. The driver owns the
        // object from then on, so core_ is valid only as long as driver_ is.
        core_ = core.get();
        driver_ = new CWPDriver(std::move(core));
        BSTR name = ole::AllocAnsi("Zel");
        const LONG r = driver_->wpdInitDriver(host_, 0, &name);
        // The caller allocated the name and still owns it after the call, so it is freed here
        // whether or not the call succeeded.
        SysFreeString(name);
        return r;
    }
    std::string Ini(const char* section, const char* key) {
        char buffer[512] = "";
        (void)GetPrivateProfileString(section, key, "<none>", buffer, sizeof buffer,
                                      core_->GetDriverWindow()->GetCommandFilePath().c_str());
        return buffer;
    }
    // The default printer as one string of name, driver and port, such as "HP LaserJet
    // 4,HPPCL5E,LPT1:".
    std::string Device() {
        char device[256] = "";
        (void)GetProfileString("Windows", "device", "", device, sizeof device);
        return device;
    }
    // The calls of the last Word since the previous look.
    std::vector<std::string> NewCalls() {
        std::vector<std::string> calls = CallsOfLastWord();
        // The log belongs to the last Word, so after a restart it can be shorter than seen_. The
        // minimum keeps the start of the range from passing its end: with seen_ at 5 and 3 calls,
        // the result is empty.
        std::vector<std::string> fresh(calls.begin() + static_cast<long>(std::min(seen_, calls.size())), calls.end());
        seen_ = calls.size();
        return fresh;
    }

    standin_wp::WpHost* host_ = nullptr;
    CWPDriver* driver_ = nullptr;
    // Borrowed from driver_, which owns it.
    FixedCore* core_ = nullptr;
    HINSTANCE resources_ = nullptr;
    std::string temp_;
    // How many calls of the last Word NewCalls has already passed.
    size_t seen_ = 0;
};

// The host knows record set 7 with a single record. A fill from another number, such as 9, finds
// no records.
const char* const kOneRecord = "record 7 \"ID0000000001\" 25=\"Acme\"\n";

TEST_F(WordDriverCoreTest, InitDescribesTheWordDriver) {
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(driver_->GetDriverName(), "Zel Word WP-Driver");
    EXPECT_EQ(driver_->GetDocumentTypeName(), "Word Document");
    EXPECT_EQ(driver_->GetTemplateTypeName(), "Zel Word Template");
    // The extension is the one Initialize gives to SetDescription.
    EXPECT_EQ(Ini("Settings", "WordTempExt"), "ADT");
    // The folder was given to the core without a final backslash and is written with one.
    EXPECT_EQ(Ini("Settings", "DefaultMacroDir"), "C:\\WINWORD\\STARTUP\\");
    EXPECT_NE(FindWindow(kDriverWindowClass, core_->GetDriverWindow()->GetTitle().c_str()), nullptr);
    EXPECT_TRUE(Lines("start").empty());  // Word waits for the first operation
}

TEST_F(WordDriverCoreTest, OperationsBeforeInitAnswerMinusOne) {
    auto core = std::make_unique<FixedCore>(temp_, "C:\\WINWORD\\STARTUP", Program(), resources_);
    core_ = core.get();
    // The driver exists but wpdInitDriver is never called, so Init has not created the Word
    // application and each operation must answer before it uses one.
    driver_ = new CWPDriver(std::move(core));
    const std::function<LONG()> operations[] = {
        [&] { return core_->NewDocument(); },
        [&] { return core_->NewTemplate(); },
        [&] { return core_->EditDocument("C:\\a.doc"); },
        [&] { return core_->EditTemplate("C:\\a.adt"); },
        [&] { return core_->FillTemplate("C:\\a.adt", 7, WPDEST_DOCUMENT, ""); },
        [&] { return core_->PrintFile("C:\\a.doc"); },
    };
    for (const auto& operation : operations) EXPECT_EQ(operation(), -1);
    // The early answer comes before the base class runs, so the host hears nothing.
    EXPECT_TRUE(host_->calls().empty());
}

TEST_F(WordDriverCoreTest, EachOperationEndsWithTheTemplatesMacros) {
    // C: is the session folder, so these are the files that the operations below open as
    // C:\letter.doc and C:\letter.adt.
    testkit::WriteFileBytes(File("session/letter.doc"), "x");
    testkit::WriteFileBytes(File("session/letter.adt"), "x");
    StartWord();
    ASSERT_EQ(Start(kOneRecord), 0);
    // A call is logged as its dispatch id and then its typed arguments. These are the thirteen
    // arguments of CWordBasic::Open, with % in place of the extension.
    const std::string open = "80 BSTR:C:\\letter.%|I2:1|I2:0|I2:0|I2:0|BSTR:|BSTR:|I2:0|BSTR:|BSTR:|BSTR:|BSTR:|BSTR:";
    auto opening = [&](const char* ext) {
        std::string o = open;
        return o.replace(o.find('%'), 1, ext);
    };
    // The order within a row matters: the document is opened first, then marked with its document
    // values, and the macros run last on the finished document. A fill runs two macros, the others
    // one.
    const struct {
        const char* name;
        std::function<LONG()> run;
        std::vector<std::string> calls;
    } cases[] = {
        {"NewDocument",
         [&] { return core_->NewDocument(); },
         {"301", "33100 BSTR:FilledZelDocument|BSTR:1", Macro("zZelAddMenuItems")}},
        {"EditDocument",
         [&] { return core_->EditDocument("C:\\letter.doc"); },
         {opening("doc"), Macro("zZelAddMenuItems")}},
        {"EditTemplate",
         [&] { return core_->EditTemplate("C:\\letter.adt"); },
         {opening("adt"), "33100 BSTR:ZelGenerated|BSTR:1", Macro("zZelAddMenuItems")}},
        {"FillTemplate",
         [&] { return core_->FillTemplate("C:\\letter.adt", 7, WPDEST_DOCUMENT, "sent"); },
         {"79 BSTR:C:\\letter.adt|I2:0", "33100 BSTR:ZelTemplateName|BSTR:C:\\letter.adt", Macro("ZZelAddMenuItems"),
          Macro("StartFill")}},
    };
    // The rows share one Word, and NewCalls moves its mark each time, so a row sees just its own
    // calls.
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), 0) << c.name;
        EXPECT_EQ(NewCalls(), c.calls) << c.name;
    }
    // This operation stands apart from the table because only some of its six calls are compared:
    // the first, the inserted field text and the closing macro.
    ASSERT_EQ(core_->NewTemplate(), 0);
    std::vector<std::string> calls = NewCalls();
    // The size is asserted before calls[3] is read, which would be out of range in a shorter list.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls.front(), "301");
    EXPECT_EQ(calls[3], "32786 BSTR:DatabaseID=[[DatabaseID]]|ContactID=[[ContactID]]|");
    EXPECT_EQ(calls.back(), Macro("zZelAddMenuItems"));
    EXPECT_NE(core_->GetFieldsDialog(), nullptr);  // shown over Word's window
    // A beep marks a failed macro in the other tests, so its absence from a log that isn't empty
    // shows that the operation went through.
    EXPECT_TRUE(win32::UiLog().size() > 0 && !UiLogHas("beep"));
}

TEST_F(WordDriverCoreTest, AFailingMacroFailsTheOperation) {
    StartWord();
    ASSERT_EQ(Start(kOneRecord), 0);
    // The macros column shows where an operation stops: a fill whose menu macro fails never asks
    // for StartFill, and one whose StartFill fails has already run the menu macro.
    const struct {
        const char* failing;
        std::function<LONG()> run;
        std::vector<std::string> macros;  // the macros Word was asked for
    } cases[] = {
        {"zZelAddMenuItems", [&] { return core_->NewDocument(); }, {"zZelAddMenuItems"}},
        // Word's macro names ignore case: the fill's menu macro is the same one.
        {"zZelAddMenuItems",
         [&] { return core_->FillTemplate("C:\\a.adt", 7, WPDEST_DOCUMENT, ""); },
         {"ZZelAddMenuItems"}},
        {"StartFill",
         [&] { return core_->FillTemplate("C:\\a.adt", 7, WPDEST_DOCUMENT, ""); },
         {"ZZelAddMenuItems", "StartFill"}},
    };
    for (const auto& c : cases) {
        // A new script takes the place of the one before it; otherwise the menu macro would still
        // fail in the last row and StartFill would not be reached.
        Script(std::string("fail 215 ") + c.failing + "\n");
        EXPECT_EQ(c.run(), -1) << c.failing;
        std::vector<std::string> macros;
        for (const std::string& call : NewCalls()) {
            // "215 BSTR:" is nine characters long, so the name starts at 9 and ends before the
            // first bar. For StartFill the bar is at 18, which gives a length of 9.
            if (call.rfind("215 ", 0) == 0) macros.push_back(call.substr(9, call.find('|') - 9));
        }
        EXPECT_EQ(macros, c.macros) << c.failing;
    }
    EXPECT_TRUE(UiLogHas("beep type=0x0"));
}

TEST_F(WordDriverCoreTest, AFillOfNoRecordsRunsNoMacros) {
    StartWord();
    ASSERT_EQ(Start(kOneRecord), 0);
    // Connecting to Word makes calls of its own. Doing it here, and dropping those calls next,
    // leaves an empty log to compare with.
    ASSERT_EQ(core_->NewDocument(), 0);  // Word is connected
    (void)NewCalls();
    // Record set 9 has no records, so FillsOpened stays the same and FillTemplate returns 0 before
    // its macros.
    EXPECT_EQ(core_->FillTemplate("C:\\a.adt", 9, WPDEST_DOCUMENT, ""), 0);
    EXPECT_TRUE(NewCalls().empty());
    // The record set is closed even though it had no records.
    EXPECT_EQ(host_->CallsOf("CloseRecordSet").size(), 1u);
}

TEST_F(WordDriverCoreTest, TheFaxPrinterIsTheDefaultOnlyWhileTheFaxMacroRuns) {
    StartWord();
    // In the second row the macro fails before it reads the printer. PrintFile ignores the macro's
    // result, so both rows expect 0 and the user's printer restored.
    const struct {
        const char* script;
        bool macroReads;  // the macro got as far as reading the device
    } cases[] = {{"", true}, {"fail 215 mFax\n", false}};
    ASSERT_EQ(Start("faxprinter \"WinFax\" \"WINFAX\" \"FAX:\"\n"), 0);
    for (const auto& c : cases) {
        Script(c.script);
        ASSERT_TRUE(WriteProfileString("Windows", "device", "HP LaserJet 4,HPPCL5E,LPT1:"));
        // Word's log grows over both rows, so the comparison starts at the length it had before
        // this print.
        const size_t logBefore = standin_word::ReadLog().size();
        EXPECT_EQ(core_->PrintFile("C:\\DOCS\\letter.doc"), 0) << c.script;
        EXPECT_EQ(Device(), "HP LaserJet 4,HPPCL5E,LPT1:") << c.script;
        // In Word's log: the switch announced, the macro (reading the fax
        // printer as the default), the user's printer announced again.
        std::vector<std::string> seen;
        const auto log = standin_word::ReadLog();
        for (size_t i = logBefore; i < log.size(); ++i) {
            // Only three kinds of lines are kept, each shortened to a few words; whatever else
            // Word logs does not affect the order checked here.
            const auto& line = log[i];
            if (line.kind == "settingchange") seen.push_back("change " + line.words[0]);
            if (line.kind == "profile") seen.push_back("device " + line.words[1]);
            if (line.kind == "call" && line.words[1] == "215") seen.push_back("run " + line.words[2]);
        }
        // Both changes come from SetDefaultDevice: one sets the fax printer before the macro, the
        // other brings back the saved printer.
        std::vector<std::string> expected = {"change Windows", "run BSTR:mFax"};
        if (c.macroReads) expected.push_back("device WinFax,WINFAX,FAX:");
        expected.push_back("change Windows");
        EXPECT_EQ(seen, expected) << c.script;
    }
    // The command file names both printers and the file to send. The user's printer is split at
    // its commas: "HP LaserJet 4,HPPCL5E,LPT1:" gives the name "HP LaserJet 4" and the port
    // "LPT1:".
    EXPECT_EQ(Ini("Fax", "FaxPrinterName"), "WinFax");
    EXPECT_EQ(Ini("Fax", "FaxPrinterPort"), "FAX:");
    EXPECT_EQ(Ini("Fax", "DefaultPrinterName"), "HP LaserJet 4");
    EXPECT_EQ(Ini("Fax", "DefaultPrinterPort"), "LPT1:");
    EXPECT_EQ(Ini("Fax", "FileName"), "C:\\DOCS\\letter.doc");
}

TEST_F(WordDriverCoreTest, Word6TakesShortPathsAndWord7LongOnes) {
    testkit::WriteFileBytes(File("session/Long Letter Name.doc"), "x");
    StartWord();
    ASSERT_EQ(Start(), 0);
    // The rows for Word 7 must come last: the registry key they create stays, and GetWPPathName
    // takes its mere presence as the sign of Word 7.
    const struct {
        bool word7;
        const char* path;
        const char* sent;
    } cases[] = {
        // The layer keeps no short names: a file's short form is its own path.
        {false, "C:\\Long Letter Name.doc", "C:\\Long Letter Name.doc"},
        // A path with no short form (not there) goes as it is, not empty.
        {false, "C:\\Missing Folder\\x.doc", "C:\\Missing Folder\\x.doc"},
        {true, "C:\\Long Letter Name.doc", "C:\\Long Letter Name.doc"},
        {true, "C:\\Missing Folder\\x.doc", "C:\\Missing Folder\\x.doc"},
    };
    for (const auto& c : cases) {
        if (c.word7) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Word\\7.0", &key), ERROR_SUCCESS);
            (void)RegCloseKey(key);
        }
        // The old text shows that the method replaces what out held instead of leaving it or
        // adding to it.
        std::string out = "stale";
        core_->GetWPPathName(out, c.path);
        EXPECT_EQ(out, c.sent) << c.word7 << " " << c.path;
        // The same path is sent through a whole operation, to see that the converted form is what
        // reaches Word.
        ASSERT_EQ(core_->EditDocument(c.path), 0);
        const std::vector<std::string> calls = NewCalls();
        ASSERT_FALSE(calls.empty());
        // The text before the first bar is the dispatch id with the path, the first argument of
        // the open call.
        EXPECT_EQ(calls.front().substr(0, calls.front().find('|')), std::string("80 BSTR:") + c.sent);
    }
}

TEST_F(WordDriverCoreTest, MergeFieldsLoseTheirBlanksValuesKeepThem) {
    ASSERT_EQ(Start(), 0);
    // Only type 1 loses its blanks, and it loses those inside as well as at the ends: " C 35 "
    // becomes "C35". Types 0 and -1 pass unchanged, even with a trailing blank.
    const struct {
        LONG type;
        const char* resolved;
        const char* sent;
    } cases[] = {{0, "555 0100 ", "555 0100 "}, {1, " C 35 ", "C35"}, {-1, "a b", "a b"}};
    for (const auto& c : cases) {
        core_->fixedType = c.type;
        core_->fixedText = c.resolved;
        std::string text;
        EXPECT_EQ(core_->GetFieldReplacement("Phone", true, text), c.type);
        EXPECT_EQ(text, c.sent);
    }
}

TEST_F(WordDriverCoreTest, WordDyingInAFillFailsItAndTheNextOperationStartsWordAgain) {
    const pid_t first = StartWord();
    ASSERT_EQ(Start(kOneRecord), 0);
    // Word dies at the last step of a fill, when the document is open and the menu macro has
    // already run.
    Script("die 215 StartFill\n");
    EXPECT_EQ(core_->FillTemplate("C:\\a.adt", 7, WPDEST_DOCUMENT, ""), -1);
    EXPECT_TRUE(UiLogHas("beep type=0x0"));
    // Both the process and its window must be gone before the next operation, so that it meets a
    // Word that is absent and not one still closing.
    ASSERT_TRUE(EndsWithin(first, 10000));
    ASSERT_TRUE(GoneWithin(core_->GetWordApplication()->GetMainWindow(), 10000));
    EXPECT_EQ(Lines("die").size(), 1u);
    // Without this the new Word would still be under the order to die at StartFill.
    Script("");
    PollClock clock(true);
    Install(clock);
    EXPECT_EQ(core_->NewDocument(), 0);
    // The first start is the test's own StartWord, the second the driver's.
    EXPECT_EQ(Lines("start").size(), 2u);
    // A fresh Word has to be prepared again before the operation: the main template is added and
    // the link tested, and only then come the usual calls of NewDocument.
    EXPECT_EQ(CallsOfLastWord(true),
              (std::vector<std::string>{"33144 BSTR:C:\\ZEL\\zel_main.dot|I2:1", "32769 R8:-1", "301",
                                        "33100 BSTR:FilledZelDocument|BSTR:1", Macro("zZelAddMenuItems")}));
    // Closing the driver lets go of Word but leaves it running.
    const HWND word = FindWindow("OpusApp", nullptr);
    // Closing is not releasing: driver_ still holds its reference until TearDown, so core_ can be
    // asked about its connection below.
    EXPECT_EQ(driver_->wpdCloseDriver(), 0);
    EXPECT_FALSE(core_->GetWordApplication()->IsConnected());
    EXPECT_TRUE(IsWindow(word));
}

}  // namespace
