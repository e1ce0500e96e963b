/*
 * Turns values, records and table definitions into tagged items on a stream writer. Record fields
 * pass through ValueToItem, where the value's type picks the form of the item, and the group
 * functions put BeginGroup and EndGroup around them. Fields that do not read are passed over, and
 * the record and definition writers answer 1 even when the stream refuses bytes, so a caller has
 * to look at the writer's state afterwards. Definitions go out as field groups, then index groups,
 * then the duplicate fields. The kind maps and field list helpers supply the codes, counter slots
 * and ids used along the way.
 */
#include "exchange/record_writers.h"

#include <algorithm>
#include <ostream>

#include "strata/strata.h"

// An unlisted kind gives -1. WriteKindDefinition uses that to refuse the kind, while
// BeginRecordGroup passes it straight on to the stream.
int TableCodeFromKind(int kind) {
    switch (kind) {
        case KIND_CONTACT: return XTABLE_CONTACT;
        case KIND_ACTIVITY: return XTABLE_ACTIVITY;
        case KIND_HISTORY: return XTABLE_HISTORY;
        case KIND_EMAIL: return XTABLE_EMAIL;
        case KIND_GROUP: return XTABLE_GROUP;
        default: return -1;
    }
}

// Accepts more codes than TableCodeFromKind produces, so a round trip may change the code: 12 is
// read as a contact, and a contact is written as 1. An unknown code answers 0 and leaves *kind
// alone; kind may be null when only the check matters.
int KindFromTableCode(int code, int* kind) {
    int found = 0;
    switch (code) {
        case XTABLE_CONTACT:
        case XTABLE_CONTACT_12: found = KIND_CONTACT; break;
        case XTABLE_HISTORY:
        case XTABLE_HISTORY_3: found = KIND_HISTORY; break;
        case XTABLE_EMAIL: found = KIND_EMAIL; break;
        case XTABLE_GROUP:
        case XTABLE_GROUP_13: found = KIND_GROUP; break;
        case XTABLE_ACTIVITY: found = KIND_ACTIVITY; break;
        default: return 0;
    }
    if (kind) *kind = found;
    return 1;
}

// Slot 0 is the answer for a contact and also for any kind not listed, so 0 alone does not prove
// that the kind is a contact.
int KindIndex(int kind) {
    switch (kind) {
        case KIND_HISTORY: return 1;
        case KIND_EMAIL: return 2;
        case KIND_GROUP: return 3;
        case KIND_ACTIVITY: return 4;
        default: return 0;
    }
}

int KindAtIndex(int index) {
    // The order must match KindIndex, because WriteText uses this table to name the counts that
    // were stored by that index.
    static const int kKinds[5] = {KIND_CONTACT, KIND_HISTORY, KIND_EMAIL, KIND_GROUP, KIND_ACTIVITY};
    return index >= 0 && index < 5 ? kKinds[index] : 0;
}

int CKindCounts::Reset() {
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    return 0;
}

int CKindCounts::Total() const {
    int32_t total = 0;
    for (int32_t count : m_counts) total += count;
    return total;
}

// Every entry starts with its own space, so the text can follow other words directly: 3 contacts
// and 1 group give " 3 Contacts 1 Group" and the answer 2. Zero or negative counts are left out.
int CKindCounts::WriteText(std::ostream& out) const {
    int written = 0;
    for (int index = 0; index < 5; ++index) {
        const int32_t count = m_counts[index];
        if (count <= 0) continue;
        const CString name = CDalText::GetTableName(KindAtIndex(index), count != 1);
        out << ' ' << count << ' ' << static_cast<const char*>(name);
        ++written;
    }
    return written;
}

