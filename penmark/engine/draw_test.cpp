// Drawing pages to the recording canvas (display lists), the inverted
// selection across pages, and the scroll model in its step form and its
// long-document form.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "outside/weft/weft_canvas.h"
#include "testkit/temp_dir.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace {

using penmark_testing::CheckEngineInvariants;
using Op = WeftRecordingCanvas::Op;

constexpr int32_t kFontSize = 60;  // 30 wide, ascent 45, descent 15 at any resolution

// Positions on a line are 30 units apart (the test font has no tabs here).
class CDrawDoc : public CPenmarkEngine {
public:
    using CPenmarkEngine::LastVisiblePage;
    // Counts the calls of FlipCaret. The tests read it to tell a ShowSelection that acted from one
    // that found the caret already as asked, since a caret flipped twice looks the same as one
    // never touched.
    int caretFlips = 0;
    WeftGraphic marker = nullptr;
    BOOL dialog = FALSE;
    WeftRect dialogRect{};

protected:
    // Stands in for text measuring with pure arithmetic. A position counts from the start of the
    // block while rec.start counts from layout->firstChar, so both are subtracted. On a second
    // page with firstChar 4 and a line starting at 0, position 5 gives left + 30 * (5 - 4 - 0),
    // one character in.
    int32_t PositionXOnLine(TextBlock* block, int32_t page, int32_t line, int32_t position) override {
        HGLOBAL handle = nullptr;
        {
            // The page table stays locked only while the handle is copied out of it. The layout is
            // then locked through the copy, after the table's lock has ended with this scope.
            CHandleLock<HGLOBAL> pages(pageTable);
            handle = block->kind == BLOCK_BODY ? pages[page] : headerLayout;
        }
        CHandleLock<PageLayout> layout(handle);
        const LineRecord& rec = PageLines(layout.Get())[line];
        return rec.left + 30 * (position - layout->firstChar - rec.start);
    }
    void FlipCaret(TextBlock*) override {
        ++caretFlips;
        caretPhase = !caretPhase;
    }
    WeftGraphic OverflowMarker() override { return marker; }
    // The rectangle is written whatever the answer is, so a test must set both dialog and
    // dialogRect for the rectangle to count.
    BOOL CoveringDialogRect(WeftRect* rect) override {
        *rect = dialogRect;
        return dialog;
    }
};

