#pragma once
// The users of a database: CDalUsers mirrors the driver's user list as
// CDalUser objects found by name without regard to case, runs the log-in of
// an opened database and the first user of a new one, brackets edits of the
// list and counts who is logged in. A user keeps an 8-byte data block (its
// security level and kind flags), its information block (name, stored
// password, the id of its own contact record) and keyed items.
//
// The users and user objects record their statuses but show none: they
// belong to no database for messages. The one exception is the driver's
// -1500 at the start of an edit, which is shown with the name of whoever holds
// the security lock.
#include <cstdint>
#include <map>

#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "strata/dal_object.h"
#include "strata/dal_sync_setup.h"
#include "strata/dal_text.h"

class CDalDatabase;
class CDalUsers;
class CContactRecord;

// Item keys of a user's keyed values.
enum : uint32_t {
    DAL_ITEM_SYNC_SETUP = 1,
    DAL_ITEM_SYNC_STATE = 2,
    DAL_ITEM_SYNC_LIST = 3,
    DAL_ITEM_GROUP_PAIRS = 4,
    DAL_ITEM_CONTACT_PAIRS = 5,
};

// A user as it is added: the information block and the data block.
struct CDalUserInfo {
    CDalUserInfo() { Clear(); }
    // Empty texts, the null id, level 0, kind flags 1.
    void Clear();

    CString m_strName;
    CString m_strPassword;  // as given; stored through the password form of the database
    CVaultId m_uniqueId;
    int32_t m_nSecurityLevel;
    int32_t m_nAccessFlags;
};

class CDalUser : public CDalObject {
public:
    // Owns the driver user. Starts with level 0 and kind flags 1, then reads
    // the data block.
    CDalUser(CDalUsers* users, CVaultUser* vaultUser);
    ~CDalUser() override;
    CDalUser(const CDalUser&) = delete;
    CDalUser& operator=(const CDalUser&) = delete;

    BOOL Valid() const override;
    CDalDatabase* GetOwnerDatabase() const override;

    CString GetName() const;
    // The password as stored: a database with password form 1 or more keeps
    // the one-way hash of the password (or, from an older database, the
    // password itself), one with form 0 the password. Never a password the
    // database does not hold.
    CString GetPassword() const;
    // Stores the password through the database's password form. -50 for a
    // text holding byte 0 or 31; else the driver's status (only inside an
    // edit of the users).
    int SetPassword(const CString& text);
    CVaultId GetUniqueId() const;
    int SetUniqueId(const char* idText);
    // Renames the user (inside an edit): -50 for a name holding byte 0 or
    // 31; -77 when another user has the name (0 when it is this user's own);
    // else the driver's status. The current user renamed stays current under
    // its new name; the old one is remembered so that a discarded edit can
    // make it current again. Recorded.
    int Rename(const CString& newName);
    // 0x01 when the driver marked the user removed in this edit, else 0.
    int IsDeleted() const;
    // 0x02 when the user was added or changed in this edit, else 0.
    int IsChanged() const;

    // The data block: security level, kind flags (32 bits each, least
    // significant byte first). Recorded.
    int ReadData();
    int WriteData();
    int GetSecurityLevel() const { return m_nSecurityLevel; }
    int SetSecurityLevel(int level);
    int GetAccessFlags() const { return m_nAccessFlags; }
    int SetAccessFlags(int flags);

    // Keyed values of the user: Get and Set recorded; 3 when none is stored.
    int GetValue(uint32_t key, CBedrockBuffer& value);
    int SetValue(uint32_t key, const CBedrockBuffer& value);
    int HasValue(uint32_t key);

    // The items, each a framework archive of its object. Reading status 3
    // (none stored) clears the object; a damaged item clears it too and
    // answers -6. Pair arrays: table code 1 is item 5, 16 item 4; any other
    // code -1999 without a driver call.
    int GetSyncSetup(CSyncSetup& setup);
    int SetSyncSetup(const CSyncSetup& setup);
    int GetSyncState(CSyncState& state);
    int SetSyncState(const CSyncState& state);
    int GetSyncList(CVaultIdArray& groups);
    int SetSyncList(const CVaultIdArray& groups);
    int GetItem(int tableCode, CDalSerialArray& pairs);
    int SetItem(int tableCode, const CDalSerialArray& pairs);

    CDalUsers* GetUsers() const { return m_pUsers; }
    CDalDatabase* GetDatabase() const;
    CVaultUser* GetVaultUser() const { return m_pVaultUser; }
    // Takes the user (the object then owns it) without deleting the one held.
    CVaultUser* SetVaultUser(CVaultUser* vaultUser);

    CString& GetSecurityLevelText(CString& out) const;
    // The kind flags as one synchronisation scope; empty for a combination.
    CString& GetSyncScopeText(CString& out) const;
    static CString GetSecurityLevelText(int level);
    static void GetSecurityLevelTexts(CDalCodeMap& map);
    static CString GetSyncScopeText(int scope);
    static void GetSyncScopeTexts(CDalCodeMap& map);

private:
    template <class T>
    int ReadItem(uint32_t key, T& object);
    template <class T>
    int WriteItem(uint32_t key, const T& object);
    int PairKey(int tableCode) const;

    CDalUsers* m_pUsers;
    CVaultUser* m_pVaultUser;
    int32_t m_nSecurityLevel = 0;
    int32_t m_nAccessFlags = 1;
};

// User name -> user, owning the users. Names are upper-cased before hashing
// and comparing, so "Admin" and "ADMIN" are one entry. 17 buckets, entries
// taken 10 at a time; the walk order is the order of every user list.
class CDalUserMap {
public:
    CDalUserMap() = default;
    ~CDalUserMap() { RemoveAll(); }
    CDalUserMap(const CDalUserMap&) = delete;
    CDalUserMap& operator=(const CDalUserMap&) = delete;

