// The driver window's requests, posted to it and handled through its message
// loop, with the stand-in host answering the driver object's callbacks.
#include "wpcore/driver_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "standin_wphost/wp_host.h"
#include "test_driver_window_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/ui_script.h"
#include "win32/win32.h"
#include "wpcore/driver_app.h"
#include "wpkit/host_dispatch.h"

namespace {

using namespace wpcore;

// The core's side of the requests, answering what the test set.
class FakeRequests : public CDriverRequests {
public:
    // Each override appends one line here, such as "field Phone:35 single" or "dialog 1", so a
    // test can check which requests reached the core, with what arguments and in what order.
    std::vector<std::string> calls;
    // Returned by all three overrides, so a test sets it before each post to tell one answer from
    // the next.
    LONG answer = 0;
    // Handed back as the replacement by GetFieldReplacement and as the path by BuildMergeFile;
    // ShowFieldsDialog leaves it alone.
    std::string text;
    LONG GetFieldReplacement(const std::string& reference, bool singleRecord, std::string& out) override {
        calls.push_back("field " + reference + (singleRecord ? " single" : " merge"));
        out = text;
        return answer;
    }
    LONG ShowFieldsDialog(int showCommand) override {
        calls.push_back("dialog " + std::to_string(showCommand));
        return answer;
    }
    LONG BuildMergeFile(std::string& path) override {
        calls.push_back("merge");
        path = text;
        return answer;
    }
};

// Twelve blanks and the closing zero, thirteen bytes in all. The blanks count as id characters, so
// the window's title is twelve times "20", not empty.
const char kBlankId[WPD_ID_SIZE] = "            ";
// How the host's call log prints that id: the length in brackets, then the bytes, with a zero byte
// spelled \0. The mail and fax tests expect it wherever a request names no contact.
const std::string kBlankLog = "[13]            \\0";

// Each test gets its own session folder, host, driver and fake core. The window is left to the
// test, because its flags, id and even its host differ from case to case.
class DriverWindowTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // Set before the host, the driver and the temp folder are made, so that what they look up
        // in the session lands in this test's own folder and not in an earlier one's.
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        host_ = new standin_wp::WpHost;
        driver_ = new CWPDriver(std::make_unique<wpcore_test::QuietImpl>());
        wpcore_test::DriverTemp temp;
        ASSERT_TRUE(wpcore_test::MakeDriverTemp(temp));
        temp_ = temp.windows;
        nativeTemp_ = temp.native;
        (void)CDriverWnd::RegisterWindowClass("teststeer");  // already there after the first test
    }
    void TearDown() override {
        // The window goes first: it was started on the driver and on requests_, and both must
        // outlive it. The driver then drops what it holds on the host before the test gives up its
        // own reference.
        window_.reset();
        (void)driver_->Release();  // the last reference
        (void)host_->Release();
        unsetenv("COMPANION_SESSION");
    }
    // Does not serve the tests that need another host object; those call StartDriverWindow
    // themselves. The ASSERT here leaves this helper only, not the test that called it.
    void Start(LONG flags, const char id[WPD_ID_SIZE] = kBlankId) {
        window_ = wpcore_test::StartDriverWindow(*driver_, host_, flags, requests_, temp_, "teststeer", id);
        ASSERT_NE(window_, nullptr);
        // Starting the window may itself call the host. Clearing the log lets tests count from
        // zero, as in expecting exactly one SendEmail after one post.
        host_->ClearCalls();
    }
    // Posts one request and then empties the thread's queue, so when this returns the handler has
    // run, along with whatever it posted in turn. Tests can read the command file and the host's
    // log straight away.
    void Post(UINT message, LPARAM lparam = 0) {
        ASSERT_TRUE(PostMessage(window_->GetHwnd(), message, 0, lparam));
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) (void)DispatchMessage(&msg);
    }
    std::string Ini(const char* section, const char* key, const char* fallback = "<none>") {
        char buffer[512] = "";
        (void)GetPrivateProfileString(section, key, fallback, buffer, sizeof buffer,
                                      window_->GetCommandFilePath().c_str());
        return buffer;
    }
    // An empty value still writes the key. Removing a key takes a null pointer, which a
    // std::string cannot express, so the DestFlag cases call the profile function directly.
    void SetIni(const std::string& section, const char* key, const std::string& value) {
        ASSERT_TRUE(
            WritePrivateProfileString(section.c_str(), key, value.c_str(), window_->GetCommandFilePath().c_str()));
    }
    // The same folder has two spellings: temp_ goes into the command file and the queue, as a
    // macro would write it, while this one is for creating and checking files through the file
    // system.
    std::string NativeTemp(const std::string& name) const { return nativeTemp_ + "/" + name; }
    void MakeTempFile(const std::string& name, const std::string& text) const {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a request reads it. Binary mode keeps the \r\n of the clipboard text as given.
        std::ofstream(NativeTemp(name), std::ios::binary) << text;
    }
    // One row of arguments per call of the method, in call order. The rows are copies and stay
    // valid after ClearCalls.
    std::vector<std::vector<std::string>> ArgsOf(const char* method) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : host_->CallsOf(method)) out.push_back(call.args);
        return out;
    }

    standin_wp::WpHost* host_ = nullptr;
    CWPDriver* driver_ = nullptr;
    FakeRequests requests_;
    std::unique_ptr<CDriverWnd> window_;
    std::string temp_, nativeTemp_;
};

