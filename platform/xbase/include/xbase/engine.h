#pragma once
// The engine context: the settings that every file opened in it follows, the
// error code that callers read and clear, and the list of files it has open.
// Releasing a context closes every file still open in it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xbase {

// Results and error codes of engine operations. Negative values are failures
// and are also left in the context's error code; positive values are outcomes.
enum EngineCode : int {
    kOk = 0,
    kBof = 2,                 // a skip stopped before the first record
    kEof = 3,                 // a skip stopped after the last record
    kUnique = 20,             // a unique tag already holds the key
    kLocked = 50,             // another process holds the lock
    kErrCreate = -20,         // a file could not be created
    kErrLock = -50,           // a lock call failed for a reason other than a conflict
    kErrOpen = -60,           // a file could not be opened
    kErrRead = -70,           // reading a file failed or ran short
    kErrRecordNumber = -75,   // a record number outside 1 .. record count
    kErrClose = -90,          // closing or flushing a file failed
    kErrUnlock = -110,        // releasing a lock failed
    kErrWrite = -120,         // writing to a file failed (disk full)
    kErrData = -200,          // the file is not a data file, or its header lies
    kErrFieldName = -210,     // unrecognised field name
    kErrFieldType = -220,     // unrecognised field type
    kErrRecordLength = -230,  // record length too large
    kErrTagEntry = -300,      // tag entry missing
    kErrIndex = -310,         // not a correct index file
    kErrTagName = -330,       // tag name not found
    kErrIndexLayout = -340,   // an index file of the earlier layout, or keyed under another collation: reindex
    kErrIndexStale = -350,    // the data file changed while its index was closed: reindex
    kErrIndexDamage = -360,   // an index page failed its checks (the index needs a reindex)
    kErrMemory = -920,        // out of memory
    kErrParameter = -950,     // an argument that no operation accepts (closed file, foreign field)
};

// A dead process's rollback journal that was set aside instead of rolled
// back: renamed to `moved_to` (empty when even that failed). `cut_short`: its
// first batch is not whole, as a kill in the middle of its write leaves it,
// so none of its changes began. Otherwise it was refused (`why`): it names a
// file that is not one of its table's, or its entries make no sense, and the
// table may hold a half-made change of that process.
struct JournalSetAside {
    std::string journal;
    std::string moved_to;
    bool cut_short = false;
    std::string why;
};

struct Settings {
    // Tries of a lock before it answers kLocked; a value below 1 means one try.
    int lock_attempts = 1;
    // Pause between two tries of a lock, in milliseconds.
    uint32_t lock_retry_ms = 100;
    // Creating a data or index file over an existing file fails (kErrCreate)
    // while this is on; off, the existing file is replaced.
    bool protect_existing = true;
    // Whether opening a data file also opens its production index. The data
    // half never opens index files; the index half reads this.
    bool auto_open_index = true;
    // A lookup of a field by a name the file does not have sets kErrFieldName;
    // off, the lookup answers none quietly.
    bool missing_field_is_error = true;
    // The same for tags (read by the index half).
    bool missing_tag_is_error = true;
    // Index refresh without waiting for the clock's next second (index half).
    bool refresh_without_clock_wait = true;
    // Buffered reading (read-ahead of consecutive records) and buffered
    // writing (appends collected until flush or unlock). Meant for runs over
    // files that this process holds alone; both off by default so that every
    // read sees what other processes wrote.
    bool read_buffering = false;
    bool write_buffering = false;
    // Record operations (append, write, and with them delete and recall,
    // with the index upkeep they cause) go through the table's rollback
    // journal, so that a kill or a failed write leaves the old state or the
    // new one. Off only to measure what the journal costs; ops inside an open
    // bracket are journaled whatever this says.
    bool journal = true;
    // The syncs that power loss needs besides: the journal reaches the disk
    // before the first change, the files before the journal is discarded.
    bool journal_sync = false;
    // Memory of the sort object (index half), in bytes.
    uint32_t sort_pool_bytes = 0;
    uint32_t sort_buffer_bytes = 0;
};

// Anything the context can close: data files here, index files in the index half.
class EngineFile {
public:
    virtual ~EngineFile() = default;
    virtual int Close() = 0;
    virtual int Flush() = 0;
    // Releases every lock this handle holds on its file.
    virtual int Unlock() = 0;
    // The context is being destroyed (the file is closed already): the file
    // must not touch the context again.
    virtual void EngineGone() {}
};

class Engine {
public:
    Engine() = default;
    ~Engine();  // releases the context
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }

    // The error code of the last failed operation; 0 when none or cleared.
    int error() const { return error_; }
    void ClearError() { error_ = 0; }
    void SetError(int code) { error_ = code; }
    // Records a failure (negative code) and hands the code back.
    int Fail(int code) {
        if (code < 0) error_ = code;
        return code;
    }

    // Journals set aside by files of this context since the last clear.
    const std::vector<JournalSetAside>& journals_set_aside() const { return set_aside_; }
    void ClearJournalsSetAside() { set_aside_.clear(); }
    void NoteJournalSetAside(JournalSetAside note) { set_aside_.push_back(std::move(note)); }

    // Closes every file still open in the context, index files first.
    void Release();
    // Releases every lock of every file of the context.
    int UnlockAll();
    // Flushes every file of the context.
    int FlushAll();

    // Files register themselves while open. Index files register with
    // is_index true so that Release closes them before their data files.
    void Register(EngineFile* file, bool is_index = false);
    void Unregister(EngineFile* file);

private:
    struct Entry {
        EngineFile* file;
        bool is_index;
    };
    Settings settings_;
    int error_ = 0;
    std::vector<Entry> files_;
    std::vector<JournalSetAside> set_aside_;
};

}  // namespace xbase
