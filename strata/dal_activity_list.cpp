// The activity list: its driver table and series cursors, the filters and
// the criteria built from them at each selection, and the contacts linked to
// the listed activities.
#include "strata/dal_activity_list.h"

#include "strata/dal_codes.h"
#include "strata/dal_database.h"

// The table is made before the main cursor, so the cursor is built on a list whose m_pTable is
// already set. Without a database or driver, or when the driver reports an error, m_pTable is not
// set here, yet the cursor is still adopted.
CActivityList::CActivityList(CDalDatabase* database, int pageSize, int scrollLow, int scrollHigh)
    : CDalRecordList(database, FALSE, TRUE, TRUE), m_contact(FALSE), m_group(FALSE) {
    CVaultDatabase* driver = database ? database->GetVaultDatabase() : nullptr;
    CVaultActivityTable* table = nullptr;
    // A negative page size reaches the driver as 0, while the cursor below still gets the caller's
    // value: -1 gives 0 here and -1 there.
    if (driver && driver->NewActivityTable(&table, pageSize < 0 ? 0 : pageSize) == 0) m_pTable = table;
    if (m_pTable) {
        (void)m_pTable->SetNotifyPosition(0);
        (void)m_pTable->SetOwner(this);
    }
    AdoptMainCursor(new CActivitySeriesCursor(this, pageSize, scrollLow, scrollHigh, 1, FALSE));
}

// The order matters: windows close while the table still exists, then the table loses its owner,
// then it goes back to the driver. ReleaseTable finds the driver through m_pDatabase, so the
// database has to outlive the list.
CActivityList::~CActivityList() {
    CloseWindows(TRUE);
    if (m_pTable) {
        (void)m_pTable->SetOwner(nullptr);
        ReleaseTable(m_pTable);
        // Cleared so that nothing running later in the destruction finds the released table.
        m_pTable = nullptr;
    }
}

CVaultTable* CActivityList::NewTable() {
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!driver) return nullptr;
    CVaultActivityTable* table = nullptr;
    const int status = driver->NewActivityTable(&table, 1);
    // A failed call may still have handed out a table, which must go back to the driver. A failure
    // that left table null falls through and returns that null.
    if (status != 0 && table) {
        (void)driver->ReleaseActivityTable(table);
        return nullptr;
    }
    return table;
}

// Returns 1 once the table is handed back, whatever the driver answers, and DAL_NONE when there is
// no driver or no table. The cast is unchecked, so the table must come from NewActivityTable.
int CActivityList::ReleaseTable(CVaultTable* table) {
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!driver || !table) return DAL_NONE;
    (void)driver->ReleaseActivityTable(static_cast<CVaultActivityTable*>(table));
    return 1;
}

CDalCursor* CActivityList::CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) {
    return new CActivitySeriesCursor(this, pageSize, scrollLow, scrollHigh, reserved, wholeSet);
}

int CActivityList::Revert() { return DAL_NONE; }

// Rebuilds the criteria from the filters before the base class selects. Clearing the last filter
// leaves ACTIVITY_FILTER_CHANGED in the mask, so the mask is not 0 and the old conditions are
// still removed. With a mask of 0 the criteria stay as they are.
int CActivityList::Query(int kind) {
    const uint32_t mask = GetFilterMask();
    if (mask != 0) {
        GetCriteria().RemoveAll();
        BuildCriteria();
    }
    int status = CDalRecordList::Query(kind);
    if (status == 0) {
        auto* table = static_cast<CVaultActivityTable*>(m_pTable);
        // The two contact filters work on the table after the selection, not through the criteria.
        // With both set, the list filter runs on top of the single contact, and is skipped if that
        // one failed.
        if (mask & ACTIVITY_FILTER_CONTACT) status = table->FilterByRelation(m_contact.GetText());
        if (status == 0 && (mask & ACTIVITY_FILTER_CONTACT_LIST)) status = table->FilterByRelationList(m_contacts);
        // The change bit is dropped once the base selection succeeded; if it failed, the bit stays
        // and the next query rebuilds the criteria again.
        m_pQuery->m_nExtra = static_cast<int32_t>(GetFilterMask() & ~ACTIVITY_FILTER_CHANGED);
    }
    return SetStatus(status);
}

// ------------------------------------------------------------------ filter operations

int CActivityList::GetInclusive() const {
    const int v = Setting(6);
    // Reads the two stored bits as a signed number: 0 and 1 stay, 2 gives -2 and 3 gives -1. An
    // inclusive of -1 is therefore stored as 3 and read back as -1.
    return v >= 2 ? v - 4 : v;
}

