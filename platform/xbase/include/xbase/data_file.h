#pragma once
// Data files in the FoxPro-compatible .dbf layout: fields, records, record
// images, record/append/file locks between processes, zap and pack.
//
// One DataFile per table serves every cursor of a process. Each cursor owns a
// RecordImage (its record bytes and position) and installs it in the DataFile
// for the length of one operation (ScopedImage); every record operation works
// on the image installed at the time. Without an installed image the file's
// own image is used.
//
// Index hook: an index set attached to a data file (AddObserver) is told of
// every record stored (append and write; delete and recall change only the
// image and reach the file through the next write) and of zap and pack, so
// that its keys follow the records. See IndexObserver.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/engine.h"

namespace xbase {

class DataFile;
namespace detail {
class FileIo;
class TableJournal;
}  // namespace detail

// A field as the caller asks for it at create time.
struct FieldSpec {
    std::string name;  // up to 10 characters; stored upper-cased
    char type = 'C';   // 'C' character or 'N' numeric
    int length = 1;    // 1..254 ('C'), 1..20 ('N')
    int decimals = 0;  // 'N' only, below length - 1 when not 0
};

// A field of an open data file.
class Field {
public:
    const std::string& name() const { return name_; }
    char type() const { return type_; }
    int length() const { return length_; }
    int decimals() const { return decimals_; }
    // Byte offset in the record (the deletion byte is offset 0).
    int offset() const { return offset_; }
    // 1-based position in the file's field list.
    int number() const { return number_; }

private:
    friend class DataFile;
    std::string name_;
    char type_ = 'C';
    int length_ = 0;
    int decimals_ = 0;
    int offset_ = 0;
    int number_ = 0;
};

// One cursor's copy of a record and its position in the file.
struct RecordImage {
    // Record width + 1 bytes: the record (deletion byte first), then a 0.
    std::vector<uint8_t> bytes;
    // Current record number: 0 while a new record is being composed
    // (append start), otherwise 1..count, count + 1 at end of file.
    int32_t recno = 0;
    // The record number whose stored bytes the image was last read from or
    // written to; 0 when the bytes are not a stored record's.
    int32_t loaded = 0;
    // Set by every change of the bytes through the file (assign, blank,
    // delete, recall), cleared by a read or a write. Nothing is written
    // behind the caller's back: the flag is information only.
    bool changed = false;
    bool eof = false;
    bool bof = false;
};

// What an attached index set is told. Images are record-width bytes starting
// with the deletion byte. A non-zero answer (an engine code) is returned by
// the data-file operation that caused the call. A journaled operation tells
// its observers before it writes the record (under the locks it holds to its
// end) and a failure answer undoes it; without the journal the record is
// already stored by then.
class IndexObserver {
public:
    virtual ~IndexObserver() = default;
    // Record `recno` is stored. `old_image` is the record as the file holds it
    // before (nullptr for an appended record), `new_image` as it is stored.
    virtual int OnRecordStored(DataFile& file, int32_t recno, const uint8_t* old_image, const uint8_t* new_image) = 0;
    // Records first..last were removed by a zap (record numbers after them
    // moved down by last - first + 1). By default the same as a rewrite.
    virtual int OnRecordsRemoved(DataFile& file, int32_t first, int32_t last) {
        (void)first;
        (void)last;
        return OnTableRewritten(file);
    }
    // Record numbers changed wholesale (pack): keys must be rebuilt.
    virtual int OnTableRewritten(DataFile& file) = 0;
    // The data file is closing; the observer is detached after this call.
    virtual void OnDataFileClosing(DataFile& file) = 0;
};

class DataFile final : public EngineFile {
public:
    // Creates a data file with the fields (no records). Null on failure with
    // the context's error code set: kErrCreate (exists while protected, or
    // cannot be made), kErrFieldName, kErrFieldType, kErrRecordLength.
    static std::unique_ptr<DataFile> Create(Engine& engine, const std::string& path,
                                            const std::vector<FieldSpec>& fields);
    // Opens an existing data file for shared reading and writing. Null on
    // failure: kErrOpen (cannot be opened), kErrData (not a data file, or a
    // header that does not fit the file), kErrFieldType (a field type this
    // engine does not handle).
    static std::unique_ptr<DataFile> Open(Engine& engine, const std::string& path);

    ~DataFile() override;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    int Close() override;  // flushes, releases this handle's locks, closes
    int Flush() override;  // writes buffered records and the header
    bool is_open() const;
    Engine& engine() const { return *engine_; }
    const std::string& path() const { return path_; }

