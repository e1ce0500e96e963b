// The database object: binding the driver, create, open and close, holds and
// edits, the information block, saved id sets, switches, owned objects over
// the driver database, and the status messages.
#include "strata/dal_database.h"

#include <cstring>

#include "outside/vault/vault_archive.h"
#include "strata/dal_callback.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_module.h"
#include "strata/dal_strings.h"

namespace {

// Passed to the driver as the block length when the information block is read and written, so it
// follows any change to CDalDatabaseInfo.
constexpr int kInfoSize = static_cast<int>(sizeof(CDalDatabaseInfo));

// The statuses that show a message: text id and the style the host is given.
struct StatusMessage {
    int status;
    unsigned textId;
    int style;
};
// HandleStatus searches this table from the top. Different statuses may share a text:
// DAL_CANNOT_CREATE and DAL_CREATE_FAILED both use 15585. A status without a row, such as
// DAL_CANCELLED, is recorded but shows nothing.
constexpr StatusMessage kStatusMessages[] = {
    {DAL_MY_RECORD, 15586, 32},     {DAL_LIMIT_EXCEEDED, 15579, 32}, {DAL_ACCESS_DENIED, 15600, 0},
    {DAL_CANNOT_CREATE, 15585, 32}, {DAL_CANNOT_OPEN, 15584, 32},    {DAL_LOCK_FAILED, 15583, 32},
    {DAL_DISK_ERROR, 15602, 32},    {DAL_CREATE_FAILED, 15585, 32},  {DAL_OPEN_FAILED, 15584, 32},
    {DAL_INCOMPATIBLE, 15597, 32},  {DAL_NO_PRIVILEGE, 15588, 0},    {DAL_IN_USE, 15601, 0},
    {DAL_BAD_NAME, 15582, 32},      {DAL_DB_LOCKED, 15599, 0},       {DAL_ALREADY_OPEN, 15598, 0},
    {DAL_ERROR, 15595, 32},         {DAL_DISK_FULL, 15593, 32},      {DAL_NO_MEMORY, 15594, 32},
    {DAL_FAILED, 15596, 32},
};

// Answers 1 to 4 are passed on; any other becomes 0.
int Normalised(int answer) { return answer >= 1 && answer <= 4 ? answer : 0; }

}  // namespace

// Wraps a driver database made elsewhere. The ownership flag is not set here, unlike in the
// constructor that takes a driver.
CDalDatabase::CDalDatabase(CVaultDatabase* vaultDatabase) : m_pVaultDatabase(vaultDatabase) {}

// The host is bound to this object before the driver is loaded, so it already knows its database
// when newVaultContactDB receives it. If loading fails, construction stops early and Valid() tells
// the caller.
CDalDatabase::CDalDatabase(const CDalDriver& driver, CDalCallback* host) : m_driver(driver) {
    if (host) host->SetDatabase(this);
    if (!m_driver.Load()) return;
    int status = m_driver.GetEntryPoints()->newVaultContactDB(&m_pVaultDatabase, host);
    // Ownership follows the pointer, not the status: a driver database handed back along with an
    // error must still be deleted by the destructor.
    m_bOwnsVaultDatabase = m_pVaultDatabase != nullptr;
    // Without a driver database there is no host to show the message through.
    if (m_pVaultDatabase)
        SetStatus(status);
    else
        s_lastStatus = status;
}

// Close is skipped when nothing is open or under way, so FreeDefinitions runs again below to cover
// definitions that were built without a completed open.
CDalDatabase::~CDalDatabase() {
    // The owned objects point into the driver database: they go first.
    if (m_pVaultDatabase && (IsOpen() || IsCreating() || IsOpening())) Close();
    FreeDefinitions();
    // The driver allocated the object, so the driver's own entry point must delete it. A wrapped
    // database is left to whoever made it.
    if (m_bOwnsVaultDatabase && m_driver.IsBound()) m_driver.GetEntryPoints()->deleteVaultContactDB(m_pVaultDatabase);
    m_pVaultDatabase = nullptr;
}

