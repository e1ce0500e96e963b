// The table's rollback journal: the journal lock, batches of original bytes,
// commit (the clearing of the journal's mark), rollback, and the rollback of
// journals that dead processes left.
#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "win32/session.h"
#include "win32/win32.h"
#include "xbase/engine.h"

namespace xbase::detail {

namespace {

// A kept journal longer than this (a big bracket's) is cut back at its commit.
constexpr uint64_t kKeptLimit = 1u << 20;
constexpr size_t kBatchHeader = kJournalBatchHeader;

// A refused lock is tried again for about a minute, as the index file's own
// lock is: both are held only for one operation (or bracket). An operation
// takes a fraction of a millisecond, so the first tries come quicker.
constexpr int kLockAttempts = 60000;
constexpr int kQuickAttempts = 40;

void Pause(int attempt) {
    struct timespec pause {
        0, attempt <= kQuickAttempts ? 50000 : 1000000
    };
    nanosleep(&pause, nullptr);
}

int LockWithRetry(FileIo& io, uint64_t offset) {
    for (int attempt = 1;; ++attempt) {
        const int rc = io.TryLock(offset, 1);
        if (rc == kOk) return kOk;
        if (rc != kLocked || attempt >= kLockAttempts) return kErrLock;
        Pause(attempt);
    }
}

// With syncs on, the folder's entry of a new journal reaches the disk before
// the first change, or power loss could keep the change and lose the journal.
bool SyncFolderOf(const std::string& native_path) {
    if (native_path.empty()) return true;
    const size_t slash = native_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : native_path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

uint64_t NewOperationId() {
    static std::mt19937_64 rng(std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32));
    uint64_t id = 0;
    while (id == 0) id = rng();
    return id;
}

}  // namespace

TableJournal::TableJournal(FileIo& data_io, std::string data_path, std::function<bool()> sync_wanted)
    : data_io_(data_io),
      data_path_(std::move(data_path)),
      journal_path_(data_path_ + ".jnl"),
      native_journal_path_(win32::NativeFileName(journal_path_.c_str())),
      place_(PlaceOfJournal(native_journal_path_)),
      sync_wanted_(std::move(sync_wanted)) {}

TableJournal::~TableJournal() { Close(); }

void TableJournal::Close() {
    Abort();
    EndRun();
    RemoveUnmarkedOnClose();
}

void TableJournal::Attach(JournalParticipant* participant) {
    if (std::find(participants_.begin(), participants_.end(), participant) != participants_.end()) return;
    participants_.push_back(participant);
    // A file outside the journal's folder is named by its full path, which a
    // rollback refuses (and reports): the table's files belong together.
    participant_names_.push_back(JournalNameFor(place_, win32::NativeFileName(participant->JournalPath().c_str())));
}

void TableJournal::Detach(JournalParticipant* participant) {
    if (std::find(held_.begin(), held_.end(), participant) != held_.end()) Abort();
    for (size_t i = 0; i < participants_.size(); ++i) {
        if (participants_[i] != participant) continue;
        participants_.erase(participants_.begin() + static_cast<std::ptrdiff_t>(i));
        participant_names_.erase(participant_names_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
}

// ---- the journal lock, the check, and the rollback of dead processes' journals ------

bool TableJournal::OpenExisting(FileIo* file) { return file->OpenDeletable(journal_path_, false) == kOk; }

// The look every lock taking makes: one call. A name that cannot be looked at
// (anything but "not there") counts as there, so that the open tells.
bool TableJournal::JournalExists() {
    if (native_journal_path_.empty()) {
        FileIo probe;
        return OpenExisting(&probe);
    }
    return access(native_journal_path_.c_str(), F_OK) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Only the journal lock's holder deletes the journal, and nobody else keeps it
// open, so the name goes without the platform layer's delete checks.
bool TableJournal::RemoveJournal() const {
    if (native_journal_path_.empty()) return DeleteFile(journal_path_.c_str());
    return unlink(native_journal_path_.c_str()) == 0;
}

// Under the journal lock: the operation's journal is made at once (one
// create that fails when the name exists) and stays open until the commit.
// A journal already there is a dead process's: it is rolled back first.
int TableJournal::MakeJournal() {
    if (journal_exists_) return kOk;
    if (!table_locked_) return kErrParameter;
    for (int tries = 0; tries < 3; ++tries) {
        // A journal that is there: an unmarked one (kept by this or another
        // handle) is used as it is, a marked one is a dead process's.
        uint64_t size = 0;
        if (HoldNamedJournal(&size)) {
            if (!Marked(journal_, size)) {
                journal_exists_ = true;
                journal_end_ = 0;
                return kOk;
            }
            const int rc = Recover(journal_, nullptr);
            if (rc != kOk) return rc;
            continue;
        }
        ForgetHeld();
        if (journal_.OpenDeletable(journal_path_, true) == kOk) {
            journal_exists_ = true;
            journal_end_ = 0;
            struct stat st {};
            if (!native_journal_path_.empty() && stat(native_journal_path_.c_str(), &st) == 0) {
                held_ok_ = true;
                held_dev_ = static_cast<uint64_t>(st.st_dev);
                held_ino_ = static_cast<uint64_t>(st.st_ino);
            }
            return kOk;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return kErrWrite;
        FileIo dead;
        if (native_journal_path_.empty() && OpenExisting(&dead)) {
            const int rc = Recover(dead, nullptr);
            if (rc != kOk) return rc;
        }
    }
    return kErrWrite;
}

int TableJournal::LockTable(bool wait) {
    if (table_locked_) return kOk;
    const int rc = wait ? LockWithRetry(data_io_, kJournalLockByte) : data_io_.TryLock(kJournalLockByte, 1);
    if (rc == kOk) table_locked_ = true;
    return rc;
}

void TableJournal::UnlockTable() {
    if (!table_locked_) return;
    data_io_.Unlock(kJournalLockByte, 1);
    table_locked_ = false;
}

// Only the holder of the journal lock writes, rolls back or deletes the
// journal. So a journal that exists while this handle holds the lock (and
// this handle's operation has not made it) is a dead process's. The lock
// order is the journal lock, then index locks: a caller already holding an
// index lock only tries the journal lock, and backs off when it is taken.
int TableJournal::CheckDead(JournalParticipant* held) {
    // Holding the lock, this handle looked right after taking it (and rolled
    // back what it found); a journal now is its own operation's.
    if (table_locked_) return kOk;
    if (LookForDead() == Look::kNothing) return kOk;
    int rc = LockTable(held == nullptr);
    if (rc != kOk) return held != nullptr && rc == kLocked ? kLocked : rc;
    uint64_t size = 0;
    if (HoldNamedJournal(&size)) {
        if (Marked(journal_, size)) rc = Recover(journal_, held);
    } else {
        FileIo journal;
        if (OpenExisting(&journal)) rc = Recover(journal, held);
    }
    UnlockTable();
    return rc;
}

// The look every lock taking makes, without the journal lock: one call when
// there is no journal or it is too short to hold a batch, two when the file
// this handle holds is the journal's (its mark read through it). Anything
// else is looked at under the lock.
TableJournal::Look TableJournal::LookForDead() {
    if (native_journal_path_.empty()) return JournalExists() ? Look::kUnderLock : Look::kNothing;
    struct stat st {};
    if (stat(native_journal_path_.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Look::kNothing : Look::kUnderLock;
    if (static_cast<uint64_t>(st.st_size) < kBatchHeader) return Look::kNothing;
    if (SameAsHeld(st) && !Marked(journal_, static_cast<uint64_t>(st.st_size))) return Look::kNothing;
    return Look::kUnderLock;
}

bool TableJournal::SameAsHeld(const struct stat& st) const {
    return held_ok_ && journal_.is_open() && static_cast<uint64_t>(st.st_dev) == held_dev_ &&
           static_cast<uint64_t>(st.st_ino) == held_ino_;
}

// Under the journal lock: makes journal_ the file of the journal's name, when
// there is one (false when there is none, or it cannot be kept), and gives
// its size. Only the lock's holder deletes the name, so the file looked at is
// the one opened.
bool TableJournal::HoldNamedJournal(uint64_t* size) {
    if (native_journal_path_.empty() || !table_locked_) return false;
    struct stat st {};
    if (stat(native_journal_path_.c_str(), &st) != 0) {
        ForgetHeld();
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    if (SameAsHeld(st)) return true;
    ForgetHeld();
    if (journal_.OpenDeletable(journal_path_, false) != kOk) return false;
    held_ok_ = true;
    held_dev_ = static_cast<uint64_t>(st.st_dev);
    held_ino_ = static_cast<uint64_t>(st.st_ino);
    return true;
}

// Whether the journal's first batch carries its mark: only then may it hold
// something to put back. `size` is the file's, as just looked at. A file that
// cannot be read counts as marked, so that the rollback tells.
bool TableJournal::Marked(FileIo& journal, uint64_t size) {
    uint8_t magic[sizeof kJournalMagic] = {};
    if (size < kBatchHeader) return false;
    if (journal.ReadAt(0, magic, sizeof magic) != kOk) return true;
    return std::memcmp(magic, kJournalMagic, sizeof magic) == 0 ||
           std::memcmp(magic, kJournalMagicOld, sizeof magic) == 0;
}

// The commit of a kept journal: the first batch loses its mark, so the
// journal holds nothing to put back (one small write, where deleting the file
// and making it again costs the file system far more). A journal grown long
// is cut to nothing instead, which is as good a commit. Synced with syncs on,
// so that power loss cannot bring the mark back.
int TableJournal::Unmark() {
    static constexpr uint8_t kUnmarked[sizeof kJournalMagic] = {};
    if (journal_end_ > kKeptLimit) {
        if (journal_.Truncate(0) != kOk) return kErrWrite;
    } else if (journal_.WriteAt(0, kUnmarked, sizeof kUnmarked) != kOk) {
        return kErrWrite;
    }
    if (sync_ && journal_.Sync() != kOk) return kErrWrite;
    return kOk;
}

void TableJournal::ForgetHeld() {
    journal_.Close();
    held_ok_ = false;
    folder_synced_ = false;
}

// A closing handle deletes an unmarked journal (the one it kept, or one a
// killed process or a failed rollback left too short to hold a batch), when
// no other process is in an operation (which would keep using it): no file
// stays beside a table nobody works on.
void TableJournal::RemoveUnmarkedOnClose() {
    if (levels_ == 0 && !kept_ && !table_locked_ && !native_journal_path_.empty() && LockTable(false) == kOk) {
        uint64_t size = 0;
        if (HoldNamedJournal(&size) && !Marked(journal_, size)) {
            ForgetHeld();
            (void)RemoveJournal();  // one that stays holds nothing to put back
        }
        UnlockTable();
    }
    ForgetHeld();
}

void TableJournal::DiscardDead() {
    if (table_locked_ || !JournalExists()) return;
    if (LockTable(false) != kOk) return;  // a live process's journal
    (void)RemoveJournal();                // one that stays is rolled back by the next check
    UnlockTable();
}

// A dead process's journal that is not rolled back: renamed aside (never
// deleted, so that it can be looked at) and reported. Nothing of it applied.
int TableJournal::SetAside(FileIo& journal, bool cut_short, const std::string& why) {
    if (&journal == &journal_)
        ForgetHeld();
    else
        journal.Close();
    std::string moved;
    for (int n = 1; n < 100 && moved.empty() && !native_journal_path_.empty(); ++n) {
        const std::string target = native_journal_path_ + ".bad" + (n == 1 ? std::string() : std::to_string(n));
        // A link fails when the name is taken, so no file is ever replaced.
        if (link(native_journal_path_.c_str(), target.c_str()) == 0) {
            if (unlink(native_journal_path_.c_str()) != 0) {
                (void)unlink(target.c_str());  // the journal keeps its own name
                break;
            }
            moved = target;
        } else if (errno != EEXIST) {
            // A file system without links: a rename where the name is free.
            struct stat st {};
            if (lstat(target.c_str(), &st) == 0) continue;
            if (rename(native_journal_path_.c_str(), target.c_str()) == 0) moved = target;
            break;
        }
    }
    if (set_aside_) set_aside_(moved, cut_short, why);
    return moved.empty() ? kErrWrite : kOk;
}

// Called with the journal lock held and the journal open: checks the whole
// journal first (its batches, and that it names only the table's files in
// its own folder), then takes the lock of every index file it names (after
// the journal lock, as every writer does), puts back the original bytes last
// to first, cuts the files back to their original lengths and deletes the
// journal. One that fails a check is set aside, and nothing of it applied.
int TableJournal::Recover(FileIo& journal, JournalParticipant* held) {
    ParsedJournal parsed;
    uint64_t journal_size = 0;
    JournalVerdict verdict = JournalVerdict::kRefused;
    if (journal.Size(&journal_size) == kOk) {
        verdict = ParseJournal(
            [&journal](uint64_t at, void* buffer, size_t n) { return journal.ReadAt(at, buffer, n) == kOk; },
            journal_size, &parsed);
    }
    if (verdict == JournalVerdict::kCutShort) return SetAside(journal, true, "its first batch is not whole");
    if (verdict == JournalVerdict::kRefused) return SetAside(journal, false, "it cannot be read or makes no sense");
    std::map<int, std::string> paths;
    std::string why;
    if (verdict == JournalVerdict::kWhole && !ResolveJournalFiles(place_, parsed, &paths, &why))
        return SetAside(journal, false, "it " + why);
    struct Locked {
        int file = 0;
        JournalParticipant* participant = nullptr;
        bool took = false;
        std::unique_ptr<FileIo> file_io;
        FileIo* io() { return participant ? &participant->JournalIo() : file_io.get(); }
    };
    std::vector<Locked> locks;
    // Files this handle does not hold are opened by name: only plain files
    // (a link could lead anywhere), looked at before any lock is taken.
    std::map<int, JournalParticipant*> held_by;
    for (const auto& [file, path] : paths) {
        if (file == 0) continue;
        for (size_t i = 0; i < participants_.size(); ++i)
            if (place_.folder + "/" + participant_names_[i] == path) held_by[file] = participants_[i];
        if (held_by.count(file) != 0) continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // gone: nothing of it to put back
            return SetAside(journal, false, "its file cannot be looked at: " + path);
        }
        if (!S_ISREG(st.st_mode)) return SetAside(journal, false, "it names what is not a plain file: " + path);
    }
    auto release = [&] {
        for (Locked& l : locks) {
            if (l.participant && l.took) l.participant->UnlockAfterRecovery();
            if (l.file_io) l.file_io->Unlock(kIndexLockByte, 1);
        }
    };
    for (const auto& [file, path] : paths) {
        if (file == 0) continue;
        Locked l;
        l.file = file;
        if (auto it = held_by.find(file); it != held_by.end()) l.participant = it->second;
        if (l.participant) {
            if (l.participant != held && !l.participant->HoldsLock()) {
                const int rc = l.participant->LockForRecovery();
                if (rc != kOk) {
                    release();
                    return rc;
                }
                l.took = true;
            }
        } else {
            l.file_io = std::make_unique<FileIo>();
            if (l.file_io->Open(path) != kOk) {
                continue;  // gone: nothing of it to put back
            } else if (LockWithRetry(*l.file_io, kIndexLockByte) != kOk) {
                l.file_io.reset();
                release();
                return kErrLock;
            }
        }
        locks.push_back(std::move(l));
    }
    auto io_of = [&](int file) -> FileIo* {
        if (file == 0) return &data_io_;
        for (Locked& l : locks)
            if (l.file == file) return l.io();
        return nullptr;
    };
    // Every range lies inside its file as the operation found it, and files
    // only grow in an operation: a range past both the file's end and its
    // recorded length was never the file's.
    for (const JournalRange& range : parsed.ranges) {
        FileIo* io = io_of(range.file);
        uint64_t size = 0;
        if (io == nullptr || io->Size(&size) != kOk) continue;
        auto length = parsed.lengths.find(range.file);
        const uint64_t limit = std::max(size, length != parsed.lengths.end() ? length->second : 0);
        if (range.offset + range.bytes.size() > limit) {
            release();
            return SetAside(journal, false, "it has bytes past the end of its file");
        }
    }
    bool ok = true;
    for (auto it = parsed.ranges.rbegin(); it != parsed.ranges.rend(); ++it) {
        FileIo* io = io_of(it->file);
        if (io && io->WriteAt(it->offset, it->bytes.data(), it->bytes.size()) != kOk) ok = false;
    }
    for (const auto& [file, length] : parsed.lengths) {
        FileIo* io = io_of(file);
        uint64_t size = 0;
        if (io && io->Size(&size) == kOk && size > length && io->Truncate(length) != kOk) ok = false;
    }
    if (ok && sync_wanted_ && sync_wanted_()) {
        if (data_io_.Sync() != kOk) ok = false;
        for (Locked& l : locks) {
            FileIo* io = l.io();
            if (io && io->Sync() != kOk) ok = false;
        }
    }
    if (&journal == &journal_)
        ForgetHeld();
    else
        journal.Close();
    // Put back whole: the journal goes. Otherwise it stays for the next try.
    if (ok && !RemoveJournal()) ok = false;
    for (Locked& l : locks)
        if (l.participant) l.participant->Restored();
    release();
    if (data_restored_) data_restored_();
    return ok ? kOk : kErrWrite;
}

// ---- operations -----------------------------------------------------------------------

FileIo* TableJournal::IoOf(int file) {
    if (file == 0) return &data_io_;
    if (file < 0 || file > static_cast<int>(participants_.size())) return nullptr;
    return &participants_[static_cast<size_t>(file - 1)]->JournalIo();
}

int TableJournal::FileId(const JournalParticipant* participant) const {
    for (size_t i = 0; i < participants_.size(); ++i)
        if (participants_[i] == participant) return static_cast<int>(i) + 1;
    return -1;
}

void TableJournal::ResetOperation() {
    ranges_.clear();
    flushed_ = 0;
    lengths_.clear();
    lengths_flushed_.clear();
    covered_.clear();
    batches_ = 0;
    journal_end_ = 0;
}

int TableJournal::Begin() {
    if (levels_ > 0 && failed_ != 0) return failed_;
    if (levels_ == 0) {
        ResetOperation();
        sync_ = sync_wanted_ && sync_wanted_();
    }
    ++levels_;
    return kOk;
}

int TableJournal::BeginBracket() {
    if (levels_ > 0 && failed_ != 0) {
        ++levels_;
        return failed_;
    }
    return Begin();
}

int TableJournal::Acquire() {
    if (acquired_) return kOk;
    // The journal lock first; a journal found under it is a dead process's.
    int rc = LockTable(true);
    if (rc == kOk) rc = MakeJournal();
    if (rc != kOk) {
        UnlockTable();
        return rc;
    }
    for (JournalParticipant* p : participants_) {
        rc = p->Acquire();
        if (rc != kOk) {
            // The journal holds nothing yet: a kept one stays as it is, a new
            // one that cannot be kept goes while the lock still guards its name.
            if (!held_ok_) {
                journal_.Close();
                (void)RemoveJournal();  // one that stays holds nothing to put back
            }
            journal_exists_ = false;
            kept_ = false;
            ReleaseParticipants();
            return rc;
        }
        held_.push_back(p);
    }
    acquired_ = true;
    return kOk;
}

void TableJournal::ReleaseParticipants() {
    for (JournalParticipant* p : held_) p->Release();
    held_.clear();
    acquired_ = false;
    // A journal kept for the run's next operation keeps its lock: without it
    // the empty journal would be another process's to delete.
    if (!kept_) UnlockTable();
}

// The end of a run: the unmarked journal stays open, as after any commit
// outside a run (the next operation looks at its name again under the lock,
// and the handle's close deletes it). One this handle cannot keep goes while
// the lock still guards its name.
void TableJournal::DropKeptJournal() {
    if (!kept_) return;
    kept_ = false;
    if (!held_ok_) {
        ForgetHeld();
        (void)RemoveJournal();  // one that stays holds nothing to put back
    }
    journal_exists_ = false;
    UnlockTable();
}

void TableJournal::EndRun() {
    run_ = false;
    if (levels_ == 0) DropKeptJournal();
}

int TableJournal::Cover(int file, uint64_t offset, uint64_t n, const uint8_t* original) {
    if (levels_ == 0) return kOk;
    FileIo* io = IoOf(file);
    if (io == nullptr) return kErrParameter;
    auto length = lengths_.find(file);
    if (length == lengths_.end()) {
        uint64_t size = 0;
        if (io->Size(&size) != kOk) return kErrRead;
        length = lengths_.emplace(file, size).first;
    }
    return CoverPieces(file, *io, offset, std::min(offset + n, length->second), original);
}

int TableJournal::CoverInside(int file, uint64_t offset, uint64_t n, const uint8_t* original) {
    if (levels_ == 0) return kOk;
    FileIo* io = IoOf(file);
    if (io == nullptr) return kErrParameter;
    // A length recorded already (an append earlier in the bracket) still bounds it.
    auto length = lengths_.find(file);
    const uint64_t end = length != lengths_.end() ? std::min(offset + n, length->second) : offset + n;
    return CoverPieces(file, *io, offset, end, original);
}

void TableJournal::KnowLength(int file, uint64_t length) {
    if (levels_ > 0) lengths_.emplace(file, length);
}

int TableJournal::CoverPieces(int file, FileIo& file_io, uint64_t offset, uint64_t end, const uint8_t* original) {
    FileIo* io = &file_io;
    std::map<uint64_t, uint64_t>& covered = covered_[file];
    uint64_t pos = offset;
    while (pos < end) {
        auto next = covered.upper_bound(pos);
        if (next != covered.begin()) {
            auto before = std::prev(next);
            if (before->second > pos) {
                pos = before->second;
                continue;
            }
        }
        const uint64_t piece_end = next != covered.end() ? std::min(end, next->first) : end;
        Range range{file, pos, std::vector<uint8_t>(static_cast<size_t>(piece_end - pos))};
        if (original) {
            std::memcpy(range.bytes.data(), original + (pos - offset), range.bytes.size());
        } else if (io->ReadAt(pos, range.bytes.data(), range.bytes.size()) != kOk) {
            return kErrRead;
        }
        ranges_.push_back(std::move(range));
        // Join the covered piece with its neighbours.
        uint64_t stop = piece_end;
        if (next != covered.end() && next->first == stop) {
            stop = next->second;
            covered.erase(next);
        }
        auto at = covered.lower_bound(pos);
        if (at != covered.begin() && std::prev(at)->second == pos)
            std::prev(at)->second = stop;
        else
            covered[pos] = stop;
        pos = piece_end;
    }
    return kOk;
}

// Writes what was recorded since the last batch as one batch. The first batch
// makes the journal: from then until the journal is deleted, the operation
// rolls back.
int TableJournal::Flush() {
    bool lengths_pending = false;
    for (const auto& [file, length] : lengths_)
        if (!lengths_flushed_[file]) lengths_pending = true;
    if (flushed_ == ranges_.size() && !lengths_pending) return kOk;
    // Made in a buffer kept between operations, sized once for the batch.
    std::vector<uint8_t>& batch = batch_;
    size_t need = kBatchHeader + 16 * lengths_.size();
    if (batches_ == 0) {
        need += 4 + place_.data_name.size();
        for (const std::string& name : participant_names_) need += 4 + name.size();
    }
    for (size_t i = flushed_; i < ranges_.size(); ++i) need += 16 + ranges_[i].bytes.size();
    batch.reserve(need);
    batch.assign(kBatchHeader, 0);
    if (batches_ == 0) {
        // The files by their names in the journal's folder: the data file too,
        // so that a journal found beside another data file is refused.
        AppendJournalName(batch, 0, place_.data_name);
        for (size_t i = 0; i < participant_names_.size(); ++i)
            AppendJournalName(batch, static_cast<int>(i) + 1, participant_names_[i]);
    }
    for (const auto& [file, length] : lengths_) {
        if (lengths_flushed_[file]) continue;
        AppendJournalLength(batch, file, length);
    }
    for (size_t i = flushed_; i < ranges_.size(); ++i) {
        const Range& r = ranges_[i];
        AppendJournalBytes(batch, r.file, r.offset, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
    }
    const size_t payload = batch.size() - kBatchHeader;
    if (payload > kJournalMaxPayload) return kErrMemory;
    if (batches_ == 0) operation_ = NewOperationId();
    SealJournalBatch(batch, batches_, operation_);
    if (const int rc = MakeJournal(); rc != kOk) return rc;
    if (journal_.WriteAt(journal_end_, batch.data(), batch.size()) != kOk) return kErrWrite;
    if (sync_ && journal_.Sync() != kOk) return kErrWrite;
    if (sync_ && !folder_synced_) {
        if (!SyncFolderOf(native_journal_path_)) return kErrWrite;
        folder_synced_ = held_ok_;  // a file not kept is made anew each time
    }
    journal_end_ += batch.size();
    if (batch.capacity() > kKeptLimit) std::vector<uint8_t>().swap(batch);  // a big bracket's: not kept
    ++batches_;
    flushed_ = ranges_.size();
    for (auto& [file, length] : lengths_) lengths_flushed_[file] = true;
    return kOk;
}

int TableJournal::CommitAll(const std::function<int()>& writes) {
    int rc = kOk;
    for (JournalParticipant* p : held_)
        if (rc == kOk) rc = p->Prepare(*this);
    if (rc == kOk) rc = Flush();
    if (rc == kOk && writes) rc = writes();
    for (JournalParticipant* p : held_)
        if (rc == kOk) rc = p->WriteOut();
    if (rc == kOk && sync_ && journal_exists_) {
        if (data_io_.Sync() != kOk) rc = kErrWrite;
        for (JournalParticipant* p : held_)
            if (rc == kOk && p->JournalIo().Sync() != kOk) rc = kErrWrite;
    }
    if (rc == kOk && journal_exists_ && (run_ || held_ok_)) {
        // The commit: the first batch loses its mark (see Unmark). The next
        // operation's batches, under a new operation id, go over this one's.
        // A run keeps the journal lock too, for its next operation. One that
        // wrote no batch left the journal as it found it: unmarked.
        if (batches_ > 0) rc = Unmark();
        if (rc == kOk) {
            kept_ = run_;
            // Outside a run the next operation looks again under the lock.
            if (!run_) journal_exists_ = false;
        }
    } else if (rc == kOk && journal_exists_) {
        // The commit: the journal goes (kept open for the rollback when it stays).
        kept_ = false;
        if (!RemoveJournal()) {
            rc = kErrWrite;
        } else {
            journal_.Close();
            journal_exists_ = false;
        }
    }
    if (rc != kOk) {
        RollbackAll();
        return rc;
    }
    ReleaseParticipants();
    ResetOperation();
    return kOk;
}

void TableJournal::RollbackAll() {
    const bool restored = !ranges_.empty() || !lengths_.empty();
    bool ok = true;
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
        FileIo* io = IoOf(it->file);
        if (io && io->WriteAt(it->offset, it->bytes.data(), it->bytes.size()) != kOk) ok = false;
    }
    for (const auto& [file, length] : lengths_) {
        FileIo* io = IoOf(file);
        uint64_t size = 0;
        if (io && io->Size(&size) == kOk && size > length && io->Truncate(length) != kOk) ok = false;
    }
    if (ok && sync_ && journal_exists_) {
        if (data_io_.Sync() != kOk) ok = false;
        for (JournalParticipant* p : held_)
            if (p->JournalIo().Sync() != kOk) ok = false;
    }
    for (JournalParticipant* p : held_) p->Abandon();
    kept_ = false;  // the journal, kept or not, goes as after any rollback
    if (journal_exists_) {
        // Put back whole: the journal loses its mark (a kept one) or goes.
        // Otherwise it stays, and with the journal lock given back the next
        // check (this process's or another's) rolls it back from the file.
        if (ok && held_ok_ && Unmark() == kOk) {
            // kept for the next operation
        } else {
            ForgetHeld();
            if (ok) (void)RemoveJournal();  // one that stays is rolled back by the next check
        }
        journal_exists_ = false;
    }
    ReleaseParticipants();
    ResetOperation();
    if (restored && data_restored_) data_restored_();
}

int TableJournal::End(int status, const std::function<int()>& writes) {
    if (levels_ == 0) return kErrParameter;
    if (status < 0) {
        RollbackAll();
        if (levels_ > 1) failed_ = status;
        --levels_;
        return status;
    }
    if (levels_ > 1) {
        // Inside a bracket: the data-file changes go out now; the index pages
        // stay with their files' handles until the bracket commits.
        int rc = Flush();
        if (rc == kOk && writes) rc = writes();
        if (rc != kOk) {
            RollbackAll();
            failed_ = rc;
        }
        --levels_;
        return rc != kOk ? rc : status;
    }
    const int rc = CommitAll(writes);
    --levels_;
    return rc != kOk ? rc : status;
}

int TableJournal::EndBracket(bool commit) {
    if (levels_ == 0) return kErrParameter;
    if (levels_ > 1) {
        --levels_;
        if (!commit && failed_ == 0) {
            // An inner bracket cannot be undone alone: the whole one goes.
            RollbackAll();
            failed_ = kErrParameter;
        }
        return commit ? failed_ : kOk;
    }
    int rc = failed_;
    failed_ = 0;
    if (rc == kOk) {
        if (commit)
            rc = CommitAll(nullptr);
        else
            RollbackAll();
    } else {
        ResetOperation();
    }
    levels_ = 0;
    return commit ? rc : kOk;
}

void TableJournal::Abort() {
    if (levels_ == 0) return;
    RollbackAll();
    levels_ = 0;
    failed_ = 0;
    if (aborted_) aborted_();
}

}  // namespace xbase::detail
