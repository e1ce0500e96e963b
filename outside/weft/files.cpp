// Files by specification, with small file numbers over win32 handles.
#include <unistd.h>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "outside/weft/weft.h"

namespace {

// Turns a folder and a name into a fixed-size path specification and runs win32 file calls on it,
// giving callers small numbers in place of handles. Opening stores the handle in a shared table;
// seeking, reading and writing look it up there, and closing frees the entry for the next open.
// The mutex guards that table and the seed for unique names, and is released before the win32 call
// on a looked-up handle. Calls that return numbers report failure as a negative value, mostly the
// negated win32 error. Loaded code modules stay outside the table and have their own closing call.
std::mutex g_filesMutex;
// A closed file leaves INVALID_HANDLE_VALUE in its entry and the vector never shrinks, so the
// numbers of other open files do not shift.
std::vector<HANDLE> g_files;  // file number n is entry n - 1
// Zero means not seeded yet. Guarded by g_filesMutex like the table.
unsigned g_uniqueSeed = 0;

// Call this straight after the failing win32 call, since another call may replace the last error.
// Error 2 becomes -2, and a missing error code becomes -1 so that a failure never reads as 0, the
// success value.
int Failure() {
    DWORD error = GetLastError();
    return error ? -static_cast<int>(error) : -1;
}

// A number out of range and a number already closed give the same INVALID_HANDLE_VALUE, so callers
// need only one test.
HANDLE HandleOf(int file) {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    if (file <= 0 || static_cast<size_t>(file) > g_files.size()) return INVALID_HANDLE_VALUE;
    return g_files[file - 1];
}

// FindFirstFile takes wildcards as well as plain paths, so this answers for an exact name and for
// a stem with any extension. Folders count as hits too.
bool Exists(const std::string& pattern) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    (void)FindClose(find);  // only the answer mattered
    return true;
}

}  // namespace

