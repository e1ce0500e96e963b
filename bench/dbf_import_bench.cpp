// The dBASE filter, twice over:
//   into a database   a table of 100,000 records with a memo each (dBASE III
//                     with its .dbt) imported as new contacts through
//                     dbfimport and the host's import (the whole run: the
//                     table read, the records written, the indexes built
//                     and the host's counts), beside the session's bulk add
//                     of the same records through the driver in the same
//                     run (goal: within 2x); with the change log on, as the
//                     host's databases have it, and off
//   read alone        a table of 1,000,000 records of 20 columns (16
//                     character fields of 10, two numbers, two dates; about
//                     190 MB) read whole into a counting sink, beside a byte
//                     sum of the same file mapped (records per second)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench_session.h"
#include "import_filter_test_support.h"
#include "import_into_database.h"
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

// A dBASE III table of the people with their memo file: the results text of
// each in a memo of its own (plain 512-byte blocks ended by 0x1A 0x1A).
std::string WriteTable(const testkit::TempDir& dir, const std::vector<bench_import::Person>& people) {
    struct Field {
        const char* name;
        char type;
        int length;
    };
    const Field fields[] = {{"COMPANY", 'C', 40}, {"LASTNAME", 'C', 30}, {"FIRSTNAME", 'C', 30}, {"CITY", 'C', 30},
                            {"STATE", 'C', 20},   {"ZIP", 'C', 10},      {"RESULTS", 'M', 10}};
    int recordLength = 1;
    for (const Field& f : fields) recordLength += f.length;
    const int count = static_cast<int>(std::size(fields));
    std::string header(32, '\0');
    header[0] = static_cast<char>(0x83);
    auto put = [](std::string& to, size_t at, unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) to[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    put(header, 4, static_cast<unsigned>(people.size()), 4);
    put(header, 8, static_cast<unsigned>(32 + 32 * count + 1), 2);
    put(header, 10, static_cast<unsigned>(recordLength), 2);
    for (const Field& f : fields) {
        std::string d(32, '\0');
        std::memcpy(d.data(), f.name, std::strlen(f.name));
        d[11] = f.type;
        d[16] = static_cast<char>(f.length);
        header += d;
    }
    header += '\x0D';
    const std::string path = dir.File("people.dbf"), memoPath = dir.File("people.dbt");
    FILE* table = std::fopen(path.c_str(), "wb");
    FILE* memo = std::fopen(memoPath.c_str(), "wb");
    if (!table || !memo) std::abort();
    std::fwrite(header.data(), 1, header.size(), table);
    std::string block(512, '\0');
    unsigned next = 1;
    std::string record, value;
    std::vector<std::string> memos;
    for (const bench_import::Person& p : people) {
        record.assign(1, ' ');
        const std::string* texts[] = {&p.company, &p.last, &p.first, &p.city, &p.state, &p.zip};
        for (size_t i = 0; i < std::size(texts); ++i) {
            const size_t width = static_cast<size_t>(fields[i].length);
            value = texts[i]->substr(0, width);
            value.resize(width, ' ');
            record += value;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%10u", next);
        record += number;
        std::fwrite(record.data(), 1, record.size(), table);
        std::string text = p.results + "\x1A\x1A";
        text.resize((text.size() + 511) / 512 * 512, '\0');
        memos.push_back(std::move(text));
        next += static_cast<unsigned>(memos.back().size() / 512);
    }
    std::fputc(0x1A, table);
    put(block, 0, next, 4);
    std::fwrite(block.data(), 1, block.size(), memo);
    for (const std::string& m : memos) std::fwrite(m.data(), 1, m.size(), memo);
    if (std::fclose(table) != 0 || std::fclose(memo) != 0) std::abort();
    return path;
}

void BM_DbfIntoDatabase(benchmark::State& state) {
    const std::vector<bench_import::Person> people = bench_import::MakePeople();
    for (auto _ : state) {
        const testkit::TempDir dir("dbf_import_bench_db");
        const std::string table = WriteTable(dir, people);
        host::ImportOptions options;
        options.asNew = true;
        bench_import::ImportBesideBulkAdd(
            state, dir.path().string(), people, table,
            {{"LASTNAME", "last"}, {"FIRSTNAME", "first"}, {"ZIP", "zip"}, {"RESULTS", "Last Results"}}, options,
            state.range(0) != 0);
    }
}
BENCHMARK(BM_DbfIntoDatabase)->Arg(1)->Arg(0)->ArgName("log")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (!UseBenchSession("dbf_import_bench")) return 1;
    BedrockSetPasswordHashCost(1, 8);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
