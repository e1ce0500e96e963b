// The contact record and the contact list.
#include "strata/dal_contact_record.h"

#include "dal_family_cursor.h"
#include "outside/bedrock/bedrock.h"
#include "strata/dal_activity_list.h"
#include "strata/dal_callback.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_email_record.h"
#include "strata/dal_fielddef.h"
#include "strata/dal_group_record.h"
#include "strata/dal_history_record.h"
#include "strata/dal_strings.h"
#include "strata/dal_tabledef.h"
#include "strata/dal_users.h"

namespace {

// A missing link anywhere gives null: no database, no driver, no host, or a host that is not a
// CDalCallback, for which the dynamic_cast fails. Callers take null to mean that names are not
// split and changes are not announced.
CDalCallback* HostOf(CDalDatabase* database) {
    CVaultDatabase* driver = database ? database->GetVaultDatabase() : nullptr;
    return driver ? dynamic_cast<CDalCallback*>(driver->GetHost()) : nullptr;
}

// A range test, so it depends on the primary email ids lying in one run that ends with the carrier
// id. An id added between them is refused by SetFieldValue as well.
bool IsPseudoField(int32_t id) { return id >= FLD_CONTACT_PRIMARY_EMAIL && id <= FLD_CONTACT_PRIMARY_EMAIL_CARRIER; }

}  // namespace

// ------------------------------------------------------------------ construction

CContactRecord::CContactRecord(CDalDatabase* database) : CDalFamilyRecord(database, KIND_CONTACT) {
    (void)CDalFamilyRecord::Init();  // a failed open leaves no cursor, shown by nothing
}

CContactRecord::CContactRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                               const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_CONTACT) {
    (void)CDalFamilyRecord::Init(recordNumber, createStamp, editStamp);
}

CContactRecord::CContactRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp,
                               const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_CONTACT) {
    (void)CDalFamilyRecord::Init(id, createStamp, editStamp);
}

// Opens nothing and ignores the cursor argument. DeleteAt and DeleteById pass nullptr to reach
// this form and then call Init themselves, so that they see its status.
CContactRecord::CContactRecord(CDalDatabase* database, CDalCursor*) : CDalFamilyRecord(database, KIND_CONTACT) {}

CContactRecord::~CContactRecord() = default;

CContactRecord& CContactRecord::operator=(const CContactRecord& other) {
    CDalTableRecord::operator=(other);
    return *this;
}

// Unlike the constructors, which drop the result, the Init methods pass it through SetStatus,
// which records it and can show a message for a negative one.
int CContactRecord::Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) {
    return SetStatus(CDalFamilyRecord::Init(recordNumber, createStamp, editStamp));
}

int CContactRecord::Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) {
    return SetStatus(CDalFamilyRecord::Init(id, createStamp, editStamp));
}

int CContactRecord::Init() { return SetStatus(CDalFamilyRecord::Init()); }

// ------------------------------------------------------------------ reads

void CContactRecord::GetDisplayName(CString& out) { GetField(FLD_CONTACT_COUNTRY, out, FALSE, nullptr); }

int CContactRecord::GetField(int32_t id, CString& out, BOOL display, CDalValueFormatter* formatter) {
    if (id == FLD_ACCESS) {
        GetAccessText(id, out);
        return 0;
    }
    if (id == FLD_OWNER) return GetUserName(id, out) ? 0 : s_lastStatus;
    return CDalRecord::GetField(id, out, display, formatter);
}

int CContactRecord::GetFieldValue(int32_t id, CVaultValue& value) {
    if (id == FLD_CONTACT_PRIMARY_EMAIL || id == FLD_CONTACT_PRIMARY_EMAIL_ADDRESS ||
        id == FLD_CONTACT_PRIMARY_EMAIL_CARRIER)
        return ReadPrimaryEmail(id, value);
    if (IsPseudoField(id)) return SetStatus(DAL_NO_MATCH);
    return CDalRecord::GetFieldValue(id, value);
}

