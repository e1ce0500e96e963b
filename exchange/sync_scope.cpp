/*
 * Decides whether a record lies in the scope of a sync, answering 1 or 0. Groups are judged by the
 * exclusion list and the selection, contacts by the groups they belong to, and histories,
 * activities and e-mails by the group or contact they link to. The exclusions are read once, at
 * construction, so later changes to them are not seen. Groups can be added to the selection at any
 * time.
 */
#include "exchange/sync_scope.h"

#include <vector>

#include "exchange/exchange_helpers.h"
#include "strata/strata.h"

namespace {

// The field's id when it reads and is not the null id.
bool LinkOf(CDalRecord& record, int32_t field, CVaultId& out) {
    return record.GetField(field, out) == 0 && !out.IsNull();
}

}  // namespace

CScopeFilter::CScopeFilter(CDalDatabase* database) : m_pDatabase(database) {
    AddSavedSelection(database, m_excludedContacts, KIND_CONTACT);
    AddSavedSelection(database, m_excludedGroups, KIND_GROUP);
}

void CScopeFilter::AddSelectedGroups(const CVaultIdArray& groups) {
    for (const CVaultId& id : groups) m_selected.Add(id);
}

int CScopeFilter::IsInScope(CDalRecord& record) {
    switch (record.GetKind()) {
        case KIND_CONTACT: return IsContactInScope(record.GetRecordIdValue());
        case KIND_ACTIVITY: return IsActivityInScope(record);
        case KIND_HISTORY: return IsHistoryInScope(record);
        case KIND_EMAIL: return IsEmailInScope(record);
        case KIND_GROUP: return IsGroupInScope(record.GetRecordIdValue());
        default: return 0;
    }
}

int CScopeFilter::IsGroupInScope(const CVaultId& id) {
    if (m_excludedGroups.Contains(id)) return 0;
    // No selection means that every group is in scope, but an exclusion wins over both that and a
    // selection.
    if (m_selected.IsEmpty()) return 1;
    return m_selected.Contains(id) ? 1 : 0;
}

int CScopeFilter::IsContactInScope(const CVaultId& id) {
    if (m_excludedContacts.Contains(id)) return 0;
    if (m_selected.IsEmpty()) return 1;
    // Only contacts found in scope are remembered; a contact that is not is looked up again each
    // time.
    if (m_cache.Contains(id)) return 1;
    ++m_nGroupReads;
    CGroupList list(m_pDatabase, 0, 1, 1, 1, 100);
    if (list.SetFilter(id, TRUE) < 0) return 0;
    CVaultIdMap groups;
    // One-record pages: a related list's larger pages walk no record.
    if (CDalCursor* cursor = list.MakeCursor(1, 0, 100, 1, FALSE)) {
        const int first = cursor->First();  // 3: nothing selected
        if (first == 0 || first == DAL_PARTIAL) {
            do {
                CDalRecord* group = (*cursor)[0];
                if (!group) break;
                const CVaultId groupId = group->GetRecordIdValue();
                if (!groupId.IsNull()) groups.Add(groupId);
            } while (cursor->Move(1) > 0);
        }
        (void)list.ReleaseCursor(cursor);
    }
    // The ids were gathered first, so the cursor is already released when the groups are judged.
    // One group in scope is enough.
    for (POSITION pos = groups.GetStartPosition(); pos;) {
        CVaultId group;
        BYTE unused;
        groups.GetNextAssoc(pos, group, unused);
        if (IsGroupInScope(group)) {
            m_cache.Add(id);
            return 1;
        }
    }
    return 0;
}

int CScopeFilter::IsActivityInScope(CDalRecord& record) {
    CVaultId group;
    if (LinkOf(record, FLD_ACTIVITY_GROUP, group) && IsGroupInScope(group)) return 1;
    auto* activity = dynamic_cast<CActivityRecord*>(&record);
    CDalIdSet* linked = activity ? activity->GetLinkedContacts(1) : nullptr;
    // With no group in scope and no linked contacts, an activity is out, even when nothing is
    // selected.
    if (!linked) return 0;
    const std::vector<CVaultId> contacts = linked->GetIds();
    // A linked contact already known to be in scope settles it.
    for (const CVaultId& contact : contacts)
        if (m_cache.Contains(contact)) return 1;
    for (const CVaultId& contact : contacts)
        if (!contact.IsNull() && IsContactInScope(contact)) return 1;
    return 0;
}

int CScopeFilter::IsHistoryInScope(CDalRecord& record) {
    CVaultId link;
    // A history needs just one link in scope, so an excluded contact does not keep out a note
    // whose group is in.
    if (LinkOf(record, FLD_HIST_GROUP, link) && IsGroupInScope(link)) return 1;
    if (LinkOf(record, FLD_HIST_CONTACT, link) && IsContactInScope(link)) return 1;
    return 0;
}

int CScopeFilter::IsEmailInScope(CDalRecord& record) {
    CVaultId contact;
    return LinkOf(record, FLD_EMAIL_CONTACT, contact) && IsContactInScope(contact) ? 1 : 0;
}
