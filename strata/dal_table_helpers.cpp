// Existence tests, the contact-name lookup and the access write over the
// driver's cursors, with the record classes' forms of them; the related-record
// filters, the list assignments and the lists' filter accessors.
#include "strata/dal_table_helpers.h"

#include "outside/vault/vault_value.h"
#include "strata/dal_activity_list.h"
#include "strata/dal_activity_record.h"
#include "strata/dal_codes.h"
#include "strata/dal_contact_record.h"
#include "strata/dal_database.h"
#include "strata/dal_email_record.h"
#include "strata/dal_group_record.h"
#include "strata/dal_history_record.h"
#include "strata/dal_record.h"

namespace {

// Answers existence and name questions and writes the access field by way of the driver, turning
// driver statuses, where 0 is success, into BOOL results. The static helpers take a database and a
// table code; the record classes' methods forward to them with their own kind, and a null database
// gives FALSE for a lookup. Existence by number opens a cursor and then confirms the id in the
// index, while existence by id asks the index directly. The list code below copies filters between
// lists and unpacks settings held as 2-bit fields.
CVaultDatabase* Driver(CDalDatabase* database) { return database ? database->GetVaultDatabase() : nullptr; }

// The driver opens a record number whose record was deleted (the data file
// keeps it, marked); such a record is gone from the table's record-id index,
// so the open record's id must still be found there.
int StillThere(CVaultDatabase* db, int tableCode, CVaultCursor* cursor, int status) {
    // A failed open keeps its own status, and the id is not looked up.
    if (status != 0 || !cursor) return status;
    CVaultValue value;
    CVaultId id;
    // A record whose id cannot be read cannot be confirmed in the index, so it counts as missing.
    if (cursor->GetFieldValue(FLD_UNIQUE_ID, value) != 0 || !value.GetId(id)) return DAL_NO_RECORD;
    return db->RecordExists(tableCode, id.GetText());
}

// Opens a cursor of the kind at the record number; releases it at once.
int OpenAndRelease(CVaultDatabase* db, int tableCode, int32_t recordNumber) {
    switch (tableCode) {
// Each kind has its own cursor type with its own open and release calls, so the macro stamps out
// one case per kind. The check runs before the release because it reads the id from the open
// cursor, and the release happens whether or not the check succeeded.
#define DAL_OPEN_AT(Kind, Name)                                                         \
    case Kind: {                                                                        \
        CVault##Name##Cursor* cursor = nullptr;                                         \
        int status = db->Open##Name##CursorAt(&cursor, recordNumber, nullptr, nullptr); \
        status = StillThere(db, tableCode, cursor, status);                             \
        if (cursor) db->Release##Name##Cursor(cursor);                                  \
        return status;                                                                  \
    }
        DAL_OPEN_AT(KIND_CONTACT, Contact)
        DAL_OPEN_AT(KIND_ACTIVITY, Activity)
        DAL_OPEN_AT(KIND_HISTORY, History)
        DAL_OPEN_AT(KIND_EMAIL, Email)
        DAL_OPEN_AT(KIND_GROUP, Group)
#undef DAL_OPEN_AT
        default: return DAL_BAD_DEFINITION;
    }
}

}  // namespace

BOOL CDalTableHelpers::Exists(CDalDatabase* database, int tableCode, int32_t recordNumber) {
    CVaultDatabase* db = Driver(database);
    return db && OpenAndRelease(db, tableCode, recordNumber) == 0 ? 1 : 0;
}

// Needs no cursor, because the id index no longer holds deleted records. An id from another table
// is not found: a contact's id tested against the group table gives 0.
BOOL CDalTableHelpers::ExistsById(CDalDatabase* database, int tableCode, const char* idText) {
    CVaultDatabase* db = Driver(database);
    return db && idText && db->RecordExists(tableCode, idText) == 0 ? 1 : 0;
}

