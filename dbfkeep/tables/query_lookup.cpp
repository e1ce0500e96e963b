/*
 * Serves windows of rows over a result held as a list of record numbers. The moves and window
 * fills place a window's first and last markers on rows of that list, and the fill loops then
 * point the window's cursors at the records those rows name. A fill that meets a deleted record
 * takes it out of the list, which renumbers the rows behind it, so markers and snapshots must be
 * shifted with it. Searching or editing the list first completes any pending sort, because row
 * numbers have no lasting meaning until then. Owner notices about count and position go out only
 * where automatic refresh is on.
 */
#include "tables/query_lookup.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

#include "store/collation.h"
#include "store/progress_reporter.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/status.h"
#include "store/strings.h"
#include "store/table_layout.h"
#include "tables/cursor.h"
#include "tables/query.h"
#include "tables/query_lookup_sort.h"
#include "tables/sort_key.h"
#include "tables/table_base.h"
#include "xbase/index.h"

namespace query_lookup_detail {

// Looks a tag up without letting its absence count as an engine error. The setting belongs to the
// whole engine, so it is put back straight after the call, and an error left by a failed search is
// cleared so that later engine calls do not see it.
xbase::Tag* FindTagQuietly(xbase::IndexFile* index, const char* name) {
    if (index == nullptr || name == nullptr) return nullptr;
    xbase::Settings& settings = index->engine().settings();
    const bool saved = settings.missing_tag_is_error;
    settings.missing_tag_is_error = false;
    xbase::Tag* tag = index->TagByName(name);
    settings.missing_tag_is_error = saved;
    if (tag == nullptr) index->engine().ClearError();
    return tag;
}

// Seeks an id exactly in the record-id tag: 0 with the record number,
// DAL_ERROR without the tag, DAL_NO_MATCH without an exact key, or a mapped
// engine failure.
int SeekId(CDbfTable* table, const char* id, int32_t* recordNumber) {
    CDbfIndexSlot* slot = table != nullptr ? table->GetHandles().index : nullptr;
    xbase::Tag* tag = FindTagQuietly(slot != nullptr ? slot->get() : nullptr, DBF_TAG_RECORD_ID);
    if (tag == nullptr) return DAL_ERROR;
    // The length is bounded because the id need not end in a zero within LENGTH characters. A null
    // or short id yields a key of the wrong size and is answered as no match before the tag is
    // touched.
    const std::string key = id != nullptr ? std::string(id, strnlen(id, CVaultId::LENGTH)) : std::string();
    if (key.size() != CVaultId::LENGTH) return DAL_NO_MATCH;
    const int rc = tag->Seek(key);
    if (rc < 0) return MapEngineError(rc);
    if (rc != xbase::kSeekFound || !tag->HasCurrent()) return DAL_NO_MATCH;
    // Only the leading part is compared, since the tag's key may be longer than the id.
    const std::string found = tag->CurrentKey();
    if (found.compare(0, key.size(), key) != 0) return DAL_NO_MATCH;
    *recordNumber = static_cast<int32_t>(tag->RecordNumber());
    return 0;
}

}  // namespace query_lookup_detail

using query_lookup_detail::SeekId;

CDbfLookup* DbfNewQueryLookup(CDbfTable& table) { return new CDbfQueryLookup(&table, table.GetHandles().data); }

CDbfQueryLookup::CDbfQueryLookup(CDbfTable* table, CDbfDataSlot* dataSlot) : CDbfLookup(table, dataSlot) {}

CDbfQueryLookup::~CDbfQueryLookup() {
    m_snapshots.DeleteAll();
    ClearResult();
    m_windows.clear();
}

// ------------------------------------------------------------------ small helpers

