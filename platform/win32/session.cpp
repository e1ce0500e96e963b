// The session folder, its Windows and temp folders, and drive letters.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "win32/session.h"

using namespace win32::detail;

namespace {

// Guards g_made, and stays locked in SessionFolder while the folder is checked and made, so two
// threads cannot interleave those steps.
std::mutex g_mutex;
std::string g_made;  // the last session folder made or checked, so later calls skip the checks

}  // namespace

// The first variable that is set and not empty wins. With only XDG_RUNTIME_DIR=/run/user/1000 the
// result is /run/user/1000/companion-session. The environment is read on each call, so a change of
// name takes effect at the next one.
std::string win32::detail::SessionName() {
    if (const char* named = std::getenv("COMPANION_SESSION"); named && *named) return named;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return std::string(runtime) + "/companion-session";
    }
    return "/tmp/companion-session-" + std::to_string(getuid());
}

namespace {

// Makes `path` as a folder of ours with mode 0700.
bool MakeOwnFolder(const std::string& path) {
    // Trying mkdir before looking lets two processes start together: the later one gets EEXIST and
    // goes on to the checks.
    if (mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return FailErrno(errno, path);
    struct stat st;
    // lstat does not follow a symbolic link, so a link at this name fails the folder test below
    // even when it leads to a folder.
    if (lstat(path.c_str(), &st) != 0) return FailErrno(errno, path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return Fail(ERROR_ACCESS_DENIED);
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return FailErrno(errno, path);
    return true;
}

// Makes the folders of `relative` below `root` (the last component too when
// `last_is_folder`).
bool MakeFolders(const std::string& root, const std::string& relative, bool last_is_folder) {
    size_t end = last_is_folder ? relative.size() : relative.rfind('/');
    if (end == std::string::npos || end == 0) return true;
    // `end` itself is included because no slash follows the last folder. For "a/b/c.txt" without
    // last_is_folder, end is 3: i = 1 makes "a" and i = 3 makes "a/b".
    for (size_t i = 0; i <= end; ++i) {
        if (i == end || relative[i] == '/') {
            std::string folder = root + "/" + relative.substr(0, i);
            if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return FailErrno(errno, folder);
        }
    }
    return true;
}

// Success returns the length without the terminator; otherwise nothing is written and the size
// needed, terminator included, comes back. A text of 10 characters gives 11 for size 10 and 10 for
// size 11.
DWORD CopyOut(const std::string& text, DWORD size, LPSTR buffer) {
    if (text.size() + 1 > size || buffer == nullptr) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

namespace win32 {

std::string SessionFolder() {
    std::string name = SessionName();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (name == g_made) {
        struct stat st;
        // A remembered folder may have been deleted since, so it is looked up again; if it is
        // gone, control falls through and makes it anew.
        if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return name;
    }
    if (!MakeOwnFolder(name)) return std::string();
    g_made = name;
    return name;
}

std::string SessionPath(const std::string& relative) {
    std::string root = SessionFolder();
    if (root.empty()) return root;
    if (!MakeFolders(root, relative, false)) return std::string();
    return root + "/" + relative;
}

std::string SessionWindowsFolder() {
    std::string root = SessionFolder();
    if (root.empty() || !MakeFolders(root, "WINDOWS", true)) return std::string();
    return root + "/WINDOWS";
}

std::string SessionTempFolder() {
    std::string root = SessionFolder();
    if (root.empty() || !MakeFolders(root, "TEMP", true)) return std::string();
    return root + "/TEMP";
}

void SetDriveFolder(char letter, const std::string& native_folder) {
    std::string name = std::string("COMPANION_DRIVE_") + static_cast<char>(std::toupper(letter));
    // An empty folder removes the mapping, after which DriveFolder gives the session folder for C
    // and an empty string for other letters.
    if (native_folder.empty()) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), native_folder.c_str(), 1);
    }
}

std::string DriveFolder(char letter) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z') return std::string();
    std::string name = std::string("COMPANION_DRIVE_") + upper;
    if (const char* folder = std::getenv(name.c_str()); folder && *folder) {
        std::string f(folder);
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        return f;
    }
    return upper == 'C' ? SessionFolder() : std::string();
}

std::string NativeFileName(LPCSTR path) {
    std::string native;
    if (!NativePath(path, &native)) return std::string();
    return native;
}

DWORD FindPathNoCase(LPCSTR path, DWORD buffer_length, LPSTR buffer) {
    std::string native;
    if (!NativePath(path, &native)) return 0;
    // An absolute path grows from nothing, as each part brings its own slash; a relative one grows
    // from ".", and that "./" is cut off at the end.
    std::string found = native[0] == '/' ? "" : ".";
    size_t i = 0;
    while (i < native.size()) {
        size_t j = native.find('/', i);
        if (j == std::string::npos) j = native.size();
        std::string part = native.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == "." || part == "..") {
            if (!part.empty()) found += "/" + part;
            continue;
        }
        std::string exact = found + "/" + part;
        struct stat st;
        // The exact spelling wins over siblings that differ only in case, and the folder need not
        // be listed.
        if (lstat(exact.c_str(), &st) == 0) {
            found = exact;
            continue;
        }
        DIR* d = opendir(found.empty() ? "/" : found.c_str());
        if (!d) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        std::vector<std::string> matches;
        std::string wanted = AnsiFromNative(part);
        while (dirent* e = readdir(d)) {
            if (EqualNoCase(AnsiFromNative(e->d_name), wanted)) matches.push_back(e->d_name);
        }
        closedir(d);
        if (matches.empty()) {
            // j reaches the end only for the last component. In "a/b.txt" a missing "a" is a path
            // error and a missing "b.txt" a file error.
            SetLastError(j >= native.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return 0;
        }
        // readdir promises no order, so the names are sorted to make the choice repeatable: of
        // "Memo.txt" and "MEMO.TXT" the latter comes first in byte order.
        std::sort(matches.begin(), matches.end());
        found += "/" + matches.front();
    }
    if (found.rfind("./", 0) == 0) found.erase(0, 2);
    SetLastError(ERROR_SUCCESS);
    return CopyOut(AnsiFromNative(found), buffer_length, buffer);
}

}  // namespace win32

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    std::string folder = win32::SessionWindowsFolder();
    if (folder.empty()) return 0;
    return CopyOut(AnsiFromNative(folder), size, buffer);
}

DWORD GetTempPath(DWORD size, LPSTR buffer) {
    std::string folder;
    for (const char* name : {"TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            char full[MAX_PATH];
            DWORD n = GetFullPathName(value, MAX_PATH, full, nullptr);
            // A TMP that cannot be resolved, or is too long, ends the call; TEMP is not tried in
            // its place.
            if (n == 0 || n >= MAX_PATH) return 0;
            folder.assign(full, n);
            break;
        }
    }
    if (folder.empty()) {
        folder = win32::SessionTempFolder();
        if (folder.empty()) return 0;
        folder = AnsiFromNative(folder);
    }
    if (folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
    return CopyOut(folder, size, buffer);
}

DWORD GetShortPathName(LPCSTR long_path, LPSTR short_path, DWORD size) {
    std::string native;
    if (!NativePath(long_path, &native)) return 0;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        FailErrno(errno, native);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    // No short name is made up: an existing path goes back just as the caller spelled it.
    return CopyOut(long_path, size, short_path);
}
