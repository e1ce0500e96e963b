// Clean-up of the transaction log: condensing one record's entries, walking
// every entry, purging, clearing, truncating and compacting the file, the
// maintenance step on the pair and the rebuild for a new field layout.
#include <algorithm>
#include <cstring>
#include <map>

#include "store/transaction_log.h"
#include "win32/win32.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace {

// Upper record bound handed to Zap along with a first record, so that everything from that record
// to the end of the file goes, whatever the count is.
constexpr int32_t kZapToEnd = 2000000000;

// Compared with ">", so a purge starts at the 1001st item. Items are purge requests, not records:
// three bits dropped from one record count as three.
constexpr size_t kPurgeBatch = 1000;

CVaultId IdOf(const char* text) {
    CVaultId id;
    id.SetKey(text);
    return id;
}

// Bit 10 is tested as mask 4 in byte 1. There is no range check, so callers keep the bit below
// eight times the size of the bitmap.
bool BitSet(const std::vector<uint8_t>& bitmap, int bit) {
    return (bitmap[static_cast<size_t>(bit / 8)] & (1u << (bit % 8))) != 0;
}

// Keeps the trailing separator: "data/log.dbf" gives "data/". A bare file name gives ".", the
// current folder.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

}  // namespace

// Keeps, for one record, the latest record-level entry, the latest entry per
// changed field and the latest entry per linked record; everything it drops
// goes on the purge list (a whole record, or some bits of a field-change record).
class CTransactionLog::Reducer {
public:
    struct Held {
        int32_t recno = 0;
        uint32_t time = 0;
        int type = 0;
    };
    // Once whole is set the bits no longer matter: ApplyDeferredPurge then deletes the record
    // without looking at them.
    struct Purge {
        bool whole = false;
        std::vector<int> bits;
    };

    // Holds the log by reference, for BitToField, so a Reducer must not outlive its log.
    explicit Reducer(const CTransactionLog& log) : m_log(log) {}

    // Forgets the kept entries but not the purge list, which goes on growing over many records. It
    // has to run before another record's entries are fed: bits and links are keyed without group
    // or id, so the entries of two records would otherwise outweigh each other.
    void ClearRecord() {
        m_hasRecordLevel = false;
        m_bits.clear();
        m_links.clear();
    }

    // Takes the entries of one record in whatever order they come: each either becomes the kept
    // entry of its slot, sending the former one to the purge list, or goes on that list itself.
    // Group and id are simply overwritten by each call, so the caller must feed one record at a
    // time.
    void Feed(const Record& record, int32_t recno) {
        const int type = record.type();
        m_group = record.group;
        std::memcpy(m_id, record.id, sizeof m_id);
        // These four types compete for a single slot: type 1 at time 50 and type 2 at time 70
        // leave just the type 2 entry. At equal times the higher record number wins, as the one
        // appended later.
        if (type == 0 || type == 1 || type == 2 || type == 6) {
            if (!m_hasRecordLevel) {
                m_recordLevel = Held{recno, record.time, type};
                m_hasRecordLevel = true;
            } else if (record.time > m_recordLevel.time ||
                       (record.time == m_recordLevel.time && recno > m_recordLevel.recno)) {
                PurgeWhole(m_recordLevel.recno);
                m_recordLevel = Held{recno, record.time, type};
            } else {
                PurgeWhole(recno);
            }
        } else if (type == TLOG_TYPE_FIELDS) {
            bool any = false;
            for (int bit = 0; bit < static_cast<int>(record.secondary.size()) * 8; ++bit) {
                if (!BitSet(record.secondary, bit)) continue;
                any = true;
                int32_t field = 0;
                // A bit that no longer stands for a field cannot be reported, so it is purged
                // without competing.
                if (!m_log.BitToField(record.group, bit, &field)) {
                    PurgeBit(recno, bit);
                    continue;
                }
                // Each bit competes alone, so one field-change record can lose some bits and keep
                // others. If record 7 has bit 3 at time 50 and record 9 has bits 3 and 5 at time
                // 60, bit 3 is purged from record 7 and record 9 keeps both. At equal times the
                // entry fed first stays.
                auto it = m_bits.find(bit);
                if (it == m_bits.end()) {
                    m_bits[bit] = Held{recno, record.time, type};
                } else if (it->second.time >= record.time) {
                    PurgeBit(recno, bit);
                } else {
                    PurgeBit(it->second.recno, bit);
                    it->second = Held{recno, record.time, type};
                }
            }
            // A field-change record with an empty bitmap says nothing and is dropped as a whole.
            if (!any) PurgeWhole(recno);
        } else if (type == 4 || type == 5) {
            // The linked id is the first TLOG_ID_LENGTH bytes of SECONDARY, which must be at least
            // that long. Types 4 and 5 share one slot per linked id, so a later 5 replaces an
            // earlier 4 and the other way round.
            std::string second(reinterpret_cast<const char*>(record.secondary.data()), TLOG_ID_LENGTH);
            auto it = m_links.find(second);
            if (it == m_links.end()) {
                m_links[second] = Held{recno, record.time, type};
            } else if (it->second.time >= record.time) {
                PurgeWhole(recno);
            } else {
                PurgeWhole(it->second.recno);
                it->second = Held{recno, record.time, type};
            }
        }
    }

