// The navigation keys, and typing with the characters already waiting in
// the window's queue taken along.
#include <algorithm>
#include <string>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"
#include "win32/windows.h"

namespace {

// Turns key events into caret moves, selection changes and text replacement in the active block.
// NavigateKey works out where the moving end of the selection goes, combines it with the block's
// anchor when Shift is down, and hands the range to ChangeSelection; line-by-line moves go through
// MoveVertically, which shares the block's preferredX with it. TypeChars sends Delete, Backspace
// and Ctrl+Space to TypeFirstSpecial, and gathers other characters with those waiting in the queue
// into one ReplaceSelection call. Navigation ends by breaking the undo chain, so typing after a
// caret move starts a new action.
constexpr int32_t VK_PRIOR_ = 33, VK_NEXT_ = 34, VK_END_ = 35, VK_HOME_ = 36;
constexpr int32_t VK_LEFT_ = 37, VK_UP_ = 38, VK_RIGHT_ = 39, VK_DOWN_ = 40, VK_DELETE_ = 46;
constexpr int kMaxTyped = 10;

// Alt and the Windows key count as Ctrl here, so any of the three selects the larger move.
bool CtrlForNavigation(int16_t modifiers) { return (modifiers & (WEFT_MOD_CTRL | WEFT_MOD_ALT | WEFT_MOD_WIN)) != 0; }

// A key press the look-ahead may take off the queue: modifiers and the keys
// that make characters. Navigation and editing keys stay for the view.
bool MakesCharacter(int32_t code) {
    // The ranges leave out the navigation keys 33 to 40 and Delete, which is 46 (0x2E) and so just
    // below 0x30.
    return code == 8 || code == 9 || code == 13 || code == 16 || code == 17 || code == 32 ||
           (code >= 0x30 && code <= 0x5A) || (code >= 0x60 && code <= 0x6F) || (code >= 0xBA && code <= 0xE2);
}

}  // namespace

// Finds the line holding `from`, steps one line in `direction` (1 down, -1 up) and hit-tests that
// line at the preferred column. Answers -1 when there is no line to go to; `nextLine` is then not
// set.
int32_t CPenmarkEngine::MoveVertically(TextBlock* block, int32_t from, BOOL atNextLine, int direction, BOOL* nextLine) {
    int32_t page = PageOfPosition(block, from, atNextLine, TRUE);
    HGLOBAL layout = BlockLayout(block, page);
    if (!layout) return -1;
    int32_t x, index;
    LineRecord line;
    PointFromPosition(block, layout, from, atNextLine, &x, &index, &line, page);
    // Set only when negative, so a run of Up or Down keeps its first column: starting at x 900, a
    // short line ending at 300 does not pull the following moves to 300.
    if (block->preferredX < 0) block->preferredX = x;
    int32_t target = index + direction;
    int32_t count;
    {
        CHandleLock<PageLayout> pl(layout);
        count = pl->lineCount;
    }
    if (target < 0 || target >= count) {
        // Headers and footers have one page of lines; the body goes on to
        // the page before or after.
        if (block->kind != BLOCK_BODY) return -1;
        int32_t other = page + direction;
        if (other < 0 || other >= pageCount) return -1;
        if (direction > 0 && !EnsurePageLaidOut(block, page)) return -1;  // no page follows
        layout = BlockLayout(block, other);
        if (!layout) return -1;
        CHandleLock<PageLayout> pl(layout);
        if (pl->state != PAGESTATE_VALID || pl->lineCount <= 0) return -1;
        // A following page that starts before `from` would send the caret backwards on a downward
        // move.
        if (direction > 0 && pl->firstChar < from) return -1;
        target = direction > 0 ? 0 : pl->lineCount - 1;
        page = other;
    }
    LineRecord targetLine;
    {
        CHandleLock<PageLayout> pl(layout);
        targetLine = PageLines(pl.Get())[target];
    }
    WeftRect area;
    GetBlockRect(block, page, &area);
    // Two units below the line's top, so the point falls inside this line and not on its border
    // with the line above: area top 300 and line top 120 give y 422.
    WeftPoint point{block->preferredX, area.top + targetLine.top + 2};
    return PositionFromPoint(block, layout, point, nextLine, nullptr, page);
}

