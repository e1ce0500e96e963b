#pragma once
// The halves of the export table: export_table.cpp merges them into the one
// table the module handle serves.
#include <cstddef>

#include "win32/plugin_exports.h"

// The synchronisation half's entries, in ordinal order.
const Win32ExportEntry* ExchangeSyncOrdinals(size_t* count);
