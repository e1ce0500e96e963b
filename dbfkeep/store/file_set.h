#pragma once
// The files of one database: one folder, one base name, one extension per file.
// Every other part of the driver addresses a table by its table index.

enum DbfTableIndex : int {
    DBF_TABLE_CONTACT = 0,
    DBF_TABLE_ACTIVITY = 1,
    DBF_TABLE_HISTORY = 2,
    DBF_TABLE_EMAIL = 3,
    DBF_TABLE_GROUP = 4,
    DBF_TABLE_RELATION = 5,
};
inline constexpr int DBF_TABLE_COUNT = 6;

// Extensions of the files that are not table files.
inline constexpr const char DBF_EXT_DEFINITION[] = ".ddf";
inline constexpr const char DBF_EXT_BLOB[] = ".blb";
inline constexpr const char DBF_EXT_BLOB_COMPACT[] = ".blc";
inline constexpr const char DBF_EXT_LOCKS[] = ".lck";
inline constexpr const char DBF_EXT_LOG_DATA[] = ".tdb";
inline constexpr const char DBF_EXT_LOG_INDEX[] = ".tdx";
inline constexpr const char DBF_EXT_MARKER_1[] = ".tl1";
inline constexpr const char DBF_EXT_MARKER_2[] = ".tl2";
inline constexpr const char DBF_EXT_MOVE_MARKER[] = ".mv";

// The version text at the start of every definition file.
inline constexpr const char DBF_VERSION_TEXT[] = "CodeBase Drive Version for Zel 3.0";

// Data and index extensions by table index 0 to 5.
extern const char* const g_dbfDataExtensions[DBF_TABLE_COUNT];
extern const char* const g_dbfIndexExtensions[DBF_TABLE_COUNT];

class CDbfSchema;

// The two extension tables of the file set, in table index order.
void GetFileSetTables(const char* const** dataExtensions, const char* const** indexExtensions);
// The same, and a copy of a database's six per-table schema pointers in table
// index order. The copy is one process-wide table that the next call replaces.
void GetFileSetTables(CDbfSchema* const databaseSchemas[DBF_TABLE_COUNT], const char* const** dataExtensions,
                      const char* const** indexExtensions, CDbfSchema* const** schemas);

const char* DataExtension(int tableIndex);   // nullptr outside 0 to 5
const char* IndexExtension(int tableIndex);  // nullptr outside 0 to 5

// "CONTACT SCHEMA" ... "TABLES RELATION SCHEMA"; "??????" for any other index.
const char* SchemaName(int tableIndex);

// The client's record kind of a table (1, 2, 4, 8, 16); 0 for the relation
// table, which has none, and for any other index. TableIndexOfKind is the
// inverse (-1 for a kind without a table).
[[nodiscard]] int RecordKindOfTable(int tableIndex);
[[nodiscard]] int TableIndexOfKind(int recordKind);
