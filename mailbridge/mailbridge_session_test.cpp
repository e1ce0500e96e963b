// The VIM session: log-on with the password prompt and its failures, the
// default session information, and the background program in mobile mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "mailbridge_test_support.h"
#include "win32/profile.h"
#include "win32/windows.h"

namespace {

using namespace mailbridge_test;

// Log-on tries VIM once before prompting, then once for each typed password. The accepted password
// stays in the host's buffer with its bits inverted, and the post office and user come from the
// preferences.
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
    // The subscript binds before the tilde, so each letter is inverted on its own: 's' is 0x73 and
    // is kept as 0x8C. The cast brings the promoted int back to a char.
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], static_cast<char>(~"secret"[i])) << "complemented";
    int32_t open = 0;
    EXPECT_EQ(Call(15, reinterpret_cast<intptr_t>(&open)), kOk);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(Call(19), kOk) << "already open";
    // Three opens in all: the one before the prompt, "wrong" and "secret". The second selector 19
    // finds the session open and adds none.
    EXPECT_EQ(office.Count("VIMOpenSession"), 3);
    for (const std::string& c : office.calls) EXPECT_EQ(c.find("secret"), std::string::npos) << c;

    EXPECT_EQ(Call(20), kOk);
    EXPECT_EQ(systems[1].loggedOn, 0);
    EXPECT_EQ(log.lines.back(), "Logging off of cc:Mail");
    EXPECT_EQ(office.openSessions, 0);
}

// Three prompts are the most a log-on gives, so the "secret" in fourth place is not reached. An
// error other than a refused password ends the attempt without a prompt, and status 23 is accepted
// as an open session after a message.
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
        // 5 is neither result, so a log-on that left the field untouched would be noticed.
        systems[1].loggedOn = 5;
        EXPECT_EQ(Call(19), c.status);
        EXPECT_EQ(log.messages, c.messages);
        EXPECT_EQ(systems[1].loggedOn, c.status == kOk ? 1 : 0);
        EXPECT_EQ(std::string(password).find_first_of("abc"), std::string::npos) << "no typed text is left";
        if (c.status == kOk) {
            ASSERT_EQ(Call(20), kOk);
        }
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
    // The last argument 1 asks the user first and the script answers No. mobileSent is cleared
    // even so, while with 0 the program starts without a question.
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 1), kOk);
    EXPECT_EQ(systems[1].mobileSent, 0);
    EXPECT_FALSE(fs::exists(session + "/ccbkgrnd.log")) << "the user said no";
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 0), kOk);
    std::string logged;
    // The program is a separate process and runs in real time, so the manual clock cannot help
    // here. The loop waits at most 200 times 50 ms, ten seconds, for the closing "end" line; a
    // missing log reads as empty text.
    for (int i = 0; i < 200 && logged.find("end\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logged = Read(session + "/ccbkgrnd.log");
    }
    EXPECT_NE(logged.find("cwd " + session + "/Mail Tools\n"), std::string::npos) << logged;
    // The password is kept inverted in the host's buffer but has to reach the program in plain
    // form, so this also checks that the inversion is undone.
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
    // EnumWindows starts with the topmost window, and returning FALSE stops it there. Stopping
    // early makes EnumWindows itself return FALSE, so its result is discarded.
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
    // A started program would need a moment to write its log, so checking at once would prove
    // nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(session + "/ccbkgrnd.log"));
    int32_t mode = 0;
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&mode), 0, 0, 0, 1024), kOk);
    EXPECT_EQ(mode, 1);
    ASSERT_TRUE(DestroyWindow(other));
    ASSERT_TRUE(DestroyWindow(router));

    // A quote in the user name would split the command line: refused.
    std::strcpy(user, "Ann\" x");
    EXPECT_EQ(Call(51, 0, 0, 0, 0, 0), kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(session + "/ccbkgrnd.log"));
}

TEST_F(MailBridge, DefaultSessionInformation) {
    auto& office = Install();
    office.defaultPath = "\\\\main\\po";
    office.defaultUser = "Di Ng";
    Start();
    // The "x" in both buffers shows that the answers overwrite them. The user name is the first
    // output and the post office path the second.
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
    office.fail["VIMGetDefaultSessionInfo"] = {1};
    EXPECT_EQ(Call(21, reinterpret_cast<intptr_t>(name), reinterpret_cast<intptr_t>(where)), kFailed);
    EXPECT_EQ(log.messages, std::vector<int>{21017});
}

TEST_F(MailBridge, LogOnWithVimsDefaultSession) {
    auto& office = Install();
    office.defaultPath = "\\\\main\\po";
    office.defaultUser = "Ann Lee";
    Start();
    log.typed = {"secret"};
    ASSERT_EQ(Call(19), kOk);
    EXPECT_STREQ(path, "\\\\main\\po");
    EXPECT_STREQ(user, "Ann Lee");
    // The open is the fourth call from the end because three more calls are logged after it. A
    // change in what log-on reads afterwards moves this index.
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
    // The queued answer is still there, so the failure came before askPassword was called.
    EXPECT_EQ(log.typed.size(), 1u) << "never asked for the password";
    EXPECT_EQ(systems[1].loggedOn, 0);
}

TEST_F(MailBridge, LogOnWithoutAPassword) {
    auto& office = Install();
    // When VIM accepts the first open, log-on is finished: one open and no prompt.
    office.needsLogin = false;
    Start();
    EXPECT_EQ(Call(19), kOk);
    EXPECT_TRUE(log.passwords.empty()) << "no prompt";
    EXPECT_EQ(systems[1].loggedOn, 1);
    EXPECT_EQ(office.Count("VIMOpenSession"), 1);
}

}  // namespace
