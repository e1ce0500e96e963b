// The exchange session: its core's life, options, the receive bracket, the
// dispatch of records and notices to the handlers, the receive summary and
// the module's history-entry writer; the per-kind record set and the field
// pairs of another table.
#include "exchange/exchange_session.h"

#include <new>
#include <sstream>
#include <string>

#include "exchange/change_collector.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "session_handlers.h"
#include "strata/strata.h"

// ------------------------------------------------------------ record set

namespace {

// Fills the set's own pointer through the reference, so the first request makes the record and
// later ones get the same object back. When the allocation fails, the slot stays null, null is
// returned, and the next request tries again.
template <class TRecord>
CDalRecord* Made(TRecord*& held, CDalDatabase* database) {
    if (!held) held = new (std::nothrow) TRecord(database);
    return held;
}

// Guards the KindIndex lookup in GetReceivedCount, so that a kind outside these five never reaches
// the counter array.
bool IsKnownKind(int kind) {
    return kind == KIND_CONTACT || kind == KIND_ACTIVITY || kind == KIND_HISTORY || kind == KIND_EMAIL ||
           kind == KIND_GROUP;
}

}  // namespace

CKindRecordSet::CKindRecordSet(CDalDatabase* database, int kind) : m_pDatabase(database) { (void)Select(kind); }

CKindRecordSet::~CKindRecordSet() { Clear(); }

// An unknown kind leaves the current record as it was and returns it, so a non-null answer does
// not prove that the kind was accepted. After Select(KIND_CONTACT), Select(99) still returns the
// contact record. A caller that takes kinds from outside has to compare GetKind with the kind it
// asked for, as ReceiveDeletion does.
CDalRecord* CKindRecordSet::Select(int kind) {
    switch (kind) {
        case KIND_CONTACT: m_pCurrent = Made(m_pContact, m_pDatabase); break;
        case KIND_ACTIVITY: m_pCurrent = Made(m_pActivity, m_pDatabase); break;
        case KIND_HISTORY: m_pCurrent = Made(m_pHistory, m_pDatabase); break;
        case KIND_EMAIL: m_pCurrent = Made(m_pEmail, m_pDatabase); break;
        case KIND_GROUP: m_pCurrent = Made(m_pGroup, m_pDatabase); break;
        default: break;
    }
    return m_pCurrent;
}

// Deletes the five records the set owns, so pointers handed out by Select are dead afterwards.
// m_pCurrent is only an alias of one of the five, which is why it is set to null but not deleted.
void CKindRecordSet::Clear() {
    delete m_pContact;
    delete m_pGroup;
    delete m_pHistory;
    delete m_pEmail;
    delete m_pActivity;
    m_pContact = nullptr;
    m_pGroup = nullptr;
    m_pHistory = nullptr;
    m_pEmail = nullptr;
    m_pActivity = nullptr;
    m_pCurrent = nullptr;
}

void CKindRecordSet::Renew() {
    if (!m_pCurrent) return;
    // The kind has to be read before Clear, which deletes the record m_pCurrent points at. Only
    // this kind is made again at once; the others come back when Select next asks for them.
    const int kind = m_pCurrent->GetKind();
    Clear();
    (void)Select(kind);
}

// ------------------------------------------------------------ core

