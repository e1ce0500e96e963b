// Document filter modules: describing a module, and importing and exporting a
// document through one. A module is outside code: every count, name, format,
// selector and picture it hands back is bounded before the engine uses it.
#include "penmark_engine/filter_modules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

// What one import or export keeps between the module's calls: the module, its
// scratch area and the pictures that crossed, by token (token n is entry n-1).
struct FilterSession {
    CPenmarkEngine* doc = nullptr;
    HMODULE module = nullptr;
    DocFilterEntry entry = nullptr;
    std::array<char, DOCFILTER_USERDATA_SIZE> userData{};
    std::vector<WeftGraphic> graphics;  // import: not yet taken over; null once used
    int32_t pendingGraphics = 0;        // import: graphics handed over and not yet taken
    bool importing = false;
    TextBlock* block = nullptr;  // export: the block being written

    void CharacterRect(int32_t position, WeftRect* rect) { doc->FilterCharacterRect(block, position, rect); }
    int32_t Call(int32_t opcode, void* buffer, DocFilterCallback callback = nullptr) {
        return entry(opcode, callback, buffer, 0, userData.data());
    }
    ~FilterSession() {
        for (WeftGraphic g : graphics) {
            if (g) WeftDisposeGraphic(g);
        }
        if (module) WeftCloseCode(module);
    }
};

