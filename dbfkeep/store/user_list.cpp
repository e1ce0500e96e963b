#include "store/user_list.h"

#include <cstring>
#include <new>

#include "store/blob_store.h"
#include "store/collation.h"
#include "store/lock_manager.h"
#include "store/status.h"

namespace {

bool HasSeparator(const CString& text) { return std::strchr(text, USER_SEPARATOR) != nullptr; }

}  // namespace

CDbfUserList::CDbfUserList(CDbfServices& services) : m_services(services) {}

CBlobStore& CDbfUserList::Store() const { return *m_services.blobStore; }

DALStatus CDbfUserList::StoreFailure() const {
    DALStatus mapped = MapBlobError(Store().GetError());
    return mapped == DAL_OK ? DAL_ERROR : mapped;
}

CString CDbfUserList::FoldName(const char* name) {
    std::string folded = name ? name : "";
    CollationUpperInPlace(folded);
    return CString(folded);
}

CBedrockBuffer CDbfUserList::BuildListText(const Map& map) {
    CBedrockBuffer text;
    POSITION pos = map.GetStartPosition();
    while (pos) {
        CString name;
        LONG id = 0;
        map.GetNextAssoc(pos, name, id);
        CString number;
        number.Format("%d", static_cast<int>(id));
        text.Append(name.GetString(), static_cast<UINT>(name.GetLength()));
        text.AppendChar(USER_SEPARATOR);
        text += number;
        text.AppendChar(USER_SEPARATOR);
    }
    return text;
}

void CDbfUserList::ParseListText(const BYTE* bytes, size_t length, Map& map) {
    const char* p = reinterpret_cast<const char*>(bytes);
    size_t at = 0;
    while (at < length) {
        const void* nameEnd = std::memchr(p + at, USER_SEPARATOR, length - at);
        if (!nameEnd) break;
        size_t nameLength = static_cast<size_t>(static_cast<const char*>(nameEnd) - (p + at));
        size_t idAt = at + nameLength + 1;
        const void* idEnd = idAt < length ? std::memchr(p + idAt, USER_SEPARATOR, length - idAt) : nullptr;
        if (!idEnd) break;
        size_t idLength = static_cast<size_t>(static_cast<const char*>(idEnd) - (p + idAt));
        CString name(p + at, static_cast<int>(nameLength));
        LONG id = BedrockTextToLong(p + idAt, static_cast<int>(idLength));
        LONG existing = 0;
        if (!map.Lookup(name, existing)) map.SetAt(name, id);
        at = idAt + idLength + 1;
    }
}

LONG CDbfUserList::FindRecordId(const CString& folded) const {
    LONG id = 0;
    return m_names.Lookup(folded, id) ? id : 0;
}

DALStatus CDbfUserList::ReadList() {
    m_names.RemoveAll();
    CBedrockBuffer text;
    if (!Store().Read(m_listId, text)) return StoreFailure();
    ParseListText(text.GetData(), text.GetLength(), m_names);
    return DAL_OK;
}

DALStatus CDbfUserList::WriteList() {
    CBedrockBuffer text = BuildListText(m_names);
    return Store().Rewrite(m_listId, text.GetData(), static_cast<LONG>(text.GetLength())) ? DAL_OK : StoreFailure();
}

DALStatus CDbfUserList::Create(LONG* listBlobId) {
    m_names.RemoveAll();
    m_changed.clear();
    m_editState = 0;
    LONG id = Store().Append(nullptr, 0);
    if (id == 0) return StoreFailure();
    m_listId = id;
    if (listBlobId) *listBlobId = id;
    return DAL_OK;
}

DALStatus CDbfUserList::Load(LONG listBlobId) {
    m_changed.clear();
    m_editState = 0;
    m_listId = listBlobId;
    return ReadList();
}

void CDbfUserList::Reset() {
    m_names.RemoveAll();
    m_changed.clear();
    m_editState = 0;
    m_listId = 0;
}

