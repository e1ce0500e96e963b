/*
 * Sorts the groups and tagged items of a received packet and passes the outcome to the exchange
 * session. BeginGroup picks a mode, OnItem collects or acts according to it, and EndGroup hands
 * over a finished record or drop-down list and returns to the top level. Deletion notices go out
 * one by one as they arrive, while links at the top level go straight to the session. Results of
 * the session calls are ignored, so one refused entry does not stop the rest.
 */
#include "exchange/receive_dispatcher.h"

#include <cstring>

#include "exchange/exchange_session.h"
#include "exchange/item_tags.h"
#include "exchange/occurrences.h"
#include "strata/strata.h"

namespace {

constexpr int kIdLength = 12;
// 12 characters of record id, 12 of series id and 4 bytes of date: 12 + 12 + 4 = 28.
constexpr int kActivityNoticeLength = 28;

// The bytes carry no terminator, so they are copied and closed here. The caller must have checked
// that 12 bytes are there.
CVaultId IdOfBytes(const char* bytes) {
    char key[kIdLength + 1];
    std::memcpy(key, bytes, kIdLength);
    key[kIdLength] = '\0';
    CVaultId id;
    id.SetKey(key);
    return id;
}

// The exact length matters, because IdOfBytes reads 12 bytes without looking at it.
bool IsIdText(const TaggedItem& item) { return item.type == ITEM_TEXT && item.text && item.length == kIdLength; }

}  // namespace

// ------------------------------------------------------------------ callback

int CSyncReceiveCallback::ConfirmUpdate(CDalRecord&, CRecordSource&) { return RECEIVE_UPDATE; }

// Puts the first match into chosen but answers that the record is to be added.
// CContactGroupHandler::Match opens chosen for RECEIVE_UPDATE alone, so here the choice has no
// effect on what is written.
int CSyncReceiveCallback::ChooseDuplicate(CDalRecordList& matches, CRecordSource&, CVaultId& chosen) {
    CDalCursor* cursor = matches.MakeCursor(1, 0, 100, 1, FALSE);
    if (cursor) {
        const int first = cursor->First();
        if ((first == 0 || first == DAL_PARTIAL) && (*cursor)[0]) chosen = (*cursor)[0]->GetRecordIdValue();
        (void)matches.ReleaseCursor(cursor);
    }
    return RECEIVE_ADD_NEW;
}

// ------------------------------------------------------------------ drop-down lists

CDropDownReceiver::CDropDownReceiver(CDalDatabase* database, int skip) : m_pDatabase(database), m_bSkip(skip) {}

// Keeps the pointers and copies nothing, so both arrays must outlive the receiver or be set again.
void CDropDownReceiver::SetFieldPairs(const CFieldPairArray* contacts, const CFieldPairArray* groups) {
    m_pContactPairs = contacts;
    m_pGroupPairs = groups;
}

void CDropDownReceiver::BeginList() {
    // Zero stands for no field: EndList refuses a list whose field id never arrived.
    m_nFieldId = 0;
    m_nKind = 0;
    m_nSlot = 0;
    m_list.RemoveAll();
}

// Items of an unexpected type are passed over and the list goes on.
int CDropDownReceiver::OnItem(const TaggedItem& item) {
    const bool isInt = item.type == ITEM_INT;
    const CString text =
        item.type == ITEM_TEXT && item.text && item.length > 0 ? CString(item.text, item.length) : CString();
    switch (item.tag) {
        case TAG_FIELD_ID:
            if (isInt) m_nFieldId = item.value;
            break;
        case TAG_KIND:
            if (isInt) m_nKind = item.value;
            break;
        case TAG_DROPDOWN_FLAGS:
            if (isInt) m_nSlot = item.value;
            break;
        case TAG_DROPDOWN_TEXT:
            if (item.type == ITEM_TEXT) (void)m_list.Add(CDalListItem(text, ""));
            break;
        case TAG_DROPDOWN_DESC:
            // A description belongs to the entry added last; one that comes before any text has no
            // entry and is dropped.
            if (item.type == ITEM_TEXT && m_list.GetSize() > 0) m_list[m_list.GetSize() - 1].GetDescription() = text;
            break;
        default: break;
    }
    return 1;
}

