#include "tables/write_batch.h"

#include <optional>
#include <string_view>
#include <vector>

#include "store/schema.h"
#include "store/transaction_log.h"
#include "tables/cursor.h"
#include "tables/table_services.h"

CDbfWriteBatch::~CDbfWriteBatch() { Release(); }

int CDbfWriteBatch::Allocate(int n) {
    Release();
    m_nPending = 0;
    m_nFlushes = 0;
    return Grow(n);
}

int CDbfWriteBatch::Grow(int n) {
    if (m_pServices == nullptr) return DAL_ERROR;
    for (int i = 0; i < n; ++i) {
        CDbfCursor* cursor = nullptr;
        if (int status = m_pServices->NewBatchCursor(&cursor); status != 0 || cursor == nullptr)
            return status != 0 ? status : DAL_NO_MEMORY;
        m_pool.push_back(cursor);
    }
    return 0;
}

void CDbfWriteBatch::Release() {
    for (int i = m_nPending - 1; i >= 0; --i) m_pool[static_cast<size_t>(i)]->EndEdit(0, 0);
    m_nPending = 0;
    for (CDbfCursor* cursor : m_pool) {
        if (m_pServices != nullptr)
            m_pServices->ReleaseBatchCursor(cursor);
        else
            delete cursor;
    }
    m_pool.clear();
}

int CDbfWriteBatch::Add(CDbfCursor& source) {
    if (m_pool.empty()) {
        if (int status = Allocate(50); status != 0) return status;
    }
    if (m_nPending >= static_cast<int>(m_pool.size())) {
        if (int status = Flush(0); status != 0) return status;
    }
    CDbfCursor* pooled = m_pool[static_cast<size_t>(m_nPending)];
    pooled->CopyFrom(source);
    // A copy carries no pending blobs, and the source deletes its own when it
    // moves on: the Large Binary values written for the record are written
    // again into the pooled cursor, which then settles them when it is saved.
    CVaultFieldList blobFields;
    // Fills the list from the schema in memory: always DAL_OK.
    if (CDbfSchema* schema = source.GetSchema()) (void)schema->GetBlobFieldIds(blobFields);
    for (int32_t field : blobFields) {
        if (source.GetPendingBlob(field) == 0) continue;
        CVaultValue value;
        if (int status = source.GetFieldValue(field, value); status != DAL_OK) return status;
        if (int status = pooled->SetFieldValue(field, value); status != DAL_OK) return status;
    }
    ++m_nPending;
    return 0;
}

int CDbfWriteBatch::Flush(int releaseAfter) {
    int status = 0;
    if (m_pServices != nullptr && m_nPending > 0) {
        // The change-log entries of the records go first: a record never
        // reaches the file without them, and when they cannot be written the
        // records stay pending.
        if (m_pServices->changeLog != nullptr && m_pServices->changeLog->WriteHeld() != DAL_OK) return DAL_ERROR;
        const int flags = m_pServices->BulkUpdateFlags();
        // The pooled cursors' writes go to the files only with the flag off.
        m_pServices->SetBulkUpdateFlags(flags ^ BULK_UPDATE_BATCH);
        // One append lock for the whole batch, whose records are stored as
        // one operation (one journal batch, one write of the records): a kill
        // at any write keeps all of them or none. When the lock is refused the
        // append takes its own, with its retries. Records saved one by one
        // (anything but new records) share one write run, which keeps the
        // journal lock between them and so needs the append lock first (the
        // order every append takes them in).
        CDbfDataSlot* slot = m_pool.front()->GetDataSlot();
        xbase::DataFile* file = slot != nullptr ? slot->get() : nullptr;
        const bool appendLocked = file != nullptr && !file->HoldsAppendLock() && file->LockAppend() == 0;
        std::optional<xbase::WriteRunScope> run;
        if (appendLocked && file->journal() != nullptr) run.emplace(*file);
        // Last added first, all in one write: the pending records are new
        // records of one table.
        std::vector<CDbfCursor*> order(m_pool.rend() - m_nPending, m_pool.rend());
        int saved = 0;
        status = CDbfCursor::SaveAppends(order.data(), m_nPending, &saved);
        m_nPending -= saved;
        run.reset();
        // Not checked: an unlock fails only when the file is gone, which the next write tells.
        if (appendLocked) (void)file->UnlockAppend();
        m_pServices->SetBulkUpdateFlags(flags);
        if (status != 0) return status;
    }
    ++m_nFlushes;
    if (releaseAfter)
        Release();
    else if (m_nFlushes > 20 && m_pool.size() < 51)
        return Grow(50);
    return 0;
}

int CDbfWriteBatch::FlushIfKeyPending(const char* tagName, const std::string& key) {
    for (int i = 0; i < m_nPending; ++i) {
        CString pendingKey;
        // A record whose key cannot be read is written rather than missed.
        if (m_pool[static_cast<size_t>(i)]->EvaluateTagKey(tagName, pendingKey) != DAL_OK) return Flush(0);
        if (std::string_view(pendingKey.GetString()).substr(0, key.size()) == key) return Flush(0);
    }
    return 0;
}

int CDbfWriteBatch::FlushIfPending(CDbfCursor& cursor, int32_t fieldId) {
    if (m_pool.empty()) return 0;
    CDbfSchema* schema = cursor.GetSchema();
    CDbfFieldDefinition* field = schema != nullptr ? schema->FindField(fieldId) : nullptr;
    xbase::DataFile* file = cursor.GetDataSlot() != nullptr ? cursor.GetDataSlot()->get() : nullptr;
    const xbase::Field* engineField =
        file != nullptr && field != nullptr ? file->FieldByNumber(field->GetPosition()) : nullptr;
    if (engineField == nullptr) return 0;
    auto textOf = [&](const CDbfCursor& c) {
        const auto& bytes = c.GetRecordBytes();
        const size_t offset = static_cast<size_t>(engineField->offset());
        const size_t length = static_cast<size_t>(engineField->length());
        if (offset + length > bytes.size()) return std::string();
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, length);
    };
    const std::string text = textOf(cursor);
    for (int i = 0; i < m_nPending; ++i)
        if (textOf(*m_pool[static_cast<size_t>(i)]) == text) return Flush(0);
    return 0;
}