    // Hands the kept entries to the callback until it answers 0.
    void Report(void* context, VaultLogCallback callback) const {
        // Group and id are those of the last entry fed. If nothing was fed, no slot is filled and
        // the callback is not called. Order of the report: the record-level entry, then fields by
        // ascending bit, then links by linked id.
        const CVaultId id = IdOf(m_id);
        CVaultLogEntry entry;
        if (m_hasRecordLevel) {
            // Codes are the group times ten plus the type, so group 3 with type 2 is reported as
            // 32.
            entry.SetCode1(m_group * 10 + m_recordLevel.type, CBedrockTime(m_recordLevel.time), &id);
            if (callback(context, entry) == 0) return;
        }
        for (const auto& [bit, held] : m_bits) {
            int32_t field = 0;
            if (!m_log.BitToField(m_group, bit, &field)) continue;
            entry.SetCodeId(m_group * 10 + TLOG_TYPE_FIELDS, CBedrockTime(held.time), &id, field);
            if (callback(context, entry) == 0) return;
        }
        for (const auto& [second, held] : m_links) {
            const CVaultId secondId = IdOf(second.c_str());
            entry.SetCode2(m_group * 10 + (held.type == 4 ? 4 : 5), CBedrockTime(held.time), &id, &secondId);
            if (callback(context, entry) == 0) return;
        }
    }

    const std::map<int32_t, Purge>& purges() const { return m_purges; }
    size_t purgeItems() const { return m_nItems; }
    void ClearPurges() {
        m_purges.clear();
        m_nItems = 0;
    }

private:
    // Requests for one record number merge into one Purge, so the record is visited once however
    // many of its bits are dropped.
    void PurgeWhole(int32_t recno) {
        m_purges[recno].whole = true;
        ++m_nItems;
    }
    void PurgeBit(int32_t recno, int bit) {
        m_purges[recno].bits.push_back(bit);
        ++m_nItems;
    }

    const CTransactionLog& m_log;
    int m_group = 0;
    char m_id[TLOG_ID_LENGTH + 1] = {};
    bool m_hasRecordLevel = false;
    Held m_recordLevel;
    std::map<int, Held> m_bits;
    std::map<std::string, Held> m_links;
    std::map<int32_t, Purge> m_purges;
    size_t m_nItems = 0;
};

// Merges the reducer's list into the deferred one and carries both out, so purges left over from
// CondenseRecord share the same engine operation. Merging can turn a partial purge into a whole
// one, never the reverse.
int CTransactionLog::ApplyPurge(Reducer& reducer) {
    for (const auto& [recno, purge] : reducer.purges()) {
        PurgeItem& item = m_deferredPurge[recno];
        item.whole = item.whole || purge.whole;
        item.bits.insert(item.bits.end(), purge.bits.begin(), purge.bits.end());
    }
    m_nDeferredItems += reducer.purgeItems();
    reducer.ClearPurges();
    return ApplyDeferredPurge();
}