// Gives a text and status 0 in each case: a new record, one without a cursor, a contact with no
// email and a failed filter all yield an empty text.
int CContactRecord::ReadPrimaryEmail(int32_t id, CVaultValue& value) {
    CString text;
    if (!IsNew() && HasCursor()) {
        CVaultId contactId;
        GetUniqueId(contactId);
        // Progress stays off while the list is made; the message switches are
        // kept as the caller set them (a silent run stays silent) and the
        // whole word is put back afterwards.
        CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
        CVaultHost* host = driver ? driver->GetHost() : nullptr;
        const uint32_t saved = host ? host->m_nFlags : 0;
        if (host) host->m_nFlags = saved | VAULT_HOST_NO_PROGRESS;
        {
            // The braces destroy the list before the host's flags are restored, so whatever its
            // destructor does still runs with progress off.
            CEmailList list(m_pDatabase, 1, 1, 100);
            (void)list.SetPrimaryFilter(1, FALSE);
            if (list.SetFilter(contactId, TRUE) == 0 && list.GetCountNow() >= 1) {
                if (auto* email = dynamic_cast<CEmailRecord*>(list[0])) {
                    if (id == FLD_CONTACT_PRIMARY_EMAIL)
                        text = email->GetAddress() + " - " + email->GetCarrier();
                    else if (id == FLD_CONTACT_PRIMARY_EMAIL_ADDRESS)
                        text = email->GetAddress();
                    else
                        text = email->GetCarrier();
                }
            }
        }
        if (host) host->m_nFlags = saved;
    }
    value.GetTextForWrite() = text;
    value.SetType(VAL_CHARACTER);
    // Puts 0 over any status the list calls above left behind.
    return SetStatus(0);
}

// ------------------------------------------------------------------ writes

int CContactRecord::SetFieldValue(int32_t id, const CVaultValue& value) {
    if (IsPseudoField(id)) return SetStatus(DAL_NO_MATCH);
    // These ids have a lock or derived fields of their own. Their helpers call
    // CDalRecord::SetFieldValue by its qualified name, because a plain SetFieldValue with the same
    // id would come back to this switch and recurse.
    switch (id) {
        case FLD_OWNER: return WriteOwner(value);
        case FLD_CONTACT_NAME: return WriteFullName(value);
        case FLD_CONTACT_FNAME:
        case FLD_CONTACT_LNAME: return WriteNamePart(id, value);
        default: return CDalRecord::SetFieldValue(id, value);
    }
}

int CContactRecord::WriteOwner(const CVaultValue& value) {
    if (CVaultCursor* cursor = GetCursor()) {
        // Read straight from the cursor: the refusal leaves the last status
        // as it was.
        CVaultValue type;
        type.SetType(VAL_NUMERIC);
        int recordType = 0;
        if (cursor->GetFieldValue(FLD_CONTACT_RECORD_TYPE, type) == 0) type.GetInt(recordType);
        CVaultValue owner;
        owner.SetType(VAL_UNIQUE_ID);
        CVaultId stored;
        if (cursor->GetFieldValue(FLD_OWNER, owner) == 0) owner.GetId(stored);
        // A record of type 2 keeps the owner it has, and IsMyRecord compares that owner with the
        // record's own id. An owner that is still null may be filled in. If the type could not be
        // read it stays 0 and the write goes through.
        if (recordType == 2 && !stored.IsNull()) return DAL_NOT_EDITABLE;
    }
    return CDalRecord::SetFieldValue(FLD_OWNER, value);
}

