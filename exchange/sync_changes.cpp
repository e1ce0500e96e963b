// The changes and deletions passes of a send run: the transaction log read
// record by record, and what each record brings along.
#include <vector>

#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/sync_filter.h"
#include "exchange/sync_sender.h"
#include "strata/strata.h"
#include "sync_internal.h"

namespace {

// The contact an activity names in a field of its own.
constexpr int32_t kActivityContactField = 40;

// The log's table group of an entry to the kind sent for it; 0 when the
// group's records are not sent.
int KindOfGroup(int group, int histories, int activities) {
    // An unknown group also gives 0, and FinishRecord then throws the collected entries away
    // without creating a record.
    switch (group) {
        case 1: return KIND_CONTACT;
        case 2: return KIND_GROUP;
        case 3: return KIND_EMAIL;
        case 4: return activities ? KIND_ACTIVITY : 0;
        case 5: return histories ? KIND_HISTORY : 0;
        default: return 0;
    }
}

bool IsPublic(CDalRecord& record) { return record.GetField(FLD_ACCESS) == ACCESS_PUBLIC; }

// Copies the ids out first, so the callers loop over a vector and the sends made in the loop
// cannot disturb a walk over the map.
std::vector<CVaultId> IdsOf(const CVaultIdMap& set) {
    std::vector<CVaultId> ids;
    for (POSITION pos = set.GetStartPosition(); pos;) {
        CVaultId id;
        BYTE unused;
        set.GetNextAssoc(pos, id, unused);
        ids.push_back(id);
    }
    return ids;
}

}  // namespace

// Returns the log position reached. Without a valid log the caller gets its own position back, so
// nothing moves on; 0 means the read could not start, could not be ended, or was cancelled.
int CSyncSender::SendChangesAfter(int32_t position, const CSyncState& state) {
    CDalChangeLog* log = m_pDatabase ? m_pDatabase->GetChangeLog() : nullptr;
    if (!log || !log->Valid()) return position;
    if (!log->StartReading(position, state.m_syncId.GetText())) return 0;
    return SendChanges(log);
}

// Starts from a time instead of a position, so there is no position to hand back and an invalid
// log gives 0 here, unlike in SendChangesAfter.
int CSyncSender::SendChangesSince(uint32_t stamp, const CSyncState& state) {
    CDalChangeLog* log = m_pDatabase ? m_pDatabase->GetChangeLog() : nullptr;
    if (!log || !log->Valid()) return 0;
    if (!log->StartReadingAfter(CBedrockTime(stamp), state.m_syncId.GetText())) return 0;
    return SendChanges(log);
}

int CSyncSender::SendDeletionsAfter(int32_t position, const CSyncState& state) {
    CDalChangeLog* log = m_pDatabase ? m_pDatabase->GetChangeLog() : nullptr;
    if (!log || !log->Valid()) return position;
    if (!log->StartReading(position, state.m_syncId.GetText())) return 0;
    return SendDeletions(log);
}

// Clears the three counters but not the sets of ids already sent: within one run a contact sent by
// an earlier pass is still skipped by SendContact.
int CSyncSender::SendChanges(CDalChangeLog* log) {
    if (!m_pRun) m_pRun = std::make_shared<CSyncRun>();
    (void)m_pRun->recordsSent.Reset();
    (void)m_pRun->deletionsSent.Reset();
    (void)m_pRun->markedNotSent.Reset();
    return ReadPass(log, false);
}

// Resets no counters, so notices written here add to the deletions that SendChanges counted
// earlier in the same run.
int CSyncSender::SendDeletions(CDalChangeLog* log) {
    if (!m_pRun) m_pRun = std::make_shared<CSyncRun>();
    return ReadPass(log, true);
}

