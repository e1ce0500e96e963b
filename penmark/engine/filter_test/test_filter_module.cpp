// A document filter module for the tests, built three ways: the plain test
// filter, one whose description fills every name to the last byte and one
// whose description fails.
//
// Its import format is a line per command:
//   refuse                          the file cannot be opened (first line)
//   setup W H L T R B FLAGS         the page setup answer
//   block N                         the next block's selector
//   text FONT SIZE STYLE ALIGN|TEXT a text record (\r, \t and \f escapes)
//   picture W H                     a picture handed over, then its record
//   forged TOKEN                    a picture record with a token of its own making
//   mixed                           a handed-over picture inside "a?b" (3 characters)
//   reuse                           a picture record with the last token again
//   hostile COUNT                   a record with that count, nothing terminated
//   endless                         empty records without end
//   flood N                         N pictures handed over, the last one's record
// Export writes a line per call: "setup ...", "block N", "write COUNT "FONT"
// STYLE ALIGN TOKEN W H RECT L T R B|TEXT", "end". PENMARK_TEST_FILTER_REFUSE=n
// refuses the nth record of each block; PENMARK_TEST_FILTER_LOG names a file
// that gets every opcode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "penmark_engine/filter_modules.h"
#include "win32/plugin_exports.h"
#include "win32/user.h"

namespace {

// Plays the module's side of the filter protocol with plain text: on import it turns script lines
// into records, on export it writes lines that describe the calls it gets. The entry point logs
// the opcode, deals with describing, beginning and ending itself and passes the rest to the import
// or export half. The position between calls lives in the user data area the engine passes in,
// cleared when a session begins; the script's lines are a global. On export, page setup must come
// before the first block, because its flags decide which blocks follow.
struct State {
    int file;
    int32_t line;       // import: the next line
    int32_t records;    // export: records of this block
    int32_t nextBlock;  // export: 0 body, 1 header, 2 footer, 3 done
    int32_t lastToken;
    int32_t docFlags;
};
// The state is laid over memory the engine passes in, and clearing it at the start of a session
// would run past the end if it were larger.
static_assert(sizeof(State) <= DOCFILTER_USERDATA_SIZE);

// Strings cannot live in the raw memory of State, so the lines sit here and State holds only an
// index. Opening the next import replaces them.
std::vector<std::string> g_lines;  // the import file

State* StateOf(void* userData) { return static_cast<State*>(userData); }

// Opens and closes the file on each call, so the opcodes are on disk by the time a test reads and
// deletes it. Nothing is logged when the variable is unset or empty.
void Log(int32_t opcode) {
    const char* path = std::getenv("PENMARK_TEST_FILTER_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%d ", opcode);
        std::fclose(f);
    }
}

void Write(State* state, const std::string& text) {
    WeftWriteFile(state->file, text.data(), static_cast<long>(text.size()));
}

// r, t and f after a backslash become control characters; any other character stands for itself,
// so two backslashes give one. A lone backslash at the end of the text is kept.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 'r' ? '\r' : c == 't' ? '\t' : c == 'f' ? '\f' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns the callback's answer, which the records then carry as the picture's token, or 0 without
// a callback. The stream is 32 bytes: four header numbers and 2 x 2 pixels of 4 bytes each.
int32_t HandPicture(DocFilterCallback callback, int32_t width, int32_t height) {
    // The graphic stream: size in layout units, 2 x 2 pixels.
    int32_t stream[8] = {width,
                         height,
                         2,
                         2,
                         static_cast<int32_t>(0xFF0000FF),
                         static_cast<int32_t>(0xFF00FF00),
                         static_cast<int32_t>(0xFFFF0000),
                         static_cast<int32_t>(0xFF000000)};
    return callback ? callback(static_cast<int32_t>(sizeof stream), stream) : 0;
}