// Takes the list out of the member before working on it, so a record that cannot be reached or
// written is not tried again later. With no data file open the list is just dropped. Settle calls
// this before operations that could renumber records, since the list is keyed by record number.
int CTransactionLog::ApplyDeferredPurge() {
    if (m_deferredPurge.empty()) return DAL_OK;
    std::map<int32_t, PurgeItem> purges;
    purges.swap(m_deferredPurge);
    m_nDeferredItems = 0;
    if (m_data == nullptr) return DAL_OK;
    // One engine operation for all of them. A purge only drops entries that
    // later ones outweigh, so one that fails leaves the log as readable.
    xbase::AtomicScope bracket(*m_data);
    for (const auto& [recno, purge] : purges) {
        if (m_data->Go(recno) != 0) continue;
        // An entry may have been deleted since it was listed, for example by MarkDeleted. Nothing
        // is left to do for it then.
        if (m_data->Deleted()) continue;
        if (!purge.whole) {
            // The bits are cleared in the current record's own buffer, which Write then stores.
            // Clearing bit 2 of a byte 0x0C leaves 0x08, and a bit listed twice or already clear
            // does no harm.
            uint8_t* secondary = m_data->FieldPtr(*m_fSecondary);
            for (int bit : purge.bits)
                secondary[bit / 8] = static_cast<uint8_t>(secondary[bit / 8] & ~(1u << (bit % 8)));
            const bool anyLeft = std::any_of(secondary, secondary + m_nSecondary, [](uint8_t b) { return b != 0; });
            if (anyLeft) {
                m_data->FieldPtr(*m_fType)[0] =
                    static_cast<uint8_t>(m_bMarking ? TLOG_TYPE_FIELDS + 10 : TLOG_TYPE_FIELDS);
                m_data->Write();
                continue;
            }
        }
        // Reached for a whole purge and also when the last bit was cleared: a field-change record
        // without bits would take up space and report nothing.
        m_data->Delete();
        m_data->Write();
    }
    (void)bracket.Commit();
    return DAL_OK;
}

// Seeks the record's first entry in the tag, feeds its live entries to a Reducer, reports the kept
// ones and defers the purge of the rest. A null callback makes it a condensing without a report.
// Group 0 is refused because it holds the session markers, which belong to no record.
int CTransactionLog::CondenseRecord(int group, const char* recordId, void* context, VaultLogCallback callback) {
    if (group == 0) return DAL_BAD_LOG_ENTRY;
    if (m_data == nullptr || m_index == nullptr) return DAL_ERROR;
    // Everything not yet in the file has to get there before the seek, or the walk would miss it:
    // entries to be taken back are deleted first, then finished batches are written, then the
    // pending field change is flushed. Entries of a batch still open stay held and are not seen.
    RetryTakeBack();
    (void)WriteHeldFirst();
    FlushPending();
    Reducer reducer(*this);
    m_tag = m_index->Select(TLOG_TAG_NAME);
    if (m_tag == nullptr) return DAL_ERROR;
    char key[TLOG_ID_LENGTH + 2];
    // The tag key starts with the group as a letter, group 3 giving 'D', followed by the id.
    // Seeking this prefix lands on the first entry of the record.
    key[0] = static_cast<char>('A' + group);
    const CVaultId id = IdOf(recordId);
    std::memcpy(key + 1, id.GetText(), TLOG_ID_LENGTH);
    key[TLOG_ID_LENGTH + 1] = 0;
    const int rc = m_tag->Seek(std::string_view(key, TLOG_ID_LENGTH + 1));
    // Neither a later key nor the end of the tag is a failure: the record has no entries, so there
    // is nothing to report or purge.
    if (rc == xbase::kSeekAfter || rc == xbase::kSeekEnd) return DAL_OK;
    if (rc != xbase::kSeekFound) return DAL_ERROR;
    Record record;
    for (;;) {
        const int32_t recno = static_cast<int32_t>(m_tag->RecordNumber());
        bool deleted = false;
        if (recno <= 0 || !ReadRecord(recno, &record, &deleted)) break;
        // The entries of a record lie side by side in the tag, so the first one with another group
        // or id ends the walk.
        if (record.group != group || std::memcmp(record.id, id.GetText(), TLOG_ID_LENGTH) != 0) break;
        if (!deleted) reducer.Feed(record, recno);
        int64_t moved = 0;
        if (m_tag->Skip(1, &moved) != 0 || moved != 1) break;
    }
    if (callback != nullptr) reducer.Report(context, callback);
    // Kept for the next operation, so that a run of condensings (a send
    // loads every record it sends) purges in one engine operation.
    for (const auto& [recno, purge] : reducer.purges()) {
        // Merged, not assigned: condensing a record again before the purge ran lists the same
        // record numbers once more.
        PurgeItem& item = m_deferredPurge[recno];
        item.whole = item.whole || purge.whole;
        item.bits.insert(item.bits.end(), purge.bits.begin(), purge.bits.end());
    }
    m_nDeferredItems += reducer.purgeItems();
    // With 990 items waiting, 10 more are still kept back, while 11 more make 1001 and trigger the
    // purge.
    return m_nDeferredItems > kPurgeBatch ? ApplyDeferredPurge() : DAL_OK;
}

