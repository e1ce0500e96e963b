// Child program for the table tests: another process on the same database.
//
//   open <base>                  open the database object on <base> -> status
//   link <contact> <activity>    write a contact-activity relation record -> status
#include <memory>
#include <stdexcept>
#include <string>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "tables/relation.h"
#include "testkit/child_loop.h"
#include "win32/plugin_exports.h"

namespace {

standin::StandinHost g_host;
std::unique_ptr<CDbfDatabase> g_db;

using testkit::Arg;

CDbfDatabase& Db() {
    if (!g_db) throw std::runtime_error("not open");
    return *g_db;
}

}  // namespace

int main() {
    static const Win32PluginExports table = {
        WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
    win32::RegisterStaticModule(&table);
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_db = std::make_unique<CDbfDatabase>(&g_host);
        return std::to_string(g_db->Open(CBedrockPath(Arg(a, 1).c_str())));
    };
    c["link"] = [](const testkit::ChildArgs& a) {
        CVaultId contact, activity;
        contact.SetKey(Arg(a, 1).c_str());
        activity.SetKey(Arg(a, 2).c_str());
        return std::to_string(DbfWriteRelation(Db().GetTableFiles(), contact, activity, REL_CONTACT_ACTIVITY));
    };
    c["close"] = [](const testkit::ChildArgs&) {
        const int status = g_db ? g_db->Close() : 0;
        g_db.reset();
        return std::to_string(status);
    };
    return testkit::RunChildLoop(c);
}
