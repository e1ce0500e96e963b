// The page's rectangles: body, header and footer, from the page size and
// the margins, and adding or removing a header or footer.
#include <algorithm>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// One device pixel of the screen, in layout units: the gap between the body
// and a header or footer.
int32_t Pixel() {
    // A result of 0 would let the body touch the header or footer, so at least 1 is returned.
    int32_t pixel = 1;
    WeftConvertVertUnit(&pixel, WEFT_TO_LAYOUT);
    return std::max(pixel, 1);
}

}  // namespace

// Returns null for any other kind, when that block already exists, or when memory runs out. Both
// allocations come before the first change to the document, so a failure leaves its rectangles,
// flags and handles as they were.
HGLOBAL CPenmarkEngine::CreateHeaderFooter(int kind, int32_t height, BOOL activate) {
    if (kind != BLOCK_HEADER && kind != BLOCK_FOOTER) return nullptr;
    HGLOBAL& block = kind == BLOCK_HEADER ? header : footer;
    HGLOBAL& layout = kind == BLOCK_HEADER ? headerLayout : footerLayout;
    if (block) return nullptr;
    HGLOBAL made = NewTextBlock();
    if (!made) return nullptr;
    HGLOBAL madeLayout = NewPageLayout();
    if (!madeLayout) {
        DisposeTextBlock(made, FALSE);
        return nullptr;
    }
    height = std::max(height, 0);
    const int32_t pixel = Pixel();
    if (kind == BLOCK_HEADER) {
        // The band is cut from the body's current rectangle: with the body's top at 300, a height
        // of 300 and a pixel of 3, the header spans 300 to 600 and the body starts at 603.
        headerRect = bodyRect;
        headerRect.bottom = headerRect.top + height;
        bodyRect.top = headerRect.bottom + pixel;
        flags |= DOCFLAG_HEADER;
    } else {
        footerRect = bodyRect;
        footerRect.top = footerRect.bottom - height;
        bodyRect.bottom = footerRect.top - pixel;
        flags |= DOCFLAG_FOOTER;
    }
    CHandleLock<TextBlock>(made)->kind = static_cast<int16_t>(kind);
    block = made;
    layout = madeLayout;
    // Without activate only the rectangles and handles change here, and no layout or redraw is
    // started.
    if (activate) {
        active = made;
        CHandleLock<TextBlock> b(body);
        (void)Reflow(b.Get(), 0, b->length, FALSE, FALSE);
        InvalidatePages(0);
    }
    return made;
}

void CPenmarkEngine::RemoveHeaderFooter(int kind) {
    if (kind != BLOCK_HEADER && kind != BLOCK_FOOTER) return;
    HGLOBAL& block = kind == BLOCK_HEADER ? header : footer;
    HGLOBAL& layout = kind == BLOCK_HEADER ? headerLayout : footerLayout;
    if (kind == BLOCK_HEADER) {
        bodyRect.top = margins.top;
        headerRect = WeftRect{0, 0, 0, 0};
        flags &= ~DOCFLAG_HEADER;
    } else {
        bodyRect.bottom = pageSize.height - margins.bottom;
        footerRect = WeftRect{0, 0, 0, 0};
        flags &= ~DOCFLAG_FOOTER;
    }
    if (block) {
        // The active block must move to the body before the disposal, or active would keep a
        // handle that is gone.
        if (active == block) active = body;
        DisposeTextBlock(block, FALSE);
        block = nullptr;
    }
    WeftDisposeIfHandle(layout);
    layout = nullptr;
    if (body) {
        CHandleLock<TextBlock> b(body);
        (void)Reflow(b.Get(), 0, b->length, FALSE, FALSE);
    }
}

void CPenmarkEngine::RecomputePageRects(BOOL redraw) {
    const int32_t pixel = Pixel();
    // Each correction leaves room the next round keeps; a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        bool changed = false;
        // Each round starts again from the margins, while the header and footer heights are read
        // back from their rectangles and so survive.
        bodyRect =
            WeftRect{margins.left, margins.top, pageSize.width - margins.right, pageSize.height - margins.bottom};
        int32_t headerHeight = header ? headerRect.bottom - headerRect.top : 0;
        int32_t footerHeight = footer ? footerRect.bottom - footerRect.top : 0;
        if (header) {
            headerRect = WeftRect{bodyRect.left, bodyRect.top, bodyRect.right, bodyRect.top + headerHeight};
            bodyRect.top = headerRect.bottom + pixel;
        }
        if (footer) {
            footerRect = WeftRect{bodyRect.left, bodyRect.bottom - footerHeight, bodyRect.right, bodyRect.bottom};
            bodyRect.bottom = footerRect.top - pixel;
        }
        if (bodyRect.bottom - bodyRect.top < 75 && (margins.top != 0 || margins.bottom != 0)) {
            // With a page height of 3300 and two bands of 300, g is 2588 and each margin becomes
            // 1294. That leaves the body 112 units less the two gaps.
            int32_t g = pageSize.height - footerHeight - headerHeight - 112;
            if (g > 0) {
                margins.top = margins.bottom = g / 2;
            } else {
                margins.top = margins.bottom = 0;
                if (header) headerRect.bottom = headerRect.top + 75;
                if (footer) footerRect.top = footerRect.bottom - 75;
            }
            // The header and footer were placed with the old margins, so another round has to
            // rebuild them.
            changed = true;
        }
        if (bodyRect.right - bodyRect.left < 75 && (margins.left != 0 || margins.right != 0)) {
            // A page 200 wide gets margins of 62, which leaves 76 for the body.
            margins.left = margins.right = pageSize.width > 75 ? (pageSize.width - 75) / 2 : 0;
            changed = true;
        }
        if (!changed) break;
    }
    if (redraw) InvalidateLayout(TRUE);
    OnContentModified();
}
