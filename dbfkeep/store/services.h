#pragma once
// What the parts of one database reach of it: the service objects the
// database object owns, as plain pointers it fills in, and the few calls whose
// work lies with the database. Schemas, the lock manager, the user list, the
// shared status record and (through the tables' extension in
// tables/table_services.h) cursors, lookups, tables and the write batch are
// handed one when they are built.
//
// A hook's default body does its work over the members, so a part that has no
// database above it (a test's stand-in) gets the database's behaviour from the
// members alone; the database object overrides the hooks whose work lies in a
// later layer.
#include <cstdint>
#include <map>
#include <string>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_id.h"

class CBlobStore;
class CDbfSchema;
class CDbfTableFiles;
class CDbfUser;
class CDbfUserList;
class CLockManager;
class CProgressReporter;
class CSharedStatusRecord;
class CVaultHost;
namespace xbase {
class DataFile;
}

// State word bits.
enum : uint32_t {
    DBF_STATE_DEFINITION_EDIT = 0x01,
    DBF_STATE_OPEN = 0x02,
    DBF_STATE_CREATING = 0x04,
    DBF_STATE_OPENING = 0x08,
    DBF_STATE_BROADCAST = 0x10,
    DBF_STATE_EXCLUSIVE = 0x20,
    DBF_STATE_BULK_UPDATE = 0x40,
};

struct CDbfServices {
    CDbfServices() = default;
    virtual ~CDbfServices() = default;
    CDbfServices(const CDbfServices&) = delete;
    CDbfServices& operator=(const CDbfServices&) = delete;

    // ---- the database's objects; null where there is none
    CVaultHost* host = nullptr;
    CBlobStore* blobStore = nullptr;  // open or not; OpenBlobStore() for the open one
    CLockManager* lockManager = nullptr;
    CProgressReporter* progress = nullptr;
    CSharedStatusRecord* sharedStatus = nullptr;  // while the database is open
    CDbfUserList* userList = nullptr;
    CDbfUser* currentUser = nullptr;
    // The schemas, handle slots and table lists of the six tables.
    const CDbfTableFiles* tableFiles = nullptr;
    // The database's base path (the disk-space check before an append).
    const CBedrockPath* databasePath = nullptr;
    // The state word (DBF_STATE_*) and the flags given to BeginBulkUpdate.
    const uint32_t* stateWord = nullptr;
    uint32_t* bulkUpdateFlags = nullptr;
    // The current user's private records: id -> record number.
    std::map<std::string, int32_t>* privateRecordMap = nullptr;

    // ---- read through the members
    const CDbfTableFiles& TableFiles() const { return *tableFiles; }
    uint32_t State() const { return stateWord != nullptr ? *stateWord : 0; }
    bool IsInDefinitionEdit() const { return (State() & DBF_STATE_DEFINITION_EDIT) != 0; }
    int BulkUpdateFlags() const { return bulkUpdateFlags != nullptr ? static_cast<int>(*bulkUpdateFlags) : 0; }
    // The blob store when it is open, else null.
    CBlobStore* OpenBlobStore() const;
    // The engine data file of table index 0..5; null while the files are closed.
    xbase::DataFile* TableDataFile(int tableIndex) const;
    CBedrockPath GetDatabasePath() const { return databasePath != nullptr ? *databasePath : CBedrockPath(); }
    void AddPrivateRecord(const CVaultId& id, int32_t recordNumber);
    void RemovePrivateRecord(const CVaultId& id);
    // Whether the private-record map holds the id with that record number.
    bool IsPrivateRecord(const char* id, int32_t recordNumber) const;

    // ---- hooks
    // Whether a new key's value may be stored outside a definition edit: the
    // key lives in the definition file, which cannot be written again while
    // other processes hold it. DAL_OK, or the status to refuse with before
    // anything is stored. Always DAL_OK without a database.
    [[nodiscard]] virtual int CanAddFieldValueKey() { return DAL_OK; }
    // A field value was stored under a new key outside a definition edit. The
    // key's blob id is kept only in the definition file, so the database
    // writes that file again; 0, or the status of the write (on a failure the
    // value is taken back). Nothing to write without a database.
    [[nodiscard]] virtual int OnFieldValueKeyAdded(CDbfSchema& schema, int32_t fieldId);
    // Finds the contact of this id, edits it, sets contact field 125
    // (FLD_CONTACT_USER_RECORD) to the number `mark` and saves the record; 0 or
    // the first failure. Needs the tables (DAL_ERROR here).
    virtual DALStatus MarkUserContactRecord(const CVaultId& contactId, int mark);
    // Another process changed records of table index 0..4: tells every open
    // table of that index (its table list's NotifyTables with the table's
    // index-file slot and the check flag 1). Needs the tables (nothing here).
    virtual void NotifyTablesChanged(int tableIndex);
    // Brings the engine's tags of table index 0..5 up to date.
    virtual void RefreshRelationTags(int tableIndex);
    // The blob store's id lock on the blob that holds the user list: true when
    // taken (it does not wait), and its release.
    virtual bool LockUserListBlob();
    virtual void UnlockUserListBlob();
    // The current user's name as the current user record gives it (an empty
    // name before log-in); the lock manager reads it while it is built.
    virtual CString GetCurrentUserName();
    // The current user's id (the user record's info with mask 0x04).
    [[nodiscard]] virtual int GetCurrentUserId(CVaultId& id);
    // Sets the bulk-update flags (the write batch switches its flag off for its
    // own writes).
    virtual void SetBulkUpdateFlags(int flags);
    // The shared status record's change counter of the table (0 while the
    // database has no record).
    virtual DALStatus IncrementTableCounter(int tableIndex);
};
