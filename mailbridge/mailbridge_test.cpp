// The mail extension through its exported CallCode, against a stand-in host
// (a context record and recording callbacks) and the stand-in VIM library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mailbridge/mailbridge.h"
#include "outside/weft/weft.h"
#include "standin_vim/post_office.h"
#include "testkit/binary_path.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "win32/profile.h"
#include "win32/ui_script.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace {

using namespace mailbridge;
namespace fs = std::filesystem;

// What the host's callbacks saw.
struct HostLog {
    // The ids of the host texts the bridge asked to have shown. Most failure tests compare the
    // whole vector, so an extra message fails them too.
    std::vector<int> messages;
    // Each entry is copied while the password is still plain, because the bridge later inverts the
    // host's buffer.
    std::vector<std::string> passwords;  // what the prompt typed each time
    std::deque<std::string> typed;       // answers of the prompt; "" cancels
    std::vector<int> progress;
    std::vector<std::string> lines;
    std::vector<StatusRecord> status;
    // -1 cannot be a recipient count, so it marks that the sent callback has not run.
    int sentCount = -1;
    int yes = 1;
    std::vector<std::string> asked;
    std::vector<std::string> blocks;
    // The defaults describe a willing host: it allows the send, agrees to questions and produces
    // attachments. A test changes only the answer it is about.
    int mayGoAhead = 1;
    std::vector<std::string> host;  // the queued-send and report slots, in order
    // 0 makes selector 39 send the message at once; 1, the default, leads to the queue callbacks.
    int mustSendNow = 1;
    int queuedAnswer = 0;
    int reportAnswer = 0;
    int produceAnswer = 0;
};
// The callbacks are plain function pointers and cannot capture the fixture, so they reach its log
// through this pointer. SetUp sets it before the module can call back.
HostLog* g_log = nullptr;

// The texts the bridge looks up in the host's resources by id. The tests rely on several of them:
// 20834 is the name under which the inbox is recognised, 20074 the extension of saved updates, and
// 21027 with 21036 and 21037 the place of the stored post office and user.
const Win32StringEntry kHostStrings[] = {{20834, "Inbox"}, {20074, "upd"},  {21027, "Mail"},     {21036, "PostOffice"},
                                         {21037, "User"},  {21038, "Mode"}, {21078, "LoginMode"}};
// An array needs at least one element, so this holds a dummy; the table below gives its length as
// 0.
const Win32ExportEntry kNoExports[] = {{0, nullptr, nullptr}};
// The 7 must equal the number of entries in kHostStrings and has to change with it.
const Win32PluginExports kHostTable = {WIN32_PLUGIN_EXPORTS_VERSION, kNoExports, 0, kHostStrings, 7, nullptr};

// Fills the table of functions the bridge calls in its host. Slots not set here stay null through
// the empty initialiser. Each function either records its arguments in g_log or gives the answer
// scripted there. Callbacks that can fail return 0 for success, while the question callbacks
// return 1 for yes.
HostCallbacks MakeCallbacks() {
    HostCallbacks h = {};
    h.sent = [](HostContext*, PendingRecipient*, int count) { g_log->sentCount = count; };
    h.message = [](HostContext*, int id) { g_log->messages.push_back(id); };
    h.mayGoAhead = [](HostContext*, int) { return g_log->mayGoAhead; };
    // A name containing ".zel" is reported as a type 1 attachment, and the bridge then shows its
    // type as "Zel" in the message record.
    h.attachmentType = [](HostContext*, const char* name, int) { return std::strstr(name, ".zel") ? 1 : 0; };
    h.produceAttachment = [](HostContext*, int32_t value, const char*, char* path) {
        if (g_log->produceAnswer) return g_log->produceAnswer;
        std::snprintf(path, MAX_PATH, "C:\\record%d.zel", value);
        std::ofstream(std::string(getenv("COMPANION_SESSION")) + "/record" + std::to_string(value) + ".zel") << "REC";
        return 0;
    };
    // The block is recorded before it is written, so a test can count how the bridge cuts up a
    // text. A short write is returned as an error.
    h.writeBlock = [](HostContext*, const char* buffer, int length, int file) {
        g_log->blocks.emplace_back(buffer, length);
        return WeftWriteFile(file, buffer, length) == length ? 0 : 1;
    };
    h.writeHeader = [](HostContext*, MessageRecord*, int file) { return WeftWriteFile(file, "HDR\n", 4) == 4 ? 0 : 1; };
    h.writeSystemName = [](HostContext*, int, char* place) { std::strcpy(place, "cc:Mail"); };
    h.showStatus = [](HostContext*, int, const char* text) { g_log->lines.push_back(text); };
    h.endStatus = [](HostContext*) {};
    // Types the next scripted answer into the host's password buffer. With no answer left, or an
    // empty one in front, it returns 0 for a cancelled prompt. The empty answer stays in the
    // queue, so a further prompt would be cancelled as well.
    h.askPassword = [](HostContext* ctx, void*) {
        if (g_log->typed.empty() || g_log->typed.front().empty()) return 0;
        std::strcpy(ctx->password, g_log->typed.front().c_str());
        g_log->passwords.push_back(ctx->password);
        g_log->typed.pop_front();
        return 1;
    };
    h.askYesNo = [](int, int, const char* text) {
        g_log->asked.push_back(text);
        return g_log->yes;
    };
    // Keeps a copy of the record, since the bridge's own need not outlive the display. Returning 1
    // lets the operation go on.
    h.beginStatus = [](StatusRecord* s) {
        g_log->status.push_back(*s);
        return 1;
    };
    h.statusLine = [](const char* text) { g_log->lines.push_back(text); };
    h.progress = [](int step) { g_log->progress.push_back(step); };
    h.endDisplay = []() {};
    // Called when a recipient list no longer fits. It doubles both the block and the matching
    // capacity in the context, and the two must stay equal. The kind 0x100 means the to list,
    // 0x200 the cc list and other values the bcc list. The block may move, so the caller's pointer
    // is updated through list.
    h.growList = [](HostContext* ctx, char** list, int kind, int) {
        int32_t* cap = kind == 0x100 ? &ctx->toCapacity : kind == 0x200 ? &ctx->ccCapacity : &ctx->bccCapacity;
        // A cap that keeps a runaway list from growing forever; 1 tells the bridge that there is
        // no more room.
        if (*cap >= 4096) return 1;
        *list = static_cast<char*>(realloc(*list, *cap * 2));
        *cap *= 2;
        return 0;
    };
    // Resizes the array to exactly count entries. It works for the first call as well, because
    // realloc of a null pointer allocates. The test that owns the record frees the array.
    h.roomForAttachments = [](HostContext*, MessageRecord* m, int count) {
        m->attachments = static_cast<AttachmentEntry*>(realloc(m->attachments, count * sizeof(AttachmentEntry)));
        return 0;
    };
    h.mustSendNow = [](HostContext*, int id, int value, int) {
        g_log->host.push_back("must " + std::to_string(id) + " " + std::to_string(value));
        return g_log->mustSendNow;
    };
    h.beforeQueuedSend = [](HostContext*, int) { g_log->host.push_back("before"); };
    h.queuedSend = [](HostContext*, int id, int value, int, int) {
        g_log->host.push_back("queued " + std::to_string(id) + " " + std::to_string(value));
        return g_log->queuedAnswer;
    };
    // Records the number of recipients and not their names, enough to compare with what selector
    // 40 reports.
    h.reportPending = [](HostContext*, int id, PendingRecipient*, int count) {
        g_log->host.push_back("report " + std::to_string(id) + " " + std::to_string(count));
        return g_log->reportAnswer;
    };
    return h;
}

class MailBridge : public testkit::TempDirTest {
protected:
    // The environment and the host's resources are set before the bridge is loaded, and the
    // context is filled last. The assertions stop the set-up at the first failure, so TearDown has
    // to cope with null handles.
    void SetUp() override {
        session = dir.path().string() + "/session";
        // The session directory plays the C: drive: C:\out in a test is session/out on disk, and
        // the mail library is looked for in session/WINDOWS.
        setenv("COMPANION_SESSION", session.c_str(), 1);
        // With TMP and TEMP unset, temporary files go to the session's own TEMP directory, where
        // the tests can check that none is left.
        unsetenv("TMP");
        unsetenv("TEMP");
        g_log = &log;
        fs::create_directories(session + "/WINDOWS");
        // The string lookups of the bridge and of the preferences go through this instance, so it
        // must be set before the first selector runs.
        ASSERT_TRUE(WeftSetResourceInstance(win32::RegisterStaticModule(&kHostTable)));
        win32::ClearUiLog();
        win32::ClearUiScript();
        module = LoadLibrary(testkit::BinaryPath("mailbridge.so").c_str());
        ASSERT_NE(module, nullptr);
        call = reinterpret_cast<CallCodeProc>(GetProcAddress(module, "CallCode"));
        ASSERT_NE(call, nullptr);
        std::memset(systems, 0, sizeof systems);
        // The first entry belongs to another mail system. It makes sure the bridge searches by
        // name and does not simply take index 0.
        systems[0].id = 7;
        std::strcpy(systems[0].name, "Other");
        // The cc:Mail entry has index 1 and id 9. Tests pass the index to the selectors, but the
        // host callbacks receive the id.
        systems[1].id = 9;
        std::strcpy(systems[1].name, "CC:MAIL");
        ctx.contextId = 42;
        // The context only points at the fixture's buffers, so whatever the bridge writes there
        // can be read directly from path, user and password.
        ctx.postOfficePath = path;
        ctx.userName = user;
        ctx.password = password;
        ctx.mailSystems = systems;
        ctx.mailSystemCount = 2;
        // Must equal the size of the blocks given as recipient lists, because growList doubles
        // from this number. Tests that use other blocks set it again.
        ctx.toCapacity = ctx.ccCapacity = ctx.bccCapacity = 64;
        callbacks = MakeCallbacks();
    }
    void TearDown() override {
        // A test that frees its record itself sets record to null, which keeps these calls from
        // freeing it twice. call is null when SetUp stopped early.
        if (call && record) {
            (void)Call(14);
            (void)Call(3);
        }
        // The bridge goes first because it holds the mail library too; the test's own handle is
        // released after it.
        if (module) FreeLibrary(module);
        if (vim_module) FreeLibrary(vim_module);
        unsetenv("COMPANION_SESSION");
    }

