// Archive forms of ids and 32-bit lists (see the header).
#include "outside/vault/vault_archive.h"

#include "mfc/exceptions.h"

void VaultWriteId(CArchive& ar, const CVaultId& id) { ar.Write(id.m_szId, CVaultId::LENGTH); }

void VaultReadId(CArchive& ar, CVaultId& id) {
    char text[CVaultId::LENGTH + 1] = {};
    if (ar.Read(text, CVaultId::LENGTH) != static_cast<UINT>(CVaultId::LENGTH))
        throw CArchiveException(CArchiveException::endOfFile);
    std::memcpy(id.m_szId, text, CVaultId::LENGTH);
    id.m_szId[CVaultId::LENGTH] = '\0';
}

void VaultWriteIdArray(CArchive& ar, const CVaultIdArray& ids) {
    ar.WriteCount(static_cast<DWORD>(ids.GetSize()));
    for (const CVaultId& id : ids) VaultWriteId(ar, id);
}

void VaultReadIdArray(CArchive& ar, CVaultIdArray& ids) {
    DWORD count = ar.ReadCount();
    ids.RemoveAll();
    for (DWORD i = 0; i < count; ++i) {
        CVaultId id;
        VaultReadId(ar, id);  // a short archive throws before a huge count allocates
        ids.Add(id);
    }
}

void VaultWriteLong(CArchive& ar, int32_t value) { ar << static_cast<int>(value); }

void VaultReadLong(CArchive& ar, int32_t& value) {
    int v = 0;
    ar >> v;
    value = v;
}

void VaultWriteNumbers(CArchive& ar, const CVaultArray<int32_t>& values) {
    ar.WriteCount(static_cast<DWORD>(values.GetSize()));
    for (int32_t value : values) ar << static_cast<int>(value);
}

void VaultReadNumbers(CArchive& ar, CVaultArray<int32_t>& values) {
    DWORD count = ar.ReadCount();
    values.RemoveAll();
    for (DWORD i = 0; i < count; ++i) {
        int value = 0;
        ar >> value;
        values.Add(value);
    }
}
