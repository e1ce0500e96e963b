#pragma once
// The lookup result cache: the queue of background counting and positioning
// work that index lookups hand out. Each item is stepped by its table's
// current lookup, at most about 100 ms at once when it is added, and then
// within the budget of each database poll; after each step the table's owner
// is told what is known so far. Everything runs on the caller's thread; the
// only outside help is a one-shot timer whose callback sets the process-wide
// time-up flag (store/progress_reporter.h), from inside the step's timer polls
// on a system of kind 1 and on the timer thread otherwise.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "outside/vault/dal_status.h"
#include "tables/recno.h"
#include "win32/win32.h"

class CDbfTable;

// Record numbers that tell the kinds of item apart.
inline constexpr int32_t LOOKUP_ITEM_COUNT = 0;
inline constexpr int32_t LOOKUP_ITEM_END_POSITION = 100000000;

class CDbfLookupCacheItem {
public:
    CDbfLookupCacheItem() { resumeKey.reserve(255); }

    bool IsCount() const { return recordNumber == LOOKUP_ITEM_COUNT; }

    CDbfTable* table = nullptr;
    std::string key;           // the record to locate; empty for counts
    int32_t recordNumber = 0;  // 0 count, 100000000 end position, else the record
    int window = -1;           // -1 for counts
    std::string resumeKey;     // where the next step starts
    int32_t resumeRecordNumber = 0;
    int mode = 0;  // 0 first computation, 1 re-count
    int counter = 0;
    int collect = 0;
    CDbfRecNoArray matches;
    int queued = 0;  // 1 when the cache owns it
    // Step bookkeeping of position re-counts: the record noted at the first
    // step and whether the scan met it.
    int32_t noted = 0;
    int found = 0;
};

class CDbfLookupCache {
public:
    // The database object that owns the cache (may be null in tests).
    explicit CDbfLookupCache(void* database = nullptr);
    ~CDbfLookupCache();
    CDbfLookupCache(const CDbfLookupCache&) = delete;
    CDbfLookupCache& operator=(const CDbfLookupCache&) = delete;

    // The first queued item of the table: its count item (count non-zero) or
    // the position item of the window; null when none.
    CDbfLookupCacheItem* Find(CDbfTable* table, int window, int count);
    // Queues a new item (replacing the older one of its kind) and, when the
    // cache is enabled, runs one step of it at once. 0 or a timer failure.
    [[nodiscard]] int Add(CDbfTable* table, const std::string& key, int32_t recordNumber, int window, int mode);
    // Every item of the table, or only its position items. 0.
    [[nodiscard]] int RemoveTable(CDbfTable* table, int positionsOnly);
    // One queued item of a table's window (count items stay). 0.
    [[nodiscard]] int RemoveWindow(CDbfTable* table, int window);
    // Unlinks and deletes a queued item. 0.
    [[nodiscard]] int Remove(CDbfLookupCacheItem* item);
    // Steps the queue, first in first out, until it is empty or the budget is
    // spent. 0 or a timer failure.
    [[nodiscard]] int Process(uint32_t budgetMilliseconds);

    void SetEnabled(int enabled) { m_nEnabled = enabled; }
    int GetEnabled() const { return m_nEnabled; }
    int GetQueuedCount() const { return static_cast<int>(m_items.size()); }
    UINT GetTimerId() const { return m_nTimerId.load(); }
    void* GetDatabase() const { return m_pDatabase; }

    // Tells the table's owner what a step of the item left known.
    static void TellOwner(CDbfLookupCacheItem& item, int stepResult);

private:
    [[nodiscard]] int StartTimer(UINT delay);
    void StopTimer();

    std::deque<CDbfLookupCacheItem*> m_items;
    void* m_pDatabase;
    int m_nEnabled = 1;
    UINT m_nResolution = 1;
    UINT m_nPeriodMax = 1000000;
    std::atomic<UINT> m_nTimerId{0};  // cleared by the timer's callback when it fires
};

// Suspends a cache's immediate work for a scope (window fills).
class CDbfLookupCacheSuspend {
public:
    explicit CDbfLookupCacheSuspend(CDbfLookupCache* cache) : m_pCache(cache) {
        if (m_pCache != nullptr) {
            m_nWas = m_pCache->GetEnabled();
            m_pCache->SetEnabled(0);
        }
    }
    ~CDbfLookupCacheSuspend() {
        if (m_pCache != nullptr) m_pCache->SetEnabled(m_nWas);
    }
    CDbfLookupCacheSuspend(const CDbfLookupCacheSuspend&) = delete;
    CDbfLookupCacheSuspend& operator=(const CDbfLookupCacheSuspend&) = delete;

private:
    CDbfLookupCache* m_pCache;
    int m_nWas = 1;
};
