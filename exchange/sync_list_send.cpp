// The lists a derived sender hands to its run: each record through a queue of
// the run, a contact's activities or groups with their links to it, and the
// attendee and member links of a list of contacts.
#include "exchange/sync_sender.h"
#include "strata/strata.h"
#include "sync_internal.h"

int CSyncSender::SendList(CDalRecordList& list) {
    if (!m_pRun) return 0;
    return list.IterateRecords(this, [](void* sender, CDalRecord* record) {
        // A null entry answers 1 to the iteration; otherwise SendRecord's own result is the
        // answer.
        return record ? static_cast<CSyncSender*>(sender)->SendRecord(*record) : 1;
    });
}

int CSyncSender::SendLinkedRecords(CDalRecordList& list, const CVaultId& contact) {
    if (!m_pRun) return 0;
    const int kind = list.GetKind();
    // Other kinds have no link to write, so nothing is sent and the result is still 1; 0 is kept
    // for a call without a run.
    if (kind != KIND_ACTIVITY && kind != KIND_GROUP) return 1;
    // One queue serves the whole list, filters by m_pFilter and counts into the run's records
    // sent.
    sync_internal::CRunQueue queue(m_pDatabase, *m_pRun, m_pTarget, m_pFilter);
    struct Walk {
        sync_internal::CRunQueue& queue;
        const CVaultId& contact;
        bool group;
    } walk{queue, contact, kind == KIND_GROUP};
    (void)list.IterateRecords(&walk, [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        // The record is put before its link because the link call names only the contact, leaving
        // the queue to relate it to the record just put. Both results are dropped, so a refused
        // record does not end the walk.
        if (!record) return 1;
        (void)w.queue.PutRecord(*record);
        (void)(w.group ? w.queue.AddGroupMember(w.contact) : w.queue.AddActivityContact(w.contact));
        return 1;
    });
    return 1;
}

int CSyncSender::SendMemberLinks(CDalRecordList& contacts, bool groupLinks) {
    if (!m_pRun) return 0;
    struct Walk {
        CSyncSender& sender;
        bool group;
    } walk{*this, groupLinks};
    return contacts.IterateRecords(&walk, [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        if (!record) return 1;
        const CVaultId id = record->GetRecordIdValue();
        // The contact's identity goes ahead of the link that refers to it by id. Unless that call
        // answers 1, no link is written for this contact and the walk goes on to the next.
        if (w.sender.SendContactIdentity(id, 1) != 1 || !w.sender.m_pTarget) return 1;
        (void)(w.group ? w.sender.m_pTarget->WriteGroupLink(id.GetText())
                       : w.sender.m_pTarget->WriteContactLink(id.GetText()));
        return 1;
    });
}

int CSyncSender::SendActivityContacts(CDalRecordList& contacts) { return SendMemberLinks(contacts, false); }

int CSyncSender::SendGroupMembers(CDalRecordList& contacts) { return SendMemberLinks(contacts, true); }
