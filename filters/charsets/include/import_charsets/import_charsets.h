#pragma once
// The character sets of the import filters: the three sets their options
// dialogs offer, in this order, and the conversion of their texts to the
// Windows (ANSI) set before they become items. Each byte is converted on its
// own, with no state: converting twice is not the identity above 0x7F.
#include <cstddef>

enum : int {
    CHARSET_ANSI = 0,  // no conversion
    CHARSET_DOS = 1,   // code page 437, by the platform's OEM conversion
    CHARSET_MAC = 2,   // Macintosh, by MacToAnsi
};
inline constexpr int IMPORT_CHARSET_COUNT = 3;

// The Macintosh table: codes below 0x80 map to themselves.
extern const unsigned char MacToAnsi[256];

// Converts a zero-terminated text in place, up to its terminating zero. A
// set other than the three leaves the text alone.
void ConvertCharSetText(int charSet, char* text);
// Converts exactly count bytes, zero bytes included; source and destination
// may be the same buffer.
void ConvertCharSetBuffer(int charSet, const char* source, char* destination, size_t count);

// A text file that begins with the UTF-8 byte-order mark is UTF-8 whatever
// set the dialog names: its texts become Windows-1252 here, a character the
// set lacks as "?", and a byte that starts no valid sequence as itself (a
// file marked UTF-8 but written in 1252 still reads).
inline constexpr char IMPORT_UTF8_BOM[] = "\xEF\xBB\xBF";
inline constexpr size_t IMPORT_UTF8_BOM_LENGTH = 3;
// Converts count bytes into destination (at least count bytes, which may be
// the source); answers the bytes written, never more than count.
size_t ConvertUtf8ToAnsi(const char* source, char* destination, size_t count);
