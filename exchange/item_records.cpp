/*
 * Turns database records into groups of tagged items and turns such groups back into records. On
 * the way out, a record becomes one group, or one group per occurrence for an activity in
 * occurrence mode, and its links follow as items outside any group. On the way in, the reader
 * collects a group's items in a list and, when the group ends, hands itself to the receiver as the
 * source of the field values. Links and marks carry no owner, so they must come after the group
 * they belong to and before the next one. Item conversion for reading is in CItemListSource, which
 * the reader builds over its list for each request.
 */
#include "exchange/item_records.h"

#include <cstring>

#include "exchange/record_writers.h"
#include "exchange/tagged_item.h"
#include "strata/strata.h"

// ------------------------------------------------------------ record target

int CRecordTarget::PutRecord(CActivityRecord& record) { return PutRecord(static_cast<CDalRecord&>(record)); }
// The cast selects the general overload; without it the call would resolve to this same overload
// and recurse without end. A target that overrides only the general form thus receives the typed
// records too.
int CRecordTarget::PutRecord(CGroupRecord& record) { return PutRecord(static_cast<CDalRecord&>(record)); }
int CRecordTarget::PutRecord(CEmailRecord& record) { return PutRecord(static_cast<CDalRecord&>(record)); }
int CRecordTarget::PutRecord(CHistoryRecord& record) { return PutRecord(static_cast<CDalRecord&>(record)); }
int CRecordTarget::PutRecord(CContactRecord& record) { return PutRecord(static_cast<CDalRecord&>(record)); }
// The answers from here on are 1, so a target with no interest in links, kinds, user records or
// unlinks does not hold up the producer.
int CRecordTarget::AddGroupMember(const CVaultId&) { return 1; }
int CRecordTarget::AddActivityContact(const CVaultId&) { return 1; }
int CRecordTarget::WantsKind(int) { return 1; }
int CRecordTarget::PutUserRecord(CContactRecord&) { return 1; }
int CRecordTarget::PutUnlink(const char*) { return 1; }

// ------------------------------------------------------------ record writer

CItemRecordWriter::CItemRecordWriter(CItemStreamWriter* writer, int mapMode) : m_pWriter(writer), m_nMapMode(mapMode) {}

CItemRecordWriter::KindEntry& CItemRecordWriter::Entry(int kind) { return m_kinds[KindIndex(kind)]; }
const CItemRecordWriter::KindEntry& CItemRecordWriter::Entry(int kind) const { return m_kinds[KindIndex(kind)]; }
int CItemRecordWriter::IsGiven(int kind) const { return Entry(kind).given; }
const CFieldPairArray& CItemRecordWriter::GetFieldMap(int kind) const { return Entry(kind).map; }
const CVaultFieldList& CItemRecordWriter::GetFieldList(int kind) const { return Entry(kind).list; }

// Marking the entry as given keeps PutRecord from replacing it with the table's default fields.
// This holds for an empty map as well, which then stays empty.
void CItemRecordWriter::SetFieldMap(int kind, const CFieldPairArray& pairs) {
    KindEntry& entry = Entry(kind);
    entry.map = pairs;
    entry.given = 1;
}

// In map mode the ids become pairs that map each field to itself, and only the map is set; the
// entry's list stays as it was. Otherwise only the list is set.
void CItemRecordWriter::SetFieldList(int kind, const CVaultFieldList& ids) {
    if (m_nMapMode) {
        CFieldPairArray pairs;
        pairs.AddIdentity(ids, TRUE);
        SetFieldMap(kind, pairs);
        return;
    }
    KindEntry& entry = Entry(kind);
    entry.list.Copy(ids);
    entry.given = 1;
}

namespace {

// The table's exchange fields, ascending; empty without a table definition.
CVaultFieldList DefaultFields(CDalRecord& record, int kind) {
    CVaultFieldList ids;
    CDalDatabase* db = record.GetDatabase();
    const CDalTableDef* table = db ? db->GetTableDef(kind) : nullptr;
    if (table) (void)GetExchangeFieldIds(*table, ids);
    SortFieldIds(ids);
    return ids;
}

}  // namespace

