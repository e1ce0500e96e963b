// The e-mail address record and the address list.
#include "strata/dal_email_record.h"

#include <cstring>

#include "dal_family_cursor.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"

// ------------------------------------------------------------------ construction

CEmailRecord::CEmailRecord(CDalDatabase* database) : CDalFamilyRecord(database, KIND_EMAIL) {
    (void)CDalFamilyRecord::Init();
}

// A failed open is not reported here: the record is left without a cursor, and reading its address
// then answers DAL_NO_CURRENT_RECORD.
CEmailRecord::CEmailRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                           const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_EMAIL) {
    (void)CDalFamilyRecord::Init(recordNumber, createStamp, editStamp);
}

CEmailRecord::CEmailRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp,
                           const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_EMAIL) {
    (void)CDalFamilyRecord::Init(id, createStamp, editStamp);
}

// Opens nothing and ignores the cursor argument. DeleteAt and DeleteById start from it so that
// they can call Init themselves and see its status.
CEmailRecord::CEmailRecord(CDalDatabase* database, CDalCursor*) : CDalFamilyRecord(database, KIND_EMAIL) {}

CEmailRecord::~CEmailRecord() = default;

CEmailRecord& CEmailRecord::operator=(const CEmailRecord& other) {
    CDalTableRecord::operator=(other);
    return *this;
}

int CEmailRecord::DeleteAt(CDalDatabase* database, int32_t recordNumber) {
    CEmailRecord record(database, nullptr);
    // Init only returns its status, so a failure is recorded here, and nothing is deleted.
    if (int status = record.Init(recordNumber, nullptr, nullptr); status != 0) return record.SetStatus(status);
    return record.Delete();
}

int CEmailRecord::DeleteById(CDalDatabase* database, const char* id) {
    CEmailRecord record(database, nullptr);
    if (int status = record.Init(id, nullptr, nullptr); status != 0) return record.SetStatus(status);
    return record.Delete();
}

// ------------------------------------------------------------------ change log

int CEmailRecord::LogFieldChange(int32_t) { return 1; }

// LogFieldChange writes no entry for a single field; the edit is logged as a whole. Setting
// carrier and primary in one edit gives one modify entry.
int CEmailRecord::LogChangedFields() {
    // An edit that wrote nothing has nothing to send.
    const BOOL written = !GetChangedFields().IsEmpty();
    // The base call stands first in the condition so that it runs even when nothing was written.
    if (CDalRecord::LogChangedFields() != 0 && written) return LogModify();
    return 0;
}

// ------------------------------------------------------------------ accessors

int CEmailRecord::GetAddressText(CString& out) {
    // Emptied first, so a failed read does not leave the caller's old text behind.
    out.Empty();
    CVaultCursor* cursor = GetCursor();
    if (!cursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    CVaultValue value;
    value.SetType(VAL_BINARY);
    const int status = SetStatus(cursor->GetFieldValue(FLD_EMAIL_ADDRESS, value));
    if (status == 0) {
        // The field keeps the address's bytes without a terminating zero and
        // fills the rest of its width with zeros: the text ends at the first.
        const CBedrockBuffer& bytes = value.GetBufferRef();
        const char* data = reinterpret_cast<const char*>(bytes.GetData());
        // The bound is needed because a 128-byte address fills the field and has no zero after it.
        const size_t length = data ? strnlen(data, bytes.GetLength()) : 0;
        out = CString(data, static_cast<int>(length));
    }
    return status;
}

// Drops the status, so a failed read looks like an empty address; GetAddressText tells the two
// apart.
CString CEmailRecord::GetAddress() {
    CString text;
    (void)GetAddressText(text);
    return text;
}

int CEmailRecord::SetAddress(const CString& address) {
    return SetField(FLD_EMAIL_ADDRESS, static_cast<const char*>(address), address.GetLength());
}

CString CEmailRecord::GetCarrier() {
    CString text;
    GetField(FLD_EMAIL_CARRIER, text, FALSE, nullptr);
    return text;
}

int CEmailRecord::SetCarrier(const CString& carrier) { return SetField(FLD_EMAIL_CARRIER, carrier); }
int CEmailRecord::GetPrimary() { return GetField(FLD_EMAIL_PRIMARY); }
int CEmailRecord::SetPrimary(int primary) { return SetField(FLD_EMAIL_PRIMARY, primary); }

// Reads the field that SetContactId writes.
CVaultId CEmailRecord::GetField28() {
    CVaultId id;
    GetField(FLD_EMAIL_CONTACT, id);
    return id;
}

int CEmailRecord::SetContactId(const CVaultId& contactId) { return SetField(FLD_EMAIL_CONTACT, contactId); }

// ------------------------------------------------------------------ the list

CEmailList::CEmailList(CDalDatabase* database, int pageSize, int scrollLow, int scrollHigh)
    : CDalFamilyList(database, KIND_EMAIL, FALSE, TRUE, TRUE, pageSize) {
    // Called here and not by the base constructor: it calls CreateCursor, and this class's version
    // is reached only once the base part has been built.
    MakeTableAndCursor(pageSize, scrollLow, scrollHigh);
}

CEmailList::~CEmailList() = default;

CDalCursor* CEmailList::CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) {
    return new CDalFamilyCursor<CEmailRecord>(this, pageSize, scrollLow, scrollHigh, reserved, wholeSet);
}

