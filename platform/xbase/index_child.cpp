// Child program for the index tests between processes: opens a data file with
// its index and appends, edits, deletes and recalls records, or answers
// questions about a tag, when told to.
#include <memory>
#include <random>
#include <string>

#include "testkit/child_loop.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

// Keeps one engine and at most one data file and index open between commands, so that a test can
// drive this process as a separate user of the same files. main fills a table of named commands
// and hands it to the loop; open has to succeed before the others do anything useful. Each command
// answers with one string: ok, a number, or a text starting with error.
xbase::Engine g_engine;
std::unique_ptr<xbase::DataFile> g_data;
// Declared after the data file it was opened on, so it is destroyed first at exit.
std::unique_ptr<xbase::IndexFile> g_index;

std::string Code(int rc) { return std::to_string(rc); }

// Mixed upper and lower case varies the key order; the draws use % 8, so the count must stay
// eight.
const char* kWords[] = {"alpha", "Beta", "gamma", "DELTA", "epsilon", "zeta", "Eta", "theta"};

// One random change: an append (40%), an edit (30%), a delete or a recall,
// each record change under its record lock.
std::string Step(std::mt19937& rng, const std::string& who) {
    xbase::DataFile& f = *g_data;
    xbase::RecordImage image = f.NewImage();
    // Declared after the image, so it ends before the image it refers to.
    xbase::ScopedImage use(f, image);
    const xbase::Field* name = f.FieldByName("NAME");
    const xbase::Field* city = f.FieldByName("CITY");
    const xbase::Field* status = f.FieldByName("PUB_STATUS");
    const xbase::Field* id = f.FieldByName("UNIQUE_ID");
    // 0 to 39 appends, 40 to 69 edits, 70 to 84 deletes, 85 to 99 recalls; an empty file always
    // gets an append. Later draws depend on the record count and on refused locks, so a seed alone
    // does not fix the sequence while other processes work.
    const int op = static_cast<int>(rng() % 100);
    const int32_t count = f.RecordCount();
    if (op < 40 || count == 0) {
        f.AppendStart();
        f.Blank();
        f.AssignText(*name, std::string(kWords[rng() % 8]) + " " + who);
        f.AssignText(*city, kWords[rng() % 8]);
        f.AssignLong(*status, static_cast<long>(1 + rng() % 3));
        f.AssignText(*id, who + std::to_string(rng() % 1000000));
        const int rc = f.Append();
        return rc == 0 ? "" : "append " + Code(rc);
    }
    // Record numbers start at 1: with 5 records a draw of 12 gives 12 % 5 + 1 = 3. The empty file
    // was dealt with above, so the divisor is not zero.
    const int32_t recno = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
    int rc = f.LockRecord(recno);
    // Another process holding the record is expected here; the step passes without a change and is
    // no failure.
    if (rc == xbase::kLocked) return "";
    if (rc != 0) return "lock " + Code(rc);
    // Read only once the lock is held, so that fields not assigned below are written back as the
    // last writer left them.
    rc = f.Go(recno);
    if (rc == 0) {
        if (op < 70) {
            f.AssignText(*name, std::string(kWords[rng() % 8]) + " " + who);
            f.AssignLong(*status, static_cast<long>(1 + rng() % 3));
        } else if (op < 85) {
            f.Delete();
        } else {
            f.Recall();
        }
        rc = f.Write();
    }
    // The lock is given back even when reading or writing failed; that earlier error is then the
    // one reported.
    const int urc = f.UnlockRecord(recno);
    if (rc != 0) return "write " + Code(rc);
    return urc == 0 ? "" : "unlock " + Code(urc);
}

}  // namespace

int main() {
    testkit::ChildCommands commands;
    commands["open"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 3) return std::string("error usage: open <data> <index>");
        // 200 tries with 5 ms between them wait about a second, set before either file is opened.
        g_engine.settings().lock_attempts = 200;
        g_engine.settings().lock_retry_ms = 5;
        g_data = xbase::DataFile::Open(g_engine, a[1]);
        if (!g_data) return "error data " + Code(g_engine.error());
        // If this fails the data file stays open, so record commands still work while count
        // answers with an error.
        g_index = xbase::IndexFile::Open(*g_data, a[2]);
        return g_index ? std::string("ok") : "error index " + Code(g_engine.error());
    };
    // work <steps> <seed> <who>
    commands["work"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 4 || !g_data) return std::string("error usage");
        // The arguments proper start at a[1].
        std::mt19937 rng(static_cast<uint32_t>(std::stoul(a[2])));
        const int steps = std::stoi(a[1]);
        for (int i = 0; i < steps; ++i) {
            const std::string failure = Step(rng, a[3]);
            if (!failure.empty()) return "error " + failure;
        }
        return std::string("ok");
    };
    // append <name>: one record with that name
    commands["append"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 2 || !g_data) return std::string("error usage");
        xbase::DataFile& f = *g_data;
        xbase::RecordImage image = f.NewImage();
        xbase::ScopedImage use(f, image);
        f.AppendStart();
        // Fields not assigned below, such as CITY, stay blank.
        f.Blank();
        f.AssignText(*f.FieldByName("NAME"), a[1]);
        f.AssignLong(*f.FieldByName("PUB_STATUS"), 1);
        const int rc = f.Append();
        return rc == 0 ? std::string("ok") : "error " + Code(rc);
    };
    // delete <recno>: that record marked deleted, under its record lock
    commands["delete"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 2 || !g_data) return std::string("error usage");
        xbase::DataFile& f = *g_data;
        xbase::RecordImage image = f.NewImage();
        xbase::ScopedImage use(f, image);
        const int32_t recno = std::stoi(a[1]);
        int rc = f.LockRecord(recno);
        // Unlike in Step, a record locked elsewhere is an error, since the caller asked for this
        // very record.
        if (rc != 0) return "error lock " + Code(rc);
        rc = f.Go(recno);
        if (rc == 0) {
            f.Delete();
            rc = f.Write();
        }
        const int urc = f.UnlockRecord(recno);
        return rc == 0 && urc == 0 ? std::string("ok") : "error " + Code(rc != 0 ? rc : urc);
    };
    commands["count"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 2 || !g_index) return std::string("error usage");
        xbase::Tag* tag = g_index->TagByName(a[1]);
        return tag ? std::to_string(tag->Count()) : std::string("error tag");
    };
    commands["reindex"] = [](const testkit::ChildArgs&) {
        // The answer is the bare result code, so success does not read ok as it does for the
        // record commands.
        return g_index ? Code(g_index->Reindex()) : std::string("error");
    };
    commands["refresh"] = [](const testkit::ChildArgs&) {
        return g_index ? Code(g_index->Refresh()) : std::string("error");
    };
    commands["close"] = [](const testkit::ChildArgs&) {
        // The index goes before the data file it was opened on.
        g_index.reset();
        g_data.reset();
        return std::string("ok");
    };
    return testkit::RunChildLoop(commands);
}