void CDbfQueryLookup::CompleteSort() {
    // Settles the rows of the result whose order was left open. Rows before waitingFrom are
    // already in place; the rest are sorted through an array of indexes and then written into the
    // result. Without a pending sort this costs nothing, so callers may call it freely.
    if (m_pPending == nullptr) return;
    SearchSort& sort = *m_pPending;
    // Deferred keys must exist before the first comparison. Making them also sets waitingFrom to
    // 0, so the sort below then covers the whole order.
    if (sort.deferred) MakeWaitingKeys(sort);
    // Sorts in place: nothing is allocated, so nothing can fail.
    std::sort(sort.order.begin() + static_cast<std::ptrdiff_t>(sort.waitingFrom), sort.order.end(),
              [&sort](uint32_t a, uint32_t b) { return sort.Less(a, b); });
    // The order holds positions in sort.records, not record numbers, and the sorted block begins
    // at row sort.base. With base 10 and waitingFrom 3, order[3] decides which record goes to row
    // 13.
    for (size_t i = sort.waitingFrom; i < sort.order.size(); ++i)
        m_result.SetAt(sort.base + static_cast<int>(i), sort.records[sort.order[i]]);
    m_pPending.reset();
    m_nSortedRows = 0;
}

// Builds the sort keys in one block, sort.length bytes to a record in the sequence of
// sort.records. With a length of 12, the key of the third record starts at byte 24.
void CDbfQueryLookup::MakeWaitingKeys(SearchSort& sort) {
    // Room for every key and the order was taken before the first window.
    const size_t n = sort.records.size();
    sort.bytes.resize(n * sort.length);
    sort.order.resize(n);
    std::iota(sort.order.begin(), sort.order.end(), 0u);
    sort.waitingFrom = 0;
    sort.deferred = false;
    xbase::DataFile* file = m_pDataSlot != nullptr ? m_pDataSlot->get() : nullptr;
    if (file == nullptr) {
        // With no data file all keys are equal, so they express no order, but the sort can still
        // run to its end.
        std::memset(sort.bytes.data(), 0xFF, sort.bytes.size());
        return;
    }
    // The records in record order, read ahead in long spans; one that cannot
    // be read any more goes last (the fill that meets it answers why).
    xbase::Settings& settings = file->engine().settings();
    // Read buffering is an engine-wide setting, so it is saved here and restored after the loop.
    // The read-ahead is dropped before the loop so that keys come from fresh reads, and again
    // afterwards so that later reads do not use the spans gathered here.
    const bool saved = settings.read_buffering;
    settings.read_buffering = true;
    file->DropReadAhead();
    (void)file->RecordCount();  // a count read anew: records another process cut are not read
    for (size_t i = 0; i < n; ++i) {
        uint8_t* key = sort.bytes.data() + i * sort.length;
        if (const uint8_t* record = file->BufferedRecord(sort.records[i]))
            sort.storedKeys.Build(record, key);
        else
            std::memset(key, 0xFF, sort.length);
    }
    file->DropReadAhead();
    settings.read_buffering = saved;
}

// The pending sort has to go together with the rows: completing it later would write to positions
// of a list that has been emptied.
void CDbfQueryLookup::ClearResult() {
    m_pPending.reset();
    m_nSortedRows = 0;
    m_result.RemoveAll();
}

// Searches from the start, so the time grows with the size of the result. The sort is completed
// first because a row found in an unfinished order could change afterwards.
int CDbfQueryLookup::IndexOf(int32_t recordNumber) {
    CompleteSort();
    for (int i = 0; i < Count(); ++i)
        if (m_result[i] == recordNumber) return i;
    return -1;
}

CDbfRowSnapshot* CDbfQueryLookup::FirstMarker(CDbfLookupWindow& w) const {
    return dynamic_cast<CDbfRowSnapshot*>(w.first);
}
CDbfRowSnapshot* CDbfQueryLookup::LastMarker(CDbfLookupWindow& w) const {
    return dynamic_cast<CDbfRowSnapshot*>(w.last);
}

// The row is stored as given, even when it lies outside the result; the record number is then 0.
// In a result of 5 entries, row 5 is kept as 5 with record number 0. Callers that need a row
// within the result must clamp it themselves.
void CDbfQueryLookup::SetMarker(CDbfSnapshot* marker, int row) {
    auto* m = dynamic_cast<CDbfRowSnapshot*>(marker);
    if (m == nullptr) return;
    m->m_nRow = row;
    m->m_nRecordNumber = row >= 0 && row < Count() ? Entry(row) : 0;
}

