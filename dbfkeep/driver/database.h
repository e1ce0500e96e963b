#pragma once
// The driver's database object: one per database the client works with. It
// implements the client's database interface, owns every object that belongs
// to one database (schemas, keyed values, blob store, lock manager, transaction
// log, shared status record, user list, progress reporter) and holds the engine
// context in which all of the database's table files are open.
//
// Processes keep each other apart through the database's own files: the
// definition file held open with write access denied, the marker files
// <base>.tl1 (a transaction keeps new processes out) and <base>.tl2 (held
// shared by every process that has the database open, so exclusive use can see
// the others), the lock registry and the engine's locks.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mfc/cstring.h"
#include "mfc/file.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_interfaces.h"
#include "store/blob_store.h"
#include "store/definition_file.h"
#include "store/file_set.h"
#include "store/keyed_values.h"
#include "store/lock_manager.h"
#include "store/progress_reporter.h"
#include "store/schema.h"
#include "store/services.h"
#include "store/shared_status.h"
#include "store/table_files.h"
#include "store/transaction_log.h"
#include "store/user_list.h"
#include "tables/cursor.h"
#include "tables/lookup.h"
#include "tables/lookup_cache.h"
#include "tables/table_base.h"
#include "tables/table_services.h"
#include "tables/write_batch.h"
#include "win32/win32.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

class CDbfRelationCursor;

// The capabilities block handed to the client.
inline constexpr int32_t DBF_CAPABILITIES[VAULT_CAPABILITY_COUNT] = {1, 1, 1, 1, 1, 1000, 100, 254, 19, 16};
inline constexpr int CAPS_CHARACTER_LENGTH = 7;  // index of the greatest character field length
inline constexpr int CAPS_NUMERIC_LENGTH = 8;    // index of the greatest numeric field length

// The relation file's tags, in the order the database keeps them.
inline constexpr int DBF_RELATION_TAGS = 8;
extern const char* const g_dbfRelationTagNames[DBF_RELATION_TAGS];

// The registry entry of a logged-in user.
inline constexpr char DBF_LOGIN_ENTRY[] = "User Login";
// The registry entry of the database lock.
inline constexpr char DBF_DATABASE_LOCK_ENTRY[] = "LOCK_DATABASE";

class CDbfDatabase;

// The services the database object hands the parts it builds: the members
// point at the object's own, and the hooks whose work lies with the object (the
// definition file, the cursor factory) reach it.
class CDbfDatabaseServices final : public CDbfTableServices {
public:
    explicit CDbfDatabaseServices(CDbfDatabase& database) : m_database(database) {}
    [[nodiscard]] int CanAddFieldValueKey() override;
    [[nodiscard]] int OnFieldValueKeyAdded(CDbfSchema& schema, int32_t fieldId) override;
    [[nodiscard]] int NewBatchCursor(CDbfCursor** cursor) override;
    void ReleaseBatchCursor(CDbfCursor* cursor) override;

private:
    CDbfDatabase& m_database;
};

class CDbfDatabase : public CVaultDatabase {
public:
    // Bulk-update flags (the argument of BeginBulkUpdate).
    static constexpr uint32_t BULK_UPDATE_REINDEX = 1;  // index files closed meanwhile, rebuilt at the end
    static constexpr uint32_t BULK_UPDATE_BATCH = 2;    // cursor writes go to the write batch

    explicit CDbfDatabase(CVaultHost* host);
    // Frees the members and closes what is still open in the engine context;
    // does not run Close (the client closes first).
    ~CDbfDatabase() override;
    CDbfDatabase(const CDbfDatabase&) = delete;
    CDbfDatabase& operator=(const CDbfDatabase&) = delete;

    // Writes or reads the definition file's image.
    void Serialize(CArchive& ar) override;

