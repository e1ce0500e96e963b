// The stand-in WordPerfect: add-ins called in WordPerfect's order, tokens
// routed to them and the packets they send answered.
#include "standin_wordperfect/wordperfect.h"

#include <cstdio>
#include <fstream>

#include "win32/far_pointers.h"
#include "win32/session.h"

namespace standin_perfect {

namespace {

StandinWordPerfect* g_instance = nullptr;

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kPacketMessage && g_instance != nullptr) return g_instance->OnPacket(lparam);
    return DefWindowProc(window, message, wparam, lparam);
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The first answers a packet that can't be resolved or decoded, or whose slots don't suit its
// token; the second answers a token OnPacket has no case for.
constexpr LONG kInvalidParameter = -95;
constexpr LONG kUnknownToken = -99;

}  // namespace

std::vector<std::string> ReadSessionLog() {
    std::vector<std::string> lines;
    std::ifstream in(win32::SessionPath("wordperfect/log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> StandinWordPerfect::RegisteredAddIns() {
    std::vector<std::string> lines;
    std::ifstream in(win32::SessionPath("wordperfect/addins"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Add-ins go first, while the windows, SHWIN20 and g_instance still stand, so a packet sent from
// EXIT is still answered.
StandinWordPerfect::~StandinWordPerfect() {
    UnloadAddIns();
    if (main_ != nullptr) (void)DestroyWindow(main_);  // our own windows
    if (shared_ != nullptr) (void)DestroyWindow(shared_);
    if (shwin_ != nullptr) (void)FreeLibrary(shwin_);
    if (application_atom_ != 0) (void)GlobalDeleteAtom(application_atom_);
    if (g_instance == this) g_instance = nullptr;
}

bool StandinWordPerfect::Start() {
    if (g_instance != nullptr) return false;
    // Claimed before the steps that can fail. After a failed Start the claim stays until this
    // object is destroyed, and until then every further Start returns false.
    g_instance = this;
    WNDCLASS wc = {};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "WordPerfect";
    (void)RegisterClass(&wc);  // already there after the first start in a process
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "MXWIN20_WndClass";
    (void)RegisterClass(&wc);
    main_ = CreateWindowEx(0, "WordPerfect", "WordPerfect - Document1", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                           nullptr, nullptr, nullptr);
    // The class may have been registered before by another window procedure.
    if (main_ != nullptr) (void)SetWindowLongPtr(main_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainProc));
    shared_ = CreateWindowEx(0, "MXWIN20_WndClass", "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    shwin_ = LoadLibrary("SHWIN20.DLL");
    if (main_ == nullptr || shared_ == nullptr || shwin_ == nullptr) return false;
    auto state = reinterpret_cast<StandinShwin20StateProc>(GetProcAddress(shwin_, "StandinShwin20State"));
    if (state == nullptr) return false;
    shwin_state_ = state();
    // assign replaces the whole menu, so items left by an earlier start don't shift the positions
    // in this one.
    shwin_state_->menus[kMenuBar][0xA601].assign(kSendMenuItems, MenuItem{0x0400, 0x8000});
    return true;
}

void StandinWordPerfect::Note(const std::string& line) { log_.push_back(line); }

// An add-in enters add_ins_ only after it has passed every check. One that is refused is freed at
// once and its EXIT is not called.
bool StandinWordPerfect::LoadAddIn(const std::string& path, const char* application, WORD version) {
    AddIn add_in;
    add_in.module = LoadLibrary(path.c_str());
    if (add_in.module == nullptr) {
        Note("load failed " + path);
        return false;
    }
    auto version_proc = reinterpret_cast<DWORD (*)()>(GetProcAddress(add_in.module, "TPHVERSION"));
    auto compatibility = reinterpret_cast<WORD (*)(ATOM, WORD)>(GetProcAddress(add_in.module, "COMPATIBILITY"));
    auto entry = reinterpret_cast<WORD (*)(WORD)>(GetProcAddress(add_in.module, "ENTRY"));
    add_in.handle_token = reinterpret_cast<WORD (*)(DWORD, WORD, WORD)>(GetProcAddress(add_in.module, "HANDLETOKEN"));
    add_in.exit = reinterpret_cast<WORD (*)()>(GetProcAddress(add_in.module, "EXIT"));
    if (!version_proc || !compatibility || !entry || !add_in.handle_token || !add_in.exit) {
        Note("missing entry points " + path);
        (void)FreeLibrary(add_in.module);
        return false;
    }
    const DWORD v = version_proc();
    Note("TPHVERSION " + Hex(v & 0xFFFF) + " " + Hex(v >> 16));
    // Global atoms are counted, so the reference from the previous load is given back before a new
    // one is taken; the destructor releases the last.
    if (application_atom_ != 0) (void)GlobalDeleteAtom(application_atom_);
    application_atom_ = GlobalAddAtom(application);
    const WORD compatible = compatibility(application_atom_, version);
    Note("COMPATIBILITY " + std::string(application) + " " + std::to_string(version) + " -> " +
         std::to_string(compatible));
    if (compatible == 0) {
        (void)FreeLibrary(add_in.module);
        return false;
    }
    // ENTRY's answer is only logged; it doesn't decide whether the add-in stays loaded.
    Note("ENTRY -> " + std::to_string(entry(0)));
    add_ins_.push_back(add_in);
    return true;
}

// EXIT is called before the module is freed because its code lives there. Clearing the list makes
// a second call, such as the destructor's, do nothing.
void StandinWordPerfect::UnloadAddIns() {
    for (AddIn& add_in : add_ins_) {
        Note("EXIT -> " + std::to_string(add_in.exit()));
        (void)FreeLibrary(add_in.module);
    }
    add_ins_.clear();
}

// Builds the layout DecodePacket reads, with the sender left at 0.
WORD StandinWordPerfect::RouteToken(WORD token, const std::vector<PacketSlot>& slots) {
    // A token without parameters still gets one zeroed slot: 38 bytes with a count of 0, the least
    // DecodePacket accepts.
    const size_t count = slots.empty() ? 1 : slots.size();
    std::vector<BYTE> packet(26 + 12 * count, 0);
    packet[14] = static_cast<BYTE>(token);
    packet[15] = static_cast<BYTE>(token >> 8);
    // Only the low byte of the count is written, so a caller may pass at most 255 slots.
    packet[16] = static_cast<BYTE>(slots.size());
    for (size_t k = 0; k < slots.size(); ++k) {
        BYTE* s = packet.data() + 26 + 12 * k;
        const PacketSlot& slot = slots[k];
        s[0] = static_cast<BYTE>(slot.type);
        const bool number = slot.type == 'I' || slot.type == 'U';
        const DWORD a = number ? slot.number : slot.length;
        s[2] = static_cast<BYTE>(a);
        s[3] = static_cast<BYTE>(a >> 8);
        // A number runs on from byte 2 to byte 5: 0x00120034 is stored as 34 00 12 00, and bytes 6
        // and 7 stay zero. For the other types bytes 2 and 3 hold the length and bytes 4 to 7 the
        // pointer.
        const DWORD b = number ? (slot.number >> 16) : slot.pointer;
        for (int i = 0; i < (number ? 2 : 4); ++i) s[4 + i] = static_cast<BYTE>(b >> (8 * i));
    }
    // The far pointer leads into the local packet vector and is freed below, so an add-in can use
    // it only until HANDLETOKEN returns.
    const DWORD far_pointer = win32::MakeFarPointer(packet.data(), packet.size());
    WORD answer = 0;
    for (AddIn& add_in : add_ins_) {
        answer = add_in.handle_token(far_pointer, main_window16(), static_cast<WORD>(kPacketMessage));
        // The first non-zero answer ends the round, and add-ins loaded later don't see the token.
        if (answer != 0) break;
    }
    win32::FreeFarPointer(far_pointer);
    Note("HANDLETOKEN " + Hex(token) + " -> " + std::to_string(answer));
    return answer;
}

WORD StandinWordPerfect::RouteMenuInit() {
    PacketSlot bar;
    bar.type = 'V';
    // The menu bar's handle goes in as it is. It doesn't lead to memory; it is the key the SHWIN20
    // menu calls look up.
    bar.pointer = kMenuBar;
    return RouteToken(0xD40C, {bar});
}

WORD StandinWordPerfect::PickSendMenuItem(size_t position) {
    const auto& items = send_menu();
    if (position >= items.size()) return 0;
    // The token is passed by value, so an add-in may change the menu while it handles the pick.
    return RouteToken(items[position].token, {});
}

// Resolves the block, decodes it, looks for a planned failure and only then carries the token out.
// Slot counts and types are checked before any pointer in them is followed.
LRESULT StandinWordPerfect::OnPacket(LPARAM lparam) {
    size_t size = 0;
    const auto* bytes = static_cast<const BYTE*>(win32::ResolveFarPointer(static_cast<DWORD>(lparam), &size));
    Packet packet;
    std::string why;
    if (bytes == nullptr) {
        Note("packet refused: no block behind " + Hex(static_cast<DWORD>(lparam)));
        return kInvalidParameter;
    }
    if (!DecodePacket(bytes, size, packet, &why)) {
        Note("packet refused: " + why);
        return kInvalidParameter;
    }
    char sender[64] = "";
    (void)GlobalGetAtomName(packet.sender, sender, sizeof sender);  // an unknown sender shows empty
    // A planned failure comes before the slot checks and changes nothing in the document. The
    // entry is not removed, so every later packet of that token gets the same code.
    auto failure = failures_.find(packet.token);
    if (failure != failures_.end()) {
        Note("packet " + Hex(packet.token) + " from " + sender + " failed " + std::to_string(failure->second));
        return failure->second;
    }
    const auto& s = packet.slots;
    // False for a slot past the end, so a test can't read outside the list.
    auto is = [&](size_t k, WORD type) { return k < s.size() && s[k].type == type; };
    auto result_buffer = [&](size_t k) -> BYTE* {
        size_t left = 0;
        auto* at = static_cast<BYTE*>(win32::ResolveFarPointer(s[k].pointer, &left));
        // Demands the full 1152 bytes, which lets the cases below write at fixed offsets without
        // further checks.
        return at != nullptr && left >= 1152 ? at : nullptr;
    };
    std::string text;
    switch (packet.token) {
        case 0x8133:  // play a macro
            if (s.size() != 1 || !is(0, 'V') || !ResolveText(s[0].pointer, text)) return kInvalidParameter;
            Note("MACROPLAY " + text + " from " + sender);
            return 0;
        case 0x814E:  // save under a name
            if (s.size() != 3 || !is(0, 'N') || !is(1, 'I') || !is(2, 'I') || !ResolveText(s[0].pointer, text)) {
                return kInvalidParameter;
            }
            Note("FILESAVE " + text + " " + Hex(s[1].number) + " " + Hex(s[2].number) + " from " + sender);
            document_.name = text;
            return 0;
        case 0x8288: {  // one document information item
            if (s.size() != 5 || !is(0, 'R') || !is(1, 'I') || !is(2, 'I') || !is(3, 'I') || !is(4, 'U')) {
                return kInvalidParameter;
            }
            BYTE* result = result_buffer(0);
            if (result == nullptr) return kInvalidParameter;
            // The item number is the upper half of the slot's number: 0x00050000 asks for item 5.
            const DWORD item = s[4].number >> 16;
            Note("DOCINFOGET " + std::to_string(item));
            auto it = document_.info.find(item);
            // An item the document lacks is still answered with 0; only the byte at 118 tells it
            // apart, 129 instead of 136.
            if (it == document_.info.end()) {
                result[118] = 129;  // a number nobody reads
                return 0;
            }
            result[118] = 136;
            // (1152 - 122) / 2 - 1 gives 514 two-byte characters. The last one ends at byte 1149,
            // which leaves the buffer's final two bytes untouched.
            const size_t room = (1152 - 122) / 2 - 1;
            for (size_t i = 0; i < it->second.size() && i < room; ++i) {
                result[122 + 2 * i] = static_cast<BYTE>(it->second[i]);
                result[123 + 2 * i] = 0;
            }
            return 0;
        }
        case 0xC025: {  // the document's name
            if (s.size() != 1 || !is(0, 'R')) return kInvalidParameter;
            BYTE* result = result_buffer(0);
            if (result == nullptr) return kInvalidParameter;
            Note("DOCUMENTNAME \"" + document_.name + "\"");
            // The name is cut at 1000 bytes, so it ends at byte 1121 at the latest. Its length
            // goes in low byte first, 300 as 2C 01, and its characters take one byte each, unlike
            // the information text above.
            const size_t n = document_.name.size() < 1000 ? document_.name.size() : 1000;
            result[118] = 137;
            result[120] = static_cast<BYTE>(n);
            result[121] = static_cast<BYTE>(n >> 8);
            for (size_t i = 0; i < n; ++i) result[122 + i] = static_cast<BYTE>(document_.name[i]);
            return 0;
        }
        default: Note("packet " + Hex(packet.token) + " unknown"); return kUnknownToken;
    }
}

}  // namespace standin_perfect
