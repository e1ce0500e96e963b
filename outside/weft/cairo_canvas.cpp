// The Cairo canvas: PDF jobs and PNG pages, text laid out by Pango in the
// Liberation families with hinting off, so that measures match on every page.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/weft/weft_canvas.h"

// Draws pages to a PDF or to numbered PNG files from coordinates in layout units, 300 to the inch,
// which the Cairo scale turns into points or pixels. Each Open function fills this state and
// passes it to the constructor, which adds a measuring context and starts the first page. NextPage
// and Close end the page in hand; Close also finishes the PDF and reports whether writing worked.
// Without an open page cr is null and drawing calls do nothing, while text can still be measured
// through its separate context.
struct WeftCairoCanvas::State {
    bool pdf = false;
    std::string path;
    // Both stay 0 on a measuring canvas, which is how StartPage knows to open no page.
    int32_t width = 0, height = 0;
    double scale = 1.0;  // device units per layout unit
    int page = 1;
    int32_t dpi = 300;  // of the device measures: drawing pages measure in layout units
    // Once false it stays false, so Close reports a page that failed long before.
    bool ok = true;
    // A PDF keeps one surface for the whole job; PNG output makes a new one for each page.
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* measure = nullptr;   // layout-unit measures, independent of the page
    std::vector<WeftRect> offscreens;  // open buffers, innermost last
};

namespace {

// Windows-1252 to UTF-8.
std::string ToUtf8(const char* text) {
    // Bytes the code page leaves open map to their own value, such as 0x81, and so stay in the
    // text as control characters.
    static const char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    // Stops at the first zero byte and reads through the pointer at once, so the text must not be
    // null.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned c = *p < 0x80 ? *p : *p < 0xA0 ? kHigh[*p - 0x80] : *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Pango units are 1/1024 of the context's user unit; one user unit is one
// layout unit in the measuring context and on the page (through the scale).
PangoLayout* MakeLayout(PangoContext* context, const char* text, const WeftFontRecord& font) {
    // The caller receives the only reference and has to release it with g_object_unref.
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.name[0] ? font.name : "Liberation Sans");
    // An absolute size is taken in the context's units instead of points, so a font size of 50
    // means 50 layout units whatever resolution the context assumes.
    pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.style & WEFT_STYLE_BOLD ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.style & WEFT_STYLE_ITALIC ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    // The layout keeps a copy of the description, so this one can go.
    pango_font_description_free(desc);
    std::string utf8 = ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    // Layout adds up character widths one by one; the drawn text must too.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    if (font.style & WEFT_STYLE_UNDERLINE)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list by now.
    pango_attr_list_unref(attrs);
    return layout;
}

// Red sits in the lowest byte, as in a Windows COLORREF: 0x0000FF is pure red.
void SetSource(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, (rgb & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb >> 16 & 0xFF) / 255.0);
}

// Hinting fits glyphs and their advances to the pixel grid, so a text would be wider or narrower
// depending on the page's scale and no longer match the measuring context.
void NoHinting(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

void StartPage(WeftCairoCanvas::State& s) {
    if (s.width <= 0 || s.height <= 0) return;  // a measuring canvas has no pages
    if (!s.pdf) {
        // The half rounds to the nearest pixel. A page of 2550 by 3300 units at 150 dpi has a
        // scale of 0.5 and becomes 1275 by 1650 pixels.
        s.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(s.width * s.scale + 0.5),
                                               static_cast<int>(s.height * s.scale + 0.5));
    }
    s.cr = cairo_create(s.surface);
    cairo_scale(s.cr, s.scale, s.scale);
    // A new image surface starts out black and needs a white ground; a PDF page is blank paper
    // already.
    if (!s.pdf) {
        cairo_set_source_rgb(s.cr, 1, 1, 1);
        cairo_paint(s.cr);
    }
}

// Without an open page this returns at once, which lets Close run again after the job has ended.
void EndPage(WeftCairoCanvas::State& s) {
    if (!s.cr) return;
    // Buffers still open are popped and thrown away together with what was drawn in them, so that
    // the page itself is the target again before it is put out.
    for (; !s.offscreens.empty(); s.offscreens.pop_back()) cairo_pattern_destroy(cairo_pop_group(s.cr));
    if (s.pdf) {
        // Writes the page out and leaves the surface ready for the next one.
        cairo_show_page(s.cr);
        cairo_destroy(s.cr);
    } else {
        cairo_destroy(s.cr);
        // The path serves as a stem: "out" gives "out-1.png" for the first page and "out-2.png"
        // for the second.
        std::string file = s.path + "-" + std::to_string(s.page) + ".png";
        if (cairo_surface_write_to_png(s.surface, file.c_str()) != CAIRO_STATUS_SUCCESS) s.ok = false;
        cairo_surface_destroy(s.surface);
        s.surface = nullptr;
    }
    s.cr = nullptr;
}

}  // namespace

