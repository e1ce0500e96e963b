#pragma once
// The books an exchange run keeps on record ids: id sets, incoming-to-local id
// translation, a status per incoming id, field stamps and link changes, all
// made from the framework's hash map (17 buckets, entries taken 10 at a time,
// a new entry at the head of its bucket, walks bucket by bucket from 0).
//
// The walk order is part of every archive form below (entries are stored in
// walk order), so these maps keep the framework's buckets exactly; only the
// translation and status holders grow their table, by the rule of
// GrowIdTable (17 -> 137 buckets at 69 entries, 137 -> 1097 at 549).
//
// Archive forms (the framework archive; counts in its count form):
//   CVaultIdMap     count, then per entry the id (12 characters), the byte
//   CIdPairMap      count, then per entry the incoming id, the local id
//   CIdIntMap       count, then per entry the id, the int (4 bytes, low first)
//   CFieldStampMap  count, then per entry the key and the value (4 bytes each, low first)
//   CIdLinkMap      count, then per entry the id, the stamp, the switch (4 bytes each)
// Loading does not empty the map: it sets map[key] := value for each stored
// entry, so entries the archive does not name stay, and it never rebuilds.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "mfc/archive.h"
#include "mfc/collections.h"
#include "mfc/object.h"
#include "outside/vault/vault_id.h"

// Ids hash by the id's own stable hash; the framework takes it modulo the buckets.
template <>
inline UINT mfc::HashKey<const CVaultId&>(const CVaultId& key) {
    return key.HashKey();
}

// The latest change of a link: its stamp and 1 added / 0 removed.
struct CIdLinkChange {
    uint32_t stamp = 0;
    int32_t added = 0;
    bool operator==(const CIdLinkChange&) const = default;
};

// A set of ids; only membership is asked, the byte travels with the key.
class CVaultIdMap : public CMap<CVaultId, const CVaultId&, BYTE, BYTE> {
public:
    CVaultIdMap() : CMap(10) {}
    BOOL Contains(const CVaultId& id) const {
        BYTE unused;
        return Lookup(id, unused);
    }
    // Adds the id (its byte 0 when new); nothing when it is there.
    void Add(const CVaultId& id) { (void)(*this)[id]; }
    void Serialize(CArchive& ar) override;
};

// Ids kept in the order a CVaultIdMap holding them walks them (its table's
// buckets in order, the newest first within each), without the map's
// search of a bucket on each addition, whose cost grows with the count:
// for walks over the ids of a whole table.
class CVaultIdSequence {
public:
    // Adds the id when it is not held; its place is that of its first addition.
    void Add(const CVaultId& id);
    int GetCount() const { return static_cast<int>(m_ids.size()); }
    // The ids in the map's walk order.
    std::vector<CVaultId> InWalkOrder() const;

private:
    std::vector<CVaultId> m_ids;
    std::unordered_set<std::string> m_held;
};

// Incoming id -> local id.
class CIdPairMap : public CMap<CVaultId, const CVaultId&, CVaultId, const CVaultId&> {
public:
    CIdPairMap() : CMap(10) {}
    void Serialize(CArchive& ar) override;
};

// A status per incoming id.
class CIdIntMap : public CMap<CVaultId, const CVaultId&, int32_t, int32_t> {
public:
    CIdIntMap() : CMap(10) {}
    void Serialize(CArchive& ar) override;
};

// A 32-bit key (a field id) -> a 32-bit value (a stamp, or a field id).
class CFieldStampMap : public CMap<int32_t, int32_t, uint32_t, uint32_t> {
public:
    CFieldStampMap() : CMap(10) {}
    void Serialize(CArchive& ar) override;
};

// Linked record id -> its latest link change.
class CIdLinkMap : public CMap<CVaultId, const CVaultId&, CIdLinkChange, const CIdLinkChange&> {
public:
    CIdLinkMap() : CMap(10) {}
    void Serialize(CArchive& ar) override;
};

// The table rule of the growing holders: before an insert into a map whose
// entry count is above four times its bucket count, the entries move (in walk
// order) into a fresh map with 2 x count - 1 buckets, which replaces it.
// Answers whether it rebuilt.
template <class TMap>
bool GrowIdTable(TMap*& map) {
    if (static_cast<int64_t>(map->GetHashTableSize()) * 4 >= map->GetCount()) return false;
    auto* grown = new TMap;
    grown->InitHashTable(static_cast<UINT>(2 * map->GetCount() - 1), TRUE);
    POSITION pos = map->GetStartPosition();
    while (pos) {
        typename TMap::KeyType key{};
        typename TMap::ValueType value{};
        map->GetNextAssoc(pos, key, value);
        grown->SetAt(key, value);
    }
    delete map;
    map = grown;
    return true;
}

// Holds the incoming-to-local id map through a pointer, so that the map can be
// replaced by a bigger one while the holder stays where the host found it.
class CIdTranslationMap : public CObject {
public:
    CIdTranslationMap() : m_pMap(new CIdPairMap) {}
    ~CIdTranslationMap() override { delete m_pMap; }
    CIdTranslationMap(const CIdTranslationMap&) = delete;
    CIdTranslationMap& operator=(const CIdTranslationMap&) = delete;

    // Grows the table when due, then map[incoming] := local.
    void SetAt(const CVaultId& incoming, const CVaultId& local);
    // The local id of an incoming one; FALSE when there is none.
    BOOL Lookup(const CVaultId& incoming, CVaultId& local) const { return m_pMap->Lookup(incoming, local); }
    // Exactly the owned map's archive form.
    void Serialize(CArchive& ar) override { m_pMap->Serialize(ar); }

    CIdPairMap* m_pMap;
};

// The same holder over a status per incoming id.
class CIdStatusMap : public CObject {
public:
    CIdStatusMap() : m_pMap(new CIdIntMap) {}
    ~CIdStatusMap() override { delete m_pMap; }
    CIdStatusMap(const CIdStatusMap&) = delete;
    CIdStatusMap& operator=(const CIdStatusMap&) = delete;

    void SetAt(const CVaultId& incoming, int32_t status);
    BOOL Lookup(const CVaultId& incoming, int32_t& status) const { return m_pMap->Lookup(incoming, status); }
    void Serialize(CArchive& ar) override { m_pMap->Serialize(ar); }

    CIdIntMap* m_pMap;
};

// An array of signed 32-bit ints; stored as its count, then each int (low byte first).
class CExchangeIntArray : public CArray<int32_t, int32_t> {};
