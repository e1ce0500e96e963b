// The record base: raw reads and writes through the driver cursor, the edit
// protocol with rights, stamps and change logging, and the record of one
// table chosen by its table code.
#include "strata/dal_record.h"

#include <ctime>

#include "strata/dal_callback.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_fielddef.h"
#include "strata/dal_recordlist.h"
#include "strata/dal_strings.h"
#include "strata/dal_tabledef.h"
#include "strata/dal_text.h"

#include "strata/dal_users.h"

namespace {

// The driver's bulk-update flag that pools new contacts in its write batch.
constexpr int kBulkUpdateBatch = 0x02;

}  // namespace

namespace {

int UserLevel(CDalUser* user) { return user->GetSecurityLevel(); }
CString UserName(CDalUser* user) { return user->GetName(); }
CVaultId UserId(CDalUser* user) { return user->GetUniqueId(); }

// Null without a database or a current user. The three helpers above dereference their argument,
// so callers test this result first.
CDalUser* CurrentUser(CDalDatabase* db) { return db ? db->GetCurrentUser() : nullptr; }

// A 4-byte stamp as the local date and time it stands for.
CBedrockDateTime StampToDateTime(DWORD seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    localtime_r(&t, &parts);
    // tm_year counts from 1900 and tm_mon from 0: tm_year 103 with tm_mon 11 becomes year 2003,
    // month 12. The parts are in the process's local time zone, so the same stamp can fall on
    // another day elsewhere.
    return CBedrockDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                            parts.tm_sec);
}

// Asks the host to complete a phone number that has a number but nothing
// else; the phone keeps only its number text, so any non-empty number is
// offered.
void CompletePhone(CDalRecord& record, CVaultValue& value) {
    if (value.GetValueType() != VAL_PHONE) return;
    // Works on a copy, whether the value refers to a phone or holds its own; the completed phone
    // is written back only after the host has adjusted it. Without a database, driver or fitting
    // host the value stays as it was.
    CBedrockPhone phone = value.GetRefKind() == VAULT_REF_PHONE ? value.GetPhoneRef() : value.GetPhoneForWrite();
    if (phone.IsEmpty()) return;
    CDalDatabase* db = record.GetDatabase();
    CVaultDatabase* driver = db ? db->GetVaultDatabase() : nullptr;
    auto* host = driver ? dynamic_cast<CDalCallback*>(driver->GetHost()) : nullptr;
    if (!host) return;
    host->AdjustText(record, phone);
    value.GetPhoneForWrite() = phone;
}

}  // namespace

// ------------------------------------------------------------------ construction

CDalRecord::CDalRecord(CDalDatabase* database) : m_pDatabase(database) {}

// The base releases no cursor. A derived class that owns one must release it in its own
// destructor, because a virtual call made from here would no longer reach the derived EndCursor.
CDalRecord::~CDalRecord() = default;

// Copies no field values: it opens this record on the other's record number, without stamps. The
// other's cursor and its set of changed fields are not shared.
CDalRecord& CDalRecord::operator=(const CDalRecord& other) {
    if (this != &other) Init(other.GetRecordNumber(), nullptr, nullptr);
    return *this;
}

BOOL CDalRecord::Valid() const { return m_pCursor != nullptr; }
CDalDatabase* CDalRecord::GetOwnerDatabase() const { return m_pDatabase; }
void CDalRecord::GetDisplayName(CString&) {}

// The guard that methods run before touching m_pCursor: 0 means go on, otherwise the status is
// recorded and returned so the caller can leave at once.
int CDalRecord::NeedCursor() const {
    if (m_pCursor) return 0;
    return SetStatus(DAL_NO_CURRENT_RECORD);
}

// ------------------------------------------------------------------ raw access

int CDalRecord::GetFieldValue(int32_t id, CVaultValue& value) {
    if (id == FLD_COMPUTED_500 || id == FLD_COMPUTED_501 || id == FLD_COMPUTED_502) {
        // The stamps as dates; the inner read's status is not looked at.
        CVaultValue stamp;
        // The distance from FLD_COMPUTED_500 selects the stamp field: FLD_COMPUTED_500 itself
        // reads FLD_CTIME, and an id one higher reads the field right after FLD_CTIME.
        stamp.SetType(VAL_TIMESTAMP);
        (void)GetFieldValue(id - FLD_COMPUTED_500 + FLD_CTIME, stamp);
        int32_t seconds = 0;
        stamp.GetLong(seconds);
        CBedrockDateTime when = StampToDateTime(static_cast<DWORD>(seconds));
        value.ClearRef();
        // Only the date word of the stamp is passed on, with -1 in the place of the time word, so
        // the time of day is dropped.
        value.GetDateTimeForWrite() = CBedrockDateTime::FromWords(when.GetDate(), -1);
        value.SetType(VAL_DATE);
        // The inner read may have left its own code in the shared status, so it is reset to agree
        // with the 0 returned here.
        s_lastStatus = 0;
        return 0;
    }
    if (int status = NeedCursor(); status != 0) return status;
    int status = m_pCursor->GetFieldValue(id, value);
    if (status == 0) CompletePhone(*this, value);
    return SetStatus(status);
}

