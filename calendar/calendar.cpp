// Date arithmetic, the thumbnail month and the small drawing helpers, and the
// module's exports and texts.
#include <string>

#include "calendar/calendar.h"
#include "internal.h"
#include "win32/plugin_exports.h"

namespace calendar {
namespace {
// Null until DllMain stores the handle at process attach; Text needs it to find the string table.
HINSTANCE g_module = nullptr;
}
HINSTANCE Module() { return g_module; }
void SetModule(HINSTANCE module) { g_module = module; }
std::string Text(int id) {
    char text[WEFT_STRING_SIZE];
    (void)DLLGetStrResource(text, id, g_module);  // the length; an absent text reads empty
    return text;
}
}  // namespace calendar

namespace {

// The printed calendars' own arithmetic: 16-bit, counted from 1788, with every
// fourth year a leap year; exact for 1901 to 2099.
int16_t DayOfYear(int16_t year, int16_t month, int16_t day) {
    int16_t c = static_cast<int16_t>(year - 1788);
    // Counts each earlier month as 31 days and then takes the excess back. For 25 December 1996,
    // 11 * 31 + 25 = 366, less 4 for April, June, September and November, less 2 for a leap
    // February, gives 360. The tests run from the latest month down because the first match wins.
    int16_t n = static_cast<int16_t>((month - 1) * 31 + day);
    if (month > 11)
        n = static_cast<int16_t>(n - 4);
    else if (month > 9)
        n = static_cast<int16_t>(n - 3);
    else if (month > 6)
        n = static_cast<int16_t>(n - 2);
    else if (month > 4)
        n = static_cast<int16_t>(n - 1);
    if (month > 2) n = static_cast<int16_t>(n - (c % 4 != 0 ? 3 : 2));
    return n;
}

// A date's first half packs the year in the low 16 bits and the month in the high 16: December
// 1996 is 12 * 65536 + 1996.
int16_t YearOf(int32_t first) { return static_cast<int16_t>(first & 0xFFFF); }
int16_t MonthOf(int32_t first) { return static_cast<int16_t>(static_cast<uint32_t>(first) >> 16); }

// A weekday the arithmetic may give negative (years before its base) as a
// position 0 to 6.
int Position(int16_t weekday) { return (weekday % 7 + 7) % 7; }

void DrawCentred(const char* text, int32_t columnStart, int32_t columnWidth, int32_t baseline) {
    // The width is measured in the current font, so the caller must set that first.
    WeftMoveTo(columnStart + (columnWidth - WeftStringWidth(text)) / 2, baseline);
    WeftDrawString(text);
}

}  // namespace

