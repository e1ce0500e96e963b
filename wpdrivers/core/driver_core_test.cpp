// The driver core on a fake word processor, with the stand-in host in the
// test's process answering the driver object's callbacks.
#include "wpcore/driver_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin_wphost/wp_host.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/ui_script.h"
#include "win32/win32.h"
#include "wpcore/driver_app.h"
#include "wpkit/host_dispatch.h"

namespace {

using namespace wpcore;

// Stands in for the word processor: the command overrides note their call in a log and report
// success, so a test can read which command the core issued last, as in app_.back(). The log
// belongs to the fixture and is held here by pointer, so it must outlive the core that owns this
// object.
class FakeApplication : public CWPApplication {
public:
    explicit FakeApplication(std::vector<std::string>* log, std::string program) : log_(log), program_(program) {}
    void SetMainWindow(HWND window) { m_hMainWnd = window; }
    bool Connect() override { return Note("Connect"); }
    bool Disconnect() override { return Note("Disconnect"); }
    bool Activate(bool show) override { return Note(show ? "Activate show" : "Activate"); }
    bool NewDocument() override { return Note("NewDocument"); }
    bool NewTemplate() override { return Note("NewTemplate"); }
    bool NewDocumentFromTemplate(const std::string& path) override { return Note("FromTemplate " + path); }
    bool OpenTemplate(const std::string& path) override { return Note("OpenTemplate " + path); }
    bool OpenDocument(const std::string& path) override { return Note("OpenDocument " + path); }
    bool InsertMergeField(const std::string& reference) override { return Note("Insert " + reference); }
    // Not logged, so it leaves no trace in the command checks. An empty program path here is what
    // makes wpdInitDriver answer -4.
    void GetProgramPath(std::string& path) override { path = program_; }

private:
    bool Note(const std::string& what) {
        log_->push_back(what);
        return true;
    }
    std::vector<std::string>* log_;
    std::string program_;
};

// The core under test, wired to the fake application. The fixture sets resources before
// wpdInitDriver runs, because Init passes it on to the base class.
class TestCore : public CWPDriverCore {
public:
    TestCore(std::string temp, std::vector<std::string>* log, std::string program)
        : CWPDriverCore(std::move(temp), "C:\\WP\\STARTUP"), log_(log), program_(std::move(program)) {}
    void Initialize() override {
        // The two extensions given here, DOC and ADT, come back as WordDocExt and WordTempExt in
        // the command file.
        GetDriver()->SetDescription("Test WP-Driver", "DOC", "Test Document", "ADT", "Test Template");
        CWPDriverCore::Initialize();
    }
    LONG Init(const std::string& name) override {
        // The window has to exist before the base Init writes any setting, since the command
        // file's name is built from the window's title. The class "corestest" must already be
        // registered, which SetUp does.
        if (!CreateDriverWindow("corestest", "OpusApp")) return -1;
        auto application = std::make_unique<FakeApplication>(log_, program_);
        // The raw pointer is taken before ownership moves to the core on the next line. It lets a
        // test change the main window later and is valid only while the core keeps this
        // application.
        app = application.get();
        SetApplication(std::move(application));
        SetResourceModule(resources);
        return CWPDriverCore::Init(name);
    }

    FakeApplication* app = nullptr;
    HINSTANCE resources = nullptr;

private:
    std::vector<std::string>* log_;
    std::string program_;
};

const Win32ResourceEntry kResources[] = {MergeFieldsDialogResource()};
// The module holds a single resource, the merge fields dialog. The count at the end must follow
// the size of kResources.
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 1};

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

class DriverCoreTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // The session path comes from the fixture's own folder, and TearDown unsets the variable
        // again so that it does not carry over into the next test.
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        host_ = new standin_wp::WpHost;
        char temp[MAX_PATH] = "";
        ASSERT_GT(GetTempPath(sizeof temp, temp), 0u);
        temp_ = temp;
        // The driver joins its paths as folder, backslash, name, so the folder is kept without a
        // trailing separator: "C:\T\" becomes "C:\T". The TempDir setting is then expected as
        // temp_ plus exactly one backslash.
        if (!temp_.empty() && (temp_.back() == '\\' || temp_.back() == '/')) temp_.pop_back();
        std::filesystem::create_directories(win32::SessionTempFolder());
        (void)CDriverWnd::RegisterWindowClass("corestest");  // already there after the first test
    }
    void TearDown() override {
        // The driver goes first because its core still refers to the registered module and the
        // host. It is null when a test stops before Start, and core_ must not be used after this
        // point.
        if (driver_ != nullptr) (void)driver_->Release();           // the last reference
        for (HMODULE module : modules_) (void)FreeLibrary(module);  // registered by Start
        (void)host_->Release();
        unsetenv("COMPANION_SESSION");
    }
    // Builds the core, hands it to a new driver and returns the result of wpdInitDriver. The
    // driver owns the core, while core_ is only a view into it. Call it once per test, since the
    // fixture keeps and releases a single driver.
    LONG Start(LONG flags = 0, const std::string& program = "C:\\WP\\wp.exe") {
        auto core = std::make_unique<TestCore>(temp_, &app_, program);
        core_ = core.get();
        core_->resources = win32::RegisterStaticModule(&kTable);
        if (core_->resources != nullptr) modules_.push_back(core_->resources);
        driver_ = new CWPDriver(std::move(core));
        // The name is passed by address but stays the caller's, so it is freed here once the call
        // is over, whatever the result.
        BSTR name = ole::AllocAnsi("Zel");
        const LONG r = driver_->wpdInitDriver(host_, flags, &name);
        SysFreeString(name);
        return r;
    }
    std::string Ini(const char* section, const char* key, const char* fallback = "<none>") {
        char buffer[512] = "";
        (void)GetPrivateProfileString(section, key, fallback, buffer, sizeof buffer,
                                      core_->GetDriverWindow()->GetCommandFilePath().c_str());
        return buffer;
    }
    // Maps a Windows path to the real file by its last part alone: "C:\T\AB.mrg" becomes the
    // session temp folder plus "/AB.mrg". It therefore fits only files that lie directly in the
    // temp folder.
    std::string Native(const std::string& windowsPath) const {
        return win32::SessionTempFolder() + "/" + windowsPath.substr(windowsPath.rfind('\\') + 1);
    }
    std::string ReadNative(const std::string& path) const {
        // Binary mode keeps the carriage returns, which the header comparison counts on. A file
        // that cannot be opened gives an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t CountOf(const char* method) const { return host_->CallsOf(method).size(); }

    standin_wp::WpHost* host_ = nullptr;
    CWPDriver* driver_ = nullptr;
    TestCore* core_ = nullptr;
    std::vector<HMODULE> modules_;
    std::vector<std::string> app_;
    std::string temp_;
};

TEST_F(DriverCoreTest, InitWritesTheSettingsOfTheDriver) {
    // Backslashes are escaped twice, once for C++ and once for the script: the script text holds
    // C:\\TPL and the setting is expected as C:\TPL.
    host_->Script("folders \"C:\\\\TPL\" \"C:\\\\DOC\"");
    // Only the attach flag is passed, so DoAttachFile must read 1 while DoCutHistory reads 0.
    ASSERT_EQ(Start(DRVFLAG_ATTACHFILE), 0);
    const struct {
        const char* key;
        std::string value;
    } settings[] = {{"DefaultMacroDir", "C:\\WP\\STARTUP\\"},
                    {"TempDir", temp_ + "\\"},
                    {"DefaultTemplateDir", "C:\\TPL"},
                    {"DefaultDocumentDir", "C:\\DOC"},
                    {"WordTempExt", "ADT"},
                    {"WordDocExt", "DOC"},
                    {"DoCutHistory", "0"},
                    {"DoAttachFile", "1"}};
    for (const auto& s : settings) EXPECT_EQ(Ini("Settings", s.key), s.value) << s.key;
    const std::string title = core_->GetDriverWindow()->GetTitle();
    // CDriverWnd::Create writes the title as both key and value of this entry.
    EXPECT_EQ(Ini("Registration", title.c_str()), title);
}

