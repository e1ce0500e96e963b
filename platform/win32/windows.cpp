// Window classes and the session's window table.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "dialogs_internal.h"
#include "internal.h"
#include "win32/session.h"
#include "window_internal.h"

using namespace win32::detail;

namespace {

// Handles run in steps of two from 0x10 to 0xFFFE, which gives 32760 of them. They fit a WORD and
// never take the value 0, which the table uses for "no window".
constexpr WORD kFirstHandle = 0x0010;
constexpr WORD kLastHandle = 0xFFFE;

// The contents of the session's table file, shared by its processes. What must be known across
// processes goes here as plain values; procedures and user data have meaning in one process only
// and stay in LocalWindow.
struct Table {
    WORD next = kFirstHandle;
    // Handles, 0 for none. They are not cleared when their window goes, so a reader has to look
    // the handle up in `windows` before it trusts it (see TableWindow).
    WORD foreground = 0, focus = 0, active = 0;
    std::vector<WindowRecord> windows;  // from the top of the order
};

// A registered class. `name` owns the text that info.lpszClassName points to, so the two must stay
// together in one map node.
struct LocalClass {
    WNDCLASS info{};
    std::string name;
};

// The part of a window that its own process keeps. `tid` is the creating thread, the one
// DestroyWindow accepts.
struct LocalWindow {
    WNDPROC proc = nullptr;
    LONG_PTR user_data = 0;
    pid_t tid = 0;
};

// Guards g_classes and g_windows. It is not recursive, so it must be released before a window
// procedure runs, as the procedure may call back into these functions. DestroyWindow reads the
// table while holding it, so code that holds g_cache_mutex or g_owner_mutex must not take it.
std::mutex g_mutex;
std::map<std::string, LocalClass> g_classes;  // by upper-case name
std::map<WORD, LocalWindow> g_windows;

std::string Upper(const std::string& s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(FoldUpper(static_cast<unsigned char>(c)));
    return u;
}

// Makes a text safe for the table's lines, whose fields are split at white space: a title "A b"
// becomes "412062". An empty text becomes "-", since a missing field would make Parse drop the
// whole line.
std::string Hex(const std::string& s) {
    if (s.empty()) return "-";
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string Unhex(const std::string& s) {
    std::string out;
    if (s == "-") return out;
    // Takes whole pairs only; an odd last digit is ignored.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        out.push_back(static_cast<char>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

std::string TablePath() { return win32::SessionPath("windows/table"); }

// Reads the text that Format writes; the two must change together. An empty file gives an empty
// table whose handles start at kFirstHandle, which is how a new session begins.
Table Parse(const std::string& bytes) {
    Table t;
    std::istringstream in(bytes);
    std::string line;
    if (std::getline(in, line)) {
        unsigned next = kFirstHandle, fg = 0, focus = 0, active = 0;
        // The values are taken over only when the tag and all four numbers are there; otherwise
        // the defaults of Table stand. The line is used up either way.
        if (std::sscanf(line.c_str(), "W1 %u %u %u %u", &next, &fg, &focus, &active) == 4) {
            t.next = static_cast<WORD>(next);
            t.foreground = static_cast<WORD>(fg);
            t.focus = static_cast<WORD>(focus);
            t.active = static_cast<WORD>(active);
        }
    }
    while (std::getline(in, line)) {
        std::istringstream f(line);
        WindowRecord r;
        unsigned handle = 0, flags = 0;
        std::string cls, title;
        // A line with a missing or unreadable field is skipped, and the lines after it are still
        // read.
        if (!(f >> handle >> r.pid >> r.start_time >> r.tid >> flags >> r.style >> cls >> title)) continue;
        r.handle = static_cast<WORD>(handle);
        r.visible = (flags & 1) != 0;
        r.iconic = (flags & 2) != 0;
        r.class_name = Unhex(cls);
        r.title = Unhex(title);
        t.windows.push_back(r);
    }
    return t;
}

// Writes a header line, then one line per window in the table's order, so the stacking order is
// kept by the line order alone.
std::string Format(const Table& t) {
    std::string out = "W1 " + std::to_string(t.next) + " " + std::to_string(t.foreground) + " " +
                      std::to_string(t.focus) + " " + std::to_string(t.active) + "\n";
    for (const WindowRecord& r : t.windows) {
        // Bit 0 is visible and bit 1 is iconic, so a minimized window that is shown has flags 3.
        unsigned flags = (r.visible ? 1u : 0u) | (r.iconic ? 2u : 0u);
        out += std::to_string(r.handle) + " " + std::to_string(r.pid) + " " + std::to_string(r.start_time) + " " +
               std::to_string(r.tid) + " " + std::to_string(flags) + " " + std::to_string(r.style) + " " +
               Hex(r.class_name) + " " + Hex(r.title) + "\n";
    }
    return out;
}

// Drops the windows of processes that have ended (the owner's id and start
// time no longer name a live process).
void Prune(Table* t) {
    // One answer per process id, so a process with many windows is looked up in /proc once per
    // call.
    std::map<pid_t, bool> alive;
    auto lives = [&](const WindowRecord& r) {
        auto it = alive.find(r.pid);
        if (it != alive.end()) return it->second;
        return alive[r.pid] = ProcessAlive(r.pid, r.start_time);
    };
    t->windows.erase(
        std::remove_if(t->windows.begin(), t->windows.end(), [&](const WindowRecord& r) { return !lives(r); }),
        t->windows.end());
}

// One state of the table file. Every rewrite leaves a later modification
// time than the one before (BumpStamp), so an unchanged stamp means unchanged
// contents and a reader need not lock and parse the file again.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    // A size of -1 cannot come from a real file. It marks a stamp that could not be taken, and
    // Remember empties the cache on seeing it.
    off_t size = -1;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// Leaves *stamp untouched on failure, so callers start from a default Stamp or reset it
// themselves.
bool StampOf(const std::string& path, Stamp* stamp) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *stamp = Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// After a rewrite under the exclusive lock: the file system's clock may not
// have moved since `before`, so the time is set one step later by hand.
void BumpStamp(const std::string& path, const Stamp& before, Stamp* after) {
    // `after` keeps the caller's default stamp when the file cannot be examined, so the table just
    // written is not cached.
    if (!StampOf(path, after)) return;
    if (Earlier(before.mtime, after->mtime)) return;
    timespec later = before.mtime;
    // Carries into the seconds: 5 s and 999999999 ns becomes 6 s and 0 ns, as utimensat refuses a
    // nanosecond count of 1000000000.
    if (++later.tv_nsec == 1000000000) {
        later.tv_nsec = 0;
        ++later.tv_sec;
    }
    // The access time is left alone; only the modification time takes part in a Stamp.
    timespec times[2] = {{0, UTIME_OMIT}, later};
    // If the time cannot be set, other contents might carry the old stamp, so the result is made
    // invalid and this process reads the file again next time.
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || !StampOf(path, after)) *after = Stamp{};
}

// The last table read or written by this process, with the stamp it had.
struct TableCache {
    std::string session;
    std::string path;
    Stamp stamp;
    Table table;
};
std::mutex g_cache_mutex;
TableCache g_cache;

// Replaces the one cached table. Callers still hold the file lock under which they took the stamp
// and the contents, so the two belong together.
void Remember(const std::string& session, const std::string& path, const Stamp& stamp, const Table& t) {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    if (stamp.size < 0) {
        g_cache = TableCache{};
        return;
    }
    g_cache = TableCache{session, path, stamp, t};
}

// Owners known to live: a process descriptor (pidfd) stays bound to its
// process, so one poll tells whether it has ended since, even when its id has
// been taken again.
struct Owner {
    uint64_t start_time = 0;
    int pidfd = -1;
};
std::mutex g_owner_mutex;
std::map<pid_t, Owner> g_owners;

// Tells whether the process with this id and start time still runs, with one poll in the usual
// case. Without a usable descriptor it falls back on /proc and tries to open one for the next
// call.
bool OwnerAlive(pid_t pid, uint64_t start_time) {
    {
        std::lock_guard<std::mutex> lock(g_owner_mutex);
        auto it = g_owners.find(pid);
        if (it != g_owners.end() && it->second.start_time == start_time) {
            pollfd p{it->second.pidfd, POLLIN, 0};
            // A pidfd becomes readable when its process ends, so 0 ready descriptors means it
            // still runs. Any other answer goes on to the full check below.
            if (poll(&p, 1, 0) == 0) return true;
        }
    }
    if (!ProcessAlive(pid, start_time)) return false;
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Without a descriptor the check just made still counts; the next call simply goes through
    // /proc again.
    if (fd < 0) return true;
    // Checked again after opening, so the descriptor is of that process.
    if (ProcessStartTime(pid) != start_time) {
        // The id passed to another process between the check and the open, so this descriptor must
        // not be stored under the old start time.
        close(fd);
        return ProcessAlive(pid, start_time);
    }
    std::lock_guard<std::mutex> lock(g_owner_mutex);
    Owner& owner = g_owners[pid];
    // The entry may hold the descriptor of an earlier process with this id, or one that another
    // thread stored meanwhile; it is closed here so that it does not leak.
    if (owner.pidfd >= 0) close(owner.pidfd);
    owner = Owner{start_time, fd};
#endif
    return true;
}

// The table as it is now, windows of ended owners included (the caller
// prunes); the cached copy while the file's stamp has not changed.
bool CurrentTable(Table* t) {
    std::string session = SessionName();
    if (session.empty()) return false;
    {
        std::lock_guard<std::mutex> lock(g_cache_mutex);
        Stamp now;
        // The session is compared as well as the stamp, because a table cached for one session
        // must not answer for another. The stat call is the whole cost of a hit.
        if (!g_cache.path.empty() && g_cache.session == session && StampOf(g_cache.path, &now) &&
            now == g_cache.stamp) {
            *t = g_cache.table;
            return true;
        }
    }
    std::string path = TablePath();
    if (path.empty()) return false;
    // The shared lock is held until the function returns, so no writer that takes the exclusive
    // lock can come between reading the bytes and taking the stamp.
    LockedFile file(path, LockedFile::Mode::kShared);
    if (!file.ok()) return false;
    std::string bytes;
    if (!file.Read(&bytes)) return false;
    *t = Parse(bytes);
    Stamp stamp;
    if (!StampOf(path, &stamp)) stamp = Stamp{};
    Remember(session, path, stamp, *t);
    return true;
}

// The table with live windows only. Ended owners are dropped from the caller's copy; their lines
// stay in the file until the next successful EditTable prunes them.
bool ReadTable(Table* t) {
    if (!CurrentTable(t)) return false;
    std::map<pid_t, bool> alive;
    t->windows.erase(std::remove_if(t->windows.begin(), t->windows.end(),
                                    [&](const WindowRecord& r) {
                                        auto it = alive.find(r.pid);
                                        if (it != alive.end()) return !it->second;
                                        return !(alive[r.pid] = OwnerAlive(r.pid, r.start_time));
                                    }),
                     t->windows.end());
    return true;
}

// Reads, changes and writes the table under its exclusive lock; `edit`
// answers false to leave it unchanged.
template <typename Edit>
bool EditTable(Edit edit) {
    std::string session = SessionName();
    std::string path = TablePath();
    if (path.empty()) return false;
    // The exclusive lock covers everything from the read to the new stamp. Two processes changing
    // the table therefore follow one another, and neither overwrites the other's change with an
    // older copy.
    LockedFile file(path, LockedFile::Mode::kWrite);
    if (!file.ok()) return false;
    std::string bytes;
    if (!file.Read(&bytes)) return false;
    Stamp before;
    // Must be taken before the rewrite, as BumpStamp needs the old modification time to move past.
    if (!StampOf(path, &before)) before = Stamp{};
    Table t = Parse(bytes);
    // Pruning comes before the edit, so an edit never finds a window of an ended process and can
    // reuse its handle.
    Prune(&t);
    // The pruning is not written either in this case; the file stays as it was.
    if (!edit(&t)) return false;
    if (!file.Rewrite(Format(t))) {
        // After a failed rewrite the file's contents are uncertain, so the empty stamp clears the
        // cache and the next reader goes to the file.
        Remember(session, path, Stamp{}, t);
        return false;
    }
    Stamp after;
    BumpStamp(path, before, &after);
    Remember(session, path, after, t);
    return true;
}

// The pointer goes into t->windows and is invalid once a window is inserted or erased.
WindowRecord* InTable(Table* t, HWND w) {
    WORD h = HandleOf(w);
    // HandleOf keeps the low 16 bits only, so without the range test a value such as 0x10010 would
    // be taken for window 0x10.
    if (h == 0 || reinterpret_cast<uintptr_t>(w) > 0xFFFF) return nullptr;
    for (WindowRecord& r : t->windows) {
        if (r.handle == h) return &r;
    }
    return nullptr;
}

void MoveToTop(Table* t, WORD h) {
    auto it = std::find_if(t->windows.begin(), t->windows.end(), [h](const WindowRecord& r) { return r.handle == h; });
    if (it == t->windows.end()) return;
    // Copied first, since the erase destroys the record that `it` refers to.
    WindowRecord r = *it;
    t->windows.erase(it);
    t->windows.insert(t->windows.begin(), r);
}

// Copies what fits and always ends it with a zero byte; answers the length without that byte.
// "Notepad" into a buffer of 5 gives "Note" and 4.
int CopyText(const std::string& text, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// Changes one field of a window in the table; false with 1400 for no window.
template <typename Change>
bool ChangeWindow(HWND w, Change change) {
    // Tells a missing window from a failed write, for which EditTable also answers false. It stays
    // false as well when the table could not be opened or read, so that case ends in 1400 too.
    bool found = false;
    bool ok = EditTable([&](Table* t) {
        WindowRecord* r = InTable(t, w);
        if (!r) return false;
        found = true;
        change(t, r);
        return true;
    });
    if (!found) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    return ok;
}

// Reads one of the table's three special handles, chosen by a member pointer. Null when the window
// is gone or, with own_thread_only, when it belongs to a thread other than the caller's.
HWND TableWindow(WORD Table::*field, bool own_thread_only) {
    Table t;
    if (!ReadTable(&t)) return nullptr;
    WORD h = t.*field;
    WindowRecord* r = InTable(&t, WindowOf(h));
    if (!r || (own_thread_only && r->tid != CurrentThreadId())) return nullptr;
    return WindowOf(h);
}

// Puts `w` into the chosen field and answers the window it replaces, if that one is the calling
// thread's. Null therefore means either no such window or a failure.
HWND SetTableWindow(WORD Table::*field, HWND w) {
    HWND previous = nullptr;
    bool ok = ChangeWindow(w, [&](Table* t, WindowRecord* r) {
        // Read in the same edit that overwrites the field, so no other process can change it in
        // between.
        WindowRecord* old = InTable(t, WindowOf(t->*field));
        if (old && old->tid == CurrentThreadId()) previous = WindowOf(old->handle);
        t->*field = r->handle;
    });
    return ok ? previous : nullptr;
}

}  // namespace

namespace win32::detail {

uint64_t ProcessStartTime(pid_t pid) {
    if (pid <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    // The process name stands in parentheses and may itself hold spaces or ")". The last ")" is
    // the one place from which the fields can be counted.
    const char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    // After the name: state (field 3), then fields 4 to 21, then the start time.
    std::istringstream in(p + 1);
    std::string state;
    in >> state;
    // An ended process keeps its id until its parent collects it, but its windows can no longer be
    // served, so it counts as gone.
    if (state == "Z" || state == "X") return 0;
    std::string skip;
    // Skips 18 fields. If the text ends early the extraction fails and `start` remains 0.
    for (int field = 4; field <= 21; ++field) in >> skip;
    uint64_t start = 0;
    in >> start;
    return start;
}

bool ProcessAlive(pid_t pid, uint64_t start_time) {
    // Only ESRCH proves that the id is free; a refusal such as EPERM means that a process is
    // there.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
    // Ids are given out again, so the start time decides whether this is the same process.
    return ProcessStartTime(pid) == start_time;
}

pid_t CurrentProcessId() {
    // Asked for with every message; a forked child asks the system again.
    static std::atomic<pid_t> pid{0};
    static std::once_flag registered;
    // Registered before the id is first stored, so a later fork always finds the handler that sets
    // the child's copy back to 0.
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { pid = 0; }); });
    pid_t known = pid.load(std::memory_order_relaxed);
    if (known == 0) pid = known = getpid();
    return known;
}

pid_t CurrentThreadId() {
    thread_local pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    return tid;
}

bool FindWindowRecord(HWND window, WindowRecord* record) {
    Table t;
    if (CurrentTable(&t)) {
        // Checks the one owner that matters instead of pruning the whole table as ReadTable does.
        // *record is written only on success.
        if (WindowRecord* r = InTable(&t, window); r && OwnerAlive(r->pid, r->start_time)) {
            *record = *r;
            return true;
        }
    }
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
}

std::vector<WindowRecord> LiveWindows() {
    Table t;
    if (!ReadTable(&t)) return {};
    return t.windows;
}

// The procedure is returned rather than called here, so that it runs without g_mutex.
WNDPROC LocalWindowProc(HWND window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(HandleOf(window));
    return it == g_windows.end() ? nullptr : it->second.proc;
}

// Works in two steps, the local entries first and the shared table after g_mutex is released. The
// procedures get no WM_DESTROY.
void ForgetThreadWindows(pid_t tid) {
    std::vector<WORD> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto it = g_windows.begin(); it != g_windows.end();) {
            if (it->second.tid == tid) {
                gone.push_back(it->first);
                it = g_windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A thread that had no windows does not touch the table file.
    if (gone.empty()) return;
    (void)EditTable([&](Table* t) {
        t->windows.erase(std::remove_if(t->windows.begin(), t->windows.end(),
                                        [&](const WindowRecord& r) {
                                            return std::find(gone.begin(), gone.end(), r.handle) != gone.end();
                                        }),
                         t->windows.end());
        return true;
    });
}

}  // namespace win32::detail

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(CurrentThreadId()); }
// The task handle is the thread id in pointer form; EnumTaskWindows turns it back.
HANDLE GetCurrentTask() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(CurrentThreadId())); }

