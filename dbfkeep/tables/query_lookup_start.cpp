// The starts of a query lookup: criteria, lists of ids or records, growing
// searches and duplicates, each sorted before its first window shows.
#include "tables/query_lookup.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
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

namespace {

// Position of candidate i of n on a report of 100 steps.
int StepPosition(size_t i, size_t n) { return n == 0 ? 100 : static_cast<int>((i * 100) / n); }

}  // namespace

using query_lookup_detail::FindTagQuietly;
using query_lookup_detail::FirstSortedRows;
using query_lookup_detail::kInMemoryKeyBytes;
using query_lookup_detail::SeekId;

// ------------------------------------------------------------------ starts

int CDbfQueryLookup::AddWindowAtStart(int windowSize, int* count) {
    // Holds no valid window until AddWindow succeeds; if that fails, the method returns before
    // count is written.
    int window = -1;
    if (int status = AddWindow(&window, windowSize); status != 0) return status;
    int skip = 0;
    int fill = 0;
    const int status = MoveFirst(&skip, &fill, window);
    // The fill is handed out whatever MoveFirst returned, so a caller that passes count gets 0 or
    // the rows reached even beside a failure status.
    if (count != nullptr) *count = fill;
    return status;
}

// Makes the sort object for unsorted searches too, but then leaves its keys without Init. Callers
// therefore have to test sorted before they use anything else in it.
int CDbfQueryLookup::BeginSort(CDbfSchema& schema, const CVaultSortOrder& order, bool sorted,
                               std::unique_ptr<SearchSort>* sort) {
    try {
        *sort = std::make_unique<SearchSort>();
    } catch (const std::bad_alloc&) {
        return DAL_NO_MEMORY;
    }
    (*sort)->keys.MakeCurrent();
    if (!sorted) return 0;
    return (*sort)->keys.Init(schema, order);
}

// Decides between memory and the engine sort, and has to run after the keys are initialised, as it
// takes the key length from them. On each early return inMemory stays false, and Put and
// FinishSort then go through the engine sort.
void CDbfQueryLookup::SearchSort::KeepInMemory(size_t expected, int windowSize) {
    length = static_cast<size_t>(keys.KeyLength());
    // The limit is divided rather than the product taken, so a huge expected count cannot
    // overflow; the zero test has to come before the division. With keys of 40 bytes, 33554432 /
    // 40 lets 838860 rows stay in memory.
    if (!keys.IsInitialised() || length == 0 || expected > kInMemoryKeyBytes / length) return;
    try {
        // The room is taken for the whole walk at once. PutStored relies on the capacity of
        // records when keys are deferred: it refuses a record beyond it instead of growing the
        // vector.
        bytes.reserve(expected * length);
        records.reserve(expected);
    } catch (const std::bad_alloc&) {
        return;  // the engine sort needs less memory
    }
    // Set only after both reservations succeeded. A window of 20 then gives 40 first rows, while a
    // negative size gives INT_MAX, which makes FinishSort order everything and keeps Defer from
    // deferring.
    inMemory = true;
    // A growing window shows the whole result at once.
    firstRows = windowSize >= 0 ? FirstSortedRows(windowSize) : INT_MAX;
}

