#pragma once
// The record base: one object stands for the current record of one table and
// reaches it through one driver cursor. It reads and writes fields by id
// (typed forms over one raw read and write), runs the cursor's edit protocol
// with the rights test, the stamps of a new or changed record and the change
// log, and keeps the set of fields written since the edit began.
#include <cstdint>

#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_value.h"
#include "strata/dal_object.h"

class CDalChangeLog;
class CDalDatabase;
class CDalRecordList;
class CDalTableDef;
class CDalValueFormatter;
class CHistoryRecord;

// Bits of a record's state word.
enum : uint32_t {
    DAL_RECORD_NEW = 0x01,  // the cursor was opened on a new record not yet written
};

class CDalRecord : public CDalObject {
public:
    explicit CDalRecord(CDalDatabase* database);
    ~CDalRecord() override;
    // Opens this record's table at the other record's record number (the
    // first Init form); the table classes copy their own members after it.
    CDalRecord& operator=(const CDalRecord& other);
    CDalRecord(const CDalRecord&) = delete;

    BOOL Valid() const override;
    CDalDatabase* GetOwnerDatabase() const override;
    virtual void GetDisplayName(CString& out);

    // --- typed field access ---------------------------------------------------
    // Each answers the status of the raw read or write (0 on success); a write
    // that succeeded puts the field into the changed-field set.
    virtual int GetField(int32_t id, CBedrockPhone& out);
    virtual int GetField(int32_t id);
    virtual int GetField(int32_t id, CVaultId& out);
    virtual int GetField(int32_t id, CBedrockBuffer& out);
    virtual int GetField(int32_t id, long& out);
    virtual int GetField(int32_t id, CBedrockDateTime& out);
    // The field's text; with display its display form (the formatter given,
    // else the field definition's, else the host's conversion). -98 when
    // display is asked without a formatter and the table has no such field.
    virtual int GetField(int32_t id, CString& out, BOOL display = FALSE, CDalValueFormatter* formatter = nullptr);
    virtual int SetField(int32_t id, const CBedrockPhone& phone);
    virtual int SetField(int32_t id, int number);
    virtual int SetField(int32_t id, const CVaultId& recordId);
    virtual int SetField(int32_t id, const CBedrockBuffer& buffer);
    virtual int SetField(int32_t id, const long& number);
    virtual int SetField(int32_t id, const CBedrockDateTime& dateTime);
    virtual int SetField(int32_t id, const CString& text);
    virtual int SetField(int32_t id, const void* data, int length);
    virtual int SetField(int32_t id, const char* text);
    // Converted to the field's type; -1 when the field has no type of 1 to 8.
    virtual int SetField(int32_t id, const CVaultValue& value);

