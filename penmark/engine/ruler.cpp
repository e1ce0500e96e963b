// The ruler's pictures, measures, scale and markers, and following the
// paragraph at the caret.
#include "penmark_engine/ruler.h"

#include <algorithm>
#include <cstdio>

#include "penmark_engine/handle_lock.h"
#include "penmark_engine/units.h"

// Indexed by the RULER_PIC_* constants. Within a button group the raised pictures come first and
// the pressed ones follow directly, because DrawButton reaches the pressed one by adding
// ButtonCount.
const int kRulerPictureIds[RULER_PICTURE_COUNT] = {148, 136, 153, 132, 149, 137, 154, 133, 145, 134,
                                                   150, 142, 157, 158, 159, 160, 156, 144, 140, 155,
                                                   143, 139, 146, 151, 141, 147, 135, 152, 131, 138};

namespace {

// Neighbouring ticks lie perTen / (10 x ticks) layout units apart, which need not be whole: 3000 /
// 80 = 37.5 for inches, 1180 / 40 = 29.5 for centimetres.
struct ScaleTable {
    int32_t perTen;      // layout units per 10 scale units
    int32_t ticks;       // ticks per scale unit
    int32_t medium;      // a medium tick every so many ticks (0: none)
    int32_t small;       // a small mark every so many ticks
    int32_t multiplier;  // label = whole units x multiplier
};
// Inches, centimetres, points, picas (the scale unit is the inch but for centimetres).
constexpr ScaleTable kScales[UNIT_COUNT] = {
    {3000, 8, 4, 2, 1}, {1180, 4, 0, 2, 1}, {3000, 12, 0, 6, 72}, {3000, 6, 0, 3, 6}};

const ScaleTable& CurrentScale() { return kScales[GetMeasureUnitIndex()]; }

// Rounds towards minus infinity where plain division rounds towards zero, so ticks left of the
// text edge keep their even spacing: -3000 / 80 gives -38, not -37.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Brings the remainder into 0 to n - 1 for a negative k too, so tick -4 of an inch is a medium
// tick just as tick 4 is. n must not be 0.
int32_t Modulo(int32_t k, int32_t n) { return ((k % n) + n) % n; }

// Layout units of `device` device units across or down.
int32_t DeviceToLayout(int32_t device, bool horizontal) {
    int32_t value = device;
    if (horizontal)
        WeftConvertHorzUnit(&value, 1);
    else
        WeftConvertVertUnit(&value, 1);
    return value;
}

// Bounds the ticks and default-tab markers one band can show.
constexpr int32_t kMaxMarks = 4096;

}  // namespace

CPenmarkRuler::CPenmarkRuler(CPenmarkEngine& doc, CPenmarkRulerView* view) : m_doc(doc), m_view(view) {}

CPenmarkRuler::~CPenmarkRuler() { DisposePictures(); }

void CPenmarkRuler::SetColorDisplay(BOOL color) {
    if (!color == !m_color) return;
    m_color = color ? TRUE : FALSE;
    DisposePictures();
}

void CPenmarkRuler::LoadPictures() {
    if (m_loaded) return;
    // The application's resources hold one set for colour and monochrome.
    for (int i = 0; i < RULER_PICTURE_COUNT; ++i) m_pictures[i] = WeftLoadPicture(kRulerPictureIds[i], nullptr);
    // Set even when some pictures came back null, so a failed load is not repeated at each
    // measure; DisposePictures clears it.
    m_loaded = TRUE;
}

void CPenmarkRuler::DisposePictures() {
    for (WeftGraphic& picture : m_pictures) {
        if (picture) WeftDisposeGraphic(picture);
        picture = nullptr;
    }
    m_loaded = FALSE;
}

void CPenmarkRuler::PictureSize(int index, int32_t* width, int32_t* height) {
    LoadPictures();
    *width = *height = 0;
    if (m_pictures[index]) WeftGetGraphicDimensions(m_pictures[index], width, height);
}

int32_t CPenmarkRuler::ButtonRowHeight() {
    int32_t width, height;
    PictureSize(RULER_PIC_ALIGN, &width, &height);
    return height + 20;
}

int32_t CPenmarkRuler::RulerHeight() {
    int32_t width, height;
    PictureSize(RULER_PIC_FIRST, &width, &height);
    // With 45-unit buttons and a 30-unit marker this is 65 + 30 + 47 = 142: 37 down to the
    // baseline, the marker, and 10 beneath.
    return ButtonRowHeight() + height + 47;
}

// The 37 units below the button row equal the tallest tick in DrawScale, so a whole-unit tick ends
// just at the row's lower edge.
int32_t CPenmarkRuler::ScaleBaseline(const WeftRect& rect) { return rect.top + ButtonRowHeight() + 37; }

int32_t CPenmarkRuler::TextEdge(const WeftRect& rect) const {
    return rect.left + 50 - m_doc.scrollX + m_doc.bodyRect.left;
}

int32_t CPenmarkRuler::TickPosition(int32_t k) {
    const ScaleTable& scale = CurrentScale();
    return static_cast<int32_t>(FloorDiv(int64_t{scale.perTen} * k, int64_t{scale.ticks} * 10));
}