// Order 0 goes through the file as written, 1 goes backwards and 2 follows the tag; another order,
// or no callback, ends quietly with DAL_OK. A callback answering 0 stops the walk, also with
// DAL_OK.
int CTransactionLog::EnumerateEntries(void* context, VaultLogCallback callback, int order) {
    if (m_data == nullptr) return DAL_ERROR;
    (void)Settle();
    if (order < 0 || order > 2 || callback == nullptr) return DAL_OK;
    // Counted after Settle, which may append entries. Records the callback causes to be appended
    // lie above this count and are not visited in file order.
    const int32_t count = m_data->RecordCount();
    int32_t step = 0;
    int32_t recno = 0;
    if (order == 0) {
        recno = 1;
        step = 1;
    } else if (order == 1) {
        recno = count;
        step = -1;
    } else {
        if (m_index == nullptr) return DAL_ERROR;
        m_tag = m_index->Select(TLOG_TAG_NAME);
        if (m_tag == nullptr) return DAL_ERROR;
        if (m_tag->Top() != xbase::kSeekFound) return DAL_OK;
        recno = static_cast<int32_t>(m_tag->RecordNumber());
    }
    Record record;
    std::vector<CVaultLogEntry> entries;
    // The one condition ends both file orders, at count + 1 going forward and at 0 going back, and
    // also covers an empty file.
    while (recno >= 1 && recno <= count) {
        bool deleted = false;
        if (!ReadRecord(recno, &record, &deleted)) return DAL_ERROR;
        if (!deleted) {
            entries.clear();
            if (record.group != 0) {
                // One field-change record becomes one entry per changed field, hence the vector.
                // Flag 1 tells that the record was marked.
                BuildEntries(record, record.marked() ? 1u : 0u, &entries);
            } else if (record.type() == TLOG_TYPE_MARKER_NUMBER) {
                CVaultLogEntry entry;
                const CVaultId blanks = IdOf("");
                entry.SetCode1(TLOG_TYPE_MARKER_NUMBER, CBedrockTime(record.time), &blanks);
                // The marker's number is stored in binary at the start of SECONDARY.
                entry.SetNumber(BedrockGetLong(record.secondary.data()));
                entries.push_back(entry);
            } else if (record.type() == TLOG_TYPE_MARKER_TEXT_BEGIN || record.type() == TLOG_TYPE_MARKER_TEXT_END) {
                CVaultLogEntry entry;
                const CVaultId text = IdOf(record.id);
                entry.SetCode1(record.type(), CBedrockTime(record.time), &text);
                entries.push_back(entry);
            }
            for (const CVaultLogEntry& entry : entries)
                if (callback(context, entry) == 0) return DAL_OK;
        }
        // Skip moves on from where the tag stands now, so in this order the callback must not
        // reposition the tag.
        if (order == 2) {
            int64_t moved = 0;
            if (m_tag->Skip(1, &moved) != 0 || moved != 1) break;
            recno = static_cast<int32_t>(m_tag->RecordNumber());
        } else {
            recno += step;
        }
    }
    return DAL_OK;
}

