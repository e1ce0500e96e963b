// Batches of the transaction log: entries collected in memory and written as
// one engine operation, so that a record change and its entries can be made
// all or nothing, and bulk writers pay one journaled commit per batch rather
// than one per entry; the entries held for the database's write batch.
#include <algorithm>

#include "store/transaction_log.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

// Sets a flag for a scope.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : m_flag(flag), m_bWas(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_bWas; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_bWas;
};

}  // namespace

BOOL CTransactionLog::WriteHeldEntries(size_t count) {
    count = std::min(count, m_held.size());
    if (count == 0) return TRUE;
    if (m_data == nullptr) return FALSE;
    xbase::DataFile& data = *m_data;
    std::vector<xbase::RecordImage> images(count);
    std::vector<xbase::RecordImage*> pointers(count);
    for (size_t i = 0; i < count; ++i) {
        images[i] = data.NewImage();
        images[i].bytes.swap(m_held[i]);
        pointers[i] = &images[i];
    }
    int rc = data.AppendMany(pointers.data(), count);
    if (rc == 0 && !m_bIndexClosed) {
        rc = data.Flush();
        if (rc == 0 && m_index) rc = m_index->Flush();
    }
    if (rc != 0) {
        // As for a single append: whatever the engine stored before the
        // failure was noticed is taken back out, and the entries stay held.
        for (xbase::RecordImage& image : images) {
            if (image.recno > 0 && image.loaded == image.recno) {
                xbase::RecordImage* previous = data.Install(&image);
                data.Delete();
                (void)data.Write();
                data.Install(previous);
                image.bytes[0] = ' ';
            }
        }
        for (size_t i = 0; i < count; ++i) m_held[i].swap(images[i].bytes);
        return FALSE;
    }
    std::vector<int32_t> recnos(count);
    for (size_t i = 0; i < count; ++i) recnos[i] = images[i].recno;
    if (m_nLastHeldTo > m_nLastHeldFrom && m_nLastHeldTo <= count) {
        m_lastWritten.assign(recnos.begin() + static_cast<std::ptrdiff_t>(m_nLastHeldFrom),
                             recnos.begin() + static_cast<std::ptrdiff_t>(m_nLastHeldTo));
        m_nLastHeldFrom = m_nLastHeldTo = 0;
    } else if (m_nLastHeldTo > m_nLastHeldFrom) {
        m_nLastHeldFrom = m_nLastHeldFrom > count ? m_nLastHeldFrom - count : 0;
        m_nLastHeldTo -= count;
    }
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(count));
    m_nHeldDone = m_nHeldDone > count ? m_nHeldDone - count : 0;
    for (size_t& mark : m_marks) mark = mark > count ? mark - count : 0;
    m_writtenRecnos.swap(recnos);
    return TRUE;
}

BOOL CTransactionLog::WriteHeldFirst() {
    if (m_nHeldDone == 0) return TRUE;
    return WriteHeldEntries(m_nHeldDone);
}

void CTransactionLog::RetryTakeBack() {
    if (!m_takeBackLater.empty() && MarkDeleted(m_takeBackLater)) m_takeBackLater.clear();
}

BOOL CTransactionLog::Settle() {
    RetryTakeBack();
    (void)ApplyDeferredPurge();
    if (!WriteHeldFirst()) return FALSE;
    return FlushPending();
}

int CTransactionLog::BeginBatch() {
    if (m_data == nullptr) return DAL_ERROR;
    RetryTakeBack();
    if (m_nPendingBits > 0) {
        // A field change pending from before belongs to the level around, or
        // to no batch.
        FlagScope logging(m_bLogging, !m_marks.empty());
        if (!FlushPending()) return DAL_ERROR;
    }
    m_marks.push_back(m_held.size());
    return DAL_OK;
}

int CTransactionLog::EndBatch(int mode) {
    if (m_marks.empty()) return DAL_ERROR;
    const size_t mark = std::min(m_marks.back(), m_held.size());
    m_lastWritten.clear();
    m_nLastHeldFrom = m_nLastHeldTo = 0;
    if (mode == VAULT_BATCH_DROP) {
        m_marks.pop_back();
        // BeginBatch wrote the pending change before it: this one is the batch's.
        std::fill(m_pendingBitmap.begin(), m_pendingBitmap.end(), 0);
        m_nPendingBits = 0;
        m_held.resize(mark);
        m_nHeldDone = std::min(m_nHeldDone, m_held.size());
        return DAL_OK;
    }
    {
        FlagScope logging(m_bLogging, true);
        (void)FlushPending();  // inside a batch it only joins the held entries
    }
    m_marks.pop_back();
    if (mode == VAULT_BATCH_WITH_RECORDS && (m_bHold || !m_marks.empty())) {
        m_nLastHeldFrom = mark;
        m_nLastHeldTo = m_held.size();
        if (m_marks.empty()) m_nHeldDone = m_held.size();
        return DAL_OK;
    }
    // Written now, and whatever is held before them with them: the record
    // change they belong to comes next.
    const size_t count = m_held.size();
    if (!WriteHeldEntries(count)) {
        m_held.resize(mark);  // the change is not made: its entries go
        m_nHeldDone = std::min(m_nHeldDone, m_held.size());
        return DAL_ERROR;
    }
    m_lastWritten.assign(m_writtenRecnos.begin() + static_cast<std::ptrdiff_t>(mark), m_writtenRecnos.end());
    return DAL_OK;
}

int CTransactionLog::TakeBackBatch() {
    if (m_nLastHeldTo > m_nLastHeldFrom && m_nLastHeldTo <= m_held.size()) {
        const size_t from = m_nLastHeldFrom, to = m_nLastHeldTo;
        m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(from),
                     m_held.begin() + static_cast<std::ptrdiff_t>(to));
        const size_t n = to - from;
        auto shift = [&](size_t& at) { at = at >= to ? at - n : std::min(at, from); };
        shift(m_nHeldDone);
        for (size_t& mark : m_marks) shift(mark);
        m_nLastHeldFrom = m_nLastHeldTo = 0;
        return DAL_OK;
    }
    if (m_lastWritten.empty()) return DAL_OK;
    std::vector<int32_t> recnos;
    recnos.swap(m_lastWritten);
    if (MarkDeleted(recnos)) return DAL_OK;
    // Kept for the next operation, which tries again before anything else.
    m_takeBackLater.insert(m_takeBackLater.end(), recnos.begin(), recnos.end());
    return DAL_ERROR;
}

BOOL CTransactionLog::MarkDeleted(const std::vector<int32_t>& recnos) {
    if (m_data == nullptr) return FALSE;
    xbase::AtomicScope bracket(*m_data);
    for (int32_t recno : recnos) {
        if (m_data->Go(recno) != 0) return FALSE;
        if (m_data->Deleted()) continue;
        m_data->Delete();
        if (m_data->Write() != 0) return FALSE;
    }
    return bracket.Commit() == 0 ? TRUE : FALSE;
}

int CTransactionLog::HoldForWriteBatch(bool on) {
    m_bHold = on;
    if (on || !m_marks.empty()) return DAL_OK;
    return WriteHeld();
}

int CTransactionLog::WriteHeld() { return WriteHeldEntries(m_held.size()) ? DAL_OK : DAL_ERROR; }

void CTransactionLog::DropHeld() {
    const size_t n = m_nHeldDone;
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(n));
    for (size_t& mark : m_marks) mark = mark > n ? mark - n : 0;
    m_nHeldDone = 0;
    m_nLastHeldFrom = m_nLastHeldTo = 0;
}
