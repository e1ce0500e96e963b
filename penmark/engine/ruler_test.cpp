// The ruler: snapping per unit, its display list at two screen resolutions,
// and clicks and drags on each button and marker changing the selected
// paragraphs as one undoable paragraph change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editing_test_fixture.h"
#include "outside/weft/weft_canvas.h"
#include "penmark_engine/ruler.h"
#include "penmark_engine/units.h"
#include "win32/plugin_exports.h"

namespace {

using penmark_testing::EditingTest;
using Op = WeftRecordingCanvas::Op;

// Pictures as bitmap resources: buttons 60 x 45, indent markers 30 x 30 (the
// left one opaque in its lower half, the first-line one in its upper half),
// tab markers 24 x 24, default tabs 12 x 12.
struct RulerPictures {
    // Owns the bytes that entries point into, and table points into entries in turn, so none of
    // them may change once the constructor is done.
    std::vector<std::vector<unsigned char>> streams;
    std::vector<Win32ResourceEntry> entries;
    Win32ExportEntry noExports[1] = {{0, nullptr, nullptr}};
    Win32PluginResourceExports table{};

    // A header of four 32-bit numbers, the last being the pixel count, followed by the pixels. One
    // pixel fills the whole picture; two make an upper and a lower half, as the indent markers
    // use.
    static std::vector<unsigned char> Stream(int32_t width, int32_t height, std::vector<uint32_t> pixels) {
        int32_t head[4] = {width, height, 1, static_cast<int32_t>(pixels.size())};
        std::vector<unsigned char> bytes(sizeof head + pixels.size() * 4);
        std::memcpy(bytes.data(), head, sizeof head);
        std::memcpy(bytes.data() + sizeof head, pixels.data(), pixels.size() * 4);
        return bytes;
    }
    RulerPictures() {
        for (int i = 0; i < RULER_PICTURE_COUNT; ++i) {
            if (i < RULER_PIC_LEFT)
                streams.push_back(Stream(60, 45, {0xFF000000u}));
            else if (i == RULER_PIC_LEFT)
                streams.push_back(Stream(30, 30, {0, 0xFF000000u}));
            else if (i == RULER_PIC_FIRST)
                streams.push_back(Stream(30, 30, {0xFF000000u, 0}));
            else if (i == RULER_PIC_RIGHT)
                streams.push_back(Stream(30, 30, {0xFF000000u}));
            else if (i < RULER_PIC_DEFAULT_TAB)
                streams.push_back(Stream(24, 24, {0xFF000000u}));
            else
                streams.push_back(Stream(12, 12, {0xFF000000u}));
        }
        // Runs after all streams are built, so the data pointers it stores stay good. The ids come
        // from kRulerPictureIds, the same table LoadPictures reads, so picture i here is picture i
        // in the ruler.
        for (int i = 0; i < RULER_PICTURE_COUNT; ++i)
            entries.push_back({WEFT_RT_BITMAP, static_cast<WORD>(kRulerPictureIds[i]), 0, streams[i].data(),
                               static_cast<DWORD>(streams[i].size())});
        // The module offers resources alone: noExports is there to give a valid address, and its
        // count is passed as 0.
        table = {
            {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, noExports, 0, nullptr, 0, nullptr}, entries.data(), entries.size()};
    }
};

// Built at the first call and kept until the program ends, so the table registered by each test's
// SetUp stays in place whichever tests run.
RulerPictures& Pictures() {
    static RulerPictures pictures;
    return pictures;
}

// The name under which the recording canvas lists a picture: index 12, the pressed left alignment
// button, has id 157 and becomes "#157".
std::string Name(int index) { return "#" + std::to_string(kRulerPictureIds[index]); }

// Stands in for the window: it notes what the ruler asks for and repaints nothing, so a test can
// tell a repaint request from drawing on the canvas.
class RecordingRulerView : public CPenmarkRulerView {
public:
    std::vector<WeftRect> invalid;
    int captures = 0, releases = 0, formatChanges = 0;
    void InvalidateRuler(const WeftRect& rect) override { invalid.push_back(rect); }
    void CaptureMouse() override { ++captures; }
    void ReleaseMouse() override { ++releases; }
    void RulerFormatChanged() override { ++formatChanges; }
};

// Documents whose paragraph changes go to the real undo record.
class RulerTest : public EditingTest {
protected:
    // The test module must be the resource instance before the ruler first measures, since that is
    // when it loads its pictures. The former instance, resolution and canvas are kept so that
    // TearDown can put them back.
    void SetUp() override {
        EditingTest::SetUp();
        UseUndoDocument();
        m_module = win32::RegisterStaticModule(&Pictures().table);
        m_instance = WeftGetResourceInstance();
        WeftSetResourceInstance(m_module);
        WeftGetScreenResolution(&m_dpiX, &m_dpiY);
        // Makes one pixel 3 layout units, the figure that MarkerTop and the label offsets in the
        // tests rely on.
        WeftSetScreenResolution(96, 96);
        SetMeasureUnit(UNIT_INCHES);
        m_canvas = WeftSetCanvas(&canvas);
        // The paragraphs start at offsets 0, 4 and 8, which is why the tests read formats there: 0
        // and 4 lie in selected paragraphs, 8 in the one that must stay as it was.
        SetText("one\rtwo\rthree");
        Select(0, 5);  // the first two paragraphs
        // Fills doc.rulerFormat from the text, so the first click compares with the real paragraph
        // format.
        ruler.UpdateRuler(Body());
        rect = {0, 0, 3000, ruler.RulerHeight()};
    }
    // The former resource instance is back in place before the module it replaced it with is
    // freed.
    void TearDown() override {
        WeftSetCanvas(m_canvas);
        WeftSetScreenResolution(m_dpiX, m_dpiY);
        SetMeasureUnit(UNIT_INCHES);
        WeftSetResourceInstance(m_instance);
        FreeLibrary(m_module);
        EditingTest::TearDown();
    }
    // A press, moves and a release, as the view routes them.
    BOOL Drag(WeftPoint from, std::vector<WeftPoint> through, BOOL noSnap = FALSE) {
        // TRUE means the press started tracking, on a button or a marker. A tab added on the scale
        // and a press on the button already down give FALSE, and the release is sent all the same.
        BOOL tracked = ruler.RulerClick(rect, from, noSnap);
        for (WeftPoint p : through) ruler.RulerMouseMove(p);
        ruler.RulerMouseUp(through.empty() ? from : through.back());
        return tracked;
    }
    // Formats the whole text, not just the selection, and takes from f what kind names; a test
    // that changes tabs and indent calls it once for each. UpdateRuler then brings doc.rulerFormat
    // up to date.
    void SetParagraphs(int kind, const ParagraphFormat& f) {
        ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 0, Body()->length, kind, &f, FALSE));
        ruler.UpdateRuler(Body());
    }
    int32_t MarkerTop() { return ruler.ScaleBaseline(rect) + 3; }  // one pixel at 96 dpi
    int32_t Edge() { return ruler.TextEdge(rect); }
    // The drawings of one picture in the order they were made; an empty result means it was not
    // drawn since the ops were last cleared.
    std::vector<Op> Graphics(const std::string& name) {
        std::vector<Op> found;
        for (const Op& op : canvas.ops)
            if (op.kind == WeftRecordingCanvas::GRAPHIC && op.text == name) found.push_back(op);
        return found;
    }

    WeftRecordingCanvas canvas;
    RecordingRulerView view;
    // Declared after view, so it is built later and destroyed earlier than the view it points to.
    CPenmarkRuler ruler{doc, &view};
    WeftRect rect{};

