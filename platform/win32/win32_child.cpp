// Child helper for the layer's tests between processes: opens files with share
// modes, locks and unlocks ranges, deletes and moves, holding its handles until
// told otherwise. Every answer is "ok", a number, or "error <last error>".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "testkit/child_loop.h"
#include "win32/fault_injection.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/user.h"
#include "win32/win32.h"

namespace {

std::map<std::string, HANDLE> g_handles;

std::string Error() { return "error " + std::to_string(GetLastError()); }

DWORD Access(const std::string& s) {
    DWORD a = 0;
    for (char c : s) {
        if (c == 'r') a |= GENERIC_READ;
        if (c == 'w') a |= GENERIC_WRITE;
        if (c == 'd') a |= DELETE;
    }
    return a;
}

DWORD Share(const std::string& s) {
    DWORD m = 0;
    for (char c : s) {
        if (c == 'r') m |= FILE_SHARE_READ;
        if (c == 'w') m |= FILE_SHARE_WRITE;
        if (c == 'd') m |= FILE_SHARE_DELETE;
    }
    return m;
}

DWORD Disposition(const std::string& s) {
    if (s == "new") return CREATE_NEW;
    if (s == "always") return CREATE_ALWAYS;
    if (s == "openalways") return OPEN_ALWAYS;
    if (s == "truncate") return TRUNCATE_EXISTING;
    return OPEN_EXISTING;
}

uint64_t Number(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 0); }

HANDLE Named(const std::string& name) {
    auto it = g_handles.find(name);
    return it == g_handles.end() ? INVALID_HANDLE_VALUE : it->second;
}

HKEY Root(const std::string& name) {
    if (name == "HKCR") return HKEY_CLASSES_ROOT;
    if (name == "HKLM") return HKEY_LOCAL_MACHINE;
    return HKEY_CURRENT_USER;
}