int CDalRecord::SetFieldValue(int32_t id, const CVaultValue& value) {
    if (int status = NeedCursor(); status != 0) return status;
    int status;
    if (value.GetValueType() == VAL_PHONE) {
        // The caller's value is const, so the phone is completed in a copy and the caller does not
        // see the completed form. Other types go to the driver as they are.
        CVaultValue completed(value);
        CompletePhone(*this, completed);
        status = m_pCursor->SetFieldValue(id, completed);
    } else {
        status = m_pCursor->SetFieldValue(id, value);
    }
    SetStatus(status);
    // Only a write the driver accepted counts as a change. This set later decides which fields are
    // logged, whether the edit time is stamped and which automatic values are held back.
    if (status == 0) m_changed.Add(static_cast<DWORD>(id));
    return status;
}

int CDalRecord::ReadField(int32_t id, CVaultValue& value) const {
    // GetFieldValue is not const because completing a phone hands the record itself to the host.
    // This wrapper lets CopyFields read from a const source.
    return const_cast<CDalRecord*>(this)->GetFieldValue(id, value);
}

// ------------------------------------------------------------------ edit protocol

int CDalRecord::RequireRights() {
    // The test only refuses a known user at SECLEVEL_BROWSE or below. Without an open database or
    // a current user it returns 0 and the edit goes on.
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return 0;
    CDalUser* user = CurrentUser(m_pDatabase);
    if (user && UserLevel(user) <= SECLEVEL_BROWSE) return DAL_NO_PRIVILEGE;
    return 0;
}

int CDalRecord::Edit() {
    if (int status = NeedCursor(); status != 0) return status;
    // Rights come before the driver's Edit, so a refused user never puts the cursor into its
    // editing state. AfterEdit runs only once the driver has agreed.
    int status = RequireRights();
    if (status == 0) status = m_pCursor->Edit();
    if (status == 0) status = AfterEdit();
    return SetStatus(status);
}

int CDalRecord::AfterEdit() {
    // The set is emptied before the defaults are filled in, so that fields set by
    // SetNewRecordDefaults still count as changed at the save. Its result is not used as a status;
    // the base version returns 1.
    ClearChangedFields();
    if (IsNew()) SetNewRecordDefaults();
    return 0;
}

int CDalRecord::StampRecord(BOOL save) {
    if (!save) return 0;
    // A field already in the changed set was given a value during this edit, and that value wins:
    // a creation time set by the caller is not replaced by the current one. The id, owner and edit
    // time below follow the same rule.
    if (IsNew() && !IsFieldChanged(FLD_CTIME)) {
        const long now = static_cast<long>(BedrockGetCurrentTime().GetValue());
        SetField(FLD_CTIME, now);
    }
    // The id has to be in the record before any logging, because the log entries read it back
    // through GetUniqueId.
    if (IsNew() && !IsFieldChanged(FLD_UNIQUE_ID)) SetField(FLD_UNIQUE_ID, CVaultId(TRUE));
    // The driver keeps the owner strata gives a new record that has its id;
    // the current user manages it (the null id without a log-in).
    if (IsNew() && !IsFieldChanged(FLD_OWNER)) {
        // A table whose definition has no owner field is left alone.
        CDalTableDef* def = GetTableDef();
        if (def && def->GetFieldDef(FLD_OWNER)) {
            CDalUser* user = CurrentUser(m_pDatabase);
            SetField(FLD_OWNER, user ? UserId(user) : CVaultId());
        }
    }
    // This comes last because the fields set above also enter the changed set, so a new record
    // gets an edit time too. An edit that changed nothing keeps its old one. The edit time then
    // joins the set and is logged like other fields.
    if (!m_changed.IsEmpty() && !IsFieldChanged(FLD_ETIME)) {
        const long now = static_cast<long>(BedrockGetCurrentTime().GetValue());
        SetField(FLD_ETIME, now);
    }
    return 0;
}

// Both callers run this after the driver's write. With save it logs the insert and the fields and
// then drops the new bit; LogInsert has to come first, while IsNew still holds. Without save the
// changes are only forgotten and the record stays new.
int CDalRecord::PrepareWrite(BOOL save) {
    if (save) {
        if (IsNew()) LogInsert();
        LogChangedFields();
        m_nState &= ~DAL_RECORD_NEW;
    }
    ClearChangedFields();
    s_lastStatus = 0;
    return 0;
}

