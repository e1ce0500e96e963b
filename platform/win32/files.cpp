// File handles: CreateFile with share modes, positioned I/O, sizes, byte-range locks.
//
// Every handle is its own open file description, so its open-file-description
// locks belong to it alone: they conflict with other handles in this and other
// processes, and they end when the handle is closed or its process dies.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "internal.h"
#include "win32/win32.h"

namespace win32::detail {
namespace {

struct FileObject {
    int fd = -1;
    bool can_read = false;  // access granted by the caller
    bool can_write = false;
    uint64_t position = 0;
    std::string native_path;
    struct Range {
        uint64_t offset;
        uint64_t length;  // as the caller gave it
    };
    std::vector<Range> locks;
};

// Handle values are small multiples of 4 so that an HFILE can carry them.
constexpr uintptr_t kHandleStep = 4;
constexpr uintptr_t kHandleBase = 0x100;

std::mutex g_mutex;
std::vector<std::unique_ptr<FileObject>> g_files;  // slot -> object (null when free)

HANDLE AddFile(std::unique_ptr<FileObject> file) {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t slot = 0;
    while (slot < g_files.size() && g_files[slot]) ++slot;
    if (slot == g_files.size()) g_files.emplace_back();
    g_files[slot] = std::move(file);
    return reinterpret_cast<HANDLE>(kHandleBase + slot * kHandleStep);
}

FileObject* FindFile(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kHandleBase || (v - kHandleBase) % kHandleStep != 0) return nullptr;
    size_t slot = (v - kHandleBase) / kHandleStep;
    std::lock_guard<std::mutex> lock(g_mutex);
    return slot < g_files.size() ? g_files[slot].get() : nullptr;
}

std::unique_ptr<FileObject> TakeFile(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kHandleBase || (v - kHandleBase) % kHandleStep != 0) return nullptr;
    size_t slot = (v - kHandleBase) / kHandleStep;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (slot >= g_files.size()) return nullptr;
    return std::move(g_files[slot]);
}

FileObject* FileOrFail(HANDLE h) {
    FileObject* f = FindFile(h);
    if (f == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// ---- share-mode zones ----
// Three zones from kReservedLockBase, each kZone bytes: write, read, delete, in
// that order. For write and read, a handle with the access read-locks the whole
// zone and a handle that does not share it write-locks one random byte in it; for
// delete it is the other way round (a deleter write-locks a random byte, a handle
// that does not share delete read-locks the zone). So every pair of handles that
// Win32 would refuse holds two conflicting locks, and the lock call itself finds
// the conflict: no separate look-up, no window between placing and checking.
// The usual claims are one call (shared read/write) or two (deny-write read).
constexpr uint64_t kZone = uint64_t{1} << 40;
constexpr uint64_t kZoneWrite = kReservedLockBase;
constexpr uint64_t kZoneRead = kZoneWrite + kZone;
constexpr uint64_t kZoneDelete = kZoneRead + kZone;
constexpr uint64_t kZonesEnd = kZoneDelete + kZone;
// The zones in claim order; adjacent, so neighbouring claims merge into one lock.
constexpr uint64_t kZoneStart[3] = {kZoneWrite, kZoneRead, kZoneDelete};

int SetLock(int fd, int cmd, short type, uint64_t start, uint64_t len) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    return fcntl(fd, cmd, &fl);
}

// A byte of a zone that no other handle is likely to pick (2^40 choices).
uint64_t RandomByte(uint64_t zone) {
    static thread_local std::mt19937_64 rng(std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32));
    return zone + rng() % kZone;
}

// Sleeps without the process clock: a short real pause while a racing opener
// finishes (a manual clock must not be advanced by our own bookkeeping).
void Backoff(int attempt) {
    static thread_local std::minstd_rand rng(static_cast<unsigned>(getpid()) * 2654435761u);
    long base_us = 50L << (2 * attempt);  // 50, 200, 800 us
    long us = base_us / 2 + static_cast<long>(rng() % static_cast<unsigned long>(base_us));
    struct timespec ts = {0, us * 1000};
    nanosleep(&ts, nullptr);
}

