#pragma once
// The whole-stream check that a reader of a packet or merge file runs before
// it applies the first record: every item decodes within the bytes there
// are, every group that opens closes, and the stream ends where its format
// says it ends. A file cut short or with bytes after its end fails it.
#include <cstdint>

#include "outside/bedrock/bedrock.h"

enum : int32_t {
    STREAMCHECK_TO_END = 0,   // the stream runs to the end of the bytes, ending between items
    STREAMCHECK_END_ITEM = 1  // the stream ends with a top-level TAG_END, the last bytes there are
};

// 1 when bytes[from, size) pass the check of the form (STREAMCHECK_...).
// With group kinds given, every group opens at top level with one of the
// kinds (count of them in kindCount): a flipped kind byte or a group inside
// another fails the check.
int CheckItemStreamWhole(const BYTE* bytes, int64_t from, int64_t size, int form, const int* groupKinds = nullptr,
                         int kindCount = 0);