    // Passes a selector and its arguments to the exported entry. The names a3 to a12 follow the
    // positions in CallCode; the tenth is fixed at 0 and left out. Pointers travel as integers.
    // Only the low 16 bits are the status, so the upper half is masked off before the comparison
    // with kOk and the other codes.
    int Call(int selector, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0,
             intptr_t a8 = 0, intptr_t a9 = 0, intptr_t a11 = 0, intptr_t a12 = 0) {
        return static_cast<int>(call(selector, &ctx, a3, a4, a5, a6, a7, a8, a9, 0, a11, a12) & 0xFFFF);
    }
    // Puts a stand-in VIM where the module looks and takes its post office.
    standin_vim::PostOffice& Install(const std::string& variant = "full") {
        // The variants differ in what the library offers: "partial" lacks an entry that binding
        // needs, and "old" has no folder calls.
        std::string built = testkit::BinaryPath("peers/vim/standin_vim_" + variant + ".so");
        fs::create_symlink(built, session + "/WINDOWS/VIM32.DLL");
        // The link and this path lead to the same file, so the bridge and the test share one
        // loaded library and one post office. That is how a test scripts failures and reads the
        // outbox of the library the bridge uses.
        vim_module = LoadLibrary(built.c_str());
        EXPECT_NE(vim_module, nullptr);
        po = reinterpret_cast<StandinVimPostOfficeProc>(GetProcAddress(vim_module, "StandinVimPostOffice"))();
        po->passwords["Ann Lee"] = "secret";
        // The user's own entry says that the home post office is HQ. Log-on reads it, and the
        // tests then expect "at HQ" to be dropped from addresses shown to the host and added to
        // names without a post office.
        po->books[""] = {{"Ann Lee", "", 97, "Ann Lee at HQ"}};
        return *po;
    }
    // Creates the bridge's record with selector 2, which also hands over the callbacks, and then
    // binds the mail library with selector 13. Install must have run before it. Tests of a failing
    // binding make these two calls themselves.
    void Start() {
        ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&record), reinterpret_cast<intptr_t>(&callbacks)), kOk);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(Call(13), kOk);
    }
    // Stores the post office and user in the preferences and queues the right password for the
    // prompt. A test may call it again after a log-off, since it replaces the queue of answers.
    void LogOn() {
        ASSERT_TRUE(WeftWritePrefsString(21027, 21036, "\\\\server\\po"));
        ASSERT_TRUE(WeftWritePrefsString(21027, 21037, "Ann Lee"));
        log.typed = {"secret"};
        ASSERT_EQ(Call(19), kOk);
    }
    // Everything shown in alerts so far, one text a line.
    std::string Alerts() {
        std::string all;
        for (const std::string& l : win32::UiLog()) all += l + "\n";
        return all;
    }
    // Returns empty text when the file cannot be opened, so callers may poll for a file that does
    // not exist yet.
    std::string Read(const std::string& native) {
        std::ifstream in(native, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string session;
    HostLog log;
    HMODULE module = nullptr, vim_module = nullptr;
    CallCodeProc call = nullptr;
    standin_vim::PostOffice* po = nullptr;
    void* record = nullptr;
    HostCallbacks callbacks;
    MailSystemEntry systems[2];
    char path[260] = {}, user[1024] = {}, password[256] = {};
    HostContext ctx = {};
    // Has to be declared before the guard below, which holds a reference to it: members are built
    // in this order and destroyed in reverse.
    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped{clock};
};

// Runs without Install, so the search for the mail library fails. It covers the selectors that
// must work without it, and what the others answer before and after a record exists.
TEST_F(MailBridge, SelectorTableWithoutTheMailLibrary) {
    int16_t kind = -1, six = 0;
    char name[32] = {};
    EXPECT_EQ(Call(1, reinterpret_cast<intptr_t>(&kind), reinterpret_cast<intptr_t>(name), 0,
                   reinterpret_cast<intptr_t>(&six)),
              kFailed)
        << "no VIM32.DLL on the search path";
    // The outputs are filled in even though the probe fails, so a host can read the name of the
    // system either way.
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(six, 4);
    EXPECT_STREQ(name, "cc:Mail");
    // These succeed with no record made yet. 0x10000 + 29 has 29 in its low 16 bits and is
    // answered like 29.
    for (int selector : {0, 16, 29, 47, 50, 53, 0x10000 + 29}) EXPECT_EQ(Call(selector), kOk) << selector;
    EXPECT_EQ(Call(19), kFailed) << "no mail record yet";
    EXPECT_EQ(Call(52), kFailed);

    ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&record), reinterpret_cast<intptr_t>(&callbacks)), kOk);
    void* second = nullptr;
    ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&second), reinterpret_cast<intptr_t>(&callbacks)), kOk)
        << "a second record replaces the first";
    // Creating the second record freed the first, so TearDown must be given the new one.
    record = second;
    EXPECT_EQ(Call(13), kNoLibrary);
    ASSERT_EQ(win32::UiLog().size(), 1u);
    EXPECT_NE(win32::UiLog()[0].find("Cannot open/find cc:Mail"), std::string::npos);

    MessageRef* ref = nullptr;
    EXPECT_EQ(Call(4, reinterpret_cast<intptr_t>(&ref)), kOk);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->contextId, 42);
    // A copy takes the value of the reference and is a block of its own: both are freed separately
    // with selector 5.
    ref->ref = {5, 6};
    MessageRef* copy = nullptr;
    EXPECT_EQ(Call(6, reinterpret_cast<intptr_t>(ref), reinterpret_cast<intptr_t>(&copy)), kOk);
    EXPECT_EQ(copy->ref.low, 5u);
    EXPECT_EQ(copy->ref.high, 6u);
    EXPECT_EQ(Call(5, reinterpret_cast<intptr_t>(ref)), kOk);
    EXPECT_EQ(Call(5, reinterpret_cast<intptr_t>(copy)), kOk);
    int16_t a = 0, b = 0;
    EXPECT_EQ(Call(11, reinterpret_cast<intptr_t>(&a), 0, 0, 0, 0x12345), kOk);
    // The value is stored in 16 bits, so 0x12345 loses its top digit and becomes 0x2345.
    EXPECT_EQ(a, 0x2345);
    EXPECT_EQ(Call(12, reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b)), kOk);
    EXPECT_EQ(b, 0x2345);
    char sep = 0;
    EXPECT_EQ(Call(34, reinterpret_cast<intptr_t>(&sep), reinterpret_cast<intptr_t>(&a)), kOk);
    EXPECT_EQ(sep, ';');
    EXPECT_EQ(a, 1);
    struct Cap {
        // Selector 38 takes the bit asked for as its fifth argument. Without a library the bits
        // for binding and flavour answer 0, and 3 is not a known bit, so its output keeps the -7
        // it started with.
        int bit;
        int32_t want;
    } caps[] = {{1, 1}, {16, 1}, {2, 0}, {4, 0}, {8, 0}, {4096, 0}, {1024, 0}, {3, -7}};
    for (const Cap& c : caps) {
        int32_t got = -7;
        EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&got), 0, 0, 0, c.bit), kOk);
        EXPECT_EQ(got, c.want) << c.bit;
    }
    EXPECT_EQ(Call(3), kOk);
    // Tells TearDown that there is nothing left to free.
    record = nullptr;
    EXPECT_EQ(Call(15, reinterpret_cast<intptr_t>(&a)), kFailed) << "the freed record is gone";
}

// The entry is renamed after binding, so the library is ready and only the search in the host's
// table can fail. Both selectors must stop there, before a VIM session is opened.
TEST_F(MailBridge, WithoutACcMailEntryNothingIsTouched) {
    Install();
    Start();
    std::strcpy(systems[1].name, "Notes");
    // An unusual value, so that writing either 0 or 1 into the entry of another mail system would
    // show.
    systems[1].loggedOn = 77;
    EXPECT_EQ(Call(19), kFailed);
    EXPECT_EQ(Call(22), kFailed);
    EXPECT_EQ(systems[1].loggedOn, 77);
    EXPECT_EQ(po->Count("VIMOpenSession"), 0);
    EXPECT_EQ(Call(47), kOk);
}

// Binding asks the library what it is and keeps the answers. A library that calls itself Notes is
// still bound, with its own name and limit in the alerts, although selector 1 refuses it as not
// being cc:Mail.
TEST_F(MailBridge, BindingReadsKindFlavourAndSubjectSize) {
    auto& office = Install();
    office.kind = "Notes";
    // A value of 250 for capability 272 gives flavour 2; the boundary is between 199 and 200.
    office.capabilities = {{272, 250}, {46, 250}};
    Start();
    EXPECT_EQ(office.initialized, 1);
    EXPECT_EQ(Call(13), kOk) << "bound once";
    // A second binding succeeds without calling VIMInitialize again, so one selector 14 is enough
    // to undo it.
    EXPECT_EQ(office.Count("VIMInitialize"), 1);
    int32_t got = 0;
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&got), 0, 0, 0, 2), kOk);
    EXPECT_EQ(got, 1) << "flavour 2";
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&got), 0, 0, 0, 4), kOk);
    EXPECT_EQ(got, 1);
    int16_t kind = 0, six = 0;
    char name[32];
    EXPECT_EQ(Call(1, reinterpret_cast<intptr_t>(&kind), reinterpret_cast<intptr_t>(name), 0,
                   reinterpret_cast<intptr_t>(&six)),
              kFailed)
        << "Notes is not cc:Mail";
    // A 251-character subject is over the 255-byte limit only by the clip rule's own count.
    office.passwords.clear();
    office.needsLogin = false;
    ASSERT_EQ(Call(19), kOk);
    std::string subject(256, 's');
    ctx.subject = subject.data();
    ctx.body = const_cast<char*>("hi");
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    // The subject of 256 is one over the 255 in the alert. It is only warned about and the send
    // still succeeds.
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kOk);
    ASSERT_FALSE(win32::UiLog().empty());
    EXPECT_NE(win32::UiLog().back().find("Lotus Notes has a limit of 255 characters"), std::string::npos)
        << win32::UiLog().back();
    EXPECT_EQ(Call(14), kOk);
    EXPECT_EQ(office.initialized, 0);
}

// The "partial" library loads, but one entry is not found. Binding has to undo the load and report
// kNoEntry, a different status from a library that is missing altogether.
TEST_F(MailBridge, AMissingEntryFailsTheBinding) {
    Install("partial");
    ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&record), reinterpret_cast<intptr_t>(&callbacks)), kOk);
    EXPECT_EQ(Call(13), kNoEntry);
    EXPECT_EQ(log.messages, std::vector<int>{20813});
    EXPECT_EQ(po->initialized, 0) << "never initialised";
    int32_t loaded = -1;
    // Bit 4 answers 1 while the library is bound, as the Notes test shows, so 0 here means nothing
    // was kept.
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&loaded), 0, 0, 0, 4), kOk);
    EXPECT_EQ(loaded, 0) << "unloaded again";
}

// The session is first opened without asking the user; a refusal there leads to the prompt. Each
// wrong password is told with 20991 and the prompt comes again. After success the typed text in
// the host's buffer is replaced by its complement.
TEST_F(MailBridge, LogOnWithThePasswordPrompt) {
    auto& office = Install();
    Start();
    ASSERT_TRUE(WeftWritePrefsString(21027, 21036, "\\\\server\\po"));
    ASSERT_TRUE(WeftWritePrefsString(21027, 21037, "Ann Lee"));
    log.typed = {"wrong", "secret"};
    EXPECT_EQ(Call(19), kOk);
    EXPECT_EQ(log.messages, std::vector<int>{20991});
    EXPECT_EQ(log.passwords, (std::vector<std::string>{"wrong", "secret"}));
    EXPECT_EQ(systems[1].loggedOn, 1);
    EXPECT_STREQ(user, "Ann Lee");
    EXPECT_STREQ(path, "\\\\server\\po");
    std::string kept(password);
    ASSERT_EQ(kept.size(), 6u);
    // Only the single character is complemented, because the subscript binds first: 'e' is 0x65
    // and becomes 0x9A. Without the cast the comparison would be with a negative int.
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], static_cast<char>(~"secret"[i])) << "complemented";
    int32_t open = 0;
    EXPECT_EQ(Call(15, reinterpret_cast<intptr_t>(&open)), kOk);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(Call(19), kOk) << "already open";
    // One open before the prompt, one for "wrong" and one for "secret"; the repeated log-on adds
    // none.
    EXPECT_EQ(office.Count("VIMOpenSession"), 3);
    for (const std::string& c : office.calls) EXPECT_EQ(c.find("secret"), std::string::npos) << c;

    EXPECT_EQ(Call(20), kOk);
    EXPECT_EQ(systems[1].loggedOn, 0);
    EXPECT_EQ(log.lines.back(), "Logging off of cc:Mail");
    EXPECT_EQ(office.openSessions, 0);
}

