// The application's undo record: how each editing operation begins an
// action, how typing and deleting chain, what is parked in the Undo
// Document or captured, and how the record is discarded.
#include "penmark_engine/undo_record.h"

#include <algorithm>

#include "editing_internal.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

PenmarkUndoRecord g_record;
CPenmarkEngine* g_undoDocument = nullptr;

void FreeHandle(HGLOBAL* handle) {
    WeftDisposeIfHandle(*handle);
    *handle = nullptr;
}

}  // namespace

PenmarkUndoRecord& CPenmarkEngine::UndoRecord() { return g_record; }

void CPenmarkEngine::SetUndoDocument(CPenmarkEngine* undoDocument) {
    DiscardUndo();
    g_undoDocument = undoDocument;
}

CPenmarkEngine* CPenmarkEngine::UndoDocument() { return g_undoDocument; }

void CPenmarkEngine::ClearUndoDocument() {
    if (!g_undoDocument || !g_undoDocument->body) return;
    CHandleLock<TextBlock> body(g_undoDocument->body);
    g_undoDocument->DeleteText(body.Get(), 0, body->length);
    body->selStart = body->selEnd = 0;
}

void CPenmarkEngine::DiscardUndo() {
    PenmarkUndoRecord& r = g_record;
    FreeHandle(&r.typedText);
    FreeHandle(&r.paragraphSnapshot);
    FreeHandle(&r.charSnapshot);
    r.paragraphSnapshotCount = r.charSnapshotCount = 0;
    r.typedCount = 0;
    r.deletedCount = 0;
    // Whatever the kind, parked text belongs to this action alone.
    ClearUndoDocument();
    r.kind = UNDO_NONE;
    r.undone = 0;
    r.document = nullptr;
    r.block = nullptr;
    r.chained = 1;
}

void CPenmarkEngine::BreakUndoChain() { g_record.chained = 1; }

// A closing document, or one whose content goes, takes its action along:
// the record would otherwise point at freed blocks. The Undo Document
// closing takes the parked text, so the action goes too.
void CPenmarkEngine::ForgetHiddenDocuments(BOOL closing) {
    if (g_record.document == this || g_undoDocument == this) DiscardUndo();
    if (!closing) return;
    if (g_undoDocument == this) g_undoDocument = nullptr;
    PenmarkForgetClipboardDocument(this);
}

BOOL CPenmarkEngine::BeginUndoable(int kind) { return RecordUndoable(kind); }

BOOL CPenmarkEngine::ParkSelection(TextBlock* block, int32_t* parked) {
    *parked = 0;
    const int32_t from = std::min(block->selStart, block->selEnd);
    const int32_t to = std::max(block->selStart, block->selEnd);
    if (from == to) return TRUE;
    CHandleLock<TextBlock> undoBody(g_undoDocument->body);
    if (!undoBody || !CopyRange(this, block, from, to, g_undoDocument, undoBody.Get(), 0)) return FALSE;
    *parked = to - from;
    return TRUE;
}

