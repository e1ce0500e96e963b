// Whole-content operations: another document's body inserted at the caret
// (Insert File), and a complete copy of a document's content.
#include <algorithm>
#include <vector>

#include "graphic_copy.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// Handles made for a copy, disposed together unless the copy is kept.
class CMadeHandles {
public:
    CMadeHandles() = default;
    // Copying is ruled out because two holders of the same handles would each dispose them.
    CMadeHandles(const CMadeHandles&) = delete;
    CMadeHandles& operator=(const CMadeHandles&) = delete;
    // An early return from a copying function is enough to release what was made so far. Keep
    // turns this off once the handles have found an owner.
    ~CMadeHandles() {
        if (m_kept) return;
        for (WeftGraphic g : m_graphics) WeftDisposeGraphic(g);
        for (HGLOBAL h : m_handles) WeftDisposeHandle(h);
    }
    // A duplicate of `source` (null stays null); false when memory runs out.
    bool Duplicate(HGLOBAL source, HGLOBAL* out) {
        *out = nullptr;
        if (!source) return true;
        *out = WeftDuplicateHandle(source);
        if (!*out) return false;
        m_handles.push_back(*out);
        return true;
    }
    // Works like Duplicate, but through the graphic stream, and keeps the result in a separate
    // list because graphics are disposed by a different call.
    bool Graphic(WeftGraphic source, WeftGraphic* out) {
        *out = source ? penmark_engine::DuplicateGraphic(source) : nullptr;
        if (source && !*out) return false;
        if (*out) m_graphics.push_back(*out);
        return true;
    }
    void Keep() { m_kept = true; }

private:
    std::vector<HGLOBAL> m_handles;
    std::vector<WeftGraphic> m_graphics;
    bool m_kept = false;
};

// A deep copy of a text block: its chunk buffers, run arrays and pictures.
bool CopyBlock(HGLOBAL source, CMadeHandles& made, HGLOBAL* out) {
    *out = nullptr;
    if (!source) return true;
    if (!made.Duplicate(source, out)) return false;
    CHandleLock<TextBlock> block(*out);
    TextBlock& b = *block.Get();
    // The duplicate still names the source's arrays; each gets its own.
    HGLOBAL sourceChunks = b.chunks, sourcePictures = b.pictures;
    // The source handle is passed by value, so the same field can be both source and output
    // although Duplicate clears the output first. If a step fails, fields of the copy may still
    // name the source's arrays. That does no harm, because cleanup goes by the lists in made and
    // not by the block's fields.
    if (!made.Duplicate(sourceChunks, &b.chunks) || !made.Duplicate(b.paragraphRuns, &b.paragraphRuns) ||
        !made.Duplicate(b.charRuns, &b.charRuns) || !made.Duplicate(sourcePictures, &b.pictures)) {
        return false;
    }
    {
        CHandleLock<TextChunk> chunks(b.chunks);
        for (int32_t i = 0; i < b.chunkCount; ++i) {
            // Duplicating the chunk array copied the buffer handles, not the text behind them, so
            // each buffer needs a duplicate too.
            if (!made.Duplicate(chunks[i].buffer, &chunks[i].buffer)) return false;
        }
    }
    if (b.pictures && b.pictureCount > 0) {
        CHandleLock<PictureEntry> pictures(b.pictures);
        for (int32_t i = 0; i < b.pictureCount; ++i) {
            // Each entry still names the source's graphic until it is replaced here. Sharing it
            // would let one document dispose a picture the other still shows.
            if (!made.Graphic(pictures[i].graphic, &pictures[i].graphic)) return false;
        }
    }
    // The hints came over with the block's bytes and are reset so that the copy starts without
    // them.
    CPenmarkEngine::ResetLookupHints(&b);
    return true;
}

}  // namespace