// Each row scripts the prompt and the first VIMOpenSession. An empty first means that VIM refuses
// for lack of a password and the prompt follows, while 2 ends the log-on at once and 23 counts as
// success. The unused "secret" shows that the third wrong password is the last try.
TEST_F(MailBridge, LogOnFailures) {
    struct Case {
        const char* name;
        std::deque<std::string> typed;
        std::deque<int32_t> first;
        int status;
        std::vector<int> messages;
    } cases[] = {
        {"three wrong passwords", {"a", "b", "c", "secret"}, {}, kFailed, {20991, 20991, 20991}},
        {"cancelled prompt", {""}, {}, kCancelled, {}},
        {"first open fails outright", {}, {2}, kFailed, {21045}},
        {"first open says already open", {}, {23}, kOk, {20813}},
    };
    auto& office = Install();
    Start();
    ASSERT_TRUE(WeftWritePrefsString(21027, 21036, "\\\\server\\po"));
    ASSERT_TRUE(WeftWritePrefsString(21027, 21037, "Ann Lee"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.messages.clear();
        win32::ClearUiLog();
        log.typed = c.typed;
        office.fail["VIMOpenSession"] = c.first;
        // Log-on must write 0 on failure and 1 on success; 5 would survive if it wrote nothing.
        systems[1].loggedOn = 5;
        EXPECT_EQ(Call(19), c.status);
        EXPECT_EQ(log.messages, c.messages);
        EXPECT_EQ(systems[1].loggedOn, c.status == kOk ? 1 : 0);
        // The wrong passwords consist of these letters only, so finding one of them means that
        // plain text stayed in the host's buffer.
        EXPECT_EQ(std::string(password).find_first_of("abc"), std::string::npos) << "no typed text is left";
        if (c.status == kOk) {
            // Logging off lets a row that follows start without an open session.
            ASSERT_EQ(Call(20), kOk);
        }
    }
}

TEST_F(MailBridge, SendingWithRecipientsBodyAttachmentsAndPriority) {
    auto& office = Install();
    Start();
    LogOn();
    // Bodies up to 5000 characters are passed from memory; one more makes the bridge write a
    // temporary file and pass that.
    std::string body(5001, 'b');
    ctx.subject = const_cast<char*>("Quarterly figures for the whole region, with the notes from the last meeting...");
    ctx.body = body.data();
    ctx.priority = 2;
    // Four different bytes make the order visible: header 79 holds them lowest first, as 04 03 02
    // 01.
    ctx.value79 = 0x01020304;
    std::ofstream(session + "/notes.txt") << "NOTES";
    AttachmentEntry attachments[2] = {};
    std::strcpy(attachments[0].path, "C:\\notes.txt");
    std::strcpy(attachments[0].type, "TEXT");
    // No path is given for this entry. The bridge has the host produce the file and then sends it
    // under the entry's name, "Contact", not under the file name record3.zel.
    std::strcpy(attachments[1].name, "Contact");
    std::strcpy(attachments[1].type, "Zel");
    attachments[1].hostValue = 3;
    ctx.attachments = attachments;
    ctx.attachmentCount = 2;
    // Bo has an address of its own, which becomes the text of the recipient in form 55. For Cy the
    // address repeats the name, and form 101 is used.
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Cy"), reinterpret_cast<intptr_t>("Cy"), 0, 0, 0, 2), kOk);
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Di"), reinterpret_cast<intptr_t>("Di"), 0, 0, 0, 3), kOk);
    int16_t pending = 0;
    EXPECT_EQ(Call(40, reinterpret_cast<intptr_t>(&pending)), kOk);
    EXPECT_EQ(pending, 3);

    uint64_t before = clock.MonotonicMilliseconds();
    ASSERT_EQ(Call(22, 0, 0, 0, 0, 1), kOk);
    // Nothing here advances the clock by hand, so the 4000 ms are the waits of the bridge itself.
    // They cost the test no real time.
    EXPECT_EQ(clock.MonotonicMilliseconds() - before, 4000u) << "the fixed waits run on the clock";
    ASSERT_EQ(office.outbox.size(), 1u);
    const standin_vim::Message& m = office.outbox[0];
    ASSERT_EQ(m.recipients.size(), 3u);
    EXPECT_EQ(m.recipients[0].recipientClass, 97);
    EXPECT_EQ(m.recipients[0].form, 55);
    EXPECT_EQ(m.recipients[0].text, "Bo at HQ");
    EXPECT_EQ(m.recipients[1].recipientClass, 10);
    EXPECT_EQ(m.recipients[1].form, 101);
    EXPECT_EQ(m.recipients[2].recipientClass, 9);
    EXPECT_EQ(m.headers.at(71), std::string("\x02\x00", 2));
    EXPECT_EQ(m.headers.at(79), std::string("\x04\x03\x02\x01", 4));
    ASSERT_EQ(m.items.size(), 3u);
    EXPECT_EQ(m.items[0].data, body) << "the body went through a file";
    EXPECT_EQ(m.items[1].name, "notes.txt");
    EXPECT_EQ(m.items[1].data, "NOTES");
    EXPECT_EQ(m.items[2].name, "Contact");
    EXPECT_EQ(m.items[2].data, "REC");
    EXPECT_STREQ(attachments[1].path, "C:\\record3.zel");
    ASSERT_EQ(log.status.size(), 1u);
    EXPECT_STREQ(log.status[0].title, "Sending Message");
    std::string line = std::string("Subject: ") + ctx.subject;
    // The full line has 9 + 79 = 88 characters. Since that is over 80, it is cut after 76 and
    // three dots are added.
    EXPECT_EQ(std::string(log.status[0].line), line.substr(0, 76) + "...") << "over 80: 76 characters and dots";
    EXPECT_EQ(log.progress, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(log.lines.back(), "cc:Mail message successfully sent.");
    EXPECT_EQ(log.sentCount, 3);
    EXPECT_TRUE(fs::is_empty(session + "/TEMP")) << "the body file is gone";
    int16_t count = 0;
    int32_t sent = 0, value = 0;
    PendingRecipient* list = nullptr;
    EXPECT_EQ(Call(41, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&sent),
                   reinterpret_cast<intptr_t>(&value), reinterpret_cast<intptr_t>(&list)),
              kOk);
    // The list is still there after the send, with its flag set to sent, until selector 44 clears
    // it.
    EXPECT_EQ(sent, 1);
    EXPECT_STREQ(list[2].name, "Di");
    EXPECT_EQ(list[2].kind, 3);
}

// Walks through failures at successive stages: setting a recipient, the send itself, too many
// attachments and an unknown mail system. The recipient added at the start is used by each of
// these sends, so a failed one must not drop it.
TEST_F(MailBridge, SendingFailures) {
    auto& office = Install();
    Start();
    LogOn();
    ctx.subject = const_cast<char*>("s");
    ctx.body = const_cast<char*>("b");
    std::string long_name(300, 'n');
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>(long_name.c_str()), reinterpret_cast<intptr_t>(long_name.c_str()), 0,
                   0, 0, 1),
              kOk);
    PendingRecipient* list = nullptr;
    int16_t count = 0;
    int32_t flag = 0, value = 0;
    ASSERT_EQ(Call(41, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&flag),
                   reinterpret_cast<intptr_t>(&value), reinterpret_cast<intptr_t>(&list)),
              kOk);
    // The list stores names and addresses in fields of fixed size, and longer text is cut to 50
    // and 128 characters rather than refused.
    EXPECT_EQ(std::strlen(list[0].name), 50u) << "bounded";
    EXPECT_EQ(std::strlen(list[0].address), 128u);

    office.fail["VIMSetMessageRecipient"] = {15};
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kFailed);
    // The scripted 15 was used up by the send before, so this one gets past the recipients and
    // fails at the last step.
    office.fail["VIMSendMessage"] = {4};
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kFailed);
    std::vector<AttachmentEntry> many(20);
    for (auto& a : many) std::strcpy(a.type, "TEXT"), std::strcpy(a.path, "C:\\x");
    ctx.attachments = many.data();
    ctx.attachmentCount = 20;
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kFailed);
    EXPECT_NE(win32::UiLog().back().find("cc:Mail can only send 19 attachments"), std::string::npos);
    EXPECT_TRUE(office.outbox.empty());
    // Includes the send that VIM itself refused: a message that was not sent is still the bridge's
    // to close.
    EXPECT_EQ(office.Count("VIMCreateMessage"), office.Count("VIMCloseMessage")) << "no message outlives a send";
    bool told = false;
    for (const std::string& l : win32::UiLog()) told |= l.find("VIM status 4") != std::string::npos;
    EXPECT_TRUE(told) << "VIM's own text for a failed send";
    // ctx holds two mail systems, so index 5 is outside the table.
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 5), kFailed) << "no such mail system";
}

// Reads a book with several entry types through selectors 23, 30, 26 and 24: open, count, read,
// close. It then lists the names of the books and checks that the reading calls fail once no book
// is open.
TEST_F(MailBridge, AddressBooksInBothFlavours) {
    auto& office = Install();
    // The fields are name, location, type and full address. The five types give different kinds,
    // and 999 is not known to the bridge, which marks such a name with UNKNOWN.
    office.books["Company"] = {{"Lee, Ann", "", 97, "Ann Lee at HQ"},
                               {"Sales", "", 45, ""},
                               {"Bo at East", "", 112, ""},
                               {"Cy", "East", 259, ""},
                               {"Odd", "", 999, ""}};
    for (int i = 0; i < 20; ++i) office.books["Company"].push_back({"P" + std::to_string(i), "", 97, ""});
    office.bookNames = {"Company", "Private"};
    Start();
    LogOn();
    ctx.addressBookName = const_cast<char*>("Company");
    ASSERT_EQ(Call(23), kOk);
    int16_t count = 0;
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
    EXPECT_EQ(count, 25);

    // The host owns the text buffers. The entries in the handle only point at them, so names must
    // live as long as the handle is used.
    std::vector<std::vector<char>> names(5, std::vector<char>(kEntryNameSize));
    HGLOBAL handle = WeftNewHandle(5 * sizeof(HostNameEntry));
    auto* entries = static_cast<HostNameEntry*>(WeftLockHandle(handle));
    for (int i = 0; i < 5; ++i) entries[i].name = names[i].data();
    count = 5;
    vim::Position next = 0;
    EXPECT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                   reinterpret_cast<intptr_t>(handle)),
              kOk);
    ASSERT_EQ(count, 5);
    struct Want {
        const char* name;
        int kind;
    } flavour1[] = {{"Lee, Ann", 4}, {"Sales", 2}, {"Bo", 3}, {"Cy at East", 6}, {"OddUNKNOWN", 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(entries[i].name, flavour1[i].name);
        EXPECT_EQ(entries[i].kind, flavour1[i].kind) << i;
    }
    // Page 2 (entries 20 on) through the page cache.
    int16_t page = 20;
    count = 5;
    EXPECT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&page),
                   reinterpret_cast<intptr_t>(&next), 0, 3, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    EXPECT_STREQ(entries[0].name, "P15");
    // The address rewrite of mode 5.
    std::strcpy(entries[0].name, "Lee, Ann at HQ");
    entries[0].kind = 1;
    EXPECT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 5, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    EXPECT_STREQ(entries[0].name, "Ann Lee at HQ");
    GlobalUnlock(handle);

    HGLOBAL books = WeftNewHandle(2 * kBookNameStride);
    count = 2;
    EXPECT_EQ(Call(25, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                   reinterpret_cast<intptr_t>(books)),
              kOk);
    EXPECT_EQ(count, 2);
    // Book names lie in the handle one after another at a fixed distance, so the second begins at
    // kBookNameStride.
    EXPECT_STREQ(static_cast<char*>(WeftLockHandle(books)) + kBookNameStride, "Private");
    GlobalUnlock(books);
    WeftDisposeHandle(books);
    EXPECT_EQ(Call(24), kOk);

    // The open fails after the earlier book was closed, so the count that follows has no book to
    // use.
    office.fail["VIMOpenAddressBook"] = {9};
    EXPECT_EQ(Call(23), kFailed);
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kFailed) << "none open";
    WeftDisposeHandle(handle);
}

