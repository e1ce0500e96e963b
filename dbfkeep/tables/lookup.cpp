/*
 * Manages the row windows and position snapshots that a lookup hands out. A window is a slot of
 * m_windows, addressed by its index, and owns its cursors: the first fill of them are the rows in
 * use, the rest are spares. Windows are made by AddWindow, and calls on a number with no window
 * behind it answer DAL_NO_RECORD. Size changes open or delete cursors and may then go on to
 * FillWindow or MoveFirst to load records. Snapshots stay on the lookup's own list until they are
 * released, detached or deleted along with the lookup.
 */
#include "tables/lookup.h"

#include <algorithm>
#include <cstring>

#include "store/schema.h"
#include "tables/cursor.h"
#include "tables/table_base.h"
#include "win32/win32.h"

namespace {

// Raised before it is used, so the first lookup gets serial 1 and GetLookupSerial can answer 0 for
// a snapshot without an owner.
int g_nLookupCounter = 0;

}  // namespace

// ------------------------------------------------------------------ snapshots

CDbfSnapshot::CDbfSnapshot(CDbfLookup* owner) : m_pOwner(owner) { SetId(CVaultId::s_pszNull); }

// Ids are kept at a fixed width: a shorter text is padded with blanks, a longer one is cut at
// LENGTH, and null gives all blanks. The terminator sits at index LENGTH, outside the padding.
void CDbfSnapshot::SetId(const char* text) {
    std::memset(m_szId, ' ', CVaultId::LENGTH);
    if (text != nullptr) std::memcpy(m_szId, text, strnlen(text, CVaultId::LENGTH));
    m_szId[CVaultId::LENGTH] = 0;
}

// Clone works on CDbfSnapshot pointers, so the copy goes through a local one and reaches the
// caller only on success; after a failed clone *out stays null.
int CDbfSnapshot::CopySnapshot(CVaultSnapshot** out) {
    if (out == nullptr) return DAL_ERROR;
    *out = nullptr;
    CDbfSnapshot* copy = nullptr;
    const int status = Clone(&copy);
    if (status == 0) *out = copy;
    return status;
}

// A null or a snapshot of another family fails the cast and gives DAL_NO_RECORD, with this
// snapshot unchanged.
int CDbfSnapshot::AssignSnapshot(CVaultSnapshot* other) {
    auto* from = dynamic_cast<CDbfSnapshot*>(other);
    return from != nullptr ? Assign(*from) : DAL_NO_RECORD;
}

// A result of 0 means either equal positions or a snapshot that cannot be compared with this one.
int CDbfSnapshot::CompareSnapshot(CVaultSnapshot* other) {
    auto* with = dynamic_cast<CDbfSnapshot*>(other);
    return with != nullptr ? Compare(*with) : 0;
}

int CDbfSnapshot::GetLookupSerial() { return m_pOwner != nullptr ? m_pOwner->GetSerial() : 0; }

// The buffer must hold LENGTH + 1 bytes. The returned size counts the terminator too.
int CDbfSnapshot::GetId(char* buffer) {
    std::memcpy(buffer, m_szId, CVaultId::LENGTH + 1);
    return CVaultId::LENGTH + 1;
}

CDbfRowSnapshot::CDbfRowSnapshot(CDbfLookup* owner) : CDbfSnapshot(owner) {}

CDbfRowSnapshot::~CDbfRowSnapshot() {
    m_nRow = -1;
    m_nRecordNumber = -1;
}

// The copy comes from the owner's NewSnapshot, which puts it on the owner's list; a snapshot
// without an owner therefore cannot be cloned and gives DAL_NO_MEMORY.
int CDbfRowSnapshot::Clone(CDbfSnapshot** out) {
    *out = nullptr;
    CDbfSnapshot* made = nullptr;
    if (m_pOwner == nullptr || m_pOwner->NewSnapshot(&made) != DAL_OK || made == nullptr) return DAL_NO_MEMORY;
    // Not checked: the new snapshot is handed out even if it could not take the position.
    (void)made->Assign(*this);
    *out = made;
    return DAL_OK;
}