    static CString Key(const char* name);
    CDalUser* Find(const char* name) const;
    void Set(const char* name, CDalUser* user);
    // Takes the entry out without deleting its user.
    BOOL Remove(const char* name);
    // Deletes every user.
    void RemoveAll();
    int GetCount() const { return m_map.GetCount(); }
    POSITION GetStartPosition() const { return m_map.GetStartPosition(); }
    CDalUser* GetNext(POSITION& pos) const;

private:
    CMap<CString, const char*, CDalUser*, CDalUser*> m_map;
};

class CDalUsers : public CDalObject {
public:
    // Borrows the driver's list (which may be null: then there are no users)
    // and reads the users.
    CDalUsers(CDalDatabase* database, CVaultUserList* userList);
    ~CDalUsers() override;
    CDalUsers(const CDalUsers&) = delete;
    CDalUsers& operator=(const CDalUsers&) = delete;

    // Rebuilds the map from the driver's list.
    void Reload();

    // The log-in of an opened database (TRUE: a user is current). A
    // database whose users all lack kind bit 0 cannot be logged in to, and
    // the attempt writes nothing.
    BOOL LogIn(const char* name, const char* password, const char* recordId);
    // The first user of a new database: the host fills its own contact
    // record (EditUserRecord); an answer of 1 fails, any other non-zero answer
    // (the host's default 2) makes no user and succeeds.
    BOOL CreateFirstUser(const char* name, const char* password, const char* recordId);
    // The user of the name when it may log in here and the password matches
    // (case is ignored). Otherwise null with reason 0 (unknown name), 1
    // (wrong password) or 2 (may not log in here).
    CDalUser* VerifyUser(const char* name, const char* password, int* reason);
    // Logs the name in with the driver; on 0 it is the current user. Recorded.
    BOOL SetCurrentUser(const char* name);
    CDalUser* GetCurrentUser() const;
    const CString& GetCurrentUserName() const { return m_strCurrentUser; }

    CDalUser* GetUser(const char* name) const;
    BOOL HasUser(const char* name) const;
    CDalUser* GetUserById(const char* idText) const;
    // Users whose kind flags share a bit with mask; withIdOnly leaves out
    // users without an own record id. In the map's walk order.
    int CountUsers(int mask, BOOL withIdOnly) const;
    int GetUserList(CDalObList3& users, int mask, BOOL withIdOnly) const;
    int GetUserNames(CStringArray& names, int mask, BOOL withIdOnly) const;
    int GetUserNamesByLevel(CStringArray& names, int level) const;
    int GetUsersByFlags(CDalObList3& users, int flags) const;
    // Everyone the driver has logged in (this process's current user left
    // out unless asked for). Recorded.
    BOOL GetLoggedInUsers(CStringArray& names, BOOL includeCurrent);
    // Their count, -1 when the driver could not say.
    int CountLoggedIn(BOOL includeCurrent);

    // The edit bracket: the driver takes the security lock (-1500, shown
    // with the holder's name, while another process holds it). The end
    // reloads the users and makes the current user current again (after a
    // discarded rename of it, under its old name). Recorded. With a user
    // logged in, a commit that changes who may log in here or at which level
    // is discarded with -76 unless that user was an administrator when the
    // edit began, and so is one that would leave no administrator who may
    // log in here.
    int BeginEdit();
    int EndEdit(BOOL commit);
    BOOL IsEditing() const;

    // Adds a user inside an edit (null when the driver refuses; the status is
    // recorded). A name or password holding byte 0 or 31 is refused with -50.
    CDalUser* AddUser();
    CDalUser* AddUser(const char* name, const char* password);
    CDalUser* AddUser(const CDalUserInfo& info);
    // Marks the user removed; it goes when the edit is committed. Recorded.
    int RemoveUser(CDalUser* user);
    int RemoveUserByName(const char* name);  // -92 for an unknown name
    // Makes the contact record the user's own: it gets an id (when it has
    // none), the owner id, record type 2, the owner name and company, and is
    // written; the user takes its id. Opens (and commits) an edit of the
    // users when none is open. The user pointer is not used after an edit
    // was opened: the user is taken again by name.
    BOOL LinkOwnRecord(CDalUser* user, CContactRecord& record);

    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    CVaultUserList* GetVaultUserList() const { return m_pUserList; }
    // The text of whoever holds the security lock; TRUE when there is one.
    BOOL GetSecurityLockHolder(CString& out);

    // Whether a stored password matches the one given: a stored hash by
    // hashing the given password with its salt, a password stored in the
    // clear by comparison without regard to case.
    BOOL PasswordMatches(const char* given, const CString& stored) const;
    // The text to store for a password under the database's password form.
    CString StoredPassword(const char* password) const;

private:
    friend class CDalUser;
    // A rename the driver took: the map entry moves with the user.
    void Renamed(CDalUser* user, const CString& oldName, const CString& newName);
    int PasswordForm() const;
    void ShowSecurityLocked();
    // What an edit may not do to the users' rights: -76, else 0.
    int RightsRefusal() const;

    // Who could log in here, and at which level, when the edit began.
    struct Rights {
        bool local = false;
        int level = 0;
    };
    std::map<const CDalUser*, Rights> m_rightsAtBegin;
    bool m_bAdminAtBegin = false;

    CDalDatabase* m_pDatabase;
    CDalUserMap m_users;
    CVaultUserList* m_pUserList;
    CString m_strCurrentUser;
    CString m_strPendingName;
};

// Whether a name or password may be stored: the driver separates a user's
// fields with byte 31, and byte 0 would end the text early.
bool DalUserTextAllowed(const CString& text);
