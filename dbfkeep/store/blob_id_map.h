#pragma once
// A map from a 32-bit key to a blob id, with a committed copy (what is stored)
// and a pending copy (values set during a definition edit, in memory only).
// Used for the database's keyed values, field definitions' values and users'
// values. A list blob holds the committed copy as 8-byte pairs {key; blob id}.
#include <cstdint>
#include <map>

#include "mfc/archive.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "store/blob_store.h"

class CBlobIdMap {
public:
    using Map = std::map<uint32_t, LONG>;

    Map& Committed() { return m_committed; }
    const Map& Committed() const { return m_committed; }
    Map& Pending() { return m_pending; }
    const Map& Pending() const { return m_pending; }

    // The committed copy as a key list: into a new blob (its id, 0 on failure)
    // or into an existing one.
    LONG SaveNew(CBlobStore& store) const { return SaveNew(store, m_committed); }
    BOOL SaveTo(CBlobStore& store, LONG id) const { return SaveTo(store, id, m_committed); }
    // Adds the pairs of a list blob to the committed copy (a later pair wins).
    BOOL Load(CBlobStore& store, LONG id) { return Load(store, id, m_committed); }

    static LONG SaveNew(CBlobStore& store, const Map& map);
    static BOOL SaveTo(CBlobStore& store, LONG id, const Map& map);
    static BOOL Load(CBlobStore& store, LONG id, Map& map);

    // The blob of a key, pending copy first; 0 when absent.
    LONG Find(uint32_t key) const;
    // DAL_ABSENT when the key is absent; else the blob is read into value.
    DALStatus GetValue(CBlobStore& store, uint32_t key, CBedrockBuffer& value) const;
    // 1 when the key has a blob whose value is not empty.
    BOOL HasValue(CBlobStore& store, uint32_t key) const;
    // Into the pending copy (pending) or the committed copy: a key with a blob
    // has it rewritten, another gets a new blob. `added` tells whether the key
    // is new to that copy (the caller then saves the committed list).
    DALStatus SetValue(CBlobStore& store, uint32_t key, const void* data, LONG length, bool pending,
                       bool* added = nullptr);
    // Pending values join the committed ones: a key already committed under
    // another blob keeps that blob id, which is swapped to hold the new bytes,
    // and the pending blob (now the old bytes) is deleted. Each key leaves the
    // pending copy as it is done, so a failure can be retried.
    DALStatus CommitPending(CBlobStore& store);
    // Deletes every pending blob and empties the pending copy.
    DALStatus DropPending(CBlobStore& store);
    // Deletes every committed blob (a definition that goes away).
    DALStatus DeleteCommitted(CBlobStore& store);
    void Clear() {
        m_committed.clear();
        m_pending.clear();
    }

    // The committed copy in a definition file: a count, then key and blob id of
    // each entry in key order.
    void Serialize(CArchive& ar);

private:
    Map m_committed;
    Map m_pending;
};
