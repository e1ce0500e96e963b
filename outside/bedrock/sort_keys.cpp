// The formatting objects: numbers, dates and pictures of texts.
#include "outside/bedrock/sort_keys.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// A number as a stored text holds it: sign, integer digits, decimal digits.
struct Decimal {
    // Set by a leading minus even when all digits are zero, so the code that prints decides
    // whether a minus is shown.
    bool negative = false;
    // Both digit strings may be empty and keep their zeros as read, so "007.50" is held as "007"
    // and "50".
    std::string whole;
    std::string fraction;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The reading of BedrockTextToLong, with the decimal places after a point.
Decimal ParseDecimal(const char* text) {
    Decimal d;
    // A null text gives the same empty number as "", which is later laid out as zero.
    if (!text) return d;
    while (IsBlank(*text)) ++text;
    // The sign is stepped over in both cases, but only a minus is recorded.
    if (*text == '+' || *text == '-') d.negative = *text++ == '-';
    while (IsDigit(*text)) d.whole += *text++;
    if (*text == '.') {
        ++text;
        while (IsDigit(*text)) d.fraction += *text++;
    }
    // Whatever follows the last digit read is ignored: "12.3abc" gives "12" and "3".
    return d;
}

// Keeps `places` decimals, rounding half away from zero.
void Round(Decimal& d, size_t places) {
    // With too few decimals there is nothing to round, only zeros to add: "5" becomes "50" for two
    // places.
    if (d.fraction.size() <= places) {
        d.fraction.append(places - d.fraction.size(), '0');
        return;
    }
    // The first dropped digit alone decides, and it must be read before the resize discards it.
    const bool up = d.fraction[places] >= '5';
    d.fraction.resize(places);
    if (!up) return;
    // Both parts are joined so that a carry can cross the decimal point. For 999.995 at two places
    // "99999" turns into "00000", gets a leading 1 and is split again into "1000" and "00".
    std::string digits = d.whole + d.fraction;
    size_t i = digits.size();
    while (i > 0) {
        --i;
        if (digits[i] == '9') {
            digits[i] = '0';
            continue;
        }
        ++digits[i];
        break;
    }
    // A digit that was just raised cannot be '0', so a '0' in front with i at 0 means that every
    // digit was a 9. The string is empty for a number such as ".5" at no places, which becomes
    // "1".
    if (digits.empty() || (i == 0 && digits[0] == '0')) digits.insert(digits.begin(), '1');
    // The split counts from the right, since the whole part may have grown by one digit.
    d.whole = digits.substr(0, digits.size() - places);
    d.fraction = digits.substr(digits.size() - places);
}

std::string Grouped(const std::string& whole) {
    std::string out;
    const size_t n = whole.size();
    for (size_t i = 0; i < n; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three. For "1234567"
        // that is before index 1 (six left) and index 4 (three left).
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out;
}

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string DateText(const CBedrockDateTime& v, int style) {
    const int month = v.GetMonth();
    // The month indexes kMonths below, so a value outside 1 to 12 ends here with an empty text.
    if (month < 1 || month > 12) return std::string();
    char text[96];
    switch (style) {
        case 1: {
            const int day = v.GetDayOfWeek();
            // A negative weekday gets an empty name instead of indexing kDays.
            std::snprintf(text, sizeof text, "%s, %s %d, %d", day >= 0 ? kDays[day] : "", kMonths[month - 1],
                          v.GetDay(), v.GetYear());
            break;
        }
        case 2: std::snprintf(text, sizeof text, "%04d-%02d-%02d", v.GetYear(), month, v.GetDay()); break;
        // The precision in %.3s cuts the month name to its first three letters.
        case 3: std::snprintf(text, sizeof text, "%.3s %d, %d", kMonths[month - 1], v.GetDay(), v.GetYear()); break;
        default: std::snprintf(text, sizeof text, "%d/%d/%d", month, v.GetDay(), v.GetYear()); break;
    }
    return text;
}

std::string TimeText(const CBedrockDateTime& v) {
    const int hour = v.GetHour();
    char text[32];
    // Hours 0 and 12 both leave remainder 0 and are shown as 12: hour 0 is 12 AM, hour 13 is 1 PM.
    std::snprintf(text, sizeof text, "%d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, v.GetMinute(),
                  hour < 12 ? "AM" : "PM");
    return text;
}

std::string DateTimeText(const CBedrockDateTime& v, int style, bool withTime) {
    if (v.IsEmpty()) return std::string();
    std::string out = DateText(v, style);
    // The time needs both the caller's wish and a value that carries one; midnight as a real time
    // still prints as 12:00 AM.
    if (withTime && v.HasTime()) out += " " + TimeText(v);
    return out;
}

const char* StyleFormat(int style) {
    switch (style) {
        case 1: return "$#,##0.00";
        case 2: return "0";
        default: return "#,##0";
    }
}

CString StoredNumber(const char* text) {
    // Brings a number to its plain form without rounding or grouping: "" becomes "0", ".5" becomes
    // "0.5", and "-1234.50" keeps its last zero.
    Decimal d = ParseDecimal(text);
    std::string out = d.negative ? "-" : "";
    out += d.whole.empty() ? "0" : d.whole;
    if (!d.fraction.empty()) out += "." + d.fraction;
    return CString(out.c_str());
}

CString PadLeft(const CString& text, int width) {
    std::string out(static_cast<const char*>(text));
    // Text that is already as wide as asked, or wider, is returned whole and never cut.
    if (width > static_cast<int>(out.size())) out.insert(0, static_cast<size_t>(width) - out.size(), ' ');
    return CString(out.c_str());
}

CString LongText(LONG value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    return CString(text);
}

CString DoubleText(double value) {
    // The largest double has 309 digits before the point; with sign, point, ten decimals and
    // terminator it still fits.
    char text[400];
    // Fixed notation is needed because ParseDecimal would stop at the 'e' of an exponent.
    std::snprintf(text, sizeof text, "%.10f", value);
    return CString(text);
}

}  // namespace

CString BedrockGetNumberFormat(int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 15) decimals = 15;
    std::string text = "#,##0";
    if (decimals > 0) text += "." + std::string(static_cast<size_t>(decimals), '0');
    return CString(text.c_str());
}

