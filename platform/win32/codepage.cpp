// UTF-16 to and from the ANSI code page (Windows-1252).
#include <string>

#include "internal.h"

using namespace win32::detail;

// Converts text between UTF-16 and the ANSI code page in both directions, and compares ANSI
// strings without regard to case. Both converters share one contract: a count of -1 means
// NUL-terminated input whose NUL is converted too, an output size of 0 asks for the length needed,
// and a buffer that is too small fails with nothing written to it. Going to ANSI, a character
// without a byte becomes the first byte of default_char, or a question mark. EqualNoCase folds
// each byte through FoldUpper.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_count, LPSTR out, int out_size,
                        LPCSTR default_char, LPBOOL used_default) {
    (void)flags;
    if ((code_page != CP_ACP && code_page != CP_1252) || wide == nullptr || wide_count == 0 || wide_count < -1 ||
        out_size < 0 || (out_size > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t count = 0;
    if (wide_count == -1) {
        while (wide[count] != 0) ++count;
        ++count;  // the NUL is converted too
    } else {
        count = static_cast<size_t>(wide_count);
    }
    const char fallback = default_char ? *default_char : '?';
    std::string bytes;
    bytes.reserve(count);
    bool defaulted = false;
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = wide[i];
        // A surrogate pair is one character outside the code page.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            ++i;
            // Any value from 0x10000 up would do: it leads to -1 below, so the two halves of a
            // pair yield one fallback byte and not two.
            cp = 0x10000;
        }
        int b = cp < 0x10000 ? AnsiByteForCodePoint(cp) : -1;
        if (b < 0) {
            bytes.push_back(fallback);
            defaulted = true;
        } else {
            bytes.push_back(static_cast<char>(b));
        }
    }
    // Set before the size checks, so a call that only asks for the length learns this as well.
    if (used_default) *used_default = defaulted ? TRUE : FALSE;
    if (out_size == 0) return static_cast<int>(bytes.size());
    if (bytes.size() > static_cast<size_t>(out_size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    bytes.copy(out, bytes.size());
    return static_cast<int>(bytes.size());
}

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR bytes, int byte_count, LPWSTR out, int out_size) {
    (void)flags;
    if ((code_page != CP_ACP && code_page != CP_1252) || bytes == nullptr || byte_count == 0 || byte_count < -1 ||
        out_size < 0 || (out_size > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Each byte becomes exactly one WCHAR, so the length is known before converting: "abc" with -1
    // needs 4.
    size_t count = byte_count == -1 ? std::char_traits<char>::length(bytes) + 1 : static_cast<size_t>(byte_count);
    if (out_size == 0) return static_cast<int>(count);
    if (count > static_cast<size_t>(out_size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<WCHAR>(CodePointForAnsiByte(static_cast<unsigned char>(bytes[i])));
    }
    return static_cast<int>(count);
}

namespace win32::detail {

unsigned char FoldUpper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // Accented letters lie 0x20 above their capitals, as 0xE9 does above 0xC9. The division sign
    // 0xF7 is left out, since it would turn into the multiplication sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A: return 0x8A;  // s caron
        case 0x9C: return 0x8C;  // oe
        case 0x9E: return 0x8E;  // z caron
        // The range above stops short of 0xFF because subtracting 0x20 would give 0xDF, the sharp
        // s.
        case 0xFF: return 0x9F;  // y diaeresis
        default: return c;
    }
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    // Folding maps one byte to one byte, so strings of different lengths cannot be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldUpper(static_cast<unsigned char>(a[i])) != FoldUpper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace win32::detail
