#pragma once
// The driver part of every table: the selection (criteria tree and sort
// order), the one lookup that carries it out and the forwarding of paging,
// counting and positioning to it, the choice of lookup, the moves that keep an
// edit in progress, and the lists through which the database tells its open
// tables of changes.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include "outside/vault/dal_status.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_query.h"
#include "store/table_files.h"
#include "tables/cursor.h"
#include "tables/lookup.h"
#include "tables/query.h"
#include "tables/recno.h"

class CDbfSchema;
class CDbfTable;

// The last element of a relation set that was built completely from the
// relation table.
inline constexpr int32_t RELATION_SET_END = 2147483647;

// Which lookup is current.
enum {
    TABLE_LOOKUP_QUERY = 1,
    TABLE_LOOKUP_INDEX = 2,
    TABLE_LOOKUP_ID = 4,
    TABLE_LOOKUP_UNFILTERED = 8,  // started without criteria: added records are not offered to it
};
inline constexpr int TABLE_LOOKUP_ACTIVE = TABLE_LOOKUP_QUERY | TABLE_LOOKUP_INDEX | TABLE_LOOKUP_ID;

// The open tables of one table index, head first, and the index change
// counter the list last saw.
class CDbfTableList : public CDbfRecordNotify {
public:
    CDbfTableList() = default;
    ~CDbfTableList() override = default;
    CDbfTableList(const CDbfTableList&) = delete;
    CDbfTableList& operator=(const CDbfTableList&) = delete;

    // Takes the table out; 0 puts it at the head, 1 at the tail, any other
    // value leaves it out. 0.
    [[nodiscard]] int MoveTable(CDbfTable* table, int where);
    // Behind `other` when `other` is in the list; otherwise nothing changes. 0.
    [[nodiscard]] int MoveTableAfter(CDbfTable* table, CDbfTable* other);
    [[nodiscard]] int NotifyRecordAdded(CDbfCursor* cursor) override;
    [[nodiscard]] int NotifyRecordRemoved(CDbfCursor* cursor) override;
    [[nodiscard]] int NotifyRecordChanged(CDbfCursor* cursor) override;
    [[nodiscard]] int NotifyRelationAdded(const char* recordId, const char* relatedId);
    [[nodiscard]] int NotifyRelationRemoved(const char* recordId, const char* relatedId);
    // Every table re-reads its tag; with check, each is told when the index
    // file's change counter moved since the list last saw it.
    [[nodiscard]] int NotifyTables(CDbfIndexSlot* indexSlot, int check);

    bool Contains(const CDbfTable* table) const;
    int GetCount() const { return static_cast<int>(m_tables.size()); }
    CDbfTable* GetAt(int index) const;
    uint32_t GetChangeCounter() const { return m_nChangeCounter; }

private:
    std::vector<CDbfTable*> Snapshot() const { return {m_tables.begin(), m_tables.end()}; }
    std::list<CDbfTable*> m_tables;
    uint32_t m_nChangeCounter = 0;
    uint64_t m_nGeneration = 0;
};

// The copy of an edited window cursor kept across a move, with the Large
// Binary values written in its edit.
struct CDbfSavedEdit {
    std::unique_ptr<CDbfCursor> copy;
    CDbfCursor* original = nullptr;
    std::vector<std::pair<int32_t, CVaultValue>> pendingValues;
};

class CDbfTable {
public:
    // Takes the schema and the handle slots of the table index from the
    // database's table files and puts itself at the head of its table list.
    CDbfTable(const CDbfTableFiles* files, int tableIndex);
    // 0. Leaves its table list and releases lookup, criteria and sort order.
    virtual ~CDbfTable();
    CDbfTable(const CDbfTable&) = delete;
    CDbfTable& operator=(const CDbfTable&) = delete;

