#pragma once
// The calendar helpers' exports, as the print engine binds them by name (or
// ordinal) from calendar.so. A date travels as two 32-bit values: the year in
// the low 16 bits and the month in the high 16 bits of the first, the day in
// the low 16 bits of the second.
#include <cstdint>

#include "outside/pressworks/pressworks.h"

inline int32_t CalendarDateFirst(int year, int month) {
    return static_cast<int32_t>((static_cast<uint32_t>(month) << 16) | static_cast<uint16_t>(year));
}
inline int32_t CalendarDateSecond(int day) { return static_cast<int32_t>(static_cast<uint16_t>(day)); }

extern "C" {
// 1
void DrawActivityDescString(PressContext* context, char* leftover, const int32_t* columns, int x, int unused, int right,
                            int y, int strike, int errorArgument);
// 2
void DrawCenteredGraphic(WeftGraphic graphic, const WeftRect* rect);
// 3: 1 when there was nothing to draw, else 0.
int DrawLeftOverDescStr(PressContext* context, char* text, int x, int unused, int right, int y, int strike);
// 4: `leftover` holds PRESS_LEFTOVER_SIZE bytes.
void DrawOverflowActivities(PressContext* context, char* leftover, const int32_t* columns, int16_t rows, PressList list,
                            int16_t* nextIndex, int dayHeaders, int noFirstHeader, int strikeDone, int errorArgument);
// 5: the drawn width; 0 when the hour is -1.
int DrawTheTime(PressContext* context, int16_t hour, int16_t minutes, int x, int unused, int right, int y,
                int useActivityFont, int16_t rightAligned);
// 6
void DrawThumbNailCalendar(PressContext* context, int32_t dateFirst, int32_t dateSecond, WeftRect rect,
                           int highlightToday, int weekStartsOnSunday);
// 7
void FindTotDaysInMonth(int32_t dateFirst, int32_t unused, int16_t* days);
// 8: weekday 0 is Sunday.
void GetDayWeekNumPos(int32_t dateFirst, int32_t dateSecond, int16_t* dayOfYear, int16_t* week, int16_t* weekday);
// 9
void GrayOutRect(const WeftRect* rect);
// 10
void ResizeStdRects(PressContext* context, WeftRect* first, WeftRect* second, WeftRect* third, int keepFirst);
// 11: `ids` is a memory block of int32 activity ids.
void SaveToOverflowList(HGLOBAL ids, int16_t firstIndex, int16_t endIndex, PressList list);
}

typedef decltype(&DrawActivityDescString) DrawActivityDescStringProc;
typedef decltype(&DrawCenteredGraphic) DrawCenteredGraphicProc;
typedef decltype(&DrawLeftOverDescStr) DrawLeftOverDescStrProc;
typedef decltype(&DrawOverflowActivities) DrawOverflowActivitiesProc;
typedef decltype(&DrawTheTime) DrawTheTimeProc;
typedef decltype(&DrawThumbNailCalendar) DrawThumbNailCalendarProc;
typedef decltype(&FindTotDaysInMonth) FindTotDaysInMonthProc;
typedef decltype(&GetDayWeekNumPos) GetDayWeekNumPosProc;
typedef decltype(&GrayOutRect) GrayOutRectProc;
typedef decltype(&ResizeStdRects) ResizeStdRectsProc;
typedef decltype(&SaveToOverflowList) SaveToOverflowListProc;
