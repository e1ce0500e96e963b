/*
 * Reads and writes a table file: a header with field descriptors, then records of one width,
 * numbered from 1. A handle works on a current record image, which Go and its relatives fill and
 * Append and Write store. Reads may go through a read-ahead window, and appends through a buffer
 * whose records already count in count_. A store runs either plainly, telling the observers
 * afterwards, or through the journal, where the observers work first and the file changes last.
 * Buffered appends must be flushed before code that goes by file offsets, such as Pack, Zap and
 * the journaled stores.
 */
#include "xbase/data_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "clock/clock.h"
#include "data_io.h"
#include "data_layout.h"
#include "journal.h"

namespace xbase {

using namespace detail;

namespace detail {
// The date is taken in UTC. tm_year counts from 1900 and the header has one byte for the year, so
// 2031 arrives as 131 and is stored as 31; tm_mon counts from 0, hence the added 1.
void TodayBytes(uint8_t out[3]) {
    std::time_t t = static_cast<std::time_t>(companion::CurrentClock().UnixSeconds());
    std::tm tm{};
    gmtime_r(&t, &tm);
    out[0] = static_cast<uint8_t>(tm.tm_year % 100);
    out[1] = static_cast<uint8_t>(tm.tm_mon + 1);
    out[2] = static_cast<uint8_t>(tm.tm_mday);
}
}  // namespace detail

namespace {

// Also the block size for Zap and Pack. The number of records is rounded down but is at least one:
// a width of 100 gives 655 records, and a record wider than the buffer is still read whole.
constexpr size_t kReadAheadBytes = 64 * 1024;
// A walk that reads every record in order asks for longer spans.
constexpr size_t kBufferedSpanBytes = 256 * 1024;
// AppendPlain flushes before a record would take the buffer past this size, so a record is not
// split between two flushes.
constexpr size_t kAppendBufferBytes = 256 * 1024;

// Ten characters at most, because the descriptor has eleven bytes for the name and ParseHeader
// stops at a zero byte. Create copies the name without a terminator and relies on the zero-filled
// header for it.
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 10) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Wider than what Create accepts: F, D and L fields can be read from an existing file, while new
// files get only C and N.
bool SupportedType(char t) { return t == 'C' || t == 'N' || t == 'F' || t == 'D' || t == 'L'; }

}  // namespace

DataFile::DataFile(Engine& engine, std::string path, std::unique_ptr<FileIo> io)
    : engine_(&engine), path_(std::move(path)), io_(std::move(io)) {}

DataFile::~DataFile() { Close(); }

// Nearly all methods report through engine_ or read its settings, so the pointer must stay valid.
// The static engine is shared by the handles that outlive their own.
void DataFile::EngineGone() {
    // Errors of a file that outlived its context go to a context of its own.
    static Engine detached;
    engine_ = &detached;
}

bool DataFile::is_open() const { return io_ && io_->is_open(); }

std::unique_ptr<DataFile> DataFile::Create(Engine& engine, const std::string& path,
                                           const std::vector<FieldSpec>& specs) {
    if (specs.empty() || static_cast<int>(specs.size()) > kMaxFields) {
        engine.Fail(specs.empty() ? kErrFieldName : kErrRecordLength);
        return nullptr;
    }
    // Each record starts with one flag byte, a space or '*' for deleted, so the width starts at 1
    // and the first field at offset 1.
    int width = 1;
    std::vector<std::string> names;
    for (const FieldSpec& f : specs) {
        std::string name = Upper(f.name);
        // The name is upper-cased before the search, so "Name" and "NAME" in one list count as a
        // duplicate and are refused.
        if (!ValidName(name) || std::find(names.begin(), names.end(), name) != names.end()) {
            engine.Fail(kErrFieldName);
            return nullptr;
        }
        names.push_back(name);
        char type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
        bool ok = false;
        if (type == 'C') ok = f.length >= 1 && f.length <= kMaxCharLength && f.decimals == 0;
        // Decimals must leave room for a digit and the point: length 5 allows up to 3 decimals,
        // and length 2 allows none.
        if (type == 'N')
            ok = f.length >= 1 && f.length <= kMaxNumLength && f.decimals >= 0 &&
                 (f.decimals == 0 || f.decimals <= f.length - 2) && f.decimals <= 15;
        if (!ok) {
            engine.Fail(kErrFieldType);
            return nullptr;
        }
        width += f.length;
    }
    if (width > kMaxWidth) {
        engine.Fail(kErrRecordLength);
        return nullptr;
    }
    const int header_length = kHeaderFixed + kDescriptorSize * static_cast<int>(specs.size()) + 1;
    // One byte more than the header length: the end-of-file byte follows the header directly, so a
    // new table without records is complete after a single write.
    std::vector<uint8_t> header(static_cast<size_t>(header_length) + 1, 0);
    header[0] = kVersionNoMemo;
    TodayBytes(&header[1]);
    Put32(&header[4], 0);
    Put16(&header[8], static_cast<uint32_t>(header_length));
    Put16(&header[10], static_cast<uint32_t>(width));
    header[29] = kCodePage1252;
    int offset = 1;
    for (size_t i = 0; i < specs.size(); ++i) {
        uint8_t* d = &header[kHeaderFixed + kDescriptorSize * i];
        std::memcpy(d, names[i].data(), names[i].size());
        d[11] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(specs[i].type)));
        Put32(d + 12, static_cast<uint32_t>(offset));
        d[16] = static_cast<uint8_t>(specs[i].length);
        d[17] = static_cast<uint8_t>(specs[i].decimals);
        offset += specs[i].length;
    }
    header[static_cast<size_t>(header_length) - 1] = kHeaderEnd;
    header[static_cast<size_t>(header_length)] = kEofByte;

    auto io = std::make_unique<FileIo>();
    if (io->Create(path, !engine.settings().protect_existing) != kOk) {
        engine.Fail(kErrCreate);
        return nullptr;
    }
    {
        // Journals that dead owners left for a file of this name belong to the
        // file this one replaces.
        TableJournal old(*io, path, nullptr);
        old.DiscardDead();
    }
    if (io->WriteAt(0, header.data(), header.size()) != kOk) {
        io->Close();
        engine.Fail(kErrWrite);
        return nullptr;
    }
    io->Close();
    // Going through Open gives a new table the same journal setup, header checks and registration
    // as one that was already there.
    return Open(engine, path);
}

