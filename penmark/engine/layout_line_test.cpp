// Line layout with the recording canvas's fixed metrics at 300 and 600 dpi:
// breaks, indents, tabs, alignment, justification and line spacing give the
// same layout-unit records at both resolutions, and device fields scale.
#include <string>
#include <vector>

#include "layout_test_fixture.h"

namespace penmark_testing {
namespace {

// Lays out short texts and compares the resulting line records with values worked out by hand from
// 30-unit characters and 60-unit lines. One table-driven test covers breaks, tabs and
// justification; the others cover device placement of centred and right-aligned lines, spacing,
// corrected indents, tab lookup and mixed character styles. Expected numbers are in layout units,
// and Device turns them into the resolution under test, so one set serves both runs. Tests that
// lay out text append it, set formats, call LayoutAll and then read the records.
class LineLayout : public LayoutFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    LineLayout() : LayoutFixture(GetParam()) {}
    // At 300 dpi this returns its argument, and at 600 dpi it doubles it: 60 becomes 120.
    // Multiplying before dividing keeps both results exact.
    int32_t Device(int32_t layout) { return layout * GetParam() / 300; }
};

// An expected record. start and count are in characters, and count includes the space, tab or line
// end that closes the line. extra is the total width that justification shares out over the gaps.
struct Line {
    int32_t start, count, left, right, extra, gaps, tabs;
};

struct Case {
    const char* name;
    std::string text;
    int32_t width;  // of the line, layout units (30 per character)
    // first is added to left on a paragraph's first line: 60 and 30 start that line at 90 and the
    // next one at 60.
    int32_t left, first, alignment;
    // The stop's type decides what lands on it. With a stop at 600, a right tab ends "bbb" there,
    // a centre tab puts "bbbb" from 540 to 660, and a decimal tab ends "12" there, so ".50" runs
    // on to 690.
    std::vector<TabStop> tabs;
    std::vector<Line> lines;
};

const std::vector<Case>& Cases() {
    // Ten characters fit in 300 units. "aaa bbb ccc" needs eleven, so its first line falls back to
    // the last space and keeps 8 characters, 240 wide. In "aa bb cc " the trailing space is
    // ignored for justification: 8 characters take 240, and the 60 left over is shared by 2 gaps.
    static const std::vector<Case> cases = {
        {"break after the last space that fits",
         "aaa bbb ccc",
         300,
         0,
         0,
         ALIGN_LEFT,
         {},
         {{0, 8, 0, 240, 0, 0, 0}, {8, 3, 0, 90, 0, 0, 0}}},
        {"a word wider than the line breaks between characters",
         "abcdefghijklmn",
         300,
         0,
         0,
         ALIGN_LEFT,
         {},
         {{0, 10, 0, 300, 0, 0, 0}, {10, 4, 0, 120, 0, 0, 0}}},
        {"a word exactly as wide as the line fits",
         "abcdefghij",
         300,
         0,
         0,
         ALIGN_LEFT,
         {},
         {{0, 10, 0, 300, 0, 0, 0}}},
        {"trailing spaces do not count for justification",
         "aa bb cc dd ee",
         300,
         0,
         0,
         ALIGN_JUSTIFY,
         {},
         {{0, 9, 0, 300, 60, 2, 0}, {9, 5, 0, 150, 0, 0, 0}}},
        {"a line ended by a line break is justified",
         "aa bb\vcc",
         300,
         0,
         0,
         ALIGN_JUSTIFY,
         {},
         {{0, 6, 0, 300, 150, 1, 0}, {6, 2, 0, 60, 0, 0, 0}}},
        {"the last line of a paragraph is not justified",
         "aa bb\rcc",
         300,
         0,
         0,
         ALIGN_JUSTIFY,
         {},
         {{0, 6, 0, 180, 0, 0, 0}, {6, 2, 0, 60, 0, 0, 0}}},
        {"centred", "aaaa", 300, 0, 0, ALIGN_CENTER, {}, {{0, 4, 90, 210, 0, 0, 0}}},
        {"right aligned", "aaaa", 300, 0, 0, ALIGN_RIGHT, {}, {{0, 4, 180, 300, 0, 0, 0}}},
        {"first-line and left indents",
         "aaa bbbb",
         300,
         60,
         30,
         ALIGN_LEFT,
         {},
         {{0, 4, 90, 210, 0, 0, 0}, {4, 4, 60, 180, 0, 0, 0}}},
        {"a text ending with a paragraph end gets an empty last line",
         "aa\r",
         300,
         0,
         0,
         ALIGN_LEFT,
         {},
         {{0, 3, 0, 90, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0}}},
        {"without stops tabs go to whole inches", "a\tb", 900, 0, 0, ALIGN_LEFT, {}, {{0, 3, 0, 330, 0, 0, 1}}},
        {"a left indent after the position is the first stop",
         "a\tb",
         900,
         150,
         -150,
         ALIGN_LEFT,
         {},
         {{0, 3, 0, 180, 0, 0, 1}}},
        {"right tab", "a\tbbb", 900, 0, 0, ALIGN_LEFT, {{600, TAB_RIGHT, '.', 0}}, {{0, 5, 0, 600, 0, 0, 1}}},
        {"centre tab", "a\tbbbb", 900, 0, 0, ALIGN_LEFT, {{600, TAB_CENTER, '.', 0}}, {{0, 6, 0, 660, 0, 0, 1}}},
        {"decimal tab", "a\t12.50", 900, 0, 0, ALIGN_LEFT, {{600, TAB_CHARACTER, '.', 0}}, {{0, 7, 0, 690, 0, 0, 1}}},
        {"decimal tab without its character acts as a right tab",
         "a\t1250",
         900,
         0,
         0,
         ALIGN_LEFT,
         {{600, TAB_CHARACTER, '.', 0}},
         {{0, 6, 0, 600, 0, 0, 1}}},
        {"a stop past the right indent ends the line there",
         "aaaaaaaaaa\tb",
         300,
         0,
         0,
         ALIGN_LEFT,
         {},
         {{0, 11, 0, 300, 0, 0, 1}, {11, 1, 0, 30, 0, 0, 0}}},
        {"a tab line is not justified",
         "a\tb c",
         900,
         0,
         0,
         ALIGN_JUSTIFY,
         {{450, TAB_LEFT, '.', '.'}},
         {{0, 5, 0, 540, 0, 0, 1}}},
    };
    return cases;
}

TEST_P(LineLayout, BreakTabAndJustificationTable) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The loop reuses one document, and without this the text of the case before would still
        // be in it.
        Reset();
        Append(c.text);
        ParagraphFormat f = Narrow(c.width);
        f.leftIndent = c.left;
        f.firstIndent = c.first;
        f.alignment = c.alignment;
        f.tabCount = static_cast<int16_t>(c.tabs.size());
        for (size_t i = 0; i < c.tabs.size(); ++i) f.tabs[i] = c.tabs[i];
        Format(f);
        ASSERT_TRUE(doc.LayoutAll());
        std::vector<LineRecord> lines = Lines(0);
        // A wrong number of lines must stop the test here, because the loop below uses the same
        // index for both vectors.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            const Line& e = c.lines[i];
            EXPECT_EQ(lines[i].start, e.start);
            EXPECT_EQ(lines[i].count, e.count);
            EXPECT_EQ(lines[i].left, e.left);
            EXPECT_EQ(lines[i].right, e.right);
            EXPECT_EQ(lines[i].justifyExtra, e.extra);
            EXPECT_EQ(lines[i].justifyGaps, e.gaps);
            EXPECT_EQ(lines[i].justifyExtraDevice, Device(e.extra));
            EXPECT_EQ(lines[i].tabCount, e.tabs);
            EXPECT_EQ(lines[i].top, static_cast<int32_t>(i) * 60);
            EXPECT_EQ(lines[i].ascent, 45);
            EXPECT_EQ(lines[i].bottom, static_cast<int32_t>(i + 1) * 60);
            // Centred and right-aligned lines get their device left from device widths rather than
            // from the scaled layout value, so they have a test of their own.
            if (c.alignment == ALIGN_LEFT || c.alignment == ALIGN_JUSTIFY) {
                EXPECT_EQ(lines[i].leftDevice, Device(e.left));
            }
        }
        // The whole text stays on the first page, line ends counted.
        EXPECT_EQ(Page(0).charCount, Body()->length);
        EXPECT_EQ(Page(0).state, PAGESTATE_VALID);
        EXPECT_EQ(CheckEngineInvariants(doc), "");
    }
}

