// Calls between processes: a local server started on demand, by-reference
// results, objects passed both ways, callbacks and posted messages served
// while a call waits, one server for several clients, the server's end at its
// last release, and a server that dies during a call. The servers are real
// processes (ole_test_server), and so is the second client (ole_client_child).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ole/factory.h"
#include "test_object.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/process_watch.h"
#include "testkit/temp_dir.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace {

using namespace ole_test;

using testkit::ProcessEndsWithin;
using testkit::ProcessRuns;

std::string ClassText() {
    OLECHAR text[39];
    (void)StringFromGUID2(kServerClass, text, 39);  // 39 characters always fit
    std::string out;
    for (const OLECHAR* c = text; *c; ++c) out += static_cast<char>(*c);
    return out;
}

void SetClasses(const std::string& key, const std::string& value) {
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
}

// A client's own object: method 1 (text) answers what `answer` makes of it.
class Callback : public ole::DispatchObject {
public:
    explicit Callback(std::function<std::string(const std::string&)> answer) : answer_(std::move(answer)) {
        Method(1, {VT_BSTR}, [this](const ole::DispatchArgs& a, VARIANT* r) {
            calls.push_back(a.Text(0));
            r->vt = VT_BSTR;
            r->bstrVal = ole::AllocAnsi(answer_(a.Text(0)));
        });
    }
    std::vector<std::string> calls;

private:
    std::function<std::string(const std::string&)> answer_;
};

// The references the object has besides the caller's one.
ULONG OtherRefs(IDispatch* d) {
    d->AddRef();
    return d->Release() - 1;
}

constexpr UINT kMacroPost = WM_USER + 106;
int g_posts_seen = 0;

// The client's window: answers the server's post with the message after it.
LRESULT ClientProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kMacroPost) {
        ++g_posts_seen;
        (void)PostMessage(reinterpret_cast<HWND>(wparam), kMacroPost + 1, 0, 0);
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

HWND ClientWindow() {
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, "OleTestClient", &existing)) {
        WNDCLASS c{};
        c.lpfnWndProc = ClientProc;
        c.lpszClassName = "OleTestClient";
        EXPECT_NE(RegisterClass(&c), 0);
    }
    g_posts_seen = 0;
    return CreateWindowEx(0, "OleTestClient", "client", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// A fresh session per test with the test server registered as a local server
// at C:\SERVERS\OLESRV.EXE (a link to the built program).
class OleRemote : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        std::filesystem::create_directories(File("session/SERVERS"));
        std::filesystem::create_symlink(testkit::BinaryPath("ole_test_server"), File("session/SERVERS/olesrv"));
        SetClasses(std::string(kServerProgId) + "\\CLSID", ClassText());
        RegisterServer("");
    }
    void TearDown() override {
        // Every server ends once its clients have let go (before the session
        // folder goes); one that does not is a fault, and is ended here.
        for (pid_t pid : servers_) {
            EXPECT_TRUE(ProcessEndsWithin(pid, 10000)) << "server " << pid << " still runs";
            if (ProcessRuns(pid)) kill(pid, SIGKILL);
        }
        unsetenv("COMPANION_SESSION");
    }
    void RegisterServer(const std::string& switches) {
        SetClasses("CLSID\\" + ClassText() + "\\LocalServer32",
                   "C:\\SERVERS\\OLESRV.EXE" + (switches.empty() ? "" : " " + switches));
    }
    pid_t ServerPid(COleDispatchDriver& server) {
        LONG pid = 0;
        server.GetProperty(kPid, VT_I4, &pid);
        if (pid != getpid()) servers_.push_back(static_cast<pid_t>(pid));
        return static_cast<pid_t>(pid);
    }
    void Create(COleDispatchDriver& server) {
        COleException error(S_OK);
        ASSERT_TRUE(server.CreateDispatch(kServerProgId, &error)) << std::hex << error.m_sc;
    }
    std::vector<pid_t> servers_;
};

// ---- the same calls in the process and between processes ------------------------------

class OleCalls : public OleRemote, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        OleRemote::SetUp();
        if (!GetParam()) {
            ASSERT_TRUE(Factory().Register());
        }
        Create(server);
        (void)ServerPid(server);  // for the check that it ends
    }
    void TearDown() override {
        server.ReleaseDispatch();
        Factory().Revoke();
        OleRemote::TearDown();
    }
    COleDispatchDriver server;
};