bool CDbfUserList::OnChangedList(const CDbfUser* user) const {
    for (const CDbfUser* u : m_changed)
        if (u == user) return true;
    return false;
}

void CDbfUserList::Changed(CDbfUser* user) {
    if (!OnChangedList(user)) m_changed.push_back(user);
}

bool CDbfUserList::NameTaken(const CString& folded, const CDbfUser* self) const {
    LONG id = 0;
    if (m_names.Lookup(folded, id)) return true;
    // New users of this edit are in the map only once it is saved.
    for (const CDbfUser* u : m_changed) {
        if (u == self || !(u->m_flags & DBF_USER_NEW) || (u->m_flags & DBF_USER_REMOVED)) continue;
        if (FoldName(u->m_name) == folded) return true;
    }
    return false;
}

int CDbfUserList::AddUser(const CVaultUserInfo& info, const void* data, int length, CVaultUser** user) {
    if (!m_editState) return DAL_DUPLICATE;
    if (!user) return DAL_ERROR;
    *user = nullptr;
    if (HasSeparator(info.m_strName)) return DAL_BAD_FIELD_NAME;
    if (HasSeparator(info.m_strSecondText)) return DAL_ERROR;
    if (NameTaken(FoldName(info.m_strName), nullptr)) return DAL_NOT_FOUND;

    CDbfUser* added = new (std::nothrow) CDbfUser(*this);
    if (!added) return DAL_NO_MEMORY;
    try {
        added->m_flags = DBF_USER_NEW;
        added->m_name = info.m_strName;
        added->m_secondText = info.m_strSecondText;
        added->m_recordId = info.m_recordId;
        if (data && length > 0) added->m_data.SetData(data, static_cast<UINT>(length));
    } catch (const std::bad_alloc&) {
        delete added;
        return DAL_NO_MEMORY;
    }
    LONG listId = CBlobIdMap::SaveNew(Store(), CBlobIdMap::Map{});
    if (listId == 0) {
        DALStatus status = StoreFailure();
        delete added;
        return status;
    }
    added->m_listId = listId;
    added->m_loaded = true;
    Changed(added);
    *user = added;
    return DAL_OK;
}

int CDbfUserList::RemoveUser(CVaultUser* user) {
    if (!m_editState) return DAL_DUPLICATE;
    CDbfUser* removed = dynamic_cast<CDbfUser*>(user);
    if (!removed || removed->m_list != this) return DAL_ERROR;
    removed->m_flags |= DBF_USER_REMOVED;
    Changed(removed);
    return DAL_OK;
}

int CDbfUserList::BeginEdit() {
    // A second begin would find the lock held by this very process.
    if (m_editState) return DAL_BAD_STATE;
    CLockManager& locks = *m_services.lockManager;
    DALStatus status = locks.LockSecurity();
    if (status != DAL_OK) return status;
    m_changed.clear();
    status = ReadList();
    if (status != DAL_OK) {
        // The edit did not open, so nothing would ever release the lock.
        // Giving up the lock on the way out: the operation's own status is what is returned.
        (void)locks.UnlockSecurity();
        return status;
    }
    m_editState = 1;
    return DAL_OK;
}

