#pragma once
// Pieces the synchronisation sources share and do not export.
#include <memory>

#include "exchange/id_maps.h"

class CDalDatabase;
class CDalRecord;

namespace sync_internal {

// A record object of the kind (contact, activity, notes/history, e-mail,
// group) on the database; null for another kind.
std::unique_ptr<CDalRecord> MakeKindRecord(CDalDatabase* database, int kind);
// The ids of the record's related list of the kind, in the walk order of
// the set; nothing when the list cannot be made.
void CollectRelatedIds(CDalRecord& record, int kind, CVaultIdMap& out);

}  // namespace sync_internal

#include "exchange/change_collector.h"
#include "exchange/item_records.h"
#include "exchange/record_writers.h"

class CSyncRecordSink;
class CSendSelector;

// The books of one send run.
struct CSyncRun {
    CDalDatabase* database = nullptr;
    CVaultIdMap sentRecords;  // user records the queue sent in full
    CVaultIdMap contactsSent, contactIdentities;
    CVaultIdMap groupsSent, groupIdentities;
    CVaultIdMap collectedGroups;  // groups to send after the changes pass
    CKindCounts recordsSent;
    CKindCounts deletionsSent;
    int32_t previousOptions = 0;
    int32_t noSyncGroups = 0;
    int32_t groupsDropped = 0;
};

namespace sync_internal {

// The record target between a scan (or a pass) and the run's sink: each
// record goes with what the log says about it; the filter and the
// eligibility of notes/histories come first.
class CSyncSendQueue : public CRecordTarget {
public:
    CSyncSendQueue(CDalDatabase* database, CSyncRecordSink* sink, CVaultIdMap* sent);

    void SetCounts(CKindCounts* counts) { m_pCounts = counts; }
    void SetFilter(CSendSelector* filter) { m_pFilter = filter; }

    using CRecordTarget::PutRecord;
    int PutRecord(CDalRecord& record) override;
    int WantsKind(int) override { return 1; }
    // The attendee's link, unless the contact went as a user record.
    int AddActivityContact(const CVaultId& contact) override;
    // The member's link, unless the contact's entry in the sent map is switched on.
    int AddGroupMember(const CVaultId& contact) override;
    // The user record in full, once per run.
    int PutUserRecord(CContactRecord& record) override;
    int SendRecordChanges(CDalRecord& record);

private:
    CDalDatabase* m_pDatabase;
    CSyncRecordSink* m_pSink;
    CChangeCollector m_changes;
    CKindCounts* m_pCounts = nullptr;
    CSendSelector* m_pFilter = nullptr;
    CVaultIdMap* m_pSent;
};

}  // namespace sync_internal
