// The native document format of ".wpa" documents and ".tpl" templates: the
// content, field by field, little-endian and without padding. The reader
// trusts nothing in the file: every count, index, length and bound is checked
// against the file and against what was read before anything is allocated
// for it, so that a damaged or hostile document answers "bad format" instead
// of taking the program down.
#include <algorithm>
#include <cstring>
#include <vector>

#include "native_file.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

using penmark_engine::CNativeFile;

// "ZELW" from the most significant byte down; on disk it reads "WLEZ".
constexpr uint32_t NATIVE_MAGIC = (uint32_t{'Z'} << 24) | (uint32_t{'E'} << 16) | (uint32_t{'L'} << 8) | 'W';
// The reader accepts this number alone, and the fields carry no tags, so their order and widths in
// the writer and the reader are the format. A change to one side must be made on the other as
// well.
constexpr int16_t kNativeVersion = 5;

// These kinds choose how a value in memory becomes bytes; they are not stored. A measure is an
// int32_t in memory and two bytes on disk, a point takes four bytes and a rectangle eight.
constexpr int FIELD_RAW = 1;
constexpr int FIELD_INT16 = 2;
constexpr int FIELD_INT32 = 3;
constexpr int FIELD_MEASURE = 4;
constexpr int FIELD_POINT = 5;
constexpr int FIELD_RECT = 6;

// kReadError also answers a file that ends too early, since a read past the end fails like any
// other. kBadFormat is for bytes that could be read but do not make sense.
constexpr int kReadOk = 0;
constexpr int kBadFormat = 1;
constexpr int kReadError = 2;
constexpr int kNoMemory = 3;

// Sizes on disk, which the reader uses to test counts against the bytes left. A paragraph record
// has 18 bytes before its tab stops (4 for the use count, five measures, two int16), which leaves
// 60 for stops of 6 bytes. A font record has 10 bytes besides its name, which leaves 64 for it.
// Two paragraphs and three fonts thus need 2 * 78 + 3 * 74 = 378 bytes. They must follow any
// change to the fields written.
constexpr int64_t kParagraphRecordBytes = 78;
constexpr int64_t kFontRecordBytes = 74;
// An index of two bytes and a length of four.
constexpr int64_t kRunBytes = 6;
// An offset of four bytes, then width and height as measures of two; the graphic's stream follows
// directly.
constexpr int64_t kPictureHeadBytes = 8;
constexpr long kGraphicHeadBytes = 16;  // the toolkit's stream opens with four int32
constexpr int32_t kMaxGraphicUnits = 32767;
constexpr int32_t kMaxGraphicPixels = 4096;
// The stored page count only says how many layouts to make ahead of the
// layout; a file cannot make more than this.
constexpr int32_t kMaxPagesHint = 100000;

// Writes the low 16 bits, lowest byte first, whatever the byte order of the machine. The bits
// above are dropped, which Put32 relies on when it passes the whole value for the low half:
// 0x12345678 becomes 78 56 34 12.
void Put16(unsigned char* out, uint32_t v) {
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* out, uint32_t v) {
    Put16(out, v);
    Put16(out + 2, v >> 16);
}
// The cast to int16_t brings the sign back: the bytes FE FF give 0xFFFE, which is -2.
int16_t Get16(const unsigned char* in) { return static_cast<int16_t>(in[0] | (in[1] << 8)); }
// Each byte is widened to uint32_t before its shift, because a top byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
int32_t Get32(const unsigned char* in) {
    return static_cast<int32_t>(static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                                (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24));
}

// The strict comparisons refuse a rectangle without width or height, while its edges may lie on
// the page's own. The body needs this; the header and footer rectangles only go through
// RectOrdered, so they may be empty.
bool RectInside(const WeftRect& r, const PenmarkSize& page) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= page.width &&
           r.bottom <= page.height;
}
bool RectOrdered(const WeftRect& r) { return r.left <= r.right && r.top <= r.bottom; }

// The toolkit's stream calls this for each piece. Going through the same CNativeFile keeps the
// graphic's bytes in order with the fields still waiting in the buffer; a write straight to the
// file would overtake them. -1 reports the failure.
long WriteGraphicPiece(void* data, long length, void* user) {
    return static_cast<CNativeFile*>(user)->Write(data, length) ? length : -1;
}
// Reads through the same buffer and count of bytes left as the fields, so a graphic cannot run
// past the end of the file and the next field starts where the stream stopped.
long ReadGraphicPiece(void* data, long length, void* user) {
    return static_cast<CNativeFile*>(user)->Read(data, length) ? length : -1;
}

// One bit for each code below 32 that may stand in a stored text; a code whose bit is clear makes
// the document bad format. A new control code must be added here, or documents that hold it can be
// written but not read back.
constexpr uint32_t kStoredControls = (1u << CH_PICTURE) | (1u << CH_FIELD_DATE) | (1u << CH_FIELD_TIME) |
                                     (1u << CH_FIELD_PAGE) | (1u << CH_FIELD_LONGDATE) | (1u << CH_TAB) |
                                     (1u << CH_LINEBREAK) | (1u << CH_PAGEBREAK) | (1u << CH_PARAGRAPH);

// False when `text` holds a control byte that is never stored; the positions
// of its code-0 characters (from `start`) go to `pictureAt`. Most of a text
// holds no byte below 32, so it is tested eight bytes at a time and only the
// bytes that may be below 32 are looked at.
bool CheckControl(unsigned char c, int32_t position, std::vector<int32_t>* pictureAt) {
    // `c` must be below 32, which both calls test first: a shift of a 32-bit value by 32 or more
    // is undefined.
    if (!((kStoredControls >> c) & 1)) return false;
    if (c == CH_PICTURE) pictureAt->push_back(position);
    return true;
}

