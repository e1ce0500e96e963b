// The database object's operations on the database as a whole: transactions
// and exclusive use through the marker files, the database lock holder,
// definition edits, broadcasts, bulk update, change polling and log-in.
#include <string>

#include "driver/database.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"
#include "store/table_layout.h"

namespace {

constexpr uint32_t kRefusesExclusive = DBF_STATE_DEFINITION_EDIT | DBF_STATE_BROADCAST | DBF_STATE_EXCLUSIVE;
constexpr char kPrivateTag[] = "09PRIVATE";

}  // namespace

// ---------------------------------------------------------------- exclusive use

int CDbfDatabase::BeginTransaction() {
    m_engine.ClearError();
    if (m_nState & kRefusesExclusive) return DAL_BUSY;
    if (m_hMarker1 == INVALID_HANDLE_VALUE) {
        m_hMarker1 = CreateFile(SiblingPath(DBF_EXT_MARKER_1), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_hMarker1 == INVALID_HANDLE_VALUE) return DAL_DB_LOCKED;
    }
    return DAL_OK;
}

int CDbfDatabase::EndTransaction() {
    if (m_hMarker1 != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hMarker1);
        m_hMarker1 = INVALID_HANDLE_VALUE;
        DeleteFile(SiblingPath(DBF_EXT_MARKER_1));
    }
    return DAL_OK;
}

int CDbfDatabase::ReopenMarker2Shared() {
    if (m_hMarker2 != INVALID_HANDLE_VALUE) CloseHandle(m_hMarker2);
    m_hMarker2 = CreateFile(SiblingPath(DBF_EXT_MARKER_2), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_hMarker2 == INVALID_HANDLE_VALUE ? MapWin32Error(GetLastError()) : DAL_OK;
}

int CDbfDatabase::LockExclusive() {
    if (m_nState & kRefusesExclusive) return DAL_BUSY;
    if (m_hMarker2 != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hMarker2);
        m_hMarker2 = INVALID_HANDLE_VALUE;
    }
    m_hMarker2 = CreateFile(SiblingPath(DBF_EXT_MARKER_2), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hMarker2 == INVALID_HANDLE_VALUE) {
        // Another process has the database open: keep our shared hold.
        const int status = ReopenMarker2Shared();
        return status != DAL_OK ? status : DAL_LOCK_FAILED;
    }
    const DALStatus locked = m_pLockManager->LockDatabase();
    if (locked != DAL_OK) {
        // Hold .tl2 shared again, or no other process could open the
        // database until this one closes it.
        // Not checked: a marker that cannot be held shared again is not reported.
        (void)ReopenMarker2Shared();
        return locked;
    }
    m_bExclusivePending = true;
    m_nState |= DBF_STATE_EXCLUSIVE;
    return DAL_OK;
}

int CDbfDatabase::UnlockExclusive() {
    if (!m_bExclusivePending || !(m_nState & DBF_STATE_EXCLUSIVE)) return DAL_OK;
    if ((m_nState & DBF_STATE_DEFINITION_EDIT) && (m_nState & DBF_STATE_BROADCAST)) {
        m_nState &= ~DBF_STATE_EXCLUSIVE;
        return DAL_OK;
    }
    const int status = ReopenMarker2Shared();
    if (status != DAL_OK) {
        if (m_hMarker1 != INVALID_HANDLE_VALUE) {
            CloseHandle(m_hMarker1);
            m_hMarker1 = INVALID_HANDLE_VALUE;
        }
        return status;
    }
    // Giving up the database lock on the way out: the exclusive use ends either way.
    (void)m_pLockManager->UnlockDatabase();
    m_bExclusivePending = false;
    m_nState &= ~DBF_STATE_EXCLUSIVE;
    return DAL_OK;
}

int CDbfDatabase::GetLockHolder(CString& holder) {
    holder.Empty();
    CLockRegistry& registry = m_pLockManager->GetRegistry();
    if (!registry.IsOpen()) return DAL_OK;
    CString text;
    DWORD time = 0;
    if (registry.Find(DBF_DATABASE_LOCK_ENTRY, text, time)) holder = text;
    return DAL_OK;
}

// ---------------------------------------------------------------- definition edit

int CDbfDatabase::BeginDefinitionEdit() {
    if (!(m_nState & (DBF_STATE_CREATING | DBF_STATE_EXCLUSIVE))) return DAL_BAD_STATE;
    CloseDefinitionFile();
    m_nState |= DBF_STATE_DEFINITION_EDIT;
    for (auto& schema : m_pSchemas) schema->BeginEdit();
    return DAL_OK;
}

