// What each record kind does differently on receive: contacts and groups are
// matched by their duplicate-check fields and remembered under their local
// ids; notes/histories and e-mail addresses find the record they belong to;
// activities are matched inside their series, and their deletions and
// cleared occurrences are carried out.
#include "exchange/exchange_helpers.h"
#include "exchange/occurrences.h"
#include "exchange/progress_scope.h"
#include "session_handlers.h"
#include "strata/strata.h"

CVaultId FirstIdOf(CDalRecordList& list) {
    CVaultId first;
    (void)list.IterateRecords(&first, [](void* data, CDalRecord* record) {
        *static_cast<CVaultId*>(data) = record->GetRecordIdValue();
        return 0;
    });
    // An empty list does not run the callback and gives the id as constructed.
    return first;
}

namespace {

constexpr int32_t kFieldReceiveTime = 4;

// The value's text, when the source has the field.
bool FieldText(CRecordSource& source, int32_t fieldId, CString& out) {
    // The two calls answer in opposite ways: GetValue gives 0 for success, GetString nonzero.
    CVaultValue value;
    if (source.GetValue(fieldId, value) != 0) return false;
    return value.GetString(out) != 0;
}

// The number of local records whose key fields equal the pairs' values of the
// source, selected into the kind's list; the first match's id in first.
int CountKeyMatches(CDalRecord& blank, CKindListSet& lists, int kind, int copied, CVaultId& first) {
    // Expects a blank record in edit with its key fields filled, and ends that edit without saving
    // on every path. If nothing was copied there is no key to search by, so the answer is 0
    // without a search.
    if (copied == 0) {
        (void)blank.EndEdit(FALSE);  // a search only
        return 0;
    }
    // The search has to come before EndEdit, because its key is made of the values being edited.
    CVaultIdArray ids;
    (void)blank.FindKeyMatches(ids);
    (void)blank.EndEdit(FALSE);
    if (ids.IsEmpty()) return 0;
    CDalRecordList* list = lists.Select(kind);
    if (!list || list->SelectIds(ids) < 0) return 0;
    // Counted in the list after the selection, not taken from the number of ids found; a negative
    // count is returned as 0.
    const int count = list->GetRecordCount(0);
    if (count > 0) first = FirstIdOf(*list);
    return count > 0 ? count : 0;
}

// Match pairs from a list of local fields: each with the incoming field that
// the field pairs feed into it (0 where none), zeros kept.
void BuildPairsFor(const CFieldPairArray& fieldPairs, const CVaultFieldList& localFields, CFieldPairArray& out) {
    // The pairs lead from incoming to local, so a swapped copy is needed to ask the other way
    // round. With the pair (50, 7) and the local fields 7 and 9, the incoming list is 50, 0 and
    // the result is (50, 7), (0, 9).
    CFieldPairArray turned = fieldPairs;
    turned.Swap();
    CVaultFieldList incoming;
    (void)turned.MapIds(localFields, incoming);
    out.RemoveAll();
    out.AddLists(incoming, localFields, FALSE);
}

// Writes isPublic only when the contact opens; otherwise the caller's preset value stands.
bool ContactExists(CDalDatabase* database, const CVaultId& id, BOOL* isPublic) {
    CContactRecord contact(database);
    if (contact.Init(id.GetText(), nullptr, nullptr) != 0) return false;
    if (isPublic) *isPublic = contact.IsPublic();
    return true;
}

}  // namespace

// ------------------------------------------------------------ contacts, groups

CContactGroupHandler::CContactGroupHandler(CExchangeSessionCore* core, int kind) : CKindHandler(core, kind) {}

void CContactGroupHandler::SetFieldIds(const CFieldPairArray& pairs) {
    // The match pairs are derived from the field pairs, so new field pairs make them stale.
    m_bMatchPairsBuilt = 0;
    CKindHandler::SetFieldIds(pairs);
    // Must follow the base call, which sets the pairs the map is filled from.
    m_pairs.FillMap(m_fieldMap);
}

void CContactGroupHandler::SetMatchFields(const CVaultFieldList& ids) {
    m_matchFields.Copy(ids);
    // Only marks the pairs as stale. They are built at the next count, so match fields and field
    // ids can be set in either order.
    m_bMatchPairsBuilt = 0;
}

