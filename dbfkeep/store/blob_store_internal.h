#pragma once
// Helpers the blob store's source files share; nothing here is part of the
// store's interface.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/blob_store.h"

namespace blob_internal {

// Pending writes inside the file are kept in pieces of the smallest block a
// tree node or page of free ids takes.
inline constexpr DWORD kOverlayPage = 512;
inline constexpr DWORD kReadAheadMax = 256u * 1024u;
// The file must stay below the whole-file lock byte.
inline constexpr uint64_t kMaxFileSize = 0x7FFFF000u;

inline DWORD Get32(const BYTE* p) { return static_cast<DWORD>(BedrockGetLong(p)); }
inline void Put32(BYTE* p, DWORD v) { BedrockPutLong(p, static_cast<LONG>(v)); }

inline DWORD ClassSize(int c) { return static_cast<DWORD>(BLOB_SIZE_CLASSES[c]); }

inline bool IsClassSize(DWORD n) {
    for (LONG s : BLOB_SIZE_CLASSES)
        if (static_cast<DWORD>(s) == n) return true;
    return false;
}

// Block sizes that follow the full blocks for a remainder of 1 to 4091 bytes.
void AppendTail(LONG remainder, std::vector<LONG>& out);

}  // namespace blob_internal
