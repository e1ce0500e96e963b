// Child program for the user and shared-status tests: another process on the
// same blob store and lock registry.
//
//   open <dir> <user> <list id> <status id>   -> 0 or error
//   clock                       a manual clock from now on (polls then move it)
//   status                      builds the shared status record -> ok
//   inc <table> <n> [gate]      n counter raises (after the gate file exists)
//                               -> "<done> <first failure or 0>"
//   bcast <text|~> <value>      SetBroadcast; "~" is the empty text, "-" none
//   bcasts <n> [gate]           n broadcasts "b<i>" with value i -> "<done> <first failure or 0>"
//   poll                        (manual clock: 1001 ms later) -> "<status> <events>|<broadcasts>"
//   read                        -> "<status> <value> <sequence> <six counters>"
//   holdstatus | releasestatus  the id lock of the status record's blob
//   begin | end <save>          user list edit
//   add <name> [second]         AddUser in the open edit -> status
//   remove <name>               FindUser and RemoveUser -> status
//   names                       -> the user names, ","-joined
//   setvalues <user> <first> <count> [gate]   SetValue outside an edit of keys
//                               first .. first+count-1 ("v<key>") -> "<done> <failure or 0>"
//   login <name>                a "User Login" entry -> slot
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "standin/standin_host.h"
#include "store/user_test_support.h"
#include "testkit/child_loop.h"
#include "testkit/manual_clock.h"

