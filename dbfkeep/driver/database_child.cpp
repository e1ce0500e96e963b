// The other process of the database tests: a database object of its own on the
// same files, driven one command per line.
//   open <path>         -> the status of Open
//   close               -> the status of Close
//   begintx / endtx     -> BeginTransaction / EndTransaction
//   lockexclusive       -> LockExclusive;  unlockexclusive -> UnlockExclusive
//   state               -> the state word
//   login <name>        -> the status of Login
//   lockappend <file>   -> takes the append lock of a data file through an
//                          engine context of its own (not as a database): 0 or
//                          the engine's answer; unlockappend releases it
//   holdname <path> <name> <text>
//                       -> adds a named entry to the database's lock registry
//                          and holds it (1 when added)
#include <cstdio>
#include <memory>
#include <string>

#include "driver/database.h"
#include "outside/vault/vault_host.h"
#include "store/lock_registry.h"
#include "testkit/child_loop.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"

namespace {

class QuietHost : public CVaultHost {
public:
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
};

}  // namespace

int main() {
    QuietHost host;
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES | VAULT_HOST_NO_PROGRESS;
    auto db = std::make_unique<CDbfDatabase>(&host);
    xbase::Engine engine;
    std::unique_ptr<xbase::DataFile> raw;
    CLockRegistry registry;

    testkit::ChildCommands commands;
    auto arg = [](const testkit::ChildArgs& args, size_t i) { return i < args.size() ? args[i] : std::string(); };
    commands["open"] = [&](const testkit::ChildArgs& args) {
        return std::to_string(db->Open(CBedrockPath(arg(args, 1).c_str())));
    };
    commands["close"] = [&](const testkit::ChildArgs&) { return std::to_string(db->Close()); };
    commands["begintx"] = [&](const testkit::ChildArgs&) { return std::to_string(db->BeginTransaction()); };
    commands["endtx"] = [&](const testkit::ChildArgs&) { return std::to_string(db->EndTransaction()); };
    commands["lockexclusive"] = [&](const testkit::ChildArgs&) { return std::to_string(db->LockExclusive()); };
    commands["unlockexclusive"] = [&](const testkit::ChildArgs&) { return std::to_string(db->UnlockExclusive()); };
    commands["state"] = [&](const testkit::ChildArgs&) { return std::to_string(db->GetState()); };
    commands["login"] = [&](const testkit::ChildArgs& args) { return std::to_string(db->Login(arg(args, 1).c_str())); };
    commands["lockappend"] = [&](const testkit::ChildArgs& args) {
        raw = xbase::DataFile::Open(engine, arg(args, 1));
        if (!raw) return std::to_string(engine.error());
        return std::to_string(raw->LockAppend());
    };
    commands["unlockappend"] = [&](const testkit::ChildArgs&) {
        if (!raw) return std::string("none");
        const int result = raw->UnlockAppend();
        raw.reset();
        return std::to_string(result);
    };
    commands["holdname"] = [&](const testkit::ChildArgs& args) {
        if (!registry.IsOpen() && !registry.Open(CBedrockPath(arg(args, 1).c_str()))) return std::string("closed");
        return std::to_string(registry.Add(arg(args, 2).c_str(), arg(args, 3).c_str()));
    };
    const int code = testkit::RunChildLoop(commands);
    db->Close();
    return code;
}