private:
    HMODULE m_module = nullptr;
    HINSTANCE m_instance = nullptr;
    WeftCanvas* m_canvas = nullptr;
    int32_t m_dpiX = 96, m_dpiY = 96;
};

// Most pairs of positions lie on either side of a halfway point: for inches that is 18.75, so 18
// goes to 0 and 19 to 37. The pica position 25 is exactly halfway between 0 and 50 and goes up.
TEST_F(RulerTest, SnapsToTheNearestTickOfEachUnit) {
    struct Case {
        int unit;
        int32_t position, snapped;
    } cases[] = {
        // Inch ticks every 37.5 units, drawn where they fall whole.
        {UNIT_INCHES, 18, 0},
        {UNIT_INCHES, 19, 37},
        {UNIT_INCHES, 56, 37},
        {UNIT_INCHES, 57, 75},
        {UNIT_INCHES, 300, 300},
        {UNIT_INCHES, -19, -38},
        // Centimetre ticks every 29.5 units: the first at 29, 118 a whole centimetre.
        {UNIT_CENTIMETERS, 14, 0},
        {UNIT_CENTIMETERS, 15, 29},
        {UNIT_CENTIMETERS, 44, 29},
        {UNIT_CENTIMETERS, 45, 59},
        {UNIT_CENTIMETERS, 120, 118},
        {UNIT_POINTS, 12, 0},
        {UNIT_POINTS, 13, 25},
        {UNIT_POINTS, 310, 300},
        {UNIT_PICAS, 24, 0},
        {UNIT_PICAS, 25, 50},
        {UNIT_PICAS, 274, 250},
    };
    for (const Case& c : cases) {
        SetMeasureUnit(c.unit);
        EXPECT_EQ(CPenmarkRuler::SnapToTick(c.position), c.snapped) << c.unit << " " << c.position;
    }
}

