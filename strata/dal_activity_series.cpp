// The activity cursors: the plain one, and the series cursor that in
// whole-set mode expands each row of its window into the record objects of
// the occurrences within the list's date range, keeping one run of record
// objects per row in step with the driver's notifications.
#include <algorithm>

#include "strata/dal_activity_list.h"
#include "strata/dal_callback.h"
#include "strata/dal_codes.h"

namespace {

constexpr int64_t kDay = 86400;

}  // namespace

// ------------------------------------------------------------------ plain cursor

CActivityCursor::CActivityCursor(CDalRecordList* list, int pageSize, int scrollLow, int scrollHigh, int reserved,
                                 BOOL wholeSet)
    : CDalCursor(list, pageSize, scrollLow, scrollHigh, reserved, wholeSet) {
    // Only paged mode gets its pageSize slots here; in whole-set mode the cache is left alone
    // until rows are loaded.
    if (!wholeSet) CDalCursor::AllocateCache(pageSize);
}

CActivityCursor::~CActivityCursor() {
    Reset();
    DeleteRecords();
}

// Opens a separate driver cursor at the position within this cursor's window. Null stands for no
// table, no window or a refused open, and ExpandRow turns it into an empty run.
CVaultCursor* CActivityCursor::LoadRecordAt(int position) {
    auto* table = static_cast<CVaultActivityTable*>(GetTable());
    if (!table || !HasWindow()) return nullptr;
    CVaultActivityCursor* cursor = nullptr;
    if (table->OpenCursorAt(position, &cursor, m_nWindow) != 0) return nullptr;
    return cursor;
}

CDalRecord* CActivityCursor::NewRecord() {
    return new CActivityRecord(m_pList ? m_pList->GetDatabase() : nullptr, this);
}

// ------------------------------------------------------------------ series cursor

CActivitySeriesCursor::CActivitySeriesCursor(CDalRecordList* list, int pageSize, int scrollLow, int scrollHigh,
                                             int reserved, BOOL wholeSet)
    : CActivityCursor(list, pageSize, scrollLow, scrollHigh, reserved, wholeSet) {}

// The runs only borrow pointers to records held in m_cache, so they are dropped before the base
// destructor deletes the records.
CActivitySeriesCursor::~CActivitySeriesCursor() { m_runs.clear(); }

// Null when the list is of another type; ExpandRow then works with an empty range and inclusive
// bounds.
CActivityList* CActivitySeriesCursor::ActivityList() const { return dynamic_cast<CActivityList*>(m_pList); }

// In whole-set mode the count is of occurrences, not driver rows: one daily row with five days in
// range counts as 5.
int CActivitySeriesCursor::CountRecords() {
    if (IsWholeSet()) return GetCacheSize();
    return CDalCursor::CountRecords();
}

