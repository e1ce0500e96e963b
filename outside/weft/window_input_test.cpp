// Windows' canvases and painting, scroll bars, invalid areas, key events as a
// table, and the look-ahead into a real message queue.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <string>
#include <vector>

#include "outside/weft/weft_canvas.h"
#include "testkit/temp_dir.h"
#include "win32/ui_script.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace {

// Gives each test a real window and its own session folder, and undoes the state that outlives a
// test: the window's canvas, the drawing window and the held keys.
class WeftWindow : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "WeftTestView";
        // The result is not checked, because registering the same class name again fails and the
        // window can still be made from the first registration.
        RegisterClass(&wc);  // a second test finds it registered
        window = CreateWindow("WeftTestView", "view", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The canvases are locals of the tests and are gone by now, so the pointer to them is
        // dropped before the window goes.
        WeftSetWindowCanvas(window, nullptr);
        WeftSetDrawingWindow(nullptr);
        DestroyWindow(window);
        // Shift, Control, Alt and the left Windows key are let go here too, in case a failed
        // assertion ended a test while one was held.
        for (int vk : {0x10, 0x11, 0x12, 0x5B}) win32::SetKeyState(vk, false, false);
        unsetenv("COMPANION_SESSION");
    }
    HWND window = nullptr;
};

TEST_F(WeftWindow, PaintingGoesToTheWindowsCanvasAndRestoresTheOneBefore) {
    WeftRecordingCanvas view, other;
    // Two canvases tell apart where drawing goes: view belongs to the window, and other is current
    // before the update.
    WeftCanvas* before = WeftSetCanvas(&other);
    EXPECT_FALSE(WeftBeginUpdate(window)) << "no canvas yet";
    WeftSetWindowCanvas(window, &view);
    WeftInvalidateRect(window, nullptr);
    // Set so that the origin check below proves the update reset it; otherwise 0 would show
    // nothing.
    WeftSetOrigin(5, 5);
    ASSERT_TRUE(WeftBeginUpdate(window));
    EXPECT_FALSE(WeftBeginUpdate(window)) << "one update at a time";
    WeftPoint origin;
    WeftGetOrigin(&origin);
    EXPECT_EQ(origin.x, 0) << "painting starts without an origin";
    WeftRect r{0, 0, 10, 10};
    // The buffer is left open on purpose of the check below: ending the update has to close it.
    WeftBeginOffscreen(&r);
    WeftFillRect(&r);
    WeftEndUpdate(window);  // ends the buffer too
    EXPECT_FALSE(WeftGetInvalidRect(window, nullptr)) << "painted";
    ASSERT_GE(view.ops.size(), 3u);
    // The order recorded on the window's canvas: the clip is dropped first, the fill is at index
    // 2, and the end of the buffer that WeftEndUpdate closed follows it.
    EXPECT_EQ(view.ops.front().kind, WeftRecordingCanvas::NO_CLIP);
    EXPECT_EQ(view.ops[2].kind, WeftRecordingCanvas::FILL);
    EXPECT_EQ(view.ops[3].kind, WeftRecordingCanvas::OFFSCREEN_END);
    EXPECT_TRUE(other.ops.empty());
    WeftFillRect(&r);
    // The one operation on other is this fill, so nothing drawn during the update leaked into it.
    EXPECT_EQ(other.ops.size(), 1u) << "the canvas before is back";

    WeftSetDrawingWindow(window);
    EXPECT_EQ(WeftGetDrawingWindow(), window);
    WeftFillRect(&r);
    EXPECT_EQ(view.ops.back().kind, WeftRecordingCanvas::FILL);
    WeftSetDrawingWindow(nullptr);
    // The count is taken after the drawing window is cleared, so an unchanged count means the fill
    // did not reach the old canvas.
    size_t n = view.ops.size();
    WeftFillRect(&r);
    EXPECT_EQ(view.ops.size(), n) << "no drawing window: nowhere";
    WeftSetCanvas(before);
}