// Follows two messages through the inbox: reading them in pages of one, saving the text and an
// attachment, filing in folders, marking as read and removing. Message a is built to reach the
// limits: a text that is too long, a second text item and a recipient list that must grow.
TEST_F(MailBridge, InboxReadSaveAndMove) {
    auto& office = Install();
    standin_vim::Message a;
    a.id = 1;
    a.sender = "Bo";
    a.originator = "Bo at HQ";
    a.subject = "Hello";
    // A date packs the year above bit 16, the month in the next byte and the day in the lowest:
    // 1996, 3 and 7 come out as 3/7/96.
    a.date = (1996 << 16) | (3 << 8) | 7;
    // A time has the hour in the top byte and the minutes below it, so 14 and 5 are shown as 2:05
    // PM.
    a.time = (5u << 16) | (14u << 24);
    a.priority = 2;
    // Only the first text becomes the body. The second one is listed as an attachment and has no
    // name, hence "untitled" and a count of 2.
    a.items = {{62, "VIM_TEXT", "", std::string(31000, 'x')}, {6, "", "sheet.zel", "ZZ"}, {62, "VIM_TEXT", "", "more"}};
    a.recipients = {{97, 55, "Ann Lee at HQ"}, {97, 55, "Cy at East"}};
    standin_vim::Message b;
    b.id = 2;
    b.subject = "Second";
    b.items = {{62, "VIM_TEXT", "", std::string(1100, 't')}};
    office.messages = {a, b};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);

    std::vector<char> sender(kSenderTextSize), date(kDateTextSize), subject(kSubjectTextSize), body(kBodyTextSize);
    MessageRef ref = {};
    HGLOBAL handle = WeftNewHandle(2 * sizeof(MessageRecord));
    auto* records = static_cast<MessageRecord*>(WeftLockHandle(handle));
    // The flags choose which fields are filled. Each text field asked for needs its buffer set
    // below.
    records[0].flags = kWantSender | kWantDate | kWantSubject | kWantBody | kWantRef | kWantAttachments |
                       kWantAttachmentCount | kWantPriority | kWantUnread | kWantTo;
    records[0].sender = sender.data();
    records[0].date = date.data();
    records[0].subject = subject.data();
    records[0].body = body.data();
    records[0].ref = &ref;
    // Allocated with malloc because growList reallocates it. The size and toCapacity must agree,
    // here 16, which is too small on purpose.
    records[0].to = static_cast<char*>(malloc(16));
    ctx.toCapacity = 16;
    int16_t count = 1;
    int32_t more = 0;
    // The fifth argument is the mode: 0 starts with the newest message and 1 continues after the
    // last page. The folder name "INBOX" is accepted in capitals as well. more tells whether
    // another page follows.
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("INBOX"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(more, 1);
    EXPECT_STREQ(records[0].subject, "Second") << "newest first";
    count = 1;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 1, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    EXPECT_STREQ(records[0].subject, "Hello");
    EXPECT_STREQ(records[0].sender, "Bo");
    EXPECT_STREQ(records[0].date, "3/7/96 2:05 PM");
    // One place of the 31000-character buffer goes to the closing null, so 30999 characters of the
    // text remain and 20985 tells the user.
    EXPECT_EQ(std::strlen(records[0].body), 30999u);
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), 20985), log.messages.end()) << "truncated";
    EXPECT_STREQ(records[0].priority, "High");
    EXPECT_EQ(records[0].attachmentCount, 2);
    EXPECT_STREQ(records[0].attachments[0].name, "sheet.zel");
    EXPECT_STREQ(records[0].attachments[0].type, "Zel");
    EXPECT_STREQ(records[0].attachments[1].name, "untitled");
    // The text needs 37 characters and a null. Doubling takes the list from 16 to 32 and then to
    // 64, and the pointer in the record follows the moved block.
    EXPECT_STREQ(records[0].to, "cc:Mail::Ann Lee; cc:Mail::Cy at East") << "own post office dropped, list grown";
    EXPECT_EQ(ref.ref.low, 1u);
    EXPECT_EQ(ref.contextId, 42);

    // Save the text with a header, and the attachment.
    fs::create_directories(session + "/out");
    WeftFileSpec text, sheet;
    ASSERT_TRUE(WeftMakeFileSpec("C:\\out", "text.txt", &text));
    ASSERT_TRUE(WeftMakeFileSpec("C:\\out", "sheet.zel", &sheet));
    // The arguments after the file are what to save (1 for the text, 2 for an attachment), the
    // index and whether to write a header first.
    EXPECT_EQ(Call(36, reinterpret_cast<intptr_t>(&records[0]), reinterpret_cast<intptr_t>(&text), 0, 0, 1, 0, 1), kOk);
    EXPECT_EQ(Read(session + "/out/text.txt"), "HDR\n" + std::string(31000, 'x'));
    // 31000 characters make 60 full blocks of 512 and a last one of 280. The header is written by
    // its own callback and is not counted. The saved text is complete even though the one on
    // display was cut.
    EXPECT_EQ(log.blocks.size(), 61u) << "512-byte blocks";
    EXPECT_EQ(Call(36, reinterpret_cast<intptr_t>(&records[0]), reinterpret_cast<intptr_t>(&sheet), 0, 0, 2, 0), kOk);
    EXPECT_EQ(Read(session + "/out/sheet.zel"), "ZZ");

    // Moves.
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Projects"),
                   reinterpret_cast<intptr_t>("inbox"), 0, 1),
              kFailed);
    EXPECT_NE(win32::UiLog().back().find("Cannot move a message into the Inbox."), std::string::npos);
    log.yes = 0;
    // The last argument 0 copies and 1 moves. A copy out of the inbox is put to the user first,
    // and a No gives kCancelled with the message left alone.
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Inbox"),
                   reinterpret_cast<intptr_t>("Projects"), 0, 0),
              kCancelled);
    log.yes = 1;
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Inbox"),
                   reinterpret_cast<intptr_t>("Projects"), 0, 0),
              kOk);
    // The agreement is noted in the context, where the host can see it.
    EXPECT_EQ(ctx.moveAgreed, 1);
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Projects"),
                   reinterpret_cast<intptr_t>("Archive"), 0, 1),
              kOk);
    // Moving out of Projects removed that folder and added Archive.
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Archive"}));
    HGLOBAL folders = WeftNewHandle(4 * kFolderNameStride);
    count = 4;
    EXPECT_EQ(Call(32, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(folders)),
              kOk);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(static_cast<char*>(WeftLockHandle(folders)), "Archive");
    GlobalUnlock(folders);
    WeftDisposeHandle(folders);
    EXPECT_EQ(Call(35, reinterpret_cast<intptr_t>(&ref)), kOk);
    EXPECT_FALSE(office.messages[0].unread);
    EXPECT_EQ(Call(33, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&ref)), kOk);
    EXPECT_FALSE(office.messages[0].inInbox);
    office.fail["VIMMarkMessageAsRead"] = {7};
    EXPECT_EQ(Call(35, reinterpret_cast<intptr_t>(&ref)), kFailed);
    // Closing the inbox makes the next call fail for lack of a container and not because of a
    // scripted result, which was already used up.
    EXPECT_EQ(Call(28), kOk);
    EXPECT_EQ(Call(35, reinterpret_cast<intptr_t>(&ref)), kFailed) << "no container";
    // Both blocks may have moved while the host's callbacks resized them, so they are freed
    // through the pointers in the record.
    free(records[0].to);
    free(records[0].attachments);
    GlobalUnlock(handle);
    WeftDisposeHandle(handle);
}

// The "old" library binds and opens the inbox, but lacks the calls for folders. Listing folders is
// refused with an alert and moving with a host message, each without touching a message.
TEST_F(MailBridge, WithoutFolderCallsFoldersAndMovesAreRefused) {
    Install("old");
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    int16_t count = 2;
    HGLOBAL folders = WeftNewHandle(2 * kFolderNameStride);
    EXPECT_EQ(Call(32, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(folders)),
              kFailed);
    EXPECT_NE(win32::UiLog().back().find("Folders not supported"), std::string::npos);
    MessageRef ref = {};
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), 0, reinterpret_cast<intptr_t>("X"), 0, 1), kFailed);
    EXPECT_EQ(log.messages.back(), 20917);
    WeftDisposeHandle(folders);
}

// Selector 52 searches unread mail for a subject and saves each attachment to a file of its own,
// followed by a trailer that names the sender and the mail system. Its return value is a separate
// matter: whether the number of unread messages has grown.
TEST_F(MailBridge, UpdateScanWritesTrailersAndCountsUnreadMail) {
    auto& office = Install();
    auto update = [](uint32_t id, const std::string& subject, bool unread, std::vector<std::string> data) {
        standin_vim::Message m;
        m.id = id;
        m.subject = subject;
        m.unread = unread;
        m.originator = "Bo Smith @HQ";  // 12 characters
        for (auto& d : data) m.items.push_back({6, "", "u", d});
        return m;
    };
    office.messages.push_back(update(1, "Zel update", true, {"0123456789"}));
    office.messages.push_back(update(2, "Other", true, {"nope"}));
    // Has the right subject but is already read, so it must not be saved a second time.
    office.messages.push_back(update(3, "Zel update", false, {"old"}));
    // Twelve more matches carry the scan past a single page of the enumeration.
    for (uint32_t i = 0; i < 12; ++i) office.messages.push_back(update(10 + i, "Zel update", true, {"x"}));
    Start();
    LogOn();
    fs::create_directories(session + "/updates");
    int32_t found = 0;
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 0, 1),
              0);
    // found is a flag and not a count: thirteen files were saved and it is still 1.
    EXPECT_EQ(found, 1);
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(session + "/updates")) files.push_back(Read(e.path().string()));
    // Message 1 and the twelve added in the loop; the one with another subject and the one already
    // read are left out.
    ASSERT_EQ(files.size(), 13u);
    // Each name is followed by its length as four little-endian bytes: 12 for the sender and 7 for
    // cc:Mail. The explicit 4 is needed because the text contains null bytes, which would
    // otherwise end it.
    std::string trailer = std::string("Bo Smith @HQ") + std::string("\x0C\x00\x00\x00", 4) + "cc:Mail" +
                          std::string("\x07\x00\x00\x00", 4);
    EXPECT_NE(std::find(files.begin(), files.end(), "0123456789" + trailer), files.end());
    for (auto& e : fs::directory_iterator(session + "/updates")) EXPECT_EQ(e.path().extension(), ".upd");
    EXPECT_TRUE(office.messages[1].unread) << "other subjects are left alone";
    for (size_t i = 3; i < office.messages.size(); ++i) EXPECT_FALSE(office.messages[i].unread);
    // The scan goes on from one position through the mailbox and does not start again after each
    // message it marks as read.
    EXPECT_LE(office.Count("VIMEnumerateMessages"), 3) << "one enumeration, continued";
    EXPECT_EQ(log.status.size(), 1u);
    EXPECT_STREQ(log.status[0].line, "Searching for Zel database updates...");

    // A failed item write loses nothing: no file, not counted, still unread.
    office.messages.push_back(update(40, "Zel update", true, {"y"}));
    office.fail["VIMGetMessageItem"] = {3};
    found = 0;
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 0, 1),
              0);
    EXPECT_EQ(found, 0);
    // Marking as read comes after the file is complete, so a failed message is found again by the
    // next scan.
    EXPECT_TRUE(office.messages.back().unread);
    EXPECT_EQ(std::distance(fs::directory_iterator(session + "/updates"), fs::directory_iterator()), 13);

    // The unread count: new mail is news only when the count grows.
    struct Step {
        uint32_t unread;
        int result;
    } steps[] = {{3, 1}, {3, 0}, {5, 1}, {2, 0}, {3, 1}};
    // Each count is compared with the one before it and then replaces it, also when it falls.
    // After 5 the count drops to 2, so 3 is news again although 5 was higher.
    for (const Step& s : steps) {
        office.unreadOverride = s.unread;
        EXPECT_EQ(Call(52, 0, 0, 0, 0, 1, 0), s.result) << s.unread;
    }
}

