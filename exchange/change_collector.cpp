/*
 * Condenses change log entries into the latest state of a record: one stamp for each kind of
 * operation, changed field and link. CChangeCollector holds a single record at a time; Load and
 * AddEntry feed it, and Fold does the merging. CChangeTable keeps the entries of many records,
 * chained per record, and its Fill replays one chain through the same Fold. Among equal stamps the
 * entry folded first stays, so the order of arrival matters.
 */
#include "exchange/change_collector.h"

#include <algorithm>
#include <cstring>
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

// Resets before looking at the log, so a null log leaves an empty collector. The answer is 1 only
// when field changes were found: a record with just a deletion or a link change answers 0 although
// its stamps are held.
int CChangeCollector::Load(CDalChangeLog* log, int tableCode, const char* id) {
    Reset();
    if (!log || !log->GetTransactionLog()) return 0;
    auto fold = [](void* context, const CVaultLogEntry& entry) {
        return static_cast<CChangeCollector*>(context)->AddEntry(entry);
    };
    (void)log->Replace(tableCode, id, this, fold);  // a failed read leaves what was folded
    return m_fieldStamps.GetCount() > 0 ? 1 : 0;
}

// Accepts a stamp when none is held or when it is later than the held one: with 30 held, 25 and 30
// are refused and 31 is taken. The answer tells Fold whether to store the occurrence that belongs
// to the stamp.
bool CChangeCollector::Take(Stamped& s, uint32_t stamp) {
    if (s.held && stamp <= s.stamp) return false;
    s.held = 1;
    s.stamp = stamp;
    return true;
}

// An entry of another record or table starts the collector over, so the entries of one record must
// come together.
int CChangeCollector::AddEntry(const CVaultLogEntry& entry) {
    const int table = entry.GetGroup();
    if (m_nState == 0 || m_nTableCode != table || m_id != entry.GetRecordId()) Reset();
    // The second id is the linked record of a link and, with the date-time,
    // the occurrence of an activity's deletion or drop.
    Fold(table, entry.GetRecordId(), entry.GetType(), entry.GetTime().GetValue(), entry.GetFieldId(), &entry.GetId(),
         &entry.GetDateTime());
    return 1;
}

// Does not check whose entry it gets: AddEntry and Fill see to it that the collector is empty or
// holds the same record.
void CChangeCollector::Fold(int tableCode, const CVaultId& id, int operation, uint32_t stamp, int32_t fieldId,
                            const CVaultId* second, const CBedrockDateTime* when) {
    m_nState = 1;
    m_id = id;
    m_nTableCode = tableCode;
    switch (operation) {
        case DAL_LOG_ADDED: (void)Take(m_added, stamp); break;
        case DAL_LOG_CHANGED: (void)Take(m_changed, stamp); break;
        case DAL_LOG_DELETED:
            // The occurrence is stored only when Take accepts the stamp, so an older deletion
            // cannot overwrite the date of a later one.
            if (Take(m_deleted, stamp) && tableCode == kActivityLogTable && second && when)
                m_deletionOccurrence.Set(*second, *when);
            break;
        case DAL_LOG_CLEARED:
            if (Take(m_dropped, stamp) && tableCode == kActivityLogTable && second && when)
                m_dropOccurrence.Set(*second, *when);
            break;
        case DAL_LOG_FIELD_CHANGED: {
            uint32_t held = 0;
            if (!m_fieldStamps.Lookup(fieldId, held) || held < stamp) m_fieldStamps.SetAt(fieldId, stamp);
            break;
        }
        case DAL_LOG_LINKED:
        case DAL_LOG_UNLINKED: {
            CIdLinkChange held;
            // One slot per linked id serves both directions: a link at 7 and an unlink at 9 leave
            // stamp 9 with added 0.
            if (second && (!m_links.Lookup(*second, held) || held.stamp < stamp))
                m_links.SetAt(*second, CIdLinkChange{stamp, operation == DAL_LOG_LINKED ? 1 : 0});
            break;
        }
        default: break;
    }
}

// Leaves stamp untouched when nothing is held, so callers must go by the answer.
int CChangeCollector::Get(const Stamped& s, uint32_t& stamp) {
    if (!s.held) return 0;
    stamp = s.stamp;
    return 1;
}

int CChangeCollector::GetInsertStamp(uint32_t& stamp) const { return Get(m_added, stamp); }
int CChangeCollector::GetModifyStamp(uint32_t& stamp) const { return Get(m_changed, stamp); }
int CChangeCollector::GetDeletionStamp(uint32_t& stamp) const { return Get(m_deleted, stamp); }
int CChangeCollector::GetDropStamp(uint32_t& stamp) const { return Get(m_dropped, stamp); }

// Only a record change strictly later than the deletion cancels it: deleted at 10 and changed at
// 12 answers 0, changed at 10 still answers 1. Field changes do not count.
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

