/*
 * Builds the contact list's relation filters and decides, record by record, what belongs in the
 * list. Both filters collect record numbers through relation tags into one sorted set,
 * m_relationSet, and narrow that set when it already has entries. AcceptRecord tests a record
 * against the set, the criteria and the private rule; on a recheck it also asks the relation tags
 * again and repairs the set. RelationHook passes link changes into the same set. The end marker
 * RELATION_SET_END keeps a filter that matches nothing apart from no filter at all.
 */
#include "tables/contact_table.h"

#include <string.h>

#include <algorithm>
#include <string_view>

#include "tables/activity_cursor.h"
#include "tables/email_cursor.h"
#include "tables/group_cursor.h"
#include "tables/history_cursor.h"
#include "tables/relation.h"
#include "tables/table_services.h"
#include "tables/text_search.h"

// ------------------------------------------------------------------ shared helpers

int DbfCollectRelated(const CDbfTableFiles& files, int tableIndex, const char* relatedId, const char* relationTag,
                      CDbfRecNoArray& out) {
    xbase::Tag* recordIds = DbfFindTableTag(files, tableIndex, DBF_TAG_RECORD_ID);
    if (recordIds == nullptr) return DAL_ERROR;
    // A missing relation tag is not an error: just the end marker is added below, so the filter
    // matches no contact.
    xbase::Tag* tag = DbfRelationTag(files, relationTag);
    const std::string prefix = DbfIdKey(relatedId != nullptr ? relatedId : "");
    // Seek may land on a later key when the prefix has no entry; the comparison in the loop then
    // ends it at once.
    if (tag != nullptr && tag->Seek(prefix) >= 0) {
        while (tag->HasCurrent()) {
            const std::string key = tag->CurrentKey();
            // A key is the related id followed by the record id, both of the prefix's length: with
            // a prefix of 12 characters, a key needs at least 24.
            if (key.size() < prefix.size() * 2 || key.compare(0, prefix.size(), prefix) != 0) break;
            const std::string id = key.substr(prefix.size(), prefix.size());
            // A link whose record id is not in the id tag is passed over, so it adds no record
            // number.
            if (recordIds->Seek(id) == xbase::kSeekFound && recordIds->HasCurrent()) {
                const std::string found = recordIds->CurrentKey();
                if (found.compare(0, id.size(), id) == 0) out.Add(static_cast<int32_t>(recordIds->RecordNumber()));
            }
            int64_t moved = 0;
            // Skip reports how far it moved. At the last key that is not 1, and without this test
            // the loop would read the same entry again.
            if (tag->Skip(1, &moved) < 0 || moved != 1) break;
        }
    }
    out.Add(RELATION_SET_END);
    return DAL_OK;
}

bool DbfReadAccessAndId(const char* key, CDbfCursor& cursor, int32_t recordNumber, int* access, std::string* id) {
    if (key != nullptr && *key != '\0') {
        // A view: a window fill asks this of every entry it passes.
        const std::string_view text(key);
        // The blanks of every part trail the key: searched from the end in bulk.
        const void* found = memrchr(text.data(), '\x1F', text.size());
        if (found != nullptr) {
            // After the separator come one access digit and then the id. A key that ends at the
            // separator gives access 0 and an empty id.
            const size_t last = static_cast<size_t>(static_cast<const char*>(found) - text.data());
            *access = last + 1 < text.size() ? text[last + 1] - '0' : 0;
            if (last + 2 < text.size())
                id->assign(text.substr(last + 2, CVaultId::LENGTH));
            else
                id->clear();
            return true;
        }
    }
    // The cursor is moved just when it stands on another record, which saves a read when the
    // caller has already positioned it.
    if (cursor.GetRecordNumber() != recordNumber && cursor.GoToRecord(recordNumber, 0) != DAL_OK) return false;
    if (DbfReadNumberField(cursor, FLD_ACCESS, access) != DAL_OK) return false;
    CVaultId read;
    if (DbfReadIdField(cursor, FLD_UNIQUE_ID, read) != DAL_OK) return false;
    *id = DbfIdKey(read);
    return true;
}

bool DbfPrivateRulePasses(CDbfTableServices& services, int privateFilter, CDbfCursor& cursor, int32_t recordNumber,
                          int access, const std::string& id) {
    if (privateFilter != 1 || cursor.GetAccessAtEditStart() == ACCESS_PRIVATE || access == ACCESS_PUBLIC) return true;
    // The services are asked last, for records that are not public while the filter is on.
    return services.IsPrivateRecord(id.c_str(), recordNumber);
}