int CDalRecord::Update() {
    if (int status = NeedCursor(); status != 0) return status;
    // The qualified name runs this class's version even if a derived class has its own; EndEdit
    // calls StampRecord without the qualifier.
    CDalRecord::StampRecord(TRUE);
    // The entries reach the log first, in one batch: a write the driver then
    // refuses takes them back, and keeps the set and the new bit for the
    // next try; entries the log refuses leave the record unwritten.
    const bool batched = BeginLogBatch();
    if (batched) {
        if (int status = WriteLogBatch(false); status != 0) return SetStatus(status);
    }
    const int status = m_pCursor->SaveAndEdit();
    if (status != 0 && batched) (void)RecordLog()->TakeBackBatch();
    if (status == 0) {
        // The pass tells PrepareWrite what is already done. After a batch the entries are in the
        // log, so RecordLog yields null and only the other work of OnFieldWritten remains; without
        // a batch the entries are written now. It is set back afterwards so that later calls log
        // again.
        m_nLogPass = batched ? LOG_PASS_AFTER_ENTRIES : LOG_PASS_ALL;
        PrepareWrite(TRUE);
        m_nLogPass = LOG_PASS_ALL;
    }
    return status;
}

int CDalRecord::EndEdit(BOOL save) {
    if (int status = NeedCursor(); status != 0) return status;
    // Outside an edit (never begun, or refused by the rights test) the driver
    // writes nothing, so nothing is stamped or logged and a new record stays
    // new.
    const BOOL editing = IsEditing();
    // A nonzero status from stamping skips the driver's EndEdit, so the edit stays open.
    int status = editing ? StampRecord(save) : 0;
    if (status == 0) {
        // As in Update. A new contact of a batched bulk update is only pooled
        // by the driver: its entries wait to go with the pool's records.
        const bool batched = editing && save && BeginLogBatch();
        if (batched) {
            // All the conditions must hold for pooling. Bulk flags of 0x03 contain 0x02 and pool a
            // new contact; flags of 0x01 do not, and the entries are then written at once.
            const bool pooled = IsNew() && GetKind() == KIND_CONTACT && m_pDatabase &&
                                (m_pDatabase->GetBulkFlags() & kBulkUpdateBatch) != 0;
            status = WriteLogBatch(pooled);
            // Leaves before the driver's EndEdit, so the edit, the changed set and the new bit are
            // all still there for another try.
            if (status != 0) return SetStatus(status);
        }
        status = m_pCursor->EndEdit(save);
        if (status != 0 && batched) (void)RecordLog()->TakeBackBatch();
        // A failed save keeps the changed set for a retry, but a cancelled edit drops it whatever
        // the driver answered.
        if (editing && (status == 0 || !save)) {
            m_nLogPass = batched ? LOG_PASS_AFTER_ENTRIES : LOG_PASS_ALL;
            PrepareWrite(save);
            m_nLogPass = LOG_PASS_ALL;
        }
    }
    return SetStatus(status);
}

int CDalRecord::Delete() {
    // A new record has not been saved yet, so there is nothing for the driver to delete or the log
    // to record; only its cursor is given up.
    if (IsNew()) return EndCursor();
    if (int status = NeedCursor(); status != 0) return status;
    int status;
    CDalUser* user = CurrentUser(m_pDatabase);
    // Stricter than RequireRights: without a current user the deletion is refused.
    if (!user) {
        status = DAL_ERROR;
    } else if (UserLevel(user) <= SECLEVEL_BROWSE) {
        status = DAL_NO_PRIVILEGE;
    } else {
        // The id is read while the record is there. With a batch the removal
        // reaches the log before the driver deletes (and is taken back when
        // it refuses); without one it is logged once the driver deleted it.
        CVaultId id;
        GetUniqueId(id);
        // From here GetUniqueId answers with this saved copy, which LogRemoval needs once the
        // driver has deleted the record and its id field can no longer be read.
        m_pLogId = &id;
        const bool batched = BeginLogBatch();
        status = 0;
        if (batched) {
            m_nLogPass = LOG_PASS_ENTRIES;
            LogRemoval();
            m_nLogPass = LOG_PASS_ALL;
            // If the log refuses the batch, the status becomes DAL_ERROR and the driver's Delete
            // is skipped.
            status = RecordLog()->EndBatch(VAULT_BATCH_WRITE) != 0 ? DAL_ERROR : 0;
        }
        if (status == 0) {
            status = m_pCursor->Delete();
            if (status != 0 && batched) (void)RecordLog()->TakeBackBatch();
        }
        if (status == 0) {
            // After a batch this second LogRemoval finds no log and adds nothing, so the removal
            // is entered once on either path.
            m_nLogPass = batched ? LOG_PASS_AFTER_ENTRIES : LOG_PASS_ALL;
            LogRemoval();
            m_nLogPass = LOG_PASS_ALL;
        }
        // The pointer refers to the local id above and must be cleared before that goes out of
        // scope.
        m_pLogId = nullptr;
        // Only a cursor this record owns is ended; one lent through SelectCursor stays with its
        // lender.
        if (status == 0 && m_bOwnsCursor) status = EndCursor();
    }
    s_lastStatus = status;
    return status;
}