    // ---- the client's interface, in slot order
    // Whole-set delete, rename and copy (driver/whole_db.h).
    int Delete(const CBedrockPath& path) override;
    int Rename(const CBedrockPath& oldPath, const CBedrockPath& newPath) override;
    int Copy(const CBedrockPath& source, const CBedrockPath& destination) override;
    int Maintain(const CBedrockPath& path, const MaintenanceRequest* request) override;
    int Create(const CBedrockPath& path) override;
    int Open(const CBedrockPath& path) override;
    int Close() override;
    CVaultHost* GetHost() override { return m_pHost; }
    CVaultHost* SetHost(CVaultHost* host) override;
    int GetDatabaseInfo(void* buffer, int* length) override;
    int SetDatabaseInfo(const void* buffer, int length) override;
    int GetValue(uint32_t key, CBedrockBuffer& value) override;
    int SetValue(uint32_t key, const CBedrockBuffer& value) override;
    int HasValue(uint32_t key) override;
    int BeginTransaction() override;
    int EndTransaction() override;
    int LockExclusive() override;
    int UnlockExclusive() override;
    int GetLockHolder(CString& holder) override;
    int BeginDefinitionEdit() override;
    int EndDefinitionEdit(int commit) override;
    int SetBroadcast(const char* text, int value) override;
    int SetBroadcastValue(int value) override;
    int ClearBroadcast() override;
    int BeginBulkUpdate(uint32_t flags) override;
    int EndBulkUpdate() override;
    int PollChanges(uint32_t budgetMilliseconds) override;
    void PollOutsideChanges();
    uint32_t GetState() override { return m_nState; }
    int GetSchema(int kind, CVaultSchema** schema) override;
    int GetUserList(CVaultUserList** userList) override;
    // A name not on the user list is refused (DAL_BAD_FIELD_NAME), unless the
    // list is empty: then the name is added as the database's first user.
    int Login(const char* userName) override;
    int GetTransactionLog(CVaultTransactionLog** log) override;
    int GetCapabilities(int32_t capabilities[VAULT_CAPABILITY_COUNT]) override;
    // Factories and releases (made with the tables and cursors).
    int NewAlarmList(CVaultAlarmList** list) override;
    int NewGroupTable(CVaultGroupTable** table, int windowSize) override;
    int NewEmailTable(CVaultEmailTable** table, int windowSize) override;
    int NewHistoryTable(CVaultHistoryTable** table, int windowSize) override;
    int NewActivityTable(CVaultActivityTable** table, int windowSize) override;
    int NewContactTable(CVaultContactTable** table, int windowSize) override;
    int OpenGroupCursorAt(CVaultGroupCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                          const uint32_t* editStamp) override;
    int OpenGroupCursorById(CVaultGroupCursor** cursor, const char* id, const uint32_t* createStamp,
                            const uint32_t* editStamp) override;
    int NewGroupCursor(CVaultGroupCursor** cursor) override;
    int OpenEmailCursorAt(CVaultEmailCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                          const uint32_t* editStamp) override;
    int OpenEmailCursorById(CVaultEmailCursor** cursor, const char* id, const uint32_t* createStamp,
                            const uint32_t* editStamp) override;
    int NewEmailCursor(CVaultEmailCursor** cursor) override;
    int OpenHistoryCursorAt(CVaultHistoryCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                            const uint32_t* editStamp) override;
    int OpenHistoryCursorById(CVaultHistoryCursor** cursor, const char* id, const uint32_t* createStamp,
                              const uint32_t* editStamp) override;
    int NewHistoryCursor(CVaultHistoryCursor** cursor) override;
    int OpenActivityCursorAt(CVaultActivityCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                             const uint32_t* editStamp) override;
    int OpenActivityCursorById(CVaultActivityCursor** cursor, const char* id, const uint32_t* createStamp,
                               const uint32_t* editStamp) override;
    int NewActivityCursor(CVaultActivityCursor** cursor) override;
    int OpenContactCursorAt(CVaultContactCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                            const uint32_t* editStamp) override;
    int OpenContactCursorById(CVaultContactCursor** cursor, const char* id, const uint32_t* createStamp,
                              const uint32_t* editStamp) override;
    int NewContactCursor(CVaultContactCursor** cursor) override;
    int ReleaseAlarmList(CVaultAlarmList* list) override;
    int ReleaseGroupTable(CVaultGroupTable* table) override;
    int ReleaseEmailTable(CVaultEmailTable* table) override;
    int ReleaseHistoryTable(CVaultHistoryTable* table) override;
    int ReleaseActivityTable(CVaultActivityTable* table) override;
    int ReleaseContactTable(CVaultContactTable* table) override;
    int ReleaseGroupCursor(CVaultGroupCursor* cursor) override;
    int ReleaseEmailCursor(CVaultEmailCursor* cursor) override;
    int ReleaseHistoryCursor(CVaultHistoryCursor* cursor) override;
    int ReleaseActivityCursor(CVaultActivityCursor* cursor) override;
    int ReleaseContactCursor(CVaultContactCursor* cursor) override;
    int RecordExists(int kind, const char* id) override;
    int FindContactName(const char* id, CString& name, int* visible) override;

