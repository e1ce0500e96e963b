// Operations on paths: delete, move, copy, temporary names, folders, searches,
// full paths, volume information and free space.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "internal.h"
#include "win32/session.h"
#include "win32/win32.h"

using namespace win32::detail;

namespace {

BOOL CopyContents(LPCSTR existing, LPCSTR new_name, BOOL fail_if_exists, DWORD source_share);

// Declares delete access on a regular file for the time of a delete or move, so
// that it conflicts with every handle that does not share delete. Holds the
// descriptor until destroyed.
class DeleteClaim {
public:
    ~DeleteClaim() {
        if (fd_ >= 0) close(fd_);
    }
    // False (last error set) when another handle denies delete.
    bool Take(const std::string& native) {
        // The claim is a write lock, so it wants a descriptor open for writing;
        // for a file we may not write, a read-only one can still look. A file we
        // may not even read: the unlink or rename itself decides.
        ShareClaim claim;
        claim.del = true;
        fd_ = open(native.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) {
            fd_ = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            claim.read_only_fd = true;
        }
        if (fd_ < 0) return true;
        return ClaimShare(fd_, claim);
    }

private:
    int fd_ = -1;
};

void CopyOut(const std::string& text, LPSTR buffer, size_t size) {
    if (!buffer || size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

FILETIME win32::detail::FileTimeFrom(const struct timespec& ts) {
    // 100 ns units between 1601-01-01 and 1970-01-01.
    constexpr uint64_t kEpochDelta = 116444736000000000ULL;
    uint64_t v = kEpochDelta + static_cast<uint64_t>(ts.tv_sec) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

BOOL DeleteFile(LPCSTR path) {
    std::string native;
    if (!NativePath(path, &native)) return FALSE;
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) return FailErrno(errno, native);
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // A file without write permission stands for a read-only file, which is not deleted.
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return Fail(ERROR_ACCESS_DENIED);
    DeleteClaim claim;
    if (S_ISREG(st.st_mode) && !claim.Take(native)) return FALSE;
    if (unlink(native.c_str()) != 0) return FailErrno(errno, native);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFile(LPCSTR existing, LPCSTR new_name) {
    std::string from, to;
    if (!NativePath(existing, &from) || !NativePath(new_name, &to)) return FALSE;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return FailErrno(errno, from);
    DeleteClaim claim;
    if (S_ISREG(st.st_mode) && !claim.Take(from)) return FALSE;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // A file system without no-replace renames.
        struct stat dst;
        if (lstat(to.c_str(), &dst) == 0) return Fail(ERROR_ALREADY_EXISTS);
        if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
        e = errno;
    }
    if (e == EEXIST || e == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
    if (e == ENOENT) return Fail(MissingFileError(to));
    if (e != EXDEV) return FailErrno(e);
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
    // Another file system: copy, then delete the source; a source that cannot be
    // deleted takes the copy back, so that the file is never in both places.
    // The source is read beside our own delete claim on it.
    if (!CopyContents(existing, new_name, TRUE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        DWORD ce = GetLastError();
        return Fail(ce == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : ce);
    }
    if (unlink(from.c_str()) != 0) {
        int de = errno;
        unlink(to.c_str());
        return FailErrno(de, from);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileEx(LPCSTR existing, LPCSTR new_name, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFile(existing, new_name);
    std::string from, to;
    if (!NativePath(existing, &from) || !NativePath(new_name, &to)) return FALSE;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return FailErrno(errno, from);
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    DeleteClaim source, destination;
    if (S_ISREG(st.st_mode) && !source.Take(from)) return FALSE;
    struct stat dst;
    if (lstat(to.c_str(), &dst) == 0) {
        if (S_ISDIR(dst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        // The file being replaced goes away as a delete would take it.
        if ((dst.st_mode & 0222) == 0) return Fail(ERROR_ACCESS_DENIED);
        if (S_ISREG(dst.st_mode) && !destination.Take(to)) return FALSE;
    }
    if (rename(from.c_str(), to.c_str()) == 0) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    const int e = errno;
    if (e == EXDEV) return Fail(ERROR_NOT_SAME_DEVICE);
    if (e == ENOENT) return Fail(MissingFileError(to));
    return FailErrno(e);
}

namespace {

BOOL CopyContents(LPCSTR existing, LPCSTR new_name, BOOL fail_if_exists, DWORD source_share) {
    HANDLE src =
        CreateFile(existing, GENERIC_READ, source_share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (src == INVALID_HANDLE_VALUE) return FALSE;
    HANDLE dst = CreateFile(new_name, GENERIC_WRITE, 0, nullptr, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (dst == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        CloseHandle(src);
        return Fail(e);
    }
    int in = FileDescriptor(src);
    int out = FileDescriptor(dst);
    std::string dst_native = *FilePath(dst);
    bool ok = true;
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<char[]> block(new char[65536]);
    for (off_t at = 0;;) {
        ssize_t n = pread(in, block.get(), 65536, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            error = ErrorFromErrno(errno);
            break;
        }
        if (n == 0) break;
        DWORD written = 0;
        if (!WriteFile(dst, block.get(), static_cast<DWORD>(n), &written, nullptr)) {
            ok = false;
            error = GetLastError();
            break;
        }
        at += n;
    }
    struct stat st;
    if (ok && fstat(in, &st) == 0) {
        fchmod(out, st.st_mode & 07777);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    CloseHandle(dst);
    CloseHandle(src);
    if (!ok) {
        unlink(dst_native.c_str());
        return Fail(error);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

BOOL CopyFile(LPCSTR existing, LPCSTR new_name, BOOL fail_if_exists) {
    return CopyContents(existing, new_name, fail_if_exists, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR temp_file_name) {
    if (path == nullptr || temp_file_name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string base(path);
    if (base.empty()) base.push_back('.');
    if (base.back() != '/' && base.back() != '\\') base.push_back('/');
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto name_for = [&](UINT number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFFu);
        return base + pre + hex + ".tmp";
    };
    if (unique != 0) {
        std::string name = name_for(unique);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        CopyOut(name, temp_file_name, MAX_PATH);
        return unique & 0xFFFFu;
    }
    std::string native_dir;
    if (!NativePath(base.c_str(), &native_dir)) return 0;
    struct stat st;
    if (stat(native_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Start from a number that differs between processes and calls.
    UINT start = (GetTickCount() ^ (static_cast<UINT>(getpid()) * 40503u)) & 0xFFFFu;
    for (UINT i = 0; i < 0xFFFFu; ++i) {
        UINT number = (start + i) % 0xFFFFu + 1;  // 1 to 0xFFFF
        std::string name = name_for(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        HANDLE h = CreateFile(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            CopyOut(name, temp_file_name, MAX_PATH);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    std::string native;
    if (!NativePath(path, &native)) return FALSE;
    if (mkdir(native.c_str(), 0777) != 0) {
        if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
        return FailErrno(errno, native);
    }
    return TRUE;
}

BOOL RemoveDirectory(LPCSTR path) {
    std::string native;
    if (!NativePath(path, &native)) return FALSE;
    if (rmdir(native.c_str()) != 0) {
        if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
        if (errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
        return FailErrno(errno, native);
    }
    return TRUE;
}

// ---- searches ----

namespace {

struct FindObject {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

std::mutex g_find_mutex;
std::set<FindObject*> g_finds;

FindObject* LookUpFind(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_find_mutex);
    auto it = g_finds.find(static_cast<FindObject*>(h));
    return it == g_finds.end() ? nullptr : *it;
}

// "*" any run, "?" one character; a trailing ".*" also matches a name without
// any dot, and "*.*" matches everything, as on Win32.
bool Matches(const char* p, const char* n) {
    if (*p == '\0') return *n == '\0';
    if (*p == '*') {
        for (const char* k = n;; ++k) {
            if (Matches(p + 1, k)) return true;
            if (*k == '\0') return false;
        }
    }
    if (*n == '\0') return std::strcmp(p, ".*") == 0 || std::strcmp(p, "*") == 0;
    // Names match without regard to case, as Windows matches them.
    if (*p == '?' || win32::detail::FoldUpper(static_cast<unsigned char>(*p)) ==
                         win32::detail::FoldUpper(static_cast<unsigned char>(*n)))
        return Matches(p + 1, n + 1);
    return false;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*") return true;
    return Matches(pattern.c_str(), name.c_str());
}

void Fill(const std::string& name, const struct stat& st, WIN32_FIND_DATAA* d) {
    std::memset(d, 0, sizeof *d);
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    d->dwFileAttributes = attributes;
    d->ftCreationTime = FileTimeFrom(st.st_ctim);
    d->ftLastAccessTime = FileTimeFrom(st.st_atim);
    d->ftLastWriteTime = FileTimeFrom(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    CopyOut(name, d->cFileName, MAX_PATH);
}

}  // namespace

HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::string native;
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!NativePath(pattern, &native, PathKind::kPattern)) return INVALID_HANDLE_VALUE;
    std::string ansi = std::string(pattern);
    std::replace(ansi.begin(), ansi.end(), '\\', '/');
    std::string::size_type slash = ansi.find_last_of('/');
    std::string name_pattern = slash == std::string::npos ? ansi : ansi.substr(slash + 1);
    std::string::size_type nslash = native.find_last_of('/');
    std::string dir = nslash == std::string::npos ? "." : nslash == 0 ? "/" : native.substr(0, nslash);
    if (name_pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        int e = errno;
        SetLastError(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e));
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_unique<FindObject>();
    std::vector<std::pair<std::string, std::string>> names;  // ansi, native
    while (struct dirent* entry = readdir(d)) {
        std::string entry_native = entry->d_name;
        std::string entry_ansi = AnsiFromNative(entry_native);
        if (MatchesPattern(name_pattern, entry_ansi)) names.emplace_back(entry_ansi, entry_native);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& [entry_ansi, entry_native] : names) {
        struct stat st;
        if (stat((dir + "/" + entry_native).c_str(), &st) != 0 && lstat((dir + "/" + entry_native).c_str(), &st) != 0) {
            continue;  // vanished meanwhile
        }
        WIN32_FIND_DATAA fd;
        Fill(entry_ansi, st, &fd);
        find->entries.push_back(fd);
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    find->next = 1;
    FindObject* raw = find.release();
    {
        std::lock_guard<std::mutex> lock(g_find_mutex);
        g_finds.insert(raw);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<HANDLE>(raw);
}

BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATAA data) {
    FindObject* f = LookUpFind(h);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    if (f->next >= f->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = f->entries[f->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    FindObject* f = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_find_mutex);
        auto it = g_finds.find(static_cast<FindObject*>(h));
        if (it == g_finds.end()) return Fail(ERROR_INVALID_HANDLE);
        f = *it;
        g_finds.erase(it);
    }
    delete f;
    return TRUE;
}

// ---- full paths, volumes, free space ----

DWORD GetFullPathName(LPCSTR path, DWORD buffer_length, LPSTR buffer, LPSTR* file_part) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string in(path);
    if (in.size() >= 2 && in[1] == ':' && std::isalpha(static_cast<unsigned char>(in[0]))) {
        std::string drive = win32::DriveFolder(in[0]);
        if (drive.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        in = AnsiFromNative(drive) + "/" + in.substr(2);
    }
    std::replace(in.begin(), in.end(), '\\', '/');
    bool trailing = in.back() == '/';
    if (in[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            FailErrno(errno);
            return 0;
        }
        in = AnsiFromNative(cwd) + "/" + in;
    }
    // Lexical clean-up, as Win32 does: no look at the file system.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= in.size()) {
        size_t j = in.find('/', i);
        if (j == std::string::npos) j = in.size();
        std::string part = in.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    if (out.empty()) {
        out.push_back('/');
    } else if (trailing) {
        out += "/";
    }
    if (buffer == nullptr || out.size() + 1 > buffer_length) {
        return static_cast<DWORD>(out.size() + 1);
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    if (file_part) {
        size_t last = out.find_last_of('/');
        *file_part = (last + 1 < out.size()) ? buffer + last + 1 : nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(out.size());
}

namespace {

const char* FileSystemName(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0xEF53: return "ext4";
        case 0x01021994: return "tmpfs";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x6969: return "nfs";
        case 0x794C7630: return "overlayfs";
        case 0xFF534D42: return "cifs";
        case 0x65735546: return "fuse";
        default: return "unknown";
    }
}

bool FolderPath(LPCSTR root, std::string* native) {
    if (root == nullptr) {
        *native = ".";
        return true;
    }
    return NativePath(root, native);
}

}  // namespace

BOOL GetVolumeInformation(LPCSTR root_path, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                          LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                          DWORD file_system_name_size) {
    std::string native;
    if (!FolderPath(root_path, &native)) return FALSE;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return Fail(ERROR_PATH_NOT_FOUND);
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    struct statvfs vfs;
    struct statfs fs;
    if (statvfs(native.c_str(), &vfs) != 0 || statfs(native.c_str(), &fs) != 0) return FailErrno(errno);
    const char* fs_name = FileSystemName(fs.f_type);
    if ((volume_name && volume_name_size == 0) || (file_system_name && file_system_name_size <= std::strlen(fs_name))) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    CopyOut("", volume_name, volume_name_size);
    if (serial_number) *serial_number = static_cast<DWORD>(vfs.f_fsid & 0xFFFFFFFFu);
    if (max_component_length) *max_component_length = static_cast<DWORD>(vfs.f_namemax);
    if (file_system_flags) {
        *file_system_flags =
            FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;
    }
    CopyOut(fs_name, file_system_name, file_system_name_size);
    return TRUE;
}

BOOL GetDiskFreeSpace(LPCSTR root_path, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                      LPDWORD total_clusters) {
    std::string native;
    if (!FolderPath(root_path, &native)) return FALSE;
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_DIR_NOT_ROOT);
    struct statvfs vfs;
    if (statvfs(native.c_str(), &vfs) != 0) return FailErrno(errno);
    constexpr uint64_t kSector = 512;
    uint64_t cluster = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t spc = std::max<uint64_t>(1, cluster / kSector);
    uint64_t unit = spc * kSector;
    uint64_t free_count = static_cast<uint64_t>(vfs.f_bavail) * cluster / unit;
    uint64_t total_count = static_cast<uint64_t>(vfs.f_blocks) * cluster / unit;
    if (sectors_per_cluster) *sectors_per_cluster = static_cast<DWORD>(spc);
    if (bytes_per_sector) *bytes_per_sector = static_cast<DWORD>(kSector);
    if (free_clusters) *free_clusters = static_cast<DWORD>(std::min<uint64_t>(free_count, 0xFFFFFFFFu));
    if (total_clusters) *total_clusters = static_cast<DWORD>(std::min<uint64_t>(total_count, 0xFFFFFFFFu));
    return TRUE;
}
