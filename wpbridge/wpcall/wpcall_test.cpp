// wpcall32 as Word's macros use it: loaded into this process, calling drivers
// that the core runs in child processes with the stand-in host behind them.
#include <fstream>
#include <functional>
#include <sstream>

#include "test_bridge_fixture.h"
#include "win32/fault_injection.h"
#include "wpkit/driver.h"

namespace {

using namespace wpcall;
using namespace wpcall_test;

constexpr int kSwHide = 0;

std::string ReadNative(const std::string& path) {
    // Binary mode keeps line ends as they were written. A file that cannot be opened reads as an
    // empty string, which the row count in the caller then catches.
    std::ifstream in(win32::NativeFileName(path.c_str()), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The library is loaded before a test starts its drivers or makes its windows, so each call has to
// find its driver at that moment and cannot rely on one seen at load.
class Bridge32Test : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        bridge_ = Load(kLibrary32);
        // A fatal failure in SetUp keeps the test body from running, so the tests use bridge_
        // without checking it again.
        ASSERT_NE(bridge_, nullptr);
        getFieldInfo_ = Proc<ZelGetFieldInfo>(bridge_, "zelGetFieldInfo");
    }
    // The field text as a macro gets it back, and the type.
    std::pair<LONG, std::string> Field(const std::string& title, const char* text, LONG fill = 1, LONG size = 256) {
        // Filled with 'z' to reveal whether the export wrote. For size 0 one byte is still
        // allocated, so there is a valid pointer to pass and a byte to look at afterwards.
        std::vector<char> buffer(size > 0 ? size : 1, 'z');
        const LONG type = getFieldInfo_(title.c_str(), text, fill, buffer.data(), size);
        // With a size above 0 the export must have terminated the text, or strlen would run on.
        // With size 0 nothing terminates the buffer, so its one byte is returned as it is: an
        // untouched buffer gives "z".
        return {type, std::string(buffer.data(), size > 0 ? std::strlen(buffer.data()) : 1)};
    }

    HMODULE bridge_ = nullptr;
    ZelGetFieldInfo getFieldInfo_ = nullptr;
};

// Twelve characters each, so a host argument logged as "[13]ID0000000001\0" is the id with its
// terminating zero.
const std::string kIdA = "ID0000000001", kIdB = "ID0000000002", kIdC = "ID0000000003";

// The search goes by exact title first, then takes the first Word driver with a database, and last
// the blank one. For "DEADBEEF" no title matches; C is of the other class, the blank driver is
// passed over for having no database, and B comes before the older A. An empty title goes the same
// way.
TEST_F(Bridge32Test, FindsTheDriverByTitleElseTheFirstWithADatabaseElseTheBlankOne) {
    // Started in this order; windows enumerate newest first: C, blank, B, A.
    Driver& a = StartDriver(kWordDriverClass, {"database \"" + kIdA + "\""});
    Driver& b = StartDriver(kWordDriverClass, {"database \"" + kIdB + "\""});
    Driver& blank = StartDriver(kWordDriverClass, {"database \"            \""});
    Driver& c = StartDriver(kWordPerfectDriverClass, {"database \"" + kIdC + "\""});
    // The cases below pass these titles as ids, so the link between database id and window title
    // is settled before they run.
    ASSERT_EQ(a.title, Hex(kIdA));
    ASSERT_EQ(blank.title, kBlankTitle);
    // Each driver's own command file gets a different value under the same key, so the text
    // returned names the driver that was found. The closing digit is the field type: "B0" reads as
    // text "B" of type 0. Because the value is cached, no driver has to answer.
    for (auto [driver, name] : {std::pair{&a, "A0"}, {&b, "B0"}, {&blank, "Blank0"}, {&c, "C0"}})
        SetIni(CommandFile(driver->title), "Fill", "who", name);
    const struct {
        std::string title;
        const char* reached;
    } cases[] = {
        {a.title, "A"},
        {b.title, "B"},
        {"DEADBEEF", "B"},  // a stale id: the first Word driver with a database
        {"", "B"},
        {c.title, "B"},          // the WordPerfect driver is not Word's
        {blank.title, "Blank"},  // found by its title at once
    };
    for (const auto& k : cases) EXPECT_EQ(Field(k.title, "who"), std::make_pair(0, std::string(k.reached))) << k.title;
}

// The only driver with a database here is WordPerfect's, so the second step finds nothing. Even
// that driver's exact title does not reach it, since its class is checked too; each of the three
// ids ends at the blank driver.
TEST_F(Bridge32Test, OnlyADriverWithoutDatabaseIsReachedByTheLastStep) {
    Driver& blank = StartDriver(kWordDriverClass, {"database \"            \""});
    Driver& other = StartDriver(kWordPerfectDriverClass, {"database \"" + kIdA + "\""});
    SetIni(CommandFile(blank.title), "Fill", "who", "Blank1");
    SetIni(CommandFile(other.title), "Fill", "who", "Other1");
    for (const std::string& title : {std::string("DEADBEEF"), std::string(), other.title})
        EXPECT_EQ(Field(title, "who"), std::make_pair(1, std::string("Blank"))) << title;
}

TEST_F(Bridge32Test, CachedFieldsComeFromTheFillSectionWithoutARequest) {
    MakeWindow(kWordDriverClass, "AB");  // nobody serves it: a post would go unanswered
    const std::string file = CommandFile("AB");
    // The file name follows from the title's character codes: 0x41 + 0x42 = 0x83.
    ASSERT_EQ(file, TempFolder() + "\\83.ini");
    // Keys are in the shortened form the lookup uses. "a:b:c" keeps "a:" and then ":c", giving
    // "a::c"; with a single colon the part in front is dropped, so "a:b" becomes ":b"; text
    // without a colon is its own key. The last character of each value is the type.
    for (auto [key, value] : {std::pair{"a::c", "X1"}, {":b", "Smith0"}, {"ab", "Smith9"}, {"e", ""}, {"s", "Smith1"}})
        SetIni(file, "Fill", key, value);
    // The rows cover a good type digit, one out of range, an empty value and short buffers.
    // "Smith9" brings up a message but still yields "Smith" with type 0. "Smith1" in 4 bytes gives
    // "Smi" and the terminator, while the type 1 is taken from the full value.
    const struct {
        const char* text;
        LONG size;
        LONG type;
        std::string out;
        const char* message;
    } cases[] = {
        {"a:b:c", 256, 1, "X", nullptr},  // the key keeps the first ':' and from the last on
        {"a:b", 256, 0, "Smith", nullptr},
        {"ab", 256, 0, "Smith", "Bad replacement type in wpcall.DLL"},
        {"e", 256, 0, "", "replaceLength <= 0 in wpcall.DLL"},
        {"s", 4, 1, "Smi", nullptr},  // cut to the buffer, the type still from the value's end
        {"s", 0, 1, "z", nullptr},    // no buffer: nothing written
    };
    for (const auto& c : cases) {
        // Cleared for each row, or a message from an earlier one would satisfy LogHas or spoil the
        // check for an empty log.
        win32::ClearUiLog();
        EXPECT_EQ(Field("AB", c.text, 1, c.size), std::make_pair(c.type, c.out)) << c.text;
        if (c.message != nullptr) {
            EXPECT_TRUE(LogHas("messagebox \"wpcall32.dll\" \"" + std::string(c.message) + "\" type=0x0")) << c.text;
        } else {
            EXPECT_TRUE(win32::UiLog().empty()) << c.text;
        }
    }
    EXPECT_EQ(Ini(file, "Notification", "Done"), "<none>");  // nothing was posted
}

TEST_F(Bridge32Test, UncachedFieldsAreAskedOfTheDriverWhichAsksTheHost) {
    Driver& d = StartDriver(
        kWordDriverClass,
        {"prefixes \"My\" \"Label\"", "field 35 \"Phone\" 1", "record 7 \"ID0000000001\" 25=\"Acme\" 35=\"555 0100\"",
         "record 7 \"ID0000000002\" 25=\"Bolt\"", "record 7 \"ID0000000003\" 25=\"Cogs\"", "myrecord 35=\"555 9999\""});
    // Leaves record set 7 with the driver and some fields already in the Fill section, which is
    // why the ":25" row needs no request.
    ASSERT_EQ(d.process->Send("fill 7 1"), "0");
    const std::string file = CommandFile(d.title);
    // With fill 1 the answer is the field's value, with fill 0 its merge code: "Phone" gives "555
    // 0100" or "C35". The prefix "My" reads from the user's own record, and "Label" gives the
    // field's name. An unknown prefix yields type -1 and an empty text.
    const struct {
        const char* text;
        LONG fill;
        LONG type;
        const char* out;
        bool asked;
    } cases[] = {
        {"Phone", 1, 0, "555 0100", true},    {"Phone", 0, 1, "C35", true},
        {"My:Phone", 1, 0, "555 9999", true}, {"Label:Phone", 1, 0, "Phone", true},
        {"Nothing:Phone:0", 1, -1, "", true}, {":25", 0, 1, "C25", false},  // prefilled by the fill
    };
    for (const auto& c : cases) {
        // A marker that a request overwrites with the field text. If it still says "before" after
        // the call, the answer came from the cache.
        SetIni(file, "Notification", "Tag", "before");
        EXPECT_EQ(Field(d.title, c.text, c.fill), std::make_pair(c.type, std::string(c.out))) << c.text;
        EXPECT_EQ(Ini(file, "Notification", "Tag"), c.asked ? c.text : "before") << c.text;
        // Checked only when a request was made; otherwise the entry would still hold the flag of
        // an earlier row.
        if (c.asked) {
            EXPECT_EQ(Ini(file, "Notification", "Fill"), std::to_string(c.fill)) << c.text;
        }
    }
    // F22: a buffer of no size is left alone, the request still answered.
    EXPECT_EQ(Field(d.title, "Phone", 1, 0), std::make_pair(0, std::string("z")));
}

TEST_F(Bridge32Test, BuildMergeFileAnswersTheDataFileTheHostFilled) {
    Driver& d = StartDriver(kWordDriverClass,
                            {"prefixes \"My\" \"Label\"", "record 7 \"ID0000000001\" 25=\"Acme\"",
                             "record 7 \"ID0000000002\" 25=\"Bolt\"", "record 7 \"ID0000000003\" 25=\"Cogs\""});
    // The fill comes first because the merge file is built from the record set it hands to the
    // driver.
    ASSERT_EQ(d.process->Send("fill 7 4"), "0");
    auto build = Proc<ZelBuildMergeFile>(bridge_, "zelBuildMergeFile");
    char path[260] = "junk";
    ASSERT_EQ(build(d.title.c_str(), path, sizeof path), 1);
    std::string expected = CommandFile(d.title);
    // The data file lies beside the command file under the same base name, with ".mrg" in place of
    // the four characters ".ini".
    expected.replace(expected.size() - 4, 4, ".mrg");
    EXPECT_EQ(path, expected);
    std::istringstream lines(ReadNative(path));
    std::vector<std::string> rows;
    // A newline at the end of the file adds no extra row, so one header and three records make
    // exactly four.
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u);
    // A search with rfind from position 0 can match only at the start, which makes it a prefix
    // test. The header begins with the contact id and names columns by the same C codes that field
    // requests return.
    EXPECT_EQ(rows[0].rfind("CONTACTID,C25,", 0), 0u) << rows[0];
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(rows[i].rfind("\"ID000000000" + std::to_string(i) + "\",", 0), 0u) << rows[i];
    // Counted before the second build below, which makes a request of its own. One close for one
    // write shows that the record set is not left open.
    EXPECT_EQ(d.CallsOf("WriteMergeFile").size(), 1u);
    EXPECT_EQ(d.CallsOf("CloseRecordSet").size(), 1u);
    // F22: no buffer, nothing written; the request is still made.
    char untouched[8] = "junk";
    EXPECT_EQ(build(d.title.c_str(), untouched, 0), 1);
    EXPECT_STREQ(untouched, "junk");
}

