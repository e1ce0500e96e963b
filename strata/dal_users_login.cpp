// The log-in of an opened database, the first user of a new one, the check of
// a name and password, and the link between a user and its own contact record.
#include "strata/dal_callback.h"
#include "strata/dal_codes.h"
#include "strata/dal_contact_record.h"
#include "strata/dal_database.h"
#include "strata/dal_users.h"

namespace {

CDalCallback* HostOf(CDalDatabase* database) {
    return database ? dynamic_cast<CDalCallback*>(database->GetHost()) : nullptr;
}

bool Given(const char* text) { return text && *text; }

// Whether the user's own contact record is in the database.
bool OwnRecordExists(CDalDatabase* database, CDalUser* user) {
    CVaultDatabase* driver = database ? database->GetVaultDatabase() : nullptr;
    return driver && driver->RecordExists(KIND_CONTACT, user->GetUniqueId().GetText()) == 0;
}

// The record id the caller gave goes into field 1; the record is put into
// edit state for it, which the link then finds it in.
void WriteGivenId(CContactRecord& record, const char* recordId) {
    if (!record.IsEditing() && record.Edit() != 0) return;
    CVaultId id;
    id.SetKey(recordId);
    (void)record.SetField(FLD_UNIQUE_ID, id);
}

}  // namespace

CDalUser* CDalUsers::VerifyUser(const char* name, const char* password, int* reason) {
    int why = 0;
    CDalUser* user = GetUser(name);
    if (!user) {
        why = 0;
    } else if ((user->GetAccessFlags() & SYNC_LOCAL) == 0) {
        why = 2;
        user = nullptr;
    } else if (!PasswordMatches(password, user->GetPassword())) {
        why = 1;
        user = nullptr;
    }
    if (!user && reason) *reason = why;
    return user;
}

BOOL CDalUsers::SetCurrentUser(const char* name) {
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    int status = driver ? driver->Login(name ? name : "") : DAL_NONE;
    if (status == 0) m_strCurrentUser = name;
    return SetStatus(status) == 0;
}

BOOL CDalUsers::LogIn(const char* name, const char* password, const char* recordId) {
    CString userName = name ? name : "";
    CString userPassword = password ? password : "";

    const int local = CountUsers(SYNC_LOCAL, FALSE);
    if (local == 0) {
        if (CountUsers(0xFFFF, FALSE) == 0 && m_users.GetCount() == 0) return CreateFirstUser(name, password, recordId);
        // Nobody may log in here. The kind flags of the users are left as
        // they are: a failed log-in must not rewrite anyone.
        return FALSE;
    }

    CDalUser* user = nullptr;
    if (local == 1) {
        CDalObList3 only;
        GetUserList(only, SYNC_LOCAL, FALSE);
        CDalUser* sole = only[0];
        if (OwnRecordExists(m_pDatabase, sole)) {
            userName = sole->GetName();
            if (sole->GetPassword().IsEmpty()) user = sole;
        }
    }
    if (!user && !userName.IsEmpty()) user = VerifyUser(userName, userPassword, nullptr);

    if (!user) {
        CDalCallback* host = HostOf(m_pDatabase);
        if (!host || host->BeginLogIn() != 0) return FALSE;
        int code = 0;
        for (;;) {
            if (host->PromptLogIn(userName, userPassword, code) != 0) break;
            int reason = 0;
            user = VerifyUser(userName, userPassword, &reason);
            if (user) break;
            code = reason + 1;
        }
        host->EndLogIn();
        if (!user) return FALSE;

        // A user found through the prompt gets its own record when it has none.
        if (!OwnRecordExists(m_pDatabase, user)) {
            CContactRecord record(m_pDatabase);
            record.Init();
            const BOOL ask = !m_pDatabase->IsCreating() && !Given(recordId);
            if (host->EditUserRecord(record, ask) != 0) return FALSE;
            if (Given(recordId)) WriteGivenId(record, recordId);
            const CString found = user->GetName();
            if (!LinkOwnRecord(user, record)) return FALSE;
            user = GetUser(found);
            if (!user) return FALSE;
        }
    }
    (void)SetCurrentUser(user->GetName());
    return TRUE;
}

BOOL CDalUsers::CreateFirstUser(const char* name, const char* password, const char* recordId) {
    CDalUserInfo info;
    info.m_strName = name ? name : "";
    info.m_strPassword = password ? password : "";
    info.m_nSecurityLevel = SECLEVEL_ADMIN;
    info.m_nAccessFlags = SYNC_LOCAL;

    CContactRecord record(m_pDatabase);
    record.Init();
    CDalCallback* host = HostOf(m_pDatabase);
    // Without a host nobody fills the record: as the host's default, declined.
    const int answer = host ? host->EditUserRecord(record, FALSE) : 2;
    if (answer != 0) return answer != 1;

    if (info.m_strName.IsEmpty()) record.GetField(FLD_CONTACT_NAME, info.m_strName);
    if (Given(recordId)) WriteGivenId(record, recordId);
    CDalUser* user = nullptr;
    if (BeginEdit() == 0) {
        if (CDalUser* added = AddUser(info)) (void)LinkOwnRecord(added, record);
        (void)EndEdit(TRUE);
        user = GetUser(info.m_strName);
    }
    if (user) (void)SetCurrentUser(user->GetName());
    return TRUE;
}

BOOL CDalUsers::LinkOwnRecord(CDalUser* user, CContactRecord& record) {
    if (!user) return FALSE;
    if (record.GetField(FLD_CONTACT_RECORD_TYPE) == 2) return TRUE;
    if (!record.IsEditing() && record.Edit() != 0) return FALSE;

    const CString name = user->GetName();
    bool opened = false;
    if (!IsEditing()) {
        if (BeginEdit() != 0) {
            (void)record.EndEdit(FALSE);
            return FALSE;
        }
        opened = true;
        user = GetUser(name);
        if (!user) {
            (void)EndEdit(FALSE);
            (void)record.EndEdit(FALSE);
            return FALSE;
        }
    }

    CVaultId id;
    record.GetUniqueId(id);
    if (id.IsNull()) {
        id.Generate();
        (void)record.SetField(FLD_UNIQUE_ID, id);
    }
    (void)record.SetField(FLD_OWNER, id);
    (void)record.SetField(FLD_CONTACT_RECORD_TYPE, 2);
    CString text;
    record.GetField(FLD_CONTACT_OWNER_NAME, text);
    if (text.IsEmpty()) (void)record.SetField(FLD_CONTACT_OWNER_NAME, name);
    record.GetField(FLD_CONTACT_COMPANY, text);
    (void)record.SetField(FLD_CONTACT_OWNER_COMPANY, text);
    // A record the driver did not take is nobody's own record.
    int status = record.EndEdit(TRUE);
    if (status == 0) status = user->SetUniqueId(id.GetText());
    if (opened) (void)EndEdit(status == 0);
    return status == 0;
}