    // Hooks, in slot order.
    [[nodiscard]] virtual int AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* cursor,
                                           int recheck) = 0;                                              // 1
    [[nodiscard]] virtual int OnRelationAdded(const char* recordId, const char* relatedId);               // 2
    [[nodiscard]] virtual int OnRelationRemoved(const char* recordId, const char* relatedId);             // 3
    [[nodiscard]] virtual int PrefersQueryLookup() = 0;                                                   // 4
    [[nodiscard]] virtual int GetRelationSet(CDbfRecNoArray** set) = 0;                                   // 5
    [[nodiscard]] virtual int PrepareRecord(int32_t recordNumber);                                        // 6
    virtual void SetDroppedRecord(int32_t value);                                                         // 7
    virtual int32_t GetDroppedRecord();                                                                   // 8
    virtual CDbfCursor* OpenCursor() = 0;                                                                 // 9
    [[nodiscard]] virtual int ApplyCriteria(CDbfCriteriaHolder* criteria, const CVaultSortOrder& order);  // 10
    [[nodiscard]] virtual int NotifyLookup();                                                             // 11
    // Makes the lookup object of a kind (TABLE_LOOKUP_QUERY, _INDEX, _ID);
    // null when it cannot be made. The base makes id lookups and asks the
    // registered makers for the other two.
    virtual CDbfLookup* NewLookup(int kind);

    // The vault table operations, as every table implements them.
    [[nodiscard]] int SetOwner(CVaultListOwner* owner);
    [[nodiscard]] int SetNotifyPosition(int where);
    [[nodiscard]] int OpenWindow(int* window, int size, int* fill);
    [[nodiscard]] int CloseWindow(int window);
    [[nodiscard]] int NewSnapshot(CVaultSnapshot** snapshot);
    [[nodiscard]] int ReleaseSnapshot(CVaultSnapshot* snapshot);
    [[nodiscard]] int SetSnapshotAt(int row, CVaultSnapshot* snapshot, int window);
    [[nodiscard]] int NextSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot);
    [[nodiscard]] int PreviousSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot);
    [[nodiscard]] int Reset();
    [[nodiscard]] int SelectIds(const CVaultSortOrder& order, const CVaultIdArray& ids, int* count);
    [[nodiscard]] int Select(const CVaultQuery* query, int* count);
    // Window -1 sets only the size windows are opened with.
    [[nodiscard]] int SetWindowSize(int size, int* fill, int window);
    [[nodiscard]] int GetWindowSize(int window);
    [[nodiscard]] int GetWindowFill(int window);
    [[nodiscard]] int RefillWindow(int* fill, int window);
    [[nodiscard]] int MoveFirst(int* count, int* fill, int window);
    [[nodiscard]] int MoveLast(int* count, int* fill, int window);
    [[nodiscard]] int MoveNext(int* count, int* fill, int window);
    [[nodiscard]] int MovePrevious(int* count, int* fill, int window);
    [[nodiscard]] int MoveToId(const char* id, int* fill, int window);
    [[nodiscard]] int MoveToRecordNumber(int32_t recordNumber, int* fill, int window);
    [[nodiscard]] int MoveToEntry(CVaultSnapshot* snapshot, int* fill, int window);
    [[nodiscard]] int MoveToFraction(float from, float to, int* moved, int window);
    [[nodiscard]] int SetAutoRefresh(int on);
    [[nodiscard]] int SetWindowAutoRefresh(int on, int window);
    [[nodiscard]] int GetCount(int* count, int quick);
    [[nodiscard]] int GetPosition(int* position, int window, int quick);
    [[nodiscard]] int SelectDuplicates(int* count);
    [[nodiscard]] int ExcludeRecord(CVaultSnapshot* snapshot);
    // The fields a window's rows show (none: whole records), kept by window
    // number across selections until the window closes.
    [[nodiscard]] int SetWindowFields(const int32_t* fieldIds, int count, int window);
    // The parts of the file's records a window's rows hold; null for whole records.
    std::shared_ptr<const CDbfRowColumns> WindowColumns(int window) const;
    bool ShowsWholeRecords(int window) const { return m_windowFields.find(window) == m_windowFields.end(); }
    // The cursor at a window position (the window's own row cursor).
    [[nodiscard]] int OpenCursorInWindow(int position, CDbfCursor** cursor, int window);
    // The same, handed out as the table's own cursor interface. The window's
    // rows are the table's own cursors (TOwn): one of those is told by its
    // type alone, without a search through the class tree per row read.
    template <class TOwn, class TCursor>
    [[nodiscard]] int OpenCursorInWindowAs(int position, TCursor** cursor, int window) {
        if (cursor != nullptr) *cursor = nullptr;
        CDbfCursor* found = nullptr;
        const int status = OpenCursorInWindow(position, &found, window);
        if (cursor == nullptr || found == nullptr) return status;
        if (typeid(*found) == typeid(TOwn))
            *cursor = static_cast<TOwn*>(found);
        else
            *cursor = dynamic_cast<TCursor*>(found);
        return status;
    }
    // Moves this table's change notices right after another table's (of the
    // table list both belong to); always 0.
    [[nodiscard]] int NotifyAfter(CDbfTable* other) {
        // Only reorders the table list: always 0.
        if (m_pTableList != nullptr) (void)m_pTableList->MoveTableAfter(this, other);
        return 0;
    }

    // Lookup starters.
    [[nodiscard]] int StartIdListLookup(const CVaultSortOrder& order, int privateFilter, const CVaultIdArray& ids,
                                        int* count);
    [[nodiscard]] int StartDuplicatesLookup(int* count);
    [[nodiscard]] int StartListLookup(const CVaultSortOrder& order, int privateFilter, std::vector<int32_t>& records,
                                      int* count);
    [[nodiscard]] int StartQueryListLookup(const CVaultQuery* query, std::vector<int32_t>& records, int* count);
    [[nodiscard]] int StartQueryLookup(int* count);
    [[nodiscard]] int StartIndexLookup(int* count);
    [[nodiscard]] int StartIdLookup(int* count);
    // Narrows the active lookup by a new tree (taken over) and shows the first
    // records in window 0.
    [[nodiscard]] int RefineLookup(CDbfQueryNode* tree, int* count);

    // The base body of ApplyCriteria: 1 when the tree is a plain conjunction in
    // which no condition tests the first sort field.
    [[nodiscard]] int NeedsQueryLookup(CDbfCriteriaHolder* criteria, const CVaultSortOrder& order);

    // What lookups and the result cache read of the table.
    int GetLookupParts(CDbfTableHandles* handles, CDbfSchema** schema, CDbfCriteriaHolder** criteria,
                       CVaultSortOrder** order);
    CVaultListOwner* GetOwner() const { return m_pOwner; }
    void SetOwnerPointer(CVaultListOwner* owner) { m_pOwner = owner; }
    int GetFlags() const { return m_nLookupFlags; }
    CDbfLookup* GetLookup() const { return m_pLookup.get(); }
    CDbfSchema* GetSchema() const { return m_pSchema; }
    CDbfTableHandles GetHandles() const { return {m_pDataSlot, m_pIndexSlot}; }
    CDbfTableList* GetTableList() const { return m_pTableList; }
    CDbfCriteriaHolder& GetCriteria() { return m_criteria; }
    const CVaultSortOrder& GetSortOrder() const { return m_sortOrder; }
    int GetPrivateFilter() const { return m_nPrivateFilter; }
    int GetDirection() const { return m_nDirection; }
    int GetDefaultWindowSize() const { return m_nWindowSize; }
    [[nodiscard]] int GetResultCount(int* count, int quick);
    [[nodiscard]] int GetWindowPosition(int* position, int window, int quick);
    [[nodiscard]] int GetLookupAutoRefresh();
    [[nodiscard]] int GetWindowAutoRefresh(int window);
    [[nodiscard]] int FetchLookupStep(CDbfLookupCacheItem* item);
    [[nodiscard]] int AskLookupSkip(int32_t recordNumber, int recheck);
    [[nodiscard]] int NotifyRecordAdded(CDbfCursor* cursor);
    [[nodiscard]] int NotifyRecordRemoved(CDbfCursor* cursor);
    [[nodiscard]] int NotifyRecordChanged(CDbfCursor* cursor);
    // A relation of the filtered id came or went: the record `recordId` (found
    // with `cursor`) joins the relation set and is told as added, or is told
    // as removed and leaves the set. 0 when the record is not found.
    [[nodiscard]] int ApplyRelationChange(CDbfCursor* cursor, const char* recordId, bool added, CDbfRecNoArray& set);
    [[nodiscard]] int RefreshLookup();

    // Stores the parts (a null argument leaves a field as it was) and clears
    // lookup, criteria, sort keys, flags and owner.
    void SetParts(CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot, CDbfSchema* schema);

    // The edit-preserving moves' two halves.
    CDbfSavedEdit SaveEditedCursor(int window);
    void RestoreEditedCursor(int window, CDbfSavedEdit& saved);

