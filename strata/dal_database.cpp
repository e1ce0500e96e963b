// The database object's base part: information block, switches, owned
// objects over the driver database, and the status messages.
#include "strata/dal_database.h"

#include <cstring>

#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_module.h"
#include "strata/dal_strings.h"

namespace {

constexpr int kInfoSize = static_cast<int>(sizeof(CDalDatabaseInfo));

// The statuses that show a message: text id and the style the host is given.
struct StatusMessage {
    int status;
    unsigned textId;
    int style;
};
constexpr StatusMessage kStatusMessages[] = {
    {DAL_MY_RECORD, 15586, 32},
    {DAL_LIMIT_EXCEEDED, 15579, 32},
    {DAL_ACCESS_DENIED, 15600, 0},
    {DAL_CANNOT_CREATE, 15585, 32},
    {DAL_CANNOT_OPEN, 15584, 32},
    {DAL_LOCK_FAILED, 15583, 32},
    {DAL_DISK_ERROR, 15602, 32},
    {DAL_CREATE_FAILED, 15585, 32},
    {DAL_OPEN_FAILED, 15584, 32},
    {DAL_INCOMPATIBLE, 15597, 32},
    {DAL_NO_PRIVILEGE, 15588, 0},
    {DAL_IN_USE, 15601, 0},
    {DAL_BAD_NAME, 15582, 32},
    {DAL_DB_LOCKED, 15599, 0},
    {DAL_ALREADY_OPEN, 15598, 0},
    {DAL_ERROR, 15595, 32},
    {DAL_DISK_FULL, 15593, 32},
    {DAL_NO_MEMORY, 15594, 32},
    {DAL_FAILED, 15596, 32},
    // Failures of the driver that reach the user as well.
    {DAL_NOT_CLOSED, IDS_DAL_NOT_CLOSED, 32},
    {DAL_SECURITY_LOCKED, IDS_DAL_SECURITY_LOCKED, 0},
    {DAL_BAD_LOG_ENTRY, IDS_DAL_BAD_LOG_ENTRY, 32},
};

// Answers 1 to 4 are passed on; any other becomes 0.
int Normalised(int answer) { return answer >= 1 && answer <= 4 ? answer : 0; }

}  // namespace

CDalDatabase::CDalDatabase(CVaultDatabase* vaultDatabase) : m_pVaultDatabase(vaultDatabase) {}

CDalDatabase::~CDalDatabase() {
    FreeTableDefs();
    delete m_pChangeLog;
}

BOOL CDalDatabase::Valid() const { return m_pVaultDatabase != nullptr; }
CDalDatabase* CDalDatabase::GetOwnerDatabase() const { return const_cast<CDalDatabase*>(this); }

CVaultHost* CDalDatabase::GetHost() const { return m_pVaultDatabase ? m_pVaultDatabase->GetHost() : nullptr; }

uint32_t CDalDatabase::GetHostFlags() const {
    CVaultHost* host = GetHost();
    return host ? host->m_nFlags : 0;
}

void CDalDatabase::SetHostFlag(uint32_t bits, bool set) {
    CVaultHost* host = GetHost();
    uint32_t flags = set ? (host->m_nFlags | bits) : (host->m_nFlags & ~bits);
    if (flags != host->m_nFlags) host->m_nFlags = flags;
}

int CDalDatabase::EnableMessages(BOOL on) {
    if (!GetHost()) return 1;
    SetHostFlag(VAULT_HOST_NO_MESSAGES | VAULT_HOST_NO_DRIVER_MESSAGES, !on);
    return 0;
}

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

int CDalDatabase::LoadDefinitions() {
    CVaultTransactionLog* log = nullptr;
    if (m_pVaultDatabase) m_pVaultDatabase->GetTransactionLog(&log);
    LoadTableDefs();
    delete m_pChangeLog;
    m_pChangeLog = new CDalChangeLog(this, log);
    s_lastStatus = 0;
    return 0;
}

int CDalDatabase::FreeDefinitions() {
    FreeTableDefs();
    delete m_pChangeLog;
    m_pChangeLog = nullptr;
    s_lastStatus = 0;
    return 0;
}

int CDalDatabase::HandleStatus(CDalDatabase* database, int status) {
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