// Finds the last numbered marker older than the limit and removes what lies before it, keeping the
// marker. With markers at records 10, 40 and 90 of times 100, 200 and 300 and a limit of 250, the
// cut is 40 and records 1 to 39 go.
int CTransactionLog::PurgeBefore(CBedrockTime timeLimit) {
    if (m_data == nullptr) return DAL_ERROR;
    (void)Settle();
    const int32_t limit = static_cast<int32_t>(timeLimit.GetValue());
    const int32_t count = m_data->RecordCount();
    int32_t cut = 0;
    Record record;
    for (int32_t r = 1; r <= count; ++r) {
        bool deleted = false;
        if (!ReadRecord(r, &record, &deleted)) return DAL_ERROR;
        if (deleted || record.group != 0 || record.type() != TLOG_TYPE_MARKER_NUMBER) continue;
        // Markers are taken to be in time order, so the first one at or past the limit ends the
        // search.
        if (static_cast<int32_t>(record.time) >= limit) break;
        cut = r;
    }
    // No marker is older than the limit, so the log is left as it is, even if single entries are
    // older.
    if (cut == 0) return DAL_OK;
    for (int32_t r = 1; r < cut; ++r) {
        if (m_data->Go(r) != 0) return DAL_ERROR;
        if (m_data->Deleted()) continue;
        m_data->Delete();
        if (m_data->Write() != 0) return DAL_ERROR;
    }
    // Packing comes last because it renumbers the records, after which the cut would point
    // elsewhere.
    return m_data->Pack() == 0 ? DAL_OK : DAL_ERROR;
}

int CTransactionLog::Clear() {
    if (m_data == nullptr) return DAL_ERROR;
    (void)Settle();
    // Read before the Zap, which removes the markers it comes from. Written back as the first
    // record, it lets the numbering go on: after 17 the next session gets 18, not a number already
    // handed out.
    const int32_t number = LastMarkerNumber();
    if (m_data->Zap(1, kZapToEnd) != 0) return DAL_ERROR;
    return WriteNumberMarker(number) ? DAL_OK : DAL_ERROR;
}

int CTransactionLog::TruncateFrom(int32_t markerNumber) {
    if (m_data == nullptr) return DAL_ERROR;
    (void)Settle();
    Record record;
    // Searches from the end for the newest marker not above the given number and cuts behind it.
    // With markers 5, 6 and 7 and the number 6, marker 6 stays and marker 7 goes with all that
    // follows 6. If no marker qualifies, nothing is removed.
    for (int32_t r = m_data->RecordCount(); r >= 1; --r) {
        bool deleted = false;
        if (!ReadRecord(r, &record, &deleted)) return DAL_ERROR;
        if (deleted || record.group != 0 || record.type() != TLOG_TYPE_MARKER_NUMBER) continue;
        if (BedrockGetLong(record.secondary.data()) > markerNumber) continue;
        // When the marker is the last record there is nothing behind it, and no Zap is asked for
        // past the end of the file.
        if (r < m_data->RecordCount() && m_data->Zap(r + 1, kZapToEnd) != 0) return DAL_ERROR;
        return DAL_OK;
    }
    return DAL_OK;
}

int CTransactionLog::Compact() {
    if (m_data == nullptr || m_index == nullptr) return DAL_ERROR;
    (void)Settle();
    // The walk follows the tag, not the file, because only there are all entries of one record
    // adjacent, as the Reducer needs them.
    m_tag = m_index->Select(TLOG_TAG_NAME);
    if (m_tag == nullptr) return DAL_ERROR;
    Reducer reducer(*this);
    int rc = m_tag->Top();
    if (rc < 0) return DAL_ERROR;
    std::string current;
    Record record;
    while (rc == xbase::kSeekFound && m_tag->HasCurrent()) {
        const int32_t recno = static_cast<int32_t>(m_tag->RecordNumber());
        bool deleted = false;
        if (!ReadRecord(recno, &record, &deleted)) return DAL_ERROR;
        const std::string key = std::string(1, static_cast<char>('A' + record.group)) + record.id;
        if (key != current) {
            reducer.ClearRecord();
            // Set before the purge below, so that coming back to this record after the seek finds
            // the key unchanged and goes on to feed it.
            current = key;
            // Checked just between records, when the Reducer keeps nothing: no kept entry can then
            // refer to a record the purge touches. One record's entries may therefore push the
            // list beyond the limit.
            if (reducer.purgeItems() > kPurgeBatch) {
                // Purging skips what it cannot reach: always DAL_OK.
                (void)ApplyPurge(reducer);
                // Deleting took keys out of the tag: find this record's first entry again.
                rc = m_tag->Seek(key);
                if (rc != xbase::kSeekFound) {
                    if (rc < 0) return DAL_ERROR;
                    continue;
                }
                continue;
            }
        }
        // Markers have group 0 and are passed over, so they all survive with their numbers and
        // texts.
        if (!deleted && record.group != 0) reducer.Feed(record, recno);
        int64_t moved = 0;
        if (m_tag->Skip(1, &moved) != 0) return DAL_ERROR;
        if (moved != 1) break;
    }
    // Purging skips what it cannot reach: always DAL_OK.
    (void)ApplyPurge(reducer);
    // The index is built again after the compaction, below.
    (void)CloseIndex();
    if (CompactFile() != DAL_OK) return DAL_ERROR;
    // Every record number moved: the index is rebuilt before the pair is
    // closed, so that whoever opens it next does not find stale keys.
    if (!ReopenAndReindex()) return DAL_ERROR;
    // The log is left closed on success, and the caller has to open it again before further use.
    CloseFiles();
    // While this flag is set, WriteHeldEntries does not flush what it appends, so it must not
    // carry over to the next opening.
    m_bIndexClosed = false;
    return DAL_OK;
}

