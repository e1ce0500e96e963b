/*
 * Decides which records go into an outgoing synchronisation and hands the chosen ones to a
 * CChangeScanner. The base selector works from a set of contact ids and a set of group ids;
 * activities, history and e-mails follow the contact or group they belong to. A question by id
 * goes to Decide first, and the record is loaded for ShouldSendRecord only when the answer is
 * SYNCSEL_LOOK. CSendSelector points the base at its own sets and puts exclusions, the
 * private-records setting and a send-everything state ahead of the base rules.
 */
#include "exchange/sync_filter.h"

#include "exchange/change_scanner.h"
#include "exchange/exchange_helpers.h"
#include "exchange/progress_scope.h"
#include "strata/strata.h"
#include "sync_internal.h"

namespace sync_internal {

std::unique_ptr<CDalRecord> MakeKindRecord(CDalDatabase* database, int kind) {
    switch (kind) {
        case KIND_CONTACT: return std::make_unique<CContactRecord>(database);
        case KIND_ACTIVITY: return std::make_unique<CActivityRecord>(database);
        case KIND_HISTORY: return std::make_unique<CHistoryRecord>(database);
        case KIND_EMAIL: return std::make_unique<CEmailRecord>(database);
        case KIND_GROUP: return std::make_unique<CGroupRecord>(database);
        default: return nullptr;
    }
}

void CollectRelatedIds(CDalRecord& record, int kind, CVaultIdMap& out) {
    std::unique_ptr<CDalRecordList> list(record.CreateRelatedList(kind));
    if (!list || list->Refresh() < 0) return;
    CDalCursor* cursor = list->MakeCursor(1, 0, 100, 1, FALSE);
    if (!cursor) return;
    // First reports success with 0 but Move reports a step with a positive value, hence the two
    // different tests. A null row is skipped without ending the walk.
    if (cursor->First() == 0) {
        do {
            if (CDalRecord* related = (*cursor)[0]) out.Add(related->GetRecordIdValue());
        } while (cursor->Move(1) > 0);
    }
    (void)list->ReleaseCursor(cursor);
}

}  // namespace sync_internal

namespace {

const char kProcessingTitle[] = "Processing $r";

bool IsPublic(CDalRecord& record) { return record.GetField(FLD_ACCESS) == ACCESS_PUBLIC; }

}  // namespace

// ------------------------------------------------------------------ the base

CSyncSelector::CSyncSelector(CDalDatabase* database, CVaultIdMap* contacts, CVaultIdMap* groups)
    : m_pDatabase(database), m_pContacts(contacts), m_pGroups(groups) {}

CString CSyncSelector::GetProgressText(int kind) const {
    // The substitution works on a copy, so a template in m_strProgress keeps its $r for the next
    // kind.
    CString text = m_strProgress.IsEmpty() ? CString(kProcessingTitle) : m_strProgress;
    (void)BedrockSubstitute(text, "$r", CDalText::GetTableName(kind, TRUE));
    return text;
}

// Answers from the id alone where it can. A missing set counts as an empty one, so its kind is
// refused.
int CSyncSelector::Decide(const CVaultId& id, int kind) {
    switch (kind) {
        case KIND_CONTACT: return m_pContacts && m_pContacts->Contains(id) ? SYNCSEL_YES : SYNCSEL_NO;
        case KIND_GROUP: return m_pGroups && m_pGroups->Contains(id) ? SYNCSEL_YES : SYNCSEL_NO;
        case KIND_ACTIVITY: {
            if (!m_pContacts) return SYNCSEL_NO;
            // An activity's id says nothing about its contacts, so the record is loaded and its
            // related contacts collected. One chosen contact is enough; an activity without
            // contacts, or one that cannot be loaded, stays out.
            CActivityRecord activity(m_pDatabase);
            if (activity.Init(id.GetText(), nullptr, nullptr) != 0) return SYNCSEL_NO;
            CVaultIdMap attendees;
            sync_internal::CollectRelatedIds(activity, KIND_CONTACT, attendees);
            for (POSITION pos = attendees.GetStartPosition(); pos;) {
                CVaultId contact;
                BYTE unused;
                attendees.GetNextAssoc(pos, contact, unused);
                if (m_pContacts->Contains(contact)) return SYNCSEL_YES;
            }
            return SYNCSEL_NO;
        }
        // The owner's id is a field of the record, so these kinds cannot be settled here.
        case KIND_HISTORY:
        case KIND_EMAIL: return SYNCSEL_LOOK;
        default: return SYNCSEL_NO;
    }
}

