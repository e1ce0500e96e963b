// The decision and write machinery every receive handler shares: the match,
// the rules, whole-record writes, field-by-field merges against the local
// stamps, re-creation, id fields, owners and users, and link notices.
#include <initializer_list>

#include "exchange/exchange_helpers.h"
#include "exchange/item_tags.h"
#include "exchange/module_texts.h"
#include "exchange/occurrences.h"
#include "exchange/progress_scope.h"
#include "session_handlers.h"
#include "strata/strata.h"

namespace {

// Field 4: the time the record was written by a receive.
constexpr int32_t kFieldReceiveTime = 4;

bool HasKind(int kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
        if (k == kind) return true;
    return false;
}

}  // namespace

// The database pointer is copied from the core once, while the sync mode, the add-as-new switch,
// the change log, the start time and the review callback are read through m_pCore at each call.
// The core must therefore outlive the handler, and a setting changed during a receive counts from
// the next call on.
CKindHandler::CKindHandler(CExchangeSessionCore* core, int kind)
    : m_pCore(core), m_pDatabase(core->database), m_records(core->database, kind), m_nKind(kind) {}

CKindHandler::~CKindHandler() = default;

CDalChangeLog* CKindHandler::Log() const { return m_pCore->changeLog; }
long CKindHandler::StartTime() const { return static_cast<long>(m_pCore->startTime.GetValue()); }
bool CKindHandler::IsContactOrGroup() const { return m_nKind == KIND_CONTACT || m_nKind == KIND_GROUP; }
int CKindHandler::IsSyncMode() const { return m_pCore->syncMode; }
int CKindHandler::IsAddAsNew() const { return m_pCore->addAsNew; }
CReviewCallback* CKindHandler::Review() const { return m_pCore->reviewCallback; }
CDalRecord* CKindHandler::CurrentRecord() { return m_records.GetCurrent(); }

// Conflict rule 0 lets the later edit time win, 1 takes the incoming record, 2 keeps the local one
// and 3 adds the incoming record beside it. Unmatched rule 2 drops a record without a local match;
// other values add it. Nothing is checked here: IncomingWins answers 0 for a conflict rule it does
// not know.
int CKindHandler::SetRules(int conflictRule, int unmatchedRule) {
    m_nConflictRule = conflictRule;
    m_nUnmatchedRule = unmatchedRule;
    return 1;
}

// With no database or table definition the id list stays empty but still goes through SetFieldIds,
// so the handler ends up with just the pairs added there for its kind, such as the access.
void CKindHandler::LoadDefaultPairs() {
    CVaultFieldList ids;
    if (const CDalTableDef* table = m_pDatabase ? m_pDatabase->GetTableDef(m_nKind) : nullptr) {
        (void)GetExchangeFieldIds(*table, ids);
        RemoveReferenceFields(*table, ids);
    }
    CFieldPairArray pairs;
    pairs.AddIdentity(ids, TRUE);
    SetFieldIds(pairs);
}

// Rebuilds the copy list that WriteRecord, MergeFields and Recreate walk. A pair is dropped when
// either side is a reference field; without a table definition that cannot be tested and the given
// pairs stay.
void CKindHandler::SetFieldIds(const CFieldPairArray& pairs) {
    m_pairs.RemoveAll();
    const CDalTableDef* table = m_pDatabase ? m_pDatabase->GetTableDef(m_nKind) : nullptr;
    for (int i = 0; i < pairs.GetSize(); ++i) {
        int32_t source = 0;
        int32_t target = 0;
        pairs.GetAt(i, source, target);
        if (table && IsReferenceField(*table, source)) continue;
        if (table && target != source && IsReferenceField(*table, target)) continue;
        m_pairs.Add(source, target);
    }
    // The access travels with every record that has one.
    if (m_nKind != KIND_HISTORY && m_nKind != KIND_EMAIL) m_pairs.Add(FLD_ACCESS, FLD_ACCESS);
    if (m_nKind == KIND_CONTACT)
        for (int32_t id : {int32_t{FLD_CONTACT_OWNER_NAME}, 41, 42, 43, 44}) m_pairs.AddIfAbsent(id);
    if (m_nKind == KIND_GROUP) m_pairs.AddIfAbsent(FLD_GROUP_OWNER_NAME);

    // One flag per pair, at the same index as in m_pairs, so this has to follow the last added
    // pair. MergeFields passes over flagged pairs, whose target is protected or has no definition;
    // WriteRecord and Recreate do not look at the flags.
    m_exclusions.SetSize(m_pairs.GetSize());
    for (int i = 0; i < m_pairs.GetSize(); ++i) {
        int32_t source = 0;
        int32_t target = 0;
        m_pairs.GetAt(i, source, target);
        CDalFieldDef* def = table ? table->GetFieldDef(target) : nullptr;
        m_exclusions[i] = (!def || def->GetEntryRule() == ENTRY_PROTECTED) ? 1 : 0;
    }
}