namespace {

// The session whose module is running; the callbacks have no other context.
thread_local FilterSession* t_session = nullptr;

// A module that keeps answering records that hold nothing, or blocks again,
// would keep the import going for ever.
constexpr int32_t kMostEmptyRecords = 4096;
constexpr int kMostExportBlocks = 64;
// Graphics a module may hand over before its records take them.
constexpr int32_t kMostPendingGraphics = 64;

// The largest graphic stream a module may hand over: the stream's head and
// 4096 x 4096 pixels, which is all the stream form allows.
constexpr int32_t kMaxStreamBytes = 16 + 4096 * 4096 * 4;

struct StreamReader {
    const unsigned char* bytes;
    long length;
    long at;
};

long ReadFromBytes(void* data, long length, void* user) {
    auto* reader = static_cast<StreamReader*>(user);
    if (length < 0 || length > reader->length - reader->at) return -1;
    std::memcpy(data, reader->bytes + reader->at, static_cast<size_t>(length));
    reader->at += length;
    return length;
}

// The callback of DOCFILTER_IMPORT_READ: a picture's graphic stream in, a token out.
int32_t RegisterPicture(int32_t length, void* data) {
    FilterSession* session = t_session;
    if (!session || !session->importing || !data || length <= 0 || length > kMaxStreamBytes) return 0;
    if (session->pendingGraphics >= kMostPendingGraphics) return 0;
    StreamReader reader{static_cast<const unsigned char*>(data), length, 0};
    WeftGraphic graphic = WeftReadGraphicStream(ReadFromBytes, &reader);
    if (!graphic) return 0;
    if (reader.at != reader.length || session->graphics.size() >= 0x7FFFFFFF) {  // trailing bytes: not one graphic
        WeftDisposeGraphic(graphic);
        return 0;
    }
    session->graphics.push_back(graphic);
    ++session->pendingGraphics;
    return static_cast<int32_t>(session->graphics.size());
}

// The callback of DOCFILTER_EXPORT_WRITE: the rectangle of a character of the block being written.
int32_t PositionCallback(int32_t position, void* data) {
    FilterSession* session = t_session;
    if (!session || !session->block || !data) return 0;
    position = std::clamp(position, 0, session->block->length);
    WeftRect rect{};
    session->CharacterRect(position, &rect);
    std::memcpy(data, &rect, sizeof rect);
    return 1;
}

// Runs `session`'s module with the session current, so that its callbacks find it.
struct CurrentSession {
    explicit CurrentSession(FilterSession* session) : previous(t_session) { t_session = session; }
    ~CurrentSession() { t_session = previous; }
    FilterSession* previous;
};

BOOL OpenModule(const WeftFileSpec* spec, FilterSession* session) {
    if (!spec) return FALSE;
    FARPROC proc = WeftOpenCode(spec, &session->module);
    if (!proc) {
        if (session->module) WeftCloseCode(session->module);
        session->module = nullptr;
        return FALSE;
    }
    session->entry = reinterpret_cast<DocFilterEntry>(proc);
    return TRUE;
}

template <size_t N>
void Terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// A character format from a module, made one the engine can hold.
void BoundCharFormat(CharFormat* format) {
    Terminate(format->name);
    const int32_t largest = WeftConvertPointSize(500, 1);
    if (format->size < 1) format->size = WeftConvertPointSize(PENMARK_DEFAULT_POINTS, 1);
    format->size = std::min(format->size, largest);
    format->style &= STYLE_BOLD | STYLE_ITALIC | STYLE_UNDERLINE | STYLE_STRIKEOUT | STYLE_WORDUNDERLINE |
                     STYLE_SUPERSCRIPT | STYLE_SUBSCRIPT | STYLE_UPPERCASE | STYLE_LOWERCASE;
    if (format->color < COLOR_WHITE || format->color > COLOR_MAGENTA) format->color = COLOR_BLACK;
}

void BoundParagraphFormat(ParagraphFormat* format) {
    format->tabCount = std::clamp<int16_t>(format->tabCount, 0, PENMARK_TAB_COUNT);
    if (format->alignment < ALIGN_LEFT || format->alignment > ALIGN_JUSTIFY) format->alignment = ALIGN_LEFT;
    if (format->spacing > SPACING_DOUBLE) format->spacing = SPACING_SINGLE;
    for (int i = 0; i < PENMARK_TAB_COUNT; ++i) {
        TabStop& tab = format->tabs[i];
        if (i >= format->tabCount) {
            tab = TabStop{};
            continue;
        }
        if (tab.alignment < TAB_LEFT || tab.alignment > TAB_CHARACTER) tab.alignment = TAB_LEFT;
    }
}

// Characters of a text record the engine may store: no picture code (a
// picture travels as a record of its own) and no control byte it does not know.
bool StorableChar(unsigned char c) {
    return c >= 32 || CPenmarkEngine::IsFieldChar(c) || c == CH_TAB || CPenmarkEngine::IsLineEnd(c);
}

// A path into a record's specification field, cut to the field and terminated.
void CopySpec(const char* path, char* field, size_t size) {
    const size_t n = strnlen(path, size - 1);
    std::memcpy(field, path, n);
    field[n] = '\0';
}

}  // namespace

BOOL DescribeDocumentFilter(const WeftFileSpec* module, FilterInfo* info) {
    FilterSession session;
    if (!OpenModule(module, &session)) return FALSE;
    FilterInfo record{};
    CopySpec(module->path, record.fileSpec, sizeof record.fileSpec);
    session.userData[0] = '\0';
    CurrentSession current(&session);
    if (!session.entry(DOCFILTER_DESCRIBE, nullptr, &record, DOCFILTER_DESCRIBE_PARAMETER, session.userData.data())) {
        return FALSE;
    }
    // The module may have written anywhere in the record: the specification is ours again.
    std::memset(record.fileSpec, 0, sizeof record.fileSpec);
    CopySpec(module->path, record.fileSpec, sizeof record.fileSpec);
    Terminate(record.description);
    Terminate(record.extension);
    *info = record;
    return TRUE;
}