// Printer widths measure at 300 or 600 dpi; the fixed metrics give the same
// layout units at both.
class DrawTest : public testkit::TempDirTest, public ::testing::WithParamInterface<int32_t> {
protected:
    // The parameter is the printer resolution handed to the recording canvas that serves as the
    // printer metrics. SetUp installs it before it creates the document's content.
    DrawTest() : metrics(GetParam()) {}
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        WeftGetScreenResolution(&screenH, &screenV);
        // At this resolution half a screen pixel is 3 / 2 = 1 unit in whole numbers, which is
        // where the extra 1 in the expected screen baselines comes from.
        WeftSetScreenResolution(100, 100);  // a screen pixel is 3 layout units
        previous = WeftSetPrinterMetrics(&metrics);
        ASSERT_TRUE(doc.NewContent());
        CHandleLock<CharFormatRecord> fonts(doc.fontTable);
        // Record 0 is already in the font table, so changing the default formats alone would leave
        // it at its old size. Style copies defaultCharFormat and applies all of it, so the default
        // needs the size as well, or styled text would change size along with its style.
        fonts[0].format.size = kFontSize;
        doc.defaultCharFormat.size = kFontSize;
        doc.typingFormat.size = kFontSize;
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "PenmarkDrawTestView";
        RegisterClass(&wc);
        window = CreateWindow("PenmarkDrawTestView", "view", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // The same canvas serves as the window's canvas and as the current one, so drawing that
        // goes through the window and drawing done directly end up in one list of operations, in
        // the order they were made.
        WeftSetWindowCanvas(window, &view);
        before = WeftSetCanvas(&view);
    }
    void TearDown() override {
        (void)WeftSetCanvas(before);
        WeftSetWindowCanvas(window, nullptr);
        DestroyWindow(window);
        doc.DisposeContent();
        // The marker belongs to the test, which makes it and sets it on doc. It is disposed of
        // here, after the content, and stays null in the tests that need none.
        if (doc.marker) WeftDisposeGraphic(doc.marker);
        (void)WeftSetPrinterMetrics(previous);
        WeftSetScreenResolution(screenH, screenV);
        unsetenv("COMPANION_SESSION");
    }
    void Append(HGLOBAL handle, const std::string& text) {
        CHandleLock<TextBlock> block(handle);
        // The length is passed apart from the characters, so text with a zero character in it goes
        // in whole. A failed ASSERT in this helper leaves only the helper, and the test that
        // called it runs on.
        ASSERT_TRUE(doc.InsertText(block.Get(), block->length, static_cast<int32_t>(text.size()), text.data()));
    }
    void Style(HGLOBAL handle, int32_t from, int32_t to, int16_t style, int16_t color = COLOR_BLACK) {
        CHandleLock<TextBlock> block(handle);
        CharFormat f = doc.defaultCharFormat;
        f.style = style;
        f.color = color;
        // Every attribute is set from a copy of the default format, so a second call over the same
        // range replaces the earlier style and colour instead of adding to them.
        ASSERT_TRUE(doc.ApplyCharAttribute(block.Get(), from, to, CHAR_ALL, &f, STYLEMODE_SET, FALSE));
    }
    // Draws page `page` on paper (no origin) or on the screen's window.
    std::vector<Op> Draw(int32_t page, bool paper) {
        // The list is emptied first and returned by value below, so a result holds one page's
        // operations and stays valid when a later Draw clears the list again.
        view.ops.clear();
        doc.printing = paper;
        WeftSetOrigin(0, 0);
        doc.DrawPage(page);
        doc.printing = 0;
        // Each draw also checks the document's structure; an empty string means that no invariant
        // was found broken.
        EXPECT_EQ(CheckEngineInvariants(doc), "");
        return view.ops;
    }
    // Keeps the order in which the operations were recorded, which lets the tests compare first
    // and last entries and whole sequences.
    static std::vector<Op> OfKind(const std::vector<Op>& ops, WeftRecordingCanvas::Kind kind) {
        std::vector<Op> out;
        std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), [&](const Op& op) { return op.kind == kind; });
        return out;
    }
    static std::vector<std::string> Texts(const std::vector<Op>& ops) {
        std::vector<std::string> out;
        for (const Op& op : OfKind(ops, WeftRecordingCanvas::TEXT)) out.push_back(op.text);
        return out;
    }
    // The window is 2000 wide while the horizontal scroll extent is 2650, so part of the width
    // stays out of view and there is a horizontal range to scroll. A test that needs the area
    // right of the sheet sets a wider window itself.
    void ShowWindow(int32_t height) { doc.SetViewWindow(window, {0, 0, 2000, height}); }

    // Members are destroyed in reverse order, so doc goes first and both canvases outlive it.
    WeftRecordingCanvas metrics, view;
    WeftCanvas* previous = nullptr;
    WeftCanvas* before = nullptr;
    int32_t screenH = 96, screenV = 96;
    HWND window = nullptr;
    CDrawDoc doc;
};

TEST_P(DrawTest, BlackTextTakesTheWindowTextColourOnScreenAndPrintsBlack) {
    Append(doc.body, "ab cd");
    Style(doc.body, 3, 5, 0, COLOR_RED);
    WeftSetSystemColorValue(WEFT_SYSCOLOR_WINDOWTEXT, WeftRGB(0x10, 0x20, 0x30));
    ShowWindow(4000);
    // Setting the colour and reading it back gives the RGB value that the canvas uses for this
    // index, so the test doesn't have to spell it out.
    WeftSetColor(COLOR_RED);
    const uint32_t red = WeftGetColor();
    for (bool paper : {false, true}) {
        SCOPED_TRACE(paper ? "paper" : "screen");
        std::vector<Op> texts = OfKind(Draw(0, paper), WeftRecordingCanvas::TEXT);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].text, "ab ");
        EXPECT_EQ(texts[0].rgb, paper ? WeftRGB(0, 0, 0) : WeftRGB(0x10, 0x20, 0x30));
        EXPECT_EQ(texts[1].text, "cd");
        EXPECT_EQ(texts[1].rgb, red) << "other colours draw as they are";
        EXPECT_TRUE(texts[0].transparent);
        // The page stands 50 units right of the window's edge on screen; the
        // baseline is half a device pixel under the ascent.
        EXPECT_EQ(texts[0].x0, doc.bodyRect.left + (paper ? 0 : 50));
        EXPECT_EQ(texts[0].y0, doc.bodyRect.top + 45 + (paper ? 0 : 1));
        // The colour change at position 3 splits the line into two runs, and the second starts
        // after three characters of 30 units, the space included.
        EXPECT_EQ(texts[1].x0, texts[0].x0 + 90);
    }
    // TearDown doesn't put back system colours, so the test does it for the ones that run after
    // it.
    WeftSetSystemColorValue(WEFT_SYSCOLOR_WINDOWTEXT, WeftRGB(0, 0, 0));
}

