// Where the pages stand in the view's window and how the window scrolls over
// them: page origins, visibility, the scroll bars in their two forms (steps
// of 50 units, or layout units under a range of 32767 for long documents),
// dragging past the window and bringing the caret into view.
#include <algorithm>
#include <cstdlib>

#include "outside/weft/weft_canvas.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// Rounds up to a multiple of step: 101 with step 50 gives 150. Zero and negative values give 0,
// and results too large for 32 bits stop at INT32_MAX.
int32_t RoundUp(int64_t value, int32_t step) {
    if (value <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>((value + step - 1) / step * step, INT32_MAX));
}

// Rounds halves away from zero: with step 50, 74 gives 50, 75 gives 100 and -75 gives -100.
// Negative values are mirrored because integer division truncates towards zero.
int32_t RoundNearest(int64_t value, int32_t step) {
    const int64_t q = value >= 0 ? (value + step / 2) / step : -((-value + step / 2) / step);
    return static_cast<int32_t>(std::clamp<int64_t>(q * step, INT32_MIN, INT32_MAX));
}

}  // namespace

// Nothing is inverted yet in the window just set, so the shown state is cleared and the next
// ShowSelection inverts afresh. A null window detaches the view.
void CPenmarkEngine::SetViewWindow(HWND window, const WeftRect& windowRect) {
    m_viewWindow = window;
    m_windowRect = windowRect;
    m_selectionShown = false;
    if (window) UpdateScrollBars();
}

void CPenmarkEngine::GetTextWindowRect(WeftRect* out) {
    *out = m_windowRect;
    // The ruler takes its height off the top, but never beyond the bottom edge, so a ruler taller
    // than the window leaves an empty area and not a negative one.
    if (flags & DOCFLAG_RULER) out->top = std::min(out->top + std::max(RulerHeight(), 0), out->bottom);
}

namespace {

// Held in 64 bits because the pitch times the page count can outgrow 32.
struct Stack {
    int64_t pitch;   // a page and the gap after it
    int64_t height;  // every page with its gap
};

}  // namespace

// With a page height of 1000, a gap of 100 and 3 pages, the pitch is 1100 and the height 3300. A
// negative page count is taken as none.
static Stack StackOf(const CPenmarkEngine& doc) {
    const int64_t pitch = static_cast<int64_t>(doc.pageSize.height) + CPenmarkEngine::PENMARK_PAGE_GAP;
    return {pitch, pitch * std::max(doc.pageCount, 0)};
}

// Places the page's corner at its spot in the window. The origin is the negated offset, since the
// toolkit subtracts it from drawing coordinates.
void CPenmarkEngine::SetPageOrigin(int32_t page) {
    WeftRect text;
    GetTextWindowRect(&text);
    int64_t top = StackOf(*this).pitch * page - scrollY;
    // An offset beyond 32767 either way is replaced by 0, which would put a distant page at the
    // top of the window. DrawPage and InvertRange therefore ask IsPageVisible first.
    if (top < -32767 || top > 32767) top = 0;
    const int32_t left = PENMARK_PAGE_GAP - scrollX;
    WeftSetOrigin(-(text.left + left), -(text.top + static_cast<int32_t>(top)));
}

// Only the sheet counts, not the gap below it. With a pitch of 1100, a page height of 1000 and
// scrollY 1050, page 0 ends at -50 and is above, while page 1 starts at 50 and is visible.
BOOL CPenmarkEngine::IsPageVisible(int32_t page, BOOL* above) {
    WeftRect text;
    GetTextWindowRect(&text);
    const int64_t top = StackOf(*this).pitch * page - scrollY;
    const int64_t bottom = top + pageSize.height;
    if (above) *above = bottom <= 0;
    return bottom > 0 && top < text.bottom - text.top;
}

// The point is relative to the text area, not the window. A gap belongs to the page above it.
// Points outside the stack give the first or last page, and an empty document gives 0.
int32_t CPenmarkEngine::PageFromPoint(const WeftPoint& point) {
    const int64_t y = static_cast<int64_t>(point.y) + scrollY;
    const int64_t page = y < 0 ? 0 : y / StackOf(*this).pitch;
    return static_cast<int32_t>(std::clamp<int64_t>(page, 0, std::max(pageCount - 1, 0)));
}