// ------------------------------------------------------------------ change log

namespace {

// The log counts as active only when it exists, change logging is on and the database's
// transaction log is on. Callers take null to mean that nothing is to be logged.
CDalChangeLog* ActiveLog(CDalDatabase* db) {
    CDalChangeLog* log = db ? db->GetChangeLog() : nullptr;
    if (!log || !db->GetChangeLogging() || !db->IsTransactionLogOn()) return nullptr;
    return log;
}

}  // namespace

CDalChangeLog* CDalRecord::RecordLog() const {
    // Null in the pass after the entries is what keeps the logging methods from writing the same
    // entries twice.
    return m_nLogPass == LOG_PASS_AFTER_ENTRIES ? nullptr : ActiveLog(m_pDatabase);
}

// False covers both no active log and a log that refuses a batch; callers then write their entries
// after the driver's write instead. True means RecordLog gave a log, which is why WriteLogBatch
// and the callers use it without a null test.
bool CDalRecord::BeginLogBatch() {
    CDalChangeLog* log = RecordLog();
    return log != nullptr && log->BeginBatch() != 0;
}

// Call only after BeginLogBatch returned true. It writes the entries while the changed set and the
// new bit stay untouched, then closes the batch, either at once or to go with the driver's pooled
// records. Any refusal comes back as DAL_ERROR.
int CDalRecord::WriteLogBatch(bool withRecords) {
    m_nLogPass = LOG_PASS_ENTRIES;
    if (IsNew()) LogInsert();
    LogChangedFields();
    m_nLogPass = LOG_PASS_ALL;
    return RecordLog()->EndBatch(withRecords ? VAULT_BATCH_WITH_RECORDS : VAULT_BATCH_WRITE) != 0 ? DAL_ERROR : 0;
}

int CDalRecord::LogInsert() {
    if (CDalChangeLog* log = RecordLog()) {
        CVaultId id;
        log->LogChange(GetKind(), DAL_LOG_ADDED, BedrockGetCurrentTime(), &GetUniqueId(id));
    }
    return 0;
}

int CDalRecord::LogModify() {
    if (CDalChangeLog* log = RecordLog()) {
        CVaultId id;
        log->LogChange(GetKind(), DAL_LOG_CHANGED, BedrockGetCurrentTime(), &GetUniqueId(id));
    }
    return 0;
}

int CDalRecord::LogFieldChange(int32_t fieldId) {
    if (CDalChangeLog* log = RecordLog()) {
        // Set only while LogChangedFields runs its entries pass; each field then reuses one id and
        // one time. Other calls read the id and the clock for themselves.
        if (m_pLoggedFieldsId) {
            log->LogOperation(GetKind(), DAL_LOG_FIELD_CHANGED, m_loggedFieldsTime, m_pLoggedFieldsId, fieldId);
            return 0;
        }
        CVaultId id;
        log->LogOperation(GetKind(), DAL_LOG_FIELD_CHANGED, BedrockGetCurrentTime(), &GetUniqueId(id), fieldId);
    }
    return 0;
}

int CDalRecord::LogRemoval() {
    CDalChangeLog* log = RecordLog();
    if (!log) return 0;
    CVaultId id;
    return log->LogChange(GetKind(), DAL_LOG_DELETED, BedrockGetCurrentTime(), &GetUniqueId(id));
}

int CDalRecord::LogChangedFields() {
    // The entries of one write share the record's id and the time: read
    // once, not once a field (an import writes a dozen fields a record).
    CVaultId id;
    if (m_nLogPass == LOG_PASS_ENTRIES && RecordLog()) {
        m_loggedFieldsTime = BedrockGetCurrentTime();
        m_pLoggedFieldsId = &GetUniqueId(id);
    }
    // Clears the shared pointer on leaving the method. It points at the local id, and being
    // declared after it, this guard is destroyed first, so the member never outlives what it
    // refers to.
    struct Forget {
        const CVaultId*& id;
        ~Forget() { id = nullptr; }
    } forget{m_pLoggedFieldsId};
    POSITION pos = m_changed.GetStartPosition();
    while (pos) {
        // This id is a field's and hides the record's id declared above.
        DWORD id = 0;
        BYTE unused = 0;
        m_changed.GetNextAssoc(pos, id, unused);
        // The entries pass leaves the rest of a field's logging (and the
        // set) to the pass after the write.
        if (m_nLogPass == LOG_PASS_ENTRIES)
            LogFieldChange(static_cast<int32_t>(id));
        else
            OnFieldWritten(static_cast<int32_t>(id));
    }
    // The entries pass keeps the set because the driver has not written yet: a refused write needs
    // it for the retry, and a successful one for the second pass.
    if (m_nLogPass != LOG_PASS_ENTRIES) ClearChangedFields();
    return 1;
}