    // Header values. The record count is re-read from the file unless this
    // handle holds the append or file lock; a header claiming more records
    // than the file holds counts only the whole records present.
    int32_t RecordCount();
    int RecordWidth() const { return width_; }
    int HeaderLength() const { return header_length_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    uint8_t VersionByte() const { return version_; }

    // Fields: by 1-based number (null outside 1..count), by name (case does
    // not matter; null when missing, with kErrFieldName when the setting asks
    // for it), and the whole list in file order.
    const Field* FieldByNumber(int number) const;
    const Field* FieldByName(std::string_view name);
    const std::vector<Field>& Fields() const { return fields_; }

    // Record images.
    RecordImage NewImage() const;  // blank, not positioned
    RecordImage& image() { return *image_; }
    uint8_t* Record() { return image_->bytes.data(); }
    // Installs `image` (nullptr: the file's own) and returns the one it replaces.
    RecordImage* Install(RecordImage* image);

    // Positioning: read record n into the installed image (kErrRecordNumber
    // outside 1..count); first record (kEof on an empty file, image at end);
    // skip n records in file order (kEof/kBof when it runs off an end).
    int Go(int32_t recno);
    // Reads the `count` records from `first` on into `out` (count times the
    // width) in one read, for a caller that positions on several at once.
    int ReadRecords(int32_t first, int32_t count, uint8_t* out);
    // Go, with the record's bytes as ReadRecords read them.
    int GoRead(int32_t recno, const uint8_t* bytes);
    int Top();
    int Bottom();
    int Skip(int32_t n = 1);
    bool Eof() const { return image_->eof; }
    bool Bof() const { return image_->bof; }
    int32_t RecordNumber() const { return image_->recno; }
    // With read buffering on: the bytes of record n as a read into an image
    // would give them (the width, deletion byte first), from the read-ahead
    // buffer, which is filled by a long span from n on when it does not hold
    // n. Null without read buffering, outside 1..count or on a failed read.
    // Valid until the next read or write of this handle.
    const uint8_t* BufferedRecord(int32_t recno) {
        if (read_count_ > 0 && recno >= read_first_ && recno < read_first_ + read_count_ &&
            recno <= count_ - appended_pending_ && engine_->settings().read_buffering)
            return read_buffer_.data() + static_cast<size_t>(recno - read_first_) * static_cast<size_t>(width_);
        return ReadBufferedSpan(recno);
    }
    // Forgets the read-ahead buffer, so that the next buffered read reads the file.
    void DropReadAhead() { read_count_ = 0; }

    // Mapped reads (see MappedReadScope): between BeginMappedReads and
    // EndMappedReads (nested scopes count) the records this handle reads,
    // one by one, several at once or as read-ahead, are copied from a
    // read-only mapping of the file instead of by a read call each. Other
    // processes' writes and appends show as before. A cut of the file by
    // anyone waits for the scope to end, so a scope is kept short: a window
    // of records, a stretch of a walk.
    void BeginMappedReads();
    void EndMappedReads();
    // Inside mapped reads: the stored bytes of records first.. (the width
    // each, deletion byte first) in the mapping itself, no copy made, and in
    // *count how many of the `wanted` the view holds (0 and null when none:
    // those are read as before). The bytes show other handles' writes as
    // they land: a record looked at twice may have changed in between.
    const uint8_t* MappedRecords(int32_t first, int32_t wanted, int32_t* count) const;
    // A hint that record n will soon be read in a mapped scope: its first
    // bytes are asked into the processor's caches now, so that fetching them
    // overlaps the caller's other work. Reads and changes nothing.
    void PrefetchRecord(int32_t recno) const;

    // Deletion mark of the installed image.
    bool Deleted() const { return image_->bytes[0] == '*'; }
    uint8_t DeletionByte() const { return image_->bytes[0]; }
    void Delete();
    void Recall();
    void Blank();
    void ClearChanged() { image_->changed = false; }

    // Storing: AppendStart prepares the image for a new record (recno 0, the
    // bytes are left as they are); Append stores it as the next record (taking
    // the append lock for the call unless this handle holds it or the file
    // lock) and leaves the image on it; Write stores the image at a record
    // number (-1: the image's own).
    int AppendStart();
    int Append();
    int Write(int32_t recno = -1);
    // Stores the images as the next records, in order, and leaves each on its
    // record. With the journal they are one operation (one batch of originals,
    // one write of the records, the index pages once): all stored or none.
    int AppendMany(RecordImage* const* images, size_t n);

    // Field values of the installed image.
    std::string_view Text(const Field& field) const;
    // The field's bytes in the installed image; null for a field of another file.
    uint8_t* FieldPtr(const Field& field) { return Owns(field) ? image_->bytes.data() + field.offset() : nullptr; }
    void AssignText(const Field& field, std::string_view text);  // blank-padded, cut
    void AssignLong(const Field& field, long value);             // right-aligned number
    void AssignDouble(const Field& field, double value);
    // Assigns `to` from a field of another file's installed image (or this
    // file's), converting between character and numeric.
    int AssignField(const Field& to, DataFile& from_file, const Field& from);
    long AsLong(const Field& field) const;
    double AsDouble(const Field& field) const;

    // Removes records first..last (last beyond the count: to the end);
    // records after them move down. Pack removes every deleted record.
    int Zap(int32_t first, int32_t last);
    int Pack();

    // Locks between processes. Each answers 0, kLocked when another process
    // holds a conflicting lock after the configured attempts, or an error.
    // Locks taken again are not doubled; each release frees only its own.
    int LockRecord(int32_t recno);
    int LockRecords(const std::vector<int32_t>& recnos);  // all or none
    int LockAppend();
    int LockAll();
    bool HoldsRecordLock(int32_t recno) const;
    bool HoldsAppendLock() const { return append_locked_; }
    bool HoldsFileLock() const { return file_locked_; }
    int UnlockRecord(int32_t recno);
    int UnlockAppend();
    int UnlockFileLock();   // only the lock-all
    int Unlock() override;  // every lock of this handle on the file
    void EngineGone() override;

    // The file's size and last write time (100 ns units): an index tells by
    // them whether the file changed while it was closed.
    int FileStamp(uint64_t* size, uint64_t* write_time);
    // Writes this handle made to the file (through any cursor of the process).
    uint64_t OwnWrites() const;

    // Index sets told of stored records (see IndexObserver).
    void AddObserver(IndexObserver* observer);
    void RemoveObserver(IndexObserver* observer);

    // Atomic brackets. Every record operation (Append, Write) is atomic by
    // itself: after a kill at any instant or a failed write, the data file
    // and every index file attached to it hold the whole old state or the
    // whole new one, and a failure answer means nothing was stored. Between
    // BeginAtomic and CommitAtomic the operations of this handle reach the
    // files as one. The first change inside takes the attached index files'
    // locks and keeps them until the bracket ends, so take the data locks the
    // bracket needs (record, append) before its first change; locks released
    // inside the bracket are released when it ends. A failed operation inside
    // rolls the whole bracket back at once; the bracket then answers that
    // failure (to every further operation, and to CommitAtomic) until it ends.
    // RollbackAtomic undoes everything since BeginAtomic. Brackets nest (only
    // the outermost commits; an inner RollbackAtomic undoes the whole
    // bracket, whose CommitAtomic then answers kErrParameter). Zap and Pack
    // are refused inside. Closing the file rolls an open bracket back.
    int BeginAtomic();
    int CommitAtomic();
    int RollbackAtomic();
    bool InAtomic() const;

    // A run of record operations by one writer (a bulk writer's batch): each
    // operation still commits on its own (a kill loses none that answered),
    // but the table's journal lock and its journal file stay from one to the
    // next instead of being taken and made for each. Other processes' writes
    // and lock checks of the table wait until EndWriteRun. kErrParameter
    // without a journal; runs do not nest.
    int BeginWriteRun();
    int EndWriteRun();

    // The whole records the file's size holds, whatever its header claims
    // (at least the count this handle knows).
    int32_t RecordsInFile();
    // The record count as this handle last learned it, without a look.
    int32_t KnownRecordCount() const { return count_; }

    // The table's journal (used by the index half).
    detail::TableJournal* journal() { return journal_.get(); }

private:
    DataFile(Engine& engine, std::string path, std::unique_ptr<detail::FileIo> io);
    int ParseHeader(const std::vector<uint8_t>& header, uint64_t file_size);
    int ReadHeaderCount(int32_t* count, uint8_t* bytes = nullptr);
    int TakeAppendSlot();
    int WriteHeaderCount(int32_t count);
    int WriteDate();
    int ReadRecord(int32_t recno, uint8_t* out);
    const uint8_t* ReadBufferedSpan(int32_t recno);
    int WriteRecordBytes(int32_t recno, const uint8_t* bytes);
    int FlushAppends();
    int TruncateTo(int32_t count);
    int NotifyStored(int32_t recno, const uint8_t* old_image, const uint8_t* new_image);
    bool Journaled() const;
    bool InOpenBracket() const;
    int StoreJournaled(int32_t recno);
    int StoreAppendsJournaled(RecordImage* const* images, size_t n);
    int AppendPlain();
    int WritePlain(int32_t recno);
    int CheckJournals();
    void Restored();
    void RunDeferredUnlocks();
    int NotifyRemoved(int32_t first, int32_t last);
    bool Owns(const Field& field) const;
    int TryLockRange(uint64_t offset, uint64_t length);
    int ReleaseRange(uint64_t offset, uint64_t length);
    // The lock of record n (0: the append lock) on both its bytes.
    uint64_t FoxLockByteOf(int32_t n) const;
    int TryLockSlot(int32_t n);
    int LockSlotWithRetry(int32_t n);
    int ReleaseSlot(int32_t n);
    int LockFileGaps();
    bool CountIsOurs() const { return append_locked_ || file_locked_; }
    void MarkModified() { modified_ = true; }
    void SetImageEnd(RecordImage& image, int32_t count);

    Engine* engine_;
    std::string path_;
    std::unique_ptr<detail::FileIo> io_;
    uint8_t version_ = 0x03;
    int header_length_ = 0;
    int width_ = 0;
    int32_t count_ = 0;
    uint64_t known_size_ = 0;  // the file's size when last looked at (or written)
    std::vector<Field> fields_;
    RecordImage own_image_;
    RecordImage* image_ = &own_image_;
    bool modified_ = false;
    // The header's date of last update as this handle last read or wrote it;
    // not seen after a record write until the header is read again.
    uint8_t seen_date_[3] = {};
    bool date_seen_ = false;
    // Buffered appends (write buffering): records count_+1 - pending .. count_.
    std::vector<uint8_t> append_buffer_;
    int32_t appended_pending_ = 0;
    // Buffered reads (read buffering): records first..first+n-1.
    std::vector<uint8_t> read_buffer_;
    int32_t read_first_ = 0;
    int32_t read_count_ = 0;
    // Locks this handle holds.
    std::set<int32_t> record_locks_;   // physically locked record bytes
    std::set<int32_t> covered_locks_;  // taken while the file lock covered them
    bool append_locked_ = false;
    bool file_locked_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> file_lock_pieces_;
    std::vector<IndexObserver*> observers_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> old_record_;
    std::unique_ptr<detail::TableJournal> journal_;
    // Releases asked for inside a bracket, done when it ends: a record
    // number, 0 the append lock, -1 the file lock, -2 everything.
    std::vector<int32_t> deferred_unlocks_;
};

// A bracket for one scope: begun by the constructor (status()), committed by
// Commit, rolled back by the destructor when not committed (a failure thrown
// through the scope undoes its operations).
class AtomicScope {
public:
    explicit AtomicScope(DataFile& file) : file_(file), status_(file.BeginAtomic()) {}
    ~AtomicScope() {
        if (!done_) file_.RollbackAtomic();
    }
    AtomicScope(const AtomicScope&) = delete;
    AtomicScope& operator=(const AtomicScope&) = delete;
    int status() const { return status_; }
    // 0, or the failure that rolled the bracket back.
    int Commit() {
        done_ = true;
        return file_.CommitAtomic();
    }

private:
    DataFile& file_;
    int status_;
    bool done_ = false;
};

// A write run for one scope (BeginWriteRun, then EndWriteRun at its end).
class WriteRunScope {
public:
    explicit WriteRunScope(DataFile& file) : file_(file), status_(file.BeginWriteRun()) {}
    ~WriteRunScope() {
        if (status_ == 0) (void)file_.EndWriteRun();  // ends with the scope whatever it answers
    }
    WriteRunScope(const WriteRunScope&) = delete;
    WriteRunScope& operator=(const WriteRunScope&) = delete;
    int status() const { return status_; }

private:
    DataFile& file_;
    int status_;
};

// Mapped reads of a data file for one scope (null: none).
class MappedReadScope {
public:
    explicit MappedReadScope(DataFile* file) : file_(file) {
        if (file_ != nullptr) file_->BeginMappedReads();
    }
    ~MappedReadScope() {
        if (file_ != nullptr) file_->EndMappedReads();
    }
    MappedReadScope(const MappedReadScope&) = delete;
    MappedReadScope& operator=(const MappedReadScope&) = delete;

private:
    DataFile* file_;
};

// Installs a cursor's image for one operation and puts the previous one back.
class ScopedImage {
public:
    ScopedImage(DataFile& file, RecordImage& image) : file_(file), previous_(file.Install(&image)) {}
    ~ScopedImage() { file_.Install(previous_); }
    ScopedImage(const ScopedImage&) = delete;
    ScopedImage& operator=(const ScopedImage&) = delete;

private:
    DataFile& file_;
    RecordImage* previous_;
};

}  // namespace xbase
