#include "tables/group_table.h"

#include "tables/relation.h"
#include "tables/table_services.h"
#include "tables/text_search.h"

CDbfGroupTable::CDbfGroupTable(CDbfTableServices* services)
    : CDbfTableT(&services->TableFiles(), DBF_TABLE_GROUP), m_pServices(services) {
    m_relationSet.SetOrder(RECNO_ORDER_ASCENDING);
}

CDbfGroupTable::~CDbfGroupTable() {
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, 2);
    m_pTestCursor.reset();
}

void CDbfGroupTable::ClearRelationFilter() {
    m_relationSet.RemoveAll();
    m_relationId.SetNull();
}

int CDbfGroupTable::SetNotifyPositionAfter(CVaultGroupTable* other) {
    return NotifyAfter(dynamic_cast<CDbfGroupTable*>(other));
}

int CDbfGroupTable::FilterByRelation(const char* contactId) {
    CDbfRecNoArray found;
    if (int status = DbfCollectRelated(m_pServices->TableFiles(), DBF_TABLE_GROUP, contactId, DBF_TAG_CONT_GRP, found);
        status != DAL_OK)
        return status;
    for (int32_t record : found) m_relationSet.Add(record);
    m_relationSet.Sort(RECNO_ORDER_ASCENDING);
    m_relationId.SetKey(contactId != nullptr ? contactId : "");
    return DAL_OK;
}

int CDbfGroupTable::AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* given, int recheck) {
    if (!recheck && !m_relationSet.IsEmpty() && !m_relationSet.Contains(recordNumber)) return 0;
    if (!recheck && !m_relationId.IsNull() && m_relationSet.IsEmpty()) return 0;
    if (AskLookupSkip(recordNumber, recheck) == 1) return 0;
    if (given == nullptr && m_pTestCursor == nullptr) m_pTestCursor.reset(OpenCursor());
    CDbfCursor* test = given != nullptr ? given : m_pTestCursor.get();
    if (test == nullptr) return 0;
    CDbfCursor& cursor = *test;
    if (EvaluateTree(m_criteria, recordNumber, cursor, recheck) != 1) return 0;
    int access = 0;
    std::string id;
    if (!DbfReadAccessAndId(key, cursor, recordNumber, &access, &id)) return 0;
    if (!DbfPrivateRulePasses(*m_pServices, m_nPrivateFilter, cursor, recordNumber, access, id)) return 0;
    if (m_relationId.IsNull()) return 1;
    bool member = false;
    if (!m_relationSet.IsEmpty()) {
        member = m_relationSet.Contains(recordNumber) == 1;
        if (!recheck) return member ? 1 : 0;
    }
    if (!member && cursor.GetSnapshotSwapped() == 1) return 0;
    xbase::Tag* tag = DbfRelationTag(m_pServices->TableFiles(), DBF_TAG_CONT_GRP);
    if (tag == nullptr || DbfRelationExists(*tag, DbfIdKey(m_relationId) + id) != 1) {
        if (!member) return 0;
        m_relationSet.Remove(recordNumber);
        SetDroppedRecord(recordNumber);
        return 1;
    }
    if (!member) m_relationSet.Insert(recordNumber);
    return 1;
}

int CDbfGroupTable::RelationHook(const char* recordId, const char* relatedId, bool added) {
    if (m_relationId.IsNull() || DbfIdKey(m_relationId) != DbfIdKey(relatedId != nullptr ? relatedId : "")) return 0;
    std::unique_ptr<CDbfCursor> cursor(OpenCursor());
    return ApplyRelationChange(cursor.get(), recordId, added, m_relationSet);
}

int CDbfGroupTable::OnRelationAdded(const char* recordId, const char* relatedId) {
    return RelationHook(recordId, relatedId, true);
}

int CDbfGroupTable::OnRelationRemoved(const char* recordId, const char* relatedId) {
    return RelationHook(recordId, relatedId, false);
}

int CDbfGroupTable::PrefersQueryLookup() {
    if (m_relationId.IsNull()) return 0;
    const int n = m_relationSet.GetSize();
    if (n <= 1) return 1;
    const int32_t r = m_pDataSlot != nullptr && m_pDataSlot->get() != nullptr ? (*m_pDataSlot)->RecordCount() : 0;
    if (r > 1000 && n < 100 && r / n < 20) return 1;
    return 0;
}

int CDbfGroupTable::GetRelationSet(CDbfRecNoArray** set) {
    if (m_relationId.IsNull()) {
        if (set != nullptr) *set = nullptr;
        return 0;
    }
    if (set != nullptr) *set = &m_relationSet;
    return 1;
}

int CDbfGroupTable::PrepareRecord(int32_t recordNumber) {
    if (!m_relationSet.Contains(recordNumber)) m_relationSet.Insert(recordNumber);
    return 0;
}

CDbfCursor* CDbfGroupTable::OpenCursor() { return DbfNewTableCursor(*m_pServices, DBF_TABLE_GROUP); }

int CDbfGroupTable::OpenCursorAt(int position, CVaultGroupCursor** cursor, int window) {
    return OpenCursorInWindowAs<CDbfGroupCursor>(position, cursor, window);
}

int CDbfGroupTable::Search(const CString& text, const CVaultSortOrder& order, uint32_t flags, int wholeWord,
                           int* count) {
    return DbfTextSearch(*this, *m_pServices, DBF_TABLE_GROUP, text, order, flags, wholeWord, count);
}