// Turns the collected keys into result rows, appended after those already there. It takes over the
// sort: the object is freed on return unless rows still wait for their order, in which case
// m_pPending keeps it.
int CDbfQueryLookup::FinishSort(std::unique_ptr<SearchSort> sort, int position) {
    if (!sort->inMemory) return ReadSorted(sort->keys, position);
    if (int status = Progress(position, IDS_DBF_STARTING_SORT); status != 0) return status;
    if (sort->deferred) return FinishSelection(std::move(sort), position);
    const size_t n = sort->records.size();
    const int base = Count();
    try {
        sort->order.resize(n);
        // The result gets its full size before the sorting, so a lack of memory shows up while
        // there is little to undo; the handler cuts it back to the rows it had.
        m_result.SetSize(base + static_cast<int>(n));
    } catch (const std::bad_alloc&) {
        m_result.SetSize(base);
        return DAL_NO_MEMORY;
    }
    std::iota(sort->order.begin(), sort->order.end(), 0u);
    // Equal keys are decided by record number, so rows with the same key come out in record order
    // although neither std::sort nor std::partial_sort is stable.
    auto less = [&sort](uint32_t a, uint32_t b) { return sort->Less(a, b); };
    // Caps the first rows at what was found. With 1000 records and a window of 20, rows 0 to 39
    // are put in their final order and the other 960 follow in no particular order; with 30
    // records all are sorted.
    const size_t first = std::min(n, static_cast<size_t>(sort->firstRows));
    if (first == n)
        std::sort(sort->order.begin(), sort->order.end(), less);
    else
        std::partial_sort(sort->order.begin(), sort->order.begin() + static_cast<std::ptrdiff_t>(first),
                          sort->order.end(), less);
    // The waiting rows are written as well, so that Count is already the full number of hits and
    // each row holds a record, even if not yet the one that belongs there.
    for (size_t i = 0; i < n; ++i) m_result.SetAt(base + static_cast<int>(i), sort->records[sort->order[i]]);
    // Last point at which the search can be stopped. It comes before m_nSortedRows and m_pPending
    // are set, so a cancelled sort leaves no pending state that refers to rows cut off here.
    if (int status = Progress(position, IDS_DBF_FINISHING_SORT); status != 0) {
        m_result.SetSize(base);
        return status;
    }
    // Rows below m_nSortedRows are final. The numbers in order from waitingFrom on belong to the
    // rows after them, and base links the two: row base + i shows the record of order[i].
    if (first < n) {
        sort->base = base;
        sort->waitingFrom = first;
        m_nSortedRows = base + static_cast<int>(first);
        m_pPending = std::move(sort);
    }
    return 0;
}

// Finishes a deferred sort, in which only the first rows have keys. Those are sorted and written
// first; the other records follow in record order, without keys, until a later move needs them.
int CDbfQueryLookup::FinishSelection(std::unique_ptr<SearchSort> sort, int position) {
    const size_t n = sort->records.size();
    const size_t first = sort->heap.size();
    const int base = Count();
    std::vector<int32_t> chosen;
    try {
        // Select fills the slots from 0 upwards and then reuses them, so the first heap.size()
        // entries of topRecords are exactly the chosen records. They are copied because the loop
        // below needs them by record number while the slots stay tied to their keys.
        chosen.assign(sort->topRecords.begin(), sort->topRecords.begin() + static_cast<std::ptrdiff_t>(first));
        sort->order.reserve(n - first);
        m_result.SetSize(base + static_cast<int>(n));
    } catch (const std::bad_alloc&) {
        m_result.SetSize(base);
        return DAL_NO_MEMORY;
    }
    // This ends the heap order: afterwards heap lists the slots from the smallest key to the
    // largest, and Select may no longer be called on this sort.
    std::sort(sort->heap.begin(), sort->heap.end(), [&sort](uint32_t a, uint32_t b) { return sort->TopLess(a, b); });
    for (size_t i = 0; i < first; ++i) m_result.SetAt(base + static_cast<int>(i), sort->topRecords[sort->heap[i]]);
    // The other records wait in record order.
    std::sort(chosen.begin(), chosen.end());
    // Splits the records in one pass, which works only while both lists ascend. With records 3, 5,
    // 8, 9 and first rows 9, 5, chosen is 5, 9; the rows become 9, 5, 3, 8 and records shrinks to
    // 3, 8.
    size_t kept = 0;
    auto next = chosen.begin();
    for (const int32_t record : sort->records) {
        if (next != chosen.end() && *next == record) {
            ++next;
            continue;
        }
        // Compacting in place is possible because kept cannot pass the element being read, so no
        // record is overwritten before the loop has seen it.
        sort->records[kept] = record;
        m_result.SetAt(base + static_cast<int>(first + kept), record);
        ++kept;
    }
    sort->records.resize(kept);
    if (int status = Progress(position, IDS_DBF_FINISHING_SORT); status != 0) {
        m_result.SetSize(base);
        return status;
    }
    // With nothing left over the result is complete and the sort is dropped. Otherwise base moves
    // past the first rows, so that records[0] belongs to the first waiting row, unlike in
    // FinishSort, where base stays at the start and waitingFrom does the skipping.
    if (kept > 0) {
        sort->base = base + static_cast<int>(first);
        m_nSortedRows = sort->base;
        m_pPending = std::move(sort);
    }
    return 0;
}