TEST_F(DriverCoreTest, InitWithoutTheWordProcessorAnswersMinusFour) { EXPECT_EQ(Start(0, ""), -4); }

TEST_F(DriverCoreTest, ThreeRecordMergeWritesTheHeaderOfTheResolvedColumns) {
    host_->Script(
        "prefixes \"My Record\" \"Label\"\n"
        "record 7 \"ID0000000001\" 25=\"Acme\"\nrecord 7 \"ID0000000002\" 25=\"Bolt\"\n"
        "record 7 \"ID0000000003\" 25=\"Cogs\"\nmyrecord 25=\"Mine\"");
    ASSERT_EQ(Start(), 0);
    driver_->LoadFieldMap(0);  // the host's prefix words
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\letter.adt", 7, WPDEST_EMAIL, "mailed"), 0);
    EXPECT_EQ(Ini("Settings", "NumRecords"), "3");
    EXPECT_EQ(Ini("Settings", "Merge"), "1");
    EXPECT_EQ(Ini("Settings", "Destination"), "3");
    EXPECT_EQ(Ini("Settings", "HistoryComment"), "mailed");
    EXPECT_EQ(Ini("Settings", "HistoryFileAttachment"), "C:\\TPL\\letter.adt");
    // The id is written as hex, two digits for each of its twelve characters, which gives 24.
    EXPECT_EQ(Ini("Settings", "DATABASEID").size(), 24u);
    // The key is an empty prefix, a colon and the field number. The value matches the column name
    // C25 followed by type 1, the same pair ResolveField gives for a merge column.
    EXPECT_EQ(Ini("Fill", ":25"), "C251");
    EXPECT_EQ(Ini("Fill", ":81"), "C811");
    EXPECT_EQ(app_.back(), "FromTemplate C:\\TPL\\letter.adt");
    std::string path;
    ASSERT_EQ(core_->BuildMergeFile(path), 0);
    EXPECT_EQ(path, core_->GetDriverWindow()->GetMergeFilePath());
    const std::string data = ReadNative(Native(path));
    // The header starts with the contact id, and the columns are not a full run: C34, for example,
    // is absent. Only the start of the file is compared, because the rows come after it.
    const std::string header = "CONTACTID,C25,C26,C27,C28,C29,C30,C31,C32,C33,C35,C36,C40,C80,C81\r\n";
    ASSERT_GE(data.size(), header.size());
    EXPECT_EQ(data.substr(0, header.size()), header);
    // Building the merge file uses up the record set: it is closed once at the host and the core's
    // handle falls back to 0.
    EXPECT_EQ(CountOf("CloseRecordSet"), 1u);
    EXPECT_EQ(core_->GetRecordSet(), 0);
}

TEST_F(DriverCoreTest, MergeAndSingleResolution) {
    host_->Script(
        "prefixes \"My\" \"Label\"\nfield 35 \"Phone\" 1\n"
        "record 7 \"ID0000000001\" 35=\"555 0100\"\nrecord 8 \"ID0000000001\" 35=\"555 0100\"\n"
        "record 8 \"ID0000000002\" 35=\"555 0200\"\nmyrecord 35=\"555 9999\"");
    ASSERT_EQ(Start(), 0);
    driver_->LoadFieldMap(0);
    // A single fill answers the value itself with type 0, while a merge answers the column name
    // with type 1. The words My and Label give type 0 even in a merge: "My:Phone" is the value
    // from myrecord and "Label:Phone" the field's name. The contact id answers the key as typed in
    // a merge, but the hex of "ID0000000001" in a single fill.
    const struct {
        const char* key;
        bool single;
        LONG type;
        const char* text;
    } cases[] = {
        {"Phone", true, 0, "555 0100"},
        {"Phone", false, 1, "C35"},
        {"My:Phone", false, 0, "555 9999"},
        {"Label:Phone", false, 0, "Phone"},
        {"contactid", false, 1, "contactid"},
        {"CONTACTID", true, 0, "494430303030303030303031"},
        {"templateid", true, 0, "C:\\TPL\\one.adt"},
        {"Nothing:Phone:0", true, -1, ""},
    };
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\one.adt", 7, WPDEST_DOCUMENT, ""), 0);
    for (const auto& c : cases) {
        // Starting from junk shows that the text is overwritten in each case, including the -1
        // answer, which must leave it empty.
        std::string text = "junk";
        EXPECT_EQ(core_->ResolveField(c.key, c.single, text), c.type) << c.key;
        EXPECT_EQ(text, c.text) << c.key;
    }
}

