// One user: its information and data blocks, its keyed values and items.
#include <cstring>

#include "mfc/exceptions.h"
#include "mfc/file.h"
#include "outside/vault/vault_archive.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_users.h"

namespace {

// The driver's entry flags of a user.
constexpr uint32_t kDriverRemoved = 0x01;
constexpr uint32_t kDriverAdded = 0x02;
constexpr uint32_t kDriverChanged = 0x04;

// The data block holds two 32-bit values: the security level at offset 0 and the access flags at
// offset 4. CDalUsers::AddUser packs the same eight bytes itself, so a change of layout has to be
// made in both places.
constexpr int kDataSize = 8;
constexpr UINT kArchiveBuffer = 4096;

// These overloads let ReadItem and WriteItem treat the four item types alike, although each group
// is stored by different means. A new item type needs a store, a load and a clear overload here.
void StoreObject(CArchive& ar, const CSyncSetup& setup) { setup.Store(ar); }
void StoreObject(CArchive& ar, const CSyncState& state) { state.Store(ar); }
void StoreObject(CArchive& ar, const CVaultIdArray& ids) { VaultWriteIdArray(ar, ids); }
void StoreObject(CArchive& ar, const CDalSerialArray& pairs) { ar << pairs; }
void LoadObject(CArchive& ar, CSyncSetup& setup) { setup.Load(ar); }
void LoadObject(CArchive& ar, CSyncState& state) { state.Load(ar); }
void LoadObject(CArchive& ar, CVaultIdArray& ids) { VaultReadIdArray(ar, ids); }
void LoadObject(CArchive& ar, CDalSerialArray& pairs) { ar >> pairs; }
void ClearObject(CSyncSetup& setup) { setup.Clear(); }
void ClearObject(CSyncState& state) { state.Clear(); }
void ClearObject(CVaultIdArray& ids) { ids.RemoveAll(); }
void ClearObject(CDalSerialArray& pairs) { pairs.RemoveAll(); }

}  // namespace

bool DalUserTextAllowed(const CString& text) {
    // The search runs over the counted length and does not stop at the first terminator, so a zero
    // byte inside the text is found as well. Empty text passes.
    const char* bytes = text.GetString();
    const size_t length = static_cast<size_t>(text.GetLength());
    return std::memchr(bytes, 0, length) == nullptr && std::memchr(bytes, 31, length) == nullptr;
}

CDalUser::CDalUser(CDalUsers* users, CVaultUser* vaultUser) : m_pUsers(users), m_pVaultUser(vaultUser) { ReadData(); }

// The driver's entry belongs to this object and goes with it, so deleting a user out of the map
// frees its entry too.
CDalUser::~CDalUser() { delete m_pVaultUser; }

BOOL CDalUser::Valid() const { return m_pVaultUser != nullptr; }
CDalDatabase* CDalUser::GetOwnerDatabase() const { return nullptr; }
CDalDatabase* CDalUser::GetDatabase() const { return m_pUsers ? m_pUsers->GetDatabase() : nullptr; }

CVaultUser* CDalUser::SetVaultUser(CVaultUser* vaultUser) {
    m_pVaultUser = vaultUser;
    return vaultUser;
}

CString CDalUser::GetName() const {
    CVaultUserInfo info;
    if (m_pVaultUser) m_pVaultUser->GetInfo(info, VAULT_USER_NAME);
    return info.m_strName;
}

// Gives the text as stored. With password form 1 or higher that can be a hash, so callers compare
// through CDalUsers::PasswordMatches and not with ==.
CString CDalUser::GetPassword() const {
    CVaultUserInfo info;
    if (m_pVaultUser) m_pVaultUser->GetInfo(info, VAULT_USER_SECOND_TEXT);
    return info.m_strSecondText;
}

int CDalUser::SetPassword(const CString& text) {
    // The clear text is checked here, before StoredPassword may turn it into a hash. The status is
    // returned but, unlike in Rename, not recorded through SetStatus.
    if (!DalUserTextAllowed(text)) return DAL_BAD_NAME;
    if (!m_pVaultUser) return DAL_NONE;
    CVaultUserInfo info;
    info.m_strSecondText = m_pUsers ? m_pUsers->StoredPassword(text) : text;
    return m_pVaultUser->SetInfo(info, VAULT_USER_SECOND_TEXT);
}

