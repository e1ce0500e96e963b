// The content of a document: its making, its disposal, the page layouts and
// the shared format tables.
#include <algorithm>
#include <cstring>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// ShowMessage falls back on this text when the string resource cannot be loaded, which may well
// happen when memory is short.
constexpr char kNoMemoryText[] = "Insufficient memory to perform this operation.";
// With at most 32767 records the highest index is 32766, which fits the int16_t that the Obtain
// methods return and leaves -1 free to mean failure.
constexpr int32_t kMaxRecords = 32767;  // the tables' counts are 16-bit

HGLOBAL NewBlockOf(long bytes) { return WeftNewHandle(bytes); }

}  // namespace

CPenmarkEngine::CPenmarkEngine() {
    // Assigning through the base reference resets only the content part of the object and leaves
    // the engine's other members alone.
    PenmarkContent& content = *this;
    content = PenmarkContent{};
}

CPenmarkEngine::~CPenmarkEngine() {
    ForgetHiddenDocuments(TRUE);
    DisposeContent();
}

// Builds an empty document of one page, with one text block as its body. On any failed allocation
// the parts made so far are disposed and FALSE is returned, so the caller gets either a whole
// document or an empty one.
BOOL CPenmarkEngine::NewContent(const PenmarkSize* printerPage) {
    // The old content has to go first: the assignment below overwrites its handles, and their
    // blocks could then no longer be freed.
    DisposeContent();
    PenmarkContent& content = *this;
    content = PenmarkContent{};
    std::memset(databaseId, ' ', 12);
    std::memset(contactId, ' ', 12);
    pageSize = printerPage ? *printerPage : PenmarkSize{PENMARK_PAGE_WIDTH, PENMARK_PAGE_HEIGHT};
    margins = {PENMARK_MARGIN_SIDE, PENMARK_MARGIN_TOPBOTTOM, PENMARK_MARGIN_SIDE, PENMARK_MARGIN_TOPBOTTOM};
    flags = DOCFLAG_RULER;
    WeftGetCurrentDateTime(&created);
    filledState = -1;
    defaultCharFormat.size = WeftConvertPointSize(PENMARK_DEFAULT_POINTS, 1);
    defaultCharFormat.color = COLOR_BLACK;
    // Copied only after the size and colour are set, so that typing starts in the same format as
    // record 0 of the font table.
    typingFormat = defaultCharFormat;
    rulerFormat = defaultParagraphFormat;

    paragraphTable = NewBlockOf(sizeof(ParagraphRecord));
    fontTable = NewBlockOf(sizeof(CharFormatRecord));
    printRecord = WeftNewPrintRecord();
    pageTable = NewBlockOf(0);
    if (!paragraphTable || !fontTable || !printRecord || !pageTable) {
        DisposeContent();
        return FALSE;
    }
    // The default printer's page, when there is one.
    WeftRect page;
    // A page passed by the caller wins over the printer's. An empty or inverted rectangle is
    // ignored, which keeps the default page size set above.
    if (!printerPage && WeftGetPrintInfo(printRecord, WEFT_PRINT_PAGE_RECT, &page) && page.right > page.left &&
        page.bottom > page.top) {
        pageSize = {page.right - page.left, page.bottom - page.top};
    }
    // Computed after the page size is final, since the right and bottom edges depend on it.
    bodyRect = {PENMARK_MARGIN_SIDE, PENMARK_MARGIN_TOPBOTTOM, pageSize.width - PENMARK_MARGIN_SIDE,
                pageSize.height - PENMARK_MARGIN_TOPBOTTOM};
    // The counts must be set before NewTextBlock runs, because AddUse ignores an index that is not
    // below the count.
    paragraphCount = 1;
    fontCount = 1;
    {
        CHandleLock<ParagraphRecord> paragraphs(paragraphTable);
        // Both first records start with no uses; NewTextBlock below adds one to each for the
        // body's first runs.
        paragraphs[0].useCount = 0;
        paragraphs[0].format = defaultParagraphFormat;
        CHandleLock<CharFormatRecord> fonts(fontTable);
        fonts[0].useCount = 0;
        fonts[0].format = defaultCharFormat;
    }
    body = NewTextBlock();
    if (!body || !AddPage()) {
        DisposeContent();
        return FALSE;
    }
    active = body;
    return TRUE;
}

