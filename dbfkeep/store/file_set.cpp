#include "store/file_set.h"

const char* const g_dbfDataExtensions[DBF_TABLE_COUNT] = {".dbf", ".adb", ".hdb", ".edb", ".gdb", ".rel"};
const char* const g_dbfIndexExtensions[DBF_TABLE_COUNT] = {".mdx", ".adx", ".hdx", ".edx", ".gdx", ".rex"};

namespace {
const char* const kSchemaNames[DBF_TABLE_COUNT] = {
    "CONTACT SCHEMA", "ACTIVITY SCHEMA", "ARCHIVE SCHEMA", "EMAIL SHEMA", "GROUP INFO SCHEMA", "TABLES RELATION SCHEMA",
};
const int kRecordKinds[DBF_TABLE_COUNT] = {1, 2, 4, 8, 16, 0};

bool ValidTable(int tableIndex) { return tableIndex >= 0 && tableIndex < DBF_TABLE_COUNT; }
}  // namespace

void GetFileSetTables(const char* const** dataExtensions, const char* const** indexExtensions) {
    if (dataExtensions) *dataExtensions = g_dbfDataExtensions;
    if (indexExtensions) *indexExtensions = g_dbfIndexExtensions;
}

void GetFileSetTables(CDbfSchema* const databaseSchemas[DBF_TABLE_COUNT], const char* const** dataExtensions,
                      const char* const** indexExtensions, CDbfSchema* const** schemas) {
    static CDbfSchema* copy[DBF_TABLE_COUNT];
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) copy[t] = databaseSchemas ? databaseSchemas[t] : nullptr;
    GetFileSetTables(dataExtensions, indexExtensions);
    if (schemas) *schemas = copy;
}

const char* DataExtension(int tableIndex) { return ValidTable(tableIndex) ? g_dbfDataExtensions[tableIndex] : nullptr; }
const char* IndexExtension(int tableIndex) {
    return ValidTable(tableIndex) ? g_dbfIndexExtensions[tableIndex] : nullptr;
}
const char* SchemaName(int tableIndex) { return ValidTable(tableIndex) ? kSchemaNames[tableIndex] : "??????"; }
int RecordKindOfTable(int tableIndex) { return ValidTable(tableIndex) ? kRecordKinds[tableIndex] : 0; }
int TableIndexOfKind(int recordKind) {
    for (int t = 0; t < DBF_TABLE_COUNT; ++t) {
        if (kRecordKinds[t] != 0 && kRecordKinds[t] == recordKind) return t;
    }
    return -1;
}
