#include <cstdio>
#include <sstream>

#include "exchange/change_scanner.h"
#include "exchange/exchange_session.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/sync_filter.h"
#include "exchange/sync_sender.h"
#include "exchange/sync_setup.h"
#include "exchange/user_records.h"
#include "strata/strata.h"
#include "sync_internal.h"

namespace {

// Restores the database's change-logging switch at the end of a scope.
class CChangeLoggingOff {
public:
    explicit CChangeLoggingOff(CDalDatabase* database) : m_pDatabase(database), m_nSaved(database->GetChangeLogging()) {
        (void)database->SetChangeLogging(0);
    }
    ~CChangeLoggingOff() { (void)m_pDatabase->SetChangeLogging(m_nSaved); }
    CChangeLoggingOff(const CChangeLoggingOff&) = delete;
    CChangeLoggingOff& operator=(const CChangeLoggingOff&) = delete;

private:
    CDalDatabase* m_pDatabase;
    int m_nSaved;
};

// The full scan's options from the sender's content switches.
void SetScanOptions(CChangeScanner& scanner, int histories, int activities, int privateRecords) {
    scanner.SetOption(SCAN_OWNERS, 1);
    scanner.SetOption(SCAN_HISTORIES, histories);
    scanner.SetOption(SCAN_ACTIVITIES, activities);
    scanner.SetOption(SCAN_PRIVATE, privateRecords);
    scanner.SetOption(SCAN_UNRESTRICTED_LISTS, privateRecords);
}

bool Contains(const CVaultIdArray& ids, const CVaultId& id) {
    for (const CVaultId& each : ids)
        if (each == id) return true;
    return false;
}

}  // namespace

// ------------------------------------------------------------------ the run

CSyncSender::CSyncSender(CDalDatabase* database) : m_pDatabase(database) {}

CSyncSender::CSyncSender(const CSyncSender& other) = default;

CSyncSender::~CSyncSender() = default;

void CSyncSender::CopyOptions(const CSyncSender& other) {
    m_nMode = other.m_nMode;
    m_bHistories = other.m_bHistories;
    m_bActivities = other.m_bActivities;
    m_bPrivate = other.m_bPrivate;
    m_bSince = other.m_bSince;
    if (m_bSince) m_nSinceStamp = other.m_nSinceStamp;
}

int CSyncSender::BeginPacket(CDalUser*, const CSyncPacketHeader&) { return 1; }

int CSyncSender::EndPacket() { return 1; }

const CKindCounts& CSyncSender::GetRecordsSent() const {
    static const CKindCounts none;
    return m_pRun ? m_pRun->recordsSent : none;
}

const CKindCounts& CSyncSender::GetDeletionsSent() const {
    static const CKindCounts none;
    return m_pRun ? m_pRun->deletionsSent : none;
}

