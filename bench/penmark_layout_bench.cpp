// The word processor's layout beside Pango.
//
// LayoutAll of 1,000 pages of mixed paragraphs (two families, two sizes,
// bold stretches, left, justified and centred paragraphs) measured with the
// Cairo/Pango metrics at 300 dpi, beside Pango breaking the same paragraphs
// at the same width with the same fonts (without kerning or ligatures, as
// the layer measures). Goal: within 1.5x of Pango.
//
// A keystroke near the top of a 500-page document (typing a character, then
// taking it out again, each laid out at once), beside laying the first page
// out whole. Goal: under 20 laid-out lines (the lines_per_key counter) and
// under 200 us per keystroke.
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

struct Paragraph {
    std::string text;  // without its paragraph end
    int font;          // 0 sans 10 pt, 1 serif 12 pt
    int32_t alignment;
    std::vector<std::pair<int32_t, int32_t>> bold;  // [from, to) inside the paragraph
};

const char* const kFamilies[] = {"Liberation Sans", "Liberation Serif"};
const int32_t kSizes[] = {42, 50};  // 10 and 12 points in layout units

std::vector<Paragraph> MixedParagraphs(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Paragraph> out;
    for (int p = 0; p < count; ++p) {
        Paragraph para;
        para.font = static_cast<int>(random() % 2);
        int32_t alignments[] = {ALIGN_LEFT, ALIGN_LEFT, ALIGN_JUSTIFY, ALIGN_CENTER};
        para.alignment = alignments[random() % 4];
        int words = 5 + static_cast<int>(random() % 120);
        for (int w = 0; w < words; ++w) {
            int32_t start = static_cast<int32_t>(para.text.size());
            int letters = 1 + static_cast<int>(random() % 10);
            for (int i = 0; i < letters; ++i) para.text += static_cast<char>('a' + random() % 26);
            if (random() % 12 == 0) para.bold.push_back({start, static_cast<int32_t>(para.text.size())});
            if (w + 1 < words) para.text += ' ';
        }
        out.push_back(std::move(para));
    }
    return out;
}

// A document whose view shows its first two pages, as at the top of a
// document: pages below them are only marked when an edit moves them.
class Document : public CPenmarkEngine {
public:
    using CPenmarkEngine::Reflow;

protected:
    int32_t LastVisiblePage() override { return 1; }
};

// The engine's document of the paragraphs, with their formats.
std::unique_ptr<Document> MakeDocument(const std::vector<Paragraph>& paragraphs) {
    auto doc = std::make_unique<Document>();
    if (!doc->NewContent()) return nullptr;
    std::string text;
    for (const Paragraph& p : paragraphs) text += p.text + '\r';
    CHandleLock<TextBlock> body(doc->body);
    if (!doc->InsertText(body.Get(), 0, static_cast<int32_t>(text.size()), text.data())) return nullptr;
    int32_t at = 0;
    for (const Paragraph& p : paragraphs) {
        int32_t end = at + static_cast<int32_t>(p.text.size());
        CharFormat font{};
        std::snprintf(font.name, sizeof font.name, "%s", kFamilies[p.font]);
        font.size = kSizes[p.font];
        if (p.font != 0) {
            if (!doc->ApplyCharAttribute(body.Get(), at, end + 1, CHAR_FONT, &font, 0, FALSE) ||
                !doc->ApplyCharAttribute(body.Get(), at, end + 1, CHAR_SIZE, &font, 0, FALSE)) {
                return nullptr;
            }
        }
        CharFormat bold{};
        bold.style = STYLE_BOLD;
        for (auto [from, to] : p.bold) {
            if (!doc->ApplyCharAttribute(body.Get(), at + from, at + to, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE)) {
                return nullptr;
            }
        }
        if (p.alignment != ALIGN_LEFT) {
            ParagraphFormat f{};
            f.alignment = p.alignment;
            if (!doc->ApplyParagraphAttribute(body.Get(), at, at, PARA_ALIGN, &f, FALSE)) return nullptr;
        }
        at = end + 1;
    }
    return doc;
}

// The Cairo/Pango measures of a 300 dpi printer, for the whole run.
WeftCairoCanvas& Measuring() {
    static std::unique_ptr<WeftCairoCanvas> canvas = [] {
        auto c = WeftCairoCanvas::OpenMeasuring(300);
        WeftSetPrinterMetrics(c.get());
        return c;
    }();
    return *canvas;
}

const std::vector<Paragraph>& ThousandPages() {
    static const std::vector<Paragraph> paragraphs = MixedParagraphs(10000, 5);
    return paragraphs;
}

