// 1,000,000 mixed tagged items (record groups of texts, numbers, stamps and
// dates, short stamps, marks) written into a memory buffer and decoded from
// it, beside memcpy of the same bytes: the bound for any pass over them.
// Decoding should take at most four times as long as the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exchange/item_stream.h"

namespace {

// Builds one item list and its encoded bytes on first use, which the three benchmarks then share
// read-only. Encoding replays the list through a writer, decoding feeds the bytes to a counting
// receiver, and the copy moves the same bytes, so their rates compare directly. After the timed
// loops, encoding checks its length and decoding its item count against the shared data, and a
// mismatch is reported as an error.
constexpr int kItems = 1000000;

struct Mixed {
    std::vector<TaggedItem> items;  // group markers are items of type 0 (begin) and -1 (end)
    std::vector<std::string> texts;
    std::string bytes;  // the encoded stream
};

// Each benchmark calls this before its timed loop, so building the data is not measured. The fixed
// seed gives the same items on every run.
const Mixed& Items() {
    static const Mixed mixed = [] {
        Mixed m;
        std::mt19937 random(42);
        // Reserved so that no push_back moves a string: items are built from t.data(), and a short
        // string may keep its characters inside the object. Six texts in each of 76,924 groups
        // make 461,544, under the reserve.
        m.texts.reserve(kItems);
        m.items.reserve(kItems);
        // A group is 13 items (begin, stamp, ten fields, end), so the loop overshoots, stopping at
        // 76,924 groups or 1,000,012 items.
        while (static_cast<int>(m.items.size()) < kItems) {
            TaggedItem begin{};
            begin.type = 0;
            begin.value = 1 + static_cast<int32_t>(random() % 6);
            m.items.push_back(begin);
            m.items.push_back(TaggedItem::Stamp(TAG_STAMP, static_cast<int32_t>(random())));
            for (int f = 0; f < 10; ++f) {
                const int tag = 20 + f;
                switch (f % 5) {
                    case 0:
                    case 1:
                    case 2: {  // names, addresses, phone numbers, ids: 4 to 60 bytes
                        std::string text(4 + random() % 57, ' ');
                        for (char& c : text) c = static_cast<char>('a' + random() % 26);
                        m.texts.push_back(std::move(text));
                        const std::string& t = m.texts.back();
                        m.items.push_back(TaggedItem::Text(tag, t.data(), static_cast<int32_t>(t.size())));
                        break;
                    }
                    case 3: m.items.push_back(TaggedItem::Int(tag, static_cast<int32_t>(random() % 1000))); break;
                    default:
                        m.items.push_back(TaggedItem::DateTime(tag, 20260105, static_cast<int32_t>(random() % 86400)));
                        break;
                }
            }
            TaggedItem end{};
            end.type = -1;
            m.items.push_back(end);
        }
        // Drops the 12 surplus items. The last group keeps only its begin marker, so the stream
        // ends with that group open.
        m.items.resize(kItems);
        CItemBufferWriter writer;
        for (const TaggedItem& item : m.items) {
            // Types 0 and -1 are this benchmark's own markers, so they are turned into group calls
            // before anything can reach PutItem. BM_Encode must repeat this dispatch exactly for
            // its length to match.
            if (item.type == 0)
                writer.BeginGroup(item.value);
            else if (item.type == -1)
                writer.EndGroup();
            else if (item.tag == TAG_STAMP)
                writer.PutStamp(item.value);
            else
                writer.PutItem(item);
        }
        m.bytes.assign(reinterpret_cast<const char*>(writer.GetBuffer().GetData()), writer.GetBuffer().GetLength());
        return m;
    }();
    return mixed;
}

void BM_Encode(benchmark::State& state) {
    const Mixed& m = Items();
    CItemBufferWriter writer;
    for (auto _ : state) {
        // The writer is reused, so without this each pass would append to the last and the length
        // check would fail.
        writer.GetBuffer().Truncate(0);
        for (const TaggedItem& item : m.items) {
            if (item.type == 0)
                writer.BeginGroup(item.value);
            else if (item.type == -1)
                writer.EndGroup();
            else if (item.tag == TAG_STAMP)
                writer.PutStamp(item.value);
            else
                writer.PutItem(item);
        }
        benchmark::DoNotOptimize(writer.GetBuffer().GetData());
    }
    if (writer.GetBuffer().GetLength() != m.bytes.size()) state.SkipWithError("encoded length differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.bytes.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// Counts what it is given, as the lightest real receiver would look at it.
class CountingSink : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        ++items;
        // Reads the last byte as well as the length, so the text itself is touched: "abcd" adds
        // 100 + 4. An empty text would read index 0, but the texts here have at least 4 bytes.
        sum += item.type == ITEM_TEXT ? static_cast<unsigned char>(item.text[item.length ? item.length - 1 : 0]) +
                                            static_cast<unsigned>(item.length)
                                      : static_cast<unsigned>(item.value);
        return 1;
    }
    // Group markers count as items too, as they do in kItems.
    int BeginGroup(int) override { return ++items, 1; }
    int EndGroup() override { return ++items, 1; }
    int OnMark(int, int, int) override { return ++items, 1; }
    long items = 0;
    unsigned sum = 0;
};

void BM_Decode(benchmark::State& state) {
    const Mixed& m = Items();
    const char* bytes = m.bytes.data();
    const int size = static_cast<int>(m.bytes.size());
    CountingSink sink;
    for (auto _ : state) {
        sink.items = 0;
        // A new decoder for each pass, so nothing carries over from the unclosed last group.
        CItemStreamDecoder decoder(&sink);
        int at = 0;
        while (at < size) {
            const int used = decoder.Decode(bytes + at, size - at);
            // Stops a pass that makes no progress from looping forever; the short count then shows
            // up in the check below.
            if (used <= 0) break;
            at += used;
        }
        benchmark::DoNotOptimize(sink.sum);
    }
    if (sink.items != kItems) state.SkipWithError("decoded count differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const Mixed& m = Items();
    // Allocated and filled before timing, so the loop measures only the copy.
    std::string copy(m.bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), m.bytes.data(), m.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.bytes.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
