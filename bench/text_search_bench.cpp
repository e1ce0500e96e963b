// The text search against grep on the same files: 100,000 contacts, each with
// one note whose text is kept in the blob store; one contact in a hundred has
// the word in its name and one note in a hundred has it in its text. The
// search reads every contact and every note once (record bytes and large
// values, folded to upper case); grep -c -i counts the lines of the contact
// file, the notes file and the blob store that hold the word. Times in
// milliseconds.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "standin/standin_host.h"
#include "store/encoding.h"
#include "store/strings.h"
#include "tables/contact_table.h"
#include "tables/text_search.h"
#include "testkit/temp_folder.h"
#include "win32/plugin_exports.h"

namespace {

constexpr int kContacts = 100'000;
constexpr const char kWord[] = "walrus";

struct Data {
    testkit::TempDir dir{"text_search_bench"};  // first made, last removed
    const std::string folder = dir.path().string();
    standin::StandinHost host;
    std::unique_ptr<CDbfDatabase> db;
    std::unique_ptr<CDbfContactTable> table;
    int expected = 0;

    Data() {
        static const Win32PluginExports strings = {
            WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
        win32::RegisterStaticModule(&strings);
        db = std::make_unique<CDbfDatabase>(&host);
        if (db->Create(CBedrockPath((folder + "/people").c_str())) != DAL_OK) std::abort();
        // The records go in through the engine with every tag kept, as a bulk
        // load puts them; the notes' texts go to the blob store.
        xbase::DataFile& contacts = *db->GetDataSlot(DBF_TABLE_CONTACT)->get();
        xbase::DataFile& notes = *db->GetDataSlot(DBF_TABLE_HISTORY)->get();
        CBlobStore& blobs = db->GetBlobStore();
        const xbase::Field* cid = contacts.FieldByName("UNIQUE_ID");
        const xbase::Field* cname = contacts.FieldByName("NAME");
        const xbase::Field* ccompany = contacts.FieldByName("COMPANY");
        const xbase::Field* caccess = contacts.FieldByName("PUB_STATUS");
        const xbase::Field* nid = notes.FieldByName("UNIQUE_ID");
        const xbase::Field* ncontact = notes.FieldByName("CONTACTID");
        const xbase::Field* ntext = notes.FieldByName("TEXT");
        const xbase::Field* nregarding = notes.FieldByName("REGARDING");
        if (!cid || !cname || !ccompany || !caccess || !nid || !ncontact || !ntext || !nregarding) std::abort();
        for (int i = 1; i <= kContacts; ++i) {
            char id[16], note[16];
            std::snprintf(id, sizeof id, "TS%010d", i);
            std::snprintf(note, sizeof note, "TN%010d", i);
            const bool named = i % 100 == 0, noted = i % 100 == 50;
            if (named || noted) ++expected;
            contacts.AppendStart();
            contacts.Blank();
            contacts.AssignText(*cid, id);
            contacts.AssignText(*cname, named ? "Mr Walrus " + std::to_string(i) : "Person " + std::to_string(i));
            contacts.AssignText(*ccompany, "Company " + std::to_string(i % 977));
            contacts.AssignLong(*caccess, 1);
            if (contacts.Append() < 0) std::abort();
            std::string text = "Called about the order number " + std::to_string(i * 7) +
                               ", asked for a new quote and a visit next week. ";
            if (noted) text += "Mentioned the walrus project again.";
            const LONG blob = blobs.Append(text.data(), static_cast<LONG>(text.size()));
            if (blob <= 0) std::abort();
            notes.AppendStart();
            notes.Blank();
            notes.AssignText(*nid, note);
            notes.AssignText(*ncontact, id);
            notes.AssignText(*ntext, EncodeInt6(blob));
            notes.AssignText(*nregarding, "Phone call");
            if (notes.Append() < 0) std::abort();
        }
        contacts.Flush();
        notes.Flush();
        blobs.Flush();
        table = std::make_unique<CDbfContactTable>(&db->GetServices());
    }
    ~Data() {
        table.reset();
        db->Close();
        db.reset();
    }
    std::string File(const char* extension) const { return folder + "/people" + extension; }
};

Data& Shared() {
    static Data data;
    return data;
}

void BM_TextSearchContactsAndNotes(benchmark::State& state) {
    Data& d = Shared();
    std::vector<int32_t> hits;
    for (auto _ : state) {
        const int status = DbfCollectTextHits(*d.table, d.db->GetServices(), DBF_TABLE_CONTACT, CString(kWord),
                                              CVaultSortOrder(), SEARCH_OWN_RECORDS | SEARCH_HISTORY, 0, hits);
        if (status != DAL_OK || static_cast<int>(hits.size()) != d.expected) state.SkipWithError("wrong hits");
    }
    state.counters["hits"] = static_cast<double>(hits.size());
    state.counters["records"] = 2.0 * kContacts;
}
BENCHMARK(BM_TextSearchContactsAndNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GrepCountSameFiles(benchmark::State& state) {
    Data& d = Shared();
    const std::string command = "grep -c -i -a " + std::string(kWord) + " '" + d.File(".dbf") + "' '" + d.File(".hdb") +
                                "' '" + d.File(".blb") + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) == -1) state.SkipWithError("grep did not run");
    }
    std::error_code ignored;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(d.File(".dbf"), ignored) +
                                                  std::filesystem::file_size(d.File(".hdb"), ignored) +
                                                  std::filesystem::file_size(d.File(".blb"), ignored));
}
BENCHMARK(BM_GrepCountSameFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