int32_t CPenmarkEngine::LastVisiblePage() {
    // Without a window there is no last visible page, so the result sets no limit.
    if (!m_viewWindow) return INT32_MAX;
    WeftRect text;
    GetTextWindowRect(&text);
    return PageFromPoint({0, std::max(text.bottom - text.top - 1, 0)});
}

// Decides between the two scroll bar forms by counting steps, rounded up. With steps of 50 and a
// range of 32767, a distance of 1638300 is still short and 1638301 is long.
BOOL CPenmarkEngine::LongScroll() {
    WeftRect text;
    GetTextWindowRect(&text);
    const int64_t range = StackOf(*this).height - (text.bottom - text.top);
    return range > 0 && (range + PENMARK_SCROLL_STEP - 1) / PENMARK_SCROLL_STEP >= PENMARK_SCROLL_LONG_RANGE;
}

namespace {

struct Ranges {
    int32_t maxX, maxY;  // the largest scrollX and scrollY
    int64_t spanY;       // the stack's height less the text area's
};

}  // namespace

// The horizontal range counts a gap on both sides of the page. A stack or page that fits the
// window gives a range of 0.
static Ranges RangesOf(CPenmarkEngine& doc) {
    WeftRect text;
    doc.GetTextWindowRect(&text);
    const int64_t width = static_cast<int64_t>(doc.pageSize.width) + 2 * CPenmarkEngine::PENMARK_PAGE_GAP;
    Ranges r{};
    r.maxX = RoundUp(width - (text.right - text.left), CPenmarkEngine::PENMARK_SCROLL_STEP);
    r.spanY = std::max<int64_t>(StackOf(doc).height - (text.bottom - text.top), 0);
    // Rounding up lets the last step reach the very end, so maxY can exceed spanY by almost one
    // step.
    r.maxY = RoundUp(r.spanY, CPenmarkEngine::PENMARK_SCROLL_STEP);
    return r;
}

void CPenmarkEngine::UpdateScrollBars() {
    if (!m_viewWindow) return;
    const Ranges r = RangesOf(*this);
    WeftSetScrollMax(m_viewWindow, WEFT_SCROLL_HORZ, r.maxX / PENMARK_SCROLL_STEP);
    WeftSetScrollPos(m_viewWindow, WEFT_SCROLL_HORZ, scrollX / PENMARK_SCROLL_STEP);
    if (LongScroll()) {
        WeftSetScrollMax(m_viewWindow, WEFT_SCROLL_VERT, PENMARK_SCROLL_LONG_RANGE);
        // Scales scrollY to the bar's range: 1000000 of 2000000 gives 16383. The product needs 64
        // bits, and the cap below is needed because scrollY may go up to maxY, which can be larger
        // than spanY.
        const int64_t pos = r.spanY > 0 ? static_cast<int64_t>(scrollY) * PENMARK_SCROLL_LONG_RANGE / r.spanY : 0;
        WeftSetScrollPos(m_viewWindow, WEFT_SCROLL_VERT,
                         static_cast<int32_t>(std::min<int64_t>(pos, PENMARK_SCROLL_LONG_RANGE)));
    } else {
        WeftSetScrollMax(m_viewWindow, WEFT_SCROLL_VERT, r.maxY / PENMARK_SCROLL_STEP);
        WeftSetScrollPos(m_viewWindow, WEFT_SCROLL_VERT, scrollY / PENMARK_SCROLL_STEP);
    }
}

