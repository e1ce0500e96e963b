// Message queues, sends between threads and processes, timers and the idle mark.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "clock/clock.h"
#include "dialogs_internal.h"
#include "internal.h"
#include "win32/dde.h"
#include "win32/session.h"
#include "window_internal.h"

using namespace win32::detail;

namespace {

// A broadcast send allows this long for each window of another thread, not for the whole
// broadcast: three windows that do not answer can hold the caller for about 15 seconds.
constexpr int kBroadcastWaitMs = 5000;
// Both the longest single wait inside SendTo and the least time between its checks that the window
// still exists. A send's timeout can be noticed up to this much late.
constexpr int kOwnerCheckMs = 200;

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    // An absolute time on the clock of Now(), in milliseconds.
    uint64_t due = 0;
};

// A descriptor whose readability comes as a message (WatchDescriptor).
struct Watch {
    int fd;
    HWND hwnd;
    UINT message;
};

// A posted message with the memory its lParam points to, when it came from
// another process.
struct Queued {
    MSG msg;
    std::shared_ptr<std::string> copy;
};

// A taken message's memory, kept while the message may still be in use: until
// the thread takes another message at the same depth of dispatching (or
// shallower) while it is not being dispatched.
struct Held {
    std::shared_ptr<std::string> copy;
    // DispatchMessage is handed a bare MSG, so it finds the memory belonging to it by this value.
    LPARAM lparam;
    int depth;
    // A count, not a flag, because a procedure can dispatch the same message again before the
    // first dispatch returns.
    int dispatching = 0;
};

struct Reply {
    // Kept so that SendTo can turn down an answer that does not come from the process owning the
    // window.
    pid_t from_pid = 0;
    int64_t result = 0;
    std::string payload;
};

// Each thread has its own, so nothing here needs a lock. Pump sorts arrivals into these
// containers, Take hands out from them, and SendTo looks up its answer in them.
struct ThreadState {
    std::deque<Queued> posted;
    std::vector<Held> held;
    int depth = 0;  // DispatchMessage calls in progress
    std::vector<Watch> watches;
    std::deque<WireMessage> sends;  // sent to this thread, not yet served
    std::map<uint64_t, Reply> replies;
    std::set<uint64_t> awaited;  // sends waiting for their answers
    std::vector<Timer> timers;
    // Quitting is a mark rather than an entry in `posted`, which lets Take hand out the waiting
    // posts first.
    bool quit = false;
    int quit_code = 0;
    // Counted per thread, which is enough: an answer is addressed to the thread that sent, so ids
    // of different threads never meet.
    uint64_t next_send = 0;
    UINT_PTR next_timer = 0;
};
thread_local ThreadState t_state;

// This clock may move only when told, so timers follow it, while SendTo and WaitForInputIdle
// measure their limits on the steady clock.
uint64_t Now() { return companion::CurrentClock().MonotonicMilliseconds(); }

