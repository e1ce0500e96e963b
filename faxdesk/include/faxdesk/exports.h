#pragma once
// The library's exports by ordinal: the host binds the module by ordinal only,
// so which symbol serves each of the 150 ordinals is part of its interface.
// GetProcAddress with MAKEINTRESOURCE(n) answers the symbol's address when the
// library is loaded with LoadLibrary.
#include <cstddef>

#include "win32/win32.h"

struct FaxOrdinal {
    WORD ordinal;
    const char* symbol;  // the symbol's linkage name in this library
    bool data;           // a virtual table or run-time class record, not code
};

// The table in ordinal order, 1 to 150.
const FaxOrdinal* FaxOrdinals(size_t* count);
