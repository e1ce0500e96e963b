#pragma once
// A session with the stand-in Word installed as Word: its program under
// C:\WINWORD, the document type's commands and the word.basic class in the
// registry, the driver's program folder C:\ZEL with a template of macros,
// and a clock that moves by the polls it is asked to sleep.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "ole/factory.h"
#include "standin_word/word_log.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/ui_script.h"
#include "win32/windows.h"

namespace wordsteer_test {

// Sleeping moves it by the time asked, after a real pause of a twentieth
// of it (so a started Word has real time to come up), or none.
class PollClock final : public companion::Clock {
public:
    explicit PollClock(bool realPause) : real_pause_(realPause) {}
    uint64_t MonotonicMilliseconds() override { return ms_; }
    int64_t UnixSeconds() override { return 1'600'000'000 + static_cast<int64_t>(ms_ / 1000); }
    void SleepMilliseconds(uint32_t ms) override {
        ++sleeps_;
        if (probe) probes.push_back(probe());
        if (real_pause_) std::this_thread::sleep_for(std::chrono::milliseconds(ms / 20));
        ms_ += ms;
        companion::NotifyClockMoved();
    }
    bool MovesByItself() const override { return false; }
    uint64_t elapsed() const { return ms_ - kStart; }
    int sleeps() const { return sleeps_; }

    // Asked as each sleep begins; its answers in order.
    std::function<bool()> probe;
    std::vector<bool> probes;

private:
    static constexpr uint64_t kStart = 5'000'000;
    std::atomic<uint64_t> ms_{kStart};
    std::atomic<int> sleeps_{0};
    bool real_pause_;
};

inline const char* const kDefaultTemplate =
    "# the driver's macros as the stand-in Word runs them\n"
    "macro zZelAddMenuItems\nend\n"
    "macro StartFill\nend\n"
    "macro mFax\n  profile \"WIN.INI\" \"Windows\" \"device\"\nend\n";

inline std::string GuidText(const GUID& guid) {
    OLECHAR text[39];
    (void)StringFromGUID2(guid, text, 39);  // 39 characters always fit
    std::string out;
    for (const OLECHAR* c = text; *c; ++c) out += static_cast<char>(*c);
    return out;
}

class WordSessionTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        std::filesystem::create_directories(File("session/WINWORD"));
        std::filesystem::create_directories(File("session/ZEL"));
        std::filesystem::create_directories(win32::SessionTempFolder());
        std::filesystem::create_symlink(testkit::BinaryPath("standin_word"), File("session/WINWORD/WINWORD"));
        SetClasses("Word.Document.6\\shell\\open\\command", "C:\\WINWORD\\WINWORD.EXE /n");
        SetClasses(std::string(standin_word::kWordBasicProgId) + "\\CLSID", GuidText(standin_word::kWordBasicClass));
        SetClasses("CLSID\\" + GuidText(standin_word::kWordBasicClass) + "\\LocalServer32",
                   "C:\\WINWORD\\WINWORD.EXE /Automation");
        WriteTemplate(kDefaultTemplate);
        win32::ClearUiLog();
        win32::ClearUiScript();
    }
    void TearDown() override {
        if (clock_installed_) companion::SetCurrentClock(nullptr);
        KillWords();
        unsetenv("COMPANION_SESSION");
    }

    void SetClasses(const std::string& key, const std::string& value) {
        ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }
    void WriteTemplate(const std::string& text) {
        std::ofstream(File("session/ZEL/zel_main.dot"), std::ios::binary) << text;
    }
    // The stand-in's script: failures, deaths, start options, macros.
    void Script(const std::string& text) {
        std::ofstream(standin_word::ScriptPath(), std::ios::binary | std::ios::trunc) << text;
    }
    void Install(PollClock& clock) {
        companion::SetCurrentClock(&clock);
        clock_installed_ = true;
    }

    std::vector<standin_word::LogLine> Lines(const char* kind) const {
        std::vector<standin_word::LogLine> out;
        for (auto& line : standin_word::ReadLog()) {
            if (line.kind == kind) out.push_back(line);
        }
        return out;
    }
    // The calls of the Word started last, as "<dispid> <arg>|<arg>...".
    std::vector<std::string> CallsOfLastWord(bool withConnect = false) const {
        std::vector<std::string> out;
        for (auto& line : standin_word::ReadLog()) {
            if (line.kind == "start") out.clear();
            if (line.kind != "call") continue;
            const std::string dispid = line.words[1];
            if (!withConnect && (dispid == "33144" || dispid == "32769")) continue;
            std::string text = dispid;
            for (size_t i = 2; i < line.words.size(); ++i) text += (i == 2 ? " " : "|") + line.words[i];
            out.push_back(text);
        }
        return out;
    }
    static std::string Macro(const std::string& name) {
        return "215 BSTR:" + name + "|BOOL:-1|BOOL:0|I2:0|BOOL:0|BOOL:0|BSTR:|BSTR:|BOOL:0";
    }

    // Starts Word as its user would and waits until it serves its object.
    pid_t StartWord() {
        const size_t before = Lines("ready").size();
        EXPECT_GT(WinExec("C:\\WINWORD\\WINWORD.EXE", SW_SHOWNORMAL), 31u);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            auto ready = Lines("ready");
            if (ready.size() > before) return static_cast<pid_t>(std::atol(ready.back().words[0].c_str()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "Word did not come up";
        return 0;
    }
    static bool Runs(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }
    static bool EndsWithin(pid_t pid, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Runs(pid)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // A dead Word's windows go once the system has let go of its process.
    static bool GoneWithin(HWND window, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (IsWindow(window)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits until a Word the driver started has logged its start, so that
    // the test's end finds it to end it.
    void WaitForStarts(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Lines("start").size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Every Word this session started (by pid from its log) that still runs.
    void KillWords() {
        for (auto& line : Lines("start")) {
            const pid_t pid = static_cast<pid_t>(std::atol(line.words[0].c_str()));
            if (pid > 0 && Runs(pid)) kill(pid, SIGKILL);
        }
    }
    std::string Program(const std::string& name = "") const { return "C:\\ZEL" + (name.empty() ? "" : "\\" + name); }
    bool UiLogHas(const std::string& text) const {
        for (const std::string& line : win32::UiLog()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    bool clock_installed_ = false;
};

}  // namespace wordsteer_test
