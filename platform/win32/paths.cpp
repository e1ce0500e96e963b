// Windows-1252 paths to and from the file system's UTF-8 names.
#include <cstring>

#include "internal.h"
#include "win32/session.h"

namespace win32::detail {
namespace {

// Unicode code points of bytes 0x80 to 0x9F; the five bytes Windows-1252 leaves
// undefined map to the C1 controls of the same value, as the system conversion does.
constexpr uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t CodePoint(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
    return c;
}

int ByteForCodePoint(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == cp) return 0x80 + i;
    }
    return -1;
}

void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsRefusedChar(unsigned char c, bool wildcards_allowed) {
    if (c < 0x20) return true;
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|': return true;
        case '*':
        case '?': return !wildcards_allowed;
        default: return false;
    }
}

}  // namespace

int AnsiByteForCodePoint(uint32_t cp) { return ByteForCodePoint(cp); }
uint32_t CodePointForAnsiByte(unsigned char c) { return CodePoint(c); }

std::string NativeFromAnsi(const std::string& ansi) {
    std::string out;
    out.reserve(ansi.size() + 8);
    for (unsigned char c : ansi) {
        if (c == '\\') {
            out.push_back('/');
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            AppendUtf8(&out, CodePoint(c));
        }
    }
    return out;
}

std::string AnsiFromNative(const std::string& native) {
    std::string out;
    out.reserve(native.size());
    for (size_t i = 0; i < native.size();) {
        unsigned char c = static_cast<unsigned char>(native[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len != 0 && i + len <= native.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(native[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        int b = ok ? ByteForCodePoint(cp) : -1;
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
        i += ok ? static_cast<size_t>(len) : 1;
    }
    return out;
}

bool NativePath(LPCSTR path, std::string* native, PathKind kind) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    size_t n = std::strlen(path);
    if (n >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // A drive letter names a folder of the session ("C:foo" is taken from the
    // drive's root: there is no current folder per drive).
    std::string drive;
    if (n >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) {
        drive = win32::DriveFolder(path[0]);
        if (drive.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        path += 2;
        n -= 2;
        if (n == 0 || (path[0] != '/' && path[0] != '\\')) drive.push_back('/');
    }
    // The last component may hold wildcards in a pattern.
    size_t last_start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (path[i] == '/' || path[i] == '\\') last_start = i + 1;
    }
    size_t component = 0;
    bool plain = true;  // nothing to convert: ASCII with "/" only
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '/' || c == '\\') {
            if (c == '\\') plain = false;
            component = 0;
            continue;
        }
        if (c >= 0x80) plain = false;
        if (++component > 255) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        if (IsRefusedChar(c, kind == PathKind::kPattern && i >= last_start)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    if (plain) {
        native->assign(path, n);
    } else {
        *native = NativeFromAnsi(std::string(path, n));
    }
    if (!drive.empty()) native->insert(0, drive);
    return true;
}

}  // namespace win32::detail