int32_t CPenmarkRuler::SnapToTick(int32_t position) {
    // The nearest tick by its exact place (an inch tick lies every 37.5
    // units), halves upwards; then where that tick is drawn.
    const ScaleTable& scale = CurrentScale();
    // For position 19 in inches, scaled is 19 x 80 = 1520 and (3040 + 3000) / 6000 floors to tick
    // 1, drawn at 37; position 18 gives tick 0.
    int64_t scaled = int64_t{position} * scale.ticks * 10;
    return TickPosition(static_cast<int32_t>(FloorDiv(2 * scaled + scale.perTen, 2 * int64_t{scale.perTen})));
}

WeftRect CPenmarkRuler::ButtonRect(const WeftRect& rect, int group, int index) {
    // Every button takes the size of the first alignment picture.
    int32_t width, height;
    PictureSize(RULER_PIC_ALIGN, &width, &height);
    int32_t x = rect.left + 15;
    // An earlier group takes up its buttons, 15 between them and 150 after the last. Four buttons
    // 60 wide take 3 x 75 + 60 + 150 = 435, so the second group starts at 15 + 435 = 450.
    for (int g = 0; g < group; ++g) x += (ButtonCount(g) - 1) * (15 + width) + width + 150;
    x += index * (15 + width);
    return WeftRect{x, rect.top + 10, x + width, rect.top + 10 + height};
}

int CPenmarkRuler::PressedButton(int group) const {
    switch (group) {
        case RULER_GROUP_TABKIND: return m_doc.rulerTabKind;
        case RULER_GROUP_ALIGN: return m_doc.rulerFormat.alignment;
        default: return m_doc.rulerFormat.spacing;  // an exact spacing presses none
    }
}

void CPenmarkRuler::DrawButton(const WeftRect& rect, int group, int index, BOOL pressed) {
    static constexpr int kFirst[RULER_GROUP_COUNT] = {RULER_PIC_TABKIND, RULER_PIC_ALIGN, RULER_PIC_SPACING};
    int picture = kFirst[group] + index + (pressed ? ButtonCount(group) : 0);
    // ButtonRect loads the pictures when needed, so it comes before the test of m_pictures.
    WeftRect where = ButtonRect(rect, group, index);
    if (m_pictures[picture]) WeftDrawGraphic(m_pictures[picture], &where, WEFT_ROP_COPY);
}

void CPenmarkRuler::DrawScale(const WeftRect& rect) {
    const ScaleTable& scale = CurrentScale();
    int32_t baseline = ScaleBaseline(rect);
    WeftSetColor(1);
    WeftMoveTo(rect.left, baseline);
    WeftLineTo(rect.right, baseline);
    if (m_color) {
        int32_t pixel = DeviceToLayout(1, false);
        WeftSetColor(0);
        WeftMoveTo(rect.left, baseline + pixel);
        WeftLineTo(rect.right, baseline + pixel);
        WeftSetColor(1);
    }
    WeftFontRecord font{};
    std::snprintf(font.name, sizeof font.name, "%s", m_doc.defaultCharFormat.name);
    font.size = WeftConvertPointSize(9, 1);
    WeftSetFont(&font);
    int mode = WeftSetTextMode(WEFT_TEXT_TRANSPARENT);
    // Two device units, but at least 5: 6 at 96 dots per inch, 5 at 300.
    int32_t labelOffset = std::max<int32_t>(5, DeviceToLayout(2, true));

    int32_t edge = TextEdge(rect);
    // The last tick at or before the band's left. With the text edge at 425 and inches, -425 x 80
    // / 3000 floors to -12, which falls outside and is skipped, so drawing starts with -11.
    auto k = static_cast<int32_t>(FloorDiv(int64_t{rect.left - edge} * scale.ticks * 10, scale.perTen));
    for (int32_t n = 0; n < kMaxMarks; ++n, ++k) {
        int64_t x = int64_t{edge} + TickPosition(k);
        if (x < rect.left) continue;
        if (x > rect.right) break;
        int32_t height = 10;
        // Tested from the tallest down, as a whole-unit tick can pass the finer tests too. The
        // height 37 then also marks the ticks that get a label.
        if (Modulo(k, scale.ticks) == 0)
            height = 37;
        else if (scale.medium && Modulo(k, scale.medium) == 0)
            height = 20;
        else if (Modulo(k, scale.small) == 0)
            height = 15;
        auto tickX = static_cast<int32_t>(x);
        WeftMoveTo(tickX, baseline);
        WeftLineTo(tickX, baseline - height);
        if (height == 37) {
            char label[16];
            // k is a multiple of ticks here, so the division is exact on both sides of zero: -8 /
            // 8 gives -1 for inches, and 12 / 12 x 72 gives 72 for points.
            std::snprintf(label, sizeof label, "%d", k / scale.ticks * scale.multiplier);
            WeftMoveTo(tickX + labelOffset, baseline - 10);
            WeftDrawString(label);
        }
    }
    WeftSetTextMode(mode);
}

