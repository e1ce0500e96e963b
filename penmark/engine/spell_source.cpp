// The spelling checker's text source on the engine's side: the words of the
// active block one by one, and a questioned word selected or replaced.
#include <algorithm>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

constexpr int32_t kLongestWord = 64;  // characters handed over at most
constexpr int kUndoInsert = 7;        // the undo kind of an insertion

}  // namespace

BOOL CPenmarkEngine::FindNextWord(int32_t* position, int32_t end, char* buffer) {
    buffer[0] = '\0';
    if (!active) return FALSE;
    CHandleLock<TextBlock> block(active);
    if (!block || block->length == 0) return FALSE;
    int previousCursor = WeftGetCursor();
    WeftSetCursor(WEFT_CURSOR_BUSY);
    const int32_t length = block->length;
    int32_t at = std::clamp(*position, 0, length);
    bool wrapped = false;
    BOOL found = FALSE;
    for (;;) {
        if (end != 0 && at == end) break;
        if (at >= length) {
            // Once round at most: a text of separators has no word to find.
            if (end == 0 || wrapped) break;
            at = 0;
            wrapped = true;
            continue;
        }
        if (IsWordSeparator(CharAt(block.Get(), at))) {
            ++at;
            continue;
        }
        *position = at;
        int32_t count = 0;
        while (count < kLongestWord && at < length && (count == 0 || end == 0 || at != end) &&
               !IsWordSeparator(CharAt(block.Get(), at))) {
            buffer[count++] = static_cast<char>(CharAt(block.Get(), at));
            ++at;
        }
        buffer[count] = '\0';
        found = TRUE;
        break;
    }
    WeftSetCursor(previousCursor);
    return found;
}

BOOL CPenmarkEngine::ReplaceSpelledWord(const char* text, int32_t count) {
    if (!active || !text || count < 0) return FALSE;
    CHandleLock<TextBlock> block(active);
    if (!block) return FALSE;
    int32_t from = std::clamp(std::min(block->selStart, block->selEnd), 0, block->length);
    int32_t to = std::clamp(std::max(block->selStart, block->selEnd), 0, block->length);
    if (!BeginUndoable(kUndoInsert)) return FALSE;
    HideSelection();
    // The new text goes in first, so that running out of memory leaves the word as it was.
    // Inside the word the new text takes the word's own format: it goes in
    // after the word's first character, then the old characters go.
    int32_t at = to > from ? from + 1 : from;
    if (!InsertText(block.Get(), at, count, text)) {
        ShowSelection();
        ShowMessage(PENMARK_MSG_NOMEMORY);
        return FALSE;
    }
    if (to > from) {
        DeleteText(block.Get(), at + count, to + count);
        DeleteText(block.Get(), from, from + 1);
    }
    block->selStart = block->selEnd = from + count;
    block->anchorStart = block->anchorEnd = from + count;
    (void)Reflow(block.Get(), from, from + count, TRUE, FALSE);
    ShowSelection();
    return TRUE;
}

void CPenmarkEngine::SelectSpelledWord(int32_t from, int32_t to) {
    if (!active) return;
    CHandleLock<TextBlock> block(active);
    if (!block) return;
    from = std::clamp(from, 0, block->length);
    to = std::clamp(to, from, block->length);
    HideSelection();
    block->selStart = block->anchorStart = from;
    block->selEnd = block->anchorEnd = to;
    ShowSelection();
    UpdateTypingFormat();
}