// Each setting takes two bits of m_nSettings, starting at shift. For shift 4 and value 1, bits 4
// and 5 are cleared and bit 4 is set; the neighbours keep their values.
void CActivityList::SetSetting(int shift, int value) {
    m_nSettings = (m_nSettings & ~(3u << shift)) | ((static_cast<uint32_t>(value) & 3u) << shift);
}

// Changes the mask but selects nothing; the filter takes effect at the next Query.
void CActivityList::FilterOn(uint32_t bit) {
    m_pQuery->m_nExtra = static_cast<int32_t>(GetFilterMask() | bit | ACTIVITY_FILTER_CHANGED);
}

void CActivityList::FilterOff(uint32_t bit) {
    m_pQuery->m_nExtra = static_cast<int32_t>((GetFilterMask() & ~bit) | ACTIVITY_FILTER_CHANGED);
}

// Without a refresh the last status is reset directly; with one, the result of Refresh is passed
// on as it is. ReportingEnd sends both cases through SetStatus instead.
int CActivityList::PlainEnd(int refresh) {
    if (refresh) return Refresh();
    s_lastStatus = 0;
    return 0;
}

int CActivityList::ReportingEnd(int refresh) { return SetStatus(refresh ? Refresh() : 0); }

int CActivityList::SetDateRange(const CBedrockDateTime& a, const CBedrockDateTime& b, int refresh, int overlap,
                                int inclusive) {
    // The two ends may come in either order; the earlier one becomes the start. Equal ends take
    // the else branch and give a range of one moment.
    if (a < b) {
        m_rangeStart = a;
        m_rangeEnd = b;
    } else {
        m_rangeStart = b;
        m_rangeEnd = a;
    }
    SetSetting(4, overlap);
    SetSetting(6, inclusive);
    FilterOn(ACTIVITY_FILTER_DATE);
    return PlainEnd(refresh);
}

int CActivityList::ClearDateRange(int refresh) {
    m_rangeStart = CBedrockDateTime();
    m_rangeEnd = CBedrockDateTime();
    // The overlap goes back to 1, but the inclusive setting keeps what the last SetDateRange
    // stored.
    SetSetting(4, 1);
    FilterOff(ACTIVITY_FILTER_DATE);
    return ReportingEnd(refresh);
}

// The types collected here are the ones left out of the list, not the ones shown: TypeCondition
// negates each of them. Repeated calls add to the set.
int CActivityList::AddTypeFilter(int type, int refresh) {
    m_types.Add(type);
    FilterOn(ACTIVITY_FILTER_TYPES);
    return PlainEnd(refresh);
}

int CActivityList::ClearTypeFilter(int refresh) {
    m_types.Clear();
    FilterOff(ACTIVITY_FILTER_TYPES);
    return PlainEnd(refresh);
}

// As with types, a priority added here is hidden from the list.
int CActivityList::AddPriorityFilter(int priority, int refresh) {
    m_priorities.Add(priority);
    FilterOn(ACTIVITY_FILTER_PRIORITIES);
    return PlainEnd(refresh);
}

int CActivityList::ClearPriorityFilter(int refresh) {
    m_priorities.Clear();
    FilterOff(ACTIVITY_FILTER_PRIORITIES);
    return PlainEnd(refresh);
}

int CActivityList::ShowTimedOnly(int refresh) {
    SetSetting(0, 1);
    FilterOn(ACTIVITY_FILTER_TIMED);
    return PlainEnd(refresh);
}

int CActivityList::ClearTimedOnly(int refresh) {
    SetSetting(0, 0);
    FilterOff(ACTIVITY_FILTER_TIMED);
    return PlainEnd(refresh);
}

int CActivityList::ShowTimelessOnly(int refresh) {
    SetSetting(2, 1);
    FilterOn(ACTIVITY_FILTER_TIMELESS);
    return PlainEnd(refresh);
}

int CActivityList::ClearTimelessOnly(int refresh) {
    SetSetting(2, 0);
    FilterOff(ACTIVITY_FILTER_TIMELESS);
    return PlainEnd(refresh);
}

int CActivityList::ShowOpenOnly(int refresh) {
    SetSetting(8, 1);
    FilterOn(ACTIVITY_FILTER_OPEN);
    return PlainEnd(refresh);
}

