/*
 * Gathers field, index and field-order definitions into one form that can be queried, from two
 * origins: groups of tagged items and an open table definition. For the first, BeginGroup clears
 * the working entry, OnItem fills it, and EndGroup files it under contacts or groups; the getters
 * see a definition only after its group has ended. Two source classes then answer the same
 * questions for one kind, one from the filed entries, the other from the table itself.
 */
#include "exchange/field_def_source.h"

#include "exchange/item_tags.h"
#include "exchange/record_writers.h"
#include "strata/strata.h"

namespace {

// Takes exactly item.length characters, so the text needs no terminator; a null pointer or a
// length below 1 gives an empty string.
CString TextOf(const TaggedItem& item) {
    return item.text && item.length > 0 ? CString(item.text, item.length) : CString();
}

// Contacts and groups are the kinds a packet's definitions part describes.
int SlotOf(int kind) { return kind == KIND_CONTACT ? 0 : kind == KIND_GROUP ? 1 : -1; }

}  // namespace

// ------------------------------------------------------------------ received list

CReceivedDefinitionList::CReceivedDefinitionList() = default;

// The working entry is left alone here because BeginGroup clears it before the next group fills
// it.
void CReceivedDefinitionList::Reset() {
    for (Kind& kind : m_kinds) kind = Kind();
    m_sender.Clear();
    m_nGroup = -1;
    m_bDone = 0;
}

// Null for a kind other than contacts and groups, so callers must test the result.
CReceivedDefinitionList::Kind* CReceivedDefinitionList::KindOf(int kind) {
    const int slot = SlotOf(kind);
    return slot < 0 ? nullptr : &m_kinds[slot];
}

const CReceivedDefinitionList::Kind* CReceivedDefinitionList::KindOf(int kind) const {
    const int slot = SlotOf(kind);
    return slot < 0 ? nullptr : &m_kinds[slot];
}

int CReceivedDefinitionList::BeginGroup(int kind) {
    // A group left open (a field id without a definition) is dropped here.
    m_nGroup = kind;
    // The table does not carry over from the group before: each group has to name its own, or
    // FinishGroup files it under kind 0.
    m_nGroupKind = 0;
    m_field.Clear();
    m_index = Index();
    m_order.RemoveAll();
    if (kind == GRP_SENDER) m_sender.Clear();
    return 1;
}

// Returns 0 at the end tag and otherwise 1, even for an unknown tag or a value of the wrong type,
// which leaves the working entry as it was. Sender items pass on the answer of Append instead.
int CReceivedDefinitionList::OnItem(const TaggedItem& item) {
    // Tested ahead of the group checks, so the end is recognised inside any group, the sender's
    // included.
    if (item.tag == TAG_DEFS_END) {
        m_bDone = 1;
        return 0;
    }
    if (m_nGroup == GRP_SENDER) return m_sender.Append(item);
    const bool isInt = item.type == ITEM_INT;
    if (item.tag == TAG_TABLE && isInt) {
        int kind = 0;
        // An unknown table code keeps the kind read so far, and the item still counts as handled.
        if (KindFromTableCode(item.value, &kind)) m_nGroupKind = kind;
        return 1;
    }
    if (m_nGroup == GRP_FIELD_DEF) {
        CFieldDesc& f = m_field;
        switch (item.tag) {
            case TAG_FIELD_ID:
                if (isInt) f.id = item.value;
                break;
            case TAG_FIELD_NAME:
                if (item.type == ITEM_TEXT) {
                    // The flag records that a name arrived, even an empty one, which the text
                    // alone could not show.
                    f.hasName = 1;
                    f.name = TextOf(item);
                }
                break;
            case TAG_FIELD_LENGTH:
                if (isInt) f.length = item.value;
                break;
            case TAG_FIELD_TYPE:
                if (isInt) f.type = item.value;
                break;
            case TAG_FIELD_ENTRY_RULE:
                if (isInt) f.entryRule = item.value;
                break;
            // The tag alone carries the meaning, so no type or value is checked. It shares
            // entryRule with the case above, and whichever item comes last wins.
            case TAG_FIELD_PROTECTED: f.entryRule = ENTRY_PROTECTED; break;
            case TAG_FIELD_DRIVER_FLAG:
                if (isInt) f.listSwitch = item.value;
                break;
            case TAG_FIELD_TEXT1:
                if (item.type == ITEM_TEXT) {
                    f.hasLabel = 1;
                    f.label = TextOf(item);
                }
                break;
            case TAG_FIELD_TEXT2:
                if (item.type == ITEM_TEXT) {
                    f.hasDescription = 1;
                    f.description = TextOf(item);
                }
                break;
            case TAG_FIELD_STRING1:
                if (item.type == ITEM_TEXT) {
                    f.hasFirstPath = 1;
                    f.firstPath = TextOf(item);
                }
                break;
            case TAG_FIELD_STRING2:
                if (item.type == ITEM_TEXT) {
                    f.hasSecondPath = 1;
                    f.secondPath = TextOf(item);
                }
                break;
            case TAG_FIELD_FLAG0:
                if (isInt) f.attr0 = item.value ? 1 : 0;
                break;
            case TAG_FIELD_FLAG1:
                if (isInt) f.attr1 = item.value ? 1 : 0;
                break;
            case TAG_FIELD_LIST_MODE:
                if (isInt) {
                    f.hasListMode = 1;
                    f.listMode = item.value;
                }
                break;
            case TAG_FIELD_STAMP:
                if (item.type == ITEM_STAMP || isInt) f.stamp = CBedrockTimeStamp(static_cast<DWORD>(item.value));
                break;
            default: break;
        }
        return 1;
    }
    if (m_nGroup == GRP_INDEX_DEF) {
        if (item.tag == TAG_INDEX_NAME && item.type == ITEM_TEXT) m_index.name = TextOf(item);
        // First and next fields are treated alike; arrival order becomes key order, so 5 followed
        // by 9 gives the list 5, 9.
        if ((item.tag == TAG_INDEX_FIRST_FIELD || item.tag == TAG_INDEX_NEXT_FIELD) && isInt)
            m_index.fields.Add(item.value);
        return 1;
    }
    if (m_nGroup == GRP_FIELD_ORDER && item.tag == TAG_ORDER_FIELD && isInt) m_order.Add(item.value);
    return 1;
}