// Gathers neighbouring entries of one record into a single collector and hands it to FinishRecord
// when the record changes. Entries A, A, B finish A when B is read, and B after the loop. Entries
// of one record with another record between them are handled as two separate records.
int CSyncSender::ReadPass(CDalChangeLog* log, bool deletions) {
    int32_t position = 0;
    {
        CProgressScope scope(m_pDatabase);
        CBedrockProgress dialog;
        if (dialog.Create(0, 100)) {
            const int receiving = m_nDirection == 1;
            const int textId = deletions
                                   ? (receiving ? IDS_EXCHANGE_RECEIVING_DELETIONS : IDS_EXCHANGE_SENDING_DELETIONS)
                                   : (receiving ? IDS_EXCHANGE_RECEIVING_CHANGES : IDS_EXCHANGE_SENDING_CHANGES);
            dialog.SetText(LoadModuleString(textId));
        }
        CChangeCollector changes;
        int group = 0;
        CVaultId current;
        CVaultLogEntry entry;
        while (!IsCancelled() && log->ReadNext(&entry)) {
            // Code 1 is a progress entry whose number is the dialog position from 0 to 100. It is
            // skipped before the record comparison, so one arriving between two entries of a
            // record does not split that record.
            if (entry.GetCode() == 1) {
                if (dialog.IsShown() && !dialog.SetPos(entry.GetNumber())) CancelTransfer();
                continue;
            }
            // The state is tested first because the group and id also keep their values when
            // nothing was collected for them.
            if (changes.GetState() && entry.GetGroup() == group && entry.GetRecordId() == current) {
                (void)changes.AddEntry(entry);
                continue;
            }
            // Must run before the group is overwritten, since the collector still belongs to the
            // previous record. On the first entry the collector is empty and the call returns at
            // once.
            FinishRecord(group, changes, deletions);
            group = entry.GetGroup();
            current = entry.GetRecordId();
            // An entry without a positive group leaves the collector empty, so the next
            // FinishRecord passes over it.
            if (group > 0) (void)changes.AddEntry(entry);
        }
        // No later entry closes the last record, so it is finished here.
        FinishRecord(group, changes, deletions);
        dialog.Destroy();
        // Groups reached through contacts wait until all records of the log are handled. A
        // deletions pass sends no records and so has none to add.
        if (!deletions) SendCollectedGroups();
    }
    // EndSession stands first in the condition so that the session is ended after a cancel too;
    // the cancel then turns the result into 0.
    if (!log->EndSession(&position) || IsCancelled()) return 0;
    return position;
}

// Reads from position 0 into a table instead of sending while reading, so that SendDeletionNotices
// can walk the records afterwards. The result has the same meaning as in ReadPass. After a 0 the
// table may hold just a part of the log.
int CSyncSender::ReadWholeLog(const CSyncState& state, CChangeTable& changes) {
    changes.Clear();
    CDalChangeLog* log = m_pDatabase ? m_pDatabase->GetChangeLog() : nullptr;
    if (!log || !log->Valid()) return 0;
    CProgressScope scope(m_pDatabase);
    if (!log->StartReading(0, state.m_syncId.GetText())) return 0;
    CVaultLogEntry entry;
    // Progress pseudo-entries and markers are not kept.
    while (!IsCancelled() && log->ReadNext(&entry)) (void)changes.Add(entry);
    int32_t position = 0;
    if (!log->EndSession(&position) || IsCancelled()) return 0;
    return position;
}

// Does the work of a deletions pass from a table filled by ReadWholeLog. It adds to the run's
// counters without resetting them, as SendDeletions does.
void CSyncSender::SendDeletionNotices(const CChangeTable& changes) {
    if (!m_pRun) m_pRun = std::make_shared<CSyncRun>();
    CProgressScope scope(m_pDatabase);
    CBedrockProgress dialog;
    if (dialog.Create(0, 100))
        dialog.SetText(
            LoadModuleString(m_nDirection == 1 ? IDS_EXCHANGE_RECEIVING_DELETIONS : IDS_EXCHANGE_SENDING_DELETIONS));
    const int64_t count = changes.GetEndedCount();
    int64_t done = 0;
    int shown = 0;
    // The dialog starts at 0, as the log's read does, with no deletion to go.
    if (dialog.IsShown() && !dialog.SetPos(0)) CancelTransfer();
    CChangeCollector collector;
    // Only a record whose entries hold a deletion or drop can end in one.
    changes.ForEachRecord(
        [&](int group, const CVaultId& id) {
            if (IsCancelled()) return false;
            // The percentage is taken before the record is handled: three records show 0, 33 and
            // 66. The division is reached just for a record of the walk, so the count must cover
            // the same records that the walk visits. The counter is 64 bits wide, which keeps the
            // multiplication by 100 from overflowing.
            const int percent = static_cast<int>(done++ * 100 / count);
            if (percent != shown) {
                shown = percent;
                if (dialog.IsShown() && !dialog.SetPos(percent)) CancelTransfer();
            }
            (void)changes.Fill(collector, group, id);
            // FinishRecord also resets the collector, which makes it ready for the next Fill.
            FinishRecord(group, collector, true);
            return true;
        },
        true);
    dialog.Destroy();
}

