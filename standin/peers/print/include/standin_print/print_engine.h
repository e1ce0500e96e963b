#pragma once
// The stand-in print engine: week and month pages of a calendar drawn through
// the calendar helpers (calendar.so, bound by name), the activities fetched
// from the host through the print context's request callback, as the host's
// own engine does.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "win32/win32.h"

namespace standin_print {

// Letter, in layout units.
inline constexpr int32_t kPageWidth = 2550, kPageHeight = 3300;

// The exports the engine binds.
struct Helpers {
    DrawActivityDescStringProc drawDesc = nullptr;
    DrawOverflowActivitiesProc drawOverflow = nullptr;
    DrawTheTimeProc drawTime = nullptr;
    DrawThumbNailCalendarProc drawThumb = nullptr;
    FindTotDaysInMonthProc daysInMonth = nullptr;
    GetDayWeekNumPosProc dayWeek = nullptr;
    GrayOutRectProc grayOut = nullptr;
    SaveToOverflowListProc save = nullptr;
};

// calendar.so loaded from a folder, its exports bound by name.
class CalendarLibrary {
public:
    // Null, with the reason, when the library or one of its exports is missing.
    static std::unique_ptr<CalendarLibrary> Load(const std::string& folder, std::string& error);
    ~CalendarLibrary();
    CalendarLibrary(const CalendarLibrary&) = delete;
    CalendarLibrary& operator=(const CalendarLibrary&) = delete;
    const Helpers& helpers() const { return helpers_; }

private:
    CalendarLibrary() = default;
    HMODULE module_ = nullptr;
    Helpers helpers_;
};

// What the host hands the engine for a page.
struct Job {
    PressRequestProc request = nullptr;  // requests 5 (activity) and 6 (contact texts)
    void* userData = nullptr;
    int32_t contactId = 0;  // whose calendar it is: activities of this contact show no contact
    int16_t contactFlags = 0;
    std::map<std::chrono::sys_days, std::vector<int32_t>> days;  // the activity ids of each day
};

enum class Page { kWeek, kMonth };

// Draws the page into Weft's current canvas: a week of the seven days from
// `date`, or the month that holds it.
void DrawPage(const Helpers& helpers, const Job& job, Page page, std::chrono::sys_days date);

// Prints the page to a PDF file, published whole: written under a temporary
// name in the file's folder, synced and renamed. False with the reason.
bool PrintPdf(const Helpers& helpers, const Job& job, Page page, std::chrono::sys_days date, const std::string& path,
              std::string& error);

}  // namespace standin_print