BOOL WeftMakeFileSpec(const char* folder, const char* name, WeftFileSpec* spec) {
    if (!spec || !name) return FALSE;
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += name;
    // The comparison keeps one byte for the terminator. A path that does not fit is refused whole,
    // and the specification keeps its old content.
    if (path.size() >= sizeof spec->path) return FALSE;
    std::memcpy(spec->path, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WeftCreateUniqueFileName(const char* folder, WeftFileSpec* spec) {
    if (!spec) return FALSE;
    std::string base;
    if (folder && *folder) {
        base = folder;
    } else {
        char temp[MAX_PATH];
        DWORD n = GetTempPath(MAX_PATH, temp);
        // A result of MAX_PATH or more is the size the buffer would have needed, so temp holds no
        // usable path then.
        if (n == 0 || n >= MAX_PATH) return FALSE;
        base.assign(temp, n);
    }
    // back() needs a non-empty string: either the folder had a character or n was at least 1.
    if (base.back() != '\\' && base.back() != '/') base += '\\';
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFile((base + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
    if (find != INVALID_HANDLE_VALUE) (void)FindClose(find);  // the folder exists; that was the question
    unsigned seed;
    {
        std::lock_guard<std::mutex> lock(g_filesMutex);
        // The tick count and the process id together make two processes likely to start at
        // different names. The final OR with 1 keeps the seed from being zero, which would mean
        // unseeded.
        if (g_uniqueSeed == 0) g_uniqueSeed = (GetTickCount() ^ static_cast<unsigned>(getpid() << 12)) | 1;
        seed = g_uniqueSeed;
    }
    // The search works from the local copy of the seed, so the lock is not held during the disk
    // lookups.
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        char name[16];
        // The mask leaves six hex digits, so a name has exactly eight characters: 0x1ABCDE gives
        // wf1abcde, and after wffffff comes wf000000.
        std::snprintf(name, sizeof name, "wf%06x", (seed + attempt) & 0xFFFFFF);
        // A stem in use with some extension is passed over as well, because WeftAppendFileExt may
        // add one to the result later.
        if (Exists(base + name) || Exists(base + name + ".*")) continue;
        {
            std::lock_guard<std::mutex> lock(g_filesMutex);
            // No file is created here, so moving the seed past this name is what keeps the next
            // call from offering it again.
            g_uniqueSeed = seed + attempt + 1;
        }
        return WeftMakeFileSpec(base.c_str(), name, spec);
    }
    return FALSE;
}

BOOL WeftAppendFileExt(WeftFileSpec* spec, const char* ext) {
    if (!spec || !ext) return FALSE;
    // Both "txt" and ".txt" give the same result.
    if (*ext == '.') ++ext;
    size_t used = std::strlen(spec->path), add = std::strlen(ext);
    if (used + 1 + add >= sizeof spec->path) return FALSE;
    spec->path[used] = '.';
    std::memcpy(spec->path + used + 1, ext, add + 1);
    return TRUE;
}

int WeftCreateFile(const WeftFileSpec* spec) {
    if (!spec) return -1;
    // CREATE_ALWAYS empties a file that already exists. With a share mode of 0 the call fails
    // while someone else holds the file open.
    HANDLE h = CreateFile(spec->path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failure();
    (void)CloseHandle(h);  // nothing was written through it
    return 0;
}

int WeftOpenFile(const WeftFileSpec* spec, int mode) {
    if (!spec) return -1;
    DWORD access = 0;
    if (mode & WEFT_OPEN_READ) access |= GENERIC_READ;
    if (mode & WEFT_OPEN_WRITE) access |= GENERIC_WRITE;
    // A mode with neither access bit opens for reading.
    if (access == 0) access = GENERIC_READ;
    DWORD share = (mode & WEFT_OPEN_SHARED) ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    HANDLE h = CreateFile(spec->path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failure();
    // The table is locked only once the file is open, so a slow open does not hold up other files.
    std::lock_guard<std::mutex> lock(g_filesMutex);
    // The lowest free entry is taken first: with 1, 2 and 3 open, closing 2 makes the next open
    // return 2. A number is therefore good only until its close.
    for (size_t i = 0; i < g_files.size(); ++i) {
        if (g_files[i] == INVALID_HANDLE_VALUE) {
            g_files[i] = h;
            return static_cast<int>(i + 1);
        }
    }
    g_files.push_back(h);
    return static_cast<int>(g_files.size());
}

long WeftSetFilePos(int file, int from, long offset) {
    HANDLE h = HandleOf(file);
    if (h == INVALID_HANDLE_VALUE) return -static_cast<long>(ERROR_INVALID_HANDLE);
    // Any origin other than the two named here counts from the start of the file.
    DWORD method = from == WEFT_FROM_END ? FILE_END : from == WEFT_FROM_CURRENT ? FILE_CURRENT : FILE_BEGIN;
    DWORD at = SetFilePointer(h, static_cast<LONG>(offset), nullptr, method);
    if (at == INVALID_SET_FILE_POINTER) return Failure();
    return static_cast<long>(at);
}

long WeftWriteFile(int file, const void* data, long length) {
    HANDLE h = HandleOf(file);
    if (h == INVALID_HANDLE_VALUE) return -static_cast<long>(ERROR_INVALID_HANDLE);
    // Tested before the cast, which would turn -1 into 4294967295 bytes.
    if (length < 0) return -static_cast<long>(ERROR_INVALID_PARAMETER);
    DWORD written = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(length), &written, nullptr)) return Failure();
    return static_cast<long>(written);
}

long WeftReadFile(int file, void* data, long length) {
    HANDLE h = HandleOf(file);
    if (h == INVALID_HANDLE_VALUE) return -static_cast<long>(ERROR_INVALID_HANDLE);
    if (length < 0) return -static_cast<long>(ERROR_INVALID_PARAMETER);
    DWORD read = 0;
    // At the end of a file ReadFile succeeds with no bytes, so 0 means the end and a negative
    // result means failure.
    if (!ReadFile(h, data, static_cast<DWORD>(length), &read, nullptr)) return Failure();
    return static_cast<long>(read);
}

int WeftCloseFile(int file) {
    HANDLE h;
    {
        std::lock_guard<std::mutex> lock(g_filesMutex);
        if (file <= 0 || static_cast<size_t>(file) > g_files.size() || g_files[file - 1] == INVALID_HANDLE_VALUE)
            return -static_cast<int>(ERROR_INVALID_HANDLE);
        h = g_files[file - 1];
        // The test and the clearing share one lock, so of two threads closing the same number only
        // one gets the handle. The number is free again even if CloseHandle then fails.
        g_files[file - 1] = INVALID_HANDLE_VALUE;
    }
    return CloseHandle(h) ? 0 : Failure();
}

int WeftDeleteFile(const WeftFileSpec* spec) {
    if (!spec) return -1;
    return DeleteFile(spec->path) ? 0 : Failure();
}

int WeftEnumerateFiles(const char* folder, const char* pattern, WeftFileProc proc, void* user) {
    if (!folder || !pattern || !*pattern) return -static_cast<int>(ERROR_INVALID_PARAMETER);
    // A pattern names files of the folder, never a path elsewhere.
    if (std::strpbrk(pattern, "\\/:")) return -static_cast<int>(ERROR_INVALID_NAME);
    std::string base = folder;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFile((base + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : -static_cast<int>(error);
    }
    // The names are gathered before the first callback, so the callback may create or delete files
    // without disturbing the search, and the order can be sorted.
    std::vector<std::string> names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
    } while (FindNextFile(find, &data));
    (void)FindClose(find);  // the names are taken
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return WeftCompareStrings(a.c_str(), b.c_str()) < 0; });
    int handed = 0;
    for (const std::string& name : names) {
        WeftFileSpec spec;
        if (!WeftMakeFileSpec(folder, name.c_str(), &spec)) continue;  // a name too long for a specification
        // The file at which the callback stops is counted too: stopping at the second of five
        // returns 2. Without a callback this counts the files.
        ++handed;
        if (proc && !proc(&spec, user)) break;
    }
    return handed;
}

FARPROC WeftOpenCode(const WeftFileSpec* spec, HMODULE* module) {
    // Cleared first, so that each failing return below leaves a null module.
    if (module) *module = nullptr;
    if (!spec || !module) return nullptr;
    if (!Exists(spec->path)) return nullptr;  // no loader error to keep for a file that is not there
    HMODULE loaded = LoadLibrary(spec->path);
    if (!loaded) return nullptr;
    // The entry is found by ordinal 1, not by name, so a module must export its entry there.
    FARPROC entry = GetProcAddress(loaded, MAKEINTRESOURCE(1));
    if (!entry) {
        (void)FreeLibrary(loaded);  // nothing to call in it
        return nullptr;
    }
    *module = loaded;
    // The caller now owns the module and gives it back through WeftCloseCode, after which the
    // entry must not be called.
    return entry;
}

void WeftCloseCode(HMODULE module) {
    if (module) (void)FreeLibrary(module);  // a module that will not unload has nothing to tell
}
