// The message transport: every thread that has windows or looks for messages
// has a Unix datagram socket in the session folder, "messages/<pid>-<tid>".
// A process-wide reader thread takes each datagram off the socket as soon as
// it arrives and queues it in memory for its thread, so a thread that does not
// look for messages for a while never makes senders wait (the kernel keeps
// only a handful of unread datagrams per socket).
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "internal.h"
#include "win32/dde.h"
#include "win32/session.h"
#include "window_internal.h"

using namespace win32::detail;

namespace {

constexpr size_t kMaxDatagram = 1 << 20;
constexpr int kSendTimeoutSeconds = 5;

struct ThreadQueue {
    pid_t tid = 0;
    int sock = -1;
    int event = -1;
    std::string path;
    std::string session;
    // Datagrams in arrival order, each with its sender's process id as the
    // kernel tells it (0 when it does not).
    std::deque<std::pair<pid_t, std::string>> inbox;
    // Whether the reader thread watches the socket: not while the thread
    // itself looks for messages often (see ReceiveWire).
    bool watched = true;
    std::chrono::steady_clock::time_point looked;  // the thread's last look
};

// A thread that has not looked for messages for this long has its socket
// watched by the reader thread again.
constexpr auto kUnwatchedFor = std::chrono::milliseconds(20);

std::mutex g_mutex;
std::map<pid_t, std::shared_ptr<ThreadQueue>> g_queues;
int g_epoll = -1;
int g_reader_wake = -1;                   // an event in g_epoll (number 0) that starts the reader's rounds
bool g_reader_rounds = false;             // the reader looks at unwatched sockets every kUnwatchedFor
std::map<std::string, int> g_folder_fds;  // message folder -> O_PATH descriptor, for long paths

// A socket address for `folder`/`name`: the path itself when it fits, else the
// same file reached through a descriptor of its folder.
bool Address(const std::string& folder, const std::string& name, sockaddr_un* addr, socklen_t* length) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof addr->sun_path) {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_folder_fds.find(folder);
        if (it == g_folder_fds.end()) {
            int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return FailErrno(errno, folder);
            it = g_folder_fds.emplace(folder, fd).first;
        }
        path = "/proc/self/fd/" + std::to_string(it->second) + "/" + name;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

std::string MessageFolder() {
    std::string probe = win32::SessionPath("messages/.");
    if (probe.empty()) return probe;
    return probe.substr(0, probe.size() - 2);
}

std::string SocketName(pid_t pid, pid_t tid) { return std::to_string(pid) + "-" + std::to_string(tid); }

// Moves what waits on the socket into the inbox (one datagram at most when
// `one`, as after a wait); under g_mutex.
bool Drain(ThreadQueue* q, bool one = false) {
    static std::vector<char> buffer(kMaxDatagram);
    bool any = false;
    while (!(one && any)) {
        iovec io{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        ssize_t got = recvmsg(q->sock, &header, MSG_DONTWAIT);
        if (got < 0) break;
        // The sender's own word for who it is is not taken: another process
        // could claim to be this one and have its numbers taken for pointers.
        pid_t sender = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sender = cred.pid;
            }
        }
        if (header.msg_flags & MSG_TRUNC) continue;  // longer than any datagram we send
        q->inbox.emplace_back(sender, std::string(buffer.data(), static_cast<size_t>(got)));
        any = true;
    }
    return any;
}

bool Watch(ThreadQueue* q, bool on) {
    if (q->watched == on) return true;
    epoll_event ev{};
    ev.events = on ? static_cast<uint32_t>(EPOLLIN) : 0u;
    ev.data.u64 = static_cast<uint64_t>(q->tid);
    if (epoll_ctl(g_epoll, EPOLL_CTL_MOD, q->sock, &ev) != 0) return false;
    q->watched = on;
    return true;
}

// Watches again the sockets of threads that stopped looking for messages;
// answers whether some socket stays unwatched. Under g_mutex.
bool WatchIdleThreads() {
    auto now = std::chrono::steady_clock::now();
    bool unwatched = false;
    for (auto& [tid, q] : g_queues) {
        if (q->watched || q->sock < 0) continue;
        if (now - q->looked < kUnwatchedFor || !Watch(q.get(), true)) unwatched = true;
    }
    return unwatched;
}