// Files the working entry under the group's table; a group for any other kind of table is dropped
// without a sign to the caller.
void CReceivedDefinitionList::FinishGroup() {
    Kind* kind = KindOf(m_nGroupKind);
    if (!kind) return;
    switch (m_nGroup) {
        case GRP_FIELD_DEF:
            if (m_field.id == 0) return;
            // Must come before the assignment, which creates the map entry. Ids keep the order of
            // first arrival without repeats, while a later definition replaces the earlier one
            // whole: 7, 3, 7 gives the ids 7, 3 and the second description of 7.
            if (!kind->fields.count(m_field.id)) kind->ids.Add(m_field.id);
            kind->fields[m_field.id] = m_field;
            break;
        case GRP_INDEX_DEF:
            if (!m_index.fields.IsEmpty()) kind->indexes.push_back(m_index);
            break;
        case GRP_FIELD_ORDER:
            // Set even for an empty list, so that a list sent empty differs from none sent.
            kind->hasDuplicates = 1;
            kind->duplicates.Copy(m_order);
            break;
        default: break;
    }
}

int CReceivedDefinitionList::EndGroup() {
    FinishGroup();
    // With no group open, a repeated EndGroup files nothing twice.
    m_nGroup = -1;
    return 1;
}

int CReceivedDefinitionList::GetFieldIds(int kind, CVaultFieldList& out) const {
    out.RemoveAll();
    if (const Kind* k = KindOf(kind)) out.Copy(k->ids);
    return 1;
}

// The pointer leads into the stored entry: a later definition of the same field changes what it
// shows, and Reset ends its life.
const CFieldDesc* CReceivedDefinitionList::GetFieldDesc(int kind, int32_t id) const {
    const Kind* k = KindOf(kind);
    if (!k) return nullptr;
    auto found = k->fields.find(id);
    return found == k->fields.end() ? nullptr : &found->second;
}

const CVaultFieldList* CReceivedDefinitionList::GetDuplicateFields(int kind) const {
    const Kind* k = KindOf(kind);
    return k && k->hasDuplicates ? &k->duplicates : nullptr;
}

int CReceivedDefinitionList::GetIndexCount(int kind) const {
    const Kind* k = KindOf(kind);
    return k ? static_cast<int>(k->indexes.size()) : 0;
}

// Both outputs are emptied before the checks, so a failed call leaves no old data in them. Valid
// indexes run from 0 to GetIndexCount minus 1.
int CReceivedDefinitionList::GetIndex(int kind, int index, CVaultFieldList& out, CString& name) const {
    out.RemoveAll();
    name.Empty();
    const Kind* k = KindOf(kind);
    if (!k || index < 0 || index >= static_cast<int>(k->indexes.size())) return 0;
    out.Copy(k->indexes[static_cast<size_t>(index)].fields);
    name = k->indexes[static_cast<size_t>(index)].name;
    return 1;
}

