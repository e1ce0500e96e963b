#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xbase/engine.h"
#include "xbase/sort.h"

namespace xbase {

// A sorted run in a temporary file (already unlinked), read back in chunks.
struct Sorter::Run {
    int fd = -1;
    uint64_t records = 0;
    uint64_t read = 0;  // records taken from the file into `chunk`
    std::vector<uint8_t> chunk;
    size_t chunk_count = 0, chunk_pos = 0;
    ~Run() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {
uint32_t LoadRecno(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

Sorter::Sorter(size_t key_length, Compare compare, size_t memory_bytes, std::string temp_dir)
    : key_length_(key_length),
      record_length_(key_length + 4),
      compare_(std::move(compare)),
      memory_bytes_(std::max(memory_bytes, key_length + 4)),
      temp_dir_(std::move(temp_dir)) {
    if (temp_dir_.empty()) {
        const char* t = std::getenv("TMPDIR");
        temp_dir_ = (t && *t) ? t : "/tmp";
    }
}

Sorter::~Sorter() {
    for (Run* r : runs_) delete r;
}

bool Sorter::Less(const uint8_t* a, const uint8_t* b) const {
    const int c = compare_ ? compare_(a, b) : std::memcmp(a, b, key_length_);
    if (c != 0) return c < 0;
    return LoadRecno(a + key_length_) < LoadRecno(b + key_length_);
}

void Sorter::SortBuffer() {
    order_.resize(buffered_);
    const uint8_t* base = buffer_.data();
    const size_t len = record_length_;
    if (compare_) {
        for (size_t i = 0; i < buffered_; ++i) order_[i] = static_cast<uint32_t>(i);
        std::sort(order_.begin(), order_.end(),
                  [&](uint32_t x, uint32_t y) { return Less(base + x * len, base + y * len); });
        return;
    }
    // Byte order: the first eight bytes of each key, as a number kept beside
    // its index, decide most comparisons without reaching into the buffer.
    struct Entry {
        uint64_t prefix;
        uint32_t index;
    };
    const size_t head = std::min<size_t>(8, key_length_);
    std::vector<Entry> entries(buffered_);
    for (size_t i = 0; i < buffered_; ++i) {
        const uint8_t* key = base + i * len;
        uint64_t prefix = 0;
        for (size_t b = 0; b < 8; ++b) prefix = (prefix << 8) | (b < head ? key[b] : 0);
        entries[i] = {prefix, static_cast<uint32_t>(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        const uint8_t* a = base + x.index * len;
        const uint8_t* b = base + y.index * len;
        const int c = std::memcmp(a + head, b + head, key_length_ - head);
        if (c != 0) return c < 0;
        return LoadRecno(a + key_length_) < LoadRecno(b + key_length_);
    });
    for (size_t i = 0; i < buffered_; ++i) order_[i] = entries[i].index;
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
    out.reserve(std::min<size_t>(buffered_ * record_length_, 1u << 20));
    auto flush = [&]() -> bool {
        size_t done = 0;
        while (done < out.size()) {
            ssize_t w = ::write(fd, out.data() + done, out.size() - done);
            if (w <= 0) return false;
            done += static_cast<size_t>(w);
        }
        out.clear();
        return true;
    };
    for (uint32_t i : order_) {
        const uint8_t* rec = buffer_.data() + static_cast<size_t>(i) * record_length_;
        out.insert(out.end(), rec, rec + record_length_);
        if (out.size() >= (1u << 20) && !flush()) return kErrWrite;
    }
    if (!flush()) return kErrWrite;
    run->records = buffered_;
    buffered_ = 0;
    buffer_.clear();
    return 0;
}

int Sorter::Put(const void* key, uint32_t recno) {
    if (getting_) return kErrParameter;
    if ((buffered_ + 1) * record_length_ > memory_bytes_ && buffered_ > 0) {
        const int rc = SpillRun();
        if (rc != 0) return rc;
    }
    const size_t at = buffer_.size();
    buffer_.resize(at + record_length_);
    std::memcpy(buffer_.data() + at, key, key_length_);
    std::memcpy(buffer_.data() + at + key_length_, &recno, 4);
    ++buffered_;
    ++total_;
    return 0;
}

int Sorter::GetInit() {
    if (getting_) return 0;
    getting_ = true;
    if (runs_.empty()) {
        SortBuffer();
        next_in_memory_ = 0;
        return 0;
    }
    if (buffered_ > 0) {
        const int rc = SpillRun();
        if (rc != 0) return rc;
    }
    // Each run reads back in chunks sharing the memory allowance.
    const size_t per_run = std::max<size_t>(1, memory_bytes_ / runs_.size() / record_length_);
    heap_.clear();
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run* r = runs_[i];
        r->chunk.resize(per_run * record_length_);
        if (::lseek(r->fd, 0, SEEK_SET) < 0) return kErrRead;
    }
    auto refill = [&](Run* r) -> int {
        const uint64_t n = std::min<uint64_t>(per_run, r->records - r->read);
        size_t want = static_cast<size_t>(n) * record_length_, got = 0;
        while (got < want) {
            ssize_t k = ::read(r->fd, r->chunk.data() + got, want - got);
            if (k <= 0) return kErrRead;
            got += static_cast<size_t>(k);
        }
        r->read += n;
        r->chunk_count = static_cast<size_t>(n);
        r->chunk_pos = 0;
        return 0;
    };
    for (size_t i = 0; i < runs_.size(); ++i) {
        const int rc = refill(runs_[i]);
        if (rc != 0) return rc;
        if (runs_[i]->chunk_count > 0) heap_.push_back(i);
    }
    auto greater = [&](size_t a, size_t b) {
        const Run* x = runs_[a];
        const Run* y = runs_[b];
        return Less(y->chunk.data() + y->chunk_pos * record_length_, x->chunk.data() + x->chunk_pos * record_length_);
    };
    std::make_heap(heap_.begin(), heap_.end(), greater);
    last_run_ = -1;
    return 0;
}

int Sorter::Get(const uint8_t** key, uint32_t* recno) {
    if (!getting_) {
        const int rc = GetInit();
        if (rc != 0) return rc;
    }
    if (runs_.empty()) {
        if (next_in_memory_ >= buffered_) return 0;
        const uint8_t* rec = buffer_.data() + static_cast<size_t>(order_[next_in_memory_++]) * record_length_;
        *key = rec;
        *recno = LoadRecno(rec + key_length_);
        return 1;
    }
    auto greater = [&](size_t a, size_t b) {
        const Run* x = runs_[a];
        const Run* y = runs_[b];
        return Less(y->chunk.data() + y->chunk_pos * record_length_, x->chunk.data() + x->chunk_pos * record_length_);
    };
    // Advance the run that handed out the previous key (its record stayed valid
    // for the caller until now).
    if (last_run_ >= 0) {
        Run* r = runs_[static_cast<size_t>(last_run_)];
        if (++r->chunk_pos >= r->chunk_count) {
            if (r->read < r->records) {
                const uint64_t per_run = r->chunk.size() / record_length_;
                const uint64_t n = std::min<uint64_t>(per_run, r->records - r->read);
                size_t want = static_cast<size_t>(n) * record_length_, got = 0;
                while (got < want) {
                    ssize_t k = ::read(r->fd, r->chunk.data() + got, want - got);
                    if (k <= 0) return kErrRead;
                    got += static_cast<size_t>(k);
                }
                r->read += n;
                r->chunk_count = static_cast<size_t>(n);
                r->chunk_pos = 0;
                heap_.push_back(static_cast<size_t>(last_run_));
                std::push_heap(heap_.begin(), heap_.end(), greater);
            }
        } else {
            heap_.push_back(static_cast<size_t>(last_run_));
            std::push_heap(heap_.begin(), heap_.end(), greater);
        }
        last_run_ = -1;
    }
    if (heap_.empty()) return 0;
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    const size_t i = heap_.back();
    heap_.pop_back();
    Run* r = runs_[i];
    const uint8_t* rec = r->chunk.data() + r->chunk_pos * record_length_;
    *key = rec;
    *recno = LoadRecno(rec + key_length_);
    last_run_ = static_cast<int>(i);
    return 1;
}

}  // namespace xbase