void ReaderLoop() {
    epoll_event events[16];
    int timeout = -1;
    for (;;) {
        int n = epoll_wait(g_epoll, events, 16, timeout);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_reader_rounds = WatchIdleThreads();
            timeout = g_reader_rounds ? static_cast<int>(kUnwatchedFor.count()) : -1;
        }
        for (int i = 0; i < n; ++i) {
            pid_t tid = static_cast<pid_t>(events[i].data.u64);
            if (tid == 0) {
                uint64_t count;
                (void)!read(g_reader_wake, &count, sizeof count);  // only wakes the reader
                continue;
            }
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = g_queues.find(tid);
            if (it == g_queues.end()) continue;
            ThreadQueue* q = it->second.get();
            if (Drain(q)) {
                uint64_t one = 1;
                (void)!write(q->event, &one, sizeof one);  // an eventfd write cannot fail short of overflow
            }
        }
    }
}

void CloseQueue(ThreadQueue* q) {
    if (g_epoll >= 0 && q->sock >= 0) epoll_ctl(g_epoll, EPOLL_CTL_DEL, q->sock, nullptr);
    if (q->sock >= 0) close(q->sock);
    if (q->event >= 0) close(q->event);
    if (!q->path.empty()) unlink(q->path.c_str());
    q->sock = q->event = -1;
}

// The calling thread's queue; closing it when the thread ends also forgets the
// thread's windows.
struct ThreadHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadHolder() {
        if (!queue) return;
        pid_t tid = queue->tid;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            CloseQueue(queue.get());
            g_queues.erase(tid);
        }
        ForgetThreadWindows(tid);
    }
};
thread_local ThreadHolder t_holder;

