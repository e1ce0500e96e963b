// The engine's pages on the recording canvas: a day's rows keep their time
// and description on one baseline inside the box, a cut description ends
// with a mark, no row starts with a separator, and a month has as many week
// rows as it needs.
#include "standin_print/print_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "outside/weft/weft_canvas.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"

namespace {

using namespace std::chrono;
using Op = WeftRecordingCanvas::Op;

// The page's layout as the engine draws it.
constexpr int32_t kLeft = 150, kRight = 2400, kGridTop = 620, kGridBottom = 2480, kCellWidth = (kRight - kLeft) / 7;
// The first day's box on a week page runs from 560 down to 830. The week test draws a Monday and
// looks for its rows there.
constexpr int32_t kWeekTop = 560, kWeekBox = 270;
// The fill that marks a cell outside the month, which the month test counts.
constexpr uint32_t kGrey = WeftRGB(224, 224, 224);

// The data behind the engine's request callback. The fixture hands its address over as userData,
// so it must live as long as the job that points at it.
struct Book {
    std::map<int32_t, PressActivity> activities;
    std::map<int32_t, PressContactTexts> contacts;

    // Answers 1 after copying the record into out, and 0 with out untouched when the id or the
    // kind of request is unknown.
    static int Request(int request, void* userData, void* inOut, void* out) {
        auto* self = static_cast<Book*>(userData);
        const int32_t id = *static_cast<int32_t*>(inOut);
        // The count comes before the lookup because operator[] on a missing id would insert an
        // empty activity, and Add derives its next id from the map's size.
        if (request == PRESS_REQUEST_ACTIVITY && self->activities.count(id)) {
            *static_cast<PressActivity*>(out) = self->activities[id];
            return 1;
        }
        if (request == PRESS_REQUEST_CONTACT && self->contacts.count(id)) {
            *static_cast<PressContactTexts*>(out) = self->contacts[id];
            return 1;
        }
        return 0;
    }
};

// Holds the loaded helpers, the data and the job for one test. A test fills the day lists with
// Add, records a page with Draw, and compares the recorded operations with boxes computed from the
// layout constants.
class PrintEngine : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // A session of its own: a fresh WIN.INI with the default 12-hour clock.
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        std::string error;
        // Load takes the folder that holds calendar.so, not the path of the library itself.
        library = standin_print::CalendarLibrary::Load(
            std::filesystem::path(testkit::BinaryPath("calendar.so")).parent_path().string(), error);
        ASSERT_TRUE(library) << error;
        PressContactTexts jane{};
        std::snprintf(jane.first, sizeof jane.first, "Acme");
        std::snprintf(jane.second, sizeof jane.second, "Jane Roe");
        // Contact 5 has two texts, and the tests expect the second one, "Jane Roe", before a
        // description.
        book.contacts[5] = jane;
        job.request = &Book::Request;
        job.userData = &book;
        // The page is printed for contact 1, so activities with that contact are expected without
        // a name.
        job.contactId = 1;
    }
    void TearDown() override {
        library.reset();
        unsetenv("COMPANION_SESSION");
    }

    // An activity of the day at the start (minutes, or PRESS_NO_TIME).
    int32_t Add(sys_days day, int32_t start, const std::string& regarding, int32_t contact = 0, int32_t done = 0) {
        // Ids count up from 1. This stays unique because the activities are never erased: after
        // job.days.clear() the book still holds the old ones, so a fifth activity gets id 5.
        const int32_t id = static_cast<int32_t>(book.activities.size()) + 1;
        year_month_day ymd(day);
        PressActivity a{};
        a.type = 1;
        a.date = WeftDateTime{static_cast<int16_t>(int(ymd.year())),
                              static_cast<int16_t>(unsigned(ymd.month())),
                              static_cast<int16_t>(unsigned(ymd.day())),
                              0,
                              0,
                              0};
        a.start = start;
        // A timed activity lasts an hour; one without a time has no length either.
        a.duration = start == PRESS_NO_TIME ? 0 : 60;
        a.contactId = contact;
        a.done = done;
        std::snprintf(a.regarding, sizeof a.regarding, "%s", regarding.c_str());
        book.activities[id] = a;
        // The day's list keeps the order of the Add calls. The tests add their activities by
        // rising start time.
        job.days[day].push_back(id);
        return id;
    }

    // Records a page instead of printing it. The previous canvas is put back before the local one
    // goes out of scope, or the global pointer would be left dangling; the operations are returned
    // as a copy.
    std::vector<Op> Draw(standin_print::Page page, sys_days date) {
        WeftRecordingCanvas canvas;
        WeftCanvas* before = WeftSetCanvas(&canvas);
        standin_print::DrawPage(library->helpers(), job, page, date);
        WeftSetCanvas(before);
        return canvas.ops;
    }

    // Measures a recorded text with the size and style it was drawn in, so a test can tell where
    // the text ends. The font name is fixed here and has to be the one the page uses for the sums
    // to agree.
    static int32_t Width(const Op& op) {
        WeftRecordingCanvas measure;
        return measure.TextWidth(op.text.c_str(), WeftFontRecord{"Liberation Sans", op.fontSize, op.style, 0});
    }

    std::unique_ptr<standin_print::CalendarLibrary> library;
    Book book;
    standin_print::Job job;
};