CExchangeSessionCore::CExchangeSessionCore(CDalDatabase* db) : database(db), startTime(BedrockGetCurrentTime()) {
    // The handlers receive a pointer to a core that is still being built. All five must exist
    // before the loop below, which uses the result of HandlerOf without a null test.
    groups = std::make_unique<CContactGroupHandler>(this, KIND_GROUP);
    contacts = std::make_unique<CContactGroupHandler>(this, KIND_CONTACT);
    histories = std::make_unique<CHistoryHandler>(this);
    emails = std::make_unique<CEmailHandler>(this);
    activities = std::make_unique<CActivityHandler>(this);
    for (int kind : {KIND_GROUP, KIND_CONTACT, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY})
        HandlerOf(kind)->LoadDefaultPairs();
    // Deletions and occurrence changes have a set each, so selecting a kind for one sort of notice
    // does not move the current record of the other.
    deletionRecords = std::make_unique<CKindRecordSet>(db, KIND_CONTACT);
    occurrenceRecords = std::make_unique<CKindRecordSet>(db, KIND_CONTACT);
    for (CContactGroupHandler* handler : {contacts.get(), groups.get()}) {
        CVaultFieldList duplicates;
        if (const CDalTableDef* table = db ? db->GetTableDef(handler->GetKind()) : nullptr)
            (void)table->GetDuplicateFields(duplicates);  // a table without the check matches by id only
        // Set even when the list is empty, as it is without a database or without a definition for
        // the kind.
        handler->SetMatchFields(duplicates);
    }
    // The current user is the default owner until SetDefaultOwner names another; without a user
    // the default stays unset here.
    CDalUser* user = db ? db->GetCurrentUser() : nullptr;
    if (user) defaultOwner = user->GetUniqueId();
    if (db) {
        // No Field Changed entries and no messages while records are received.
        savedHistoryLogging = db->GetHistoryLogging();
        (void)db->SetHistoryLogging(0);
        // Both settings are read before they are switched off, because the destructor puts the
        // saved values back. They therefore stay off for the whole life of the core, not just
        // between BeginReceive and EndReceive.
        savedMessages = db->MessagesEnabled();
        (void)db->EnableMessages(FALSE);
    }
    ResetCancel();
}

CExchangeSessionCore::~CExchangeSessionCore() {
    // Open groups and activities are closed first, while the handlers, the change log and the
    // quiet database settings are all still in place.
    CloseOpenRecords();
    // EndReceive sets changeLog to null, so this branch serves a receive that was begun but not
    // ended. Change logging, which BeginReceive switched off, is switched on again here.
    if (changeLog && database) {
        (void)database->SetChangeLogging(1);
        (void)changeLog->End();  // the log records its own failure
        changeLog = nullptr;
    }
    if (database) {
        (void)database->SetHistoryLogging(savedHistoryLogging);
        (void)database->EnableMessages(savedMessages);
    }
    // Released by hand in the destructor's body, so the handlers, which were given a pointer to
    // this core, go while its other members still exist, whatever order those are declared in.
    deletionRecords.reset();
    occurrenceRecords.reset();
    activities.reset();
    emails.reset();
    histories.reset();
    contacts.reset();
    groups.reset();
}

// Returns null for an unknown kind. The casts to CContactGroupHandler elsewhere rely on the
// contact and group cases returning objects of that class.
CKindHandler* CExchangeSessionCore::HandlerOf(int kind) {
    switch (kind) {
        case KIND_CONTACT: return contacts.get();
        case KIND_ACTIVITY: return activities.get();
        case KIND_HISTORY: return histories.get();
        case KIND_EMAIL: return emails.get();
        case KIND_GROUP: return groups.get();
        default: return nullptr;
    }
}

// Works once per core: the first record or notice replaces the time taken at construction and
// clears writeFailed, and later calls change nothing. A session made at 10:00 whose first record
// comes at 10:05 starts at 10:05.
void CExchangeSessionCore::TakeStartStamp() {
    if (started) return;
    started = 1;
    startTime = BedrockGetCurrentTime();
    writeFailed = 0;
}

// Groups and activities are the kinds that take links after the record itself, through
// AddGroupMember and AddActivityContact, so they may still be open when the next record or the end
// arrives.
void CExchangeSessionCore::CloseOpenRecords() {
    if (groups) groups->CloseOpen();
    if (activities) activities->CloseOpen();
}

// ------------------------------------------------------------ session

CExchangeSession::CExchangeSession(CDalDatabase* database)
    : m_pCore(std::make_shared<CExchangeSessionCore>(database)) {}

CExchangeSession::CExchangeSession(CDalDatabase* database, CReceiveCallback* callback) : CExchangeSession(database) {
    m_pCore->receiveCallback = callback;
}

