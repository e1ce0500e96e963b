#pragma once
// What the two import benchmarks share: 100,000 contacts made from small
// vocabularies, a database made by the stand-in host (as a user's is, with
// the change log on), the import of a file into it as new contacts (the
// host's import, counts and summary included), and beside it the session's
// bulk add of the same records through the driver's database interface into
// a second database of the same kind (as session_bench adds them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host_exchange.h"
#include "host_session.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_value.h"

namespace bench_import {

constexpr int kRows = 100'000;
// The driver's bulk-update flags: the indexes rebuilt at the end, the cursor
// writes batched (the driver is loaded as a plug-in here, so its header's
// names are not at hand).
constexpr uint32_t kBulkReindex = 1, kBulkBatch = 2;

struct Person {
    std::string company, last, first, city, state, zip, results;
};

inline std::vector<Person> MakePeople() {
    std::mt19937 rng(7);
    static const char* companies[] = {"ACME", "BOLT", "CREST", "DUNE", "EMBER", "FJORD", "GLADE", "HARBOR"};
    static const char* cities[] = {"PARIS", "LYON", "NICE", "LILLE", "BREST", "DIJON"};
    std::vector<Person> people(kRows);
    for (int i = 0; i < kRows; ++i) {
        Person& p = people[static_cast<size_t>(i)];
        p.company = std::string(companies[rng() % 8]) + " " + std::to_string(rng() % 50000);
        p.last = "LAST" + std::to_string(rng() % 20000);
        p.first = "FIRST" + std::to_string(rng() % 3000);
        p.city = cities[rng() % 6];
        p.state = "ST" + std::to_string(rng() % 50);
        p.zip = std::to_string(10000 + rng() % 89999);
        p.results = "Met at the fair in " + p.city + ", call back about order " + std::to_string(rng() % 90000);
    }
    return people;
}

class Timer {
public:
    double Ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

inline int SetText(CVaultCursor& c, int32_t field, const std::string& text) {
    CVaultValue v;
    v.SetString(text.c_str());
    return c.SetFieldValue(field, v);
}

inline bool AddContact(CVaultDatabase& db, const Person& p) {
    CVaultContactCursor* c = nullptr;
    if (db.NewContactCursor(&c) != DAL_OK) return false;
    int status = c->Edit();
    CVaultValue v;
    v.SetId(CVaultId(1).GetText());
    if (status == DAL_OK) status = c->SetFieldValue(FLD_UNIQUE_ID, v);
    v.SetNumber(1);
    if (status == DAL_OK) status = c->SetFieldValue(FLD_ACCESS, v);
    for (const auto& [field, text] : {std::pair<int32_t, const std::string*>{FLD_CONTACT_COMPANY, &p.company},
                                      {FLD_CONTACT_LNAME, &p.last},
                                      {FLD_CONTACT_FNAME, &p.first},
                                      {FLD_CONTACT_CITY, &p.city},
                                      {FLD_CONTACT_STATE, &p.state},
                                      {FLD_CONTACT_ZIP, &p.zip},
                                      {FLD_CONTACT_LAST_RESULTS, &p.results}})
        if (status == DAL_OK) status = SetText(*c, field, *text);
    if (status == DAL_OK) status = SetText(*c, FLD_CONTACT_NAME, p.first + " " + p.last);
    status = status == DAL_OK ? c->EndEdit(1) : (c->EndEdit(0), status);
    db.ReleaseContactCursor(c);
    return status == DAL_OK;
}

inline std::string MakeFolder(const std::string& dir, const char* name) {
    const std::string path = dir + "/" + name;
    (void)std::system(("mkdir -p '" + path + "'").c_str());
    return path;
}

// The bulk add into one new database and the import of the file into
// another (with its change log on or off), timed in the same run; a failure
// is told to the benchmark.
inline void ImportBesideBulkAdd(benchmark::State& state, const std::string& dir, const std::vector<Person>& people,
                                const std::string& file, const std::vector<std::pair<std::string, std::string>>& map,
                                const host::ImportOptions& options, bool changeLog) {
    host::Session bulk(false, false), imported(false, false);
    if (bulk.Create(MakeFolder(dir, "bulk"), "Importer", "") != 0 ||
        imported.Create(MakeFolder(dir, "import"), "Importer", "") != 0)
        return state.SkipWithError("create failed");
    if (!changeLog) {
        // What the change log costs: the same run on a database that keeps none.
        CDalDatabase* db = imported.Db();
        if (db->BeginDefinitionEdit() != 0) return state.SkipWithError("no definition edit");
        const int off = db->SetTransactionLogOn(0);
        if (db->EndDefinitionEdit(off == 0) != 0 || off != 0) return state.SkipWithError("the log stays on");
    }

    CVaultDatabase* db = bulk.Db()->GetVaultDatabase();
    Timer add;
    (void)db->BeginBulkUpdate(kBulkReindex | kBulkBatch);
    for (const Person& p : people)
        if (!AddContact(*db, p)) return state.SkipWithError("an add failed");
    if (db->EndBulkUpdate() != DAL_OK) return state.SkipWithError("the bulk update failed");
    const double addMs = add.Ms();

    Timer import;
    const host::RunResult run = host::Import(imported, file, map, options);
    const double importMs = import.Ms();
    if (run.status != 0) return state.SkipWithError(run.message.c_str());
    const std::string wanted = std::to_string(kRows) + " contacts";
    if (run.summary.find(wanted) == std::string::npos) return state.SkipWithError(run.summary.c_str());
    state.counters["bulk_add_ms"] = addMs;
    state.counters["import_ms"] = importMs;
    state.counters["import_x_bulk_add"] = importMs / addMs;
    state.counters["rows_per_s"] = kRows / (importMs / 1000);
    state.SetLabel(run.summary.substr(run.summary.find(':') + 2));
}

}  // namespace bench_import
