/*
 * Translates 32-bit numbers into vault ids and keeps the pairs in a map, so that a number goes on
 * naming the same id. A lookup tries the map first and the database second, and ids or numbers
 * made here enter the map at once. The map can be stored in an archive and loaded again.
 */
#include "exchange/number_resolver.h"

#include <cstring>
#include <memory>

#include "outside/vault/vault_archive.h"
#include "strata/strata.h"
#include "sync_internal.h"

// The layout is a count followed by number and id pairs, and both branches must keep that order.
// Loading adds to the entries already in the map.
void CNumberIdMap::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetStartPosition(); pos;) {
            DWORD number;
            CVaultId id;
            GetNextAssoc(pos, number, id);
            VaultWriteLong(ar, static_cast<int32_t>(number));
            VaultWriteId(ar, id);
        }
        return;
    }
    const DWORD count = ar.ReadCount();
    for (DWORD i = 0; i < count; ++i) {
        int32_t number = 0;
        CVaultId id;
        VaultReadLong(ar, number);
        VaultReadId(ar, id);
        SetAt(static_cast<DWORD>(number), id);
    }
}

// A number found through the database is entered in the map, so the record is opened once for it;
// a failure leaves the map as it was.
int CNumberIdResolver::ResolveNumber(int kind, uint32_t number, CVaultId& out) {
    if (m_map.Lookup(number, out)) return 1;
    CVaultId id;
    id.SetNumber(number);
    std::unique_ptr<CDalRecord> record = sync_internal::MakeKindRecord(m_pDatabase, kind);
    // The unique id is the record's key: it opens on the record that has it or not at all.
    if (!record || id.IsNull() || record->Init(id.GetText(), nullptr, nullptr) != 0) return 0;
    out = record->GetRecordIdValue();
    m_map.SetAt(number, out);
    return 1;
}

void CNumberIdResolver::NewIdForNumber(uint32_t number, CVaultId& out) {
    const CVaultId generated(TRUE);
    CVaultId fromNumber;
    fromNumber.SetNumber(number);
    // Characters 0 to 5 come from the number's own key and 6 to 11 from the generated id.
    char key[CVaultId::LENGTH + 1];
    std::memcpy(key, fromNumber.GetText(), 6);
    std::memcpy(key + 6, generated.GetText() + 6, 6);
    key[CVaultId::LENGTH] = '\0';
    out.SetKey(key);
    m_map.SetAt(number, out);
}

uint32_t CNumberIdResolver::NewNumber() {
    CVaultId id(TRUE);
    CVaultId known;
    // A number that names another id already would send its references astray.
    while (m_map.Lookup(id.HashKey(), known)) id.Generate();
    const uint32_t number = id.HashKey();
    // Entered before it is returned, so that the next call cannot hand out the same number.
    m_map.SetAt(number, id);
    return number;
}
