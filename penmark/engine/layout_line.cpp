// Laying out one line: breaks, tabs, alignment, justification and line
// spacing, measured with the printer's widths so that the screen shows the
// printed line breaks.
#include <algorithm>
#include <climits>
#include <cstring>

#include "layout_internal.h"
#include "outside/weft/weft_canvas.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

using penmark_engine::FontMeasure;
using penmark_engine::LayoutState;

namespace penmark_engine {

// Builds a page's lines one at a time, breaking them by the measuring device's character widths
// and storing the results in layout units. BeginMeasuring settles the device and MeasureFont
// caches its widths; SetParagraphAt and SelectFontAt load the formats at a position and note where
// their runs end. LayoutLine walks the characters, goes back to a kept break when the line
// overflows, then places the line and writes its record into the page layout. The shared
// LayoutState carries position and paragraph from one line to the next, so lines must be laid out
// in order.
void BeginMeasuring(LayoutState& state) {
    // The device printer widths measure with: the one a test or the printer
    // layer set, else the printer's own, else the current canvas.
    WeftCanvas* device = WeftSetPrinterMetrics(nullptr);
    (void)WeftSetPrinterMetrics(device);
    int32_t dpi = device ? device->Resolution() : WeftGetPrinterResolution();
    if (!device && dpi <= 0) {
        // The setter hands back the former canvas, so it is set to null and put straight back just
        // to read it.
        device = WeftSetCanvas(nullptr);
        (void)WeftSetCanvas(device);
        dpi = device ? device->Resolution() : 300;
    }
    if (dpi <= 0) dpi = 300;
    // Cached widths are in device units and mean nothing at another resolution. Clearing them also
    // invalidates st.font, which must be selected again before use.
    if (device != state.device || dpi != state.dpi) {
        state.fonts.clear();
        state.device = device;
        state.dpi = dpi;
    }
}

const FontMeasure* MeasureFont(LayoutState& state, const CharFormat& format) {
    WeftFontRecord font{};
    std::memcpy(font.name, format.name, sizeof font.name);
    font.name[sizeof font.name - 1] = 0;
    font.size = format.size;
    // Only what changes the glyphs goes to the toolkit's font.
    font.style = static_cast<int16_t>(format.style & (WEFT_STYLE_BOLD | WEFT_STYLE_ITALIC));
    for (const FontMeasure& m : state.fonts) {
        if (m.font.size == font.size && m.font.style == font.style && std::strcmp(m.font.name, font.name) == 0) {
            return &m;
        }
    }
    // A document names few fonts; a pathological one starts the cache again.
    if (state.fonts.size() >= 256) state.fonts.clear();
    FontMeasure m{};
    m.font = font;
    // Measuring needs the font selected in the toolkit, so the caller's font is saved here and put
    // back afterwards.
    WeftFontRecord before;
    WeftGetFont(&before);
    WeftSetFont(&font);
    WeftFontInfo info{};
    WeftFontMetrics(&info);
    m.ascent = std::max(info.ascent, 0);
    m.descent = std::max(info.descent, 0);
    for (int c = 0; c < 256; ++c) m.widths[c] = std::max(WeftCharWidth(static_cast<unsigned char>(c)), 0);
    WeftSetFont(&before);
    state.fonts.push_back(m);
    return &state.fonts.back();
}

}  // namespace penmark_engine

penmark_engine::LayoutState& CPenmarkEngine::Layout() {
    if (!m_layout) m_layout = std::make_shared<LayoutState>();
    return *m_layout;
}

// Borrows the toolkit's screen conversion by setting its resolution to the measuring device's for
// one call; the old resolution has to be restored before returning.
int32_t CPenmarkEngine::ToPrinterUnits(int32_t value, int direction) {
    LayoutState& state = Layout();
    BeginMeasuring(state);
    int32_t h, v;
    WeftGetScreenResolution(&h, &v);
    WeftSetScreenResolution(state.dpi, state.dpi);
    WeftConvertHorzUnit(&value, direction);
    WeftSetScreenResolution(h, v);
    return value;
}

