// A mail merge of three contacts as it runs in use: the host (the stand-in, in
// this process) fills a template through the Word driver program, which runs
// the template's StartFill in the stand-in Word; the macro calls the bridge
// installed in the Windows folder, whose requests the driver answers by
// asking the host while the host still waits for the fill.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin_wphost/wp_host.h"
#include "test_word_fixture.h"
#include "testkit/temp_folder.h"
#include "wordsteer/word_driver_app.h"
#include "wpcore/command_file.h"
#include "wpkit/driver.h"

namespace {

using namespace wordsteer;

// The contacts the macro queues a history entry for, one each.
const char* const kContacts[] = {
    "\xC9"
    "D0000000001",
    "\xC9"
    "D0000000002",
    "\xC9"
    "D0000000003"};

class MailMergeTest : public wordsteer_test::WordSessionTest {
protected:
    void SetUp() override {
        WordSessionTest::SetUp();
        // The driver program and the real bridges in its folder C:\ZEL; the
        // program installs the bridges into the Windows folder as it starts.
        std::error_code linked;
        std::filesystem::create_hard_link(testkit::BinaryPath("wordsteer"), File("session/ZEL/wordsteer"), linked);
        if (linked) std::filesystem::copy_file(testkit::BinaryPath("wordsteer"), File("session/ZEL/wordsteer"));
        for (const char* bridge : {"wpcall32.dll", "wpcall16.dll"})
            std::filesystem::copy_file(testkit::BinaryPath(bridge), File(std::string("session/ZEL/") + bridge));
        SetClasses(std::string(kWordRegistration.progId) + "\\CLSID", kWordRegistration.classId);
        SetClasses(std::string("CLSID\\") + kWordRegistration.classId + "\\LocalServer32", "C:\\ZEL\\WORDSTEER.EXE");
        host_ = new standin_wp::WpHost;
    }
    void TearDown() override {
        driver_.ReleaseDispatch();
        if (pid_ > 0 && !EndsWithin(pid_, 10000)) kill(pid_, SIGKILL);
        (void)host_->Release();
        WordSessionTest::TearDown();
    }
    // Serves this thread's messages (the driver's calls of the host come so)
    // until the host has had `count` calls of `method`, or a while has passed.
    std::vector<standin_wp::Call> AwaitHostCalls(const char* method, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (host_->CallsOf(method).size() < count && std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) (void)DispatchMessage(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return host_->CallsOf(method);
    }

    standin_wp::WpHost* host_ = nullptr;
    COleDispatchDriver driver_;
    pid_t pid_ = 0;
};

// The database id's hex title starts with a digit: quoted, the macro's
// argument still goes to the bridge as a text.
const char* const kDatabaseId = "DB0000000001";

TEST_F(MailMergeTest, ThreeContactsMergeThroughWordsMacroTheBridgeAndTheDriver) {
    const std::string title = wpcore::EncodeHex(kDatabaseId);
    ASSERT_EQ(title.substr(0, 2), "44");
    const std::string call = "  call \"C:\\WINDOWS\\wpcall32.dll\" ";
    std::string fill = "macro StartFill\n";
    fill += call + "zelGetFieldInfo \"" + title + "\" \":25\" 0 buffer 255 256\n";       // prefilled
    fill += call + "zelGetFieldInfo \"" + title + "\" \"Phone\" 0 buffer 255 256\n";     // a merge column
    fill += call + "zelGetFieldInfo \"" + title + "\" \"My:Phone\" 1 buffer 255 256\n";  // a value of the host's
    fill += call + "zelBuildMergeFile \"" + title + "\" buffer 259 260\n";
    // One history entry a contact, queued back to back: the driver takes the
    // next while its host call for the one before still waits.
    for (int i = 0; i < 3; ++i)
        fill += call + "zelCutHistory \"" + title + "\" \"" + wpcore::EncodeHex(kContacts[i]) +
                "\" 1 \"C:\\TPL\\letter.adt\" \"merged " + std::to_string(i + 1) + "\"\n";
    fill += "end\n";
    WriteTemplate("macro zZelAddMenuItems\nend\n" + fill);
    StartWord();
    host_->Script("database \"" + std::string(kDatabaseId) +
                  "\"\nprefixes \"My\" \"Label\"\nfield 35 \"Phone\" 1\n"
                  "record 7 \"ID0000000001\" 25=\"Acme\" 35=\"555 0100\"\n"
                  "record 7 \"ID0000000002\" 25=\"Bolt\" 35=\"555 0200\"\n"
                  "record 7 \"ID0000000003\" 25=\"Cogs\" 35=\"555 0300\"\n"
                  "myrecord 35=\"555 9999\"\n");
    COleException error(S_OK);
    ASSERT_TRUE(driver_.CreateDispatch(kWordRegistration.progId, &error)) << std::hex << error.m_sc;
    BSTR name = ole::AllocAnsi("Zel");
    LONG r = -9;
    driver_.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                         static_cast<IDispatch*>(host_), static_cast<LONG>(DRVFLAG_CUTHISTORY), &name);
    SysFreeString(name);
    ASSERT_EQ(r, 0);
    HWND window = FindWindow("wordsteer", title.c_str());
    ASSERT_NE(window, nullptr);
    DWORD pid = 0;
    (void)GetWindowThreadProcessId(window, &pid);
    pid_ = static_cast<pid_t>(pid);
    // The host hands over its field list, as it does before templates are filled.
    LONG mapped = -9;
    driver_.InvokeHelper(WPDDISP_UPDATEFIELDIDTONAMEMAP, DISPATCH_METHOD, VT_I4, &mapped, VTS_I4, 1);
    ASSERT_EQ(mapped, 0);
    host_->ClearCalls();

