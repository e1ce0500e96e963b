#pragma once
// The stand-in WordPerfect in a test's process: its main window (class
// "WordPerfect") and shared-code window ("MXWIN20_WndClass"), the stand-in
// SHWIN20 with one menu bar, handler add-ins loaded and called as WordPerfect
// calls them, and the answers to the command packets they send back. Every
// call of an add-in and every packet is a line of its log.
#include <map>
#include <string>
#include <vector>

#include "standin_wordperfect/packet_decoder.h"
#include "standin_wordperfect/shwin20_state.h"
#include "win32/windows.h"

namespace standin_perfect {

// The menu bar the stand-in's windows have, and how many items its Send menu
// (0xA601) holds before any add-in joins it.
inline constexpr DWORD kMenuBar = 0x00A10001;
inline constexpr size_t kSendMenuItems = 13;
// The message add-ins send their packets with.
inline constexpr UINT kPacketMessage = WM_USER + 0x300;

struct Document {
    std::string name;                   // empty: never saved
    std::map<DWORD, std::string> info;  // document information items by number
};

class StandinWordPerfect {
public:
    StandinWordPerfect() = default;
    ~StandinWordPerfect();
    StandinWordPerfect(const StandinWordPerfect&) = delete;
    StandinWordPerfect& operator=(const StandinWordPerfect&) = delete;

    // Makes the windows and loads SHWIN20 (found beside the program); one
    // stand-in per process.
    bool Start();
    HWND main_window() const { return main_; }
    WORD main_window16() const { return static_cast<WORD>(reinterpret_cast<uintptr_t>(main_)); }
    Shwin20State& shwin() { return *shwin_state_; }

    // Loads a handler add-in and calls TPHVERSION, COMPATIBILITY (with the
    // atom of `application`, version 2) and ENTRY; false when it does not
    // load or refuses the compatibility check.
    bool LoadAddIn(const std::string& path, const char* application = "WordPerfect", WORD version = 2);
    void UnloadAddIns();
    // The add-ins registered in this session through the stand-in WPREG.
    static std::vector<std::string> RegisteredAddIns();

    // Routes a token with its parameters to each add-in in turn until one
    // answers non-zero; that answer, else 0.
    WORD RouteToken(WORD token, const std::vector<PacketSlot>& slots);
    // The menu set-up: the menu bar in the first parameter's pointer field.
    WORD RouteMenuInit();
    // The user picks the Send menu's item at position: its token is routed.
    WORD PickSendMenuItem(size_t position);
    const std::vector<MenuItem>& send_menu() { return shwin().menus[kMenuBar][0xA601]; }

    Document& document() { return document_; }
    // The next packets of this token answer code instead of being carried out.
    void FailToken(WORD token, LONG code) { failures_[token] = code; }

    const std::vector<std::string>& log() const { return log_; }
    void ClearLog() { log_.clear(); }

    LRESULT OnPacket(LPARAM far_pointer);

private:
    struct AddIn {
        HMODULE module = nullptr;
        WORD (*handle_token)(DWORD, WORD, WORD) = nullptr;
        WORD (*exit)() = nullptr;
    };
    void Note(const std::string& line);

    HWND main_ = nullptr;
    HWND shared_ = nullptr;
    HMODULE shwin_ = nullptr;
    Shwin20State* shwin_state_ = nullptr;
    ATOM application_atom_ = 0;
    std::vector<AddIn> add_ins_;
    Document document_;
    std::map<WORD, LONG> failures_;
    std::vector<std::string> log_;
};

// The lines the stand-in's programs and WPREG wrote to the session's log.
std::vector<std::string> ReadSessionLog();

}  // namespace standin_perfect
