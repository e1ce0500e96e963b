#pragma once
// The lock manager: the database lock (exclusive use), record locks and the
// user-list (security) lock between processes. Each lock is the real lock
// (engine file and record locks on the table data files, or the blob store's id
// lock on the user-list blob) plus a named entry in the lock registry that
// carries the holder's name, so that a refused user can be told who holds it.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_host.h"
#include "store/lock_registry.h"
#include "store/services.h"
#include "xbase/data_file.h"

inline constexpr unsigned LOCK_STATE_EXCLUSIVE = 0x20;
inline constexpr int LOCK_TABLE_COUNT = 6;
// ReportLocked's answer that asks for another try.
inline constexpr int LOCK_ANSWER_RETRY = VAULT_LOCK_ANSWER_RETRY;

class CLockManager {
public:
    // Reads the current user's name through the services, so the answer must
    // be available by then (an empty name before log-in is fine).
    explicit CLockManager(CDbfServices& services);
    ~CLockManager();  // closes the registry
    CLockManager(const CLockManager&) = delete;
    CLockManager& operator=(const CLockManager&) = delete;

    // The database's registry; the database object opens and closes it.
    CLockRegistry& GetRegistry() { return registry_; }
    const CString& GetHolderText() const { return holder_text_; }

    // Takes the holder text again from the current user (at log-in).
    void RefreshHolderText();

    // 0, or DAL_LOCK_FAILED when one of the six lock-alls is refused and the
    // host does not ask for another try.
    DALStatus LockDatabase();
    DALStatus UnlockDatabase();

    // 0, DAL_RECORD_LOCKED, or the translated engine failure. With `ask` set the
    // host is told who holds a refused record and may ask for another try. A
    // table index outside 0..5 locks nothing.
    DALStatus LockRecord(int tableIndex, int32_t recordNumber, int ask);
    DALStatus UnlockRecord(int tableIndex, int32_t recordNumber);
    // The holder text of the record's live registry entry; empty when none.
    DALStatus GetRecordLockHolder(int tableIndex, int32_t recordNumber, CString& text);

    // 0 or DAL_SECURITY_LOCKED; nothing is locked while the process has
    // exclusive use.
    DALStatus LockSecurity();
    DALStatus UnlockSecurity();

    // DAL_RECORD_LOCKED when a live "LOCK_DATABASE" entry exists, else 0.
    DALStatus IsDatabaseLocked();
    // Tells the host who holds the database: 0 when it answers 3, else
    // DAL_RECORD_LOCKED.
    DALStatus ReportDatabaseLock();

private:
    void AcquireName(const char* name);
    void ReleaseName(const char* name);
    CString FindHolder(const char* name);
    // The host's answer, or 0 (give up) when it may not be asked.
    [[nodiscard]] int AskHost(int lockKind, const CString& holder);
    static CString RecordLockName(int tableIndex, int32_t recordNumber);

    CDbfServices& services_;
    CLockRegistry registry_;
    CString holder_text_;
    CString lock_name_;
};