TEST_F(DriverWindowTest, IsFoundByClassAndHexTitleAndNamesItsCommandFile) {
    Start(0);
    // The title is the id in hex, and the files are named by the sum of the title's characters in
    // hex: twelve pairs of '2' (50) and '0' (48) make 1176, which is 498.
    EXPECT_EQ(window_->GetTitle(), "202020202020202020202020");
    EXPECT_EQ(window_->GetCommandFilePath(), temp_ + "\\498.ini");
    EXPECT_EQ(window_->GetMergeFilePath(), temp_ + "\\498.mrg");
    EXPECT_EQ(FindWindow("teststeer", "202020202020202020202020"), window_->GetHwnd());
    EXPECT_FALSE(IsWindowVisible(window_->GetHwnd()));
    // The window registers itself in the command file under its title, so the entry is there
    // before any request is posted.
    EXPECT_EQ(Ini("Registration", "202020202020202020202020"), "202020202020202020202020");
    // The command file sits in the per-user session, readable by its owner only.
    const auto perms = std::filesystem::status(NativeTemp("498.ini")).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(DriverWindowTest, TitleOfARealIdAndItsCommandFile) {
    // The remaining bytes are zero, and the title stops at the first of them: two characters give
    // four hex digits, not twenty-six.
    const char id[WPD_ID_SIZE] = "AB";
    Start(0, id);
    EXPECT_EQ(window_->GetTitle(), "4142");
    EXPECT_EQ(window_->GetCommandFilePath(), temp_ + "\\cb.ini");  // '4'+'1'+'4'+'2' = 203
}

TEST_F(DriverWindowTest, ClipboardMailTakesOnlyTheBridgesFileAndAlwaysConsumesTheSlot) {
    Start(0);
    MakeTempFile("498.3", "Dear Sir,\r\nthe clipboard");
    std::filesystem::create_directories(File("docs"));
    struct Case {
        // The four cases use slots 5 to 8 in turn. The first is accepted in slot 5 although its
        // file ends in .3, so the suffix need not match the slot; what the refused 499.3 lacks is
        // this driver's own 498.
        std::string file;    // as queued
        std::string native;  // where it lies, to see whether it survives
        bool mailed;
    } cases[] = {
        {temp_ + "\\498.3", NativeTemp("498.3"), true},
        {temp_ + "\\letter.doc", NativeTemp("letter.doc"), false},  // a document: never mailed nor deleted
        {temp_ + "\\499.3", NativeTemp("499.3"), false},            // another driver's file
        {temp_ + "\\498.9", "", false},                             // named right but missing
    };
    MakeTempFile("letter.doc", "my document");
    MakeTempFile("499.3", "theirs");
    SetIni("Notification", "Min", "5");
    int slot = 5;
    for (const auto& c : cases) {
        host_->ClearCalls();
        const std::string section = "Notification" + std::to_string(slot);
        // Hex for the twelve characters ID0000000001; the handler must decode it before it calls
        // the host, as the expected argument shows.
        SetIni(section, "ContactID", "494430303030303030303031");
        SetIni(section, "Filename", c.file);
        SetIni(section, "HistoryComment", "mailed");
        Post(WM_DRV_EMAILCLIPBOARD, 99);  // the parameter is not the slot
        const auto mails = ArgsOf("SendEmail");
        if (c.mailed) {
            ASSERT_EQ(mails.size(), 1u) << c.file;
            // For clipboard mail the second argument is 1 and the third is the file's text, not
            // its name. The fourth is 0 because a contact is given; without one it is 4.
            EXPECT_EQ(mails[0], (std::vector<std::string>{"[13]ID0000000001\\0", "1", "Dear Sir,\r\nthe clipboard", "0",
                                                          "mailed", ""}));
            EXPECT_FALSE(std::filesystem::exists(c.native));
        } else {
            EXPECT_TRUE(mails.empty()) << c.file;
            // A refused file has to stay on disk, since it may be the user's document or belong to
            // another driver. The fourth case has no file to look for, hence its empty native
            // name.
            if (!c.native.empty()) {
                EXPECT_TRUE(std::filesystem::exists(c.native)) << c.file;
            }
        }
        ++slot;
        // Min moves on and the slot is emptied even when nothing was mailed. Otherwise one bad
        // entry would hold up every later request, as the next one would read the same slot again.
        EXPECT_EQ(Ini("Notification", "Min"), std::to_string(slot)) << c.file;
        EXPECT_EQ(Ini(section.c_str(), "Filename"), "<none>") << c.file;
    }
}

TEST_F(DriverWindowTest, ClipboardMailWithoutContactGoesToNobodyInParticular) {
    Start(0);
    MakeTempFile("498.0", "text");
    // No Min is written, so the queue starts at slot 0, and the handler leaves Min at 1
    // afterwards. The slot has no ContactID at all, which counts the same as an empty one.
    SetIni("Notification0", "Filename", temp_ + "\\498.0");
    Post(WM_DRV_EMAILCLIPBOARD);
    const auto mails = ArgsOf("SendEmail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0][0], kBlankLog);
    EXPECT_EQ(mails[0][3], "4");
    EXPECT_EQ(Ini("Notification", "Min"), "1");
}

TEST_F(DriverWindowTest, AttachmentMailReadsTheUnqueuedKeys) {
    Start(0);
    // With no numbered slot filled, the handler falls back to the keys of the plain Notification
    // section. Here the third argument is the file's name and the second is 0, unlike clipboard
    // mail.
    SetIni("Notification", "ContactID", "");
    SetIni("Notification", "Filename", "C:\\DOCS\\letter.doc");
    SetIni("Notification", "HistoryComment", "sent");
    Post(WM_DRV_EMAILATTACHMENT);
    EXPECT_EQ(ArgsOf("SendEmail"),
              (std::vector<std::vector<std::string>>{{kBlankLog, "0", "C:\\DOCS\\letter.doc", "4", "sent", ""}}));
    // "41" decodes to the single byte 'A'; the other twelve bytes of the id are zero, not blank.
    // With a contact present the fourth argument turns from 4 to 0.
    SetIni("Notification", "ContactID", "41");
    host_->ClearCalls();
    Post(WM_DRV_EMAILATTACHMENT);
    ASSERT_EQ(ArgsOf("SendEmail").size(), 1u);
    EXPECT_EQ(ArgsOf("SendEmail")[0][0], "[13]A\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0");
    EXPECT_EQ(ArgsOf("SendEmail")[0][3], "0");
}

TEST_F(DriverWindowTest, QueuedAttachmentMailsAreReadFromTheirOwnSlotsInOrder) {
    Start(0);
    SetIni("Notification", "Min", "7");
    // A decoy: if the handler read the shared keys while slots are waiting, last.doc would show up
    // in the expected calls in place of 7.doc or 8.doc.
    SetIni("Notification", "Filename", "C:\\DOCS\\last.doc");  // the shared keys hold the last one only
    for (int slot = 7; slot < 9; ++slot) {
        const std::string section = "Notification" + std::to_string(slot);
        SetIni(section, "ContactID", slot == 7 ? "41" : "");
        SetIni(section, "Filename", "C:\\DOCS\\" + std::to_string(slot) + ".doc");
        SetIni(section, "HistoryComment", "sent " + std::to_string(slot));
    }
    // One post takes one slot: the first sends 7.doc to contact 'A', the second 8.doc to nobody in
    // particular, and Min ends at 9.
    Post(WM_DRV_EMAILATTACHMENT);
    Post(WM_DRV_EMAILATTACHMENT);
    EXPECT_EQ(ArgsOf("SendEmail"),
              (std::vector<std::vector<std::string>>{
                  {"[13]A\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0", "0", "C:\\DOCS\\7.doc", "0", "sent 7", ""},
                  {kBlankLog, "0", "C:\\DOCS\\8.doc", "4", "sent 8", ""}}));
    EXPECT_EQ(Ini("Notification", "Min"), "9");
    EXPECT_EQ(Ini("Notification7", "Filename"), "<none>");
}

TEST_F(DriverWindowTest, HistoryRequestsMapTheirTypeAndAttachOnlyWhenAsked) {
    struct Case {
        // Types 1 and 2 both reach the host as 1, 3 stays 3 and 4 becomes 2. A number outside
        // these, here 7, is passed on unchanged, and a missing type is sent as -1000.
        const char* type;  // nullptr: key absent
        const char* sent;
    } cases[] = {{"1", "1"}, {"2", "1"}, {"3", "3"}, {"4", "2"}, {"7", "7"}, {nullptr, "-1000"}};
    Start(0);
    int slot = 0;
    for (const auto& c : cases) {
        host_->ClearCalls();
        const std::string section = "Notification" + std::to_string(slot);
        SetIni(section, "ContactID", "41");
        if (c.type != nullptr) SetIni(section, "HistoryType", c.type);
        SetIni(section, "Filename", "C:\\DOCS\\letter.doc");
        SetIni(section, "HistoryComment", "cut");
        Post(WM_DRV_CUTHISTORY);
        const auto history = ArgsOf("RecordHistory");
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0][1], c.sent) << (c.type ? c.type : "absent");
        EXPECT_EQ(history[0][2], "C:\\DOCS\\letter.doc");
        EXPECT_EQ(history[0][4], "");  // no attachment without DRVFLAG_ATTACHFILE
        // The slot counter advances inside this check, so slot 0 must leave Min at 1. The next
        // pass then writes its section exactly where the window will look.
        EXPECT_EQ(Ini("Notification", "Min"), std::to_string(++slot));
    }
}

