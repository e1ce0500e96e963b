// The [Fill] cache lookup of the macro bridge.
#include "fill_value.h"

#include <vector>

#include "win32/profile.h"
#include "win32/win32.h"

namespace wpcall {

namespace {

// The lookup's default: a byte no cached value starts with.
constexpr const char* kNotCached = "\xAD";

}  // namespace

std::string MakeFillCacheKey(const std::string& text) {
    const size_t first = text.find(':');
    if (first == std::string::npos) return text;
    const size_t last = text.rfind(':');
    if (first == last) return text.substr(first);
    return text.substr(0, first + 1) + text.substr(last);
}

FillLookup ReadFillValue(const std::string& commandFile, const std::string& fieldText, std::string* text) {
    text->clear();
    const std::string key = MakeFillCacheKey(fieldText);
    // Read whole, so that the type is the value's last character and not one
    // inside the text that a buffer cut off.
    std::string value;
    for (DWORD size = 1024;; size *= 4) {
        std::vector<char> buffer(size, '\0');
        const DWORD n =
            GetPrivateProfileString("Fill", key.c_str(), kNotCached, buffer.data(), size, commandFile.c_str());
        if (n + 1 < size) {
            value.assign(buffer.data(), n);
            break;
        }
    }
    if (value == kNotCached) return FillLookup::kNotCached;
    if (value.empty()) return FillLookup::kEmpty;
    const char type = value.back();
    value.pop_back();
    *text = std::move(value);
    if (type == '1') return FillLookup::kMergeField;
    return type == '0' ? FillLookup::kText : FillLookup::kBadType;
}

}  // namespace wpcall
