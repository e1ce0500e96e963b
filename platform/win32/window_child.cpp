// Child helper for the tests of windows, messages and DDE between processes:
// makes windows whose procedure logs what reaches them, pumps messages, sends,
// posts and serves DDE. Started under another name (as a registered program),
// it waits the given milliseconds, makes an "IdleProbe" window and runs its
// message loop until the window is closed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "testkit/child_loop.h"
#include "win32/dde.h"
#include "win32/windows.h"
#include "window_internal.h"

namespace {

std::string g_log;
int g_entries = 0;
int g_wanted = 0;

void Log(const std::string& entry) {
    if (!g_log.empty()) g_log += " ";
    g_log += entry;
    // Sent messages are served inside GetMessage, which returns only for a
    // posted one: a WM_NULL lets the loop see that enough has come.
    if (++g_entries == g_wanted) PostMessage(nullptr, WM_NULL, 0, 0);
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string ToHex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string Hex(UINT v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// 0x500 answers wParam + lParam; 0x501 sends 0x502 (lParam, 0) back to the
// window wParam and answers its answer + 1; WM_CLOSE ends the loop.
LRESULT LogProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_WININICHANGE) {
        Log("1a:" + std::string(lp ? reinterpret_cast<const char*>(lp) : "(null)"));
        return 0;
    }
    if (m == WM_TIMER) {
        Log("113:" + std::to_string(wp));
        return 0;
    }
    if (m == WM_CLOSE) {
        DestroyWindow(w);
        PostQuitMessage(3);
        return 0;
    }
    if (m < WM_USER) return DefWindowProc(w, m, wp, lp);
    Log(Hex(m) + ":" + std::to_string(wp) + ":" + std::to_string(lp));
    if (m == 0x500) return static_cast<LRESULT>(wp) + lp;
    if (m == 0x501) return SendMessage(reinterpret_cast<HWND>(wp), 0x502, static_cast<WPARAM>(lp), 0) + 1;
    return 0;
}

bool RegisterLogClass(const std::string& name) {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, name.c_str(), &existing)) return true;
    WNDCLASS wc{};
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = name.c_str();
    return RegisterClass(&wc) != 0;
}

HWND MakeWindow(const std::string& cls, const std::string& title) {
    if (!RegisterLogClass(cls)) return nullptr;
    return CreateWindowEx(0, cls.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                          nullptr);
}

HWND Window(const std::string& s) { return reinterpret_cast<HWND>(std::strtoull(s.c_str(), nullptr, 0)); }
uint64_t Number(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 0); }

// ---- a DDE server in the manner of a fax program's ----
DWORD g_dde = 0;
HSZ g_topic = nullptr;
std::string g_poked;

std::string Text(HSZ hsz) {
    char b[256] = {};
    DdeQueryString(g_dde, hsz, b, sizeof b, CP_WINANSI);
    return b;
}

std::string DataText(HDDEDATA data) {
    DWORD n = DdeGetData(data, nullptr, 0, 0);
    std::string s(n, '\0');
    DdeGetData(data, reinterpret_cast<LPBYTE>(s.data()), n, 0);
    return s.substr(0, s.find('\0'));
}

// Accepts its topic; refuses an execute that begins "[Refuse", a poke of any
// item but "Sendfax" and a request of any item but "CanIPrint" and "LastPoke".
HDDEDATA ServerCallback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT:
            Log("connect:" + Text(hsz1) + "@" + Text(hsz2));
            return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(DdeCmpStringHandles(hsz1, g_topic) == 0));
        case XTYP_EXECUTE: {
            std::string command = DataText(data);
            Log("execute:" + command);
            return reinterpret_cast<HDDEDATA>(
                static_cast<uintptr_t>(command.rfind("[Refuse", 0) == 0 ? DDE_FNOTPROCESSED : DDE_FACK));
        }
        case XTYP_POKE: {
            std::string item = Text(hsz2);
            std::string value = DataText(data);
            Log("poke:" + item + ":" + std::to_string(format) + ":" + value);
            if (item != "Sendfax") return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(DDE_FNOTPROCESSED));
            g_poked = value;
            return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(DDE_FACK));
        }
        case XTYP_REQUEST: {
            std::string item = Text(hsz2);
            Log("request:" + item + ":" + std::to_string(format));
            std::string answer;
            if (item == "CanIPrint") {
                answer = "YES";
            } else if (item == "LastPoke") {
                answer = g_poked;
            } else {
                return nullptr;
            }
            return DdeCreateDataHandle(g_dde, reinterpret_cast<LPBYTE>(answer.data()),
                                       static_cast<DWORD>(answer.size() + 1), 0, hsz2, format, 0);
        }
        case XTYP_DISCONNECT: Log("disconnect"); return nullptr;
        default: return nullptr;
    }
}