BOOL CDalDatabase::Valid() const { return m_pVaultDatabase != nullptr; }
CDalDatabase* CDalDatabase::GetOwnerDatabase() const { return const_cast<CDalDatabase*>(this); }

CVaultHost* CDalDatabase::GetHost() const { return m_pVaultDatabase ? m_pVaultDatabase->GetHost() : nullptr; }

// A null host is refused and the current one stays. Null is also returned when there was no
// previous host or no driver database, so it does not by itself mean refusal. The new host is
// bound to this object even without a driver database.
CVaultHost* CDalDatabase::SetHost(CDalCallback* host) {
    if (!host) return nullptr;
    CVaultHost* previous = m_pVaultDatabase ? m_pVaultDatabase->SetHost(host) : nullptr;
    host->SetDatabase(this);
    return previous;
}

// ------------------------------------------------------------------ state

uint32_t CDalDatabase::DriverState() const { return m_pVaultDatabase ? m_pVaultDatabase->GetState() : 0; }

// Open needs both the driver's bit and our own, while creating and opening need either one. During
// Create and Open our DAL_DB_OPEN bit is still clear until login has succeeded, so IsOpen stays
// false although the driver may already have the files open.
BOOL CDalDatabase::IsOpen() const { return (DriverState() & DAL_DRIVER_OPEN) && (m_nState & DAL_DB_OPEN); }
BOOL CDalDatabase::IsCreating() const { return (m_nState & DAL_DB_CREATING) || (DriverState() & DAL_DRIVER_CREATING); }
BOOL CDalDatabase::IsOpening() const { return (m_nState & DAL_DB_OPENING) || (DriverState() & DAL_DRIVER_OPENING); }
BOOL CDalDatabase::IsEditingDefinition() const { return (DriverState() & DAL_DRIVER_DEFINITION_EDIT) != 0; }
BOOL CDalDatabase::HasBroadcast() const { return (DriverState() & DAL_DRIVER_BROADCAST) != 0; }
BOOL CDalDatabase::IsExclusive() const { return (DriverState() & DAL_DRIVER_EXCLUSIVE) != 0; }
BOOL CDalDatabase::IsBulkUpdate() const { return (DriverState() & DAL_DRIVER_BULK_UPDATE) != 0; }

// ------------------------------------------------------------------ create, open, close

int CDalDatabase::Create(const CBedrockPath& path, const char* userName, const char* password, const char* recordId) {
    if (!m_pVaultDatabase) return SetStatus(DAL_CREATE_FAILED);
    // Set before the driver call and kept until the end, because Close, used below to undo a
    // half-made database, refuses to run unless the object is open, creating or opening.
    m_nState |= DAL_DB_CREATING;
    int status = m_pVaultDatabase->Create(path);
    if (status != 0) {
        // Nothing of ours was made at the path: whatever is there stays. The
        // new-database step may have built the owned objects already.
        FreeDefinitions();
    } else {
        m_path = path;
        // The point where a created database's definitions are read in.
        if (!OnOpened())
            status = DAL_CREATE_FAILED;
        else if (!CreateFirstUser(userName, password, recordId))
            status = DAL_CANCELLED;
        // The local status survives the cleanup. Close reports its own result through SetStatus,
        // and the final SetStatus then puts the real cause back.
        if (status != 0) {
            // Only the file set this call created is removed.
            Close();
            Delete(path);
        }
    }
    m_nState &= ~DAL_DB_CREATING;
    if (status == 0) m_nState |= DAL_DB_OPEN;
    return SetStatus(status);
}

