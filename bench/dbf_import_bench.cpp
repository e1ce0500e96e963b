// The dBASE filter against the physical limit: a table of 1,000,000 records
// of 20 columns (16 character fields of 10, two numbers, two dates; about
// 190 MB) read whole into a counting sink, beside a byte sum of the same
// file mapped. Records per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "import_filter_test_support.h"
#include "testkit/temp_folder.h"

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kColumns = 20;

struct Data {
    testkit::TempDir dir{"dbf_import_bench"};  // first made, last removed
    const std::string path = dir.File("contacts.dbf");

    Data() {
        struct Field {
            const char* name;
            char type;
            int length;
        };
        Field fields[kColumns];
        char names[kColumns][11];
        int recordLength = 1;
        for (int c = 0; c < kColumns; ++c) {
            std::snprintf(names[c], sizeof names[c], "FIELD%02d", c);
            fields[c] = {names[c], c < 16 ? 'C' : c < 18 ? 'N' : 'D', c < 16 ? 10 : 8};
            recordLength += fields[c].length;
        }
        std::string header(32, '\0');
        header[0] = 0x03;
        auto put = [&](size_t at, unsigned value, int bytes) {
            for (int i = 0; i < bytes; ++i) header[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
        };
        put(4, kRecords, 4);
        put(8, 32 + 32 * kColumns + 1, 2);
        put(10, static_cast<unsigned>(recordLength), 2);
        for (const Field& f : fields) {
            std::string d(32, '\0');
            std::memcpy(d.data(), f.name, std::strlen(f.name));
            d[11] = f.type;
            d[16] = static_cast<char>(f.length);
            header += d;
        }
        header += '\x0D';
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) std::abort();
        std::fwrite(header.data(), 1, header.size(), file);
        std::string record;
        for (int i = 0; i < kRecords; ++i) {
            record.assign(1, i % 50 == 0 ? '*' : ' ');
            char value[16];
            for (int c = 0; c < 16; ++c) {
                std::snprintf(value, sizeof value, "%-10.10s", c % 3 ? "Name" : "Street 12");
                record += value;
            }
            std::snprintf(value, sizeof value, "%8d", i);
            record += value;
            std::snprintf(value, sizeof value, "%8.2f", i / 100.0);
            record += value;
            std::snprintf(value, sizeof value, "%04d%02d%02d", 1950 + i % 50, 1 + i % 12, 1 + i % 28);
            record += value;
            record += "        ";
            std::fwrite(record.data(), 1, record.size(), file);
        }
        std::fputc(0x1A, file);
        if (std::fclose(file) != 0) std::abort();
    }
};

Data& Shared() {
    static Data data;
    return data;
}

void BM_DbfImport(benchmark::State& state) {
    Data& d = Shared();
    bench_filters::FilterModule module("dbfimport.flt");
    CImportFilter* filter = module.Create();
    bench_filters::CountingSink sink;
    for (auto _ : state) {
        sink = {};
        if (!filter->Open(d.path.c_str()) || !filter->ReadRecords(&sink)) state.SkipWithError("the filter failed");
        filter->Close();
        if (sink.records != kRecords - kRecords / 50) state.SkipWithError("records lost");
    }
    module.Destroy(filter);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_DbfImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ByteSum(benchmark::State& state) {
    Data& d = Shared();
    for (auto _ : state) {
        CBedrockMappedFile file;
        if (!file.Open(d.path.c_str())) state.SkipWithError("not mapped");
        uint64_t sum = 0;
        const BYTE* p = file.GetData();
        for (DWORD i = 0; i < file.GetSize(); ++i) sum += p[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_ByteSum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