TEST_P(OleCalls, ByReferenceResultsAreWrittenBack) {
    const pid_t pid = ServerPid(server);
    EXPECT_EQ(pid == getpid(), !GetParam());
    LONG number = 21;
    BSTR text = ole::AllocAnsi(
        "Gr\xFC\xDF"
        "e \x80");
    BOOL ok = FALSE;
    server.InvokeHelper(kTwice, DISPATCH_METHOD, VT_BOOL, &ok, VTS_PI4 VTS_PBSTR, &number, &text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(ole::ToAnsi(text),
              "Gr\xFC\xDF"
              "e \x80Gr\xFC\xDF"
              "e \x80");
    SysFreeString(text);

    // A property put and get; a dispatch exception with its texts.
    server.SetProperty(kShared, VT_I4, LONG{-7});
    LONG shared = 0;
    server.GetProperty(kShared, VT_I4, &shared);
    EXPECT_EQ(shared, -7);
    try {
        server.InvokeHelper(kFail, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
        ADD_FAILURE() << "no exception";
    } catch (const COleDispatchException& e) {
        EXPECT_EQ(e.m_wCode, 1001);
        EXPECT_EQ(e.m_scError, static_cast<SCODE>(0x80040201u));
        EXPECT_EQ(e.m_strSource, "OleTest");
        EXPECT_EQ(e.m_strDescription, "no such record");
    }
    // Failures of the call itself: a member that does not exist, a wrong type.
    try {
        server.InvokeHelper(99, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
        ADD_FAILURE() << "no exception";
    } catch (const COleException& e) {
        EXPECT_EQ(e.m_sc, DISP_E_MEMBERNOTFOUND);
    }
    BSTR kept = ole::AllocAnsi("kept");
    try {
        server.InvokeHelper(kTwice, DISPATCH_METHOD, VT_BOOL, &ok, VTS_I4 VTS_PBSTR, LONG{1}, &kept);
        ADD_FAILURE() << "no exception";
    } catch (const COleException& e) {
        EXPECT_EQ(e.m_sc, DISP_E_TYPEMISMATCH);
    }
    EXPECT_EQ(ole::ToAnsi(kept), "kept");  // a failed call writes nothing back
    SysFreeString(kept);
}

TEST_P(OleCalls, ValuesTravelUnchanged) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 13);
    ASSERT_NE(bytes, nullptr);
    for (LONG i = 0; i < 13; ++i) static_cast<BYTE*>(bytes->pvData)[i] = static_cast<BYTE>(0x7A + i * 17);
    struct Case {
        const char* name;
        VARIANT value;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, VARTYPE vt, auto set) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        set(v);
        cases.push_back({name, v});
    };
    add("empty", VT_EMPTY, [](VARIANT&) {});
    add("i2", VT_I2, [](VARIANT& v) { v.iVal = -12345; });
    add("i4", VT_I4, [](VARIANT& v) { v.lVal = 0x7FFFFFFF; });
    add("r8", VT_R8, [](VARIANT& v) { v.dblVal = 0.1; });
    add("bool", VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; });
    add("text", VT_BSTR, [](VARIANT& v) { v.bstrVal = ole::AllocAnsi("\x80\x9F\xA0\xFF plain"); });
    add("empty text", VT_BSTR, [](VARIANT& v) { v.bstrVal = ole::AllocAnsi(""); });
    add("id bytes", VT_ARRAY | VT_UI1, [&](VARIANT& v) { v.parray = bytes; });
    for (Case& c : cases) {
        VARIANT back;
        VariantInit(&back);
        server.InvokeHelper(kEcho, DISPATCH_METHOD, VT_VARIANT, &back, VTS_VARIANT, &c.value);
        ASSERT_EQ(back.vt, c.value.vt) << c.name;
        switch (c.value.vt) {
            case VT_I2: EXPECT_EQ(back.iVal, c.value.iVal); break;
            case VT_I4: EXPECT_EQ(back.lVal, c.value.lVal); break;
            case VT_R8: EXPECT_EQ(back.dblVal, c.value.dblVal); break;
            case VT_BOOL: EXPECT_EQ(back.boolVal, c.value.boolVal); break;
            case VT_BSTR: EXPECT_EQ(ole::ToAnsi(back.bstrVal), ole::ToAnsi(c.value.bstrVal)) << c.name; break;
            case VT_ARRAY | VT_UI1: {
                ASSERT_NE(back.parray, bytes);
                LONG lower = -1, upper = -1;
                EXPECT_EQ(SafeArrayGetLBound(back.parray, 1, &lower), S_OK);
                EXPECT_EQ(SafeArrayGetUBound(back.parray, 1, &upper), S_OK);
                EXPECT_EQ(lower, 0);
                EXPECT_EQ(upper, 12);
                EXPECT_EQ(std::memcmp(back.parray->pvData, bytes->pvData, 13), 0);
                break;
            }
            default: break;
        }
        (void)VariantClear(&back);  // the echo's own copy
        (void)VariantClear(&c.value);
    }

    // The client's own object comes back as itself, not as a proxy of a proxy,
    // and the server keeps no reference to it afterwards.
    auto* own = new Callback([](const std::string& s) { return s; });
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = own;
    VARIANT back;
    VariantInit(&back);
    server.InvokeHelper(kEcho, DISPATCH_METHOD, VT_VARIANT, &back, VTS_VARIANT, &object);
    ASSERT_EQ(back.vt, VT_DISPATCH);
    EXPECT_EQ(back.pdispVal, static_cast<IDispatch*>(own));
    (void)VariantClear(&back);  // the reference the answer carried
    LONG pid = 0;
    server.GetProperty(kPid, VT_I4, &pid);  // a round trip after the server's releases
    EXPECT_EQ(OtherRefs(own), 0u);
    (void)own->Release();
}