// Position is in the bar's own units: steps horizontally and in the short vertical form, a share
// of the long range otherwise. Every movement ends in ScrollBy, which applies the limits.
void CPenmarkEngine::Scroll(int bar, int code, int32_t position) {
    WeftRect text;
    GetTextWindowRect(&text);
    const int32_t width = text.right - text.left, height = text.bottom - text.top;
    if (bar == WEFT_SCROLL_HORZ) {
        // At least one step, so that paging still moves in a very narrow window.
        const int32_t pageSteps = std::max(width / PENMARK_SCROLL_STEP, 1);
        const int32_t at = scrollX / PENMARK_SCROLL_STEP;
        switch (code) {
            case PENMARK_SB_LINEUP: ScrollBy(-1, 0, FALSE); break;
            case PENMARK_SB_LINEDOWN: ScrollBy(1, 0, FALSE); break;
            case PENMARK_SB_PAGEUP: ScrollBy(-pageSteps, 0, FALSE); break;
            case PENMARK_SB_PAGEDOWN: ScrollBy(pageSteps, 0, FALSE); break;
            case PENMARK_SB_THUMB: ScrollBy(position - at, 0, FALSE); break;
            case PENMARK_SB_TOP: ScrollBy(-at, 0, FALSE); break;
            // This distance is already in layout units, hence raw.
            case PENMARK_SB_BOTTOM: ScrollBy(RangesOf(*this).maxX - scrollX, 0, TRUE); break;
            default: break;
        }
        return;
    }
    // Other codes must stop here, because the switch below treats what it does not name as a jump
    // to the end.
    if (code == 5 || code < PENMARK_SB_LINEUP || code > PENMARK_SB_BOTTOM) return;
    // The wanted scrollY, in layout units.
    auto target = [&]() -> int64_t {
        const Ranges r = RangesOf(*this);
        const bool longForm = LongScroll();
        const int64_t line = PENMARK_SCROLL_STEP;
        // For a text height of 730, the long form pages by 730 and the short form by 14 whole
        // steps, which is 700.
        const int64_t page = longForm ? height : std::max(height / PENMARK_SCROLL_STEP, 1) * line;
        switch (code) {
            case PENMARK_SB_LINEUP: return scrollY - line;
            case PENMARK_SB_LINEDOWN: return scrollY + line;
            case PENMARK_SB_PAGEUP: return scrollY - page;
            case PENMARK_SB_PAGEDOWN: return scrollY + page;
            case PENMARK_SB_THUMB:
                if (longForm) {
                    const int64_t p = std::clamp<int32_t>(position, 0, PENMARK_SCROLL_LONG_RANGE);
                    // The reverse of the scaling in UpdateScrollBars. Rounding up makes the
                    // thumb's end position give exactly maxY.
                    return RoundUp(r.spanY * p / PENMARK_SCROLL_LONG_RANGE, PENMARK_SCROLL_STEP);
                }
                return static_cast<int64_t>(position) * line;
            case PENMARK_SB_TOP: return 0;
            default: return r.maxY;
        }
    };
    int64_t wanted = target();
    const bool down = code == PENMARK_SB_LINEDOWN || code == PENMARK_SB_PAGEDOWN || code == PENMARK_SB_THUMB ||
                      code == PENMARK_SB_BOTTOM;
    // The range covers only the pages known so far. On reaching its end with the last page not yet
    // valid, the rest of the text is laid out first, so that scrolling can go on.
    if (down && wanted >= RangesOf(*this).maxY && pageCount > 0 && pageTable) {
        PageLayout last;
        {
            CHandleLock<HGLOBAL> pages(pageTable);
            // The page record is copied so that both locks are released before LayoutAll works on
            // the pages.
            last = *CHandleLock<PageLayout>(pages[pageCount - 1]).Get();
        }
        if (last.state != PAGESTATE_VALID && LayoutAll()) {
            // The pages the rest of the text takes give the new range.
            UpdateScrollBars();
            // Only a jump to the end depends on the new range. The other targets stay, and
            // ScrollBy holds them to the new limits.
            if (code == PENMARK_SB_BOTTOM) wanted = target();
        }
    }
    // Held to half the 32-bit range so that the cast cannot overflow.
    const int64_t dy = std::clamp<int64_t>(wanted - scrollY, INT32_MIN / 2, INT32_MAX / 2);
    ScrollBy(0, static_cast<int32_t>(dy), TRUE);
}

