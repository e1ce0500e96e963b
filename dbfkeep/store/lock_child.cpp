// Child program for the lock tests: a second process that opens the same
// registry and table files and takes or releases locks on command.
//
//   open <dir> <user>         lock manager over <dir> (tables when present), registry opened
//   clock <unix seconds>      a manual clock from now on
//   add|remove|find <name> [text]   registry passes on the manager's registry
//   login <name> <text>       -> slot          logout <slot>
//   logins <name>             -> texts joined by ","
//   lockrecord <t> <r> | unlockrecord <t> <r> | lockdb | unlockdb | locksec | unlocksec
//   isdblocked                -> status
//   holdbyte <path> <n> | releasebyte <n>   hold a byte of a file on a handle of its own
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/lock_test_support.h"
#include "testkit/child_loop.h"
#include "testkit/manual_clock.h"

namespace {

// Declared in this order so that the clock outlives everything that may read it.
std::unique_ptr<testkit::ManualClock> g_clock;
std::unique_ptr<locktest::TestDatabase> g_database;
std::unique_ptr<CLockManager> g_locks;
HANDLE g_raw = INVALID_HANDLE_VALUE;

using testkit::Arg;
using testkit::IntArg;

CLockManager& Locks() {
    if (!g_locks) throw std::runtime_error("not open");
    return *g_locks;
}

}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        const std::string dir = Arg(a, 1);
        g_locks.reset();
        g_database = std::make_unique<locktest::TestDatabase>(dir, a.size() > 2 ? a[2] : "");
        if (std::filesystem::exists(locktest::TablePath(dir, 0)) && !g_database->OpenFiles()) {
            return std::string("error tables");
        }
        g_locks = std::make_unique<CLockManager>(*g_database);
        return std::to_string(g_locks->GetRegistry().Open(CBedrockPath(locktest::DatabasePath(dir).c_str())));
    };
    c["clock"] = [](const testkit::ChildArgs& a) {
        companion::SetCurrentClock(nullptr);
        g_clock = std::make_unique<testkit::ManualClock>(1'000'000, std::atoll(Arg(a, 1).c_str()));
        companion::SetCurrentClock(g_clock.get());
        return std::string("ok");
    };
    c["add"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Locks().GetRegistry().Add(Arg(a, 1).c_str(), Arg(a, 2).c_str()));
    };
    c["remove"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Locks().GetRegistry().Remove(Arg(a, 1).c_str()));
    };
    c["release"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Locks().GetRegistry().Release(Arg(a, 1).c_str()));
    };
    c["find"] = [](const testkit::ChildArgs& a) {
        CString text;
        DWORD time = 0;
        int found = Locks().GetRegistry().Find(Arg(a, 1).c_str(), text, time);
        return std::to_string(found) + " " + static_cast<const char*>(text);
    };
    c["login"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Locks().GetRegistry().AddLogin(Arg(a, 1).c_str(), Arg(a, 2).c_str()));
    };
    c["logout"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Locks().GetRegistry().RemoveLogin(static_cast<DWORD>(std::atol(Arg(a, 1).c_str()))));
    };
    c["logins"] = [](const testkit::ChildArgs& a) {
        CLockRegistry& r = Locks().GetRegistry();
        if (!r.EnumerateLogins(Arg(a, 1).c_str())) return std::string("fail");
        std::string out;
        const char* text = nullptr;
        DWORD time = 0;
        while (r.NextLogin(text, time)) out += std::string(out.empty() ? "" : ",") + text;
        return out.empty() ? std::string("none") : out;
    };
    c["lockrecord"] = [](const testkit::ChildArgs& a) {
        return std::to_string(static_cast<int>(Locks().LockRecord(IntArg(a, 1), IntArg(a, 2), 0)));
    };
    c["unlockrecord"] = [](const testkit::ChildArgs& a) {
        return std::to_string(static_cast<int>(Locks().UnlockRecord(IntArg(a, 1), IntArg(a, 2))));
    };
    c["lockdb"] = [](const testkit::ChildArgs&) { return std::to_string(static_cast<int>(Locks().LockDatabase())); };
    c["unlockdb"] = [](const testkit::ChildArgs&) {
        return std::to_string(static_cast<int>(Locks().UnlockDatabase()));
    };
    c["locksec"] = [](const testkit::ChildArgs&) { return std::to_string(static_cast<int>(Locks().LockSecurity())); };
    c["unlocksec"] = [](const testkit::ChildArgs&) {
        return std::to_string(static_cast<int>(Locks().UnlockSecurity()));
    };
    c["isdblocked"] = [](const testkit::ChildArgs&) {
        return std::to_string(static_cast<int>(Locks().IsDatabaseLocked()));
    };
    c["holdbyte"] = [](const testkit::ChildArgs& a) {
        if (g_raw == INVALID_HANDLE_VALUE) {
            g_raw = CreateFile(Arg(a, 1).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        DWORD offset = static_cast<DWORD>(std::atol(Arg(a, 2).c_str()));
        return std::to_string(LockFile(g_raw, offset, 0, 1, 0));
    };
    c["releasebyte"] = [](const testkit::ChildArgs& a) {
        DWORD offset = static_cast<DWORD>(std::atol(Arg(a, 1).c_str()));
        return std::to_string(UnlockFile(g_raw, offset, 0, 1, 0));
    };
    return testkit::RunChildLoop(c);
}
