// Table definitions and the flag and source-field rules of the five tables.
#include "strata/dal_tabledef.h"

#include "outside/vault/vault_host.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"

namespace {

// Keeps one table's field and index definitions as wrapper objects over the driver's schema, and
// derives each field's flags and source field from its id. A subclass per table supplies the kind
// and the id ranges, on top of base rules shared by all five. New only builds the object; Load
// then fills it, indexes first, because the flags of a field depend on whether it leads an index.
// Maps own the wrappers and find them by id, while separate order lists give the sequence for
// listings. Id ranges tested here include both ends.
bool In(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

class CContactTableDef : public CDalTableDef {
public:
    using CDalTableDef::CDalTableDef;
    int GetKind() const override { return KIND_CONTACT; }
    // Flags are built up from the base rules and then trimmed for single fields, so the lines that
    // clear bits must come after the range that sets them. Ids outside the listed ranges, such as
    // 96 and 126, keep the base flags alone.
    int32_t GetFieldFlags(int32_t id) const override {
        int32_t f = BaseFieldFlags(id);
        // Fields 25 to 95 get 0x1ACF9 and fields from 1000 up get 0x1ACFC; the two groups differ
        // only in the lowest bits.
        if (In(id, 25, 95) || id >= 1000) f |= 0x1ACF8 | (id < 1000 ? 0x01 : 0x04);
        // Field 41, for instance, drops from 0x1ACF9 to 0x12451. A 0x100 from the base rules is
        // not in the mask and survives.
        if (In(id, 41, 44) || id == 90) f &= ~0x88A8;
        if (id == 78 || id == 79) f &= ~0x8088;
        if (id == 91) f &= ~0x880;
        if (In(id, 97, 125)) f |= 0x02;
        // These ids carry 0x4000, and the last four add their own bits: field 200 ends as 0x4010
        // and field 202 as 0x4060.
        if (In(id, 127, 203)) {
            f |= 0x4000;
            if (id == 200) f |= 0x10;
            if (id == 201) f |= 0x20;
            if (id == 202 || id == 203) f |= 0x60;
        }
        return f;
    }
    // The e-mail fields come from the e-mail table.
    int GetSourceFieldId(int32_t id) const override { return In(id, 200, 203) ? 0 : BaseSourceFieldId(id); }
};

class CActivityTableDef : public CDalTableDef {
public:
    using CDalTableDef::CDalTableDef;
    int GetKind() const override { return KIND_ACTIVITY; }
    int32_t GetFieldFlags(int32_t id) const override {
        int32_t f = BaseFieldFlags(id);
        // The block starts at 0x419 and the exceptions take bits away: field 28 ends as 0x409,
        // field 29 as 0x009 and field 37 as 0x019. Fields 25 to 27, 30 and 41 keep the full value.
        if (In(id, 25, 44)) {
            f |= 0x419;
            if (id == 28) f &= ~0x10;
            if (id == 29 || In(id, 31, 36) || id == 40 || In(id, 42, 44)) f &= ~0x410;
            if (In(id, 37, 39)) f &= ~0x400;
        }
        if (In(id, 46, 101)) f |= 0x02;
        if (In(id, 103, 201)) {
            f |= 0x4000;
            if (id == 200 || id == 201) f |= 0x18;
        }
        return f;
    }
    // Fields 200 and 201 both take their value from the start field, so two ids share one source.
    int GetSourceFieldId(int32_t id) const override {
        return id == 200 || id == 201 ? FLD_ACTIVITY_START : BaseSourceFieldId(id);
    }
};

class CHistoryTableDef : public CDalTableDef {
public:
    using CDalTableDef::CDalTableDef;
    int GetKind() const override { return KIND_HISTORY; }
    int32_t GetFieldFlags(int32_t id) const override {
        int32_t f = BaseFieldFlags(id);
        // Field 25 keeps 0x419, field 27 ends as 0x409, and the other five end as 0x019.
        if (In(id, 25, 31)) {
            f |= 0x419;
            if (id == 26 || In(id, 28, 31)) f &= ~0x400;
            if (id == 27) f &= ~0x10;
        }
        if (In(id, 33, 99)) f |= 0x02;
        if (In(id, 101, 201)) {
            f |= 0x4000;
            if (id == 200 || id == 201) f |= 0x18;
        }
        return f;
    }
    int GetSourceFieldId(int32_t id) const override {
        return id == 200 || id == 201 ? FLD_HIST_USER_TIME : BaseSourceFieldId(id);
    }
};

class CEmailTableDef : public CDalTableDef {
public:
    using CDalTableDef::CDalTableDef;
    int GetKind() const override { return KIND_EMAIL; }
    // The 0x02 applies to every id outside 25 to 28, including the system ids, so field 500 has
    // 0x6050 from the base rules and 0x6052 here.
    int32_t GetFieldFlags(int32_t id) const override { return BaseFieldFlags(id) | (In(id, 25, 28) ? 0x2079 : 0x02); }
};

class CGroupTableDef : public CDalTableDef {
public:
    using CDalTableDef::CDalTableDef;
    int GetKind() const override { return KIND_GROUP; }
    int32_t GetFieldFlags(int32_t id) const override {
        int32_t f = BaseFieldFlags(id);
        // The same two values as in the contact table, but the first range ends at 54. Field 54
        // then loses 0x88A8 and ends as 0x12451.
        if (In(id, 25, 54) || id >= 1000) f |= 0x1ACF8 | (id < 1000 ? 0x01 : 0x04);
        if (id == 54) f &= ~0x88A8;
        if (In(id, 56, 100)) f |= 0x02;
        if (In(id, 102, 200)) {
            f |= 0x4000;
            if (id == 200) f |= 0x20;
        }
        return f;
    }
    // Field 200 has no source field in this table, which 0 expresses.
    int GetSourceFieldId(int32_t id) const override { return id == 200 ? 0 : BaseSourceFieldId(id); }
};

}  // namespace

// The caller owns the returned object, which has no fields or indexes until Load or Reload is
// called. An unknown table code gives null.
CDalTableDef* CDalTableDef::New(CDalDatabase* database, int tableCode, CVaultSchema* schema) {
    switch (tableCode) {
        case KIND_CONTACT: return new CContactTableDef(database, schema);
        case KIND_ACTIVITY: return new CActivityTableDef(database, schema);
        case KIND_HISTORY: return new CHistoryTableDef(database, schema);
        case KIND_EMAIL: return new CEmailTableDef(database, schema);
        case KIND_GROUP: return new CGroupTableDef(database, schema);
        default: return nullptr;
    }
}

CDalTableDef::CDalTableDef(CDalDatabase* database, CVaultSchema* schema) : m_pDatabase(database), m_pSchema(schema) {}

// Deletes the wrappers only; the database and the schema are not owned here.
CDalTableDef::~CDalTableDef() {
    FreeFields();
    FreeIndexes();
}

// ------------------------------------------------------------------ rules

int32_t CDalTableDef::BaseFieldFlags(int32_t id) const {
    // 0x100 marks a field that is the first key of a live index, which is why the indexes must be
    // loaded before any field is given its flags.
    int32_t f = IsIndexKey(1, id) ? 0x100 : 0;
    if (In(id, 1, 6)) f |= 0x02;
    if (In(id, 500, 502)) f |= 0x4000;
    // Field 1 keeps only 0x02, even when an index starts with it.
    if (id == 1) f &= ~0x100;
    // Fields 5 and 6 end as 0x205A whether or not an index starts with them.
    if (id == 5 || id == 6) {
        f |= 0x2058;
        f &= ~0x100;
    }
    if (In(id, 500, 502)) f |= 0x2050;
    return f;
}

int32_t CDalTableDef::GetFieldFlags(int32_t fieldId) const { return BaseFieldFlags(fieldId); }

// Maps the derived system ids onto the stored ones: 500 to 2, 501 to 3 and 502 to 4. Other ids are
// their own source.
int CDalTableDef::BaseSourceFieldId(int32_t id) { return In(id, 500, 502) ? id - 498 : id; }

int CDalTableDef::GetSourceFieldId(int32_t fieldId) const { return BaseSourceFieldId(fieldId); }

// One internal key field is enough to make the index fixed. The test uses the virtual flags, so
// each table's own rules apply. An index whose definition cannot be fetched is reported as
// editable.
BOOL CDalTableDef::IsIndexEditable(int32_t indexId) const {
    CVaultIndexDefinition* index = nullptr;
    if (!m_pSchema || m_pSchema->GetIndexDefinition(indexId, &index) != 0 || !index) return 1;
    CVaultFieldList keys;
    index->GetFieldIds(keys);
    for (int32_t key : keys)
        if (GetFieldFlags(key) & DAL_FIELD_INTERNAL) return 0;
    return 1;
}

// Position counts from 1, and 0 accepts the field anywhere in the key. With keys 2 and 30, field
// 30 matches at positions 0 and 2 but not at 1. Deleted indexes do not count.
BOOL CDalTableDef::IsIndexKey(int position, int32_t fieldId) const {
    for (POSITION pos = m_indexes.GetStartPosition(); pos;) {
        DWORD id;
        CDalObjectRef* holder;
        m_indexes.GetNextAssoc(pos, id, holder);
        if (!holder || holder->IsDeleted()) continue;
        CVaultFieldList keys;
        holder->GetFieldIds(keys);
        if (position == 0) {
            if (keys.Find(fieldId) >= 0) return TRUE;
        } else if (keys.GetSize() >= position && keys[position - 1] == fieldId) {
            return TRUE;
        }
    }
    return FALSE;
}

// ------------------------------------------------------------------ loading

BOOL CDalTableDef::BeginEdit() { return 1; }

BOOL CDalTableDef::EndEdit(BOOL commit) {
    // Read once before the loop, so all fields are passed the same time for this edit.
    const CBedrockTimeStamp now = BedrockGetCurrentTime();
    for (POSITION pos = m_fields.GetStartPosition(); pos;) {
        DWORD id;
        CDalFieldDef* field;
        m_fields.GetNextAssoc(pos, id, field);
        field->EndEdit(commit, now);
    }
    return 1;
}

BOOL CDalTableDef::Reload() {
    Load();
    return 1;
}

// The order matters: field flags are fixed while the wrappers are built and ask IsIndexKey, which
// sees only indexes already in the map.
int CDalTableDef::Load() {
    LoadIndexes();
    LoadFields();
    return 1;
}

// Every field pointer handed out earlier is invalid after this, so callers must look fields up
// again after a reload.
void CDalTableDef::FreeFields() {
    for (POSITION pos = m_fields.GetStartPosition(); pos;) {
        DWORD id;
        CDalFieldDef* field;
        m_fields.GetNextAssoc(pos, id, field);
        delete field;
    }
    m_fields.RemoveAll();
    m_fieldOrder.RemoveAll();
}

void CDalTableDef::FreeIndexes() {
    for (POSITION pos = m_indexes.GetStartPosition(); pos;) {
        DWORD id;
        CDalObjectRef* holder;
        m_indexes.GetNextAssoc(pos, id, holder);
        delete holder;
    }
    m_indexes.RemoveAll();
    m_indexOrder.RemoveAll();
}

// Driver fields come first in the order list, and the system fields are appended behind them.
// Without a schema the table still gets its system fields.
void CDalTableDef::LoadFields() {
    FreeFields();
    LoadDriverFields();
    AddSystemFields();
}

void CDalTableDef::LoadDriverFields() {
    if (!m_pSchema) return;
    m_pSchema->GetFieldIds(m_fieldOrder);
    for (int32_t id : m_fieldOrder) {
        CVaultFieldDefinition* field = nullptr;
        // The id stays in the order list even when its definition is missing, so code walking that
        // list must accept a failed lookup.
        if (m_pSchema->GetFieldDefinition(id, &field) != 0 || !field) continue;
        m_fields.SetAt(static_cast<DWORD>(id), new CDalStdFieldDef(this, field, GetFieldFlags(id)));
    }
}

void CDalTableDef::AddSystemFields() {
    CVaultEntryList entries;
    VaultFillEntryList(GetKind(), entries);
    for (const CVaultEntry& e : entries) {
        auto* field = new CDalSysFieldDef(this, static_cast<int>(e.m_nType), e.m_nId, e.m_strName.c_str(),
                                          GetFieldFlags(e.m_nId));
        m_fields.SetAt(static_cast<DWORD>(e.m_nId), field);
        m_fieldOrder.Add(e.m_nId);
    }
}

// Old wrappers are freed even when there is no schema, which leaves the table with no indexes. An
// id whose definition fails stays in the order list without a map entry.
void CDalTableDef::LoadIndexes() {
    FreeIndexes();
    if (!m_pSchema) return;
    m_pSchema->GetIndexIds(m_indexOrder);
    for (int32_t id : m_indexOrder) {
        CVaultIndexDefinition* index = nullptr;
        if (m_pSchema->GetIndexDefinition(id, &index) != 0 || !index) continue;
        m_indexes.SetAt(static_cast<DWORD>(id), new CDalObjectRef(index, IsIndexEditable(id)));
    }
}

// Only the lowest bit of the schema's edit state is looked at.
BOOL CDalTableDef::IsEditing() const { return m_pSchema && (m_pSchema->GetEditState() & 0x01) ? TRUE : FALSE; }

// ------------------------------------------------------------------ lookups

CDalFieldDef* CDalTableDef::GetFieldDef(int32_t fieldId) const {
    CDalFieldDef* field = nullptr;
    return m_fields.Lookup(static_cast<DWORD>(fieldId), field) ? field : nullptr;
}

int CDalTableDef::GetFieldType(int32_t fieldId) const {
    CDalFieldDef* field = GetFieldDef(fieldId);
    return field ? field->GetType() : 0;
}

CString CDalTableDef::GetFieldName(int32_t fieldId) const {
    CDalFieldDef* field = GetFieldDef(fieldId);
    return field ? field->GetName() : CString();
}

int CDalTableDef::GetFieldName(int32_t fieldId, CString& out) const {
    CDalFieldDef* field = GetFieldDef(fieldId);
    return field ? field->GetName(out) : 0;
}

// Ignores case, unlike the two name lookups below. The walk follows the map and not the table's
// order, so when names differ only by case, which one is found is not defined. A null name is
// compared as an empty one.
CDalFieldDef* CDalTableDef::GetFieldDefByName(const char* name) const {
    for (POSITION pos = m_fields.GetStartPosition(); pos;) {
        DWORD id;
        CDalFieldDef* field;
        m_fields.GetNextAssoc(pos, id, field);
        if (field->GetName().CompareNoCase(name ? name : "") == 0) return field;
    }
    return nullptr;
}

// The case must match, and 0 means no such field.
int CDalTableDef::GetFieldIdByName(const char* name) const {
    for (POSITION pos = m_fields.GetStartPosition(); pos;) {
        DWORD id;
        CDalFieldDef* field;
        m_fields.GetNextAssoc(pos, id, field);
        if (field->GetName().Compare(name ? name : "") == 0) return field->GetId();
    }
    return 0;
}

BOOL CDalTableDef::HasFieldName(const char* name) const {
    for (POSITION pos = m_fields.GetStartPosition(); pos;) {
        DWORD id;
        CDalFieldDef* field;
        m_fields.GetNextAssoc(pos, id, field);
        if (field->GetName().Compare(name ? name : "") == 0) return 1;
    }
    return 0;
}

template <class F>
void CDalTableDef::ForSelected(int32_t include, int32_t exclude, F each) const {
    for (int32_t id : m_fieldOrder) {
        CDalFieldDef* field = GetFieldDef(id);
        if (!field || field->IsDeleted()) continue;
        const int32_t flags = field->GetFlags();
        if ((flags & include) != 0 && (flags & exclude) == 0) each(field);
    }
}

int CDalTableDef::GetFieldIdsByFlags(CVaultFieldList& out, int32_t include, int32_t exclude) const {
    out.RemoveAll();
    ForSelected(include, exclude, [&](CDalFieldDef* f) { out.Add(f->GetId()); });
    return 0;
}

// The list receives borrowed pointers, which last only until the fields are next freed.
int CDalTableDef::GetFieldDefsByFlags(CDalObList& out, int32_t include, int32_t exclude) const {
    out.RemoveAll();
    ForSelected(include, exclude, [&](CDalFieldDef* f) { out.Add(f); });
    return 0;
}

int CDalTableDef::GetFieldNamesByFlags(CStringArray& out, int32_t include, int32_t exclude) const {
    out.RemoveAll();
    ForSelected(include, exclude, [&](CDalFieldDef* f) { out.Add(f->GetName()); });
    return 0;
}

CDalObjectRef* CDalTableDef::GetIndexById(int32_t indexId) const {
    CDalObjectRef* holder = nullptr;
    return m_indexes.Lookup(static_cast<DWORD>(indexId), holder) ? holder : nullptr;
}

CDalObjectRef* CDalTableDef::GetIndexByName(const char* name) const {
    for (POSITION pos = m_indexes.GetStartPosition(); pos;) {
        DWORD id;
        CDalObjectRef* holder;
        m_indexes.GetNextAssoc(pos, id, holder);
        if (holder->GetName().Compare(name ? name : "") == 0) return holder;
    }
    return nullptr;
}

// Appends to the list without emptying it, unlike the field selections above, so a caller can
// gather from several calls. An index needs only one of the mask's bits.
int CDalTableDef::GetIndexes(CDalObList2& out, int32_t mask) const {
    for (int32_t id : m_indexOrder) {
        CDalObjectRef* holder = GetIndexById(id);
        if (holder && !holder->IsDeleted() && (holder->GetValue() & mask) != 0) out.Add(holder);
    }
    return 0;
}

int CDalTableDef::GetIndexNames(CStringArray& out, int32_t mask) const {
    CDalObList2 holders;
    GetIndexes(holders, mask);
    for (int i = 0; i < holders.GetSize(); ++i) out.Add(holders[i]->GetName());
    return 0;
}

// ------------------------------------------------------------------ changes

CDalFieldDef* CDalTableDef::AddField(int32_t requestedId) {
    CFieldAttributes attributes;
    attributes.SetDefaults();
    CFieldData data{};
    data.Reset();
    auto* field = new CDalStdFieldDef(this, attributes, data, requestedId);
    if (!field->Valid()) {
        // The creation status is passed on before the delete, because it is held by the field and
        // would be lost with it.
        field->SetStatus(field->GetCreateStatus());
        delete field;
        return nullptr;
    }
    // Filed under the id the field reports, which need not be the one requested.
    m_fields.SetAt(static_cast<DWORD>(field->GetId()), field);
    m_fieldOrder.Add(field->GetId());
    return field;
}

CDalFieldDef* CDalTableDef::AddField(const char* name, int type, int length, int32_t requestedId) {
    CFieldAttributes attributes;
    attributes.SetDefaults();
    attributes.m_strLabel = name ? name : "";
    attributes.m_nType = static_cast<uint32_t>(type);
    attributes.m_nLength = length;
    CFieldData data{};
    data.Reset();
    auto* field = new CDalStdFieldDef(this, attributes, data, requestedId);
    if (!field->Valid()) {
        field->SetStatus(field->GetCreateStatus());
        delete field;
        return nullptr;
    }
    m_fields.SetAt(static_cast<DWORD>(field->GetId()), field);
    m_fieldOrder.Add(field->GetId());
    // List mode is set for character fields only. The URL type is tested separately because it
    // also has a character value type.
    if (VaultValueType(static_cast<uint32_t>(type)) == VAL_CHARACTER && static_cast<uint32_t>(type) != VAL_URL)
        field->SetListMode(3);
    return field;
}

int CDalTableDef::RemoveField(CDalFieldDef* field) {
    if (!field) return DAL_NO_MATCH;
    // Computed fields are turned away first, and system fields fail the cast below; both give
    // DAL_NONE, as nothing in the driver can be removed for them.
    if (field->GetFlags() & DAL_FIELD_COMPUTED) return DAL_NONE;
    auto* regular = dynamic_cast<CDalStdFieldDef*>(field);
    if (!regular || !regular->GetDriverField() || !m_pSchema) return DAL_NONE;
    // Only the driver's definition is removed here. The wrapper stays in the map, so pointers to
    // it hold until the fields are freed.
    return m_pSchema->RemoveField(regular->GetDriverField());
}

int CDalTableDef::RemoveField(int32_t fieldId) {
    CDalFieldDef* field = GetFieldDef(fieldId);
    return field ? RemoveField(field) : DAL_NO_MATCH;
}

CDalObjectRef* CDalTableDef::AddIndex(const char* name, const CVaultFieldList& keyFields) {
    if (!m_pSchema) return nullptr;
    CVaultIndexDefinition* index = nullptr;
    // The driver's status is recorded through SetStatus, which is where a caller finds the reason
    // for a null result.
    int status = SetStatus(m_pSchema->AddIndex(name, keyFields, 0xFFFF, &index));
    if (status != 0 || !index) return nullptr;
    auto* holder = new CDalObjectRef(index, IsIndexEditable(index->GetId()));
    // Once in the map, the index is seen by IsIndexKey straight away, without a reload.
    m_indexes.SetAt(static_cast<DWORD>(index->GetId()), holder);
    m_indexOrder.Add(index->GetId());
    return holder;
}

// As with fields, the wrapper remains in the map and the order list after the driver's definition
// is removed.
int CDalTableDef::RemoveIndex(CDalObjectRef* index) {
    if (!index) return DAL_NO_MATCH;
    if (!m_pSchema || !index->GetIndexDefinition()) return DAL_NONE;
    return m_pSchema->RemoveIndex(index->GetIndexDefinition());
}

int CDalTableDef::RemoveIndex(int32_t indexId) {
    CDalObjectRef* holder = GetIndexById(indexId);
    return holder ? RemoveIndex(holder) : DAL_NO_MATCH;
}

int CDalTableDef::SetDuplicateFields(const CVaultFieldList& keyFields) {
    return m_pSchema ? m_pSchema->SetDuplicateIndexFields(keyFields) : DAL_NONE;
}

int CDalTableDef::GetDuplicateFields(CVaultFieldList& out) const {
    return m_pSchema ? m_pSchema->GetDuplicateIndexFields(out) : DAL_NONE;
}

// ------------------------------------------------------------------ stamps and names

CBedrockTimeStamp& CDalTableDef::GetNewestDefinitionStamp(CBedrockTimeStamp& out) const {
    CBedrockTimeStamp newest;
    for (POSITION pos = m_fields.GetStartPosition(); pos;) {
        DWORD id;
        CDalFieldDef* field;
        m_fields.GetNextAssoc(pos, id, field);
        CBedrockTimeStamp stamp;
        if (field->GetDefinitionStamp(stamp) > newest) newest = stamp;
    }
    return out = newest;
}

CBedrockTimeStamp& CDalTableDef::GetNewestListStamp(CBedrockTimeStamp& out) const {
    CBedrockTimeStamp newest;
    for (POSITION pos = m_fields.GetStartPosition(); pos;) {
        DWORD id;
        CDalFieldDef* field;
        m_fields.GetNextAssoc(pos, id, field);
        CBedrockTimeStamp stamp;
        if (field->GetListStamp(stamp) > newest) newest = stamp;
    }
    return out = newest;
}

// The name follows from the table's kind, so it is available before anything is loaded.
CString& CDalTableDef::GetTableName(CString& out, BOOL plural) const {
    return out = CDalText::GetTableName(GetKind(), plural);
}
