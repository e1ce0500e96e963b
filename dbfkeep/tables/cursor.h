#pragma once
// The record cursor of the driver: one current record of one table, read and
// written field by field through vault field ids and values, with an edit
// state, an append state, record locking and change detection against other
// users.
//
// All cursors of a table share the table's one engine data handle. A cursor
// keeps its own record image and position and installs them in the handle only
// for the length of each operation (BeginAccess / EndAccess), so any number of
// cursors may sit on different records of one table at once.
//
// The cursor reaches its database through the schema's services (the tables'
// extension, tables/table_services.h); and it tells the table list of its table index of every
// record it adds, changes or removes (CDbfRecordNotify).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_lists.h"
#include "outside/vault/vault_value.h"
#include "store/table_files.h"
#include "store/table_layout.h"
#include "tables/table_services.h"

class CBlobStore;
class CDbfCursor;
class CDbfFieldDefinition;
class CDbfSchema;
class CLockManager;
class CVaultHost;
struct DbfDiskQueries;

// State bits.
enum : uint32_t {
    CURSOR_STATE_POSITIONED = 0x01,
    CURSOR_STATE_APPENDING = 0x02,
    CURSOR_STATE_EDITING = 0x04,
    CURSOR_STATE_NO_RECORD = 0x08,
    CURSOR_STATE_NOTICE_COPY = 0x10,
    CURSOR_STATE_DETACHED = 0x20,
};

// Status bits, as GetStatus reports them.
enum : uint32_t {
    CURSOR_STATUS_NEW = 0x01,
    CURSOR_STATUS_DELETED = 0x02,
    CURSOR_STATUS_EDITING = 0x04,
    CURSOR_STATUS_STORED = 0x08,
    CURSOR_STATUS_NONE = 0x10,
    CURSOR_STATUS_MODIFIED = 0x20,
};

// The stored value of a Large Binary field that refers to no blob.
inline constexpr char EMPTY_BLOB_TEXT[] = "      ";

// System field ids the cursor itself reads and writes.
inline constexpr int32_t FLD_UNIQUE_ID = 1;
inline constexpr int32_t FLD_CTIME = 2;
inline constexpr int32_t FLD_ETIME = 3;
inline constexpr int32_t FLD_ACCESS = 5;
inline constexpr int32_t FLD_OWNER = 6;

// Access values of FLD_ACCESS.
inline constexpr int ACCESS_PUBLIC = 1;
inline constexpr int ACCESS_PRIVATE = 2;
inline constexpr int ACCESS_GROUP_PRIVATE = 3;

// Bulk-update flags of the database.
inline constexpr int BULK_UPDATE_REINDEX = 0x01;
inline constexpr int BULK_UPDATE_BATCH = 0x02;

// Message ids shown when another user deleted or changed the record.
inline constexpr unsigned DBF_MSG_RECORD_DELETED = 16060;
inline constexpr unsigned DBF_MSG_RECORD_CHANGED = 16061;

// The append lock: this many tries, this far apart.
inline constexpr int DBF_APPEND_LOCK_TRIES = 6;
inline constexpr unsigned DBF_APPEND_LOCK_PAUSE_MS = 200;

// What a cursor tells the table list of its table index. The table list
// derives from it; each call tells every open table of that index.
class CDbfRecordNotify {
public:
    virtual ~CDbfRecordNotify() = default;
    [[nodiscard]] virtual int NotifyRecordAdded(CDbfCursor* cursor) = 0;
    [[nodiscard]] virtual int NotifyRecordRemoved(CDbfCursor* cursor) = 0;
    [[nodiscard]] virtual int NotifyRecordChanged(CDbfCursor* cursor) = 0;
};

// Record locks of this process, counted per database, table and record: the
// engine lock and its registry entry are taken by the first holder and
// released by the last, so ending one edit never frees the lock another edit
// of this process still relies on.
class CDbfRecordLocks {
public:
    // 0, DAL_RECORD_LOCKED or the lock manager's failure.
    static DALStatus Acquire(CLockManager& locks, int tableIndex, int32_t recordNumber, int ask);
    static void Release(CLockManager& locks, int tableIndex, int32_t recordNumber);
    // How many holders of this process the record has.
    [[nodiscard]] static int HoldCount(const CLockManager& locks, int tableIndex, int32_t recordNumber);
};