// Moves by steps, or by layout units if raw, and keeps the new position between 0 and the maximum.
// The position changes even when there is no window.
void CPenmarkEngine::ScrollBy(int32_t dx, int32_t dy, BOOL raw) {
    int64_t ddx = dx, ddy = dy;
    if (!raw) {
        ddx *= PENMARK_SCROLL_STEP;
        ddy *= PENMARK_SCROLL_STEP;
    }
    const Ranges r = RangesOf(*this);
    const int32_t newX = static_cast<int32_t>(std::clamp<int64_t>(scrollX + ddx, 0, r.maxX));
    int32_t newY = static_cast<int32_t>(std::clamp<int64_t>(scrollY + ddy, 0, r.maxY));
    // The short form keeps scrollY on its steps.
    if (!LongScroll()) newY = std::min(RoundNearest(newY, PENMARK_SCROLL_STEP), r.maxY);
    const int32_t movedX = newX - scrollX, movedY = newY - scrollY;
    // At either end of the range nothing moves, so nothing is repainted.
    if (movedX == 0 && movedY == 0) return;
    scrollX = newX;
    scrollY = newY;
    if (!m_viewWindow) return;
    WeftRect text;
    GetTextWindowRect(&text);
    // After a move of a full window or more, no pixel can be reused, so everything is repainted. A
    // smaller move shifts the picture the opposite way: 200 units down the document moves it up by
    // 200.
    if (std::abs(movedX) >= text.right - text.left || std::abs(movedY) >= text.bottom - text.top) {
        WeftInvalidateRect(m_viewWindow, nullptr);
    } else {
        WeftScrollWindow(m_viewWindow, -movedX, -movedY, &text);
    }
    if (movedX != 0) ScrollRulerScale(movedX);
    UpdateScrollBars();
}

// The point is relative to the text area. Each call moves at most one step in each direction, so a
// drag held outside needs repeated calls.
void CPenmarkEngine::AutoScroll(const WeftPoint& point) {
    WeftRect text;
    GetTextWindowRect(&text);
    const int32_t dx = point.x < 0 ? -1 : point.x >= text.right - text.left ? 1 : 0;
    const int32_t dy = point.y < 0 ? -1 : point.y >= text.bottom - text.top ? 1 : 0;
    if (dx != 0) ScrollBy(dx, 0, FALSE);
    if (dy != 0) ScrollBy(0, dy * PENMARK_SCROLL_STEP, TRUE);
}

int32_t CPenmarkEngine::LineOfPosition(PageLayout* layout, int32_t relative, BOOL /*caretAtNextLine*/) {
    int32_t found = 0;
    const LineRecord* lines = PageLines(layout);
    for (int32_t i = 0; i < layout->lineCount; ++i) {
        if (lines[i].start <= relative) found = i;
    }
    return found;
}