// Copies share one core through the shared pointer: options, counts and an open receive seen
// through one are the same through the other. The core's destructor, which restores the database
// settings, runs when the last copy goes.
CExchangeSession::CExchangeSession(const CExchangeSession& other) : CRecordReceiver(), m_pCore(other.m_pCore) {}

// Letting go of the former core can destroy it, if this was its last owner; its open records are
// then closed and its database settings restored during the assignment.
CExchangeSession& CExchangeSession::operator=(const CExchangeSession& other) {
    m_pCore = other.m_pCore;
    return *this;
}

CExchangeSession::~CExchangeSession() = default;

CDalDatabase* CExchangeSession::GetDatabase() const { return m_pCore->database; }

// The callback and option setters here return the value just stored, not the one it replaces, so a
// caller that wants to restore the old one must keep it itself.
CReceiveCallback* CExchangeSession::SetReceiveCallback(CReceiveCallback* callback) {
    return m_pCore->receiveCallback = callback;
}
CDeleteCallback* CExchangeSession::SetDeleteCallback(CDeleteCallback* callback) {
    return m_pCore->deleteCallback = callback;
}
CReviewCallback* CExchangeSession::SetReviewCallback(CReviewCallback* callback) {
    return m_pCore->reviewCallback = callback;
}
int CExchangeSession::SetSyncMode(int on) { return m_pCore->syncMode = on; }
int CExchangeSession::SetAddAsNew(int on) { return m_pCore->addAsNew = on; }
int CExchangeSession::SetPublicOnly(int on) { return m_pCore->publicOnly = on; }
int CExchangeSession::SetFullPacket(int on) { return m_pCore->fullPacket = on; }
void CExchangeSession::SetDefaultOwner(const CVaultId& id) { m_pCore->defaultOwner = id; }

int CExchangeSession::SetRules(int kind, int conflictRule, int unmatchedRule) {
    CKindHandler* handler = m_pCore->HandlerOf(kind);
    return handler ? handler->SetRules(conflictRule, unmatchedRule) : 0;
}

// Writes the conflict rule to rules[0] and the unmatched rule to rules[1], and returns the latter.
// For an unknown kind the array is left untouched, so its contents mean nothing unless the caller
// filled it beforehand.
int CExchangeSession::GetRules(int kind, int32_t rules[2]) const {
    CKindHandler* handler = m_pCore->HandlerOf(kind);
    if (!handler) return 0;
    rules[0] = handler->GetConflictRule();
    rules[1] = handler->GetUnmatchedRule();
    return rules[1];
}

// Only contacts and groups have a settable field map. For other kinds the pairs are ignored, and
// the kind is returned either way, so the answer does not tell whether a map was taken.
int CExchangeSession::SetFieldMap(int kind, const CFieldPairArray& pairs) {
    if (kind == KIND_CONTACT) m_pCore->contacts->SetFieldIds(pairs);
    if (kind == KIND_GROUP) m_pCore->groups->SetFieldIds(pairs);
    return kind;
}

int CExchangeSession::SetFieldMap(int kind, const CVaultFieldList& sources, const CVaultFieldList& targets) {
    CFieldPairArray pairs;
    pairs.AddLists(sources, targets, TRUE);
    return SetFieldMap(kind, pairs);
}

void CExchangeSession::SetContactFieldMap(const CFieldPairArray& pairs) { (void)SetFieldMap(KIND_CONTACT, pairs); }
void CExchangeSession::SetGroupFieldMap(const CFieldPairArray& pairs) { (void)SetFieldMap(KIND_GROUP, pairs); }
void CExchangeSession::SetContactMatchFields(const CVaultFieldList& ids) { m_pCore->contacts->SetMatchFields(ids); }
void CExchangeSession::SetGroupMatchFields(const CVaultFieldList& ids) { m_pCore->groups->SetMatchFields(ids); }
CIdTranslationMap& CExchangeSession::GetContactIdMap() { return m_pCore->contacts->GetIdMap(); }
CIdTranslationMap& CExchangeSession::GetGroupIdMap() { return m_pCore->groups->GetIdMap(); }
int CExchangeSession::GetCurrentContactId(CVaultId& out) { return m_pCore->contacts->GetCurrent(out); }

