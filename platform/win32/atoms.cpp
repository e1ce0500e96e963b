// Global atoms and clipboard format names: tables in the session folder, one
// line per atom: "<atom hex> <count> <name>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "internal.h"
#include "win32/session.h"
#include "win32/user.h"

using namespace win32::detail;

namespace {

// Keeps named atoms in text files of the session folder and holds no table in memory between
// calls. Each call that needs a table opens its file through LockedFile, reads it whole and parses
// it into a map; calls that add or delete then write the whole map back through the same
// LockedFile. AtomLookup serves both the atom table and the clipboard format table: atoms count
// their uses, while formats are added with count 1 and stay there. Integer atoms, those below
// 0xC000, are worked out from the number alone and not stored.
constexpr ATOM kFirstStringAtom = 0xC000;
constexpr size_t kMaxName = 255;

struct Entry {
    unsigned count;
    std::string name;
};

std::map<ATOM, Entry> ParseTable(const std::string& bytes) {
    std::map<ATOM, Entry> table;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        std::string line = bytes.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? bytes.size() : nl + 1;
        unsigned atom = 0, count = 0;
        int used = 0;
        // A line counts only with a string atom, a use count above zero and %n reached; other
        // lines are dropped and so vanish at the next rewrite. For "c001 2 Foo" used is 7, the
        // index of the F.
        if (std::sscanf(line.c_str(), "%x %u %n", &atom, &count, &used) == 2 && atom >= kFirstStringAtom &&
            atom <= 0xFFFF && count > 0 && used > 0) {
            table[static_cast<ATOM>(atom)] = {count, line.substr(static_cast<size_t>(used))};
        }
    }
    return table;
}

std::string Serialize(const std::map<ATOM, Entry>& table) {
    std::string out;
    for (const auto& [atom, e] : table) {
        char head[32];
        std::snprintf(head, sizeof head, "%04x %u ", atom, e.count);
        out += head + e.name + "\n";
    }
    return out;
}

// "#n": the integer atom n (1 to 0xBFFF), 0 when the name is not one.
ATOM IntegerAtom(const char* name) {
    if (name[0] != '#' || name[1] == '\0') return 0;
    char* end = nullptr;
    unsigned long n = std::strtoul(name + 1, &end, 10);
    // The digits must run to the end of the name: "#12" gives 12, while "#12x", "#0" and "#49152"
    // give 0 and are then looked up as ordinary names.
    return *end == '\0' && n >= 1 && n < kFirstStringAtom ? static_cast<ATOM>(n) : 0;
}

const char* TableFile(bool clipboard_formats) { return clipboard_formats ? "clipboard-formats" : "atoms"; }

}  // namespace

namespace win32::detail {

// Adds (or, with `add` false, finds) a name in one of the session's tables.
ATOM AtomLookup(bool clipboard_formats, LPCSTR name, bool add) {
    // A newline would split the name over two lines of the table, so it is refused here together
    // with empty and overlong names.
    if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxName || std::strchr(name, '\n')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (ATOM n = IntegerAtom(name); n != 0 && !clipboard_formats) return n;
    std::string path = win32::SessionPath(TableFile(clipboard_formats));
    if (path.empty()) return 0;
    // The mode is chosen up front because an add reads and rewrites through this one object, so
    // the number it picks is based on the table it replaces.
    LockedFile file(path, add ? LockedFile::Mode::kWrite : LockedFile::Mode::kShared);
    std::string bytes;
    if (!file.ok() || !file.Read(&bytes)) return 0;
    auto table = ParseTable(bytes);
    for (auto& [atom, e] : table) {
        // Names match without regard to case, so the spelling stored first is the one that stays.
        if (EqualNoCase(e.name, name)) {
            if (!add) return atom;
            // A clipboard format is registered once for good; an atom counts.
            if (!clipboard_formats) ++e.count;
            if (!file.Rewrite(Serialize(table))) return 0;
            return atom;
        }
    }
    if (!add) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    ATOM atom = kFirstStringAtom;
    // Takes the lowest free number, which reuses deleted ones: with C000, C001 and C003 taken, the
    // new name gets C002.
    while (table.count(atom)) {
        // Tested before the increment, since a 16-bit ATOM would wrap from 0xFFFF to 0.
        if (atom == 0xFFFF) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        ++atom;
    }
    table[atom] = {1, name};
    if (!file.Rewrite(Serialize(table))) return 0;
    return atom;
}

}  // namespace win32::detail

ATOM GlobalAddAtom(LPCSTR name) { return AtomLookup(false, name, true); }
ATOM GlobalFindAtom(LPCSTR name) { return AtomLookup(false, name, false); }
UINT RegisterClipboardFormat(LPCSTR name) { return AtomLookup(true, name, true); }

// Returns 0 on success and the atom itself on failure. Integer atoms succeed at once, as they have
// no entry to count down.
ATOM GlobalDeleteAtom(ATOM atom) {
    if (atom != 0 && atom < kFirstStringAtom) return 0;
    std::string path = win32::SessionPath("atoms");
    if (path.empty()) return atom;
    LockedFile file(path, LockedFile::Mode::kWrite);
    std::string bytes;
    if (!file.ok() || !file.Read(&bytes)) return atom;
    auto table = ParseTable(bytes);
    auto it = table.find(atom);
    if (it == table.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return atom;
    }
    // An entry leaves the table with its last use; ParseTable ignores lines whose count is 0.
    if (--it->second.count == 0) table.erase(it);
    return file.Rewrite(Serialize(table)) ? 0 : atom;
}

UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name;
    if (atom != 0 && atom < kFirstStringAtom) {
        name = "#" + std::to_string(atom);
    } else {
        std::string path = win32::SessionPath("atoms");
        LockedFile file(path, LockedFile::Mode::kShared);
        std::string bytes;
        if (path.empty() || !file.ok() || !file.Read(&bytes)) return 0;
        auto table = ParseTable(bytes);
        auto it = table.find(atom);
        if (it == table.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        name = it->second.name;
    }
    // Leaves room for the NUL: with size 4, "Hello" becomes "Hel" and 3 is returned.
    size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

// Reads the use count without changing it. Names that are not in the table, integer names such as
// "#12" among them, give 0.
unsigned win32::GlobalAtomCount(LPCSTR name) {
    if (name == nullptr || *name == '\0') return 0;
    std::string path = win32::SessionPath("atoms");
    if (path.empty()) return 0;
    LockedFile file(path, LockedFile::Mode::kShared);
    std::string bytes;
    if (!file.ok() || !file.Read(&bytes)) return 0;
    for (const auto& [atom, e] : ParseTable(bytes))
        if (EqualNoCase(e.name, name)) return e.count;
    return 0;
}