bool ScanControls(const char* text, int32_t count, int32_t start, std::vector<int32_t>* pictureAt) {
    constexpr uint64_t kSpaces = 0x2020202020202020ULL, kHighs = 0x8080808080808080ULL;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t x;
        std::memcpy(&x, bytes + i, sizeof x);
        // A high bit for each byte below 32 (and perhaps for a byte above
        // one, through the borrow; those are passed over below).
        uint64_t below = (x - kSpaces) & ~x & kHighs;
        // Each marked byte has one bit set, so its place is the number of zeros under that bit
        // divided by 8, and clearing the lowest bit moves on to the next. With the bytes 09 20,
        // the first borrows from the second and both are marked; the test `c < 32` then lets the
        // space pass. The lowest byte of `x` must be the first in memory, as on a little-endian
        // machine.
        while (below) {
            int k = __builtin_ctzll(below) / 8;
            below &= below - 1;
            unsigned char c = bytes[i + k];
            if (c < 32 && !CheckControl(c, start + i + k, pictureAt)) return false;
        }
    }
    // The last bytes, up to seven, that do not fill a group of eight; reading eight there could
    // run past the buffer.
    for (; i < count; ++i) {
        if (bytes[i] < 32 && !CheckControl(bytes[i], start + i, pictureAt)) return false;
    }
    return true;
}

}  // namespace

// ---- fields ------------------------------------------------------------------------------

BOOL CPenmarkEngine::WriteField(CNativeFile& file, const void* address, long bytes, int type, BOOL convert) {
    // `bytes` counts for FIELD_RAW alone; the other kinds take their width from `type`, so the
    // address must hold the matching type. The value is copied out first, which needs no alignment
    // and lets the conversion work on the copy while the document keeps its own units.
    unsigned char out[8];
    switch (type) {
        case FIELD_RAW: return file.Write(address, bytes) ? TRUE : FALSE;
        case FIELD_INT16: {
            int16_t v;
            std::memcpy(&v, address, sizeof v);
            Put16(out, static_cast<uint16_t>(v));
            return file.Write(out, 2) ? TRUE : FALSE;
        }
        case FIELD_INT32: {
            int32_t v;
            std::memcpy(&v, address, sizeof v);
            Put32(out, static_cast<uint32_t>(v));
            return file.Write(out, 4) ? TRUE : FALSE;
        }
        case FIELD_MEASURE: {
            int32_t v;
            std::memcpy(&v, address, sizeof v);
            if (convert) WeftConvertHorzUnit(&v, WEFT_TO_STORED);
            // A measure comes back unchanged only when its converted value lies between -32768 and
            // 32767, as the reader extends the sign from these 16 bits.
            Put16(out, static_cast<uint32_t>(v));  // the low half
            return file.Write(out, 2) ? TRUE : FALSE;
        }
        case FIELD_POINT: {
            WeftPoint p;
            std::memcpy(&p, address, sizeof p);
            if (convert) WeftConvertPoint(&p, WEFT_TO_STORED);
            Put16(out, static_cast<uint32_t>(p.x));
            Put16(out + 2, static_cast<uint32_t>(p.y));
            return file.Write(out, 4) ? TRUE : FALSE;
        }
        case FIELD_RECT: {
            WeftRect r;
            std::memcpy(&r, address, sizeof r);
            if (convert) WeftConvertRect(&r, WEFT_TO_STORED);
            Put16(out, static_cast<uint32_t>(r.left));
            Put16(out + 2, static_cast<uint32_t>(r.top));
            Put16(out + 4, static_cast<uint32_t>(r.right));
            Put16(out + 6, static_cast<uint32_t>(r.bottom));
            return file.Write(out, 8) ? TRUE : FALSE;
        }
        default: return FALSE;
    }
}

// The mirror of WriteField: the same `type` and `convert` must be given for a field on both sides.
// When the bytes are not there it returns FALSE and leaves the target as it was.
BOOL CPenmarkEngine::ReadField(CNativeFile& file, void* address, long bytes, int type, BOOL convert) {
    unsigned char in[8];
    switch (type) {
        case FIELD_RAW: return file.Read(address, bytes) ? TRUE : FALSE;
        case FIELD_INT16: {
            if (!file.Read(in, 2)) return FALSE;
            int16_t v = Get16(in);
            std::memcpy(address, &v, sizeof v);
            return TRUE;
        }
        case FIELD_INT32: {
            if (!file.Read(in, 4)) return FALSE;
            int32_t v = Get32(in);
            std::memcpy(address, &v, sizeof v);
            return TRUE;
        }
        case FIELD_MEASURE: {
            if (!file.Read(in, 2)) return FALSE;
            // The bytes F0 FF give -16, so a negative indent stays negative. The conversion comes
            // after the widening and therefore works on the full 32-bit value.
            int32_t v = Get16(in);  // sign-extended
            if (convert) WeftConvertHorzUnit(&v, WEFT_FROM_STORED);
            std::memcpy(address, &v, sizeof v);
            return TRUE;
        }
        case FIELD_POINT: {
            if (!file.Read(in, 4)) return FALSE;
            WeftPoint p{Get16(in), Get16(in + 2)};
            if (convert) WeftConvertPoint(&p, WEFT_FROM_STORED);
            std::memcpy(address, &p, sizeof p);
            return TRUE;
        }
        case FIELD_RECT: {
            if (!file.Read(in, 8)) return FALSE;
            WeftRect r{Get16(in), Get16(in + 2), Get16(in + 4), Get16(in + 6)};
            if (convert) WeftConvertRect(&r, WEFT_FROM_STORED);
            std::memcpy(address, &r, sizeof r);
            return TRUE;
        }
        default: return FALSE;
    }
}