// The hook for work tied to a written field. It is skipped in the entries pass and runs after the
// write, where LogFieldChange adds an entry only if no batch has done so.
int CDalRecord::OnFieldWritten(int32_t id) { return LogFieldChange(id); }

// ------------------------------------------------------------------ small virtuals

int CDalRecord::Attach(const CVaultId&) { return DAL_NONE; }
int CDalRecord::Detach(const CVaultId&) { return DAL_NONE; }
int CDalRecord::SetPrivate(BOOL) { return 0; }
BOOL CDalRecord::IsPublic() { return 0; }
CDalRecordList* CDalRecord::CreateRelatedList(int) { return nullptr; }
CDalRecordList* CDalRecord::CreateList() { return nullptr; }
int CDalRecord::SetNewRecordDefaults() { return 1; }
// Ids 1 to 4 are held back, so CopyFields leaves the target's own values in them; 0 and 5 both
// pass.
BOOL CDalRecord::IsCopyableField(int32_t id) const { return id < 1 || id > 4; }
// The base has no cursor of its own to give up; CDalTableRecord overrides this to release the one
// it opened.
int CDalRecord::EndCursor() { return 0; }
void CDalRecord::FixupValues() {}

// Lends the record a cursor without taking ownership, so it is not released here. End an owned
// cursor first, as neither the old cursor nor the ownership flag is dealt with. The 1 returned is
// not a status code.
int CDalRecord::SelectCursor(CVaultCursor* cursor) {
    m_pCursor = cursor;
    return 1;
}

// Forgets the cursor without releasing it, the counterpart of SelectCursor.
int CDalRecord::ResetCursor() {
    m_pCursor = nullptr;
    FixupValues();
    return 1;
}

int CDalRecord::FindKeyMatches(CVaultIdArray& ids) {
    if (!Valid()) return 0;
    return m_pCursor->FindKeyMatches(&ids);
}

int CDalRecord::SetDefaults() {
    CDalTableDef* def = GetTableDef();
    if (!def) return 0;
    CVaultFieldList ids;
    def->GetFieldIdsByFlags(ids, 0x08, 0);
    int status = 0;
    for (int i = 0; i < ids.GetSize(); ++i) {
        CDalFieldDef* field = def->GetFieldDef(ids[i]);
        CString text = field ? field->GetDefaultText() : CString();
        // A field without a definition or a default text is passed over and keeps its value.
        if (text.IsEmpty()) continue;
        status = SetField(ids[i], text);
        // Stops at the first refused field; defaults set before it stay in the record.
        if (status != 0) break;
    }
    return status;
}

BOOL CDalRecord::CopyFrom(const CDalRecord& other) {
    // The fields come from this record's table, not from the source's.
    CDalTableDef* def = GetTableDef();
    if (!def) return FALSE;
    CVaultFieldList ids;
    def->GetFieldIdsByFlags(ids, -1, 0x4000);
    return CopyFields(other, ids);
}

BOOL CDalRecord::CopyFields(const CDalRecord& from, const CVaultFieldList& ids) {
    for (int i = 0; i < ids.GetSize(); ++i) {
        const int32_t id = ids[i];
        if (!IsCopyableField(id)) continue;
        // The member is reused for each field and cleared first, so nothing of the previous
        // field's value carries into the next read.
        m_value.Clear();
        // The copy is not all or nothing: on a failed read or write the fields copied so far stay
        // set and marked as changed.
        if (from.ReadField(id, m_value) != 0) return FALSE;
        if (SetFieldValue(id, m_value) != 0) return FALSE;
    }
    return TRUE;
}

BOOL CDalRecord::CopyFields(const CDalRecord& from, const CDWordArray& ids) {
    CVaultFieldList list;
    for (int i = 0; i < ids.GetSize(); ++i) list.Add(static_cast<int32_t>(ids[i]));
    return CopyFields(from, list);
}

// ------------------------------------------------------------------ further operations

CVaultId& CDalRecord::GetUniqueId(CVaultId& out) {
    // During Delete the saved id is returned without touching the cursor.
    if (m_pLogId) return out = *m_pLogId;
    CVaultValue value;
    value.SetType(VAL_UNIQUE_ID);
    // On a failed read the caller's id is left as it was, so pass a fresh one if a null id should
    // mean failure. The value may refer to an id or hold its own, hence the two ways of fetching
    // it.
    if (GetFieldValue(FLD_UNIQUE_ID, value) == 0)
        out = value.GetRefKind() == VAULT_REF_ID ? value.GetIdRef() : value.GetIdForWrite();
    return out;
}

CVaultId CDalRecord::GetRecordIdValue() {
    CVaultId id;
    GetUniqueId(id);
    return id;
}

int32_t CDalRecord::GetRecordNumber() const {
    // Without a cursor the result is 0, and DAL_NO_CURRENT_RECORD is left as the last status.
    if (NeedCursor() != 0) return 0;
    return m_pCursor->GetRecordNumber();
}

