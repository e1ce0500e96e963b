// Page layout: pages, page breaks, keep-with-next, the title page, header
// and footer rectangles, the page of a position, and incremental layout
// after edits checked against a fresh layout of the same text.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layout_test_fixture.h"

namespace penmark_testing {
namespace {

// Builds bodies of known text, lays them out and compares the resulting pages with counts worked
// out by hand or with a second engine. Text goes in through Append or InsertText, LayoutAll or
// Reflow turns it into PageLayout records, and Page, Lines and PageLines read copies of those
// back. An edit alone leaves the layout stale, so a test that edits calls Reflow with the changed
// range before it looks at lines. SameAsFresh lays out whatever is still dirty, so expectations
// about page states have to come before it.
class PageLayoutTest : public LayoutFixture {
protected:
    // `n` one-line paragraphs "p".
    void Paragraphs(int n) {
        // The last paragraph gets no "\r", so the body is 2n - 1 characters long and paragraph i
        // starts at 2i: 100 paragraphs make 199 characters.
        std::string text;
        for (int i = 0; i < n; ++i) text += i + 1 < n ? "p\r" : "p";
        Append(text);
    }
    // An empty range is enough to reach the paragraph that holds `position`. PARA_FLAGS is passed
    // so that only the flags are taken from `f`, not its default indents.
    void Flag(int32_t position) {
        ParagraphFormat f = doc.defaultParagraphFormat;
        f.flags = PARAFLAG_KEEPWITHNEXT;
        ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), position, position, PARA_FLAGS, &f, FALSE));
    }
    // Inside this class the name hides the free function PageLines, which gives a page's line
    // records; that one has to be written ::PageLines.
    std::vector<int32_t> PageLines() {
        std::vector<int32_t> counts;
        for (int32_t i = 0; i < doc.pageCount; ++i) counts.push_back(Page(i).lineCount);
        return counts;
    }
    // A document of realistic paragraphs: words of 1 to 9 letters, paragraphs
    // of 1 to 80 words.
    static std::string Prose(int paragraphs, unsigned seed) {
        std::mt19937 random(seed);
        std::string text;
        for (int p = 0; p < paragraphs; ++p) {
            int words = 1 + static_cast<int>(random() % 80);
            for (int w = 0; w < words; ++w) {
                text.append(1 + random() % 9, static_cast<char>('a' + random() % 26));
                text += w + 1 < words ? " " : "";
            }
            text += '\r';
        }
        return text;
    }
    // The same text laid out from nothing.
    std::string SameAsFresh() {
        // Returns "" on a match, otherwise a description of the first difference. Only the
        // characters are carried over, not the formats, so the result means something only while
        // the body has its default paragraph format and the test font.
        CLayoutDoc fresh;
        if (!fresh.NewContent()) return "no content";
        {
            CHandleLock<CharFormatRecord> fonts(fresh.fontTable);
            // Without the test font size the fresh document would measure other widths and
            // heights, and each comparison would fail.
            fonts[0].format.size = kFontSize;
        }
        std::string text = BlockText(doc, Body());
        {
            CHandleLock<TextBlock> body(fresh.body);
            if (!fresh.InsertText(body.Get(), 0, static_cast<int32_t>(text.size()), text.data())) return "insert";
        }
        if (!fresh.LayoutAll()) return "fresh layout failed";
        // Pages an edit left dirty are laid out first. pageCount is read again on each pass
        // because laying out a page can change the number of pages, and a FALSE return counts as
        // an error only if the page is still not valid afterwards.
        for (int32_t i = 0; i < doc.pageCount; ++i) {
            if (Page(i).state != PAGESTATE_VALID && !doc.EnsurePageLaidOut(Body(), i) &&
                Page(i).state != PAGESTATE_VALID) {
                return "page " + std::to_string(i) + " not laid out";
            }
        }
        // Checked before the page loop, which indexes both tables with the same i.
        if (fresh.pageCount != doc.pageCount) {
            return "pages " + std::to_string(doc.pageCount) + " against " + std::to_string(fresh.pageCount);
        }
        // Locked only now that no more layout will run, since the loop above may still change the
        // page table.
        CHandleLock<HGLOBAL> mine(doc.pageTable), theirs(fresh.pageTable);
        for (int32_t i = 0; i < doc.pageCount; ++i) {
            CHandleLock<PageLayout> a(mine[i]), b(theirs[i]);
            std::string at = "page " + std::to_string(i) + ": ";
            if (a->state != PAGESTATE_VALID) return at + "state " + std::to_string(a->state);
            if (a->firstChar != b->firstChar || a->charCount != b->charCount || a->lineCount != b->lineCount) {
                return at + "range " + std::to_string(a->firstChar) + "+" + std::to_string(a->charCount) + " in " +
                       std::to_string(a->lineCount) + " lines against " + std::to_string(b->firstChar) + "+" +
                       std::to_string(b->charCount) + " in " + std::to_string(b->lineCount);
            }
            for (int32_t l = 0; l < a->lineCount; ++l) {
                // Compares the records byte for byte, so a difference in any field counts, not
                // just in the line's start or length.
                if (std::memcmp(&::PageLines(a.Get())[l], &::PageLines(b.Get())[l], sizeof(LineRecord)) != 0) {
                    return at + "line " + std::to_string(l);
                }
            }
        }
        return "";
    }
};

