// The blob store beside plain file I/O of the same bytes in the same run.
//   BM_BlobAppend / BM_PlainWrite: 100,000 values from 100 bytes to 40 KB
//   (sizes spread evenly on a log scale, in a fixed shuffled order) appended to
//   a new store / written one after another to a plain file.
//   BM_BlobRead / BM_PlainRead: every value read back by id / from its offset.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/blob_store.h"
#include "testkit/temp_folder.h"

namespace {

constexpr int kValues = 100000;

struct Data {
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> offsets;  // in the plain file
    std::vector<char> bytes;        // the largest value's worth; value i starts at i % 997
    uint64_t total = 0;
    testkit::TempDir dir{"blob_store_bench"};
    std::vector<LONG> ids;
    bool storeReady = false, plainReady = false;

    Data() {
        std::mt19937 rng(12345);
        for (int i = 0; i < kValues; ++i) {
            double t = static_cast<double>(i) / (kValues - 1);
            sizes.push_back(static_cast<uint32_t>(100.0 * std::pow(40960.0 / 100.0, t)));
        }
        std::shuffle(sizes.begin(), sizes.end(), rng);
        for (uint32_t s : sizes) {
            offsets.push_back(total);
            total += s;
        }
        bytes.resize(40960 + 1000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(rng());
    }
};

// Made at first use and destroyed at exit, which removes the folder.
Data& D() {
    static Data d;
    return d;
}

const char* ValueData(int i) { return D().bytes.data() + (i % 997); }

std::string StorePath() { return D().dir.File("bench.blb"); }
std::string PlainPath() { return D().dir.File("plain.bin"); }

void WriteStore(benchmark::State* state) {
    Data& d = D();
    CBlobStore store;
    if (!store.Create(StorePath().c_str())) {
        if (state) state->SkipWithError("create failed");
        return;
    }
    d.ids.clear();
    for (int i = 0; i < kValues; ++i) {
        LONG id = store.Append(ValueData(i), static_cast<LONG>(d.sizes[static_cast<size_t>(i)]));
        if (id <= 0) {
            if (state) state->SkipWithError("append failed");
            return;
        }
        d.ids.push_back(id);
    }
    store.Close();
    d.storeReady = true;
}

void WritePlain(benchmark::State* state) {
    Data& d = D();
    int fd = ::open(PlainPath().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        if (state) state->SkipWithError("open failed");
        return;
    }
    for (int i = 0; i < kValues; ++i) {
        size_t n = d.sizes[static_cast<size_t>(i)];
        if (::write(fd, ValueData(i), n) != static_cast<ssize_t>(n)) {
            if (state) state->SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    d.plainReady = true;
}

void BM_BlobAppend(benchmark::State& state) {
    for (auto _ : state) WriteStore(&state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * D().total));
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_PlainWrite(benchmark::State& state) {
    for (auto _ : state) WritePlain(&state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * D().total));
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_BlobRead(benchmark::State& state) {
    Data& d = D();
    if (!d.storeReady) WriteStore(nullptr);
    CBlobStore store;
    if (!store.Open(StorePath().c_str())) {
        state.SkipWithError("open failed");
        return;
    }
    CBedrockBuffer buffer;
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            if (!store.Read(d.ids[static_cast<size_t>(i)], buffer) ||
                buffer.GetLength() != d.sizes[static_cast<size_t>(i)]) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.GetData());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.total));
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_PlainRead(benchmark::State& state) {
    Data& d = D();
    if (!d.plainReady) WritePlain(nullptr);
    int fd = ::open(PlainPath().c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<char> buffer(40960);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            size_t n = d.sizes[static_cast<size_t>(i)];
            if (::pread(fd, buffer.data(), n, static_cast<off_t>(d.offsets[static_cast<size_t>(i)])) !=
                static_cast<ssize_t>(n)) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.total));
    state.SetItemsProcessed(state.iterations() * kValues);
}

}  // namespace

BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BlobAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BlobRead)->Unit(benchmark::kMillisecond)->Iterations(3);
