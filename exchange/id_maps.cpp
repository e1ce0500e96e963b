/*
 * Writes and reads the id and field maps through an archive, and puts a sequence of ids into the
 * order such a map walks them. One template serves the five Serialize methods: it handles a count
 * and then the entries, and each map hands it a pair of functions for one entry. The archive does
 * not name the fields, so both functions of a pair must take them in the same order and widths.
 * The two holders' SetAt methods instead insert through a table that may grow first.
 */
#include "exchange/id_maps.h"

#include <algorithm>

#include "outside/vault/vault_archive.h"

namespace {

void WriteWord(CArchive& ar, uint32_t value) { ar << static_cast<unsigned>(value); }

uint32_t ReadWord(CArchive& ar) {
    unsigned value = 0;
    ar >> value;
    return value;
}

// Stores every entry in walk order, or loads each stored entry over the map
// as it stands.
template <class TMap, class WriteEntry, class ReadEntry>
void SerializeMap(CArchive& ar, TMap& map, WriteEntry write, ReadEntry read) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(map.GetCount()));
        POSITION pos = map.GetStartPosition();
        while (pos) {
            typename TMap::KeyType key{};
            typename TMap::ValueType value{};
            map.GetNextAssoc(pos, key, value);
            write(key, value);
        }
    } else {
        const DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count; ++i) {
            typename TMap::KeyType key{};
            typename TMap::ValueType value{};
            // An entry goes into the map only once it is read whole, so an archive that ends
            // midway leaves the entries before the cut in place. A key stored twice keeps the
            // later value.
            read(key, value);
            map.SetAt(key, value);
        }
    }
}

}  // namespace

void CVaultIdMap::Serialize(CArchive& ar) {
    SerializeMap(
        ar, *this,
        [&](const CVaultId& key, BYTE value) {
            VaultWriteId(ar, key);
            ar << value;
        },
        [&](CVaultId& key, BYTE& value) {
            VaultReadId(ar, key);
            ar >> value;
        });
}

void CIdPairMap::Serialize(CArchive& ar) {
    SerializeMap(
        ar, *this,
        [&](const CVaultId& key, const CVaultId& value) {
            VaultWriteId(ar, key);
            VaultWriteId(ar, value);
        },
        [&](CVaultId& key, CVaultId& value) {
            VaultReadId(ar, key);
            VaultReadId(ar, value);
        });
}

void CIdIntMap::Serialize(CArchive& ar) {
    SerializeMap(
        ar, *this,
        [&](const CVaultId& key, int32_t value) {
            VaultWriteId(ar, key);
            VaultWriteLong(ar, value);
        },
        [&](CVaultId& key, int32_t& value) {
            VaultReadId(ar, key);
            VaultReadLong(ar, value);
        });
}

void CFieldStampMap::Serialize(CArchive& ar) {
    SerializeMap(
        ar, *this,
        [&](int32_t key, uint32_t value) {
            VaultWriteLong(ar, key);
            WriteWord(ar, value);
        },
        [&](int32_t& key, uint32_t& value) {
            VaultReadLong(ar, key);
            value = ReadWord(ar);
        });
}

void CIdLinkMap::Serialize(CArchive& ar) {
    SerializeMap(
        ar, *this,
        [&](const CVaultId& key, const CIdLinkChange& value) {
            VaultWriteId(ar, key);
            WriteWord(ar, value.stamp);
            VaultWriteLong(ar, value.added);
        },
        [&](CVaultId& key, CIdLinkChange& value) {
            VaultReadId(ar, key);
            value.stamp = ReadWord(ar);
            VaultReadLong(ar, value.added);
        });
}

// Growth is settled on the entries held before this insert: the 69th id still finds 17 buckets,
// and the 70th first moves the others into 137.
void CIdTranslationMap::SetAt(const CVaultId& incoming, const CVaultId& local) {
    (void)GrowIdTable(m_pMap);
    m_pMap->SetAt(incoming, local);
}

void CIdStatusMap::SetAt(const CVaultId& incoming, int32_t status) {
    (void)GrowIdTable(m_pMap);
    m_pMap->SetAt(incoming, status);
}

// ------------------------------------------------------------------ id sequence

void CVaultIdSequence::Add(const CVaultId& id) {
    // An id added again keeps its first place, just as setting a key again does not move it in a
    // map.
    if (m_held.emplace(id.GetText(), CVaultId::LENGTH).second) m_ids.push_back(id);
}

std::vector<CVaultId> CVaultIdSequence::InWalkOrder() const {
    // The model is a map at its default table size; one with another bucket count would walk
    // differently.
    const UINT buckets = CVaultIdMap().GetHashTableSize();
    struct Placed {
        UINT bucket;
        size_t added;
    };
    std::vector<Placed> placed;
    placed.reserve(m_ids.size());
    for (size_t i = 0; i < m_ids.size(); ++i) placed.push_back({mfc::HashKey<const CVaultId&>(m_ids[i]) % buckets, i});
    // A map puts each new key at the head of its bucket, so within a bucket the later id comes
    // first. Ids A, B, C and D in buckets 5, 6, 14 and 5 come out as D, A, B, C.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.bucket != b.bucket ? a.bucket < b.bucket : a.added > b.added;
    });
    std::vector<CVaultId> ordered;
    ordered.reserve(placed.size());
    for (const Placed& p : placed) ordered.push_back(m_ids[p.added]);
    return ordered;
}