// Empty defaults. AfterApply also runs for a local record that was kept (MATCH_KEEP) and for a
// write the review discarded, so code put here must not assume that something was saved.
// AfterDecision comes last in Apply, for skipped records too.
void CKindHandler::AfterApply(CDalRecord&, CRecordSource&, int) {}
void CKindHandler::AfterDecision(CRecordSource&, int) {}

// Negative statuses are failures; zero and positive ones pass. A full disk cancels the whole
// transfer, any other failure costs just this record: m_bMatched is cleared, so OpenCurrent,
// ApplyLinkNotice and AddLink then refuse the links that follow it.
bool CKindHandler::CheckStatus(int status) {
    if (status >= 0) return true;
    if (status == DAL_DISK_FULL) {
        m_pCore->writeFailed = 1;
        CancelTransfer();
    }
    ReportExchangeStatus(status);
    m_bMatched = 0;
    return false;
}

// Stricter than CheckStatus: when committing, any status other than 0 is a failure, positive ones
// included. Ending an edit without saving counts as success whatever the status. m_bCommitted is
// raised before the outcome is known and stays up until CloseOpen reads and clears it.
bool CKindHandler::Save(CDalRecord& record, int commit) {
    if (commit) m_bCommitted = 1;
    const int status = record.EndEdit(commit ? TRUE : FALSE);
    if (status == 0 || !commit) return true;
    // A record that cannot be saved ends the whole receive.
    m_pCore->writeFailed = 1;
    CancelTransfer();
    ReportExchangeStatus(status);
    return false;
}

// Clears what the previous item left behind and says whether this one is worth matching. With both
// rules at 2 the item is dropped here, even in sync mode, where IncomingWins would let a contact
// or group through. In a public-only receive an item whose access is absent or unreadable is
// dropped like a private one.
int CKindHandler::Gate(CRecordSource& source) {
    m_bMatched = 0;
    // Goes together with the collector's reset: MarkRecord loads nothing when the id equals
    // m_lastMarked, so an old id left here would make the emptied collector pass for a record
    // without local changes.
    m_lastMarked = CVaultId();
    m_collector.Reset();
    if (m_nConflictRule == 2 && m_nUnmatchedRule == 2) return 0;
    if (m_pCore->publicOnly && HasKind(m_nKind, {KIND_CONTACT, KIND_ACTIVITY, KIND_GROUP})) {
        CVaultValue access;
        int value = 0;
        if (source.GetValue(FLD_ACCESS, access) != 0 || !access.GetInt(value) || value != ACCESS_PUBLIC) return 0;
    }
    return 1;
}

// A hit leaves the found record loaded in the passed object, and the later steps work on that
// object. MATCH_ADD for add-as-new is taken by Apply as the action itself, so neither rule is
// asked in that case.
int CKindHandler::Match(CDalRecord& record, CRecordSource& source, const CFieldStampMap*) {
    if (IsAddAsNew()) return MATCH_ADD;
    CVaultId id;
    if (source.GetId(FLD_UNIQUE_ID, id) && !id.IsNull() && record.Init(id.GetText(), nullptr, nullptr) == 0) {
        m_bMatched = 1;
        return MATCH_BY_ID;
    }
    return MATCH_NOT_FOUND;
}

