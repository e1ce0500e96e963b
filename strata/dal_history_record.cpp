// The notes/history record and the history list; and the record base's
// Field Changed entry, which is a history record.
#include "strata/dal_history_record.h"

#include <cstring>

#include "dal_family_cursor.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_fielddef.h"
#include "strata/dal_tabledef.h"
#include "strata/dal_users.h"

namespace {

// The last second of a day: an end of a range without a time takes in the
// whole of its day.
constexpr LONG kEndOfDay = 24 * 3600 - 1;

// Nodes are made with new and passed up as plain pointers, through Join, to BuildCriteria, which
// adds them to the list's criteria.
CVaultCondition* Leaf(int32_t fieldId, int code, uint32_t flags, const CVaultValue& operand) {
    return new CVaultCondition(fieldId, code, flags, operand);
}

CVaultCondition* NumberLeaf(int32_t fieldId, int code, uint32_t flags, int32_t number) {
    CVaultValue operand;
    // The operand is typed as numeric so that it is compared as a number with the type field.
    operand.SetNumber(number, VAL_NUMERIC);
    return Leaf(fieldId, code, flags, operand);
}

CVaultCondition* IdLeaf(int32_t fieldId, const CVaultId& id) {
    CVaultValue operand;
    operand.SetId(id);
    return Leaf(fieldId, COND_EQUAL, 0, operand);
}

// Joins b to a under a new node of the code; either may be null.
CVaultCondition* Join(int code, CVaultCondition* a, CVaultCondition* b) {
    // Since a null side simply gives the other side, callers can join optional conditions without
    // testing them, and can build a chain starting from null. Two nulls give null.
    if (!a) return b;
    if (!b) return a;
    return new CVaultCondition(code, a, b);
}

}  // namespace

// ------------------------------------------------------------------ the record base's entry

int CDalRecord::FillFieldHistory(CHistoryRecord& entry, int32_t id) {
    CDalTableDef* def = GetTableDef();
    CDalFieldDef* field = def ? def->GetFieldDef(id) : nullptr;
    // An unknown field leaves the name empty, and the text then starts with the separator. For a
    // field named "Priority" that shows "High" the text is "Priority - High".
    CString text = field ? field->GetName() : CString();
    CString shown;
    // The value is read as display text at the time of the call, so the entry describes what the
    // record holds then, not what it held before the write.
    GetField(id, shown, TRUE, nullptr);
    text += " - ";
    text += shown;
    (void)entry.SetField25(HIST_FIELD_CHANGED);
    (void)entry.SetText(text);
    // The result is 1 whatever the setters return. The entry is neither opened nor saved here: the
    // caller calls Edit before and EndEdit after.
    return 1;
}

// ------------------------------------------------------------------ construction

CHistoryRecord::CHistoryRecord(CDalDatabase* database) : CDalFamilyRecord(database, KIND_HISTORY) {
    (void)CDalFamilyRecord::Init();
}

// The status of Init is dropped, so a record that was not found is not reported from here.
// DeleteAt shows the form that checks it.
CHistoryRecord::CHistoryRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                               const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_HISTORY) {
    (void)CDalFamilyRecord::Init(recordNumber, createStamp, editStamp);
}

CHistoryRecord::CHistoryRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp,
                               const uint32_t* editStamp)
    : CDalFamilyRecord(database, KIND_HISTORY) {
    (void)CDalFamilyRecord::Init(id, createStamp, editStamp);
}

// Leaves the record unloaded; the cursor argument is not read. The caller must follow with Init.
CHistoryRecord::CHistoryRecord(CDalDatabase* database, CDalCursor*) : CDalFamilyRecord(database, KIND_HISTORY) {}

CHistoryRecord::~CHistoryRecord() = default;

CHistoryRecord& CHistoryRecord::operator=(const CHistoryRecord& other) {
    CDalTableRecord::operator=(other);
    return *this;
}