// The host as a host in another process looks while a call waits for its
// answer: before it answers RecordHistory, the caller's thread serves its
// window messages, so requests posted meanwhile reach the driver window.
class SlowHost : public IDispatch {
public:
    // Takes its own reference on the wrapped host, given back in the destructor, so the host lasts
    // as long as the driver holds this object.
    explicit SlowHost(standin_wp::WpHost* host) : host_(host) { (void)host_->AddRef(); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Only these two interfaces are offered; for others the out pointer is nulled, as COM
        // requires. On success the caller gets a counted reference that it must release.
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        (void)AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ may not be read once the object has deleted
        // itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* arg_err) override {
        // The waiting messages are served before the call is forwarded. A request handled on the
        // spot here would thus reach the host's log ahead of the one it interrupted, and the order
        // check in the test below would fail.
        if (member == standin_wp::kRecordHistory) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) (void)DispatchMessage(&msg);
        }
        return host_->Invoke(member, iid, lcid, flags, params, result, excep, arg_err);
    }

private:
    // Private, so that the object can end only through Release, when the last holder lets go.
    virtual ~SlowHost() { (void)host_->Release(); }
    standin_wp::WpHost* host_;
    // Starts at one for the creator, who releases it once the driver has taken its own reference.
    ULONG refs_ = 1;
};

