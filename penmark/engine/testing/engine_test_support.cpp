/*
 * Reads a document's blocks and tables directly and turns them into vectors and strings that tests
 * can compare. CheckEngineInvariants is the main entry: it runs CheckBlock on the body, header and
 * footer, tallies the records their runs use, and compares the tallies with the stored use counts.
 * Within a block, the chunks are checked before the text is read through them, and the text before
 * the runs and pictures that refer to it. An empty string means no fault was found; otherwise the
 * first fault is returned. A temporary folder for a whole process is also made here.
 */
#include "engine_test_support.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace penmark_testing {

namespace {

// The two numbers are usually an index and the offending value. One that isn't passed prints as 0,
// so "small chunk buffer (3, 0)" names only chunk 3.
std::string Fault(const char* what, long a = 0, long b = 0) {
    std::ostringstream out;
    out << what << " (" << a << ", " << b << ")";
    return out.str();
}

// Adds to the caller's tallies instead of resetting them, so that calls for several blocks build
// up one total. The range tests keep a bad index from writing outside the vectors.
void CountUses(TextBlock* block, std::vector<int32_t>* paragraphs, std::vector<int32_t>* fonts) {
    for (const FormatRun& run : Runs(block, true)) {
        if (run.index >= 0 && static_cast<size_t>(run.index) < paragraphs->size()) ++(*paragraphs)[run.index];
    }
    for (const FormatRun& run : Runs(block, false)) {
        if (run.index >= 0 && static_cast<size_t>(run.index) < fonts->size()) ++(*fonts)[run.index];
    }
}

// Walks the runs once with a running sum, which at the top of each round is the start of run i.
// Hint, paragraph borders and total length are all checked against it. The text passed in must be
// the whole text of the same block.
std::string CheckRuns(CPenmarkEngine& doc, TextBlock* block, bool paragraphs, const std::string& text) {
    std::vector<FormatRun> runs = Runs(block, paragraphs);
    const char* kind = paragraphs ? "paragraph run" : "character run";
    if (runs.empty()) return std::string(kind) + "s: none";
    int32_t tableCount = paragraphs ? doc.paragraphCount : doc.fontCount;
    const PenmarkLookupHint& hint = paragraphs ? block->paragraphHint : block->charHint;
    int64_t sum = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        // The hint is compared when the walk reaches its run. With lengths 5 and 3, a hint for run
        // 1 must say 5; any other start would send later look-ups to wrong offsets.
        if (hint.index == static_cast<int32_t>(i) && hint.start != sum) {
            return std::string(kind) + " hint: wrong start " + std::to_string(hint.start);
        }
        if (runs[i].index < 0 || runs[i].index >= tableCount) return Fault(kind, static_cast<long>(i), runs[i].index);
        if (runs[i].length < 0) return Fault("negative run", static_cast<long>(i), runs[i].length);
        // Only the last run may be empty, as in a document without text. An empty run further
        // forward would cover no character.
        if (runs[i].length == 0 && i + 1 != runs.size()) return std::string(kind) + " empty before the last";
        // Neighbours with the same record must have been merged into one run.
        if (i > 0 && runs[i].index == runs[i - 1].index) {
            return std::string(kind) + "s " + std::to_string(i - 1) + " and " + std::to_string(i) + " share a record";
        }
        sum += runs[i].length;
        // A paragraph has one format, so a border between paragraph runs must come right after a
        // paragraph end. The last run is exempt because the text needn't end with one.
        if (paragraphs && i + 1 < runs.size()) {
            unsigned char last = sum > 0 ? static_cast<unsigned char>(text[static_cast<size_t>(sum - 1)]) : 0;
            if (!CPenmarkEngine::IsParagraphEnd(last))
                return Fault("paragraph run ends inside a paragraph", static_cast<long>(i), static_cast<long>(sum));
        }
    }
    // An index outside the runs matches no round of the loop, so it needs a test of its own.
    if (hint.index < 0 || hint.index >= static_cast<int32_t>(runs.size()))
        return std::string(kind) + " hint out of range";
    if (sum != block->length) return Fault((std::string(kind) + " sum").c_str(), static_cast<long>(sum), block->length);
    return "";
}

}  // namespace

std::vector<int32_t> ChunkSizes(TextBlock* block) {
    std::vector<int32_t> sizes;
    CHandleLock<TextChunk> chunks(block->chunks);
    for (int32_t i = 0; i < block->chunkCount; ++i) sizes.push_back(chunks[i].used);
    return sizes;
}

// Returns a copy, so the result stays usable after the lock is released and doesn't follow later
// edits.
std::vector<FormatRun> Runs(TextBlock* block, bool paragraphs) {
    int32_t n = paragraphs ? block->paragraphRunCount : block->charRunCount;
    CHandleLock<FormatRun> runs(paragraphs ? block->paragraphRuns : block->charRuns);
    return std::vector<FormatRun>(runs.Get(), runs.Get() + n);
}

