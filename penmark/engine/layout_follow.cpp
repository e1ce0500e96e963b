// Following edits without laying out: page and line ranges move with the
// text, and what changed is marked for the next layout.
#include <algorithm>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// Grows the line holding `position` and moves the lines after it; the page
// wants a layout.
void GrowPage(PageLayout* pl, int32_t position, int32_t count) {
    pl->charCount += count;
    pl->state = PAGESTATE_DIRTY;
    LineRecord* lines = PageLines(pl);
    if (pl->lineCount <= 0) return;
    // The line holding it: the last one starting before it (a line's start
    // belongs to the end of the line before).
    int32_t rel = position - pl->firstChar;
    int32_t lo = 0, hi = pl->lineCount;
    while (hi - lo > 1) {
        int32_t mid = lo + (hi - lo) / 2;
        if (lines[mid].start < rel) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    lines[lo].count = std::min(lines[lo].count + count, PENMARK_MAX_PIECE);
    for (int32_t i = lo + 1; i < pl->lineCount; ++i) lines[i].start += count;
}

// Where a position before the deletion of [from, to) lies after it.
int32_t Mapped(int32_t x, int32_t from, int32_t to) {
    if (x <= from) return x;
    return x >= to ? x - (to - from) : from;
}

void ShrinkPage(PageLayout* pl, int32_t from, int32_t to) {
    int32_t oldFirst = pl->firstChar;
    int32_t first = Mapped(oldFirst, from, to);
    int32_t end = Mapped(oldFirst + pl->charCount, from, to);
    bool touched = oldFirst + pl->charCount >= from && oldFirst <= to;
    pl->firstChar = first;
    pl->charCount = end - first;
    if (!touched) {
        if (pl->state == PAGESTATE_VALID) pl->state = PAGESTATE_SHIFTED;
        return;
    }
    pl->state = PAGESTATE_DIRTY;
    LineRecord* lines = PageLines(pl);
    for (int32_t i = 0; i < pl->lineCount; ++i) {
        int32_t a = Mapped(oldFirst + lines[i].start, from, to);
        int32_t b = Mapped(oldFirst + lines[i].start + lines[i].count, from, to);
        lines[i].start = a - first;
        lines[i].count = b - a;
    }
}

}  // namespace

void CPenmarkEngine::ShiftLayouts(TextBlock* block, int32_t position, int32_t count) {
    if (!block || count <= 0) return;
    if (block->kind != BLOCK_BODY) {
        HGLOBAL layout = block->kind == BLOCK_HEADER ? headerLayout : footerLayout;
        if (layout) GrowPage(CHandleLock<PageLayout>(layout).Get(), position, count);
        return;
    }
    if (!pageTable || pageCount <= 0) return;
    int32_t k = SearchPage(position, TRUE);
    CHandleLock<HGLOBAL> pages(pageTable);
    GrowPage(CHandleLock<PageLayout>(pages[k]).Get(), position, count);
    for (int32_t i = k + 1; i < pageCount; ++i) {
        CHandleLock<PageLayout> pl(pages[i]);
        pl->firstChar += count;
        if (pl->state == PAGESTATE_VALID) pl->state = PAGESTATE_SHIFTED;
    }
}

void CPenmarkEngine::ShrinkLayouts(TextBlock* block, int32_t from, int32_t to) {
    if (!block || from >= to) return;
    if (block->kind != BLOCK_BODY) {
        HGLOBAL layout = block->kind == BLOCK_HEADER ? headerLayout : footerLayout;
        if (layout) ShrinkPage(CHandleLock<PageLayout>(layout).Get(), from, to);
        return;
    }
    if (!pageTable || pageCount <= 0) return;
    int32_t k = SearchPage(from, TRUE);
    if (k > 0) --k;  // the page before may end inside the deletion
    CHandleLock<HGLOBAL> pages(pageTable);
    for (int32_t i = k; i < pageCount; ++i) ShrinkPage(CHandleLock<PageLayout>(pages[i]).Get(), from, to);
}

void CPenmarkEngine::ShiftAllLayouts(TextBlock* block) {
    if (!block) return;
    auto mark = [](HGLOBAL layout, int32_t first, int32_t count) {
        if (!layout) return;
        CHandleLock<PageLayout> pl(layout);
        *pl.Get() = PageLayout{first, count, PAGESTATE_DIRTY, 0};
    };
    if (block->kind != BLOCK_BODY) {
        mark(block->kind == BLOCK_HEADER ? headerLayout : footerLayout, 0, block->length);
        return;
    }
    if (!pageTable) return;
    CHandleLock<HGLOBAL> pages(pageTable);
    // The first page holds all the text until the layout finds the others.
    for (int32_t i = 0; i < pageCount; ++i) mark(pages[i], i == 0 ? 0 : block->length, i == 0 ? block->length : 0);
}

void CPenmarkEngine::InvalidateLayout(BOOL redraw) {
    for (HGLOBAL handle : {body, header, footer}) {
        if (!handle) continue;
        CHandleLock<TextBlock> block(handle);
        if (block->kind != BLOCK_BODY) {
            ShiftAllLayouts(block.Get());
            continue;
        }
        CHandleLock<HGLOBAL> pages(pageTable);
        for (int32_t i = 0; i < pageCount; ++i) {
            CHandleLock<PageLayout> pl(pages[i]);
            pl->state = PAGESTATE_DIRTY;
            pl->lineCount = 0;
        }
    }
    if (redraw) InvalidatePages(0);
}
