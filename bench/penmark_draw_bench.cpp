// The word processor's page drawing beside Pango.
//
// A full page of mixed paragraphs (two families, two sizes, bold and
// underlined stretches, left, justified and centred paragraphs) drawn with
// DrawPage to the recording canvas and to a Cairo image surface at 150 dpi,
// beside Pango drawing the same text runs at the same places on the same
// kind of surface. Goal: the Cairo drawing within 1.5x of Pango.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "outside/weft/weft_canvas.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// Times drawing page 0 of one generated document three ways: through DrawPage to a recording
// canvas, through DrawPage to a Cairo canvas, and by Pango from the recorded text runs. Shared()
// builds the document and the run list once, on the first benchmark that asks, so neither is
// timed. The printer metrics must be set before the document is laid out, and the runs exist only
// after a recorded DrawPage. The current canvas is shared state, so whoever sets it puts the
// previous one back.
const char* const kFamilies[] = {"Liberation Sans", "Liberation Serif"};
// Indexed together with kFamilies: size 42 goes only with the sans family and 50 only with the
// serif one. BM_PangoSameRuns relies on this pairing to find a run's family from its size.
const int32_t kSizes[] = {42, 50};  // 10 and 12 points in layout units
constexpr int kDpi = 150;

// Mixed paragraphs, enough to fill the first page.
std::unique_ptr<CPenmarkEngine> MakePage() {
    auto doc = std::make_unique<CPenmarkEngine>();
    if (!doc->NewContent()) return nullptr;
    // The fixed seed gives the same page on every run, so timings stay comparable.
    std::mt19937 random(7);
    CHandleLock<TextBlock> body(doc->body);
    for (int p = 0; p < 40; ++p) {
        std::string text;
        const int words = 10 + static_cast<int>(random() % 60);
        for (int w = 0; w < words; ++w) {
            const int letters = 1 + static_cast<int>(random() % 10);
            for (int i = 0; i < letters; ++i) text += static_cast<char>('a' + random() % 26);
            // Words are parted by spaces; the last one gets the paragraph end instead.
            text += w + 1 < words ? ' ' : '\r';
        }
        // The length before the insertion is where the new paragraph starts; end is exclusive and
        // takes in the '\r'.
        const int32_t at = body->length, end = at + static_cast<int32_t>(text.size());
        if (!doc->InsertText(body.Get(), at, static_cast<int32_t>(text.size()), text.data())) return nullptr;
        CharFormat font{};
        const int f = static_cast<int>(random() % 2);
        std::snprintf(font.name, sizeof font.name, "%s", kFamilies[f]);
        font.size = kSizes[f];
        // The second draw happens only when the first fails: 1/4 of paragraphs are bold, 3/16
        // underlined and 9/16 plain.
        font.style = random() % 4 == 0 ? STYLE_BOLD : random() % 4 == 0 ? STYLE_UNDERLINE : 0;
        if (!doc->ApplyCharAttribute(body.Get(), at, end, CHAR_ALL, &font, STYLEMODE_SET, FALSE)) return nullptr;
        ParagraphFormat para{};
        const int32_t alignments[] = {ALIGN_LEFT, ALIGN_JUSTIFY, ALIGN_CENTER};
        para.alignment = alignments[random() % 3];
        if (!doc->ApplyParagraphAttribute(body.Get(), at, at, PARA_ALIGN, &para, FALSE)) return nullptr;
    }
    // Laid out once, after all text and formats are in, so the benchmarks time drawing alone.
    if (!doc->LayoutAll()) return nullptr;
    doc->printing = 1;
    return doc;
}

// Owns the measuring canvas because WeftSetPrinterMetrics is handed only a raw pointer to it.
// Members are destroyed in reverse order, so the document goes before the canvas it was measured
// with.
struct Fixture {
    std::unique_ptr<WeftCairoCanvas> measuring;
    std::unique_ptr<CPenmarkEngine> doc;
    std::vector<WeftRecordingCanvas::Op> runs;  // the text the page draws
};

// A failed MakePage is kept too: doc stays null, and each benchmark must check it before drawing.
Fixture& Shared() {
    static Fixture fixture = [] {
        Fixture f;
        f.measuring = WeftCairoCanvas::OpenMeasuring(300);
        WeftSetPrinterMetrics(f.measuring.get());
        f.doc = MakePage();
        if (f.doc) {
            WeftRecordingCanvas recording;
            // The recording canvas is local to this block, so the previous canvas must be back in
            // place before it is destroyed.
            WeftCanvas* before = WeftSetCanvas(&recording);
            f.doc->DrawPage(0);
            WeftSetCanvas(before);
            for (const auto& op : recording.ops) {
                // Copied, since the recording ends with this block; operations other than text are
                // left out of the Pango comparison.
                if (op.kind == WeftRecordingCanvas::TEXT) f.runs.push_back(op);
            }
        }
        return f;
    }();
    return fixture;
}