TEST_P(LineLayout, CentredAndRightLinesPlaceTheirDeviceLeftByDeviceWidths) {
    Append("aaaa\rbb");
    ParagraphFormat f = Narrow(300);
    f.alignment = ALIGN_CENTER;
    Format(f);
    ASSERT_TRUE(doc.LayoutAll());
    // The paragraph end is left out of the width being centred: "aaaa" counts as 120, not 150. At
    // 600 dpi this gives (600 - 240) / 2 = 180.
    EXPECT_EQ(Lines(0)[0].leftDevice, (Device(300) - Device(120)) / 2);
    f.alignment = ALIGN_RIGHT;
    Format(f);
    // LayoutAll returns without laying anything out when all pages are valid, so the pages must
    // lose that state for the new alignment to show.
    doc.InvalidateLayout(FALSE);
    ASSERT_TRUE(doc.LayoutAll());
    EXPECT_EQ(Lines(0)[0].leftDevice, Device(300) - Device(120));
    EXPECT_EQ(Lines(0)[1].left, 300 - 60);
}

TEST_P(LineLayout, LineSpacing) {
    struct Spacing {
        int32_t spacing, ascent, height;
    } table[] = {{SPACING_SINGLE, 45, 60}, {SPACING_ONEANDHALF, 45, 90}, {SPACING_DOUBLE, 45, 120}, {-300, 240, 300}};
    for (const Spacing& s : table) {
        SCOPED_TRACE(s.spacing);
        Reset();
        Append("a\rb\rc");
        ParagraphFormat f = doc.defaultParagraphFormat;
        f.spacing = s.spacing;
        Format(f);
        ASSERT_TRUE(doc.LayoutAll());
        std::vector<LineRecord> lines = Lines(0);
        ASSERT_EQ(lines.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(lines[i].top, i * s.height);
            EXPECT_EQ(lines[i].ascent, s.ascent);
            EXPECT_EQ(lines[i].bottom, (i + 1) * s.height);
        }
    }
}

