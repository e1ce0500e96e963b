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

#include "exchange/record_writers.h"
#include "exchange/sync_filter.h"
#include "exchange/sync_queue.h"

// The books of one send run.
struct CSyncRun {
    CDalDatabase* database = nullptr;
    CVaultIdMap sentRecords;  // user records the queue sent in full
    CVaultIdMap contactsSent, contactIdentities;
    CVaultIdMap groupsSent, groupIdentities;
    CVaultIdMap collectedGroups;  // groups to send after the changes pass
    CKindCounts recordsSent;
    CKindCounts deletionsSent;
    CKindCounts markedNotSent;  // changed records left out as marked for deletion here
    int32_t previousOptions = 0;
    int32_t noSyncGroups = 0;
    int32_t groupsDropped = 0;
};

namespace sync_internal {

// The queue of a send run: over the sender's database and the run's sent
// records, with the run's filter, counting into the run's records-sent
// counts unless told otherwise.
class CRunQueue : public CSyncRecordQueue {
public:
    CRunQueue(CDalDatabase* database, CSyncRun& run, CSyncRecordSink* sink, CSendSelector* filter, bool counted = true)
        : CSyncRecordQueue(database, sink, &run.sentRecords), m_run(run), m_pSelector(filter) {
        SetFilter(filter);
        if (counted) SetCounts(&run.recordsSent);
    }
    using CSyncRecordQueue::PutRecord;
    // A contact or group left out because it waits here marked for deletion
    // is counted, so that the summary names it.
    int PutRecord(CDalRecord& record) override {
        const int kind = record.GetKind();
        if (m_pSelector && m_pSelector->IsExcluded(record.GetRecordIdValue(), kind))
            ++m_run.markedNotSent.m_counts[KindIndex(kind)];
        return CSyncRecordQueue::PutRecord(record);
    }

private:
    CSyncRun& m_run;
    CSendSelector* m_pSelector;
};

}  // namespace sync_internal
