// Activity rows against a fake print engine: a page with day and section
// headers, times, descriptions, the leftover continuation and writing lines;
// the time texts; cut texts; failed requests; saving to the overflow list.
#include <algorithm>
#include <cstring>
#include <map>

#include "test_calendar.h"
#include "win32/profile.h"
#include "win32/user.h"

namespace {

using calendar_test::CalendarTest;
using Op = WeftRecordingCanvas::Op;

// The engine's side of the callback: activities and contacts by id; an id
// that is not there fails its request.
struct FakeEngine {
    std::map<int32_t, PressActivity> activities;
    std::map<int32_t, PressContactTexts> contacts;
    std::vector<std::pair<int, int32_t>> requests;

    // Static, so that its plain address fits the context's callback field; the engine itself comes
    // back through userData. The id is read from inOut, and on success the stored record is copied
    // into out and 1 is returned. An id not in the map, or another kind of request, returns 0 and
    // leaves out untouched.
    static int Request(int request, void* userData, void* inOut, void* out) {
        auto* self = static_cast<FakeEngine*>(userData);
        int32_t id = *static_cast<int32_t*>(inOut);
        self->requests.emplace_back(request, id);
        if (request == PRESS_REQUEST_ACTIVITY) {
            auto it = self->activities.find(id);
            if (it == self->activities.end()) return 0;
            *static_cast<PressActivity*>(out) = it->second;
            return 1;
        }
        if (request == PRESS_REQUEST_CONTACT) {
            auto it = self->contacts.find(id);
            if (it == self->contacts.end()) return 0;
            *static_cast<PressContactTexts*>(out) = it->second;
            return 1;
        }
        return 0;
    }
};

// Builds a December 1996 activity, the month that SetUp gives the context. start and duration are
// in minutes, so 23 * 60 + 30 with 45 ends at 0:15 the next day. The defaults give a type 1
// activity that has no contact, is not done and prints "Med" as its priority.
PressActivity Activity(int day, int32_t start, int32_t duration, const std::string& regarding, int16_t type = 1,
                       int32_t contact = 0, int32_t done = 0, int16_t priority = 1) {
    PressActivity a{};
    a.priority = priority;
    a.type = type;
    a.date = WeftDateTime{1996, 12, static_cast<int16_t>(day), 0, 0, 0};
    a.start = start;
    a.duration = duration;
    a.contactId = contact;
    // snprintf cuts a text that is too long and still ends it with a zero.
    std::snprintf(a.regarding, sizeof a.regarding, "%s", regarding.c_str());
    a.done = done;
    return a;
}

PressContactTexts Contact(const char* first, const char* second, const char* third) {
    PressContactTexts t{};
    std::snprintf(t.first, sizeof t.first, "%s", first);
    std::snprintf(t.second, sizeof t.second, "%s", second);
    std::snprintf(t.third, sizeof t.third, "%s", third);
    return t;
}

// Activity text is 40 units high: 20 a character, 24 in bold. Rows of 60 from
// 1000, text 15 above a row's bottom; columns 100 (check), 200 (icon), 1800
// (priority). The time column is " - 10:00 AM10:00 AM" wide: 260 to 640; the
// description ends at 1790.
class Activities : public CalendarTest {
protected:
    void SetUp() override {
        CalendarTest::SetUp();
        // Has to come before the assignments, and also clears the fields they leave out, such as
        // the error count, the stop flag and the contact flags. Tests that expect an error count
        // of 1 depend on this start from zero.
        std::memset(&context, 0, sizeof context);
        context.year = 1996;
        context.month = 12;
        context.day = 25;
        context.flags = PRESS_PRINT_PRIORITY;
        context.request = &FakeEngine::Request;
        context.userData = &engine;
        // An activity of contact 1 belongs to the printed contact and gets no name in its
        // description, while contact 77 in the page test gets one.
        context.contactId = 1;
        context.activityFont = {"Liberation Sans", 40, 0, 0};
        // A size of 50 gives 25 units a character where the activity font gives 20, so TimeTexts
        // can tell from the width which font was used.
        context.normalFont = {"Liberation Serif", 50, 0, 0};
        context.listLeft = 100;
        context.listTop = 1000;
        context.listRight = 2200;
        context.listBottom = 3000;
        context.rowHeight = 60;
        context.textOffset = 15;
        list = PressNewList();
    }
    void TearDown() override {
        PressDisposeList(list);
        CalendarTest::TearDown();
    }
    // The extra 1 puts a y on a row's bottom line in the row above it: 1060 gives 59 / 60 = 0, and
    // 1061 is the first y of row 1.
    static int RowOf(int32_t y) { return (y - 1000 - 1) / 60; }  // a baseline or a bottom line
    // Keeps the order of drawing, which lets the tests index a row's time, description and
    // priority as 0, 1 and 2.
    std::vector<Op> TextsOnRow(int row) const {
        std::vector<Op> out;
        for (const auto& op : Texts())
            if (RowOf(op.y0) == row) out.push_back(op);
        return out;
    }
    std::vector<std::string> StringsOnRow(int row) const {
        std::vector<std::string> out;
        for (const auto& op : TextsOnRow(row)) out.push_back(op.text);
        return out;
    }
    // Matches a fill by its top edge, which must lie exactly on the row's top: 1060 for row 1.
    int Fills(int row) const {
        return static_cast<int>(std::count_if(canvas.ops.begin(), canvas.ops.end(), [row](const Op& op) {
            return op.kind == WeftRecordingCanvas::FILL && op.y0 == 1000 + 60 * row;
        }));
    }
    // Goes by the picture's top, so no 1 is taken off as in RowOf: a top of 1120 counts for row 2,
    // not row 1.
    std::vector<Op> Graphics(int row) const {
        std::vector<Op> out;
        for (const auto& op : canvas.ops)
            if (op.kind == WeftRecordingCanvas::GRAPHIC && (op.y0 - 1000) / 60 == row) out.push_back(op);
        return out;
    }
    // Counts separate horizontal segments, so a writing row whose bottom line comes in three parts
    // gives 3.
    int BottomLines(int row) const {
        int32_t y = 1000 + 60 * (row + 1);
        return static_cast<int>(std::count_if(canvas.ops.begin(), canvas.ops.end(), [y](const Op& op) {
            return op.kind == WeftRecordingCanvas::LINE && op.y0 == y && op.y1 == y;
        }));
    }

