// The group record and the group list.
#include "strata/dal_group_record.h"

#include "dal_family_cursor.h"
#include "outside/bedrock/bedrock.h"
#include "strata/dal_activity_list.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_contact_record.h"
#include "strata/dal_database.h"
#include "strata/dal_fielddef.h"
#include "strata/dal_history_record.h"
#include "strata/dal_tabledef.h"
#include "strata/dal_users.h"

// ------------------------------------------------------------------ construction

CGroupRecord::CGroupRecord(CDalDatabase* database) : CDalFamilyRecord(database, KIND_GROUP) {
    (void)CDalFamilyRecord::Init();
}

// A constructor cannot return the status of Init, and it is dropped here. Code that has to know
// whether the record was found builds an unloaded record and calls Init itself, as DeleteAt does.
CGroupRecord::CGroupRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                           const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_GROUP) {
    (void)CDalFamilyRecord::Init(recordNumber, createStamp, editStamp);
}

// As above, but the record is looked up by its id text instead of its number.
CGroupRecord::CGroupRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp,
                           const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_GROUP) {
    (void)CDalFamilyRecord::Init(id, createStamp, editStamp);
}

// The cursor argument is not read; it only selects this overload. Init is not called, so the
// record stands for nothing until the caller loads it.
CGroupRecord::CGroupRecord(CDalDatabase* database, CDalCursor*) : CDalFamilyRecord(database, KIND_GROUP) {}

CGroupRecord::~CGroupRecord() = default;

CGroupRecord& CGroupRecord::operator=(const CGroupRecord& other) {
    // The copy goes directly to the table record's operator; this class adds nothing of its own to
    // it.
    CDalTableRecord::operator=(other);
    return *this;
}

int CGroupRecord::DeleteAt(CDalDatabase* database, int32_t recordNumber) {
    CGroupRecord record(database, nullptr);
    // Deletion needs a loaded record, so a failed Init ends here and its status is recorded and
    // returned without Delete being called.
    if (int status = record.Init(recordNumber, nullptr, nullptr); status != 0) return record.SetStatus(status);
    return record.Delete();
}

int CGroupRecord::DeleteById(CDalDatabase* database, const char* id) {
    CGroupRecord record(database, nullptr);
    // The same steps as DeleteAt, with the id as the key.
    if (int status = record.Init(id, nullptr, nullptr); status != 0) return record.SetStatus(status);
    return record.Delete();
}

// ------------------------------------------------------------------ fields

void CGroupRecord::GetDisplayName(CString& out) { GetField(FLD_GROUP_COUNTRY, out, FALSE, nullptr); }

int CGroupRecord::GetField(int32_t id, CString& out, BOOL display, CDalValueFormatter* formatter) {
    // Access and owner are given as readable text whatever display says, and the formatter is not
    // used for them. To get the stored access code or owner id, use the base class's typed
    // GetField overloads.
    if (id == FLD_ACCESS) {
        GetAccessText(id, out);
        return 0;
    }
    // GetUserName answers only yes or no, so the reason for a failure is taken from s_lastStatus.
    if (id == FLD_OWNER) return GetUserName(id, out) ? 0 : s_lastStatus;
    return CDalRecord::GetField(id, out, display, formatter);
}

// The flag is stored unchanged as the access code, the same field that IsPublic compares with
// ACCESS_PUBLIC.
int CGroupRecord::SetPrivate(BOOL access) { return SetStatus(SetField(FLD_ACCESS, static_cast<int>(access))); }

// Reads the stored number through the base class, since the text form of this field is meant for
// display.
BOOL CGroupRecord::IsPublic() { return CDalRecord::GetField(FLD_ACCESS) == ACCESS_PUBLIC; }

int CGroupRecord::SetNewRecordDefaults() {
    (void)SetField(FLD_ACCESS, static_cast<int>(ACCESS_PUBLIC));
    // Without a database or a logged-in user the owner fields stay unset and the group is still
    // public. The result is 1 in both cases.
    if (CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr) {
        (void)SetField(FLD_OWNER, user->GetUniqueId());
        (void)SetField(FLD_GROUP_OWNER_NAME, user->GetName());
    }
    return 1;
}