    BSTR path = ole::AllocAnsi("C:\\TPL\\letter.adt");
    BSTR comment = ole::AllocAnsi("merged");
    driver_.InvokeHelper(WPDDISP_FILLTEMPLATE, DISPATCH_METHOD, VT_I4, &r, VTS_PBSTR VTS_I4 VTS_I4 VTS_PBSTR, &path, 7,
                         WPDEST_DOCUMENT, &comment);
    SysFreeString(path);
    SysFreeString(comment);
    ASSERT_EQ(r, 0);

    // What the macro got back from the bridge, in order.
    std::vector<std::vector<std::string>> got;
    for (const auto& line : Lines("bridge")) got.push_back({line.words.begin() + 1, line.words.end()});
    ASSERT_EQ(got.size(), 7u) << testkit::ReadFileBytes(standin_word::LogPath());
    EXPECT_EQ(got[0], (std::vector<std::string>{"zelGetFieldInfo", "1", "C25"}));
    EXPECT_EQ(got[1], (std::vector<std::string>{"zelGetFieldInfo", "1", "C35"}));
    EXPECT_EQ(got[2], (std::vector<std::string>{"zelGetFieldInfo", "0", "555 9999"}));
    ASSERT_EQ(got[3].size(), 3u);
    EXPECT_EQ(got[3][1], "1");
    const std::string mergeFile = got[3][2];
    EXPECT_EQ(mergeFile, wpcore::CommandFilePath(std::string(win32::SessionTempFolder()), title, ".mrg"));
    for (size_t i = 4; i < 7; ++i) EXPECT_EQ(got[i], (std::vector<std::string>{"zelCutHistory", "1"})) << i;

    // The merged document's data: the header of the fields the template
    // uses, then one row of the host's values per contact.
    std::istringstream rows(testkit::ReadFileBytes(win32::NativeFileName(mergeFile.c_str())));
    std::vector<std::string> lines;
    for (std::string line; std::getline(rows, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("CONTACTID,C25,", 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(",C35\r")) << lines[0];
    const char* companies[] = {"Acme", "Bolt", "Cogs"};
    const char* phones[] = {"555 0100", "555 0200", "555 0300"};
    for (int i = 0; i < 3; ++i) {
        const std::string& row = lines[i + 1];
        // The contact column as the host writes it, then the company.
        EXPECT_EQ(row.substr(row.find(',') + 1).rfind("\"" + std::string(companies[i]) + "\",", 0), 0u) << row;
        EXPECT_TRUE(row.ends_with("\"" + std::string(phones[i]) + "\"\r")) << row;
    }
    // The host was asked for its own value while it waited for the fill.
    const auto values = host_->CallsOf("GetFieldValue");
    EXPECT_FALSE(values.empty());

    // The history entries the macro queued, each recorded once by the driver
    // as it empties the queue, in the queue's order.
    const auto history = AwaitHostCalls("RecordHistory", 3);
    ASSERT_EQ(history.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(history[i].args[0], "[13]\\xC9" + std::string(kContacts[i] + 1) + "\\0") << i;
        EXPECT_EQ(history[i].args[1], "1") << i;
        EXPECT_EQ(history[i].args[2], "C:\\TPL\\letter.adt") << i;
        EXPECT_EQ(history[i].args[3], "merged " + std::to_string(i + 1)) << i;
    }

    EXPECT_EQ(host_->CallsOf("CloseRecordSet").size(), 1u);
    LONG closed = -9;
    driver_.InvokeHelper(WPDDISP_CLOSEDRIVER, DISPATCH_METHOD, VT_I4, &closed, VTS_NONE);
    EXPECT_EQ(closed, 0);
    driver_.ReleaseDispatch();
    EXPECT_TRUE(EndsWithin(pid_, 10000));
}

}  // namespace