// ---- writing -------------------------------------------------------------------------------

int CPenmarkEngine::WriteNative(int file) {
    // The writer starts at the file's current position and neither seeks nor cuts the file, so
    // both are up to the caller. ReadNative, in contrast, always starts at byte 0.
    CNativeFile out(file);
    int32_t flagsOut = flags;
    // A flag without its block would announce a block the file does not hold.
    if (!header) flagsOut &= ~DOCFLAG_HEADER;
    // The flags are cleared in the local copy, so saving does not change the document's own. The
    // copy also decides further down which blocks are written, so the two cannot disagree.
    if (!footer) flagsOut &= ~DOCFLAG_FOOTER;
    int16_t version = kNativeVersion;
    WeftPoint page{pageSize.width, pageSize.height};
    // The chain of && fixes the order of the fields and stops at the first that fails. ReadNative
    // takes them in this same order, and no field can be moved here alone.
    bool ok =
        WriteField(out, &NATIVE_MAGIC, 4, FIELD_INT32, FALSE) && WriteField(out, &version, 2, FIELD_INT16, FALSE) &&
        WriteField(out, &page, 8, FIELD_POINT, TRUE) && WriteField(out, &margins, 16, FIELD_RECT, TRUE) &&
        WriteField(out, &bodyRect, 16, FIELD_RECT, TRUE) && WriteField(out, &headerRect, 16, FIELD_RECT, TRUE) &&
        WriteField(out, &footerRect, 16, FIELD_RECT, TRUE) && WriteField(out, &paragraphCount, 2, FIELD_INT16, FALSE) &&
        WriteField(out, &fontCount, 2, FIELD_INT16, FALSE) && WriteField(out, &reserved, 2, FIELD_INT16, FALSE) &&
        WriteField(out, &flagsOut, 4, FIELD_INT32, FALSE) && WriteField(out, &created.year, 2, FIELD_INT16, FALSE) &&
        WriteField(out, &created.month, 2, FIELD_INT16, FALSE) &&
        WriteField(out, &created.day, 2, FIELD_INT16, FALSE) &&
        WriteField(out, &created.seconds, 4, FIELD_INT32, FALSE) &&
        WriteField(out, titleBlock, sizeof titleBlock, FIELD_RAW, FALSE) &&
        WriteField(out, &filledState, 4, FIELD_INT32, FALSE) && WriteField(out, &pageCount, 4, FIELD_INT32, FALSE) &&
        WriteField(out, storedContactId, sizeof storedContactId, FIELD_RAW, FALSE);
    if (ok) {
        // The record always takes its full size on disk: a missing handle gives zeros, a shorter
        // one is filled up with zeros and a longer one is cut. The size stored ahead lets the
        // reader skip a record of another size.
        int16_t size = PENMARK_PRINT_RECORD_SIZE;
        unsigned char record[PENMARK_PRINT_RECORD_SIZE] = {};
        if (printRecord) {
            long have = std::min<long>(WeftGetHandleSize(printRecord), PENMARK_PRINT_RECORD_SIZE);
            CHandleLock<unsigned char> locked(printRecord);
            if (locked && have > 0) std::memcpy(record, locked.Get(), static_cast<size_t>(have));
        }
        ok = WriteField(out, &size, 2, FIELD_INT16, FALSE) && WriteField(out, record, sizeof record, FIELD_RAW, FALSE);
    }
    if (ok) {
        CHandleLock<ParagraphRecord> table(paragraphTable);
        for (int32_t i = 0; ok && i < paragraphCount; ++i) {
            const ParagraphRecord& r = table[i];
            const ParagraphFormat& f = r.format;
            // Indents are measures in page units and are converted; alignment and spacing are
            // stored as they stand, only narrowed to 16 bits. The use count is written too, but
            // the reader counts it afresh.
            ok = WriteField(out, &r.useCount, 4, FIELD_INT32, FALSE) &&
                 WriteField(out, &f.leftIndent, 4, FIELD_MEASURE, TRUE) &&
                 WriteField(out, &f.rightIndent, 4, FIELD_MEASURE, TRUE) &&
                 WriteField(out, &f.firstIndent, 4, FIELD_MEASURE, TRUE) &&
                 WriteField(out, &f.alignment, 4, FIELD_MEASURE, FALSE) &&
                 WriteField(out, &f.spacing, 4, FIELD_MEASURE, FALSE) &&
                 WriteField(out, &f.flags, 2, FIELD_INT16, FALSE) &&
                 WriteField(out, &f.tabCount, 2, FIELD_INT16, FALSE);
            // All the tab stops are written, not just the first `tabCount`, so that each record
            // has the same length and the reader can test the whole table with one multiplication.
            for (int t = 0; ok && t < PENMARK_TAB_COUNT; ++t) {
                const TabStop& tab = f.tabs[t];
                ok = WriteField(out, &tab.position, 4, FIELD_MEASURE, TRUE) &&
                     WriteField(out, &tab.alignment, 4, FIELD_MEASURE, FALSE) &&
                     WriteField(out, &tab.alignChar, 1, FIELD_RAW, FALSE) &&
                     WriteField(out, &tab.leader, 1, FIELD_RAW, FALSE);
            }
        }
    }
    if (ok) {
        CHandleLock<CharFormatRecord> table(fontTable);
        for (int32_t i = 0; ok && i < fontCount; ++i) {
            const CharFormatRecord& r = table[i];
            ok = WriteField(out, &r.useCount, 4, FIELD_INT32, FALSE) &&
                 WriteField(out, r.format.name, PENMARK_FONT_NAME_SIZE, FIELD_RAW, FALSE) &&
                 WriteField(out, &r.format.size, 4, FIELD_MEASURE, TRUE) &&
                 WriteField(out, &r.format.style, 2, FIELD_INT16, FALSE) &&
                 WriteField(out, &r.format.color, 2, FIELD_INT16, FALSE);
        }
    }
    // The blocks come after both tables because the runs in them hold table indexes, which the
    // reader can only check once the tables' counts are known. The order body, header, footer is
    // fixed as well.
    ok = ok && WriteTextBlock(out, body);
    if (ok && (flagsOut & DOCFLAG_HEADER)) ok = WriteTextBlock(out, header);
    if (ok && (flagsOut & DOCFLAG_FOOTER)) ok = WriteTextBlock(out, footer);
    // The tail of the document is still in the buffer here, so a full disk may only show now.
    // `loaded` is set after this, and a failed save leaves it alone.
    ok = ok && out.Flush();
    if (!ok) return 1;
    loaded = 1;
    return 0;
}