// Started as a registered program (under another name): writes its arguments,
// its show state and its folder into the session's "started.log", one per
// line, and ends.
int RecordStart(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
    const char* show = std::getenv("COMPANION_SHOW_COMMAND");
    text += std::string("show=") + (show ? show : "") + "\n";
    char cwd[4096];
    text += std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "") + "\n";
    std::string path = win32::SessionPath("started.log");
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return 1;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok && rename(temp.c_str(), path.c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string self = argv[0];
    if (self.substr(self.find_last_of('/') + 1) != "win32_child") return RecordStart(argc, argv);
    testkit::ChildCommands c;
    // profile-race <file> <my key> <other key> <n>: writes its key = 1..n, each
    // time reading its own key back (it must be what it wrote) and the other's
    // (it must never go back). Answers "<lost> <last other>".
    c["profile-race"] = [](const testkit::ChildArgs& a) {
        const std::string& file = a.at(1);
        int n = std::atoi(a.at(4).c_str());
        int lost = 0;
        UINT last_other = 0;
        for (int i = 1; i <= n; ++i) {
            std::string v = std::to_string(i);
            if (!WritePrivateProfileString("Notification", a[2].c_str(), v.c_str(), file.c_str())) return Error();
            if (GetPrivateProfileInt("Notification", a[2].c_str(), -1, file.c_str()) != static_cast<UINT>(i)) ++lost;
            UINT other = GetPrivateProfileInt("notification", a[3].c_str(), 0, file.c_str());
            if (other < last_other) ++lost;
            last_other = other;
        }
        return std::to_string(lost) + " " + std::to_string(last_other);
    };
    // atom-add|atom-find <name>; atom-name <atom>
    c["atom-add"] = [](const testkit::ChildArgs& a) { return std::to_string(GlobalAddAtom(a.at(1).c_str())); };
    c["atom-find"] = [](const testkit::ChildArgs& a) {
        ATOM atom = GlobalFindAtom(a.at(1).c_str());
        return atom ? std::to_string(atom) : Error();
    };
    c["clip-format"] = [](const testkit::ChildArgs& a) {
        return std::to_string(RegisterClipboardFormat(a.at(1).c_str()));
    };
    // clip-open, clip-close, clip-set <text>, clip-get
    c["clip-open"] = [](const testkit::ChildArgs&) { return OpenClipboard(nullptr) ? std::string("ok") : Error(); };
    c["clip-close"] = [](const testkit::ChildArgs&) { return CloseClipboard() ? std::string("ok") : Error(); };
    c["clip-set"] = [](const testkit::ChildArgs& a) {
        const std::string& text = a.at(1);
        HGLOBAL h = GlobalAlloc(GHND, text.size() + 1);
        std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
        (void)GlobalUnlock(h);  // its answer only tells the lock count
        if (!EmptyClipboard() || !SetClipboardData(CF_TEXT, h)) return Error();
        return std::string("ok");
    };
    c["clip-get"] = [](const testkit::ChildArgs&) {
        HANDLE h = GetClipboardData(CF_TEXT);
        if (!h) return Error();
        std::string text(static_cast<const char*>(GlobalLock(h)));
        (void)GlobalUnlock(h);  // its answer only tells the lock count
        return text;
    };
    // box <caption> <text> <type>: a message box; answers its result.
    c["box"] = [](const testkit::ChildArgs& a) {
        return std::to_string(MessageBox(nullptr, a.at(2).c_str(), a.at(1).c_str(),
                                         static_cast<UINT>(std::strtoul(a.at(3).c_str(), nullptr, 0))));
    };
    // reg-set <root> <key> <name> <sz|dword> <value>; reg-get <root> <key> <name>
    c["reg-set"] = [](const testkit::ChildArgs& a) {
        HKEY k = nullptr;
        LONG e = RegCreateKey(Root(a.at(1)), a.at(2).c_str(), &k);
        if (e != ERROR_SUCCESS) return "error " + std::to_string(e);
        const std::string& value = a.at(5);
        if (a.at(4) == "dword") {
            DWORD n = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
            e = RegSetValueEx(k, a[3].c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
        } else {
            e = RegSetValueEx(k, a[3].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1));
        }
        (void)RegCloseKey(k);  // our own handle
        return e == ERROR_SUCCESS ? std::string("ok") : "error " + std::to_string(e);
    };
    c["reg-get"] = [](const testkit::ChildArgs& a) {
        HKEY k = nullptr;
        LONG e = RegOpenKey(Root(a.at(1)), a.at(2).c_str(), &k);
        if (e != ERROR_SUCCESS) return "error " + std::to_string(e);
        BYTE data[512];
        DWORD size = sizeof data, type = 0;
        e = RegQueryValueEx(k, a.at(3).c_str(), nullptr, &type, data, &size);
        (void)RegCloseKey(k);  // our own handle
        if (e != ERROR_SUCCESS) return "error " + std::to_string(e);
        if (type == REG_DWORD) {
            DWORD n;
            std::memcpy(&n, data, 4);
            return std::to_string(n);
        }
        return std::string(reinterpret_cast<char*>(data));
    };
    // reg-fill <root> <key> <prefix> <n>: makes n subkeys <prefix><i>, each with a value.
    c["reg-fill"] = [](const testkit::ChildArgs& a) {
        int n = std::atoi(a.at(4).c_str());
        for (int i = 0; i < n; ++i) {
            std::string path = a.at(2) + "\\" + a.at(3) + std::to_string(i);
            HKEY k = nullptr;
            LONG e = RegCreateKey(Root(a.at(1)), path.c_str(), &k);
            if (e == ERROR_SUCCESS) {
                DWORD v = static_cast<DWORD>(i);
                e = RegSetValueEx(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
                (void)RegCloseKey(k);  // our own handle
            }
            if (e != ERROR_SUCCESS) return "error " + std::to_string(e);
        }
        return std::string("ok");
    };
    // open <name> <path> <access r/w/d or -> <share r/w/d or -> [disposition]
    c["open"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 5) return std::string("error usage");
        HANDLE h = CreateFile(a[2].c_str(), Access(a[3]), Share(a[4]), nullptr,
                              Disposition(a.size() > 5 ? a[5] : "existing"), FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Error();
        g_handles[a[1]] = h;
        return std::string("ok");
    };
    c["close"] = [](const testkit::ChildArgs& a) {
        HANDLE h = Named(a.at(1));
        g_handles.erase(a[1]);
        return CloseHandle(h) ? std::string("ok") : Error();
    };
    // lock|unlock <name> <offset> <length>
    c["lock"] = [](const testkit::ChildArgs& a) {
        uint64_t off = Number(a.at(2)), len = Number(a.at(3));
        return LockFile(Named(a[1]), static_cast<DWORD>(off), static_cast<DWORD>(off >> 32), static_cast<DWORD>(len),
                        static_cast<DWORD>(len >> 32))
                   ? std::string("ok")
                   : Error();
    };
    c["unlock"] = [](const testkit::ChildArgs& a) {
        uint64_t off = Number(a.at(2)), len = Number(a.at(3));
        return UnlockFile(Named(a[1]), static_cast<DWORD>(off), static_cast<DWORD>(off >> 32), static_cast<DWORD>(len),
                          static_cast<DWORD>(len >> 32))
                   ? std::string("ok")
                   : Error();
    };
    // probe <name> <offset>: whether one byte can be locked now (undone at once)
    c["probe"] = [](const testkit::ChildArgs& a) {
        uint64_t off = Number(a.at(2));
        HANDLE h = Named(a[1]);
        if (!LockFile(h, static_cast<DWORD>(off), static_cast<DWORD>(off >> 32), 1, 0)) return Error();
        UnlockFile(h, static_cast<DWORD>(off), static_cast<DWORD>(off >> 32), 1, 0);
        return std::string("free");
    };
    c["write"] = [](const testkit::ChildArgs& a) {
        DWORD n = 0;
        const std::string& text = a.at(2);
        return WriteFile(Named(a[1]), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) ? std::to_string(n)
                                                                                                 : Error();
    };
    c["size"] = [](const testkit::ChildArgs& a) {
        DWORD s = GetFileSize(Named(a.at(1)), nullptr);
        return s == INVALID_FILE_SIZE ? Error() : std::to_string(s);
    };
    // fault <nth> <fail|kill|torn>: the write-fault hook for the writes from now on
    c["fault"] = [](const testkit::ChildArgs& a) {
        win32::WriteFault fault;
        fault.nth = Number(a.at(1));
        const std::string& action = a.at(2);
        fault.action = action == "kill"   ? win32::WriteFault::Action::kKill
                       : action == "torn" ? win32::WriteFault::Action::kKillTorn
                                          : win32::WriteFault::Action::kFail;
        win32::InjectWriteFault(fault);
        return std::string("ok");
    };
    c["delete"] = [](const testkit::ChildArgs& a) { return DeleteFile(a.at(1).c_str()) ? std::string("ok") : Error(); };
    c["move"] = [](const testkit::ChildArgs& a) {
        return MoveFile(a.at(1).c_str(), a.at(2).c_str()) ? std::string("ok") : Error();
    };
    // contend <path> <marker> <iterations>: opens the file exclusively again and
    // again; while it holds it, it makes the marker file, which must not exist.
    // Answers "<opened> <overlaps>".
    c["contend"] = [](const testkit::ChildArgs& a) {
        int iterations = std::atoi(a.at(3).c_str());
        int opened = 0, overlaps = 0;
        for (int i = 0; i < iterations; ++i) {
            HANDLE h = CreateFile(a[1].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                if (GetLastError() != ERROR_SHARING_VIOLATION) return Error();
                continue;
            }
            ++opened;
            int fd = open(a[2].c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0 && errno == EEXIST) {
                ++overlaps;
            } else if (fd >= 0) {
                close(fd);
                unlink(a[2].c_str());
            }
            CloseHandle(h);
        }
        return std::to_string(opened) + " " + std::to_string(overlaps);
    };
    // churn <path> <iterations>: deletes the file and makes it anew, again and
    // again. Answers how many deletes succeeded.
    c["churn"] = [](const testkit::ChildArgs& a) {
        int iterations = std::atoi(a.at(2).c_str());
        int deleted = 0;
        for (int i = 0; i < iterations; ++i) {
            if (DeleteFile(a[1].c_str())) ++deleted;
            HANDLE h = CreateFile(a[1].c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        return std::to_string(deleted);
    };
    return testkit::RunChildLoop(c);
}
