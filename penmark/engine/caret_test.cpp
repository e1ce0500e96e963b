// Positions to points and back at line and page boundaries, hits on lines,
// words, and selections the mouse makes by click, double-click and drag.
#include <algorithm>
#include <string>
#include <vector>

#include "caret_test_fixture.h"

namespace penmark_testing {
namespace {

class CaretTest : public CaretFixture {
protected:
    struct Shown {
        int32_t page, line, x;
    };
    Shown Show(int32_t position, BOOL atNextLine) {
        Shown s{};
        s.page = doc.PageOfPosition(Body(), position, atNextLine, TRUE);
        LineRecord rec;
        doc.PointFromPosition(Body(), doc.BlockLayout(Body(), s.page), position, atNextLine, &s.x, &s.line, &rec,
                              s.page);
        return s;
    }
    int32_t Hit(int32_t page, int32_t x, int32_t y, BOOL* atNext = nullptr, BOOL* lineEnd = nullptr) {
        BOOL n = FALSE, e = FALSE;
        int32_t p = doc.PositionFromPoint(Body(), doc.BlockLayout(Body(), page), WeftPoint{x, y}, &n, &e, page);
        if (atNext) *atNext = n;
        if (lineEnd) *lineEnd = e;
        return p;
    }
    // The selection an even number of inversions leaves shown.
    std::vector<bool> ShownInverted() {
        std::vector<bool> shown(static_cast<size_t>(Body()->length), false);
        for (auto [from, to] : doc.inverted) {
            for (int32_t i = from; i < to; ++i) shown[static_cast<size_t>(i)] = !shown[static_cast<size_t>(i)];
        }
        return shown;
    }
    void ExpectShownIsSelection() {
        std::vector<bool> shown = ShownInverted();
        for (int32_t i = 0; i < Body()->length; ++i) {
            ASSERT_EQ(shown[static_cast<size_t>(i)], i >= Body()->selStart && i < Body()->selEnd) << "at " << i;
        }
    }
};

TEST_F(CaretTest, PositionsShowOnTheirLineAndPageAndHitBackAtLineAndPageBoundaries) {
    Load(Wrapped(100));  // 45 lines a page: 2700 characters on page 0
    ASSERT_GE(doc.pageCount, 3);
    const int32_t lineEnd = Left() + 60 * 30;
    struct Case {
        int32_t position;
        BOOL atNextLine;
        Shown shown;
    } cases[] = {
        {0, TRUE, {0, 0, Left()}},
        {7, FALSE, {0, 0, Left() + 7 * 30}},
        {60, FALSE, {0, 0, lineEnd}},  // the end of the wrapped line
        {60, TRUE, {0, 1, Left()}},    // the start of the next
        {2699, FALSE, {0, 44, lineEnd - 30}},
        {2700, FALSE, {0, 44, lineEnd}},
        {2700, TRUE, {1, 0, Left()}},
        {2760, TRUE, {1, 1, Left()}},
        {6000, FALSE, {2, 9, lineEnd}},  // the end of the text
    };
    for (const Case& c : cases) {
        Shown s = Show(c.position, c.atNextLine);
        EXPECT_EQ(s.page, c.shown.page) << c.position << "/" << c.atNextLine;
        EXPECT_EQ(s.line, c.shown.line) << c.position << "/" << c.atNextLine;
        EXPECT_EQ(s.x, c.shown.x) << c.position << "/" << c.atNextLine;
        // And back: the point in the middle of the line hits the position.
        LineRecord rec = Lines(s.page)[static_cast<size_t>(s.line)];
        BOOL atNext = FALSE;
        EXPECT_EQ(Hit(s.page, s.x, Top() + rec.top + 30, &atNext), c.position) << c.position;
        EXPECT_EQ(atNext, s.x == Left()) << c.position;
    }
}

TEST_F(CaretTest, ClicksBeyondAndBeforeAWrappedLineDrawOnTheClickedLine) {
    Load(Wrapped(3) + "last\r");
    BOOL atNext = TRUE, lineEnd = TRUE;
    // Right of the first line's end: its end, shown on it.
    EXPECT_EQ(Hit(0, 2500, Top() + 30, &atNext, &lineEnd), 60);
    EXPECT_FALSE(atNext);
    EXPECT_FALSE(lineEnd);
    EXPECT_EQ(Show(60, atNext).line, 0);
    // Left of the second line's first character: the same position, shown there.
    EXPECT_EQ(Hit(0, 0, Top() + 90, &atNext), 60);
    EXPECT_TRUE(atNext);
    EXPECT_EQ(Show(60, atNext).line, 1);
    // A character is hit up to its middle.
    EXPECT_EQ(Hit(0, Left() + 3 * 30 + 14, Top() + 30), 3);
    EXPECT_EQ(Hit(0, Left() + 3 * 30 + 16, Top() + 30), 4);
    // Beyond a paragraph's end: before the closing line end.
    EXPECT_EQ(Hit(0, 2500, Top() + 3 * 60 + 30, &atNext, &lineEnd), 184);
    EXPECT_TRUE(lineEnd);
    // Below the last line: the last line.
    EXPECT_EQ(Hit(0, Left(), 3000), 185) << "the empty line after the last paragraph end";
}

TEST_F(CaretTest, TabsAndJustifiedLinesMeasureAsTheLayoutPlacesThem) {
    ParagraphFormat f = doc.defaultParagraphFormat;
    f.tabCount = 2;
    f.tabs[0] = TabStop{600, TAB_LEFT, '.', 0};
    f.tabs[1] = TabStop{1500, TAB_RIGHT, '.', 0};
    Load("ab\tcd\tright\r");
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 0, Body()->length, PARA_ALL, &f, FALSE));
    doc.InvalidateLayout(FALSE);
    ASSERT_TRUE(doc.LayoutAll());
    EXPECT_EQ(Show(3, FALSE).x, Left() + 600) << "after the left tab";
    EXPECT_EQ(Show(6, FALSE).x, Left() + 1500 - 5 * 30) << "a right tab ends its segment at the stop";
    EXPECT_EQ(Show(11, FALSE).x, Left() + 1500);
    EXPECT_EQ(Hit(0, Left() + 1500 - 5 * 30 + 10, Top() + 30), 6);