// ---- cursor upkeep --------------------------------------------------------------------

BOOL CPenmarkEngine::ClampParagraphIndents(TextBlock* block, int32_t position, ParagraphFormat* format, int32_t width) {
    // Works on a copy and resets to 0 an indent that would leave less than 75 units for text. In a
    // width of 1000, a left indent of 950 exceeds the limit of 925 and is dropped.
    ParagraphFormat fixed = *format;
    if (fixed.leftIndent < 0 || fixed.leftIndent > width - 75) fixed.leftIndent = 0;
    int32_t first = fixed.leftIndent + fixed.firstIndent;
    if (first < 0 || first > width - 75) fixed.firstIndent = 0;
    // Computed again because either indent may just have been reset; the right indent must leave
    // room on the first line and on the later ones.
    first = fixed.leftIndent + fixed.firstIndent;
    if (fixed.rightIndent < 0 || width - fixed.rightIndent - fixed.leftIndent < 75 ||
        width - fixed.rightIndent - first < 75) {
        fixed.rightIndent = 0;
    }
    if (SameParagraphFormat(&fixed, format)) return FALSE;
    *format = fixed;
    // The correction stays in the document, outside undo; should memory run
    // out, this layout still uses the corrected values.
    (void)ApplyParagraphAttribute(block, position, position, PARA_ALL, &fixed, FALSE);
    return TRUE;
}

// Loads the paragraph format at a position into the layout state, together with the position where
// its run ends, so that following lines can skip the lookup.
void CPenmarkEngine::SetParagraphAt(TextBlock* block, int32_t position, int32_t width) {
    LayoutState& st = Layout();
    int16_t index;
    int32_t offset;
    {
        // The runs are unlocked again at the end of this scope, before ClampParagraphIndents may
        // rewrite them.
        CHandleLock<FormatRun> runs(block->paragraphRuns);
        int32_t i = FindRun(runs.Get(), position, block->paragraphRunCount, &offset, &block->paragraphHint);
        index = runs[i].index;
        // Position less offset is the run's start: position 130 with offset 30 and length 50 gives
        // an end of 150. The last run counts as endless.
        st.paragraphEnd = i + 1 < block->paragraphRunCount ? position - offset + runs[i].length : INT32_MAX;
    }
    GetParagraphFormat(index, &st.paragraph);
    if (st.paragraph.tabCount < 0 || st.paragraph.tabCount > PENMARK_TAB_COUNT) st.paragraph.tabCount = 0;
    if (ClampParagraphIndents(block, position, &st.paragraph, width)) {
        // The runs were rewritten: find where this paragraph's run ends now.
        CHandleLock<FormatRun> runs(block->paragraphRuns);
        int32_t i = FindRun(runs.Get(), position, block->paragraphRunCount, &offset, &block->paragraphHint);
        st.paragraphEnd = i + 1 < block->paragraphRunCount ? position - offset + runs[i].length : INT32_MAX;
    }
}

void CPenmarkEngine::SelectFontAt(TextBlock* block, int32_t position) {
    LayoutState& st = Layout();
    int16_t index;
    int32_t offset;
    {
        CHandleLock<FormatRun> runs(block->charRuns);
        int32_t i = FindRun(runs.Get(), position, block->charRunCount, &offset, &block->charHint);
        index = runs[i].index;
        st.fontEnd = i + 1 < block->charRunCount ? position - offset + runs[i].length : INT32_MAX;
        // An empty run in the middle holds no character: the next one's format counts.
        if (st.fontEnd <= position) st.fontEnd = position + 1;
    }
    CharFormat format;
    GetCharFormat(index, &format);
    st.font = MeasureFont(st, format);
    // The full style is kept beside the font, because case changes and raised or lowered text are
    // handled while measuring and not by the cached font.
    st.style = format.style;
}

