// The WordPerfect driver with the stand-in host in the test's process and the
// stand-in WordPerfect as the program the shell starts for macro files.
#include "perfsteer/perfect_driver.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "perfsteer/perfect_app.h"
#include "standin_wordperfect/wordperfect.h"
#include "standin_wphost/wp_host.h"
#include "testkit/binary_path.h"
#include "testkit/process_watch.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/ui_script.h"
#include "wpcore/command_file.h"
#include "wpkit/merge_fields_dialog.h"

namespace {

using namespace perfsteer;

// The merge-fields dialog template that the driver core loads through the module handle from
// Start. The table below points into this array, so it has to outlive each registration.
const Win32ResourceEntry kResources[] = {MergeFieldsDialogResource()};
// The closing 1 is the number of entries in kResources and has to grow with it. The inner braces
// leave the base table's own pointers and counts empty.
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 1};

// RegSetValue writes the unnamed default value of the key and creates the key when it is missing,
// so callers need no setup. A failed assertion here leaves only this helper; the test that called
// it runs on.
void SetClassValue(const std::string& key, const std::string& value) {
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS)
        << key;
}

class PerfsteerTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        root_ = File("session");
        // Set before the first registry and window call below, so that what they leave behind
        // belongs to this test's session and not to another one.
        setenv("COMPANION_SESSION", root_.c_str(), 1);
        setenv("TMP", "C:\\TEMP", 1);
        for (const char* folder : {"TEMP", "PERFSTEER", "WPWIN", "Docs"}) {
            std::filesystem::create_directories(root_ + "/" + folder);
        }
        // For most tests it only matters that these files exist, since playing a macro fails once
        // its file is gone. The text inside counts only where a test writes steps of its own.
        for (const char* macro : {"mnewdoc.wcm", "mNewTemp.wcm", "mopendoc.wcm", "mopentmp.wcm", "minsert.wcm",
                                  "mstrtfil.wcm", "mFax.wcm"}) {
            std::ofstream(root_ + "/PERFSTEER/" + macro) << "macro\n";
        }
        std::filesystem::create_symlink(testkit::BinaryPath("standin_wordperfect"), root_ + "/WPWIN/WPWIN.EXE");
        // The extension leads to the macro class and that class to its open command, where %1
        // becomes the macro file. This is the route by which the shell plays a macro.
        SetClassValue(".wcm", "WPWin6.1Macro");
        SetClassValue("WPWin6.1Macro\\shell\\open\\command", "C:\\WPWIN\\WPWIN.EXE /m %1");
        // Connect starts the program named here, while GetProgramPath prefers the open command in
        // the next line. Tests remove one or the other to see what each lookup falls back to.
        SetClassValue("WPConfig\\Apps\\WPWin61\\ExeLocation", "C:\\WPWIN\\WPWIN.EXE");
        SetClassValue("WPWin6.1\\shell\\open\\command", "C:\\WPWIN\\WPWIN.EXE");
        WNDCLASS wc = {};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "WordPerfect";
        (void)RegisterClass(&wc);  // already there after the first test
        (void)wpcore::CDriverWnd::RegisterWindowClass(kDriverWindowClass);
        // The fixture keeps the first reference and gives it up in TearDown. Record set 7, used by
        // the fill tests, holds one record without fields; its id carries an explicit terminating
        // null as part of its length.
        host_ = new standin_wp::WpHost;
        host_->record_sets[7].records.push_back({std::string("C00000000001") + '\0', {}});
    }
    // The driver goes first because it was initialised with host_, and the fixture's reference to
    // the host is dropped after it. The session variable is cleared last, so the earlier steps
    // still run inside the session.
    void TearDown() override {
        Stop();
        if (wordperfect_ != nullptr) (void)DestroyWindow(wordperfect_);
        (void)host_->Release();
        unsetenv("TMP");
        unsetenv("COMPANION_SESSION");
    }
    void RunWordPerfect() {
        wordperfect_ = CreateWindowEx(0, "WordPerfect", "WordPerfect", WS_OVERLAPPEDWINDOW | WS_MINIMIZE, 0, 0, 0, 0,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(wordperfect_, nullptr);
    }
    // Builds a driver the way the program would, but inside the test, and answers the result of
    // wpdInitDriver: 0 on success, -4 when no WordPerfect is installed. Each call needs a Stop
    // before the next, or the former driver and module handle are lost.
    LONG Start() {
        resources_ = win32::RegisterStaticModule(&kTable);
        auto core = std::make_unique<CPerfectDriverCore>(PerfectTempDir(), "C:\\PERFSTEER", resources_,
                                                         [this](const std::string& m) { messages_.push_back(m); });
        // The plain pointer has to be taken before the move on the next line, which leaves core
        // empty. From then on the driver owns the object.
        core_ = core.get();
        driver_ = new CWPDriver(std::move(core));
        BSTR name = ole::AllocAnsi("Zel");
        const LONG r = driver_->wpdInitDriver(host_, 0, &name);
        SysFreeString(name);
        return r;
    }
    // Releases the driver before the module whose resources its core was given. The null checks
    // and resets make a second call harmless, which matters because some tests call it themselves
    // and TearDown calls it again.
    void Stop() {
        if (driver_ != nullptr) (void)driver_->Release();  // the last reference
        driver_ = nullptr;
        core_ = nullptr;
        if (resources_ != nullptr) (void)FreeLibrary(resources_);
        resources_ = nullptr;
    }
    // The session log's lines that start with prefix, once `count` are there
    // (the stand-in programs run on their own).
    std::vector<std::string> WaitForLines(const std::string& prefix, size_t count) {
        // Rereads the whole log every 10 ms until enough lines match or 5 seconds have passed. On
        // a timeout it answers the lines found so far, so the caller's comparison fails and shows
        // them. A count of 0 is met at once and gives a single look at the log.
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            lines.clear();
            for (const auto& l : standin_perfect::ReadSessionLog()) {
                if (l.rfind(prefix, 0) == 0) lines.push_back(l);
            }
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Separate processes may log in either order, so the lines are sorted, and expected lists
        // have to be in sorted order too: mopendoc.wcm stands before mstrtfil.wcm.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The caller owns the string and frees it with SysFreeString, or with VariantClear once it
    // sits in a VARIANT.
    static BSTR Text(const std::string& text) { return ole::AllocAnsi(text.c_str()); }

    // The native path of the session folder: root_ + "/PERFSTEER" and C:\PERFSTEER name the same
    // folder.
    std::string root_;
    standin_wp::WpHost* host_ = nullptr;
    CWPDriver* driver_ = nullptr;
    // Borrowed from driver_, which owns the core; valid only between Start and Stop.
    CPerfectDriverCore* core_ = nullptr;
    HMODULE resources_ = nullptr;
    // A test that destroys this window itself also has to set it to null, or TearDown would
    // destroy it a second time.
    HWND wordperfect_ = nullptr;
    // Collects the texts that the driver core, the application object or the add-in registration
    // hands to its message callback, in place of message boxes.
    std::vector<std::string> messages_;
};

// A play line holds the macro's path followed by the section, key and value it was given. A macro
// started before its parameter was in the command file would not give the expected line.
TEST_F(PerfsteerTest, MacrosPlayWithTheirParametersWrittenFirst) {
    const std::string m = "play " + root_ + "/PERFSTEER/";
    const struct {
        const char* what;
        std::function<LONG(CWPDriver&)> run;
        std::vector<std::string> plays;
    } cases[] = {
        {"new document", [](CWPDriver& d) { return d.wpdNewDocument(); }, {m + "mnewdoc.wcm"}},
        {"new template", [](CWPDriver& d) { return d.wpdNewTemplate(); }, {m + "mNewTemp.wcm"}},
        {"edit document",
         [](CWPDriver& d) {
             BSTR path = Text("C:\\Docs\\Letter.wpd");
             const LONG r = d.wpdEditFile(&path);
             SysFreeString(path);
             return r;
         },
         {m + "mopendoc.wcm [OpenDocument]FileName=C:\\Docs\\Letter.wpd"}},
        {"edit template",
         [](CWPDriver& d) {
             // The extension chooses the macro, and here it is in capitals: .AWT must lead to
             // mopentmp.wcm just as .awt would, while the .wpd case above leads to mopendoc.wcm.
             BSTR path = Text("C:\\Docs\\Form.AWT");
             const LONG r = d.wpdEditFile(&path);
             SysFreeString(path);
             return r;
         },
         {m + "mopentmp.wcm [OpenTemplate]FileName=C:\\Docs\\Form.AWT"}},
        {"merge field",
         [](CWPDriver& d) { return d.GetImpl().InsertMergeField("Phone"); },
         {m + "minsert.wcm [Authoring Fields]CurrentField=Phone"}},
        {"fill",
         [](CWPDriver& d) {
             // A fill that is to end in a document opens the template through mopendoc.wcm, not
             // mopentmp.wcm, although the file ends in .awt. The second macro, mstrtfil.wcm, then
             // starts the filling, so two plays are expected.
             BSTR path = Text("C:\\Docs\\Form.awt");
             BSTR comment = Text("");
             const LONG r = d.wpdFillTemplate(&path, 7, WPDEST_DOCUMENT, &comment);
             SysFreeString(path);
             SysFreeString(comment);
             return r;
         },
         {m + "mopendoc.wcm [OpenDocument]FileName=C:\\Docs\\Form.awt",
          m + "mstrtfil.wcm [OpenDocument]FileName=C:\\Docs\\Form.awt"}},
    };
    RunWordPerfect();
    for (const auto& c : cases) {
        // Without this the plays of earlier cases would count towards the number waited for.
        std::filesystem::remove(win32::SessionPath("wordperfect/log"));
        ASSERT_EQ(Start(), 0) << c.what;
        EXPECT_EQ(c.run(*driver_), 0) << c.what;
        EXPECT_EQ(WaitForLines("play", c.plays.size()), c.plays) << c.what;
        Stop();
    }
    EXPECT_TRUE(messages_.empty());
}

// Covers the order of a print: the file name goes into the command file's Fax section, the fax
// macro plays, and WordPerfect's window comes up.
TEST_F(PerfsteerTest, PrintingWritesTheFaxSectionThenPlaysTheFaxMacroAndShowsWordPerfect) {
    RunWordPerfect();
    ASSERT_EQ(Start(), 0);
    VARIANT path;
    VariantInit(&path);
    path.vt = VT_BSTR;
    path.bstrVal = Text("C:\\Docs\\Letter.wpd");
    EXPECT_EQ(driver_->wpdPrintFile(path), 0);
    (void)VariantClear(&path);  // frees the text
    EXPECT_EQ(WaitForLines("play", 1), std::vector<std::string>{"play " + root_ + "/PERFSTEER/mFax.wcm"});
    char value[256] = "";
    (void)GetPrivateProfileString("Fax", "FileName", "", value, sizeof value,
                                  core_->GetDriverWindow()->GetCommandFilePath().c_str());
    EXPECT_STREQ(value, "C:\\Docs\\Letter.wpd");
    // RunWordPerfect made the window minimized and hidden, so this and the next check hold only if
    // the print itself restored and showed it.
    EXPECT_FALSE(IsIconic(wordperfect_)) << "restored though nothing asked to show it";
    EXPECT_TRUE(IsWindowVisible(wordperfect_));
}

// Plays the macro side's part by hand: it puts a question into the command file, sends the driver
// window a message, and reads the answer from the same file.
TEST_F(PerfsteerTest, TheWindowTellsTheHostWordPerfectsClassAndAnswersFieldsWithTheirBlanks) {
    // Record 9 gives field 35, named Phone, a value with two blanks in the middle and one at the
    // end, the places where trimming would show.
    host_->Script("prefixes \"My\" \"Label\"\nfield 35 \"Phone\" 1\nrecord 9 \"ID0000000001\" 35=\"555  0100 \"");
    RunWordPerfect();
    ASSERT_EQ(Start(), 0);
    driver_->LoadFieldMap(0);
    // The fill makes record 9 the one whose values answer the later question about the Phone
    // field.
    ASSERT_EQ(driver_->GetImpl().FillTemplate("C:\\Docs\\Form.awt", 9, WPDEST_DOCUMENT, ""), 0);
    const std::string file = core_->GetDriverWindow()->GetCommandFilePath();
    const HWND window = core_->GetDriverWindow()->GetHwnd();
    // The question has to be in the file before the message goes out. SendMessage returns only
    // after the window has handled it, so the answer can be read directly afterwards.
    ASSERT_TRUE(WritePrivateProfileString("Notification", "Tag", "Phone", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Notification", "Fill", "1", file.c_str()));
    (void)SendMessage(window, wpcore::WM_DRV_GETFIELDINFO, 0, 0);  // answers in the command file
    char value[256] = "";
    (void)GetPrivateProfileString("Notification Results", "Type", "", value, sizeof value, file.c_str());
    EXPECT_STREQ(value, "0");
    // Read raw: the profile calls would trim the blanks the answer keeps.
    std::ifstream in(win32::NativeFileName(file.c_str()), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("Replacement=555  0100 \r\n"), std::string::npos) << text;

    (void)SendMessage(window, wpcore::WM_DRV_GETHISTORYCOMMENT, 0, 0);
    const auto calls = host_->CallsOf("SetWPWindowClass");
    // One call in the whole session, although the window has by now handled two messages; its
    // argument is the class name of the window made by RunWordPerfect.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"WordPerfect"});
}

// Walks the fill step through three successive obstacles. Each round removes one, so the next
// failure text comes from a later point of the same step.
TEST_F(PerfsteerTest, TheStandInRunsAMacrosFillStepAndTellsWhyAFillFailed) {
    RunWordPerfect();
    ASSERT_EQ(Start(), 0);
    // No document opened yet, then one opened that is not there, then a bridge that is not there.
    std::ofstream(root_ + "/PERFSTEER/mstrtfil.wcm") << "# the fill\n\nbogus step\n  fill \"C:\\WPWIN\\nosuch.dll\"\n";
    // RunMacro answers true although the fill inside the macro fails: it reports that the macro
    // was started, and the outcome appears only in the log.
    ASSERT_TRUE(core_->GetPerfectApplication()->RunMacro("mstrtfil.wcm"));
    EXPECT_EQ(WaitForLines("fill", 1), std::vector<std::string>{"fill failed \"No document is open\""});
    // The comment and the blank line leave no step line. The unknown step is logged, but the macro
    // goes on to its fill.
    EXPECT_EQ(WaitForLines("step", 1), std::vector<std::string>{"step unknown bogus step"});
    std::filesystem::remove(root_ + "/wordperfect/log");
    // Opening a missing document still answers 0, because the driver only starts the macro. The
    // missing file shows up in the fill that follows.
    ASSERT_EQ(driver_->GetImpl().EditDocument("C:\\Docs\\Gone.wpd"), 0);
    ASSERT_TRUE(core_->GetPerfectApplication()->RunMacro("mstrtfil.wcm"));
    EXPECT_EQ(WaitForLines("fill", 1), std::vector<std::string>{"fill failed \"Cannot open C:\\Docs\\Gone.wpd\""});
    std::filesystem::remove(root_ + "/wordperfect/log");
    // Now that the document exists, the fill gets past opening it and stops at the library named
    // in the step.
    std::ofstream(root_ + "/Docs/Form.awt") << "Dear <<Contact>>\n";
    ASSERT_EQ(driver_->GetImpl().EditDocument("C:\\Docs\\Form.awt"), 0);
    ASSERT_TRUE(core_->GetPerfectApplication()->RunMacro("mstrtfil.wcm"));
    EXPECT_EQ(WaitForLines("fill", 1),
              std::vector<std::string>{"fill failed \"File not found: C:\\WPWIN\\nosuch.dll\""});
}

// Compares macros whose files were removed with one left in place, to show that a failure concerns
// the single operation and the driver stays usable.
TEST_F(PerfsteerTest, AMacroTheShellCannotOpenFailsItsOperation) {
    RunWordPerfect();
    ASSERT_EQ(Start(), 0);
    for (const char* macro : {"mnewdoc.wcm", "mstrtfil.wcm", "minsert.wcm"}) {
        std::filesystem::remove(root_ + "/PERFSTEER/" + macro);
    }
    EXPECT_EQ(driver_->wpdNewDocument(), -1);
    EXPECT_EQ(driver_->GetImpl().InsertMergeField("Phone"), -1);
    // mopendoc.wcm is still there, so the first half of the fill can play; the missing
    // mstrtfil.wcm is enough to make the whole fill answer -1.
    EXPECT_EQ(driver_->GetImpl().FillTemplate("C:\\Docs\\Form.awt", 7, WPDEST_DOCUMENT, ""), -1);
    EXPECT_EQ(driver_->wpdNewTemplate(), 0) << "its macro is there";
    EXPECT_FALSE(core_->GetPerfectApplication()->RunMacro("nosuch.wcm"));
    EXPECT_TRUE(core_->GetPerfectApplication()->RunMacro("mNewTemp.wcm"));
}

// The order of the cases matters. The first makes a window and destroys it again, so the second
// finds none, and the last deletes a registry value that is not put back.
TEST_F(PerfsteerTest, ConnectStartsWordPerfectFromItsExeLocationAndTakesItsWindow) {
    enum Setup { kRunning, kNoExeLocation, kNoWindow };
    const struct {
        Setup setup;
        bool connected;
        const char* message;  // null: none
    } cases[] = {
        {kRunning, true, nullptr},
        {kNoWindow, false, "Error finding WordPerfect window"},
        {kNoExeLocation, false, "Error Executing WordPerfect: Error #2"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(win32::SessionPath("wordperfect/log"));
        messages_.clear();
        if (c.setup == kRunning) RunWordPerfect();
        if (c.setup == kNoExeLocation) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "WPConfig\\Apps\\WPWin61\\ExeLocation", &key), ERROR_SUCCESS);
            // A null name deletes the key's default value and leaves the key itself, so Connect
            // finds the key but no program to start. The 2 in the expected message is the Win32
            // number for a file not found.
            ASSERT_EQ(RegDeleteValue(key, nullptr), ERROR_SUCCESS);
            (void)RegCloseKey(key);
        }
        CPerfectApplication app("C:\\TEMP\\x.ini", "C:\\PERFSTEER",
                                [this](const std::string& m) { messages_.push_back(m); });
        EXPECT_EQ(app.Connect(), c.connected) << c.setup;
        // After a failed Connect the main window must be null, not a leftover handle.
        EXPECT_EQ(app.GetMainWindow(), c.connected ? wordperfect_ : nullptr) << c.setup;
        if (c.message == nullptr) {
            EXPECT_TRUE(messages_.empty()) << c.setup;
        } else {
            EXPECT_EQ(messages_, std::vector<std::string>{c.message}) << c.setup;
        }
        if (c.setup != kNoExeLocation) {
            // The start is logged even in the case where a window already exists, so Connect runs
            // the program first and takes the window afterwards. Show value 7 is
            // SW_SHOWMINNOACTIVE: minimized without taking the focus.
            EXPECT_EQ(WaitForLines("start", 1), std::vector<std::string>{"start show=7"}) << c.setup;
        }
        if (c.connected) {
            EXPECT_TRUE(app.Connect()) << "connected: no second start";
            // A start would have logged by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // With a count of 0 this looks once without waiting. The one line is from the first
            // Connect, so the second one started no program.
            EXPECT_EQ(WaitForLines("start", 0).size(), 1u);
            (void)DestroyWindow(wordperfect_);
            wordperfect_ = nullptr;
        }
    }
}

// Shows the order in which GetProgramPath tries the registry. The keys pile up from case to case,
// and the open command from SetUp wins over each of them until it is deleted.
TEST_F(PerfsteerTest, KeysOfThePrograms) {
    EXPECT_EQ(CPerfectApplication::ExeLocation(), "C:\\WPWIN\\WPWIN.EXE");
    const struct {
        const char* key;
        const char* value;
        const char* path;  // what GetProgramPath answers after the key is added
    } cases[] = {
        {"WPConfig\\Apps\\WPWin60\\Normal\\ExeLocation", "C:\\WP60\\WPWIN.EXE", "C:\\WPWIN\\WPWIN.EXE"},
        {"WPWin6.0\\protocol\\StdFileEditing\\server", "C:\\WP60S\\WPWIN.EXE", "C:\\WPWIN\\WPWIN.EXE"},
        {"WPWin6.1File\\shell\\print\\command", "C:\\WPP\\WPWIN.EXE", "C:\\WPWIN\\WPWIN.EXE"},
    };
    for (const auto& c : cases) {
        SetClassValue(c.key, c.value);
        std::string path;
        CPerfectApplication app("C:\\TEMP\\x.ini", "C:\\PERFSTEER", [](const std::string&) {});
        app.GetProgramPath(path);
        EXPECT_EQ(path, c.path) << c.key;
    }
    // The open command goes first; without it, the print commands, the servers, then ExeLocation.
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "WPWin6.1\\shell\\open\\command"), ERROR_SUCCESS);
    // The parent key goes as well, after its child, so no part of the open command is left to be
    // found.
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "WPWin6.1\\shell\\open"), ERROR_SUCCESS);
    std::string path;
    CPerfectApplication app("C:\\TEMP\\x.ini", "C:\\PERFSTEER", [](const std::string&) {});
    app.GetProgramPath(path);
    // All three added keys are present now, along with the ExeLocation from SetUp. The print
    // command's C:\WPP wins over the server's C:\WP60S and both ExeLocation entries.
    EXPECT_EQ(path, "C:\\WPP\\WPWIN.EXE");
}

