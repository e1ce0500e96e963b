/*
 * Converts ids to and from hex text and derives file names from a title. CommandFilePath and
 * IsClipboardFile both build on TitleChecksum, so a change to the sum alters the names built and
 * the names accepted alike.
 */
#include "wpcore/command_file.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

namespace wpcore {

int HexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return 0;
}

std::string EncodeHex(const char* text) {
    std::string out;
    char pair[3];
    for (const char* p = text; *p != '\0'; ++p) {
        // Without the unsigned cast, 0xE9 could widen to FFFFFFE9 and be cut to FF.
        std::snprintf(pair, sizeof pair, "%.2X", static_cast<unsigned char>(*p));
        out += pair;
    }
    return out;
}

void DecodeHex(const std::string& hex, char id[WPD_ID_SIZE]) {
    std::memset(id, 0, WPD_ID_SIZE);
    size_t n = 0;
    // Stopping one byte short keeps the zero terminator from memset. A lone last digit is the high
    // half: "4" gives 0x40.
    for (size_t i = 0; i < hex.size() && n < WPD_ID_SIZE - 1; i += 2) {
        int high = HexDigitValue(hex[i]);
        int low = i + 1 < hex.size() ? HexDigitValue(hex[i + 1]) : 0;
        id[n++] = static_cast<char>(high * 16 + low);
    }
}

std::string TitleChecksum(const std::string& title) {
    int sum = 0;
    for (char c : title) sum += static_cast<signed char>(c);
    char text[16];
    // A negative sum prints as its unsigned pattern: a single 0xFF byte gives ffffffff.
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(sum));
    return text;
}

std::string CommandFilePath(const std::string& folder, const std::string& title, const char* extension) {
    return folder + "\\" + TitleChecksum(title) + extension;
}

bool IsClipboardFile(const std::string& path, const std::string& folder, const std::string& title) {
    const std::string stem = folder + "\\" + TitleChecksum(title) + ".";
    // At least one character must follow the dot.
    if (path.size() <= stem.size() || strncasecmp(path.c_str(), stem.c_str(), stem.size()) != 0) return false;
    for (size_t i = stem.size(); i < path.size(); ++i)
        if (path[i] < '0' || path[i] > '9') return false;
    return true;
}

}  // namespace wpcore
