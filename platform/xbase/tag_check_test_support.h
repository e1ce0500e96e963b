#pragma once
// Test helpers for index files over data files: a tag's entries as a walk
// finds them, the entries its records call for, and where two lists part.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "xbase/collation.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace xbase::testing {

struct Entry {
    std::string key;
    uint32_t recno;
    bool operator==(const Entry& o) const { return key == o.key && recno == o.recno; }
};

// Walks a tag from the top; `guard` bounds the steps, so that a walk the
// engine did not stop shows as `*looped`. The walk's error code goes to *rc.
inline std::vector<Entry> Walk(Tag& tag, int64_t guard = 1000000, int* rc = nullptr, bool* looped = nullptr) {
    std::vector<Entry> out;
    int result = tag.Top();
    if (looped) *looped = false;
    int64_t moved = result == kSeekFound ? 1 : 0;
    while (result >= 0 && moved == 1) {
        if (static_cast<int64_t>(out.size()) > guard) {
            if (looped) *looped = true;
            break;
        }
        out.push_back(Entry{tag.CurrentKey(), tag.RecordNumber()});
        result = tag.Skip(1, &moved);
    }
    if (rc) *rc = result < 0 ? result : 0;
    return out;
}

// The entries a tag must hold: the keys of the records its filter takes, in
// tag order (a descending tag is the ascending order read from the end, so
// equal keys come with their record numbers descending too).
inline std::vector<Entry> FromData(Tag& tag, DataFile& data) {
    std::vector<Entry> out;
    RecordImage image = data.NewImage();
    ScopedImage use(data, image);
    for (int32_t r = 1; r <= data.RecordCount(); ++r) {
        EXPECT_EQ(data.Go(r), 0);
        const uint8_t* rec = image.bytes.data();
        if (tag.filter() && !tag.filter()->EvaluateLogical(rec)) continue;
        out.push_back(Entry{tag.key().EvaluateKey(rec), static_cast<uint32_t>(r)});
    }
    std::sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
        const int c = CompareKeyBytes(a.key, b.key, a.key.size());
        return c != 0 ? c < 0 : a.recno < b.recno;
    });
    if (tag.descending()) std::reverse(out.begin(), out.end());
    return out;
}

// Where two entry lists part, for the failure message ("" when equal).
inline std::string Difference(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i >= a.size() || i >= b.size() || !(a[i] == b[i])) {
            auto show = [&](const std::vector<Entry>& v) {
                return i < v.size() ? "'" + v[i].key + "' #" + std::to_string(v[i].recno) : std::string("(none)");
            };
            return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", at " + std::to_string(i) +
                   ": " + show(a) + " vs " + show(b);
        }
    }
    return "";
}

}  // namespace xbase::testing