// Drains the engine sort into the result. GetInit closes the feeding of keys and has to come
// before the first Get; both progress calls give the host a chance to stop.
int CDbfQueryLookup::ReadSorted(CDbfSortKeys& keys, int position) {
    if (int status = Progress(position, IDS_DBF_STARTING_SORT); status != 0) return status;
    if (int status = keys.GetInit(); status != 0) return status;
    if (int status = Progress(position, IDS_DBF_FINISHING_SORT); status != 0) return status;
    for (;;) {
        int32_t record = 0;
        const int got = keys.Get(&record);
        if (got < 0) return got;
        // Either no key or a record number below 1 ends the reading as a success; record numbers
        // start at 1.
        if (got == 0 || record < 1) return 0;
        m_result.Add(record);
    }
}

// Frames the criteria search with the progress report. The old result is gone before the host is
// asked, so a start cancelled here leaves an empty lookup. Finish is called only after a
// successful start of the report, and its answer is what the caller gets.
int CDbfQueryLookup::Start(CDbfTable* table, int windowSize, int* count) {
    if (table != nullptr) m_pTable = table;
    ClearResult();
    if (m_pProgress != nullptr) {
        const CString text = DbfLoadString(IDS_DBF_FINDING_RECORDS);
        if (m_pProgress->Start(0, 100, text.GetString(), 0, 0) != 0) return DAL_CANCELLED;
    }
    const int status = RunCriteriaSearch(windowSize, count);
    return m_pProgress != nullptr ? m_pProgress->Finish(status) : status;
}