TEST_F(MailBridge, BackgroundProgramInMobileMode) {
    Install();
    Start();
    LogOn();
    systems[1].mobileSent = 1;
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 0), kOk);
    EXPECT_EQ(systems[1].mobileSent, 1) << "no LastLoginMode: nothing happens";
    ASSERT_TRUE(WriteProfileString("cc:Mail", "LastLoginMode", "Mobile"));
    ASSERT_TRUE(WriteProfileString("cc:Mail", "ProgramPath", "C:\\Mail Tools"));
    fs::create_directories(session + "/Mail Tools");
    fs::copy_file(testkit::BinaryPath("standin_ccbkgrnd"), session + "/Mail Tools/CCBKGRND.EXE");
    win32::AddUiScript("IDNO\n");
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 1), kOk);
    // The mark is cleared although the user refused, while without a mobile mode it stayed at 1.
    EXPECT_EQ(systems[1].mobileSent, 0);
    EXPECT_FALSE(fs::exists(session + "/ccbkgrnd.log")) << "the user said no";
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 0), kOk);
    std::string logged;
    // Sleeps in real time, as the helper is a process of its own and knows nothing of the manual
    // clock. It gives up after 200 rounds of 50 ms and lets the checks below report what was
    // logged.
    for (int i = 0; i < 200 && logged.find("end\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logged = Read(session + "/ccbkgrnd.log");
    }
    // The space in the directory name checks that the path reaches the new process in one piece,
    // as does the one in the user name below.
    EXPECT_NE(logged.find("cwd " + session + "/Mail Tools\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("arg \\\\server\\po\narg Ann Lee\narg secret\nend"), std::string::npos) << logged;

    // A running one is woken instead: restored when minimised, else brought
    // to the top; nothing is started.
    fs::remove(session + "/ccbkgrnd.log");
    WNDCLASS router_class = {};
    router_class.lpfnWndProc = DefWindowProc;
    router_class.lpszClassName = "RoutWndClass";
    ASSERT_NE(RegisterClass(&router_class), 0);
    HWND router = CreateWindow("RoutWndClass", "Background", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(router, nullptr);
    (void)ShowWindow(router, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(router));
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 0), kOk);
    EXPECT_FALSE(IsIconic(router));
    WNDCLASS other_class = router_class;
    other_class.lpszClassName = "OtherWndClass";
    ASSERT_NE(RegisterClass(&other_class), 0);
    HWND other = CreateWindow("OtherWndClass", "Other", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // Returns the topmost window, the first that EnumWindows visits. The callback stores it
    // through the LPARAM and returns FALSE to stop the walk.
    auto top = [] {
        HWND first = nullptr;
        (void)EnumWindows(
            [](HWND w, LPARAM out) {
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&first));
        return first;
    };
    ASSERT_EQ(top(), other);
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 0), kOk);
    EXPECT_EQ(top(), router);
    EXPECT_FALSE(IsIconic(router));
    // Leaves time for a wrongly started helper to write its log before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(session + "/ccbkgrnd.log"));
    int32_t mode = 0;
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&mode), 0, 0, 0, 1024), kOk);
    // This bit is 0 in the selector test, where no mobile mode is stored.
    EXPECT_EQ(mode, 1);
    ASSERT_TRUE(DestroyWindow(other));
    // The bridge finds the helper by its window, so a window left behind would make the next call
    // wake it instead of trying to start it.
    ASSERT_TRUE(DestroyWindow(router));

    // A quote in the user name would split the command line: refused.
    std::strcpy(user, "Ann\" x");
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 0), kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(session + "/ccbkgrnd.log"));
}

}  // namespace

namespace {

// Selector 1 tells the host whether the extension can be used, before a record exists. It refuses
// only when it is sure: no library file, or a library that names another system. A file that does
// not load or a failed query still counts as present.
TEST_F(MailBridge, ProbeWhenTheLibraryIsThere) {
    struct Case {
        const char* name;
        const char* kind;           // capability 72; nullptr: the file is no library
        std::deque<int32_t> query;  // scripted results of the capability query
        int status;
    } cases[] = {
        {"found but does not load", nullptr, {}, kOk},
        {"cc:Mail", "ccMail", {}, kOk},
        {"the query fails", "NOTES", {1}, kOk},
        {"another mail system", "NOTES", {}, kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Install creates a link and would throw if one were still there. The library of the last
        // row is released as well, so each row begins unbound.
        fs::remove(session + "/WINDOWS/VIM32.DLL");
        if (vim_module) FreeLibrary(vim_module);
        vim_module = nullptr;
        if (c.kind) {
            Install().kind = c.kind;
            po->fail["VIMQueryCapability"] = c.query;
        } else {
            std::ofstream(session + "/WINDOWS/VIM32.DLL") << "MZ not really a library";
        }
        int16_t kind = -1, six = 0;
        char name[32] = {};
        EXPECT_EQ(Call(1, reinterpret_cast<intptr_t>(&kind), reinterpret_cast<intptr_t>(name), 0,
                       reinterpret_cast<intptr_t>(&six)),
                  c.status);
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(six, 4);
        EXPECT_STREQ(name, "cc:Mail");
        if (po) {
            // Asking for a capability must not initialise the library, because the host may never
            // go on to bind it.
            EXPECT_EQ(po->initialized, 0) << "the probe only asks";
        }
        // The next pass unloads the library, and the post office goes with it. The null also tells
        // the row without a library to skip the check above.
        po = nullptr;
    }
}

// Selector 21 reports the user and path that a log-on would start from. The preferences come
// first; VIM is asked when they hold no path. The count of VIMGetDefaultSessionInfo shows which
// source was used.
TEST_F(MailBridge, DefaultSessionInformation) {
    auto& office = Install();
    office.defaultPath = "\\\\main\\po";
    office.defaultUser = "Di Ng";
    Start();
    char name[1024] = "x", where[260] = "x";
    // Nothing in the preferences: VIM's own answer.
    EXPECT_EQ(Call(21, reinterpret_cast<intptr_t>(name), reinterpret_cast<intptr_t>(where)), kOk);
    EXPECT_STREQ(name, "Di Ng");
    EXPECT_STREQ(where, "\\\\main\\po");
    EXPECT_EQ(office.Count("VIMGetDefaultSessionInfo"), 1);
    // A stored path is used as it is.
    ASSERT_TRUE(WeftWritePrefsString(21027, 21036, "\\\\server\\po"));
    ASSERT_TRUE(WeftWritePrefsString(21027, 21037, "Ann Lee"));
    EXPECT_EQ(Call(21, reinterpret_cast<intptr_t>(name), reinterpret_cast<intptr_t>(where)), kOk);
    EXPECT_STREQ(name, "Ann Lee");
    EXPECT_STREQ(where, "\\\\server\\po");
    EXPECT_EQ(office.Count("VIMGetDefaultSessionInfo"), 1);
    // An empty stored path asks VIM again; its failure is told and nothing is made up.
    ASSERT_TRUE(WeftWritePrefsString(21027, 21036, ""));
    // Set only now, so that the failure meets the second query and not the first.
    office.fail["VIMGetDefaultSessionInfo"] = {1};
    EXPECT_EQ(Call(21, reinterpret_cast<intptr_t>(name), reinterpret_cast<intptr_t>(where)), kFailed);
    EXPECT_EQ(log.messages, std::vector<int>{21017});
}

// With no preferences the session comes from VIM, and a successful log-on stores it. The second
// half empties the stored path and makes VIM fail too, which leaves nothing to log on with.
TEST_F(MailBridge, LogOnWithVimsDefaultSession) {
    auto& office = Install();
    office.defaultPath = "\\\\main\\po";
    office.defaultUser = "Ann Lee";
    Start();
    log.typed = {"secret"};
    ASSERT_EQ(Call(19), kOk);
    EXPECT_STREQ(path, "\\\\main\\po");
    EXPECT_STREQ(user, "Ann Lee");
    // Three further calls follow the open in the log, which makes it the fourth from the end.
    EXPECT_EQ(office.calls[office.calls.size() - 4], "VIMOpenSession \\\\main\\po Ann Lee 100 16")
        << "then the post office text is read";
    char stored[260] = {};
    EXPECT_GT(WeftGetPrefsString(21027, 21036, "", stored, sizeof stored), 0);
    EXPECT_STREQ(stored, "\\\\main\\po") << "kept for the next time";
    ASSERT_EQ(Call(20), kOk);

    // Without any session information log-on fails before the prompt.
    office.fail["VIMGetDefaultSessionInfo"] = {1};
    ASSERT_TRUE(WeftWritePrefsString(21027, 21036, ""));
    log.typed = {"secret"};
    log.messages.clear();
    EXPECT_EQ(Call(19), kFailed);
    EXPECT_EQ(log.messages, std::vector<int>{21017});
    // askPassword removes an answer when it uses one, so a full queue shows that it was not
    // called.
    EXPECT_EQ(log.typed.size(), 1u) << "never asked for the password";
    EXPECT_EQ(systems[1].loggedOn, 0);
}

// The first open goes through without a password, so the prompt is skipped and the count stays at
// one.
TEST_F(MailBridge, LogOnWithoutAPassword) {
    auto& office = Install();
    office.needsLogin = false;
    Start();
    EXPECT_EQ(Call(19), kOk);
    EXPECT_TRUE(log.passwords.empty()) << "no prompt";
    EXPECT_EQ(systems[1].loggedOn, 1);
    EXPECT_EQ(office.Count("VIMOpenSession"), 1);
}

// Tests both sides of three limits: 5000 characters for a body passed from memory, the size of
// body the system accepts, and 256 characters of subject. A body that is too long is really
// clipped, whereas a long subject only causes a warning.
TEST_F(MailBridge, SendingBodiesAndSubjectsAtTheirLimits) {
    struct Case {
        const char* name;
        size_t body;
        size_t subject;
        int32_t bodyLimit;  // capability 47; -1 none
        int itemType;       // 0 from memory, 55 from a file
        size_t sent;        // characters of the body sent
        bool subjectWarned, bodyWarned;
    } cases[] = {
        {"body of 5000 from memory", 5000, 10, -1, 0, 5000, false, false},
        {"body of 5001 through a file", 5001, 10, -1, 55, 5001, false, false},
        {"body over the system's limit", 300, 10, 120, 0, 120, false, true},
        {"body at the system's limit", 120, 10, 120, 0, 120, false, false},
        {"subject at the buffer size", 10, 256, -1, 0, 10, false, false},
        {"subject over the buffer size", 10, 257, -1, 0, 10, true, false},
    };
    auto& office = Install();
    Start();
    LogOn();
    // Added once for the whole table: a successful selector 22 marks the list as sent but keeps
    // it, and does not refuse to send it again.
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::ClearUiLog();
        office.outbox.clear();
        office.calls.clear();
        // Set after binding, and each row still gets its own limit, so the bridge asks for this
        // capability at each send.
        office.capabilities[47] = c.bodyLimit;
        std::string body(c.body, 'b'), subject(c.subject, 's');
        // Marks the start of the body. If the clip kept the end instead, the comparison with
        // substr would fail.
        body[0] = 'B';
        ctx.body = body.data();
        ctx.subject = subject.data();
        ASSERT_EQ(Call(22, 0, 0, 0, 0, 1), kOk);
        ASSERT_EQ(office.outbox.size(), 1u);
        const standin_vim::Message& m = office.outbox[0];
        ASSERT_FALSE(m.items.empty());
        EXPECT_EQ(m.items[0].data, body.substr(0, c.sent));
        std::string how = "VIMSetMessageItem 62 VIM_UNWRAPPED_TEXT " + std::to_string(c.itemType);
        bool seen = false;
        // Checks the start of each logged call only; the item type at the end of the prefix tells
        // memory from file.
        for (const std::string& call : office.calls) seen |= call.rfind(how, 0) == 0;
        EXPECT_TRUE(seen) << how;
        EXPECT_EQ(m.headers.at(91), subject) << "the whole subject is passed";
        EXPECT_EQ(Alerts().find("cc:Mail has a limit of 256 characters for the subject") != std::string::npos,
                  c.subjectWarned)
            << Alerts();
        EXPECT_EQ(Alerts().find("Message body too big for cc:Mail - message will be clipped.") != std::string::npos,
                  c.bodyWarned)
            << Alerts();
        // A row that sends from memory may come before TEMP is made, and is_empty throws on a
        // missing directory.
        if (fs::exists(session + "/TEMP")) {
            EXPECT_TRUE(fs::is_empty(session + "/TEMP")) << "the body file is gone";
        }
    }
}

// Covers the three outcomes of selector 39: sent at once, queued by the host, and queued after a
// failed attempt to send. It then checks when selector 45 reports the pending recipients. The
// fifth argument is passed on to the host callbacks unchanged.
TEST_F(MailBridge, QueuedSendAndPendingReports) {
    auto& office = Install();
    Start();
    LogOn();
    ctx.subject = const_cast<char*>("s");
    ctx.body = const_cast<char*>("b");
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 4, 1), kOk) << "nothing pending";
    EXPECT_TRUE(log.host.empty());
    EXPECT_EQ(Call(45, 0, 0, 0, 0, 0), kOk) << "neither sent nor asked";
    EXPECT_TRUE(log.host.empty());

    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    // The host wants it sent now.
    log.mustSendNow = 0;
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 4, 1), kOk);
    EXPECT_EQ(log.host, std::vector<std::string>{"must 9 4"});
    EXPECT_EQ(office.outbox.size(), 1u);
    log.host.clear();
    // Once the list is marked as sent, selector 39 returns without asking the host. Selector 44
    // below clears the list for the next part.
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 4, 1), kOk) << "already sent";
    EXPECT_TRUE(log.host.empty());

    // The host queues it: its answer is the status.
    EXPECT_EQ(Call(44), kOk);
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Cy"), reinterpret_cast<intptr_t>("Cy"), 0, 0, 0, 2), kOk);
    log.mustSendNow = 1;
    log.queuedAnswer = 6;
    // The answer 6 is returned as the status and leaves the list unsent, which is why the same
    // recipient can be tried again below.
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 3, 1), 6);
    EXPECT_EQ(log.host, (std::vector<std::string>{"must 9 3", "before", "queued 9 3"}));
    EXPECT_EQ(office.outbox.size(), 1u);

    // Sending now fails: the host queues it instead.
    log.host.clear();
    log.mustSendNow = 0;
    log.queuedAnswer = 0;
    office.fail["VIMSendMessage"] = {4};
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 3, 1), kOk);
    // The failed attempt adds nothing to the log of the host, so the order is the same as for a
    // message that was queued from the start.
    EXPECT_EQ(log.host, (std::vector<std::string>{"must 9 3", "before", "queued 9 3"}));

    // Selector 45 reports only when the flag and the sent state differ.
    struct Report {
        int sent;  // selector 43 (1) or not
        int flag;
        bool reported;
    } reports[] = {{0, 0, false}, {0, 1, true}, {1, 1, false}, {1, 0, true}};
    log.reportAnswer = 5;
    // Selector 43 sets the sent state and no later row clears it, so the rows that need it unset
    // stand first. The report carries the id 9 and the number of recipients from selector 40.
    for (const Report& r : reports) {
        log.host.clear();
        int16_t pending = 0;
        ASSERT_EQ(Call(40, reinterpret_cast<intptr_t>(&pending)), kOk);
        if (r.sent) {
            ASSERT_EQ(Call(43, 0, 0, 0, 0, 0, 2), kOk);
        }
        EXPECT_EQ(Call(45, 0, 0, 0, 0, r.flag), r.reported ? 5 : kOk) << r.sent << r.flag;
        EXPECT_EQ(log.host, r.reported ? std::vector<std::string>{"report 9 " + std::to_string(pending)}
                                       : std::vector<std::string>{});
    }
}