int CHistoryRecord::DeleteAt(CDalDatabase* database, int32_t recordNumber) {
    CHistoryRecord record(database, nullptr);
    // The status of a failed load is kept as the record's status and returned, and Delete is not
    // reached.
    if (int status = record.Init(recordNumber, nullptr, nullptr); status != 0) return record.SetStatus(status);
    return record.Delete();
}

int CHistoryRecord::DeleteById(CDalDatabase* database, const char* id) {
    CHistoryRecord record(database, nullptr);
    if (int status = record.Init(id, nullptr, nullptr); status != 0) return record.SetStatus(status);
    return record.Delete();
}

// ------------------------------------------------------------------ fields

int CHistoryRecord::GetField(int32_t id, CString& out, BOOL display, CDalValueFormatter* formatter) {
    // Coded and linked fields are turned into text: access, type, and the names behind the owner,
    // contact and group ids. This happens whatever display and formatter are; only the remaining
    // fields pass them on.
    switch (id) {
        case FLD_ACCESS: GetAccessText(id, out); return 0;
        case FLD_OWNER: return GetUserName(id, out) ? 0 : s_lastStatus;
        // The base class supplies the stored type number, which is then looked up as text.
        case FLD_HIST_TYPE: out = CDalText::GetHistoryTypeText(CDalRecord::GetField(FLD_HIST_TYPE)); return 0;
        case FLD_HIST_CONTACT: return GetContactName(id, out) ? 0 : s_lastStatus;
        case FLD_HIST_GROUP: return GetGroupName(id, out) ? 0 : s_lastStatus;
        default: return CDalRecord::GetField(id, out, display, formatter);
    }
}

int CHistoryRecord::GetFieldValue(int32_t id, CVaultValue& value) {
    // The date part and the time part are not read as fields of their own. Both are views of the
    // one moment in FLD_HIST_USER_TIME, and SetFieldValue writes them back to it.
    if (id != FLD_HIST_DATE_PART && id != FLD_HIST_TIME_PART) return CDalRecord::GetFieldValue(id, value);
    CBedrockDateTime when;
    CDalRecord::GetField(FLD_HIST_USER_TIME, when);
    value.ClearRef();
    // The whole moment is copied for either part; the type set next tells the reader whether it
    // stands for a date or a time.
    value.GetDateTimeForWrite() = when;
    value.SetType(id == FLD_HIST_DATE_PART ? VAL_DATE : VAL_TIME);
    return SetStatus(0);
}