// Slides the live records down over the dead ones, keeping their order: the
// readers' backward scans, the last marker number, the purge cut and the
// truncation all rely on the records being in the order they were written.
int CTransactionLog::CompactFile() {
    const int32_t count = m_data->RecordCount();
    // The next free place. It never gets ahead of from, so a move cannot overwrite a record not
    // yet read. With records 2 and 4 of 5 dead, 3 moves to 2 and 5 to 3; to ends at 4, where the
    // Zap starts.
    int32_t to = 1;
    for (int32_t from = 1; from <= count; ++from) {
        if (m_data->Go(from) != 0) return DAL_ERROR;
        // A record whose deletion byte is anything but a blank is dropped too.
        if (m_data->Deleted() || m_data->DeletionByte() != ' ') continue;
        if (from != to && m_data->Write(to) != 0) return DAL_ERROR;
        ++to;
    }
    // With no dead records to ends at count + 1 and the file keeps its length.
    if (to <= count && m_data->Zap(to, kZapToEnd) != 0) return DAL_ERROR;
    return DAL_OK;
}

// Works on a log of its own, opened by path. The purge comes before the compaction, which then has
// fewer entries to go through.
int CTransactionLog::MaintainLog(xbase::Engine& engine, const char* dataPath, const char* indexPath, BOOL reindex,
                                 BOOL compact, BOOL purge, CBedrockTime purgeTime) {
    if (!reindex && !compact && !purge) return DAL_OK;
    CTransactionLog log(engine);
    if (!log.OpenDataFile(dataPath)) return DAL_FAILED;
    if (!log.OpenIndexFile(indexPath)) {
        // An index that does not open is replaced by a new one, so the engine's error from the
        // attempt is cleared first.
        engine.ClearError();
        if (!log.CreateIndexFile(indexPath)) {
            log.CloseFiles();
            return DAL_FAILED;
        }
        // A new index still has to be filled from the data file, whether or not the caller asked
        // for a rebuild.
        reindex = TRUE;
    }
    log.CloseFiles();
    if (!log.Open(dataPath, indexPath)) return DAL_ERROR;
    int result = DAL_OK;
    if (purge) result = log.PurgeBefore(purgeTime);
    if (compact) {
        // Compact finds entries through the tag, so missing or stale keys would keep it from
        // seeing some. The index is rebuilt first for that reason.
        if (!log.ReopenAndReindex()) {
            log.Close();
            return DAL_FAILED;
        }
        result = log.Compact();
        if (result == DAL_OK) {
            // Compact has closed the pair, so it is opened afresh and indexed once more.
            log.Close();
            if (!log.Open(dataPath, indexPath) || !log.ReopenAndReindex()) result = DAL_ERROR;
        }
    } else if (reindex) {
        if (!log.ReopenAndReindex()) result = DAL_FAILED;
    }
    log.Close();
    return result;
}

