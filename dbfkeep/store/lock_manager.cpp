#include "store/lock_manager.h"

#include <vector>

#include "store/status.h"

namespace {

constexpr const char kDatabaseLockName[] = "LOCK_DATABASE";
constexpr const char kSecurityLockName[] = "LOCK_SECURITY";
// One try and up to this many more, this far apart, to name a holder.
constexpr int kNameRetries = 100;
constexpr DWORD kNameRetryPauseMs = 10;

}  // namespace

CLockManager::CLockManager(CDbfServices& services) : services_(services) { RefreshHolderText(); }

CLockManager::~CLockManager() { registry_.Close(); }

void CLockManager::RefreshHolderText() { holder_text_ = services_.GetCurrentUserName(); }

CString CLockManager::RecordLockName(int tableIndex, int32_t recordNumber) {
    CString name;
    name.Format("LOCK_RECORD:%d:%d", tableIndex, static_cast<int>(recordNumber));
    return name;
}

void CLockManager::AcquireName(const char* name) {
    lock_name_ = name;
    // The real lock is already held; the entry only names its holder, so the
    // outcome is not reported. The registry answers at once when the entry is
    // already ours.
    if (registry_.Add(lock_name_, holder_text_)) return;
    for (int retry = 0; retry < kNameRetries; ++retry) {
        Sleep(kNameRetryPauseMs);
        if (registry_.Add(lock_name_, holder_text_)) return;
    }
}

void CLockManager::ReleaseName(const char* name) {
    lock_name_ = name;
    // Giving up the lock name on the way out: nothing is left to do if that fails.
    (void)registry_.Release(lock_name_);
}

CString CLockManager::FindHolder(const char* name) {
    CString holder;
    DWORD time = 0;
    if (!registry_.Find(name, holder, time)) holder.Empty();
    return holder;
}

int CLockManager::AskHost(int lockKind, const CString& holder) {
    CVaultHost* host = services_.host;
    if (host == nullptr || host->MessagesOff()) return 0;
    return host->ReportLocked(lockKind, holder);
}

DALStatus CLockManager::LockDatabase() {
    for (;;) {
        // Only the lock-alls taken by this attempt are undone on a refusal: the
        // record locks of edits still open in this process must stay.
        std::vector<xbase::DataFile*> taken;
        bool refused = false;
        bool missing = false;
        for (int table = 0; table < LOCK_TABLE_COUNT; ++table) {
            xbase::DataFile* file = services_.TableDataFile(table);
            if (file == nullptr) {
                missing = true;
                break;
            }
            if (file->HoldsFileLock()) continue;
            if (file->LockAll() != 0) {
                refused = true;
                break;
            }
            taken.push_back(file);
        }
        if (!refused && !missing) {
            AcquireName(kDatabaseLockName);
            return DAL_OK;
        }
        for (xbase::DataFile* file : taken) file->UnlockFileLock();
        if (missing) return DAL_LOCK_FAILED;
        // Another try is a try of the real locks: the name is never registered
        // without them.
        if (AskHost(LOCK_KIND_DATABASE, FindHolder(kDatabaseLockName)) != LOCK_ANSWER_RETRY) {
            return DAL_LOCK_FAILED;
        }
    }
}

DALStatus CLockManager::UnlockDatabase() {
    // Releases the lock-alls only; record locks of open edits stay with them.
    for (int table = 0; table < LOCK_TABLE_COUNT; ++table) {
        xbase::DataFile* file = services_.TableDataFile(table);
        if (file != nullptr && file->HoldsFileLock()) file->UnlockFileLock();
    }
    ReleaseName(kDatabaseLockName);
    return DAL_OK;
}

DALStatus CLockManager::LockRecord(int tableIndex, int32_t recordNumber, int ask) {
    if (tableIndex < 0 || tableIndex >= LOCK_TABLE_COUNT) return DAL_OK;
    const CString name = RecordLockName(tableIndex, recordNumber);
    for (;;) {
        xbase::DataFile* file = services_.TableDataFile(tableIndex);
        int result = file != nullptr ? file->LockRecord(recordNumber) : xbase::kErrParameter;
        if (result == 0) break;
        if (result != xbase::kLocked) return MapEngineError(result);
        if (!ask || AskHost(LOCK_KIND_RECORD, FindHolder(name)) != LOCK_ANSWER_RETRY) {
            return DAL_RECORD_LOCKED;
        }
    }
    AcquireName(name);
    return DAL_OK;
}

DALStatus CLockManager::UnlockRecord(int tableIndex, int32_t recordNumber) {
    if (tableIndex < 0 || tableIndex >= LOCK_TABLE_COUNT) return DAL_OK;
    // Only the named record: the process may hold other records of the same
    // table for edits that are still open.
    if (xbase::DataFile* file = services_.TableDataFile(tableIndex)) file->UnlockRecord(recordNumber);
    ReleaseName(RecordLockName(tableIndex, recordNumber));
    return DAL_OK;
}

DALStatus CLockManager::GetRecordLockHolder(int tableIndex, int32_t recordNumber, CString& text) {
    text = FindHolder(RecordLockName(tableIndex, recordNumber));
    return DAL_OK;
}

DALStatus CLockManager::LockSecurity() {
    if ((services_.State() & LOCK_STATE_EXCLUSIVE) != 0) return DAL_OK;
    while (!services_.LockUserListBlob()) {
        if (AskHost(LOCK_KIND_SECURITY, FindHolder(kSecurityLockName)) != LOCK_ANSWER_RETRY) {
            return DAL_SECURITY_LOCKED;
        }
    }
    AcquireName(kSecurityLockName);
    return DAL_OK;
}

DALStatus CLockManager::UnlockSecurity() {
    if ((services_.State() & LOCK_STATE_EXCLUSIVE) != 0) return DAL_OK;
    services_.UnlockUserListBlob();
    ReleaseName(kSecurityLockName);
    return DAL_OK;
}

DALStatus CLockManager::IsDatabaseLocked() {
    CString holder;
    DWORD time = 0;
    return registry_.Find(kDatabaseLockName, holder, time) ? DAL_RECORD_LOCKED : DAL_OK;
}

DALStatus CLockManager::ReportDatabaseLock() {
    return AskHost(LOCK_KIND_DATABASE, FindHolder(kDatabaseLockName)) == LOCK_ANSWER_RETRY ? DAL_OK : DAL_RECORD_LOCKED;
}