    // next comes back as the list index where the following page goes on. The closing 99 is a
    // marker that must return as error.argument when a request fails.
    void Draw(int16_t rows, int16_t& next, int dayHeaders = 1, int noFirstHeader = 0, int strikeDone = 1) {
        drawOverflow(&context, leftover, columns, rows, list, &next, dayHeaders, noFirstHeader, strikeDone, 99);
    }

    FakeEngine engine;
    PressContext context;
    PressList list = nullptr;
    // Takes the part of a description that did not fit its row; the continuation row draws it and
    // empties the buffer.
    char leftover[PRESS_LEFTOVER_SIZE];
    const int32_t columns[4] = {100, 200, 1800, 2000};
};

// Numbers start at 10, so up to a count of 90 each word has six characters, and 30 words make 30 *
// 6 + 29 = 209. No two words are alike, so a prefix comparison shows exactly where a text was cut.
std::string Words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " word" : "word") + std::to_string(10 + i);
    return text;
}

TEST_F(Activities, APageOfRowsWithHeadersTimesAndTheLeftoverContinuation) {
    engine.contacts[77] = Contact("Acme", "Jane Roe", "ignored for type 1");
    engine.activities[1] = Activity(25, 9 * 60, 60, "Budget", 1, 77, 0, 2);
    engine.activities[2] = Activity(25, 23 * 60 + 30, 45, "Late call", 0, 0, 1);
    engine.activities[3] = Activity(26, PRESS_NO_TIME, 0, "Timeless one", 2, 0, 0, 0);
    engine.activities[4] = Activity(26, 8 * 60, 1440, "Conference", 1);
    engine.activities[5] = Activity(26, 13 * 60 + 15, 0, Words(30), 3);
    // Positive values are activity ids; -1, -2 and -3 stand for the overflow, timeless and new
    // section headers. The nine entries take twelve rows: nine of their own, two for the day
    // headers and one for the continuation of activity 5. That leaves rows 12 to 15 blank.
    for (int32_t v : {-1, 1, 2, 3, -2, 4, 5, -3, 6}) ASSERT_TRUE(AddToList(list, v));
    int16_t next = 0;
    Draw(16, next);

    EXPECT_EQ(next, 9);
    // Row 0: the context's day.
    EXPECT_EQ(StringsOnRow(0), (std::vector<std::string>{"25", "Wednesday"}));
    EXPECT_EQ(TextsOnRow(0)[0].x0, 100);
    // Right aligned with a margin of 10: nine bold letters of 24 take 216, so the name starts at
    // 1974.
    EXPECT_EQ(TextsOnRow(0)[1].x0, 2200 - 10 - 9 * 24);
    EXPECT_EQ(TextsOnRow(0)[0].y0, 1045);
    EXPECT_EQ(TextsOnRow(0)[0].style, WEFT_STYLE_BOLD);
    EXPECT_EQ(Fills(0), 1);
    EXPECT_EQ(StringsOnRow(1), (std::vector<std::string>{"Overflow Activities."}));
    EXPECT_EQ(TextsOnRow(1)[0].x0, 200);
    EXPECT_EQ(Fills(1), 1);
    // Row 2: time, another contact's name, the regarding text, high priority in bold.
    EXPECT_EQ(StringsOnRow(2), (std::vector<std::string>{"9:00AM - 10:00AM", " - Jane Roe - Budget", "High"}));
    // The time is inset 5 units from its column. The description starts 10 units after the width
    // of the time's 16 characters: 260 + 320 + 10 = 590.
    EXPECT_EQ(TextsOnRow(2)[0].x0, 265);
    EXPECT_EQ(TextsOnRow(2)[1].x0, 260 + 16 * 20 + 10);
    EXPECT_EQ(TextsOnRow(2)[2].style, WEFT_STYLE_BOLD);
    // Centred in the 390 units from the priority column to 10 short of the list's right edge: 96
    // units of bold text leave 294, half on each side, so x is 1947.
    EXPECT_EQ(TextsOnRow(2)[2].x0, 1800 + (390 - 4 * 24) / 2);
    EXPECT_EQ(Graphics(2).size(), 1u);
    EXPECT_EQ(Graphics(2)[0].text, "meeting");
    EXPECT_EQ(Graphics(2)[0].x0, 210);
    // Row 3: past midnight, done: struck out with a check mark.
    EXPECT_EQ(StringsOnRow(3), (std::vector<std::string>{"11:30PM - 12:15AM", " - Late call", "Med"}));
    EXPECT_EQ(TextsOnRow(3)[1].style, WEFT_STYLE_STRIKE);
    ASSERT_EQ(Graphics(3).size(), 2u);
    EXPECT_EQ(Graphics(3)[0].text, "call");
    EXPECT_EQ(Graphics(3)[1].text, "check");
    EXPECT_EQ(Graphics(3)[1].x0, 110);
    // Row 4: the next day's header, then its timeless activity on row 5.
    EXPECT_EQ(StringsOnRow(4), (std::vector<std::string>{"26", "Thursday"}));
    EXPECT_EQ(StringsOnRow(5), (std::vector<std::string>{"Timeless one", "Low"}));
    // Without a time there is neither a separator nor a gap, so the text starts right at the time
    // column.
    EXPECT_EQ(TextsOnRow(5)[0].x0, 260);
    EXPECT_EQ(StringsOnRow(6), (std::vector<std::string>{"Timeless Activities"}));
    // Row 7: a day or more shows the duration.
    EXPECT_EQ(StringsOnRow(7), (std::vector<std::string>{"8:00AM - 1 day", " - Conference", "Med"}));
    // Rows 8 and 9: a description too long for its row continues at the time
    // column, cut with "...".
    auto row8 = TextsOnRow(8);
    ASSERT_EQ(row8.size(), 3u);
    EXPECT_EQ(row8[0].text, "1:15PM");
    // "1:15PM" takes 120 units, so the description starts at 390 and has 1400 units left, room for
    // 70 characters.
    int32_t x = 260 + 6 * 20 + 10;
    EXPECT_EQ(row8[1].x0, x);
    EXPECT_LE(static_cast<int32_t>(row8[1].text.size()) * 20, 1790 - x);
    EXPECT_EQ(row8[1].text.rfind(" - word10 word11", 0), 0u);
    auto row9 = TextsOnRow(9);
    ASSERT_EQ(row9.size(), 1u);
    EXPECT_EQ(row9[0].x0, 270);
    // The continuation starts 10 units in and has 1510 units to use, at most 75 characters with
    // the dots. The lower bound of 60 that follows shows that it fills the width instead of
    // stopping early.
    EXPECT_LE(static_cast<int32_t>(row9[0].text.size()) * 20, 1790 - 260 - 20);
    EXPECT_GT(row9[0].text.size(), 60u);
    EXPECT_EQ(row9[0].text.substr(row9[0].text.size() - 3), "...");
    // The row breaks at a space that neither part draws, so one is put back between them. With the
    // dots taken off, the two parts must be a prefix of the whole description; a lost or repeated
    // word would break the match.
    std::string shown = row8[1].text + " " + row9[0].text.substr(0, row9[0].text.size() - 3);
    EXPECT_EQ((" - " + Words(30)).rfind(shown, 0), 0u) << "the continuation picks up where the row was cut";
    EXPECT_STREQ(leftover, "") << "the rest is dropped once drawn";
    // Row 10: "New Activities"; row 11: activity 6 fails, and the row stays
    // empty rather than repeating activity 5.
    EXPECT_EQ(StringsOnRow(10), (std::vector<std::string>{"New Activities"}));
    EXPECT_TRUE(StringsOnRow(11).empty());
    EXPECT_TRUE(Graphics(11).empty());
    // Activity 6 is the one id in the list that the engine lacks, so a higher count would mean
    // that another request failed too.
    EXPECT_EQ(context.error.count, 1);
    EXPECT_EQ(context.error.code, PRESS_ERROR_ACTIVITY);
    EXPECT_EQ(context.error.argument, 99);
    // Rows 12 and 14 (the parity of row 10) get three writing lines.
    for (int row : {12, 13, 14, 15}) EXPECT_EQ(BottomLines(row), row % 2 == 0 ? 3 : 0) << row;
    EXPECT_EQ(BottomLines(2), 1) << "an activity's row has its check-box line";
}