TEST_F(RulerTest, MeasuresFollowThePictures) {
    // Button height, its margins, the first-line marker's height and the fixed space for scale and
    // rest, 142 in all.
    EXPECT_EQ(ruler.RulerHeight(), 45 + 20 + 30 + 47);
    EXPECT_EQ(ruler.ScaleBaseline(rect), 45 + 20 + 37);
    // 15 from the left, 15 between buttons, 150 between groups.
    struct Case {
        int group, index;
        int32_t left;
    } cases[] = {{0, 0, 15}, {0, 3, 240}, {1, 0, 450}, {1, 3, 675}, {2, 0, 885}, {2, 2, 1035}};
    // The third group's last button shows the whole sum: 15 + 435 + 435 = 885 for the group, then
    // two steps of 60 + 15 give 1035.
    for (const Case& c : cases) {
        WeftRect r = ruler.ButtonRect(rect, c.group, c.index);
        EXPECT_EQ(r.left, c.left) << c.group << c.index;
        EXPECT_EQ(r.right - r.left, 60);
        EXPECT_EQ(r.top, 10);
        EXPECT_EQ(r.bottom, 55);
    }
    EXPECT_EQ(Edge(), 50 + 375);
    // Scrolling right by 100 moves position 0 left by the same amount, with the band itself
    // unmoved.
    doc.scrollX = 100;
    EXPECT_EQ(Edge(), 50 + 375 - 100);
}

// The display list of the default format (no indents, no tabs) on a
// monochrome and a colour display, at 96 and 300 dots per inch.
TEST_F(RulerTest, DrawsButtonsScaleAndMarkersAtBothResolutions) {
    struct Case {
        int32_t dpi;
        int32_t pixel, labelOffset;
    } cases[] = {{96, 3, 6}, {300, 1, 5}};
    // The label offset is two pixels but at least 5, so 96 dots per inch gives 2 x 3 = 6 while 300
    // falls back on the minimum.
    for (const Case& c : cases) {
        for (BOOL color : {FALSE, TRUE}) {
            SCOPED_TRACE(testing::Message() << c.dpi << " dpi, colour " << color);
            WeftSetScreenResolution(c.dpi, c.dpi);
            ruler.SetColorDisplay(color);
            canvas.ops.clear();
            ruler.DrawRuler(rect);
            // The baseline is 45 + 20 + 37 below the top and the text edge 50 + 375 from the left,
            // both independent of the resolution.
            const int32_t base = 102, edge = 425;
            ASSERT_FALSE(canvas.ops.empty());
            // A colour display fills the band before anything else is drawn; a monochrome one
            // starts straight with the buttons.
            EXPECT_EQ(canvas.ops[0].kind == WeftRecordingCanvas::FILL, !!color);
            if (color) {
                EXPECT_EQ(canvas.ops[0].rgb, WeftRGB(192, 192, 192));
            }

            // Left alignment, single spacing and left tabs are pressed.
            for (int pressed : {4, 12, 19}) EXPECT_EQ(Graphics(Name(pressed)).size(), 1u) << pressed;
            // The raised pictures of the three pressed buttons and the pressed pictures of three
            // raised ones: a button shows one of its two pictures, not both.
            for (int absent : {0, 8, 16, 5, 13, 20}) EXPECT_TRUE(Graphics(Name(absent)).empty()) << absent;
            for (int up : {1, 9, 17}) EXPECT_EQ(Graphics(Name(up)).size(), 1u) << up;
            for (const Op& op : Graphics(Name(12))) {
                EXPECT_EQ(op.rop, WEFT_ROP_COPY);
                EXPECT_EQ(op.x0, 450);
            }

            std::vector<Op> lines, texts;
            for (const Op& op : canvas.ops) {
                if (op.kind == WeftRecordingCanvas::LINE) lines.push_back(op);
                if (op.kind == WeftRecordingCanvas::TEXT) texts.push_back(op);
            }
            // Height of the tick at x, or -1 when there is none. It looks for an upright line that
            // starts on the baseline, which leaves out the two horizontal lines.
            auto tick = [&](int32_t x) {
                for (const Op& op : lines)
                    if (op.x0 == x && op.x1 == x && op.y0 == base) return base - op.y1;
                return -1;
            };
            EXPECT_EQ(tick(edge), 37);
            EXPECT_EQ(tick(edge + 37), 10);
            EXPECT_EQ(tick(edge + 75), 15);
            EXPECT_EQ(tick(edge + 150), 20);
            EXPECT_EQ(tick(edge + 300), 37);
            EXPECT_EQ(tick(edge - 300), 37) << "the margin has ticks too";
            // Tick -11 lies at -412.5 and is drawn at -413, so 12 units inside the band; tick -12
            // would be at -25 and is skipped.
            EXPECT_EQ(tick(edge - 413), 10) << "as far as the band's left";
            bool white = false;
            for (const Op& op : lines)
                if (op.y0 == base + c.pixel && op.y1 == base + c.pixel && op.rgb == WeftRGB(255, 255, 255))
                    white = true;
            EXPECT_EQ(white, !!color);
            // Returns a pointer into texts, or null when no such label was drawn, so texts must
            // not change while a result is in use.
            auto label = [&](const std::string& text) -> const Op* {
                for (const Op& op : texts)
                    if (op.text == text) return &op;
                return nullptr;
            };
            ASSERT_NE(label("0"), nullptr);
            EXPECT_EQ(label("0")->x0, edge + c.labelOffset);
            EXPECT_EQ(label("0")->y0, base - 10);
            EXPECT_EQ(label("0")->fontSize, WeftConvertPointSize(9, 1));
            ASSERT_NE(label("2"), nullptr);
            EXPECT_EQ(label("2")->x0, edge + 600 + c.labelOffset);
            // Labels count down to the left of the text edge, so the first whole inch in the
            // margin reads -1.
            EXPECT_NE(label("-1"), nullptr);

            std::vector<Op> left = Graphics(Name(RULER_PIC_LEFT)), right = Graphics(Name(RULER_PIC_RIGHT));
            ASSERT_EQ(left.size(), 1u);
            // A 30-unit marker is centred on its position, here the text edge itself as the indent
            // is 0.
            EXPECT_EQ(left[0].x0, edge - 15);
            EXPECT_EQ(left[0].y0, base + c.pixel);
            EXPECT_EQ(left[0].rop, WEFT_ROP_MASK);
            ASSERT_EQ(right.size(), 1u);
            EXPECT_EQ(right[0].x0, edge + 1800 - 15);
            EXPECT_EQ(Graphics(Name(RULER_PIC_FIRST)).size(), 1u);
            std::vector<Op> defaults = Graphics(Name(RULER_PIC_DEFAULT_TAB));
            // The sixth would fall at 1800, exactly on the right indent, and a default tab must
            // lie before it.
            ASSERT_EQ(defaults.size(), 5u) << "300 to 1500, before the right indent";
            EXPECT_EQ(defaults[0].x0, edge + 300 - 6);
        }
    }
}

