#include "store/blob_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Writes of growth beyond this many pending bytes go to the file early, so a
// long value does not have to sit in memory whole.
constexpr size_t kTailFlushBytes = 1u << 20;
// Pending writes inside the file are kept in pieces of the smallest block a
// tree node or page of free ids takes.
constexpr DWORD kOverlayPage = 512;
constexpr DWORD kReadAheadMax = 256u * 1024u;
// The file must stay below the whole-file lock byte.
constexpr uint64_t kMaxFileSize = 0x7FFFF000u;
// The whole-file lock is held for one operation only, so a short wait for it is
// enough; a process that died releases it with its handle.
constexpr int kLockTries = 10000;
constexpr DWORD kLockSleepMs = 1;

DWORD Get32(const BYTE* p) { return static_cast<DWORD>(BedrockGetLong(p)); }
void Put32(BYTE* p, DWORD v) { BedrockPutLong(p, static_cast<LONG>(v)); }

DWORD ClassSize(int c) { return static_cast<DWORD>(BLOB_SIZE_CLASSES[c]); }

bool IsClassSize(DWORD n) {
    for (LONG s : BLOB_SIZE_CLASSES)
        if (static_cast<DWORD>(s) == n) return true;
    return false;
}

}  // namespace

const BlobTailRow BLOB_TAIL_TABLE[31] = {
    {124, 1, {124}},
    {252, 1, {252}},
    {376, 2, {252, 124}},
    {508, 1, {508}},
    {632, 2, {508, 124}},
    {760, 2, {508, 252}},
    {884, 3, {508, 252, 124}},
    {1020, 1, {1020}},
    {1144, 2, {1020, 124}},
    {1272, 2, {1020, 252}},
    {1396, 3, {1020, 252, 124}},
    {1528, 2, {1020, 508}},
    {1652, 3, {1020, 508, 124}},
    {1780, 3, {1020, 508, 252}},
    {1904, 4, {1020, 508, 252, 124}},
    {2044, 1, {2044}},
    {2168, 2, {2044, 124}},
    {2296, 2, {2044, 252}},
    {2420, 3, {2044, 252, 124}},
    {2552, 2, {2044, 508}},
    {2676, 3, {2044, 508, 124}},
    {2804, 3, {2044, 508, 252}},
    {2928, 4, {2044, 508, 252, 124}},
    {3064, 2, {2044, 1020}},
    {3188, 3, {2044, 1020, 124}},
    {3316, 3, {2044, 1020, 252}},
    {3440, 4, {2044, 1020, 252, 124}},
    {3572, 3, {2044, 1020, 508}},
    {3696, 4, {2044, 1020, 508, 124}},
    {3824, 4, {2044, 1020, 508, 252}},
    {3948, 5, {2044, 1020, 508, 252, 124}},
};

int BlobClassOf(LONG n) {
    for (int c = 0; c < BLOB_CLASS_COUNT; ++c)
        if (n <= BLOB_SIZE_CLASSES[c]) return c;
    return -1;
}

namespace {
// Block sizes that follow the full blocks for a remainder of 1 to 4091 bytes.
void AppendTail(LONG remainder, std::vector<LONG>& out) {
    if (remainder <= 0) return;
    if (remainder > BLOB_TAIL_LIMIT) {
        out.push_back(BLOB_PAGE_SIZE);
        return;
    }
    for (const BlobTailRow& row : BLOB_TAIL_TABLE) {
        if (row.limit >= remainder) {
            for (int i = 0; i < row.count; ++i) out.push_back(row.payload[i] + 4);
            return;
        }
    }
}
}  // namespace

std::vector<LONG> BlobChainLayout(LONG length) {
    std::vector<LONG> out;
    if (length <= 0) return out;
    if (length <= BLOB_SHORT_LIMIT) {
        out.push_back(BLOB_SIZE_CLASSES[BlobClassOf(length)]);
        return out;
    }
    LONG full = length / BLOB_PAGE_PAYLOAD;
    out.assign(static_cast<size_t>(full), BLOB_PAGE_SIZE);
    AppendTail(length % BLOB_PAGE_PAYLOAD, out);
    return out;
}

// ------------------------------------------------------------------ life

