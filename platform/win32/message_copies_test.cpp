// Messages from another process whose values are not what their kind says: a
// child writes the datagrams a hostile process of the same user could, past
// every check PostMessage and SendMessage make, to a window of this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "test_util.h"
#include "win32/dde.h"
#include "win32/windows.h"

namespace {

using win32_test::SessionTest;
using Win32HostileMessages = SessionTest;

std::vector<std::string> g_got;
constexpr char kTitle[] = "SafeTitle";

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out.empty() ? "-" : out;
}

template <typename T>
std::string Bytes(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A DDE block as it travels: where it came from, its size and its bytes.
std::string Block(const std::string& bytes) {
    return Bytes<int32_t>(1) + Bytes<uint64_t>(0x5000) + Bytes<uint64_t>(bytes.size()) + bytes;
}

void PumpAll() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Logs what reaches it, and treats it as the default procedure would.
LRESULT RecordProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_SETTEXT: {
            std::string text = lp ? reinterpret_cast<LPCSTR>(lp) : "(null)";
            if (text == "nest") {
                // A procedure that runs a message loop before it is done with lParam.
                PumpAll();
                text += "/" + std::string(reinterpret_cast<LPCSTR>(lp));
            }
            g_got.push_back("settext:" + text);
            return DefWindowProc(w, m, wp, lp);
        }
        case WM_GETTEXT: g_got.push_back("gettext:" + std::to_string(wp)); return DefWindowProc(w, m, wp, lp);
        case WM_CREATE: g_got.push_back("create"); return 0;
        case WM_TIMER: g_got.push_back("timer:" + std::to_string(wp) + ":" + std::to_string(lp)); return 0;
        case WM_DDE_EXECUTE: {
            auto block = reinterpret_cast<HGLOBAL>(lp);
            std::string text(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
            GlobalUnlock(block);
            GlobalFree(block);
            g_got.push_back("execute:" + text);
            return 0;
        }
        case WM_DDE_DATA: {
            UINT_PTR data = 0, item = 0;
            if (!UnpackDDElParam(m, lp, &data, &item)) {
                g_got.push_back("data:nopair");
                return 0;
            }
            FreeDDElParam(m, lp);
            auto block = reinterpret_cast<HGLOBAL>(data);
            g_got.push_back("data:" + std::to_string(GlobalSize(block)) + ":" + std::to_string(item));
            GlobalFree(block);
            return 0;
        }
        case WM_DDE_ACK: g_got.push_back("ack:" + std::to_string(lp)); return 0;
        default: return DefWindowProc(w, m, wp, lp);
    }
}

HWND RecordWindow() {
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, "RecordWindow", &existing)) {
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = "RecordWindow";
        EXPECT_NE(RegisterClass(&wc), 0);
    }
    HWND w = CreateWindowEx(0, "RecordWindow", kTitle, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr) << GetLastError();
    return w;
}

class HostileChild : public testkit::ChildProcess {
public:
    HostileChild() : testkit::ChildProcess(testkit::BinaryPath("win32_window_child")) {}
    // The child's answer to one raw datagram, this thread serving its
    // messages meanwhile.
    std::string Raw(const std::string& kind, HWND window, UINT message, uint64_t wparam, uint64_t lparam,
                    const std::string& payload, pid_t claimed = 0) {
        std::string line = "raw " + kind + " " + std::to_string(reinterpret_cast<uintptr_t>(window)) + " " +
                           std::to_string(message) + " " + std::to_string(wparam) + " " + std::to_string(lparam) + " " +
                           Hex(payload);
        if (claimed) line += " " + std::to_string(claimed);
        auto answer = std::async(std::launch::async, [this, line] { return Send(line); });
        while (answer.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) PumpAll();
        PumpAll();  // a post is in this thread's socket by the time the child answers
        return answer.get();
    }
};

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

