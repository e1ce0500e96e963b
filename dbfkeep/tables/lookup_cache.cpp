#include "tables/lookup_cache.h"

#include <algorithm>

#include "outside/vault/vault_interfaces.h"
#include "store/progress_reporter.h"
#include "store/status.h"
#include "tables/table_base.h"

CDbfLookupCache::CDbfLookupCache(void* database) : m_pDatabase(database) {
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) {
        m_nPeriodMax = std::max<UINT>(caps.wPeriodMax, 1);
        m_nResolution = std::clamp<UINT>(caps.wPeriodMin, 1, m_nPeriodMax);
    }
    timeBeginPeriod(m_nResolution);
}

CDbfLookupCache::~CDbfLookupCache() {
    for (CDbfLookupCacheItem* item : m_items) delete item;
    m_items.clear();
    StopTimer();
    timeEndPeriod(m_nResolution);
}

CDbfLookupCacheItem* CDbfLookupCache::Find(CDbfTable* table, int window, int count) {
    for (CDbfLookupCacheItem* item : m_items) {
        if (item->table != table) continue;
        if (count != 0 ? item->IsCount() : (!item->IsCount() && item->window == window)) return item;
    }
    return nullptr;
}

int CDbfLookupCache::StartTimer(UINT delay) {
    StopTimer();
    delay = std::clamp<UINT>(delay, m_nResolution, m_nPeriodMax);
    const MMRESULT id = timeSetEvent(delay, m_nResolution, LookupTimeUpCallback,
                                     reinterpret_cast<DWORD_PTR>(&m_nTimerId), TIME_ONESHOT);
    if (id == 0) return MapWin32Error(GetLastError());
    m_nTimerId.store(id);
    return 0;
}

void CDbfLookupCache::StopTimer() {
    // A callback in progress has returned once the kill has.
    if (const UINT id = m_nTimerId.exchange(0); id != 0) timeKillEvent(id);
}

void CDbfLookupCache::TellOwner(CDbfLookupCacheItem& item, int r) {
    CDbfTable* table = item.table;
    CVaultListOwner* owner = table != nullptr ? table->GetOwner() : nullptr;
    if (owner == nullptr) return;
    if (item.mode == 1) owner->SetNeedsRefresh(2);
    if (!item.IsCount()) {
        int position = -1;
        // The owner is told in any case; a position that cannot be had is told as -1.
        (void)table->GetWindowPosition(&position, item.window, 1);
        if (table->GetWindowAutoRefresh(item.window) == 1) owner->AfterDelete(position, r != 1 ? 1 : 0, item.window);
    } else {
        int count = 0;
        // The owner is told in any case; a count that cannot be had is told as 0.
        (void)table->GetResultCount(&count, 1);
        if (table->GetLookupAutoRefresh() == 1) owner->LoadPage(count, r != 1 ? 1 : 0);
    }
}

int CDbfLookupCache::Add(CDbfTable* table, const std::string& key, int32_t recordNumber, int window, int mode) {
    auto* item = new (std::nothrow) CDbfLookupCacheItem();
    if (item == nullptr) return DAL_NO_MEMORY;
    item->table = table;
    item->key = key;
    item->recordNumber = recordNumber;
    item->window = recordNumber == LOOKUP_ITEM_COUNT ? -1 : window;
    item->mode = mode;
    item->queued = 1;
    // Only drops a queued item: always 0.
    if (CDbfLookupCacheItem* older = Find(table, item->window, item->IsCount() ? 1 : 0)) (void)Remove(older);
    if (m_nEnabled == 0) {
        m_items.push_back(item);
        return 0;
    }
    if (int status = StartTimer(100); status != 0) {
        delete item;
        return status;
    }
    // The step may ask the lookup's quick answers, which would find the item
    // in the queue; it is queued only once the step says there is more.
    const int r = table != nullptr ? table->FetchLookupStep(item) : 0;
    StopTimer();
    if (mode == 0 || r != 1) {
        if (r == 1) m_items.push_back(item);  // the owner is told "not final"
        TellOwner(*item, r);
        if (r == 1) return 0;
    } else {
        m_items.push_back(item);
        return 0;
    }
    delete item;
    return 0;
}

int CDbfLookupCache::RemoveTable(CDbfTable* table, int positionsOnly) {
    for (auto it = m_items.begin(); it != m_items.end();) {
        CDbfLookupCacheItem* item = *it;
        if (item->table == table && (positionsOnly == 0 || !item->IsCount())) {
            delete item;
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    return 0;
}

int CDbfLookupCache::RemoveWindow(CDbfTable* table, int window) {
    // Only drops a queued item: always 0.
    if (CDbfLookupCacheItem* item = Find(table, window, 0)) (void)Remove(item);
    return 0;
}

int CDbfLookupCache::Remove(CDbfLookupCacheItem* item) {
    if (item == nullptr || item->queued == 0) return 0;
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end()) return 0;
    m_items.erase(it);
    delete item;
    return 0;
}

int CDbfLookupCache::Process(uint32_t budget) {
    ClearLookupTimeUp();
    if (int status = StartTimer(budget > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<UINT>(budget)); status != 0)
        return status;
    while (!m_items.empty()) {
        CDbfLookupCacheItem* item = m_items.front();
        const int r = item->table != nullptr ? item->table->FetchLookupStep(item) : 0;
        // A step may have dropped the item (its table went away).
        if (m_items.empty() || m_items.front() != item) continue;
        if (r != 2 && !(r == 1 && item->mode == 1)) TellOwner(*item, r);
        if (r == 1) return 0;
        m_items.pop_front();
        delete item;
    }
    StopTimer();
    return 0;
}
