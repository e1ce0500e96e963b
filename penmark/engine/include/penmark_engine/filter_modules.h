#pragma once
// Document filter modules: code modules (".awf") that read and write foreign
// document formats. This header is the whole calling protocol, shared by the
// engine and by modules: the entry, its opcodes and the records exchanged.
// Records that cross into a module keep their exact sizes.
//
// Pictures cross as 32-bit tokens, never as addresses: on export the engine
// numbers each picture it hands over; on import a module first hands the
// picture's graphic stream to the callback of DOCFILTER_IMPORT_READ, which
// answers the token to put in the record. A token the engine did not answer
// in this session, or one used before, is no picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "outside/weft/weft.h"
#include "penmark_engine/content.h"

inline constexpr int DOCFILTER_DESCRIBE = 0;
inline constexpr int DOCFILTER_BEGIN = 1;
inline constexpr int DOCFILTER_END = 2;
inline constexpr int DOCFILTER_ABORT = 3;
inline constexpr int DOCFILTER_IMPORT_OPEN = 8;
inline constexpr int DOCFILTER_IMPORT_PAGESETUP = 9;
inline constexpr int DOCFILTER_IMPORT_NEXTBLOCK = 10;
inline constexpr int DOCFILTER_IMPORT_ENDBLOCK = 11;
inline constexpr int DOCFILTER_IMPORT_READ = 12;
inline constexpr int DOCFILTER_IMPORT_CLOSE = 13;
inline constexpr int DOCFILTER_EXPORT_OPEN = 14;
inline constexpr int DOCFILTER_EXPORT_PAGESETUP = 15;
inline constexpr int DOCFILTER_EXPORT_NEXTBLOCK = 16;
inline constexpr int DOCFILTER_EXPORT_ENDBLOCK = 17;
inline constexpr int DOCFILTER_EXPORT_WRITE = 18;
inline constexpr int DOCFILTER_EXPORT_CLOSE = 19;

inline constexpr int32_t DOCFILTER_DESCRIBE_PARAMETER = 7;  // the parameter of DOCFILTER_DESCRIBE
inline constexpr int DOCFILTER_USERDATA_SIZE = 256;         // the module's scratch area
inline constexpr int DOCFILTER_RECORD_CHARS = 512;          // characters one text record holds
inline constexpr int32_t DOCFILTER_HEADER_HEIGHT = 150;     // an imported header or footer, layout units
inline constexpr int32_t DOCFILTER_CAN_IMPORT = 0x0001;     // FilterInfo flags
inline constexpr char DOCFILTER_PATTERN[] = "*.awf";

// Success 0, failure 2, as the document's import and export answer.
inline constexpr int DOCFILTER_OK = 0;
inline constexpr int DOCFILTER_FAILED = 2;

// The callback of DOCFILTER_EXPORT_WRITE is the position callback:
// callback(position, WeftRect*) fills the rectangle of that character and
// answers 1. The callback of DOCFILTER_IMPORT_READ registers a picture:
// callback(length, stream bytes) answers its token (above 0), or 0 when the
// bytes are no graphic stream. Other calls get no callback (null).
typedef int32_t (*DocFilterCallback)(int32_t value, void* data);
// entry(opcode, callback, buffer, parameter, userData): nonzero on success.
typedef int32_t (*DocFilterEntry)(int32_t opcode, DocFilterCallback callback, void* buffer, int32_t parameter,
                                  void* userData);

// The buffer of DOCFILTER_DESCRIBE; the file specification is filled before the call.
struct FilterInfo {
    char fileSpec[260];
    int32_t reserved;
    int32_t flags;         // DOCFILTER_CAN_IMPORT
    char description[64];  // the file-type name, zero-terminated
    char extension[12];    // zero-terminated
};
static_assert(sizeof(FilterInfo) == 344);

// The buffer of the two page-setup calls: page size and margins in layout
// units and the document flags; for export also the distinct font names of
// the font table, fontCount names of 64 bytes in a Weft block the engine owns.
// On import the engine presets width 0 (keep the page size) and left -1 (keep
// the margins).
struct DocFilterPageSetup {
    int32_t width;
    int32_t height;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t flags;
    int32_t fontCount;  // export only
    HGLOBAL fontNames;  // export only; handed to the module, never taken from it
};

// The block selector of the two NEXTBLOCK calls.
inline constexpr int16_t DOCFILTER_BLOCK_BODY = 0;
inline constexpr int16_t DOCFILTER_BLOCK_HEADER = 1;
inline constexpr int16_t DOCFILTER_BLOCK_FOOTER = 2;

// A picture as it crosses: its token, the offset as in PictureEntry, its size.
struct DocFilterPicture {
    uint32_t token;
    int32_t offset;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(DocFilterPicture) == 16);

// The buffer of DOCFILTER_IMPORT_READ and DOCFILTER_EXPORT_WRITE.
struct DocFilterText {
    char chars[DOCFILTER_RECORD_CHARS];
    int16_t count;
    int16_t reserved;
    CharFormat charFormat;
    ParagraphFormat paragraphFormat;
    DocFilterPicture picture;  // when the record is one CH_PICTURE character
};
static_assert(sizeof(DocFilterText) == 748);
static_assert(offsetof(DocFilterText, count) == 512);
static_assert(offsetof(DocFilterText, charFormat) == 516);
static_assert(offsetof(DocFilterText, paragraphFormat) == 588);
static_assert(offsetof(DocFilterText, picture) == 732);

// Loads a module and describes it: TRUE with `info` filled (its names
// terminated) when the module loads and its description succeeds.
BOOL DescribeDocumentFilter(const WeftFileSpec* module, FilterInfo* info);

// The described modules of a folder, in name order; a filter's number is its
// index. The array grows by an eighth, at least 4 and at most 1024 records.
struct DocumentFilterList {
    std::vector<FilterInfo> filters;
    BOOL loaded = FALSE;
};
// Describes every "*.awf" module of `folder` (with the wait cursor); a
// module that does not load or describe is left out.
void LoadDocumentFilters(const char* folder, DocumentFilterList* list);
