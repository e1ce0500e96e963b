// Code page 1252 case mapping, the font list, and measures through the width
// tables at the screen's and the printer's resolution.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "outside/weft/weft_canvas.h"

namespace {

// Checks case mapping, the font list, text measuring and justification through the public calls.
// The measuring tests put recording canvases in place of screen and printer, whose simple fixed
// widths let the expected numbers be worked out by hand. A small guard type swaps the canvases in
// and restores the former ones, since the library keeps them as shared state. Where a real Pango
// canvas is measured, the tests compare widths with each other and not with fixed values.
TEST(WeftCharacters, CaseAndLettersFollowCodePage1252WhateverTheLocale) {
    (void)setlocale(LC_ALL, "C");  // the C locale knows no letters above 127
    struct Case {
        unsigned char upper, lower;
    };
    // Besides the ends of the regular ranges, the list holds pairs that are not 32 apart: 0x8A and
    // 0x9A differ by 16, 0x9F and 0xFF by 96.
    const Case pairs[] = {{'A', 'a'},   {'Z', 'z'},   {0xC0, 0xE0}, {0xC9, 0xE9}, {0xDE, 0xFE},
                          {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
    for (const Case& c : pairs) {
        EXPECT_EQ(WeftToLower(c.upper), c.lower) << int(c.upper);
        EXPECT_EQ(WeftToUpper(c.lower), c.upper) << int(c.lower);
        EXPECT_TRUE(WeftIsAlphaNum(c.upper));
        EXPECT_TRUE(WeftIsAlphaNum(c.lower));
    }
    // Signs and letters without a partner keep their byte.
    for (int c : {0xD7, 0xF7, 0xDF, 0xB5, 0x31, 0x20, 0x80, 0xA0}) {
        EXPECT_EQ(WeftToLower(static_cast<unsigned char>(c)), c) << c;
        EXPECT_EQ(WeftToUpper(static_cast<unsigned char>(c)), c) << c;
    }
    for (int c : {0x30, 0x39, 0xDF, 0xB5, 0xAA, 0x83}) EXPECT_TRUE(WeftIsAlphaNum(static_cast<unsigned char>(c))) << c;
    // 0xD7 and 0xF7 lie 32 apart among the accented letters, so a table that paired the whole
    // range would fail here.
    for (int c : {0x20, 0x2D, 0x5F, 0xD7, 0xF7, 0xA0, 0x80, 0x92, 0xB4, 0})
        EXPECT_FALSE(WeftIsAlphaNum(static_cast<unsigned char>(c))) << c;

    char text[] = "Cr\xC8me \xDF\x9A";
    // Five bytes reach the end of the first word. The last byte, 0x9A, would become 0x8A if the
    // count were ignored.
    WeftUpperText(text, 5);
    EXPECT_STREQ(text, "CR\xC8ME \xDF\x9A") << "only the counted bytes";
    WeftLowerText(text, static_cast<long>(std::strlen(text)));
    EXPECT_STREQ(text, "cr\xE8me \xDF\x9A");
    EXPECT_EQ(WeftCompareStrings("Times New Roman", "times new ROMAN"), 0);
    EXPECT_EQ(WeftCompareStrings("\xC9tude", "\xE9TUDE"), 0);
    // The shorter string ends where the longer has a space, and the terminator sorts below it.
    EXPECT_EQ(WeftCompareStrings("Arial", "Arial Black"), -1);
    EXPECT_EQ(WeftCompareStrings("b", "A"), 1);
}

TEST(WeftFonts, TheListComesFromFontconfigSortedAndOnce) {
    int n = WeftCountFonts();
    ASSERT_GT(n, 0);
    // Starting from an empty name, the strict comparison below also fails on an empty first entry.
    char name[64], before[64] = "";
    bool liberation = false;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(WeftGetFontName(i, name));
        EXPECT_LT(std::strcmp(before, name), 0) << "sorted, no repeats";
        std::strcpy(before, name);
        liberation |= std::strcmp(name, "Liberation Sans") == 0;
    }
    EXPECT_TRUE(liberation) << "the families the canvases draw with";
    EXPECT_FALSE(WeftGetFontName(n, name));
    EXPECT_FALSE(WeftGetFontName(-1, name));
}

// Holds the canvases that were set before, as returned by the setters, and puts them back when the
// test leaves its scope, also after a failed ASSERT.
struct Canvases {
    WeftCanvas* screen;
    WeftCanvas* printer;
    Canvases(WeftCanvas* s, WeftCanvas* p) : screen(WeftSetCanvas(s)), printer(WeftSetPrinterMetrics(p)) {}
    ~Canvases() {
        WeftSetCanvas(screen);
        WeftSetPrinterMetrics(printer);
        // Turned off whatever the test did, so later tests measure on the screen again.
        WeftSetPrinterWidths(0);
    }
};

TEST(WeftFonts, MeasuresAreDeviceUnitsOfTheScreenOrThePrinter) {
    // At 300 dpi device units equal layout units, so the screen's numbers pass through unchanged,
    // and at 600 dpi they double.
    WeftRecordingCanvas screen(300), printer(600);
    // Declared after the canvases so that it is destroyed before them, and the library is not left
    // pointing at dead objects.
    Canvases set(&screen, &printer);
    WeftFontRecord font{"Liberation Sans", 40, 0, 1};
    WeftSetFont(&font);
    WeftFontInfo info;
    WeftFontMetrics(&info);
    EXPECT_EQ(info.ascent, 30);
    EXPECT_EQ(info.descent, 10);
    EXPECT_EQ(WeftCharWidth('x'), 20);
    EXPECT_EQ(WeftStringWidth("abc"), 60);
    // Four bytes are counted, but the zero byte has width 0, leaving three characters of 20.
    EXPECT_EQ(WeftTextWidth("ab\0d", 4), 60) << "a NUL byte is no character";
    EXPECT_EQ(WeftSetPrinterWidths(1), 0);
    WeftFontMetrics(&info);
    EXPECT_EQ(info.ascent, 60) << "at 600 dpi";
    EXPECT_EQ(WeftStringWidth("abc"), 120);
    // Drawing still goes to the screen, and the pen moves by the layout width
    // of what the printer measured.
    WeftMoveTo(100, 200);
    // The printer measures 120 units at 600 dpi, which is 60 layout units, so the pen goes from
    // 100 to 160.
    WeftDrawString("abc");
    WeftPoint pen;
    WeftGetPen(&pen);
    EXPECT_EQ(pen.x, 160);
    EXPECT_EQ(printer.ops.size(), 0u);
    ASSERT_EQ(screen.ops.size(), 1u);
    EXPECT_EQ(WeftSetPrinterWidths(0), 1);
}

TEST(WeftFonts, TheWidthCacheAnswersAsTheDeviceDoes) {
    WeftRecordingCanvas screen;
    Canvases set(&screen, nullptr);
    // The names differ only in case, so it is the style that must give the second table.
    WeftFontRecord plain{"Liberation Serif", 50, 0, 0}, bold{"LIBERATION SERIF", 50, WEFT_STYLE_BOLD, 0};
    WeftSetFont(&plain);
    EXPECT_EQ(WeftStringWidth("Hello"), 125);
    WeftSetFont(&bold);
    EXPECT_EQ(WeftStringWidth("Hello"), 150);
    WeftSetFont(&plain);
    EXPECT_EQ(WeftStringWidth("Hello, again"), 300);
    // The third measure finds the first table again, so only two were filled. The widths above are
    // 5 times 25, 5 times 30 and 12 times 25.
    EXPECT_EQ(screen.widthMeasures, 2) << "one table per family, size and style";

    // Pango's widths, cached and uncached, for every character of both styles.
    auto pdf = WeftCairoCanvas::OpenPng("/nonexistent/unused", 100, 100, 96);
    ASSERT_TRUE(pdf);
    for (const WeftFontRecord& font : {plain, bold}) {
        int32_t uncached[256];
        pdf->DeviceCharWidths(font, uncached);
        const int32_t* cached = pdf->CachedCharWidths(font);
        for (int c = 0; c < 256; ++c) EXPECT_EQ(cached[c], uncached[c]) << c;
        EXPECT_EQ(uncached[0x09], 0) << "tab";
        EXPECT_GT(uncached[0x57], uncached[0x69]) << "W, i";
        EXPECT_GT(uncached[0xC9], 0) << "E acute";
    }
    int32_t plainWidths[256];
    pdf->DeviceCharWidths(plain, plainWidths);
    EXPECT_GT(pdf->CachedCharWidths(bold)[0x6D], plainWidths[0x6D]) << "m";
}

TEST(WeftFonts, JustificationSpreadsTheExtraOverTheGaps) {
    WeftRecordingCanvas screen;
    Canvases set(&screen, nullptr);
    WeftFontRecord font{"Liberation Sans", 20, 0, 0};  // 10 units a character
    WeftSetFont(&font);
    // The three spaces of the next two runs get 3, 2 and 2 units.
    WeftSetJustification(7, 3);
    WeftMoveTo(0, 50);
    WeftDrawString("a b");
    WeftDrawString(" c d");  // the line's second run carries on
    WeftSetJustification(0, 0);
    // With justification off, the run is drawn in one piece and not split after its space.
    WeftDrawString(" e");
    ASSERT_EQ(screen.ops.size(), 6u);
    // Each step adds 10 per character plus the share of a space: 20 + 3 = 23, then 33, then 33 +
    // 10 + 2 = 45, then 45 + 20 + 2 = 67, then 77.
    const int32_t xs[] = {0, 23, 33, 45, 67, 77};
    const char* texts[] = {"a ", "b", " ", "c ", "d", " e"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(screen.ops[i].x0, xs[i]) << i;
        EXPECT_EQ(screen.ops[i].text, texts[i]) << i;
    }
    EXPECT_EQ(WeftStringWidth("a b"), 30) << "measures leave justification out";
}

}  // namespace
