// The index lookup's window fills, forward and backward from a key, and the
// moves built on them.
#include "tables/index_lookup_internal.h"

#include <algorithm>

#include "outside/vault/vault_interfaces.h"
#include "tables/cursor.h"
#include "tables/query.h"
#include "tables/table_base.h"

// ------------------------------------------------------------------ windows and fills

namespace {
// Accepted rows read together at most: a window that grows with the result
// keeps only so many entries waiting.
constexpr size_t kAcceptedRowsRead = 256;
}  // namespace

// Queues an entry that passed the filter; its record is read later, by LoadAcceptedRows, together
// with the others waiting. windowRow is the value of w.fill before the row was counted, so a
// failed load can set the fill back to it.
void CDbfIndexLookup::AddAcceptedRow(CDbfCursor* row, const std::string& key, int32_t recordNumber, int windowRow,
                                     bool load) {
    // The two arrays grow together and are not shrunk here: m_nAccepted says how many entries are
    // live. What lies beyond it is left from earlier batches, and its key strings are reused by
    // assign.
    if (m_accepted.size() <= m_nAccepted) {
        m_accepted.resize(m_nAccepted + 1);
        m_acceptedKeys.resize(m_nAccepted + 1);
    }
    m_accepted[m_nAccepted] = AcceptedRow{row, recordNumber, windowRow, load};
    m_acceptedKeys[m_nAccepted].assign(key);
    ++m_nAccepted;
}

// Loads the queued rows and cuts the window at the first one that fails. With five rows queued for
// window rows 10 to 14 and the third failing, kept ends at 2, *fill drops by 3, w.fill becomes 12,
// the last snapshot takes the entry of row 11, and the failure's status is returned.
int CDbfIndexLookup::LoadAcceptedRows(CDbfLookupWindow& w, int* fill, int window) {
    const size_t n = m_nAccepted;
    // The queue is emptied before anything can fail, so the next fill starts with none waiting.
    // The entries themselves stay readable below through n.
    m_nAccepted = 0;
    if (n == 0) return 0;
    m_loads.clear();
    for (size_t i = 0; i < n; ++i)
        if (m_accepted[i].load) m_loads.push_back({m_accepted[i].row, m_accepted[i].recordNumber, 0});
    {
        // The window's records are copied from the data file's mapping: only
        // the fields the window shows, when it was told them.
        xbase::MappedReadScope mapped(GetDataSlot() != nullptr ? GetDataSlot()->get() : nullptr);
        CDbfCursor::GoToRecords(m_loads, m_loadBuffer, m_pTable->WindowColumns(window));
    }
    // The loads come back in record order; the window's rows are taken in
    // window order, up to the first that failed.
    auto statusOf = [this](int32_t recordNumber) {
        // The binary search relies on the record order of the loads. A record that is not among
        // them reads as DAL_ERROR, not as loaded.
        auto it = std::lower_bound(
            m_loads.begin(), m_loads.end(), recordNumber,
            [](const CDbfCursor::RecordLoad& load, int32_t number) { return load.recordNumber < number; });
        return it != m_loads.end() && it->recordNumber == recordNumber ? it->status : DAL_ERROR;
    };
    size_t kept = 0;
    int status = 0;
    for (; kept < n; ++kept) {
        // A row that needed no load already stands on its record and counts as kept.
        if (!m_accepted[kept].load) continue;
        status = statusOf(m_accepted[kept].recordNumber);
        if (status != 0) break;
    }
    if (kept < n) {
        *fill -= static_cast<int>(n - kept);
        w.fill = m_accepted[kept].windowRow;
    }
    // With no row of this batch kept, the last snapshot stays as the batch before left it.
    if (kept > 0)
        static_cast<CDbfKeySnapshot*>(w.last)->Set(m_acceptedKeys[kept - 1], m_accepted[kept - 1].recordNumber);
    return status;
}

// Tries to reach a snapshot's entry with one step back instead of a new search. It works when the
// walk stopped one entry past it, as a forward fill that filled its window does. On false the tag
// may already have moved, so the caller has to position it again.
bool CDbfIndexLookup::BackOnto(const CDbfKeySnapshot& snapshot) {
    // The bounds' open ends stand for no entry: PositionAfter places them.
    if (snapshot.m_nRecordNumber == 0 || dbfindex::Cmp(snapshot.m_key, m_maximal) >= 0) return false;
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent() || !Back()) return false;
    std::string key;
    int32_t recordNumber = 0;
    // Both the record number and the key must match: the same record may meanwhile stand under
    // another key, and other records may share the key.
    return Read(key, recordNumber) && recordNumber == snapshot.m_nRecordNumber && key == snapshot.m_key;
}