// ------------------------------------------------------------------ received source

int CReceivedDefSource::GetFieldIds(CVaultFieldList& out) { return m_list.GetFieldIds(m_nKind, out); }

const CFieldDesc* CReceivedDefSource::GetFieldDesc(int32_t id) { return m_list.GetFieldDesc(m_nKind, id); }

// An empty name counts as no name; on 0 the caller's string is untouched.
int CReceivedDefSource::GetFieldText(int32_t id, CString& out) {
    const CFieldDesc* desc = m_list.GetFieldDesc(m_nKind, id);
    if (!desc || !desc->hasName || desc->name.IsEmpty()) return 0;
    out = desc->name;
    return 1;
}

int CReceivedDefSource::GetDuplicateFields(CVaultFieldList& out) {
    const CVaultFieldList* list = m_list.GetDuplicateFields(m_nKind);
    if (!list) return 0;
    out.Copy(*list);
    return 1;
}

int CReceivedDefSource::GetIndexCount() { return m_list.GetIndexCount(m_nKind); }

int CReceivedDefSource::GetIndex(int index, CVaultFieldList& out) {
    CString name;
    return m_list.GetIndex(m_nKind, index, out, name);
}

// ------------------------------------------------------------------ table source

CTableDefSource::CTableDefSource(CDalTableDef* table) : m_pTable(table) {
    // The indexes are read once, and the index methods below work on this list; without a table it
    // stays empty.
    if (m_pTable) (void)m_pTable->GetIndexes(m_indexes, 0xFFFF);  // always 0
}

int CTableDefSource::GetFieldIds(CVaultFieldList& out) {
    out.RemoveAll();
    if (m_pTable) (void)m_pTable->GetFieldIdsByFlags(out, 0x1000, 0x4000);
    return 1;
}

// The result points to the one m_desc member, so the next successful call overwrites it. Copy the
// description before asking for another field.
const CFieldDesc* CTableDefSource::GetFieldDesc(int32_t id) {
    const CDalFieldDef* field = m_pTable ? m_pTable->GetFieldDef(id) : nullptr;
    if (!field) return nullptr;
    CFieldDesc& d = m_desc;
    // The result of the stamp read below is ignored, so without this a failed read could leave the
    // previous field's stamp in place.
    d.Clear();
    d.id = field->GetId();
    d.hasName = 1;
    d.name = field->GetName();
    d.length = field->GetLength();
    d.type = field->GetType();
    d.entryRule = field->GetEntryRule();
    d.listSwitch = field->HasDropDownList(0) ? 1 : 0;
    d.decimals = field->GetDecimals();
    // A table can answer for all four texts, so they count as present even when empty.
    d.hasLabel = d.hasDescription = d.hasFirstPath = d.hasSecondPath = 1;
    d.label = field->GetDefaultText();
    d.description = field->GetFormatText();
    d.firstPath = static_cast<const char*>(field->GetFirstPath());
    d.secondPath = static_cast<const char*>(field->GetSecondPath());
    d.attr0 = field->IsAttr0() ? 1 : 0;
    d.attr1 = field->IsAttr1() ? 1 : 0;
    d.hasListMode = 1;
    d.listMode = field->GetListMode();
    (void)field->GetDefinitionStamp(d.stamp);
    return &d;
}

// Unlike the received source, this one also accepts an empty name, as long as the field exists.
int CTableDefSource::GetFieldText(int32_t id, CString& out) {
    if (!m_pTable || !m_pTable->GetFieldDef(id)) return 0;
    out = m_pTable->GetFieldName(id);
    return 1;
}

int CTableDefSource::GetDuplicateFields(CVaultFieldList& out) {
    // The table reports success as 0, which becomes 1 here.
    return m_pTable && m_pTable->GetDuplicateFields(out) == 0 ? 1 : 0;
}

int CTableDefSource::GetIndexCount() { return m_indexes.GetSize(); }

int CTableDefSource::GetIndex(int index, CVaultFieldList& out) {
    out.RemoveAll();
    if (index < 0 || index >= m_indexes.GetSize() || !m_indexes.GetAt(index)) return 0;
    // The driver answers a status; an index without key fields gives nothing.
    return m_indexes.GetAt(index)->GetFieldIds(out) >= 0 && !out.IsEmpty() ? 1 : 0;
}
