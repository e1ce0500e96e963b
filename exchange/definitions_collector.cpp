/*
 * Collects the definitions of five table kinds from a stream of tagged items and answers questions
 * about them afterwards. A group opens with BeginGroup, which clears the scratch record for its
 * group kind; OnItem fills that record, and EndGroup files it under the table that the group's
 * code names. Texts go through one string pool, so the pointers in the records must not be used
 * after Reset empties it. Nearly all items are accepted with 1, known or not, so the stream goes
 * on past what is not collected.
 */
#include "exchange/definitions_collector.h"

#include "exchange/exchange_session.h"
#include "exchange/item_tags.h"
#include "exchange/record_writers.h"
#include "strata/strata.h"

namespace {

// Guards KindIndex: both KindOf overloads turn any other value into null before it could become a
// position in m_kinds.
bool IsKnownKind(int kind) {
    return kind == KIND_CONTACT || kind == KIND_HISTORY || kind == KIND_EMAIL || kind == KIND_GROUP ||
           kind == KIND_ACTIVITY;
}

// GetFieldRecords and GetIndexRecords return references, so an unknown kind needs an empty list
// that outlives the call.
const std::vector<CFieldDefRecord> kNoFields;
const std::vector<CDefinitionsCollector::IndexRecord> kNoIndexes;

// The collected fields of one kind by position, for the field-map builder.
class CCollectedFieldNames : public CFieldNameSource {
public:
    // Only a reference is held, so the vector must outlive this object and stay unchanged while it
    // is read.
    explicit CCollectedFieldNames(const std::vector<CFieldDefRecord>& fields) : m_fields(fields) {}
    int GetCount() override { return static_cast<int>(m_fields.size()); }
    // The position is not checked: callers must stay within 0 and GetCount() - 1.
    int GetFieldId(int position) override { return m_fields[static_cast<size_t>(position)].id; }
    // The result tells a field without a name item (0) from one that has a name; out is emptied in
    // the first case.
    int GetFieldName(int position, CString& out) override {
        const char* name = m_fields[static_cast<size_t>(position)].name;
        out = name ? name : "";
        return name ? 1 : 0;
    }

private:
    const std::vector<CFieldDefRecord>& m_fields;
};

}  // namespace

CDefinitionsCollector::CDefinitionsCollector() = default;

CDefinitionsCollector::Kind* CDefinitionsCollector::KindOf(int kind) {
    return IsKnownKind(kind) ? &m_kinds[KindIndex(kind)] : nullptr;
}

const CDefinitionsCollector::Kind* CDefinitionsCollector::KindOf(int kind) const {
    return IsKnownKind(kind) ? &m_kinds[KindIndex(kind)] : nullptr;
}

// A null text or a length of zero or less goes to the pool as an empty string of length 0, so the
// pool never gets a null pointer or a negative length.
const char* CDefinitionsCollector::Keep(const TaggedItem& item) {
    const int length = item.text && item.length > 0 ? item.length : 0;
    return m_pool.Add(length ? item.text : "", length);
}

void CDefinitionsCollector::Reset() {
    for (Kind& kind : m_kinds) kind = Kind();
    m_sender.Clear();
    m_pool.Empty();
    m_field = CFieldDefRecord();
    m_index = IndexRecord();
    m_order.RemoveAll();
    m_bInGroup = 0;
    m_bComplete = 0;
    m_bMarked = 0;
}

int CDefinitionsCollector::BeginGroup(int kind) {
    m_nGroupKind = kind;
    m_bInGroup = 1;
    // Without this, a group that lacks TAG_TABLE would be filed under the table of the group
    // before it.
    m_nTableCode = 0;
    switch (kind) {
        case GRP_FIELD_DEF: m_field = CFieldDefRecord(); break;
        case GRP_INDEX_DEF: m_index = IndexRecord(); break;
        case GRP_FIELD_ORDER: m_order.RemoveAll(); break;
        default: break;
    }
    return 1;
}