// Works the key out from the record the row holds, not from the index entry. The row is checked
// against the window's size, not its fill, so callers pass a filled row.
int CDbfIndexLookup::RowKey(CDbfLookupWindow& w, int row, std::string& key, int32_t& recordNumber) {
    if (row < 0 || row >= static_cast<int>(w.rows.size())) return DAL_NO_RECORD;
    CDbfCursor* cursor = w.rows[static_cast<size_t>(row)];
    recordNumber = cursor->GetRecordNumber();
    return EvaluateKey(cursor, key);
}

// Takes both snapshots anew from the rows the window shows. An empty window has no row to take
// them from and keeps its snapshots, which is not an error.
int CDbfIndexLookup::UpdateWindowSnapshots(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (w->fill == 0) return 0;
    std::string key;
    int32_t recordNumber = 0;
    if (int status = RowKey(*w, 0, key, recordNumber); status != 0) return status;
    static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
    if (int status = RowKey(*w, w->fill - 1, key, recordNumber); status != 0) return status;
    static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
    return 0;
}

// Turns the state of a finished fill into its answer. A window of 10 rows holding 7 gives
// DAL_PARTIAL, and so does a growing window even when its rows are full. DAL_ABSENT is left for a
// fill from an end of the range, with nothing skipped, that found no row.
int CDbfIndexLookup::FinishFill(int k, bool fromStart, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (fromStart && k == 0 && w->fill == 0) return DAL_ABSENT;
    if (w->fill < static_cast<int>(w->rows.size()) || w->growing) return DAL_PARTIAL;
    return 0;
}

