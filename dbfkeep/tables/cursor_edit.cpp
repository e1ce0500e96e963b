// Editing, appending, deletion and change detection of the record cursor.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "outside/vault/vault_host.h"
#include "store/blob_store.h"
#include "store/encoding.h"
#include "store/field_def.h"
#include "store/file_set.h"
#include "store/helpers.h"
#include "store/index_def.h"
#include "store/lock_manager.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/status.h"
#include "tables/cursor.h"
#include "win32/win32.h"

// ------------------------------------------------------------------ record locks of the process

namespace {

using LockKey = std::tuple<const CLockManager*, int, int32_t>;

std::map<LockKey, int>& LockCounts() {
    static std::map<LockKey, int> counts;
    return counts;
}

}  // namespace

DALStatus CDbfRecordLocks::Acquire(CLockManager& locks, int tableIndex, int32_t recordNumber, int ask) {
    auto& counts = LockCounts();
    const LockKey key{&locks, tableIndex, recordNumber};
    if (auto it = counts.find(key); it != counts.end()) {
        ++it->second;
        return DAL_OK;
    }
    const DALStatus status = locks.LockRecord(tableIndex, recordNumber, ask);
    if (status == DAL_OK) counts[key] = 1;
    return status;
}

void CDbfRecordLocks::Release(CLockManager& locks, int tableIndex, int32_t recordNumber) {
    auto& counts = LockCounts();
    auto it = counts.find(LockKey{&locks, tableIndex, recordNumber});
    if (it == counts.end()) return;  // not a lock this process took through here
    if (--it->second > 0) return;
    counts.erase(it);
    // Giving up the record lock on the way out: nothing is left to do if that fails.
    (void)locks.UnlockRecord(tableIndex, recordNumber);
}

int CDbfRecordLocks::HoldCount(const CLockManager& locks, int tableIndex, int32_t recordNumber) {
    auto& counts = LockCounts();
    auto it = counts.find(LockKey{&locks, tableIndex, recordNumber});
    return it == counts.end() ? 0 : it->second;
}

int CDbfCursor::LockCurrent(int32_t recordNumber, int ask) {
    if (m_nHeldLock == recordNumber) return DAL_OK;
    CLockManager* locks = m_pServices != nullptr ? m_pServices->lockManager : nullptr;
    if (locks == nullptr) return DAL_OK;
    // One cursor holds one record lock at a time.
    ReleaseHeldLock();
    const DALStatus status = CDbfRecordLocks::Acquire(*locks, TableIndex(), recordNumber, ask);
    if (status == DAL_OK) m_nHeldLock = recordNumber;
    return status;
}

void CDbfCursor::ReleaseHeldLock() {
    if (m_nHeldLock == 0) return;
    const int32_t record = m_nHeldLock;
    m_nHeldLock = 0;
    if (CLockManager* locks = m_pServices != nullptr ? m_pServices->lockManager : nullptr)
        CDbfRecordLocks::Release(*locks, TableIndex(), record);
}

// ------------------------------------------------------------------ room for an append

namespace {

const DbfDiskQueries* g_appendDiskQueries = nullptr;

// The free space an append last found, so that a run of appends asks the
// volume again only when what they may have written since could have brought
// it near the limit, or when another process had time to fill it.
struct AppendRoomMemo {
    std::string path;
    uint64_t freeBytes = 0;
    DWORD tick = 0;
    uint64_t appends = 0;
    bool valid = false;
};

AppendRoomMemo& RoomMemo() {
    static AppendRoomMemo memo;
    return memo;
}

constexpr uint64_t kAppendMinFree = 51200;  // DISK_CHECK_MIN's limit
// What one append may write at most in all its files (the record, index
// pages, blob values), counted against the free space last found.
constexpr uint64_t kAppendAllowance = 64 * 1024;
constexpr DWORD kAppendRecheckMs = 250;

// CheckDiskSpace(base, DISK_CHECK_MIN), asking the volume only when the memo
// cannot vouch for the room.
bool AppendRoom(const CBedrockPath& base) {
    AppendRoomMemo& memo = RoomMemo();
    const DWORD now = GetTickCount();
    const std::string& path = base.str();
    if (memo.valid && memo.path == path && now - memo.tick < kAppendRecheckMs &&
        memo.freeBytes >= kAppendMinFree + (memo.appends + 1) * kAppendAllowance) {
        ++memo.appends;
        return true;
    }
    memo.valid = false;
    DWORD freeBytes = 0;
    if (GetFreeDiskSpaceAt(base, &freeBytes, nullptr, g_appendDiskQueries) != DAL_OK) return true;
    // Below the limit the full check decides (a missing file counts as room).
    if (freeBytes < kAppendMinFree) return CheckDiskSpace(base, DISK_CHECK_MIN, g_appendDiskQueries) != 0;
    memo = {path, freeBytes, now, 0, true};
    return true;
}

}  // namespace