int CDbfQueryLookup::RunCriteriaSearch(int windowSize, int* count) {
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    // The leaves are resolved before ResolveTree, which combines them, and before the costs are
    // estimated.
    if (int status = ResolveLeaves(*criteria, *order, handles, *schema, 0, 1); status != 0) return status;
    const bool sorted = !order->IsEmpty();
    if (int status = Progress(0, 0); status != 0) return status;
    // A tree that ResolveTree rejects is a search without hits, not a failure: the window is still
    // added, over the empty result.
    if (!ResolveTree(*criteria)) return AddWindowAtStart(windowSize, count);
    EstimateTreeCost(*criteria);
    std::unique_ptr<SearchSort> keys;
    if (int status = BeginSort(*schema, *order, sorted, &keys); status != 0) return status;
    CDbfCursor cursor(handles.data, handles.index, schema, nullptr);

    const CDbfRecNoArray* candidates = nullptr;
    // False means that no record can match, which again shows an empty window. True with
    // candidates left null means that the criteria offer no set, and the walk has to test the
    // records one by one.
    if (!criteria->IsEmpty() && !FindCandidateSet(*criteria, &candidates)) return AddWindowAtStart(windowSize, count);
    CDbfRecNoArray* relation = nullptr;
    if (m_pTable->GetRelationSet(&relation) != 1) relation = nullptr;
    // Has to live as long as the walk, since set may point to it.
    CDbfRecNoArray both;
    const CDbfRecNoArray* set = nullptr;
    if (candidates != nullptr && relation != nullptr) {
        CDbfRecNoArray::Intersect(both, *candidates, *relation);
        set = &both;
    } else if (candidates != nullptr) {
        set = candidates;
    } else if (relation != nullptr) {
        set = relation;
    }
    xbase::DataFile* file = handles.data != nullptr ? handles.data->get() : nullptr;
    // The header is read once for the whole walk.
    CDbfKnownCount known(handles.data);
    const int32_t records = CDbfKnownCount::Of(file) > 0 ? CDbfKnownCount::Of(file) : 0;
    // Upper limit of the rows to come, used for the memory decision, the deferral and the progress
    // steps. Deleted and refused records are still counted in it.
    const size_t total = set != nullptr ? static_cast<size_t>(set->GetSize()) : static_cast<size_t>(records);
    if (sorted) keys->KeepInMemory(total, windowSize);

    // A walk over every record reads the data file in order: the engine reads
    // ahead for the length of the walk.
    struct ReadAhead {
        xbase::Settings* settings = nullptr;
        bool saved = false;
        ~ReadAhead() {
            if (settings != nullptr) settings->read_buffering = saved;
        }
    } readAhead;
    // Only a walk without a set qualifies, as record i + 1 then follows record i in the file. The
    // destructor puts the setting back on each early return from the loop.
    if (set == nullptr && file != nullptr) {
        readAhead.settings = &file->engine().settings();
        readAhead.saved = readAhead.settings->read_buffering;
        readAhead.settings->read_buffering = true;
    }
    // The walk over every record takes the deletion mark and the keys of a
    // sort on Character fields from the read-ahead buffer itself; the cursor
    // reads a record only when the table's test asks for its fields.
    const bool buffered = readAhead.settings != nullptr;
    // The order matters: KeepInMemory supplies the key length and the first rows, Init decides
    // whether stored bytes will do, and Defer acts only if they do. If Init refuses, the keys stay
    // in memory but are built through the cursor.
    if (sorted && keys->inMemory && file != nullptr) {
        keys->stored = keys->storedKeys.Init(keys->keys, *schema, *file);
        keys->Defer(total);
    }
    if (buffered) file->DropReadAhead();
    // Keys built through the cursor need it positioned on the record, so the shortcut past the
    // cursor is closed to them.
    const bool keysByCursor = sorted && !keys->stored;
    // The step position of record i, StepPosition(i, total), followed
    // without a division per record.
    int step = 0;
    // The first i at which the step rises, rounded up. With 250 records this is 3, as 300 / 250
    // gives 1, and the next is 5, as 500 / 250 gives 2. With 5 records one i passes 20 steps,
    // which is why the loop below advances with while.
    size_t nextStep = (total + 99) / 100;
    // A host sees every step; without one a step only moves the position,
    // which is then set when it changes.
    const bool everyStep = m_pProgress != nullptr && m_pProgress->HasHost();
    // Differs from each real step, so step 0 is reported for the first record.
    int stepped = -1;
    // The walk reads the records in the data file's mapping itself, a
    // stretch at a time: between stretches a cut of the file that waits gets
    // its turn. Records the view does not hold go through the read-ahead.
    // The lines a record some records ahead is read at (its deletion mark,
    // its stored keys) are asked for early, so that the walk seldom waits
    // for memory.
    constexpr size_t kMappedStretch = 8192;
    constexpr int32_t kAhead = 16;
    std::optional<xbase::MappedReadScope> mapped;
    const uint8_t* span = nullptr;
    int32_t spanFirst = 0;
    int32_t spanCount = 0;
    const size_t width = file != nullptr ? static_cast<size_t>(file->RecordWidth()) : 0;
    // Besides the deletion mark the walk reads the bytes of stored keys.
    const size_t keyBegin = sorted && keys->stored ? keys->storedKeys.Begin() : 0;
    const size_t keyEnd = sorted && keys->stored ? keys->storedKeys.End() : 0;
    for (size_t i = 0; i < total; ++i) {
        if (buffered && i % kMappedStretch == 0) {
            // The pointer in span belongs to the scope that ends here; it is fetched anew below
            // before it is used again.
            mapped.reset();
            mapped.emplace(file);
            spanFirst = static_cast<int32_t>(i + 1);
            span =
                file->MappedRecords(spanFirst, static_cast<int32_t>(std::min(kMappedStretch, total - i)), &spanCount);
        }
        while (i >= nextStep && step < 100) nextStep = ((static_cast<size_t>(++step) + 1) * total + 99) / 100;
        if (everyStep || step != stepped) {
            stepped = step;
            if (int status = Progress(step, 0); status != 0) return status;
        }
        const int32_t record = set != nullptr ? set->GetAt(static_cast<int>(i)) : static_cast<int32_t>(i + 1);
        if (record == RELATION_SET_END) continue;
        if (m_pTable->AcceptRecord(record, nullptr, &cursor, 0) != 1) continue;
        const uint8_t* bytes = nullptr;
        // AcceptRecord may have moved the cursor to the record to test its fields. The bytes are
        // then taken from the cursor instead of being looked up a second time.
        const bool onRecord = cursor.GetRecordNumber() == record && (cursor.GetState() & CURSOR_STATE_POSITIONED) != 0;
        if (buffered && !onRecord && !keysByCursor) {
            // Place of the record in the current stretch: in the second one spanFirst is 8193, so
            // record 8200 is at 7. The range test also covers a view that holds fewer records than
            // were asked for.
            const int32_t at = record - spanFirst;
            if (at >= 0 && at < spanCount) {
                bytes = span + static_cast<size_t>(at) * width;
                if (at + kAhead < spanCount) {
                    const uint8_t* ahead = bytes + kAhead * width;
                    __builtin_prefetch(ahead);
                    for (size_t b = keyBegin; b < keyEnd; b += 64) __builtin_prefetch(ahead + b);
                    // Steps of 64 bytes can miss the last cache line when the keys do not begin at
                    // a line's start. From byte 60 to 130 the loop touches 60 and 124, while byte
                    // 129 may lie one line further.
                    if (keyEnd > keyBegin) __builtin_prefetch(ahead + keyEnd - 1);
                }
            } else {
                bytes = file->BufferedRecord(record);
            }
        }
        // Reached with a set, with keys built by the cursor, when the cursor is already on the
        // record, or when the read-ahead gave no bytes.
        if (bytes == nullptr) {
            if (!onRecord) {
                if (int status = cursor.GoToRecord(record, 0); status != 0) return status;
            }
            if (cursor.IsDeleted()) continue;
            bytes = cursor.GetRecordBytes().data();
        } else if (bytes[0] == '*') {
            continue;
        }
        if (!sorted) {
            m_result.Add(record);
        } else if (keys->stored) {
            // PutStored does not look at inMemory; this is sound because stored is set only for a
            // sort kept in memory. Put handles both other cases itself.
            if (int status = keys->PutStored(bytes, record); status != 0) return status;
        } else {
            if (int status = keys->Put(cursor); status != 0) return status;
        }
    }
    // The mapping and the read-ahead are given up before the sort, which may take long and no
    // longer reads in file order. Clearing settings keeps the destructor from restoring the value
    // a second time.
    span = nullptr;
    mapped.reset();
    if (readAhead.settings != nullptr) {
        readAhead.settings->read_buffering = readAhead.saved;
        readAhead.settings = nullptr;
    }
    if (sorted) {
        if (int status = FinishSort(std::move(keys), 100); status != 0) return status;
    }
    return AddWindowAtStart(windowSize, count);
}

