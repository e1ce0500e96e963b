// The Word driver program as the host uses it: created by its ProgID, it
// starts as a local server in its own process, takes the host's interface,
// drives the stand-in Word through the template's macros, hands a fax over
// and ends when the host lets go of it.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin_wphost/wp_host.h"
#include "test_word_fixture.h"
#include "win32/profile.h"
#include "wordsteer/word_driver_app.h"
#include "wpcore/command_file.h"
#include "wpkit/driver.h"

namespace {

using namespace wordsteer;

// Lays out an installed driver in C:\ZEL, registers it and plays the host. A test creates the
// driver by its ProgID and then talks to another process, so results are read back from what that
// process leaves behind: windows, files, profile entries and the recorded Word calls.
class WordsteerProgramTest : public wordsteer_test::WordSessionTest {
protected:
    void SetUp() override {
        WordSessionTest::SetUp();
        // A link of the program's own file: the program's folder is then C:\ZEL.
        std::error_code linked;
        // A hard link can fail, for example across file systems. The error code keeps that from
        // throwing, and the program is copied instead.
        std::filesystem::create_hard_link(testkit::BinaryPath("wordsteer"), File("session/ZEL/wordsteer"), linked);
        if (linked) std::filesystem::copy_file(testkit::BinaryPath("wordsteer"), File("session/ZEL/wordsteer"));
        testkit::WriteFileBytes(File("session/ZEL/wpcall32.dll"), "bridge 32");
        testkit::WriteFileBytes(File("session/ZEL/wpcall16.dll"), "bridge 16");
        // CreateDispatch follows these two entries, from the ProgID to the class id and from there
        // to the program to start.
        SetClasses(std::string(kWordRegistration.progId) + "\\CLSID", kWordRegistration.classId);
        SetClasses(std::string("CLSID\\") + kWordRegistration.classId + "\\LocalServer32", "C:\\ZEL\\WORDSTEER.EXE");
        setenv("COMPANION_UI_LOG", File("ui.log").c_str(), 1);
        host_ = new standin_wp::WpHost;
    }
    void TearDown() override {
        // The order matters: the program ends only after its last object is released, so waiting
        // first would use up the ten seconds. The test on pid_ also keeps kill away from process
        // 0, which would signal the test's own process group.
        driver_.ReleaseDispatch();
        if (pid_ > 0 && !EndsWithin(pid_, 10000)) kill(pid_, SIGKILL);
        (void)host_->Release();
        unsetenv("COMPANION_UI_LOG");
        WordSessionTest::TearDown();
    }
    LONG Call(DISPID id) {
        // Starts at -9 so that a result the driver never wrote cannot pass for the 0 of success.
        LONG r = -9;
        driver_.InvokeHelper(id, DISPATCH_METHOD, VT_I4, &r, VTS_NONE);
        return r;
    }
    // A file that cannot be opened reads as an empty string, so an empty ui.log and one that was
    // never created look the same.
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    standin_wp::WpHost* host_ = nullptr;
    COleDispatchDriver driver_;
    pid_t pid_ = 0;
};

TEST_F(WordsteerProgramTest, TheHostDrivesWordThroughTheDriverInItsOwnProcess) {
    StartWord();
    // These values return later: the database id in the window title, record 7 in the fill call,
    // and the three fax printer strings as the device "WinFax,WINFAX,FAX:".
    host_->Script(
        "database \"DB0000000001\"\n"
        "record 7 \"ID0000000001\" 25=\"Acme\"\n"
        "faxprinter \"WinFax\" \"WINFAX\" \"FAX:\"\n");
    COleException error(S_OK);
    ASSERT_TRUE(driver_.CreateDispatch(kWordRegistration.progId, &error)) << std::hex << error.m_sc;

    BSTR name = ole::AllocAnsi("Zel");
    LONG r = -9;
    // The arguments pass through an ellipsis, where no conversion to a base class takes place, so
    // the host must be cast to IDispatch* here. The name goes by address and stays the caller's to
    // free.
    driver_.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                         static_cast<IDispatch*>(host_), 0, &name);
    SysFreeString(name);
    ASSERT_EQ(r, 0);
    // The driver window, titled with the database id in hex, is the program's.
    const std::string title = wpcore::EncodeHex("DB0000000001");
    HWND window = FindWindow("wordsteer", title.c_str());
    ASSERT_NE(window, nullptr);
    DWORD pid = 0;
    (void)GetWindowThreadProcessId(window, &pid);
    // Kept so that TearDown can wait for the program, or kill it, if a later ASSERT ends the test
    // early.
    pid_ = static_cast<pid_t>(pid);
    EXPECT_NE(pid_, getpid());
    // Both bridge libraries are in the Windows folder now.
    EXPECT_EQ(Read(win32::SessionWindowsFolder() + "/wpcall32.dll"), "bridge 32");
    EXPECT_EQ(Read(win32::SessionWindowsFolder() + "/wpcall16.dll"), "bridge 16");
    // The macros' folder is Word's startup folder.
    char macros[MAX_PATH] = "";
    // The command file is found by the same hex text as the window title. The folder in it ends
    // with a backslash, whereas WordStartupFolder returns it without one.
    const std::string commandFile = wpcore::CommandFilePath(win32::SessionTempFolder(), title, ".ini");
    (void)GetPrivateProfileString("Settings", "DefaultMacroDir", "", macros, sizeof macros, commandFile.c_str());
    EXPECT_STREQ(macros, "C:\\WINWORD\\StartUp\\");

