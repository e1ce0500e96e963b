/*
 * Runs a table object: it picks a lookup for a selection, passes moves, windows and snapshots on
 * to it, and tells it about record changes. Select chooses between the id, query and index
 * lookups, and InstallLookup replaces the one the table owns. Tables on the same files share a
 * table list, through which a change made by one cursor reaches the others. Methods that need a
 * lookup answer DAL_NO_LOOKUP or a neutral value until a selection has installed one. Moves and
 * refills are wrapped in SaveEditedCursor and RestoreEditedCursor so that an unfinished edit in a
 * row is carried across.
 */
#include "tables/table_base.h"

#include <algorithm>

#include "store/schema.h"
#include "tables/id_lookup.h"
#include "tables/index_lookup.h"
#include "tables/query_lookup.h"
#include "tables/relation.h"

namespace {

// Process-wide replacements for the two built-in lookup factories; while one is null, NewLookup
// uses the built-in factory.
CDbfLookupMaker g_queryMaker = nullptr;
CDbfLookupMaker g_indexMaker = nullptr;

// Gives null both for a null snapshot and for one of a foreign class; the callers turn that into
// DAL_NO_RECORD.
CDbfSnapshot* AsSnapshot(CVaultSnapshot* snapshot) { return dynamic_cast<CDbfSnapshot*>(snapshot); }

}  // namespace

// Passing null brings the built-in factory back. Other kinds are ignored, so the id lookup cannot
// be replaced here.
void DbfSetLookupMaker(int kind, CDbfLookupMaker maker) {
    if (kind == TABLE_LOOKUP_QUERY)
        g_queryMaker = maker;
    else if (kind == TABLE_LOOKUP_INDEX)
        g_indexMaker = maker;
}

// ------------------------------------------------------------------ table list

int CDbfTableList::MoveTable(CDbfTable* table, int where) {
    // Removing first keeps a table from being listed twice, and does nothing for a table that is
    // not listed yet, so this is also how a table joins. A place other than 0 or 1 leaves it out,
    // which the destructor uses.
    m_tables.remove(table);
    if (where == 0)
        m_tables.push_front(table);
    else if (where == 1)
        m_tables.push_back(table);
    return 0;
}

int CDbfTableList::MoveTableAfter(CDbfTable* table, CDbfTable* other) {
    // Checked before anything is removed. If both were the same table, removing it would leave no
    // place to insert after; if the other is not listed, the table keeps its position.
    if (other == table || !Contains(other)) return 0;
    m_tables.remove(table);
    auto it = std::find(m_tables.begin(), m_tables.end(), other);
    m_tables.insert(std::next(it), table);
    return 0;
}

bool CDbfTableList::Contains(const CDbfTable* table) const {
    return std::find(m_tables.begin(), m_tables.end(), table) != m_tables.end();
}

CDbfTable* CDbfTableList::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return *std::next(m_tables.begin(), index);
}

// A table may leave the list while it is told (its owner releases it): each is
// told only while it is still in the list.
int CDbfTableList::NotifyRecordAdded(CDbfCursor* cursor) {
    // The loop runs over a copy, which may still name a table destroyed by an earlier notice.
    // Contains compares the address alone, so the pointer is not followed before it is known to be
    // listed.
    for (CDbfTable* table : Snapshot())
        // Every table hears of the change: one whose lookup cannot follow does not stop the others.
        if (Contains(table)) (void)table->NotifyRecordAdded(cursor);
    return 0;
}

int CDbfTableList::NotifyRecordRemoved(CDbfCursor* cursor) {
    for (CDbfTable* table : Snapshot())
        // Every table hears of the change: one whose lookup cannot follow does not stop the others.
        if (Contains(table)) (void)table->NotifyRecordRemoved(cursor);
    return 0;
}

int CDbfTableList::NotifyRecordChanged(CDbfCursor* cursor) {
    for (CDbfTable* table : Snapshot())
        // Every table hears of the change: one whose lookup cannot follow does not stop the others.
        if (Contains(table)) (void)table->NotifyRecordChanged(cursor);
    return 0;
}

int CDbfTableList::NotifyRelationAdded(const char* recordId, const char* relatedId) {
    for (CDbfTable* table : Snapshot())
        // The notice only tells the open tables and lookups; the write it reports stands.
        if (Contains(table)) (void)table->OnRelationAdded(recordId, relatedId);
    return 0;
}

int CDbfTableList::NotifyRelationRemoved(const char* recordId, const char* relatedId) {
    for (CDbfTable* table : Snapshot())
        // The notice only tells the open tables and lookups; the write it reports stands.
        if (Contains(table)) (void)table->OnRelationRemoved(recordId, relatedId);
    return 0;
}