BOOL CPenmarkEngine::RecordUndoable(int kind) {
    // The Undo and Clipboard Documents, and a program without an Undo
    // Document, keep no actions.
    if (!g_undoDocument || g_undoDocument == this || ClipboardDocument() == this || !g_undoDocument->body) {
        return TRUE;
    }
    PenmarkUndoRecord& r = g_record;
    const bool continues = r.document == this && r.block == active && !r.chained && active;
    // Typing goes on, and Backspace takes back the last typed character, only
    // at the end of what this action typed; a selection made by other means
    // than the mouse or the keys starts a new action.
    int32_t selStart = 0, selEnd = 0;
    uint32_t caretAtNextLine = 0;
    if (active) {
        CHandleLock<TextBlock> block(active);
        selStart = std::min(block->selStart, block->selEnd);
        selEnd = std::max(block->selStart, block->selEnd);
        caretAtNextLine = block->caretAtNextLine;
    }
    const int32_t typedEnd = r.selStart + r.typedCount;
    if (continues && kind == UNDO_TYPING && r.kind == UNDO_TYPING && selStart == selEnd && selEnd == typedEnd) {
        r.typedCount += r.lastInsertCount;
        return TRUE;
    }
    if (continues && kind == UNDO_DELETE) {
        if (r.kind == UNDO_TYPING && r.typedCount > 0 && selEnd - selStart == 1 && selEnd == typedEnd) {
            --r.typedCount;  // takes back a typed character
            return TRUE;
        }
        // Only a deletion just before what is parked goes in front of it: the
        // undo puts the parked text back at the recorded end less its length.
        if (r.kind == UNDO_DELETE && selEnd == r.selEnd - r.deletedCount) {
            CHandleLock<TextBlock> block(active);
            int32_t parked;
            if (!ParkSelection(block.Get(), &parked)) {
                DiscardUndo();
                ShowMessage(PENMARK_MSG_NOMEMORY);
                return FALSE;
            }
            r.deletedCount += parked;
            return TRUE;
        }
    }

    DiscardUndo();
    r.selStart = selStart;
    r.selEnd = selEnd;
    r.caretAtNextLine = caretAtNextLine;
    r.document = this;
    r.block = active;

    bool ok = true;
    bool memoryMessage = false;
    switch (kind) {
        case UNDO_DELETE:
        case UNDO_TYPING:
        case UNDO_PASTE:
        case UNDO_INSERT:
        case UNDO_REPLACE:
            if (active) {
                CHandleLock<TextBlock> block(active);
                int32_t parked;
                ok = ParkSelection(block.Get(), &parked) != FALSE;
                if (kind == UNDO_DELETE) r.deletedCount = parked;
            }
            if (kind != UNDO_DELETE && kind != UNDO_PASTE) r.typedCount = r.lastInsertCount;
            memoryMessage = !ok;
            break;
        case UNDO_PARAGRAPH:
            r.paragraphSnapshot = TakeParagraphSnapshot(&r.paragraphSnapshotCount);
            ok = r.paragraphSnapshot != nullptr;
            memoryMessage = !ok;
            break;
        case UNDO_STYLE:
            r.charSnapshot = TakeCharSnapshot(&r.charSnapshotCount);
            r.savedTypingFormat = typingFormat;
            ok = r.charSnapshot != nullptr;
            memoryMessage = !ok;
            break;
        case UNDO_PAGESETUP:
            r.savedMargins = margins;
            r.savedTitlePage = flags & DOCFLAG_TITLEPAGE;
            break;
        default: break;  // UNDO_NONE and UNDO_CUT keep no more
    }
    if (!ok) {
        DiscardUndo();
        if (memoryMessage) ShowMessage(PENMARK_MSG_NOMEMORY);
        return FALSE;
    }
    r.kind = static_cast<int16_t>(kind);
    r.undone = 0;
    r.chained = 0;
    return TRUE;
}

namespace {

// One entry per run the range touches, cut to the range; an empty range
// gives the run it lies in.
template <class Entry, class Format, class GetFormat>
HGLOBAL Snapshot(HGLOBAL runsHandle, int32_t runCount, int32_t from, int32_t to, int32_t* count, GetFormat getFormat) {
    *count = 0;
    if (!runsHandle || runCount <= 0) return nullptr;
    CHandleLock<FormatRun> runs(runsHandle);
    int32_t offset;
    int32_t i = CPenmarkEngine::FindRun(runs.Get(), from, runCount, &offset);
    int32_t runStart = from - offset;
    int32_t last = i;
    for (int32_t s = runStart; last + 1 < runCount && s + runs[last].length < to;) s += runs[last++].length;
    const int32_t entries = last - i + 1;
    HGLOBAL handle = WeftNewHandle(static_cast<long>(entries) * static_cast<long>(sizeof(Entry)));
    if (!handle) return nullptr;
    CHandleLock<Entry> out(handle);
    for (int32_t k = 0; k < entries; ++k) {
        const FormatRun& run = runs[i + k];
        Entry& e = out[k];
        getFormat(run.index, &e.format);
        e.start = std::max(runStart, from);
        e.end = std::min(runStart + run.length, to);
        if (e.end < e.start) e.end = e.start;
        runStart += run.length;
    }
    *count = entries;
    return handle;
}

}  // namespace