// Drops the field and link changes that the other collector holds with the same or a later stamp,
// so ties go to the other side. The operation stamps stay as they are.
void CChangeCollector::Finish(const CChangeCollector& other) {
    CVaultFieldList superseded;
    for (POSITION pos = m_fieldStamps.GetStartPosition(); pos;) {
        int32_t field = 0;
        uint32_t stamp = 0, theirs = 0;
        m_fieldStamps.GetNextAssoc(pos, field, stamp);
        if (other.m_fieldStamps.Lookup(field, theirs) && theirs >= stamp) superseded.Add(field);
    }
    // Removal waits until the walk is over, so the map is not altered under its POSITION.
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

// ------------------------------------------------------------------ the table

void CChangeTable::Clear() {
    m_index.clear();
    m_records.clear();
    m_entries.clear();
    m_next.clear();
    m_linked.clear();
    m_occurrences.clear();
    // Add looks at the record at m_nLast first, so it must not point into the emptied m_records.
    m_nLast = -1;
    m_nEnded = 0;
}

size_t CChangeTable::KeyHash::operator()(const Key& key) const {
    // FNV-1a over the table code and the id.
    uint64_t hash = 14695981039346656037ull;
    // The cast keeps a byte above 127 from being sign-extended into the upper bits of the hash.
    for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(hash);
}

CChangeTable::Key CChangeTable::KeyOf(int tableCode, const CVaultId& id) {
    Key key{};
    // The code takes one char, which is why Add refuses groups outside 1 to 127. As the first byte
    // it makes Order sort by table before id.
    key[0] = static_cast<char>(tableCode);
    std::memcpy(key.data() + 1, id.GetText(), CVaultId::LENGTH);
    return key;
}

CVaultId CChangeTable::IdOf(const Key& key) {
    char text[CVaultId::LENGTH + 1] = {};
    std::memcpy(text, key.data() + 1, CVaultId::LENGTH);
    CVaultId id;
    id.SetKey(text);
    return id;
}

// Sorts indices and leaves the records in place, because m_index and m_nLast refer to them by
// position.
std::vector<int32_t> CChangeTable::Order(bool endedOnly) const {
    std::vector<int32_t> order;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (!endedOnly || m_records[i].ended) order.push_back(static_cast<int32_t>(i));
    std::sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        return std::memcmp(m_records[static_cast<size_t>(a)].key.data(), m_records[static_cast<size_t>(b)].key.data(),
                           sizeof(Key)) < 0;
    });
    return order;
}

int CChangeTable::Add(const CVaultLogEntry& entry) {
    const int group = entry.GetGroup();
    if (group < 1 || group > 127) return 0;
    Entry kept;
    kept.code = entry.GetCode();
    kept.stamp = entry.GetTime().GetValue();
    const int operation = entry.GetType();
    // The entry's value is a field id or an index into m_linked or m_occurrences, depending on the
    // operation. Fill reads it back by the same cases, so the two switches must match.
    switch (operation) {
        case DAL_LOG_FIELD_CHANGED: kept.value = entry.GetFieldId(); break;
        case DAL_LOG_LINKED:
        case DAL_LOG_UNLINKED:
            kept.value = static_cast<int32_t>(m_linked.size());
            m_linked.push_back(entry.GetId());
            break;
        case DAL_LOG_DELETED:
        case DAL_LOG_CLEARED:
            if (group == kActivityLogTable) {
                kept.value = static_cast<int32_t>(m_occurrences.size());
                Occurrence occurrence;
                entry.GetIdAndTime(occurrence.id, occurrence.when);
                m_occurrences.push_back(occurrence);
            }
            break;
        default: break;
    }
    // The log's read hands out a record's entries one after another, so the
    // record of the previous entry is the one looked at first.
    const Key key = KeyOf(group, entry.GetRecordId());
    if (m_nLast < 0 || m_records[static_cast<size_t>(m_nLast)].key != key) {
        const auto [at, added] = m_index.try_emplace(key, static_cast<int32_t>(m_records.size()));
        if (added) {
            Record record;
            record.key = key;
            m_records.push_back(record);
        }
        m_nLast = at->second;
    }
    // Taken only after the push_back above, which may move the records.
    Record& record = m_records[static_cast<size_t>(m_nLast)];
    const int32_t index = static_cast<int32_t>(m_entries.size());
    m_entries.push_back(kept);
    m_next.push_back(-1);
    // m_next runs parallel to m_entries, and -1 ends a chain. Appending at the end keeps the order
    // of arrival, which decides ties in Fold.
    if (record.last >= 0)
        m_next[static_cast<size_t>(record.last)] = index;
    else
        record.first = index;
    record.last = index;
    // A record with both a deletion and a drop counts once.
    if ((operation == DAL_LOG_DELETED || operation == DAL_LOG_CLEARED) && !record.ended) {
        record.ended = true;
        ++m_nEnded;
    }
    return 1;
}

int CChangeTable::Fill(CChangeCollector& collector, int tableCode, const CVaultId& id) const {
    collector.Reset();
    const auto found = m_index.find(KeyOf(tableCode, id));
    if (found == m_index.end()) return 0;
    for (int32_t i = m_records[static_cast<size_t>(found->second)].first; i >= 0; i = m_next[static_cast<size_t>(i)]) {
        const Entry& kept = m_entries[static_cast<size_t>(i)];
        // The last digit of the code is the operation: 42 gives 2.
        const int operation = kept.code % 10;
        const CVaultId* second = nullptr;
        const CBedrockDateTime* when = nullptr;
        int32_t field = 0;
        switch (operation) {
            case DAL_LOG_FIELD_CHANGED: field = kept.value; break;
            case DAL_LOG_LINKED:
            case DAL_LOG_UNLINKED: second = &m_linked[static_cast<size_t>(kept.value)]; break;
            case DAL_LOG_DELETED:
            case DAL_LOG_CLEARED:
                if (tableCode == kActivityLogTable) {
                    const Occurrence& occurrence = m_occurrences[static_cast<size_t>(kept.value)];
                    second = &occurrence.id;
                    when = &occurrence.when;
                }
                break;
            default: break;
        }
        collector.Fold(tableCode, id, operation, kept.stamp, field, second, when);
    }
    return collector.GetFieldStamps().GetCount() > 0 ? 1 : 0;
}

// Only histories can be held back. One whose type cannot be read counts as sendable.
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
