// The locks: the whole-file lock an operation holds, with the header and
// size read under it (at once, or only when a read-only operation needs them),
// and the per-blob lock bytes.
#include "store/blob_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The whole-file lock is held for one operation only, so a short wait for it is
// enough; a process that died releases it with its handle.
constexpr int kLockTries = 10000;
constexpr DWORD kLockSleepMs = 1;

}  // namespace

BOOL CBlobStore::BeginAccess(bool readOnly) {
    if (!IsOpen()) {
        SetFileError(BLOB_FILE_LOCK);
        return FALSE;
    }
    if (m_lockDepth > 0) {
        ++m_lockDepth;
        return TRUE;
    }
    if (!LockWholeFile()) return FALSE;
    // A read learns the file's size for its view first.
    if (readOnly) MapForRead();
    DWORD size = m_cachedSize;
    m_lazy = readOnly && m_cachedValid;
    // A writing operation with the size known reads the file's first page with
    // the header (its pages are read whole, and the first is the one the
    // header and the first entries live in).
    std::vector<BYTE> first;
    if (!m_lazy) {
        int before = m_fileError;
        m_fileError = 0;
        BYTE last[BLOB_HEADER_SIZE];
        bool known = m_cachedValid;
        if (known) std::memcpy(last, m_header, sizeof last);
        bool ok = false;
        if (!readOnly && known && m_cachedSize >= static_cast<DWORD>(BLOB_HEADER_SIZE)) {
            first.resize(std::min<DWORD>(BLOB_PAGE_SIZE, m_cachedSize));
            ok = DiskRead(0, first.data(), static_cast<DWORD>(first.size()));
            if (ok) {
                std::memcpy(m_header, first.data(), BLOB_HEADER_SIZE);
            } else {
                first.clear();  // a file cut shorter meanwhile: the header alone
                m_fileError = 0;
            }
        }
        if (!ok) ok = DiskRead(0, m_header, BLOB_HEADER_SIZE);
        // Every operation that grows the file changes the header, so an
        // unchanged header means the size this process saw last still holds
        // (bytes past it could only be left over from a failed operation and
        // are named by nothing).
        if (ok && !(known && std::memcmp(last, m_header, sizeof last) == 0)) {
            size = DiskSize();
            ok = m_fileError == 0;
        }
        if (before) m_fileError = before;
        if (!ok) {
            m_cachedValid = false;
            m_mapLimit = 0;
            UnlockFile(m_file, BLOB_LOCK_OFFSET, 0, 1, 0);
            return FALSE;
        }
        m_cachedValid = true;
    }
    std::memcpy(m_header0, m_header, sizeof m_header);
    m_headerRead = true;
    m_headerChanged = false;
    m_writeOp = !readOnly;
    m_lockDepth = 1;
    m_startSize = m_diskSize = m_size = size;
    m_overlay.clear();
    m_tail.clear();
    m_writeLog.clear();
    m_cleanPages.clear();
    // The first page as the operation's own read would give it: when the size
    // is the one it was read with (an unchanged header), or covers as much.
    if (!first.empty() && first.size() == std::min<DWORD>(BLOB_PAGE_SIZE, size))
        m_cleanPages.emplace(0, std::move(first));
    m_writeCount = 0;
    m_reusedInPlace = false;
    m_freedOld = false;
    m_readAheadLength = 0;
    return TRUE;
}

void CBlobStore::EndAccess() {
    if (m_lockDepth <= 0) return;
    if (--m_lockDepth > 0) return;
    if (!Failed())
        Commit();
    else
        Rollback({}, false);
    // The header copy and the size stay usable for the next read when they are
    // what the file holds: after a read, or a write that committed.
    if (m_writeOp) m_cachedValid = !Failed();
    m_cachedSize = m_diskSize;
    m_lazy = false;
    m_overlay.clear();
    m_tail.clear();
    m_writeLog.clear();
    m_cleanPages.clear();
    m_readAheadLength = 0;
    m_headerRead = false;
    m_mapLimit = 0;  // past the lock the file may be cut
    if (!UnlockFile(m_file, BLOB_LOCK_OFFSET, 0, 1, 0)) SetFileError(BLOB_FILE_LOCK);
}

bool CBlobStore::LockWholeFile() {
    for (int tries = 0;; ++tries) {
        if (BedrockLockFileRange(m_file, BLOB_LOCK_OFFSET, 1)) return true;
        if (tries >= kLockTries) {
            SetFileError(BLOB_FILE_LOCK);
            return false;
        }
        Sleep(kLockSleepMs);
    }
}

// A read-only operation that began on the header and size of the last one
// reads both afresh, once; answers whether it did.
bool CBlobStore::Refresh() {
    if (!m_lazy) return false;
    m_lazy = false;
    int before = m_fileError;
    m_fileError = 0;
    DWORD size = DiskSize();
    bool ok = m_fileError == 0 && DiskRead(0, m_header, BLOB_HEADER_SIZE);
    m_fileError = before;
    if (!ok) {
        m_cachedValid = false;
        SetFileError(BLOB_FILE_IO);
        return false;
    }
    std::memcpy(m_header0, m_header, sizeof m_header);
    m_startSize = m_diskSize = m_size = size;
    m_readAheadLength = 0;
    return true;
}

BOOL CBlobStore::LockId(LONG id) {
    ClearError();
    if (id <= 0) {
        SetStoreError(BLOB_ERR_BAD_ID);
        return FALSE;
    }
    if (!IsOpen() || !LockFile(m_file, static_cast<DWORD>(0x100000000ull - static_cast<uint64_t>(id)), 0, 1, 0)) {
        SetFileError(BLOB_FILE_LOCK);
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    return TRUE;
}

BOOL CBlobStore::UnlockId(LONG id) {
    ClearError();
    if (id <= 0) {
        SetStoreError(BLOB_ERR_BAD_ID);
        return FALSE;
    }
    if (!IsOpen() || !UnlockFile(m_file, static_cast<DWORD>(0x100000000ull - static_cast<uint64_t>(id)), 0, 1, 0)) {
        SetFileError(BLOB_FILE_LOCK);
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    return TRUE;
}
