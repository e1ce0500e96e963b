// The index lookup's snapshots (key positions in scan order) and the records
// a caller excludes from its result.
#include "tables/index_lookup_internal.h"

#include "outside/vault/vault_value.h"
#include "store/status.h"
#include "tables/cursor.h"
#include "tables/table_base.h"
#include "xbase/index.h"

namespace {

// The record being taken out by ExcludeRecord at this moment.
int32_t g_nExcluding = 0;

}  // namespace

// ------------------------------------------------------------------ snapshots

int CDbfIndexLookup::NewSnapshot(CDbfSnapshot** snapshot) {
    *snapshot = nullptr;
    auto* made = new (std::nothrow) CDbfKeySnapshot(this, m_nDirection);
    if (made == nullptr) return DAL_NO_MEMORY;
    m_snapshots.Add(made);
    *snapshot = made;
    return 0;
}

int CDbfIndexLookup::SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) {
    // Only a settled count of 0 answers early; a count still open goes on to the window.
    if (m_nCounted && m_nCount == 0) return DAL_ABSENT;
    auto* key = dynamic_cast<CDbfKeySnapshot*>(snapshot);
    if (key == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = nullptr;
    if (int status = GetWindowEntry(row, &cursor, window); status != 0) return status;
    std::string text;
    if (int status = EvaluateKey(cursor, text); status != 0) return status;
    // Key and record number together name one entry, so a later seek from this snapshot can tell
    // records with equal keys apart.
    key->Set(text, cursor->GetRecordNumber());
    CVaultValue value;
    if (cursor->GetFieldValue(FLD_UNIQUE_ID, value) == DAL_OK) {
        CVaultId id;
        value.GetId(id);
        key->SetId(id.GetText());
    }
    return 0;
}

// Tests the entry the tag stands on before it moves, so callers must first step off an entry they
// do not want back. Leaving the range, a failed read and a failed step all end in EndOrFailure.
int CDbfIndexLookup::FindAccepted(CDbfKeySnapshot* out, int direction) {
    for (;;) {
        if (!IsInRange()) return EndOrFailure();
        std::string key;
        int32_t recordNumber = 0;
        if (!Read(key, recordNumber)) return EndOrFailure();
        if (Accept(recordNumber, key, nullptr)) {
            out->Set(key, recordNumber);
            const size_t last = key.rfind('\x1F');
            // The id is cut from the key when one character and a full id follow the last
            // separator, which saves reading the record. With the separator at position 4, the id
            // starts at 6 and the key needs at least 6 + CVaultId::LENGTH characters.
            if (last != std::string::npos && last > 0 && key.size() >= last + 2 + CVaultId::LENGTH) {
                out->SetId(key.substr(last + 2, CVaultId::LENGTH).c_str());
            } else if (CDbfCursor* cursor = Temp(); cursor != nullptr && GoToRecord(cursor, recordNumber, 0, 1) == 0) {
                CVaultValue value;
                if (cursor->GetFieldValue(FLD_UNIQUE_ID, value) == DAL_OK) {
                    CVaultId id;
                    value.GetId(id);
                    out->SetId(id.GetText());
                }
            }
            return 0;
        }
        if (!Step(direction)) return EndOrFailure();
    }
}

int CDbfIndexLookup::NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    if (m_nCounted && m_nCount == 0) return DAL_ABSENT;
    auto* a = dynamic_cast<CDbfKeySnapshot*>(from);
    auto* b = dynamic_cast<CDbfKeySnapshot*>(out);
    xbase::Tag* tag = Tag();
    if (a == nullptr || b == nullptr || tag == nullptr) return DAL_NO_RECORD;
    // The snapshot's own entry may be gone by now. With entries C02 and C06 and a snapshot at C04,
    // the seek stops on C06: ascending, that is already the next entry; descending, one step on
    // leads to C02.
    const int r = tag->SeekEntry(EntryKey(a->m_key), static_cast<uint32_t>(a->m_nRecordNumber));
    if (r < 0) return MapEngineError(r);
    if (r == xbase::kSeekFound) {
        if (!Forward() || !IsInRange()) return EndOrFailure();
    } else if (m_nDirection != 1 && (r == xbase::kSeekAfter || (r == xbase::kSeekEnd && !tag->Eof()))) {
        if (!Forward() || !IsInRange()) return EndOrFailure();
    } else if (m_nDirection != 1 && r == xbase::kSeekEnd) {
        // Above every entry: the largest one comes next.
        if (tag->Bottom() != 0) return EndOrFailure();
    } else if (!tag->HasCurrent()) {
        return EndOrFailure();
    }
    return FindAccepted(b, m_nDirection);
}

int CDbfIndexLookup::PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    if (m_nCounted && m_nCount == 0) return DAL_ABSENT;
    auto* a = dynamic_cast<CDbfKeySnapshot*>(from);
    auto* b = dynamic_cast<CDbfKeySnapshot*>(out);
    xbase::Tag* tag = Tag();
    if (a == nullptr || b == nullptr || tag == nullptr) return DAL_NO_RECORD;
    // The mirror of NextSnapshot: with C04 gone between C02 and C06, a descending scan takes C06
    // as it is, while an ascending one must go back to C02.
    const int r = tag->SeekEntry(EntryKey(a->m_key), static_cast<uint32_t>(a->m_nRecordNumber));
    if (r < 0) return MapEngineError(r);
    if (r == xbase::kSeekFound) {
        if (!Back() || !IsInRange()) return EndOrFailure();
    } else if (m_nDirection == 1 && (r == xbase::kSeekAfter || r == xbase::kSeekEnd)) {
        // Past the last entry there is no current one to step back from, so the largest entry is
        // taken directly.
        if (r == xbase::kSeekEnd && tag->Eof())
            tag->Bottom();
        else if (!Back())
            return EndOrFailure();
        if (!IsInRange()) return EndOrFailure();
    }
    return FindAccepted(b, -m_nDirection);
}

int CDbfIndexLookup::ExcludeRecord(CDbfSnapshot* snapshot) {
    if (snapshot == nullptr) return DAL_NO_RECORD;
    std::unique_ptr<CDbfCursor> cursor(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (cursor == nullptr) return DAL_NO_MEMORY;
    const int32_t recordNumber = snapshot->GetRecordNumber();
    // Checked before anything is recorded, so a record that cannot be reached is not left
    // excluded.
    if (int status = cursor->GoToRecord(recordNumber, 0); status != DAL_OK) return status;
    // Set around OnRecordRemoved so that IsExcludedRecord can tell this record from those excluded
    // earlier. While 9 is being taken out and 7 went before, a call with spareCurrent set answers
    // 0 for 9 and 1 for 7; once this is back at 0, both answer 1.
    g_nExcluding = recordNumber;
    m_excluded.Add(recordNumber);
    const int status = OnRecordRemoved(cursor.get());
    g_nExcluding = 0;
    return status;
}

int CDbfIndexLookup::IsExcludedRecord(int32_t recordNumber, int spareCurrent) {
    if (!m_excluded.Contains(recordNumber)) return 0;
    if (spareCurrent == 0) return 1;
    return recordNumber == g_nExcluding ? 0 : 1;
}