int CHistoryRecord::SetFieldValue(int32_t id, const CVaultValue& value) {
    if (id != FLD_HIST_DATE_PART && id != FLD_HIST_TIME_PART) return CDalRecord::SetFieldValue(id, value);
    CBedrockDateTime given;
    value.GetDateTime(given);
    // Starts from the stored moment, so that writing one part keeps the other.
    CBedrockDateTime when = GetDateTimeValue();
    if (id == FLD_HIST_DATE_PART) {
        const LONG date = given.GetDate();
        // The date is one number, year * 10000 + month * 100 + day: 20310402 splits into 2031, 4
        // and 2. A negative year makes the whole number negative, so month and day are taken from
        // the magnitude and only the year keeps the sign.
        const LONG magnitude = date < 0 ? -date : date;
        when.SetDate(date / 10000, magnitude / 100 % 100, magnitude % 100);
    } else if (given.HasTime()) {
        // The time is counted in seconds from midnight: 34215 gives 34215 / 3600 = 9 hours, 570 %
        // 60 = 30 minutes and 15 seconds.
        const LONG seconds = given.GetTime();
        when.SetTime(seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        // A value without a time sets midnight instead of leaving the old time in place.
        when.SetTime(0, 0, 0);
    }
    // The write of field 27 answers, so a refused write is not taken for done.
    return SetStatus(SetDateTime(when));
}

// Single fields are not logged for a history record. LogChangedFields logs the record as a whole,
// once for the edit.
int CHistoryRecord::LogFieldChange(int32_t) { return 1; }

int CHistoryRecord::LogChangedFields() {
    // An edit that wrote nothing has nothing to send.
    const BOOL written = !GetChangedFields().IsEmpty();
    // The set of changed fields was looked at before this call, so nothing the base class does to
    // it can alter the answer. The base class runs even when nothing was written; only LogModify
    // is skipped.
    if (CDalRecord::LogChangedFields() != 0 && written) return LogModify();
    return 0;
}

int CHistoryRecord::SetNewRecordDefaults() {
    CBedrockDateTime today;
    // A new record is a note dated today unless the caller sets something else, with or without a
    // user.
    today.SetToday();
    (void)SetDateTime(today);
    (void)SetField25(HIST_NOTE);
    CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr;
    if (user) (void)SetOwnerId(user->GetUniqueId());
    // Tells whether an owner could be filled in: FALSE means there was no database or no current
    // user, and the date and type were still set.
    return user ? TRUE : FALSE;
}

// ------------------------------------------------------------------ accessors

void CHistoryRecord::GetTypeList(CDalCodeMap& map) { CDalText::GetHistoryTypeTexts(map); }

CString& CHistoryRecord::GetTypeText(CString& out, int type) { return out = CDalText::GetHistoryTypeText(type); }

int CHistoryRecord::GetType() { return CDalRecord::GetField(FLD_HIST_TYPE); }
// Writes the type code, the number that GetType reads back.
int CHistoryRecord::SetField25(int type) { return SetField(FLD_HIST_TYPE, type); }

CString& CHistoryRecord::GetTypeName(CString& out) {
    // Goes through this class's own GetField and so yields the type's text, where GetType yields
    // its number.
    GetField(FLD_HIST_TYPE, out, FALSE, nullptr);
    return out;
}

CBedrockDateTime& CHistoryRecord::GetDateTime(CBedrockDateTime& out) {
    CDalRecord::GetField(FLD_HIST_USER_TIME, out);
    return out;
}

CBedrockDateTime CHistoryRecord::GetDateTimeValue() {
    CBedrockDateTime when;
    // GetDateTime returns a reference to the local, and returning by value copies it before the
    // local goes away.
    return GetDateTime(when);
}

int CHistoryRecord::SetDateTime(const CBedrockDateTime& when) { return SetField(FLD_HIST_USER_TIME, when); }

// The text is kept in a memo (binary) field: its bytes are the text.
CString& CHistoryRecord::GetText(CString& out) {
    CBedrockBuffer bytes;
    // Emptied first, so a failed read or a memo without data gives an empty text and not the
    // caller's old one.
    out.Empty();
    if (CDalRecord::GetField(FLD_HIST_TEXT, bytes) == 0 && bytes.GetData()) {
        const char* data = reinterpret_cast<const char*>(bytes.GetData());
        // The stored bytes need not end in a zero, so the length is bounded by the buffer; a zero
        // found earlier ends the text there.
        out = CString(data, static_cast<int>(strnlen(data, bytes.GetLength())));
    }
    return out;
}

CString CHistoryRecord::GetTextValue() {
    CString text;
    return GetText(text);
}

int CHistoryRecord::SetText(const CString& text) {
    // The length is passed without the closing zero, which is why GetText may not rely on one.
    return SetField(FLD_HIST_TEXT, static_cast<const char*>(text), text.GetLength());
}
// Null is taken as an empty text.
int CHistoryRecord::AssignText(const char* text) { return SetText(CString(text ? text : "")); }

CBedrockPath CHistoryRecord::GetPath() {
    CString text;
    GetField(FLD_HIST_PATH, text, FALSE, nullptr);
    // The read's status is dropped here. GetPathInto is the form for callers who must tell a
    // failed read from an empty path.
    return CBedrockPath(text);
}

int CHistoryRecord::GetPathInto(CBedrockPath& out) {
    CString text;
    const int status = GetField(FLD_HIST_PATH, text, FALSE, nullptr);
    // On failure the caller's path is left as it was.
    if (status == 0) out = CBedrockPath(text);
    return status;
}

int CHistoryRecord::SetPath(const CBedrockPath& path) {
    return SetField(FLD_HIST_PATH, static_cast<const char*>(path));
}

int CHistoryRecord::GetAccess() { return CDalRecord::GetField(FLD_ACCESS); }
int CHistoryRecord::SetAccess(int access) { return SetField(FLD_ACCESS, access); }

CVaultId CHistoryRecord::GetOwnerId() {
    CVaultId id;
    // Reads the stored id through the base class; this class's text GetField would give the user's
    // name for the same field.
    CDalRecord::GetField(FLD_OWNER, id);
    return id;
}
int CHistoryRecord::SetOwnerId(const CVaultId& id) { return SetField(FLD_OWNER, id); }

CVaultId CHistoryRecord::GetField29() {
    CVaultId id;
    // The id is null when the entry belongs to no contact, as with a group's Field Changed entry.
    CDalRecord::GetField(FLD_HIST_CONTACT, id);
    return id;
}
int CHistoryRecord::SetContactId(const CVaultId& id) { return SetField(FLD_HIST_CONTACT, id); }

CVaultId CHistoryRecord::GetField30() {
    CVaultId id;
    CDalRecord::GetField(FLD_HIST_GROUP, id);
    return id;
}
int CHistoryRecord::SetGroupId(const CVaultId& id) { return SetField(FLD_HIST_GROUP, id); }

// ------------------------------------------------------------------ the list

CHistoryList::CHistoryList(CDalDatabase* database, int pageSize, int scrollLow, int scrollHigh)
    : CDalFamilyList(database, KIND_HISTORY, FALSE, TRUE, TRUE, pageSize) {
    MakeTableAndCursor(pageSize, scrollLow, scrollHigh);
}

CHistoryList::~CHistoryList() = default;

CDalCursor* CHistoryList::CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) {
    return new CDalFamilyCursor<CHistoryRecord>(this, pageSize, scrollLow, scrollHigh, reserved, wholeSet);
}

