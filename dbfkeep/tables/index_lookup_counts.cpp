// The index lookup's count and window positions: quick answers first, then
// settled in budgeted background steps through the lookup result cache.
#include "tables/index_lookup_internal.h"

#include <algorithm>

#include "outside/vault/vault_interfaces.h"
#include "store/progress_reporter.h"
#include "store/schema.h"
#include "tables/cursor.h"
#include "tables/query.h"
#include "tables/table_base.h"
#include "win32/timers.h"
#include "xbase/index.h"

namespace {

// Base for offsets that count from the end of the result while the count is still open. Moves are
// added to it: two rows back gives 99999998, and with a final count of 50 FetchStep turns that
// into position 48.
constexpr int END_OFFSET = 100000000;

}  // namespace

// ------------------------------------------------------------------ counts and positions

void CDbfIndexLookup::SetRefreshPending0(int value) {
    // The flag sits on window 0 whichever window the caller is working on. Without a window 0
    // nothing is stored.
    if (CDbfLookupWindow* w0 = FindWindow(0)) w0->refreshPending = value;
}

// Queues background work that FetchStep later carries out. Mode 0 works a figure out from scratch,
// mode 1 checks a standing one; window -1 goes with the count. Without a cache nothing is queued
// and the answer is still 0, so 0 does not prove that an item is waiting.
int CDbfIndexLookup::AddItem(const std::string& key, int32_t recordNumber, int window, int mode) {
    CDbfLookupCache* cache = Cache();
    if (cache == nullptr) return 0;
    return cache->Add(m_pTable, key, recordNumber, window, mode);
}

// Sets where the window stands, as the number of its first row in the result, or as the end. An
// item queued earlier for this window is dropped first, since it would settle the position the
// window has just left.
void CDbfIndexLookup::SetTrackedPosition(int position, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return;
    // Only drops a queued item: always 0.
    if (CDbfLookupCache* cache = Cache()) (void)cache->RemoveWindow(m_pTable, window);
    if (position == LOOKUP_ITEM_END_POSITION && !m_nCounted) {
        // The window stands at the end: its position follows from the count.
        w->position = -1;
        // Later moves are added to this offset while the position is -1, so they are not lost
        // before the count is known.
        w->offset = END_OFFSET;
        SetRefreshPending0(1);
        // Not checked: an item the cache cannot queue leaves the count or position as it is.
        (void)AddItem(m_maximal, LOOKUP_ITEM_END_POSITION, window, 0);
        return;
    }
    // The count is final here, so the end is simply the last number and nothing needs queueing.
    if (position == LOOKUP_ITEM_END_POSITION) position = m_nCount;
    w->position = position;
    w->offset = 0;
    SetRefreshPending0(0);
    NotifyPosition(window);
}

// Moves a window's position by delta without scanning. An unknown position collects the move in
// the offset, which FetchStep adds when it settles the position.
void CDbfIndexLookup::ShiftWindowPosition(int delta, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return;
    // Example: offset 0 and a delta of -1 leave -1; an end item that then finds 50 records puts
    // the window at -1 + 50 + 1 = 50.
    if (w->position < 0) {
        w->offset += delta;
        return;
    }
    // A known position follows the move also while the count is open: left
    // alone it would be reported as exact although the window moved.
    if (w->position + delta <= 0 && w->refreshPending == 0) {
        // A first row cannot have a number below 1, so the tracked figure has drifted. It is held
        // at 1, and setting both refresh switches to their present values queues new items where
        // they are on.
        w->position = 1;
        // Not checked: the window keeps its place whatever re-arming its refresh answers.
        (void)SetAutoRefresh(m_nAutoRefresh);
        // Not checked: the window keeps its place whatever re-arming its refresh answers.
        (void)SetWindowAutoRefresh(w->autoRefresh, window);
        return;
    }
    // A provisional count is no upper limit, because it may still be growing, so the cap applies
    // to a final count alone. With position 10, delta 1 and count 10 the window stays at 10 and is
    // worked out again.
    if (m_nCounted && w->position + delta > m_nCount) {
        w->position = m_nCount;
        // Not checked: the window keeps its place whatever re-arming its refresh answers.
        (void)SetAutoRefresh(m_nAutoRefresh);
        // Not checked: the window keeps its place whatever re-arming its refresh answers.
        (void)SetWindowAutoRefresh(w->autoRefresh, window);
        return;
    }
    w->position += delta;
}