TEST_F(DriverWindowTest, QueuedRequestsPostedWhileTheHostIsSlowAreEachHandledOnceInQueueOrder) {
    struct Case {
        const char* name;
        std::vector<UINT> posted;  // from slot 0 on
    } cases[] = {
        {"two histories", {WM_DRV_CUTHISTORY, WM_DRV_CUTHISTORY}},
        {"three histories", {WM_DRV_CUTHISTORY, WM_DRV_CUTHISTORY, WM_DRV_CUTHISTORY}},
        {"history, mail, history", {WM_DRV_CUTHISTORY, WM_DRV_EMAILCLIPBOARD, WM_DRV_CUTHISTORY}},
    };
    auto* slow = new SlowHost(host_);
    window_ =
        wpcore_test::StartDriverWindow(*driver_, slow, DRVFLAG_CUTHISTORY, requests_, temp_, "teststeer", kBlankId);
    (void)slow->Release();  // the driver holds it now
    ASSERT_NE(window_, nullptr);
    // Runs on across the cases, as Min does in the command file: they use slots 0 to 1, 2 to 4 and
    // 5 to 7, so Min must read 2, 5 and 8 after them.
    int slot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_->ClearCalls();
        std::vector<std::string> expected;  // method and comment, in queue order
        for (size_t i = 0; i < c.posted.size(); ++i, ++slot) {
            const std::string section = "Notification" + std::to_string(slot);
            const std::string comment = "entry " + std::to_string(slot);
            SetIni(section, "ContactID", "41");
            SetIni(section, "HistoryComment", comment);
            if (c.posted[i] == WM_DRV_CUTHISTORY) {
                SetIni(section, "HistoryType", "1");
                SetIni(section, "Filename", "C:\\DOCS\\letter.doc");
                expected.push_back("RecordHistory " + comment);
            } else {
                // The clipboard handler accepts only files with this driver's 498 prefix; the one
                // mail in the cases falls on slot 6 and so uses 498.6.
                const std::string file = "498." + std::to_string(slot);
                MakeTempFile(file, "text");
                SetIni(section, "Filename", temp_ + "\\" + file);
                expected.push_back("SendEmail " + comment);
            }
        }
        // Posted back to back, as a macro queues them, then served at once.
        for (UINT message : c.posted) ASSERT_TRUE(PostMessage(window_->GetHwnd(), message, 0, 0));
        // The first request dispatched here calls RecordHistory, and SlowHost then pulls the
        // remaining ones from the queue in the middle of that call. The window has to put them off
        // and still handle each.
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) (void)DispatchMessage(&msg);

        std::vector<std::string> got;
        for (const auto& call : host_->calls()) {
            // The comment is the fourth argument of RecordHistory but the fifth of SendEmail. As
            // each comment carries its slot number, a lost, doubled or swapped request shows in
            // the comparison.
            if (call.method == "RecordHistory") got.push_back(call.method + " " + call.args[3]);
            if (call.method == "SendEmail") got.push_back(call.method + " " + call.args[4]);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(Ini("Notification", "Min"), std::to_string(slot));
    }
}

