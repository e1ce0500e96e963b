// Clicks and drags on the ruler: buttons pressed while the mouse is held,
// markers dragged with a ghost, tab stops added on the scale; each change goes
// to the selected paragraphs as one undoable paragraph change.
#include <algorithm>

#include "outside/weft/weft_canvas.h"
#include "penmark_engine/handle_lock.h"
#include "penmark_engine/ruler.h"

namespace {

// The right and bottom edges count as outside, so a point on the edge shared by two neighbouring
// buttons belongs to one of them. HitPicture also needs this to keep its pixel column and row
// inside the picture.
bool Inside(const WeftRect& r, WeftPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

char DecimalSeparator() {
    char text[8] = {};
    WeftGetCIString(WEFT_CI_DECIMAL, text, sizeof text);
    return text[0] ? text[0] : '.';
}

// Stop `stop` goes after every stop at or before its position.
void InsertTab(ParagraphFormat* f, const TabStop& stop) {
    // A stop at an equal position is passed over: among stops at 100, 200, 200 and 300, a new one
    // at 200 gets index 3. The array must have room for one more, so AddTab checks the count and
    // FinishMarker takes a stop out first.
    int at = 0;
    while (at < f->tabCount && f->tabs[at].position <= stop.position) ++at;
    // The shift runs from the end downwards, so each stop is copied before its slot is
    // overwritten.
    for (int i = f->tabCount; i > at; --i) f->tabs[i] = f->tabs[i - 1];
    f->tabs[at] = stop;
    ++f->tabCount;
}

// The index must be below tabCount. The slot freed at the end is reset, so no old stop stays
// behind the count.
void RemoveTab(ParagraphFormat* f, int index) {
    for (int i = index; i + 1 < f->tabCount; ++i) f->tabs[i] = f->tabs[i + 1];
    --f->tabCount;
    f->tabs[f->tabCount] = TabStop{};
}

}  // namespace

BOOL CPenmarkRuler::HitPicture(int picture, const WeftRect& where, WeftPoint point) {
    WeftGraphic graphic = m_pictures[picture];
    if (!graphic || !Inside(where, point)) return FALSE;
    if (graphic->pixels.empty() || graphic->pixelWidth <= 0 || graphic->pixelHeight <= 0) return TRUE;
    // Only the picture's opaque pixels take the click, so that markers that
    // share a place (the left and first-line indents) stay apart.
    int64_t px = int64_t{point.x - where.left} * graphic->pixelWidth / std::max(1, where.right - where.left);
    // The point is scaled from the drawn rectangle to the picture's own pixels: 3 units into a
    // rectangle 10 high, with a picture of 20 rows, gives row 6. The product is formed in 64 bits
    // so that it can't overflow.
    int64_t py = int64_t{point.y - where.top} * graphic->pixelHeight / std::max(1, where.bottom - where.top);
    size_t at = static_cast<size_t>(py * graphic->pixelWidth + px);
    return at < graphic->pixels.size() && (graphic->pixels[at] >> 24) != 0;
}

// Drawing inverts the pixels, so a second call with the same picture and position restores them.
// m_ghostPosition must therefore not change while the ghost is on the screen, and m_ghostShown
// records whether it is.
void CPenmarkRuler::DrawGhost() {
    WeftGraphic graphic = m_pictures[m_ghostPicture];
    if (!graphic) return;
    WeftRect where = MarkerRect(m_rect, m_ghostPicture, m_ghostPosition);
    WeftDrawGraphic(graphic, &where, WEFT_ROP_INVERT);
}

// Buttons are tried first, then the indents, the tab stops and last the bare scale. TRUE means
// that a drag or a button press has begun; a new tab stop is added at once and gives FALSE. The
// rectangle and the snapping choice are kept for the moves and the release that follow.
BOOL CPenmarkRuler::RulerClick(const WeftRect& rect, WeftPoint point, BOOL noSnap) {
    if (Tracking()) return FALSE;
    m_rect = rect;
    m_noSnap = noSnap;
    LoadPictures();
    for (int group = 0; group < RULER_GROUP_COUNT; ++group) {
        for (int i = 0; i < ButtonCount(group); ++i) {
            if (!Inside(ButtonRect(rect, group, i), point)) continue;
            if (PressedButton(group) == i) return FALSE;
            m_track = TRACK_BUTTON;
            m_group = group;
            m_button = i;
            m_inside = TRUE;
            DrawButton(rect, group, i, TRUE);
            if (m_view) m_view->CaptureMouse();
            return TRUE;
        }
    }

    const ParagraphFormat& f = m_doc.rulerFormat;
    int32_t bodyWidth = m_doc.bodyRect.right - m_doc.bodyRect.left;
    auto hit = [&](int picture, int32_t position) {
        if (TextEdge(rect) + position - rect.left < -74) return FALSE;  // not drawn
        return HitPicture(picture, MarkerRect(rect, picture, position), point);
    };
    struct Candidate {
        Track track;
        int picture;
        int32_t position;
    };
    // The first hit wins, so the left indent goes before the first-line indent where both are
    // opaque. Positions run from the text edge; the right indent is stored from the other side, so
    // 100 in a body 1000 wide puts its marker at 900.
    const Candidate indents[] = {{TRACK_LEFT, RULER_PIC_LEFT, f.leftIndent},
                                 {TRACK_FIRST, RULER_PIC_FIRST, f.leftIndent + f.firstIndent},
                                 {TRACK_RIGHT, RULER_PIC_RIGHT, bodyWidth - f.rightIndent}};
    auto start = [&](const Candidate& c, int tab) {
        m_track = c.track;
        m_tab = tab;
        m_ghostPicture = c.picture;
        m_startPosition = m_ghostPosition = c.position;
        m_downX = point.x;
        m_offRuler = FALSE;
        DrawGhost();
        m_ghostShown = TRUE;
        if (m_view) m_view->CaptureMouse();
        return TRUE;
    };
    for (const Candidate& c : indents)
        if (hit(c.picture, c.position)) return start(c, 0);
    // The count and the alignment are clamped because they index the stops and the marker
    // pictures.
    int count = std::clamp<int>(f.tabCount, 0, PENMARK_TAB_COUNT);
    for (int i = 0; i < count; ++i) {
        Candidate c{TRACK_TAB, RULER_PIC_TAB + std::clamp<int32_t>(f.tabs[i].alignment, TAB_LEFT, TAB_CHARACTER),
                    f.tabs[i].position};
        if (hit(c.picture, c.position)) return start(c, i);
    }
    if (point.y >= rect.top + ButtonRowHeight() && point.y < rect.bottom) AddTab(point);
    return FALSE;
}

int32_t CPenmarkRuler::TrackedPosition(WeftPoint point) const {
    const ParagraphFormat& f = m_doc.rulerFormat;
    int32_t bodyWidth = m_doc.bodyRect.right - m_doc.bodyRect.left;
    // The drag is measured from where the mouse went down, so the marker doesn't jump to the
    // pointer: a marker at 300, pressed at 305 and now at 345, gives 340 before snapping.
    int32_t position = m_startPosition + (point.x - m_downX);
    if (!m_noSnap) position = SnapToTick(position);
    int32_t low = 0, high = bodyWidth;
    switch (m_track) {
        case TRACK_LEFT:
            // A hanging first line must not pass the body's left edge: with a first indent of -100
            // the left indent can't go below 100. On the other side, the further of the two left
            // edges stays 75 short of the right indent.
            low = f.firstIndent < 0 ? -f.firstIndent : 0;
            high = bodyWidth - f.rightIndent - 75 - std::max(f.firstIndent, 0);
            break;
        case TRACK_FIRST: high = bodyWidth - f.rightIndent - 75; break;
        case TRACK_RIGHT: low = f.leftIndent + std::max(f.firstIndent, 0) + 75; break;
        default: break;
    }
    // A paragraph that already breaks its limits keeps its marker.
    if (high < low) return m_startPosition;
    return std::clamp(position, low, high);
}

void CPenmarkRuler::RulerMouseMove(WeftPoint point) {
    if (m_track == TRACK_BUTTON) {
        BOOL inside = Inside(ButtonRect(m_rect, m_group, m_button), point);
        if (!inside != !m_inside) {
            m_inside = inside;
            DrawButton(m_rect, m_group, m_button, inside);
        }
        return;
    }
    if (m_track == TRACK_NONE) return;
    int32_t position = TrackedPosition(point);
    BOOL off = m_track == TRACK_TAB && (point.y < m_rect.top - 150 || point.y > m_rect.bottom + 150);
    BOOL show = !off;
    if (position == m_ghostPosition && show == m_ghostShown) return;
    if (m_ghostShown) DrawGhost();  // inverting again takes it away
    // The position changes after the old ghost is inverted away, since DrawGhost reads it.
    m_ghostPosition = position;
    m_offRuler = off;
    if (show) DrawGhost();
    m_ghostShown = show;
}

void CPenmarkRuler::RulerMouseUp(WeftPoint point) {
    if (m_track == TRACK_NONE) return;
    // The release point counts as a last move, so the ghost position, m_offRuler and m_inside are
    // current before anything is applied.
    RulerMouseMove(point);
    Track track = m_track;
    if (m_view) m_view->ReleaseMouse();
    if (track == TRACK_BUTTON) {
        m_track = TRACK_NONE;
        // Letting go outside the button cancels the press; the move above has already drawn it up
        // again.
        if (!m_inside) return;
        ParagraphFormat f = m_doc.rulerFormat;
        if (m_group == RULER_GROUP_TABKIND) {
            int before = m_doc.rulerTabKind;
            // The tab kind is a setting for stops added later, so no paragraph changes here and
            // the previously pressed button is drawn up by hand.
            m_doc.rulerTabKind = static_cast<int16_t>(m_button);
            if (before >= 0 && before < ButtonCount(RULER_GROUP_TABKIND))
                DrawButton(m_rect, RULER_GROUP_TABKIND, before, FALSE);
        } else if (m_group == RULER_GROUP_ALIGN) {
            f.alignment = m_button;
            ApplyToSelection(PARA_ALIGN, f);
        } else {
            f.spacing = m_button;
            ApplyToSelection(PARA_SPACING, f);
        }
        return;
    }
    if (m_ghostShown) DrawGhost();
    m_ghostShown = FALSE;
    FinishMarker(point);
    // The track is cleared last because FinishMarker chooses its case by it.
    m_track = TRACK_NONE;
}

void CPenmarkRuler::FinishMarker(WeftPoint) {
    ParagraphFormat f = m_doc.rulerFormat;
    int32_t bodyWidth = m_doc.bodyRect.right - m_doc.bodyRect.left;
    int32_t position = m_ghostPosition;
    if (m_track == TRACK_TAB && m_offRuler) {
        if (m_tab < f.tabCount) {
            RemoveTab(&f, m_tab);
            ApplyToSelection(PARA_TABS, f);
        }
        return;
    }
    // This comes after the pulled-off case, so a stop dragged straight down is still removed
    // although its position hasn't changed.
    if (position == m_startPosition) return;
    switch (m_track) {
        case TRACK_LEFT:
            f.leftIndent = position;  // the first-line indent is relative to it
            ApplyToSelection(PARA_LEFT, f);
            break;
        case TRACK_FIRST:
            // The marker shows the sum of both indents: with a left indent of 200, a marker
            // dropped at 150 stores -50.
            f.firstIndent = position - f.leftIndent;
            ApplyToSelection(PARA_FIRST, f);
            break;
        case TRACK_RIGHT:
            f.rightIndent = bodyWidth - position;
            ApplyToSelection(PARA_RIGHT, f);
            break;
        case TRACK_TAB: {
            if (m_tab >= f.tabCount) return;
            TabStop stop = f.tabs[m_tab];
            stop.position = position;
            // Removing before inserting keeps the stops sorted when one is dragged past another,
            // and leaves room even when the array is full.
            RemoveTab(&f, m_tab);
            InsertTab(&f, stop);
            ApplyToSelection(PARA_TABS, f);
            break;
        }
        default: break;
    }
}

void CPenmarkRuler::AddTab(WeftPoint point) {
    ParagraphFormat f = m_doc.rulerFormat;
    if (f.tabCount < 0 || f.tabCount >= PENMARK_TAB_COUNT) {
        WeftBeep(0);
        return;
    }
    int32_t bodyWidth = m_doc.bodyRect.right - m_doc.bodyRect.left;
    int32_t position = point.x - TextEdge(m_rect);
    if (!m_noSnap) position = SnapToTick(position);
    TabStop stop{};
    // The inner maximum keeps the upper limit from falling below zero, which std::clamp doesn't
    // allow.
    stop.position = std::clamp(position, 0, std::max(bodyWidth, 0));
    stop.alignment = std::clamp<int32_t>(m_doc.rulerTabKind, TAB_LEFT, TAB_CHARACTER);
    stop.alignChar = DecimalSeparator();
    stop.leader = 0;
    InsertTab(&f, stop);
    ApplyToSelection(PARA_TABS, f);
}

void CPenmarkRuler::ApplyToSelection(int kind, const ParagraphFormat& format) {
    m_doc.SetSelectionParagraphAttribute(kind, &format);
    if (!m_doc.active) return;
    CHandleLock<TextBlock> block(m_doc.active);
    UpdateRuler(block.Get());
}
