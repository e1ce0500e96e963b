// Locale setting, CompareString and LCMapString from the collation tables that
// the build embeds from locale/*.tbl.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "win32/locale.h"
#include "win32/win32.h"

namespace win32::detail {
// Compares and case-maps single-byte text by table lookup. The embedded texts are parsed once, on
// first use, into weights and case maps indexed by byte; TableFor then picks the table for a
// locale, and comparison, mapping, validity checks and GetCollationInfo all go through it. The
// user default locale is the one piece of state that changes: an atomic that is worked out when
// first asked for and can be replaced by SetUserDefaultLCID.
struct EmbeddedTable {
    const char* name;
    const char* text;
};
extern const EmbeddedTable kEmbeddedTables[];
extern const size_t kEmbeddedTableCount;
}  // namespace win32::detail

namespace {

using win32::detail::kEmbeddedTableCount;
using win32::detail::kEmbeddedTables;

// All arrays are indexed by the byte value. A primary weight of 0 makes CompareString skip the
// byte at all levels, whatever its other weights.
struct Table {
    LCID locale = 0;
    uint32_t version = 0;
    uint32_t checksum = 0;
    uint16_t weight[3][256] = {};  // primary, secondary, tertiary
    unsigned char upper[256] = {};
    unsigned char lower[256] = {};
};

// The tables are fixed data of this build: a table that does not parse is a
// broken build, never something to carry on with.
[[noreturn]] void Broken(const char* name, const std::string& why) {
    std::fprintf(stderr, "win32: collation table %s is damaged: %s\n", name, why.c_str());
    std::abort();
}

// Reads "locale" (hex) and "version" (decimal) lines, and takes any other line that is not blank
// or a "#" comment as a row of six hex numbers: byte, three weights, upper case, lower case.
Table Parse(const win32::detail::EmbeddedTable& source) {
    Table t;
    std::istringstream in(source.text);
    std::string line;
    bool seen[256] = {};
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "locale") {
            fields >> std::hex >> t.locale;
            continue;
        }
        if (first == "version") {
            fields >> std::dec >> t.version;
            continue;
        }
        unsigned b = 0, p = 0, s = 0, r = 0, up = 0, lo = 0;
        // Ranges are checked before the narrowing casts below, and a byte given twice is refused.
        if (std::sscanf(line.c_str(), "%x %x %x %x %x %x", &b, &p, &s, &r, &up, &lo) != 6 || b > 255 || p > 0xFFFF ||
            s > 0xFFFF || r > 0xFFFF || up > 255 || lo > 255 || seen[b]) {
            Broken(source.name, "bad row: " + line);
        }
        seen[b] = true;
        ++rows;
        t.weight[0][b] = static_cast<uint16_t>(p);
        t.weight[1][b] = static_cast<uint16_t>(s);
        t.weight[2][b] = static_cast<uint16_t>(r);
        t.upper[b] = static_cast<unsigned char>(up);
        t.lower[b] = static_cast<unsigned char>(lo);
    }
    // As duplicates were refused, 256 rows mean that each byte value has exactly one.
    if (rows != 256 || t.locale == 0 || t.version == 0) Broken(source.name, "incomplete");
    // 32-bit FNV-1a over nine bytes for each byte value, weights high byte first. Walking the
    // arrays makes the result independent of the order of rows in the text. Locale and version are
    // not mixed in. Changing this order changes the checksums pinned in the tests.
    uint32_t h = 2166136261u;
    auto mix = [&](unsigned v) {
        h ^= v & 0xFF;
        h *= 16777619u;
    };
    for (int b = 0; b < 256; ++b) {
        mix(static_cast<unsigned>(b));
        mix(t.weight[0][b] >> 8);
        mix(t.weight[0][b]);
        mix(t.weight[1][b] >> 8);
        mix(t.weight[1][b]);
        mix(t.weight[2][b] >> 8);
        mix(t.weight[2][b]);
        mix(t.upper[b]);
        mix(t.lower[b]);
    }
    t.checksum = h;
    return t;
}

const std::vector<Table>& Tables() {
    // A function-local static is initialised once even when threads race here. The vector is not
    // changed afterwards, so the pointers TableFor hands out stay valid.
    static const std::vector<Table> tables = [] {
        std::vector<Table> v;
        for (size_t i = 0; i < kEmbeddedTableCount; ++i) v.push_back(Parse(kEmbeddedTables[i]));
        return v;
    }();
    return tables;
}

// 0 means not worked out yet, which is why DefaultLcid refuses 0 from the environment.
std::atomic<LCID> g_user_lcid{0};

