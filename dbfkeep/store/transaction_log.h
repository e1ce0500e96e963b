#pragma once
// The database's transaction log: one engine data file (<base>.tdb) with one
// compound index (<base>.tdx) holding, entry by entry, what changed in which
// record of which table, plus numbered markers that delimit reading sessions
// and markers around labelled stretches of changes (session texts).
//
// What the log needs of the database that owns it is only the engine context
// the two files live in, handed to the constructor; the database passes the
// file paths to Create/Open (it names them from its base path), sets the field
// maps after open, and hands the object out as CVaultTransactionLog. Reading
// progress reaches the client as pseudo-entries (code 1) from ReadNext, not
// through the database's progress reporter.
//
// Record layout (all character fields): GROUP (1: "A" + group, "A" for
// markers), TYPE (1 raw byte 0..9, +10 while a session text is active), TIME
// (4: the time value, little-endian), UNIQUE_ID (12: record id, or the session
// text of a marker), SECONDARY (N, at least 12: type-dependent payload). Tag
// "TLINDEX" on GROUP + UNIQUE_ID for live records; entries of one key stay in
// record-number order, which is the order of writing.
//
// An append that fails is never left in the file as a live entry: a record
// the engine stored before the failure was noticed is marked deleted again.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mfc/afx_types.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_log_entry.h"

namespace xbase {
class DataFile;
class Engine;
class Field;
class IndexFile;
class Sorter;
class Tag;
}  // namespace xbase

// Engine field names and the tag of the log's data and index files.
inline constexpr const char TLOG_FIELD_GROUP[] = "GROUP";
inline constexpr const char TLOG_FIELD_TYPE[] = "TYPE";
inline constexpr const char TLOG_FIELD_TIME[] = "TIME";
inline constexpr const char TLOG_FIELD_UNIQUE_ID[] = "UNIQUE_ID";
inline constexpr const char TLOG_FIELD_SECONDARY[] = "SECONDARY";
inline constexpr const char TLOG_TAG_NAME[] = "TLINDEX";
inline constexpr const char TLOG_TAG_KEY[] = "GROUP + UNIQUE_ID";
inline constexpr const char TLOG_TAG_FILTER[] = ".NOT.DELETED()";
inline constexpr int TLOG_DEFAULT_SECONDARY = 24;  // bytes
inline constexpr int TLOG_DEFAULT_BITS = 96;
inline constexpr int TLOG_MIN_SECONDARY = 12;
inline constexpr int TLOG_ID_LENGTH = 12;
// Offset of SECONDARY in a read record of the sort (group, id, type, time).
inline constexpr int TLOG_SORT_HEADER = 18;

// Entry types (the code's last digit) and marker types (group 0).
enum TransactionLogType : int {
    TLOG_TYPE_MARKER_NUMBER = 2,  // group 0: a numbered marker
    TLOG_TYPE_FIELDS = 3,         // a change entry: the changed-field bitmap
    TLOG_TYPE_MARKER_TEXT_BEGIN = 3,
    TLOG_TYPE_MARKER_TEXT_END = 4,
};
// The code of a progress pseudo-entry handed out by ReadNext.
inline constexpr int TLOG_CODE_PROGRESS = 1;

// Position maps of a definition change, by group code: for each bit position
// of the old layout the position in the new layout, or -1 when the field has
// no counterpart.
class CFieldPositionMaps {
public:
    void SetMap(int group, std::vector<int> map) { m_maps[group] = std::move(map); }
    // Null when the group has no map.
    const std::vector<int>* GetMap(int group) const;
    bool IsEmpty() const { return m_maps.empty(); }
    // Every map is the identity (each element equals its position).
    bool IsIdentity() const;

private:
    std::map<int, std::vector<int>> m_maps;
};

class CTransactionLog : public CVaultTransactionLog {
public:
    explicit CTransactionLog(xbase::Engine& engine);
    ~CTransactionLog() override;  // closes the log (writing the pending entry)
    CTransactionLog(const CTransactionLog&) = delete;
    CTransactionLog& operator=(const CTransactionLog&) = delete;

    // ---- the file (1 success, 0 failure)
    // Creates the pair with room for `changeBits` field bits (96 at least),
    // replacing existing files, and leaves it open.
    BOOL Create(const char* dataPath, const char* indexPath, int changeBits);
    // Opens the pair; a data file whose layout is not the log's is refused.
    BOOL Open(const char* dataPath, const char* indexPath);
    // Opens the pair for a repair: a data file of the log's layout is kept,
    // and its index, when it cannot be opened or fails its check, is built
    // anew from the entries. 0 when the data file itself cannot be used.
    BOOL OpenRepairingIndex(const char* dataPath, const char* indexPath);
    // Writes the pending entry and closes both files; 0 when not open.
    BOOL Close();
    bool IsOpen() const { return m_data != nullptr; }
    // Closes the index for a bulk copy (appends are then not flushed one by
    // one); answers the engine's result of the close.
    [[nodiscard]] int CloseIndex();
    // Opens a closed index again and rebuilds it.
    BOOL ReopenAndReindex();