void CPenmarkEngine::NavigateKey(const WeftEvent& event) {
    if (!active || event.kind != WEFT_EVENT_KEY) return;
    CHandleLock<TextBlock> b(active);
    TextBlock* block = b.Get();
    const bool shift = (event.modifiers & WEFT_MOD_SHIFT) != 0;
    const bool ctrl = CtrlForNavigation(event.modifiers);
    const int32_t length = block->length;
    const bool caret = block->selStart == block->selEnd;
    // A caret, or a selection the anchor no longer describes, is anchored at its start.
    if (caret || block->anchorStart > block->anchorEnd || block->anchorStart < block->selStart ||
        block->anchorEnd > block->selEnd) {
        // This happens before the key is examined, so even a key the switch does not handle can
        // reset the anchor.
        block->anchorStart = block->anchorEnd = block->selStart;
    }
    // The end that is not the anchor moves.
    // A selection that is its anchor (a word, a range set whole) grows
    // toward the key's direction.
    const bool backward =
        event.code == VK_LEFT_ || event.code == VK_UP_ || event.code == VK_HOME_ || event.code == VK_PRIOR_;
    const bool whole = !caret && block->selStart == block->anchorStart && block->selEnd == block->anchorEnd;
    // With a word selected and anchored as 10..14, Shift+Left moves the start and gives 9..14,
    // while Shift+Right moves the end and gives 10..15.
    const bool startMoves = block->selStart < block->anchorStart || (whole && backward);
    int32_t p = startMoves ? block->selStart : block->selEnd;
    // Where a line wraps, one position is both the end of a line and the start of the next; TRUE
    // places the caret at the start of the next, as Home does, FALSE at the end of the upper, as
    // End does.
    BOOL atNext = block->caretAtNextLine ? TRUE : FALSE;
    bool keepColumn = false, pageScrolled = false, blocked = false;

    switch (event.code) {
        case VK_LEFT_:
        case VK_RIGHT_: {
            const bool right = event.code == VK_RIGHT_;
            // A plain arrow on a selection collapses it to the edge on that side, without a
            // further step.
            if (!shift && !caret && !ctrl) {
                p = right ? block->selEnd : block->selStart;
                atNext = right ? FALSE : TRUE;
            } else if (ctrl && right) {
                while (p < length && IsWordChar(CharAt(block, p))) ++p;
                while (p < length && !IsWordChar(CharAt(block, p))) ++p;
                atNext = TRUE;
            } else if (ctrl) {
                // The first step back gets a caret already at a word's start out of that word. In
                // "ab cd" from 3, p goes to 2, past the space to 1, then to 0; without the step it
                // would stay at 3.
                if (p > 0) --p;
                while (p > 0 && !IsWordChar(CharAt(block, p))) --p;
                while (p > 0 && IsWordChar(CharAt(block, p - 1))) --p;
                atNext = TRUE;
            } else if (right) {
                if (p < length) {
                    // Tested before p advances, because the character passed over decides: after a
                    // line end the caret belongs to the next line, after any other it stays on the
                    // line it was on.
                    atNext = IsLineEnd(CharAt(block, p)) ? TRUE : FALSE;
                    ++p;
                }
            } else if (p > 0) {
                --p;
                atNext = TRUE;
            }
            break;
        }
        case VK_UP_:
        case VK_DOWN_: {
            const int direction = event.code == VK_DOWN_ ? 1 : -1;
            if (ctrl && direction > 0) {
                while (p < length && !IsParagraphEnd(CharAt(block, p))) ++p;
                if (p < length) ++p;
                atNext = TRUE;
            } else if (ctrl) {
                // As with words, a caret at a paragraph's start must first step onto the previous
                // paragraph's end mark, or the loop would stop at once.
                if (p > 0) --p;
                while (p > 0 && !IsParagraphEnd(CharAt(block, p - 1))) --p;
                atNext = TRUE;
            } else {
                keepColumn = true;
                BOOL next = FALSE;
                int32_t q = MoveVertically(block, p, atNext, direction, &next);
                if (q < 0) {
                    // Leaves the selection as it is, even a range that a plain Up or Down would
                    // otherwise collapse.
                    blocked = true;
                } else {
                    p = q;
                    atNext = next;
                }
            }
            break;
        }
        case VK_HOME_:
        case VK_END_: {
            const bool home = event.code == VK_HOME_;
            if (ctrl) {
                if (!home) (void)LayoutAll();
                p = home ? 0 : length;
                atNext = home ? TRUE : FALSE;
                break;
            }
            int32_t page = PageOfPosition(block, p, atNext, TRUE);
            HGLOBAL layout = BlockLayout(block, page);
            if (!layout) break;
            int32_t first;
            {
                CHandleLock<PageLayout> pl(layout);
                first = pl->firstChar;
            }
            LineRecord line;
            PointFromPosition(block, layout, p, atNext, nullptr, nullptr, &line, page);
            if (home) {
                p = first + line.start;
                atNext = TRUE;
            } else {
                // Line starts count from the page's first character. With first 2000, start 150
                // and count 60, Home gives 2150 and End 2210, or 2209 when the line closes with a
                // line-end character, which the caret must stay in front of.
                p = first + line.start + line.count;
                if (line.count > 0 && IsLineEnd(CharAt(block, p - 1))) --p;
                atNext = FALSE;
            }
            break;
        }
        case VK_PRIOR_:
        case VK_NEXT_: {
            const int direction = event.code == VK_NEXT_ ? 1 : -1;
            int32_t page;
            WeftPoint point;
            if (ctrl) {
                if (!ViewPoint(direction > 0 ? VIEWPOINT_BOTTOMRIGHT : VIEWPOINT_TOPLEFT, &page, &point)) {
                    blocked = true;
                    break;
                }
            } else {
                // The column the caret is in, before the window moves.
                int32_t caretPageNow = PageOfPosition(block, p, atNext, TRUE);
                int32_t x = 0;
                PointFromPosition(block, BlockLayout(block, caretPageNow), p, atNext, &x, nullptr, nullptr,
                                  caretPageNow);
                // Scrolling comes first, so that the middle point is read from the window's new
                // place; the saved x then replaces its column.
                if (!ScrollViewPage(direction) || !ViewPoint(VIEWPOINT_MIDDLE, &page, &point)) {
                    blocked = true;
                    break;
                }
                pageScrolled = true;
                point.x = x;
            }
            BOOL next = FALSE;
            p = PositionFromPoint(block, BlockLayout(block, page), point, &next, nullptr, page);
            atNext = next;
            break;
        }
        default: return;
    }

    int32_t start = p, end = p;
    if (shift) {
        // The anchor always stays selected: with anchor 10..14, p 3 gives 3..14, p 12 gives 10..14
        // and p 20 gives 10..20.
        start = std::min(block->anchorStart, p);
        end = std::max(block->anchorEnd, p);
    }
    int changed = blocked ? 0 : ChangeSelection(block, start, end, atNext, FALSE);
    if (start == end && !blocked) block->anchorStart = block->anchorEnd = p;
    if (!changed && !pageScrolled) WeftBeep(0);
    // Forgets the column after other moves, so the next Up or Down takes it afresh from the caret.
    if (!keepColumn) block->preferredX = -1;
    UpdateRuler();
    UpdateTypingFormat();
    if (!pageScrolled) ScrollSelectionIntoView();
    BreakUndoChain();
}

