// The stand-in WinFax controller and fax manager: started as one of WinFax's
// controller programs, it serves the DDE service "FAXMNG" (topic "TRANSMIT"),
// answers "CanIPrint" from the session's "winfax/script" and writes every
// start, conversation, request and poke to the session's "winfax/log".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "companion_version.h"
#include "win32/dde.h"
#include "win32/session.h"
#include "win32/windows.h"

namespace {

struct Answer {
    std::string text;
    long count;
};

DWORD g_dde = 0;
HSZ g_service = nullptr, g_topic = nullptr;
std::deque<Answer> g_answers;  // the last one answers for ever
std::string g_final_answer = "Yes";
long g_refused_poke = 0;  // 1-based; 0: none refused
long g_pokes = 0;
int g_quiet_seconds = 0;
std::string g_log_path;  // fixed at start: a log of a session removed meanwhile is not made again

void Log(const std::string& line) { std::ofstream(g_log_path, std::ios::app) << line << '\n'; }

// Bytes as text: printable ones as they are, the rest (the terminator too)
// as \xNN, so that a test compares exact bytes.
std::string Escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char ch : bytes) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        }
    }
    return out;
}

std::string Name(HSZ hsz) {
    char text[256] = {};
    DdeQueryString(g_dde, hsz, text, sizeof text, CP_WINANSI);
    return text;
}

std::string Bytes(HDDEDATA data) {
    const DWORD n = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(n, '\0');
    DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), n, 0);
    return bytes;
}

std::string NextAnswer() {
    while (!g_answers.empty() && g_answers.front().count == 0) g_answers.pop_front();
    if (g_answers.empty()) return g_final_answer;
    Answer& a = g_answers.front();
    if (a.count > 0) --a.count;
    g_final_answer = a.text;
    return a.text;
}

// The fax a conversation's pokes make: its recipients and attachments, sent
// at the send screen's poke.
struct Outgoing {
    std::string text;
    std::vector<std::string> attachments;
};
Outgoing g_outgoing;

// The quoted texts of a command: recipient("number",,,"name"), attach("path").
std::vector<std::string> Quoted(const std::string& command) {
    std::vector<std::string> out;
    for (size_t at = command.find('"'); at != std::string::npos;) {
        const size_t end = command.find('"', at + 1);
        if (end == std::string::npos) break;
        out.push_back(command.substr(at + 1, end - at - 1));
        at = command.find('"', end + 1);
    }
    return out;
}