// Translates the ids into record numbers in the order given. An id without a match is left out, so
// the list may end up shorter or empty; DAL_ERROR, as for a missing tag, stops before the old
// result is touched.
int CDbfQueryLookup::StartFromIds(CDbfTable* table, const CVaultIdArray& ids, int windowSize, int* count) {
    if (table != nullptr) m_pTable = table;
    std::vector<int32_t> records;
    for (const CVaultId& id : ids) {
        int32_t record = 0;
        const int status = SeekId(m_pTable, id.GetText(), &record);
        if (status == DAL_ERROR) return DAL_ERROR;
        if (status == 0) records.push_back(record);
    }
    return StartFromRecords(m_pTable, records, windowSize, count);
}

int CDbfQueryLookup::StartFromRecords(CDbfTable* table, std::vector<int32_t>& records, int windowSize, int* count) {
    if (table != nullptr) m_pTable = table;
    // A window that can hold the whole list goes to the growing search, which sends back only
    // sizes from 0 to below the list's length, so the two cannot call each other forever. Ten
    // records with a window of 20 grow; with a window of 5 they stay here.
    if (windowSize >= static_cast<int>(records.size()))
        return StartFromRecordsGrowing(m_pTable, records, windowSize, count);
    ClearResult();
    if (m_pProgress != nullptr) {
        const CString text = DbfLoadString(IDS_DBF_FINDING_RECORDS);
        if (m_pProgress->Start(0, 100, text.GetString(), 0, 0) != 0) return DAL_CANCELLED;
    }
    const int status = RunListSearch(records, windowSize, count);
    return m_pProgress != nullptr ? m_pProgress->Finish(status) : status;
}

