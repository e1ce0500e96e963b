/*
 * Plays the host for the mail module, answering its callbacks from settable fields and noting what
 * they were given. The lambdas capture nothing, so they reach the running test's state through
 * g_log, which SetUp points at the fixture's log before the module is loaded. Requests go the
 * other way through Call, which passes a selector and the shared ctx to the module's CallCode
 * entry. Start obtains the record that TearDown later checks, and LogOn relies on the account that
 * Install puts into the post office.
 */
#pragma once
// Test helpers of the mail extension: a stand-in host (a context record and
// recording callbacks) and the fixture that loads the module and, on request,
// the stand-in VIM library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mailbridge/mailbridge.h"
#include "outside/weft/weft.h"
#include "standin_vim/post_office.h"
#include "testkit/binary_path.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "win32/ui_script.h"
#include "win32/user.h"

namespace mailbridge_test {

using namespace mailbridge;
namespace fs = std::filesystem;

// What the host's callbacks saw.
struct HostLog {
    std::vector<int> messages;
    std::vector<std::string> passwords;  // what the prompt typed each time
    std::deque<std::string> typed;       // answers of the prompt; "" cancels
    std::vector<int> progress;
    std::vector<std::string> lines;
    std::vector<StatusRecord> status;
    // Starts at -1 so that a test can tell "never called" from a call with a count of 0.
    int sentCount = -1;
    int yes = 1;
    std::vector<std::string> asked;
    std::vector<std::string> blocks;
    int mayGoAhead = 1;
    // One list for several callbacks, so a test can check their relative order, e.g. "must 5 2"
    // followed by "before".
    std::vector<std::string> host;  // the queued-send and report slots, in order
    int mustSendNow = 1;
    int queuedAnswer = 0;
    int reportAnswer = 0;
    // Any nonzero value is returned by produceAttachment as is, and no file is written.
    int produceAnswer = 0;
};
// The callbacks dereference this without a check, so it must be set before any of them runs.
inline HostLog* g_log = nullptr;

inline const Win32StringEntry kHostStrings[] = {{20834, "Inbox"},      {20074, "upd"},  {21027, "Mail"},
                                                {21036, "PostOffice"}, {21037, "User"}, {21038, "Mode"},
                                                {21078, "LoginMode"}};
inline const Win32ExportEntry kNoExports[] = {{0, nullptr, nullptr}};
// The 7 is the number of rows in kHostStrings and must change with it.
inline const Win32PluginExports kHostTable = {WIN32_PLUGIN_EXPORTS_VERSION, kNoExports, 0, kHostStrings, 7, nullptr};

inline HostCallbacks MakeCallbacks() {
    HostCallbacks h = {};
    h.sent = [](HostContext*, PendingRecipient*, int count) { g_log->sentCount = count; };
    h.message = [](HostContext*, int id) { g_log->messages.push_back(id); };
    h.mayGoAhead = [](HostContext*, int) { return g_log->mayGoAhead; };
    h.attachmentType = [](HostContext*, const char* name, int) { return std::strstr(name, ".zel") ? 1 : 0; };
    h.produceAttachment = [](HostContext*, int32_t value, const char*, char* path) {
        if (g_log->produceAnswer) return g_log->produceAnswer;
        std::snprintf(path, MAX_PATH, "C:\\record%d.zel", value);
        std::ofstream(std::string(getenv("COMPANION_SESSION")) + "/record" + std::to_string(value) + ".zel") << "REC";
        return 0;
    };
    h.writeBlock = [](HostContext*, const char* buffer, int length, int file) {
        // Recorded before the write, so a block whose write fails still shows up in the log.
        g_log->blocks.emplace_back(buffer, length);
        return WeftWriteFile(file, buffer, length) == length ? 0 : 1;
    };
    h.writeHeader = [](HostContext*, MessageRecord*, int file) { return WeftWriteFile(file, "HDR\n", 4) == 4 ? 0 : 1; };
    h.writeSystemName = [](HostContext*, int, char* place) { std::strcpy(place, "cc:Mail"); };
    h.showStatus = [](HostContext*, int, const char* text) { g_log->lines.push_back(text); };
    h.endStatus = [](HostContext*) {};
    h.askPassword = [](HostContext* ctx, void*) {
        // An empty answer is not popped: it stays at the front and cancels later prompts too,
        // until the test changes typed.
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
    h.beginStatus = [](StatusRecord* s) {
        g_log->status.push_back(*s);
        return 1;
    };
    h.statusLine = [](const char* text) { g_log->lines.push_back(text); };
    h.progress = [](int step) { g_log->progress.push_back(step); };
    h.endDisplay = []() {};
    // Doubles one recipient list, with sizes in bytes; a kind other than 0x100 or 0x200 means the
    // bcc list. From the fixture's 64 it succeeds six times, up to 4096, and then returns 1 with
    // the list untouched. The list must come from malloc, and realloc may move it.
    h.growList = [](HostContext* ctx, char** list, int kind, int) {
        int32_t* cap = kind == 0x100 ? &ctx->toCapacity : kind == 0x200 ? &ctx->ccCapacity : &ctx->bccCapacity;
        if (*cap >= 4096) return 1;
        *list = static_cast<char*>(realloc(*list, *cap * 2));
        *cap *= 2;
        return 0;
    };
    // count is the new total, not the number to add; existing entries are kept and added ones are
    // uninitialised.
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
    h.reportPending = [](HostContext*, int id, PendingRecipient*, int count) {
        g_log->host.push_back("report " + std::to_string(id) + " " + std::to_string(count));
        return g_log->reportAnswer;
    };
    return h;
}

class MailBridge : public testkit::TempDirTest {
protected:
    void SetUp() override {
        session = dir.path().string() + "/session";
        // Set before the module loads; produceAttachment reads it as well.
        setenv("COMPANION_SESSION", session.c_str(), 1);
        unsetenv("TMP");
        unsetenv("TEMP");
        g_log = &log;
        fs::create_directories(session + "/WINDOWS");
        ASSERT_TRUE(WeftSetResourceInstance(win32::RegisterStaticModule(&kHostTable)));
        win32::ClearUiLog();
        win32::ClearUiScript();
        module = LoadLibrary(testkit::BinaryPath("mailbridge.so").c_str());
        ASSERT_NE(module, nullptr);
        call = reinterpret_cast<CallCodeProc>(GetProcAddress(module, "CallCode"));
        ASSERT_NE(call, nullptr);
        std::memset(systems, 0, sizeof systems);
        systems[0].id = 7;
        std::strcpy(systems[0].name, "Other");
        systems[1].id = 9;
        // Differs only in case from the "cc:Mail" that writeSystemName supplies.
        std::strcpy(systems[1].name, "CC:MAIL");
        ctx.contextId = 42;
        // ctx points into the fixture's own arrays, so a test can edit path, user or password
        // directly.
        ctx.postOfficePath = path;
        ctx.userName = user;
        ctx.password = password;
        ctx.mailSystems = systems;
        ctx.mailSystemCount = 2;
        ctx.toCapacity = ctx.ccCapacity = ctx.bccCapacity = 64;
        callbacks = MakeCallbacks();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, hence the null checks
        // here. Selectors 14 and 3 are sent only if a record was obtained, and while the module is
        // still loaded.
        if (call && record) {
            (void)Call(14);
            (void)Call(3);
        }
        if (module) FreeLibrary(module);
        if (vim_module) FreeLibrary(vim_module);
        unsetenv("COMPANION_SESSION");
    }

    // Unused arguments default to 0, and the tenth is always 0. The result keeps only its low 16
    // bits, so a returned -1 reads as 65535.
    int Call(int selector, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0,
             intptr_t a8 = 0, intptr_t a9 = 0, intptr_t a11 = 0, intptr_t a12 = 0) {
        return static_cast<int>(call(selector, &ctx, a3, a4, a5, a6, a7, a8, a9, 0, a11, a12) & 0xFFFF);
    }
    // Puts a stand-in VIM where the module looks and takes its post office.
    standin_vim::PostOffice& Install(const std::string& variant = "full") {
        std::string built = testkit::BinaryPath("peers/vim/standin_vim_" + variant + ".so");
        // Throws if the link already exists, so Install can run once per test.
        fs::create_symlink(built, session + "/WINDOWS/VIM32.DLL");
        // Opens the same file the link leads to, so that the post office filled in here is the one
        // the module works with.
        vim_module = LoadLibrary(built.c_str());
        EXPECT_NE(vim_module, nullptr);
        po = reinterpret_cast<StandinVimPostOfficeProc>(GetProcAddress(vim_module, "StandinVimPostOffice"))();
        po->passwords["Ann Lee"] = "secret";
        po->books[""] = {{"Ann Lee", "", 97, "Ann Lee at HQ"}};
        return *po;
    }
    // A failed ASSERT leaves only this helper, not the calling test; the same holds for LogOn.
    void Start() {
        ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&record), reinterpret_cast<intptr_t>(&callbacks)), kOk);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(Call(13), kOk);
    }
    void LogOn() {
        ASSERT_TRUE(WeftWritePrefsString(21027, 21036, "\\\\server\\po"));
        ASSERT_TRUE(WeftWritePrefsString(21027, 21037, "Ann Lee"));
        // Replaces any queued answers with a single one, so a second password prompt would be
        // cancelled.
        log.typed = {"secret"};
        ASSERT_EQ(Call(19), kOk);
    }
    // Everything shown in alerts so far, one text a line.
    std::string Alerts() {
        std::string all;
        for (const std::string& l : win32::UiLog()) all += l + "\n";
        return all;
    }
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
    // Kept as a member because Start hands its address to the module.
    HostCallbacks callbacks;
    MailSystemEntry systems[2];
    char path[260] = {}, user[1024] = {}, password[256] = {};
    HostContext ctx = {};
    testkit::ManualClock clock;
    // Built from clock, so it must be declared after it; it is then also destroyed first.
    testkit::ScopedManualClock scoped{clock};
};

}  // namespace mailbridge_test