TEST_F(DriverWindowTest, HistoryAttachesTheDocumentWithTheAttachFlag) {
    // This flag alone is enough for the history call to carry the attachment. The answer to
    // WM_DRV_DOATTACHFILE is stricter and also needs DRVFLAG_CUTHISTORY.
    Start(DRVFLAG_ATTACHFILE);
    SetIni("Notification0", "HistoryType", "1");
    SetIni("Notification0", "Filename", "C:\\DOCS\\letter.doc");
    Post(WM_DRV_CUTHISTORY);
    const auto history = ArgsOf("RecordHistory");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0][0], "[13]\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0");  // an empty id is decoded as such
    EXPECT_EQ(history[0][4], "C:\\DOCS\\letter.doc");
}

TEST_F(DriverWindowTest, HistoryCommentMapsTheDestinationAndAnswers) {
    struct Case {
        // Flags 2, 3 and 4 become the single bits 2, 4 and 8; a missing flag and the out-of-range
        // 9 both give 1. On the way back, a host result of 0 is written as 1 and any other tried
        // here, 3 or -1, as 2.
        const char* destFlag;  // nullptr: key absent
        const char* destination;
        LONG hostResult;
        const char* result;
    } cases[] = {
        {nullptr, "1", 0, "1"}, {"2", "2", 0, "1"}, {"3", "4", 3, "2"}, {"4", "8", 0, "1"}, {"9", "1", -1, "2"}};
    Start(DRVFLAG_CUTHISTORY);
    for (const auto& c : cases) {
        host_->ClearCalls();
        host_->Script("comment \"Sent on\" " + std::to_string(c.hostResult));
        (void)WritePrivateProfileString("Notification", "DestFlag", c.destFlag,
                                        window_->GetCommandFilePath().c_str());  // null removes it
        SetIni("Notification", "FileName", "C:\\DOCS\\a.doc");
        SetIni("Notification", "Done", "0");
        // Neither 0 nor 1, so the 1 read back below must have been written by the handler from the
        // window's flags. DoAttachFile comes out as 0 because that flag was not given.
        SetIni("Settings", "DoCutHistory", "x");
        Post(WM_DRV_GETHISTORYCOMMENT);
        const auto asked = ArgsOf("GetHistoryComment");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0][0], c.destination);
        EXPECT_EQ(asked[0][1], "C:\\DOCS\\a.doc");
        EXPECT_EQ(ArgsOf("SetWPWindowClass"), (std::vector<std::vector<std::string>>{{"OpusApp"}}));
        // Written in the cases with a non-zero host result too, so the comment by itself does not
        // tell the asker that the host agreed; Result does.
        EXPECT_EQ(Ini("Notification Results", "HistoryComment"), "Sent on");
        EXPECT_EQ(Ini("Notification Results", "Result"), c.result);
        EXPECT_EQ(Ini("Settings", "DoCutHistory"), "1");
        EXPECT_EQ(Ini("Settings", "DoAttachFile"), "0");
        EXPECT_EQ(Ini("Notification", "Done"), "1");
    }
}

TEST_F(DriverWindowTest, AttachFileAnswerNeedsBothFlags) {
    struct Case {
        LONG flags;
        const char* answer;
    } cases[] = {
        {0, "0"}, {DRVFLAG_CUTHISTORY, "0"}, {DRVFLAG_ATTACHFILE, "0"}, {DRVFLAG_CUTHISTORY | DRVFLAG_ATTACHFILE, "1"}};
    for (const auto& c : cases) {
        Start(c.flags);
        SetIni("Notification", "Done", "0");
        Post(WM_DRV_DOATTACHFILE);
        EXPECT_EQ(Ini("Notification Results", "DoAttachFile"), c.answer) << c.flags;
        EXPECT_EQ(Ini("Notification", "Done"), "1");
        // Closed before the next Start, because assigning to window_ would create the new window,
        // with the same title and command file, while the old one still existed.
        window_.reset();
    }
}

