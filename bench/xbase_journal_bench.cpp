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

#include "testkit/temp_folder.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

constexpr int kRecords = 20'000;

struct Column {
    const char* name;
    char type;
    int length;
};
// 599 bytes of fields plus the deletion byte.
const std::vector<Column> kLayout = {
    {"UNIQUE_ID", 'C', 12}, {"CTIME", 'C', 6},  {"ETIME", 'C', 6},  {"PUB_STATUS", 'N', 1}, {"USER", 'C', 12},
    {"COMPANY", 'C', 70},   {"NAME", 'C', 80},  {"CITY", 'C', 40},  {"STATE", 'C', 20},     {"ZIP", 'C', 12},
    {"IDSTATUS", 'C', 20},  {"PHONE", 'C', 42}, {"FNAME", 'C', 40}, {"LNAME", 'C', 50},     {"NOTES", 'C', 148},
};

const char* kLive = ".NOT.DELETED()";
const std::vector<xbase::TagSpec> kTags = {
    {"01COMPANY",
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-UPPER(SUBSTR(LNAME,1,70))-'\x1F'-UPPER(SUBSTR(FNAME,1,70))-'\x1F'-STR(PUB_"
     "STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"02L_NAME",
     "UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"03F_NAME",
     "UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"04CITY", "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"05STATE",
     "UPPER(SUBSTR(STATE,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"06ZIP",
     "UPPER(SUBSTR(ZIP,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"07PHONE", "SUBSTR(PHONE,1,19) -'\x1F'- UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID", kLive},
    {"08STATUS",
     "UPPER(SUBSTR(IDSTATUS,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"09PRIVATE", "USER+UNIQUE_ID", ".NOT.DELETED().AND.PUB_STATUS>1"},
    {"10FAST_NM", "UNIQUE_ID+STR(PUB_STATUS,1,0)+SUBSTR(NAME,1,100)", kLive},
    {"45RECID", "UNIQUE_ID", kLive},
    {"46DEL_REC", "UNIQUE_ID", "DELETED()"},
};

const char* kSqlIndexes[] = {
    "CREATE INDEX i01 ON contact(upper(company), upper(lname), upper(fname), pub, uid) WHERE deleted=0",
    "CREATE INDEX i02 ON contact(upper(lname), upper(fname), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i03 ON contact(upper(fname), upper(lname), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i04 ON contact(upper(city), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i05 ON contact(upper(state), upper(city), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i06 ON contact(upper(zip), upper(city), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i07 ON contact(substr(phone,1,19), upper(lname), pub, uid) WHERE deleted=0",
    "CREATE INDEX i08 ON contact(upper(idstatus), upper(company), upper(lname), pub, uid) WHERE deleted=0",
    "CREATE INDEX i09 ON contact(usr, uid) WHERE deleted=0 AND pub>1",
    "CREATE INDEX i10 ON contact(uid, pub, substr(name,1,100)) WHERE deleted=0",
    "CREATE INDEX i11 ON contact(uid) WHERE deleted=0",
    "CREATE INDEX i12 ON contact(uid) WHERE deleted=1",
};

// The run's folder, made at first use; destroyed at exit after everything made
// later (the files in it), which removes it.
const std::string& Folder() {
    static const testkit::TempDir dir("xbase_journal_bench");
    return dir.path().native();
}

struct Contact {
    std::string uid, user, company, name, city, state, zip, idstatus, phone, fname, lname;
    int pub;
};

std::string Id(int i) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s(12, '0');
    uint64_t v = static_cast<uint64_t>(i) * 2654435761u % 4000000007u;
    for (int k = 11; k >= 0; --k, v /= 36) s[static_cast<size_t>(k)] = digits[v % 36];
    return s;
}

Contact MakeContact(int i) {
    static const char* first[] = {"Anna", "Bert", "Carla", "Dieter", "Emma", "Frank", "Greta", "Hans", "Ines", "Jan"};
    static const char* last[] = {"Miller", "Smith", "Jones", "Brown", "Taylor", "Wilson", "Clark", "Young",
                                 "King",   "Scott", "Baker", "Adams", "Nelson", "Hill",   "Green"};
    static const char* cities[] = {"Boston", "Denver", "Austin", "Chicago", "Seattle", "Miami", "Phoenix", "Dallas"};
    std::mt19937 rng(static_cast<uint32_t>(i));
    Contact c;
    c.uid = Id(i);
    c.pub = 1 + static_cast<int>(rng() % 3);
    c.user = "USER" + std::to_string(rng() % 20);
    c.company = std::string(1, static_cast<char>('A' + rng() % 26)) + "company " + std::to_string(rng() % 5000);
    c.fname = first[rng() % 10];
    c.lname = last[rng() % 15] + std::to_string(rng() % 100);
    c.name = c.fname + " " + c.lname;
    c.city = cities[rng() % 8];
    c.state = "ST" + std::to_string(rng() % 50);
    c.zip = std::to_string(10000 + rng() % 89999);
    c.idstatus = (rng() % 2) ? "Customer" : "Prospect";
    c.phone = "(555) " + std::to_string(1000000 + rng() % 8999999);
    return c;
}

void Fill(xbase::DataFile& f, const Contact& c) {
    auto set = [&](const char* name, const std::string& v) { f.AssignText(*f.FieldByName(name), v); };
    set("UNIQUE_ID", c.uid);
    set("CTIME", "000000");
    set("ETIME", "000000");
    f.AssignLong(*f.FieldByName("PUB_STATUS"), c.pub);
    set("USER", c.user);
    set("COMPANY", c.company);
    set("NAME", c.name);
    set("CITY", c.city);
    set("STATE", c.state);
    set("ZIP", c.zip);
    set("IDSTATUS", c.idstatus);
    set("PHONE", c.phone);
    set("FNAME", c.fname);
    set("LNAME", c.lname);
    set("NOTES", "notes");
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
            Fill(*data, MakeContact(i));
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
        Fill(f, MakeContact(t.next_append++));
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