// Tells the owner the window's position through AfterDelete. It stays silent while the position is
// unknown or an offset is still to be added, as the number would be wrong then.
void CDbfIndexLookup::NotifyPosition(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr || w->autoRefresh != 1 || w->position < 0 || w->offset != 0) return;
    if (m_nCounted && m_nCount < w->position) {
        w->position = m_nCount;
        w->offset = 0;
    }
    CVaultListOwner* owner = m_pTable->GetOwner();
    if (owner == nullptr) return;
    CDbfLookupCache* cache = Cache();
    // The owner gets 0 with a position that a queued item may still correct, and 1 with a settled
    // one.
    const bool pending = cache != nullptr && cache->Find(m_pTable, window, 0) != nullptr;
    owner->AfterDelete(w->position, pending ? 0 : 1, window);
}

// Reports the count through LoadPage, with the same 0 or 1 for provisional or settled as
// NotifyPosition. Window -1 with a last argument of 1 finds the count item.
void CDbfIndexLookup::NotifyCount() {
    if (m_nAutoRefresh != 1) return;
    CVaultListOwner* owner = m_pTable->GetOwner();
    if (owner == nullptr) return;
    CDbfLookupCache* cache = Cache();
    const bool pending = cache != nullptr && cache->Find(m_pTable, -1, 1) != nullptr;
    owner->LoadPage(m_nCount, pending ? 0 : 1);
}

// A quick call answers at once from m_nCount, and the status says how far to trust it. Otherwise
// the scan runs to its end inside this call, which can read the whole range.
int CDbfIndexLookup::GetCount(int* count, int quick) {
    CDbfLookupCache* cache = Cache();
    CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, -1, 1) : nullptr;
    ClearLookupTimeUp();
    if (quick) {
        // The figure is handed over even when it is unknown or provisional, so callers must look
        // at the status before using it.
        if (count != nullptr) *count = m_nCount;
        if (m_nCount == INDEX_COUNT_UNKNOWN) return DAL_COUNT_UNKNOWN;
        if (pending == nullptr && m_nCounted) return 0;
        return DAL_COUNT_PROVISIONAL;
    }
    // Continues the queued item from its resume point rather than starting over. FetchStep answers
    // 1 when its time is up, and clearing that mark lets the next step go on.
    if (pending != nullptr) {
        while (FetchStep(pending) == 1) ClearLookupTimeUp();
        // Only drops a queued item: always 0.
        (void)cache->Remove(pending);
    } else if (!m_nCounted) {
        // This item is never queued; it carries the resume point from one step to the next and
        // ends with the call.
        CDbfLookupCacheItem temporary;
        while (FetchStep(&temporary) == 1) ClearLookupTimeUp();
    }
    m_nCounted = 1;
    if (count != nullptr) *count = m_nCount;
    NotifyCount();
    // An empty result has no first row, so each existing window gets position 0.
    if (m_nCount == 0) {
        for (int i = 0; i < GetWindowSlotCount(); ++i) {
            if (CDbfLookupWindow* w = FindWindow(i)) {
                w->position = 0;
                NotifyPosition(i);
            }
        }
    }
    return 0;
}

// Works like GetCount, for the number of the window's first row. A known position with no queued
// item is returned without a scan, even when quick is 0.
int CDbfIndexLookup::GetPosition(int* position, int window, int quick) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfLookupCache* cache = Cache();
    CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, window, 0) : nullptr;
    ClearLookupTimeUp();
    if (quick) {
        if (position != nullptr) *position = w->position;
        if (w->position < 0) return DAL_POSITION_UNKNOWN;
        return pending != nullptr ? DAL_POSITION_PROVISIONAL : 0;
    }
    if (pending != nullptr) {
        while (FetchStep(pending) == 1) ClearLookupTimeUp();
        // Only drops a queued item: always 0.
        (void)cache->Remove(pending);
    } else if (w->position < 0) {
        CDbfCursor* row = nullptr;
        // The scan needs an entry to stop at, so a window without a first row returns its status
        // here and the position stays unknown.
        if (int status = GetWindowEntry(0, &row, window); status != 0) return status;
        CDbfLookupCacheItem temporary;
        temporary.table = m_pTable;
        temporary.window = window;
        if (int status = EvaluateKey(row, temporary.key); status != 0) return status;
        temporary.recordNumber = row->GetRecordNumber();
        while (FetchStep(&temporary) == 1) ClearLookupTimeUp();
    }
    if (position != nullptr) *position = w->position;
    NotifyPosition(window);
    return 0;
}