// Common end of a record for the log passes and the table walk. The collector is finished before
// its id and its deleted or dropped state are read, and it is reset even when the kind is not
// sent, as otherwise the next record's entries would join these. With deletions set, a record that
// can still be loaded gives no notice, whatever its entries say.
void CSyncSender::FinishRecord(int group, CChangeCollector& changes, bool deletions) {
    if (!changes.GetState()) return;
    // Nothing later supersedes a record's entries within one read, so the
    // finishing collector stays empty.
    const CChangeCollector later;
    changes.Finish(later);
    const int kind = KindOfGroup(group, m_bHistories, m_bActivities);
    const CVaultId id = changes.GetId();
    if (kind) {
        std::unique_ptr<CDalRecord> record = sync_internal::MakeKindRecord(m_pDatabase, kind);
        if (!deletions) {
            SendRecordChanges(id, changes, *record);
        } else if ((changes.IsDeleted() || (kind == KIND_ACTIVITY && changes.IsDropped())) &&
                   record->Init(id.GetText(), nullptr, nullptr) != 0) {
            // Only a record whose entries end in a deletion or drop is
            // looked for: no other gives a notice.
            SendDeletionNotices(id, changes, kind);
        }
    }
    changes.Reset();
}

// An activity can give two notices here, one for its deletion and one for a dropped occurrence,
// each with its own stamp. A notice is counted when the target accepts it. The run must exist
// already; the callers create it before reading.
void CSyncSender::SendDeletionNotices(const CVaultId& id, const CChangeCollector& changes, int kind) {
    uint32_t stamp = 0;
    if (changes.IsDeleted() && changes.GetDeletionStamp(stamp)) {
        const COccurrenceInfo* occurrence = kind == KIND_ACTIVITY ? &changes.GetDeletionOccurrence() : nullptr;
        if (m_pTarget && m_pTarget->WriteDeletion(id.GetText(), kind, stamp, occurrence))
            ++m_pRun->deletionsSent.m_counts[KindIndex(kind)];
    }
    if (kind == KIND_ACTIVITY && changes.IsDropped() && changes.GetDropStamp(stamp)) {
        if (m_pTarget && m_pTarget->WriteOccurrence(id.GetText(), KIND_ACTIVITY, stamp, &changes.GetDropOccurrence()))
            ++m_pRun->deletionsSent.m_counts[KindIndex(KIND_ACTIVITY)];
    }
}