// Returns 1 only when the list was stored. Contact and group fields are first translated through
// the field pairs, while other kinds use the sender's field id as it is.
int CDropDownReceiver::EndList() {
    if (m_bSkip || !m_pDatabase || m_nFieldId == 0 || m_nSlot < 0 || m_nSlot > 2) return 0;
    int32_t local = m_nFieldId;
    const CFieldPairArray* pairs = m_nKind == KIND_CONTACT ? m_pContactPairs
                                   : m_nKind == KIND_GROUP ? m_pGroupPairs
                                                           : nullptr;
    if (m_nKind == KIND_CONTACT || m_nKind == KIND_GROUP) {
        // The sender's field ids of user fields are not ours.
        if (!pairs) return 0;
        CVaultFieldList from, to;
        from.Add(m_nFieldId);
        if (pairs->MapIds(from, to) == 0) return 0;
        local = to.GetAt(0);
    }
    CDalTableDef* table = m_pDatabase->GetTableDef(m_nKind);
    if (!table || !table->GetFieldDef(local)) return 0;
    if (m_pDatabase->BeginDefinitionEdit() != 0) return 0;
    // The field is fetched again inside the definition edit instead of reusing the one checked
    // before it began.
    CDalFieldDef* field = m_pDatabase->GetTableDef(m_nKind)->GetFieldDef(local);
    const int status = field ? field->SetDropDownList(m_list, m_nSlot) : -1;
    // The edit is closed after a failed set as well, then with FALSE, so that it does not stay
    // open.
    if (m_pDatabase->EndDefinitionEdit(status >= 0 ? TRUE : FALSE) < 0 || status < 0) return 0;
    ++m_nApplied;
    return 1;
}

// ------------------------------------------------------------------ dispatcher

CReceiveDispatcher::CReceiveDispatcher(CExchangeSession& session, CDropDownReceiver* dropDowns)
    : m_source(m_items), m_pSession(&session), m_pDropDowns(dropDowns) {}

// Items and stamps of the previous group are cleared first, so none can slip into the next record.
// A deletions group leaves m_nKind as the last record group set it, and OnNotice reads it for drop
// notices.
int CReceiveDispatcher::BeginGroup(int kind) {
    m_items.Clear();
    m_stamps.RemoveAll();
    m_bLinked = 0;
    int recordKind = 0;
    int linked = 0;
    switch (kind) {
        case XTABLE_CONTACT: recordKind = KIND_CONTACT; break;
        case XTABLE_HISTORY:
        case XTABLE_HISTORY_3: recordKind = KIND_HISTORY; break;
        case XTABLE_EMAIL: recordKind = KIND_EMAIL; break;
        case XTABLE_GROUP: recordKind = KIND_GROUP; break;
        case XTABLE_ACTIVITY: recordKind = KIND_ACTIVITY; break;
        case GRP_LINKED_CONTACT:
            recordKind = KIND_CONTACT;
            linked = 1;
            break;
        case GRP_LINKED_GROUP:
            recordKind = KIND_GROUP;
            linked = 1;
            break;
        case GRP_DROPDOWN:
            m_nMode = DROPDOWN;
            if (m_pDropDowns) m_pDropDowns->BeginList();
            return 1;
        case GRP_DELETIONS:
            m_nMode = DELETIONS;
            m_bStampPending = 0;
            return 1;
        default: return 1;
    }
    m_nKind = recordKind;
    m_nMode = RECORD;
    m_bLinked = linked;
    m_bStampPending = 0;
    return 1;
}