CDbfCursor* DbfNewTableCursor(CDbfTableServices& services, int tableIndex) {
    CDbfSchema* schema = nullptr;
    CDbfDataSlot* data = nullptr;
    CDbfIndexSlot* index = nullptr;
    CDbfTableList* list = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)services.TableFiles().GetTableFiles(tableIndex, &schema, &data, &index);
    // Only hands out the table list: always DAL_OK.
    (void)services.TableFiles().GetTableList(tableIndex, &list);
    CDbfCursor* cursor = nullptr;
    try {
        switch (tableIndex) {
            case DBF_TABLE_CONTACT: cursor = new CDbfContactCursor(data, index, schema, list); break;
            case DBF_TABLE_ACTIVITY: cursor = new CDbfActivityCursor(data, index, schema, list); break;
            case DBF_TABLE_HISTORY: cursor = new CDbfHistoryCursor(data, index, schema, list); break;
            case DBF_TABLE_EMAIL: cursor = new CDbfEmailCursor(data, index, schema, list); break;
            case DBF_TABLE_GROUP: cursor = new CDbfGroupCursor(data, index, schema, list); break;
            default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        // Null also stands for a table index outside the five cases. The caller owns the cursor it
        // gets.
        return nullptr;
    }
    cursor->Reset();
    return cursor;
}

// ------------------------------------------------------------------ contact table

CDbfContactTable::CDbfContactTable(CDbfTableServices* services)
    : CDbfTableT(&services->TableFiles(), DBF_TABLE_CONTACT), m_pServices(services) {
    m_relationSet.SetOrder(RECNO_ORDER_ASCENDING);
}

CDbfContactTable::~CDbfContactTable() {
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, 2);
    m_pTestCursor.reset();
}

void CDbfContactTable::ClearRelationFilter() {
    // The three go together: HasRelationFilter looks at the id and the list, while a leftover set
    // would narrow the next filter.
    m_relationSet.RemoveAll();
    m_relationId.SetNull();
    m_relationIds.RemoveAll();
}

CDbfCursor* CDbfContactTable::TestCursor(CDbfCursor* given) {
    if (given != nullptr) return given;
    // Made at the first test without a given cursor and then reused, so testing a long run of
    // records does not allocate a cursor for each. It stays null if it cannot be made, and
    // AcceptRecord then turns the record away.
    if (m_pTestCursor == nullptr) m_pTestCursor.reset(DbfNewTableCursor(*m_pServices, DBF_TABLE_CONTACT));
    return m_pTestCursor.get();
}

int CDbfContactTable::SetNotifyPositionAfter(CVaultContactTable* other) {
    return NotifyAfter(dynamic_cast<CDbfContactTable*>(other));
}

namespace {

// Sorts the records found and keeps those the set already holds; an empty
// set (no filter yet) takes them all.
void NarrowRelationSet(CDbfRecNoArray& set, CDbfRecNoArray& found) {
    found.Sort(RECNO_ORDER_ASCENDING);
    if (!set.IsEmpty()) {
        CDbfRecNoArray both;
        // Both sides carry the end marker, so it survives: {3, 7, 9, end} and {7, 12, end} give
        // {7, end}. With no contact in common {end} is left, which is still not empty and so still
        // filters.
        CDbfRecNoArray::Intersect(both, set, found);
        set.Assign(both);
    } else {
        set.Assign(found);
    }
}

}  // namespace

int CDbfContactTable::FilterByRelation(const char* groupId) {
    CDbfRecNoArray found(100);
    // A failure returns before the set or the id is touched, so the earlier filter stays in force.
    if (int status = DbfCollectRelated(m_pServices->TableFiles(), DBF_TABLE_CONTACT, groupId, DBF_TAG_GRP_CONT, found);
        status != DAL_OK)
        return status;
    NarrowRelationSet(m_relationSet, found);
    m_relationSet.SetOrder(RECNO_ORDER_ASCENDING);
    m_relationId.SetKey(groupId != nullptr ? groupId : "");
    return DAL_OK;
}

int CDbfContactTable::FilterByRelationList(const CVaultIdArray& activityIds) {
    CDbfRecNoArray found(100);
    // The activities add up: a contact linked to one of them is enough. Each pass appends its own
    // end marker too, and RemoveDuplicates below folds the repeated markers and contacts.
    for (const CVaultId& id : activityIds) {
        if (int status =
                DbfCollectRelated(m_pServices->TableFiles(), DBF_TABLE_CONTACT, id.GetText(), DBF_TAG_ACT_CONT, found);
            status != DAL_OK)
            return status;
    }
    NarrowRelationSet(m_relationSet, found);
    m_relationIds.Copy(activityIds);
    m_relationSet.RemoveDuplicates();
    m_relationSet.SetOrder(RECNO_ORDER_ASCENDING);
    return DAL_OK;
}

