#include "exchange/definition_apply.h"

#include <set>
#include <vector>

#include "exchange/item_stream.h"
#include "exchange/record_writers.h"
#include "exchange/sink_item_writer.h"
#include "strata/strata.h"

namespace {

// The permission bits of a driver field.
constexpr int32_t kMayRemove = 0x01;
constexpr int32_t kMayChangeType = 0x02;
constexpr int32_t kMayRename = 0x04;
constexpr int32_t kMayChangeLength = 0x08;
constexpr int32_t kMayChangeReserved = 0x10;

// Contact fields whose alternate name is never taken: the new database's
// own names for them stand.
bool KeepsOwnContactName(int32_t id) {
    return (id >= 41 && id <= 44) || (id >= 65 && id <= 69) || (id >= 72 && id <= 77) || (id >= 80 && id <= 84) ||
           (id >= 90 && id <= 93);
}

// The local id the map pairs with an incoming one (the first pair counts);
// an id without a pair stays as it is.
int32_t Translated(const CFieldPairArray* map, int32_t id) {
    if (!map) return id;
    for (int i = 0; i < map->GetSize(); ++i) {
        int32_t from = 0, to = 0;
        map->GetAt(i, from, to);
        if (from == id) return to;
    }
    return id;
}

}  // namespace

CDefinitionApply::CDefinitionApply(const CDefinitionsCollector& definitions, CDalDatabase* database, int32_t options,
                                   CFieldPairArray* contactMap, CFieldPairArray* groupMap)
    : m_definitions(definitions), m_nOptions(options), m_pContactMap(contactMap), m_pGroupMap(groupMap) {
    m_pDatabase = database;
}

int CDefinitionApply::InitializeNewDatabase() {
    if (!CDalCallback::InitializeNewDatabase()) return 0;
    return ApplyAll();
}

int CDefinitionApply::ApplyAll() {
    // A kind that fails does not stop the others, nor the creation.
    (void)ApplyKind(KIND_CONTACT, m_pContactMap);
    (void)ApplyKind(KIND_GROUP, m_pGroupMap);
    for (int kind : {KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY}) (void)ApplyKind(kind, nullptr);
    return 1;
}

int CDefinitionApply::ApplyKind(int kind, CFieldPairArray* map) {
    CDalTableDef* table = m_pDatabase ? m_pDatabase->GetTableDef(kind) : nullptr;
    if (!table) return 0;
    const std::vector<CFieldDefRecord>& records = m_definitions.GetFieldRecords(kind);

    // The fields the records went to: a field added under another id than
    // the incoming one (0 lets the table choose) is one of them, and stays.
    std::set<int32_t> applied;
    for (const CFieldDefRecord& record : records) {
        CDalFieldDef* field = record.id != 0 ? table->GetFieldDef(record.id) : nullptr;
        if (field) {
            UpdateField(*table, *field, record, 0);
            if (map) map->Add(record.id, record.id);
            applied.insert(record.id);
            continue;
        }
        field = table->AddField(record.id);
        if (!field) return 0;
        UpdateField(*table, *field, record, 1);
        if (map) map->Add(record.id, field->GetId());
        applied.insert(field->GetId());
    }

    if (!(m_nOptions & DEFCOPY_KEEP_AND_GROW)) {
        CVaultFieldList own;
        (void)table->GetFieldIdsByFlags(own, static_cast<int32_t>(0xFFFFFFFF), 0);  // always 0
        for (int32_t id : own) {
            if (applied.count(id)) continue;
            CDalFieldDef* field = table->GetFieldDef(id);
            // The table refuses protected fields and keeps them.
            if (field && (field->GetDriverFlags() & kMayRemove)) (void)table->RemoveField(field);
        }
    }

    // Group 17 is the table's duplicate-check key. An id the map does not
    // pair names no field of this table and is left out.
    if (const CVaultFieldList* key = m_definitions.GetDuplicateFields(kind)) {
        CVaultFieldList local;
        if (map) {
            CVaultFieldList mapped;
            (void)map->MapIds(*key, mapped);
            for (int32_t id : mapped)
                if (id != 0) local.Add(id);
        } else {
            local.Copy(*key);
        }
        (void)table->SetDuplicateFields(local);  // a refusal is recorded by the table
    }

    // An index is added unless one over the same fields, in the same order,
    // is there already: those the table had and those added here.
    std::vector<CVaultFieldList> existing;
    CDalObList2 indexes;
    if (table->GetIndexes(indexes, 0xFFFF) == 0) {
        for (int i = 0; i < indexes.GetSize(); ++i) {
            CVaultFieldList keys;
            if (CDalObjectRef* index = indexes.GetAt(i); index && index->GetFieldIds(keys) >= 0)
                existing.push_back(keys);
        }
    }
    const int count = m_definitions.GetIndexCount(kind);
    for (int i = 0; i < count; ++i) {
        CVaultFieldList incomingKeys, keys;
        CString name;
        if (!m_definitions.GetIndex(kind, i, incomingKeys, name)) continue;
        for (int32_t id : incomingKeys) keys.Add(Translated(map, id));
        bool present = false;
        for (const CVaultFieldList& have : existing) present = present || have == keys;
        if (present) continue;
        if (name.IsEmpty()) name = CVaultId(TRUE).GetText();
        // A refusal is recorded and reported by the table; the index is skipped.
        if (table->AddIndex(name, keys)) existing.push_back(keys);
    }
    return 1;
}