int CDefinitionsCollector::OnItem(const TaggedItem& item) {
    if (!m_bInGroup) {
        if (item.tag == TAG_DEFS_END) m_bComplete = 1;
        if (item.tag == TAG_MERGE_MARK) m_bMarked = 1;
        return 1;
    }
    // This test comes before the sender branch, so flagged items inside a sender group are not
    // kept either.
    if (item.flag != 0) return 1;
    if (m_nGroupKind == GRP_SENDER) {
        (void)m_sender.Append(item);  // the list keeps every item it is given
        return 1;
    }

    CFieldDefRecord& f = m_field;
    if (item.type == ITEM_TEXT) {
        if (m_nGroupKind != GRP_FIELD_DEF && m_nGroupKind != GRP_INDEX_DEF) return 1;
        switch (item.tag) {
            case TAG_FIELD_NAME: f.name = Keep(item); break;
            case TAG_FIELD_TEXT1: f.text1 = Keep(item); break;
            case TAG_INDEX_NAME: m_index.name = Keep(item); break;
            case TAG_FIELD_ALT_NAME: f.altName = Keep(item); break;
            case TAG_FIELD_TEXT2: f.text2 = Keep(item); break;
            case TAG_FIELD_STRING1: f.string1 = Keep(item); break;
            case TAG_FIELD_STRING2: f.string2 = Keep(item); break;
            default: break;
        }
        return 1;
    }
    // Integers are not filtered by group kind, since TAG_MERGE_VALUE arrives in groups that are no
    // definitions. What they write to m_field, m_index or m_order outside the matching group is
    // cleared when BeginGroup next opens one of that kind.
    if (item.type == ITEM_INT) {
        const int32_t v = item.value;
        switch (item.tag) {
            case TAG_FIELD_ID: f.id = v; break;
            case TAG_TABLE: m_nTableCode = v; break;
            case TAG_FIELD_LENGTH: f.length = v; break;
            // The item's presence is what counts; its value is not read. A later
            // TAG_FIELD_ENTRY_RULE in the same group overwrites this.
            case TAG_FIELD_PROTECTED: f.entryRule = ENTRY_PROTECTED; break;
            case TAG_FIELD_FLAG1: f.flag1 = v; break;
            case TAG_FIELD_DRIVER_FLAG: f.driverFlag = v; break;
            case TAG_FIELD_ALT_ID: f.altId = v; break;
            case TAG_FIELD_TYPE: f.type = v; break;
            case TAG_FIELD_FLAG0: f.flag0 = v; break;
            case TAG_FIELD_LIST_MODE:
                // Mode 0 is also the default, so a separate mark is needed to tell a mode of 0
                // that was sent from none at all.
                f.listMode = v;
                f.listModeGiven = 1;
                break;
            case TAG_FIELD_OPTION: f.flag2 = v; break;
            case TAG_FIELD_ENTRY_RULE: f.entryRule = v; break;
            case TAG_INDEX_FIRST_FIELD:
                // Zero means not yet set, so the first nonzero value wins: 1005 followed by 26
                // leaves 1005.
                if (m_index.firstField == 0) m_index.firstField = v;
                break;
            case TAG_INDEX_NEXT_FIELD: m_index.nextFields.Add(v); break;
            case TAG_ORDER_FIELD: m_order.Add(v); break;
            case TAG_MERGE_VALUE: m_nMergeValue = v; break;
            default: break;  // TAG_FIELD_DECIMALS among them
        }
        return 1;
    }
    if (item.type == ITEM_STAMP && item.tag == TAG_FIELD_STAMP) f.stamp = static_cast<uint32_t>(item.value);
    return 1;
}