TEST_F(RulerTest, ScaleLabelsAndTabMarkersPerUnitAndFormat) {
    // smallMark is the first tick drawn 15 high: the second one for inches and centimetres (75 and
    // 59), the sixth for points and the third for picas (both 150).
    struct Case {
        int unit;
        int32_t wholeTick;
        const char* label;
        int32_t smallMark;
    } cases[] = {{UNIT_INCHES, 300, "1", 75},
                 {UNIT_CENTIMETERS, 118, "1", 59},
                 {UNIT_POINTS, 300, "72", 150},
                 {UNIT_PICAS, 300, "6", 150}};
    for (const Case& c : cases) {
        SetMeasureUnit(c.unit);
        canvas.ops.clear();
        ruler.DrawRuler(rect);
        bool labelled = false, small = false;
        for (const Op& op : canvas.ops) {
            // The added 6 is the label offset at 96 dots per inch, so the label is tied to its own
            // tick and not merely present somewhere.
            if (op.kind == WeftRecordingCanvas::TEXT && op.text == c.label && op.x0 == 425 + c.wholeTick + 6)
                labelled = true;
            if (op.kind == WeftRecordingCanvas::LINE && op.x0 == 425 + c.smallMark && op.y0 - op.y1 == 15) small = true;
        }
        EXPECT_TRUE(labelled) << c.unit;
        EXPECT_TRUE(small) << c.unit;
    }

    // Tabs by alignment; default tabs after the last one; markers far to the
    // left of the band are left out.
    ParagraphFormat f = doc.rulerFormat;
    f.leftIndent = 150;
    f.tabCount = 2;
    f.tabs[0] = {600, TAB_RIGHT, '.', 0};
    f.tabs[1] = {1000, TAB_CHARACTER, '.', 0};
    SetParagraphs(PARA_TABS, f);
    SetParagraphs(PARA_LEFT, f);
    canvas.ops.clear();
    ruler.DrawRuler(rect);
    ASSERT_EQ(Graphics(Name(RULER_PIC_TAB + TAB_RIGHT)).size(), 1u);
    EXPECT_EQ(Graphics(Name(RULER_PIC_TAB + TAB_RIGHT))[0].x0, 425 + 600 - 12);
    EXPECT_EQ(Graphics(Name(RULER_PIC_TAB + TAB_CHARACTER)).size(), 1u);
    std::vector<Op> defaults = Graphics(Name(RULER_PIC_DEFAULT_TAB));
    // The first multiple of 300 past the last tab at 1000 is 1200, then 1500; 1800 is the right
    // indent and gets none.
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0].x0, 425 + 1200 - 6);
    // The text edge moves to 425 - 650 = -225, so the left indent of 150 lands at -75, one unit
    // past the limit of 74. The right marker, at 1575, is still in view.
    doc.scrollX = 425 + 150 + 75;  // the left indent at -75
    canvas.ops.clear();
    ruler.DrawRuler(rect);
    EXPECT_TRUE(Graphics(Name(RULER_PIC_LEFT)).empty());
    EXPECT_EQ(Graphics(Name(RULER_PIC_RIGHT)).size(), 1u);
}