void DbfSetAppendDiskQueries(const DbfDiskQueries* queries) {
    g_appendDiskQueries = queries;
    RoomMemo().valid = false;
}

// ------------------------------------------------------------------ helpers

void CDbfCursor::ShowMessage(unsigned id) {
    CVaultHost* host = m_pServices != nullptr ? m_pServices->host : nullptr;
    if (host == nullptr || host->MessagesOff()) return;
    const CString text = DbfLoadString(id);
    host->ShowMessage(text, VAULT_MESSAGE_NOTICE);
}

int CDbfCursor::MakeNoticeCopy(CDbfCursor& copy, int32_t recordNumber) {
    copy.Attach(m_pDataSlot, m_pIndexSlot, m_pSchema, m_pTableList);
    copy.m_nState = CURSOR_STATE_NO_RECORD;
    copy.m_nStatus = CURSOR_STATUS_NONE;
    if (m_image.loaded == recordNumber && !m_image.changed) {
        // The record as this cursor has just written or read it again: the
        // copy needs no read of its own.
        copy.m_image = m_image;
        copy.m_nRecordNumber = recordNumber;
    } else {
        if (xbase::DataFile* file = File()) copy.m_image = file->NewImage();
        if (int status = copy.GoToRecord(recordNumber, 0); status != DAL_OK) return status;
    }
    // The copy stands for the change: it takes over the snapshot of the record
    // as it was, and the access the edit began with.
    copy.m_snapshot = std::move(m_snapshot);
    copy.m_bHasSnapshot = m_bHasSnapshot;
    m_snapshot.clear();
    m_bHasSnapshot = false;
    copy.m_nAccessAtEdit = m_nAccessAtEdit;
    copy.m_nState = m_nState;
    return DAL_OK;
}

int CDbfCursor::ReadAccess(int* access) {
    CVaultValue value;
    if (int status = GetFieldValue(FLD_ACCESS, value); status != DAL_OK) return status;
    *access = DbfReadDecimal(std::string_view(value.GetTextRef().GetString(), value.GetTextRef().GetLength()));
    return DAL_OK;
}

// ------------------------------------------------------------------ re-read and stamps

int CDbfCursor::Reread(int lock) {
    if ((m_nState & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING)) != 0) return DAL_ALREADY_EDITING;
    if ((m_nState & CURSOR_STATE_POSITIONED) == 0) return DAL_NO_CURRENT_RECORD;
    int32_t created = 0, edited = 0;
    if (int status = GetStampField(FLD_CTIME, &created); status != DAL_OK) return status;
    if (int status = GetStampField(FLD_ETIME, &edited); status != DAL_OK) return status;
    if (int status = GoToRecord(-1, lock); status != DAL_OK) return status;
    int32_t createdNow = 0, editedNow = 0;
    if (int status = GetStampField(FLD_CTIME, &createdNow); status != DAL_OK) return status;
    if (int status = GetStampField(FLD_ETIME, &editedNow); status != DAL_OK) return status;
    if (IsDeleted() || createdNow != created) return DAL_RECORD_DELETED;
    if (editedNow != edited) return DAL_RECORD_CHANGED;
    return DAL_OK;
}