ATOM RegisterClass(const WNDCLASS* window_class) {
    if (!window_class || !window_class->lpszClassName || !*window_class->lpszClassName || !window_class->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = window_class->lpszClassName;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string key = Upper(name);
    if (g_classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    LocalClass& c = g_classes[key];
    c.info = *window_class;
    c.name = name;
    // Points to the class's own copy, since the caller's string may not outlive this call. A
    // std::map does not move its nodes, so the pointer holds until the class is unregistered.
    c.info.lpszClassName = c.name.c_str();
    c.info.lpszMenuName = nullptr;
    // An atom of the process's own numbering, from the range Windows gives classes.
    return static_cast<ATOM>(0xC000 + g_classes.size());
}

// Windows already made from the class go on working: their procedure is in LocalWindow and their
// class name in the table.
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance) {
    (void)instance;
    if (!class_name) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_classes.erase(Upper(class_name)) ? TRUE : Fail(ERROR_CLASS_DOES_NOT_EXIST);
}

// The lpszClassName handed out points into the registration, so it is valid only until
// UnregisterClass.
BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* window_class) {
    (void)instance;
    if (!class_name || !window_class) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_classes.find(Upper(class_name));
    if (it == g_classes.end()) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    *window_class = it->second.info;
    return TRUE;
}

HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                    HWND parent, HANDLE menu, HINSTANCE instance, LPVOID param) {
    WNDCLASS cls;
    if (!class_name || !GetClassInfo(instance, class_name, &cls)) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    // Done before the window enters the table: once it is there, another process can find it and
    // send to this thread.
    if (ThreadSocket() < 0) return nullptr;  // the window's messages need its thread's queue
    WindowRecord r;
    r.pid = getpid();
    r.start_time = ProcessStartTime(r.pid);
    r.tid = CurrentThreadId();
    r.style = style;
    r.visible = (style & WS_VISIBLE) != 0;
    r.iconic = (style & WS_MINIMIZE) != 0;
    // The spelling the class was registered with, not the caller's, which may differ in case.
    r.class_name = cls.lpszClassName;
    r.title = title ? title : "";
    bool ok = EditTable([&](Table* t) {
        // More tries than there are handles, so each one is reached before giving up, whatever the
        // starting point.
        for (unsigned tries = 0; tries <= kLastHandle; ++tries) {
            WORD h = t->next;
            // The sum is computed as int, so 0xFFFE + 2 is 0x10000 and not 0, and the count goes
            // back to 0x10. Moving on after each window delays the reuse of a handle just freed.
            t->next = h + 2 > kLastHandle ? kFirstHandle : static_cast<WORD>(h + 2);
            if (!InTable(t, WindowOf(h))) {
                r.handle = h;
                // A new window is placed at the top of the order.
                t->windows.insert(t->windows.begin(), r);
                return true;
            }
        }
        return false;
    });
    if (!ok || r.handle == 0) {
        // A search that finds no free handle sets no error itself, so one is supplied here; an
        // error already present is kept.
        if (ok || GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HWND w = WindowOf(r.handle);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Must be there before WM_CREATE, because the procedure may already call SetWindowLongPtr
        // or SetWindowText on the new window.
        g_windows[r.handle] = LocalWindow{cls.lpfnWndProc, 0, r.tid};
    }
    // The fields go height, width, y, x, the reverse of this function's parameters. Position,
    // parent, menu and extended style reach the procedure through this structure only; the table
    // does not keep them.
    CREATESTRUCT cs{param, instance,          menu,    parent, height, width, y, x, static_cast<LONG>(style),
                    title, cls.lpszClassName, ex_style};
    // The procedure refuses the window by answering -1. It is then destroyed in the usual way,
    // WM_DESTROY included, and the error is set last because the destruction may change it.
    if (cls.lpfnWndProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return w;
}

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HANDLE menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu, instance, param);
}