int CKindHandler::IncomingWins(CDalRecord& record, CRecordSource& source) {
    if (IsSyncMode() && IsContactOrGroup()) return 1;
    switch (m_nConflictRule) {
        case 1:
        case 3: return 1;
        case 2: return 0;
        case 0: {
            long local = 0;
            long incoming = 0;
            // If either edit time cannot be read there is nothing to compare, and the incoming
            // record wins.
            if (record.GetField(FLD_ETIME, local) != 0 || !source.GetInt(FLD_ETIME, incoming)) return 1;
            // Equal times keep the local record: local 1000 against incoming 1000 gives 0, against
            // 1001 gives 1. The unsigned 32-bit comparison keeps the order past the signed range,
            // so 0x80000000 counts as later than 0x7FFFFFFF.
            return static_cast<uint32_t>(local) < static_cast<uint32_t>(incoming) ? 1 : 0;
        }
        default: return 0;
    }
}

// Turns the match code into an action by the rules, then runs it. The result is 1 for a kept or
// skipped record as well; 0 means that there was no current record, or that the write was refused
// or failed.
int CKindHandler::Apply(CRecordSource& source, const CFieldStampMap* fieldStamps) {
    int result = 1;
    m_bMatched = 0;
    CDalRecord* record = CurrentRecord();
    if (!record) return 0;
    const int code = Match(*record, source, fieldStamps);
    int action = MATCH_SKIP;
    switch (code) {
        case MATCH_BY_ID:
        case MATCH_OTHERWISE:
            // Under rule 3 both records are to exist. After a match by id the sender's id is
            // already taken by the local record, so the new one gets an id of its own; after
            // another kind of match the sender's id can be kept.
            if (m_nConflictRule == 3)
                action = code == MATCH_BY_ID ? MATCH_ADD_NEW : MATCH_ADD;
            else
                action = IncomingWins(*record, source) ? MATCH_UPDATE : MATCH_KEEP;
            break;
        case MATCH_NOT_FOUND: action = m_nUnmatchedRule == 2 ? MATCH_SKIP : MATCH_ADD; break;
        default: action = code; break;
    }
    // A cleared activity that is to be skipped stops a plain add, which then answers 0. An update
    // or an add with a new id still runs, and WriteRecord sets m_bMatched again once its edit is
    // open.
    const bool clearedSkipped = m_nKind == KIND_ACTIVITY && SkipsClearedActivity(record, &source);
    if (clearedSkipped) m_bMatched = 0;
    switch (action) {
        case MATCH_KEEP: AfterApply(*record, source, MATCH_KEEP); break;
        case MATCH_UPDATE: result = MergeFields(*record, source, fieldStamps); break;
        case MATCH_ADD:
            if (clearedSkipped)
                result = 0;
            else if (IsSyncMode())
                result = Recreate(*record, source, fieldStamps);
            else
                result = WriteRecord(*record, source, WRITE_ADD);
            break;
        case MATCH_ADD_NEW: result = WriteRecord(*record, source, WRITE_ADD_NEW_ID); break;
        default: break;
    }
    AfterDecision(source, action);
    return result;
}