namespace {

struct FilterFolderWalk {
    DocumentFilterList* list;
};

BOOL AddDescribedFilter(const WeftFileSpec* spec, void* user) {
    auto* list = static_cast<FilterFolderWalk*>(user)->list;
    FilterInfo info{};
    if (!DescribeDocumentFilter(spec, &info)) return TRUE;  // skipped, the others go on
    std::vector<FilterInfo>& filters = list->filters;
    if (filters.size() == filters.capacity()) {
        size_t step = std::clamp<size_t>(filters.size() / 8, 4, 1024);
        filters.reserve(filters.size() + step);
    }
    filters.push_back(info);
    return TRUE;
}

}  // namespace

void LoadDocumentFilters(const char* folder, DocumentFilterList* list) {
    int previousCursor = WeftGetCursor();
    WeftSetCursor(WEFT_CURSOR_BUSY);
    list->filters.clear();
    FilterFolderWalk walk{list};
    (void)WeftEnumerateFiles(folder, DOCFILTER_PATTERN, AddDescribedFilter, &walk);
    list->loaded = TRUE;
    WeftSetCursor(previousCursor);
}

// ---- hooks as the engine alone does them -------------------------------------------------

HGLOBAL CPenmarkEngine::MakeFilterBlock(int16_t kind, int32_t height) {
    HGLOBAL existing = kind == BLOCK_HEADER ? header : footer;
    if (existing) return existing;
    return CreateHeaderFooter(kind, height, FALSE);
}

void CPenmarkEngine::FilterCharacterRect(TextBlock* block, int32_t /*position*/, WeftRect* rect) {
    const WeftRect& area = block->kind == BLOCK_HEADER   ? headerRect
                           : block->kind == BLOCK_FOOTER ? footerRect
                                                         : bodyRect;
    int32_t lineHeight = WeftConvertPointSize(PENMARK_DEFAULT_POINTS, 1);
    *rect = {area.left, area.top, area.left + 20, area.top + lineHeight};
}

// ---- import ----------------------------------------------------------------------------

BOOL CPenmarkEngine::ImportBlock(FilterSession* session, TextBlock* block) {
    ParagraphFormat lastParagraph;
    CharFormat lastChar;
    {
        CHandleLock<FormatRun> paragraphs(block->paragraphRuns);
        CHandleLock<FormatRun> chars(block->charRuns);
        GetParagraphFormat(paragraphs[0].index, &lastParagraph);
        GetCharFormat(chars[0].index, &lastChar);
    }
    DocFilterText record;
    int32_t empty = 0;
    for (;;) {
        std::memset(&record, 0, sizeof record);
        record.count = 0;
        if (!session->Call(DOCFILTER_IMPORT_READ, &record, RegisterPicture)) break;
        int32_t count = std::clamp<int32_t>(record.count, 0, DOCFILTER_RECORD_CHARS);
        BoundCharFormat(&record.charFormat);
        BoundParagraphFormat(&record.paragraphFormat);
        WeftGraphic picture = nullptr;
        size_t token = record.picture.token;
        if (count == 1 && static_cast<unsigned char>(record.chars[0]) == CH_PICTURE && token >= 1 &&
            token <= session->graphics.size()) {
            picture = session->graphics[token - 1];  // null when used before
        }
        // The characters to store: a picture's own code, or the text without
        // codes the engine does not keep (a picture code without a graphic among them).
        char text[DOCFILTER_RECORD_CHARS];
        int32_t kept = 0;
        if (picture) {
            text[kept++] = static_cast<char>(CH_PICTURE);
        } else {
            for (int32_t i = 0; i < count; ++i) {
                if (StorableChar(static_cast<unsigned char>(record.chars[i]))) text[kept++] = record.chars[i];
            }
        }
        if (kept == 0) {
            if (++empty > kMostEmptyRecords) return FALSE;
            continue;
        }
        empty = 0;
        int32_t from = block->length;
        if (!InsertText(block, from, kept, text)) return FALSE;
        if (picture) {
            if (!InsertPicture(block, from, picture)) return FALSE;
            session->graphics[token - 1] = nullptr;  // the entry has it now
            --session->pendingGraphics;
        }
        if (!SameParagraphFormat(&record.paragraphFormat, &lastParagraph)) {
            if (!ApplyParagraphAttribute(block, from, from + kept, PARA_ALL, &record.paragraphFormat, FALSE)) {
                return FALSE;
            }
            lastParagraph = record.paragraphFormat;
        }
        if (!SameCharFormat(&record.charFormat, &lastChar)) {
            if (!ApplyCharAttribute(block, from, from + kept, CHAR_ALL, &record.charFormat, STYLEMODE_SET, FALSE)) {
                return FALSE;
            }
            lastChar = record.charFormat;
        }
    }
    return TRUE;
}