int CDbfDatabase::EndDefinitionEdit(int commit) {
    if (!(m_nState & DBF_STATE_DEFINITION_EDIT)) return DAL_OK;
    int status = m_keyedValues.EndEdit(commit ? TRUE : FALSE);
    if (status != DAL_OK) return status;

    if (commit) {
        if (m_header.m_nVersion != DDF_VERSION) DefinitionFile().Upgrade();
        // Not checked: a schema whose commit fails is not reported here.
        for (auto& schema : m_pSchemas) (void)schema->CommitEdit();
        status = ApplyDefinitionChanges();
        if (status == DAL_CANCELLED) return EndDefinitionEdit(0);
        if (status != DAL_OK) return status;
    } else {
        for (auto& schema : m_pSchemas) schema->Clear();
        status = ReloadDefinition();
        m_nDefinitionReadStatus = status;
        if (status != DAL_OK) return status;
        if (m_pHost) m_pHost->OnDefinitionsChanged();
    }

    CFileException error;
    if (!OpenDefinitionFile(&error)) return MapWin32Error(static_cast<unsigned long>(error.m_lOsError));
    m_nState &= ~DBF_STATE_DEFINITION_EDIT;
    HandFieldMapsToLog();
    return DAL_OK;
}

// ---------------------------------------------------------------- broadcasts

int CDbfDatabase::SetBroadcast(const char* text, int value) {
    if (!m_pStatus) return DAL_BAD_STATE;
    const int status = m_pStatus->SetBroadcast(text, value);
    if (status != DAL_OK) return status;
    m_nState |= DBF_STATE_BROADCAST;
    return DAL_OK;
}

int CDbfDatabase::SetBroadcastValue(int value) {
    if (!m_pStatus) return DAL_BAD_STATE;
    return m_pStatus->SetBroadcast(nullptr, value);
}

int CDbfDatabase::ClearBroadcast() {
    // Not checked: a broadcast that cannot be cleared is not reported.
    if (m_pStatus) (void)m_pStatus->SetBroadcast("", -1);
    m_nState &= ~DBF_STATE_BROADCAST;
    return DAL_OK;
}

// ---------------------------------------------------------------- bulk update

int CDbfDatabase::BeginBulkUpdate(uint32_t flags) {
    if (!(m_nState & DBF_STATE_OPEN)) return DAL_OK;
    m_nBulkFlags = flags;
    // The entries of pooled records wait for them (and go just before them).
    if (flags & BULK_UPDATE_BATCH) (void)m_pLog->HoldForWriteBatch(true);
    if (flags & BULK_UPDATE_REINDEX) {
        if (m_pStatus) m_pStatus->SetSuspended(true);
        // The index is built again when the bulk update ends.
        (void)m_pLog->CloseIndex();
        ReleaseRelationTags();
        for (auto& index : m_indexFiles) {
            if (index) index->Close();
            index.reset();
        }
    }
    m_nState |= DBF_STATE_BULK_UPDATE;
    return DAL_OK;
}

int CDbfDatabase::EndBulkUpdate() {
    if (!(m_nState & DBF_STATE_OPEN)) return DAL_OK;
    // Records of the batch whose writes fail here are dropped, and with them
    // their held change-log entries; the caller is told (the saves that
    // pooled them answered 0), after the indexes are rebuilt as usual.
    int flushStatus = DAL_OK;
    if (m_nBulkFlags & BULK_UPDATE_BATCH) {
        flushStatus = m_writeBatch.Flush(1);
        if (flushStatus != DAL_OK) {
            m_writeBatch.Release();
            m_pLog->DropHeld();
        }
        (void)m_pLog->HoldForWriteBatch(false);
    }
    if (!(m_nBulkFlags & BULK_UPDATE_REINDEX)) {
        m_nBulkFlags = 0;
        m_nState &= ~DBF_STATE_BULK_UPDATE;
        return flushStatus;
    }
    m_nBulkFlags = 0;
    if (m_pStatus) m_pStatus->SetSuspended(false);
    if (m_pProgress->Start(0, 8, DbfLoadString(IDS_DBF_REINDEXING), 0, 0) != DAL_OK) return DAL_CANCELLED;
    int status = DAL_OK;
    try {
        for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
            if (m_pProgress->Step(table + 1) != DAL_OK) return DAL_CANCELLED;
            if (!m_dataFiles[table]) ThrowStatus(DAL_ENGINE_FAILED);
            m_engine.ClearError();
            m_indexFiles[table] =
                xbase::IndexFile::Open(*m_dataFiles[table], SiblingPath(g_dbfIndexExtensions[table]).str());
            if (m_engine.error() != 0 || !m_indexFiles[table]) ThrowStatus(DAL_ENGINE_FAILED);
            const int result = m_indexFiles[table]->Reindex();
            if (result != 0) ThrowStatus(MapEngineError(result));
        }
        if (!m_pLog->ReopenAndReindex()) ThrowStatus(DAL_ERROR);
        status = OpenRelationTags();
        if (status != DAL_OK) {
            Close();
            ThrowStatus(static_cast<DALStatus>(status));
        }
        const CBedrockPath path(m_path);
        // Closing the table files always answers DAL_OK.
        (void)CloseTableFiles();
        status = ReopenTableFiles(path);
        ThrowUnlessOk(status);
        status = m_pProgress->Finish(DAL_OK);
    } catch (DALStatus failure) {
        status = m_pProgress->Finish(failure);
    }
    m_nState &= ~DBF_STATE_BULK_UPDATE;
    return status != DAL_OK ? status : flushStatus;
}

