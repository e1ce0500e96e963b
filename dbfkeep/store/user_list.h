#pragma once
// The database's users. Each user is one record blob in the blob store; a list
// blob names every user with the blob id of its record. The list is read at any
// time and changed only inside an edit that holds the security lock, so that one
// process at a time changes users. Logged-in users are not kept here: they are
// the live "User Login" entries of the lock registry.
//
// User record (one blob), five parts separated by the character 31:
//   name 31 second text 31 own contact record id (12 characters) 31
//   keyed-value list blob id ("%d", "0" when none) 31 data block (opaque, to the end)
// Fewer than four separators: a damaged record.
//
// User list (one blob): for every user the folded name (upper-cased with the
// engine collation), 31, the record blob id ("%d"), 31; in the walk order of the
// in-memory name map. An empty list is an empty blob. When a name occurs twice
// its first id stands; a name whose id text has no 31 after it ends the list.
//
// Neither the name nor the second text may contain the character 31: it would
// split the record and the list differently when they are read back.
//
// The database object owns one list and hands it the database's services.
// It calls Create at database creation (the id it answers is definition-file
// item 4), Load with that id at open and Reset at close; the services'
// LockUserListBlob is the blob store's LockId on GetListBlobId(). Its log-in
// finds the user with FindUser and keeps a copy (CDbfUser is copyable) with the
// flags cleared (SetFlags(0)) as its current user.
#include <cstdint>
#include <vector>

#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_interfaces.h"
#include "store/blob_id_map.h"
#include "store/services.h"

class CBlobStore;
class CLockManager;
class CDbfUserList;

// Contact field 125 marks a user's own contact record: 2 while the user exists,
// 1 once the user was removed. The contact cursor refuses to delete a contact
// whose mark is 2.
inline constexpr int32_t FLD_CONTACT_USER_RECORD = 125;
inline constexpr int USER_RECORD_MARK_REMOVED = 1;
inline constexpr int USER_RECORD_MARK_OWN = 2;

// User flags.
inline constexpr uint32_t DBF_USER_REMOVED = 0x01;
inline constexpr uint32_t DBF_USER_NEW = 0x02;
inline constexpr uint32_t DBF_USER_CHANGED = 0x04;

inline constexpr char USER_SEPARATOR = 31;
// The registry names of the security lock and of log-in entries.
inline constexpr char USER_LOGIN_ENTRY[] = "User Login";
inline constexpr char USER_SECURITY_LOCK[] = "LOCK_SECURITY";

// One user. Objects handed out by FindUser and AddUser belong to the caller; a
// user on the list's changed list must stay alive until the edit ends.
class CDbfUser : public CVaultUser {
public:
    explicit CDbfUser(CDbfUserList& list);
    CDbfUser(const CDbfUser&) = default;
    CDbfUser& operator=(const CDbfUser&) = default;
    ~CDbfUser() override = default;

    uint32_t GetFlags() override { return m_flags; }
    // Copies the members of the mask (0x01 name, 0x02 second text, 0x04 id);
    // DAL_RECORD_DELETED for a removed user, the members copied all the same.
    int GetInfo(CVaultUserInfo& info, uint32_t mask) override;
    // Only in an open edit (else DAL_BAD_STATE) and not for a removed user
    // (DAL_RECORD_DELETED). A new name whose folded form names another user is
    // refused with DAL_NOT_FOUND.
    int SetInfo(const CVaultUserInfo& info, uint32_t mask) override;
    // Copies the smaller of *length and the data block's length (the pending
    // block when it is not empty); *length becomes what was copied.
    int GetData(void* destination, int* length) override;
    // Only in an open edit; the bytes become the pending data block.
    int SetData(const void* data, int length) override;
    // DAL_ABSENT when the user has no such value; pending values first.
    int GetValue(uint32_t key, CBedrockBuffer& value) override;
    // In an open edit the value is pending until the edit is saved; outside an
    // edit it is stored at once, merged under the lock of the user's keyed-value
    // list with what other processes stored.
    int SetValue(uint32_t key, const CBedrockBuffer& value) override;
    int HasValue(uint32_t key) override;