WeftRect CPenmarkRuler::MarkerRect(const WeftRect& rect, int picture, int32_t position) {
    int32_t width, height;
    PictureSize(picture, &width, &height);
    int32_t x = TextEdge(rect) + position;
    int32_t top = ScaleBaseline(rect) + DeviceToLayout(1, false);
    return WeftRect{x - width / 2, top, x - width / 2 + width, top + height};
}

void CPenmarkRuler::DrawMarkers(const WeftRect& rect) {
    const ParagraphFormat& f = m_doc.rulerFormat;
    int32_t bodyWidth = m_doc.bodyRect.right - m_doc.bodyRect.left;
    auto draw = [&](int picture, int32_t position) {
        if (TextEdge(rect) + position - rect.left < -74 || !m_pictures[picture]) return;
        WeftRect where = MarkerRect(rect, picture, position);
        WeftDrawGraphic(m_pictures[picture], &where, WEFT_ROP_MASK);
    };
    draw(RULER_PIC_LEFT, f.leftIndent);
    draw(RULER_PIC_FIRST, f.leftIndent + f.firstIndent);
    int32_t right = bodyWidth - f.rightIndent;
    draw(RULER_PIC_RIGHT, right);
    int count = std::clamp<int>(f.tabCount, 0, PENMARK_TAB_COUNT);
    int32_t furthest = std::max(f.leftIndent, f.leftIndent + f.firstIndent);
    for (int i = 0; i < count; ++i)
        draw(RULER_PIC_TAB + std::clamp<int32_t>(f.tabs[i].alignment, TAB_LEFT, TAB_CHARACTER), f.tabs[i].position);
    // Counts on the tabs being in ascending order, so that the last one is the furthest.
    if (count > 0) furthest = std::max(furthest, f.tabs[count - 1].position);
    // The first multiple of 300 strictly beyond the furthest marker: 1000 gives 1200, and 300
    // itself gives 600.
    int32_t position = static_cast<int32_t>(FloorDiv(furthest, 300) + 1) * 300;
    for (int n = 0; n < kMaxMarks && position < right; ++n, position += 300) draw(RULER_PIC_DEFAULT_TAB, position);
}

void CPenmarkRuler::DrawRuler(const WeftRect& rect) {
    // Kept for UpdateRuler, which works out its repaint areas from it.
    m_rect = rect;
    LoadPictures();
    if (m_color) {
        WeftSetColor(9);
        WeftFillRect(&rect);
    }
    for (int group = 0; group < RULER_GROUP_COUNT; ++group)
        for (int i = 0; i < ButtonCount(group); ++i) DrawButton(rect, group, i, PressedButton(group) == i);
    DrawScale(rect);
    DrawMarkers(rect);
}

void CPenmarkRuler::Invalidate(const WeftRect& rect) {
    if (m_view) m_view->InvalidateRuler(rect);
}

void CPenmarkRuler::UpdateRuler(TextBlock* block) {
    if (!block || block->paragraphRunCount <= 0) return;
    ParagraphFormat now;
    {
        CHandleLock<FormatRun> runs(block->paragraphRuns);
        if (!runs) return;
        int32_t offset;
        // The run at the selection's start decides, so a selection across several paragraphs shows
        // the format of its first one.
        int32_t run = CPenmarkEngine::FindRun(runs.Get(), block->selStart, block->paragraphRunCount, &offset,
                                              &block->paragraphHint);
        m_doc.GetParagraphFormat(runs[run].index, &now);
    }
    const ParagraphFormat before = m_doc.rulerFormat;
    // The new format is in place before the view is told, so whatever RulerFormatChanged reads
    // from the document is already current; the old copy serves the comparisons below.
    m_doc.rulerFormat = now;
    if (m_view) m_view->RulerFormatChanged();
    // Two exact spacings both leave the spacing buttons raised, so going from -40 to -60 needs no
    // repaint.
    bool bothExact = before.spacing < 0 && now.spacing < 0;
    if (before.alignment != now.alignment || (before.spacing != now.spacing && !bothExact)) {
        WeftRect first = ButtonRect(m_rect, RULER_GROUP_ALIGN, 0);
        WeftRect last = ButtonRect(m_rect, RULER_GROUP_SPACING, ButtonCount(RULER_GROUP_SPACING) - 1);
        Invalidate(WeftRect{first.left, first.top, last.right, last.bottom});
    }
    // Position and alignment are all that DrawMarkers uses of a tab, so a change of leader alone
    // repaints nothing.
    bool tabsSame = before.tabCount == now.tabCount;
    for (int i = 0; tabsSame && i < std::clamp<int>(now.tabCount, 0, PENMARK_TAB_COUNT); ++i)
        tabsSame = before.tabs[i].position == now.tabs[i].position && before.tabs[i].alignment == now.tabs[i].alignment;
    // The markers hang below the baseline and the scale above it does not depend on the paragraph,
    // so the lower strip is enough.
    if (before.leftIndent != now.leftIndent || before.firstIndent != now.firstIndent ||
        before.rightIndent != now.rightIndent || !tabsSame)
        Invalidate(WeftRect{m_rect.left, ScaleBaseline(m_rect), m_rect.right, m_rect.bottom});
}
