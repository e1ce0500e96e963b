// The other process of the whole-database and rebuild tests, one command per line.
//   open <path>          -> the status of Open (a database object of its own)
//   close                -> the status of Close
//   hold <path>          -> "ok": opens the file without sharing it at all
//   holdopen <path>      -> "ok": opens it sharing reading and writing, as an
//                           open database holds its table files (no move or
//                           delete while held)
//   release              -> "ok": closes the held files
//   edit <path> <step> <contact field id>
//                        -> opens the database for exclusive use and commits a
//                           definition edit that removes that contact field and
//                           adds a contact and a group field: "<status> <new
//                           contact field id> <new group field id>". With a
//                           step of 0 or more the process kills itself when the
//                           rebuild's swap reaches that step.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "driver/database.h"
#include "driver/rebuild.h"
#include "outside/vault/vault_host.h"
#include "testkit/child_loop.h"
#include "win32/win32.h"

namespace {

class QuietHost : public CVaultHost {
public:
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
};

int g_killAt = -1;

void KillAtStep(int step) {
    // No clean-up of any kind: the files are left as a crash leaves them.
    if (step == g_killAt) std::raise(SIGKILL);
}

int32_t AddField(CDbfSchema& schema, const char* label, int length) {
    CVaultFieldAttributes attributes;
    attributes.m_nType = 1;
    attributes.m_strLabel = label;
    attributes.m_nLength = length;
    attributes.m_nFlags = 0xFFFF;
    CVaultFieldDefinition* definition = nullptr;
    if (schema.AddField(0, attributes, nullptr, 0, &definition) != DAL_OK || !definition) return 0;
    return definition->GetId();
}

}  // namespace

int main() {
    QuietHost host;
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES | VAULT_HOST_NO_PROGRESS;
    auto db = std::make_unique<CDbfDatabase>(&host);
    std::vector<HANDLE> held;

    testkit::ChildCommands commands;
    auto arg = [](const testkit::ChildArgs& args, size_t i) { return i < args.size() ? args[i] : std::string(); };
    commands["open"] = [&](const testkit::ChildArgs& args) {
        return std::to_string(db->Open(CBedrockPath(arg(args, 1).c_str())));
    };
    commands["close"] = [&](const testkit::ChildArgs&) { return std::to_string(db->Close()); };
    commands["hold"] = [&](const testkit::ChildArgs& args) -> std::string {
        HANDLE file = CreateFileA(arg(args, 1).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
        held.push_back(file);
        return "ok";
    };
    commands["holdopen"] = [&](const testkit::ChildArgs& args) -> std::string {
        HANDLE file = CreateFileA(arg(args, 1).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
        held.push_back(file);
        return "ok";
    };
    commands["release"] = [&](const testkit::ChildArgs&) -> std::string {
        for (HANDLE file : held) CloseHandle(file);
        held.clear();
        return "ok";
    };
    commands["edit"] = [&](const testkit::ChildArgs& args) -> std::string {
        int status = db->Open(CBedrockPath(arg(args, 1).c_str()));
        if (status == DAL_OK) status = db->BeginTransaction();
        if (status == DAL_OK) status = db->LockExclusive();
        if (status == DAL_OK) status = db->BeginDefinitionEdit();
        if (status != DAL_OK) return "failed " + std::to_string(status);
        CDbfSchema& contact = *db->GetTableSchema(DBF_TABLE_CONTACT);
        CDbfSchema& group = *db->GetTableSchema(DBF_TABLE_GROUP);
        CVaultFieldDefinition* removed = nullptr;
        if (contact.GetFieldDefinition(std::stoi(arg(args, 3)), &removed) != DAL_OK ||
            contact.RemoveField(removed) != DAL_OK)
            return "failed remove";
        const int32_t added = AddField(contact, "Added", 20);
        const int32_t groupAdded = AddField(group, "Extra", 10);
        g_killAt = std::stoi(arg(args, 2));
        SetRebuildSwapObserver(g_killAt >= 0 ? &KillAtStep : nullptr);
        status = db->EndDefinitionEdit(1);
        SetRebuildSwapObserver(nullptr);
        return std::to_string(status) + " " + std::to_string(added) + " " + std::to_string(groupAdded);
    };
    const int code = testkit::RunChildLoop(commands);
    for (HANDLE file : held) CloseHandle(file);
    db->Close();
    return code;
}