int CExchangeSession::GetReceivedCount(int kind) const {
    return IsKnownKind(kind) ? m_pCore->received.m_counts[KindIndex(kind)] : 0;
}

// This count is kept by the handler, unlike the received count, which ReceiveRecord raises in the
// core before the handler has decided anything.
int CExchangeSession::GetUpdatedCount(int kind) const {
    CKindHandler* handler = m_pCore->HandlerOf(kind);
    return handler ? handler->GetWritten() : 0;
}

// ------------------------------------------------------------ receiving

int CExchangeSession::BeginReceive(const CVaultId& sender) {
    CExchangeSessionCore& core = *m_pCore;
    // A receive that is already open is left as it is, with its sender and log, and the answer is
    // 0, as it is without a database.
    if (core.changeLog || !core.database) return 0;
    CDalChangeLog* log = core.database->GetChangeLog();
    if (!log) return 0;
    // The handlers write the entries themselves, with the sender's stamps.
    (void)core.database->SetChangeLogging(0);
    // A non-null changeLog is what marks the receive as open. The notice methods log through it,
    // and EndReceive or the destructor ends it and sets it back to null.
    core.changeLog = log;
    core.senderId = sender;
    return log->SetSessionText(sender.GetText());
}

int CExchangeSession::BeginReceive() { return BeginReceive(CVaultId()); }

int CExchangeSession::ReceiveRecord(CRecordSource& source, int kind) { return ReceiveRecord(source, kind, nullptr); }

int CExchangeSession::ReceiveRecord(CRecordSource& source, int kind, const CFieldStampMap* fieldStamps) {
    // Tested before anything is counted or closed, so a cancelled record leaves no trace in the
    // session.
    if (g_bedrockCancel) return 0;
    CExchangeSessionCore& core = *m_pCore;
    CKindHandler* handler = core.HandlerOf(kind);
    if (!handler) return 0;  // an unknown kind is counted nowhere
    // Counted before the gate, so refused records are included: of three contacts with one
    // refused, the received count is 3.
    ++core.received.m_counts[KindIndex(kind)];
    core.TakeStartStamp();
    core.currentKind = kind;
    // A new activity or group ends the one before it, so later links cannot land in the wrong
    // record. A contact, history entry or e-mail leaves the open record alone, so links to it can
    // still follow.
    if (kind == KIND_ACTIVITY || kind == KIND_GROUP) core.CloseOpenRecords();
    // Noted before the gate, so that a record the gate then refuses has been noted as well.
    if (kind == KIND_GROUP) core.groups->NoteNonPublic(source);
    if (kind == KIND_CONTACT) core.contacts->NoteNonPublic(source);
    if (!handler->Gate(source)) {
        // A refused contact or group is no record for what follows to attach to.
        if (kind == KIND_CONTACT || kind == KIND_GROUP) {
            // With the flag at 0 but enclosingKind still moved to this kind, records that follow
            // do not fall back to the contact or group received before the refused one.
            static_cast<CContactGroupHandler*>(handler)->m_bCurrentKnown = 0;
            core.enclosingKind = kind;
        }
        return 0;
    }
    // Field stamps are passed on only for contacts and groups; for other kinds the handler gets
    // null even when the caller supplied a map.
    const bool stamped = kind == KIND_CONTACT || kind == KIND_GROUP;
    return handler->Apply(source, stamped ? fieldStamps : nullptr);
}

// Makes a record current without receiving it: nothing is counted and the gate is not asked. The
// answer is 1 whatever the kind and whatever the lookup found; HasCurrentRecord is the way to ask
// about the result.
int CExchangeSession::LocateRecord(CRecordSource& source, int kind) {
    CExchangeSessionCore& core = *m_pCore;
    core.TakeStartStamp();
    core.currentKind = kind;
    if (kind == KIND_CONTACT || kind == KIND_GROUP) {
        static_cast<CContactGroupHandler*>(core.HandlerOf(kind))->LocateRecord(source);
        // The records that follow attach to the record located.
        core.enclosingKind = kind;
    }
    return 1;
}