TEST_P(DrawTest, WordUnderlineStopsBetweenWordsAndUnderlineDoesNot) {
    Append(doc.body, "ab cd");
    Style(doc.body, 0, 5, STYLE_WORDUNDERLINE);
    std::vector<Op> texts = OfKind(Draw(0, true), WeftRecordingCanvas::TEXT);
    // The engine draws the words and the space between them as separate pieces, because the
    // underline bit differs between them. With the plain underline further down, the same text
    // goes out as one piece.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "ab");
    EXPECT_EQ(texts[0].style & WEFT_STYLE_UNDERLINE, WEFT_STYLE_UNDERLINE);
    EXPECT_EQ(texts[1].text, " ");
    EXPECT_EQ(texts[1].style & WEFT_STYLE_UNDERLINE, 0) << "no underline under the space";
    EXPECT_EQ(texts[2].text, "cd");
    EXPECT_EQ(texts[2].x0, texts[0].x0 + 90) << "the space keeps its width";

    Style(doc.body, 0, 5, STYLE_UNDERLINE);
    texts = OfKind(Draw(0, true), WeftRecordingCanvas::TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "ab cd");
    EXPECT_EQ(texts[0].style & WEFT_STYLE_UNDERLINE, WEFT_STYLE_UNDERLINE);
}

TEST_P(DrawTest, TabLeadersRunToTheStopAndDashesKeepTheirGrid) {
    // A right tab at 900 from the area's left: the segment after it (60
    // wide) ends at the stop.
    struct Case {
        // The text before the tab decides where the leader starts. One, two or three characters
        // put the start at 30, 60 or 90 units, which leave 3, 6 and 0 over when divided by 9, so
        // the dashes are tried at three offsets from their grid.
        const char* before;
        char leader;
    } cases[] = {{"ab", 1}, {"ab", 2}, {"abc", 2}, {"a", 2}, {"ab", '.'}, {"ab", ' '}, {"ab", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " leader " + std::to_string(c.leader));
        // Each case gets a fresh document so that no text or tab stops carry over. The font table
        // is new as well, so record 0 needs its size again before text goes in.
        doc.DisposeContent();
        ASSERT_TRUE(doc.NewContent());
        {
            CHandleLock<CharFormatRecord> fonts(doc.fontTable);
            fonts[0].format.size = kFontSize;
        }
        Append(doc.body, std::string(c.before) + "\tbc");
        ParagraphFormat f = doc.defaultParagraphFormat;
        f.tabCount = 1;
        f.tabs[0] = {900, TAB_RIGHT, '.', c.leader};
        {
            CHandleLock<TextBlock> block(doc.body);
            ASSERT_TRUE(doc.ApplyParagraphAttribute(block.Get(), 0, block->length, PARA_ALL, &f, FALSE));
        }
        const std::vector<Op> ops = Draw(0, true);
        const int32_t left = doc.bodyRect.left, from = left + 30 * static_cast<int32_t>(strlen(c.before));
        // The two letters after the tab take 60 units and must end at 900, so they start at 840.
        // With "ab" in front, the leader then runs from 60 to 840, which is 780 units.
        const int32_t to = left + 900 - 60, y = doc.bodyRect.top + 45 + 1;
        std::vector<Op> texts = OfKind(ops, WeftRecordingCanvas::TEXT);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back().text, "bc");
        EXPECT_EQ(texts.back().x0, to) << "the segment ends at the right stop";
        std::vector<Op> lines = OfKind(ops, WeftRecordingCanvas::LINE);
        if (c.leader == 1) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].x0, from);
            EXPECT_EQ(lines[0].x1, to);
            EXPECT_EQ(lines[0].y0, y) << "a pixel under the baseline";
        } else if (c.leader == 2) {
            // The shortest leader here is 750 units, after "abc", and holds about 83 dashes at one
            // every 9 units. The bound leaves room for rounding at the ends but still fails if
            // dashes are missing over a long stretch.
            ASSERT_GT(lines.size(), 50u);
            for (const Op& l : lines) {
                EXPECT_EQ(l.x0 % 9, 0) << "on the 9-unit grid";
                EXPECT_EQ(l.y0, y);
                EXPECT_GE(l.x0, from);
                EXPECT_LE(l.x1, to);
            }
            // The first dash may start up to 8 units late, at the next grid point, and the last
            // must end less than 9 units before the segment. With the bounds in the loop, this
            // shows that the leader covers the gap without running over the text.
            EXPECT_LT(lines.front().x0, from + 9);
            EXPECT_GT(lines.back().x1, to - 9);
        } else if (c.leader == '.') {
            EXPECT_TRUE(lines.empty());
            ASSERT_EQ(texts.size(), 3u);
            // Dots are drawn as text, one for each 30 units: after "ab" that is 780 / 30 = 26
            // dots.
            EXPECT_EQ(texts[1].text, std::string((to - from) / 30, '.'));
            EXPECT_EQ(texts[1].x0, from);
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(texts.size(), 2u) << "no leader";
        }
    }
}