INSTANTIATE_TEST_SUITE_P(Modes, OleCalls, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OutOfProcess" : "InProcess";
                         });

// ---- re-entrant waits -------------------------------------------------------------

TEST_F(OleRemote, CallsBackIntoTheClientAreServedDuringACall) {
    COleDispatchDriver server;
    Create(server);
    const pid_t pid = ServerPid(server);
    HWND window = ClientWindow();
    ASSERT_NE(window, nullptr);
    // client -> server -> client; and client -> server -> client -> server,
    // during which the server posts to the client's window and waits for the
    // client's answer to it (a host, its driver and a macro).
    auto* simple = new Callback([](const std::string& text) { return "client(" + text + ")"; });
    auto* deep = new Callback([&](const std::string& text) {
        BOOL relayed = FALSE;
        server.InvokeHelper(kRelay, DISPATCH_METHOD, VT_BOOL, &relayed, VTS_I4 VTS_I4,
                            static_cast<LONG>(reinterpret_cast<uintptr_t>(window)), static_cast<LONG>(kMacroPost));
        LONG shared = 0;
        server.GetProperty(kShared, VT_I4, &shared);
        return text + (relayed ? " relayed " : " lost ") + std::to_string(shared);
    });
    server.SetProperty(kShared, VT_I4, LONG{5});
    struct Case {
        Callback* callback;
        const char* text;
        const char* expected;
    };
    for (const Case& c : {Case{simple, "a", "server(client(a))"}, Case{deep, "b", "server(b relayed 5)"}}) {
        BSTR answer = nullptr;
        server.InvokeHelper(kCallBack, DISPATCH_METHOD, VT_BSTR, &answer, VTS_DISPATCH VTS_BSTR,
                            static_cast<IDispatch*>(c.callback), c.text);
        EXPECT_EQ(ole::ToAnsi(answer), c.expected);
        SysFreeString(answer);
        EXPECT_EQ(c.callback->calls, std::vector<std::string>{c.text});
    }
    EXPECT_EQ(g_posts_seen, 1);
    LONG same = 0;
    server.GetProperty(kPid, VT_I4, &same);
    EXPECT_EQ(same, pid);
    EXPECT_EQ(OtherRefs(simple), 0u);
    EXPECT_EQ(OtherRefs(deep), 0u);
    (void)simple->Release();
    (void)deep->Release();
    (void)DestroyWindow(window);
}

