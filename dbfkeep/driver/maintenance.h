#pragma once
// Housekeeping over a closed database (purges, compress, reindex, blob store
// compaction, transaction log), the repair of damaged table files, and the
// restore and locale conversion that Open offers. They are steps of the
// database object and work on its members; CDbfDatabase::Maintain, Restore and
// ConvertLocale hand over to them.
//
// Crash safety: the compacted blob store replaces the old one in a single
// rename; a table being compressed loses its index file first (it is rebuilt
// from the schema at the end of its turn), so an interrupted compress leaves an
// index that Open misses and the repair re-creates, never one that points at
// moved records; a record moved into a hole is written there before its old
// slot is marked deleted.
#include <cstdint>
#include <set>
#include <string>

#include "driver/database.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

// Fills the holes of a data file (deleted records, or a deletion byte that is
// not a blank) with live records from its end and cuts the file down. 0, or
// the mapped engine failure.
[[nodiscard]] int CompressDataFile(xbase::DataFile& file);

// Cuts a data file after its last complete record, the header's record count
// included: complete records are (size - header length) / width, so a file
// whose optional end-of-file byte is missing keeps all of its records. `cut`
// tells whether anything was cut. DAL_ERROR for a file shorter than its
// header (or without a usable header), the mapped system error when it cannot
// be read or changed.
[[nodiscard]] int DbfRepairDataTail(const char* path, bool* cut);

// The id a field that only the data file has is given: the id a user-field
// name of the driver's form carries ("USR" and four digits, DbfUserFieldName)
// when that slot is free, otherwise the lowest free user id; 0 when none is
// left. `taken` lists ids handed out meanwhile.
int32_t DbfRepairFieldId(CDbfSchema& schema, const char* engineName, bool derive, const std::set<int32_t>& taken);

// The key field names of an index key expression: the pieces between "-" and
// "+" longer than three characters, each the text after its last "(" cut at
// the first ")" and ",", blanks trimmed.
std::vector<std::string> DbfKeyExpressionFields(const std::string& expression);

// Suspect files are kept under "<name>.bad" (then ".bad2", ...), never deleted.
// 0 when moved or absent; -75 for a sharing conflict, else the mapped error.
[[nodiscard]] int DbfMoveAside(const char* path);

class CDbfMaintenance {
public:
    explicit CDbfMaintenance(CDbfDatabase& database) : m_db(database) {}

    // ---- maintenance run over a closed database
    [[nodiscard]] int Maintain(const CBedrockPath& path, const MaintenanceRequest& request);
    [[nodiscard]] int PurgeNotesAndHistory(const CBedrockPath& path, int reindex, int purgeNotes,
                                           const CBedrockDateTime& notesBefore, int purgeHistory,
                                           const CBedrockDateTime& historyBefore, int purgeAttachments,
                                           const CBedrockDateTime& attachmentsBefore);
    [[nodiscard]] int PurgeActivities(const CBedrockPath& path, int reindex, const CBedrockDateTime& before);
    [[nodiscard]] int PurgeActivityRelations(const CBedrockPath& path, const std::set<std::string>& activityIds,
                                             int reindex, const CBedrockDateTime& before);
    [[nodiscard]] int CompressAndReindexTables(const CBedrockPath& path, int compress);
    // Walks every tag of the six tables (IndexFile::Check) and compares it
    // with the records. Bit `table` of *damaged is set for a table whose index
    // does not match or does not open; the check leaves its mark in such an
    // index, so that the next open offers the repair even when no reindex
    // follows. DAL_OK, or the mapped failure of a file that cannot be read.
    // A run without a reindex asked for checks first and reindexes when a
    // table failed.
    [[nodiscard]] int CheckTables(const CBedrockPath& path, uint32_t* damaged);

    // ---- repair of the six tables, in definition-edit state
    [[nodiscard]] int RepairTables(int rebuildAll);
    [[nodiscard]] int RepairIndexFile(const char* indexPath, CDbfSchema& schema, CDbfDataSlot& data,
                                      CDbfIndexSlot& index, bool& repaired);

    // ---- restore and locale conversion
    [[nodiscard]] int Restore(const CBedrockPath& path);
    [[nodiscard]] int PrepareRestore(const CBedrockPath& path, int* rebuildAll);
    [[nodiscard]] int RebuildDefinition(const CBedrockPath& path, int rebuildAll);
    [[nodiscard]] int ConvertLocale(const CBedrockPath& path, LCID locale);

    bool DefinitionUpgraded() const { return m_bDefinitionUpgraded; }

private:
    [[nodiscard]] int ReadDefinitionForRun(const CBedrockPath& path);
    [[nodiscard]] int RepairTable(int table, int rebuildAll);
    // After the repair's schemas are committed: a table whose data file fits
    // its schema gets an index made from the schema when its tags do not fit,
    // and leaves no change for the rebuild; one whose fields do not fit is
    // left to the rebuild with a layout change.
    [[nodiscard]] int SettleTableFiles();
    [[nodiscard]] int BuildDefaultSchemas();

    CDbfDatabase& m_db;
    bool m_bDefinitionUpgraded = false;
    // The locale whose order a run's reindex follows instead of the stored one
    // (0: the stored one).
    LCID m_nRunLocale = 0;
};
