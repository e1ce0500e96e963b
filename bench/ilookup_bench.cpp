// The index lookup against SQLite on the same 100,000 contacts, sorted by
// city (the tag's key: city, company, access and id):
// - first window: a selection of a city range started and its first 20 rows
//   filled (SQLite: ORDER BY city, company, id LIMIT 20 on the equivalent
//   index, rows stepped);
// - exact count of the range (SQLite: COUNT(*) over the index range), and a
//   count that tests every entry of the range (a priority condition beside
//   the range; SQLite: the same COUNT(*) with the priority condition);
// - position of a record in the range (SQLite: a rank query, the COUNT(*) of
//   the index entries before it).
// The selection's window is moved to the record first; the position is then
// worked out by the lookup's exact position scan, as a caller asking for it
// would have it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdlib>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tables/index_lookup.h"
#include "tables/index_lookup_test_support.h"
#include "testkit/temp_folder.h"

namespace {

constexpr int kContacts = 100'000;
const char* const kLow = "BERN";
const char* const kHigh = "PARIS";

struct Fixture {
    testkit::TempDir dir{"ilookup_bench"};  // first made, last removed
    std::unique_ptr<ilookuptest::CacheDatabase> db;
    std::unique_ptr<ilookuptest::IndexTable> table;
    std::vector<ilookuptest::Model> contacts;
    sqlite3* sql = nullptr;
    int32_t probe = 0;  // a record in the middle of the range
    std::string probeCity, probeCompany, probeId;

    Fixture() {
        db = std::make_unique<ilookuptest::CacheDatabase>(dir.path().string());
        if (!db->Create()) std::abort();
        contacts = ilookuptest::AddContacts(*db, kContacts, 99);
        table = std::make_unique<ilookuptest::IndexTable>(*db);
        BuildSql();
        // The probe: the record at the middle of the range in tag order.
        std::vector<int32_t> order = ilookuptest::TagOrder(*db, "01CITY");
        std::vector<int32_t> inRange;
        for (int32_t r : order) {
            const auto& m = contacts[static_cast<size_t>(r - 1)];
            if (m.city >= kLow && m.city < kHigh) inRange.push_back(r);
        }
        probe = inRange[inRange.size() / 2];
        const auto& m = contacts[static_cast<size_t>(probe - 1)];
        probeCity = m.city;
        probeCompany = m.company;
        probeId = ilookuptest::MakeId(probe);
    }
    ~Fixture() {
        table.reset();
        db.reset();
        sqlite3_close(sql);
    }