// Makes an empty block with one empty chunk, one paragraph run and one character run, both
// starting at 0 and naming record 0. The caller owns the returned handle and gives it up through
// DisposeTextBlock.
HGLOBAL CPenmarkEngine::NewTextBlock() {
    HGLOBAL block = WeftNewHandle(sizeof(TextBlock));
    HGLOBAL chunks = WeftNewHandle(sizeof(TextChunk));
    HGLOBAL buffer = WeftNewHandle(PENMARK_CHUNK_SIZE);
    HGLOBAL paragraphRuns = WeftNewHandle(sizeof(FormatRun));
    HGLOBAL charRuns = WeftNewHandle(sizeof(FormatRun));
    HGLOBAL pictures = WeftNewHandle(0);
    // All six allocations are tried before the check, so one path can free whichever of them
    // succeeded.
    if (!block || !chunks || !buffer || !paragraphRuns || !charRuns || !pictures) {
        for (HGLOBAL h : {block, chunks, buffer, paragraphRuns, charRuns, pictures}) WeftDisposeIfHandle(h);
        return nullptr;
    }
    CHandleLock<TextBlock> b(block);
    *b.Get() = TextBlock{};
    b->chunkCount = 1;
    b->chunks = chunks;
    CHandleLock<TextChunk> chunkTable(chunks);
    chunkTable[0] = TextChunk{0, buffer};
    b->paragraphRunCount = 1;
    b->paragraphRuns = paragraphRuns;
    CHandleLock<FormatRun> firstParagraph(paragraphRuns);
    firstParagraph[0] = FormatRun{0, 0};
    b->charRunCount = 1;
    b->charRuns = charRuns;
    CHandleLock<FormatRun> firstChars(charRuns);
    firstChars[0] = FormatRun{0, 0};
    b->pictures = pictures;
    b->preferredX = -1;
    // Counts the two runs just made. This comes after the last step that can fail, so a failed
    // call leaves the use counts as they were.
    AddUse(TRUE, 0);
    AddUse(FALSE, 0);
    return block;
}

// Frees the block and all it holds. With keepCounts the format records are left alone, which suits
// DisposeContent, where the tables themselves go next; otherwise each run gives back its one use.
void CPenmarkEngine::DisposeTextBlock(HGLOBAL block, BOOL keepCounts) {
    if (!block) return;
    {
        CHandleLock<TextBlock> b(block);
        if (b) {
            if (!keepCounts) {
                CHandleLock<FormatRun> paragraphs(b->paragraphRuns);
                for (int32_t i = 0; paragraphs && i < b->paragraphRunCount; ++i)
                    ReleaseRecord(TRUE, paragraphs[i].index);
                CHandleLock<FormatRun> chars(b->charRuns);
                for (int32_t i = 0; chars && i < b->charRunCount; ++i) ReleaseRecord(FALSE, chars[i].index);
            }
            {
                // The buffers and graphics are reached through these tables, so they are freed
                // before the tables are.
                CHandleLock<TextChunk> chunks(b->chunks);
                for (int32_t i = 0; chunks && i < b->chunkCount; ++i) WeftDisposeIfHandle(chunks[i].buffer);
            }
            {
                CHandleLock<PictureEntry> pictures(b->pictures);
                for (int32_t i = 0; pictures && i < b->pictureCount; ++i) {
                    if (pictures[i].graphic) WeftDisposeGraphic(pictures[i].graphic);
                }
            }
            WeftDisposeIfHandle(b->chunks);
            WeftDisposeIfHandle(b->paragraphRuns);
            WeftDisposeIfHandle(b->charRuns);
            WeftDisposeIfHandle(b->pictures);
        }
    }
    WeftDisposeHandle(block);
    // Only the handle's value is compared here; the block is already gone, and active must not go
    // on naming it.
    if (active == block) active = nullptr;
}

// Also runs on half-built content, since NewContent calls it after a failure, and may be called
// twice: handles are cleared and counts zeroed as it goes.
void CPenmarkEngine::DisposeContent() {
    ForgetHiddenDocuments(FALSE);
    // The use counts are not kept up because both format tables are disposed further down.
    DisposeTextBlock(body, TRUE);
    DisposeTextBlock(header, TRUE);
    DisposeTextBlock(footer, TRUE);
    body = header = footer = nullptr;
    if (pageTable) {
        {
            CHandleLock<HGLOBAL> pages(pageTable);
            for (int32_t i = 0; pages && i < pageCount; ++i) WeftDisposeIfHandle(pages[i]);
        }
        WeftDisposeHandle(pageTable);
    }
    pageTable = nullptr;
    pageCount = 0;
    for (HGLOBAL* h : {&paragraphTable, &fontTable, &headerLayout, &footerLayout, &printRecord}) {
        WeftDisposeIfHandle(*h);
        *h = nullptr;
    }
    paragraphCount = 0;
    fontCount = 0;
    active = nullptr;
}

// Returns a layout with no lines that is marked dirty. The block is allocated at its first size
// and then cut back to the header and one line record.
HGLOBAL CPenmarkEngine::NewPageLayout() {
    HGLOBAL layout = WeftNewHandle(PENMARK_LAYOUT_FIRST_SIZE);
    if (!layout) return nullptr;
    // Shrinking never needs memory; should it fail the block is only larger.
    (void)WeftSetHandleSize(layout, sizeof(PageLayout) + sizeof(LineRecord));
    CHandleLock<PageLayout> page(layout);
    *page.Get() = PageLayout{0, 0, PAGESTATE_DIRTY, 0};
    return layout;
}