// Record number and id are taken from any kind of snapshot, but the row only from another row
// snapshot; otherwise the present row stays.
int CDbfRowSnapshot::Assign(CDbfSnapshot& other) {
    if (auto* row = dynamic_cast<CDbfRowSnapshot*>(&other)) m_nRow = row->m_nRow;
    m_nRecordNumber = other.GetRecordNumber();
    char id[CVaultId::LENGTH + 1];
    other.GetId(id);
    SetId(id);
    return DAL_OK;
}

// The sign gives the order: row 3 against row 7 yields -4, so this one comes first.
int CDbfRowSnapshot::Compare(CDbfSnapshot& other) {
    auto* row = dynamic_cast<CDbfRowSnapshot*>(&other);
    return row != nullptr ? m_nRow - row->m_nRow : 0;
}

// Takes the pointer off the list without deleting the snapshot, so ownership passes to the caller.
// DetachSnapshot relies on this.
bool CDbfSnapshotList::Remove(CDbfSnapshot* snapshot) {
    auto it = std::find(m_items.begin(), m_items.end(), snapshot);
    if (it == m_items.end()) return false;
    m_items.erase(it);
    return true;
}

bool CDbfSnapshotList::Contains(const CDbfSnapshot* snapshot) const {
    return std::find(m_items.begin(), m_items.end(), snapshot) != m_items.end();
}

void CDbfSnapshotList::DeleteAll() {
    for (CDbfSnapshot* snapshot : m_items) delete snapshot;
    m_items.clear();
}

// The first and last snapshots were detached from the lookup's list when the window was made, so
// the window is the one to delete them.
CDbfLookupWindow::~CDbfLookupWindow() {
    for (CDbfCursor* cursor : rows) delete cursor;
    delete first;
    delete last;
}

// ------------------------------------------------------------------ lookup

CDbfLookup::CDbfLookup(CDbfTable* table, CDbfDataSlot* dataSlot) : m_pTable(table), m_pDataSlot(dataSlot) {
    CDbfSchema* schema = table != nullptr ? table->GetSchema() : nullptr;
    // Stays null when the schema is missing or its services are of another kind, which is why
    // RemoveWindow tests it before use.
    m_pServices = schema != nullptr ? dynamic_cast<CDbfTableServices*>(schema->GetServices()) : nullptr;
    m_pProgress = m_pServices != nullptr ? m_pServices->progress : nullptr;
    m_nSerial = ++g_nLookupCounter;
}

// Window snapshots go with their windows and the listed ones with DeleteAll; no snapshot belongs
// to both, so each is deleted once.
CDbfLookup::~CDbfLookup() {
    m_windows.clear();
    m_snapshots.DeleteAll();
}

// These defaults suit lookups without the feature: they do nothing and leave the output arguments
// unwritten. StartDuplicates alone reports DAL_NOT_FOUND instead of 0.
int CDbfLookup::StartFromIds(CDbfTable*, const CVaultIdArray&, int, int*) { return 0; }
int CDbfLookup::StartFromRecords(CDbfTable*, std::vector<int32_t>&, int, int*) { return 0; }
int CDbfLookup::StartDuplicates(int, int*) { return DAL_NOT_FOUND; }
int CDbfLookup::StartFromRecordsGrowing(CDbfTable*, std::vector<int32_t>&, int, int*) { return 0; }
int CDbfLookup::RefreshTag() { return 0; }
int CDbfLookup::FetchStep(CDbfLookupCacheItem*) { return 0; }
int CDbfLookup::OnTableChanged() { return 0; }
int CDbfLookup::IsExcludedRecord(int32_t, int) { return 0; }

// Spare rows beyond the fill count as held too. Removed windows leave empty slots, which are
// skipped.
bool CDbfLookup::HoldsCursor(const CDbfCursor* cursor) const {
    for (const auto& window : m_windows) {
        if (window == nullptr) continue;
        if (std::find(window->rows.begin(), window->rows.end(), cursor) != window->rows.end()) return true;
    }
    return false;
}

