// Ids: pages of freed ids, oldest page first, and issuing an id, reused from
// that list or the next after the highest.
#include "store/blob_store.h"

#include <cstring>

#include "store/blob_store_internal.h"

using namespace blob_internal;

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
