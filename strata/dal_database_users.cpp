// The database object's part over its users: the users object, the first
// user of a new database, the log-in, the users' side of a definition edit and
// the count of other users logged in.
#include "strata/dal_database.h"
#include "strata/dal_users.h"

void CDalDatabase::LoadUsers() {
    delete m_pUsers;
    m_pUsers = nullptr;
    CVaultUserList* list = nullptr;
    // Without a list from the driver the database simply has no users.
    if (m_pVaultDatabase && m_pVaultDatabase->GetUserList(&list) != 0) list = nullptr;
    m_pUsers = new CDalUsers(this, list);
}

void CDalDatabase::FreeUsers() {
    delete m_pUsers;
    m_pUsers = nullptr;
}

BOOL CDalDatabase::CreateFirstUser(const char* userName, const char* password, const char* recordId) {
    return m_pUsers && m_pUsers->CreateFirstUser(userName, password, recordId);
}

BOOL CDalDatabase::LogIn(const char* userName, const char* password, const char* recordId) {
    return m_pUsers && m_pUsers->LogIn(userName, password, recordId);
}

// The definition edit holds the database exclusively, so the users' edit
// cannot be refused by another process; its status is recorded only.
void CDalDatabase::BeginUsersEdit() {
    if (m_pUsers) (void)m_pUsers->BeginEdit();
}

void CDalDatabase::EndUsersEdit(BOOL commit) {
    if (m_pUsers) (void)m_pUsers->EndEdit(commit);
}

CDalUser* CDalDatabase::GetCurrentUser() const { return m_pUsers ? m_pUsers->GetCurrentUser() : nullptr; }

int CDalDatabase::CountOtherUsersLoggedIn() { return m_pUsers ? m_pUsers->CountLoggedIn(FALSE) : 0; }
