// The channel between processes: the apartment (the one thread of a process
// that calls and serves other processes), its stream connections, the wait
// of a call that serves messages and incoming calls, and the running-server
// registrations in the session folder that clients find servers by.
//
// Session folder layout:
//   ole/<pid>              the listening socket of a process that serves
//   ole/classes/{clsid}    "<pid> <socket name>" of the class's running server
//   ole/classes/{clsid}.start   locked while a client starts the class's server
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "remote_internal.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/shell.h"
#include "win32/windows.h"

namespace ole::detail {

namespace {

constexpr UINT kWake = WM_USER + 1;        // a connection has something to read
constexpr UINT kQuitCheck = WM_USER + 2;   // nothing may hold the application any more
constexpr uint32_t kMaxFrame = 64u << 20;  // a longer length is a broken peer
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr const char* kWindowClass = "OleMainThreadWndClass";

std::mutex g_apartment_mutex;
std::vector<CLSID> g_published;  // under g_apartment_mutex
Apartment* g_apartment = nullptr;
uint64_t g_next_generation = 1;
uint64_t g_next_connection = 1;

// A socket address for `folder`/`name`; a path too long for one is reached
// through a descriptor of its folder.
bool Address(const std::string& folder, const std::string& name, sockaddr_un* addr, socklen_t* length, int* dir_fd) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof addr->sun_path) {
        if (*dir_fd < 0) *dir_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*dir_fd < 0) return false;
        path = "/proc/self/fd/" + std::to_string(*dir_fd) + "/" + name;
        if (path.size() >= sizeof addr->sun_path) return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

std::string OleFolder() {
    std::string probe = win32::SessionPath("ole/classes/.");
    if (probe.empty()) return probe;
    return probe.substr(0, probe.size() - std::string("/classes/.").size());
}

std::string ClassFile(REFCLSID clsid) { return OleFolder() + "/classes/" + GuidText(clsid); }

// Whether process `pid` still runs (a zombie does not).
bool ProcessRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

LRESULT ChannelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWake) {
        auto* a = reinterpret_cast<Apartment*>(GetWindowLongPtr(window, GWLP_USERDATA));
        if (a && LiveApartment(a->generation()) == a) a->ServeWaiting();
        return 0;
    }
    if (message == kQuitCheck) {
        if (AfxOleCanExitApp()) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

HWND MakeChannelWindow() {
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, kWindowClass, &existing)) {
        WNDCLASS c{};
        c.lpfnWndProc = ChannelProc;
        c.lpszClassName = kWindowClass;
        if (!RegisterClass(&c)) return nullptr;
    }
    return CreateWindowEx(0, kWindowClass, "OLEChannelWnd", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                          nullptr);
}

bool WriteFully(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer reads slowly; frames are short, so this is rare.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

// The running-server registration: "<pid> <socket name>".
bool ReadRegistration(const std::string& path, pid_t* pid, std::string* name) {
    std::ifstream in(path);
    long p = 0;
    if (!(in >> p >> *name)) return false;
    *pid = static_cast<pid_t>(p);
    return true;
}

bool WriteRegistration(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

// The class's server program from the registry; empty when none is named.
std::string ServerCommand(REFCLSID clsid) {
    for (const char* entry : {"LocalServer32", "LocalServer"}) {
        char buf[1024];
        LONG size = sizeof buf;
        const std::string key = "CLSID\\" + GuidText(clsid) + "\\" + entry;
        if (RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), buf, &size) == ERROR_SUCCESS && buf[0] != 0) return buf;
    }
    return std::string();
}

bool ClassRegistered(REFCLSID clsid) {
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidText(clsid)).c_str(), &key) != ERROR_SUCCESS) return false;
    (void)RegCloseKey(key);  // opened only to see that it exists
    return true;
}

}  // namespace

std::string GuidText(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

// ---- the apartment ----------------------------------------------------------------

Apartment::Apartment(std::string session, pid_t thread)
    : session_(std::move(session)), thread_(thread), generation_(g_next_generation++) {}

Apartment::~Apartment() { Shutdown(); }

bool Apartment::Start() {
    folder_ = OleFolder();
    if (folder_.empty()) return false;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return false;
    window_ = MakeChannelWindow();
    if (window_ == nullptr) return false;
    (void)SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));  // our own window
    return true;
}

