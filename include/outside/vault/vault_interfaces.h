#pragma once
// The abstract interfaces a database driver implements and its client calls.
// Operations are declared in slot order; the order is the binding contract, so
// new operations go only at the end of an interface. Operations with a body here
// answer what an implementation that does not offer them answers; the others are
// pure. Out-parameters are pointers; "or none" parameters may be null.
#include <cstdint>

#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "mfc/object.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CVaultHost;
class CVaultValue;
class CVaultQuery;
class CVaultLogEntry;
class CVaultSchema;
class CVaultFieldDefinition;
class CVaultIndexDefinition;
class CVaultUserList;
class CVaultUser;
class CVaultTransactionLog;
class CVaultAlarmList;
class CVaultAlarmItem;
class CVaultTable;
class CVaultContactTable;
class CVaultActivityTable;
class CVaultHistoryTable;
class CVaultEmailTable;
class CVaultGroupTable;
class CVaultCursor;
class CVaultContactCursor;
class CVaultActivityCursor;
class CVaultHistoryCursor;
class CVaultEmailCursor;
class CVaultGroupCursor;

// The framework object every vault interface object is: run-time class query,
// destructor, Serialize, AssertValid, Dump come first in every interface.
class CVaultObject : public CObject {
public:
    ~CVaultObject() override = default;
};

class CVaultInterface : public CVaultObject {
public:
    ~CVaultInterface() override = default;
};

// ---------------------------------------------------------------------------
// Database.

// The maintenance request handed to CVaultDatabase::Maintain: sixteen 32-bit
// words. Each cut-off is a date (yyyymmdd) and a time (seconds, -1 none).
struct MaintenanceRequest {
    int32_t reindex;
    int32_t compress;
    int32_t purgeNotes;
    int32_t notesBeforeDate;
    int32_t notesBeforeTime;
    int32_t purgeHistory;
    int32_t historyBeforeDate;
    int32_t historyBeforeTime;
    int32_t purgeAttachments;
    int32_t attachmentsBeforeDate;
    int32_t attachmentsBeforeTime;
    int32_t purgeActivities;
    int32_t activitiesBeforeDate;
    int32_t activitiesBeforeTime;
    int32_t purgeLog;
    uint32_t logLimit;  // a 4-byte time value (CBedrockTime), compared with log times
};
static_assert(sizeof(MaintenanceRequest) == 64, "sixteen 32-bit words");

enum { VAULT_CAPABILITY_COUNT = 10 };

class CVaultDatabase : public CVaultInterface {
public:
    ~CVaultDatabase() override = default;

