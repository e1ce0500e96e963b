// A whole-set activity cursor over one year with 1,000 daily series: the
// series cursor of an activity list expands each series into one record
// object per occurrence in the range (365,000 of them). Beside it, the floor:
// the same occurrences found with plain recurrence calls into a vector.
// Counters: the time to open the cursor (selection and expansion), the
// occurrences seen, and the memory the expanded cursor holds (resident
// growth while it lives) and the process's peak, in megabytes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "strata/strata.h"
#include "testkit/binary_path.h"
#include "testkit/temp_folder.h"

namespace {

constexpr int kSeries = 1'000;
constexpr int kYear = 2031;

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

CBedrockDateTime SeriesStart(int i) { return CBedrockDateTime(kYear, 1, 1, 8 + i % 10, (i * 7) % 60, 0); }
CBedrockDateTime SeriesLast() { return CBedrockDateTime(kYear, 12, 31, 0, 0, 0); }

// A database of 1,000 daily series over the year, made once; its folder
// goes with the process.
struct Fixture {
    Fixture() {
        db = std::make_unique<CDalDatabase>(CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())), &host);
        if (db->Create(CBedrockPath(folder.File("bench.dbf").c_str()), "", "", nullptr) != 0) {
            std::fprintf(stderr, "cannot create the database\n");
            std::abort();
        }
        CVaultRecurrence daily;
        daily.SetDaily(1);
        for (int i = 0; i < kSeries; ++i) {
            CActivityRecord record(db.get());
            if (record.Edit() != 0) std::abort();
            (void)record.SetStart(SeriesStart(i));
            (void)record.SetDuration(CBedrockTimeSpan(30 * 60));
            (void)record.SetRecurrenceUntil(daily, SeriesLast());
            if (record.EndEdit(TRUE) != 0) std::abort();
        }
    }
    ~Fixture() {
        db->Close();
        db.reset();
    }
    testkit::TempDir folder{"activity-bench"};
    CDalCallback host;
    std::unique_ptr<CDalDatabase> db;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_SeriesCursor(benchmark::State& state) {
    Fixture& fixture = Shared();
    int64_t occurrences = 0;
    double openMs = 0, heldMB = 0;
    for (auto _ : state) {
        const double before = ResidentMegabytes();
        const auto t0 = std::chrono::steady_clock::now();
        CActivityList list(fixture.db.get());
        (void)list.SetDateRange(CBedrockDateTime(kYear, 1, 1, 0, 0, 0), CBedrockDateTime(kYear, 12, 31, 23, 59, 0), 1);
        CDalCursor* cursor = list.MakeCursor(-1, 0, 100, 1, TRUE);
        occurrences = cursor ? cursor->CountRecords() : 0;
        const auto t1 = std::chrono::steady_clock::now();
        openMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        heldMB = ResidentMegabytes() - before;
        (void)list.ReleaseCursor(cursor);
    }
    state.counters["open_ms"] = openMs;
    state.counters["occurrences"] = static_cast<double>(occurrences);
    state.counters["held_MB"] = heldMB;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_RecurrenceFloor(benchmark::State& state) {
    int64_t occurrences = 0;
    double openMs = 0, heldMB = 0;
    CVaultRecurrence daily;
    daily.SetDaily(1);
    for (auto _ : state) {
        const double before = ResidentMegabytes();
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<CBedrockDateTime> all;
        for (int i = 0; i < kSeries; ++i) {
            const CBedrockDateTime start = SeriesStart(i);
            CBedrockDateTime end = SeriesLast();
            end.SetTime(start.GetHour(), start.GetMinute() + 29, 0);
            CBedrockDateTime point = start - int64_t{86400};
            CBedrockDateTime next;
            while (daily.GetNextOccurrence(start, end, point, next)) {
                all.push_back(next);
                point = next;
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        openMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        occurrences = static_cast<int64_t>(all.size());
        heldMB = ResidentMegabytes() - before;
        benchmark::DoNotOptimize(all.data());
    }
    state.counters["open_ms"] = openMs;
    state.counters["occurrences"] = static_cast<double>(occurrences);
    state.counters["held_MB"] = heldMB;
    state.counters["peak_MB"] = PeakMegabytes();
}

}  // namespace

// The floor first, so that its peak is not the cursor's.
BENCHMARK(BM_RecurrenceFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeriesCursor)->Unit(benchmark::kMillisecond)->Iterations(1);
