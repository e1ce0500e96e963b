// Data files of the engine against SQLite on the same work: append 100,000
// contact-like records of 600 bytes, read them back in record order, update
// 100,000 random records. Each figure is records per second (items_per_second).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testkit/temp_folder.h"
#include "xbase/data_file.h"

namespace {

constexpr int kRecords = 100'000;

// One entry describes a column for both engines: CreateDbf turns it into a field, SqliteInsert
// into an SQL column, where 'N' becomes INTEGER and the rest TEXT.
struct Column {
    const char* name;
    char type;
    int length;
};
// 599 bytes of fields plus the deletion byte: 600-byte records.
const std::vector<Column> kLayout = {
    {"UNIQUE_ID", 'C', 12}, {"CTIME", 'C', 6},     {"ETIME", 'C', 6},  {"PUB_STATUS", 'N', 1},
    {"USER", 'C', 12},      {"COMPANY", 'C', 80},  {"NAME", 'C', 80},  {"FNAME", 'C', 40},
    {"LNAME", 'C', 40},     {"ADDRESS", 'C', 100}, {"CITY", 'C', 40},  {"STATE", 'C', 20},
    {"ZIP", 'C', 12},       {"PHONE", 'C', 42},    {"NOTES", 'C', 98}, {"EDITS", 'N', 10},
};

// The run's folder, made at first use; destroyed at exit after everything made
// later (the files in it), which removes it.
const std::string& Folder() {
    static const testkit::TempDir dir("xbase_bench");
    return dir.path().native();
}

// The same column and record number give the same value, so both engines store equal data. A
// number is one digit, which fits PUB_STATUS. Text is padded with x or cut to three quarters of
// the column: COMPANY at record 5 is "COMPANY-5" and 51 x, 60 characters of 80, while CTIME keeps
// 4 of 6, "CTIM". UNIQUE_ID is cut to 9 characters, which drops the number, so its values are all
// alike.
std::string Value(const Column& c, int i) {
    if (c.type == 'N') return std::to_string(i % 10);
    std::string s = std::string(c.name) + "-" + std::to_string(i);
    s.resize(static_cast<size_t>(c.length) * 3 / 4, 'x');
    return s;
}

std::string DbfPath() { return Folder() + "/contact.dbf"; }
std::string SqlPath() { return Folder() + "/contact.sqlite"; }

std::unique_ptr<xbase::DataFile> CreateDbf(xbase::Engine& engine) {
    std::vector<xbase::FieldSpec> specs;
    for (const Column& c : kLayout) specs.push_back({c.name, c.type, c.length, 0});
    // Set before Create, because each iteration of the append benchmarks creates the same path
    // again.
    engine.settings().protect_existing = false;
    return xbase::DataFile::Create(engine, DbfPath(), specs);
}

// Prepares record i but does not store it: the caller must follow with Append. Fields are matched
// to kLayout by position, which relies on Fields() keeping the order of the specs given to Create.
void FillDbf(xbase::DataFile& f, int i) {
    f.AppendStart();
    f.Blank();
    const auto& fields = f.Fields();
    for (size_t k = 0; k < fields.size(); ++k) f.AssignText(fields[k], Value(kLayout[k], i));
}

// Appends, each under its own append lock as a shared table takes it.
void XbaseAppendShared(benchmark::State& state) {
    for (auto _ : state) {
        xbase::Engine engine;
        auto f = CreateDbf(engine);
        for (int i = 0; i < kRecords; ++i) {
            FillDbf(*f, i);
            if (f->Append() != 0) state.SkipWithError("append failed");
        }
        f->Close();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Appends under one append lock held for the run, with buffered writing: the
// engine's counterpart of one SQLite transaction.
void XbaseAppendLocked(benchmark::State& state) {
    for (auto _ : state) {
        xbase::Engine engine;
        // Set before the file is created, so that all of its writing runs under the setting.
        engine.settings().write_buffering = true;
        auto f = CreateDbf(engine);
        f->LockAppend();
        for (int i = 0; i < kRecords; ++i) {
            FillDbf(*f, i);
            if (f->Append() != 0) state.SkipWithError("append failed");
        }
        f->UnlockAppend();
        f->Close();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Argument 0 scans without read buffering, 1 with it. Only NAME is fetched from each record, as in
// SqliteScan.
void XbaseScan(benchmark::State& state) {
    const bool buffered = state.range(0) != 0;
    for (auto _ : state) {
        xbase::Engine engine;
        engine.settings().read_buffering = buffered;
        auto f = xbase::DataFile::Open(engine, DbfPath());
        const xbase::Field& name = *f->FieldByName("NAME");
        size_t bytes = 0;
        int n = 0;
        // An error code ends the loop just as the end of the file does; the count below tells the
        // two apart.
        for (int rc = f->Top(); rc == 0 && !f->Eof(); rc = f->Skip()) {
            bytes += f->Text(name).size();
            ++n;
        }
        // Keeps the compiler from dropping the reads, whose sum is otherwise unused.
        benchmark::DoNotOptimize(bytes);
        if (n != kRecords) state.SkipWithError("scan lost records");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Argument 1 locks each record around its change, 0 takes no record locks.
void XbaseUpdate(benchmark::State& state) {
    const bool lockEach = state.range(0) != 0;
    for (auto _ : state) {
        xbase::Engine engine;
        auto f = xbase::DataFile::Open(engine, DbfPath());
        const xbase::Field& edits = *f->FieldByName("EDITS");
        const xbase::Field& city = *f->FieldByName("CITY");
        // The fixed seed gives the same sequence of records here and in SqliteUpdate. Numbers are
        // drawn from 1 to 100,000 with repeats, so some records change several times and others
        // not at all.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> pick(1, kRecords);
        for (int i = 0; i < kRecords; ++i) {
            int32_t r = pick(rng);
            // The lock comes before Go and is released after Write, so that EDITS is read, raised
            // and stored under one lock.
            if (lockEach && f->LockRecord(r) != 0) state.SkipWithError("lock failed");
            if (f->Go(r) != 0) state.SkipWithError("go failed");
            f->AssignLong(edits, f->AsLong(edits) + 1);
            f->AssignText(city, "Updated city");
            if (f->Write() != 0) state.SkipWithError("write failed");
            if (lockEach) f->UnlockRecord(r);
        }
        f->Close();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void SqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration starts without a table, or CREATE TABLE would fail. The last iteration's
        // file stays for the scan and the update.
        std::filesystem::remove(SqlPath());
        sqlite3* db = nullptr;
        sqlite3_open(SqlPath().c_str(), &db);
        std::string create = "CREATE TABLE contact(";
        std::string insert = "INSERT INTO contact VALUES(";
        // Builds "CREATE TABLE contact(UNIQUE_ID TEXT,CTIME TEXT,..." and an INSERT with one
        // question mark per column, sixteen in all.
        for (size_t k = 0; k < kLayout.size(); ++k) {
            create += std::string(k ? "," : "") + kLayout[k].name + (kLayout[k].type == 'N' ? " INTEGER" : " TEXT");
            insert += k ? ",?" : "?";
        }
        Exec(db, (create + ")").c_str());
        sqlite3_stmt* st = nullptr;
        // Prepared only once the table exists, since SQLite resolves the table's name here.
        sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
        // Without an open transaction SQLite would commit each insert by itself.
        Exec(db, "BEGIN");
        for (int i = 0; i < kRecords; ++i) {
            for (size_t k = 0; k < kLayout.size(); ++k) {
                std::string v = Value(kLayout[k], i);
                // Parameters count from 1, columns from 0. SQLITE_TRANSIENT makes SQLite copy the
                // text, as v is gone before the step. Numbers are bound as text too; the INTEGER
                // column converts them.
                sqlite3_bind_text(st, static_cast<int>(k) + 1, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
            // A statement must be reset before its parameters can be bound again.
            sqlite3_reset(st);
        }
        Exec(db, "COMMIT");
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // one.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void SqliteScan(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(SqlPath().c_str(), &db);
        sqlite3_stmt* st = nullptr;
        // The rowid is the table's own key, so this order needs no sort and matches the record
        // order of XbaseScan.
        sqlite3_prepare_v2(db, "SELECT * FROM contact ORDER BY rowid", -1, &st, nullptr);
        size_t bytes = 0;
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Column 6, counted from 0, is NAME, the field XbaseScan reads; a change to the order
            // of kLayout must be followed here.
            bytes += static_cast<size_t>(sqlite3_column_bytes(st, 6));
            ++n;
        }
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (n != kRecords) state.SkipWithError("scan lost rows");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The counterpart of XbaseUpdate, with all updates in one transaction. Rows inserted into an empty
// table get rowids 1 to 100,000 in order, so a picked number means the same record in both
// engines.
void SqliteUpdate(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(SqlPath().c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE contact SET EDITS = EDITS + 1, CITY = 'Updated city' WHERE rowid = ?", -1, &st,
                           nullptr);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> pick(1, kRecords);
        Exec(db, "BEGIN");
        for (int i = 0; i < kRecords; ++i) {
            sqlite3_bind_int(st, 1, pick(rng));
            // An UPDATE returns no rows, so success is SQLITE_DONE; a rowid that matched nothing
            // would give it too.
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("update failed");
            sqlite3_reset(st);
        }
        Exec(db, "COMMIT");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

// Order matters: the scans and updates read what the appends and inserts wrote.
BENCHMARK(XbaseAppendShared)->Unit(benchmark::kMillisecond)->Iterations(1);
// Each iteration creates contact.dbf anew, so the file left for the scans holds 100,000 records,
// not 300,000.
BENCHMARK(XbaseAppendLocked)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(XbaseScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SqliteScan)->Unit(benchmark::kMillisecond)->Iterations(3);
// The run with argument 1 works on the file already changed by the run with 0; EDITS goes on
// rising from there.
BENCHMARK(XbaseUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SqliteUpdate)->Unit(benchmark::kMillisecond)->Iterations(1);
