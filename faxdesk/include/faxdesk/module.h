#pragma once
// The fax module as a library: its handle, which carries its string table.
#include "win32/win32.h"

// The handle the library was loaded with, or, when the program links it
// directly, one given to its export table on first use.
HMODULE FaxModuleHandle();