    // The driver-internal relation cursor (tables/relation.h).
    [[nodiscard]] int OpenRelationCursor(CDbfRelationCursor** cursor);
    [[nodiscard]] int OpenRelationCursorAt(CDbfRelationCursor** cursor, int32_t recordNumber);
    [[nodiscard]] int CloseRelationCursor(CDbfRelationCursor* cursor);
    // Writes one line with the database's values 10 and 20 to standard output.
    void Dump(CDumpContext& dc) const override;

    // ---- steps shared with maintenance, repair and the definition rebuild
    // Writes the definition file at the path and, with createTables, the six
    // tables' data files (and with withIndexes their index files), the handles
    // landing in the table file slots. DAL_CANCELLED when the user cancels.
    [[nodiscard]] int CreateFileSet(const CBedrockPath& path, int createTables, int withIndexes);
    // One table's files; an empty path makes no file of that kind.
    [[nodiscard]] int CreateTableFiles(CDbfSchema& schema, const char* dataPath, const char* indexPath,
                                       CDbfDataSlot* dataOut, CDbfIndexSlot* indexOut);
    // Around a rebuild: closes the log, the relation tags and every table file,
    // keeping the state word aside; and the reopening, which puts it back.
    [[nodiscard]] int CloseTableFiles();
    [[nodiscard]] int ReopenTableFiles(const CBedrockPath& path);
    // The marker files every process keeps while it has the database open.
    [[nodiscard]] int OpenSessionFiles();
    void CloseSessionFiles();
    [[nodiscard]] int OpenRelationTags();
    void ReleaseRelationTags();
    // Prepares the six schemas for a build or a load; state words, bulk-update
    // flags and the log-in slot become 0.
    void ResetSchemas();
    // The engine field list and tag list of a schema: fields in position
    // order, tags in index order, ascending and not unique.
    [[nodiscard]] int BuildEngineLists(CDbfSchema& schema, std::vector<xbase::FieldSpec>& fields,
                                       std::vector<xbase::TagSpec>& tags);
    // 1 when the open files fit the schema, 0 when not. A data file that
    // cannot be opened for its size answers a non-zero status (not a verdict).
    [[nodiscard]] int VerifyTableFiles(CDbfSchema& schema, xbase::DataFile* data, xbase::IndexFile* index,
                                       const char* dataExtension);
    [[nodiscard]] int VerifyAllTables();
    // 1 when <base>.dbf carries CTIME, ETIME and UNIQUE_ID.
    [[nodiscard]] int HasSystemTimeFields(const CBedrockPath& path);
    // The blob store at <base>.blb, taken back from <base>.blc when a
    // compaction was interrupted.
    [[nodiscard]] int OpenBlobStore(const CBedrockPath& path);
    // Deletes the files of a set that no process holds (the definition file
    // first; when it cannot be deleted nothing else is, unless it is only
    // missing and withoutDefinition is set).
    [[nodiscard]] static int RemoveFileSet(const CBedrockPath& path, bool withoutDefinition = false);