// Gives the number of entries in the private tag and how many of them belong to the current user.
// With 10 private and 3 own, a total of 100 becomes 100 - 10 + 3 = 93 in QuickCount.
int CDbfIndexLookup::PrivateCorrection(int64_t* privateCount, int64_t* own) {
    *privateCount = 0;
    *own = 0;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return DAL_COUNT_UNKNOWN;
    xbase::Tag* privateTag = tag->file().TagByName(DBF_TAG_PRIVATE);
    if (privateTag == nullptr) return DAL_COUNT_UNKNOWN;
    *privateCount = privateTag->Count();
    if (*privateCount < 0) return DAL_COUNT_UNKNOWN;
    CDbfSchema* schema = m_pTable->GetSchema();
    auto* services = schema != nullptr ? schema->GetServices() : nullptr;
    CVaultId user;
    // Without a known user own stays 0, so all private records are taken as hidden.
    if (services != nullptr && services->GetCurrentUserId(user) == DAL_OK && !user.IsNull()) {
        const std::string id(user.GetText(), CVaultId::LENGTH);
        *own = privateTag->CountRange(id, id);
        if (*own < 0) return DAL_COUNT_UNKNOWN;
    }
    return 0;
}

// True when lying within the key bounds is enough to belong to the result: no undecided or
// set-based criteria, no relation set, no excluded records and no hidden private ones. The ordinal
// shortcuts are right only under this condition.
bool CDbfIndexLookup::RangeDecides() {
    CDbfQueryNode* root = m_pTable->GetCriteria().GetRoot();
    if (root != nullptr && root->m_nState != QUERY_STATE_ALL) return false;
    CDbfRecNoArray* set = nullptr;
    if (m_pTable->GetRelationSet(&set) != 0 || !m_excluded.IsEmpty()) return false;
    if (m_pTable->GetPrivateFilter()) {
        // Only when no record is hidden from the current user.
        int64_t privateCount = 0;
        int64_t own = 0;
        if (PrivateCorrection(&privateCount, &own) != 0 || privateCount != own) return false;
    }
    return true;
}

// Finds the tag ordinals of the first and last entry within the bounds. An empty range answers 0
// with both left at -1. The call moves the tag, so callers must position it again before reading
// on.
int CDbfIndexLookup::RangeOrdinals(int64_t* first, int64_t* last) {
    *first = -1;
    *last = -1;
    xbase::Tag* tag = Tag();
    if (tag == nullptr || PositionAt(m_start) != 0) return DAL_COUNT_UNKNOWN;
    if (!IsInRange()) return 0;
    *first = tag->Ordinal();
    int status = 0;
    if (!PositionAfter(m_end, &status)) return DAL_COUNT_UNKNOWN;
    // The position behind m_end can lie outside the range, so this steps back to the last entry
    // that is inside.
    while (!IsInRange()) {
        if (!Back()) return DAL_COUNT_UNKNOWN;
    }
    *last = tag->Ordinal();
    if (*first < 0 || *last < 0) return DAL_COUNT_UNKNOWN;
    return 0;
}

// Tries to count without reading entries one by one. DAL_COUNT_UNKNOWN means no shortcut applies,
// and FetchStep then scans.
int CDbfIndexLookup::QuickCount(CDbfLookupCacheItem* item) {
    CDbfRecNoArray* set = nullptr;
    if (m_pTable->GetRelationSet(&set) != 0 || !m_excluded.IsEmpty()) return DAL_COUNT_UNKNOWN;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return DAL_COUNT_UNKNOWN;
    int64_t total = 0;
    if (m_pTable->GetCriteria().IsEmpty() && BoundsOpen()) {
        // The whole tag; other users' private records of this table are not
        // shown, the current user's own are.
        total = tag->Count();
        if (total < 0) return DAL_COUNT_UNKNOWN;
        if (m_pTable->GetPrivateFilter()) {
            int64_t privateCount = 0;
            int64_t own = 0;
            if (PrivateCorrection(&privateCount, &own) != 0) return DAL_COUNT_UNKNOWN;
            total = total - privateCount + own;
        }
    } else if (RangeDecides()) {
        // Every entry inside the bounds belongs: the tag's ordinals of the
        // range's ends give the count without reading the entries between.
        int64_t first = 0;
        int64_t last = 0;
        if (RangeOrdinals(&first, &last) != 0) return DAL_COUNT_UNKNOWN;
        // The ordinals may run against the reading order, so the distance is taken either way and
        // both ends are counted: 12 and 8 give 5, two equal ordinals give 1, and a negative first
        // means an empty range.
        total = first < 0 ? 0 : (first > last ? first - last : last - first) + 1;
    } else {
        return DAL_COUNT_UNKNOWN;
    }
    // Checking items and end items keep the total to themselves, so m_nCount stays readable until
    // FetchStep compares or replaces it.
    if (item->mode == 1 || item->recordNumber == LOOKUP_ITEM_END_POSITION)
        item->counter = static_cast<int>(total);
    else
        m_nCount = static_cast<int>(total);
    return 0;
}