    // --- raw access and the edit protocol -----------------------------------
    // Ids 500 to 502 are the creation, edit and field-4 stamps as dates.
    // Recorded; a negative status is shown. -497 without a cursor.
    virtual int GetFieldValue(int32_t id, CVaultValue& value);
    virtual int SetFieldValue(int32_t id, const CVaultValue& value);
    // Writes the pending changes and stays in edit state; the changes are
    // logged only once the driver wrote them (on failure they stay pending).
    // Not recorded.
    virtual int Update();
    // Rights, then the cursor's edit; recorded.
    virtual int Edit();
    // save: stamps, the driver's write, then the log; on a failed write the
    // changed-field set and the new bit stay so that a retry writes and logs
    // them. Not save: the changes are abandoned. Outside an edit nothing is
    // stamped or logged. Recorded.
    virtual int EndEdit(BOOL save);
    // A new record only ends its cursor. Otherwise a user with rights is
    // needed (-6 without one, -76 for Browse); the removal is logged only
    // after the driver deleted the record. Recorded, not shown.
    virtual int Delete();
    // Open the table's cursor at a record number, on the record of an id, or
    // on a new record (which is marked new).
    virtual int Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) = 0;
    virtual int Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) = 0;
    virtual int Init() = 0;
    virtual int GetKind() const = 0;

    virtual int Attach(const CVaultId& other);
    virtual int Detach(const CVaultId& other);
    virtual int SetPrivate(BOOL on);
    // Writes the default text of each field whose flags ask for one; the
    // status of the last write.
    virtual int SetDefaults();
    // Every copyable field of the other record (of the same table).
    virtual BOOL CopyFrom(const CDalRecord& other);
    virtual int FindKeyMatches(CVaultIdArray& ids);
    virtual BOOL IsPublic();
    virtual CDalRecordList* CreateRelatedList(int kind);
    virtual CDalRecordList* CreateList();

    // Change-log entries (nothing unless the change log exists and is on).
    virtual int LogInsert();
    virtual int LogModify();
    virtual int LogFieldChange(int32_t id);
    virtual int LogRemoval();
    virtual int SetNewRecordDefaults();
    virtual int RequireRights();
    virtual int AfterEdit();
    // Creation time, id, owner and edit time of a write (save non-zero).
    virtual int StampRecord(BOOL save);
    // After a successful write: the insert and the written fields are
    // logged, the new bit cleared and the set emptied.
    virtual int PrepareWrite(BOOL save);
    virtual int LogChangedFields();
    virtual int OnFieldWritten(int32_t id);
    virtual BOOL IsCopyableField(int32_t id) const;
    // The table class gives back an owned cursor here.
    virtual int EndCursor();
    virtual void FixupValues();
    // A list cursor lends its driver cursor (not owned) / takes it back.
    virtual int SelectCursor(CVaultCursor* cursor);
    virtual int ResetCursor();

    // --- further operations ---------------------------------------------------
    CVaultId& GetUniqueId(CVaultId& out);
    CVaultId GetRecordIdValue();
    // 0 without a cursor.
    int32_t GetRecordNumber() const;
    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    CVaultCursor* GetCursor() const { return m_pCursor; }
    BOOL HasCursor() const { return m_pCursor != nullptr; }
    BOOL IsNew() const { return (m_nState & DAL_RECORD_NEW) != 0; }
    CDalTableDef* GetTableDef() const;
    // The field's type from the table definition, else from the driver's
    // schema; 0 for a field nobody knows.
    int GetFieldType(int32_t id) const;
    // TRUE when the current record's lock has a holder (its text in out).
    BOOL GetLockHolder(CString& out);
    CBedrockTimeStamp GetCreateStamp();
    CBedrockTimeStamp GetEditStamp();
    CBedrockTimeStamp GetStamp4();
    BOOL IsFieldChanged(int32_t id) const;
    void MarkFieldChanged(int32_t id, BOOL changed);
    void ClearChangedFields();
    const CDalArray& GetChangedFields() const { return m_changed; }
    BOOL IsEditing() const;
    BOOL HasPendingChanges() const;
    // The entry rules of the fields written in this edit (every field of a
    // new record); the first failing id goes into bad.
    BOOL ValidateEntries(CDWordArray& bad);
    // Whether a selection of this table on the given fields' values succeeds.
    BOOL IsMatched(const CDWordArray& ids);
    // 0 not locked, 1 locked by the current user, 2 by another.
    int GetLockState();
    BOOL CopyFields(const CDalRecord& from, const CDWordArray& ids);
    BOOL CopyFields(const CDalRecord& from, const CVaultFieldList& ids);
    // Texts of fields that hold ids or codes.
    BOOL GetContactName(int32_t id, CString& out);
    BOOL GetGroupName(int32_t id, CString& out);
    BOOL GetUserName(int32_t id, CString& out);
    BOOL GetAccessText(int32_t id, CString& out);
    // A Field Changed entry: type 3 and the text "label - display text" of
    // the field. 1.
    int FillFieldHistory(CHistoryRecord& entry, int32_t id);

protected:
    // Takes a cursor the table class opened: an owned cursor given up before
    // is released first (a failure releases the new one and is returned).
    int TakeCursor(CVaultCursor* cursor, int (*release)(CVaultDatabase*, CVaultCursor*), BOOL isNew, int status);
    // The owning form's release: the callback gives the cursor back.
    int ReleaseOwnedCursor();
    // Answers -497 (recorded) when no cursor is held, else 0.
    int NeedCursor() const;
    // The raw read of the const source record of a copy.
    int ReadField(int32_t id, CVaultValue& value) const;
    // A write whose change-log entries go in one batch of the driver's log
    // logs in two passes: the entries alone before the driver writes (so
    // that a refused entry leaves the record as it was), the rest of the
    // logging (history entries) after it, without the entries again.
    enum LogPass { LOG_PASS_ALL, LOG_PASS_ENTRIES, LOG_PASS_AFTER_ENTRIES };
    LogPass GetLogPass() const { return m_nLogPass; }
    // The record's own change log for this write: null without one, while
    // logging is off, and in the pass after the entries.
    CDalChangeLog* RecordLog() const;

    CDalDatabase* m_pDatabase;
    uint32_t m_nState = 0;
    int m_bOwnsCursor = 0;
    CVaultCursor* m_pCursor = nullptr;
    CVaultValue m_value;
    CDalArray m_changed;
    int (*m_pfnRelease)(CVaultDatabase*, CVaultCursor*) = nullptr;
    // While a deletion is logged: the id read before the driver deleted it.
    const CVaultId* m_pLogId = nullptr;
    LogPass m_nLogPass = LOG_PASS_ALL;
    // While a write's field entries are logged: its id and time, read once.
    const CVaultId* m_pLoggedFieldsId = nullptr;
    CBedrockTime m_loggedFieldsTime;

    // Opens a batch of the driver's log for this record's entries; false
    // when the log has none (its entries are then logged after the write).
    bool BeginLogBatch();
    // Ends the entries pass of a batch: 0, or the log's failure (nothing of
    // the batch was written).
    int WriteLogBatch(bool withRecords);
};

// A record of one table chosen by its table code: opens and releases that
// table's driver cursors. The table record classes derive from it.
class CDalTableRecord : public CDalRecord {
public:
    CDalTableRecord(CDalDatabase* database, int tableCode);
    // Gives back an owned cursor.
    ~CDalTableRecord() override;
    CDalTableRecord& operator=(const CDalTableRecord& other);

    using CDalRecord::Init;
    int Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init() override;
    int GetKind() const override { return m_nTableCode; }
    int EndCursor() override;

private:
    int m_nTableCode;
};