std::shared_ptr<ThreadQueue> MakeQueue() {
    std::string folder = MessageFolder();
    if (folder.empty()) return nullptr;
    auto q = std::make_shared<ThreadQueue>();
    q->tid = CurrentThreadId();
    q->session = folder;
    std::string name = SocketName(getpid(), q->tid);
    q->path = folder + "/" + name;
    sockaddr_un addr;
    socklen_t length;
    if (!Address(folder, name, &addr, &length)) return nullptr;
    q->sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    q->event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (q->sock < 0 || q->event < 0) {
        FailErrno(errno);
        CloseQueue(q.get());
        return nullptr;
    }
    // A socket left by an ended process with our process and thread id.
    unlink(q->path.c_str());
    if (bind(q->sock, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        FailErrno(errno, q->path);
        q->path.clear();
        CloseQueue(q.get());
        return nullptr;
    }
    chmod(q->path.c_str(), 0600);
    int on = 1;
    setsockopt(q->sock, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    timeval tv{kSendTimeoutSeconds, 0};
    setsockopt(q->sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_epoll < 0) {
        g_epoll = epoll_create1(EPOLL_CLOEXEC);
        g_reader_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = 0;
        if (g_epoll < 0 || g_reader_wake < 0 || epoll_ctl(g_epoll, EPOLL_CTL_ADD, g_reader_wake, &wake) != 0) {
            FailErrno(errno);
            CloseQueue(q.get());
            return nullptr;
        }
        std::thread(ReaderLoop).detach();
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<uint64_t>(q->tid);
    g_queues[q->tid] = q;
    if (epoll_ctl(g_epoll, EPOLL_CTL_ADD, q->sock, &ev) != 0) {
        FailErrno(errno);
        g_queues.erase(q->tid);
        CloseQueue(q.get());
        return nullptr;
    }
    return q;
}

// The thread's queue in the current session (a test that moves to a fresh
// session gets a fresh socket there).
ThreadQueue* Queue() {
    std::shared_ptr<ThreadQueue>& q = t_holder.queue;
    if (q) {
        std::string folder = SessionName();
        if (!folder.empty() && q->session == folder + "/messages") return q.get();
        std::lock_guard<std::mutex> lock(g_mutex);
        CloseQueue(q.get());
        g_queues.erase(q->tid);
        q.reset();
    }
    q = MakeQueue();
    return q.get();
}

template <typename T>
void Put(std::string* out, T v) {
    out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
bool Get(const std::string& in, size_t* at, T* v) {
    if (*at + sizeof *v > in.size()) return false;
    std::memcpy(v, in.data() + *at, sizeof *v);
    *at += sizeof *v;
    return true;
}

}  // namespace

namespace win32::detail {

std::string EncodeWire(const WireMessage& m) {
    std::string out;
    Put(&out, static_cast<uint32_t>(m.kind));
    Put(&out, m.id);
    Put(&out, static_cast<int32_t>(m.from_pid));
    Put(&out, static_cast<int32_t>(m.from_tid));
    Put(&out, m.hwnd);
    Put(&out, m.message);
    Put(&out, m.wparam);
    Put(&out, m.lparam);
    Put(&out, m.result);
    out += m.payload;
    return out;
}

bool DecodeWire(const std::string& in, WireMessage* m) {
    size_t at = 0;
    uint32_t kind = 0;
    int32_t pid = 0, tid = 0;
    if (!Get(in, &at, &kind) || !Get(in, &at, &m->id) || !Get(in, &at, &pid) || !Get(in, &at, &tid) ||
        !Get(in, &at, &m->hwnd) || !Get(in, &at, &m->message) || !Get(in, &at, &m->wparam) ||
        !Get(in, &at, &m->lparam) || !Get(in, &at, &m->result)) {
        return false;
    }
    if (kind < static_cast<uint32_t>(WireKind::kPost) || kind > static_cast<uint32_t>(WireKind::kReply)) return false;
    m->kind = static_cast<WireKind>(kind);
    m->from_pid = pid;
    m->from_tid = tid;
    m->payload = in.substr(at);
    return true;
}

int ThreadSocket() {
    ThreadQueue* q = Queue();
    return q ? q->sock : -1;
}

bool SendWire(pid_t pid, pid_t tid, const WireMessage& message) {
    ThreadQueue* q = Queue();
    if (!q) return false;
    sockaddr_un addr;
    socklen_t length;
    if (!Address(q->session, SocketName(pid, tid), &addr, &length)) return false;
    std::string bytes = EncodeWire(message);
    if (bytes.size() > kMaxDatagram) return Fail(ERROR_NOT_ENOUGH_QUOTA);
    for (;;) {
        if (sendto(q->sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), length) >= 0) {
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return Fail(ERROR_NOT_ENOUGH_QUOTA);
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    }
}

bool ReceiveWire(int timeout_ms, WireMessage* message, const std::vector<int>& also, int* ready) {
    ThreadQueue* q = Queue();
    if (!q) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    // A thread that looks for messages often reads its socket itself, and the
    // reader thread leaves the socket alone meanwhile: a datagram then wakes
    // one thread, not two. The reader watches it again once the thread has
    // not looked for kUnwatchedFor.
    auto looked = [&] {
        std::lock_guard<std::mutex> lock(g_mutex);
        q->looked = std::chrono::steady_clock::now();
    };
    auto unwatch = [&] {
        std::lock_guard<std::mutex> lock(g_mutex);
        q->looked = std::chrono::steady_clock::now();
        if (!q->watched && g_reader_rounds) return;
        if (!Watch(q, false)) return;
        if (!g_reader_rounds) {
            g_reader_rounds = true;
            uint64_t one = 1;
            (void)!write(g_reader_wake, &one, sizeof one);  // starts the reader's rounds
        }
    };
    // What poll found readable. A wait does not look at the socket first: the
    // caller has just done so, and poll answers at once when something waits.
    bool socket_ready = timeout_ms == 0;
    bool woken = false;
    bool event_ready = false;
    for (;;) {
        if (event_ready) {
            uint64_t count;
            (void)!read(q->event, &count, sizeof count);  // clears the wake-up; the inbox is looked at next
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // What the reader thread has not taken yet comes after what it has,
            // so a post to the own thread is seen at once.
            if (socket_ready) Drain(q, woken);
            bool got = false;
            while (!got && !q->inbox.empty()) {
                auto [sender, bytes] = std::move(q->inbox.front());
                q->inbox.pop_front();
                got = DecodeWire(bytes, message);
                if (got) message->from_pid = sender;
            }
            if (got || timeout_ms == 0) {
                q->looked = std::chrono::steady_clock::now();
                return got;
            }
        }
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                looked();
                return false;
            }
            wait = static_cast<int>(left.count());
        }
        // The reader may have taken a datagram before it stopped watching: its
        // wake-up comes through the event.
        unwatch();
        std::vector<pollfd> p = {{q->sock, POLLIN, 0}, {q->event, POLLIN, 0}};
        for (int fd : also) p.push_back({fd, POLLIN, 0});
        int n = poll(p.data(), p.size(), wait);
        if (n < 0 && errno != EINTR) {
            looked();
            return false;
        }
        for (size_t i = 2; n > 0 && i < p.size(); ++i) {
            if (p[i].revents == 0) continue;
            looked();
            if (ready) *ready = static_cast<int>(i - 2);
            return false;
        }
        woken = true;
        socket_ready = n > 0 && (p[0].revents & POLLIN) != 0;
        event_ready = n > 0 && (p[1].revents & POLLIN) != 0;
    }
}

}  // namespace win32::detail
