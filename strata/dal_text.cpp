// Enumeration texts and their fillers.
#include "strata/dal_text.h"

#include <initializer_list>

#include "strata/dal_codes.h"
#include "strata/dal_strings.h"

namespace {

struct CodeText {
    int code;
    unsigned id;
};

// Passing the list by value copies only a view of its rows. The first row with the code wins, and
// a code without a row gives an empty string, not an error: table code 3 matches none of 1, 2, 4,
// 8 and 16.
CString TextOf(std::initializer_list<CodeText> table, int code) {
    for (const CodeText& row : table)
        if (row.code == code) return DalLoadString(row.id);
    return CString();
}

// Empties the map, then adds the codes in the order given, so that the map's
// walk order follows from the codes and this order.
void Fill(CDalCodeMap& map, std::initializer_list<int> order, CString (*text)(int)) {
    map.RemoveAll();
    for (int code : order) map.SetAt(code, text(code));
}

// The rows behind each of these lists live as long as the list itself, which is static, so the
// views handed to TextOf stay valid.
const std::initializer_list<CodeText> kAccess = {{1, 15501}, {2, 15502}, {3, 15503}};
const std::initializer_list<CodeText> kTableSingular = {{1, 15524}, {2, 15526}, {4, 15527}, {8, 15528}, {16, 15525}};
const std::initializer_list<CodeText> kTablePlural = {{1, 15567}, {2, 15569}, {4, 15570}, {8, 15571}, {16, 15568}};
const std::initializer_list<CodeText> kFieldType = {
    {1, 15534},       {2, 15535},       {3, 15538},       {4, 15540},       {5, 15539},
    {6, 15541},       {7, 15577},       {0x10001, 15564}, {0x10002, 15558}, {0x10008, 15536},
    {0x20001, 15563}, {0x20008, 15537}, {0x30001, 15565}, {0x40001, 15578}};
const std::initializer_list<CodeText> kEntryRule = {{0, 15542}, {1, 15543}, {2, 15544}, {3, 15562}};
const std::initializer_list<CodeText> kSecurityLevel = {{0, 15545}, {1, 15546}, {2, 15547}};
const std::initializer_list<CodeText> kSyncScope = {{1, 15549}, {2, 15550}, {4, 15548}, {0xFFFF, 15551}};
const std::initializer_list<CodeText> kActivityType = {{0, 15552}, {1, 15553}, {2, 15554}};
const std::initializer_list<CodeText> kPriority = {{0, 15557}, {1, 15556}, {2, 15555}};
const std::initializer_list<CodeText> kHistoryExtra = {{50, 15522}, {51, 15572}, {52, 15573},  {53, 15574}, {54, 15575},
                                                       {55, 15576}, {56, 15587}, {100, 15523}, {101, 15566}};

// GetTableName takes a second argument and doesn't fit the one-argument pointer that Fill expects.
// These two fix the plural choice for it.
CString PluralName(int code) { return TextOf(kTablePlural, code); }
CString SingularName(int code) { return TextOf(kTableSingular, code); }

}  // namespace

CString CDalText::GetAccessText(int code) { return TextOf(kAccess, code); }
void CDalText::GetAccessTexts(CDalCodeMap& map) { Fill(map, {1, 2, 3}, &GetAccessText); }

CString CDalText::GetTableName(int tableCode, BOOL plural) {
    return plural ? PluralName(tableCode) : SingularName(tableCode);
}
void CDalText::GetTableNames(CDalCodeMap& map, BOOL plural) {
    Fill(map, {KIND_CONTACT, KIND_GROUP, KIND_ACTIVITY, KIND_HISTORY, KIND_EMAIL},
         plural ? &PluralName : &SingularName);
}

CString CDalText::GetFieldTypeText(int type) { return TextOf(kFieldType, type); }
void CDalText::GetFieldTypeTexts(CDalCodeMap& map) {
    // Within a bucket the map walks the newest entry first, so 5 added before 4 comes out as 4,
    // then 5.
    Fill(map, {1, 0x20001, 0x10001, 0x30001, 2, 0x10002, 0x10008, 0x20008, 3, 5, 4, 6, 7, 0x40001}, &GetFieldTypeText);
}

CString CDalText::GetEntryRuleText(int code) { return TextOf(kEntryRule, code); }
void CDalText::GetEntryRuleTexts(CDalCodeMap& map) { Fill(map, {0, 1, 2, 3}, &GetEntryRuleText); }

CString CDalText::GetSecurityLevelText(int code) { return TextOf(kSecurityLevel, code); }
void CDalText::GetSecurityLevelTexts(CDalCodeMap& map) { Fill(map, {0, 1, 2}, &GetSecurityLevelText); }

CString CDalText::GetSyncScopeText(int code) { return TextOf(kSyncScope, code); }
// 4 goes in before 1 and 2, so the walk gives 2, 1, 4, and then 0xFFFF from a bucket of its own.
void CDalText::GetSyncScopeTexts(CDalCodeMap& map) { Fill(map, {4, 1, 2, 0xFFFF}, &GetSyncScopeText); }

CString CDalText::GetActivityTypeText(int code) { return TextOf(kActivityType, code); }
void CDalText::GetActivityTypeTexts(CDalCodeMap& map) { Fill(map, {0, 1, 2}, &GetActivityTypeText); }

CString CDalText::GetPriorityText(int code) { return TextOf(kPriority, code); }
// Added in falling order so that the walk runs 0, 1, 2, which reads High, Medium, Low.
void CDalText::GetPriorityTexts(CDalCodeMap& map) { Fill(map, {2, 1, 0}, &GetPriorityText); }

CString CDalText::GetHistoryTypeText(int code) {
    // The string ids of this range have to run without gaps, because the code is the offset from
    // the first one. A code past the end, such as 18, goes to the table instead, finds no row and
    // gives an empty string.
    if (code >= HIST_CALL_ATTEMPTED && code <= HIST_CALL_LEFT_MESSAGE)
        return DalLoadString(IDS_DAL_HISTORY_FIRST + static_cast<unsigned>(code));
    // The table also has rows for 51 to 55, so these codes get a text here although the filler
    // leaves them out.
    return TextOf(kHistoryExtra, code);
}
void CDalText::GetHistoryTypeTexts(CDalCodeMap& map) {
    // The types exchange writes itself (51 to 55) are not for the user to pick.
    Fill(map, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 50, 100, 101, 56}, &GetHistoryTypeText);
}

CString CDalText::GetActivityStateText(BOOL cleared) { return DalLoadString(cleared ? 15591 : 15592); }
