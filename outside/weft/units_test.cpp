// Layout, device and stored units at the screen's and at printer resolutions,
// and point sizes.
#include <gtest/gtest.h>

#include "outside/weft/weft.h"

namespace {

// Checks unit conversion in both directions, the rounding it uses and the values it leaves alone.
// The resolution is shared by the whole process, so this guard saves it on construction and puts
// it back when its scope ends. The first test makes one guard for each case, while the second sets
// and restores the resolution by hand.
struct Resolution {
    explicit Resolution(int32_t dpi) {
        WeftGetScreenResolution(&h, &v);
        WeftSetScreenResolution(dpi, dpi);
    }
    ~Resolution() { WeftSetScreenResolution(h, v); }
    int32_t h, v;
};

// Going to the device and back is exact where the device is at least as fine as the layout. At 96
// dpi it can lose detail: 2 becomes 0.64, rounded to 1, which comes back as 3.125, rounded to 3.
TEST(WeftUnits, ConvertBothWaysAtEachResolution) {
    struct Case {
        int32_t dpi, layout, device, backToLayout;
    };
    const Case cases[] = {
        {300, 375, 375, 375}, {300, -17, -17, -17}, {600, 375, 750, 375},  {600, 1, 2, 1},
        {600, -3, -6, -3},    {96, 300, 96, 300},   {96, 2550, 816, 2550}, {96, 1, 0, 0},
        {96, 2, 1, 3},        {96, -2, -1, -3},     {72, 50, 12, 50},      {1200, 7, 28, 7},
    };
    for (const Case& c : cases) {
        Resolution dpi(c.dpi);
        int32_t v = c.layout;
        WeftConvertHorzUnit(&v, WEFT_TO_DEVICE);
        EXPECT_EQ(v, c.device) << c.dpi << " dpi, " << c.layout;
        WeftConvertHorzUnit(&v, WEFT_TO_LAYOUT);
        EXPECT_EQ(v, c.backToLayout) << c.dpi << " dpi, " << c.layout;
        int32_t w = c.layout;
        WeftConvertVertUnit(&w, WEFT_TO_DEVICE);
        EXPECT_EQ(w, c.device) << "vertical";
    }
}

TEST(WeftUnits, PointsAndRectsUseEachAxisAndTheStoredFormIsTheLayoutForm) {
    int32_t h, v;
    WeftGetScreenResolution(&h, &v);
    // Different resolutions show up any mix of the axes: x doubles at 600 dpi while y stays the
    // same at 300.
    WeftSetScreenResolution(600, 300);
    WeftPoint p{100, 100};
    WeftConvertPoint(&p, WEFT_TO_DEVICE);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 100);
    WeftRect r{375, 300, 2175, 3000};
    WeftConvertRect(&r, WEFT_TO_DEVICE);
    EXPECT_EQ(r.left, 750);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right, 4350);
    EXPECT_EQ(r.bottom, 3000);
    WeftSetScreenResolution(0, -5);  // refused
    int32_t h2, v2;
    WeftGetScreenResolution(&h2, &v2);
    EXPECT_EQ(h2, 600);
    EXPECT_EQ(v2, 300);
    // Restored by hand, and before the loop below, whose results do not depend on the resolution.
    WeftSetScreenResolution(h, v);

    // 7 is no known direction and must change nothing, just like the two stored ones.
    for (int direction : {WEFT_TO_STORED, WEFT_FROM_STORED, 7}) {
        WeftRect s{-375, 1, 32767, -32768};
        WeftConvertRect(&s, direction);
        EXPECT_EQ(s.left, -375);
        EXPECT_EQ(s.top, 1);
        EXPECT_EQ(s.right, 32767);
        EXPECT_EQ(s.bottom, -32768);
        WeftPoint q{-1, 1800};
        WeftConvertPoint(&q, direction);
        EXPECT_EQ(q.x, -1);
        EXPECT_EQ(q.y, 1800);
    }
}

TEST(WeftUnits, PointSizesSurviveTheTripToTheStoredFormAndBack) {
    EXPECT_EQ(WeftConvertPointSize(12, 1), 50);
    // 10 * 300 / 72 is 41.67, which rounds to 42.
    EXPECT_EQ(WeftConvertPointSize(10, 1), 42);
    EXPECT_EQ(WeftConvertPointSize(50, 0), 12);
    // A point is a little over 4 layout units, so rounding to a whole unit shifts a size by at
    // most 0.12 points, and rounding back finds the same number.
    for (int32_t points = 2; points <= 500; ++points)
        EXPECT_EQ(WeftConvertPointSize(WeftConvertPointSize(points, 1), 0), points) << points;
    // 41 * 72 / 300 is 9.84, so it reads as 10 points, which would be stored as 42.
    EXPECT_EQ(WeftConvertPointSize(41, 0), 10) << "a stored size between points normalises";
    EXPECT_EQ(WeftConvertPointSize(-12, 1), -50);
}

TEST(WeftUnits, InitializeTakesOnlyTheLayoutResolution) {
    EXPECT_NE(WeftInitialize(300), 0);
    EXPECT_EQ(WeftInitialize(72), 0);
}

}  // namespace
