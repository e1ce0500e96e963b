// Entries of ids: found in the flat table or the id tree (which grows when
// asked), read, written, and given a new chain.
#include "store/blob_store.h"

#include "store/blob_store_internal.h"

using namespace blob_internal;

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
