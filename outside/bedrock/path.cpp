/*
 * Keeps a path as text, cuts and replaces its name parts, and decides whether two paths mean the
 * same file. The editing methods work on the text alone, find the name through NameStart and
 * accept both slash and backslash. Equality is what goes to the file system, after ToUtf8 has
 * turned the text into a name usable there. The archive operators store and load the text as it
 * stands.
 */
#include <filesystem>
#include <system_error>

#include "outside/bedrock/bedrock.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The file system holds names in UTF-8; our texts are Windows-1252.
std::string ToUtf8(const std::string& text) {
    static const char16_t k80to9F[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += '/';
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // From 0xA0 up a Windows-1252 byte equals its code point, so only 0x80 to 0x9F need the
        // table.
        char16_t u = c < 0xA0 ? k80to9F[c - 0x80] : c;
        // Two bytes below 0x800, three from there on: 0xE9 becomes C3 A9, and U+20AC becomes E2 82
        // AC.
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

std::filesystem::path Normal(const std::string& text) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(ToUtf8(text), ec);
    if (ec) p = ToUtf8(text);
    // Resolves links in the part that exists and keeps the rest, so a file not yet created still
    // gets a comparable form.
    std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
    if (!ec) p = canon;
    p = p.lexically_normal();
    // "a/b/" and "a/b" name the same folder.
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

CBedrockPath::CBedrockPath(const char* text) : text_(text ? text : "") {}

CBedrockPath& CBedrockPath::operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
}

// Index just past the last separator, or 0 when there is none and the whole text is the name.
size_t CBedrockPath::NameStart() const {
    for (size_t i = text_.size(); i > 0; --i)
        if (IsSeparator(text_[i - 1])) return i;
    return 0;
}

void CBedrockPath::SetExtension(const char* ext) {
    size_t start = NameStart();
    size_t dot = text_.rfind('.');
    // In "/data.v2/contacts" the dot is at 5 and the name starts at 9, so nothing is cut.
    if (dot != std::string::npos && dot >= start) text_.resize(dot);
    std::string e = ext ? ext : "";
    // An empty extension gets no dot, so the call then only removes the old one.
    if (!e.empty() && e[0] != '.') text_ += '.';
    text_ += e;
}

void CBedrockPath::SetFileName(const char* name) {
    text_.resize(NameStart());
    text_ += name ? name : "";
}

CString CBedrockPath::GetFolder() const { return CString(std::string_view(text_).substr(0, NameStart())); }

CString CBedrockPath::GetFileName() const { return CString(std::string_view(text_).substr(NameStart())); }

CString CBedrockPath::GetExtension() const {
    size_t start = NameStart();
    size_t dot = text_.rfind('.');
    if (dot == std::string::npos || dot < start) return CString();
    return CString(std::string_view(text_).substr(dot));
}

bool CBedrockPath::operator==(const CBedrockPath& other) const {
    if (text_.empty() || other.text_.empty()) return text_.empty() && other.text_.empty();
    if (text_ == other.text_) return true;
    std::error_code ec;
    std::string a = ToUtf8(text_), b = ToUtf8(other.text_);
    // File identity settles it when both exist, so links and other spellings match; otherwise the
    // normal forms are compared.
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
        bool same = std::filesystem::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return Normal(text_) == Normal(other.text_);
}

CArchive& operator<<(CArchive& ar, const CBedrockPath& path) { return ar << CString(path.str().c_str()); }

CArchive& operator>>(CArchive& ar, CBedrockPath& path) {
    CString text;
    ar >> text;
    path = static_cast<const char*>(text);
    return ar;
}