// The same ten entries are read twice, once in each flavour, to pin down the kind and the text
// that each type gives. A type known to one flavour can be unknown to the other: it then has kind
// 1 and UNKNOWN after its name, as with 97 in flavour 2 and 258 in flavour 1.
TEST_F(MailBridge, AddressBookKindsByFlavour) {
    struct Case {
        int32_t type;
        const char* location;
        const char* flavour1;
        int kind1;
        const char* flavour2;
        int kind2;
    } cases[] = {
        {45, "/East", "Sales", 2, "Sales/East", 2},        {97, "", "Sales", 4, "SalesUNKNOWN", 1},
        {112, "", "Sales", 3, "Sales at EastUNKNOWN", 1},  {258, "", "SalesUNKNOWN", 1, "Sales at HQ", 4},
        {259, "East", "Sales at East", 6, "SalesEast", 6}, {259, "", "Sales", 6, "Sales", 6},
        {260, "/East", "Sales", 5, "Sales/East", 5},       {273, "", "SalesUNKNOWN", 1, "Sales", 3},
        {274, "", "SalesUNKNOWN", 1, "Sales", 3},          {7, "", "SalesUNKNOWN", 1, "SalesUNKNOWN", 1},
    };
    auto& office = Install();
    std::vector<standin_vim::Entry>& book = office.books["Company"];
    // Type 112 carries its post office within the name. Flavour 1 cuts it off and gives "Sales",
    // so this row needs a longer name than the others.
    for (const Case& c : cases) book.push_back({c.type == 112 ? "Sales at East" : "Sales", c.location, c.type, ""});
    const int n = static_cast<int>(std::size(cases));
    std::vector<std::vector<char>> names(n, std::vector<char>(kEntryNameSize));
    HGLOBAL handle = WeftNewHandle(n * sizeof(HostNameEntry));
    auto* entries = static_cast<HostNameEntry*>(WeftLockHandle(handle));
    for (int i = 0; i < n; ++i) entries[i].name = names[i].data();
    for (int flavour : {1, 2}) {
        SCOPED_TRACE(flavour);
        // The flavour changes at 200 for this capability. It is read while binding, so the value
        // has to be set before Start.
        office.capabilities[272] = flavour == 1 ? 199 : 200;
        Start();
        LogOn();
        ctx.addressBookName = const_cast<char*>("Company");
        ASSERT_EQ(Call(23), kOk);
        office.calls.clear();
        int16_t count = 0;
        EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
        EXPECT_EQ(count, n);
        // The first call finds out whether the book has entries and the second counts them. A
        // small book needs no more than these two, even in flavour 1.
        EXPECT_EQ(office.Count("VIMEnumerateAddressBookEntries"), 2) << "whether there are any, then the count";
        // In flavour 2 the count comes from asking for 269; flavour 1 does without it.
        EXPECT_EQ(office.calls.back().find(" 269") != std::string::npos, flavour == 2) << office.calls.back();
        count = static_cast<int16_t>(n);
        vim::Position next = 0;
        ASSERT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                       reinterpret_cast<intptr_t>(handle)),
                  kOk);
        ASSERT_EQ(count, n);
        for (int i = 0; i < n; ++i) {
            EXPECT_STREQ(entries[i].name, flavour == 1 ? cases[i].flavour1 : cases[i].flavour2) << cases[i].type;
            EXPECT_EQ(entries[i].kind, flavour == 1 ? cases[i].kind1 : cases[i].kind2) << cases[i].type;
        }
        // Addresses (mode 7) are all of kind 8.
        count = 2;
        next = 0;
        // In mode 7 the type of the entry no longer matters: Sales of type 45 and of type 97 both
        // get kind 8.
        ASSERT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 7, 0, 0, 0,
                       reinterpret_cast<intptr_t>(handle)),
                  kOk);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(entries[0].kind, 8);
        EXPECT_EQ(entries[1].kind, 8);
        EXPECT_EQ(Call(24), kOk);
        EXPECT_EQ(Call(20), kOk);
        // Undoes log-on and binding completely, so that the next pass reads the capabilities anew
        // for the other flavour.
        EXPECT_EQ(Call(14), kOk);
        EXPECT_EQ(Call(3), kOk);
        // The record was freed above. Null keeps TearDown from using it after the last pass.
        record = nullptr;
    }
    GlobalUnlock(handle);
    WeftDisposeHandle(handle);
}

// Flavour 1 has no single answer for the number of entries, so the bridge adds up what it gets
// page by page. 250 entries need several pages.
TEST_F(MailBridge, CountingALargeBookInFlavourOne) {
    auto& office = Install();
    for (int i = 0; i < 250; ++i) office.books["Big"].push_back({"P" + std::to_string(i), "", 97, ""});
    office.books["Empty"] = {};
    Start();
    LogOn();
    ctx.addressBookName = const_cast<char*>("Big");
    ASSERT_EQ(Call(23), kOk);
    int16_t count = 0;
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
    EXPECT_EQ(count, 250) << "added up over the calls";
    ASSERT_EQ(Call(24), kOk);
    ctx.addressBookName = const_cast<char*>("Empty");
    ASSERT_EQ(Call(23), kOk);
    // A value other than 0, so that an empty book must really write its count.
    count = 9;
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
    EXPECT_EQ(count, 0);
    office.fail["VIMEnumerateAddressBookEntries"] = {1};
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kFailed);
}