WeftCairoCanvas::WeftCairoCanvas(std::unique_ptr<State> state) : state_(std::move(state)) {
    // The default font map belongs to Pango and is not released here; the context made from it is
    // ours and goes in the destructor.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    state_->measure = pango_font_map_create_context(map);
    NoHinting(state_->measure);
    StartPage(*state_);
}

std::unique_ptr<WeftCairoCanvas> WeftCairoCanvas::OpenPdf(const std::string& path, int32_t width, int32_t height) {
    auto s = std::make_unique<State>();
    s->pdf = true;
    s->path = path;
    s->width = width;
    s->height = height;
    // A PDF counts in points, 72 to the inch, so a width of 2550 units becomes 612 points.
    s->scale = 72.0 / 300.0;
    s->surface = cairo_pdf_surface_create(path.c_str(), width * s->scale, height * s->scale);
    // Cairo returns a surface object even on failure, so the status tells the outcome and the
    // object still has to be destroyed.
    if (cairo_surface_status(s->surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s->surface);
        return nullptr;
    }
    return std::unique_ptr<WeftCairoCanvas>(new WeftCairoCanvas(std::move(s)));
}

// No file is written yet: each page is saved when it ends, so a path that cannot be written shows
// up only in the result of Close.
std::unique_ptr<WeftCairoCanvas> WeftCairoCanvas::OpenPng(const std::string& path, int32_t width, int32_t height,
                                                          int dpi) {
    auto s = std::make_unique<State>();
    s->path = path;
    s->width = width;
    s->height = height;
    s->scale = dpi / 300.0;
    return std::unique_ptr<WeftCairoCanvas>(new WeftCairoCanvas(std::move(s)));
}

// Makes a canvas for text measures alone. A dpi of 0 or less falls back to 300, where device units
// and layout units are the same.
std::unique_ptr<WeftCairoCanvas> WeftCairoCanvas::OpenMeasuring(int dpi) {
    auto s = std::make_unique<State>();
    s->dpi = dpi > 0 ? dpi : 300;
    return std::unique_ptr<WeftCairoCanvas>(new WeftCairoCanvas(std::move(s)));
}

void WeftCairoCanvas::SetTitle(const char* title) {
    // Only a PDF that is still open can take a title; Close sets the surface to null.
    if (state_->pdf && state_->surface && title)
        cairo_pdf_surface_set_metadata(state_->surface, CAIRO_PDF_METADATA_TITLE, ToUtf8(title).c_str());
}

// Drawing canvases answer 300 even for a PNG made at another dpi, since OpenPng puts its dpi into
// the scale alone.
int32_t WeftCairoCanvas::Resolution() const { return state_->dpi; }

WeftCairoCanvas::~WeftCairoCanvas() {
    (void)Close();  // a destructor has no one to tell
    if (state_->measure) g_object_unref(state_->measure);
}

void WeftCairoCanvas::NextPage() {
    EndPage(*state_);
    // Raised between the two calls because EndPage still names its file by the old number.
    ++state_->page;
    StartPage(*state_);
}

bool WeftCairoCanvas::Close() {
    State& s = *state_;
    // The last page has to be out before the surface is finished, as nothing can be drawn after
    // that.
    EndPage(s);
    if (s.pdf && s.surface) {
        // Finishing writes the rest of the file, so the status is read after it and before the
        // surface is destroyed.
        cairo_surface_finish(s.surface);
        if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) s.ok = false;
        cairo_surface_destroy(s.surface);
        s.surface = nullptr;
    }
    return s.ok;
}

