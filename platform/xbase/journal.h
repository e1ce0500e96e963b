#pragma once
// The rollback journal of one table (a data file and the index files kept
// with it). A record operation, or a bracket of them, takes the table's
// journal lock, writes the original bytes of every range it is about to
// change and the files' original lengths to the journal file beside the data
// file, then changes the files, and clears the mark of the journal's first
// batch before it lets go of the locks that keep other processes off those
// bytes. A marked journal that exists while nobody holds the journal lock is
// a dead process's: it is rolled back by the next process that opens the
// table or takes one of its locks. An unmarked one holds nothing to put back;
// it stays for the next operation and goes when the table is closed. The
// file and the rules are described in README.md ("Rollback journal").
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data_io.h"
#include "journal_format.h"

namespace xbase::detail {

class TableJournal;

// The byte whose lock serialises an index file's changes between processes.
constexpr uint64_t kIndexLockByte = 0x7FFFFFFE;
// The data file's byte whose lock the writer of the table's journal holds:
// the one above the record, append and file locks (which end at 0x7FFFFFFE).
constexpr uint64_t kJournalLockByte = 0x7FFFFFFF;

// An index file kept with the table: the journal takes its lock for an
// operation, asks it for the ranges it will write and has it write them.
class JournalParticipant {
public:
    virtual ~JournalParticipant() = default;
    virtual FileIo& JournalIo() = 0;
    // The file's full path (as GetFullPathName gives it).
    virtual const std::string& JournalPath() const = 0;
    // Takes the lock that keeps other processes off the file for the whole
    // operation and brings the handle's view up to date; 0 or an engine code.
    virtual int Acquire() = 0;
    // Covers (TableJournal::Cover) every range it is about to write.
    virtual int Prepare(TableJournal& journal) = 0;
    // Writes the changes it holds; 0 or an engine code.
    virtual int WriteOut() = 0;
    // Forgets the changes it held: the file is back where the operation began.
    virtual void Abandon() = 0;
    // Gives back the lock Acquire took.
    virtual void Release() = 0;
    // For rolling back a dead process's journal: whether this handle holds
    // the file's lock now, and taking it and giving it back without a check.
    virtual bool HoldsLock() const = 0;
    virtual int LockForRecovery() = 0;
    virtual void UnlockAfterRecovery() = 0;
    // The file was restored beneath the handle (a dead process's journal
    // was rolled back): what it keeps in memory must be read again.
    virtual void Restored() = 0;
};

class TableJournal {
public:
    // `data_io` is the data file's open file, `data_path` its path as opened;
    // `sync_wanted` answers whether the engine asks for the syncs power loss needs.
    TableJournal(FileIo& data_io, std::string data_path, std::function<bool()> sync_wanted);
    ~TableJournal();
    TableJournal(const TableJournal&) = delete;
    TableJournal& operator=(const TableJournal&) = delete;

    // Rolls back an open operation.
    void Close();
    const std::string& path() const { return journal_path_; }

    void Attach(JournalParticipant* participant);
    void Detach(JournalParticipant* participant);
    // Called after the data file was restored beneath its handle.
    void OnDataRestored(std::function<void()> callback) { data_restored_ = std::move(callback); }
    // Called when the open levels closed other than through End or EndBracket
    // (an index file closing in the middle of a bracket).
    void OnAborted(std::function<void()> callback) { aborted_ = std::move(callback); }
    // Called when a dead process's journal was set aside instead of rolled
    // back (renamed to `moved_to`, empty when even that failed): `cut_short`
    // when its first batch is not whole (as a kill in its write leaves it,
    // nothing of it began), else it was refused (`why`): it names a file that
    // is not the table's or its entries make no sense.
    using SetAsideCallback = std::function<void(const std::string& moved_to, bool cut_short, const std::string& why)>;
    void OnSetAside(SetAsideCallback callback) { set_aside_ = std::move(callback); }

    // Rolls back a journal that a dead process left. `held` is a participant
    // whose lock the caller holds (or null). 0, an engine code, or kLocked
    // when `held` is set and another process holds the journal lock: the
    // caller lets its lock go for a moment and tries again (the other process
    // may be rolling back, waiting for that very lock). One look at the
    // journal's name when no journal exists.
    int CheckDead(JournalParticipant* held);
    // Deletes a dead process's journal without rolling it back: the data
    // file it was kept for is being replaced by a new one.
    void DiscardDead();