    // Reads the user from its record blob. DAL_NOT_DATA_FILE for a damaged
    // record, else the mapped store error.
    DALStatus ReadRecord(LONG recordId);
    // The record bytes of this user.
    CBedrockBuffer BuildRecord() const;
    // Parses record bytes into name, second text, id, list id and data block.
    static bool ParseRecord(const BYTE* bytes, size_t length, CString& name, CString& secondText, CVaultId& id,
                            LONG& listId, CBedrockBuffer& data);

    bool IsLoaded() const { return m_loaded; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    const CString& GetName() const { return m_name; }
    const CVaultId& GetRecordId() const { return m_recordId; }
    LONG GetValueListId() const { return m_listId; }
    const CBlobIdMap& GetValues() const { return m_values; }

private:
    friend class CDbfUserList;

    CBlobStore& Store() const;
    // The list lock of the keyed values: taken, the stored list re-read and
    // merged in (what is stored wins; keys only this object knows stay).
    DALStatus LockAndReloadValues(bool* unsaved);
    void UnlockValues();
    DALStatus SaveValueList();
    // Outside an edit: gives a user without a keyed-value list one, recorded in
    // its record blob under the security lock.
    DALStatus EnsureValueList();
    // Steps of a saved end of edit.
    DALStatus Commit();
    // Pending values and data dropped at an end of edit without saving.
    void DropPending();

    CDbfUserList* m_list;
    uint32_t m_flags = 0;
    bool m_loaded = false;
    CString m_name;
    CString m_secondText;
    CVaultId m_recordId;
    CBedrockBuffer m_data;
    CBedrockBuffer m_pendingData;
    LONG m_listId = 0;
    CBlobIdMap m_values;
};

class CDbfUserList : public CVaultUserList {
public:
    // Folded name -> record blob id.
    using Map = CMap<CString, const char*, LONG, LONG>;

    // Reaches the blob store, the lock manager and the marking of the user's
    // contact record through the services.
    explicit CDbfUserList(CDbfServices& services);
    ~CDbfUserList() override = default;
    CDbfUserList(const CDbfUserList&) = delete;
    CDbfUserList& operator=(const CDbfUserList&) = delete;

    // Only in an open edit (else DAL_DUPLICATE); a name whose folded form is
    // taken gives DAL_NOT_FOUND. The new user is stored when the edit is saved.
    int AddUser(const CVaultUserInfo& info, const void* data, int length, CVaultUser** user) override;
    // Only in an open edit (else DAL_DUPLICATE).
    int RemoveUser(CVaultUser* user) override;
    // Takes the security lock (DAL_SECURITY_LOCKED when another process holds
    // it) and reads the list again.
    int BeginEdit() override;
    // Saves the changes (save non-zero) or drops them, and releases the lock.
    int EndEdit(int save) override;
    int GetEditState() override { return m_editState; }
    int GetSecurityLockHolder(CString& holder) override;
    // DAL_BAD_FIELD_NAME for an unknown name; the caller owns the user.
    int FindUser(const char* name, CVaultUser** user) override;
    int GetUserNames(CStringArray& names) override;
    int GetLoggedInUsers(CStringArray& names) override;

    // At database creation: an empty list blob; its id is handed back.
    DALStatus Create(LONG* listBlobId);
    // At open: reads the list blob of that id.
    DALStatus Load(LONG listBlobId);
    // At close.
    void Reset();
    LONG GetListBlobId() const { return m_listId; }

    // The user name folded with the engine collation's upper-case table.
    static CString FoldName(const char* name);
    // The list blob's text of a name map, and the map of a list text.
    static CBedrockBuffer BuildListText(const Map& map);
    static void ParseListText(const BYTE* bytes, size_t length, Map& map);

    // The record blob of a folded name in the name map; 0 when absent.
    LONG FindRecordId(const CString& folded) const;
    CDbfServices& Services() const { return m_services; }

private:
    friend class CDbfUser;

    CBlobStore& Store() const;
    DALStatus StoreFailure() const;
    DALStatus ReadList();
    DALStatus WriteList();
    void Changed(CDbfUser* user);
    bool OnChangedList(const CDbfUser* user) const;
    // Whether a folded name is taken by a stored user or a new one of this edit
    // (other than `self`).
    bool NameTaken(const CString& folded, const CDbfUser* self) const;
    DALStatus SaveChanges();

    CDbfServices& m_services;
    int m_editState = 0;
    LONG m_listId = 0;
    Map m_names;
    std::vector<CDbfUser*> m_changed;
};
