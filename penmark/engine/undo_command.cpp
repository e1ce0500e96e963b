// The Undo command: one command that undoes the recorded action and, once
// undone, redoes it.
#include <algorithm>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"
#include "penmark_engine/undo_record.h"

namespace {

// A menu text's id is its base plus the kind, so typing has 1002 for undo and 1012 for redo. The
// ten undo ids end at 1010, just before the redo base; an eleventh kind would overlap it.
constexpr int kUndoTextBase = 1001;
constexpr int kRedoTextBase = 1011;

// The menu texts by kind, undo and redo.
constexpr const char* kUndoTexts[] = {
    "Can't &Undo\tCtrl+Z",        "&Undo Typing\tCtrl+Z", "&Undo Deletion\tCtrl+Z", "&Undo Para Change\tCtrl+Z",
    "&Undo Style Change\tCtrl+Z", "&Undo Cut\tCtrl+Z",    "&Undo Paste\tCtrl+Z",    "&Undo Insertion\tCtrl+Z",
    "&Undo Page Setup\tCtrl+Z",   "&Undo Replace\tCtrl+Z"};
constexpr const char* kRedoTexts[] = {
    "Can't &Redo\tCtrl+Z",        "&Redo Typing\tCtrl+Z", "&Redo Deletion\tCtrl+Z", "&Redo Para Change\tCtrl+Z",
    "&Redo Style Change\tCtrl+Z", "&Redo Cut\tCtrl+Z",    "&Redo Paste\tCtrl+Z",    "&Redo Insertion\tCtrl+Z",
    "&Redo Page Setup\tCtrl+Z",   "&Redo Replace\tCtrl+Z"};
// Counted from the undo table alone, so the redo table needs as many entries in the same order, or
// UndoMenuText reads past its end or names the wrong action.
constexpr int kKinds = static_cast<int>(std::size(kUndoTexts));

// Selects the recorded range, cut to the text there is now: 6 to 11 in a block of length 8 becomes
// 6 to 8. The start is clamped first because it is the lower bound for the end.
void RestoreSelection(TextBlock* block, const PenmarkUndoRecord& r) {
    block->selStart = std::clamp(r.selStart, 0, block->length);
    block->selEnd = std::clamp(r.selEnd, block->selStart, block->length);
    block->anchorStart = block->selStart;
    block->anchorEnd = block->selEnd;
    block->caretAtNextLine = r.caretAtNextLine;
}

}  // namespace

int CPenmarkEngine::UndoMenuTextId() {
    const PenmarkUndoRecord& r = UndoRecord();
    int kind = r.kind >= 0 && r.kind < kKinds ? r.kind : UNDO_NONE;
    return (r.undone ? kRedoTextBase : kUndoTextBase) + kind;
}

const char* CPenmarkEngine::UndoMenuText(int id) {
    if (id >= kUndoTextBase && id < kUndoTextBase + kKinds) return kUndoTexts[id - kUndoTextBase];
    if (id >= kRedoTextBase && id < kRedoTextBase + kKinds) return kRedoTexts[id - kRedoTextBase];
    return nullptr;
}

BOOL CPenmarkEngine::CanUndo() {
    const PenmarkUndoRecord& r = UndoRecord();
    // All documents share one record, so the action must come from this document and from the
    // block now active; one made in the body can't be undone from the header.
    return r.kind != UNDO_NONE && r.document == this && r.block == active && active ? TRUE : FALSE;
}

// Puts `count` characters parked at the start of the Undo Document's body
// back at `position`, with their formats and pictures.
BOOL CPenmarkEngine::PutParkedTextBack(TextBlock* block, int32_t position, int32_t count) {
    CPenmarkEngine* undoDoc = UndoDocument();
    if (count <= 0) return TRUE;
    if (!undoDoc || !undoDoc->body) return FALSE;
    CHandleLock<TextBlock> parked(undoDoc->body);
    // The text is copied and stays parked, so an undo after a redo can bring it back again.
    count = std::min(count, parked->length);
    return CopyRange(undoDoc, parked.Get(), 0, count, this, block, std::clamp(position, 0, block->length));
}