// Takes the window apart in a fixed order: WM_DESTROY while everything still exists, then the
// local entry, the timers and at last the line in the table.
BOOL DestroyWindow(HWND window) {
    if (win32::detail::IsDialogHandle(window)) return win32::detail::DialogDestroyWindow(window);
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_windows.find(HandleOf(window));
        if (reinterpret_cast<uintptr_t>(window) > 0xFFFF || it == g_windows.end()) {
            // A window that exists elsewhere in the session is refused with access denied; a
            // handle that names nothing gives 1400.
            return IsWindow(window) ? Fail(ERROR_ACCESS_DENIED) : Fail(ERROR_INVALID_WINDOW_HANDLE);
        }
        if (it->second.tid != CurrentThreadId()) return Fail(ERROR_ACCESS_DENIED);
        proc = it->second.proc;
    }
    // Called without g_mutex and with the window still in the table, so the procedure can still
    // read its title or user data.
    proc(window, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_windows.erase(HandleOf(window));
    }
    KillWindowTimers(window);
    WORD h = HandleOf(window);
    return EditTable([&](Table* t) {
        t->windows.erase(
            std::remove_if(t->windows.begin(), t->windows.end(), [h](const WindowRecord& r) { return r.handle == h; }),
            t->windows.end());
        return true;
    });
}