// Turns SYNCSEL_LOOK into a final answer, so callers never receive it from here. ShouldSendRecord
// yields 1 or 0 and its result is compared with SYNCSEL_YES below, so SYNCSEL_YES has to stay
// equal to 1. A record that cannot be loaded is not sent.
int CSyncSelector::ShouldSendId(const CVaultId& id, int kind) {
    const int answer = Decide(id, kind);
    if (answer != SYNCSEL_LOOK) return answer;
    std::unique_ptr<CDalRecord> record = sync_internal::MakeKindRecord(m_pDatabase, kind);
    if (!record || record->Init(id.GetText(), nullptr, nullptr) != 0) return 0;
    return ShouldSendRecord(*record);
}

int CSyncSelector::ShouldSendRecord(CDalRecord& record) {
    switch (record.GetKind()) {
        case KIND_CONTACT: return m_pContacts && m_pContacts->Contains(record.GetRecordIdValue());
        case KIND_GROUP: return m_pGroups && m_pGroups->Contains(record.GetRecordIdValue());
        // The qualified call bypasses an override of Decide: CSendSelector's answers SYNCSEL_LOOK
        // in a run without private records, which would never equal SYNCSEL_YES here.
        case KIND_ACTIVITY: return CSyncSelector::Decide(record.GetRecordIdValue(), KIND_ACTIVITY) == SYNCSEL_YES;
        // The owner's own answer may be "look at the record" (a run without
        // private records), so the owner is asked by id.
        case KIND_HISTORY: {
            // The contact is tried first and the group second, so an entry whose contact is not
            // chosen still goes when its group is. A null id counts as no owner.
            CVaultId contact, group;
            if (record.GetField(FLD_HIST_CONTACT, contact) == 0 && !contact.IsNull() &&
                ShouldSendId(contact, KIND_CONTACT) == SYNCSEL_YES)
                return 1;
            return record.GetField(FLD_HIST_GROUP, group) == 0 && !group.IsNull() &&
                   ShouldSendId(group, KIND_GROUP) == SYNCSEL_YES;
        }
        case KIND_EMAIL: {
            CVaultId contact;
            return record.GetField(FLD_EMAIL_CONTACT, contact) == 0 && !contact.IsNull() &&
                   ShouldSendId(contact, KIND_CONTACT) == SYNCSEL_YES;
        }
        default: return 0;
    }
}

int CSyncSelector::SendAll(CChangeScanner& sender) {
    struct Set {
        CVaultIdMap* ids;
        int kind;
    };
    for (const Set& set : {Set{m_pContacts, KIND_CONTACT}, Set{m_pGroups, KIND_GROUP}}) {
        if (!set.ids) continue;
        CBedrockProgress dialog;
        // Without a dialog the records are sent all the same; only the progress display and its
        // cancelling are lost.
        const bool shown = dialog.Create(0, set.ids->GetCount()) != 0;
        if (shown) dialog.SetText(GetProgressText(set.kind));
        // ForEachId takes a plain function pointer, so the lambda can capture nothing and gets its
        // state through this struct.
        struct Walk {
            CChangeScanner& sender;
            CBedrockProgress& dialog;
            bool shown;
            int kind;
            int count;
        } walk{sender, dialog, shown, set.kind, 0};
        ForEachId(
            *set.ids,
            [](void* user, const CVaultId& id) {
                Walk& w = *static_cast<Walk*>(user);
                const int answer =
                    w.kind == KIND_CONTACT ? w.sender.SendContactById(id) : w.sender.SendGroupById(id, 0);
                // The count is raised first, so the position is 1 after the first id and the set's
                // full count after the last. A zero from SetPos cancels the transfer, which the
                // next line then sees.
                if (w.shown && !w.dialog.SetPos(++w.count)) CancelTransfer();
                return answer && !IsCancelled() ? 1 : 0;
            },
            &walk);
    }
    return 1;
}

