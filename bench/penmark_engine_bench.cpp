// The word processor's text engine beside a std::string with a sorted run
// vector doing the same edits: typing characters one at a time into a
// document with 10,000 format runs (50 KB, 5 MB and 50 MB: the engine's cost
// per character should not grow with the document), and bold over 10,000
// random ranges of a 5 MB document. Goal: within 3x of the baseline.
//
// The engine types 1,000,000 characters; the baseline, whose insertion moves
// the whole rest of the text, types fewer at the larger sizes. Compare the
// ns_per_char counters.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"
#include "testkit/temp_folder.h"

namespace {

// A session of its own for the printer settings a new document reads.
struct Session {
    testkit::TempDir dir{"penmark_engine_bench"};
    Session() { setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1); }
};
Session g_session;

constexpr int32_t kRuns = 10000;
constexpr int32_t kTyped = 1000000;

std::string DocumentText(int32_t size) {
    std::string text(static_cast<size_t>(size), ' ');
    std::mt19937 random(7);
    for (int32_t i = 0; i < size; ++i) {
        int r = static_cast<int>(random() % 64);
        text[static_cast<size_t>(i)] = r == 0   ? static_cast<char>(CH_PARAGRAPH)
                                       : r < 10 ? ' '
                                                : static_cast<char>('a' + r % 26);
    }
    return text;
}

// A document of `size` characters whose alternate stretches are bold, so
// that it has kRuns character runs.
std::unique_ptr<CPenmarkEngine> EngineDocument(int32_t size) {
    auto doc = std::make_unique<CPenmarkEngine>();
    if (!doc->NewContent()) return nullptr;
    std::string text = DocumentText(size);
    CHandleLock<TextBlock> body(doc->body);
    if (!doc->InsertText(body.Get(), 0, size, text.data())) return nullptr;
    CharFormat bold{};
    bold.style = STYLE_BOLD;
    const int32_t stretch = size / kRuns;
    for (int32_t r = 1; r < kRuns; r += 2) {
        if (!doc->ApplyCharAttribute(body.Get(), r * stretch, (r + 1) * stretch, CHAR_STYLE, &bold, STYLEMODE_ADD,
                                     FALSE)) {
            return nullptr;
        }
    }
    return doc;
}

// The baseline: the text in one string, runs as (start, style) sorted by start.
struct PlainDocument {
    struct Run {
        int32_t start;
        int16_t style;
    };
    std::string text;
    std::vector<Run> runs;

    explicit PlainDocument(int32_t size) : text(DocumentText(size)) {
        const int32_t stretch = size / kRuns;
        for (int32_t r = 0; r < kRuns; ++r) runs.push_back({r * stretch, static_cast<int16_t>(r % 2 ? STYLE_BOLD : 0)});
    }
    // The run holding the character before `at` takes the new one, as typing
    // continues the format before the caret.
    void Type(int32_t at, char c) {
        text.insert(text.begin() + at, c);
        auto next = std::upper_bound(runs.begin(), runs.end(), at, [](int32_t p, const Run& r) { return p < r.start; });
        for (auto it = next; it != runs.end(); ++it) ++it->start;
    }
    void Bold(int32_t from, int32_t to) {
        auto split = [&](int32_t at) {
            auto it =
                std::upper_bound(runs.begin(), runs.end(), at, [](int32_t p, const Run& r) { return p < r.start; });
            if (it != runs.begin() && (it - 1)->start != at && at < static_cast<int32_t>(text.size())) {
                it = runs.insert(it, {at, (it - 1)->style});
            }
            return it - runs.begin();
        };
        size_t first = static_cast<size_t>(split(from));
        size_t last = static_cast<size_t>(split(to));
        for (size_t i = first; i < last; ++i) runs[i].style = static_cast<int16_t>(runs[i].style | STYLE_BOLD);
        // Join equal neighbours around the change.
        size_t lo = first > 0 ? first - 1 : 0, hi = std::min(last + 1, runs.size());
        size_t w = lo + 1;
        for (size_t i = lo + 1; i < hi; ++i) {
            if (runs[i].style != runs[w - 1].style) runs[w++] = runs[i];
        }
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(w), runs.begin() + static_cast<std::ptrdiff_t>(hi));
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_EngineTyping(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = EngineDocument(size);
        if (!doc) {
            state.SkipWithError("no document");
            return;
        }
        {
            CHandleLock<TextBlock> body(doc->body);
            int32_t at = size / 2;
            state.ResumeTiming();
            auto start = std::chrono::steady_clock::now();
            for (int32_t i = 0; i < kTyped; ++i) {
                const char c = static_cast<char>('a' + i % 26);
                if (!doc->InsertText(body.Get(), at++, 1, &c)) {
                    state.SkipWithError("insertion failed");
                    return;
                }
            }
            state.counters["ns_per_char"] = Seconds(start) * 1e9 / kTyped;
            state.counters["runs"] = body->charRunCount;
            state.PauseTiming();
        }
        doc.reset();
        state.ResumeTiming();
    }
}

void BM_PlainTyping(benchmark::State& state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    // Its insertion moves the rest of the text: fewer characters at the larger sizes.
    const int32_t typed = size <= 100000 ? kTyped : size <= 10000000 ? 20000 : 2000;
    for (auto _ : state) {
        state.PauseTiming();
        PlainDocument doc(size);
        int32_t at = size / 2;
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < typed; ++i) doc.Type(at++, static_cast<char>('a' + i % 26));
        state.counters["ns_per_char"] = Seconds(start) * 1e9 / typed;
        benchmark::DoNotOptimize(doc.text.data());
    }
}

constexpr int32_t kBoldRanges = 10000;
constexpr int32_t kBoldSize = 5000000;

std::vector<std::pair<int32_t, int32_t>> BoldRanges() {
    std::mt19937 random(11);
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (int32_t i = 0; i < kBoldRanges; ++i) {
        int32_t from = static_cast<int32_t>(random() % (kBoldSize - 200));
        ranges.emplace_back(from, from + 1 + static_cast<int32_t>(random() % 200));
    }
    return ranges;
}

void BM_EngineBold(benchmark::State& state) {
    const auto ranges = BoldRanges();
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = EngineDocument(kBoldSize);
        if (!doc) {
            state.SkipWithError("no document");
            return;
        }
        {
            CHandleLock<TextBlock> body(doc->body);
            CharFormat bold{};
            bold.style = STYLE_BOLD;
            state.ResumeTiming();
            auto start = std::chrono::steady_clock::now();
            for (const auto& [from, to] : ranges) {
                if (!doc->ApplyCharAttribute(body.Get(), from, to, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE)) {
                    state.SkipWithError("attribute failed");
                    return;
                }
            }
            state.counters["us_per_range"] = Seconds(start) * 1e6 / kBoldRanges;
            state.counters["runs"] = body->charRunCount;
            state.PauseTiming();
        }
        doc.reset();
        state.ResumeTiming();
    }
}

void BM_PlainBold(benchmark::State& state) {
    const auto ranges = BoldRanges();
    for (auto _ : state) {
        state.PauseTiming();
        PlainDocument doc(kBoldSize);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        for (const auto& [from, to] : ranges) doc.Bold(from, to);
        state.counters["us_per_range"] = Seconds(start) * 1e6 / kBoldRanges;
        state.counters["runs"] = static_cast<double>(doc.runs.size());
    }
}

BENCHMARK(BM_EngineTyping)->Arg(50000)->Arg(5000000)->Arg(50000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTyping)->Arg(50000)->Arg(5000000)->Arg(50000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineBold)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBold)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