// Two calls fill slots 0 and 1 and raise Max to 2. The driver works through them from the lowest,
// so the host must see "first" before "second", and Min has reached 2 once both are recorded.
TEST_F(Bridge32Test, CutHistoryQueuesSlotsThatTheDriverRecordsInOrder) {
    Driver& d = StartDriver(kWordDriverClass, {}, static_cast<LONG>(DRVFLAG_CUTHISTORY));
    const std::string file = CommandFile(d.title);
    // The start flag reaches the bridge through this setting. Without it zelCutHistory would
    // answer 1 and queue nothing, as the next test shows.
    ASSERT_EQ(Ini(file, "Settings", "DoCutHistory"), "1");
    auto cut = Proc<ZelCutHistory>(bridge_, "zelCutHistory");
    const std::string contact = Hex("ID0000000007");
    EXPECT_EQ(cut(d.title.c_str(), contact.c_str(), 4, "C:\\DOC\\a.doc", "first"), 1);
    EXPECT_EQ(cut(d.title.c_str(), contact.c_str(), 1, "C:\\DOC\\b.doc", "second"), 1);
    // The export returns as soon as the slot is queued, so the host's log has to be awaited here.
    const auto calls = d.AwaitCallsOf("RecordHistory", 2);
    ASSERT_EQ(calls.size(), 2u);
    // The contact is passed as hex and reaches the host decoded: twelve characters and the
    // terminating zero make 13.
    EXPECT_EQ(calls[0].args[0], "[13]ID0000000007\\0");
    EXPECT_EQ(calls[0].args[1], "2");  // a history type 4 is recorded as 2
    EXPECT_EQ(calls[0].args[2], "C:\\DOC\\a.doc");
    EXPECT_EQ(calls[0].args[3], "first");
    EXPECT_EQ(calls[1].args[1], "1");
    EXPECT_EQ(calls[1].args[3], "second");
    EXPECT_EQ(Ini(file, "Notification", "Max"), "2");
    EXPECT_EQ(Ini(file, "Notification", "Min"), "2");
}

