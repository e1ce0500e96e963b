// Child program of the query lookup tests: the other user. It opens the same
// contact files and adds, changes and deletes records with cursors of its own.
//
//   open <dir>                                   -> 0
//   add <id> <company> <name> <city> <priority>  -> the new record number
//   note <record> <text>                         -> status of changing the note
//   delete <record>                              -> status of deleting it
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "tables/qlookup_test_support.h"
#include "testkit/child_loop.h"

namespace {

std::unique_ptr<qltest::QlDatabase> g_db;

using testkit::Arg;
using testkit::IntArg;

qltest::QlDatabase& Db() {
    if (!g_db) throw std::runtime_error("not open");
    return *g_db;
}

}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_db = std::make_unique<qltest::QlDatabase>(Arg(a, 1), nullptr);
        return std::string(g_db->Open(false) ? "0" : "error open");
    };
    c["add"] = [](const testkit::ChildArgs& a) {
        qltest::Person p{Arg(a, 1), Arg(a, 2), Arg(a, 3), Arg(a, 4), Arg(a, 5), ""};
        return std::to_string(qltest::AppendPerson(Db(), p, nullptr));
    };
    c["note"] = [](const testkit::ChildArgs& a) {
        auto cursor = Db().NewCursor(nullptr);
        int status = cursor->GoToRecord(IntArg(a, 1), 0);
        if (status == DAL_OK) status = cursor->Edit();
        if (status == DAL_OK) status = cursor->SetFieldValue(qltest::F_NOTE, qltest::Text(Arg(a, 2)));
        if (status == DAL_OK) status = cursor->EndEdit(1);
        return std::to_string(status);
    };
    c["delete"] = [](const testkit::ChildArgs& a) {
        return std::to_string(qltest::DeletePerson(Db(), IntArg(a, 1), nullptr));
    };
    return testkit::RunChildLoop(c);
}