CString BedrockFormatNumberText(const char* number, const char* formatText) {
    // A null format counts as an empty one, which has no digit part and so prints the stored
    // number alone.
    const std::string format = formatText ? formatText : "";
    const size_t start = format.find_first_of("#0,.");
    Decimal d = ParseDecimal(number);
    if (start == std::string::npos) {
        // No digit part: the number as stored, between the literals.
        return CString((format + static_cast<const char*>(StoredNumber(number))).c_str());
    }
    // The digit part is the first unbroken run of these four characters. "$#,##0.00 net" splits
    // into "$", "#,##0.00" and " net", and later runs stay in the suffix as literals.
    size_t end = format.find_first_not_of("#0,.", start);
    if (end == std::string::npos) end = format.size();
    const std::string prefix = format.substr(0, start);
    const std::string digits = format.substr(start, end - start);
    const std::string suffix = format.substr(end);

    const size_t point = digits.find('.');
    // Without a point, point is npos and substr takes the whole digit part.
    const std::string wholePart = digits.substr(0, point);
    size_t places = 0;
    if (point != std::string::npos)
        for (char c : digits.substr(point + 1))
            if (c == '0' || c == '#') ++places;
    // Only '0' demands a digit before the point; '#' asks for nothing. "#,##0" therefore prints at
    // least one digit.
    size_t minimumWhole = 0;
    for (char c : wholePart)
        if (c == '0') ++minimumWhole;

    // Rounding comes before the zeros are stripped and filled up, because a carry can lengthen the
    // whole part.
    Round(d, places);
    // Leading zeros are dropped first and then restored up to the minimum: "007" becomes "7",
    // while "0" becomes empty and returns as "0" under "#,##0".
    size_t first = d.whole.find_first_not_of('0');
    std::string whole = first == std::string::npos ? std::string() : d.whole.substr(first);
    if (whole.size() < minimumWhole) whole.insert(0, minimumWhole - whole.size(), '0');
    // Tested on the rounded digits, so that "-0.004" under "0.00" shows no minus.
    bool zero =
        whole.find_first_not_of('0') == std::string::npos && d.fraction.find_first_not_of('0') == std::string::npos;

    // The minus stands before the prefix: -5 under "$#,##0.00" gives "-$5.00".
    std::string out = d.negative && !zero ? "-" : "";
    out += prefix;
    // One comma anywhere in the whole part turns on groups of three; its position has no
    // influence.
    out += wholePart.find(',') != std::string::npos ? Grouped(whole) : whole;
    if (places > 0) out += "." + d.fraction;
    out += suffix;
    return CString(out.c_str());
}

