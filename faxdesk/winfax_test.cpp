// Faxes through the stand-in WinFax, a separate program started as WinFax's
// controller: the launch, the readiness wait, the commands poked byte for
// byte, WinFax's settings switched off and restored, the printer marked for
// direct printing, and nothing (string handles, keys, printers) left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "faxdesk/exchange.h"
#include "faxdesk/manager.h"
#include "faxdesk/print_info.h"
#include "faxdesk/spooler.h"
#include "faxdesk/winfax.h"
#include "outside/bedrock/bedrock.h"
#include "testkit/binary_path.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

const char kWizardKey[] = "Software\\Delrina\\WinFax\\7.0\\SendFax Wizard";
const char kGeneralKey[] = "Software\\Delrina\\WinFax\\7.0\\General";

class FaxWinFax : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        kind_ = BedrockSetSystemKind(2);
        WritePrinters("WinFax\tWinFax\tFaxModem2\t0\nLaserJet 4\tHP LaserJet 4\tLPT1:\t0\n");
        keys_ = win32::OpenRegistryKeyCount();
    }
    void TearDown() override {
        StopWinFax();
        (void)BedrockSetSystemKind(kind_);  // the previous kind is known
        unsetenv("COMPANION_SESSION");
    }

    static void WritePrinters(const std::string& lines) {
        std::ofstream(win32::SessionPath("spooler/printers")) << lines;
    }
    static std::string Printers() { return testkit::ReadFileBytes(win32::SessionPath("spooler/printers")); }
    // WinFax of that version in c:\winfax\ (the session's winfax folder),
    // with the stand-in linked as `controller` there.
    static void InstallWinFax(const char* version, const char* controller) {
        ASSERT_TRUE(WriteProfileString("WinFax", "Version", version));
        const std::string folder = win32::SessionFolder() + "/winfax";
        fs::create_directories(folder);
        if (controller) fs::create_symlink(testkit::BinaryPath("standin_winfax"), folder + "/" + controller);
    }
    static void Script(const std::string& lines) { std::ofstream(win32::SessionPath("winfax/script")) << lines; }
    static std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::ifstream in(win32::SessionPath("winfax/log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The log from the stand-in's first conversation on, without the lines
    // of its start.
    static std::vector<std::string> Conversations() {
        std::vector<std::string> lines;
        for (const std::string& line : Log())
            if (line.rfind("start ", 0) != 0 && line.rfind("args ", 0) != 0 && line.rfind("show ", 0) != 0 &&
                line != "ready")
                lines.push_back(line);
        return lines;
    }
    static size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
        size_t n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    // A conversation's end reaches the stand-in after Disconnect returns:
    // waits (at most 5 s) until it has logged `n` of them.
    static void AwaitDisconnects(size_t n) {
        for (int i = 0; i < 500 && Count(Log(), "disconnect") < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends a running stand-in and waits until it has: its window gone and
    // its service names freed (it leaves the name service before that), so
    // the next send cannot reach a stand-in on its way out.
    static void StopWinFax() {
        HWND window = FindWindow("StandinWinFax", nullptr);
        if (!window) return;
        (void)PostMessage(window, WM_CLOSE, 0, 0);  // gone already: nothing to stop
        for (int i = 0; i < 1000 && IsWindow(window); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 1000 && win32::GlobalAtomCount("FAXMNG") > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Its last line is written after that: a test that starts again at
        // once would find it in the next stand-in's log.
        for (int i = 0; i < 1000 && Count(Log(), "end") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    static void SetWizard(DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kWizardKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, "DoNotUseWizard", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    static DWORD Wizard() {
        HKEY key = nullptr;
        DWORD value = 99, size = 4;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kWizardKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 99;
        (void)RegQueryValueEx(key, "DoNotUseWizard", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        (void)RegCloseKey(key);  // read only
        return value;
    }
    static void SetPreview(const char* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kGeneralKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, "PreviewFax", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                static_cast<DWORD>(std::strlen(value) + 1)),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    static std::string Preview() {
        HKEY key = nullptr;
        char value[16] = {};
        DWORD size = sizeof value;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kGeneralKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "none";
        (void)RegQueryValueEx(key, "PreviewFax", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        (void)RegCloseKey(key);  // read only
        return value;
    }
    // Nothing of a conversation is left: the stand-in's own two names (when
    // it runs) are the only string handles.
    static void ExpectNoStringHandles(unsigned serverNames) {
        EXPECT_EQ(win32::GlobalAtomCount("FAXMNG"), serverNames);
        EXPECT_EQ(win32::GlobalAtomCount("TRANSMIT"), serverNames);
        EXPECT_EQ(win32::GlobalAtomCount("Sendfax"), 0u);
        EXPECT_EQ(win32::GlobalAtomCount("CanIPrint"), 0u);
    }

    int kind_ = 1;
    size_t keys_ = 0;
};

TEST_F(FaxWinFax, ASendLaunchesTheControllerAndPokesItsCommandsByteForByte) {
    struct Case {
        const char* version;
        const char* controller;
        BOOL showDialog;
        const char* number;       // as the host gives it
        const char* dialled;      // as poked
        const char* wizardAfter;  // DoNotUseWizard and PreviewFax while in use
        const char* previewAfter;
    } cases[] = {
        // Before 7 the request dials international numbers itself, and
        // leaves WinFax's settings alone.
        {"6.0", "faxmng.exe", FALSE, "+1 (212) 555-1212", "1 212 555-1212", "0", "Y"},
        {"7.0", "faxmng32.exe", FALSE, "+1 (212) 555-1212", "+1 (212) 555-1212", "1", "Y"},
        {"8.0", "wfxctl32.exe", FALSE, "+44 (20) 7946-0000", "+44 (20) 7946-0000", "1", "N"},
        // The send dialog wanted: shown, and the preview is left on.
        {"8.0", "wfxctl32.exe", TRUE, "+44 (20) 7946-0000", "+44 (20) 7946-0000", "1", "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.showDialog ? " dialog" : ""));
        fs::remove_all(File("session/winfax"));
        InstallWinFax(c.version, c.controller);
        std::filesystem::create_directories(File("session/winfax/Data"));
        std::string data(714, '\0');
        data.replace(680, 3, "415");
        data.replace(686, 1, "1");
        data.replace(692, 3, "011");
        data.replace(703, 1, "1");
        testkit::WriteFileBytes(File("session/winfax/Data/wfxcfg.dat"), data);
        SetWizard(0);
        SetPreview("Y");
        WritePrinters("WinFax\tWinFax\tFaxModem2\t0\n");

        CFaxManager manager;
        ASSERT_TRUE(manager.Initialize());
        ASSERT_EQ(manager.GetCount(), 1);
        auto* request = static_cast<CFaxRequestWinFax*>(manager.GetRequest(0));
        ASSERT_TRUE(request->IsKindOf(RUNTIME_CLASS(CFaxRequestWinFax)));
        EXPECT_STREQ(request->GetPort(), "FaxModem2");  // the listed printer's port
        EXPECT_EQ(manager.GetDefaultDriver(), 0);       // "WinFax" by default
        request->SetDdeInstance(0);
        request->SetShowDialog(c.showDialog);
        ASSERT_TRUE(request->Initialize(0));
        EXPECT_EQ(Printers(), "WinFax\tWinFax\tFaxModem2\t2\n") << "marked for direct printing";

        // A name of 40 characters is sent with its first 31.
        ASSERT_TRUE(request->AddRecipient("Alexandra Catherine Montgomery-Smythe Jr", c.number));
        ASSERT_TRUE(request->AddAttachment("C:\\Documents\\Price List.wpa", nullptr));
        ASSERT_TRUE(request->AddDocument("C:\\TEMP\\zel1.tmp", "Letter"));  // printed by the host, not poked
        EXPECT_EQ(request->Send(), 1);
        AwaitDisconnects(1);
        EXPECT_EQ(request->RecipientCount(), 0);
        EXPECT_EQ(request->AttachmentCount(), 0);
        EXPECT_EQ(std::to_string(Wizard()), c.wizardAfter);
        EXPECT_EQ(Preview(), c.previewAfter);

        const std::vector<std::string> log = Log();
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[0], "start " + fs::canonical(File("session/winfax")).string());
        EXPECT_EQ(log[1], "args [" + File("session/winfax/") + c.controller + "] [-q]");
        EXPECT_EQ(log[2], "show 2");  // minimised
        const std::vector<std::string> want = {
            "connect FAXMNG TRANSMIT",
            "request CanIPrint 1 Yes",
            std::string("poke Sendfax 1 recipient(\"") + c.dialled + "\",,,\"Alexandra Catherine Montgomery-\")\\x00",
            "poke Sendfax 1 attach(\"C:\\x5CDocuments\\x5CPrice List.wpa\")\\x00",
            std::string("poke Sendfax 1 showsendscreen(\"") + (c.showDialog ? "1" : "0") + "\")\\x00",
            "disconnect",
        };
        EXPECT_EQ(Conversations(), want);

        // A second send finds WinFax running and changes nothing twice: the
        // value put back by hand stays as it is.
        if (std::string(c.wizardAfter) == "1") SetWizard(0);
        ASSERT_TRUE(request->AddRecipient("Pat", "555 1234"));
        EXPECT_EQ(request->Send(), 1);
        EXPECT_EQ(Count(Log(), "start "), 1u);
        EXPECT_EQ(Count(Log(), "poke Sendfax 1 recipient(\"555 1234\",,,\"Pat\")\\x00"), 1u);
        EXPECT_EQ(Wizard(), 0u);
        if (std::string(c.wizardAfter) == "1") SetWizard(1);

        EXPECT_TRUE(request->Terminate());
        EXPECT_EQ(Wizard(), 0u) << "restored";
        EXPECT_EQ(Preview(), "Y");
        EXPECT_EQ(Printers(), "WinFax\tWinFax\tFaxModem2\t0\n") << "direct printing cleared again";
        EXPECT_EQ(faxdesk::OpenPrinterCount(), 0u);
        EXPECT_EQ(win32::OpenRegistryKeyCount(), keys_);
        ExpectNoStringHandles(1);
        EXPECT_EQ(manager.DeleteRequests(), 0);
        StopWinFax();
    }
}

TEST_F(FaxWinFax, TheVersionChoosesTheControllerAndWhetherWinFaxIsOffered) {
    struct Case {
        const char* winfax;  // [WinFax] Version
        const char* delfax;  // [DelFax] Version
        const char* controller;
        DWORD version;
        BOOL available;
    } cases[] = {
        {"7.5", "", "wfxctl32.exe", 0x70005, TRUE}, {"8.0", "", "wfxctl32.exe", 0x80000, TRUE},
        {"7.0", "", "faxmng32.exe", 0x70000, TRUE}, {"7.4", "", "faxmng32.exe", 0x70004, TRUE},
        {"9.0", "", "faxmng32.exe", 0x90000, TRUE}, {"6.0", "", "faxmng.exe", 0x60000, TRUE},
        {"4", "", "faxmng.exe", 0x40000, TRUE},     {"3.1", "", "faxmng.exe", 0x30001, FALSE},
        {"", "", "faxmng.exe", 0, FALSE},           {"", "7.5.2", "wfxctl32.exe", 0x70005, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.winfax) + "/" + c.delfax);
        ASSERT_TRUE(WriteProfileString("WinFax", "Version", c.winfax));
        ASSERT_TRUE(WriteProfileString("DelFax", "Version", c.delfax));
        CFaxManager manager;
        ASSERT_TRUE(manager.EnumeratePrinters());
        CFaxRequestWinFax request(&manager);
        EXPECT_STREQ(request.ProgramFolder(), "c:\\winfax\\");
        EXPECT_EQ(std::string(request.ControllerPath()), std::string("c:\\winfax\\") + c.controller);
        EXPECT_EQ(std::string(request.ControllerCommandLine()), std::string("c:\\winfax\\") + c.controller + " -q");
        EXPECT_EQ(request.GetVersion(), c.version);
        EXPECT_EQ(request.IsAvailable(), c.available);
    }

    // The program folder comes from WIN.INI; DelFax alone gives its identity.
    ASSERT_TRUE(WriteProfileString("WinFax", "ExePath", "d:\\fax\\"));
    WritePrinters("DelFax\tDelFax\tCOM2:\t0\n");
    CFaxManager manager;
    ASSERT_TRUE(manager.EnumeratePrinters());
    CFaxRequestWinFax delfax(&manager);
    EXPECT_STREQ(delfax.ControllerPath(), "d:\\fax\\wfxctl32.exe");
    ASSERT_TRUE(delfax.IsAvailable());
    EXPECT_STREQ(delfax.GetName(), "DelFax");
    EXPECT_STREQ(delfax.GetDevice(), "DelFax");
    EXPECT_STREQ(delfax.GetDriver(), "DELFAX.DRV");
    EXPECT_STREQ(delfax.GetPort(), "COM2:");

    WritePrinters("Fax\tWindows 3.1 Compatible Fax Driver\tCOM1:\t0\nOther\tOther Driver\tLPT1:\t0\n");
    CFaxManager compatible;
    ASSERT_TRUE(compatible.EnumeratePrinters());
    CFaxRequestWinFax winfax(&compatible);
    EXPECT_TRUE(winfax.IsAvailable());
    EXPECT_STREQ(winfax.GetDevice(), "WinFax");
    EXPECT_STREQ(winfax.GetPort(), "FaxModem");
}

// The readiness wait: only the last answer counts, and 1500 answers that
// WinFax is not ready fail the send. Its pauses are the clock's.
TEST_F(FaxWinFax, TheSendWaitsUntilWinFaxCanPrintAndGivesUpAfter1500Answers) {
    struct Case {
        const char* script;
        int result;
        size_t requests;
        bool poked;
    } cases[] = {
        {"caniprint No 1499\ncaniprint yes\n", 1, 1500, true},
        {"caniprint No 1500\ncaniprint Yes\n", 2, 1500, false},
        {"caniprint Busy 3\ncaniprint YES\n", 1, 4, true},
    };
    InstallWinFax("7.0", "faxmng32.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove(File("session/winfax/log"));
        Script(c.script);
        CFaxRequestWinFax request(nullptr);
        request.SetDdeInstance(0);
        ASSERT_TRUE(request.Initialize(0));
        ASSERT_TRUE(request.Connect());  // starts the stand-in with its script
        EXPECT_TRUE(request.Disconnect());
        ASSERT_TRUE(request.AddRecipient("Pat", "555 1234"));

        testkit::ManualClock clock;
        testkit::ScopedManualClock installed(clock);
        const uint64_t before = clock.MonotonicMilliseconds();
        EXPECT_EQ(request.Send(), c.result);
        EXPECT_EQ(clock.MonotonicMilliseconds() - before, (c.requests - 1) * 200);
        AwaitDisconnects(2);
        const std::vector<std::string> log = Conversations();
        EXPECT_EQ(Count(log, "request CanIPrint"), c.requests);
        EXPECT_EQ(Count(log, "poke "), c.poked ? 2u : 0u);
        EXPECT_EQ(log.back(), "disconnect");
        EXPECT_EQ(request.RecipientCount(), 0);
        EXPECT_TRUE(request.Terminate());
        StopWinFax();
    }
}

TEST_F(FaxWinFax, ARefusedPokeEndsTheSendAfterDisconnecting) {
    InstallWinFax("7.0", "faxmng32.exe");
    Script("refuse-poke 2\n");
    CFaxRequestWinFax request(nullptr);
    request.SetDdeInstance(0);
    ASSERT_TRUE(request.Initialize(0));
    ASSERT_TRUE(request.AddRecipient("One", "555 0001"));
    ASSERT_TRUE(request.AddRecipient("Two", "555 0002"));
    ASSERT_TRUE(request.AddRecipient("Three", "555 0003"));
    EXPECT_EQ(request.Send(), 2);
    AwaitDisconnects(1);
    const std::vector<std::string> log = Conversations();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2], "poke Sendfax 1 recipient(\"555 0001\",,,\"One\")\\x00");
    EXPECT_EQ(log[3], "poke Sendfax 1 recipient(\"555 0002\",,,\"Two\")\\x00 refused");
    EXPECT_EQ(log[4], "disconnect");
    EXPECT_EQ(request.RecipientCount(), 0);
    // A number too long for WinFax is not added, so Fax fails before sending.
    EXPECT_FALSE(request.AddRecipient("Long", std::string(47, '5').c_str()));
    EXPECT_EQ(request.Fax("Long", std::string(47, '5').c_str(), "C:\\x.tmp", "x"), 2);
    EXPECT_EQ(Conversations().size(), 5u);
    EXPECT_TRUE(request.Terminate());
}

// Every way a conversation fails to open frees the string handles it made,
// and a wizard already off is neither changed nor kept open.
TEST_F(FaxWinFax, FailedConnectionsAndUnchangedSettingsLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* controller;  // null: none installed
        const char* script;
        bool usesClock;
    } cases[] = {
        {"no controller", nullptr, "", false},
        {"a controller without the service", "faxmng32.exe", "no-service\n", false},
        {"a controller that never waits for input", "faxmng32.exe", "hang\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(File("session/winfax"));
        InstallWinFax("7.0", c.controller);
        Script(c.script);
        CFaxRequestWinFax request(nullptr);
        request.SetDdeInstance(0);
        ASSERT_TRUE(request.Initialize(0));
        ASSERT_TRUE(request.AddRecipient("Pat", "555 1234"));
        testkit::ManualClock clock;
        const auto started = std::chrono::steady_clock::now();
        {
            testkit::ScopedManualClock installed(clock);
            EXPECT_EQ(request.Send(), 2);
        }
        if (c.usesClock) {
            // The 30 s wait for the controller passes on the test's clock.
            EXPECT_GE(clock.MonotonicMilliseconds() - 1'000'000, 30000u);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        }
        EXPECT_EQ(request.RecipientCount(), 0);
        ExpectNoStringHandles(0);
        EXPECT_TRUE(request.Terminate());
        StopWinFax();
    }

    // The wizard already off and the preview already "N": nothing is changed,
    // restored or kept open, however often a send connects.
    fs::remove_all(File("session/winfax"));
    InstallWinFax("8.0", "wfxctl32.exe");
    Script("");
    SetWizard(1);
    SetPreview("N");
    CFaxRequestWinFax request(nullptr);
    request.SetDdeInstance(0);
    request.SetShowDialog(FALSE);
    ASSERT_TRUE(request.Initialize(0));
    for (int send = 0; send < 3; ++send) {
        ASSERT_TRUE(request.AddRecipient("Pat", "555 1234"));
        EXPECT_EQ(request.Send(), 1);
        EXPECT_EQ(win32::OpenRegistryKeyCount(), keys_) << send;
        ExpectNoStringHandles(1);
    }
    EXPECT_TRUE(request.Terminate());
    EXPECT_EQ(Wizard(), 1u);
    EXPECT_EQ(Preview(), "N");
    EXPECT_EQ(win32::OpenRegistryKeyCount(), keys_);
}

TEST_F(FaxWinFax, APrinterHandleClosedOnFailureIsNotClosedAgain) {
    InstallWinFax("7.0", nullptr);
    CFaxRequestWinFax request(nullptr);
    request.SetDdeInstance(0);
    ASSERT_TRUE(request.Initialize(0));
    ASSERT_NE(request.Printer(), nullptr);
    EXPECT_TRUE(request.IsPrinterDirect());

    // The printer is gone: reading it fails and closes the handle.
    WritePrinters("LaserJet 4\tHP LaserJet 4\tLPT1:\t0\n");
    EXPECT_FALSE(request.GetPrinterInfo());
    EXPECT_EQ(request.Printer(), nullptr);
    EXPECT_FALSE(request.IsPrinterDirect());
    EXPECT_FALSE(request.SetPrinterDirect(FALSE));

    // The handle's value is given out again, to another printer; ending the
    // request must leave that one open.
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>("LaserJet 4"), &other, nullptr));
    EXPECT_TRUE(request.Terminate());
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterA(other, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "still open";
    EXPECT_TRUE(ClosePrinter(other));
    EXPECT_EQ(faxdesk::OpenPrinterCount(), 0u);
}

TEST_F(FaxWinFax, SystemKindOneLeavesThePrinterAlone) {
    (void)BedrockSetSystemKind(1);  // the kind set up before is restored at tear-down
    InstallWinFax("7.0", nullptr);
    CFaxRequestWinFax request(nullptr);
    request.SetDdeInstance(0);
    ASSERT_TRUE(request.Initialize(0));
    EXPECT_EQ(request.Printer(), nullptr);
    EXPECT_EQ(faxdesk::OpenPrinterCount(), 0u);
    EXPECT_EQ(Printers(), "WinFax\tWinFax\tFaxModem2\t0\nLaserJet 4\tHP LaserJet 4\tLPT1:\t0\n");
    EXPECT_TRUE(request.Terminate());

    // A borrowed DDE instance: Initialize has nothing to prepare.
    CFaxRequestWinFax borrowed(nullptr);
    (void)BedrockSetSystemKind(2);
    borrowed.SetDdeInstance(0x1234);
    EXPECT_TRUE(borrowed.Initialize(0));
    EXPECT_EQ(borrowed.Printer(), nullptr);
    EXPECT_TRUE(borrowed.Terminate());
}

TEST_F(FaxWinFax, PrintInformationNamesTheWinFaxPrinter) {
    InstallWinFax("7.0", nullptr);
    CFaxManager manager;
    ASSERT_TRUE(manager.EnumeratePrinters());
    CFaxRequestWinFax request(&manager);
    CPrintInfo info;
    ASSERT_TRUE(request.SetupPrintInfo(&info));
    EXPECT_TRUE(info.m_bDirect);
    const PRINTDLGA& dialog = info.m_pPD->m_pd;
    std::string driver, device, port;
    ASSERT_TRUE(faxdesk::DeviceContextIdentity(dialog.hDC, &driver, &device, &port));
    EXPECT_EQ(driver, "WinFax");  // the request's name stands as the driver
    EXPECT_EQ(device, "WinFax");
    EXPECT_EQ(port, "FaxModem2");

    ASSERT_EQ(GlobalSize(dialog.hDevNames), 6u + 6u + 9u + 11u);
    const auto* names = static_cast<const BYTE*>(GlobalLock(dialog.hDevNames));
    const std::string bytes(reinterpret_cast<const char*>(names), GlobalSize(dialog.hDevNames));
    (void)GlobalUnlock(dialog.hDevNames);  // read only
    EXPECT_EQ(bytes, std::string("\x08\x00\x0F\x00\x16\x00\x00\x00WinFax\0WinFax\0FaxModem2\0", 32));

    ASSERT_EQ(GlobalSize(dialog.hDevMode), 148u);
    const auto* mode = static_cast<const char*>(GlobalLock(dialog.hDevMode));
    std::string expected(148, '\0');
    expected.replace(0, 6, "WinFax");
    EXPECT_EQ(std::string(mode, 148), expected);
    (void)GlobalUnlock(dialog.hDevMode);  // read only

    // Set up again, the print information's blocks are replaced, not added.
    ASSERT_TRUE(request.SetupPrintInfo(&info));
    EXPECT_EQ(faxdesk::DeviceContextCount(), 1u);

    // No such printer: no device context, no print information.
    WritePrinters("LaserJet 4\tHP LaserJet 4\tLPT1:\t0\n");
    CPrintInfo refused;
    EXPECT_FALSE(request.SetupPrintInfo(&refused));
    EXPECT_EQ(refused.m_pPD->m_pd.hDC, nullptr);
    EXPECT_FALSE(refused.m_bDirect);

    // Microsoft Fax sends files: nothing to prepare.
    CFaxRequestExchange exchange(nullptr);
    EXPECT_TRUE(exchange.SetupPrintInfo(&refused));
    EXPECT_EQ(refused.m_pPD->m_pd.hDevNames, nullptr);
}

}  // namespace