int CActivityList::ClearOpenOnly(int refresh) {
    SetSetting(8, 0);
    FilterOff(ACTIVITY_FILTER_OPEN);
    return PlainEnd(refresh);
}

int CActivityList::ShowClearedOnly(int refresh) {
    SetSetting(10, 1);
    FilterOn(ACTIVITY_FILTER_CLEARED);
    return PlainEnd(refresh);
}

int CActivityList::ClearClearedOnly(int refresh) {
    SetSetting(10, 0);
    FilterOff(ACTIVITY_FILTER_CLEARED);
    return PlainEnd(refresh);
}

int CActivityList::SetGroupFilter(const char* groupId, int refresh) {
    // A null pointer stands for the null id and does not switch the filter off; ClearGroupFilter
    // does that.
    m_group.SetKey(groupId ? groupId : CVaultId::s_pszNull);
    FilterOn(ACTIVITY_FILTER_GROUP);
    return ReportingEnd(refresh);
}

int CActivityList::ClearGroupFilter(int refresh) {
    m_group.SetNull();
    FilterOff(ACTIVITY_FILTER_GROUP);
    return ReportingEnd(refresh);
}

int CActivityList::SetContactFilter(const char* contactId, int refresh) {
    s_lastStatus = 0;
    m_contact.SetKey(contactId ? contactId : CVaultId::s_pszNull);
    // This filter adds nothing to the criteria; Query applies it to the table through
    // FilterByRelation.
    FilterOn(ACTIVITY_FILTER_CONTACT);
    return refresh ? Refresh() : 0;
}

int CActivityList::ClearContactFilter(int refresh) {
    m_contact.SetNull();
    FilterOff(ACTIVITY_FILTER_CONTACT);
    return ReportingEnd(refresh);
}

int CActivityList::AddContactListFilter(const CVaultIdArray& ids, int refresh) {
    // Replaces the earlier ids rather than adding to them.
    m_contacts = ids;
    FilterOn(ACTIVITY_FILTER_CONTACT_LIST);
    return ReportingEnd(refresh);
}

int CActivityList::ClearContactListFilter(int refresh) {
    m_contacts.RemoveAll();
    FilterOff(ACTIVITY_FILTER_CONTACT_LIST);
    return ReportingEnd(refresh);
}

int CActivityList::SetQueryOption(int on, int refresh) {
    CVaultCriteria& criteria = GetCriteria();
    // Changes the lowest flag bit alone; the other flags and the filter mask stay, so no change
    // bit is set.
    criteria.SetFlags(on ? (criteria.GetFlags() | 1u) : (criteria.GetFlags() & ~1u));
    return PlainEnd(refresh);
}

// ------------------------------------------------------------------ criteria

namespace {

// A null stands for "no condition", so the other side passes through unwrapped and two nulls give
// null. Callers can chain optional conditions without testing them.
CVaultCondition* CombineConditionsAnd(CVaultCondition* a, CVaultCondition* b) {
    if (!a) return b;
    if (!b) return a;
    return new CVaultCondition(COND_AND, a, b);
}

CVaultValue Number(int n) {
    CVaultValue value;
    value.SetNumber(n, VAL_NUMERIC);
    return value;
}

}  // namespace

CVaultCondition* CActivityList::Node(int32_t fieldId, const CVaultValue& operand, int code, uint32_t flags) {
    return CDalCriterion::Create(m_pDatabase, KIND_ACTIVITY, fieldId, operand, code, flags);
}

// Builds one negated comparison per value, joined by AND: for 1 and 3, "not 1 and not 3". An empty
// set gives null.
CVaultCondition* CActivityList::LeaveOut(int32_t fieldId, const CBedrockIntSet& values) {
    CVaultCondition* tree = nullptr;
    for (LONG v : values) tree = CombineConditionsAnd(tree, Node(fieldId, Number(v), COND_EQUAL, COND_NEGATED));
    return tree;
}