    virtual int Delete(const CBedrockPath& path) {
        (void)path;
        return DAL_NOT_SUPPORTED;
    }                                                                               // 1
    virtual int Rename(const CBedrockPath& oldPath, const CBedrockPath& newPath) {  // 2
        (void)oldPath;
        (void)newPath;
        return DAL_NOT_SUPPORTED;
    }
    virtual int Copy(const CBedrockPath& source, const CBedrockPath& destination) {  // 3
        (void)source;
        (void)destination;
        return DAL_NOT_SUPPORTED;
    }
    virtual int Maintain(const CBedrockPath& path, const MaintenanceRequest* request) = 0;  // 4
    virtual int Create(const CBedrockPath& path) {
        (void)path;
        return DAL_NOT_SUPPORTED;
    }                                                  // 5
    virtual int Open(const CBedrockPath& path) = 0;    // 6
    virtual int Close() = 0;                           // 7
    virtual int ReservedA() { return DAL_NONE; }       // 8
    virtual int ReservedB() { return 0; }              // 9
    virtual CVaultHost* GetHost() { return nullptr; }  // 10
    virtual CVaultHost* SetHost(CVaultHost* host) {
        (void)host;
        return nullptr;
    }  // 11
    virtual int GetDatabaseInfo(void* buffer, int* length) {
        (void)buffer;
        (void)length;
        return DAL_NOT_SUPPORTED;
    }  // 12
    virtual int SetDatabaseInfo(const void* buffer, int length) {
        (void)buffer;
        (void)length;
        return DAL_NOT_SUPPORTED;
    }  // 13
    virtual int GetValue(uint32_t key, CBedrockBuffer& value) {
        (void)key;
        (void)value;
        return DAL_NOT_SUPPORTED;
    }  // 14
    virtual int SetValue(uint32_t key, const CBedrockBuffer& value) {
        (void)key;
        (void)value;
        return DAL_NOT_SUPPORTED;
    }  // 15
    virtual int HasValue(uint32_t key) {
        (void)key;
        return 0;
    }                                                            // 16
    virtual int BeginTransaction() { return 0; }                 // 17
    virtual int EndTransaction() { return 0; }                   // 18
    virtual int LockExclusive() { return 0; }                    // 19
    virtual int UnlockExclusive() { return DAL_NOT_SUPPORTED; }  // 20
    virtual int GetLockHolder(CString& holder) {
        (void)holder;
        return DAL_NOT_SUPPORTED;
    }                                               // 21
    virtual int BeginDefinitionEdit() = 0;          // 22
    virtual int EndDefinitionEdit(int commit) = 0;  // 23
    virtual int SetBroadcast(const char* text, int value) {
        (void)text;
        (void)value;
        return DAL_NONE;
    }  // 24
    virtual int SetBroadcastValue(int value) {
        (void)value;
        return DAL_NONE;
    }                                                  // 25
    virtual int ClearBroadcast() { return DAL_NONE; }  // 26
    virtual int BeginBulkUpdate(uint32_t flags) {
        (void)flags;
        return 0;
    }                                          // 27
    virtual int EndBulkUpdate() { return 0; }  // 28
    virtual int PollChanges(uint32_t budgetMilliseconds) {
        (void)budgetMilliseconds;
        return 0;
    }                                                            // 29
    virtual uint32_t GetState() = 0;                             // 30
    virtual int GetSchema(int kind, CVaultSchema** schema) = 0;  // 31
    virtual int GetUserList(CVaultUserList** userList) = 0;      // 32
    virtual int Login(const char* userName) {
        (void)userName;
        return DAL_NOT_SUPPORTED;
    }                                                                               // 33
    virtual int GetTransactionLog(CVaultTransactionLog** log) = 0;                  // 34
    virtual int GetCapabilities(int32_t capabilities[VAULT_CAPABILITY_COUNT]) = 0;  // 35
    virtual int NewAlarmList(CVaultAlarmList** list) = 0;                           // 36
    virtual int NewGroupTable(CVaultGroupTable** table, int windowSize) = 0;        // 37
    virtual int NewEmailTable(CVaultEmailTable** table, int windowSize) = 0;        // 38
    virtual int NewHistoryTable(CVaultHistoryTable** table, int windowSize) = 0;    // 39
    virtual int NewActivityTable(CVaultActivityTable** table, int windowSize) = 0;  // 40
    virtual int NewContactTable(CVaultContactTable** table, int windowSize) = 0;    // 41
    // Cursor factories: the stamps are the CTIME and ETIME values (4-byte time
    // values as read from a type-3 field) the caller read last, or none.
    virtual int OpenGroupCursorAt(CVaultGroupCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                                  const uint32_t* editStamp) = 0;  // 42
    virtual int OpenGroupCursorById(CVaultGroupCursor** cursor, const char* id, const uint32_t* createStamp,
                                    const uint32_t* editStamp) = 0;  // 43
    virtual int NewGroupCursor(CVaultGroupCursor** cursor) = 0;      // 44
    virtual int OpenEmailCursorAt(CVaultEmailCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                                  const uint32_t* editStamp) = 0;  // 45
    virtual int OpenEmailCursorById(CVaultEmailCursor** cursor, const char* id, const uint32_t* createStamp,
                                    const uint32_t* editStamp) = 0;  // 46
    virtual int NewEmailCursor(CVaultEmailCursor** cursor) = 0;      // 47
    virtual int OpenHistoryCursorAt(CVaultHistoryCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                                    const uint32_t* editStamp) = 0;  // 48
    virtual int OpenHistoryCursorById(CVaultHistoryCursor** cursor, const char* id, const uint32_t* createStamp,
                                      const uint32_t* editStamp) = 0;  // 49
    virtual int NewHistoryCursor(CVaultHistoryCursor** cursor) = 0;    // 50
    virtual int OpenActivityCursorAt(CVaultActivityCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                                     const uint32_t* editStamp) = 0;  // 51
    virtual int OpenActivityCursorById(CVaultActivityCursor** cursor, const char* id, const uint32_t* createStamp,
                                       const uint32_t* editStamp) = 0;  // 52
    virtual int NewActivityCursor(CVaultActivityCursor** cursor) = 0;   // 53
    virtual int OpenContactCursorAt(CVaultContactCursor** cursor, int32_t recordNumber, const uint32_t* createStamp,
                                    const uint32_t* editStamp) = 0;  // 54
    virtual int OpenContactCursorById(CVaultContactCursor** cursor, const char* id, const uint32_t* createStamp,
                                      const uint32_t* editStamp) = 0;     // 55
    virtual int NewContactCursor(CVaultContactCursor** cursor) = 0;       // 56
    virtual int ReleaseAlarmList(CVaultAlarmList* list) = 0;              // 57
    virtual int ReleaseGroupTable(CVaultGroupTable* table) = 0;           // 58
    virtual int ReleaseEmailTable(CVaultEmailTable* table) = 0;           // 59
    virtual int ReleaseHistoryTable(CVaultHistoryTable* table) = 0;       // 60
    virtual int ReleaseActivityTable(CVaultActivityTable* table) = 0;     // 61
    virtual int ReleaseContactTable(CVaultContactTable* table) = 0;       // 62
    virtual int ReleaseGroupCursor(CVaultGroupCursor* cursor) = 0;        // 63
    virtual int ReleaseEmailCursor(CVaultEmailCursor* cursor) = 0;        // 64
    virtual int ReleaseHistoryCursor(CVaultHistoryCursor* cursor) = 0;    // 65
    virtual int ReleaseActivityCursor(CVaultActivityCursor* cursor) = 0;  // 66
    virtual int ReleaseContactCursor(CVaultContactCursor* cursor) = 0;    // 67
    virtual int RecordExists(int kind, const char* id) {
        (void)kind;
        (void)id;
        return DAL_NOT_SUPPORTED;
    }                                                                           // 68
    virtual int FindContactName(const char* id, CString& name, int* visible) {  // 69
        (void)id;
        (void)name;
        (void)visible;
        return DAL_NOT_SUPPORTED;
    }
};