int CSyncSender::Send(CDalUser* partner, CSyncRecordSink* target, const char* name) {
    ResetCancel();
    m_pRun = std::make_shared<CSyncRun>();
    m_pRun->database = m_pDatabase;
    m_pTarget = target;
    if (!partner || !m_pDatabase) return 0;

    CSyncSetup setup;
    (void)partner->GetSyncSetup(setup);  // none stored reads as a cleared set-up
    CSyncPacketHeader state;
    if (partner->GetSyncState(state) < 0) return 0;
    state.m_nFlags = 0;
    if (state.m_syncId.IsNull()) state.Reset();
    if (state.m_timeLastSend.GetValue() != 0 && (setup.m_nFlags & SYNCSETUP_SINCE_LAST_SEND))
        SetSince(1, state.m_timeLastSend.GetValue());
    const int initial = m_nMode == SYNCMODE_FULL || (m_nMode == SYNCMODE_AUTOMATIC && state.m_nSendCounter == 0);
    ++state.m_nSendCounter;
    state.m_timeLastSend = BedrockGetCurrentTime();
    state.m_secondId.Generate();

    CVaultIdArray groups;
    (void)partner->GetSyncList(groups);  // none stored reads as no groups
    if (initial) state.m_nFlags |= SYNCFLAG_INITIAL;
    if (groups.GetSize() == 0) state.m_nFlags |= SYNCFLAG_NO_SYNC_GROUPS;
    if (state.m_nLastReceived >= 1) state.m_nFlags |= SYNCFLAG_HAS_RECEIVED;
    if (!BeginPacket(partner, state)) return 0;

    CSendSelector filter(m_pDatabase);
    m_pFilter = &filter;
    filter.SetPrivateIncluded(m_bPrivate);
    struct FilterReset {
        CSendSelector*& filter;
        ~FilterReset() { filter = nullptr; }
    } filterReset{m_pFilter};

    CLastSendRecord last;
    CVaultIdArray previousGroups;
    last.SetGroupList(&previousGroups);
    m_pRun->previousOptions = last.Load(partner) ? last.GetOptions() : 0;
    m_pRun->groupsDropped = previousGroups.GetSize() != 0 && groups.GetSize() == 0;
    if (groups.GetSize() == 0) {
        m_pRun->noSyncGroups = 1;
    } else {
        m_pRun->noSyncGroups = 0;
        filter.AddGroups(groups);
        if (!initial && m_nMode != SYNCMODE_CHANGES) SendNewlyCovered(previousGroups, groups);
    }
    (void)m_pRun->recordsSent.Reset();
    (void)m_pRun->deletionsSent.Reset();

    int32_t position = 0;
    if (initial) {
        // The position is taken before the scan, so that a change another
        // process makes meanwhile goes with the next send; a record changed
        // during the scan may then travel twice, and the partner's stamps
        // settle which copy wins. The log is read once, at that position,
        // for every record's stamps and links and for the notices of
        // records already gone.
        CChangeTable changes;
        position = ReadWholeLog(state, changes);
        if (position != 0) {
            (void)FullScan(&filter, &changes);
            SendDeletionNotices(changes);
        } else if (!IsCancelled()) {
            // A log that cannot be read whole: each record reads its own
            // entries, as the scan reaches it.
            CDalChangeLog* log = m_pDatabase->GetChangeLog();
            position = log ? log->BeginSession() : 0;
            (void)FullScan(&filter);
            (void)SendDeletionsAfter(0, state);  // notices of records already gone; a failed read sends none
        }
    } else if (m_bSince) {
        position = SendChangesSince(m_nSinceStamp, state);
    } else {
        position = SendChangesAfter(state.m_nSendPosition, state);
    }

    // The packet is whole on disk before the state goes forward: a send
    // that dies before this leaves the state as it was, and the next run
    // sends the same changes again.
    if (position == 0 || IsCancelled() || !EndPacket()) return 0;
    state.m_nSendPosition = position;
    if (!state.Save(partner)) return 0;
    last.SetOptions((initial ? LASTSEND_INITIAL : 0) | (m_bHistories ? LASTSEND_HISTORIES : 0) |
                    (m_bActivities ? LASTSEND_ACTIVITIES : 0) | (m_bPrivate ? LASTSEND_PRIVATE : 0));
    last.SetGroupList(&groups);
    // The state went forward; a last-send record that cannot be stored only
    // costs the next summary its notes.
    (void)last.Save(partner);
    // Written only now, so that a failed or cancelled send leaves no note of success.
    WriteSummary(name, initial);
    return 1;
}

int CSyncSender::FullScan(CSendSelector* source, const CChangeTable* changes) {
    sync_internal::CRunQueue queue(m_pDatabase, *m_pRun, m_pTarget, m_pFilter);
    queue.SetChangeTable(changes);
    CChangeScanner scanner(*m_pDatabase, &queue);
    SetScanOptions(scanner, m_bHistories, m_bActivities, m_bPrivate);
    const CString text = LoadModuleString(m_nDirection == 1 ? IDS_EXCHANGE_RECEIVING : IDS_EXCHANGE_SENDING);
    scanner.SetProgressText(text);
    if (source) {
        source->SetProgressText(text);
        return source->SendAll(scanner);
    }
    const int answer = scanner.ScanAll();
    (void)scanner.FlushPending();
    return answer;
}

void CSyncSender::SendNewlyCovered(const CVaultIdArray& previous, const CVaultIdArray& current) {
    CVaultIdMap newGroups, newContacts, covered;
    for (const CVaultId& group : current)
        if (!Contains(previous, group)) newGroups.Add(group);
    CollectGroupsContactIds(m_pDatabase, previous, covered);
    CVaultIdMap members;
    CollectGroupsContactIds(m_pDatabase, current, members);
    for (POSITION pos = members.GetStartPosition(); pos;) {
        CVaultId contact;
        BYTE unused;
        members.GetNextAssoc(pos, contact, unused);
        if (!covered.Contains(contact)) newContacts.Add(contact);
    }
    if (newGroups.IsEmpty() && newContacts.IsEmpty()) return;
    // A source over just these records, so that they go whole although
    // the send is one of changes.
    class CNewlyCovered : public CSyncSelector {
    public:
        using CSyncSelector::CSyncSelector;
    } source(m_pDatabase, &newContacts, &newGroups);
    sync_internal::CRunQueue queue(m_pDatabase, *m_pRun, m_pTarget, m_pFilter);
    CChangeScanner scanner(*m_pDatabase, &queue);
    SetScanOptions(scanner, m_bHistories, m_bActivities, m_bPrivate);
    source.SetProgressText(LoadModuleString(m_nDirection == 1 ? IDS_EXCHANGE_RECEIVING : IDS_EXCHANGE_SENDING));
    (void)source.SendAll(scanner);
    (void)scanner.FlushPending();
}

