// Profile files as lines: sections, keys with values, and everything else.
#include "profile_format.h"

#include "internal.h"

namespace win32::detail {
namespace {

// Parses a profile's bytes into a list of lines and edits the bytes in place. The entries hold
// offsets into bytes_ and follow one another without gaps, so an edit is one byte range replaced
// by Splice, which then parses everything again. Line indexes and offsets taken before an edit are
// stale after it, which is why the edit methods look up a section, then a key, splice once and
// return. Lookups report a miss as lines_.size().
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

ProfileText::ProfileText(std::string bytes) : bytes_(std::move(bytes)) { Parse(); }

void ProfileText::Parse() {
    lines_.clear();
    size_t at = 0;
    while (at < bytes_.size()) {
        ProfileLine line;
        line.begin = at;
        size_t nl = bytes_.find('\n', at);
        line.has_newline = nl != std::string::npos;
        line.end = line.has_newline ? nl + 1 : bytes_.size();
        size_t content_end = line.has_newline ? nl : bytes_.size();
        if (content_end > at && bytes_[content_end - 1] == '\r') --content_end;
        std::string text = Trim(bytes_.substr(at, content_end - at));
        at = line.end;
        if (!text.empty() && text[0] == '[') {
            line.kind = ProfileLine::Kind::kSection;
            size_t close = text.find(']');
            // Text after the closing bracket is ignored, and without a bracket the rest of the
            // line is the name: "[A] x" and "[A" both give "A".
            line.name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (!text.empty() && text[0] != ';') {
            // A line without "=" is a key with an empty value, since substr takes the whole text
            // when eq is npos. "=x" has no name and stays kOther.
            size_t eq = text.find('=');
            line.name = Trim(text.substr(0, eq));
            if (!line.name.empty()) {
                line.kind = ProfileLine::Kind::kKey;
                if (eq != std::string::npos) {
                    std::string v = Trim(text.substr(eq + 1));
                    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                        v = v.substr(1, v.size() - 2);
                    line.value = v;
                }
            }
        }
        lines_.push_back(std::move(line));
    }
}

size_t ProfileText::FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == ProfileLine::Kind::kSection && EqualNoCase(lines_[i].name, section)) return i;
    }
    return lines_.size();
}

size_t ProfileText::FindKey(size_t section_line, const std::string& key) const {
    // The scan ends at the next header, so keys under a later section of the same name are not
    // seen.
    for (size_t i = section_line + 1; i < lines_.size() && lines_[i].kind != ProfileLine::Kind::kSection; ++i) {
        if (lines_[i].kind == ProfileLine::Kind::kKey && EqualNoCase(lines_[i].name, key)) return i;
    }
    return lines_.size();
}

std::vector<std::string> ProfileText::SectionNames() const {
    std::vector<std::string> names;
    for (const ProfileLine& line : lines_) {
        if (line.kind == ProfileLine::Kind::kSection) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> ProfileText::KeyNames(size_t section_line) const {
    std::vector<std::string> names;
    for (size_t i = section_line + 1; i < lines_.size() && lines_[i].kind != ProfileLine::Kind::kSection; ++i) {
        if (lines_[i].kind == ProfileLine::Kind::kKey) names.push_back(lines_[i].name);
    }
    return names;
}

// section_line must be a real index, because its line is read before any check. Comments count as
// content but blank lines do not: in "[S]\nk=v\n\n[T]" the point lies right after k's line, before
// the blank one.
size_t ProfileText::InsertPoint(size_t section_line) const {
    size_t point = lines_[section_line].end;
    for (size_t i = section_line + 1; i < lines_.size() && lines_[i].kind != ProfileLine::Kind::kSection; ++i) {
        if (lines_[i].kind != ProfileLine::Kind::kOther ||
            Trim(bytes_.substr(lines_[i].begin, lines_[i].end - lines_[i].begin)).find_first_not_of("\r\n") !=
                std::string::npos) {
            point = lines_[i].end;
        }
    }
    return point;
}

void ProfileText::Splice(size_t begin, size_t end, const std::string& text) {
    bytes_.replace(begin, end - begin, text);
    Parse();
}

void ProfileText::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    size_t s = FindSection(section);
    if (s == lines_.size()) {
        std::string add;
        // An unfinished last line is ended first, then a blank line sets the new section apart:
        // "a=1" becomes "a=1\r\n\r\n[S]\r\nk=v\r\n".
        if (!bytes_.empty() && bytes_.back() != '\n') add += "\r\n";
        if (!bytes_.empty()) add += "\r\n";
        add += "[" + section + "]\r\n" + key + "=" + value + "\r\n";
        Splice(bytes_.size(), bytes_.size(), add);
        return;
    }
    size_t k = FindKey(s, key);
    if (k != lines_.size()) {
        // The key keeps the spelling it has in the file.
        const ProfileLine& line = lines_[k];
        // The whole line is rewritten, so blanks around "=" go and a bare LF becomes CRLF, but a
        // last line without a line end stays without one.
        Splice(line.begin, line.end, line.name + "=" + value + (line.has_newline ? "\r\n" : ""));
        return;
    }
    size_t point = InsertPoint(s);
    std::string add = key + "=" + value + "\r\n";
    // Only the file's last line can lack its line feed. Without this break "x=1" and a new "y=3"
    // would run together.
    if (point > 0 && bytes_[point - 1] != '\n') add.insert(0, "\r\n");
    Splice(point, point, add);
}

void ProfileText::DeleteKey(const std::string& section, const std::string& key) {
    size_t s = FindSection(section);
    if (s == lines_.size()) return;
    size_t k = FindKey(s, key);
    if (k != lines_.size()) Splice(lines_[k].begin, lines_[k].end, std::string());
}

void ProfileText::DeleteSection(const std::string& section) {
    size_t s = FindSection(section);
    if (s == lines_.size()) return;
    size_t e = s + 1;
    while (e < lines_.size() && lines_[e].kind != ProfileLine::Kind::kSection) ++e;
    // The range runs up to the next header, so comments and blank lines in between go with the
    // section.
    Splice(lines_[s].begin, e < lines_.size() ? lines_[e].begin : bytes_.size(), std::string());
}

}  // namespace win32::detail
