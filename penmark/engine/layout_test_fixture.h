#pragma once
// The fixture of the layout tests: a document measured by the recording
// canvas's fixed metrics at a chosen resolution, with a font whose
// characters are 30 layout units wide and whose lines are 60 high.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "outside/weft/weft_canvas.h"
#include "testkit/temp_dir.h"

namespace penmark_testing {

class CLayoutDoc : public CPenmarkEngine {
public:
    using CPenmarkEngine::Reflow;
    int32_t visiblePages = INT32_MAX;

protected:
    int32_t LastVisiblePage() override { return visiblePages; }
};

inline constexpr int32_t kFontSize = 60;  // layout units: 30 wide, ascent 45, descent 15

class LayoutFixture : public testkit::TempDirTest {
protected:
    explicit LayoutFixture(int32_t dpi = 300) : canvas(dpi) {}
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        WeftFailAllocation(0, false);
        previous = WeftSetPrinterMetrics(&canvas);
        Reset();
    }
    // A new empty document in the test font.
    void Reset() {
        if (bodyLock) (void)GlobalUnlock(doc.body);
        bodyLock = nullptr;
        doc.DisposeContent();
        ASSERT_TRUE(doc.NewContent());
        CHandleLock<CharFormatRecord> fonts(doc.fontTable);
        fonts[0].format.size = kFontSize;
        doc.defaultCharFormat.size = kFontSize;
        doc.typingFormat.size = kFontSize;
    }
    void TearDown() override {
        if (bodyLock) (void)GlobalUnlock(doc.body);
        (void)WeftSetPrinterMetrics(previous);
        WeftFailAllocation(0, false);
        unsetenv("COMPANION_SESSION");
    }
    TextBlock* Body() {
        if (!bodyLock) bodyLock = static_cast<TextBlock*>(WeftLockHandle(doc.body));
        return bodyLock;
    }
    void Append(const std::string& text) {
        ASSERT_TRUE(doc.InsertText(Body(), Body()->length, static_cast<int32_t>(text.size()), text.data()));
    }
    // The paragraph format of the whole body.
    void Format(const ParagraphFormat& format) {
        ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 0, Body()->length, PARA_ALL, &format, FALSE));
    }
    ParagraphFormat Narrow(int32_t width) {
        ParagraphFormat f = doc.defaultParagraphFormat;
        f.rightIndent = (doc.bodyRect.right - doc.bodyRect.left) - width;
        return f;
    }
    std::vector<LineRecord> Lines(int32_t page) {
        CHandleLock<HGLOBAL> pages(doc.pageTable);
        CHandleLock<PageLayout> pl(pages[page]);
        return std::vector<LineRecord>(PageLines(pl.Get()), PageLines(pl.Get()) + pl->lineCount);
    }
    PageLayout Page(int32_t page) {
        CHandleLock<HGLOBAL> pages(doc.pageTable);
        return *CHandleLock<PageLayout>(pages[page]).Get();
    }

    WeftRecordingCanvas canvas;
    WeftCanvas* previous = nullptr;
    CLayoutDoc doc;
    TextBlock* bodyLock = nullptr;
};

}  // namespace penmark_testing
