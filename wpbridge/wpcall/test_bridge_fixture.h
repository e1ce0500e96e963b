/*
 * Gives each test its own session and plays both neighbours of the bridge, the macro that calls it
 * and the driver that answers. A test loads a bridge library, fetches an export by name and calls
 * it; the bridge finds a window by class and title, writes the command file and posts a message.
 * The test then asks the driver's process which host calls it made, or reads the command file
 * itself. The path helpers repeat the bridge's own naming rule and must change together with it.
 */
#pragma once
// The bridge's tests: a fresh session, the bridge loaded as a macro would load
// it, and drivers run by the core in child processes with the stand-in host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin_wphost/wp_host.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/ui_script.h"
#include "win32/user.h"
#include "win32/win32.h"
#include "wpcall/wpcall.h"

namespace wpcall_test {

// A driver program in a child process: its window's handle and title.
struct Driver {
    // Sole ownership makes a Driver movable but not copyable.
    std::unique_ptr<testkit::ChildProcess> process;
    HWND window = nullptr;
    std::string title;

    // The child joins its calls with the byte 0x1F in one answer; they become lines again for
    // ParseCalls.
    std::vector<standin_wp::Call> Calls() const {
        std::string text = process->Send("calls");
        for (char& c : text)
            if (c == '\x1f') c = '\n';
        return standin_wp::WpHost::ParseCalls(text);
    }
    // Asks the child anew each time, so the result is a snapshot in call order.
    std::vector<standin_wp::Call> CallsOf(const std::string& method) const {
        std::vector<standin_wp::Call> out;
        for (auto& call : Calls())
            if (call.method == method) out.push_back(call);
        return out;
    }
    // The calls of a request the driver handles later: waits a little for them.
    std::vector<standin_wp::Call> AwaitCallsOf(const std::string& method, size_t count = 1) const {
        // Exports such as zelEmailAttachment return right after posting, so the driver may not
        // have acted yet. This polls up to 100 times, 20 ms apart, about two seconds, then returns
        // what it has; the caller must check the size.
        auto calls = CallsOf(method);
        for (int i = 0; i < 100 && calls.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            calls = CallsOf(method);
        }
        return calls;
    }
};

// The unsigned char matters: "\xE9" gives "E9", while a negative char would widen to FFFFFFE9 and
// be cut to "FF".
inline std::string Hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%.2X", c);
        out += pair;
    }
    return out;
}

// Ignores the driver messages, so an export that waits for Done returns only once something else
// sets it or the window is gone.
inline LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

class BridgeTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // Set first, so that the layer calls below already work in this test's session.
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        // wpcall16 takes its folder from TMP, then TEMP, and keeps it until the next load. Values
        // inherited from the shell must not leak in, and a test that sets its own must do so
        // before the first export that needs the folder.
        unsetenv("TMP");
        unsetenv("TEMP");
        std::filesystem::create_directories(win32::SessionTempFolder());
        win32::ClearUiScript();
        win32::ClearUiLog();
    }
    void TearDown() override {
        for (HMODULE m : modules_) (void)FreeLibrary(m);  // loaded by Load
        drivers_.clear();
        for (HWND w : windows_) (void)DestroyWindow(w);  // made by MakeWindow
        win32::ClearUiScript();
        unsetenv("TMP");
        unsetenv("TEMP");
        // Comes last, so that the unloading and window calls above still run in this test's
        // session.
        unsetenv("COMPANION_SESSION");
    }

    // EXPECT rather than ASSERT, which cannot be used in a function returning a value; a failed
    // load therefore returns null to the test.
    HMODULE Load(const char* library) {
        HMODULE m = LoadLibrary(testkit::BinaryPath(library).c_str());
        EXPECT_NE(m, nullptr) << library;
        if (m != nullptr) modules_.push_back(m);
        return m;
    }
    void Unload(HMODULE m) {
        // Taken off the list first, so that TearDown does not free it again.
        std::erase(modules_, m);
        EXPECT_TRUE(FreeLibrary(m));
    }
    template <typename F>
    F Proc(HMODULE m, const char* name) {
        FARPROC p = GetProcAddress(m, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }

    // Starts a driver whose host has `script` (lines of the stand-in host's).
    Driver& StartDriver(const char* windowClass, const std::vector<std::string>& script, LONG flags = 0) {
        auto& d = drivers_.emplace_back();
        d.process = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("wpcall_driver_child"));
        // The host's script goes in before "start", so it is ready when the window can first
        // receive a request.
        for (const auto& line : script) EXPECT_EQ(d.process->Send("host " + line), "ok") << line;
        const std::string answer = d.process->Send("start " + std::string(windowClass) + " " + std::to_string(flags));
        // The answer is the handle in decimal, a blank and the title. Only the first blank splits,
        // so "65538 My Base" gives the title "My Base".
        const size_t blank = answer.find(' ');
        EXPECT_NE(blank, std::string::npos) << answer;
        d.window = reinterpret_cast<HWND>(std::strtoull(answer.substr(0, blank).c_str(), nullptr, 10));
        d.title = answer.substr(blank + 1);
        return d;
    }

    // A window of this process (a driver window no one serves, or the word
    // processor's own).
    HWND MakeWindow(const char* windowClass, const char* title) {
        WNDCLASS existing;
        // A class stays registered after its windows are destroyed, and registering it twice would
        // fail.
        if (!GetClassInfo(nullptr, windowClass, &existing)) {
            WNDCLASS c{};
            c.lpfnWndProc = PlainProc;
            c.lpszClassName = windowClass;
            EXPECT_NE(RegisterClass(&c), 0);
        }
        // To set wpcall16's mode, an OpusApp or MXWIN20_WndClass window must exist before Load,
        // since Attach looks only once.
        HWND w = CreateWindow(windowClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        return w;
    }

    static std::string TempFolder() {
        char temp[MAX_PATH] = "";
        std::string folder(temp, GetTempPath(sizeof temp, temp));
        // The bridge drops the trailing separator too, so both build the same path.
        if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        return folder;
    }
    static std::string CommandFile(const std::string& title) {
        int sum = 0;
        // Bytes count as signed, as in the bridge. "AB" is 65 + 66 = 131, giving 83.ini; "BA"
        // gives the same file, so drivers used side by side need titles with different sums.
        for (char c : title) sum += static_cast<signed char>(c);
        char name[16];
        std::snprintf(name, sizeof name, "%x", static_cast<unsigned>(sum));
        return TempFolder() + "\\" + name + ".ini";
    }
    // The default fallback tells a missing key from an empty value.
    static std::string Ini(const std::string& file, const char* section, const char* key,
                           const char* fallback = "<none>") {
        char buffer[1024] = "";
        (void)GetPrivateProfileString(section, key, fallback, buffer, sizeof buffer, file.c_str());
        return buffer;
    }
    static void SetIni(const std::string& file, const std::string& section, const char* key, const std::string& value) {
        // A failed ASSERT leaves only this helper; the test itself runs on.
        ASSERT_TRUE(WritePrivateProfileString(section.c_str(), key, value.c_str(), file.c_str()));
    }
    // Null leaves the clipboard empty, the case in which zelEmailClipboard answers 0.
    static void SetClipboardText(const char* text) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
        if (text != nullptr) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
            std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
            (void)GlobalUnlock(block);  // unlocked: answers FALSE
            // Once this succeeds the system owns the block, so it is not freed here.
            ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
        }
        ASSERT_TRUE(CloseClipboard());
    }
    // SetUp clears the log, so a match comes from the current test.
    static bool LogHas(const std::string& part) {
        for (const auto& line : win32::UiLog())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<HMODULE> modules_;
    std::deque<Driver> drivers_;  // references stay valid as drivers are added
    std::vector<HWND> windows_;
};

}  // namespace wpcall_test