void FillFormats(DocFilterText* record, const char* font, int32_t size, int16_t style, int32_t align) {
    std::snprintf(record->charFormat.name, sizeof record->charFormat.name, "%s", font);
    record->charFormat.size = size;
    record->charFormat.style = style;
    record->charFormat.color = 1;
    record->paragraphFormat.alignment = align;
}

int32_t ImportRead(State* state, DocFilterCallback callback, DocFilterText* record) {
    if (state->line >= static_cast<int32_t>(g_lines.size())) return 0;
    const std::string& line = g_lines[static_cast<size_t>(state->line)];
    std::istringstream in(line);
    std::string command;
    in >> command;
    // Returns before the line number moves on, so the block line is still there for the next
    // DOCFILTER_IMPORT_NEXTBLOCK to find.
    if (command == "block") return 0;
    // The line number stays put here too, so each read meets the same line again and only the
    // engine can end the loop.
    if (command == "endless") return 1;  // a record of nothing, for ever
    ++state->line;
    FillFormats(record, "Arial", 40, 0, 0);
    if (command == "text") {
        // The first bar ends the fields, so the text itself may hold spaces and further bars. The
        // font is read as one word and cannot contain a space.
        size_t bar = line.find('|');
        std::string head = line.substr(0, bar);
        std::istringstream fields(head);
        std::string font;
        int32_t size = 0, style = 0, align = 0;
        fields >> command >> font >> size >> style >> align;
        std::string text = bar == std::string::npos ? "" : Unescape(line.substr(bar + 1));
        FillFormats(record, font.c_str(), size, static_cast<int16_t>(style), align);
        std::memcpy(record->chars, text.data(), text.size());
        record->count = static_cast<int16_t>(text.size());
    } else if (command == "picture" || command == "mixed") {
        // mixed can be written without a size: reading at the end of the line fails and leaves
        // these values, so its picture is 120 x 90.
        int32_t width = 120, height = 90;
        in >> width >> height;
        state->lastToken = HandPicture(callback, width, height);
        record->picture = {static_cast<uint32_t>(state->lastToken), 0, width, height};
        if (command == "mixed") {
            // Copied by length, because the NUL in the middle, the picture's place, would end a
            // string copy after a.
            std::memcpy(record->chars, "a\0b", 3);
            record->count = 3;
        } else {
            record->count = 1;
        }
    } else if (command == "flood") {
        int32_t n = 0;
        in >> n;
        // Each graphic replaces the token of the one before, so only the last gets a record; after
        // flood 64, 63 are left that no record names.
        for (int32_t i = 0; i < n; ++i) state->lastToken = HandPicture(callback, 10, 10);
        record->count = 1;
        record->picture = {static_cast<uint32_t>(state->lastToken), 0, 10, 10};
    } else if (command == "forged" || command == "reuse") {
        uint32_t token = static_cast<uint32_t>(state->lastToken);
        if (command == "forged") in >> token;
        record->count = 1;
        record->picture = {token, 0, 10, 10};
    } else if (command == "hostile") {
        int32_t count = 0;
        in >> count;
        // No byte is left for a terminator in either array, and the count is whatever the script
        // says, so the engine has to bound both.
        std::memset(record->chars, 'h', sizeof record->chars);
        std::memset(record->charFormat.name, 'F', sizeof record->charFormat.name);
        record->count = static_cast<int16_t>(count);
        record->charFormat.size = -40;
        record->charFormat.color = 50;
        record->paragraphFormat.tabCount = 99;
        record->paragraphFormat.alignment = 77;
    }
    return 1;
}

