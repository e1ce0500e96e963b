/*
 * Default bodies for the calls through which a database's parts reach its objects. Those with work
 * to do look up the borrowed pointers afresh on every call and forward to the object found; a null
 * pointer gives a harmless result instead, such as null, false, an empty name or DAL_OK. Nothing
 * here owns or caches an object.
 */
#include "store/services.h"

#include <cstring>

#include "store/blob_store.h"
#include "store/shared_status.h"
#include "store/table_files.h"
#include "store/user_list.h"

CBlobStore* CDbfServices::OpenBlobStore() const {
    return blobStore != nullptr && blobStore->IsOpen() ? blobStore : nullptr;
}

xbase::DataFile* CDbfServices::TableDataFile(int tableIndex) const {
    if (tableFiles == nullptr) return nullptr;
    CDbfDataSlot* slot = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)tableFiles->GetTableFiles(tableIndex, nullptr, &slot, nullptr);
    return slot != nullptr ? slot->get() : nullptr;
}

void CDbfServices::AddPrivateRecord(const CVaultId& id, int32_t recordNumber) {
    // Adding an id already in the map replaces its record number.
    if (privateRecordMap != nullptr) (*privateRecordMap)[std::string(id.GetText(), CVaultId::LENGTH)] = recordNumber;
}

void CDbfServices::RemovePrivateRecord(const CVaultId& id) {
    if (privateRecordMap != nullptr) privateRecordMap->erase(std::string(id.GetText(), CVaultId::LENGTH));
}

bool CDbfServices::IsPrivateRecord(const char* id, int32_t recordNumber) const {
    if (!id || privateRecordMap == nullptr) return false;
    // The length is bounded, so an id without a NUL in its first LENGTH characters is not read
    // past them.
    auto it = privateRecordMap->find(std::string(id, strnlen(id, CVaultId::LENGTH)));
    // Both must match: with the id stored under 7, asking for 8 gives false.
    return it != privateRecordMap->end() && it->second == recordNumber;
}

void CDbfServices::SetBulkUpdateFlags(int flags) {
    if (bulkUpdateFlags != nullptr) *bulkUpdateFlags = static_cast<uint32_t>(flags);
}

int CDbfServices::OnFieldValueKeyAdded(CDbfSchema&, int32_t) { return DAL_OK; }

DALStatus CDbfServices::MarkUserContactRecord(const CVaultId&, int) { return DAL_ERROR; }

void CDbfServices::NotifyTablesChanged(int) {}

void CDbfServices::RefreshRelationTags(int tableIndex) {
    // Refreshes the tags that are open: always DAL_OK.
    if (tableFiles != nullptr) (void)tableFiles->RefreshRelationTags(tableIndex);
}

bool CDbfServices::LockUserListBlob() {
    const LONG id = userList != nullptr ? userList->GetListBlobId() : 0;
    // False covers both a refused lock and no list blob to lock.
    return id > 0 && blobStore != nullptr && blobStore->LockId(id) != FALSE;
}

void CDbfServices::UnlockUserListBlob() {
    // The id is fetched again, not kept from the lock, so it must not change in between.
    const LONG id = userList != nullptr ? userList->GetListBlobId() : 0;
    if (id > 0 && blobStore != nullptr) blobStore->UnlockId(id);
}

CString CDbfServices::GetCurrentUserName() { return currentUser != nullptr ? currentUser->GetName() : CString(); }

int CDbfServices::GetCurrentUserId(CVaultId& id) {
    // Succeeds with the caller's id left untouched.
    if (currentUser == nullptr) return DAL_OK;
    CVaultUserInfo info;
    const int status = currentUser->GetInfo(info, 0x04);
    // Assigned even when GetInfo fails, so check the status before using the id.
    id = info.m_recordId;
    return status;
}

DALStatus CDbfServices::IncrementTableCounter(int tableIndex) {
    return sharedStatus != nullptr ? sharedStatus->IncrementCounter(tableIndex) : DAL_OK;
}
