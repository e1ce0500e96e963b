// zelGetFieldInfo of both bridge builds against a driver run by the core in
// another process: a field found in the command file's [Fill] cache, and one
// the driver is asked for (a post, the driver's answer in the command file and
// Done), beside a bare posted-message round trip between two processes, the
// floor of any request that waits for an answer.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench_session.h"
#include "message_echo.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "win32/session.h"
#include "win32/win32.h"
#include "win32/windows.h"
#include "wpcall/wpcall.h"

namespace {

using message_echo::kStop;
using message_echo::MakeWindow;
using message_echo::RunEcho;

HWND g_echo = nullptr;
HWND g_caller = nullptr;
std::string g_title;
wpcall::ZelGetFieldInfo g_field32 = nullptr;
wpcall::ZelGetFieldInfo g_field16 = nullptr;

void BM_PostedMessageRoundTrip(benchmark::State& state) { message_echo::TimeRoundTrips(state, g_echo, g_caller); }
BENCHMARK(BM_PostedMessageRoundTrip)->Unit(benchmark::kMicrosecond);

void Field(benchmark::State& state, wpcall::ZelGetFieldInfo field, const char* text, LONG expected) {
    char buffer[256];
    for (auto _ : state) {
        if (field(g_title.c_str(), text, 1, buffer, sizeof buffer) != expected) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
}

// ":25" is among the fields a fill caches; "Phone" is not.
void BM_Cached32(benchmark::State& state) { Field(state, g_field32, ":25", 1); }
void BM_Cached16(benchmark::State& state) { Field(state, g_field16, ":25", 1); }
void BM_Uncached32(benchmark::State& state) { Field(state, g_field32, "Phone", 0); }
void BM_Uncached16(benchmark::State& state) { Field(state, g_field16, "Phone", 0); }
BENCHMARK(BM_Cached32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cached16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Uncached32)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Uncached16)->Unit(benchmark::kMicrosecond);

wpcall::ZelGetFieldInfo Bind(const char* library, const char* name) {
    HMODULE m = LoadLibrary(testkit::BinaryPath(library).c_str());
    return m != nullptr ? reinterpret_cast<wpcall::ZelGetFieldInfo>(GetProcAddress(m, name)) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (!UseBenchSession("wpcall_bench")) return 1;
    // Both bridges, and the driver, find the command files through TMP.
    if (setenv("TMP", win32::SessionTempFolder().c_str(), 1) != 0) return 1;
    // Forked before this process touches a window, so it inherits none of the layer's threads.
    const pid_t echo_child = fork();
    if (echo_child == 0) RunEcho();

    int status = 1;
    {
        testkit::ChildProcess driver(testkit::BinaryPath("wpcall_driver_child"));
        const char* script[] = {"prefixes \"My\" \"Label\"", "field 35 \"Phone\" 1",
                                "record 7 \"ID0000000001\" 25=\"Acme\" 35=\"555 0100\"",
                                "record 7 \"ID0000000002\" 25=\"Bolt\" 35=\"555 0200\""};
        for (const char* line : script) (void)driver.Send(std::string("host ") + line);
        const std::string started = driver.Send("start wordsteer 0");
        g_title = started.substr(started.find(' ') + 1);
        const bool filled = driver.Send("fill 7 1") == "0";
        g_field32 = Bind(wpcall::kLibrary32, "zelGetFieldInfo");
        g_field16 = Bind(wpcall::kLibrary16, "ZELGETFIELDINFO");

        g_caller = MakeWindow("bench_caller");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(g_echo = FindWindow("bench_echo", nullptr)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        if (filled && g_caller && g_echo && g_field32 && g_field16) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        } else {
            std::fprintf(stderr, "the driver or the echo window did not start (%s)\n", started.c_str());
        }
        (void)driver.Wait();  // the driver ends at the end of its input
    }
    if (g_echo) (void)PostMessage(g_echo, kStop, 0, 0);
    int ignored = 0;
    if (!g_echo) kill(echo_child, SIGKILL);
    waitpid(echo_child, &ignored, 0);
    return status;
}
