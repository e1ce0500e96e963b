// The transaction log against SQLite on the same rows (group, type, time,
// record id, 24 bytes of payload):
//  - append 100,000 change entries: the log flushing each append (its normal
//    mode), with its index closed for a bulk copy (no flush per entry, the
//    index rebuilt at the end), and in batches of 1,000 entries; SQLite with a transaction per row and with one
//    transaction around all rows, with an index on (group, record id) as the
//    log's tag;
//  - read back the 100,000 entries after a marker from 1,000,000 entries,
//    sorted by group, record id, type and time as the log hands them out.
// SQLite runs with synchronous=OFF because the log's flush hands its writes to
// the operating system without forcing the disk either. Figures are entries
// per second (items_per_second).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "store/transaction_log.h"
#include "testkit/temp_folder.h"
#include "xbase/engine.h"

namespace {

constexpr int kAppends = 100'000;
constexpr int kLogSize = 1'000'000;
constexpr int kAfterMarker = 100'000;

// The run's folder, made at first use; destroyed at exit after everything made
// later (the files in it), which removes it.
const std::string& Folder() {
    static const testkit::TempDir dir("txlog_bench");
    return dir.path().native();
}

std::string Path(const char* name) { return Folder() + "/" + name; }

// The i-th change: a record out of 50,000, code 10 to 12 in group 1.
CVaultId RecordId(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "R%011lld", (static_cast<long long>(i) * 7919) % 50'000);
    CVaultId id;
    id.SetKey(text);
    return id;
}
int Code(int i) { return 10 + i % 3; }

bool AppendLog(CTransactionLog& log, int from, int count) {
    CVaultLogEntry entry;
    for (int i = from; i < from + count; ++i) {
        const CVaultId id = RecordId(i);
        entry.SetCode1(Code(i), CBedrockTime(1'700'000'000u + static_cast<DWORD>(i)), &id);
        if (log.LogChange(entry) != 0) return false;
    }
    return true;
}

void LogAppend(benchmark::State& state) {
    const bool flushEach = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        xbase::Engine engine;
        CTransactionLog log(engine);
        if (!log.Create(Path("a.tdb").c_str(), Path("a.tdx").c_str(), 96)) state.SkipWithError("create failed");
        if (!flushEach) (void)log.CloseIndex();
        state.ResumeTiming();
        if (!AppendLog(log, 0, kAppends)) state.SkipWithError("append failed");
        if (!flushEach && !log.ReopenAndReindex()) state.SkipWithError("reindex failed");
        log.Close();
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(LogAppend)->ArgName("flush_each")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same entries in batches of 1,000 (each written as one engine operation,
// as a bulk writer's batch of records has its entries written): with the
// index kept up by each batch, and with it closed and rebuilt at the end.
void LogAppendBatched(benchmark::State& state) {
    const bool indexOpen = state.range(0) != 0;
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        xbase::Engine engine;
        CTransactionLog log(engine);
        if (!log.Create(Path("b.tdb").c_str(), Path("b.tdx").c_str(), 96)) state.SkipWithError("create failed");
        if (!indexOpen) (void)log.CloseIndex();
        state.ResumeTiming();
        for (int from = 0; from < kAppends; from += kBatch) {
            if (log.BeginBatch() != 0 || !AppendLog(log, from, kBatch) || log.EndBatch(VAULT_BATCH_WRITE) != 0) {
                state.SkipWithError("append failed");
                break;
            }
        }
        if (!indexOpen && !log.ReopenAndReindex()) state.SkipWithError("reindex failed");
        log.Close();
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(LogAppendBatched)->ArgName("index_open")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
}

sqlite3* CreateSql(const std::string& path) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db,
         "CREATE TABLE log (seq INTEGER PRIMARY KEY, grp INTEGER, type INTEGER, time INTEGER, uid TEXT, "
         "secondary BLOB)");
    Exec(db, "CREATE INDEX log_key ON log (grp, uid)");
    return db;
}

bool AppendSql(sqlite3* db, int from, int count, bool transactionPerRow) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO log (grp, type, time, uid, secondary) VALUES (?, ?, ?, ?, ?)", -1, &st,
                       nullptr);
    static const char blanks[24] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (!transactionPerRow) Exec(db, "BEGIN");
    bool ok = true;
    for (int i = from; i < from + count && ok; ++i) {
        const CVaultId id = RecordId(i);
        sqlite3_bind_int(st, 1, Code(i) / 10);
        sqlite3_bind_int(st, 2, Code(i) % 10);
        sqlite3_bind_int64(st, 3, 1'700'000'000 + i);
        sqlite3_bind_text(st, 4, id.GetText(), 12, SQLITE_STATIC);
        sqlite3_bind_blob(st, 5, blanks, sizeof blanks, SQLITE_STATIC);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    if (!transactionPerRow) Exec(db, "COMMIT");
    sqlite3_finalize(st);
    return ok;
}

void SqliteAppend(benchmark::State& state) {
    const bool transactionPerRow = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = CreateSql(Path("a.sqlite"));
        state.ResumeTiming();
        if (!AppendSql(db, 0, kAppends, transactionPerRow)) state.SkipWithError("insert failed");
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(SqliteAppend)->ArgName("transaction_per_row")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The 1,000,000-entry log, made once: 900,000 entries, marker 1, 100,000 entries.
int32_t BuildBigLog() {
    static int32_t marker = [] {
        xbase::Engine engine;
        CTransactionLog log(engine);
        if (!log.Create(Path("big.tdb").c_str(), Path("big.tdx").c_str(), 96)) return -1;
        (void)log.CloseIndex();
        int32_t number = 0;
        const bool ok = AppendLog(log, 0, kLogSize - kAfterMarker) && log.BeginSession(&number) == 0 &&
                        AppendLog(log, kLogSize - kAfterMarker, kAfterMarker) && log.ReopenAndReindex();
        log.Close();
        return ok ? number : -1;
    }();
    return marker;
}

void LogReadAfterMarker(benchmark::State& state) {
    const int32_t marker = BuildBigLog();
    if (marker < 0) state.SkipWithError("building the log failed");
    const std::string data = Path("big.tdb"), index = Path("big.tdx");
    size_t entries = 0;
    for (auto _ : state) {
        xbase::Engine engine;
        CTransactionLog log(engine);
        if (!log.Open(data.c_str(), index.c_str())) state.SkipWithError("open failed");
        // Each read writes a marker of its own; reading after the built one
        // keeps every run reading the same 100,000 entries.
        if (log.StartReading(marker, "BENCH") != 0) state.SkipWithError("start failed");
        CVaultLogEntry entry;
        entries = 0;
        while (log.ReadNext(&entry) == 0)
            if (entry.GetCode() != TLOG_CODE_PROGRESS) ++entries;
        log.EndSession(nullptr);
        log.Close();
    }
    if (entries != static_cast<size_t>(kAfterMarker)) state.SkipWithError("wrong number of entries");
    state.SetItemsProcessed(state.iterations() * kAfterMarker);
}
BENCHMARK(LogReadAfterMarker)->Iterations(3)->Unit(benchmark::kMillisecond);

void SqliteReadAfterMarker(benchmark::State& state) {
    static bool built = [] {
        sqlite3* db = CreateSql(Path("big.sqlite"));
        const bool ok = AppendSql(db, 0, kLogSize, false);
        sqlite3_close(db);
        return ok;
    }();
    if (!built) state.SkipWithError("building the table failed");
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(Path("big.sqlite").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT grp, uid, type, time, secondary FROM log WHERE seq > ? "
                           "ORDER BY grp, uid, type, time",
                           -1, &st, nullptr);
        sqlite3_bind_int(st, 1, kLogSize - kAfterMarker);
        rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            bytes += static_cast<size_t>(sqlite3_column_bytes(st, 1));
            ++rows;
        }
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    if (rows != static_cast<size_t>(kAfterMarker)) state.SkipWithError("wrong number of rows");
    state.SetItemsProcessed(state.iterations() * kAfterMarker);
}
BENCHMARK(SqliteReadAfterMarker)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
