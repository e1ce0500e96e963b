// The change log's entry writers and forwarders, and the index-definition holder.
#include "strata/dal_changelog.h"

#include "strata/dal_codes.h"
#include "strata/dal_database.h"

// Writes change entries to the driver's transaction log and passes its other calls on, with a null
// log allowed throughout. The table writers build a code from table and operation, fill the shared
// m_entry through one of the LogRecord methods, and hand it over in Write. Those writers need the
// database's log switch to be on, while relation entries and the forwarders need just the log
// itself. Many methods answer 1 for done and 0 for not done and leave the driver's status to be
// read separately. CDalObjectRef wraps an index definition in the same null-tolerant way.
CDalChangeLog::CDalChangeLog(CDalDatabase* database, CVaultTransactionLog* log) : m_pDatabase(database), m_pLog(log) {}

BOOL CDalChangeLog::Valid() const { return m_pLog != nullptr; }

// Gives the tens digit of a change code: KIND_GROUP is 2, so operation 4 on a group is logged as
// 24.
int CDalChangeLog::GetTableIndex(int tableCode) {
    switch (tableCode) {
        case KIND_GROUP: return 2;
        case KIND_EMAIL: return 3;
        case KIND_ACTIVITY: return 4;
        case KIND_HISTORY: return 5;
        default: return 1;  // contacts, and any other code
    }
}

// The pointers are tested first, so the switch is never asked of a null database.
bool CDalChangeLog::Logging() const { return m_pLog && m_pDatabase && m_pDatabase->IsTransactionLogOn(); }

// Hands the filled entry to the driver log.
int CDalChangeLog::Write() {
    // The caller must have filled m_entry and checked m_pLog before coming here, since neither is
    // tested again.
    int status = m_pLog->LogChange(m_entry);
    SetStatus(status);
    return status == 0 ? 1 : 0;
}

// The answer 0 covers both logging being off and a refused entry. Just the refusal sets the last
// status, as the early return comes before Write.
int CDalChangeLog::LogRecord1(int code, CBedrockTimeStamp time, const CVaultId* recordId) {
    if (!Logging()) return 0;
    m_entry.SetCode1(code, time, recordId);
    return Write();
}

int CDalChangeLog::LogRecord(int code, CBedrockTimeStamp time, const CVaultId* first, const CVaultId* second) {
    if (!Logging()) return 0;
    m_entry.SetCode2(code, time, first, second);
    return Write();
}

int CDalChangeLog::LogRecord2(int code, CBedrockTimeStamp time, const CVaultId* first, const CVaultId* second,
                              const CBedrockDateTime& third) {
    if (!Logging()) return 0;
    m_entry.SetCode3(code, time, first, second, third);
    return Write();
}

int CDalChangeLog::LogRecord3(int code, CBedrockTimeStamp time, const CVaultId* recordId, int32_t value) {
    if (!Logging()) return 0;
    m_entry.SetCodeId(code, time, recordId, value);
    return Write();
}

int CDalChangeLog::LogRelation(CBedrockTimeStamp time, const CVaultId* first, const CVaultId* second) {
    // Relations are logged whatever the transaction-log switch says.
    if (!m_pLog) return 0;
    // This code stands by itself and is not built from a table index, so relations belong to no
    // single table.
    m_entry.SetCode2(DAL_LOG_RELATION, time, first, second);
    return Write();
}

int CDalChangeLog::LogChange(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* recordId) {
    // An operation has to stay within 0 to 9. With 10 on a contact the code would be 20, the same
    // as operation 0 on a group.
    return LogRecord1(GetTableIndex(tableCode) * 10 + operation, time, recordId);
}

int CDalChangeLog::LogOperation(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* recordId,
                                int32_t value) {
    return LogRecord3(GetTableIndex(tableCode) * 10 + operation, time, recordId, value);
}

int CDalChangeLog::LogTable(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* first,
                            const CVaultId* second) {
    return LogRecord(GetTableIndex(tableCode) * 10 + operation, time, first, second);
}

int CDalChangeLog::LogRelated(int tableCode, int operation, CBedrockTimeStamp time, const CVaultId* first,
                              CVaultId second, const CBedrockDateTime& third) {
    // second is a by-value copy, so its address holds until this call returns; the entry is
    // written before that.
    return LogRecord2(GetTableIndex(tableCode) * 10 + operation, time, first, &second, third);
}

// ------------------------------------------------------------------ forwarders

int CDalChangeLog::Forward(int status) {
    // Turns the driver's 0 for success into 1 and any other status into 0. The status itself is
    // kept, so a caller that gets 0 can look up the reason.
    SetStatus(status);
    return status == 0 ? 1 : 0;
}

