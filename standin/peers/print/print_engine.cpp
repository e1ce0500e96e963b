// The stand-in print engine's pages: the title, three thumbnail months, the
// days' boxes (a week's rows or a month's grid) and the overflow list below,
// drawn through the calendar helpers.
#include "standin_print/print_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "outside/weft/weft_canvas.h"
#include "win32/user.h"

namespace standin_print {

namespace {

using namespace std::chrono;

constexpr int32_t kLeft = 150, kRight = 2400;
// A day's box: the label strip on top, then rows of one activity each, kept
// this far inside the frame.
constexpr int32_t kLabelHeight = 80, kInset = 15;
constexpr char kEllipsis[] = "...";

// Passes every call on to the page's canvas and keeps the texts drawn, so
// that the engine can put its mark after a text the helpers cut.
class TextTap : public WeftCanvas {
public:
    struct Drawn {
        int32_t x, y;
        std::string text;
        WeftFontRecord font;
    };
    explicit TextTap(WeftCanvas* page) : page_(page) {}
    void FillRect(const WeftRect& rect, uint32_t rgb) override { page_->FillRect(rect, rgb); }
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) override {
        page_->Line(x0, y0, x1, y1, rgb);
    }
    void Text(int32_t x, int32_t y, const char* text, const WeftFontRecord& font, uint32_t rgb,
              bool transparent) override {
        drawn.push_back({x, y, text, font});
        page_->Text(x, y, text, font, rgb, transparent);
    }
    int32_t TextWidth(const char* text, const WeftFontRecord& font) override { return page_->TextWidth(text, font); }
    WeftFontInfo Metrics(const WeftFontRecord& font) override { return page_->Metrics(font); }
    void Graphic(WeftGraphic graphic, const WeftRect& where, uint32_t rop) override {
        page_->Graphic(graphic, where, rop);
    }
    void Frame(const WeftRect& rect, uint32_t rgb) override { page_->Frame(rect, rgb); }
    void Invert(const WeftRect& rect) override { page_->Invert(rect); }
    void Clip(const WeftRect* rect) override { page_->Clip(rect); }
    void BeginOffscreen(const WeftRect& rect) override { page_->BeginOffscreen(rect); }
    void EndOffscreen() override { page_->EndOffscreen(); }
    int32_t Resolution() const override { return page_->Resolution(); }
    WeftFontInfo DeviceMetrics(const WeftFontRecord& font) override { return page_->DeviceMetrics(font); }
    void DeviceCharWidths(const WeftFontRecord& font, int32_t widths[256]) override {
        page_->DeviceCharWidths(font, widths);
    }

    std::vector<Drawn> drawn;

private:
    WeftCanvas* page_;
};

// One page being drawn: the helpers, the job, the context the helpers read.
struct Printer {
    const Helpers& cal;
    const Job& job;
    TextTap& tap;
    PressContext context{};

