// The drawing calls over the current canvas: colours, origin and clip, shapes,
// text at the pen, pictures and the offscreen buffer.
#include <algorithm>
#include <cstring>
#include <string>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "weft_internal.h"

namespace {

// Drawing state is the drawing thread's, one at a time, as the toolkit's is.
struct DrawState {
    // Borrowed, not owned: whoever sets a canvas must take it out again before destroying it.
    // While it is null the drawing calls do nothing on any surface.
    WeftCanvas* canvas = nullptr;
    uint32_t colour = WeftRGB(0, 0, 0);
    // The pen is kept in the caller's coordinates and the origin is subtracted only when something
    // is drawn, so moving the origin leaves the pen's values alone.
    int32_t penX = 0, penY = 0;
    int32_t originX = 0, originY = 0;
    int textMode = WEFT_TEXT_OPAQUE;
    // Sizes are in 300ths of an inch: 50 * 72 / 300 is 12 points.
    WeftFontRecord font{"Liberation Sans", 50, 0, 0};  // 12 points
    int offscreen = 0;                                 // nesting of offscreen buffers
};
DrawState g_draw;

const uint32_t kColours[] = {WeftRGB(255, 255, 255), WeftRGB(0, 0, 0),      WeftRGB(255, 0, 0),   WeftRGB(0, 160, 0),
                             WeftRGB(0, 0, 255),     WeftRGB(255, 255, 0),  WeftRGB(0, 255, 255), WeftRGB(255, 0, 255),
                             WeftRGB(128, 128, 128), WeftRGB(192, 192, 192)};

// The system's colours by Windows' numbers; the ones unlisted are black.
uint32_t g_systemColours[31] = {};
bool g_systemColoursSet = false;

// Runs its body once, before the first read or write of the table; a second run would overwrite
// values set through WeftSetSystemColorValue.
void DefaultSystemColours() {
    if (g_systemColoursSet) return;
    g_systemColoursSet = true;
    g_systemColours[WEFT_SYSCOLOR_WINDOW] = WeftRGB(255, 255, 255);
    g_systemColours[WEFT_SYSCOLOR_WINDOWTEXT] = WeftRGB(0, 0, 0);
}

// With the origin at 100, 0 a left edge of 130 lands at 30 on the canvas; width and height do not
// change.
WeftRect ToCanvas(const WeftRect& r) {
    return {r.left - g_draw.originX, r.top - g_draw.originY, r.right - g_draw.originX, r.bottom - g_draw.originY};
}

// Layout width of a piece as the measuring device measures it, so that the pen
// lands where layout placed the next character.
int32_t LayoutWidth(const char* text, size_t length) {
    WeftCanvas* measuring = weft::detail::MeasuringCanvas();
    if (!measuring) return 0;
    int32_t device = WeftTextWidth(text, static_cast<long>(length));
    int32_t dpi = measuring->Resolution();
    // Converts device pixels to 300ths of an inch, rounded to the nearest: 10 pixels at 96 dpi
    // give (3000 + 48) / 96 = 31. The product is taken in 64 bits so that a wide text cannot
    // overflow it.
    return dpi > 0 ? static_cast<int32_t>((static_cast<int64_t>(device) * 300 + dpi / 2) / dpi) : device;
}

// The caller must have checked the canvas. The pen moves by the layout width, not by what the
// canvas drew, so the next piece starts where layout expects it.
void DrawPiece(const std::string& piece) {
    g_draw.canvas->Text(g_draw.penX - g_draw.originX, g_draw.penY - g_draw.originY, piece.c_str(), g_draw.font,
                        g_draw.colour, g_draw.textMode == WEFT_TEXT_TRANSPARENT);
    g_draw.penX += LayoutWidth(piece.data(), piece.size());
}

}  // namespace

WeftCanvas* weft::detail::CurrentCanvas() { return g_draw.canvas; }
// A reference to the live state, so a later WeftSetFont shows through it; copy the record to keep
// it.
const WeftFontRecord& weft::detail::CurrentFont() { return g_draw.font; }

// Swaps only the canvas: colour, font, pen and origin carry over to the new one. The old canvas is
// returned so that a caller can put it back.
WeftCanvas* WeftSetCanvas(WeftCanvas* canvas) {
    WeftCanvas* before = g_draw.canvas;
    g_draw.canvas = canvas;
    return before;
}

// An index outside the table keeps the current colour.
void WeftSetColor(int index) {
    if (index >= 0 && index < static_cast<int>(std::size(kColours))) g_draw.colour = kColours[index];
}
void WeftSetColor2(uint32_t rgb) { g_draw.colour = rgb; }
uint32_t WeftGetColor() { return g_draw.colour; }
uint32_t WeftGetSystemColor(int which) {
    DefaultSystemColours();
    return which >= 0 && which < static_cast<int>(std::size(g_systemColours)) ? g_systemColours[which] : 0;
}
void WeftSetSystemColorValue(int which, uint32_t rgb) {
    DefaultSystemColours();
    if (which >= 0 && which < static_cast<int>(std::size(g_systemColours))) g_systemColours[which] = rgb;
}
void WeftSetSystemColor(int which) { g_draw.colour = WeftGetSystemColor(which); }

