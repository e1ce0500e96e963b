// The WordPerfect driver with the stand-in host in the test's process and the
// stand-in WordPerfect as the program the shell starts for macro files.
#include "perfsteer/perfect_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "standin_wordperfect/wordperfect.h"
#include "standin_wphost/wp_host.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "wpkit/merge_fields_dialog.h"

namespace {

using namespace perfsteer;

const Win32ResourceEntry kResources[] = {MergeFieldsDialogResource()};
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 1};

void SetClassValue(const std::string& key, const std::string& value) {
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS)
        << key;
}

class PerfsteerTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        root_ = File("session");
        setenv("COMPANION_SESSION", root_.c_str(), 1);
        setenv("TMP", "C:\\TEMP", 1);
        for (const char* folder : {"TEMP", "PERFSTEER", "WPWIN", "Docs"}) {
            std::filesystem::create_directories(root_ + "/" + folder);
        }
        for (const char* macro : {"mnewdoc.wcm", "mNewTemp.wcm", "mopendoc.wcm", "mopentmp.wcm", "minsert.wcm",
                                  "mstrtfil.wcm", "mFax.wcm"}) {
            std::ofstream(root_ + "/PERFSTEER/" + macro) << "macro\n";
        }
        std::filesystem::create_symlink(testkit::BinaryPath("standin_wordperfect"), root_ + "/WPWIN/WPWIN.EXE");
        SetClassValue(".wcm", "WPWin6.1Macro");
        SetClassValue("WPWin6.1Macro\\shell\\open\\command", "C:\\WPWIN\\WPWIN.EXE /m %1");
        SetClassValue("WPConfig\\Apps\\WPWin61\\ExeLocation", "C:\\WPWIN\\WPWIN.EXE");
        SetClassValue("WPWin6.1\\shell\\open\\command", "C:\\WPWIN\\WPWIN.EXE");
        WNDCLASS wc = {};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "WordPerfect";
        (void)RegisterClass(&wc);  // already there after the first test
        (void)wpcore::CDriverWnd::RegisterWindowClass(kDriverWindowClass);
        host_ = new standin_wp::WpHost;
        host_->record_sets[7].records.push_back({std::string("C00000000001") + '\0', {}});
    }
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
    LONG Start() {
        resources_ = win32::RegisterStaticModule(&kTable);
        auto core = std::make_unique<CPerfectDriverCore>(PerfectTempDir(), "C:\\PERFSTEER", resources_,
                                                         [this](const std::string& m) { messages_.push_back(m); });
        core_ = core.get();
        driver_ = new CWPDriver(std::move(core));
        BSTR name = ole::AllocAnsi("Zel");
        const LONG r = driver_->wpdInitDriver(host_, 0, &name);
        SysFreeString(name);
        return r;
    }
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
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    static BSTR Text(const std::string& text) { return ole::AllocAnsi(text.c_str()); }

    std::string root_;
    standin_wp::WpHost* host_ = nullptr;
    CWPDriver* driver_ = nullptr;
    CPerfectDriverCore* core_ = nullptr;
    HMODULE resources_ = nullptr;
    HWND wordperfect_ = nullptr;
    std::vector<std::string> messages_;
};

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
        std::filesystem::remove(win32::SessionPath("wordperfect/log"));
        ASSERT_EQ(Start(), 0) << c.what;
        EXPECT_EQ(c.run(*driver_), 0) << c.what;
        EXPECT_EQ(WaitForLines("play", c.plays.size()), c.plays) << c.what;
        Stop();
    }
    EXPECT_TRUE(messages_.empty());
}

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
    EXPECT_FALSE(IsIconic(wordperfect_)) << "restored though nothing asked to show it";
    EXPECT_TRUE(IsWindowVisible(wordperfect_));
}

