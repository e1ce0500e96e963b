#pragma once
// What the transaction log says about one record: the latest stamp of each
// kind of change (added, changed, deleted, cleared), of each changed field and
// of each link, folded from the record's log entries.
#include <cstdint>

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
    struct Stamped {
        int32_t held = 0;
        uint32_t stamp = 0;
    };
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

// 0 for a notes/history record of a type that never travels (contact
// deleted, sync sent, sync received, error); 1 for every other record.
int IsSendableRecord(CDalRecord& record);
