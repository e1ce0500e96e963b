// Encoding of index pages. Leaves pack, for each key, its record number, the
// count of leading bytes shared with the previous key and the count of
// trailing fill bytes into a few bytes from the front of the page; the bytes
// of each key that remain are stored from the end of the page downward.
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "cdx_node.h"

namespace xbase::cdx {

// Keys are compared eight bytes at a time as words loaded in memory order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

namespace {

int BitsFor(uint32_t v) {
    int bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

struct LeafShape {
    int rec_bits, dup_bits, trail_bits, bytes;
};

LeafShape ShapeFor(size_t key_length, uint32_t max_recno) {
    LeafShape s;
    s.dup_bits = s.trail_bits = std::max(1, BitsFor(static_cast<uint32_t>(key_length)));
    const int need = std::max(1, BitsFor(max_recno)) + s.dup_bits + s.trail_bits;
    s.bytes = std::max(3, (need + 7) / 8);
    s.rec_bits = std::min(32, s.bytes * 8 - s.dup_bits - s.trail_bits);
    return s;
}

// A leaf's masks and bit counts, in its header.
void PutLeafShape(const LeafShape& s, uint8_t* page) {
    const uint32_t rec_mask = s.rec_bits >= 32 ? 0xFFFFFFFFu : ((1u << s.rec_bits) - 1);
    Put32(page + 14, rec_mask);
    page[18] = static_cast<uint8_t>((1u << s.dup_bits) - 1);
    page[19] = static_cast<uint8_t>((1u << s.trail_bits) - 1);
    page[20] = static_cast<uint8_t>(s.rec_bits);
    page[21] = static_cast<uint8_t>(s.dup_bits);
    page[22] = static_cast<uint8_t>(s.trail_bits);
    page[23] = static_cast<uint8_t>(s.bytes);
}

// An entry's packed numbers, written as one word where nothing the encoder
// wrote lies in the word past them (`limit`: the key bytes below; the bytes
// between are the next entries' or the zeros of the free space, and the
// numbers leave the word's high bytes zero).
inline void PutPacked(uint8_t* entry, uint64_t packed, int bytes, const uint8_t* limit) {
    if (entry + 8 <= limit) {
        std::memcpy(entry, &packed, 8);
        return;
    }
    for (int b = 0; b < bytes; ++b) entry[b] = static_cast<uint8_t>(packed >> (8 * b));
}

// An entry's packed numbers, read as one word where the page goes on past it.
inline uint64_t GetPacked(const uint8_t* entry, int bytes, const uint8_t* page) {
    if (entry + 8 <= page + kPageSize) {
        uint64_t w;
        std::memcpy(&w, entry, 8);
        return bytes >= 8 ? w : w & ((uint64_t{1} << (8 * bytes)) - 1);
    }
    uint64_t packed = 0;
    for (int b = 0; b < bytes; ++b) packed |= uint64_t(entry[b]) << (8 * b);
    return packed;
}

// Both run sixteen or eight bytes at a time first: keys are long and share much.
size_t TrailCount(const char* key, size_t key_length, char fill) {
    size_t t = 0;
#ifdef __SSE2__
    const __m128i fills = _mm_set1_epi8(fill);
    while (t + 16 <= key_length) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + key_length - t - 16));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, fills))) & 0xFFFFu;
        // Its highest bit is the last byte that is not fill.
        if (other) return t + static_cast<size_t>(__builtin_clz(other)) - 16;
        t += 16;
    }
#endif
    const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(fill);
    while (t + 8 <= key_length) {
        uint64_t w;
        std::memcpy(&w, key + key_length - t - 8, 8);
        // The word's last byte is its most significant: the fill bytes that end it are its leading zeros.
        if (const uint64_t x = w ^ pattern) return t + static_cast<size_t>(__builtin_clzll(x) / 8);
        t += 8;
    }
    while (t < key_length && key[key_length - 1 - t] == fill) ++t;
    return t;
}

}  // namespace

size_t DupCount(const char* prev, const char* cur, size_t key_length) {
    size_t d = 0;
#ifdef __SSE2__
    while (d + 16 <= key_length) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + d));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + d));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu;
        if (differ) return d + static_cast<size_t>(__builtin_ctz(differ));
        d += 16;
    }
