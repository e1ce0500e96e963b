/*
 * Holds one user of the list: the fields of its record blob, and its keyed values, which lie in
 * blobs of their own found through a value list blob. Name, texts and data change only while the
 * list has an edit open; Commit then turns what is pending into committed state, and DropPending
 * throws it away. SetValue also works without an edit: it makes sure a value list exists, locks
 * it, merges what is stored, and saves at once. Two locks are involved, the security lock for
 * records and a lock on the list id for values.
 */
#include <cstring>
#include <new>
#include <string>

#include "store/blob_store.h"
#include "store/lock_manager.h"
#include "store/status.h"
#include "store/user_list.h"

namespace {

// The keyed-value list of a user is held locked only for one merge and save;
// another process is given about ten seconds to finish its own.
constexpr int kValueLockTries = 200;
// 200 tries have 199 pauses between them, which makes 9.95 seconds.
constexpr DWORD kValueLockWaitMs = 50;

// Meant for use after a failed call: a store error that maps to DAL_OK becomes DAL_ERROR, so a
// failure cannot be returned as success. Call it before the next store call.
DALStatus Failure(CBlobStore& store) {
    DALStatus mapped = MapBlobError(store.GetError());
    return mapped == DAL_OK ? DAL_ERROR : mapped;
}

// Gives, with | for the separator, Ann|pw|000000000042|7|data. The texts are not escaped, so
// callers must keep the separator out of them; the data block comes last and may hold any bytes. A
// user without a value list gets "0".
CBedrockBuffer RecordBytes(const CString& name, const CString& secondText, const CVaultId& id, LONG listId,
                           const CBedrockBuffer& data) {
    CBedrockBuffer record;
    CString number;
    number.Format("%d", static_cast<int>(listId));
    record.Append(name.GetString(), static_cast<UINT>(name.GetLength()));
    record.AppendChar(USER_SEPARATOR);
    record.Append(secondText.GetString(), static_cast<UINT>(secondText.GetLength()));
    record.AppendChar(USER_SEPARATOR);
    record.Append(id.GetText(), CVaultId::LENGTH);
    record.AppendChar(USER_SEPARATOR);
    record += number;
    record.AppendChar(USER_SEPARATOR);
    record.Append(data.GetData(), data.GetLength());
    return record;
}

}  // namespace

CDbfUser::CDbfUser(CDbfUserList& list) : m_list(&list) {}

CBlobStore& CDbfUser::Store() const { return m_list->Store(); }

// Finds the first four separators and takes the rest as data. For Ann|pw|000000000042|7|x the
// parts start at 0, 4, 7, 20 and 22. The outputs are written only once all four are found, so a
// damaged record leaves them untouched.
bool CDbfUser::ParseRecord(const BYTE* bytes, size_t length, CString& name, CString& secondText, CVaultId& id,
                           LONG& listId, CBedrockBuffer& data) {
    const char* p = reinterpret_cast<const char*>(bytes);
    size_t starts[5] = {};
    size_t ends[4] = {};
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        // After a separator in the last byte, at equals length and there is nothing left to
        // search.
        const void* sep = at < length ? std::memchr(p + at, USER_SEPARATOR, length - at) : nullptr;
        if (!sep) return false;
        starts[part] = at;
        ends[part] = static_cast<size_t>(static_cast<const char*>(sep) - p);
        at = ends[part] + 1;
    }
    starts[4] = at;
    name = CString(p + starts[0], static_cast<int>(ends[0] - starts[0]));
    secondText = CString(p + starts[1], static_cast<int>(ends[1] - starts[1]));
    std::string idText(p + starts[2], ends[2] - starts[2]);
    id.SetKey(idText.c_str());
    listId = BedrockTextToLong(p + starts[3], static_cast<int>(ends[3] - starts[3]));
    // A record that ends with its fourth separator is valid and has an empty data block.
    data.SetData(length > starts[4] ? bytes + starts[4] : nullptr, static_cast<UINT>(length - starts[4]));
    return true;
}

// Uses the committed data block, so a pending one is included only after Commit has taken it over.
CBedrockBuffer CDbfUser::BuildRecord() const { return RecordBytes(m_name, m_secondText, m_recordId, m_listId, m_data); }

