// Contacts through strata on the real driver beside SQLite in the same run:
//   insert   N contacts, each a CContactRecord edit of ten fields and its end
//            (change log off, then on); SQLite: the same rows in one transaction
//   walk     every one of 100,000 contacts through the list cursor, each row's
//            company read; SQLite: a full scan reading the same column
//   paging   a list sorted by company: the first page of 20, then every page;
//            SQLite: ORDER BY with LIMIT/OFFSET and with keyset paging
// The walk and the paging run twice: with rows of whole records, and with the
// cursor told that it shows the company alone (`_shown` counters), so that
// the window copies only that field.
// Times are counters in milliseconds; every benchmark runs once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "strata/strata.h"
#include "testkit/temp_folder.h"

namespace {

constexpr int kWalked = 100'000;
constexpr int kPage = 20;
constexpr int32_t kFields[10] = {FLD_CONTACT_COMPANY,    FLD_CONTACT_FNAME,     FLD_CONTACT_LNAME,   FLD_CONTACT_CITY,
                                 FLD_CONTACT_STATE,      FLD_CONTACT_ZIP,       FLD_CONTACT_COUNTRY, FLD_CONTACT_TITLE,
                                 FLD_CONTACT_DEPARTMENT, FLD_CONTACT_SHORT_NAME};

struct Timer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

std::vector<std::vector<std::string>> MakeRows(int count) {
    std::mt19937 rng(7);
    static const char* companies[] = {"ACME", "BOLT", "CREST", "DUNE", "EMBER", "FJORD", "GLADE", "HARBOR"};
    std::vector<std::vector<std::string>> rows(static_cast<size_t>(count));
    for (auto& r : rows) {
        r = {std::string(companies[rng() % 8]) + " " + std::to_string(rng() % 50000),
             "FIRST" + std::to_string(rng() % 3000),
             "LAST" + std::to_string(rng() % 20000),
             "CITY" + std::to_string(rng() % 200),
             "ST" + std::to_string(rng() % 50),
             std::to_string(10000 + rng() % 89999),
             "COUNTRY" + std::to_string(rng() % 30),
             "TITLE" + std::to_string(rng() % 40),
             "DEPT" + std::to_string(rng() % 60),
             "S" + std::to_string(rng() % 90000)};
    }
    return rows;
}

// A database of the driver beside strata, without users (nobody fills a first
// user's record), the change log as asked.
class StrataDb {
public:
    StrataDb(const std::string& folder, int logOn) {
        const CDalDriver driver(CBedrockPath((std::string(DalDriverFolder()) + "dbfkeep.so").c_str()));
        db = std::make_unique<CDalDatabase>(driver, &host);
        ok = db->Create(CBedrockPath((folder + "/contacts.ddf").c_str()), "", "", nullptr) == 0 &&
             db->BeginDefinitionEdit() == 0 && db->SetTransactionLogOn(logOn) == 0 && db->EndDefinitionEdit(TRUE) == 0;
    }
    ~StrataDb() {
        if (db) (void)db->Close();  // the folder goes with the benchmark
    }
    bool Insert(const std::vector<std::vector<std::string>>& rows) {
        for (const auto& r : rows) {
            CContactRecord record(db.get());
            if (record.Edit() != 0) return false;
            for (int f = 0; f < 10; ++f)
                if (record.SetField(kFields[f], r[static_cast<size_t>(f)].c_str()) != 0) return false;
            if (record.EndEdit(TRUE) != 0) return false;
        }
        return true;
    }
    CDalCallback host;
    std::unique_ptr<CDalDatabase> db;
    bool ok = false;
};

void BM_StrataInsert(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto rows = MakeRows(count);
    for (auto _ : state) {
        const testkit::TempDir scratch("strata_contacts_bench");
        StrataDb s(scratch.path().string(), static_cast<int>(state.range(1)));
        if (!s.ok) return state.SkipWithError("create failed");
        Timer t;
        if (!s.Insert(rows)) return state.SkipWithError("an insert failed");
        state.counters["insert_ms"] = t.Ms();
    }
}
BENCHMARK(BM_StrataInsert)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->ArgNames({"contacts", "log"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

sqlite3* SqliteWith(const std::string& folder, const std::vector<std::vector<std::string>>& rows, double* ms) {
    sqlite3* db = nullptr;
    sqlite3_open((folder + "/contacts.sqlite").c_str(), &db);
    Exec(db,
         "CREATE TABLE contact(company, first, last, city, state, zip, country, title, dept, short);"
         "CREATE INDEX by_company ON contact(company)");
    Timer t;
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO contact VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (const auto& r : rows) {
        for (int f = 0; f < 10; ++f)
            sqlite3_bind_text(insert, f + 1, r[static_cast<size_t>(f)].c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    if (ms) *ms = t.Ms();
    return db;
}

void BM_SqliteInsert(benchmark::State& state) {
    const auto rows = MakeRows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const testkit::TempDir scratch("strata_contacts_bench_sqlite");
        double ms = 0;
        sqlite3_close(SqliteWith(scratch.path().string(), rows, &ms));
        state.counters["insert_ms"] = ms;
    }
}
BENCHMARK(BM_SqliteInsert)
    ->Arg(10'000)
    ->Arg(100'000)
    ->ArgName("contacts")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Reads each row's company page by page from the first page on; a last page
// that moved less than a page is read from its first unread row. The rows read.
int ReadPages(CContactList& list, CDalCursor& cursor, CString& company) {
    int seen = 0, firstUnread = 0;
    for (;;) {
        const int fill = list.GetCountNow();
        for (int i = firstUnread; i < fill; ++i) {
            (void)cursor[i]->GetField(FLD_CONTACT_COMPANY, company);
            ++seen;
        }
        const int moved = list.Move(-1);
        if (moved <= 0) return seen;
        firstUnread = fill > moved ? fill - moved : 0;
    }
}

// A full walk and every page of the sorted list, each row's company read; the
// cursor shows the company alone when `shown`.
void WalkAndPage(benchmark::State& state, CDalDatabase* db, bool shown) {
    const std::string suffix = shown ? "_shown" : "";
    const std::vector<int32_t> fields{FLD_CONTACT_COMPANY};
    {
        Timer t;
        CContactList list(db, FALSE, TRUE, 100, 1, 100);
        CDalCursor* cursor = list.GetMainCursor();
        if (shown) (void)cursor->SetShownFields(fields);
        (void)list.ClearSortOrder();
        if (list.AllRecords() < 0) return state.SkipWithError("the selection failed");
        int seen = 0;
        CString company;
        if (list.First() >= 0) seen = ReadPages(list, *cursor, company);
        state.counters["walk" + suffix + "_ms"] = t.Ms();
        state.counters["walked" + suffix] = seen;
    }
    {
        Timer t;
        CContactList list(db, FALSE, TRUE, kPage, 1, 100);
        CDalCursor* cursor = list.GetMainCursor();
        if (shown) (void)cursor->SetShownFields(fields);
        if (list.Refresh() < 0 || list.First() < 0) return state.SkipWithError("the sorted selection failed");
        state.counters["first_page" + suffix + "_ms"] = t.Ms();
        CString company;
        const int seen = ReadPages(list, *cursor, company);
        state.counters["all_pages" + suffix + "_ms"] = t.Ms();
        state.counters["paged" + suffix] = seen;
    }
}

// The walk and the paging share one database of 100,000 contacts, the log off.
void BM_StrataWalkAndPage(benchmark::State& state) {
    const auto rows = MakeRows(kWalked);
    for (auto _ : state) {
        const testkit::TempDir scratch("strata_contacts_bench_walk");
        StrataDb s(scratch.path().string(), 0);
        if (!s.ok || !s.Insert(rows)) return state.SkipWithError("the database could not be filled");
        WalkAndPage(state, s.db.get(), false);
        WalkAndPage(state, s.db.get(), true);
    }
}
BENCHMARK(BM_StrataWalkAndPage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteScanAndPage(benchmark::State& state) {
    const auto rows = MakeRows(kWalked);
    for (auto _ : state) {
        const testkit::TempDir scratch("strata_contacts_bench_scan");
        sqlite3* db = SqliteWith(scratch.path().string(), rows, nullptr);
        sqlite3_stmt* st = nullptr;
        {
            Timer t;
            sqlite3_prepare_v2(db, "SELECT company FROM contact", -1, &st, nullptr);
            int seen = 0;
            while (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(st, 0)), ++seen;
            sqlite3_finalize(st);
            state.counters["walk_ms"] = t.Ms();
            state.counters["walked"] = seen;
        }
        {
            // LIMIT/OFFSET: every page a statement of its own.
            Timer t;
            sqlite3_prepare_v2(db, "SELECT rowid, company FROM contact ORDER BY company LIMIT ? OFFSET ?", -1, &st,
                               nullptr);
            int seen = 0;
            for (int offset = 0;; offset += kPage) {
                sqlite3_bind_int(st, 1, kPage);
                sqlite3_bind_int(st, 2, offset);
                int n = 0;
                while (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(st, 1)), ++n;
                sqlite3_reset(st);
                if (offset == 0) state.counters["first_page_ms"] = t.Ms();
                seen += n;
                if (n < kPage) break;
            }
            sqlite3_finalize(st);
            state.counters["all_pages_offset_ms"] = t.Ms();
            state.counters["paged"] = seen;
        }
        {
            // Keyset: every page starts after the last row of the one before.
            Timer t;
            sqlite3_prepare_v2(db,
                               "SELECT rowid, company FROM contact WHERE (company, rowid) > (?, ?) "
                               "ORDER BY company, rowid LIMIT ?",
                               -1, &st, nullptr);
            std::string lastCompany;
            sqlite3_int64 lastRow = -1;
            for (;;) {
                sqlite3_bind_text(st, 1, lastCompany.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(st, 2, lastRow);
                sqlite3_bind_int(st, 3, kPage);
                int n = 0;
                while (sqlite3_step(st) == SQLITE_ROW) {
                    lastRow = sqlite3_column_int64(st, 0);
                    lastCompany = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                    ++n;
                }
                sqlite3_reset(st);
                if (n < kPage) break;
            }
            sqlite3_finalize(st);
            state.counters["all_pages_keyset_ms"] = t.Ms();
        }
        sqlite3_close(db);
    }
}
BENCHMARK(BM_SqliteScanAndPage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