TEST_F(PageLayoutTest, PagesHoldWholeLinesAndAPageBreakStartsAPage) {
    Paragraphs(100);  // 45 lines of 60 units on a text area 2700 high
    ASSERT_TRUE(doc.LayoutAll());
    EXPECT_EQ(PageLines(), (std::vector<int32_t>{45, 45, 10}));
    EXPECT_EQ(Page(1).firstChar, 90);
    EXPECT_EQ(Page(2).firstChar, 180);
    // The last ten paragraphs have nine "\r" between them: 10 + 9 = 19.
    EXPECT_EQ(Page(2).charCount, 19);
    EXPECT_EQ(Lines(1)[0].top, 0);

    Reset();
    // A break character belongs to the page it ends, so the pages start at 0, 2 and 4. The break
    // at the end of the text still opens a page, with no characters but one empty line.
    Append("a\fb\f");
    ASSERT_TRUE(doc.LayoutAll());
    EXPECT_EQ(PageLines(), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(Page(1).firstChar, 2);
    EXPECT_EQ(Page(2).firstChar, 4);
    EXPECT_EQ(Page(2).charCount, 0);
    EXPECT_EQ(CheckEngineInvariants(doc), "");
}

TEST_F(PageLayoutTest, KeepWithNextMovesTheChainToTheNextPage) {
    // Without flags, paragraphs 0 to 44 fill the first page. Flagging 44 ties it to 45, which
    // falls on the next page, so 44 moves there too: 44 lines stay and 10 follow. In the long case
    // paragraph 45 takes three lines, so the second page has 1 + 3 + 8 = 12.
    struct Case {
        const char* name;
        std::vector<int> flagged;  // paragraphs with the flag
        bool longLast;             // paragraph 45 wraps over three lines
        std::vector<int32_t> pages;
    } table[] = {
        {"no flag", {}, false, {45, 9}},
        {"a heading at the bottom goes with the next paragraph", {44}, false, {44, 10}},
        {"two flagged paragraphs go together", {43, 44}, false, {43, 11}},
        {"the chain holds the next paragraph up to its first line end", {44}, true, {44, 12}},
        {"a chain from the page's start does not move", {}, false, {45, 9}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Reset();
        std::string text;
        for (int i = 0; i < 54; ++i) {
            text += i == 45 && c.longLast ? "aaaa bbbb cccc dddd eeee ffff" : "p";
            if (i + 1 < 54) text += "\r";
        }
        Append(text);
        // 300 units hold ten characters, so the long paragraph breaks after every second word into
        // three lines, while a "p" still takes one.
        Format(Narrow(300));
        // Paragraphs up to number 45 start at twice their index, as each one before them is "p\r".
        for (int i : c.flagged) Flag(2 * i);
        ASSERT_TRUE(doc.LayoutAll());
        EXPECT_EQ(PageLines(), c.pages);
    }
    // Every paragraph flagged: pages still fill.
    Reset();
    Paragraphs(100);
    Flag(0);
    ParagraphFormat f = doc.defaultParagraphFormat;
    f.flags = PARAFLAG_KEEPWITHNEXT;
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 0, Body()->length, PARA_FLAGS, &f, FALSE));
    ASSERT_TRUE(doc.LayoutAll());
    // A chain that already begins at the top of a page cannot gain from moving: the page would
    // stay empty and the next would meet the same chain. The counts are therefore those of
    // unflagged text.
    EXPECT_EQ(PageLines(), (std::vector<int32_t>{45, 45, 10}));
}

