// Child program for the journal tests: opens a data file with its index and
// appends, replaces, deletes and recalls records (alone, in brackets or in a
// write run), with the write-fault hook set to fail or to kill it at a chosen
// write, or runs random changes until it is killed; plants journals that a
// hostile process could leave beside a table.
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "journal_format.h"
#include "testkit/child_loop.h"
#include "win32/fault_injection.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

using testkit::Arg;
using testkit::IntArg;

xbase::Engine g_engine;
std::unique_ptr<xbase::DataFile> g_data;
std::unique_ptr<xbase::IndexFile> g_index;

std::string Code(int rc) { return std::to_string(rc); }

xbase::DataFile& Data() {
    if (!g_data) throw std::runtime_error("not open");
    return *g_data;
}

void Fill(xbase::DataFile& f, const std::string& id, int status, const std::string& name, const std::string& city) {
    f.AssignText(*f.FieldByName("UNIQUE_ID"), id);
    f.AssignLong(*f.FieldByName("PUB_STATUS"), status);
    f.AssignText(*f.FieldByName("NAME"), name);
    f.AssignText(*f.FieldByName("CITY"), city);
}

int Append(const std::string& id, int status, const std::string& name, const std::string& city) {
    xbase::DataFile& f = Data();
    xbase::RecordImage image = f.NewImage();
    xbase::ScopedImage use(f, image);
    f.AppendStart();
    f.Blank();
    Fill(f, id, status, name, city);
    return f.Append();
}

// Changes record `recno` under its lock: "name" and "status" new values, or
// the deletion mark ('*' delete, ' ' recall).
int Change(int32_t recno, const std::string& what, const std::string& name, int status) {
    xbase::DataFile& f = Data();
    xbase::RecordImage image = f.NewImage();
    xbase::ScopedImage use(f, image);
    int rc = f.LockRecord(recno);
    if (rc != 0) return rc;
    rc = f.Go(recno);
    if (rc == 0) {
        if (what == "delete")
            f.Delete();
        else if (what == "recall")
            f.Recall();
        else {
            f.AssignText(*f.FieldByName("NAME"), name);
            f.AssignLong(*f.FieldByName("PUB_STATUS"), status);
        }
        rc = f.Write();
    }
    f.UnlockRecord(recno);
    return rc;
}

const char* kWords[] = {"alpha", "Beta", "gamma", "DELTA", "epsilon", "zeta", "Eta", "theta"};