void CContactGroupHandler::BuildMatchPairs() {
    BuildPairsFor(m_pairs, m_matchFields, m_matchPairs);
    const CDalTableDef* table = m_pDatabase ? m_pDatabase->GetTableDef(m_nKind) : nullptr;
    m_matchFlags.SetSize(m_matchPairs.GetSize());
    for (int i = 0; i < m_matchPairs.GetSize(); ++i) {
        int32_t incoming = 0;
        int32_t local = 0;
        m_matchPairs.GetAt(i, incoming, local);
        // A pair is flagged only if the sender has a field for it and the local table knows the
        // local one.
        m_matchFlags[i] = (incoming != 0 && table && table->GetFieldDef(local)) ? 1 : 0;
    }
    m_bMatchPairsBuilt = 1;
}

// Returns -1 when no match fields are set, 0 when nothing matches or nothing could be copied, and
// otherwise the number of matches, with the first in m_firstMatch. The current record serves as
// the search blank and loses what it held, so Match has to open it again afterwards.
int CContactGroupHandler::CountMatches(CRecordSource& source) {
    if (!m_bMatchPairsBuilt) BuildMatchPairs();
    if (m_matchPairs.GetSize() == 0) return -1;
    CDalRecord* blank = CurrentRecord();
    if (!blank || blank->Init() < 0 || blank->Edit() < 0) return 0;
    int copied = 0;
    for (int i = 0; i < m_matchPairs.GetSize(); ++i) {
        int32_t incoming = 0;
        int32_t local = 0;
        m_matchPairs.GetAt(i, incoming, local);
        if (incoming != 0 && local != 0) {
            if (source.CopyField(incoming, *blank, local)) ++copied;
        } else if (m_nKind == KIND_CONTACT && local == FLD_CONTACT_NAME && incoming == 0) {
            // A sender without the full name still has its parts.
            CString first;
            CString last;
            const bool hasFirst = FieldText(source, FLD_CONTACT_FNAME, first);
            const bool hasLast = FieldText(source, FLD_CONTACT_LNAME, last);
            if (hasFirst || hasLast) {
                // The space goes in only between two parts: "Ann" and "Lee" give "Ann Lee", while
                // "Lee" alone stays "Lee".
                CString name = first;
                if (hasFirst && hasLast) name += " ";
                name += last;
                (void)blank->SetField(FLD_CONTACT_NAME, name);
                ++copied;
            }
        }
    }
    if (!m_pLists) m_pLists = std::make_unique<CKindListSet>(m_pDatabase, m_nKind);
    // Lasts to the end of the method, so the search runs with the host's progress flag set.
    CProgressScope scope(m_pDatabase);
    CVaultId first;
    const int count = CountKeyMatches(*blank, *m_pLists, m_nKind, copied, first);
    // Stored for a count of 0 too, so an earlier source's match does not linger.
    m_firstMatch = first;
    return count;
}

// Decides in steps: the same unique id, then the match fields, then whether the incoming version
// wins, and last the callback. On an update answer the record is open on the local record to
// change; when it adds, the record's content means nothing.
int CContactGroupHandler::Match(CDalRecord& record, CRecordSource& source, const CFieldStampMap*) {
    if (IsAddAsNew()) return MATCH_ADD;
    CVaultId id;
    const bool hasId = source.GetId(FLD_UNIQUE_ID, id) && !id.IsNull();
    bool byId = false;
    if (hasId && record.Init(id.GetText(), nullptr, nullptr) == 0) {
        m_bMatched = 1;
        byId = true;
    } else {
        const int count = CountMatches(source);
        // Rule 3 adds unmatched records and any other value skips them. The -1 for missing match
        // fields counts as unmatched.
        if (count <= 0) return m_nUnmatchedRule == 3 ? MATCH_ADD : MATCH_SKIP;
        if (count > 1) {
            // With several matches the callback settles the matter: every answer returns from
            // here, so neither IncomingWins nor ConfirmUpdate is asked. The sender's id is the
            // starting value of chosen.
            CVaultId chosen;
            (void)source.GetId(FLD_UNIQUE_ID, chosen);
            int answer = 1;
            CDalRecordList* list = m_pLists ? m_pLists->GetCurrent() : nullptr;
            if (m_pCore->receiveCallback && list)
                answer = m_pCore->receiveCallback->ChooseDuplicate(*list, source, chosen);
            switch (answer) {
                case RECEIVE_SKIP: return MATCH_SKIP;
                case RECEIVE_UPDATE:
                    return record.Init(chosen.GetText(), nullptr, nullptr) == 0 ? MATCH_UPDATE : MATCH_SKIP;
                case RECEIVE_ADD_NEW: return MATCH_ADD;
                default: return MATCH_SKIP;
            }
        }
        if (record.Init(m_firstMatch.GetText(), nullptr, nullptr) != 0) return MATCH_SKIP;
    }
    // A sync takes the matched record without comparing ages here and without asking the callback.
    if (IsSyncMode()) {
        m_bMatched = 1;
        return MATCH_UPDATE;
    }
    if (!IncomingWins(record, source)) return MATCH_KEEP;
    int answer = RECEIVE_UPDATE;
    if (m_pCore->receiveCallback) {
        CIncomingRecordView view(&source, &m_fieldMap);
        answer = m_pCore->receiveCallback->ConfirmUpdate(record, view);
    }
    switch (answer) {
        case RECEIVE_SKIP: return MATCH_SKIP;
        case RECEIVE_UPDATE: m_bMatched = 1; return MATCH_UPDATE;
        // After a match by id the sender's id is already taken in this database, so the addition
        // is told apart from one whose id is still free.
        case RECEIVE_ADD_NEW: return byId ? MATCH_ADD_NEW : MATCH_ADD;
        default: return MATCH_SKIP;
    }
}

