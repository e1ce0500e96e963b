// An Invoke round trip to an object of a local server in another process
// (a method taking a number and answering the next one; one with a text and a
// by-reference number) beside the same round trip over a bare Unix stream
// socket pair. The layer's goal is within 3x of the bare socket. Started with
// -Embedding (by the layer itself) the program is the server.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_session.h"
#include "ole/factory.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace {

const CLSID kBenchClass = {0x5C0E91A2, 0x6B3D, 0x11D0, {0x9F, 0x21, 0x00, 0x40, 0x33, 0x9E, 0x51, 0x7B}};
constexpr const char* kProgId = "OleBench.Echo.1";

class Echo : public ole::ServerObject {
public:
    Echo() {
        Method(1, {VT_I4}, [](const ole::DispatchArgs& a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = a.I4(0) + 1;
        });
        Method(2, {VT_BSTR, VT_I4 | VT_BYREF},
               [](const ole::DispatchArgs& a, VARIANT*) { *a.Arg(1).plVal += static_cast<LONG>(a.Text(0).size()); });
        Method(3, {}, [](const ole::DispatchArgs&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = static_cast<LONG>(getpid());
        });
    }
};

int RunServer() {
    static COleObjectFactory factory(kBenchClass, kProgId, [] { return new Echo; });
    if (!AfxOleInit() || !COleObjectFactory::RegisterAll()) return 2;
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0) > 0) (void)DispatchMessage(&m);
    COleObjectFactory::RevokeAll();
    return 0;
}

bool SetClasses(const std::string& key, const std::string& value) {
    return RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())) ==
           ERROR_SUCCESS;
}

// An ended process nobody reaps stays as a zombie.
bool Zombie(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return true;
    char line[512] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(line, ')');
    return n == 0 || close == nullptr || close[1] == 0 || close[2] == 'Z';
}

COleDispatchDriver g_echo;
int g_socket = -1;

[[noreturn]] void RunSocketEcho(int fd) {
    char buffer[64];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) _exit(0);
        if (write(fd, buffer, static_cast<size_t>(n)) != n) _exit(1);
    }
}

void BM_InvokeRoundTrip(benchmark::State& state) {
    LONG value = 0;
    for (auto _ : state) {
        LONG next = 0;
        try {
            g_echo.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &next, VTS_I4, value);
        } catch (const COleException&) {
            state.SkipWithError("invoke failed");
            break;
        }
        if (next != value + 1) {
            state.SkipWithError("wrong answer");
            break;
        }
        value = next;
    }
}
BENCHMARK(BM_InvokeRoundTrip);

void BM_InvokeTextAndByReference(benchmark::State& state) {
    LONG total = 0;
    for (auto _ : state) {
        try {
            g_echo.InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR VTS_PI4, "Valcrest contact", &total);
        } catch (const COleException&) {
            state.SkipWithError("invoke failed");
            break;
        }
    }
    if (total != static_cast<LONG>(16 * state.iterations())) state.SkipWithError("by-reference value lost");
}
BENCHMARK(BM_InvokeTextAndByReference);

// The bare peer: 64 bytes each way, about an Invoke frame's size.
void BM_SocketRoundTrip(benchmark::State& state) {
    char out[64] = {}, in[64];
    uint64_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        std::memcpy(out, &sequence, sizeof sequence);
        if (write(g_socket, out, sizeof out) != sizeof out || read(g_socket, in, sizeof in) != sizeof in ||
            std::memcmp(in, out, sizeof out) != 0) {
            state.SkipWithError("socket round trip failed");
            break;
        }
    }
}
BENCHMARK(BM_SocketRoundTrip);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-Embedding") == 0) return RunServer();
    }
    if (!UseBenchSession("ole_bench")) return 1;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
    const pid_t socket_child = fork();
    if (socket_child == 0) {
        close(pair[0]);
        RunSocketEcho(pair[1]);
    }
    close(pair[1]);
    g_socket = pair[0];

    OLECHAR text[39];
    (void)StringFromGUID2(kBenchClass, text, 39);  // 39 characters always fit
    std::string clsid;
    for (const OLECHAR* c = text; *c; ++c) clsid += static_cast<char>(*c);
    // A bare program name is found beside the running program: this one.
    int status = 1;
    LONG server_pid = 0;
    COleException error(S_OK);
    if (SetClasses(std::string(kProgId) + "\\CLSID", clsid) &&
        SetClasses("CLSID\\" + clsid + "\\LocalServer32", "ole_bench") && g_echo.CreateDispatch(kProgId, &error)) {
        g_echo.InvokeHelper(3, DISPATCH_METHOD, VT_I4, &server_pid, VTS_NONE);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    } else {
        std::fprintf(stderr, "the server did not start: %08X\n", static_cast<unsigned>(error.m_sc));
    }
    g_echo.ReleaseDispatch();
    // The server ends at that release; the session goes only after it.
    for (int i = 0; i < 500 && server_pid > 0 && kill(server_pid, 0) == 0 && !Zombie(server_pid); ++i) usleep(10000);
    close(g_socket);
    int ignored = 0;
    waitpid(socket_child, &ignored, 0);
    return status;
}