// The steps depend on each other: the journal needs the opened file, a dead journal must be rolled
// back before the size and header are read, and the images need the width that ParseHeader finds.
// On a failure the unique_ptr destroys the handle, and its destructor closes the file.
std::unique_ptr<DataFile> DataFile::Open(Engine& engine, const std::string& path) {
    auto io = std::make_unique<FileIo>();
    int rc = io->Open(path);
    if (rc != kOk) {
        engine.Fail(rc);
        return nullptr;
    }
    std::unique_ptr<DataFile> file(new DataFile(engine, path, std::move(io)));
    DataFile* f = file.get();
    // The callbacks hold the raw handle and look up engine_ when they are called, so they follow a
    // changed setting and also the engine that EngineGone puts in place.
    f->journal_ = std::make_unique<TableJournal>(*f->io_, path, [f] { return f->engine_->settings().journal_sync; });
    f->journal_->OnDataRestored([f] { f->Restored(); });
    f->journal_->OnAborted([f] { f->RunDeferredUnlocks(); });
    f->journal_->OnSetAside([f](const std::string& moved_to, bool cut_short, const std::string& why) {
        if (f->engine_) f->engine_->NoteJournalSetAside({f->journal_->path(), moved_to, cut_short, why});
    });
    // A journal that a dead process left is rolled back before anything is read.
    rc = f->journal_->CheckDead(nullptr);
    if (rc != kOk) {
        engine.Fail(rc);
        return nullptr;
    }
    FileIo* const opened = f->io_.get();
    io.reset();
    uint64_t size = 0;
    if (opened->Size(&size) != kOk) {
        engine.Fail(kErrOpen);
        return nullptr;
    }
    if (size < static_cast<uint64_t>(kHeaderFixed)) {
        engine.Fail(kErrData);
        return nullptr;
    }
    uint8_t fixed[kHeaderFixed];
    if (opened->ReadAt(0, fixed, sizeof fixed) != kOk) {
        engine.Fail(kErrData);
        return nullptr;
    }
    const uint32_t header_length = Get16(&fixed[8]);
    // The smallest header has the fixed part, one descriptor and the terminator. The check against
    // the file size also protects ParseHeader, whose unsigned subtraction of the header length
    // from the file size would wrap around.
    if (header_length < kHeaderFixed + kDescriptorSize + 1 || header_length > size) {
        engine.Fail(kErrData);
        return nullptr;
    }
    std::vector<uint8_t> header(header_length);
    if (opened->ReadAt(0, header.data(), header.size()) != kOk) {
        engine.Fail(kErrData);
        return nullptr;
    }
    // Starts the size that ReadHeaderCount goes by, which saves it from asking the system as long
    // as the claimed records fit.
    file->known_size_ = size;
    rc = file->ParseHeader(header, size);
    if (rc != kOk) {
        engine.Fail(rc);
        return nullptr;
    }
    file->own_image_ = file->NewImage();
    // A fresh handle stands one past the last record with a blank image. SetImageEnd turns eof on,
    // and the next line keeps it only for an empty table: with 5 records, recno is 6 and eof is
    // false.
    file->SetImageEnd(file->own_image_, file->count_);
    file->own_image_.eof = file->count_ == 0;
    engine.Register(file.get(), false);
    return file;
}

// Takes the layout from the header bytes and the record count from the header and file size
// together. Field numbers start at 1 and follow the order of the descriptors. A failure can leave
// fields_ partly filled, which is why Open drops the handle then.
int DataFile::ParseHeader(const std::vector<uint8_t>& header, uint64_t file_size) {
    version_ = header[0];
    header_length_ = static_cast<int>(header.size());
    width_ = Get16(&header[10]);
    // The smallest record has the flag byte and one byte of data; this also rules out a division
    // by zero when the count is worked out below.
    if (width_ < 2) return kErrData;
    fields_.clear();
    int offset = 1;
    size_t pos = kHeaderFixed;
    bool terminated = false;
    while (pos < header.size()) {
        if (header[pos] == kHeaderEnd) {
            terminated = true;
            break;
        }
        if (pos + kDescriptorSize > header.size()) break;
        const uint8_t* d = &header[pos];
        Field f;
        size_t n = 0;
        while (n < 11 && d[n] != 0) ++n;
        // Names keep the case the file stores (lookups by name ignore case), so
        // a caller can tell a file that another tool wrote in lower case.
        f.name_ = std::string(reinterpret_cast<const char*>(d), n);
        f.type_ = static_cast<char>(std::toupper(d[11]));
        f.length_ = d[16];
        f.decimals_ = d[17];
        if (f.name_.empty() || f.length_ == 0) return kErrData;
        if (!SupportedType(f.type_)) return kErrFieldType;
        // Offsets come from the lengths: older writers kept other values there.
        f.offset_ = offset;
        f.number_ = static_cast<int>(fields_.size()) + 1;
        offset += f.length_;
        // The fields may end before the record does but not after it. With a width of 20, lengths
        // 10 and 9 bring the offset to 20 and pass; 10 and 10 bring it to 21 and fail.
        if (offset > width_) return kErrData;  // a field running past the record
        fields_.push_back(std::move(f));
        pos += kDescriptorSize;
    }
    if (!terminated || fields_.empty()) return kErrData;
    // A header that claims more records than the file holds keeps the whole
    // records that are there; an end-of-file byte is not required.
    const uint64_t present = (file_size - static_cast<uint64_t>(header_length_)) / static_cast<uint64_t>(width_);
    const uint64_t claimed = Get32(&header[4]);
    // With a header of 97 bytes, a width of 50 and a file of 1000 bytes, 903 / 50 gives 18 whole
    // records; a header that claims 20 then yields 18. The last limit keeps the result inside
    // int32_t.
    count_ = static_cast<int32_t>(std::min<uint64_t>({claimed, present, 0x7FFFFFFFull}));
    return kOk;
}

// The order matters: observers are told while the file is still open, the journal closes before
// the buffered appends and the date go out, and locks are released only after that. Later steps
// run even if an earlier one failed, and the first error is returned. A second call finds the file
// closed and returns kOk, so the destructor can call it freely.
int DataFile::Close() {
    if (!is_open()) return kOk;
    // The loop runs over a copy, so an observer that calls RemoveObserver from its callback does
    // not disturb it.
    std::vector<IndexObserver*> observers = observers_;
    for (IndexObserver* o : observers) o->OnDataFileClosing(*this);
    observers_.clear();
    // An open bracket is rolled back (its index files left it as they closed).
    if (journal_) journal_->Close();
    int result = Flush();
    int rc = Unlock();
    if (result == kOk) result = rc;
    rc = io_->Close();
    if (result == kOk) result = rc;
    engine_->Unregister(this);
    read_count_ = 0;
    return engine_->Fail(result);
}

uint64_t DataFile::OwnWrites() const { return io_ ? io_->writes() : 0; }

int DataFile::FileStamp(uint64_t* size, uint64_t* write_time) {
    if (!is_open()) return kErrParameter;
    return io_->Stamp(size, write_time);
}

