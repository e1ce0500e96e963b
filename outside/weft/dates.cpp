// Month and weekday names, date comparisons and the hour texts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "outside/weft/weft.h"

namespace {

// Cuts the text to size - 1 bytes so that the NUL always fits; a null buffer or a size of zero or
// less is left untouched.
void Copy(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// An index outside the table gives an empty name rather than an error. Form 0 keeps the first
// three letters, and the result is the length that fitted in the buffer, not the name's own.
int CopyName(const char* const* names, int count, int index, int form, char* buffer, int size) {
    std::string name = index >= 0 && index < count ? names[index] : "";
    if (form == 0) name = name.substr(0, 3);
    Copy(name, buffer, size);
    return buffer && size > 0 ? static_cast<int>(std::strlen(buffer)) : 0;
}

}  // namespace

int WeftGetMonthString(int month, int form, char* buffer, int size) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    return CopyName(kMonths, 12, month - 1, form, buffer, size);
}
int WeftGetDayOfWeekString(int weekday, int form, char* buffer, int size) {
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return CopyName(kDays, 7, weekday, form, buffer, size);
}
// Counts from Sunday as 0, the order of kDays, so 25 December 1996 gives 3, Wednesday. Null also
// gives 0.
int WeftGetDayofTheWeek(const WeftDateTime* when) {
    if (!when) return 0;
    std::chrono::year_month_day date{std::chrono::year(when->year),
                                     std::chrono::month(static_cast<unsigned>(when->month)),
                                     std::chrono::day(static_cast<unsigned>(when->day))};
    return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding());
}
void WeftSetToMinDate(WeftDateTime* when) {
    if (when) *when = WeftDateTime{1601, 1, 1, 0, 0, 0};
}
int WeftCompareDates(const WeftDateTime* a, const WeftDateTime* b) {
    // Months stay below 13 and days below 32, so one field cannot spill into the next: 1996-12-25
    // gives 830745 and 1997-01-01 gives 830785. The time of day takes no part.
    auto key = [](const WeftDateTime* d) { return (d->year * 13 + d->month) * 32 + d->day; };
    int ka = key(a), kb = key(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}
// The buffer must have room for 12 bytes, enough for -2147483648 and its NUL.
int WeftNumToStr(long number, char* buffer) { return buffer ? std::snprintf(buffer, 12, "%ld", number) : 0; }
int WeftGetDayWeekTimeString(int minutes, int hour, int flag, char* buffer, int size) {
    char sep[8], suffix[16] = "";
    (void)WeftGetCIString(WEFT_CI_TIME_SEPARATOR, sep, sizeof sep);  // a length we do not need
    int shown = hour;
    char text[64];
    if (WeftGetCIInt(WEFT_CI_CLOCK) == 0) {
        (void)WeftGetCIString(hour >= 12 ? WEFT_CI_PM : WEFT_CI_AM, suffix, sizeof suffix);  // as above
        // Hours 0 and 12 both show as 12, and 15 shows as 3.
        shown = hour % 12 == 0 ? 12 : hour % 12;
        if (flag)
            std::snprintf(text, sizeof text, "%d%s%02d %s", shown, sep, minutes, suffix);
        else
            std::snprintf(text, sizeof text, "%d %s", shown, suffix);
    } else {
        // Without the flag the minutes show as 00, where the 12-hour form drops them.
        std::snprintf(text, sizeof text, "%02d%s%02d", shown, sep, flag ? minutes : 0);
    }
    Copy(text, buffer, size);
    return buffer && size > 0 ? static_cast<int>(std::strlen(buffer)) : 0;
}