void Apartment::Shutdown() {
    // Another thread's watch forgets the descriptor once it is closed.
    if (watched_ && static_cast<pid_t>(GetCurrentThreadId()) == thread_) {
        (void)win32::WatchDescriptor(epoll_, nullptr, 0);  // ending a watch cannot fail
    }
    watched_ = false;
    StopListening();
    std::vector<uint64_t> ids;
    for (auto& [id, c] : connections_) ids.push_back(id);
    for (uint64_t id : ids) Drop(id);
    while (!dropped_.empty()) {
        const uint64_t id = dropped_.front();
        dropped_.pop_front();
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        std::unique_ptr<Connection> c = std::move(it->second);
        connections_.erase(it);
        ReleaseConnection(c.get());
    }
    if (window_) (void)DestroyWindow(window_);  // in a session that may be gone already
    window_ = nullptr;
    if (epoll_ >= 0) close(epoll_);
    epoll_ = -1;
}

Connection* Apartment::Find(uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->fd < 0) return nullptr;
    return it->second.get();
}

Connection* Apartment::Lookup(uint64_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

Connection* Apartment::Connect(const std::string& name) {
    for (auto& [id, c] : connections_) {
        if (c->fd >= 0 && c->server == name) return c.get();
    }
    sockaddr_un addr;
    socklen_t length = 0;
    int dir_fd = -1;
    const bool addressed = Address(folder_, name, &addr, &length, &dir_fd);
    const int fd = addressed ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    if (dir_fd >= 0) close(dir_fd);
    if (!connected) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // a local socket takes the flag
    auto c = std::make_unique<Connection>();
    c->id = g_next_connection++;
    c->fd = fd;
    c->server = name;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(fd);
        return nullptr;
    }
    by_fd_[fd] = c->id;
    Connection* made = c.get();
    connections_[c->id] = std::move(c);
    return made;
}

bool Apartment::Send(Connection* c, const std::string& frame) {
    if (c->fd >= 0 && WriteFully(c->fd, frame.data(), frame.size())) return true;
    Drop(c->id);
    return false;
}

bool Apartment::Listen() {
    if (listener_ >= 0) return true;
    const std::string name = std::to_string(getpid());
    sockaddr_un addr;
    socklen_t length = 0;
    int dir_fd = -1;
    if (!Address(folder_, name, &addr, &length, &dir_fd)) return false;
    const std::string path = folder_ + "/" + name;
    unlink(path.c_str());  // left by an ended process with our id
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 && listen(fd, 64) == 0;
    if (dir_fd >= 0) close(dir_fd);
    if (ok) {
        chmod(path.c_str(), 0600);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ok = epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0;
    }
    if (!ok) {
        if (fd >= 0) close(fd);
        unlink(path.c_str());
        return false;
    }
    listener_ = fd;
    listen_name_ = name;
    NeedWatcher();
    return true;
}

void Apartment::StopListening() {
    if (listener_ < 0) return;
    (void)epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);  // closing removes it anyway
    close(listener_);
    unlink((folder_ + "/" + listen_name_).c_str());
    listener_ = -1;
    listen_name_.clear();
}

void Apartment::NeedWatcher() {
    if (watched_) return;
    watched_ = win32::WatchDescriptor(epoll_, window_, kWake) != FALSE;
}

void Apartment::Accept() {
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        auto c = std::make_unique<Connection>();
        c->id = g_next_connection++;
        c->fd = fd;
        c->accepted = true;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            close(fd);
            continue;
        }
        by_fd_[fd] = c->id;
        connections_[c->id] = std::move(c);
        served_clients_ = true;
    }
}

// Takes what waits on the connection; false when the peer has gone.
bool Apartment::ReadConnection(Connection* c) {
    char buf[65536];
    bool gone = false;
    for (;;) {
        const ssize_t n = read(c->fd, buf, sizeof buf);
        if (n > 0) {
            c->in.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The frames that came before the end still count.
        gone = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }
    return Parse(c) && !gone;
}

// Files the whole frames read so far, up to and with the first answer: what
// follows an answer waits until its caller has read it (Resume).
bool Apartment::Parse(Connection* c) {
    size_t at = 0;
    bool ok = true;
    while (c->holding == 0 && c->in.size() - at >= sizeof(uint32_t)) {
        uint32_t length;
        std::memcpy(&length, c->in.data() + at, sizeof length);
        if (length == 0 || length > kMaxFrame) {
            ok = false;
            break;
        }
        if (c->in.size() - at - sizeof length < length) break;
        std::string frame = c->in.substr(at + sizeof length, length);
        at += sizeof length + length;
        if (static_cast<FrameKind>(frame[0]) == FrameKind::kReply && frame.size() >= 9) {
            uint64_t call;
            std::memcpy(&call, frame.data() + 1, sizeof call);
            // An answer to nothing this connection was asked would hold the
            // connection for ever (nobody reads it): it is dropped.
            auto awaited = awaited_.find(call);
            if (awaited == awaited_.end() || awaited->second != c->id || replies_.count(call)) continue;
            replies_[call] = std::move(frame);
            c->holding = call;
        } else {
            incoming_.push_back({c->id, std::move(frame)});
        }
    }
    c->in.erase(0, at);
    return ok;
}

void Apartment::Resume(uint64_t connection, uint64_t call) {
    Connection* c = Find(connection);
    if (c && c->holding == call) {
        c->holding = 0;
        if (!Parse(c)) Drop(c->id);
    }
    ServeQueued();
}

// Reads every connection that has something; true when anything came.
bool Apartment::ReadAll() {
    epoll_event events[16];
    const int n = epoll_wait(epoll_, events, 16, 0);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        any = true;
        if (fd == listener_) {
            Accept();
            continue;
        }
        auto it = by_fd_.find(fd);
        if (it == by_fd_.end()) continue;
        Connection* c = Find(it->second);
        if (c && !ReadConnection(c)) Drop(c->id);
    }
    return any;
}

