// The recording canvas: a display list and fixed metrics.
#include <cstring>

#include "outside/weft/weft_canvas.h"

// Stands in for a screen by noting each drawing call in ops, in call order, instead of painting.
// Fields that a kind of entry does not use are left zero or empty, so entries can be compared
// directly. Text is measured by arithmetic on the font size alone, which gives the same numbers on
// each machine. The device versions first scale that size to dpi_ and then apply the same rules.
void WeftRecordingCanvas::FillRect(const WeftRect& r, uint32_t rgb) {
    ops.push_back({FILL, r.left, r.top, r.right, r.bottom, rgb, "", 0, 0, false});
}
void WeftRecordingCanvas::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
    ops.push_back({LINE, x0, y0, x1, y1, rgb, "", 0, 0, false});
}
void WeftRecordingCanvas::Text(int32_t x, int32_t y, const char* text, const WeftFontRecord& font, uint32_t rgb,
                               bool transparent) {
    ops.push_back({TEXT, x, y, 0, 0, rgb, text, font.size, font.style, transparent});
}
int32_t WeftRecordingCanvas::TextWidth(const char* text, const WeftFontRecord& font) {
    // Each byte counts the same: size 50 gives 25, or 30 in bold, so "mmmm" is 100 or 120 wide.
    int32_t per = font.size / 2;
    if (font.style & WEFT_STYLE_BOLD) per += font.size / 10;
    return static_cast<int32_t>(std::strlen(text)) * per;
}
// Both divisions round down, so size 50 gives 37 and 12, which add up to one less than the size.
WeftFontInfo WeftRecordingCanvas::Metrics(const WeftFontRecord& font) { return {font.size * 3 / 4, font.size / 4}; }
namespace {
// Adding 150, half the divisor, rounds to the nearest: 50 at 96 dpi is (4800 + 150) / 300 = 16.
// The product is formed in 64 bits so that it cannot overflow.
int32_t DeviceSize(int32_t size, int32_t dpi) {
    return static_cast<int32_t>((static_cast<int64_t>(size) * dpi + 150) / 300);
}
}  // namespace
WeftFontInfo WeftRecordingCanvas::DeviceMetrics(const WeftFontRecord& font) {
    int32_t size = DeviceSize(font.size, dpi_);
    return {size * 3 / 4, size / 4};
}
void WeftRecordingCanvas::DeviceCharWidths(const WeftFontRecord& font, int32_t widths[256]) {
    // Counts the measurements, which lets a caller see whether widths were fetched again or
    // reused.
    ++widthMeasures;
    int32_t size = DeviceSize(font.size, dpi_);
    int32_t per = size / 2;
    if (font.style & WEFT_STYLE_BOLD) per += size / 10;
    // Character 0 ends a string and so takes no room.
    for (int c = 0; c < 256; ++c) widths[c] = c == 0 ? 0 : per;
}
void WeftRecordingCanvas::Graphic(WeftGraphic graphic, const WeftRect& r, uint32_t rop) {
    // The graphic is identified by its name, and this is the one kind of entry that sets the last
    // field, the raster operation.
    ops.push_back({GRAPHIC, r.left, r.top, r.right, r.bottom, 0, graphic->name, 0, 0, false, rop});
}
void WeftRecordingCanvas::Frame(const WeftRect& r, uint32_t rgb) {
    ops.push_back({FRAME, r.left, r.top, r.right, r.bottom, rgb, "", 0, 0, false});
}
void WeftRecordingCanvas::Invert(const WeftRect& r) {
    ops.push_back({INVERT, r.left, r.top, r.right, r.bottom, 0, "", 0, 0, false});
}
// A null rectangle means no clipping and gets an entry kind of its own, so it cannot be mistaken
// for an empty clip.
void WeftRecordingCanvas::Clip(const WeftRect* r) {
    if (r)
        ops.push_back({CLIP, r->left, r->top, r->right, r->bottom, 0, "", 0, 0, false});
    else
        ops.push_back({NO_CLIP, 0, 0, 0, 0, 0, "", 0, 0, false});
}
void WeftRecordingCanvas::BeginOffscreen(const WeftRect& r) {
    ops.push_back({OFFSCREEN, r.left, r.top, r.right, r.bottom, 0, "", 0, 0, false});
}
void WeftRecordingCanvas::EndOffscreen() { ops.push_back({OFFSCREEN_END, 0, 0, 0, 0, 0, "", 0, 0, false}); }
