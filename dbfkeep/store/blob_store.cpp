// The store file: creating, opening and closing it, its errors, its header
// fields and positioned access to the file itself.
#include "store/blob_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "store/blob_store_internal.h"

using namespace blob_internal;

namespace {

bool DurableFromEnvironment() {
    const char* text = std::getenv("COMPANION_DURABLE");
    return text != nullptr && std::strcmp(text, "1") == 0;
}

// A view is made again only when the file grew this far past it; reads of the
// rest go to the file meanwhile. Remaking a view costs its pages' faults again,
// so a process that writes and reads in turn does not remake it at every read.
DWORD RemapGrowth(DWORD viewSize) { return std::max<DWORD>(1u << 20, viewSize / 8); }

}  // namespace

CBlobStore::CBlobStore() : m_durable(DurableFromEnvironment()), m_page(BLOB_PAGE_SIZE) {}

CBlobStore::~CBlobStore() { Close(); }

void CBlobStore::ClearError() {
    m_fileError = 0;
    m_storeError = 0;
}

unsigned CBlobStore::GetError() const {
    if (m_storeError) return m_storeError;
    switch (m_fileError) {
        case 0: return BLOB_ERR_NONE;
        case BLOB_FILE_OPEN: return BLOB_ERR_OPEN;
        case BLOB_FILE_IO: return BLOB_ERR_IO;
        case BLOB_FILE_DISK: return BLOB_ERR_DISK;
        default: return BLOB_ERR_FILE;
    }
}

void CBlobStore::FinishErrors(unsigned rangeCode) {
    if (m_storeError || !m_fileError) return;
    switch (m_fileError) {
        case BLOB_FILE_OPEN: m_storeError = BLOB_ERR_OPEN; break;
        case BLOB_FILE_IO: m_storeError = BLOB_ERR_IO; break;
        case BLOB_FILE_DISK: m_storeError = BLOB_ERR_DISK; break;
        case BLOB_FILE_RANGE: m_storeError = rangeCode; break;
        default: m_storeError = BLOB_ERR_FILE; break;
    }
}

void CBlobStore::Close() {
    Unmap();
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_lockDepth = 0;
    m_cachedValid = false;
    m_overlay.clear();
    m_tail.clear();
    m_writeLog.clear();
    m_readAheadLength = 0;
    m_leafCache.clear();
    m_headerRead = false;
}

BOOL CBlobStore::Create(const char* path) { return CreateWithUnit(path, 512); }