// Each listed table refreshes its lookup's tag; with check set, the index is looked at as well and
// lookups may be told that the table changed.
int CDbfTableList::NotifyTables(CDbfIndexSlot* indexSlot, int check) {
    const uint32_t seen = m_nChangeCounter;
    for (CDbfTable* table : Snapshot()) {
        if (!Contains(table)) continue;
        // A tag refresh always answers 0.
        (void)table->RefreshLookup();
        if (!check) continue;
        // The slot can be empty while the index file is closed; the tag refresh above has run by
        // then.
        xbase::IndexFile* index = indexSlot != nullptr ? indexSlot->get() : nullptr;
        if (index == nullptr) continue;
        // A stale index is the poll's to rebuild; the tables hear of it then.
        (void)index->Refresh();
        const uint32_t counter = index->change_counter();
        const uint64_t generation = index->change_generation();
        // Another program's rewrite of the file moves no counter of ours.
        if (counter != seen || generation != m_nGeneration) {
            m_nChangeCounter = counter;
            m_nGeneration = generation;
            // The notice only tells the open tables and lookups; the write it reports stands.
            (void)table->NotifyLookup();
        }
    }
    return 0;
}

// ------------------------------------------------------------------ table

CDbfTable::CDbfTable(const CDbfTableFiles* files, int tableIndex) : m_nTableIndex(tableIndex) {
    // These stay null when no files are given, and SetParts then leaves the members as they are.
    CDbfSchema* schema = nullptr;
    CDbfDataSlot* data = nullptr;
    CDbfIndexSlot* index = nullptr;
    if (files != nullptr) {
        // Only hands out the table's slots: always DAL_OK.
        (void)files->GetTableFiles(tableIndex, &schema, &data, &index);
        // Only hands out the table list: always DAL_OK.
        (void)files->GetTableList(tableIndex, &m_pTableList);
    }
    // Done before the table joins the list, so a notice finds the parts in place. The table joins
    // at the front and is told before older ones.
    SetParts(data, index, schema);
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, 0);
}

// Leaves the list before anything is torn down, so no notice from the list reaches a
// half-destroyed table.
CDbfTable::~CDbfTable() {
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, 2);
    // The cache lets go of this table while its lookup still exists. Services finds the cache
    // through the schema, so the schema has to outlive the table.
    if (CDbfTableServices* services = Services()) services->DropLookupCacheTable(this);
    ReleaseLookup();
    m_criteria.FreeTree();
    m_sortOrder.RemoveAll();
}

// A null argument keeps the current part, but the lookup, criteria, sort order, flags and owner
// are dropped in each case. Call it before SetOwner and Select, not between them.
void CDbfTable::SetParts(CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot, CDbfSchema* schema) {
    if (dataSlot != nullptr) m_pDataSlot = dataSlot;
    if (indexSlot != nullptr) m_pIndexSlot = indexSlot;
    if (schema != nullptr) m_pSchema = schema;
    m_pLookup.reset();
    m_criteria.FreeTree();
    m_sortOrder.RemoveAll();
    m_nLookupFlags = 0;
    m_pOwner = nullptr;
}

// Null when there is no schema or when its services object is not of the table kind, so callers
// have to test the result.
CDbfTableServices* CDbfTable::Services() const {
    return m_pSchema != nullptr ? dynamic_cast<CDbfTableServices*>(m_pSchema->GetServices()) : nullptr;
}

// This version does nothing, so a relation notice ends here unless a derived table answers it.
int CDbfTable::OnRelationAdded(const char*, const char*) { return 0; }
int CDbfTable::OnRelationRemoved(const char*, const char*) { return 0; }
int CDbfTable::PrepareRecord(int32_t) { return 0; }
void CDbfTable::SetDroppedRecord(int32_t value) { m_nDroppedRecord = value; }
int32_t CDbfTable::GetDroppedRecord() { return m_nDroppedRecord; }
int CDbfTable::ApplyCriteria(CDbfCriteriaHolder* criteria, const CVaultSortOrder& order) {
    return NeedsQueryLookup(criteria, order);
}

int CDbfTable::NotifyLookup() {
    if (m_nLookupFlags != 0 && m_pLookup != nullptr) return m_pLookup->OnTableChanged();
    return 0;
}