// Files one arrived datagram; false when none came within `timeout_ms`, or
// (with `watched`, for the waits that hand out messages) a watched descriptor
// became readable first, or the descriptor `also` did (*also_ready then).
bool Pump(int timeout_ms, bool watched = false, int also = -1, bool* also_ready = nullptr) {
    ThreadState& s = t_state;
    std::vector<int> descriptors;
    if (timeout_ms != 0 && watched) {
        for (const Watch& watch : s.watches) descriptors.push_back(watch.fd);
        // Must stay last, since the test below recognises it by its position. With two watches the
        // list has three entries, and a `ready` of 2 means `also`, while 0 or 1 means a watch,
        // which Take then finds with its own poll.
        if (also >= 0) descriptors.push_back(also);
    }
    WireMessage w;
    int ready = -1;
    if (!ReceiveWire(timeout_ms, &w, descriptors, &ready)) {
        if (also >= 0 && also_ready && ready >= 0 && static_cast<size_t>(ready) == descriptors.size() - 1) {
            *also_ready = true;
        }
        return false;
    }
    switch (w.kind) {
        case WireKind::kPost: {
            // Pointers from another process mean nothing here until Unmarshal has replaced them. A
            // post that fails this is dropped, yet Pump still answers true because a datagram was
            // used up; otherwise the emptying loop in Take would stop early.
            if (w.from_pid != CurrentProcessId() && !Unmarshal(&w, true)) break;
            MSG m{};
            m.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(w.hwnd));
            m.message = w.message;
            m.wParam = static_cast<WPARAM>(w.wparam);
            m.lParam = static_cast<LPARAM>(w.lparam);
            m.time = static_cast<DWORD>(Now());
            if (w.message == WM_QUIT && w.hwnd == 0) {
                s.quit = true;
                s.quit_code = static_cast<int>(w.wparam);
            } else {
                s.posted.push_back(Queued{m, std::move(w.copy)});
            }
            break;
        }
        // Filed but not served here, so Pump itself runs no window procedure. Take and SendTo call
        // ServeSends when they are ready for that.
        case WireKind::kSend: s.sends.push_back(std::move(w)); break;
        case WireKind::kReply:
            // An answer to nothing this thread waits for is nobody's.
            if (s.awaited.count(w.id)) s.replies[w.id] = Reply{w.from_pid, w.result, std::move(w.payload)};
            break;
    }
    return true;
}

// Runs the procedure for one sent message and answers in every case. A window without a procedure
// here, or a message that could not be unpacked, gives the result 0, so the sender is not left
// waiting.
void Serve(WireMessage w) {
    const bool other_process = w.from_pid != CurrentProcessId();
    const bool delivered = !other_process || Unmarshal(&w, false);
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(w.hwnd));
    WNDPROC proc = delivered ? LocalWindowProc(hwnd) : nullptr;
    LRESULT result = proc ? proc(hwnd, w.message, static_cast<WPARAM>(w.wparam), static_cast<LPARAM>(w.lparam)) : 0;
    WireMessage reply;
    // Has to follow the procedure call, so that the answer is built from the message as the
    // procedure left it. Within one process both sides share the memory and no payload is needed.
    if (other_process && delivered) reply.payload = AnswerPayload(w);
    reply.kind = WireKind::kReply;
    reply.id = w.id;
    reply.from_pid = CurrentProcessId();
    reply.from_tid = CurrentThreadId();
    reply.result = result;
    // A sender that has ended no longer needs the answer.
    (void)SendWire(w.from_pid, w.from_tid, reply);
}

// Each message leaves the queue before it is served, because its procedure may send a message
// itself and so enter this function again. The inner call then goes on with the rest and no
// message is served twice.
void ServeSends() {
    while (!t_state.sends.empty()) {
        WireMessage w = std::move(t_state.sends.front());
        t_state.sends.pop_front();
        Serve(std::move(w));
    }
}

// A null window matches every message, and -1 matches those without a window. The range includes
// both ends: with 5 and 9, message 9 passes and 10 does not. Only 0 and 0 together lift the range.
bool Matches(const MSG& m, HWND window, UINT first, UINT last) {
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd != nullptr) return false;
    } else if (window != nullptr && m.hwnd != window) {
        return false;
    }
    return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
}