// Derives the position from the entry's distance to the start of the range, counted from 1: a
// range starting at ordinal 20 and an entry at 17 give 4.
int CDbfIndexLookup::QuickPosition(CDbfLookupCacheItem* item, int* position) {
    if (!RangeDecides()) return DAL_POSITION_UNKNOWN;
    int64_t first = 0;
    int64_t last = 0;
    if (RangeOrdinals(&first, &last) != 0 || first < 0) return DAL_POSITION_UNKNOWN;
    xbase::Tag* tag = Tag();
    const int r = tag->SeekEntry(EntryKey(item->key), static_cast<uint32_t>(item->recordNumber));
    // Without an exact hit inside the range the ordinal would belong to another entry, so the
    // caller has to scan.
    if (r != xbase::kSeekFound || !IsInRange()) return DAL_POSITION_UNKNOWN;
    const int64_t at = tag->Ordinal();
    if (at < 0) return DAL_POSITION_UNKNOWN;
    *position = static_cast<int>((at > first ? at - first : first - at) + 1);
    return 0;
}

// Answers 1 when the criteria are undecided and at least one leaf tests a field that leads no
// index. The count pass then also collects the matching record numbers for RememberMatches.
int CDbfIndexLookup::NeedsFilterScan() {
    CDbfCriteriaHolder& criteria = m_pTable->GetCriteria();
    CDbfQueryNode* root = criteria.GetRoot();
    if (root == nullptr || root->m_nState != QUERY_STATE_UNDECIDED) return 0;
    CDbfSchema* schema = m_pTable->GetSchema();
    if (schema == nullptr) return 0;
    CVaultNumberList numbers;
    schema->GetIndexIds(numbers);
    CDbfCriteriaWalker walker(criteria);
    for (int more = walker.First(); more; more = walker.Next()) {
        CDbfQueryNode* node = walker.Current();
        if (!node->IsLeaf()) continue;
        bool indexed = false;
        for (int i = 0; i < numbers.GetSize() && !indexed; ++i) {
            CVaultIndexDefinition* def = nullptr;
            if (schema->GetIndexDefinition(numbers[i], &def) != DAL_OK || def == nullptr) continue;
            CVaultFieldList fields;
            def->GetFieldIds(fields);
            // Only the first field of an index counts; a field further back in a combined index
            // does not make the leaf indexed.
            indexed = fields.GetSize() > 0 && fields[0] == node->m_nFieldId;
        }
        if (!indexed) return 1;
    }
    return 0;
}

// Turns the collected matches into the criteria's answer. The root leaves the undecided state, so
// NeedsFilterScan returns 0 afterwards and later counts do not collect again. The caller's array
// is sorted in place.
void CDbfIndexLookup::RememberMatches(CDbfRecNoArray& matches) {
    CDbfQueryNode* root = m_pTable->GetCriteria().GetRoot();
    if (root == nullptr) return;
    matches.Sort(RECNO_ORDER_ASCENDING);
    root->m_nState = QUERY_STATE_IN_SET;
    root->m_set.Assign(matches);
}