CDalTableDef* CDalRecord::GetTableDef() const { return m_pDatabase ? m_pDatabase->GetTableDef(GetKind()) : nullptr; }

int CDalRecord::GetFieldType(int32_t id) const {
    // The table definition answers if there is one; otherwise the type is looked up in the
    // driver's schema, where a failure at any step gives 0.
    if (CDalTableDef* def = GetTableDef()) return def->GetFieldType(id);
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    CVaultSchema* schema = nullptr;
    if (!driver || driver->GetSchema(GetKind(), &schema) != 0 || !schema) return 0;
    CVaultFieldDefinition* field = nullptr;
    if (schema->GetFieldDefinition(id, &field) != 0 || !field) return 0;
    CVaultFieldAttributes attributes;
    if (field->GetAttributes(attributes, VAULT_ATTR_TYPE) != 0) return 0;
    return static_cast<int>(attributes.m_nType);
}

BOOL CDalRecord::GetLockHolder(CString& out) {
    out.Empty();
    if (NeedCursor() != 0) return FALSE;
    m_pCursor->GetLockHolder(out);
    // The text decides, not the driver's status. It was emptied at the start, so an old name in
    // the caller's string cannot pass for a holder.
    return !out.IsEmpty();
}

CBedrockTimeStamp CDalRecord::GetCreateStamp() {
    long stamp = 0;
    GetField(FLD_CTIME, stamp);
    return CBedrockTimeStamp(static_cast<DWORD>(stamp));
}

CBedrockTimeStamp CDalRecord::GetEditStamp() {
    long stamp = 0;
    GetField(FLD_ETIME, stamp);
    return CBedrockTimeStamp(static_cast<DWORD>(stamp));
}

CBedrockTimeStamp CDalRecord::GetStamp4() {
    long stamp = 0;
    GetField(4, stamp);
    return CBedrockTimeStamp(static_cast<DWORD>(stamp));
}

BOOL CDalRecord::IsFieldChanged(int32_t id) const { return m_changed.Contains(static_cast<DWORD>(id)); }

void CDalRecord::MarkFieldChanged(int32_t id, BOOL changed) {
    if (changed) {
        m_changed.Add(static_cast<DWORD>(id));
    } else {
        m_changed.RemoveKey(static_cast<DWORD>(id));
        if (m_changed.IsEmpty()) m_changed.RemoveAll();
    }
}

void CDalRecord::ClearChangedFields() { m_changed.RemoveAll(); }

// Tests one bit of the cursor's status: 0x24 & 0x04 is 0x04, so the record is being edited, while
// 0x20 alone gives 0.
BOOL CDalRecord::IsEditing() const { return Valid() && (m_pCursor->GetStatus() & 0x04) != 0; }

BOOL CDalRecord::HasPendingChanges() const {
    // Both sides must agree: the record has changed fields and the cursor has bit 0x20 set. A
    // cursor status of 0x04 gives FALSE even with a filled set.
    return Valid() && !m_changed.IsEmpty() && (m_pCursor->GetStatus() & 0x20) != 0;
}