// Appends the row's records to out and describes them in run: the first pointer and how many
// follow it. They are appended back to back, which lets OnInsert and OnRemove treat a run as one
// contiguous block of m_cache. The caller takes over the records in out. A row that cannot be
// opened, or has no occurrence in range, leaves run empty.
void CActivitySeriesCursor::ExpandRow(int row, std::vector<CActivityRecord*>& out, Run& run) {
    run = Run{};
    CVaultCursor* driver = LoadRecordAt(row);
    auto* first = static_cast<CActivityRecord*>(NewRecord());
    if (!driver) {
        // This record was never opened on a driver cursor, so it is deleted without
        // CloseRecordObject.
        delete first;
        return;
    }
    OpenRecordObject(first, driver);
    if (!first->IsRecurring()) {
        out.push_back(first);
        run = Run{first, 1};
        return;
    }

    CBedrockIntSet excluded;
    (void)first->GetExcludedDays(excluded);
    const CBedrockDateTime start = first->GetSeriesStart();
    CBedrockDateTime end = first->GetEnd();
    CBedrockTimeSpan duration;
    (void)first->GetDuration(duration);
    const int64_t length = duration.GetTotalSeconds();
    CActivityList* list = ActivityList();
    const CBedrockDateTime from = list ? list->GetRangeStart() : CBedrockDateTime();
    const CBedrockDateTime to = list ? list->GetRangeEnd() : CBedrockDateTime();
    const bool inclusive = list ? list->GetInclusive() != 0 : true;

    CBedrockDateTime point = start;
    // Skips the part of the series before the range: for a series from 1 March 09:00 and a range
    // from 10 March, the walk begins at 10 March.
    if (from > start) point.SetDate(from.GetYear(), from.GetMonth(), from.GetDay());
    // A series without an end stops at the range end, so the walk ends.
    if (to < end || (end.IsEmpty() && !to.IsEmpty())) end = to;
    CVaultRecurrence pattern;
    (void)first->GetRecurrence(pattern);

    // Every occurrence of the row opens on the same driver cursor; only the occurrence start set
    // here tells the records apart.
    auto lend = [&](const CBedrockDateTime& when) {
        auto* record = static_cast<CActivityRecord*>(NewRecord());
        OpenRecordObject(record, driver);
        record->SetOccurrenceStart(when);
        out.push_back(record);
        if (!run.first) run.first = record;
        ++run.count;
    };

    // An occurrence already under way at the range start.
    point += kDay;
    CBedrockDateTime found;
    if (pattern.GetNextOccurrence2(start, end, point, found)) {
        const CBedrockDateTime finish = found + length;
        // An activity without length counts when it falls exactly on the range start, while one
        // from 09:00 to 10:00 is already over for a range starting at 10:00.
        const bool running = length == 0 ? finish >= from : finish > from;
        if (running && found < end && !excluded.Contains(CActivityRecord::DayNumber(found))) lend(found);
    }
    // The extra day served only the lookup above; the walk must begin from the unshifted point.
    point -= kDay;

    bool firstUsed = false;
    bool walked = false;
    // An end still empty here means that neither the series nor the range has one, so the walk is
    // skipped instead of running without limit.
    while (!end.IsEmpty() && pattern.GetNextOccurrence(start, end, point, found)) {
        const CBedrockDateTime finish = found + length;
        // With a range from 10:00, an occurrence from 09:00 to 10:00 is kept when inclusive and
        // dropped otherwise; the range end is treated alike.
        const bool inside = inclusive ? (finish >= from && found <= to) : (finish > from && found < to);
        if (inside && !excluded.Contains(CActivityRecord::DayNumber(found))) {
            // The record opened to read the pattern is reused for the first step of the walk only.
            // If that step is excluded or out of range, later occurrences get records of their own
            // and this one is released below.
            if (!walked) {
                first->SetOccurrenceStart(found);
                out.push_back(first);
                if (!run.first) run.first = first;
                ++run.count;
                firstUsed = true;
            } else {
                lend(found);
            }
        }
        walked = true;
        point = found;
    }
    if (!firstUsed) {
        CloseRecordObject(first);
        delete first;
    }
}

// In whole-set mode start and count are driver rows. Inserting a run shifts those of later rows
// up, which OnInsert relies on, while the records go to the end of m_cache, so a row number says
// nothing about a cache position.
int CActivitySeriesCursor::LoadRange(int start, int count) {
    if (!IsWholeSet()) return CDalCursor::LoadRange(start, count);
    if (static_cast<int>(m_runs.size()) < start + count) m_runs.resize(static_cast<size_t>(start + count));
    std::vector<CActivityRecord*> out;
    for (int row = start; row < start + count; ++row) {
        out.clear();
        Run run;
        ExpandRow(row, out, run);
        m_runs.insert(m_runs.begin() + row, run);
        m_cache.insert(m_cache.end(), out.begin(), out.end());
    }
    return start + count;
}

