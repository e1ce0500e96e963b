#pragma once
// The send run of a synchronisation: for one partner user it decides between
// a full (initial) send and a send of changes, hands the records, deletion
// notices and links to a CSyncRecordSink, advances the partner's stored
// state and last-send record, and writes a summary into the notes/history.
// A changes send reads the transaction log from where the previous send
// stopped (or from a point in time), record by record. CSyncFileSender is
// the run whose sink is a sync packet file.
#include <cstdint>
#include <memory>

#include "exchange/record_writers.h"
#include "exchange/sync_packet.h"
#include "mfc/cstring.h"

class CChangeCollector;
class CChangeTable;
class CDalChangeLog;
class CDalDatabase;
class CDalRecord;
class CDalRecordList;
class CDalUser;
class CSendSelector;
struct CSyncRun;

// Send modes.
enum : int {
    SYNCMODE_AUTOMATIC = 0,  // full the first time, then changes
    SYNCMODE_FULL = 1,
    SYNCMODE_CHANGES = 2,
};

class CSyncSender {
public:
    explicit CSyncSender(CDalDatabase* database);
    // Copies every member; the copy shares the other's last run (its counts),
    // which goes with the last sender holding it. A run of either sender
    // starts a run of its own.
    CSyncSender(const CSyncSender& other);
    CSyncSender& operator=(const CSyncSender&) = delete;
    virtual ~CSyncSender();

    // One send to the partner through the target; 1 when the packet was
    // completed and the partner's state saved. On 0 the stored state and
    // last-send record are as before, so the next send repeats the packet
    // number, and no summary is written.
    int Send(CDalUser* partner, CSyncRecordSink* target, const char* name);
    virtual int BeginPacket(CDalUser* user, const CSyncPacketHeader& state);
    virtual int EndPacket();
    // "Initial send to <name>: ..." / "Sent changes to <name>: ..." with the
    // counts, as a notes/history entry of type 51 written without change
    // logging.
    void WriteSummary(const char* name, int initial);
    // The summary's text.
    CString FormatSummary(const char* name, int initial) const;
    void CopyOptions(const CSyncSender& other);

    void SetMode(int mode) { m_nMode = mode; }
    int GetMode() const { return m_nMode; }
    void SetSendHistories(int on) { m_bHistories = on; }
    void SetSendActivities(int on) { m_bActivities = on; }
    void SetSendPrivate(int on) { m_bPrivate = on; }
    int GetSendPrivate() const { return m_bPrivate; }
    // Changes by time instead of by log position.
    void SetSince(int on, uint32_t stamp) {
        m_bSince = on;
        if (on) m_nSinceStamp = stamp;
    }
    void SetSince(uint32_t stamp) { SetSince(1, stamp); }
    void ClearSince() { m_bSince = 0; }
    int GetSince() const { return m_bSince; }
    uint32_t GetSinceStamp() const { return m_nSinceStamp; }
    // 0 sending, 1 receiving: only the progress texts differ.
    void SetDirection(int direction) { m_nDirection = direction; }
    void SetReceiving() { m_nDirection = 1; }
    int GetDirection() const { return m_nDirection; }

    // --- the changes and deletions passes
    // The new log position, 0 on failure or cancel. Without a change log
    // SendChangesAfter answers the position unchanged, SendChangesSince 0.
    int SendChangesAfter(int32_t position, const CSyncState& state);
    int SendChangesSince(uint32_t stamp, const CSyncState& state);
    int SendChanges(CDalChangeLog* log);
    int SendDeletionsAfter(int32_t position, const CSyncState& state);
    int SendDeletions(CDalChangeLog* log);
    void SendRecordChanges(const CVaultId& id, CChangeCollector& changes, CDalRecord& record);
    void SendDeletionNotices(const CVaultId& id, const CChangeCollector& changes, int kind);
    // A contact in full, at most once per run.
    void SendContact(const CVaultId& id);
    // A linked record's identity, at most once per run and never after the
    // record went in full: 0 for the null id or a record the filter keeps
    // from the partner (when asked to check), else 1.
    int SendContactIdentity(const CVaultId& id, int checkFilter);
    int SendGroupIdentity(const CVaultId& id, int checkFilter);
    void SendUserContacts(CDalRecord& record);
    void SendLinkedContacts(CChangeCollector& changes, int isGroup);
    void SendDependents(CDalRecord& record);
    void SendDependentsIfVisible(CDalRecord& record, const CChangeCollector& changes);
    void SendNewMembers(CDalRecord& group, const CChangeCollector& changes);
    void SendCollectedGroups();