TEST_F(DriverWindowTest, DoneIsSetOnlyForAnsweredRequests) {
    struct Case {
        UINT message;
        bool answered;
    } cases[] = {{WM_DRV_EMAILCLIPBOARD, false},      {WM_DRV_EMAILATTACHMENT, false}, {WM_DRV_CUTHISTORY, false},
                 {WM_DRV_GETHISTORYCOMMENT, true},    {WM_DRV_FAXQUEUE, false},        {WM_DRV_GETFIELDINFO, true},
                 {WM_DRV_SHOWFIELDNAMESDIALOG, true}, {WM_DRV_DOATTACHFILE, true},     {WM_DRV_BUILDMERGEFILE, true}};
    Start(0);
    for (const auto& c : cases) {
        // Reset before each post, so a 1 can come only from the request just handled. The slots
        // are empty throughout, so the queued requests have nothing to process and must still
        // leave Done alone.
        SetIni("Notification", "Done", "0");
        Post(c.message);
        EXPECT_EQ(Ini("Notification", "Done"), c.answered ? "1" : "0") << std::hex << c.message;
    }
}

TEST_F(DriverWindowTest, CoreRequestsWriteTheirAnswers) {
    Start(0);
    requests_.answer = 1;
    requests_.text = "<<Phone>>";
    SetIni("Notification", "Tag", "Phone:35");
    // Fill chooses the mode: 1 asks for a single record and 0 for the merge form, which the two
    // "field" lines at the end tell apart. Tag is passed on whole, with its ":35".
    SetIni("Notification", "Fill", "1");
    Post(WM_DRV_GETFIELDINFO);
    EXPECT_EQ(Ini("Notification Results", "Replacement"), "<<Phone>>");
    EXPECT_EQ(Ini("Notification Results", "Type"), "1");

    requests_.answer = -1;
    requests_.text = "";
    SetIni("Notification", "Fill", "0");
    Post(WM_DRV_GETFIELDINFO);
    EXPECT_EQ(Ini("Notification Results", "Type"), "-1");

    // The core's return value goes to Type for field requests but to Result for the dialog and the
    // merge file.
    requests_.answer = 5;
    SetIni("Notification", "ShowCmd", "1");
    Post(WM_DRV_SHOWFIELDNAMESDIALOG);
    EXPECT_EQ(Ini("Notification Results", "Result"), "5");

    requests_.answer = 0;
    requests_.text = temp_ + "\\498.mrg";
    Post(WM_DRV_BUILDMERGEFILE);
    EXPECT_EQ(Ini("Notification Results", "MergeFile"), temp_ + "\\498.mrg");
    EXPECT_EQ(Ini("Notification Results", "Result"), "0");
    EXPECT_EQ(requests_.calls,
              (std::vector<std::string>{"field Phone:35 single", "field Phone:35 merge", "dialog 1", "merge"}));
}

TEST_F(DriverWindowTest, SingleFaxIsHandedOverWithTheFlagAndKept) {
    Start(0);
    host_->Script("faxprinter \"Fax\" \"FAXDRV\" \"FAX:\"");
    MakeTempFile("page.fax", "fax");
    const std::string queue = temp_ + "\\FaxQue.log";
    ASSERT_TRUE(WritePrivateProfileString("Info", "HistoryComment", "faxed", queue.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Info", "HistoryFileAttachment", "C:\\DOCS\\a.doc", queue.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Queue", "Num", "1", queue.c_str()));
    // RECIP in place of a hex id means no contact, so the host gets the blank id and 4. A bare
    // file name is taken from the driver's temp folder.
    ASSERT_TRUE(WritePrivateProfileString("Queue", "1", "RECIP,page.fax", queue.c_str()));
    Post(WM_DRV_FAXQUEUE);
    EXPECT_EQ(
        ArgsOf("SendFax"),
        (std::vector<std::vector<std::string>>{{temp_ + "\\page.fax", "4", kBlankLog, "faxed", "C:\\DOCS\\a.doc"}}));
    // The flag is raised before the fax is sent and lowered after it, hence two calls, the second
    // with 0. A flag left set would also mark later output as a single fax.
    EXPECT_EQ(ArgsOf("SetDriverFlags"),
              (std::vector<std::vector<std::string>>{{std::to_string(DRVFLAG_SINGLEFAX)}, {"0"}}));
    EXPECT_EQ(driver_->GetFlags() & DRVFLAG_SINGLEFAX, 0u);
    // A lone fax stays on disk, whereas files from a longer queue are deleted after sending. The
    // queue file itself goes in both cases.
    EXPECT_TRUE(std::filesystem::exists(NativeTemp("page.fax")));
    EXPECT_FALSE(std::filesystem::exists(NativeTemp("FaxQue.log")));
}