TEST_P(DrawTest, FieldsPicturesAndCaseShowAsDrawn) {
    // The zero character is added as a string of its own because a literal read as a C string
    // would end there. The positions are x 0, the field 1, y 2, the picture 3 and "Ab" 4 to 5,
    // which the calls below rely on.
    Append(doc.body, std::string("x\x03y") + std::string(1, '\0') + "Ab");
    {
        CHandleLock<TextBlock> block(doc.body);
        const uint32_t pixel = 0xFF000000;
        ASSERT_TRUE(doc.InsertPicture(block.Get(), 3, WeftNewGraphic(40, 20, &pixel, 1, 1, "photo")));
    }
    Style(doc.body, 4, 6, STYLE_UPPERCASE);
    const std::vector<Op> ops = Draw(0, true);
    // The field character is drawn as "1" on page 0, and the upper case style changes only what is
    // drawn, as the block still holds "Ab".
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"x", "1", "y", "AB"}));
    std::vector<Op> graphics = OfKind(ops, WeftRecordingCanvas::GRAPHIC);
    ASSERT_EQ(graphics.size(), 1u);
    const int32_t baseline = doc.bodyRect.top + 45;
    EXPECT_EQ(graphics[0].y1, baseline) << "the picture stands on the baseline";
    EXPECT_EQ(graphics[0].y0, baseline - 20);
    EXPECT_EQ(graphics[0].x0, doc.bodyRect.left + 90);
    // Three characters of 30 units and the picture's 40 put the last text at 130.
    EXPECT_EQ(OfKind(ops, WeftRecordingCanvas::TEXT).back().x0, doc.bodyRect.left + 130);
}

TEST_P(DrawTest, RaisedAndLoweredTextMoveByAThirdOfTheFontHeight) {
    Append(doc.body, "abc");
    Style(doc.body, 1, 2, STYLE_SUPERSCRIPT);
    Style(doc.body, 2, 3, STYLE_SUBSCRIPT);
    std::vector<Op> texts = OfKind(Draw(0, true), WeftRecordingCanvas::TEXT);
    ASSERT_EQ(texts.size(), 3u);
    // A third of the 60-unit font is 20. Raised text has the smaller y because y grows down the
    // page.
    EXPECT_EQ(texts[1].y0, texts[0].y0 - 20);
    EXPECT_EQ(texts[2].y0, texts[0].y0 + 20);
}

TEST_P(DrawTest, AnOffscreenLineIsFilledFirstAndCopiedAtTheEnd) {
    Append(doc.body, "ab\r\r");
    ASSERT_TRUE(doc.LayoutAll());
    CHandleLock<HGLOBAL> pages(doc.pageTable);
    CHandleLock<PageLayout> layout(pages[0]);
    ASSERT_EQ(layout->lineCount, 3);
    CHandleLock<TextBlock> block(doc.body);
    using K = WeftRecordingCanvas::Kind;
    // Text, a line of its paragraph end alone, and the empty last line, which
    // shows only as the offscreen form's fill.
    const std::vector<K> expected[3][2] = {
        {{K::TEXT}, {K::OFFSCREEN, K::FILL, K::TEXT, K::OFFSCREEN_END}},
        {{}, {K::OFFSCREEN, K::FILL, K::OFFSCREEN_END}},
        {{}, {K::FILL}},
    };
    // DrawLine is called directly here, not through Draw, so the test switches printing on and off
    // by itself.
    doc.printing = 1;
    for (int32_t line = 0; line < 3; ++line) {
        for (BOOL offscreen : {FALSE, TRUE}) {
            SCOPED_TRACE("line " + std::to_string(line) + (offscreen ? " offscreen" : ""));
            view.ops.clear();
            doc.DrawLine(block.Get(), layout.Get(), line, doc.bodyRect, offscreen, 0, nullptr);
            std::vector<K> kinds;
            for (const Op& op : view.ops) kinds.push_back(op.kind);
            // The BOOL picks the column: FALSE is 0, the direct form, and TRUE is 1, the offscreen
            // form.
            EXPECT_EQ(kinds, expected[line][offscreen]);
            for (const Op& op : view.ops) {
                if (op.kind == K::FILL) {
                    EXPECT_EQ(op.y0, doc.bodyRect.top + 60 * line);
                }
            }
        }
    }
    // A line off the clip draws nothing.
    view.ops.clear();
    const WeftRect clip{0, 0, 100, 100};
    doc.DrawLine(block.Get(), layout.Get(), 0, doc.bodyRect, TRUE, 0, &clip);
    EXPECT_TRUE(view.ops.empty());
    doc.printing = 0;
}

