#pragma once
// The text engine: a document's content and the operations on it. The word
// processor's document class derives from CPenmarkEngine, so these are its
// methods; the engine itself knows no window, dialog or framework. What a
// view, the layout or the undo record does in answer to an edit comes through
// the virtual hooks, which do nothing here.
#include <cstdint>
#include <string>

#include "penmark_engine/content.h"

struct WeftFileSpec;
struct FilterSession;

class CPenmarkEngine : public PenmarkContent {
public:
    // All fields zero and every handle null until NewContent.
    CPenmarkEngine();
    virtual ~CPenmarkEngine();
    CPenmarkEngine(const CPenmarkEngine&) = delete;
    CPenmarkEngine& operator=(const CPenmarkEngine&) = delete;
    // Makes the empty content of a new document: the page geometry (the
    // page given, else the default printer's page, else 2550 x 3300), the
    // print record with the printer's defaults, the two tables with
    // one default record each, the body, one page layout and the active block.
    // FALSE with nothing made when memory runs out.
    [[nodiscard]] BOOL NewContent(const PenmarkSize* printerPage = nullptr);

    // ---- construction and disposal of content ---------------------------------------
    // An empty block: one empty chunk, one paragraph run {0, 0} and one
    // character run {0, 0} (one use more of records 0), no pictures. Null when
    // memory runs out, with nothing left behind.
    HGLOBAL NewTextBlock();
    // Frees the block and all it holds; unless keepCounts, its runs give back
    // their uses first. If it was active, active becomes null.
    void DisposeTextBlock(HGLOBAL block, BOOL keepCounts);
    void DisposeContent();
    HGLOBAL NewPageLayout();
    [[nodiscard]] BOOL AddPage();
    void RemovePages(int32_t n);
    void GetParagraphFormat(int16_t index, ParagraphFormat* out) const;
    void GetCharFormat(int16_t index, CharFormat* out) const;

    // ---- text storage (the block is a locked TextBlock) --------------------------------
    // Stores `count` characters at `position`; the runs there grow, later
    // pictures move. A long insertion is stored in pieces of at most
    // PENMARK_MAX_PIECE characters. On failure nothing changes.
    [[nodiscard]] BOOL InsertText(TextBlock* block, int32_t position, int32_t count, const char* bytes);
    // Text that arrives from outside (values, pasted text): line ends (CR LF,
    // CR, LF, 11 and 12) become 13, tabs stay, other control bytes are dropped.
    [[nodiscard]] BOOL InsertOutsideText(TextBlock* block, int32_t position, int32_t count, const char* bytes);
    void DeleteText(TextBlock* block, int32_t from, int32_t to);
    unsigned char CharAt(TextBlock* block, int32_t position);
    void ReadChars(TextBlock* block, int32_t position, int32_t count, char* buffer);

    // Chunk of a position: the first whose cumulative end reaches it (a chunk
    // boundary belongs to the end of the earlier chunk).
    int32_t LocateChunk(TextBlock* block, int32_t position, int32_t* offset);
    // Run of a position: the first whose cumulative end passes it (a run
    // boundary belongs to the following run; the very end to the last run).
    static int32_t FindRun(const FormatRun* runs, int32_t position, int32_t runCount, int32_t* offset,
                           PenmarkLookupHint* hint = nullptr);
    static void ResetLookupHints(TextBlock* block);

    // ---- attributes --------------------------------------------------------------------
    [[nodiscard]] BOOL ApplyParagraphAttribute(TextBlock* block, int32_t from, int32_t to, int kind,
                                               const ParagraphFormat* format, BOOL redraw);
    [[nodiscard]] BOOL ApplyCharAttribute(TextBlock* block, int32_t from, int32_t to, int kind,
                                          const CharFormat* format, int mode, BOOL redraw);
    // On the active block's selection as one undoable action; message 1080 on failure.
    void SetSelectionParagraphAttribute(int kind, const ParagraphFormat* format);
    void SetSelectionCharAttribute(int kind, const CharFormat* format, int mode);
    // Sets one attribute of `target` from `source`; TRUE when it changed.
    static BOOL SetParagraphAttribute(ParagraphFormat* target, int kind, const ParagraphFormat* source);
    static BOOL SetCharAttribute(CharFormat* target, int kind, const CharFormat* source, int mode);
    static BOOL SameParagraphFormat(const ParagraphFormat* a, const ParagraphFormat* b);
    static BOOL SameCharFormat(const CharFormat* a, const CharFormat* b);
    // typingFormat from the character run at the active block's caret; tells the format bar.
    void UpdateTypingFormat();

    // ---- copies and pictures -------------------------------------------------------------
    [[nodiscard]] static BOOL CopyRange(CPenmarkEngine* sourceDoc, TextBlock* source, int32_t from, int32_t to,
                                        CPenmarkEngine* destDoc, TextBlock* dest, int32_t destPosition);
    // Records the picture of the CH_PICTURE character already at `position`;
    // the entry takes over the graphic.
    [[nodiscard]] BOOL InsertPicture(TextBlock* block, int32_t position, WeftGraphic graphic);
    void GetPicture(TextBlock* block, int32_t position, PictureEntry* out);

