#pragma once
// The ruler band above the pages: picture buttons for the kind of tab the
// ruler adds, paragraph alignment and line spacing, a scale in the current
// measurement unit and the markers of the paragraph at the caret. Clicks and
// drags on it change the selected paragraphs of its document, each as one
// undoable paragraph change. Coordinates are layout units of the window, the
// band's rectangle given by the view.
#include <cstdint>

#include "penmark_engine/engine.h"

// Picture indexes: tab-kind buttons, their pressed forms, alignment buttons,
// pressed, spacing buttons, pressed, then the markers.
inline constexpr int RULER_PICTURE_COUNT = 30;
inline constexpr int RULER_PIC_TABKIND = 0;   // + TAB_LEFT .. TAB_CHARACTER; pressed + 4
inline constexpr int RULER_PIC_ALIGN = 8;     // + ALIGN_LEFT .. ALIGN_JUSTIFY; pressed + 12
inline constexpr int RULER_PIC_SPACING = 16;  // + SPACING_SINGLE .. SPACING_DOUBLE; pressed + 19
inline constexpr int RULER_PIC_LEFT = 22;
inline constexpr int RULER_PIC_RIGHT = 23;
inline constexpr int RULER_PIC_FIRST = 24;
inline constexpr int RULER_PIC_TAB = 25;  // + the tab's alignment
inline constexpr int RULER_PIC_DEFAULT_TAB = 29;
// The bitmap resource of each picture index.
extern const int kRulerPictureIds[RULER_PICTURE_COUNT];

inline constexpr int RULER_GROUP_TABKIND = 0;
inline constexpr int RULER_GROUP_ALIGN = 1;
inline constexpr int RULER_GROUP_SPACING = 2;
inline constexpr int RULER_GROUP_COUNT = 3;

// What the ruler asks of the window it lies in; nothing happens here.
class CPenmarkRulerView {
public:
    virtual ~CPenmarkRulerView() = default;
    virtual void InvalidateRuler(const WeftRect& /*rect*/) {}
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    // The paragraph format at the caret changed (the format bar follows it).
    virtual void RulerFormatChanged() {}
};

class CPenmarkRuler {
public:
    explicit CPenmarkRuler(CPenmarkEngine& doc, CPenmarkRulerView* view = nullptr);
    ~CPenmarkRuler();
    CPenmarkRuler(const CPenmarkRuler&) = delete;
    CPenmarkRuler& operator=(const CPenmarkRuler&) = delete;

    // Colour displays fill the band and draw a white line under the scale;
    // the pictures are loaded again when the display switches.
    void SetColorDisplay(BOOL color);
    // The band's height (pictures loaded on first use).
    int32_t RulerHeight();
    // Paints buttons, scale and markers on the current canvas.
    void DrawRuler(const WeftRect& rect);
    // rulerFormat from the paragraph at the block's selStart; the parts that
    // changed are invalidated.
    void UpdateRuler(TextBlock* block);

    // Mouse down in the band; TRUE when a button or marker is now tracked
    // (then moves and the release follow, with the mouse captured).
    BOOL RulerClick(const WeftRect& rect, WeftPoint point, BOOL noSnap);
    void RulerMouseMove(WeftPoint point);
    void RulerMouseUp(WeftPoint point);
    BOOL Tracking() const { return m_track != TRACK_NONE; }

    // The scale of the current unit: tick k from the text edge, and a
    // position moved to its nearest tick.
    static int32_t TickPosition(int32_t k);
    static int32_t SnapToTick(int32_t position);
    // Where things lie for a band at `rect`.
    WeftRect ButtonRect(const WeftRect& rect, int group, int index);
    int32_t ScaleBaseline(const WeftRect& rect);
    int32_t TextEdge(const WeftRect& rect) const;  // x of the body's left text edge

private:
    enum Track { TRACK_NONE, TRACK_BUTTON, TRACK_LEFT, TRACK_FIRST, TRACK_RIGHT, TRACK_TAB };
    void LoadPictures();
    void DisposePictures();
    void PictureSize(int index, int32_t* width, int32_t* height);
    int32_t ButtonRowHeight();
    int ButtonCount(int group) const { return group == RULER_GROUP_SPACING ? 3 : 4; }
    int PressedButton(int group) const;
    void DrawButton(const WeftRect& rect, int group, int index, BOOL pressed);
    void DrawScale(const WeftRect& rect);
    void DrawMarkers(const WeftRect& rect);
    WeftRect MarkerRect(const WeftRect& rect, int picture, int32_t position);
    BOOL HitPicture(int picture, const WeftRect& where, WeftPoint point);
    void DrawGhost();
    int32_t TrackedPosition(WeftPoint point) const;
    void FinishMarker(WeftPoint point);
    void AddTab(WeftPoint point);
    void ApplyToSelection(int kind, const ParagraphFormat& format);
    void Invalidate(const WeftRect& rect);

    CPenmarkEngine& m_doc;
    CPenmarkRulerView* m_view;
    WeftGraphic m_pictures[RULER_PICTURE_COUNT] = {};
    BOOL m_loaded = FALSE;
    BOOL m_color = FALSE;
    WeftRect m_rect{0, 0, 0, 0};  // the band as last drawn or clicked

    Track m_track = TRACK_NONE;
    BOOL m_noSnap = FALSE;
    int m_group = 0, m_button = 0;
    BOOL m_inside = FALSE;
    int m_tab = 0;  // the dragged tab
    int m_ghostPicture = 0;
    int32_t m_startPosition = 0;  // the marker's position from the text edge at the mouse down
    int32_t m_downX = 0;
    int32_t m_ghostPosition = 0;
    BOOL m_ghostShown = FALSE;
    BOOL m_offRuler = FALSE;  // a dragged tab taken off
};