bool Take(LPMSG msg, HWND window, UINT first, UINT last, bool remove) {
    ThreadState& s = t_state;
    // Empties the socket before anything is chosen, so that sends which have already arrived are
    // served ahead of posts and the filter sees all posts received so far.
    while (Pump(0)) {}
    ServeSends();
    if (remove) {
        // The message taken before at this depth is done with, unless it is
        // still being dispatched.
        std::erase_if(s.held, [&s](const Held& h) { return h.dispatching == 0 && h.depth >= s.depth; });
    }
    // The oldest match wins; messages that do not match keep their places for a later call with
    // another filter.
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
        if (!Matches(it->msg, window, first, last)) continue;
        *msg = it->msg;
        if (remove) {
            if (it->copy) s.held.push_back(Held{std::move(it->copy), it->msg.lParam, s.depth});
            s.posted.erase(it);
        }
        return true;
    }
    // These messages are made up on the spot and never queued. As nothing is read from the
    // descriptor here, the same message comes again at the next look until someone reads the data.
    for (auto it = s.watches.begin(); it != s.watches.end(); ++it) {
        MSG probe{};
        probe.hwnd = it->hwnd;
        probe.message = it->message;
        if (!Matches(probe, window, first, last)) continue;
        pollfd p{it->fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) continue;
        if (p.revents & POLLNVAL) {
            // Closed without ending its watch.
            s.watches.erase(it);
            // The erase has made the iterator invalid, so the loop ends; the remaining watches get
            // their turn at the next call.
            break;
        }
        *msg = probe;
        msg->wParam = static_cast<WPARAM>(it->fd);
        msg->time = static_cast<DWORD>(Now());
        return true;
    }
    // Comes after posts and descriptors but before timers, and whatever the filter says. Without
    // `remove` the mark stays, so the next look finds it again.
    if (s.quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(s.quit_code);
        msg->time = static_cast<DWORD>(Now());
        if (remove) s.quit = false;
        return true;
    }
    uint64_t now = Now();
    Timer* due = nullptr;
    for (Timer& t : s.timers) {
        MSG probe{};
        probe.hwnd = t.hwnd;
        probe.message = WM_TIMER;
        // Of the matching timers that are due, the one overdue longest goes first; on a tie, the
        // one earlier in the list.
        if (t.due <= now && Matches(probe, window, first, last) && (!due || t.due < due->due)) due = &t;
    }
    if (due) {
        *msg = MSG{};
        msg->hwnd = due->hwnd;
        msg->message = WM_TIMER;
        msg->wParam = due->id;
        msg->lParam = reinterpret_cast<LPARAM>(due->proc);
        msg->time = static_cast<DWORD>(now);
        // Counted from now and not from the missed time, so late timers do not pile up. A 10 ms
        // timer due at 100 and taken at 145 is next due at 155, giving one message instead of
        // several.
        if (remove) due->due = now + due->elapse;
        return true;
    }
    return false;
}

// How long to wait for the next datagram: until the next timer is due (in
// slices when the clock moves only when told), for ever without timers.
int WaitTime() {
    if (t_state.timers.empty()) return -1;
    uint64_t now = Now();
    uint64_t next = UINT64_MAX;
    for (const Timer& t : t_state.timers) next = std::min(next, t.due);
    // The comparison keeps the unsigned subtraction from wrapping when a timer is already overdue.
    uint64_t wait = next > now ? next - now : 0;
    // Real waiting time says nothing about a clock moved by hand, so it is looked at again at
    // least every 20 ms.
    if (!companion::CurrentClock().MovesByItself()) wait = std::min<uint64_t>(wait, 20);
    return static_cast<int>(std::min<uint64_t>(wait, 60000));
}

// The mark WaitForInputIdle looks for: "windows/idle/<pid>" holding the
// process's start time, written once per session.
void MarkIdle() {
    static std::mutex mutex;
    static std::string marked;
    std::string folder = SessionName();
    std::lock_guard<std::mutex> lock(mutex);
    // `marked` is shared by all threads of the process, hence the mutex. Once one thread has
    // written the mark, the others return here until the session changes.
    if (folder.empty() || folder == marked) return;
    std::string path = win32::SessionPath("windows/idle/" + std::to_string(CurrentProcessId()));
    if (path.empty()) return;
    std::string text = std::to_string(ProcessStartTime(CurrentProcessId()));
    // Written beside the real name and then renamed over it, so that a waiting process never reads
    // a half-written number.
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // Remembered only after success; a failed attempt is repeated the next time a thread runs out
    // of messages.
    if (ok && rename(temp.c_str(), path.c_str()) == 0) marked = folder;
}

