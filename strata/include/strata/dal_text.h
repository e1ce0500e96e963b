#pragma once
// The texts of the enumerations the host shows: one function gives the text of
// a code, its filler puts every code a user may pick into a code-to-text map
// in a fixed order. Texts come from strata's string table; a code without a
// text gives the empty string.
#include "mfc/collections.h"
#include "mfc/cstring.h"

// The framework's map from a 32-bit code to a string (17 buckets, hash
// code >> 4, newest entry first in its bucket).
using CDalCodeMap = CMap<int, int, CString, const char*>;

class CDalText {
public:
    static CString GetAccessText(int code);
    static void GetAccessTexts(CDalCodeMap& map);
    static CString GetTableName(int tableCode, BOOL plural);
    static void GetTableNames(CDalCodeMap& map, BOOL plural);
    static CString GetFieldTypeText(int type);
    static void GetFieldTypeTexts(CDalCodeMap& map);
    static CString GetEntryRuleText(int code);
    static void GetEntryRuleTexts(CDalCodeMap& map);
    static CString GetSecurityLevelText(int code);
    static void GetSecurityLevelTexts(CDalCodeMap& map);
    static CString GetSyncScopeText(int code);
    static void GetSyncScopeTexts(CDalCodeMap& map);
    static CString GetActivityTypeText(int code);
    static void GetActivityTypeTexts(CDalCodeMap& map);
    static CString GetPriorityText(int code);
    static void GetPriorityTexts(CDalCodeMap& map);
    static CString GetHistoryTypeText(int code);
    static void GetHistoryTypeTexts(CDalCodeMap& map);
    static CString GetActivityStateText(BOOL cleared);
};