// Layout of a block: eight int32 values, the kind, the caret byte, the paragraph runs, the
// character runs, the pictures and last the text. A missing handle fails the save.
BOOL CPenmarkEngine::WriteTextBlock(CNativeFile& out, HGLOBAL handle) {
    if (!handle) return FALSE;
    CHandleLock<TextBlock> block(handle);
    unsigned char caretByte = static_cast<unsigned char>(block->caretAtNextLine);
    bool ok = WriteField(out, &block->length, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->selStart, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->selEnd, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->anchorStart, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->anchorEnd, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->paragraphRunCount, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->charRunCount, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->pictureCount, 4, FIELD_INT32, FALSE) &&
              WriteField(out, &block->kind, 2, FIELD_INT16, FALSE) && WriteField(out, &caretByte, 1, FIELD_RAW, FALSE);
    // Both kinds of run share one layout, so one loop writes them; the count is picked by
    // comparing the handle. The reader expects the paragraph runs first.
    for (HGLOBAL runsHandle : {block->paragraphRuns, block->charRuns}) {
        int32_t count = runsHandle == block->paragraphRuns ? block->paragraphRunCount : block->charRunCount;
        CHandleLock<FormatRun> runs(runsHandle);
        for (int32_t i = 0; ok && i < count; ++i) {
            ok = WriteField(out, &runs[i].index, 2, FIELD_INT16, FALSE) &&
                 WriteField(out, &runs[i].length, 4, FIELD_INT32, FALSE);
        }
    }
    if (ok && block->pictureCount > 0) {
        CHandleLock<PictureEntry> pictures(block->pictures);
        for (int32_t i = 0; ok && i < block->pictureCount; ++i) {
            const PictureEntry& p = pictures[i];
            // A picture without a graphic fails the save, since the reader expects a stream behind
            // each entry. The offset is the distance from the picture before, not a position in
            // the text.
            ok = WriteField(out, &p.offset, 4, FIELD_INT32, FALSE) &&
                 WriteField(out, &p.width, 4, FIELD_MEASURE, FALSE) &&
                 WriteField(out, &p.height, 4, FIELD_MEASURE, FALSE) && p.graphic &&
                 WeftWriteGraphicStream(p.graphic, WriteGraphicPiece, &out) >= 0;
        }
    }
    if (ok) {
        CHandleLock<TextChunk> chunks(block->chunks);
        for (int32_t i = 0; ok && i < block->chunkCount; ++i) {
            CHandleLock<char> text(chunks[i].buffer);
            // Only the used part of each chunk is written, so the text is one unbroken stretch on
            // disk. The reader cuts it into chunks anew, and two chunks with 300 and 200 bytes in
            // use come back as 500 bytes in a row.
            ok = WriteField(out, text.Get(), chunks[i].used, FIELD_RAW, FALSE);
        }
    }
    return ok ? TRUE : FALSE;
}

// ---- reading -------------------------------------------------------------------------------