int CContactGroupHandler::Apply(CRecordSource& source, const CFieldStampMap* fieldStamps) {
    m_bMatched = 0;
    m_bCurrentKnown = 0;
    // Links the records that follow to this one: a note or address that names no owner is given to
    // the current record of this kind.
    m_pCore->enclosingKind = m_nKind;
    return CKindHandler::Apply(source, fieldStamps);
}

// Remembers which local record the sender's id ended up as. MapId uses this entry when notes,
// addresses and activities refer to that id later.
void CContactGroupHandler::AfterApply(CDalRecord& record, CRecordSource& source, int action) {
    m_bCurrentKnown = 1;
    m_bCurrentExisted = (action == MATCH_KEEP || action == MATCH_UPDATE) ? 1 : 0;
    m_currentId = record.GetRecordIdValue();
    CVaultId incoming;
    if (source.GetId(FLD_UNIQUE_ID, incoming)) m_idMap.SetAt(incoming, m_currentId);
}

void CContactGroupHandler::AfterDecision(CRecordSource& source, int action) {
    // A skipped record is not current, so notes and addresses without links that come after it
    // find no owner in it.
    m_bCurrentKnown = action != MATCH_SKIP ? 1 : 0;
    CVaultId incoming;
    if ((action == MATCH_ADD_NEW || action == MATCH_SKIP) && source.GetId(FLD_UNIQUE_ID, incoming))
        m_statusMap.SetAt(incoming, action);
}

void CContactGroupHandler::PostProcess(CDalRecord& record, CRecordSource& source) {
    MapIdField(record, source, FLD_OWNER, 1);
}

// Rewrites the id in place to the local one and returns 1, or returns 0. A skipped record is
// refused before the id map is looked at. The id can be null after a 0, if the map holds a null
// entry, so callers that want the received id must keep a copy.
int CContactGroupHandler::MapId(CVaultId& id) const {
    if (id.IsNull()) return 0;
    int32_t status = 0;
    if (m_statusMap.Lookup(id, status) && status == MATCH_SKIP) return 0;
    CVaultId local;
    if (m_idMap.Lookup(id, local)) {
        id = local;
        return local.IsNull() ? 0 : 1;
    }
    // An id that is already the local id of the current record translates to itself.
    return (m_bCurrentKnown && id == m_currentId) ? 1 : 0;
}

// Collects the sender's ids, not local ones. A record without the access field is not noted, while
// one whose value cannot be read as a number counts as not public.
void CContactGroupHandler::NoteNonPublic(CRecordSource& source) {
    CVaultId id;
    CVaultValue access;
    int value = 0;
    if (!source.GetId(FLD_UNIQUE_ID, id) || id.IsNull()) return;
    if (source.GetValue(FLD_ACCESS, access) != 0) return;
    if (!access.GetInt(value) || value != ACCESS_PUBLIC) m_nonPublic.Add(id);
}

// Finds the local record for a linked one and writes nothing. It tries the unique id and then the
// match fields, and enters a hit in the id map so that later links translate. Without a hit no
// record is current.
void CContactGroupHandler::LocateRecord(CRecordSource& source) {
    m_bCurrentKnown = 0;
    m_bCurrentExisted = 0;
    CVaultId id;
    const bool hasId = source.GetId(FLD_UNIQUE_ID, id) && !id.IsNull();
    if (hasId) {
        NoteNonPublic(source);
        CDalRecord* record = CurrentRecord();
        if (record && record->Init(id.GetText(), nullptr, nullptr) == 0) {
            m_idMap.SetAt(id, id);
            m_bCurrentKnown = 1;
            m_bCurrentExisted = 1;
            m_currentId = id;
            return;
        }
    }
    // Several matches are not put to the callback here; the first one is taken.
    if (CountMatches(source) >= 1) {
        m_bCurrentKnown = 1;
        m_bCurrentExisted = 1;
        m_currentId = m_firstMatch;
        if (hasId) m_idMap.SetAt(id, m_currentId);
    }
}