// Closes the connection now; what it held is let go at the next safe point
// (outside the reading), when it is also taken out of the table.
void Apartment::Drop(uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->fd < 0) return;
    Connection* c = it->second.get();
    (void)epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);  // closing removes it anyway
    by_fd_.erase(c->fd);
    close(c->fd);
    c->fd = -1;
    dropped_.push_back(id);
}

void Apartment::ServeOne() {
    if (!dropped_.empty()) {
        const uint64_t id = dropped_.front();
        dropped_.pop_front();
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        std::unique_ptr<Connection> c = std::move(it->second);
        connections_.erase(it);
        const bool client = c->accepted;
        ReleaseConnection(c.get());
        // A server whose client went without releasing anything held.
        if (client && AfxOleCanExitApp()) ApplicationReleased();
        return;
    }
    if (incoming_.empty()) return;
    Incoming in = std::move(incoming_.front());
    incoming_.pop_front();
    if (Find(in.connection)) ServeFrame(this, in.connection, in.frame);
}

void Apartment::ServeQueued() {
    while (!incoming_.empty() || !dropped_.empty()) ServeOne();
}

void Apartment::ServeWaiting() {
    do {
        ServeQueued();
    } while (ReadAll());
}

HRESULT Apartment::Call(uint64_t connection, const std::string& frame, uint64_t call, std::string* reply) {
    Connection* c = Find(connection);
    if (c == nullptr) return RPC_E_DISCONNECTED;
    awaited_[call] = connection;
    struct Forget {
        std::map<uint64_t, uint64_t>& awaited;
        uint64_t call;
        ~Forget() { awaited.erase(call); }
    } forget{awaited_, call};
    if (!Send(c, frame)) return RPC_E_DISCONNECTED;
    bool quit = false;
    int quit_code = 0;
    HRESULT hr = S_OK;
    for (;;) {
        auto r = replies_.find(call);
        if (r != replies_.end()) {
            *reply = std::move(r->second);
            replies_.erase(r);
            break;
        }
        if (Find(connection) == nullptr) {
            hr = RPC_E_CALL_FAILED;
            break;
        }
        if (!incoming_.empty() || !dropped_.empty()) {
            ServeOne();
            continue;
        }
        if (ReadAll()) continue;
        const DWORD woken = win32::MsgWaitForDescriptor(epoll_, INFINITE);
        MSG m;
        if (woken == WAIT_OBJECT_0 + 1 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // The loop that made the call ends the program, not this wait.
            if (m.message == WM_QUIT) {
                quit = true;
                quit_code = static_cast<int>(m.wParam);
            } else {
                (void)TranslateMessage(&m);
                (void)DispatchMessage(&m);
            }
        } else if (woken == WAIT_FAILED) {
            // Without a message queue only the connections are watched.
            pollfd p{epoll_, POLLIN, 0};
            (void)poll(&p, 1, -1);
        }
    }
    if (quit) PostQuitMessage(quit_code);
    return hr;
}

Apartment* CurrentApartment(HRESULT* hr) {
    const std::string session = win32::SessionFolder();
    const pid_t thread = static_cast<pid_t>(GetCurrentThreadId());
    Apartment* old = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_apartment_mutex);
        if (g_apartment && g_apartment->session() == session) {
            if (g_apartment->thread() != thread) {
                *hr = RPC_E_WRONG_THREAD;
                return nullptr;
            }
            return g_apartment;
        }
        old = g_apartment;
        g_apartment = nullptr;
    }
    // The process moved to another session: what it had in the old one goes.
    delete old;
    if (session.empty()) {
        *hr = E_FAIL;
        return nullptr;
    }
    auto made = std::make_unique<Apartment>(session, thread);
    if (!made->Start()) {
        *hr = E_FAIL;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_apartment_mutex);
    g_apartment = made.release();
    return g_apartment;
}

