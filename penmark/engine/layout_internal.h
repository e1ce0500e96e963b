#pragma once
// What the layout keeps between calls: the measures of each font on the
// measuring device, and the cursor one page's lines are built with.
#include <cstdint>
#include <string>
#include <vector>

#include "outside/weft/weft.h"
#include "penmark_engine/content.h"

class WeftCanvas;

namespace penmark_engine {

// One font as the measuring device measures it (device units).
struct FontMeasure {
    WeftFontRecord font;
    int32_t ascent, descent;
    int32_t widths[256];
};

struct LayoutState {
    // The measuring device the cached measures belong to.
    WeftCanvas* device = nullptr;
    int32_t dpi = 300;
    std::vector<FontMeasure> fonts;

    // The layout cursor of the page being laid out.
    int32_t pageFirst = 0;
    int32_t areaWidth = 0, areaHeight = 0;
    int32_t position = 0;
    bool paragraphStart = true;
    ParagraphFormat paragraph{};
    int32_t paragraphEnd = 0;  // where the paragraph run of `paragraph` ends
    const FontMeasure* font = nullptr;
    int16_t style = 0;
    int32_t fontEnd = 0;  // where the character run of `font` ends

    // A window on the block's text, so that characters are read in pieces.
    std::string text;
    int32_t textStart = 0;

    int32_t ToDevice(int32_t layout) const { return Scale(layout, dpi, 300); }
    int32_t ToLayout(int32_t device) const { return Scale(device, 300, dpi); }
    // Rounded to the nearest, halves away from zero (as the toolkit converts).
    static int32_t Scale(int32_t value, int32_t to, int32_t from) {
        int64_t v = static_cast<int64_t>(value) * to;
        int64_t q = v >= 0 ? (v + from / 2) / from : -((-v + from / 2) / from);
        return static_cast<int32_t>(q);
    }
};

// Selects the measuring device (printer widths must be on) and drops cached
// measures of another device.
void BeginMeasuring(LayoutState& state);
// The measures of a character format, cached.
const FontMeasure* MeasureFont(LayoutState& state, const CharFormat& format);

}  // namespace penmark_engine
