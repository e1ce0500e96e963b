#pragma once
// What the transaction log says about one record: the latest stamp of each
// kind of change (added, changed, deleted, cleared), of each changed field and
// of each link, folded from the record's log entries.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "exchange/id_maps.h"
#include "exchange/occurrences.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_log_entry.h"

class CDalChangeLog;
class CDalRecord;

class CChangeCollector {
public:
    CChangeCollector() { Reset(); }
    CChangeCollector(const CChangeCollector&) = delete;
    CChangeCollector& operator=(const CChangeCollector&) = delete;

    void Reset();
    // Resets, then folds in every entry the log holds for the record (the log
    // condenses the record's entries as it reads them). Non-zero when a field
    // change is held; 0 without a log.
    int Load(CDalChangeLog* log, int tableCode, const char* id);
    // Folds one entry in; an entry of another record first resets. 1.
    int AddEntry(const CVaultLogEntry& entry);

    // 1 with the stamp when such an entry is held, else 0.
    int GetInsertStamp(uint32_t& stamp) const;
    int GetModifyStamp(uint32_t& stamp) const;
    int GetDeletionStamp(uint32_t& stamp) const;
    int GetDropStamp(uint32_t& stamp) const;
    // A deletion (a drop) held and no record-changed entry later than it.
    int IsDeleted() const;
    int IsDropped() const;
    int HasFieldChange(int32_t fieldId) const;
    // Forgets the fields and links that other holds with the same or a later
    // stamp.
    void Finish(const CChangeCollector& other);

    int GetState() const { return m_nState; }
    const CVaultId& GetId() const { return m_id; }
    int GetTableCode() const { return m_nTableCode; }
    const CFieldStampMap& GetFieldStamps() const { return m_fieldStamps; }
    const CIdLinkMap& GetLinks() const { return m_links; }
    const CDeletionOccurrence& GetDeletionOccurrence() const { return m_deletionOccurrence; }
    const CDropOccurrence& GetDropOccurrence() const { return m_dropOccurrence; }

private:
    friend class CChangeTable;
    struct Stamped {
        int32_t held = 0;
        uint32_t stamp = 0;
    };
    // Holds the record when empty, then folds in one of its entries: the
    // linked id for links, the occurrence for an activity's deletion or drop.
    void Fold(int tableCode, const CVaultId& id, int operation, uint32_t stamp, int32_t fieldId, const CVaultId* second,
              const CBedrockDateTime* when);
    static int Get(const Stamped& s, uint32_t& stamp);
    static bool Take(Stamped& s, uint32_t stamp);

    int32_t m_nState;
    CVaultId m_id;
    int32_t m_nTableCode;
    CFieldStampMap m_fieldStamps;
    Stamped m_deleted;
    CDeletionOccurrence m_deletionOccurrence;
    Stamped m_added;
    Stamped m_changed;
    Stamped m_dropped;
    CDropOccurrence m_dropOccurrence;
    CIdLinkMap m_links;
};

// Every record's entries from one read of the change log, so that a walk
// over many records looks each one up instead of reading the log again for
// it. A record's entries are kept in the order they came and are folded
// into a collector on each look-up, exactly as AddEntry folds the log's own
// read.
class CChangeTable {
public:
    CChangeTable() = default;
    CChangeTable(const CChangeTable&) = delete;
    CChangeTable& operator=(const CChangeTable&) = delete;

    void Clear();
    // Keeps one record entry (group 1 and above); markers and progress
    // entries are passed over. 1 when kept.
    int Add(const CVaultLogEntry& entry);
    // Resets the collector and folds in the record's entries: what Load
    // gives, without reading the log. Non-zero when a field change is held.
    int Fill(CChangeCollector& collector, int tableCode, const CVaultId& id) const;

    int GetRecordCount() const { return static_cast<int>(m_records.size()); }
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    // The records whose entries hold a deletion or a drop.
    int GetEndedCount() const { return m_nEnded; }
    // Each record with entries (with endedOnly, each whose entries hold a
    // deletion or a drop), by table code and id, in that order; stops when
    // the callback answers 0.
    template <typename Visit>
    void ForEachRecord(Visit visit, bool endedOnly = false) const {
        for (int32_t index : Order(endedOnly)) {
            const Record& record = m_records[static_cast<size_t>(index)];
            if (!visit(static_cast<int>(static_cast<unsigned char>(record.key[0])), IdOf(record.key))) return;
        }
    }

private:
    using Key = std::array<char, 1 + CVaultId::LENGTH>;
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Entry {
        int32_t code = 0;
        uint32_t stamp = 0;
        int32_t value = 0;  // field id, or index of the linked id / occurrence
    };
    struct Occurrence {
        CVaultId id;
        CBedrockDateTime when;
    };
    // A record's entries, chained through m_next in the order they came.
    struct Record {
        Key key{};
        int32_t first = -1;
        int32_t last = -1;
        bool ended = false;  // a deletion or drop among them
    };
    static Key KeyOf(int tableCode, const CVaultId& id);
    static CVaultId IdOf(const Key& key);
    std::vector<int32_t> Order(bool endedOnly) const;

    std::unordered_map<Key, int32_t, KeyHash> m_index;
    std::vector<Record> m_records;
    std::vector<Entry> m_entries;
    std::vector<int32_t> m_next;
    std::vector<CVaultId> m_linked;
    std::vector<Occurrence> m_occurrences;
    int32_t m_nLast = -1;
    int32_t m_nEnded = 0;
};

// 0 for a notes/history record of a type that never travels (contact
// deleted, sync sent, sync received, error); 1 for every other record.
int IsSendableRecord(CDalRecord& record);
