// The stand-in Word's reader of merge data files (another process writes
// them) on any bytes: every row it accepts has one value per column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "word_fill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin_word::MergeData merge;
    if (standin_word::ParseMergeData(std::string(reinterpret_cast<const char*>(data), size), merge)) {
        if (merge.columns.empty()) std::abort();
        for (const auto& row : merge.rows)
            if (row.size() != merge.columns.size()) std::abort();
    }
    return 0;
}