// Position i in the result belongs to record i, and records with no users are listed too, as 0.
std::vector<int32_t> UseCounts(CPenmarkEngine& doc, bool paragraphs) {
    std::vector<int32_t> counts;
    if (paragraphs) {
        CHandleLock<ParagraphRecord> table(doc.paragraphTable);
        for (int32_t i = 0; i < doc.paragraphCount; ++i) counts.push_back(table[i].useCount);
    } else {
        CHandleLock<CharFormatRecord> table(doc.fontTable);
        for (int32_t i = 0; i < doc.fontCount; ++i) counts.push_back(table[i].useCount);
    }
    return counts;
}

// Goes through the engine's own ReadChars, so comparing the result with a model tests reading as
// well as storing.
std::string BlockText(CPenmarkEngine& doc, TextBlock* block) {
    std::string text(static_cast<size_t>(block->length), '\0');
    doc.ReadChars(block, 0, block->length, text.data());
    return text;
}

// The order matters: each step relies on what the earlier ones have established, such as a table
// large enough for its count before its entries are read.
std::string CheckBlock(CPenmarkEngine& doc, TextBlock* block) {
    if (block->chunkCount < 1) return "no chunk";
    if (WeftGetHandleSize(block->chunks) < block->chunkCount * static_cast<long>(sizeof(TextChunk))) {
        return "chunk table smaller than its count";
    }
    int64_t sum = 0;
    {
        CHandleLock<TextChunk> chunks(block->chunks);
        for (int32_t i = 0; i < block->chunkCount; ++i) {
            if (block->chunkHint.index == i && block->chunkHint.start != sum)
                return Fault("chunk hint start", i, block->chunkHint.start);
            int32_t used = chunks[i].used;
            if (used < 0 || used > PENMARK_CHUNK_SIZE) return Fault("chunk size", i, used);
            // The first chunk may be empty, either because there is no text or because its
            // characters were deleted. Later ones must be removed when they run empty.
            if (used == 0 && i > 0) return Fault("empty chunk after the first", i, block->chunkCount);
            // Each buffer has full size however little of it is used, so text can be added to a
            // chunk without growing it.
            if (WeftGetHandleSize(chunks[i].buffer) < PENMARK_CHUNK_SIZE) return Fault("small chunk buffer", i);
            sum += used;
        }
    }
    if (block->chunkHint.index < 0 || block->chunkHint.index >= block->chunkCount) return "chunk hint out of range";
    if (sum != block->length) return Fault("chunk sum", static_cast<long>(sum), block->length);
    std::string text = BlockText(doc, block);
    for (bool paragraphs : {true, false}) {
        std::string fault = CheckRuns(doc, block, paragraphs, text);
        if (!fault.empty()) return fault;
    }
    int32_t zeros = 0;
    for (char c : text) {
        // Without the cast, a byte such as 0xE9 would be negative where char is signed and would
        // be taken for a control byte.
        unsigned char u = static_cast<unsigned char>(c);
        if (u == CH_PICTURE) ++zeros;
        if (u < 32 && u != CH_PICTURE && !CPenmarkEngine::IsFieldChar(u) && u != CH_TAB && u != CH_LINEBREAK &&
            u != CH_PAGEBREAK && u != CH_PARAGRAPH) {
            return Fault("control byte stored", u);
        }
    }
    // Picture characters and picture entries must pair up one to one. Equal counts here, together
    // with the positions below, prove it.
    if (zeros != block->pictureCount) return Fault("pictures against picture characters", block->pictureCount, zeros);
    if (block->pictureCount > 0) {
        CHandleLock<PictureEntry> pictures(block->pictures);
        int32_t at = 0;
        for (int32_t i = 0; i < block->pictureCount; ++i) {
            // Offsets are distances from the previous picture, so 2 and 3 mean positions 2 and 5.
            // The first may be 0, but a later 0 would put two pictures on one character.
            if (i > 0 && pictures[i].offset <= 0) return Fault("pictures out of order", i, pictures[i].offset);
            at += pictures[i].offset;
            if (at < 0 || at >= block->length || text[static_cast<size_t>(at)] != static_cast<char>(CH_PICTURE)) {
                return Fault("picture not on a picture character", i, at);
            }
            if (!pictures[i].graphic) return Fault("picture without a graphic", i);
        }
    }
    return "";
}