// Both shorter forms end here. A null database or key returns 0 before the driver is called,
// leaving name and visible as they were.
BOOL CDalTableHelpers::FindName(CDalDatabase* database, const char* key, CString& name, int& visible) {
    CVaultDatabase* db = Driver(database);
    if (!db || !key) return 0;
    return db->FindContactName(key, name, &visible) == 0 ? 1 : 0;
}

BOOL CDalTableHelpers::FindName(CDalDatabase* database, const char* key, CString& name) {
    int visible = 0;
    return FindName(database, key, name, visible);
}

BOOL CDalTableHelpers::FindName(CDalDatabase* database, const char* key, int& visible) {
    CString name;
    return FindName(database, key, name, visible);
}

// The cursor must already be in an edit, otherwise the driver refuses the write and this returns
// 0. The caller also ends the edit. A null cursor returns 0 without recording any status.
BOOL CDalTableHelpers::SetAccess(CDalDatabase* database, CVaultCursor* cursor, int access) {
    if (!cursor) return 0;
    CVaultValue value;
    value.SetNumber(access, VAL_NUMERIC);
    const int status = cursor->SetFieldValue(FLD_ACCESS, value);
    // Recorded, and shown through the database when it failed.
    if (database)
        database->SetStatus(status);
    else
        CDalObject::s_lastStatus = status;
    return status == 0 ? 1 : 0;
}

BOOL CDalTableHelpers::Exists(CDalRecord& record) {
    // A record with no cursor has no stored position to test, so it is reported as not existing.
    if (!record.HasCursor()) return 0;
    return Exists(record.GetDatabase(), record.GetKind(), record.GetRecordNumber());
}

BOOL CDalTableHelpers::SetAccess(CDalRecord& record, int access) {
    // The record's write records the status and shows a failure.
    return record.SetField(FLD_ACCESS, access) == 0 ? 1 : 0;
}

// ------------------------------------------------------------------ per class

#define DAL_EXISTS_FORMS(Class, Kind)                                    \
    BOOL Class::Exists() { return CDalTableHelpers::Exists(*this); }     \
    BOOL Class::Exists(CDalDatabase* database, int32_t recordNumber) {   \
        return CDalTableHelpers::Exists(database, Kind, recordNumber);   \
    }                                                                    \
    BOOL Class::ExistsById(CDalDatabase* database, const char* idText) { \
        return CDalTableHelpers::ExistsById(database, Kind, idText);     \
    }
// Each line pairs a class with its table code. The pairing must be right, since the static forms
// have no record to take the kind from and would search the wrong table.
DAL_EXISTS_FORMS(CContactRecord, KIND_CONTACT)
DAL_EXISTS_FORMS(CGroupRecord, KIND_GROUP)
DAL_EXISTS_FORMS(CHistoryRecord, KIND_HISTORY)
DAL_EXISTS_FORMS(CActivityRecord, KIND_ACTIVITY)
DAL_EXISTS_FORMS(CEmailRecord, KIND_EMAIL)
#undef DAL_EXISTS_FORMS

BOOL CContactRecord::FindName(CDalDatabase* database, const char* key, CString& name) {
    return CDalTableHelpers::FindName(database, key, name);
}

BOOL CContactRecord::FindName(CDalDatabase* database, const char* key, int& visible) {
    return CDalTableHelpers::FindName(database, key, visible);
}

BOOL CContactRecord::FindName(CDalDatabase* database, const char* key, CString& name, int& visible) {
    return CDalTableHelpers::FindName(database, key, name, visible);
}

BOOL CContactRecord::SetAccess(int access) { return CDalTableHelpers::SetAccess(*this, access); }

BOOL CGroupRecord::SetAccess(int access) { return CDalTableHelpers::SetAccess(*this, access); }

// The activity list takes the contact's id as text, where the other lists take the id value
// itself.
int CContactRecord::FilterActivities(CActivityList& list) {
    return list.SetContactFilter(GetRecordIdValue().GetText(), TRUE);
}

