// Drawing through the canvas (both backends), and date names and comparisons.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/weft/weft_canvas.h"
#include "testkit/temp_dir.h"

namespace {

TEST(WeftDrawing, CallsReachTheCanvasWithTheColourFontAndTextMode) {
    WeftRecordingCanvas canvas;
    WeftCanvas* before = WeftSetCanvas(&canvas);
    WeftSetColor2(WeftRGB(224, 224, 224));
    WeftRect r{10, 20, 110, 70};
    WeftFillRect(&r);
    WeftSetColor(1);
    WeftFontRecord font{"Liberation Sans", WeftConvertPointSize(6, 1), WEFT_STYLE_BOLD, 0};
    // 6 points are 6 * 300 / 72 = 25 units, and the next line converts them back.
    EXPECT_EQ(font.size, 25);
    EXPECT_EQ(WeftConvertPointSize(25, 0), 6);
    WeftSetFont(&font);
    int mode = WeftSetTextMode(WEFT_TEXT_TRANSPARENT);
    EXPECT_EQ(mode, WEFT_TEXT_OPAQUE);
    WeftMoveTo(5, 60);
    WeftDrawString("ab");
    WeftLineTo(200, 60);  // from where the text ended
    WeftFontInfo info;
    WeftFontMetrics(&info);
    EXPECT_EQ(info.ascent, 18);
    // Each character counts 14 in this font, whichever letter it is, which makes the pen position
    // further down predictable.
    EXPECT_EQ(WeftStringWidth("abc"), 3 * (12 + 2));
    // The canvas is a local and the drawing state holds a bare pointer to it. It is taken out
    // before the first ASSERT, which would leave the test early on failure.
    WeftSetCanvas(before);

    // Setting colour, font or mode and moving the pen record nothing; only the fill, the text and
    // the line do.
    ASSERT_EQ(canvas.ops.size(), 3u);
    EXPECT_EQ(canvas.ops[0].kind, WeftRecordingCanvas::FILL);
    // The fill keeps the colour current when it was made, though WeftSetColor(1) came after it.
    EXPECT_EQ(canvas.ops[0].rgb, WeftRGB(224, 224, 224));
    EXPECT_EQ(canvas.ops[1].kind, WeftRecordingCanvas::TEXT);
    EXPECT_EQ(canvas.ops[1].text, "ab");
    EXPECT_EQ(canvas.ops[1].style, WEFT_STYLE_BOLD);
    EXPECT_TRUE(canvas.ops[1].transparent);
    EXPECT_EQ(canvas.ops[2].kind, WeftRecordingCanvas::LINE);
    // The line starts at the pen: 5, plus two characters of 14.
    EXPECT_EQ(canvas.ops[2].x0, 5 + 28);
    EXPECT_EQ(canvas.ops[2].rgb, WeftRGB(0, 0, 0));
}

TEST(WeftDrawing, DateNamesWeekdaysAndComparisons) {
    char text[32];
    // Months count from 1 and weekdays from 0; the returned lengths leave out the NUL.
    EXPECT_EQ(WeftGetMonthString(2, 1, text, sizeof text), 8);
    EXPECT_STREQ(text, "February");
    EXPECT_EQ(WeftGetMonthString(12, 0, text, sizeof text), 3);
    EXPECT_STREQ(text, "Dec");
    EXPECT_EQ(WeftGetDayOfWeekString(3, 1, text, sizeof text), 9);
    EXPECT_STREQ(text, "Wednesday");
    WeftDateTime a{1996, 12, 25, 0, 0, 0}, b{1997, 1, 1, 13, 0, 0};
    EXPECT_EQ(WeftGetDayofTheWeek(&a), 3);
    EXPECT_EQ(WeftCompareDates(&a, &b), -1);
    EXPECT_EQ(WeftCompareDates(&b, &a), 1);
    WeftDateTime c{1997, 1, 1, 8, 30, 0};
    EXPECT_EQ(WeftCompareDates(&b, &c), 0) << "times are not compared";
    WeftSetToMinDate(&c);
    EXPECT_EQ(WeftCompareDates(&c, &a), -1);
    EXPECT_EQ(WeftNumToStr(-42, text), 3);
    EXPECT_STREQ(text, "-42");
}

class WeftCairo : public testkit::TempDirTest {};

TEST_F(WeftCairo, PngPagesAndAPdfJobAreWritten) {
    std::string base = File("page");
    {
        auto canvas = WeftCairoCanvas::OpenPng(base, 600, 300, 100);
        ASSERT_TRUE(canvas);
        WeftFontRecord font{"Liberation Sans", 50, 0, 0};
        // Both texts have two characters, so a fixed width per character would make them equal and
        // fail the next check.
        int32_t narrow = canvas->TextWidth("ii", font), wide = canvas->TextWidth("WW", font);
        EXPECT_GT(wide, narrow) << "Pango measures the real glyphs";
        EXPECT_GT(canvas->Metrics(font).ascent, 0);
        canvas->FillRect({0, 0, 300, 150}, WeftRGB(0, 0, 0));
        // Starts the second page, so the loop below expects two files, numbered from 1.
        canvas->NextPage();
        canvas->Text(10, 100, "Hello", font, WeftRGB(0, 0, 0), true);
        EXPECT_TRUE(canvas->Close());
    }
    for (const char* page : {"-1.png", "-2.png"}) {
        std::ifstream in(base + page, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The PNG signature is 8 bytes with the letters at offset 1. The size check comes first
        // because substr throws when its start lies past the end.
        ASSERT_GT(bytes.size(), 8u) << page;
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
    }
    // At 300 units to the inch this page is 8.5 by 11 inches.
    auto pdf = WeftCairoCanvas::OpenPdf(File("job.pdf"), 2550, 3300);
    ASSERT_TRUE(pdf);
    // The byte e9 is not valid UTF-8 by itself; the job must still close successfully with it in
    // the text.
    pdf->Text(300, 300, "Caf\xe9", {"Liberation Serif", 50, WEFT_STYLE_BOLD, 0}, WeftRGB(0, 0, 0), false);
    EXPECT_TRUE(pdf->Close());
    std::ifstream in(File("job.pdf"), std::ios::binary);
    // Sized beforehand because read fills existing bytes; a file that is too short leaves NULs and
    // fails the comparison.
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
}

}  // namespace
