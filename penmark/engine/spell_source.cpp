// The spelling checker's text source on the engine's side: the words of the
// active block one by one, and a questioned word selected or replaced.
#include <algorithm>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

constexpr int32_t kLongestWord = 64;  // characters handed over at most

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
    // An undoable insertion over the questioned word, which keeps the word's format.
    return ReplaceSelection(count, text, UNDO_INSERT, TRUE);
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
