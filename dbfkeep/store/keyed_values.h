#pragma once
// The database's keyed values and its information block, kept in the blob store.
// Two blob ids lead to everything: the information blob and the list blob (the
// committed key -> blob id map); the definition file records both (items 7, 8).
// During a definition edit new values are pending and become stored only when
// the edit ends with saving.
#include <cstdint>
#include <functional>

#include "mfc/archive.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "store/blob_id_map.h"
#include "store/blob_store.h"

class CKeyedValueStore {
public:
    // `inDefinitionEdit` answers whether the owning database is in its
    // definition-edit state.
    CKeyedValueStore(CBlobStore& store, std::function<bool()> inDefinitionEdit);

    // Copies the smaller of *length and the block's length; *length becomes it.
    DALStatus GetDatabaseInfo(void* destination, int* length) const;
    // Only during a definition edit (else DAL_BAD_STATE); stored when it is saved.
    DALStatus SetDatabaseInfo(const void* data, int length);

    DALStatus GetValue(uint32_t key, CBedrockBuffer& value) const;
    DALStatus SetValue(uint32_t key, const void* data, LONG length);
    DALStatus SetValue(uint32_t key, const CBedrockBuffer& value) {
        return SetValue(key, value.GetData(), static_cast<LONG>(value.GetLength()));
    }
    [[nodiscard]] int HasValue(uint32_t key) const;

    // At database creation: an empty information block and an empty key list.
    DALStatus Create();
    // Reads both blobs (those with an id) back; the first failure is returned.
    DALStatus Load();
    // Items 7 and 8 of the definition file. Loading then reads the blobs; its
    // status is returned so that the caller can mark the load incomplete.
    DALStatus Serialize(CArchive& ar);
    // Ends a definition edit, saving (commit) or dropping the pending values.
    DALStatus EndEdit(BOOL commit);
    // At database close.
    void Reset();

    LONG GetInfoBlobId() const { return m_infoId; }
    LONG GetListBlobId() const { return m_listId; }
    void SetBlobIds(LONG infoId, LONG listId) {
        m_infoId = infoId;
        m_listId = listId;
    }
    const CBedrockBuffer& GetInfoBlock() const { return m_info; }
    const CBlobIdMap& GetMap() const { return m_values; }

private:
    // The list blob is shared by every process: a save takes its lock, reads it
    // again and merges this process's map into it, so no other key is lost.
    DALStatus LockList();
    void UnlockList();
    DALStatus ReloadCommitted(bool* unsaved);
    DALStatus SaveCommitted();
    DALStatus Failure() const;

    CBlobStore& m_store;
    std::function<bool()> m_inEdit;
    CBedrockBuffer m_info;
    LONG m_infoId = 0;
    LONG m_listId = 0;
    CBlobIdMap m_values;
};