TEST_P(DrawTest, AnOverflowingHeaderShowsItsMarkerOnScreenOnly) {
    // The header is 60 units high, exactly one line of ascent 45 and descent 15. The second line
    // added later needs 120 and so overflows.
    ASSERT_NE(doc.CreateHeaderFooter(BLOCK_HEADER, 60, FALSE), nullptr);
    const uint32_t pixel = 0xFFFF0000;
    doc.marker = WeftNewGraphic(20, 10, &pixel, 1, 1, "overflow");
    Append(doc.header, "one");
    ShowWindow(4000);
    EXPECT_TRUE(OfKind(Draw(0, false), WeftRecordingCanvas::GRAPHIC).empty()) << "the header fits";
    Append(doc.header, "\rtwo");
    std::vector<Op> graphics = OfKind(Draw(0, false), WeftRecordingCanvas::GRAPHIC);
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].text, "overflow");
    // The marker's right and bottom edges stand 5 units inside the header's corner, and its left
    // edge follows from the graphic's width of 20.
    EXPECT_EQ(graphics[0].x1, 50 + doc.headerRect.right - 5);
    EXPECT_EQ(graphics[0].y1, doc.headerRect.bottom - 5);
    EXPECT_EQ(graphics[0].x0, graphics[0].x1 - 20);
    EXPECT_TRUE(OfKind(Draw(0, true), WeftRecordingCanvas::GRAPHIC).empty()) << "not on paper";
}

TEST_P(DrawTest, TheTitlePageShowsNeitherHeaderNorFooter) {
    ASSERT_NE(doc.CreateHeaderFooter(BLOCK_HEADER, 60, FALSE), nullptr);
    ASSERT_NE(doc.CreateHeaderFooter(BLOCK_FOOTER, 60, FALSE), nullptr);
    Append(doc.header, "HEAD");
    Append(doc.footer, "FOOT");
    Append(doc.body, "one\x0ctwo");
    doc.flags |= DOCFLAG_TITLEPAGE;
    ASSERT_TRUE(doc.LayoutAll());
    ASSERT_EQ(doc.pageCount, 2);
    EXPECT_EQ(Texts(Draw(0, true)), (std::vector<std::string>{"one"}));
    // The body is drawn before the header and the footer, so the expected texts come in that order
    // and not from top to bottom.
    EXPECT_EQ(Texts(Draw(1, true)), (std::vector<std::string>{"two", "HEAD", "FOOT"}));
    // Clearing the flag takes effect at the next draw, with no call to LayoutAll in between.
    doc.flags &= ~DOCFLAG_TITLEPAGE;
    EXPECT_EQ(Texts(Draw(0, true)), (std::vector<std::string>{"one", "HEAD", "FOOT"}));
}

