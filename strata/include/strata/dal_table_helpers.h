#pragma once
// The per-table helpers that stand on the driver's cursors and lookups:
// existence by record number and by id, the contact-name lookup and the
// access write. The record classes of each table answer through these.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/vault/vault_interfaces.h"

class CDalDatabase;
class CDalRecord;

class CDalTableHelpers {
public:
    // Opens a driver cursor of the table code at the record number and lets
    // it go again: 1 when the open answered 0 and the record's id is still in
    // the table (a deleted record keeps its number in the data file). Nothing
    // is recorded or shown.
    static BOOL Exists(CDalDatabase* database, int tableCode, int32_t recordNumber);
    // The driver's RecordExists: 1 when the record is there.
    static BOOL ExistsById(CDalDatabase* database, int tableCode, const char* idText);
    // The driver's contact-name lookup by key: 1 when it found the key (the
    // name and the visible flag are handed back), else 0.
    static BOOL FindName(CDalDatabase* database, const char* key, CString& name);
    static BOOL FindName(CDalDatabase* database, const char* key, int& visible);
    static BOOL FindName(CDalDatabase* database, const char* key, CString& name, int& visible);
    // Writes an ACCESS_ code into field 5 of the cursor's record (which must
    // be in an edit); the status is recorded and, when negative, shown through
    // the database. 1 when it is 0.
    static BOOL SetAccess(CDalDatabase* database, CVaultCursor* cursor, int access);

    // The record classes' forms: a new record object of the record's table
    // opened at its record number (1 when that open answered 0 and the
    // record is still there); and the access written through the record's
    // number write, recorded and shown through its database.
    static BOOL Exists(CDalRecord& record);
    static BOOL SetAccess(CDalRecord& record, int access);
};