// For as long as it lives, cursors of this thread that move to a record of
// the file check the record number against the count read once, when first
// asked for (the header is read again only for a number beyond it), so that
// an operation that visits many records reads the header once; a window fill
// asks first while it copies its records from the file's mapping, which then
// gives the header too. Scopes nest.
class CDbfKnownCount {
public:
    explicit CDbfKnownCount(CDbfDataSlot* dataSlot);
    ~CDbfKnownCount();
    CDbfKnownCount(const CDbfKnownCount&) = delete;
    CDbfKnownCount& operator=(const CDbfKnownCount&) = delete;

    // The count of the innermost scope on the file; -1 when there is none.
    [[nodiscard]] static int32_t Of(const xbase::DataFile* file);

private:
    xbase::DataFile* m_pFile = nullptr;
    int32_t m_nCount = -1;
    CDbfKnownCount* m_pOuter = nullptr;
};

// The parts of a record that a window row holds when its window shows only
// some fields: byte ranges of the record (offset, length; the deletion byte
// among them), in record order and merged, for records of one width.
struct CDbfRowColumns {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    size_t width = 0;
    bool Covers(uint32_t offset, uint32_t length) const;
};

// The free-space queries the check before an append asks (null: the
// system's); for tests. Forgets the free space last found.
void DbfSetAppendDiskQueries(const DbfDiskQueries* queries);

class CDbfCursor : public CVaultCursor {
public:
    CDbfCursor(CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot, CDbfSchema* schema, CDbfRecordNotify* tableList);
    // An empty shell that CopyFrom fills.
    CDbfCursor();
    ~CDbfCursor() override;
    CDbfCursor(const CDbfCursor&) = delete;
    CDbfCursor& operator=(const CDbfCursor&) = delete;

    // 1 for the tables that carry the access field (contact and group cursors).
    [[nodiscard]] virtual int IsPrivacyFiltered() { return 0; }

    // CVaultCursor, in slot order.
    int32_t GetRecordNumber() override { return m_nRecordNumber; }
    int GetFieldSize(int32_t fieldId, int* size) override;
    int GetFieldValue(int32_t fieldId, CVaultValue& value) override;
    int SetFieldValue(int32_t fieldId, const CVaultValue& value) override;
    int SaveAndEdit() override;
    int Edit() override;
    int EndEdit(int save) override { return EndEdit(save, 0); }
    // The table cursors define their own; a bare cursor deletes the record alone.
    int Delete() override { return DeleteRecord(0); }
    int ClearRecord() override;
    int FindKeyMatches(CVaultIdArray* ids) override;
    uint32_t GetStatus() override { return m_nStatus; }
    int SetOption(int lockPrompt) override {
        m_nLockPrompt = lockPrompt;
        return DAL_OK;
    }
    int GetLockHolder(CString& holder) override;

    // Positioning.
    [[nodiscard]] int GoToRecord(int32_t recordNumber, int lock);
    // One cursor's move of a batch, and its answer.
    struct RecordLoad {
        CDbfCursor* cursor = nullptr;
        int32_t recordNumber = 0;
        int status = 0;
    };
    // GoToRecord(recordNumber, 0) for each load (cursors of one table), the
    // records read in record order and those stored close together in one
    // read: a window of rows costs fewer reads than rows. `buffer` is the
    // caller's, kept between batches. The loads come back in record order.
    // With `columns` (of the file's width), a record the file's mapping holds
    // is copied into a row only in those ranges: a field outside them, and
    // every other use of the row (a key, an edit, a copy of its bytes), reads
    // the whole record at that time.
    static void GoToRecords(std::vector<RecordLoad>& loads, std::vector<uint8_t>& buffer,
                            const std::shared_ptr<const CDbfRowColumns>& columns = nullptr);
    // The ranges of the fields (and the deletion byte) in the file's records;
    // ids that name no field of the schema are left out.
    static std::shared_ptr<const CDbfRowColumns> ColumnsOf(CDbfSchema& schema, const xbase::DataFile& file,
                                                           const std::vector<int32_t>& fieldIds);
    // Whether the row holds only parts of its record.
    bool HoldsPart() const { return m_pRowColumns != nullptr; }
    // Only an id of exactly 12 characters can be found.
    [[nodiscard]] int FindById(const char* idText, int lock);
    void Reset();
    void CopyFrom(const CDbfCursor& other);