// Answers 0 only when the writer refuses the group. The field writers' results are dropped, so 1
// does not prove that every field went out.
int CItemRecordWriter::PutRecord(CDalRecord& record) {
    const int kind = record.GetKind();
    // The defaults are worked out at the first record of a kind and then kept, so later records of
    // that kind use the same fields.
    if (!Entry(kind).given) SetFieldList(kind, DefaultFields(record, kind));
    int code = TableCodeFromKind(kind);
    if (m_nHistoryAsCode3 && kind == KIND_HISTORY) code = XTABLE_HISTORY_3;
    if (!m_pWriter->BeginGroup(code)) return 0;
    if (m_nMapMode)
        (void)WriteMappedRecordFields(m_pWriter, record, Entry(kind).map);
    else
        (void)WriteRecordFields(m_pWriter, record, Entry(kind).list, 0);
    (void)m_pWriter->EndGroup();  // a failing destination shows in the writer's state
    return 1;
}

// Occurrence mode needs map mode and a limit other than 0, and answers 0 otherwise. A negative
// limit means no limit on the number of occurrences.
int CItemRecordWriter::PutRecord(CActivityRecord& record) {
    if (!m_nOccurrenceMode) return PutRecord(static_cast<CDalRecord&>(record));
    if (!m_nMapMode || m_nOccurrenceLimit == 0) return 0;
    return WriteOccurrences(record);
}

int CItemRecordWriter::WriteOccurrences(CActivityRecord& record) {
    if (!Entry(KIND_ACTIVITY).given) {
        // The occurrence supplies start, end and length; the series fields
        // mean nothing for one occurrence.
        CVaultFieldList ids = DefaultFields(record, KIND_ACTIVITY);
        // The reader takes the first item with a tag. If the series' own start or end stayed in
        // the map, it would precede the occurrence's value and win over it.
        for (int id : {FLD_ACTIVITY_RECURRENCE, FLD_ACTIVITY_START, FLD_ACTIVITY_END, FLD_ACTIVITY_SPAN,
                       FLD_ACTIVITY_EXCLUDED_DAYS, FLD_ACTIVITY_OCCURRENCE_DATE})
            RemoveFieldId(ids, id);
        SetFieldList(KIND_ACTIVITY, ids);
    }

    CVaultRecurrence pattern;
    CBedrockIntSet excluded;
    CBedrockDateTime start;
    CBedrockDateTime end;
    long minutes = 0;
    (void)record.GetRecurrence(pattern);
    (void)record.GetExcludedDays(excluded);  // none is an empty set
    (void)record.GetField(FLD_ACTIVITY_START, start);
    (void)record.GetField(FLD_ACTIVITY_END, end);
    (void)record.GetField(FLD_ACTIVITY_DURATION, minutes);  // no length: 0 minutes

    // The search starts a day before the series start: the step answers the
    // first occurrence later than its point, and the start itself is one.
    CBedrockDateTime point = start - int64_t{86400};
    CBedrockDateTime found;
    int written = 0;
    CVaultValue value;
    // Only written occurrences count towards the limit. With a limit of 3 and the second day of a
    // daily series excluded, days 1, 3 and 4 are written.
    while (m_nOccurrenceLimit < 0 || written < m_nOccurrenceLimit) {
        if (!pattern.GetNextOccurrence(start, end, point, found)) break;
        // The point must advance before the exclusion test; otherwise an excluded day would be
        // found again on every pass and the loop would not end.
        point = found;
        if (excluded.Contains(CActivityRecord::DayNumber(found))) continue;
        // A refusal ends the series with 0, but the groups of earlier occurrences have already
        // gone out.
        if (!m_pWriter->BeginGroup(XTABLE_ACTIVITY)) return 0;
        (void)WriteMappedRecordFields(m_pWriter, record, Entry(KIND_ACTIVITY).map);
        value.SetDateTime(found, VAL_DATE);
        (void)WriteValueItem(m_pWriter, value, FLD_ACTIVITY_START, 0);
        // The end is derived from the length, not from the series' stored end: 90 minutes add 5400
        // seconds to the occurrence's start. The product is formed in 64 bits so that a long
        // duration cannot overflow.
        value.SetDateTime(found + int64_t{minutes} * 60, VAL_DATE);
        (void)WriteValueItem(m_pWriter, value, FLD_ACTIVITY_END, 0);
        value.SetNumber(static_cast<int32_t>(minutes), VAL_NUMERIC);
        (void)WriteValueItem(m_pWriter, value, FLD_ACTIVITY_DURATION, 0);
        (void)m_pWriter->EndGroup();  // a failing destination shows in the writer's state
        ++written;
    }
    // Also reached when no occurrence was found or all were excluded, so 1 does not mean that a
    // group was written.
    return 1;
}