// ---------------------------------------------------------------------------
// Schemas and definitions.

// Attribute block of a field definition; the mask selects members.
enum {
    VAULT_ATTR_TYPE = 0x01,
    VAULT_ATTR_LABEL = 0x02,
    VAULT_ATTR_LENGTH = 0x04,
    VAULT_ATTR_DECIMALS = 0x08,
    VAULT_ATTR_FLAGS = 0x10,
    VAULT_ATTR_ALL = 0x1F,
};

struct CVaultFieldAttributes {
    uint32_t m_nType = 0;
    CString m_strLabel;
    int32_t m_nLength = 0;
    int32_t m_nDecimals = 0;
    uint32_t m_nFlags = 0;
};

class CVaultSchema : public CVaultInterface {
public:
    ~CVaultSchema() override = default;

    virtual int GetFieldDefinition(int32_t fieldId, CVaultFieldDefinition** definition) = 0;      // 1
    virtual int GetIndexDefinition(int32_t indexNumber, CVaultIndexDefinition** definition) = 0;  // 2
    virtual int AddField(int32_t fieldId, const CVaultFieldAttributes& attributes, const void* listData, int listLength,
                         CVaultFieldDefinition** definition) = 0;  // 3
    virtual int AddIndex(const char* name, const CVaultFieldList& keyFields, uint32_t flags,
                         CVaultIndexDefinition** definition) = 0;               // 4
    virtual int RemoveField(CVaultFieldDefinition* definition) = 0;             // 5
    virtual int RemoveIndex(CVaultIndexDefinition* definition) = 0;             // 6
    virtual int GetFieldIds(CVaultFieldList& ids) = 0;                          // 7
    virtual int GetIndexIds(CVaultNumberList& numbers) = 0;                     // 8
    virtual uint32_t GetEditState() = 0;                                        // 9
    virtual int SetDuplicateIndexFields(const CVaultFieldList& keyFields) = 0;  // 10
    virtual int GetDuplicateIndexFields(CVaultFieldList& keyFields) = 0;        // 11
};