int DataFile::Flush() {
    if (!is_open()) return kOk;
    int rc = FlushAppends();
    // FlushAppends writes the date along with the count and clears modified_, so a separate date
    // write is left for records that were changed in place.
    if (rc == kOk && modified_) rc = WriteDate();
    return engine_->Fail(rc);
}

int DataFile::WriteDate() {
    uint8_t date[3];
    TodayBytes(date);
    // A header read since this handle's last record write found today's date
    // there: the same bytes need no write of their own.
    if (date_seen_ && std::memcmp(date, seen_date_, sizeof date) == 0) {
        modified_ = false;
        return kOk;
    }
    // modified_ is cleared only when the write succeeds, so after a failure the next Flush tries
    // the date again.
    int rc = io_->WriteAt(1, date, 3);
    if (rc == kOk) {
        modified_ = false;
        std::memcpy(seen_date_, date, sizeof date);
        date_seen_ = true;
    }
    return rc;
}

// `bytes`, when given, receives the seven bytes read (1-7: date and count).
int DataFile::ReadHeaderCount(int32_t* count, uint8_t* bytes) {
    // The date of last update comes with the count in the same read.
    uint8_t h[7];
    if (io_->ReadAt(1, h, sizeof h) != kOk) return kErrRead;
    if (bytes) std::memcpy(bytes, h, sizeof h);
    std::memcpy(seen_date_, h, sizeof seen_date_);
    date_seen_ = true;
    const uint8_t* b = h + 3;
    // The size is asked for only when the claimed records do not fit the size
    // last seen: files grow by appends, and whoever shrinks one lowers the
    // count in the header before cutting the file.
    uint64_t needed =
        static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(Get32(b)) * static_cast<uint64_t>(width_);
    // With a header of 97 bytes, a width of 50 and 20 claimed records, 1097 bytes are needed. A
    // known size of 1098 answers that without a call, and a smaller one is refreshed first.
    if (needed > known_size_ && io_->Size(&known_size_) != kOk) return kErrRead;
    const uint64_t size = known_size_;
    // A file shorter than its header counts as holding no records; without the test the unsigned
    // subtraction would wrap to a huge count.
    uint64_t present = size >= static_cast<uint64_t>(header_length_)
                           ? (size - static_cast<uint64_t>(header_length_)) / static_cast<uint64_t>(width_)
                           : 0;
    *count = static_cast<int32_t>(std::min<uint64_t>({Get32(b), present, 0x7FFFFFFFull}));
    return kOk;
}

// Date and count are neighbours in the header, so one seven-byte write at offset 1 stores both. It
// therefore also settles a pending date change and leaves nothing for WriteDate.
int DataFile::WriteHeaderCount(int32_t count) {
    uint8_t b[7];
    TodayBytes(b);
    Put32(&b[3], static_cast<uint32_t>(count));
    int rc = io_->WriteAt(1, b, sizeof b);
    if (rc == kOk) {
        modified_ = false;
        std::memcpy(seen_date_, b, sizeof seen_date_);
        date_seen_ = true;
    }
    return rc;
}

// Uses the cached count while CountIsOurs holds and otherwise reads the header again, so the
// answer can change from one call to the next. If the read fails, the error is recorded and the
// old count returned.
int32_t DataFile::RecordCount() {
    if (!is_open()) return 0;
    if (!CountIsOurs()) {
        int32_t count = 0;
        if (ReadHeaderCount(&count) != kOk) {
            engine_->Fail(kErrRead);
            return count_;
        }
        if (count < count_) read_count_ = 0;  // records went away: drop read-ahead
        count_ = count;
    }
    return count_;
}

// One byte longer than the record, with a zero at the end, so the last field is followed by a
// terminator. Code that fills an image must write width_ bytes and leave that zero alone.
RecordImage DataFile::NewImage() const {
    RecordImage image;
    image.bytes.assign(static_cast<size_t>(width_) + 1, ' ');
    image.bytes[static_cast<size_t>(width_)] = 0;
    return image;
}

// Makes another image the current one and returns the one before, so that a caller can put it back
// as AppendMany does. Null selects the handle's own image. The handle keeps only the pointer, so
// the image must live as long as it is installed.
RecordImage* DataFile::Install(RecordImage* image) {
    RecordImage* previous = image_;
    image_ = image != nullptr ? image : &own_image_;
    if (image_->bytes.size() != static_cast<size_t>(width_) + 1) {
        // An image made for another layout (or never made) gets this file's shape.
        image_->bytes.assign(static_cast<size_t>(width_) + 1, ' ');
        image_->bytes[static_cast<size_t>(width_)] = 0;
    }
    return previous;
}

// Sets the position one past the last record, so that Skip can step back from it: with 5 records
// recno becomes 6, and Skip(-1) reads record 5. The fill stops at width_ to keep the closing zero.
void DataFile::SetImageEnd(RecordImage& image, int32_t count) {
    std::fill(image.bytes.begin(), image.bytes.begin() + width_, ' ');
    image.recno = count + 1;
    image.loaded = 0;
    image.eof = true;
    image.bof = false;
    image.changed = false;
}

// Takes the record from the first place that has it: the append buffer, the read-ahead window or
// the file. The callers check the range. With count_ at 100 and 3 appends pending, records 98 to
// 100 are in the buffer, and record 99 has index 99 - 97 - 1 = 1.
int DataFile::ReadRecord(int32_t recno, uint8_t* out) {
    const size_t w = static_cast<size_t>(width_);
    if (appended_pending_ > 0 && recno > count_ - appended_pending_) {
        size_t index = static_cast<size_t>(recno - (count_ - appended_pending_) - 1);
        std::memcpy(out, append_buffer_.data() + index * w, w);
        return kOk;
    }
    if (engine_->settings().read_buffering) {
        if (read_count_ == 0 || recno < read_first_ || recno >= read_first_ + read_count_) {
            int32_t stored = count_ - appended_pending_;
            int32_t n = static_cast<int32_t>(std::max<size_t>(1, kReadAheadBytes / w));
            // The window begins at the wanted record and stops at the last one in the file, since
            // buffered appends are not there yet.
            n = std::min(n, stored - recno + 1);
            if (n < 1) return kErrRead;
            read_buffer_.resize(static_cast<size_t>(n) * w);
            // Emptied before the read, so a failed read does not leave a window that claims the
            // bytes of the old one.
            read_count_ = 0;
            uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * w;
            if (io_->ReadAt(offset, read_buffer_.data(), read_buffer_.size()) != kOk) return kErrRead;
            read_first_ = recno;
            read_count_ = n;
        }
        std::memcpy(out, read_buffer_.data() + static_cast<size_t>(recno - read_first_) * w, w);
        return kOk;
    }
    read_count_ = 0;  // a window kept from buffered reading would go stale
    uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * w;
    return io_->ReadAt(offset, out, w) == kOk ? kOk : kErrRead;
}