#endif
    while (d + 8 <= key_length) {
        uint64_t a, b;
        std::memcpy(&a, prev + d, 8);
        std::memcpy(&b, cur + d, 8);
        if (const uint64_t x = a ^ b) return d + static_cast<size_t>(__builtin_ctzll(x) / 8);  // its first byte lowest
        d += 8;
    }
    while (d < key_length && prev[d] == cur[d]) ++d;
    return d;
}

size_t LeafEntryBytes(size_t key_length, uint32_t max_recno) {
    return static_cast<size_t>(ShapeFor(key_length, max_recno).bytes);
}

// A key shares with the one before it only bytes that one stored or shared
// itself, never its trailing pad: readers that restore the pad as another
// byte (some pad with 0) then still take the shared bytes right.
size_t SharedBytes(const char* prev, const char* cur, size_t key_length, char fill) {
    if (!prev) return 0;
    return std::min(DupCount(prev, cur, key_length), key_length - TrailCount(prev, key_length, fill));
}

size_t StoredKeyBytes(const char* prev, const char* cur, size_t key_length, char fill) {
    const size_t trail = TrailCount(cur, key_length, fill);
    size_t dup = SharedBytes(prev, cur, key_length, fill);
    if (dup + trail > key_length) dup = key_length - trail;
    return key_length - dup - trail;
}

size_t LeafBytes(const Node& node, size_t key_length, char fill, size_t from, size_t to) {
    uint32_t max_recno = 0;
    for (size_t i = from; i < to; ++i) max_recno = std::max(max_recno, node.recnos[i]);
    size_t total = kLeafHeader + (to - from) * LeafEntryBytes(key_length, max_recno);
    for (size_t i = from; i < to; ++i)
        total +=
            StoredKeyBytes(i > from ? node.key(i - 1, key_length) : nullptr, node.key(i, key_length), key_length, fill);
    return total;
}

size_t InteriorCapacity(size_t key_length) { return (kPageSize - kInteriorHeader) / (key_length + 8); }

bool EncodeNode(const Node& node, size_t key_length, char fill, uint8_t* page) {
    std::memset(page, 0, kPageSize);
    const size_t n = node.size();
    Put16(page, static_cast<uint16_t>((node.leaf ? 2 : 0) | (node.root ? 1 : 0)));
    Put16(page + 2, static_cast<uint16_t>(n));
    Put32(page + 4, node.left);
    Put32(page + 8, node.right);
    if (!node.leaf) {
        if (kInteriorHeader + n * (key_length + 8) > kPageSize) return false;
        uint8_t* p = page + kInteriorHeader;
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(p, node.key(i, key_length), key_length);
            PutBig32(p + key_length, node.recnos[i]);
            PutBig32(p + key_length + 4, node.children[i]);
            p += key_length + 8;
        }
        return true;
    }
    uint32_t max_recno = 0;
    for (uint32_t r : node.recnos) max_recno = std::max(max_recno, r);
    const LeafShape s = ShapeFor(key_length, max_recno);
    PutLeafShape(s, page);
    size_t data_end = kPageSize;
    uint8_t* entry = page + kLeafHeader;
    for (size_t i = 0; i < n; ++i) {
        const char* cur = node.key(i, key_length);
        const size_t trail = TrailCount(cur, key_length, fill);
        size_t dup = SharedBytes(i ? node.key(i - 1, key_length) : nullptr, cur, key_length, fill);
        if (dup + trail > key_length) dup = key_length - trail;
        const size_t stored = key_length - dup - trail;
        const size_t entries_end = static_cast<size_t>(entry - page) + static_cast<size_t>(s.bytes);
        if (data_end < entries_end + stored) return false;
        data_end -= stored;
        std::memcpy(page + data_end, cur + dup, stored);
        const uint64_t packed =
            uint64_t(node.recnos[i]) | (uint64_t(dup) << s.rec_bits) | (uint64_t(trail) << (s.rec_bits + s.dup_bits));
        PutPacked(entry, packed, s.bytes, page + data_end);
        entry += s.bytes;
    }
    Put16(page + 12, static_cast<uint16_t>(data_end - static_cast<size_t>(entry - page)));
    return true;
}