class CVaultFieldDefinition : public CVaultInterface {
public:
    ~CVaultFieldDefinition() override = default;

    virtual int32_t GetId() = 0;                                                            // 1
    virtual uint32_t GetState() = 0;                                                        // 2
    virtual int GetAttributes(CVaultFieldAttributes& attributes, uint32_t mask) = 0;        // 3
    virtual int SetAttributes(const CVaultFieldAttributes& attributes, uint32_t mask) = 0;  // 4
    virtual int GetListData(void* destination, int* length) = 0;                            // 5
    virtual int SetListData(const void* data, int length) = 0;                              // 6
    virtual int GetValue(uint32_t key, CBedrockBuffer& value) = 0;                          // 7
    virtual int SetValue(uint32_t key, const CBedrockBuffer& value) = 0;                    // 8
    virtual int HasValue(uint32_t key) = 0;                                                 // 9
};

class CVaultIndexDefinition : public CVaultInterface {
public:
    ~CVaultIndexDefinition() override = default;

    virtual int32_t GetId() = 0;                                    // 1
    virtual uint32_t GetState() = 0;                                // 2
    virtual uint32_t GetFlags() = 0;                                // 3
    virtual int GetName(CString& name) = 0;                         // 4
    virtual int SetName(const char* name) = 0;                      // 5
    virtual int GetFieldIds(CVaultFieldList& keyFields) = 0;        // 6
    virtual int SetFieldIds(const CVaultFieldList& keyFields) = 0;  // 7
};

// ---------------------------------------------------------------------------
// Users.

// Info block of a user; the mask selects members.
enum {
    VAULT_USER_NAME = 0x01,
    VAULT_USER_SECOND_TEXT = 0x02,
    VAULT_USER_RECORD_ID = 0x04,
    VAULT_USER_ALL = 0x07,
};

struct CVaultUserInfo {
    CString m_strName;
    CString m_strSecondText;
    CVaultId m_recordId;  // the user's own contact record; the null id when none
};

class CVaultUserList : public CVaultInterface {
public:
    ~CVaultUserList() override = default;

    virtual int AddUser(const CVaultUserInfo& info, const void* data, int length, CVaultUser** user) = 0;  // 1
    virtual int RemoveUser(CVaultUser* user) = 0;                                                          // 2
    virtual int BeginEdit() = 0;                                                                           // 3
    virtual int EndEdit(int save) = 0;                                                                     // 4
    virtual int GetEditState() = 0;                                                                        // 5
    virtual int GetSecurityLockHolder(CString& holder) = 0;                                                // 6
    virtual int FindUser(const char* name, CVaultUser** user) = 0;                                         // 7
    virtual int GetUserNames(CStringArray& names) = 0;                                                     // 8
    virtual int GetLoggedInUsers(CStringArray& names) = 0;                                                 // 9
};

class CVaultUser : public CVaultInterface {
public:
    ~CVaultUser() override = default;

    virtual uint32_t GetFlags() = 0;                                      // 1
    virtual int GetInfo(CVaultUserInfo& info, uint32_t mask) = 0;         // 2
    virtual int SetInfo(const CVaultUserInfo& info, uint32_t mask) = 0;   // 3
    virtual int GetData(void* destination, int* length) = 0;              // 4
    virtual int SetData(const void* data, int length) = 0;                // 5
    virtual int GetValue(uint32_t key, CBedrockBuffer& value) = 0;        // 6
    virtual int SetValue(uint32_t key, const CBedrockBuffer& value) = 0;  // 7
    virtual int HasValue(uint32_t key) = 0;                               // 8
};