    // Repair and locale conversion that Open offers; the rebuild after a
    // committed definition change.
    [[nodiscard]] int Restore(const CBedrockPath& path);
    [[nodiscard]] int ConvertLocale(const CBedrockPath& path, LCID locale);
    [[nodiscard]] int ApplyDefinitionChanges();

    // ---- for the rest of the driver
    [[nodiscard]] int GetCurrentUserName(CString& name);
    [[nodiscard]] int CollectPrivateRecords(const CVaultId& userRecordId);
    // Whether the private-record map holds the id with that record number.
    bool IsPrivateRecord(const char* id, int32_t recordNumber) const;
    void AddPrivateRecord(const CVaultId& id, int32_t recordNumber);
    void RemovePrivateRecord(const CVaultId& id);
    const std::map<std::string, int32_t>& GetPrivateRecords() const { return m_privateRecords; }

    CDbfSchema* GetTableSchema(int tableIndex) const;
    // The slots that hold a table's engine handles: tables, cursors and
    // lookups keep the address of the member, so that a close and reopen of
    // the table files reaches them.
    CDbfDataSlot* GetDataSlot(int tableIndex);
    CDbfIndexSlot* GetIndexSlot(int tableIndex);
    // The open tables of table index 0 to 4; null for any other index.
    CDbfTableList* GetTableList(int tableIndex);
    // The schemas, slots, table lists and relation tags as the tables reach them.
    const CDbfTableFiles& GetTableFiles() const { return m_tableFiles; }
    const std::vector<xbase::Tag*>& GetRelationTags() const { return m_relationTags; }
    // Refreshes the tags that are open: always DAL_OK.
    void RefreshRelationTags(int tableIndex) { (void)m_tableFiles.RefreshRelationTags(tableIndex); }
    CDbfWriteBatch& GetWriteBatch() { return m_writeBatch; }
    // What the parts of the database reach of it.
    CDbfDatabaseServices& GetServices() { return m_services; }

    xbase::Engine& GetEngine() { return m_engine; }
    CBlobStore& GetBlobStore() { return m_blobStore; }
    CKeyedValueStore& GetKeyedValues() { return m_keyedValues; }
    CLockManager& GetLockManager() { return *m_pLockManager; }
    CProgressReporter& GetProgress() { return *m_pProgress; }
    CSharedStatusRecord* GetSharedStatus() { return m_pStatus.get(); }
    CTransactionLog& GetLog() { return *m_pLog; }
    CDbfUserList& GetUsers() { return m_userList; }
    CDbfUser& GetCurrentUser() { return m_currentUser; }
    const CBedrockPath& GetPath() const { return m_path; }
    const DbfDefinitionHeader& GetDefinitionHeader() const { return m_header; }
    int GetProgressPosition() const { return m_nProgressPosition; }
    void SetProgressPosition(int position) { m_nProgressPosition = position; }
    uint32_t GetSavedState() const { return m_nSavedState; }
    void SetState(uint32_t state) { m_nState = state; }
    DWORD GetLoginSlot() const { return m_nLoginSlot; }
    bool IsExclusivePending() const { return m_bExclusivePending; }

    bool IsInDefinitionEdit() const { return (m_nState & DBF_STATE_DEFINITION_EDIT) != 0; }
    int GetBulkUpdateFlags() const { return static_cast<int>(m_nBulkFlags); }
    CDbfLookupCache* GetLookupCache() { return m_pLookupCache.get(); }
    // The services' hooks: the definition file written again after a new
    // field-value key, and the write batch's contact cursors.
    [[nodiscard]] int CanAddFieldValueKey();
    [[nodiscard]] int OnFieldValueKeyAdded(CDbfSchema& schema, int32_t fieldId);
    [[nodiscard]] int NewBatchCursor(CDbfCursor** cursor);
    void ReleaseBatchCursor(CDbfCursor* cursor);

private:
    // Maintenance, repair, restore and locale conversion (driver/maintenance.h)
    // work on the members as steps of the object.
    friend class CDbfMaintenance;

