// The value formatters over bedrock's formatting objects.
#include "strata/dal_formatter.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Builds the number from left to right, so "2031" goes 2, 20, 203, 2031. The callers run AllDigits
// over the same characters first, because any other character would be added in as its offset from
// '0'.
int Digits(const char* text, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n = n * 10 + (text[i] - '0');
    return n;
}

bool AllDigits(const char* text, int count) {
    // The scan stops at the first character that is not a digit. A string's closing zero is not
    // one either, so a string shorter than count ends the scan at its end. A count of zero gives
    // true.
    for (int i = 0; i < count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Number objects are given the value's text: numbers travel as text.
CString NumberText(const CVaultValue& value) {
    CString text;
    // The value's own text wins. The integer is printed only when no string can be had, and if
    // that fails too the number object is given an empty text.
    if (!value.GetString(text)) {
        int32_t n = 0;
        if (value.GetLong(n)) text.Format("%d", n);
    }
    return text;
}

}  // namespace

// Takes dates written without separators: 8 digits for the day, then optionally 4 or 6 more for
// the time. "20310402" is 2 April 2031 without a time, "203104020930" adds 09:30:00, and
// "20310402093015" adds 09:30:15. Null, short or non-digit input gives a default-constructed date,
// which the FormatDateText methods go on to format like any other.
CBedrockDateTime DalParseDateText(const char* text) {
    if (!text) return CBedrockDateTime();
    const int length = static_cast<int>(std::strlen(text));
    // The length is tested before the digits, so the fixed offsets used below lie inside the
    // string.
    if (length < 8 || !AllDigits(text, 8)) return CBedrockDateTime();
    CBedrockDateTime date(Digits(text, 4), Digits(text + 4, 2), Digits(text + 6, 2), 0, 0, 0);
    // The longest form is tried first. Text that is long enough but has other characters in the
    // seconds falls back to hours and minutes, and one whose time is not digits at all keeps just
    // its date.
    if (length >= 14 && AllDigits(text + 8, 6))
        date.SetTime(Digits(text + 8, 2), Digits(text + 10, 2), Digits(text + 12, 2));
    else if (length >= 12 && AllDigits(text + 8, 4))
        date.SetTime(Digits(text + 8, 2), Digits(text + 10, 2), 0);
    else
        date.ClearTime();
    return date;
}

// ------------------------------------------------------------------ text

CDalTextFormatter::CDalTextFormatter(const char* formatText) : m_pKey(std::make_shared<CBedrockSortKeyC>(0, 0, 1, 95)) {
    // The format text is kept in the key as its parameters. Convert and ConvertCode look there to
    // see whether there is a format to apply.
    m_pKey->SetParameters(formatText);
}

BOOL CDalTextFormatter::Convert(const CVaultValue& value, CString& out) {
    if (!m_pKey || m_pKey->GetParameters().IsEmpty()) return FALSE;
    CString text;
    value.GetString(text);
    m_pKey->GetText(text, out);
    return TRUE;
}

BOOL CDalTextFormatter::ConvertCode(int code, CString& out) {
    if (!m_pKey || m_pKey->GetParameters().IsEmpty()) return FALSE;
    CString text;
    // The key formats text, so the code is first written out in decimal: 12 becomes "12".
    text.Format("%d", code);
    m_pKey->GetText(text, out);
    return TRUE;
}

// ------------------------------------------------------------------ dates

CDalDateFormatter::CDalDateFormatter(int style) {
    auto key = std::make_shared<CBedrockSortKeyB>();
    // Init is called through the concrete type, before the key is stored in m_pKey for FormatDate
    // to use.
    key->Init(style);
    m_pKey = key;
}

BOOL CDalDateFormatter::Convert(const CVaultValue& value, CString& out) {
    CBedrockDateTime date;
    value.GetDateTime(date);
    // Convert and FormatDateText both end in FormatDate, which holds the one check for a missing
    // key.
    return FormatDate(date, out);
}

BOOL CDalDateFormatter::FormatDate(const CBedrockDateTime& date, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatDateTime(date, out, 0);
    return TRUE;
}

BOOL CDalDateFormatter::FormatDateText(const char* text, CString& out) {
    return FormatDate(DalParseDateText(text), out);
}

CDalDateRangeFormatter::CDalDateRangeFormatter(int style) {
    auto key = std::make_shared<CBedrockSortKeyE>();
    key->Init(style);
    m_pKey = key;
}

BOOL CDalDateRangeFormatter::Convert(const CVaultValue& value, CString& out) {
    CBedrockDateTime date;
    value.GetDateTime(date);
    // A single value carries no length, so the range is formatted with zero minutes. Callers with
    // a duration use FormatDate or FormatDateText.
    return FormatDate(date, out, 0);
}

BOOL CDalDateRangeFormatter::FormatDate(const CBedrockDateTime& date, CString& out, int minutes) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatDateTimeRange(date, out, minutes, 1);
    return TRUE;
}

BOOL CDalDateRangeFormatter::FormatDateText(const char* text, CString& out, int minutes) {
    return FormatDate(DalParseDateText(text), out, minutes);
}

// ------------------------------------------------------------------ numbers

CDalNumberFormatter::CDalNumberFormatter(const char* formatText) {
    auto key = std::make_shared<CBedrockSortKeyD>();
    key->Init(formatText);
    m_pKey = key;
}

BOOL CDalNumberFormatter::Convert(const CVaultValue& value, CString& out) {
    if (!m_pKey) return FALSE;
    // NumberText keeps a value that already has text in that form, so it reaches the key without a
    // detour through a binary number.
    m_pKey->FormatNumber(NumberText(value), out);
    return TRUE;
}

BOOL CDalNumberFormatter::FormatLong(LONG value, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatLong(value, out);
    return TRUE;
}

BOOL CDalNumberFormatter::FormatDouble(double value, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatDouble(value, out);
    return TRUE;
}

BOOL CDalNumberFormatter::ParseNumber(const char* text, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->ParseNumber(text, out);
    return TRUE;
}

BOOL CDalNumberFormatter::FormatNumberWidth(const char* text, CString& out, int width) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatNumberWidth(text, out, width);
    return TRUE;
}

CDalNumberFormatter2::CDalNumberFormatter2(int style) {
    auto key = std::make_shared<CBedrockSortKeyA>();
    // This class differs from CDalNumberFormatter in its key, which is set up from a style number
    // and not from a format text. The methods below follow the same pattern: FALSE without a key,
    // otherwise TRUE once the key has been called.
    key->Init(style);
    m_pKey = key;
}

BOOL CDalNumberFormatter2::Convert(const CVaultValue& value, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatNumber(NumberText(value), out);
    return TRUE;
}

BOOL CDalNumberFormatter2::FormatLong(LONG value, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatLong(value, out);
    return TRUE;
}

BOOL CDalNumberFormatter2::FormatDouble(double value, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatDouble(value, out);
    return TRUE;
}

BOOL CDalNumberFormatter2::ParseNumber(const char* text, CString& out) {
    if (!m_pKey) return FALSE;
    m_pKey->ParseNumber(text, out);
    return TRUE;
}

BOOL CDalNumberFormatter2::FormatNumberWidth(const char* text, CString& out, int width) {
    if (!m_pKey) return FALSE;
    m_pKey->FormatNumberWidth(text, out, width);
    return TRUE;
}