TEST_F(PageLayoutTest, HeaderFooterAndTitlePageRectangles) {
    HGLOBAL header = doc.CreateHeaderFooter(BLOCK_HEADER, 150, FALSE);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(doc.CreateHeaderFooter(BLOCK_FOOTER, 150, FALSE), nullptr);
    // A document has at most one footer; a second request gives null and leaves the first in
    // place.
    EXPECT_EQ(doc.CreateHeaderFooter(BLOCK_FOOTER, 150, FALSE), nullptr);
    EXPECT_EQ(doc.flags & (DOCFLAG_HEADER | DOCFLAG_FOOTER), DOCFLAG_HEADER | DOCFLAG_FOOTER);
    const int32_t pixel = 3;  // a device pixel at the screen's 96 dpi
    auto same = [](const WeftRect& a, const WeftRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(doc.headerRect, WeftRect{375, 300, 2175, 450}));
    EXPECT_TRUE(same(doc.footerRect, WeftRect{375, 2850, 2175, 3000}));
    // The body keeps one pixel clear of header and footer: 453 to 2847, or 2394 units.
    EXPECT_TRUE(same(doc.bodyRect, WeftRect{375, 450 + pixel, 2175, 2850 - pixel}));
    WeftRect r;
    doc.GetBlockRect(Body(), 0, &r);
    EXPECT_TRUE(same(r, doc.bodyRect));
    {
        CHandleLock<TextBlock> block(header);
        doc.GetBlockRect(block.Get(), 0, &r);
        EXPECT_TRUE(same(r, doc.headerRect));
    }

    // The title page has neither header nor footer, so page 0 gets the whole area between the
    // margins, 2700 units high, and page 1 keeps the body rectangle.
    doc.flags |= DOCFLAG_TITLEPAGE;
    doc.GetBlockRect(Body(), 0, &r);
    EXPECT_TRUE(same(r, WeftRect{375, 300, 2175, 3000}));
    doc.GetBlockRect(Body(), 1, &r);
    EXPECT_TRUE(same(r, doc.bodyRect));
    Paragraphs(100);
    ASSERT_TRUE(doc.LayoutAll());
    // 2700 units hold 45 lines on the title page, 2394 hold 39 on the others.
    EXPECT_EQ(PageLines(), (std::vector<int32_t>{45, 39, 16}));

    // The header is laid out in its own rectangle: two lines fit.
    {
        CHandleLock<TextBlock> block(header);
        // Three lines of 60 need 180 units and the header has 150, so the third is left out, yet
        // the layout still counts as valid.
        ASSERT_TRUE(doc.InsertText(block.Get(), 0, 5, "a\rb\rc"));
        (void)doc.EnsurePageLaidOut(block.Get(), 0);
        CHandleLock<PageLayout> pl(doc.headerLayout);
        EXPECT_EQ(pl->state, PAGESTATE_VALID);
        EXPECT_EQ(pl->lineCount, 2);
        // A header has no page of its own in the page table, so the caret's page is the answer for
        // a position in it.
        EXPECT_EQ(doc.PageOfPosition(block.Get(), 0, FALSE, TRUE), doc.caretPage);
    }

    doc.RemoveHeaderFooter(BLOCK_HEADER);
    doc.RemoveHeaderFooter(BLOCK_FOOTER);
    EXPECT_EQ(doc.header, nullptr);
    EXPECT_EQ(doc.flags & (DOCFLAG_HEADER | DOCFLAG_FOOTER), 0);
    EXPECT_TRUE(same(doc.bodyRect, WeftRect{375, 300, 2175, 3000}));
    // Removing both gives the body its full height back. Pages broken for the smaller rectangle no
    // longer hold and are marked for a new layout.
    EXPECT_EQ(Page(0).state, PAGESTATE_DIRTY);
    EXPECT_EQ(CheckEngineInvariants(doc), "");
}