int CPenmarkEngine::ImportWithFilter(const WeftFileSpec* file, const WeftFileSpec* module) {
    FilterSession session;
    session.doc = this;
    session.importing = true;
    if (!file || !OpenModule(module, &session)) return DOCFILTER_FAILED;
    CurrentSession current(&session);
    int previousCursor = WeftGetCursor();
    auto fail = [&]() {
        session.Call(DOCFILTER_ABORT, nullptr);
        WeftSetCursor(previousCursor);
        return DOCFILTER_FAILED;
    };
    if (!session.Call(DOCFILTER_BEGIN, nullptr)) return fail();
    WeftSetCursor(WEFT_CURSOR_BUSY);
    WeftFileSpec spec = *file;
    Terminate(spec.path);
    if (!session.Call(DOCFILTER_IMPORT_OPEN, &spec)) return fail();

    DocFilterPageSetup setup{};
    setup.width = 0;
    setup.left = -1;
    setup.flags = flags;
    if (session.Call(DOCFILTER_IMPORT_PAGESETUP, &setup)) {
        // Sizes up to 100 inches; margins that leave a text area.
        constexpr int32_t kLargest = 100 * WEFT_LAYOUT_RESOLUTION;
        if (setup.width > 0 && setup.width <= kLargest && setup.height > 0 && setup.height <= kLargest) {
            pageSize = {setup.width, setup.height};
        }
        if (setup.left >= 0 && setup.top >= 0 && setup.right >= 0 && setup.bottom >= 0 &&
            int64_t{setup.left} + setup.right < pageSize.width && int64_t{setup.top} + setup.bottom < pageSize.height) {
            margins = {setup.left, setup.top, setup.right, setup.bottom};
        }
        // Header and footer flags follow the blocks; spelling is the view's.
        constexpr int32_t kTaken = DOCFLAG_RULER | DOCFLAG_PAGEGUIDES | DOCFLAG_PRINTERPAGE | DOCFLAG_TITLEPAGE;
        flags = (flags & ~kTaken) | (setup.flags & kTaken);
        bodyRect = {margins.left, margins.top, pageSize.width - margins.right, pageSize.height - margins.bottom};
        OnImportedPageSetup();
    }

    bool filledBlocks[3] = {false, false, false};  // each block once
    for (;;) {
        int16_t selector = -1;
        if (!session.Call(DOCFILTER_IMPORT_NEXTBLOCK, &selector)) break;
        HGLOBAL handle = nullptr;
        if (selector >= 0 && selector <= 2) {
            if (filledBlocks[selector]) return fail();
            filledBlocks[selector] = true;
        }
        if (selector == DOCFILTER_BLOCK_BODY) {
            handle = body;
        } else if (selector == DOCFILTER_BLOCK_HEADER || selector == DOCFILTER_BLOCK_FOOTER) {
            handle = MakeFilterBlock(selector == DOCFILTER_BLOCK_HEADER ? BLOCK_HEADER : BLOCK_FOOTER,
                                     DOCFILTER_HEADER_HEIGHT);
        }
        if (!handle) return fail();
        BOOL filled;
        {
            CHandleLock<TextBlock> block(handle);
            filled = block && ImportBlock(&session, block.Get());
        }
        if (!filled) return fail();
        session.Call(DOCFILTER_IMPORT_ENDBLOCK, nullptr);
    }
    session.Call(DOCFILTER_IMPORT_CLOSE, nullptr);
    if (active) {
        CHandleLock<TextBlock> block(active);
        CHandleLock<FormatRun> runs(block->paragraphRuns);
        int32_t offset = 0;
        int32_t run = FindRun(runs.Get(), block->selStart, block->paragraphRunCount, &offset);
        GetParagraphFormat(runs[run].index, &rulerFormat);
    }
    UpdateTypingFormat();
    session.Call(DOCFILTER_END, nullptr);
    WeftSetCursor(previousCursor);
    return DOCFILTER_OK;
}