// Writes the whole record without comparing single fields. The order matters: fields are copied
// first, PostProcess can then work on them, the review sees the finished record, and the change
// log is written after the save, so a failed save leaves no entry.
int CKindHandler::WriteRecord(CDalRecord& record, CRecordSource& source, int mode) {
    m_bReviewed = 0;
    const bool isNew = mode == WRITE_ADD || mode == WRITE_ADD_NEW_ID;
    if (isNew && record.Init() < 0) return 0;
    if (!CheckStatus(record.Edit())) return 0;
    m_bMatched = 1;
    if (isNew) {
        (void)source.CopyField(FLD_CTIME, record, FLD_CTIME);
        if (m_nKind != KIND_HISTORY && m_nKind != KIND_EMAIL) (void)source.CopyField(FLD_ACCESS, record, FLD_ACCESS);
        // The record keeps the sender's id; a new id comes from the record layer.
        if (mode == WRITE_ADD) (void)source.CopyField(FLD_UNIQUE_ID, record, FLD_UNIQUE_ID);
    }
    // The sender's edit time becomes the record's own and the time of the log entries. If the item
    // has none, the record's edit time is not set here and the log takes the start time of the
    // receive.
    long stamp = 0;
    if (source.GetInt(FLD_ETIME, stamp))
        (void)record.SetField(FLD_ETIME, stamp);
    else
        stamp = StartTime();

    CVaultFieldList changed;
    for (int i = 0; i < m_pairs.GetSize(); ++i) {
        int32_t from = 0;
        int32_t to = 0;
        m_pairs.GetAt(i, from, to);
        if (source.CopyField(from, record, to) && IsContactOrGroup() && Log()) changed.Add(to);
    }
    (void)record.SetField(kFieldReceiveTime, StartTime());
    PostProcess(record, source);

    int commit = 1;
    if (CReviewCallback* review = Review()) {
        // Discard ends the edit without saving; reviewed alone still saves. Both clear m_bMatched,
        // so the link items that follow are not applied to this record.
        const int flags = review->Review(record);
        if (flags & REVIEW_DISCARD) {
            commit = 0;
            m_bMatched = 0;
            m_bReviewed = 1;
        }
        if (flags & REVIEW_REVIEWED) {
            m_bMatched = 0;
            m_bReviewed = 1;
        }
    }
    if (!Save(record, commit)) return 0;
    AfterApply(record, source, mode);

    if (commit && Log()) {
        const CVaultId id = record.GetRecordIdValue();
        const CBedrockTimeStamp when(static_cast<DWORD>(stamp));
        // An updated contact or group gets one entry per copied field, which is what lets
        // MergeFields later weigh its fields one by one. Other kinds, and new records, get a
        // single entry for the whole record.
        if (mode == WRITE_UPDATE && IsContactOrGroup()) {
            for (int32_t field : changed)
                (void)Log()->LogOperation(TableCode(), DAL_LOG_FIELD_CHANGED, when, &id, field);
        } else {
            (void)Log()->LogChange(TableCode(), mode == WRITE_UPDATE ? DAL_LOG_CHANGED : DAL_LOG_ADDED, when, &id);
        }
    }
    // A discarded write changed nothing here, so it is not counted as updated.
    if (commit) ++m_nWritten;
    return 1;
}

// Without field stamps this falls back to WriteRecord. With them each pair is decided alone, and
// the edit is opened at the first field that is taken, so a record with nothing to take is not
// touched unless a review callback wants to see it.
int CKindHandler::MergeFields(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps) {
    if (!IncomingWins(record, source)) return 0;
    if (!fieldStamps) return WriteRecord(record, source, WRITE_UPDATE);

    // Here the hook runs before any field is changed, unlike in WriteRecord and Recreate, where it
    // follows the save.
    AfterApply(record, source, WRITE_UPDATE);
    long localTime = 0;
    (void)record.GetField(FLD_ETIME, localTime);  // none: 0
    long incomingTime = 0;
    if (!source.GetInt(FLD_ETIME, incomingTime)) incomingTime = 0;
    const uint32_t local = static_cast<uint32_t>(localTime);
    const uint32_t incoming = static_cast<uint32_t>(incomingTime);
    const CVaultId id = record.GetRecordIdValue();
    bool opened = false;

    for (int i = 0; i < m_pairs.GetSize(); ++i) {
        if (i < m_exclusions.GetSize() && m_exclusions[i]) continue;
        int32_t from = 0;
        int32_t to = 0;
        m_pairs.GetAt(i, from, to);
        uint32_t fieldStamp = 0;
        // The sender's stamps are looked up by the source field id, the local ones further down by
        // the target id, since a pair may join two different fields.
        const bool stamped = fieldStamps->Lookup(from, fieldStamp) != FALSE;
        bool apply = false;
        if (stamped) {
            // Each field by its own stamp: the record's edit time says nothing
            // about the field, and equal stamps keep a value changed here. A
            // field not changed here since the record was added holds what
            // came with it (stamped no later than the addition): an older
            // edit of it is refused, one from then on taken.
            MarkRecord(id);
            // With a local change stamped 500, an incoming 500 is refused and 501 taken. With no
            // local change and an addition stamped 300, an incoming 299 is refused and 300 taken.
            // With neither stamp in the log the incoming value is taken.
            uint32_t localStamp = 0;
            if (m_collector.GetFieldStamps().Lookup(to, localStamp))
                apply = fieldStamp > localStamp;
            else
                apply = !m_collector.GetInsertStamp(localStamp) || fieldStamp >= localStamp;
        } else {
            // A field without a stamp can rely on the record's edit time alone, so it needs an
            // incoming record strictly newer than the local one.
            if (incoming <= local) continue;
            MarkRecord(id);
            // A field changed here keeps its local value.
            apply = !m_collector.HasFieldChange(to);
        }
        if (!apply) continue;
        if (!opened) {
            if (!CheckStatus(record.Edit())) return 0;
            opened = true;
        }
        // A field without a stamp of its own changed with the incoming record.
        if (source.CopyField(from, record, to) && Log())
            (void)Log()->LogOperation(TableCode(), DAL_LOG_FIELD_CHANGED,
                                      CBedrockTimeStamp(stamped ? fieldStamp : incoming), &id, to);
    }
    if (!opened) {
        if (!Review()) return 0;
        // The review callback sees the record even when nothing changed.
        if (!CheckStatus(record.Edit())) return 0;
    }
    // The edit time only moves on: an older packet taken for some of its
    // fields must not make the record look older than its newest field.
    (void)record.SetField(FLD_ETIME, incoming > local ? incomingTime : localTime);
    PostProcess(record, source);
    int commit = 1;
    if (CReviewCallback* review = Review())
        if (review->Review(record) & REVIEW_DISCARD) commit = 0;
    if (!Save(record, commit)) return 0;
    if (commit) ++m_nWritten;
    return 1;
}

