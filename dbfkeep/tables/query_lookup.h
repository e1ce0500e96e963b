#pragma once
// The lookup that holds its whole result in memory: the record numbers of a
// selection in its order, found by testing the selection's conditions record
// by record over the smallest candidate set the indexes give (or over a given
// list of records or ids, or the repeated keys of the duplicate index), sorted
// by the engine's sort, and served to paging windows from the array.
//
// A sorted search whose keys fit in memory puts only the first rows in order
// before the first window shows; the rest of the array keeps its records in
// no particular order until a row past those is read or the array changes,
// which sorts the rest (the order is the same either way: keys, then record
// numbers). A sort on Character fields alone keeps no key but the first rows'
// during its walk: the keys of the rest are read from their records when the
// rest is sorted, so a record another process changed in between sorts by
// what it holds then. The walk over every record reads the data file in long
// spans and tests the deletion mark and those keys on the stored bytes.
//
// While it lives it keeps the array, the snapshots it handed out and the rows
// and markers of its windows in step with the records that cursors of this
// process add, remove and change, and tells the table's owner what moved.
// Changes of other processes reach it only as deleted records met while a
// window is filled; those leave the result on the spot.
#include <cstdint>
#include <memory>
#include <vector>

#include "tables/lookup.h"
#include "tables/recno.h"

class CDbfSchema;
class CDbfSortKeys;

class CDbfQueryLookup : public CDbfLookup {
public:
    CDbfQueryLookup(CDbfTable* table, CDbfDataSlot* dataSlot);
    ~CDbfQueryLookup() override;

    [[nodiscard]] int StartFromIds(CDbfTable* table, const CVaultIdArray& ids, int windowSize, int* count) override;
    [[nodiscard]] int StartFromRecords(CDbfTable* table, std::vector<int32_t>& records, int windowSize,
                                       int* count) override;
    [[nodiscard]] int Start(CDbfTable* table, int windowSize, int* count) override;
    [[nodiscard]] int StartDuplicates(int windowSize, int* count) override;
    [[nodiscard]] int StartFromRecordsGrowing(CDbfTable* table, std::vector<int32_t>& records, int windowSize,
                                              int* count) override;
    [[nodiscard]] int Restrict(CDbfTable* table, CDbfQueryNode* subtree) override;
    [[nodiscard]] int MoveFirst(int* skip, int* fill, int window) override;
    [[nodiscard]] int MoveLast(int* skip, int* fill, int window) override;
    [[nodiscard]] int MoveNext(int* rows, int* fill, int window) override;
    [[nodiscard]] int MovePrevious(int* rows, int* fill, int window) override;
    [[nodiscard]] int MoveToId(const char* id, int* fill, int window) override;
    [[nodiscard]] int MoveToRecordNumber(int32_t recordNumber, int* fill, int window) override;
    [[nodiscard]] int MoveToSnapshot(CDbfSnapshot* snapshot, int* fill, int window) override;
    [[nodiscard]] int SetAutoRefresh(int on) override;
    [[nodiscard]] int SetWindowAutoRefresh(int on, int window) override;
    [[nodiscard]] int GetCount(int* count, int quick) override;
    [[nodiscard]] int GetPosition(int* position, int window, int quick) override;
    [[nodiscard]] int SetWindowSize(int size, int* fill, int window) override;
    [[nodiscard]] int ResizeWindowBy(int delta, int* fill, int window) override;
    [[nodiscard]] int OnRecordAdded(CDbfCursor* cursor) override;
    [[nodiscard]] int OnRecordRemoved(CDbfCursor* cursor) override;
    [[nodiscard]] int OnRecordChanged(CDbfCursor* cursor) override;
    [[nodiscard]] int ExcludeRecord(CDbfSnapshot* snapshot) override;
    [[nodiscard]] int FillWindow(int resume, int notify, int* fill, int window) override;
    [[nodiscard]] int NewSnapshot(CDbfSnapshot** snapshot) override;
    [[nodiscard]] int SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) override;
    [[nodiscard]] int NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) override;
    [[nodiscard]] int PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) override;

    // The owner notifications of a window's position and of the count.
    [[nodiscard]] int NotifyPosition(int window);
    void NotifyCount();
    // Window fills: forward from a row (entries from the last marker's row
    // on), backward from a row towards row 0 (entries from the first marker's
    // row back), and the last entry that can be shown, in row 0.
    [[nodiscard]] int FillForward(int fromRow, int* fill, int window);
    [[nodiscard]] int FillBackward(int fromRow, int* fill, int window);
    [[nodiscard]] int RefillFromEnd(int* count, int* fill, int window);

    // The row at which the cursor's record belongs in the result; DAL_ERROR
    // when a cursor move fails.
    [[nodiscard]] int FindInsertPosition(CDbfCursor* cursor);
    // -1, 0 or 1 in the order of the selection, or a status. A record compared
    // with its own entry is compared with the entries at the neighbour rows.
    [[nodiscard]] int CompareBySortOrder(CDbfCursor* a, CDbfCursor* b, CDbfCursor* neighbour, int previousRow,
                                         int nextRow);

    // The result, entry i being the record at result row i (the whole array
    // sorted first).
    const CDbfRecNoArray& GetResult() {
        CompleteSort();
        return m_result;
    }
    int GetSnapshotCount() const { return m_snapshots.GetCount(); }

