#pragma once
// The lookup of a selection without a query: it starts empty and collects the
// records added through the table's cursors while it is current, one cursor
// each, in joining order. Its windows are ranges over that list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tables/lookup.h"

// One window of the id lookup: a range over the lookup's cursors, with no
// rows of its own. Its fill is the rows in use, lastIndex - firstIndex + 1
// (0 when nothing is shown); it grows while the size is negative.
struct CDbfIdWindow : CDbfLookupWindow {
    int firstIndex = 0;  // index of the first cursor shown
    int lastIndex = 0;   // index of the last cursor shown
    int size = 0;        // rows; negative: grows with the result; 0: no rows
};

class CDbfIdLookup : public CDbfLookup {
public:
    CDbfIdLookup(CDbfTable* table, CDbfDataSlot* dataSlot);
    ~CDbfIdLookup() override;

    [[nodiscard]] int Start(CDbfTable* table, int windowSize, int* count) override;
    [[nodiscard]] int Restrict(CDbfTable* table, CDbfQueryNode* subtree) override;
    [[nodiscard]] int GetWindowEntry(int row, CDbfCursor** cursor, int window) override;
    [[nodiscard]] int MoveFirst(int* skip, int* fill, int window) override;
    [[nodiscard]] int MoveLast(int* skip, int* fill, int window) override;
    [[nodiscard]] int MoveNext(int* rows, int* fill, int window) override;
    [[nodiscard]] int MovePrevious(int* rows, int* fill, int window) override;
    [[nodiscard]] int MoveToId(const char* id, int* offset, int window) override;
    [[nodiscard]] int MoveToRecordNumber(int32_t recordNumber, int* offset, int window) override;
    [[nodiscard]] int MoveToSnapshot(CDbfSnapshot* snapshot, int* offset, int window) override;
    [[nodiscard]] int SetAutoRefresh(int on) override;
    [[nodiscard]] int SetWindowAutoRefresh(int on, int window) override;
    [[nodiscard]] int GetCount(int* count, int quick) override;
    [[nodiscard]] int GetPosition(int* position, int window, int quick) override;
    [[nodiscard]] int SetWindowSize(int size, int* fill, int window) override;
    [[nodiscard]] int GetWindowSize(int window) override;
    [[nodiscard]] int ResizeWindowBy(int delta, int* fill, int window) override;
    [[nodiscard]] int SetWindowFill(int fill, int window) override;
    [[nodiscard]] int OnRecordAdded(CDbfCursor* cursor) override;
    [[nodiscard]] int OnRecordRemoved(CDbfCursor* cursor) override;
    [[nodiscard]] int OnRecordChanged(CDbfCursor* cursor) override;
    [[nodiscard]] int ExcludeRecord(CDbfSnapshot* snapshot) override;
    [[nodiscard]] int FillWindow(int resume, int notify, int* fill, int window) override;
    [[nodiscard]] int NewSnapshot(CDbfSnapshot** snapshot) override;
    [[nodiscard]] int SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) override;
    [[nodiscard]] int NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) override;
    [[nodiscard]] int PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) override;
    bool HoldsCursor(const CDbfCursor* cursor) const override;

    // The id lookup's own window operations.
    [[nodiscard]] virtual int SetWindowRecordSize(int size, int unused, int* fill, int window);
    [[nodiscard]] virtual int ResizeWindowRecord(int delta, int unused, int* fill, int window);
    [[nodiscard]] virtual int AddWindowAndShowFirst(int* window, int size, int* fill);

    int GetCursorCount() const { return static_cast<int>(m_cursors.size()); }
    CDbfCursor* CursorAt(int index) const { return m_cursors.at(static_cast<size_t>(index)); }
    const CDbfIdWindow* FindRecord(int window) const;

private:
    CDbfIdWindow* Record(int window);
    int Count() const { return static_cast<int>(m_cursors.size()); }
    // Lays the window out from its first index and size.
    void Layout(CDbfIdWindow& record);
    [[nodiscard]] int ShowFrom(int first, int* offset, int window);
    [[nodiscard]] int NotifyPosition(int window);
    void NotifyCount();
    [[nodiscard]] int FillSnapshot(CDbfRowSnapshot& snapshot, int index);
    [[nodiscard]] int MakeWindow(int size, std::unique_ptr<CDbfLookupWindow>* made) override;

    std::vector<CDbfCursor*> m_cursors;
};