// Layout writes the corrected indents back to the stored format. The test therefore reads the
// format through the paragraph run's index, as f still holds the old values.
TEST_P(LineLayout, IndentsThatDoNotFitAreCorrectedInTheDocument) {
    Append("aaa\rbbb");
    ParagraphFormat f = doc.defaultParagraphFormat;
    f.leftIndent = 1790;  // beyond the width less 75
    f.firstIndent = -10;
    f.rightIndent = -5;
    Format(f);
    ASSERT_TRUE(doc.LayoutAll());
    ParagraphFormat now;
    {
        CHandleLock<FormatRun> runs(Body()->paragraphRuns);
        doc.GetParagraphFormat(runs[0].index, &now);
    }
    EXPECT_EQ(now.leftIndent, 0);
    EXPECT_EQ(now.firstIndent, 0);
    EXPECT_EQ(now.rightIndent, 0);
    EXPECT_EQ(Lines(0)[1].left, 0);
    EXPECT_EQ(CheckEngineInvariants(doc), "");
}

TEST_P(LineLayout, TabStopsAndTheirLeaders) {
    ParagraphFormat f = doc.defaultParagraphFormat;
    f.tabCount = 2;
    f.tabs[0] = {450, TAB_RIGHT, '.', '.'};
    f.tabs[1] = {1200, TAB_LEFT, '.', 1};
    // A stop exactly on the limit still counts, as the probes from 450 and 1199 show.
    f.rightIndent = 600;  // the limit is 1200
    struct Probe {
        int32_t x;
        int32_t position, alignment;
        char leader;
    } table[] = {
        {0, 450, TAB_RIGHT, '.'},   // the format's stop, with its leader
        {450, 1200, TAB_LEFT, 1},   // a stop at x is not after it
        {1199, 1200, TAB_LEFT, 1},  //
        {1200, 1500, TAB_LEFT, 0},  // past the limit: the next inch, no leader
        {1600, 1800, TAB_LEFT, 0},  //
    };
    for (const Probe& p : table) {
        SCOPED_TRACE(p.x);
        TabStop stop;
        doc.NextTabStop(&f, p.x, &stop, FALSE);
        EXPECT_EQ(stop.position, p.position);
        EXPECT_EQ(stop.alignment, p.alignment);
        EXPECT_EQ(stop.leader, p.leader);
        // With TRUE both x and the returned position are device units: at 600 dpi 450 goes in as
        // 900, and 1200 comes back as 2400.
        doc.NextTabStop(&f, Device(p.x), &stop, TRUE);
        EXPECT_EQ(stop.position, Device(p.position));
    }
    f.tabCount = 0;
    // With no stops set, the indent itself acts as one: from 100 it is reached before the inch at
    // 300, while from 250 it is already behind.
    f.leftIndent = 200;
    TabStop stop;
    doc.NextTabStop(&f, 100, &stop, FALSE);
    EXPECT_EQ(stop.position, 200);  // the left indent comes first
    doc.NextTabStop(&f, 250, &stop, FALSE);
    EXPECT_EQ(stop.position, 300);
    EXPECT_EQ(stop.leader, 0);
}