// Takes its records from the list instead of a candidate set and visits them in list order, which
// is also the order of an unsorted result. The keys are made through the cursor, so nothing is
// deferred, but FinishSort may still leave rows past the first ones waiting.
int CDbfQueryLookup::RunListSearch(std::vector<int32_t>& records, int windowSize, int* count) {
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    const bool sorted = !order->IsEmpty();
    EstimateTreeCost(*criteria);
    std::unique_ptr<SearchSort> keys;
    if (int status = BeginSort(*schema, *order, sorted, &keys); status != 0) return status;
    if (sorted) keys->KeepInMemory(records.size(), windowSize);
    CDbfCursor cursor(handles.data, handles.index, schema, nullptr);
    CDbfKnownCount known(handles.data);
    for (size_t i = 0; i < records.size(); ++i) {
        if (int status = Progress(StepPosition(i, records.size()), 0); status != 0) return status;
        const int32_t record = records[i];
        // A record that cannot be read ends the search, whereas a deleted or refused one is merely
        // passed over.
        if (int status = cursor.GoToRecord(record, 0); status != 0) return status;
        if (cursor.IsDeleted()) continue;
        if (m_pTable->AcceptRecord(record, nullptr, &cursor, 0) != 1) continue;
        if (sorted) {
            if (int status = keys->Put(cursor); status != 0) return status;
        } else {
            m_result.Add(record);
        }
    }
    if (sorted) {
        if (int status = FinishSort(std::move(keys), 100); status != 0) return status;
    }
    return AddWindowAtStart(windowSize, count);
}

// Shows the whole list in one window, which is filled while the records are tested. The caller's
// list is changed: afterwards it lacks the deleted and refused records that were met.
int CDbfQueryLookup::StartFromRecordsGrowing(CDbfTable* table, std::vector<int32_t>& records, int windowSize,
                                             int* count) {
    if (table != nullptr) m_pTable = table;
    if (windowSize >= 0 && windowSize < static_cast<int>(records.size()))
        return StartFromRecords(m_pTable, records, windowSize, count);
    ClearResult();
    if (m_pProgress != nullptr) {
        const CString text = DbfLoadString(IDS_DBF_FINDING_RECORDS);
        if (m_pProgress->Start(0, 100, text.GetString(), 0, 0) != 0) return DAL_CANCELLED;
    }
    int window = -1;
    // The window number comes back even when the search fails, so that the half-filled window can
    // be removed below. DAL_PARTIAL and DAL_ABSENT are regular ends and keep it.
    int status = RunGrowingSearch(records, windowSize, count, &window);
    // A start that did not finish leaves no window behind.
    if (status < 0 || status == DAL_CANCELLED) {
        // Clean-up after a failed search: the search's status is what is returned.
        if (window >= 0) (void)RemoveWindow(window);
        if (count != nullptr) *count = 0;
    }
    return m_pProgress != nullptr ? m_pProgress->Finish(status) : status;
}

