#pragma once
// The lookup interface behind every table: the ordered, filtered result of a
// selection, seen by the caller through paging windows whose rows are cursors
// of the table, and positions in it (snapshots). The base owns the windows and
// supplies their bookkeeping; the query, id and index lookups implement the
// rest.
//
// Window numbers are stable while a window exists: a removed window leaves an
// empty slot. Every operation that takes a window number checks it and
// answers DAL_NO_RECORD (-104) for one that names no open window.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "outside/vault/dal_status.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_lists.h"
#include "store/table_files.h"
#include "tables/table_services.h"

class CDbfCursor;
class CDbfLookup;
class CDbfQueryNode;
class CDbfTable;
class CProgressReporter;
class CDbfLookupCacheItem;
class CDbfLookupCache;

// A position in a lookup's result.
class CDbfSnapshot : public CVaultSnapshot {
public:
    explicit CDbfSnapshot(CDbfLookup* owner);
    ~CDbfSnapshot() override = default;

    // A new snapshot of the same lookup at the same position; DAL_NO_MEMORY
    // when none can be made.
    [[nodiscard]] virtual int Clone(CDbfSnapshot** out) = 0;
    [[nodiscard]] virtual int Assign(CDbfSnapshot& other) = 0;
    // Negative, 0 or positive in result order.
    [[nodiscard]] virtual int Compare(CDbfSnapshot& other) = 0;
    int32_t GetRecordNumber() override = 0;
    [[nodiscard]] virtual int GetLookupSerial();

    // The client's view of the same operations; a snapshot of another kind
    // (not this driver's) is refused with DAL_NO_RECORD.
    int CopySnapshot(CVaultSnapshot** out) override;
    int AssignSnapshot(CVaultSnapshot* other) override;
    int CompareSnapshot(CVaultSnapshot* other) override;
    // Copies the 12-character id and its zero; answers 13.
    virtual int GetId(char* buffer);

    CDbfLookup* GetOwner() const { return m_pOwner; }
    const char* IdText() const { return m_szId; }
    void SetId(const char* text);

protected:
    CDbfLookup* m_pOwner;
    char m_szId[CVaultId::LENGTH + 1];
};

// The snapshot of the query and id lookups: a row of the owner's result.
class CDbfRowSnapshot : public CDbfSnapshot {
public:
    explicit CDbfRowSnapshot(CDbfLookup* owner);
    // Row and record number read -1 afterwards.
    ~CDbfRowSnapshot() override;

    [[nodiscard]] int Clone(CDbfSnapshot** out) override;
    [[nodiscard]] int Assign(CDbfSnapshot& other) override;
    [[nodiscard]] int Compare(CDbfSnapshot& other) override;
    int32_t GetRecordNumber() override { return m_nRecordNumber; }

    int m_nMade = 1;
    int m_nRow = 0;
    int32_t m_nRecordNumber = 0;
};

// The snapshots a lookup has handed out and still keeps. It frees its nodes,
// never the snapshots: the owning lookup deletes those.
class CDbfSnapshotList {
public:
    void Add(CDbfSnapshot* snapshot) { m_items.push_back(snapshot); }
    // True when it was in the list.
    bool Remove(CDbfSnapshot* snapshot);
    bool Contains(const CDbfSnapshot* snapshot) const;
    int GetCount() const { return static_cast<int>(m_items.size()); }
    void DeleteAll();
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

private:
    std::list<CDbfSnapshot*> m_items;
};

// One open window of a lookup. The query and index lookups give each window
// rows of its own; the id lookup's windows are ranges over its own cursors
// (a kind of window of its own, made by the lookup).
class CDbfLookupWindow {
public:
    CDbfLookupWindow() = default;
    virtual ~CDbfLookupWindow();
    CDbfLookupWindow(const CDbfLookupWindow&) = delete;
    CDbfLookupWindow& operator=(const CDbfLookupWindow&) = delete;

    std::vector<CDbfCursor*> rows;  // cursors opened through the table
    int fill = 0;                   // leading rows that hold a record of the result
    int growing = 0;                // 1: rows are added on demand
    CDbfSnapshot* first = nullptr;  // the result positions of the first and last rows
    CDbfSnapshot* last = nullptr;
    int position = -1;
    int offset = 0;
    int autoRefresh = 0;
    int refreshPending = 0;
};

// The operations every lookup shares are members of the base; the virtual
// ones are those whose work depends on how a lookup holds its result.
class CDbfLookup {
public:
    CDbfLookup(CDbfTable* table, CDbfDataSlot* dataSlot);
    // Deletes every window (its rows and snapshots with it) and the snapshots
    // the lookup still keeps.
    virtual ~CDbfLookup();
    CDbfLookup(const CDbfLookup&) = delete;
    CDbfLookup& operator=(const CDbfLookup&) = delete;