// ------------------------------------------------------------------ the base

void CBedrockSortKey::SetParameters(const char* text) { m_strParameters = text ? text : ""; }
// The base versions leave the output argument untouched, so calling an object for a kind of value
// it does not override keeps the caller's old text.
void CBedrockSortKey::GetText(const char*, CString&) const {}
void CBedrockSortKey::FormatDateTime(const CBedrockDateTime&, CString&, int) const {}
void CBedrockSortKey::FormatDateTimeRange(const CBedrockDateTime&, CString&, int, int) const {}
void CBedrockSortKey::FormatNumber(const char*, CString&) const {}
void CBedrockSortKey::FormatLong(LONG, CString&) const {}
void CBedrockSortKey::FormatDouble(double, CString&) const {}
void CBedrockSortKey::ParseNumber(const char*, CString&) const {}
void CBedrockSortKey::FormatNumberWidth(const char*, CString&, int) const {}

// ------------------------------------------------------------------ A: number styles

void CBedrockSortKeyA::Init(int style) { m_nStyle = style >= 0 && style <= 2 ? style : 0; }
void CBedrockSortKeyA::FormatNumber(const char* text, CString& out) const {
    out = BedrockFormatNumberText(text, StyleFormat(m_nStyle));
}
// Integers and doubles are turned into text first, so all three calls share one layout and one
// rounding.
void CBedrockSortKeyA::FormatLong(LONG value, CString& out) const { FormatNumber(LongText(value), out); }
void CBedrockSortKeyA::FormatDouble(double value, CString& out) const { FormatNumber(DoubleText(value), out); }
// Drops currency signs, group commas and other characters before the text is parsed, since parsing
// would stop at them: "$-1,234.50" is filtered to "-1234.50".
void CBedrockSortKeyA::ParseNumber(const char* text, CString& out) const {
    std::string kept;
    for (const char* p = text ? text : ""; *p; ++p)
        if (IsDigit(*p) || *p == '.' || *p == '-') kept += *p;
    out = StoredNumber(kept.c_str());
}
void CBedrockSortKeyA::FormatNumberWidth(const char* text, CString& out, int width) const {
    CString shown;
    FormatNumber(text, shown);
    // Padding comes after the layout, so the width also counts the currency sign, commas and
    // decimals.
    out = PadLeft(shown, width);
}

// ------------------------------------------------------------------ B: date styles

void CBedrockSortKeyB::Init(int style) { m_nStyle = style >= 0 && style <= 3 ? style : 0; }
void CBedrockSortKeyB::FormatDateTime(const CBedrockDateTime& value, CString& out, int flags) const {
    // Bit 0 of flags suppresses the time; without it the time is shown if the value has one.
    out = DateTimeText(value, m_nStyle, (flags & 1) == 0).c_str();
}

// ------------------------------------------------------------------ C: pictures

CBedrockSortKeyC::CBedrockSortKeyC(int caseMode, int fill, int skipUnfit, int maxLength)
    : m_nCaseMode(caseMode), m_nFill(fill), m_nSkipUnfit(skipUnfit), m_nMaxLength(maxLength) {}