// ---------------------------------------------------------------------------
// Transaction log.

// Called per entry; non-zero goes on, 0 stops.
using VaultLogCallback = int (*)(void* context, const CVaultLogEntry& entry);

class CVaultTransactionLog : public CVaultInterface {
public:
    ~CVaultTransactionLog() override = default;

    virtual int LogChange(const CVaultLogEntry& entry) = 0;                                                     // 1
    virtual int StartReadingAfter(CBedrockTime timeLimit, const char* readerId) = 0;                            // 2
    virtual int StartReading(int32_t markerLimit, const char* readerId) = 0;                                    // 3
    virtual int ReadNext(CVaultLogEntry* entry) = 0;                                                            // 4
    virtual int BeginSession(int32_t* number) = 0;                                                              // 5
    virtual int EndSession(int32_t* number) = 0;                                                                // 6
    virtual int SetSessionText(const char* text) = 0;                                                           // 7
    virtual int CondenseRecord(int group, const char* recordId, void* context, VaultLogCallback callback) = 0;  // 8
    virtual int EndSessionText() = 0;                                                                           // 9
    virtual int PurgeBefore(CBedrockTime timeLimit) = 0;                                                        // 10
    virtual int Clear() = 0;                                                                                    // 11
    virtual int TruncateFrom(int32_t markerNumber) = 0;                                                         // 12
    virtual int Compact() = 0;                                                                                  // 13
    virtual int EnumerateEntries(void* context, VaultLogCallback callback, int order) = 0;                      // 14
    // Batches of entries: a log that has none answers DAL_NOT_SUPPORTED, and
    // its entries are written one by one as LogChange gets them.
    virtual int BeginBatch() { return DAL_NOT_SUPPORTED; }  // 15
    virtual int EndBatch(int mode) {
        (void)mode;
        return DAL_NOT_SUPPORTED;
    }                                                          // 16
    virtual int TakeBackBatch() { return DAL_NOT_SUPPORTED; }  // 17
};

// How CVaultTransactionLog::EndBatch ends a batch.
enum VaultLogBatchEnd : int {
    VAULT_BATCH_DROP = 0,          // its entries are forgotten
    VAULT_BATCH_WRITE = 1,         // written now, with everything held before them, as one operation
    VAULT_BATCH_WITH_RECORDS = 2,  // may wait for the records the database's write batch pools
};

// ---------------------------------------------------------------------------
// Alarms.

class CVaultAlarmItem : public CVaultInterface {
public:
    ~CVaultAlarmItem() override = default;

    virtual int GetAlarmTime(CBedrockDateTime* alarmTime) {
        (void)alarmTime;
        return DAL_NOT_SUPPORTED;
    }  // 1
    virtual int GetScheduledTime(CBedrockDateTime* scheduledTime) {
        (void)scheduledTime;
        return DAL_NOT_SUPPORTED;
    }                                                                  // 2
    virtual int Reschedule(const CBedrockDateTime* newAlarmTime) = 0;  // 3
    virtual int GetActivityId(char* id) = 0;  // at least 13 bytes                                                  // 4
    virtual int GetContactId(char* id) = 0;   // at least 13 bytes                                                  // 5
    virtual int Dismiss() { return DAL_NOT_SUPPORTED; }  // 6
};

class CVaultAlarmList : public CVaultInterface {
public:
    ~CVaultAlarmList() override = default;

    virtual int LoadForUser(const char* contactId, const CBedrockDateTime& limit) {  // 1
        (void)contactId;
        (void)limit;
        return DAL_NOT_SUPPORTED;
    }
    virtual int Load(const char* activityId) {
        (void)activityId;
        return DAL_NOT_SUPPORTED;
    }                                     // 2
    virtual int GetCount() { return 0; }  // 3
    virtual int GetAt(int index, CVaultAlarmItem** item) {
        (void)index;
        (void)item;
        return DAL_NOT_SUPPORTED;
    }                                                  // 4
    virtual int Clear() { return DAL_NOT_SUPPORTED; }  // 5
};

// ---------------------------------------------------------------------------
// Cursors.

