#include "store/table_files.h"

#include <cstring>
#include <string>

namespace {

// A tag looked up by name without the engine's report of unknown names.
xbase::Tag* QuietTag(xbase::IndexFile& index, const char* name) {
    xbase::Settings& settings = index.engine().settings();
    const bool saved = settings.missing_tag_is_error;
    settings.missing_tag_is_error = false;
    xbase::Tag* tag = index.TagByName(name);
    settings.missing_tag_is_error = saved;
    if (tag == nullptr) index.engine().ClearError();
    return tag;
}

}  // namespace

CDbfTableFiles::CDbfTableFiles() {
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) {
        m_schemas[t] = nullptr;
        m_dataSlots[t] = nullptr;
        m_indexSlots[t] = nullptr;
    }
    for (auto& list : m_lists) list = nullptr;
}

void CDbfTableFiles::SetTable(int tableIndex, CDbfSchema* schema, CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot) {
    if (tableIndex < 0 || tableIndex >= DBF_TABLE_COUNT) return;
    m_schemas[tableIndex] = schema;
    m_dataSlots[tableIndex] = dataSlot;
    m_indexSlots[tableIndex] = indexSlot;
}

void CDbfTableFiles::SetTableList(int tableIndex, CDbfTableList* list) {
    if (tableIndex >= 0 && tableIndex < DBF_TABLE_LIST_COUNT) m_lists[tableIndex] = list;
}

int CDbfTableFiles::GetTableFiles(int tableIndex, CDbfSchema** schema, CDbfDataSlot** dataSlot,
                                  CDbfIndexSlot** indexSlot) const {
    const bool known = tableIndex >= 0 && tableIndex < DBF_TABLE_COUNT;
    if (schema) *schema = known ? m_schemas[tableIndex] : nullptr;
    if (dataSlot) *dataSlot = known ? m_dataSlots[tableIndex] : nullptr;
    if (indexSlot) *indexSlot = known ? m_indexSlots[tableIndex] : nullptr;
    return 0;
}

int CDbfTableFiles::GetTableList(int tableIndex, CDbfTableList** list) const {
    if (list) *list = tableIndex >= 0 && tableIndex < DBF_TABLE_LIST_COUNT ? m_lists[tableIndex] : nullptr;
    return 0;
}

int CDbfTableFiles::CollectKeyMatches(int tableIndex, const char* prefix, const char* tagName,
                                      std::vector<int32_t>& recordNumbers) const {
    if (tableIndex < 0 || tableIndex >= DBF_TABLE_COUNT || prefix == nullptr || tagName == nullptr) return 0;
    CDbfIndexSlot* slot = m_indexSlots[tableIndex];
    if (slot == nullptr || !*slot) return 0;
    xbase::Tag* tag = QuietTag(**slot, tagName);
    if (tag == nullptr) return 0;
    const std::string key(prefix);
    if (tag->Seek(key) < 0 || !tag->HasCurrent()) return 0;
    for (;;) {
        const std::string current = tag->CurrentKey();
        if (current.size() < key.size() || current.compare(0, key.size(), key) != 0) break;
        recordNumbers.push_back(static_cast<int32_t>(tag->RecordNumber()));
        int64_t moved = 0;
        if (tag->Skip(1, &moved) != 0 || moved != 1) break;
    }
    return 0;
}

void DbfRefreshTag(xbase::Tag& tag) {
    xbase::Settings& settings = tag.file().engine().settings();
    const bool saved = settings.refresh_without_clock_wait;
    settings.refresh_without_clock_wait = true;
    tag.Refresh();
    settings.refresh_without_clock_wait = saved;
    tag.Top();
}

int CDbfTableFiles::RefreshRelationTags(int tableIndex) const {
    if (m_relationTags != nullptr) {
        for (xbase::Tag* tag : *m_relationTags)
            if (tag != nullptr) DbfRefreshTag(*tag);
    }
    if (tableIndex < 0 || tableIndex >= DBF_TABLE_LIST_COUNT) return 0;
    CDbfIndexSlot* slot = m_indexSlots[tableIndex];
    if (slot == nullptr || !*slot) return 0;
    for (xbase::Tag* tag : (*slot)->Tags())
        if (tag != nullptr) DbfRefreshTag(*tag);
    return 0;
}
