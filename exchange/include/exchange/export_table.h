#pragma once
// The module's exports by ordinal. A host that binds the module by number
// (GetProcAddress on ExchangeModuleHandle with MAKEINTRESOURCE(n)) reaches each
// member through a C function that takes the object first and the member's
// arguments after it: the C++ members themselves have no stable address to
// give (inline members, overloads, constructors). Each function is also
// exported by its own name.
#include <cstddef>

#include "win32/plugin_exports.h"

// The table in ordinal order.
const Win32ExportEntry* ExchangeOrdinals(size_t* count);
// The module handle that serves the table (GetProcAddress by ordinal or by
// name); the same handle for the life of the process, never to be freed.
HMODULE ExchangeModuleHandle();