TEST_F(PageLayoutTest, PageRectanglesKeepAtLeast75Units) {
    ASSERT_NE(doc.CreateHeaderFooter(BLOCK_HEADER, 150, FALSE), nullptr);
    ASSERT_NE(doc.CreateHeaderFooter(BLOCK_FOOTER, 150, FALSE), nullptr);
    doc.pageSize.width = 2575;
    // The four fields are margin widths here, not the corners of a rectangle. Left and right add
    // up to 2600 on a page 2575 wide, so both are cut to (2575 - 75) / 2 = 1250.
    doc.margins = WeftRect{1300, 1600, 1300, 1600};
    // The rectangles follow a change of page size or margins only through this call, which also
    // writes the reduced margins back into doc.margins.
    doc.RecomputePageRects(FALSE);
    EXPECT_EQ(doc.margins.left, 1250);
    EXPECT_EQ(doc.margins.right, 1250);
    EXPECT_EQ(doc.bodyRect.right - doc.bodyRect.left, 75);
    // 3300 - 150 - 150 - 112 leaves 2888: 1444 each.
    EXPECT_EQ(doc.margins.top, 1444);
    EXPECT_EQ(doc.margins.bottom, 1444);
    EXPECT_EQ(doc.headerRect.top, 1444);
    EXPECT_EQ(doc.footerRect.bottom, 3300 - 1444);
    EXPECT_EQ(doc.footerRect.top - doc.headerRect.bottom, 112);

    // No room even for that: no margins, header and footer 75 high.
    doc.pageSize.height = 300;
    doc.margins.top = doc.margins.bottom = 100;
    doc.RecomputePageRects(FALSE);
    EXPECT_EQ(doc.margins.top, 0);
    EXPECT_EQ(doc.headerRect.bottom - doc.headerRect.top, 75);
    EXPECT_EQ(doc.footerRect.bottom - doc.footerRect.top, 75);
}

TEST_F(PageLayoutTest, PageOfAPositionIsSearchedAndLaysOutWhenAsked) {
    Paragraphs(100);
    // Nothing laid out yet: the first page holds everything.
    EXPECT_EQ(doc.PageOfPosition(Body(), 150, FALSE, FALSE), 0);
    // The last argument asks for layout. Position 150 lies in 90 to 179, so the answer changes
    // from 0 to 1 once the first two pages are known.
    EXPECT_EQ(doc.PageOfPosition(Body(), 150, FALSE, TRUE), 1);
    EXPECT_EQ(Page(1).state, PAGESTATE_VALID);
    // Position 90 follows a "\r", so it belongs to page 1 whatever `next` says; the flag matters
    // only after a wrapped line. A position past the end, such as 5000, gives the last page.
    struct Probe {
        int32_t position;
        BOOL next;
        int32_t page;
    } table[] = {{0, FALSE, 0},   {89, FALSE, 0},  {90, FALSE, 1},  {90, TRUE, 1},
                 {180, FALSE, 2}, {199, FALSE, 2}, {5000, FALSE, 2}};
    for (const Probe& p : table) {
        SCOPED_TRACE(p.position);
        EXPECT_EQ(doc.PageOfPosition(Body(), p.position, p.next, TRUE), p.page);
    }
    // A wrapped line across a page boundary: the caret after its last
    // character stays on the earlier page unless it is at the next line.
    Reset();
    std::string text;
    // Each piece is ten characters, exactly 300 units, so it fills one line and no paragraph ends
    // in between. 45 lines put characters 0 to 449 on page 0 and the 46th line on page 1.
    for (int i = 0; i < 46; ++i) text += "aaaa bbbb ";
    Append(text);
    Format(Narrow(300));
    ASSERT_TRUE(doc.LayoutAll());
    ASSERT_EQ(Page(1).firstChar, 450);
    EXPECT_EQ(doc.PageOfPosition(Body(), 450, FALSE, TRUE), 0);
    EXPECT_EQ(doc.PageOfPosition(Body(), 450, TRUE, TRUE), 1);
}

