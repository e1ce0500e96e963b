#pragma once
// The text engine: a document's content and the operations on it. The word
// processor's document class derives from CPenmarkEngine, so these are its
// methods; the engine itself knows no window, dialog or framework. What a
// view, the layout or the undo record does in answer to an edit comes through
// the virtual hooks, which do nothing here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "penmark_engine/content.h"
#include "penmark_engine/editing.h"

struct PenmarkUndoRecord;

namespace penmark_engine {
class CNativeFile;
struct LayoutState;
}  // namespace penmark_engine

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

    // ---- whole-content operations (document_copy.cpp) ------------------------------------
    // Insert File: the source's body (not its header or footer) with its
    // formats and pictures in place of the active block's selection, the
    // caret after it, laid out at once; it cannot be undone. FALSE with
    // message 1080 when memory runs out.
    BOOL InsertDocument(CPenmarkEngine* source);
    // This document's content replaced by a deep copy of the source's (its
    // own chunk buffers, runs, pictures, layouts and print record), made now
    // and not loaded. FALSE, with this document as it was, when memory runs out.
    BOOL CopyContentFrom(CPenmarkEngine* source);

    // ---- characters and fields -------------------------------------------------------------
    static BOOL IsParagraphEnd(unsigned char c) { return c == CH_PAGEBREAK || c == CH_PARAGRAPH; }
    static BOOL IsLineEnd(unsigned char c) { return c == CH_LINEBREAK || IsParagraphEnd(c); }
    static BOOL IsFieldChar(unsigned char c) { return c >= CH_FIELD_DATE && c <= CH_FIELD_LONGDATE; }
    static BOOL IsWordSeparator(unsigned char c);
    static BOOL IsWordChar(unsigned char c);
    // The text a field shows on page `pageIndex` (0 first); empty for other codes.
    static void FormatField(unsigned char code, int32_t pageIndex, std::string* out);

    // ---- the native file format ---------------------------------------------------------
    // Writes the whole document to the open toolkit file from its current
    // position: 0, or 1 when a write failed (the file is then partly written).
    int WriteNative(int file);
    // Reads a document into content made by NewContent: 0; 1 not this format,
    // or a file whose counts, indexes, lengths or bounds do not hold together;
    // 2 the file ends early or cannot be read; 3 out of memory. After a
    // failure the content is only fit to be disposed.
    int ReadNative(int file);

    // ---- page layout (layout_*.cpp) ------------------------------------------------------
    // Line results of LayoutLine and LayoutPage.
    static constexpr int LINE_CHANGED = 0;
    static constexpr int LINE_SAME = 1;
    static constexpr int LINE_NOROOM = 2;
    static constexpr int LINE_TEXTEND = 3;
    static constexpr int LINE_PAGEBREAK = 4;
    static constexpr int LINE_NOMEMORY = 5;
    // The text area of `block` on body page `page`, in layout units of the page.
    void GetBlockRect(TextBlock* block, int32_t page, WeftRect* out) const;
    // Lays out the page if it is not valid (and the pages before it that are
    // not): nonzero when it is valid and more pages follow.
    BOOL EnsurePageLaidOut(TextBlock* block, int32_t page);
    // Header, footer, then every body page; FALSE when memory ran out.
    BOOL LayoutAll();
    // Lays out one page from *position (its line holding it) on: the result
    // of the last line; *position becomes where the next page starts.
    int LayoutPage(TextBlock* block, HGLOBAL layout, int32_t page, int32_t* position, int32_t changeEnd);
    // Every layout of the block wants a fresh layout (after loading).
    void ShiftAllLayouts(TextBlock* block);
    // Every layout dirty; with redraw the view is told.
    void InvalidateLayout(BOOL redraw);
    // The body page holding `position` (laying pages out first when asked);
    // header and footer answer the caret's page.
    int32_t PageOfPosition(TextBlock* block, int32_t position, BOOL caretAtNextLine, BOOL layOut);
    // The first tab stop after x of the format on the body's text area; in
    // device units of the measuring device when `device`.
    void NextTabStop(const ParagraphFormat* format, int32_t x, TabStop* out, BOOL device);
    // Width in layout units of the text after a tab at `position` up to the
    // next tab or line end, as the layout measures it.
    int32_t MeasureTabSegment(TextBlock* block, int32_t position, int32_t page);
    // A header (kind 1) or footer (2) of `height` layout units; null when it
    // exists already or memory runs out.
    HGLOBAL CreateHeaderFooter(int kind, int32_t height, BOOL activate);
    void RemoveHeaderFooter(int kind);
    // bodyRect, headerRect and footerRect from pageSize and the margins.
    void RecomputePageRects(BOOL redraw);
    // A horizontal unit conversion at the printer's resolution.
    int32_t ToPrinterUnits(int32_t value, int direction);
    // Lines laid out since the document was made (for tests and benchmarks).
    int64_t linesLaidOut = 0;

    // ---- editing, search and merge fields (editing.cpp, editing_fields.cpp) ---------------
    // Replaces the active block's selection by `count` characters (0 deletes
    // it) as one action of `undoKind` (UNDO_NONE: not recorded). Nonzero on success.
    [[nodiscard]] BOOL ReplaceSelection(int32_t count, const char* text, int undoKind, BOOL redraw);
    // A zero-terminated text: undoable as UNDO_REPLACE with redraw, else neither.
    BOOL InsertString(const char* text, BOOL undoable);
    // Selects the next match after the selection, wrapping once to the start.
    BOOL FindText(const char* text, BOOL wholeWord, BOOL matchCase, BOOL interactive);
    // Replaces every match once; answers how many (messages 1076 and 1075 tell it).
    int32_t ReplaceAll(const char* findText, BOOL wholeWord, BOOL matchCase, const char* replacement);
    // Header, body and footer (or the active block's selection) as plain
    // text; FALSE when memory runs out.
    BOOL GetPlainText(std::string* out, BOOL selectionOnly);
    // PENMARK_FIELD_NONE, PENMARK_FIELD_FOUND (reference start, the position
    // after it and the name) or PENMARK_FIELD_UNTERMINATED.
    int FindFieldReference(TextBlock* block, int32_t* referenceStart, int32_t* position, std::string* name);
    // PENMARK_FIELD_FOUND after putting the value in place of the reference
    // (the position then follows the value), 0 on failure with the text unchanged.
    int SubstituteField(CPenmarkFieldSource* source, TextBlock* block, int32_t referenceStart, int32_t* position,
                        const std::string& name);

    // ---- the undo record (undo_record.cpp) ---------------------------------------------------
    // One record for the whole application, parked text in the hidden Undo
    // Document's body. Without an Undo Document nothing is recorded.
    static PenmarkUndoRecord& UndoRecord();
    static void SetUndoDocument(CPenmarkEngine* undoDocument);
    static CPenmarkEngine* UndoDocument();
    static void DiscardUndo();
    static void ClearUndoDocument();
    // Mouse selection, keyboard moves, Select All and an undo end chaining.
    static void BreakUndoChain();
    // Formats over the recorded selection of the active block: entries
    // PenmarkParagraphSnapshotEntry / PenmarkCharSnapshotEntry, null on failure.
    HGLOBAL TakeParagraphSnapshot(int32_t* count);
    HGLOBAL TakeCharSnapshot(int32_t* count);
    BOOL RestoreParagraphSnapshot();
    BOOL RestoreCharSnapshot();

    // ---- the Undo command (undo_command.cpp) ------------------------------------------------
    // The command's menu text: string 1001 + kind to undo, 1011 + kind to
    // redo an action that was undone; UndoMenuText gives the texts by id.
    static int UndoMenuTextId();
    static const char* UndoMenuText(int id);
    // The recorded action belongs to this document and its active block.
    BOOL CanUndo();
    // Undoes the recorded action, or redoes it once undone: 1 when done, 0
    // when there is nothing to do here or memory ran out (the action then goes).
    int UndoCommand();

    // ---- clipboard (clipboard.cpp) -------------------------------------------------------------
    // The hidden Clipboard Document keeps the formatted copy.
    static void SetClipboardDocument(CPenmarkEngine* clipboardDocument);
    static CPenmarkEngine* ClipboardDocument();
    // Another program took the system clipboard: our copy is no longer there,
    // and a pending cut or paste action ends.
    static void OnClipboardTaken();
    void CopyToClipboard(TextBlock* block);
    BOOL Paste(TextBlock* block, BOOL keepSelected);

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

    // ---- caret, selection, hit testing and keys (caret*.cpp, keys*.cpp) -------------------
    // Points are in layout units of the page (the text area's offset
    // included); `layout` is the block's PageLayout on `page` (BlockLayout).
    HGLOBAL BlockLayout(TextBlock* block, int32_t page);
    // The position a point hits; *atNextLine when it is its line's first
    // character, *hitLineEnd when it stopped at a line end.
    int32_t PositionFromPoint(TextBlock* block, HGLOBAL layout, WeftPoint point, BOOL* atNextLine, BOOL* hitLineEnd,
                              int32_t page);
    // Where a position shows: *x on the page, the index and record of its line.
    void PointFromPosition(TextBlock* block, HGLOBAL layout, int32_t position, BOOL atNextLine, int32_t* x,
                           int32_t* lineIndex, LineRecord* line, int32_t page);
    void ExtendToWords(TextBlock* block, int32_t* start, int32_t* end);
    void SetSelection(TextBlock* block, int32_t start, int32_t end);
    // 0 when nothing changed (beeping when asked).
    int ChangeSelection(TextBlock* block, int32_t start, int32_t end, BOOL atNextLine, BOOL beep);
    void SetActiveBlock(HGLOBAL block, BOOL resetSelection);
    // The left button went down at `point` of `page` (words: a double-click,
    // extend: with Shift); follows the pointer until the button is released.
    void TrackMouse(TextBlock* block, int32_t page, WeftPoint point, BOOL extend, BOOL words);
    // Key presses 33 to 40.
    void NavigateKey(const WeftEvent& event);
    // Typed characters and the Delete key, with the characters already waiting.
    void TypeChars(const WeftEvent& event);

    // ---- page drawing, selection display and scrolling (draw_*.cpp) -------------------------
    // Pages stand one under the other, PENMARK_PAGE_GAP apart, in the view's
    // window; scrollX and scrollY move them. The view names its window and
    // the window's rectangle in layout units (null window: no view, and the
    // view hooks draw and scroll nothing).
    static constexpr int32_t PENMARK_PAGE_GAP = 50;
    static constexpr int32_t PENMARK_SCROLL_STEP = 50;
    static constexpr int32_t PENMARK_SCROLL_LONG_RANGE = 32767;
    void SetViewWindow(HWND window, const WeftRect& windowRect);
    HWND ViewWindow() const { return m_viewWindow; }
    // The window's rectangle below the ruler when the ruler shows.
    void GetTextWindowRect(WeftRect* out);
    // Paints page `page` (the view's paint on each page; printing with `printing` set).
    void DrawPage(int32_t page);
    // Nonzero when the page's layout is valid and its lines were drawn.
    BOOL DrawBlockOnPage(TextBlock* block, int32_t page);
    // One line of `layout` (locked) in `textRect` (the block's area on the
    // page); `clip` in page units, null for none.
    void DrawLine(TextBlock* block, PageLayout* layout, int32_t line, const WeftRect& textRect, BOOL offscreen,
                  int32_t page, const WeftRect* clip);
    // Inverts the selection when there is one; otherwise with `force`
    // removes a shown caret, without it shows or removes the caret to match `show`.
    void ShowSelection(TextBlock* block, BOOL show, BOOL force);
    // Inverts the lines from `from` to `to` on the visible pages between theirs.
    void InvertRange(TextBlock* block, int32_t from, int32_t to);
    // The origin that puts the page's top left corner where the window shows it.
    void SetPageOrigin(int32_t page);
    // The page shows in the window's text area; *above when it lies above it.
    BOOL IsPageVisible(int32_t page, BOOL* above);
    // The page under a point of the window's text area (clamped to the pages).
    int32_t PageFromPoint(const WeftPoint& point);
    // The scroll bars: codes PENMARK_SB_*; the position only for the thumb.
    static constexpr int PENMARK_SB_LINEUP = 0;
    static constexpr int PENMARK_SB_LINEDOWN = 1;
    static constexpr int PENMARK_SB_PAGEUP = 2;
    static constexpr int PENMARK_SB_PAGEDOWN = 3;
    static constexpr int PENMARK_SB_THUMB = 4;
    static constexpr int PENMARK_SB_TOP = 6;
    static constexpr int PENMARK_SB_BOTTOM = 7;
    void Scroll(int bar, int code, int32_t position);
    // Moves by dx, dy scroll steps (layout units when `raw`), clamped to the range.
    void ScrollBy(int32_t dx, int32_t dy, BOOL raw);
    // A drag past the window's text area (`point` relative to it) scrolls one step.
    void AutoScroll(const WeftPoint& point);
    // Brings the caret, or the selection's moving end, into view.
    void ScrollToSelection(TextBlock* block);
    // The scroll bars' ranges and positions from the pages and scrollX/scrollY.
    void UpdateScrollBars();
    // The vertical bar counts layout units (the long form) past this many steps.
    BOOL LongScroll();