TEST_F(RulerTest, ButtonsSetTheSelectedParagraphsOnReleaseInside) {
    // The index serves both as the button's place in its group and as the value the field must
    // take. A button already down ignores a press, so the values in force at the start, left and
    // single, come last in their groups.
    struct Case {
        int group, index;
        int32_t ParagraphFormat::*field;
    } cases[] = {{RULER_GROUP_ALIGN, ALIGN_CENTER, &ParagraphFormat::alignment},
                 {RULER_GROUP_ALIGN, ALIGN_RIGHT, &ParagraphFormat::alignment},
                 {RULER_GROUP_ALIGN, ALIGN_JUSTIFY, &ParagraphFormat::alignment},
                 {RULER_GROUP_ALIGN, ALIGN_LEFT, &ParagraphFormat::alignment},
                 {RULER_GROUP_SPACING, SPACING_DOUBLE, &ParagraphFormat::spacing},
                 {RULER_GROUP_SPACING, SPACING_ONEANDHALF, &ParagraphFormat::spacing},
                 {RULER_GROUP_SPACING, SPACING_SINGLE, &ParagraphFormat::spacing}};
    for (const Case& c : cases) {
        doc.undoKinds.clear();
        WeftRect b = ruler.ButtonRect(rect, c.group, c.index);
        // out lies 5 units past the button's right edge, in the gap of 15 before the next one, so
        // no other button is hit.
        WeftPoint in{b.left + 5, b.top + 5}, out{b.right + 5, b.top + 5};
        // Released outside: nothing changes, the button comes up again.
        canvas.ops.clear();
        EXPECT_TRUE(Drag(in, {out}));
        int pressedPicture = (c.group == RULER_GROUP_ALIGN ? 12 : 19) + c.index;
        int upPicture = (c.group == RULER_GROUP_ALIGN ? 8 : 16) + c.index;
        // The press draws the button down and the move outside draws it up; the release adds no
        // drawing of its own.
        ASSERT_EQ(canvas.ops.size(), 2u);
        EXPECT_EQ(canvas.ops[0].text, Name(pressedPicture));
        EXPECT_EQ(canvas.ops[1].text, Name(upPicture));
        EXPECT_TRUE(doc.undoKinds.empty());
        EXPECT_NE(ParagraphFormatAt(0).*c.field, c.index);

        // Leaving the button and coming back counts as a press inside, since the place of the
        // release decides. One undo entry covers both paragraphs.
        EXPECT_TRUE(Drag(in, {out, in}));
        EXPECT_EQ(doc.undoKinds, std::vector<int>{UNDO_PARAGRAPH});
        EXPECT_EQ(ParagraphFormatAt(0).*c.field, c.index);
        EXPECT_EQ(ParagraphFormatAt(4).*c.field, c.index);
        EXPECT_EQ(ParagraphFormatAt(8).*c.field, 0) << "the third paragraph is not selected";
        EXPECT_EQ(doc.rulerFormat.*c.field, c.index);
        EXPECT_EQ(Check(), "");
        // The pressed button does nothing.
        doc.undoKinds.clear();
        // With the format now set, the same button is the pressed one, so the press is not tracked
        // and leaves no undo entry.
        EXPECT_FALSE(Drag(in, {}));
        EXPECT_TRUE(doc.undoKinds.empty());
    }
    // Holds for the presses released outside too: a capture that was not given back would show
    // here.
    EXPECT_EQ(view.captures, view.releases);
}