// Writes a Field Changed entry for a field that is marked for history, then lets the base class do
// its part. With no open database it returns 0 before either step.
int CGroupRecord::OnFieldWritten(int32_t id) {
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return 0;
    CDalTableDef* def = GetTableDef();
    CDalFieldDef* field = def ? def->GetFieldDef(id) : nullptr;
    // Three things must hold: the field is defined in the table, it carries the mark, and history
    // logging is on for the database.
    if (field && field->IsAttr0() && m_pDatabase->GetHistoryLogging()) {
        // A failed entry does not stop the write it describes.
        CHistoryRecord entry(m_pDatabase);
        if (entry.Edit() == 0) {
            // The entry must be in an edit before it is filled. FillFieldHistory sets its type and
            // text, and the group id set next is what makes the entry appear in the group's
            // history list.
            FillFieldHistory(entry, id);
            (void)entry.SetGroupId(GetRecordIdValue());
            (void)entry.EndEdit(TRUE);
        }
    }
    // The base class is called whether or not an entry was made, and its result is the one
    // returned.
    return CDalRecord::OnFieldWritten(id);
}

// ------------------------------------------------------------------ members

int CGroupRecord::LogMembership(int operation, const CVaultId& contactId) {
    CDalChangeLog* log = m_pDatabase ? m_pDatabase->GetChangeLog() : nullptr;
    // Logging that is switched off is not an error: 0 is returned and the membership itself
    // stands. Both the change logging switch and the transaction log have to be on.
    if (!log || !m_pDatabase->GetChangeLogging() || !m_pDatabase->IsTransactionLogOn()) return 0;
    const CVaultId groupId = GetRecordIdValue();
    // The entry names both ends of the relation, the group first and the contact second.
    return log->LogTable(KIND_GROUP, operation, BedrockGetCurrentTime(), &groupId, &contactId);
}

int CGroupRecord::Attach(const CVaultId& contactId) {
    CVaultGroupCursor* cursor = GetGroupCursor();
    if (!cursor) return DAL_NO_CURRENT_RECORD;
    // The relation names the group by its id, which a new group gets only
    // when it is written: it takes it now (the write keeps it).
    if (IsNew() && IsEditing() && !IsFieldChanged(FLD_UNIQUE_ID)) (void)SetField(FLD_UNIQUE_ID, CVaultId(TRUE));
    // An id given to a new group just above is kept for later members: once the id field counts as
    // changed, it is not replaced. A second id would leave the first member tied to a group that
    // does not exist.
    const int status = cursor->AddMembers(contactId.GetText());
    // Only a relation that was really written is logged. A failed log entry does not change the
    // result, since the member has been added by then.
    if (status == 0) (void)LogMembership(DAL_LOG_LINKED, contactId);
    return status;
}

// Mirrors Attach, but gives out no id.
int CGroupRecord::Detach(const CVaultId& contactId) {
    CVaultGroupCursor* cursor = GetGroupCursor();
    if (!cursor) return DAL_NO_CURRENT_RECORD;
    const int status = cursor->RemoveMembers(contactId.GetText());
    if (status == 0) (void)LogMembership(DAL_LOG_UNLINKED, contactId);
    return status;
}

BOOL CGroupRecord::HasMembers() {
    CVaultGroupCursor* cursor = GetGroupCursor();
    // The answer comes from the call's status and not from a number: no count is asked for, and
    // status 0 means there are members.
    return cursor && cursor->GetMemberCount(nullptr) == 0;
}

int CGroupRecord::GetMemberCount() {
    CVaultGroupCursor* cursor = GetGroupCursor();
    int count = 0;
    // A missing cursor and a failed count both read as 0, so the result cannot tell an empty group
    // from an error.
    if (!cursor || cursor->GetMemberCount(&count) != 0) return 0;
    return count;
}