int CDbfCursor::CheckUnchanged(const CBedrockTime* createStamp, const CBedrockTime* editStamp) {
    if (createStamp == nullptr && editStamp == nullptr) return DAL_OK;
    if ((m_nState & CURSOR_STATE_POSITIONED) == 0) return DAL_NO_CURRENT_RECORD;
    int32_t created = 0, edited = 0;
    if (int status = GetStampField(FLD_CTIME, &created); status != DAL_OK) return status;
    if (int status = GetStampField(FLD_ETIME, &edited); status != DAL_OK) return status;
    int status = DAL_OK;
    if (createStamp != nullptr && (IsDeleted() || *createStamp != CBedrockTime(static_cast<DWORD>(created))))
        status = DAL_RECORD_DELETED;
    else if (editStamp != nullptr && *editStamp != CBedrockTime(static_cast<DWORD>(edited)))
        status = DAL_RECORD_CHANGED;
    if (status != DAL_OK && m_pTableList != nullptr) {
        CDbfCursor copy;
        copy.CopyFrom(*this);
        ShowMessage(status == DAL_RECORD_DELETED ? DBF_MSG_RECORD_DELETED : DBF_MSG_RECORD_CHANGED);
        if (status == DAL_RECORD_DELETED)
            // The notice only tells the open tables and lookups; the write it reports stands.
            (void)m_pTableList->NotifyRecordRemoved(&copy);
        else
            // The notice only tells the open tables and lookups; the write it reports stands.
            (void)m_pTableList->NotifyRecordChanged(&copy);
    }
    return status;
}

// ------------------------------------------------------------------ beginning an edit or append

int CDbfCursor::Edit() {
    if ((m_nState & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING)) != 0) return DAL_ALREADY_EDITING;
    if ((m_nState & CURSOR_STATE_POSITIONED) == 0) return BeginAppend();

    Access access(*this);
    int accessAtStart = 0;
    if (IsPrivacyFiltered()) {
        if (int status = ReadAccess(&accessAtStart); status != DAL_OK) return status;
    }
    TakeSnapshot();
    const int status = Reread(1);
    // The re-read positions the cursor afresh, which clears the access; the
    // edit keeps the one it began with, so that a change of access is seen.
    m_nAccessAtEdit = accessAtStart;
    if (status == DAL_OK) {
        m_image.loaded = 0;
        m_nState |= CURSOR_STATE_EDITING;
        m_nStatus |= CURSOR_STATUS_EDITING;
        return DAL_OK;
    }
    const bool deleted = status == DAL_RECORD_DELETED || (status != DAL_RECORD_CHANGED && IsDeleted());
    if (!deleted && status != DAL_RECORD_CHANGED) return status;

    if (xbase::DataFile* file = File()) file->ClearChanged();
    ReleaseHeldLock();
    if (int tracked = TrackPrivateRecord(); tracked != DAL_OK) return tracked;
    if (deleted) {
        m_nState = CURSOR_STATE_NO_RECORD;
        m_nStatus = CURSOR_STATUS_DELETED | CURSOR_STATUS_NONE;
    } else {
        m_nState = CURSOR_STATE_POSITIONED;
        m_nStatus = CURSOR_STATUS_STORED;
    }
    if (m_pTableList != nullptr) {
        CDbfCursor copy;
        if (int made = MakeNoticeCopy(copy, m_nRecordNumber); made != DAL_OK) return made;
        copy.m_nState |= CURSOR_STATE_NOTICE_COPY;
        ShowMessage(deleted ? DBF_MSG_RECORD_DELETED : DBF_MSG_RECORD_CHANGED);
        if (deleted)
            // The notice only tells the open tables and lookups; the write it reports stands.
            (void)m_pTableList->NotifyRecordRemoved(&copy);
        else
            // The notice only tells the open tables and lookups; the write it reports stands.
            (void)m_pTableList->NotifyRecordChanged(&copy);
    }
    return deleted ? DAL_RECORD_DELETED : DAL_RECORD_CHANGED;
}