CVaultId CDalUser::GetUniqueId() const {
    CVaultUserInfo info;
    if (m_pVaultUser) m_pVaultUser->GetInfo(info, VAULT_USER_RECORD_ID);
    return info.m_recordId;
}

int CDalUser::SetUniqueId(const char* idText) {
    if (!m_pVaultUser) return DAL_NONE;
    CVaultUserInfo info;
    info.m_recordId.SetKey(idText ? idText : CVaultId::s_pszNull);
    return m_pVaultUser->SetInfo(info, VAULT_USER_RECORD_ID);
}

int CDalUser::Rename(const CString& newName) {
    if (!DalUserTextAllowed(newName)) return SetStatus(DAL_BAD_NAME);
    int status = DAL_NOT_FOUND;
    // The lookup ignores case, so a user renamed from Ann to aNN finds itself: the answer is 0 and
    // nothing is written. A name held by another user leaves DAL_NOT_FOUND, as does a user without
    // a driver entry.
    CDalUser* holder = m_pUsers ? m_pUsers->GetUser(newName) : nullptr;
    if (holder) {
        if (holder == this) status = 0;
    } else if (m_pVaultUser) {
        // GetName reads from the driver, so the old name has to be fetched before SetInfo replaces
        // it. Renamed needs it to take the old key out of the map.
        const CString oldName = GetName();
        CVaultUserInfo info;
        info.m_strName = newName;
        status = m_pVaultUser->SetInfo(info, VAULT_USER_NAME);
        if (status == 0 && m_pUsers) m_pUsers->Renamed(this, oldName, newName);
    }
    return SetStatus(status);
}

int CDalUser::IsDeleted() const { return m_pVaultUser && (m_pVaultUser->GetFlags() & kDriverRemoved) ? 0x01 : 0; }

int CDalUser::IsChanged() const {
    return m_pVaultUser && (m_pVaultUser->GetFlags() & (kDriverAdded | kDriverChanged)) ? 0x02 : 0;
}

int CDalUser::ReadData() {
    if (!m_pVaultUser) return SetStatus(DAL_NONE);
    unsigned char block[kDataSize] = {};
    int length = kDataSize;
    int status = m_pVaultUser->GetData(block, &length);
    // Level and flags are taken over only from a block of exactly eight bytes. After a failed read
    // or another length the members keep what they had.
    if (status == 0 && length == kDataSize) {
        m_nSecurityLevel = static_cast<int32_t>(BedrockGetLong(block));
        m_nAccessFlags = static_cast<int32_t>(BedrockGetLong(block + 4));
    }
    return SetStatus(status);
}

int CDalUser::WriteData() {
    if (!m_pVaultUser) return SetStatus(DAL_NONE);
    unsigned char block[kDataSize] = {};
    BedrockPutLong(block, m_nSecurityLevel);
    BedrockPutLong(block + 4, m_nAccessFlags);
    return SetStatus(m_pVaultUser->SetData(block, kDataSize));
}

int CDalUser::SetSecurityLevel(int level) {
    // The member is set first because WriteData packs both members into one block, so writing the
    // level sends the current flags along with it.
    m_nSecurityLevel = level;
    return WriteData();
}

int CDalUser::SetAccessFlags(int flags) {
    m_nAccessFlags = flags;
    return WriteData();
}

int CDalUser::GetValue(uint32_t key, CBedrockBuffer& value) {
    return SetStatus(m_pVaultUser ? m_pVaultUser->GetValue(key, value) : DAL_NONE);
}

int CDalUser::SetValue(uint32_t key, const CBedrockBuffer& value) {
    return SetStatus(m_pVaultUser ? m_pVaultUser->SetValue(key, value) : DAL_NONE);
}

int CDalUser::HasValue(uint32_t key) { return m_pVaultUser ? m_pVaultUser->HasValue(key) : 0; }

