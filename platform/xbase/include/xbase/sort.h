#pragma once
// The sort object: fixed-length keys, each with a record number beside it,
// ordered by the caller's comparison (ties by record number). Put every key,
// then GetInit and Get them back in order. Past the memory the caller allows,
// sorted runs go to temporary files and are merged on the way out. Keys in
// byte order that end in a fill byte (index keys end in blanks) can be held
// without it.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace xbase {

class Sorter {
public:
    // Compares two keys of key_length bytes: negative, 0 or positive. An
    // empty one orders keys by their bytes.
    using Compare = std::function<int(const uint8_t* a, const uint8_t* b)>;

    // `memory_bytes` bounds the keys held in memory (at least one key is held);
    // temporary files go to `temp_dir` (empty: $TMPDIR or /tmp).
    Sorter(size_t key_length, Compare compare, size_t memory_bytes = 4u << 20, std::string temp_dir = {});
    // Byte order; the `fill` bytes that end a key are not held (they count
    // as if they were).
    Sorter(size_t key_length, char fill, size_t memory_bytes = 4u << 20, std::string temp_dir = {});
    ~Sorter();
    Sorter(const Sorter&) = delete;
    Sorter& operator=(const Sorter&) = delete;

    size_t key_length() const { return key_length_; }

    // 0, or an engine code (kErrCreate/kErrWrite for temporary files) on
    // failure. `used`: the key's bytes past it are fill (when it has one).
    int Put(const void* key, uint32_t recno, size_t used = ~size_t{0});
    // Ends the puts; 0 or an engine code.
    int GetInit();
    // 1 with the next key (valid until the next call) and its record number;
    // 0 when every key has been handed out; negative on failure.
    int Get(const uint8_t** key, uint32_t* recno);
    // Get, with the key as held: *used bytes, the rest of it fill.
    int Get(const uint8_t** key, uint32_t* recno, size_t* used);

    size_t count() const { return total_; }
    size_t runs() const { return runs_.size(); }

private:
    struct Run;
    struct Entry {
        uint64_t prefix;  // the key's first eight bytes, in byte order
        size_t offset;    // of its record in buffer_
    };
    // A record: [length, 2 bytes, when trimmed][record number, 4][key bytes].
    size_t Head() const { return trimmed_ ? 6 : 4; }
    size_t KeyBytes(const uint8_t* rec) const {
        if (!trimmed_) return key_length_;
        uint16_t n;
        std::memcpy(&n, rec, 2);
        return n;
    }
    size_t RecordBytes(const uint8_t* rec) const { return Head() + KeyBytes(rec); }
    int CompareKeys(const uint8_t* a, const uint8_t* b) const;
    bool Less(const uint8_t* a, const uint8_t* b) const;
    bool RunGreater(size_t a, size_t b) const;
    uint64_t Prefix(const uint8_t* rec, size_t depth) const;
    void SortByPrefix(Entry* begin, Entry* end);
    void SortByBytes(Entry* begin, Entry* end, size_t depth);
    void SortBuffer();
    int SpillRun();
    int Refill(Run& r);
    int Ready(Run& r);
    void Hand(const uint8_t* rec, const uint8_t** key, uint32_t* recno, size_t* used);
    int Next(const uint8_t** key, uint32_t* recno, size_t* used);

    size_t key_length_;
    Compare compare_;
    size_t memory_bytes_;
    std::string temp_dir_;
    bool trimmed_ = false;
    uint8_t fill_ = 0;
    std::vector<uint8_t> padded_;  // a trimmed key handed out whole
    std::vector<uint8_t> buffer_;  // the records held
    std::vector<Entry> entries_;   // one per record held (sorted before use)
    std::vector<Entry> scratch_;   // the radix sort's second array
    size_t total_ = 0;
    std::vector<Run*> runs_;
    std::vector<size_t> heap_;  // run indexes, smallest record first
    bool getting_ = false;
    size_t next_in_memory_ = 0;
    int last_run_ = -1;
};

}  // namespace xbase
