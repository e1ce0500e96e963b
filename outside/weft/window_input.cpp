// Windows as the toolkit sees them: their canvases, painting, scroll bars,
// invalid areas; key events and the look-ahead into the message queue.
#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "weft_internal.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace {

// What is kept for one window. The arrays are indexed by Bar: 0 horizontal, 1 vertical. The canvas
// is only pointed to, never deleted here. invalidRect counts only while invalid is set, and
// beforeUpdate only while updating is set.
struct WindowState {
    WeftCanvas* canvas = nullptr;
    int32_t scrollMax[2] = {0, 0};
    int32_t scrollPos[2] = {0, 0};
    bool invalid = false;
    WeftRect invalidRect{0, 0, 0, 0};
    WeftCanvas* beforeUpdate = nullptr;
    bool updating = false;
};

// Guards g_windows. It is not recursive, so a function holding it must not call another one here
// that locks it.
std::mutex g_mutex;
std::map<HWND, WindowState> g_windows;
HWND g_drawingWindow = nullptr;

// Stands for the whole window where no rectangle is given; the window's real size is not looked
// up.
constexpr WeftRect kWhole{0, 0, INT32_MAX, INT32_MAX};

// Grows the one invalid rectangle to the box around the old and the new: {0,0,10,10} and
// {50,50,60,60} become {0,0,60,60}, gap included. Empty rectangles are left out, as they would
// stretch the box for nothing. The caller holds g_mutex.
void AddInvalid(WindowState& w, const WeftRect& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (!w.invalid) {
        w.invalid = true;
        w.invalidRect = r;
        return;
    }
    w.invalidRect = {std::min(w.invalidRect.left, r.left), std::min(w.invalidRect.top, r.top),
                     std::max(w.invalidRect.right, r.right), std::max(w.invalidRect.bottom, r.bottom)};
}

// Turns a bar constant into an array index. Anything else gives -1, which callers must check
// before indexing.
int Bar(int bar) { return bar == WEFT_SCROLL_HORZ ? 0 : bar == WEFT_SCROLL_VERT ? 1 : -1; }

constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkLeftWin = 0x5B, kVkRightWin = 0x5C;

// The high bit of the key state means held down; the low bit is the toggle state and is masked
// away.
bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

void WeftSetWindowCanvas(HWND window, WeftCanvas* canvas) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_windows[window].canvas = canvas;
    // If this is the window being drawn in, the new canvas takes effect at once, so drawing does
    // not go on into the old one.
    if (window == g_drawingWindow) WeftSetCanvas(canvas);
}
WeftCanvas* WeftGetWindowCanvas(HWND window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    return it == g_windows.end() ? nullptr : it->second.canvas;
}

void WeftSetDrawingWindow(HWND window) {
    g_drawingWindow = window;
    // The lookup takes g_mutex itself, so it must not be held here. A window without a canvas
    // leaves no current canvas, the same as a null window.
    WeftSetCanvas(window ? WeftGetWindowCanvas(window) : nullptr);
}
HWND WeftGetDrawingWindow() { return g_drawingWindow; }

BOOL WeftBeginUpdate(HWND window) {
    WeftCanvas* canvas = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_windows.find(window);
        // Refuses a window without a canvas, and a second update before the first has ended: that
        // one would overwrite beforeUpdate, and the canvas to go back to would be lost.
        if (!window || it == g_windows.end() || !it->second.canvas || it->second.updating) return FALSE;
        it->second.updating = true;
        canvas = it->second.canvas;
        it->second.beforeUpdate = WeftSetCanvas(canvas);
    }
    // Painting starts with no origin and no clip, whatever earlier drawing left set.
    WeftSetOrigin(0, 0);
    canvas->Clip(nullptr);
    return TRUE;
}

void WeftEndUpdate(HWND window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end() || !it->second.updating) return;
    // Has to come before the old canvas is put back, so that offscreen buffers still open end on
    // the canvas they were begun on.
    weft::detail::ResetDrawing();
    it->second.updating = false;
    // The whole invalid area counts as painted, whatever was really drawn.
    it->second.invalid = false;
    WeftSetCanvas(it->second.beforeUpdate);
}

void WeftSetScrollMax(HWND window, int bar, int32_t max) {
    int b = Bar(bar);
    if (!window || b < 0) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowState& w = g_windows[window];
    // A negative maximum becomes 0, and a position beyond the new maximum is pulled back: position
    // 2500 with a new maximum of 1000 becomes 1000.
    w.scrollMax[b] = std::max(0, max);
    w.scrollPos[b] = std::min(w.scrollPos[b], w.scrollMax[b]);
}
void WeftSetScrollPos(HWND window, int bar, int32_t position) {
    int b = Bar(bar);
    if (!window || b < 0) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowState& w = g_windows[window];
    // The maximum has to be set first. It starts at 0, and until then each position is clamped to
    // 0.
    w.scrollPos[b] = std::clamp(position, 0, w.scrollMax[b]);
}
int32_t WeftGetScrollMax(HWND window, int bar) {
    int b = Bar(bar);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    // The bar is checked before the array is indexed, and find is used so that merely asking adds
    // no entry for the window.
    return b < 0 || it == g_windows.end() ? 0 : it->second.scrollMax[b];
}
int32_t WeftGetScrollPos(HWND window, int bar) {
    int b = Bar(bar);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    return b < 0 || it == g_windows.end() ? 0 : it->second.scrollPos[b];
}