TEST_F(PerfsteerTest, AMacroTheShellCannotOpenFailsItsOperation) {
    RunWordPerfect();
    ASSERT_EQ(Start(), 0);
    for (const char* macro : {"mnewdoc.wcm", "mstrtfil.wcm", "minsert.wcm"}) {
        std::filesystem::remove(root_ + "/PERFSTEER/" + macro);
    }
    EXPECT_EQ(driver_->wpdNewDocument(), -1);
    EXPECT_EQ(driver_->GetImpl().InsertMergeField("Phone"), -1);
    EXPECT_EQ(driver_->GetImpl().FillTemplate("C:\\Docs\\Form.awt", 7, WPDEST_DOCUMENT, ""), -1);
    EXPECT_EQ(driver_->wpdNewTemplate(), 0) << "its macro is there";
    EXPECT_FALSE(core_->GetPerfectApplication()->RunMacro("nosuch.wcm"));
    EXPECT_TRUE(core_->GetPerfectApplication()->RunMacro("mNewTemp.wcm"));
}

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
            ASSERT_EQ(RegDeleteValue(key, nullptr), ERROR_SUCCESS);
            (void)RegCloseKey(key);
        }
        CPerfectApplication app("C:\\TEMP\\x.ini", "C:\\PERFSTEER",
                                [this](const std::string& m) { messages_.push_back(m); });
        EXPECT_EQ(app.Connect(), c.connected) << c.setup;
        EXPECT_EQ(app.GetMainWindow(), c.connected ? wordperfect_ : nullptr) << c.setup;
        if (c.message == nullptr) {
            EXPECT_TRUE(messages_.empty()) << c.setup;
        } else {
            EXPECT_EQ(messages_, std::vector<std::string>{c.message}) << c.setup;
        }
        if (c.setup != kNoExeLocation) {
            EXPECT_EQ(WaitForLines("start", 1), std::vector<std::string>{"start show=7"}) << c.setup;
        }
        if (c.connected) {
            EXPECT_TRUE(app.Connect()) << "connected: no second start";
            // A start would have logged by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(WaitForLines("start", 0).size(), 1u);
            (void)DestroyWindow(wordperfect_);
            wordperfect_ = nullptr;
        }
    }
}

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
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "WPWin6.1\\shell\\open"), ERROR_SUCCESS);
    std::string path;
    CPerfectApplication app("C:\\TEMP\\x.ini", "C:\\PERFSTEER", [](const std::string&) {});
    app.GetProgramPath(path);
    EXPECT_EQ(path, "C:\\WPP\\WPWIN.EXE");
}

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

TEST_F(PerfsteerTest, TheBlockCopyInstallsWholeFilesOrNothing) {
    const struct {
        size_t size;
        int failing_write;  // 0: none
        bool copied;
    } cases[] = {{0, 0, true}, {2048, 0, true}, {5000, 0, true}, {5000, 2, false}, {100, 1, false}};
    for (const auto& c : cases) {
        std::string bytes(c.size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        std::ofstream(root_ + "/PERFSTEER/wpcall16.dll", std::ios::binary) << bytes;
        std::filesystem::remove(root_ + "/WPWIN/wpcall16.dll");
        if (c.failing_write != 0) {
            win32::WriteFault fault;
            fault.nth = static_cast<uint64_t>(c.failing_write);
            fault.path_suffix = "wpcall16.dll";
            win32::InjectWriteFault(fault);
        }
        EXPECT_EQ(BlockCopyFile("C:\\PERFSTEER\\wpcall16.dll", "C:\\WPWIN\\wpcall16.dll"), c.copied) << c.size;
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

TEST_F(PerfsteerTest, TheAddInIsRegisteredThroughWpregWithItsPath) {
    const struct {
        const char* library;  // linked as WPREG.DLL; null: none
        bool registered;
        const char* message;
    } cases[] = {
        {"standin_wpreg.so", true, nullptr},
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
    EXPECT_EQ(standin_perfect::StandinWordPerfect::RegisteredAddIns(),
              std::vector<std::string>{"C:\\PERFSTEER\\perfhook.dll"});
}

TEST_F(PerfsteerTest, RegistrationStringsNameThisDriversOwnClass) {
    const std::string server = kRegistrationStrings[1].text;
    EXPECT_EQ(kRegistrationStrings[1].id, 50001u);
    EXPECT_EQ(server, std::string(kPerfectProgId) + "|" + kPerfectClassId + "|LocalServer");
    EXPECT_EQ(server.find("Word6"), std::string::npos);
    EXPECT_EQ(server.find("6D2F8B31"), std::string::npos);
    const struct {
        UINT id;
        const char* extension;
    } types[] = {{50002, "|WPD"}, {50003, "|AWT"}};
    for (const auto& t : types) {
        const auto* entry = std::find_if(std::begin(kRegistrationStrings), std::end(kRegistrationStrings),
                                         [&](const Win32StringEntry& e) { return e.id == t.id; });
        ASSERT_NE(entry, std::end(kRegistrationStrings));
        const std::string text = entry->text;
        EXPECT_EQ(text.substr(text.size() - 4), t.extension);
        EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 2);
    }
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
    unsetenv("TMP");
    unsetenv("TEMP");
}

}  // namespace
