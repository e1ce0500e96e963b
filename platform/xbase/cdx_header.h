#pragma once
// The header of a compound index file and of each of its tags (1024 bytes
// each, private to the engine).
#include <cstdint>
#include <string>

namespace xbase::cdx {

// Header option bits.
constexpr uint8_t kOptionUnique = 0x01;
constexpr uint8_t kOptionFor = 0x08;
constexpr uint8_t kOptionCompact = 0x20;
constexpr uint8_t kOptionCompound = 0x40;
// Set on the file header, whose tree is the tag directory. Files of the
// earlier layout of this engine lack it.
constexpr uint8_t kOptionDirectory = 0x80;

// The collation a tag's keys were built under, as tools that know it read it.
constexpr const char kMachineCollation[] = "MACHINE";
constexpr size_t kCollationNameLength = 8;
// Byte 493 of a tag header under a collation: how its leaves end keys. 1:
// they drop only blanks (0x20), the pad every reader restores; the earlier
// layout (0) dropped a blank's weight.
constexpr uint8_t kKeyLayoutBlankPadded = 1;

// What the index last saw of its data file, kept in the file header's
// reserved bytes: a file changed behind the index's back is told by it.
struct DataStamp {
    bool present = false;
    uint32_t records = 0;
    uint64_t size = 0;
    uint64_t write_time = 0;  // 100 ns units, as the platform gives it
    bool operator==(const DataStamp& o) const {
        return present == o.present && records == o.records && size == o.size && write_time == o.write_time;
    }
};

struct TagHeader {
    uint32_t root = 0xFFFFFFFFu;
    uint32_t free_list = 0xFFFFFFFFu;
    uint32_t counter = 0;
    uint16_t key_length = 0;
    uint8_t options = 0;
    bool descending = false;
    std::string key_expression;
    std::string filter_expression;
    std::string collation;  // empty when the file names none
    uint8_t key_layout = 0;
    DataStamp stamp;  // file header only
};

constexpr uint32_t kStampOffset = 256;
constexpr uint32_t kStampBytes = 24;

// The stamp of an index a page check found damaged: it matches no data file,
// and the open that compares stamps answers index damage until a rebuild
// writes a real one.
inline DataStamp DamageMark() { return DataStamp{true, 0xFFFFFFFFu, ~uint64_t{0}, 0}; }

// Reads a 1024-byte header; false when it is not one of this layout.
bool DecodeHeader(const uint8_t* page, TagHeader& out);
// Writes it; false when the expressions do not fit the expression pool.
bool EncodeHeader(const TagHeader& header, uint8_t* page);
// The stamp's bytes alone (kStampBytes), to update it in place.
void EncodeStamp(const DataStamp& stamp, uint8_t* out);

}  // namespace xbase::cdx
