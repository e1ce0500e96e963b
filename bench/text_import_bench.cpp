// The delimited-text filter, twice over:
//   into a database   100,000 CSV rows imported as new contacts through
//                     textimport and the host's import (the whole run: the
//                     file read, the records written, the indexes built and
//                     the host's counts), beside the session's bulk add of
//                     the same records through the driver in the same run
//                     (goal: within 2x); once with the database's change log
//                     on, as the host's databases have it, and once off
//   parse alone       a CSV file of 1,000,000 lines of 20 columns (about
//                     200 MB, one column in four quoted, one quoted field in
//                     eight holding a comma and a pair of quotes) read whole
//                     into a counting sink, beside a memchr scan for the line
//                     ends of the same bytes read from the file and Python's
//                     csv module reading the same file (bytes per second)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_session.h"
#include "import_filter_test_support.h"
#include "import_into_database.h"
#include "testkit/temp_folder.h"

namespace {

constexpr int kLines = 1'000'000;
constexpr int kColumns = 20;

struct Data {
    testkit::TempDir dir{"text_import_bench"};  // first made, last removed
    const std::string path = dir.File("contacts.csv");
    size_t size = 0;

    Data() {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::string line;
        for (int i = 0; i < kLines; ++i) {
            line.clear();
            for (int c = 0; c < kColumns; ++c) {
                if (c) line += ',';
                char field[32];
                std::snprintf(field, sizeof field, "v%02d_%06d", c, i);
                if (c % 4 == 1) {
                    line += '"';
                    line += field;
                    if (c == 1 && i % 2 == 0) line += ", \"\"x\"\"";
                    line += '"';
                } else {
                    line += field;
                }
            }
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
            size += line.size();
        }
        if (std::fclose(f) != 0) std::abort();
    }
};

Data& Shared() {
    static Data data;
    return data;
}

void BM_TextImport(benchmark::State& state) {
    Data& d = Shared();
    bench_filters::FilterModule module("textimport.flt");
    CImportFilter* filter = module.Create();
    bench_filters::CountingSink sink;
    for (auto _ : state) {
        sink = {};
        if (!filter->Open(d.path.c_str()) || !filter->ReadRecords(&sink)) state.SkipWithError("the filter failed");
        filter->Close();
        if (sink.records != kLines || sink.fields != long{kLines} * kColumns) state.SkipWithError("records lost");
    }
    module.Destroy(filter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size));
}
BENCHMARK(BM_TextImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemchrScan(benchmark::State& state) {
    Data& d = Shared();
    std::vector<char> buffer(60000);
    for (auto _ : state) {
        int fd = open(d.path.c_str(), O_RDONLY);
        long lines = 0;
        ssize_t n;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
            const char* p = buffer.data();
            const char* end = p + n;
            while ((p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p))))) {
                ++lines;
                ++p;
            }
        }
        close(fd);
        if (lines != kLines) state.SkipWithError("lines lost");
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size));
}
BENCHMARK(BM_MemchrScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PythonCsv(benchmark::State& state) {
    Data& d = Shared();
    const std::string command =
        "python3 -c 'import csv,sys\n"
        "n=0\n"
        "for row in csv.reader(open(sys.argv[1],newline=\"\",encoding=\"cp1252\")): n+=len(row)\n"
        "sys.exit(0 if n==" +
        std::to_string(long{kLines} * kColumns) + " else 1)' '" + d.path + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("python's csv did not read the file");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size));
}
BENCHMARK(BM_PythonCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

std::string WriteCsv(const testkit::TempDir& dir, const std::vector<bench_import::Person>& people) {
    const std::string path = dir.File("people.csv");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    std::fprintf(f, "Company,Last Name,First Name,City,State,Zip Code,Last Results\r\n");
    for (const bench_import::Person& p : people)
        std::fprintf(f, "%s,%s,%s,%s,%s,%s,\"%s\"\r\n", p.company.c_str(), p.last.c_str(), p.first.c_str(),
                     p.city.c_str(), p.state.c_str(), p.zip.c_str(), p.results.c_str());
    return std::fclose(f) == 0 ? path : std::string();
}

void BM_CsvIntoDatabase(benchmark::State& state) {
    const std::vector<bench_import::Person> people = bench_import::MakePeople();
    for (auto _ : state) {
        const testkit::TempDir dir("text_import_bench_db");
        const std::string csv = WriteCsv(dir, people);
        if (csv.empty()) return state.SkipWithError("the file could not be written");
        host::ImportOptions options;
        options.asNew = true;
        options.namesInFirstLine = true;
        bench_import::ImportBesideBulkAdd(state, dir.path().string(), people, csv, {}, options, state.range(0) != 0);
    }
}
BENCHMARK(BM_CsvIntoDatabase)->Arg(1)->Arg(0)->ArgName("log")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (!UseBenchSession("text_import_bench")) return 1;
    BedrockSetPasswordHashCost(1, 8);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