BOOL IsWindow(HWND window) {
    WindowRecord r;
    return FindWindowRecord(window, &r) ? TRUE : FALSE;
}

// A null class or title matches any, and case is ignored. Of several matches the topmost is found.
HWND FindWindow(LPCSTR class_name, LPCSTR title) {
    for (const WindowRecord& r : LiveWindows()) {
        if (class_name && !EqualNoCase(r.class_name, class_name)) continue;
        if (title && !EqualNoCase(r.title, title)) continue;
        return WindowOf(r.handle);
    }
    // Having found nothing is not an error, so a code left by earlier calls is cleared.
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) {
    if (!callback) return Fail(ERROR_INVALID_PARAMETER);
    // Walks a copy of the table, so the callback may create, destroy or reorder windows. A window
    // destroyed meanwhile is still passed on.
    for (const WindowRecord& r : LiveWindows()) {
        if (!callback(WindowOf(r.handle), param)) break;
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC callback, LPARAM param) {
    if (!callback) return Fail(ERROR_INVALID_PARAMETER);
    bool any = false;
    for (const WindowRecord& r : LiveWindows()) {
        if (static_cast<DWORD>(r.tid) != thread_id) continue;
        any = true;
        if (!callback(WindowOf(r.handle), param)) break;
    }
    // Tells whether the thread had a window at all; a callback that stops the walk does not make
    // it FALSE.
    return any ? TRUE : FALSE;
}

BOOL EnumTaskWindows(HANDLE task, WNDENUMPROC callback, LPARAM param) {
    return EnumThreadWindows(static_cast<DWORD>(reinterpret_cast<uintptr_t>(task)), callback, param);
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id) {
    WindowRecord r;
    if (!FindWindowRecord(window, &r)) return 0;
    if (process_id) *process_id = static_cast<DWORD>(r.pid);
    return static_cast<DWORD>(r.tid);
}

int GetClassName(HWND window, LPSTR buffer, int size) {
    WindowRecord r;
    if (!FindWindowRecord(window, &r)) return 0;
    return CopyText(r.class_name, buffer, size);
}

int GetWindowText(HWND window, LPSTR buffer, int size) {
    if (win32::detail::IsDialogHandle(window)) {
        // A negative size is passed on as 0, since as an unsigned WPARAM it would become a huge
        // buffer length.
        LRESULT result = 0;
        (void)win32::detail::DialogSendMessage(window, WM_GETTEXT, static_cast<WPARAM>(size > 0 ? size : 0),
                                               reinterpret_cast<LPARAM>(buffer), &result);
        return static_cast<int>(result);
    }
    // Emptied first, so a caller that ignores the result reads an empty text when the window is
    // missing.
    if (buffer && size > 0) *buffer = '\0';
    WindowRecord r;
    if (!FindWindowRecord(window, &r)) return 0;
    // The title comes from the table, also for another process's window, so no message is sent and
    // a busy owner does not hold up the caller.
    return CopyText(r.title, buffer, size);
}

int GetWindowTextLength(HWND window) {
    if (win32::detail::IsDialogHandle(window)) {
        LRESULT result = 0;
        (void)win32::detail::DialogSendMessage(window, WM_GETTEXTLENGTH, 0, 0, &result);
        return static_cast<int>(result);
    }
    WindowRecord r;
    if (!FindWindowRecord(window, &r)) return 0;
    return static_cast<int>(r.title.size());
}

BOOL SetWindowText(HWND window, LPCSTR text) {
    if (win32::detail::IsDialogHandle(window)) {
        LRESULT result = 0;
        (void)win32::detail::DialogSendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), &result);
        return result == TRUE;
    }
    // A window of this process gets WM_SETTEXT, so its procedure may act on the text or refuse it;
    // DefWindowProc does the storing. For another process's window the title is written straight
    // into the table.
    if (LocalWindowProc(window)) return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
    std::string title = text ? text : "";
    return ChangeWindow(window, [&](Table*, WindowRecord* r) { r->title = title; });
}

