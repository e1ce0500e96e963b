// Dates given as text in an imported file.
#include "exchange/import_dates.h"

#include <cctype>
#include <cstring>

#include "win32/profile.h"

namespace exchange_dates {

namespace {

// A cursor over the bytes from p up to end, with no terminating null needed. ReadIso and
// ReadShortDate take it by value, so a form that fails midway leaves the caller's position alone;
// ReadTime takes it by reference and moves it on.
struct Reader {
    const char* p;
    const char* end;

    bool AtEnd() const { return p == end; }
    char Peek() const { return p < end ? *p : '\0'; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++p;
        return true;
    }
    void SkipBlanks() {
        while (p < end && *p == ' ') ++p;
    }
    // Up to max digits (at least min); -1 when fewer than min.
    int Number(int min, int max, int* count = nullptr) {
        // Digits past max stay unread for the caller to meet, and digits taken stay consumed even
        // when too few of them make the answer -1. The widest call asks for 8 digits, which fits
        // an int.
        int value = 0, n = 0;
        while (p < end && n < max && std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + (*p - '0');
            ++p;
            ++n;
        }
        if (count) *count = n;
        return n >= min ? value : -1;
    }
    bool TakeWord(const char* word) {
        const size_t n = std::strlen(word);
        // An empty word must not match: with an empty AM text in the settings, ReadTime would
        // otherwise take every time as a morning one.
        if (n == 0 || static_cast<size_t>(end - p) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::toupper(static_cast<unsigned char>(p[i])) != std::toupper(static_cast<unsigned char>(word[i])))
                return false;
        p += n;
        return true;
    }
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(int y, int m, int d) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes kDays.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    return d <= kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

// Writes date only once the calendar accepts it, packed as yyyymmdd: 2020, 1, 5 gives 20200105.
// The time is passed by value, so callers may hand in the same variable for seconds and out.
bool Finish(int y, int m, int d, int seconds, int& date, int& out) {
    if (!ValidDate(y, m, d)) return false;
    date = y * 10000 + m * 100 + d;
    out = seconds;
    return true;
}

// "h:mm[:ss]" on a 24-hour clock, or with the settings' AM/PM after it.
bool ReadTime(Reader& r, const DateSettings& s, int& seconds) {
    int hour = r.Number(1, 2);
    if (hour < 0 || !r.Take(':')) return false;
    const int minute = r.Number(2, 2);
    int second = 0;
    if (minute < 0) return false;
    if (r.Take(':')) {
        second = r.Number(2, 2);
        if (second < 0) return false;
        if (r.Take('.') || r.Take(','))
            while (std::isdigit(static_cast<unsigned char>(r.Peek()))) r.Take(r.Peek());  // fractions go
    }
    r.SkipBlanks();
    const bool am = r.TakeWord(s.am) || r.TakeWord("AM");
    const bool pm = !am && (r.TakeWord(s.pm) || r.TakeWord("PM"));
    if (am || pm) {
        // With AM or PM the hour must be 1 to 12, so "13:00 PM" is refused. The remainder then
        // turns 12 into 0: "12:05 am" is 300 seconds and "2:30 PM" is hour 14.
        if (hour < 1 || hour > 12) return false;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) return false;
    seconds = hour * 3600 + minute * 60 + second;
    return true;
}

// Reads the dashed and the compact form, both with fixed digit counts. A closing Z is passed over
// and the clock time stays as written. On failure seconds may already be overwritten, while date
// is not.
bool ReadIso(Reader r, int& date, int& seconds) {
    int digits = 0;
    const char* start = r.p;
    const int year = r.Number(4, 4, &digits);
    if (year < 0) return false;
    int month, day;
    seconds = -1;
    if (r.Take('-')) {
        month = r.Number(2, 2);
        if (month < 0 || !r.Take('-')) return false;
        day = r.Number(2, 2);
        if (day < 0) return false;
        // A blank starts a time only when a digit follows it directly; the length test keeps p[1]
        // inside the text.
        if (r.Take('T') || (r.Peek() == ' ' && r.end - r.p > 1 && std::isdigit(static_cast<unsigned char>(r.p[1])))) {
            r.SkipBlanks();
            const int hour = r.Number(2, 2);
            if (hour < 0 || !r.Take(':')) return false;
            const int minute = r.Number(2, 2);
            int second = 0;
            if (minute < 0) return false;
            if (r.Take(':') && (second = r.Number(2, 2)) < 0) return false;
            if (r.Take('.'))
                while (std::isdigit(static_cast<unsigned char>(r.Peek()))) r.Take(r.Peek());
            if (hour > 23 || minute > 59 || second > 59) return false;
            seconds = hour * 3600 + minute * 60 + second;
            (void)r.Take('Z');
        }
    } else {
        // The compact form: eight digits, then hhmm or hhmmss.
        r.p = start;
        int n = 0;
        const int all = r.Number(8, 8, &n);
        if (all < 0) return false;
        // For 20200105, all / 100 is 202001 and its last two digits give month 1; all % 100 gives
        // day 5. The year is still held from the first read.
        month = all / 100 % 100;
        day = all % 100;
        (void)r.Take('T');
        int timeDigits = 0;
        const char* timeStart = r.p;
        (void)r.Number(0, 6, &timeDigits);
        if (timeDigits == 4 || timeDigits == 6) {
            // Picks two digits out of the run just read, by offset: in "1430", two(0) is 14 and
            // two(2) is 30. The run is known to be 4 or 6 digits long here.
            const auto two = [&](int at) { return (timeStart[at] - '0') * 10 + (timeStart[at + 1] - '0'); };
            const int hour = two(0), minute = two(2), second = timeDigits == 6 ? two(4) : 0;
            if (hour > 23 || minute > 59 || second > 59) return false;
            seconds = hour * 3600 + minute * 60 + second;
            (void)r.Take('Z');
        } else if (timeDigits != 0) {
            return false;
        }
    }
    r.SkipBlanks();
    return r.AtEnd() && Finish(year, month, day, seconds, date, seconds);
}

bool ReadShortDate(Reader r, const DateSettings& s, int& date, int& seconds) {
    int parts[3];
    int widths[3];
    char separator = 0;
    for (int i = 0; i < 3; ++i) {
        parts[i] = r.Number(1, 4, &widths[i]);
        if (parts[i] < 0) return false;
        if (i == 2) break;
        const char c = r.Peek();
        // The first gap fixes the separator and the second must repeat it, so "1/5-2020" is
        // refused.
        if (separator == 0 && (c == s.separator || c == '/' || c == '-' || c == '.')) separator = c;
        if (!r.Take(separator)) return false;
    }
    int y, m, d;
    // Where the year stood in the text, so that the width checks below can tell it from the day
    // and month, which have at most two digits.
    int yearAt;
    // A year of four digits in front reads year/month/day in any order.
    switch (widths[0] == 4 ? 2 : s.order) {
        case 1: d = parts[0], m = parts[1], y = parts[2], yearAt = 2; break;
        case 2: y = parts[0], m = parts[1], d = parts[2], yearAt = 0; break;
        default: m = parts[0], d = parts[1], y = parts[2], yearAt = 2; break;
    }
    for (int i = 0; i < 3; ++i)
        if (i != yearAt && widths[i] > 2) return false;
    // Two-digit years fall in 1930 to 2029: 29 becomes 2029 and 30 becomes 1930. Years written
    // with one or three digits are refused.
    if (widths[yearAt] == 2)
        y += y < 30 ? 2000 : 1900;
    else if (widths[yearAt] != 4)
        return false;
    seconds = -1;
    r.SkipBlanks();
    // Whatever follows the date has to be a complete time, with nothing but blanks after it.
    if (!r.AtEnd()) {
        if (!ReadTime(r, s, seconds)) return false;
        r.SkipBlanks();
        if (!r.AtEnd()) return false;
    }
    return Finish(y, m, d, seconds, date, seconds);
}

}  // namespace

DateSettings ReadDateSettings() {
    DateSettings s;
    const UINT order = GetProfileInt("intl", "iDate", 0);
    // A value other than 0, 1 or 2 falls back to 0, month first.
    s.order = order <= 2 ? static_cast<int>(order) : 0;
    char text[8] = {};
    // The call returns the number of characters copied, so only a separator of exactly one
    // character replaces the default.
    if (GetProfileString("intl", "sDate", "/", text, sizeof text) == 1) s.separator = text[0];
    (void)GetProfileString("intl", "s1159", "AM", s.am, sizeof s.am);
    (void)GetProfileString("intl", "s2359", "PM", s.pm, sizeof s.pm);
    return s;
}

bool ParseImportDate(const char* text, int length, const DateSettings& settings, int& date, int& seconds) {
    if (!text || length <= 0) return false;
    Reader r{text, text + length};
    r.SkipBlanks();
    while (r.end > r.p && r.end[-1] == ' ') --r.end;
    if (r.AtEnd()) return false;
    // The stricter form goes first. What it refuses may still read as a short date: "2020-01-05
    // 2:30 PM" fails on the one-digit hour, then reads year first with hour 14.
    return ReadIso(r, date, seconds) || ReadShortDate(r, settings, date, seconds);
}

}  // namespace exchange_dates
