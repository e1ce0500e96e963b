#pragma once
// The RCDATA lists compiled into strata (see dal_list_data.cpp).
#include <cstddef>

#include "win32/plugin_exports.h"

extern const Win32ResourceEntry g_dalListResources[];
extern const size_t g_dalListResourceCount;