int CDbfCursor::BeginAppend() {
    Access access(*this);
    xbase::DataFile* file = File();
    if (file == nullptr) return DAL_ERROR;
    if (m_pServices != nullptr && !AppendRoom(m_pServices->GetDatabasePath())) return DAL_DISK_FULL;
    const uint32_t state = m_nState;
    const uint32_t status = m_nStatus;
    m_nRecordNumber = 0;

    const bool batching = TableIndex() == DBF_TABLE_CONTACT && m_pServices != nullptr &&
                          (m_pServices->BulkUpdateFlags() & BULK_UPDATE_BATCH) != 0;
    xbase::Tag* tag = !batching && m_bHasDeletedTag ? FindTag(DBF_TAG_DELETED) : nullptr;
    CLockManager* locks = m_pServices != nullptr ? m_pServices->lockManager : nullptr;
    int32_t reused = 0;
    if (tag != nullptr && tag->Top() == xbase::kSeekFound) {
        while (tag->HasCurrent()) {
            const auto candidate = static_cast<int32_t>(tag->RecordNumber());
            // A deleted record that another edit of this process holds is not free.
            const bool ours = locks != nullptr && CDbfRecordLocks::HoldCount(*locks, TableIndex(), candidate) > 0;
            if (!ours) {
                const int prompt = m_nLockPrompt;
                m_nLockPrompt = 0;
                const int moved = GoToRecord(candidate, 1);
                m_nLockPrompt = prompt;
                if (moved == DAL_OK) {
                    if (IsDeleted()) {
                        reused = candidate;
                        file->Recall();
                        break;
                    }
                    // Another process took the slot meanwhile: its lock goes back.
                    ReleaseHeldLock();
                }
            }
            int64_t skipped = 0;
            if (tag->Skip(1, &skipped) != 0 || skipped != 1) break;
        }
    }

    if (reused != 0) {
        m_nRecordNumber = reused;
        m_image.loaded = 0;
    } else {
        // A candidate looked at and passed over leaves no trace on the cursor.
        m_nRecordNumber = 0;
        m_nState = state;
        m_nStatus = status;
        if (int rc = file->AppendStart(); rc != 0) return MapEngineError(rc);
    }
    file->Blank();
    m_nAccessAtEdit = 0;
    m_nState |= CURSOR_STATE_APPENDING;
    m_nStatus |= CURSOR_STATUS_NEW | CURSOR_STATUS_EDITING;
    return DAL_OK;
}

int CDbfCursor::SaveAndEdit() {
    if ((m_nState & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING)) == 0) return DAL_BAD_STATE;
    const int status = EndEdit(1, 0);
    return status == DAL_OK ? Edit() : status;
}

// ------------------------------------------------------------------ ending an edit or append

int CDbfCursor::EndEdit(int save, int notify) {
    if ((m_nState & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING)) == 0) return DAL_OK;
    Access access(*this);
    xbase::DataFile* file = File();
    if (file == nullptr) return DAL_ERROR;
    // A saved edit exchanges blob ids only once its record is written, so a
    // failed write leaves the stored values as they were.
    const bool editSave = save && (m_nState & CURSOR_STATE_APPENDING) == 0;
    if (int status = editSave ? SettleBlobs(false) : CommitBlobs(save); status != DAL_OK) return status;

    if ((m_nState & CURSOR_STATE_APPENDING) != 0) {
        if (save) return SaveAppend();
        file->Flush();
        m_nState = CURSOR_STATE_NO_RECORD;
        m_nStatus = CURSOR_STATUS_NONE;
        ReleaseHeldLock();
        return DAL_OK;
    }
    if (save) return SaveEdit(notify);
    ReleaseHeldLock();
    m_nState = CURSOR_STATE_POSITIONED;
    // Not checked: a record that cannot be read again keeps the buffer as it was.
    (void)Reread(0);
    m_nStatus = CURSOR_STATUS_STORED;
    return DAL_OK;
}

int CDbfCursor::SaveEdit(int notify) {
    xbase::DataFile* file = File();
    const int32_t record = m_nRecordNumber > 0 ? m_nRecordNumber : m_image.recno;
    // A unique tag refusing the key leaves the record stored (result 20).
    if (int rc = file->Write(record); rc < 0) return MapEngineError(rc);
    m_unwrittenBlobs.clear();
    if (int status = SettleBlobs(true); status != DAL_OK) return status;
    const int bulk = m_pServices != nullptr ? m_pServices->BulkUpdateFlags() : 0;
    if ((bulk & BULK_UPDATE_REINDEX) == 0) {
        file->Flush();
        if (CBlobStore* store = Blobs()) store->Flush();
    }
    ReleaseHeldLock();
    // Not checked: a counter that cannot be raised goes unnoticed by other processes.
    if (m_pServices != nullptr) (void)m_pServices->IncrementTableCounter(TableIndex());
    // The record is written: the cursor leaves the edit state before anything
    // else can fail, so it never claims an edit whose lock is gone.
    const bool deleted = IsDeleted() != 0;
    m_nState = deleted ? CURSOR_STATE_NO_RECORD : CURSOR_STATE_POSITIONED;
    m_nStatus = deleted ? (CURSOR_STATUS_DELETED | CURSOR_STATUS_NONE) : CURSOR_STATUS_STORED;
    if (int status = TrackPrivateRecord(); status != DAL_OK) return status;
    if (m_pTableList != nullptr) {
        CDbfCursor copy;
        if (int made = MakeNoticeCopy(copy, record); made != DAL_OK) return made;
        if (notify)
            // The notice only tells the open tables and lookups; the write it reports stands.
            (void)m_pTableList->NotifyRecordRemoved(&copy);
        else
            // The notice only tells the open tables and lookups; the write it reports stands.
            (void)m_pTableList->NotifyRecordChanged(&copy);
    }
    return DAL_OK;
}