// The argument is ignored: the answer concerns the kind last received or located. Only contacts
// and groups are looked up; after any other kind, and before the first record if currentKind
// starts as neither, the answer is 1.
int CExchangeSession::HasCurrentRecord(int) {
    CExchangeSessionCore& core = *m_pCore;
    CVaultId unused;
    if (core.currentKind == KIND_CONTACT) return core.contacts->GetCurrent(unused);
    if (core.currentKind == KIND_GROUP) return core.groups->GetCurrent(unused);
    return 1;
}

int CExchangeSession::AddGroupMember(const CVaultId& contact) { return m_pCore->groups->AddLink(contact); }
int CExchangeSession::AddActivityContact(const CVaultId& contact) { return m_pCore->activities->AddLink(contact); }

int CExchangeSession::MarkActivityCleared(const CVaultId& activity) {
    m_pCore->activities->MarkCleared(activity);
    return 1;
}

int CExchangeSession::ReceiveLinkNotice(CExchangeNotice notice) {
    // A notice without an id, or of a kind that has no links, is passed over and still answered
    // with 1, so the answer does not show whether a link changed.
    if (!notice.id) return 1;
    if (notice.kind == KIND_ACTIVITY)
        (void)m_pCore->activities->ApplyLinkNotice(*notice.id, notice.stamp, notice.flag);
    else if (notice.kind == KIND_GROUP)
        (void)m_pCore->groups->ApplyLinkNotice(*notice.id, notice.stamp, notice.flag);
    return 1;
}

namespace {

// The activity's change-log entry of an occurrence notice.
void LogOccurrence(CDalChangeLog* log, int operation, const CExchangeNotice& notice) {
    // Without an open receive there is no log and nothing is written. The caller must have checked
    // that notice.occurrence is not null. The entry's code joins table and operation as index
    // times 10 plus operation: index 2 with operation 1 would give 21.
    if (!log) return;
    CVaultId series;
    CBedrockDateTime date;
    notice.occurrence->Get(series, date);
    (void)log->LogRecord2(CDalChangeLog::GetTableIndex(KIND_ACTIVITY) * 10 + operation, notice.stamp, notice.id,
                          &series, date);
}

// Whether a deletion of a record that is not here needs no entry: without a
// change log, or when one is logged already. Otherwise the deletion is kept
// in the log, so that the packet that brings the record (a late one) does
// not bring back what the sender deleted; a deletion logged already is not
// logged again, or the two sides would send it to each other for good.
bool LoggedDeletion(CDalChangeLog* log, int kind, const CVaultId& id) {
    // Answering true here also protects ReceiveDeletion, which uses changeLog without a null test
    // once this function has answered false.
    if (!log) return true;
    CChangeCollector local;
    (void)local.Load(log, CDalChangeLog::GetTableIndex(kind), id.GetText());
    uint32_t stamp = 0;
    return local.GetDeletionStamp(stamp) != 0;
}

}  // namespace

