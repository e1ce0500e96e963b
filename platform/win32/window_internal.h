#pragma once
// Shared pieces of the window table, the message queues, their transport and
// DDE; not part of the layer's interface.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win32/windows.h"

namespace win32::detail {

// ---- processes ----
// The process's start time in clock ticks since boot (field 22 of
// /proc/<pid>/stat); 0 when the process is gone or a zombie.
uint64_t ProcessStartTime(pid_t pid);
bool ProcessAlive(pid_t pid, uint64_t start_time);
pid_t CurrentProcessId();
pid_t CurrentThreadId();

// ---- the window table ----
struct WindowRecord {
    WORD handle = 0;
    pid_t pid = 0;
    uint64_t start_time = 0;
    pid_t tid = 0;
    bool visible = false;
    bool iconic = false;
    DWORD style = 0;
    std::string class_name;
    std::string title;
};
inline WORD HandleOf(HWND w) { return static_cast<WORD>(reinterpret_cast<uintptr_t>(w)); }
inline HWND WindowOf(WORD h) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(h)); }
// The window when it exists and its owner lives; false with 1400 otherwise.
bool FindWindowRecord(HWND window, WindowRecord* record);
// Live windows from the top of the order.
std::vector<WindowRecord> LiveWindows();
// The procedure of one of this process's windows (null when not ours).
WNDPROC LocalWindowProc(HWND window);
// Forgets the process's windows owned by a thread that ends.
void ForgetThreadWindows(pid_t tid);
// Ends the calling thread's timers of a window being destroyed.
void KillWindowTimers(HWND window);

// ---- the transport ----
// One datagram: a posted or sent message, or the answer to a send.
enum class WireKind : uint32_t { kPost = 1, kSend = 2, kReply = 3 };
struct WireMessage {
    WireKind kind = WireKind::kPost;
    uint64_t id = 0;  // a send's number, which its answer repeats
    pid_t from_pid = 0;
    pid_t from_tid = 0;
    uint64_t hwnd = 0;
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
    int64_t result = 0;
    std::string payload;  // the copied memory of lParam (see Marshal)
};
// Sends a datagram to thread `tid` of process `pid`; false with 1400 when that
// thread has no queue, 1816 when it stays full.
bool SendWire(pid_t pid, pid_t tid, const WireMessage& message);
// The calling thread's socket (made on first use), -1 when it cannot be made.
int ThreadSocket();
// Reads one datagram when one is waiting (waits up to `timeout_ms`, -1 for ever).
// The wait also ends, false with *ready the descriptor's index, when one of
// the descriptors `also` becomes readable (or is not open).
bool ReceiveWire(int timeout_ms, WireMessage* message, const std::vector<int>& also = {}, int* ready = nullptr);

// Copies what lParam points to into the payload, for a message to another
// process (`posted` tells a post from a send).
void Marshal(WireMessage* message, bool posted);
// Rebuilds lParam in the receiving process from the payload; the texts stay
// valid until the thread's next message is taken.
void Unmarshal(WireMessage* message, bool posted);

// ---- DDE memory between processes (dde.cpp) ----
bool IsDdePairMessage(UINT message, bool posted);
// A memory block's bytes with where it came from, and the block rebuilt from them.
std::string PackBlock(HGLOBAL block);
HGLOBAL UnpackBlock(const std::string& bytes, size_t* offset);

}  // namespace win32::detail

namespace win32::detail {
// Waits up to `timeout_ms` for something to arrive in the calling thread's
// queue and files it (DDE transactions wait so while they pump).
void WaitForThreadInput(int timeout_ms);
}  // namespace win32::detail
