// The drawing calls over the current canvas, graphics, the recording canvas,
// and date names and comparisons.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "weft_internal.h"

namespace {

// Drawing state is the print engine's, on its one thread, as the toolkit's is.
struct DrawState {
    WeftCanvas* canvas = nullptr;
    uint32_t colour = WeftRGB(0, 0, 0);
    int32_t penX = 0, penY = 0;
    int textMode = WEFT_TEXT_OPAQUE;
    WeftFontRecord font{"Liberation Sans", 50, 0, 0};  // 12 points
};
DrawState g_draw;

const uint32_t kColours[] = {WeftRGB(255, 255, 255), WeftRGB(0, 0, 0),   WeftRGB(255, 0, 0),
                             WeftRGB(0, 160, 0),     WeftRGB(0, 0, 255), WeftRGB(128, 128, 128)};

void Copy(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

int CopyName(const char* const* names, int count, int index, int form, char* buffer, int size) {
    std::string name = index >= 0 && index < count ? names[index] : "";
    if (form == 0) name = name.substr(0, 3);
    Copy(name, buffer, size);
    return buffer && size > 0 ? static_cast<int>(std::strlen(buffer)) : 0;
}

}  // namespace

WeftCanvas* WeftSetCanvas(WeftCanvas* canvas) {
    WeftCanvas* before = g_draw.canvas;
    g_draw.canvas = canvas;
    return before;
}

void WeftSetColor(int index) {
    if (index >= 0 && index < static_cast<int>(std::size(kColours))) g_draw.colour = kColours[index];
}
void WeftSetColor2(uint32_t rgb) { g_draw.colour = rgb; }
uint32_t WeftGetColor() { return g_draw.colour; }

void WeftFillRect(const WeftRect* rect) {
    if (g_draw.canvas && rect) g_draw.canvas->FillRect(*rect, g_draw.colour);
}
void WeftMoveTo(int32_t x, int32_t y) {
    g_draw.penX = x;
    g_draw.penY = y;
}
void WeftLineTo(int32_t x, int32_t y) {
    if (g_draw.canvas) g_draw.canvas->Line(g_draw.penX, g_draw.penY, x, y, g_draw.colour);
    WeftMoveTo(x, y);
}
namespace {

// Layout width of a piece as the measuring device measures it, so that the pen
// lands where layout placed the next character.
int32_t LayoutWidth(const char* text, size_t length) {
    WeftCanvas* measuring = weft::detail::MeasuringCanvas();
    if (!measuring) return 0;
    int32_t device = WeftTextWidth(text, static_cast<long>(length));
    int32_t dpi = measuring->Resolution();
    return dpi > 0 ? static_cast<int32_t>((static_cast<int64_t>(device) * 300 + dpi / 2) / dpi) : device;
}

void DrawPiece(const std::string& piece) {
    g_draw.canvas->Text(g_draw.penX, g_draw.penY, piece.c_str(), g_draw.font, g_draw.colour,
                        g_draw.textMode == WEFT_TEXT_TRANSPARENT);
    g_draw.penX += LayoutWidth(piece.data(), piece.size());
}

}  // namespace

WeftCanvas* weft::detail::CurrentCanvas() { return g_draw.canvas; }
const WeftFontRecord& weft::detail::CurrentFont() { return g_draw.font; }

void WeftDrawText(const char* text, long length) {
    if (!g_draw.canvas || !text) return;
    // With justification each space ends a piece, and the pen skips the
    // space's share of the extra before the next one.
    std::string piece;
    bool drawn = false;
    for (long i = 0; i < length; ++i) {
        char c = text[i] == '\0' ? ' ' : text[i];
        piece += c;
        if (c == ' ' && weft::detail::Justifying()) {
            DrawPiece(piece);
            drawn = true;
            piece.clear();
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
    if (font) g_draw.font = *font;
}
void WeftGetFont(WeftFontRecord* font) {
    if (font) *font = g_draw.font;
}
WeftGraphic WeftNewGraphic(int32_t width, int32_t height, const uint32_t* pixels, int32_t pixelWidth,
                           int32_t pixelHeight, const char* name) {
    if (width < 0 || height < 0 || pixelWidth < 0 || pixelHeight < 0) return nullptr;
    if (!weft::detail::AllocationAllowed()) return nullptr;
    auto* graphic = new WeftGraphicData{width, height, pixelWidth, pixelHeight, {}, name ? name : ""};
    if (pixels) graphic->pixels.assign(pixels, pixels + static_cast<size_t>(pixelWidth) * pixelHeight);
    return graphic;
}
void WeftDisposeGraphic(WeftGraphic graphic) { delete graphic; }
void WeftGetGraphicDimensions(WeftGraphic graphic, int32_t* width, int32_t* height) {
    if (width) *width = graphic ? graphic->width : 0;
    if (height) *height = graphic ? graphic->height : 0;
}
void WeftDrawGraphic(WeftGraphic graphic, const WeftRect* where, uint32_t rop) {
    if (g_draw.canvas && graphic && where) g_draw.canvas->Graphic(graphic, *where, rop);
}

// ---- the recording canvas -------------------------------------------------------------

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
    int32_t per = font.size / 2;
    if (font.style & WEFT_STYLE_BOLD) per += font.size / 10;
    return static_cast<int32_t>(std::strlen(text)) * per;
}
WeftFontInfo WeftRecordingCanvas::Metrics(const WeftFontRecord& font) { return {font.size * 3 / 4, font.size / 4}; }
namespace {
int32_t DeviceSize(int32_t size, int32_t dpi) {
    return static_cast<int32_t>((static_cast<int64_t>(size) * dpi + 150) / 300);
}
}  // namespace
WeftFontInfo WeftRecordingCanvas::DeviceMetrics(const WeftFontRecord& font) {
    int32_t size = DeviceSize(font.size, dpi_);
    return {size * 3 / 4, size / 4};
}
void WeftRecordingCanvas::DeviceCharWidths(const WeftFontRecord& font, int32_t widths[256]) {
    ++widthMeasures;
    int32_t size = DeviceSize(font.size, dpi_);
    int32_t per = size / 2;
    if (font.style & WEFT_STYLE_BOLD) per += size / 10;
    for (int c = 0; c < 256; ++c) widths[c] = c == 0 ? 0 : per;
}
void WeftRecordingCanvas::Graphic(WeftGraphic graphic, const WeftRect& r, uint32_t) {
    ops.push_back({GRAPHIC, r.left, r.top, r.right, r.bottom, 0, graphic->name, 0, 0, false});
}

// ---- dates and names -------------------------------------------------------------------

int WeftGetMonthString(int month, int form, char* buffer, int size) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    return CopyName(kMonths, 12, month - 1, form, buffer, size);
}
int WeftGetDayOfWeekString(int weekday, int form, char* buffer, int size) {
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return CopyName(kDays, 7, weekday, form, buffer, size);
}
int WeftGetDayofTheWeek(const WeftDateTime* when) {
    if (!when) return 0;
    std::chrono::year_month_day date{std::chrono::year(when->year),
                                     std::chrono::month(static_cast<unsigned>(when->month)),
                                     std::chrono::day(static_cast<unsigned>(when->day))};
    return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding());
}
void WeftSetToMinDate(WeftDateTime* when) {
    if (when) *when = WeftDateTime{1601, 1, 1, 0, 0, 0};
}
int WeftCompareDates(const WeftDateTime* a, const WeftDateTime* b) {
    auto key = [](const WeftDateTime* d) { return (d->year * 13 + d->month) * 32 + d->day; };
    int ka = key(a), kb = key(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}
int WeftNumToStr(long number, char* buffer) { return buffer ? std::snprintf(buffer, 12, "%ld", number) : 0; }
int WeftGetDayWeekTimeString(int minutes, int hour, int flag, char* buffer, int size) {
    char sep[8], suffix[16] = "";
    (void)WeftGetCIString(WEFT_CI_TIME_SEPARATOR, sep, sizeof sep);  // a length we do not need
    int shown = hour;
    char text[64];
    if (WeftGetCIInt(WEFT_CI_CLOCK) == 0) {
        (void)WeftGetCIString(hour >= 12 ? WEFT_CI_PM : WEFT_CI_AM, suffix, sizeof suffix);  // as above
        shown = hour % 12 == 0 ? 12 : hour % 12;
        if (flag)
            std::snprintf(text, sizeof text, "%d%s%02d %s", shown, sep, minutes, suffix);
        else
            std::snprintf(text, sizeof text, "%d %s", shown, suffix);
    } else {
        std::snprintf(text, sizeof text, "%02d%s%02d", shown, sep, flag ? minutes : 0);
    }
    Copy(text, buffer, size);
    return buffer && size > 0 ? static_cast<int>(std::strlen(buffer)) : 0;
}
