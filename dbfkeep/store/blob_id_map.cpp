#include "store/blob_id_map.h"

#include <vector>

#include "store/status.h"

namespace {

std::vector<BYTE> Pairs(const CBlobIdMap::Map& map) {
    std::vector<BYTE> bytes(map.size() * 8);
    size_t at = 0;
    for (const auto& [key, id] : map) {
        BedrockPutLong(bytes.data() + at, static_cast<LONG>(key));
        BedrockPutLong(bytes.data() + at + 4, id);
        at += 8;
    }
    return bytes;
}

DALStatus StoreFailure(CBlobStore& store) { return MapBlobError(store.GetError()); }

}  // namespace

LONG CBlobIdMap::SaveNew(CBlobStore& store, const Map& map) {
    std::vector<BYTE> bytes = Pairs(map);
    return store.Append(bytes.data(), static_cast<LONG>(bytes.size()));
}

BOOL CBlobIdMap::SaveTo(CBlobStore& store, LONG id, const Map& map) {
    std::vector<BYTE> bytes = Pairs(map);
    return store.Rewrite(id, bytes.data(), static_cast<LONG>(bytes.size()));
}

BOOL CBlobIdMap::Load(CBlobStore& store, LONG id, Map& map) {
    CBedrockBuffer buffer;
    if (!store.Read(id, buffer)) return FALSE;
    const BYTE* p = buffer.GetData();
    for (UINT i = 0; i + 8 <= buffer.GetLength(); i += 8)
        map[static_cast<uint32_t>(BedrockGetLong(p + i))] = BedrockGetLong(p + i + 4);
    return TRUE;
}

LONG CBlobIdMap::Find(uint32_t key) const {
    if (auto it = m_pending.find(key); it != m_pending.end()) return it->second;
    if (auto it = m_committed.find(key); it != m_committed.end()) return it->second;
    return 0;
}

DALStatus CBlobIdMap::GetValue(CBlobStore& store, uint32_t key, CBedrockBuffer& value) const {
    LONG id = Find(key);
    if (id == 0) return DAL_ABSENT;
    return store.Read(id, value) ? DAL_OK : StoreFailure(store);
}

BOOL CBlobIdMap::HasValue(CBlobStore& store, uint32_t key) const {
    LONG id = Find(key);
    if (id == 0) return FALSE;
    CBlobReader reader(store, id);
    return reader.IsOpen() && reader.GetLength() != 0;
}

DALStatus CBlobIdMap::SetValue(CBlobStore& store, uint32_t key, const void* data, LONG length, bool pending,
                               bool* added) {
    if (added) *added = false;
    Map& map = pending ? m_pending : m_committed;
    if (auto it = map.find(key); it != map.end())
        return store.Rewrite(it->second, data, length) ? DAL_OK : StoreFailure(store);
    LONG id = store.Append(data, length);
    if (id == 0) return StoreFailure(store);
    map[key] = id;
    if (added) *added = true;
    return DAL_OK;
}

DALStatus CBlobIdMap::CommitPending(CBlobStore& store) {
    while (!m_pending.empty()) {
        auto it = m_pending.begin();
        auto committed = m_committed.find(it->first);
        if (committed != m_committed.end() && committed->second != it->second) {
            if (!store.SwapIds(committed->second, it->second)) return StoreFailure(store);
            // The pending id now names the old bytes. Once swapped the key is
            // settled; a failed delete only leaves the old bytes behind.
            LONG old = it->second;
            m_pending.erase(it);
            if (!store.Delete(old)) return StoreFailure(store);
        } else {
            m_committed[it->first] = it->second;
            m_pending.erase(it);
        }
    }
    return DAL_OK;
}

DALStatus CBlobIdMap::DropPending(CBlobStore& store) {
    while (!m_pending.empty()) {
        auto it = m_pending.begin();
        if (!store.Delete(it->second)) return StoreFailure(store);
        m_pending.erase(it);
    }
    return DAL_OK;
}

DALStatus CBlobIdMap::DeleteCommitted(CBlobStore& store) {
    while (!m_committed.empty()) {
        auto it = m_committed.begin();
        if (!store.Delete(it->second)) return StoreFailure(store);
        m_committed.erase(it);
    }
    return DAL_OK;
}

void CBlobIdMap::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(m_committed.size()));
        for (const auto& [key, id] : m_committed) ar << static_cast<unsigned>(key) << static_cast<int>(id);
    } else {
        m_committed.clear();
        DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count; ++i) {
            unsigned key = 0;
            int id = 0;
            ar >> key >> id;
            m_committed[key] = id;
        }
    }
}