TEST_F(Activities, HeadersThatWouldFallOnTheLastRowEndThePage) {
    engine.activities[1] = Activity(25, 600, 0, "one");
    engine.activities[2] = Activity(26, 600, 0, "two");
    for (int32_t v : {1, -2}) ASSERT_TRUE(AddToList(list, v));
    int16_t next = 0;
    // Activity 1 takes row 0, and the timeless header would land on row 1, the last, with no row
    // beneath it for an activity. The page ends there, and next points at the header so that the
    // following page can begin with it.
    Draw(2, next, 0);
    EXPECT_EQ(next, 1) << "the section header waits for the next page";
    EXPECT_TRUE(StringsOnRow(1).empty());

    // The second page uses the same coordinates, so the first page's operations would otherwise
    // show up in its rows.
    canvas.ops.clear();
    PressList days = PressNewList();
    for (int32_t v : {1, 2}) ASSERT_TRUE(AddToList(days, v));
    next = 0;
    // Called directly because Draw passes the fixture's own list. The first activity's day header
    // takes row 0 and the activity row 1, so activity 2 on the 26th, which needs another header,
    // is left for the next page.
    drawOverflow(&context, leftover, columns, 2, days, &next, 1, 1, 0, 0);
    EXPECT_EQ(next, 1) << "a new day's header does not fit the last row";
    EXPECT_EQ(StringsOnRow(0), (std::vector<std::string>{"25", "Wednesday"}))
        << "with no first header the first activity brings its own";
    PressDisposeList(days);
}

