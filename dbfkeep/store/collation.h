#pragma once
// The engine collation: one set of tables for the whole process (the last
// locale set wins) by which index-key characters are ordered and upper-cased.
// The engine reads the same tables, so the driver's own key comparisons agree
// with the order of the index files.
#include <cstddef>
#include <string>
#include <string_view>

#include "win32/win32.h"
#include "xbase/collation.h"

// Builds the rank and upper-case tables for a locale and installs them. Byte 31,
// the unit separator inside keys, ranks 1, below every character of a key text.
void SetEngineCollation(LCID locale);

// The tables in force, to put back later (CanOpenDB sets a collation only for
// the length of its test, so an open database of another locale keeps its own).
xbase::Collation GetEngineCollation();
void RestoreEngineCollation(const xbase::Collation& collation);

// The rank (0 to 255) of a byte in the current collation.
[[nodiscard]] int CollationRank(unsigned char ch);

// Upper-cases in place: every byte is replaced by its upper-case table entry.
void CollationUpperInPlace(char* text, size_t length);
void CollationUpperInPlace(std::string& text);
// Whether a second upper-casing changes nothing under the current tables.
bool CollationUpperIsIdempotent();

// n bytes by rank: -1, 0 or 1. Two different bytes of the same rank are told
// apart by byte value, as the engine does, so that the order stays total.
[[nodiscard]] int CollationCompareBytes(const char* a, const char* b, size_t n);
// Two texts by rank; a text sorts before every longer text that it begins.
[[nodiscard]] int CollationCompareTexts(std::string_view a, std::string_view b);

// The first byte, counting from 0, whose rank is one less than the character's;
// the character itself when there is none.
unsigned char CollationPredecessor(unsigned char ch);

// 50 repetitions of the byte that ranks last: above every key.
std::string CollationMaximalKey();