void CDefinitionApply::UpdateField(CDalTableDef& table, CDalFieldDef& field, const CFieldDefRecord& r,
                                   int isNew) const {
    const int32_t rights = field.GetDriverFlags();
    // Each setter records its own status; a refused change leaves the field as it was.
    const int type = field.GetType();
    if (r.type != 0 && r.type != type && ((rights & kMayChangeType) || (r.type & 0xFFFF) == (type & 0xFFFF)))
        (void)field.SetType(r.type);

    if (rights & kMayRename) {
        CString candidate;
        if (r.name && *r.name)
            candidate = r.name;
        else if (r.altName && *r.altName && !(table.GetKind() == KIND_CONTACT && KeepsOwnContactName(field.GetId())))
            candidate = r.altName;
        const CString own = field.GetName();
        if (!candidate.IsEmpty() && candidate != own) {
            if (candidate.CompareNoCase(own) != 0)
                while (table.GetFieldDefByName(candidate)) BedrockNextName(candidate);
            (void)field.SetName(candidate);
        }
    }

    // Only a field that was there keeps a longer length: a field just added
    // has the table's default length, which is nobody's.
    if (r.length >= 0 && (rights & kMayChangeLength) &&
        (isNew || !(m_nOptions & DEFCOPY_KEEP_AND_GROW) || field.GetLength() < r.length))
        (void)field.SetLength(r.length);
    if (r.reserved7 >= 0 && (rights & kMayChangeReserved)) (void)field.SetDecimals(r.reserved7);
    if (m_nOptions & DEFCOPY_BASICS_ONLY) return;

    if (r.text1) (void)field.SetDefaultText(r.text1);
    if (r.text2) (void)field.SetFormatText(r.text2);
    if (r.string1) (void)field.SetFirstPath(CBedrockPath(r.string1));
    if (r.string2) (void)field.SetSecondPath(CBedrockPath(r.string2));
    if (r.entryRule != kDefNoEntryRule) (void)field.SetEntryRule(r.entryRule);
    if (r.flag0 != kDefNoAttribute) (void)field.SetAttr0(r.flag0 ? TRUE : FALSE);
    if (r.flag1 != kDefNoAttribute) (void)field.SetAttr1(r.flag1 ? TRUE : FALSE);
    if (r.flag2 != kDefNoAttribute) (void)field.SetAttr2(r.flag2 ? TRUE : FALSE);
    if (r.stamp != 0 && field.SetDefinitionStamp(CBedrockTimeStamp(r.stamp))) {
        // A creation ends no table edit, which is where stamps are written.
        if (auto* regular = dynamic_cast<CDalStdFieldDef*>(&field)) (void)regular->WriteStamps();
    }
    if (r.listModeGiven) (void)field.SetListMode(r.listMode);
}

int CDefinitionCopier::CreateFromDefinitions(const CDefinitionsCollector& definitions, const char* path) {
    m_contactMap.RemoveAll();
    m_groupMap.RemoveAll();
    CDefinitionApply apply(definitions, &m_database, m_nOptions, &m_contactMap, &m_groupMap);
    CVaultHost* previous = m_database.SetHost(&apply);
    const int status = m_database.Create(CBedrockPath(path ? path : ""), nullptr, nullptr, nullptr);
    if (auto* host = dynamic_cast<CDalCallback*>(previous)) (void)m_database.SetHost(host);
    return status == 0 ? 1 : 0;
}

int CDefinitionCopier::CreateLike(CDalDatabase& source, const char* path) {
    CDefinitionsCollector definitions;
    CSinkItemWriter writer(&definitions);
    (void)WriteKindDefinition(&writer, source, KIND_CONTACT);  // a missing table writes nothing
    (void)WriteKindDefinition(&writer, source, KIND_GROUP);
    return CreateFromDefinitions(definitions, path);
}