// ------------------------------------------------------------------ related lists

CDalRecordList* CGroupRecord::CreateRelatedList(int kind) {
    // Each list is created with new and handed to the caller, who must delete it. The filter is
    // set with FALSE, so nothing is queried until the list is first used or refreshed.
    const CVaultId id = GetRecordIdValue();
    switch (kind) {
        case KIND_CONTACT: {
            auto* list = new CContactList(m_pDatabase, 0, 1, 1, 1, 100);
            (void)list->SetRelatedTo(id, FALSE);
            return list;
        }
        case KIND_ACTIVITY: {
            auto* list = new CActivityList(m_pDatabase, 1, 1, 100);
            (void)list->SetGroupFilter(id.GetText(), FALSE);
            return list;
        }
        case KIND_HISTORY: {
            auto* list = new CHistoryList(m_pDatabase, 1, 1, 100);
            (void)list->SetFilter2(id, FALSE);
            return list;
        }
        // Other kinds have no list related to a group, so callers must be ready for null.
        default: return nullptr;
    }
}

// Gives an unfiltered list of groups, also owned by the caller.
CDalRecordList* CGroupRecord::CreateList() { return new CGroupList(m_pDatabase, 0, 1, 1, 1, 100); }

// ------------------------------------------------------------------ the list

CGroupList::CGroupList(CDalDatabase* database, BOOL keepPrevious, BOOL keepEmpty, int pageSize, int scrollLow,
                       int scrollHigh)
    : CDalFamilyList(database, KIND_GROUP, keepPrevious, keepEmpty, FALSE, pageSize) {
    MakeTableAndCursor(pageSize, scrollLow, scrollHigh);
    // The list needs this query type because it holds m_relationId, which SetFilter writes and
    // Query reads through GetGroupQuery.
    m_pQuery = new CGroupQuery;
}

CGroupList::~CGroupList() = default;

CDalCursor* CGroupList::CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) {
    return new CDalFamilyCursor<CGroupRecord>(this, pageSize, scrollLow, scrollHigh, reserved, wholeSet);
}

int CGroupList::LookupRelated(const char* text, int flags, int option) { return SearchText(text, flags, option); }

void CGroupList::SortBy() { GetSortOrder().Add(FLD_GROUP_NAME, 1); }

int CGroupList::Query(int kind) {
    // The base query has to succeed first, because the relation filter is then applied to the
    // table in m_pTable.
    int status = CDalRecordList::Query(kind);
    if (status != 0) return status;
    CGroupQuery* query = GetGroupQuery();
    if (query->m_nExtra & DAL_GROUP_BY_RELATION)
        status = static_cast<CVaultGroupTable*>(m_pTable)->FilterByRelation(query->m_relationId.GetText());
    // Only the changed mark is cleared. DAL_GROUP_BY_RELATION stays, so each later query applies
    // the relation again until ClearFilter removes it.
    query->m_nExtra &= ~DAL_FILTERS_CHANGED;
    // A filter the driver refused leaves the old selection current.
    if (status != 0) DropPendingTable(status);
    return status;
}

// Limits the list to the groups that have this contact as a member. The filter is only noted here
// and takes effect at the next query, which refresh starts at once.
int CGroupList::SetFilter(const CVaultId& contactId, BOOL refresh) {
    GetGroupQuery()->m_relationId = contactId;
    GetGroupQuery()->m_nExtra |= DAL_GROUP_BY_RELATION | DAL_FILTERS_CHANGED;
    return refresh ? Refresh() : 0;
}

int CGroupList::ClearFilter(BOOL refresh) {
    GetGroupQuery()->m_relationId = CVaultId();
    // The relation bit goes but the changed mark is set, as removing a filter also changes the
    // selection.
    GetGroupQuery()->m_nExtra = (GetGroupQuery()->m_nExtra & ~DAL_GROUP_BY_RELATION) | DAL_FILTERS_CHANGED;
    return refresh ? Refresh() : 0;
}