BOOL CBlobStore::CreateWithUnit(const char* path, DWORD unit) {
    Close();
    ClearError();
    m_path = path ? path : "";
    // Opened without truncating: an existing file is cut under the whole-file
    // lock, so that another process reading its view under that lock never
    // touches a page past the end.
    m_file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        SetFileError(BLOB_FILE_OPEN);
        FinishErrors(BLOB_ERR_OPEN);
        return FALSE;
    }
    std::memset(m_header, 0, sizeof m_header);
    std::memcpy(m_header, BLOB_SIGNATURE, sizeof BLOB_SIGNATURE - 1);
    Put32(m_header + BLOB_HDR_UNIT, IsClassSize(unit) ? unit : 512);
    const bool locked = LockWholeFile();
    bool ok = locked && DiskWrite(0, m_header, BLOB_HEADER_SIZE) && DiskTruncate(BLOB_HEADER_SIZE);
    // A lock that stays would shut every other process out: closing the handle ends it.
    if (locked) ok = UnlockFile(m_file, BLOB_LOCK_OFFSET, 0, 1, 0) && ok;
    if (!ok) {
        SetStoreError(BLOB_ERR_OPEN);
        Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CBlobStore::Open(const char* path) {
    Close();
    ClearError();
    m_path = path ? path : "";
    m_file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        SetFileError(BLOB_FILE_OPEN);
        FinishErrors(BLOB_ERR_OPEN);
        return FALSE;
    }
    BYTE header[BLOB_HEADER_SIZE];
    if (!DiskRead(0, header, BLOB_HEADER_SIZE)) {
        FinishErrors(BLOB_ERR_FILE);
        Close();
        return FALSE;
    }
    BYTE label[64] = {};
    std::memcpy(label, BLOB_SIGNATURE, sizeof BLOB_SIGNATURE - 1);
    if (std::memcmp(header, label, sizeof label) != 0) {
        SetFileError(BLOB_FILE_LABEL);
        FinishErrors(BLOB_ERR_FILE);
        Close();
        return FALSE;
    }
    if (!IsClassSize(Get32(header + BLOB_HDR_UNIT))) {
        // Repaired under the lock so that no other process's header write is lost.
        if (BeginAccess()) {
            if (!IsClassSize(HeaderLong(BLOB_HDR_UNIT))) SetHeaderLong(BLOB_HDR_UNIT, m_startSize > 8191 ? 4096 : 512);
            EndAccess();
        }
        if (Failed()) {
            FinishErrors(BLOB_ERR_FILE);
            Close();
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CBlobStore::Flush() {
    if (m_durable) return Sync();
    ClearError();
    if (!IsOpen()) {
        SetFileError(BLOB_FILE_DISK);
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    return TRUE;
}

BOOL CBlobStore::Sync() {
    ClearError();
    if (!IsOpen() || !FlushFileBuffers(m_file)) {
        SetFileError(BLOB_FILE_DISK);
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    return TRUE;
}

DWORD CBlobStore::HeaderLong(int offset) { return Get32(m_header + offset); }

void CBlobStore::SetHeaderLong(int offset, DWORD value) {
    Put32(m_header + offset, value);
    if (m_lockDepth > 0)
        m_headerChanged = true;
    else
        WriteHeaderNow();
}

bool CBlobStore::WriteHeaderNow() {
    if (!DiskWrite(0, m_header, BLOB_HEADER_SIZE)) {
        SetFileError(BLOB_FILE_IO);
        return false;
    }
    return true;
}

bool CBlobStore::DiskRead(DWORD offset, void* buffer, DWORD length) {
    if (InMap(offset, length)) {
        std::memcpy(buffer, m_view + offset, length);
        return true;
    }
    DWORD done = 0;
    if (SetFilePointer(m_file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ReadFile(m_file, buffer, length, &done, nullptr) && done == length)
        return true;
    // One more try after moving past the range and back.
    done = 0;
    SetFilePointer(m_file, static_cast<LONG>(offset + length), nullptr, FILE_BEGIN);
    if (SetFilePointer(m_file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ReadFile(m_file, buffer, length, &done, nullptr) && done == length)
        return true;
    std::memset(buffer, 0, length);
    SetFileError(BLOB_FILE_IO);
    return false;
}

bool CBlobStore::DiskWrite(DWORD offset, const void* buffer, DWORD length) {
    DWORD done = 0;
    m_readAheadLength = 0;
    if (SetFilePointer(m_file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    return WriteFile(m_file, buffer, length, &done, nullptr) && done == length;
}

bool CBlobStore::DiskTruncate(DWORD length) {
    m_mapLimit = std::min(m_mapLimit, length);
    if (SetFilePointer(m_file, static_cast<LONG>(length), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    return SetEndOfFile(m_file) != FALSE;
}

DWORD CBlobStore::DiskSize() {
    DWORD high = 0;
    SetLastError(0);
    DWORD low = ::GetFileSize(m_file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != 0) {
        SetFileError(BLOB_FILE_IO);
        return 0;
    }
    if (high != 0 || low > kMaxFileSize) {
        SetFileError(BLOB_FILE_SIZE);
        return 0;
    }
    return low;
}

void CBlobStore::MapForRead() {
    m_mapLimit = 0;
    DWORD high = 0;
    const DWORD size = ::GetFileSize(m_file, &high);
    if ((size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || size > kMaxFileSize) return;
    if (size > m_viewSize && (m_viewSize == 0 || size - m_viewSize >= RemapGrowth(m_viewSize))) {
        Unmap();
        // The size learned above: under the lock the file cannot have another.
        // A file that cannot be mapped (an empty one) is read as before; the
        // next try waits for the same growth.
        if (HANDLE mapping = CreateFileMapping(m_file, nullptr, PAGE_READONLY, 0, size, nullptr)) {
            m_view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
            (void)CloseHandle(mapping);  // the view keeps what it needs
        }
        m_viewSize = size;
    }
    if (m_view) m_mapLimit = std::min(size, m_viewSize);
}

void CBlobStore::Unmap() {
    if (m_view) (void)UnmapViewOfFile(m_view);  // only fails for an address that is no view
    m_view = nullptr;
    m_viewSize = 0;
    m_mapLimit = 0;
}

DWORD CBlobStore::GetFileSize() {
    if (m_lockDepth > 0) return m_size;
    return IsOpen() ? DiskSize() : 0;
}
