#pragma once
// The locale setting and the collation tables behind CompareString and
// LCMapString. The tables are data (platform/win32/locale/*.tbl); index order
// depends on them, so each table carries a version, and its checksum is pinned
// by a test.
#include <cstdint>

#include "win32/win32.h"

namespace win32 {
// The answer of GetUserDefaultLCID from now on (0 restores the default: the
// environment variable COMPANION_USER_LCID, else 0x0409).
void SetUserDefaultLCID(LCID locale);

struct CollationInfo {
    LCID locale;
    uint32_t version;   // raised whenever the table changes
    uint32_t checksum;  // FNV-1a over the 256 weight rows and case maps
};
// The table for a locale (after LOCALE_USER_DEFAULT / LOCALE_SYSTEM_DEFAULT are
// resolved); false when there is none.
bool GetCollationInfo(LCID locale, CollationInfo* info);
}  // namespace win32
