// The stand-in host's scripted session at 100,000 contacts, through the
// client's database interface of the driver, beside SQLite doing the
// equivalent statements in the same run:
//   create      a new database (SQLite: the table and one index per contact tag)
//   bulk add    100,000 contacts in one bulk update (SQLite: one transaction);
//               bulk_end_ms is its end: the last batch written and the
//               indexes built
//   select      a selection sorted by company, to its first page of 20 rows
//   page        every page of 20 rows through the whole selection, each row's
//               fields read (SQLite: one ordered statement read 20 rows a page);
//               page_shown_ms again with the window told the two fields it
//               shows, so that its rows copy only those
//   edit        1,000 contacts found by id, one field changed and saved each
//   delete      1,000 contacts found by id and deleted (SQLite: by uid)
// Each benchmark runs the whole script once and reports each step's time in
// milliseconds as a counter.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_query.h"
#include "outside/vault/vault_value.h"
#include "store/strings.h"
#include "testkit/temp_folder.h"
#include "win32/plugin_exports.h"

namespace {

// Runs one scripted session of create, bulk add, sorted selection, paging, edits and deletes,
// first through the driver's cursors and tables and then through SQL statements. MakePeople and
// Picks use fixed seeds, so both sessions get the same names and touch the same positions in the
// list. Each step depends on the one before: the edits and deletes look up ids that the bulk add
// stored, and the paging goes on from the page the selection left. A step that fails or pages a
// wrong number of rows ends the benchmark with an error instead of a misleading time.
constexpr int kContacts = 100'000;
constexpr int kChanged = 1'000;
constexpr int kPage = 20;

// Field numbers as the driver's cursors, sort order and window take them. AddContact fills all of
// these, so a field added here for a later step needs a value there too.
enum : int32_t {
    F_ID = 1,
    F_CTIME = 2,
    F_ETIME = 3,
    F_ACCESS = 5,
    F_COMPANY = 25,
    F_NAME = 26,
    F_CITY = 30,
    F_STATE = 31,
    F_ZIP = 32,
    F_FIRST = 78,
    F_LAST = 79,
};

struct Person {
    std::string id, company, last, first, city, state, zip;
};

// Builds the whole list in memory before any timer starts. The ids come from CVaultId and the
// other fields from the seeded generator. The ids must be distinct, because the SQLite steps
// demand that an update or delete by uid changes exactly one row.
std::vector<Person> MakePeople() {
    std::mt19937 rng(7);
    static const char* companies[] = {"ACME", "BOLT", "CREST", "DUNE", "EMBER", "FJORD", "GLADE", "HARBOR"};
    static const char* cities[] = {"PARIS", "LYON", "NICE", "LILLE", "BREST", "DIJON"};
    std::vector<Person> people(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        Person& p = people[i];
        p.id = CVaultId(1).GetText();
        p.company = std::string(companies[rng() % 8]) + " " + std::to_string(rng() % 50000);
        p.last = "LAST" + std::to_string(rng() % 20000);
        p.first = "FIRST" + std::to_string(rng() % 3000);
        p.city = cities[rng() % 6];
        p.state = "ST" + std::to_string(rng() % 50);
        // Runs from 10000 to 99998, so the text has five digits throughout.
        p.zip = std::to_string(10000 + rng() % 89999);
    }
    return people;
}

// The contacts the edit and delete steps pick: distinct, spread over the set.
std::vector<int> Picks() {
    std::vector<int> all(kContacts);
    for (int i = 0; i < kContacts; ++i) all[i] = i;
    // Shuffling the positions 0 to 99,999 and keeping the first 2,000 gives distinct picks without
    // a search for repeats. Entries 0 to 999 are edited and 1,000 to 1,999 deleted, so no contact
    // is both.
    std::shuffle(all.begin(), all.end(), std::mt19937(11));
    all.resize(2 * kChanged);
    return all;
}

// Starts when it is constructed, so where a Timer is declared decides what its step includes. Ms
// does not stop it and can be read again later. The steady clock is not moved by changes to the
// system time.
class Timer {
public:
    Timer() : start_(std::chrono::steady_clock::now()) {}
    double Ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// ------------------------------------------------------------------ the driver

class QuietHost : public CVaultHost {
public:
    // The flags turn off driver messages and progress, neither of which belongs in a timed run
    // without a user.
    QuietHost() { m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES | VAULT_HOST_NO_PROGRESS; }
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
};

// An owner that does nothing: the callbacks return 0, except that SetNeedsRefresh hands back the
// flag it was given. The session reads its pages directly from the table and needs no news of
// changes.
class NoOwner : public CVaultListOwner {
public:
    int AfterAdd(int, int, int) override { return 0; }
    int AfterLink(int, int, int) override { return 0; }
    int AfterChange(int, int, int, int) override { return 0; }
    int AfterUnlink(int, int, int, int) override { return 0; }
    int AfterDelete(int, int, int) override { return 0; }
    int LoadPage(int, int) override { return 0; }
    int Reselect() override { return 0; }
    int SetNeedsRefresh(int flag) override { return flag; }
};

int Set(CVaultCursor& c, int32_t field, const std::string& text) {
    CVaultValue v;
    v.SetString(text.c_str());
    return c.SetFieldValue(field, v);
}

// Returns a copy, since the CString that holds the text ends with this function. The status of
// GetFieldValue is not passed on, so callers cannot tell a failed read by it.
std::string Get(CVaultCursor& c, int32_t field) {
    CVaultValue v;
    CString text;
    c.GetFieldValue(field, v);
    v.GetString(text);
    return text.GetString();
}

int Stamp(CVaultCursor& c, int32_t field, int32_t seconds) {
    CVaultValue v;
    // The type goes in with the number, so that the seconds are taken as a timestamp and not as a
    // plain number.
    v.SetNumber(seconds, VAL_TIMESTAMP);
    return c.SetFieldValue(field, v);
}

// Fills one new contact and saves it. Each call is made only while status is still DAL_OK, so the
// first failure skips the remaining fields and is the one kept. Once a cursor has been obtained,
// it is released on success and on failure alike.
bool AddContact(CVaultDatabase& db, const Person& p) {
    CVaultContactCursor* c = nullptr;
    if (db.NewContactCursor(&c) != DAL_OK) return false;
    int status = c->Edit();
    CVaultValue v;
    v.SetId(p.id.c_str());
    if (status == DAL_OK) status = c->SetFieldValue(F_ID, v);
    // The same value object is used again, now holding the number 1 in place of the id.
    v.SetNumber(1);
    if (status == DAL_OK) status = c->SetFieldValue(F_ACCESS, v);
    if (status == DAL_OK) status = Stamp(*c, F_CTIME, 1'700'000'000);
    if (status == DAL_OK) status = Stamp(*c, F_ETIME, 1'700'000'000);
    if (status == DAL_OK) status = Set(*c, F_COMPANY, p.company);
    if (status == DAL_OK) status = Set(*c, F_LAST, p.last);
    if (status == DAL_OK) status = Set(*c, F_FIRST, p.first);
    if (status == DAL_OK) status = Set(*c, F_NAME, p.first + " " + p.last);
    if (status == DAL_OK) status = Set(*c, F_CITY, p.city);
    if (status == DAL_OK) status = Set(*c, F_STATE, p.state);
    if (status == DAL_OK) status = Set(*c, F_ZIP, p.zip);
    // EndEdit(1) ends a complete edit, EndEdit(0) one that failed on the way. The comma expression
    // drops the result of EndEdit(0) and keeps the earlier error, so a contact that failed is
    // never reported as added.
    status = status == DAL_OK ? c->EndEdit(1) : (c->EndEdit(0), status);
    db.ReleaseContactCursor(c);
    return status == DAL_OK;
}

void BM_DriverSession(benchmark::State& state) {
    // Static, because the module is registered by its address and the table must stay valid while
    // the module is in use.
    static const Win32PluginExports exports = {
        WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
    HMODULE module = win32::RegisterStaticModule(&exports);
    const std::vector<Person> people = MakePeople();
    const std::vector<int> picks = Picks();
    for (auto _ : state) {
        const testkit::TempDir scratch("session_bench_dbf");  // removed after the database, also on a skip
        const std::string folder = scratch.path().string();
        // Declared before db, and so destroyed after it: the database object is created with a
        // pointer to this host.
        QuietHost host;
        std::unique_ptr<CVaultDatabase> db(DbfNewDatabaseObject(&host));
        const CBedrockPath path((folder + "/contacts.ddf").c_str());

        Timer create;
        if (db->Create(path) != DAL_OK) return state.SkipWithError("create failed");
        state.counters["create_ms"] = create.Ms();

        Timer bulk;
        // Must come before the first AddContact, and EndBulkUpdate after the last, for the
        // contacts to form one bulk update.
        db->BeginBulkUpdate(CDbfDatabase::BULK_UPDATE_REINDEX | CDbfDatabase::BULK_UPDATE_BATCH);
        for (const Person& p : people)
            if (!AddContact(*db, p)) return state.SkipWithError("an add failed");
        // A second timer inside the first: bulk keeps running, so bulk_add_ms already contains
        // bulk_end_ms and the two must not be added up.
        Timer end;
        if (db->EndBulkUpdate() != DAL_OK) return state.SkipWithError("the bulk update failed");
        state.counters["bulk_end_ms"] = end.Ms();
        state.counters["bulk_add_ms"] = bulk.Ms();

        CVaultContactTable* table = nullptr;
        NoOwner owner;
        // Started before the table is made, so select_ms covers making the table and building the
        // query as well as the selection itself.
        Timer select;
        if (db->NewContactTable(&table, kPage) != DAL_OK) return state.SkipWithError("no table");
        table->SetOwner(&owner);
        CVaultQuery query;
        // The same three keys, in the same order, lead the ORDER BY of the SQLite session.
        for (int32_t field : {F_COMPANY, F_LAST, F_FIRST}) query.GetSortOrder().Add(field, 1);
        int count = 0;
        const int selected = table->Select(&query, &count);
        if (selected != DAL_OK) {
            db->ReleaseContactTable(table);
            return state.SkipWithError(("the sorted selection failed: " + std::to_string(selected)).c_str());
        }
        state.counters["select_ms"] = select.Ms();

        // Every page, each row's fields read; with `shown`, the window is told
        // the two fields it shows and its rows copy only those.
        auto pageThrough = [&](bool shown) {
            const int32_t fields[] = {F_COMPANY, F_NAME};
            if (shown) {
                // The pass before left the window at the end of the selection, so it has to go
                // back to the first row or this pass would count almost nothing.
                int first = 0, fill = 0;
                (void)table->SetWindowFields(fields, 2, 0);
                (void)table->MoveFirst(&first, &fill, 0);
            }
            int rows = 0;
            // Index of the first row in the window that has not been counted yet. It is 0 for the
            // first page.
            int firstUnread = 0;
            for (;;) {
                const int fill = table->GetWindowFill(0);
                for (int row = firstUnread; row < fill; ++row) {
                    CVaultContactCursor* c = nullptr;
                    // Leaves only the row loop. The rows missed this way make the total too small,
                    // and the check after the passes reports it.
                    if (table->OpenCursorAt(row, &c, 0) != DAL_OK || !c) break;
                    benchmark::DoNotOptimize(Get(*c, F_COMPANY));
                    benchmark::DoNotOptimize(Get(*c, F_NAME));
                    ++rows;
                }
                // A window that is not full means that the selection has ended, so no further move
                // is tried.
                if (fill < kPage) break;
                int moved = -1;
                int newFill = 0;
                const int status = table->MoveNext(&moved, &newFill, 0);
                // DAL_PARTIAL still counts as a move as long as moved is above 0. Because moved
                // starts at -1, a call that leaves it unset also ends the loop.
                if ((status != DAL_OK && status != DAL_PARTIAL) || moved <= 0) break;
                // Rows kept from the page before stand at the front of the window. After a move of
                // 20 from a full window, reading starts at 0; after a move of 5, the first 15 rows
                // were already read, so it starts at row 15.
                firstUnread = fill > moved ? fill - moved : 0;
            }
            return rows;
        };
        Timer page;
        // Has to run before the pass with shown set, since nothing here lifts the limit to two
        // fields once SetWindowFields has set it.
        const int rows = pageThrough(false);
        state.counters["page_ms"] = page.Ms();
        Timer pageShown;
        const int rowsShown = pageThrough(true);
        state.counters["page_shown_ms"] = pageShown.Ms();
        // Both totals must be 100,000, so a time is not reported for a pass that skipped or
        // repeated rows. The table is released before either return.
        if (rowsShown != kContacts) {
            db->ReleaseContactTable(table);
            return state.SkipWithError(("paged rows, fields shown: " + std::to_string(rowsShown)).c_str());
        }
        db->ReleaseContactTable(table);
        if (rows != kContacts) return state.SkipWithError(("paged rows: " + std::to_string(rows)).c_str());

        Timer edit;
        for (int i = 0; i < kChanged; ++i) {
            CVaultContactCursor* c = nullptr;
            // Looking the contact up by id is part of each edit and is timed with it.
            int status = db->OpenContactCursorById(&c, people[picks[i]].id.c_str(), nullptr, nullptr);
            if (status == DAL_OK) status = c->Edit();
            if (status == DAL_OK) status = Set(*c, F_CITY, "ROUEN");
            // Moves the edit time 100 seconds past the value AddContact stored, so this field
            // changes along with the city.
            if (status == DAL_OK) status = Stamp(*c, F_ETIME, 1'700'000'100);
            if (status == DAL_OK) status = c->EndEdit(1);
            db->ReleaseContactCursor(c);
            if (status != DAL_OK) return state.SkipWithError("an edit failed");
        }
        state.counters["edit_ms"] = edit.Ms();

        Timer erase;
        // Starts where the edits stopped: the second thousand picks are all still present and
        // unedited.
        for (int i = kChanged; i < 2 * kChanged; ++i) {
            CVaultContactCursor* c = nullptr;
            int status = db->OpenContactCursorById(&c, people[picks[i]].id.c_str(), nullptr, nullptr);
            if (status == DAL_OK) status = c->Delete();
            db->ReleaseContactCursor(c);
            if (status != DAL_OK) return state.SkipWithError("a delete failed");
        }
        state.counters["delete_ms"] = erase.Ms();

        db->Close();
        db.reset();
    }
    FreeLibrary(module);
}
// A single iteration, because the counters are assigned and not summed: a second run of the script
// would overwrite the times of the first.
BENCHMARK(BM_DriverSession)->Unit(benchmark::kMillisecond)->Iterations(1);

// ------------------------------------------------------------------ SQLite

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    // A failure is printed and the session goes on; the row counts and change counts checked later
    // show its effect. The message was allocated by SQLite and has to go back through
    // sqlite3_free.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "?");
        sqlite3_free(error);
    }
}

void BM_SqliteSession(benchmark::State& state) {
    const std::vector<Person> people = MakePeople();
    const std::vector<int> picks = Picks();
    for (auto _ : state) {
        const testkit::TempDir scratch("session_bench_sql");
        const std::string folder = scratch.path().string();
        sqlite3* db = nullptr;

        // The same durability as the driver's files: written, not synced.
        Timer create;
        sqlite3_open((folder + "/contacts.sqlite").c_str(), &db);
        Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
        Exec(db,
             "CREATE TABLE contact(uid TEXT, ctime INTEGER, etime INTEGER, access INTEGER, company TEXT, name TEXT,"
             " last TEXT, first TEXT, city TEXT, state TEXT, zip TEXT)");
        // One index per contact tag the driver keeps.
        Exec(db,
             "CREATE INDEX c_company ON contact(upper(company), upper(last), upper(first), access, uid);"
             "CREATE INDEX c_last ON contact(upper(last), upper(first), upper(company), access, uid);"
             "CREATE INDEX c_first ON contact(upper(first), upper(last), upper(company), access, uid);"
             "CREATE INDEX c_city ON contact(upper(city), upper(company), access, uid);"
             "CREATE INDEX c_state ON contact(upper(state), upper(city), upper(company), access, uid);"
             "CREATE INDEX c_zip ON contact(upper(zip), upper(city), upper(company), access, uid);"
             "CREATE INDEX c_fast ON contact(uid, access, name);"
             "CREATE INDEX c_uid ON contact(uid);");
        state.counters["create_ms"] = create.Ms();

        Timer bulk;
        // The indexes already exist, so each insert keeps all eight up to date and bulk_add_ms
        // includes that work.
        Exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO contact(uid,ctime,etime,access,company,name,last,first,city,state,zip)"
                           " VALUES(?,1700000000,1700000000,1,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        for (const Person& p : people) {
            const std::string name = p.first + " " + p.last;
            sqlite3_bind_text(insert, 1, p.id.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, p.company.c_str(), -1, SQLITE_STATIC);
            // name lives only for this pass, so SQLite makes a copy. The other strings belong to
            // people, which outlives the statement, and are bound without one.
            sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, p.last.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, p.first.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, p.city.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 7, p.state.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 8, p.zip.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement has to be reset before new values can be bound to it for the next
            // contact.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
        state.counters["bulk_add_ms"] = bulk.Ms();

        // One statement walks the company index in order; each page is the
        // next 20 rows of it, as the driver's window walks its tag.
        const char* ordered =
            "SELECT company, name FROM contact"
            " ORDER BY upper(company), upper(last), upper(first), access, uid";
        sqlite3_stmt* walk = nullptr;
        int rows = 0;
        bool more = true;
        auto readPage = [&]() {
            int n = 0;
            // The page limit is tested first. In the other order a full page would step once more,
            // and the row fetched by that step would be lost.
            while (n < kPage && (more = sqlite3_step(walk) == SQLITE_ROW)) {
                benchmark::DoNotOptimize(sqlite3_column_text(walk, 0));
                benchmark::DoNotOptimize(sqlite3_column_text(walk, 1));
                ++n;
            }
            return n;
        };
        Timer select;
        sqlite3_prepare_v2(db, ordered, -1, &walk, nullptr);
        // The first page belongs to select_ms, as in the driver session, but its rows still count
        // toward the total. After 5,000 full pages more is still true, so one last call reads
        // nothing and ends the walk.
        rows += readPage();
        state.counters["select_ms"] = select.Ms();

        Timer page;
        while (more) rows += readPage();
        state.counters["page_ms"] = page.Ms();
        sqlite3_finalize(walk);
        if (rows != kContacts) return state.SkipWithError(("paged rows: " + std::to_string(rows)).c_str());

        // Each change in a transaction of its own, as each driver save stands alone.
        Timer edit;
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE contact SET city='ROUEN', etime=1700000100 WHERE uid=?", -1, &update, nullptr);
        for (int i = 0; i < kChanged; ++i) {
            sqlite3_bind_text(update, 1, people[picks[i]].id.c_str(), -1, SQLITE_STATIC);
            // SQLITE_DONE alone is not enough, since an update that finds no such uid also ends
            // that way. The change count shows that exactly one contact was touched.
            if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(db) != 1)
                return state.SkipWithError("an update failed");
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        state.counters["edit_ms"] = edit.Ms();

        Timer erase;
        sqlite3_stmt* remove = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM contact WHERE uid=?", -1, &remove, nullptr);
        for (int i = kChanged; i < 2 * kChanged; ++i) {
            sqlite3_bind_text(remove, 1, people[picks[i]].id.c_str(), -1, SQLITE_STATIC);
            // Here a change count of 1 shows that the contact was still there and that its uid was
            // unique.
            if (sqlite3_step(remove) != SQLITE_DONE || sqlite3_changes(db) != 1)
                return state.SkipWithError("a delete failed");
            sqlite3_reset(remove);
        }
        sqlite3_finalize(remove);
        state.counters["delete_ms"] = erase.Ms();

        // Comes after the insert, walk, update and remove statements have been finalized, as
        // sqlite3_close requires, and before scratch removes the folder.
        sqlite3_close(db);
    }
}
BENCHMARK(BM_SqliteSession)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