// The answer is 1 whether history is on or off, so the return value cannot tell the two apart. The
// missing Max and the missing slot section show that nothing was queued.
TEST_F(Bridge32Test, CutHistoryOffAnswersOneAndQueuesNothing) {
    Driver& d = StartDriver(kWordDriverClass, {});
    const std::string file = CommandFile(d.title);
    auto cut = Proc<ZelCutHistory>(bridge_, "zelCutHistory");
    EXPECT_EQ(cut(d.title.c_str(), "", 1, "C:\\DOC\\a.doc", "first"), 1);
    EXPECT_EQ(Ini(file, "Notification", "Max"), "<none>");
    EXPECT_EQ(Ini(file, "Notification0", "Filename"), "<none>");
}

// The text travels in a file beside the command file, whose extension comes from the slot number,
// while the slot's other data goes into a numbered section. Starting Max at chosen values shows
// how the extension wraps: slot 1000 uses "0" and slot 1002 uses "2", though their sections keep
// the full number.
TEST_F(Bridge32Test, EmailClipboardHandsTheTextToTheDriverThroughAQueuedFile) {
    Driver& d = StartDriver(kWordDriverClass, {});
    const std::string file = CommandFile(d.title);
    auto mail = Proc<ZelEmailClipboard>(bridge_, "zelEmailClipboard");
    const std::string contact = Hex("ID0000000009");
    struct Case {
        int max;          // Max before the call
        const char* ext;  // the text file's extension
    } cases[] = {{0, "0"}, {1000, "0"}, {1002, "2"}};
    for (const auto& c : cases) {
        SetIni(file, "Notification", "Max", std::to_string(c.max));
        // Min is set equal to Max so that the queue starts empty. A lower Min would have the
        // driver work through slots that were never written.
        SetIni(file, "Notification", "Min", std::to_string(c.max));
        // The line break and the slot number let the later comparison show that the text arrives
        // unchanged and belongs to this row.
        const std::string text = "Dear Sir,\r\nslot " + std::to_string(c.max);
        SetClipboardText(text.c_str());
        // The host's log grows from row to row, so each row waits for one call more than it found.
        const size_t before = d.CallsOf("SendEmail").size();
        ASSERT_EQ(mail(d.title.c_str(), contact.c_str(), 0, "mailed"), 1) << c.max;
        const std::string section = "Notification" + std::to_string(c.max);
        const auto mails = d.AwaitCallsOf("SendEmail", before + 1);
        ASSERT_EQ(mails.size(), before + 1) << c.max;
        EXPECT_EQ(mails.back().args[0], "[13]ID0000000009\\0");
        EXPECT_EQ(mails.back().args[2], text);
        EXPECT_EQ(mails.back().args[4], "mailed");
        EXPECT_EQ(Ini(file, "Notification", "Max"), std::to_string(c.max + 1));
        EXPECT_EQ(Ini(file, "Notification", "Min"), std::to_string(c.max + 1));  // consumed
        std::string textFile = file;
        // Replaces the three letters "ini" and keeps the dot: for slot 1002 a file "83.ini" would
        // go with "83.2".
        textFile.replace(textFile.size() - 3, 3, c.ext);
        EXPECT_FALSE(std::filesystem::exists(win32::NativeFileName(textFile.c_str()))) << textFile;  // mailed, gone
    }
    // An empty clipboard sends nothing and leaves the queue as it was.
    SetClipboardText(nullptr);
    EXPECT_EQ(mail(d.title.c_str(), contact.c_str(), 0, "mailed"), 0);
    // Still the value left by the last row, 1002 + 1.
    EXPECT_EQ(Ini(file, "Notification", "Max"), "1003");
}

