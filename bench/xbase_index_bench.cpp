// Compound index files of the engine against SQLite on the same work, over
// 100,000 contact-like records of 600 bytes with the twelve contact tags:
// appends with every tag kept, at 10,000 records as at 100,000 (SQLite: inserts
// in one transaction with twelve equivalent indexes), a reindex (CREATE INDEX),
// 100,000 random seeks (point lookups), an ordered scan of the name tag (ORDER
// BY) and counts of a key range (COUNT(*) over a range). Figures are items per
// second.
//
// Beside them, seeks and a scan on text tags stored under a collation unlike
// the byte order (keys by weight) against the same tags in byte order
// (goal: within 1.3x).
//
// The engine's page cache is a setting: --benchmark_... flags aside, the
// environment variable XBASE_CACHE_PAGES sets it (default 4096 pages).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <cctype>
#include <cstdlib>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "contact_fixture.h"
#include "testkit/temp_folder.h"
#include "xbase/collation.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

using namespace bench_contacts;

constexpr int kRecords = 100'000;

// The run's folder, made at first use; destroyed at exit after everything made
// later (the files in it), which removes it.
const std::string& Folder() {
    static const testkit::TempDir dir("xbase_index_bench");
    return dir.path().native();
}

// The process's peak memory so far, in megabytes (both engines live in it).
double PeakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

size_t CachePages() {
    const char* v = std::getenv("XBASE_CACHE_PAGES");
    return v ? static_cast<size_t>(std::atol(v)) : 4096;
}

std::string DbfPath(const std::string& name = "contact") { return Folder() + "/" + name + ".dbf"; }
std::string CdxPath(const std::string& name = "contact") { return Folder() + "/" + name + ".mdx"; }
std::string SqlPath() { return Folder() + "/contact.sqlite"; }

void FillRecord(xbase::DataFile& f, const Contact& c) {
    f.AppendStart();
    f.Blank();
    FillContact(f, c);
}

// The engine's table with its tags, built once and shared by the read benchmarks.
struct XbaseTable {
    xbase::Engine engine;
    std::unique_ptr<xbase::DataFile> data;
    std::unique_ptr<xbase::IndexFile> index;

    // Appends every record with all tags kept; answers false on a failure.
    // Buffered: the files locked whole and written at the flush, as SQLite's
    // one transaction; otherwise each append reaches the files at once.
    bool Build(bool buffered = false, const std::string& name = "contact", int records = kRecords) {
        engine.settings().protect_existing = false;
        engine.settings().write_buffering = buffered;
        std::vector<xbase::FieldSpec> specs;
        for (const Column& c : kLayout) specs.push_back({c.name, c.type, c.length, 0});
        index.reset();
        data = xbase::DataFile::Create(engine, DbfPath(name), specs);
        if (!data) return false;
        index = xbase::IndexFile::Create(*data, CdxPath(name), kTags, xbase::IndexOptions{CachePages()});
        if (!index) return false;
        if (buffered && data->LockAll() != 0) return false;
        for (int i = 0; i < records; ++i) {
            FillRecord(*data, MakeContact(i));
            if (data->Append() != 0) return false;
        }
        if (buffered) {
            if (data->Flush() != 0 || index->Flush() != 0 || data->Unlock() != 0) return false;
            engine.settings().write_buffering = false;
        }
        return true;
    }
};

XbaseTable& SharedXbase() {
    static XbaseTable* table = [] {
        auto* t = new XbaseTable();
        if (!t->Build()) std::fprintf(stderr, "building the engine's table failed: %d\n", t->engine.error());
        return t;
    }();
    return *table;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

sqlite3* OpenSql(bool fresh) {
    if (fresh) std::remove(SqlPath().c_str());
    sqlite3* db = nullptr;
    sqlite3_open(SqlPath().c_str(), &db);
    // No syncs, as the engine makes none; a page cache of the engine's size.
    Exec(db, "PRAGMA synchronous=OFF");
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(CachePages() * 512 / 1024 * 2);
    Exec(db, cache.c_str());
    return db;
}

bool SqlCreateTable(sqlite3* db) {
    return Exec(db,
                "CREATE TABLE contact(uid TEXT, ctime TEXT, etime TEXT, pub INT, usr TEXT, company TEXT, name TEXT, "
                "city TEXT, state TEXT, zip TEXT, idstatus TEXT, phone TEXT, fname TEXT, lname TEXT, notes TEXT, "
                "deleted INT)");
}

bool SqlCreateIndexes(sqlite3* db) {
    for (const char* sql : kSqlIndexes)
        if (!Exec(db, sql)) return false;
    return true;
}

bool SqlInsertAll(sqlite3* db, int records = kRecords) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO contact VALUES(?1,'000000','000000',?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,'notes',0)",
                       -1, &st, nullptr);
    Exec(db, "BEGIN");
    for (int i = 0; i < records; ++i) {
        const Contact c = MakeContact(i);
        sqlite3_bind_text(st, 1, c.uid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, c.pub);
        const std::string* texts[] = {&c.user, &c.company,  &c.name,  &c.city,  &c.state,
                                      &c.zip,  &c.idstatus, &c.phone, &c.fname, &c.lname};
        for (int k = 0; k < 10; ++k) sqlite3_bind_text(st, 3 + k, texts[k]->c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) return false;
        sqlite3_reset(st);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(st);
    return true;
}

