// Child program for the relation and table-cursor tests: the other user. It
// opens the same table files, blob store and lock registry and locks records
// on command.
//
//   open <dir>              the database stand-in over <dir> (files made by the test)
//   lock <table> <record>   take the record's lock (engine lock and registry entry) -> status
//   unlock <table> <record> give it back -> status
//   delete <table> <record> delete the record with its own edit -> status
//   isdeleted <table> <record>  read the record through a fresh engine and file -> 1 or 0
//   holdappend <table>      take the engine's append lock of the table -> engine result
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "tables/relation_test_support.h"
#include "testkit/child_loop.h"

namespace {

std::unique_ptr<reltest::Fixture> g_db;
std::string g_dir;

using testkit::Arg;
using testkit::IntArg;

reltest::Fixture& Db() {
    if (!g_db) throw std::runtime_error("not open");
    return *g_db;
}

}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_dir = Arg(a, 1);
        g_db = std::make_unique<reltest::Fixture>(g_dir, "other user");
        return std::string(g_db->Open(false) ? "0" : "error open");
    };
    c["lock"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Db().locks().LockRecord(IntArg(a, 1), IntArg(a, 2), 0));
    };
    c["unlock"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Db().locks().UnlockRecord(IntArg(a, 1), IntArg(a, 2)));
    };
    c["delete"] = [](const testkit::ChildArgs& a) {
        auto cursor = Db().Make<CDbfCursor>(IntArg(a, 1));
        int status = cursor->GoToRecord(IntArg(a, 2), 0);
        if (status == DAL_OK) status = cursor->DeleteRecord(0);
        return std::to_string(status);
    };
    c["isdeleted"] = [](const testkit::ChildArgs& a) {
        xbase::Engine engine;
        auto file = xbase::DataFile::Open(engine, reltest::TablePath(g_dir, IntArg(a, 1), 0));
        if (!file) return std::string("error open");
        if (file->Go(IntArg(a, 2)) != 0) return std::string("error go");
        return std::string(file->Deleted() ? "1" : "0");
    };
    c["holdappend"] = [](const testkit::ChildArgs& a) { return std::to_string(Db().data(IntArg(a, 1)).LockAppend()); };
    return testkit::RunChildLoop(c);
}