// The second argument is the index of the first character after a tab or line end. From 3, "cde"
// measures 90 up to the tab at 6; from 7, "f" measures 30 up to the paragraph end; from 9, "gh"
// measures 60 up to the end of the text.
TEST_P(LineLayout, TheSegmentAfterATabIsMeasuredToTheNextTabOrLineEnd) {
    Append("ab\tcde\tf\rgh");
    EXPECT_EQ(doc.MeasureTabSegment(Body(), 3, 0), 90);
    EXPECT_EQ(doc.MeasureTabSegment(Body(), 7, 0), 30);
    EXPECT_EQ(doc.MeasureTabSegment(Body(), 9, 0), 60);
}

TEST_P(LineLayout, SuperscriptRaisesTheLineAndBoldIsWider) {
    Append("ab cd");
    CharFormat style{};
    style.style = STYLE_SUPERSCRIPT;
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 0, 1, CHAR_STYLE, &style, STYLEMODE_ADD, FALSE));
    style.style = STYLE_BOLD;
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 3, 5, CHAR_STYLE, &style, STYLEMODE_ADD, FALSE));
    ASSERT_TRUE(doc.LayoutAll());
    LineRecord line = Lines(0)[0];
    // A third of the 60-unit height is 20, so the ascent becomes 65. The 15 units below the
    // baseline do not change, which puts the bottom at 80.
    EXPECT_EQ(line.ascent, 45 + 60 / 3);
    EXPECT_EQ(line.bottom, 45 + 60 / 3 + 15);
    // The superscript character keeps its width of 30 and the two bold ones take 36, 162 in all.
    EXPECT_EQ(line.right, 3 * 30 + 2 * 36);
}

// At 300 dpi device and layout units are equal, so a mix-up of the two shows at 600.
INSTANTIATE_TEST_SUITE_P(Resolutions, LineLayout, ::testing::Values(300, 600));

}  // namespace
}  // namespace penmark_testing