void WeftCairoCanvas::FillRect(const WeftRect& r, uint32_t rgb) {
    if (!state_->cr) return;
    SetSource(state_->cr, rgb);
    cairo_rectangle(state_->cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(state_->cr);
}

void WeftCairoCanvas::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
    cairo_t* cr = state_->cr;
    if (!cr) return;
    SetSource(cr, rgb);
    cairo_set_line_width(cr, 2.0);  // about half a point
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// The y given is the baseline and x the left edge of the text.
void WeftCairoCanvas::Text(int32_t x, int32_t y, const char* text, const WeftFontRecord& font, uint32_t rgb,
                           bool transparent) {
    cairo_t* cr = state_->cr;
    if (!cr) return;
    // Made from the page's own context so that the layout follows its current scale; hinting has
    // to be switched off again for each new one.
    PangoContext* context = pango_cairo_create_context(cr);
    NoHinting(context);
    PangoLayout* layout = MakeLayout(context, text, font);
    // Pango places a layout by its top edge, so the distance from top to baseline is taken off y
    // when drawing.
    double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    // Opaque text gets a white box as large as its logical extents, whatever colour lies beneath.
    // It comes before the text colour is set, because it changes the source.
    if (!transparent) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y - baseline, logical.width / static_cast<double>(PANGO_SCALE),
                        logical.height / static_cast<double>(PANGO_SCALE));
        cairo_fill(cr);
    }
    SetSource(cr, rgb);
    cairo_move_to(cr, x, y - baseline);
    pango_cairo_show_layout(cr, layout);
    if (font.style & WEFT_STYLE_STRIKE) {
        // Drawn here: Pango's own strike-through lands on the text's top under
        // the page's scale.
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // The line sits 28 percent of the font size above the baseline: size 50 gives 14 units up
        // and a thickness of 3.125.
        cairo_set_line_width(cr, font.size / 16.0);
        cairo_move_to(cr, x, y - font.size * 0.28);
        cairo_rel_line_to(cr, logical.width / static_cast<double>(PANGO_SCALE), 0);
        cairo_stroke(cr);
    }
    g_object_unref(layout);
    g_object_unref(context);
}

int32_t WeftCairoCanvas::TextWidth(const char* text, const WeftFontRecord& font) {
    PangoLayout* layout = MakeLayout(state_->measure, text, font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Adding half a unit rounds to the nearest whole one: 1535 Pango units give 1 and 1536 give 2.
    return static_cast<int32_t>((logical.width + PANGO_SCALE / 2) / PANGO_SCALE);
}

namespace {
// The font at the device's resolution: Pango then measures in device units.
WeftFontRecord AtResolution(const WeftFontRecord& font, int32_t dpi) {
    WeftFontRecord scaled = font;
    // The product is taken in 64 bits so that it cannot overflow, and 150 rounds the division by
    // 300. Size 40 at 96 dpi is (3840 + 150) / 300, which gives 13.
    scaled.size = static_cast<int32_t>((static_cast<int64_t>(font.size) * dpi + 150) / 300);
    return scaled;
}
}  // namespace

// Measures each byte value as a text of its own. Kerning and ligatures are off in MakeLayout, so a
// character's width does not depend on its neighbours.
void WeftCairoCanvas::DeviceCharWidths(const WeftFontRecord& layoutFont, int32_t widths[256]) {
    WeftFontRecord font = AtResolution(layoutFont, state_->dpi);
    for (int c = 0; c < 256; ++c) {
        // Control characters and the code points 1252 leaves open take no room.
        bool none = c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        char one[2] = {static_cast<char>(c), '\0'};
        widths[c] = none ? 0 : TextWidth(one, font);
    }
}

WeftFontInfo WeftCairoCanvas::DeviceMetrics(const WeftFontRecord& font) {
    return Metrics(AtResolution(font, state_->dpi));
}

WeftFontInfo WeftCairoCanvas::Metrics(const WeftFontRecord& font) {
    PangoLayout* layout = MakeLayout(state_->measure, "Xg", font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    int baseline = pango_layout_get_baseline(layout);
    g_object_unref(layout);
    // The distance from top to baseline comes first, then what is left below it. Both divisions
    // drop the fraction, so the sum can be a unit less than the full height.
    return {static_cast<int32_t>(baseline / PANGO_SCALE),
            static_cast<int32_t>((logical.height - baseline) / PANGO_SCALE)};
}

void WeftCairoCanvas::Graphic(WeftGraphic graphic, const WeftRect& r, uint32_t rop) {
    cairo_t* cr = state_->cr;
    if (!cr || graphic->pixelWidth <= 0 || graphic->pixelHeight <= 0 || r.right <= r.left || r.bottom <= r.top) return;
    // The loop below reads width times height pixels, so a shorter array is not drawn at all.
    if (graphic->pixels.size() < static_cast<size_t>(graphic->pixelWidth) * graphic->pixelHeight) return;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, graphic->pixelWidth);
    // The image surface uses this memory without copying it, so it has to stay in place until the
    // surface is destroyed at the end.
    std::string bytes(static_cast<size_t>(stride) * graphic->pixelHeight, '\0');
    for (int row = 0; row < graphic->pixelHeight; ++row) {
        // Rows start at multiples of the stride Cairo asks for, not directly behind the previous
        // row's pixels.
        auto* out = reinterpret_cast<uint32_t*>(&bytes[static_cast<size_t>(row) * stride]);
        for (int col = 0; col < graphic->pixelWidth; ++col) {
            uint32_t p = graphic->pixels[static_cast<size_t>(row) * graphic->pixelWidth + col];
            // Cairo wants premultiplied alpha.
            uint32_t a = p >> 24;
            // With alpha 128 a red of 200 becomes 200 * 128 / 255 = 100.
            uint32_t red = (p >> 16 & 0xFF) * a / 255, green = (p >> 8 & 0xFF) * a / 255, blue = (p & 0xFF) * a / 255;
            out[col] = a << 24 | red << 16 | green << 8 | blue;
        }
    }
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bytes.data()), CAIRO_FORMAT_ARGB32,
                                            graphic->pixelWidth, graphic->pixelHeight, stride);
    cairo_save(cr);
    cairo_translate(cr, r.left, r.top);
    // From here on one user unit is one image pixel, and the picture is stretched to fill the
    // rectangle.
    cairo_scale(cr, static_cast<double>(r.right - r.left) / graphic->pixelWidth,
                static_cast<double>(r.bottom - r.top) / graphic->pixelHeight);
    cairo_set_source_surface(cr, image, 0, 0);
    // Keeps the edges of enlarged pixels sharp where the usual filter would blend neighbours.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    // For opaque pixels, difference inverts the page under white and leaves it under black;
    // multiply leaves it under white and turns it black under black.
    if (rop == WEFT_ROP_INVERT) cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    if (rop == WEFT_ROP_MASK) cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    cairo_rectangle(cr, 0, 0, graphic->pixelWidth, graphic->pixelHeight);
    cairo_fill(cr);
    // Takes back the operator, scale and origin, which would otherwise affect later drawing.
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

