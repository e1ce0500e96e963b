#pragma once
// The sort object: fixed-length keys, each with a record number beside it,
// ordered by the caller's comparison (ties by record number). Put every key,
// then GetInit and Get them back in order. Past the memory the caller allows,
// sorted runs go to temporary files and are merged on the way out.
#include <cstdint>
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
    ~Sorter();
    Sorter(const Sorter&) = delete;
    Sorter& operator=(const Sorter&) = delete;

    size_t key_length() const { return key_length_; }

    // 0, or an engine code (kErrCreate/kErrWrite for temporary files) on failure.
    int Put(const void* key, uint32_t recno);
    // Ends the puts; 0 or an engine code.
    int GetInit();
    // 1 with the next key (valid until the next call) and its record number;
    // 0 when every key has been handed out; negative on failure.
    int Get(const uint8_t** key, uint32_t* recno);

    size_t count() const { return total_; }
    size_t runs() const { return runs_.size(); }

private:
    struct Run;
    int SpillRun();
    void SortBuffer();
    bool Less(const uint8_t* a, const uint8_t* b) const;

    size_t key_length_;
    size_t record_length_;  // key + 4-byte record number
    Compare compare_;
    size_t memory_bytes_;
    std::string temp_dir_;
    std::vector<uint8_t> buffer_;
    std::vector<uint32_t> order_;  // record indexes of buffer_ in sorted order
    size_t buffered_ = 0;
    size_t total_ = 0;
    std::vector<Run*> runs_;
    std::vector<size_t> heap_;  // run indexes, smallest record first
    bool getting_ = false;
    size_t next_in_memory_ = 0;
    int last_run_ = -1;
};

}  // namespace xbase