    // The activity of an id, fetched from the host; false when it answers none.
    bool Fetch(int32_t id, PressActivity& out) const {
        if (!job.request) return false;
        int32_t in = id;
        if (!job.request(PRESS_REQUEST_ACTIVITY, job.userData, &in, &out)) return false;
        out.regarding[PRESS_TEXT_SIZE - 1] = '\0';
        return true;
    }
};

PressContext MakeContext(const Job& job, sys_days first) {
    year_month_day ymd(first);
    PressContext c{};
    c.year = static_cast<int16_t>(int(ymd.year()));
    c.month = static_cast<int16_t>(unsigned(ymd.month()));
    c.day = static_cast<int16_t>(unsigned(ymd.day()));
    c.flags = PRESS_PRINT_PRIORITY;
    c.contactFlags = job.contactFlags;
    c.request = job.request;
    c.userData = job.userData;
    c.contactId = job.contactId;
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

std::string MonthName(unsigned month) {
    char name[32];
    WeftGetMonthString(static_cast<int>(month), 1, name, sizeof name);
    return name;
}

// Thumbnails of the month before, the month and the month after, top right.
void Thumbnails(Printer& p, year_month month) {
    for (int i = 0; i < 3; ++i) {
        year_month m = month + months(i - 1);
        WeftRect box{kRight - (3 - i) * 400, 100, kRight - (2 - i) * 400 - 20, 500};
        p.cal.drawThumb(&p.context, CalendarDateFirst(int(m.year()), static_cast<int>(unsigned(m.month()))),
                        CalendarDateSecond(1), box, i == 1, 1);
    }
}

// One row of a day's box: the start time (with its end in a week's rows, the
// toolkit's short form in a month's cells) and the description beside it on
// the same baseline. The time stands in a column of its own, so the
// description does not continue it with a separator; a description cut to
// the box ends with a mark.
void BoxRow(Printer& p, const WeftRect& box, int32_t rowBottom, bool compact) {
    PressContext& c = p.context;
    const int32_t baseline = rowBottom - c.textOffset;
    const auto hour = static_cast<int16_t>(c.activity.start / 60);
    const auto minutes = static_cast<int16_t>(c.activity.start % 60);
    int width = 0;
    if (compact) {
        // The short form is drawn in the current font, on the line given.
        WeftSetFont(&c.activityFont);
        width = p.cal.drawTime(&c, hour, minutes, box.left + kInset - 5, 0, box.right, baseline, 0, 0);
    } else {
        width = p.cal.drawTime(&c, hour, minutes, box.left + kInset - 5, 0, box.right, rowBottom, 1, 0);
    }
    WeftSetFont(&c.activityFont);
    const int32_t mark = WeftStringWidth(kEllipsis);
    const int32_t x = box.left + kInset + width + (compact ? 15 : 20);
    const int32_t right = box.right - kInset - mark;
    if (x >= right) return;  // no room beside the time

    const PressActivity activity = c.activity;
    c.activity.start = PRESS_NO_TIME;
    const int32_t flags = c.flags;
    c.flags = 0;  // no priority column in a day's box
    char leftover[PRESS_LEFTOVER_SIZE];
    const int32_t columns[4] = {box.left, box.left + 20, box.right - 150, box.right};
    const size_t before = p.tap.drawn.size();
    p.cal.drawDesc(&c, leftover, columns, x, 0, right, rowBottom, activity.done, 0);
    c.flags = flags;
    c.activity = activity;
    if (!leftover[0]) return;
    // Cut: the mark follows the words kept (or stands alone when none were).
    int32_t end = x;
    WeftFontRecord font = c.activityFont;
    if (activity.done) font.style = static_cast<int16_t>(font.style | WEFT_STYLE_STRIKE);
    for (size_t i = before; i < p.tap.drawn.size(); ++i) {
        const TextTap::Drawn& d = p.tap.drawn[i];
        if (d.y != baseline) continue;
        font = d.font;
        WeftSetFont(&font);
        end = std::max(end, d.x + WeftStringWidth(d.text.c_str()));
    }
    WeftSetFont(&font);
    WeftSetColor(1);
    WeftMoveTo(end, baseline);
    WeftDrawString(kEllipsis);
    WeftSetFont(&c.normalFont);
}

// A day's activities in its box, one a row, timed ones by their start; those
// that do not fit go to the overflow list and the timeless ones to theirs.
void DayBox(Printer& p, sys_days day, const WeftRect& box, bool compact, PressList overflow, PressList timeless) {
    auto found = p.job.days.find(day);
    if (found == p.job.days.end()) return;
    std::vector<std::pair<int32_t, int32_t>> timed;  // start, id
    for (int32_t id : found->second) {
        PressActivity a{};
        if (!p.Fetch(id, a)) continue;  // nothing to draw of an activity the host does not know
        if (a.start == PRESS_NO_TIME)
            (void)AddToList(timeless, id);  // a list of the engine's own never refuses
        else
            timed.push_back({a.start, id});
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int32_t rh = p.context.rowHeight;
    const size_t rows = static_cast<size_t>(std::max<int32_t>(0, (box.bottom - box.top - kLabelHeight - 10) / rh));
    const size_t shown = std::min(timed.size(), rows);
    for (size_t i = 0; i < shown; ++i) {
        if (!p.Fetch(timed[i].second, p.context.activity)) continue;
        BoxRow(p, box, box.top + kLabelHeight + static_cast<int32_t>(i + 1) * rh, compact);
    }
    if (timed.size() > shown) {
        std::vector<int32_t> ids;
        for (const auto& t : timed) ids.push_back(t.second);
        HGLOBAL block = WeftNewHandle(static_cast<long>(ids.size() * 4));
        if (!block) return;
        std::memcpy(WeftLockHandle(block), ids.data(), ids.size() * 4);
        (void)GlobalUnlock(block);  // filled
        p.cal.save(block, static_cast<int16_t>(shown), static_cast<int16_t>(std::min<size_t>(ids.size(), 32767)),
                   overflow);
        WeftDisposeHandle(block);
    }
}

void OverflowArea(Printer& p, PressList overflow, PressList timeless, int32_t top, int32_t bottom) {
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
    PressContext& c = p.context;
    c.listLeft = kLeft;
    c.listRight = kRight;
    c.listTop = top;
    c.listBottom = bottom;
    int32_t columns[4] = {kLeft + 10, kLeft + 90, kRight - 250, kRight};
    char leftover[PRESS_LEFTOVER_SIZE];
    int16_t next = 0;
    p.cal.drawOverflow(&c, leftover, columns, static_cast<int16_t>((bottom - top) / c.rowHeight), list, &next, 1, 1, 1,
                       0);
    PressDisposeList(list);
}

void DayLabel(Printer& p, const WeftRect& box, const std::string& text, bool grey) {
    WeftRect strip{box.left, box.top, box.right, box.top + 70};
    if (grey) p.cal.grayOut(&strip);
    WeftFontRecord font{"Liberation Sans", WeftConvertPointSize(10, 1), WEFT_STYLE_BOLD, 0};
    WeftSetFont(&font);
    WeftSetColor(1);
    (void)WeftSetTextMode(WEFT_TEXT_TRANSPARENT);  // the page is drawn transparent throughout
    WeftMoveTo(box.left + 10, box.top + 52);
    WeftDrawString(text.c_str());
    DLLFrameRect(&box);
}

void WeekPage(Printer& p, sys_days first) {
    year_month_day ymd(first);
    Title("Week of " + MonthName(unsigned(ymd.month())) + " " + std::to_string(unsigned(ymd.day())) + ", " +
          std::to_string(int(ymd.year())));
    Thumbnails(p, ymd.year() / ymd.month());
    PressList overflow = PressNewList(), timeless = PressNewList();
    for (int i = 0; i < 7; ++i) {
        sys_days day = first + days(i);
        WeftRect box{kLeft, 560 + i * 270, kRight, 560 + (i + 1) * 270};
        char name[32];
        WeftGetDayOfWeekString(static_cast<int>(weekday(day).c_encoding()), 1, name, sizeof name);
        DayLabel(p, box, std::string(name) + " " + std::to_string(unsigned(year_month_day(day).day())), true);
        DayBox(p, day, box, false, overflow, timeless);
    }
    OverflowArea(p, overflow, timeless, 2500, 3200);
    PressDisposeList(overflow);
    PressDisposeList(timeless);
}

// The month's weeks as rows of seven cells, as many rows as the month needs,
// sharing the grid's height; days of the months beside it greyed.
void MonthPage(Printer& p, year_month ym) {
    Title(MonthName(unsigned(ym.month())) + " " + std::to_string(int(ym.year())));
    Thumbnails(p, ym);
    int16_t dayOfYear = 0, week = 0, firstWeekday = 0, count = 0;
    const int32_t date = CalendarDateFirst(int(ym.year()), static_cast<int>(unsigned(ym.month())));
    p.cal.dayWeek(date, CalendarDateSecond(1), &dayOfYear, &week, &firstWeekday);
    p.cal.daysInMonth(date, 0, &count);
    const int lead = ((firstWeekday % 7) + 7) % 7;
    const int weeks = (lead + count + 6) / 7;
    const int32_t top = 620, bottom = 2480, cellWidth = (kRight - kLeft) / 7;
    const int32_t cellHeight = (bottom - top) / weeks;
    WeftFontRecord font{"Liberation Sans", WeftConvertPointSize(9, 1), WEFT_STYLE_BOLD, 0};
    for (int k = 0; k < 7; ++k) {
        char name[32];
        WeftGetDayOfWeekString(k, 1, name, sizeof name);
        WeftSetFont(&font);
        WeftMoveTo(kLeft + k * cellWidth + (cellWidth - WeftStringWidth(name)) / 2, top - 20);
        WeftDrawString(name);
    }
    PressList overflow = PressNewList(), timeless = PressNewList();
    for (int cell = 0; cell < weeks * 7; ++cell) {
        int day = cell - lead + 1;
        WeftRect box{kLeft + (cell % 7) * cellWidth, top + (cell / 7) * cellHeight, kLeft + (cell % 7 + 1) * cellWidth,
                     top + (cell / 7 + 1) * cellHeight};
        if (day < 1 || day > count) {
            p.cal.grayOut(&box);
            DLLFrameRect(&box);
            continue;
        }
        DayLabel(p, box, std::to_string(day), false);
        DayBox(p, sys_days{ym / std::chrono::day(static_cast<unsigned>(day))}, box, true, overflow, timeless);
    }
    OverflowArea(p, overflow, timeless, 2520, 3200);
    PressDisposeList(overflow);
    PressDisposeList(timeless);
}

template <typename Proc>
bool Bind(HMODULE module, Proc& proc, const char* name, std::string& error) {
    proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
    if (!proc) error = "calendar.so lacks " + std::string(name);
    return proc != nullptr;
}

// Whole on disk before the name is its.
bool Sync(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

}  // namespace

std::unique_ptr<CalendarLibrary> CalendarLibrary::Load(const std::string& folder, std::string& error) {
    std::unique_ptr<CalendarLibrary> library(new CalendarLibrary);
    library->module_ = LoadLibrary((folder + "/calendar.so").c_str());
    if (!library->module_) {
        error = "cannot load calendar.so from " + folder;
        return nullptr;
    }
    Helpers& h = library->helpers_;
    HMODULE m = library->module_;
    if (!Bind(m, h.drawDesc, "DrawActivityDescString", error) ||
        !Bind(m, h.drawOverflow, "DrawOverflowActivities", error) || !Bind(m, h.drawTime, "DrawTheTime", error) ||
        !Bind(m, h.drawThumb, "DrawThumbNailCalendar", error) || !Bind(m, h.daysInMonth, "FindTotDaysInMonth", error) ||
        !Bind(m, h.dayWeek, "GetDayWeekNumPos", error) || !Bind(m, h.grayOut, "GrayOutRect", error) ||
        !Bind(m, h.save, "SaveToOverflowList", error))
        return nullptr;
    return library;
}

CalendarLibrary::~CalendarLibrary() {
    if (module_) (void)FreeLibrary(module_);  // ours to let go; nothing is drawn after
}

void DrawPage(const Helpers& helpers, const Job& job, Page page, sys_days date) {
    WeftCanvas* canvas = WeftSetCanvas(nullptr);
    WeftSetCanvas(canvas);
    if (!canvas) return;
    TextTap tap(canvas);
    WeftSetCanvas(&tap);
    year_month_day ymd(date);
    const sys_days first = page == Page::kWeek ? date : sys_days{ymd.year() / ymd.month() / 1};
    Printer p{helpers, job, tap, MakeContext(job, first)};
    if (page == Page::kWeek)
        WeekPage(p, first);
    else
        MonthPage(p, ymd.year() / ymd.month());
    WeftSetCanvas(canvas);
}

bool PrintPdf(const Helpers& helpers, const Job& job, Page page, sys_days date, const std::string& path,
              std::string& error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.filename().empty()) {
        error = path + " names no file";
        return false;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // A page for the user to open, made as the user's other files are.
    const mode_t mask = umask(0);
    (void)umask(mask);
    (void)fchmod(fd, 0666 & ~mask);  // else it stays the user's alone
    (void)close(fd);                 // the name is reserved; the canvas writes the file
    auto canvas = WeftCairoCanvas::OpenPdf(temporary, kPageWidth, kPageHeight);
    bool written = false;
    if (canvas) {
        WeftCanvas* before = WeftSetCanvas(canvas.get());
        DrawPage(helpers, job, page, date);
        WeftSetCanvas(before);
        written = canvas->Close();
    }
    canvas.reset();
    errno = 0;
    if (!written || !Sync(temporary) || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        (void)std::remove(temporary.c_str());  // nothing half made stays behind
        return false;
    }
    (void)Sync(folder.string());  // the rename made durable where the folder lets us
    return true;
}

}  // namespace standin_print