    f = doc.defaultParagraphFormat;
    f.alignment = ALIGN_JUSTIFY;
    Reset();
    // Seven words of 8 and a space fill 63 characters: the line breaks after six.
    std::string text;
    for (int i = 0; i < 7; ++i) text += "abcdefgh ";
    Load(text + "x\r");
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 0, Body()->length, PARA_ALL, &f, FALSE));
    doc.InvalidateLayout(FALSE);
    ASSERT_TRUE(doc.LayoutAll());
    LineRecord first = Lines(0)[0];
    ASSERT_EQ(first.count, 54);
    ASSERT_EQ(first.justifyGaps, 5);
    // 1800 - 53 * 30 = 210 spread over five gaps.
    EXPECT_EQ(Show(9, FALSE).x, Left() + 9 * 30 + 42);
    EXPECT_EQ(Show(45, FALSE).x, Left() + 45 * 30 + 210);
    EXPECT_EQ(Show(54, FALSE).x, Left() + first.right) << "at most the line's right";
}

TEST_F(CaretTest, WordsWidenAroundApostrophesAndStopAtOneNonWordCharacter) {
    Load("don't stop, x");
    struct Case {
        int32_t at, start, end;
    } cases[] = {
        {0, 0, 5},  {3, 0, 5},    {5, 5, 6},     // the space alone
        {6, 6, 10}, {10, 10, 11}, {13, 12, 13},  // the end: the last character
    };
    for (const Case& c : cases) {
        int32_t s = c.at, e = 0;
        doc.ExtendToWords(Body(), &s, &e);
        EXPECT_EQ(s, c.start) << c.at;
        EXPECT_EQ(e, c.end) << c.at;
    }
    Reset();
    int32_t s = 0, e = 5;
    doc.ExtendToWords(Body(), &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
}

TEST_F(CaretTest, AClickPutsTheCaretAndADragSelectsAcrossLinesAndPages) {
    Load(Wrapped(60));
    doc.pointer = {{0, {Left() + 5 * 30, Top() + 90}},            // line 1
                   {0, {Left() + 8 * 30, Top() + 44 * 60 + 30}},  // line 44
                   {1, {Left() + 2 * 30, Top() + 60 + 30}},       // page 1, line 1
                   {0, {Left() + 20 * 30, Top() + 30}}};          // back above the anchor
    doc.TrackMouse(Body(), 0, WeftPoint{Left() + 10 * 30, Top() + 30}, FALSE, FALSE);
    EXPECT_EQ(doc.captures, 0) << "capture taken and given back";
    EXPECT_EQ(Body()->anchorStart, 10);
    EXPECT_EQ(Body()->selStart, 10);
    EXPECT_EQ(Body()->selEnd, 20);
    ExpectShownIsSelection();

    // A drag that ends on page 1.
    doc.inverted.clear();
    doc.pointer = {{1, {Left() + 2 * 30, Top() + 60 + 30}}};
    doc.pointerAt = 0;
    doc.TrackMouse(Body(), 0, WeftPoint{Left() + 10 * 30, Top() + 30}, FALSE, FALSE);
    EXPECT_EQ(Body()->selStart, 10);
    EXPECT_EQ(Body()->selEnd, 2700 + 62);
    EXPECT_EQ(Body()->caretAtNextLine, 1u);
    ExpectShownIsSelection();

    // Shift+click extends from the anchor.
    doc.inverted.clear();
    doc.inverted.emplace_back(10, 2762);  // what is shown now
    doc.pointer.clear();
    doc.TrackMouse(Body(), 0, WeftPoint{Left(), Top() + 30}, TRUE, FALSE);
    EXPECT_EQ(Body()->selStart, 0) << "the anchor and the hit";
    EXPECT_EQ(Body()->selEnd, 10);
    ExpectShownIsSelection();

    // A plain click ends with a caret, shown on the clicked line.
    doc.inverted.clear();
    doc.TrackMouse(Body(), 0, WeftPoint{0, Top() + 90}, FALSE, FALSE);
    EXPECT_EQ(Body()->selStart, 60);
    EXPECT_EQ(Body()->selEnd, 60);
    EXPECT_EQ(Body()->caretAtNextLine, 1u);
    EXPECT_EQ(Body()->preferredX, -1);
}

TEST_F(CaretTest, ADoubleClickDragSelectsWholeWords) {
    Load(Wrapped(3));
    doc.pointer = {{0, {Left() + 25 * 30, Top() + 60 + 30}}};  // in a word on line 1
    doc.TrackMouse(Body(), 0, WeftPoint{Left() + 13 * 30, Top() + 30}, FALSE, TRUE);
    EXPECT_EQ(Body()->anchorStart, 10);
    EXPECT_EQ(Body()->anchorEnd, 19);
    EXPECT_EQ(Body()->selStart, 10);
    EXPECT_EQ(Body()->selEnd, 60 + 29);
    ExpectShownIsSelection();
}

TEST_F(CaretTest, AClickInTheHeaderOfAnotherPageMovesTheCaretThere) {
    Load(Wrapped(60));
    HGLOBAL header = doc.CreateHeaderFooter(1, 300, TRUE);
    ASSERT_NE(header, nullptr);
    CHandleLock<TextBlock> block(header);
    ASSERT_TRUE(doc.InsertText(block.Get(), 0, 9, "head line"));
    ASSERT_TRUE(doc.LayoutAll());
    block->selStart = block->selEnd = 4;
    doc.caretPage = 0;
    doc.TrackMouse(block.Get(), 1, WeftPoint{doc.headerRect.left + 6 * 30, doc.headerRect.top + 30}, FALSE, FALSE);
    EXPECT_EQ(doc.caretPage, 1);
    EXPECT_EQ(block->selStart, 6);
    EXPECT_EQ(block->selEnd, 6);
    EXPECT_EQ(block->anchorStart, 6);
}

}  // namespace
}  // namespace penmark_testing