// Replaces the active block's selection with the body of source through CopyRange, leaving the
// source's header and footer out. Drawing is detached and the selection hidden while text changes.
// Layout, typing format and scrolling are brought up to date after the copy has succeeded.
BOOL CPenmarkEngine::InsertDocument(CPenmarkEngine* source) {
    if (!source || !source->body || !active) return FALSE;
    SetDrawingDetached(TRUE);
    HideSelection();
    int previousCursor = WeftGetCursor();
    WeftSetCursor(WEFT_CURSOR_BUSY);
    BOOL copied;
    int32_t from, inserted;
    {
        CHandleLock<TextBlock> block(active);
        if (block->selStart != block->selEnd) {
            // The selection may run backwards, with selStart after selEnd, so its ends are sorted
            // before deleting.
            int32_t a = std::min(block->selStart, block->selEnd), b = std::max(block->selStart, block->selEnd);
            DeleteText(block.Get(), a, b);
            block->selStart = block->selEnd = a;
        }
        from = block->selStart;
        int32_t before = block->length;
        CHandleLock<TextBlock> sourceBody(source->body);
        copied = CopyRange(source, sourceBody.Get(), 0, sourceBody->length, this, block.Get(), from);
        // The length is measured from after the deletion, so it counts the inserted text alone: a
        // block of 11 cut to 6 and grown to 20 gives 14.
        inserted = block->length - before;
        if (copied) {
            block->selStart = block->selEnd = from + inserted;
            block->anchorStart = block->anchorEnd = from + inserted;
            // After a line end the caret belongs at the start of the next line. Testing inserted
            // first keeps an empty source from reading the character before the insertion point.
            block->caretAtNextLine = inserted > 0 && IsLineEnd(CharAt(block.Get(), from + inserted - 1)) ? 1 : 0;
        }
    }
    WeftSetCursor(previousCursor);
    SetDrawingDetached(FALSE);
    // The cursor and drawing are already restored at this point, so the message appears over a
    // working view.
    if (!copied) {
        ShowSelection();
        ShowMessage(PENMARK_MSG_NOMEMORY);
        return FALSE;
    }
    {
        CHandleLock<TextBlock> block(active);
        (void)Reflow(block.Get(), from, from + inserted, TRUE, FALSE);
    }
    UpdateTypingFormat();
    ShowSelection();
    ScrollToCaret(FALSE);
    OnContentModified();
    // Insert File cannot be undone.
    (void)BeginUndoable(UNDO_NONE);
    return TRUE;
}

// Builds a full copy under made, then swaps it in. A document cannot copy itself, because
// DisposeContent would destroy the source.
BOOL CPenmarkEngine::CopyContentFrom(CPenmarkEngine* source) {
    if (!source || source == this || !source->body) return FALSE;
    // Everything is copied before anything of this document goes, so that
    // running out of memory leaves it as it was.
    CMadeHandles made;
    HGLOBAL paragraphs, fonts, bodyCopy, headerCopy, footerCopy, pages, headerPage, footerPage, print;
    // The chain stops at the first failure and leaves later outputs unset, which is why the
    // function returns at once without reading them.
    if (!made.Duplicate(source->paragraphTable, &paragraphs) || !made.Duplicate(source->fontTable, &fonts) ||
        !CopyBlock(source->body, made, &bodyCopy) || !CopyBlock(source->header, made, &headerCopy) ||
        !CopyBlock(source->footer, made, &footerCopy) || !made.Duplicate(source->pageTable, &pages) ||
        !made.Duplicate(source->headerLayout, &headerPage) || !made.Duplicate(source->footerLayout, &footerPage) ||
        !made.Duplicate(source->printRecord, &print)) {
        return FALSE;
    }
    if (pages) {
        CHandleLock<HGLOBAL> table(pages);
        for (int32_t i = 0; i < source->pageCount; ++i) {
            // The duplicated table still holds the source's page handles, and each is replaced by
            // a duplicate of its layout.
            if (!made.Duplicate(table[i], &table[i])) return FALSE;
        }
    }
    // The active block is one of the document's own blocks, so its handle is translated to the
    // matching copy.
    HGLOBAL activeCopy = source->active == source->header   ? headerCopy
                         : source->active == source->footer ? footerCopy
                                                            : bodyCopy;
    // No step that can fail remains, so ownership passes from made to this document.
    made.Keep();

    DisposeContent();
    PenmarkContent& content = *this;
    // The assignment also brings over the source's handles, so those set below must follow it. In
    // the reverse order the copies would be overwritten and both documents would share the same
    // content.
    content = static_cast<const PenmarkContent&>(*source);  // the plain fields
    paragraphTable = paragraphs;
    fontTable = fonts;
    body = bodyCopy;
    header = headerCopy;
    footer = footerCopy;
    pageTable = pages;
    headerLayout = headerPage;
    footerLayout = footerPage;
    printRecord = print;
    active = activeCopy;
    // These fields describe this document and not its content's origin, so they are reset after
    // the assignment has copied the source's values.
    loaded = 0;
    caretPhase = 0;
    WeftGetCurrentDateTime(&created);
    OnContentModified();
    return TRUE;
}