// ---- export ----------------------------------------------------------------------------

namespace {

// Where each picture of a block stands, with its entry.
std::vector<std::pair<int32_t, PictureEntry>> PictureList(TextBlock* block) {
    std::vector<std::pair<int32_t, PictureEntry>> list;
    if (block->pictureCount <= 0) return list;
    CHandleLock<PictureEntry> pictures(block->pictures);
    int32_t at = 0;
    for (int32_t i = 0; i < block->pictureCount; ++i) {
        at += pictures[i].offset;
        list.emplace_back(at, pictures[i]);
    }
    return list;
}

}  // namespace

BOOL CPenmarkEngine::ExportBlock(FilterSession* session, HGLOBAL handle) {
    CHandleLock<TextBlock> block(handle);
    if (!block) return FALSE;
    session->block = block.Get();
    std::vector<std::pair<int32_t, PictureEntry>> pictures = PictureList(block.Get());
    size_t nextPicture = 0;
    std::vector<FormatRun> paragraphRuns(static_cast<size_t>(block->paragraphRunCount));
    std::vector<FormatRun> charRuns(static_cast<size_t>(block->charRunCount));
    {
        CHandleLock<FormatRun> p(block->paragraphRuns);
        CHandleLock<FormatRun> c(block->charRuns);
        std::copy(p.Get(), p.Get() + paragraphRuns.size(), paragraphRuns.begin());
        std::copy(c.Get(), c.Get() + charRuns.size(), charRuns.begin());
    }
    size_t pRun = 0, cRun = 0;
    int32_t pEnd = paragraphRuns.empty() ? block->length : paragraphRuns[0].length;
    int32_t cEnd = charRuns.empty() ? block->length : charRuns[0].length;
    int32_t position = 0;
    DocFilterText record;
    while (position < block->length) {
        while (pEnd <= position && pRun + 1 < paragraphRuns.size()) pEnd += paragraphRuns[++pRun].length;
        while (cEnd <= position && cRun + 1 < charRuns.size()) cEnd += charRuns[++cRun].length;
        while (nextPicture < pictures.size() && pictures[nextPicture].first < position) ++nextPicture;
        std::memset(&record, 0, sizeof record);
        GetParagraphFormat(paragraphRuns[pRun].index, &record.paragraphFormat);
        GetCharFormat(charRuns[cRun].index, &record.charFormat);
        int32_t end = std::min({position + DOCFILTER_RECORD_CHARS, pEnd, cEnd, block->length});
        if (nextPicture < pictures.size() && pictures[nextPicture].first == position) {
            const PictureEntry& entry = pictures[nextPicture].second;
            session->graphics.push_back(nullptr);  // exported graphics stay the document's
            record.chars[0] = static_cast<char>(CH_PICTURE);
            record.count = 1;
            record.picture = {static_cast<uint32_t>(session->graphics.size()), entry.offset, entry.width, entry.height};
            end = position + 1;
        } else {
            if (nextPicture < pictures.size()) end = std::min(end, pictures[nextPicture].first);
            ReadChars(block.Get(), position, end - position, record.chars);
            // A picture code without its entry has no picture to send.
            int32_t kept = 0;
            for (int32_t i = 0; i < end - position; ++i) {
                if (static_cast<unsigned char>(record.chars[i]) != CH_PICTURE) record.chars[kept++] = record.chars[i];
            }
            std::memset(record.chars + kept, 0, static_cast<size_t>(DOCFILTER_RECORD_CHARS - kept));
            record.count = static_cast<int16_t>(kept);
            if (kept == 0) {
                position = end;
                continue;
            }
        }
        if (!session->Call(DOCFILTER_EXPORT_WRITE, &record, PositionCallback)) break;  // the block ends early
        position = end;
    }
    session->block = nullptr;
    return TRUE;
}