int CDefinitionsCollector::EndGroup() {
    if (!m_bInGroup) return 1;  // a stray end would file the last group again
    m_bInGroup = 0;
    int kind = 0;
    // Several codes can lead to one kind: XTABLE_HISTORY and XTABLE_HISTORY_3 both file under
    // KIND_HISTORY.
    Kind* target = KindFromTableCode(m_nTableCode, &kind) ? KindOf(kind) : nullptr;
    if (!target) return 1;  // no TAG_TABLE, or a code that names no table
    switch (m_nGroupKind) {
        case GRP_FIELD_DEF: target->fields.push_back(m_field); break;
        case GRP_INDEX_DEF:
            if (m_index.firstField != 0) target->indexes.push_back(m_index);
            break;
        case GRP_FIELD_ORDER:
            // Set even for an empty list, so GetDuplicateFields can tell an empty key from none. A
            // later order group for the same table replaces the earlier one.
            target->hasOrder = 1;
            target->order.Copy(m_order);
            break;
        default: break;
    }
    return 1;
}

int CDefinitionsCollector::OnMark(int, int, int) { return 1; }

void CDefinitionsCollector::GetFieldIds(int kind, CVaultFieldList& out) const {
    out.RemoveAll();
    if (const Kind* k = KindOf(kind))
        for (const CFieldDefRecord& f : k->fields) out.Add(f.id);
}

// With a repeated id the first record wins. The pointer leads into the kind's vector, so filing
// another field there or calling Reset can invalidate it.
const CFieldDefRecord* CDefinitionsCollector::FindField(int kind, int32_t id) const {
    if (const Kind* k = KindOf(kind))
        for (const CFieldDefRecord& f : k->fields)
            if (f.id == id) return &f;
    return nullptr;
}

// The result says whether the field was described, not whether it has a name: a field without a
// name item gives 1 and an empty string.
int CDefinitionsCollector::GetFieldName(int kind, int32_t id, CString& out) const {
    const CFieldDefRecord* f = FindField(kind, id);
    out = f && f->name ? f->name : "";
    return f ? 1 : 0;
}

// An unknown field gives 0, while a described field that came without a length gives the record's
// -1.
int CDefinitionsCollector::GetFieldLength(int kind, int32_t id) const {
    const CFieldDefRecord* f = FindField(kind, id);
    return f ? f->length : 0;
}

int CDefinitionsCollector::GetFieldType(int kind, int32_t id) const {
    const CFieldDefRecord* f = FindField(kind, id);
    return f ? f->type : static_cast<int>(VAL_CHARACTER);
}

const CVaultFieldList* CDefinitionsCollector::GetDuplicateFields(int kind) const {
    const Kind* k = KindOf(kind);
    return k && k->hasOrder ? &k->order : nullptr;
}

int CDefinitionsCollector::GetIndexCount(int kind) const {
    const Kind* k = KindOf(kind);
    return k ? static_cast<int>(k->indexes.size()) : 0;
}

// The first field is stored apart from the rest and goes in front here, which restores the index's
// key order. Both outputs are cleared first, so a failed call leaves no old values in them.
int CDefinitionsCollector::GetIndex(int kind, int position, CVaultFieldList& out, CString& name) const {
    out.RemoveAll();
    name.Empty();
    const Kind* k = KindOf(kind);
    if (!k || position < 0 || position >= static_cast<int>(k->indexes.size())) return 0;
    const IndexRecord& index = k->indexes[static_cast<size_t>(position)];
    out.Add(index.firstField);
    for (int32_t id : index.nextFields) out.Add(id);
    if (index.name) name = index.name;
    return 1;
}

int CDefinitionsCollector::BuildFieldMap(CDalDatabase* database, int kind, CFieldPairArray& out) const {
    CCollectedFieldNames names(GetFieldRecords(kind));
    return BuildFieldPairs(database, kind, names, out);
}

const std::vector<CFieldDefRecord>& CDefinitionsCollector::GetFieldRecords(int kind) const {
    const Kind* k = KindOf(kind);
    return k ? k->fields : kNoFields;
}

const std::vector<CDefinitionsCollector::IndexRecord>& CDefinitionsCollector::GetIndexRecords(int kind) const {
    const Kind* k = KindOf(kind);
    return k ? k->indexes : kNoIndexes;
}
