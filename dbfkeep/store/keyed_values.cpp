#include "store/keyed_values.h"

#include <algorithm>
#include <cstring>

#include "store/status.h"

namespace {
// The list lock is held for one short update; another process is given up to
// about ten seconds to finish its own.
constexpr int kListLockTries = 200;
constexpr DWORD kListLockSleepMs = 50;
}  // namespace

CKeyedValueStore::CKeyedValueStore(CBlobStore& store, std::function<bool()> inDefinitionEdit)
    : m_store(store), m_inEdit(std::move(inDefinitionEdit)) {}

DALStatus CKeyedValueStore::Failure() const { return MapBlobError(m_store.GetError()); }

DALStatus CKeyedValueStore::GetDatabaseInfo(void* destination, int* length) const {
    if (!length) return DAL_OK;
    int n = std::max(0, std::min(*length, static_cast<int>(m_info.GetLength())));
    if (destination && n > 0) std::memcpy(destination, m_info.GetData(), static_cast<size_t>(n));
    *length = n;
    return DAL_OK;
}

DALStatus CKeyedValueStore::SetDatabaseInfo(const void* data, int length) {
    if (!m_inEdit || !m_inEdit()) return DAL_BAD_STATE;
    m_info.SetData(data, length > 0 ? static_cast<UINT>(length) : 0);
    return DAL_OK;
}

DALStatus CKeyedValueStore::GetValue(uint32_t key, CBedrockBuffer& value) const {
    if (m_listId == 0 && m_values.Pending().empty()) return DAL_ABSENT;
    return m_values.GetValue(m_store, key, value);
}

int CKeyedValueStore::HasValue(uint32_t key) const {
    if (m_listId == 0 && m_values.Pending().empty()) return 0;
    return m_values.HasValue(m_store, key) ? 1 : 0;
}

DALStatus CKeyedValueStore::LockList() {
    if (m_listId == 0) return DAL_OK;
    for (int tries = 0;; ++tries) {
        if (m_store.LockId(m_listId)) return DAL_OK;
        if (tries >= kListLockTries) return Failure();
        Sleep(kListLockSleepMs);
    }
}

void CKeyedValueStore::UnlockList() {
    if (m_listId != 0) m_store.UnlockId(m_listId);
}

DALStatus CKeyedValueStore::ReloadCommitted(bool* unsaved) {
    if (unsaved) *unsaved = false;
    if (m_listId == 0) return DAL_OK;
    CBlobIdMap::Map stored;
    if (!CBlobIdMap::Load(m_store, m_listId, stored)) return Failure();
    // What is stored wins; keys only this process knows (a save that failed
    // earlier) stay and are written with the next save.
    for (const auto& [key, id] : m_values.Committed())
        if (unsaved && !stored.count(key)) *unsaved = true;
    for (const auto& [key, id] : stored) m_values.Committed()[key] = id;
    return DAL_OK;
}

DALStatus CKeyedValueStore::SaveCommitted() {
    if (m_listId != 0) return m_values.SaveTo(m_store, m_listId) ? DAL_OK : Failure();
    LONG id = m_values.SaveNew(m_store);
    if (id == 0) return Failure();
    m_listId = id;
    return DAL_OK;
}

DALStatus CKeyedValueStore::SetValue(uint32_t key, const void* data, LONG length) {
    if (m_inEdit && m_inEdit()) return m_values.SetValue(m_store, key, data, length, true);
    DALStatus status = LockList();
    if (status != DAL_OK) return status;
    bool unsaved = false;
    status = ReloadCommitted(&unsaved);
    if (status == DAL_OK) {
        // A key another process stored meanwhile is rewritten, not added twice.
        bool added = false;
        status = m_values.SetValue(m_store, key, data, length, false, &added);
        if (status == DAL_OK && (added || unsaved)) status = SaveCommitted();
    }
    UnlockList();
    return status;
}

DALStatus CKeyedValueStore::Create() {
    m_info.SetLength(0);
    m_values.Clear();
    LONG info = m_store.Append(nullptr, 0);
    if (info == 0) return Failure();
    LONG list = m_values.SaveNew(m_store);
    if (list == 0) return Failure();
    m_infoId = info;
    m_listId = list;
    return DAL_OK;
}

DALStatus CKeyedValueStore::Load() {
    DALStatus status = DAL_OK;
    if (m_infoId != 0 && !m_store.Read(m_infoId, m_info)) status = Failure();
    if (m_listId != 0 && !m_values.Load(m_store, m_listId) && status == DAL_OK) status = Failure();
    return status;
}

DALStatus CKeyedValueStore::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int>(m_infoId) << static_cast<int>(m_listId);
        return DAL_OK;
    }
    int info = 0, list = 0;
    ar >> info >> list;
    m_infoId = info;
    m_listId = list;
    return Load();
}

DALStatus CKeyedValueStore::EndEdit(BOOL commit) {
    if (!commit) {
        m_info.SetLength(0);
        m_values.Committed().clear();
        DALStatus status = Load();
        if (status != DAL_OK) return status;
        return m_values.DropPending(m_store);
    }
    DALStatus status = LockList();
    if (status != DAL_OK) return status;
    status = ReloadCommitted(nullptr);
    if (status == DAL_OK) status = m_values.CommitPending(m_store);
    if (status == DAL_OK) status = SaveCommitted();
    UnlockList();
    if (status != DAL_OK) return status;
    if (m_infoId != 0) {
        if (!m_store.Rewrite(m_infoId, m_info.GetData(), static_cast<LONG>(m_info.GetLength()))) return Failure();
    } else {
        LONG id = m_store.Append(m_info.GetData(), static_cast<LONG>(m_info.GetLength()));
        if (id == 0) return Failure();
        m_infoId = id;
    }
    return DAL_OK;
}

void CKeyedValueStore::Reset() {
    m_infoId = 0;
    m_listId = 0;
    m_info.SetLength(0);
    m_values.Clear();
}