// Stops at the first callback that returns 0. The byte stored with each id is ignored, as the map
// serves as a set.
void CSyncSelector::ForEachId(const CVaultIdMap& ids, int (*callback)(void* user, const CVaultId& id), void* user) {
    for (POSITION pos = ids.GetStartPosition(); pos;) {
        CVaultId id;
        BYTE unused;
        ids.GetNextAssoc(pos, id, unused);
        if (!callback(user, id)) return;
    }
}

// ------------------------------------------------------------------ the send run's selection

CSendSelector::CSendSelector(CDalDatabase* database) : CSyncSelector(database, nullptr, nullptr) {
    // The base is constructed before this class's members, so it starts with null pointers and
    // gets the addresses here.
    m_pContacts = &m_contacts;
    m_pGroups = &m_groups;
    AddSavedSelection(database, m_excludedContacts, KIND_CONTACT);
    AddSavedSelection(database, m_excludedGroups, KIND_GROUP);
}

// An empty array leaves m_bAll untouched, so it does not narrow the run.
void CSendSelector::AddGroups(const CVaultIdArray& groups) {
    for (const CVaultId& group : groups) AddGroup(group);
}

void CSendSelector::AddGroup(const CVaultId& group) {
    // Naming one group ends the send-everything state; from then on only the collected groups and
    // their contacts count.
    m_bAll = 0;
    m_groups.Add(group);
    CollectGroupContactIds(m_pDatabase, group, m_contacts);
}

int CSendSelector::IsExcluded(const CVaultId& id, int kind) const {
    if (kind == KIND_CONTACT) return m_excludedContacts.Contains(id);
    if (kind == KIND_GROUP) return m_excludedGroups.Contains(id);
    return 0;
}

// The order matters. Exclusion beats even m_bAll, and the private check comes before m_bAll
// because access is a field of the record. With m_bPrivate 0 and m_bAll 1, a contact's id gives
// SYNCSEL_LOOK; ShouldSendId then loads it and sends it only if it is public.
int CSendSelector::Decide(const CVaultId& id, int kind) {
    if (IsExcluded(id, kind)) return SYNCSEL_NO;
    if (!m_bPrivate) return SYNCSEL_LOOK;
    if (m_bAll) return SYNCSEL_YES;
    return CSyncSelector::Decide(id, kind);
}

int CSendSelector::ShouldSendRecord(CDalRecord& record) {
    const int kind = record.GetKind();
    // Other kinds skip this access test. When groups were chosen, the base judges history and
    // e-mail by their owner, whose own access is tested once ShouldSendId loads it.
    if (!m_bPrivate && (kind == KIND_CONTACT || kind == KIND_GROUP || kind == KIND_ACTIVITY) && !IsPublic(record))
        return 0;
    if (IsExcluded(record.GetRecordIdValue(), kind)) return 0;
    if (m_bAll) return 1;
    return CSyncSelector::ShouldSendRecord(record);
}

int CSendSelector::SendAll(CChangeScanner& sender) {
    // Has to be set before either path below starts handing records to the scanner.
    if (!m_bPrivate) sender.SetOption(SCAN_PRIVATE, 0);
    if (m_bAll) {
        sender.SetProgressText(m_strProgress);
        (void)sender.ScanAll();
    } else {
        (void)CSyncSelector::SendAll(sender);
    }
    (void)sender.FlushPending();
    return 1;
}
