#pragma once
// The device behind Weft's drawing calls, and its two backends: a recording
// canvas (a display list with fixed metrics, for tests) and a Cairo canvas
// (Pango text in the Liberation fonts) writing PNG pages or a PDF job.
#include <memory>
#include <string>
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
};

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
// size wide (bold ones a tenth wider), so that tests can state positions.
class WeftRecordingCanvas : public WeftCanvas {
public:
    enum Kind { FILL, LINE, TEXT, GRAPHIC };
    struct Op {
        Kind kind;
        int32_t x0, y0, x1, y1;  // FILL and GRAPHIC: the rectangle; TEXT: x0, y0
        uint32_t rgb;
        std::string text;  // TEXT: the text; GRAPHIC: the graphic's name
        int32_t fontSize;
        int16_t style;
        bool transparent;
    };
    void FillRect(const WeftRect& rect, uint32_t rgb) override;
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) override;
    void Text(int32_t x, int32_t y, const char* text, const WeftFontRecord& font, uint32_t rgb,
              bool transparent) override;
    int32_t TextWidth(const char* text, const WeftFontRecord& font) override;
    WeftFontInfo Metrics(const WeftFontRecord& font) override;
    void Graphic(WeftGraphic graphic, const WeftRect& where, uint32_t rop) override;

    std::vector<Op> ops;
};

// Pages of `width` x `height` layout units. A PDF job has every page in one
// file; PNG pages go to `path` with "-<n>.png" for page n (from 1), at `dpi`.
class WeftCairoCanvas : public WeftCanvas {
public:
    static std::unique_ptr<WeftCairoCanvas> OpenPdf(const std::string& path, int32_t width, int32_t height);
    static std::unique_ptr<WeftCairoCanvas> OpenPng(const std::string& path, int32_t width, int32_t height, int dpi);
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

    struct State;

private:
    explicit WeftCairoCanvas(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
