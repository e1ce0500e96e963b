// The keyboard, cursor and screen of a session nobody looks at: state kept
// for the process, with the values a standard Windows NT 4.0 desktop gives.
#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "win32/windows.h"

namespace {

// Answers keyboard, cursor and screen queries from process memory instead of a real desktop. Key
// state comes in through win32::SetKeyState and is read back by GetKeyState and GetAsyncKeyState,
// while the cursor calls change and report their own globals. One mutex guards all of that state;
// metrics, colours and the version are constants and take no lock.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

struct Key {
    bool down = false;
    bool toggled = false;
};

std::mutex g_mutex;
std::map<int, Key> g_keys;
// Starts in the middle of the screen, at (512, 384).
POINT g_cursor = {kScreenWidth / 2, kScreenHeight / 2};
HCURSOR g_shape = nullptr;
int g_display_count = 0;

// Red goes in the lowest byte: Rgb(0, 128, 128) gives 0x00808000.
constexpr COLORREF Rgb(int r, int g, int b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// The standard scheme, COLOR_SCROLLBAR (0) to COLOR_INFOBK (24).
constexpr COLORREF kColours[] = {
    Rgb(192, 192, 192), Rgb(0, 128, 128),   Rgb(0, 0, 128),     Rgb(128, 128, 128), Rgb(192, 192, 192),
    Rgb(255, 255, 255), Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(255, 255, 255),
    Rgb(192, 192, 192), Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(0, 0, 128),     Rgb(255, 255, 255),
    Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(128, 128, 128), Rgb(0, 0, 0),       Rgb(192, 192, 192),
    Rgb(255, 255, 255), Rgb(0, 0, 0),       Rgb(223, 223, 223), Rgb(0, 0, 0),       Rgb(255, 255, 225),
};

}  // namespace

SHORT GetKeyState(int virtual_key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Looking up a key inserts it as up and untoggled when absent, so even this read needs the
    // lock. The mask folds 0x141 onto 0x41.
    const Key key = g_keys[virtual_key & 0xFF];
    return static_cast<SHORT>((key.down ? 0x8000 : 0) | (key.toggled ? 1 : 0));
}

SHORT GetAsyncKeyState(int virtual_key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<SHORT>(g_keys[virtual_key & 0xFF].down ? 0x8000 : 0);
}

void win32::SetKeyState(int virtual_key, bool down, bool toggled) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keys[virtual_key & 0xFF] = {down, toggled};
}

BOOL GetCursorPos(POINT* point) {
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    *point = g_cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Positions off the screen stop at its edge: (2000, -5) becomes (1023, 0).
    g_cursor.x = std::clamp(x, 0, kScreenWidth - 1);
    g_cursor.y = std::clamp(y, 0, kScreenHeight - 1);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::exchange(g_shape, cursor);
}

int ShowCursor(BOOL show) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns the new count, so a first hide gives -1.
    return show ? ++g_display_count : --g_display_count;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return kScreenWidth;
        case SM_CYSCREEN: return kScreenHeight;
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_MOUSEPRESENT: return 1;
        case SM_CMOUSEBUTTONS: return 2;
        default: return 0;
    }
}

COLORREF GetSysColor(int index) {
    // An index out of range gives 0, the same value as black.
    return index >= 0 && index < static_cast<int>(std::size(kColours)) ? kColours[index] : 0;
}

// Major version in the low byte, minor in the next, build in the high word: 0x05650004.
DWORD GetVersion() { return (1381u << 16) | (0u << 8) | 4u; }
