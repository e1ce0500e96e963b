#pragma once
// The document content model of the word processor: text streams in chunks,
// the runs that tie text to shared paragraph and character formats, pictures,
// page layouts. Every variable-size part lives in a Weft movable block
// (HGLOBAL); a block is locked only for one operation. In-memory records that
// hold a handle keep it at pointer size; none of them is written to a file as is.
#include <cstdint>

#include "outside/weft/weft.h"

// ---- characters --------------------------------------------------------------------
// Text is one Windows-1252 byte per character. Below 32 only these are stored.
inline constexpr unsigned char CH_PICTURE = 0;
inline constexpr unsigned char CH_FIELD_DATE = 1;
inline constexpr unsigned char CH_FIELD_TIME = 2;
inline constexpr unsigned char CH_FIELD_PAGE = 3;
inline constexpr unsigned char CH_FIELD_LONGDATE = 4;
inline constexpr unsigned char CH_TAB = 9;
inline constexpr unsigned char CH_LINEBREAK = 11;
inline constexpr unsigned char CH_PAGEBREAK = 12;
inline constexpr unsigned char CH_PARAGRAPH = 13;

// ---- sizes -------------------------------------------------------------------------
inline constexpr int32_t PENMARK_CHUNK_SIZE = 2048;  // bytes in every chunk buffer
inline constexpr int32_t PENMARK_MAX_PIECE = 32767;  // characters one insertion step stores
inline constexpr int PENMARK_TAB_COUNT = 10;
inline constexpr int PENMARK_FONT_NAME_SIZE = 64;

// ---- formats -----------------------------------------------------------------------
inline constexpr int32_t TAB_LEFT = 0;
inline constexpr int32_t TAB_CENTER = 1;
inline constexpr int32_t TAB_RIGHT = 2;
inline constexpr int32_t TAB_CHARACTER = 3;  // aligned on alignChar

struct TabStop {
    int32_t position;   // from the text area's left edge, ascending within a format
    int32_t alignment;  // TAB_LEFT .. TAB_CHARACTER
    char alignChar;     // "." by default
    char leader;        // 0 none, 1 solid, 2 dashed, 32 none, else that character
};
static_assert(sizeof(TabStop) == 12);

inline constexpr int32_t ALIGN_LEFT = 0;
inline constexpr int32_t ALIGN_CENTER = 1;
inline constexpr int32_t ALIGN_RIGHT = 2;
inline constexpr int32_t ALIGN_JUSTIFY = 3;
inline constexpr int32_t SPACING_SINGLE = 0;
inline constexpr int32_t SPACING_ONEANDHALF = 1;
inline constexpr int32_t SPACING_DOUBLE = 2;  // a negative -n: exactly n layout units per line
inline constexpr int16_t PARAFLAG_KEEPWITHNEXT = 0x0001;

struct ParagraphFormat {
    int32_t leftIndent;   // from the text area's left edge
    int32_t rightIndent;  // from its right edge
    int32_t firstIndent;  // relative to the left indent, may be negative
    int32_t alignment;    // ALIGN_LEFT .. ALIGN_JUSTIFY
    int32_t spacing;      // SPACING_*, or -n
    int16_t flags;        // PARAFLAG_*
    int16_t tabCount;     // 0 .. PENMARK_TAB_COUNT
    TabStop tabs[PENMARK_TAB_COUNT];
};
static_assert(sizeof(ParagraphFormat) == 144);

struct ParagraphRecord {
    int32_t useCount;  // runs naming it in the document's text blocks; 0 = a free slot
    ParagraphFormat format;
};

inline constexpr int16_t STYLE_BOLD = 0x0001;
inline constexpr int16_t STYLE_ITALIC = 0x0002;
inline constexpr int16_t STYLE_UNDERLINE = 0x0004;
inline constexpr int16_t STYLE_STRIKEOUT = 0x0020;
inline constexpr int16_t STYLE_WORDUNDERLINE = 0x0040;
inline constexpr int16_t STYLE_SUPERSCRIPT = 0x0080;
inline constexpr int16_t STYLE_SUBSCRIPT = 0x0100;
inline constexpr int16_t STYLE_UPPERCASE = 0x0200;
inline constexpr int16_t STYLE_LOWERCASE = 0x0400;