    // ---- starting the result (virtual: each lookup finds its result its own way)
    // Only the query lookup holds a given list or the repeated keys; the
    // others answer that they found nothing (DAL_NOT_FOUND for duplicates).
    [[nodiscard]] virtual int StartFromIds(CDbfTable* table, const CVaultIdArray& ids, int windowSize, int* count);
    [[nodiscard]] virtual int StartFromRecords(CDbfTable* table, std::vector<int32_t>& records, int windowSize,
                                               int* count);
    [[nodiscard]] virtual int StartFromRecordsGrowing(CDbfTable* table, std::vector<int32_t>& records, int windowSize,
                                                      int* count);
    [[nodiscard]] virtual int StartDuplicates(int windowSize, int* count);
    // The selection: a scan, a key range on a tag, or the records added.
    [[nodiscard]] virtual int Start(CDbfTable* table, int windowSize, int* count) = 0;
    [[nodiscard]] virtual int Restrict(CDbfTable* table, CDbfQueryNode* subtree) = 0;
    // Only the index lookup reads its tag live and settles counts and
    // positions later; the others have nothing to refresh, step or exclude.
    [[nodiscard]] virtual int RefreshTag();
    [[nodiscard]] virtual int FetchStep(CDbfLookupCacheItem* item);
    [[nodiscard]] virtual int OnTableChanged();
    [[nodiscard]] virtual int IsExcludedRecord(int32_t recordNumber, int spareCurrent);

    // ---- windows: numbers, flags and markers, the same for every lookup
    // A new window of `size` rows (negative: growing), made by MakeWindow.
    [[nodiscard]] int AddWindow(int* window, int size);
    [[nodiscard]] int IsWindowGrowing(int window);
    // The window's slot stays empty; the numbers of the others do not change.
    [[nodiscard]] int RemoveWindow(int window);
    // Puts the rows holding the records first, in that order; the fill is the
    // number found. A window without rows of its own is left as it is.
    [[nodiscard]] int ReorderWindow(const std::vector<int32_t>& records, int window);
    [[nodiscard]] int GetWindowFill(int window);
    [[nodiscard]] int GetWindowPosition(int window);
    [[nodiscard]] int SetWindowPosition(int position, int window);
    [[nodiscard]] int AddWindowPosition(int delta, int window);
    [[nodiscard]] int GetWindowOffset(int window);
    [[nodiscard]] int SetWindowOffset(int value, int window);
    [[nodiscard]] int AddWindowOffset(int delta, int window);
    [[nodiscard]] int SetRefreshPending(int value, int window);
    [[nodiscard]] int GetRefreshPending(int window);
    [[nodiscard]] int GetWindowAutoRefresh(int window);
    [[nodiscard]] int SetWindowAutoRefreshFlag(int value, int window);
    // Moves a filled row's cursor before the row now at `to` (a `to` equal to
    // the fill: into the last filled row); -104 outside the filled rows.
    [[nodiscard]] int MoveWindowEntry(int from, int to, int window);

    // ---- windows: what depends on where a window's rows come from (virtual)
    // The row's cursor: a window's own row, or the id lookup's cursor at the row.
    [[nodiscard]] virtual int GetWindowEntry(int row, CDbfCursor** cursor, int window);
    // Rows a window has; the id lookup answers the size asked (negative: growing).
    [[nodiscard]] virtual int GetWindowSize(int window);
    // Clamped to the rows; the id lookup keeps only a fill its shown range holds.
    [[nodiscard]] virtual int SetWindowFill(int fill, int window);
    // The rows change, then the end marker follows (or the id range is laid out).
    [[nodiscard]] virtual int SetWindowSize(int size, int* fill, int window);
    [[nodiscard]] virtual int ResizeWindowBy(int delta, int* fill, int window);
    // Fills a window's rows from the result at its first marker.
    [[nodiscard]] virtual int FillWindow(int resume, int notify, int* fill, int window) = 0;

    // ---- seeks (virtual: a position in an array, on a tag or in the joined list)
    [[nodiscard]] virtual int MoveFirst(int* skip, int* fill, int window) = 0;
    [[nodiscard]] virtual int MoveLast(int* skip, int* fill, int window) = 0;
    [[nodiscard]] virtual int MoveNext(int* rows, int* fill, int window) = 0;
    [[nodiscard]] virtual int MovePrevious(int* rows, int* fill, int window) = 0;
    [[nodiscard]] virtual int MoveToId(const char* id, int* fill, int window) = 0;
    [[nodiscard]] virtual int MoveToRecordNumber(int32_t recordNumber, int* fill, int window) = 0;
    [[nodiscard]] virtual int MoveToSnapshot(CDbfSnapshot* snapshot, int* fill, int window) = 0;