BOOL CPenmarkEngine::AddPage() {
    // Keeps the table's size in bytes within 32 bits: with 8-byte handles the limit is 268435455
    // pages.
    if (pageCount >= INT32_MAX / static_cast<int32_t>(sizeof(HGLOBAL))) return FALSE;
    long bytes = static_cast<long>(pageCount + 1) * static_cast<long>(sizeof(HGLOBAL));
    // The table grows before the layout is made. If the layout then fails, nothing has to be
    // undone: the spare slot lies beyond pageCount and is not read.
    if (!EnsureHandleSize(pageTable, bytes)) return FALSE;
    HGLOBAL layout = NewPageLayout();
    if (!layout) return FALSE;
    CHandleLock<HGLOBAL> pages(pageTable);
    pages[pageCount] = layout;
    // Raised only once the slot is filled, so that every counted page has a layout handle.
    ++pageCount;
    InvalidatePages(pageCount - 1);
    return TRUE;
}

// Removes pages from the end and needs at least one page to start with. Asked to remove 9 of 5
// pages, it removes 4.
void CPenmarkEngine::RemovePages(int32_t n) {
    // A document always keeps its first page.
    n = std::clamp(n, 0, pageCount - 1);
    if (n == 0) return;
    {
        CHandleLock<HGLOBAL> pages(pageTable);
        for (int32_t i = pageCount - n; i < pageCount; ++i) WeftDisposeIfHandle(pages[i]);
    }
    // The count drops first, so the disposed handles are out of range even if the table cannot be
    // shrunk.
    pageCount -= n;
    (void)WeftSetHandleSize(pageTable, static_cast<long>(pageCount) * static_cast<long>(sizeof(HGLOBAL)));
    InvalidatePages(pageCount - 1);
}

// An index outside the table reads record 0, which NewContent creates, so the content must exist
// before this is called.
void CPenmarkEngine::GetParagraphFormat(int16_t index, ParagraphFormat* out) const {
    if (index < 0 || index >= paragraphCount) index = 0;
    CHandleLock<ParagraphRecord> table(paragraphTable);
    *out = table[index].format;
}

void CPenmarkEngine::GetCharFormat(int16_t index, CharFormat* out) const {
    // Same fallback as for paragraphs: record 0 stands in for an index out of range.
    if (index < 0 || index >= fontCount) index = 0;
    CHandleLock<CharFormatRecord> table(fontTable);
    *out = table[index].format;
}

// ---- shared records -----------------------------------------------------------------

BOOL CPenmarkEngine::ReserveRecords(BOOL paragraphs, int32_t more) {
    // Only makes room and leaves the counts unchanged. With 10 records and 3 more wanted, it first
    // tries for 20 and, if that fails, settles for 13. The request is capped at the table limit,
    // so near it TRUE can mean fewer new slots than asked for.
    int32_t count = paragraphs ? paragraphCount : fontCount;
    int32_t wanted = std::min(kMaxRecords, count + std::max(more, 0));
    // Room for twice the records when few are there, so that a run of
    // changes does not grow the table each time.
    int32_t target = std::min(kMaxRecords, std::max(wanted, count * 2));
    long size = paragraphs ? sizeof(ParagraphRecord) : sizeof(CharFormatRecord);
    HGLOBAL table = paragraphs ? paragraphTable : fontTable;
    if (EnsureHandleSize(table, target * size)) return TRUE;
    return EnsureHandleSize(table, wanted * size);
}

// Returns the index of a record with this format and counts one use for the caller, to be given
// back with ReleaseRecord. It shares an equal record in use, else refills an unused one, else
// appends. The result is -1 when the table is full or cannot grow.
int16_t CPenmarkEngine::ObtainParagraphRecord(const ParagraphFormat* format) {
    {
        CHandleLock<ParagraphRecord> table(paragraphTable);
        for (int32_t i = 0; i < paragraphCount; ++i) {
            if (table[i].useCount > 0 && SameParagraphFormat(&table[i].format, format)) {
                ++table[i].useCount;
                return static_cast<int16_t>(i);
            }
        }
        // Starts at 1 because record 0 must keep the default format, which GetParagraphFormat
        // falls back on, even while nothing uses it.
        for (int32_t i = 1; i < paragraphCount; ++i) {
            if (table[i].useCount == 0) {
                table[i] = ParagraphRecord{1, *format};
                return static_cast<int16_t>(i);
            }
        }
    }
    if (paragraphCount >= kMaxRecords) return -1;
    if (!EnsureHandleSize(paragraphTable, (paragraphCount + 1) * static_cast<long>(sizeof(ParagraphRecord)))) return -1;
    CHandleLock<ParagraphRecord> table(paragraphTable);
    table[paragraphCount] = ParagraphRecord{1, *format};
    // The old count is the index of the new record; the count goes up only after the record is
    // written.
    return paragraphCount++;
}