// Runs on the new log and reads the source in file order, so the copies keep the order in which
// the entries were written. The source must have its data file open; Rebuild has made sure of
// that.
int CTransactionLog::CopyEntriesFrom(CTransactionLog& source, const CFieldPositionMaps& maps) {
    const int32_t count = source.m_data->RecordCount();
    Record record;
    // Sized for this log's layout, which may be wider or narrower than the source's SECONDARY.
    std::vector<uint8_t> bitmap(static_cast<size_t>(m_nSecondary));
    for (int32_t r = 1; r <= count; ++r) {
        bool deleted = false;
        if (!source.ReadRecord(r, &record, &deleted)) return DAL_ERROR;
        if (deleted) continue;
        const uint8_t* secondary = record.secondary.data();
        int length = static_cast<int>(record.secondary.size());
        if (record.group != 0 && record.type() == TLOG_TYPE_FIELDS) {
            // Each old bit moves to the position its field has in the new
            // layout; bits whose field went away, or that the new bit count
            // cannot hold, are dropped.
            std::fill(bitmap.begin(), bitmap.end(), 0);
            // A null map means that the group's bits keep their positions.
            const std::vector<int>* map = maps.GetMap(record.group);
            bool any = false;
            for (int bit = 0; bit < length * 8; ++bit) {
                if (!BitSet(record.secondary, bit)) continue;
                int to = bit;
                // With a map of 0, -1, 1, the bits 0, 1 and 2 become 0, none and 1. Bits past the
                // end of the map are dropped like those mapped to -1.
                if (map != nullptr) to = bit < static_cast<int>(map->size()) ? (*map)[static_cast<size_t>(bit)] : -1;
                if (to < 0 || to >= m_nBits) continue;
                bitmap[static_cast<size_t>(to / 8)] |= static_cast<uint8_t>(1u << (to % 8));
                any = true;
            }
            if (!any) continue;
            secondary = bitmap.data();
            length = m_nSecondary;
        } else {
            // Other entries keep their bytes and are fitted to the new width: going from 16 to 20
            // bytes adds four blanks, and going narrower cuts the tail.
            std::fill(m_secondary.begin(), m_secondary.end(), ' ');
            std::memcpy(m_secondary.data(), secondary, static_cast<size_t>(std::min(length, m_nSecondary)));
            secondary = m_secondary.data();
            length = m_nSecondary;
        }
        // The raw type is passed on so that marked entries stay marked, and with the old time
        // kept, reading after a time still works.
        if (!AppendRaw(record.group, record.rawType, record.time, record.id, secondary, length)) return DAL_ERROR;
    }
    return DAL_OK;
}

BOOL CTransactionLog::Rebuild(int newBits, const CFieldPositionMaps& maps) {
    (void)Settle();
    if (maps.IsEmpty() || maps.IsIdentity()) return TRUE;
    if (m_data == nullptr) return FALSE;
    // Copied because the pair is closed and opened again below, and the paths are needed
    // throughout.
    const std::string dataPath = m_strDataPath;
    const std::string indexPath = m_strIndexPath;
    char tempData[MAX_PATH] = {};
    char tempIndex[MAX_PATH] = {};
    // With 0 as its number GetTempFileName also creates the file. Using the folder of the final
    // file keeps the later move a rename on the same volume.
    if (GetTempFileName(FolderOf(dataPath).c_str(), "zel", 0, tempData) == 0) return FALSE;
    if (GetTempFileName(FolderOf(indexPath).c_str(), "zel", 0, tempIndex) == 0) return FALSE;

    {
        // The block ends the new log's life before its files are moved. Until then the old pair is
        // untouched, so a failure in here leaves the log as it was.
        CTransactionLog fresh(*m_pEngine);
        if (!fresh.Create(tempData, tempIndex, newBits)) return FALSE;
        // The fresh log's index is built again once the entries are copied.
        (void)fresh.CloseIndex();
        if (fresh.CopyEntriesFrom(*this, maps) != DAL_OK) return FALSE;
        fresh.FlushPending();
        if (!fresh.ReopenAndReindex()) return FALSE;
        fresh.Close();
    }
    CloseFiles();
    // MoveFile does not replace an existing file, so the old pair has to be closed and deleted
    // first.
    if (!DeleteFile(indexPath.c_str()) || !DeleteFile(dataPath.c_str())) return FALSE;
    if (!MoveFile(tempIndex, indexPath.c_str())) return FALSE;
    if (!MoveFile(tempData, dataPath.c_str())) {
        // An index must not stay behind without its data file.
        DeleteFile(indexPath.c_str());
        return FALSE;
    }
    return Open(dataPath.c_str(), indexPath.c_str());
}
