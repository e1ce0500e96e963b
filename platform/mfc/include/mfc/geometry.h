#pragma once
// Points, sizes and rectangles of the framework's windows and bars.
#include "mfc/afx_types.h"

struct CPoint {
    LONG x = 0, y = 0;
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    LONG cx = 0, cy = 0;
    bool operator==(const CSize&) const = default;
};

struct CRect {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    bool operator==(const CRect&) const = default;
};