namespace {

// The stored ids of a saved list with the set's ids added, stored back.
void GrowSavedIds(CDalDatabase* database, int kind, bool selection, const CVaultIdMap& add) {
    if (!database) return;
    CVaultIdArray saved;
    if (selection)
        (void)database->GetSavedSelection(kind, saved);  // nothing stored: empty
    else
        (void)database->GetSavedLookup(kind, saved);
    // The map serves as a set: stored A, B with B, C added gives A, B, C once each. The order is
    // that of the map's walk, not that of the stored list.
    CVaultIdMap all;
    for (const CVaultId& id : saved) all.Add(id);
    for (POSITION pos = add.GetStartPosition(); pos;) {
        CVaultId id;
        BYTE unused = 0;
        add.GetNextAssoc(pos, id, unused);
        all.Add(id);
    }
    CVaultIdArray out;
    for (POSITION pos = all.GetStartPosition(); pos;) {
        CVaultId id;
        BYTE unused = 0;
        all.GetNextAssoc(pos, id, unused);
        out.Add(id);
    }
    // The database reports a failed store itself.
    if (selection)
        (void)database->SetSavedSelection(kind, out);
    else
        (void)database->SetSavedLookup(kind, out);
}

}  // namespace

void CContactGroupHandler::SaveReceivedIds() {
    // Two incoming ids can lead to the same local record; gathering them in a set leaves it in
    // once.
    CVaultIdMap locals;
    const CIdPairMap& map = *m_idMap.m_pMap;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        CVaultId incoming;
        CVaultId local;
        map.GetNextAssoc(pos, incoming, local);
        locals.Add(local);
    }
    GrowSavedIds(m_pDatabase, m_nKind, false, locals);
}

// The marked ids go to the saved selection, whereas the received ones go to the saved lookup.
void CContactGroupHandler::SaveMarkedIds() { GrowSavedIds(m_pDatabase, m_nKind, true, m_marked); }

// ------------------------------------------------------------ notes/histories

int CHistoryHandler::Apply(CRecordSource& source, const CFieldStampMap*) {
    // First settles the two links, then decides whether the note may be matched, added or left
    // out. PostProcess writes the links later, so they must be final before any record is written.
    m_bMatched = 0;
    CVaultId receivedContact;
    CVaultId receivedGroup;
    // A link that was sent but is null counts as not sent.
    const bool sentContact = source.GetId(FLD_HIST_CONTACT, receivedContact) && !receivedContact.IsNull();
    const bool sentGroup = source.GetId(FLD_HIST_GROUP, receivedGroup) && !receivedGroup.IsNull();
    m_contactLink = sentContact ? receivedContact : CVaultId();
    m_groupLink = sentGroup ? receivedGroup : CVaultId();
    bool usableContact = false;
    bool usableGroup = false;
    if (!sentContact && !sentGroup) {
        // A note without links belongs to the contact or group just received.
        if (m_pCore->enclosingKind == KIND_CONTACT)
            usableContact = m_pCore->contacts->GetCurrent(m_contactLink) != 0;
        else if (m_pCore->enclosingKind == KIND_GROUP)
            usableGroup = m_pCore->groups->GetCurrent(m_groupLink) != 0;
    } else {
        CReviewCallback* review = Review();
        const int allowContact = review ? review->AllowUnmappedContact() : 0;
        const int allowGroup = review ? review->AllowUnmappedGroup() : 0;
        // A link that does not translate is dropped unless the callback lets
        // it stay as received; a link the callback lets stay is no link to a
        // record matched here, so the record is only ever added as new.
        // A contact or group whose packet is late is linked under its id.
        if (sentContact) {
            const bool mapped = m_pCore->contacts->MapId(m_contactLink) != 0;
            const bool awaited = !mapped && IsAwaited(KIND_CONTACT, receivedContact);
            const bool held = mapped || awaited || allowContact;
            // Afterwards the link is the local id for a mapped contact and the received id in
            // every other case. The test for null is needed because MapId can leave a null id
            // behind.
            if (!held || m_contactLink.IsNull() || awaited) m_contactLink = receivedContact;
            // Says whether the note may go on to normal matching. A mapped contact gives true, but
            // the same contact gives false once the callback allows unmapped ones, and the note
            // then needs a usable group.
            usableContact = (mapped || awaited) && !allowContact;
        }
        if (sentGroup) {
            const bool mapped = m_pCore->groups->MapId(m_groupLink) != 0;
            const bool awaited = !mapped && IsAwaited(KIND_GROUP, receivedGroup);
            const bool held = mapped || awaited || allowGroup;
            if (!held || m_groupLink.IsNull() || awaited) m_groupLink = receivedGroup;
            usableGroup = (mapped || awaited) && !allowGroup;
        }
    }
    // With neither link usable the note is left out, or, if there is a review callback, added
    // under a new id without any matching.
    if (!usableContact && !usableGroup) {
        if (!Review()) return 0;
        CDalRecord* record = CurrentRecord();
        return record ? WriteRecord(*record, source, WRITE_ADD_NEW_ID) : 0;
    }
    if (m_pCore->publicOnly) {
        // The set of non-public ids holds the sender's ids, so a sent link is tested by its
        // received id and not by the translated one.
        if (usableContact && m_pCore->contacts->IsNonPublic(sentContact ? receivedContact : m_contactLink)) return 0;
        if (usableGroup && m_pCore->groups->IsNonPublic(sentGroup ? receivedGroup : m_groupLink)) return 0;
    }
    return CKindHandler::Apply(source, nullptr);
}