int CDbfQueryLookup::RunGrowingSearch(std::vector<int32_t>& records, int windowSize, int* count, int* window) {
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    const bool sorted = !order->IsEmpty();
    CDbfSortKeys keys;
    keys.MakeCurrent();
    // The keys are prepared before the window is added, so a sort order that cannot be used leaves
    // no window to clean up.
    if (sorted) {
        if (int status = keys.Init(*schema, *order); status != 0) return status;
    }
    if (int status = AddWindow(window, windowSize); status != 0) return status;
    CDbfLookupWindow* w = FindWindow(*window);
    if (w == nullptr) return DAL_NO_MEMORY;
    // Makes an entry for each listed record up front; fill then goes back to 0 and counts the
    // accepted ones as they come.
    if (int status = ExtendWindow(static_cast<int>(records.size()), *window); status != 0) return status;
    w->fill = 0;
    int accepted = 0;
    CDbfKnownCount known(handles.data);
    // The index moves on only after an accepted record, since erasing brings the next one to the
    // same place. With 7, 4, 9 and 4 refused, 7 takes entry 0, 4 is erased, and 9 is found at
    // index 1 and takes entry 1.
    for (size_t i = 0; i < records.size();) {
        if (int status = Progress(StepPosition(i, records.size()), 0); status != 0) return status;
        const int32_t record = records[i];
        CDbfCursor* cursor = nullptr;
        // A refused record leaves accepted unchanged, so the next one is shown in the same entry.
        // Having no current record is no obstacle, as ShowRecord puts one there next.
        int status = GetWindowEntry(accepted, &cursor, *window);
        if (status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
        status = ShowRecord(cursor, record);
        if (status == 0 && m_pTable->AcceptRecord(record, nullptr, cursor, 0) == 1) {
            ++accepted;
            w->fill = accepted;
            if (sorted) {
                if (int put = keys.PutRecord(*cursor); put != 0) return put;
            } else {
                m_result.Add(record);
            }
            ++i;
            continue;
        }
        if (status != 0 && status != DAL_RECORD_DELETED) return status;
        // Refused or deleted: the caller's list loses it.
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (sorted) {
        if (int status = ReadSorted(keys, 100); status != 0) return status;
        // The entries were filled in list order while the result now has key order; the window has
        // to be rearranged to match, or its rows would show other records than the result names.
        std::vector<int32_t> order_(m_result.begin(), m_result.end());
        // The window was made by this search just above.
        (void)ReorderWindow(order_, *window);
    }
    w->fill = Count();
    if (count != nullptr) *count = Count();
    // An empty result still leaves both markers on row 0, as Count() - 1 would be -1.
    if (Count() == 0) {
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        return DAL_ABSENT;
    }
    SetMarker(w->first, 0);
    SetMarker(w->last, Count() - 1);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    (void)NotifyPosition(*window);
    return DAL_PARTIAL;
}

// Walks the tag in key order, where equal keys are neighbours, and collects each run of two or
// more accepted records. The result therefore stands in key order; the table's sort order is not
// applied.
int CDbfQueryLookup::StartDuplicates(int windowSize, int* count) {
    ClearResult();
    CDbfSchema* schema = m_pTable != nullptr ? m_pTable->GetSchema() : nullptr;
    CDbfIndexDefinition* definition = nullptr;
    if (schema == nullptr || schema->GetDuplicateIndex(&definition) != DAL_OK || definition == nullptr)
        return DAL_NOT_FOUND;
    CDbfIndexSlot* slot = m_pTable->GetHandles().index;
    xbase::Tag* tag = FindTagQuietly(slot != nullptr ? slot->get() : nullptr, definition->TagName().GetString());
    if (tag == nullptr) return DAL_NOT_FOUND;
    const size_t keyLength = tag->key_length();
    CDbfTableHandles handles = m_pTable->GetHandles();
    CDbfCursor cursor(handles.data, handles.index, schema, nullptr);
    CDbfKnownCount known(handles.data);
    // Records the table would not show (another user's private ones) take no
    // part in the runs, so they neither appear nor betray a duplicate.
    auto accepted = [&](int32_t record) {
        // A record the cursor cannot reach counts as not accepted, so it drops out of its run
        // instead of ending the search.
        if (cursor.GoToRecord(record, 0) != 0 || cursor.IsDeleted()) return false;
        return m_pTable->AcceptRecord(record, nullptr, &cursor, 0) == 1;
    };
    std::string previousKey;
    int32_t previousRecord = 0;
    bool runShown = false;
    bool havePrevious = false;
    int rc = tag->Top();
    if (rc < 0) return MapEngineError(rc);
    while (rc == xbase::kSeekFound && tag->HasCurrent()) {
        const std::string key = tag->CurrentKey().substr(0, keyLength);
        const auto record = static_cast<int32_t>(tag->RecordNumber());
        if (accepted(record)) {
            // The first record of a run is added only when a second one turns up. Keys A, B, B, B,
            // C on records 1, 2, 5, 7, 3 give 2, 5, 7: at record 5 both 2 and 5 are added, at 7
            // only 7.
            if (havePrevious && key == previousKey) {
                if (!runShown) m_result.Add(previousRecord);
                m_result.Add(record);
                runShown = true;
            } else {
                previousKey = key;
                runShown = false;
                havePrevious = true;
            }
            // Stands inside the accepted branch, so a refused record between two equal keys
            // neither breaks the run nor gets added as its first member.
            previousRecord = record;
        }
        int64_t moved = 0;
        if (int skipped = tag->Skip(1, &moved); skipped < 0) return MapEngineError(skipped);
        // Less than a full step forward means the end of the tag; rc does not change in the loop,
        // so this is what ends a normal walk.
        if (moved != 1) break;
    }
    return AddWindowAtStart(windowSize, count);
}

// Narrows the present result by a further condition without a new search. The subtree is tested on
// its own against the rows, then joined to the table's criteria.
int CDbfQueryLookup::Restrict(CDbfTable* table, CDbfQueryNode* subtree) {
    if (table != nullptr) m_pTable = table;
    CDbfCriteriaHolder temporary(subtree);
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    if (int status = ResolveLeaves(temporary, *order, handles, *schema, 0, 1); status != 0) return status;
    // A subtree that cannot match removes all rows, from the last one back.
    if (!ResolveTree(temporary)) {
        while (Count() > 0) RemoveEntry(Count() - 1);
    } else {
        EstimateTreeCost(temporary);
        CDbfCursor cursor(handles.data, handles.index, schema, nullptr);
        // Runs backwards because a removal shifts the rows behind it. If row 3 of 0 to 4 goes, the
        // old row 4 moves to 3, but it has been tested already and the loop goes on with 2.
        for (int i = Count() - 1; i >= 0; --i)
            if (EvaluateTree(temporary, Entry(i), cursor, 0) == 0) RemoveEntry(i);
    }
    // Detach passes the nodes on to the criteria, so temporary must not be used afterwards. This
    // comes after the row tests, which need the subtree by itself.
    AddQueryNode(*criteria, temporary.Detach(), COND_AND, 0);
    // Windows other than the one the table moves stay within the result.
    for (int n = 1; n < GetWindowSlotCount(); ++n) {
        CDbfLookupWindow* w = FindWindow(n);
        if (w == nullptr) continue;
        // After a cut from 12 rows to 5 a marker on row 9 moves to 4. The inner max keeps the
        // upper bound at 0 for an empty result, since std::clamp needs bounds in order.
        if (CDbfRowSnapshot* f = FirstMarker(*w)) SetMarker(f, std::clamp(f->m_nRow, 0, std::max(Count() - 1, 0)));
        // Not checked: the window keeps what it could fill.
        (void)FillWindow(0, 0, nullptr, n);
    }
    return 0;
}
