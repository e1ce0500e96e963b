#pragma once
// The rebuild after a committed definition edit: the tables whose record layout
// or tags changed are made anew in a temporary set in the "temp" folder beside
// the database, and the new files are then swapped in for the live ones.
//
// Everything that will replace a live file is made complete inside the set
// before the first live file is touched: the definition file, the new data
// files with every live record copied by field name, their index files with
// the keys rebuilt, and (when field positions moved) the transaction log with
// its change bitmaps remapped. Only then is the move marker <base>.mv written,
// naming the set, and the set's files are moved over the live ones one by one.
// The swap goes forward only, and the same routine that runs it finishes it
// after a crash (CompletePendingMove calls CompleteRebuildSwap): the set holds
// exactly the files still to be moved in, so an interrupted swap is completed
// whole, and a rebuild interrupted before the marker leaves the live files as
// they were.
#include <vector>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "store/transaction_log.h"

class CDbfDatabase;

// The name of the folder of temporary sets, appended to the database's folder.
inline constexpr char DBF_TEMPORARY_FOLDER[] = "temp";
// The prefix of a temporary set's unique name.
inline constexpr char DBF_TEMPORARY_PREFIX[] = "tmp";

// Group codes of the transaction log's position maps.
inline constexpr int DBF_LOG_GROUP_CONTACT = 1;
inline constexpr int DBF_LOG_GROUP_GROUP = 2;

// Progress of a rebuild: the report runs over 0..19; copying at 1..6, the
// rebuilt tags at 7..12, the swap at 13..18 (one position per table each).
inline constexpr int DBF_REBUILD_PROGRESS_HIGH = 19;

class CDbfRebuild {
public:
    explicit CDbfRebuild(CDbfDatabase& database) : m_db(database) {}

    // The whole rebuild, inside the database's definition edit, after each
    // schema has committed its edit. 0 when no schema has a change kind or all
    // went well (the change kinds are then cleared), DAL_CANCELLED when the
    // user cancelled before the swap, a negative status otherwise. A failure
    // or cancel before the swap leaves the live files as they were and the
    // table files open again with the state word back; a failure during the
    // swap leaves the marker (the next CanOpenDB finishes the swap) and the
    // table files closed with state 0.
    [[nodiscard]] int ApplyDefinitionChanges();

    // <folder>temp, made when missing; 0 or the mapped last error.
    [[nodiscard]] int GetTemporaryFolder(CString* folder);

    // New data files and field maps for the tables whose layout changed; the
    // set keeps only the files that will replace live ones. The contact and
    // group field maps go into `maps` (groups 1 and 2); `largest` is raised to
    // the largest field count of any table after the change.
    [[nodiscard]] int CopyChangedTables(const CBedrockPath& live, const CBedrockPath& temp, CFieldPositionMaps& maps,
                                        int* largest);
    // Copies every live record of one table into the new data file, field by
    // field matched by name. `fieldMap` gets one entry per old field: the
    // zero-based number of the new field of the same name, or -1.
    [[nodiscard]] int CopyTableRecords(const char* oldFile, const char* newFile, std::vector<int>* fieldMap,
                                       int* newFieldCount);
    // Rebuilds the keys of the set's new index files: over the set's new data
    // file when the layout changed, over the live data file otherwise.
    [[nodiscard]] int ReindexChangedTables(const CBedrockPath& live, const CBedrockPath& temp);
    // When the maps move any field bit: a copy of the live log in the set,
    // rewritten for the new layout with `newBits` change bits. -6 on failure.
    [[nodiscard]] int RemapTransactionLog(const CBedrockPath& live, const CBedrockPath& temp, int newBits,
                                          const CFieldPositionMaps& maps);
    // Writes the move marker, moves the set's files over the live ones and
    // deletes the marker. Once begun the swap is not cancelled: stopping half
    // way would leave a change that the next open applies after all.
    [[nodiscard]] int SwapInRebuiltFiles(const CBedrockPath& live, const CBedrockPath& temp);

private:
    bool MayShowMessages() const;
    [[nodiscard]] int StepProgress(int position, UINT textId);

    CDbfDatabase& m_db;
    bool m_bLayout = false;         // some schema changed its layout
    bool m_bIndexes = false;        // some schema changed its tags
    bool m_bMarkerWritten = false;  // the swap has begun: live files may be new
};

// Moves every file the set still holds over the live file of the same
// extension (definition, each table's data and index file, the log pair), in
// that order, and deletes the backups a finished replacement left. 0, or the
// status of the first move that failed (the rest is left for the next try).
[[nodiscard]] int CompleteRebuildSwap(const CBedrockPath& path, const CBedrockPath& set);

// Deletes every file of a temporary set (<set>.*) and its folder when that is
// left empty. Returns 0.
[[nodiscard]] int DeleteTemporarySet(const CBedrockPath& path);

// Test seam: called with 0 once the set is complete and before the marker is
// written, then with 1, 2, ... after each change of the database's files during
// the swap (marker written; a live file moved to its backup name, the new file
// moved in, the backup deleted; a file moved over its live one; marker
// deleted). Null: none.
using DbfRebuildSwapObserver = void (*)(int step);
void SetRebuildSwapObserver(DbfRebuildSwapObserver observer);
