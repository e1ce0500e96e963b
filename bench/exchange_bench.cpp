// Exchange runs on the real driver as the stand-in host drives them, each
// beside a peer in the same run:
//   receive   N contacts, each with two notes and an e-mail address, from a
//             packet into an empty database and again into the database that
//             holds them (forced), beside saving the same records directly
//             through strata (goal: at most 2x); the packet's initial send
//             beside a plain sequential scan of the contacts with their
//             notes and addresses
//   initial   the initial send of N such contacts alone, beside the same
//             scan (goal: within 2x)
//   changes   a changes send over E log entries (entries/s, bytes/s)
//   changed   N contacts changed in the sender: the changes send and its
//             receive into a partner holding them, beside a merge file of
//             the same contacts written and merged into another database
//             holding them (records/s)
//   import    a 100,000-row CSV into the contacts through textimport, as new
//             records and merged, beside the sqlite3 shell's .import of the
//             same file into a table of the same columns
// Times are counters in milliseconds; every benchmark runs once.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_session.h"
#include "exchange/exchange_helpers.h"
#include "exchange/sync_packet.h"
#include "host_exchange.h"
#include "host_session.h"
#include "testkit/temp_folder.h"
#include "win32/ui_script.h"

namespace {

struct Timer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

int64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

std::string Folder(const testkit::TempDir& dir, const char* name) {
    const std::string path = (dir.path() / name).string();
    (void)std::system(("mkdir -p '" + path + "'").c_str());
    return path;
}

std::string Company(int i) {
    static const char* names[] = {"ACME", "BOLT", "CREST", "DUNE", "EMBER", "FJORD", "GLADE", "HARBOR"};
    return std::string(names[i % 8]) + " " + std::to_string(i);
}

// N contacts with two notes and an address each, saved through strata; false
// when a save failed.
bool Fill(host::Session& s, int count) {
    for (int i = 0; i < count; ++i) {
        std::string id, note, mail;
        if (s.AddContact({{FLD_CONTACT_COMPANY, Company(i)},
                          {FLD_CONTACT_LNAME, "LAST" + std::to_string(i % 20000)},
                          {FLD_CONTACT_FNAME, "FIRST" + std::to_string(i % 3000)},
                          {FLD_CONTACT_CITY, "CITY" + std::to_string(i % 200)}},
                         id) != 0)
            return false;
        if (s.AddNote(id, "Called about order " + std::to_string(i), note) != 0 ||
            s.AddNote(id, "Sent the quote for " + std::to_string(i), note) != 0 ||
            s.AddEmail(id, "contact" + std::to_string(i) + "@example.com", "Internet", true, mail) != 0)
            return false;
    }
    return true;
}

void BM_Receive(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const testkit::TempDir dir("exchange_bench");
        host::Session a(false, false), b(false, false);
        if (a.Create(Folder(dir, "a"), "Sender", "") != 0 || b.Create(Folder(dir, "b"), "Receiver", "") != 0)
            return state.SkipWithError("create failed");
        Timer direct;
        if (!Fill(a, count)) return state.SkipWithError("a save failed");
        state.counters["direct_saves_ms"] = direct.Ms();

        Timer scan;
        std::vector<std::string> lines;
        if (host::DumpRecords(a, lines) != 0) return state.SkipWithError("the scan failed");
        state.counters["scan_ms"] = scan.Ms();

        const std::string packet = (dir.path() / "p1.syn").string();
        if (host::SyncSetup(a, "Receiver").status != 0) return state.SkipWithError("set-up failed");
        Timer send;
        if (host::SyncSend(a, "Receiver", packet).status != 0) return state.SkipWithError("the send failed");
        state.counters["initial_send_ms"] = send.Ms();
        state.counters["packet_mb"] = static_cast<double>(FileSize(packet)) / 1e6;

        Timer empty;
        if (host::SyncReceive(b, packet, "Sender", false).status != 0) return state.SkipWithError("the receive failed");
        state.counters["receive_empty_ms"] = empty.Ms();

        Timer matching;
        CSyncPacketReader again(b.Db());
        again.SetForce(1);
        if (!again.Open(packet.c_str()) || !again.Receive()) return state.SkipWithError("the second receive failed");
        state.counters["receive_matching_ms"] = matching.Ms();
        state.counters["empty_x_direct"] = state.counters["receive_empty_ms"] / state.counters["direct_saves_ms"];
        state.counters["matching_x_direct"] = state.counters["receive_matching_ms"] / state.counters["direct_saves_ms"];
        state.counters["send_x_scan"] = state.counters["initial_send_ms"] / state.counters["scan_ms"];
    }
}
BENCHMARK(BM_Receive)->Arg(10'000)->Arg(50'000)->ArgName("contacts")->Unit(benchmark::kMillisecond)->Iterations(1);

