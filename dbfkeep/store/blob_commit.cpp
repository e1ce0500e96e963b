// The end of a writing operation: its gathered writes reach the file growth
// first and header last, and the old bytes are put back when a write fails.
#include "store/blob_store.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "store/blob_store_internal.h"

using namespace blob_internal;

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
