// The public operations on values, each one whole-file access.
#include "store/blob_store.h"

#include <algorithm>
#include <new>
#include <vector>

#include "store/blob_store_internal.h"

using namespace blob_internal;

// The new id is only provisional until the access ends: the outermost EndAccess writes the pending
// changes and can still fail, so errors are settled after it and a failure then turns the id into
// 0.
LONG CBlobStore::Append(const void* data, LONG length) {
    ClearError();
    LONG id = 0;
    if (length < 0) {
        SetFileError(BLOB_FILE_SIZE);
    } else if (BeginAccess()) {
        {
            // The inner scope makes the writer's destructor run before EndAccess, so a chain that
            // was never installed is given up while the store is still locked.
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
                    // The buffer is resized before any byte is read, so after a failed read its
                    // old contents cannot be relied on.
                    buffer.SetLength(static_cast<UINT>(length));
                } catch (const std::bad_alloc&) {
                    SetStoreError(BLOB_ERR_FILE);
                }
                // An empty value succeeds without a read; for others a short count is a failure.
                if (!Failed()) ok = length == 0 || reader.Read(buffer.GetData(), length) == length;
            }
        }
        EndAccess();
    }
    // An offset outside the file met while reading is reported as a broken chain; an earlier store
    // error keeps its own code.
    FinishErrors(BLOB_ERR_CHAIN);
    return ok && !Failed();
}

// Writes the complete new chain first and only then points the id at it. There is no check here
// that the id already holds a value, unlike in Overwrite and Delete.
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

BOOL CBlobStore::Overwrite(LONG id, LONG offset, const void* data, LONG length) {
    ClearError();
    if (id <= 0) {
        SetStoreError(BLOB_ERR_BAD_ID);
        return FALSE;
    }
    if (offset < 0 || length < 0) {
        SetFileError(BLOB_FILE_SIZE);
        FinishErrors(BLOB_ERR_FILE);
        return FALSE;
    }
    if (BeginAccess()) {
        DWORD at = FindEntry(id, false);
        DWORD size = 0, first = 0;
        // The sum is taken in 64 bits, since two valid LONGs such as 2000000000 and 2000000000
        // would overflow 32.
        const int64_t stop = static_cast<int64_t>(offset) + length;
        if (!at || !ReadEntry(at, &size, &first)) {
            RangeAs(BLOB_ERR_RANGE);
            // A lookup that failed without recording any error means the id simply has no entry.
            if (!Failed()) SetStoreError(BLOB_ERR_BAD_ID);
        } else if (size == 0 && first == 0) {
            SetStoreError(BLOB_ERR_BAD_ID);
        } else if (stop > static_cast<int64_t>(size) || size > m_size) {
            SetFileError(BLOB_FILE_SIZE);
        } else {
            // The blocks are walked as a reader walks them; each piece of the
            // range goes to its own block's payload.
            const BYTE* in = static_cast<const BYTE*>(data);
            // Up to 256 bytes lie in one block without a link; in longer values the last four
            // bytes of a block are kept for the link.
            const bool linked = size > static_cast<DWORD>(BLOB_SHORT_LIMIT);
            int64_t position = 0;
            DWORD block = first;
            for (LONG blockSize : BlobChainLayout(static_cast<LONG>(size))) {
                if (position >= stop) break;
                const DWORD s = static_cast<DWORD>(blockSize);
                // Blocks before the range are checked too, because their links lead to it. Pieces
                // already written are only pending, and the recorded error makes EndAccess drop
                // them.
                if (!CheckBlock(block, s)) {
                    RangeAs(BLOB_ERR_CHAIN);
                    break;
                }
                const int64_t payload = std::min<int64_t>(s - (linked ? 4 : 0), size - position);
                // Clips the range to this block. With size 5000, offset 4090 and length 10, the
                // first block holds bytes 0 to 4091 and takes two bytes at block + 4090; the other
                // eight continue from in + 2 in what follows.
                const int64_t from = std::max<int64_t>(offset, position);
                const int64_t to = std::min<int64_t>(stop, position + payload);
                if (from < to && !WriteAt(block + static_cast<DWORD>(from - position), in + (from - offset),
                                          static_cast<DWORD>(to - from)))
                    break;
                position += payload;
                DWORD next = 0;
                // The link is read only while part of the range is still ahead, so the chain is
                // not followed past it.
                if (position < stop && linked && !ReadWord(block + s - 4, &next)) break;
                block = next;
            }
        }
        EndAccess();
    }
    FinishErrors(BLOB_ERR_CHAIN);
    // Success is judged by the error fields alone, so a step that fails has to record an error.
    return !Failed();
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
            // This also stops a second delete from listing the same id twice for reuse.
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

// Only the two entries change places; the blocks stay where they are, so the cost does not depend
// on the values' lengths. Equal ids leave the entry as it was.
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
            // If the second write fails, the first needs no undoing here, as both are pending
            // until EndAccess.
            RangeAs(BLOB_ERR_RANGE);
        }
        EndAccess();
    }
    FinishErrors(BLOB_ERR_FILE);
    return !Failed();
}