// Brings the caret or the moving end of the selection into view, and does nothing if its line is
// already visible. Positions are first found in page units, then turned into text area units.
void CPenmarkEngine::ScrollToSelection(TextBlock* block) {
    if (!block) return;
    int32_t page = caretPage, x = caretX, y = caretY, height = caretHeight;
    if (block->selStart != block->selEnd) {
        // The end that moves is the one away from the anchor.
        const int32_t position = block->selStart == block->anchorStart ? block->selEnd : block->selStart;
        // Header and footer share one layout among all pages, so the position cannot tell the page
        // and the caret's page is used.
        page = block->kind == BLOCK_BODY ? PageOfPosition(block, position, block->caretAtNextLine, TRUE) : caretPage;
        HGLOBAL handle = LayoutOfBlock(block, page);
        if (!handle) return;
        WeftRect area;
        GetBlockRect(block, page, &area);
        CHandleLock<PageLayout> layout(handle);
        if (layout->lineCount <= 0) return;
        const int32_t line = LineOfPosition(layout.Get(), position - layout->firstChar, block->caretAtNextLine);
        const LineRecord rec = PageLines(layout.Get())[line];
        x = area.left + PositionXOnLine(block, page, line, position);
        y = area.top + rec.top;
        height = rec.bottom - rec.top;
    }
    WeftRect text;
    GetTextWindowRect(&text);
    const int32_t width = text.right - text.left;
    int32_t top = 0, bottom = text.bottom - text.top;
    WeftRect dialog;
    if (CoveringDialogRect(&dialog) && dialog.top < text.bottom && dialog.bottom > text.top) {
        // The larger part the dialog leaves free, above or below it.
        const int32_t over = std::max(dialog.top - text.top, 0), under = std::max(text.bottom - dialog.bottom, 0);
        if (over >= under) {
            bottom = over;
        } else {
            top = bottom - under;
        }
    }
    const int64_t wx = static_cast<int64_t>(PENMARK_PAGE_GAP) - scrollX + x;
    const int64_t wy = StackOf(*this).pitch * page - scrollY + y;
    const bool insideX = wx >= 0 && wx < width;
    const bool insideY = wy >= top && wy + height <= bottom;
    if (insideX && insideY) return;
    int64_t dx = 0, dy = 0;
    if (!insideY) dy = wy + height / 2 - (top + bottom) / 2;
    if (!insideX) {
        // The caret to the middle, but the window's left edge not left of the
        // page's left margin (unless the caret itself is).
        const int64_t absolute = static_cast<int64_t>(PENMARK_PAGE_GAP) + x;
        const int64_t margin = static_cast<int64_t>(PENMARK_PAGE_GAP) + margins.left;
        const int64_t floor = std::min(margin, absolute) / PENMARK_SCROLL_STEP * PENMARK_SCROLL_STEP;
        // With a gap of 100, a left margin of 1000, x at 1200 and a width of 3000, centring asks
        // for -200 but the floor is 1100. The caret then stands 200 units from the window's left
        // edge.
        const int64_t wanted = std::max<int64_t>(RoundNearest(absolute - width / 2, PENMARK_SCROLL_STEP), floor);
        dx = std::max<int64_t>(wanted, 0) - scrollX;
    }
    if (!LongScroll()) dy = RoundNearest(dy, PENMARK_SCROLL_STEP);
    ScrollBy(static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN / 2, INT32_MAX / 2)),
             static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN / 2, INT32_MAX / 2)), TRUE);
}

// Repaints from the top of firstPage down to the window's bottom, as a change on one page can
// shift those after it. The scroll bars are updated even if that page starts below the window.
void CPenmarkEngine::InvalidatePages(int32_t firstPage) {
    if (!m_viewWindow) return;
    UpdateScrollBars();
    WeftRect text;
    GetTextWindowRect(&text);
    const int64_t top = text.top + StackOf(*this).pitch * std::max(firstPage, 0) - scrollY;
    if (top >= text.bottom) return;
    // A page that starts above the text area is cut to its top, which leaves the ruler alone.
    const WeftRect rect{text.left, static_cast<int32_t>(std::max<int64_t>(top, text.top)), text.right, text.bottom};
    WeftInvalidateRect(m_viewWindow, &rect);
}

// Repeated calls do no harm, because the method it calls compares the wanted state with the shown
// one before it draws.
void CPenmarkEngine::HideSelection() {
    if (!m_viewWindow || !active) return;
    CHandleLock<TextBlock> block(active);
    ShowSelection(block.Get(), FALSE, FALSE);
}

// The counterpart of HideSelection. It needs a window and an active block, and otherwise changes
// nothing.
void CPenmarkEngine::ShowSelection() {
    if (!m_viewWindow || !active) return;
    CHandleLock<TextBlock> block(active);
    ShowSelection(block.Get(), TRUE, FALSE);
}

// The argument has no effect: a caret is treated as an empty selection.
void CPenmarkEngine::ScrollToCaret(BOOL /*wholeWindow*/) { ScrollSelectionIntoView(); }

// The active block stays locked while ScrollToSelection reads its selection.
void CPenmarkEngine::ScrollSelectionIntoView() {
    if (!m_viewWindow || !active) return;
    CHandleLock<TextBlock> block(active);
    ScrollToSelection(block.Get());
}
