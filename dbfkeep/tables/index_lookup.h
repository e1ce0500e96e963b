#pragma once
// The index lookup: a selection whose sort order an index tag serves. It never
// builds its result: it keeps two key bounds on the tag and fills windows
// straight from the index, entry by entry, asking the table which records
// belong. The count and the window positions are open at first and settled
// later, in bounded steps, through the lookup result cache; changes to
// records are folded into the open windows without a new scan.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/cursor.h"
#include "tables/lookup.h"
#include "tables/lookup_cache.h"
#include "tables/query.h"
#include "tables/recno.h"

namespace xbase {
class Tag;
class IndexFile;
}  // namespace xbase

inline constexpr int INDEX_COUNT_UNKNOWN = -9999999;
inline constexpr int32_t INDEX_HIGH_RECORD = 1000000000;

// A position in an index lookup: key text and record number in scan order.
class CDbfKeySnapshot : public CDbfSnapshot {
public:
    CDbfKeySnapshot(CDbfLookup* owner, int direction) : CDbfSnapshot(owner), m_nDirection(direction) {}

    [[nodiscard]] int Clone(CDbfSnapshot** out) override;
    [[nodiscard]] int Assign(CDbfSnapshot& other) override;
    [[nodiscard]] int Compare(CDbfSnapshot& other) override;
    int32_t GetRecordNumber() override { return m_nRecordNumber; }

    void Set(const std::string& key, int32_t recordNumber) {
        m_key = key;
        m_nRecordNumber = recordNumber;
    }

    int m_nDirection = 1;
    std::string m_key;
    int32_t m_nRecordNumber = 0;
};

class CDbfIndexLookup : public CDbfLookup {
public:
    explicit CDbfIndexLookup(CDbfTable& table);
    ~CDbfIndexLookup() override;

    [[nodiscard]] int Start(CDbfTable* table, int windowSize, int* count) override;
    [[nodiscard]] int Restrict(CDbfTable* table, CDbfQueryNode* subtree) override;
    [[nodiscard]] int RefreshTag() override;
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
    [[nodiscard]] int FetchStep(CDbfLookupCacheItem* item) override;
    [[nodiscard]] int OnTableChanged() override;
    [[nodiscard]] int SetWindowSize(int size, int* fill, int window) override;
    [[nodiscard]] int ResizeWindowBy(int delta, int* fill, int window) override;
    [[nodiscard]] int OnRecordAdded(CDbfCursor* cursor) override;
    [[nodiscard]] int OnRecordRemoved(CDbfCursor* cursor) override;
    [[nodiscard]] int OnRecordChanged(CDbfCursor* cursor) override;
    [[nodiscard]] int ExcludeRecord(CDbfSnapshot* snapshot) override;
    [[nodiscard]] int IsExcludedRecord(int32_t recordNumber, int spareCurrent) override;
    [[nodiscard]] int FillWindow(int resume, int notify, int* fill, int window) override;
    [[nodiscard]] int NewSnapshot(CDbfSnapshot** snapshot) override;
    [[nodiscard]] int SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) override;
    [[nodiscard]] int NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) override;
    [[nodiscard]] int PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) override;
    bool HoldsCursor(const CDbfCursor* cursor) const override;

    // What tests and the table read of the lookup.
    const CDbfKeySnapshot& GetStartSnapshot() const { return m_start; }
    const CDbfKeySnapshot& GetEndSnapshot() const { return m_end; }
    int GetCountValue() const { return m_nCount; }
    int GetCounted() const { return m_nCounted; }
    int GetDirection() const { return m_nDirection; }
    int GetSortFieldLength() const { return m_nSortFieldLength; }
    const std::string& GetTagName() const { return m_tagName; }

    // Helpers (public for the tests of the range).
    [[nodiscard]] int NarrowRange(CDbfCriteriaHolder& criteria, const CVaultSortOrder& order, CDbfSchema& schema);
    bool KeyInRange(std::string_view key, int32_t recordNumber) const;