void WeftInvalidateRect(HWND window, const WeftRect* rect) {
    if (!window) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    AddInvalid(g_windows[window], rect ? *rect : kWhole);
}

void WeftScrollWindow(HWND window, int32_t dx, int32_t dy, const WeftRect* area) {
    if (!window) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowState& w = g_windows[window];
    if (!area) {
        AddInvalid(w, kWhole);
        return;
    }
    // The sizes and distances below are worked out in 64 bits, since neither the magnitude of
    // INT32_MIN nor the width of a very wide area need fit in 32.
    const WeftRect& a = *area;
    // Content moved past the area's size uncovers all of it.
    if (std::abs(static_cast<int64_t>(dx)) >= static_cast<int64_t>(a.right) - a.left ||
        std::abs(static_cast<int64_t>(dy)) >= static_cast<int64_t>(a.bottom) - a.top) {
        AddInvalid(w, a);
        return;
    }
    // What was waiting wholly inside the area moves with the content (and
    // what it moved past the area's edge the strips cover); anything else stays.
    WeftRect& r = w.invalidRect;
    // For the area {0,100,800,600} and dy -50, a waiting {10,200,20,210} becomes {10,150,20,160}.
    // With dy -105 its top is cut at the area's edge and {10,100,20,105} is left.
    if (w.invalid && r.left >= a.left && r.top >= a.top && r.right <= a.right && r.bottom <= a.bottom) {
        r = {std::max(a.left, r.left + dx), std::max(a.top, r.top + dy), std::min(a.right, r.right + dx),
             std::min(a.bottom, r.bottom + dy)};
        // Moved wholly out of the area, so nothing of it waits any more; the strips below then
        // start a new rectangle instead of joining an empty one.
        if (r.right <= r.left || r.bottom <= r.top) w.invalid = false;
    }
    // Each direction uncovers a strip on the side the content left: dy -50 in that area gives
    // {0,550,800,600}. Moving both ways adds two strips, and the box around them is the whole
    // area.
    if (dx > 0) AddInvalid(w, {a.left, a.top, a.left + dx, a.bottom});
    if (dx < 0) AddInvalid(w, {a.right + dx, a.top, a.right, a.bottom});
    if (dy > 0) AddInvalid(w, {a.left, a.top, a.right, a.top + dy});
    if (dy < 0) AddInvalid(w, {a.left, a.bottom + dy, a.right, a.bottom});
}

BOOL WeftGetInvalidRect(HWND window, WeftRect* rect) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end() || !it->second.invalid) return FALSE;
    if (rect) *rect = it->second.invalidRect;
    return TRUE;
}

UINT WeftGetCaretTime() { return 530; }  // Windows' default blink time

void WeftSetSystemCursor(int cursor) { WeftSetCursor(cursor); }

void WeftBeep(int kind) { (void)MessageBeep(static_cast<UINT>(kind)); }  // a beep has no failure to act on

BOOL WeftConvertEvent(const MSG* msg, WeftEvent* event) {
    if (!msg || !event) return FALSE;
    // Built apart and copied at the end, so the caller's event is untouched when the message is
    // refused.
    WeftEvent e{};
    if (msg->message == WM_CHAR) {
        e.kind = WEFT_EVENT_CHAR;
        e.code = static_cast<int32_t>(msg->wParam & 0xFF);
    } else if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
        e.kind = WEFT_EVENT_KEY;
        e.code = static_cast<int32_t>(msg->wParam & 0xFF);
    } else {
        return FALSE;
    }
    if (Down(kVkShift)) e.modifiers |= WEFT_MOD_SHIFT;
    if (Down(kVkControl)) e.modifiers |= WEFT_MOD_CTRL;
    // WM_SYSKEYDOWN counts as Alt by itself, even if the key state does not show Alt held.
    if (Down(kVkMenu) || msg->message == WM_SYSKEYDOWN) e.modifiers |= WEFT_MOD_ALT;
    if (Down(kVkLeftWin) || Down(kVkRightWin)) e.modifiers |= WEFT_MOD_WIN;
    e.window = msg->hwnd;
    e.when = msg->time;
    *event = e;
    return TRUE;
}

BOOL WeftPeekEvent(HWND window, WeftEvent* event, BOOL remove) {
    MSG msg;
    // Only the key range: other messages wait where they are, and so does a
    // key release, which ends the look-ahead.
    if (!PeekMessage(&msg, window, WM_KEYDOWN, WM_CHAR, PM_NOREMOVE)) return FALSE;
    WeftEvent e{};
    // Converted before anything is removed, so a message that makes no event stays in the queue.
    if (!WeftConvertEvent(&msg, &e)) return FALSE;
    // Uses the same window and range as the first look, so it takes that same message.
    if (remove) (void)PeekMessage(&msg, window, WM_KEYDOWN, WM_CHAR, PM_REMOVE);  // the one just seen
    if (event) *event = e;
    return TRUE;
}
