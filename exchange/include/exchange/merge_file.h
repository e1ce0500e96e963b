#pragma once
// Merge files: the five signature bytes "Zl3m1", the definitions of the
// contact, group, notes/history, e-mail and activity tables as an item
// stream, TAG_DEFS_END at top level, then one item group per record up to
// the end of the file (no trailer). CMergeFileWriter writes one from a
// database, CMergeFileReader takes one into another.
#include <cstdint>
#include <memory>
#include <vector>

#include "exchange/change_scanner.h"
#include "exchange/field_def_source.h"
#include "exchange/field_pairs.h"
#include "exchange/item_records.h"
#include "exchange/sync_packet.h"

class CDalDatabase;
class CDalRecord;

inline constexpr char kMergeSignature[5] = {'Z', 'l', '3', 'm', '1'};
inline constexpr int kMergeSignatureSize = 5;

// Error codes of the writer, of the signature check and of the whole-file
// check before a merge (cut short, bad bytes, a record left open).
enum { MERGE_OK = 0, MERGE_ERR_FILE = 1, MERGE_ERR_SIGNATURE = 2, MERGE_ERR_DAMAGED = 3 };

// Bytes between two moves of the merge progress: a hundredth of the file,
// at least 100.
int64_t MergeProgressStep(int64_t fileSize);
// The percentage shown at a position (signature included) of a file of the
// size; positions from 0x100000 on divide by the hundredth of the size so
// that the product cannot overflow.
int MergeProgressPercent(int64_t position, int64_t fileSize);

// The file sink of merge files: an item stream writer into a file with the
// first error of its open and writes (1). A successful open clears what an
// earlier file left; a failed one keeps the first code stored.
class CFileItemSink : public CSyncFileOutput {
public:
    BOOL Open(const char* path);
    int CloseFile() {
        (void)Close();  // a failed flush is recorded as code 1
        return 1;
    }
};

class CMergeFileWriter {
public:
    // A writer without a database creates no file.
    CMergeFileWriter();
    explicit CMergeFileWriter(CDalDatabase& database);
    // A copy and an assigned writer share the other's file, scanner and
    // open state: the records either adds go into the one file, and the
    // last of them to go closes a file still open.
    CMergeFileWriter(const CMergeFileWriter& other) = default;
    CMergeFileWriter& operator=(const CMergeFileWriter& other) = default;
    ~CMergeFileWriter();

    // Opens the file and writes the signature, the definitions and
    // TAG_DEFS_END; 0 (code 1) when the file cannot be opened, 0 without a
    // database.
    int Create(const char* path);
    // The record joins what the scanner writes; 1 (0 without a database).
    int AddRecord(CDalRecord& record);
    // Writes what is still pending and closes the file; 0 when not open.
    int Close();

    // The scanner the records are written through (its options, list walks);
    // only with a database.
    CChangeScanner& GetScanner() { return *m_pState->scanner; }
    CFileItemSink& GetSink() { return m_pState->sink; }
    int IsOpen() const { return m_pState->open; }

private:
    struct State {
        explicit State(CDalDatabase* database);
        ~State();
        int Close();

        CDalDatabase* database;
        CFileItemSink sink;
        CItemRecordWriter encoder;
        std::unique_ptr<CChangeScanner> scanner;
        int32_t open = 0;
    };
    std::shared_ptr<State> m_pState;
};

// The reader base shared by file readers: the file's bytes, the consumed
// count and the definitions collected from it.
class CExchangeFileReader : public CExchangeErrorState {
public:
    explicit CExchangeFileReader(CDalDatabase* database);
    // A copy shares the file's bytes and the definitions read from them;
    // neither changes while shared (a reader that opens or closes lets go of
    // its own and takes new ones), and the last reader to go frees them.
    CExchangeFileReader(const CExchangeFileReader& other) = default;
    CExchangeFileReader& operator=(const CExchangeFileReader&) = delete;

    virtual int CheckSignature() = 0;

