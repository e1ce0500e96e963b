// The word processor's Replace All beside a std::string replace-all doing
// the same: 100,000 hits of a word in a 5 MB document (with 10,000
// character runs), replaced by a longer word. Goal: within 3x of the
// baseline, which builds the new text in one pass (the fastest way a plain
// string does it). Compare the ms counters.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"
#include "testkit/temp_folder.h"

namespace {

// Times replacing every kFind with kReplacement, once by the engine's ReplaceAll and once by a
// single pass over a std::string. Both start from the same DocumentText, and the engine's copy
// also gets alternating bold stretches. Each benchmark measures its replacement with its own
// steady clock and reports it as ms, next to the number of hits, which should agree. The session
// variable is set during static construction, before any engine is created.
struct Session {
    testkit::TempDir dir{"penmark_editing_bench"};
    Session() { setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1); }
};
Session g_session;

constexpr int32_t kSize = 5000000;
constexpr int32_t kHits = 100000;
constexpr int32_t kRuns = 10000;
const std::string kFind = "Smith";
const std::string kReplacement = "Smithson";

// Words of filler with the search word every 50 characters.
std::string DocumentText() {
    std::string text;
    text.reserve(kSize);
    std::mt19937 random(5);
    // 5,000,000 / 100,000 gives a block of 50 characters for each hit.
    const int32_t every = kSize / kHits;
    while (static_cast<int32_t>(text.size()) < kSize) {
        const size_t start = text.size();
        text += kFind;
        text += ' ';
        // "Smith " takes 6 characters, filler runs up to 49, and the closing space makes 50. That
        // space also parts the filler from the next hit.
        while (text.size() - start < static_cast<size_t>(every - 1)) {
            int r = static_cast<int>(random() % 64);
            // Filler letters are all lower case, so a capitalised kFind cannot turn up by chance
            // and the hit count stays exact.
            text += r == 0 ? static_cast<char>(CH_PARAGRAPH) : r < 10 ? ' ' : static_cast<char>('a' + r % 26);
        }
        text += ' ';
    }
    text.resize(kSize);
    return text;
}

// Swallows the engine's parameter messages, so ReplaceAll shows none while it is timed.
class CQuietEngine : public CPenmarkEngine {
protected:
    void ShowParamMessage(int, const char*) override {}
};

std::unique_ptr<CQuietEngine> EngineDocument(const std::string& text) {
    auto doc = std::make_unique<CQuietEngine>();
    if (!doc->NewContent()) return nullptr;
    CHandleLock<TextBlock> body(doc->body);
    if (!doc->InsertText(body.Get(), 0, kSize, text.data())) return nullptr;
    CharFormat bold{};
    bold.style = STYLE_BOLD;
    const int32_t stretch = kSize / kRuns;
    for (int32_t r = 1; r < kRuns; r += 2) {
        // Stretches are 500 long, a multiple of the 50-character block. The shift by 7 puts each
        // boundary past "Smith " (507 is offset 7 of its block), so no hit is split between two
        // formats.
        if (!doc->ApplyCharAttribute(body.Get(), r * stretch + 7, (r + 1) * stretch + 7, CHAR_STYLE, &bold,
                                     STYLEMODE_ADD, FALSE)) {
            return nullptr;
        }
    }
    return doc;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() * 1e3;
}

void BM_EngineReplaceAll(benchmark::State& state) {
    const std::string text = DocumentText();
    for (auto _ : state) {
        // ReplaceAll changes the document, so each iteration needs a new one, built and destroyed
        // with the timer paused.
        state.PauseTiming();
        auto doc = EngineDocument(text);
        if (!doc) {
            state.SkipWithError("no document");
            return;
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        const int32_t replaced = doc->ReplaceAll(kFind.c_str(), TRUE, TRUE, kReplacement.c_str());
        state.counters["ms"] = Milliseconds(start);
        state.counters["hits"] = replaced;
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}

void BM_StringReplaceAll(benchmark::State& state) {
    const std::string text = DocumentText();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string out;
        // Room for 100,000 hits growing by 3 each, 5,300,000 characters, so the output never
        // reallocates.
        out.reserve(text.size() + kHits * (kReplacement.size() - kFind.size()));
        size_t at = 0, hits = 0;
        // The search goes on in the source text past each hit, so the "Smith" inside "Smithson" is
        // never matched again.
        for (size_t found; (found = text.find(kFind, at)) != std::string::npos; at = found + kFind.size(), ++hits) {
            out.append(text, at, found - at);
            out += kReplacement;
        }
        // The tail after the last hit, or the whole text if there was none.
        out.append(text, at, std::string::npos);
        state.counters["ms"] = Milliseconds(start);
        state.counters["hits"] = static_cast<double>(hits);
        benchmark::DoNotOptimize(out.data());
    }
}

// Fixed counts keep the library from choosing its own number of repeats; ms holds the last
// iteration's time.
BENCHMARK(BM_EngineReplaceAll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringReplaceAll)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
