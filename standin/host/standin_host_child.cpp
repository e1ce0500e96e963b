// Child helper for the host's tests: another process of the host on the same
// database, through strata. "open <folder> <user>", "close", "poll" answer the
// status; "add <company>" the new contact's id; "addmany <count> <prefix>" the
// number added; "edit <id> <company>" and "delete <id>" the status; "list" the
// contacts by company as "count id=company,...", as the one page (of up to 200)
// of a list held open from "open" to "close" shows them: it follows the other
// process's changes once a poll told it of them.
//
// The exchange runs of the host on the open database: "sync-setup
// <partner>", "send <partner> <packet>", "receive <packet> [partner]" answer
// "ok" or "failed <message>"; "city <id> <city>", "note <contact id> <text>",
// "email <contact id> <address>", "group <name>", "join <group id> <contact
// id>", "leave ...", "activity <contact id> <regarding> <yyyymmddhhmm>" make
// changes (the new record's id, else the status); "dump <file>" writes the
// database's records as lines into the file and answers their count.
// "clock <unix seconds>" puts the process on a clock that moves only by
// "advance <seconds>", so that two processes stamp their changes in an
// order the test gives.
//
// For exchange's model-based test: "create <folder> <user>" makes a
// database and keeps it open like "open"; "set <id> field=value..." changes
// a contact's fields, "notetext <id> <text>" a note's text, "regarding <id>
// <text>" an activity's subject (each the status); "remove note|activity|
// email <id>" deletes one record and "exists contact|note|activity|email
// <id>" answers 1 or 0; "member <group id> <contact id>" answers 1 or 0;
// "marked" the contacts marked for deletion as "count id..."; "send-summary
// <partner> <packet>" sends as "send" and answers "ok <summary>" with the
// summary's line ends as " / "; "receive-yes <packet> [partner]" receives
// as "receive" also a packet with packets missing before it.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "host_exchange.h"
#include "host_session.h"
#include "testkit/child_loop.h"
#include "testkit/manual_clock.h"

namespace {

std::string Rows(const std::vector<host::ContactRow>& rows) {
    std::string out = std::to_string(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) out += (i == 0 ? " " : ",") + rows[i].id + "=" + rows[i].company;
    return out;
}

}  // namespace