namespace {

// Returns the character at a position from a window of up to 1024 characters, or 0 past the end of
// the text. The window does not notice a change of block or text, so it must be cleared first.
unsigned char CharOf(CPenmarkEngine& doc, TextBlock* block, LayoutState& st, int32_t position) {
    int32_t rel = position - st.textStart;
    // A negative rel occurs when a line went back to a break before the window: with the window
    // starting at 1024 and the next line at 1020, rel is -4 and the text is read again.
    if (rel < 0 || rel >= static_cast<int32_t>(st.text.size())) {
        int32_t count = std::min<int32_t>(1024, block->length - position);
        st.text.resize(static_cast<size_t>(std::max(count, 0)));
        if (count > 0) doc.ReadChars(block, position, count, st.text.data());
        st.textStart = position;
        rel = 0;
        if (count <= 0) return 0;
    }
    return static_cast<unsigned char>(st.text[static_cast<size_t>(rel)]);
}

// The tab a segment follows, in device units.
struct Tab {
    int32_t kind = -1;  // -1 none, else TAB_*
    int32_t stop = 0;
    char alignChar = '.';
};

// Where the layout stands while one line is built; copied whole to keep and
// restore break points.
struct Cursor {
    int32_t position;
    int32_t w;  // width so far with trailing spaces
    int32_t v;  // width to the end of the last word
    int32_t ascent, descent;
    int32_t gaps;
    int32_t tabs;
    Tab tab;
    int32_t segmentStart;  // where the text before the last tab ended
    int32_t decimal;       // w at the align character, -1 none
};

// Gives the x where the current segment ends if its text is d wide. Text that would reach back
// over what precedes the tab starts at segmentStart instead.
int32_t SegmentEnd(const Cursor& c, int32_t startX, int32_t d) {
    switch (c.tab.kind) {
        case -1: return startX + d;
        case TAB_LEFT: return c.tab.stop + d;
        // With the stop at 600 and earlier text ending at 400, a width of 100 ends at 650, while a
        // width of 500 does not fit to the left and ends at 900.
        case TAB_CENTER: return c.tab.stop - c.segmentStart >= d / 2 ? c.tab.stop + d / 2 : c.segmentStart + d;
        case TAB_CHARACTER:
            if (c.decimal >= 0) {
                // The align character sits at the stop: with 40 units before it, 70 in all and the
                // stop at 600, the segment ends at 630. Until that character is met, the tab acts
                // as a right tab.
                return c.tab.stop - c.segmentStart < c.decimal ? c.segmentStart + d : c.tab.stop - c.decimal + d;
            }
            [[fallthrough]];
        default: return c.tab.stop - c.segmentStart >= d ? c.tab.stop : c.segmentStart + d;
    }
}

// The next stop after x (layout units, or device units of `st` when device).
TabStop NextStop(const LayoutState& st, const ParagraphFormat& format, int32_t x, bool device, int32_t width) {
    auto conv = [&](int32_t layout) { return device ? st.ToDevice(layout) : layout; };
    int32_t limit = conv(width - format.rightIndent);
    TabStop stop{};
    bool found = false;
    int count = std::clamp<int>(format.tabCount, 0, PENMARK_TAB_COUNT);
    for (int i = 0; i < count; ++i) {
        // Takes the first stop beyond x, which is the nearest one only while the stops are in
        // ascending order.
        if (conv(format.tabs[i].position) > x) {
            stop = format.tabs[i];
            stop.position = conv(stop.position);
            found = true;
            break;
        }
    }
    if (!found || stop.position > limit) {
        int32_t xl = device ? st.ToLayout(x) : x;
        // Default stops lie 300 units apart, so 450 leads to 600.
        int32_t next = xl >= 0 ? (xl / 300 + 1) * 300 : 0;
        // Rounding between the units can put the stop at x itself, and a tab must move forward.
        if (conv(next) <= x) next += 300;
        stop = TabStop{conv(next), TAB_LEFT, '.', 0};
    }
    int32_t left = conv(format.leftIndent);
    // The left indent acts as a stop of its own, so a tab on a hanging first line lands where the
    // later lines begin.
    if (left > x && left < stop.position) stop = TabStop{left, TAB_LEFT, '.', 0};
    // A stop past the right edge is pulled back to it. When x is already at the edge the stop
    // stays beyond, which tells LayoutLine to end the line at this tab.
    if (x < limit && stop.position > limit) stop.position = limit;
    return stop;
}

enum EndKind { END_WRAP, END_LINEEND, END_TAB, END_TEXT };

}  // namespace