// Backspace, Delete and Ctrl+Space, which act alone.
void CPenmarkEngine::TypeFirstSpecial(TextBlock* block, const WeftEvent& event) {
    // Relies on the test in TypeChars: a key event is taken for Delete, and a character other than
    // Backspace for Ctrl+Space, without checking again.
    const bool shift = (event.modifiers & WEFT_MOD_SHIFT) != 0;
    if (event.kind == WEFT_EVENT_KEY) {  // Delete
        if (block->selStart != block->selEnd) {
            (void)ReplaceSelection(0, nullptr, UNDO_DELETE, TRUE);
        } else if (block->selEnd < block->length) {
            BreakUndoChain();  // a forward deletion never joins an earlier one
            // Widens the caret to a one-character selection, 7 to 7..8, so the same empty
            // replacement deletes it; Backspace widens the other way, to 6..7.
            ++block->selEnd;
            (void)ReplaceSelection(0, nullptr, UNDO_DELETE, TRUE);
        } else {
            WeftBeep(0);
        }
        return;
    }
    if (event.code == 8) {
        if (block->selStart != block->selEnd) {
            (void)ReplaceSelection(0, nullptr, UNDO_DELETE, TRUE);
        } else if (block->selStart > 0) {
            --block->selStart;
            (void)ReplaceSelection(0, nullptr, UNDO_DELETE, TRUE);
        } else {
            WeftBeep(0);
        }
        return;
    }
    // Ctrl+Space: between the body and the header (without Shift) or the footer.
    HGLOBAL target = nullptr;
    // Without a header, Ctrl+Space goes to the footer even without Shift. Pressing it again in the
    // target returns to the body.
    if (header && !shift)
        target = active == header ? body : header;
    else if (footer)
        target = active == footer ? body : footer;
    if (!target) {
        WeftBeep(0);
        return;
    }
    SetActiveBlock(target, FALSE);
    ScrollSelectionIntoView();
}