private:
    xbase::Tag* Tag();
    CDbfLookupCache* Cache() const;
    CDbfCursor* Temp();
    CDbfKeySnapshot& Low() { return m_nDirection == 1 ? m_start : m_end; }
    CDbfKeySnapshot& High() { return m_nDirection == 1 ? m_end : m_start; }
    const CDbfKeySnapshot& Low() const { return m_nDirection == 1 ? m_start : m_end; }
    const CDbfKeySnapshot& High() const { return m_nDirection == 1 ? m_end : m_start; }
    bool BoundsOpen() const;
    std::string CutKey(const std::string& key) const;
    std::string_view CutKeyView(std::string_view key) const;
    std::string EntryKey(const std::string& key) const;

    // Tag positioning and reading.
    bool IsInRange();
    [[nodiscard]] int PositionAt(const CDbfKeySnapshot& snapshot);
    [[nodiscard]] int PositionAfter(const CDbfKeySnapshot& snapshot, int* status);
    // True when one step back from the tag's entry lands on the snapshot's
    // entry: the tag is then where PositionAfter would put it, found, without
    // a seek (a window's next fill, where the last one left the tag). Any
    // other answer leaves the tag for PositionAfter to place.
    bool BackOnto(const CDbfKeySnapshot& snapshot);
    void ReadPosition(CDbfSnapshot& snapshot);
    bool Read(std::string& key, int32_t& recordNumber);
    // Read, when the current entry lies in the range (IsInRange with one key read).
    bool ReadInRange(std::string& key, int32_t& recordNumber);
    // False at either end, and on a failed step, whose engine error is kept
    // for the operation to answer (a damaged index) rather than an end.
    bool Step(int direction);
    // The operation's status, or the error of a step that failed in it.
    int Checked(int status);
    int EndOrFailure() { return Checked(DAL_PARTIAL); }
    bool Forward() { return Step(m_nDirection); }
    bool Back() { return Step(-m_nDirection); }
    bool Accept(int32_t recordNumber, const std::string& key, CDbfCursor* cursor, int recheck = 0);
    bool AcceptCurrent(CDbfCursor* cursor);
    // In scan order: negative when (ka, ra) comes first.
    [[nodiscard]] int CompareEntries(const std::string& ka, int32_t ra, const std::string& kb, int32_t rb) const;
    [[nodiscard]] int EvaluateKey(CDbfCursor* cursor, std::string& key);

    // Moves and fills.
    [[nodiscard]] int UpdateWindowSnapshots(int window);
    // MoveNext and MovePrevious: the same answers, filling one way or the other.
    [[nodiscard]] int MoveBy(int* rows, int* fill, bool forward, int window);
    [[nodiscard]] int MoveFirstRows(int* skip, int* fill, int window);
    [[nodiscard]] int MoveLastRows(int* skip, int* fill, int window);
    [[nodiscard]] int FillWindowRows(int resume, int notify, int* fill, int window);
    [[nodiscard]] int MoveToRecordNumberRows(int32_t recordNumber, int* fill, int window);
    [[nodiscard]] int FillForward(int* skip, int* fill, bool fromStart, int window);
    [[nodiscard]] int FinishFill(int k, bool fromStart, int window);
    [[nodiscard]] int FinishAtEnd(int* skip, int* fill, int window);
    [[nodiscard]] int FillBackward(int* skip, int* fill, bool fromEnd, int window);
    [[nodiscard]] int ReloadFromStart(int* skip, int* fill, int a, int window);
    [[nodiscard]] int PositionWindowAtRecord(int* rows, int window, CDbfCursor* cursor);
    [[nodiscard]] int FindAccepted(CDbfKeySnapshot* out, int direction);
    void MakeCountFinal(int count);

    // Counts and positions.
    void SetTrackedPosition(int position, int window);
    void ShiftWindowPosition(int delta, int window);
    void NotifyPosition(int window);
    void NotifyCount();
    [[nodiscard]] int QuickCount(CDbfLookupCacheItem* item);
    [[nodiscard]] int QuickPosition(CDbfLookupCacheItem* item, int* position);
    [[nodiscard]] int PrivateCorrection(int64_t* privateCount, int64_t* own);
    bool RangeDecides();
    [[nodiscard]] int RangeOrdinals(int64_t* first, int64_t* last);
    [[nodiscard]] int NeedsFilterScan();
    void RememberMatches(CDbfRecNoArray& matches);
    [[nodiscard]] int AddItem(const std::string& key, int32_t recordNumber, int window, int mode);
    [[nodiscard]] int ExactCount();
    [[nodiscard]] int LocateInWindow(int oldRow, const std::string& key, int32_t recordNumber, int window);
    bool IsInWindowRange(const std::string& key, int32_t recordNumber, int window);
    [[nodiscard]] int LoadRow(CDbfCursor* row, int32_t recordNumber, int window, int lookBack);
    [[nodiscard]] int FindRow(CDbfLookupWindow& w, int32_t recordNumber) const;
    void SetRefreshPending0(int value);
    [[nodiscard]] int RowKey(CDbfLookupWindow& w, int row, std::string& key, int32_t& recordNumber);

    // The rows a fill accepts, in window order, each with its entry and
    // whether it waits for its record: their records are read together (in
    // record order, neighbours in one read) when the fill ends or the list
    // grows long, and only then does the window's last snapshot move on.
    struct AcceptedRow {
        CDbfCursor* row = nullptr;
        int32_t recordNumber = 0;
        int windowRow = 0;
        bool load = false;
    };
    void AddAcceptedRow(CDbfCursor* row, const std::string& key, int32_t recordNumber, int windowRow, bool load);
    // Reads the accepted rows' records. On a failure the window ends before
    // the first row (in window order) whose record could not be read, and
    // the status is handed back, as when each row was read on acceptance.
    [[nodiscard]] int LoadAcceptedRows(CDbfLookupWindow& w, int* fill, int window);

    std::vector<AcceptedRow> m_accepted;
    std::vector<std::string> m_acceptedKeys;  // kept with their capacity
    size_t m_nAccepted = 0;
    std::vector<CDbfCursor::RecordLoad> m_loads;
    std::vector<uint8_t> m_loadBuffer;

    CDbfKeySnapshot m_start;
    CDbfKeySnapshot m_end;
    int m_nSortFieldLength = 0;
    int m_nCount = INDEX_COUNT_UNKNOWN;
    int m_nCounted = 0;
    CDbfRecNoArray m_excluded;
    int m_nStepFailure = 0;  // the engine error of a step that failed
    int m_nDirection = 1;

    std::string m_tagName;
    xbase::IndexFile* m_pTagFile = nullptr;
    xbase::Tag* m_pTag = nullptr;
    bool m_bSeparator = false;
    size_t m_nKeyLength = 0;
    std::unique_ptr<CDbfCursor> m_pTemp;
    std::string m_maximal;
    std::string m_probeKey;  // IsInRange's key, kept with its capacity
};

// A new index lookup of the table (the table base's maker for index lookups).
CDbfLookup* DbfNewIndexLookup(CDbfTable& table);
