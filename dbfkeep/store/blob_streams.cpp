// Streams: the pump between two, the reader that walks a value's chain and
// the writer that builds one and installs it under an id.
#include "store/blob_store.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "store/blob_store_internal.h"

using namespace blob_internal;

// Answers the bytes the sink took, which is less than n when the source ends or the sink takes a
// short piece. In that second case the source has already moved past the returned count.
LONG BlobPump(CBlobStream& source, CBlobStream& sink, LONG n) {
    BYTE piece[BLOB_PAGE_SIZE];
    LONG moved = 0;
    while (moved < n) {
        LONG want = std::min<LONG>(BLOB_PAGE_SIZE, n - moved);
        LONG got = source.Transfer(piece, want);
        if (got <= 0) break;
        LONG taken = sink.Transfer(piece, got);
        // A negative answer from the sink must not lower the count of bytes already moved.
        moved += std::max<LONG>(taken, 0);
        if (taken != got) break;
    }
    return moved;
}

// Finds the entry and plans the chain, but reads no value bytes. The access begun here lasts until
// the destructor, so it spans every Read. On a failure m_open stays unset and Read answers 0.
CBlobReader::CBlobReader(CBlobStore& store, LONG id) : m_store(store) {
    // Inside an enclosing lock the error belongs to the outer operation and must survive.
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
        // An error the lookup has already recorded is kept; the bad id is reported just when there
        // is none.
        if (!store.Failed()) store.SetStoreError(BLOB_ERR_BAD_ID);
    } else if (length == 0 && first == 0) {
        // Both words zero mark an id without a value. An empty value is different: the writer
        // stores it with length 0 and first block 1.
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
    // The block sizes follow from the length alone, so the chain itself needs to hold no more than
    // links.
    m_layout = BlobChainLayout(m_length);
    m_nextOffset = first;
    m_open = true;
}

CBlobReader::~CBlobReader() {
    if (m_access) m_store.EndAccess();
}

// Counts the bytes from the current block to the end of the chain, links included. With blocks of
// 4096, 4096 and 512 left it is 8704; on the last block it is 0, as nothing follows.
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
    // In a value above the short limit each block gives its last 4 bytes to the link. A short
    // value is a single block without one.
    bool linked = m_length > BLOB_SHORT_LIMIT;
    LONG payload = std::min<LONG>(static_cast<LONG>(size) - (linked ? 4 : 0), m_length - m_position);
    if (!m_store.CheckBlock(at, size)) {
        m_store.RangeAs(BLOB_ERR_CHAIN);
        m_store.FinishErrors(BLOB_ERR_CHAIN);
        return false;
    }
    m_store.PrepareReadAhead(at, size, Ahead());
    // The last block's link leads nowhere and is not read. Another linked block
    // that neither the read-ahead nor the view holds is read whole, link and
    // all, in one go.
    const bool last = m_blockIndex + 1 >= m_layout.size();
    DWORD next = 0;
    bool ok;
    if (!linked || last) {
        ok = m_store.ReadAt(at, out, static_cast<DWORD>(payload));
    } else if (m_store.InReadAhead(at, size) || m_store.InMap(at, size)) {
        ok = m_store.ReadAt(at, out, static_cast<DWORD>(payload)) && m_store.ReadWord(at + size - 4, &next);
    } else {
        m_block.resize(size);
        ok = m_store.ReadAt(at, m_block.data(), size);
        if (ok) {
            std::memcpy(out, m_block.data(), static_cast<size_t>(payload));
            next = Get32(m_block.data() + size - 4);
        }
    }
    if (!ok) {
        m_store.FinishErrors(BLOB_ERR_CHAIN);
        return false;
    }
    // The state moves on only after the whole block was read. The zeroed block counters tell Read
    // that m_block holds nothing to hand out, even if it was used as scratch space above.
    m_nextOffset = next;
    ++m_blockIndex;
    m_position += payload;
    m_blockPayload = m_blockPosition = 0;
    return true;
}

// Loads a block into m_block for a caller that wants just part of it. Unlike DirectBlock it leaves
// m_position alone; Read advances that as it copies bytes out. False means a failed read or no
// block left.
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
    // Read calls this once the previous block is used up, so m_position is the start of this
    // block's payload.
    m_blockPayload = std::min<LONG>(room, m_length - m_position);
    m_blockPosition = 0;
    m_nextOffset = linked ? Get32(m_block.data() + size - 4) : 0;
    ++m_blockIndex;
    return true;
}