// The text file has to be complete before its slot is published, because a driver that saw the
// slot first would mail a missing or partial text. Both failures must therefore leave Max at 4 and
// no section for slot 4.
TEST_F(Bridge32Test, AClipboardTextFileThatCannotBeWrittenQueuesNothing) {
    Driver& d = StartDriver(kWordDriverClass, {});
    const std::string file = CommandFile(d.title);
    std::string textFile = file;
    textFile.replace(textFile.size() - 3, 3, "4");
    auto mail = Proc<ZelEmailClipboard>(bridge_, "zelEmailClipboard");
    const struct {
        const char* what;
        bool folderInTheWay;  // else the write fails
    } cases[] = {{"cannot be made", true}, {"write fails", false}};
    for (const auto& c : cases) {
        SetIni(file, "Notification", "Max", "4");
        SetClipboardText("some text");
        if (c.folderInTheWay) {
            // A folder of the same name makes it impossible to create the file.
            std::filesystem::create_directory(win32::NativeFileName(textFile.c_str()));
        } else {
            win32::WriteFault fault;
            fault.nth = 1;
            // The suffix limits the fault to the text file, so that writes to the command file
            // would still succeed and a wrongly queued slot would show.
            fault.path_suffix = textFile.substr(textFile.rfind('\\') + 1);
            win32::InjectWriteFault(fault);
        }
        EXPECT_EQ(mail(d.title.c_str(), "", 0, "mailed"), 0) << c.what;
        // Cleared before the checks so that the fault does not outlast the call it is meant for.
        win32::ClearWriteFault();
        EXPECT_EQ(Ini(file, "Notification", "Max"), "4") << c.what;
        EXPECT_EQ(Ini(file, "Notification4", "Filename"), "<none>") << c.what;
        // The test removes the folder it made, which frees the name for the next row. After a
        // failed write it is the bridge that must have deleted the file it began.
        if (c.folderInTheWay) {
            std::filesystem::remove(win32::NativeFileName(textFile.c_str()));
        } else {
            EXPECT_FALSE(std::filesystem::exists(win32::NativeFileName(textFile.c_str()))) << c.what;
        }
        EXPECT_TRUE(OpenClipboard(nullptr)) << c.what;  // closed again by the bridge
        EXPECT_TRUE(CloseClipboard());
    }
}