class CVaultCursor : public CVaultInterface {
public:
    ~CVaultCursor() override = default;

    virtual int32_t GetRecordNumber() = 0;                                     // 1
    virtual int GetFieldSize(int32_t fieldId, int* size) = 0;                  // 2
    virtual int GetFieldValue(int32_t fieldId, CVaultValue& value) = 0;        // 3
    virtual int SetFieldValue(int32_t fieldId, const CVaultValue& value) = 0;  // 4
    virtual int SaveAndEdit() = 0;                                             // 5
    virtual int Edit() = 0;                                                    // 6
    virtual int EndEdit(int save) = 0;                                         // 7
    virtual int Delete() = 0;                                                  // 8
    virtual int ClearRecord() = 0;                                             // 9
    virtual int FindKeyMatches(CVaultIdArray* ids) {
        (void)ids;
        return 0;
    }                                                // 10
    virtual uint32_t GetStatus() = 0;                // 11
    virtual int SetOption(int lockPrompt) = 0;       // 12
    virtual int GetLockHolder(CString& holder) = 0;  // 13
};

class CVaultContactCursor : public CVaultCursor {
public:
    ~CVaultContactCursor() override = default;
};

class CVaultHistoryCursor : public CVaultCursor {
public:
    ~CVaultHistoryCursor() override = default;
};

class CVaultEmailCursor : public CVaultCursor {
public:
    ~CVaultEmailCursor() override = default;
};

class CVaultGroupCursor : public CVaultCursor {
public:
    ~CVaultGroupCursor() override = default;

    virtual int AddMembers(const char* contactId) = 0;     // 14
    virtual int RemoveMembers(const char* contactId) = 0;  // 15
    virtual int GetMemberCount(int* count) {
        (void)count;
        return DAL_NOT_SUPPORTED;
    }  // 16
};

class CVaultActivityCursor : public CVaultCursor {
public:
    ~CVaultActivityCursor() override = default;

    virtual int LinkContacts(const char* contactId) = 0;                            // 14
    virtual int UnlinkContacts(const char* contactId) = 0;                          // 15
    virtual int CheckUser(const char* userId) = 0;                                  // 16
    virtual int ReservedA(int first, int second) = 0;                               // 17
    virtual int ReservedB(int first, int second) = 0;                               // 18
    virtual int ReservedC(int first, int second) = 0;                               // 19
    virtual int SetAlarm(const char* contactId, const CBedrockDateTime* alarmTime,  // 20
                         const CBedrockDateTime* scheduledTime) {
        (void)contactId;
        (void)alarmTime;
        (void)scheduledTime;
        return DAL_NOT_SUPPORTED;
    }
    virtual int ClearAlarm(const char* contactId) {
        (void)contactId;
        return DAL_NOT_SUPPORTED;
    }  // 21
};

// ---------------------------------------------------------------------------
// Tables.

// A position in a table's result, made by CVaultTable::NewSnapshot and owned by
// the table's lookup.
class CVaultSnapshot : public CVaultObject {
public:
    ~CVaultSnapshot() override = default;

    // What a client does with a position: a new snapshot of the same position
    // (kept by the same lookup), taking another snapshot's position, the
    // difference of two positions (negative when this one comes first) and the
    // record number at the position.
    virtual int CopySnapshot(CVaultSnapshot** out) {
        if (out != nullptr) *out = nullptr;
        return DAL_NOT_SUPPORTED;
    }  // 1
    virtual int AssignSnapshot(CVaultSnapshot* other) {
        (void)other;
        return DAL_NOT_SUPPORTED;
    }  // 2
    virtual int CompareSnapshot(CVaultSnapshot* other) {
        (void)other;
        return 0;
    }                                                // 3
    virtual int32_t GetRecordNumber() { return 0; }  // 4
};