int CPenmarkEngine::ReadNative(int file) {
    // Fills an engine on which NewContent has succeeded. Many fields go straight into the members,
    // so any result other than kReadOk leaves the content partly replaced and not fit for use as a
    // document.
    loaded = 1;
    if (!paragraphTable || !fontTable || !pageTable) return kNoMemory;  // NewContent did not succeed
    // StartReading measures from the current position, so the file has to be rewound before it.
    if (WeftSetFilePos(file, WEFT_FROM_START, 0) != 0) return kReadError;
    CNativeFile in(file);
    if (!in.StartReading()) return kReadError;

    uint32_t magic = 0;
    if (!ReadField(in, &magic, 4, FIELD_INT32, FALSE)) return kReadError;
    if (magic != NATIVE_MAGIC) return kBadFormat;
    int16_t version = 0;
    if (!ReadField(in, &version, 2, FIELD_INT16, FALSE)) return kReadError;
    if (version != kNativeVersion) return kBadFormat;

    WeftPoint page{};
    int32_t storedPages = 0;
    // Kept aside until the geometry and the counts have passed, so that a file refused there does
    // not change the stored id.
    char storedId[sizeof storedContactId];
    if (!ReadField(in, &page, 8, FIELD_POINT, TRUE) || !ReadField(in, &margins, 16, FIELD_RECT, TRUE) ||
        !ReadField(in, &bodyRect, 16, FIELD_RECT, TRUE) || !ReadField(in, &headerRect, 16, FIELD_RECT, TRUE) ||
        !ReadField(in, &footerRect, 16, FIELD_RECT, TRUE)) {
        return kReadError;
    }
    int16_t fileParagraphs = 0, fileFonts = 0;
    if (!ReadField(in, &fileParagraphs, 2, FIELD_INT16, FALSE) || !ReadField(in, &fileFonts, 2, FIELD_INT16, FALSE) ||
        !ReadField(in, &reserved, 2, FIELD_INT16, FALSE) || !ReadField(in, &flags, 4, FIELD_INT32, FALSE) ||
        !ReadField(in, &created.year, 2, FIELD_INT16, FALSE) || !ReadField(in, &created.month, 2, FIELD_INT16, FALSE) ||
        !ReadField(in, &created.day, 2, FIELD_INT16, FALSE) ||
        !ReadField(in, &created.seconds, 4, FIELD_INT32, FALSE) ||
        !ReadField(in, titleBlock, sizeof titleBlock, FIELD_RAW, FALSE) ||
        !ReadField(in, &filledState, 4, FIELD_INT32, FALSE) || !ReadField(in, &storedPages, 4, FIELD_INT32, FALSE) ||
        !ReadField(in, storedId, sizeof storedId, FIELD_RAW, FALSE)) {
        return kReadError;
    }
    // The sizes were converted as they were read, so the checks below compare page and rectangles
    // in the same units.
    pageSize = {page.x, page.y};
    // The geometry the layout divides and steps by must make sense.
    if (pageSize.width <= 0 || pageSize.height <= 0 || !RectInside(bodyRect, pageSize) || !RectOrdered(headerRect) ||
        !RectOrdered(footerRect)) {
        return kBadFormat;
    }
    // Each block has at least one run of either kind, and each run needs a record to point to, so
    // an empty table could not serve even an empty text.
    if (fileParagraphs < 1 || fileFonts < 1) return kBadFormat;
    std::memcpy(storedContactId, storedId, sizeof storedId);
    // An id with no byte set leaves the `contactId` the engine already has; only `storedContactId`
    // takes it over.
    if (std::any_of(storedId, storedId + sizeof storedId, [](char c) { return c != 0; })) {
        std::memcpy(contactId, storedId, sizeof storedId);
    }

    // Page layouts ahead of the layout; the stored count is only a hint.
    int64_t pagesWanted = std::clamp<int64_t>(storedPages, 1, std::min<int64_t>(kMaxPagesHint, in.Remaining() + 1));
    // The `+ 1` keeps the upper bound at 1 or more, as std::clamp needs a lower bound that is not
    // above the upper. A stored count of 5000000 with 2000 bytes left asks for 2001 pages, and a
    // negative one asks for 1. Pages that already exist count toward the total.
    while (pageCount < pagesWanted) {
        if (!AddPage()) return kNoMemory;
    }

    int16_t printSize = 0;
    if (!ReadField(in, &printSize, 2, FIELD_INT16, FALSE)) return kReadError;
    // A record of the expected size replaces the one held. With any other size the bytes are
    // skipped, the present record stays, and DOCFLAG_PRINTERPAGE is dropped because the file
    // brought no usable record for it.
    if (printSize == PENMARK_PRINT_RECORD_SIZE) {
        if (!printRecord) printRecord = WeftNewHandle(PENMARK_PRINT_RECORD_SIZE);
        if (!printRecord || !EnsureHandleSize(printRecord, PENMARK_PRINT_RECORD_SIZE)) return kNoMemory;
        CHandleLock<unsigned char> record(printRecord);
        if (!ReadField(in, record.Get(), PENMARK_PRINT_RECORD_SIZE, FIELD_RAW, FALSE)) return kReadError;
    } else {
        flags &= ~DOCFLAG_PRINTERPAGE;
        // Tested apart from Skip, which would also refuse a negative length but would make it look
        // like a read error.
        if (printSize < 0) return kBadFormat;
        if (!in.Skip(printSize)) return kReadError;
    }

    // The two tables: their counts must fit in what the file still holds.
    if (fileParagraphs * kParagraphRecordBytes + fileFonts * kFontRecordBytes > in.Remaining()) return kBadFormat;
    if (!EnsureHandleSize(paragraphTable, fileParagraphs * static_cast<long>(sizeof(ParagraphRecord))))
        return kNoMemory;
    // The count is raised only after the handle has room for that many records, so it never
    // reaches past the memory. ReadTextBlock later uses it as the limit for run indexes.
    paragraphCount = fileParagraphs;
    {
        CHandleLock<ParagraphRecord> table(paragraphTable);
        for (int32_t i = 0; i < paragraphCount; ++i) {
            ParagraphRecord& r = table[i];
            std::memset(&r, 0, sizeof r);  // padding too: records are compared byte for byte
            ParagraphFormat& f = r.format;
            if (!ReadField(in, &r.useCount, 4, FIELD_INT32, FALSE) ||
                !ReadField(in, &f.leftIndent, 4, FIELD_MEASURE, TRUE) ||
                !ReadField(in, &f.rightIndent, 4, FIELD_MEASURE, TRUE) ||
                !ReadField(in, &f.firstIndent, 4, FIELD_MEASURE, TRUE) ||
                !ReadField(in, &f.alignment, 4, FIELD_MEASURE, FALSE) ||
                !ReadField(in, &f.spacing, 4, FIELD_MEASURE, FALSE) ||
                !ReadField(in, &f.flags, 2, FIELD_INT16, FALSE) || !ReadField(in, &f.tabCount, 2, FIELD_INT16, FALSE)) {
                return kReadError;
            }
            // The writer stores every slot, so every slot is read, used or not, to arrive at the
            // next record.
            for (int t = 0; t < PENMARK_TAB_COUNT; ++t) {
                TabStop& tab = f.tabs[t];
                if (!ReadField(in, &tab.position, 4, FIELD_MEASURE, TRUE) ||
                    !ReadField(in, &tab.alignment, 4, FIELD_MEASURE, FALSE) ||
                    !ReadField(in, &tab.alignChar, 1, FIELD_RAW, FALSE) ||
                    !ReadField(in, &tab.leader, 1, FIELD_RAW, FALSE)) {
                    return kReadError;
                }
            }
            if (f.tabCount < 0 || f.tabCount > PENMARK_TAB_COUNT || f.alignment < ALIGN_LEFT ||
                f.alignment > ALIGN_JUSTIFY) {
                return kBadFormat;
            }
            // Only the stops in use are checked; the slots behind `tabCount` may hold any
            // alignment. The count had to pass its own range check first, or this loop could leave
            // the array.
            for (int t = 0; t < f.tabCount; ++t) {
                if (f.tabs[t].alignment < TAB_LEFT || f.tabs[t].alignment > TAB_CHARACTER) return kBadFormat;
            }
        }
    }
    if (!EnsureHandleSize(fontTable, fileFonts * static_cast<long>(sizeof(CharFormatRecord)))) return kNoMemory;
    fontCount = fileFonts;
    {
        CHandleLock<CharFormatRecord> table(fontTable);
        for (int32_t i = 0; i < fontCount; ++i) {
            CharFormatRecord& r = table[i];
            std::memset(&r, 0, sizeof r);
            if (!ReadField(in, &r.useCount, 4, FIELD_INT32, FALSE) ||
                !ReadField(in, r.format.name, PENMARK_FONT_NAME_SIZE, FIELD_RAW, FALSE) ||
                !ReadField(in, &r.format.size, 4, FIELD_MEASURE, TRUE) ||
                !ReadField(in, &r.format.style, 2, FIELD_INT16, FALSE) ||
                !ReadField(in, &r.format.color, 2, FIELD_INT16, FALSE)) {
                return kReadError;
            }
            // The name fills a fixed field, and a zero byte must be somewhere within it, or code
            // that reads it as a C string would run on into the fields behind it.
            if (!std::memchr(r.format.name, 0, PENMARK_FONT_NAME_SIZE) || r.format.color < COLOR_WHITE ||
                r.format.color > COLOR_MAGENTA) {
                return kBadFormat;
            }
            r.format.size = WeftConvertPointSize(WeftConvertPointSize(r.format.size, 0), 1);
        }
    }

    // The constructor's body gives way to the file's; the use counts are
    // counted again from the runs read, whatever the file says of them.
    DisposeTextBlock(body, TRUE);
    // The old block is gone, so both handles are cleared before anything can fail: an early return
    // then leaves null rather than a handle to a disposed block.
    body = nullptr;
    active = nullptr;
    int result = ReadTextBlock(in, BLOCK_BODY, &body);
    if (result != kReadOk) return result;
    // The flag comes from the file and announces the block that follows. The header must be read
    // before the footer, as nothing but the block's kind tells them apart, and ReadTextBlock
    // refuses the wrong kind.
    if (flags & DOCFLAG_HEADER) {
        result = ReadTextBlock(in, BLOCK_HEADER, &header);
        if (result != kReadOk) return result;
        headerLayout = NewPageLayout();
        if (!headerLayout) return kNoMemory;
        CHandleLock<TextBlock> block(header);
        ShiftAllLayouts(block.Get());
    }
    if (flags & DOCFLAG_FOOTER) {
        result = ReadTextBlock(in, BLOCK_FOOTER, &footer);
        if (result != kReadOk) return result;
        footerLayout = NewPageLayout();
        if (!footerLayout) return kNoMemory;
        CHandleLock<TextBlock> block(footer);
        ShiftAllLayouts(block.Get());
    }
    {
        CHandleLock<ParagraphRecord> paragraphs(paragraphTable);
        CHandleLock<CharFormatRecord> fonts(fontTable);
        // Cleared first, then raised by one for each run that names the record: a font named by
        // two runs in the body and one in the header ends at 3, and one that no run names stays at
        // 0.
        for (int32_t i = 0; i < paragraphCount; ++i) paragraphs[i].useCount = 0;
        for (int32_t i = 0; i < fontCount; ++i) fonts[i].useCount = 0;
        for (HGLOBAL handle : {body, header, footer}) {
            if (!handle) continue;
            CHandleLock<TextBlock> block(handle);
            CHandleLock<FormatRun> paragraphRuns(block->paragraphRuns);
            // The index needs no test here, because ReadTextBlock refused every run whose index
            // lay outside its table.
            for (int32_t i = 0; i < block->paragraphRunCount; ++i) ++paragraphs[paragraphRuns[i].index].useCount;
            CHandleLock<FormatRun> charRuns(block->charRuns);
            for (int32_t i = 0; i < block->charRunCount; ++i) ++fonts[charRuns[i].index].useCount;
        }
    }

    // `active` has been null since the old body went; it is set again only now, with all the
    // blocks read and the use counts right.
    active = body;
    {
        CHandleLock<TextBlock> block(body);
        CHandleLock<FormatRun> runs(block->paragraphRuns);
        int32_t offset;
        // The ruler shows the paragraph where the stored selection starts. The block has at least
        // one run and `selStart` lies within the text, both checked on reading, so there is a run
        // to find.
        int32_t i = FindRun(runs.Get(), block->selStart, block->paragraphRunCount, &offset);
        GetParagraphFormat(runs[i].index, &rulerFormat);
    }
    UpdateTypingFormat();
    {
        CHandleLock<TextBlock> block(body);
        ShiftAllLayouts(block.Get());
    }
    return kReadOk;
}