// Does nothing and reports DAL_NONE.
int CHistoryList::Revert() { return DAL_NONE; }

void CHistoryList::SortBy() {
    // The order follows the active filters: the contact first if that filter is on, otherwise the
    // group if its filter is on. With both on, only the contact is added. The date and time is the
    // last key in every case.
    const int32_t flags = m_pQuery->m_nExtra;
    if (flags & DAL_HISTORY_BY_CONTACT)
        GetSortOrder().Add(FLD_HIST_CONTACT, 2);
    else if (flags & DAL_HISTORY_BY_GROUP)
        GetSortOrder().Add(FLD_HIST_GROUP, 2);
    GetSortOrder().Add(FLD_HIST_USER_TIME, 2);
}

int CHistoryList::Query(int kind) {
    // Zero means no filter is on and none has changed since the last query, and the criteria are
    // then left alone. Otherwise they are emptied and rebuilt from the flags, which replaces
    // whatever they held. Removing the last filter still sets the changed mark, so its old
    // condition is cleared by the next query.
    if (m_pQuery->m_nExtra != 0) {
        ClearCriteria();
        BuildCriteria();
        m_pQuery->m_nExtra &= ~DAL_FILTERS_CHANGED;
    }
    return CDalRecordList::Query(kind);
}

// Each kind of filter makes one condition, and they are joined with AND: an entry must pass all
// that are on.
void CHistoryList::BuildCriteria() {
    const int32_t flags = m_pQuery->m_nExtra;
    if (flags & DAL_HISTORY_BY_DATE) GetCriteria() &= MakeDateCondition();
    if (flags & (DAL_HISTORY_NOTES_SWITCH | DAL_HISTORY_HISTORIES_SWITCH | DAL_HISTORY_ATTACHMENTS_SWITCH))
        GetCriteria() &= MakeTypeCondition();
    if (flags & (DAL_HISTORY_BY_CONTACT | DAL_HISTORY_BY_GROUP | DAL_HISTORY_BY_USERS))
        GetCriteria() &= MakeLinkCondition();
}

