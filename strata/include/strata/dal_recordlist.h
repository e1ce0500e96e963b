#pragma once
// Record lists: an ordered selection of one table held by the driver as a
// table with paging windows, the queries that made it (with a fall-back to
// the last good one when a selection finds nothing), list cursors that page
// through it, bookmarks on it, and the driver's notifications of changes
// passed on to the cursor of the window concerned and to the listeners.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "mfc/cstring.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_query.h"
#include "outside/vault/vault_value.h"
#include "strata/dal_callback.h"
#include "strata/dal_object.h"

class CDalCursor;
class CDalDatabase;
class CDalListLink;
class CDalListener;
class CDalRecord;
class CDalTableDef;

// Modes of a query holder.
enum : int {
    DAL_QUERY_ALL = 0,
    DAL_QUERY_CRITERIA = 1,
    DAL_QUERY_IDS = 2,
    DAL_QUERY_TABLE_ORDER = 3,
    DAL_QUERY_SEARCH = 4,
};

// Bits of a list's flags word.
enum : int {
    DAL_LIST_KEEP_PREVIOUS = 0x01,
    DAL_LIST_AUTO_REFRESH = 0x02,
    DAL_LIST_KEEP_EMPTY = 0x04,
    DAL_LIST_RESELECTING = 0x08,
};

// The query that made (or will make) a selection.
class CDalQuerySpec {
public:
    CDalQuerySpec() = default;
    CDalQuerySpec(const CDalQuerySpec&) = default;
    CDalQuerySpec& operator=(const CDalQuerySpec&) = default;
    virtual ~CDalQuerySpec() = default;

    virtual CDalQuerySpec* Clone() const { return new CDalQuerySpec(*this); }
    // Also clears what the mode does not use.
    virtual void SetMode(int mode);
    int GetMode() const { return m_nMode; }

    int m_nMode = DAL_QUERY_ALL;
    CVaultQuery m_query;
    CVaultIdArray m_ids;
    CString m_strSearch;
    int m_nSearchArg1 = 0;
    int m_nSearchArg2 = 0;
    int32_t m_nExtra = 0;  // the table lists' filter flags
};

// A criterion node: a condition made on the heap for a criteria tree.
class CDalCriterion : public CVaultCondition {
public:
    // The operand takes the value's content with the field's type (from the
    // table definition of tableCode in database; 0 when unknown).
    static CDalCriterion* Create(CDalDatabase* database, int tableCode, int32_t fieldId, const CVaultValue& value,
                                 int comparison, uint32_t flags);
};

class CDalRecordList : public CDalObject, public CVaultListOwner {
public:
    CDalRecordList(CDalDatabase* database, BOOL keepPrevious, BOOL keepEmpty, BOOL makeQuerySpec);
    // Closes every cursor window and deletes the cursors, drops the links and
    // deletes the query holders. The table class releases the table.
    ~CDalRecordList() override;
    CDalRecordList(const CDalRecordList&) = delete;
    // The flags and clones of the other list's query holders; nothing is run.
    CDalRecordList& operator=(const CDalRecordList& other);

    BOOL Valid() const override { return m_pTable != nullptr; }
    CDalDatabase* GetOwnerDatabase() const override { return m_pDatabase; }