// Adds a record that has no local match, unless the change log shows that it went away here. For
// contacts and groups in a full packet the log is not asked.
int CKindHandler::Recreate(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps) {
    if (!(m_pCore->fullPacket && IsContactOrGroup())) {
        CVaultId incomingId;
        (void)source.GetId(FLD_UNIQUE_ID, incomingId);
        MarkRecord(incomingId);
        uint32_t stamp = 0;
        // A contact or group deleted here took its notes, addresses,
        // activities and memberships along: an edit of the record alone would
        // bring it back without them, so it stays gone (the sender marks it
        // for deletion when this side's deletion reaches it).
        if (IsContactOrGroup() && m_collector.GetDeletionStamp(stamp)) return 0;
        long edit = 0;
        if (source.GetInt(FLD_ETIME, edit)) {
            // Deleted or cleared here after the sender changed it: it stays gone.
            const uint32_t changed = static_cast<uint32_t>(edit);
            // A tie goes to the deletion: for an edit at 700, a deletion at 700 keeps the record
            // away, while one at 699 lets it come back. Without an edit time in the item neither
            // test is made and the record is added.
            if (m_collector.GetDeletionStamp(stamp) && stamp >= changed) return 0;
            if (m_collector.GetDropStamp(stamp) && stamp >= changed) return 0;
        }
    }
    if (!fieldStamps) return WriteRecord(record, source, WRITE_ADD);

    if (record.Init() < 0) return 0;
    if (!CheckStatus(record.Edit())) return 0;
    for (int i = 0; i < m_pairs.GetSize(); ++i) {
        int32_t from = 0;
        int32_t to = 0;
        m_pairs.GetAt(i, from, to);
        (void)source.CopyField(from, record, to);
    }
    (void)source.CopyField(FLD_ETIME, record, FLD_ETIME);
    CVaultValue start;
    start.SetNumber(static_cast<int32_t>(StartTime()), VAL_TIMESTAMP);
    (void)record.SetFieldValue(kFieldReceiveTime, start);
    (void)source.CopyField(FLD_CTIME, record, FLD_CTIME);
    (void)source.CopyField(FLD_UNIQUE_ID, record, FLD_UNIQUE_ID);
    if (m_nKind != KIND_HISTORY && m_nKind != KIND_EMAIL) (void)source.CopyField(FLD_ACCESS, record, FLD_ACCESS);
    PostProcess(record, source);
    int commit = 1;
    if (CReviewCallback* review = Review())
        if (review->Review(record) & REVIEW_DISCARD) commit = 0;
    if (!Save(record, commit)) return 0;
    // Set after the save, so links that follow attach only to a record that now exists; a
    // discarded one leaves the flag as it was.
    if (commit) m_bMatched = 1;
    AfterApply(record, source, WRITE_ADD);
    if (commit) ++m_nWritten;
    if (commit && Log()) {
        const CVaultId id = record.GetRecordIdValue();
        long edit = 0;
        if (!source.GetInt(FLD_ETIME, edit)) edit = 0;
        (void)Log()->LogChange(TableCode(), DAL_LOG_ADDED, CBedrockTimeStamp(static_cast<DWORD>(edit)), &id);
        // The addition above carries the record's edit time, but single fields may have other
        // stamps. Logging them keeps those stamps for MergeFields, which would otherwise measure a
        // later packet's field against the stamp of the addition.
        if (!IsContactOrGroup()) {
            for (int i = 0; i < m_pairs.GetSize(); ++i) {
                int32_t from = 0;
                int32_t to = 0;
                m_pairs.GetAt(i, from, to);
                uint32_t stamp = 0;
                if (fieldStamps->Lookup(from, stamp))
                    (void)Log()->LogOperation(TableCode(), DAL_LOG_FIELD_CHANGED, CBedrockTimeStamp(stamp), &id, to);
            }
        }
    }
    return 1;
}

