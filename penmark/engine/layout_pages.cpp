// Laying out pages: one page's lines, keep-with-next, keeping the pages after
// an edit, and finding the page of a position.
#include <algorithm>
#include <climits>

#include "layout_internal.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

using penmark_engine::LayoutState;

namespace {

// Fills pages with lines and keeps the page table in step with the text. An edit enters through
// Reflow, which marks pages and may start LayOutPages; that runs LayoutPage page after page until
// the text ends, an old line comes out the same or the last wanted page is done, and SettlePage
// then decides which later pages still hold. Pages left over wait for EnsurePageLaidOut or
// LayoutAll. The state of a page carries this between calls, and page starts must stay in
// ascending order for SearchPage. The small helpers copy what they read, so their locks end at
// once.
HGLOBAL PageHandle(HGLOBAL table, int32_t page) {
    CHandleLock<HGLOBAL> pages(table);
    return pages[page];
}

PageLayout PageHead(HGLOBAL layout) {
    CHandleLock<PageLayout> pl(layout);
    return *pl.Get();
}

// The line of the layout whose range holds `rel` (from the page's first
// character), or 0.
int32_t LineHolding(PageLayout* pl, int32_t rel) {
    const LineRecord* lines = PageLines(pl);
    int32_t lo = 0, hi = pl->lineCount;  // last line starting at or before rel
    while (hi - lo > 1) {
        int32_t mid = lo + (hi - lo) / 2;
        if (lines[mid].start <= rel) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (pl->lineCount == 0 || rel < lines[lo].start || rel > lines[lo].start + lines[lo].count) return 0;
    return lo;
}

}  // namespace

void CPenmarkEngine::GetBlockRect(TextBlock* block, int32_t page, WeftRect* out) const {
    if (block && block->kind == BLOCK_HEADER) {
        *out = headerRect;
        return;
    }
    if (block && block->kind == BLOCK_FOOTER) {
        *out = footerRect;
        return;
    }
    *out = bodyRect;
    // A title page shows no header or footer: its body takes their room.
    if (page == 0 && (flags & DOCFLAG_TITLEPAGE)) {
        if (header && (flags & DOCFLAG_HEADER)) out->top = headerRect.top;
        if (footer && (flags & DOCFLAG_FOOTER)) out->bottom = footerRect.bottom;
    }
}

// On entry *position is where layout should resume, and it is moved back to the start of the line
// holding it. On return it is the end of the page, which is where the next page starts. Bad
// arguments give LINE_NOMEMORY and leave *position alone.
int CPenmarkEngine::LayoutPage(TextBlock* block, HGLOBAL layout, int32_t page, int32_t* position, int32_t changeEnd) {
    if (!block || !layout || !position) return LINE_NOMEMORY;
    LayoutState& st = Layout();
    // The earlier setting is put back at the end, so a return added between the two must restore
    // it as well.
    int before = WeftSetPrinterWidths(1);
    BeginMeasuring(st);
    WeftRect area;
    GetBlockRect(block, page, &area);
    // The floor of 75 keeps the area usable when the margins leave little or nothing.
    st.areaWidth = std::max(area.right - area.left, 75);
    st.areaHeight = std::max(area.bottom - area.top, 75);
    // The layout state is shared between calls, so text kept from an earlier page or from before
    // an edit must go.
    st.text.clear();
    st.textStart = 0;

    int32_t line;
    {
        CHandleLock<PageLayout> pl(layout);
        // An edit may have shortened the text to less than the old page start.
        st.pageFirst = std::clamp(pl->firstChar, 0, block->length);
        pl->firstChar = st.pageFirst;
        int32_t rel = *position - st.pageFirst;
        line = rel > 0 ? LineHolding(pl.Get(), rel) : 0;
        st.position = st.pageFirst + (line > 0 ? PageLines(pl.Get())[line].start : 0);
        // Old records can point past the end of a shortened text. Layout then starts over from the
        // page's first line.
        if (st.position > block->length) {
            line = 0;
            st.position = st.pageFirst;
        }
    }
    // A page can begin in the middle of a paragraph, so the character before decides whether this
    // is a paragraph's first line.
    st.paragraphStart = st.position == 0 || IsParagraphEnd(CharAt(block, st.position - 1));
    SetParagraphAt(block, st.position, st.areaWidth);

    int result;
    do {
        result = LayoutLine(block, layout, line, changeEnd, page);
        // line becomes the number of lines on the page. A line that found no room is not counted,
        // while the one that ends the text or the page is.
        if (result == LINE_CHANGED || result == LINE_TEXTEND || result == LINE_PAGEBREAK) ++line;
    } while (result == LINE_CHANGED);

    if (result == LINE_NOROOM) {
        // Keep with next: a chain of flagged paragraphs, with the paragraph
        // after them up to its first line end, moves to the next page whole.
        CHandleLock<PageLayout> pl(layout);
        const LineRecord* lines = PageLines(pl.Get());
        int32_t chain = -1;
        for (int32_t i = 0; i < line; ++i) {
            int32_t at = st.pageFirst + lines[i].start;
            int32_t offset;
            int16_t index;
            {
                CHandleLock<FormatRun> runs(block->paragraphRuns);
                index = runs[FindRun(runs.Get(), at, block->paragraphRunCount, &offset, &block->paragraphHint)].index;
            }
            ParagraphFormat format;
            GetParagraphFormat(index, &format);
            bool flagged = (format.flags & PARAFLAG_KEEPWITHNEXT) != 0;
            if (flagged && chain < 0) chain = i;
            bool hardEnd = lines[i].count > 0 && IsLineEnd(CharAt(block, at + lines[i].count - 1));
            if (!flagged && hardEnd) chain = -1;
        }
        if (chain > 0) line = chain;
    }
    {
        CHandleLock<PageLayout> pl(layout);
        // After LINE_SAME the old records from this line on still apply, so their count must stay.
        if (result != LINE_SAME && result != LINE_NOMEMORY) pl->lineCount = static_cast<int16_t>(line);
        const LineRecord* lines = PageLines(pl.Get());
        pl->charCount = pl->lineCount > 0 ? lines[pl->lineCount - 1].start + lines[pl->lineCount - 1].count : 0;
        pl->charCount = std::clamp(pl->charCount, 0, block->length - st.pageFirst);
        // A failed page is not valid, so a later EnsurePageLaidOut tries it again.
        pl->state = result == LINE_NOMEMORY ? PAGESTATE_FAILED : PAGESTATE_VALID;
        *position = st.pageFirst + pl->charCount;
    }
    WeftSetPrinterWidths(before);
    return result;
}

// ---- keeping pages --------------------------------------------------------------------

void CPenmarkEngine::SettlePage(TextBlock* block, int32_t page, int32_t position) {
    if (page >= pageCount) return;
    CHandleLock<HGLOBAL> pages(pageTable);
    bool confirmed;
    {
        CHandleLock<PageLayout> pl(pages[page]);
        confirmed = pl->firstChar == position && (pl->state == PAGESTATE_VALID || pl->state == PAGESTATE_SHIFTED);
        if (!confirmed) {
            // It holds all the text left until it is laid out.
            pl->firstChar = position;
            // EnsurePageLaidOut derives changeEnd from this count, so its pass treats all the
            // remaining text as changed.
            pl->charCount = std::max(block->length - position, 0);
            pl->lineCount = 0;
            pl->state = PAGESTATE_DIRTY;
        }
    }
    for (int32_t i = page + (confirmed ? 0 : 1); i < pageCount; ++i) {
        CHandleLock<PageLayout> pl(pages[i]);
        if (confirmed) {
            // Its start holds and its text did not change: nor do the pages after.
            // Nothing marks a page shifted without marking all after it: past
            // the first valid one, the rest are as they should be.
            if (pl->state != PAGESTATE_SHIFTED && (pl->state != PAGESTATE_VALID || i > page)) break;
            pl->state = PAGESTATE_VALID;
            continue;
        }
        // A page whose old start has been overtaken is moved up and emptied. This keeps the starts
        // in ascending order for the binary search in SearchPage.
        if (pl->firstChar < position) {
            pl->firstChar = position;
            pl->charCount = 0;
            pl->lineCount = 0;
            pl->state = PAGESTATE_DIRTY;
        } else if (pl->state == PAGESTATE_VALID) {
            pl->state = PAGESTATE_SHIFTED;
        }
    }
}

// TRUE means that the pass ended properly, not that all pages are valid: those after the stopping
// point may still be dirty or shifted.
BOOL CPenmarkEngine::LayOutPages(TextBlock* block, int32_t page, int32_t position, int32_t changeEnd,
                                 int32_t lastPage) {
    for (int32_t k = page;; ++k) {
        int result = LayoutPage(block, PageHandle(pageTable, k), k, &position, changeEnd);
        if (result == LINE_NOMEMORY) return FALSE;
        if (result == LINE_SAME) {
            // The layout has met an old line again, so the rest of this page stands and the next
            // page may be confirmed without layout.
            SettlePage(block, k + 1, position);
            return TRUE;
        }
        if (result == LINE_TEXTEND) {
            // With 5 pages and the text ending on page 2, pages 3 and 4 go.
            RemovePages(pageCount - 1 - k);
            return TRUE;
        }
        // This comes before the lastPage test so that a page exists to hold the rest of the text
        // when the pass stops.
        if (k + 1 >= pageCount && !AddPage()) return FALSE;
        if (k >= lastPage) {
            SettlePage(block, k + 1, position);
            return TRUE;
        }
        CHandleLock<PageLayout> next(PageHandle(pageTable, k + 1));
        if (next->firstChar != position) {
            // Records relative to another start say nothing here.
            next->firstChar = position;
            next->lineCount = 0;
            next->state = PAGESTATE_DIRTY;
        }
    }
}

// TRUE means that the page is valid and another one follows. FALSE covers failure but also a valid
// last page and any header or footer, so callers check the page's state as well.
BOOL CPenmarkEngine::EnsurePageLaidOut(TextBlock* block, int32_t page) {
    if (!block) return FALSE;
    if (block->kind != BLOCK_BODY) {
        HGLOBAL layout = block->kind == BLOCK_HEADER ? headerLayout : footerLayout;
        if (!layout) return FALSE;
        if (PageHead(layout).state != PAGESTATE_VALID) {
            CHandleLock<PageLayout>(layout)->firstChar = 0;
            int32_t position = 0;
            if (LayoutPage(block, layout, caretPage, &position, INT32_MAX) == LINE_NOMEMORY) return FALSE;
        }
        return FALSE;
    }
    if (page < 0 || page >= pageCount) return FALSE;
    // Each round settles at least one more page.
    for (int32_t round = 0; round <= pageCount + 1; ++round) {
        if (page >= pageCount) return FALSE;
        // Looks back for the nearest valid page, whose end gives a reliable start. For page 4 with
        // pages 0 and 1 valid, 2 dirty, 3 and 4 shifted, layout starts at 2; if that page ends
        // where 3 begins, 3 and 4 are confirmed without being laid out.
        int32_t j = page;
        while (j >= 0 && PageHead(PageHandle(pageTable, j)).state != PAGESTATE_VALID) --j;
        if (j == page) return page + 1 < pageCount;
        int32_t position = 0;
        if (j >= 0) {
            PageLayout head = PageHead(PageHandle(pageTable, j));
            position = head.firstChar + head.charCount;
        }
        int32_t start = j + 1;
        int32_t changeEnd;
        {
            CHandleLock<PageLayout> pl(PageHandle(pageTable, start));
            // Line records count from the page's first character, so they mean nothing once that
            // moves.
            if (pl->firstChar != position) {
                pl->firstChar = position;
                pl->lineCount = 0;
            }
            changeEnd = pl->firstChar + pl->charCount;
        }
        if (!LayOutPages(block, start, position, changeEnd, page)) return FALSE;
    }
    return FALSE;
}

BOOL CPenmarkEngine::LayoutAll() {
    for (HGLOBAL handle : {header, footer}) {
        if (!handle) continue;
        CHandleLock<TextBlock> block(handle);
        HGLOBAL layout = block->kind == BLOCK_HEADER ? headerLayout : footerLayout;
        if (!layout) continue;
        (void)EnsurePageLaidOut(block.Get(), 0);
        if (PageHead(layout).state != PAGESTATE_VALID) return FALSE;
    }
    if (!body) return FALSE;
    CHandleLock<TextBlock> block(body);
    int32_t j = 0;
    while (j < pageCount && PageHead(PageHandle(pageTable, j)).state == PAGESTATE_VALID) ++j;
    // With nothing to do this returns before any layout, so a changed format shows only after its
    // pages have been marked.
    if (j == pageCount) return TRUE;
    int32_t position = 0;
    if (j > 0) {
        PageLayout head = PageHead(PageHandle(pageTable, j - 1));
        position = head.firstChar + head.charCount;
    }
    {
        CHandleLock<PageLayout> pl(PageHandle(pageTable, j));
        if (pl->firstChar != position) {
            pl->firstChar = position;
            pl->lineCount = 0;
        }
    }
    // Both limits are at their maximum: all the text counts as changed, and no page number stops
    // the pass.
    if (!LayOutPages(block.Get(), j, position, INT32_MAX, INT32_MAX)) return FALSE;
    // Pages after a line that held may still wait.
    for (int32_t i = 0; i < pageCount; ++i) {
        // The result of EnsurePageLaidOut is also FALSE for a valid last page, hence the second
        // look at the state. That call can remove pages, so the index is limited to the last one
        // left.
        if (PageHead(PageHandle(pageTable, i)).state != PAGESTATE_VALID && !EnsurePageLaidOut(block.Get(), i) &&
            PageHead(PageHandle(pageTable, std::min(i, pageCount - 1))).state != PAGESTATE_VALID) {
            return FALSE;
        }
    }
    return TRUE;
}

// ---- following an edit ------------------------------------------------------------------

void CPenmarkEngine::MarkRange(TextBlock* block, int32_t from, int32_t to, BOOL onlyRange) {
    if (block->kind != BLOCK_BODY) {
        HGLOBAL layout = block->kind == BLOCK_HEADER ? headerLayout : footerLayout;
        if (layout) CHandleLock<PageLayout>(layout)->state = PAGESTATE_DIRTY;
        return;
    }
    int32_t first = SearchPage(from, TRUE), last = SearchPage(to, TRUE);
    CHandleLock<HGLOBAL> pages(pageTable);
    for (int32_t i = first; i < pageCount; ++i) {
        CHandleLock<PageLayout> pl(pages[i]);
        if (i <= last) {
            pl->state = PAGESTATE_DIRTY;
        } else if (onlyRange) {
            break;
        } else if (pl->state == PAGESTATE_VALID) {
            pl->state = PAGESTATE_SHIFTED;
        }
    }
}

// Without immediate this just marks pages, and TRUE says nothing about layout.
BOOL CPenmarkEngine::Reflow(TextBlock* block, int32_t from, int32_t to, BOOL immediate, BOOL onlyRange) {
    if (!block) return FALSE;
    from = std::clamp(from, 0, block->length);
    to = std::clamp(to, from, block->length);
    // Laid out at once, the pages after the change are settled by the layout
    // itself: only the changed range needs marking.
    MarkRange(block, from, to, immediate ? TRUE : onlyRange);
    if (!immediate) return TRUE;
    if (block->kind != BLOCK_BODY) {
        (void)EnsurePageLaidOut(block, 0);
        HGLOBAL layout = block->kind == BLOCK_HEADER ? headerLayout : footerLayout;
        return layout && PageHead(layout).state == PAGESTATE_VALID;
    }
    // Back to the space or line end before the change, so that a word made
    // shorter can go back to the line before.
    int32_t p = from;
    // At most 101 characters are searched, and p ends on the space itself. In "aaa bbb ccc" with a
    // change at 8, p becomes 7, which lies in the line "aaa bbb ", so that line is laid out again
    // too.
    for (int32_t i = 0; i < 101 && p > 0; ++i) {
        unsigned char c = CharAt(block, p - 1);
        --p;
        if (c == ' ' || IsLineEnd(c)) break;
    }
    int32_t k = SearchPage(p, TRUE);
    // The end of the page before gives this page's start, so that page has to be valid first.
    // Laying it out can move page starts, which is why k is looked up again.
    if (k > 0 && PageHead(PageHandle(pageTable, k - 1)).state != PAGESTATE_VALID) {
        if (!EnsurePageLaidOut(block, k - 1) && PageHead(PageHandle(pageTable, k - 1)).state != PAGESTATE_VALID) {
            return FALSE;
        }
        k = SearchPage(p, TRUE);
    }
    int32_t start = 0;
    if (k > 0) {
        PageLayout head = PageHead(PageHandle(pageTable, k - 1));
        start = head.firstChar + head.charCount;
        // The page before may end after p now: begin with its next page.
        if (start > p) p = start;
    }
    {
        CHandleLock<PageLayout> pl(PageHandle(pageTable, k));
        if (pl->firstChar != start) {
            pl->firstChar = start;
            pl->lineCount = 0;
        }
    }
    // Layout goes on at least to the last visible page; later ones are left to SettlePage.
    int32_t lastPage = std::max(LastVisiblePage(), k);
    return LayOutPages(block, k, p, to, lastPage);
}

// ---- the page of a position ----------------------------------------------------------------

int32_t CPenmarkEngine::SearchPage(int32_t position, BOOL caretAtNextLine) {
    if (pageCount <= 0) return 0;
    CHandleLock<HGLOBAL> pages(pageTable);
    auto first = [&](int32_t i) { return CHandleLock<PageLayout>(pages[i])->firstChar; };
    int32_t lo = 0, hi = pageCount;  // the last page starting at or before the position
    while (hi - lo > 1) {
        int32_t mid = lo + (hi - lo) / 2;
        if (first(mid) <= position) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    while (lo > 0 && first(lo - 1) == first(lo)) --lo;
    if (!caretAtNextLine && lo > 0 && first(lo) == position) {
        // The caret after the last character of a wrapped line stays on it.
        PageLayout before = *CHandleLock<PageLayout>(pages[lo - 1]).Get();
        // A non-empty page before also guarantees that position - 1 is a real character.
        if (before.firstChar + before.charCount == position && before.charCount > 0) {
            CHandleLock<TextBlock> block(body);
            if (!IsLineEnd(CharAt(block.Get(), position - 1))) --lo;
        }
    }
    return lo;
}

// Without layOut the answer rests on the page starts as they stand, which may still be waiting for
// layout.
int32_t CPenmarkEngine::PageOfPosition(TextBlock* block, int32_t position, BOOL caretAtNextLine, BOOL layOut) {
    if (!block || block->kind != BLOCK_BODY) return caretPage;
    int32_t k = SearchPage(position, caretAtNextLine);
    if (!layOut) return k;
    uint32_t started = WeftGetCurrentTime();
    int cursor = -1;
    // Laying out a page can move the starts, so the search is repeated until it finds the same
    // page twice and that page is valid. A failed page ends the loop early.
    for (int32_t round = 0; round <= pageCount + 1; ++round) {
        if (PageHead(PageHandle(pageTable, k)).state != PAGESTATE_VALID) {
            (void)EnsurePageLaidOut(block, k);
            if (PageHead(PageHandle(pageTable, std::min(k, pageCount - 1))).state == PAGESTATE_FAILED) break;
        }
        int32_t again = SearchPage(position, caretAtNextLine);
        if (again == k && PageHead(PageHandle(pageTable, k)).state == PAGESTATE_VALID) break;
        k = again;
        // The busy cursor is set at most once, after a long wait; -1 means that it was not touched
        // and needs no restoring.
        if (cursor < 0 && WeftGetCurrentTime() - started > 2000) {
            cursor = WeftGetCursor();
            WeftSetCursor(WEFT_CURSOR_BUSY);
        }
    }
    if (cursor >= 0) WeftSetCursor(cursor);
    return k;
}