TEST_F(Bridge32Test, EmailAttachmentAndHistoryCommentReachTheHost) {
    Driver& d = StartDriver(kWordDriverClass, {"comment \"Letter sent\" 0"}, static_cast<LONG>(DRVFLAG_CUTHISTORY));
    auto attach = Proc<ZelEmailAttachment>(bridge_, "zelEmailAttachment");
    const std::string contact = Hex("ID0000000004");
    EXPECT_EQ(attach(d.title.c_str(), contact.c_str(), 1, "with file", "C:\\DOC\\a.doc"), 1);
    // The mail is queued and has to be awaited, while the history comment below is answered within
    // the call and its log can be read directly.
    const auto mails = d.AwaitCallsOf("SendEmail");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].args[0], "[13]ID0000000004\\0");
    EXPECT_EQ(mails[0].args[4], "with file");

    auto comment = Proc<ZelGetHistoryComment<Window32>>(bridge_, "zelGetHistoryComment");
    char text[64] = "junk";
    EXPECT_EQ(comment(nullptr, d.title.c_str(), 3, "C:\\DOC\\a.doc", text, sizeof text), 1);
    EXPECT_STREQ(text, "Letter sent");
    const auto asked = d.CallsOf("GetHistoryComment");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], "4");  // destination flag 3 is e-mail
    EXPECT_EQ(asked[0].args[1], "C:\\DOC\\a.doc");
}

// Each call must return 1 without waiting, since the driver is deaf throughout. The three mails
// take slots 0, 1 and 2, which leaves Max at 3 and the third file name in Notification2.
TEST_F(Bridge32Test, AttachmentMailsSentInARowAllReachTheHostInOrder) {
    // The driver reads none of them before the last is sent: a shared slot
    // would leave it the last one three times.
    Driver& d = StartDriver(kWordDriverClass, {});
    const std::string file = CommandFile(d.title);
    auto attach = Proc<ZelEmailAttachment>(bridge_, "zelEmailAttachment");
    ASSERT_EQ(d.process->Send("deaf"), "ok");
    const char* ids[] = {"ID0000000001", "ID0000000002", "ID0000000003"};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(attach(d.title.c_str(), Hex(ids[i]).c_str(), 0, ("letter " + n).c_str(),
                         ("C:\\DOC\\" + n + ".doc").c_str()),
                  1);
    }
    EXPECT_EQ(Ini(file, "Notification", "Max"), "3");
    EXPECT_EQ(Ini(file, "Notification2", "Filename"), "C:\\DOC\\3.doc");
    // The messages posted meanwhile are still in the driver's queue and are served once it waits
    // for its window again.
    ASSERT_EQ(d.process->Send("hear"), "ok");
    const auto mails = d.AwaitCallsOf("SendEmail", 3);
    ASSERT_EQ(mails.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(mails[i].args[0], std::string("[13]") + ids[i] + "\\0");
        EXPECT_EQ(mails[i].args[2], "C:\\DOC\\" + n + ".doc");
        EXPECT_EQ(mails[i].args[4], "letter " + n);
    }
    EXPECT_EQ(Ini(file, "Notification", "Min"), "3");  // every slot consumed
    // Reading a slot also removes its section, so a used one leaves no old data behind for a later
    // request.
    EXPECT_EQ(Ini(file, "Notification0", "Filename"), "<none>");
}

// The two drivers differ in database and flags, which gives them separate titles and shows that
// the attach answer belongs to the driver named and not to the first one found.
TEST_F(Bridge32Test, AttachFileAndFieldsDialogAreAnswered) {
    Driver& both = StartDriver(kWordDriverClass, {"database \"" + kIdA + "\""},
                               static_cast<LONG>(DRVFLAG_CUTHISTORY | DRVFLAG_ATTACHFILE));
    Driver& none = StartDriver(kWordDriverClass, {"database \"" + kIdB + "\""});
    auto doAttach = Proc<ZelDoAttachFile>(bridge_, "zelDoAttachFile");
    EXPECT_EQ(doAttach(both.title.c_str()), 1);
    EXPECT_EQ(doAttach(none.title.c_str()), 0);

    auto fields = Proc<ZelShowFieldNamesDialog>(bridge_, "zelShowFieldNamesDialog");
    // The answer is the dialog's visibility before the command, in the manner of ShowWindow. Hence
    // 0 while no dialog exists, 1 for the first hide after it was shown, and 0 for the second.
    EXPECT_EQ(fields(both.title.c_str(), kSwHide), 0);  // no dialog yet
    ASSERT_EQ(both.process->Send("edit"), "0");         // a template opened shows it
    EXPECT_EQ(fields(both.title.c_str(), kSwHide), 1);  // it was visible
    EXPECT_EQ(fields(both.title.c_str(), kSwHide), 0);
    EXPECT_EQ(Ini(CommandFile(both.title), "Notification", "ShowCmd"), "0");
}