// Runs one step of a count, position or end item. It answers 1 when time ran out and the item
// holds a resume point, 0 when done, 2 when a check confirmed the standing figure, and 3 when the
// tag could not be used. All finished paths meet at the finish label, which stores the result.
int CDbfIndexLookup::FetchStep(CDbfLookupCacheItem* item) {
    if (item == nullptr) return 0;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return 3;
    const bool isCount = item->IsCount();
    const bool isEnd = item->recordNumber == LOOKUP_ITEM_END_POSITION;
    CDbfLookupWindow* w = isCount ? nullptr : FindWindow(item->window);
    if (!isCount && w == nullptr) return 0;
    // An end position item with the count unknown counts first.
    // It tallies in its own counter, so that a count item under way is not
    // disturbed.
    const bool endCounting = isEnd && item->mode == 0 && !m_nCounted;
    const bool counting = isCount || endCounting;
    const bool inCounter = endCounting || (isCount && item->mode == 1);
    // Resume record number 0 marks an item that has not begun, so the starting values below are
    // set once and not again on each step.
    const bool started = item->resumeRecordNumber != 0;
    if (counting && !started) {
        if (inCounter) {
            item->counter = 0;
        } else {
            // A fresh count tallies directly in m_nCount, so quick callers see it grow and get it
            // as provisional until m_nCounted is set again.
            m_nCount = 0;
            m_nCounted = 0;
        }
        item->collect = isCount ? NeedsFilterScan() : 0;
        // The shortcut is skipped when matches must be collected, because it yields a number but
        // no record numbers.
        if (item->collect == 0 && QuickCount(item) == 0) goto finish;
        if (!inCounter) m_nCount = 0;
    }
    // Also taken by a resumed end item if another count became final between its steps: the total
    // is there, so its own tally is dropped.
    if (isEnd && item->mode == 0 && !endCounting) goto finish;
    if (started) {
        const int r = tag->SeekEntry(EntryKey(item->resumeKey), static_cast<uint32_t>(item->resumeRecordNumber));
        // Only an error stops the item. If the resume entry is gone, the scan goes on from where
        // the seek ended.
        if (r < 0) return 3;
    } else {
        if (!isCount && !isEnd && item->mode == 0) {
            w->position = 0;
            w->offset = 0;
        }
        if (!isCount && !isEnd && item->mode == 0 && item->collect == 0) {
            // A range that the bounds alone decide gives the position from
            // the tag's ordinals.
            int position = 0;
            if (QuickPosition(item, &position) == 0) {
                w->position = position;
                goto finish;
            }
        }
        // The shortcuts tried before may have moved the tag, so a scan must go back to the start
        // of the range.
        if (PositionAt(m_start) != 0) return 3;
        if (!isCount && item->mode == 1) {
            // A check looks for the record now first in the window, not for the item's key, and
            // tallies in its own counter so the shown position stays as it is.
            item->noted = static_cast<CDbfKeySnapshot*>(w->first)->m_nRecordNumber;
            item->found = 0;
            item->counter = 0;
        }
    }
    {
        int entries = 0;
        std::string key;
        int32_t recordNumber = 0;
        while (Read(key, recordNumber) && KeyInRange(key, recordNumber)) {
            const bool accepted = Accept(recordNumber, key, nullptr);
            if (counting) {
                if (accepted) {
                    if (inCounter)
                        ++item->counter;
                    else
                        ++m_nCount;
                    if (item->collect) item->matches.Add(recordNumber);
                }
            } else {
                bool stop = false;
                if (accepted) {
                    if (item->mode == 1) {
                        ++item->counter;
                        if (recordNumber == item->noted) {
                            item->found = 1;
                            // Once the counter has passed a known count, the record can no longer
                            // turn up at a valid position, so the check gives up.
                            stop = true;
                        } else if (m_nCount < item->counter && m_nCount != INDEX_COUNT_UNKNOWN) {
                            stop = true;
                        }
                    } else {
                        ++w->position;
                    }
                }
                // The entry has already been counted above, which makes positions start at 1:
                // three accepted entries before the wanted one give 4. Reaching a later key also
                // stops the scan, in case the wanted entry is no longer in the tag.
                if (!stop && item->mode == 0 && CompareEntries(key, recordNumber, item->key, item->recordNumber) >= 0)
                    stop = true;
                if (stop) break;
            }
            // The step to the next entry comes before the time check, so the resume point names an
            // entry not yet counted and none is counted twice.
            if (!Forward()) break;
            if ((++entries & 15) == 0) win32::PollTimers();
            if (IsLookupTimeUp()) {
                std::string next;
                int32_t nextRecord = 0;
                // Nothing left to read means the scan is complete, so it finishes instead of
                // leaving an item without a resume point.
                if (!Read(next, nextRecord)) break;
                item->resumeKey = next;
                item->resumeRecordNumber = nextRecord;
                return 1;
            }
        }
    }
finish:
    if (isCount) {
        if (item->mode == 1) {
            if (item->collect) RememberMatches(item->matches);
            // An unchanged total answers 2 and leaves the count as it was; a different one
            // replaces it and becomes final.
            if (item->counter == m_nCount) return 2;
            m_nCount = item->counter;
            m_nCounted = 1;
            return 0;
        }
        m_nCounted = 1;
        if (item->collect) RememberMatches(item->matches);
        return 0;
    }
    if (isEnd && item->mode == 0) {
        if (endCounting) {
            m_nCount = item->counter;
            m_nCounted = 1;
            // The count is final: a count item still under way is not needed.
            if (CDbfLookupCache* cache = Cache()) {
                // Only drops a queued item: always 0.
                if (CDbfLookupCacheItem* pending = cache->Find(m_pTable, -1, 1)) (void)cache->Remove(pending);
            }
            NotifyCount();
        }
        // Offsets above half of END_OFFSET count from the end: 99999997 with 50 records gives 47,
        // held between 1 and the count, or 0 when there are none. A negative offset counts back
        // from one past the count, and 0 means the last record.
        const int o = w->offset;
        if (o > 49999999)
            w->position = std::max(std::min(o - END_OFFSET + m_nCount, m_nCount), m_nCount > 0 ? 1 : 0);
        else if (o < 0)
            w->position = o + m_nCount + 1;
        else
            w->position = m_nCount;
        w->offset = 0;
        SetRefreshPending0(0);
        return 0;
    }
    if (item->mode == 1) {
        int result = 0;
        // A record found elsewhere moves the position to its counter. One that was not found
        // leaves the position alone unless it exceeds the count, in which case it is lowered to
        // the count.
        if (item->found && w->position == item->counter)
            result = 2;
        else if (item->found)
            w->position = item->counter;
        else if (m_nCount >= w->position)
            result = 2;
        else
            w->position = m_nCount;
        w->offset = 0;
        return result;
    }
    {
        // Moves collected in the offset are added to the scanned number: 12 with an offset of -1
        // gives 11.
        const int p = w->position;
        const int o = w->offset;
        if (o > 49999999)
            w->position = std::min(o + m_nCount - END_OFFSET, m_nCount);
        else
            w->position = p + o;
        w->offset = 0;
        SetRefreshPending0(0);
    }
    return 0;
}

