// The stand-in Word's reader of merge data files (another process writes
// them) on any bytes: every row it accepts has one value per column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "standin_fill/bridge_fill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin_fill::MergeData merge;
    if (standin_fill::ParseMergeData(std::string(reinterpret_cast<const char*>(data), size), merge)) {
        if (merge.columns.empty()) std::abort();
        for (const auto& row : merge.rows)
            if (row.size() != merge.columns.size()) std::abort();
    }
    return 0;
}