TEST_F(DriverWindowTest, FaxQueueDeletesSentFilesOnlyInsideItsOwnTempFolder) {
    Start(0);
    host_->Script("faxprinter \"Fax\" \"FAXDRV\" \"FAX:\"");
    std::filesystem::create_directories(win32::SessionFolder() + "/DOCS");
    std::ofstream(win32::SessionFolder() + "/DOCS/keep.fax") << "mine";
    MakeTempFile("one.fax", "1");
    MakeTempFile("two.fax", "2");
    // A TempDir in the command file does not move the queue elsewhere.
    SetIni("Settings", "TempDir", "C:\\DOCS\\");
    const std::string queue = temp_ + "\\FaxQue.log";
    // Five entries give three faxes: number 3 has no comma and number 4 no file name, and both are
    // skipped without ending the run. Number 2 is sent without a contact but kept, since it lies
    // outside the temp folder.
    ASSERT_TRUE(WritePrivateProfileString("Queue", "Num", "5", queue.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Queue", "1", "41,one.fax", queue.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Queue", "2", ",C:\\DOCS\\keep.fax", queue.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Queue", "3", "no comma", queue.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Queue", "4", "41,", queue.c_str()));
    // A full path into the temp folder is treated like a bare name, so this file is deleted as
    // well; the lower-case "recip" counts as no contact too.
    const std::string last = "recip," + temp_ + "\\two.fax";
    ASSERT_TRUE(WritePrivateProfileString("Queue", "5", last.c_str(), queue.c_str()));
    Post(WM_DRV_FAXQUEUE);
    const auto faxes = ArgsOf("SendFax");
    ASSERT_EQ(faxes.size(), 3u);
    EXPECT_EQ(faxes[0][0], temp_ + "\\one.fax");
    EXPECT_EQ(faxes[0][1], "0");
    EXPECT_EQ(faxes[0][2], "[13]A\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0");
    EXPECT_EQ(faxes[1][0], "C:\\DOCS\\keep.fax");
    EXPECT_EQ(faxes[1][1], "4");
    EXPECT_EQ(faxes[2][0], temp_ + "\\two.fax");
    EXPECT_EQ(faxes[2][1], "4");
    EXPECT_FALSE(std::filesystem::exists(NativeTemp("one.fax")));
    EXPECT_FALSE(std::filesystem::exists(NativeTemp("two.fax")));
    EXPECT_TRUE(std::filesystem::exists(win32::SessionFolder() + "/DOCS/keep.fax"));
    EXPECT_FALSE(std::filesystem::exists(NativeTemp("FaxQue.log")));
}

// The count is another process's word: the faxes sent are never more than
// the entries the file holds (a huge count kept the window busy for hours).
TEST_F(DriverWindowTest, FaxQueueCountIsBoundedByTheEntriesTheFileHolds) {
    Start(0);
    host_->Script("faxprinter \"Fax\" \"FAXDRV\" \"FAX:\"");
    struct Case {
        const char* num;
        int entries;
        size_t sent;
    };
    // The smaller of count and entries wins: 2147483647 with two entries sends 2, and 3 with five
    // entries sends 3. 4294967295 is -1 as a signed 32-bit number and sends none, although two
    // entries are there.
    for (const Case& c : {Case{"2147483647", 2, 2}, Case{"4294967295", 2, 0}, Case{"3", 5, 3}, Case{"2", 0, 0}}) {
        SCOPED_TRACE(c.num);
        const std::string queue = temp_ + "\\FaxQue.log";
        ASSERT_TRUE(WritePrivateProfileString("Queue", "Num", c.num, queue.c_str()));
        for (int i = 1; i <= c.entries; ++i)
            ASSERT_TRUE(
                WritePrivateProfileString("Queue", std::to_string(i).c_str(), "RECIP,C:\\page.fax", queue.c_str()));
        // The log is not cleared between cases, so only the growth counts: the total runs 2, 2, 5,
        // 5. The queue file must be gone after each case, or its old entries would add to the next
        // one's.
        const size_t before = ArgsOf("SendFax").size();
        Post(WM_DRV_FAXQUEUE);
        EXPECT_EQ(ArgsOf("SendFax").size() - before, c.sent);
        EXPECT_FALSE(std::filesystem::exists(NativeTemp("FaxQue.log")));
    }
}