// Sends one record of the changes pass. The filter first decides by id, then the record is loaded
// and, if still undecided, judged by its contents. Identities of linked contacts and groups go out
// before the record that names them, and dependents after it. A record that cannot be loaded ends
// as a deletion or occurrence notice, or as nothing.
void CSyncSender::SendRecordChanges(const CVaultId& id, CChangeCollector& changes, CDalRecord& record) {
    const int kind = record.GetKind();
    // Field 0 stands for no link, so contacts and groups skip the identity step below.
    int32_t contactField = 0, groupField = 0;
    switch (kind) {
        case KIND_ACTIVITY:
            if (m_bActivities) {
                contactField = kActivityContactField;
                groupField = FLD_ACTIVITY_GROUP;
            }
            break;
        case KIND_HISTORY:
            if (m_bHistories) {
                contactField = FLD_HIST_CONTACT;
                groupField = FLD_HIST_GROUP;
            }
            break;
        case KIND_EMAIL: contactField = FLD_EMAIL_CONTACT; break;
        default: break;
    }
    if (id.IsNull()) return;
    const bool deleted = changes.IsDeleted() != 0;
    const bool dropped = changes.IsDropped() != 0;
    // A deleted or dropped record keeps this answer without the filter being asked, so its notice
    // is not held back. If it can still be loaded, the later check of its contents is skipped too.
    int answer = SYNCSEL_YES;
    if (m_pFilter && !deleted && !dropped) {
        answer = m_pFilter->Decide(id, kind);
        if (answer == SYNCSEL_NO) {
            // The partner deleted it and it waits here for the user: its
            // changes stay here, and the summary says so.
            if (m_pFilter->IsExcluded(id, kind) && record.Init(id.GetText(), nullptr, nullptr) == 0)
                ++m_pRun->markedNotSent.m_counts[KindIndex(kind)];
            return;
        }
    }
    // The record is gone from the database, so just its end can be told. Unlike the deletions
    // pass, this sends one notice at most: the occurrence is tried when there is no deletion with
    // a stamp.
    if (record.Init(id.GetText(), nullptr, nullptr) != 0) {
        uint32_t stamp = 0;
        if (deleted && changes.GetDeletionStamp(stamp)) {
            const COccurrenceInfo* occurrence = kind == KIND_ACTIVITY ? &changes.GetDeletionOccurrence() : nullptr;
            if (m_pTarget && m_pTarget->WriteDeletion(id.GetText(), kind, stamp, occurrence))
                ++m_pRun->deletionsSent.m_counts[KindIndex(kind)];
        } else if (dropped && kind == KIND_ACTIVITY && changes.GetDropStamp(stamp)) {
            if (m_pTarget && m_pTarget->WriteOccurrence(id.GetText(), kind, stamp, &changes.GetDropOccurrence()))
                ++m_pRun->deletionsSent.m_counts[KindIndex(kind)];
        }
        return;
    }
    if (kind == KIND_HISTORY && !IsSendableRecord(record)) return;
    // An answer other than yes or no means the id alone did not settle it, and the loaded record
    // decides.
    if (m_pFilter && answer != SYNCSEL_YES && !m_pFilter->ShouldSendRecord(record)) return;
    if (m_pFilter) {
        CVaultId linked;
        if (contactField && record.GetField(contactField, linked) == 0) (void)SendContactIdentity(linked, 1);
        if (groupField && record.GetField(groupField, linked) == 0) (void)SendGroupIdentity(linked, 1);
        // Has to come before WriteRecord, because it takes refused links out of the same collector
        // that WriteRecord is given.
        SendLinkedContacts(changes, kind == KIND_GROUP);
    }
    // Marked before SendUserContacts runs: a contact that is its own owner would otherwise be
    // written there once and again below.
    if (kind == KIND_CONTACT) m_pRun->contactsSent.Add(id);
    if (kind == KIND_GROUP) m_pRun->groupsSent.Add(id);
    SendUserContacts(record);
    if (m_pTarget) (void)m_pTarget->WriteRecord(&record, changes);
    SendDependentsIfVisible(record, changes);
    // Members come after the group itself has been written, and not at all when the run excludes
    // them.
    if (kind == KIND_GROUP && !m_pRun->noSyncGroups) SendNewMembers(record, changes);
    ++m_pRun->recordsSent.m_counts[KindIndex(kind)];
}

// Sends a full contact that need not have entries in this pass, with its changes loaded from the
// log by id. The filter is not asked here: SendLinkedContacts and SendNewMembers ask it before
// calling, while SendUserContacts sends a user's contact regardless. The contact's own owner is
// not followed, so the chain ends after one step.
void CSyncSender::SendContact(const CVaultId& id) {
    if (id.IsNull() || m_pRun->contactsSent.Contains(id)) return;
    CContactRecord contact(m_pDatabase);
    if (contact.Init(id.GetText()) != 0) return;
    CChangeCollector changes;
    (void)changes.Load(m_pDatabase->GetChangeLog(), CDalChangeLog::GetTableIndex(KIND_CONTACT), id.GetText());
    if (m_pTarget) (void)m_pTarget->WriteRecord(&contact, changes);
    ++m_pRun->recordsSent.m_counts[KindIndex(KIND_CONTACT)];
    m_pRun->contactsSent.Add(id);
}

// Writes the short form of a contact or group, once per run. A result of 1 means a link to it may
// be written; 0 means a null id or a refusal by the filter. A record already sent in full needs no
// identity, but an identity does not stop SendContact from sending the full record later.
int CSyncSender::SendIdentity(int kind, const CVaultId& id, int checkFilter) {
    if (id.IsNull()) return 0;
    CVaultIdMap& sent = kind == KIND_CONTACT ? m_pRun->contactsSent : m_pRun->groupsSent;
    CVaultIdMap& identities = kind == KIND_CONTACT ? m_pRun->contactIdentities : m_pRun->groupIdentities;
    if (sent.Contains(id) || identities.Contains(id)) return 1;
    std::unique_ptr<CDalRecord> record = sync_internal::MakeKindRecord(m_pDatabase, kind);
    // A refused record is not remembered: asked again, it is refused again.
    const bool found = record->Init(id.GetText(), nullptr, nullptr) == 0;
    if (found && checkFilter && m_pFilter && m_pFilter->ShouldSendRecord(*record) != 1) return 0;
    // Remembered even when the record was not found, which saves looking it up again; such an id
    // also answers 1.
    identities.Add(id);
    if (!found) return 1;
    if (m_pTarget) (void)m_pTarget->WriteLinkedRecord(record.get());
    return 1;
}