// Works from the cheap checks to the costly ones: the head alone, then the sizes against the file,
// then runs, pictures and text as they are read, and at the end what only runs, pictures and text
// together can show. The paragraph and font tables must be in place before the call.
int CPenmarkEngine::ReadTextBlock(CNativeFile& in, int16_t kind, HGLOBAL* made) {
    std::vector<int32_t> codeZeros;
    std::vector<int32_t>* pictureAt = &codeZeros;
    int32_t head[8];  // length, selection, anchor, the three counts
    int16_t fileKind = 0;
    unsigned char caretByte = 0;
    for (int32_t& field : head) {
        if (!ReadField(in, &field, 4, FIELD_INT32, FALSE)) return kReadError;
    }
    if (!ReadField(in, &fileKind, 2, FIELD_INT16, FALSE) || !ReadField(in, &caretByte, 1, FIELD_RAW, FALSE)) {
        return kReadError;
    }
    const int32_t length = head[0], selStart = head[1], selEnd = head[2], anchorStart = head[3], anchorEnd = head[4];
    const int32_t paragraphRuns = head[5], charRuns = head[6], pictureCount = head[7];
    // A picture takes up one character, so there cannot be more pictures than characters. The
    // selection and the anchor must each be in order and may end at `length`, just behind the last
    // character.
    if (fileKind != kind || length < 0 || paragraphRuns < 1 || charRuns < 1 || pictureCount < 0 ||
        pictureCount > length || selStart < 0 || selStart > selEnd || selEnd > length || anchorStart < 0 ||
        anchorStart > anchorEnd || anchorEnd > length) {
        return kBadFormat;
    }
    // The fewest bytes such a block can take. With 2 paragraph runs, 3 character runs, 1 picture
    // and 100 characters that is 5 * 6 + 24 + 100 = 154. The sums are made in 64 bits, since
    // counts near the top of int32 would overflow and could pass the test.
    int64_t least = (int64_t{paragraphRuns} + charRuns) * kRunBytes +
                    int64_t{pictureCount} * (kPictureHeadBytes + kGraphicHeadBytes) + length;
    if (least > in.Remaining()) return kBadFormat;

    HGLOBAL handle = WeftNewHandle(sizeof(TextBlock));
    if (!handle) return kNoMemory;
    *made = handle;  // owned by the content from here on, so a failure below leaves nothing behind
    CHandleLock<TextBlock> block(handle);
    *block.Get() = TextBlock{};
    block->preferredX = -1;
    // The rest of the block starts empty: its counts are raised below only as entries are filled
    // in, so after a failure they cover no entry that was not read.
    block->kind = kind;
    block->caretAtNextLine = caretByte;

    // Runs: indexes inside their table, lengths that add up to the text, no
    // empty run but the last one.
    struct RunSide {
        int32_t count;
        int32_t tableCount;
        HGLOBAL* handle;
        int32_t* blockCount;
    };
    // The paragraph and character runs differ only in their counts, their table and where the
    // handle goes, so one loop reads and checks both, in the order in which they were written.
    RunSide sides[2] = {{paragraphRuns, paragraphCount, &block->paragraphRuns, &block->paragraphRunCount},
                        {charRuns, fontCount, &block->charRuns, &block->charRunCount}};
    for (RunSide& side : sides) {
        *side.handle = WeftNewHandle(side.count * static_cast<long>(sizeof(FormatRun)));
        if (!*side.handle) return kNoMemory;
        CHandleLock<FormatRun> runs(*side.handle);
        // Kept in 64 bits, because many runs near the int32 limit could wrap around and seem to
        // match `length`.
        int64_t sum = 0;
        for (int32_t i = 0; i < side.count; ++i) {
            runs[i] = FormatRun{0, 0};
            if (!ReadField(in, &runs[i].index, 2, FIELD_INT16, FALSE) ||
                !ReadField(in, &runs[i].length, 4, FIELD_INT32, FALSE)) {
                *side.blockCount = i;
                return kReadError;
            }
            bool lastRun = i == side.count - 1;
            // Two neighbours with the same index are refused: they would be one run cut in two. A
            // length of zero is left to the last run, which is also how an empty text is stored:
            // one run of length 0.
            if (runs[i].index < 0 || runs[i].index >= side.tableCount || runs[i].length < 0 ||
                (runs[i].length == 0 && !lastRun) || (i > 0 && runs[i].index == runs[i - 1].index)) {
                *side.blockCount = i;
                return kBadFormat;
            }
            sum += runs[i].length;
        }
        *side.blockCount = side.count;
        // For a text of 10 characters, runs of 4 and 6 pass, while 4 and 5 would leave the last
        // character without a format.
        if (sum != length) return kBadFormat;
    }

    // Pictures: each stands on a code-0 character; their graphics come from
    // the toolkit's stream, whose size is checked against the file first.
    block->pictures = WeftNewHandle(pictureCount * static_cast<long>(sizeof(PictureEntry)));
    if (!block->pictures) return kNoMemory;
    for (int32_t i = 0; i < pictureCount; ++i) {
        // The graphic handle starts out null and the entry stays local until its graphic has been
        // read, so the block never counts a half-made picture.
        PictureEntry entry{};
        if (!ReadField(in, &entry.offset, 4, FIELD_INT32, FALSE) ||
            !ReadField(in, &entry.width, 4, FIELD_MEASURE, FALSE) ||
            !ReadField(in, &entry.height, 4, FIELD_MEASURE, FALSE)) {
            return kReadError;
        }
        unsigned char graphicHead[kGraphicHeadBytes];
        // Peek leaves the read position where it is, because the toolkit's own reader has to see
        // these 16 bytes again as the start of its stream.
        if (!in.Peek(graphicHead, kGraphicHeadBytes)) return kReadError;
        // The stream opens with two sizes in units and then two in pixels.
        int32_t units[2] = {Get32(graphicHead), Get32(graphicHead + 4)};
        int32_t pixels[2] = {Get32(graphicHead + 8), Get32(graphicHead + 12)};
        // The pixels are counted at 4 bytes each: 100 by 50 needs 16 + 20000 bytes still in the
        // file. The negative and upper limits come first, so the product stays at 4096 * 4096 * 4
        // = 67108864 at most before it is compared.
        if (units[0] < 0 || units[1] < 0 || units[0] > kMaxGraphicUnits || units[1] > kMaxGraphicUnits ||
            pixels[0] < 0 || pixels[1] < 0 || pixels[0] > kMaxGraphicPixels || pixels[1] > kMaxGraphicPixels ||
            kGraphicHeadBytes + int64_t{pixels[0]} * pixels[1] * 4 > in.Remaining()) {
            return kBadFormat;
        }
        entry.graphic = WeftReadGraphicStream(ReadGraphicPiece, &in);
        if (!entry.graphic) return kNoMemory;
        CHandleLock<PictureEntry> pictures(block->pictures);
        pictures[i] = entry;
        // Raised after the entry is stored, so the count covers just the pictures that own a
        // graphic if a later one fails.
        block->pictureCount = i + 1;
    }

    // The text, chunk after chunk.
    int32_t chunkCount = length == 0 ? 1 : (length + PENMARK_CHUNK_SIZE - 1) / PENMARK_CHUNK_SIZE;
    // The count is rounded up: a text of exactly PENMARK_CHUNK_SIZE bytes takes one chunk and one
    // more byte takes two. An empty text still gets one chunk, with nothing used.
    block->chunks = WeftNewHandle(chunkCount * static_cast<long>(sizeof(TextChunk)));
    if (!block->chunks) return kNoMemory;
    {
        CHandleLock<TextChunk> chunks(block->chunks);
        int32_t left = length;
        for (int32_t i = 0; i < chunkCount; ++i) {
            // Each buffer has the full chunk size, also the last one that is only partly used.
            HGLOBAL buffer = WeftNewHandle(PENMARK_CHUNK_SIZE);
            if (!buffer) return kNoMemory;
            auto used = static_cast<int16_t>(std::min(left, PENMARK_CHUNK_SIZE));
            // The buffer goes into the table and is counted before its text is read, so the block
            // owns it if the read fails. `used` stays 0 until the bytes are really there.
            chunks[i] = TextChunk{0, buffer};
            block->chunkCount = i + 1;
            CHandleLock<char> text(buffer);
            if (!ReadField(in, text.Get(), used, FIELD_RAW, FALSE)) return kReadError;
            chunks[i].used = used;
            // Checked while the bytes are at hand: only the codes below 32
            // that mean something may be stored; code 0 marks a picture.
            if (!ScanControls(text.Get(), used, length - left, pictureAt) ||
                static_cast<int32_t>(pictureAt->size()) > pictureCount) {
                // More code-0 characters than picture entries end the read at once, which also
                // keeps the list of positions from growing with the text. Too few are found by
                // CheckReadBlock. Positions count from the start of the text: `length - left` is
                // where this chunk begins, so `left` must not be lowered before the scan.
                return kBadFormat;
            }
            left -= used;
        }
    }
    // Set only now that all the text is in its chunks; until then the block counts as having no
    // text. The selection and anchor were checked against this same length at the start.
    block->length = length;
    block->selStart = selStart;
    block->selEnd = selEnd;
    block->anchorStart = anchorStart;
    block->anchorEnd = anchorEnd;
    ResetLookupHints(block.Get());
    return CheckReadBlock(block.Get(), *pictureAt);
}