    // --- selections (each: Query, the driver's selection, PostQuery) ---------
    virtual int AllRecords();
    virtual int NarrowBy(const CVaultQuery& query);
    virtual int WidenBy(const CVaultQuery& query);
    virtual int SelectIds(const CVaultIdArray& ids);
    virtual int Refresh();
    virtual int LookupRelated(const char* text, int arg1, int arg2);
    virtual int SelectAll();
    // Runs the previous query again; -1 without one.
    virtual int Revert();
    virtual BOOL LoadLookup();
    virtual BOOL LoadSelection();
    virtual CDalCursor* MakeCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet);
    virtual int SetPageSize(int size);
    virtual int GetPageSize() const;
    virtual int GetKind() const = 0;
    virtual CVaultTable* NewTable() = 0;
    virtual int ReleaseTable(CVaultTable* table) = 0;
    virtual CDalCursor* CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) = 0;
    virtual void SortBy();
    // Starts a selection on a new table (-3 when the driver makes none: the
    // old table stays current).
    virtual int Query(int kind);
    // Takes the new selection (or falls back when it is empty).
    virtual int PostQuery(int kind);

    // --- the driver's owner interface ---------------------------------------
    int AfterAdd(int row, int fill, int window) override;
    int AfterLink(int row, int fill, int window) override;
    int AfterChange(int row, int secondRow, int fill, int window) override;
    int AfterUnlink(int row, int count, int fill, int window) override;
    int AfterDelete(int position, int count, int window) override;
    // Listeners first, then every cursor with a window.
    int LoadPage(int count, int flag) override;
    int Reselect() override;
    int SetNeedsRefresh(int flag) override { return m_nChanged = flag; }

    // --- further operations -------------------------------------------------
    CVaultQuery& GetQuery() { return m_pQuery->m_query; }
    CVaultCriteria& GetCriteria() { return m_pQuery->m_query.m_criteria; }
    CVaultSortOrder& GetSortOrder() { return m_pQuery->m_query.m_sortOrder; }
    void ClearCriteria() { GetCriteria().RemoveAll(); }
    int ClearSortOrder();
    CDalQuerySpec* GetQuerySpec() const { return m_pQuery; }
    CDalQuerySpec* GetPreviousQuerySpec() const { return m_pPrevious; }
    int32_t* GetFilterFlags() { return &m_pQuery->m_nExtra; }
    BOOL HasFilterFlags() const { return m_pQuery->m_nExtra != 0; }
    BOOL TestFilterFlags(int mask) const { return (m_pQuery->m_nExtra & mask) == mask; }
    int GetQueryState() const { return m_nQueryState; }
    BOOL IsQueried() const { return Valid() && m_nQueryState != 1; }
    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    CVaultTable* GetTable() const { return m_pTable; }
    CDalTableDef* GetTableDef() const;
    BOOL HasField(int32_t fieldId) const;
    CDalCursor* GetMainCursor() const { return m_pMainCursor; }
    BOOL HasMainCursor() const { return m_pMainCursor != nullptr; }
    CDalCursor* GetWindowZeroCursor() const { return m_pWindowZeroCursor; }
    BOOL IsEmpty() const;
    BOOL GetKeepPrevious() const { return (m_nFlags & DAL_LIST_KEEP_PREVIOUS) != 0; }
    BOOL GetKeepEmpty() const { return (m_nFlags & DAL_LIST_KEEP_EMPTY) != 0; }
    int SetDetachLinks(int detach) { return m_nDetachLinks = detach; }
    int NeedsRefresh() const { return m_nChanged; }
    void ResetQuery();
    int Requery();
    BOOL HasSavedLookup();
    BOOL HasSavedSelection();
    // Whether the link's record is still in the selection; the selection is
    // asked through a scratch window and not changed.
    BOOL Contains(const CDalListLink& link);
    // -1 when the driver does not know the count yet. Recorded.
    int GetRecordCount(int quick);
    BOOL SetAutoRefresh(BOOL on);
    int SetNotifyPosition(int where);
    int ReleaseCursor(CDalCursor* cursor);
    CDalCursor* SetMainCursor(CDalCursor* cursor);
    int AddListener(CDalListener* listener, int where);
    // -6 (recorded) when it is not there.
    int RemoveListener(CDalListener* listener);
    int NotifyListeners(int event, int32_t a, int32_t b);
    // Calls back with each record of the selection until the callback
    // answers 0; its last answer (0 for an empty selection).
    int IterateRecords(void* argument, int (*callback)(void*, CDalRecord*));
    int LookupText(int32_t fieldId, const CString& text, int mode);
    int LookupByCriteria(const CVaultFieldList& fields, const CVaultValue& value, int mode);
    int AddCriterion(int32_t fieldId, const CVaultValue& value, int comparison, uint32_t flags, BOOL joinWithOr);
    BOOL SetKeepEmpty(BOOL on);
    BOOL SetKeepPrevious(BOOL on);

    // Bookmarks registered on the list.
    void AddLink(CDalListLink* link) { m_links.insert(link); }
    void RemoveLink(CDalListLink* link) { m_links.erase(link); }
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }

    // The main cursor's operations.
    int First();
    int Move(int count);
    int MovePrevious(int count);
    int Last();
    int MoveToLink(const CDalListLink& link);
    int MoveToId(const char* id);
    int MoveToRecordNumber(int32_t recordNumber);
    int MoveToFraction(int from, int to);
    int NextGroup();
    int PreviousGroup();
    BOOL SetSequential(int on);
    BOOL SetWholeSet(BOOL on);
    int GrowPageSize(int by);
    CDalListLink* AlignWindow(int row);
    int GetCountNow();
    void SetScrollRange(int low, int high);
    void GetScrollRange(int& low, int& high) const;
    int AddCursorListener(CDalListener* listener, int where);
    int RemoveCursorListener(CDalListener* listener);
    CDalRecord* operator[](int index) const;
    int IsSequential() const;
    int IsWholeSet() const;

protected:
    // Runs the selection of the current query on the new table.
    int RunSelect(int kind, const CVaultQuery* query);
    int Finish(int kind, int status);
    int OpenCursorWindow(CDalCursor* cursor);
    void OpenWindows();
    void CloseCursorWindow(CDalCursor* cursor, BOOL deleteIt);
    void CloseWindows(BOOL deleteThem);
    void DropLinks();
    // The cursor of a window; null when none.
    CDalCursor* CursorOfWindow(int window) const;
    int PassToCursor(int window, int event, int32_t a, int32_t b);
    // The table class registers its main cursor (window 0).
    void AdoptMainCursor(CDalCursor* cursor);

    CDalDatabase* m_pDatabase;
    CVaultTable* m_pTable = nullptr;
    CVaultTable* m_pPendingTable = nullptr;
    int m_nQueryState = 1;
    int m_nFlags = 0;
    CDalQuerySpec* m_pQuery = nullptr;
    CDalQuerySpec* m_pPrevious = nullptr;
    CDalQuerySpec* m_pLastGood = nullptr;
    std::vector<CDalCursor*> m_cursors;
    std::map<int, CDalCursor*> m_windows;
    std::set<CDalListLink*> m_links;
    int m_nDetachLinks = 1;
    CDalCursor* m_pMainCursor = nullptr;
    CDalCursor* m_pWindowZeroCursor = nullptr;
    std::vector<CDalListener*> m_listeners;
    int m_nChanged = 1;
};

// A list of one table chosen by its table code: makes and releases that
// table's driver tables and its cursors. The table list classes derive
// from it.
class CDalTableList : public CDalRecordList {
public:
    // Makes the driver table with a window of the page size and the main
    // cursor (window 0), and registers with the table.
    CDalTableList(CDalDatabase* database, int tableCode, BOOL keepPrevious, BOOL keepEmpty, int pageSize, int scrollLow,
                  int scrollHigh, BOOL wholeSet = FALSE);
    ~CDalTableList() override;
    CDalTableList& operator=(const CDalTableList& other);

    int GetKind() const override { return m_nTableCode; }
    CVaultTable* NewTable() override;
    int ReleaseTable(CVaultTable* table) override;
    CDalCursor* CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) override;

private:
    int m_nTableCode;
    int m_nWindowSize;
};