// Returns a pointer into the handle's own buffers instead of a copy. It holds only until the
// window is loaded again or the append buffer changes, so use it before the next call that reads
// or appends. Null means buffering is off, the number is outside count_ or the read failed; the
// header is not asked for a newer count.
const uint8_t* DataFile::ReadBufferedSpan(int32_t recno) {
    if (!is_open() || !engine_->settings().read_buffering || recno < 1 || recno > count_) return nullptr;
    const size_t w = static_cast<size_t>(width_);
    const int32_t stored = count_ - appended_pending_;
    if (recno > stored) return append_buffer_.data() + static_cast<size_t>(recno - stored - 1) * w;
    if (read_count_ == 0 || recno < read_first_ || recno >= read_first_ + read_count_) {
        const int32_t n =
            std::min(static_cast<int32_t>(std::max<size_t>(1, kBufferedSpanBytes / w)), stored - recno + 1);
        read_buffer_.resize(static_cast<size_t>(n) * w);
        // As in ReadRecord, the window counts as empty until the read has succeeded.
        read_count_ = 0;
        const uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * w;
        if (io_->ReadAt(offset, read_buffer_.data(), read_buffer_.size()) != kOk) return nullptr;
        read_first_ = recno;
        read_count_ = n;
    }
    return read_buffer_.data() + static_cast<size_t>(recno - read_first_) * w;
}

void DataFile::BeginMappedReads() {
    if (is_open()) io_->BeginMappedReads();
}

void DataFile::PrefetchRecord(int32_t recno) const {
    if (!is_open() || recno < 1) return;
    const size_t w = static_cast<size_t>(width_);
    // The first kilobyte: the processor streams the rest in as the copy runs
    // (asking for all of a wide record holds it up about as long as it saves).
    constexpr size_t kAsked = 1024;
    io_->Prefetch(static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * w, std::min(w, kAsked));
}

void DataFile::EndMappedReads() {
    if (is_open()) io_->EndMappedReads();
}

const uint8_t* DataFile::MappedRecords(int32_t first, int32_t wanted, int32_t* count) const {
    *count = 0;
    // Buffered appends are not in the file yet.
    const int32_t stored = count_ - appended_pending_;
    if (!is_open() || first < 1 || wanted < 1 || first > stored) return nullptr;
    const auto w = static_cast<uint64_t>(width_);
    uint64_t available = 0;
    const uint8_t* bytes =
        io_->MappedFrom(static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(first - 1) * w, &available);
    // The smallest of three limits: what was asked for, what is left in the table and the whole
    // records in the mapped bytes. Asking for 100 from record 951 of 1000 leaves 50, and 2020
    // mapped bytes at a width of 50 bring it down to 40.
    const uint64_t n =
        std::min<uint64_t>({static_cast<uint64_t>(wanted), static_cast<uint64_t>(stored - first) + 1, available / w});
    if (bytes == nullptr || n == 0) return nullptr;
    *count = static_cast<int32_t>(n);
    return bytes;
}

int DataFile::WriteRecordBytes(int32_t recno, const uint8_t* bytes) {
    const size_t w = static_cast<size_t>(width_);
    // A record still in the append buffer is changed there and goes out with the flush, which also
    // writes the date, so modified_ is not needed here.
    if (appended_pending_ > 0 && recno > count_ - appended_pending_) {
        size_t index = static_cast<size_t>(recno - (count_ - appended_pending_) - 1);
        std::memcpy(append_buffer_.data() + index * w, bytes, w);
        return kOk;
    }
    // The window gets the new bytes too; otherwise a later buffered read would return the record
    // as it was before this write.
    if (read_count_ > 0 && recno >= read_first_ && recno < read_first_ + read_count_)
        std::memcpy(read_buffer_.data() + static_cast<size_t>(recno - read_first_) * w, bytes, w);
    uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * w;
    modified_ = true;
    date_seen_ = false;  // only a header read after this write tells the date again
    return io_->WriteAt(offset, bytes, w);
}

// Writes the buffered records in one piece over the old end-of-file byte, with a new one behind
// them. The header count follows only after that, so a reader who sees the higher count finds the
// records in the file.
int DataFile::FlushAppends() {
    if (appended_pending_ == 0) return kOk;
    const size_t w = static_cast<size_t>(width_);
    int32_t first = count_ - appended_pending_ + 1;
    uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(first - 1) * w;
    append_buffer_.resize(static_cast<size_t>(appended_pending_) * w);
    append_buffer_.push_back(kEofByte);
    int rc = io_->WriteAt(offset, append_buffer_.data(), append_buffer_.size());
    if (rc == kOk) known_size_ = std::max<uint64_t>(known_size_, offset + append_buffer_.size());
    append_buffer_.clear();
    if (rc != kOk) {
        // The buffered records are lost to the file; the count goes back to what it holds.
        count_ = first - 1;
        appended_pending_ = 0;
        return kErrWrite;
    }
    appended_pending_ = 0;
    return WriteHeaderCount(count_);
}

int DataFile::Go(int32_t recno) {
    if (!is_open()) return engine_->Fail(kErrParameter);
    // The cached count is tried first, so a record known to exist costs no header read. Only a
    // number beyond it leads to RecordCount, which may find records that another process has
    // added.
    if (recno < 1 || recno > count_) {
        if (recno < 1 || recno > RecordCount()) return engine_->Fail(kErrRecordNumber);
    }
    RecordImage& image = *image_;
    if (ReadRecord(recno, image.bytes.data()) != kOk) return engine_->Fail(kErrRead);
    // The position changes only after a successful read, so a failed Go leaves recno and the flags
    // as they were.
    image.recno = recno;
    image.loaded = recno;
    image.eof = image.bof = false;
    image.changed = false;
    return kOk;
}

// Copies a run of records to the caller's memory, which must have room for count times width_
// bytes, without moving the current position. On a failure part of that memory may already be
// filled.
int DataFile::ReadRecords(int32_t first, int32_t count, uint8_t* out) {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (first < 1 || count < 1) return engine_->Fail(kErrRecordNumber);
    // Worked out in 64 bits: first 2,000,000,000 with a count of 500,000,000 would overflow
    // int32_t and could slip past the range check.
    const int64_t last = static_cast<int64_t>(first) + count - 1;
    if (last > count_ && last > RecordCount()) return engine_->Fail(kErrRecordNumber);
    const size_t w = static_cast<size_t>(width_);
    // Buffered appends and read-ahead have their own copies: record by record.
    if (appended_pending_ > 0 || engine_->settings().read_buffering) {
        for (int32_t i = 0; i < count; ++i)
            if (ReadRecord(first + i, out + static_cast<size_t>(i) * w) != kOk) return engine_->Fail(kErrRead);
        return kOk;
    }
    read_count_ = 0;
    const uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(first - 1) * w;
    if (io_->ReadAt(offset, out, static_cast<size_t>(count) * w) != kOk) return engine_->Fail(kErrRead);
    return kOk;
}

