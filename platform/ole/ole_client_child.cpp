// A second client process for the tests: it creates the test server's object
// and calls it on command.
//   create          -> "ok" or the failure's HRESULT in hex
//   pid             -> the serving process's id
//   set <n> / get   -> the server's shared value
//   release         -> "ok"
//   lock <0|1>      -> the HRESULT in hex of LockServer on the class object
#include <cstdio>
#include <functional>
#include <string>

#include "test_object.h"
#include "testkit/child_loop.h"

namespace {

COleDispatchDriver g_server;
IClassFactory* g_factory = nullptr;

std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string Guarded(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (const COleException& e) {
        return Hex(e.m_sc);
    }
}

}  // namespace

int main() {
    testkit::ChildCommands commands;
    commands["create"] = [](const testkit::ChildArgs&) {
        COleException error(S_OK);
        return g_server.CreateDispatch(ole_test::kServerProgId, &error) ? std::string("ok") : Hex(error.m_sc);
    };
    commands["pid"] = [](const testkit::ChildArgs&) {
        return Guarded([] {
            LONG pid = 0;
            g_server.GetProperty(ole_test::kPid, VT_I4, &pid);
            return std::to_string(pid);
        });
    };
    commands["set"] = [](const testkit::ChildArgs& args) {
        const LONG value = testkit::IntArg(args, 1);
        return Guarded([value] {
            g_server.SetProperty(ole_test::kShared, VT_I4, value);
            return std::string("ok");
        });
    };
    commands["get"] = [](const testkit::ChildArgs&) {
        return Guarded([] {
            LONG value = 0;
            g_server.GetProperty(ole_test::kShared, VT_I4, &value);
            return std::to_string(value);
        });
    };
    commands["release"] = [](const testkit::ChildArgs&) {
        g_server.ReleaseDispatch();
        return std::string("ok");
    };
    commands["lock"] = [](const testkit::ChildArgs& args) {
        const bool lock = testkit::IntArg(args, 1) != 0;
        if (!g_factory) {
            const HRESULT hr = CoGetClassObject(ole_test::kServerClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                                reinterpret_cast<void**>(&g_factory));
            if (FAILED(hr)) return Hex(hr);
        }
        return Hex(g_factory->LockServer(lock ? TRUE : FALSE));
    };
    return testkit::RunChildLoop(commands);
}