BOOL ShowWindow(HWND window, int command) {
    if (win32::detail::IsDialogHandle(window)) return win32::detail::DialogShowWindow(window, command);
    bool was_visible = false;
    bool ok = ChangeWindow(window, [&](Table* t, WindowRecord* r) {
        was_visible = r->visible;
        switch (command) {
            case SW_HIDE: r->visible = false; break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
                r->visible = true;
                r->iconic = true;
                break;
            case SW_SHOWNORMAL:
            case SW_SHOWMAXIMIZED:
            case SW_RESTORE:
                r->visible = true;
                r->iconic = false;
                break;
            // Shows the window without touching its iconic state: SW_SHOW on a minimized window
            // leaves it minimized.
            default: r->visible = true; break;
        }
        // The activating commands make the window the active one.
        if (command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_SHOWMAXIMIZED || command == SW_RESTORE ||
            command == SW_SHOWMINIMIZED) {
            t->active = r->handle;
        }
    });
    if (!ok) return FALSE;
    // FALSE is also the answer for a window that was hidden before; the cleared error tells that
    // from a failure.
    SetLastError(ERROR_SUCCESS);
    return was_visible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    if (win32::detail::IsDialogHandle(window)) return win32::detail::DialogIsWindowVisible(window);
    WindowRecord r;
    return FindWindowRecord(window, &r) && r.visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
    WindowRecord r;
    return FindWindowRecord(window, &r) && r.iconic ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND window) {
    return ChangeWindow(window, [](Table* t, WindowRecord* r) {
        t->foreground = t->active = r->handle;
        // Must come last: the move erases and inserts records, after which `r` no longer points to
        // this window.
        MoveToTop(t, r->handle);
    });
}