// Moves to a record whose bytes the caller already has, so the file is not read for it. The bytes
// are taken as they are: they must be width_ long and belong to this record number.
int DataFile::GoRead(int32_t recno, const uint8_t* bytes) {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (recno < 1 || (recno > count_ && recno > RecordCount())) return engine_->Fail(kErrRecordNumber);
    RecordImage& image = *image_;
    std::memcpy(image.bytes.data(), bytes, static_cast<size_t>(width_));
    image.recno = recno;
    image.loaded = recno;
    image.eof = image.bof = false;
    image.changed = false;
    return kOk;
}

int DataFile::Top() {
    if (!is_open()) return engine_->Fail(kErrParameter);
    int32_t count = RecordCount();
    // An empty table is at both ends at once: eof and bof are both set, and the result is kEof.
    if (count == 0) {
        SetImageEnd(*image_, 0);
        image_->bof = true;
        return kEof;
    }
    return Go(1);
}

int DataFile::Bottom() {
    if (!is_open()) return engine_->Fail(kErrParameter);
    // Asked for again rather than taken from count_, so that the last record may be one that
    // another process has just added.
    int32_t count = RecordCount();
    if (count == 0) {
        SetImageEnd(*image_, 0);
        image_->bof = true;
        return kEof;
    }
    return Go(count);
}

// Moves by n records from the current position; 0 reads the current record again. Going past the
// end leaves a blank image one past the last record. Going before the start lands on record 1:
// from record 3, Skip(-5) aims at -2, loads record 1 and returns kBof.
int DataFile::Skip(int32_t n) {
    if (!is_open()) return engine_->Fail(kErrParameter);
    int64_t target = static_cast<int64_t>(image_->recno) + n;
    if (target > count_ && target > RecordCount()) {
        SetImageEnd(*image_, count_);
        return kEof;
    }
    if (target < 1) {
        if (RecordCount() == 0) {
            SetImageEnd(*image_, 0);
            image_->bof = true;
            return kEof;
        }
        int rc = Go(1);
        if (rc != kOk) return rc;
        // Set after Go, which clears both flags.
        image_->bof = true;
        return kBof;
    }
    return Go(static_cast<int32_t>(target));
}

// Changes only the flag byte in the image. The file sees it at the next Write, and the record
// keeps its place and number until Pack removes it.
void DataFile::Delete() {
    image_->bytes[0] = '*';
    image_->changed = true;
}

void DataFile::Recall() {
    image_->bytes[0] = ' ';
    image_->changed = true;
}

// The fill includes the flag byte, so blanking a record also takes back a deletion mark.
void DataFile::Blank() {
    std::fill(image_->bytes.begin(), image_->bytes.begin() + width_, ' ');
    image_->changed = true;
}

// Detaches the image from its record but keeps its bytes, so a new record can start as a copy of
// the old one. With recno at 0, a Write to the current record is refused until Append gives it a
// number.
int DataFile::AppendStart() {
    if (!is_open()) return engine_->Fail(kErrParameter);
    image_->recno = 0;
    image_->loaded = 0;
    image_->eof = image_->bof = false;
    return kOk;
}

// Tells each observer even when an earlier one has failed, and returns the first result that is
// not kOk. old_image is null for an append. Like Close, it walks a copy of the list.
int DataFile::NotifyStored(int32_t recno, const uint8_t* old_image, const uint8_t* new_image) {
    int result = kOk;
    std::vector<IndexObserver*> observers = observers_;
    for (IndexObserver* o : observers) {
        int rc = o->OnRecordStored(*this, recno, old_image, new_image);
        if (rc != kOk && result == kOk) result = rc;
    }
    return result;
}

bool DataFile::InOpenBracket() const { return journal_ && journal_->open(); }

// An open bracket needs the journal whatever the settings say. Outside one, write buffering rules
// it out, and so do appends left over from buffering that has since been turned off, until they
// are flushed.
bool DataFile::Journaled() const {
    if (!journal_) return false;
    if (journal_->open()) return true;
    const Settings& settings = engine_->settings();
    return settings.journal && !settings.write_buffering && appended_pending_ == 0;
}

// Stores the current image as a new record. The append lock is taken only when the count is not
// already this handle's own, and only a lock taken here is released here.
int DataFile::Append() {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (!Journaled()) return AppendPlain();
    bool took_lock = false;
    if (!CountIsOurs()) {
        // The journal lock, taken next, looks for a dead process's journal
        // and the count is read under it: the append lock needs no look of
        // its own.
        int rc = TakeAppendSlot();
        if (rc != kOk) return rc;  // the lock already recorded its failure
        took_lock = true;
    }
    int rc = StoreJournaled(0);
    if (took_lock) {
        // Inside a bracket the append lock stays until the bracket ends.
        int urc = UnlockAppend();
        if (rc == kOk) rc = urc;
    }
    return engine_->Fail(rc);
}

int DataFile::Write(int32_t recno) {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (!Journaled()) return WritePlain(recno);
    const int32_t r = recno < 0 ? image_->recno : recno;
    // A negative number means the current record. Zero has to be stopped here, because
    // StoreJournaled reads it as an order to append.
    if (r < 1) return engine_->Fail(kErrRecordNumber);
    return engine_->Fail(StoreJournaled(r));
}

