// Positions to points and back through the laid-out lines, words, and the
// selection the mouse makes.
#include <algorithm>
#include <string>
#include <vector>

#include "layout_internal.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

using penmark_engine::LayoutState;

// Header and footer have one layout each, returned whatever the page, so only body pages are range
// checked. A body page is laid out on demand before its handle is read from the table. The result
// of that step is dropped, so a handle returned here does not prove that the page's layout is
// valid.
HGLOBAL CPenmarkEngine::BlockLayout(TextBlock* block, int32_t page) {
    if (!block) return nullptr;
    if (block->kind == BLOCK_HEADER) return headerLayout;
    if (block->kind == BLOCK_FOOTER) return footerLayout;
    if (!pageTable || page < 0 || page >= pageCount) return nullptr;
    (void)EnsurePageLaidOut(block, page);
    CHandleLock<HGLOBAL> pages(pageTable);
    return pages[page];
}

// The device x (from the text area's left) of every boundary of the line's
// characters, measured as the layout measures them.
void CPenmarkEngine::LineOffsets(TextBlock* block, int32_t pageFirst, const LineRecord& line, int32_t page,
                                 int32_t width, std::vector<int32_t>* offsets) {
    LayoutState& st = Layout();
    // The width mode is shared state: it is saved here and put back at the end, so an early return
    // added in between would leave printer widths on.
    int before = WeftSetPrinterWidths(1);
    penmark_engine::BeginMeasuring(st);
    // Start and count are clamped to the text, so a line record that reaches past the block's end
    // cannot cause a read outside it.
    const int32_t start = std::clamp(pageFirst + line.start, 0, block->length);
    const int32_t count = std::clamp(line.count, 0, block->length - start);
    std::string text(static_cast<size_t>(count), '\0');
    if (count > 0) ReadChars(block, start, count, text.data());
    SetParagraphAt(block, start, width);
    const ParagraphFormat pf = st.paragraph;
    // Entry i is the left edge of character i and the last entry is the right edge of the line, so
    // there is one entry more than characters and callers can rely on at least one.
    offsets->assign(1, line.leftDevice);
    int32_t x = line.leftDevice;
    int32_t gap = 0;
    st.fontEnd = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = start + i;
        if (i == 0 || p >= st.fontEnd) SelectFontAt(block, p);
        unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        if (c == ' ') {
            x += st.font->widths[c];
            // The first justifyGaps spaces share the line's extra width.
            if (line.justifyGaps > 0 && gap < line.justifyGaps) {
                // The division's remainder goes one unit at a time to the first gaps: 212 over 5
                // gaps gives 43, 43, 42, 42, 42, which adds up exactly.
                x += line.justifyExtraDevice / line.justifyGaps + (gap < line.justifyExtraDevice % line.justifyGaps);
                ++gap;
            }
        } else if (c == CH_TAB) {
            TabStop stop{};
            NextTabStop(&pf, x, &stop, TRUE);
            int32_t segment = 0;
            if (stop.alignment != TAB_LEFT) {
                segment = st.ToDevice(MeasureTabSegment(block, p + 1, page));
                SelectFontAt(block, p);  // the segment measure moved the font
            }
            int32_t to = stop.position;
            // The text after the tab is placed against the stop by its own width. With a stop at
            // 1500 and a segment of 150, centred text starts at 1425 and right aligned text at
            // 1350; a left stop keeps a segment of 0.
            if (stop.alignment == TAB_CENTER) to -= segment / 2;
            if (stop.alignment == TAB_RIGHT || stop.alignment == TAB_CHARACTER) to -= segment;
            x = std::max(x, to);  // never backwards
        } else if (IsLineEnd(c)) {
            x += st.font->widths[static_cast<unsigned char>(' ')];
        } else if (c == CH_PICTURE) {
            PictureEntry entry{};
            GetPicture(block, p, &entry);
            x += st.ToDevice(entry.width);
        } else if (IsFieldChar(c)) {
            // A field is one character in the text but as wide as what it expands to on this page,
            // so it adds a single boundary.
            std::string field;
            FormatField(c, page, &field);
            for (unsigned char t : field) x += st.font->widths[t];
        } else {
            // Widths are taken from the letter after the case style is applied, since upper and
            // lower case can differ in width.
            if (st.style & STYLE_UPPERCASE) c = WeftToUpper(c);
            if (st.style & STYLE_LOWERCASE) WeftLowerText(reinterpret_cast<char*>(&c), 1);
            x += st.font->widths[c];
        }
        offsets->push_back(x);
    }
    WeftSetPrinterWidths(before);
}