    // ---- field maps: the group's field ids in bit order (bit i is list[i])
    void SetFieldMap(int group, const std::vector<int32_t>& fieldIds);
    // -1 when the group's map does not list the field.
    [[nodiscard]] int FieldToBit(int group, int32_t fieldId) const;
    // False when the bit has no field in the group's map.
    bool BitToField(int group, int bit, int32_t* fieldId) const;

    // ---- writing
    // Appends one record; 1, or 0 when it could not be stored (nothing of it
    // is then left live in the file).
    BOOL AppendEntry(int group, int type, CBedrockTime time, const char* recordId, const uint8_t* secondary);
    // Writes the pending field-change entry. 1 when nothing was pending or it
    // was written; 0 when the write failed (the entry then stays pending).
    BOOL FlushPending();
    BOOL WriteNumberMarker(int32_t number);
    // The number of the last live numbered marker; 0 when there is none.
    int32_t LastMarkerNumber();
    bool HasPending() const { return m_nPendingBits > 0; }

    // ---- batches (see README.md, "Change-log batches")
    // While the database's write batch pools new records, entries ended with
    // VAULT_BATCH_WITH_RECORDS are held until WriteHeld (its flush, before
    // the records) or until the hold ends.
    [[nodiscard]] int HoldForWriteBatch(bool on);
    // Writes every held entry as one operation; 0 or DAL_ERROR (they stay held).
    [[nodiscard]] int WriteHeld();
    // Forgets the entries of ended batches still held (their records were
    // dropped unwritten).
    void DropHeld();
    int HeldCount() const { return static_cast<int>(m_held.size()); }
    // Writes, in one engine operation, what condensing found to purge; every
    // other operation that reads or rewrites the log does so first.
    [[nodiscard]] int ApplyDeferredPurge();
    int BatchDepth() const { return static_cast<int>(m_marks.size()); }

    // ---- maintenance run by the database on the log pair
    [[nodiscard]] static int MaintainLog(xbase::Engine& engine, const char* dataPath, const char* indexPath,
                                         BOOL reindex, BOOL compact, BOOL purge, CBedrockTime purgeTime);
    // Rewrites the entries for a new field layout: 1 rebuilt (or nothing to
    // do), 0 failure.
    BOOL Rebuild(int newBits, const CFieldPositionMaps& maps);

    int SecondaryLength() const { return m_nSecondary; }
    int ChangeBits() const { return m_nBits; }
    bool IsReading() const { return m_bReading; }
    bool IsSessionTextActive() const { return m_bMarking; }
    const std::string& DataPath() const { return m_strDataPath; }
    const std::string& IndexPath() const { return m_strIndexPath; }

    // ---- CVaultTransactionLog
    int LogChange(const CVaultLogEntry& entry) override;
    int StartReadingAfter(CBedrockTime timeLimit, const char* readerId) override;
    int StartReading(int32_t markerLimit, const char* readerId) override;
    int ReadNext(CVaultLogEntry* entry) override;
    int BeginSession(int32_t* number) override;
    int EndSession(int32_t* number) override;
    int SetSessionText(const char* text) override;
    int CondenseRecord(int group, const char* recordId, void* context, VaultLogCallback callback) override;
    int EndSessionText() override;
    int PurgeBefore(CBedrockTime timeLimit) override;
    int Clear() override;
    int TruncateFrom(int32_t markerNumber) override;
    int Compact() override;
    int EnumerateEntries(void* context, VaultLogCallback callback, int order) override;
    // Entries logged from BeginBatch to EndBatch are collected in memory and
    // written as one engine operation (all or none); batches nest. A field
    // change still pending when a batch ends is part of it.
    int BeginBatch() override;
    int EndBatch(int mode) override;
    // Marks deleted the entries of the batch that ended last (for a record
    // change that failed after its entries were written); 0 or DAL_ERROR.
    int TakeBackBatch() override;

    // A record of the data file as the log reads it.
    struct Record {
        int group = 0;
        int rawType = 0;  // as stored (with the +10 marking)
        uint32_t time = 0;
        char id[TLOG_ID_LENGTH + 1] = {};
        std::vector<uint8_t> secondary;
        int type() const { return rawType % 10; }
        bool marked() const { return rawType >= 10; }
    };

private:
    struct FieldMap {
        std::vector<int32_t> ids;     // bit -> field id
        std::map<int32_t, int> bits;  // field id -> bit
    };
    class Reducer;
    struct Expansion {
        bool active = false;
        int group = 0;
        uint32_t time = 0;
        char id[TLOG_ID_LENGTH + 1] = {};
        uint32_t flag = 0;
        std::vector<uint8_t> bitmap;
        int nextBit = 0;
    };

