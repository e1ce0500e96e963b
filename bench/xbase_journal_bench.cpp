// What the rollback journal costs: single replaces, deletes and appends on a
// table of 20,000 contact-like records with the twelve contact tags, each
// one operation of its own (locked, journaled and committed alone), without
// the journal, with it, and with it and the syncs power loss needs; beside
// SQLite doing the same rows one autocommit statement at a time with twelve
// equivalent indexes (its rollback journal, synchronous OFF and FULL). Also
// the cost of taking and releasing a record lock, which is where every
// process looks for a journal a dead process left. Figures are operations
// per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "contact_fixture.h"
#include "testkit/temp_folder.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

using namespace bench_contacts;

constexpr int kRecords = 20'000;

// The run's folder, made at first use; destroyed at exit after everything made
// later (the files in it), which removes it.
const std::string& Folder() {
    static const testkit::TempDir dir("xbase_journal_bench");
    return dir.path().native();
}

// The three ways the engine is measured: without the journal, with it, and
// with it and its syncs.
enum Mode { kPlain = 0, kJournal = 1, kSynced = 2 };
const char* kModeNames[] = {"no_journal", "journal", "journal_synced"};

// One table per mode, built once (buffered, held alone), then written one
// operation at a time as other processes' writes would be.
struct XbaseTable {
    xbase::Engine engine;
    std::unique_ptr<xbase::DataFile> data;
    std::unique_ptr<xbase::IndexFile> index;
    int next_delete = 1;
    int next_append = kRecords;

    explicit XbaseTable(int mode) {
        const std::string base = Folder() + "/contact" + std::to_string(mode);
        engine.settings().protect_existing = false;
        engine.settings().write_buffering = true;
        std::vector<xbase::FieldSpec> specs;
        for (const Column& c : kLayout) specs.push_back({c.name, c.type, c.length, 0});
        data = xbase::DataFile::Create(engine, base + ".dbf", specs);
        if (!data) return;
        index = xbase::IndexFile::Create(*data, base + ".mdx", kTags);
        if (!index || data->LockAll() != 0) return;
        for (int i = 0; i < kRecords; ++i) {
            data->AppendStart();
            data->Blank();
            FillContact(*data, MakeContact(i));
            if (data->Append() != 0) return;
        }
        data->Flush();
        index->Flush();
        data->Unlock();
        engine.settings().write_buffering = false;
        engine.settings().journal = mode != kPlain;
        engine.settings().journal_sync = mode == kSynced;
    }
    bool ok() const { return data && index; }
};

XbaseTable& Table(int mode) {
    static XbaseTable* tables[3] = {};
    if (!tables[mode]) tables[mode] = new XbaseTable(mode);
    return *tables[mode];
}