int ValueToItem(CItemSink* sink, const CVaultValue& value, int tag, int flag) {
    TaggedItem item{};
    CString text;  // keeps converted bytes alive for the PutItem call
    const uint32_t type = value.GetType();
    // The case is chosen by the base type, so subtypes share a branch. The full type is kept in
    // its own variable because the date branch has to tell VAL_TIME from the others.
    switch (VaultValueType(type)) {
        case VAL_TIMESTAMP: item = TaggedItem::Stamp(tag, value.GetNumberRef(), flag); break;
        case VAL_LARGE_BINARY:
        case VAL_BINARY: {
            // The bytes are used in place with an explicit length, so zero bytes inside the data
            // are kept: "a\0b" travels as 3 bytes.
            const CBedrockBuffer& buffer = value.GetBufferRef();
            item = TaggedItem::Text(tag, reinterpret_cast<const char*>(buffer.GetData()),
                                    static_cast<int32_t>(buffer.GetLength()), flag);
            break;
        }
        case VAL_UNIQUE_ID: item = TaggedItem::Text(tag, value.GetIdRef().GetText(), 12, flag); break;
        case VAL_PHONE: {
            text = value.GetPhoneRef().GetNumber();
            item = TaggedItem::Text(tag, text, text.GetLength(), flag);
            break;
        }
        case VAL_DATETIME: {
            const CBedrockDateTime& when = value.GetDateTimeRef();
            // A pure time sends date 0, and 0 when it has no time. Other dates send -1 for a
            // missing time, which keeps "no time" apart from midnight: 20260105 without a time
            // goes as 20260105 and -1.
            if (type == VAL_TIME)
                item = TaggedItem::DateTime(tag, 0, when.HasTime() ? when.GetTime() : 0, flag);
            else
                item = TaggedItem::DateTime(tag, when.GetDate(), when.HasTime() ? when.GetTime() : -1, flag);
            break;
        }
        case VAL_CHARACTER:
        case VAL_NUMERIC:
        default: {
            (void)value.GetString(text);  // an unconvertible value travels as an empty text
            item = TaggedItem::Text(tag, text, text.GetLength(), flag);
            break;
        }
    }
    // The sink's answer is handed back here, unlike in the record writers below, which drop it.
    return sink->PutItem(item);
}

int WriteValueItem(CItemStreamWriter* writer, const CVaultValue& value, int tag, int flag) {
    return ValueToItem(writer, value, tag, flag);
}

int BeginRecordGroup(CItemStreamWriter* writer, int kind) {
    (void)writer->BeginGroup(TableCodeFromKind(kind));  // a refusal shows in the writer's own state
    return 1;
}

// With positional set, the tag is the field's place in the list and the flag is 1; otherwise the
// tag is the field id. A field that does not read still uses up its place: for the list 25, 9999,
// 1 without a field 9999, the tags are 0 and 2.
int WriteRecordFields(CItemStreamWriter* writer, CDalRecord& record, const CVaultFieldList& fields, int positional) {
    CVaultValue value;
    for (int position = 0; position < fields.GetSize(); ++position) {
        const int32_t id = fields.GetAt(position);
        if (record.GetFieldValue(id, value) != 0) continue;
        (void)WriteValueItem(writer, value, positional ? position : id, positional);  // the writer keeps going
    }
    return 1;
}

// Each pair names the field to read and the tag to send it under. A field that does not read
// leaves its tag out, and the flag stays 0 since the tags are not places.
int WriteMappedRecordFields(CItemStreamWriter* writer, CDalRecord& record, const CFieldPairArray& map) {
    CVaultValue value;
    for (int i = 0; i < map.GetSize(); ++i) {
        int32_t id = 0;
        int32_t tag = 0;
        map.GetAt(i, id, tag);
        if (record.GetFieldValue(id, value) != 0) continue;
        (void)WriteValueItem(writer, value, tag, 0);  // the writer keeps going
    }
    return 1;
}

int WriteRecordGroup(CItemStreamWriter* writer, CDalRecord& record, const CVaultFieldList& fields, int positional) {
    (void)BeginRecordGroup(writer, record.GetKind());
    (void)WriteRecordFields(writer, record, fields, positional);
    (void)writer->EndGroup();  // a refusal shows in the writer's own state
    return 1;
}

int WriteMappedRecordGroup(CItemStreamWriter* writer, CDalRecord& record, const CFieldPairArray& map) {
    (void)BeginRecordGroup(writer, record.GetKind());
    (void)WriteMappedRecordFields(writer, record, map);
    (void)writer->EndGroup();  // a refusal shows in the writer's own state
    return 1;
}

