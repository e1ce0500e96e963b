// The thumbnail month's display list with either first weekday, and the small
// drawing helpers.
#include <cstring>

#include "test_calendar.h"

namespace {

using calendar_test::CalendarTest;
using Op = WeftRecordingCanvas::Op;

class Thumbnail : public CalendarTest {
protected:
    void SetUp() override {
        CalendarTest::SetUp();
        // Clears the fields a test does not set, among them the month and day that mark today. The
        // activity font is given an italic style so that the style of 0 expected in the drawn
        // texts shows that it is not carried over.
        std::memset(&context, 0, sizeof context);
        context.activityFont = {"Liberation Sans", 42, WEFT_STYLE_ITALIC, 0};
        context.normalFont = {"Liberation Serif", 50, 0, 0};
    }
    // Draws September 1996 (the 1st a Sunday) in a box whose grid has rows of 77
    // and columns of 100 units: the month's line and name at 38, the weekday
    // letters on 125, week r of the days on 125 + 77 r.
    void Draw(int sundayFirst, int highlight = 0) {
        drawThumbNail(&context, CalendarDateFirst(1996, 9), CalendarDateSecond(20), WeftRect{0, 0, 720, 600}, highlight,
                      sundayFirst);
    }
    // Finds a day by its number below the weekday line; the height test keeps the heading and the
    // letters out. A day that was not drawn records a failure and yields an empty op with static
    // lifetime, so the reference stays valid and the test can go on.
    const Op& Day(int day) const {
        static const Op none{};
        for (const auto& op : canvas.ops)
            if (op.kind == WeftRecordingCanvas::TEXT && op.text == std::to_string(day) && op.y0 > 125) return op;
        ADD_FAILURE() << "no day " << day;
        return none;
    }
    // Integer division drops the centring offset within the cell. Day 14 at x 648 gives 638 / 100
    // = column 6, the last one.
    static int Column(const Op& op) { return (op.x0 - 10) / 100; }
    static int Row(const Op& op) { return (op.y0 - 125) / 77; }
    PressContext context;
};

TEST_F(Thumbnail, SundayFirstPutsTheFirstInTheFirstColumn) {
    Draw(1);
    ASSERT_FALSE(canvas.ops.empty());
    const Op& line = canvas.ops[0];
    EXPECT_EQ(line.kind, WeftRecordingCanvas::LINE);
    EXPECT_EQ(line.y0, 38);  // 6 points (25 units) have an ascent of 18, plus 20
    EXPECT_EQ(line.x1, 720);
    auto texts = Texts();
    // One month name, seven weekday letters and the thirty days of September, drawn in that order,
    // which the indexes below depend on.
    ASSERT_EQ(texts.size(), 1u + 7u + 30u);
    EXPECT_EQ(texts[0].text, "September");
    EXPECT_EQ(texts[0].x0, 0);
    EXPECT_EQ(texts[0].y0, 28);
    EXPECT_EQ(texts[0].fontSize, 25);
    EXPECT_EQ(texts[0].style, 0);
    const char* letters = "SMTWTFS";
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(texts[1 + k].text, std::string(1, letters[k]));
        EXPECT_EQ(texts[1 + k].x0, 10 + 100 * k + 44);  // one 12-unit letter centred in 100
        EXPECT_EQ(texts[1 + k].y0, 125);
    }
    EXPECT_EQ(Column(Day(1)), 0);
    EXPECT_EQ(Row(Day(1)), 1);
    EXPECT_EQ(Day(1).x0, 10 + 44);
    // Two digits are 24 units wide, so (100 - 24) / 2 = 38 is left before them.
    EXPECT_EQ(Day(14).x0, 10 + 600 + 38);  // two digits centred
    EXPECT_EQ(Row(Day(14)), 2);
    // With no empty cells before the 1st, day 30 has index 29: 29 % 7 = column 1 and 29 / 7 + 1 =
    // row 5.
    EXPECT_EQ(Column(Day(30)), 1);
    EXPECT_EQ(Row(Day(30)), 5);
}

