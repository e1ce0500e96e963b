#pragma once
// Fixed-width encodings and the key texts that index keys are built from.
// Results are returned by value rather than in shared static buffers, so a
// caller never sees one call's result overwritten by the next.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The value, most significant byte first (the shared status record's order).
std::array<uint8_t, 4> IntToBytes4(int value);
[[nodiscard]] int BytesToInt4(const uint8_t* bytes);

// Six printable characters (32 to 95), most significant 6-bit group first, so
// that for 0 to 2147483647 the texts compare in the order of the values.
std::string EncodeInt6(int value);
// Reads six characters as written by EncodeInt6 (each character minus 32,
// taken modulo 64); reads at most six, stopping early at a NUL.
[[nodiscard]] int DecodeInt6(std::string_view text);

// "yyyymmddhhmm" of a yyyymmdd date and seconds since midnight; empty for date 0.
std::string FormatDateTimeKey(int date, int time);

// A number text laid out as the dBASE STR() function does: right-aligned in
// exactly `width` characters, blank-padded, with `decimals` decimals cut (not
// rounded) or padded with "0"; a "-" the layout cut off replaces the first
// character.
std::string FormatNumberKey(std::string_view number, int width, int decimals);
// The same layout padded with "0"; a "-" inside the integer part becomes "0"
// and a negative number gets "-" as its first character.
std::string FormatSignedNumberKey(std::string_view number, int width, int decimals);
// Drops leading blanks, trailing zeros after the point and a point left at the
// end; at most the first 30 characters are looked at.
std::string TrimNumberText(std::string_view number);
