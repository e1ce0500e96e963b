// Stand-in for the host application that loads and drives the deliverables.
//   standin_host status          reports that the host runs
//   standin_host demo [folder]   drives the database driver end to end
// The driver is reached only as the host reaches it: loaded at run time, bound
// by ordinal, then through the database interface it hands out.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "standin/standin_host.h"
#include "win32/win32.h"

namespace {

// The driver's entry points as a client binds them.
using GetCapacityFn = int (*)(int*, int*);
using GetVaultVersionFn = int (*)();
using GetOpenInfoFn = int (*)(CString*, CString*);
using CanOpenDbFn = int (*)(const CBedrockPath&);
using NewDbFn = int (*)(CVaultDatabase**, CVaultHost*);
using DeleteDbFn = int (*)(CVaultDatabase*);
using RemoveDbFn = int (*)(const CBedrockPath&);
using RenameDbFn = int (*)(const CBedrockPath&, const CBedrockPath&);
using CopyDbFn = int (*)(const CBedrockPath&, const CBedrockPath&);

struct Driver {
    HMODULE module = nullptr;
    GetCapacityFn getCapacity = nullptr;
    GetVaultVersionFn getVaultVersion = nullptr;
    GetOpenInfoFn getOpenInfo = nullptr;
    CanOpenDbFn canOpen = nullptr;
    NewDbFn newDb = nullptr;
    DeleteDbFn deleteDb = nullptr;
    RemoveDbFn removeDb = nullptr;
    RenameDbFn renameDb = nullptr;
    CopyDbFn copyDb = nullptr;
};

template <typename Fn>
bool Bind(HMODULE module, int ordinal, Fn& out) {
    out = reinterpret_cast<Fn>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
    if (!out) std::fprintf(stderr, "standin_host: the driver has no ordinal %d\n", ordinal);
    return out != nullptr;
}

bool LoadDriver(const std::string& file, Driver& d) {
    d.module = LoadLibrary(file.c_str());
    if (!d.module) {
        std::fprintf(stderr, "standin_host: cannot load %s (error %lu)\n", file.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    return Bind(d.module, 10, d.getCapacity) && Bind(d.module, 15, d.getVaultVersion) &&
           Bind(d.module, 20, d.getOpenInfo) && Bind(d.module, 25, d.canOpen) &&
           Bind(d.module, 30, d.newDb) && Bind(d.module, 40, d.deleteDb) &&
           Bind(d.module, 60, d.removeDb) && Bind(d.module, 70, d.renameDb) &&
           Bind(d.module, 80, d.copyDb);
}

int failures = 0;

void Step(const char* what, int status, int expected = 0) {
    bool ok = status == expected;
    if (!ok) ++failures;
    std::printf("  %-44s %s (status %d)\n", what, ok ? "ok" : "FAILED", status);
}

std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

int Demo(const std::string& folderArg) {
    std::string folder = folderArg;
    bool madeFolder = false;
    if (folder.empty()) {
        char tmpl[] = "/tmp/standin-host-XXXXXX";
        if (!mkdtemp(tmpl)) return std::perror("mkdtemp"), 1;
        folder = tmpl;
        madeFolder = true;
    }
    std::filesystem::create_directories(folder);
    std::printf("standin_host: end-to-end run in %s\n", folder.c_str());

    Driver driver;
    if (!LoadDriver(ProgramFolder() + "/dbfkeep.so", driver)) return 1;
    int version = driver.getVaultVersion();
    std::printf("  driver loaded, interface version %d%s\n", version, version == 59 ? "" : " (REFUSED)");
    if (version != 59) return 1;
    int first = 0, second = 0;
    driver.getCapacity(&first, &second);
    CString extension, description;
    driver.getOpenInfo(&extension, &description);
    std::printf("  capacity %d/%d, files *.%s: %s\n", first, second, extension.GetString(),
                description.GetString());

    standin::StandinHost host;
    CVaultDatabase* db = nullptr;
    Step("NewVaultContactDB", driver.newDb(&db, &host));
    if (!db) return 1;

    CBedrockPath path((folder + "/contacts.ddf").c_str());
    CBedrockPath copyPath((folder + "/copy.ddf").c_str());
    Step("CanOpenDB before create answers 0", driver.canOpen(path), 0);
    Step("Create", db->Create(path));
    Step("Close", db->Close());
    Step("CanOpenDB after create answers 1", driver.canOpen(path), 1);
    Step("Open", db->Open(path));

    CVaultUserList* users = nullptr;
    Step("GetUserList", db->GetUserList(&users));
    if (users) {
        Step("BeginEdit of the user list", users->BeginEdit());
        CVaultUserInfo info;
        info.m_strName = "Demo User";
        CVaultUser* user = nullptr;
        Step("AddUser", users->AddUser(info, nullptr, 0, &user));
        Step("EndEdit with saving", users->EndEdit(1));
        delete user;
        Step("Login", db->Login("demo user"));
        CStringArray loggedIn;
        users->GetLoggedInUsers(loggedIn);
        std::printf("  logged-in users: %d\n", static_cast<int>(loggedIn.GetSize()));
    }
    CVaultSchema* contacts = nullptr;
    Step("GetSchema of contacts", db->GetSchema(1, &contacts));
    Step("PollChanges", db->PollChanges(0));
    Step("Close", db->Close());

    Step("CopyDB to a new name", driver.copyDb(path, copyPath));
    Step("CopyDB onto an existing database is refused", driver.copyDb(path, copyPath), -80);
    Step("RemoveDB of the copy", driver.removeDb(copyPath));
    Step("CanOpenDB of the removed copy answers 0", driver.canOpen(copyPath), 0);
    Step("DeleteVaultContactDB", driver.deleteDb(db));

    std::printf("  host saw %d calls, %d messages\n", static_cast<int>(host.Calls().size()),
                static_cast<int>(host.Messages().size()));
    for (const auto& m : host.Messages()) std::printf("    message: %s\n", m.text.c_str());
    FreeLibrary(driver.module);
    if (madeFolder) std::filesystem::remove_all(folder);
    std::printf("standin_host: %s\n", failures == 0 ? "all steps ok" : "some steps FAILED");
    return failures == 0 ? 0 : 1;
}

int Usage() {
    std::puts("usage: standin_host status | demo [folder]");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "status";
    if (command == "status") {
        std::printf("standin_host: running\n");
        return 0;
    }
    if (command == "demo") return Demo(argc > 2 ? argv[2] : "");
    if (command == "-h" || command == "--help") return Usage(), 0;
    std::fprintf(stderr, "standin_host: unknown command '%s'\n", command.c_str());
    return Usage();
}