HGLOBAL CPenmarkEngine::TakeParagraphSnapshot(int32_t* count) {
    *count = 0;
    if (!active) return nullptr;
    CHandleLock<TextBlock> block(active);
    const int32_t from = std::clamp(g_record.selStart, 0, block->length);
    const int32_t to = std::clamp(g_record.selEnd, from, block->length);
    return Snapshot<PenmarkParagraphSnapshotEntry, ParagraphFormat>(
        block->paragraphRuns, block->paragraphRunCount, from, to, count,
        [this](int16_t index, ParagraphFormat* f) { GetParagraphFormat(index, f); });
}

HGLOBAL CPenmarkEngine::TakeCharSnapshot(int32_t* count) {
    *count = 0;
    if (!active) return nullptr;
    CHandleLock<TextBlock> block(active);
    const int32_t from = std::clamp(g_record.selStart, 0, block->length);
    const int32_t to = std::clamp(g_record.selEnd, from, block->length);
    return Snapshot<PenmarkCharSnapshotEntry, CharFormat>(
        block->charRuns, block->charRunCount, from, to, count,
        [this](int16_t index, CharFormat* f) { GetCharFormat(index, f); });
}

BOOL CPenmarkEngine::RestoreParagraphSnapshot() {
    PenmarkUndoRecord& r = g_record;
    if (!active || r.document != this || r.block != active || !r.paragraphSnapshot) return FALSE;
    CHandleLock<TextBlock> block(active);
    {
        CHandleLock<PenmarkParagraphSnapshotEntry> entries(r.paragraphSnapshot);
        for (int32_t k = 0; k < r.paragraphSnapshotCount; ++k) {
            if (!ApplyParagraphAttribute(block.Get(), entries[k].start, entries[k].end, PARA_ALL, &entries[k].format,
                                         FALSE)) {
                return FALSE;
            }
        }
    }
    HideSelection();
    block->selStart = std::clamp(r.selStart, 0, block->length);
    block->selEnd = std::clamp(r.selEnd, block->selStart, block->length);
    block->caretAtNextLine = r.caretAtNextLine;
    int32_t from = block->selStart, to = block->selEnd;
    while (from > 0 && !IsParagraphEnd(CharAt(block.Get(), from - 1))) --from;
    while (to < block->length && !IsParagraphEnd(CharAt(block.Get(), to))) ++to;
    (void)Reflow(block.Get(), from, to, TRUE, FALSE);
    ShowSelection();
    ScrollSelectionIntoView();
    UpdateRuler();
    return TRUE;
}

BOOL CPenmarkEngine::RestoreCharSnapshot() {
    PenmarkUndoRecord& r = g_record;
    if (!active || r.document != this || r.block != active || !r.charSnapshot) return FALSE;
    CHandleLock<TextBlock> block(active);
    {
        CHandleLock<PenmarkCharSnapshotEntry> entries(r.charSnapshot);
        for (int32_t k = 0; k < r.charSnapshotCount; ++k) {
            if (entries[k].start == entries[k].end) continue;  // a caret: nothing was formatted
            if (!ApplyCharAttribute(block.Get(), entries[k].start, entries[k].end, CHAR_ALL, &entries[k].format,
                                    STYLEMODE_SET, FALSE)) {
                return FALSE;
            }
        }
    }
    HideSelection();
    block->selStart = std::clamp(r.selStart, 0, block->length);
    block->selEnd = std::clamp(r.selEnd, block->selStart, block->length);
    block->caretAtNextLine = r.caretAtNextLine;
    (void)Reflow(block.Get(), block->selStart, block->selEnd, TRUE, FALSE);
    ShowSelection();
    return TRUE;
}
