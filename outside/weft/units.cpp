// Layout, device and stored units, and point sizes.
#include <atomic>
#include <cstdint>

#include "outside/weft/weft.h"
#include "weft_internal.h"

namespace {

// Converts lengths between layout units, 300 to the inch, and screen dots, with a separate
// resolution for each axis. The point and rectangle calls pass each coordinate to the call for its
// axis, and these lead through Convert to Scale, which does the arithmetic. Conversions change the
// value in place and read the resolution current at that moment, so a value should go both ways
// under the same setting.
std::atomic<int32_t> g_screenH{96};
std::atomic<int32_t> g_screenV{96};

// value * num / den, rounded to the nearest with halves away from zero.
int32_t Scale(int32_t value, int64_t num, int64_t den) {
    int64_t v = static_cast<int64_t>(value) * num;
    // Division drops the fraction toward zero, so negatives are rounded as positives and negated:
    // -2 at 96 dpi is -((192 + 150) / 300) = -1.
    int64_t q = v >= 0 ? (v + den / 2) / den : -((-v + den / 2) / den);
    // Values too large for 32 bits stop at the limit instead of wrapping around.
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(q);
}

// A direction other than the two tested leaves the value alone. dpi is the divisor on the way back
// to layout units and so must not be 0.
void Convert(int32_t* value, int direction, int32_t dpi) {
    if (!value) return;
    if (direction == WEFT_TO_DEVICE)
        *value = Scale(*value, dpi, WEFT_LAYOUT_RESOLUTION);
    else if (direction == WEFT_TO_LAYOUT)
        *value = Scale(*value, WEFT_LAYOUT_RESOLUTION, dpi);
    // WEFT_TO_STORED and WEFT_FROM_STORED: the stored form is the layout form.
}

}  // namespace

int WeftInitialize(int layoutResolution) { return layoutResolution == WEFT_LAYOUT_RESOLUTION ? 1 : 0; }

void WeftSetScreenResolution(int32_t horizontal, int32_t vertical) {
    // Each axis is taken or ignored by itself. Refusing 0 and negative numbers keeps Convert from
    // dividing by zero.
    if (horizontal > 0) g_screenH = horizontal;
    if (vertical > 0) g_screenV = vertical;
}
void WeftGetScreenResolution(int32_t* horizontal, int32_t* vertical) {
    if (horizontal) *horizontal = g_screenH;
    if (vertical) *vertical = g_screenV;
}

void WeftConvertHorzUnit(int32_t* value, int direction) { Convert(value, direction, g_screenH); }
void WeftConvertVertUnit(int32_t* value, int direction) { Convert(value, direction, g_screenV); }
void WeftConvertPoint(WeftPoint* point, int direction) {
    if (!point) return;
    WeftConvertHorzUnit(&point->x, direction);
    WeftConvertVertUnit(&point->y, direction);
}
void WeftConvertRect(WeftRect* rect, int direction) {
    if (!rect) return;
    WeftConvertHorzUnit(&rect->left, direction);
    WeftConvertVertUnit(&rect->top, direction);
    WeftConvertHorzUnit(&rect->right, direction);
    WeftConvertVertUnit(&rect->bottom, direction);
}

// Direction 1 turns points into layout units, 12 * 300 / 72 = 50, and any other value goes back,
// 50 * 72 / 300 = 12.
int32_t WeftConvertPointSize(int32_t size, int direction) {
    return direction == 1 ? Scale(size, WEFT_LAYOUT_RESOLUTION, 72) : Scale(size, 72, WEFT_LAYOUT_RESOLUTION);
}

void WeftExit() { weft::detail::ReleasePrinting(); }