protected:
    // One line of `layout` from the layout cursor LayoutPage set up.
    int LayoutLine(TextBlock* block, HGLOBAL layout, int32_t lineIndex, int32_t changeEnd, int32_t page);
    // Corrects indents that do not fit a text area `width` wide, in *format
    // and in the paragraph at `position`; TRUE when it changed something.
    BOOL ClampParagraphIndents(TextBlock* block, int32_t position, ParagraphFormat* format, int32_t width);

protected:
    // ---- hooks: what the view, the layout and the undo record do -------------------------
    virtual void OnContentModified() {}
    // With a view window (draw_scroll.cpp): the window from the page's top
    // down waits for painting; the active block's selection is hidden and shown.
    virtual void InvalidatePages(int32_t firstPage);
    virtual void HideSelection();
    virtual void ShowSelection();
    virtual void OnTypingFormatChanged() {}
    // The layout follows edits through these (layout_follow.cpp, layout_pages.cpp).
    virtual void ShiftLayouts(TextBlock* block, int32_t position, int32_t count);
    virtual void ShrinkLayouts(TextBlock* block, int32_t from, int32_t to);
    virtual BOOL Reflow(TextBlock* block, int32_t from, int32_t to, BOOL immediate, BOOL onlyRange);
    // The last body page a view shows; pages after it are only marked when
    // an edit is laid out at once. Without a view every page counts as shown.
    virtual int32_t LastVisiblePage();
    // Starts an undoable action of `kind` in the undo record; FALSE refuses the change.
    virtual BOOL BeginUndoable(int kind);
    // Shows string `id` of the application with the stop icon.
    virtual void ShowMessage(int id);
    // The view and the ruler follow edits through these (nothing here).
    virtual void UpdateRuler() {}
    // With a view window both bring the active block's caret or selection into view.
    virtual void ScrollToCaret(BOOL wholeWindow);
    virtual void ScrollSelectionIntoView();
    // Drawing leaves the window while a whole document is copied in, and comes back.
    virtual void SetDrawingDetached(BOOL /*detached*/) {}
    virtual BOOL SpellCheckRunning() { return FALSE; }
    // String `id` with `param` for "&1", by the application's message display
    // (here the toolkit's stop alert).
    virtual void ShowParamMessage(int id, const char* param);

    // ---- hooks of page drawing (the caret, hit testing and the ruler fill them) ---------------
    // The x, in layout units of the block's area, of `position` on line
    // `line` of body page `page` (header and footer: 0), as the caret measures it.
    virtual int32_t PositionXOnLine(TextBlock* block, int32_t page, int32_t line, int32_t position);
    // Draws or removes the caret (one inverted bar) and flips caretPhase. Nothing here.
    virtual void FlipCaret(TextBlock* /*block*/) {}
    // The ruler's height in layout units while it shows; 0 here.
    virtual int32_t RulerHeight() { return 0; }
    // The ruler's scale follows a horizontal scroll by dx units. Nothing here.
    virtual void ScrollRulerScale(int32_t /*dx*/) {}
    // A dialog in front that covers part of the window (window units); FALSE: none.
    virtual BOOL CoveringDialogRect(WeftRect* /*rect*/) { return FALSE; }
    // The application's picture for text that runs past a header or footer; null: none.
    virtual WeftGraphic OverflowMarker() { return nullptr; }

    // ---- hooks of the filter modules and the spelling source --------------------------------
    // An imported header or footer (BLOCK_HEADER or BLOCK_FOOTER) of `height`
    // layout units; the existing one if there is one. Null on failure. Here:
    // the layout's header or footer (CreateHeaderFooter).
    virtual HGLOBAL MakeFilterBlock(int16_t kind, int32_t height);
    // An imported page setup changed the page size, margins or flags: the
    // layout recomputes the page rectangles (no redraw).
    virtual void OnImportedPageSetup() { RecomputePageRects(FALSE); }
    // The rectangle of the character at `position` of `block` on its page for
    // the export's position callback. Here, without a layout: the block's
    // area's top left corner, 20 wide and one line of the default size high.
    virtual void FilterCharacterRect(TextBlock* block, int32_t position, WeftRect* rect);
    // The spelling source puts a replacement in place of the active block's
    // selection as one undoable insertion and selects a questioned word. Here:
    // BeginUndoable(UNDO_INSERT), the text replaced, the caret after it.
    virtual BOOL ReplaceSpelledWord(const char* text, int32_t count);
    virtual void SelectSpelledWord(int32_t from, int32_t to);

    // ---- hooks of the caret and the keys (nothing here; the view fills them) ----------------
    // Inverts the shown text from..to of the active block (a selection growing or shrinking).
    virtual void InvertTrackedChange(int32_t from, int32_t to);
    virtual void SetMouseCapture(BOOL /*capture*/) {}
    // The pointer while the button is held (its page and the point on it,
    // *outside when it is outside the window); FALSE once it is released.
    virtual BOOL TrackPointer(int32_t* /*page*/, WeftPoint* /*point*/, BOOL* /*outside*/) { return FALSE; }
    virtual void TrackingAutoScroll() {}
    // Scrolls one window up (direction -1) or down (1); FALSE when it cannot.
    virtual BOOL ScrollViewPage(int /*direction*/) { return FALSE; }
    // A point of the window on its page: VIEWPOINT_MIDDLE (the window's
    // vertical middle), VIEWPOINT_TOPLEFT or VIEWPOINT_BOTTOMRIGHT (75
    // inside those corners). FALSE without a view.
    static constexpr int VIEWPOINT_MIDDLE = 0;
    static constexpr int VIEWPOINT_TOPLEFT = 1;
    static constexpr int VIEWPOINT_BOTTOMRIGHT = 2;
    virtual BOOL ViewPoint(int /*where*/, int32_t* /*page*/, WeftPoint* /*point*/) { return FALSE; }