// Reads the record numbers anew for the rows the markers already hold, for use after the entries
// under them have changed.
void CDbfQueryLookup::NameMarkers(CDbfLookupWindow& w) {
    if (CDbfRowSnapshot* f = FirstMarker(w)) SetMarker(f, f->m_nRow);
    if (CDbfRowSnapshot* l = LastMarker(w)) SetMarker(l, l->m_nRow);
}

// A growing window has no fixed number of rows and so is never full.
bool CDbfQueryLookup::IsFull(const CDbfLookupWindow& w) {
    return !w.growing && w.fill >= static_cast<int>(w.rows.size());
}

// A growing window always shows the result to its end.
int CDbfQueryLookup::FillAnswer(const CDbfLookupWindow& w) {
    if (w.growing) return DAL_PARTIAL;
    return w.fill < static_cast<int>(w.rows.size()) ? DAL_PARTIAL : 0;
}

void CDbfQueryLookup::RowNotice(int kind) {
    if (CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr) owner->SetNeedsRefresh(kind);
}

// Tells the owner the one-based position of the window's first row, or 0 for an empty result: a
// first marker on row 0 is reported as 1. The status does not depend on whether the owner was
// told, and DAL_ABSENT means just that the result is empty.
int CDbfQueryLookup::NotifyPosition(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    const bool tell = owner != nullptr && w->autoRefresh == 1;
    if (Count() == 0) {
        if (tell) owner->AfterDelete(0, 1, window);
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* f = FirstMarker(*w);
    if (tell) owner->AfterDelete((f != nullptr ? f->m_nRow : 0) + 1, 1, window);
    return 0;
}

// Depends on the lookup's own refresh flag, which is separate from the flag each window has for
// its position.
void CDbfQueryLookup::NotifyCount() {
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    if (owner != nullptr && m_nAutoRefresh == 1) owner->LoadPage(Count(), 1);
}

// Turns a deleted record into DAL_RECORD_DELETED, which the fills answer by dropping the entry.
// The check is off while m_nMaintaining is above 0, so window upkeep started by one drop does not
// set off further drops through it.
int CDbfQueryLookup::ShowRecord(CDbfCursor* cursor, int32_t recordNumber) {
    int status = GoToRecord(cursor, recordNumber, 0, 1);
    // Positioning reads any record; one another user deleted is no entry.
    if (status == 0 && m_nMaintaining == 0 && cursor->IsDeleted()) status = DAL_RECORD_DELETED;
    return status;
}

// The pending sort is completed first, since it writes by row number and would overwrite shifted
// entries. Snapshots on the row or behind it move along with their entries: after an insert at row
// 2, a snapshot on row 2 stands on 3 and one on row 1 stays.
void CDbfQueryLookup::InsertEntry(int row, int32_t recordNumber) {
    CompleteSort();
    row = std::clamp(row, 0, Count());
    m_result.InsertAt(row, recordNumber);
    for (CDbfSnapshot* s : m_snapshots)
        if (auto* r = dynamic_cast<CDbfRowSnapshot*>(s); r != nullptr && r->m_nRow >= row) ++r->m_nRow;
}

// The row must lie within the result. Snapshots behind it move back by one, while a snapshot on
// the removed row keeps its row number and so stands where the following entry now is. Its stored
// record number is not changed here.
void CDbfQueryLookup::RemoveEntry(int row) {
    CompleteSort();
    m_result.RemoveAt(row);
    for (CDbfSnapshot* s : m_snapshots)
        if (auto* r = dynamic_cast<CDbfRowSnapshot*>(s); r != nullptr && r->m_nRow > row) --r->m_nRow;
}

// Takes an entry out of the result, then lets the windows follow, then reports the new count. The
// list must shrink first so that the windows are adjusted against the new rows. m_nMaintaining is
// a counter, so nested upkeep does not end the outer one early.
int CDbfQueryLookup::DropEntry(int row, int fillingWindow) {
    RemoveEntry(row);
    ++m_nMaintaining;
    const int status = RemoveFromWindows(row, 1, fillingWindow);
    --m_nMaintaining;
    NotifyCount();
    return status;
}

int CDbfQueryLookup::Progress(int position, unsigned textId) {
    if (m_pProgress == nullptr) return 0;
    if (textId != 0) {
        const CString text = DbfLoadString(textId);
        return m_pProgress->Step(position, text.GetString());
    }
    return m_pProgress->Step(position);
}

// ------------------------------------------------------------------ fills

int CDbfQueryLookup::FillForward(int fromRow, int* fill, int window) {
    // Fills window rows from fromRow down, starting with the entry under the last marker, so the
    // caller must first put that marker on the entry meant for fromRow. With both markers on 4,
    // fromRow 0 and three rows, entries 4, 5 and 6 are shown and the last marker ends on 6.
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (first == nullptr || last == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_PARTIAL;
    }
    int row = std::max(fromRow, 0);
    w->fill = std::min(row, static_cast<int>(w->rows.size()));
    int entry = last->m_nRow;
    int status = 0;
    CDbfKnownCount known(m_pDataSlot);
    // A growing window ignores the row limit and runs to the end of the result. Count() is read on
    // every pass because a drop shortens the result during the loop.
    while ((w->growing || row < static_cast<int>(w->rows.size())) && entry >= 0 && entry < Count()) {
        CDbfCursor* cursor = nullptr;
        status = GetWindowEntry(row, &cursor, window);
        // A row whose cursor stands on no record yet is acceptable, since the next step positions
        // it.
        if (status != 0 && status != DAL_NO_CURRENT_RECORD) break;
        status = ShowRecord(cursor, Entry(entry));
        if (status == DAL_RECORD_DELETED) {
            // Neither row nor entry advances after a drop: the following entry has moved into this
            // place and is tried for the same window row.
            status = DropEntry(entry, window);
            if (status != 0) break;
            continue;
        }
        if (status != 0) break;
        ++row;
        ++entry;
        w->fill = row;
    }
    // A loop that ended on this code stops the fill early but does not count as a failure; the
    // rows shown so far stand.
    if (status == DAL_NO_CURRENT_RECORD) status = 0;
    if (w->fill > 0)
        SetMarker(last, first->m_nRow + w->fill - 1);
    else
        SetMarker(last, first->m_nRow);
    // Same row as before, but drops may have put another entry there, so the record number is read
    // again.
    SetMarker(first, first->m_nRow);
    if (fill != nullptr) *fill = w->fill;
    if (status != 0) return status;
    // Everything from the first marker on went away meanwhile: the window
    // shows the end of the result instead of nothing.
    if (w->fill == 0 && fromRow == 0 && Count() > 0 && first->m_nRow >= Count() && (w->growing || !w->rows.empty())) {
        // MoveLast starts over from row 0 or fills backward from the end, so the first marker is
        // back inside the result and this branch is not entered again from there.
        int skip = 0;
        return MoveLast(&skip, fill, window);
    }
    return FillAnswer(*w);
}

// Fills upward from window row fromRow, which takes the entry under the first marker; that marker
// names the bottom row until the fill is done. With the marker on 9 and fromRow 3, rows 3 to 0
// show entries 9 to 6, and the markers end on 6 and 9.
int CDbfQueryLookup::FillBackward(int fromRow, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (first == nullptr || last == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_PARTIAL;
    }
    fromRow = std::min(fromRow, static_cast<int>(w->rows.size()) - 1);
    w->fill = 0;
    CDbfKnownCount known(m_pDataSlot);
    int entry = std::min(first->m_nRow, Count() - 1);
    for (int row = fromRow; row >= 0;) {
        if (entry < 0) {
            // Entry 0 passed before the window is full.
            int skip = 0;
            // Too few entries lie before the starting one to reach row 0. Filling again from entry
            // 0 downward leaves no gap at the top of the window.
            return MoveFirst(&skip, fill, window);
        }
        CDbfCursor* cursor = nullptr;
        int status = GetWindowEntry(row, &cursor, window);
        if (status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
        status = ShowRecord(cursor, Entry(entry));
        if (status == DAL_RECORD_DELETED) {
            // The rows filled so far stand one entry earlier now.
            if (int dropped = DropEntry(entry, window); dropped != 0) return dropped;
            // If 9 is shown and 8 turns out deleted, the record shown from 9 now has row 8, and
            // the next one to try is 7. The entry therefore steps back while the window row stays,
            // and the marker sums below remain right.
            --entry;
            continue;
        }
        if (status != 0) return status;
        --row;
        --entry;
    }
    w->fill = fromRow + 1;
    SetMarker(first, entry + 1);
    SetMarker(last, entry + 1 + fromRow);
    if (fill != nullptr) *fill = w->fill;
    return FillAnswer(*w);
}

// Puts the last entry that is not deleted into window row 0 and both markers on it, dropping
// deleted entries on the way. The caller's count is lowered by one unless it is 0. If nothing can
// be shown, the fill is 0 and the markers go to row 0. Success is always DAL_PARTIAL, as at most
// one row is filled.
int CDbfQueryLookup::RefillFromEnd(int* count, int* fill, int window) {
    if (count != nullptr && *count != 0) --*count;
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    w->fill = 0;
    CDbfKnownCount known(m_pDataSlot);
    CDbfCursor* cursor = nullptr;
    const int entryStatus = GetWindowEntry(0, &cursor, window);
    if (cursor != nullptr && (entryStatus == 0 || entryStatus == DAL_NO_CURRENT_RECORD)) {
        for (int entry = Count() - 1; entry >= 0; --entry) {
            SetMarker(w->first, entry);
            SetMarker(w->last, entry);
            const int status = ShowRecord(cursor, Entry(entry));
            if (status == 0) {
                w->fill = 1;
                break;
            }
            if (status != DAL_RECORD_DELETED) return status;
            if (int dropped = DropEntry(entry, window); dropped != 0) return dropped;
        }
    }
    if (w->fill == 0) {
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
    }
    if (fill != nullptr) *fill = w->fill;
    return DAL_PARTIAL;
}

// A positive argument is a record number; zero or a negative one is a distance forward from the
// last marker. With that marker on row 6, 0 means entry 6 and -2 means entry 8.
int CDbfQueryLookup::FillRow(CDbfCursor* cursor, int32_t recordNumber, int window) {
    if (cursor == nullptr) return DAL_ERROR;
    // A record asked for by number is read without the deleted check, so this path drops nothing
    // from the result.
    if (recordNumber > 0) return GoToRecord(cursor, recordNumber, 0, 1);
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* last = LastMarker(*w);
    if (last == nullptr) return DAL_NO_RECORD;
    for (;;) {
        // Worked out again on each pass, because a drop can change both the marker and the count.
        // Every repeat has removed an entry, so the loop ends.
        const int entry = last->m_nRow - recordNumber;
        if (entry < 0 || entry >= Count()) return DAL_PARTIAL;
        const int status = ShowRecord(cursor, Entry(entry));
        if (status != DAL_RECORD_DELETED) return status;
        if (int dropped = DropEntry(entry, window); dropped != 0) return dropped;
    }
}

// Shows the result from the first marker on. With resume, the rows already filled are kept and
// only those after them are read; otherwise the window is filled from row 0.
int CDbfQueryLookup::FillWindow(int resume, int notify, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (Count() == 0 || (!w->growing && w->rows.empty()) || first == nullptr || last == nullptr) {
        w->fill = 0;
        if (fill != nullptr) *fill = 0;
        // A window without rows is as full as it can be.
        return Count() == 0 ? DAL_ABSENT : 0;
    }
    // After the result has shrunk, a marker past the end is brought back to the last entry.
    if (first->m_nRow >= Count()) SetMarker(first, Count() - 1);
    int from = 0;
    if (resume && w->fill > 0) {
        from = w->fill;
        // FillForward begins at the last marker, so it must name the entry for the first unfilled
        // row: first on 10 with 4 rows filled gives 14.
        SetMarker(last, first->m_nRow + w->fill);
    } else {
        w->fill = 0;
        SetMarker(last, first->m_nRow);
    }
    const int status = FillForward(from, fill, window);
    // Only negative codes are passed on. Other outcomes are replaced below by the answer drawn
    // from the fill.
    if (status < 0) return status;
    if (notify) {
        if (CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr)
            owner->AfterUnlink(0, w->fill, w->fill, window);
    }
    return FillAnswer(*w);
}

// ------------------------------------------------------------------ moves

int CDbfQueryLookup::MoveFirst(int* skip, int* fill, int window) {
    // Starts the window skip entries from the beginning. The distance is clamped and handed back:
    // with 5 entries, a skip of 9 becomes 4. An empty result resets the window and answers
    // DAL_ABSENT.
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (Count() == 0) {
        if (skip != nullptr) *skip = 0;
        if (fill != nullptr) *fill = 0;
        w->fill = 0;
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        return DAL_ABSENT;
    }
    const int first = std::clamp(skip != nullptr ? *skip : 0, 0, Count() - 1);
    if (skip != nullptr) *skip = first;
    SetMarker(w->first, first);
    // The last marker is what FillForward starts from, so it must be set along with the first.
    SetMarker(w->last, first);
    w->fill = 0;
    const int status = FillForward(0, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MoveLast(int* skip, int* fill, int window) {
    // Shows the end of the result, or a place skip entries before it. With 100 entries, 20 rows
    // and a skip of 5, the bottom row shows entry 94 and the top row 75.
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (Count() == 0) {
        if (skip != nullptr) *skip = 0;
        if (fill != nullptr) *fill = 0;
        w->fill = 0;
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        return DAL_ABSENT;
    }
    const int back = std::clamp(skip != nullptr ? *skip : 0, 0, Count() - 1);
    const int target = Count() - 1 - back;
    const int size = static_cast<int>(w->rows.size());
    int status;
    // Too few entries lie before the target to fill the window backward, so it is filled from
    // entry 0 and skip is recomputed. With 25 entries, 20 rows and a skip of 10 the target is 14;
    // the window shows 0 to 19 and skip becomes 5.
    if (w->growing || target < size) {
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        w->fill = 0;
        status = FillForward(0, fill, window);
        if (skip != nullptr) *skip = w->growing ? 0 : std::max(Count() - size, 0);
    } else {
        // FillBackward takes the first marker as the entry for the bottom row and moves it to the
        // top row when done.
        SetMarker(w->first, target);
        SetMarker(w->last, target);
        status = FillBackward(size - 1, fill, window);
        if (skip != nullptr) *skip = back;
    }
    // Told once the fill has settled where the window starts.
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MoveNext(int* rows, int* fill, int window) {
    // Moves down by a number of rows, or by a page when the number is negative, and hands back the
    // distance moved. Zero changes nothing and reports the present fill.
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int asked = rows != nullptr ? *rows : 0;
    if (Count() == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (asked == 0 || first == nullptr || last == nullptr) {
        if (fill != nullptr) *fill = w->fill;
        if (rows != nullptr) *rows = 0;
        return FillAnswer(*w);
    }
    const int from = first->m_nRow;
    int target;
    // A page starts at the entry after the last one shown; if the end is already showing, the last
    // entry becomes the first row.
    if (asked < 0)
        target = w->fill > 0 && last->m_nRow < Count() - 1 ? last->m_nRow + 1 : Count() - 1;
    else
        target = std::min(from + asked, Count() - 1);
    target = std::max(target, from);
    const int moved = target - from;
    if (rows != nullptr) *rows = moved;
    // Rows that stay visible keep their cursors and move up.
    const int keep = std::max(w->fill - moved, 0);
    // Both rows lie within the fill, which is all a row move checks.
    for (int i = 0; i < moved && i < w->fill && keep > 0; ++i) (void)MoveWindowEntry(0, w->fill, window);
    w->fill = keep;
    SetMarker(first, target);
    // Names the entry for the first row still to be read. With first on 10, five rows filled and a
    // move of 2, the target is 12 and three rows are kept, so reading goes on at entry 15 in row
    // 3.
    SetMarker(last, target + keep);
    const int status = FillForward(keep, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

// Moves up by a number of rows, or by a page when the number is negative. The window is refilled
// from its bottom row, and the distance is measured from where the first marker ends.
int CDbfQueryLookup::MovePrevious(int* rows, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int asked = rows != nullptr ? *rows : 0;
    if (Count() == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (asked == 0 || first == nullptr || last == nullptr || first->m_nRow <= 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = w->fill;
        return FillAnswer(*w);
    }
    const int from = first->m_nRow;
    const int size = static_cast<int>(w->rows.size());
    int status;
    // The move would reach or pass the start, so the window is filled from entry 0 and the old
    // first row is the distance moved.
    if (asked > 0 && asked >= from) {
        int skip = 0;
        status = MoveFirst(&skip, fill, window);
        if (rows != nullptr) *rows = from;
        return status;
    }
    if (size == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_PARTIAL;
    }
    int fromRow;
    if (asked < 0) {
        SetMarker(first, from - 1);
        fromRow = size - 1;
    } else {
        const int unfilled = size - w->fill;
        // Picks the entry for the new bottom row. A full window of five on 20 to 24 moved by 2
        // gets 22 and ends on 18 to 22. If just 20 to 22 are filled at the end of the result, a
        // move of 1 gives 23, capped to 22; four rows are then filled and the window starts on 19.
        SetMarker(first, std::min(last->m_nRow - asked + unfilled, Count() - 1));
        fromRow = std::min(size - 1, asked + w->fill - 1);
    }
    w->fill = 0;
    status = FillBackward(fromRow, fill, window);
    // The distance the window went back, which is less than a page at the start.
    if (rows != nullptr) *rows = from - first->m_nRow;
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

// Makes the given record the first row. If it is not in the result, the window and its markers
// stay as they are.
int CDbfQueryLookup::MoveToRecordNumber(int32_t recordNumber, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int row = IndexOf(recordNumber);
    if (row < 0) {
        if (fill != nullptr) *fill = w->fill;
        return DAL_NO_RECORD;
    }
    SetMarker(w->first, row);
    const int status = FillWindow(0, 0, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MoveToId(const char* id, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int32_t record = 0;
    // The tag covers the table, not the result, so an id can be found here and still end in
    // DAL_NO_RECORD below. When the seek itself fails, the window and fill are left untouched.
    if (int status = SeekId(m_pTable, id, &record); status != 0) return status;
    return MoveToRecordNumber(record, fill, window);
}

int CDbfQueryLookup::MoveToSnapshot(CDbfSnapshot* snapshot, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    auto* s = dynamic_cast<CDbfRowSnapshot*>(snapshot);
    // On entry, fill carries an offset from the snapshot's row, with negative values taken as 0;
    // on return it carries the fill. A snapshot on row 30 with a fill of 4 makes row 34 the first.
    const int offset = fill != nullptr ? std::max(*fill, 0) : 0;
    const int row = s != nullptr ? s->m_nRow + offset : -1;
    if (s == nullptr || row < 0 || row >= Count()) {
        if (fill != nullptr) *fill = w->fill;
        return DAL_NO_RECORD;
    }
    SetMarker(w->first, row);
    const int status = FillWindow(0, 0, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

// ------------------------------------------------------------------ counts, flags and sizes

int CDbfQueryLookup::SetAutoRefresh(int on) {
    m_nAutoRefresh = on;
    if (on == 1) NotifyCount();
    return 0;
}

int CDbfQueryLookup::SetWindowAutoRefresh(int on, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    w->autoRefresh = on;
    // The caller gets the status of the first notice, so switching refresh on over an empty result
    // answers DAL_ABSENT although the flag is set.
    if (on == 1) return NotifyPosition(window);
    return 0;
}

int CDbfQueryLookup::GetCount(int* count, int) {
    // Counts entries of the result, which can include deleted records that no fill has met yet.
    if (count != nullptr) *count = Count();
    return 0;
}

int CDbfQueryLookup::GetPosition(int* position, int window, int) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (Count() == 0) {
        if (position != nullptr) *position = 0;
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* f = FirstMarker(*w);
    if (position != nullptr) *position = (f != nullptr ? f->m_nRow : 0) + 1;
    return 0;
}

int CDbfQueryLookup::SetWindowSize(int size, int* fill, int window) {
    const int status = CDbfLookup::SetWindowSize(size, fill, window);
    // The fill can differ after the size change, so the last marker is derived from it again:
    // first on 10 with 8 rows filled gives 17.
    if (CDbfLookupWindow* w = FindWindow(window); w != nullptr && w->fill > 0)
        if (CDbfRowSnapshot* f = FirstMarker(*w)) SetMarker(w->last, f->m_nRow + w->fill - 1);
    return status;
}

int CDbfQueryLookup::ResizeWindowBy(int delta, int* fill, int window) {
    const int status = CDbfLookup::ResizeWindowBy(delta, fill, window);
    if (CDbfLookupWindow* w = FindWindow(window); w != nullptr && w->fill > 0)
        if (CDbfRowSnapshot* f = FirstMarker(*w)) SetMarker(w->last, f->m_nRow + w->fill - 1);
    return status;
}

// ------------------------------------------------------------------ snapshots

int CDbfQueryLookup::NewSnapshot(CDbfSnapshot** snapshot) {
    // The snapshot belongs to m_snapshots, which deletes it with the lookup and through which
    // inserts and removals keep its row up to date. If adding it to the list fails, it is freed
    // here and the caller's pointer stays null.
    if (snapshot != nullptr) *snapshot = nullptr;
    CDbfRowSnapshot* made = nullptr;
    try {
        made = new CDbfRowSnapshot(this);
        m_snapshots.Add(made);
    } catch (const std::bad_alloc&) {
        delete made;
        return DAL_NO_MEMORY;
    }
    if (snapshot != nullptr) *snapshot = made;
    return 0;
}

namespace {

// The snapshot is written only after the id has been read, so a failure leaves its former place
// intact.
int ReadId(CDbfCursor& cursor, CDbfRowSnapshot& snapshot, int row) {
    CVaultValue id;
    if (int status = cursor.GetFieldValue(FLD_UNIQUE_ID, id); status != 0) return status;
    snapshot.m_nRow = row;
    snapshot.m_nRecordNumber = cursor.GetRecordNumber();
    snapshot.SetId(id.GetIdRef().GetText());
    return 0;
}

}  // namespace

int CDbfQueryLookup::SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    auto* target = dynamic_cast<CDbfRowSnapshot*>(snapshot);
    if (w == nullptr || target == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = nullptr;
    // Unlike in the fills, a window row whose cursor has no current record is a failure here,
    // because the id is read from that very cursor.
    if (int status = GetWindowEntry(row, &cursor, window); status != 0) return status;
    CDbfRowSnapshot* f = FirstMarker(*w);
    return ReadId(*cursor, *target, (f != nullptr ? f->m_nRow : 0) + row);
}

int CDbfQueryLookup::NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    auto* a = dynamic_cast<CDbfRowSnapshot*>(from);
    auto* b = dynamic_cast<CDbfRowSnapshot*>(out);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    // A snapshot standing before the first row leads to row 0.
    const int next = std::max(a->m_nRow + 1, 0);
    if (next >= Count()) return DAL_PARTIAL;
    // A cursor of its own keeps the windows' cursors where they are.
    std::unique_ptr<CDbfCursor> cursor(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = GoToRecord(cursor.get(), Entry(next), 0, 1); status != 0) return status;
    return ReadId(*cursor, *b, next);
}

int CDbfQueryLookup::PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    auto* a = dynamic_cast<CDbfRowSnapshot*>(from);
    auto* b = dynamic_cast<CDbfRowSnapshot*>(out);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    if (a->m_nRow <= 0) return DAL_PARTIAL;
    // The result may have shrunk since the snapshot was set, so the step back is capped at the
    // last entry; an empty result gives -1 and ends in DAL_PARTIAL.
    const int previous = std::min(a->m_nRow - 1, Count() - 1);
    if (previous < 0) return DAL_PARTIAL;
    std::unique_ptr<CDbfCursor> cursor(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = GoToRecord(cursor.get(), Entry(previous), 0, 1); status != 0) return status;
    return ReadId(*cursor, *b, previous);
}

// Goes by the snapshot's record number rather than its row, and hands a cursor on that record to
// the handling for removed records. If the record cannot be reached, that handling is not called.
int CDbfQueryLookup::ExcludeRecord(CDbfSnapshot* snapshot) {
    if (snapshot == nullptr) return DAL_NO_RECORD;
    std::unique_ptr<CDbfCursor> fresh(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (fresh == nullptr) return DAL_NO_MEMORY;
    int status = fresh->GoToRecord(snapshot->GetRecordNumber(), 0);
    if (status == 0) status = OnRecordRemoved(fresh.get());
    return status;
}
