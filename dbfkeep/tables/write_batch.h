#pragma once
// The database's pooled write batch: while a bulk update writes contacts in
// batches, each new contact is copied into a pooled cursor and the pool is
// written out when it is full, when a pending record has a key that a
// duplicate search asks for, or when the bulk update ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/vault/dal_status.h"

class CDbfCursor;
struct CDbfTableServices;

class CDbfWriteBatch {
public:
    // The pooled cursors come from the services' batch-cursor factory, and the
    // writes switch the services' bulk-update flags.
    explicit CDbfWriteBatch(CDbfTableServices* services = nullptr) : m_pServices(services) {}
    // Ends every pending edit without saving and returns the cursors.
    ~CDbfWriteBatch();
    CDbfWriteBatch(const CDbfWriteBatch&) = delete;
    CDbfWriteBatch& operator=(const CDbfWriteBatch&) = delete;

    void SetServices(CDbfTableServices* services) { m_pServices = services; }
    // A pool of n cursors (an existing one is released first); 0 or a status.
    [[nodiscard]] int Allocate(int n);
    // n more pooled cursors.
    [[nodiscard]] int Grow(int n);
    void Release();
    // Copies the cursor's state and record into the next pooled cursor.
    [[nodiscard]] int Add(CDbfCursor& source);
    // Writes every pending record, last first, with the batch flag switched
    // off for the writes; the records not written stay pending on a failure.
    [[nodiscard]] int Flush(int releaseAfter);
    // Flushes when a pending record holds the same text in the field.
    [[nodiscard]] int FlushIfPending(CDbfCursor& cursor, int32_t fieldId);
    // Flushes when a pending record's key in the tag begins with the key (the
    // records a seek of that key would find once written); 0 when none does.
    [[nodiscard]] int FlushIfKeyPending(const char* tagName, const std::string& key);

    int GetPending() const { return m_nPending; }
    int GetPoolSize() const { return static_cast<int>(m_pool.size()); }
    int GetFlushCount() const { return m_nFlushes; }
    CDbfCursor* PooledCursor(int index) const { return m_pool.at(static_cast<size_t>(index)); }

private:
    CDbfTableServices* m_pServices;
    std::vector<CDbfCursor*> m_pool;
    int m_nPending = 0;
    int m_nFlushes = 0;
};