TEST_F(RulerTest, TabKindButtonsSetWhatTheRulerAdds) {
    // The ruler starts with left tabs, so this order makes each press pick a kind other than the
    // current one.
    for (int kind : {TAB_CHARACTER, TAB_RIGHT, TAB_LEFT}) {
        WeftRect b = ruler.ButtonRect(rect, RULER_GROUP_TABKIND, kind);
        canvas.ops.clear();
        // The last point still inside the button, which checks that its right and bottom edges are
        // hit up to the border.
        EXPECT_TRUE(Drag({b.right - 1, b.bottom - 1}, {}));
        EXPECT_EQ(doc.rulerTabKind, kind);
        ASSERT_EQ(canvas.ops.size(), 2u) << "pressed, and the one before up";
        // Adding 4 skips the group's four raised pictures to reach the pressed ones.
        EXPECT_EQ(canvas.ops[0].text, Name(RULER_PIC_TABKIND + 4 + kind));
    }
    WeftRect b = ruler.ButtonRect(rect, RULER_GROUP_TABKIND, TAB_CENTER);
    EXPECT_TRUE(Drag({b.left + 1, b.top + 1}, {}));
    EXPECT_EQ(doc.rulerTabKind, TAB_CENTER);
    // The kind belongs to the ruler and not to the paragraphs, so choosing it is nothing to undo.
    EXPECT_TRUE(doc.undoKinds.empty());
    // A tab added on the scale takes that kind and the country's decimal separator.
    EXPECT_FALSE(Drag({425 + 300 + 10, ruler.ScaleBaseline(rect) - 20}, {}));
    // The click fell at 310 and snaps to the nearest inch tick, 8 x 37.5 = 300. Adding a tab is
    // finished at once, so the press reported no tracking.
    ParagraphFormat f = ParagraphFormatAt(0);
    ASSERT_EQ(f.tabCount, 1);
    EXPECT_EQ(f.tabs[0].position, 300);
    EXPECT_EQ(f.tabs[0].alignment, TAB_CENTER);
    EXPECT_EQ(f.tabs[0].alignChar, '.');
    EXPECT_EQ(f.tabs[0].leader, 0);
    EXPECT_EQ(doc.undoKinds, std::vector<int>{UNDO_PARAGRAPH});
}

TEST_F(RulerTest, ExactSpacingsLeaveTheButtonsAlone) {
    ParagraphFormat f = doc.rulerFormat;
    f.spacing = -40;
    SetParagraphs(PARA_SPACING, f);
    // Counted after the change from single to exact, which did need a repaint because the single
    // button came up.
    size_t before = view.invalid.size();
    f.spacing = -60;
    SetParagraphs(PARA_SPACING, f);
    EXPECT_EQ(view.invalid.size(), before);
    // The format follows even though nothing is repainted, so a later change is compared with -60.
    EXPECT_EQ(doc.rulerFormat.spacing, -60);
    canvas.ops.clear();
    ruler.DrawRuler(rect);
    for (int pressed = 19; pressed < 22; ++pressed) EXPECT_TRUE(Graphics(Name(pressed)).empty());
    f.spacing = SPACING_DOUBLE;
    SetParagraphs(PARA_SPACING, f);
    // Leaving an exact spacing puts a button down again, so this time a repaint is asked for.
    EXPECT_GT(view.invalid.size(), before);
}

