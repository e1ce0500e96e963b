#pragma once
// The change log: turns record changes into entries of the driver's
// transaction log and forwards the log's reading, session and maintenance
// operations; and the holder of one index definition of a table's schema.
#include <cstdint>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_log_entry.h"
#include "strata/dal_object.h"

// Operations of a change code (table index x 10 + operation).
enum : int {
    DAL_LOG_ADDED = 0,
    DAL_LOG_CHANGED = 1,  // a record written as a whole
    DAL_LOG_DELETED = 2,
    DAL_LOG_FIELD_CHANGED = 3,
    DAL_LOG_LINKED = 4,
    DAL_LOG_UNLINKED = 5,
    DAL_LOG_CLEARED = 6,
    DAL_LOG_RELATION = 65,  // the fixed code of a relation entry
};

class CDalChangeLog : public CDalObject {
public:
    // Borrows the transaction log (null when the driver gives none).
    CDalChangeLog(CDalDatabase* database, CVaultTransactionLog* log);
    ~CDalChangeLog() override = default;

    // Valid while there is a driver log; the change log belongs to no database
    // for messages, so its failures are only recorded.
    BOOL Valid() const override;

    // Contact 1, group 2, e-mail 3, activity 4, notes/history 5; any other
    // table code counts as a contact.
    static int GetTableIndex(int tableCode);

    // Writers by table code: change code = table index x 10 + operation.
    int LogChange(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* recordId);
    int LogOperation(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* recordId, int32_t value);
    int LogTable(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* first, const CVaultId* second);
    int LogRelated(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* first, CVaultId second,
                   const CBedrockDateTime& third);

    // Writers by change code. Each writes nothing and answers 0 without a
    // driver log or while the database's transaction log is off; otherwise it
    // hands the entry to the driver, records its status and answers 1 on 0.
    int LogRecord1(int code, CBedrockTimeStamp time, const CVaultId* recordId);
    int LogRecord(int code, CBedrockTimeStamp time, const CVaultId* first, const CVaultId* second);
    int LogRecord2(int code, CBedrockTimeStamp time, const CVaultId* first, const CVaultId* second,
                   const CBedrockDateTime& third);
    int LogRecord3(int code, CBedrockTimeStamp time, const CVaultId* recordId, int32_t value);
    // A relation entry (code 65): written whatever the transaction-log switch.
    int LogRelation(CBedrockTimeStamp time, const CVaultId* first, const CVaultId* second);

    // Batches of the driver's log (see README.md, "Change-log batches"):
    // the entries written from BeginBatch to EndBatch reach the log as one
    // operation, all or none, in the way EndBatch's mode (VaultLogBatchEnd)
    // says. BeginBatch answers 1 when a batch was opened, 0 without a driver
    // log or when it has no batches (its entries are then written one by
    // one). EndBatch and TakeBackBatch answer the driver's status, recorded.
    int BeginBatch();
    int EndBatch(int mode);
    // Takes back the entries of the batch that ended last, for a record
    // change the driver refused after they were written.
    int TakeBackBatch();

    // Forwarders to the driver log: 0 without one; otherwise the status is
    // recorded and the answer is 1 on 0 (with the exceptions noted).
    int StartReading(int32_t position, const char* start);
    int StartReadingAfter(CBedrockTimeStamp time, const char* start);
    int ReadNext(CVaultLogEntry* entry);
    // The session number the driver gives (0 without a log or on failure).
    int32_t BeginSession();
    int EndSession(int32_t* number);
    int SetSessionText(const char* text);
    int Replace(int group, const char* recordId, void* context, VaultLogCallback callback);
    int End();
    // 1 when the driver's result is not negative; the register is left alone.
    int PurgeBefore(CBedrockTimeStamp limit);
    // The driver's result unchanged; the register is left alone.
    int Clear();
    int TruncateFrom(int32_t limit);
    int Compact();
    // Passed through; the result and the register are left alone.
    void LogOp18(void* context, VaultLogCallback callback, int order);

    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    CVaultTransactionLog* GetTransactionLog() const { return m_pLog; }

private:
    bool Logging() const;
    int Write();
    int Forward(int status);

    CDalDatabase* m_pDatabase;
    CVaultTransactionLog* m_pLog;
    CVaultLogEntry m_entry;
};

// One index definition of a table's schema (borrowed from the driver) with the
// value the table definition gave it (whether the index may be edited).
class CDalObjectRef : public CDalObject {
public:
    CDalObjectRef(CVaultIndexDefinition* index, int32_t value) : m_pIndex(index), m_nValue(value) {}
    ~CDalObjectRef() override = default;

    BOOL Valid() const override;

    int32_t GetValue() const { return m_nValue; }
    CVaultIndexDefinition* GetIndexDefinition() const { return m_pIndex; }
    // The driver's answers, unchanged; without an index definition 0, an
    // empty name, or DAL_NONE for the operations that return a status.
    int32_t GetId() const;
    uint32_t GetFlags() const;
    CString GetName() const;
    int GetNameInto(CString& name) const;
    int SetName(const char* text);
    int GetFieldIds(CVaultFieldList& list) const;
    int SetFieldIds(const CVaultFieldList& list);
    // State bits 0x01 and 0x02 of the index definition.
    BOOL IsDeleted() const;
    BOOL IsNew() const;

private:
    CVaultIndexDefinition* m_pIndex;
    int32_t m_nValue;
};
