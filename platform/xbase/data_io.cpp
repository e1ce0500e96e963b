// The data file's file on the Win32 layer: shared read/write opens (so that the
// file conflicts with exclusive users and cannot be deleted or moved while
// open, as the driver's whole-database operations expect) and its byte-range
// locks, which other tools' locks meet on the same bytes.
#include "data_io.h"

#include <cstring>

#include "win32/win32.h"
#include "xbase/engine.h"

namespace xbase::detail {

namespace {

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

// The cut guard's byte: above the journal's lock byte, apart from every lock
// of records, appends, the whole file and the index files' own.
constexpr uint64_t kCutGuardByte = 0x80000000ull;
// How long a cut waits for other handles' mapped reads (each holds the guard
// for one window of records or one stretch of a walk).
constexpr int kCutGuardTries = 2000;
// A view is made again only when the file has grown well past it; until then
// the bytes past it are read through the file.
uint64_t RemapGrowth(uint64_t view_size) { return std::max<uint64_t>(1u << 20, view_size / 8); }

bool Seek(HANDLE h, uint64_t offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(ERROR_SUCCESS);
    DWORD low = SetFilePointer(h, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

}  // namespace

FileIo::~FileIo() { Close(); }

bool FileIo::is_open() const { return handle_ != nullptr; }

int FileIo::Create(const std::string& path, bool replace_existing) {
    Close();
    // A file replaced is cut like any other (under the cut guard), not
    // emptied by the open itself.
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          replace_existing ? OPEN_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kErrCreate;
    handle_ = h;
    if (replace_existing && Truncate(0) != kOk) {
        Close();
        return kErrCreate;
    }
    return kOk;
}

int FileIo::Open(const std::string& path) {
    Close();
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kErrOpen;  // the last error tells why
    handle_ = h;
    return kOk;
}

int FileIo::OpenDeletable(const std::string& path, bool create) {
    Close();
    HANDLE h =
        CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   nullptr, create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return create ? kErrCreate : kErrOpen;
    handle_ = h;
    return kOk;
}

int FileIo::Close() {
    Unmap();
    map_depth_ = 0;
    guard_held_ = false;  // the guard goes with the handle
    if (handle_ == nullptr) return kOk;
    BOOL ok = CloseHandle(H(handle_));
    handle_ = nullptr;
    return ok ? kOk : kErrClose;
}

int FileIo::ReadAt(uint64_t offset, void* data, size_t size) {
    if (const uint8_t* mapped = MappedBytes(offset, size)) {
        std::memcpy(data, mapped, size);
        return kOk;
    }
    if (handle_ == nullptr || !Seek(H(handle_), offset)) return kErrRead;
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(H(handle_), p, chunk, &got, nullptr) || got == 0) return kErrRead;
        p += got;
        size -= got;
    }
    return kOk;
}

int FileIo::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (handle_ == nullptr || !Seek(H(handle_), offset)) return kErrWrite;
    ++writes_;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(H(handle_), p, chunk, &put, nullptr) || put == 0) return kErrWrite;
        p += put;
        size -= put;
    }
    return kOk;
}

int FileIo::Size(uint64_t* size) {
    if (handle_ == nullptr) return kErrRead;
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD low = GetFileSize(H(handle_), &high);
    if (low == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS) return kErrRead;
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return kOk;
}

int FileIo::Stamp(uint64_t* size, uint64_t* write_time) {
    if (handle_ == nullptr) return kErrRead;
    // Size and time in one look: every operation on an index file takes the stamp twice.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(H(handle_), &info)) return kErrRead;
    *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    *write_time =
        (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return kOk;
}

int FileIo::Truncate(uint64_t size) {
    ++writes_;
    if (handle_ == nullptr) return kErrWrite;
    // Inside this handle's own mapped reads the guard is ours already: the
    // reads after the cut keep below the new end.
    const bool own = guard_held_;
    if (!own) {
        bool taken = false;
        for (int i = 0; i < kCutGuardTries && !(taken = TakeCutGuard()); ++i) Sleep(1);
        if (!taken) return kErrWrite;
    }
    const bool cut = Seek(H(handle_), size) && SetEndOfFile(H(handle_));
    map_limit_ = std::min(map_limit_, size);
    if (!own) ReleaseCutGuard();
    return cut ? kOk : kErrWrite;
}

bool FileIo::TakeCutGuard() {
    if (!LockFile(H(handle_), static_cast<DWORD>(kCutGuardByte), static_cast<DWORD>(kCutGuardByte >> 32), 1, 0))
        return false;
    guard_held_ = true;
    return true;
}

void FileIo::ReleaseCutGuard() {
    // Fails only for a guard this handle does not hold.
    (void)UnlockFile(H(handle_), static_cast<DWORD>(kCutGuardByte), static_cast<DWORD>(kCutGuardByte >> 32), 1, 0);
    guard_held_ = false;
}

void FileIo::BeginMappedReads() {
    if (map_depth_++ > 0 || handle_ == nullptr) return;
    map_limit_ = 0;
    // Another handle reading mapped, or cutting: this scope reads through the file.
    if (!TakeCutGuard()) return;
    uint64_t size = 0;
    if (Size(&size) != kOk) return;
    if (size > view_size_ && (view_size_ == 0 || size - view_size_ >= RemapGrowth(view_size_))) {
        Unmap();
        // A file that cannot be mapped is read as before; the next try waits
        // for the same growth.
        if (HANDLE mapping = CreateFileMapping(H(handle_), nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                               static_cast<DWORD>(size), nullptr)) {
            view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
            (void)CloseHandle(mapping);  // the view keeps what it needs
        }
        view_size_ = size;
    }
    // The size learned under the guard: no cut can take a page below it now.
    if (view_ != nullptr) map_limit_ = std::min(size, view_size_);
}

void FileIo::EndMappedReads() {
    if (map_depth_ == 0 || --map_depth_ > 0) return;
    map_limit_ = 0;
    if (guard_held_) ReleaseCutGuard();
}

void FileIo::Unmap() {
    if (view_ != nullptr) (void)UnmapViewOfFile(view_);  // only fails for an address that is no view
    view_ = nullptr;
    view_size_ = 0;
    map_limit_ = 0;
}

int FileIo::Sync() {
    if (handle_ == nullptr || !FlushFileBuffers(H(handle_))) return kErrWrite;
    return kOk;
}

int FileIo::TryLock(uint64_t offset, uint64_t length) {
    if (handle_ == nullptr) return kErrLock;
    if (LockFile(H(handle_), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), static_cast<DWORD>(length),
                 static_cast<DWORD>(length >> 32)))
        return kOk;
    return GetLastError() == ERROR_LOCK_VIOLATION ? kLocked : kErrLock;
}

int FileIo::Unlock(uint64_t offset, uint64_t length) {
    if (handle_ == nullptr) return kErrUnlock;
    if (UnlockFile(H(handle_), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), static_cast<DWORD>(length),
                   static_cast<DWORD>(length >> 32)))
        return kOk;
    return kErrUnlock;
}

}  // namespace xbase::detail