int CContactRecord::WriteFullName(const CVaultValue& value) {
    // The text is taken first: the derived writes below reuse the record's
    // value buffer, which the caller's value may be.
    CString full;
    value.GetString(full);
    int status = CDalRecord::SetFieldValue(FLD_CONTACT_NAME, value);
    if (status != 0) return status;

    CString part1, part2, part3, part4, part5;
    CDalCallback* host = HostOf(m_pDatabase);
    if (!host) return status;  // no parts without the host: the parts stay as they are
    SplitName(full, &part1, &part2, &part3, &part4, &part5);
    // Order 1 takes part1 as the short name. Order 2 starts with part3 and adds part2 and part5
    // where they are not empty: A, B and an empty part5 give "A B". Another order leaves the short
    // name alone.
    switch (host->GetNameOrder()) {
        case 1: status = SetField(FLD_CONTACT_SHORT_NAME, part1); break;
        case 2: {
            CString shortName = part3;
            if (!part2.IsEmpty()) shortName += " " + part2;
            if (!part5.IsEmpty()) shortName += " " + part5;
            status = SetField(FLD_CONTACT_SHORT_NAME, shortName);
            break;
        }
        default: break;
    }
    // A derived part is no change of the caller's.
    const struct {
        int32_t id;
        const CString& text;
    } parts[] = {{FLD_CONTACT_FNAME, part1}, {FLD_CONTACT_LNAME, part2}};
    for (const auto& part : parts) {
        // A part the caller wrote is marked as changed, and it wins over the one derived from the
        // full name.
        if (IsFieldChanged(part.id)) continue;
        status = SetField(part.id, part.text);
        // Left marked, this part would look like the caller's own to the check above, and the next
        // full name could not replace it.
        MarkFieldChanged(part.id, FALSE);
    }
    return status;
}

// The reverse of WriteFullName, for new records only: first and last name build the full name
// until the caller has written one. On an existing record the part is stored and the full name
// stays as it is.
int CContactRecord::WriteNamePart(int32_t id, const CVaultValue& value) {
    const int status = CDalRecord::SetFieldValue(id, value);
    if (status != 0 || !IsNew() || IsFieldChanged(FLD_CONTACT_NAME)) return status;
    CString first, last;
    CDalRecord::GetField(FLD_CONTACT_FNAME, first, FALSE, nullptr);
    CDalRecord::GetField(FLD_CONTACT_LNAME, last, FALSE, nullptr);
    CString full = first;
    // The space goes only between two names: Ann and Lee give "Ann Lee", Lee alone gives "Lee".
    if (!first.IsEmpty() && !last.IsEmpty()) full += " ";
    full += last;
    // The full name follows the parts until the caller writes it itself. It
    // is stored as it is: through the name splitter it would write the
    // parts back (a first name alone would become the last name as well).
    CVaultValue name;
    name.SetString(full);
    (void)CDalRecord::SetFieldValue(FLD_CONTACT_NAME, name);
    // With the mark cleared, writing the second part rebuilds the name too: "Ann" first, then "Ann
    // Lee". Left set, the check at the top would stop after the first part.
    MarkFieldChanged(FLD_CONTACT_NAME, FALSE);
    // The reads and the derived write may have replaced the last status; this puts back that of
    // the caller's own write, which is 0 here.
    s_lastStatus = status;
    return status;
}

int CContactRecord::SetPrivate(BOOL access) { return SetStatus(SetField(FLD_ACCESS, static_cast<int>(access))); }

BOOL CContactRecord::IsPublic() { return GetField(FLD_ACCESS) == ACCESS_PUBLIC; }

int CContactRecord::SetNewRecordDefaults() {
    (void)SetField(FLD_ACCESS, static_cast<int>(ACCESS_PUBLIC));
    if (CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr) {
        const CVaultId id = user->GetUniqueId();
        (void)SetField(FLD_OWNER, id);
        (void)SetField(FLD_CONTACT_OWNER_NAME, user->GetName());
        if (!id.IsNull()) {
            CString company;
            // The database is asked first, because finding the company otherwise means opening the
            // owner's own contact record. What is found is handed to the database, even the empty
            // text left when that record could not be opened.
            if (!m_pDatabase->GetBulkOwnerCompany(id, company)) {
                CContactRecord own(m_pDatabase, id.GetText(), nullptr, nullptr);
                if (own.HasCursor()) own.GetField(FLD_CONTACT_COMPANY, company, FALSE, nullptr);
                m_pDatabase->SetBulkOwnerCompany(id, company);
            }
            (void)SetField(FLD_CONTACT_OWNER_COMPANY, company);
        }
    }
    return 1;
}

int CContactRecord::StampRecord(BOOL save) { return SetStatus(CDalRecord::StampRecord(save)); }

