// The data file's file on the Win32 layer: shared read/write opens (so that the
// file conflicts with exclusive users and cannot be deleted or moved while
// open, as the driver's whole-database operations expect) and its byte-range
// locks, which other tools' locks meet on the same bytes.
#include "data_io.h"

#include "win32/win32.h"
#include "xbase/engine.h"

namespace xbase::detail {

namespace {

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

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
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          replace_existing ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kErrCreate;
    handle_ = h;
    if (replace_existing && !SetEndOfFile(h)) {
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
    if (handle_ == nullptr) return kOk;
    BOOL ok = CloseHandle(H(handle_));
    handle_ = nullptr;
    return ok ? kOk : kErrClose;
}

int FileIo::ReadAt(uint64_t offset, void* data, size_t size) {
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
    if (Size(size) != kOk) return kErrRead;
    FILETIME written{};
    if (!GetFileTime(H(handle_), nullptr, nullptr, &written)) return kErrRead;
    *write_time = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return kOk;
}

int FileIo::Truncate(uint64_t size) {
    if (handle_ == nullptr || !Seek(H(handle_), size) || !SetEndOfFile(H(handle_))) return kErrWrite;
    return kOk;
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