// Gives null both for a number out of range and for the slot of a removed window, so one null test
// covers both.
CDbfLookupWindow* CDbfLookup::FindWindow(int window) const {
    if (window < 0 || window >= static_cast<int>(m_windows.size())) return nullptr;
    return m_windows[static_cast<size_t>(window)].get();
}

// New rows are spares, as fill is not raised. If a cursor cannot be opened, the rows added before
// it stay in the window.
int CDbfLookup::AddRows(CDbfLookupWindow& window, int count) {
    for (int i = 0; i < count; ++i) {
        CDbfCursor* cursor = m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr;
        if (cursor == nullptr) return DAL_NO_MEMORY;
        window.rows.push_back(cursor);
    }
    return 0;
}

// Deletes from the back down to the given row, so the kept rows hold their places. Fill is lowered
// with them, as it must never exceed the row count.
void CDbfLookup::DeleteRowsFrom(CDbfLookupWindow& window, int from) {
    from = std::max(from, 0);
    while (static_cast<int>(window.rows.size()) > from) {
        delete window.rows.back();
        window.rows.pop_back();
    }
    window.fill = std::min(window.fill, static_cast<int>(window.rows.size()));
}

// A negative size turns the window into a growing one and keeps its rows. Any other size is exact:
// with 10 rows, 4 deletes the last six and 12 opens two more.
int CDbfLookup::SetRowCount(CDbfLookupWindow& window, int size) {
    if (size < 0) {
        window.growing = 1;
        return 0;
    }
    window.growing = 0;
    const int rows = static_cast<int>(window.rows.size());
    if (size < rows) {
        DeleteRowsFrom(window, size);
        return 0;
    }
    return AddRows(window, size - rows);
}

int CDbfLookup::MakeWindow(int size, std::unique_ptr<CDbfLookupWindow>* out) {
    std::unique_ptr<CDbfLookupWindow> made;
    try {
        made = std::make_unique<CDbfLookupWindow>();
    } catch (const std::bad_alloc&) {
        return DAL_NO_MEMORY;
    }
    // The first and last snapshots are clones of a snapshot of this lookup,
    // kept by the window rather than by the lookup.
    bool ready = false;
    CDbfSnapshot* temporary = nullptr;
    if (NewSnapshot(&temporary) == DAL_OK && temporary != nullptr) {
        CDbfSnapshot* first = nullptr;
        CDbfSnapshot* last = nullptr;
        // Each clone lands on the lookup's list and has to be detached before the window takes it
        // over, or both would delete it.
        const bool cloned = temporary->Clone(&first) == DAL_OK && temporary->Clone(&last) == DAL_OK;
        if (cloned && DetachSnapshot(first) == DAL_OK && DetachSnapshot(last) == DAL_OK) {
            made->first = first;
            made->last = last;
            ready = true;
        } else {
            // A clone still on the list is deleted by ReleaseSnapshot. One already detached is
            // unknown there and has to be deleted directly.
            if (first != nullptr && ReleaseSnapshot(first) != DAL_OK) delete first;
            if (last != nullptr && ReleaseSnapshot(last) != DAL_OK) delete last;
        }
        // The temporary snapshot is this lookup's own, made just above.
        (void)ReleaseSnapshot(temporary);
    }
    if (ready) {
        // On failure the unique_ptr frees the unfinished window together with its snapshots and
        // the rows opened so far.
        if (int status = SetRowCount(*made, size); status != 0) return status;
    }
    *out = std::move(made);
    return 0;
}

// The new window goes at the end, and its index is the number callers use from then on. On failure
// the number stays -1 and no slot is added.
int CDbfLookup::AddWindow(int* window, int size) {
    if (window != nullptr) *window = -1;
    std::unique_ptr<CDbfLookupWindow> made;
    if (int status = MakeWindow(size, &made); status != 0) return status;
    made->position = -1;
    made->offset = 0;
    made->autoRefresh = 0;
    m_windows.push_back(std::move(made));
    if (window != nullptr) *window = static_cast<int>(m_windows.size()) - 1;
    return 0;
}