int CEmailList::Revert() { return DAL_NONE; }

void CEmailList::SortBy() { GetSortOrder().Add(FLD_UNIQUE_ID, 1); }

int CEmailList::Query(int kind) {
    // Criteria are rebuilt for each query, so the setters need only store their values.
    // m_bFilterCriteria remembers that the filters made the present criteria; others are left
    // alone while no filter is on.
    if (HasFilter()) {
        BuildCriteria();
    } else if (m_bFilterCriteria) {
        // Both filters are off: what they built goes with them.
        ClearCriteria();
        m_bFilterCriteria = FALSE;
    }
    return CDalRecordList::Query(kind);
}

// Without refresh the new id waits for the next Query. A null id turns the contact filter off.
int CEmailList::SetFilter(const CVaultId& contactId, BOOL refresh) {
    m_contactId = contactId;
    return refresh ? Refresh() : 0;
}

int CEmailList::ClearFilter(BOOL refresh) {
    // With no contact filter set there is no refresh either. The primary filter is not touched.
    if (m_contactId.IsNull()) return 0;
    m_contactId = CVaultId();
    return refresh ? Refresh() : 0;
}

int CEmailList::SetPrimaryFilter(int primary, BOOL refresh) {
    m_nPrimary = primary;
    return refresh ? Refresh() : 0;
}

// A primary value of 0 means no filter, so the list cannot be narrowed to addresses whose primary
// field is 0.
BOOL CEmailList::HasFilter() const { return !m_contactId.IsNull() || m_nPrimary != 0; }

void CEmailList::BuildCriteria() {
    // Starts from nothing, or conditions would pile up from query to query. A filter that is off
    // contributes null; with both on, an address must meet both.
    ClearCriteria();
    GetCriteria() &= MakeContactCondition();
    GetCriteria() &= MakePrimaryCondition();
    m_bFilterCriteria = TRUE;
}

CVaultCondition* CEmailList::MakeContactCondition() const {
    if (m_contactId.IsNull()) return nullptr;
    CVaultValue operand;
    operand.SetId(m_contactId);
    return new CVaultCondition(FLD_EMAIL_CONTACT, COND_EQUAL, 0, operand);
}

CVaultCondition* CEmailList::MakePrimaryCondition() const {
    if (m_nPrimary == 0) return nullptr;
    CVaultValue operand;
    CString text;
    text.Format("%d", m_nPrimary);
    // The value is handed over as text marked numeric, so 1 goes in as "1".
    operand.SetString(text, VAL_NUMERIC);
    return new CVaultCondition(FLD_EMAIL_PRIMARY, COND_EQUAL, 0, operand);
}