TEST_P(DrawTest, TheSheetGreyAroundItAndTheGuides) {
    Append(doc.body, "x");
    // At 3000 units the window is wider than the sheet and its offset of 50, so there is an area
    // to the right of the sheet to fill.
    doc.SetViewWindow(window, {0, 0, 3000, 4000});
    WeftSetColor(8);
    const uint32_t grey = WeftGetColor();
    WeftSetColor(9);
    const uint32_t lightGrey = WeftGetColor();
    std::vector<Op> ops = Draw(0, false);
    std::vector<Op> frames = OfKind(ops, WeftRecordingCanvas::FRAME);
    ASSERT_EQ(frames.size(), 1u) << "the sheet's frame, no guides";
    EXPECT_EQ(frames[0].x0, 50);
    EXPECT_EQ(frames[0].x1, 50 + doc.pageSize.width);
    std::vector<Op> fills = OfKind(ops, WeftRecordingCanvas::FILL);
    ASSERT_GE(fills.size(), 3u);
    EXPECT_EQ(fills[0].rgb, grey);
    EXPECT_EQ(fills[0].x0, 50 + doc.pageSize.width) << "grey right of the sheet";
    EXPECT_EQ(fills[0].y1, 4000) << "down to the window's bottom after the last page";

    doc.flags |= DOCFLAG_PAGEGUIDES;
    frames = OfKind(Draw(0, false), WeftRecordingCanvas::FRAME);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].x0, 50 + doc.bodyRect.left - 3) << "a screen pixel outside the area";
    EXPECT_EQ(frames[1].y1, doc.bodyRect.bottom + 3);
    EXPECT_EQ(frames[1].rgb, lightGrey);
    WeftSetSystemColorValue(WEFT_SYSCOLOR_WINDOW, WeftRGB(0xC0, 0xC0, 0xC0));
    frames = OfKind(Draw(0, false), WeftRecordingCanvas::FRAME);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].rgb, WeftRGB(0xFF, 0xFF, 0xFF)) << "white on a light grey window";
    WeftSetSystemColorValue(WEFT_SYSCOLOR_WINDOW, WeftRGB(0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(OfKind(Draw(0, true), WeftRecordingCanvas::FRAME).empty()) << "no sheet or guides on paper";
}

TEST_P(DrawTest, APageAboveTheWindowDrawsNothingButTheLastGreysTheWindow) {
    Append(doc.body, "one\x0ctwo");
    ASSERT_TRUE(doc.LayoutAll());
    ShowWindow(1000);
    // Set directly and not through Scroll, which stops at the end of the document. Two pages of
    // 3350 end at 6700, so the window's top lies exactly at the end of the last page.
    doc.scrollY = 2 * 3350;  // below both pages (as a long drag may leave it)
    EXPECT_TRUE(Draw(0, false).empty());
    std::vector<Op> ops = Draw(1, false);
    ASSERT_EQ(OfKind(ops, WeftRecordingCanvas::FILL).size(), 1u);
    EXPECT_EQ(OfKind(ops, WeftRecordingCanvas::FILL)[0].y1, 1000);
}

TEST_P(DrawTest, AnInvertedSelectionSpansPagesAndIsInvertedOnlyOnChange) {
    // The literal is split because b is a hexadecimal digit: written together, "\x0cbbb" would be
    // read as one escape. In the tests that follow it with "two", the escape ends at the t and no
    // split is needed.
    Append(doc.body,
           "aaa\x0c"
           "bbb");
    ASSERT_TRUE(doc.LayoutAll());
    ASSERT_EQ(doc.pageCount, 2);
    ShowWindow(8000);
    {
        CHandleLock<TextBlock> block(doc.body);
        // The break is position 3 and the second page starts at 4. A selection from 1 to 5 thus
        // covers all but the first character of page one and only the first character of page two.
        block->selStart = block->anchorStart = 1;
        block->selEnd = block->anchorEnd = 5;
    }
    CHandleLock<TextBlock> block(doc.body);
    view.ops.clear();
    doc.ShowSelection(block.Get(), TRUE, FALSE);
    std::vector<Op> inverts = OfKind(view.ops, WeftRecordingCanvas::INVERT);
    ASSERT_EQ(inverts.size(), 2u);
    const int32_t left = 50 + doc.bodyRect.left, top = doc.bodyRect.top;
    EXPECT_EQ(inverts[0].x0, left + 30);
    EXPECT_EQ(inverts[0].y0, top);
    EXPECT_EQ(inverts[0].y1, top + 60);
    EXPECT_EQ(inverts[1].x0, left);
    EXPECT_EQ(inverts[1].x1, left + 30);
    EXPECT_EQ(inverts[1].y0, 3350 + top) << "on the second page";

    view.ops.clear();
    doc.ShowSelection(block.Get(), TRUE, FALSE);
    EXPECT_TRUE(OfKind(view.ops, WeftRecordingCanvas::INVERT).empty()) << "shown already";
    // Hiding inverts the same two rectangles again, which brings back the pixels. This works only
    // if each change inverts exactly once, so the repeated call above must draw nothing.
    doc.ShowSelection(block.Get(), FALSE, FALSE);
    EXPECT_EQ(OfKind(view.ops, WeftRecordingCanvas::INVERT).size(), 2u);

    // With the first page out of view only the second is inverted.
    doc.scrollY = 3350;
    view.ops.clear();
    doc.ShowSelection(block.Get(), TRUE, FALSE);
    inverts = OfKind(view.ops, WeftRecordingCanvas::INVERT);
    ASSERT_EQ(inverts.size(), 1u);
    EXPECT_EQ(inverts[0].y0, top);
    // A selection with characters in it is shown by inversion alone and never flips the caret.
    EXPECT_EQ(doc.caretFlips, 0);
}

TEST_P(DrawTest, AnEmptySelectionShowsAndRemovesTheCaret) {
    ShowWindow(4000);
    CHandleLock<TextBlock> block(doc.body);
    doc.ShowSelection(block.Get(), TRUE, FALSE);
    EXPECT_EQ(doc.caretFlips, 1);
    doc.ShowSelection(block.Get(), TRUE, FALSE);
    EXPECT_EQ(doc.caretFlips, 1) << "shown already";
    // With force set, the call flips the caret even though it is already shown, and that takes it
    // away. The next call asks for it hidden, finds it so and flips nothing.
    doc.ShowSelection(block.Get(), TRUE, TRUE);
    EXPECT_EQ(doc.caretFlips, 2) << "force removes a shown caret";
    EXPECT_EQ(doc.caretPhase, 0);
    doc.ShowSelection(block.Get(), FALSE, TRUE);
    EXPECT_EQ(doc.caretFlips, 2);
}

TEST_P(DrawTest, ShortDocumentsScrollInStepsOf50) {
    Append(doc.body,
           "1\x0c"
           "2\x0c"
           "3");
    ASSERT_TRUE(doc.LayoutAll());
    ASSERT_EQ(doc.pageCount, 3);
    ShowWindow(3000);
    // Three pages of 3350 less the window's 3000 leave 7050 units, or 141 steps of 50.
    const int32_t span = 3 * 3350 - 3000;
    EXPECT_FALSE(doc.LongScroll());
    EXPECT_EQ(WeftGetScrollMax(window, WEFT_SCROLL_VERT), span / 50);
    EXPECT_EQ(WeftGetScrollMax(window, WEFT_SCROLL_HORZ), (2650 - 2000) / 50);
    // The rows run one after another on the same document, so each expects the result of those
    // before it. From 5000, a page down would reach 8000 and stops at 7050; across, a page from 50
    // would reach 2050 and stops at 650.
    struct Step {
        int bar, code;
        int32_t position, scrollX, scrollY;
    } steps[] = {
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_LINEDOWN, 0, 0, 50},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_PAGEDOWN, 0, 0, 3050},
        {WEFT_SCROLL_VERT, 5, 0, 0, 3050},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_THUMB, 100, 0, 5000},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_PAGEDOWN, 0, 0, span},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_LINEDOWN, 0, 0, span},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_LINEUP, 0, 0, span - 50},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_TOP, 0, 0, 0},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_PAGEUP, 0, 0, 0},
        {WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_BOTTOM, 0, 0, span},
        {WEFT_SCROLL_HORZ, CPenmarkEngine::PENMARK_SB_LINEDOWN, 0, 50, span},
        {WEFT_SCROLL_HORZ, CPenmarkEngine::PENMARK_SB_PAGEDOWN, 0, 650, span},
        {WEFT_SCROLL_HORZ, CPenmarkEngine::PENMARK_SB_LINEUP, 0, 600, span},
        {WEFT_SCROLL_HORZ, CPenmarkEngine::PENMARK_SB_THUMB, 3, 150, span},
        {WEFT_SCROLL_HORZ, CPenmarkEngine::PENMARK_SB_TOP, 0, 0, span},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("bar " + std::to_string(s.bar) + " code " + std::to_string(s.code));
        doc.Scroll(s.bar, s.code, s.position);
        EXPECT_EQ(doc.scrollX, s.scrollX);
        EXPECT_EQ(doc.scrollY, s.scrollY);
        EXPECT_EQ(WeftGetScrollPos(window, WEFT_SCROLL_VERT), doc.scrollY / 50);
        EXPECT_EQ(WeftGetScrollPos(window, WEFT_SCROLL_HORZ), doc.scrollX / 50);
    }
    // A small move scrolls the window's contents; a jump past its height paints it all again.
    WeftRect waiting;
    // Takes up whatever is waiting to be painted, so that the next invalid rectangle comes from
    // the next scroll alone.
    auto painted = [&]() {
        ASSERT_TRUE(WeftBeginUpdate(window));
        WeftEndUpdate(window);
    };
    painted();
    doc.Scroll(WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_LINEUP, 0);
    ASSERT_TRUE(WeftGetInvalidRect(window, &waiting));
    EXPECT_EQ(waiting.bottom - waiting.top, 50) << "the strip that came into view";
    painted();
    // The position is 7000 here, so going to the top moves further than the window's 3000 and
    // nothing on screen can be reused.
    doc.Scroll(WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_TOP, 0);
    ASSERT_TRUE(WeftGetInvalidRect(window, &waiting));
    EXPECT_EQ(waiting.bottom, INT32_MAX);
}

