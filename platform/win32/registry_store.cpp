// The registry store's text form, read and written.
#include "registry_store.h"

#include <algorithm>
#include <cstdio>

#include "internal.h"
#include "win32/registry.h"

namespace win32::detail {
namespace {

// Turns the store's text into a tree of keys and back. ParseRegistry cuts the bytes into lines and
// builds the tree through FindOrAdd and FindValue; SerializeRegistry has Write walk the tree and
// print it. Quote and Unquote must stay exact opposites, and FindOrAdd keeps subkeys sorted by
// LessNoCase, so that a store written, read and written again gives the same bytes.
bool LessNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = FoldUpper(static_cast<unsigned char>(a[i]));
        unsigned char y = FoldUpper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Line breaks are escaped because the reader cuts the text into lines before it looks at quotes.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out.push_back(c);
        }
    }
    return out + "\"";
}

// Reads a quoted text at `at` (on the opening quote); false when it is not one.
bool Unquote(const std::string& line, size_t* at, std::string* out) {
    if (*at >= line.size() || line[*at] != '"') return false;
    out->clear();
    for (size_t i = *at + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            // An escaped character other than r and n stands for itself, which covers the
            // backslash and the quote.
            out->push_back(e == 'r' ? '\r' : e == 'n' ? '\n' : e);
        } else {
            out->push_back(c);
        }
    }
    return false;
}

// Parents come out before their subkeys. A key without values still gets its section line; without
// it an empty leaf key would be gone after the next read.
void Write(const RegistryKey& key, const std::string& path, std::string* out) {
    if (!path.empty()) {
        *out += "[" + path + "]\n";
        for (const RegistryValue& v : key.values) {
            *out += v.name.empty() ? std::string("@") : Quote(v.name);
            if (v.type == REG_DWORD) {
                uint32_t n = 0;
                // The lowest byte comes first: 2A 00 00 00 gives 0x2a and prints as 0000002a. The
                // unsigned char cast keeps bytes of 0x80 and up from spreading their sign bit.
                for (size_t i = 0; i < 4 && i < v.data.size(); ++i) {
                    n |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
                }
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08x", n);
                *out += std::string("=dword:") + hex + "\n";
            } else {
                *out += "=" + Quote(v.data) + "\n";
            }
        }
    }
    for (const auto& sub : key.subkeys) Write(*sub, path.empty() ? sub->name : path + "\\" + sub->name, out);
}

}  // namespace

RegistryKey* RegistryKey::Find(const std::string& subkey) const {
    for (const auto& k : subkeys) {
        if (EqualNoCase(k->name, subkey)) return k.get();
    }
    return nullptr;
}

RegistryKey* RegistryKey::FindOrAdd(const std::string& subkey, bool* added) {
    if (RegistryKey* k = Find(subkey)) {
        if (added) *added = false;
        return k;
    }
    auto key = std::make_unique<RegistryKey>();
    key->name = subkey;
    // Inserting at the sorted place gives RegEnumKeyEx its order. The vector moves only the
    // unique_ptrs, so key pointers already handed out stay valid.
    auto at = std::upper_bound(
        subkeys.begin(), subkeys.end(), subkey,
        [](const std::string& n, const std::unique_ptr<RegistryKey>& k) { return LessNoCase(n, k->name); });
    RegistryKey* raw = key.get();
    subkeys.insert(at, std::move(key));
    if (added) *added = true;
    return raw;
}

// The pointer reaches into the vector, so adding or erasing a value can make it invalid.
RegistryValue* RegistryKey::FindValue(const std::string& value_name) {
    for (RegistryValue& v : values) {
        if (EqualNoCase(v.name, value_name)) return &v;
    }
    return nullptr;
}

void RegistryKey::Remove(const std::string& subkey) {
    subkeys.erase(std::remove_if(subkeys.begin(), subkeys.end(),
                                 [&](const std::unique_ptr<RegistryKey>& k) { return EqualNoCase(k->name, subkey); }),
                  subkeys.end());
}

// Bad text is no error: a line that cannot be read is skipped, and the root returned is not null,
// with no keys for empty input.
std::unique_ptr<RegistryKey> ParseRegistry(const std::string& bytes) {
    auto root = std::make_unique<RegistryKey>();
    RegistryKey* current = nullptr;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        std::string line = bytes.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? bytes.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line[0] == '[' && line.back() == ']') {
            current = root.get();
            std::string path = line.substr(1, line.size() - 2);
            size_t i = 0;
            while (i <= path.size()) {
                size_t j = path.find('\\', i);
                if (j == std::string::npos) j = path.size();
                // Empty parts are passed over and missing parents made on the way. A section that
                // appears twice adds to the same key.
                if (j > i) current = current->FindOrAdd(path.substr(i, j - i), nullptr);
                i = j + 1;
            }
            // A path without parts, as in "[]", names no key, so the lines below it are skipped
            // until the next section.
            if (current == root.get()) current = nullptr;
            continue;
        }
        if (current == nullptr || line.empty()) continue;
        RegistryValue value;
        size_t i = 0;
        if (line[0] == '@') {
            i = 1;
        } else if (!Unquote(line, &i, &value.name) || value.name.empty()) {
            continue;
        }
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        if (line.compare(i, 6, "dword:") == 0) {
            std::string hex = line.substr(i + 6);
            // With exactly eight hex digits stoul cannot throw or pass 32 bits, and the signs,
            // blanks and 0x prefix it would accept are kept out.
            if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
            uint32_t n = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
            value.type = REG_DWORD;
            value.data.assign(reinterpret_cast<const char*>(&n), 4);
        } else {
            // Text after the closing quote drops the whole line, not just the tail.
            if (!Unquote(line, &i, &value.data) || i != line.size()) continue;
            // REG_SZ data holds no NUL, a rule RegSetValueEx keeps too. Without one, find gives
            // npos and substr keeps everything.
            value.data = value.data.substr(0, value.data.find('\0'));
            value.type = REG_SZ;
        }
        // For a repeated name the later line wins, in the earlier one's place, so names stay
        // unique within a key.
        if (RegistryValue* old = current->FindValue(value.name)) {
            *old = std::move(value);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    return root;
}

std::string SerializeRegistry(const RegistryKey& root) {
    std::string out;
    Write(root, std::string(), &out);
    return out;
}

}  // namespace win32::detail
