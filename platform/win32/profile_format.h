#pragma once
// The text of a profile (INI) file as lines, and the edits the profile calls
// make to it. Lines that an edit does not touch keep their bytes.
#include <string>
#include <vector>

namespace win32::detail {

struct ProfileLine {
    enum class Kind { kOther, kSection, kKey };
    Kind kind = Kind::kOther;
    std::string name;   // section or key, trimmed
    std::string value;  // a key's value, trimmed, one pair of quotes stripped
    size_t begin = 0;   // the line's bytes, with its line end
    size_t end = 0;
    bool has_newline = false;
};

class ProfileText {
public:
    explicit ProfileText(std::string bytes);
    const std::string& bytes() const { return bytes_; }
    const std::vector<ProfileLine>& lines() const { return lines_; }

    // The first section of that name (without regard to case), lines_.size() when none.
    size_t FindSection(const std::string& section) const;
    // The first key of that name in the section, lines_.size() when none.
    size_t FindKey(size_t section_line, const std::string& key) const;
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(size_t section_line) const;

    // Edits; each leaves the object parsed afresh.
    void SetValue(const std::string& section, const std::string& key, const std::string& value);
    void DeleteKey(const std::string& section, const std::string& key);
    void DeleteSection(const std::string& section);

private:
    void Parse();
    // The end of the section's last line that is not blank (where a new key goes).
    size_t InsertPoint(size_t section_line) const;
    void Splice(size_t begin, size_t end, const std::string& text);

    std::string bytes_;
    std::vector<ProfileLine> lines_;
};

}  // namespace win32::detail