TEST_P(DrawTest, LongDocumentsScrollInLayoutUnits) {
    std::string text;
    // Each round ends with a page break, so 500 of them leave an empty page at the end, the 501st.
    for (int i = 0; i < 500; ++i) text += "x\x0c";
    Append(doc.body, text);
    ASSERT_TRUE(doc.LayoutAll());
    ASSERT_EQ(doc.pageCount, 501);
    ShowWindow(3000);
    ASSERT_TRUE(doc.LongScroll());
    // The range is 1675350 units. In steps of 50 that would be 33507 scroll positions, more than
    // the 32767 the scroll bar is given here. The type has 64 bits because the range times a thumb
    // position doesn't fit in 32.
    const int64_t span = 501LL * 3350 - 3000;
    EXPECT_EQ(WeftGetScrollMax(window, WEFT_SCROLL_VERT), 32767);
    doc.Scroll(WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_LINEDOWN, 0);
    EXPECT_EQ(doc.scrollY, 50);
    doc.Scroll(WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_PAGEDOWN, 0);
    EXPECT_EQ(doc.scrollY, 3050) << "a page is the window's height";
    doc.Scroll(WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_THUMB, 16384);
    const int64_t exact = span * 16384 / 32767;
    EXPECT_EQ(doc.scrollY, (exact + 49) / 50 * 50) << "rounded up to a multiple of 50";
    // Both divisions round down, so the thumb may not read back as it was set: 16384 leads to
    // 837700 units, which gives position 16383.
    EXPECT_EQ(WeftGetScrollPos(window, WEFT_SCROLL_VERT), doc.scrollY * 32767LL / span);
    doc.Scroll(WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_BOTTOM, 0);
    EXPECT_GE(doc.scrollY, span);
    EXPECT_EQ(WeftGetScrollPos(window, WEFT_SCROLL_VERT), 32767);
    // Dragging below the window moves 50 units.
    const int32_t at = doc.scrollY;
    // A point with y at -5 lies above the window's top edge, and the view moves 50 units towards
    // the start. The two calls after it do the same across, where x at -5 is held at 0 and x at
    // 2500 lies past the 2000-unit width.
    doc.AutoScroll({100, -5});
    EXPECT_EQ(doc.scrollY, at - 50);
    doc.AutoScroll({-5, 100});
    EXPECT_EQ(doc.scrollX, 0) << "not left of the start";
    doc.AutoScroll({2500, 100});
    EXPECT_EQ(doc.scrollX, 50);
}