// What the fax would carry, in the session's outbox for the user to read:
// one text file a fax, each attachment copied beside it, written under a
// temporary name and renamed.
void Take(const std::string& command) {
    const std::vector<std::string> texts = Quoted(command);
    if (command.rfind("recipient(", 0) == 0 && texts.size() >= 2) {
        g_outgoing.text += "to " + texts[1] + "\nnumber " + texts[0] + "\n";
    } else if (command.rfind("attach(", 0) == 0 && texts.size() == 1) {
        g_outgoing.text += "attachment " + texts[0] + "\n";
        g_outgoing.attachments.push_back(texts[0]);
    } else if (command.rfind("showsendscreen(", 0) == 0) {
        static int count = 0;
        const std::string base = win32::SessionPath("outbox/winfax-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(time(nullptr)) + "-" + std::to_string(++count));
        if (base.empty()) return;
        for (const std::string& path : g_outgoing.attachments) {
            const std::string native = win32::NativeFileName(path.c_str());
            std::ifstream in(native, std::ios::binary);
            if (native.empty() || !in) continue;
            std::ofstream(base + "-attachment-" + native.substr(native.find_last_of('/') + 1), std::ios::binary)
                << in.rdbuf();
        }
        { std::ofstream(base + ".part", std::ios::binary) << "via WinFax\ncover (none)\n" << g_outgoing.text; }
        std::rename((base + ".part").c_str(), (base + ".txt").c_str());
        g_outgoing = Outgoing{};
    }
}

HDDEDATA Serve(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    g_quiet_seconds = 0;
    switch (type) {
        case XTYP_CONNECT:
            Log("connect " + Name(hsz2) + " " + Name(hsz1));
            return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(DdeCmpStringHandles(hsz1, g_topic) == 0));
        case XTYP_REQUEST: {
            const std::string item = Name(hsz2);
            if (item != "CanIPrint") {
                Log("request " + item + " refused");
                return nullptr;
            }
            std::string answer = NextAnswer();
            Log("request " + item + " " + std::to_string(format) + " " + answer);
            return DdeCreateDataHandle(g_dde, reinterpret_cast<LPBYTE>(answer.data()),
                                       static_cast<DWORD>(answer.size() + 1), 0, hsz2, format, 0);
        }
        case XTYP_POKE: {
            const bool refused = ++g_pokes == g_refused_poke || Name(hsz2) != "Sendfax";
            const std::string bytes = Bytes(data);
            Log("poke " + Name(hsz2) + " " + std::to_string(format) + " " + Escaped(bytes) +
                (refused ? " refused" : ""));
            if (!refused) Take(bytes.substr(0, bytes.find('\0')));
            return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(refused ? DDE_FNOTPROCESSED : DDE_FACK));
        }
        case XTYP_DISCONNECT: Log("disconnect"); return nullptr;
        default: return nullptr;
    }
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    // Nobody ends a forgotten stand-in: it ends itself after a quiet minute.
    if (message == WM_TIMER && ++g_quiet_seconds >= 60) {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

namespace {

const char kUsage[] =
    "usage: standin_winfax [words...]\n"
    "The stand-in fax controller: logs its start to winfax/log in the session folder and, as\n"
    "the script in winfax/script says, serves the fax DDE service until it is told to end.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "standin_winfax", kUsage)) return 0;
    g_log_path = win32::SessionPath("winfax/log");
    char cwd[4096] = {};
    Log(std::string("start ") + (getcwd(cwd, sizeof cwd) ? cwd : "?"));
    std::string words;
    for (int i = 0; i < argc; ++i) words += std::string(i ? " " : "") + "[" + argv[i] + "]";
    Log("args " + words);
    const char* show = std::getenv("COMPANION_SHOW_COMMAND");
    Log(std::string("show ") + (show ? show : "-"));

    bool serve = true, hang = false;
    std::ifstream script(win32::SessionPath("winfax/script"));
    for (std::string line; std::getline(script, line);) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "caniprint") {
            Answer a{"", -1};
            in >> a.text >> a.count;
            if (a.count == 0) a.count = -1;  // no count: for ever
            g_answers.push_back(a);
        } else if (word == "refuse-poke") {
            in >> g_refused_poke;
        } else if (word == "no-service") {
            serve = false;
        } else if (word == "hang") {
            hang = true;
        }
    }
    if (hang) {
        // Never looks for messages, so it never becomes idle; it ends with
        // its session folder (or after 20 s).
        const std::string session = g_log_path.substr(0, g_log_path.rfind("/winfax/"));
        for (int i = 0; i < 200 && access(session.c_str(), F_OK) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0;
    }

    WNDCLASS cls{};
    cls.lpfnWndProc = WindowProc;
    cls.lpszClassName = "StandinWinFax";
    RegisterClass(&cls);
    HWND window = CreateWindow("StandinWinFax", "WinFax", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetTimer(window, 1, 1000, nullptr);
    if (serve) {
        if (DdeInitialize(&g_dde, Serve, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR) return 1;
        g_service = DdeCreateStringHandle(g_dde, "FAXMNG", CP_WINANSI);
        g_topic = DdeCreateStringHandle(g_dde, "TRANSMIT", CP_WINANSI);
        DdeNameService(g_dde, g_service, nullptr, DNS_REGISTER);
    }
    Log("ready");
    MSG message;
    while (GetMessage(&message, nullptr, 0, 0) > 0) DispatchMessage(&message);
    if (serve) {
        // Off the name service before the names go, so that a client that
        // sees the names gone never meets a server on its way out.
        DdeNameService(g_dde, g_service, nullptr, DNS_UNREGISTER);
        DdeFreeStringHandle(g_dde, g_service);
        DdeFreeStringHandle(g_dde, g_topic);
        DdeUninitialize(g_dde);
    }
    Log("end");
    return 0;
}