int CDbfContactTable::AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* given, int recheck) {
    // The quick way out needs the end marker as the last entry, hence the ascending order. A set
    // without it, such as one filled by PrepareRecord alone, rejects nothing here.
    if (!recheck && !m_relationSet.IsEmpty() && m_relationSet.GetAt(m_relationSet.GetSize() - 1) == RELATION_SET_END &&
        !m_relationSet.Contains(recordNumber))
        return 0;
    if (AskLookupSkip(recordNumber, recheck) == 1) return 0;
    CDbfCursor* test = TestCursor(given);
    if (test == nullptr) return 0;
    CDbfCursor& cursor = *test;
    if (EvaluateTree(m_criteria, recordNumber, cursor, recheck) != 1) return 0;
    int access = 0;
    std::string id;
    if (!DbfReadAccessAndId(key, cursor, recordNumber, &access, &id)) return 0;
    if (!DbfPrivateRulePasses(*m_pServices, m_nPrivateFilter, cursor, recordNumber, access, id)) return 0;
    if (!HasRelationFilter()) return 1;
    bool member = false;
    if (!m_relationSet.IsEmpty()) {
        member = m_relationSet.Contains(recordNumber) == 1;
        // Outside a recheck the set alone answers; the relation tags are not searched.
        if (!recheck) return member ? 1 : 0;
    }
    if (!member && cursor.GetSnapshotSwapped() == 1) return 0;
    const CDbfTableFiles& files = m_pServices->TableFiles();
    // A member that lost its link leaves the set and is noted as dropped, yet this call still
    // returns 1 for it. A record that was no member gets 0.
    auto drop = [&]() {
        if (member) {
            m_relationSet.Remove(recordNumber);
            SetDroppedRecord(recordNumber);
            return 1;
        }
        return 0;
    };
    if (!m_relationId.IsNull()) {
        xbase::Tag* tag = DbfRelationTag(files, DBF_TAG_GRP_CONT);
        if (tag == nullptr || DbfRelationExists(*tag, DbfIdKey(m_relationId) + id) != 1) return drop();
    }
    // An empty activity list counts as linked, so a group filter on its own passes this stage.
    bool linked = m_relationIds.IsEmpty();
    if (!linked) {
        xbase::Tag* tag = DbfRelationTag(files, DBF_TAG_ACT_CONT);
        for (const CVaultId& activity : m_relationIds) {
            if (tag != nullptr && DbfRelationExists(*tag, DbfIdKey(activity) + id) == 1) {
                linked = true;
                break;
            }
        }
    }
    if (!linked) return drop();
    if (!member) m_relationSet.Insert(recordNumber);
    return 1;
}

int CDbfContactTable::RelationHook(const char* recordId, const char* relatedId, bool added) {
    const std::string related = DbfIdKey(relatedId != nullptr ? relatedId : "");
    // Both ids go through DbfIdKey, so they are compared in the same form. A change to a group or
    // activity outside the filter returns 0 and leaves the set alone.
    bool ours = !m_relationId.IsNull() && DbfIdKey(m_relationId) == related;
    for (const CVaultId& id : m_relationIds)
        if (DbfIdKey(id) == related) ours = true;
    if (!ours) return 0;
    // A cursor of its own leaves the test cursor on the record it holds.
    std::unique_ptr<CDbfCursor> cursor(DbfNewTableCursor(*m_pServices, DBF_TABLE_CONTACT));
    return ApplyRelationChange(cursor.get(), recordId, added, m_relationSet);
}

int CDbfContactTable::OnRelationAdded(const char* recordId, const char* relatedId) {
    return RelationHook(recordId, relatedId, true);
}

int CDbfContactTable::OnRelationRemoved(const char* recordId, const char* relatedId) {
    return RelationHook(recordId, relatedId, false);
}

int CDbfContactTable::PrefersQueryLookup() {
    if (!HasRelationFilter()) return 0;
    const int n = m_relationSet.GetSize();
    if (n <= 1) return 1;
    const int32_t r = m_pDataSlot != nullptr && m_pDataSlot->get() != nullptr ? (*m_pDataSlot)->RecordCount() : 0;
    // With 5000 records and a set of 60, 5000 / 60 = 83 is above 20 and the answer is 1; with 1500
    // and 90 it is 16, so 0. The end marker counts in n.
    if (r > 1000 && n < 100 && r / n > 20) return 1;
    return 0;
}

int CDbfContactTable::GetRelationSet(CDbfRecNoArray** set) {
    if (!HasRelationFilter()) {
        if (set != nullptr) *set = nullptr;
        return 0;
    }
    // The caller gets the table's own set, not a copy, so later filter changes show through the
    // pointer.
    if (set != nullptr) *set = &m_relationSet;
    return 1;
}

int CDbfContactTable::PrepareRecord(int32_t recordNumber) {
    // Inserted once at most, so that the record passes the membership tests in AcceptRecord.
    if (!m_relationSet.Contains(recordNumber)) m_relationSet.Insert(recordNumber);
    return 0;
}

CDbfCursor* CDbfContactTable::OpenCursor() { return DbfNewTableCursor(*m_pServices, DBF_TABLE_CONTACT); }

int CDbfContactTable::OpenCursorAt(int position, CVaultContactCursor** cursor, int window) {
    return OpenCursorInWindowAs<CDbfContactCursor>(position, cursor, window);
}

int CDbfContactTable::Search(const CString& text, const CVaultSortOrder& order, uint32_t flags, int wholeWord,
                             int* count) {
    return DbfTextSearch(*this, *m_pServices, DBF_TABLE_CONTACT, text, order, flags, wholeWord, count);
}