CString CSyncSender::FormatSummary(const char* name, int initial) const {
    CString head = LoadModuleString(initial ? IDS_EXCHANGE_INITIAL_SEND : IDS_EXCHANGE_SENT_CHANGES);
    (void)BedrockSubstitute(head, "$s", name ? name : "");
    std::ostringstream text;
    text << static_cast<const char*>(head);
    const CKindCounts& records = GetRecordsSent();
    const CKindCounts& deletions = GetDeletionsSent();
    bool any = false;
    if (records.Total() != 0) {
        text << "\r\n" << LoadModuleString(IDS_EXCHANGE_RECORDS_SENT).GetString();
        (void)records.WriteText(text);
        any = true;
    }
    if (deletions.Total() != 0) {
        text << "\r\n" << LoadModuleString(IDS_EXCHANGE_DELETIONS).GetString();
        (void)deletions.WriteText(text);
        any = true;
    }
    if (!any) text << LoadModuleString(IDS_EXCHANGE_ZERO_RECORDS).GetString();
    if (m_pRun && m_pRun->markedNotSent.Total() != 0) {
        text << "\r\n" << LoadModuleString(IDS_EXCHANGE_MARKED_NOT_SENT).GetString();
        (void)m_pRun->markedNotSent.WriteText(text);
    }
    if (!initial) {
        const int32_t previous = m_pRun ? m_pRun->previousOptions : 0;
        const struct {
            int32_t on, bit, textId;
        } notes[] = {{m_bHistories, LASTSEND_HISTORIES, IDS_EXCHANGE_HISTORIES_NOT_SENT},
                     {m_bActivities, LASTSEND_ACTIVITIES, IDS_EXCHANGE_ACTIVITIES_NOT_SENT},
                     {m_bPrivate, LASTSEND_PRIVATE, IDS_EXCHANGE_PRIVATE_NOT_SENT}};
        for (const auto& note : notes)
            if (note.on && !(previous & note.bit)) text << "\r\n" << LoadModuleString(note.textId).GetString();
    }
    return CString(text.str().c_str());
}

void CSyncSender::WriteSummary(const char* name, int initial) {
    if (!m_pDatabase) return;
    const CString text = FormatSummary(name, initial);
    // Not logged, so that the entry is not sent back.
    CChangeLoggingOff off(m_pDatabase);
    WriteExchangeHistory(m_pDatabase, HIST_SENT_SYNC, text);  // the record layer reports a failure
}

// ------------------------------------------------------------------ the file sender

CSyncFileSender::CSyncFileSender(CDalDatabase* database)
    : CSyncSender(database), m_pWriter(std::make_shared<CSyncPacketWriter>(database)) {}

CSyncFileSender::CSyncFileSender(const CSyncFileSender& other) = default;

CSyncFileSender::~CSyncFileSender() = default;

int CSyncFileSender::BeginPacket(CDalUser* user, const CSyncPacketHeader& state) {
    return m_pWriter->WriteHead(user, state);
}

int CSyncFileSender::EndPacket() {
    // TAG_END, then the file flushed, synced and renamed into place.
    m_bPublished = m_pWriter->WriteEnd() && m_pWriter->GetOutput().Close();
    return m_bPublished;
}

int CSyncFileSender::SendToFile(CDalUser* user, const char* path) {
    return user ? SendToFile(user->GetName(), path) : 0;
}

int CSyncFileSender::SendToFile(uint32_t since, CDalUser* user, const char* path) {
    SetSince(1, since);
    return SendToFile(user, path);
}

int CSyncFileSender::SendToFile(const CString& userName, const char* path) {
    ResetCancel();
    m_bPublished = 0;
    if (!m_pDatabase || !path) return 0;
    CProgressScope scope(m_pDatabase);
    CSyncFileOutput& output = m_pWriter->GetOutput();
    output.ClearError();
    if (!output.Open(path)) return 0;
    int result = 0;
    // The users are read again by the log's definition edit, so the partner
    // is looked up after it.
    if (EnsureTransactionLog(m_pDatabase, HIST_SENT_SYNC)) {
        if (CDalUser* user = FindSyncUser(m_pDatabase, userName)) {
            CSyncSetup setup;
            (void)user->GetSyncSetup(setup);  // none stored reads as a cleared set-up
            m_pWriter->SetSendDropDowns((setup.m_nFlags & SYNCSETUP_DEFINITIONS) != 0);
            SetMode((setup.m_nFlags & SYNCSETUP_FULL_SEND) ? SYNCMODE_FULL : SYNCMODE_CHANGES);
            SetSendPrivate((setup.m_nFlags & SYNCSETUP_PRIVATE) != 0);
            result = Send(user, m_pWriter.get(), userName);
        }
    }
    // A run that failed before its end left only the temporary file; one
    // that failed after publishing (the state could not be stored) takes
    // its packet back, so that no packet is out that the state does not know.
    const BOOL published = result == 0 && m_bPublished;
    output.Discard();
    if (published) (void)std::remove(path);
    m_bPublished = 0;
    return result;
}