namespace {

// Declared in this order so that the clock outlives everything that reads it.
std::unique_ptr<testkit::ManualClock> g_clock;
standin::StandinHost g_host;
std::unique_ptr<usertest::TestDatabase> g_db;
std::vector<std::unique_ptr<CVaultUser>> g_users;

using testkit::Arg;
using testkit::IntArg;

usertest::TestDatabase& Db() {
    if (!g_db) throw std::runtime_error("not open");
    return *g_db;
}
CSharedStatusRecord& Status() {
    if (!Db().status) throw std::runtime_error("no status record");
    return *Db().status;
}

void WaitForGate(const testkit::ChildArgs& a, size_t i) {
    if (i >= a.size()) return;
    while (access(a[i].c_str(), F_OK) != 0) usleep(200);
}

std::string Broadcasts() {
    std::string out;
    for (const auto& call : g_host.CallsOf("ShowBroadcast")) {
        out += (out.empty() ? "" : ",") + call.text + "/" + std::to_string(call.numbers.at(0)) + "/" +
               std::to_string(call.numbers.at(1));
    }
    g_host.ClearLog();
    return out;
}

}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_users.clear();
        g_db.reset();
        g_db = std::make_unique<usertest::TestDatabase>(Arg(a, 1), Arg(a, 2));
        g_db->host = &g_host;
        if (!g_db->Open(IntArg(a, 3), IntArg(a, 4))) return std::string("error open");
        return std::string("0");
    };
    c["clock"] = [](const testkit::ChildArgs&) {
        companion::SetCurrentClock(nullptr);
        g_clock = std::make_unique<testkit::ManualClock>();
        companion::SetCurrentClock(g_clock.get());
        return std::string("ok");
    };
    c["status"] = [](const testkit::ChildArgs&) {
        Db().MakeStatus();
        return std::string("ok");
    };
    c["inc"] = [](const testkit::ChildArgs& a) {
        int table = IntArg(a, 1), n = IntArg(a, 2);
        WaitForGate(a, 3);
        int done = 0;
        for (; done < n; ++done) {
            int status = Status().IncrementCounter(table);
            if (status != DAL_OK) return std::to_string(done) + " " + std::to_string(status);
        }
        return std::to_string(done) + " 0";
    };
    c["bcast"] = [](const testkit::ChildArgs& a) {
        std::string text = Arg(a, 1);
        const char* t = text == "-" ? nullptr : text == "~" ? "" : text.c_str();
        return std::to_string(static_cast<int>(Status().SetBroadcast(t, IntArg(a, 2))));
    };
    c["bcasts"] = [](const testkit::ChildArgs& a) {
        int n = IntArg(a, 1);
        WaitForGate(a, 2);
        int done = 0;
        for (; done < n; ++done) {
            std::string text = "b" + std::to_string(done);
            int status = Status().SetBroadcast(text.c_str(), done);
            if (status != DAL_OK) return std::to_string(done) + " " + std::to_string(status);
        }
        return std::to_string(done) + " 0";
    };
    c["poll"] = [](const testkit::ChildArgs&) {
        if (g_clock) g_clock->Advance(STATUS_POLL_INTERVAL_MS + 1);
        int status = Status().Poll();
        return std::to_string(status) + " " + Db().TakeEvents() + "|" + Broadcasts();
    };
    c["read"] = [](const testkit::ChildArgs&) {
        int status = Status().Read(FALSE);
        const SharedStatusValues& v = Status().GetReadValues();
        std::string out = std::to_string(status) + " " + std::to_string(v.value) + " " + std::to_string(v.sequence);
        for (int t = 0; t < STATUS_TABLE_COUNT; ++t) out += " " + std::to_string(v.counters[t]);
        return out;
    };
    c["holdstatus"] = [](const testkit::ChildArgs&) { return std::to_string(Db().store.LockId(Db().status_id)); };
    c["releasestatus"] = [](const testkit::ChildArgs&) { return std::to_string(Db().store.UnlockId(Db().status_id)); };
    c["begin"] = [](const testkit::ChildArgs&) { return std::to_string(Db().users.BeginEdit()); };
    c["end"] = [](const testkit::ChildArgs& a) {
        int status = Db().users.EndEdit(IntArg(a, 1));
        g_users.clear();
        return std::to_string(status);
    };
    c["add"] = [](const testkit::ChildArgs& a) {
        CVaultUserInfo info;
        info.m_strName = Arg(a, 1).c_str();
        if (a.size() > 2) info.m_strSecondText = a[2].c_str();
        CVaultUser* user = nullptr;
        int status = Db().users.AddUser(info, nullptr, 0, &user);
        if (user) g_users.emplace_back(user);
        return std::to_string(status);
    };
    c["remove"] = [](const testkit::ChildArgs& a) {
        CVaultUser* user = nullptr;
        int status = Db().users.FindUser(Arg(a, 1).c_str(), &user);
        if (status != DAL_OK) return std::to_string(status);
        g_users.emplace_back(user);
        return std::to_string(Db().users.RemoveUser(user));
    };
    c["names"] = [](const testkit::ChildArgs&) {
        CStringArray names;
        int status = Db().users.GetUserNames(names);
        if (status != DAL_OK) return "error " + std::to_string(status);
        std::string out;
        for (int i = 0; i < names.GetCount(); ++i) out += (out.empty() ? "" : ",") + std::string(names[i]);
        return out.empty() ? std::string("none") : out;
    };
    c["setvalues"] = [](const testkit::ChildArgs& a) {
        CVaultUser* found = nullptr;
        int status = Db().users.FindUser(Arg(a, 1).c_str(), &found);
        if (status != DAL_OK) return "error " + std::to_string(status);
        std::unique_ptr<CVaultUser> user(found);
        uint32_t first = static_cast<uint32_t>(IntArg(a, 2));
        int count = IntArg(a, 3);
        WaitForGate(a, 4);
        int done = 0;
        for (; done < count; ++done) {
            std::string v = "v" + std::to_string(first + static_cast<uint32_t>(done));
            CBedrockBuffer value(v.data(), static_cast<UINT>(v.size()));
            status = user->SetValue(first + static_cast<uint32_t>(done), value);
            if (status != DAL_OK) return std::to_string(done) + " " + std::to_string(status);
        }
        return std::to_string(done) + " 0";
    };
    c["login"] = [](const testkit::ChildArgs& a) {
        return std::to_string(Db().locks->GetRegistry().AddLogin(USER_LOGIN_ENTRY, Arg(a, 1).c_str()));
    };
    return testkit::RunChildLoop(c);
}