int CExchangeSession::ReceiveDeletion(CExchangeNotice notice) {
    CExchangeSessionCore& core = *m_pCore;
    core.TakeStartStamp();
    CDalRecord* record = core.deletionRecords->Select(notice.kind);
    // Select hands back the former record for an unknown kind, so the kinds are compared. A notice
    // of kind 99 after one for a contact gets the contact record, fails the comparison and is
    // answered with 0.
    if (!record || !notice.id || record->GetKind() != notice.kind) return 0;
    const int kind = record->GetKind();
    if (kind == KIND_ACTIVITY) {
        // An activity's deletion must carry an occurrence even when the whole activity is meant,
        // since it is handed to DeleteOccurrence and read again for the log.
        if (!notice.occurrence) return 0;
        // Counted and logged only when the activity or its occurrence went.
        if (core.activities->DeleteOccurrence(*notice.id, notice.stamp, notice.occurrence)) {
            ++core.deleted.m_counts[KindIndex(KIND_ACTIVITY)];
            LogOccurrence(core.changeLog, DAL_LOG_DELETED, notice);
        } else if (record->Init(notice.id->GetText(), nullptr, nullptr) != 0) {
            CVaultId series;
            CBedrockDateTime date;
            notice.occurrence->Get(series, date);
            // Reached when nothing was deleted and the activity is not in this database. Only a
            // notice with a null series id is kept in the log; one that names a series leaves no
            // entry.
            if (series.IsNull() && !LoggedDeletion(core.changeLog, kind, *notice.id))
                LogOccurrence(core.changeLog, DAL_LOG_DELETED, notice);
        }
        return 1;
    }
    if (record->Init(notice.id->GetText(), nullptr, nullptr) != 0) {
        // The record is not here, so the deletion may be logged but is not counted, and the answer
        // is 0.
        if (!LoggedDeletion(core.changeLog, kind, *notice.id))
            (void)core.changeLog->LogChange(kind, DAL_LOG_DELETED, notice.stamp, notice.id);
        return 0;
    }
    // An answer of 0 from the callback keeps the record, and the deletion is neither counted nor
    // logged. Activities have returned above and are not put to this callback.
    if (core.deleteCallback && core.deleteCallback->ConfirmDelete(*record) == 0) return 0;
    // A contact or group is only marked, whatever changed here since: the
    // sender will not take it back (it comes back whole or not at all), so
    // the user here decides, with every local change still in the record.
    if (kind == KIND_CONTACT || kind == KIND_GROUP) {
        // Not added to core.deleted: EndReceive reads marked contacts and groups from
        // GetMarkedCount and gives them a summary line of their own.
        static_cast<CContactGroupHandler*>(core.HandlerOf(kind))->MarkForDeletion(*notice.id);
        return 1;
    }
    long edited = 0;
    // When the edit time cannot be read it counts as 0, so the record is not protected and the
    // deletion goes ahead. The comparison below is strict: edited at 1000 with a notice stamped
    // 900 stays, while 1000 against 1000 is deleted.
    if (record->GetField(FLD_ETIME, edited) != 0) edited = 0;
    // Changed here after the sender deleted it: the record stays.
    if (static_cast<uint32_t>(edited) > notice.stamp.GetValue()) return 0;
    // A negative status means the delete failed, and then nothing is counted or logged. The entry
    // carries the sender's stamp, not the local time.
    if (record->Delete() >= 0) {
        ++core.deleted.m_counts[KindIndex(kind)];
        if (core.changeLog) (void)core.changeLog->LogChange(kind, DAL_LOG_DELETED, notice.stamp, notice.id);
    }
    return 1;
}

int CExchangeSession::ReceiveOccurrenceChange(CExchangeNotice notice) {
    CExchangeSessionCore& core = *m_pCore;
    core.TakeStartStamp();
    CDalRecord* record = core.occurrenceRecords->Select(notice.kind);
    // Both pointers are dereferenced below, so a notice that lacks either is turned away here.
    if (!record || record->GetKind() != KIND_ACTIVITY || !notice.occurrence || !notice.id) return 0;
    // Counted and logged only when something was marked cleared.
    if (core.activities->ClearOccurrence(*notice.id, notice.stamp, notice.occurrence)) {
        ++core.occurrenceChanges.m_counts[KindIndex(KIND_ACTIVITY)];
        LogOccurrence(core.changeLog, DAL_LOG_CLEARED, notice);
    }
    return 1;
}

namespace {

// One line of the summary: nothing for counts of 0.
void WriteSummaryLine(std::ostream& out, const CKindCounts& counts, int textId, const char* name, bool& written) {
    // The line break goes before a line, and only when an earlier call has written one, so the
    // text neither starts nor ends with a break. With counts of 0 received, 2 updated and 1
    // deleted, the result is the updated line, a break and the deleted line.
    if (counts.Total() == 0) return;
    CString text = LoadModuleString(textId);
    if (name) (void)BedrockSubstitute(text, "$u", name);
    if (written) out << "\r\n";
    out << static_cast<const char*>(text);
    (void)counts.WriteText(out);
    written = true;
}

}  // namespace