int CDalDatabase::Open(const CBedrockPath& path, const char* userName, const char* password, const char* recordId) {
    if (!m_pVaultDatabase) return SetStatus(DAL_OPEN_FAILED);
    // Marks the open as under way, which lets the Close calls below pass their state test. Close
    // clears the bit itself.
    m_nState |= DAL_DB_OPENING;
    int status = m_pVaultDatabase->Open(path);
    if (status != 0) return SetStatus(status);
    m_path = path;
    // The point where an opened database's definitions are read in, unless the
    // driver's open already had them built.
    if (!(m_pTableDefs[0] && m_pUsers) && !OnOpened()) {
        Close();
        status = DAL_OPEN_FAILED;
    }
    // Login comes after the definitions are in place and is skipped if they failed. A refused
    // login closes the database again and is reported as DAL_CANCELLED.
    if (status == 0 && !LogIn(userName, password, recordId)) {
        Close();
        status = DAL_CANCELLED;
    }
    m_nState &= ~DAL_DB_OPENING;
    if (status == 0) m_nState |= DAL_DB_OPEN;
    return SetStatus(status);
}

int CDalDatabase::Close() {
    // Closing a database that is not open, creating or opening is an error, not a silent success.
    if (!m_pVaultDatabase || !(IsOpen() || IsCreating() || IsOpening())) return SetStatus(DAL_ENGINE_FAILED);
    m_nState &= ~(DAL_DB_OPEN | DAL_DB_OPENING);
    // The owned objects are freed while the driver database is still open, since they point into
    // it. This also resets s_lastStatus, so the close status has to be set afterwards.
    FreeDefinitions();
    int status = m_pVaultDatabase->Close();
    // The driver's lock and transaction end with the close.
    m_nExclusiveHolds = 0;
    // The path and the hold count are reset even if the driver reports a failed close.
    m_path.Empty();
    return SetStatus(status);
}

// ------------------------------------------------------------------ one driver operation each

BOOL CDalDatabase::Delete(const CBedrockPath& path) { return m_pVaultDatabase && m_pVaultDatabase->Delete(path) == 0; }

BOOL CDalDatabase::Rename(const CBedrockPath& oldPath, const CBedrockPath& newPath) {
    return SetStatus(m_pVaultDatabase ? m_pVaultDatabase->Rename(oldPath, newPath) : DAL_NONE) == 0;
}

BOOL CDalDatabase::Copy(const CBedrockPath& source, const CBedrockPath& destination) {
    return SetStatus(m_pVaultDatabase ? m_pVaultDatabase->Copy(source, destination) : DAL_NONE) == 0;
}

// The source is the path of the last successful driver create or open. It is empty after Close.
BOOL CDalDatabase::CopyTo(const CBedrockPath& destination) { return Copy(m_path, destination); }

int CDalDatabase::Maintain(const CBedrockPath& path, const MaintenanceRequest* request) {
    return SetStatus(m_pVaultDatabase ? m_pVaultDatabase->Maintain(path, request) : DAL_NONE);
}

int CDalDatabase::Reserved12() { return SetStatus(m_pVaultDatabase ? m_pVaultDatabase->ReservedA() : DAL_NONE); }
int CDalDatabase::Reserved13() { return m_pVaultDatabase ? m_pVaultDatabase->ReservedB() : DAL_NONE; }

BOOL CDalDatabase::SetBroadcast(const char* text, int value) {
    return SetStatus(m_pVaultDatabase ? m_pVaultDatabase->SetBroadcast(text, value) : DAL_NONE) == 0;
}

int CDalDatabase::SetBroadcastValue(int value) {
    return SetStatus(m_pVaultDatabase ? m_pVaultDatabase->SetBroadcastValue(value) : DAL_NONE);
}

BOOL CDalDatabase::ClearBroadcast() {
    return SetStatus(m_pVaultDatabase ? m_pVaultDatabase->ClearBroadcast() : DAL_NONE) == 0;
}

// This call and the value calls below return the driver's status directly, without SetStatus, so
// they neither show a message nor change s_lastStatus. Callers that want the status reported, such
// as SetSavedIds, do it themselves.
int CDalDatabase::PollChanges(uint32_t interval) {
    return m_pVaultDatabase ? m_pVaultDatabase->PollChanges(interval) : DAL_NONE;
}

