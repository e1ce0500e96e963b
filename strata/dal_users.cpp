// The users of a database: the map over the driver's list, the lists and
// counts, the edit bracket, additions and removals, and passwords.
#include "strata/dal_users.h"

#include "strata/dal_callback.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_module.h"
#include "strata/dal_strings.h"

void CDalUserInfo::Clear() {
    m_strName.Empty();
    m_strPassword.Empty();
    m_uniqueId = CVaultId();
    m_nSecurityLevel = 0;
    // The flags start at 1 and not at 0: the counts and lists take a user only when a flag matches
    // their mask, and zero flags match none.
    m_nAccessFlags = 1;
}

// ------------------------------------------------------------------ map

CString CDalUserMap::Key(const char* name) {
    // Upper case makes Ann, ANN and aNn one key, which is how the lookups come to ignore case. A
    // null name becomes the empty key.
    CString key(name ? name : "");
    key.MakeUpper();
    return key;
}

CDalUser* CDalUserMap::Find(const char* name) const {
    CDalUser* user = nullptr;
    return m_map.Lookup(Key(name), user) ? user : nullptr;
}

void CDalUserMap::Set(const char* name, CDalUser* user) { m_map.SetAt(Key(name), user); }

// Takes out only the key and leaves the user alive. Renamed relies on this to put the same object
// back under its new name; RemoveAll is what deletes users.
BOOL CDalUserMap::Remove(const char* name) { return m_map.RemoveKey(Key(name)); }

void CDalUserMap::RemoveAll() {
    // GetNext moves pos on before the delete. The map still holds the dead pointers until the
    // RemoveAll below, so nothing may look a user up in between.
    for (POSITION pos = m_map.GetStartPosition(); pos;) delete GetNext(pos);
    m_map.RemoveAll();
}

CDalUser* CDalUserMap::GetNext(POSITION& pos) const {
    CString key;
    CDalUser* user = nullptr;
    m_map.GetNextAssoc(pos, key, user);
    return user;
}

// ------------------------------------------------------------------ users

CDalUsers::CDalUsers(CDalDatabase* database, CVaultUserList* userList) : m_pDatabase(database), m_pUserList(userList) {
    Reload();
}

CDalUsers::~CDalUsers() { m_users.RemoveAll(); }

// Deletes every CDalUser in the map and builds new ones from the driver's list. BeginEdit and a
// successful EndEdit call it, so a CDalUser pointer taken before either call is dead afterwards
// and has to be fetched again by name. When the names cannot be read the map stays empty.
void CDalUsers::Reload() {
    m_users.RemoveAll();
    if (!m_pUserList) return;
    CStringArray names;
    if (m_pUserList->GetUserNames(names) != 0) return;
    for (int i = 0; i < names.GetSize(); ++i) {
        CVaultUser* found = nullptr;
        if (m_pUserList->FindUser(names[i], &found) != 0 || !found) continue;
        CDalUser* user = new CDalUser(this, found);
        const CString name = user->GetName();
        // A second entry under one name would leak the first.
        if (CDalUser* twin = m_users.Find(name)) delete twin;
        m_users.Set(name, user);
    }
}

CDalUser* CDalUsers::GetUser(const char* name) const { return name ? m_users.Find(name) : nullptr; }
BOOL CDalUsers::HasUser(const char* name) const { return GetUser(name) != nullptr; }

CDalUser* CDalUsers::GetCurrentUser() const { return m_strCurrentUser.IsEmpty() ? nullptr : GetUser(m_strCurrentUser); }

CDalUser* CDalUsers::GetUserById(const char* idText) const {
    if (!idText) return nullptr;
    CVaultId wanted;
    wanted.SetKey(idText);
    for (POSITION pos = m_users.GetStartPosition(); pos;) {
        CDalUser* user = m_users.GetNext(pos);
        if (user->GetUniqueId() == wanted) return user;
    }
    return nullptr;
}

namespace {

// One shared flag is enough: mask 0xFFFF takes a user with any of the low sixteen flags set, while
// mask 0 takes nobody. With withIdOnly, users without an own record's id drop out too.
bool Taken(CDalUser* user, int mask, BOOL withIdOnly) {
    if ((user->GetAccessFlags() & mask) == 0) return false;
    return !withIdOnly || !user->GetUniqueId().IsNull();
}

}  // namespace

int CDalUsers::CountUsers(int mask, BOOL withIdOnly) const {
    int count = 0;
    for (POSITION pos = m_users.GetStartPosition(); pos;)
        if (Taken(m_users.GetNext(pos), mask, withIdOnly)) ++count;
    return count;
}

int CDalUsers::GetUserList(CDalObList3& users, int mask, BOOL withIdOnly) const {
    for (POSITION pos = m_users.GetStartPosition(); pos;) {
        CDalUser* user = m_users.GetNext(pos);
        if (Taken(user, mask, withIdOnly)) users.Add(user);
    }
    return 0;
}

int CDalUsers::GetUserNames(CStringArray& names, int mask, BOOL withIdOnly) const {
    for (POSITION pos = m_users.GetStartPosition(); pos;) {
        CDalUser* user = m_users.GetNext(pos);
        if (Taken(user, mask, withIdOnly)) names.Add(user->GetName());
    }
    return 0;
}