namespace {

// Items carry flag 0 and the writer's answers are not looked at: a failing
// destination shows in the writer's own state.
void Put(CItemStreamWriter* writer, const TaggedItem& item) { (void)writer->PutItem(item); }
void PutInt(CItemStreamWriter* writer, int tag, int32_t value) { Put(writer, TaggedItem::Int(tag, value)); }
// The item refers to the text's own characters, so the text must live until PutItem returns. A
// temporary from a getter does, as it lasts to the end of the calling statement.
void PutText(CItemStreamWriter* writer, int tag, const CString& text) {
    Put(writer, TaggedItem::Text(tag, text, text.GetLength()));
}

void WriteFieldDefinition(CItemStreamWriter* writer, const CDalFieldDef& field, int position, int full,
                          const CVaultFieldList* altIds) {
    PutInt(writer, TAG_FIELD_ID, field.GetId());
    // The alternative ids run parallel to the field list and may be shorter; fields past their end
    // get no such item.
    if (altIds && position < altIds->GetSize()) PutInt(writer, TAG_FIELD_ALT_ID, altIds->GetAt(position));
    PutText(writer, TAG_FIELD_NAME, field.GetName());
    const int type = field.GetType();
    // A type without a length sends -1 in place of whatever length the definition holds.
    PutInt(writer, TAG_FIELD_LENGTH, DalTypeHasNoLength(type) ? -1 : field.GetLength());
    PutInt(writer, TAG_FIELD_TYPE, type);
    PutInt(writer, TAG_FIELD_DECIMALS, field.GetDecimals());
    CBedrockTimeStamp stamp;
    Put(writer, TaggedItem::Stamp(TAG_FIELD_STAMP, static_cast<int32_t>(field.GetDefinitionStamp(stamp).GetValue())));
    if (full) {
        PutInt(writer, TAG_FIELD_ENTRY_RULE, field.GetEntryRule());
        PutText(writer, TAG_FIELD_TEXT1, field.GetDefaultText());
        PutText(writer, TAG_FIELD_TEXT2, field.GetFormatText());
        PutText(writer, TAG_FIELD_STRING1, CString(static_cast<const char*>(field.GetFirstPath())));
        PutText(writer, TAG_FIELD_STRING2, CString(static_cast<const char*>(field.GetSecondPath())));
        PutInt(writer, TAG_FIELD_FLAG0, field.IsAttr0() ? 1 : 0);
        PutInt(writer, TAG_FIELD_FLAG1, field.IsAttr1() ? 1 : 0);
        PutInt(writer, TAG_FIELD_DRIVER_FLAG, field.HasDropDownList(0) ? 1 : 0);
        PutInt(writer, TAG_FIELD_LIST_MODE, field.GetListMode());
    }
}

}  // namespace

int WriteTableDefinitions(CItemStreamWriter* writer, CDalTableDef& table, const CVaultFieldList& fields, int full,
                          const CVaultFieldList* altIds) {
    const int code = TableCodeFromKind(table.GetKind());
    // The position also counts ids without a definition, which keeps altIds in step with fields.
    for (int position = 0; position < fields.GetSize(); ++position) {
        (void)writer->BeginGroup(GRP_FIELD_DEF);
        PutInt(writer, TAG_TABLE, code);
        const CDalFieldDef* field = table.GetFieldDef(fields.GetAt(position));
        // An id without a definition leaves its group open; a reader that
        // collects definitions drops it at the next BeginGroup.
        if (!field) continue;
        WriteFieldDefinition(writer, *field, position, full, altIds);
        (void)writer->EndGroup();
    }

    CDalObList2 indexes;
    // When the indexes cannot be read the function ends here, so the duplicate fields are not
    // written either.
    if (table.GetIndexes(indexes, 0xFFFF) != 0) return 1;
    for (int i = 0; i < indexes.GetSize(); ++i) {
        CDalObjectRef* index = indexes.GetAt(i);
        CVaultFieldList keys;
        // These checks come before BeginGroup, so an index without readable keys leaves no empty
        // group behind.
        if (!index || index->GetFieldIds(keys) < 0 || keys.IsEmpty()) continue;
        (void)writer->BeginGroup(GRP_INDEX_DEF);
        PutInt(writer, TAG_TABLE, code);
        PutText(writer, TAG_INDEX_NAME, index->GetName());
        // The first key has its own tag and the others follow under a second tag in key order.
        PutInt(writer, TAG_INDEX_FIRST_FIELD, keys.GetAt(0));
        for (int k = 1; k < keys.GetSize(); ++k) PutInt(writer, TAG_INDEX_NEXT_FIELD, keys.GetAt(k));
        (void)writer->EndGroup();
    }

    CVaultFieldList duplicates;
    // The call's success decides, not the list's length: an empty list that was read still gives a
    // group holding just the table code.
    if (table.GetDuplicateFields(duplicates) == 0) {
        (void)writer->BeginGroup(GRP_FIELD_ORDER);
        PutInt(writer, TAG_TABLE, code);
        for (int k = 0; k < duplicates.GetSize(); ++k) PutInt(writer, TAG_ORDER_FIELD, duplicates.GetAt(k));
        (void)writer->EndGroup();
    }
    return 1;
}