int CSyncSender::SendContactIdentity(const CVaultId& id, int checkFilter) {
    return SendIdentity(KIND_CONTACT, id, checkFilter);
}

int CSyncSender::SendGroupIdentity(const CVaultId& id, int checkFilter) {
    return SendIdentity(KIND_GROUP, id, checkFilter);
}

// Sends the contact records of the users named in the record's owner or scheduling fields. An
// email has no such field here, and an id that is not a user of this database is left out.
void CSyncSender::SendUserContacts(CDalRecord& record) {
    CDalUsers* users = m_pDatabase->GetUsers();
    if (!users) return;
    std::vector<int32_t> fields;
    if (record.GetKind() == KIND_ACTIVITY)
        fields = {FLD_ACTIVITY_SCHEDULED_FOR, FLD_ACTIVITY_USER2};
    else if (record.GetKind() != KIND_EMAIL)
        fields = {FLD_OWNER};
    for (int32_t field : fields) {
        CVaultId owner;
        if (record.GetField(field, owner) != 0 || owner.IsNull()) continue;
        if (users->GetUserById(owner.GetText())) SendContact(owner);
    }
}

// Prepares the contacts that were linked to or unlinked from the record. An unlinked contact gets
// its identity without a filter check, so the partner can tell which link goes. A newly linked one
// must pass the filter, and is sent in full for a group but as an identity for other kinds.
void CSyncSender::SendLinkedContacts(CChangeCollector& changes, int isGroup) {
    if (!m_pFilter) return;
    const CIdLinkMap& links = changes.GetLinks();
    std::vector<CVaultId> refused;
    for (POSITION pos = links.GetStartPosition(); pos;) {
        CVaultId id;
        CIdLinkChange change;
        links.GetNextAssoc(pos, id, change);
        if (!change.added) {
            (void)SendContactIdentity(id, 0);
        } else if (!m_pFilter->ShouldSendId(id, KIND_CONTACT)) {
            // Kept for later, as removing the key now would disturb the walk over the same map.
            refused.push_back(id);
        } else if (isGroup) {
            SendContact(id);
        } else {
            (void)SendContactIdentity(id, 1);
        }
    }
    // The partner gets no link to a contact it does not hold.
    for (const CVaultId& id : refused) (void)const_cast<CIdLinkMap&>(links).RemoveKey(id);
}

// Related records may have no entries of their own in this pass, so they are sent along when the
// record may be newly visible to the partner. Dropped groups force this for each contact, group
// and activity; otherwise a record inserted in these entries stops here, and the rest must be
// public.
void CSyncSender::SendDependentsIfVisible(CDalRecord& record, const CChangeCollector& changes) {
    const int kind = record.GetKind();
    if (kind == KIND_EMAIL || kind == KIND_HISTORY) return;
    if (m_pRun->groupsDropped) {
        SendDependents(record);
        return;
    }
    uint32_t stamp = 0;
    if (changes.GetInsertStamp(stamp)) return;
    if (changes.HasFieldChange(FLD_ACCESS) && IsPublic(record)) {
        SendDependents(record);
    } else if (kind == KIND_ACTIVITY && changes.GetModifyStamp(stamp) && IsPublic(record)) {
        SendDependents(record);
    }
}

// Returns 1 once there is a run, whatever the queue answers; 0 just says that no run was started.
int CSyncSender::SendRecord(CDalRecord& record) {
    if (!m_pRun) return 0;
    sync_internal::CRunQueue queue(m_pDatabase, *m_pRun, m_pTarget, m_pFilter);
    (void)queue.PutRecord(record);
    return 1;
}

// The contact is added right after its activity was put, since the link call names the contact
// alone and relies on that order.
void CSyncSender::SendLinkedActivities(const CVaultIdMap& activities, const CVaultId& contact) {
    sync_internal::CRunQueue queue(m_pDatabase, *m_pRun, m_pTarget, m_pFilter);
    CActivityRecord activity(m_pDatabase);
    for (const CVaultId& id : IdsOf(activities)) {
        if (activity.Init(id.GetText(), nullptr, nullptr) != 0) continue;
        (void)queue.PutRecord(activity);
        (void)queue.AddActivityContact(contact);
    }
}