// One try: 0 placed, EAGAIN a conflict, another errno a failure.
int PlaceClaim(int fd, const ShareClaim& c) {
    // Read locks over whole zones: accesses to write and read, denial of delete.
    // The zones are adjacent, so the usual claims take one call.
    bool zone[3] = {c.write, c.read, !c.share_del};
    for (int i = 0; i < 3;) {
        if (!zone[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 3 && zone[j]) ++j;
        if (SetLock(fd, F_OFD_SETLK, F_RDLCK, kZoneStart[i], (j - i) * kZone) != 0) return errno;
        i = j;
    }
    // Single write-locked bytes: denial of write and read, access to delete. A
    // conflict on a random byte may (very rarely) be another such byte; a second
    // byte tells that from a real conflict.
    if (c.del && c.read_only_fd) {
        // No write lock on a read-only descriptor: a delete or move of a file we
        // may not write can only look whether anyone denies delete.
        struct flock fl;
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(kZoneDelete);
        fl.l_len = static_cast<off_t>(kZone);
        if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
        if (fl.l_type != F_UNLCK) return EAGAIN;
    }
    const bool bytes[3] = {!c.share_write && !c.read_only_fd, !c.share_read && !c.read_only_fd,
                           c.del && !c.read_only_fd};
    for (int i = 0; i < 3; ++i) {
        if (!bytes[i]) continue;
        uint64_t zone_start = kZoneStart[i];
        if (SetLock(fd, F_OFD_SETLK, F_WRLCK, RandomByte(zone_start), 1) != 0) {
            if (errno != EAGAIN && errno != EACCES) return errno;
            if (SetLock(fd, F_OFD_SETLK, F_WRLCK, RandomByte(zone_start), 1) != 0) return errno;
        }
    }
    return 0;
}

}  // namespace

bool ClaimShare(int fd, const ShareClaim& c) {
    constexpr int kAttempts = 4;
    for (int attempt = 0;; ++attempt) {
        int e = PlaceClaim(fd, c);
        if (e == 0) return true;
        SetLock(fd, F_OFD_SETLK, F_UNLCK, kZoneWrite, kZonesEnd - kZoneWrite);
        if (e != EAGAIN && e != EACCES) {
            // A descriptor that cannot take the lock (read-only) cannot take part.
            SetLastError(e == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(e));
            return false;
        }
        if (attempt + 1 == kAttempts) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        // A claim of several calls racing another may lose to a half-placed claim
        // that itself fails; each side steps back for a random moment, so that a
        // conflict that remains is a real one.
        Backoff(attempt);
    }
}

int FileDescriptor(HANDLE h) {
    FileObject* f = FindFile(h);
    return f ? f->fd : -1;
}

const std::string* FilePath(HANDLE h) {
    FileObject* f = FindFile(h);
    return f ? &f->native_path : nullptr;
}

