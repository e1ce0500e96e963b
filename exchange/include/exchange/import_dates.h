#pragma once
// Dates and times given as text in an imported file, read into the date pair
// of a date-time item (yyyymmdd and seconds since midnight, -1 for none).
// Read are the short date of the international settings (WIN.INI [intl]
// iDate: 0 month/day/year, 1 day/month/year, 2 year/month/day; its sDate
// separator, or '/', '-' or '.'), with a year of two digits taken as
// 1930 to 2029, optionally followed by a time "h:mm[:ss]" with AM/PM (the
// settings' s1159 and s2359 texts) or on a 24-hour clock; ISO 8601
// ("2020-01-05", "2020-01-05T14:30[:00]", "Z" allowed at its end) and its
// compact form "20200105[T][hhmm[ss]]".
namespace exchange_dates {

// The settings read once per import run.
struct DateSettings {
    int order = 0;  // iDate
    char separator = '/';
    char am[8] = "AM";
    char pm[8] = "PM";
};
DateSettings ReadDateSettings();

// False when the text is no date (leading and trailing blanks are allowed).
bool ParseImportDate(const char* text, int length, const DateSettings& settings, int& date, int& seconds);

}  // namespace exchange_dates