CVaultCondition* CHistoryList::MakeDateCondition() const {
    const CBedrockDateTime none;
    CVaultCondition* start = nullptr;
    CVaultCondition* end = nullptr;
    CVaultValue operand;
    // An end that equals a default-constructed date is open and adds no condition.
    if (m_start != none) {
        operand.SetDateTime(m_start, VAL_DATETIME);
        start = Leaf(FLD_HIST_USER_TIME, COND_GREATER_EQUAL, 0, operand);
    }
    if (m_end != none) {
        // An end without a time is moved to the last second of its day, 86399, or 23:59:59. With
        // an end of 2 April, an entry from 15:00 that day is still included; an end with a time is
        // used exactly.
        const CBedrockDateTime last = m_end.HasTime() ? m_end : CBedrockDateTime::FromWords(m_end.GetDate(), kEndOfDay);
        operand.SetDateTime(last, VAL_DATETIME);
        end = Leaf(FLD_HIST_USER_TIME, COND_LESS_EQUAL, 0, operand);
    }
    return Join(COND_AND, start, end);
}

CVaultCondition* CHistoryList::MakeTypeCondition() const {
    // Each kind has its own pair of bits in m_nSwitches, and either bit of a pair hides that kind.
    // Notes and attachments are single type codes, excluded by a negated comparison.
    CVaultCondition* notes =
        (m_nSwitches & 0x03) ? NumberLeaf(FLD_HIST_TYPE, COND_EQUAL, COND_NEGATED, HIST_NOTE) : nullptr;
    CVaultCondition* attachments =
        (m_nSwitches & 0x30) ? NumberLeaf(FLD_HIST_TYPE, COND_EQUAL, COND_NEGATED, HIST_ATTACHMENT) : nullptr;
    // Histories are hidden by code range and not one by one: only types from HIST_NOTE upwards are
    // kept, so every lower code drops out.
    CVaultCondition* histories =
        (m_nSwitches & 0x0C) ? NumberLeaf(FLD_HIST_TYPE, COND_GREATER_EQUAL, 0, HIST_NOTE) : nullptr;
    return Join(COND_AND, Join(COND_AND, notes, attachments), histories);
}

CVaultCondition* CHistoryList::MakeLinkCondition() const {
    const int32_t flags = m_pQuery->m_nExtra;
    CVaultCondition* contact = (flags & DAL_HISTORY_BY_CONTACT) ? IdLeaf(FLD_HIST_CONTACT, m_contactId) : nullptr;
    CVaultCondition* group = (flags & DAL_HISTORY_BY_GROUP) ? IdLeaf(FLD_HIST_GROUP, m_groupId) : nullptr;
    CVaultCondition* users = nullptr;
    // The owners are joined with OR, as an entry has a single owner field: for two users the
    // condition is owner = first OR owner = second. The first pass joins with null and gives just
    // its own leaf. An empty list adds no owner condition.
    if (flags & DAL_HISTORY_BY_USERS)
        for (const CVaultId& id : m_users) users = Join(COND_OR, users, IdLeaf(FLD_OWNER, id));
    // Contact, group and users must all match where they are set.
    return Join(COND_AND, Join(COND_AND, contact, group), users);
}

// Shared end of the filter setters. It clears and sets the filter's bits and marks the filters as
// changed, so the caller must have stored the filter's values before, because a refresh queries
// with them at once. Without a refresh it returns 0, and recordZero decides whether s_lastStatus
// is reset as well.
int CHistoryList::Changed(int32_t set, int32_t clear, BOOL refresh, BOOL recordZero) {
    m_pQuery->m_nExtra = (m_pQuery->m_nExtra & ~clear) | set | DAL_FILTERS_CHANGED;
    if (refresh) return Refresh();
    if (recordZero) s_lastStatus = 0;
    return 0;
}