BOOL PostTo(const WindowRecord& r, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WireMessage m;
    m.kind = WireKind::kPost;
    m.from_pid = CurrentProcessId();
    m.from_tid = CurrentThreadId();
    m.hwnd = reinterpret_cast<uintptr_t>(window);
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    bool other_process = r.pid != CurrentProcessId();
    if (other_process && !Marshal(&m, true)) return FALSE;
    // On failure the function returns before the pair is freed, so `lparam` still belongs to the
    // caller.
    if (!SendWire(r.pid, r.tid, m)) return FALSE;
    // The receiver has a pair of its own; this one is done with.
    if (other_process && IsDdePairMessage(message, true)) FreeDDElParam(message, lparam);
    return TRUE;
}

// A send to a window of another thread; waits for the answer while serving
// what is sent to this thread. `timeout_ms` -1 waits as long as the owner lives.
LRESULT SendTo(const WindowRecord& r, HWND window, UINT message, WPARAM wparam, LPARAM lparam, int timeout_ms) {
    ThreadState& s = t_state;
    WireMessage m;
    m.kind = WireKind::kSend;
    m.id = ++s.next_send;
    m.from_pid = CurrentProcessId();
    m.from_tid = CurrentThreadId();
    m.hwnd = reinterpret_cast<uintptr_t>(window);
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    const bool other_process = r.pid != CurrentProcessId();
    if (other_process && !Marshal(&m, false)) return 0;
    // Must come before the first Pump, which throws away answers whose id is not in this set.
    s.awaited.insert(m.id);
    // Clears up on every way out, including timeouts and failed sends. An answer that arrives
    // later is then unknown to Pump and is dropped.
    struct Forget {
        ThreadState& s;
        uint64_t id;
        ~Forget() {
            s.awaited.erase(id);
            s.replies.erase(id);
        }
    } forget{s, m.id};
    if (!SendWire(r.pid, r.tid, m)) return 0;
    auto start = std::chrono::steady_clock::now();
    auto checked = start;
    for (;;) {
        auto it = s.replies.find(m.id);
        if (it != s.replies.end() && it->second.from_pid != r.pid) {
            s.replies.erase(it);  // not from the window's owner
            it = s.replies.end();
        }
        if (it != s.replies.end()) {
            Reply reply = std::move(it->second);
            s.replies.erase(it);
            if (!other_process) return static_cast<LRESULT>(reply.result);
            return static_cast<LRESULT>(CopyAnswer(message, wparam, lparam, reply.payload, reply.result));
        }
        // Without this, two threads sending to each other would both wait for ever.
        ServeSends();
        // A procedure just served may have sent a message itself, and its wait may have filed our
        // answer. Pumping now could then sleep for 200 ms with the answer already here.
        if (s.replies.count(m.id)) continue;
        (void)Pump(kOwnerCheckMs);
        auto now = std::chrono::steady_clock::now();
        // Giving up does not call the message back; the receiver may still process it.
        if (timeout_ms >= 0 && now - start >= std::chrono::milliseconds(timeout_ms)) {
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
        if (now - checked >= std::chrono::milliseconds(kOwnerCheckMs)) {
            checked = now;
            WindowRecord again;
            // The procedure may destroy its own window and still answer, so a missing window ends
            // the wait only when no answer has been filed.
            if (!FindWindowRecord(window, &again) && !s.replies.count(m.id)) return 0;
        }
    }
}

}  // namespace

namespace win32::detail {

// Files at most one datagram and serves nothing; a send that arrives waits for the next Take or
// SendTo. A negative timeout waits without limit.
void WaitForThreadInput(int timeout_ms) { (void)Pump(timeout_ms); }

// Reaches only the calling thread's timers, since the list is thread-local.
void KillWindowTimers(HWND window) {
    auto& timers = t_state.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [window](const Timer& t) { return t.hwnd == window; }),
                 timers.end());
}

}  // namespace win32::detail

BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (window == HWND_BROADCAST) {
        // Windows that cannot be reached are passed over, and the broadcast reports success
        // regardless.
        for (const WindowRecord& r : LiveWindows()) (void)PostTo(r, WindowOf(r.handle), message, wparam, lparam);
        return TRUE;
    }
    WindowRecord r;
    if (window == nullptr) {
        // A null window posts to the calling thread.
        r.pid = CurrentProcessId();
        r.tid = CurrentThreadId();
    } else if (!FindWindowRecord(window, &r)) {
        return FALSE;
    }
    return PostTo(r, window, message, wparam, lparam);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Dialogs and their controls live in the dialog model of this process.
    if (win32::detail::IsDialogHandle(window)) {
        LRESULT result = 0;
        (void)win32::detail::DialogSendMessage(window, message, wparam, lparam, &result);
        return result;
    }
    if (window == HWND_BROADCAST) {
        for (const WindowRecord& r : LiveWindows()) {
            HWND w = WindowOf(r.handle);
            // The thread's own windows are called directly, with no socket, no waiting and no time
            // limit.
            if (r.pid == CurrentProcessId() && r.tid == CurrentThreadId()) {
                if (WNDPROC proc = LocalWindowProc(w)) proc(w, message, wparam, lparam);
            } else {
                (void)SendTo(r, w, message, wparam, lparam, kBroadcastWaitMs);
            }
        }
        return 0;
    }
    WindowRecord r;
    if (!FindWindowRecord(window, &r)) return 0;
    if (r.pid == CurrentProcessId() && r.tid == CurrentThreadId()) {
        WNDPROC proc = LocalWindowProc(window);
        return proc ? proc(window, message, wparam, lparam) : 0;
    }
    return SendTo(r, window, message, wparam, lparam, -1);
}