// The item names only the contact, not the group. Call this after the group's PutRecord has closed
// its item group, since the reader treats link items as links only outside a group.
int CItemRecordWriter::AddGroupMember(const CVaultId& contact) {
    (void)m_pWriter->PutItem(TaggedItem::Text(TAG_LINK_GROUP_ID, contact.GetText(), 12));
    return 1;
}

int CItemRecordWriter::AddActivityContact(const CVaultId& contact) {
    (void)m_pWriter->PutItem(TaggedItem::Text(TAG_LINK_CONTACT_ID, contact.GetText(), 12));
    return 1;
}

// ------------------------------------------------------------ record reader

namespace {

// A notes/history group of code 3 names in this field the activity it clears.
constexpr int32_t kClearedActivityField = 31;

// Item text is a counted run without a promised terminating zero, hence the copy into a terminated
// buffer. Callers must have checked that there are 12 bytes.
CVaultId IdFromBytes(const char* bytes) {
    char key[13];
    std::memcpy(key, bytes, 12);
    key[12] = '\0';
    CVaultId id;
    id.SetKey(key);
    return id;
}

}  // namespace

// A cancelled run is refused here, which tells the producer to stop. Clearing the list also frees
// the previous group's texts, so pointers taken from its items end here.
int CItemRecordReader::BeginGroup(int kind) {
    if (g_bedrockCancel) return 0;
    m_items.Clear();
    m_nGroupKind = kind;
    m_bInGroup = 1;
    return 1;
}

int CItemRecordReader::OnItem(const TaggedItem& item) {
    if (m_bInGroup) {
        (void)m_items.Append(item);  // the list copies the item and its text
        return 1;
    }
    // Outside a group only texts of exactly 12 bytes can be ids; anything else is passed over with
    // 1 so that the stream goes on.
    if (item.type != ITEM_TEXT || item.length != 12 || !item.text) return 1;
    // Link items refer to the group last read; the receiver's answer does not
    // stop the stream.
    if (item.tag == TAG_LINK_CONTACT_ID)
        (void)m_pReceiver->AddActivityContact(IdFromBytes(item.text));
    else if (item.tag == TAG_LINK_GROUP_ID)
        (void)m_pReceiver->AddGroupMember(IdFromBytes(item.text));
    return 1;
}

// The group code decides the call: two codes only ask the receiver to locate a contact or group,
// the others deliver a record, and a code without a kind is dropped. The receiver's answers are
// ignored. It reads the fields through this object while the call runs, so the list is not cleared
// here.
int CItemRecordReader::EndGroup() {
    if (!m_bInGroup) return 1;
    int kind = 0;
    if (m_nGroupKind == XTABLE_HISTORY_3) {
        // A note that names an activity is that activity's cleared mark.
        CVaultId activity;
        if (GetId(kClearedActivityField, activity) && !activity.IsNull()) {
            (void)m_pReceiver->MarkActivityCleared(activity);
            // This early way out must close the group too; otherwise the link items that follow
            // would be added to the list instead of reaching the receiver.
            m_bInGroup = 0;
            return 1;
        }
        (void)m_pReceiver->ReceiveRecord(*this, KIND_HISTORY);
    } else if (m_nGroupKind == XTABLE_CONTACT_12) {
        (void)m_pReceiver->LocateRecord(*this, KIND_CONTACT);
    } else if (m_nGroupKind == XTABLE_GROUP_13) {
        (void)m_pReceiver->LocateRecord(*this, KIND_GROUP);
    } else if (KindFromTableCode(m_nGroupKind, &kind)) {
        (void)m_pReceiver->ReceiveRecord(*this, kind);
    }
    m_bInGroup = 0;
    return 1;
}

// Only the mark 1, -1, -1 has an effect: it links the receiver's current contact to the activity
// last read. Other marks are accepted and ignored.
int CItemRecordReader::OnMark(int code, int a, int b) {
    if (code == 1 && a == -1 && b == -1) {
        CVaultId contact;
        (void)m_pReceiver->GetCurrentContactId(contact);  // without one the null id goes on
        (void)m_pReceiver->AddActivityContact(contact);
    }
    return 1;
}

