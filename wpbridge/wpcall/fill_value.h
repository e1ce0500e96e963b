#pragma once
// The [Fill] cache of the command file: field values the driver wrote ahead
// for the macro, each its text and a last character that gives its type.
#include <string>

namespace wpcall {

// [Fill] keys: the whole text without ':', else from the first ':' (kept) the
// last ':' and what follows it.
std::string MakeFillCacheKey(const std::string& text);

enum class FillLookup {
    kNotCached,   // no value for the field: the driver is asked
    kEmpty,       // a value without even its type
    kText,        // type '0': a value
    kMergeField,  // type '1': a merge field
    kBadType,     // any other last character
};

// Looks the field up in the command file's [Fill] section; `text` gets the
// value without its type character (whole: the caller cuts it to its buffer).
FillLookup ReadFillValue(const std::string& commandFile, const std::string& fieldText, std::string* text);

}  // namespace wpcall