// For a contact's owner the record type is switched to 1 for the write and then put back, so the
// three steps must stay in this order. A type that cannot be read is put back as 0.
void CKindHandler::WriteIdField(CDalRecord& record, int32_t fieldId, const CVaultId& id) {
    if (m_nKind == KIND_CONTACT && fieldId == FLD_OWNER) {
        // A user's own record refuses a new owner; it takes one as a plain contact.
        long type = 0;
        if (record.GetField(FLD_CONTACT_RECORD_TYPE, type) != 0) type = 0;
        (void)record.SetField(FLD_CONTACT_RECORD_TYPE, 1);
        (void)record.SetField(FLD_OWNER, id);
        (void)record.SetField(FLD_CONTACT_RECORD_TYPE, static_cast<int>(type));
        return;
    }
    (void)record.SetField(fieldId, id);
}

// Makes the contact a user: finds or adds the user by name, taking the contact's own name if none
// is given, and ties the two by the contact's id. The contact must be in an open edit, as its
// record type is set here but saved by the caller.
bool CKindHandler::LinkUser(CContactRecord& contact, const CString& givenName) {
    CDalUsers* users = m_pDatabase ? m_pDatabase->GetUsers() : nullptr;
    if (!users || users->BeginEdit() != 0) return false;
    CString name = givenName;
    if (name.IsEmpty()) (void)contact.GetField(FLD_CONTACT_NAME, name);
    CDalUser* user = FindOrAddUser(users, name, 1);
    // Of the old access flags just the SYNC_REMOTE bit survives.
    if (user) {
        (void)user->SetAccessFlags((user->GetAccessFlags() & SYNC_REMOTE) | SYNC_NONE);
        (void)user->SetSecurityLevel(SECLEVEL_BROWSE);
        (void)user->SetUniqueId(contact.GetRecordIdValue().GetText());
    }
    (void)users->EndEdit(TRUE);  // the user list reports its own failures
    if (!user) return false;
    (void)contact.SetField(FLD_CONTACT_RECORD_TYPE, 2);
    m_pCore->userCache.Add(contact.GetRecordIdValue());
    return true;
}

// Asks the session's cache first, then the database, and at last turns a local contact with this
// id into a user. False means that no such contact could be loaded and opened; MapIdField then
// uses the default owner.
bool CKindHandler::CheckUser(const CVaultId& id, const CString& name) {
    if (m_pCore->userCache.Contains(id)) return true;
    if (IsUserId(m_pDatabase, id)) {
        m_pCore->userCache.Add(id);
        return true;
    }
    CContactRecord contact(m_pDatabase);
    if (contact.Init(id.GetText(), nullptr, nullptr) != 0 || contact.Edit() != 0) return false;
    long edited = 0;
    (void)contact.GetField(FLD_ETIME, edited);
    (void)LinkUser(contact, name);
    // Becoming a user's record is no edit of the contact.
    (void)contact.SetField(FLD_ETIME, edited);
    (void)Save(contact, 1);
    return true;
}