int CHistoryList::SetDateRange(const CBedrockDateTime& a, const CBedrockDateTime& b, BOOL refresh) {
    // An unset end (or start) stays where it was given: (date, 0) is a range
    // from the date on, (0, date) one up to it. Two dates are put in order.
    const bool ordered = !a.IsEmpty() && !b.IsEmpty();
    // With 9 April and 2 April given in that order, the start becomes 2 April and the end 9 April.
    // If either is empty, no swap is made.
    m_start = ordered && b < a ? b : a;
    m_end = ordered && b < a ? a : b;
    return Changed(DAL_HISTORY_BY_DATE, 0, refresh, TRUE);
}

int CHistoryList::ClearDateRange(BOOL refresh) {
    // The dates are reset along with the flag, so no old range remains for a later use.
    m_start = CBedrockDateTime();
    m_end = CBedrockDateTime();
    return Changed(0, DAL_HISTORY_BY_DATE, refresh, TRUE);
}

int CHistoryList::HideNotes(BOOL refresh) {
    // Clears the pair before setting its low bit, which leaves the other two kinds' switches as
    // they are.
    m_nSwitches = (m_nSwitches & ~0x03u) | 0x01u;
    return Changed(DAL_HISTORY_NOTES_SWITCH, 0, refresh, TRUE);
}

int CHistoryList::ShowNotes(BOOL refresh) {
    // Both bits of the pair are cleared along with the query flag. Another kind that is hidden
    // keeps its own flag, so the type condition is still built for it.
    m_nSwitches &= ~0x03u;
    return Changed(0, DAL_HISTORY_NOTES_SWITCH, refresh, TRUE);
}

int CHistoryList::HideHistories(BOOL refresh) {
    // Same scheme as HideNotes, on the second pair of bits.
    m_nSwitches = (m_nSwitches & ~0x0Cu) | 0x04u;
    return Changed(DAL_HISTORY_HISTORIES_SWITCH, 0, refresh, TRUE);
}

int CHistoryList::ShowHistories(BOOL refresh) {
    m_nSwitches &= ~0x0Cu;
    return Changed(0, DAL_HISTORY_HISTORIES_SWITCH, refresh, TRUE);
}

int CHistoryList::HideAttachments(BOOL refresh) {
    // The third pair, for attachments.
    m_nSwitches = (m_nSwitches & ~0x30u) | 0x10u;
    return Changed(DAL_HISTORY_ATTACHMENTS_SWITCH, 0, refresh, TRUE);
}

int CHistoryList::ShowAttachments(BOOL refresh) {
    m_nSwitches &= ~0x30u;
    return Changed(0, DAL_HISTORY_ATTACHMENTS_SWITCH, refresh, TRUE);
}

int CHistoryList::SetFilter(const CVaultId& contactId, BOOL refresh) {
    // The id is stored before Changed runs, since a refresh builds the condition from it. The link
    // filters pass FALSE last, so without a refresh s_lastStatus keeps its earlier value.
    m_contactId = contactId;
    return Changed(DAL_HISTORY_BY_CONTACT, 0, refresh, FALSE);
}

int CHistoryList::ClearFilter(BOOL refresh) {
    m_contactId = CVaultId();
    return Changed(0, DAL_HISTORY_BY_CONTACT, refresh, FALSE);
}

int CHistoryList::SetFilter2(const CVaultId& groupId, BOOL refresh) {
    // The group filter is independent of the contact filter; with both on, an entry must name
    // both.
    m_groupId = groupId;
    return Changed(DAL_HISTORY_BY_GROUP, 0, refresh, FALSE);
}

int CHistoryList::ClearFilter2(BOOL refresh) {
    m_groupId = CVaultId();
    return Changed(0, DAL_HISTORY_BY_GROUP, refresh, FALSE);
}

int CHistoryList::SetUserFilter(const CVaultIdArray& userIds, BOOL refresh) {
    // Replaces the earlier set of users instead of adding to it.
    m_users = userIds;
    return Changed(DAL_HISTORY_BY_USERS, 0, refresh, FALSE);
}

int CHistoryList::ClearUserFilter(BOOL refresh) {
    m_users.RemoveAll();
    return Changed(0, DAL_HISTORY_BY_USERS, refresh, FALSE);
}
