#pragma once
// Shared pieces of the window table, the message queues, their transport and
// DDE; not part of the layer's interface.
#include <sys/types.h>

#include <cstdint>
#include <memory>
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
    // What lParam points to in the receiving process, rebuilt from the
    // payload; it goes with the message wherever the message is kept.
    std::shared_ptr<std::string> copy;
};
// A datagram's bytes and back; DecodeWire refuses what is too short or of no
// known kind. The sender's process id in it is its own word only: the
// receiver replaces it by what the kernel tells.
std::string EncodeWire(const WireMessage& message);
bool DecodeWire(const std::string& bytes, WireMessage* message);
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
// process (`posted` tells a post from a send); false (with 1159) for a message
// whose memory cannot go there, as a post that wants an answer in it.
bool Marshal(WireMessage* message, bool posted);
// Rebuilds wParam and lParam of a message from another process by the
// message's kind: a text from its payload, a buffer of its own (wParam
// bounded) for a message that fills one, DDE memory from its payload, a
// number for the rest. False when the message carries a pointer that its
// payload does not rebuild: it is not delivered.
bool Unmarshal(WireMessage* message, bool posted);
// The answer to a send from another process that filled a buffer: its bytes
// to go back (see CopyAnswer), empty for any other message.
std::string AnswerPayload(const WireMessage& served);
// Copies such an answer into the sender's buffer, bounded by the buffer's size
// (wParam); answers the result bounded so too.
int64_t CopyAnswer(UINT message, WPARAM wparam, LPARAM lparam, const std::string& payload, int64_t result);

// ---- DDE memory between processes (dde.cpp) ----
bool IsDdePairMessage(UINT message, bool posted);
// A memory block's bytes with where it came from, and the block rebuilt from them.
std::string PackBlock(HGLOBAL block);
// A block that names this process as its origin is the original only when
// this process sent it out; otherwise, as for every other process's block, a
// copy is made. Null when the bytes are cut short.
HGLOBAL UnpackBlock(const std::string& bytes, size_t* offset);
// Frees a block UnpackBlock copied (an original stays).
void FreeCopiedBlock(HGLOBAL block);

}  // namespace win32::detail

namespace win32::detail {
// Waits up to `timeout_ms` for something to arrive in the calling thread's
// queue and files it (DDE transactions wait so while they pump).
void WaitForThreadInput(int timeout_ms);
}  // namespace win32::detail