// Sends what hangs on a contact, an activity or a group. The history and activity switches are
// checked again here, because these records are found through the database and do not pass
// KindOfGroup.
void CSyncSender::SendDependents(CDalRecord& record) {
    const CVaultId id = record.GetRecordIdValue();
    // Sends every record of the ids of a kind through the queue.
    const auto sendAll = [this](const CVaultIdMap& ids, int kind) {
        std::unique_ptr<CDalRecord> related = sync_internal::MakeKindRecord(m_pDatabase, kind);
        for (const CVaultId& each : IdsOf(ids))
            if (related->Init(each.GetText(), nullptr, nullptr) == 0) SendRecord(*related);
    };
    switch (record.GetKind()) {
        case KIND_CONTACT: {
            CVaultIdMap histories, emails, activities, groups;
            if (m_bHistories) {
                sync_internal::CollectRelatedIds(record, KIND_HISTORY, histories);
                sendAll(histories, KIND_HISTORY);
            }
            sync_internal::CollectRelatedIds(record, KIND_EMAIL, emails);
            sendAll(emails, KIND_EMAIL);
            if (m_bActivities) {
                sync_internal::CollectRelatedIds(record, KIND_ACTIVITY, activities);
                SendLinkedActivities(activities, id);
            }
            sync_internal::CollectRelatedIds(record, KIND_GROUP, groups);
            // Held back for SendCollectedGroups. As this is a set, two contacts in the same group
            // add it once.
            for (const CVaultId& group : IdsOf(groups)) m_pRun->collectedGroups.Add(group);
            break;
        }
        case KIND_ACTIVITY: {
            CVaultIdMap contacts;
            sync_internal::CollectRelatedIds(record, KIND_CONTACT, contacts);
            // A contact refused by the filter gets neither an identity nor a link.
            for (const CVaultId& contact : IdsOf(contacts))
                if (SendContactIdentity(contact, 1) == 1 && m_pTarget)
                    (void)m_pTarget->WriteContactLink(contact.GetText());
            break;
        }
        case KIND_GROUP: {
            CVaultIdMap members, histories, activities;
            sync_internal::CollectRelatedIds(record, KIND_CONTACT, members);
            for (const CVaultId& member : IdsOf(members))
                if (SendContactIdentity(member, 1) == 1 && m_pTarget) (void)m_pTarget->WriteGroupLink(member.GetText());
            if (m_bHistories) {
                sync_internal::CollectRelatedIds(record, KIND_HISTORY, histories);
                sendAll(histories, KIND_HISTORY);
            }
            if (m_bActivities) {
                sync_internal::CollectRelatedIds(record, KIND_ACTIVITY, activities);
                sendAll(activities, KIND_ACTIVITY);
            }
            break;
        }
        default: break;
    }
}

// Brings the contacts newly added to a group, together with their own dependents. With a filter,
// SendLinkedContacts has already sent them and dropped the refused links, so SendContact finds
// them marked and just the dependents remain; without one, this is where they are first sent.
void CSyncSender::SendNewMembers(CDalRecord&, const CChangeCollector& changes) {
    const CIdLinkMap& links = changes.GetLinks();
    CContactRecord contact(m_pDatabase);
    for (POSITION pos = links.GetStartPosition(); pos;) {
        CVaultId id;
        CIdLinkChange change;
        links.GetNextAssoc(pos, id, change);
        if (!change.added || contact.Init(id.GetText()) != 0) continue;
        if (m_pFilter && !m_pFilter->ShouldSendRecord(contact)) continue;
        SendContact(id);
        SendDependents(contact);
    }
}

// Puts each group found through a contact and then its members. The group must be loaded before
// its members are collected from it, and a group that no longer exists is skipped with its
// members.
void CSyncSender::SendCollectedGroups() {
    if (m_pRun->collectedGroups.IsEmpty()) return;
    sync_internal::CRunQueue members(m_pDatabase, *m_pRun, m_pTarget, m_pFilter, false);
    sync_internal::CRunQueue groups(m_pDatabase, *m_pRun, m_pTarget, m_pFilter);
    CGroupRecord group(m_pDatabase);
    for (const CVaultId& id : IdsOf(m_pRun->collectedGroups)) {
        if (group.Init(id.GetText(), nullptr, nullptr) != 0) continue;
        (void)groups.PutRecord(group);
        CVaultIdMap contacts;
        sync_internal::CollectRelatedIds(group, KIND_CONTACT, contacts);
        for (const CVaultId& member : IdsOf(contacts)) (void)members.AddGroupMember(member);
    }
}