// The initial send alone, beside the plain scan of the records it sends
// (goal: within 2x): the scan runs before and after the send and the faster
// of the two counts, so that neither side has the colder cache.
void BM_InitialSend(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const testkit::TempDir dir("exchange_bench");
        host::Session a(false, false);
        if (a.Create(Folder(dir, "a"), "Sender", "") != 0) return state.SkipWithError("create failed");
        if (!Fill(a, count)) return state.SkipWithError("a save failed");
        if (host::SyncSetup(a, "First").status != 0) return state.SkipWithError("set-up failed");
        std::vector<host::ChangeRow> rows;
        if (a.ReadChanges(rows) != 0) return state.SkipWithError("the log cannot be read");
        std::vector<std::string> lines;
        Timer before;
        if (host::DumpRecords(a, lines) != 0) return state.SkipWithError("the scan failed");
        const double scanBefore = before.Ms();
        const std::string packet = (dir.path() / "p1.syn").string();
        Timer send;
        if (host::SyncSend(a, "First", packet).status != 0) return state.SkipWithError("the send failed");
        const double sendMs = send.Ms();
        Timer after;
        if (host::DumpRecords(a, lines) != 0) return state.SkipWithError("the scan failed");
        const double scanMs = std::min(scanBefore, after.Ms());
        state.counters["log_entries"] = static_cast<double>(rows.size());
        state.counters["records"] = static_cast<double>(lines.size());
        state.counters["scan_ms"] = scanMs;
        state.counters["initial_send_ms"] = sendMs;
        state.counters["packet_mb"] = static_cast<double>(FileSize(packet)) / 1e6;
        state.counters["send_x_scan"] = sendMs / scanMs;
    }
}
BENCHMARK(BM_InitialSend)->Arg(10'000)->Arg(50'000)->ArgName("contacts")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChangesSend(benchmark::State& state) {
    const int wanted = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const testkit::TempDir dir("exchange_bench");
        host::Session a(false, false);
        if (a.Create(Folder(dir, "a"), "Sender", "") != 0) return state.SkipWithError("create failed");
        if (host::SyncSetup(a, "Partner").status != 0 ||
            host::SyncSend(a, "Partner", (dir.path() / "p1.syn").string()).status != 0)
            return state.SkipWithError("the initial send failed");
        std::vector<host::ChangeRow> before;
        if (a.ReadChanges(before) != 0) return state.SkipWithError("the log cannot be read");
        // Contacts are added and changed one field at a time until the log
        // holds the entries wanted after the initial send.
        std::vector<std::string> ids;
        int entries = 0, nextCount = 1;
        for (int i = 0; entries < wanted; ++i) {
            std::string id;
            if (i % 4 == 0 || ids.empty()) {
                if (a.AddContact({{FLD_CONTACT_COMPANY, Company(i)}}, id) != 0)
                    return state.SkipWithError("an add failed");
                ids.push_back(id);
            } else if (a.EditContact(ids[static_cast<size_t>(i) % ids.size()],
                                     {{FLD_CONTACT_CITY, "CITY" + std::to_string(i)}}) != 0) {
                return state.SkipWithError("an edit failed");
            }
            if (i + 1 < nextCount) continue;
            // The log is counted again when half of what is missing should
            // have been made, so that the count ends close to the one wanted.
            std::vector<host::ChangeRow> rows;
            if (a.ReadChanges(rows) != 0) return state.SkipWithError("the log cannot be read");
            entries = static_cast<int>(rows.size() - before.size());
            const double perStep = entries > 0 ? static_cast<double>(entries) / (i + 1) : 1;
            nextCount = i + 1 + std::max(1, static_cast<int>((wanted - entries) / perStep / 2));
        }
        const std::string packet = (dir.path() / "p2.syn").string();
        Timer send;
        if (host::SyncSend(a, "Partner", packet).status != 0) return state.SkipWithError("the send failed");
        const double ms = send.Ms();
        state.counters["entries"] = entries;
        state.counters["send_ms"] = ms;
        state.counters["entries_per_s"] = entries / (ms / 1000);
        state.counters["bytes_per_s"] = static_cast<double>(FileSize(packet)) / (ms / 1000);
        state.counters["packet_mb"] = static_cast<double>(FileSize(packet)) / 1e6;
    }
}
BENCHMARK(BM_ChangesSend)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->ArgName("entries")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// N contacts held by the sender and two receivers, every one of them
// changed in the sender: the changes send and their receive into one
// receiver, beside a merge file of the same contacts written from the sender
// and merged into the other; records/s.
void BM_ChangedContacts(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const testkit::TempDir dir("exchange_bench");
        host::Session a(false, false), b(false, false), c(false, false);
        if (a.Create(Folder(dir, "a"), "Sender", "") != 0 || b.Create(Folder(dir, "b"), "Receiver", "") != 0 ||
            c.Create(Folder(dir, "c"), "Merger", "") != 0)
            return state.SkipWithError("create failed");
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            std::string id;
            if (a.AddContact({{FLD_CONTACT_COMPANY, Company(i)}, {FLD_CONTACT_CITY, "CITY" + std::to_string(i % 200)}},
                             id) != 0)
                return state.SkipWithError("an add failed");
            ids.push_back(id);
        }
        const std::string first = (dir.path() / "p1.syn").string();
        if (host::SyncSetup(a, "Receiver").status != 0 || host::SyncSend(a, "Receiver", first).status != 0 ||
            host::SyncReceive(b, first, "Sender", false).status != 0 ||
            host::SyncReceive(c, first, "Sender", false).status != 0)
            return state.SkipWithError("the initial exchange failed");
        for (int i = 0; i < count; ++i)
            if (a.EditContact(ids[static_cast<size_t>(i)], {{FLD_CONTACT_CITY, "MOVED" + std::to_string(i)}}) != 0)
                return state.SkipWithError("an edit failed");

        const std::string packet = (dir.path() / "p2.syn").string();
        Timer send;
        if (host::SyncSend(a, "Receiver", packet).status != 0) return state.SkipWithError("the send failed");
        const double sendMs = send.Ms();
        Timer receive;
        if (host::SyncReceive(b, packet, "", false).status != 0) return state.SkipWithError("the receive failed");
        const double receiveMs = receive.Ms();

        const std::string merge = (dir.path() / "all.mrg").string();
        Timer write;
        if (host::MergeWrite(a, merge).status != 0) return state.SkipWithError("the merge write failed");
        const double writeMs = write.Ms();
        Timer apply;
        if (host::MergeApply(c, merge).status != 0) return state.SkipWithError("the merge apply failed");
        const double applyMs = apply.Ms();

        state.counters["send_ms"] = sendMs;
        state.counters["send_records_per_s"] = count / (sendMs / 1000);
        state.counters["receive_ms"] = receiveMs;
        state.counters["receive_records_per_s"] = count / (receiveMs / 1000);
        state.counters["merge_write_ms"] = writeMs;
        state.counters["merge_write_records_per_s"] = count / (writeMs / 1000);
        state.counters["merge_apply_ms"] = applyMs;
        state.counters["merge_apply_records_per_s"] = count / (applyMs / 1000);
        state.counters["packet_mb"] = static_cast<double>(FileSize(packet)) / 1e6;
        state.counters["merge_mb"] = static_cast<double>(FileSize(merge)) / 1e6;
    }
}
BENCHMARK(BM_ChangedContacts)->Arg(10'000)->ArgName("contacts")->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kRows = 100'000;
const char kHeader[] = "Company,Last Name,First Name,City,State,Zip Code,Title";

std::string WriteCsv(const testkit::TempDir& dir) {
    const std::string path = (dir.path() / "people.csv").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    std::fprintf(f, "%s\r\n", kHeader);
    for (int i = 0; i < kRows; ++i)
        std::fprintf(f, "\"%s, Inc\",LAST%d,FIRST%d,CITY%d,ST%d,%05d,TITLE%d\r\n", Company(i).c_str(), i % 20000,
                     i % 3000, i % 200, i % 50, 10000 + i % 89999, i % 40);
    std::fclose(f);
    return path;
}

void BM_CsvImport(benchmark::State& state) {
    const bool merged = state.range(0) != 0;
    for (auto _ : state) {
        const testkit::TempDir dir("exchange_bench");
        const std::string csv = WriteCsv(dir);
        host::Session a(false, false);
        if (csv.empty() || a.Create(Folder(dir, "a"), "Importer", "") != 0) return state.SkipWithError("set-up failed");
        // The file's first line names the columns: the options dialog is
        // answered so that it is not imported.
        win32::AddUiScript("dialog 129 click 1005\ndialog 129 enter\n");
        Timer import;
        const host::RunResult run = host::Import(a, csv, {}, !merged, true);
        const double ms = import.Ms();
        if (run.status != 0) return state.SkipWithError(run.message.c_str());
        state.counters["import_ms"] = ms;
        state.counters["rows_per_s"] = kRows / (ms / 1000);
        state.SetLabel(run.summary);
    }
}
BENCHMARK(BM_CsvImport)->Arg(0)->Arg(1)->ArgName("merged")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteShellImport(benchmark::State& state) {
    for (auto _ : state) {
        const testkit::TempDir dir("exchange_bench_sqlite");
        const std::string csv = WriteCsv(dir), db = (dir.path() / "people.sqlite").string();
        const std::string command = "sqlite3 '" + db +
                                    "' \"CREATE TABLE contact(company, lname, fname, city, state, zip, title)\" "
                                    "\".import --csv --skip 1 '" +
                                    csv + "' contact\"";
        Timer import;
        if (std::system(command.c_str()) != 0) return state.SkipWithError("the sqlite3 shell failed");
        const double ms = import.Ms();
        state.counters["import_ms"] = ms;
        state.counters["rows_per_s"] = kRows / (ms / 1000);
    }
}
BENCHMARK(BM_SqliteShellImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (!UseBenchSession("exchange_bench")) return 1;
    BedrockSetPasswordHashCost(1, 8);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
