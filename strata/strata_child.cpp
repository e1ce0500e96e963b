// Child helper for the strata tests: started with strata taken from a folder of
// the test's choosing, it reports whether ZELINTL was loaded and the default
// lists it can read; it lists the drivers of a folder, and holds a database of
// the real driver open as another user does, logged in as one of its users
// and, when asked, in the middle of an edit of the users; it adds and removes
// contacts, edits a contact's company and holds a contact's record lock.
#include <memory>
#include <string>

#include "strata/strata.h"
#include "testkit/child_loop.h"

namespace {

class Collect : public CDalListTarget {
public:
    int SetDropDownList(const CDalListItemArray& list, int) override {
        got = true;
        items = list;
        return 0;
    }
    bool got = false;
    CDalListItemArray items;
};

}  // namespace

int main() {
    testkit::ChildCommands commands;
    commands["intl"] = [](const testkit::ChildArgs&) {
        return std::string(DalIntlHandle() ? "1 " : "0 ") + DalIntlPath();
    };
    commands["list"] = [](const testkit::ChildArgs& a) {
        Collect target;
        LoadDefaultList(&target, testkit::IntArg(a, 1), testkit::IntArg(a, 2), 0);
        if (!target.got) return std::string("none");
        std::string out = std::to_string(target.items.GetSize());
        for (int i = 0; i < target.items.GetSize(); ++i) {
            out += "|" + std::string(target.items[i].GetText());
            if (!target.items[i].GetDescription().IsEmpty()) out += "=" + std::string(target.items[i].GetDescription());
        }
        return out;
    };
    // "drivers <folder> <extension>": each listed driver as name:interface version.
    commands["drivers"] = [](const testkit::ChildArgs& a) {
        CDalDriverList list(CBedrockPath(testkit::Arg(a, 1).c_str()), testkit::Arg(a, 2).c_str());
        list.Load();
        std::string out = std::to_string(list.GetCount());
        for (int i = 0; i < list.GetCount(); ++i) {
            out += " " + std::string(list[i]->GetInternalName()) + ":" + std::to_string(list[i]->GetInterfaceVersion());
        }
        return out;
    };
    // A database of the driver beside strata: "open <path> [user password]",
    // "exclusive", "release", "close"; each answers the last status. "user"
    // answers the current user's name; "usersedit" and "usersend <commit>"
    // bracket an edit of the users.
    static CDalCallback host;
    static std::unique_ptr<CDalDatabase> db;
    commands["open"] = [](const testkit::ChildArgs& a) {
        CDalDriver driver(CBedrockPath((std::string(DalDriverFolder()) + "dbfkeep.so").c_str()));
        db = std::make_unique<CDalDatabase>(driver, &host);
        std::string user = a.size() > 2 ? a[2] : "";
        std::string password = a.size() > 3 ? a[3] : "";
        return std::to_string(
            db->Open(CBedrockPath(testkit::Arg(a, 1).c_str()), user.c_str(), password.c_str(), nullptr));
    };
    commands["user"] = [](const testkit::ChildArgs&) {
        CDalUser* user = db->GetCurrentUser();
        return user ? std::string(user->GetName()) : std::string("none");
    };
    commands["usersedit"] = [](const testkit::ChildArgs&) { return std::to_string(db->GetUsers()->BeginEdit()); };
    commands["usersend"] = [](const testkit::ChildArgs& a) {
        return std::to_string(db->GetUsers()->EndEdit(testkit::IntArg(a, 1)));
    };
    commands["exclusive"] = [](const testkit::ChildArgs&) {
        BOOL held = db->AcquireExclusive();
        return std::to_string(held) + " " + std::to_string(CDalObject::s_lastStatus);
    };
    commands["release"] = [](const testkit::ChildArgs&) { return std::to_string(db->ReleaseExclusive()); };
    // "add <company>": a new contact written through a strata record; its id.
    commands["add"] = [](const testkit::ChildArgs& a) {
        CDalTableRecord record(db.get(), KIND_CONTACT);
        int status = record.Init();
        if (status == 0) status = record.Edit();
        if (status == 0) status = record.SetField(FLD_CONTACT_COMPANY, testkit::Arg(a, 1).c_str());
        if (status == 0) status = record.SetField(FLD_ACCESS, ACCESS_PUBLIC);
        if (status == 0) status = record.EndEdit(TRUE);
        if (status != 0) return std::to_string(status);
        return std::string(record.GetRecordIdValue().GetText());
    };
    // "edit <id> <company>": the contact's company rewritten through a strata record.
    commands["edit"] = [](const testkit::ChildArgs& a) {
        CDalTableRecord record(db.get(), KIND_CONTACT);
        int status = record.Init(testkit::Arg(a, 1).c_str(), nullptr, nullptr);
        if (status == 0) status = record.Edit();
        if (status == 0) status = record.SetField(FLD_CONTACT_COMPANY, testkit::Arg(a, 2).c_str());
        if (status == 0) return std::to_string(record.EndEdit(TRUE));
        (void)record.EndEdit(FALSE);  // the failure is what is answered
        return std::to_string(status);
    };
    // "remove <id>": the contact deleted through the driver's cursor.
    commands["remove"] = [](const testkit::ChildArgs& a) {
        CVaultDatabase* driver = db->GetVaultDatabase();
        CVaultContactCursor* cursor = nullptr;
        int status = driver->OpenContactCursorById(&cursor, testkit::Arg(a, 1).c_str(), nullptr, nullptr);
        if (status == 0) status = cursor->Delete();
        if (cursor) (void)driver->ReleaseContactCursor(cursor);
        return std::to_string(status);
    };
    // "hold <id>": the contact in an edit, so its record lock is held until "free".
    static std::unique_ptr<CDalTableRecord> held;
    commands["hold"] = [](const testkit::ChildArgs& a) {
        held = std::make_unique<CDalTableRecord>(db.get(), KIND_CONTACT);
        int status = held->Init(testkit::Arg(a, 1).c_str(), nullptr, nullptr);
        if (status == 0) status = held->Edit();
        return std::to_string(status);
    };
    commands["free"] = [](const testkit::ChildArgs&) {
        int status = held ? held->EndEdit(FALSE) : 0;
        held.reset();
        return std::to_string(status);
    };
    commands["close"] = [](const testkit::ChildArgs&) {
        int status = db->Close();
        db.reset();
        return std::to_string(status);
    };
    return testkit::RunChildLoop(commands);
}
