#pragma once
// A posted-message round trip between two processes: the other process's
// window answers every ping with a pong to the window named in wparam. The
// floor that the layers' requests between processes are timed against.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "win32/windows.h"

namespace message_echo {

constexpr UINT kPing = WM_USER + 100;
constexpr UINT kPong = WM_USER + 101;
constexpr UINT kStop = WM_USER + 102;

inline LRESULT PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

inline HWND MakeWindow(const char* class_name) {
    WNDCLASS window_class{};
    window_class.lpfnWndProc = PlainProc;
    window_class.lpszClassName = class_name;
    if (!RegisterClass(&window_class)) return nullptr;
    return CreateWindowEx(0, class_name, class_name, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The other process's loop, until kStop; it never returns.
[[noreturn]] inline void RunEcho() {
    if (!MakeWindow("bench_echo")) _exit(2);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kStop) break;
        if (msg.message == kPing) (void)PostMessage(reinterpret_cast<HWND>(msg.wParam), kPong, 0, msg.lParam);
    }
    _exit(0);
}

inline void TimeRoundTrips(benchmark::State& state, HWND echo, HWND caller) {
    LPARAM sequence = 0;
    for (auto _ : state) {
        if (!PostMessage(echo, kPing, reinterpret_cast<WPARAM>(caller), ++sequence)) {
            state.SkipWithError("post failed");
            break;
        }
        MSG msg;
        if (GetMessage(&msg, caller, kPong, kPong) <= 0 || msg.lParam != sequence) {
            state.SkipWithError("no answer");
            break;
        }
    }
}

}  // namespace message_echo
