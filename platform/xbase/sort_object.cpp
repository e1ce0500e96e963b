#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xbase/engine.h"
#include "xbase/sort.h"

namespace xbase {

// A sorted run in a temporary file (already unlinked), read back in chunks
// (pieces of the memory that held the keys). A chunk ends at a whole record;
// what follows the last whole one stays at the chunk's end until the next
// read moves it to the front.
struct Sorter::Run {
    int fd = -1;
    uint64_t bytes = 0;  // the run's size in the file
    uint64_t read = 0;   // bytes taken from the file into `chunk`
    uint8_t* chunk = nullptr;
    size_t chunk_size = 0;
    size_t chunk_used = 0;  // bytes of `chunk` holding read data
    size_t pos = 0;         // the current record in `chunk`
    ~Run() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

Sorter::Sorter(size_t key_length, Compare compare, size_t memory_bytes, std::string temp_dir)
    : key_length_(key_length),
      compare_(std::move(compare)),
      memory_bytes_(std::max(memory_bytes, key_length + 4)),
      temp_dir_(std::move(temp_dir)) {
    if (temp_dir_.empty()) {
        const char* t = std::getenv("TMPDIR");
        temp_dir_ = (t && *t) ? t : "/tmp";
    }
}

Sorter::Sorter(size_t key_length, char fill, size_t memory_bytes, std::string temp_dir)
    : Sorter(key_length, Compare(), memory_bytes, std::move(temp_dir)) {
    if (key_length <= 0xFFFF) {
        trimmed_ = true;
        fill_ = static_cast<uint8_t>(fill);
        padded_.resize(key_length);
    }
}

Sorter::~Sorter() {
    for (Run* r : runs_) delete r;
}

int Sorter::CompareKeys(const uint8_t* a, const uint8_t* b) const {
    const uint8_t* ka = a + Head();
    const uint8_t* kb = b + Head();
    if (!trimmed_) return compare_ ? compare_(ka, kb) : std::memcmp(ka, kb, key_length_);
    // The shorter key goes on in fill bytes.
    const size_t la = Load16(a), lb = Load16(b);
    const size_t common = std::min(la, lb);
    if (const int c = std::memcmp(ka, kb, common); c != 0) return c;
    const uint8_t* rest = la > lb ? ka : kb;
    for (size_t i = common, n = std::max(la, lb); i < n; ++i)
        if (rest[i] != fill_) return (rest[i] < fill_) == (la > lb) ? -1 : 1;
    return 0;
}

bool Sorter::Less(const uint8_t* a, const uint8_t* b) const {
    if (const int c = CompareKeys(a, b); c != 0) return c < 0;
    return Load32(a + Head() - 4) < Load32(b + Head() - 4);
}

// Eight bytes of a held key from `depth` on, in byte order, as a number:
// past the bytes held come fill bytes, past the key's length zeros.
uint64_t Sorter::Prefix(const uint8_t* rec, size_t depth) const {
    const uint8_t* k = rec + Head();
    const size_t n = KeyBytes(rec);
    if (depth + 8 <= n) {
        uint64_t v;
        std::memcpy(&v, k + depth, 8);
        return __builtin_bswap64(v);
    }
    uint64_t prefix = 0;
    for (size_t b = depth; b < depth + 8; ++b) prefix = (prefix << 8) | (b < n ? k[b] : (b < key_length_ ? fill_ : 0));
    return prefix;
}

// Entries in the order of their numbers: a byte at a time from the lowest
// (a radix sort: a fifth off the sort and merge of 100,000 index keys
// against the comparison sort), skipping a byte all of them share; the
// comparison sort below a few hundred.
void Sorter::SortByPrefix(Entry* begin, Entry* end) {
    const size_t n = static_cast<size_t>(end - begin);
    if (n < 256) {
        std::sort(begin, end, [](const Entry& x, const Entry& y) { return x.prefix < y.prefix; });
        return;
    }
    std::vector<uint32_t> counts(8 * 256, 0);
    for (const Entry* e = begin; e < end; ++e)
        for (size_t b = 0; b < 8; ++b) ++counts[b * 256 + ((e->prefix >> (8 * b)) & 0xFF)];
    if (scratch_.size() < n) scratch_.resize(n);
    Entry* from = begin;
    Entry* to = scratch_.data();
    for (size_t b = 0; b < 8; ++b) {
        uint32_t* count = counts.data() + b * 256;
        if (count[(begin->prefix >> (8 * b)) & 0xFF] == n) continue;  // the same byte in all
        size_t at = 0;
        for (size_t v = 0; v < 256; ++v) {
            const size_t c = count[v];
            count[v] = static_cast<uint32_t>(at);
            at += c;
        }
        for (const Entry* e = from; e < from + n; ++e) to[count[(e->prefix >> (8 * b)) & 0xFF]++] = *e;
        std::swap(from, to);
    }
    if (from != begin) std::copy(from, from + n, begin);
}

// Byte order: entries sort by eight bytes of their keys at a time, kept as a
// number beside them; a group that shares them sorts by the next eight, and
// one that shares the whole key by record number.
void Sorter::SortByBytes(Entry* begin, Entry* end, size_t depth) {
    const uint8_t* base = buffer_.data();
    SortByPrefix(begin, end);
    for (Entry* group = begin; group < end;) {
        Entry* next = group + 1;
        while (next < end && next->prefix == group->prefix) ++next;
        if (next - group > 1) {
            // Keys held no further than these bytes go on in fill alike.
            size_t held = 0;
            for (Entry* e = group; e < next; ++e) held = std::max(held, KeyBytes(base + e->offset));
            if (depth + 8 >= key_length_ || held <= depth + 8) {
                std::sort(group, next, [&](const Entry& x, const Entry& y) {
                    return Load32(base + x.offset + Head() - 4) < Load32(base + y.offset + Head() - 4);
                });
            } else {
                for (Entry* e = group; e < next; ++e) e->prefix = Prefix(base + e->offset, depth + 8);
                SortByBytes(group, next, depth + 8);
            }
        }
        group = next;
    }
}

void Sorter::SortBuffer() {
    const uint8_t* base = buffer_.data();
    if (compare_) {
        std::sort(entries_.begin(), entries_.end(),
                  [&](const Entry& x, const Entry& y) { return Less(base + x.offset, base + y.offset); });
        return;
    }
    SortByBytes(entries_.data(), entries_.data() + entries_.size(), 0);
    scratch_ = std::vector<Entry>();  // not held beside the keys between sorts
}

int Sorter::SpillRun() {
    SortBuffer();
    std::string name = temp_dir_ + "/xbsortXXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return kErrCreate;
    ::unlink(name.c_str());
    auto* run = new Run();
    run->fd = fd;
    runs_.push_back(run);
    std::vector<uint8_t> out;
    // Written in pieces of 256 KB, still in the cache from the gathering
    // when they are written (1 MB pieces left the bulk add's index builds at
    // 602-623 ms against 512-610).
    constexpr size_t kPiece = 256u << 10;
    out.reserve(std::min<size_t>(buffer_.size(), kPiece) + Head() + key_length_);
    for (const Entry& e : entries_) {
        const uint8_t* rec = buffer_.data() + e.offset;
        out.insert(out.end(), rec, rec + RecordBytes(rec));
        if (out.size() >= kPiece) {
            if (!WriteAll(fd, out.data(), out.size())) return kErrWrite;
            out.clear();
        }
    }
    if (!WriteAll(fd, out.data(), out.size())) return kErrWrite;
    run->bytes = buffer_.size();
    entries_.clear();
    buffer_.clear();
    return 0;
}

int Sorter::Put(const void* key, uint32_t recno, size_t used) {
    if (getting_) return kErrParameter;
    const auto* k = static_cast<const uint8_t*>(key);
    size_t n = key_length_;
    if (trimmed_) {
        n = std::min(used, key_length_);
        while (n > 0 && k[n - 1] == fill_) --n;
    }
    const size_t bytes = Head() + n;
    if (buffer_.size() + bytes > memory_bytes_ && !entries_.empty()) {
        const int rc = SpillRun();
        if (rc != 0) return rc;
    }
    if (buffer_.capacity() == 0) buffer_.reserve(std::min<size_t>(memory_bytes_, 64u << 20) + Head() + key_length_);
    const size_t at = buffer_.size();
    buffer_.resize(at + bytes);
    uint8_t* rec = buffer_.data() + at;
    if (trimmed_) {
        const auto length = static_cast<uint16_t>(n);
        std::memcpy(rec, &length, 2);
    }
    std::memcpy(rec + Head() - 4, &recno, 4);
    std::memcpy(rec + Head(), k, n);
    entries_.push_back(Entry{compare_ ? 0 : Prefix(rec, 0), at});
    ++total_;
    return 0;
}

int Sorter::Refill(Run& r) {
    // The part of a record left at the chunk's end moves to its front.
    const size_t left = r.chunk_used - r.pos;
    std::memmove(r.chunk, r.chunk + r.pos, left);
    r.chunk_used = left;
    r.pos = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(r.chunk_size - left, r.bytes - r.read));
    size_t got = 0;
    while (got < want) {
        const ssize_t k = ::read(r.fd, r.chunk + left + got, want - got);
        if (k <= 0) return kErrRead;
        got += static_cast<size_t>(k);
    }
    r.read += got;
    r.chunk_used += got;
    return 0;
}

// Whether the run's current record lies whole in its chunk (reading on when
// it does not); false at the run's end.
int Sorter::Ready(Run& r) {
    for (int pass = 0; pass < 2; ++pass) {
        const size_t left = r.chunk_used - r.pos;
        if (left >= Head() && left >= RecordBytes(r.chunk + r.pos)) return 1;
        if (r.read >= r.bytes) return left == 0 ? 0 : kErrRead;
        if (const int rc = Refill(r); rc != 0) return rc;
    }
    return kErrRead;
}

int Sorter::GetInit() {
    if (getting_) return 0;
    getting_ = true;
    next_in_memory_ = 0;
    if (runs_.empty()) {
        SortBuffer();
        return 0;
    }
    if (!entries_.empty()) {
        const int rc = SpillRun();
        if (rc != 0) return rc;
    }
    entries_ = std::vector<Entry>();
    // Each run reads back in chunks sharing the memory allowance (a chunk
    // holds at least one whole record), in the buffer the keys were held in.
    const size_t per_run = std::max(memory_bytes_ / runs_.size(), Head() + key_length_);
    buffer_.resize(per_run * runs_.size());
    heap_.clear();
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& r = *runs_[i];
        r.chunk = buffer_.data() + i * per_run;
        r.chunk_size = per_run;
        if (::lseek(r.fd, 0, SEEK_SET) < 0) return kErrRead;
        const int ready = Ready(r);
        if (ready < 0) return ready;
        if (ready == 1) heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(), [&](size_t a, size_t b) { return RunGreater(a, b); });
    last_run_ = -1;
    return 0;
}