    // ---- characters and fields -------------------------------------------------------------
    static BOOL IsParagraphEnd(unsigned char c) { return c == CH_PAGEBREAK || c == CH_PARAGRAPH; }
    static BOOL IsLineEnd(unsigned char c) { return c == CH_LINEBREAK || IsParagraphEnd(c); }
    static BOOL IsFieldChar(unsigned char c) { return c >= CH_FIELD_DATE && c <= CH_FIELD_LONGDATE; }
    static BOOL IsWordSeparator(unsigned char c);
    static BOOL IsWordChar(unsigned char c);
    // The text a field shows on page `pageIndex` (0 first); empty for other codes.
    static void FormatField(unsigned char code, int32_t pageIndex, std::string* out);

    // ---- document filter modules (filter_modules.cpp) --------------------------------------
    // Fills this new document from `file` through the module: DOCFILTER_OK, or
    // DOCFILTER_FAILED after the module was told to abort.
    int ImportWithFilter(const WeftFileSpec* file, const WeftFileSpec* module);
    // Writes the document to `file` through the module: DOCFILTER_OK or DOCFILTER_FAILED.
    int ExportWithFilter(const WeftFileSpec* file, const WeftFileSpec* module);

    // ---- spelling (spell_source.cpp) ----------------------------------------------------------
    // The next word of the active block from *position, at most 64
    // characters, into `buffer` (256 bytes, terminated); *position becomes
    // its start. At the end of the text it goes on at 0 when `end` is
    // nonzero; it stops at `end`. Nonzero when a word was found.
    BOOL FindNextWord(int32_t* position, int32_t end, char* buffer);

protected:
    // ---- hooks: what the view, the layout and the undo record do -------------------------
    virtual void OnContentModified() {}
    virtual void InvalidatePages(int32_t /*firstPage*/) {}
    virtual void HideSelection() {}
    virtual void ShowSelection() {}
    virtual void OnTypingFormatChanged() {}
    // The layout follows edits through these.
    virtual void ShiftLayouts(TextBlock* /*block*/, int32_t /*position*/, int32_t /*count*/) {}
    virtual void ShrinkLayouts(TextBlock* /*block*/, int32_t /*from*/, int32_t /*to*/) {}
    virtual BOOL Reflow(TextBlock* /*block*/, int32_t /*from*/, int32_t /*to*/, BOOL /*immediate*/,
                        BOOL /*onlyRange*/) {
        return TRUE;
    }
    // Starts an undoable action of `kind`; FALSE refuses the change.
    virtual BOOL BeginUndoable(int /*kind*/) { return TRUE; }
    // Shows string `id` of the application with the stop icon.
    virtual void ShowMessage(int id);

    // ---- hooks of the filter modules and the spelling source --------------------------------
    // An imported header or footer (BLOCK_HEADER or BLOCK_FOOTER) of `height`
    // layout units; the existing one if there is one. Null on failure. Here:
    // the block, its flag and its rectangle at the top or bottom margin.
    virtual HGLOBAL MakeFilterBlock(int16_t kind, int32_t height);
    // An imported page setup changed the page size, margins or flags: the
    // layout recomputes the page rectangles (no redraw).
    virtual void OnImportedPageSetup() {}
    // The rectangle of the character at `position` of `block` on its page for
    // the export's position callback. Here, without a layout: the block's
    // area's top left corner, 20 wide and one line of the default size high.
    virtual void FilterCharacterRect(TextBlock* block, int32_t position, WeftRect* rect);
    // The spelling source puts a replacement in place of the active block's
    // selection as one undoable insertion and selects a questioned word. Here:
    // BeginUndoable(UNDO_INSERT), the text replaced, the caret after it.
    virtual BOOL ReplaceSpelledWord(const char* text, int32_t count);
    virtual void SelectSpelledWord(int32_t from, int32_t to);

private:
    friend struct FilterSession;
    friend class CPenmarkSpellDialog;
    BOOL ImportBlock(FilterSession* session, TextBlock* block);
    BOOL ExportBlock(FilterSession* session, HGLOBAL block);

    struct AttributeChange {
        BOOL paragraphs;
        int kind;
        const ParagraphFormat* paragraph;
        const CharFormat* character;
        int mode;
    };
    BOOL ApplyOverRuns(TextBlock* block, const AttributeChange& change, int32_t from, int32_t to);
    int16_t ReformattedRecord(const AttributeChange& change, int16_t index, bool* changed);
    BOOL SameRecordFormat(BOOL paragraphs, int16_t a, int16_t b) const;
    void RefreshTypingFormat(TextBlock* block);
    BOOL InsertChars(TextBlock* block, int32_t position, int32_t count, const char* bytes);
    void DeleteChars(TextBlock* block, int32_t from, int32_t to);
    BOOL InsertPiece(TextBlock* block, int32_t position, int32_t count, const char* bytes);
    void ShrinkRuns(TextBlock* block, BOOL paragraphs, int32_t from, int32_t to);
    void RemovePictures(TextBlock* block, int32_t from, int32_t to);
    BOOL ReserveRecords(BOOL paragraphs, int32_t more);
    int16_t ObtainParagraphRecord(const ParagraphFormat* format);
    int16_t ObtainCharRecord(const CharFormat* format);
    void ReleaseRecord(BOOL paragraphs, int16_t index);
    void AddUse(BOOL paragraphs, int16_t index);
};