// Works as ObtainParagraphRecord does, on the font table: share, then refill, then append, with -1
// for failure.
int16_t CPenmarkEngine::ObtainCharRecord(const CharFormat* format) {
    {
        CHandleLock<CharFormatRecord> table(fontTable);
        for (int32_t i = 0; i < fontCount; ++i) {
            // Records without uses are passed over here, as their formats are leftovers; the next
            // loop may overwrite them.
            if (table[i].useCount > 0 && SameCharFormat(&table[i].format, format)) {
                ++table[i].useCount;
                return static_cast<int16_t>(i);
            }
        }
        for (int32_t i = 1; i < fontCount; ++i) {
            if (table[i].useCount == 0) {
                table[i] = CharFormatRecord{1, *format};
                return static_cast<int16_t>(i);
            }
        }
    }
    if (fontCount >= kMaxRecords) return -1;
    if (!EnsureHandleSize(fontTable, (fontCount + 1) * static_cast<long>(sizeof(CharFormatRecord)))) return -1;
    CHandleLock<CharFormatRecord> table(fontTable);
    table[fontCount] = CharFormatRecord{1, *format};
    return fontCount++;
}

// A record that falls to zero uses stays in place for an Obtain method to refill. The table is not
// compacted, because runs hold indexes into it and those must not shift.
void CPenmarkEngine::ReleaseRecord(BOOL paragraphs, int16_t index) {
    if (paragraphs) {
        if (index < 0 || index >= paragraphCount) return;
        CHandleLock<ParagraphRecord> table(paragraphTable);
        if (table[index].useCount > 0) --table[index].useCount;
    } else {
        if (index < 0 || index >= fontCount) return;
        CHandleLock<CharFormatRecord> table(fontTable);
        if (table[index].useCount > 0) --table[index].useCount;
    }
}

// Used where a further run names a record whose index is already known, which saves the search by
// format.
void CPenmarkEngine::AddUse(BOOL paragraphs, int16_t index) {
    if (paragraphs) {
        if (index < 0 || index >= paragraphCount) return;
        CHandleLock<ParagraphRecord> table(paragraphTable);
        ++table[index].useCount;
    } else {
        if (index < 0 || index >= fontCount) return;
        CHandleLock<CharFormatRecord> table(fontTable);
        ++table[index].useCount;
    }
}

BOOL CPenmarkEngine::SameParagraphFormat(const ParagraphFormat* a, const ParagraphFormat* b) {
    if (a->leftIndent != b->leftIndent || a->rightIndent != b->rightIndent || a->firstIndent != b->firstIndent ||
        a->alignment != b->alignment || a->spacing != b->spacing || a->flags != b->flags ||
        a->tabCount != b->tabCount) {
        return FALSE;
    }
    // Entries past tabCount are not compared, so leftovers there do not make two formats differ.
    // The counts were found equal above, so one bound serves both arrays, and the clamp keeps it
    // inside them.
    int tabs = std::clamp<int>(a->tabCount, 0, PENMARK_TAB_COUNT);
    for (int i = 0; i < tabs; ++i) {
        const TabStop &x = a->tabs[i], &y = b->tabs[i];
        if (x.position != y.position || x.alignment != y.alignment || x.alignChar != y.alignChar ||
            x.leader != y.leader) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CPenmarkEngine::SameCharFormat(const CharFormat* a, const CharFormat* b) {
    if (a->size != b->size || a->style != b->style || a->color != b->color) return FALSE;
    // Names as the toolkit compares them, each cut at its 64 bytes.
    char x[PENMARK_FONT_NAME_SIZE + 1], y[PENMARK_FONT_NAME_SIZE + 1];
    // A name may fill its field with no terminating zero, so both are copied into buffers one byte
    // longer and ended there before the comparison.
    std::memcpy(x, a->name, PENMARK_FONT_NAME_SIZE);
    std::memcpy(y, b->name, PENMARK_FONT_NAME_SIZE);
    x[PENMARK_FONT_NAME_SIZE] = y[PENMARK_FONT_NAME_SIZE] = '\0';
    return WeftCompareStrings(x, y) == 0;
}

void CPenmarkEngine::ShowMessage(int id) {
    char text[WEFT_STRING_SIZE];
    if (DLLGetStrResource(text, id, nullptr) == 0 && id == PENMARK_MSG_NOMEMORY) {
        std::strcpy(text, kNoMemoryText);
    }
    WeftStopAlert(text);
}
