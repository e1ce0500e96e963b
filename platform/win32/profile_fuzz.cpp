// Fuzz target for the profile file reader and its edits: any file bytes parse
// into lines that cover them, and an edit reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profile_format.h"

using win32::detail::ProfileText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ProfileText text(bytes);
    size_t at = 0;
    for (const auto& line : text.lines()) {
        if (line.begin != at || line.end <= line.begin || line.end > bytes.size()) std::abort();
        at = line.end;
    }
    if (at != bytes.size()) std::abort();

    // Every section found by its own name, and a key set there reads back.
    for (const std::string& name : text.SectionNames()) {
        size_t s = text.FindSection(name);
        if (s == text.lines().size()) std::abort();
    }
    ProfileText edited(bytes);
    edited.SetValue("FuzzSection", "FuzzKey", "value 1");
    size_t s = edited.FindSection("fuzzsection");
    if (s == edited.lines().size()) std::abort();
    size_t k = edited.FindKey(s, "FUZZKEY");
    if (k == edited.lines().size() || edited.lines()[k].value != "value 1") std::abort();
    edited.DeleteKey("FuzzSection", "FuzzKey");
    s = edited.FindSection("FuzzSection");
    if (s != edited.lines().size() && edited.FindKey(s, "FuzzKey") != edited.lines().size()) {
        // Only a second key of that name (from the input) may remain.
        if (text.FindSection("FuzzSection") == text.lines().size()) std::abort();
    }
    return 0;
}
