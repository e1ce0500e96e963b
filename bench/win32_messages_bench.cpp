// A posted message's round trip between two processes (post to the other
// process's window, which posts the answer back) beside the same round trip
// over a bare Unix datagram socket pair. The layer's goal is within 3x.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_session.h"
#include "message_echo.h"
#include "win32/windows.h"

namespace {

using message_echo::kStop;
using message_echo::MakeWindow;
using message_echo::RunEcho;

HWND g_echo = nullptr;
HWND g_caller = nullptr;
int g_socket = -1;

[[noreturn]] void RunSocketEcho(int fd) {
    char buffer[16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) _exit(0);
        if (write(fd, buffer, static_cast<size_t>(n)) != n) _exit(1);
    }
}

void BM_PostedMessageRoundTrip(benchmark::State& state) { message_echo::TimeRoundTrips(state, g_echo, g_caller); }
BENCHMARK(BM_PostedMessageRoundTrip);

void BM_DatagramRoundTrip(benchmark::State& state) {
    uint64_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        uint64_t answer = 0;
        if (write(g_socket, &sequence, sizeof sequence) != sizeof sequence ||
            read(g_socket, &answer, sizeof answer) != sizeof answer || answer != sequence) {
            state.SkipWithError("datagram lost");
            break;
        }
    }
}
BENCHMARK(BM_DatagramRoundTrip);

}  // namespace

int main(int argc, char** argv) {
    // A session of its own, removed at exit; both processes are forked
    // before this one touches a window, so neither inherits the layer's threads.
    if (!UseBenchSession("win32_messages_bench")) return 1;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) return 1;
    const pid_t socket_child = fork();
    if (socket_child == 0) {
        close(pair[0]);
        RunSocketEcho(pair[1]);
    }
    close(pair[1]);
    g_socket = pair[0];

    const pid_t echo_child = fork();
    if (echo_child == 0) {
        close(g_socket);
        RunEcho();
    }

    g_caller = MakeWindow("bench_caller");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(g_echo = FindWindow("bench_echo", nullptr)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    int status = 1;
    if (g_caller && g_echo) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    } else {
        std::fprintf(stderr, "the echo window did not appear\n");
    }
    if (g_echo) (void)PostMessage(g_echo, kStop, 0, 0);
    // A datagram peer's close is no end of file: an empty datagram stops the echo.
    (void)!write(g_socket, "", 0);
    close(g_socket);
    int ignored = 0;
    if (!g_echo) kill(echo_child, SIGKILL);
    waitpid(echo_child, &ignored, 0);
    waitpid(socket_child, &ignored, 0);
    return status;
}