// Writes an id field after mapping the id to its local counterpart. An item without the field
// leaves the record alone, and a null id is written as it is. With mapFlag the id must also belong
// to a user: sync mode may create one, add-as-new takes the default owner, and otherwise an id
// that is no user's is replaced by the default owner.
void CKindHandler::MapIdField(CDalRecord& record, CRecordSource& source, int32_t fieldId, int mapFlag) {
    CVaultId id;
    if (!source.GetId(fieldId, id)) return;
    if (!id.IsNull() && m_pCore->contacts) (void)m_pCore->contacts->MapId(id);
    if (mapFlag && !id.IsNull()) {
        if (IsSyncMode()) {
            CString name;
            CVaultValue value;
            if (source.GetValue(TAG_USER_NAME, value) == 0) (void)value.GetString(name);
            auto* contact = m_nKind == KIND_CONTACT ? dynamic_cast<CContactRecord*>(&record) : nullptr;
            // A contact that owns itself is the record being written. CheckUser would load and
            // edit it a second time through another object, so the user is linked on the open
            // record instead.
            if (contact && fieldId == FLD_OWNER && id == record.GetRecordIdValue()) {
                (void)LinkUser(*contact, name);
            } else if (!CheckUser(id, name)) {
                id = m_pCore->defaultOwner;
            }
        } else if (IsAddAsNew()) {
            id = m_pCore->defaultOwner;
        } else if (!m_pCore->userCache.Contains(id)) {
            if (IsUserId(m_pDatabase, id))
                m_pCore->userCache.Add(id);
            else
                id = m_pCore->defaultOwner;
        }
    }
    WriteIdField(record, fieldId, id);
}

// Loads the local log entries of one record into the collector, once for consecutive calls with
// the same id. This keeps entries that ApplyLinkNotice has added in memory from being lost between
// two notices.
void CKindHandler::MarkRecord(const CVaultId& id) {
    if (!Log() || id == m_lastMarked) return;
    m_collector.Reset();
    (void)m_collector.Load(Log(), CDalChangeLog::GetTableIndex(m_nKind), id.GetText());
    m_lastMarked = id;
}

// Keeps one edit open over a run of link items for the same record, so they are saved together by
// CloseOpen. A different current record closes the earlier one first.
int CKindHandler::OpenCurrent() {
    if (!m_bMatched) return 0;
    CDalRecord* record = CurrentRecord();
    if (!record) return 0;
    const CVaultId id = record->GetRecordIdValue();
    if (m_pOpen) {
        if (m_openId == id) return 1;
        CloseOpen();
        // CloseOpen can delete an activity and renew the records, which may leave the pointer read
        // above out of date.
        record = CurrentRecord();
        if (!record) return 0;
    }
    long edited = 0;
    (void)record->GetField(FLD_ETIME, edited);
    m_nOpenTime = edited;
    if (!CheckStatus(record->Edit())) return 0;
    m_pOpen = record;
    m_openId = id;
    return 1;
}

// Saves the pending link changes with the edit time noted by OpenCurrent, then looks for an
// activity left without contacts. Both flags are cleared at the end so that they do not carry over
// to the next record.
void CKindHandler::CloseOpen() {
    m_bReviewed = 0;
    if (m_pOpen) {
        // Link changes do not move the edit time.
        (void)m_pOpen->SetField(FLD_ETIME, m_nOpenTime);
        (void)Save(*m_pOpen, 1);  // a failed save cancels the receive itself
        m_pOpen = nullptr;
    }
    if (m_nKind == KIND_ACTIVITY && m_bCommitted && m_bUnlinked) {
        // An activity whose last contact this receive removed goes too; a
        // refresh that fails says nothing about its contacts and keeps it.
        CDalRecord* record = CurrentRecord();
        const CVaultId id = record ? record->GetRecordIdValue() : CVaultId();
        if (!id.IsNull()) {
            CContactList contacts(m_pDatabase, FALSE, TRUE, 1, 1, 100);
            const int status = contacts.SetRelatedToOne(id, TRUE);
            if (status >= 0 && contacts.GetRecordCount(0) == 0) {
                (void)record->Delete();
                m_records.Renew();
            }
        }
    }
    m_bCommitted = 0;
    m_bUnlinked = 0;
}