// Runs on the record being written and sets both links from what Apply settled, so a raw id copied
// from the source does not remain. A link that was not sent is written as null.
void CHistoryHandler::PostProcess(CDalRecord& record, CRecordSource& source) {
    MapIdField(record, source, FLD_OWNER, 1);
    (void)record.SetField(FLD_HIST_CONTACT, m_contactLink);
    (void)record.SetField(FLD_HIST_GROUP, m_groupLink);
}

// ------------------------------------------------------------ e-mail addresses

int CEmailHandler::Apply(CRecordSource& source, const CFieldStampMap*) {
    m_bMatched = 0;
    CVaultId received;
    // Stays false for a missing or null contact id; the address then falls to the current contact,
    // if a contact was the last record applied.
    bool linked = source.GetId(FLD_EMAIL_CONTACT, received) && !received.IsNull();
    m_contactLink = received;
    if (!linked) {
        CVaultId current;
        if (m_pCore->enclosingKind == KIND_CONTACT && m_pCore->contacts->GetCurrent(current)) {
            m_contactLink = current;
            linked = true;
        }
    } else {
        // An address belongs to a contact known here: one the receive
        // translated, or one of this database under the same id.
        BOOL isPublic = TRUE;
        if (m_pCore->contacts->MapId(m_contactLink)) {
            (void)ContactExists(m_pDatabase, m_contactLink, &isPublic);
        } else {
            // MapId may have changed the id before it failed, so the received one is put back.
            m_contactLink = received;
            // A contact whose packet is late is linked under its id.
            linked = ContactExists(m_pDatabase, received, &isPublic) || IsAwaited(KIND_CONTACT, received);
        }
        // Both sides can bar the address: the local contact by its own public flag, and the
        // sender's contact by the access noted under its received id.
        if (linked && m_pCore->publicOnly && (!isPublic || m_pCore->contacts->IsNonPublic(received))) linked = false;
    }
    if (!linked) {
        // Cleared so that PostProcess writes no contact when a review callback still has the
        // address added.
        m_contactLink = CVaultId();
        if (!Review()) return 0;
        CDalRecord* record = CurrentRecord();
        return record ? WriteRecord(*record, source, WRITE_ADD_NEW_ID) : 0;
    }
    return CKindHandler::Apply(source, nullptr);
}

// Replaces the contact copied from the source with the one Apply settled.
void CEmailHandler::PostProcess(CDalRecord& record, CRecordSource&) {
    (void)record.SetField(FLD_EMAIL_CONTACT, m_contactLink);
}

// ------------------------------------------------------------ activities

CActivityHandler::CActivityHandler(CExchangeSessionCore* core) : CKindHandler(core, KIND_ACTIVITY) {
    // Series id and occurrence date together form the key by which an occurrence is found when its
    // unique id is unknown here.
    m_seriesFields.Add(FLD_ACTIVITY_SERIES_ID);
    m_seriesFields.Add(FLD_ACTIVITY_OCCURRENCE_DATE);
    m_occurrencePairs.Add(FLD_ACTIVITY_EXCLUDED_DAYS, FLD_ACTIVITY_EXCLUDED_DAYS);
}