DALStatus CDbfUser::ReadRecord(LONG recordId) {
    m_loaded = false;
    CBedrockBuffer record;
    if (!Store().Read(recordId, record)) return Failure(Store());
    LONG listId = 0;
    if (!ParseRecord(record.GetData(), record.GetLength(), m_name, m_secondText, m_recordId, listId, m_data)) {
        return DAL_NOT_DATA_FILE;
    }
    m_listId = listId;
    m_pendingData.SetLength(0);
    m_values.Clear();
    // The record's fields count as loaded even when the value list below cannot be read; that
    // failure shows in the status alone.
    m_loaded = true;
    if (m_listId != 0 && !m_values.Load(Store(), m_listId)) return Failure(Store());
    return DAL_OK;
}

int CDbfUser::GetInfo(CVaultUserInfo& info, uint32_t mask) {
    if (mask & VAULT_USER_NAME) info.m_strName = m_name;
    if (mask & VAULT_USER_SECOND_TEXT) info.m_strSecondText = m_secondText;
    if (mask & VAULT_USER_RECORD_ID) info.m_recordId = m_recordId;
    // The fields are filled for a removed user too, so a caller can still name the user it is told
    // is deleted.
    return (m_flags & DBF_USER_REMOVED) ? DAL_RECORD_DELETED : DAL_OK;
}

// All checks come before the first assignment, so a refused call changes neither the user nor the
// list. A new name that folds to the old one, such as Ann to ANN, skips the check for taken names
// and leaves the map alone.
int CDbfUser::SetInfo(const CVaultUserInfo& info, uint32_t mask) {
    if (m_flags & DBF_USER_REMOVED) return DAL_RECORD_DELETED;
    if (!m_list->m_editState) return DAL_BAD_STATE;
    CString newFold, oldFold;
    if (mask & VAULT_USER_NAME) {
        if (std::strchr(info.m_strName, USER_SEPARATOR)) return DAL_BAD_FIELD_NAME;
        newFold = CDbfUserList::FoldName(info.m_strName);
        oldFold = CDbfUserList::FoldName(m_name);
        if (newFold != oldFold && m_list->NameTaken(newFold, this)) return DAL_NOT_FOUND;
    }
    if ((mask & VAULT_USER_SECOND_TEXT) && std::strchr(info.m_strSecondText, USER_SEPARATOR)) return DAL_ERROR;

    if (mask & VAULT_USER_NAME) {
        LONG id = 0;
        // A new user has no entry yet; it gets one under its final name.
        if (newFold != oldFold && !(m_flags & DBF_USER_NEW) && m_list->m_names.Lookup(oldFold, id)) {
            // The entry moves with its id: from Ann to Anna, ANN goes and ANNA points to the same
            // record.
            m_list->m_names.RemoveKey(oldFold);
            m_list->m_names.SetAt(newFold, id);
        }
        m_name = info.m_strName;
    }
    if (mask & VAULT_USER_SECOND_TEXT) m_secondText = info.m_strSecondText;
    if (mask & VAULT_USER_RECORD_ID) m_recordId = info.m_recordId;
    m_list->Changed(this);
    m_flags |= DBF_USER_CHANGED;
    m_loaded = true;
    return DAL_OK;
}

// length is the room on entry and the number of bytes given on return; a negative value counts as
// 0. With a null destination nothing is copied, but the length is still set.
int CDbfUser::GetData(void* destination, int* length) {
    if (!length) return DAL_OK;
    const CBedrockBuffer& block = m_pendingData.IsEmpty() ? m_data : m_pendingData;
    int n = *length < 0 ? 0 : *length;
    if (static_cast<UINT>(n) > block.GetLength()) n = static_cast<int>(block.GetLength());
    if (destination && n > 0) std::memcpy(destination, block.GetData(), static_cast<size_t>(n));
    *length = n;
    return DAL_OK;
}