void WeftSetOrigin(int32_t x, int32_t y) {
    g_draw.originX = x;
    g_draw.originY = y;
}
void WeftGetOrigin(WeftPoint* origin) {
    if (origin) *origin = {g_draw.originX, g_draw.originY};
}
void WeftSetClip(const WeftRect* rect) {
    if (!g_draw.canvas) return;
    if (rect) {
        // The origin is applied here, once; a later WeftSetOrigin does not send the clip again.
        WeftRect r = ToCanvas(*rect);
        g_draw.canvas->Clip(&r);
    } else {
        g_draw.canvas->Clip(nullptr);
    }
}

void WeftFillRect(const WeftRect* rect) {
    if (g_draw.canvas && rect) g_draw.canvas->FillRect(ToCanvas(*rect), g_draw.colour);
}
void WeftFrameRect(const WeftRect* rect) {
    if (g_draw.canvas && rect) g_draw.canvas->Frame(ToCanvas(*rect), g_draw.colour);
}
void WeftInvertRect(const WeftRect* rect) {
    if (g_draw.canvas && rect) g_draw.canvas->Invert(ToCanvas(*rect));
}
void WeftMoveTo(int32_t x, int32_t y) {
    g_draw.penX = x;
    g_draw.penY = y;
}
void WeftLineTo(int32_t x, int32_t y) {
    if (g_draw.canvas)
        g_draw.canvas->Line(g_draw.penX - g_draw.originX, g_draw.penY - g_draw.originY, x - g_draw.originX,
                            y - g_draw.originY, g_draw.colour);
    // The pen moves even with no canvas, while WeftDrawText then leaves it where it was.
    WeftMoveTo(x, y);
}

void WeftDrawText(const char* text, long length) {
    if (!g_draw.canvas || !text) return;
    // With justification each space ends a piece, and the pen skips the
    // space's share of the extra before the next one.
    std::string piece;
    // Tells an empty text, which still makes one call, from a text whose last justified space has
    // already been drawn and left the piece empty.
    bool drawn = false;
    for (long i = 0; i < length; ++i) {
        // DrawPiece hands over a C string, so a NUL inside the text would cut the drawing short
        // while its width still counted the rest; it becomes a space.
        char c = text[i] == '\0' ? ' ' : text[i];
        piece += c;
        if (c == ' ' && weft::detail::Justifying()) {
            DrawPiece(piece);
            drawn = true;
            piece.clear();
            // The space was drawn with its own width as the end of the piece; this adds only the
            // extra. While justifying, "a b" is drawn as "a " and then "b".
            g_draw.penX += weft::detail::JustifyNextSpace();
        }
    }
    if (!piece.empty() || !drawn) DrawPiece(piece);  // an empty text too: callers see what was asked for
}
void WeftDrawString(const char* text) {
    if (text) WeftDrawText(text, static_cast<long>(std::strlen(text)));
}
void WeftGetPen(WeftPoint* pen) {
    if (pen) *pen = {g_draw.penX, g_draw.penY};
}
int WeftSetTextMode(int mode) {
    int before = g_draw.textMode;
    g_draw.textMode = mode;
    return before;
}
void WeftSetFont(const WeftFontRecord* font) {
    if (!font) return;
    g_draw.font = *font;
    g_draw.font.name[sizeof g_draw.font.name - 1] = '\0';  // a record need not end its name
}
void WeftGetFont(WeftFontRecord* font) {
    if (font) *font = g_draw.font;
}

void WeftDrawGraphic(WeftGraphic graphic, const WeftRect* where, uint32_t rop) {
    if (g_draw.canvas && graphic && where) g_draw.canvas->Graphic(graphic, ToCanvas(*where), rop);
}

void WeftBeginOffscreen(const WeftRect* rect) {
    if (!g_draw.canvas || !rect) return;
    // Counted only when the begin goes on to the canvas, so that each counted begin can be matched
    // by one end.
    ++g_draw.offscreen;
    g_draw.canvas->BeginOffscreen(ToCanvas(*rect));
}
void WeftEndOffscreen() {
    if (!g_draw.canvas || g_draw.offscreen == 0) return;  // an end without a begin copies nothing
    --g_draw.offscreen;
    g_draw.canvas->EndOffscreen();
}

void weft::detail::ResetDrawing() {
    while (g_draw.offscreen > 0) WeftEndOffscreen();
    // Pen, colour, font and text mode are kept; only the origin and the clip go back to their
    // defaults.
    g_draw.originX = g_draw.originY = 0;
    if (g_draw.canvas) g_draw.canvas->Clip(nullptr);
}

void WeftCanvas::Frame(const WeftRect& r, uint32_t rgb) {
    // One device pixel in 300ths of an inch: 3 at 100 dpi. At 600 dpi the division gives 0, which
    // is raised to 1 so that the frame does not vanish; the inner bound prevents a division by
    // zero.
    int32_t pixel = std::max<int32_t>(1, 300 / std::max<int32_t>(1, Resolution()));
    FillRect({r.left, r.top, r.right, r.top + pixel}, rgb);
    FillRect({r.left, r.bottom - pixel, r.right, r.bottom}, rgb);
    // The sides stop short of the top and bottom strips, so the corners are not filled twice.
    FillRect({r.left, r.top + pixel, r.left + pixel, r.bottom - pixel}, rgb);
    FillRect({r.right - pixel, r.top + pixel, r.right, r.bottom - pixel}, rgb);
}