// Finds the line by y, then the character boundary by x. Without a valid layout that has lines,
// the result is 0 and both flags are FALSE.
int32_t CPenmarkEngine::PositionFromPoint(TextBlock* block, HGLOBAL layout, WeftPoint point, BOOL* atNextLine,
                                          BOOL* hitLineEnd, int32_t page) {
    BOOL nextLine = FALSE, lineEnd = FALSE;
    int32_t result = 0;
    LineRecord line{};
    int32_t first = 0;
    bool found = false;
    WeftRect area;
    GetBlockRect(block, page, &area);
    if (block && layout) {
        CHandleLock<PageLayout> pl(layout);
        if (pl->state == PAGESTATE_VALID && pl->lineCount > 0) {
            const LineRecord* lines = PageLines(pl.Get());
            const LineRecord* end = lines + pl->lineCount;
            // The first line whose bottom is at or below the point wins, which needs bottoms in
            // ascending order. With bottoms at 60 and 120, y 60 hits the first line and 61 the
            // second. A point above the text hits the first line, one below it the last.
            const LineRecord* hit = std::lower_bound(
                lines, end, point.y, [&](const LineRecord& l, int32_t y) { return l.bottom + area.top < y; });
            if (hit == end) --hit;
            // The record is copied out because the pointer into the layout holds only while the
            // lock does, and measuring happens after it is released.
            line = *hit;
            first = pl->firstChar;
            result = first;
            found = true;
        }
    }
    if (found) {
        std::vector<int32_t> offsets;
        LineOffsets(block, first, line, page, area.right - area.left, &offsets);
        LayoutState& st = Layout();
        const int32_t start = first + line.start;
        const int32_t count = static_cast<int32_t>(offsets.size()) - 1;
        int32_t k = 0;
        while (k < count) {
            // A character is hit up to its middle: between boundaries 90 and 120 the middle is
            // 105, so x 104 gives the position before it and 105 the one after.
            int32_t middle = area.left + st.ToLayout((offsets[k] + offsets[k + 1]) / 2);
            if (middle > point.x) break;
            ++k;
        }
        if (k < count && IsLineEnd(CharAt(block, start + k))) lineEnd = TRUE;
        // The closing line end counts as a character of its line, so the position after it belongs
        // to the next line. For a line at 180 with 5 characters, a click far to the right gives
        // 184, not 185.
        if (k == count && count > 0 && IsLineEnd(CharAt(block, start + count - 1))) {
            k = count - 1;  // beyond the last character: before a closing line end
            lineEnd = TRUE;
        }
        result = start + k;
        // The start of a wrapped line is also the end of the line above. This flag, handed on to
        // PointFromPosition, keeps the caret on the line that was hit.
        if (k == 0) nextLine = TRUE;
    }
    if (atNextLine) *atNextLine = nextLine;
    if (hitLineEnd) *hitLineEnd = lineEnd;
    return result;
}

