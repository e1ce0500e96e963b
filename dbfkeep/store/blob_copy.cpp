// The compacted copy: every id keeps its number, the free-id list its order.
#include "store/blob_store.h"

#include <cstdint>
#include <set>
#include <vector>

#include "store/blob_store_internal.h"

using namespace blob_internal;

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
    if (!target.Sync()) return failWith(target.GetError());
    target.Close();
    return TRUE;
}