void XbaseReplace(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    XbaseTable& t = Table(mode);
    if (!t.ok()) state.SkipWithError("building the table failed");
    xbase::DataFile& f = *t.data;
    xbase::RecordImage image = f.NewImage();
    xbase::ScopedImage use(f, image);
    std::mt19937 rng(7);
    for (auto _ : state) {
        const int32_t recno = 1 + static_cast<int32_t>(rng() % kRecords);
        // A new company and last name: the keys move in most tags.
        Contact c = MakeContact(static_cast<int>(rng()));
        if (f.LockRecord(recno) != 0 || f.Go(recno) != 0) state.SkipWithError("lock or read failed");
        f.AssignText(*f.FieldByName("COMPANY"), c.company);
        f.AssignText(*f.FieldByName("LNAME"), c.lname);
        if (f.Write() != 0) state.SkipWithError("write failed");
        f.UnlockRecord(recno);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kModeNames[mode]);
}
BENCHMARK(XbaseReplace)->Arg(kPlain)->Arg(kJournal)->Arg(kSynced)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void XbaseDelete(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    XbaseTable& t = Table(mode);
    if (!t.ok()) state.SkipWithError("building the table failed");
    xbase::DataFile& f = *t.data;
    xbase::RecordImage image = f.NewImage();
    xbase::ScopedImage use(f, image);
    for (auto _ : state) {
        const int32_t recno = t.next_delete;
        t.next_delete += 7;
        if (f.LockRecord(recno) != 0 || f.Go(recno) != 0) state.SkipWithError("lock or read failed");
        f.Delete();  // leaves eleven tags, enters one
        if (f.Write() != 0) state.SkipWithError("write failed");
        f.UnlockRecord(recno);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kModeNames[mode]);
}
BENCHMARK(XbaseDelete)->Arg(kPlain)->Arg(kJournal)->Arg(kSynced)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void XbaseAppend(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    XbaseTable& t = Table(mode);
    if (!t.ok()) state.SkipWithError("building the table failed");
    xbase::DataFile& f = *t.data;
    xbase::RecordImage image = f.NewImage();
    xbase::ScopedImage use(f, image);
    for (auto _ : state) {
        f.AppendStart();
        f.Blank();
        FillContact(f, MakeContact(t.next_append++));
        if (f.Append() != 0) state.SkipWithError("append failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kModeNames[mode]);
}
BENCHMARK(XbaseAppend)->Arg(kPlain)->Arg(kJournal)->Arg(kSynced)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Taking a record lock looks for a dead process's journal: one failed open.
void XbaseLockRecord(benchmark::State& state) {
    XbaseTable& t = Table(kJournal);
    if (!t.ok()) state.SkipWithError("building the table failed");
    int32_t recno = 1;
    for (auto _ : state) {
        if (t.data->LockRecord(recno) != 0 || t.data->UnlockRecord(recno) != 0) state.SkipWithError("lock failed");
        recno = recno % kRecords + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(XbaseLockRecord)->Unit(benchmark::kMicrosecond);

// ---- SQLite, one autocommit statement per row --------------------------------------

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

sqlite3* SqlTable(bool synced) {
    static sqlite3* dbs[2] = {};
    sqlite3*& db = dbs[synced ? 1 : 0];
    if (db) return db;
    const std::string path = Folder() + "/contact" + (synced ? "_synced" : "") + ".sqlite";
    sqlite3_open(path.c_str(), &db);
    Exec(db,
         "CREATE TABLE contact(uid TEXT, ctime TEXT, etime TEXT, pub INT, usr TEXT, company TEXT, name TEXT, "
         "city TEXT, state TEXT, zip TEXT, idstatus TEXT, phone TEXT, fname TEXT, lname TEXT, notes TEXT, "
         "deleted INT)");
    for (const char* sql : kSqlIndexes) Exec(db, sql);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO contact VALUES(?1,'000000','000000',?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,'notes',0)",
                       -1, &st, nullptr);
    Exec(db, "BEGIN");
    for (int i = 0; i < kRecords; ++i) {
        const Contact c = MakeContact(i);
        sqlite3_bind_text(st, 1, c.uid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, c.pub);
        const std::string* texts[] = {&c.user, &c.company,  &c.name,  &c.city,  &c.state,
                                      &c.zip,  &c.idstatus, &c.phone, &c.fname, &c.lname};
        for (int k = 0; k < 10; ++k) sqlite3_bind_text(st, 3 + k, texts[k]->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(st);
    // Its rollback journal, made and deleted for each statement as ours is.
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    return db;
}

void SqliteUpdate(benchmark::State& state) {
    sqlite3* db = SqlTable(state.range(0) != 0);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE contact SET company=?1, lname=?2 WHERE rowid=?3", -1, &st, nullptr);
    std::mt19937 rng(7);
    for (auto _ : state) {
        const int64_t rowid = 1 + rng() % kRecords;
        const Contact c = MakeContact(static_cast<int>(rng()));
        sqlite3_bind_text(st, 1, c.company.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, c.lname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, rowid);
        if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("update failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "synchronous_full" : "synchronous_off");
}
BENCHMARK(SqliteUpdate)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void SqliteDelete(benchmark::State& state) {
    sqlite3* db = SqlTable(state.range(0) != 0);
    sqlite3_stmt* st = nullptr;
    // The engine marks records deleted; the same here, by the flag its indexes filter on.
    sqlite3_prepare_v2(db, "UPDATE contact SET deleted=1 WHERE rowid=?1", -1, &st, nullptr);
    int64_t rowid = 1;
    for (auto _ : state) {
        sqlite3_bind_int64(st, 1, rowid);
        rowid += 7;
        if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("delete failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "synchronous_full" : "synchronous_off");
}
BENCHMARK(SqliteDelete)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void SqliteInsert(benchmark::State& state) {
    sqlite3* db = SqlTable(state.range(0) != 0);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO contact VALUES(?1,'000000','000000',?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,'notes',0)",
                       -1, &st, nullptr);
    int next = kRecords;
    for (auto _ : state) {
        const Contact c = MakeContact(next++);
        sqlite3_bind_text(st, 1, c.uid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, c.pub);
        const std::string* texts[] = {&c.user, &c.company,  &c.name,  &c.city,  &c.state,
                                      &c.zip,  &c.idstatus, &c.phone, &c.fname, &c.lname};
        for (int k = 0; k < 10; ++k) sqlite3_bind_text(st, 3 + k, texts[k]->c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "synchronous_full" : "synchronous_off");
}
BENCHMARK(SqliteInsert)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