TEST_F(DriverWindowTest, FaxQueueWithoutAFaxDriverSendsNothingAndDropsTheQueue) {
    Start(0);
    // The empty second name is what stands for no fax driver; the printer and the port are still
    // given.
    host_->Script("faxprinter \"Fax\" \"\" \"FAX:\"");
    const std::string queue = temp_ + "\\FaxQue.log";
    ASSERT_TRUE(WritePrivateProfileString("Queue", "Num", "1", queue.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Queue", "1", "RECIP,page.fax", queue.c_str()));
    win32::ClearUiLog();
    Post(WM_DRV_FAXQUEUE);
    EXPECT_TRUE(ArgsOf("SendFax").empty());
    const auto log = win32::UiLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Error: No fax driver available from Zel"), std::string::npos) << log[0];
    EXPECT_FALSE(std::filesystem::exists(NativeTemp("FaxQue.log")));
}

// Lets a CDriverApp exist while a request is handled. The test builds it but does not run it, so
// no driver implementation is needed and null will do.
class FaxlessProgram : public CDriverApp {
public:
    FaxlessProgram()
        : CDriverApp({1,
                      "Test",
                      "Zel.WndTest.1",
                      "{6C2E3D4F-5061-4B7C-8D9E-0FA1B2C3D4E5}",
                      {"D", "D", "D"},
                      {"T", "T", "T"}}) {}

protected:
    std::unique_ptr<CWPDriverImpl> CreateDriverImpl() override { return nullptr; }
};

TEST_F(DriverWindowTest, InADriverProgramTheMissingFaxDriverIsTheProgramsMessage) {
    FaxlessProgram program;
    Start(0);
    host_->Script("faxprinter \"Fax\" \"\" \"FAX:\"");
    win32::ClearUiLog();
    Post(WM_DRV_FAXQUEUE);
    // The whole log line is compared, title and type included, where the test above looks just for
    // the text: with a program object present, the message has to come out in the program's own
    // form.
    EXPECT_EQ(win32::UiLog(), std::vector<std::string>{"messagebox \"Zel Word Driver\" \"Error: No fax driver "
                                                       "available from Zel\" type=0x30 answer=1 default"});
}

TEST_F(DriverWindowTest, ObsoleteHistoryDialogRequestOnlySaysSo) {
    Start(0);
    win32::ClearUiLog();
    Post(WM_DRV_HISTORYANDRECIPDLG);
    const auto log = win32::UiLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Obsolete call to OnHistoryAndRecipDlg"), std::string::npos) << log[0];
    // Start cleared the log, so an empty one proves that the request did not reach the host at
    // all.
    EXPECT_TRUE(host_->calls().empty());
}

// The macro side runs in the word processor's process: its posts arrive
// through the driver's message loop like any other.
TEST_F(DriverWindowTest, RequestsPostedFromAnotherProcessAreHandled) {
    Start(DRVFLAG_CUTHISTORY | DRVFLAG_ATTACHFILE);
    testkit::ChildProcess macro(testkit::BinaryPath("win32_window_child"));
    // A window handle is valid across processes, so it can be handed to the child as a plain
    // decimal number.
    const std::string window = std::to_string(reinterpret_cast<uintptr_t>(window_->GetHwnd()));
    SetIni("Notification3", "HistoryType", "4");
    SetIni("Notification3", "Filename", "C:\\DOCS\\letter.doc");
    SetIni("Notification", "Min", "3");
    SetIni("Notification", "Done", "0");
    EXPECT_EQ(macro.Send("post " + window + " " + std::to_string(WM_DRV_CUTHISTORY) + " 0 0"), "ok");
    EXPECT_EQ(macro.Send("post " + window + " " + std::to_string(WM_DRV_DOATTACHFILE) + " 0 0"), "ok");
    MSG msg;
    // GetMessage waits for the child's posts, where the PeekMessage loop in Post would stop at the
    // first empty moment. Only the two requests are counted, so another message arriving in
    // between cannot end the loop early.
    for (int handled = 0; handled < 2 && GetMessage(&msg, nullptr, 0, 0);) {
        (void)DispatchMessage(&msg);  // the handlers answer nothing
        if (msg.message == WM_DRV_CUTHISTORY || msg.message == WM_DRV_DOATTACHFILE) ++handled;
    }
    const auto history = ArgsOf("RecordHistory");
    ASSERT_EQ(history.size(), 1u);
    // Type 4 is sent as 2, and the attachment is there because the window has the attach flag.
    // Slot 3 was used, so Min moves to 4.
    EXPECT_EQ(history[0][1], "2");
    EXPECT_EQ(history[0][4], "C:\\DOCS\\letter.doc");
    EXPECT_EQ(Ini("Notification", "Min"), "4");
    EXPECT_EQ(Ini("Notification Results", "DoAttachFile"), "1");
    EXPECT_EQ(Ini("Notification", "Done"), "1");
}

}  // namespace