int CDalUsers::GetUserNamesByLevel(CStringArray& names, int level) const {
    for (POSITION pos = m_users.GetStartPosition(); pos;) {
        CDalUser* user = m_users.GetNext(pos);
        if (user->GetSecurityLevel() == level) names.Add(user->GetName());
    }
    return 0;
}

int CDalUsers::GetUsersByFlags(CDalObList3& users, int flags) const { return GetUserList(users, flags, FALSE); }

BOOL CDalUsers::GetLoggedInUsers(CStringArray& names, BOOL includeCurrent) {
    int status = SetStatus(m_pUserList ? m_pUserList->GetLoggedInUsers(names) : DAL_NONE);
    if (status != 0) return FALSE;
    if (!includeCurrent) {
        for (int i = 0; i < names.GetSize(); ++i) {
            if (names[i] == m_strCurrentUser) {
                names.RemoveAt(i);
                // Only one entry goes: another session logged in under the same name stays in the
                // list, and so in CountLoggedIn.
                break;
            }
        }
    }
    return TRUE;
}

int CDalUsers::CountLoggedIn(BOOL includeCurrent) {
    CStringArray names;
    // -1 sets a failed query apart from 0, which means nobody is logged in.
    return GetLoggedInUsers(names, includeCurrent) ? names.GetSize() : -1;
}

BOOL CDalUsers::GetSecurityLockHolder(CString& out) {
    out.Empty();
    // The status is dropped because the text tells enough: out was emptied first, so empty text
    // means that no holder is known.
    if (m_pUserList) (void)m_pUserList->GetSecurityLockHolder(out);
    return !out.IsEmpty();
}

// ------------------------------------------------------------------ edit bracket

BOOL CDalUsers::IsEditing() const { return m_pUserList && m_pUserList->GetEditState() != 0; }

namespace {

// A removed user stays in the map until the edit ends, so its removal has to count here as the
// loss of its right to log in.
bool MayLogInHere(const CDalUser* user) { return !user->IsDeleted() && (user->GetAccessFlags() & SYNC_LOCAL) != 0; }

}  // namespace

int CDalUsers::BeginEdit() {
    // A name left pending from an earlier edit would make a later discard log in the wrong user.
    m_strPendingName.Empty();
    Reload();
    int status = m_pUserList ? m_pUserList->BeginEdit() : DAL_NONE;
    if (status == DAL_SECURITY_LOCKED) ShowSecurityLocked();
    // The users as read under the security lock are what the commit is
    // measured against.
    m_rightsAtBegin.clear();
    m_bAdminAtBegin = false;
    if (status == 0) {
        POSITION pos = m_users.GetStartPosition();
        while (pos) {
            const CDalUser* user = m_users.GetNext(pos);
            // The key is the object's address. It holds for the length of the edit, since Renamed
            // moves the same object and the list is reloaded at the two ends of the bracket.
            m_rightsAtBegin[user] = {MayLogInHere(user), user->GetSecurityLevel()};
        }
        const CDalUser* current = GetCurrentUser();
        m_bAdminAtBegin = current && current->GetSecurityLevel() == SECLEVEL_ADMIN;
    }
    return SetStatus(status);
}

int CDalUsers::RightsRefusal() const {
    bool changed = false;
    int adminsBefore = 0, adminsAfter = 0;
    for (const auto& [user, before] : m_rightsAtBegin)
        if (before.local && before.level == SECLEVEL_ADMIN) ++adminsBefore;
    POSITION pos = m_users.GetStartPosition();
    while (pos) {
        const CDalUser* user = m_users.GetNext(pos);
        const bool local = MayLogInHere(user);
        if (local && user->GetSecurityLevel() == SECLEVEL_ADMIN) ++adminsAfter;
        const auto it = m_rightsAtBegin.find(user);
        // A user added during the edit has no entry and counts as one who had no rights before.
        const Rights before = it == m_rightsAtBegin.end() ? Rights{} : it->second;
        // Users who cannot log in here (synchronisation partners) give no one rights.
        if (before.local != local || ((local || before.local) && before.level != user->GetSecurityLevel()))
            changed = true;
    }
    // Edits made before anyone logs in (the first user of a new list, the
    // log-in's own bookkeeping) are the system's, not a person's.
    if (m_strCurrentUser.IsEmpty()) return 0;
    if (changed && !m_bAdminAtBegin) return DAL_NO_PRIVILEGE;
    // If Ann is the only local administrator and removes herself, adminsBefore is 1 and
    // adminsAfter 0, so the commit is refused although an administrator made it. If Dee was raised
    // in the same edit, adminsAfter is 1 and it passes. A list that began without such an
    // administrator is not held to this.
    if (adminsBefore > 0 && adminsAfter == 0) return DAL_NO_PRIVILEGE;
    return 0;
}

