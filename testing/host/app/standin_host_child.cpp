// Child helper for the host's tests: another process of the host on the same
// database, through strata. "open <folder> <user>", "close", "poll" answer the
// status; "add <company>" the new contact's id; "addmany <count> <prefix>" the
// number added; "edit <id> <company>" and "delete <id>" the status; "list" the
// contacts by company as "count id=company,...", as the one page (of up to 200)
// of a list held open from "open" to "close" shows them: it follows the other
// process's changes once a poll told it of them.
#include <memory>
#include <string>

#include "host_session.h"
#include "testkit/child_loop.h"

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
    commands["poll"] = [](const testkit::ChildArgs&) { return std::to_string(session->Poll()); };
    commands["close"] = [](const testkit::ChildArgs&) {
        held.reset();
        const int status = session->Close();
        session.reset();
        return std::to_string(status);
    };
    return testkit::RunChildLoop(commands);
}