// Deletes both places from SetUp that name an installed program, children before parents, since
// RegDeleteKey on Windows NT refuses a key that still has subkeys. No window is made either, so
// the driver has no trace of WordPerfect.
TEST_F(PerfsteerTest, InitWithoutWordPerfectInstalledAnswersMinusFour) {
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "WPWin6.1\\shell\\open\\command"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "WPWin6.1\\shell\\open"), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "WPConfig\\Apps\\WPWin61", &key), ERROR_SUCCESS);
    (void)RegCloseKey(key);
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "WPConfig\\Apps\\WPWin61\\ExeLocation"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "WPConfig\\Apps\\WPWin61"), ERROR_SUCCESS);
    EXPECT_EQ(Start(), -4);
}

// Covers an empty file, several sizes, and a write that fails at the start or midway. The
// 5000-byte case with its second write failing shows that a file already begun is taken away
// again.
TEST_F(PerfsteerTest, TheBlockCopyInstallsWholeFilesOrNothing) {
    const struct {
        size_t size;
        int failing_write;  // 0: none
        bool copied;
    } cases[] = {{0, 0, true}, {2048, 0, true}, {5000, 0, true}, {5000, 2, false}, {100, 1, false}};
    for (const auto& c : cases) {
        std::string bytes(c.size, '\0');
        // The bytes run 1, 8, 15 and so on and repeat only after 256, so data shifted by a few
        // bytes would fail the comparison.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        std::ofstream(root_ + "/PERFSTEER/wpcall16.dll", std::ios::binary) << bytes;
        // A copy left by the previous case would otherwise make the existence check below pass or
        // fail for the wrong reason.
        std::filesystem::remove(root_ + "/WPWIN/wpcall16.dll");
        if (c.failing_write != 0) {
            win32::WriteFault fault;
            fault.nth = static_cast<uint64_t>(c.failing_write);
            // Limits the fault to writes to files of this name, so other files written meanwhile
            // do not use up the count.
            fault.path_suffix = "wpcall16.dll";
            win32::InjectWriteFault(fault);
        }
        EXPECT_EQ(BlockCopyFile("C:\\PERFSTEER\\wpcall16.dll", "C:\\WPWIN\\wpcall16.dll"), c.copied) << c.size;
        // Cleared before the assertion that may leave the test, so the fault cannot reach a later
        // one.
        win32::ClearWriteFault();
        ASSERT_EQ(std::filesystem::exists(root_ + "/WPWIN/wpcall16.dll"), c.copied) << c.size;
        if (c.copied) {
            std::ifstream in(root_ + "/WPWIN/wpcall16.dll", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << c.size;
        }
    }
    EXPECT_FALSE(BlockCopyFile("C:\\PERFSTEER\\nosuch.dll", "C:\\WPWIN\\nosuch.dll"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/WPWIN/nosuch.dll"));
}

// Three outcomes: WPREG.DLL registers the add-in, cannot be loaded, or loads without the WPReg
// function. Only the failed load gives a message; the missing function just answers false.
TEST_F(PerfsteerTest, TheAddInIsRegisteredThroughWpregWithItsPath) {
    const struct {
        const char* library;  // linked as WPREG.DLL; null: none
        bool registered;
        const char* message;
    } cases[] = {
        {"WPREG.DLL", true, nullptr},
        {nullptr, false, "Error loading WPREG.DLL! Menu items\nwill not be added to WordPerfect"},
        {"perfhook_test_bridge.so", false, nullptr},  // no WPReg
    };
    for (const auto& c : cases) {
        std::filesystem::remove(win32::SessionPath("wordperfect/log"));
        std::filesystem::remove(root_ + "/PERFSTEER/WPREG.DLL");
        if (c.library != nullptr) {
            std::filesystem::create_symlink(testkit::BinaryPath(c.library), root_ + "/PERFSTEER/WPREG.DLL");
        }
        messages_.clear();
        EXPECT_EQ(RegisterAddIn("C:\\PERFSTEER", [this](const std::string& m) { messages_.push_back(m); }),
                  c.registered);
        EXPECT_EQ(messages_.empty(), c.message == nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(messages_, std::vector<std::string>{c.message});
        }
        const auto log = standin_perfect::ReadSessionLog();
        EXPECT_EQ(log, c.registered ? std::vector<std::string>{"WPReg 0 C:\\PERFSTEER\\perfhook.dll"}
                                    : std::vector<std::string>{});
    }
    // The first case's registration is still the only one: the two failures neither added an entry
    // nor removed the existing one, although the log was deleted each time.
    EXPECT_EQ(standin_perfect::StandinWordPerfect::RegisteredAddIns(),
              std::vector<std::string>{"C:\\PERFSTEER\\perfhook.dll"});
}

// The registration strings and kPerfectRegistration hold the ProgID and class id separately. If
// only one of them were changed, the host would ask for a class that the program does not serve.
TEST_F(PerfsteerTest, RegistrationStringsNameThisDriversOwnClass) {
    CPerfectDriverApp app;
    const struct {
        UINT id;
        const char* text;
    } cases[] = {
        {50000, "303|WordPerfect 6.x for Windows"},
        {50001, "Zel.WordPerfect6Drv.1|{7E3A9C42-5F6B-11D0-8B72-0040C7D2E826}|LocalServer"},
        {50002, "WordPerfect 6 Document|WordPerfect 6.x Document (*.wpd)|WPD"},
        {50003, "Zel WordPerfect 6 Template|WordPerfect 6.x Template (*.awt)|AWT"},
    };
    for (const auto& c : cases) EXPECT_EQ(app.LoadText(c.id), c.text) << c.id;
    // The host creates by this ProgID what the program's factory serves.
    EXPECT_EQ(std::string(kPerfectRegistration.progId), "Zel.WordPerfect6Drv.1");
    EXPECT_EQ(std::string(kPerfectRegistration.classId), "{7E3A9C42-5F6B-11D0-8B72-0040C7D2E826}");
}

TEST(PerfsteerTempDir, TmpThenTempThenTheCurrentFolder) {
    const struct {
        const char* tmp;
        const char* temp;
        const char* folder;
    } cases[] = {
        {"C:\\TMP\\", "C:\\TEMP", "C:\\TMP"},
        {"", "C:\\TEMP\\", "C:\\TEMP"},
        {nullptr, nullptr, "."},
        {nullptr, "D:\\T", "D:\\T"},
    };
    for (const auto& c : cases) {
        c.tmp != nullptr ? setenv("TMP", c.tmp, 1) : unsetenv("TMP");
        c.temp != nullptr ? setenv("TEMP", c.temp, 1) : unsetenv("TEMP");
        EXPECT_EQ(PerfectTempDir(), c.folder);
    }
    // Both are cleared so that the last case's values do not reach tests that run later in this
    // process.
    unsetenv("TMP");
    unsetenv("TEMP");
}

// ---- the program as the host's local server ----------------------------------

using testkit::ProcessEndsWithin;
using testkit::ProcessRuns;

// Runs the real program in its own process, started through the registry when a test creates the
// driver object. It builds on the parent's session and adds the installed files and class entries.
// WPREG.DLL is left out on purpose, because its absence is a case of its own.
class PerfsteerServerTest : public PerfsteerTest {
protected:
    void SetUp() override {
        PerfsteerTest::SetUp();
        // The program's message boxes are logged to this file, where the tests read them, since
        // messages_ gets only what happens inside the test's process.
        setenv("COMPANION_UI_LOG", File("ui.log").c_str(), 1);
        // The program in its own folder with the bridge, WPREG and the add-in beside it.
        const std::string folder = root_ + "/PERFSTEER";
        std::filesystem::copy_file(testkit::BinaryPath("perfsteer"), folder + "/perfsteer");
        // The library the add-in's tests put in the bridge's place, installed by the program.
        std::filesystem::copy_file(testkit::BinaryPath("perfhook_test_bridge.so"), folder + "/wpcall16.dll");
        std::filesystem::create_symlink(testkit::BinaryPath("perfhook.dll"), folder + "/perfhook.dll");
        // The usual COM lookup: ProgID to class id, class id to LocalServer32, which names the
        // program to start.
        SetClassValue(std::string(kPerfectProgId) + "\\CLSID", kPerfectClassId);
        SetClassValue(std::string("CLSID\\") + kPerfectClassId + "\\LocalServer32", "C:\\PERFSTEER\\PERFSTEER.EXE");
        classFile_ = win32::SessionFolder() + "/ole/classes/" + kPerfectClassId;
        // Resolved of symbolic links, because the expected paths are compared with those the
        // program works out for its own folder.
        folder_ = std::filesystem::canonical(folder).string();
    }
    void TearDown() override {
        unsetenv("COMPANION_UI_LOG");
        PerfsteerTest::TearDown();
    }
    pid_t ServerPid() const {
        // Reads the process id at the start of the running class's file. A missing or empty file
        // gives 0, so callers check for a positive number before using it.
        std::ifstream in(classFile_);
        long pid = 0;
        in >> pid;
        return static_cast<pid_t>(pid);
    }
    // A file that was never written reads as empty text, so an empty answer means that no message
    // box was logged.
    std::string UiLogFile() const {
        std::ifstream in(File("ui.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string classFile_;
    std::string folder_;
};

// Follows one session from the host's side: start and registration, initialisation, a new
// document, an add-in command, closing, and the end of the process.
TEST_F(PerfsteerServerTest, TheProgramRegistersTheAddInAndPlaysTheHostsRequests) {
    std::filesystem::create_symlink(testkit::BinaryPath("WPREG.DLL"), root_ + "/PERFSTEER/WPREG.DLL");
    standin_perfect::StandinWordPerfect wordperfect;
    ASSERT_TRUE(wordperfect.Start());
    COleDispatchDriver driver;
    COleException error(S_OK);
    ASSERT_TRUE(driver.CreateDispatch(kPerfectProgId, &error)) << std::hex << error.m_sc;
    // Taken while the object is alive, so the process can still be followed after the object is
    // released.
    const pid_t pid = ServerPid();
    ASSERT_GT(pid, 0);

    // Registered at start with the add-in beside the program, which WordPerfect then loads.
    const auto registered = standin_perfect::StandinWordPerfect::RegisteredAddIns();
    ASSERT_EQ(registered, std::vector<std::string>{folder_ + "\\perfhook.dll"});
    EXPECT_TRUE(wordperfect.LoadAddIn(registered[0]));
    EXPECT_EQ(std::filesystem::file_size(win32::SessionWindowsFolder() + "/wpcall16.dll"),
              std::filesystem::file_size(root_ + "/PERFSTEER/wpcall16.dll"));

    // Starts at a value that is not success, so a call that leaves the result untouched cannot
    // pass for 0.
    LONG r = -9;
    BSTR name = ole::AllocAnsi("Zel");
    driver.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                        static_cast<IDispatch*>(host_), 0, &name);
    SysFreeString(name);
    ASSERT_EQ(r, 0);
    driver.InvokeHelper(WPDDISP_NEWDOCUMENT, DISPATCH_METHOD, VT_I4, &r, VTS_NONE);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(WaitForLines("play", 1), std::vector<std::string>{"play " + folder_ + "/mnewdoc.wcm"});
    EXPECT_EQ(WaitForLines("start", 1), std::vector<std::string>{"start show=7"});
    EXPECT_TRUE(IsWindowVisible(wordperfect.main_window()));

    // The add-in's e-mail command plays its macro from the folder the driver wrote.
    const HWND window = FindWindow(kDriverWindowClass, nullptr);
    // The driver's window lives in the other process. Its title is needed below, as the command
    // file's name is formed from it.
    ASSERT_NE(window, nullptr);
    char title[64] = "";
    ASSERT_GT(GetWindowText(window, title, sizeof title), 0);
    // Points the library in the bridge's place to the driver's own command file, so the add-in
    // reads the folder and name written there by the driver. It has to be set before the menu
    // calls.
    setenv("PERFHOOK_TEST_COMMAND_FILE", wpcore::CommandFilePath("C:\\TEMP", title, ".ini").c_str(), 1);
    (void)wordperfect.RouteMenuInit();
    EXPECT_EQ(wordperfect.PickSendMenuItem(14), 1);
    const auto& log = wordperfect.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "MACROPLAY " + folder_ + "\\ME_MAIL.WCM from Zel"), log.end())
        << ::testing::PrintToString(log);
    unsetenv("PERFHOOK_TEST_COMMAND_FILE");
    driver.InvokeHelper(WPDDISP_CLOSEDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_NONE);
    EXPECT_EQ(r, 0);
    // Closing the driver does not end the program by itself in this sequence; the test also gives
    // up its last object and then allows the process 10 seconds to go.
    driver.ReleaseDispatch();
    EXPECT_TRUE(ProcessEndsWithin(pid, 10000));
    // A process that outlived the wait is killed, so it does not run on into later tests.
    if (ProcessRuns(pid)) kill(pid, SIGKILL);
    EXPECT_EQ(UiLogFile(), "");
}

// SetUp installs no WPREG.DLL, so registration fails at the start, the message box appears and the
// host gets an error instead of an object. Type 0x30 is the exclamation icon with a single OK
// button.
TEST_F(PerfsteerServerTest, WithoutWpregTheProgramEndsBeforeServingAnything) {
    COleDispatchDriver driver;
    COleException error(S_OK);
    EXPECT_FALSE(driver.CreateDispatch(kPerfectProgId, &error));
    EXPECT_NE(error.m_sc, S_OK);
    const std::string log = UiLogFile();
    EXPECT_NE(log.find("messagebox \"Zel Word Driver\" \"Error loading WPREG.DLL! Menu items\\nwill not be added "
                       "to WordPerfect\" type=0x30"),
              std::string::npos)
        << log;
    EXPECT_TRUE(standin_perfect::StandinWordPerfect::RegisteredAddIns().empty());
}

// WPREG.DLL is present here, so the missing bridge file alone stops the start. The empty add-in
// list at the end shows that copying comes before registering.
TEST_F(PerfsteerServerTest, ABridgeThatCannotBeCopiedEndsTheStartWithMessage52000) {
    std::filesystem::create_symlink(testkit::BinaryPath("WPREG.DLL"), root_ + "/PERFSTEER/WPREG.DLL");
    std::filesystem::remove(root_ + "/PERFSTEER/wpcall16.dll");
    COleDispatchDriver driver;
    COleException error(S_OK);
    EXPECT_FALSE(driver.CreateDispatch(kPerfectProgId, &error));
    const std::string log = UiLogFile();
    // The log escapes quotes and doubles backslashes, so the expected text has two backslashes
    // before the file name. folder_ itself has only forward slashes and needs no change.
    EXPECT_NE(log.find("\"Failed to copy file \\\"" + folder_ + "\\\\wpcall16.dll\\\" to \\\""), std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(win32::SessionWindowsFolder() + "/wpcall16.dll"));
    EXPECT_TRUE(standin_perfect::StandinWordPerfect::RegisteredAddIns().empty()) << "ended before registering";
}

}  // namespace