void CActivityHandler::SetFieldIds(const CFieldPairArray& pairs) {
    // The series pairs are derived from the field pairs and have to be built again after a change.
    m_bSeriesPairsBuilt = 0;
    CKindHandler::SetFieldIds(pairs);
    // The pattern goes first and the excluded days last, so that the days are
    // added to the pattern the record already has.
    auto move = [this](int32_t id, bool toFront) {
        const int count = m_pairs.GetSize();
        for (int i = 0; i < count; ++i) {
            int32_t from = 0;
            int32_t to = 0;
            m_pairs.GetAt(i, from, to);
            // Only a pair that maps the field to itself is moved; if there is none, the order
            // stays.
            if (from != id || to != id) continue;
            const int target = toFront ? 0 : count - 1;
            if (i == target) return;
            // The pairs trade places, so the displaced one lands where the moved one was. The
            // exclusion flags belong to the pairs by index and must be swapped along with them.
            const CDalPair swapped = m_pairs[target];
            m_pairs[target] = m_pairs[i];
            m_pairs[i] = swapped;
            const int32_t flag = m_exclusions[target];
            m_exclusions[target] = m_exclusions[i];
            m_exclusions[i] = flag;
            return;
        }
    };
    // The second call searches afresh, since the first may have shifted the excluded days. From
    // excluded days, start, pattern the first call makes pattern, start, excluded days, and the
    // second finds nothing to move.
    move(FLD_ACTIVITY_RECURRENCE, true);
    move(FLD_ACTIVITY_EXCLUDED_DAYS, false);
}

// Gives -1 without series pairs, 0 when no local activity has the key, and otherwise the count
// with the first match's id. Like CountMatches it uses the current record as its blank.
int CActivityHandler::CountSeriesMatches(CRecordSource& source, CVaultId& first) {
    if (!m_bSeriesPairsBuilt) {
        BuildPairsFor(m_pairs, m_seriesFields, m_seriesPairs);
        m_bSeriesPairsBuilt = 1;
    }
    if (m_seriesPairs.GetSize() == 0) return -1;
    CDalRecord* blank = CurrentRecord();
    if (!blank || blank->Init() < 0 || blank->Edit() < 0) return 0;
    int copied = 0;
    for (int i = 0; i < m_seriesPairs.GetSize(); ++i) {
        int32_t incoming = 0;
        int32_t local = 0;
        m_seriesPairs.GetAt(i, incoming, local);
        if (local != 0 && source.CopyField(incoming, *blank, local)) ++copied;
    }
    // A list set of its own that ends with the call, as just the count and the first id are
    // needed.
    CKindListSet lists(m_pDatabase, KIND_ACTIVITY);
    return CountKeyMatches(*blank, lists, KIND_ACTIVITY, copied, first);
}

// In a sync the unique id is tried first, then the pair of series and date. A source that lacks
// the series field, or the date for a series, cannot be placed and is skipped. Outside a sync the
// general matching applies.
int CActivityHandler::Match(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps) {
    if (!IsSyncMode() || IsAddAsNew()) return CKindHandler::Match(record, source, fieldStamps);
    CVaultId id;
    if (source.GetId(FLD_UNIQUE_ID, id) && !id.IsNull() && record.Init(id.GetText(), nullptr, nullptr) == 0) {
        m_bMatched = 1;
        return MATCH_UPDATE;
    }
    CVaultId series;
    if (!source.GetId(FLD_ACTIVITY_SERIES_ID, series)) return MATCH_SKIP;
    if (series.IsNull()) return MATCH_ADD;  // a plain activity, new here
    CVaultValue date;
    if (source.GetValue(FLD_ACTIVITY_OCCURRENCE_DATE, date) != 0) return MATCH_SKIP;
    CProgressScope scope(m_pDatabase);
    CVaultId first;
    // Takes 0 and -1 alike: an occurrence or series that cannot be found is new here.
    if (CountSeriesMatches(source, first) <= 0) return MATCH_ADD;
    // The search has used this record as its blank, so it must be opened on the match before the
    // caller updates it.
    if (record.Init(first.GetText(), nullptr, nullptr) != 0) return MATCH_SKIP;
    m_bMatched = 1;
    return MATCH_UPDATE;
}

