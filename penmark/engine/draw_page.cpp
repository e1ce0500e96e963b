// Drawing the pages: the sheets, the lines of the body, header and footer
// with their fonts, colours, tabs, leaders, fields and pictures, the page
// guides, the overflow marker and the inverted selection. Everything goes
// through Weft's drawing calls in layout units, so the screen, a PNG page
// and a printed page are drawn by the same code.
#include <algorithm>
#include <string>

#include "outside/weft/weft_canvas.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// Colour indexes for WeftSetColor. kLightGrey is also the upper bound of the indexes that DrawLine
// accepts from a character format.
constexpr int32_t kGrey = 8;
constexpr int32_t kLightGrey = 9;
constexpr int32_t kBatch = 256;  // characters drawn in one call at most

// The comparisons are strict, so rectangles that only share an edge do not intersect: 0 to 10 and
// 10 to 20 give false.
bool Intersects(const WeftRect& a, const WeftRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Disjoint input is not caught: 0 to 10 and 20 to 30 give left 20 and right 10. A caller that
// needs to know must ask Intersects.
WeftRect Intersection(const WeftRect& a, const WeftRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The font a run draws with: the style bits the toolkit knows; word
// underline underlines like underline, and spaces then draw without it.
WeftFontRecord DrawFont(const CharFormat& format, bool underlineSpaces) {
    WeftFontRecord font{};
    // The copy takes the full size of font.name whatever the length of the name, so format.name
    // must be at least that long. The last byte is then forced to zero to end the string.
    std::copy(format.name, format.name + sizeof font.name, font.name);
    font.name[sizeof font.name - 1] = 0;
    font.size = format.size;
    // Bold, italic and strike are masked with the toolkit's own constants, so those bits must have
    // the same values in CharFormat. Underline is decided separately below.
    int16_t style = static_cast<int16_t>(format.style & (WEFT_STYLE_BOLD | WEFT_STYLE_ITALIC | WEFT_STYLE_STRIKE));
    // Plain underline wins in either case. Word underline counts only while underlineSpaces is
    // true, which DrawLine turns off for the spaces between words.
    if ((format.style & STYLE_UNDERLINE) || ((format.style & STYLE_WORDUNDERLINE) && underlineSpaces)) {
        style = static_cast<int16_t>(style | WEFT_STYLE_UNDERLINE);
    }
    font.style = style;
    return font;
}

}  // namespace

// The width of one device pixel in layout units, through the printer's conversion while printing
// and the screen's otherwise. The result is at least 1, so insets and offsets built on it do not
// vanish when the conversion rounds down to 0.
int32_t CPenmarkEngine::PagePixel() {
    int32_t pixel = 1;
    if (printing) return std::max(ToPrinterUnits(pixel, WEFT_TO_LAYOUT), 1);
    WeftConvertHorzUnit(&pixel, WEFT_TO_LAYOUT);
    return std::max(pixel, 1);
}

// The body has one layout for each page, held in pageTable, while header and footer have one
// layout for all pages and ignore the page number. The handle is copied out before the table is
// unlocked, and the caller must test it for null and lock it.
HGLOBAL CPenmarkEngine::LayoutOfBlock(TextBlock* block, int32_t page) {
    if (!block) return nullptr;
    if (block->kind == BLOCK_HEADER) return headerLayout;
    if (block->kind == BLOCK_FOOTER) return footerLayout;
    if (!pageTable || page < 0 || page >= pageCount) return nullptr;
    CHandleLock<HGLOBAL> pages(pageTable);
    return pages[page];
}

// Gives an offset from the left edge of the text area, not a page coordinate. A missing layout or
// a line out of range gives 0.
int32_t CPenmarkEngine::PositionXOnLine(TextBlock* block, int32_t page, int32_t line, int32_t position) {
    HGLOBAL handle = LayoutOfBlock(block, page);
    if (!handle) return 0;
    BOOL atLineStart;
    {
        CHandleLock<PageLayout> layout(handle);
        if (line < 0 || line >= layout->lineCount) return 0;
        // The end of one line and the start of the next are the same position, so the flag tells
        // which one is meant. On a line starting at character 120, position 120 sets it and
        // position 121 does not.
        atLineStart = layout->firstChar + PageLines(layout.Get())[line].start == position;
    }
    // The caret's own measure of the line, from the text area's left edge.
    WeftRect area;
    GetBlockRect(block, page, &area);
    // Starting x at the left edge makes the result 0 if the call leaves x as it is.
    int32_t x = area.left;
    PointFromPosition(block, handle, position, atLineStart, &x, nullptr, nullptr, page);
    return x - area.left;
}

// Paints from back to front: grey surroundings, white sheet, body, header and footer, then the
// selection. While printing, the origin and clip are left as the caller set them, and neither
// background nor selection is drawn.
void CPenmarkEngine::DrawPage(int32_t page) {
    if (page < 0 || page >= pageCount) return;
    if (!printing) {
        WeftRect window;
        GetTextWindowRect(&window);
        BOOL above = FALSE;
        if (!IsPageVisible(page, &above)) {
            // When even the last page lies above the window, no page is left to paint the
            // background, so the whole text area is filled here. The origin goes back to 0,0
            // because this rectangle is in window coordinates.
            if (page == pageCount - 1 && above) {
                WeftSetOrigin(0, 0);
                WeftSetClip(&window);
                WeftSetColor(kGrey);
                WeftFillRect(&window);
            }
            return;
        }
        // The page origin must be set before it is read back, since the clip below and all drawing
        // after it are in this page's coordinates.
        SetPageOrigin(page);
        WeftPoint origin;
        WeftGetOrigin(&origin);
        // The window's text area in the page's units.
        const WeftRect clip{window.left + origin.x, window.top + origin.y, window.right + origin.x,
                            window.bottom + origin.y};
        WeftSetClip(&clip);
        // The last page fills the grey down to the end of the window. Other pages stop after their
        // gap, so they do not paint over the page that follows.
        const int32_t bottom =
            page == pageCount - 1 ? std::max(clip.bottom, pageSize.height) : pageSize.height + PENMARK_PAGE_GAP;
        WeftSetColor(kGrey);
        // The max keeps the strip from turning inside out when the window ends left of the sheet's
        // right edge.
        const WeftRect right{pageSize.width, clip.top, std::max(clip.right, pageSize.width), bottom};
        WeftFillRect(&right);
        if (clip.left < 0) {
            const WeftRect left{clip.left, clip.top, 0, bottom};
            WeftFillRect(&left);
        }
        const WeftRect below{0, pageSize.height, pageSize.width, bottom};
        WeftFillRect(&below);
        // The sheet is filled after the grey and framed last, so that neither fill can cover the
        // frame.
        const WeftRect sheet{0, 0, pageSize.width, pageSize.height};
        WeftSetSystemColor(WEFT_SYSCOLOR_WINDOW);
        WeftFillRect(&sheet);
        WeftSetColor(COLOR_BLACK);
        WeftFrameRect(&sheet);
    }
    if (body) {
        CHandleLock<TextBlock> block(body);
        (void)DrawBlockOnPage(block.Get(), page);
    }
    // With the title page flag, the first page shows neither header nor footer. The selection
    // below follows the same rule, as there would be no text under it.
    if (!(page == 0 && (flags & DOCFLAG_TITLEPAGE))) {
        for (HGLOBAL handle : {header, footer}) {
            if (!handle) continue;
            CHandleLock<TextBlock> block(handle);
            (void)DrawBlockOnPage(block.Get(), page);
        }
    }
    // A shown selection comes back on what was painted again.
    if (!printing && m_selectionShown && active) {
        CHandleLock<TextBlock> block(active);
        if (block->selStart != block->selEnd &&
            !(page == 0 && (flags & DOCFLAG_TITLEPAGE) && block->kind != BLOCK_BODY)) {
            InvertOnPage(block.Get(), std::min(block->selStart, block->selEnd),
                         std::max(block->selStart, block->selEnd), page);
        }
    }
}

// Returns TRUE only when the block had a valid layout and its lines were drawn. The guides come
// first, so they appear even where the layout fails.
BOOL CPenmarkEngine::DrawBlockOnPage(TextBlock* block, int32_t page) {
    if (!block) return FALSE;
    WeftRect area;
    GetBlockRect(block, page, &area);
    WeftRect window{};
    if (!printing) {
        WeftRect text;
        GetTextWindowRect(&text);
        WeftPoint origin;
        WeftGetOrigin(&origin);
        window = {text.left + origin.x, text.top + origin.y, text.right + origin.x, text.bottom + origin.y};
    }
    if (!printing && (flags & DOCFLAG_PAGEGUIDES)) {
        const int32_t pixel = PagePixel();
        // The guide lies one pixel outside the text area and so must be drawn before the clip is
        // narrowed to that area.
        const WeftRect guide{area.left - pixel, area.top - pixel, area.right + pixel, area.bottom + pixel};
        // White on the light grey window colour, where the light grey would not show.
        WeftSetColor(WeftGetSystemColor(WEFT_SYSCOLOR_WINDOW) == WeftRGB(0xC0, 0xC0, 0xC0) ? COLOR_WHITE : kLightGrey);
        WeftFrameRect(&guide);
    }
    (void)EnsurePageLaidOut(block, page);
    // The handle is looked up only after the layout step, so that a layout made there is found.
    HGLOBAL handle = LayoutOfBlock(block, page);
    if (!handle) return FALSE;
    CHandleLock<PageLayout> layout(handle);
    // The result of the layout step is ignored above, so the state decides here whether the lines
    // can be used.
    if (layout->state != PAGESTATE_VALID) return FALSE;
    WeftRect clip = area;
    if (!printing) {
        clip = Intersection(area, window);
        WeftSetClip(&clip);
    }
    // A printed page gets no clip, so DrawLine skips no line for being out of sight.
    for (int32_t i = 0; i < layout->lineCount; ++i) {
        DrawLine(block, layout.Get(), i, area, FALSE, page, printing ? nullptr : &clip);
    }
    if (!printing && block->kind != BLOCK_BODY) {
        const LineRecord* lines = PageLines(layout.Get());
        // The position after the last line laid out. With firstChar 0 and a last line of 12
        // characters from 40, end is 52, and a block of 60 characters gets the marker. The body is
        // left out because its text runs on to further pages.
        const int32_t end = layout->lineCount > 0 ? layout->firstChar + lines[layout->lineCount - 1].start +
                                                        lines[layout->lineCount - 1].count
                                                  : layout->firstChar;
        WeftGraphic marker = end < block->length ? OverflowMarker() : nullptr;
        if (marker) {
            int32_t w = 0, h = 0;
            WeftGetGraphicDimensions(marker, &w, &h);
            // Placed 5 units in from the lower right corner: a marker 20 wide spans from
            // area.right - 25 to area.right - 5.
            const WeftRect where{area.right - 5 - w, area.bottom - 5 - h, area.right - 5, area.bottom - 5};
            WeftDrawGraphic(marker, &where, WEFT_ROP_COPY);
        }
    }
    // The clip is widened to the window again, or the next block and the selection would be cut to
    // this block's area.
    if (!printing) WeftSetClip(&window);
    return TRUE;
}

// Walks the line's characters and gathers neighbours of one format into a batch. The batch is
// drawn when the run ends, when it is full, or when a tab, picture or field comes up. The variable
// pen carries the x position from piece to piece.
void CPenmarkEngine::DrawLine(TextBlock* block, PageLayout* layout, int32_t line, const WeftRect& textRect,
                              BOOL offscreen, int32_t page, const WeftRect* clip) {
    if (!block || !layout || line < 0 || line >= layout->lineCount) return;
    const LineRecord rec = PageLines(layout)[line];
    const int32_t pixel = PagePixel();
    WeftRect rect{textRect.left, textRect.top + rec.top, textRect.right, textRect.top + rec.bottom};
    // Where the text area reaches the sheet's edge, the line stays one pixel clear of it, so that
    // its background fill does not wipe out the page frame.
    if (rect.left == 0) rect.left += pixel;
    if (rect.right == pageSize.width) rect.right -= pixel;
    if (clip && !Intersects(rect, *clip)) return;
    const int32_t first = layout->firstChar + rec.start;
    // The count is read as a signed 16-bit number, so 0xFFFF becomes -1 and then 0. It is also
    // held to the text that exists: in a block of 100 characters, a line of 12 from position 95
    // draws 5.
    const int32_t count = std::clamp<int32_t>(static_cast<int16_t>(rec.count), 0, std::max(block->length - first, 0));
    if (count == 0) {
        // An empty line still has to clear what stood there before when it is redrawn by itself.
        if (offscreen) {
            WeftSetSystemColor(WEFT_SYSCOLOR_WINDOW);
            WeftFillRect(&rect);
        }
        return;
    }
    if (offscreen) {
        // From here on there must be no early return: the offscreen drawing, printer widths, text
        // mode, justification and clip are all put back at the end of the method.
        WeftBeginOffscreen(&rect);
        WeftSetSystemColor(WEFT_SYSCOLOR_WINDOW);
        WeftFillRect(&rect);
    }
    const int widthsBefore = WeftSetPrinterWidths(1);
    ParagraphFormat paragraph;
    {
        CHandleLock<FormatRun> runs(block->paragraphRuns);
        int32_t offset;
        // The paragraph at the line's first character sets the spacing and tabs for the whole
        // line.
        int32_t i = FindRun(runs.Get(), first, block->paragraphRunCount, &offset, &block->paragraphHint);
        GetParagraphFormat(runs[i].index, &paragraph);
    }
    // With negative spacing, text may be taller than its line, so on screen it is cut to the
    // line's own rectangle and does not paint over its neighbours.
    const bool exactClip = paragraph.spacing < 0 && !printing;
    if (exactClip) {
        const WeftRect lineClip = clip ? Intersection(rect, *clip) : rect;
        WeftSetClip(&lineClip);
    }
    std::string text(static_cast<size_t>(count), '\0');
    ReadChars(block, first, count, text.data());
    const int textModeBefore = WeftSetTextMode(WEFT_TEXT_TRANSPARENT);
    // This lasts until it is reset after the final flush. Without the reset the next line drawn
    // would be stretched as well.
    if (rec.justifyGaps > 0) WeftSetJustification(rec.justifyExtra, rec.justifyGaps);

    CharFormat format{};
    int32_t runEnd = first;  // where the character run of `format` ends
    int32_t baseline = 0;
    int32_t pen = textRect.left + rec.left;
    std::string batch;
    // Draws the batch at pen and reads the new position back from the toolkit, so that kerning or
    // justification it applies is counted. It uses the current font and baseline and must
    // therefore run before either changes.
    auto flush = [&]() {
        if (batch.empty()) return;
        WeftMoveTo(pen, baseline);
        WeftDrawText(batch.data(), static_cast<long>(batch.size()));
        WeftPoint at;
        WeftGetPen(&at);
        pen = at.x;
        batch.clear();
    };
    // Loads the format for the run at position: font, baseline, colour and the position where the
    // run ends.
    auto selectRun = [&](int32_t position) {
        int32_t offset;
        int16_t index;
        {
            CHandleLock<FormatRun> runs(block->charRuns);
            int32_t i = FindRun(runs.Get(), position, block->charRunCount, &offset, &block->charHint);
            index = runs[i].index;
            // The offset is how far position lies inside its run: position 30 with offset 10 in a
            // run of 25 ends at 45. The last run is open-ended, so it covers whatever text
            // remains.
            runEnd = i + 1 < block->charRunCount ? position - offset + runs[i].length : INT32_MAX;
            // Keeps runEnd ahead of position even for a run of length zero.
            if (runEnd <= position) runEnd = position + 1;
        }
        GetCharFormat(index, &format);
        const WeftFontRecord font = DrawFont(format, true);
        WeftSetFont(&font);
        WeftFontInfo info{};
        WeftFontMetrics(&info);
        const int32_t height = ToPrinterUnits(info.ascent + info.descent, WEFT_TO_LAYOUT);
        // The line's shared ascent puts fonts of different sizes on one baseline. Since y grows
        // downwards, superscript subtracts: a font height of 240 raises the text by 80.
        baseline = textRect.top + rec.top + rec.ascent + pixel / 2;
        if (format.style & STYLE_SUPERSCRIPT) baseline -= height / 3;
        if (format.style & STYLE_SUBSCRIPT) baseline += height / 3;
        // Black on screen means the system's text colour, so that text stays readable on the
        // system's window colour. On paper it is true black.
        if (format.color == COLOR_BLACK) {
            if (printing) {
                WeftSetColor(COLOR_BLACK);
            } else {
                WeftSetSystemColor(WEFT_SYSCOLOR_WINDOWTEXT);
            }
        } else {
            // Indexes outside 0 to 9 are drawn in black.
            WeftSetColor(format.color >= 0 && format.color <= kLightGrey ? format.color : COLOR_BLACK);
        }
    };
    selectRun(first);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t position = first + k;
        if (position >= runEnd) {
            // The old run's text must go out before selectRun replaces its font and baseline.
            flush();
            selectRun(position);
        }
        unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(k)]);
        // Line end characters stay in the count but draw nothing and take no room.
        if (IsLineEnd(c)) continue;
        if (c == ' ' && (format.style & STYLE_WORDUNDERLINE) && !(format.style & STYLE_UNDERLINE)) {
            // The space takes its room (and its share of justification) without the underline.
            flush();
            const WeftFontRecord plain = DrawFont(format, false);
            WeftSetFont(&plain);
            batch.push_back(' ');
            flush();
            const WeftFontRecord font = DrawFont(format, true);
            WeftSetFont(&font);
            continue;
        }
        if (c == CH_TAB) {
            flush();
            TabStop stop{};
            // Tab stops are measured from the left edge of the text area, while pen is a page
            // coordinate.
            NextTabStop(&paragraph, pen - textRect.left, &stop, FALSE);
            int32_t target = textRect.left + stop.position;
            if (stop.alignment != TAB_LEFT) {
                const int32_t segment = MeasureTabSegment(block, position + 1, page);
                // For a stop at 1000 and following text 200 wide, a centred tab starts that text
                // at 900, and the other alignments that are not left start it at 800.
                target -= stop.alignment == TAB_CENTER ? segment / 2 : segment;
            }
            // If the text already reaches past the target, the tab takes no room and pen stays, so
            // nothing is drawn over earlier text.
            if (target > pen) {
                const int32_t y = baseline + pixel;
                const unsigned char leader = static_cast<unsigned char>(stop.leader);
                if (leader == 1) {
                    WeftMoveTo(pen, y);
                    WeftLineTo(target, y);
                } else if (leader == 2) {
                    // Each dash is half a step long. With pen at 100 and a step of 9, the first
                    // dash runs from 108 to 112 and the next starts at 117. A dash that would pass
                    // the target is left out.
                    const int32_t step = std::max(9, ToPrinterUnits(3, WEFT_TO_LAYOUT));
                    // On a fixed grid, so that dashes line up from line to line.
                    for (int32_t x = (pen + step - 1) / step * step; x + step / 2 <= target; x += step) {
                        WeftMoveTo(x, y);
                        WeftLineTo(x + step / 2, y);
                    }
                } else if (leader != 0 && leader != ' ') {
                    const char one = static_cast<char>(leader);
                    const int32_t width = ToPrinterUnits(WeftTextWidth(&one, 1), WEFT_TO_LAYOUT);
                    if (width > 0) {
                        // Only whole leader characters are drawn: a gap of 100 and a width of 30
                        // give three, and the remaining 10 units stay blank before the target.
                        const int32_t n = (target - pen) / width;
                        if (n > 0) {
                            const std::string dots(static_cast<size_t>(n), one);
                            WeftMoveTo(pen, baseline);
                            WeftDrawText(dots.data(), static_cast<long>(dots.size()));
                        }
                    }
                }
                // The text after the tab starts exactly at the target, however much of the gap the
                // leader filled.
                pen = target;
            }
            continue;
        }
        if (c == CH_PICTURE) {
            flush();
            PictureEntry entry{};
            GetPicture(block, position, &entry);
            if (entry.graphic) {
                // The picture stands on the baseline. Its width is added to pen even without a
                // graphic, so the text after it keeps its place.
                const WeftRect where{pen, baseline - entry.height, pen + entry.width, baseline};
                WeftDrawGraphic(entry.graphic, &where, WEFT_ROP_COPY);
            }
            pen += entry.width;
            continue;
        }
        if (IsFieldChar(c)) {
            // The field's text replaces its single character and is drawn as a batch of its own.
            // It skips the case conversion below.
            flush();
            FormatField(c, page, &batch);
            flush();
            continue;
        }
        // Only the local copy of the text changes case, never the block. If both styles are set,
        // lower case wins.
        if (format.style & STYLE_UPPERCASE) c = WeftToUpper(c);
        if (format.style & STYLE_LOWERCASE) c = WeftToLower(c);
        batch.push_back(static_cast<char>(c));
        if (static_cast<int32_t>(batch.size()) >= kBatch) flush();
    }
    // The last batch must be drawn before the justification is reset.
    flush();
    WeftSetJustification(0, 0);
    (void)WeftSetTextMode(textModeBefore);
    (void)WeftSetPrinterWidths(widthsBefore);
    if (exactClip) WeftSetClip(clip);
    if (offscreen) WeftEndOffscreen();
}