int32_t Import(int32_t opcode, DocFilterCallback callback, void* buffer, State* state) {
    switch (opcode) {
        // The whole file is read and closed here; the other import opcodes work from g_lines
        // alone. An empty file counts as opened.
        case DOCFILTER_IMPORT_OPEN: {
            int file = WeftOpenFile(static_cast<const WeftFileSpec*>(buffer), WEFT_OPEN_READ);
            if (file <= 0) return 0;
            std::string text;
            char piece[4096];
            long n;
            while ((n = WeftReadFile(file, piece, sizeof piece)) > 0) text.append(piece, static_cast<size_t>(n));
            WeftCloseFile(file);
            g_lines.clear();
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) g_lines.push_back(line);
            state->line = 0;
            return g_lines.empty() || g_lines[0] != "refuse";
        }
        case DOCFILTER_IMPORT_PAGESETUP: {
            auto* setup = static_cast<DocFilterPageSetup*>(buffer);
            // Looks through the lines without touching the line number, so setup can stand
            // anywhere and the first one wins. Without one the answer is 0 and the buffer is
            // unchanged.
            for (const std::string& line : g_lines) {
                std::istringstream in(line);
                std::string command;
                in >> command;
                if (command == "setup") {
                    in >> setup->width >> setup->height >> setup->left >> setup->top >> setup->right >> setup->bottom >>
                        setup->flags;
                    return 1;
                }
            }
            return 0;
        }
        case DOCFILTER_IMPORT_NEXTBLOCK:
            // Skips lines that are not block lines, such as setup, and steps past the one it
            // answers with, so that reading starts on the line after.
            while (state->line < static_cast<int32_t>(g_lines.size())) {
                std::istringstream in(g_lines[static_cast<size_t>(state->line++)]);
                std::string command;
                int16_t selector = 0;
                in >> command >> selector;
                if (command == "block") {
                    *static_cast<int16_t*>(buffer) = selector;
                    return 1;
                }
            }
            return 0;
        case DOCFILTER_IMPORT_READ: return ImportRead(state, callback, static_cast<DocFilterText*>(buffer));
        default: return 1;
    }
}

int32_t Export(int32_t opcode, DocFilterCallback callback, void* buffer, State* state) {
    switch (opcode) {
        case DOCFILTER_EXPORT_OPEN: {
            const auto* spec = static_cast<const WeftFileSpec*>(buffer);
            if (WeftCreateFile(spec) < 0) return 0;
            state->file = WeftOpenFile(spec, WEFT_OPEN_WRITE);
            state->nextBlock = 0;
            return state->file > 0;
        }
        case DOCFILTER_EXPORT_PAGESETUP: {
            auto* setup = static_cast<DocFilterPageSetup*>(buffer);
            state->docFlags = setup->flags;
            std::string line = "setup " + std::to_string(setup->width) + " " + std::to_string(setup->height) + " " +
                               std::to_string(setup->left) + " " + std::to_string(setup->flags) + " fonts";
            // The names form one table of 64 bytes each, so the third starts at byte 128. It is
            // read only between the lock and the unlock. An empty name still adds its space.
            const char* names = static_cast<const char*>(WeftLockHandle(setup->fontNames));
            for (int32_t i = 0; i < setup->fontCount; ++i) line += std::string(" ") + (names + i * 64);
            GlobalUnlock(setup->fontNames);
            Write(state, line + "\n");
            return 1;
        }
        case DOCFILTER_EXPORT_NEXTBLOCK: {
            // The order lets one call skip both: without header and footer, 1 becomes 2, then 3,
            // and the answer is 0. With a footer alone it stops at 2.
            if (state->nextBlock == 1 && !(state->docFlags & DOCFLAG_HEADER)) state->nextBlock = 2;
            if (state->nextBlock == 2 && !(state->docFlags & DOCFLAG_FOOTER)) state->nextBlock = 3;
            // Comes after the flag checks and acts only while the body is due, so a forced 2 is
            // sent even if the document has no footer.
            if (const char* forced = std::getenv("PENMARK_TEST_FILTER_BLOCK"); forced && state->nextBlock == 0) {
                state->nextBlock = std::atoi(forced);
            }
            if (state->nextBlock >= 3) return 0;
            *static_cast<int16_t*>(buffer) = static_cast<int16_t>(state->nextBlock);
            Write(state, "block " + std::to_string(state->nextBlock) + "\n");
            ++state->nextBlock;
            state->records = 0;
            return 1;
        }
        case DOCFILTER_EXPORT_WRITE: {
            // Counted before the refusal, so a value of 2 turns away the second record. Records
            // start at 1, so a variable that reads as 0 refuses none.
            ++state->records;
            const char* refuse = std::getenv("PENMARK_TEST_FILTER_REFUSE");
            if (refuse && std::atoi(refuse) == state->records) return 0;
            const auto* record = static_cast<const DocFilterText*>(buffer);
            WeftRect rect{};
            // On export the callback is called with length 0 to get the record's rectangle. Its
            // answer is printed right after rect, as in rect1.
            int32_t answered = callback ? callback(0, &rect) : 0;
            char head[256];
            std::snprintf(head, sizeof head, "write %d \"%s\" %d %d %u %d %d rect%d %d %d %d %d|", record->count,
                          record->charFormat.name, record->charFormat.style, record->paragraphFormat.alignment,
                          record->picture.token, record->picture.width, record->picture.height, answered, rect.left,
                          rect.top, rect.right, rect.bottom);
            // Built from the count because a picture's character is NUL, which would end a C
            // string; the loop shows it as #.
            std::string text(record->chars, static_cast<size_t>(record->count));
            for (char& c : text) {
                if (c == '\0') c = '#';
            }
            Write(state, head + text + "\n");
            return 1;
        }
        case DOCFILTER_EXPORT_ENDBLOCK: Write(state, "end\n"); return 1;
        case DOCFILTER_EXPORT_CLOSE: WeftCloseFile(state->file); return 1;
        default: return 1;
    }
}