TEST_F(Thumbnail, MondayFirstLeavesSixEmptyCellsBeforeASunday) {
    Draw(0);
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u + 7u + 30u);
    const char* letters = "MTWTFSS";
    for (int k = 0; k < 7; ++k) EXPECT_EQ(texts[1 + k].text, std::string(1, letters[k]));
    EXPECT_EQ(Column(Day(1)), 6);
    EXPECT_EQ(Row(Day(1)), 1);
    EXPECT_EQ(Column(Day(2)), 0);
    EXPECT_EQ(Row(Day(2)), 2);
    // Six empty cells put day 30 at index 6 + 29 = 35, which is column 0 of a sixth row.
    EXPECT_EQ(Column(Day(30)), 0);
    EXPECT_EQ(Row(Day(30)), 6);
}

// March 1996 starts on a Friday, so four cells stay empty. Day 31 has index 4 + 30 = 34, giving
// column 6 and row 34 / 7 + 1 = 5.
TEST_F(Thumbnail, MondayFirstForAMonthStartingOnFriday) {
    drawThumbNail(&context, CalendarDateFirst(1996, 3), CalendarDateSecond(1), WeftRect{0, 0, 720, 600}, 0, 0);
    EXPECT_EQ(Column(Day(1)), 4);
    EXPECT_EQ(Column(Day(31)), 6);
    EXPECT_EQ(Row(Day(31)), 5);
}

// Today comes from the context, not from the date passed in: Draw passes the 20th, yet the 17th is
// marked. The mark needs both the highlight argument and a context month equal to the drawn one.
TEST_F(Thumbnail, TodayIsBoldAndUnderlinedOnlyInItsMonth) {
    context.month = 9;
    context.day = 17;
    Draw(1, 1);
    for (const auto& op : Texts()) EXPECT_EQ(op.style, op.text == "17" ? 5 : 0) << op.text;
    canvas.ops.clear();
    Draw(1, 0);
    for (const auto& op : Texts()) EXPECT_EQ(op.style, 0) << op.text;
    canvas.ops.clear();
    context.month = 10;
    Draw(1, 1);
    for (const auto& op : Texts()) EXPECT_EQ(op.style, 0) << op.text;
    WeftFontRecord after;
    WeftGetFont(&after);
    EXPECT_STREQ(after.name, "Liberation Serif") << "the context's font is restored";
}

TEST_F(CalendarTest, GreyFillsCentredGraphicsAndRowsMovedDown) {
    WeftSetColor(2);
    WeftRect r{0, 0, 100, 50};
    grayOutRect(&r);
    ASSERT_EQ(canvas.ops.size(), 1u);
    EXPECT_EQ(canvas.ops[0].rgb, WeftRGB(224, 224, 224));
    EXPECT_EQ(WeftGetColor(), WeftRGB(0, 0, 0));

    WeftGraphic graphic = WeftNewGraphic(40, 40, nullptr, 0, 0, "icon");
    // A null graphic draws nothing, so the count of two ops below covers the grey fill and the one
    // real graphic.
    drawCenteredGraphic(nullptr, &r);
    // Odd sizes show the rounding: (101 - 40) / 2 = 30 and (51 - 40) / 2 = 5, with the half unit
    // dropped.
    WeftRect box{0, 0, 101, 51};
    drawCenteredGraphic(graphic, &box);
    ASSERT_EQ(canvas.ops.size(), 2u);
    EXPECT_EQ(canvas.ops[1].kind, WeftRecordingCanvas::GRAPHIC);
    EXPECT_EQ(canvas.ops[1].x0, 30);
    EXPECT_EQ(canvas.ops[1].y0, 5);
    EXPECT_EQ(canvas.ops[1].x1, 70);
    WeftDisposeGraphic(graphic);

    PressContext context{};
    context.rowHeight = 60;
    for (int keep : {0, 1}) {
        // Each moved rectangle starts at its own old bottom and becomes one row high: 10 to 40
        // turns into 40 to 100, and 0 to 45 into 45 to 105. A non-zero keep argument leaves the
        // first rectangle alone.
        WeftRect a{1, 10, 2, 40}, b{3, 10, 4, 40}, c{5, 0, 6, 45};
        resizeStdRects(&context, &a, &b, &c, keep);
        EXPECT_EQ(b.top, 40);
        EXPECT_EQ(b.bottom, 100);
        EXPECT_EQ(c.top, 45);
        EXPECT_EQ(c.bottom, 105);
        EXPECT_EQ(a.top, keep ? 10 : 40);
        EXPECT_EQ(a.bottom, keep ? 40 : 100);
    }
}

}  // namespace
