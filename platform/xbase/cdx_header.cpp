// File and tag headers. The expression pool (512-1023) holds the key
// expression, then the FOR expression, each NUL-terminated; the block before
// it gives, as FoxPro and the tools compatible with it read it: the order
// (502, 1 descending), the FOR expression's position (504) and length (506),
// the key expression's position (508) and length (510), lengths counting the
// NUL, positions counted from the pool. The collation the keys were built
// under is named at 494 (8 bytes, NUL-padded).
#include "cdx_header.h"

#include <cstring>

#include "cdx_node.h"

namespace xbase::cdx {

namespace {

constexpr size_t kPool = 512;
constexpr size_t kPoolSize = 512;
constexpr size_t kCollationOffset = 494;
constexpr size_t kKeyLayoutOffset = 493;
constexpr uint8_t kStampMagic[4] = {'S', 'T', 'M', 'P'};

uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(p)} | (uint64_t{Get32(p + 4)} << 32); }
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// An expression of the pool at [pos, pos + len), len counting its NUL.
bool PoolText(const uint8_t* page, size_t pos, size_t len, std::string& out) {
    out.clear();
    if (len == 0) return true;
    if (pos + len > kPoolSize) return false;
    const char* text = reinterpret_cast<const char*>(page + kPool + pos);
    out.assign(text, strnlen(text, len));
    return true;
}

}  // namespace

void EncodeStamp(const DataStamp& stamp, uint8_t* out) {
    std::memset(out, 0, kStampBytes);
    if (!stamp.present) return;
    std::memcpy(out, kStampMagic, 4);
    Put32(out + 4, stamp.records);
    Put64(out + 8, stamp.size);
    Put64(out + 16, stamp.write_time);
}

bool DecodeHeader(const uint8_t* page, TagHeader& out) {
    out.root = Get32(page);
    out.free_list = Get32(page + 4);
    out.counter = Get32(page + 8);
    out.key_length = Get16(page + 12);
    out.options = page[14];
    out.descending = Get16(page + 502) != 0;
    if (out.key_length == 0 || out.key_length > 240) return false;
    if (out.root == 0 || out.root == kNoPage || out.root % kPageSize != 0) return false;
    const size_t for_pos = Get16(page + 504), for_len = Get16(page + 506);
    const size_t key_pos = Get16(page + 508), key_len = Get16(page + 510);
    if (!PoolText(page, key_pos, key_len, out.key_expression)) return false;
    if (!PoolText(page, for_pos, for_len, out.filter_expression)) return false;
    const char* name = reinterpret_cast<const char*>(page + kCollationOffset);
    out.collation.assign(name, strnlen(name, kCollationNameLength));
    out.key_layout = page[kKeyLayoutOffset];
    const uint8_t* stamp = page + kStampOffset;
    out.stamp = DataStamp{};
    if (std::memcmp(stamp, kStampMagic, 4) == 0) {
        out.stamp.present = true;
        out.stamp.records = Get32(stamp + 4);
        out.stamp.size = Get64(stamp + 8);
        out.stamp.write_time = Get64(stamp + 16);
    }
    return true;
}

bool EncodeHeader(const TagHeader& h, uint8_t* page) {
    const size_t key_len = h.key_expression.size() + 1, filter_len = h.filter_expression.size() + 1;
    if (key_len + filter_len > kPoolSize || h.collation.size() > kCollationNameLength) return false;
    std::memset(page, 0, kHeaderSize);
    Put32(page, h.root);
    Put32(page + 4, h.free_list);
    Put32(page + 8, h.counter);
    Put16(page + 12, h.key_length);
    page[14] = h.options;
    page[15] = 1;  // signature
    EncodeStamp(h.stamp, page + kStampOffset);
    std::memcpy(page + kCollationOffset, h.collation.data(), h.collation.size());
    page[kKeyLayoutOffset] = h.key_layout;
    Put16(page + 502, h.descending ? 1 : 0);
    Put16(page + 504, static_cast<uint16_t>(key_len));
    Put16(page + 506, static_cast<uint16_t>(filter_len));
    Put16(page + 508, 0);
    Put16(page + 510, static_cast<uint16_t>(key_len));
    std::memcpy(page + kPool, h.key_expression.data(), h.key_expression.size());
    std::memcpy(page + kPool + key_len, h.filter_expression.data(), h.filter_expression.size());
    return true;
}

}  // namespace xbase::cdx