TEST_F(Activities, TheStopFlagEndsTheList) {
    engine.activities[1] = Activity(25, 600, 0, "one");
    for (int32_t v : {1, 1, 1}) ASSERT_TRUE(AddToList(list, v));
    // Set before the call, so the list ends ahead of its first entry and next stays 0.
    context.stop = 1;
    int16_t next = 0;
    Draw(5, next, 0);
    EXPECT_EQ(next, 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(Activities, TimeTexts) {
    // The end time wraps at midnight: 10:30 is minute 630, plus 1400 is 2030, less 1440 is 590,
    // shown as 9:50AM. Hours 0 and 12 both print as 12 and differ by AM and PM. The rows with
    // useActivityFont 0 show the start alone, whatever the duration.
    const struct {
        int16_t hour, minutes;
        int32_t duration;
        int useActivityFont;
        int16_t rightAligned;
        const char* text;
    } cases[] = {
        {9, 5, 0, 1, 0, "9:05AM"},
        {0, 0, 30, 1, 0, "12:00AM - 12:30AM"},
        {12, 0, 90, 1, 0, "12:00PM - 1:30PM"},
        {23, 30, 45, 1, 0, "11:30PM - 12:15AM"},
        {10, 30, 1400, 1, 0, "10:30AM - 9:50AM"},
        {10, 0, 1440, 1, 0, "10:00AM - 1 day"},
        {23, 30, 1430, 1, 0, "11:30PM - 23 hr 50 min"},
        {10, 0, 60, 1, 1, "10:00AM"},  // right aligned: the start alone
        {10, 30, 60, 0, 0, "10:30 AM"},
        {12, 30, 60, 0, 0, "12 PM"},  // the toolkit's text without minutes at noon
        {10, 0, 0, 0, 0, "10 AM"},
    };
    for (const auto& c : cases) {
        canvas.ops.clear();
        // drawTheTime takes the duration from the context's activity, not as an argument, so it
        // has to be set before the call.
        context.activity.duration = c.duration;
        int width = drawTheTime(&context, c.hour, c.minutes, 300, 0, 1000, 500, c.useActivityFont, c.rightAligned);
        auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u) << c.text;
        EXPECT_EQ(texts[0].text, c.text);
        int per = c.useActivityFont ? 20 : 25;
        EXPECT_EQ(width, static_cast<int>(std::strlen(c.text)) * per) << c.text;
        // Left-aligned text is inset 5 from 300. Right-aligned text ends exactly at 1000:
        // "10:00AM" is 140 wide and starts at 860.
        EXPECT_EQ(texts[0].x0, c.rightAligned ? 1000 - width : 305) << c.text;
        // In the activity font the baseline lies textOffset, 15, above the given 500; in the
        // normal font it is 500 itself.
        EXPECT_EQ(texts[0].y0, c.useActivityFont ? 485 : 500) << c.text;
    }
    canvas.ops.clear();
    // A negative hour means no time: nothing is drawn and the width is 0.
    EXPECT_EQ(drawTheTime(&context, -1, 0, 300, 0, 1000, 500, 1, 0), 0);
    EXPECT_TRUE(canvas.ops.empty());

    // The Windows setting iTime = 1 selects the 24-hour clock, without AM or PM. It comes after
    // the table, whose texts need the 12-hour clock.
    ASSERT_TRUE(WriteProfileString("intl", "iTime", "1"));
    context.activity.duration = 45;
    (void)drawTheTime(&context, 23, 30, 300, 0, 1000, 500, 1, 0);  // the width is checked above
    EXPECT_EQ(Texts().back().text, "23:30 - 0:15");
}

TEST_F(Activities, DescriptionsFromTheContactTexts) {
    engine.contacts[5] = Contact("Acme", "Jane Roe", "Sales");
    engine.contacts[6] = Contact("Acme", "", "");
    engine.contacts[7] = Contact("", "", "");
    // Type 1 shows the second contact text alone, type 0 the second and third. PRESS_COMPANY_FIRST
    // puts the first in front, and a contact without a second text falls back to the first. An
    // empty part brings no separator of its own; a leading " - " appears where the activity has a
    // start time.
    const struct {
        int32_t contact;
        int16_t flags, type;
        int32_t start;
        const char* regarding;
        const char* text;
    } cases[] = {
        {5, 0, 1, 600, "Lunch", " - Jane Roe - Lunch"},
        {5, PRESS_COMPANY_FIRST, 1, 600, "", " - Acme - Jane Roe"},
        {5, 0, 0, PRESS_NO_TIME, "", "Jane Roe - Sales"},
        {6, 0, 1, PRESS_NO_TIME, "Call back", "Acme - Call back"},
        {1, 0, 1, 600, "Own contact", " - Own contact"},  // the printed contact is not repeated
        {0, 0, 1, PRESS_NO_TIME, "Plain", "Plain"},
        {0, 0, 1, PRESS_NO_TIME, "", ""},
        // A contact without texts: no separator before the regarding text,
        // except the one that follows a time.
        {7, 0, 1, PRESS_NO_TIME, "Unnamed", "Unnamed"},
        {7, 0, 1, 600, "Unnamed", " - Unnamed"},
    };
    for (const auto& c : cases) {
        canvas.ops.clear();
        context.contactFlags = c.flags;
        context.activity = Activity(25, c.start, 0, c.regarding, c.type, c.contact);
        drawActivityDesc(&context, leftover, columns, 400, 0, 1790, 1060, 0, 0);
        auto texts = TextStrings();
        // Even the case with nothing to say draws an empty text, so index 0 must exist.
        ASSERT_GE(texts.size(), 1u) << c.text;
        EXPECT_EQ(texts[0], c.text);
    }
}

TEST_F(Activities, AFailedContactRequestLeavesNoTextsOfThePreviousContact) {
    engine.contacts[5] = Contact("Acme", "Jane Roe", "");
    context.activity = Activity(25, PRESS_NO_TIME, 0, "First", 1, 5);
    drawActivityDesc(&context, leftover, columns, 400, 0, 1790, 1060, 0, 7);
    EXPECT_EQ(TextStrings()[0], "Jane Roe - First");
    canvas.ops.clear();
    // Id 8 is not in the engine, so its request writes no texts. "Jane Roe" from the call before
    // must not appear in front of "Second", and the 7 passed in must come back as the error's
    // argument.
    context.activity = Activity(25, PRESS_NO_TIME, 0, "Second", 1, 8);
    drawActivityDesc(&context, leftover, columns, 400, 0, 1790, 1060, 0, 7);
    EXPECT_EQ(TextStrings()[0], "Second");
    EXPECT_EQ(context.error.count, 1);
    EXPECT_EQ(context.error.code, PRESS_ERROR_CONTACT);
    EXPECT_EQ(context.error.argument, 7);
}

TEST_F(Activities, TheLeftoverBufferKeepsItsCapacity) {
    // Four full texts make a description far longer than the buffer.
    PressContactTexts big{};
    // One byte less than the size keeps the last zero of the initialisation as the text's end.
    std::memset(big.first, 'f', PRESS_TEXT_SIZE - 1);
    std::memset(big.second, 's', PRESS_TEXT_SIZE - 1);
    std::memset(big.third, 't', PRESS_TEXT_SIZE - 1);
    engine.contacts[9] = big;
    // Together with type 0 this brings in the three contact texts; the regarding text is the
    // fourth.
    context.contactFlags = PRESS_COMPANY_FIRST;
    context.activity = Activity(25, 600, 0, "", 0, 9);
    std::memset(context.activity.regarding, 'r', PRESS_TEXT_SIZE - 1);
    // The 64 extra bytes are a guard behind the size the call may use. The '#' filling holds no
    // zero, so strlen stops at one that the call wrote: a length of PRESS_LEFTOVER_SIZE - 1 means
    // the buffer was filled to capacity and ended properly.
    std::vector<char> buffer(PRESS_LEFTOVER_SIZE + 64, '#');
    drawActivityDesc(&context, buffer.data(), columns, 400, 0, 1790, 1060, 0, 0);
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(PRESS_LEFTOVER_SIZE - 1));
    EXPECT_EQ(std::count(buffer.begin() + PRESS_LEFTOVER_SIZE, buffer.end(), '#'), 64) << "nothing past the buffer";
}