TEST_P(DrawTest, ScrollingToTheEndLaysOutThePagesNotLaidOutYet) {
    Append(doc.body,
           "1\x0c"
           "2\x0c"
           "3\x0c"
           "4");
    ShowWindow(3000);
    ASSERT_EQ(doc.pageCount, 1) << "nothing laid out yet";
    // The end isn't known until the remaining pages are laid out, so this call has to do that
    // before it can settle the position, 4 * 3350 - 3000 = 10400, and the new scroll range.
    doc.Scroll(WEFT_SCROLL_VERT, CPenmarkEngine::PENMARK_SB_BOTTOM, 0);
    EXPECT_EQ(doc.pageCount, 4);
    EXPECT_EQ(doc.scrollY, 4 * 3350 - 3000);
    EXPECT_EQ(WeftGetScrollMax(window, WEFT_SCROLL_VERT), (4 * 3350 - 3000) / 50);
    EXPECT_EQ(doc.LastVisiblePage(), 3);
    EXPECT_EQ(CheckEngineInvariants(doc), "");
}

TEST_P(DrawTest, ScrollingToTheSelectionCentresItUnlessItShows) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += "line\x0c";
    Append(doc.body, text);
    ASSERT_TRUE(doc.LayoutAll());
    ShowWindow(3000);
    CHandleLock<TextBlock> block(doc.body);
    // Each page holds five characters, so the selection starts at the top of page 4 and ends two
    // characters into page 5. The expected position follows its end, not its start.
    block->selStart = block->anchorStart = 5 * 4;
    block->selEnd = block->anchorEnd = 5 * 5 + 2;  // on page 5, its first line
    doc.ScrollToSelection(block.Get());
    const int32_t lineTop = 5 * 3350 + doc.bodyRect.top;
    // Adding 30 gives the middle of the 60-unit line and taking off 1500 puts it at half the
    // window's height. Adding 25 before dividing rounds to the nearest multiple of 50.
    EXPECT_EQ(doc.scrollY, (lineTop + 30 - 1500 + 25) / 50 * 50) << "the line to the middle";
    const int32_t at = doc.scrollY;
    doc.ScrollToSelection(block.Get());
    EXPECT_EQ(doc.scrollY, at) << "in view already";

    // A dialog over the lower part leaves the part above it to show the line in.
    doc.scrollY = 0;
    doc.dialog = TRUE;
    // The dialog starts at 1000, so only the 1000 units above it count as visible and the line is
    // centred at 500.
    doc.dialogRect = {0, 1000, 2000, 3000};
    doc.ScrollToSelection(block.Get());
    EXPECT_EQ(doc.scrollY, (lineTop + 30 - 500 + 25) / 50 * 50);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, DrawTest, ::testing::Values(300, 600));

}  // namespace