// An end that was not set adds no condition, so the range can be open on either side, and null
// comes back when both are unset.
CVaultCondition* CActivityList::DateRangeCondition() {
    const bool inclusive = GetInclusive() != 0;
    CVaultCondition* low = nullptr;
    CVaultCondition* high = nullptr;
    if (m_rangeStart != CBedrockDateTime()) {
        CVaultValue operand;
        operand.SetDateTime(m_rangeStart, VAL_DATETIME);
        // With overlap on, the lower bound tests the stored end, which keeps activities already
        // under way. A 60-minute activity at 09:00 is stored as ending at 09:59: a range from
        // 09:30 keeps it, one from 10:00 does not, even inclusive.
        low = Node(GetOverlap() ? FLD_ACTIVITY_END : FLD_ACTIVITY_START, operand,
                   inclusive ? COND_GREATER_EQUAL : COND_GREATER, 0);
    }
    if (m_rangeEnd != CBedrockDateTime()) {
        CVaultValue operand;
        operand.SetDateTime(m_rangeEnd, VAL_DATETIME);
        high = Node(FLD_ACTIVITY_START, operand, inclusive ? COND_LESS_EQUAL : COND_LESS, 0);
    }
    return CombineConditionsAnd(low, high);
}

CVaultCondition* CActivityList::TypeCondition() { return LeaveOut(FLD_ACTIVITY_TYPE, m_types); }
CVaultCondition* CActivityList::PriorityCondition() { return LeaveOut(FLD_ACTIVITY_PRIORITY, m_priorities); }

// The two settings are independent. With both on, the field would have to be 0 and 1 at once, so
// nothing is selected.
CVaultCondition* CActivityList::TimelessCondition() {
    CVaultCondition* timed = Setting(0) ? Node(FLD_ACTIVITY_TIMELESS, Number(0), COND_EQUAL, 0) : nullptr;
    CVaultCondition* timeless = Setting(2) ? Node(FLD_ACTIVITY_TIMELESS, Number(1), COND_EQUAL, 0) : nullptr;
    return CombineConditionsAnd(timed, timeless);
}

// Works like TimelessCondition: open and cleared together select nothing.
CVaultCondition* CActivityList::ClearedCondition() {
    CVaultCondition* open = Setting(8) ? Node(FLD_ACTIVITY_CLEARED, Number(0), COND_EQUAL, 0) : nullptr;
    CVaultCondition* cleared = Setting(10) ? Node(FLD_ACTIVITY_CLEARED, Number(1), COND_EQUAL, 0) : nullptr;
    return CombineConditionsAnd(open, cleared);
}

CVaultCondition* CActivityList::GroupCondition() {
    CVaultValue operand;
    operand.SetId(m_group);
    return Node(FLD_ACTIVITY_GROUP, operand, COND_EQUAL, 0);
}

void CActivityList::BuildCriteria() {
    const uint32_t mask = GetFilterMask();
    CVaultCriteria& criteria = GetCriteria();
    if (mask & ACTIVITY_FILTER_DATE) criteria &= DateRangeCondition();
    if (mask & ACTIVITY_FILTER_TYPES) criteria &= TypeCondition();
    if (mask & ACTIVITY_FILTER_PRIORITIES) criteria &= PriorityCondition();
    if (mask & ACTIVITY_FILTER_GROUP) criteria &= GroupCondition();
    // One function covers both bits, so it is called once for either; a call per bit would add the
    // same conditions twice.
    if (mask & (ACTIVITY_FILTER_TIMED | ACTIVITY_FILTER_TIMELESS)) criteria &= TimelessCondition();
    if (mask & (ACTIVITY_FILTER_OPEN | ACTIVITY_FILTER_CLEARED)) criteria &= ClearedCondition();
}

// ------------------------------------------------------------------ linked contacts

int CActivityList::CollectLinkedContacts(CVaultIdArray& out) {
    // Gathers the ids in a set first, since several activities may link the same contact.
    CDalIdSet contacts;
    CDalCursor* cursor = MakeCursor(1, 0, 100, 1, FALSE);
    if (!cursor) return 0;
    (void)cursor->SetSequential(0);
    int result = 0;
    const int status = cursor->First();
    // An empty list is a success with nothing to add. Any other nonzero status leaves result at 0.
    if (status == DAL_ABSENT) {
        result = 1;
    } else if (status == 0) {
        do {
            auto* activity = static_cast<CActivityRecord*>((*cursor)[0]);
            // A missing record or a missing set of links is skipped and does not end the walk.
            if (CDalIdSet* linked = activity ? activity->GetLinkedContacts(0) : nullptr)
                for (const CVaultId& id : linked->GetIds()) contacts.Add(id);
        } while (cursor->Move(-1) != 0);
        result = 1;
    }
    (void)ReleaseCursor(cursor);
    // The ids are handed over after the whole walk, so a failed start leaves out untouched.
    // Earlier contents of out are not removed.
    if (result)
        for (const CVaultId& id : contacts.GetIds()) out.Add(id);
    return result;
}