int CItemRecordReader::GetValue(int32_t fieldId, CVaultValue& out) {
    return CItemListSource(m_items).GetValue(fieldId, out);
}

int CItemRecordReader::GetInt(int32_t fieldId, long& out) { return CItemListSource(m_items).GetInt(fieldId, out); }

int CItemRecordReader::GetId(int32_t fieldId, CVaultId& out) { return CItemListSource(m_items).GetId(fieldId, out); }

int CItemRecordReader::CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) {
    return CItemListSource(m_items).CopyField(sourceFieldId, record, targetFieldId);
}

// Success is 0 here, unlike the other getters, where it is 1. DAL_NO_MATCH means that no item has
// the tag, and -1 that there is one whose type or date does not convert.
int CItemListSource::GetValue(int32_t fieldId, CVaultValue& out) {
    TaggedItem item;
    if (!m_pItems->FindTag(fieldId, item)) return DAL_NO_MATCH;
    switch (item.type) {
        case ITEM_TEXT: out.SetText(item.text, item.length, VAL_CHARACTER); return 0;
        case ITEM_INT: out.SetNumber(item.value, VAL_NUMERIC); return 0;
        case ITEM_STAMP: out.SetNumber(item.value, VAL_TIMESTAMP); return 0;
        case ITEM_DATETIME: {
            CBedrockDateTime value;
            // A date such as 20230230 is no calendar day, so it ends here with out unchanged.
            if (!DatePairToDateTime(item.value, item.length, value)) return -1;  // not a date
            out.SetDateTime(value, VAL_DATE);
            return 0;
        }
        default: return -1;
    }
}

int CItemListSource::GetInt(int32_t fieldId, long& out) {
    TaggedItem item;
    if (!m_pItems->FindTag(fieldId, item)) return 0;
    switch (item.type) {
        case ITEM_INT:
        case ITEM_STAMP: out = item.value; return 1;
        // A date/time item yields its time part, not its date: 20240115 with 34200 seconds (09:30)
        // gives 34200, and an item without a time gives -1.
        case ITEM_DATETIME: out = item.length; return 1;
        default: return 0;
    }
}

int CItemListSource::GetId(int32_t fieldId, CVaultId& out) {
    TaggedItem item;
    if (!m_pItems->FindTag(fieldId, item)) return 0;
    switch (item.type) {
        case ITEM_TEXT:
            if (item.length != 12 || !item.text) return 0;
            out = IdFromBytes(item.text);
            return 1;
        case ITEM_INT:
        // The cast keeps the 32 bits as an unsigned number, so a stored -1 goes on as 4294967295.
        case ITEM_STAMP: out.SetNumber(static_cast<uint32_t>(item.value)); return 1;
        default: return 0;
    }
}

// Answers 1 once a value was handed to the record, whether or not the record took it. 0 means that
// the item is missing, has another type or holds no valid date, and the target field is then not
// touched.
int CItemListSource::CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) {
    TaggedItem item;
    if (!m_pItems->FindTag(sourceFieldId, item)) return 0;
    // The record's own status tells the session whether the write took.
    switch (item.type) {
        case ITEM_TEXT:
            // An id field takes the id the 12 characters are; a text would leave it blank.
            if (item.text && item.length == 12 && record.GetTableDef() &&
                VaultValueType(static_cast<uint32_t>(record.GetTableDef()->GetFieldType(targetFieldId))) ==
                    VAL_UNIQUE_ID) {
                (void)record.SetField(targetFieldId, IdFromBytes(item.text));
                return 1;
            }
            (void)record.SetField(targetFieldId, static_cast<const void*>(item.text), item.length);
            return 1;
        case ITEM_INT: (void)record.SetField(targetFieldId, static_cast<int>(item.value)); return 1;
        case ITEM_STAMP: {
            // The value object carries the timestamp type along; a bare integer would be set just
            // like an ITEM_INT.
            CVaultValue stamp;
            stamp.SetNumber(item.value, VAL_TIMESTAMP);
            (void)record.SetField(targetFieldId, stamp);
            return 1;
        }
        case ITEM_DATETIME: {
            CBedrockDateTime value;
            if (!DatePairToDateTime(item.value, item.length, value)) return 0;  // not a date: nothing copied
            (void)record.SetField(targetFieldId, value);
            return 1;
        }
        default: return 0;
    }
}