inline constexpr int16_t COLOR_WHITE = 0;
inline constexpr int16_t COLOR_BLACK = 1;
inline constexpr int16_t COLOR_RED = 2;
inline constexpr int16_t COLOR_GREEN = 3;
inline constexpr int16_t COLOR_BLUE = 4;
inline constexpr int16_t COLOR_YELLOW = 5;
inline constexpr int16_t COLOR_CYAN = 6;
inline constexpr int16_t COLOR_MAGENTA = 7;

struct CharFormat {
    char name[PENMARK_FONT_NAME_SIZE];  // zero-terminated
    int32_t size;                       // the toolkit's point-size form (WeftConvertPointSize)
    int16_t style;                      // STYLE_* bits
    int16_t color;                      // COLOR_*
};
static_assert(sizeof(CharFormat) == 72);

struct CharFormatRecord {
    int32_t useCount;
    CharFormat format;
};

// ---- text blocks -------------------------------------------------------------------
struct TextChunk {
    int16_t used;    // text bytes at the start of the buffer
    HGLOBAL buffer;  // PENMARK_CHUNK_SIZE bytes
};

struct FormatRun {
    int16_t index;   // into the paragraph or the font table
    int32_t length;  // characters
};

struct PictureEntry {
    WeftGraphic graphic;
    int32_t offset;  // of its character from the previous picture's character (from 0 for the first)
    int32_t width;   // layout units
    int32_t height;
};

// Where the last look-up in a chunk table or run array ended: entry `index`
// starts at character `start`. Edits keep it true, so typing finds its place
// without walking the arrays; { 0, 0 } is always true.
struct PenmarkLookupHint {
    int32_t index;
    int32_t start;
};

inline constexpr int16_t BLOCK_BODY = 0;
inline constexpr int16_t BLOCK_HEADER = 1;
inline constexpr int16_t BLOCK_FOOTER = 2;

struct TextBlock {
    int32_t length;  // characters
    int32_t selStart, selEnd;
    int32_t anchorStart, anchorEnd;
    int32_t chunkCount;
    HGLOBAL chunks;  // TextChunk[chunkCount]
    int32_t paragraphRunCount;
    HGLOBAL paragraphRuns;  // FormatRun[], indexes into the paragraph table
    int32_t charRunCount;
    HGLOBAL charRuns;  // FormatRun[], indexes into the font table
    int32_t pictureCount;
    HGLOBAL pictures;    // PictureEntry[]
    int32_t preferredX;  // kept while the caret moves up and down; -1 none
    int16_t kind;        // BLOCK_*
    uint32_t caretAtNextLine;
    // Look-up hints of the engine (never stored). Code that rewrites the
    // arrays itself calls CPenmarkEngine::ResetLookupHints afterwards.
    PenmarkLookupHint chunkHint;
    PenmarkLookupHint paragraphHint;
    PenmarkLookupHint charHint;
};

// ---- page layouts ------------------------------------------------------------------
inline constexpr int16_t PAGESTATE_VALID = 1;
inline constexpr int16_t PAGESTATE_SHIFTED = 2;
inline constexpr int16_t PAGESTATE_DIRTY = 3;
inline constexpr int16_t PAGESTATE_SHIFTEDDIRTY = 4;
inline constexpr int16_t PAGESTATE_FAILED = 5;

struct LineRecord {
    int32_t start;  // from the page's first character
    int32_t count;  // read as 16-bit
    int32_t justifyExtra;
    int32_t justifyGaps;
    int32_t justifyExtraDevice;
    int32_t tabCount;
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t ascent;
    int32_t bottom;
    int32_t leftDevice;
};
static_assert(sizeof(LineRecord) == 48);

// The head of a PageLayout block; lineCount LineRecords follow it.
struct PageLayout {
    int32_t firstChar;
    int32_t charCount;
    int16_t state;  // PAGESTATE_*
    int16_t lineCount;
};
static_assert(sizeof(PageLayout) == 12);
inline LineRecord* PageLines(PageLayout* layout) { return reinterpret_cast<LineRecord*>(layout + 1); }
inline constexpr long PENMARK_LAYOUT_FIRST_SIZE = 3000;  // room a new layout is allocated with