// The owner a client registers with a table (CVaultTable::SetOwner): the table
// reports rows that appear, vanish or change in its windows here.
class CVaultListOwner {
public:
    virtual int AfterAdd(int row, int fill, int window) = 0;                    // 1
    virtual int AfterLink(int row, int fill, int window) = 0;                   // 2
    virtual int AfterChange(int row, int secondRow, int fill, int window) = 0;  // 3
    virtual int AfterUnlink(int row, int count, int fill, int window) = 0;      // 4
    virtual int AfterDelete(int position, int count, int window) = 0;           // 5
    virtual int LoadPage(int count, int flag) = 0;                              // 6
    virtual int Reselect() = 0;                                                 // 7
    virtual int SetNeedsRefresh(int flag) = 0;                                  // 8

protected:
    ~CVaultListOwner() = default;  // owned by the list it belongs to, never deleted through this
};

class CVaultTable : public CVaultInterface {
public:
    ~CVaultTable() override = default;

    virtual int SetOwner(CVaultListOwner* owner) = 0;                                               // 1
    virtual int SetNotifyPosition(int where) = 0;                                                   // 2
    virtual int OpenWindow(int* window, int size, int* fill) = 0;                                   // 3
    virtual int CloseWindow(int window) = 0;                                                        // 4
    virtual int NewSnapshot(CVaultSnapshot** snapshot) = 0;                                         // 5
    virtual int ReleaseSnapshot(CVaultSnapshot* snapshot) = 0;                                      // 6
    virtual int SetSnapshotAt(int row, CVaultSnapshot* snapshot, int window) = 0;                   // 7
    virtual int NextSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot) = 0;                   // 8
    virtual int PreviousSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot) = 0;               // 9
    virtual int Reset() = 0;                                                                        // 10
    virtual int SelectIds(const CVaultSortOrder& order, const CVaultIdArray& ids, int* count) = 0;  // 11
    virtual int Select(const CVaultQuery* query, int* count) = 0;                                   // 12
    virtual int SetWindowSize(int size, int* fill, int window) = 0;                                 // 13
    virtual int GetWindowSize(int window) = 0;                                                      // 14
    virtual int GetWindowFill(int window) = 0;                                                      // 15
    virtual int RefillWindow(int* fill, int window) = 0;                                            // 16
    virtual int MoveFirst(int* count, int* fill, int window) = 0;                                   // 17
    virtual int MoveLast(int* count, int* fill, int window) = 0;                                    // 18
    virtual int MoveNext(int* count, int* fill, int window) = 0;                                    // 19
    virtual int MovePrevious(int* count, int* fill, int window) = 0;                                // 20
    virtual int MoveToId(const char* id, int* fill, int window) = 0;                                // 21
    virtual int MoveToRecordNumber(int32_t recordNumber, int* fill, int window) = 0;                // 22
    virtual int MoveToEntry(CVaultSnapshot* snapshot, int* fill, int window) = 0;                   // 23
    virtual int MoveToFraction(float from, float to, int* moved, int window) = 0;                   // 24
    virtual int SetAutoRefresh(int on) {
        (void)on;
        return DAL_NONE;
    }  // 25
    virtual int SetWindowAutoRefresh(int on, int window) {
        (void)on;
        (void)window;
        return DAL_NONE;
    }  // 26
    virtual int GetCount(int* count, int quick) {
        (void)count;
        (void)quick;
        return DAL_NONE;
    }                                                                // 27
    virtual int GetPosition(int* position, int window, int quick) {  // 28
        (void)position;
        (void)window;
        (void)quick;
        return DAL_NONE;
    }
    virtual int SelectDuplicates(int* count) {
        (void)count;
        return DAL_NONE;
    }                                                                                                     // 29
    virtual int Search(const CString& text, const CVaultSortOrder& order, uint32_t flags, int wholeWord,  // 30
                       int* count) {
        (void)text;
        (void)order;
        (void)flags;
        (void)wholeWord;
        (void)count;
        return DAL_NONE;
    }
    virtual int ExcludeRecord(CVaultSnapshot* snapshot) {
        (void)snapshot;
        return DAL_NOT_SUPPORTED;
    }  // 31
};

class CVaultContactTable : public CVaultTable {
public:
    ~CVaultContactTable() override = default;