protected:
    // The table class clears its relation filter here before a reset.
    virtual void ClearRelationFilter() {}
    // Replaces the current lookup with a new one of the kind, started with
    // these flags; -3 when none can be made (the flags stay).
    [[nodiscard]] int InstallLookup(int kind, int flags);
    void ReleaseLookup();
    CDbfTableServices* Services() const;

    CDbfIndexSlot* m_pIndexSlot = nullptr;
    CDbfDataSlot* m_pDataSlot = nullptr;
    CDbfSchema* m_pSchema = nullptr;
    CDbfCriteriaHolder m_criteria;
    CVaultSortOrder m_sortOrder;
    int m_nPrivateFilter = 0;
    int m_nDirection = 0;
    int32_t m_nDroppedRecord = 0;
    int m_nLookupFlags = 0;
    std::unique_ptr<CDbfLookup> m_pLookup;
    CVaultListOwner* m_pOwner = nullptr;
    int m_nWindowSize = 0;
    CDbfTableList* m_pTableList = nullptr;
    int m_nTableIndex = 0;
    std::map<int, std::vector<int32_t>> m_windowFields;
};

// Makers of the lookups that other components build (query and index
// lookups): set once per process, asked by CDbfTable::NewLookup.
using CDbfLookupMaker = CDbfLookup* (*)(CDbfTable& table);
void DbfSetLookupMaker(int kind, CDbfLookupMaker maker);

