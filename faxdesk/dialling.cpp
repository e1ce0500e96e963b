#include "faxdesk/dialling.h"

#include "win32/win32.h"

namespace {

struct Field {
    LONG offset;
    DWORD size;
    CString CFaxDiallingRules::*member;
};

const Field kFields[] = {
    {680, 6, &CFaxDiallingRules::ownArea},
    {686, 6, &CFaxDiallingRules::ownCountry},
    {692, 11, &CFaxDiallingRules::internationalPrefix},
    {703, 11, &CFaxDiallingRules::longDistancePrefix},
};

}  // namespace

BOOL CFaxDiallingRules::Read(const char* programFolder) {
    ownArea.Empty();
    ownCountry.Empty();
    internationalPrefix.Empty();
    longDistancePrefix.Empty();
    on_ = FALSE;
    const CString path = CString(programFolder) + "Data\\wfxcfg.dat";
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    for (const Field& field : kFields) {
        // A field past the end of a short file stays empty.
        if (SetFilePointer(file, field.offset, nullptr, FILE_BEGIN) != static_cast<DWORD>(field.offset)) continue;
        char bytes[12] = {};
        DWORD read = 0;
        if (!ReadFile(file, bytes, field.size, &read, nullptr)) continue;
        // The text ends at its first zero and never runs past its field.
        this->*field.member = CString(bytes, static_cast<int>(strnlen(bytes, read)));
    }
    CloseHandle(file);
    on_ = TRUE;
    return TRUE;
}

BOOL CFaxDiallingRules::TranslateNumber(CString& number) const {
    if (!on_ || number.IsEmpty() || number[0] != '+') return FALSE;
    const int open = number.Find('(');
    const int close = number.Find(')');
    CString country, area, rest;
    if (open < 0 || close < 0) {
        const int blank = number.Find(' ');
        if (blank < 3) return FALSE;
        country = number.Mid(1, blank - 1);
        rest = number.Mid(blank + 1);
    } else {
        // The characters before "(" and after ")" are separators; a number
        // whose parentheses are out of order or leave no room for them is
        // not one we can read, and is dialled as it is.
        if (open < 2 || close < open || close + 2 > number.GetLength()) return FALSE;
        country = number.Mid(1, open - 2);
        area = number.Mid(open + 1, close - open - 1);
        rest = number.Mid(close + 2);
    }
    int kind = kInternational;
    if (country == ownCountry) kind = area == ownArea ? kLocal : kLongDistance;
    FormatNumber(kind, country, area, rest);
    number = rest;
    return TRUE;
}

void CFaxDiallingRules::FormatNumber(int kind, const CString& country, const CString& area, CString& number) const {
    switch (kind) {
        case kInternational: number = internationalPrefix + " " + country + " " + area + " " + number; break;
        case kLongDistance: number = longDistancePrefix + " " + area + " " + number; break;
        default: break;
    }
}
