// An operation's pending writes: pieces of the old file as the operation
// changed them and the bytes it added past its end, read and written through,
// with checks of block bounds, the read-ahead of chains and early writing of
// long growth.
#include "store/blob_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "store/blob_store_internal.h"

using namespace blob_internal;

namespace {

// Writes of growth beyond this many pending bytes go to the file early, so a
// long value does not have to sit in memory whole.
constexpr size_t kTailFlushBytes = 1u << 20;

}  // namespace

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
    // A block in the view is copied from there, as are the blocks after it.
    if (readAhead <= length || !m_overlay.empty() || offset + length > m_diskSize || InMap(offset, length)) return;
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
