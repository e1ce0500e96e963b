/*
 * Archives two collections as a count followed by their elements, in the same order both ways.
 */
#include "exchange/sync_id_collections.h"

#include "outside/vault/vault_archive.h"

void CNumberFlagMap::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetStartPosition(); pos;) {
            DWORD number;
            BYTE flag;
            GetNextAssoc(pos, number, flag);
            // Stored as signed and cast back on loading, so 0xFFFFFFFF travels as -1 and returns
            // unchanged.
            VaultWriteLong(ar, static_cast<int32_t>(number));
            ar << flag;
        }
        return;
    }
    const DWORD count = ar.ReadCount();
    for (DWORD i = 0; i < count; ++i) {
        int32_t number = 0;
        BYTE flag = 0;
        VaultReadLong(ar, number);
        ar >> flag;
        SetAt(static_cast<DWORD>(number), flag);
    }
}

void CIntPairArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
    } else {
        // The array must have its full size before SerializeElements reads into GetData.
        SetSize(static_cast<int>(ar.ReadCount()));
    }
    SerializeElements(ar, GetData(), GetSize());
}