// The texts of a box's rows: every text below the label strip, by baseline.
std::map<int32_t, std::vector<Op>> Rows(const std::vector<Op>& ops, const WeftRect& box) {
    // The map sorts the rows from top to bottom, and each row keeps the drawing order, so a row's
    // first text is its time and the next begins its description. The right edge is exclusive,
    // which keeps the neighbouring cell's texts out.
    std::map<int32_t, std::vector<Op>> rows;
    for (const Op& op : ops)
        if (op.kind == WeftRecordingCanvas::TEXT && op.x0 >= box.left && op.x0 < box.right && op.y0 > box.top + 70 &&
            op.y0 < box.bottom)
            rows[op.y0].push_back(op);
    return rows;
}

// The rectangle of a cell, counted from 0 along the rows. With 5 weeks a row is 1860 / 5 = 372
// high and a column 2250 / 7 = 321 wide, so cell 2 spans 792 to 1113 across and 620 to 992 down.
WeftRect MonthCell(int weeks, int cell) {
    const int32_t height = (kGridBottom - kGridTop) / weeks;
    return {kLeft + cell % 7 * kCellWidth, kGridTop + cell / 7 * height, kLeft + (cell % 7 + 1) * kCellWidth,
            kGridTop + (cell / 7 + 1) * height};
}

// Checks the number of week rows in two ways: by the grey cells left over around the month, and by
// the place of the last day's label.
TEST_F(PrintEngine, AMonthHasAsManyWeekRowsAsItNeeds) {
    const struct {
        year_month month;
        int weeks;
    } cases[] = {
        {2026y / February, 4},  // starts on a Sunday, 28 days
        {2026y / March, 5},
        {2026y / August, 6},  // starts on a Saturday, 31 days
    };
    for (const auto& c : cases) {
        const std::vector<Op> ops = Draw(standin_print::Page::kMonth, sys_days{c.month / 1});
        const int days =
            static_cast<int>(unsigned(year_month_day_last(c.month.year(), month_day_last(c.month.month())).day()));
        // Expected are 28 - 28 = 0 grey cells for February, 35 - 31 = 4 for March and 42 - 31 = 11
        // for August. The height test leaves out shallow grey fills inside the grid.
        int greyCells = 0;
        for (const Op& op : ops)
            if (op.kind == WeftRecordingCanvas::FILL && op.rgb == kGrey && op.y0 >= kGridTop && op.y1 <= kGridBottom &&
                op.y1 - op.y0 > 100)
                ++greyCells;
        EXPECT_EQ(greyCells, c.weeks * 7 - days) << int(c.month.year()) << "-" << unsigned(c.month.month());
        // The rows share the grid's height: the last day's label in the last row.
        const int lead = static_cast<int>(weekday(sys_days{c.month / 1}).c_encoding());
        const WeftRect last = MonthCell(c.weeks, lead + days - 1);
        bool labelled = false;
        for (const Op& op : ops)
            labelled = labelled || (op.kind == WeftRecordingCanvas::TEXT && op.text == std::to_string(days) &&
                                    op.x0 == last.left + 10 && op.y0 == last.top + 52);
        EXPECT_TRUE(labelled) << int(c.month.year()) << "-" << unsigned(c.month.month());
    }
}