int CContactRecord::PrepareWrite(BOOL save) {
    const int status = CDalRecord::PrepareWrite(save);
    // Runs only after the base step succeeded and only for a save, so the host is not told of a
    // write that was refused.
    if (status == 0 && save) NotifyIfMyRecord();
    return SetStatus(status);
}

// The three name fields stay out of a copy because writing one of them through SetFieldValue can
// rewrite the others.
BOOL CContactRecord::IsCopyableField(int32_t id) const {
    if (id == FLD_CONTACT_NAME || id == FLD_CONTACT_FNAME || id == FLD_CONTACT_LNAME) return FALSE;
    return CDalRecord::IsCopyableField(id);
}

// ------------------------------------------------------------------ history and deletion

int CContactRecord::OnFieldWritten(int32_t id) {
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return 0;
    CDalTableDef* def = GetTableDef();
    CDalFieldDef* field = def ? def->GetFieldDef(id) : nullptr;
    // An entry needs a definition for the field, its IsAttr0 flag and history logging switched on.
    // With one of them missing, the base step below still runs.
    if (field && field->IsAttr0() && m_pDatabase->GetHistoryLogging()) {
        // A failed entry does not stop the write it describes.
        CHistoryRecord entry(m_pDatabase);
        if (entry.Edit() == 0) {
            FillFieldHistory(entry, id);
            (void)entry.SetContactId(GetRecordIdValue());
            (void)entry.EndEdit(TRUE);
        }
    }
    return CDalRecord::OnFieldWritten(id);
}

int CContactRecord::Delete() {
    // Refuses each record that IsMyRecord accepts, another user's as well as the current user's.
    // Without a cursor the test is skipped and the base Delete decides.
    if (HasCursor() && IsMyRecord()) return SetStatus(DAL_MY_RECORD);
    if (IsNew() || !HasCursor()) return CDalRecord::Delete();
    // The entry's text is read while the record is there; the entry itself
    // is written only once the driver deleted it.
    CString name, company;
    GetField(FLD_CONTACT_NAME, name, FALSE, nullptr);
    GetField(FLD_CONTACT_COMPANY, company, FALSE, nullptr);
    // LogRemoval puts this text into the history entry, so it is set before the base Delete and
    // emptied after it, whether or not the delete worked. Ann Lee at Acme gives "Ann Lee - Acme".
    m_strDeleted = name + " - " + company;
    const int status = CDalRecord::Delete();
    m_strDeleted.Empty();
    return status;
}

int CContactRecord::LogRemoval() {
    CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr;
    // The entry belongs on the deleting user's own record; without a user
    // there is none to put it on. It is written once the contact is gone,
    // not in the pass that logs the removal ahead of the delete.
    if (user && m_pDatabase->GetHistoryLogging() && GetLogPass() != LOG_PASS_ENTRIES) {
        CHistoryRecord entry(m_pDatabase);
        if (entry.Edit() == 0) {
            (void)entry.SetField25(HIST_CONTACT_DELETED);
            (void)entry.SetText(m_strDeleted);
            (void)entry.SetContactId(user->GetUniqueId());
            (void)entry.EndEdit(TRUE);
        }
    }
    return CDalRecord::LogRemoval();
}

int CContactRecord::DeleteAt(CDalDatabase* database, int32_t recordNumber) {
    CContactRecord record(database, nullptr);
    // The base Init is named outright because the override already passes its result through
    // SetStatus; together with the call below, a failure would go through it twice and could be
    // shown twice.
    if (int status = record.CDalFamilyRecord::Init(recordNumber, nullptr, nullptr); status != 0)
        return record.SetStatus(status);
    return record.Delete();
}

int CContactRecord::DeleteById(CDalDatabase* database, const char* id) {
    CContactRecord record(database, nullptr);
    if (int status = record.CDalFamilyRecord::Init(id, nullptr, nullptr); status != 0) return record.SetStatus(status);
    return record.Delete();
}

// ------------------------------------------------------------------ My Record

BOOL CContactRecord::IsMyRecord() {
    // Both conditions count: a record of type 2 with some other owner does not qualify, nor does a
    // record of another type whose owner is its own id.
    if (GetField(FLD_CONTACT_RECORD_TYPE) != 2) return FALSE;
    CVaultId owner;
    GetField(FLD_OWNER, owner);
    return owner == GetRecordIdValue();
}

