#pragma once
// Far pointers of the 16-bit modules: a 32-bit value, the offset in the low
// word and a selector in the high word, as 16-bit code writes them into the
// records it hands to another module. Memory here has 64-bit addresses, so a
// selector is an entry of a process-wide table that maps it to a block; the
// module that receives the value resolves it through the same table (the layer
// is one library per process, so every module sees one table).
#include <cstddef>

#include "win32/win32.h"

namespace win32 {
// A far pointer to the first byte of a block of `size` bytes (1 to 0x10000, a
// segment's size); 0 when the size is out of range or no selector is free.
DWORD MakeFarPointer(const void* address, size_t size);
// The address a far pointer names (its block's start plus its offset) with the
// bytes left in the block from there; null (and 0 left) for 0, a selector not
// given out, or an offset past the block.
void* ResolveFarPointer(DWORD far_pointer, size_t* bytes_left);
// Returns the selector; its pointers resolve to nothing afterwards.
void FreeFarPointer(DWORD far_pointer);
}  // namespace win32