void BM_LayoutAll1000MixedPages(benchmark::State& state) {
    Measuring();
    auto doc = MakeDocument(ThousandPages());
    if (!doc) {
        state.SkipWithError("no document");
        return;
    }
    int64_t lines = 0;
    for (auto _ : state) {
        doc->InvalidateLayout(FALSE);
        int64_t before = doc->linesLaidOut;
        if (!doc->LayoutAll()) state.SkipWithError("layout failed");
        lines += doc->linesLaidOut - before;
    }
    state.counters["pages"] = static_cast<double>(doc->pageCount);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LayoutAll1000MixedPages)->Unit(benchmark::kMillisecond);

// Pango breaking the same paragraphs at the same width (1800 units of a
// 300 dpi device), each paragraph in its font with its bold stretches.
void BM_PangoSameParagraphs(benchmark::State& state) {
    Measuring();
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoFontDescription* fonts[2];
    for (int i = 0; i < 2; ++i) {
        fonts[i] = pango_font_description_new();
        pango_font_description_set_family(fonts[i], kFamilies[i]);
        pango_font_description_set_absolute_size(fonts[i], kSizes[i] * PANGO_SCALE);
    }
    const std::vector<Paragraph>& paragraphs = ThousandPages();
    int64_t lines = 0;
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_width(layout, 1800 * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        for (const Paragraph& p : paragraphs) {
            pango_layout_set_font_description(layout, fonts[p.font]);
            pango_layout_set_alignment(layout, p.alignment == ALIGN_CENTER ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout, p.alignment == ALIGN_JUSTIFY);
            PangoAttrList* attrs = pango_attr_list_new();
            pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
            for (auto [from, to] : p.bold) {
                PangoAttribute* a = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
                a->start_index = static_cast<guint>(from);
                a->end_index = static_cast<guint>(to);
                pango_attr_list_insert(attrs, a);
            }
            pango_layout_set_attributes(layout, attrs);
            pango_attr_list_unref(attrs);
            pango_layout_set_text(layout, p.text.data(), static_cast<int>(p.text.size()));
            lines += pango_layout_get_line_count(layout);
        }
        g_object_unref(layout);
    }
    for (PangoFontDescription* f : fonts) pango_font_description_free(f);
    g_object_unref(context);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PangoSameParagraphs)->Unit(benchmark::kMillisecond);

std::unique_ptr<Document>& FiveHundredPages() {
    static std::unique_ptr<Document> doc = [] {
        Measuring();
        auto d = MakeDocument(MixedParagraphs(5200, 9));
        if (d && !d->LayoutAll()) d.reset();
        return d;
    }();
    return doc;
}

void BM_KeystrokeAtTheTopOf500Pages(benchmark::State& state) {
    auto& doc = FiveHundredPages();
    if (!doc || doc->pageCount < 500) {
        state.SkipWithError("no 500-page document");
        return;
    }
    CHandleLock<TextBlock> body(doc->body);
    int64_t keys = 0, lines = 0;
    for (auto _ : state) {
        int32_t at = 20 + static_cast<int32_t>(keys % 40);
        int64_t before = doc->linesLaidOut;
        if (keys % 2 == 0) {
            if (!doc->InsertText(body.Get(), at, 1, "k")) state.SkipWithError("insert failed");
            (void)doc->Reflow(body.Get(), at, at + 1, TRUE, FALSE);
        } else {
            doc->DeleteText(body.Get(), at - 1, at);
            (void)doc->Reflow(body.Get(), at - 1, at - 1, TRUE, FALSE);
        }
        lines += doc->linesLaidOut - before;
        ++keys;
    }
    state.counters["pages"] = static_cast<double>(doc->pageCount);
    state.counters["lines_per_key"] = keys ? static_cast<double>(lines) / static_cast<double>(keys) : 0.0;
}
BENCHMARK(BM_KeystrokeAtTheTopOf500Pages)->Unit(benchmark::kMicrosecond);

// The peer: the first page laid out whole, as a layout without records would.
void BM_FirstPageLaidOutWhole(benchmark::State& state) {
    auto& doc = FiveHundredPages();
    if (!doc) {
        state.SkipWithError("no document");
        return;
    }
    CHandleLock<TextBlock> body(doc->body);
    HGLOBAL first;
    {
        CHandleLock<HGLOBAL> pages(doc->pageTable);
        first = pages[0];
    }
    int64_t lines = 0, runs = 0;
    for (auto _ : state) {
        {
            CHandleLock<PageLayout> page(first);
            page->lineCount = 0;
        }
        int32_t position = 0;
        int64_t before = doc->linesLaidOut;
        (void)doc->LayoutPage(body.Get(), first, 0, &position, INT32_MAX);
        lines += doc->linesLaidOut - before;
        ++runs;
    }
    state.counters["lines"] = runs ? static_cast<double>(lines) / static_cast<double>(runs) : 0.0;
}
BENCHMARK(BM_FirstPageLaidOutWhole)->Unit(benchmark::kMicrosecond);

}  // namespace