// Walks the picture while next walks the value. Literals are held back until a placeholder after
// them is filled, so that a short value does not drag punctuation along: "20655" in "(###)
// ###-####" ends as "(206) 55".
void CBedrockSortKeyC::GetText(const char* text, CString& out) const {
    std::string picture(static_cast<const char*>(m_strParameters));
    int caseMode = m_nCaseMode;
    // A leading mark overrides the case mode given to the constructor, and is removed so that it
    // is not printed as a literal.
    if (!picture.empty() && (picture[0] == '>' || picture[0] == '<' || picture[0] == '^')) {
        caseMode = picture[0] == '>' ? 1 : picture[0] == '<' ? 2 : 3;
        picture.erase(0, 1);
    }
    const std::string value = text ? text : "";
    std::string result;
    size_t next = 0;
    if (picture.empty()) {
        result = value;
        // Marks the value as used up, as the picture loop does not run for an empty picture.
        next = value.size();
    }
    std::string literals;  // literals waiting for the next filled placeholder
    for (size_t i = 0; i < picture.size(); ++i) {
        const char p = picture[i];
        // A backslash makes the next picture character a literal, so "\#" prints '#'. A backslash
        // at the very end has nothing to escape and is printed itself.
        if (p == '\\' && i + 1 < picture.size()) {
            literals += picture[++i];
            continue;
        }
        if (p != '#' && p != '&' && p != '@') {
            literals += p;
            continue;
        }
        // The unsigned parameter matters because isdigit and isalpha are undefined for negative
        // char values.
        auto fits = [p](unsigned char c) {
            return p == '@' || (p == '#' && std::isdigit(c)) || (p == '&' && std::isalpha(c));
        };
        while (next < value.size() && !fits(static_cast<unsigned char>(value[next])) && m_nSkipUnfit) ++next;
        if (next < value.size() && fits(static_cast<unsigned char>(value[next]))) {
            result += literals;
            literals.clear();
            result += value[next++];
        } else if (m_nFill != 0) {
            result += literals;
            literals.clear();
            // The value does not advance here. When unfit characters are not skipped, the same one
            // is tried again at the next place: "#&" with fill '_' and the text "a" gives "_a".
            result += static_cast<char>(m_nFill);
        } else {
            // Without this the pending literals would be added after the loop: "206" in "(###)
            // ###-####" would end as "(206) " instead of "(206".
            literals.clear();
            break;
        }
    }
    // Literals that end the picture follow a value that reached them.
    if (next >= value.size() || m_nFill != 0) result += literals;
    CString shown(result.c_str());
    switch (caseMode) {
        case 1: shown.MakeUpper(); break;
        case 2: shown.MakeLower(); break;
        case 3: BedrockMakeInitialCaps(shown); break;
        default: break;
    }
    // The cut counts literals and fill characters too; a maximum of zero or less means no limit.
    if (m_nMaxLength > 0 && shown.GetLength() > m_nMaxLength) shown = shown.Left(m_nMaxLength);
    out = shown;
}

// ------------------------------------------------------------------ D: number formats

void CBedrockSortKeyD::FormatNumber(const char* text, CString& out) const {
    // The parameter text is the number format here, while CBedrockSortKeyC reads the same member
    // as a picture.
    out = BedrockFormatNumberText(text, m_strParameters);
}
void CBedrockSortKeyD::FormatLong(LONG value, CString& out) const { FormatNumber(LongText(value), out); }
void CBedrockSortKeyD::FormatDouble(double value, CString& out) const { FormatNumber(DoubleText(value), out); }
void CBedrockSortKeyD::ParseNumber(const char* text, CString& out) const {
    std::string kept;
    for (const char* p = text ? text : ""; *p; ++p)
        if (IsDigit(*p) || *p == '.' || *p == '-') kept += *p;
    out = StoredNumber(kept.c_str());
}
void CBedrockSortKeyD::FormatNumberWidth(const char* text, CString& out, int width) const {
    CString shown;
    FormatNumber(text, shown);
    out = PadLeft(shown, width);
}

// ------------------------------------------------------------------ E: spans

void CBedrockSortKeyE::FormatDateTimeRange(const CBedrockDateTime& value, CString& out, int minutes,
                                           int withTime) const {
    std::string text = DateTimeText(value, m_nStyle, withTime != 0);
    // An empty start or a length of zero or less leaves the start text alone, with no dash.
    if (!value.IsEmpty() && minutes > 0) {
        // Widened to 64 bits before the multiplication, so that a large count of minutes does not
        // overflow int.
        const CBedrockDateTime end = value + int64_t{minutes} * 60;
        // An end on the same day repeats only the time: 9:00 plus 90 minutes adds " - 10:30 AM".
        // An end on another day, or a span shown without times, gets the full date text.
        if (end.GetDate() == value.GetDate() && withTime && value.HasTime())
            text += " - " + TimeText(end);
        else
            text += " - " + DateTimeText(end, m_nStyle, withTime != 0);
    }
    out = text.c_str();
}