int main() {
    static std::unique_ptr<host::Session> session;
    testkit::ChildCommands commands;
    static std::unique_ptr<CContactList> held;
    commands["open"] = [](const testkit::ChildArgs& a) {
        session = std::make_unique<host::Session>(false, false);
        int status = session->Open(testkit::Arg(a, 1), testkit::Arg(a, 2), "");
        if (status != 0) return std::to_string(status);
        held = std::make_unique<CContactList>(session->Db(), FALSE, TRUE, 200, 1, 100);
        (void)held->ClearSortOrder();  // only empties the order: always 0
        held->GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
        status = held->Refresh();
        if (status == 0 && !held->SetAutoRefresh(TRUE)) status = DAL_ERROR;
        return std::to_string(status);
    };
    commands["add"] = [](const testkit::ChildArgs& a) {
        std::string id;
        const int status = session->AddContact({{FLD_CONTACT_COMPANY, testkit::Arg(a, 1)}}, id);
        return status == 0 ? id : std::to_string(status);
    };
    commands["addmany"] = [](const testkit::ChildArgs& a) {
        const int count = testkit::IntArg(a, 1);
        for (int i = 0; i < count; ++i) {
            std::string id;
            const int status = session->AddContact({{FLD_CONTACT_COMPANY, testkit::Arg(a, 2) + std::to_string(i)}}, id);
            if (status != 0) return "failed at " + std::to_string(i) + ": " + std::to_string(status);
        }
        return std::to_string(count);
    };
    commands["edit"] = [](const testkit::ChildArgs& a) {
        return std::to_string(session->EditContact(testkit::Arg(a, 1), {{FLD_CONTACT_COMPANY, testkit::Arg(a, 2)}}));
    };
    commands["delete"] = [](const testkit::ChildArgs& a) {
        return std::to_string(session->DeleteContact(testkit::Arg(a, 1)));
    };
    commands["list"] = [](const testkit::ChildArgs&) {
        std::vector<host::ContactRow> rows;
        CDalCursor* cursor = held->GetMainCursor();
        for (int row = 0; row < held->GetCountNow() && row < cursor->GetCacheSize(); ++row) {
            CDalRecord* r = (*cursor)[row];
            if (!r || !r->HasCursor()) continue;
            host::ContactRow shown;
            shown.id = r->GetRecordIdValue().GetText();
            shown.company = host::TextOf(*r, FLD_CONTACT_COMPANY);
            rows.push_back(shown);
        }
        return Rows(rows);
    };
    commands["city"] = [](const testkit::ChildArgs& a) {
        return std::to_string(session->EditContact(testkit::Arg(a, 1), {{FLD_CONTACT_CITY, testkit::Arg(a, 2)}}));
    };
    // The new record's id, or the failed status.
    auto made = [](int status, const std::string& id) { return status == 0 ? id : std::to_string(status); };
    commands["note"] = [made](const testkit::ChildArgs& a) {
        std::string id;
        return made(session->AddNote(testkit::Arg(a, 1), testkit::Arg(a, 2), id), id);
    };
    commands["email"] = [made](const testkit::ChildArgs& a) {
        std::string id;
        return made(session->AddEmail(testkit::Arg(a, 1), testkit::Arg(a, 2), "Internet", true, id), id);
    };
    commands["group"] = [made](const testkit::ChildArgs& a) {
        std::string id;
        return made(session->AddGroup(testkit::Arg(a, 1), id), id);
    };
    commands["join"] = [](const testkit::ChildArgs& a) {
        return std::to_string(session->SetMember(testkit::Arg(a, 1), testkit::Arg(a, 2), true));
    };
    commands["leave"] = [](const testkit::ChildArgs& a) {
        return std::to_string(session->SetMember(testkit::Arg(a, 1), testkit::Arg(a, 2), false));
    };
    commands["activity"] = [made](const testkit::ChildArgs& a) {
        CBedrockDateTime start;
        if (host::ParseWhen(testkit::Arg(a, 3), start) != host::When::kReal) return std::string("bad start");
        std::string id;
        return made(session->AddActivity(testkit::Arg(a, 1), testkit::Arg(a, 2), start, nullptr, id), id);
    };
    auto answer = [](const host::RunResult& run) { return run.status == 0 ? "ok" : "failed " + run.message; };
    commands["sync-setup"] = [answer](const testkit::ChildArgs& a) {
        return answer(host::SyncSetup(*session, testkit::Arg(a, 1)));
    };
    commands["send"] = [answer](const testkit::ChildArgs& a) {
        return answer(host::SyncSend(*session, testkit::Arg(a, 1), testkit::Arg(a, 2)));
    };
    commands["receive"] = [answer](const testkit::ChildArgs& a) {
        return answer(host::SyncReceive(*session, testkit::Arg(a, 1), a.size() > 2 ? a[2] : std::string(), false));
    };
    commands["dump"] = [](const testkit::ChildArgs& a) {
        std::vector<std::string> lines;
        if (int status = host::DumpRecords(*session, lines); status != 0) return std::to_string(status);
        std::ofstream out(testkit::Arg(a, 1));
        for (const std::string& line : lines) out << line << "\n";
        return std::to_string(lines.size());
    };
    static std::unique_ptr<testkit::ManualClock> clock;
    static std::unique_ptr<testkit::ScopedManualClock> scopedClock;
    commands["clock"] = [](const testkit::ChildArgs& a) {
        scopedClock.reset();
        clock = std::make_unique<testkit::ManualClock>(1'000'000, std::stoll(testkit::Arg(a, 1)));
        scopedClock = std::make_unique<testkit::ScopedManualClock>(*clock);
        return std::string("ok");
    };
    commands["advance"] = [](const testkit::ChildArgs& a) {
        if (!clock) return std::string("no clock");
        clock->AdvanceSeconds(testkit::IntArg(a, 1));
        return std::string("ok");
    };
    commands["create"] = [](const testkit::ChildArgs& a) {
        session = std::make_unique<host::Session>(false, false);
        return std::to_string(session->Create(testkit::Arg(a, 1), testkit::Arg(a, 2), ""));
    };
    commands["set"] = [](const testkit::ChildArgs& a) {
        host::Fields fields;
        if (!host::ParseFields(std::vector<std::string>(a.begin() + 2, a.end()), fields))
            return std::string("bad field");
        return std::to_string(session->EditContact(testkit::Arg(a, 1), fields));
    };
    // A record of the kind named, opened by id for a change.
    auto record = [](const std::string& kind) -> std::unique_ptr<CDalRecord> {
        if (kind == "contact") return std::make_unique<CContactRecord>(session->Db());
        if (kind == "note") return std::make_unique<CHistoryRecord>(session->Db());
        if (kind == "activity") return std::make_unique<CActivityRecord>(session->Db());
        if (kind == "email") return std::make_unique<CEmailRecord>(session->Db());
        return nullptr;
    };
    commands["notetext"] = [](const testkit::ChildArgs& a) {
        CHistoryRecord note(session->Db());
        int status = note.Init(testkit::Arg(a, 1).c_str(), nullptr, nullptr);
        if (status == 0) status = note.Edit();
        if (status == 0) status = note.SetText(testkit::Arg(a, 2).c_str());
        return std::to_string(host::Finish(note, status));
    };
    commands["regarding"] = [](const testkit::ChildArgs& a) {
        CActivityRecord activity(session->Db());
        int status = activity.Init(testkit::Arg(a, 1).c_str(), nullptr, nullptr);
        if (status == 0) status = activity.Edit();
        if (status == 0) status = activity.SetRegarding(testkit::Arg(a, 2).c_str());
        return std::to_string(host::Finish(activity, status));
    };
    commands["remove"] = [record](const testkit::ChildArgs& a) {
        std::unique_ptr<CDalRecord> r = record(testkit::Arg(a, 1));
        if (!r) return std::string("bad kind");
        int status = r->Init(testkit::Arg(a, 2).c_str(), nullptr, nullptr);
        if (status == 0) status = r->Delete();
        return std::to_string(status);
    };
    commands["exists"] = [record](const testkit::ChildArgs& a) {
        std::unique_ptr<CDalRecord> r = record(testkit::Arg(a, 1));
        if (!r) return std::string("bad kind");
        return std::string(r->Init(testkit::Arg(a, 2).c_str(), nullptr, nullptr) == 0 ? "1" : "0");
    };
    commands["member"] = [](const testkit::ChildArgs& a) {
        std::vector<host::ContactRow> rows;
        if (int status = session->ListMembers(testkit::Arg(a, 1), rows); status != 0) return std::to_string(status);
        const bool in = std::any_of(rows.begin(), rows.end(),
                                    [&](const host::ContactRow& row) { return row.id == testkit::Arg(a, 2); });
        return std::string(in ? "1" : "0");
    };
    commands["marked"] = [](const testkit::ChildArgs&) {
        CVaultIdArray ids;
        if (!session->Db()->GetSavedSelection(KIND_CONTACT, ids)) return std::string("0");
        std::string out = std::to_string(ids.GetSize());
        for (int i = 0; i < ids.GetSize(); ++i) out += std::string(" ") + ids[i].GetText();
        return out;
    };
    commands["send-summary"] = [](const testkit::ChildArgs& a) {
        const host::RunResult run = host::SyncSend(*session, testkit::Arg(a, 1), testkit::Arg(a, 2));
        if (run.status != 0) return "failed " + run.message;
        std::string shown;
        for (char c : run.summary) shown += c == '\n' ? std::string(" / ") : std::string(1, c);
        return "ok " + shown;
    };
    commands["receive-yes"] = [answer](const testkit::ChildArgs& a) {
        return answer(host::SyncReceive(*session, testkit::Arg(a, 1), a.size() > 2 ? a[2] : std::string(), true));
    };
    commands["poll"] = [](const testkit::ChildArgs&) { return std::to_string(session->Poll()); };
    commands["close"] = [](const testkit::ChildArgs&) {
        held.reset();
        const int status = session->Close();
        session.reset();
        return std::to_string(status);
    };
    return testkit::RunChildLoop(commands);
}