int CDalDatabase::GetCapabilities(int32_t capabilities[VAULT_CAPABILITY_COUNT]) {
    return m_pVaultDatabase ? m_pVaultDatabase->GetCapabilities(capabilities) : DAL_NONE;
}

int CDalDatabase::GetValue(uint32_t key, CBedrockBuffer& value) {
    return m_pVaultDatabase ? m_pVaultDatabase->GetValue(key, value) : DAL_NONE;
}

int CDalDatabase::SetValue(uint32_t key, const CBedrockBuffer& value) {
    return m_pVaultDatabase ? m_pVaultDatabase->SetValue(key, value) : DAL_NONE;
}

int CDalDatabase::HasValue(uint32_t key) { return m_pVaultDatabase ? m_pVaultDatabase->HasValue(key) : 0; }

BOOL CDalDatabase::GetLockHolder(CString& holder) {
    // Emptied first, so a failed call cannot leave an old name behind. The driver's status is
    // ignored: an empty name means no known holder.
    holder.Empty();
    if (m_pVaultDatabase) m_pVaultDatabase->GetLockHolder(holder);
    return !holder.IsEmpty();
}

// ------------------------------------------------------------------ holds and edits

BOOL CDalDatabase::AcquireExclusive() {
    // Holds nest by counting. Two acquires give a count of 2; the first release lowers it to 1 and
    // does nothing else, and the second reaches 0, unlocks and ends the transaction. Each
    // successful acquire therefore needs one release.
    if (IsExclusive()) {
        ++m_nExclusiveHolds;
        return TRUE;
    }
    if (!m_pVaultDatabase) return SetStatus(DAL_NONE) == 0;
    // The transaction is begun before the lock and ended after the unlock, so each path that fails
    // after this point has to end it.
    int status = m_pVaultDatabase->BeginTransaction();
    if (status != 0) return SetStatus(status) == 0;
    status = m_pVaultDatabase->LockExclusive();
    if (status == DAL_LOCK_FAILED) {
        // A retry happens only when others are logged in and the wait is not declined. Without
        // other users the status stays DAL_LOCK_FAILED and there is no second try. A host that is
        // not a CDalCallback cannot be asked, which counts as consent to wait.
        if (CountOtherUsersLoggedIn() > 0) {
            auto* host = dynamic_cast<CDalCallback*>(GetHost());
            status = host && host->ConfirmWait() == 0 ? DAL_CANCELLED : 0;
        }
        if (HasBroadcast()) ClearBroadcast();
        // The second try decides.
        if (status == 0) status = m_pVaultDatabase->LockExclusive();
    }
    if (status == 0)
        ++m_nExclusiveHolds;
    else
        m_pVaultDatabase->EndTransaction();  // no hold: the transaction must not outlive the try
    return SetStatus(status) == 0;
}

BOOL CDalDatabase::ReleaseExclusive() {
    // A release without a hold succeeds and touches nothing, so the count never goes below zero
    // here.
    if (m_nExclusiveHolds <= 0) return TRUE;
    if (--m_nExclusiveHolds > 0) return TRUE;
    if (!m_pVaultDatabase) return FALSE;
    int unlocked = m_pVaultDatabase->UnlockExclusive();
    // Ended even when unlocking failed, so the transaction is not left held.
    int ended = m_pVaultDatabase->EndTransaction();
    return unlocked == 0 && ended == 0;
}