int CDbfLookup::IsWindowGrowing(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    return w != nullptr ? w->growing : DAL_NO_RECORD;
}

// The slot is emptied rather than erased, so the other windows keep their numbers. Only empty
// slots at the end are dropped, down to one: of windows 0, 1 and 2, removing 1 leaves 2 in place,
// and removing 2 afterwards drops both slots.
int CDbfLookup::RemoveWindow(int window) {
    if (FindWindow(window) == nullptr) return DAL_NO_RECORD;
    m_windows[static_cast<size_t>(window)].reset();
    while (m_windows.size() > 1 && m_windows.back() == nullptr) m_windows.pop_back();
    if (m_pServices != nullptr) m_pServices->DropLookupCacheItem(m_pTable, window);
    return 0;
}

int CDbfLookup::GetWindowEntry(int row, CDbfCursor** cursor, int window) {
    if (cursor != nullptr) *cursor = nullptr;
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int rows = static_cast<int>(w->rows.size());
    // Asking a growing window for the row just past its end adds five rows: with 10 rows, row 10
    // makes it 15 and returns 0, although the row is not filled yet. Row 11 would have been
    // refused.
    if (w->growing && row == rows) {
        if (int status = AddRows(*w, 5); status != 0) return status;
        if (cursor != nullptr) *cursor = w->rows[static_cast<size_t>(row)];
        return 0;
    }
    if (row < 0 || row >= rows) return DAL_NO_RECORD;
    if (cursor != nullptr) *cursor = w->rows[static_cast<size_t>(row)];
    // A spare row still hands out its cursor, and the status tells the caller that it holds no
    // current record.
    return row < w->fill ? 0 : DAL_NO_CURRENT_RECORD;
}

// The target is the gap before row to, counted before the move, and to == fill means the end of
// the filled rows.
int CDbfLookup::MoveWindowEntry(int from, int to, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (from < 0 || from >= w->fill || to < 0 || to > w->fill) return DAL_NO_RECORD;
    CDbfCursor* cursor = w->rows[static_cast<size_t>(from)];
    w->rows.erase(w->rows.begin() + from);
    // Erasing the row shifts those behind it down by one. With five filled rows, moving 1 to 4
    // inserts at index 3, just before the row that was at 4.
    int target = to > from ? to - 1 : to;
    if (to == w->fill) target = w->fill - 1;
    w->rows.insert(w->rows.begin() + target, cursor);
    return 0;
}

// Shrinking only drops rows and reports the fill left. A size that is equal or larger loads
// records, but only when the caller passes fill; a negative size makes the window growing and
// starts again from the first record.
int CDbfLookup::SetWindowSize(int size, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int before = static_cast<int>(w->rows.size());
    if (int status = SetRowCount(*w, size); status != 0) return status;
    if (size < 0 && fill != nullptr) {
        int skip = 0;
        return MoveFirst(&skip, fill, window);
    }
    if (static_cast<int>(w->rows.size()) >= before) {
        if (fill == nullptr) return 0;
        // The first argument tells whether the window had any rows before the change.
        return FillWindow(before > 0 ? 1 : 0, 0, fill, window);
    }
    if (fill != nullptr) *fill = w->fill;
    return 0;
}

// The size is a total, not an increment, and only growing windows are extended; for others, or
// when there are enough rows already, this does nothing and returns 0.
int CDbfLookup::ExtendWindow(int size, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int rows = static_cast<int>(w->rows.size());
    if (!w->growing || rows >= size) return 0;
    return AddRows(*w, size - rows);
}

int CDbfLookup::GetWindowSize(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    return w != nullptr ? static_cast<int>(w->rows.size()) : DAL_NO_RECORD;
}

int CDbfLookup::ResizeWindowBy(int delta, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (delta < 0) {
        // A delta larger than the window gives a negative start, which DeleteRowsFrom takes as 0
        // and so empties the window.
        DeleteRowsFrom(*w, static_cast<int>(w->rows.size()) + delta);
    } else if (delta > 0) {
        if (int status = AddRows(*w, delta); status != 0) return status;
        return FillWindow(1, 0, fill, window);
    }
    if (fill != nullptr) *fill = w->fill;
    return 0;
}