    virtual int SetNotifyPositionAfter(CVaultContactTable* other) = 0;                     // 32
    virtual int FilterByRelation(const char* groupId) = 0;                                 // 33
    virtual int FilterByRelationList(const CVaultIdArray& activityIds) = 0;                // 34
    virtual int OpenCursorAt(int position, CVaultContactCursor** cursor, int window) = 0;  // 35
    // Past the table's own operations: the fields a client shows in a
    // window's rows (0 fields: whole records). Rows then hold those fields as
    // they were read; any other field, and every other use of a row, reads
    // the record when asked. A table without it answers DAL_NOT_SUPPORTED.
    virtual int SetWindowFields(const int32_t* fieldIds, int count, int window) {
        (void)fieldIds;
        (void)count;
        (void)window;
        return DAL_NOT_SUPPORTED;
    }  // 36
};

class CVaultActivityTable : public CVaultTable {
public:
    ~CVaultActivityTable() override = default;

    virtual int SetNotifyPositionAfter(CVaultActivityTable* other) = 0;                     // 32
    virtual int FilterByRelation(const char* contactId) = 0;                                // 33
    virtual int FilterByRelationList(const CVaultIdArray& contactIds) = 0;                  // 34
    virtual int OpenCursorAt(int position, CVaultActivityCursor** cursor, int window) = 0;  // 35
    // Past the table's own operations: the fields a client shows in a
    // window's rows (0 fields: whole records). Rows then hold those fields as
    // they were read; any other field, and every other use of a row, reads
    // the record when asked. A table without it answers DAL_NOT_SUPPORTED.
    virtual int SetWindowFields(const int32_t* fieldIds, int count, int window) {
        (void)fieldIds;
        (void)count;
        (void)window;
        return DAL_NOT_SUPPORTED;
    }  // 36
};

class CVaultHistoryTable : public CVaultTable {
public:
    ~CVaultHistoryTable() override = default;

    virtual int SetNotifyPositionAfter(CVaultHistoryTable* other) = 0;                     // 32
    virtual int OpenCursorAt(int position, CVaultHistoryCursor** cursor, int window) = 0;  // 33
    // Past the table's own operations: the fields a client shows in a
    // window's rows (0 fields: whole records). Rows then hold those fields as
    // they were read; any other field, and every other use of a row, reads
    // the record when asked. A table without it answers DAL_NOT_SUPPORTED.
    virtual int SetWindowFields(const int32_t* fieldIds, int count, int window) {
        (void)fieldIds;
        (void)count;
        (void)window;
        return DAL_NOT_SUPPORTED;
    }  // 34
};

class CVaultEmailTable : public CVaultTable {
public:
    ~CVaultEmailTable() override = default;

    virtual int SetNotifyPositionAfter(CVaultEmailTable* other) = 0;                     // 32
    virtual int OpenCursorAt(int position, CVaultEmailCursor** cursor, int window) = 0;  // 33
    // Past the table's own operations: the fields a client shows in a
    // window's rows (0 fields: whole records). Rows then hold those fields as
    // they were read; any other field, and every other use of a row, reads
    // the record when asked. A table without it answers DAL_NOT_SUPPORTED.
    virtual int SetWindowFields(const int32_t* fieldIds, int count, int window) {
        (void)fieldIds;
        (void)count;
        (void)window;
        return DAL_NOT_SUPPORTED;
    }  // 34
};

class CVaultGroupTable : public CVaultTable {
public:
    ~CVaultGroupTable() override = default;

    virtual int SetNotifyPositionAfter(CVaultGroupTable* other) = 0;                     // 32
    virtual int FilterByRelation(const char* contactId) = 0;                             // 33
    virtual int OpenCursorAt(int position, CVaultGroupCursor** cursor, int window) = 0;  // 34
    // Past the table's own operations: the fields a client shows in a
    // window's rows (0 fields: whole records). Rows then hold those fields as
    // they were read; any other field, and every other use of a row, reads
    // the record when asked. A table without it answers DAL_NOT_SUPPORTED.
    virtual int SetWindowFields(const int32_t* fieldIds, int count, int window) {
        (void)fieldIds;
        (void)count;
        (void)window;
        return DAL_NOT_SUPPORTED;
    }  // 35
};