template <class T>
int CDalUser::ReadItem(uint32_t key, T& object) {
    CBedrockBuffer value;
    int status = GetValue(key, value);
    // An item never stored clears the object and still returns DAL_ABSENT, so the caller can tell
    // it from a stored one. Other failing statuses from the driver leave the object alone.
    if (status == DAL_ABSENT) ClearObject(object);
    if (status == 0 && !value.IsEmpty()) {
        try {
            CBedrockMemFile file(value);
            CArchive ar(&file, CArchive::load, kArchiveBuffer);
            LoadObject(ar, object);
        } catch (const CException&) {
            // Loading may have filled part of the object before the archive threw, so it is
            // cleared and not handed back half read.
            ClearObject(object);
            status = SetStatus(DAL_ERROR);
        }
    }
    return status;
}

template <class T>
int CDalUser::WriteItem(uint32_t key, const T& object) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, kArchiveBuffer);
        StoreObject(ar, object);
        // Close pushes the archive's buffer into the memory file; without it the length taken
        // below could be short.
        ar.Close();
    }
    DWORD length = file.GetLength();
    // Detach gives up the file's memory, so it comes after GetLength, and the block has to be
    // freed here.
    BYTE* bytes = file.Detach();
    CBedrockBuffer value;
    value.SetData(bytes, length);
    CMemFile::Free(bytes);
    return SetValue(key, value);
}

int CDalUser::GetSyncSetup(CSyncSetup& setup) { return ReadItem(DAL_ITEM_SYNC_SETUP, setup); }
int CDalUser::SetSyncSetup(const CSyncSetup& setup) { return WriteItem(DAL_ITEM_SYNC_SETUP, setup); }
int CDalUser::GetSyncState(CSyncState& state) { return ReadItem(DAL_ITEM_SYNC_STATE, state); }
int CDalUser::SetSyncState(const CSyncState& state) { return WriteItem(DAL_ITEM_SYNC_STATE, state); }
int CDalUser::GetSyncList(CVaultIdArray& groups) { return ReadItem(DAL_ITEM_SYNC_LIST, groups); }
int CDalUser::SetSyncList(const CVaultIdArray& groups) { return WriteItem(DAL_ITEM_SYNC_LIST, groups); }

int CDalUser::PairKey(int tableCode) const {
    switch (tableCode) {
        case KIND_CONTACT: return DAL_ITEM_CONTACT_PAIRS;
        case KIND_GROUP: return DAL_ITEM_GROUP_PAIRS;
        // 0 stands for a table without pairs. GetItem and SetItem turn it into DAL_BAD_LOG_ENTRY
        // before any key reaches the driver.
        default: return 0;
    }
}

int CDalUser::GetItem(int tableCode, CDalSerialArray& pairs) {
    int key = PairKey(tableCode);
    if (key == 0) return SetStatus(DAL_BAD_LOG_ENTRY);
    return ReadItem(static_cast<uint32_t>(key), pairs);
}

int CDalUser::SetItem(int tableCode, const CDalSerialArray& pairs) {
    int key = PairKey(tableCode);
    if (key == 0) return SetStatus(DAL_BAD_LOG_ENTRY);
    return WriteItem(static_cast<uint32_t>(key), pairs);
}

CString& CDalUser::GetSecurityLevelText(CString& out) const {
    out = CDalText::GetSecurityLevelText(m_nSecurityLevel);
    return out;
}

CString& CDalUser::GetSyncScopeText(CString& out) const {
    out = CDalText::GetSyncScopeText(m_nAccessFlags);
    return out;
}

CString CDalUser::GetSecurityLevelText(int level) { return CDalText::GetSecurityLevelText(level); }
void CDalUser::GetSecurityLevelTexts(CDalCodeMap& map) { CDalText::GetSecurityLevelTexts(map); }
CString CDalUser::GetSyncScopeText(int scope) { return CDalText::GetSyncScopeText(scope); }
void CDalUser::GetSyncScopeTexts(CDalCodeMap& map) { CDalText::GetSyncScopeTexts(map); }