// Undoes or redoes depending on r.undone, which is flipped at the end, once the work has
// succeeded. Returns 1 then and 0 otherwise. With no action recorded it beeps; an action of
// another document or block is left alone silently.
int CPenmarkEngine::UndoCommand() {
    PenmarkUndoRecord& r = UndoRecord();
    if (r.kind < UNDO_TYPING || r.kind > UNDO_REPLACE) {
        WeftBeep(0);
        return 0;
    }
    if (!CanUndo()) return 0;
    const bool undo = r.undone == 0;
    const int kind = r.kind;
    CHandleLock<TextBlock> block(active);
    TextBlock* b = block.Get();
    // Fails the command: the text stays as far as it got and the action goes.
    auto give_up = [&]() {
        DiscardUndo();
        ShowSelection();
        return 0;
    };
    bool scroll = false;
    switch (kind) {
        case UNDO_TYPING:
        case UNDO_INSERT:
        case UNDO_REPLACE:
            scroll = true;
            if (undo) {
                // The record holds only the number of typed characters, so they are read out of
                // the text before it is deleted. The inner max keeps the upper bound from going
                // below zero when the block is shorter than r.selStart.
                const int32_t count = std::clamp(r.typedCount, 0, std::max(0, b->length - r.selStart));
                if (!r.typedText) {
                    // At least one byte, because backspacing may have brought typedCount down to
                    // 0. The handle stays in the record for the redo and later undos.
                    r.typedText = WeftNewHandle(std::max<int32_t>(count, 1));
                    if (!r.typedText) {
                        DiscardUndo();
                        return 0;
                    }
                    CHandleLock<char> typed(r.typedText);
                    ReadChars(b, r.selStart, count, typed.Get());
                }
                HideSelection();
                // The typed text goes first, since the parked text returns to the same place:
                // "Hello there" becomes "Hello " and then "Hello world".
                DeleteText(b, r.selStart, r.selStart + count);
                if (r.selStart != r.selEnd && !PutParkedTextBack(b, r.selStart, r.selEnd - r.selStart))
                    return give_up();
                RestoreSelection(b, r);
                (void)Reflow(b, r.selStart, r.selEnd, TRUE, FALSE);
            } else {
                HideSelection();
                RestoreSelection(b, r);
                CHandleLock<char> typed(r.typedText);
                // The kind is UNDO_NONE because recording a new action would discard the record
                // being replayed, the typed text included.
                if (!typed || !ReplaceSelection(r.typedCount, typed.Get(), UNDO_NONE, TRUE)) return give_up();
            }
            break;
        case UNDO_DELETE: {
            scroll = true;
            // Chained backspaces add to deletedCount while r.selEnd stays, so this is where the
            // deleted text began: two of them from the end of "abcdef" give 6 - 2 = 4.
            const int32_t at = r.selEnd - r.deletedCount;
            HideSelection();
            if (undo) {
                if (r.selStart != r.selEnd && !PutParkedTextBack(b, at, r.deletedCount)) return give_up();
                RestoreSelection(b, r);
                (void)Reflow(b, std::max(at, 0), r.selEnd, TRUE, FALSE);
            } else {
                // The recorded start belongs to the first deletion of a chain alone, so
                // RestoreSelection would select too little for the redo.
                b->selStart = b->anchorStart = std::clamp(at, 0, b->length);
                b->selEnd = b->anchorEnd = std::clamp(r.selEnd, b->selStart, b->length);
                b->caretAtNextLine = r.caretAtNextLine;
                if (!ReplaceSelection(0, nullptr, UNDO_NONE, TRUE)) return give_up();
            }
            break;
        }
        case UNDO_CUT:
            HideSelection();
            if (undo) {
                // A cut parks nothing, so its undo pastes from the clipboard at a caret where the
                // cut text began.
                b->selStart = b->selEnd = b->anchorStart = b->anchorEnd = std::clamp(r.selStart, 0, b->length);
                b->caretAtNextLine = r.caretAtNextLine;
                const int32_t lastInsert = r.lastInsertCount;
                if (!Paste(b, TRUE)) return give_up();
                r.lastInsertCount = lastInsert;
            } else {
                RestoreSelection(b, r);
                ShowSelection();
                if (!ReplaceSelection(0, nullptr, UNDO_NONE, TRUE)) return give_up();
            }
            break;
        case UNDO_PASTE:
            HideSelection();
            if (undo) {
                scroll = true;
                if (r.lastInsertCount != 0) DeleteText(b, r.selStart, r.selStart + r.lastInsertCount);
                if (r.selStart != r.selEnd && !PutParkedTextBack(b, r.selStart, r.selEnd - r.selStart))
                    return give_up();
                RestoreSelection(b, r);
                (void)Reflow(b, r.selStart, r.selEnd, TRUE, FALSE);
            } else {
                RestoreSelection(b, r);
                if (!Paste(b, FALSE)) return give_up();
            }
            break;
        case UNDO_PARAGRAPH:
        case UNDO_STYLE: {
            // What stands now is captured, the saved formats put back, and the
            // capture kept for the next command, which swaps back.
            const bool paragraphs = kind == UNDO_PARAGRAPH;
            int32_t count = 0;
            // Both snapshots cover the recorded range, not the current selection, and must be
            // taken before the restore overwrites the formats.
            HGLOBAL captured = paragraphs ? TakeParagraphSnapshot(&count) : TakeCharSnapshot(&count);
            BOOL restored = captured && (paragraphs ? RestoreParagraphSnapshot() : RestoreCharSnapshot());
            if (!restored) {
                // The capture isn't in the record yet, so DiscardUndo wouldn't free it.
                WeftDisposeIfHandle(captured);
                DiscardUndo();
                return 0;
            }
            HGLOBAL& saved = paragraphs ? r.paragraphSnapshot : r.charSnapshot;
            int32_t& savedCount = paragraphs ? r.paragraphSnapshotCount : r.charSnapshotCount;
            WeftDisposeIfHandle(saved);
            saved = captured;
            savedCount = count;
            if (!paragraphs) std::swap(typingFormat, r.savedTypingFormat);
            break;
        }
        case UNDO_PAGESETUP: {
            std::swap(margins, r.savedMargins);
            const int32_t titlePage = flags & DOCFLAG_TITLEPAGE;
            // The saved value holds this one bit, so the other flags pass through unchanged, and
            // the same exchange serves undo and redo.
            flags = (flags & ~DOCFLAG_TITLEPAGE) | r.savedTitlePage;
            r.savedTitlePage = titlePage;
            RecomputePageRects(TRUE);
            break;
        }
        default: break;
    }
    if (scroll) {
        ShowSelection();
        ScrollSelectionIntoView();
    }
    OnContentModified();
    r.undone = undo ? 1 : 0;
    if (undo) r.chained = 1;  // typing after an undo starts a new action
    return 1;
}