bool EncodeLeaf(const LeafParts& leaf, size_t key_length, uint8_t* page) {
    std::memset(page, 0, kPageSize);
    const size_t n = leaf.n;
    Put16(page, static_cast<uint16_t>(2 | (leaf.root ? 1 : 0)));
    Put16(page + 2, static_cast<uint16_t>(n));
    Put32(page + 4, leaf.left);
    Put32(page + 8, leaf.right);
    uint32_t max_recno = 0;
    for (size_t i = 0; i < n; ++i) max_recno = std::max(max_recno, leaf.recnos[i]);
    const LeafShape s = ShapeFor(key_length, max_recno);
    PutLeafShape(s, page);
    size_t data_end = kPageSize;
    uint8_t* entry = page + kLeafHeader;
    const char* tail = leaf.tails;
    for (size_t i = 0; i < n; ++i) {
        const size_t dup = leaf.dups[i], trail = leaf.trails[i];
        if (dup + trail > key_length) return false;
        const size_t stored = key_length - dup - trail;
        const size_t entries_end = static_cast<size_t>(entry - page) + static_cast<size_t>(s.bytes);
        if (data_end < entries_end + stored) return false;
        data_end -= stored;
        std::memcpy(page + data_end, tail, stored);
        tail += stored;
        const uint64_t packed =
            uint64_t(leaf.recnos[i]) | (uint64_t(dup) << s.rec_bits) | (uint64_t(trail) << (s.rec_bits + s.dup_bits));
        PutPacked(entry, packed, s.bytes, page + data_end);
        entry += s.bytes;
    }
    Put16(page + 12, static_cast<uint16_t>(data_end - static_cast<size_t>(entry - page)));
    return true;
}

bool DecodeNode(const uint8_t* page, size_t key_length, char fill, Node& out) {
    const uint16_t attr = Get16(page);
    const size_t n = Get16(page + 2);
    if (attr > 3 || key_length == 0 || key_length > 255) return false;
    out.leaf = (attr & 2) != 0;
    out.root = (attr & 1) != 0;
    out.left = Get32(page + 4);
    out.right = Get32(page + 8);
    // Every byte of the keys is written below (a reused node's buffer is not
    // cleared first).
    out.keys.resize(n * key_length);
    out.recnos.assign(n, 0);
    out.children.clear();
    out.bytes_bound = 0;
    out.compact = false;
    if (!out.leaf) {
        if (n == 0 || kInteriorHeader + n * (key_length + 8) > kPageSize) return false;
        out.children.assign(n, 0);
        const uint8_t* p = page + kInteriorHeader;
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(out.keys.data() + i * key_length, p, key_length);
            out.recnos[i] = GetBig32(p + key_length);
            out.children[i] = GetBig32(p + key_length + 4);
            if (out.children[i] == 0 || out.children[i] % kPageSize != 0) return false;
            p += key_length + 8;
        }
        return true;
    }
    const uint32_t rec_mask = Get32(page + 14);
    const uint8_t dup_mask = page[18], trail_mask = page[19];
    const int rec_bits = page[20], dup_bits = page[21], trail_bits = page[22], bytes = page[23];
    if (n == 0) {
        out.bytes_bound = kLeafHeader;
        return true;
    }
    if (bytes < 1 || bytes > 8 || rec_bits > 32 || dup_bits > 8 || trail_bits > 8 ||
        rec_bits + dup_bits + trail_bits > bytes * 8)
        return false;
    const size_t entries_end = kLeafHeader + n * static_cast<size_t>(bytes);
    if (entries_end > kPageSize) return false;
    size_t data_pos = kPageSize;
    uint32_t max_recno = 0;
    const uint8_t* entry = page + kLeafHeader;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t packed = GetPacked(entry, bytes, page);
        entry += bytes;
        const uint32_t recno = static_cast<uint32_t>(packed) & rec_mask;
        const size_t dup = static_cast<size_t>((packed >> rec_bits) & dup_mask);
        const size_t trail = static_cast<size_t>((packed >> (rec_bits + dup_bits)) & trail_mask);
        if (dup + trail > key_length || (i == 0 && dup != 0)) return false;
        const size_t stored = key_length - dup - trail;
        if (data_pos < entries_end + stored) return false;
        data_pos -= stored;
        char* key = out.keys.data() + i * key_length;
        if (dup) std::memcpy(key, key - key_length, dup);
        std::memcpy(key + dup, page + data_pos, stored);
        std::memset(key + dup + stored, fill, trail);
        out.recnos[i] = recno;
        max_recno = std::max(max_recno, recno);
    }
    // The page's own size bounds ours when its packed numbers are at least
    // as wide as ours (we share the most bytes and drop all fill, so our keys
    // never store more), which spares measuring the leaf on its first insert.
    if (static_cast<size_t>(bytes) >= LeafEntryBytes(key_length, max_recno))
        out.bytes_bound = entries_end + (kPageSize - data_pos);
    return true;
}