int CPenmarkEngine::ExportWithFilter(const WeftFileSpec* file, const WeftFileSpec* module) {
    FilterSession session;
    session.doc = this;
    if (!file || !OpenModule(module, &session)) return DOCFILTER_FAILED;
    CurrentSession current(&session);
    int previousCursor = WeftGetCursor();
    auto fail = [&]() {
        session.Call(DOCFILTER_ABORT, nullptr);
        WeftSetCursor(previousCursor);
        return DOCFILTER_FAILED;
    };
    if (!session.Call(DOCFILTER_BEGIN, nullptr)) return fail();
    WeftSetCursor(WEFT_CURSOR_BUSY);
    WeftFileSpec spec = *file;
    Terminate(spec.path);
    if (!session.Call(DOCFILTER_EXPORT_OPEN, &spec)) return fail();

    // The distinct font names of the font table.
    std::vector<std::string> names;
    if (fontTable) {
        CHandleLock<CharFormatRecord> fonts(fontTable);
        for (int16_t i = 0; i < fontCount; ++i) {
            if (fonts[i].useCount == 0) continue;
            char name[PENMARK_FONT_NAME_SIZE];
            std::memcpy(name, fonts[i].format.name, sizeof name);
            Terminate(name);
            bool seen = std::any_of(names.begin(), names.end(),
                                    [&](const std::string& n) { return WeftCompareStrings(n.c_str(), name) == 0; });
            if (!seen) names.emplace_back(name);
        }
    }
    DocFilterPageSetup setup{pageSize.width, pageSize.height, margins.left, margins.top,
                             margins.right,  margins.bottom,  flags,        static_cast<int32_t>(names.size()),
                             nullptr};
    setup.fontNames = WeftNewHandle(static_cast<long>(std::max<size_t>(names.size(), 1) * PENMARK_FONT_NAME_SIZE));
    if (!setup.fontNames) return fail();
    {
        CHandleLock<char> block(setup.fontNames);
        for (size_t i = 0; i < names.size(); ++i) {
            std::memcpy(block.Get() + i * PENMARK_FONT_NAME_SIZE, names[i].c_str(), names[i].size() + 1);
        }
    }
    HGLOBAL fontNames = setup.fontNames;  // ours to dispose, whatever the module wrote in the record
    session.Call(DOCFILTER_EXPORT_PAGESETUP, &setup);
    WeftDisposeHandle(fontNames);

    for (int blocks = 0;; ++blocks) {
        int16_t selector = -1;
        if (!session.Call(DOCFILTER_EXPORT_NEXTBLOCK, &selector)) break;
        if (blocks == kMostExportBlocks) return fail();
        HGLOBAL handle = selector == DOCFILTER_BLOCK_BODY     ? body
                         : selector == DOCFILTER_BLOCK_HEADER ? header
                         : selector == DOCFILTER_BLOCK_FOOTER ? footer
                                                              : nullptr;
        if (!handle || !ExportBlock(&session, handle)) return fail();
        session.Call(DOCFILTER_EXPORT_ENDBLOCK, nullptr);
    }
    session.Call(DOCFILTER_EXPORT_CLOSE, nullptr);
    session.Call(DOCFILTER_END, nullptr);
    WeftSetCursor(previousCursor);
    return DOCFILTER_OK;
}