HWND GetForegroundWindow() { return TableWindow(&Table::foreground, false); }

BOOL BringWindowToTop(HWND window) {
    return ChangeWindow(window, [](Table* t, WindowRecord* r) { MoveToTop(t, r->handle); });
}

HWND SetFocus(HWND window) {
    if (win32::detail::IsDialogHandle(window)) return win32::detail::DialogSetFocus(window);
    if (!window) return nullptr;
    return SetTableWindow(&Table::focus, window);
}

// A dialog of this process with the focus comes before the session's windows.
HWND GetFocus() {
    if (HWND dialog = win32::detail::DialogGetFocus()) return dialog;
    return TableWindow(&Table::focus, true);
}

// Only the dialog model keeps an enabled state; other windows are always enabled.
BOOL EnableWindow(HWND window, BOOL enable) {
    if (win32::detail::IsDialogHandle(window)) return win32::detail::DialogEnableWindow(window, enable);
    // FALSE says that the window was not disabled before, which holds whatever `enable` asks for.
    return IsWindow(window) ? FALSE : Fail(ERROR_INVALID_WINDOW_HANDLE);
}

BOOL IsWindowEnabled(HWND window) {
    if (win32::detail::IsDialogHandle(window)) return win32::detail::DialogIsWindowEnabled(window);
    return IsWindow(window);
}

