// The query lookup against SQLite on the same 100,000 contacts: a selection
// sorted by company, a field that no index starts with, timed to the first
// window of 20 rows and to the full count (the query lookup knows its count
// once the first window is there); SQLite runs ORDER BY upper(company) LIMIT
// 20 and COUNT(*) over a table without any index. Times in milliseconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdlib>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "tables/qlookup_test_support.h"
#include "testkit/temp_folder.h"

namespace {

// Loads the same 100,000 made-up contacts into the engine's data file and into an SQLite table,
// then times sorted selections and counts on them. The data is built on the first call of Shared,
// which each benchmark makes before its timed loop, so loading is not measured. The SQLite
// statements are likewise prepared outside the loop, and they are finalized before the benchmark
// returns, because sqlite3_close refuses a connection with open statements.
constexpr int kRecords = 100'000;

// Eight words and 100,000 numbers give 800,000 possible names, such as "DUNE 4711", so equal
// companies can occur.
std::string Company(std::mt19937& rng) {
    static const char* parts[] = {"ACME", "BOLT", "CREST", "DUNE", "EMBER", "FJORD", "GLADE", "HARBOR"};
    return std::string(parts[rng() % 8]) + " " + std::to_string(rng() % 100000);
}

// Members are made in the order written, and that order counts: folder is taken from dir, and both
// databases put their files there.
struct Data {
    testkit::TempDir dir{"qlookup_bench"};  // first made, last removed
    const std::string folder = dir.path().string();
    std::unique_ptr<qltest::QlDatabase> db;
    std::unique_ptr<qltest::QlTable> table;
    sqlite3* sql = nullptr;

    Data() {
        db = std::make_unique<qltest::QlDatabase>(folder, nullptr);
        if (!db->Open(true)) std::abort();
        sqlite3_open((folder + "/contacts.sqlite").c_str(), &sql);
        sqlite3_exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        sqlite3_exec(sql, "CREATE TABLE contact(uid TEXT, company TEXT, name TEXT, city TEXT, priority INTEGER)",
                     nullptr, nullptr, nullptr);
        // One transaction holds all the inserts; otherwise each would commit on its own.
        sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO contact VALUES(?,?,?,?,?)", -1, &insert, nullptr);
        // The records go in through the engine (with every tag kept), as a
        // bulk load would put them.
        xbase::DataFile& file = db->data();
        const xbase::Field* uid = file.FieldByName("UNIQUE_ID");
        const xbase::Field* company = file.FieldByName("COMPANY");
        const xbase::Field* person = file.FieldByName("NAME");
        const xbase::Field* city = file.FieldByName("CITY");
        const xbase::Field* priority = file.FieldByName("PRIORITY");
        const xbase::Field* access = file.FieldByName("PUB_STATUS");
        // The fixed seed repeats the same draws from run to run. Both stores are fed from the same
        // locals, so they hold the same values.
        std::mt19937 rng(42);
        static const char* cities[] = {"PARIS", "LYON", "NICE", "LILLE"};
        for (int i = 1; i <= kRecords; ++i) {
            char id[16];
            // QB and ten digits make 12 characters, such as QB0000000001, which fit the 16 bytes
            // with the ending zero.
            std::snprintf(id, sizeof id, "QB%010d", i);
            const std::string c = Company(rng);
            const std::string n = "NAME" + std::to_string(rng() % 5000);
            const char* t = cities[rng() % 4];
            const int p = static_cast<int>(rng() % 4);
            // The fields are assigned between AppendStart and Append, and after Blank. A negative
            // result from Append stops the program, since the count checks need all 100,000
            // records.
            file.AppendStart();
            file.Blank();
            file.AssignText(*uid, id);
            file.AssignText(*company, c);
            file.AssignText(*person, n);
            file.AssignText(*city, t);
            file.AssignLong(*priority, p);
            file.AssignLong(*access, 1);
            if (file.Append() < 0) std::abort();
            // SQLITE_TRANSIENT makes SQLite copy text that lives only for this pass; the city is a
            // literal and needs no copy.
            sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, c.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, n.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, t, -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 5, p);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        file.Flush();
        sqlite3_finalize(insert);
        sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
        table = std::make_unique<qltest::QlTable>(*db);
    }
    ~Data() {
        // The table goes before the database it was built on. Both databases are closed by the
        // time dir, destroyed after this body, removes the folder.
        table.reset();
        db.reset();
        sqlite3_close(sql);
    }
};

Data& Shared() {
    static Data data;
    return data;
}

// Adds a sort but no condition, so the selection takes in all records, as BM_QueryLookupFullCount
// checks.
CVaultQuery SortedByCompany() {
    CVaultQuery q;
    q.GetSortOrder().Add(qltest::F_COMPANY, VAULT_SORT_ASCENDING);
    return q;
}

void BM_QueryLookupFirstWindow(benchmark::State& state) {
    Data& d = Shared();
    const CVaultQuery q = SortedByCompany();
    for (auto _ : state) {
        (void)d.table->Reset();
        (void)d.table->SetWindowSize(20, nullptr, -1);
        int fill = 0;
        // Reset comes before each Select so that a pass does not go on from the state the last one
        // left; its cost is part of the time.
        const int status = d.table->Select(&q, &fill);
        if (status != 0 || fill != 20) state.SkipWithError("the first window is not full");
        benchmark::DoNotOptimize(fill);
    }
}
BENCHMARK(BM_QueryLookupFirstWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QueryLookupFullCount(benchmark::State& state) {
    Data& d = Shared();
    const CVaultQuery q = SortedByCompany();
    for (auto _ : state) {
        (void)d.table->Reset();
        (void)d.table->SetWindowSize(20, nullptr, -1);
        int fill = 0;
        (void)d.table->Select(&q, &fill);
        // Starts at 0, so a GetCount that leaves it alone is reported as a wrong count.
        int count = 0;
        (void)d.table->GetCount(&count, 0);
        if (count != kRecords) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_QueryLookupFullCount)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteOrderByLimit20(benchmark::State& state) {
    Data& d = Shared();
    sqlite3_stmt* query = nullptr;
    // With no index on upper(company), SQLite must look at every row before it knows the first 20.
    // The rowid settles the order of equal companies.
    sqlite3_prepare_v2(d.sql, "SELECT rowid FROM contact ORDER BY upper(company), rowid LIMIT 20", -1, &query, nullptr);
    for (auto _ : state) {
        int rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) ++rows;
        sqlite3_reset(query);
        if (rows != 20) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(query);
}
BENCHMARK(BM_SqliteOrderByLimit20)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteCount(benchmark::State& state) {
    Data& d = Shared();
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(d.sql, "SELECT COUNT(*) FROM contact", -1, &query, nullptr);
    for (auto _ : state) {
        int count = 0;
        // The column has to be read before the reset, which ends the current row.
        if (sqlite3_step(query) == SQLITE_ROW) count = sqlite3_column_int(query, 0);
        sqlite3_reset(query);
        if (count != kRecords) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
    sqlite3_finalize(query);
}
BENCHMARK(BM_SqliteCount)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same selection with SQLite reading every sorted row (what the query
// lookup's whole sort is paid against once a row past its first ones is read).
void BM_SqliteOrderByAll(benchmark::State& state) {
    Data& d = Shared();
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(d.sql, "SELECT rowid FROM contact ORDER BY upper(company), rowid", -1, &query, nullptr);
    for (auto _ : state) {
        int rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) ++rows;
        // Rewinds the statement, so the next pass sorts and reads all the rows again.
        sqlite3_reset(query);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(query);
}
BENCHMARK(BM_SqliteOrderByAll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