// One journaled record operation (recno 0: an append). Every attached index
// file's lock is held from before the record is read until the journal is
// discarded, so the keys are worked out from the record as stored and no
// other process changes either file meanwhile. The index upkeep is worked out
// first, in memory; then the originals of every range go to the journal in one
// batch, and only then do the data file and the index pages change.
int DataFile::StoreJournaled(int32_t recno) {
    TableJournal& journal = *journal_;
    RecordImage& image = *image_;
    const size_t w = static_cast<size_t>(width_);
    const bool append = recno == 0;
    int rc = appended_pending_ > 0 ? FlushAppends() : kOk;
    if (rc == kOk) rc = journal.Begin();
    if (rc != kOk) return rc;
    rc = journal.Acquire();  // may roll back a dead owner's journal (and refresh the count)
    // Once Begin has succeeded, each way out goes through End, so that the journal is not left in
    // the middle of an operation. A null function there means that nothing is written.
    if (rc != kOk) return journal.End(rc, nullptr);
    // An append reads the date and count once, under the journal lock after
    // any rollback: they are the count it appends after and the originals it
    // journals.
    uint8_t header[7];
    if (append) {
        int32_t count = 0;
        if (ReadHeaderCount(&count, header) != kOk) return journal.End(kErrRead, nullptr);
        if (count < count_) read_count_ = 0;  // records went away: drop read-ahead
        count_ = count;
        recno = count_ + 1;
        if (recno <= 0) return journal.End(kErrRecordLength, nullptr);  // 2^31 - 1 records
    } else if (recno > count_ && recno > RecordCount()) {
        return journal.End(kErrRecordNumber, nullptr);
    }
    const uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * w;
    const uint8_t* old_image = nullptr;
    if (append) {
        // One byte beyond the record, because the new end-of-file byte is written there: at a
        // width of 50 the range is 51 bytes.
        rc = journal.Cover(0, offset, w + 1);                // the end-of-file byte the record replaces
        if (rc == kOk) rc = journal.Cover(0, 1, 7, header);  // date and count
    } else {
        old_record_.resize(w);
        // Read from the file itself and not through ReadRecord, whose window may be older than a
        // change by another process. The observers need the stored bytes to find the keys to
        // replace.
        rc = io_->ReadAt(offset, old_record_.data(), w) == kOk ? kOk : kErrRead;
        // Read whole under the journal lock, the record lies inside the file,
        // which this write does not grow: no length to look at or put back.
        if (rc == kOk) rc = journal.CoverInside(0, offset, w, old_record_.data());
        old_image = old_record_.data();
    }
    int notified = kOk;
    if (rc == kOk) {
        notified = NotifyStored(recno, old_image, image.bytes.data());
        // Only a negative result stops the store, and the file is still unchanged then. Another
        // result lets the record through and is returned at the end.
        if (notified < 0) rc = notified;
    }
    if (rc != kOk) return journal.End(rc, nullptr);
    rc = journal.End(kOk, [&]() -> int {
        if (!append) {
            if (read_count_ > 0 && recno >= read_first_ && recno < read_first_ + read_count_)
                std::memcpy(read_buffer_.data() + static_cast<size_t>(recno - read_first_) * w, image.bytes.data(), w);
            modified_ = true;
            date_seen_ = false;  // only a header read after this write tells the date again
            return io_->WriteAt(offset, image.bytes.data(), w) == kOk ? kOk : kErrWrite;
        }
        scratch_.assign(image.bytes.begin(), image.bytes.begin() + width_);
        scratch_.push_back(kEofByte);
        // The record goes before the count, so that the header does not announce a record that is
        // not yet written.
        if (io_->WriteAt(offset, scratch_.data(), scratch_.size()) != kOk) return kErrWrite;
        known_size_ = std::max<uint64_t>(known_size_, offset + scratch_.size());
        if (WriteHeaderCount(recno) != kOk) return kErrWrite;
        // Counted at once: the index files, written next, stamp the count with
        // the file. A rollback reads the count back from the file (Restored).
        count_ = recno;
        return kOk;
    });
    // Inside a bracket the journal is still open and the postponed unlocks must wait; CommitAtomic
    // or RollbackAtomic runs them.
    if (!journal.open()) RunDeferredUnlocks();
    if (rc != kOk) return rc;
    if (append) count_ = recno;
    image.recno = recno;
    image.loaded = recno;
    image.eof = image.bof = false;
    image.changed = false;
    return notified;
}

// Appends several records, under one journal operation where possible. All images are checked
// before the first is stored, so a null or one of the wrong size leaves the table untouched.
int DataFile::AppendMany(RecordImage* const* images, size_t n) {
    if (!is_open()) return engine_->Fail(kErrParameter);
    if (n == 0) return kOk;
    for (size_t i = 0; i < n; ++i)
        if (images[i] == nullptr || images[i]->bytes.size() != static_cast<size_t>(width_) + 1)
            return engine_->Fail(kErrParameter);
    // Here each record is an operation of its own: if the third fails, the first two stay in the
    // table. The earlier image is put back before the result is looked at, so an error does not
    // leave a caller's image installed.
    if (n == 1 || !Journaled()) {
        int result = kOk;
        for (size_t i = 0; i < n; ++i) {
            RecordImage* previous = Install(images[i]);
            const int rc = Append();
            Install(previous);
            if (rc < 0) return rc;
            if (result == kOk) result = rc;
        }
        return result;
    }
    bool took_lock = false;
    if (!CountIsOurs()) {
        int rc = LockAppend();
        if (rc != kOk) return rc;  // the lock already recorded its failure
        took_lock = true;
    }
    int rc = StoreAppendsJournaled(images, n);
    if (took_lock) {
        int urc = UnlockAppend();
        if (rc == kOk) rc = urc;
    }
    return engine_->Fail(rc);
}

// StoreJournaled's append for several records: past the old end there is
// nothing to keep but the end-of-file byte and the header, so the journal
// holds those once, the index upkeep of every record is worked out in memory,
// and the records go to the file in one write.
int DataFile::StoreAppendsJournaled(RecordImage* const* images, size_t n) {
    TableJournal& journal = *journal_;
    const size_t w = static_cast<size_t>(width_);
    int rc = appended_pending_ > 0 ? FlushAppends() : kOk;
    if (rc == kOk) rc = journal.Begin();
    if (rc != kOk) return rc;
    rc = journal.Acquire();  // may roll back a dead owner's journal (and refresh the count)
    if (rc != kOk) return journal.End(rc, nullptr);
    // The header is not read here as in StoreJournaled, so count_ must be current on entry. The
    // sum is made in 64 bits: 2,147,483,000 records plus 1,000 exceed 2,147,483,647 and are
    // refused before any cast.
    if (static_cast<uint64_t>(count_) + n > 0x7FFFFFFFull) return journal.End(kErrRecordLength, nullptr);
    const int32_t first = count_ + 1;
    const int32_t last = count_ + static_cast<int32_t>(n);
    const uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(first - 1) * w;
    // All records and one end-of-file byte: three records of width 50 make 151 bytes.
    rc = journal.Cover(0, offset, w * n + 1);
    if (rc == kOk) rc = journal.Cover(0, 1, 7);  // date and count
    int notified = kOk;
    for (size_t i = 0; i < n && rc == kOk; ++i) {
        // Each record is announced under the number it will get, before it is in the file. The
        // first negative result ends the loop and drops the whole batch.
        const int stored = NotifyStored(first + static_cast<int32_t>(i), nullptr, images[i]->bytes.data());
        if (stored < 0)
            rc = stored;
        else if (notified == kOk)
            notified = stored;
    }
    if (rc != kOk) return journal.End(rc, nullptr);
    rc = journal.End(kOk, [&]() -> int {
        scratch_.resize(w * n + 1);
        for (size_t i = 0; i < n; ++i) std::memcpy(scratch_.data() + i * w, images[i]->bytes.data(), w);
        scratch_[w * n] = kEofByte;
        if (io_->WriteAt(offset, scratch_.data(), scratch_.size()) != kOk) return kErrWrite;
        known_size_ = std::max<uint64_t>(known_size_, offset + scratch_.size());
        if (WriteHeaderCount(last) != kOk) return kErrWrite;
        count_ = last;  // as in StoreJournaled: the index files stamp the count next
        return kOk;
    });
    if (!journal.open()) RunDeferredUnlocks();
    if (rc != kOk) return rc;
    count_ = last;
    // Only a stored batch reaches this point; after a failure the images keep their old numbers
    // and their changed marks.
    for (size_t i = 0; i < n; ++i) {
        RecordImage& image = *images[i];
        image.recno = first + static_cast<int32_t>(i);
        image.loaded = image.recno;
        image.eof = image.bof = false;
        image.changed = false;
    }
    return notified;
}