// Takes an exclusive hold that stays in place for the whole edit. EndDefinitionEdit gives it back,
// so the two calls must be paired.
int CDalDatabase::BeginDefinitionEdit() {
    if (!AcquireExclusive()) {
        // A failure of the hold was shown already; the edit's status is -86.
        if (s_lastStatus < 0) {
            // Written directly, since going through SetStatus would show a second message for the
            // same failure.
            s_lastStatus = DAL_LOCK_FAILED;
            return DAL_LOCK_FAILED;
        }
        return SetStatus(DAL_LOCK_FAILED);
    }
    int status = m_pVaultDatabase->BeginDefinitionEdit();
    if (status == 0) {
        BeginUsersEdit();
        (void)BeginTableDefEdits();
    } else {
        ReleaseExclusive();  // no edit is open, so nothing will give the hold back
    }
    return SetStatus(status);
}

int CDalDatabase::EndDefinitionEdit(BOOL commit) {
    int status = DAL_FAILED;
    // The table definitions finish first, then the driver, then the users, each step only if the
    // one before succeeded. If the table definitions fail, the result is DAL_FAILED.
    if (EndTableDefEdits(commit)) {
        status = m_pVaultDatabase ? m_pVaultDatabase->EndDefinitionEdit(commit) : DAL_NONE;
        if (status == 0) EndUsersEdit(commit);
    }
    // Gives back the hold from BeginDefinitionEdit whatever the outcome. The local status is
    // reported last, so the release cannot hide it.
    ReleaseExclusive();
    // Changes of the block made inside a discarded edit are forgotten.
    if (!commit) ReadInfo();
    return SetStatus(status);
}

// Zero for either argument means leave that setting alone. There is one slot for the saved host
// flags, so bulk updates must not be nested: a second begin would save the already replaced flags
// as the ones to restore.
int CDalDatabase::BeginBulkUpdate(int flags, int hostFlags) {
    if (!m_pVaultDatabase) return DAL_NONE;
    if (CVaultHost* host = GetHost()) {
        m_nSavedHostFlags = host->m_nFlags;
        if (hostFlags != 0) host->m_nFlags = static_cast<uint32_t>(hostFlags);
    }
    if (flags != 0) m_nBulkFlags = flags;
    return m_pVaultDatabase->BeginBulkUpdate(static_cast<uint32_t>(flags));
}

int CDalDatabase::EndBulkUpdate() {
    if (!m_pVaultDatabase) return DAL_NONE;
    int status = m_pVaultDatabase->EndBulkUpdate();
    // The host flags are restored and the bulk state is cleared even when the driver's end fails.
    if (CVaultHost* host = GetHost()) {
        if (host->m_nFlags != m_nSavedHostFlags) host->m_nFlags = m_nSavedHostFlags;
    }
    m_nSavedHostFlags = 0;
    m_nBulkFlags = 0;
    m_bulkOwner = CVaultId();
    m_strBulkOwnerCompany.Empty();
    return status;
}

// A cache of one entry, valid only during a bulk update begun with nonzero flags. A miss returns
// FALSE and leaves company unchanged; storing another user replaces the entry.
BOOL CDalDatabase::GetBulkOwnerCompany(const CVaultId& user, CString& company) const {
    if (m_nBulkFlags == 0 || m_bulkOwner.IsNull() || !(m_bulkOwner == user)) return FALSE;
    company = m_strBulkOwnerCompany;
    return TRUE;
}

void CDalDatabase::SetBulkOwnerCompany(const CVaultId& user, const CString& company) {
    if (m_nBulkFlags == 0) return;
    m_bulkOwner = user;
    m_strBulkOwnerCompany = company;
}

// ------------------------------------------------------------------ saved id sets

BOOL CDalDatabase::SetSavedIds(uint32_t key, const CVaultIdArray& ids) {
    CBedrockBuffer value;
    // An empty set is stored as an empty value under the key, not removed. GetSavedIds reads it
    // back as an empty set.
    if (!ids.IsEmpty()) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store, 4096);
            VaultWriteIdArray(ar, ids);
            // The archive buffers up to 4096 bytes, so it must be closed before the length is
            // taken, or the tail of the ids would be missing.
            ar.Close();
        }
        DWORD length = file.GetLength();
        // Detach takes the memory away from the file, so it has to be freed here.
        BYTE* bytes = file.Detach();
        value.SetData(bytes, length);
        CMemFile::Free(bytes);
    }
    return SetStatus(SetValue(key, value)) == 0;
}

