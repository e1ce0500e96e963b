#include <climits>
#include <ctime>

#include "clock/clock.h"
#include "outside/bedrock/bedrock.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar. Months outside
// 1 to 12 carry into the year; days beyond the month run on into the next.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y += FloorDiv(m - 1, 12);
    m = m - 1 - 12 * FloorDiv(m - 1, 12) + 1;
    if (m <= 2) --y;
    int64_t era = FloorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t mp = (m + 9) % 12;  // March = 0
    int64_t doy = (153 * mp + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int64_t DaysOf(LONG date) {
    int64_t y = date / 10000;
    int64_t rest = date < 0 ? -static_cast<int64_t>(date) : date;
    return DaysFromCivil(y, rest / 100 % 100, rest % 100);
}

// The date word of a day; empty when its year is past what the word holds.
LONG DateOf(int64_t days) {
    int64_t y, m, d;
    CivilFromDays(days, y, m, d);
    const int64_t word = y * 10000 + m * 100 + d;
    return word > INT32_MIN && word <= INT32_MAX ? static_cast<LONG>(word) : 0;
}

// A word computed wide; 0 (empty) or -1 (no time) when it does not fit.
LONG DateWord(int year, int month, int day) {
    const int64_t word = int64_t{year} * 10000 + int64_t{month} * 100 + day;
    return word > INT32_MIN && word <= INT32_MAX ? static_cast<LONG>(word) : 0;
}
LONG TimeWord(int hour, int minute, int second) {
    const int64_t word = int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
    return word >= INT32_MIN && word <= INT32_MAX ? static_cast<LONG>(word) : -1;
}

}  // namespace

CBedrockDateTime::CBedrockDateTime(int year, int month, int day, int hour, int minute, int second)
    : date_(DateWord(year, month, day)), time_(TimeWord(hour, minute, second)) {}

CBedrockDateTime CBedrockDateTime::FromWords(LONG date, LONG time) {
    CBedrockDateTime v;
    v.date_ = date == kUnrepresentable ? 0 : date;
    v.time_ = time;
    return v;
}

BOOL CBedrockDateTime::IsValidDate(int year, int month, int day) {
    if (year < -214747 || year > 214747 || month < 1 || month > 12 || day < 1) return FALSE;
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1]) return FALSE;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day != 29 || leap ? TRUE : FALSE;
}

int CBedrockDateTime::GetDayOfWeek() const {
    if (date_ == 0) return -1;
    // 1970-01-01 was a Thursday.
    return static_cast<int>((DaysOf(date_) % 7 + 11) % 7);
}

void CBedrockDateTime::SetDate(int year, int month, int day) { date_ = DateWord(year, month, day); }

void CBedrockDateTime::SetTime(int hour, int minute, int second) { time_ = TimeWord(hour, minute, second); }

CBedrockDateTime CBedrockDateTime::operator+(int64_t seconds) const {
    if (date_ == 0) return *this;
    int64_t total = DaysOf(date_) * 86400 + (time_ >= 0 ? time_ : 0) + seconds;
    int64_t days = FloorDiv(total, 86400);
    CBedrockDateTime r;
    r.date_ = DateOf(days);
    r.time_ = time_ >= 0 ? static_cast<LONG>(total - days * 86400) : -1;
    return r;
}

LONG CBedrockDateTime::GetMinuteNumber() const {
    if (IsEmpty()) return 0;
    int64_t minutes = DaysOf(date_) * 1440 + (time_ < 0 ? 0 : time_ / 60);
    if (minutes < INT32_MIN) minutes = INT32_MIN;
    if (minutes > INT32_MAX) minutes = INT32_MAX;
    return static_cast<LONG>(minutes);
}

void CBedrockDateTime::SetMinuteNumber(LONG minutes) {
    int64_t days = FloorDiv(minutes, 1440);
    date_ = DateOf(days);
    time_ = static_cast<LONG>((minutes - days * 1440) * 60);
}

void CBedrockDateTime::SetToday() {
    time_t now = static_cast<time_t>(companion::CurrentClock().UnixSeconds());
    struct tm local {};
    localtime_r(&now, &local);
    date_ = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    time_ = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}