// Replaces the id by its local counterpart where the map has one. An id that is not mapped still
// passes if its contact may arrive later in the receive; for any other, the callers drop the link
// and report the item as handled.
bool CKindHandler::LinkedContactId(CVaultId& id) {
    if (id.IsNull() || !m_pCore->contacts) return false;
    return m_pCore->contacts->MapId(id) || IsAwaited(KIND_CONTACT, id);
}

// True for a record that is neither present here nor logged as deleted here, so it may yet come.
// In a public-only receive the answer is false, because Gate may hold the record back and the link
// would wait for nothing.
bool CKindHandler::IsAwaited(int kind, const CVaultId& id) {
    if (!IsSyncMode() || !Log() || id.IsNull() || m_pCore->publicOnly) return false;
    if (kind == KIND_CONTACT) {
        CContactRecord known(m_pDatabase);
        if (known.Init(id.GetText(), nullptr, nullptr) == 0) return false;
    } else {
        CGroupRecord known(m_pDatabase);
        if (known.Init(id.GetText(), nullptr, nullptr) == 0) return false;
    }
    CChangeCollector local;
    (void)local.Load(Log(), CDalChangeLog::GetTableIndex(kind), id.GetText());
    uint32_t deleted = 0;
    return !local.GetDeletionStamp(deleted);
}

// Applies a stamped link or unlink, provided that it is newer than what is known here for the same
// pair. With a local change stamped 900, a notice of 900 is ignored and one of 901 applied. The
// answer is 0 just when no record is matched or it cannot be opened.
int CKindHandler::ApplyLinkNotice(const CVaultId& contact, CBedrockTimeStamp stamp, int flag) {
    CDalRecord* record = CurrentRecord();
    if (!m_bMatched || !record) return 0;
    CVaultId id = contact;
    if (!LinkedContactId(id)) return 1;
    const CVaultId self = record->GetRecordIdValue();
    if (Log() && !m_pCore->fullPacket) {
        MarkRecord(self);
        CIdLinkChange held;
        if (m_collector.GetLinks().Lookup(id, held) && held.stamp >= stamp.GetValue()) return 1;
        CVaultLogEntry entry;
        // The code joins table and action: table index 4 gives 40 plus the action's code. Adding
        // the entry to the collector lets a second notice for the same contact be compared with
        // this one.
        entry.SetCode2(CDalChangeLog::GetTableIndex(m_nKind) * 10 + (flag ? DAL_LOG_LINKED : DAL_LOG_UNLINKED), stamp,
                       &self, &id);
        (void)m_collector.AddEntry(entry);
    }
    if (!OpenCurrent()) return 0;
    const int status = flag ? m_pOpen->Attach(id) : m_pOpen->Detach(id);
    // Tells CloseOpen to check whether the activity still has a contact.
    if (status >= 0 && !flag) m_bUnlinked = 1;
    if (status >= 0 && Log())
        (void)Log()->LogTable(TableCode(), flag ? DAL_LOG_LINKED : DAL_LOG_UNLINKED, stamp, &self, &id);
    return 1;
}

// Adds a link without writing to the change log, since there is no stamp to log it under. A local
// unlink blocks it whatever its time; a full packet skips that test.
int CKindHandler::AddLink(const CVaultId& contact) {
    if (!m_bMatched || !CurrentRecord()) return 0;
    CVaultId id = contact;
    if (!LinkedContactId(id)) return 1;
    if (Log() && !m_pCore->fullPacket) {
        // A link item carries no stamp: it says the sender holds the link,
        // not when it was made, so it never undoes an unlink made here (the
        // sender's own link changes come as stamped notices).
        const CVaultId self = CurrentRecord()->GetRecordIdValue();
        MarkRecord(self);
        CIdLinkChange held;
        if (m_collector.GetLinks().Lookup(id, held) && !held.added) return 1;
    }
    if (OpenCurrent() && m_pOpen) (void)m_pOpen->Attach(id);  // a refused link leaves the record as it is
    return 1;
}