    // Operations. Begin opens a level (an operation, or a bracket around
    // several); the first operation takes the journal lock and every
    // participant's lock (Acquire) and keeps them until the outermost level
    // ends. A level ends with End (an operation: `writes` makes its data-file
    // changes once their originals are in the journal) or EndBracket.
    bool open() const { return levels_ > 0; }
    int Begin();
    // Opens a bracket level; it counts even in a bracket that failed (which
    // answers its failure), so that every level has its EndBracket.
    int BeginBracket();
    int Acquire();
    // Records the original bytes of [offset, offset + n) of file `file` (0 the
    // data file, then the participants in attach order) that no earlier call
    // of the operation recorded, from `original` (the bytes at `offset`) or
    // read from the file. The file's length is recorded at its first call;
    // bytes at or past it need no original (rollback cuts the file back).
    int Cover(int file, uint64_t offset, uint64_t n, const uint8_t* original = nullptr);
    // The same for a range the caller knows lies inside the file (it read
    // it whole under the locks that keep others from cutting the file): the
    // file's length is not looked at, nor recorded for it, as an operation
    // that writes only inside a file has nothing to cut back.
    int CoverInside(int file, uint64_t offset, uint64_t n, const uint8_t* original);
    // The file's length as the caller learned it under the lock that keeps
    // every other writer off the file, for the operation's first Cover of it
    // (which then needs no look of its own). The first length recorded stays.
    void KnowLength(int file, uint64_t length);
    int FileId(const JournalParticipant* participant) const;
    // Ends an operation level. A failure status (or a failure on the way)
    // rolls back everything since the outermost level began.
    int End(int status, const std::function<int()>& writes);
    int EndBracket(bool commit);
    // Rolls back whatever is open and closes every level.
    void Abort();

    // A run of operations (a bulk writer's batch): each still commits on its
    // own, but the journal lock and the open journal stay from one to the
    // next, and a commit clears the mark of the journal's first batch instead
    // of deleting it. A journal without a marked first batch holds nothing to
    // put back, so a kill between two operations of a run loses none that
    // committed. EndRun gives the lock back (when no operation is open) and
    // keeps the unmarked journal as any commit does.
    void BeginRun() { run_ = true; }
    void EndRun();
    bool in_run() const { return run_; }

private:
    struct Range {
        int file;
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    bool OpenExisting(FileIo* file);
    bool JournalExists();
    enum class Look { kNothing, kUnderLock };
    Look LookForDead();
    bool SameAsHeld(const struct stat& st) const;
    bool HoldNamedJournal(uint64_t* size);
    static bool Marked(FileIo& journal, uint64_t size);
    int Unmark();
    void ForgetHeld();
    void RemoveUnmarkedOnClose();
    bool RemoveJournal() const;
    int MakeJournal();
    int LockTable(bool wait);
    void UnlockTable();
    int Recover(FileIo& journal, JournalParticipant* held);
    int SetAside(FileIo& journal, bool cut_short, const std::string& why);
    int Discard();
    int CoverPieces(int file, FileIo& io, uint64_t offset, uint64_t end, const uint8_t* original);
    int Flush();
    int CommitAll(const std::function<int()>& writes);
    void RollbackAll();
    void ReleaseParticipants();
    void DropKeptJournal();
    void ResetOperation();
    FileIo* IoOf(int file);

    FileIo& data_io_;
    std::string data_path_;
    std::string journal_path_;
    std::string native_journal_path_;  // for the look and the delete, made straight on the file system
    JournalPlace place_;               // the journal's folder and bare names, for the names it writes and accepts
    std::vector<JournalParticipant*> participants_;
    std::vector<std::string> participant_names_;  // as the journal names them, in attach order
    std::function<bool()> sync_wanted_;
    std::function<void()> data_restored_;
    std::function<void()> aborted_;
    SetAsideCallback set_aside_;
    bool table_locked_ = false;  // this handle holds the journal lock
    bool run_ = false;           // between BeginRun and EndRun
    bool kept_ = false;          // an emptied journal kept open (and locked) for the run's next operation

    // The open operation (all levels together).
    int levels_ = 0;
    int failed_ = 0;  // a bracket rolled back on a failure answers this until it ends
    bool sync_ = false;
    bool acquired_ = false;
    std::vector<JournalParticipant*> held_;
    std::vector<Range> ranges_;
    std::vector<uint8_t> batch_;  // the batch being written, its memory kept for the next
    size_t flushed_ = 0;          // ranges_[0, flushed_) are in the journal file
    std::map<int, uint64_t> lengths_;
    std::map<int, bool> lengths_flushed_;
    std::map<int, std::map<uint64_t, uint64_t>> covered_;  // per file: start -> end
    // The journal's file, open from the journal lock's first taking; kept
    // open between operations while `held_ok_` says it is the file of the
    // journal's name (its identity taken under the journal lock, and held
    // open, so the number cannot go to another file meanwhile).
    FileIo journal_;
    bool held_ok_ = false;
    uint64_t held_dev_ = 0;
    uint64_t held_ino_ = 0;
    bool folder_synced_ = false;   // the held file's folder entry reached the disk
    bool journal_exists_ = false;  // the operation's journal is ready for its batches
    uint32_t batches_ = 0;
    uint64_t journal_end_ = 0;
    uint64_t operation_ = 0;  // ties the batches of one operation together
};

}  // namespace xbase::detail