CBlobStore::CBlobStore() : m_page(BLOB_PAGE_SIZE) {}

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
    m_file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        SetFileError(BLOB_FILE_OPEN);
        FinishErrors(BLOB_ERR_OPEN);
        return FALSE;
    }
    std::memset(m_header, 0, sizeof m_header);
    std::memcpy(m_header, BLOB_SIGNATURE, sizeof BLOB_SIGNATURE - 1);
    Put32(m_header + BLOB_HDR_UNIT, IsClassSize(unit) ? unit : 512);
    if (!DiskWrite(0, m_header, BLOB_HEADER_SIZE) || !DiskTruncate(BLOB_HEADER_SIZE)) {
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
    ClearError();
    if (!IsOpen() || !FlushFileBuffers(m_file)) {
        SetFileError(BLOB_FILE_DISK);
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    return TRUE;
}

// ------------------------------------------------------------------ raw file

bool CBlobStore::DiskRead(DWORD offset, void* buffer, DWORD length) {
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

DWORD CBlobStore::GetFileSize() {
    if (m_lockDepth > 0) return m_size;
    return IsOpen() ? DiskSize() : 0;
}

// ------------------------------------------------------------------ lock

BOOL CBlobStore::BeginAccess(bool readOnly) {
    if (!IsOpen()) {
        SetFileError(BLOB_FILE_LOCK);
        return FALSE;
    }
    if (m_lockDepth > 0) {
        ++m_lockDepth;
        return TRUE;
    }
    for (int tries = 0;; ++tries) {
        if (BedrockLockFileRange(m_file, BLOB_LOCK_OFFSET, 1)) break;
        if (tries >= kLockTries) {
            SetFileError(BLOB_FILE_LOCK);
            return FALSE;
        }
        Sleep(kLockSleepMs);
    }
    DWORD size = m_cachedSize;
    m_lazy = readOnly && m_cachedValid;
    if (!m_lazy) {
        int before = m_fileError;
        m_fileError = 0;
        BYTE last[BLOB_HEADER_SIZE];
        bool known = m_cachedValid;
        if (known) std::memcpy(last, m_header, sizeof last);
        bool ok = DiskRead(0, m_header, BLOB_HEADER_SIZE);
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
    if (!UnlockFile(m_file, BLOB_LOCK_OFFSET, 0, 1, 0)) SetFileError(BLOB_FILE_LOCK);
}

// Growth first: bytes past the old end are seen by nobody until the header and
// entries name them, and a full disk shows up there. Then the changes inside the
// old file in the order they were made, the header last. After a failed write the
// old bytes are put back and the file is cut to its old length.
void CBlobStore::Commit() {
    std::vector<std::pair<DWORD, std::vector<BYTE>>> written;
    for (const auto& entry : m_overlay) {
        const OverlayPage& page = entry.second;
        if (page.lo >= page.hi) continue;
        DWORD start = entry.first * kOverlayPage;
        DWORD g = std::max(start + page.lo, m_startSize), b = start + page.hi;
        if (g < b && !DiskWrite(g, page.data.data() + (g - start), b - g)) {
            SetFileError(BLOB_FILE_DISK);
            Rollback(written, false);
            return;
        }
    }
    FlushGrowth(true);
    if (Failed()) {
        Rollback(written, false);
        return;
    }
    if (m_diskSize < m_size) {
        // Room that was allocated but never written (zeros).
        std::vector<BYTE> zeros(std::min<DWORD>(m_size - m_diskSize, kReadAheadMax), 0);
        while (m_diskSize < m_size) {
            DWORD n = std::min<DWORD>(m_size - m_diskSize, static_cast<DWORD>(zeros.size()));
            if (!DiskWrite(m_diskSize, zeros.data(), n)) {
                SetFileError(BLOB_FILE_DISK);
                Rollback(written, false);
                return;
            }
            m_diskSize += n;
        }
    }
    bool headerWritten = false;
    int s1 = BLOB_HDR_SLOTS + 4, s2 = BLOB_HDR_SLOTS + 8;
    bool sameRoot = Get32(m_header + s1) == Get32(m_header0 + s1) && Get32(m_header + s2) == Get32(m_header0 + s2);
    if (m_reusedInPlace && m_headerChanged && !m_writeLog.empty() && !m_freedOld && sameRoot) {
        // Nothing the old file holds was freed and the tree keeps its root: the
        // new header may go first. It takes the reused blocks off their lists
        // (unnamed until the entries below are written); everything it names
        // anew lies in the growth already written, or is a piece of a cut block
        // whose old body reads as an empty free block.
        if (!DiskWrite(0, m_header, BLOB_HEADER_SIZE)) {
            SetFileError(BLOB_FILE_IO);
            Rollback(written, false);
            return;
        }
        headerWritten = true;
        m_headerChanged = false;
    } else if (m_reusedInPlace && m_headerChanged && !m_writeLog.empty()) {
        // The old header with every free list this operation changed cut off and
        // the free-id list given up: whatever is written next, no block can be
        // handed out twice. An interrupted commit only leaks.
        BYTE safe[BLOB_HEADER_SIZE];
        std::memcpy(safe, m_header0, sizeof safe);
        for (int c = 0; c < BLOB_CLASS_COUNT; ++c) {
            int at = BLOB_HDR_CLASSES + c * 12;
            if (Get32(m_header + at) != Get32(m_header0 + at)) {
                Put32(safe + at, 0);
                Put32(safe + at + 4, 0);
            }
        }
        int s4 = BLOB_HDR_SLOTS + 16, s5 = BLOB_HDR_SLOTS + 20, s3 = BLOB_HDR_SLOTS + 12;
        if (Get32(m_header + s4) != Get32(m_header0 + s4) || Get32(m_header + s5) != Get32(m_header0 + s5)) {
            Put32(safe + s4, 0);
            Put32(safe + s5, 0);
        }
        Put32(safe + s3, std::max(Get32(m_header + s3), Get32(m_header0 + s3)));
        if (!DiskWrite(0, safe, BLOB_HEADER_SIZE)) {
            SetFileError(BLOB_FILE_IO);
            Rollback(written, false);
            return;
        }
        headerWritten = true;
    }
    std::vector<std::pair<uint64_t, std::pair<DWORD, DWORD>>> spans;
    for (const auto& [start, rest] : m_writeLog) spans.push_back({rest.second, {start, rest.first}});
    std::sort(spans.begin(), spans.end());
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < spans.size();) {
        DWORD a = spans[i].second.first, b = spans[i].second.second;
        // Spans written one after another at adjacent places go as one write.
        size_t j = i + 1;
        while (j < spans.size() && spans[j].second.first == b) b = spans[j++].second.second;
        std::vector<BYTE> old(b - a);
        CopyPending(a, b, old.data(), true);
        bytes.resize(b - a);
        CopyPending(a, b, bytes.data(), false);
        if (!DiskWrite(a, bytes.data(), b - a)) {
            SetFileError(BLOB_FILE_IO);
            Rollback(written, headerWritten);
            return;
        }
        written.emplace_back(a, std::move(old));
        i = j;
    }
    if (m_headerChanged) {
        if (!DiskWrite(0, m_header, BLOB_HEADER_SIZE)) {
            SetFileError(BLOB_FILE_IO);
            Rollback(written, headerWritten);
            return;
        }
    }
}

void CBlobStore::LogWrite(DWORD start, DWORD end) {
    uint64_t order = ++m_writeCount;
    auto it = m_writeLog.upper_bound(start);
    if (it != m_writeLog.begin()) --it;
    while (it != m_writeLog.end() && it->first < end) {
        DWORD s = it->first, e = it->second.first;
        uint64_t o = it->second.second;
        if (e <= start) {
            ++it;
            continue;
        }
        it = m_writeLog.erase(it);
        if (s < start) m_writeLog[s] = {start, o};
        if (e > end) m_writeLog[end] = {e, o};
    }
    m_writeLog[start] = {end, order};
}

void CBlobStore::CopyPending(DWORD start, DWORD end, BYTE* out, bool old) {
    for (DWORD pos = start; pos < end;) {
        DWORD index = pos / kOverlayPage, base = index * kOverlayPage;
        DWORD stop = std::min<DWORD>(end, base + kOverlayPage);
        const OverlayPage& page = m_overlay.at(index);
        const std::vector<BYTE>& image = old ? page.old : page.data;
        std::memcpy(out + (pos - start), image.data() + (pos - base), stop - pos);
        pos = stop;
    }
}

void CBlobStore::Rollback(const std::vector<std::pair<DWORD, std::vector<BYTE>>>& written, bool headerWritten) {
    bool restored = true;
    if (headerWritten) restored = DiskWrite(0, m_header0, BLOB_HEADER_SIZE) && restored;
    for (auto it = written.rbegin(); it != written.rend(); ++it)
        restored = DiskWrite(it->first, it->second.data(), static_cast<DWORD>(it->second.size())) && restored;
    // A file that could not be put back keeps its growth: entries written into
    // the old part may name it.
    if (restored && m_diskSize > m_startSize) {
        if (DiskTruncate(m_startSize)) m_diskSize = m_startSize;
    }
    m_overlay.clear();
    m_tail.clear();
    m_writeLog.clear();
    m_leafCache.clear();
    m_readAheadLength = 0;
    std::memcpy(m_header, m_header0, sizeof m_header);
    m_headerChanged = false;
    if (m_writeOp) m_cachedValid = false;
}

// ------------------------------------------------------------------ access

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

CBlobStore::OverlayPage* CBlobStore::TouchPage(DWORD index) {
    auto it = m_overlay.find(index);
    if (it != m_overlay.end()) return &it->second;
    OverlayPage page;
    page.data.assign(kOverlayPage, 0);
    DWORD start = index * kOverlayPage;
    DWORD n = std::min<DWORD>(kOverlayPage, m_diskSize - start);
    // Pieces are read a whole 4096-byte page at a time: the blocks of a split
    // or of one unit are often touched together.
    DWORD pageStart = start / BLOB_PAGE_SIZE * BLOB_PAGE_SIZE;
    auto clean = m_cleanPages.find(pageStart);
    if (clean == m_cleanPages.end()) {
        std::vector<BYTE> bytes(std::min<DWORD>(BLOB_PAGE_SIZE, m_diskSize - pageStart));
        if (!DiskRead(pageStart, bytes.data(), static_cast<DWORD>(bytes.size()))) return nullptr;
        clean = m_cleanPages.emplace(pageStart, std::move(bytes)).first;
    }
    std::memcpy(page.data.data(), clean->second.data() + (start - pageStart), n);
    if (start < m_startSize) page.old = page.data;
    return &m_overlay.emplace(index, std::move(page)).first->second;
}

bool CBlobStore::ReadAt(DWORD offset, void* buffer, DWORD length) {
    BYTE* out = static_cast<BYTE*>(buffer);
    uint64_t end = static_cast<uint64_t>(offset) + length;
    if (end > m_size && !(Refresh() && end <= m_size)) {
        std::memset(buffer, 0, length);
        SetFileError(BLOB_FILE_RANGE);
        return false;
    }
    if (m_writeOp && offset / kOverlayPage == (end - 1) / kOverlayPage && end <= m_diskSize) {
        // Small reads of a writing operation (entries, links, tree words) bring
        // their page in whole, as it is likely to be written next.
        DWORD index = offset / kOverlayPage;
        OverlayPage* page = TouchPage(index);
        if (!page) {
            std::memset(buffer, 0, length);
            return false;
        }
        std::memcpy(out, page->data.data() + (offset - index * kOverlayPage), length);
        return true;
    }
    DWORD pos = offset;
    while (pos < end) {
        if (pos >= m_diskSize) {
            std::memcpy(out + (pos - offset), m_tail.data() + (pos - m_diskSize), static_cast<size_t>(end - pos));
            break;
        }
        DWORD index = pos / kOverlayPage;
        DWORD stop = static_cast<DWORD>(std::min<uint64_t>({end, (uint64_t(index) + 1) * kOverlayPage, m_diskSize}));
        auto it = m_overlay.empty() ? m_overlay.end() : m_overlay.find(index);
        if (it != m_overlay.end()) {
            std::memcpy(out + (pos - offset), it->second.data.data() + (pos - index * kOverlayPage), stop - pos);
        } else {
            // Pages that are not pending are read from the file in one go.
            DWORD limit = static_cast<DWORD>(std::min<uint64_t>(end, m_diskSize));
            while (stop < limit && (m_overlay.empty() || !m_overlay.count(stop / kOverlayPage)))
                stop = std::min<DWORD>(limit, (stop / kOverlayPage + 1) * kOverlayPage);
            DWORD n = stop - pos;
            if (m_readAheadLength && pos >= m_readAheadOffset && pos + n <= m_readAheadOffset + m_readAheadLength) {
                std::memcpy(out + (pos - offset), m_readAhead.data() + (pos - m_readAheadOffset), n);
            } else if (!DiskRead(pos, out + (pos - offset), n)) {
                std::memset(buffer, 0, length);
                return false;
            }
        }
        pos = stop;
    }
    return true;
}

bool CBlobStore::WriteAt(DWORD offset, const void* buffer, DWORD length) {
    const BYTE* in = static_cast<const BYTE*>(buffer);
    uint64_t end = static_cast<uint64_t>(offset) + length;
    if (end > m_size) {
        SetFileError(BLOB_FILE_RANGE);
        return false;
    }
    DWORD pos = offset;
    while (pos < end) {
        if (pos >= m_diskSize) {
            std::memcpy(m_tail.data() + (pos - m_diskSize), in + (pos - offset), static_cast<size_t>(end - pos));
            break;
        }
        DWORD index = pos / kOverlayPage;
        DWORD start = index * kOverlayPage;
        DWORD stop = static_cast<DWORD>(std::min<uint64_t>({end, uint64_t(start) + kOverlayPage, m_diskSize}));
        OverlayPage* page = TouchPage(index);
        if (!page) return false;
        std::memcpy(page->data.data() + (pos - start), in + (pos - offset), stop - pos);
        page->lo = std::min(page->lo, pos - start);
        page->hi = std::max(page->hi, stop - start);
        if (pos < m_startSize) LogWrite(pos, std::min(stop, m_startSize));
        pos = stop;
    }
    return true;
}

bool CBlobStore::CheckBlock(DWORD offset, DWORD length) {
    if (static_cast<uint64_t>(offset) + length > m_size) Refresh();
    if (offset < BLOB_HEADER_SIZE || static_cast<uint64_t>(offset) + length > m_size || length == 0 ||
        offset % length != 0 || !IsClassSize(length)) {
        SetFileError(BLOB_FILE_RANGE);
        return false;
    }
    return true;
}

bool CBlobStore::CheckPlain(DWORD offset, DWORD length) {
    if (static_cast<uint64_t>(offset) + length > m_size) Refresh();
    if (offset < BLOB_HEADER_SIZE || static_cast<uint64_t>(offset) + length > m_size) {
        SetFileError(BLOB_FILE_RANGE);
        return false;
    }
    return true;
}

void CBlobStore::PrepareReadAhead(DWORD offset, DWORD length, DWORD readAhead) {
    if (readAhead <= length || !m_overlay.empty() || offset + length > m_diskSize) return;
    if (m_readAheadLength && offset >= m_readAheadOffset && offset + length <= m_readAheadOffset + m_readAheadLength)
        return;
    // The blocks of a chain written in one go lie one after another, its tail
    // blocks mostly close behind: read them with this one.
    DWORD span = std::min<DWORD>({readAhead, kReadAheadMax, m_diskSize - offset});
    m_readAhead.resize(span);
    m_readAheadLength = 0;
    int before = m_fileError;
    if (DiskRead(offset, m_readAhead.data(), span)) {
        m_readAheadOffset = offset;
        m_readAheadLength = span;
    } else {
        m_fileError = before;  // the block itself is read again below
    }
}

bool CBlobStore::ReadBlock(DWORD offset, void* buffer, DWORD length, DWORD readAhead) {
    if (!CheckBlock(offset, length)) {
        std::memset(buffer, 0, length);
        return false;
    }
    PrepareReadAhead(offset, length, readAhead);
    return ReadAt(offset, buffer, length);
}

bool CBlobStore::WriteBlock(DWORD offset, const void* buffer, DWORD length) {
    if (!CheckBlock(offset, length)) return false;
    return WriteAt(offset, buffer, length);
}

bool CBlobStore::ReadWord(DWORD offset, DWORD* value) {
    BYTE b[4];
    if (!ReadAt(offset, b, 4)) {
        *value = 0;
        return false;
    }
    *value = Get32(b);
    return true;
}

bool CBlobStore::WriteWord(DWORD offset, DWORD value) {
    BYTE b[4];
    Put32(b, value);
    return WriteAt(offset, b, 4);
}

bool CBlobStore::Extend(DWORD bytes) {
    uint64_t size = static_cast<uint64_t>(m_size) + bytes;
    if (size > kMaxFileSize) {
        SetFileError(BLOB_FILE_DISK);
        return false;
    }
    try {
        m_tail.resize(static_cast<size_t>(size - m_diskSize), 0);
    } catch (const std::bad_alloc&) {
        SetFileError(BLOB_FILE_DISK);
        return false;
    }
    m_size = static_cast<DWORD>(size);
    if (m_tail.size() > kTailFlushBytes) FlushGrowth(false);
    return !Failed();
}

void CBlobStore::FlushGrowth(bool) {
    if (m_tail.empty()) return;
    if (!DiskWrite(m_diskSize, m_tail.data(), static_cast<DWORD>(m_tail.size()))) {
        SetFileError(BLOB_FILE_DISK);
        return;
    }
    // A pending page that reaches past the old end takes the bytes now written
    // there, so that it keeps showing the current contents.
    DWORD within = m_diskSize % kOverlayPage;
    if (within) {
        auto it = m_overlay.find(m_diskSize / kOverlayPage);
        if (it != m_overlay.end())
            std::memcpy(it->second.data.data() + within, m_tail.data(),
                        std::min<size_t>(kOverlayPage - within, m_tail.size()));
    }
    m_diskSize += static_cast<DWORD>(m_tail.size());
    m_tail.clear();
    m_cleanPages.clear();
}

// ------------------------------------------------------------------ header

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

// ------------------------------------------------------------------ allocation

DWORD CBlobStore::Allocate(LONG n) {
    if (n < 0) {
        SetFileError(BLOB_FILE_SIZE);
        return 0;
    }
    if (n > BLOB_PAGE_SIZE) {
        if (!AlignEnd(BLOB_PAGE_SIZE)) return 0;
        DWORD bytes = (static_cast<DWORD>(n) + BLOB_PAGE_SIZE - 1) / BLOB_PAGE_SIZE * BLOB_PAGE_SIZE;
        DWORD at = m_size;
        if (!Extend(bytes)) return 0;
        SetHeaderLong(BLOB_HDR_RUN_BYTES, HeaderLong(BLOB_HDR_RUN_BYTES) + bytes);
        return at;
    }
    int c = BlobClassOf(n == 0 ? 1 : n);
    DWORD s = ClassSize(c);
    // A head that is damaged (outside the file, misaligned, unreadable) is left
    // alone and the block is made by extending.
    auto takeHead = [&](DWORD head, DWORD size, DWORD* link) {
        if (head < BLOB_HEADER_SIZE || head % size != 0 || static_cast<uint64_t>(head) + size > m_size) return false;
        int before = m_fileError;
        if (!ReadWord(head, link)) {
            m_fileError = before;
            return false;
        }
        if (head < m_startSize) m_reusedInPlace = true;
        return true;
    };
    DWORD head = ClassField(c, 0);
    DWORD link = 0;
    bool extend = false;
    if (head) {
        if (takeHead(head, s, &link)) {
            SetClassField(c, 0, link);
            AddClassField(c, 1, -static_cast<LONG>(s));
            AddClassField(c, 2, static_cast<LONG>(s));
            return head;
        }
        extend = true;
    }
    for (int k = c + 1; !extend && k < BLOB_CLASS_COUNT; ++k) {
        DWORD big = ClassField(k, 0);
        if (!big) continue;
        DWORD bs = ClassSize(k);
        if (!takeHead(big, bs, &link)) break;
        SetClassField(k, 0, link);
        AddClassField(k, 1, -static_cast<LONG>(bs));
        DWORD pieces = bs / s;
        DWORD oldHead = ClassField(c, 0);
        std::vector<BYTE> image(bs, 0);
        for (DWORD i = 1; i < pieces; ++i) Put32(image.data() + i * s, i + 1 < pieces ? big + (i + 1) * s : oldHead);
        if (!WriteBlock(big, image.data(), bs)) return 0;
        SetClassField(c, 0, big + s);
        AddClassField(c, 1, static_cast<LONG>((pieces - 1) * s));
        AddClassField(c, 2, static_cast<LONG>(s));
        return big;
    }
    if (!AlignEnd(s)) return 0;
    DWORD unit = HeaderLong(BLOB_HDR_UNIT);
    if (!IsClassSize(unit)) unit = 512;
    if (s > unit) {
        unit = s;
        SetHeaderLong(BLOB_HDR_UNIT, unit);
    }
    DWORD at = m_size;
    if (!Extend(unit)) return 0;
    if (unit > s) {
        DWORD pieces = unit / s;
        DWORD oldHead = ClassField(c, 0);
        std::vector<BYTE> image(unit, 0);
        for (DWORD i = 1; i < pieces; ++i) Put32(image.data() + i * s, i + 1 < pieces ? at + (i + 1) * s : oldHead);
        if (!WriteAt(at, image.data(), unit)) return 0;
        SetClassField(c, 0, at + s);
        AddClassField(c, 1, static_cast<LONG>(unit - s));
    }
    AddClassField(c, 2, static_cast<LONG>(s));
    return at;
}

bool CBlobStore::AlignEnd(DWORD a) {
    DWORD unit = HeaderLong(BLOB_HDR_UNIT);
    if (!IsClassSize(unit)) unit = 512;
    if (m_size % unit && !Extend(unit - m_size % unit)) return false;
    if (m_size % a) {
        DWORD start = m_size;
        DWORD end = (start / a + 1) * a;
        if (!Extend(end - start)) return false;
        int uc = BlobClassOf(static_cast<LONG>(unit));
        DWORD oldHead = ClassField(uc, 0);
        for (DWORD p = start; p < end; p += unit)
            if (!WriteWord(p, p + unit < end ? p + unit : oldHead)) return false;
        SetClassField(uc, 0, start);
        AddClassField(uc, 1, static_cast<LONG>(end - start));
    }
    return true;
}

bool CBlobStore::FreeBlock(DWORD offset, LONG size) {
    if (size > BLOB_PAGE_SIZE) {
        DWORD pages = (static_cast<DWORD>(size) + BLOB_PAGE_SIZE - 1) / BLOB_PAGE_SIZE;
        SetHeaderLong(BLOB_HDR_RUN_BYTES, HeaderLong(BLOB_HDR_RUN_BYTES) - pages * BLOB_PAGE_SIZE);
        AddClassField(9, 2, static_cast<LONG>(pages * BLOB_PAGE_SIZE));
        for (DWORD p = pages; p-- > 0;)
            if (!FreeBlock(offset + p * BLOB_PAGE_SIZE, BLOB_PAGE_SIZE)) return false;
        return true;
    }
    int c = BlobClassOf(size <= 0 ? 1 : size);
    DWORD s = ClassSize(c);
    if (!CheckBlock(offset, s)) return false;
    if (offset < m_startSize) m_freedOld = true;
    std::vector<BYTE> image(s, 0);
    Put32(image.data(), ClassField(c, 0));
    if (!WriteAt(offset, image.data(), s)) return false;
    SetClassField(c, 0, offset);
    AddClassField(c, 1, static_cast<LONG>(s));
    AddClassField(c, 2, -static_cast<LONG>(s));
    return true;
}

DWORD CBlobStore::AllocateNode(DWORD firstWord) {
    DWORD at = Allocate(512);
    if (!at) return 0;
    BYTE node[512] = {};
    Put32(node, firstWord);
    if (!WriteBlock(at, node, 512)) return 0;
    return at;
}

// ------------------------------------------------------------------ ids

DWORD CBlobStore::FindEntry(LONG id, bool create) {
    if (id <= 0) {
        SetStoreError(BLOB_ERR_BAD_ID);
        return 0;
    }
    DWORD flatCount = Slot(6);
    if (static_cast<DWORD>(id) < flatCount) {
        uint64_t at = static_cast<uint64_t>(Slot(7)) + static_cast<uint64_t>(id) * 8;
        if (at + 8 > m_size) {
            SetFileError(BLOB_FILE_RANGE);
            return 0;
        }
        return static_cast<DWORD>(at);
    }
    DWORD r = static_cast<DWORD>(id) - flatCount;
    DWORD leafIndex = r & 63;
    DWORD leafNumber = r >> 6;
    DWORD digits[5] = {};
    DWORD needed = 0;
    for (DWORD rest = leafNumber; rest; rest >>= 7) {
        if (needed == 5) {
            SetStoreError(BLOB_ERR_BAD_ID);
            return 0;
        }
        digits[needed++] = rest & 127;
    }
    DWORD depth = Slot(1);
    DWORD root = Slot(2);
    if (depth > 5) {
        SetFileError(BLOB_FILE_RANGE);
        return 0;
    }
    if (root == m_leafCacheRoot && depth == m_leafCacheDepth && flatCount == m_leafCacheBase && root) {
        auto it = m_leafCache.find(leafNumber);
        if (it != m_leafCache.end()) return it->second + leafIndex * 8;
    }
    if (depth < needed) {
        if (!create) return 0;
        while (depth < needed) {
            DWORD top = AllocateNode(root);
            if (!top) return 0;
            root = top;
            ++depth;
            SetSlot(1, depth);
            SetSlot(2, root);
        }
    }
    if (root == 0) {
        if (!create) return 0;
        root = AllocateNode(0);
        if (!root) return 0;
        SetSlot(2, root);
    }
    if (root != m_leafCacheRoot || depth != m_leafCacheDepth || flatCount != m_leafCacheBase) {
        m_leafCache.clear();
        m_leafCacheRoot = root;
        m_leafCacheDepth = depth;
        m_leafCacheBase = flatCount;
    }
    DWORD node = root;
    for (DWORD level = depth; level >= 1; --level) {
        DWORD digit = level - 1 < needed ? digits[level - 1] : 0;
        DWORD child = 0;
        if (!CheckBlock(node, 512) || !ReadWord(node + digit * 4, &child)) return 0;
        if (child == 0) {
            if (!create) return 0;
            child = AllocateNode(0);
            if (!child || !WriteWord(node + digit * 4, child)) return 0;
        }
        node = child;
    }
    if (!CheckBlock(node, 512)) return 0;
    m_leafCache[leafNumber] = node;
    return node + leafIndex * 8;
}

bool CBlobStore::ReadEntry(DWORD at, DWORD* length, DWORD* first) {
    BYTE e[8];
    if (!CheckPlain(at, 8) || !ReadAt(at, e, 8)) return false;
    *length = Get32(e);
    *first = Get32(e + 4);
    return true;
}

bool CBlobStore::WriteEntry(DWORD at, DWORD length, DWORD first) {
    BYTE e[8];
    Put32(e, length);
    Put32(e + 4, first);
    return CheckPlain(at, 8) && WriteAt(at, e, 8);
}

bool CBlobStore::ReadFreePage(DWORD at, BYTE* page, bool* valid) {
    *valid = false;
    if (!CheckBlock(at, BLOB_FREE_PAGE_SIZE) || !ReadAt(at, page, BLOB_FREE_PAGE_SIZE)) return false;
    DWORD next = Get32(page);
    LONG size = static_cast<LONG>(Get32(page + 4));
    LONG count = static_cast<LONG>(Get32(page + 8));
    bool ok = (size == BLOB_FREE_PAGE_SIZE && count > 0) ||
              (count <= BLOB_FREE_PAGE_IDS && (next == 0 || count == BLOB_FREE_PAGE_IDS));
    // A count outside the page is never trusted, whatever the other words say.
    *valid = ok && count >= 0 && count <= BLOB_FREE_PAGE_IDS;
    return true;
}

LONG CBlobStore::TakeFreeId() {
    DWORD oldest = Slot(4);
    auto giveUp = [&] {
        SetSlot(4, 0);
        SetSlot(5, 0);
        return 0;
    };
    if (oldest == 0) return giveUp();
    BYTE page[BLOB_FREE_PAGE_SIZE];
    bool valid = false;
    if (!ReadFreePage(oldest, page, &valid)) {
        if (m_fileError == BLOB_FILE_RANGE) {
            // A page outside the file is a damaged list, not a failure.
            m_fileError = 0;
            return giveUp();
        }
        return -1;
    }
    LONG count = static_cast<LONG>(Get32(page + 8));
    if (!valid || count <= 0) return giveUp();
    LONG id = static_cast<LONG>(Get32(page + 12 + (count - 1) * 4));
    --count;
    if (count == 0) {
        DWORD next = Get32(page);
        if (!FreeBlock(oldest, BLOB_FREE_PAGE_SIZE)) return -1;
        SetSlot(4, next);
        if (next == 0) SetSlot(5, 0);
    } else {
        Put32(page + 8, static_cast<DWORD>(count));
        Put32(page + 12 + count * 4, 0);
        if (!WriteAt(oldest, page, BLOB_FREE_PAGE_SIZE)) return -1;
    }
    if (id <= 0 || id > static_cast<LONG>(Slot(3))) return giveUp();
    return id;
}

bool CBlobStore::PushFreeId(LONG id) {
    DWORD newest = Slot(5);
    BYTE page[BLOB_FREE_PAGE_SIZE];
    if (newest) {
        bool valid = false;
        if (!ReadFreePage(newest, page, &valid)) return false;
        if (!valid) return true;  // a damaged list: the id is not listed
        LONG count = static_cast<LONG>(Get32(page + 8));
        if (count < BLOB_FREE_PAGE_IDS) {
            std::memmove(page + 16, page + 12, static_cast<size_t>(count) * 4);
            Put32(page + 12, static_cast<DWORD>(id));
            Put32(page + 8, static_cast<DWORD>(count + 1));
            return WriteAt(newest, page, BLOB_FREE_PAGE_SIZE);
        }
    }
    DWORD fresh = Allocate(BLOB_FREE_PAGE_SIZE);
    if (!fresh) return false;
    std::memset(page, 0, sizeof page);
    Put32(page + 4, BLOB_FREE_PAGE_SIZE);
    Put32(page + 8, 1);
    Put32(page + 12, static_cast<DWORD>(id));
    if (!WriteBlock(fresh, page, BLOB_FREE_PAGE_SIZE)) return false;
    if (newest) {
        if (!WriteWord(newest, fresh)) return false;
    } else {
        SetSlot(4, fresh);
    }
    SetSlot(5, fresh);
    return true;
}

LONG CBlobStore::NewId() {
    LONG id = TakeFreeId();
    if (id < 0) {
        RangeAs(BLOB_ERR_RANGE);
        return 0;
    }
    if (id > 0) {
        // A listed id is used again only when its entry holds no chain; anything
        // else means the list is damaged, and it is given up.
        int fileBefore = m_fileError;
        unsigned storeBefore = m_storeError;
        DWORD at = FindEntry(id, false);
        DWORD length = 0, first = 0;
        if (at && ReadEntry(at, &length, &first) && length == 0) return id;
        m_fileError = fileBefore;
        m_storeError = storeBefore;
        SetSlot(4, 0);
        SetSlot(5, 0);
    }
    LONG highest = static_cast<LONG>(Slot(3));
    if (highest >= BLOB_MAX_ID || highest < 0) {
        SetStoreError(BLOB_ERR_ID_OVERFLOW);
        return 0;
    }
    id = highest + 1;
    SetSlot(3, static_cast<DWORD>(id));
    if (!FindEntry(id, true)) {
        RangeAs(BLOB_ERR_RANGE);
        SetStoreError(BLOB_ERR_BAD_ID);
        return 0;
    }
    return id;
}

bool CBlobStore::FreeChain(DWORD length, DWORD first) {
    if (length == 0) return true;
    if (length > m_size || length > static_cast<DWORD>(BLOB_MAX_ID)) {
        SetFileError(BLOB_FILE_RANGE);
        return false;
    }
    std::vector<LONG> layout = BlobChainLayout(static_cast<LONG>(length));
    std::set<DWORD> seen;
    bool linked = length > static_cast<DWORD>(BLOB_SHORT_LIMIT);
    DWORD at = first;
    for (LONG size : layout) {
        DWORD s = static_cast<DWORD>(size);
        if (!CheckBlock(at, s)) return false;
        if (!seen.insert(at).second) {
            // A chain that meets itself would put a block on a free list twice.
            SetFileError(BLOB_FILE_RANGE);
            return false;
        }
        DWORD next = 0;
        if (linked && !ReadWord(at + s - 4, &next)) return false;
        if (!FreeBlock(at, size)) return false;
        at = next;
    }
    return true;
}

bool CBlobStore::Install(LONG id, DWORD length, DWORD first) {
    if (Failed()) return false;
    if (id <= 0 || id > static_cast<LONG>(Slot(3))) {
        // An id never issued would be issued again later over this value.
        SetStoreError(BLOB_ERR_BAD_ID);
        return false;
    }
    DWORD at = FindEntry(id, true);
    DWORD oldLength = 0, oldFirst = 0;
    if (!at || !ReadEntry(at, &oldLength, &oldFirst) || !WriteEntry(at, length, first) ||
        !FreeChain(oldLength, oldFirst)) {
        RangeAs(BLOB_ERR_RANGE);
        if (!Failed()) SetStoreError(BLOB_ERR_BAD_ID);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ operations

LONG CBlobStore::Append(const void* data, LONG length) {
    ClearError();
    LONG id = 0;
    if (length < 0) {
        SetFileError(BLOB_FILE_SIZE);
    } else if (BeginAccess()) {
        {
            CBlobWriter writer(*this);
            if (writer.Write(data, length)) id = writer.InstallNew();
        }
        EndAccess();
    }
    FinishErrors(BLOB_ERR_FILE);
    return Failed() ? 0 : id;
}

BOOL CBlobStore::Read(LONG id, CBedrockBuffer& buffer) {
    ClearError();
    bool ok = false;
    if (BeginAccess(true)) {
        {
            CBlobReader reader(*this, id);
            if (reader.IsOpen()) {
                LONG length = reader.GetLength();
                try {
                    buffer.SetLength(static_cast<UINT>(length));
                } catch (const std::bad_alloc&) {
                    SetStoreError(BLOB_ERR_FILE);
                }
                if (!Failed()) ok = length == 0 || reader.Read(buffer.GetData(), length) == length;
            }
        }
        EndAccess();
    }
    FinishErrors(BLOB_ERR_CHAIN);
    return ok && !Failed();
}

BOOL CBlobStore::Rewrite(LONG id, const void* data, LONG length) {
    ClearError();
    bool ok = false;
    if (length < 0) {
        SetFileError(BLOB_FILE_SIZE);
    } else if (id <= 0) {
        SetStoreError(BLOB_ERR_BAD_ID);
    } else if (BeginAccess()) {
        {
            CBlobWriter writer(*this);
            ok = writer.Write(data, length) && writer.Install(id);
        }
        EndAccess();
    }
    FinishErrors(BLOB_ERR_FILE);
    return ok && !Failed();
}

BOOL CBlobStore::Delete(LONG id) {
    ClearError();
    if (id <= 0) {
        SetStoreError(BLOB_ERR_BAD_ID);
        return FALSE;
    }
    if (BeginAccess()) {
        DWORD at = FindEntry(id, false);
        DWORD length = 0, first = 0;
        if (!at || !ReadEntry(at, &length, &first)) {
            RangeAs(BLOB_ERR_RANGE);
            if (!Failed()) SetStoreError(BLOB_ERR_BAD_ID);
        } else if (length == 0 && first == 0) {
            SetStoreError(BLOB_ERR_BAD_ID);
        } else if (!WriteEntry(at, 0, 0) || !FreeChain(length, first) || !PushFreeId(id)) {
            // The entry lets go of the chain before its blocks are freed.
            RangeAs(BLOB_ERR_RANGE);
        }
        EndAccess();
    }
    FinishErrors(BLOB_ERR_FILE);
    return !Failed();
}

BOOL CBlobStore::SwapIds(LONG a, LONG b) {
    ClearError();
    if (a <= 0 || b <= 0) {
        SetStoreError(BLOB_ERR_BAD_ID);
        return FALSE;
    }
    if (BeginAccess()) {
        DWORD atA = FindEntry(a, false);
        DWORD atB = atA ? FindEntry(b, false) : 0;
        DWORD lenA = 0, firstA = 0, lenB = 0, firstB = 0;
        if (!atA || !atB || !ReadEntry(atA, &lenA, &firstA) || !ReadEntry(atB, &lenB, &firstB)) {
            RangeAs(BLOB_ERR_RANGE);
            if (!Failed()) SetStoreError(BLOB_ERR_BAD_ID);
        } else if ((lenA == 0 && firstA == 0) || (lenB == 0 && firstB == 0)) {
            // A deleted id sits on the free-id list; giving it a value would let
            // the next append take it over.
            SetStoreError(BLOB_ERR_BAD_ID);
        } else if (!WriteEntry(atA, lenB, firstB) || !WriteEntry(atB, lenA, firstA)) {
            RangeAs(BLOB_ERR_RANGE);
        }
        EndAccess();
    }
    FinishErrors(BLOB_ERR_FILE);
    return !Failed();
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

BOOL CBlobStore::CopyTo(const char* path) {
    ClearError();
    DWORD unit = 512, highest = 0;
    if (!BeginAccess()) {
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    unit = HeaderLong(BLOB_HDR_UNIT);
    highest = Slot(3);
    EndAccess();
    if (Failed() || static_cast<LONG>(highest) < 0) {
        if (!Failed()) SetStoreError(BLOB_ERR_RANGE);
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    CBlobStore target;
    auto failWith = [&](unsigned code) {
        SetStoreError(code ? code : BLOB_ERR_FILE);
        target.Close();
        return FALSE;
    };
    if (!target.CreateWithUnit(path, unit)) return failWith(BLOB_ERR_OPEN);

    // The flat id table covers every id issued so far, rounded up to 512 ids.
    uint64_t flat = (static_cast<uint64_t>(highest) + 511) / 512 * 512;
    if (flat * 8 > kMaxFileSize) return failWith(BLOB_ERR_FILE);
    if (!target.BeginAccess()) return failWith(target.GetError());
    DWORD table = flat ? target.Allocate(static_cast<LONG>(flat * 8)) : 0;
    target.SetSlot(6, static_cast<DWORD>(flat));
    target.SetSlot(7, table);
    target.SetSlot(3, highest);
    target.EndAccess();
    if (target.Failed()) return failWith(target.GetError());

    for (LONG id = 1; id > 0 && id <= static_cast<LONG>(highest); ++id) {
        ClearError();
        bool copied = false;
        {
            CBlobReader reader(*this, id);
            DWORD sourceSize = m_size;
            if (reader.IsOpen() && reader.GetLength() > 0 && static_cast<DWORD>(reader.GetLength()) < sourceSize) {
                CBlobWriter writer(target);
                LONG moved = BlobPump(reader, writer, reader.GetLength());
                if (target.Failed()) return failWith(target.GetError());
                if (moved == reader.GetLength() && !reader.Failed()) {
                    if (!writer.Install(id)) return failWith(target.GetError());
                    copied = true;
                } else {
                    writer.Abandon();
                }
            }
        }
        if (!copied) {
            // Ids without a readable value keep their number as empty values.
            CBlobWriter writer(target);
            if (!writer.Install(id)) return failWith(target.GetError());
        }
    }
    ClearError();

    // The free-id list, oldest page first, each page front to back.
    std::vector<LONG> freeIds;
    bool damaged = false;
    if (!BeginAccess()) return failWith(GetError());
    {
        DWORD page = Slot(4);
        std::set<DWORD> seen;
        BYTE image[BLOB_FREE_PAGE_SIZE];
        while (page) {
            bool valid = false;
            if (!seen.insert(page).second || !ReadFreePage(page, image, &valid) || !valid) {
                damaged = true;
                break;
            }
            LONG count = static_cast<LONG>(Get32(image + 8));
            for (LONG i = 0; i < count; ++i) freeIds.push_back(static_cast<LONG>(Get32(image + 12 + i * 4)));
            page = Get32(image);
        }
    }
    unsigned sourceError = GetError();
    ClearError();
    EndAccess();
    if (!target.BeginAccess()) return failWith(target.GetError());
    if (damaged) {
        target.SetSlot(4, 0);
        target.SetSlot(5, 0);
    } else {
        for (LONG id : freeIds)
            if (!target.PushFreeId(id)) break;
    }
    target.EndAccess();
    if (target.Failed()) return failWith(target.GetError());
    if (damaged) return failWith(sourceError ? sourceError : BLOB_ERR_RANGE);
    if (!target.Flush()) return failWith(target.GetError());
    target.Close();
    return TRUE;
}

// ------------------------------------------------------------------ streams

LONG BlobPump(CBlobStream& source, CBlobStream& sink, LONG n) {
    BYTE piece[BLOB_PAGE_SIZE];
    LONG moved = 0;
    while (moved < n) {
        LONG want = std::min<LONG>(BLOB_PAGE_SIZE, n - moved);
        LONG got = source.Transfer(piece, want);
        if (got <= 0) break;
        LONG taken = sink.Transfer(piece, got);
        moved += std::max<LONG>(taken, 0);
        if (taken != got) break;
    }
    return moved;
}

CBlobReader::CBlobReader(CBlobStore& store, LONG id) : m_store(store) {
    if (store.m_lockDepth == 0) store.ClearError();
    m_access = store.BeginAccess(true);
    if (!m_access) {
        m_failed = true;
        store.FinishErrors(BLOB_ERR_FILE);
        return;
    }
    DWORD at = 0, length = 0, first = 0;
    if (id > 0) {
        at = store.FindEntry(id, false);
        // Not found with the header of the last operation: the tree may have
        // grown since.
        if (!at && !store.Failed() && store.Refresh()) at = store.FindEntry(id, false);
    }
    if (id <= 0) {
        store.SetStoreError(BLOB_ERR_BAD_ID);
    } else if (!at || !store.ReadEntry(at, &length, &first)) {
        store.RangeAs(BLOB_ERR_RANGE);
        if (!store.Failed()) store.SetStoreError(BLOB_ERR_BAD_ID);
    } else if (length == 0 && first == 0) {
        store.SetStoreError(BLOB_ERR_BAD_ID);
    } else if ((length > store.m_size && !(store.Refresh() && length <= store.m_size)) ||
               length > static_cast<DWORD>(BLOB_MAX_ID)) {
        // A length no file of this size can hold is a damaged entry; it is never
        // used to size a buffer.
        store.SetStoreError(BLOB_ERR_CHAIN);
    }
    if (store.Failed()) {
        m_failed = true;
        store.FinishErrors(BLOB_ERR_FILE);
        return;
    }
    m_length = static_cast<LONG>(length);
    m_layout = BlobChainLayout(m_length);
    m_nextOffset = first;
    m_open = true;
}

CBlobReader::~CBlobReader() {
    if (m_access) m_store.EndAccess();
}

DWORD CBlobReader::Ahead() const {
    if (m_blockIndex + 1 >= m_layout.size()) return 0;
    DWORD ahead = 0;
    for (size_t i = m_blockIndex; i < m_layout.size(); ++i) ahead += static_cast<DWORD>(m_layout[i]);
    return ahead;
}

// The next block's value bytes straight into the caller's buffer.
bool CBlobReader::DirectBlock(BYTE* out) {
    DWORD size = static_cast<DWORD>(m_layout[m_blockIndex]);
    DWORD at = m_nextOffset;
    bool linked = m_length > BLOB_SHORT_LIMIT;
    LONG payload = std::min<LONG>(static_cast<LONG>(size) - (linked ? 4 : 0), m_length - m_position);
    if (!m_store.CheckBlock(at, size)) {
        m_store.RangeAs(BLOB_ERR_CHAIN);
        m_store.FinishErrors(BLOB_ERR_CHAIN);
        return false;
    }
    m_store.PrepareReadAhead(at, size, Ahead());
    DWORD next = 0;
    if (!m_store.ReadAt(at, out, static_cast<DWORD>(payload)) || (linked && !m_store.ReadWord(at + size - 4, &next))) {
        m_store.FinishErrors(BLOB_ERR_CHAIN);
        return false;
    }
    m_nextOffset = next;
    ++m_blockIndex;
    m_position += payload;
    m_blockPayload = m_blockPosition = 0;
    return true;
}

bool CBlobReader::NextBlock() {
    if (m_blockIndex >= m_layout.size()) return false;
    DWORD size = static_cast<DWORD>(m_layout[m_blockIndex]);
    DWORD at = m_nextOffset;
    DWORD ahead = Ahead();
    m_block.resize(size);
    if (!m_store.ReadBlock(at, m_block.data(), size, ahead)) {
        m_store.RangeAs(BLOB_ERR_CHAIN);
        m_store.FinishErrors(BLOB_ERR_CHAIN);
        return false;
    }
    bool linked = m_length > BLOB_SHORT_LIMIT;
    LONG room = static_cast<LONG>(size) - (linked ? 4 : 0);
    m_blockPayload = std::min<LONG>(room, m_length - m_position);
    m_blockPosition = 0;
    m_nextOffset = linked ? Get32(m_block.data() + size - 4) : 0;
    ++m_blockIndex;
    return true;
}

LONG CBlobReader::Read(void* buffer, LONG n) {
    if (!m_open || m_failed || n <= 0) return 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    LONG done = 0;
    while (done < n && m_position < m_length) {
        if (m_blockPosition >= m_blockPayload && m_blockIndex < m_layout.size()) {
            LONG room = m_layout[m_blockIndex] - (m_length > BLOB_SHORT_LIMIT ? 4 : 0);
            if (n - done >= std::min<LONG>(room, m_length - m_position)) {
                LONG before = m_position;
                if (!DirectBlock(out + done)) {
                    m_failed = true;
                    break;
                }
                done += m_position - before;
                continue;
            }
        }
        if (m_blockPosition >= m_blockPayload && !NextBlock()) {
            m_failed = true;
            break;
        }
        LONG take = std::min(n - done, m_blockPayload - m_blockPosition);
        std::memcpy(out + done, m_block.data() + m_blockPosition, static_cast<size_t>(take));
        m_blockPosition += take;
        m_position += take;
        done += take;
    }
    return done;
}

CBlobWriter::CBlobWriter(CBlobStore& store) : m_store(store), m_gather(BLOB_PAGE_SIZE, 0), m_held(BLOB_PAGE_SIZE, 0) {
    if (store.m_lockDepth == 0) store.ClearError();
    m_access = store.BeginAccess();
    if (!m_access) m_failed = true;
}

CBlobWriter::~CBlobWriter() {
    if (!m_done) Abandon();
    if (m_access) m_store.EndAccess();
}

bool CBlobWriter::PutLink(std::vector<BYTE>& block, DWORD next) {
    Put32(block.data() + block.size() - 4, next);
    return true;
}

bool CBlobWriter::EmitFull() {
    DWORD at = m_store.Allocate(BLOB_PAGE_SIZE);
    if (!at) return false;
    m_blocks.emplace_back(at, BLOB_PAGE_SIZE);
    if (m_haveHeld) {
        PutLink(m_held, at);
        if (!m_store.WriteBlock(m_heldOffset, m_held.data(), BLOB_PAGE_SIZE)) return false;
    } else {
        m_first = at;
    }
    std::swap(m_held, m_gather);
    m_heldOffset = at;
    m_haveHeld = true;
    m_gathered = 0;
    return true;
}

BOOL CBlobWriter::Write(const void* data, LONG n) {
    if (m_failed || m_done || m_finished) return FALSE;
    if (n < 0 || static_cast<int64_t>(m_length) + n > BLOB_MAX_ID) {
        m_store.SetFileError(BLOB_FILE_SIZE);
        m_failed = true;
        return FALSE;
    }
    const BYTE* in = static_cast<const BYTE*>(data);
    while (n > 0) {
        LONG take = std::min<LONG>(n, BLOB_PAGE_PAYLOAD - m_gathered);
        std::memcpy(m_gather.data() + m_gathered, in, static_cast<size_t>(take));
        m_gathered += take;
        m_length += take;
        in += take;
        n -= take;
        if (m_gathered == BLOB_PAGE_PAYLOAD && !EmitFull()) {
            m_failed = true;
            return FALSE;
        }
    }
    return TRUE;
}

bool CBlobWriter::Finish() {
    if (m_finished) return true;
    m_finished = true;
    if (m_length == 0) {
        m_first = 1;
        return true;
    }
    if (m_length <= BLOB_SHORT_LIMIT) {
        LONG size = BLOB_SIZE_CLASSES[BlobClassOf(m_length)];
        DWORD at = m_store.Allocate(m_length);
        if (!at) return false;
        m_blocks.emplace_back(at, size);
        std::memset(m_gather.data() + m_length, 0, static_cast<size_t>(size - m_length));
        m_first = at;
        return m_store.WriteBlock(at, m_gather.data(), static_cast<DWORD>(size));
    }
    if (m_gathered == 0) {
        PutLink(m_held, 0);
        return m_store.WriteBlock(m_heldOffset, m_held.data(), BLOB_PAGE_SIZE);
    }
    std::vector<LONG> sizes;
    AppendTail(m_gathered, sizes);
    std::vector<DWORD> at(sizes.size(), 0);
    at[0] = m_store.Allocate(sizes[0]);
    if (!at[0]) return false;
    m_blocks.emplace_back(at[0], sizes[0]);
    if (m_haveHeld) {
        PutLink(m_held, at[0]);
        if (!m_store.WriteBlock(m_heldOffset, m_held.data(), BLOB_PAGE_SIZE)) return false;
    } else {
        m_first = at[0];
    }
    LONG position = 0;
    std::vector<BYTE> image;
    for (size_t i = 0; i < sizes.size(); ++i) {
        LONG payload = std::min<LONG>(sizes[i] - 4, m_gathered - position);
        if (i + 1 < sizes.size()) {
            at[i + 1] = m_store.Allocate(sizes[i + 1]);
            if (!at[i + 1]) return false;
            m_blocks.emplace_back(at[i + 1], sizes[i + 1]);
        }
        image.assign(static_cast<size_t>(sizes[i]), 0);
        std::memcpy(image.data(), m_gather.data() + position, static_cast<size_t>(payload));
        PutLink(image, i + 1 < sizes.size() ? at[i + 1] : 0);
        if (!m_store.WriteBlock(at[i], image.data(), static_cast<DWORD>(sizes[i]))) return false;
        position += payload;
    }
    return true;
}

BOOL CBlobWriter::Install(LONG id) {
    if (m_done || m_failed) return FALSE;
    if (!Finish() || !m_store.Install(id, static_cast<DWORD>(m_length), m_first)) {
        m_failed = true;
        m_store.FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    m_done = true;
    return TRUE;
}

LONG CBlobWriter::InstallNew() {
    if (m_done || m_failed) return 0;
    if (!Finish()) {
        m_failed = true;
        return 0;
    }
    LONG id = m_store.NewId();
    if (!id || !m_store.Install(id, static_cast<DWORD>(m_length), m_first)) {
        m_failed = true;
        m_store.FinishErrors(BLOB_ERR_FILE);
        return 0;
    }
    m_done = true;
    return id;
}

void CBlobWriter::Abandon() {
    if (m_done) return;
    m_done = true;
    // After a failure the whole operation is dropped anyway; otherwise the
    // blocks go back to their free lists.
    if (m_store.Failed() || !m_access) return;
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) m_store.FreeBlock(it->first, it->second);
    m_blocks.clear();
}

// ------------------------------------------------------------------ text search

CBlobTextMatcher::CBlobTextMatcher(CBlobStore& store, const char* pattern, LONG length, BOOL ignoreCase)
    : m_store(store), m_ignoreCase(ignoreCase != FALSE) {
    for (int c = 0; c < 256; ++c) {
        char in = static_cast<char>(c), out = in;
        if (m_ignoreCase && c != 0 && LCMapString(GetUserDefaultLCID(), LCMAP_UPPERCASE, &in, 1, &out, 1) != 1)
            out = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : in;
        m_upper[c] = static_cast<BYTE>(out);
    }
    if (pattern && length > 0)
        for (LONG i = 0; i < length; ++i) m_pattern.push_back(Fold(static_cast<BYTE>(pattern[i])));
    // Knuth-Morris-Pratt failure table, so that the value is read once, in order.
    m_failure.assign(m_pattern.size() + 1, 0);
    m_failure[0] = -1;
    for (size_t i = 1, k = 0; i < m_pattern.size(); ++i) {
        while (k > 0 && m_pattern[i] != m_pattern[k]) k = static_cast<size_t>(m_failure[k]);
        if (m_pattern[i] == m_pattern[k]) ++k;
        m_failure[i + 1] = static_cast<LONG>(k);
    }
}

BOOL CBlobTextMatcher::Search(LONG id) {
    CBlobReader reader(m_store, id);
    if (!reader.IsOpen()) return FALSE;
    if (m_pattern.empty()) return TRUE;
    BYTE piece[BLOB_PAGE_SIZE];
    size_t matched = 0;
    for (;;) {
        LONG got = reader.Read(piece, BLOB_PAGE_SIZE);
        if (got <= 0) return FALSE;
        for (LONG i = 0; i < got; ++i) {
            BYTE c = Fold(piece[i]);
            while (matched > 0 && c != m_pattern[matched]) matched = static_cast<size_t>(m_failure[matched]);
            if (c == m_pattern[matched]) ++matched;
            if (matched == m_pattern.size()) return TRUE;
        }
    }
}