// The users object shows nothing else; this refusal names who to wait for.
void CDalUsers::ShowSecurityLocked() {
    if (!m_pDatabase || !m_pDatabase->MessagesEnabled()) return;
    CVaultHost* host = m_pDatabase->GetHost();
    if (!host) return;
    CString holder;
    CString text;
    if (GetSecurityLockHolder(holder)) {
        text = DalLoadString(IDS_DAL_SECURITY_LOCKED_BY);
        BedrockSubstitute(text, "$u", holder);
    } else {
        text = DalLoadString(IDS_DAL_SECURITY_LOCKED);
    }
    host->ShowMessage(text, 0);
}

int CDalUsers::EndEdit(BOOL commit) {
    // The check reads m_rightsAtBegin, so it has to run before the clear below, and it only
    // applies to a commit of an edit that is open.
    const int refused = commit && IsEditing() ? RightsRefusal() : 0;
    // A refused commit still has to close the driver's bracket, so it goes on as a discard of the
    // whole edit.
    if (refused != 0) commit = FALSE;
    m_rightsAtBegin.clear();
    int status = m_pUserList ? m_pUserList->EndEdit(commit) : DAL_NONE;
    if (status == 0) {
        Reload();
        CString name = m_strCurrentUser;
        // A discard brings the stored name back, so the log-in goes to the name from before the
        // first rename: after Ann, Anna, Annie that is Ann. A commit logs in the newest name.
        if (!commit && !m_strPendingName.IsEmpty()) name = m_strPendingName;
        m_strPendingName.Empty();
        if (!name.IsEmpty()) SetCurrentUser(name);
    }
    // The refusal wins over the driver's status, which then only tells how the discard went.
    return SetStatus(refused != 0 ? refused : status);
}

void CDalUsers::Renamed(CDalUser* user, const CString& oldName, const CString& newName) {
    if (m_users.Find(oldName) == user) m_users.Remove(oldName);
    m_users.Set(newName, user);
    if (!m_strCurrentUser.IsEmpty() && CDalUserMap::Key(m_strCurrentUser) == CDalUserMap::Key(oldName)) {
        if (m_strPendingName.IsEmpty()) m_strPendingName = m_strCurrentUser;
        // The driver hears the new name at the end of the edit, which logs
        // the current user in again.
        m_strCurrentUser = newName;
    }
}

// ------------------------------------------------------------------ passwords

int CDalUsers::PasswordForm() const { return m_pDatabase ? m_pDatabase->GetPasswordForm() : 0; }

CString CDalUsers::StoredPassword(const char* password) const {
    // Form 1 and above store a hash, form 0 the text itself. SetPassword and AddUser both come
    // through here, so new and changed passwords are stored alike.
    if (PasswordForm() >= 1) return BedrockHashPassword(password ? password : "");
    return CString(password ? password : "");
}

BOOL CDalUsers::PasswordMatches(const char* given, const CString& stored) const {
    // A hash is checked with its own salt; any other stored text is a password
    // kept in the clear (form 0, or an older database), compared without
    // regard to case.
    return BedrockCheckPassword(given ? given : "", stored);
}

// ------------------------------------------------------------------ additions and removals

CDalUser* CDalUsers::AddUser() { return AddUser(CDalUserInfo()); }

CDalUser* CDalUsers::AddUser(const char* name, const char* password) {
    CDalUserInfo info;
    info.m_strName = name ? name : "";
    info.m_strPassword = password ? password : "";
    return AddUser(info);
}

CDalUser* CDalUsers::AddUser(const CDalUserInfo& info) {
    if (!DalUserTextAllowed(info.m_strName) || !DalUserTextAllowed(info.m_strPassword)) {
        SetStatus(DAL_BAD_NAME);
        return nullptr;
    }
    if (!m_pUserList) {
        SetStatus(DAL_NONE);
        return nullptr;
    }
    CVaultUserInfo driverInfo;
    driverInfo.m_strName = info.m_strName;
    driverInfo.m_strSecondText = StoredPassword(info.m_strPassword);
    driverInfo.m_recordId = info.m_uniqueId;
    // Same layout as in CDalUser::WriteData. The CDalUser made below reads the block back through
    // ReadData.
    unsigned char block[8] = {};
    BedrockPutLong(block, info.m_nSecurityLevel);
    BedrockPutLong(block + 4, info.m_nAccessFlags);
    CVaultUser* added = nullptr;
    int status = SetStatus(m_pUserList->AddUser(driverInfo, block, sizeof block, &added));
    if (status != 0 || !added) return nullptr;
    // The driver refuses a name in use, so the entry is a new one.
    CDalUser* user = new CDalUser(this, added);
    m_users.Set(info.m_strName, user);
    return user;
}

int CDalUsers::RemoveUser(CDalUser* user) {
    if (!user || !user->GetVaultUser()) return SetStatus(DAL_NONE);
    // The CDalUser remains in the map, marked as deleted by the driver's flag, until EndEdit
    // reloads the list.
    return SetStatus(m_pUserList ? m_pUserList->RemoveUser(user->GetVaultUser()) : DAL_NONE);
}

int CDalUsers::RemoveUserByName(const char* name) {
    CDalUser* user = GetUser(name);
    if (!user) return SetStatus(DAL_NO_MATCH);
    return RemoveUser(user);
}