// IsMyRecord can hold for the record of any user; this also requires that the user is the current
// one.
BOOL CContactRecord::IsCurrentUsersRecord() {
    CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr;
    return user && IsMyRecord() && GetRecordIdValue() == user->GetUniqueId();
}

// Compares the id alone, without the type and owner test of IsMyRecord. TRUE means the ids match,
// even when there was no host to tell.
BOOL CContactRecord::NotifyIfMyRecord() {
    CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr;
    if (!user || !(GetRecordIdValue() == user->GetUniqueId())) return FALSE;
    if (CDalCallback* host = HostOf(m_pDatabase)) host->OnMyRecordChanged(*this);
    return TRUE;
}

// Without a host the five outputs stay untouched. WriteFullName therefore looks for the host
// before it splits; otherwise it would write empty parts over the names.
void CContactRecord::SplitName(const char* fullName, CString* part1, CString* part2, CString* part3, CString* part4,
                               CString* part5) {
    if (CDalCallback* host = HostOf(m_pDatabase)) (void)host->SplitName(fullName, part1, part2, part3, part4, part5);
}

// ------------------------------------------------------------------ related lists

CDalRecordList* CContactRecord::CreateRelatedList(int kind) {
    const CVaultId id = GetRecordIdValue();
    switch (kind) {
        case KIND_ACTIVITY: {
            // Made with new and returned; nothing in this method keeps the pointer or deletes it.
            // The same goes for the other kinds, and an unknown kind gives null.
            auto* list = new CActivityList(m_pDatabase, 1, 1, 100);
            (void)list->SetContactFilter(id.GetText(), FALSE);
            return list;
        }
        case KIND_HISTORY: {
            auto* list = new CHistoryList(m_pDatabase, 1, 1, 100);
            (void)list->SetFilter(id, FALSE);
            return list;
        }
        case KIND_EMAIL: {
            auto* list = new CEmailList(m_pDatabase, 1, 1, 100);
            (void)list->SetFilter(id, FALSE);
            return list;
        }
        case KIND_GROUP: {
            auto* list = new CGroupList(m_pDatabase, 0, 1, 1, 1, 100);
            (void)list->SetFilter(id, FALSE);
            return list;
        }
        default: return nullptr;
    }
}

CDalRecordList* CContactRecord::CreateList() { return new CContactList(m_pDatabase, 0, 1, 1, 1, 100); }

// ------------------------------------------------------------------ the list

CContactList::CContactList(CDalDatabase* database, BOOL keepPrevious, BOOL keepEmpty, int pageSize, int scrollLow,
                           int scrollHigh)
    : CDalFamilyList(database, KIND_CONTACT, keepPrevious, keepEmpty, FALSE, pageSize) {
    MakeTableAndCursor(pageSize, scrollLow, scrollHigh);
    // The relation setters keep their ids and flag bits in this object, so it has to exist before
    // one of them or Query runs.
    m_pQuery = new CContactQuery;
}

CContactList::~CContactList() = default;

CDalCursor* CContactList::CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) {
    return new CDalFamilyCursor<CContactRecord>(this, pageSize, scrollLow, scrollHigh, reserved, wholeSet);
}

int CContactList::LookupRelated(const char* text, int flags, int option) { return SearchText(text, flags, option); }

// The calls add the keys in order of weight: the last name decides only between contacts of the
// same company.
void CContactList::SortBy() {
    GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    GetSortOrder().Add(FLD_CONTACT_LNAME, 1);
}

int CContactList::Query(int kind) {
    // The base query comes first because the relation filters go on the table it leaves in
    // m_pTable; that pointer is read only after it succeeded.
    int status = CDalRecordList::Query(kind);
    if (status != 0) return status;
    CContactQuery* query = GetContactQuery();
    auto* table = static_cast<CVaultContactTable*>(m_pTable);
    if (query->m_nExtra & DAL_CONTACT_BY_RELATION) status = table->FilterByRelation(query->m_relationId.GetText());
    // Both filters can be active together. This one is tried only if the first was accepted, so an
    // error from the first is not overwritten.
    if (status == 0 && (query->m_nExtra & DAL_CONTACT_BY_RELATION_LIST))
        status = table->FilterByRelationList(query->m_relationIds);
    // Only the changed mark goes. The relation bits stay, so the next Query applies the same
    // filters again.
    query->m_nExtra &= ~DAL_FILTERS_CHANGED;
    // A filter the driver refused leaves the old selection current.
    if (status != 0) DropPendingTable(status);
    return SetStatus(status);
}