    void BuildSql() {
        sqlite3_open(dir.File("c.sqlite").c_str(), &sql);
        sqlite3_exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        sqlite3_exec(sql,
                     "CREATE TABLE contact(rid INTEGER PRIMARY KEY, uid TEXT, city TEXT, company TEXT, name TEXT, "
                     "priority INTEGER, pub INTEGER)",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO contact VALUES(?,?,?,?,?,?,1)", -1, &insert, nullptr);
        for (const auto& m : contacts) {
            sqlite3_bind_int(insert, 1, m.record);
            const std::string id = ilookuptest::MakeId(m.record);
            sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, m.city.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, m.company.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, m.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 6, std::atoi(m.priority.c_str()));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(sql, "CREATE INDEX i_city ON contact(city, company, pub, uid)", nullptr, nullptr, nullptr);
        sqlite3_exec(sql, "ANALYZE", nullptr, nullptr, nullptr);
    }

    // The selection of the range, sorted by city, its first window filled.
    int Select(int windowSize) {
        (void)table->Reset();
        CVaultQuery query;
        query.m_sortOrder.Add(querytest::F_CITY, VAULT_SORT_ASCENDING);
        query.m_criteria &= ilookuptest::Leaf(querytest::F_CITY, COND_GREATER_EQUAL, kLow);
        query.m_criteria &= ilookuptest::Leaf(querytest::F_CITY, COND_LESS, kHigh);
        (void)table->SetWindowSize(windowSize, nullptr, -1);
        int fill = 0;
        return table->Select(&query, &fill);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_IndexLookupFirstWindow(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        if (f.Select(20) < 0) state.SkipWithError("select failed");
        benchmark::DoNotOptimize(f.table->GetWindowFill(0));
    }
}
BENCHMARK(BM_IndexLookupFirstWindow)->Unit(benchmark::kMicrosecond);

void BM_SqliteOrderByLimit20(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.sql,
                       "SELECT rid, uid, city, company FROM contact WHERE city >= ?1 AND city < ?2 "
                       "ORDER BY city, company, pub, uid LIMIT 20",
                       -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, kLow, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, kHigh, -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_SqliteOrderByLimit20)->Unit(benchmark::kMicrosecond);

void BM_IndexLookupExactCount(benchmark::State& state) {
    Fixture& f = Shared();
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.Select(20);
        state.ResumeTiming();
        if (f.table->GetCount(&count, 0) != 0) state.SkipWithError("count failed");
        benchmark::DoNotOptimize(count);
    }
    state.counters["count"] = count;
}
BENCHMARK(BM_IndexLookupExactCount)->Unit(benchmark::kMicrosecond);

// A count that reads every entry of the range: the priority condition is
// settled into a record set and each entry is tested against it.
void BM_IndexLookupScanCount(benchmark::State& state) {
    Fixture& f = Shared();
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)f.table->Reset();
        CVaultQuery query;
        query.m_sortOrder.Add(querytest::F_CITY, VAULT_SORT_ASCENDING);
        query.m_criteria &= ilookuptest::Leaf(querytest::F_CITY, COND_GREATER_EQUAL, kLow);
        query.m_criteria &= ilookuptest::Leaf(querytest::F_CITY, COND_LESS, kHigh);
        query.m_criteria &= ilookuptest::Leaf(querytest::F_PRIORITY, COND_EQUAL, "2");
        (void)f.table->SetWindowSize(20, nullptr, -1);
        int fill = 0;
        (void)f.table->Select(&query, &fill);
        state.ResumeTiming();
        if (f.table->GetCount(&count, 0) != 0) state.SkipWithError("count failed");
        benchmark::DoNotOptimize(count);
    }
    state.counters["count"] = count;
}
BENCHMARK(BM_IndexLookupScanCount)->Unit(benchmark::kMicrosecond);

void BM_SqliteScanCount(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.sql, "SELECT COUNT(*) FROM contact WHERE city >= ?1 AND city < ?2 AND priority = 2", -1, &stmt,
                       nullptr);
    int count = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, kLow, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, kHigh, -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int(stmt, 0);
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(count);
    }
    sqlite3_finalize(stmt);
    state.counters["count"] = count;
}
BENCHMARK(BM_SqliteScanCount)->Unit(benchmark::kMicrosecond);

void BM_SqliteCount(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.sql, "SELECT COUNT(*) FROM contact WHERE city >= ?1 AND city < ?2", -1, &stmt, nullptr);
    int count = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, kLow, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, kHigh, -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int(stmt, 0);
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(count);
    }
    sqlite3_finalize(stmt);
    state.counters["count"] = count;
}
BENCHMARK(BM_SqliteCount)->Unit(benchmark::kMicrosecond);

void BM_IndexLookupPosition(benchmark::State& state) {
    Fixture& f = Shared();
    int position = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.Select(20);
        int fill = 0;
        (void)f.table->MoveToRecordNumber(f.probe, &fill, 0);
        state.ResumeTiming();
        if (f.table->GetPosition(&position, 0, 0) != 0) state.SkipWithError("position failed");
        benchmark::DoNotOptimize(position);
    }
    state.counters["position"] = position;
}
BENCHMARK(BM_IndexLookupPosition)->Unit(benchmark::kMicrosecond);

void BM_SqliteRank(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.sql,
                       "SELECT COUNT(*) + 1 FROM contact WHERE city >= ?1 AND city < ?2 AND "
                       "(city, company, pub, uid) < (?3, ?4, 1, ?5)",
                       -1, &stmt, nullptr);
    int position = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, kLow, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, kHigh, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, f.probeCity.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, f.probeCompany.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, f.probeId.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW) position = sqlite3_column_int(stmt, 0);
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(position);
    }
    sqlite3_finalize(stmt);
    state.counters["position"] = position;
}
BENCHMARK(BM_SqliteRank)->Unit(benchmark::kMicrosecond);

}  // namespace