    // ---- counts and positions (virtual: known at once, or settled in steps)
    [[nodiscard]] virtual int GetCount(int* count, int quick) = 0;
    [[nodiscard]] virtual int GetPosition(int* position, int window, int quick) = 0;
    // Setting the flag tells the owner the count or position, now or in steps.
    [[nodiscard]] virtual int SetAutoRefresh(int on) = 0;
    [[nodiscard]] virtual int SetWindowAutoRefresh(int on, int window) = 0;

    // ---- following record changes (virtual: each result is kept its own way)
    [[nodiscard]] virtual int OnRecordAdded(CDbfCursor* cursor) = 0;
    [[nodiscard]] virtual int OnRecordRemoved(CDbfCursor* cursor) = 0;
    [[nodiscard]] virtual int OnRecordChanged(CDbfCursor* cursor) = 0;
    [[nodiscard]] virtual int ExcludeRecord(CDbfSnapshot* snapshot) = 0;

    // ---- snapshots
    // A row snapshot or a key snapshot, kept by the lookup.
    [[nodiscard]] virtual int NewSnapshot(CDbfSnapshot** snapshot) = 0;
    // What a row or key position of the result is differs per lookup.
    [[nodiscard]] virtual int SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) = 0;
    [[nodiscard]] virtual int NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) = 0;
    [[nodiscard]] virtual int PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) = 0;
    // Deletes a snapshot the lookup keeps; DAL_NO_RECORD for any other.
    [[nodiscard]] int ReleaseSnapshot(CDbfSnapshot* snapshot);
    // The lookup stops keeping the snapshot; the caller owns it.
    [[nodiscard]] int DetachSnapshot(CDbfSnapshot* snapshot);

    // Whether the cursor is one the lookup still holds (a row of a window, or
    // one of the lookup's own cursors): callers that kept a cursor's address
    // across an operation ask before they touch it. Virtual: the index and id
    // lookups hold cursors outside the windows' rows.
    virtual bool HoldsCursor(const CDbfCursor* cursor) const;

    // Positions a cursor on a record, with one more try after 500 ms when
    // another user holds it and retry is set.
    [[nodiscard]] int GoToRecord(CDbfCursor* cursor, int32_t recordNumber, int lock, int retry);

    int GetAutoRefresh() const { return m_nAutoRefresh; }
    int GetSerial() const { return m_nSerial; }
    CDbfTable* GetTable() const { return m_pTable; }
    CDbfTableServices* GetServices() const { return m_pServices; }
    CProgressReporter* GetProgress() const { return m_pProgress; }
    CDbfDataSlot* GetDataSlot() const { return m_pDataSlot; }
    // The open window of a number; null for a number that names none.
    CDbfLookupWindow* FindWindow(int window) const;
    // Slots in the window list (open windows and empty slots).
    int GetWindowSlotCount() const { return static_cast<int>(m_windows.size()); }

protected:
    // A new window's state. Virtual: the query and index lookups open its
    // rows and its first and last markers; the id lookup's window is a range.
    [[nodiscard]] virtual int MakeWindow(int size, std::unique_ptr<CDbfLookupWindow>* made);
    // Adds rows to a growing window until it has `size`.
    [[nodiscard]] int ExtendWindow(int size, int window);
    // Sets a window's number of rows (negative: growing); -3 when a cursor
    // cannot be opened.
    [[nodiscard]] int SetRowCount(CDbfLookupWindow& window, int size);
    [[nodiscard]] int AddRows(CDbfLookupWindow& window, int count);
    void DeleteRowsFrom(CDbfLookupWindow& window, int from);

    // The database's services, found through the table's schema; a lookup
    // works without them (no progress, no result cache).
    CDbfTableServices* m_pServices = nullptr;
    CProgressReporter* m_pProgress = nullptr;
    CDbfTable* m_pTable;
    CDbfDataSlot* m_pDataSlot;
    void* m_pClassData = nullptr;
    int m_nAutoRefresh = 0;
    int m_nSerial = 0;
    std::vector<std::unique_ptr<CDbfLookupWindow>> m_windows;
    // The snapshots handed out and still kept.
    CDbfSnapshotList m_snapshots;
};
