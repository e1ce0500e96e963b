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
    virtual int Clone(CDbfSnapshot** out) = 0;
    virtual int Assign(CDbfSnapshot& other) = 0;
    // Negative, 0 or positive in result order.
    virtual int Compare(CDbfSnapshot& other) = 0;
    virtual int32_t GetRecordNumber() = 0;
    virtual int GetLookupSerial();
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

    int Clone(CDbfSnapshot** out) override;
    int Assign(CDbfSnapshot& other) override;
    int Compare(CDbfSnapshot& other) override;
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

// One open window of a lookup.
class CDbfLookupWindow {
public:
    CDbfLookupWindow() = default;
    ~CDbfLookupWindow();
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

class CDbfLookup {
public:
    CDbfLookup(CDbfTable* table, CDbfDataSlot* dataSlot);
    // 1. Deletes every window (its rows and snapshots with it).
    virtual ~CDbfLookup();
    CDbfLookup(const CDbfLookup&) = delete;
    CDbfLookup& operator=(const CDbfLookup&) = delete;

    virtual int StartFromIds(CDbfTable* table, const CVaultIdArray& ids, int windowSize, int* count);           // 2
    virtual int StartFromRecords(CDbfTable* table, std::vector<int32_t>& records, int windowSize, int* count);  // 3
    virtual int Start(CDbfTable* table, int windowSize, int* count) = 0;                                        // 4
    virtual int StartDuplicates(int windowSize, int* count);                                                    // 5
    virtual int StartFromRecordsGrowing(CDbfTable* table, std::vector<int32_t>& records, int windowSize,
                                        int* count);                                  // 6
    virtual int Restrict(CDbfTable* table, CDbfQueryNode* subtree) = 0;               // 7
    virtual int AddWindow(int* window, int size);                                     // 8
    virtual int IsWindowGrowing(int window);                                          // 9
    virtual int RemoveWindow(int window);                                             // 10
    virtual int RefreshTag();                                                         // 11
    virtual int GetWindowEntry(int row, CDbfCursor** cursor, int window);             // 12
    virtual int MoveFirst(int* skip, int* fill, int window) = 0;                      // 13
    virtual int MoveLast(int* skip, int* fill, int window) = 0;                       // 14
    virtual int MoveNext(int* rows, int* fill, int window) = 0;                       // 15
    virtual int MovePrevious(int* rows, int* fill, int window) = 0;                   // 16
    virtual int MoveToId(const char* id, int* fill, int window) = 0;                  // 17
    virtual int MoveToRecordNumber(int32_t recordNumber, int* fill, int window) = 0;  // 18
    virtual int MoveToSnapshot(CDbfSnapshot* snapshot, int* fill, int window) = 0;    // 19
    virtual int SetAutoRefresh(int on) = 0;                                           // 20
    virtual int SetWindowAutoRefresh(int on, int window) = 0;                         // 21
    virtual int GetCount(int* count, int quick) = 0;                                  // 22
    virtual int GetPosition(int* position, int window, int quick) = 0;                // 23
    virtual int FetchStep(CDbfLookupCacheItem* item);                                 // 24
    virtual int OnTableChanged();                                                     // 25
    virtual int SetWindowSize(int size, int* fill, int window);                       // 26
    virtual int ExtendWindow(int size, int window);                                   // 27
    virtual int GetWindowSize(int window);                                            // 28
    virtual int ResizeWindowBy(int delta, int* fill, int window);                     // 29
    virtual int ReorderWindow(const std::vector<int32_t>& records, int window);       // 30
    virtual int GetWindowFill(int window);                                            // 31
    virtual int SetWindowFill(int fill, int window);                                  // 32
    virtual int GetWindowPosition(int window);                                        // 33
    virtual int SetWindowPosition(int position, int window);                          // 34
    virtual int AddWindowPosition(int delta, int window);                             // 35
    virtual int GetWindowOffset(int window);                                          // 36
    virtual int SetWindowOffset(int value, int window);                               // 37
    virtual int AddWindowOffset(int delta, int window);                               // 38
    virtual int SetRefreshPending(int value, int window);                             // 39
    virtual int GetRefreshPending(int window);                                        // 40
    virtual int GetWindowAutoRefresh(int window);                                     // 41
    virtual int SetWindowAutoRefreshFlag(int value, int window);                      // 42
    virtual int OnRecordAdded(CDbfCursor* cursor) = 0;                                // 43
    virtual int ReleaseSnapshot(CDbfSnapshot* snapshot) = 0;                          // 44
    virtual int OnRecordRemoved(CDbfCursor* cursor) = 0;                              // 45
    virtual int OnRecordChanged(CDbfCursor* cursor) = 0;                              // 46
    virtual int ExcludeRecord(CDbfSnapshot* snapshot) = 0;                            // 47
    virtual int IsExcludedRecord(int32_t recordNumber, int spareCurrent);             // 48
    virtual int FillWindow(int resume, int notify, int* fill, int window) = 0;        // 49
    virtual int NewSnapshot(CDbfSnapshot** snapshot) = 0;                             // 50
    virtual int DetachSnapshot(CDbfSnapshot* snapshot) = 0;                           // 51
    virtual int SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) = 0;       // 52
    virtual int NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) = 0;              // 53
    virtual int PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) = 0;          // 54
    // Whether the cursor is one the lookup still holds (a row of a window, or
    // one of the lookup's own cursors): callers that kept a cursor's address
    // across an operation ask before they touch it.
    virtual bool HoldsCursor(const CDbfCursor* cursor) const;

    // Moves a filled row's cursor before the row now at `to` (a `to` equal to
    // the fill: into the last filled row); -104 outside the filled rows.
    int MoveWindowEntry(int from, int to, int window);
    // Positions a cursor on a record, with one more try after 500 ms when
    // another user holds it and retry is set.
    int GoToRecord(CDbfCursor* cursor, int32_t recordNumber, int lock, int retry);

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
    // Sets a window's number of rows (negative: growing); -3 when a cursor
    // cannot be opened.
    int SetRowCount(CDbfLookupWindow& window, int size);
    int AddRows(CDbfLookupWindow& window, int count);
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
};