sqlite3* SharedSql() {
    static sqlite3* db = [] {
        sqlite3* d = OpenSql(true);
        if (!SqlCreateTable(d) || !SqlInsertAll(d) || !SqlCreateIndexes(d)) std::abort();
        Exec(d, "ANALYZE");
        return d;
    }();
    return db;
}

// ---- appends with every index kept ----------------------------------------------
// At 10,000 records as at 100,000: a small table shows the fixed costs of each
// append that a large one hides behind its deeper trees.

void XbaseAppendAllTags(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        XbaseTable table;
        if (!table.Build(false, "contact", records)) state.SkipWithError("append failed");
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(XbaseAppendAllTags)
    ->ArgName("records")
    ->Arg(10'000)
    ->Arg(kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void XbaseAppendAllTagsBuffered(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        XbaseTable table;
        if (!table.Build(true, "contact", records)) state.SkipWithError("append failed");
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(XbaseAppendAllTagsBuffered)
    ->ArgName("records")
    ->Arg(10'000)
    ->Arg(kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void SqliteInsertAllIndexes(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        sqlite3* db = OpenSql(true);
        // The indexes before the rows, so that every insert keeps all twelve.
        if (!SqlCreateTable(db) || !SqlCreateIndexes(db) || !SqlInsertAll(db, records))
            state.SkipWithError("insert failed");
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(SqliteInsertAllIndexes)
    ->ArgName("records")
    ->Arg(10'000)
    ->Arg(kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- rebuilding the indexes -------------------------------------------------------

void XbaseReindex(benchmark::State& state) {
    XbaseTable& t = SharedXbase();
    for (auto _ : state)
        if (t.index->Reindex() != 0) state.SkipWithError("reindex failed");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(XbaseReindex)->Unit(benchmark::kMillisecond)->Iterations(3);

void SqliteCreateIndexes(benchmark::State& state) {
    sqlite3* db = SharedSql();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 1; i <= 12; ++i)
            Exec(db, ("DROP INDEX IF EXISTS i" + std::string(i < 10 ? "0" : "") + std::to_string(i)).c_str());
        state.ResumeTiming();
        Exec(db, "BEGIN");
        if (!SqlCreateIndexes(db)) state.SkipWithError("create index failed");
        Exec(db, "COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(SqliteCreateIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- random seeks -------------------------------------------------------------------

void XbaseSeek(benchmark::State& state) {
    XbaseTable& t = SharedXbase();
    xbase::Tag* tag = t.index->TagByName("45RECID");
    std::mt19937 rng(1);
    int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            const std::string id = Id(static_cast<int>(rng() % kRecords));
            found += tag->Seek(id) == xbase::kSeekFound && tag->RecordNumber() > 0;
        }
    }
    if (found != static_cast<int64_t>(state.iterations()) * kRecords) state.SkipWithError("a seek missed");
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["cache_pages"] = static_cast<double>(CachePages());
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(XbaseSeek)->Unit(benchmark::kMillisecond);

void SqlitePointLookup(benchmark::State& state) {
    sqlite3* db = SharedSql();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM contact WHERE uid=?1 AND deleted=0", -1, &st, nullptr);
    std::mt19937 rng(1);
    int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            const std::string id = Id(static_cast<int>(rng() % kRecords));
            sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_STATIC);
            found += sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) > 0;
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    if (found != static_cast<int64_t>(state.iterations()) * kRecords) state.SkipWithError("a lookup missed");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(SqlitePointLookup)->Unit(benchmark::kMillisecond);

// ---- ordered scan -----------------------------------------------------------------------

void XbaseScanTag(benchmark::State& state) {
    XbaseTable& t = SharedXbase();
    xbase::Tag* tag = t.index->TagByName("01COMPANY");
    int64_t rows = 0;
    for (auto _ : state) {
        int64_t moved = 1;
        for (int rc = tag->Top(); rc == xbase::kSeekFound && moved == 1; tag->Skip(1, &moved)) {
            rows += tag->RecordNumber() > 0;
        }
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(XbaseScanTag)->Unit(benchmark::kMillisecond);

void SqliteOrderByScan(benchmark::State& state) {
    sqlite3* db = SharedSql();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT rowid FROM contact WHERE deleted=0 ORDER BY upper(company), upper(lname), upper(fname), pub, uid",
        -1, &st, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        while (sqlite3_step(st) == SQLITE_ROW) rows += sqlite3_column_int64(st, 0) > 0;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(rows);
}
BENCHMARK(SqliteOrderByScan)->Unit(benchmark::kMillisecond);

// ---- text tags under a collation beside byte order ------------------------------------

// A collation unlike the byte order, as a locale's: control bytes and byte
// 31 first, then punctuation, letters with both cases side by side (a A b B
// ...), digits, the upper half.
xbase::Collation BenchCollation() {
    std::vector<int> order{0, 31};
    for (int c = 1; c < 0x80; ++c)
        if (c != 31 && !std::isalnum(c)) order.push_back(c);
    for (int c = 'a'; c <= 'z'; ++c) {
        order.push_back(c);
        order.push_back(c - 32);
    }
    for (int c = '0'; c <= '9'; ++c) order.push_back(c);
    for (int c = 0x80; c < 256; ++c) order.push_back(c);
    xbase::Collation col = xbase::Collation::Identity();
    for (size_t i = 0; i < order.size(); ++i) col.rank[static_cast<size_t>(order[i])] = static_cast<uint8_t>(i);
    col.name = "BENCHCOL";
    return col;
}

// The same records and tags built under that collation (the tags keep its
// tables; the process goes back to the byte order after the build).
XbaseTable& SharedCollatedXbase() {
    static XbaseTable* table = [] {
        auto* t = new XbaseTable();
        xbase::SetCollation(BenchCollation());
        if (!t->Build(false, "collated"))
            std::fprintf(stderr, "building the collated table failed: %d\n", t->engine.error());
        xbase::SetCollation(xbase::Collation::Identity());
        return t;
    }();
    return *table;
}

XbaseTable& TableFor(const benchmark::State& state) { return state.range(0) ? SharedCollatedXbase() : SharedXbase(); }

// 100,000 random seeks of a last name (the first part of 02L_NAME's key).
void XbaseSeekText(benchmark::State& state) {
    XbaseTable& t = TableFor(state);
    xbase::Tag* tag = t.index->TagByName("02L_NAME");
    std::vector<std::string> names;
    std::mt19937 rng(3);
    for (int i = 0; i < kRecords; ++i) {
        std::string n = MakeContact(static_cast<int>(rng() % kRecords)).lname;
        for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(n);
    }
    int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& n : names) found += tag->Seek(n) == xbase::kSeekFound && tag->RecordNumber() > 0;
    }
    if (found != static_cast<int64_t>(state.iterations()) * kRecords) state.SkipWithError("a seek missed");
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel(tag->collation());
}
BENCHMARK(XbaseSeekText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An ordered walk of 01COMPANY reading every key.
void XbaseScanTextKeys(benchmark::State& state) {
    XbaseTable& t = TableFor(state);
    xbase::Tag* tag = t.index->TagByName("01COMPANY");
    int64_t rows = 0;
    std::string key;
    for (auto _ : state) {
        int64_t moved = 1;
        for (int rc = tag->Top(); rc == xbase::kSeekFound && moved == 1; tag->Skip(1, &moved)) {
            tag->CurrentKey(key);
            rows += !key.empty();
        }
    }
    state.SetItemsProcessed(rows);
    state.SetLabel(tag->collation());
}
BENCHMARK(XbaseScanTextKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- counting a key range -------------------------------------------------------------------

const char* const kRanges[][2] = {{"B", "C"}, {"F", "M"}, {"A", "Z"}, {"Q", "Q"}};

void XbaseCountRange(benchmark::State& state) {
    XbaseTable& t = SharedXbase();
    xbase::Tag* tag = t.index->TagByName("01COMPANY");
    int64_t total = 0, counts = 0;
    for (auto _ : state) {
        for (const auto& r : kRanges) {
            total += tag->CountRange(r[0], r[1]);
            ++counts;
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(counts);
}
BENCHMARK(XbaseCountRange);

void SqliteCountRange(benchmark::State& state) {
    sqlite3* db = SharedSql();
    sqlite3_stmt* st = nullptr;
    // Company keys whose first letter lies in [low, high].
    sqlite3_prepare_v2(db,
                       "SELECT COUNT(*) FROM contact WHERE deleted=0 AND upper(company) >= ?1 AND upper(company) < ?2",
                       -1, &st, nullptr);
    int64_t total = 0, counts = 0;
    for (auto _ : state) {
        for (const auto& r : kRanges) {
            const std::string high(1, static_cast<char>(r[1][0] + 1));
            sqlite3_bind_text(st, 1, r[0], -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, high.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_int64(st, 0);
            sqlite3_reset(st);
            ++counts;
        }
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(counts);
}
BENCHMARK(SqliteCountRange);

// The counts agree with SQLite's (a check of the figures, not a timing).
void CountsAgree(benchmark::State& state) {
    XbaseTable& t = SharedXbase();
    xbase::Tag* tag = t.index->TagByName("01COMPANY");
    sqlite3* db = SharedSql();
    for (auto _ : state) {
        for (const auto& r : kRanges) {
            sqlite3_stmt* st = nullptr;
            const std::string high(1, static_cast<char>(r[1][0] + 1));
            const std::string sql =
                std::string("SELECT COUNT(*) FROM contact WHERE deleted=0 AND upper(company) >= '") + r[0] +
                "' AND upper(company) < '" + high + "'";
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            sqlite3_step(st);
            const int64_t want = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            if (tag->CountRange(r[0], r[1]) != want) state.SkipWithError("range counts differ");
        }
    }
}
BENCHMARK(CountsAgree)->Iterations(1);

}  // namespace