// Ends a forward fill that ran out of entries before it had a row: the window is left with one
// row, the last accepted entry, or with none and DAL_ABSENT if the filter accepts nothing.
int CDbfIndexLookup::FinishAtEnd(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    w->position = m_nCounted ? m_nCount : -1;
    NotifyPosition(window);
    *fill = 0;
    // The entry shown was itself counted as skipped. Asked to skip 8 of 5 accepted entries, the
    // walk counts 5; this makes it 4, so that skip plus fill is 5, the total MoveFirstRows takes
    // as the count.
    if (*skip != 0) --*skip;
    w->fill = 0;
    CDbfCursor* row = nullptr;
    if (int status = GetWindowEntry(0, &row, window); status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
    int status = 0;
    if (!PositionAfter(m_end, &status)) return status;
    bool found = IsInRange() && AcceptCurrent(nullptr);
    while (!found) {
        if (!Back() || !IsInRange()) break;
        found = AcceptCurrent(nullptr);
    }
    if (!found || row == nullptr) {
        w->fill = 0;
        return DAL_ABSENT;
    }
    // The window has a single row, so both snapshots are the same entry.
    ReadPosition(*w->first);
    ReadPosition(*w->last);
    const int32_t recordNumber = static_cast<CDbfKeySnapshot*>(w->first)->m_nRecordNumber;
    if (row->GetRecordNumber() != recordNumber) {
        if (int s = GoToRecord(row, recordNumber, 0, 1); s != 0) return s;
    }
    w->fill = 1;
    *fill = 1;
    SetTrackedPosition(m_nCounted ? m_nCount : LOOKUP_ITEM_END_POSITION, window);
    return DAL_PARTIAL;
}

// Fills the window going up the index. It starts at the range's start, or at the window's first
// entry when there are entries to skip, or else just after its last entry, which moves on by a
// whole window. On return *skip holds how many accepted entries the window moved by.
int CDbfIndexLookup::FillForward(int* skip, int* fill, bool fromStart, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    // A fill visits a window's records: the data file's header is read once for it.
    CDbfKnownCount known(GetDataSlot());
    const int asked = *skip;
    int k = asked;
    *fill = 0;
    *skip = 0;
    int status = 0;
    if (fromStart) {
        status = PositionAt(m_start);
        if (status != 0) return status;
    } else if (k >= 1) {
        // Skipping is counted from the window's first row: with that row on entry 21 and a skip of
        // 3, entries 21 to 23 are passed and the window starts at 24.
        status = PositionAt(*static_cast<CDbfKeySnapshot*>(w->first));
        if (status != 0) return status;
    } else {
        *skip = w->fill;
        int after = 0;
        const CDbfKeySnapshot& last = *static_cast<CDbfKeySnapshot*>(w->last);
        // After BackOnto the tag stands on the last entry and after is still 0, so one step
        // forward is due below. With DAL_RECORD_DELETED no step is taken, as it would pass over an
        // entry not yet shown.
        if (!BackOnto(last) && !PositionAfter(last, &after)) return after;
        bool follows;
        if (after == DAL_PARTIAL)
            follows = false;
        else
            follows = (after == DAL_RECORD_DELETED || Forward()) && IsInRange();
        // Nothing follows the window, so it is moved to start on the last accepted entry. For a
        // full window of 10 rows that is a move of 9, its last row becoming its first.
        if (!follows) {
            *skip = std::max(w->fill - 1, 0);
            bool found = false;
            if (PositionAfter(m_end, &after)) {
                found = IsInRange() && AcceptCurrent(nullptr);
                while (!found) {
                    if (!Back() || !IsInRange()) break;
                    found = AcceptCurrent(nullptr);
                }
            }
            if (!found) {
                w->fill = 0;
                return DAL_ABSENT;
            }
        }
    }
    // Entries the filter rejects are passed without being counted. The loop leaves the tag on the
    // entry after the last one skipped, where the fill begins.
    while (k >= 1) {
        if (!IsInRange()) return FinishAtEnd(skip, fill, window);
        if (AcceptCurrent(nullptr)) {
            --k;
            ++*skip;
        }
        if (!Forward()) return FinishAtEnd(skip, fill, window);
    }
    w->fill = 0;
    // A growing window filled from the start runs to the end of the range; other fills stop once
    // *fill reaches the number of rows.
    const bool unbounded = w->growing && fromStart;
    bool first = true;
    bool previousAccepted = true;
    CDbfCursor* row = nullptr;
    std::string key;
    int32_t recordNumber = 0;
    m_nAccepted = 0;
    // Rows that hold whole records have them asked in early; parts are asked
    // for as the rows are loaded.
    const xbase::DataFile* data =
        GetDataSlot() != nullptr && m_pTable->ShowsWholeRecords(window) ? GetDataSlot()->get() : nullptr;
    for (;;) {
        if (!unbounded && *fill >= static_cast<int>(w->rows.size()) && !w->growing) break;
        if (w->growing && !unbounded && *fill >= static_cast<int>(w->rows.size())) break;
        if (first) {
            if (!IsInRange()) return FinishAtEnd(skip, fill, window);
            if (!Read(key, recordNumber)) break;
            // The snapshot takes the first entry in range even if the filter then rejects it.
            // Later fills from it give the same rows, since they count and show accepted entries
            // alone.
            static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
        }
        // A rejected entry leaves its row unused, so the next entry is tried with the same one.
        if (previousAccepted || first) {
            status = GetWindowEntry(w->fill, &row, window);
            if (status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
        }
        first = false;
        if (Accept(recordNumber, key, row)) {
            const bool load =
                row->GetRecordNumber() != recordNumber || (row->GetState() & CURSOR_STATE_POSITIONED) == 0;
            // The record's bytes come in from memory while the walk goes on.
            if (load && data != nullptr) data->PrefetchRecord(recordNumber);
            AddAcceptedRow(row, key, recordNumber, w->fill, load);
            ++w->fill;
            ++*fill;
            previousAccepted = true;
            // Loading in batches keeps the queue short while a growing window runs on: 600
            // accepted rows are read as 256, 256 and 88.
            if (m_nAccepted >= kAcceptedRowsRead) {
                if (int s = LoadAcceptedRows(*w, fill, window); s != 0) return s;
            }
        } else {
            previousAccepted = false;
        }
        // The step is made even after the row that fills the window, which leaves the tag one
        // entry past it, where BackOnto looks for the next move.
        if (!Forward() || !ReadInRange(key, recordNumber)) break;
    }
    // The last, incomplete batch must be loaded before *fill is looked at, because a failed load
    // lowers it.
    if (int s = LoadAcceptedRows(*w, fill, window); s != 0) return s;
    if (*fill == 0) return FinishAtEnd(skip, fill, window);
    // Only a relative move shifts the tracked position here; for a fill from the start the callers
    // set it themselves.
    if (!fromStart) {
        ShiftWindowPosition(*skip, window);
        NotifyPosition(window);
    }
    return FinishFill(asked, fromStart, window);
}

// Takes over when a backward fill meets the start of the range before it has its rows. With 10
// rows starting at entry 4, a move back by a window finds only 3, 2 and 1; the window is then
// filled again from entry 1 as a full one.
int CDbfIndexLookup::ReloadFromStart(int* skip, int* fill, int a, int window) {
    const int could = *fill + a;
    int zero = 0;
    const int status = FillForward(&zero, fill, true, window);
    SetTrackedPosition(1, window);
    *skip = std::min(could, a);
    (void)could;
    return status;
}

// Fills the window going down the index, from its last row to its first. a is how far the window
// is to move: the skip asked for, a whole window when none is given, or 0 for a plain move to the
// end.
int CDbfIndexLookup::FillBackward(int* skip, int* fill, bool fromEnd, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfKnownCount known(GetDataSlot());
    int k = *skip;
    const int f0 = w->fill;
    const int rows = static_cast<int>(w->rows.size());
    int a = k == 0 ? rows : k;
    if (fromEnd && k == 0) a = 0;
    int target = rows;
    // A short window grows upwards while it has room: with 10 rows, 4 of them filled, and a move
    // of 3, the target is 7, the same 4 entries and the 3 before them.
    if (!fromEnd && k > 0 && f0 > 0 && k + f0 < rows) target = k + f0;
    *fill = 0;
    *skip = 0;
    int status = 0;
    if (fromEnd) {
        if (!PositionAfter(m_end, &status)) return status;
        bool found = IsInRange() && AcceptCurrent(nullptr);
        while (!found) {
            if (!Back() || !IsInRange()) break;
            found = AcceptCurrent(nullptr);
        }
        if (!found) {
            w->fill = 0;
            return ReloadFromStart(skip, fill, a, window);
        }
    } else if (k <= 0) {
        if (int s = PositionAt(*static_cast<CDbfKeySnapshot*>(w->first)); s != 0) return s;
        bool found = false;
        for (;;) {
            if (!Back() || !IsInRange()) break;
            if (AcceptCurrent(nullptr)) {
                found = true;
                break;
            }
        }
        if (!found) {
            w->fill = 0;
            return ReloadFromStart(skip, fill, a, window);
        }
    } else {
        if (!PositionAfter(*static_cast<CDbfKeySnapshot*>(w->last), &status)) return status;
        // If the last entry is gone, the step back already stands on the one before it, so there
        // is one entry fewer to pass.
        if ((status == DAL_RECORD_DELETED && Back()) || status == DAL_PARTIAL) --k;
        // The walk starts at the window's last entry and passes those that drop off the bottom. A
        // full window of 10 on entries 21 to 30 moved by 3 passes 30, 29 and 28 and shows 18 to
        // 27; the short window above passes none.
        k = std::max(f0 + k - rows, 0);
    }
    w->fill = 0;
    while (k > 0) {
        if (IsInRange() && AcceptCurrent(nullptr)) --k;
        if (!Back() || !IsInRange()) return ReloadFromStart(skip, fill, a, window);
    }
    bool first = true;
    while (*fill < target) {
        if (!IsInRange()) return ReloadFromStart(skip, fill, a, window);
        std::string key;
        int32_t recordNumber = 0;
        if (!Read(key, recordNumber)) return ReloadFromStart(skip, fill, a, window);
        // The first entry met goes to the bottom row, the next to the one above it: with 10 rows,
        // index 9, then 8.
        CDbfCursor* row = w->rows[static_cast<size_t>(rows - w->fill - 1)];
        if (Accept(recordNumber, key, row)) {
            if (row->GetRecordNumber() != recordNumber || (row->GetState() & CURSOR_STATE_POSITIONED) == 0) {
                if (int s = GoToRecord(row, recordNumber, 0, 1); s != 0) return s;
            }
            if (first) static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
            first = false;
            ++w->fill;
            ++*fill;
            // Written again for each accepted row, so it ends on the topmost one, while the last
            // snapshot is set once, by the first entry accepted.
            static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
            if (*fill >= target) break;
        }
        if (!Back()) return ReloadFromStart(skip, fill, a, window);
    }
    // The rows were filled from the bottom; the filled block leads the window.
    if (w->fill < rows) std::rotate(w->rows.begin(), w->rows.begin() + (rows - w->fill), w->rows.end());
    *skip = a;
    // From the end the tracked position is the last record's; the window's
    // first row stands fill - 1 before the last row, which stands a before it.
    int delta;
    // With the count at 100, a window of 10 rows from the end shifts by -9 and its first row is
    // 91; with 5 skipped it shifts by -14, to 86, and shows 86 to 95.
    if (fromEnd)
        delta = 1 - w->fill - a;
    else
        delta = a != 0 ? -a : -w->fill;
    ShiftWindowPosition(delta, window);
    NotifyPosition(window);
    return FinishFill(a, fromEnd, window);
}

// Records a total that a walk found out by reaching the end. The owner is told only if an item was
// still queued for it, and that item is dropped first, since its answer is now known.
void CDbfIndexLookup::MakeCountFinal(int count) {
    m_nCount = count;
    m_nCounted = 1;
    CDbfLookupCache* cache = Cache();
    CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, -1, 1) : nullptr;
    if (pending != nullptr) {
        // Only drops a queued item: always 0.
        (void)cache->Remove(pending);
        if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->LoadPage(m_nCount, 1);
    }
}

int CDbfIndexLookup::MoveFirst(int* skip, int* fill, int window) {
    // Cleared before the walk, so nothing left by an earlier move is there when Checked gets this
    // one's result.
    m_nStepFailure = 0;
    return Checked(MoveFirstRows(skip, fill, window));
}

int CDbfIndexLookup::MoveFirstRows(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (skip == nullptr) skip = &zero;
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    if (*skip < 0) *skip = 0;
    // Without a skip the index is walked even when the count is 0.
    if (*skip > 0 && m_nCounted && m_nCount == 0) {
        w->fill = 0;
        *skip = 0;
        *fill = 0;
        return DAL_ABSENT;
    }
    int result;
    const CDbfRecNoArray* set = nullptr;
    CDbfCriteriaHolder& criteria = m_pTable->GetCriteria();
    if (!criteria.IsEmpty() && FindCandidateSet(criteria, &set) == 0) {
        w->fill = 0;
        *fill = 0;
        *skip = 0;
        result = DAL_ABSENT;
    } else {
        {
            // The block ends the suspension before MakeCountFinal turns to the same cache.
            CDbfLookupCacheSuspend suspend(Cache());
            result = FillForward(skip, fill, true, window);
        }
        if (result >= 0) SetTrackedPosition(*skip + 1, window);
    }
    // Both answers mean the walk reached the end of the range, so the total is known: 20 skipped
    // and 7 rows filled make 27.
    if (result == DAL_PARTIAL || result == DAL_ABSENT) MakeCountFinal(*skip + w->fill);
    return result;
}

int CDbfIndexLookup::MoveLast(int* skip, int* fill, int window) {
    m_nStepFailure = 0;
    return Checked(MoveLastRows(skip, fill, window));
}

// The tracked position is set to the end before the fill, because FillBackward shifts it relative
// to the last record.
int CDbfIndexLookup::MoveLastRows(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (skip == nullptr) skip = &zero;
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    if (*skip < 0) *skip = 0;
    if (*skip > 0 && m_nCounted && m_nCount == 0) {
        w->fill = 0;
        *skip = 0;
        *fill = 0;
        return DAL_ABSENT;
    }
    // Only a final count says where the end is; a count still being taken
    // is a tally so far.
    SetTrackedPosition(m_nCounted ? m_nCount : LOOKUP_ITEM_END_POSITION, window);
    CDbfLookupCacheSuspend suspend(Cache());
    return FillBackward(skip, fill, true, window);
}

int CDbfIndexLookup::MoveNext(int* rows, int* fill, int window) {
    m_nStepFailure = 0;
    return Checked(MoveBy(rows, fill, true, window));
}

int CDbfIndexLookup::MovePrevious(int* rows, int* fill, int window) {
    m_nStepFailure = 0;
    return Checked(MoveBy(rows, fill, false, window));
}

int CDbfIndexLookup::MoveBy(int* rows, int* fill, bool forward, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (rows == nullptr) rows = &zero;
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    if (m_nCounted && m_nCount == 0) {
        w->fill = 0;
        *rows = 0;
        *fill = 0;
        return DAL_ABSENT;
    }
    // Moving by no rows reads nothing and reports the window as it stands.
    if (*rows == 0) {
        *rows = w->fill;
        *fill = w->fill;
        return !w->rows.empty() && w->fill < static_cast<int>(w->rows.size()) ? DAL_PARTIAL : 0;
    }
    // A negative number ends up as 0 past the check above, and the fills take 0 as a whole window.
    if (*rows < 0) *rows = 0;
    CDbfLookupCacheSuspend suspend(Cache());
    return forward ? FillForward(rows, fill, false, window) : FillBackward(rows, fill, false, window);
}

// Puts the window on the index entry of the cursor's record. Until that entry is found in range
// and accepted, the window's rows and snapshots are left alone, though the tag has moved.
int CDbfIndexLookup::PositionWindowAtRecord(int* rows, int window, CDbfCursor* cursor) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (rows == nullptr) rows = &zero;
    CDbfKeySnapshot at(this, m_nDirection);
    std::string key;
    if (int status = EvaluateKey(cursor, key); status != 0) return status;
    at.Set(key, cursor->GetRecordNumber());
    if (int status = PositionAt(at); status != 0) return status;
    if (!IsInRange() || !AcceptCurrent(nullptr)) {
        *rows = w->fill;
        return DAL_NO_RECORD;
    }
    int left = std::max(*rows, 0);
    // The record's own entry counts as the first, so 0 and 1 both start the window on it. With 3
    // and the record on entry 40, all accepted, the window starts on 42.
    while (left > 0) {
        if (!IsInRange()) {
            *rows = w->fill;
            return DAL_NO_RECORD;
        }
        if (AcceptCurrent(nullptr) && --left == 0) break;
        if (!Forward()) {
            *rows = w->fill;
            return DAL_NO_RECORD;
        }
    }
    // FillWindow without resume starts at the first snapshot, so the place found has to be stored
    // there first.
    ReadPosition(*w->first);
    const int status = FillWindow(0, 0, rows, window);
    if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->AfterDelete(-1, 0, window);
    // The place was found by key, without counting the entries before it, so the window's position
    // is not known.
    w->position = -1;
    // Not checked: the window keeps its place whatever re-arming its refresh answers.
    (void)SetWindowAutoRefresh(GetWindowAutoRefresh(window), window);
    return status;
}