// Returns a new object that the caller must own, or null for an unknown kind or when memory runs
// out; InstallLookup reports either as DAL_NO_MEMORY.
CDbfLookup* CDbfTable::NewLookup(int kind) {
    try {
        switch (kind) {
            case TABLE_LOOKUP_ID: return new CDbfIdLookup(this, m_pDataSlot);
            case TABLE_LOOKUP_QUERY: return g_queryMaker != nullptr ? g_queryMaker(*this) : DbfNewQueryLookup(*this);
            case TABLE_LOOKUP_INDEX: return g_indexMaker != nullptr ? g_indexMaker(*this) : DbfNewIndexLookup(*this);
            default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Leaves the flags as they are. Reset clears them afterwards, and InstallLookup does its own
// replacement.
void CDbfTable::ReleaseLookup() {
    if ((m_nLookupFlags & TABLE_LOOKUP_ACTIVE) != 0 || m_pLookup != nullptr) m_pLookup.reset();
}

int CDbfTable::InstallLookup(int kind, int flags) {
    // A starter that replaces an active lookup releases it, and with it the
    // flags it was started with: a new id lookup must not inherit the
    // unfiltered mark of a list lookup, for one.
    m_pLookup.reset();
    // Set before the lookup is made, so a factory that asks the table for its flags sees the new
    // ones. If making it fails, the flags stay set with no lookup behind them, which is why other
    // methods test the pointer.
    m_nLookupFlags = flags;
    m_pLookup.reset(NewLookup(kind));
    return m_pLookup != nullptr ? 0 : DAL_NO_MEMORY;
}

// Answers 1 when indexes can resolve the criteria but none of the conditions helps along the sort
// order. Sorted by field 5, a plain condition on field 5 gives 0, so the index lookup stays
// possible; a condition on field 7 alone gives 1. Empty criteria, or criteria that indexes cannot
// resolve, give 0.
int CDbfTable::NeedsQueryLookup(CDbfCriteriaHolder* criteria, const CVaultSortOrder& order) {
    if (criteria == nullptr || criteria->IsEmpty()) return 0;
    if (!IsIndexResolvable(*criteria)) return 0;
    const int32_t sortField = order.IsEmpty() ? 0 : order[0].m_nFieldId;
    CDbfCriteriaWalker walker(*criteria);
    for (int more = walker.First(); more; more = walker.Next()) {
        const CDbfQueryNode* node = walker.Current();
        // AND and OR nodes only join others and name no field to compare. A negated condition on
        // the sort field does not count as a match.
        if (node->m_nCode != COND_AND && node->m_nCode != COND_OR && node->m_nFieldId == sortField &&
            node->m_nFlags != COND_NEGATED)
            return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ selections

int CDbfTable::Select(const CVaultQuery* query, int* count) {
    // No query means the whole table by id, with no criteria or sort order applied.
    if (query == nullptr) return StartIdLookup(count);
    // The table works on its own copy, so the caller keeps the query and its tree.
    CDbfQueryNode* tree = CopyCriteriaTree(query->GetCriteria().GetRoot());
    // While a lookup is active, a further selection narrows it, and the new query's sort order is
    // not used. Call Reset first to start afresh.
    if (m_nLookupFlags != 0) return RefineLookup(tree, count);
    m_criteria.SetRoot(tree);
    m_sortOrder = query->GetSortOrder();
    m_nPrivateFilter = (query->GetCriteria().GetFlags() & CRITERIA_PRIVATE_FILTER) != 0 ? 1 : 0;
    if (m_sortOrder.IsEmpty()) return StartQueryLookup(count);
    // Zero means that no index serves this sort order, so the query lookup has to produce it; a
    // non-zero answer is kept as the direction.
    m_nDirection = m_pSchema != nullptr ? FindSortIndex(*m_pSchema, m_sortOrder, nullptr, nullptr) : 0;
    if (m_nDirection == 0) return StartQueryLookup(count);
    // The index lookup is tried only after a sort index was found and neither the criteria nor the
    // table itself prefers a query lookup.
    if (ApplyCriteria(&m_criteria, m_sortOrder)) return StartQueryLookup(count);
    if (PrefersQueryLookup()) return StartQueryLookup(count);
    const int status = StartIndexLookup(count);
    if (status != DAL_CANCELLED) return status;
    // The index lookup declined: the criteria already hold a small set.
    std::vector<int32_t> records;
    // The set lives in the criteria tree, which Reset frees, so the numbers are copied out first.
    // The criteria are then copied anew from the query.
    if (const CDbfQueryNode* root = m_criteria.GetRoot()) records.assign(root->m_set.begin(), root->m_set.end());
    // Drops the lookup and the criteria: always 0.
    (void)Reset();
    return StartQueryListLookup(query, records, count);
}

int CDbfTable::RefineLookup(CDbfQueryNode* tree, int* count) {
    // Flags can be set without a lookup after a failed start. The copied tree has no other owner
    // at this point, so it is freed here.
    if (m_pLookup == nullptr) {
        CDbfCriteriaHolder::FreeTree(tree);
        return DAL_NO_LOOKUP;
    }
    const int status = m_pLookup->Restrict(this, tree);
    if (status != 0) return status;
    int skip = 0;
    // Window 0 goes to its first row. The second argument receives the window's fill, so the
    // caller's count is the number of rows in that window, not the size of the whole result.
    const int moved = m_pLookup->MoveFirst(&skip, count, 0);
    if (moved == DAL_ABSENT && count != nullptr) *count = 0;
    return moved;
}

// Brings one related record into or out of a table's set and tells the lookup. An id with no
// record behind it is not an error: there is nothing to show, and the answer is 0.
int CDbfTable::ApplyRelationChange(CDbfCursor* cursor, const char* recordId, bool added, CDbfRecNoArray& set) {
    const std::string id = DbfIdKey(recordId != nullptr ? recordId : "");
    if (cursor == nullptr || cursor->FindById(id.c_str(), 0) != DAL_OK) return 0;
    if (added) {
        // The record enters the set before the notice and, in the other case, leaves it after the
        // notice, so both notices run while the set holds it. A removal stays done even when the
        // notice fails.
        set.Insert(cursor->GetRecordNumber());
        return NotifyRecordAdded(cursor);
    }
    const int status = NotifyRecordRemoved(cursor);
    set.Remove(cursor->GetRecordNumber());
    return status;
}

int CDbfTable::StartIdListLookup(const CVaultSortOrder& order, int privateFilter, const CVaultIdArray& ids,
                                 int* count) {
    m_criteria.FreeTree();
    m_sortOrder = order;
    m_nPrivateFilter = privateFilter;
    // The unfiltered mark says that the caller fixed the list, so NotifyRecordAdded will not offer
    // it newly added records.
    if (int status = InstallLookup(TABLE_LOOKUP_QUERY, TABLE_LOOKUP_QUERY | TABLE_LOOKUP_UNFILTERED); status != 0)
        return status;
    return m_pLookup->StartFromIds(this, ids, m_nWindowSize, count);
}

// Unlike the other list starters, this one leaves the sort order as it was.
int CDbfTable::StartDuplicatesLookup(int* count) {
    m_criteria.FreeTree();
    m_nPrivateFilter = 1;
    if (int status = InstallLookup(TABLE_LOOKUP_QUERY, TABLE_LOOKUP_QUERY | TABLE_LOOKUP_UNFILTERED); status != 0)
        return status;
    return m_pLookup->StartDuplicates(m_nWindowSize, count);
}

// The records are passed on by non-const reference, so the caller should not count on the vector
// staying unchanged.
int CDbfTable::StartListLookup(const CVaultSortOrder& order, int privateFilter, std::vector<int32_t>& records,
                               int* count) {
    m_criteria.FreeTree();
    m_sortOrder = order;
    m_nPrivateFilter = privateFilter;
    if (int status = InstallLookup(TABLE_LOOKUP_QUERY, TABLE_LOOKUP_QUERY | TABLE_LOOKUP_UNFILTERED); status != 0)
        return status;
    return m_pLookup->StartFromRecords(this, records, m_nWindowSize, count);
}

// Starts from known records but keeps the query's criteria, and so omits the unfiltered mark:
// records added later are still offered to the lookup. A null query drops the criteria and keeps
// the sort order and private filter set before.
int CDbfTable::StartQueryListLookup(const CVaultQuery* query, std::vector<int32_t>& records, int* count) {
    if (query != nullptr) {
        m_criteria.SetRoot(CopyCriteriaTree(query->GetCriteria().GetRoot()));
        m_sortOrder = query->GetSortOrder();
        m_nPrivateFilter = (query->GetCriteria().GetFlags() & CRITERIA_PRIVATE_FILTER) != 0 ? 1 : 0;
    } else {
        m_criteria.FreeTree();
    }
    if (int status = InstallLookup(TABLE_LOOKUP_QUERY, TABLE_LOOKUP_QUERY); status != 0) return status;
    // A negative window size asks for a growing window, which has its own way to start.
    if (m_nWindowSize < 0) return m_pLookup->StartFromRecordsGrowing(this, records, m_nWindowSize, count);
    return m_pLookup->StartFromRecords(this, records, m_nWindowSize, count);
}

int CDbfTable::StartQueryLookup(int* count) {
    if (int status = InstallLookup(TABLE_LOOKUP_QUERY, TABLE_LOOKUP_QUERY); status != 0) return status;
    return m_pLookup->Start(this, m_nWindowSize, count);
}

int CDbfTable::StartIndexLookup(int* count) {
    if (int status = InstallLookup(TABLE_LOOKUP_INDEX, TABLE_LOOKUP_INDEX); status != 0) return status;
    return m_pLookup->Start(this, m_nWindowSize, count);
}

// Unlike the other starters it calls no Start on the lookup; opening a window moves it to the
// first row and reports the fill.
int CDbfTable::StartIdLookup(int* count) {
    if (int status = InstallLookup(TABLE_LOOKUP_ID, TABLE_LOOKUP_ID); status != 0) return status;
    int window = -1;
    return OpenWindow(&window, m_nWindowSize, count);
}

int CDbfTable::SelectIds(const CVaultSortOrder& order, const CVaultIdArray& ids, int* count) {
    return StartIdListLookup(order, 1, ids, count);
}

int CDbfTable::SelectDuplicates(int* count) { return StartDuplicatesLookup(count); }

// Ends the selection but keeps the files, the schema, the owner and the window size, so the same
// table can select again. The cache is told first, while the lookup still exists.
int CDbfTable::Reset() {
    if (CDbfTableServices* services = Services()) services->DropLookupCacheTable(this);
    ReleaseLookup();
    m_criteria.FreeTree();
    m_sortOrder.RemoveAll();
    m_nLookupFlags = 0;
    return 0;
}

// ------------------------------------------------------------------ forwarding

int CDbfTable::SetOwner(CVaultListOwner* owner) {
    m_pOwner = owner;
    return 0;
}

// Place 0 puts the table first among those told of changes and 1 puts it last; another value takes
// it out of the list, so it hears nothing more.
int CDbfTable::SetNotifyPosition(int where) {
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, where);
    return 0;
}

int CDbfTable::OpenWindow(int* window, int size, int* fill) {
    if (m_pLookup == nullptr) {
        if (window != nullptr) *window = -1;
        return DAL_NO_LOOKUP;
    }
    int number = -1;
    if (int status = m_pLookup->AddWindow(&number, size); status != 0) {
        if (window != nullptr) *window = number;
        return status;
    }
    // Handed out before the move, so the caller has the number to close the window even when the
    // move fails, for instance on an empty result.
    if (window != nullptr) *window = number;
    int skip = 0;
    return m_pLookup->MoveFirst(&skip, fill, number);
}

int CDbfTable::CloseWindow(int window) {
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    const int status = m_pLookup->RemoveWindow(window);
    // The field choice is kept by window number. Left behind, it would apply to a later window
    // that gets the same number; when the removal fails, the window keeps its choice.
    if (status == 0) m_windowFields.erase(window);
    return status;
}

// A count of 0 withdraws the choice. The window is not looked up, so fields can be chosen before
// any lookup exists.
int CDbfTable::SetWindowFields(const int32_t* fieldIds, int count, int window) {
    if (window < 0 || count < 0 || (count > 0 && fieldIds == nullptr)) return DAL_NO_RECORD;
    if (count == 0) {
        m_windowFields.erase(window);
        return 0;
    }
    m_windowFields[window].assign(fieldIds, fieldIds + count);
    return 0;
}

// Gives null when the window has no field choice, when the data file is closed or when there is no
// schema, so callers have to expect it.
std::shared_ptr<const CDbfRowColumns> CDbfTable::WindowColumns(int window) const {
    auto it = m_windowFields.find(window);
    xbase::DataFile* file = m_pDataSlot != nullptr ? m_pDataSlot->get() : nullptr;
    if (it == m_windowFields.end() || file == nullptr || m_pSchema == nullptr) return nullptr;
    return CDbfCursor::ColumnsOf(*m_pSchema, *file, it->second);
}

int CDbfTable::NewSnapshot(CVaultSnapshot** snapshot) {
    if (snapshot != nullptr) *snapshot = nullptr;
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    // Starts as null, so the caller gets null rather than a stale pointer when the lookup makes
    // none.
    CDbfSnapshot* made = nullptr;
    const int status = m_pLookup->NewSnapshot(&made);
    if (snapshot != nullptr) *snapshot = made;
    return status;
}

int CDbfTable::ReleaseSnapshot(CVaultSnapshot* snapshot) {
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    CDbfSnapshot* own = AsSnapshot(snapshot);
    if (own == nullptr) return DAL_NO_RECORD;
    return m_pLookup->ReleaseSnapshot(own);
}

int CDbfTable::SetSnapshotAt(int row, CVaultSnapshot* snapshot, int window) {
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    CDbfSnapshot* own = AsSnapshot(snapshot);
    if (own == nullptr) return DAL_NO_RECORD;
    return m_pLookup->SetSnapshotAt(row, own, window);
}

// Both snapshots must be of this driver's class: the first says where to start, the second is
// passed along to take the result.
int CDbfTable::NextSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot) {
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    CDbfSnapshot* a = AsSnapshot(from);
    CDbfSnapshot* b = AsSnapshot(snapshot);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    return m_pLookup->NextSnapshot(a, b);
}

int CDbfTable::PreviousSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot) {
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    CDbfSnapshot* a = AsSnapshot(from);
    CDbfSnapshot* b = AsSnapshot(snapshot);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    return m_pLookup->PreviousSnapshot(a, b);
}

// The size is remembered in each case, even without a lookup, and later selections start with it.
int CDbfTable::SetWindowSize(int size, int* fill, int window) {
    m_nWindowSize = size;
    // Window -1 names no window: only the size new windows get is set.
    if (window == -1) {
        if (fill != nullptr) *fill = 0;
        return 0;
    }
    if (m_pLookup == nullptr) {
        if (fill != nullptr) *fill = 0;
        return 0;
    }
    // A window that already grows and is asked to grow again is left alone; its present fill is
    // reported without a refill.
    if (m_pLookup->IsWindowGrowing(window) == 1 && size < 0) {
        if (fill != nullptr) *fill = m_pLookup->GetWindowFill(window);
    } else {
        // Not checked: the window keeps what it could fill.
        (void)m_pLookup->SetWindowSize(size, fill, window);
    }
    return 0;
}

int CDbfTable::GetWindowSize(int window) { return m_pLookup != nullptr ? m_pLookup->GetWindowSize(window) : -1; }
int CDbfTable::GetWindowFill(int window) { return m_pLookup != nullptr ? m_pLookup->GetWindowFill(window) : -1; }

int CDbfTable::RefillWindow(int* fill, int window) {
    if (m_pLookup == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_NO_LOOKUP;
    }
    // Filling puts the row cursors on other records, which would lose an unfinished edit; it is
    // set aside first and put back afterwards.
    CDbfSavedEdit saved = SaveEditedCursor(window);
    const int status = m_pLookup->FillWindow(0, 0, fill, window);
    RestoreEditedCursor(window, saved);
    return status;
}

namespace {

// Runs the operation once between saving and restoring, and passes its status through unchanged.
// The save has to come first, since the move reuses the row cursors.
template <class Op>
int KeepingEdit(CDbfTable& table, int window, Op&& op) {
    CDbfSavedEdit saved = table.SaveEditedCursor(window);
    const int status = op();
    table.RestoreEditedCursor(window, saved);
    return status;
}

}  // namespace

// Defines the four counted moves with one body. The count goes in as the number of rows to skip
// and may come back changed. When nothing is found, both results are set to 0, so the caller does
// not read numbers from an earlier move.
#define DBF_MOVE_COUNTED(NAME)                                                                               \
    int CDbfTable::NAME(int* count, int* fill, int window) {                                                 \
        if (m_pLookup == nullptr) {                                                                          \
            if (count != nullptr) *count = 0;                                                                \
            return DAL_NO_LOOKUP;                                                                            \
        }                                                                                                    \
        const int status = KeepingEdit(*this, window, [&] { return m_pLookup->NAME(count, fill, window); }); \
        if (status == DAL_ABSENT) {                                                                          \
            if (count != nullptr) *count = 0;                                                                \
            if (fill != nullptr) *fill = 0;                                                                  \
        }                                                                                                    \
        return status;                                                                                       \
    }

DBF_MOVE_COUNTED(MoveFirst)
DBF_MOVE_COUNTED(MoveLast)
DBF_MOVE_COUNTED(MoveNext)
DBF_MOVE_COUNTED(MovePrevious)
#undef DBF_MOVE_COUNTED

int CDbfTable::MoveToId(const char* id, int* fill, int window) {
    if (m_pLookup == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_NO_LOOKUP;
    }
    const int status = KeepingEdit(*this, window, [&] { return m_pLookup->MoveToId(id, fill, window); });
    if (status == DAL_ABSENT && fill != nullptr) *fill = 0;
    return status;
}

int CDbfTable::MoveToRecordNumber(int32_t recordNumber, int* fill, int window) {
    if (m_pLookup == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_NO_LOOKUP;
    }
    const int status =
        KeepingEdit(*this, window, [&] { return m_pLookup->MoveToRecordNumber(recordNumber, fill, window); });
    if (status == DAL_ABSENT && fill != nullptr) *fill = 0;
    return status;
}

int CDbfTable::MoveToEntry(CVaultSnapshot* snapshot, int* fill, int window) {
    if (m_pLookup == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_NO_LOOKUP;
    }
    CDbfSnapshot* own = AsSnapshot(snapshot);
    if (own == nullptr) return DAL_NO_RECORD;
    const int status = KeepingEdit(*this, window, [&] { return m_pLookup->MoveToSnapshot(own, fill, window); });
    if (status == DAL_ABSENT && fill != nullptr) *fill = 0;
    return status;
}

// Moves by the distance between two fractions of the result, as a scroll bar would. The move is
// relative, so the first fraction has to describe where the window stands now; that is not
// checked.
int CDbfTable::MoveToFraction(float from, float to, int* moved, int window) {
    if (m_pLookup == nullptr) {
        if (moved != nullptr) *moved = 0;
        return DAL_NO_LOOKUP;
    }
    // The count is worked out without telling the owner.
    CVaultListOwner* owner = m_pOwner;
    // Put back before the first return below, so the owner is missing only during the count.
    m_pOwner = nullptr;
    int count = 0;
    // The quick count is tried first; the full one is made only when the quick one is unknown or
    // provisional.
    int status = m_pLookup->GetCount(&count, 1);
    if (status == DAL_COUNT_UNKNOWN || status == DAL_COUNT_PROVISIONAL) status = m_pLookup->GetCount(&count, 0);
    m_pOwner = owner;
    if (status < 0) return status;
    if (count == 0) {
        if (moved != nullptr) *moved = 0;
        return DAL_PARTIAL;
    }
    // With 200 records, from 0.25 to 0.75 gives rows 50 and 150, so the window moves forward by
    // 100.
    const int current = static_cast<int>(static_cast<double>(count) * static_cast<double>(from));
    const int target = static_cast<int>(static_cast<double>(count) * static_cast<double>(to));
    int rows;
    if (target > current) {
        rows = target - current;
        status = m_pLookup->MoveNext(&rows, moved, window);
    } else if (target < current) {
        rows = current - target;
        status = m_pLookup->MovePrevious(&rows, moved, window);
    } else {
        // Both fractions can fall on one row: with 10 records, 0.51 and 0.59 both give 5. Nothing
        // moves and the present fill is reported.
        if (moved != nullptr) *moved = m_pLookup->GetWindowFill(window);
        status = 0;
    }
    return status;
}

int CDbfTable::SetAutoRefresh(int on) { return m_pLookup != nullptr ? m_pLookup->SetAutoRefresh(on) : DAL_NO_LOOKUP; }

int CDbfTable::SetWindowAutoRefresh(int on, int window) {
    return m_pLookup != nullptr ? m_pLookup->SetWindowAutoRefresh(on, window) : DAL_NO_LOOKUP;
}

int CDbfTable::GetCount(int* count, int quick) { return GetResultCount(count, quick); }

int CDbfTable::GetPosition(int* position, int window, int quick) { return GetWindowPosition(position, window, quick); }

int CDbfTable::ExcludeRecord(CVaultSnapshot* snapshot) {
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    CDbfSnapshot* own = AsSnapshot(snapshot);
    if (own == nullptr) return DAL_NO_RECORD;
    return m_pLookup->ExcludeRecord(own);
}

// Hands out the window's own row cursor, not a copy, so a later move can put it on another record.
int CDbfTable::OpenCursorInWindow(int position, CDbfCursor** cursor, int window) {
    if (cursor != nullptr) *cursor = nullptr;
    if (m_pLookup == nullptr) return DAL_NO_LOOKUP;
    return m_pLookup->GetWindowEntry(position, cursor, window);
}

// Gives a lookup direct access to the table's slots, schema, criteria and sort order. The pointers
// lead to the live members, so a change made through them changes the table. Null arguments are
// skipped, and the result is the lookup flags, 0 when nothing is selected.
int CDbfTable::GetLookupParts(CDbfTableHandles* handles, CDbfSchema** schema, CDbfCriteriaHolder** criteria,
                              CVaultSortOrder** order) {
    if (handles != nullptr) *handles = {m_pDataSlot, m_pIndexSlot};
    if (schema != nullptr) *schema = m_pSchema;
    if (criteria != nullptr) *criteria = &m_criteria;
    if (order != nullptr) *order = &m_sortOrder;
    return m_nLookupFlags;
}

int CDbfTable::GetResultCount(int* count, int quick) {
    if (m_pLookup == nullptr) {
        if (count != nullptr) *count = 0;
        return DAL_NO_LOOKUP;
    }
    return m_pLookup->GetCount(count, quick);
}

int CDbfTable::GetWindowPosition(int* position, int window, int quick) {
    if (m_pLookup == nullptr) {
        // Position 0 can be a real row, so -1 marks the missing lookup.
        if (position != nullptr) *position = -1;
        return DAL_NO_LOOKUP;
    }
    return m_pLookup->GetPosition(position, window, quick);
}

int CDbfTable::GetLookupAutoRefresh() { return m_pLookup != nullptr ? m_pLookup->GetAutoRefresh() : 0; }

int CDbfTable::GetWindowAutoRefresh(int window) {
    if (m_pLookup == nullptr) return 0;
    const int flag = m_pLookup->GetWindowAutoRefresh(window);
    // A negative answer is a status rather than a flag, and is read as off.
    return flag < 0 ? 0 : flag;
}

int CDbfTable::FetchLookupStep(CDbfLookupCacheItem* item) {
    return m_pLookup != nullptr ? m_pLookup->FetchStep(item) : 0;
}

int CDbfTable::AskLookupSkip(int32_t recordNumber, int recheck) {
    return m_pLookup != nullptr ? m_pLookup->IsExcludedRecord(recordNumber, recheck) : 0;
}

int CDbfTable::NotifyRecordAdded(CDbfCursor* cursor) {
    // A list fixed by the caller does not take in new records. Removals and changes carry no such
    // test, because a record already in the list can still be deleted or edited.
    if ((m_nLookupFlags & TABLE_LOOKUP_UNFILTERED) != 0) return 0;
    if (m_nLookupFlags == 0 || m_pLookup == nullptr) return 0;
    return m_pLookup->OnRecordAdded(cursor);
}

int CDbfTable::NotifyRecordRemoved(CDbfCursor* cursor) {
    if (m_nLookupFlags == 0 || m_pLookup == nullptr) return 0;
    return m_pLookup->OnRecordRemoved(cursor);
}

int CDbfTable::NotifyRecordChanged(CDbfCursor* cursor) {
    if (m_nLookupFlags == 0 || m_pLookup == nullptr) return 0;
    return m_pLookup->OnRecordChanged(cursor);
}

int CDbfTable::RefreshLookup() { return m_pLookup != nullptr ? m_pLookup->RefreshTag() : 0; }

// ------------------------------------------------------------------ edits across moves

namespace {

// An appended record that is not saved yet counts as an edit too.
bool IsEditing(const CDbfCursor* cursor) {
    return (cursor->GetState() & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING)) != 0;
}

// Every row cursor of a window (filled or not).
std::vector<CDbfCursor*> RowCursors(CDbfLookup& lookup, int window, bool filledOnly) {
    std::vector<CDbfCursor*> cursors;
    // Saving looks at the window's full size, because an edit can sit in a row that holds no
    // current record; restoring looks at filled rows, where the record may have come back.
    const int rows = filledOnly ? lookup.GetWindowFill(window) : lookup.GetWindowSize(window);
    for (int row = 0; row < rows; ++row) {
        CDbfCursor* cursor = nullptr;
        const int status = lookup.GetWindowEntry(row, &cursor, window);
        if ((status == 0 || (!filledOnly && status == DAL_NO_CURRENT_RECORD)) && cursor != nullptr)
            cursors.push_back(cursor);
    }
    return cursors;
}

}  // namespace

// Keeps the first row cursor found in an edit, in row order, and stops there. With none, the
// result has no copy, and RestoreEditedCursor then does nothing.
CDbfSavedEdit CDbfTable::SaveEditedCursor(int window) {
    CDbfSavedEdit saved;
    if (m_pLookup == nullptr) return saved;
    for (CDbfCursor* cursor : RowCursors(*m_pLookup, window, false)) {
        if (!IsEditing(cursor)) continue;
        saved.copy = std::make_unique<CDbfCursor>();
        saved.copy->CopyFrom(*cursor);
        saved.original = cursor;
        // The copy carries no pending blobs, and the move deletes the row's:
        // the values written in the edit travel with the copy.
        CVaultFieldList blobFields;
        // Fills the list from the schema in memory: always DAL_OK.
        if (CDbfSchema* schema = cursor->GetSchema()) (void)schema->GetBlobFieldIds(blobFields);
        for (int32_t field : blobFields) {
            // Fields without a pending blob need no separate value; CopyFrom has taken what the
            // cursor holds for them.
            if (cursor->GetPendingBlob(field) == 0) continue;
            CVaultValue value;
            if (cursor->GetFieldValue(field, value) == DAL_OK) saved.pendingValues.emplace_back(field, value);
        }
        break;
    }
    return saved;
}

// Has three outcomes: the record is in the window again and its row gets the edit back, the old
// cursor still holds the edit outside the filled rows and it is ended, or the edit is left in the
// copy alone and is ended there.
void CDbfTable::RestoreEditedCursor(int window, CDbfSavedEdit& saved) {
    if (saved.copy == nullptr) return;
    const int32_t record = saved.copy->GetRecordNumber();
    CDbfCursor* target = nullptr;
    // A number of 0 or less names no stored record, so no row is searched for and the edit cannot
    // be moved to one.
    if (m_pLookup != nullptr && record > 0) {
        for (CDbfCursor* cursor : RowCursors(*m_pLookup, window, true)) {
            if (cursor->GetRecordNumber() == record) {
                target = cursor;
                break;
            }
        }
    }
    // The original is touched only while the lookup still holds it.
    CDbfCursor* original = m_pLookup != nullptr && m_pLookup->HoldsCursor(saved.original) ? saved.original : nullptr;
    const bool originalKeptEdit = original != nullptr && IsEditing(original) && original->GetRecordNumber() == record;
    if (target != nullptr) {
        // When the row's own cursor kept its edit on the same record, nothing was lost and copying
        // would be pointless.
        if (!(target == original && originalKeptEdit)) {
            target->CopyFrom(*saved.copy);
            // Written after the copy, which brings no pending blobs along; the other way round,
            // CopyFrom would overwrite the cursor after the values were set.
            for (auto& [field, value] : saved.pendingValues) target->SetFieldValue(field, value);
        }
    } else if (originalKeptEdit) {
        // The record left the window while its cursor kept the edit: ending it
        // frees its new values and its record lock.
        original->EndEdit(0, 0);
    } else {
        // The row moved on: its new values are gone; the copy still holds the
        // edit's record lock, which ending the edit gives back.
        saved.copy->EndEdit(0, 0);
    }
    // Emptied so that a second call with the same object returns at the first line, and so that
    // the copy does not live on with the caller's variable.
    saved.copy.reset();
    saved.pendingValues.clear();
}