// Inverts the part of from to to, with to excluded, that lies on this page. The caller must have
// set the page's origin and clip. Calling it again with the same range restores the picture.
void CPenmarkEngine::InvertOnPage(TextBlock* block, int32_t from, int32_t to, int32_t page) {
    HGLOBAL handle = LayoutOfBlock(block, page);
    if (!handle) return;
    WeftRect area;
    GetBlockRect(block, page, &area);
    CHandleLock<PageLayout> layout(handle);
    if (layout->state != PAGESTATE_VALID) return;
    for (int32_t i = 0; i < layout->lineCount; ++i) {
        const LineRecord rec = PageLines(layout.Get())[i];
        const int32_t start = layout->firstChar + rec.start, end = start + rec.count;
        if (end <= from || start >= to) continue;
        // A line the range covers fully uses its own edges, and only the range's two ends are
        // measured. For a line from 100 to 120 and a range from 105 to 130, x0 is measured at 105
        // and x1 is rec.right.
        const int32_t x0 = from > start ? PositionXOnLine(block, page, i, from) : rec.left;
        const int32_t x1 = to < end ? PositionXOnLine(block, page, i, to) : rec.right;
        if (x1 <= x0) continue;
        const WeftRect r{area.left + x0, area.top + rec.top, area.left + x1, area.top + rec.bottom};
        WeftInvertRect(&r);
    }
}