Apartment* LiveApartment(uint64_t generation) {
    std::lock_guard<std::mutex> hold(g_apartment_mutex);
    return g_apartment && g_apartment->generation() == generation ? g_apartment : nullptr;
}

// ---- finding and starting servers ------------------------------------------------------

HRESULT ConnectToClass(REFCLSID clsid, Apartment* a, uint64_t* connection) {
    const std::string registration = ClassFile(clsid);
    auto running = [&]() -> Connection* {
        pid_t pid = 0;
        std::string name;
        if (!ReadRegistration(registration, &pid, &name)) return nullptr;
        return a->Connect(name);
    };
    if (Connection* c = running()) {
        *connection = c->id;
        return S_OK;
    }
    const std::string command = ServerCommand(clsid);
    if (command.empty()) return ClassRegistered(clsid) ? CO_E_SERVER_EXEC_FAILURE : REGDB_E_CLASSNOTREG;

    // One client at a time starts the server; the others then find it running.
    const std::string lock_path = registration + ".start";
    const int lock = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0) return CO_E_SERVER_EXEC_FAILURE;
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
    HRESULT hr = CO_E_SERVER_EXEC_FAILURE;
    if (Connection* c = running()) {
        *connection = c->id;
        hr = S_OK;
    } else {
        std::string line = command + " -Embedding";
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
            (void)CloseHandle(started.hProcess);  // only its id is watched
            (void)CloseHandle(started.hThread);
            const pid_t pid = static_cast<pid_t>(started.dwProcessId);
            const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
            while (std::chrono::steady_clock::now() < deadline) {
                if (Connection* c = running()) {
                    *connection = c->id;
                    hr = S_OK;
                    break;
                }
                // A program that ended without registering will not.
                if (!ProcessRuns(pid)) break;
                usleep(2000);
            }
        }
    }
    close(lock);  // also releases the lock
    return hr;
}

HRESULT RemoteClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
    // Nothing to start: answered without making the apartment.
    if (ServerCommand(clsid).empty()) {
        pid_t pid = 0;
        std::string name;
        const std::string registration = ClassFile(clsid);
        if (registration.empty() || !ReadRegistration(registration, &pid, &name)) {
            return ClassRegistered(clsid) ? CO_E_SERVER_EXEC_FAILURE : REGDB_E_CLASSNOTREG;
        }
    }
    HRESULT hr = S_OK;
    Apartment* a = CurrentApartment(&hr);
    if (a == nullptr) return hr;
    uint64_t connection = 0;
    hr = ConnectToClass(clsid, a, &connection);
    if (FAILED(hr)) return hr;
    *object = NewRemoteFactory(clsid, connection, a->generation());
    return S_OK;
}

HRESULT PublishClass(REFCLSID clsid) {
    HRESULT hr = S_OK;
    Apartment* a = CurrentApartment(&hr);
    if (a == nullptr) return hr;
    if (!a->Listen()) return E_FAIL;
    const std::string text = std::to_string(getpid()) + " " + a->listen_name() + "\n";
    if (!WriteRegistration(ClassFile(clsid), text)) return E_FAIL;
    std::lock_guard<std::mutex> hold(g_apartment_mutex);
    g_published.push_back(clsid);
    return S_OK;
}

void WithdrawClass(REFCLSID clsid) {
    {
        std::lock_guard<std::mutex> hold(g_apartment_mutex);
        std::erase(g_published, clsid);
    }
    const std::string path = ClassFile(clsid);
    pid_t pid = 0;
    std::string name;
    // Only our own registration: a newer server may have replaced it.
    if (!path.empty() && ReadRegistration(path, &pid, &name) && pid == getpid()) unlink(path.c_str());
}

void ApplicationReleased() {
    Apartment* a = nullptr;
    std::vector<CLSID> published;
    {
        std::lock_guard<std::mutex> hold(g_apartment_mutex);
        a = g_apartment;
        published = g_published;
    }
    if (a == nullptr || !a->served_clients() || a->window() == nullptr) return;
    // New clients look for another server from now on; the loop ends once
    // the messages before this one are served (unless something took the
    // application again meanwhile).
    for (const CLSID& clsid : published) WithdrawClass(clsid);
    (void)PostMessage(a->window(), kQuitCheck, 0, 0);
}

}  // namespace ole::detail