namespace {

struct LeafFields {
    uint32_t rec_mask;
    uint8_t dup_mask, trail_mask;
    int rec_bits, dup_bits, bytes;
};

LeafFields FieldsOf(const uint8_t* page) {
    return LeafFields{Get32(page + 14), page[18], page[19], page[20], page[21], page[23]};
}

}  // namespace

bool DecodeLeafNumbers(const uint8_t* page, size_t key_length, Node& out) {
    const uint16_t attr = Get16(page);
    const size_t n = Get16(page + 2);
    if (attr > 3 || (attr & 2) == 0 || key_length == 0 || key_length > 255) return false;
    const LeafFields f = FieldsOf(page);
    const int trail_bits = page[22];
    if (n > 0 && (f.bytes < 1 || f.bytes > 8 || f.rec_bits > 32 || f.dup_bits > 8 || trail_bits > 8 ||
                  f.rec_bits + f.dup_bits + trail_bits > f.bytes * 8))
        return false;
    const size_t entries_end = kLeafHeader + n * static_cast<size_t>(f.bytes);
    if (n > 0 && entries_end > kPageSize) return false;
    out.recnos.resize(n);
    size_t data_pos = kPageSize;
    const uint8_t* entry = page + kLeafHeader;
    for (size_t i = 0; i < n; ++i, entry += f.bytes) {
        const uint64_t packed = GetPacked(entry, f.bytes, page);
        const size_t dup = static_cast<size_t>((packed >> f.rec_bits) & f.dup_mask);
        const size_t trail = static_cast<size_t>((packed >> (f.rec_bits + f.dup_bits)) & f.trail_mask);
        if (dup + trail > key_length || (i == 0 && dup != 0)) return false;
        const size_t stored = key_length - dup - trail;
        if (data_pos < entries_end + stored) return false;
        data_pos -= stored;
        out.recnos[i] = static_cast<uint32_t>(packed) & f.rec_mask;
    }
    out.leaf = true;
    out.root = (attr & 1) != 0;
    out.left = Get32(page + 4);
    out.right = Get32(page + 8);
    out.children.clear();
    out.bytes_bound = 0;
    out.compact = true;
    return true;
}

void LeafKeyAt(const uint8_t* page, size_t index, size_t key_length, char fill, char* out) {
    const LeafFields f = FieldsOf(page);
    size_t data_pos = kPageSize;
    const uint8_t* entry = page + kLeafHeader;
    // Each key is the one before it with its own tail: built in place.
    for (size_t i = 0; i <= index; ++i, entry += f.bytes) {
        const uint64_t packed = GetPacked(entry, f.bytes, page);
        const size_t dup = static_cast<size_t>((packed >> f.rec_bits) & f.dup_mask);
        const size_t trail = static_cast<size_t>((packed >> (f.rec_bits + f.dup_bits)) & f.trail_mask);
        const size_t stored = key_length - dup - trail;
        data_pos -= stored;
        std::memcpy(out + dup, page + data_pos, stored);
        std::memset(out + dup + stored, fill, trail);
    }
}

}  // namespace xbase::cdx