    BSTR ext = nullptr, type = nullptr;
    // Both strings are allocated during the call and belong to the caller afterwards.
    driver_.InvokeHelper(WPDDISP_GETTEMPLATEFILEEXT, DISPATCH_METHOD, VT_I4, &r, VTS_PBSTR VTS_PBSTR, &ext, &type);
    EXPECT_EQ(ole::ToAnsi(ext), "ADT");
    EXPECT_EQ(ole::ToAnsi(type), "Zel Word Template");
    SysFreeString(ext);
    SysFreeString(type);

    EXPECT_EQ(Call(WPDDISP_NEWDOCUMENT), 0);
    BSTR path = ole::AllocAnsi("C:\\letter.adt");
    BSTR comment = ole::AllocAnsi("sent");
    driver_.InvokeHelper(WPDDISP_FILLTEMPLATE, DISPATCH_METHOD, VT_I4, &r, VTS_PBSTR VTS_I4 VTS_I4 VTS_PBSTR, &path, 7,
                         WPDEST_DOCUMENT, &comment);
    SysFreeString(path);
    SysFreeString(comment);
    EXPECT_EQ(r, 0);
    // A known default printer is set before printing, so that the check after the fax can tell
    // whether it was put back.
    ASSERT_TRUE(WriteProfileString("Windows", "device", "Printer,DRV,LPT1:"));
    VARIANT file;
    VariantInit(&file);
    file.vt = VT_BSTR;
    file.bstrVal = ole::AllocAnsi("C:\\letter.doc");
    driver_.InvokeHelper(WPDDISP_PRINTFILE, DISPATCH_METHOD, VT_I4, &r, VTS_VARIANT, &file);
    (void)VariantClear(&file);  // a BSTR variant clears
    EXPECT_EQ(r, 0);

    std::vector<std::string> calls = CallsOfLastWord();
    ASSERT_FALSE(calls.empty());
    // The list is exact in order and in case: zZelAddMenuItems runs after the document is marked
    // as filled, ZZelAddMenuItems after the template gets its name, and mFax comes last.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"301", "33100 BSTR:FilledZelDocument|BSTR:1", Macro("zZelAddMenuItems"),
                                        "79 BSTR:C:\\letter.adt|I2:0", "33100 BSTR:ZelTemplateName|BSTR:C:\\letter.adt",
                                        Macro("ZZelAddMenuItems"), Macro("StartFill"), Macro("mFax")}));
    const auto reads = Lines("profile");
    // One profile read was recorded, and it saw the fax printer as the device. Together with the
    // next check this shows the default printer was switched for the fax and then restored.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].words[1], "WinFax,WINFAX,FAX:");
    char device[256] = "";
    (void)GetProfileString("Windows", "device", "", device, sizeof device);
    EXPECT_STREQ(device, "Printer,DRV,LPT1:");
    // The template came from the program's own folder.
    const auto adds = standin_word::ReadCalls();
    ASSERT_FALSE(adds.empty());
    EXPECT_EQ(adds.front().dispid, 33144);
    // "zel_main.dot" has 12 characters, so only the end of the path is compared. A shorter
    // argument would make substr throw.
    EXPECT_EQ(adds.front().args.front().substr(adds.front().args.front().size() - 12), "zel_main.dot");

    EXPECT_EQ(Call(WPDDISP_CLOSEDRIVER), 0);
    driver_.ReleaseDispatch();
    EXPECT_TRUE(EndsWithin(pid_, 10000));                   // the host's last object gone, the program ends
    EXPECT_TRUE(IsWindow(FindWindow("OpusApp", nullptr)));  // Word stays
    EXPECT_EQ(Read(File("ui.log")), "");                    // no message, no beep
}

// One bridge is removed before the program starts, so creating the object must fail. The log is
// read right after that, so the message has to be written before CreateDispatch returns. As pid_
// stays 0, TearDown does not wait for a process.
TEST_F(WordsteerProgramTest, AMissingBridgeEndsTheProgramWithItsMessage) {
    std::filesystem::remove(File("session/ZEL/wpcall32.dll"));
    COleException error(S_OK);
    EXPECT_FALSE(driver_.CreateDispatch(kWordRegistration.progId, &error));
    const std::string log = Read(File("ui.log"));
    EXPECT_NE(log.find("Failed to copy file"), std::string::npos) << log;
    EXPECT_NE(log.find("wpcall32.dll"), std::string::npos) << log;
    EXPECT_NE(log.find("type=0x10030"), std::string::npos) << log;
}

}  // namespace