// Switching on queues a count from scratch, whose first step resets m_nCount and m_nCounted.
// Calling it again with the value already set is therefore not idle: it starts the count anew.
int CDbfIndexLookup::SetAutoRefresh(int on) {
    m_nAutoRefresh = on;
    if (on == 1) return AddItem("", LOOKUP_ITEM_COUNT, -1, 0);
    // Only drops queued items: always 0.
    if (CDbfLookupCache* cache = Cache()) (void)cache->RemoveTable(m_pTable, 1);
    return 0;
}

int CDbfIndexLookup::SetWindowAutoRefresh(int on, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    // Stored before the row is fetched, so the setting stands even if the window has no first row
    // and an error is returned.
    w->autoRefresh = on;
    if (on == 1) {
        CDbfCursor* row = nullptr;
        if (int status = GetWindowEntry(0, &row, window); status != 0) return status;
        std::string key;
        if (int status = EvaluateKey(row, key); status != 0) return status;
        SetRefreshPending0(1);
        return AddItem(key, row->GetRecordNumber(), window, 0);
    }
    // Only drops a queued item: always 0.
    if (CDbfLookupCache* cache = Cache()) (void)cache->RemoveWindow(m_pTable, window);
    w->offset = 0;
    SetRefreshPending0(0);
    return 0;
}

// Queues checks in mode 1 for the count and for each filled window. The present figures remain
// readable meanwhile and are replaced only where a check finds a difference.
int CDbfIndexLookup::OnTableChanged() {
    if (m_nAutoRefresh != 1) return 0;
    // Not checked: an item the cache cannot queue leaves the count or position as it is.
    (void)AddItem("", LOOKUP_ITEM_COUNT, -1, 1);
    for (int i = 0; i < GetWindowSlotCount(); ++i) {
        CDbfLookupWindow* w = FindWindow(i);
        if (w == nullptr || w->fill == 0) continue;
        std::string key;
        // A window whose first row yields no key is passed over, and the other windows are still
        // queued.
        if (EvaluateKey(w->rows[0], key) != 0) continue;
        // Not checked: an item the cache cannot queue leaves the count or position as it is.
        (void)AddItem(key, w->rows[0]->GetRecordNumber(), i, 1);
        SetRefreshPending0(1);
    }
    return 0;
}