// Brings the rows into the order of the given record numbers and moves unmatched rows behind them
// as spares. Rows holding 5, 7 and 9 with the list 9, 5 become 9, 5, 7 with a fill of 2. No cursor
// is opened or deleted.
int CDbfLookup::ReorderWindow(const std::vector<int32_t>& records, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (w->rows.empty()) return 0;
    std::vector<CDbfCursor*> front;
    std::vector<bool> used(w->rows.size(), false);
    for (int32_t record : records) {
        for (size_t i = 0; i < w->rows.size(); ++i) {
            // The used mark lets a row match only once, so a number listed twice needs two rows
            // holding it, and no cursor can appear twice in the result.
            if (!used[i] && w->rows[i]->GetRecordNumber() == record) {
                used[i] = true;
                front.push_back(w->rows[i]);
                break;
            }
        }
    }
    const int matched = static_cast<int>(front.size());
    for (size_t i = 0; i < w->rows.size(); ++i)
        if (!used[i]) front.push_back(w->rows[i]);
    w->rows = std::move(front);
    w->fill = matched;
    return 0;
}

// Declares the window variable and returns from the calling method if there is none, so it has to
// stand as a statement of its own in the method body. The getters return that status through the
// same int as their value.
#define DBF_WINDOW_OR_FAIL(w, window)         \
    CDbfLookupWindow* w = FindWindow(window); \
    if (w == nullptr) return DAL_NO_RECORD

int CDbfLookup::GetWindowFill(int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    return w->fill;
}
int CDbfLookup::SetWindowFill(int fill, int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    // Clamped so that the fill never reaches past the rows: with 8 rows, a fill of 12 becomes 8.
    w->fill = std::clamp(fill, 0, static_cast<int>(w->rows.size()));
    return 0;
}
int CDbfLookup::GetWindowPosition(int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    return w->position;
}
int CDbfLookup::SetWindowPosition(int position, int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    w->position = position;
    return 0;
}
int CDbfLookup::AddWindowPosition(int delta, int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    w->position += delta;
    return 0;
}
int CDbfLookup::GetWindowOffset(int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    return w->offset;
}
int CDbfLookup::SetWindowOffset(int value, int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    w->offset = value;
    return 0;
}
int CDbfLookup::AddWindowOffset(int delta, int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    w->offset += delta;
    return 0;
}
int CDbfLookup::SetRefreshPending(int value, int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    w->refreshPending = value;
    return 0;
}
int CDbfLookup::GetRefreshPending(int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    return w->refreshPending;
}
int CDbfLookup::GetWindowAutoRefresh(int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    return w->autoRefresh;
}
int CDbfLookup::SetWindowAutoRefreshFlag(int value, int window) {
    DBF_WINDOW_OR_FAIL(w, window);
    w->autoRefresh = value;
    return 0;
}

#undef DBF_WINDOW_OR_FAIL

// Only snapshots on this lookup's list are deleted. For any other the answer is DAL_NO_RECORD and
// it stays with its owner, which MakeWindow uses to tell detached clones apart.
int CDbfLookup::ReleaseSnapshot(CDbfSnapshot* snapshot) {
    if (!m_snapshots.Remove(snapshot)) return DAL_NO_RECORD;
    delete snapshot;
    return 0;
}

int CDbfLookup::DetachSnapshot(CDbfSnapshot* snapshot) { return m_snapshots.Remove(snapshot) ? 0 : DAL_NO_RECORD; }

// Only a locked record is tried again, once and only if retry is set, after blocking the thread
// for half a second. Any other status is returned at once.
int CDbfLookup::GoToRecord(CDbfCursor* cursor, int32_t recordNumber, int lock, int retry) {
    if (cursor == nullptr) return DAL_ERROR;
    int status = cursor->GoToRecord(recordNumber, lock);
    if (status == DAL_RECORD_LOCKED && retry) {
        Sleep(500);
        status = cursor->GoToRecord(recordNumber, lock);
    }
    return status;
}