TEST_F(RulerTest, IndentMarkersDragWithinTheirLimits) {
    // With no first-line indent both markers stand at the same x, and the height of the press
    // settles which one is taken: the left marker is opaque in its lower half, the other in its
    // upper half.
    const int32_t low = MarkerTop() + 22, high = MarkerTop() + 5;  // the left marker's half, the first-line's
    // The steps build on each other, so each from is the marker's place after the step before.
    // Snapping applies to the place on the ruler, not to the distance dragged: 160 + 40 = 200 goes
    // to tick 5, at 187, in the fourth step.
    struct Step {
        const char* what;
        WeftPoint from;
        int32_t dx;
        BOOL noSnap;
        int32_t left, first, right;  // afterwards
    } steps[] = {
        {"left, snapped", {425, low}, 160, FALSE, 150, 0, 0},
        {"left, unsnapped", {575, low}, 10, TRUE, 160, 0, 0},
        {"first line out", {585, high}, 140, FALSE, 160, 140, 0},
        {"left keeps the first line relative", {585, low}, 40, FALSE, 187, 140, 0},
        {"first line back past the edge", {327 + 425, high}, -1000, FALSE, 187, -187, 0},
        {"left stops where the first line meets the edge", {612, low}, -500, FALSE, 187, -187, 0},
        {"right in", {2225, low}, -300, FALSE, 187, -187, 300},
        {"right stops at the body's edge", {1925, low}, 900, FALSE, 187, -187, 0},
        {"right stops 75 past the left indent", {2225, low}, -3000, FALSE, 187, -187, 1800 - 187 - 75},
        {"left stops 75 before the right", {612, low}, 3000, FALSE, 1800 - 1538 - 75, -187, 1538},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        doc.undoKinds.clear();
        // Worked out before the drag, while the ruler still has the old format. The sixth step and
        // the last one end where they began, 1800 - 1538 - 75 being 187 again, and must leave no
        // undo entry.
        BOOL changes = doc.rulerFormat.leftIndent != s.left || doc.rulerFormat.firstIndent != s.first ||
                       doc.rulerFormat.rightIndent != s.right;
        canvas.ops.clear();
        // Stops halfway first, so the ghost has to be moved at least once before the release.
        EXPECT_TRUE(Drag(s.from, {{s.from.x + s.dx / 2, s.from.y}, {s.from.x + s.dx, s.from.y}}, s.noSnap));
        ParagraphFormat f = ParagraphFormatAt(4);
        EXPECT_EQ(f.leftIndent, s.left);
        EXPECT_EQ(f.firstIndent, s.first);
        EXPECT_EQ(f.rightIndent, s.right);
        EXPECT_EQ(ParagraphFormatAt(0).leftIndent, s.left);
        EXPECT_EQ(ParagraphFormatAt(8).leftIndent, 0);
        EXPECT_EQ(doc.undoKinds, changes ? std::vector<int>{UNDO_PARAGRAPH} : std::vector<int>{});
        // The ghost is drawn inverted and taken away again, in pairs.
        size_t ghosts = 0;
        // Inverting the same area twice restores it, so an odd count would leave a ghost on the
        // screen.
        for (const Op& op : canvas.ops) ghosts += op.rop == WEFT_ROP_INVERT;
        EXPECT_GE(ghosts, 2u);
        EXPECT_EQ(ghosts % 2, 0u);
        EXPECT_EQ(Check(), "");
    }
    // One capture and one release for each of the ten steps, including those that change nothing.
    EXPECT_EQ(view.captures, 10);
    EXPECT_EQ(view.releases, 10);
}

TEST_F(RulerTest, TabsAreAddedMovedAndDraggedOff) {
    // scaleY lies above the baseline, where a click adds a tab; tabY lies within the 24-unit tab
    // markers hanging below it, where a press takes hold of one.
    const int32_t scaleY = ruler.ScaleBaseline(rect) - 20, tabY = MarkerTop() + 10;
    // Added in order, wherever they are clicked.
    for (int32_t x : {900, 300, 600}) EXPECT_FALSE(Drag({425 + x + 8, scaleY}, {}));
    ParagraphFormat f = ParagraphFormatAt(0);
    // The clicks were 8 units to the right of each place, less than half a tick, so they snap back
    // to 300, 600 and 900.
    ASSERT_EQ(f.tabCount, 3);
    EXPECT_EQ(f.tabs[0].position, 300);
    EXPECT_EQ(f.tabs[1].position, 600);
    EXPECT_EQ(f.tabs[2].position, 900);
    EXPECT_EQ(doc.undoKinds.size(), 3u);

    // Moved past another, kept in order.
    doc.undoKinds.clear();
    // 1000 is nearest to tick 27 at 1012.5, drawn at 1012. The tab passes those at 600 and 900 and
    // ends up third.
    EXPECT_TRUE(Drag({425 + 300, tabY}, {{425 + 1000, tabY}}));
    f = ParagraphFormatAt(4);
    ASSERT_EQ(f.tabCount, 3);
    EXPECT_EQ(f.tabs[0].position, 600);
    EXPECT_EQ(f.tabs[1].position, 900);
    EXPECT_EQ(f.tabs[2].position, 1012);
    EXPECT_EQ(doc.undoKinds, std::vector<int>{UNDO_PARAGRAPH});

    // Far below and back: it stays; far below at the release: it goes.
    doc.undoKinds.clear();
    // The limit is 150 units beyond the band and counts at the release alone: 400 on the way does
    // no harm, 150 at the end still keeps the tab, and as it lands on 600 again there is nothing
    // to undo.
    EXPECT_TRUE(Drag({425 + 600, tabY}, {{425 + 600, rect.bottom + 400}, {425 + 600, rect.bottom + 150}}));
    EXPECT_EQ(ParagraphFormatAt(0).tabCount, 3);
    EXPECT_TRUE(doc.undoKinds.empty());
    // One unit more than the last release, and the tab is removed.
    EXPECT_TRUE(Drag({425 + 600, tabY}, {{425 + 600, rect.bottom + 151}}));
    f = ParagraphFormatAt(0);
    ASSERT_EQ(f.tabCount, 2);
    EXPECT_EQ(f.tabs[0].position, 900);
    EXPECT_EQ(doc.undoKinds, std::vector<int>{UNDO_PARAGRAPH});
    // The same limit holds above the band as below it.
    EXPECT_TRUE(Drag({425 + 900, tabY}, {{425 + 900, rect.top - 151}}));
    EXPECT_EQ(ParagraphFormatAt(0).tabCount, 1);

    // Within the body's edges.
    EXPECT_TRUE(Drag({425 + 1012, tabY}, {{425 + 3000, tabY}}));
    // The body is 1800 wide, so a tab dragged to 3000 stops at its right edge.
    EXPECT_EQ(ParagraphFormatAt(0).tabs[0].position, 1800);
    EXPECT_EQ(ParagraphFormatAt(8).tabCount, 0);
    EXPECT_EQ(Check(), "");
}