void WeftCairoCanvas::Frame(const WeftRect& r, uint32_t rgb) {
    cairo_t* cr = state_->cr;
    if (!cr) return;
    double pixel = 1.0 / state_->scale;  // one device pixel in layout units
    // A PDF has no pixels, so the line is one layout unit, or 0.24 points.
    if (state_->pdf) pixel = 1.0;
    SetSource(cr, rgb);
    cairo_set_line_width(cr, pixel);
    // A stroke spreads to both sides of its path, so the path is moved in by half a line to keep
    // the frame inside the rectangle. At 150 dpi the line is 2 units wide: for 0 to 100 the path
    // runs from 1 to 99 and the ink covers 0 to 100.
    cairo_rectangle(cr, r.left + pixel / 2, r.top + pixel / 2, r.right - r.left - pixel, r.bottom - r.top - pixel);
    cairo_stroke(cr);
}

void WeftCairoCanvas::Invert(const WeftRect& r) {
    cairo_t* cr = state_->cr;
    if (!cr) return;
    cairo_save(cr);
    // The difference from white is 1 minus the colour in each channel, so inverting the same area
    // twice brings the picture back.
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
    cairo_restore(cr);
}

void WeftCairoCanvas::Clip(const WeftRect* r) {
    cairo_t* cr = state_->cr;
    if (!cr) return;
    // Cairo can only narrow a clip, so the old one is lifted before a new one is set. A null
    // rectangle stops here and leaves drawing unclipped.
    cairo_reset_clip(cr);
    if (r) {
        cairo_rectangle(cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
        cairo_clip(cr);
    }
}

void WeftCairoCanvas::BeginOffscreen(const WeftRect& r) {
    cairo_t* cr = state_->cr;
    if (!cr) return;
    // Kept for EndOffscreen, which copies back just this area; pairs may be nested and close in
    // reverse order.
    state_->offscreens.push_back(r);
    cairo_push_group(cr);
}

void WeftCairoCanvas::EndOffscreen() {
    cairo_t* cr = state_->cr;
    // A call without an open buffer is ignored, as popping a group that was not pushed would put
    // the Cairo context into an error state.
    if (!cr || state_->offscreens.empty()) return;
    WeftRect r = state_->offscreens.back();
    state_->offscreens.pop_back();
    // Ends the redirection, brings back the drawing state from before the buffer and makes its
    // content the source for the paint below.
    cairo_pop_group_to_source(cr);
    cairo_save(cr);
    // Limits the paint to the buffer's rectangle, so what was drawn outside it does not reach the
    // page.
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}
