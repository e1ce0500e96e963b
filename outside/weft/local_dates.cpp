// The current date and time in local time, and their texts by the country
// settings' date pictures.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "clock/clock.h"
#include "outside/weft/weft.h"
#include "win32/profile.h"

namespace {

// Takes the time from the program's clock, breaks it into a local date with seconds since
// midnight, and turns that into text. Dates are built by expanding a picture looked up in the
// "intl" profile section on each call, while times are split into hours, minutes and seconds and
// passed to WeftGetTimeString. The calls for the current moment fill a record first and then use
// the calls that take one. A record that is null or out of range gives an empty text.
std::string Setting(const char* key, const char* fallback) {
    char value[80];
    GetProfileString("intl", key, fallback, value, sizeof value);
    return value;
}

// Weekday and month lookups have the same signature, so one wrapper serves both. Form 0 is used
// for the three-letter codes and form 1 for the longer ones.
std::string Name(int (*get)(int, int, char*, int), int index, int form) {
    char name[32];
    get(index, form, name, sizeof name);
    return name;
}

// A Windows date picture: d dd ddd dddd, M MM MMM MMMM, yy yyyy; text in
// single quotes as it is ('' a quote); anything else as it is.
std::string Format(const WeftDateTimeRecord& when, const std::string& picture) {
    // Only the date matters for finding the weekday, so the time fields stay zero.
    WeftDateTime d{when.year, when.month, when.day, 0, 0, 0};
    std::string out;
    // The loop has no step of its own: each branch moves i past what it used, a quoted text or a
    // run of equal letters.
    for (size_t i = 0; i < picture.size();) {
        char c = picture[i];
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        char number[16];
        if (c == '\'') {
            size_t end = picture.find('\'', i + 1);
            // The closing quote follows at once, so the pair stands for one quote character.
            if (end == i + 1) {
                out += '\'';
                i += 2;
                continue;
            }
            // A quote that is never closed takes the rest of the picture as text.
            out += picture.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? picture.size() : end + 1;
            continue;
        }
        if (c == 'd') {
            if (run >= 4)
                out += Name(WeftGetDayOfWeekString, WeftGetDayofTheWeek(&d), 1);
            else if (run == 3)
                out += Name(WeftGetDayOfWeekString, WeftGetDayofTheWeek(&d), 0);
            else
                std::snprintf(number, sizeof number, run == 2 ? "%02d" : "%d", when.day), out += number;
        } else if (c == 'M') {
            if (run >= 3)
                out += Name(WeftGetMonthString, when.month, run >= 4 ? 1 : 0);
            else
                std::snprintf(number, sizeof number, run == 2 ? "%02d" : "%d", when.month), out += number;
        } else if (c == 'y') {
            // For 2005, yyyy gives 2005 and yy gives 05; a single y counts as yy. The second
            // modulo keeps a negative year in range: -1 gives 99.
            if (run >= 3)
                std::snprintf(number, sizeof number, "%d", when.year);
            else
                std::snprintf(number, sizeof number, "%02d", ((when.year % 100) + 100) % 100);
            out += number;
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

int CopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // A text too long is cut to leave room for the terminator: "3/14/99" in a buffer of 5 becomes
    // "3/14" and returns 4.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool Valid(const WeftDateTimeRecord* when) {
    return when && when->month >= 1 && when->month <= 12 && when->day >= 1 && when->day <= 31 && when->seconds >= 0 &&
           when->seconds < 86400;
}

}  // namespace

void WeftGetCurrentDateTime(WeftDateTimeRecord* now) {
    if (!now) return;
    time_t t = static_cast<time_t>(companion::CurrentClock().UnixSeconds());
    struct tm local {};
    // Fills the caller's own structure, unlike localtime, whose result is shared between threads.
    localtime_r(&t, &local);
    now->year = static_cast<int16_t>(local.tm_year + 1900);
    now->month = static_cast<int16_t>(local.tm_mon + 1);
    now->day = static_cast<int16_t>(local.tm_mday);
    // For 13:05:09 this is 46800 + 300 + 9 = 47109.
    now->seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

int WeftGetLocalDateString(const WeftDateTimeRecord* when, int form, char* buffer, int size) {
    if (!Valid(when)) return CopyOut("", buffer, size);
    // Any form other than 1 means the short date. The second argument is used when the profile has
    // no entry.
    std::string picture = form == 1 ? Setting("sLongDate", "dddd, MMMM d, yyyy") : Setting("sShortDate", "M/d/yy");
    return CopyOut(Format(*when, picture), buffer, size);
}

int WeftGetLocalTimeString(const WeftDateTimeRecord* when, char* buffer, int size) {
    if (!Valid(when)) return CopyOut("", buffer, size);
    // The inverse of the sum in WeftGetCurrentDateTime: 47109 gives 13 hours, 785 % 60 = 5 minutes
    // and 9 seconds.
    WeftDateTime t{when->year,
                   when->month,
                   when->day,
                   static_cast<int16_t>(when->seconds / 3600),
                   static_cast<int16_t>(when->seconds / 60 % 60),
                   static_cast<int16_t>(when->seconds % 60)};
    return WeftGetTimeString(&t, buffer, size);
}

int WeftGetCurrentLocalDateString(int form, char* buffer, int size) {
    WeftDateTimeRecord now;
    WeftGetCurrentDateTime(&now);
    return WeftGetLocalDateString(&now, form, buffer, size);
}

int WeftGetCurrentLocalTimeString(char* buffer, int size) {
    WeftDateTimeRecord now;
    WeftGetCurrentDateTime(&now);
    return WeftGetLocalTimeString(&now, buffer, size);
}

// Not a time of day but a running count of milliseconds, for measuring intervals. It keeps the low
// 32 bits and so wraps after about 49.7 days; unsigned subtraction of two readings still gives the
// right span across one wrap.
uint32_t WeftGetCurrentTime() { return static_cast<uint32_t>(companion::CurrentClock().MonotonicMilliseconds()); }
