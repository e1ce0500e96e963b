#pragma once
// The process-wide collation by which index keys are ordered and UPPER() folds
// characters. The driver installs the tables for its locale; until then the
// order is the byte order and upper-casing maps a-z to A-Z.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

struct Collation {
    std::array<uint8_t, 256> rank{};   // rank of each byte value
    std::array<uint8_t, 256> upper{};  // upper-case of each byte value
    // The name index files record for text tags built under these tables (at
    // most 8 characters). The byte order is always "MACHINE"; another table
    // without a name is named after a checksum of its ranks.
    std::string name;

    static Collation Identity();
};

// How text keys are stored under a collation: each byte is replaced by its
// place in the order (rank, then byte value), so that the stored keys compare
// byte by byte exactly as the texts compare by rank, and the place gives the
// byte back. Under the byte order both maps are the identity.
struct KeyWeights {
    std::array<uint8_t, 256> to_key{};
    std::array<uint8_t, 256> from_key{};
    std::string name;  // as index files record it, up to 8 characters
    bool machine = true;
};
const KeyWeights& CurrentKeyWeights();

// Replaces the process-wide tables. Keys already stored keep the order of the
// tables they were built with; a changed collation needs a reindex.
void SetCollation(const Collation& collation);
const Collation& CurrentCollation();

// Comparison of n bytes by rank: -1, 0 or 1. Two different bytes of equal rank
// are ordered by their byte value so the order stays a total order (a tree
// cannot hold keys under a comparison where a > b and b > a).
int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n);
inline int CompareKeyBytes(std::string_view a, std::string_view b, size_t n) {
    return CompareKeyBytes(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()), n);
}
// Comparison of two texts by rank; a text sorts before every longer text it begins.
int CompareKeyTexts(std::string_view a, std::string_view b);

// Upper-cases in place with the current upper-case table.
void UpperInPlace(char* text, size_t n);
// Whether upper-casing twice gives what once gives under the current table
// (true of every table that maps upper-case letters to themselves).
bool UpperIsIdempotent();

}  // namespace xbase