TEST_F(Activities, ACutLeftoverShowsOnlyTheDotsThatFit) {
    // At 460 the room is 460 - 300 - 20 = 140, which holds four letters and three dots. With room
    // for fewer than three characters the dots themselves are cut, and the 10 units left at 330
    // hold none. "abc" needs 60 of its 80 units and stays whole, without dots.
    const struct {
        const char* text;
        int right;  // the text may use right - 300 - 20
        const char* shown;
    } cases[] = {
        {"abcdefgh", 460, "abcd..."},  // 140: seven characters
        {"abcdefgh", 360, ".."},       // 40: two characters
        {"abcdefgh", 340, "."},       {"abcdefgh", 330, ""}, {"abc", 400, "abc"},
    };
    for (const auto& c : cases) {
        canvas.ops.clear();
        // drawLeftOver empties the text it is given, so it needs a writable copy, not the table's
        // string literal.
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        // 0 reports that there was a leftover, even when no character of it fitted; the empty
        // buffer after the loop gives 1 and draws nothing.
        EXPECT_EQ(drawLeftOver(&context, text, 300, 0, c.right, 1060, 0), 0) << c.text;
        EXPECT_STREQ(text, "");
        auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u) << c.right;
        EXPECT_EQ(texts[0].text, c.shown) << c.right;
        EXPECT_EQ(texts[0].x0, 310);
        EXPECT_EQ(texts[0].y0, 1045);
    }
    char empty[4] = "";
    canvas.ops.clear();
    EXPECT_EQ(drawLeftOver(&context, empty, 300, 0, 1000, 1060, 0), 1);
    EXPECT_TRUE(canvas.ops.empty());
}

TEST_F(Activities, SavedIdsGoToTheListInOrderWithinTheBlock) {
    // Room for five 32-bit ids, the limit that the second save runs into.
    HGLOBAL ids = WeftNewHandle(5 * 4);
    auto* values = static_cast<int32_t*>(WeftLockHandle(ids));
    for (int i = 0; i < 5; ++i) values[i] = 100 + i;
    (void)GlobalUnlock(ids);  // filled
    // The range is half open: 1 up to but not including 4 gives 101, 102 and 103. Asking for 3 to
    // 9 then gives 103 and 104, so an id may stand in the list twice, and the call with a null
    // list adds nothing.
    saveToOverflowList(ids, 1, 4, list);
    saveToOverflowList(ids, 3, 9, list);  // stops at the block's end
    saveToOverflowList(ids, 0, 5, nullptr);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < CountList(list); ++i) {
        int32_t v = 0;
        ASSERT_TRUE(GetFromList(list, i, &v));
        got.push_back(v);
    }
    EXPECT_EQ(got, (std::vector<int32_t>{101, 102, 103, 103, 104}));
    // Saving leaves the block with its owner, so it is freed here, after the last use.
    WeftDisposeHandle(ids);
}

}  // namespace