LCID DefaultLcid() {
    if (const char* env = std::getenv("COMPANION_USER_LCID"); env && *env) {
        char* end = nullptr;
        unsigned long v = std::strtoul(env, &end, 16);
        // The whole value must be a hex number: "041D" is taken, while "041D " with a trailing
        // blank falls back to 0x0409.
        if (end && *end == '\0' && v != 0 && v <= 0xFFFFFFFFul) return static_cast<LCID>(v);
    }
    return 0x0409;
}

const Table* TableFor(LCID locale) {
    // The system default is treated as the user default, so SetUserDefaultLCID moves both.
    if (locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) {
        locale = GetUserDefaultLCID();
    }
    for (const Table& t : Tables()) {
        if (t.locale == locale) return &t;
    }
    return nullptr;
}

bool Length(LPCSTR s, int count, size_t* n) {
    // A count of -1 means NUL-terminated and 0 is a valid empty text, but a null pointer is
    // refused even with a count of 0.
    if (s == nullptr || count < -1) return false;
    *n = count == -1 ? std::strlen(s) : static_cast<size_t>(count);
    return true;
}

}  // namespace

LCID GetUserDefaultLCID() {
    LCID v = g_user_lcid.load();
    if (v == 0) {
        v = DefaultLcid();
        g_user_lcid = v;
    }
    return v;
}

BOOL IsValidLocale(LCID locale, DWORD flags) {
    if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) return FALSE;
    return TableFor(locale) != nullptr ? TRUE : FALSE;
}

int CompareString(LCID locale, DWORD flags, LPCSTR a, int a_count, LPCSTR b, int b_count) {
    const Table* t = TableFor(locale);
    size_t an = 0, bn = 0;
    // A return of 0 means failure; the three CSTR results are all nonzero.
    if (!t || !Length(a, a_count, &an) || !Length(b, b_count, &bn)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~(NORM_IGNORECASE | NORM_IGNORENONSPACE)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // Level by level over the characters that carry a primary weight: letters
    // first, then accents, then case and form.
    for (int level = 0; level < 3; ++level) {
        if (level == 1 && (flags & NORM_IGNORENONSPACE)) continue;
        if (level == 2 && (flags & NORM_IGNORECASE)) continue;
        // Each level starts again from the beginning, so a letter difference late in the text
        // outweighs a case difference at its start: "Ab" against "ac" is settled by b and c before
        // the case of A is looked at.
        size_t i = 0, j = 0;
        for (;;) {
            while (i < an && t->weight[0][x[i]] == 0) ++i;
            while (j < bn && t->weight[0][y[j]] == 0) ++j;
            // The text that runs out first is the lesser one. Skipping depends on primary weights
            // alone, so both texts have the same number of counted characters once level 0 has
            // passed, and later levels end together.
            if (i == an || j == bn) {
                if (i == an && j == bn) break;
                return i == an ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
            }
            uint16_t wx = t->weight[level][x[i]];
            uint16_t wy = t->weight[level][y[j]];
            if (wx != wy) return wx < wy ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
            ++i;
            ++j;
        }
    }
    return CSTR_EQUAL;
}

int LCMapString(LCID locale, DWORD flags, LPCSTR src, int src_count, LPSTR dest, int dest_size) {
    const Table* t = TableFor(locale);
    if (!t || src == nullptr || src_count == 0 || src_count < -1 || dest_size < 0 ||
        (dest_size > 0 && dest == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags != LCMAP_UPPERCASE && flags != LCMAP_LOWERCASE) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminating NUL is mapped and counted too.
    size_t n = src_count == -1 ? std::strlen(src) + 1 : static_cast<size_t>(src_count);
    // A size of 0 asks for the length needed; dest may then be null.
    if (dest_size == 0) return static_cast<int>(n);
    // Checked before the loop, so a buffer that is too small is left untouched.
    if (static_cast<size_t>(dest_size) < n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const unsigned char* map = flags == LCMAP_UPPERCASE ? t->upper : t->lower;
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes where
        // char is signed. One byte maps to one byte, so the length never changes.
        dest[i] = static_cast<char>(map[static_cast<unsigned char>(src[i])]);
    }
    return static_cast<int>(n);
}

namespace win32 {

// 0 goes back to the environment or built-in default. Other values are stored without looking for
// a table; without one, calls that use the default locale fail.
void SetUserDefaultLCID(LCID locale) { g_user_lcid = locale == 0 ? DefaultLcid() : locale; }

bool GetCollationInfo(LCID locale, CollationInfo* info) {
    const Table* t = TableFor(locale);
    if (!t) return false;
    // The locale reported is the table's own, so asking for 0 tells which locale the default
    // stands for. A null info only asks whether there is a table.
    if (info) *info = CollationInfo{t->locale, t->version, t->checksum};
    return true;
}

}  // namespace win32