// Stops at the first entry that breaks its rule, so bad holds one id on FALSE and none on TRUE.
// Without a table definition there are no rules and the record passes.
BOOL CDalRecord::ValidateEntries(CDWordArray& bad) {
    bad.RemoveAll();
    CDalTableDef* def = GetTableDef();
    if (!def) return TRUE;
    CDalObList fields;
    def->GetFieldDefsByFlags(fields, -1, 0x4000);
    for (int i = 0; i < fields.GetSize(); ++i) {
        CDalFieldDef* field = fields[i];
        const int32_t id = field->GetId();
        // An existing record is tested only where it was changed. A new one is tested in full,
        // since a required field nobody filled in would not be in the changed set.
        if (!IsNew() && !IsFieldChanged(id)) continue;
        CString text;
        GetField(id, text, FALSE, nullptr);
        bool pass = true;
        if (field->GetEntryRule() == ENTRY_REQUIRED) {
            pass = !text.IsEmpty();
        } else if (field->GetEntryRule() == ENTRY_DROPDOWN_ONLY) {
            CDalListItemArray items;
            field->GetDropDownList(items, 0);
            pass = false;
            // The text must equal a list item exactly. An empty text gets no exception, and an
            // empty list refuses every text.
            for (int j = 0; j < items.GetSize() && !pass; ++j) pass = items[j].GetText() == text;
        }
        if (!pass) {
            bad.Add(static_cast<DWORD>(id));
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CDalRecord::IsMatched(const CDWordArray& ids) {
    CDalRecordList* list = CreateList();
    if (!list) return FALSE;
    for (int i = 0; i < ids.GetSize(); ++i) {
        CVaultCondition condition;
        condition.m_nFieldId = static_cast<int32_t>(ids[i]);
        condition.m_nCode = COND_EQUAL;
        GetFieldValue(condition.m_nFieldId, condition.m_operand);
        // Each condition is joined with "and", so the list is narrowed to records equal to this
        // one in all the given fields.
        list->GetCriteria() &= condition;
    }
    const int status = list->Refresh();
    // The list from CreateList belongs to this method; its status is taken before it is deleted.
    delete list;
    return status == 0;
}

int CDalRecord::GetLockState() {
    CString holder;
    if (!GetLockHolder(holder)) return 0;
    CDalUser* user = CurrentUser(m_pDatabase);
    if (!user) return 0;
    // 1 means the current user holds the lock and 2 somebody else, judged by comparing names. The
    // 0 above stands for no holder, but also for a holder when there is no current user to compare
    // with.
    return holder == UserName(user) ? 1 : 2;
}

// ------------------------------------------------------------------ the table record

namespace {

// The downcast is unchecked, so the cursor must really be a TCursor. OpenByCode keeps this true by
// pairing each cursor type with its own release function.
template <class TCursor>
int ReleaseAs(CVaultDatabase* db, CVaultCursor* cursor, int (CVaultDatabase::*release)(TCursor*)) {
    return (db->*release)(static_cast<TCursor*>(cursor));
}

// Makes plain functions of one signature, so that m_pfnRelease can hold the release of any table:
// Contact yields ReleaseContact, which calls ReleaseContactCursor.
#define DAL_RELEASE_FN(Name)                                                                        \
    int Release##Name(CVaultDatabase* db, CVaultCursor* cursor) {                                   \
        return ReleaseAs<CVault##Name##Cursor>(db, cursor, &CVaultDatabase::Release##Name##Cursor); \
    }
DAL_RELEASE_FN(Contact)
DAL_RELEASE_FN(Activity)
DAL_RELEASE_FN(History)
DAL_RELEASE_FN(Email)
DAL_RELEASE_FN(Group)
#undef DAL_RELEASE_FN

}  // namespace

int CDalRecord::TakeCursor(CVaultCursor* cursor, int (*release)(CVaultDatabase*, CVaultCursor*), BOOL isNew,
                           int status) {
    if (status == 0 && cursor) {
        // The new cursor is already open when the old one is ended, so a failed open leaves the
        // record where it was. If the old cursor cannot be ended, the new one is released again
        // and the old one stays.
        const int ended = EndCursor();
        if (ended != 0) {
            release(m_pDatabase->GetVaultDatabase(), cursor);
            return SetStatus(ended);
        }
        m_pCursor = cursor;
        m_bOwnsCursor = 1;
        m_pfnRelease = release;
        // Set only after EndCursor, which clears the state along with the old cursor.
        if (isNew) m_nState |= DAL_RECORD_NEW;
    } else if (status == 0) {
        // Success without a cursor is turned into an error, so a 0 from here means the record has
        // one.
        status = DAL_NO_RECORD;
    } else if (cursor) {
        // A cursor handed out along with a failure is still released, since nobody else would hold
        // it.
        release(m_pDatabase->GetVaultDatabase(), cursor);
    }
    return SetStatus(status);
}

int CDalRecord::ReleaseOwnedCursor() {
    int status = 0;
    if (m_bOwnsCursor && m_pCursor && m_pfnRelease) {
        status = m_pfnRelease(m_pDatabase->GetVaultDatabase(), m_pCursor);
        // If the driver refuses the release, the cursor, its ownership and its release function
        // all stay, so the call can be repeated. On success the state is zeroed, which also drops
        // the new bit.
        if (status == 0) {
            m_pCursor = nullptr;
            m_bOwnsCursor = 0;
            m_pfnRelease = nullptr;
            m_nState = 0;
        }
    }
    FixupValues();
    return status;
}

CDalTableRecord::CDalTableRecord(CDalDatabase* database, int tableCode)
    : CDalRecord(database), m_nTableCode(tableCode) {}

// The release goes through the database object, so that must still exist when its records are
// destroyed. An edit still open is not saved here.
CDalTableRecord::~CDalTableRecord() { (void)ReleaseOwnedCursor(); }

CDalTableRecord& CDalTableRecord::operator=(const CDalTableRecord& other) {
    CDalRecord::operator=(other);
    return *this;
}

int CDalTableRecord::EndCursor() { return ReleaseOwnedCursor(); }

namespace {

// One open form for the five tables: the driver's factory of the table code.
template <class F>
int OpenByCode(int tableCode, F&& open) {
    // Each case names the cursor type and its matching release together. The type cannot be
    // deduced from the arguments, so it is passed explicitly to the lambda's call operator. An
    // unknown code opens nothing.
    switch (tableCode) {
        case KIND_CONTACT: return open.template operator()<CVaultContactCursor>(ReleaseContact);
        case KIND_ACTIVITY: return open.template operator()<CVaultActivityCursor>(ReleaseActivity);
        case KIND_HISTORY: return open.template operator()<CVaultHistoryCursor>(ReleaseHistory);
        case KIND_EMAIL: return open.template operator()<CVaultEmailCursor>(ReleaseEmail);
        case KIND_GROUP: return open.template operator()<CVaultGroupCursor>(ReleaseGroup);
        default: return DAL_BAD_DEFINITION;
    }
}

// The cursor's pointer type selects the overload, and with it the driver's method, so each Init
// needs a single lambda for all five tables. A new table needs its overloads here as well as a
// case in OpenByCode.
int OpenAt(CVaultDatabase* db, CVaultContactCursor** c, int32_t n, const uint32_t* a, const uint32_t* b) {
    return db->OpenContactCursorAt(c, n, a, b);
}
int OpenAt(CVaultDatabase* db, CVaultActivityCursor** c, int32_t n, const uint32_t* a, const uint32_t* b) {
    return db->OpenActivityCursorAt(c, n, a, b);
}
int OpenAt(CVaultDatabase* db, CVaultHistoryCursor** c, int32_t n, const uint32_t* a, const uint32_t* b) {
    return db->OpenHistoryCursorAt(c, n, a, b);
}
int OpenAt(CVaultDatabase* db, CVaultEmailCursor** c, int32_t n, const uint32_t* a, const uint32_t* b) {
    return db->OpenEmailCursorAt(c, n, a, b);
}
int OpenAt(CVaultDatabase* db, CVaultGroupCursor** c, int32_t n, const uint32_t* a, const uint32_t* b) {
    return db->OpenGroupCursorAt(c, n, a, b);
}
int OpenById(CVaultDatabase* db, CVaultContactCursor** c, const char* id, const uint32_t* a, const uint32_t* b) {
    return db->OpenContactCursorById(c, id, a, b);
}
int OpenById(CVaultDatabase* db, CVaultActivityCursor** c, const char* id, const uint32_t* a, const uint32_t* b) {
    return db->OpenActivityCursorById(c, id, a, b);
}
int OpenById(CVaultDatabase* db, CVaultHistoryCursor** c, const char* id, const uint32_t* a, const uint32_t* b) {
    return db->OpenHistoryCursorById(c, id, a, b);
}
int OpenById(CVaultDatabase* db, CVaultEmailCursor** c, const char* id, const uint32_t* a, const uint32_t* b) {
    return db->OpenEmailCursorById(c, id, a, b);
}
int OpenById(CVaultDatabase* db, CVaultGroupCursor** c, const char* id, const uint32_t* a, const uint32_t* b) {
    return db->OpenGroupCursorById(c, id, a, b);
}
int OpenNew(CVaultDatabase* db, CVaultContactCursor** c) { return db->NewContactCursor(c); }
int OpenNew(CVaultDatabase* db, CVaultActivityCursor** c) { return db->NewActivityCursor(c); }
int OpenNew(CVaultDatabase* db, CVaultHistoryCursor** c) { return db->NewHistoryCursor(c); }
int OpenNew(CVaultDatabase* db, CVaultEmailCursor** c) { return db->NewEmailCursor(c); }
int OpenNew(CVaultDatabase* db, CVaultGroupCursor** c) { return db->NewGroupCursor(c); }

}  // namespace

int CDalTableRecord::Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db) return SetStatus(DAL_ERROR);
    // The lambda captures by reference, which is fine because OpenByCode calls it before this
    // method returns.
    return OpenByCode(m_nTableCode, [&]<class TCursor>(int (*release)(CVaultDatabase*, CVaultCursor*)) {
        TCursor* cursor = nullptr;
        const int status = OpenAt(db, &cursor, recordNumber, createStamp, editStamp);
        return TakeCursor(cursor, release, FALSE, status);
    });
}

int CDalTableRecord::Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db) return SetStatus(DAL_ERROR);
    return OpenByCode(m_nTableCode, [&]<class TCursor>(int (*release)(CVaultDatabase*, CVaultCursor*)) {
        TCursor* cursor = nullptr;
        // Differs from opening by number only in the key handed to the driver; the cursor is taken
        // over in the same way, not as new.
        const int status = OpenById(db, &cursor, id, createStamp, editStamp);
        return TakeCursor(cursor, release, FALSE, status);
    });
}

int CDalTableRecord::Init() {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db) return SetStatus(DAL_ERROR);
    return OpenByCode(m_nTableCode, [&]<class TCursor>(int (*release)(CVaultDatabase*, CVaultCursor*)) {
        TCursor* cursor = nullptr;
        const int status = OpenNew(db, &cursor);
        // TRUE marks the record as new. That mark makes Edit fill in defaults, lets StampRecord
        // assign the id, creation time and owner, and lets Delete simply drop the cursor; it goes
        // once a save succeeds.
        return TakeCursor(cursor, release, TRUE, status);
    });
}
