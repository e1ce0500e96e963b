// The other process of the factory tests: a database of its own on the same
// files, reached only through the client's database interface.
//
// As a command loop (no arguments), on a manual clock:
//   open <path>            -> the status of Open; a contact table of page size 3 is made
//   add <name> <company>   -> "0 <id>" or the failure
//   rename <id> <name>     -> the status of the edit
//   delete <id>            -> the status of the deletion
//   addwith <field>=<text> ...       -> "0 <id>" or the failure (texts by field id)
//   edit <id> <field>=<text> ...     -> the status of one edit that sets them all
//   fault <nth> <kill|torn>          -> "ok": the process ends at its nth write
//                                       from now (torn: after half of it)
//   writes                 -> the writes counted since the fault was armed; disarms it
//   list <company>         -> "0 <name/id,...>" (select sorted by name and page) or the failure
//   stamps <id>            -> "<record number> <CTIME> <ETIME>" of the contact
//   poll                   -> moves the clock past the poll interval; the status of PollChanges
//   close                  -> releases the table; the status of Close
// As a burst: factories_child burst <path> <company> <prefix> <count>
//   adds the contacts <prefix>0 .. <prefix><count-1> on the real clock, at the
//   same time as other processes, taking a refused lock again; exits 0 when
//   every one was stored.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "driver/database.h"
#include "driver/factories_test_support.h"
#include "outside/vault/vault_host.h"
#include "testkit/child_loop.h"
#include "testkit/manual_clock.h"
#include "win32/fault_injection.h"

namespace {

using namespace factoriestest;

class QuietHost : public CVaultHost {
public:
    QuietHost() { m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES | VAULT_HOST_NO_PROGRESS; }
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
};

bool IsLockRefusal(int status) {
    return status == DAL_RECORD_LOCKED || status == DAL_LOCK_FAILED || status == DAL_DB_LOCKED;
}

int Burst(const std::string& path, const std::string& company, const std::string& prefix, int count) {
    QuietHost host;
    std::unique_ptr<CVaultDatabase> db(DbfNewDatabaseObject(&host));
    if (!db || db->Open(CBedrockPath(path.c_str())) != DAL_OK) return 2;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        int status = DAL_ERROR;
        for (int attempt = 0; attempt < 50; ++attempt) {
            status = AddContact(*db, prefix + std::to_string(i), company, nullptr);
            if (!IsLockRefusal(status)) break;
        }
        if (status != DAL_OK) {
            std::fprintf(stderr, "burst: %s%d failed with %d\n", prefix.c_str(), i, status);
            ++failed;
        }
    }
    db->Close();
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "burst") return Burst(argv[2], argv[3], argv[4], std::atoi(argv[5]));

    testkit::ManualClock clock;
    testkit::ScopedManualClock installed(clock);
    QuietHost host;
    std::unique_ptr<CVaultDatabase> db(DbfNewDatabaseObject(&host));
    CVaultContactTable* table = nullptr;
    CountingOwner owner;

    auto arg = [](const testkit::ChildArgs& args, size_t i) { return i < args.size() ? args[i] : std::string(); };
    testkit::ChildCommands commands;
    commands["open"] = [&](const testkit::ChildArgs& args) {
        int status = db->Open(CBedrockPath(arg(args, 1).c_str()));
        if (status == DAL_OK) status = db->NewContactTable(&table, 3);
        if (status == DAL_OK) table->SetOwner(&owner);
        return std::to_string(status);
    };
    commands["add"] = [&](const testkit::ChildArgs& args) {
        std::string id;
        const int status = AddContact(*db, arg(args, 1), arg(args, 2), &id);
        return status == DAL_OK ? "0 " + id : std::to_string(status);
    };
    commands["rename"] = [&](const testkit::ChildArgs& args) {
        return std::to_string(RenameContact(*db, arg(args, 1), arg(args, 2)));
    };
    commands["delete"] = [&](const testkit::ChildArgs& args) {
        return std::to_string(DeleteContact(*db, arg(args, 1)));
    };
    commands["addwith"] = [&](const testkit::ChildArgs& args) {
        std::string id;
        const int status = AddContactWith(*db, ParseFieldTexts(args, 1), &id);
        return status == DAL_OK ? "0 " + id : std::to_string(status);
    };
    commands["edit"] = [&](const testkit::ChildArgs& args) {
        return std::to_string(EditContact(*db, arg(args, 1), ParseFieldTexts(args, 2)));
    };
    commands["fault"] = [&](const testkit::ChildArgs& args) {
        win32::WriteFault fault;
        fault.nth = static_cast<uint64_t>(testkit::IntArg(args, 1));
        fault.action =
            testkit::Arg(args, 2) == "torn" ? win32::WriteFault::Action::kKillTorn : win32::WriteFault::Action::kKill;
        win32::InjectWriteFault(fault);
        return std::string("ok");
    };
    // bulkbegin <flags> | bulkend: a bulk update around the commands between
    commands["bulkbegin"] = [&](const testkit::ChildArgs& args) {
        return std::to_string(db->BeginBulkUpdate(static_cast<uint32_t>(testkit::IntArg(args, 1))));
    };
    commands["bulkend"] = [&](const testkit::ChildArgs&) { return std::to_string(db->EndBulkUpdate()); };
    commands["writes"] = [&](const testkit::ChildArgs&) {
        const uint64_t counted = win32::CountedWrites();
        win32::ClearWriteFault();
        return std::to_string(counted);
    };
    commands["list"] = [&](const testkit::ChildArgs& args) {
        std::vector<Contact> contacts;
        const int status = table ? SelectAndPage(*table, 3, arg(args, 1), contacts) : DAL_ERROR;
        return status == DAL_OK ? "0 " + Encode(contacts) : std::to_string(status);
    };
    commands["stamps"] = [&](const testkit::ChildArgs& args) {
        CVaultContactCursor* c = nullptr;
        const int status = db->OpenContactCursorById(&c, arg(args, 1).c_str(), nullptr, nullptr);
        if (status != DAL_OK) return std::to_string(status);
        CVaultValue created, edited;
        c->GetFieldValue(FLD_CTIME, created);
        c->GetFieldValue(FLD_ETIME, edited);
        int32_t ct = 0, et = 0;
        created.GetLong(ct);
        edited.GetLong(et);
        const std::string answer = std::to_string(c->GetRecordNumber()) + " " +
                                   std::to_string(static_cast<uint32_t>(ct)) + " " +
                                   std::to_string(static_cast<uint32_t>(et));
        db->ReleaseContactCursor(c);
        return answer;
    };
    commands["poll"] = [&](const testkit::ChildArgs&) {
        clock.Advance(1001);
        return std::to_string(db->PollChanges(0));
    };
    commands["close"] = [&](const testkit::ChildArgs&) {
        db->ReleaseContactTable(table);
        table = nullptr;
        return std::to_string(db->Close());
    };
    const int code = testkit::RunChildLoop(commands);
    if (table) db->ReleaseContactTable(table);
    db->Close();
    return code;
}