void CActivitySeriesCursor::AllocateCache(int count) {
    if (IsWholeSet()) {
        // Whole-set records are appended as rows expand, so no slots are reserved; only blank runs
        // are set up, and a negative count gives none.
        CDalCursor::AllocateCache(0);
        m_runs.assign(static_cast<size_t>(std::max(count, 0)), Run{});
        return;
    }
    CDalCursor::AllocateCache(count);
    m_runs.clear();
}

// Whole-set records stay in place here; a row's records are released in OnRemove.
void CActivitySeriesCursor::ClearRange(int start, int count) {
    if (!IsWholeSet()) CDalCursor::ClearRange(start, count);
}

// Finds a run by the address of its first record, since cache positions shift as other rows come
// and go. An empty run gives -1.
int CActivitySeriesCursor::FindRunRecord(const Run& run) const {
    if (!run.first || run.count == 0 || m_cache.empty()) return -1;
    for (size_t i = 0; i < m_cache.size(); ++i)
        if (m_cache[i] == run.first) return static_cast<int>(i);
    return -1;
}

void CActivitySeriesCursor::OnInsert(int position, int fill) {
    if (!IsWholeSet()) {
        CDalCursor::OnInsert(position, fill);
        return;
    }
    if (position < 0) return;
    LoadRange(position, 1);
    const Run& run = m_runs[static_cast<size_t>(position)];
    const int at = FindRunRecord(run);
    // A row without occurrences in range keeps its empty run but raises no event.
    if (at < 0) return;
    for (int k = at; k < at + run.count; ++k) NotifyListeners(DAL_EVENT_ROW_INSERTED, k, GetCacheSize());
}

void CActivitySeriesCursor::OnRemove(int position, int fill) {
    if (!IsWholeSet()) {
        CDalCursor::OnRemove(position, fill);
        return;
    }
    if (position < 0 || position >= static_cast<int>(m_runs.size())) return;
    const Run run = m_runs[static_cast<size_t>(position)];
    const int at = FindRunRecord(run);
    if (at >= 0) {
        // Going backwards keeps the remaining indexes valid while erasing: a run of 3 at 4 goes as
        // 6, 5, 4. Listeners hear of the removal while the record still exists, and again once it
        // is deleted and the size has dropped.
        for (int k = at + run.count - 1; k >= at; --k) {
            NotifyListeners(DAL_EVENT_ROW_REMOVING, k, 0);
            CDalRecord* record = m_cache[static_cast<size_t>(k)];
            m_cache.erase(m_cache.begin() + k);
            CloseRecordObject(record);
            delete record;
            NotifyListeners(DAL_EVENT_ROW_REMOVED, k, GetCacheSize());
        }
    }
    // The run goes even when it had no records, so that later rows keep matching their runs.
    m_runs.erase(m_runs.begin() + position);
}

void CActivitySeriesCursor::OnMove(int from, int to, int fill) {
    if (IsWholeSet()) {
        // A whole-set move deletes the row's records and builds new ones, so pointers to the old
        // ones must not be kept.
        OnRemove(from, fill);
        OnInsert(to, fill);
        return;
    }
    CDalCursor::OnMove(from, to, fill);
    // Each loads its occurrence from its stored start again when asked.
    for (int at : {from, to})
        if (at >= 0 && at < GetCacheSize())
            static_cast<CActivityRecord*>(m_cache[static_cast<size_t>(at)])->SetOccurrenceStart(CBedrockDateTime());
}

void CActivitySeriesCursor::OnReplace(int start, int count, int fill) {
    if (IsWholeSet()) {
        // Removing and inserting at the same row, one row at a time, leaves the runs of the other
        // rows where they were.
        for (int p = start; p < start + count; ++p) {
            OnRemove(p, fill);
            OnInsert(p, fill);
        }
        return;
    }
    CDalCursor::OnReplace(start, count, fill);
    for (int p = start; p < start + count && p < GetCacheSize(); ++p)
        if (p >= 0)
            static_cast<CActivityRecord*>(m_cache[static_cast<size_t>(p)])->SetOccurrenceStart(CBedrockDateTime());
}
