#pragma once
// The fixture of the caret and key tests: a laid-out document measured by
// the recording canvas's fixed metrics (characters 30 layout units wide,
// lines 60 high: 60 characters a line, 45 lines a page), with a view that
// the tests script: the pointer while the button is held, one window of
// pages, and a window whose queue holds typed characters.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "outside/weft/weft_canvas.h"
#include "testkit/temp_dir.h"
#include "win32/ui_script.h"
#include "win32/windows.h"

namespace penmark_testing {

struct PointerStep {
    int32_t page;
    WeftPoint point;
};

class CCaretDoc : public CPenmarkEngine {
public:
    HWND window = nullptr;
    std::vector<PointerStep> pointer;  // what the pointer does until the button is released
    size_t pointerAt = 0;
    std::vector<std::pair<int32_t, int32_t>> inverted;
    int captures = 0;
    // The window: 1200 units of one page, from viewTop down.
    int32_t viewPage = 0, viewTop = 0, viewHeight = 1200;
    std::vector<int> undoKinds;

protected:
    void InvertTrackedChange(int32_t from, int32_t to) override { inverted.emplace_back(from, to); }
    void SetMouseCapture(BOOL capture) override { captures += capture ? 1 : -1; }
    BOOL TrackPointer(int32_t* page, WeftPoint* point, BOOL* outside) override {
        if (pointerAt >= pointer.size()) return FALSE;
        *page = pointer[pointerAt].page;
        *point = pointer[pointerAt].point;
        *outside = FALSE;
        ++pointerAt;
        return TRUE;
    }
    BOOL ScrollViewPage(int direction) override {
        int32_t top = viewPage * pageSize.height + viewTop + direction * viewHeight;
        int32_t last = (pageCount - 1) * pageSize.height + pageSize.height - viewHeight;
        top = std::clamp(top, 0, last);
        if (top == viewPage * pageSize.height + viewTop) return FALSE;
        viewPage = top / pageSize.height;
        viewTop = top % pageSize.height;
        return TRUE;
    }
    BOOL ViewPoint(int where, int32_t* page, WeftPoint* point) override {
        *page = viewPage;
        if (where == VIEWPOINT_MIDDLE) *point = {0, viewTop + viewHeight / 2};
        if (where == VIEWPOINT_TOPLEFT) *point = {75, viewTop + 75};
        if (where == VIEWPOINT_BOTTOMRIGHT) *point = {pageSize.width - 75, viewTop + viewHeight - 75};
        return TRUE;
    }
    BOOL BeginUndoable(int kind) override {
        undoKinds.push_back(kind);
        return CPenmarkEngine::BeginUndoable(kind);
    }
};

inline constexpr int32_t kCaretFontSize = 60;

class CaretFixture : public testkit::TempDirTest {
protected:
    CaretFixture() : canvas(300) {}
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        WeftFailAllocation(0, false);
        previous = WeftSetPrinterMetrics(&canvas);
        Reset();
        win32::ClearUiLog();
    }
    // A new empty document in the test font.
    void Reset() {
        if (bodyLock) (void)GlobalUnlock(doc.body);
        bodyLock = nullptr;
        doc.DisposeContent();
        ASSERT_TRUE(doc.NewContent());
        CHandleLock<CharFormatRecord> fonts(doc.fontTable);
        fonts[0].format.size = kCaretFontSize;
        doc.defaultCharFormat.size = kCaretFontSize;
        doc.typingFormat.size = kCaretFontSize;
    }
    std::vector<LineRecord> Lines(int32_t page) {
        CHandleLock<HGLOBAL> pages(doc.pageTable);
        CHandleLock<PageLayout> pl(pages[page]);
        return std::vector<LineRecord>(PageLines(pl.Get()), PageLines(pl.Get()) + pl->lineCount);
    }
    void TearDown() override {
        if (bodyLock) (void)GlobalUnlock(doc.body);
        bodyLock = nullptr;
        doc.DisposeContent();
        (void)WeftSetPrinterMetrics(previous);
        WeftFailAllocation(0, false);
        if (doc.window) DestroyWindow(doc.window);
        win32::SetKeyState(0x10, false, false);
        unsetenv("COMPANION_SESSION");
    }
    TextBlock* Body() {
        if (!bodyLock) bodyLock = static_cast<TextBlock*>(WeftLockHandle(doc.body));
        return bodyLock;
    }
    // The body holds `text`, laid out whole, with the caret at 0.
    void Load(const std::string& text) {
        ASSERT_TRUE(doc.InsertText(Body(), 0, static_cast<int32_t>(text.size()), text.data()));
        ASSERT_TRUE(doc.LayoutAll());
        Select(0, 0);
    }
    // `lines` wrapped lines of six nine-letter words each ("abcdefghi ").
    static std::string Wrapped(int lines) {
        std::string text;
        for (int i = 0; i < lines * 6; ++i) text += "abcdefghi ";
        return text;
    }
    void Select(int32_t start, int32_t end, uint32_t atNextLine = 1) {
        Body()->selStart = Body()->anchorStart = start;
        Body()->selEnd = Body()->anchorEnd = end;
        Body()->caretAtNextLine = atNextLine;
        Body()->preferredX = -1;
    }
    int Beeps() {
        int n = 0;
        for (const std::string& line : win32::UiLog()) n += line.rfind("beep", 0) == 0;
        return n;
    }
    std::string Text() { return BlockText(doc, Body()); }
    void OpenWindow() {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "PenmarkCaretTestView";
        RegisterClass(&wc);  // a second test finds it registered
        doc.window = CreateWindow("PenmarkCaretTestView", "view", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(doc.window, nullptr);
        doc.SetViewWindow(doc.window, {0, 0, 2550, 1200});
    }
    // Where the body's text area starts on every page.
    int32_t Left() const { return doc.bodyRect.left; }
    int32_t Top() const { return doc.bodyRect.top; }

    WeftRecordingCanvas canvas;
    WeftCanvas* previous = nullptr;
    CCaretDoc doc;
    TextBlock* bodyLock = nullptr;
};

inline WeftEvent Key(int32_t code, int16_t modifiers = 0) {
    return WeftEvent{WEFT_EVENT_KEY, modifiers, code, nullptr, 0};
}
inline WeftEvent Char(int32_t code, int16_t modifiers = 0) {
    return WeftEvent{WEFT_EVENT_CHAR, modifiers, code, nullptr, 0};
}

}  // namespace penmark_testing