// The answer is 1 to go on and 0 only for the end tag at the top level.
int CReceiveDispatcher::OnItem(const TaggedItem& item) {
    if (item.tag == TAG_STAMP) {
        if (item.type == ITEM_STAMP && (m_nMode == RECORD || m_nMode == DELETIONS)) {
            m_nPendingStamp = static_cast<uint32_t>(item.value);
            m_bStampPending = 1;
        }
        return 1;
    }
    switch (m_nMode) {
        case RECORD:
            (void)m_items.Append(item);  // the list copies the item and its text
            // A stamp stays in force until the next one: after a stamp of 500, two following
            // fields are both noted with 500.
            if (m_bStampPending) m_stamps.SetAt(item.tag, m_nPendingStamp);
            return 1;
        case DROPDOWN:
            if (m_pDropDowns) (void)m_pDropDowns->OnItem(item);
            return 1;
        case DELETIONS: OnNotice(item); return 1;
        default: break;
    }
    // Top level: links take only ids of 12 characters; anything else is ignored.
    if (item.tag == TAG_END) {
        m_bEnd = 1;
        return 0;
    }
    if (item.tag == TAG_LINK_CONTACT_ID && IsIdText(item))
        (void)m_pSession->AddActivityContact(IdOfBytes(item.text));
    else if (item.tag == TAG_LINK_GROUP_ID && IsIdText(item))
        (void)m_pSession->AddGroupMember(IdOfBytes(item.text));
    return 1;
}

// A notice must have exactly the length of its sort, 28 bytes for the two activity tags and 12 for
// the others, since the reads below do not check again.
void CReceiveDispatcher::OnNotice(const TaggedItem& item) {
    if (item.tag == TAG_LINK_TYPE || item.tag == TAG_LINK_ID1 || item.tag == TAG_LINK_ID2) return;
    if (item.type != ITEM_TEXT || !item.text) return;
    const bool activity = item.tag == TAG_DELETED_ACTIVITY || item.tag == TAG_ACTIVITY_OCCURRENCE;
    if (item.length != (activity ? kActivityNoticeLength : kIdLength)) return;
    const CVaultId id = IdOfBytes(item.text);
    COccurrenceHolder occurrence;
    if (activity) {
        const CVaultId series = IdOfBytes(item.text + kIdLength);
        const int32_t date = BedrockGetLong(item.text + 2 * kIdLength);
        CBedrockDateTime when;
        // The date is packed as decimal digits: 20310317 gives 20310317 / 10000 = 2031, 203103 %
        // 100 = 3 and 20310317 % 100 = 17. Zero leaves the date unset.
        if (date != 0) when.SetDate(date / 10000, (date / 100) % 100, date % 100);
        occurrence.Set(series, when);
    }
    CExchangeNotice notice;
    // The notice points at locals of this method, so it is valid only until the session call
    // returns.
    notice.id = &id;
    notice.stamp = CBedrockTimeStamp(m_nPendingStamp);
    switch (item.tag) {
        case TAG_DELETED_CONTACT: notice.kind = KIND_CONTACT; break;
        case TAG_DELETED_HISTORY: notice.kind = KIND_HISTORY; break;
        case TAG_DELETED_EMAIL: notice.kind = KIND_EMAIL; break;
        case TAG_DELETED_GROUP: notice.kind = KIND_GROUP; break;
        case TAG_DELETED_ACTIVITY:
            notice.kind = KIND_ACTIVITY;
            notice.occurrence = &occurrence;
            break;
        case TAG_DROP_NOTICE_1:
        case TAG_DROP_NOTICE_0:
            // A drop notice carries no kind of its own and takes that of the last record group.
            notice.kind = m_nKind;
            notice.flag = item.tag == TAG_DROP_NOTICE_1 ? 1 : 0;
            (void)m_pSession->ReceiveLinkNotice(notice);
            return;
        case TAG_ACTIVITY_OCCURRENCE:
            notice.kind = KIND_ACTIVITY;
            notice.occurrence = &occurrence;
            (void)m_pSession->ReceiveOccurrenceChange(notice);
            return;
        default: return;
    }
    (void)m_pSession->ReceiveDeletion(notice);  // a refused notice does not stop the packet
}

int CReceiveDispatcher::EndGroup() {
    if (m_nMode == RECORD) {
        // A linked record is only looked up, so that later links can refer to it; its stamps are
        // not passed on.
        if (m_bLinked)
            (void)m_pSession->LocateRecord(m_source, m_nKind);
        else
            (void)m_pSession->ReceiveRecord(m_source, m_nKind, &m_stamps);
    } else if (m_nMode == DROPDOWN && m_pDropDowns) {
        (void)m_pDropDowns->EndList();  // a list that cannot be set is passed over
    }
    m_nMode = TOP_LEVEL;
    return 1;
}

int CReceiveDispatcher::OnMark(int, int, int) { return 1; }