int CDbfCursor::TakeAppendLock(bool* taken) {
    xbase::DataFile* file = File();
    for (int attempt = 0;;) {
        if (file->HoldsAppendLock()) return DAL_OK;
        if (attempt == DBF_APPEND_LOCK_TRIES) return DAL_BUSY;
        ++attempt;
        const int rc = file->LockAppend();
        if (rc == xbase::kLocked) {
            Sleep(DBF_APPEND_LOCK_PAUSE_MS);
            continue;
        }
        if (rc != 0) return MapEngineError(rc);
        *taken = true;
    }
}

int CDbfCursor::SaveAppend() {
    xbase::DataFile* file = File();
    if (int status = FillIdAndOwner(1); status != DAL_OK) return status;
    if (m_nRecordNumber >= 1) {
        if (int rc = file->Write(m_nRecordNumber); rc < 0) return MapEngineError(rc);
        ReleaseHeldLock();
    } else if (TableIndex() == DBF_TABLE_CONTACT && m_pServices != nullptr &&
               (m_pServices->BulkUpdateFlags() & BULK_UPDATE_BATCH) != 0) {
        const int status = m_pServices->AddToWriteBatch(*this);
        // The batch's copy writes the record, and with it its blobs.
        if (status == DAL_OK) m_unwrittenBlobs.clear();
        return status;
    } else {
        bool taken = false;
        int status = TakeAppendLock(&taken);
        if (status == DAL_OK) {
            const int rc = file->Append();
            if (rc < 0) status = MapEngineError(rc);
        }
        // Only the append byte, and only when this append took it: the record
        // locks of other edits of this process stay.
        if (taken) file->UnlockAppend();
        if (status != DAL_OK) return status;
        m_nRecordNumber = file->RecordNumber();
    }
    return FinishAppend();
}

int CDbfCursor::SaveAppends(CDbfCursor* const* cursors, int n, int* saved) {
    *saved = 0;
    if (n <= 0) return DAL_OK;
    xbase::DataFile* file = cursors[0]->File();
    bool plain = file != nullptr;
    for (int i = 0; i < n && plain; ++i) {
        const CDbfCursor& c = *cursors[i];
        plain = (c.m_nState & CURSOR_STATE_APPENDING) != 0 && c.m_nRecordNumber < 1 && c.File() == file;
    }
    if (!plain) {
        // Anything but new records of one table: each saved on its own.
        for (; *saved < n; ++*saved)
            if (int status = cursors[*saved]->EndEdit(1, 0); status != DAL_OK) return status;
        return DAL_OK;
    }
    std::vector<xbase::RecordImage*> images;
    images.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        CDbfCursor& c = *cursors[i];
        Access access(c);
        if (int status = c.CommitBlobs(1); status != DAL_OK) return status;
        if (int status = c.FillIdAndOwner(1); status != DAL_OK) return status;
        images.push_back(&c.m_image);
    }
    bool taken = false;
    int status = cursors[0]->TakeAppendLock(&taken);
    if (status == DAL_OK) {
        const int rc = file->AppendMany(images.data(), images.size());
        if (rc < 0) status = MapEngineError(rc);
    }
    if (taken) file->UnlockAppend();
    if (status != DAL_OK) return status;
    *saved = n;
    for (int i = 0; i < n; ++i) {
        CDbfCursor& c = *cursors[i];
        Access access(c);
        c.m_nRecordNumber = c.m_image.recno;
        if (int finished = c.FinishAppend(); finished != DAL_OK && status == DAL_OK) status = finished;
    }
    return status;
}