TEST_F(OleRemote, MessagesPostedToTheClientAreServedWhileItWaits) {
    COleDispatchDriver server;
    Create(server);
    (void)ServerPid(server);
    HWND window = ClientWindow();
    ASSERT_NE(window, nullptr);
    // The server answers only after the client has answered its post.
    for (int round = 1; round <= 3; ++round) {
        BOOL relayed = FALSE;
        server.InvokeHelper(kRelay, DISPATCH_METHOD, VT_BOOL, &relayed, VTS_I4 VTS_I4,
                            static_cast<LONG>(reinterpret_cast<uintptr_t>(window)), static_cast<LONG>(kMacroPost));
        EXPECT_TRUE(relayed) << round;
        EXPECT_EQ(g_posts_seen, round);
    }
    (void)DestroyWindow(window);
}

TEST_F(OleRemote, AnIdleClientServesCallsInItsMessageLoop) {
    COleDispatchDriver server;
    Create(server);
    (void)ServerPid(server);
    auto* held = new Callback([](const std::string& text) { return text; });
    server.InvokeHelper(kHold, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_DISPATCH, static_cast<IDispatch*>(held));
    EXPECT_EQ(OtherRefs(held), 1u);  // the server's
    // The server calls back from its own message loop, after the call ended;
    // the client is then in its ordinary message loop.
    server.InvokeHelper(kCallHeldLater, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, "later");
    HWND window = ClientWindow();
    constexpr UINT_PTR kGiveUp = 5;
    ASSERT_NE(SetTimer(window, kGiveUp, 10000, nullptr), 0u);
    MSG m;
    while (held->calls.empty() && GetMessage(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER && m.wParam == kGiveUp) break;
        (void)DispatchMessage(&m);
    }
    (void)KillTimer(window, kGiveUp);  // done with, whether it fired or not
    EXPECT_EQ(held->calls, std::vector<std::string>{"later"});
    server.InvokeHelper(kHold, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_DISPATCH, static_cast<IDispatch*>(nullptr));
    LONG pid = 0;
    server.GetProperty(kPid, VT_I4, &pid);  // a round trip after the server's release
    EXPECT_EQ(OtherRefs(held), 0u);
    (void)held->Release();
    (void)DestroyWindow(window);
}

