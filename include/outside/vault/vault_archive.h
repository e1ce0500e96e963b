#pragma once
// Archive forms of ids and of 32-bit lists.
//   id:        its 12 characters, no length and no terminator
//   id array:  the framework's element count, then each id
//   32-bit list: the framework's element count, then each value, least
//              significant byte first
//   32-bit value: its four bytes, least significant first
// Loading past the end throws the framework's end-of-file archive exception.
#include "mfc/archive.h"
#include "outside/vault/vault_lists.h"

void VaultWriteId(CArchive& ar, const CVaultId& id);
void VaultReadId(CArchive& ar, CVaultId& id);
void VaultWriteIdArray(CArchive& ar, const CVaultIdArray& ids);
void VaultReadIdArray(CArchive& ar, CVaultIdArray& ids);
void VaultWriteLong(CArchive& ar, int32_t value);
void VaultReadLong(CArchive& ar, int32_t& value);
void VaultWriteNumbers(CArchive& ar, const CVaultArray<int32_t>& values);
void VaultReadNumbers(CArchive& ar, CVaultArray<int32_t>& values);