// Takes the two ends in either order. A body range touches only the pages it spans, whereas header
// and footer text repeats, so its selection is inverted on every visible page that shows it.
void CPenmarkEngine::InvertRange(TextBlock* block, int32_t from, int32_t to) {
    if (!block) return;
    if (from > to) std::swap(from, to);
    if (from == to) return;
    int32_t firstPage = 0, lastPage = pageCount - 1;
    if (block->kind == BLOCK_BODY) {
        firstPage = PageOfPosition(block, from, FALSE, FALSE);
        lastPage = PageOfPosition(block, to, TRUE, FALSE);
    }
    for (int32_t page = std::max(firstPage, 0); page <= lastPage && page < pageCount; ++page) {
        if (block->kind != BLOCK_BODY && page == 0 && (flags & DOCFLAG_TITLEPAGE)) continue;
        if (!printing) {
            BOOL above = FALSE;
            if (!IsPageVisible(page, &above)) continue;
            // Each page has its own origin, so origin and clip are set anew for each one. Those of
            // the last page handled remain in force afterwards.
            SetPageOrigin(page);
            WeftRect text;
            GetTextWindowRect(&text);
            WeftPoint origin;
            WeftGetOrigin(&origin);
            const WeftRect clip{text.left + origin.x, text.top + origin.y, text.right + origin.x,
                                text.bottom + origin.y};
            WeftSetClip(&clip);
        }
        InvertOnPage(block, from, to, page);
    }
}

// Handles both forms of a selection: a range is inverted, an empty one is shown as the caret.
// Drawing goes to the view window's canvas, and the previous canvas is put back at the end.
void CPenmarkEngine::ShowSelection(TextBlock* block, BOOL show, BOOL force) {
    if (!block) return;
    WeftCanvas* before = nullptr;
    const bool onWindow = m_viewWindow && !printing;
    if (onWindow) before = WeftSetCanvas(WeftGetWindowCanvas(m_viewWindow));
    if (block->selStart != block->selEnd) {
        // Inverting twice would take the selection away: only a change of state inverts.
        if ((show != 0) != m_selectionShown) {
            InvertRange(block, block->selStart, block->selEnd);
            m_selectionShown = show != 0;
        }
    } else {
        m_selectionShown = false;
        // Without force, the caret flips only if its phase differs from what is wanted: phase 0
        // with show TRUE flips, phase 1 with show TRUE does not. With force, any phase other than
        // 0 flips, whatever show says.
        if (force ? caretPhase != 0 : (caretPhase != 0) != (show != 0)) FlipCaret(block);
    }
    if (onWindow) (void)WeftSetCanvas(before);
}