bool FileReadable(HANDLE h) {
    FileObject* f = FindFile(h);
    return f != nullptr && f->can_read;
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

// Reads through the handle leave the file's last-access time alone (nothing
// here reads it back), so a read right after a write does not dirty the inode
// again. Only the file's owner may ask for that: anyone else opens it plainly.
int OpenLeavingAccessTime(const std::string& native, int flags, mode_t create_mode) {
    const int fd = open(native.c_str(), flags | O_NOATIME, create_mode);
    if (fd >= 0 || errno != EPERM) return fd;
    return open(native.c_str(), flags, create_mode);
}

// Opens `native` for the disposition; `created` tells whether it was made now.
int OpenNative(const std::string& native, DWORD disposition, int mode_flags, mode_t create_mode, bool* created) {
    *created = false;
    for (int tries = 0; tries < 16; ++tries) {
        if (disposition == CREATE_NEW) {
            int fd = OpenLeavingAccessTime(native, mode_flags | O_CREAT | O_EXCL, create_mode);
            if (fd >= 0) *created = true;
            return fd;
        }
        int fd = OpenLeavingAccessTime(native, mode_flags, 0);
        if (fd >= 0 || errno != ENOENT) return fd;
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return -1;
        fd = OpenLeavingAccessTime(native, mode_flags | O_CREAT | O_EXCL, create_mode);
        if (fd >= 0) {
            *created = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        // Someone made it in between: open what is there.
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

HANDLE CreateFile(LPCSTR path, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                  DWORD flags_and_attributes, HANDLE template_file) {
    std::string native;
    if (template_file != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    if (!NativePath(path, &native)) return INVALID_HANDLE_VALUE;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (share_mode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool want_read = (desired_access & GENERIC_READ) != 0;
    const bool want_write = (desired_access & GENERIC_WRITE) != 0;
    const bool want_delete = (desired_access & DELETE) != 0;
    if (disposition == TRUNCATE_EXISTING && !want_write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Read and write on the descriptor whenever the file allows it, whatever
    // the caller asked: the share claim's read locks need read, its write-locked
    // bytes and LockFile's exclusive locks need write. The caller's access is
    // enforced by ReadFile/WriteFile/SetEndOfFile.
    int extra = O_CLOEXEC;
    if (flags_and_attributes & FILE_FLAG_WRITE_THROUGH) extra |= O_DSYNC;
    mode_t create_mode = (flags_and_attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    for (int reopen = 0;; ++reopen) {
        bool created = false;
        bool read_only = false;
        int fd = OpenNative(native, disposition, O_RDWR | extra, create_mode, &created);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR) && !want_write) {
            fd = OpenNative(native, disposition, O_RDONLY | extra, create_mode, &created);
            read_only = true;
        }
        if (fd < 0) {
            int e = errno;
            if (e == EEXIST && disposition == CREATE_NEW) {
                SetLastError(ERROR_FILE_EXISTS);
            } else {
                FailErrno(e, native);
            }
            return INVALID_HANDLE_VALUE;
        }
        if (read_only) {
            // Only here can a folder have been opened (read and write refuse one).
            struct stat first;
            if (fstat(fd, &first) != 0 || !S_ISREG(first.st_mode)) {
                close(fd);
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
        }
        ShareClaim claim;
        claim.read = want_read;
        claim.write = want_write;
        claim.del = want_delete;
        claim.share_read = (share_mode & FILE_SHARE_READ) != 0;
        claim.share_write = (share_mode & FILE_SHARE_WRITE) != 0;
        claim.share_del = (share_mode & FILE_SHARE_DELETE) != 0;
        claim.read_only_fd = read_only;
        if (!ClaimShare(fd, claim)) {
            DWORD e = GetLastError();
            close(fd);
            if (created) unlink(native.c_str());
            SetLastError(e);
            return INVALID_HANDLE_VALUE;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            SetLastError(ERROR_ACCESS_DENIED);  // directories and devices are not files here
            return INVALID_HANDLE_VALUE;
        }
        if (!claim.share_del && st.st_nlink == 0) {
            // A delete won the race between our open and our claim: the file we
            // hold has no name left, so we start over from the name.
            close(fd);
            if (reopen < 3) continue;
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        bool existed = !created;
        if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && st.st_size != 0) {
            if (ftruncate(fd, 0) != 0) {
                int e = errno;
                close(fd);
                FailErrno(e);
                return INVALID_HANDLE_VALUE;
            }
        }
        auto file = std::make_unique<FileObject>();
        file->fd = fd;
        file->can_read = want_read;
        file->can_write = want_write;
        file->native_path = std::move(native);
        HANDLE h = AddFile(std::move(file));
        SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                             : ERROR_SUCCESS);
        return h;
    }
}

BOOL CloseHandle(HANDLE handle) {
    std::unique_ptr<FileObject> f = TakeFile(handle);
    if (!f) return CloseOtherHandle(handle) || CloseMappingHandle(handle) ? TRUE : Fail(ERROR_INVALID_HANDLE);
    // Closing the description releases its share claim and every lock it holds.
    close(f->fd);
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped) {
    if (read) *read = 0;
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && to_read != 0)) return Fail(ERROR_INVALID_PARAMETER);
    if (!f->can_read) return Fail(ERROR_ACCESS_DENIED);
    char* p = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < to_read) {
        ssize_t n = pread(f->fd, p + done, to_read - done, static_cast<off_t>(f->position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            f->position += done;
            if (read) *read = done;
            return FailErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    f->position += done;
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && to_write != 0)) return Fail(ERROR_INVALID_PARAMETER);
    if (!f->can_write) return Fail(ERROR_ACCESS_DENIED);
    switch (WriteFaultHits(f->native_path)) {
        case WriteFaultAction::kNone: break;
        case WriteFaultAction::kFail: return FALSE;
        case WriteFaultAction::kKillTorn:
            // Half the bytes reach the file, as when a kill cuts a write short.
            if (const ssize_t torn = pwrite(f->fd, buffer, to_write / 2, static_cast<off_t>(f->position)); torn < 0)
                SetLastError(ErrorFromErrno(errno));
            kill(getpid(), SIGKILL);
            break;
        case WriteFaultAction::kKill: kill(getpid(), SIGKILL); break;
    }
    const char* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < to_write) {
        ssize_t n = pwrite(f->fd, p + done, to_write - done, static_cast<off_t>(f->position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            f->position += done;
            if (written) *written = done;
            return FailErrno(e);
        }
        done += static_cast<DWORD>(n);
    }
    f->position += done;
    if (written) *written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
    FileObject* f = FileOrFail(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    int64_t move = distance_high
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = static_cast<int64_t>(f->position);
    } else if (method == FILE_END) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) {
            FailErrno(errno);
            return INVALID_SET_FILE_POINTER;
        }
        base = st.st_size;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + move;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!distance_high && target > 0xFFFFFFFELL) {
        // Without a high part only 32-bit positions can be reported.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    f->position = static_cast<uint64_t>(target);
    if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
    FileObject* f = FileOrFail(file);
    if (!f) return INVALID_FILE_SIZE;
    // The end by a seek: half an fstat's cost, and the description's own
    // offset is never used (every read and write is positioned).
    const off_t end = lseek(f->fd, 0, SEEK_END);
    if (end < 0) {
        FailErrno(errno);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(end);
    if (size_high) *size_high = static_cast<DWORD>(size >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write) {
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return FailErrno(errno);
    if (creation) *creation = FileTimeFrom(st.st_ctim);
    if (last_access) *last_access = FileTimeFrom(st.st_atim);
    if (last_write) *last_write = FileTimeFrom(st.st_mtim);
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return FailErrno(errno);
    const auto size = static_cast<uint64_t>(st.st_size);
    const auto inode = static_cast<uint64_t>(st.st_ino);
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    info->ftCreationTime = FileTimeFrom(st.st_ctim);
    info->ftLastAccessTime = FileTimeFrom(st.st_atim);
    info->ftLastWriteTime = FileTimeFrom(st.st_mtim);
    info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    info->nFileIndexLow = static_cast<DWORD>(inode & 0xFFFFFFFFu);
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    if (!f->can_write) return Fail(ERROR_ACCESS_DENIED);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return FailErrno(errno);
    if (f->position > static_cast<uint64_t>(st.st_size) && ExtendFaultHits(f->native_path)) return FALSE;
    if (ftruncate(f->fd, static_cast<off_t>(f->position)) != 0) return FailErrno(errno);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    if (!f->can_write) return Fail(ERROR_ACCESS_DENIED);
    if (fsync(f->fd) != 0) return FailErrno(errno);
    return TRUE;
}

namespace {

bool LockRange(DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high, uint64_t* offset,
               uint64_t* length, uint64_t* kernel_length) {
    *offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    *length = (static_cast<uint64_t>(bytes_high) << 32) | bytes_low;
    if (*offset >= kReservedLockBase) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Ranges that reach into the reserved bytes are cut off before them: every
    // caller's lock lies below, so the cut changes no conflict between callers.
    uint64_t room = kReservedLockBase - *offset;
    *kernel_length = std::min(*length, room);
    return true;
}

}  // namespace

BOOL LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high) {
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    uint64_t offset, length, kernel_length;
    if (!LockRange(offset_low, offset_high, bytes_low, bytes_high, &offset, &length, &kernel_length)) {
        return FALSE;
    }
    if (length != 0) {
        uint64_t end = offset + kernel_length;
        for (const FileObject::Range& r : f->locks) {
            uint64_t r_end = r.offset + std::min(r.length, kReservedLockBase - r.offset);
            if (r.length != 0 && r.offset < end && offset < r_end) return Fail(ERROR_LOCK_VIOLATION);
        }
        if (SetLock(f->fd, F_OFD_SETLK, F_WRLCK, offset, kernel_length) != 0) {
            int e = errno;
            if (e == EAGAIN || e == EACCES) return Fail(ERROR_LOCK_VIOLATION);
            // A descriptor opened read-only (the file allows no writing) cannot
            // hold an exclusive lock.
            return Fail(e == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(e));
        }
    }
    f->locks.push_back({offset, length});
    return TRUE;
}

BOOL UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high) {
    FileObject* f = FileOrFail(file);
    if (!f) return FALSE;
    uint64_t offset, length, kernel_length;
    if (!LockRange(offset_low, offset_high, bytes_low, bytes_high, &offset, &length, &kernel_length)) {
        return FALSE;
    }
    auto it = std::find_if(f->locks.begin(), f->locks.end(),
                           [&](const FileObject::Range& r) { return r.offset == offset && r.length == length; });
    if (it == f->locks.end()) return Fail(ERROR_NOT_LOCKED);
    if (length != 0 && SetLock(f->fd, F_OFD_SETLK, F_UNLCK, offset, kernel_length) != 0) {
        return FailErrno(errno);
    }
    f->locks.erase(it);
    return TRUE;
}

HFILE OpenFile(LPCSTR path, LPOFSTRUCT info, UINT style) {
    DWORD access = 0;
    switch (style & 0x3) {
        case OF_READ: access = GENERIC_READ; break;
        case OF_WRITE: access = GENERIC_WRITE; break;
        case OF_READWRITE: access = GENERIC_READ | GENERIC_WRITE; break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            if (info) info->nErrCode = static_cast<WORD>(ERROR_INVALID_PARAMETER);
            return HFILE_ERROR;
    }
    DWORD share = 0;
    switch (style & 0x70) {
        case OF_SHARE_EXCLUSIVE: share = 0; break;
        case OF_SHARE_DENY_WRITE: share = FILE_SHARE_READ; break;
        case OF_SHARE_DENY_READ: share = FILE_SHARE_WRITE; break;
        case OF_SHARE_DENY_NONE: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
        default: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;  // compatibility mode
    }
    DWORD disposition = (style & OF_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFile(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (info) {
        info->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
        info->fFixedDisk = 1;
        info->nErrCode = static_cast<WORD>(h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        info->szPathName[0] = '\0';
        DWORD saved = GetLastError();
        char full[MAX_PATH];
        DWORD n = GetFullPathName(path, MAX_PATH, full, nullptr);
        if (n > 0 && n < OFS_MAXPATHNAME) std::memcpy(info->szPathName, full, n + 1);
        SetLastError(saved);
    }
    if (h == INVALID_HANDLE_VALUE) return HFILE_ERROR;
    SetLastError(ERROR_SUCCESS);
    return static_cast<HFILE>(reinterpret_cast<INT_PTR>(h));
}