TEST_F(Bridge32Test, FaxQueueWakesTheDriverTheQueueFileNames) {
    // The driver named in the queue file is the older one. A search that just took the newest
    // window would reach b, so the fax arriving at a shows that DatabaseID was used.
    Driver& a = StartDriver(kWordDriverClass, {"database \"" + kIdA + "\""});
    Driver& b = StartDriver(kWordDriverClass, {"database \"" + kIdB + "\""});
    // zelFaxQueue has no parameters: the driver and the jobs both come from this file in the temp
    // folder.
    const std::string queue = TempFolder() + "\\FaxQue.log";
    SetIni(queue, "Info", "DatabaseID", a.title);
    SetIni(queue, "Info", "HistoryComment", "faxed");
    SetIni(queue, "Queue", "Num", "1");
    SetIni(queue, "Queue", "1", "Recip,fax.prn");
    auto fax = Proc<ZelFaxQueue>(bridge_, "zelFaxQueue");
    EXPECT_EQ(fax(), 1);
    const auto faxes = a.AwaitCallsOf("SendFax");
    ASSERT_EQ(faxes.size(), 1u);
    // The part after the comma in the queue entry is a bare file name and is completed with the
    // temp folder.
    EXPECT_EQ(faxes[0].args[0], TempFolder() + "\\fax.prn");
    // Looked at only after a has sent its fax, so the request has already been delivered by then.
    EXPECT_TRUE(b.CallsOf("SendFax").empty());
}