TEST_F(WeftWindow, ScrollBarsKeepThePositionWithinTheMaximum) {
    WeftSetScrollMax(window, WEFT_SCROLL_VERT, 3000);
    WeftSetScrollPos(window, WEFT_SCROLL_VERT, 2500);
    EXPECT_EQ(WeftGetScrollPos(window, WEFT_SCROLL_VERT), 2500);
    // Lowering the maximum below the position has to move the position as well, with no call to
    // set it.
    WeftSetScrollMax(window, WEFT_SCROLL_VERT, 1000);
    EXPECT_EQ(WeftGetScrollPos(window, WEFT_SCROLL_VERT), 1000) << "set back to the new maximum";
    WeftSetScrollPos(window, WEFT_SCROLL_VERT, -4);
    EXPECT_EQ(WeftGetScrollPos(window, WEFT_SCROLL_VERT), 0);
    WeftSetScrollMax(window, WEFT_SCROLL_HORZ, -10);
    EXPECT_EQ(WeftGetScrollMax(window, WEFT_SCROLL_HORZ), 0);
    EXPECT_EQ(WeftGetScrollMax(window, WEFT_SCROLL_VERT), 1000) << "bars are separate";
    // 7 is neither bar, so the answer is 0 and not a read outside the arrays.
    EXPECT_EQ(WeftGetScrollMax(window, 7), 0);
}

TEST_F(WeftWindow, ScrollingLeavesTheUncoveredStripToPaint) {
    // 800 wide and 500 high, starting at y 100, so that a strip worked out from 0 instead of the
    // area's top would show.
    const WeftRect area{0, 100, 800, 600};
    struct Case {
        int32_t dx, dy;
        WeftRect want;
    };
    // Rows one to four move less than the area's size and leave one strip: -30 across gives 800 -
    // 30 = 770 as its left edge. The last two move by exactly the height and by more than it, and
    // both leave the whole area.
    const Case cases[] = {
        {0, -50, {0, 550, 800, 600}},
        {0, 50, {0, 100, 800, 150}},
        {30, 0, {0, 100, 30, 600}},
        {-30, 0, {770, 100, 800, 600}},
        {0, -500, area},
        {0, 900, area},
    };
    for (const Case& c : cases) {
        WeftRecordingCanvas view;
        WeftSetWindowCanvas(window, &view);
        // An empty update clears what the previous row left invalid; without it the rectangles
        // would join and the comparison fail. It needs the canvas set just above, as an update is
        // refused without one.
        ASSERT_TRUE(WeftBeginUpdate(window));
        WeftEndUpdate(window);
        WeftScrollWindow(window, c.dx, c.dy, &area);
        WeftRect got{};
        ASSERT_TRUE(WeftGetInvalidRect(window, &got));
        EXPECT_EQ(got.left, c.want.left) << c.dx << "," << c.dy;
        EXPECT_EQ(got.top, c.want.top) << c.dx << "," << c.dy;
        EXPECT_EQ(got.right, c.want.right) << c.dx << "," << c.dy;
        EXPECT_EQ(got.bottom, c.want.bottom) << c.dx << "," << c.dy;
    }
    // A small rectangle is waiting when the window is scrolled with no area, and it has to grow to
    // the whole window.
    WeftRect part{10, 200, 20, 210};
    WeftInvalidateRect(window, &part);
    WeftScrollWindow(window, 0, 0, nullptr);
    WeftRect got{};
    ASSERT_TRUE(WeftGetInvalidRect(window, &got));
    EXPECT_EQ(got.right, INT32_MAX) << "no area: the whole window";
}