int CDalChangeLog::BeginBatch() {
    if (!m_pLog) return 0;
    const int status = m_pLog->BeginBatch();
    // A driver without batches is not treated as an error: the answer is 0 and the last status
    // stays as it was.
    if (status == DAL_NOT_SUPPORTED) return 0;
    return Forward(status);
}

// Answers the raw status, so 0 is success here, the reverse of BeginBatch. The same holds for
// TakeBackBatch.
int CDalChangeLog::EndBatch(int mode) {
    if (!m_pLog) return DAL_NONE;
    const int status = m_pLog->EndBatch(mode);
    SetStatus(status);
    return status;
}

int CDalChangeLog::TakeBackBatch() {
    if (!m_pLog) return DAL_NONE;
    const int status = m_pLog->TakeBackBatch();
    SetStatus(status);
    return status;
}

int CDalChangeLog::StartReading(int32_t position, const char* start) {
    return m_pLog ? Forward(m_pLog->StartReading(position, start)) : 0;
}

int CDalChangeLog::StartReadingAfter(CBedrockTimeStamp time, const char* start) {
    return m_pLog ? Forward(m_pLog->StartReadingAfter(time, start)) : 0;
}

int CDalChangeLog::ReadNext(CVaultLogEntry* entry) { return m_pLog ? Forward(m_pLog->ReadNext(entry)) : 0; }

int32_t CDalChangeLog::BeginSession() {
    if (!m_pLog) return 0;
    int32_t number = 0;
    // 0 is the answer for failure as well as for a missing log, so a caller can take a non-zero
    // number as a started session.
    if (!Forward(m_pLog->BeginSession(&number))) return 0;
    return number;
}

int CDalChangeLog::EndSession(int32_t* number) { return m_pLog ? Forward(m_pLog->EndSession(number)) : 0; }

int CDalChangeLog::SetSessionText(const char* text) { return m_pLog ? Forward(m_pLog->SetSessionText(text)) : 0; }

int CDalChangeLog::Replace(int group, const char* recordId, void* context, VaultLogCallback callback) {
    return m_pLog ? Forward(m_pLog->CondenseRecord(group, recordId, context, callback)) : 0;
}

int CDalChangeLog::End() { return m_pLog ? Forward(m_pLog->EndSessionText()) : 0; }

int CDalChangeLog::PurgeBefore(CBedrockTimeStamp limit) {
    if (!m_pLog) return 0;
    // Any result from 0 up counts as done, so a driver answer of 3 gives 1. The result is not
    // recorded as the last status.
    return m_pLog->PurgeBefore(limit) >= 0 ? 1 : 0;
}

// Passes the driver's answer through unchanged, so 0 means success here, and also that there is no
// log.
int CDalChangeLog::Clear() { return m_pLog ? m_pLog->Clear() : 0; }

int CDalChangeLog::TruncateFrom(int32_t limit) { return m_pLog ? Forward(m_pLog->TruncateFrom(limit)) : 0; }

int CDalChangeLog::Compact() { return m_pLog ? Forward(m_pLog->Compact()) : 0; }

void CDalChangeLog::LogOp18(void* context, VaultLogCallback callback, int order) {
    if (m_pLog) m_pLog->EnumerateEntries(context, callback, order);
}

// ------------------------------------------------------------------ index holder

BOOL CDalObjectRef::Valid() const { return m_pIndex != nullptr; }
int32_t CDalObjectRef::GetId() const { return m_pIndex ? m_pIndex->GetId() : 0; }
uint32_t CDalObjectRef::GetFlags() const { return m_pIndex ? m_pIndex->GetFlags() : 0; }

// The index's status is dropped and a missing index gives an empty name; GetNameInto is the one to
// call when the status matters.
CString CDalObjectRef::GetName() const {
    CString name;
    if (m_pIndex) m_pIndex->GetName(name);
    return name;
}

int CDalObjectRef::GetNameInto(CString& name) const { return m_pIndex ? m_pIndex->GetName(name) : DAL_NONE; }
int CDalObjectRef::SetName(const char* text) { return m_pIndex ? m_pIndex->SetName(CString(text)) : DAL_NONE; }
int CDalObjectRef::GetFieldIds(CVaultFieldList& list) const {
    return m_pIndex ? m_pIndex->GetFieldIds(list) : DAL_NONE;
}
int CDalObjectRef::SetFieldIds(const CVaultFieldList& list) {
    return m_pIndex ? m_pIndex->SetFieldIds(list) : DAL_NONE;
}
// Bit 0x01 of the state marks a deleted index and 0x02 a new one. They are tested separately, so
// state 3 is both; a missing index is neither.
BOOL CDalObjectRef::IsDeleted() const { return m_pIndex && (m_pIndex->GetState() & 0x01) ? 1 : 0; }
BOOL CDalObjectRef::IsNew() const { return m_pIndex && (m_pIndex->GetState() & 0x02) ? 1 : 0; }