    // --- records and lists handed in during a run (from BeginPacket or
    // EndPacket of a derived sender); outside a run they send nothing and
    // answer 0.
    // The record through a queue of the run (its filter, its sent records,
    // counted): 1.
    int SendRecord(CDalRecord& record);
    // SendRecord for every record of the list: the walk's answer.
    int SendList(CDalRecordList& list);
    // Every activity of an activity list followed by its link to the
    // contact, or every group of a group list followed by the contact's
    // membership; other lists send nothing. 1.
    int SendLinkedRecords(CDalRecordList& list, const CVaultId& contact);
    // The link of every contact of the list whose identity may go to the
    // partner: as an attendee of the activity just sent, or as a member of
    // the group just sent. The walk's answer.
    int SendActivityContacts(CDalRecordList& contacts);
    int SendGroupMembers(CDalRecordList& contacts);

    // The counts of the last run (records sent, deletions sent), by kind index.
    const CKindCounts& GetRecordsSent() const;
    const CKindCounts& GetDeletionsSent() const;

protected:
    CDalDatabase* m_pDatabase;

private:
    int SendIdentity(int kind, const CVaultId& id, int checkFilter);
    // Without a table each record reads its own log entries.
    int FullScan(CSendSelector* source, const CChangeTable* changes = nullptr);
    // Every entry of the log into the table, in one read that ends a session:
    // the session's position, 0 on failure or cancel.
    int ReadWholeLog(const CSyncState& state, CChangeTable& changes);
    // The deletion notices of the records of the table that are gone.
    void SendDeletionNotices(const CChangeTable& changes);
    void SendNewlyCovered(const CVaultIdArray& previous, const CVaultIdArray& current);
    int SendMemberLinks(CDalRecordList& contacts, bool groupLinks);
    void SendLinkedActivities(const CVaultIdMap& activities, const CVaultId& contact);
    int ReadPass(CDalChangeLog* log, bool deletions);
    void FinishRecord(int group, CChangeCollector& changes, bool deletions);

    CSyncRecordSink* m_pTarget = nullptr;
    CSendSelector* m_pFilter = nullptr;
    int32_t m_nMode = SYNCMODE_AUTOMATIC;
    int32_t m_bHistories = 1;
    int32_t m_bActivities = 1;
    int32_t m_bPrivate = 1;
    int32_t m_bSince = 0;
    uint32_t m_nSinceStamp = 0;
    int32_t m_nDirection = 0;
    std::shared_ptr<CSyncRun> m_pRun;
};

class CSyncFileSender : public CSyncSender {
public:
    explicit CSyncFileSender(CDalDatabase* database);
    // The copy shares the other's packet writer (and so its file).
    CSyncFileSender(const CSyncFileSender& other);
    ~CSyncFileSender() override;

    void SetSendDropDowns(int on) { m_pWriter->SetSendDropDowns(on); }
    // Writes a packet for the partner user to the path: 1 when it is
    // complete. The packet is written beside the path and renamed into place
    // whole, synced, before the partner's state goes forward; a send that
    // fails or dies leaves no part of a packet under the path.
    int SendToFile(const CString& userName, const char* path);
    int SendToFile(CDalUser* user, const char* path);
    // The changes since the stamp.
    int SendToFile(uint32_t since, CDalUser* user, const char* path);

    int BeginPacket(CDalUser* user, const CSyncPacketHeader& state) override;
    int EndPacket() override;

    CSyncPacketWriter& GetWriter() { return *m_pWriter; }

private:
    std::shared_ptr<CSyncPacketWriter> m_pWriter;
    int32_t m_bPublished = 0;  // this run's packet is under its path
};