int CDbfIndexLookup::MoveToRecordNumber(int32_t recordNumber, int* fill, int window) {
    m_nStepFailure = 0;
    return Checked(MoveToRecordNumberRows(recordNumber, fill, window));
}

// The record is read into the temporary cursor, so the window's rows stay as they are if it can't
// be reached or is deleted.
int CDbfIndexLookup::MoveToRecordNumberRows(int32_t recordNumber, int* fill, int window) {
    if (FindWindow(window) == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = Temp();
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = GoToRecord(cursor, recordNumber, 0, 1); status != 0) return status;
    if (cursor->IsDeleted() == 1) return DAL_RECORD_DELETED;
    return PositionWindowAtRecord(fill, window, cursor);
}

int CDbfIndexLookup::MoveToId(const char* id, int* fill, int window) {
    if (FindWindow(window) == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = Temp();
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = cursor->FindById(id, 0); status != 0) return status;
    return PositionWindowAtRecord(fill, window, cursor);
}

int CDbfIndexLookup::MoveToSnapshot(CDbfSnapshot* snapshot, int* fill, int window) {
    if (FindWindow(window) == nullptr || snapshot == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = Temp();
    if (cursor == nullptr) return DAL_NO_MEMORY;
    // Only the record number is taken from the snapshot. The key is worked out from the record as
    // it is now, so a record whose key has changed is found at its new place.
    if (int status = GoToRecord(cursor, snapshot->GetRecordNumber(), 0, 1); status != 0) return status;
    return PositionWindowAtRecord(fill, window, cursor);
}

int CDbfIndexLookup::FillWindow(int resume, int notify, int* fill, int window) {
    m_nStepFailure = 0;
    return Checked(FillWindowRows(resume, notify, fill, window));
}

// With resume, adds rows after the last one held; without it, reads the window again from its
// first snapshot. *fill then counts all rows held, not just those added.
int CDbfIndexLookup::FillWindowRows(int resume, int notify, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfKnownCount known(GetDataSlot());
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    const int rows = static_cast<int>(w->rows.size());
    bool first = true;
    if (resume) {
        *fill = w->fill;
        if (w->fill >= rows && !w->growing) return 0;
        int status = 0;
        if (w->fill == 0) {
            if (int s = PositionAt(m_start); s != 0) return s;
        } else {
            if (!PositionAfter(*static_cast<CDbfKeySnapshot*>(w->last), &status)) return status;
            if (status == DAL_PARTIAL) return w->fill == 0 ? DAL_ABSENT : DAL_PARTIAL;
            // Status 0 means the tag stands on the last entry, already shown, so it is stepped
            // over. After a deleted entry the tag is taken to be on the next one and no step is
            // made.
            if (status == 0 && !Forward()) return w->fill == 0 ? DAL_ABSENT : DAL_PARTIAL;
        }
        // A window that already holds rows keeps its first snapshot when it is resumed.
        first = w->fill == 0;
    } else {
        w->fill = 0;
        *fill = 0;
        if (int s = PositionAt(*static_cast<CDbfKeySnapshot*>(w->first)); s != 0) return s;
    }
    std::string key;
    int32_t recordNumber = 0;
    m_nAccepted = 0;
    while (*fill < static_cast<int>(w->rows.size())) {
        if (!ReadInRange(key, recordNumber)) break;
        if (first) static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
        first = false;
        CDbfCursor* row = w->rows[static_cast<size_t>(w->fill)];
        if (Accept(recordNumber, key, row)) {
            // A refill from the first snapshot reads every row again: a row
            // still on its record may show what another process has since
            // written over it.
            const bool load =
                !resume || row->GetRecordNumber() != recordNumber || (row->GetState() & CURSOR_STATE_POSITIONED) == 0;
            AddAcceptedRow(row, key, recordNumber, w->fill, load);
            ++w->fill;
            ++*fill;
            if (m_nAccepted >= kAcceptedRowsRead) {
                if (int s = LoadAcceptedRows(*w, fill, window); s != 0) return s;
            }
        }
        if (!Forward()) break;
    }
    // Must come before the owner is told, since a failed load cuts the fill.
    if (int s = LoadAcceptedRows(*w, fill, window); s != 0) return s;
    if (notify) {
        if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->AfterUnlink(0, *fill, w->fill, window);
    }
    return w->fill < static_cast<int>(w->rows.size()) ? DAL_PARTIAL : 0;
}

int CDbfIndexLookup::SetWindowSize(int size, int* fill, int window) {
    const int status = CDbfLookup::SetWindowSize(size, fill, window);
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return status;
    // Another row may now be the last one, so its snapshot is taken anew; otherwise the next move
    // forward would start from the wrong entry. If the key can't be worked out, the old snapshot
    // stays.
    if (w->fill > 0) {
        std::string key;
        int32_t recordNumber = 0;
        if (RowKey(*w, w->fill - 1, key, recordNumber) == 0)
            static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
    }
    // After a negative size that succeeded, the rows held are taken as the whole result, so their
    // number becomes the final count, as in MakeCountFinal.
    if (size < 0 && status >= 0) {
        m_nCount = w->fill;
        m_nCounted = 1;
        CDbfLookupCache* cache = Cache();
        if (CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, -1, 1) : nullptr) {
            // Only drops a queued item: always 0.
            (void)cache->Remove(pending);
            if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->LoadPage(m_nCount, 1);
        }
    }
    return status;
}

int CDbfIndexLookup::ResizeWindowBy(int delta, int* fill, int window) {
    const int status = CDbfLookup::ResizeWindowBy(delta, fill, window);
    CDbfLookupWindow* w = FindWindow(window);
    // The last snapshot has to follow the row that is now last, as after SetWindowSize. An empty
    // window has none to follow.
    if (w != nullptr && w->fill > 0) {
        std::string key;
        int32_t recordNumber = 0;
        if (RowKey(*w, w->fill - 1, key, recordNumber) == 0)
            static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
    }
    return status;
}