    // Record reads.
    [[nodiscard]] int IsDeleted();
    [[nodiscard]] int IsFieldBlank(int32_t fieldId);
    [[nodiscard]] int EvaluateKey(const xbase::Expression& expression, CString& key);
    // The key of the record in the named tag of the cursor's index file;
    // DAL_BAD_DEFINITION when the file has no such tag.
    [[nodiscard]] int EvaluateTagKey(const char* tagName, CString& key);
    [[nodiscard]] int GetStampField(int32_t fieldId, int32_t* stamp);
    // The text of a Character field as GetFieldValue gives it, without a
    // value made; valid until the cursor reads another record.
    // DAL_BAD_VALUE_TYPE for a field of another type.
    [[nodiscard]] int GetCharacterText(int32_t fieldId, std::string_view* text);
    // Whether the record's bytes, Large Binary values or Binary values hold the
    // pattern, folded by the collation's upper-case table with ignoreCase, and
    // as a whole word with wholeWord (the text search's own matcher).
    [[nodiscard]] int ContainsSearchText(const char* pattern, LONG length, BOOL ignoreCase, BOOL wholeWord = FALSE);

    // Snapshots of the record as it was when an edit began.
    void TakeSnapshot(const std::vector<uint8_t>* image = nullptr);
    void SwapSnapshot();
    bool HasSnapshot() const { return m_bHasSnapshot; }
    const std::vector<uint8_t>& GetSnapshot() const { return m_snapshot; }
    int GetSnapshotSwapped() const { return m_nSnapshotSwapped; }

    void SetRecordNumber(int32_t recordNumber) { m_nRecordNumber = recordNumber; }
    CDbfSchema* GetSchema() const { return m_pSchema; }
    uint32_t GetState() const { return m_nState; }
    int32_t GetAccessAtEditStart() const { return m_nAccessAtEdit; }
    // The whole record (a row holding parts of it reads the rest first).
    const std::vector<uint8_t>& GetRecordBytes() const;
    CDbfDataSlot* GetDataSlot() const { return m_pDataSlot; }
    CDbfIndexSlot* GetIndexSlot() const { return m_pIndexSlot; }
    CDbfRecordNotify* GetTableList() const { return m_pTableList; }
    int GetLockPrompt() const { return m_nLockPrompt; }
    // The blob written for a Large Binary field in this edit; 0 when none.
    LONG GetPendingBlob(int32_t fieldId) const;
    // The record whose lock this cursor's edit or append holds; 0 when none.
    int32_t GetHeldLock() const { return m_nHeldLock; }

    // Installs the cursor's record in the shared handle, nested by depth.
    void BeginAccess();
    [[nodiscard]] int EndAccess(int status);

    // Editing steps.
    int EndEdit(int save, int notify);
    [[nodiscard]] int DeleteRecord(int immediate);
    // Inside an edit: marks the record deleted in the buffer and blanks its
    // blob fields, adding the ids they named to *freed (to be freed once the
    // record is stored). Nothing is written.
    [[nodiscard]] int MarkDeleted(std::vector<LONG>* freed);
    void FreeBlobs(const std::vector<LONG>& freed);
    [[nodiscard]] int CheckUnchanged(const CBedrockTime* createStamp, const CBedrockTime* editStamp);
    [[nodiscard]] int Reread(int lock);
    [[nodiscard]] int FillIdAndOwner(int keep);
    [[nodiscard]] int CommitBlobs(int save);
    [[nodiscard]] int TrackPrivateRecord();
    // Saves the appends of n cursors of one table, in order, as one write (a
    // write batch's flush): all or none of the records are stored. *saved
    // tells how many from the first were; 0 or a status.
    [[nodiscard]] static int SaveAppends(CDbfCursor* const* cursors, int n, int* saved);

protected:
    xbase::DataFile* File() const { return m_pDataSlot != nullptr ? m_pDataSlot->get() : nullptr; }
    xbase::IndexFile* Index() const { return m_pIndexSlot != nullptr ? m_pIndexSlot->get() : nullptr; }
    CDbfTableServices* Services() const { return m_pServices; }
    [[nodiscard]] int TableIndex() const;
    CBlobStore* Blobs() const;

private:
    // Installs the cursor's record for one operation and takes it out on every path.
    class Access {
    public:
        explicit Access(CDbfCursor& cursor) : cursor_(cursor) { cursor_.BeginAccess(); }
        // Hands back the status it is given, 0 here.
        ~Access() { (void)cursor_.EndAccess(0); }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        CDbfCursor& cursor_;
    };