// The device flag gives the unit of x and of the returned stop alike; stops are limited by the
// body's width.
void CPenmarkEngine::NextTabStop(const ParagraphFormat* format, int32_t x, TabStop* out, BOOL device) {
    LayoutState& st = Layout();
    BeginMeasuring(st);
    *out = NextStop(st, *format, x, device != FALSE, bodyRect.right - bodyRect.left);
}

// Gives the width, in layout units, of the text up to the next tab or line end, and 0 for a
// position outside the block. It replaces the shared font and text window, so it must not run in
// the middle of a line.
int32_t CPenmarkEngine::MeasureTabSegment(TextBlock* block, int32_t position, int32_t page) {
    if (!block || position < 0 || position > block->length) return 0;
    LayoutState& st = Layout();
    int before = WeftSetPrinterWidths(1);
    BeginMeasuring(st);
    st.textStart = 0;
    st.text.clear();
    int32_t width = 0;
    for (int32_t p = position; p < block->length; ++p) {
        // The fontEnd left in the state may belong to another block, so the first character forces
        // a lookup.
        if (p == position || p >= st.fontEnd) SelectFontAt(block, p);
        unsigned char c = CharOf(*this, block, st, p);
        if (c == CH_TAB || IsLineEnd(c)) break;
        if (IsFieldChar(c)) {
            std::string text;
            // A field is as wide as the text it shows on the given page.
            FormatField(c, page, &text);
            for (unsigned char t : text) width += st.font->widths[t];
        } else if (c == CH_PICTURE) {
            PictureEntry entry{};
            GetPicture(block, p, &entry);
            width += st.ToDevice(entry.width);
        } else {
            if (st.style & STYLE_UPPERCASE) c = WeftToUpper(c);
            if (st.style & STYLE_LOWERCASE) WeftLowerText(reinterpret_cast<char*>(&c), 1);
            width += st.font->widths[c];
        }
    }
    WeftSetPrinterWidths(before);
    return st.ToLayout(width);
}

// ---- one line -------------------------------------------------------------------------------