int DataFile::BeginAtomic() {
    if (!is_open() || !journal_) return engine_->Fail(kErrParameter);
    // Appends collected by write buffering go out first: the bracket's own
    // reach the file at once.
    if (int rc = FlushAppends(); rc != kOk) return engine_->Fail(rc);
    return engine_->Fail(journal_->BeginBracket());
}

int DataFile::CommitAtomic() {
    if (!is_open() || !journal_) return engine_->Fail(kErrParameter);
    const int rc = journal_->EndBracket(true);
    if (!journal_->open()) RunDeferredUnlocks();
    return engine_->Fail(rc);
}

// Ends the bracket without keeping its changes. The current image is not read again here, so it
// can still show values that were taken back; call Go before relying on it.
int DataFile::RollbackAtomic() {
    if (!is_open() || !journal_) return engine_->Fail(kErrParameter);
    const int rc = journal_->EndBracket(false);
    if (!journal_->open()) RunDeferredUnlocks();
    return engine_->Fail(rc);
}

bool DataFile::InAtomic() const { return InOpenBracket(); }

// Runs do not nest: a second begin is refused while one is going, and EndWriteRun is refused
// without one.
int DataFile::BeginWriteRun() {
    if (!is_open() || !journal_ || journal_->in_run()) return engine_->Fail(kErrParameter);
    journal_->BeginRun();
    return kOk;
}

int DataFile::EndWriteRun() {
    if (!is_open() || !journal_ || !journal_->in_run()) return engine_->Fail(kErrParameter);
    journal_->EndRun();
    return kOk;
}

void DataFile::Restored() {
    // The file changed beneath this handle: what it knows of it is read again.
    read_count_ = 0;
    // Open can roll back a journal before the header has been parsed. There is no layout to count
    // with then, and Open reads the size and count itself afterwards.
    if (header_length_ == 0 || width_ == 0) return;
    uint64_t size = 0;
    if (io_->Size(&size) == kOk) known_size_ = size;
    int32_t count = 0;
    if (ReadHeaderCount(&count) == kOk) count_ = count;
}

// Counts by file size and ignores the header's claim, so it can include records written before
// their count was. The end-of-file byte drops out in the division: 1098 bytes less a header of 97
// is 1001, and at a width of 50 that is 20. The result is not lower than count_, which may include
// buffered appends.
int32_t DataFile::RecordsInFile() {
    uint64_t size = 0;
    if (!is_open() || io_->Size(&size) != kOk) return count_;
    const uint64_t header = static_cast<uint64_t>(header_length_);
    const uint64_t whole = size > header ? (size - header) / static_cast<uint64_t>(width_) : 0;
    return std::max(count_, static_cast<int32_t>(std::min<uint64_t>(whole, 0x7FFFFFFFull)));
}

// Appends without the journal, into the buffer or straight to the file. The observers are told
// once the record is stored, so an error from one of them leaves the record in the table, unlike
// on the journaled path.
int DataFile::AppendPlain() {
    const size_t w = static_cast<size_t>(width_);
    RecordImage& image = *image_;
    bool took_lock = false;
    if (!CountIsOurs()) {
        int rc = LockAppend();
        if (rc != kOk) return rc;  // the lock already recorded its failure
        took_lock = true;
    }
    int32_t recno = count_ + 1;
    if (recno <= 0) {  // 2^31 - 1 records
        if (took_lock) UnlockAppend();
        return engine_->Fail(kErrRecordLength);
    }
    int rc = kOk;
    // No buffering under a lock taken just for this append: the lock is released below, and
    // another process could then give the same number to its own record while this one was still
    // in memory.
    if (engine_->settings().write_buffering && !took_lock) {
        if (append_buffer_.size() + w > kAppendBufferBytes) rc = FlushAppends();
        if (rc == kOk) {
            recno = count_ + 1;
            append_buffer_.insert(append_buffer_.end(), image.bytes.begin(), image.bytes.begin() + width_);
            ++appended_pending_;
            count_ = recno;
        }
    } else {
        scratch_.assign(image.bytes.begin(), image.bytes.begin() + width_);
        scratch_.push_back(kEofByte);
        uint64_t offset = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * w;
        rc = io_->WriteAt(offset, scratch_.data(), scratch_.size());
        if (rc == kOk) known_size_ = std::max<uint64_t>(known_size_, offset + scratch_.size());
        // Record first, header next and count_ last: if a step fails, this handle does not count
        // the record.
        if (rc == kOk) rc = WriteHeaderCount(recno);
        if (rc == kOk) count_ = recno;
    }
    if (took_lock) {
        int urc = UnlockAppend();
        if (rc == kOk) rc = urc;
    }
    if (rc != kOk) return engine_->Fail(rc);
    image.recno = recno;
    image.loaded = recno;
    image.eof = image.bof = false;
    image.changed = false;
    return engine_->Fail(NotifyStored(recno, nullptr, image.bytes.data()));
}

int DataFile::WritePlain(int32_t recno) {
    RecordImage& image = *image_;
    int32_t r = recno < 0 ? image.recno : recno;
    if (r < 1 || (r > count_ && r > RecordCount())) return engine_->Fail(kErrRecordNumber);
    const uint8_t* old_image = nullptr;
    // The old bytes are of use only to observers, so without any the extra read is skipped.
    // ReadRecord also finds a record that is still in the append buffer.
    if (!observers_.empty()) {
        scratch_.resize(static_cast<size_t>(width_));
        if (ReadRecord(r, scratch_.data()) != kOk) return engine_->Fail(kErrRead);
        old_image = scratch_.data();
    }
    int rc = WriteRecordBytes(r, image.bytes.data());
    if (rc != kOk) return engine_->Fail(rc);
    image.loaded = r;
    image.changed = false;
    return engine_->Fail(NotifyStored(r, old_image, image.bytes.data()));
}