// One random change: an append, an edit, a delete or a recall, now and then
// two of them in one bracket. Conflicts (a record another child holds) are
// passed over.
std::string Step(std::mt19937& rng, const std::string& who) {
    xbase::DataFile& f = Data();
    const int op = static_cast<int>(rng() % 100);
    const bool bracket = rng() % 10 == 0;
    const int32_t count = f.RecordCount();
    const int32_t recno = count > 0 ? 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count)) : 0;
    if (bracket && recno > 0) {
        // The record lock first, then the bracket.
        if (int rc = f.LockRecord(recno); rc != 0) return rc == xbase::kLocked ? "" : "lock " + Code(rc);
        if (int rc = f.BeginAtomic(); rc != 0) return "begin " + Code(rc);
        int rc = Append(who + std::to_string(rng() % 1000000), 1 + static_cast<int>(rng() % 3),
                        std::string(kWords[rng() % 8]) + " " + who, kWords[rng() % 8]);
        if (rc == 0)
            rc = Change(recno, "edit", std::string(kWords[rng() % 8]) + " pair", 1 + static_cast<int>(rng() % 3));
        const int end = rc == 0 ? f.CommitAtomic() : f.RollbackAtomic();
        f.UnlockRecord(recno);
        if (rc != 0 && rc != xbase::kLocked) return "bracket " + Code(rc);
        return end == 0 || rc != 0 ? "" : "commit " + Code(end);
    }
    int rc;
    if (op < 40 || count == 0) {
        rc = Append(who + std::to_string(rng() % 1000000), 1 + static_cast<int>(rng() % 3),
                    std::string(kWords[rng() % 8]) + " " + who, kWords[rng() % 8]);
    } else if (op < 70) {
        rc = Change(recno, "edit", std::string(kWords[rng() % 8]) + " " + who, 1 + static_cast<int>(rng() % 3));
    } else {
        rc = Change(recno, op < 85 ? "delete" : "recall", "", 0);
    }
    return rc == 0 || rc == xbase::kLocked ? "" : "change " + Code(rc);
}

}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_engine.settings().lock_attempts = 400;
        g_engine.settings().lock_retry_ms = 5;
        g_data = xbase::DataFile::Open(g_engine, Arg(a, 1));
        if (!g_data) return "error data " + Code(g_engine.error());
        g_index = xbase::IndexFile::Open(*g_data, Arg(a, 2), xbase::IndexOptions{64});
        return g_index ? std::string("ok") : "error index " + Code(g_engine.error());
    };
    c["close"] = [](const testkit::ChildArgs&) {
        g_index.reset();
        g_data.reset();
        return std::string("ok");
    };
    // fault <nth> <fail|sticky|kill|torn>; "count" counts writes without a fault.
    c["fault"] = [](const testkit::ChildArgs& a) {
        win32::WriteFault fault;
        const std::string& action = Arg(a, 2);
        fault.nth = action == "count" ? ~uint64_t{0} : static_cast<uint64_t>(IntArg(a, 1));
        fault.sticky = action == "sticky";
        fault.action = action == "kill"   ? win32::WriteFault::Action::kKill
                       : action == "torn" ? win32::WriteFault::Action::kKillTorn
                                          : win32::WriteFault::Action::kFail;
        win32::InjectWriteFault(fault);
        return std::string("ok");
    };
    c["attempts"] = [](const testkit::ChildArgs& a) {
        g_engine.settings().lock_attempts = IntArg(a, 1);
        return std::string("ok");
    };
    c["writes"] = [](const testkit::ChildArgs&) { return std::to_string(win32::CountedWrites()); };
    c["clearfault"] = [](const testkit::ChildArgs&) {
        win32::ClearWriteFault();
        return std::string("ok");
    };
    // append <id> <status> <name> <city>
    c["append"] = [](const testkit::ChildArgs& a) {
        return Code(Append(Arg(a, 1), IntArg(a, 2), Arg(a, 3), Arg(a, 4)));
    };
    // replace <recno> <name> <status> | delete <recno> | recall <recno>
    c["replace"] = [](const testkit::ChildArgs& a) {
        return Code(Change(IntArg(a, 1), "edit", Arg(a, 2), IntArg(a, 3)));
    };
    c["delete"] = [](const testkit::ChildArgs& a) { return Code(Change(IntArg(a, 1), "delete", "", 0)); };
    c["recall"] = [](const testkit::ChildArgs& a) { return Code(Change(IntArg(a, 1), "recall", "", 0)); };
    c["begin"] = [](const testkit::ChildArgs&) { return Code(Data().BeginAtomic()); };
    c["commit"] = [](const testkit::ChildArgs&) { return Code(Data().CommitAtomic()); };
    c["rollback"] = [](const testkit::ChildArgs&) { return Code(Data().RollbackAtomic()); };
    c["runbegin"] = [](const testkit::ChildArgs&) { return Code(Data().BeginWriteRun()); };
    c["runend"] = [](const testkit::ChildArgs&) { return Code(Data().EndWriteRun()); };
    c["lock"] = [](const testkit::ChildArgs& a) { return Code(Data().LockRecord(IntArg(a, 1))); };
    c["lockappend"] = [](const testkit::ChildArgs&) { return Code(Data().LockAppend()); };
    c["unlock"] = [](const testkit::ChildArgs&) { return Code(Data().Unlock()); };
    // get <recno>: the record's bytes as stored
    c["get"] = [](const testkit::ChildArgs& a) {
        xbase::DataFile& f = Data();
        xbase::RecordImage image = f.NewImage();
        xbase::ScopedImage use(f, image);
        const int rc = f.Go(IntArg(a, 1));
        if (rc != 0) return "error " + Code(rc);
        return std::string(reinterpret_cast<const char*>(image.bytes.data()), static_cast<size_t>(f.RecordWidth()));
    };
    c["count"] = [](const testkit::ChildArgs&) { return Code(Data().RecordCount()); };
    // check: the index against the records ("0" or "<code> <description>")
    c["check"] = [](const testkit::ChildArgs&) {
        if (!g_index) return std::string("error not open");
        std::string description;
        const int rc = g_index->Check(&description);
        return rc == 0 ? std::string("0") : Code(rc) + " " + description;
    };
    // work <steps> <seed> <who>
    c["work"] = [](const testkit::ChildArgs& a) {
        std::mt19937 rng(static_cast<uint32_t>(IntArg(a, 2)));
        const int steps = IntArg(a, 1);
        for (int i = 0; i < steps; ++i) {
            const std::string failure = Step(rng, Arg(a, 3));
            if (!failure.empty()) return "error " + failure;
        }
        return std::string("ok");
    };
    // setaside: the journals this process set aside, "<n>" then for each
    // " cut|refused"
    c["setaside"] = [](const testkit::ChildArgs&) {
        std::string out = std::to_string(g_engine.journals_set_aside().size());
        for (const xbase::JournalSetAside& note : g_engine.journals_set_aside())
            out += note.cut_short ? " cut" : " refused";
        return out;
    };
    // plant <journal> <new|old> <whole|badsum|short> <name>...: a journal with
    // a sealed first batch that names each <name> as files 1, 2, ... (the new
    // mark names the data file as file 0, by the journal's own name) and
    // would write "PLANTED!" over the start of each and cut it to 8 bytes.
    c["plant"] = [](const testkit::ChildArgs& a) {
        const std::string journal = Arg(a, 1);
        const bool old_mark = Arg(a, 2) == "old";
        const std::string damage = Arg(a, 3);
        std::vector<uint8_t> batch(xbase::detail::kJournalBatchHeader, 0);
        if (!old_mark) {
            const std::string bare = journal.substr(journal.find_last_of('/') + 1);
            xbase::detail::AppendJournalName(batch, 0, bare.substr(0, bare.size() - 4));
        }
        static const uint8_t kPlanted[8] = {'P', 'L', 'A', 'N', 'T', 'E', 'D', '!'};
        for (size_t i = 4; i < a.size(); ++i) {
            const int file = static_cast<int>(i) - 3;
            xbase::detail::AppendJournalName(batch, file, a[i]);
            xbase::detail::AppendJournalLength(batch, file, 8);
            xbase::detail::AppendJournalBytes(batch, file, 0, kPlanted, 8);
        }
        xbase::detail::SealJournalBatch(batch, 0, 0x5EED, old_mark);
        if (damage == "badsum") batch.back() ^= 0x40;
        if (damage == "short") batch.resize(xbase::detail::kJournalBatchHeader + (batch.size() - 32) / 2);
        std::ofstream out(journal, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(batch.data()), static_cast<std::streamsize>(batch.size()));
        return std::string(out.good() ? "ok" : "error write");
    };
    return testkit::RunChildLoop(c);
}