void CExchangeSession::EndReceive(const char* senderName) {
    CExchangeSessionCore& core = *m_pCore;
    // Closing comes before the counts are read, so that a group or activity still open is finished
    // by the time the summary is made.
    core.CloseOpenRecords();
    core.contacts->SaveReceivedIds();
    core.groups->SaveReceivedIds();

    std::ostringstream out;
    bool written = false;
    WriteSummaryLine(out, core.received, senderName ? IDS_EXCHANGE_RECEIVED_FROM : IDS_EXCHANGE_RECEIVED, senderName,
                     written);
    CKindCounts updated;
    // Relies on KindAtIndex giving a known kind for each index from 0 to 4, as HandlerOf would
    // return null for any other.
    for (int i = 0; i < 5; ++i) updated.m_counts[i] = core.HandlerOf(KindAtIndex(i))->GetWritten();
    WriteSummaryLine(out, updated, IDS_EXCHANGE_UPDATED, senderName, written);
    WriteSummaryLine(out, core.deleted, IDS_EXCHANGE_DELETED, senderName, written);
    CKindCounts marked;
    marked.m_counts[KindIndex(KIND_CONTACT)] = core.contacts->GetMarkedCount();
    marked.m_counts[KindIndex(KIND_GROUP)] = core.groups->GetMarkedCount();
    WriteSummaryLine(out, marked, IDS_EXCHANGE_MARKED_FOR_DELETION, senderName, written);
    if (!written) {
        CString text = LoadModuleString(IDS_EXCHANGE_NO_CHANGES_FROM);
        if (senderName) (void)BedrockSubstitute(text, "$u", senderName);
        out << static_cast<const char*>(text);
    }
    // Kept in a named string because str() returns a temporary; the pointer given to SetData stays
    // valid to the end of the function.
    const std::string bytes = out.str();
    CBedrockBuffer summary;
    summary.SetData(bytes.data(), static_cast<UINT>(bytes.size()));
    if (core.database) {
        // The summary is this database's own note, not a received change.
        const int logging = core.database->GetChangeLogging();
        (void)core.database->SetChangeLogging(0);
        // Runs between switching logging off and restoring the former value. Inside an open
        // receive that value is already 0, so logging stays off until the block at the end
        // switches it on.
        WriteExchangeHistory(core.database, HIST_RECEIVED_SYNC, summary);
        (void)core.database->SetChangeLogging(logging);
    }

    // The ids are saved after the summary has read the marked counts, and before change logging
    // comes back on for an open receive.
    core.contacts->SaveMarkedIds();
    core.groups->SaveMarkedIds();
    if (core.changeLog && core.database) {
        (void)core.database->SetChangeLogging(1);
        (void)core.changeLog->End();  // the log records its own failure
        // Setting it to null keeps the destructor from ending the log a second time and lets
        // BeginReceive open another receive on this session.
        core.changeLog = nullptr;
    }
}

int CExchangeSession::MapFieldIds(CDalDatabase* other, int kind, const CVaultFieldList& otherIds,
                                  CVaultFieldList& localIds) {
    // The pairs run from the other database's ids to the local ones, which is the direction MapIds
    // needs here. They are built afresh on each call.
    CFieldPairArray pairs;
    (void)BuildFieldPairs(m_pCore->database, other, kind, pairs);
    return pairs.MapIds(otherIds, localIds);
}

// ------------------------------------------------------------ field pairs

