// Copy and paste: a formatted copy in the hidden Clipboard Document's body,
// and the system clipboard's text or picture for other programs.
#include <algorithm>
#include <cstring>
#include <string>

#include "editing_internal.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"
#include "penmark_engine/undo_record.h"

namespace {

CPenmarkEngine* g_clipboardDocument = nullptr;
int32_t g_copiedLength = 0;
// 0 while the system clipboard holds our last copy.
int32_t g_clipboardChanged = 1;

class CWaitCursor {
public:
    CWaitCursor() : m_previous(WeftGetCursor()) { WeftSetCursor(WEFT_CURSOR_BUSY); }
    ~CWaitCursor() { WeftSetCursor(m_previous); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    int m_previous;
};

void ClearClipboardBody() {
    g_copiedLength = 0;
    if (!g_clipboardDocument || !g_clipboardDocument->body) return;
    CHandleLock<TextBlock> body(g_clipboardDocument->body);
    g_clipboardDocument->DeleteText(body.Get(), 0, body->length);
    body->selStart = body->selEnd = 0;
}

}  // namespace

void PenmarkForgetClipboardDocument(CPenmarkEngine* doc) {
    if (g_clipboardDocument != doc) return;
    g_clipboardDocument = nullptr;
    g_copiedLength = 0;
    g_clipboardChanged = 1;
}

void CPenmarkEngine::SetClipboardDocument(CPenmarkEngine* clipboardDocument) {
    g_clipboardDocument = clipboardDocument;
    g_copiedLength = 0;
    g_clipboardChanged = 1;
}

CPenmarkEngine* CPenmarkEngine::ClipboardDocument() { return g_clipboardDocument; }

void CPenmarkEngine::OnClipboardTaken() {
    g_clipboardChanged = 1;
    // A cut or a paste is undone through the clipboard, which no longer holds
    // its text. Any other action keeps the text it parked: emptying the Undo
    // Document under it would lose that text at its undo.
    const int kind = UndoRecord().kind;
    if (kind == UNDO_CUT || kind == UNDO_PASTE) DiscardUndo();
}

void CPenmarkEngine::CopyToClipboard(TextBlock* block) {
    // The Clipboard Document's own text is never the source: emptying it would lose it.
    if (!block || !g_clipboardDocument || !g_clipboardDocument->body || g_clipboardDocument == this) return;
    const int32_t from = std::clamp(std::min(block->selStart, block->selEnd), 0, block->length);
    const int32_t to = std::clamp(std::max(block->selStart, block->selEnd), 0, block->length);
    CWaitCursor wait;
    ClearClipboardBody();
    {
        CHandleLock<TextBlock> clipBody(g_clipboardDocument->body);
        if (!CopyRange(this, block, from, to, g_clipboardDocument, clipBody.Get(), 0)) {
            ShowMessage(PENMARK_MSG_NOMEMORY);
            return;
        }
    }
    g_copiedLength = to - from;
    if (from == to) return;  // the system clipboard keeps what it has

    BOOL put;
    if (to - from == 1 && CharAt(block, from) == CH_PICTURE) {
        PictureEntry picture;
        GetPicture(block, from, &picture);
        put = picture.graphic && WeftPutClipPicture(WeftGetMainWindow(), picture.graphic);
    } else {
        std::string text;
        if (!PenmarkClipboardText(*this, block, from, to, &text)) {
            ShowMessage(PENMARK_MSG_NOMEMORY);
            return;
        }
        put = WeftPutClipText(WeftGetMainWindow(), text.data(), static_cast<long>(text.size()));
    }
    // Only a copy the clipboard really holds is pasted from our own form.
    if (put) g_clipboardChanged = 0;
}

BOOL CPenmarkEngine::Paste(TextBlock* block, BOOL keepSelected) {
    if (!block) return FALSE;
    enum class Source { own, text, picture };
    Source source;
    if (g_clipboardChanged == 0 && g_clipboardDocument && WeftOwnsClipboard()) {
        source = Source::own;
    } else if (WeftIsClipTypeAvail(WEFT_CLIP_TEXT)) {
        source = Source::text;
    } else if (WeftIsClipTypeAvail(WEFT_CLIP_PICTURE)) {
        source = Source::picture;
    } else {
        return TRUE;  // nothing to paste
    }

    CWaitCursor wait;
    HideSelection();
    if (block->selStart != block->selEnd) {
        if (block->selStart > block->selEnd) std::swap(block->selStart, block->selEnd);
        DeleteText(block, block->selStart, block->selEnd);
        block->selEnd = block->selStart;
    }
    const int32_t position = std::clamp(block->selStart, 0, block->length);
    const int32_t before = block->length;
    BOOL done = FALSE;
    switch (source) {
        case Source::own: {
            CHandleLock<TextBlock> clipBody(g_clipboardDocument->body);
            const int32_t length = std::min(g_copiedLength, clipBody->length);
            done = CopyRange(g_clipboardDocument, clipBody.Get(), 0, length, this, block, position);
            break;
        }
        case Source::text: {
            HGLOBAL text = WeftGetClipText();
            if (!text) break;
            {
                // Another program's text: its line ends become paragraph ends and
                // no control byte but the tab lands.
                CHandleLock<char> bytes(text);
                const long size = WeftGetHandleSize(text);
                const char* nul = static_cast<const char*>(std::memchr(bytes.Get(), 0, static_cast<size_t>(size)));
                const long length = nul ? nul - bytes.Get() : size;
                done = InsertOutsideText(block, position, static_cast<int32_t>(std::min<long>(length, INT32_MAX)),
                                         bytes.Get());
            }
            WeftDisposeHandle(text);
            break;
        }
        case Source::picture: {
            WeftGraphic graphic = WeftGetClipPicture();
            if (!graphic) break;
            const char picture = static_cast<char>(CH_PICTURE);
            if (!InsertText(block, position, 1, &picture)) {
                WeftDisposeGraphic(graphic);
                break;
            }
            if (!InsertPicture(block, position, graphic)) {
                DeleteText(block, position, position + 1);
                WeftDisposeGraphic(graphic);
                break;
            }
            done = TRUE;
            break;
        }
    }
    if (!done) {
        ShowMessage(PENMARK_MSG_NOMEMORY);
        ShowSelection();
        return FALSE;
    }
    const int32_t inserted = block->length - before;
    block->selEnd = position + inserted;
    if (!keepSelected) {
        block->selStart = block->selEnd;
        block->caretAtNextLine = 1;
        UndoRecord().lastInsertCount = inserted;
    }
    (void)Reflow(block, position, position + inserted, TRUE, FALSE);
    UpdateRuler();
    RefreshTypingFormat(block);
    ShowSelection();
    return TRUE;
}