BOOL CDalDatabase::GetSavedIds(uint32_t key, CVaultIdArray& ids) {
    CBedrockBuffer value;
    int status = GetValue(key, value);
    // An absent key empties ids, though its status is still reported. On other driver failures the
    // caller's array keeps its contents.
    if (status == 0 || status == DAL_ABSENT) ids.RemoveAll();
    if (status == 0 && !value.IsEmpty()) {
        try {
            CBedrockMemFile file(value);
            CArchive ar(&file, CArchive::load);
            VaultReadIdArray(ar, ids);
        } catch (const CException&) {
            // Reading may have added some ids before it failed, so the partial set is dropped.
            ids.RemoveAll();
            status = DAL_ERROR;  // a damaged stored set
        }
    }
    return SetStatus(status) == 0;
}

BOOL CDalDatabase::SetSavedLookup(int tableCode, const CVaultIdArray& ids) {
    return SetSavedIds(DalSavedLookupKey(tableCode), ids);
}
BOOL CDalDatabase::GetSavedLookup(int tableCode, CVaultIdArray& ids) {
    return GetSavedIds(DalSavedLookupKey(tableCode), ids);
}
int CDalDatabase::HasSavedLookup(int tableCode) { return HasValue(DalSavedLookupKey(tableCode)); }
BOOL CDalDatabase::SetSavedSelection(int tableCode, const CVaultIdArray& ids) {
    return SetSavedIds(DalSavedSelectionKey(tableCode), ids);
}
BOOL CDalDatabase::GetSavedSelection(int tableCode, CVaultIdArray& ids) {
    return GetSavedIds(DalSavedSelectionKey(tableCode), ids);
}
int CDalDatabase::HasSavedSelection(int tableCode) { return HasValue(DalSavedSelectionKey(tableCode)); }

uint32_t CDalDatabase::GetHostFlags() const {
    CVaultHost* host = GetHost();
    return host ? host->m_nFlags : 0;
}

// The host must exist: both callers test GetHost() first. With flags 5 and bits 4, clearing gives
// 1 and setting leaves 5, in which case nothing is written.
void CDalDatabase::SetHostFlag(uint32_t bits, bool set) {
    CVaultHost* host = GetHost();
    uint32_t flags = set ? (host->m_nFlags | bits) : (host->m_nFlags & ~bits);
    if (flags != host->m_nFlags) host->m_nFlags = flags;
}

// The host bits mean "no messages", hence the inverted argument: turning messages on clears both
// bits. Returns 1 if there is no host, 0 when done.
int CDalDatabase::EnableMessages(BOOL on) {
    if (!GetHost()) return 1;
    SetHostFlag(VAULT_HOST_NO_MESSAGES | VAULT_HOST_NO_DRIVER_MESSAGES, !on);
    return 0;
}

// Only the driver message bit is tested, although EnableMessages changes both together. Without a
// host, messages count as enabled, so callers must still check the host before showing one.
BOOL CDalDatabase::MessagesEnabled() const {
    CVaultHost* host = GetHost();
    return !host || (host->m_nFlags & VAULT_HOST_NO_DRIVER_MESSAGES) == 0;
}

int CDalDatabase::EnableProgress(BOOL on) {
    if (!GetHost()) return 1;
    SetHostFlag(VAULT_HOST_NO_PROGRESS, !on);
    return 0;
}

BOOL CDalDatabase::ProgressEnabled() const {
    CVaultHost* host = GetHost();
    return !host || (host->m_nFlags & VAULT_HOST_NO_PROGRESS) == 0;
}

