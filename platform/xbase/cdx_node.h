#pragma once
// Page formats of the compound index file (private to the engine).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cdx_header.h"

namespace xbase::cdx {

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kHeaderSize = 1024;  // a file or tag header takes two pages
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
constexpr size_t kLeafHeader = 24;
constexpr size_t kInteriorHeader = 12;

// A decoded node. Keys are kept whole (key_length bytes each, trailing fill
// restored) in one buffer.
struct Node {
    uint32_t offset = 0;
    bool leaf = true;
    bool root = false;
    uint32_t left = kNoPage, right = kNoPage;
    std::string keys;
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> children;  // interior nodes only
    bool dirty = false;
    size_t key_length = 0;   // of the tag the page belongs to
    size_t bytes_bound = 0;  // a leaf's encoded size (as we encode it) is at most this (0: not known)
    char fill = ' ';
    size_t slot = 0;  // its place in the cache's list of resident pages
    // A leaf whose last entry was found before the first of its right
    // neighbour while its tag's tree stood at version joined - 1 (0: not
    // since it was read): walks across that pair skip the comparison.
    uint64_t joined = 0;
    // The page as the file holds it (empty when not known, as for a new
    // page): the original a journaled change of the page records.
    std::vector<uint8_t> raw;
    // A leaf kept as its stored bytes with only its record numbers and links
    // decoded: keys is not filled in until the page is decoded whole. Its
    // bytes are in raw, or where `stored` points (the cache's byte table).
    bool compact = false;
    const uint8_t* stored = nullptr;
    const uint8_t* bytes() const { return stored ? stored : raw.data(); }

    size_t size() const { return recnos.size(); }
    const char* key(size_t i, size_t key_length) const { return keys.data() + i * key_length; }
};

// Decodes a page; false when it is not a well-formed node for this key length.
bool DecodeNode(const uint8_t* page, size_t key_length, char fill, Node& out);
// A leaf's links and record numbers only (out.compact set, keys left as
// they were), with the same checks of the page's shape as DecodeNode, so
// that LeafKeyAt reads inside the page; false for an inner page or a page
// that is not well formed.
bool DecodeLeafNumbers(const uint8_t* page, size_t key_length, Node& out);
// Key `index` of a leaf page that DecodeLeafNumbers took (key_length bytes to out).
void LeafKeyAt(const uint8_t* page, size_t index, size_t key_length, char fill, char* out);
// Bytes a leaf holding entries [from, to) of `node` needs when encoded (may
// exceed the page).
size_t LeafBytes(const Node& node, size_t key_length, char fill, size_t from, size_t to);
inline size_t LeafBytes(const Node& node, size_t key_length, char fill) {
    return LeafBytes(node, key_length, fill, 0, node.size());
}
// Bytes of an encoded leaf entry's packed numbers for keys of this length and
// record numbers up to max_recno.
size_t LeafEntryBytes(size_t key_length, uint32_t max_recno);
// Stored key bytes of key `cur` after `prev` (null for the first of a leaf).
size_t StoredKeyBytes(const char* prev, const char* cur, size_t key_length, char fill);
size_t InteriorCapacity(size_t key_length);
// Encodes into a 512-byte page; false (nothing past the page touched) when
// the node does not fit.
bool EncodeNode(const Node& node, size_t key_length, char fill, uint8_t* page);
// A leaf given as its entries' parts: for each key its record number, the
// bytes it shares with the key before it, its trailing fill bytes, and the
// bytes that remain (all of them one after another in `tails`).
struct LeafParts {
    size_t n = 0;
    const uint32_t* recnos = nullptr;
    const uint8_t* dups = nullptr;
    const uint8_t* trails = nullptr;
    const char* tails = nullptr;
    bool root = false;
    uint32_t left = kNoPage, right = kNoPage;
};
// The page EncodeNode writes for the same leaf; false when it does not fit.
bool EncodeLeaf(const LeafParts& leaf, size_t key_length, uint8_t* page);

inline uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// How many leading bytes two keys of key_length share.
size_t DupCount(const char* prev, const char* cur, size_t key_length);

inline uint32_t GetBig32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
inline void PutBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace xbase::cdx