TEST_F(OleRemote, ProxiesRefuseOtherThreads) {
    COleDispatchDriver server;
    Create(server);
    (void)ServerPid(server);
    HRESULT hr = S_OK;
    std::thread other([&] {
        try {
            LONG pid = 0;
            server.GetProperty(kPid, VT_I4, &pid);
        } catch (const COleException& e) {
            hr = e.m_sc;
        }
    });
    other.join();
    EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

// ---- one server, its clients and its end --------------------------------------------

TEST_F(OleRemote, TwoClientsAreServedByOneServerProcess) {
    testkit::ChildProcess first(testkit::BinaryPath("ole_client_child"));
    testkit::ChildProcess second(testkit::BinaryPath("ole_client_child"));
    // Both start at once: one of them starts the server, the other finds it.
    std::string answers[2];
    std::thread a([&] { answers[0] = first.Send("create"); });
    std::thread b([&] { answers[1] = second.Send("create"); });
    a.join();
    b.join();
    ASSERT_EQ(answers[0], "ok");
    ASSERT_EQ(answers[1], "ok");
    const std::string pid = first.Send("pid");
    servers_.push_back(static_cast<pid_t>(std::stol(pid)));
    EXPECT_EQ(second.Send("pid"), pid);
    EXPECT_NE(pid, std::to_string(getpid()));
    COleDispatchDriver mine;
    Create(mine);
    EXPECT_EQ(std::to_string(ServerPid(mine)), pid);

    EXPECT_EQ(first.Send("set 17"), "ok");
    EXPECT_EQ(second.Send("get"), "17");
    mine.SetProperty(kShared, VT_I4, LONG{18});
    EXPECT_EQ(first.Send("get"), "18");

    // The server ends when the last of the three lets go.
    EXPECT_EQ(first.Send("release"), "ok");
    mine.ReleaseDispatch();
    EXPECT_EQ(second.Send("get"), "18");
    EXPECT_TRUE(ProcessRuns(static_cast<pid_t>(std::stol(pid))));
    EXPECT_EQ(second.Send("release"), "ok");
    EXPECT_TRUE(ProcessEndsWithin(static_cast<pid_t>(std::stol(pid)), 10000));
}

TEST_F(OleRemote, TheServerEndsAtItsLastRelease) {
    // Released by the client: the object it handed out keeps it running.
    pid_t first_pid;
    {
        COleDispatchDriver server;
        Create(server);
        first_pid = ServerPid(server);
        IDispatch* child = nullptr;
        server.InvokeHelper(kChild, DISPATCH_METHOD, VT_DISPATCH, &child, VTS_NONE);
        ASSERT_NE(child, nullptr);
        server.ReleaseDispatch();
        COleDispatchDriver second(child);
        LONG pid = 0;
        second.GetProperty(kPid, VT_I4, &pid);
        EXPECT_EQ(pid, first_pid);
        EXPECT_TRUE(ProcessRuns(first_pid));
    }
    EXPECT_TRUE(ProcessEndsWithin(first_pid, 10000));

    // The client's process ends without releasing anything.
    {
        testkit::ChildProcess client(testkit::BinaryPath("ole_client_child"));
        ASSERT_EQ(client.Send("create"), "ok");
        const pid_t pid = static_cast<pid_t>(std::stol(client.Send("pid")));
        servers_.push_back(pid);
        EXPECT_NE(pid, first_pid);  // a new server: the first one has ended
        client.Kill();
        EXPECT_TRUE(ProcessEndsWithin(pid, 10000));
    }

    // Under the user's control the server stays after its last release.
    RegisterServer("/UserControl");
    COleDispatchDriver server;
    Create(server);
    const pid_t kept = ServerPid(server);
    server.ReleaseDispatch();
    Create(server);
    EXPECT_EQ(ServerPid(server), kept);
    server.ReleaseDispatch();
    EXPECT_FALSE(ProcessEndsWithin(kept, 200));
    kill(kept, SIGKILL);  // the user would end it
}

TEST_F(OleRemote, AnUnlockWithoutItsLockIsRefusedAndLocksGoWithTheirClient) {
    COleDispatchDriver mine;
    Create(mine);
    const pid_t pid = ServerPid(mine);
    testkit::ChildProcess locker(testkit::BinaryPath("ole_client_child"));
    testkit::ChildProcess other(testkit::BinaryPath("ole_client_child"));
    const std::string refused = "8000FFFF", ok = "00000000";
    // Unlocks that no lock of the same client matches end nothing.
    EXPECT_EQ(other.Send("lock 0"), refused);
    EXPECT_EQ(other.Send("lock 0"), refused);
    EXPECT_EQ(ServerPid(mine), pid);
    // A client's lock and unlock balance; another client cannot undo it.
    EXPECT_EQ(locker.Send("lock 1"), ok);
    EXPECT_EQ(locker.Send("lock 0"), ok);
    EXPECT_EQ(locker.Send("lock 0"), refused);
    EXPECT_EQ(locker.Send("lock 1"), ok);
    EXPECT_EQ(other.Send("lock 0"), refused);
    // The lock holds the server after the last object goes, until its client does.
    mine.ReleaseDispatch();
    EXPECT_FALSE(ProcessEndsWithin(pid, 300));
    locker.Kill();
    EXPECT_TRUE(ProcessEndsWithin(pid, 10000));
}

TEST_F(OleRemote, AServerThatDiesDuringACallIsAnErrorNotAHang) {
    COleDispatchDriver server;
    Create(server);
    const pid_t pid = ServerPid(server);
    HRESULT during = S_OK, after = S_OK;
    try {
        server.InvokeHelper(kDie, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
    } catch (const COleException& e) {
        during = e.m_sc;
    }
    EXPECT_EQ(during, RPC_E_CALL_FAILED);
    try {
        LONG ignored = 0;
        server.GetProperty(kPid, VT_I4, &ignored);
    } catch (const COleException& e) {
        after = e.m_sc;
    }
    EXPECT_EQ(after, RPC_E_DISCONNECTED);
    EXPECT_TRUE(ProcessEndsWithin(pid, 10000));
    server.ReleaseDispatch();

    // The next client starts a new server.
    Create(server);
    const pid_t next = ServerPid(server);
    EXPECT_NE(next, pid);
    server.ReleaseDispatch();
    EXPECT_TRUE(ProcessEndsWithin(next, 10000));

    // A server program that ends without registering fails the creation.
    RegisterServer("/NoRegister");
    COleException error(S_OK);
    EXPECT_FALSE(server.CreateDispatch(kServerProgId, &error));
    EXPECT_EQ(error.m_sc, CO_E_SERVER_EXEC_FAILURE);
}

}  // namespace