TEST_F(PageLayoutTest, EditsFollowedAtOnceMatchAFreshLayout) {
    Append(Prose(120, 7));
    ASSERT_TRUE(doc.LayoutAll());
    ASSERT_GT(doc.pageCount, 3);
    std::mt19937 random(11);
    for (int step = 0; step < 200; ++step) {
        int32_t length = Body()->length;
        // The position may equal the length, so text is also added at the very end; a deletion
        // there is empty.
        int32_t at = static_cast<int32_t>(random() % static_cast<unsigned>(length + 1));
        int kind = static_cast<int>(random() % 4);
        if (kind == 0 && length > 0) {
            int32_t to = std::min(length, at + static_cast<int32_t>(random() % 200));
            doc.DeleteText(Body(), at, to);
            // After a deletion the changed range is empty, so both ends are `at`; after an
            // insertion it spans the new characters.
            ASSERT_TRUE(doc.Reflow(Body(), at, at, TRUE, FALSE));
        } else {
            static const char* pieces[] = {"x", " ", "\r", "word ", "longerwordwithoutspaces", "\t", "\f", "a b c"};
            std::string piece = pieces[random() % 8];
            ASSERT_TRUE(doc.InsertText(Body(), at, static_cast<int32_t>(piece.size()), piece.data()));
            ASSERT_TRUE(doc.Reflow(Body(), at, at + static_cast<int32_t>(piece.size()), TRUE, FALSE));
        }
        // Comparing after each step names the edit that went wrong, and leaves all pages valid for
        // the next one.
        ASSERT_EQ(SameAsFresh(), "") << "step " << step;
    }
    EXPECT_EQ(CheckEngineInvariants(doc), "");
}

TEST_F(PageLayoutTest, PagesBelowTheViewAreOnlyMarkedAndLaidOutWhenNeeded) {
    Append(Prose(150, 3));
    ASSERT_TRUE(doc.LayoutAll());
    // LastVisiblePage now returns 0, so Reflow need not go beyond the first page.
    doc.visiblePages = 0;
    // A page's worth of new text on page 1 moves every later page.
    std::string more = Prose(30, 5);
    ASSERT_TRUE(doc.InsertText(Body(), 10, static_cast<int32_t>(more.size()), more.data()));
    ASSERT_TRUE(doc.Reflow(Body(), 10, 10 + static_cast<int32_t>(more.size()), TRUE, FALSE));
    EXPECT_EQ(Page(0).state, PAGESTATE_VALID);
    EXPECT_EQ(Page(1).state, PAGESTATE_DIRTY);
    EXPECT_EQ(Page(doc.pageCount - 1).state == PAGESTATE_VALID, false);
    EXPECT_EQ(SameAsFresh(), "");

    // A deletion over several pages, then the page of a far position.
    int32_t pages = doc.pageCount;
    doc.DeleteText(Body(), 3000, 12000);
    ASSERT_TRUE(doc.Reflow(Body(), 3000, 3000, TRUE, FALSE));
    int32_t last = Body()->length - 1;
    // To find the last character's page the dirty pages before it have to be laid out, so the page
    // count is compared only after this call.
    int32_t page = doc.PageOfPosition(Body(), last, FALSE, TRUE);
    EXPECT_LT(doc.pageCount, pages);
    EXPECT_EQ(page, doc.pageCount - 1);
    EXPECT_EQ(SameAsFresh(), "");
}