int WriteTableDefinition(CItemStreamWriter* writer, CDalTableDef& table) {
    CVaultFieldList fields;
    (void)GetExchangeFieldIds(table, fields);
    return WriteTableDefinitions(writer, table, fields, 0, nullptr);
}

// Answers 0 both for a kind without a table code and for a database without that table, and writes
// nothing in either case.
int WriteKindDefinition(CItemStreamWriter* writer, CDalDatabase& db, int kind) {
    if (TableCodeFromKind(kind) < 0) return 0;
    CDalTableDef* table = db.GetTableDef(kind);
    return table ? WriteTableDefinition(writer, *table) : 0;
}

int WriteAllDefinitions(CItemStreamWriter* writer, CDalDatabase& db) {
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY})
        (void)WriteKindDefinition(writer, db, kind);  // a missing table writes nothing
    return 1;
}

int GetExchangeFieldIds(const CDalTableDef& table, CVaultFieldList& out) {
    // The cast passes a mask with all 32 bits set through a signed parameter.
    return table.GetFieldIdsByFlags(out, static_cast<int32_t>(0xFFFFFFFF), 0x4000);
}

// Three rules in turn: ids below 7 count in every table, then the flag in the definition, then a
// fixed list per kind. An id without a definition still reaches the list. The same id can differ
// by table: 100 is listed for activities and groups but not for contacts.
int IsReferenceField(const CDalTableDef& table, int fieldId) {
    if (fieldId < 7) return 1;
    const CDalFieldDef* field = table.GetFieldDef(fieldId);
    if (field && (field->GetFlags() & 0x4000)) return 1;
    switch (table.GetKind()) {
        case KIND_CONTACT: return fieldId == 125;
        case KIND_ACTIVITY: return fieldId == 37 || fieldId == 38 || fieldId == 39 || fieldId == 40 || fieldId == 100;
        case KIND_HISTORY: return fieldId == 29 || fieldId == 30 || fieldId == 31;
        case KIND_EMAIL: return fieldId == 28;
        case KIND_GROUP: return fieldId == 100;
        default: return 0;
    }
}

void RemoveReferenceFields(const CDalTableDef& table, CVaultFieldList& ids) {
    // Goes from the end to the start, because RemoveAt moves the later ids down; going forward
    // would skip the id after each removed one.
    for (int i = ids.GetSize() - 1; i >= 0; --i)
        if (IsReferenceField(table, ids.GetAt(i))) ids.RemoveAt(i);
}

// Compares as unsigned, so negative ids come after all others: 30, -1, 2 becomes 2, 30, -1.
// Repeated ids are kept.
void SortFieldIds(CVaultFieldList& ids) {
    std::sort(ids.GetData(), ids.GetData() + ids.GetSize(),
              [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); });
}

int ContainsFieldId(const CVaultFieldList& ids, int id) { return ids.Find(id) >= 0 ? 1 : 0; }

// Takes out one occurrence, so an id that is in the list twice is still there afterwards. An id
// that is not in the list changes nothing.
void RemoveFieldId(CVaultFieldList& ids, int id) {
    const int at = ids.Find(id);
    if (at >= 0) ids.RemoveAt(at);
}

// Loads the record whose id is the current user's. Answers 0 when the record has no database,
// nobody is logged in or Init fails; the id is held in a local so that its text stays valid during
// Init.
int LoadOwnRecord(CDalRecord& record) {
    CDalDatabase* db = record.GetDatabase();
    CDalUser* user = db ? db->GetCurrentUser() : nullptr;
    if (!user) return 0;
    const CVaultId id = user->GetUniqueId();
    return record.Init(id.GetText(), nullptr, nullptr) == 0 ? 1 : 0;
}