// ---------------------------------------------------------------- polling and log-in

int CDbfDatabase::PollChanges(uint32_t budgetMilliseconds) {
    // A poll that fails is made again at the next poll.
    if (m_pStatus) (void)m_pStatus->Poll();
    PollOutsideChanges();
    // The lookups' queued counting and positioning work, within the budget.
    if (m_pLookupCache) return m_pLookupCache->Process(budgetMilliseconds);
    return DAL_OK;
}

// Another program's changes raise none of our counters: each index file is
// looked at itself. One that it rewrote is read again; records it changed
// behind an index (an edit, append or delete in the data file alone) make
// the index be rebuilt, under the table's file lock, so that the open
// tables list what the file holds. A table locked by others waits for the
// next poll.
void CDbfDatabase::PollOutsideChanges() {
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        xbase::IndexFile* index = m_indexFiles[table].get();
        xbase::DataFile* data = m_dataFiles[table].get();
        if (!index || !data) continue;
        const uint64_t seen = index->change_generation();
        bool changed = false;
        if (index->Refresh() == xbase::kErrIndexStale && !data->HoldsFileLock() && data->LockAll() == 0) {
            changed = index->Reindex() == 0;
            (void)data->UnlockFileLock();
        }
        m_engine.ClearError();
        if (changed || index->change_generation() != seen) m_services.NotifyTablesChanged(table);
    }
}

int CDbfDatabase::Login(const char* userName) {
    CVaultUser* found = nullptr;
    if (m_userList.FindUser(userName, &found) != DAL_OK || !found) {
        // A database with no users (its list was lost with the definition
        // file or the blob store, and made anew empty by the restore) is
        // never one that refuses every log-in: the first name to log in
        // becomes its user.
        CStringArray names;
        if (m_userList.GetUserNames(names) != DAL_OK || names.GetSize() != 0 || !userName || !*userName)
            return DAL_BAD_FIELD_NAME;
        if (const int status = AddFirstUser(userName); status != DAL_OK) return status;
        if (m_userList.FindUser(userName, &found) != DAL_OK || !found) return DAL_BAD_FIELD_NAME;
    }
    m_currentUser = *static_cast<CDbfUser*>(found);
    delete found;
    m_currentUser.SetFlags(0);

    CVaultUserInfo info;
    m_currentUser.GetInfo(info, 0x04);
    if (!info.m_recordId.IsNull()) {
        const int status = CollectPrivateRecords(info.m_recordId);
        if (status != DAL_OK) return status;
    }
    m_pLockManager->RefreshHolderText();

    CLockRegistry& registry = m_pLockManager->GetRegistry();
    // Giving up the log-in entry on the way out: the operation goes on either way.
    if (m_nLoginSlot != 0) (void)registry.RemoveLogin(m_nLoginSlot);
    m_nLoginSlot = registry.AddLogin(DBF_LOGIN_ENTRY, userName);
    return DAL_OK;
}

int CDbfDatabase::AddFirstUser(const char* userName) {
    if (const int status = m_userList.BeginEdit(); status != DAL_OK) return status;
    CVaultUserInfo info;
    info.m_strName = userName;
    CVaultUser* made = nullptr;
    const int status = m_userList.AddUser(info, nullptr, 0, &made);
    const int saved = m_userList.EndEdit(status == DAL_OK ? 1 : 0);
    delete made;  // the list keeps its own copy once the edit ended
    return status != DAL_OK ? status : saved;
}

int CDbfDatabase::CollectPrivateRecords(const CVaultId& userRecordId) {
    m_privateRecords.clear();
    const std::string id(userRecordId.GetText(), CVaultId::LENGTH);
    for (int table : {DBF_TABLE_CONTACT, DBF_TABLE_GROUP}) {
        xbase::IndexFile* index = m_indexFiles[table].get();
        xbase::Tag* tag = index ? index->TagByName(kPrivateTag) : nullptr;
        if (!tag) return DAL_ERROR;
        if (tag->Seek(id) < 0 || !tag->HasCurrent()) continue;
        for (;;) {
            const std::string key = tag->CurrentKey();
            if (key.size() < id.size() || key.compare(0, id.size(), id) != 0) break;
            const std::string own = key.substr(id.size(), CVaultId::LENGTH);
            m_privateRecords[own] = static_cast<int32_t>(tag->RecordNumber());
            int64_t moved = 0;
            if (tag->Skip(1, &moved) != 0 || moved != 1) break;
        }
    }
    return DAL_OK;
}