int CActivityHandler::Apply(CRecordSource& source, const CFieldStampMap* fieldStamps) {
    // The special treatment of series is for a plain sync; with a review callback, or when adding
    // as new, the general path is taken.
    if (!IsSyncMode() || IsAddAsNew() || Review()) return CKindHandler::Apply(source, fieldStamps);
    m_bMatched = 0;
    CDalRecord* record = CurrentRecord();
    if (!record) return 0;
    switch (Match(*record, source, nullptr)) {
        case MATCH_UPDATE: {
            CVaultId series;
            if (!source.GetId(FLD_ACTIVITY_SERIES_ID, series)) return 0;
            // An activity outside any series is merged field by field; those of a series are
            // decided as a whole by their edit times below.
            if (series.IsNull()) return MergeFields(*record, source, nullptr);
            AfterApply(*record, source, MATCH_UPDATE);
            long local = 0;
            long incoming = 0;
            (void)record->GetField(FLD_ETIME, local);
            // The times are compared as unsigned 32-bit values, so one stored as a negative long
            // still counts as late. Equal times are not newer: local 500 and incoming 500 go on to
            // the excluded days.
            if (source.GetInt(FLD_ETIME, incoming) && static_cast<uint32_t>(local) < static_cast<uint32_t>(incoming))
                return WriteRecord(*record, source, WRITE_UPDATE);
            // The local series is as new: only the sender's excluded days count.
            if (!CheckStatus(record->Edit())) return 0;
            (void)record->SetField(FLD_ETIME, local);
            (void)source.CopyField(FLD_ACTIVITY_EXCLUDED_DAYS, *record, FLD_ACTIVITY_EXCLUDED_DAYS);
            (void)record->SetField(kFieldReceiveTime, StartTime());
            // Done before saving, so that the translated ids are stored by the same edit.
            PostProcess(*record, source);
            if (!Save(*record, 1)) return 0;
            ++m_nWritten;
            return 1;
        }
        case MATCH_ADD:
            // Asked only for activities that would be added; one already present here is updated
            // even if the sender has cleared it.
            if (SkipsClearedActivity(record, &source)) return 0;
            return Recreate(*record, source, nullptr);
        default: return 1;
    }
}

void CActivityHandler::PostProcess(CDalRecord& record, CRecordSource& source) {
    MapIdField(record, source, FLD_ACTIVITY_SCHEDULED_FOR, 1);
    MapIdField(record, source, FLD_ACTIVITY_USER2, 1);
    MapIdField(record, source, 40, 0);
    CVaultId group;
    if (source.GetId(FLD_ACTIVITY_GROUP, group) && !group.IsNull()) {
        (void)m_pCore->groups->MapId(group);  // an unknown group stays as received
        (void)record.SetField(FLD_ACTIVITY_GROUP, group);
    }
}

namespace {

// An activity edited because the sender changed it after the local edit.
bool OlderThan(CDalRecord& record, CBedrockTimeStamp stamp) {
    // An edit time that cannot be read counts as 0. The comparison is strict: edited at 100, a
    // stamp of 100 gives false and 101 gives true.
    long edited = 0;
    if (record.GetField(FLD_ETIME, edited) != 0) edited = 0;
    return static_cast<uint32_t>(edited) < stamp.GetValue();
}

// An activity the sender deleted at the stamp or after its last edit here: a
// stamp equal to the edit time deletes, as for other records, because the
// sender refuses to re-create a record deleted at its edit time.
bool NotNewerThan(CDalRecord& record, CBedrockTimeStamp stamp) {
    // Differs from OlderThan at equality alone: edited at 100, a stamp of 100 gives true here.
    long edited = 0;
    if (record.GetField(FLD_ETIME, edited) != 0) edited = 0;
    return static_cast<uint32_t>(edited) <= stamp.GetValue();
}

// The caller must have begun the edit, which ends here with a save. The stamp is written after
// MarkCleared, so the stored edit time is the sender's and not that of the clearing.
void MarkClearedAt(CActivityRecord& record, long startTime, CBedrockTimeStamp stamp) {
    (void)record.MarkCleared();
    (void)record.SetField(kFieldReceiveTime, startTime);
    (void)record.SetField(FLD_ETIME, static_cast<long>(stamp.GetValue()));
    (void)record.EndEdit(TRUE);  // the record layer reports a failed save
}

}  // namespace