TEST_F(DriverCoreTest, PrefixedPrefillsNeedTheirPrefixAndFailuresCacheNothing) {
    host_->Script("record 7 \"ID0000000001\"\nrecord 7 \"ID0000000002\"");  // no prefix words
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\a.adt", 7, WPDEST_DOCUMENT, ""), 0);
    EXPECT_EQ(Ini("Fill", ":25"), "C251");
    EXPECT_EQ(Ini("Fill", "::25"), "<none>");
    EXPECT_EQ(Ini("Fill", "::35"), "<none>");
    // The prefix words reach the driver through LoadFieldMap, so the script has to be set before
    // that call and the call made before the next fill.
    host_->Script("prefixes \"My\" \"Label\"\nfail GetFieldValue 1");
    driver_->LoadFieldMap(0);
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\a.adt", 7, WPDEST_DOCUMENT, ""), 0);
    EXPECT_EQ(Ini("Fill", "My::25"), "<none>");  // failed: nothing cached
    EXPECT_EQ(Ini("Fill", ":25"), "C251");
}

TEST_F(DriverCoreTest, FillsThatNeverMergeCloseTheirRecordSets) {
    host_->Script("record 7 \"ID0000000001\"\nrecord 7 \"ID0000000002\"");
    ASSERT_EQ(Start(), 0);
    // Start may have logged commands already. With the log emptied, it stays empty only if the
    // fill on the empty set never reaches the application.
    app_.clear();
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\a.adt", 9, WPDEST_DOCUMENT, "x"), 0);  // set 9 is empty
    EXPECT_EQ(host_->CallsOf("CloseRecordSet").size(), 1u);
    EXPECT_TRUE(app_.empty());
    EXPECT_EQ(Ini("Settings", "HistoryComment"), "<none>");
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\a.adt", 7, WPDEST_DOCUMENT, ""), 0);
    // The earlier close for set 9 is dropped from the record, so the one counted below can only
    // come from the second fill replacing the first one's record set.
    host_->ClearCalls();
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\a.adt", 7, WPDEST_DOCUMENT, ""), 0);  // replaces it
    const auto closed = host_->CallsOf("CloseRecordSet");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[0], "7");
}

TEST_F(DriverCoreTest, AnUnwritableMergeFileAnswersMinusOneAndStillClosesTheRecordSet) {
    host_->Script("record 7 \"ID0000000001\"\nrecord 7 \"ID0000000002\"");
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\TPL\\a.adt", 7, WPDEST_DOCUMENT, ""), 0);
    // A directory at the merge file's path keeps the file from being created. The core must then
    // fail before it asks the host for any data, clear the path and still close the record set.
    std::filesystem::create_directories(Native(core_->GetDriverWindow()->GetMergeFilePath()));  // in the way
    std::string path = "junk";
    EXPECT_EQ(core_->BuildMergeFile(path), -1);
    EXPECT_EQ(path, "");
    EXPECT_EQ(CountOf("WriteMergeFile"), 0u);
    EXPECT_EQ(CountOf("CloseRecordSet"), 1u);
}

