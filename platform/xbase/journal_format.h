#pragma once
// The bytes of a table's rollback journal, and what a rollback accepts from
// them. A journal is a run of batches from offset 0, each a header and its
// entries; it names the files it restores relative to the folder it lies in,
// and a rollback applies nothing from one that names any other file or whose
// entries make no sense. The layout is described in README.md ("Rollback
// journal").
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace xbase::detail {

// The mark of a batch that names its files by bare names in the journal's
// folder, and the one of earlier versions, which named index files by their
// full paths (read still, when those paths lie in the journal's folder).
constexpr char kJournalMagic[4] = {'X', 'B', 'J', 'R'};
constexpr char kJournalMagicOld[4] = {'X', 'B', 'J', 'B'};
constexpr size_t kJournalBatchHeader = 32;
constexpr uint32_t kJournalMaxPayload = 1u << 30;
enum JournalEntryKind : uint8_t { kJournalName = 1, kJournalLength = 2, kJournalBytes = 3 };

// A checksum that tells a batch cut short or overwritten from a whole one.
uint32_t JournalChecksum(const uint8_t* p, size_t n);
// Fills the header of `batch` (its first kJournalBatchHeader bytes; the
// entries follow): mark, number, operation id, payload length and checksums.
void SealJournalBatch(std::vector<uint8_t>& batch, uint32_t number, uint64_t operation, bool old_mark = false);
// Entries, appended to a batch.
void AppendJournalName(std::vector<uint8_t>& batch, int file, const std::string& name);
void AppendJournalLength(std::vector<uint8_t>& batch, int file, uint64_t length);
void AppendJournalBytes(std::vector<uint8_t>& batch, int file, uint64_t offset, const uint8_t* bytes, uint32_t n);

struct JournalRange {
    int file;
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

struct ParsedJournal {
    bool old_mark = false;
    std::map<int, std::string> names;
    std::map<int, uint64_t> lengths;
    std::vector<JournalRange> ranges;
};

enum class JournalVerdict {
    kUnmarked,  // holds nothing to put back: no mark, or shorter than a batch header
    kWhole,     // whole batches from the start (a later batch cut short ends it)
    kCutShort,  // marked, but its first batch is not whole: nothing of it can be put back
    kRefused,   // a whole batch whose entries make no sense
};

// Reads a journal of `size` bytes through `read` (offset, buffer, length:
// false when the bytes cannot be read). A batch that is not whole (past the
// end, a checksum that fails, another operation's) ends the journal: a kill
// cut its write short, and none of its changes began.
JournalVerdict ParseJournal(const std::function<bool(uint64_t, void*, size_t)>& read, uint64_t size,
                            ParsedJournal* out);

// Where a journal lies: its folder (absolute, as the file system names it)
// and the bare names of its data file and of the journal itself.
struct JournalPlace {
    std::string folder;
    std::string data_name;
    std::string journal_name;
};
// From the journal's native path (`<data file>.jnl`); an empty place when
// the path has no bare name.
JournalPlace PlaceOfJournal(const std::string& native_journal_path);
// The name a journal gives a file at `native_path`: its bare name when it
// lies in the journal's folder, else its full path (which a rollback refuses).
std::string JournalNameFor(const JournalPlace& place, const std::string& native_path);
// Whether a bare name is one of the table's files that a journal may name
// besides its data file: a sibling with the data file's base name and an
// extension of its own (not a journal).
bool IsJournalMember(const JournalPlace& place, const std::string& name);

// The files a whole journal restores, as native paths in its folder (file 0,
// the data file, included), or false with the reason when it names anything
// else: a path, "..", another folder, a file that is not the table's, the
// data file under another number, one file twice, or an entry of a file it
// does not name.
bool ResolveJournalFiles(const JournalPlace& place, const ParsedJournal& journal, std::map<int, std::string>* paths,
                         std::string* why);

}  // namespace xbase::detail
