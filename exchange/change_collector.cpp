#include "exchange/change_collector.h"

#include <vector>

#include "strata/strata.h"

namespace {

// The change log's table code of activities: its deletions and drops carry
// the occurrence.
constexpr int kActivityLogTable = 4;

}  // namespace

void CChangeCollector::Reset() {
    m_nState = 0;
    m_id = CVaultId(0);
    m_nTableCode = 0;
    m_fieldStamps.RemoveAll();
    m_links.RemoveAll();
    m_deleted = m_added = m_changed = m_dropped = Stamped();
    m_deletionOccurrence.Set(CVaultId(0), CBedrockDateTime());
    m_dropOccurrence.Set(CVaultId(0), CBedrockDateTime());
}

int CChangeCollector::Load(CDalChangeLog* log, int tableCode, const char* id) {
    Reset();
    if (!log || !log->GetTransactionLog()) return 0;
    auto fold = [](void* context, const CVaultLogEntry& entry) {
        return static_cast<CChangeCollector*>(context)->AddEntry(entry);
    };
    (void)log->Replace(tableCode, id, this, fold);  // a failed read leaves what was folded
    return m_fieldStamps.GetCount() > 0 ? 1 : 0;
}

bool CChangeCollector::Take(Stamped& s, uint32_t stamp) {
    if (s.held && stamp <= s.stamp) return false;
    s.held = 1;
    s.stamp = stamp;
    return true;
}

int CChangeCollector::AddEntry(const CVaultLogEntry& entry) {
    const int table = entry.GetGroup();
    if (m_nState == 0 || m_nTableCode != table || m_id != entry.GetRecordId()) Reset();
    m_nState = 1;
    m_id = entry.GetRecordId();
    m_nTableCode = table;
    const uint32_t stamp = entry.GetTime().GetValue();
    CVaultId second(0);
    CBedrockDateTime when;
    switch (entry.GetType()) {
        case DAL_LOG_ADDED: (void)Take(m_added, stamp); break;
        case DAL_LOG_CHANGED: (void)Take(m_changed, stamp); break;
        case DAL_LOG_DELETED:
            if (Take(m_deleted, stamp) && table == kActivityLogTable) {
                entry.GetIdAndTime(second, when);
                m_deletionOccurrence.Set(second, when);
            }
            break;
        case DAL_LOG_CLEARED:
            if (Take(m_dropped, stamp) && table == kActivityLogTable) {
                entry.GetIdAndTime(second, when);
                m_dropOccurrence.Set(second, when);
            }
            break;
        case DAL_LOG_FIELD_CHANGED: {
            uint32_t held = 0;
            if (!m_fieldStamps.Lookup(entry.GetFieldId(), held) || held < stamp)
                m_fieldStamps.SetAt(entry.GetFieldId(), stamp);
            break;
        }
        case DAL_LOG_LINKED:
        case DAL_LOG_UNLINKED: {
            CIdLinkChange held;
            if (!m_links.Lookup(entry.GetId(), held) || held.stamp < stamp)
                m_links.SetAt(entry.GetId(), CIdLinkChange{stamp, entry.GetType() == DAL_LOG_LINKED ? 1 : 0});
            break;
        }
        default: break;
    }
    return 1;
}

int CChangeCollector::Get(const Stamped& s, uint32_t& stamp) {
    if (!s.held) return 0;
    stamp = s.stamp;
    return 1;
}

int CChangeCollector::GetInsertStamp(uint32_t& stamp) const { return Get(m_added, stamp); }
int CChangeCollector::GetModifyStamp(uint32_t& stamp) const { return Get(m_changed, stamp); }
int CChangeCollector::GetDeletionStamp(uint32_t& stamp) const { return Get(m_deleted, stamp); }
int CChangeCollector::GetDropStamp(uint32_t& stamp) const { return Get(m_dropped, stamp); }

int CChangeCollector::IsDeleted() const {
    return m_deleted.held && !(m_changed.held && m_changed.stamp > m_deleted.stamp) ? 1 : 0;
}

int CChangeCollector::IsDropped() const {
    return m_dropped.held && !(m_changed.held && m_changed.stamp > m_dropped.stamp) ? 1 : 0;
}

int CChangeCollector::HasFieldChange(int32_t fieldId) const {
    uint32_t stamp = 0;
    return m_fieldStamps.Lookup(fieldId, stamp) ? 1 : 0;
}

void CChangeCollector::Finish(const CChangeCollector& other) {
    CVaultFieldList superseded;
    for (POSITION pos = m_fieldStamps.GetStartPosition(); pos;) {
        int32_t field = 0;
        uint32_t stamp = 0, theirs = 0;
        m_fieldStamps.GetNextAssoc(pos, field, stamp);
        if (other.m_fieldStamps.Lookup(field, theirs) && theirs >= stamp) superseded.Add(field);
    }
    for (int i = 0; i < superseded.GetSize(); ++i) (void)m_fieldStamps.RemoveKey(superseded.GetAt(i));

    std::vector<CVaultId> gone;
    for (POSITION pos = m_links.GetStartPosition(); pos;) {
        CVaultId id;
        CIdLinkChange mine, theirs;
        m_links.GetNextAssoc(pos, id, mine);
        if (other.m_links.Lookup(id, theirs) && theirs.stamp >= mine.stamp) gone.push_back(id);
    }
    for (const CVaultId& id : gone) (void)m_links.RemoveKey(id);
}

int IsSendableRecord(CDalRecord& record) {
    if (record.GetKind() != KIND_HISTORY) return 1;
    long type = 0;
    if (record.GetField(FLD_HIST_TYPE, type) != 0) return 1;
    switch (type) {
        case HIST_CONTACT_DELETED:
        case HIST_SENT_SYNC:
        case HIST_RECEIVED_SYNC:
        case HIST_ERROR: return 0;
        default: return 1;
    }
}