int CDbfUser::SetData(const void* data, int length) {
    if (m_flags & DBF_USER_REMOVED) return DAL_RECORD_DELETED;
    if (!m_list->m_editState) return DAL_BAD_STATE;
    UINT n = length > 0 && data ? static_cast<UINT>(length) : 0;
    try {
        m_pendingData.SetData(data, n);
    } catch (const std::bad_alloc&) {
        return DAL_NO_MEMORY;
    }
    // A buffer that did not reach the wanted size is treated as out of memory, before the user is
    // flagged as changed.
    if (m_pendingData.GetLength() != n) return DAL_NO_MEMORY;
    m_list->Changed(this);
    m_flags |= DBF_USER_CHANGED;
    return DAL_OK;
}

int CDbfUser::GetValue(uint32_t key, CBedrockBuffer& value) {
    // Without a list there can still be pending values, set in an open edit before the list
    // exists, so both must be missing before the answer is absent.
    if (m_listId == 0 && m_values.Pending().empty()) return DAL_ABSENT;
    return m_values.GetValue(Store(), key, value);
}

int CDbfUser::HasValue(uint32_t key) {
    if (m_listId == 0 && m_values.Pending().empty()) return 0;
    return m_values.HasValue(Store(), key) ? 1 : 0;
}

// On success the value list stays locked and the caller must call UnlockValues; on failure no lock
// is held. A user without a list has nothing to lock and returns DAL_OK.
DALStatus CDbfUser::LockAndReloadValues(bool* unsaved) {
    if (unsaved) *unsaved = false;
    if (m_listId == 0) return DAL_OK;
    CBlobStore& store = Store();
    for (int tries = 0;; ++tries) {
        if (store.LockId(m_listId)) break;
        if (tries + 1 >= kValueLockTries) return DAL_BUSY;
        Sleep(kValueLockWaitMs);
    }
    CBlobIdMap::Map stored;
    if (!CBlobIdMap::Load(store, m_listId, stored)) {
        // The status is taken before UnlockId, so that an error from that call cannot take its
        // place.
        DALStatus status = Failure(store);
        store.UnlockId(m_listId);
        return status;
    }
    // What is stored wins; keys only this object knows (an earlier save that
    // failed) stay and go out with the next save.
    for (const auto& [key, id] : m_values.Committed())
        if (unsaved && !stored.count(key)) *unsaved = true;
    for (const auto& [key, id] : stored) m_values.Committed()[key] = id;
    return DAL_OK;
}

void CDbfUser::UnlockValues() {
    // Tests the id as LockAndReloadValues does, so m_listId must not change between the two calls.
    if (m_listId != 0) Store().UnlockId(m_listId);
}

DALStatus CDbfUser::SaveValueList() {
    if (m_listId != 0) return m_values.SaveTo(Store(), m_listId) ? DAL_OK : Failure(Store());
    LONG id = m_values.SaveNew(Store());
    if (id == 0) return Failure(Store());
    m_listId = id;
    return DAL_OK;
}

DALStatus CDbfUser::EnsureValueList() {
    if (m_listId != 0) return DAL_OK;
    // The new list blob must be recorded in the user's record, or the values
    // would be lost at the next read; records change only under the security
    // lock, and the record is re-read under it so that nothing else in it is
    // overwritten with this object's copy.
    CLockManager& locks = *m_list->Services().lockManager;
    DALStatus status = locks.LockSecurity();
    if (status != DAL_OK) return status;
    CBlobStore& store = Store();
    CBedrockBuffer text;
    CDbfUserList::Map stored;
    LONG recordId = 0;
    if (!store.Read(m_list->m_listId, text)) {
        status = Failure(store);
    } else {
        CDbfUserList::ParseListText(text.GetData(), text.GetLength(), stored);
        // Looks in the list just read from the store and not in the list object's map, since
        // another process may have changed it.
        if (!stored.Lookup(CDbfUserList::FoldName(m_name), recordId) || recordId == 0) status = DAL_BAD_FIELD_NAME;
    }
    CBedrockBuffer record, data;
    CString name, secondText;
    CVaultId id;
    LONG listId = 0;
    if (status == DAL_OK) {
        if (!store.Read(recordId, record))
            status = Failure(store);
        else if (!ParseRecord(record.GetData(), record.GetLength(), name, secondText, id, listId, data))
            status = DAL_NOT_DATA_FILE;
    }
    // Another process may have given the user a list since this object read the record. That list
    // is then adopted and nothing is written.
    if (status == DAL_OK && listId == 0) {
        listId = CBlobIdMap::SaveNew(store, CBlobIdMap::Map{});
        if (listId == 0) {
            status = Failure(store);
        } else {
            CBedrockBuffer updated = RecordBytes(name, secondText, id, listId, data);
            if (!store.Rewrite(recordId, updated.GetData(), static_cast<LONG>(updated.GetLength()))) {
                status = Failure(store);
                // No record points to the new list, so it would stay in the store unused.
                store.Delete(listId);
            }
        }
    }
    if (status == DAL_OK) m_listId = listId;
    // Giving up the lock on the way out: the operation's own status is what is returned.
    (void)locks.UnlockSecurity();
    return status;
}