// Modes 4 and 5 change one entry in place and need no open address book. Mode 4 adds the home post
// office unless the name already has one and sets kind 4. Mode 5 turns "Lee, Ann" into "Ann Lee"
// and keeps the kind, but leaves an entry of kind 8 alone.
TEST_F(MailBridge, AddressConversions) {
    struct Case {
        int mode;
        const char* text;
        int kind;
        const char* want;
        int wantKind;
    } cases[] = {
        {4, "Bo", 1, "Bo at HQ", 4},       {4, "Bo at East", 1, "Bo at East", 4},
        {5, "Lee, Ann", 1, "Ann Lee", 1},  {5, "Lee, Ann at HQ", 3, "Ann Lee at HQ", 3},
        {5, "Lee, Ann", 8, "Lee, Ann", 8}, {5, "Ann Lee", 1, "Ann Lee", 1},
    };
    Install();
    Start();
    LogOn();
    std::vector<char> name(kEntryNameSize);
    HGLOBAL handle = WeftNewHandle(sizeof(HostNameEntry));
    auto* entry = static_cast<HostNameEntry*>(WeftLockHandle(handle));
    entry->name = name.data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::strcpy(entry->name, c.text);
        entry->kind = static_cast<int16_t>(c.kind);
        // Deliberately larger than the handle's single entry: a conversion ignores it and reports
        // 1.
        int16_t count = 5;
        EXPECT_EQ(
            Call(26, reinterpret_cast<intptr_t>(&count), 0, 0, 0, c.mode, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
            kOk);
        EXPECT_EQ(count, 1);
        EXPECT_STREQ(entry->name, c.want);
        EXPECT_EQ(entry->kind, c.wantKind);
    }
    GlobalUnlock(handle);
    WeftDisposeHandle(handle);
}

// Reads one page of message records with the given flags.
struct Page {
    // These vectors own the text that the records point to. They get their length once, in the
    // constructor, so the pointers stay valid while the page lives.
    std::vector<std::vector<char>> senders, subjects, bodies;
    std::vector<MessageRef> refs;
    HGLOBAL handle = nullptr;
    MessageRecord* records = nullptr;
    // Builds n records that all ask for the same fields. Buffers exist for the texts whether or
    // not the flags ask for them, so a test can choose its flags freely.
    Page(int n, uint32_t flags) : senders(n), subjects(n), bodies(n), refs(n) {
        handle = WeftNewHandle(n * sizeof(MessageRecord));
        records = static_cast<MessageRecord*>(WeftLockHandle(handle));
        // Leaves the attachment pointers null, which both realloc in roomForAttachments and free
        // in the destructor accept.
        std::memset(records, 0, n * sizeof(MessageRecord));
        for (int i = 0; i < n; ++i) {
            senders[i].resize(kSenderTextSize);
            subjects[i].resize(kSubjectTextSize);
            bodies[i].resize(kBodyTextSize);
            records[i].flags = flags;
            records[i].sender = senders[i].data();
            records[i].subject = subjects[i].data();
            records[i].body = bodies[i].data();
            records[i].ref = &refs[i];
            // The recipient lists come from malloc, since growList may reallocate them. The 64
            // bytes match the capacities that SetUp puts in the context.
            for (char** list : {&records[i].to, &records[i].cc, &records[i].bcc})
                *list = static_cast<char*>(malloc(64));
        }
    }
    // Frees the lists through the records, because growing may have replaced the first blocks.
    // This has to happen while the handle is still locked.
    ~Page() {
        for (int i = 0; i < static_cast<int>(refs.size()); ++i) {
            free(records[i].to);
            free(records[i].cc);
            free(records[i].bcc);
            free(records[i].attachments);
        }
        GlobalUnlock(handle);
        WeftDisposeHandle(handle);
    }
};

// Pages through 25 messages, ten at a time, then reads one folder, then one message by its
// reference. The newest message carries recipients of three classes to show how they are divided
// among the to, cc and bcc lists.
TEST_F(MailBridge, InboxPagesFoldersAndRecipients) {
    auto& office = Install();
    for (uint32_t i = 1; i <= 25; ++i) {
        standin_vim::Message m;
        m.id = i;
        m.subject = "M" + std::to_string(i);
        // Puts messages 5, 10, 15, 20 and 25 into a folder; they stay in the inbox as well.
        if (i % 5 == 0) m.folders = {"Projects"};
        office.messages.push_back(m);
    }
    standin_vim::Message& last = office.messages.back();
    last.originator = "Bo at HQ";
    last.recipients = {{97, 55, "Ann Lee at HQ"}, {10, 55, "Cy at East"}, {10, 55, "Di at HQ"}, {9, 55, "Ed at HQ"}};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    Page page(10, kWantSubject | kWantRef | kWantTo | kWantCc | kWantBcc);
    ctx.toCapacity = ctx.ccCapacity = ctx.bccCapacity = 64;
    struct Step {
        int mode;
        int count;
        int32_t more;
        const char* first;
    } steps[] = {{0, 10, 1, "M25"}, {1, 10, 1, "M15"}, {1, 5, 0, "M5"}, {0, 10, 1, "M25"}};
    // 25 messages make pages of 10, 10 and 5, starting at M25, M15 and M5, and more turns 0 on the
    // last. Mode 0 in the final step starts again, so the checks below see M25 in the first
    // record.
    for (const Step& s : steps) {
        int16_t count = 10;
        int32_t more = -1;
        ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                       reinterpret_cast<intptr_t>(&more), s.mode, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
                  kOk);
        EXPECT_EQ(count, s.count) << s.first;
        EXPECT_EQ(more, s.more) << s.first;
        EXPECT_STREQ(page.records[0].subject, s.first);
    }
    EXPECT_STREQ(page.records[0].to, "cc:Mail::Ann Lee");
    // Class 10 is the cc list. The foreign post office is kept for Cy, while Di belongs to HQ and
    // loses it.
    EXPECT_STREQ(page.records[0].cc, "cc:Mail::Cy at East; cc:Mail::Di");
    EXPECT_STREQ(page.records[0].bcc, "cc:Mail::Ed");
    // The same page object was filled several times, so an empty list also shows that old text is
    // overwritten.
    EXPECT_STREQ(page.records[1].cc, "") << "no recipients of that class";

    // A folder is a category of its own.
    int16_t count = 10;
    int32_t more = -1;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Projects"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(more, 0);
    // The folder's messages come newest first too: M25, M20, M15, M10 and M5.
    EXPECT_STREQ(page.records[4].subject, "M5");

    // One message by its reference (mode 2) takes its fields from the header.
    MessageRef ref = page.refs[0];
    Page one(1, kWantSender | kWantSubject);
    count = 1;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count),
                   reinterpret_cast<intptr_t>(&ref), 0, 2, 0, 0, 0, reinterpret_cast<intptr_t>(one.handle)),
              kOk);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(one.records[0].subject, "M25");
    // The message has no sender text, only the originator "Bo at HQ".
    EXPECT_STREQ(one.records[0].sender, "Bo") << "own post office dropped";

    office.fail["VIMEnumerateMessages"] = {2};
    // Starts at 1 to show that a failed read clears it, so that a host does not go on asking for
    // pages.
    more = 1;
    EXPECT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kFailed);
    EXPECT_EQ(more, 0);
}

// Plain, unwrapped and RTF texts are shown as they are. Binary text gives an empty body and
// message 20986, and a missing type gives an empty body without a message. The first two rows
// stand on both sides of the limit of 30999 characters.
TEST_F(MailBridge, MessageBodiesByTextType) {
    struct Case {
        const char* type;
        std::string data;
        std::string body;
        std::vector<int> messages;
    } cases[] = {
        {"VIM_TEXT", std::string(30999, 'x'), std::string(30999, 'x'), {}},
        {"VIM_TEXT", std::string(31000, 'x'), std::string(30999, 'x'), {20985}},
        {"VIM_UNWRAPPED_TEXT", "plain", "plain", {}},
        {"VIM_RTF", "{\\rtf1}", "{\\rtf1}", {}},
        {"VIM_BINARY", "\x01\x02", "", {20986}},
        {"", "odd", "", {}},
    };
    auto& office = Install();
    uint32_t id = 1;
    for (const Case& c : cases) {
        standin_vim::Message m;
        m.id = id++;
        // The attachment comes first, so the bridge has to look for the text item by its type and
        // cannot take the first item.
        m.items = {{6, "", "a.zel", "A"}, {62, c.type, "", c.data}};
        office.messages.insert(office.messages.begin(), m);  // newest first reads them in table order
    }
    standin_vim::Message none;
    none.id = 99;
    // Goes in front last and is therefore the oldest, read after the whole table.
    office.messages.insert(office.messages.begin(), none);
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    Page page(1, kWantBody);
    // The first read starts at the newest message; from then on mode 1 moves one message further
    // each time.
    int mode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::to_string(c.data.size()));
        log.messages.clear();
        // Text from an earlier message must not remain visible when the next one has no body.
        std::strcpy(page.records[0].body, "stale");
        int16_t count = 1;
        int32_t more = 0;
        ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                       reinterpret_cast<intptr_t>(&more), mode, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
                  kOk);
        mode = 1;
        ASSERT_EQ(count, 1);
        EXPECT_EQ(std::string(page.records[0].body), c.body);
        EXPECT_EQ(log.messages, c.messages);
    }
    int16_t count = 1;
    int32_t more = 0;
    std::strcpy(page.records[0].body, "stale");
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 1, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk);
    EXPECT_STREQ(page.records[0].body, "") << "a message without text";
}

// Saves the text and attachments of one message, then copies and moves it between folders. A
// message can be in several folders at once and in the inbox besides, so the checks compare the
// whole set of folders.
TEST_F(MailBridge, SavingAndCopyingBetweenFolders) {
    auto& office = Install();
    standin_vim::Message a;
    a.id = 1;
    a.folders = {"Projects"};
    a.items = {{62, "VIM_TEXT", "", "body text"}, {6, "", "one.zel", "ONE"}, {6, "", "two.zel", "TWO"}};
    office.messages = {a};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    Page page(1, kWantRef);
    int16_t count = 1;
    int32_t more = 0;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk);
    fs::create_directories(session + "/out");
    struct Save {
        const char* file;
        int kind, index, header;
        int status;
        const char* content;  // nullptr: no file
    } saves[] = {
        {"text.txt", 1, 0, 0, kOk, "body text"},
        {"two.zel", 2, 1, 0, kOk, "TWO"},
        {"three.zel", 2, 2, 0, kFailed, nullptr},
        {"odd.bin", 3, 0, 0, kOk, nullptr},
    };
    // The index counts attachments from 0: 1 is two.zel, and 2 is past the end and fails without
    // leaving a file. Kind 3 is accepted but writes nothing.
    for (const Save& s : saves) {
        SCOPED_TRACE(s.file);
        WeftFileSpec spec;
        ASSERT_TRUE(WeftMakeFileSpec("C:\\out", s.file, &spec));
        EXPECT_EQ(Call(36, reinterpret_cast<intptr_t>(&page.records[0]), reinterpret_cast<intptr_t>(&spec), 0, 0,
                       s.kind, s.index, s.header),
                  s.status);
        if (s.content)
            EXPECT_EQ(Read(session + "/out/" + s.file), s.content);
        else
            EXPECT_FALSE(fs::exists(session + "/out/" + s.file));
    }
    // A text file that cannot be made is told and nothing is left.
    WeftFileSpec nowhere;
    ASSERT_TRUE(WeftMakeFileSpec("C:\\missing", "text.txt", &nowhere));
    log.messages.clear();
    EXPECT_EQ(
        Call(36, reinterpret_cast<intptr_t>(&page.records[0]), reinterpret_cast<intptr_t>(&nowhere), 0, 0, 1, 0, 0),
        kFailed);
    // The directory does not exist, so creating the file fails and the host is told with this
    // text.
    EXPECT_EQ(log.messages, std::vector<int>{20807});

    // Copying from a folder keeps the message there; moving takes it out.
    MessageRef ref = page.refs[0];
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Projects"),
                   reinterpret_cast<intptr_t>("Archive"), 0, 0),
              kOk);
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Archive", "Projects"}));
    EXPECT_TRUE(log.asked.empty()) << "only copies out of the inbox are questioned";
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Archive"),
                   reinterpret_cast<intptr_t>("Old"), 0, 1),
              kOk);
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Old", "Projects"}));
    // The new folder is set before the old one is removed. When the first step fails, the message
    // therefore stays where it was.
    office.fail["VIMSetMessageCategory"] = {2};
    log.messages.clear();
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Old"),
                   reinterpret_cast<intptr_t>("New"), 0, 1),
              kFailed);
    EXPECT_EQ(log.messages, std::vector<int>{20987});
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Old", "Projects"})) << "not taken out";
    // Removing from a folder leaves the inbox alone.
    EXPECT_EQ(Call(33, reinterpret_cast<intptr_t>("Projects"), reinterpret_cast<intptr_t>(&ref)), kOk);
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Old"}));
    EXPECT_TRUE(office.messages[0].inInbox);
    // The same call worked a moment ago; now the message is no longer in that folder.
    EXPECT_EQ(Call(33, reinterpret_cast<intptr_t>("Projects"), reinterpret_cast<intptr_t>(&ref)), kFailed);
}