int CContactRecord::FilterHistory(CHistoryList& list) { return list.SetFilter(GetRecordIdValue(), TRUE); }

int CContactRecord::FilterGroups(CGroupList& list) { return list.SetFilter(GetRecordIdValue(), TRUE); }

int CContactRecord::FilterEmail(CEmailList& list) { return list.SetFilter(GetRecordIdValue(), TRUE); }

int CGroupRecord::FilterContacts(CContactList& list) { return list.SetRelatedTo(GetRecordIdValue(), TRUE); }

// ------------------------------------------------------------------ list assignment

namespace {

// The low bits come from the other word, the rest stay.
uint32_t MergeLowBits(uint32_t mine, uint32_t theirs, uint32_t lowMask) {
    // For example, mine 0xC5 and theirs 0x3A with mask 0x3F give 0xC0 | 0x3A = 0xFA.
    return (mine & ~lowMask) | (theirs & lowMask);
}

// A 2-bit field read as a signed value.
int SignedTwoBits(uint32_t word, int shift) {
    // The stored values 0, 1, 2 and 3 read as 0, 1, -2 and -1. With word 0x30 and shift 4 the
    // field is 3, so the result is -1.
    const int v = static_cast<int>((word >> shift) & 3u);
    return v >= 2 ? v - 4 : v;
}

}  // namespace

CContactList& CContactList::operator=(const CContactList& other) {
    CDalRecordList::operator=(other);
    return *this;
}

CHistoryList& CHistoryList::operator=(const CHistoryList& other) {
    // Assigning a list to itself would change nothing, so the base and member copies are skipped.
    if (this == &other) return *this;
    CDalRecordList::operator=(other);
    m_start = other.m_start;
    m_end = other.m_end;
    m_contactId = other.m_contactId;
    m_groupId = other.m_groupId;
    m_users = other.m_users;
    // The low six bits hold three 2-bit switches, at shifts 0, 2 and 4, and travel with the
    // filter. The bits above them belong to this list and are kept.
    m_nSwitches = MergeLowBits(m_nSwitches, other.m_nSwitches, 0x3Fu);
    return *this;
}

CActivityList& CActivityList::operator=(const CActivityList& other) {
    if (this == &other) return *this;
    CDalRecordList::operator=(other);
    m_rangeStart = other.m_rangeStart;
    m_rangeEnd = other.m_rangeEnd;
    m_types = other.m_types;
    m_priorities = other.m_priorities;
    // Twelve low bits are copied here, which covers the settings at shifts 4 and 6 that
    // GetDateRange reads. Higher bits stay as this list had them.
    m_nSettings = MergeLowBits(m_nSettings, other.m_nSettings, 0xFFFu);
    m_contact = other.m_contact;
    m_group = other.m_group;
    m_contacts = other.m_contacts;
    return *this;
}

CEmailList& CEmailList::operator=(const CEmailList& other) {
    if (this == &other) return *this;
    CDalRecordList::operator=(other);
    m_contactId = other.m_contactId;
    m_nPrimary = other.m_nPrimary;
    return *this;
}

// ------------------------------------------------------------------ filter accessors

void CHistoryList::GetDateRange(CBedrockDateTime& start, CBedrockDateTime& end) const {
    start = m_start;
    end = m_end;
}

// The shift is a bit position, not a switch number, so the second switch is read with 2.
int CHistoryList::Switch(int shift) const { return SignedTwoBits(m_nSwitches, shift); }

// The two range ends are always written. Overlap and inclusive are optional, and a null pointer
// skips that value.
void CActivityList::GetDateRange(CBedrockDateTime& start, CBedrockDateTime& end, int* overlap, int* inclusive) const {
    start = m_rangeStart;
    end = m_rangeEnd;
    if (overlap) *overlap = SignedSetting(4);
    if (inclusive) *inclusive = SignedSetting(6);
}

int CActivityList::SignedSetting(int shift) const { return SignedTwoBits(m_nSettings, shift); }