// The reverse of PositionFromPoint. Without lines it gives the area's left edge, index 0 and a
// zeroed record.
void CPenmarkEngine::PointFromPosition(TextBlock* block, HGLOBAL layout, int32_t position, BOOL atNextLine, int32_t* x,
                                       int32_t* lineIndex, LineRecord* line, int32_t page) {
    WeftRect area;
    GetBlockRect(block, page, &area);
    int32_t index = 0, first = 0;
    LineRecord rec{};
    bool found = false;
    if (block && layout) {
        CHandleLock<PageLayout> pl(layout);
        if (pl->lineCount > 0) {
            const LineRecord* lines = PageLines(pl.Get());
            const int32_t n = pl->lineCount;
            first = pl->firstChar;
            // Line records count from the page's first character, so the position is made relative
            // before the search.
            const int32_t rel = position - first;
            // The first line whose end is at or after the position.
            index = static_cast<int32_t>(
                std::lower_bound(lines, lines + n, rel,
                                 [](const LineRecord& l, int32_t r) { return l.start + l.count < r; }) -
                lines);
            if (index >= n) index = n - 1;
            if (atNextLine && index + 1 < n && lines[index].start + lines[index].count == rel) ++index;
            rec = lines[index];
            found = true;
        }
    }
    int32_t px = area.left;
    if (found) {
        std::vector<int32_t> offsets;
        LineOffsets(block, first, rec, page, area.right - area.left, &offsets);
        int32_t k = std::clamp(position - (first + rec.start), 0, static_cast<int32_t>(offsets.size()) - 1);
        int32_t w = Layout().ToLayout(offsets[static_cast<size_t>(k)]);
        // The space that ends a justified line gets no share of the extra width and can pass the
        // right edge, so the caret is held at the line's right.
        if (rec.justifyGaps > 0) w = std::min(w, rec.right);
        px = area.left + w;
    }
    if (x) *x = px;
    if (lineIndex) *lineIndex = found ? index : 0;
    if (line) *line = rec;
}

// Only the incoming start is read; the incoming end is ignored. The result is a half-open range:
// in "don't stop, x", 3 gives 0 to 5, while the space at 5 gives just 5 to 6.
void CPenmarkEngine::ExtendToWords(TextBlock* block, int32_t* start, int32_t* end) {
    const int32_t length = block->length;
    if (length <= 0) {
        *start = *end = 0;
        return;
    }
    int32_t s = std::clamp(*start, 0, length);
    int32_t e;
    if (s >= length) {
        // At the end of the text there is no character to the right, so the last one is taken.
        s = length - 1;
        e = length;
    } else {
        e = s + 1;
    }
    if (IsWordChar(CharAt(block, s))) {
        while (s > 0 && IsWordChar(CharAt(block, s - 1))) --s;
    }
    // The start may have moved left by now, but e - 1 is still the character first looked at.
    if (IsWordChar(CharAt(block, e - 1))) {
        while (e < length && IsWordChar(CharAt(block, e))) ++e;
    }
    *start = s;
    *end = e;
}

void CPenmarkEngine::SetSelection(TextBlock* block, int32_t start, int32_t end) {
    start = std::clamp(start, 0, block->length);
    end = std::clamp(end, 0, block->length);
    if (start > end) std::swap(start, end);
    // Hiding must come before the fields change and showing after, as both work from the block's
    // current selection.
    HideSelection();
    block->selStart = block->anchorStart = start;
    block->selEnd = block->anchorEnd = end;
    block->caretAtNextLine = 1;
    ShowSelection();
    UpdateTypingFormat();
    UpdateRuler();
}

// Unlike SetSelection this leaves the anchor alone, so a selection can grow from where it began.
// Returns 0 if nothing changed, else 1.
int CPenmarkEngine::ChangeSelection(TextBlock* block, int32_t start, int32_t end, BOOL atNextLine, BOOL beep) {
    start = std::clamp(start, 0, block->length);
    end = std::clamp(end, 0, block->length);
    if (start > end) std::swap(start, end);
    const uint32_t next = atNextLine ? 1u : 0u;
    // Which line the caret is drawn on matters only for an empty selection, so for a range a
    // different flag alone is no change.
    if (start == block->selStart && end == block->selEnd && (start != end || next == block->caretAtNextLine)) {
        if (beep) WeftBeep(0);
        return 0;
    }
    HideSelection();
    block->selStart = start;
    block->selEnd = end;
    block->caretAtNextLine = next;
    ShowSelection();
    return 1;
}

void CPenmarkEngine::SetActiveBlock(HGLOBAL block, BOOL resetSelection) {
    if (!block) return;
    // The old block's selection is hidden while that block is still the active one.
    HideSelection();
    active = block;
    CHandleLock<TextBlock> b(block);
    if (resetSelection) {
        b->selStart = b->selEnd = b->anchorStart = b->anchorEnd = 0;
        b->caretAtNextLine = 1;
    } else if (ViewWindow() && !SpellCheckRunning()) {
        ShowSelection();
    }
}