// Cuts the file to count records and puts back the end-of-file byte that the cut took away. With a
// header of 97 bytes, a width of 50 and 3 records, the cut is at 247 and the file ends up 248
// bytes long.
int DataFile::TruncateTo(int32_t count) {
    uint64_t end = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(count) * static_cast<uint64_t>(width_);
    uint8_t eof = kEofByte;
    // The count first, so that no reader takes a record the cut removes.
    int rc = WriteHeaderCount(count);
    if (rc == kOk) rc = io_->Truncate(end);
    if (rc == kOk) rc = io_->WriteAt(end, &eof, 1);
    if (rc == kOk) count_ = count;
    known_size_ = end + 1;
    read_count_ = 0;
    return rc;
}

// Removes the records first to last and closes the gap. It is refused inside a bracket because its
// writes do not go through the journal. The range is clipped to the table, and one that is empty
// after that removes nothing.
int DataFile::Zap(int32_t first, int32_t last) {
    if (!is_open() || InOpenBracket()) return engine_->Fail(kErrParameter);
    if (first < 1) first = 1;
    bool took_lock = false;
    if (!file_locked_) {
        int rc = LockAll();
        if (rc != kOk) return rc;
        took_lock = true;
    }
    int rc = FlushAppends();
    // Taken after the flush, because a failed flush lowers count_ to what the file holds.
    int32_t count = count_;
    if (last > count) last = count;
    if (rc == kOk && first <= last) {
        const size_t w = static_cast<size_t>(width_);
        const int32_t removed = last - first + 1;
        // Move the tail down in blocks.
        const int32_t block = static_cast<int32_t>(std::max<size_t>(1, kReadAheadBytes / w));
        std::vector<uint8_t> buf;
        // The blocks go in rising order and each is read before it is written lower down, so no
        // unread record is overwritten. Removing 3 to 5 out of 10 moves record 6 to place 3 and
        // record 10 to place 7, and the file is then cut to 7.
        for (int32_t src = last + 1; rc == kOk && src <= count; src += block) {
            int32_t n = std::min(block, count - src + 1);
            buf.resize(static_cast<size_t>(n) * w);
            uint64_t from = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(src - 1) * w;
            uint64_t to = from - static_cast<uint64_t>(removed) * w;
            rc = io_->ReadAt(from, buf.data(), buf.size());
            if (rc == kOk) rc = io_->WriteAt(to, buf.data(), buf.size());
        }
        if (rc == kOk) rc = TruncateTo(count - removed);
        if (rc == kOk) {
            if (image_->recno > count_) SetImageEnd(*image_, count_);
            // The observers hear of it once the file has its new shape, but first and last are
            // still the old numbers.
            rc = NotifyRemoved(first, last);
        }
    }
    if (took_lock) {
        int urc = UnlockFileLock();
        if (rc == kOk) rc = urc;
    }
    return engine_->Fail(rc);
}

int DataFile::NotifyRemoved(int32_t first, int32_t last) {
    int result = kOk;
    std::vector<IndexObserver*> observers = observers_;
    for (IndexObserver* o : observers) {
        int rc = o->OnRecordsRemoved(*this, first, last);
        if (rc != kOk && result == kOk) result = rc;
    }
    return result;
}

// Drops the records marked as deleted and renumbers the rest in their old order: with 2 and 4
// marked out of five, records 1, 3 and 5 become 1, 2 and 3. Like Zap, it works without the
// journal, so it is refused inside a bracket.
int DataFile::Pack() {
    if (!is_open() || InOpenBracket()) return engine_->Fail(kErrParameter);
    bool took_lock = false;
    if (!file_locked_) {
        int rc = LockAll();
        if (rc != kOk) return rc;
        took_lock = true;
    }
    int rc = FlushAppends();
    const size_t w = static_cast<size_t>(width_);
    const int32_t count = count_;
    const int32_t block = static_cast<int32_t>(std::max<size_t>(1, kReadAheadBytes / w));
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    int32_t kept = 0;
    for (int32_t src = 1; rc == kOk && src <= count; src += block) {
        int32_t n = std::min(block, count - src + 1);
        in.resize(static_cast<size_t>(n) * w);
        rc = io_->ReadAt(static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(src - 1) * w, in.data(),
                         in.size());
        out.clear();
        for (int32_t i = 0; rc == kOk && i < n; ++i) {
            const uint8_t* rec = in.data() + static_cast<size_t>(i) * w;
            if (rec[0] != '*') out.insert(out.end(), rec, rec + w);
        }
        if (rc == kOk && !out.empty()) {
            // kept is at most the number of records read so far, so the write falls on places that
            // have already been read. A block in which all records are deleted writes nothing.
            rc = io_->WriteAt(static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(kept) * w, out.data(),
                              out.size());
            kept += static_cast<int32_t>(out.size() / w);
        }
    }
    if (rc == kOk) rc = TruncateTo(kept);
    if (rc == kOk) {
        // The old position may now belong to another record, so the handle moves past the end.
        SetImageEnd(*image_, count_);
        std::vector<IndexObserver*> observers = observers_;
        for (IndexObserver* o : observers) {
            int orc = o->OnTableRewritten(*this);
            if (orc != kOk && rc == kOk) rc = orc;
        }
    }
    if (took_lock) {
        int urc = UnlockFileLock();
        if (rc == kOk) rc = urc;
    }
    return engine_->Fail(rc);
}

// Null and an observer already on the list are ignored, so each one is told once. The list does
// not own its observers: one that goes away before the table closes must be removed first.
void DataFile::AddObserver(IndexObserver* observer) {
    if (observer != nullptr && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void DataFile::RemoveObserver(IndexObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Numbers start at 1, as in number_. The pointer leads into fields_, so it must not be used after
// the handle is gone.
const Field* DataFile::FieldByNumber(int number) const {
    if (number < 1 || number > static_cast<int>(fields_.size())) return nullptr;
    return &fields_[static_cast<size_t>(number - 1)];
}

// Ignores case and trailing spaces on the wanted name, so "name  " finds NAME. If a file holds the
// same name twice, the first one wins. A miss returns null, and counts as an error only when
// missing_field_is_error is set.
const Field* DataFile::FieldByName(std::string_view name) {
    std::string wanted = Upper(name);
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    for (const Field& f : fields_)
        if (Upper(f.name_) == wanted) return &f;
    if (engine_->settings().missing_field_is_error) engine_->Fail(kErrFieldName);
    return nullptr;
}

}  // namespace xbase