int CDbfCursor::FinishAppend() {
    xbase::DataFile* file = File();
    m_unwrittenBlobs.clear();
    const int bulk = m_pServices != nullptr ? m_pServices->BulkUpdateFlags() : 0;
    if ((bulk & BULK_UPDATE_REINDEX) == 0) {
        file->Flush();
        if (CBlobStore* store = Blobs()) store->Flush();
    }
    // Not checked: a counter that cannot be raised goes unnoticed by other processes.
    if (m_pServices != nullptr) (void)m_pServices->IncrementTableCounter(TableIndex());
    m_nState = CURSOR_STATE_POSITIONED;
    m_nStatus = CURSOR_STATUS_STORED;
    if (int status = TrackPrivateRecord(); status != DAL_OK) return status;
    // The notice only tells the open tables; the record is stored either way.
    if (m_pTableList != nullptr) (void)m_pTableList->NotifyRecordAdded(this);
    return DAL_OK;
}

int CDbfCursor::CommitBlobs(int save) {
    if (!save) {
        DeletePendingBlobs();
        return DAL_OK;
    }
    return SettleBlobs(true);
}

int CDbfCursor::SettleBlobs(bool swap) {
    CBlobStore* store = Blobs();
    for (auto it = m_pendingBlobs.begin(); it != m_pendingBlobs.end();) {
        const auto [fieldId, newId] = *it;
        CDbfFieldDefinition* definition = nullptr;
        const xbase::Field* field = nullptr;
        if (int status = FindField(fieldId, &definition, &field); status != DAL_OK) return status;
        const std::string_view text = StoredText(*field);
        const LONG oldId = text == EMPTY_BLOB_TEXT ? 0 : DbfBlobIdFromText(text);
        CBedrockBuffer probe;
        const bool oldExists = store != nullptr && oldId > 0 && store->Read(oldId, probe);
        if (store != nullptr) store->ClearError();
        if (!oldExists) {
            Assign(*field, EncodeInt6(newId));
            m_unwrittenBlobs.push_back(newId);
        } else if (swap) {
            // The field keeps its id, which now holds the new value; the
            // previous value goes with the new id.
            if (!store->SwapIds(oldId, newId)) {
                const DALStatus status = MapBlobError(store->GetError());
                store->ClearError();
                return status;
            }
            store->Delete(newId);
            store->ClearError();
        } else {
            ++it;
            continue;
        }
        it = m_pendingBlobs.erase(it);
    }
    return DAL_OK;
}

// ------------------------------------------------------------------ id, owner and private records

int CDbfCursor::FillIdAndOwner(int keep) {
    CVaultValue id;
    int status = GetFieldValue(FLD_UNIQUE_ID, id);
    if (status == DAL_BAD_DEFINITION) return DAL_OK;
    if (status != DAL_OK) return status;
    if (keep && !id.GetIdRef().IsNull()) return DAL_OK;
    CVaultValue nullId;
    nullId.SetId(CVaultId());
    if (status = SetFieldValue(FLD_UNIQUE_ID, nullId); status != DAL_OK) return status;
    CVaultId user;
    if (m_pServices != nullptr) {
        if (status = m_pServices->GetCurrentUserId(user); status != DAL_OK) return status;
    }
    CVaultValue owner;
    owner.SetId(user);
    status = SetFieldValue(FLD_OWNER, owner);
    return status == DAL_BAD_DEFINITION ? DAL_OK : status;
}

int CDbfCursor::TrackPrivateRecord() {
    if (!IsPrivacyFiltered()) return DAL_OK;
    int access = 0;
    if (int status = ReadAccess(&access); status != DAL_OK) return status;
    CVaultValue id;
    if (int status = GetFieldValue(FLD_UNIQUE_ID, id); status != DAL_OK) return status;
    const int old = m_nAccessAtEdit;
    if (old == access || m_pServices == nullptr) return DAL_OK;
    if ((old == 0 || old == ACCESS_PUBLIC) && access == ACCESS_PRIVATE) {
        CVaultValue owner;
        if (int status = GetFieldValue(FLD_OWNER, owner); status != DAL_OK) return status;
        CVaultId user;
        if (int status = m_pServices->GetCurrentUserId(user); status != DAL_OK) return status;
        if (owner.GetIdRef() == user) m_pServices->AddPrivateRecord(id.GetIdRef(), m_nRecordNumber);
    } else if (old == ACCESS_PRIVATE && access == ACCESS_PUBLIC) {
        m_pServices->RemovePrivateRecord(id.GetIdRef());
    }
    return DAL_OK;
}

