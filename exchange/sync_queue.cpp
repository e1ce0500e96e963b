/*
 * Carries records from a walk over one database to a sink, and supplies the sink that applies them
 * straight to a second open database. The queue drops what may not travel, gathers a record's
 * change entries and hands both on, while the sent map shared with its creator decides which
 * contacts and links are left out. The direct sink is itself a receive session: constructing it
 * opens the receive, and each write becomes a session call. A record must be written before its
 * links, since these attach to the session's current record.
 */
#include "exchange/sync_queue.h"

#include "exchange/sync_filter.h"
#include "session_handlers.h"
#include "strata/strata.h"

// ------------------------------------------------------------------ the queue

CSyncRecordQueue::CSyncRecordQueue(CDalDatabase* database, CSyncRecordSink* sink, CVaultIdMap* sent)
    : m_pDatabase(database), m_pSink(sink), m_pSent(sent) {}

// A record held back still answers 1, so the answer does not tell whether it went.
int CSyncRecordQueue::PutRecord(CDalRecord& record) {
    if (m_pFilter && !m_pFilter->ShouldSendRecord(record)) return 1;
    if (!IsSendableRecord(record)) return 1;
    return SendRecordChanges(record);
}

int CSyncRecordQueue::SendRecordChanges(CDalRecord& record) {
    const int kind = record.GetKind();
    if (kind != KIND_CONTACT && kind != KIND_GROUP && kind != KIND_EMAIL && kind != KIND_ACTIVITY &&
        kind != KIND_HISTORY)
        return 1;
    const CVaultId id = record.GetRecordIdValue();
    // Only contacts are checked against the map; a group or activity whose id is in it goes again.
    if (kind == KIND_CONTACT && m_pSent && m_pSent->Contains(id)) return 1;
    const int tableCode = CDalChangeLog::GetTableIndex(kind);
    if (m_pTable) {
        (void)m_pTable->Fill(m_changes, tableCode, id);
    } else {
        CDalChangeLog* log = m_pDatabase ? m_pDatabase->GetChangeLog() : nullptr;
        // Without a log the record goes without stamps or links.
        (void)m_changes.Load(log, tableCode, id.GetText());
    }
    if (m_pSink) (void)m_pSink->WriteRecord(&record, m_changes);  // the sink keeps its own error
    // Counts records handed over, even if the sink failed on them.
    if (m_pCounts) ++m_pCounts->m_counts[KindIndex(kind)];
    return 1;
}

// Mere presence in the map drops the link, whatever the entry's switch says.
int CSyncRecordQueue::AddActivityContact(const CVaultId& contact) {
    if (m_pSent && m_pSent->Contains(contact)) return 1;
    if (m_pSink) (void)m_pSink->WriteContactLink(contact.GetText());
    return 1;
}

int CSyncRecordQueue::AddGroupMember(const CVaultId& contact) {
    // Here the switch must be on as well: a contact mapped to 1 is dropped, but a user record,
    // added with its switch off, still gets its group link.
    BYTE sentSwitch = 0;
    if (m_pSent && m_pSent->Lookup(contact, sentSwitch) && sentSwitch) return 1;
    if (m_pSink) (void)m_pSink->WriteGroupLink(contact.GetText());
    return 1;
}

int CSyncRecordQueue::PutUserRecord(CContactRecord& record) {
    const int answer = SendRecordChanges(record);
    // Added only after sending, because SendRecordChanges skips contacts already in the map; a
    // second call for the same user therefore sends nothing.
    if (m_pSent) m_pSent->Add(record.GetRecordIdValue());
    return answer;
}

// ------------------------------------------------------------------ the direct sink

namespace {

CVaultId IdOf(const char* text) {
    CVaultId id;
    id.SetKey(text);
    return id;
}

CExchangeNotice Notice(int kind, const CVaultId& id, uint32_t stamp, const COccurrenceInfo* occurrence) {
    CExchangeNotice notice;
    notice.kind = kind;
    // Keeps a pointer, so the caller's id must outlive the notice.
    notice.id = &id;
    notice.stamp = CBedrockTimeStamp(stamp);
    notice.occurrence = occurrence;
    return notice;
}

}  // namespace

CDirectRecordSink::CDirectRecordSink(CDalDatabase* receiving, const CVaultId& sender)
    : CExchangeSession(receiving),
      m_pReceiving(receiving),
      m_pReceivingLog(receiving ? receiving->GetChangeLog() : nullptr) {
    // Without a change log no bracket opens; the records are applied all the same.
    (void)BeginReceive(sender);
    (void)SetSyncMode(1);
    (void)SetReceiveCallback(&m_callback);
}

CDirectRecordSink::~CDirectRecordSink() {
    // The core may outlive this object (a copy of the session made from it).
    (void)SetReceiveCallback(nullptr);
}

int CDirectRecordSink::Callback::ConfirmUpdate(CDalRecord&, CRecordSource&) { return RECEIVE_UPDATE; }

int CDirectRecordSink::Callback::ChooseDuplicate(CDalRecordList& matches, CRecordSource&, CVaultId& chosen) {
    const CVaultId first = FirstIdOf(matches);
    if (!first.IsNull()) chosen = first;
    // With two matches already present, the incoming contact becomes a third record.
    return RECEIVE_ADD_NEW;
}

int CDirectRecordSink::WriteRecord(CDalRecord* record, const CChangeCollector& changes) {
    if (!record) return 0;
    const int kind = record->GetKind();
    CDalRecordSource source(record);
    // A refused record is the session's to count; the links below find no
    // current record then.
    (void)ReceiveRecord(source, kind, &changes.GetFieldStamps());
    const CIdLinkMap& links = changes.GetLinks();
    // Each link change carries its own stamp and its added flag, so removals travel the same way
    // as additions.
    for (POSITION pos = links.GetStartPosition(); pos;) {
        CVaultId linked;
        CIdLinkChange change;
        links.GetNextAssoc(pos, linked, change);
        CExchangeNotice notice = Notice(kind, linked, change.stamp, nullptr);
        notice.flag = change.added;
        (void)ReceiveLinkNotice(notice);  // answers 1
    }
    return 1;
}

int CDirectRecordSink::WriteDeletion(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) {
    if (!id) return 0;
    const CVaultId record = IdOf(id);
    return ReceiveDeletion(Notice(kind, record, stamp, occurrence));
}

int CDirectRecordSink::WriteOccurrence(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) {
    if (!id) return 0;
    const CVaultId record = IdOf(id);
    return ReceiveOccurrenceChange(Notice(kind, record, stamp, occurrence));
}

int CDirectRecordSink::WriteGroupLink(const char* id) { return id ? AddGroupMember(IdOf(id)) : 0; }

int CDirectRecordSink::WriteContactLink(const char* id) { return id ? AddActivityContact(IdOf(id)) : 0; }

// Stores nothing from the record; it only looks up its counterpart, and answers 1 whether or not
// one is found.
int CDirectRecordSink::WriteLinkedRecord(CDalRecord* record) {
    if (!record) return 0;
    CDalRecordSource source(record);
    (void)LocateRecord(source, record->GetKind());  // an identity not found here locates nothing
    return 1;
}