int CPenmarkEngine::LayoutLine(TextBlock* block, HGLOBAL layout, int32_t lineIndex, int32_t changeEnd, int32_t page) {
    LayoutState& st = Layout();
    ++linesLaidOut;
    // The format stays loaded across lines, so whoever moves st.position elsewhere must also set
    // paragraphEnd to force a reload.
    if (st.position >= st.paragraphEnd) SetParagraphAt(block, st.position, st.areaWidth);
    const ParagraphFormat& pf = st.paragraph;
    const int32_t startX = pf.leftIndent + (st.paragraphStart ? pf.firstIndent : 0);
    const int32_t avail = st.areaWidth - pf.rightIndent;
    const int32_t startD = st.ToDevice(startX), availD = st.ToDevice(avail);
    const int32_t lineStart = st.position;
    const int32_t length = block->length;

    auto fontHeights = [&](Cursor& c) {
        int32_t a = st.font->ascent, d = st.font->descent;
        // A third of the font's height is added: ascent 30 and descent 9 give 43 for superscript.
        if (st.style & STYLE_SUPERSCRIPT) a += (a + d) / 3;
        if (st.style & STYLE_SUBSCRIPT) d += (a + d) / 3;
        c.ascent = std::max(c.ascent, a);
        c.descent = std::max(c.descent, d);
    };
    // A line that went back to a break leaves a later font selected, so the font is looked up
    // again at the line's start.
    SelectFontAt(block, lineStart);
    Cursor cur{lineStart, 0, 0, 0, 0, 0, 0, Tab{}, startD, -1};
    fontHeights(cur);
    // brk is the last place to break after a space or hyphen; fit serves a first word too long for
    // the line. Both are whole copies, so going back also drops the heights and tabs of the text
    // given up.
    Cursor brk = cur, fit = cur;
    bool hasBreak = false, prevSpace = false;
    int32_t runV = 0, runGaps = 0;
    unsigned char last = 0;
    EndKind end = END_TEXT;
    // A kept state is taken back only when the line keeps a character.
    auto restore = [&](const Cursor& kept) {
        if (kept.position <= lineStart) return false;
        cur = kept;
        return true;
    };
    auto restoreBreak = [&]() { return hasBreak ? restore(brk) : restore(fit); };

    for (;;) {
        if (cur.position >= length) {
            end = END_TEXT;
            break;
        }
        if (cur.position - lineStart >= PENMARK_MAX_PIECE) {  // a record counts 16 bits
            end = END_WRAP;
            break;
        }
        if (cur.position >= st.fontEnd) {
            SelectFontAt(block, cur.position);
            fontHeights(cur);
        }
        unsigned char c = CharOf(*this, block, st, cur.position);
        last = c;
        if (cur.tab.kind == TAB_CHARACTER && static_cast<char>(c) == cur.tab.alignChar && cur.decimal < 0) {
            cur.decimal = cur.w;
        }
        // Overflow is checked one character late, once the word's last character is counted. After
        // a space the check is skipped, so trailing spaces may hang over the edge.
        if (hasBreak && !prevSpace && SegmentEnd(cur, startD, cur.w) > availD && restore(brk)) {
            end = END_WRAP;
            break;
        }
        if (c == ' ') {
            int32_t w = st.font->widths[static_cast<unsigned char>(' ')];
            // The width and gaps before the first space of a run are kept for a break there. With
            // characters 30 wide, a and a space give brk.w 60 but brk.v 30, while cur.v becomes 60
            // in case another word follows.
            if (!prevSpace) {
                runV = cur.v;
                runGaps = cur.gaps;
            }
            ++cur.position;
            cur.w += w;
            brk = cur;
            brk.v = runV;
            brk.gaps = runGaps;
            ++cur.gaps;
            cur.v = cur.w;
            hasBreak = prevSpace = true;
            continue;
        }
        prevSpace = false;
        if (c == '-') {
            int32_t w = st.font->widths[static_cast<unsigned char>('-')];
            // A hyphen that does not fit itself goes back with its word; one that fits allows a
            // break after it.
            if (SegmentEnd(cur, startD, cur.w + w) > availD && cur.position > lineStart && restoreBreak()) {
                end = END_WRAP;
                break;
            }
            ++cur.position;
            cur.w += w;
            cur.v += w;
            brk = cur;
            hasBreak = true;
            continue;
        }
        if (c == CH_TAB) {
            int32_t segEnd = SegmentEnd(cur, startD, cur.w);
            if (segEnd > availD && restoreBreak()) {
                end = END_WRAP;
                break;
            }
            TabStop stop = NextStop(st, pf, segEnd, true, st.areaWidth);
            ++cur.position;
            ++cur.tabs;
            cur.segmentStart = segEnd;
            cur.tab = Tab{stop.alignment, stop.position, stop.alignChar};
            // A tab starts a new segment, so widths and gaps count from here and alignment
            // concerns only the text after the last tab.
            cur.w = cur.v = cur.gaps = 0;
            cur.decimal = -1;
            if (stop.position > availD) {
                // No room is left behind this tab, so it stays on this line and the text after it
                // begins the next.
                cur.tab.stop = availD;
                end = END_TAB;
                break;
            }
            if (!hasBreak) fit = cur;
            continue;
        }
        if (IsLineEnd(c)) {
            if (SegmentEnd(cur, startD, cur.w) > availD && restoreBreak()) {
                end = END_WRAP;
                break;
            }
            ++cur.position;
            // The line end counts as one space in w but not in v, so alignment ignores it.
            cur.w += st.font->widths[static_cast<unsigned char>(' ')];
            end = END_LINEEND;
            break;
        }
        int32_t w;
        if (c == CH_PICTURE) {
            PictureEntry entry{};
            GetPicture(block, cur.position, &entry);
            w = st.ToDevice(entry.width);
            int32_t h = st.ToDevice(entry.height);
            if (st.style & STYLE_SUPERSCRIPT) h += (st.font->ascent + st.font->descent) / 3;
            // A picture stands on the baseline, so its height counts as ascent.
            cur.ascent = std::max(cur.ascent, h);
        } else if (IsFieldChar(c)) {
            std::string text;
            FormatField(c, page, &text);
            w = 0;
            for (unsigned char t : text) w += st.font->widths[t];
        } else {
            if (st.style & STYLE_UPPERCASE) c = WeftToUpper(c);
            if (st.style & STYLE_LOWERCASE) WeftLowerText(reinterpret_cast<char*>(&c), 1);
            w = st.font->widths[c];
        }
        // Splits a first word wider than the line at the last character that fit. The first
        // character is kept however wide, so the layout moves forward.
        if (!hasBreak && cur.position != lineStart && SegmentEnd(cur, startD, cur.w + w) > availD && restore(fit)) {
            end = END_WRAP;
            break;
        }
        ++cur.position;
        cur.w += w;
        cur.v += w;
        if (!hasBreak) fit = cur;
    }
    // The loop leaves at the text's end before its overflow check, so the last word is checked
    // here; trailing spaces are taken out of v and the gaps.
    if (end == END_TEXT) {
        if (prevSpace) {
            cur.v = runV;
            cur.gaps = runGaps;
        } else if (cur.position - lineStart > 1 && SegmentEnd(cur, startD, cur.w) > availD && restoreBreak()) {
            end = END_WRAP;
        }
    }

    // Vertical placement, in layout units.
    LineRecord rec{};
    {
        CHandleLock<PageLayout> pl(layout);
        if (lineIndex > 0 && lineIndex <= pl->lineCount) {
            // Going through device units puts the line's top on a whole device unit.
            rec.top = st.ToLayout(st.ToDevice(PageLines(pl.Get())[lineIndex - 1].bottom));
        }
    }
    int32_t ascent = st.ToLayout(cur.ascent), descent = st.ToLayout(cur.descent);
    if (pf.spacing < 0) {
        // Exact spacing from a file is bounded by what any page could hold.
        int32_t n = static_cast<int32_t>(std::min<int64_t>(-static_cast<int64_t>(pf.spacing), 1 << 20));
        rec.ascent = 4 * n / 5;
        rec.bottom = rec.top + n;
    } else {
        rec.ascent = ascent;
        int32_t h = ascent + descent;
        // Extra spacing goes below the text, as rec.ascent is already set: a height of 50 becomes
        // 75, or 100 when doubled.
        if (pf.spacing == SPACING_ONEANDHALF) h += (ascent + descent) / 2;
        if (pf.spacing == SPACING_DOUBLE) h += ascent + descent;
        rec.bottom = rec.top + h;
    }
    // A line without height would let a page take lines without end.
    if (rec.bottom <= rec.top) rec.bottom = rec.top + 1;
    // The first line is accepted even if too tall, or a page could stay empty. Returning before
    // st.position moves lets the next page start with this same line.
    if (lineIndex > 0 && rec.bottom > st.areaHeight) return LINE_NOROOM;
    if (lineIndex >= SHRT_MAX) return LINE_NOROOM;

    // Horizontal placement, in layout units.
    const int32_t W = st.ToLayout(cur.w), V = st.ToLayout(cur.v), X = cur.v;
    const int32_t segStart = st.ToLayout(cur.segmentStart), stopL = st.ToLayout(cur.tab.stop);
    rec.tabCount = cur.tabs;
    rec.left = startX;
    rec.leftDevice = -1;
    // Follows the cases of SegmentEnd, but places the text by V and adds the trailing spaces to
    // the right edge.
    if (cur.tabs > 0 && cur.tab.kind != TAB_LEFT) {
        int32_t room = stopL - segStart;
        switch (cur.tab.kind) {
            case TAB_CENTER: rec.right = room < V / 2 ? W + segStart : stopL + W - V / 2; break;
            case TAB_CHARACTER:
                if (cur.decimal >= 0) {
                    int32_t dec = st.ToLayout(cur.decimal);
                    rec.right = dec > room ? W + segStart : W + stopL - dec;
                    break;
                }
                [[fallthrough]];
            default: rec.right = V > room ? W + segStart : stopL + W - V; break;
        }
    } else {
        int32_t base = cur.tabs > 0 ? stopL : startX;
        int32_t baseD = cur.tabs > 0 ? cur.tab.stop : startD;
        rec.right = W + base;
        if (cur.tabs == 0 && pf.alignment == ALIGN_CENTER) {
            // With avail 1000, startX 0 and V 400, the line moves right by 300.
            int32_t shift = (avail - startX - V) / 2;
            rec.left = startX + shift;
            // Worked out from device widths directly, which avoids rounding a second time.
            rec.leftDevice = startD + (availD - X - startD) / 2;
            rec.right = startX + W + shift;
        } else if (cur.tabs == 0 && pf.alignment == ALIGN_RIGHT) {
            rec.left = avail - V;
            rec.leftDevice = availD - X;
            rec.right = W + avail - V;
        } else if (pf.alignment == ALIGN_JUSTIFY && cur.tabs == 0 && end != END_TEXT &&
                   !(end == END_LINEEND && IsParagraphEnd(last))) {
            rec.right = avail;
            rec.justifyGaps = cur.gaps;
            // The room left over is stored with the number of gaps to share it: avail 1000 and V
            // 940 with 4 gaps leave 60. A paragraph's last line does not come here.
            rec.justifyExtra = avail - base - V;
            rec.justifyExtraDevice = availD - baseD - X;
        }
    }
    if (rec.leftDevice < 0 || (pf.alignment != ALIGN_CENTER && pf.alignment != ALIGN_RIGHT) || cur.tabs > 0) {
        rec.leftDevice = st.ToDevice(rec.left);
    }
    // Starts are relative to the page, so ShiftLayouts can move later pages by changing firstChar
    // alone.
    rec.start = lineStart - st.pageFirst;
    rec.count = cur.position - lineStart;

    st.position = cur.position;
    // Tells the next call whether to apply the first-line indent.
    st.paragraphStart = end == END_LINEEND && IsParagraphEnd(last);

    bool grow;
    {
        CHandleLock<PageLayout> pl(layout);
        // An unchanged record that starts at or after the changed text means the old layout holds
        // from here on. The last line is excluded and reports LINE_TEXTEND.
        if (end != END_TEXT && lineIndex < pl->lineCount && lineStart >= changeEnd &&
            std::memcmp(&PageLines(pl.Get())[lineIndex], &rec, sizeof rec) == 0) {
            return LINE_SAME;
        }
        grow = lineIndex >= pl->lineCount;
    }
    // The lock above has ended, because growing may move the memory; the records are then reached
    // through a new lock.
    if (grow && !GrowHandleSize(layout, static_cast<long>(sizeof(PageLayout) + sizeof(LineRecord) * (lineIndex + 1)))) {
        return LINE_NOMEMORY;
    }
    CHandleLock<PageLayout> pl(layout);
    if (grow) pl->lineCount = static_cast<int16_t>(lineIndex + 1);
    PageLines(pl.Get())[lineIndex] = rec;
    if (end == END_TEXT) return LINE_TEXTEND;
    // A page break ends the page only in the body; in a header or footer it is an ordinary line
    // end.
    if (end == END_LINEEND && last == CH_PAGEBREAK && block->kind == BLOCK_BODY) return LINE_PAGEBREAK;
    return LINE_CHANGED;
}
