#pragma once
// Record ids as 32-bit numbers, for data sources that cannot carry the
// 12-character ids: an id's number is its hash key, and a number not seen
// before is looked for in the database (the id of the number) or given a new
// id. The pairs of one transfer are kept in a CNumberIdMap.
#include <cstdint>

#include "mfc/collections.h"
#include "outside/vault/vault_id.h"

class CDalDatabase;

// Number -> id (17 buckets, key >> 4, blocks of 10). Archive form: the
// count, then per entry the number (4 bytes, low first) and the id.
class CNumberIdMap : public CMap<DWORD, DWORD, CVaultId, const CVaultId&> {
public:
    CNumberIdMap() : CMap(10) {}
    void Serialize(CArchive& ar) override;
};

class CNumberIdResolver {
public:
    explicit CNumberIdResolver(CDalDatabase* database) : m_pDatabase(database) {}
    CNumberIdResolver(const CNumberIdResolver&) = delete;
    CNumberIdResolver& operator=(const CNumberIdResolver&) = delete;

    // 1 with the id of a number known here or of a record of the kind whose
    // id is the number's id (then remembered); 0 when there is none.
    int ResolveNumber(int kind, uint32_t number, CVaultId& out);
    // A new id for a number without a record: the number's id's first six
    // characters and a generated id's last six; remembered.
    void NewIdForNumber(uint32_t number, CVaultId& out);
    // A newly generated id's number, the id remembered under it; an id whose
    // number is taken already is generated again.
    uint32_t NewNumber();
    // The id's hash key (the map is not asked).
    void NumberOfId(const CVaultId& id, uint32_t& out) const { out = id.HashKey(); }

    CNumberIdMap& GetMap() { return m_map; }

private:
    CDalDatabase* m_pDatabase;
    CNumberIdMap m_map;
};