int CDbfUser::SetValue(uint32_t key, const CBedrockBuffer& value) {
    if (m_flags & DBF_USER_REMOVED) return DAL_RECORD_DELETED;
    const BYTE* data = value.GetData();
    LONG length = static_cast<LONG>(value.GetLength());
    if (m_list->m_editState) {
        DALStatus status = m_values.SetValue(Store(), key, data, length, true);
        if (status != DAL_OK) return status;
        m_list->Changed(this);
        m_flags |= DBF_USER_CHANGED;
        return DAL_OK;
    }
    // The list must exist before it can be locked by its id, hence this order.
    DALStatus status = EnsureValueList();
    if (status != DAL_OK) return status;
    bool unsaved = false;
    status = LockAndReloadValues(&unsaved);
    if (status != DAL_OK) return status;
    // A key another process stored meanwhile is rewritten, not added twice.
    bool added = false;
    status = m_values.SetValue(Store(), key, data, length, false, &added);
    // Rewriting a known key keeps its blob id and leaves the list as it is. It is saved when a key
    // was added, or when keys from an earlier failed save are still waiting.
    if (status == DAL_OK && (added || unsaved)) status = SaveValueList();
    UnlockValues();
    return status;
}

DALStatus CDbfUser::Commit() {
    CBlobStore& store = Store();
    const bool removed = (m_flags & DBF_USER_REMOVED) != 0;
    DALStatus status = DAL_OK;
    if (removed) {
        // Every value goes, including those another process stored meanwhile.
        const LONG listId = m_listId;
        status = LockAndReloadValues(nullptr);
        if (status != DAL_OK) return status;
        // The values go before the list that names them; if this fails, the list is still there to
        // find the remaining ones.
        status = m_values.DeleteCommitted(store);
        if (status == DAL_OK) status = m_values.DropPending(store);
        UnlockValues();
        if (status != DAL_OK) return status;
        if (listId != 0) {
            if (!store.Delete(listId)) return Failure(store);
            m_listId = 0;
        }
    } else if (m_values.Pending().empty()) {
        if (!m_pendingData.IsEmpty()) m_data = m_pendingData;
    } else {
        status = LockAndReloadValues(nullptr);
        if (status != DAL_OK) return status;
        // SaveValueList may create the list and set m_listId. That new list was never locked here,
        // so the unlock goes by the state before it.
        const bool hadList = m_listId != 0;
        status = m_values.CommitPending(store);
        if (status == DAL_OK) status = SaveValueList();
        if (hadList) Store().UnlockId(m_listId);
        if (status != DAL_OK) return status;
        if (!m_pendingData.IsEmpty()) m_data = m_pendingData;
    }
    // Reached only on success; after a failure the pending data block is still there.
    m_pendingData.SetLength(0);
    return DAL_OK;
}

void CDbfUser::DropPending() {
    // Nothing of the edit was stored: its pending blobs go, and a user that was
    // only added gives back the empty value list it was given.
    // Clean-up of the pending blobs of an edit that is dropped: nothing is left to do if that fails.
    (void)m_values.DropPending(Store());
    m_pendingData.SetLength(0);
    if (m_flags & DBF_USER_NEW) {
        // A list is deleted only while this object knows of no committed values in it.
        if (m_listId != 0 && m_values.Committed().empty()) Store().Delete(m_listId);
        m_listId = 0;
    } else {
        // Clearing the flags makes a user whose removal was dropped usable again.
        m_flags &= ~(DBF_USER_REMOVED | DBF_USER_CHANGED);
    }
}