int32_t FilterEntry(int32_t opcode, DocFilterCallback callback, void* buffer, int32_t parameter, void* userData) {
    Log(opcode);
    State* state = StateOf(userData);
    switch (opcode) {
        case DOCFILTER_DESCRIBE: {
            auto* info = static_cast<FilterInfo*>(buffer);
#if defined(TEST_FILTER_FAILS)
            (void)info;
            (void)parameter;
            return 0;
#elif defined(TEST_FILTER_HOSTILE)
            (void)parameter;
            std::memset(info->fileSpec, 'Z', sizeof info->fileSpec);
            std::memset(info->description, 'X', sizeof info->description);
            std::memset(info->extension, 'Y', sizeof info->extension);
            info->flags = 0;
            return 1;
#else
            // This branch does not clear the area itself, so the engine must have done so; a wrong
            // parameter or a leftover first byte makes the description fail.
            if (parameter != DOCFILTER_DESCRIBE_PARAMETER || static_cast<char*>(userData)[0] != '\0') return 0;
            if (!std::strstr(info->fileSpec, ".awf") && !std::strstr(info->fileSpec, ".AWF")) return 0;
            std::snprintf(info->description, sizeof info->description, "Test Document");
            std::snprintf(info->extension, sizeof info->extension, "tfl");
            info->flags = DOCFILTER_CAN_IMPORT;
            return 1;
#endif
        }
        case DOCFILTER_BEGIN: std::memset(userData, 0, sizeof(State)); return 1;
        case DOCFILTER_END:
        case DOCFILTER_ABORT: return 1;
        default:
            // Relies on the import opcodes forming one unbroken range. Everything else goes to the
            // export half, which answers 1 to opcodes it does not know.
            if (opcode >= DOCFILTER_IMPORT_OPEN && opcode <= DOCFILTER_IMPORT_CLOSE) {
                return Import(opcode, callback, buffer, state);
            }
            return Export(opcode, callback, buffer, state);
    }
}

// The entry point is local to this source file, so this table is how it gets out to the engine.
const Win32ExportEntry kExports[] = {{1, "FilterEntry", WIN32_EXPORT_PROC(FilterEntry)}};
const Win32StringEntry kStrings[] = {{1, "test filter"}};

}  // namespace

WIN32_PLUGIN_EXPORTS(kExports, kStrings, nullptr);