// The vault interface part on top of the driver part: every operation of the
// vault table forwards to CDbfTable.
template <class TInterface>
class CDbfTableT : public CDbfTable, public TInterface {
public:
    CDbfTableT(const CDbfTableFiles* files, int tableIndex) : CDbfTable(files, tableIndex) {}

    int SetOwner(CVaultListOwner* owner) override { return CDbfTable::SetOwner(owner); }
    int SetNotifyPosition(int where) override { return CDbfTable::SetNotifyPosition(where); }
    int OpenWindow(int* window, int size, int* fill) override { return CDbfTable::OpenWindow(window, size, fill); }
    int CloseWindow(int window) override { return CDbfTable::CloseWindow(window); }
    int NewSnapshot(CVaultSnapshot** snapshot) override { return CDbfTable::NewSnapshot(snapshot); }
    int ReleaseSnapshot(CVaultSnapshot* snapshot) override { return CDbfTable::ReleaseSnapshot(snapshot); }
    int SetSnapshotAt(int row, CVaultSnapshot* snapshot, int window) override {
        return CDbfTable::SetSnapshotAt(row, snapshot, window);
    }
    int NextSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot) override {
        return CDbfTable::NextSnapshot(from, snapshot);
    }
    int PreviousSnapshot(CVaultSnapshot* from, CVaultSnapshot* snapshot) override {
        return CDbfTable::PreviousSnapshot(from, snapshot);
    }
    int Reset() override {
        ClearRelationFilter();
        return CDbfTable::Reset();
    }
    int SelectIds(const CVaultSortOrder& order, const CVaultIdArray& ids, int* count) override {
        return CDbfTable::SelectIds(order, ids, count);
    }
    int Select(const CVaultQuery* query, int* count) override { return CDbfTable::Select(query, count); }
    int SetWindowSize(int size, int* fill, int window) override { return CDbfTable::SetWindowSize(size, fill, window); }
    int GetWindowSize(int window) override { return CDbfTable::GetWindowSize(window); }
    int GetWindowFill(int window) override { return CDbfTable::GetWindowFill(window); }
    int RefillWindow(int* fill, int window) override { return CDbfTable::RefillWindow(fill, window); }
    int MoveFirst(int* count, int* fill, int window) override { return CDbfTable::MoveFirst(count, fill, window); }
    int MoveLast(int* count, int* fill, int window) override { return CDbfTable::MoveLast(count, fill, window); }
    int MoveNext(int* count, int* fill, int window) override { return CDbfTable::MoveNext(count, fill, window); }
    int MovePrevious(int* count, int* fill, int window) override {
        return CDbfTable::MovePrevious(count, fill, window);
    }
    int MoveToId(const char* id, int* fill, int window) override { return CDbfTable::MoveToId(id, fill, window); }
    int MoveToRecordNumber(int32_t recordNumber, int* fill, int window) override {
        return CDbfTable::MoveToRecordNumber(recordNumber, fill, window);
    }
    int MoveToEntry(CVaultSnapshot* snapshot, int* fill, int window) override {
        return CDbfTable::MoveToEntry(snapshot, fill, window);
    }
    int MoveToFraction(float from, float to, int* moved, int window) override {
        return CDbfTable::MoveToFraction(from, to, moved, window);
    }
    int SetAutoRefresh(int on) override { return CDbfTable::SetAutoRefresh(on); }
    int SetWindowAutoRefresh(int on, int window) override { return CDbfTable::SetWindowAutoRefresh(on, window); }
    int GetCount(int* count, int quick) override { return CDbfTable::GetCount(count, quick); }
    int GetPosition(int* position, int window, int quick) override {
        return CDbfTable::GetPosition(position, window, quick);
    }
    int SelectDuplicates(int* count) override { return CDbfTable::SelectDuplicates(count); }
    int ExcludeRecord(CVaultSnapshot* snapshot) override { return CDbfTable::ExcludeRecord(snapshot); }
    int SetWindowFields(const int32_t* fieldIds, int count, int window) override {
        return CDbfTable::SetWindowFields(fieldIds, count, window);
    }
};