// Blocks come first because their runs must have valid indexes before uses are counted. The
// tallies start at zero, with one slot for each record.
std::string CheckEngineInvariants(CPenmarkEngine& doc) {
    std::vector<int32_t> paragraphs(static_cast<size_t>(doc.paragraphCount)), fonts(static_cast<size_t>(doc.fontCount));
    if (WeftGetHandleSize(doc.paragraphTable) < doc.paragraphCount * static_cast<long>(sizeof(ParagraphRecord)) ||
        WeftGetHandleSize(doc.fontTable) < doc.fontCount * static_cast<long>(sizeof(CharFormatRecord))) {
        return "a table smaller than its count";
    }
    for (HGLOBAL handle : {doc.body, doc.header, doc.footer}) {
        if (!handle) continue;
        CHandleLock<TextBlock> block(handle);
        std::string fault = CheckBlock(doc, block.Get());
        if (!fault.empty()) return fault;
        CountUses(block.Get(), &paragraphs, &fonts);
    }
    std::vector<int32_t> paragraphUses = UseCounts(doc, true), fontUses = UseCounts(doc, false);
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        // A stored count that is too high keeps a record nobody uses, and one that is too low lets
        // a record go while a run still names it. The message gives the stored count, not the
        // tally.
        if (paragraphs[i] != paragraphUses[i])
            return Fault("paragraph record use count", static_cast<long>(i), paragraphUses[i]);
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] != fontUses[i]) return Fault("font record use count", static_cast<long>(i), fontUses[i]);
    }
    if (doc.pageCount < 1) return "no page";
    return "";
}

// Two equal images mean that a failed or undone edit left the content as it was. Chunk sizes,
// hints, the modified count and page data are left out, so those may differ.
std::string ContentImage(CPenmarkEngine& doc) {
    std::ostringstream out;
    auto bytes = [&](const void* data, size_t n) {
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    };
    for (HGLOBAL handle : {doc.body, doc.header, doc.footer}) {
        if (!handle) {
            // A missing block gives "-", which keeps it distinct from an existing block with no
            // text.
            out << "-";
            continue;
        }
        CHandleLock<TextBlock> block(handle);
        out << "|" << block->length << ":" << BlockText(doc, block.Get());
        for (bool paragraphs : {true, false}) {
            for (const FormatRun& run : Runs(block.Get(), paragraphs))
                out << "[" << run.index << "," << run.length << "]";
        }
        CHandleLock<PictureEntry> pictures(block->pictures);
        for (int32_t i = 0; i < block->pictureCount; ++i) {
            out << "<" << pictures[i].offset << "," << pictures[i].width << "," << pictures[i].height << ">";
        }
    }
    out << "|" << doc.paragraphCount << "," << doc.fontCount;
    {
        CHandleLock<ParagraphRecord> table(doc.paragraphTable);
        // The records go in as raw bytes, so use counts and padding are compared along with the
        // formats.
        for (int32_t i = 0; i < doc.paragraphCount; ++i) bytes(&table[i], sizeof(ParagraphRecord));
    }
    {
        CHandleLock<CharFormatRecord> table(doc.fontTable);
        for (int32_t i = 0; i < doc.fontCount; ++i) bytes(&table[i], sizeof(CharFormatRecord));
    }
    return out.str();
}

// Gives the format of the character at the position, because FindRun picks the following run at a
// border. With bold from 4 to 10, position 9 is bold and 10 isn't. No hint is passed, so the
// block's own stays untouched. The block needs at least one run.
CharFormat CharFormatOfRunAt(CPenmarkEngine& doc, TextBlock* block, int32_t position) {
    int32_t offset;
    std::vector<FormatRun> runs = Runs(block, false);
    int32_t i = CPenmarkEngine::FindRun(runs.data(), position, static_cast<int32_t>(runs.size()), &offset);
    CharFormat f;
    doc.GetCharFormat(runs[static_cast<size_t>(i)].index, &f);
    return f;
}

// At the start of a paragraph this gives that paragraph's format, not the one before it.
ParagraphFormat ParagraphFormatOfRunAt(CPenmarkEngine& doc, TextBlock* block, int32_t position) {
    int32_t offset;
    std::vector<FormatRun> runs = Runs(block, true);
    int32_t i = CPenmarkEngine::FindRun(runs.data(), position, static_cast<int32_t>(runs.size()), &offset);
    ParagraphFormat f;
    doc.GetParagraphFormat(runs[static_cast<size_t>(i)].index, &f);
    return f;
}

namespace {

// Ties the folder's life to an object: made on construction, deleted with all its contents on
// destruction.
struct RunFolder {
    std::string path;
    RunFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/penmark-fuzz-XXXXXX";
        // mkdtemp replaces the six X's in place, so path then holds the real name. The process
        // stops on failure because nothing could be stored under the unfilled template.
        if (!mkdtemp(path.data())) std::abort();
        std::filesystem::create_directories(path + "/session");
        // The 1 overwrites a value inherited from the environment, so the session folder lies
        // inside this run's own folder.
        setenv("COMPANION_SESSION", (path + "/session").c_str(), 1);
    }
    ~RunFolder() {
        // The overload with an error code reports a failed removal without throwing, and an
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

// The folder is made on the first call and shared by later ones in the same process. It is removed
// at normal exit, but an abort or crash leaves it on disk, since static objects aren't destroyed
// then.
const std::string& FuzzRunFolder() {
    static RunFolder folder;
    return folder.path;
}

}  // namespace penmark_testing