private:
    HWND m_viewWindow = nullptr;  // drawing and scrolling
    WeftRect m_windowRect{};
    HGLOBAL LayoutOfBlock(TextBlock* block, int32_t page);
    int32_t LineOfPosition(PageLayout* layout, int32_t relative, BOOL caretAtNextLine);
    int32_t PagePixel();
    void InvertOnPage(TextBlock* block, int32_t from, int32_t to, int32_t page);
    bool m_selectionShown = false;                          // an inverted selection is on the window
    std::shared_ptr<penmark_engine::LayoutState> m_layout;  // measuring and the layout cursor
    penmark_engine::LayoutState& Layout();
    BOOL LayOutPages(TextBlock* block, int32_t page, int32_t position, int32_t changeEnd, int32_t lastPage);
    void SettlePage(TextBlock* block, int32_t page, int32_t position);
    void MarkRange(TextBlock* block, int32_t from, int32_t to, BOOL onlyRange);
    int32_t SearchPage(int32_t position, BOOL caretAtNextLine);
    void SetParagraphAt(TextBlock* block, int32_t position, int32_t width);
    void SelectFontAt(TextBlock* block, int32_t position);

    // One field of the native format: 1 raw bytes, 2 a 16-bit value, 3 a
    // 32-bit one, 4 a measure (32-bit here, 16-bit in the file), 5 a point,
    // 6 a rectangle. `convert` passes measures through the stored form.
    BOOL WriteField(penmark_engine::CNativeFile& file, const void* address, long bytes, int type, BOOL convert);
    BOOL ReadField(penmark_engine::CNativeFile& file, void* address, long bytes, int type, BOOL convert);
    BOOL WriteTextBlock(penmark_engine::CNativeFile& file, HGLOBAL handle);
    int ReadTextBlock(penmark_engine::CNativeFile& file, int16_t kind, HGLOBAL* made);
    int CheckReadBlock(TextBlock* block, const std::vector<int32_t>& pictureAt);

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
    // editing and undo
    BOOL ReplaceSelectionOnce(int32_t count, const char* text, int undoKind, BOOL redraw, bool* messageShown);
    BOOL RecordUndoable(int kind);
    BOOL PutParkedTextBack(TextBlock* block, int32_t position, int32_t count);
    BOOL ParkSelection(TextBlock* block, int32_t* parked);
    // The record and the hidden documents let go of a document whose content goes.
    void ForgetHiddenDocuments(BOOL closing);
    // caret and keys
    void LineOffsets(TextBlock* block, int32_t pageFirst, const LineRecord& line, int32_t page, int32_t width,
                     std::vector<int32_t>* offsets);
    int32_t MoveVertically(TextBlock* block, int32_t from, BOOL atNextLine, int direction, BOOL* nextLine);
    void TypeFirstSpecial(TextBlock* block, const WeftEvent& event);
};