// What only the text can show (`pictureAt` holds where its code-0 characters are): paragraph runs end at paragraph
// ends, and the code-0 characters and the picture entries stand on each other one to one.
int CPenmarkEngine::CheckReadBlock(TextBlock* block, const std::vector<int32_t>& pictureAt) {
    // With the counts equal, the loop below can use one index for both lists and stay inside each.
    if (static_cast<int32_t>(pictureAt.size()) != block->pictureCount) return kBadFormat;
    {
        CHandleLock<PictureEntry> pictures(block->pictures);
        int64_t at = 0;
        for (int32_t i = 0; i < block->pictureCount; ++i) {
            // An offset is the distance from the picture before, so 5 and 3 put pictures at 5 and
            // 8. Only the first may be 0, for a picture at the very start of the text; a later 0
            // would put two on one character.
            if (pictures[i].offset < 0 || (i > 0 && pictures[i].offset == 0)) return kBadFormat;
            at += pictures[i].offset;
            if (at != pictureAt[static_cast<size_t>(i)]) return kBadFormat;
        }
    }
    CHandleLock<FormatRun> runs(block->paragraphRuns);
    int32_t end = 0;
    // The last run is left out, as it ends with the text and needs no paragraph end there.
    for (int32_t i = 0; i + 1 < block->paragraphRunCount; ++i) {
        end += runs[i].length;
        // With runs of 6 and 4, the character at position 5 must end a paragraph. `end - 1` is a
        // valid position: runs other than the last are not empty, and the lengths add up to the
        // text.
        if (!IsParagraphEnd(CharAt(block, end - 1))) return kBadFormat;
    }
    return kReadOk;
}
