#pragma once
// The device behind Weft's drawing calls, and its two backends: a recording
// canvas (a display list with fixed metrics, for tests) and a Cairo canvas
// (Pango text in the Liberation fonts) writing PNG pages or a PDF job.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "outside/weft/weft.h"

class WeftCanvas {
public:
    virtual ~WeftCanvas() = default;
    virtual void FillRect(const WeftRect& rect, uint32_t rgb) = 0;
    virtual void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) = 0;
    // Text with its baseline at y.
    virtual void Text(int32_t x, int32_t y, const char* text, const WeftFontRecord& font, uint32_t rgb,
                      bool transparent) = 0;
    virtual int32_t TextWidth(const char* text, const WeftFontRecord& font) = 0;
    virtual WeftFontInfo Metrics(const WeftFontRecord& font) = 0;
    virtual void Graphic(WeftGraphic graphic, const WeftRect& where, uint32_t rop) = 0;
    // The frame's edges are one device pixel wide, inside the rectangle.
    virtual void Frame(const WeftRect& rect, uint32_t rgb);
    virtual void Invert(const WeftRect& rect) = 0;
    virtual void Clip(const WeftRect* rect) = 0;  // null: no clip
    virtual void BeginOffscreen(const WeftRect& rect) = 0;
    virtual void EndOffscreen() = 0;

    // Measuring in device units: dots per inch of the device, the ascent and
    // descent, and the widths of all 256 characters (uncached). The defaults
    // scale the layout-unit measures above.
    virtual int32_t Resolution() const { return 300; }
    virtual WeftFontInfo DeviceMetrics(const WeftFontRecord& font);
    virtual void DeviceCharWidths(const WeftFontRecord& font, int32_t widths[256]);
    // The widths table of a font, measured once per family, size and style.
    const int32_t* CachedCharWidths(const WeftFontRecord& font);

private:
    std::map<std::tuple<std::string, int32_t, int16_t>, std::array<int32_t, 256>> widthCache_;
};

// The canvas a window draws on (null: none); the canvas stays the caller's.
void WeftSetWindowCanvas(HWND window, WeftCanvas* canvas);
WeftCanvas* WeftGetWindowCanvas(HWND window);

// The device printer widths measure with, answering the one before; null
// (the default): a measuring Cairo canvas at the current printer's resolution.
// Tests set a recording canvas here.
WeftCanvas* WeftSetPrinterMetrics(WeftCanvas* canvas);

// The canvas of later drawing calls (null: none); answers the one before.
WeftCanvas* WeftSetCanvas(WeftCanvas* canvas);

// What a graphic holds, for backends.
struct WeftGraphicData {
    int32_t width, height;  // layout units
    int32_t pixelWidth, pixelHeight;
    std::vector<uint32_t> pixels;
    std::string name;
};

// Fixed metrics: ascent 3/4 of the size, descent 1/4, every character half the
// size wide (bold ones a tenth wider), so that tests can state positions. In
// device units at the canvas's resolution (300 or 600 dpi in tests) the size
// is first scaled to the device, then the same rules apply.
class WeftRecordingCanvas : public WeftCanvas {
public:
    explicit WeftRecordingCanvas(int32_t dpi = 300) : dpi_(dpi) {}
    enum Kind { FILL, LINE, TEXT, GRAPHIC, FRAME, INVERT, CLIP, NO_CLIP, OFFSCREEN, OFFSCREEN_END };
    struct Op {
        Kind kind;
        int32_t x0, y0, x1, y1;  // the rectangle (FILL, GRAPHIC, FRAME, INVERT, CLIP, OFFSCREEN); TEXT: x0, y0
        uint32_t rgb;
        std::string text;  // TEXT: the text; GRAPHIC: the graphic's name
        int32_t fontSize;
        int16_t style;
        bool transparent;
        uint32_t rop = 0;  // GRAPHIC
    };
    void FillRect(const WeftRect& rect, uint32_t rgb) override;
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) override;
    void Text(int32_t x, int32_t y, const char* text, const WeftFontRecord& font, uint32_t rgb,
              bool transparent) override;
    int32_t TextWidth(const char* text, const WeftFontRecord& font) override;
    WeftFontInfo Metrics(const WeftFontRecord& font) override;
    void Graphic(WeftGraphic graphic, const WeftRect& where, uint32_t rop) override;
    void Frame(const WeftRect& rect, uint32_t rgb) override;
    void Invert(const WeftRect& rect) override;
    void Clip(const WeftRect* rect) override;
    void BeginOffscreen(const WeftRect& rect) override;
    void EndOffscreen() override;
    int32_t Resolution() const override { return dpi_; }
    WeftFontInfo DeviceMetrics(const WeftFontRecord& font) override;
    void DeviceCharWidths(const WeftFontRecord& font, int32_t widths[256]) override;

    std::vector<Op> ops;
    int widthMeasures = 0;  // calls of DeviceCharWidths, to see the cache work

private:
    int32_t dpi_;
};

// Pages of `width` x `height` layout units. A PDF job has every page in one
// file; PNG pages go to `path` with "-<n>.png" for page n (from 1), at `dpi`.
class WeftCairoCanvas : public WeftCanvas {
public:
    static std::unique_ptr<WeftCairoCanvas> OpenPdf(const std::string& path, int32_t width, int32_t height);
    static std::unique_ptr<WeftCairoCanvas> OpenPng(const std::string& path, int32_t width, int32_t height, int dpi);
    // Measures only (a printer's fonts at its resolution); draws nothing.
    static std::unique_ptr<WeftCairoCanvas> OpenMeasuring(int dpi);
    // The PDF's title (a job's); before the first page ends.
    void SetTitle(const char* title);
    ~WeftCairoCanvas() override;
    // Ends the current page and starts the next.
    void NextPage();
    // Ends the last page; false when a file could not be written.
    bool Close();

    void FillRect(const WeftRect& rect, uint32_t rgb) override;
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) override;
    void Text(int32_t x, int32_t y, const char* text, const WeftFontRecord& font, uint32_t rgb,
              bool transparent) override;
    int32_t TextWidth(const char* text, const WeftFontRecord& font) override;
    WeftFontInfo Metrics(const WeftFontRecord& font) override;
    void Graphic(WeftGraphic graphic, const WeftRect& where, uint32_t rop) override;
    void Frame(const WeftRect& rect, uint32_t rgb) override;
    void Invert(const WeftRect& rect) override;
    void Clip(const WeftRect* rect) override;
    void BeginOffscreen(const WeftRect& rect) override;
    void EndOffscreen() override;
    int32_t Resolution() const override;
    WeftFontInfo DeviceMetrics(const WeftFontRecord& font) override;
    void DeviceCharWidths(const WeftFontRecord& font, int32_t widths[256]) override;

    struct State;

private:
    explicit WeftCairoCanvas(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