TEST_F(WeftWindow, MessagesBecomeEventsWithTheirModifiers) {
    // held lists the virtual keys pressed while the message is converted; kind, modifiers and code
    // are compared only for rows that convert.
    struct Case {
        UINT message;
        WPARAM wparam;
        std::vector<int> held;
        BOOL converted;
        int16_t kind, modifiers;
        int32_t code;
    };
    // 0xE9 has to come out as 233 and not as a negative number. WM_SYSKEYDOWN gives Alt with no
    // key held, while WM_KEYDOWN needs the Alt key (0x12) down for it. The key release and the
    // timer make no event.
    const Case cases[] = {
        {WM_CHAR, 'a', {}, TRUE, WEFT_EVENT_CHAR, 0, 'a'},
        {WM_CHAR, 0xE9, {0x10}, TRUE, WEFT_EVENT_CHAR, WEFT_MOD_SHIFT, 0xE9},
        {WM_CHAR, 13, {}, TRUE, WEFT_EVENT_CHAR, 0, 13},
        {WM_KEYDOWN, 37, {0x10, 0x11}, TRUE, WEFT_EVENT_KEY, WEFT_MOD_SHIFT | WEFT_MOD_CTRL, 37},
        {WM_KEYDOWN, 46, {}, TRUE, WEFT_EVENT_KEY, 0, 46},
        {WM_KEYDOWN, 36, {0x5B}, TRUE, WEFT_EVENT_KEY, WEFT_MOD_WIN, 36},
        {WM_SYSKEYDOWN, 40, {}, TRUE, WEFT_EVENT_KEY, WEFT_MOD_ALT, 40},
        {WM_KEYDOWN, 33, {0x12}, TRUE, WEFT_EVENT_KEY, WEFT_MOD_ALT, 33},
        {WM_KEYUP, 37, {}, FALSE, 0, 0, 0},
        {WM_TIMER, 1, {}, FALSE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (int vk : c.held) win32::SetKeyState(vk, true, false);
        MSG msg{window, c.message, c.wparam, 0, 1234, {0, 0}};
        WeftEvent e{};
        EXPECT_EQ(WeftConvertEvent(&msg, &e), c.converted) << c.message << " " << c.wparam;
        if (c.converted) {
            EXPECT_EQ(e.kind, c.kind) << c.wparam;
            EXPECT_EQ(e.modifiers, c.modifiers) << c.wparam;
            EXPECT_EQ(e.code, c.code) << c.wparam;
            EXPECT_EQ(e.window, window);
            EXPECT_EQ(e.when, 1234u);
        }
        // Let go again for each row, so that a modifier does not carry over into the next.
        for (int vk : c.held) win32::SetKeyState(vk, false, false);
    }
}

TEST_F(WeftWindow, TypingLookAheadPeeksTheQueueAndStopsAtOtherMessages) {
    // The queue holds a, b, a key release and c, in that order; the release stands between the
    // look-ahead and c.
    for (char c : std::string("ab")) PostMessage(window, WM_CHAR, static_cast<WPARAM>(c), 0);
    PostMessage(window, WM_KEYUP, 'B', 0);
    PostMessage(window, WM_CHAR, 'c', 0);
    WeftEvent e{};
    // Looks without removing, so the next call has to find the same a.
    ASSERT_TRUE(WeftPeekEvent(window, &e, FALSE));
    EXPECT_EQ(e.code, 'a');
    ASSERT_TRUE(WeftPeekEvent(window, &e, TRUE)) << "the same one, now taken";
    EXPECT_EQ(e.code, 'a');
    ASSERT_TRUE(WeftPeekEvent(window, &e, TRUE));
    EXPECT_EQ(e.code, 'b');
    EXPECT_FALSE(WeftPeekEvent(window, &e, TRUE)) << "a key release ends the look-ahead";
    MSG msg;
    // The range 0, 0 lets all messages through, so this takes the release that the look-ahead
    // left. Only then can c be reached.
    ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_KEYUP) << "and stays for the window";
    ASSERT_TRUE(WeftPeekEvent(window, &e, TRUE));
    EXPECT_EQ(e.code, 'c');
    EXPECT_FALSE(WeftPeekEvent(window, &e, FALSE));
}

TEST_F(WeftWindow, CursorsBeepsAndTheCaretTime) {
    WeftSetSystemCursor(WEFT_CURSOR_IBEAM);
    EXPECT_EQ(WeftGetCursor(), WEFT_CURSOR_IBEAM);
    WeftSetSystemCursor(WEFT_CURSOR_ARROW);
    EXPECT_EQ(WeftGetCursor(), WEFT_CURSOR_ARROW);
    // Cleared so that the one entry expected below is the beep's.
    win32::ClearUiLog();
    WeftBeep(0);
    auto log = win32::UiLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "beep type=0x0");
    EXPECT_GT(WeftGetCaretTime(), 0u);
}

}  // namespace