    int GetFieldIds(int kind, CVaultFieldList& out) const { return m_pDefinitions->list.GetFieldIds(kind, out); }
    // 1 and the collected name, or 0 and an empty text.
    int GetFieldName(int kind, int32_t id, CString& out) const;
    // Pairs from the collected fields of the kind to this database's fields
    // (standard ids with themselves, user fields by name); the count.
    int BuildFieldMap(int kind, CFieldPairArray& out) const;
    // The definitions collected (empty while no file is open).
    const CReceivedDefinitionList& GetDefinitions() const { return m_pDefinitions->list; }
    int64_t GetConsumed() const { return m_nConsumed; }
    int64_t GetFileSize() const { return m_pBytes ? static_cast<int64_t>(m_pBytes->size()) : 0; }
    int IsOpen() const { return m_bOpen; }
    CDalDatabase* GetDatabase() const { return m_pDatabase; }

protected:
    const BYTE* Bytes() const { return m_pBytes ? m_pBytes->data() : nullptr; }
    // Takes the bytes as the file's, letting go of the earlier ones.
    void SetBytes(std::vector<BYTE>&& bytes);
    // Lets go of the bytes and of the definitions.
    void ReleaseFile();

    CDalDatabase* m_pDatabase;
    int32_t m_bOpen = 0;
    std::shared_ptr<const std::vector<BYTE>> m_pBytes;
    int64_t m_nConsumed = 0;
    // The list held whole, so that it goes as the object it is.
    struct Definitions {
        CReceivedDefinitionList list;
    };
    std::shared_ptr<Definitions> m_pDefinitions;
};

class CMergeFileReader : public CExchangeFileReader {
public:
    explicit CMergeFileReader(CDalDatabase* database) : CExchangeFileReader(database) {}
    // A copy shares the file (see the base) and takes the reassign switch
    // and user, the field maps and the counts of the last merge.
    CMergeFileReader(const CMergeFileReader& other) = default;
    ~CMergeFileReader() override { (void)Close(); }

    // 0 for fewer than five bytes (no code), 0 and code 2 for another
    // signature; 1 with the consumed count behind the signature.
    int CheckSignature() override;
    // Reads the file and its definitions; 1 with the consumed count at the
    // first record.
    int Open(const char* path);
    // The same over bytes already in memory (copied).
    int OpenBytes(const void* bytes, int64_t count);
    // Applies the record part; 1 when it was read to its end (or the run was
    // cancelled or refused by the session), 0 when not open or the bytes are
    // corrupt (code 3): the whole part is checked first, so a damaged file
    // applies nothing.
    int Merge();
    // The record part into the sink, under the "Merging" progress; Merge's
    // answers.
    int ApplyRecords(CItemSink& sink);
    int Close();

    // The user the activities after a top-level TAG_REASSIGN_ACTIVITIES
    // are scheduled for (field 37), up to the first record of another kind.
    void SetReassignUser(const CVaultId& user) { m_reassignUser = user; }
    // The activities from the start of the next merge's record part on are
    // reassigned as after a marker (up to the first record of another kind).
    void SetReassigning() { m_bReassign = 1; }
    int IsReassigning() const { return m_bReassign; }
    const CVaultId& GetReassignUser() const { return m_reassignUser; }

    // The fields of contacts and groups are paired through BuildFieldMap
    // unless the host gives its own pairs.
    void SetFieldMap(int kind, const CFieldPairArray& pairs);
    // Records received and updated by the last Merge, per kind.
    int GetReceivedCount(int kind) const;
    int GetUpdatedCount(int kind) const;

private:
    int ReadDefinitions();

    friend class CMergeSession;
    friend class CMergeRecordSink;

    int32_t m_bReassign = 0;
    CVaultId m_reassignUser;
    int32_t m_bHasMap[2] = {0, 0};
    CFieldPairArray m_maps[2];
    int32_t m_received[8] = {};
    int32_t m_updated[8] = {};
};