// Runs the whole drag, returning only when TrackPointer reports its end. The anchor stays fixed
// while each hit recomputes the selection, and shownFrom and shownTo follow what is inverted on
// screen.
void CPenmarkEngine::TrackMouse(TextBlock* block, int32_t page, WeftPoint point, BOOL extend, BOOL words) {
    if (!block) return;
    // A header or footer is one text repeated on its pages, so a click on another page's copy
    // moves there and starts again from position 0. A body position already implies its page.
    if (block->kind != BLOCK_BODY && page != caretPage) {
        HideSelection();
        caretPage = page;
        block->selStart = block->selEnd = block->anchorStart = block->anchorEnd = 0;
    }
    const bool caret = block->selStart == block->selEnd;
    // When a range is extended it stays inverted, and only the differences are drawn later.
    if (caret || !extend) HideSelection();
    // Extending from a bare caret uses that caret as the anchor.
    if (caret) block->anchorStart = block->anchorEnd = block->selStart;
    // What is shown inverted now: nothing once hidden, else the selection.
    int32_t shownFrom = caret || !extend ? 0 : block->selStart;
    int32_t shownTo = caret || !extend ? 0 : block->selEnd;

    BOOL atNext = FALSE;
    auto hit = [&](int32_t onPage, WeftPoint at, int32_t* from, int32_t* to) {
        *from = *to = PositionFromPoint(block, BlockLayout(block, onPage), at, &atNext, nullptr, onPage);
        if (words) ExtendToWords(block, from, to);
    };
    int32_t from, to;
    hit(page, point, &from, &to);
    if (!extend) {
        block->anchorStart = from;
        block->anchorEnd = to;
    }
    auto select = [&](int32_t a, int32_t b) {
        // The anchor is a range, so a double-clicked word stays selected whichever way the drag
        // goes: anchor 10 to 19 with a hit of 80 to 89 gives 10 to 89, and with 0 to 5 gives 0 to
        // 19.
        int32_t s = std::min({block->anchorStart, a}), e = std::max({block->anchorEnd, b});
        block->selStart = s;
        block->selEnd = e;
        // Only the ends that moved change what is shown.
        if (s != shownFrom) InvertTrackedChange(std::min(s, shownFrom), std::max(s, shownFrom));
        // Inverting twice restores the plain look, so an end moving back from 62 to 20 inverts 20
        // to 62 again and clears it.
        if (e != shownTo) InvertTrackedChange(std::min(e, shownTo), std::max(e, shownTo));
        shownFrom = s;
        shownTo = e;
    };
    // With nothing shown, both ends start where select will put the selection's start, so the
    // first call inverts just the new range and not the text before it.
    if (shownFrom == shownTo) shownFrom = shownTo = std::min(block->anchorStart, from);
    // Selecting before the loop makes a click without any movement count.
    select(from, to);

    SetMouseCapture(TRUE);
    int32_t onPage = page;
    WeftPoint at = point;
    BOOL outside = FALSE;
    while (TrackPointer(&onPage, &at, &outside)) {
        if (outside) TrackingAutoScroll();
        // The pointer may now be over another page, so the hit uses the page TrackPointer
        // reported.
        hit(onPage, at, &from, &to);
        select(from, to);
    }
    SetMouseCapture(FALSE);

    if (block->selStart == block->selEnd) {
        // The inverted nothing is the caret's now.
        block->caretAtNextLine = atNext ? 1u : 0u;
        ShowSelection();
    } else {
        block->caretAtNextLine = 1;
    }
    UpdateRuler();
    UpdateTypingFormat();
    block->preferredX = -1;
    BreakUndoChain();
}

// Draws in the active block, so TrackMouse depends on its block being that one. Without a view
// window the selection still changes but nothing is drawn.
void CPenmarkEngine::InvertTrackedChange(int32_t from, int32_t to) {
    // On a view's window the change is inverted where the pages show it.
    if (!ViewWindow() || !active) return;
    CHandleLock<TextBlock> block(active);
    InvertRange(block.Get(), from, to);
}
