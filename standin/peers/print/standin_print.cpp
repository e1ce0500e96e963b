// A stand-in for the host's print engine: draws a week or a month page of a
// sample calendar to PDF through the calendar helpers, so that a person can
// look at a printed calendar.
//
//   standin_print week|month <out.pdf> [yyyy-mm-dd]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "companion_version.h"
#include "outside/weft/weft_canvas.h"
#include "win32/plugin_exports.h"
#include "win32/user.h"

namespace {

constexpr int32_t kPageWidth = 2550, kPageHeight = 3300;  // Letter
constexpr int32_t kLeft = 150, kRight = 2400;

struct Calendar {
    DrawActivityDescStringProc drawDesc;
    DrawOverflowActivitiesProc drawOverflow;
    DrawTheTimeProc drawTime;
    DrawThumbNailCalendarProc drawThumb;
    FindTotDaysInMonthProc daysInMonth;
    GetDayWeekNumPosProc dayWeek;
    GrayOutRectProc grayOut;
    SaveToOverflowListProc save;
};

struct Sample {
    std::map<int32_t, PressActivity> activities;
    std::map<int32_t, PressContactTexts> contacts;
    std::map<std::chrono::sys_days, std::vector<int32_t>> byDay;
};

int Request(int request, void* userData, void* inOut, void* out) {
    auto* sample = static_cast<Sample*>(userData);
    int32_t id = *static_cast<int32_t*>(inOut);
    if (request == PRESS_REQUEST_ACTIVITY && sample->activities.count(id)) {
        *static_cast<PressActivity*>(out) = sample->activities[id];
        return 1;
    }
    if (request == PRESS_REQUEST_CONTACT && sample->contacts.count(id)) {
        *static_cast<PressContactTexts*>(out) = sample->contacts[id];
        return 1;
    }
    return 0;
}

void SetText(char* to, const char* text) { std::snprintf(to, PRESS_TEXT_SIZE, "%s", text); }

// A month of made-up activities: a few a day, some timeless, some done.
Sample MakeSample(std::chrono::year_month month) {
    using namespace std::chrono;
    static const char* const kNames[][3] = {{"Harbor Supply", "Ann Lee", "Purchasing"},
                                            {"Northwind Tools", "Bo Grant", "Service desk"},
                                            {"", "Dr. Cara Holm", "Clinic"},
                                            {"Ellis & Sons", "Dan Ellis", "Head office"}};
    static const char* const kRegarding[] = {
        "Quarterly budget review",
        "Follow up on the delivery schedule and the open invoices",
        "Lunch",
        "Send the signed contract back with the corrected price list and the new terms of delivery for the coming year",
        "Site visit",
        "Call about the renewal"};
    Sample s;
    for (int i = 0; i < 4; ++i) {
        PressContactTexts t{};
        SetText(t.first, kNames[i][0]);
        SetText(t.second, kNames[i][1]);
        SetText(t.third, kNames[i][2]);
        s.contacts[100 + i] = t;
    }
    int32_t id = 1;
    unsigned last = unsigned(year_month_day_last(month.year(), month_day_last(month.month())).day());
    for (unsigned d = 1; d <= last; ++d) {
        sys_days day{month / std::chrono::day(d)};
        int count = static_cast<int>((d * 7) % 6);
        for (int k = 0; k < count; ++k, ++id) {
            PressActivity a{};
            a.priority = static_cast<int16_t>((d + k) % 3);
            a.type = static_cast<int16_t>((d + k) % 4);
            a.date = WeftDateTime{static_cast<int16_t>(int(month.year())),
                                  static_cast<int16_t>(unsigned(month.month())),
                                  static_cast<int16_t>(d),
                                  0,
                                  0,
                                  0};
            bool timeless = (d + k) % 5 == 0;
            a.start = timeless ? PRESS_NO_TIME : static_cast<int32_t>((8 + 2 * k + d % 3) * 60 + (k % 2) * 30);
            a.duration = timeless ? 0 : (k == 3 ? 1440 * 2 : 30 + 30 * k);
            a.contactId = (d + k) % 4 == 3 ? 0 : 100 + static_cast<int32_t>((d + k) % 4);
            SetText(a.regarding, kRegarding[(d * 3 + k) % 6]);
            a.done = (d + k) % 7 == 0;
            s.activities[id] = a;
            s.byDay[day].push_back(id);
        }
    }
    return s;
}

PressContext MakeContext(Sample& sample, std::chrono::sys_days first) {
    std::chrono::year_month_day ymd(first);
    PressContext c{};
    c.year = static_cast<int16_t>(int(ymd.year()));
    c.month = static_cast<int16_t>(unsigned(ymd.month()));
    c.day = static_cast<int16_t>(unsigned(ymd.day()));
    c.flags = PRESS_PRINT_PRIORITY;
    c.request = &Request;
    c.userData = &sample;
    c.contactId = 1;
    c.activityFont = {"Liberation Sans", WeftConvertPointSize(9, 1), 0, 0};
    c.normalFont = {"Liberation Sans", WeftConvertPointSize(10, 1), 0, 0};
    c.rowHeight = 56;
    c.textOffset = 14;
    return c;
}

void Title(const std::string& text) {
    WeftFontRecord font{"Liberation Serif", WeftConvertPointSize(20, 1), WEFT_STYLE_BOLD, 0};
    WeftSetFont(&font);
    WeftSetColor(1);
    WeftMoveTo(kLeft, 260);
    WeftDrawString(text.c_str());
}

// Thumbnails of the month before, the month and the month after, top right.
void Thumbnails(const Calendar& cal, PressContext& context, std::chrono::year_month month) {
    using namespace std::chrono;
    for (int i = 0; i < 3; ++i) {
        year_month m = month + months(i - 1);
        WeftRect box{kRight - (3 - i) * 400, 100, kRight - (2 - i) * 400 - 20, 500};
        cal.drawThumb(&context, CalendarDateFirst(int(m.year()), static_cast<int>(unsigned(m.month()))),
                      CalendarDateSecond(1), box, i == 1, 1);
    }
}

// Draws up to `lines` activities of a day in its box; the others go to the
// overflow list, the timeless ones to theirs. A compact box shows the start
// time alone, in the toolkit's form.
void DayBox(const Calendar& cal, PressContext& context, Sample& sample, std::chrono::sys_days day, const WeftRect& box,
            int lines, bool compact, PressList overflow, PressList timeless) {
    const std::vector<int32_t>& ids = sample.byDay[day];
    std::vector<int32_t> timed;
    for (int32_t id : ids) {
        if (sample.activities[id].start == PRESS_NO_TIME)
            (void)AddToList(timeless, id);  // a list of the engine's own never refuses
        else
            timed.push_back(id);
    }
    int32_t columns[4] = {box.left, box.left + 20, box.right - 150, box.right};
    char leftover[PRESS_LEFTOVER_SIZE];
    int16_t shown = static_cast<int16_t>(std::min<size_t>(timed.size(), static_cast<size_t>(lines)));
    for (int16_t i = 0; i < shown; ++i) {
        context.activity = sample.activities[timed[static_cast<size_t>(i)]];
        int32_t y = box.top + 80 + (i + 1) * context.rowHeight;
        int width = cal.drawTime(&context, static_cast<int16_t>(context.activity.start / 60),
                                 static_cast<int16_t>(context.activity.start % 60), box.left + 10, 0, box.right, y,
                                 compact ? 0 : 1, 0);
        int32_t saved = context.flags;
        context.flags = 0;  // no priority column in a day's box
        cal.drawDesc(&context, leftover, columns, box.left + 25 + width, 0, box.right - 10, y, context.activity.done,
                     0);
        context.flags = saved;
    }
    if (timed.size() > static_cast<size_t>(shown)) {
        HGLOBAL block = WeftNewHandle(static_cast<long>(timed.size() * 4));
        std::memcpy(WeftLockHandle(block), timed.data(), timed.size() * 4);
        (void)GlobalUnlock(block);  // filled
        cal.save(block, shown, static_cast<int16_t>(timed.size()), overflow);
        WeftDisposeHandle(block);
    }
}

void OverflowArea(const Calendar& cal, PressContext& context, PressList overflow, PressList timeless, int32_t top,
                  int32_t bottom) {
    PressList list = PressNewList();
    int32_t v = 0;
    if (CountList(overflow)) {
        (void)AddToList(list, -1);  // as above
        for (int32_t i = 0; GetFromList(overflow, i, &v); ++i) (void)AddToList(list, v);
    }
    if (CountList(timeless)) {
        (void)AddToList(list, -2);
        for (int32_t i = 0; GetFromList(timeless, i, &v); ++i) (void)AddToList(list, v);
    }
    (void)AddToList(list, -3);
    context.listLeft = kLeft;
    context.listRight = kRight;
    context.listTop = top;
    context.listBottom = bottom;
    int32_t columns[4] = {kLeft + 10, kLeft + 90, kRight - 250, kRight};
    char leftover[PRESS_LEFTOVER_SIZE];
    int16_t next = 0;
    cal.drawOverflow(&context, leftover, columns, static_cast<int16_t>((bottom - top) / context.rowHeight), list, &next,
                     1, 1, 1, 0);
    PressDisposeList(list);
}

void DayLabel(const WeftRect& box, const std::string& text, bool grey, const Calendar& cal) {
    WeftRect strip{box.left, box.top, box.right, box.top + 70};
    if (grey) cal.grayOut(&strip);
    WeftFontRecord font{"Liberation Sans", WeftConvertPointSize(10, 1), WEFT_STYLE_BOLD, 0};
    WeftSetFont(&font);
    WeftSetColor(1);
    (void)WeftSetTextMode(WEFT_TEXT_TRANSPARENT);  // the page is drawn transparent throughout
    WeftMoveTo(box.left + 10, box.top + 52);
    WeftDrawString(text.c_str());
    DLLFrameRect(&box);
}

void WeekPage(const Calendar& cal, std::chrono::sys_days first) {
    using namespace std::chrono;
    year_month_day ymd(first);
    Sample sample = MakeSample(ymd.year() / ymd.month());
    Sample next = MakeSample((ymd.year() / ymd.month()) + months(1));
    for (auto& [id, a] : next.activities) sample.activities[id + 100000] = a;
    for (auto& [day, ids] : next.byDay)
        for (int32_t id : ids) sample.byDay[day].push_back(id + 100000);
    PressContext context = MakeContext(sample, first);
    char month[32];
    WeftGetMonthString(static_cast<int>(unsigned(ymd.month())), 1, month, sizeof month);
    Title("Week of " + std::string(month) + " " + std::to_string(unsigned(ymd.day())) + ", " +
          std::to_string(int(ymd.year())));
    Thumbnails(cal, context, ymd.year() / ymd.month());
    PressList overflow = PressNewList(), timeless = PressNewList();
    for (int i = 0; i < 7; ++i) {
        sys_days day = first + days(i);
        year_month_day d(day);
        WeftRect box{kLeft, 560 + i * 270, kRight, 560 + (i + 1) * 270};
        char name[32];
        WeftGetDayOfWeekString(static_cast<int>(weekday(day).c_encoding()), 1, name, sizeof name);
        DayLabel(box, std::string(name) + " " + std::to_string(unsigned(d.day())), true, cal);
        DayBox(cal, context, sample, day, box, 3, false, overflow, timeless);
    }
    OverflowArea(cal, context, overflow, timeless, 2500, 3200);
    PressDisposeList(overflow);
    PressDisposeList(timeless);
}

void MonthPage(const Calendar& cal, std::chrono::sys_days first) {
    using namespace std::chrono;
    year_month_day ymd(first);
    year_month ym = ymd.year() / ymd.month();
    Sample sample = MakeSample(ym);
    PressContext context = MakeContext(sample, sys_days{ym / 1});
    char month[32];
    WeftGetMonthString(static_cast<int>(unsigned(ym.month())), 1, month, sizeof month);
    Title(std::string(month) + " " + std::to_string(int(ym.year())));
    Thumbnails(cal, context, ym);
    int16_t dayOfYear = 0, week = 0, firstWeekday = 0, count = 0;
    cal.dayWeek(CalendarDateFirst(int(ym.year()), static_cast<int>(unsigned(ym.month()))), CalendarDateSecond(1),
                &dayOfYear, &week, &firstWeekday);
    cal.daysInMonth(CalendarDateFirst(int(ym.year()), static_cast<int>(unsigned(ym.month()))), 0, &count);
    const int32_t top = 620, cellHeight = 310, cellWidth = (kRight - kLeft) / 7;
    WeftFontRecord font{"Liberation Sans", WeftConvertPointSize(9, 1), WEFT_STYLE_BOLD, 0};
    for (int k = 0; k < 7; ++k) {
        char name[32];
        WeftGetDayOfWeekString(k, 1, name, sizeof name);
        WeftSetFont(&font);
        WeftMoveTo(kLeft + k * cellWidth + (cellWidth - WeftStringWidth(name)) / 2, top - 20);
        WeftDrawString(name);
    }
    PressList overflow = PressNewList(), timeless = PressNewList();
    for (int cell = 0; cell < 42; ++cell) {
        int day = cell - firstWeekday + 1;
        WeftRect box{kLeft + (cell % 7) * cellWidth, top + (cell / 7) * cellHeight, kLeft + (cell % 7 + 1) * cellWidth,
                     top + (cell / 7 + 1) * cellHeight};
        if (day < 1 || day > count) {
            cal.grayOut(&box);
            DLLFrameRect(&box);
            continue;
        }
        DayLabel(box, std::to_string(day), false, cal);
        DayBox(cal, context, sample, sys_days{ym / std::chrono::day(static_cast<unsigned>(day))}, box, 3, true,
               overflow, timeless);
    }
    OverflowArea(cal, context, overflow, timeless, 2520, 3200);
    PressDisposeList(overflow);
    PressDisposeList(timeless);
}

template <typename Proc>
bool Bind(HMODULE module, Proc& proc, const char* name) {
    proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
    if (!proc) std::fprintf(stderr, "standin_print: calendar.so lacks %s\n", name);
    return proc != nullptr;
}

}  // namespace