// Looks for the activity by its id, then for a detached occurrence on the date, and last excludes
// the date from the series master. The first one found decides, and a local edit later than the
// stamp keeps it and gives 0.
int CActivityHandler::DeleteOccurrence(const CVaultId& id, CBedrockTimeStamp stamp, const COccurrenceInfo* occurrence) {
    if (id.IsNull() || !occurrence) return 0;
    CVaultId series;
    CBedrockDateTime date;
    occurrence->Get(series, date);
    CActivityRecord activity(m_pDatabase);
    if (activity.Init(id.GetText(), nullptr, nullptr) == 0)
        return NotNewerThan(activity, stamp) && activity.Delete() >= 0 ? 1 : 0;
    // From here on the id is unknown, so both series and date are needed to find the occurrence.
    if (date.GetDate() == 0 || series.IsNull()) return 0;
    const CVaultId detached = FindOccurrence(m_pDatabase, series, date);
    // A detached occurrence is a record of its own and is deleted as such; excluding the day on
    // the master would leave it in place.
    if (!detached.IsNull()) {
        if (activity.Init(detached.GetText(), nullptr, nullptr) != 0) return 0;
        return NotNewerThan(activity, stamp) && activity.Delete() >= 0 ? 1 : 0;
    }
    const CVaultId master = FindSeriesMaster(m_pDatabase, series);
    if (master.IsNull()) return 0;
    // No record exists for this day, which comes only from the pattern; excluding it is what
    // removes it.
    ExcludeOccurrenceDate(m_pDatabase, master, date, StartTime());
    return 1;
}

// Clears the activity found by id or as a detached occurrence, if the stamp is later than its
// edit. When neither exists, the day is detached from the series master as a cleared activity.
int CActivityHandler::ClearOccurrence(const CVaultId& id, CBedrockTimeStamp stamp, const COccurrenceInfo* occurrence) {
    if (id.IsNull() || !occurrence) return 0;
    CVaultId series;
    CBedrockDateTime date;
    occurrence->Get(series, date);
    const bool seriesDate = date.GetDate() != 0 && !series.IsNull();
    CActivityRecord activity(m_pDatabase);
    bool found = activity.Init(id.GetText(), nullptr, nullptr) == 0;
    if (!found && seriesDate) {
        const CVaultId detached = FindOccurrence(m_pDatabase, series, date);
        found = !detached.IsNull() && activity.Init(detached.GetText(), nullptr, nullptr) == 0;
    }
    if (found) {
        if (!OlderThan(activity, stamp) || activity.Edit() < 0) return 0;
        MarkClearedAt(activity, StartTime(), stamp);
        return 1;
    }
    // Without both series and date there is no occurrence to take from a master.
    if (!seriesDate) return 0;
    const CVaultId masterId = FindSeriesMaster(m_pDatabase, series);
    if (masterId.IsNull()) return 0;
    CActivityRecord master(m_pDatabase);
    if (master.Init(masterId.GetText(), nullptr, nullptr) != 0) return 0;
    // Read before the occurrence is detached, so that the master can get its own edit time back at
    // the end.
    long masterEdited = 0;
    (void)master.GetField(FLD_ETIME, masterEdited);
    // Clearing one occurrence detaches it from the series.
    CActivityRecord single(m_pDatabase);
    // Opens the master's id at the given date, so that the edit concerns this one day and not the
    // whole series.
    if (single.InitByIdAtOccurrence(masterId.GetText(), date, nullptr, nullptr) != 0 || single.Edit() < 0) return 0;
    MarkClearedAt(single, StartTime(), stamp);
    // The occurrence the clearing detached carries the sender's stamp.
    const CVaultId detached = FindOccurrence(m_pDatabase, series, date);
    CActivityRecord occurrenceRecord(m_pDatabase);
    if (!detached.IsNull() && occurrenceRecord.Init(detached.GetText(), nullptr, nullptr) == 0 &&
        occurrenceRecord.Edit() >= 0) {
        (void)occurrenceRecord.SetField(FLD_ETIME, static_cast<long>(stamp.GetValue()));
        (void)occurrenceRecord.EndEdit(TRUE);  // the record layer reports a failed save
    }
    // The master is opened again to work on its stored state after the detaching. Its edit time is
    // put back because the sender cleared one day and did not edit the series.
    if (master.Init(masterId.GetText(), nullptr, nullptr) == 0 && master.Edit() >= 0) {
        (void)master.SetField(kFieldReceiveTime, StartTime());
        (void)master.SetField(FLD_ETIME, masterEdited);
        (void)master.EndEdit(TRUE);
    }
    return 1;
}

void CActivityHandler::MarkCleared(const CVaultId& id) {
    if (id.IsNull()) return;
    // The current record is about to be loaded with another id, so an edit still open on it has to
    // be finished first.
    CloseOpen();
    CDalRecord* record = CurrentRecord();
    if (!record || record->Init(id.GetText(), nullptr, nullptr) != 0) return;
    m_bMatched = 1;
    if (!OpenCurrent()) return;
    // The open record is known by its base type, and clearing exists for activities only, hence
    // the cast.
    if (auto* activity = dynamic_cast<CActivityRecord*>(m_pOpen)) (void)activity->MarkCleared();
    CloseOpen();  // keeps the edit time
}