TEST_F(PageLayoutTest, HeaderEditsAreFollowedInItsOwnLayout) {
    HGLOBAL header = doc.CreateHeaderFooter(BLOCK_HEADER, 300, TRUE);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(doc.active, header);
    CHandleLock<TextBlock> block(header);
    ASSERT_TRUE(doc.InsertText(block.Get(), 0, 11, "aaa bbb ccc"));
    ASSERT_TRUE(doc.Reflow(block.Get(), 0, 11, TRUE, FALSE));
    // Takes the lock anew and returns a copy on each call, so no lock on the layout is held while
    // the next edit changes it.
    auto lines = [&] {
        CHandleLock<PageLayout> pl(doc.headerLayout);
        return std::vector<LineRecord>(::PageLines(pl.Get()), ::PageLines(pl.Get()) + pl->lineCount);
    };
    ASSERT_EQ(lines().size(), 1u);
    ParagraphFormat f = Narrow(300);
    // The final TRUE makes the call lay out the header itself, with no Reflow. Ten characters fit,
    // so "aaa bbb " fills the first line and "ccc" starts at 8.
    ASSERT_TRUE(doc.ApplyParagraphAttribute(block.Get(), 0, 11, PARA_ALL, &f, TRUE));
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1].start, 8);
    // Deleting "aaa " at once corrects the character count from 11 to 7 but leaves the lines stale
    // until Reflow.
    doc.DeleteText(block.Get(), 0, 4);
    {
        CHandleLock<PageLayout> pl(doc.headerLayout);
        EXPECT_EQ(pl->state, PAGESTATE_DIRTY);
        EXPECT_EQ(pl->charCount, 7);
    }
    ASSERT_TRUE(doc.Reflow(block.Get(), 0, 0, TRUE, FALSE));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].count, 7);
    EXPECT_EQ(CheckEngineInvariants(doc), "");
}

TEST_F(PageLayoutTest, AKeystrokeOnPageOneOf300PagesLaysOutAFewLines) {
    Append(Prose(3000, 1));
    ASSERT_TRUE(doc.LayoutAll());
    ASSERT_GE(doc.pageCount, 300);
    std::mt19937 random(2);
    int64_t most = 0;
    for (int key = 0; key < 50; ++key) {
        int32_t at = 1 + static_cast<int32_t>(random() % 200);
        int64_t before = doc.linesLaidOut;
        // Inserting and deleting in turn keeps the text about the same length.
        if (key % 2 == 0) {
            ASSERT_TRUE(doc.InsertText(Body(), at, 1, "k"));
            ASSERT_TRUE(doc.Reflow(Body(), at, at + 1, TRUE, FALSE));
        } else {
            doc.DeleteText(Body(), at, at + 1);
            ASSERT_TRUE(doc.Reflow(Body(), at, at, TRUE, FALSE));
        }
        most = std::max(most, doc.linesLaidOut - before);
        // The far pages stay valid although their text has moved by one character, and the line
        // count shows that they were not laid out again.
        ASSERT_EQ(Page(doc.pageCount - 1).state, PAGESTATE_VALID) << key;
    }
    // A keystroke lays out its paragraph's lines from the one before it.
    EXPECT_LE(most, 12);
    // Checks the start positions of all pages after 50 such moves.
    EXPECT_EQ(SameAsFresh(), "");
}

TEST_F(PageLayoutTest, LoadingMarksEveryLayoutAndAllocationFailureFailsTheLayout) {
    Paragraphs(100);
    ASSERT_TRUE(doc.LayoutAll());
    // The first page takes the whole text and the later ones start empty at its end, so the page
    // ranges still cover the body until the next layout.
    doc.ShiftAllLayouts(Body());
    EXPECT_EQ(Page(0).state, PAGESTATE_DIRTY);
    EXPECT_EQ(Page(0).charCount, Body()->length);
    EXPECT_EQ(Page(2).firstChar, Body()->length);
    ASSERT_TRUE(doc.LayoutAll());
    EXPECT_EQ(PageLines(), (std::vector<int32_t>{45, 45, 10}));

    Reset();
    Paragraphs(300);
    // Fails each allocation from the first on until the call with 0 below. 300 lines need seven
    // pages, so the layout cannot finish without memory for new ones.
    WeftFailAllocation(1, true);
    EXPECT_FALSE(doc.LayoutAll());
    WeftFailAllocation(0, false);
    // The failed attempt has to leave a document that a second LayoutAll can complete.
    ASSERT_TRUE(doc.LayoutAll());
    EXPECT_EQ(doc.pageCount, 7);
    EXPECT_EQ(SameAsFresh(), "");
}

}  // namespace
}  // namespace penmark_testing
