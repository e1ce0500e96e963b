// The editing verbs on the active block: replacing the selection as one
// undoable step, finding, replacing all, and the document as plain text.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "editing_internal.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"
#include "penmark_engine/undo_record.h"

namespace {

// The wait cursor for one scope.
class CWaitCursor {
public:
    // The initializer reads the current cursor before the body sets the busy one, so a nested wait
    // puts back the busy cursor and only the outermost scope restores the original.
    CWaitCursor() : m_previous(WeftGetCursor()) { WeftSetCursor(WEFT_CURSOR_BUSY); }
    ~CWaitCursor() { WeftSetCursor(m_previous); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    int m_previous;
};

// One search as SearchRange expects it. MakeRequest fills it and refuses an empty needle, so a
// match is at least one character long and its length is the needle's size.
struct SearchRequest {
    std::string needle;  // lower-cased unless matchCase
    BOOL wholeWord;
    BOOL matchCase;
};

// The first match starting in [from, to) whose characters all lie before
// `limit`; -1 when none. The text is read in windows that double from a
// small one, so that a near match costs little in a large document.
int32_t SearchRange(CPenmarkEngine& doc, TextBlock* block, const SearchRequest& request, int32_t from, int32_t to,
                    int32_t limit) {
    const int32_t n = static_cast<int32_t>(request.needle.size());
    limit = std::min(limit, block->length);
    // The last possible start is limit - n, so a needle longer than the range leaves nothing to
    // loop over. With "cat" in 11 characters `to` becomes 9 and the last start tried is 8; in "ca"
    // it becomes 0.
    to = std::min(to, limit - n + 1);
    int32_t window = 256;
    std::string text;
    while (from < to) {
        // Counts the start positions this window decides, not the characters it reads. The read
        // goes n characters further, so a match that begins at the last start and crosses into the
        // next window is still seen whole.
        const int32_t candidates = std::min(window, to - from);
        // One character before for the word test, n - 1 + 1 after.
        const int32_t readFrom = std::max(from - 1, 0);
        const int32_t readTo = std::min(from + candidates + n, block->length);
        text.resize(static_cast<size_t>(readTo - readFrom));
        doc.ReadChars(block, readFrom, readTo - readFrom, text.data());
        if (!request.matchCase) WeftLowerText(text.data(), static_cast<long>(text.size()));
        // 1 when a character before the window was read, 0 at the start of the text.
        const size_t base = static_cast<size_t>(from - readFrom);
        size_t at = base;
        // A hit at or past the last candidate start is left to the next window, so no start is
        // judged twice.
        while ((at = text.find(request.needle, at)) != std::string::npos &&
               at < base + static_cast<size_t>(candidates)) {
            const int32_t position = readFrom + static_cast<int32_t>(at);
            bool ok = true;
            if (request.wholeWord) {
                const size_t after = at + static_cast<size_t>(n);
                // position > 0 also guarantees at >= 1: either the window begins with the extra
                // character, or it begins at 0 and `at` equals the position.
                if (position > 0 && CPenmarkEngine::IsWordChar(static_cast<unsigned char>(text[at - 1]))) ok = false;
                if (after < text.size() && position + n < limit &&
                    CPenmarkEngine::IsWordChar(static_cast<unsigned char>(text[after]))) {
                    ok = false;
                }
                // The character after a match that ends at `limit` is outside the range read for it.
                if (position + n == limit && limit < block->length &&
                    CPenmarkEngine::IsWordChar(doc.CharAt(block, limit))) {
                    ok = false;
                }
            }
            if (ok) return position;
            // Moves on by one, not by n, because a match refused by the word test may overlap one
            // that passes.
            ++at;
        }
        from += candidates;
        // Successive windows take 256, 512, 1024 starts and so on up to 65536, which bounds the
        // buffer at about that size plus the needle.
        window = std::min(window * 2, 1 << 16);
    }
    return -1;
}

bool MakeRequest(const char* text, BOOL wholeWord, BOOL matchCase, SearchRequest* request) {
    if (!text || !*text) return false;
    request->needle = text;
    request->wholeWord = wholeWord;
    request->matchCase = matchCase;
    // The needle is folded once here and the text window by window in SearchRange; both must go
    // through the same folding or equal letters would not compare equal.
    if (!matchCase) WeftLowerText(request->needle.data(), static_cast<long>(request->needle.size()));
    return true;
}

// The match at or after `start`, else from the start up to where it began.
int32_t SearchWrapping(CPenmarkEngine& doc, TextBlock* block, const SearchRequest& request, int32_t start) {
    int32_t found = SearchRange(doc, block, request, start, block->length, block->length);
    // `start` bounds where a match may begin, not where it may end. In "cat dog" with start 2 the
    // match at 0 runs past the start and is still found.
    if (found < 0 && start > 0) found = SearchRange(doc, block, request, 0, start, block->length);
    return found;
}

}  // namespace

// For callers that need no word on whether a failure was reported. InsertString calls
// ReplaceSelectionOnce itself because it does.
BOOL CPenmarkEngine::ReplaceSelection(int32_t count, const char* text, int undoKind, BOOL redraw) {
    bool messageShown = false;
    return ReplaceSelectionOnce(count, text, undoKind, redraw, &messageShown);
}

// Checks memory, opens the undo step, deletes the selection, inserts, formats, then lays out.
// *messageShown is set only when this method has shown a message; the other FALSE returns leave it
// alone for the caller to deal with.
BOOL CPenmarkEngine::ReplaceSelectionOnce(int32_t count, const char* text, int undoKind, BOOL redraw,
                                          bool* messageShown) {
    // A null text is allowed with count 0, which is a plain deletion.
    if (!active || count < 0 || (count > 0 && !text)) return FALSE;
    // Room for the step before anything changes.
    HGLOBAL probe = WeftNewHandle(2L * count);
    // The handle is released at once, so this tests for room and reserves none. It comes before
    // BeginUndoable so that a shortage here starts no undo step.
    if (!probe) {
        ShowMessage(PENMARK_MSG_NOMEMORY);
        *messageShown = true;
        return FALSE;
    }
    WeftDisposeHandle(probe);
    if (undoKind != UNDO_NONE) {
        UndoRecord().lastInsertCount = count;
        // Must run while the old text and selection are still in place, since the deletion below
        // destroys both.
        if (!BeginUndoable(undoKind)) return FALSE;
    }

    CHandleLock<TextBlock> block(active);
    // Taken now because the deletion collapses the selection, after which a caret and a replaced
    // range look the same.
    const bool hadCaret = block->selStart == block->selEnd;
    HideSelection();
    bool keepRunFormat = false;
    CharFormat runFormat{};
    if (!hadCaret) {
        // A selection dragged backwards, such as 8 to 5, becomes 5 to 8 before it is used as a
        // range.
        if (block->selStart > block->selEnd) std::swap(block->selStart, block->selEnd);
        int16_t index;
        int32_t offset;
        {
            CHandleLock<FormatRun> runs(block->charRuns);
            index = runs[FindRun(runs.Get(), block->selStart, block->charRunCount, &offset, &block->charHint)].index;
        }
        // The format is copied before DeleteText, which may remove the whole run. In "plain bold
        // plain" with 6 to 10 bold and selected, the offset is 0 and bold is kept for whatever
        // replaces the word.
        if (offset == 0) {
            GetCharFormat(index, &runFormat);
            keepRunFormat = true;
            if (count == 0) {
                // Typing at once after deleting a word that began a run types in its format.
                typingFormat = runFormat;
                // The next insertion at a caret uses this format and clears the flag.
                typingFormatPending = 1;
            }
        }
        DeleteText(block.Get(), block->selStart, block->selEnd);
        block->selEnd = block->selStart;
    }

    const int32_t position = block->selStart;
    bool lineEndInserted = false;
    if (count == 0) {
        block->caretAtNextLine = 1;
    } else {
        if (!InsertText(block.Get(), position, count, text)) {
            ShowMessage(PENMARK_MSG_NOMEMORY);
            *messageShown = true;
            return FALSE;
        }
        block->selStart = block->selEnd = position + count;
        // Only the last character decides the caret's side, while the loop below looks for a line
        // end anywhere. "a\rb" gives 0 here but still sets lineEndInserted.
        block->caretAtNextLine = IsLineEnd(static_cast<unsigned char>(text[count - 1])) ? 1 : 0;
        for (int32_t i = 0; i < count && !lineEndInserted; ++i) {
            lineEndInserted = IsLineEnd(static_cast<unsigned char>(text[i]));
        }
        const CharFormat* format = nullptr;
        // The two formats never compete: typingFormat needs a caret, and keepRunFormat is set only
        // when a range was selected.
        if (hadCaret && typingFormatPending) {
            format = &typingFormat;
        } else if (keepRunFormat) {
            format = &runFormat;
        }
        if (format) {
            // A copy, so that the format passed on stays fixed even when `format` points at the
            // member typingFormat.
            const CharFormat chosen = *format;
            if (!ApplyCharAttribute(block.Get(), position, position + count, CHAR_ALL, &chosen, STYLEMODE_SET, FALSE)) {
                // Takes the new characters out again, so that none stay behind in the wrong
                // format, and puts the caret back where they began.
                DeleteText(block.Get(), position, position + count);
                block->selStart = block->selEnd = position;
                ShowMessage(PENMARK_MSG_NOMEMORY);
                *messageShown = true;
                return FALSE;
            }
            if (format == &typingFormat) typingFormatPending = 0;
        }
    }
    // A pending typing format waits for the next typed character.
    if (!typingFormatPending) RefreshTypingFormat(block.Get());

    if (redraw) {
        UpdateRuler();
        // Read before Reflow, which can change the count; the comparison below depends on the old
        // value.
        const int32_t pagesBefore = pageCount;
        if (!Reflow(block.Get(), position, position + count, TRUE, TRUE)) return FALSE;
        if (caretShown || SpellCheckRunning()) {
            // A new line or a changed page count can move the caret far, so the view follows at
            // once. Other typing only marks a redraw as pending.
            if (lineEndInserted || pageCount != pagesBefore) {
                ShowSelection();
                ScrollToCaret(pageCount != pagesBefore);
            } else {
                redrawPending = 1;
            }
        }
    }
    return TRUE;
}

BOOL CPenmarkEngine::InsertString(const char* text, BOOL undoable) {
    if (!text) return FALSE;
    bool messageShown = false;
    // `undoable` also serves as the redraw flag: FALSE records no undo step and does no layout,
    // which lets ReplaceAll lay out once at the end.
    const BOOL done = ReplaceSelectionOnce(static_cast<int32_t>(std::strlen(text)), text,
                                           undoable ? UNDO_REPLACE : UNDO_NONE, undoable, &messageShown);
    if (!done) {
        // Covers the failures that reported nothing, such as a refused undo step or a failed
        // layout, without a second message for the rest.
        if (!messageShown) ShowMessage(PENMARK_MSG_NOMEMORY);
        WeftSetCursor(WEFT_CURSOR_ARROW);
    }
    return done;
}

BOOL CPenmarkEngine::FindText(const char* text, BOOL wholeWord, BOOL matchCase, BOOL interactive) {
    SearchRequest request;
    if (!active || !MakeRequest(text, wholeWord, matchCase, &request)) return FALSE;
    int32_t found;
    {
        CWaitCursor wait;
        CHandleLock<TextBlock> block(active);
        if (block->length == 0) {
            found = -1;
        } else {
            // Starting at the selection's end makes a repeated search advance: in "cat cat cat" a
            // match at 4 to 7 is followed by the one at 8. At the end of the text the search
            // restarts at 0.
            const int32_t start = block->selEnd >= block->length ? 0 : std::max(block->selEnd, 0);
            found = SearchWrapping(*this, block.Get(), request, start);
        }
        // A quiet search moves the selection too; `interactive` governs only the drawing, the
        // scrolling and the message.
        if (found >= 0) {
            if (interactive) HideSelection();
            block->selStart = found;
            block->selEnd = found + static_cast<int32_t>(request.needle.size());
            block->caretAtNextLine = 0;
            if (interactive) {
                ShowSelection();
                ScrollSelectionIntoView();
            }
        }
    }
    // Stands outside the scope above, so the block is unlocked and the old cursor is back before
    // the message appears.
    if (found < 0 && interactive) ShowParamMessage(PENMARK_MSG_NOTFOUND, text);
    return found >= 0 ? TRUE : FALSE;
}

int32_t CPenmarkEngine::ReplaceAll(const char* findText, BOOL wholeWord, BOOL matchCase, const char* replacement) {
    SearchRequest request;
    if (!active || !replacement || !MakeRequest(findText, wholeWord, matchCase, &request)) return 0;
    const int32_t n = static_cast<int32_t>(request.needle.size());
    const int32_t r = static_cast<int32_t>(std::strlen(replacement));
    // `lowest` and `highest` bound the changed text in current offsets, so that one Reflow covers
    // all replacements.
    int32_t replaced = 0, lowest = INT32_MAX, highest = -1, lastMatch = -1;
    bool failed = false;
    HideSelection();
    {
        CWaitCursor wait;
        CHandleLock<TextBlock> block(active);
        // From the selection's end to the end of the text, then from the start
        // up to where it began; what a replacement put in is never searched
        // again, so a replacement that holds the search text ends too.
        const int32_t start = block->selEnd >= block->length ? 0 : std::max(block->selEnd, 0);
        int32_t limit = block->length;  // matches lie wholly before it
        int32_t from = start;
        for (int pass = 0; pass < 2 && !failed; ++pass) {
            if (pass == 1) {
                from = 0;
                // Text from `start` on was handled in the first pass, so a match must now end by
                // there. In "aaaa" from 1, "aa" to "b" gives "aba"; the first "a" has no partner
                // left before the start.
                limit = start;
            }
            int32_t found;
            while ((found = SearchRange(*this, block.Get(), request, from, limit, limit)) >= 0) {
                block->selStart = found;
                block->selEnd = found + n;
                if (!InsertString(replacement, FALSE)) {
                    failed = true;
                    break;
                }
                ++replaced;
                lastMatch = found;
                // In "a b a b a" from 4 with "a" to "cc", the first pass ends with highest at 11.
                // Replacing the "a" at 0 makes it 12, the new length.
                if (highest > found) highest += r - n;  // a second-pass replacement moves the first pass
                lowest = std::min(lowest, found);
                highest = std::max(highest, found + r);
                if (pass == 0) {
                    limit = block->length;
                } else {
                    // Keeps the limit on the same boundary in the text as replacements before it
                    // grow or shrink.
                    limit += r - n;
                }
                from = found + r;
            }
        }
        if (replaced > 0) {
            // The caret ends before the last replacement made, which after a wrap may lie ahead of
            // the starting point.
            block->selStart = block->selEnd = lastMatch;
            block->caretAtNextLine = 0;
            (void)Reflow(block.Get(), lowest, std::max(highest, lowest), TRUE, TRUE);
        }
    }
    ShowSelection();
    if (replaced > 0) {
        // Offsets an earlier action recorded no longer fit the text.
        (void)BeginUndoable(UNDO_NONE);
        // After a failure InsertString has already put up a message, so none is added here.
        if (!failed) ShowParamMessage(PENMARK_MSG_REPLACED, std::to_string(replaced).c_str());
    } else if (!failed) {
        ShowParamMessage(PENMARK_MSG_NOTFOUND, findText);
    }
    return replaced;
}

namespace {

// Appends block text in pieces of at most 1024 characters: pictures as a
// space (or dropped), fields as their text on page 1 (or a space), and 11,
// 12 and 13 as CR LF.
void AppendPlain(CPenmarkEngine& doc, TextBlock* block, int32_t from, int32_t to, bool forClipboard, std::string* out) {
    char piece[1024];
    std::string field;
    for (int32_t at = from; at < to;) {
        const int32_t count = std::min<int32_t>(static_cast<int32_t>(sizeof piece), to - at);
        doc.ReadChars(block, at, count, piece);
        // Each character is converted by itself, so it makes no difference where one piece ends
        // and the next begins.
        for (int32_t i = 0; i < count; ++i) {
            const unsigned char c = static_cast<unsigned char>(piece[i]);
            if (c == CH_PICTURE) {
                if (!forClipboard) *out += ' ';
            } else if (CPenmarkEngine::IsFieldChar(c)) {
                if (forClipboard) {
                    *out += ' ';
                } else {
                    CPenmarkEngine::FormatField(c, 0, &field);
                    *out += field;
                }
            } else if (CPenmarkEngine::IsLineEnd(c)) {
                *out += "\r\n";
            } else {
                *out += static_cast<char>(c);
            }
        }
        at += count;
    }
}

}  // namespace

// The clipboard's system text, shared with the copy.
BOOL PenmarkClipboardText(CPenmarkEngine& doc, TextBlock* block, int32_t from, int32_t to, std::string* out) {
    try {
        AppendPlain(doc, block, from, to, true, out);
    } catch (const std::bad_alloc&) {
        // `out` is appended to, never cleared, and may hold part of the text when FALSE is
        // returned.
        return FALSE;
    }
    return TRUE;
}

BOOL CPenmarkEngine::GetPlainText(std::string* out, BOOL selectionOnly) {
    if (!out) return FALSE;
    out->clear();
    try {
        if (selectionOnly) {
            // No active block counts as an empty selection, not as a failure.
            if (!active) return TRUE;
            CHandleLock<TextBlock> block(active);
            // Orders and clamps copies of the ends, leaving the block's own selection untouched.
            const int32_t from = std::clamp(std::min(block->selStart, block->selEnd), 0, block->length);
            const int32_t to = std::clamp(std::max(block->selStart, block->selEnd), 0, block->length);
            AppendPlain(*this, block.Get(), from, to, false, out);
            return TRUE;
        }
        // The three blocks follow each other with nothing put between them: a header "Head" and a
        // body "a" give "Heada".
        for (HGLOBAL handle : {header, body, footer}) {
            if (!handle) continue;
            CHandleLock<TextBlock> block(handle);
            AppendPlain(*this, block.Get(), 0, block->length, false, out);
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        return FALSE;
    }
    return TRUE;
}

void CPenmarkEngine::ShowParamMessage(int id, const char* param) {
    // One buffer holds first the message template and then the finished message, with its size
    // passed to the substitution.
    char text[WEFT_STRING_SIZE];
    (void)DLLGetStrResource(text, id, nullptr);
    (void)WeftParamText(text, sizeof text, param, nullptr, nullptr);
    WeftStopAlert(text);
}