bool Sorter::RunGreater(size_t a, size_t b) const {
    const Run* x = runs_[a];
    const Run* y = runs_[b];
    return Less(y->chunk + y->pos, x->chunk + x->pos);
}

void Sorter::Hand(const uint8_t* rec, const uint8_t** key, uint32_t* recno, size_t* used) {
    *recno = Load32(rec + Head() - 4);
    const size_t n = KeyBytes(rec);
    *key = rec + Head();
    if (used != nullptr) {
        *used = n;
    } else if (trimmed_) {
        std::memcpy(padded_.data(), rec + Head(), n);
        std::memset(padded_.data() + n, fill_, key_length_ - n);
        *key = padded_.data();
    }
}

int Sorter::Get(const uint8_t** key, uint32_t* recno) { return Next(key, recno, nullptr); }

int Sorter::Get(const uint8_t** key, uint32_t* recno, size_t* used) { return Next(key, recno, used); }

int Sorter::Next(const uint8_t** key, uint32_t* recno, size_t* used) {
    if (!getting_) {
        const int rc = GetInit();
        if (rc != 0) return rc;
    }
    if (runs_.empty()) {
        if (next_in_memory_ >= entries_.size()) return 0;
        Hand(buffer_.data() + entries_[next_in_memory_++].offset, key, recno, used);
        return 1;
    }
    auto greater = [&](size_t a, size_t b) { return RunGreater(a, b); };
    // Advance the run that handed out the previous key (its record stayed valid
    // for the caller until now).
    if (last_run_ >= 0) {
        Run& r = *runs_[static_cast<size_t>(last_run_)];
        r.pos += RecordBytes(r.chunk + r.pos);
        const int ready = Ready(r);
        if (ready < 0) return ready;
        if (ready == 1) {
            heap_.push_back(static_cast<size_t>(last_run_));
            std::push_heap(heap_.begin(), heap_.end(), greater);
        }
        last_run_ = -1;
    }
    if (heap_.empty()) return 0;
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    const size_t i = heap_.back();
    heap_.pop_back();
    const Run& r = *runs_[i];
    Hand(r.chunk + r.pos, key, recno, used);
    last_run_ = static_cast<int>(i);
    return 1;
}

}  // namespace xbase