TEST_F(Win32HostileMessages, EachKindIsRebuiltFromItsPayloadOrRefused) {
    HostileChild child;
    HWND w = RecordWindow();
    const uint64_t bare = 0x1234;  // a number that is nobody's memory here
    const std::string title = kTitle;
    struct Case {
        const char* what;
        const char* kind;
        UINT message;
        uint64_t wparam;
        uint64_t lparam;
        std::string payload;
        bool claim_to_be_us;
        std::string answer;  // the child's answer
        std::string got;     // what the procedure saw
        std::string title;   // the window's title after
    };
    const Case cases[] = {
        {"text without its text", "send", WM_SETTEXT, 0, bare, "", false, "0 -", "", title},
        {"posted text without its text", "post", WM_SETTEXT, 0, bare, "", false, "ok", "", title},
        {"a sender that claims to be this process", "post", WM_SETTEXT, 0, bare, "", true, "ok", "", title},
        {"text with its text", "send", WM_SETTEXT, 0, bare, std::string("TNew\0tail", 9), false, "1 -", "settext:New",
         "New"},
        {"a null text", "send", WM_SETTEXT, 0, 0, "", false, "1 -", "settext:(null)", ""},
        {"a buffer to fill", "send", WM_GETTEXT, 64, bare, "", false, "9 " + Hex(title), "gettext:64", title},
        {"a buffer with a text payload", "send", WM_GETTEXT, 4, bare, "Tx", false, "3 " + Hex("Saf"), "gettext:4",
         title},
        {"a buffer of a huge size", "send", WM_GETTEXT, uint64_t{1} << 40, bare, "", false, "9 " + Hex(title),
         "gettext:65536", title},
        {"a posted buffer", "post", WM_GETTEXT, 64, bare, "", false, "ok", "", title},
        {"a structure that does not travel", "send", WM_CREATE, 0, bare, "", false, "0 -", "", title},
        {"a timer with a procedure to call", "post", WM_TIMER, 5, bare, "", false, "ok", "timer:5:0", title},
        {"an execute without its block", "post", WM_DDE_EXECUTE, 0, bare, "", false, "ok", "", title},
        {"an execute with its block", "post", WM_DDE_EXECUTE, 0, bare, "B" + Block("[Go]"), false, "ok", "execute:[Go]",
         title},
        {"a data pair naming a number as its block", "post", WM_DDE_DATA, 0, bare,
         std::string("Pr") + Bytes<uint64_t>(bare) + "r" + Bytes<uint64_t>(7), false, "ok", "", title},
        {"a data pair with a block where the atom goes", "post", WM_DDE_DATA, 0, bare,
         "Pb" + Block("x") + "b" + Block("y"), false, "ok", "", title},
        {"a data pair cut short", "post", WM_DDE_DATA, 0, bare, "Pb" + Block("abcd").substr(0, 22), false, "ok", "",
         title},
        {"a data pair with its block", "post", WM_DDE_DATA, 0, bare, "Pb" + Block("abcdef") + "r" + Bytes<uint64_t>(7),
         false, "ok", "data:6:7", title},
        {"a data pair without a pair", "post", WM_DDE_DATA, 0, bare, "", false, "ok", "", title},
        {"an acknowledgement sent with more than atoms", "send", WM_DDE_ACK, 0, uint64_t{1} << 36, "", false, "0 -", "",
         title},
        {"an acknowledgement sent with atoms", "send", WM_DDE_ACK, 0, 0x00020001, "", false, "0 -", "ack:131073",
         title},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetWindowText(w, kTitle));
        g_got.clear();
        EXPECT_EQ(child.Raw(c.kind, w, c.message, c.wparam, c.lparam, c.payload, c.claim_to_be_us ? getpid() : 0),
                  c.answer);
        EXPECT_EQ(Joined(g_got), c.got);
        char now[64] = {};
        GetWindowText(w, now, sizeof now);
        EXPECT_EQ(std::string(now), c.title);
    }
    DestroyWindow(w);
}

TEST_F(Win32HostileMessages, SendMessageCopiesTheAnswerIntoTheCallersBufferOnly) {
    HostileChild child;
    HWND theirs = reinterpret_cast<HWND>(std::stoull(child.Send("window wordsteer LongerTitleThanTheBuffer")));
    auto pumped = std::async(std::launch::async, [&child] { return child.Send("pump 1"); });
    // Guard bytes after the buffer stay as they are.
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(SendMessage(theirs, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(buffer)), 5);
    EXPECT_EQ(std::string(buffer), "Longe");
    EXPECT_EQ(std::string(buffer + 6, 6), "######");
    // A post of a message whose answer fills a buffer cannot go to another process.
    EXPECT_FALSE(PostMessage(theirs, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)));
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    EXPECT_TRUE(PostMessage(theirs, WM_USER + 1, 0, 0));
    EXPECT_EQ(pumped.get(), "401:0:0");
}

TEST_F(Win32HostileMessages, QueuedCopiesLiveAsLongAsTheirMessages) {
    HostileChild child;
    HWND w = RecordWindow();
    g_got.clear();
    // More posts wait than any fixed number of kept copies, before this thread looks.
    std::string want;
    for (int i = 0; i < 40; ++i) {
        std::string text = "text" + std::to_string(i);
        ASSERT_EQ(
            child.Send("raw post " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " 12 0 1 " + Hex("T" + text)),
            "ok");
        want += (want.empty() ? "settext:" : " settext:") + text;
    }
    // One more whose procedure runs a loop that takes other messages first.
    ASSERT_EQ(child.Send("raw post " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " 12 0 1 " + Hex("Tnest")),
              "ok");
    ASSERT_EQ(child.Send("raw post " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " 12 0 1 " + Hex("Tlast")),
              "ok");
    MSG m;
    while (g_got.size() < 42 && GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
    want += " settext:last settext:nest/nest";
    EXPECT_EQ(Joined(g_got), want);
    DestroyWindow(w);
}

TEST_F(Win32HostileMessages, OnlyTimersThisThreadSetHaveTheirProceduresCalled) {
    HostileChild child;
    HWND w = RecordWindow();
    static int called = 0;
    called = 0;
    ASSERT_EQ(SetTimer(w, 9, 60000, [](HWND, UINT, UINT_PTR, DWORD) { ++called; }), 9u);
    g_got.clear();
    // The lParam of a posted WM_TIMER is the address of this process's own
    // timer procedure or anything else: it is never called.
    const uint64_t address = reinterpret_cast<uint64_t>(&PumpAll);
    EXPECT_EQ(child.Raw("post", w, WM_TIMER, 3, address, ""), "ok");
    EXPECT_EQ(child.Raw("post", w, WM_TIMER, 4, 0x1234, ""), "ok");
    EXPECT_EQ(Joined(g_got), "timer:3:0 timer:4:0");
    EXPECT_EQ(called, 0);
    // A message naming a timer this thread set runs that timer's procedure.
    EXPECT_EQ(child.Raw("post", w, WM_TIMER, 9, 0x1234, ""), "ok");
    EXPECT_EQ(called, 1);
    // In this process too, a WM_TIMER's lParam is not what is called.
    MSG forged{};
    forged.hwnd = w;
    forged.message = WM_TIMER;
    forged.wParam = 5;
    forged.lParam = static_cast<LPARAM>(address);
    g_got.clear();
    DispatchMessage(&forged);
    EXPECT_EQ(Joined(g_got), "timer:5:" + std::to_string(address));
    EXPECT_TRUE(KillTimer(w, 9));
    DestroyWindow(w);
}

}  // namespace