void CPenmarkEngine::TypeChars(const WeftEvent& event) {
    if (!active) return;
    CHandleLock<TextBlock> b(active);
    TextBlock* block = b.Get();
    auto special = [](const WeftEvent& e) {
        // The kind is checked first because 46 is Delete as a key but a full stop as a character.
        if (e.kind == WEFT_EVENT_KEY) return e.code == VK_DELETE_;
        return e.code == 8 || (e.code == ' ' && (e.modifiers & WEFT_MOD_CTRL));
    };
    if (event.kind == WEFT_EVENT_KEY && event.code != VK_DELETE_) return;
    if (special(event)) {
        TypeFirstSpecial(block, event);
        return;
    }
    char typed[kMaxTyped];
    int count = 0;
    auto take = [&](const WeftEvent& e) {
        unsigned char c = static_cast<unsigned char>(e.code);
        if (c == 8) {
            if (count > 0) --count;  // takes back the last character collected
            return;
        }
        // Shift+Enter in a header or footer gives an ordinary paragraph end, as page breaks belong
        // to the body. Control codes not listed here beep and add nothing.
        if (c == 10)
            c = CH_LINEBREAK;
        else if (c == 13)
            c = (e.modifiers & WEFT_MOD_SHIFT) && block->kind == BLOCK_BODY ? CH_PAGEBREAK : CH_PARAGRAPH;
        else if (c < 32 && c != CH_TAB && c != 11 && c != 12) {
            WeftBeep(0);
            return;
        }
        typed[count++] = static_cast<char>(c);
    };
    take(event);
    HWND window = ViewWindow();
    // Counts events, not characters. Each adds at most one character, so the first and nine more
    // cannot overrun the ten places of `typed`, and Backspaces use up turns too.
    int seen = 1;
    while (window && seen < kMaxTyped) {
        MSG msg;
        // Only looks: a message that ends the run stays queued, in order, for normal handling.
        if (!PeekMessage(&msg, window, WM_KEYDOWN, WM_CHAR, PM_NOREMOVE)) break;
        // With Ctrl down a key is a command's (an accelerator), not typing.
        const bool command = (GetKeyState(0x11) & 0x8000) != 0;
        if (msg.message == WM_KEYUP ||
            (msg.message == WM_KEYDOWN && !command && MakesCharacter(static_cast<int32_t>(msg.wParam)))) {
            // The key's own messages: its character follows.
            (void)PeekMessage(&msg, window, msg.message, msg.message, PM_REMOVE);
            (void)TranslateMessage(&msg);
            // Not counted in `seen`, since a key message adds no text itself; TranslateMessage
            // posts its character for a later turn.
            continue;
        }
        WeftEvent next{};
        if (!WeftPeekEvent(window, &next, FALSE) || next.kind != WEFT_EVENT_CHAR) break;
        // A Delete, Ctrl+Space, or a Backspace with nothing to take back acts on its own later.
        if (special(next) && !(next.code == 8 && count > 0)) break;
        (void)WeftPeekEvent(window, &next, TRUE);
        ++seen;
        take(next);
    }
    // Count is 0 when the characters were refused or taken back, and then no replacement is made.
    if (count > 0) (void)ReplaceSelection(count, typed, UNDO_TYPING, TRUE);
}