void BM_DrawPageRecording(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.doc) {
        state.SkipWithError("no document");
        return;
    }
    WeftRecordingCanvas canvas;
    WeftCanvas* before = WeftSetCanvas(&canvas);
    for (auto _ : state) {
        // Without this the record would grow by a page each iteration.
        canvas.ops.clear();
        f.doc->DrawPage(0);
        benchmark::DoNotOptimize(canvas.ops.data());
    }
    WeftSetCanvas(before);
    state.counters["runs"] = static_cast<double>(f.runs.size());
}
BENCHMARK(BM_DrawPageRecording)->Unit(benchmark::kMicrosecond);

void BM_DrawPageCairo(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.doc) {
        state.SkipWithError("no document");
        return;
    }
    // Opened once before the loop, so creating the canvas is not part of the time per page.
    auto canvas =
        WeftCairoCanvas::OpenPng("/tmp/penmark_draw_bench", f.doc->pageSize.width, f.doc->pageSize.height, kDpi);
    WeftCanvas* before = WeftSetCanvas(canvas.get());
    for (auto _ : state) f.doc->DrawPage(0);
    WeftSetCanvas(before);
}
BENCHMARK(BM_DrawPageCairo)->Unit(benchmark::kMicrosecond);

// The peer: Pango shows the same runs, in the same fonts, at the same places.
void BM_PangoSameRuns(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.doc) {
        state.SkipWithError("no document");
        return;
    }
    // Runs and page size are in 300 per inch layout units; 150 / 300 gives 0.5, so 2550 units
    // would become 1275 pixels.
    const double scale = kDpi / 300.0;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(f.doc->pageSize.width * scale),
                                   static_cast<int>(f.doc->pageSize.height * scale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    // Keeps glyph advances from being rounded to whole pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    // Indexed by family, then by bold.
    PangoFontDescription* fonts[2][2];
    for (int i = 0; i < 2; ++i) {
        for (int bold = 0; bold < 2; ++bold) {
            fonts[i][bold] = pango_font_description_new();
            pango_font_description_set_family(fonts[i][bold], kFamilies[i]);
            // An absolute size is in the context's own units, so 42 here becomes 21 pixels under
            // the 0.5 scale.
            pango_font_description_set_absolute_size(fonts[i][bold], kSizes[i] * PANGO_SCALE);
            pango_font_description_set_weight(fonts[i][bold], bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        }
    }
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    // Copied before the underline is added, so both lists switch off kerning and ligatures but
    // only this one underlines. The lists own their attributes, so releasing the lists is enough.
    PangoAttrList* underlined = pango_attr_list_copy(attrs);
    pango_attr_list_insert(underlined, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    for (auto _ : state) {
        // Painting white first covers the previous iteration's glyphs; otherwise their smoothed
        // edges would darken with each pass.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const auto& run : f.runs) {
            // The comparison yields 1 for size 50 (serif) and 0 for any other size (sans).
            pango_layout_set_font_description(layout,
                                              fonts[run.fontSize == kSizes[1]][(run.style & WEFT_STYLE_BOLD) != 0]);
            pango_layout_set_attributes(layout, (run.style & WEFT_STYLE_UNDERLINE) ? underlined : attrs);
            pango_layout_set_text(layout, run.text.data(), static_cast<int>(run.text.size()));
            // Pango places a layout by its top left corner, while y0 is taken as the baseline, so
            // the layout is raised by its ascent: y0 500 with a baseline of 38 starts at 462.
            const int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
            cairo_move_to(cr, run.x0, run.y0 - baseline);
            pango_cairo_show_layout(cr, layout);
        }
        // Any drawing Cairo still holds back is finished inside the timed iteration.
        cairo_surface_flush(surface);
    }
    pango_attr_list_unref(underlined);
    pango_attr_list_unref(attrs);
    for (auto& pair : fonts) {
        for (PangoFontDescription* d : pair) pango_font_description_free(d);
    }
    cairo_font_options_destroy(options);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["runs"] = static_cast<double>(f.runs.size());
}
BENCHMARK(BM_PangoSameRuns)->Unit(benchmark::kMicrosecond);

}  // namespace