// Answers -1 when the thread has no socket, which also counts as true in a plain loop condition,
// so callers need to test for it. Whatever ends the wait, the loop goes back to Take, which
// decides whether there is a message.
BOOL GetMessage(LPMSG msg, HWND window, UINT first, UINT last) {
    if (!msg) return Fail(ERROR_INVALID_PARAMETER);
    if (ThreadSocket() < 0) return -1;
    for (;;) {
        if (Take(msg, window, first, last, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        MarkIdle();
        (void)Pump(WaitTime(), true);
    }
}

BOOL PeekMessage(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!msg || ThreadSocket() < 0) return FALSE;
    if (Take(msg, window, first, last, (remove & PM_REMOVE) != 0)) return TRUE;
    MarkIdle();
    return FALSE;
}

// Removes nothing and waits once. It returns TRUE whatever ended that wait, be it a send, a timer
// or the 60-second limit, so the caller has to look for a message itself.
BOOL WaitMessage() {
    if (ThreadSocket() < 0) return FALSE;
    MSG m;
    if (Take(&m, nullptr, 0, 0, false)) return TRUE;
    MarkIdle();
    int wait = WaitTime();
    (void)Pump(wait, true);
    return TRUE;
}

BOOL win32::WatchDescriptor(int fd, HWND window, UINT message) {
    auto& watches = t_state.watches;
    // A descriptor has one watch per thread at most: a new call replaces the old watch, and a null
    // window with message 0 just ends it.
    std::erase_if(watches, [fd](const Watch& w) { return w.fd == fd; });
    if (window == nullptr && message == 0) return TRUE;
    if (fd < 0) return Fail(ERROR_INVALID_PARAMETER);
    watches.push_back({fd, window, message});
    return TRUE;
}

DWORD win32::MsgWaitForDescriptor(int fd, DWORD milliseconds) {
    if (fd < 0 || ThreadSocket() < 0) return WAIT_FAILED;
    const uint64_t start = Now();
    for (;;) {
        MSG m;
        if (Take(&m, nullptr, 0, 0, false)) return WAIT_OBJECT_0 + 1;
        MarkIdle();
        int wait = WaitTime();
        if (milliseconds != INFINITE) {
            const uint64_t passed = Now() - start;
            if (passed >= milliseconds) return WAIT_TIMEOUT;
            const int left = static_cast<int>(milliseconds - passed);
            // A `wait` of -1 means there are no timers, so only the caller's limit counts. With
            // 500 ms allowed, 480 passed and a timer due in 50, the wait is 20.
            wait = wait < 0 ? left : std::min(wait, left);
        }
        bool ready = false;
        (void)Pump(wait, true, fd, &ready);
        if (ready) return WAIT_OBJECT_0;
    }
}

// Only tells whether this is a key press; no character message is produced.
BOOL TranslateMessage(const MSG* msg) {
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    ThreadState& s = t_state;
    if (msg->message == WM_TIMER) {
        // Only a timer this thread set has its procedure called; a WM_TIMER
        // anyone may post says nothing about what to call.
        auto timer = std::find_if(s.timers.begin(), s.timers.end(),
                                  [msg](const Timer& t) { return t.hwnd == msg->hwnd && t.id == msg->wParam; });
        if (timer != s.timers.end() && timer->proc) {
            // Copied first, because the procedure may set or kill timers, after which `timer`
            // would no longer be valid.
            TIMERPROC proc = timer->proc;
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
            return 0;
        }
    }
    WNDPROC proc = LocalWindowProc(msg->hwnd);
    if (!proc) return 0;
    // The message's copied memory stays while it is dispatched, also through
    // message loops the procedure runs.
    auto held = std::find_if(s.held.begin(), s.held.end(), [msg](const Held& h) { return h.lparam == msg->lParam; });
    std::shared_ptr<std::string> keep = held != s.held.end() ? held->copy : nullptr;
    // Finds the entries by their shared memory each time instead of keeping an iterator, since
    // message loops inside the procedure can add to and erase from `held`.
    auto mark = [&s, &keep](int step) {
        for (Held& h : s.held) {
            if (keep && h.copy == keep) h.dispatching += step;
        }
    };
    mark(1);
    // Raised so that inner message loops release only what they took themselves. A message taken
    // at depth 0 survives a Take at depth 1, which drops entries of depth 1 or more.
    ++s.depth;
    LRESULT result = proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    --s.depth;
    mark(-1);
    return result;
}

void PostQuitMessage(int exit_code) {
    t_state.quit = true;
    t_state.quit_code = exit_code;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    if (window && !LocalWindowProc(window)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    auto& timers = t_state.timers;
    // Also keeps a timer set to 0 from being due again the moment it is taken.
    elapse = std::max<UINT>(elapse, 10);
    if (!window) {
        // A new id, unused by the thread's other windowless timers.
        auto used = [&](UINT_PTR v) {
            return std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == v; });
        };
        // Passes over 0, which would read as failure, and ids still in use, which matters once the
        // counter has wrapped round.
        do {
            id = ++t_state.next_timer;
        } while (id == 0 || used(id));
    }
    auto it =
        std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == window && t.id == id; });
    // Setting an existing pair of window and id again replaces its procedure and interval and
    // starts the time afresh.
    Timer t{window, id, elapse, procedure, Now() + elapse};
    if (it != timers.end()) {
        *it = t;
    } else {
        timers.push_back(t);
    }
    // An id of 0 is allowed with a window, but returning it would look like failure, so 1 is
    // returned. The timer itself keeps id 0, and KillTimer must be given 0.
    return window && id == 0 ? 1 : id;
}

// Timer messages are made in Take from this list, so none of this timer's are left in the queue
// afterwards.
BOOL KillTimer(HWND window, UINT_PTR id) {
    auto& timers = t_state.timers;
    auto it =
        std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == window && t.id == id; });
    if (it == timers.end()) return Fail(ERROR_INVALID_PARAMETER);
    timers.erase(it);
    return TRUE;
}

DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds) {
    pid_t pid = process == GetCurrentProcess() ? CurrentProcessId() : ProcessOfHandle(process);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Asked anew each round, so a process that ends during the wait gives a failure instead of
        // an endless wait.
        uint64_t started = ProcessStartTime(pid);
        if (started == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        std::string path = win32::SessionPath("windows/idle/" + std::to_string(pid));
        int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[32] = {};
            ssize_t n = read(fd, buf, sizeof buf - 1);
            close(fd);
            // The start time tells this process from an earlier one with the same id, whose mark
            // may still be in the folder. A mark that does not match counts as none, and the wait
            // goes on.
            if (n > 0 && std::strtoull(buf, nullptr, 10) == started) return 0;
        }
        if (milliseconds != INFINITE &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds)) {
            return WAIT_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