namespace {

const char kUsage[] =
    "usage: standin_print week|month <out.pdf> [yyyy-mm-dd]\n"
    "The stand-in print engine: prints a week or a month page of calendar activities to a\n"
    "PDF file through the calendar helpers.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "standin_print", kUsage)) return 0;
    if (argc < 3 || (std::strcmp(argv[1], "week") != 0 && std::strcmp(argv[1], "month") != 0)) {
        std::fprintf(stderr, "usage: standin_print week|month <out.pdf> [yyyy-mm-dd]\n");
        return 2;
    }
    int y = 1996, m = 12, d = 23;
    if (argc > 3 && std::sscanf(argv[3], "%d-%d-%d", &y, &m, &d) != 3) {
        std::fprintf(stderr, "standin_print: a date is yyyy-mm-dd\n");
        return 2;
    }
    std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                     std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok() || y < 1901 || y > 2099) {
        std::fprintf(stderr, "standin_print: the date must lie in 1901 to 2099\n");
        return 2;
    }

    // The calendar helpers live beside the engine.
    std::string self = argv[0];
    std::string folder = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    HMODULE module = LoadLibrary((folder + "/calendar.so").c_str());
    if (!module) {
        std::fprintf(stderr, "standin_print: cannot load calendar.so from %s\n", folder.c_str());
        return 1;
    }
    Calendar cal{};
    if (!Bind(module, cal.drawDesc, "DrawActivityDescString") ||
        !Bind(module, cal.drawOverflow, "DrawOverflowActivities") || !Bind(module, cal.drawTime, "DrawTheTime") ||
        !Bind(module, cal.drawThumb, "DrawThumbNailCalendar") || !Bind(module, cal.daysInMonth, "FindTotDaysInMonth") ||
        !Bind(module, cal.dayWeek, "GetDayWeekNumPos") || !Bind(module, cal.grayOut, "GrayOutRect") ||
        !Bind(module, cal.save, "SaveToOverflowList"))
        return 1;

    auto canvas = WeftCairoCanvas::OpenPdf(argv[2], kPageWidth, kPageHeight);
    if (!canvas) {
        std::fprintf(stderr, "standin_print: cannot write %s\n", argv[2]);
        return 1;
    }
    WeftCanvas* before = WeftSetCanvas(canvas.get());
    if (std::strcmp(argv[1], "week") == 0)
        WeekPage(cal, std::chrono::sys_days{date});
    else
        MonthPage(cal, std::chrono::sys_days{date});
    WeftSetCanvas(before);
    bool written = canvas->Close();
    (void)FreeLibrary(module);  // the process ends next
    if (!written) {
        std::fprintf(stderr, "standin_print: writing %s failed\n", argv[2]);
        return 1;
    }
    return 0;
}
