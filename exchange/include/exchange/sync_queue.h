#pragma once
// Between a record walk and a CSyncRecordSink: CSyncRecordQueue is the record
// target a change scanner (or a send pass) feeds, handing each record to the
// sink with what the transaction log says about it; CDirectRecordSink is the
// sink that skips the packet and applies everything at once to a second
// database through an exchange session.
#include "exchange/change_collector.h"
#include "exchange/exchange_session.h"
#include "exchange/item_records.h"
#include "exchange/record_writers.h"
#include "exchange/sync_packet.h"

class CDalChangeLog;
class CDalDatabase;
class CSendSelector;

class CSyncRecordQueue : public CRecordTarget {
public:
    // The sent-record map may be null; the queue reads it and only
    // PutUserRecord adds to it.
    CSyncRecordQueue(CDalDatabase* database, CSyncRecordSink* sink, CVaultIdMap* sent);
    CSyncRecordQueue(const CSyncRecordQueue&) = delete;
    CSyncRecordQueue& operator=(const CSyncRecordQueue&) = delete;

    // Counted per kind index when given.
    void SetCounts(CKindCounts* counts) { m_pCounts = counts; }
    // A record this refuses is skipped.
    void SetFilter(CSendSelector* filter) { m_pFilter = filter; }
    // Each record's log entries are looked up in the table, read from the
    // log once for the whole walk, instead of being read for the record.
    void SetChangeTable(const CChangeTable* table) { m_pTable = table; }

    // Skips (answering 1) a record the filter refuses and a notes/history
    // entry that never travels; the others go through SendRecordChanges.
    using CRecordTarget::PutRecord;
    int PutRecord(CDalRecord& record) override;
    int WantsKind(int) override { return 1; }
    // The attendee's link, unless the contact is in the sent map at all.
    int AddActivityContact(const CVaultId& contact) override;
    // The member's link, unless the contact's entry in the sent map is switched on.
    int AddGroupMember(const CVaultId& contact) override;
    // The user record through SendRecordChanges; its id then joins the sent map.
    int PutUserRecord(CContactRecord& record) override;
    // The record of the five kinds with its log entries to the sink, and
    // counted; a contact already in the sent map is passed over. 1 whatever
    // the sink said: the sink keeps its own error.
    virtual int SendRecordChanges(CDalRecord& record);

private:
    CDalDatabase* m_pDatabase;
    CSyncRecordSink* m_pSink;
    CChangeCollector m_changes;
    CKindCounts* m_pCounts = nullptr;
    CSendSelector* m_pFilter = nullptr;
    const CChangeTable* m_pTable = nullptr;
    CVaultIdMap* m_pSent;
};

// A sink whose records go straight into the receiving database. The session
// is made over that database with its receive bracket open for the sender's
// id, in sync mode, with a callback that updates a matched record and adds a
// record that matches several as new. Closing the bracket (EndReceive, which
// writes the summary) is the caller's business.
class CDirectRecordSink : public CSyncRecordSink, public CExchangeSession {
public:
    CDirectRecordSink(CDalDatabase* receiving, const CVaultId& sender);
    ~CDirectRecordSink() override;
    // The session holds the address of this object's callback.
    CDirectRecordSink(const CDirectRecordSink&) = delete;
    CDirectRecordSink& operator=(const CDirectRecordSink&) = delete;

    // The record with the collector's field stamps, then one link notice per
    // link of the collector. 1 (0 without a record).
    int WriteRecord(CDalRecord* record, const CChangeCollector& changes) override;
    int WriteDeletion(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) override;
    int WriteOccurrence(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) override;
    // The session's AddGroupMember / AddActivityContact, with their answers.
    int WriteGroupLink(const char* id) override;
    int WriteContactLink(const char* id) override;
    // Located in the receiving database (LocateRecord). 1 (0 without a record).
    int WriteLinkedRecord(CDalRecord* record) override;

    CDalDatabase* GetReceivingDatabase() const { return m_pReceiving; }

private:
    class Callback : public CReceiveCallback {
    public:
        int ConfirmUpdate(CDalRecord& local, CRecordSource& incoming) override;
        int ChooseDuplicate(CDalRecordList& matches, CRecordSource& incoming, CVaultId& chosen) override;
    };

    CDalDatabase* m_pReceiving;
    CDalChangeLog* m_pReceivingLog;
    Callback m_callback;
};