int IdleProbe(int argc, char** argv) {
    int delay = argc > 1 ? std::atoi(argv[1]) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (!MakeWindow("IdleProbe", "ready")) return 1;
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string self = argv[0];
    if (self.substr(self.find_last_of('/') + 1) != "win32_window_child") return IdleProbe(argc, argv);
    testkit::ChildCommands c;
    // window <class> <title>: a hidden window; answers its handle.
    c["window"] = [](const testkit::ChildArgs& a) {
        HWND w = MakeWindow(a.at(1), a.size() > 2 ? a[2] : "");
        return w ? std::to_string(reinterpret_cast<uintptr_t>(w)) : "error " + std::to_string(GetLastError());
    };
    c["thread"] = [](const testkit::ChildArgs&) { return std::to_string(GetCurrentThreadId()); };
    // pump <n>: runs the message loop until n entries are logged or WM_QUIT
    // comes; answers the log (and "quit <code>" after a WM_QUIT).
    c["pump"] = [](const testkit::ChildArgs& a) {
        int n = std::atoi(a.at(1).c_str());
        g_log.clear();
        g_entries = 0;
        g_wanted = n;
        MSG m;
        std::string end;
        while (g_entries < n) {
            if (!GetMessage(&m, nullptr, 0, 0)) {
                end = " quit " + std::to_string(m.wParam);
                break;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        return g_log + end;
    };
    // send|post <window> <message> <wParam> <lParam>
    c["send"] = [](const testkit::ChildArgs& a) {
        LRESULT r = SendMessage(Window(a.at(1)), static_cast<UINT>(Number(a.at(2))), Number(a.at(3)),
                                static_cast<LPARAM>(Number(a.at(4))));
        return std::to_string(r);
    };
    c["post"] = [](const testkit::ChildArgs& a) {
        return PostMessage(Window(a.at(1)), static_cast<UINT>(Number(a.at(2))), Number(a.at(3)),
                           static_cast<LPARAM>(Number(a.at(4))))
                   ? std::string("ok")
                   : "error " + std::to_string(GetLastError());
    };
    // raw <post|send> <window> <message> <wParam> <lParam> <payload hex|-> [pid]:
    // a datagram as a hostile process would write it, past everything
    // PostMessage and SendMessage check, claiming to come from `pid` (its own
    // by default). A send answers "<result> <answer payload hex>" (or
    // "noanswer" within 3 s).
    c["raw"] = [](const testkit::ChildArgs& a) {
        win32::detail::WindowRecord r;
        if (!win32::detail::FindWindowRecord(Window(a.at(2)), &r)) return std::string("nowindow");
        win32::detail::WireMessage m;
        const bool send = a.at(1) == "send";
        m.kind = send ? win32::detail::WireKind::kSend : win32::detail::WireKind::kPost;
        static uint64_t next = 1000;
        m.id = ++next;
        m.from_pid = a.size() > 7 ? static_cast<pid_t>(Number(a[7])) : getpid();
        m.from_tid = static_cast<pid_t>(GetCurrentThreadId());
        m.hwnd = Number(a.at(2));
        m.message = static_cast<uint32_t>(Number(a.at(3)));
        m.wparam = Number(a.at(4));
        m.lparam = static_cast<int64_t>(Number(a.at(5)));
        if (a.at(6) != "-") m.payload = FromHex(a.at(6));
        if (!win32::detail::SendWire(r.pid, r.tid, m)) return "error " + std::to_string(GetLastError());
        if (!send) return std::string("ok");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            win32::detail::WireMessage reply;
            if (!win32::detail::ReceiveWire(100, &reply)) continue;
            if (reply.kind == win32::detail::WireKind::kReply && reply.id == m.id) {
                return std::to_string(reply.result) + " " + (reply.payload.empty() ? "-" : ToHex(reply.payload));
            }
        }
        return std::string("noanswer");
    };
    // show <window> <SW_ command>: answers ShowWindow's answer.
    c["show"] = [](const testkit::ChildArgs& a) {
        return std::to_string(ShowWindow(Window(a.at(1)), static_cast<int>(Number(a.at(2)))));
    };
    // die <ms>: the process ends by itself that much later.
    c["die"] = [](const testkit::ChildArgs& a) {
        int ms = std::atoi(a.at(1).c_str());
        std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            _exit(0);
        }).detach();
        return std::string("ok");
    };
    // dde-serve <service> <topic>: a DDE server instance; pump serves it.
    c["dde-serve"] = [](const testkit::ChildArgs& a) {
        if (UINT e = DdeInitialize(&g_dde, ServerCallback, APPCLASS_STANDARD, 0)) return "error " + std::to_string(e);
        HSZ service = DdeCreateStringHandle(g_dde, a.at(1).c_str(), CP_WINANSI);
        g_topic = DdeCreateStringHandle(g_dde, a.at(2).c_str(), CP_WINANSI);
        return DdeNameService(g_dde, service, nullptr, DNS_REGISTER) ? std::string("ok") : std::string("error");
    };
    return testkit::RunChildLoop(c);
}