private:
    struct Parts;
    struct SearchSort;
    int Count() const { return m_result.GetSize(); }
    // The record at a result row; a row past the rows already in order sorts
    // the rest first.
    int32_t Entry(int row) {
        if (m_pPending != nullptr && row >= m_nSortedRows) CompleteSort();
        return m_result[row];
    }
    // Puts the rows that wait for the sort in order; nothing when none wait.
    void CompleteSort();
    // The keys of the rows waiting for a deferred sort, made from their records.
    void MakeWaitingKeys(SearchSort& sort);
    // Empties the result, a waiting sort with it.
    void ClearResult();
    [[nodiscard]] int IndexOf(int32_t recordNumber);
    CDbfRowSnapshot* FirstMarker(CDbfLookupWindow& w) const;
    CDbfRowSnapshot* LastMarker(CDbfLookupWindow& w) const;
    void SetMarker(CDbfSnapshot* marker, int row);
    void NameMarkers(CDbfLookupWindow& w);
    static bool IsFull(const CDbfLookupWindow& w);
    [[nodiscard]] static int FillAnswer(const CDbfLookupWindow& w);
    void SetupWindow(CDbfLookupWindow& w);
    // Moves the cursor to a record; a record that turns out deleted answers
    // DAL_RECORD_DELETED.
    [[nodiscard]] int ShowRecord(CDbfCursor* cursor, int32_t recordNumber);
    // One row: a positive record number, or the entry k rows after the
    // window's last marker for 0 or -k (DAL_PARTIAL past the end).
    [[nodiscard]] int FillRow(CDbfCursor* cursor, int32_t recordNumber, int window);
    void InsertEntry(int row, int32_t recordNumber);
    void RemoveEntry(int row);
    // A record met deleted while a window is filled leaves the result; the
    // other windows are brought in line as for a removed record.
    [[nodiscard]] int DropEntry(int row, int fillingWindow);
    // The windows' part of a removed entry (every window but `skip`).
    [[nodiscard]] int RemoveFromWindows(int row, int kind, int skip);
    void RowNotice(int kind);
    // The searches.
    [[nodiscard]] int RunCriteriaSearch(int windowSize, int* count);
    [[nodiscard]] int RunListSearch(std::vector<int32_t>& records, int windowSize, int* count);
    [[nodiscard]] int RunGrowingSearch(std::vector<int32_t>& records, int windowSize, int* count, int* window);
    // Starts the sort of a search (its layout only when unsorted).
    [[nodiscard]] int BeginSort(CDbfSchema& schema, const CVaultSortOrder& order, bool sorted,
                                std::unique_ptr<SearchSort>* sort);
    // Ends the puts and loads the result in order (or its first rows, the
    // rest waiting).
    [[nodiscard]] int FinishSort(std::unique_ptr<SearchSort> sort, int position);
    // FinishSort of a sort whose other keys wait: the selected first rows in
    // order, the rest in record order.
    [[nodiscard]] int FinishSelection(std::unique_ptr<SearchSort> sort, int position);
    [[nodiscard]] int ReadSorted(CDbfSortKeys& keys, int stepBase);
    [[nodiscard]] int AddWindowAtStart(int windowSize, int* count);
    [[nodiscard]] int Progress(int position, unsigned textId);
    [[nodiscard]] int ChangedBoth(int o, int n, int m, int kind, CDbfCursor* cursor);

    CDbfRecNoArray m_result{100};
    // The sort whose rows from m_nSortedRows on still wait; null when none do.
    std::unique_ptr<SearchSort> m_pPending;
    int m_nSortedRows = 0;
    // Above 0 while a change is being applied: rows are then loaded as they
    // come, and records met deleted wait for the next fill of a move.
    int m_nMaintaining = 0;
};

// Makes the query lookup of a table on the table's data file.
CDbfLookup* DbfNewQueryLookup(CDbfTable& table);