TEST_F(RulerTest, AnEleventhTabOnlyBeeps) {
    // Places 150 apart are four inch ticks each, so snapping leaves them alone and no two clicks
    // give the same tab.
    for (int i = 0; i < PENMARK_TAB_COUNT; ++i)
        EXPECT_FALSE(Drag({425 + 150 * (i + 1), ruler.ScaleBaseline(rect) - 20}, {}));
    ASSERT_EQ(ParagraphFormatAt(0).tabCount, PENMARK_TAB_COUNT);
    doc.undoKinds.clear();
    // 1700 is a free place inside the body, so the full table is the one reason left to refuse the
    // tab.
    EXPECT_FALSE(Drag({425 + 1700, ruler.ScaleBaseline(rect) - 20}, {}));
    EXPECT_EQ(ParagraphFormatAt(0).tabCount, PENMARK_TAB_COUNT);
    EXPECT_TRUE(doc.undoKinds.empty());
}

TEST_F(RulerTest, ADragIsOneParagraphChangeToUndo) {
    ParagraphFormat f = doc.rulerFormat;
    f.tabCount = 1;
    f.tabs[0] = {600, TAB_LEFT, '.', 0};
    SetParagraphs(PARA_TABS, f);
    // Forgets the change made by SetParagraphs, so that what can be undone below is the drag.
    CPenmarkEngine::DiscardUndo();
    EXPECT_TRUE(Drag({425, MarkerTop() + 22}, {{425 + 300, MarkerTop() + 22}}));
    ASSERT_EQ(ParagraphFormatAt(4).leftIndent, 300);
    ASSERT_TRUE(doc.CanUndo());
    EXPECT_EQ(CPenmarkEngine::UndoMenuText(CPenmarkEngine::UndoMenuTextId()),
              std::string(CPenmarkEngine::UndoMenuText(1001 + UNDO_PARAGRAPH)));
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(ParagraphFormatAt(0).leftIndent, 0);
    EXPECT_EQ(ParagraphFormatAt(4).leftIndent, 0);
    EXPECT_EQ(ParagraphFormatAt(4).tabCount, 1) << "the tabs were not part of it";
    // A second undo takes back the first, which brings the indent of 300 again and leaves it in
    // place for the tab that follows.
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(ParagraphFormatAt(4).leftIndent, 300);

    // A tab dragged off is undone the same way.
    EXPECT_TRUE(Drag({425 + 600, MarkerTop() + 10}, {{425 + 600, rect.bottom + 200}}));
    EXPECT_EQ(ParagraphFormatAt(0).tabCount, 0);
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(ParagraphFormatAt(0).tabCount, 1);
    EXPECT_EQ(ParagraphFormatAt(0).tabs[0].position, 600);
    // Undoing the removal restores the tab with its position and leaves the indent from the
    // earlier drag untouched.
    EXPECT_EQ(ParagraphFormatAt(0).leftIndent, 300);
    EXPECT_EQ(Check(), "");
}

TEST_F(RulerTest, ARefusedUndoLeavesParagraphsAndRulerAsTheyWere) {
    // From here on the document turns down the undo record that a paragraph change asks for.
    doc.refuseUndo = true;
    // The drag itself is tracked as usual; the refusal comes with the change at the release, and
    // neither the paragraphs nor the ruler's copy of the format may move without it.
    EXPECT_TRUE(Drag({425, MarkerTop() + 22}, {{425 + 300, MarkerTop() + 22}}));
    EXPECT_EQ(ParagraphFormatAt(0).leftIndent, 0);
    EXPECT_EQ(doc.rulerFormat.leftIndent, 0);
}

}  // namespace