TEST_F(Bridge32Test, WithoutADriverEveryRequestAnswersItsNoDriverValueAndWritesNothing) {
    const std::string title = Hex(kIdA);
    char buffer[16] = "junk";
    // Text has to be on the clipboard, because an empty one also answers 0 and would hide what the
    // missing driver does.
    auto clip = [&] {
        SetClipboardText("text");
        return Proc<ZelEmailClipboard>(bridge_, "zelEmailClipboard")(title.c_str(), "", 0, "");
    };
    // Most answer 0 without a driver, but zelGetHistoryComment answers 3. Wrapping each call in a
    // std::function lets exports with different signatures share one loop.
    const struct {
        const char* name;
        std::function<LONG()> call;
        LONG expected;
    } cases[] = {
        {"zelBuildMergeFile",
         [&] { return Proc<ZelBuildMergeFile>(bridge_, "zelBuildMergeFile")(title.c_str(), buffer, 16); }, 0},
        {"zelCutHistory", [&] { return Proc<ZelCutHistory>(bridge_, "zelCutHistory")(title.c_str(), "", 1, "", ""); },
         0},
        {"zelDoAttachFile", [&] { return Proc<ZelDoAttachFile>(bridge_, "zelDoAttachFile")(title.c_str()); }, 0},
        {"zelEmailAttachment",
         [&] { return Proc<ZelEmailAttachment>(bridge_, "zelEmailAttachment")(title.c_str(), "", 0, "", ""); }, 0},
        {"zelEmailClipboard", clip, 0},
        {"zelFaxQueue", [&] { return Proc<ZelFaxQueue>(bridge_, "zelFaxQueue")(); }, 0},
        {"zelGetCmdFilename", [&] { return Proc<ZelGetCmdFilename>(bridge_, "zelGetCmdFilename")(buffer, 16); }, 0},
        {"zelGetDocumentToOpen",
         [&] { return Proc<ZelGetDocumentToOpen>(bridge_, "zelGetDocumentToOpen")(buffer, 16); }, 0},
        {"zelGetFieldInfo", [&] { return getFieldInfo_(title.c_str(), "Phone", 1, buffer, 16); }, 0},
        {"zelGetHistoryComment",
         [&] {
             return Proc<ZelGetHistoryComment<Window32>>(bridge_, "zelGetHistoryComment")(nullptr, title.c_str(), 1, "",
                                                                                          buffer, 16);
         },
         3},
        {"zelGetTemplateToOpen",
         [&] { return Proc<ZelGetTemplateToOpen>(bridge_, "zelGetTemplateToOpen")(buffer, 16); }, 0},
        {"zelShowFieldNamesDialog",
         [&] { return Proc<ZelShowFieldNamesDialog>(bridge_, "zelShowFieldNamesDialog")(title.c_str(), 1); }, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    std::vector<std::string> left;
    // Lists the temp folder itself, so a command file, text file or merge file left by a call
    // without a driver would be noticed under whatever name it has.
    for (const auto& entry : std::filesystem::directory_iterator(win32::SessionTempFolder()))
        left.push_back(entry.path().filename().string());
    // The message is evaluated only when the check fails, that is when there is a first entry to
    // name.
    EXPECT_TRUE(left.empty()) << left.front();
}

// A deaf driver takes the posted request but never answers, so each call is still waiting when the
// process is killed after 300 ms. The wait has to notice that the driver has gone and give the
// same result as if none had been found.
TEST_F(Bridge32Test, ADriverKilledDuringTheWaitEndsItWithTheNoDriverResult) {
    const struct {
        const char* name;
        std::function<LONG(const std::string&)> call;
        LONG expected;
    } cases[] = {
        {"zelGetFieldInfo",
         [&](const std::string& t) {
             char b[16];
             return getFieldInfo_(t.c_str(), "Phone", 1, b, sizeof b);
         },
         0},
        {"zelBuildMergeFile",
         [&](const std::string& t) {
             char b[16];
             return Proc<ZelBuildMergeFile>(bridge_, "zelBuildMergeFile")(t.c_str(), b, sizeof b);
         },
         0},
        {"zelGetHistoryComment",
         [&](const std::string& t) {
             char b[16];
             return Proc<ZelGetHistoryComment<Window32>>(bridge_, "zelGetHistoryComment")(nullptr, t.c_str(), 1, "", b,
                                                                                          sizeof b);
         },
         3},
    };
    for (const auto& c : cases) {
        // Each row needs a driver of its own, since the previous row killed the one it used.
        Driver& d = StartDriver(kWordDriverClass, {});
        ASSERT_EQ(d.process->Send("deaf"), "ok");
        std::thread killer([&d] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            d.process->Kill();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.call(d.title), c.expected) << c.name;
        killer.join();
        // Leaves ample room over the 300 ms before the kill, yet fails if the wait lasts long
        // after the driver's death.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    }
}

TEST_F(Bridge32Test, OpenRequestsAndTheCommandFileNameAreCutToTheBuffer) {
    // No live driver is needed: these exports only locate the window and read from its command
    // file.
    MakeWindow(kWordDriverClass, "AB");
    const std::string file = CommandFile("AB");
    auto cmd = Proc<ZelGetCmdFilename>(bridge_, "zelGetCmdFilename");
    auto doc = Proc<ZelGetDocumentToOpen>(bridge_, "zelGetDocumentToOpen");
    auto tpl = Proc<ZelGetTemplateToOpen>(bridge_, "zelGetTemplateToOpen");
    char buffer[300];
    const LONG full = static_cast<LONG>(file.size());
    // zelGetCmdFilename answers the full length whatever the size, so a caller can tell that its
    // buffer was short: size 5 receives four characters and a terminator. Sizes of 0 and below
    // write nothing at all.
    const struct {
        LONG size;
        std::string out;
    } cmdCases[] = {{300, file}, {5, file.substr(0, 4)}, {1, ""}, {0, "untouched"}, {-1, "untouched"}};
    for (const auto& c : cmdCases) {
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(cmd(buffer, c.size), full) << c.size;
        EXPECT_EQ(buffer, c.out) << c.size;
    }

    SetIni(file, "OpenTemplate", "Filename", "C:\\TPL\\letter.adt");
    std::strcpy(buffer, "untouched");
    // Here the answer counts the characters copied, not the length of the whole text: a buffer of
    // 8 holds 7 and the terminator.
    EXPECT_EQ(tpl(buffer, 8), 7);
    EXPECT_STREQ(buffer, "C:\\TPL\\");

    // The folder is put in front only of a bare file name, with one backslash added if it lacks
    // one. A name with its own path stays as it is, and an empty folder adds nothing, not even a
    // separator.
    const struct {
        const char* name;
        const char* folder;
        std::string out;
    } docCases[] = {
        {"letter.wpd", "c:\\tpl\\", "c:\\tpl\\letter.wpd"},
        {"letter.wpd", "c:\\tpl", "c:\\tpl\\letter.wpd"},  // the folder as the drivers write it
        {"letter.wpd", "", "letter.wpd"},
        {"d:\\docs\\letter.wpd", "c:\\tpl\\", "d:\\docs\\letter.wpd"},
    };
    for (const auto& c : docCases) {
        SetIni(file, "OpenDocument", "Filename", c.name);
        SetIni(file, "Settings", "DefaultTemplateDir", c.folder);
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(doc(buffer, sizeof buffer), static_cast<LONG>(c.out.size())) << c.name << " " << c.folder;
        EXPECT_EQ(buffer, c.out) << c.name << " " << c.folder;
    }
}

TEST_F(Bridge32Test, TextsComeFromTheLibrarysStringTable) {
    auto lookup = Proc<ZelLookupString>(bridge_, "zelLookupString");
    // A missing id leaves the buffer alone and answers 0. Size 0 leaves it alone too but still
    // reports the text as found; size 5 cuts the text to "Send".
    const struct {
        LONG id;
        LONG size;
        LONG found;
        std::string out;
    } cases[] = {
        {5011, 64, 1, "Send &E-mail Using Zel"},
        {1004, 64, 1, "MergeField"},
        {15001, 64, 1, "Database ID \"%1\" not registered."},
        {57344, 64, 1, "wpcallxx.DLL"},
        {5011, 5, 1, "Send"},
        {5011, 0, 1, "untouched"},
        {4242, 64, 0, "untouched"},
    };
    for (const auto& c : cases) {
        char buffer[64] = "untouched";
        // Compared as zero or non-zero, so the test does not depend on which non-zero value means
        // found.
        EXPECT_EQ(lookup(c.id, buffer, c.size) != 0, c.found != 0) << c.id;
        EXPECT_EQ(buffer, c.out) << c.id;
    }
}

TEST_F(Bridge32Test, ObsoleteCallsSayTheyAreAndTheQuietOnesOnlyAnswer) {
    EXPECT_EQ(Proc<ZelFillTemplate>(bridge_, "zelFillTemplate")(1, 2, 3), 0);
    EXPECT_TRUE(LogHas("messagebox \"wpcall32.dll\" \"Obsolete call to zelFillTemplate()\" type=0x0"));
    EXPECT_EQ(
        Proc<ZelGetHistoryAndRecipInfo<Window32>>(bridge_, "zelGetHistoryAndRecipInfo")(nullptr, "", 0, "", nullptr, 0),
        1);
    EXPECT_TRUE(LogHas("messagebox \"wpcall32.dll\" \"Obsolete call to zelGetHistoryAndRecipInfo()\" type=0x0"));
    // Empties the log of the two obsolete calls, so that the last check speaks for the quiet
    // exports alone.
    win32::ClearUiLog();
    EXPECT_EQ(Proc<ZelSetFaxDriver>(bridge_, "zelSetFaxDriver")(), 1);
    EXPECT_EQ(Proc<ZelRestorePrintDriver>(bridge_, "zelRestorePrintDriver")(), 1);
    EXPECT_EQ(Proc<ZelAdd>(bridge_, "zelAdd")(40, 2), 42);
    EXPECT_EQ(Proc<ZelAdd>(bridge_, "zelAdd")(0x7FFFFFFF, 1), static_cast<LONG>(0x80000000u));  // 32-bit, wrapping
    EXPECT_TRUE(win32::UiLog().empty());
}

TEST_F(Bridge32Test, DialogsAnswerWhatTheUserChose) {
    auto selection = Proc<ZelSelectionDlg<Window32>>(bridge_, "zelSelectionDlg");
    auto options = Proc<ZelEmailOptionsDlg<Window32>>(bridge_, "zelEmailOptionsDlg");
    HWND parent = MakeWindow("OpusApp", "Microsoft Word");
    // The fax dialog answers its choice plus one, "1" or "2", and the mail dialog the choice
    // itself, "0" to "2". Cancelling differs: the fax export leaves the buffer as it was, the mail
    // export writes its default "1". The skip flag suppresses the mail dialog only when there is
    // no selection; with one, the dialog still opens.
    const struct {
        const char* what;
        std::function<LONG(char*)> call;
        std::string script;
        LONG end;
        std::string answer;
        bool shown;
    } cases[] = {
        {"fax OK", [&](char* a) { return selection(parent, a); }, "dialog 104 click 1", IDOK, "1", true},
        {"fax whole", [&](char* a) { return selection(parent, a); }, "dialog 104 click 1006\ndialog 104 click 1", IDOK,
         "2", true},
        {"fax cancel", [&](char* a) { return selection(parent, a); }, "dialog 104 click 1006\ndialog 104 click 2",
         IDCANCEL, "x", true},
        {"mail skipped", [&](char* a) { return options(parent, 1, 0, a); }, "", 1, "1", false},
        {"mail no selection", [&](char* a) { return options(parent, 0, 0, a); },
         "dialog 102 click 1002\ndialog 102 click 1", IDOK, "1", true},
        {"mail selection", [&](char* a) { return options(parent, 1, 1, a); },
         "dialog 102 click 1002\ndialog 102 click 1", IDOK, "2", true},
        {"mail attachment", [&](char* a) { return options(parent, 0, 1, a); },
         "dialog 102 click 1000\ndialog 102 enter", IDOK, "0", true},
        {"mail cancel", [&](char* a) { return options(parent, 0, 1, a); }, "dialog 102 click 1000\ndialog 102 escape",
         IDCANCEL, "1", true},
    };
    for (const auto& c : cases) {
        // Steps left over from an earlier row would otherwise be played into this row's dialog.
        win32::ClearUiScript();
        win32::ClearUiLog();
        if (!c.script.empty()) win32::AddUiScript(c.script);
        // Room for one digit and its terminator; the "x" shows whether the export wrote.
        char answer[2] = "x";
        EXPECT_EQ(c.call(answer), c.end) << c.what;
        EXPECT_EQ(std::string(answer), c.answer) << c.what;
        EXPECT_EQ(LogHas(" open modal"), c.shown) << c.what;
    }
    // Without a selection the third choice cannot be clicked.
    win32::ClearUiLog();
    win32::AddUiScript("dialog 102 click 1002\ndialog 102 click 1");
    char answer[2] = "x";
    EXPECT_EQ(options(parent, 0, 0, answer), IDOK);
    // The refused click leaves the default choice in place, which is why the row above without a
    // selection ends with "1" and not "2".
    EXPECT_TRUE(LogHas("dialog 102 click 1002 refused (disabled)"));
    EXPECT_TRUE(LogHas("dialog 102 \"Send E-mail\" open modal"));
}

}  // namespace