CVaultId CDalDatabase::GetDatabaseId() const {
    // One byte longer than the id and zero-filled, so the text is terminated even if the
    // fixed-width field in the block is not.
    char text[CVaultId::LENGTH + 1] = {};
    std::memcpy(text, m_info.m_szId, CVaultId::LENGTH);
    CVaultId id;
    id.SetKey(text);
    return id;
}

int CDalDatabase::ReadInfo() {
    if (!m_pVaultDatabase) return DAL_NONE;
    int length = kInfoSize;
    return m_pVaultDatabase->GetDatabaseInfo(&m_info, &length);
}

// The driver takes the block as a whole, so one member is changed in memory and everything is
// written. If the write fails, the old value is put back so that memory does not claim an unsaved
// setting.
int CDalDatabase::WriteInfoMember(int32_t CDalDatabaseInfo::*member, int value) {
    if (!m_pVaultDatabase) return DAL_NONE;
    int32_t old = m_info.*member;
    m_info.*member = value;
    int status = m_pVaultDatabase->SetDatabaseInfo(&m_info, kInfoSize);
    if (status != 0) m_info.*member = old;
    return status;
}

int CDalDatabase::SetTransactionLogOn(int value) { return WriteInfoMember(&CDalDatabaseInfo::m_nLogOn, value); }
int CDalDatabase::SetDatabaseOption1(int value) { return WriteInfoMember(&CDalDatabaseInfo::m_nOption1, value); }
int CDalDatabase::SetDatabaseOption2(int value) { return WriteInfoMember(&CDalDatabaseInfo::m_nOption2, value); }

BOOL CDalDatabase::OnOpened() {
    ReadInfo();
    LoadDefinitions();
    return 1;
}

// Builds the users, then the table definitions, then the change log. The old change log is deleted
// first, so a repeated load does not leak it. Without a driver database the log pointer passed on
// is null.
int CDalDatabase::LoadDefinitions() {
    LoadUsers();
    CVaultTransactionLog* log = nullptr;
    if (m_pVaultDatabase) m_pVaultDatabase->GetTransactionLog(&log);
    LoadTableDefs();
    delete m_pChangeLog;
    m_pChangeLog = new CDalChangeLog(this, log);
    // Clears any status left by the loading steps. FreeDefinitions does the same, so a caller that
    // needs an earlier status must keep its own copy.
    s_lastStatus = 0;
    return 0;
}

int CDalDatabase::FreeDefinitions() {
    FreeTableDefs();
    FreeUsers();
    delete m_pChangeLog;
    m_pChangeLog = nullptr;
    s_lastStatus = 0;
    return 0;
}

int CDalDatabase::HandleStatus(CDalDatabase* database, int status) {
    // Zero means no message was shown or the host's answer was outside 1 to 4, so callers cannot
    // tell these apart.
    if (!database || !database->MessagesEnabled()) return 0;
    CDalResourceScope scope;
    CVaultHost* host = database->GetHost();
    if (!host) return 0;
    for (const StatusMessage& row : kStatusMessages) {
        if (row.status != status) continue;
        CString text = DalLoadString(row.textId);
        return Normalised(host->ShowMessage(text, row.style));
    }
    return 0;
}

// With messages off or no database, the modify-all question is answered 2 without asking. With
// messages on but no host it gives 0. Otherwise the host's answer is passed on, so 3 stays 3 and 6
// becomes 0.
int CDalDatabase::HandleNoMatch(CDalDatabase* database, unsigned messageId) {
    bool enabled = database && database->MessagesEnabled();
    CVaultHost* host = database ? database->GetHost() : nullptr;
    switch (messageId) {
        case IDS_DAL_NO_RECORDS_MATCH:
            if (enabled && host) host->ShowMessage(DalLoadString(messageId), 0);
            return 0;
        case IDS_DAL_MODIFY_ALL_OCCURRENCES:
            if (!enabled) return 2;
            if (!host) return 0;
            return Normalised(host->ShowMessage(DalLoadString(messageId), 51));
        default: return 0;
    }
}