    // One attempt of Open's steps. A thrown status goes to Open's failure
    // handling; a returned one (cancel, marker file refused) is returned as is.
    [[nodiscard]] int OpenAttempt(const CBedrockPath& path);
    // Whether the host may be shown a message (present, and not switched off
    // with bit 0x02 of its flags).
    bool MayShowMessages() const;
    [[nodiscard]] int Ask(UINT textId);
    // Adds the one user of a database whose list is empty (Login).
    [[nodiscard]] int AddFirstUser(const char* userName);
    void ShowNotice(const CString& text);
    // The definition file held open for reading, others denied writing.
    BOOL OpenDefinitionFile(CFileException* error = nullptr);
    void CloseDefinitionFile();
    CDbfDefinitionFile DefinitionFile();
    // Replaces the shared status record, and the services' pointer with it.
    void ResetSharedStatus(CSharedStatusRecord* status);
    // Re-reads the definition file into the database object: 0 or the status.
    [[nodiscard]] int ReloadDefinition();
    void HandFieldMapsToLog();
    [[nodiscard]] int LargestFieldCount();
    // Reopens <base>.tl2 as every process holds it; 0 or the mapped last error.
    [[nodiscard]] int ReopenMarker2Shared();
    CBedrockPath SiblingPath(const char* extension) const;
    static CBedrockPath SiblingOf(const CBedrockPath& path, const char* extension);

    // Members in the order they are built.
    DbfDefinitionHeader m_header;  // version text and number, locale, blob ids, reserved word
    CBedrockPath m_path;
    CFile m_definitionFile;
    CVaultHost* m_pHost;
    // Built before every part that is handed it; filled in by the constructor.
    CDbfDatabaseServices m_services;
    CBlobStore m_blobStore;
    CKeyedValueStore m_keyedValues;
    std::unique_ptr<CProgressReporter> m_pProgress;
    int m_nProgressPosition = 0;
    bool m_bExclusivePending = false;
    uint32_t m_nState = 0;
    uint32_t m_nSavedState = 0;
    uint32_t m_nBulkFlags = 0;
    HANDLE m_hMarker1 = INVALID_HANDLE_VALUE;  // <base>.tl1
    HANDLE m_hMarker2 = INVALID_HANDLE_VALUE;  // <base>.tl2
    // The user list and the current user come before the lock manager, which
    // reads the current user's name while it is built.
    CDbfUserList m_userList;
    CDbfUser m_currentUser;
    std::unique_ptr<CLockManager> m_pLockManager;
    xbase::Engine m_engine;
    std::unique_ptr<CTransactionLog> m_pLog;
    std::unique_ptr<CSharedStatusRecord> m_pStatus;
    DWORD m_nLoginSlot = 0;
    std::map<std::string, int32_t> m_privateRecords;  // record id -> record number
    // Open tables of table index 0 to 4; the tables enter and leave them.
    CDbfTableList m_tableLists[DBF_TABLE_LIST_COUNT];
    std::unique_ptr<CDbfSchema> m_pSchemas[DBF_TABLE_COUNT];
    // The table files, built after the engine context so they close first.
    CDbfDataSlot m_dataFiles[DBF_TABLE_COUNT];
    CDbfIndexSlot m_indexFiles[DBF_TABLE_COUNT];
    std::vector<xbase::Tag*> m_relationTags;  // owned by the relation index file
    CDbfTableFiles m_tableFiles;
    // Pooled contact cursors of a batched bulk update; gives them back before
    // the table files close.
    CDbfWriteBatch m_writeBatch;
    // Background counting and positioning work of the index lookups.
    std::unique_ptr<CDbfLookupCache> m_pLookupCache;
    // Status of the last definition-file read of a discarded definition edit.
    int m_nDefinitionReadStatus = 0;
};

// Makes the database object that NewVaultContactDB hands out; null when the
// allocation fails.
CVaultDatabase* DbfNewDatabaseObject(CVaultHost* host);