TEST_F(DriverCoreTest, PrinterSwitchJoinsWithCommasAndRestoresTheUsersOwnPrinter) {
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WriteProfileString("Windows", "device", "Laser,PSCRIPT,LPT1:"));
    auto device = [] {
        char text[256] = "";
        (void)GetProfileString("Windows", "device", "", text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(driver_->GetImpl().SetPrinterDriver("Fax", "FAXDRV", "FAX:"), 0);
    EXPECT_EQ(device(), "Fax,FAXDRV,FAX:");
    // A second switch without a restore between must not save "Fax" as the user's printer. The
    // restore below has to bring back Laser, the printer from before the first switch.
    EXPECT_EQ(driver_->GetImpl().SetPrinterDriver("Fax2", "FAXDRV", "FAX2:"), 0);
    EXPECT_EQ(driver_->GetImpl().RestorePrinterDriver(), 0);
    EXPECT_EQ(device(), "Laser,PSCRIPT,LPT1:");
    // Nothing saved any more: a second restore leaves the printer alone.
    ASSERT_TRUE(WriteProfileString("Windows", "device", "Other,PSCRIPT,LPT2:"));
    EXPECT_EQ(driver_->GetImpl().RestorePrinterDriver(), 0);
    EXPECT_EQ(device(), "Other,PSCRIPT,LPT2:");
}

TEST_F(DriverCoreTest, PrintFileSplitsTheDefaultPrinterOnCommas) {
    host_->Script("faxprinter \"Fax\" \"FAXDRV\" \"FAX:\"");
    ASSERT_EQ(Start(), 0);
    // With three parts the name is the first and the port the last. "A,B" has no driver part, so B
    // is the port, and a text without a comma counts wholly as the port and leaves the name empty.
    const struct {
        const char* device;
        const char* name;
        const char* port;
    } cases[] = {{"Laser,PSCRIPT,LPT1:", "Laser", "LPT1:"}, {"Plain", "", "Plain"}, {"A,B", "A", "B"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteProfileString("Windows", "device", c.device));
        EXPECT_EQ(driver_->GetImpl().PrintFile("C:\\DOC\\a.doc"), 0);
        EXPECT_EQ(Ini("Fax", "FaxPrinterName"), "Fax");
        EXPECT_EQ(Ini("Fax", "FaxPrinterPort"), "FAX:");
        EXPECT_EQ(Ini("Fax", "DefaultPrinterName"), c.name) << c.device;
        EXPECT_EQ(Ini("Fax", "DefaultPrinterPort"), c.port) << c.device;
        EXPECT_EQ(Ini("Fax", "FileName"), "C:\\DOC\\a.doc");
    }
}

TEST_F(DriverCoreTest, CloseDeletesTheCommandAndMergeFilesAndDisconnects) {
    ASSERT_EQ(Start(), 0);
    const std::string ini = Native(core_->GetDriverWindow()->GetCommandFilePath());
    ASSERT_TRUE(std::filesystem::exists(ini));
    // No fill has run in this test, so a merge file is put in place by hand to give Close
    // something to delete.
    std::ofstream(Native(core_->GetDriverWindow()->GetMergeFilePath())) << "x";
    EXPECT_EQ(driver_->GetImpl().Close(), 0);
    EXPECT_FALSE(std::filesystem::exists(ini));
    EXPECT_FALSE(std::filesystem::exists(Native(core_->GetDriverWindow()->GetMergeFilePath())));
    EXPECT_EQ(app_.back(), "Disconnect");
}

// In a driver program the core deletes through the program's checked delete,
// which tells the user when a file stays.
class ReportingApp : public CDriverApp {
public:
    ReportingApp()
        : CDriverApp({1,
                      "Test",
                      "Zel.CoreTest.1",
                      "{5B1D2C3E-4F50-4A6B-9C7D-8E9FA0B1C2D3}",
                      {"D", "D", "D"},
                      {"T", "T", "T"}}) {}

protected:
    // The driver under test comes from Start, so the program is never asked for one here. It only
    // has to exist.
    std::unique_ptr<CWPDriverImpl> CreateDriverImpl() override { return nullptr; }
};

TEST_F(DriverCoreTest, InADriverProgramAFileThatStaysIsReportedAndFailsClose) {
    ReportingApp program;
    // Constructing the program is enough to make it the current one, and that is what switches the
    // core to the reporting delete. It is a local, so it lasts through both Close calls but is
    // gone before TearDown releases the driver.
    ASSERT_EQ(GetDriverApp(), &program);
    ASSERT_EQ(Start(), 0);
    const std::string path = core_->GetDriverWindow()->GetCommandFilePath();
    // A share mode of 0 refuses other access to the file, deletion included, for as long as the
    // handle is open. It must be closed before the second Close can succeed.
    HANDLE held = CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    win32::ClearUiLog();
    EXPECT_EQ(driver_->GetImpl().Close(), -1);
    (void)CloseHandle(held);
    const std::vector<std::string> log = win32::UiLog();
    ASSERT_EQ(log.size(), 1u);
    std::string logged;  // the log doubles backslashes
    for (char c : path) logged += c == '\\' ? std::string(2, c) : std::string(1, c);
    // Type 0x30 is the warning icon with a lone OK button, and answer 1 is IDOK.
    EXPECT_EQ(log[0], "messagebox \"Zel Word Driver\" \"Unable to delete file \\\"" + logged +
                          "\\\".\" type=0x30 answer=1 default");
    // Once nothing holds it, the file goes without a word.
    win32::ClearUiLog();
    EXPECT_EQ(driver_->GetImpl().Close(), 0);
    EXPECT_TRUE(win32::UiLog().empty());
}

TEST_F(DriverCoreTest, TemplatesShowTheFieldsDialogOverTheWordProcessor) {
    host_->Script("field 35 \"Phone\"\nfield 36 \"Company\"");
    ASSERT_EQ(Start(), 0);
    driver_->LoadFieldMap(0);
    EXPECT_EQ(core_->ShowFieldsDialog(SW_SHOW), 0);  // none yet
    WNDCLASS c{};
    c.lpfnWndProc = MainProc;
    c.lpszClassName = "CoreTestMain";
    (void)RegisterClass(&c);  // already there after the first test
    // Each call makes a separate window of the same class, so the test can give the application a
    // different main window later.
    auto makeMain = [] {
        return CreateWindow("CoreTestMain", "word processor", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr);
    };
    HWND first = makeMain();
    // The main window is set before NewTemplate, since the fields dialog is tied to it.
    core_->app->SetMainWindow(first);
    ASSERT_EQ(driver_->GetImpl().NewTemplate(), 0);
    CMergeFieldsDlg* dialog = core_->GetFieldsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog->GetSafeHwnd()));
    // ShowFieldsDialog answers the earlier visibility, not success: 1 when hiding a visible
    // dialog, then 0 when showing the hidden one.
    EXPECT_EQ(core_->ShowFieldsDialog(SW_HIDE), 1);  // it was visible
    EXPECT_EQ(core_->ShowFieldsDialog(SW_SHOW), 0);
    // The same main window keeps the dialog; a new one gets a new dialog.
    ASSERT_EQ(driver_->GetImpl().EditTemplate("C:\\TPL\\a.adt"), 0);
    EXPECT_EQ(core_->GetFieldsDialog(), dialog);
    HWND second = makeMain();
    core_->app->SetMainWindow(second);
    win32::ClearUiLog();
    ASSERT_EQ(driver_->GetImpl().EditTemplate("C:\\TPL\\a.adt"), 0);
    // The new pointer is not compared with the old one, because a new dialog may be given the
    // freed address. The log proves the change instead: first the old dialog is destroyed, then
    // another is opened.
    ASSERT_NE(core_->GetFieldsDialog(), nullptr);
    const auto log = win32::UiLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[0].find("destroyed"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("open modeless"), std::string::npos) << log[1];
    EXPECT_EQ(driver_->GetImpl().Close(), 0);
    EXPECT_EQ(core_->GetFieldsDialog(), nullptr);
    (void)DestroyWindow(first);
    (void)DestroyWindow(second);
}

}  // namespace