// With refresh FALSE a new filter is merely noted in the query object, so several can be set and
// then applied by one Refresh.
int CContactList::AfterFilterChange(BOOL refresh) { return refresh ? Refresh() : 0; }

int CContactList::SetRelatedTo(const CVaultId& groupId, BOOL refresh) {
    s_lastStatus = 0;
    GetContactQuery()->m_relationId = groupId;
    GetContactQuery()->m_nExtra |= DAL_CONTACT_BY_RELATION | DAL_FILTERS_CHANGED;
    return AfterFilterChange(refresh);
}

int CContactList::ClearRelatedTo(BOOL refresh) {
    s_lastStatus = 0;
    GetContactQuery()->m_relationId = CVaultId();
    // Only this filter's bit is cleared; one set through SetRelatedToList stays. The changed bit
    // is added because dropping a filter alters the selection too.
    GetContactQuery()->m_nExtra = (GetContactQuery()->m_nExtra & ~DAL_CONTACT_BY_RELATION) | DAL_FILTERS_CHANGED;
    return AfterFilterChange(refresh);
}

int CContactList::ClearRelatedToList(BOOL refresh) {
    s_lastStatus = 0;
    GetContactQuery()->m_relationIds.RemoveAll();
    GetContactQuery()->m_nExtra = (GetContactQuery()->m_nExtra & ~DAL_CONTACT_BY_RELATION_LIST) | DAL_FILTERS_CHANGED;
    return AfterFilterChange(refresh);
}

int CContactList::SetRelatedToOne(const CVaultId& activityId, BOOL refresh) {
    CVaultIdArray one;
    one.Add(activityId);
    return SetRelatedToList(one, refresh);
}

// The ids are replaced, not extended. An empty array still sets the bit, so Query hands the driver
// an empty list; ClearRelatedToList is what removes the filter.
int CContactList::SetRelatedToList(const CVaultIdArray& activityIds, BOOL refresh) {
    s_lastStatus = 0;
    GetContactQuery()->m_relationIds = activityIds;
    GetContactQuery()->m_nExtra |= DAL_CONTACT_BY_RELATION_LIST | DAL_FILTERS_CHANGED;
    return AfterFilterChange(refresh);
}

BOOL CContactList::SelectForActivities(CActivityList& activities) {
    CVaultIdArray ids;
    if (CDalCursor* cursor = activities.MakeCursor(1, 0, 100, 1, FALSE)) {
        // Row 0 is the activity being looked at, and each move by 1 brings up the next. A move of
        // 0 marks the end; without that check the last row would be read over and over.
        while (cursor->CountRecords() > 0) {
            auto* activity = static_cast<CActivityRecord*>((*cursor)[0]);
            if (activity->IsScheduledForCurrentUser()) ids.Add(activity->GetRecordIdValue());
            if (cursor->Move(1) == 0) break;
        }
        activities.ReleaseCursor(cursor);
    }
    // Leaves before ClearCriteria, so the list keeps its former filters. A cursor that could not
    // be made ends up here too, since it adds no ids.
    if (ids.GetSize() == 0) {
        if (!GetKeepEmpty()) (void)CDalDatabase::HandleNoMatch(m_pDatabase, IDS_DAL_NO_RECORDS_MATCH);
        return FALSE;
    }
    // The former criteria go first, so that the activity ids set below are not narrowed by them.
    ClearCriteria();
    GetContactQuery()->m_relationIds = ids;
    GetContactQuery()->m_nExtra |= DAL_CONTACT_BY_RELATION_LIST | DAL_FILTERS_CHANGED;
    return SetStatus(Refresh()) == 0;
}