HWND SetActiveWindow(HWND window) { return SetTableWindow(&Table::active, window); }

HWND GetActiveWindow() { return TableWindow(&Table::active, true); }

// Works on this process's windows only, as the values are addresses or data of the process. The
// earlier value is returned so that a replaced procedure can be called on through CallWindowProc.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(HandleOf(window));
    if (it == g_windows.end()) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    LONG_PTR old = 0;
    if (index == GWLP_USERDATA) {
        old = it->second.user_data;
        it->second.user_data = value;
    } else if (index == GWLP_WNDPROC && value != 0) {
        old = reinterpret_cast<LONG_PTR>(it->second.proc);
        it->second.proc = reinterpret_cast<WNDPROC>(value);
    } else {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // An earlier value of 0 is a valid answer, and the cleared error tells it from a failure.
    SetLastError(ERROR_SUCCESS);
    return old;
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(HandleOf(window));
    if (it == g_windows.end()) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (index == GWLP_USERDATA) return it->second.user_data;
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(it->second.proc);
    return Fail(ERROR_INVALID_PARAMETER);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SETTEXT: {
            std::string title = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
            // Writes the table directly. SetWindowText would send WM_SETTEXT to this window again
            // and never come to an end.
            return ChangeWindow(window, [&](Table*, WindowRecord* r) { r->title = title; }) ? TRUE : FALSE;
        }
        // GetWindowText reads the table for such a window and sends no message, so this does not
        // come back here.
        case WM_GETTEXT: return GetWindowText(window, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
        case WM_GETTEXTLENGTH: return GetWindowTextLength(window);
        default: return 0;
    }
}

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return procedure ? procedure(window, message, wparam, lparam) : 0;
}