// ------------------------------------------------------------------ deletion

int CDbfCursor::DeleteRecord(int immediate) {
    if ((m_nState & CURSOR_STATE_POSITIONED) == 0) return DAL_NO_CURRENT_RECORD;
    std::vector<LONG> freed;
    if (!immediate) {
        const int status = Edit();
        if (status == DAL_RECORD_DELETED) return DAL_OK;
        if (status != DAL_OK) return status;
    }
    if (int status = MarkDeleted(&freed); status != DAL_OK) return status;
    if (immediate) {
        Access access(*this);
        xbase::DataFile* file = File();
        if (file == nullptr) return DAL_ERROR;
        const int32_t record = m_nRecordNumber > 0 ? m_nRecordNumber : m_image.recno;
        if (int rc = file->Write(record); rc < 0) return MapEngineError(rc);
    }
    // The one record write is atomic with its keys; the values go only once
    // it is stored, so that no live record names a freed id (a kill between
    // the two leaves values nobody names, never the reverse).
    const int status = immediate ? DAL_OK : EndEdit(1, 1);
    if (status == DAL_OK) FreeBlobs(freed);
    return status;
}

int CDbfCursor::MarkDeleted(std::vector<LONG>* freed) {
    Access access(*this);
    xbase::DataFile* file = File();
    if (file == nullptr) return DAL_ERROR;
    file->Delete();
    CVaultFieldList ids;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)m_pSchema->GetFieldIdsByPosition(ids);
    for (int32_t id : ids) {
        CDbfFieldDefinition* definition = m_pSchema->FindField(id);
        if (definition == nullptr) return DAL_BAD_DEFINITION;
        if (definition->GetType() != VAL_LARGE_BINARY) continue;
        const xbase::Field* field = file->FieldByNumber(definition->GetPosition());
        if (field == nullptr) return DAL_ERROR;
        const std::string_view text = StoredText(*field);
        if (text == EMPTY_BLOB_TEXT) continue;
        // A text that names no blob frees nothing: it could name another record's.
        const LONG blob = DbfBlobIdFromText(text);
        if (blob > 0) freed->push_back(blob);
        Assign(*field, " ");
    }
    return DAL_OK;
}

void CDbfCursor::FreeBlobs(const std::vector<LONG>& freed) {
    CBlobStore* store = Blobs();
    if (store == nullptr) return;
    for (LONG blob : freed) {
        store->Delete(blob);
        store->ClearError();
    }
}

// ------------------------------------------------------------------ duplicate search

int CDbfCursor::FindKeyMatches(CVaultIdArray* ids) {
    if (m_pSchema == nullptr) return 0;
    CDbfIndexDefinition* index = nullptr;
    if (m_pSchema->GetDuplicateIndex(&index) != DAL_OK || index == nullptr) return 0;
    xbase::Tag* tag = FindTag(index->TagName());
    if (tag == nullptr) return 0;
    CString key;
    if (EvaluateKey(tag->key(), key) != DAL_OK) return 0;
    const std::string match(key.GetString());  // the key's string length is the match length
    if (TableIndex() == DBF_TABLE_CONTACT && m_pServices != nullptr &&
        (m_pServices->BulkUpdateFlags() & BULK_UPDATE_BATCH) != 0) {
        // A batch that cannot be written leaves the search to what the files hold.
        (void)m_pServices->FlushWriteBatchForKey(index->TagName(), match);
    }
    if (tag->Seek(match) != xbase::kSeekFound || !tag->HasCurrent()) return 0;
    if (ids != nullptr) {
        CDbfCursor walker(m_pDataSlot, m_pIndexSlot, m_pSchema, nullptr);
        while (tag->HasCurrent()) {
            const std::string current = tag->CurrentKey();
            if (current.compare(0, match.size(), match) != 0) break;
            CVaultValue id;
            if (walker.GoToRecord(static_cast<int32_t>(tag->RecordNumber()), 0) != DAL_OK ||
                walker.GetFieldValue(FLD_UNIQUE_ID, id) != DAL_OK)
                break;
            ids->Add(id.GetIdRef());
            int64_t moved = 0;
            if (tag->Skip(1, &moved) != 0 || moved != 1) break;
        }
    }
    return 1;
}