// One message has two attachments and the first cannot be read. The second is still saved, but the
// message as a whole stays unread, so the next scan will save it again rather than lose the first.
TEST_F(MailBridge, AnUpdateWriteFailingPartwayLeavesTheMessageUnread) {
    auto& office = Install();
    standin_vim::Message m;
    m.id = 1;
    m.subject = "Zel update";
    m.originator = "Bo at East";
    m.items = {{6, "", "u", "FIRST"}, {6, "", "u", "SECOND"}};
    office.messages = {m};
    Start();
    LogOn();
    fs::create_directories(session + "/updates");
    office.fail["VIMGetMessageItem"] = {3};  // the first attachment
    int32_t found = 0;
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 0, 1),
              0);
    EXPECT_EQ(found, 1) << "the second was saved";
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(session + "/updates")) files.push_back(Read(e.path().string()));
    ASSERT_EQ(files.size(), 1u) << "the failed one is gone";
    // The saved file goes on with the trailer, so only its first six characters are compared.
    EXPECT_EQ(files[0].substr(0, 6), "SECOND");
    EXPECT_TRUE(office.messages[0].unread) << "read again next time";
    EXPECT_EQ(office.Count("VIMMarkMessageAsRead"), 0);
}

// The scan needs the inbox open and can run while the host has it open as well. It must then use
// the open one and leave it open, which the counts of opened and closed containers show.
TEST_F(MailBridge, AScanLeavesTheHostsInboxOpen) {
    auto& office = Install();
    standin_vim::Message m;
    m.id = 1;
    m.subject = "Hello";
    office.messages = {m};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    fs::create_directories(session + "/updates");
    int32_t found = 0;
    // The fifth argument is 1 here, so the return value reports the unread mail, one message
    // against none before. It does not depend on whether updates were found.
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 1, 1),
              1)
        << "one unread message";
    EXPECT_EQ(office.Count("VIMOpenMessageContainer"), 1) << "the open one is used";
    EXPECT_EQ(office.Count("VIMCloseMessageContainer"), 0);
    Page page(1, kWantSubject);
    int16_t count = 1;
    int32_t more = 0;
    EXPECT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk)
        << "the host's inbox is still open";
    EXPECT_STREQ(page.records[0].subject, "Hello");
    EXPECT_EQ(Call(28), kOk);
    EXPECT_EQ(office.Count("VIMCloseMessageContainer"), 1);
}

// Sends that end early, each for its own reason, and one that goes through for comparison. The
// checks cover the status, what the user was shown, the sent flag and that no message is left open
// in VIM.
TEST_F(MailBridge, SendsThatStopBeforeTheMessageGoes) {
    struct Case {
        const char* name;
        bool pending;
        int mayGoAhead;
        const char* type;  // of the one attachment; nullptr: none
        const char* path;
        int produceAnswer;
        int status;
        bool sent;
        std::vector<int> messages;
        const char* alert;  // nullptr: none
    } cases[] = {
        {"nobody pending and the host may go ahead", false, 1, nullptr, "", 0, kOk, false, {}, nullptr},
        {"the host may not go ahead", true, 0, nullptr, "", 0, kFailed, false, {20942}, nullptr},
        {"a plain file without a path", true, 1, "TEXT", "", 0, kFailed, false, {20813}, nullptr},
        {"a record the host cannot produce", true, 1, "Zel", "", 1, kFailed, false, {}, "Error with an attachment"},
        {"a file that is not there",
         true,
         1,
         "TEXT",
         "C:\\gone.txt",
         0,
         kFailed,
         false,
         {},
         "Error with an attachment"},
        {"a group the host produces", true, 1, "GROUP", "", 0, kOk, true, {}, nullptr},
    };
    auto& office = Install();
    Start();
    LogOn();
    ctx.subject = const_cast<char*>("s");
    ctx.body = const_cast<char*>("b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the pending list and the sent flag left by the row before.
        ASSERT_EQ(Call(44), kOk);
        if (c.pending) {
            ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1),
                      kOk);
        }
        log.messages.clear();
        log.mayGoAhead = c.mayGoAhead;
        log.produceAnswer = c.produceAnswer;
        win32::ClearUiLog();
        office.outbox.clear();
        // Counts add up over the whole test, so the first row compares with the value from before
        // its own send.
        int creates = office.Count("VIMCreateMessage");
        AttachmentEntry attachment = {};
        std::strcpy(attachment.name, "Group");
        if (c.type) {
            std::strcpy(attachment.type, c.type);
            std::strcpy(attachment.path, c.path);
            attachment.hostValue = 4;
        }
        ctx.attachments = &attachment;
        ctx.attachmentCount = c.type ? 1 : 0;
        EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), c.status);
        EXPECT_EQ(office.outbox.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(log.messages, c.messages);
        if (c.alert) {
            EXPECT_NE(Alerts().find(c.alert), std::string::npos) << Alerts();
        }
        int16_t count = 0;
        int32_t sentFlag = 0, value = 0;
        PendingRecipient* list = nullptr;
        ASSERT_EQ(Call(41, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&sentFlag),
                       reinterpret_cast<intptr_t>(&value), reinterpret_cast<intptr_t>(&list)),
                  kOk);
        // Having nobody to send to counts as done: the first row is marked as sent with an empty
        // outbox.
        EXPECT_EQ(sentFlag, c.status == kOk ? 1 : 0);
        if (!c.pending) {
            EXPECT_EQ(office.Count("VIMCreateMessage"), creates) << "no message made";
        }
        // A sent message is given up by VIMSendMessage and needs no close; the others have to be
        // closed.
        EXPECT_EQ(office.Count("VIMCreateMessage"), office.Count("VIMCloseMessage") + office.Count("VIMSendMessage"));
        if (c.sent) {
            ASSERT_EQ(office.outbox[0].items.size(), 2u);
            EXPECT_EQ(office.outbox[0].items[1].name, "Group");
            EXPECT_EQ(office.outbox[0].items[1].data, "REC");
            EXPECT_STREQ(attachment.path, "C:\\record4.zel");
        }
    }
    // The entry that ctx points to was local to the loop. With a count of 0 the context no longer
    // offers it to the calls in TearDown.
    ctx.attachmentCount = 0;
}

// Makes one VIM call after another fail and checks that the selector fails with the text that
// belongs to its operation. The lambdas share count, next and the handle by reference, and those
// that read lists set count again before each use.
TEST_F(MailBridge, VimFailuresAreToldWithTheirTexts) {
    auto& office = Install();
    standin_vim::Message m;
    m.id = 1;
    office.messages = {m};
    office.bookNames = {"Company"};
    Start();
    LogOn();
    MessageRef ref = {};
    ref.ref = {1, 0};
    int16_t count = 2;
    vim::Position next = 0;
    HGLOBAL names = WeftNewHandle(2 * 256);
    // Status 1 has no text of its own: the host's text for the operation is shown.
    struct Case {
        const char* entry;
        // Selectors that must succeed first, such as opening the inbox before a message can be
        // removed from it.
        std::vector<int> before;
        std::function<int()> call;
        int status;
        int message;  // 0: a stop alert instead
        const char* alert;
    } cases[] = {
        {"VIMOpenAddressBook", {}, [&] { return Call(23); }, kFailed, 21018, nullptr},
        {"VIMCloseAddressBook", {23}, [&] { return Call(24); }, kFailed, 21019, nullptr},
        {"VIMEnumerateAddressBooks",
         {},
         [&] {
             count = 2;
             return Call(25, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                         reinterpret_cast<intptr_t>(names));
         },
         kFailed,
         21044,
         nullptr},
        {"VIMOpenMessageContainer", {}, [&] { return Call(27); }, kFailed, 20982, nullptr},
        {"VIMCloseMessageContainer", {27}, [&] { return Call(28); }, kFailed, 20983, nullptr},
        {"VIMRemoveMessage",
         {27},
         [&] { return Call(33, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&ref)); },
         kFailed,
         20979,
         nullptr},
        {"VIMMarkMessageAsRead",
         {27},
         [&] { return Call(35, reinterpret_cast<intptr_t>(&ref)); },
         kFailed,
         20984,
         nullptr},
        {"VIMEnumerateMsgAttrValues",
         {27},
         [&] {
             count = 2;
             return Call(32, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 0, 0, 0, 0,
                         reinterpret_cast<intptr_t>(names));
         },
         kFailed,
         0,
         "Error getting folder list."},
        {"VIMCloseSession", {}, [&] { return Call(20); }, kFailed, 20813, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        for (int selector : c.before) ASSERT_EQ(Call(selector), kOk) << selector;
        log.messages.clear();
        win32::ClearUiLog();
        // Scripted after the preparing selectors, so that it is the tested call that meets the
        // failure.
        office.fail[c.entry] = {1};
        EXPECT_EQ(c.call(), c.status);
        EXPECT_EQ(log.messages, c.message ? std::vector<int>{c.message} : std::vector<int>{});
        if (c.alert) {
            EXPECT_NE(Alerts().find(c.alert), std::string::npos) << Alerts();
        }
        (void)Call(24);  // whatever the case left open is closed again; a failure here is not the case's
        (void)Call(28);  // as above
    }
    // VIM did not close the session, so neither the host's table nor selector 15 may claim that it
    // is gone; the host can try again.
    EXPECT_EQ(systems[1].loggedOn, 1) << "a failed log-off keeps the session";
    int32_t open = 0;
    EXPECT_EQ(Call(15, reinterpret_cast<intptr_t>(&open)), kOk);
    EXPECT_EQ(open, 1);
    WeftDisposeHandle(names);
}

}  // namespace