    // GoToRecord, with the record's bytes already read when `bytes` is not null.
    [[nodiscard]] int MoveTo(int32_t recordNumber, int lock, const uint8_t* bytes);
    // A move to the record taking only the ranges of `columns` from its stored bytes.
    [[nodiscard]] int MoveToPart(int32_t recordNumber, const uint8_t* bytes,
                                 const std::shared_ptr<const CDbfRowColumns>& columns);
    // A row holding parts of its record reads the whole record; a record that
    // can no longer be read leaves the parts and blanks elsewhere, and answers
    // the failure.
    [[nodiscard]] int ReadWholeRecord();
    // Before a field is read: a row that holds it is read as it was read
    // (the next access only is told so), else the whole record is read first.
    [[nodiscard]] int BeginFieldRead(int32_t fieldId);
    void Attach(CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot, CDbfSchema* schema, CDbfRecordNotify* tableList);
    void LookUpDeletedTag();
    xbase::Tag* FindTag(const char* name) const;
    // The definition and the engine field of a field id; a status when either is missing.
    [[nodiscard]] int FindField(int32_t fieldId, CDbfFieldDefinition** definition, const xbase::Field** field) const;
    std::string_view StoredText(const xbase::Field& field) const;
    void Assign(const xbase::Field& field, std::string_view text);
    // The blob id of a Large Binary field: pending, stored, or 0 for none; -1
    // when the stored text is not a valid id.
    LONG BlobIdOf(int32_t fieldId, const xbase::Field& field) const;
    [[nodiscard]] int ReadAccess(int* access);
    // Deletes the blobs of this edit that no stored record refers to: the
    // pending ones and those already settled into a record not yet written.
    void DeletePendingBlobs();
    // Settles pending blobs into the record: with swap, all of them; without,
    // only those whose field takes the new id (the swaps wait for the write).
    [[nodiscard]] int SettleBlobs(bool swap);
    // Record locks this cursor takes and gives back.
    [[nodiscard]] int LockCurrent(int32_t recordNumber, int ask);
    void ReleaseHeldLock();
    void ShowMessage(unsigned id);
    // A fresh cursor on the same table positioned on the record without a lock.
    [[nodiscard]] int MakeNoticeCopy(CDbfCursor& copy, int32_t recordNumber);
    [[nodiscard]] int BeginAppend();
    [[nodiscard]] int TakeAppendLock(bool* taken);
    [[nodiscard]] int SaveAppend();
    // What a save does once its new record is stored.
    [[nodiscard]] int FinishAppend();
    [[nodiscard]] int SaveEdit(int notify);

    // The shared handle's slots and the record image this cursor installs.
    CDbfDataSlot* m_pDataSlot = nullptr;
    CDbfIndexSlot* m_pIndexSlot = nullptr;
    xbase::DataFile* m_pInstalledIn = nullptr;
    xbase::RecordImage* m_pSavedImage = nullptr;
    xbase::RecordImage m_image;
    std::vector<uint8_t> m_snapshot;
    bool m_bHasSnapshot = false;
    int m_nSnapshotSwapped = 0;
    int m_nAccessDepth = 0;
    uint32_t m_nState = CURSOR_STATE_DETACHED;
    uint32_t m_nStatus = CURSOR_STATUS_NONE;
    int m_nLockPrompt = 1;
    CDbfSchema* m_pSchema = nullptr;
    CDbfTableServices* m_pServices = nullptr;
    // Whether the table has its deleted-record tag (looked up by name at each
    // use, so a reopened index file is never reached through a stale tag).
    bool m_bHasDeletedTag = false;
    CDbfRecordNotify* m_pTableList = nullptr;
    int32_t m_nRecordNumber = -1;
    int32_t m_nAccessAtEdit = 0;
    std::map<int32_t, LONG> m_pendingBlobs;
    std::vector<LONG> m_unwrittenBlobs;
    int32_t m_nHeldLock = 0;
    // Set while the row holds only these parts of its record.
    std::shared_ptr<const CDbfRowColumns> m_pRowColumns;
    // Set while a field the row holds is read from it.
    bool m_bReadFromRow = false;
};

// Reads a decimal number from a stored text: leading blanks skipped, a sign
// taken, reading stops at the first non-digit; no digits give 0. Values beyond
// the 32-bit range are clamped.
[[nodiscard]] int DbfReadDecimal(std::string_view text);
// The blob id of a stored Large Binary text: 0 for EMPTY_BLOB_TEXT, -1 when the
// text is not six characters of the encoding or names no positive id.
LONG DbfBlobIdFromText(std::string_view text);
// The date-time of a stored date/time text of a field type; the empty
// date-time for blanks or for a text whose columns do not hold a valid date
// and time of that subtype.
CBedrockDateTime DbfParseDateTimeText(std::string_view text, uint32_t type);
// The stored text of a date/time value for a field type.
std::string DbfFormatDateTimeText(const CBedrockDateTime& value, uint32_t type);