// May answer fewer bytes than asked at the end of the value or on a failure; bytes copied before
// the failure still count. After a failure further calls answer 0, so callers check Failed().
LONG CBlobReader::Read(void* buffer, LONG n) {
    if (!m_open || m_failed || n <= 0) return 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    LONG done = 0;
    while (done < n && m_position < m_length) {
        if (m_blockPosition >= m_blockPayload && m_blockIndex < m_layout.size()) {
            LONG room = m_layout[m_blockIndex] - (m_length > BLOB_SHORT_LIMIT ? 4 : 0);
            // A block that fits whole into the caller's space skips m_block. With payloads of
            // 4092, a read of 5000 takes 4092 directly and the other 908 through NextBlock, whose
            // remainder serves the next call.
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

// Two page buffers are needed because a block ends in the offset of its successor. m_gather
// collects new bytes while m_held keeps the last full page back until that offset is known.
CBlobWriter::CBlobWriter(CBlobStore& store) : m_store(store), m_gather(BLOB_PAGE_SIZE, 0), m_held(BLOB_PAGE_SIZE, 0) {
    if (store.m_lockDepth == 0) store.ClearError();
    m_access = store.BeginAccess();
    if (!m_access) m_failed = true;
}

// A writer that was never installed gives its blocks back, and this has to happen before the
// access ends.
CBlobWriter::~CBlobWriter() {
    if (!m_done) Abandon();
    if (m_access) m_store.EndAccess();
}

bool CBlobWriter::PutLink(std::vector<BYTE>& block, DWORD next) {
    Put32(block.data() + block.size() - 4, next);
    return true;
}

// Allocates a place for the full page in m_gather, which lets the held page before it be linked
// and written. The new page then becomes the held one and is not on disk yet.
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
    // The swap saves a copy and leaves old page bytes in m_gather, so from here on only its first
    // m_gathered bytes are meaningful.
    std::swap(m_held, m_gather);
    m_heldOffset = at;
    m_haveHeld = true;
    m_gathered = 0;
    return true;
}

BOOL CBlobWriter::Write(const void* data, LONG n) {
    if (m_failed || m_done || m_finished) return FALSE;
    // The sum is formed in 64 bits, as two large LONG values could overflow before the comparison.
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

// Writes what Write has left in memory, so that the chain is complete before an id points to it.
// There are four cases: empty, one short block, an exact number of full pages, and a tail of
// smaller blocks.
bool CBlobWriter::Finish() {
    if (m_finished) return true;
    m_finished = true;
    if (m_length == 0) {
        // A nonzero first block with length 0 tells an empty value from an unused entry; no block
        // is allocated for it.
        m_first = 1;
        return true;
    }
    if (m_length <= BLOB_SHORT_LIMIT) {
        LONG size = BLOB_SIZE_CLASSES[BlobClassOf(m_length)];
        DWORD at = m_store.Allocate(m_length);
        if (!at) return false;
        m_blocks.emplace_back(at, size);
        // The block may be larger than the value, so the rest is cleared before it goes to the
        // file.
        std::memset(m_gather.data() + m_length, 0, static_cast<size_t>(size - m_length));
        m_first = at;
        return m_store.WriteBlock(at, m_gather.data(), static_cast<DWORD>(size));
    }
    // The value ended exactly on a page, so the held page is the last block and its link is 0.
    if (m_gathered == 0) {
        PutLink(m_held, 0);
        return m_store.WriteBlock(m_heldOffset, m_held.data(), BLOB_PAGE_SIZE);
    }
    std::vector<LONG> sizes;
    // Splits the remaining bytes into block sizes, each of which includes 4 bytes for a link.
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
            // The next block is allocated before this one is written, because its offset goes into
            // this one's link.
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

// The entry is set last, after all blocks are written. Once m_done is set the blocks belong to the
// id, and the destructor no longer frees them.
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
    // The id is taken only after the chain is written, so a failure in Finish uses up no id.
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
    // Set first, so that a second call, or the destructor after an explicit call, does not free
    // the blocks twice. It also makes later Write and Install calls fail.
    m_done = true;
    // After a failure the whole operation is dropped anyway; otherwise the
    // blocks go back to their free lists.
    if (m_store.Failed() || !m_access) return;
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) m_store.FreeBlock(it->first, it->second);
    m_blocks.clear();
}
