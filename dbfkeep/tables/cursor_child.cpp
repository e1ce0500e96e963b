// Child program for the cursor tests: the other user. It opens the same table,
// blob store and lock registry and changes records on command.
//
//   open <dir>            the database stand-in over <dir> (files made by the test)
//   touch <r>             edit record r, raise its ETIME by one, save -> status
//   delete <r>            delete record r -> status
//   reuse <r> <ctime>     delete record r, then append a record with that CTIME -> its number
//   hold <r>              edit record r and keep the edit (and its lock) -> status
//   release               cancel the held edit -> status
//   trylock <r>           take and give back record r's lock without asking -> status
//   holdappend            take the engine's append lock -> status
//   releaseappend         give it back -> status
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "tables/cursor_test_support.h"
#include "testkit/child_loop.h"

namespace {

std::unique_ptr<cursortest::TestDatabase> g_db;
std::unique_ptr<CDbfCursor> g_held;

using testkit::Arg;
using testkit::IntArg;

cursortest::TestDatabase& Db() {
    if (!g_db) throw std::runtime_error("not open");
    return *g_db;
}

}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_held.reset();
        g_db = std::make_unique<cursortest::TestDatabase>(Arg(a, 1), "other user");
        return std::string(g_db->Open(false) ? "0" : "error open");
    };
    c["touch"] = [](const testkit::ChildArgs& a) {
        auto cursor = Db().NewCursor();
        int status = cursor->GoToRecord(IntArg(a, 1), 0);
        if (status == DAL_OK) status = cursor->Edit();
        int32_t edited = 0;
        if (status == DAL_OK) status = cursor->GetStampField(FLD_ETIME, &edited);
        if (status == DAL_OK) {
            CVaultValue v;
            v.SetNumber(edited + 1, VAL_TIMESTAMP);
            status = cursor->SetFieldValue(FLD_ETIME, v);
            v.SetString("the other user's");
            if (status == DAL_OK) status = cursor->SetFieldValue(cursortest::F_TEXT, v);
        }
        if (status == DAL_OK) status = cursor->EndEdit(1);
        return std::to_string(status);
    };
    c["delete"] = [](const testkit::ChildArgs& a) {
        auto cursor = Db().NewCursor();
        int status = cursor->GoToRecord(IntArg(a, 1), 0);
        if (status == DAL_OK) status = cursor->DeleteRecord(0);
        return std::to_string(status);
    };
    c["reuse"] = [](const testkit::ChildArgs& a) {
        auto cursor = Db().NewCursor();
        int status = cursor->GoToRecord(IntArg(a, 1), 0);
        if (status == DAL_OK) status = cursor->DeleteRecord(0);
        if (status != DAL_OK) return std::to_string(status);
        return std::to_string(cursortest::AddRecord(Db(), "REUSED000001", IntArg(a, 2), IntArg(a, 2), "reused"));
    };
    c["hold"] = [](const testkit::ChildArgs& a) {
        g_held = Db().NewCursor();
        int status = g_held->GoToRecord(IntArg(a, 1), 0);
        if (status == DAL_OK) status = g_held->Edit();
        return std::to_string(status);
    };
    c["release"] = [](const testkit::ChildArgs&) {
        const int status = g_held ? g_held->EndEdit(0) : DAL_BAD_STATE;
        g_held.reset();
        return std::to_string(status);
    };
    c["trylock"] = [](const testkit::ChildArgs& a) {
        const int32_t record = IntArg(a, 1);
        DALStatus status = Db().locks().LockRecord(DBF_TABLE_CONTACT, record, 0);
        if (status == DAL_OK) (void)Db().locks().UnlockRecord(DBF_TABLE_CONTACT, record);
        return std::to_string(static_cast<int>(status));
    };
    c["holdappend"] = [](const testkit::ChildArgs&) { return std::to_string(Db().data().LockAppend()); };
    c["releaseappend"] = [](const testkit::ChildArgs&) { return std::to_string(Db().data().UnlockAppend()); };
    return testkit::RunChildLoop(c);
}
