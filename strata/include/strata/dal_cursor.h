#pragma once
// The list cursor: a paging window on a record list's driver table and a
// cache of record objects, one per window position, each lent the driver
// cursor of the record now at its position. Driver notifications reach it
// through its list; it shifts the cache and reloads only what changed.
#include <cstdint>
#include <vector>

#include "outside/vault/vault_interfaces.h"
#include "strata/dal_object.h"

class CDalListLink;
class CDalListener;
class CDalRecord;
class CDalRecordList;

// Bits of a cursor's mode word.
enum : int {
    DAL_CURSOR_AUTO_REFRESH = 0x01,
    DAL_CURSOR_WHOLE_SET = 0x02,
    DAL_CURSOR_SEQUENTIAL = 0x04,
};

class CDalCursor : public CDalObject {
public:
    CDalCursor(CDalRecordList* list, int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet);
    // Resets; the table class deletes the record objects.
    ~CDalCursor() override;
    CDalCursor(const CDalCursor&) = delete;
    CDalCursor& operator=(const CDalCursor&) = delete;

    CDalDatabase* GetOwnerDatabase() const override;
    // Changes the page size; -1 switches to whole-set mode.
    virtual int SetPageSize(int size);
    virtual int GetPageSize() const { return m_nPageSize; }
    virtual int CountRecords();
    // Takes the window and loads the cache from it.
    virtual BOOL Init(int window);
    virtual BOOL Reset();
    virtual void OpenRecordObject(CDalRecord* record, CVaultCursor* cursor);
    virtual void CloseRecordObject(CDalRecord* record);
    // The driver cursor of the record at a window position; null for none.
    virtual CVaultCursor* LoadRecordAt(int position) = 0;
    virtual CDalRecord* NewRecord() = 0;
    virtual void OnInsert(int position, int fill);
    virtual void OnRemove(int position, int fill);
    virtual void OnMove(int from, int to, int fill);
    virtual void OnReplace(int start, int count, int fill);
    virtual void AllocateCache(int count);
    // 1 forward: the first entry goes last; 0 backward: the last goes first.
    virtual void RotateCache(int direction, int count);
    virtual void ClearRange(int start, int count);
    virtual int LoadRange(int start, int count);

    CDalRecord* operator[](int index) const { return m_cache[static_cast<size_t>(index)]; }
    int GetCacheSize() const { return static_cast<int>(m_cache.size()); }
    CDalRecordList* GetList() const { return m_pList; }
    CVaultTable* GetTable() const;
    int GetWindow() const { return m_nWindow; }
    BOOL HasWindow() const { return m_nWindow > -1; }
    int IsSequential() const { return m_nMode & DAL_CURSOR_SEQUENTIAL; }
    int IsWholeSet() const { return m_nMode & DAL_CURSOR_WHOLE_SET; }
    BOOL BelongsTo(const CDalRecordList* list) const { return m_pList == list; }
    CDalListLink* GetBookmark() const { return m_pBookmark; }

    // Moves: the status (3 from First for an empty selection). Recorded; a
    // negative status is shown.
    int First();
    int Last();
    // Forward by count (-1: one page). The number of positions moved; 0 at
    // the end (the last status is then 2) and on a failure of the driver, so
    // that a walk until 0 ends.
    int Move(int count);
    int MovePrevious(int count);
    int MoveToId(const char* id);
    int MoveToRecordNumber(int32_t recordNumber);
    int MoveToLink(const CDalListLink& link);
    // -104 outside the scroll range.
    int MoveToFraction(int from, int to);
    int NextGroup();
    int PreviousGroup();
    // The 1-based position of the window's first record; -1 when unknown.
    int GetPosition(int quick);
    BOOL SetAutoRefresh(BOOL on);
    BOOL SetSequential(int on);
    BOOL SetWholeSet(BOOL on);
    int GrowPageSize(int by) { return SetPageSize(m_nPageSize + by); }
    // The bookmark takes the position of the window's row (the driver's
    // answer is recorded, not shown); the bookmark, null without a window.
    CDalListLink* AlignWindow(int row);
    void SetScrollRange(int low, int high) {
        m_nScrollLow = low;
        m_nScrollHigh = high;
    }
    void GetScrollRange(int& low, int& high) const {
        low = m_nScrollLow;
        high = m_nScrollHigh;
    }
    // The fields the cursor's records are read for (a list view's columns):
    // the driver's window copies only those, and a record asked for another
    // field reads its record then. Empty: whole records. Kept across
    // selections; the driver's answer (DAL_NOT_SUPPORTED from a driver
    // without it, which then copies whole records) is recorded, not shown.
    int SetShownFields(const std::vector<int32_t>& fieldIds);
    const std::vector<int32_t>& GetShownFields() const { return m_shownFields; }
    int AddCursorListener(CDalListener* listener, int where);
    int RemoveCursorListener(CDalListener* listener);
    // An event from the list.
    int Notify(int event, int32_t a, int32_t b);
    int NotifyListeners(int event, int32_t a, int32_t b);

protected:
    // The common end of the moves: the fill's records loaded, the rest cleared.
    int AfterMove(int status, int fill);
    int GroupWalk(int forward);
    // Frees every record object of the cache (the table cursor's destructor).
    void DeleteRecords();
    // Tells the driver's window the shown fields.
    int SendShownFields();

    CDalRecordList* m_pList;
    int m_nMode = 0;
    int m_nWindow = -1;
    CDalListLink* m_pBookmark = nullptr;
    std::vector<CDalRecord*> m_cache;
    int m_nPageSize;
    int m_nScrollLow;
    int m_nScrollHigh;
    std::vector<CDalListener*> m_listeners;
    std::vector<int32_t> m_shownFields;
};

// The cursor of a table chosen by its table code: opens the driver cursor at a
// window position and makes record objects of that table.
class CDalTableCursor : public CDalCursor {
public:
    CDalTableCursor(CDalRecordList* list, int tableCode, int pageSize, int scrollLow, int scrollHigh, int reserved,
                    BOOL wholeSet);
    ~CDalTableCursor() override;

    CVaultCursor* LoadRecordAt(int position) override;
    CDalRecord* NewRecord() override;

private:
    int m_nTableCode;
};

// A one-record cursor that moves to absolute positions of the selection.
class CDalListWalker {
public:
    explicit CDalListWalker(CDalRecordList* list);
    ~CDalListWalker();
    CDalListWalker(const CDalListWalker&) = delete;
    CDalListWalker& operator=(const CDalListWalker&) = delete;

    // TRUE when the whole distance was moved.
    BOOL MoveTo(int index);
    CDalRecord* operator->() const;
    int GetPosition() const { return m_nPosition; }
    CDalCursor* GetCursor() const { return m_pCursor; }

private:
    CDalRecordList* m_pList;
    CDalCursor* m_pCursor;
    int m_nPosition = 0;
};