    BOOL OpenDataFile(const char* dataPath);
    BOOL OpenIndexFile(const char* indexPath);
    BOOL CreateIndexFile(const char* indexPath);
    void CloseFiles();
    bool CheckLayout();
    BOOL BindFields();
    void WriteRecordFields(int group, int rawType, uint32_t time, const char* recordId, const uint8_t* secondary,
                           int secondaryLength);
    BOOL AppendRaw(int group, int rawType, uint32_t time, const char* recordId, const uint8_t* secondary,
                   int secondaryLength);
    // Reads live or deleted record `recno` into `out`; false when unreachable.
    bool ReadRecord(int32_t recno, Record* out, bool* deleted);
    bool DecodeCurrent(Record* out) const;
    void ResetReading();
    [[nodiscard]] int PrepareReading(bool afterTime, uint32_t limit, const char* readerId);
    bool NextFieldEntry(CVaultLogEntry* entry);
    // Builds the entries of a change record for ReadNext and EnumerateEntries;
    // a field-change record gives one entry per mapped bit.
    void BuildEntries(const Record& record, uint32_t flag, std::vector<CVaultLogEntry>* out) const;
    void FillEntry(const Record& record, uint32_t flag, CVaultLogEntry* entry) const;
    [[nodiscard]] int ApplyPurge(Reducer& reducer);
    [[nodiscard]] int CompactFile();
    [[nodiscard]] int CopyEntriesFrom(CTransactionLog& source, const CFieldPositionMaps& maps);
    bool HasTag() const { return m_tag != nullptr; }
    // Writes m_held[0, count) as one operation and forgets them; their record
    // numbers become the last batch's.
    BOOL WriteHeldEntries(size_t count);
    // Before anything else is written: entries held must reach the file first.
    BOOL WriteHeldFirst();
    // What every operation but LogChange, CondenseRecord and ReadNext does
    // first: the deferred purges applied, the held and pending entries written.
    BOOL Settle();

    xbase::Engine* m_pEngine;
    std::unique_ptr<xbase::DataFile> m_data;
    std::unique_ptr<xbase::IndexFile> m_index;
    xbase::Tag* m_tag = nullptr;
    const xbase::Field* m_fGroup = nullptr;
    const xbase::Field* m_fType = nullptr;
    const xbase::Field* m_fTime = nullptr;
    const xbase::Field* m_fId = nullptr;
    const xbase::Field* m_fSecondary = nullptr;
    std::string m_strDataPath;
    std::string m_strIndexPath;
    int m_nSecondary = TLOG_DEFAULT_SECONDARY;
    int m_nBits = TLOG_DEFAULT_BITS;
    std::map<int, FieldMap> m_maps;

    // The pending field-change entry.
    char m_szPendingId[TLOG_ID_LENGTH + 1] = {};
    int m_nPendingGroup = 0;
    uint32_t m_nPendingTime = 0;
    std::vector<uint8_t> m_pendingBitmap;
    int m_nPendingBits = 0;

    std::vector<uint8_t> m_secondary;  // SECONDARY being built
    bool m_bMarking = false;           // the +10 marking
    char m_szSessionText[TLOG_ID_LENGTH + 1] = {};
    bool m_bIndexClosed = false;

    // Batches: the entries not written yet, the number held when each open
    // level began, and where the last ended batch went.
    std::vector<std::vector<uint8_t>> m_held;
    std::vector<size_t> m_marks;
    size_t m_nHeldDone = 0;   // m_held[0, m_nHeldDone) belong to ended batches
    bool m_bHold = false;     // the database's write batch pools records
    bool m_bLogging = false;  // inside LogChange: appends go into an open batch
    std::vector<int32_t> m_lastWritten;
    std::vector<int32_t> m_writtenRecnos;  // of the entries WriteHeldEntries wrote last
    // Entries a take-back could not mark deleted (the disk was full): tried
    // again before the log's next operation.
    std::vector<int32_t> m_takeBackLater;
    [[nodiscard]] BOOL MarkDeleted(const std::vector<int32_t>& recnos);
    void RetryTakeBack();
    size_t m_nLastHeldFrom = 0, m_nLastHeldTo = 0;  // the last batch, while still held
    // What condensing found to purge, applied together: before any other
    // operation reads or rewrites the file, or once there is much of it.
    struct PurgeItem {
        bool whole = false;
        std::vector<int> bits;
    };
    std::map<int32_t, PurgeItem> m_deferredPurge;
    size_t m_nDeferredItems = 0;

    // Reading.
    bool m_bReading = false;
    int32_t m_nReadNumber = 0;
    std::unique_ptr<xbase::Sorter> m_sort;
    uint32_t m_nLooked = 0;     // records looked at while selecting
    uint32_t m_nHandedOut = 0;  // sort records handed out
    int m_nLastPercent = -1;
    bool m_bProgressJustOut = false;
    bool m_bSortDone = false;  // every selected entry has been handed out
    Expansion m_expansion;
};

// The name the database object knows the log by.
using CDbfTransactionLog = CTransactionLog;