DALStatus CDbfUserList::SaveChanges() {
    DALStatus status = DAL_OK;
    for (CDbfUser* user : m_changed) {
        const bool removed = (user->m_flags & DBF_USER_REMOVED) != 0;
        const bool added = (user->m_flags & DBF_USER_NEW) != 0;
        if ((removed || added) && !user->m_recordId.IsNull()) {
            status = m_services.MarkUserContactRecord(user->m_recordId,
                                                      removed ? USER_RECORD_MARK_REMOVED : USER_RECORD_MARK_OWN);
            if (status != DAL_OK) break;
        }
        status = user->Commit();
        if (status != DAL_OK) break;
        const CString folded = FoldName(user->m_name);
        if (removed) {
            LONG id = FindRecordId(folded);
            if (id != 0) {
                if (!Store().Delete(id)) {
                    status = StoreFailure();
                    break;
                }
                m_names.RemoveKey(folded);
            }
        } else if (added) {
            CBedrockBuffer record = user->BuildRecord();
            LONG id = Store().Append(record.GetData(), static_cast<LONG>(record.GetLength()));
            if (id == 0) {
                status = StoreFailure();
                break;
            }
            m_names.SetAt(folded, id);
        } else if (user->m_flags & DBF_USER_CHANGED) {
            LONG id = FindRecordId(folded);
            if (id != 0) {
                CBedrockBuffer record = user->BuildRecord();
                if (!Store().Rewrite(id, record.GetData(), static_cast<LONG>(record.GetLength()))) {
                    status = StoreFailure();
                    break;
                }
            }
        }
        // Stored now: a later edit must not store the user a second time.
        user->m_flags &= ~(DBF_USER_NEW | DBF_USER_CHANGED);
    }
    m_changed.clear();
    // The list records what was done, also when a later user failed, so that it
    // names no deleted record and misses no stored one.
    DALStatus listStatus = WriteList();
    return status != DAL_OK ? status : listStatus;
}

int CDbfUserList::EndEdit(int save) {
    if (!m_editState) return DAL_OK;
    CLockManager& locks = *m_services.lockManager;
    if (!save) {
        DALStatus status = locks.UnlockSecurity();
        if (status != DAL_OK) return status;
        for (CDbfUser* user : m_changed) user->DropPending();
        m_names.RemoveAll();
        m_changed.clear();
        m_editState = 0;
        return ReadList();
    }
    DALStatus status = SaveChanges();
    m_editState = 0;
    DALStatus unlock = locks.UnlockSecurity();
    return status != DAL_OK ? status : unlock;
}

int CDbfUserList::GetSecurityLockHolder(CString& holder) {
    holder = "";
    CString text;
    DWORD time = 0;
    if (m_services.lockManager->GetRegistry().Find(USER_SECURITY_LOCK, text, time)) holder = text;
    return DAL_OK;
}

int CDbfUserList::FindUser(const char* name, CVaultUser** user) {
    if (!user) return DAL_ERROR;
    *user = nullptr;
    // Outside an edit the map may be stale: another process may have added,
    // renamed or removed users (and a removed user's blob id may name another
    // value by now).
    if (!m_editState) {
        DALStatus status = ReadList();
        if (status != DAL_OK) return status;
    }
    LONG id = FindRecordId(FoldName(name));
    if (id == 0) return DAL_BAD_FIELD_NAME;
    CDbfUser* found = new (std::nothrow) CDbfUser(*this);
    if (!found) return DAL_NO_MEMORY;
    DALStatus status = found->ReadRecord(id);
    if (status != DAL_OK) {
        delete found;
        return status;
    }
    *user = found;
    return DAL_OK;
}

int CDbfUserList::GetUserNames(CStringArray& names) {
    if (!m_editState) {
        DALStatus status = ReadList();
        if (status != DAL_OK) return status;
    }
    POSITION pos = m_names.GetStartPosition();
    while (pos) {
        CString folded;
        LONG id = 0;
        m_names.GetNextAssoc(pos, folded, id);
        CDbfUser user(*this);
        if (user.ReadRecord(id) == DAL_OK) names.Add(user.m_name);
    }
    return DAL_OK;
}

int CDbfUserList::GetLoggedInUsers(CStringArray& names) {
    CLockRegistry& registry = m_services.lockManager->GetRegistry();
    if (!registry.EnumerateLogins(USER_LOGIN_ENTRY)) return DAL_OK;
    const char* text = nullptr;
    DWORD time = 0;
    while (registry.NextLogin(text, time)) names.Add(CString(text));
    return DAL_OK;
}