extern "C" {

void GetDayWeekNumPos(int32_t dateFirst, int32_t dateSecond, int16_t* dayOfYear, int16_t* week, int16_t* weekday) {
    int16_t year = YearOf(dateFirst), month = MonthOf(dateFirst), day = static_cast<int16_t>(dateSecond & 0xFFFF);
    int16_t c = static_cast<int16_t>(year - 1788);
    int16_t n = DayOfYear(year, month, day);
    // The weekday of 1 January, 0 for Sunday. A year moves it by one day and a leap year by one
    // more; the added 1 is for the leap year that opened the current group of four. For 1996, c is
    // 208 and 5 + 0 + 3 = 8 gives 1, a Monday.
    int16_t f = static_cast<int16_t>((c % 7 + (c % 4 != 0 ? 1 : 0) + (c / 4) % 7) % 7);
    // A Sunday start counts as 7, which puts 1 January in week (1 + 7 - 1) / 7 = 1; after a Monday
    // start it falls in week 0.
    int16_t s = f == 0 ? 7 : f;
    if (dayOfYear) *dayOfYear = n;
    if (weekday) *weekday = static_cast<int16_t>((n + f - 1) % 7);
    if (week) *week = static_cast<int16_t>((n + s - 1) / 7);
}

void FindTotDaysInMonth(int32_t dateFirst, int32_t, int16_t* days) {
    int16_t year = YearOf(dateFirst), month = MonthOf(dateFirst);
    // Stays 31 for a month outside 1 to 12. February follows the full century rule here, unlike in
    // DayOfYear, so February 1900 has 28 days.
    int16_t n = 31;
    if (month == 2)
        n = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    else if (month == 4 || month == 6 || month == 9 || month == 11)
        n = 30;
    if (days) *days = n;
}

void GrayOutRect(const WeftRect* rect) {
    WeftSetColor2(WeftRGB(224, 224, 224));
    WeftFillRect(rect);
    // The previous colour is not saved; the function ends on this one whatever was set before.
    WeftSetColor(1);
}

void DrawCenteredGraphic(WeftGraphic graphic, const WeftRect* rect) {
    if (!graphic || !rect) return;
    int32_t width = 0, height = 0;
    WeftGetGraphicDimensions(graphic, &width, &height);
    // The picture keeps its own size, so one larger than the rectangle sticks out evenly on both
    // sides.
    int32_t left = (rect->left + rect->right - width) / 2, top = (rect->top + rect->bottom - height) / 2;
    WeftRect where{left, top, left + width, top + height};
    WeftDrawGraphic(graphic, &where, WEFT_ROP_COPY);
}

void ResizeStdRects(PressContext* context, WeftRect* first, WeftRect* second, WeftRect* third, int keepFirst) {
    auto down = [context](WeftRect* r) {
        if (!r) return;
        // top must take the old bottom before bottom moves. The result is one row high whatever
        // the old height: with rows of 60, 1000 to 1060 becomes 1060 to 1120.
        r->top = r->bottom;
        r->bottom += context->rowHeight;
    };
    down(second);
    down(third);
    if (!keepFirst) down(first);
}

void DrawThumbNailCalendar(PressContext* context, int32_t dateFirst, int32_t, WeftRect rect, int highlightToday,
                           int weekStartsOnSunday) {
    int16_t month = MonthOf(dateFirst);
    int16_t dayOfYear = 0, week = 0, firstWeekday = 0, days = 0;
    GetDayWeekNumPos(dateFirst, CalendarDateSecond(1), &dayOfYear, &week, &firstWeekday);
    FindTotDaysInMonth(dateFirst, 0, &days);
    int w = Position(firstWeekday);

    // A copy, so the changes of size and style do not reach the context.
    WeftFontRecord font = context->activityFont;
    font.size = WeftConvertPointSize(6, 1);
    font.style = 0;
    WeftSetFont(&font);
    WeftFontInfo info{};
    WeftFontMetrics(&info);

    int32_t y = rect.top + info.ascent + 20;
    WeftMoveTo(rect.left, y);
    WeftLineTo(rect.right, y);
    char text[WEFT_STRING_SIZE];
    WeftGetMonthString(month, 1, text, sizeof text);
    WeftMoveTo(rect.left, y - 10);
    WeftDrawString(text);

    WeftRect grid{rect.left + 10, y + 10, rect.right - 10, rect.bottom - 10};
    // One row for the day letters and six for the weeks: at most 6 blanks and 31 days make 37
    // cells, within the 42.
    int32_t rowHeight = (grid.bottom - grid.top) / 7, columnWidth = (grid.right - grid.left) / 7;
    auto column = [&grid, columnWidth](int k) { return grid.left + k * columnWidth; };
    auto baseline = [&grid, rowHeight](int r) { return grid.top + (r + 1) * rowHeight; };

    for (int k = 0; k < 7; ++k) {
        // With Monday first, columns 0 to 5 are weekdays 1 to 6 and the last column is 0, Sunday.
        int weekday = weekStartsOnSunday ? k : (k < 6 ? k + 1 : 0);
        WeftGetDayOfWeekString(weekday, 0, text, sizeof text);
        text[1] = '\0';
        DrawCentred(text, column(k), columnWidth, baseline(0));
    }

    // Blank cells before day 1. December 1996 starts on a Sunday: none when weeks start on Sunday,
    // 6 when they start on Monday.
    int leading = weekStartsOnSunday ? w : (w != 0 ? w - 1 : 6);
    int cell = 0, day = 1;
    for (int r = 1; day <= days; ++r) {
        for (int k = 0; k < 7 && day <= days; ++k, ++cell) {
            if (cell < leading) continue;
            (void)WeftNumToStr(day, text);  // the length
            bool today = highlightToday && day == context->day && month == context->month;
            if (today) {
                // Set before DrawCentred so that the bold text is measured as drawn, and reset
                // afterwards so that the next day is plain.
                font.style = WEFT_STYLE_BOLD | WEFT_STYLE_UNDERLINE;
                WeftSetFont(&font);
            }
            DrawCentred(text, column(k), columnWidth, baseline(r));
            if (today) {
                font.style = 0;
                WeftSetFont(&font);
            }
            ++day;
        }
    }
    // Leaves normalFont in force, not the font that was set before the call.
    WeftSetFont(&context->normalFont);
}

}  // extern "C"

namespace {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) calendar::SetModule(instance);
    return TRUE;
}

// Windows callers can bind by ordinal or by name, so changing either breaks them.
const Win32ExportEntry kExports[] = {
    {1, "DrawActivityDescString", WIN32_EXPORT_PROC(DrawActivityDescString)},
    {2, "DrawCenteredGraphic", WIN32_EXPORT_PROC(DrawCenteredGraphic)},
    {3, "DrawLeftOverDescStr", WIN32_EXPORT_PROC(DrawLeftOverDescStr)},
    {4, "DrawOverflowActivities", WIN32_EXPORT_PROC(DrawOverflowActivities)},
    {5, "DrawTheTime", WIN32_EXPORT_PROC(DrawTheTime)},
    {6, "DrawThumbNailCalendar", WIN32_EXPORT_PROC(DrawThumbNailCalendar)},
    {7, "FindTotDaysInMonth", WIN32_EXPORT_PROC(FindTotDaysInMonth)},
    {8, "GetDayWeekNumPos", WIN32_EXPORT_PROC(GetDayWeekNumPos)},
    {9, "GrayOutRect", WIN32_EXPORT_PROC(GrayOutRect)},
    {10, "ResizeStdRects", WIN32_EXPORT_PROC(ResizeStdRects)},
    {11, "SaveToOverflowList", WIN32_EXPORT_PROC(SaveToOverflowList)},
};

// The separator's spaces are part of the text; the code that joins descriptions relies on them.
const Win32StringEntry kStrings[] = {
    {calendar::S_SEPARATOR, " - "},
    {calendar::S_LOW, "Low"},
    {calendar::S_MEDIUM, "Med"},
    {calendar::S_HIGH, "High"},
    {calendar::S_OVERFLOW, "Overflow Activities."},
    {calendar::S_TIMELESS, "Timeless Activities"},
    {calendar::S_NEW, "New Activities"},
};

}  // namespace

WIN32_PLUGIN_EXPORTS(kExports, kStrings, DllMain);