TEST_F(PrintEngine, AMonthCellsRowsKeepTimeAndDescriptionOnOneBaselineInsideTheCell) {
    const sys_days third = 2026y / March / 3;
    Add(third, 9 * 60, "Budget review of the quarter", 5);
    Add(third, 10 * 60, "Gym", 1);  // the printed contact: not repeated
    Add(third, 13 * 60, "Lunch");
    Add(third, 15 * 60, "Supercalifragilisticexpialidocious");  // one word longer than the row
    const std::vector<Op> ops = Draw(standin_print::Page::kMonth, sys_days{2026y / March / 1});
    const WeftRect cell = MonthCell(5, 2);  // Tuesday 3 March
    const auto rows = Rows(ops, cell);
    // All four activities must find a row in the cell; none may be left out for lack of room.
    ASSERT_EQ(rows.size(), 4u);
    const std::regex time("[0-9]+(:[0-9]{2})? (AM|PM)");
    std::vector<std::string> descriptions;
    for (const auto& [baseline, texts] : rows) {
        ASSERT_GE(texts.size(), 2u) << "a time and its description on the baseline " << baseline;
        EXPECT_TRUE(std::regex_match(texts[0].text, time)) << texts[0].text;
        EXPECT_EQ(texts[1].fontSize, texts[0].fontSize) << "time and description in one size";
        std::string shown;
        // The mark may be drawn as a text of its own, so everything after the time is joined
        // before it is compared.
        for (size_t i = 1; i < texts.size(); ++i) shown += texts[i].text;
        descriptions.push_back(shown);
        for (const Op& t : texts) {
            EXPECT_GE(t.x0, cell.left + 10) << t.text;
            EXPECT_LE(t.x0 + Width(t), cell.right - 10) << t.text << " reaches the cell's border";
            // The text is taken to reach three quarters of its size above the baseline and one
            // quarter below. At size 40 that is 30 up and 10 down.
            EXPECT_GE(t.y0 - t.fontSize * 3 / 4, cell.top + 70) << t.text;
            EXPECT_LE(t.y0 + t.fontSize / 4, cell.bottom - 10) << t.text;
        }
    }
    // Cut at a word with a mark; a word that does not fit is cut with one too.
    EXPECT_EQ(descriptions[0], "Jane...");
    // No name goes before this one, as contact 1 is the printed contact, nor before the next,
    // which has no contact.
    EXPECT_EQ(descriptions[1], "Gym");
    EXPECT_EQ(descriptions[2], "Lunch");
    EXPECT_EQ(descriptions[3], "Superca...");
}

TEST_F(PrintEngine, AWeeksRowsNeverStartWithASeparatorAndMarkWhatTheyCut) {
    const sys_days monday = 2026y / December / 21;
    Add(monday, 8 * 60, "Call about the renewal", 5);
    Add(monday, 9 * 60, "Dentist", 1);
    Add(monday, 10 * 60, "Lunch with the team");
    Add(monday, 11 * 60,
        "Send the signed contract back with the corrected price list and the new terms of delivery for the coming "
        "year and the year after",
        5, 1);
    const std::vector<Op> ops = Draw(standin_print::Page::kWeek, monday);
    const WeftRect box{kLeft, kWeekTop, kRight, kWeekTop + kWeekBox};
    const auto rows = Rows(ops, box);
    ASSERT_EQ(rows.size(), 3u) << "three rows fit a week's day";
    std::vector<std::string> descriptions;
    for (const auto& [baseline, texts] : rows) {
        ASSERT_GE(texts.size(), 2u);
        // rfind with position 0 only tests the beginning, so a separator further on, as after
        // "Jane Roe", is allowed.
        EXPECT_NE(texts[1].text.rfind(" - ", 0), 0u) << texts[1].text;
        descriptions.push_back(texts[1].text);
        for (const Op& t : texts) EXPECT_LE(t.x0 + Width(t), box.right - 10) << t.text;
    }
    EXPECT_EQ(descriptions,
              (std::vector<std::string>{"Jane Roe - Call about the renewal", "Dentist", "Lunch with the team"}));
    // The fourth goes to the overflow list, whole, continued on the next row.
    bool overflowed = false;
    // The overflow list lies below the day boxes. Only the beginning is searched for, because the
    // text goes on in another row.
    for (const Op& op : ops)
        overflowed = overflowed || (op.y0 > 2500 && op.text.find("Jane Roe - Send the signed") != std::string::npos);
    EXPECT_TRUE(overflowed);

    // A description cut in a week's row: the mark right after the last word kept.
    job.days.clear();
    const std::string regarding =
        "Send the signed contract back with the corrected price list and the new terms of delivery for the coming "
        "year and the year after";
    // The same long text now has the day to itself, so it gets a row in the box and must be cut
    // there. The last argument marks it done.
    Add(monday, 8 * 60, regarding, 5, 1);
    const auto cut = Rows(Draw(standin_print::Page::kWeek, monday), box);
    ASSERT_EQ(cut.size(), 1u);
    const std::vector<Op>& texts = cut.begin()->second;
    // The time, the part of the description that was kept, and the mark, each drawn as a text of
    // its own.
    ASSERT_EQ(texts.size(), 3u);
    const std::string full = "Jane Roe - " + regarding;
    ASSERT_LT(texts[1].text.size(), full.size());
    EXPECT_EQ(full.rfind(texts[1].text, 0), 0u) << texts[1].text;
    EXPECT_EQ(full[texts[1].text.size()], ' ') << "cut after a whole word: " << texts[1].text;
    EXPECT_EQ(texts[2].text, "...");
    // The mark starts exactly where the kept text ends, with no blank between.
    EXPECT_EQ(texts[2].x0, texts[1].x0 + Width(texts[1]));
    EXPECT_TRUE(texts[2].style & WEFT_STYLE_STRIKE) << "a done activity's mark is struck out with it";
    EXPECT_LE(texts[2].x0 + Width(texts[2]), box.right - 10);
}

}  // namespace