int BuildFieldPairs(CDalDatabase* database, int kind, CFieldNameSource& source, CFieldPairArray& pairs) {
    // Emptied before any test, so a missing database or table leaves no pairs from an earlier call
    // behind.
    pairs.RemoveAll();
    const CDalTableDef* table = database ? database->GetTableDef(kind) : nullptr;
    if (!table) return 0;
    int added = 0;
    const int count = source.GetCount();
    for (int position = 0; position < count; ++position) {
        const int32_t id = source.GetFieldId(position);
        if (IsReferenceField(*table, id)) continue;
        // Ids below the first user field are taken to mean the same field on both sides, so such a
        // field is paired with itself and its name is not looked up.
        if (id < FLD_FIRST_USER_FIELD) {
            pairs.Add(id, id);
            ++added;
            continue;
        }
        // A user field is the local user field of the same name.
        CString name;
        (void)source.GetFieldName(position, name);
        // User field ids can differ between databases, so the name decides: if "Region" is
        // FLD_FIRST_USER_FIELD + 4 there and + 9 here, the pair added is (+4, +9).
        const int32_t local = table->GetFieldIdByName(name);
        // The match must itself be a user field. A user field that shares its name with a local
        // standard field gets no pair, so its values are not directed into the standard one.
        if (local >= FLD_FIRST_USER_FIELD && !IsReferenceField(*table, local)) {
            pairs.Add(id, local);
            ++added;
        }
    }
    return added;
}

namespace {

// Presents a table definition as a CFieldNameSource. The ids are collected once at construction,
// so positions stay fixed while BuildFieldPairs walks them.
class CTableNameSource : public CFieldNameSource {
public:
    explicit CTableNameSource(const CDalTableDef* table) : m_pTable(table) {
        // A null table leaves the list empty and GetCount at 0, so a caller that stays below the
        // count does not reach GetFieldName, which uses the table without a test.
        if (m_pTable) (void)m_pTable->GetFieldIdsByFlags(m_ids, -1, 0x4000);
    }
    int GetCount() override { return m_ids.GetSize(); }
    int GetFieldId(int position) override { return m_ids[position]; }
    int GetFieldName(int position, CString& out) override { return m_pTable->GetFieldName(m_ids[position], out); }

private:
    // Borrowed from the database and not deleted here; it must outlive this object.
    const CDalTableDef* m_pTable;
    CVaultFieldList m_ids;
};

}  // namespace

int BuildFieldPairs(CDalDatabase* database, CDalDatabase* other, int kind, CFieldPairArray& pairs) {
    // Without the other database the source is empty, so pairs ends up empty and the answer is 0.
    CTableNameSource source(other ? other->GetTableDef(kind) : nullptr);
    return BuildFieldPairs(database, kind, source, pairs);
}

// ------------------------------------------------------------ history entries

void WriteExchangeHistory(CDalDatabase* database, int historyType, const CBedrockBuffer& text) {
    CDalUser* user = database ? database->GetCurrentUser() : nullptr;
    if (!user) return;
    const CVaultId userId = user->GetUniqueId();
    // The user's id is stored below as both owner and contact of the entry, so without one no
    // entry is begun.
    if (userId.IsNull()) return;
    CHistoryRecord entry(database);
    // The record layer reports a failed step itself.
    if (entry.Init() < 0 || entry.Edit() < 0) return;
    CBedrockDateTime now;
    now.SetToday();
    // The first negative status skips the remaining fields and reaches EndEdit as FALSE. The edit
    // begun above is ended on both paths.
    int status = entry.SetField(FLD_HIST_USER_TIME, now);
    if (status >= 0) status = entry.SetField(FLD_OWNER, userId);
    if (status >= 0) status = entry.SetField(FLD_HIST_CONTACT, userId);
    if (status >= 0) status = entry.SetField(FLD_HIST_TYPE, historyType);
    if (status >= 0) status = entry.SetField(FLD_HIST_TEXT, text);
    // A half-made entry is not kept.
    (void)entry.EndEdit(status >= 0 ? TRUE : FALSE);
}

void WriteExchangeHistory(CDalDatabase* database, int historyType, const CString& text) {
    CBedrockBuffer bytes;
    // The length is that of the characters alone, so the terminating zero does not become part of
    // the stored text.
    bytes.SetData(text.GetString(), static_cast<UINT>(text.GetLength()));
    WriteExchangeHistory(database, historyType, bytes);
}