// ---- document --------------------------------------------------------------------
inline constexpr int32_t DOCFLAG_RULER = 0x01;
inline constexpr int32_t DOCFLAG_PAGEGUIDES = 0x02;
inline constexpr int32_t DOCFLAG_HEADER = 0x04;
inline constexpr int32_t DOCFLAG_FOOTER = 0x08;
inline constexpr int32_t DOCFLAG_PRINTERPAGE = 0x10;
inline constexpr int32_t DOCFLAG_SPELLING = 0x20;
inline constexpr int32_t DOCFLAG_TITLEPAGE = 0x40;

inline constexpr int32_t PENMARK_PAGE_WIDTH = 2550;  // 8.5 x 11 inches
inline constexpr int32_t PENMARK_PAGE_HEIGHT = 3300;
inline constexpr int32_t PENMARK_MARGIN_SIDE = 375;
inline constexpr int32_t PENMARK_MARGIN_TOPBOTTOM = 300;
inline constexpr int32_t PENMARK_DEFAULT_POINTS = 10;
inline constexpr long PENMARK_PRINT_RECORD_SIZE = WEFT_PRINT_RECORD_SIZE;

struct PenmarkSize {
    int32_t width, height;
};

// The creation date and time: the toolkit's record (three 16-bit members and
// a 32-bit one).
using PenmarkDateTime = WeftDateTimeRecord;

// The content fields of a document, in their order.
struct PenmarkContent {
    char databaseId[13];  // 12 characters and a NUL; blanks in a new document
    char contactId[13];
    PenmarkSize pageSize;
    WeftRect margins;
    WeftRect bodyRect;
    WeftRect headerRect;  // 0,0,0,0 when absent
    WeftRect footerRect;
    int16_t paragraphCount;
    int16_t fontCount;
    int16_t reserved;
    int32_t flags;  // DOCFLAG_*
    PenmarkDateTime created;
    char titleBlock[32];  // kept verbatim
    int32_t filledState;  // -1 new; 0 once a template was filled for a contact
    int32_t pageCount;
    char storedContactId[12];  // all zero when none
    int32_t scrollX, scrollY;
    CharFormat typingFormat;
    ParagraphFormat rulerFormat;
    int16_t rulerTabKind;
    int32_t caretShown;
    int32_t typingFormatPending;
    int32_t loaded;
    HGLOBAL paragraphTable;  // ParagraphRecord[paragraphCount]
    HGLOBAL fontTable;       // CharFormatRecord[fontCount]
    HGLOBAL body;            // TextBlock
    HGLOBAL header;          // TextBlock or null
    HGLOBAL footer;          // TextBlock or null
    HGLOBAL pageTable;       // HGLOBAL[pageCount], each a PageLayout
    HGLOBAL headerLayout;    // PageLayout or null
    HGLOBAL footerLayout;
    HGLOBAL active;       // the TextBlock with the caret
    HGLOBAL printRecord;  // the toolkit's print record (WeftNewPrintRecord)
    int32_t caretPhase;
    int32_t caretPage;
    int32_t caretX, caretY, caretHeight;
    int32_t printing;
    CharFormat defaultCharFormat;
    ParagraphFormat defaultParagraphFormat;
    int32_t redrawPending;
};

// ---- attributes ----------------------------------------------------------------------
inline constexpr int PARA_LEFT = 1;
inline constexpr int PARA_RIGHT = 2;
inline constexpr int PARA_FIRST = 3;
inline constexpr int PARA_ALIGN = 4;
inline constexpr int PARA_SPACING = 5;
inline constexpr int PARA_TABS = 6;
inline constexpr int PARA_FLAGS = 7;
inline constexpr int PARA_ALL = 8;
inline constexpr int CHAR_FONT = 1;
inline constexpr int CHAR_SIZE = 2;
inline constexpr int CHAR_STYLE = 3;
inline constexpr int CHAR_COLOR = 4;
inline constexpr int CHAR_ALL = 5;
inline constexpr int STYLEMODE_TOGGLE = 1;
inline constexpr int STYLEMODE_SET = 2;
inline constexpr int STYLEMODE_ADD = 3;
inline constexpr int STYLEMODE_REMOVE = 4;

// Undo kinds the attribute commands start (the undo record keeps the rest).
inline constexpr int UNDO_PARAGRAPH = 3;
inline constexpr int UNDO_STYLE = 4;

// String ids of the engine's messages.
inline constexpr int PENMARK_MSG_NOMEMORY = 1080;  // "Insufficient memory to perform this operation."
