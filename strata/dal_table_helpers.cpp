// Existence tests, the contact-name lookup and the access write over the
// driver's cursors.
#include "strata/dal_table_helpers.h"

#include "outside/vault/vault_value.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_record.h"

namespace {

CVaultDatabase* Driver(CDalDatabase* database) { return database ? database->GetVaultDatabase() : nullptr; }

// The driver opens a record number whose record was deleted (the data file
// keeps it, marked); such a record is gone from the table's record-id index,
// so the open record's id must still be found there.
int StillThere(CVaultDatabase* db, int tableCode, CVaultCursor* cursor, int status) {
    if (status != 0 || !cursor) return status;
    CVaultValue value;
    CVaultId id;
    if (cursor->GetFieldValue(FLD_UNIQUE_ID, value) != 0 || !value.GetId(id)) return DAL_NO_RECORD;
    return db->RecordExists(tableCode, id.GetText());
}

// Opens a cursor of the kind at the record number; releases it at once.
int OpenAndRelease(CVaultDatabase* db, int tableCode, int32_t recordNumber) {
    switch (tableCode) {
#define DAL_OPEN_AT(Kind, Name)                                                         \
    case Kind: {                                                                        \
        CVault##Name##Cursor* cursor = nullptr;                                         \
        int status = db->Open##Name##CursorAt(&cursor, recordNumber, nullptr, nullptr); \
        status = StillThere(db, tableCode, cursor, status);                             \
        if (cursor) db->Release##Name##Cursor(cursor);                                  \
        return status;                                                                  \
    }
        DAL_OPEN_AT(KIND_CONTACT, Contact)
        DAL_OPEN_AT(KIND_ACTIVITY, Activity)
        DAL_OPEN_AT(KIND_HISTORY, History)
        DAL_OPEN_AT(KIND_EMAIL, Email)
        DAL_OPEN_AT(KIND_GROUP, Group)
#undef DAL_OPEN_AT
        default: return DAL_BAD_DEFINITION;
    }
}

}  // namespace

BOOL CDalTableHelpers::Exists(CDalDatabase* database, int tableCode, int32_t recordNumber) {
    CVaultDatabase* db = Driver(database);
    return db && OpenAndRelease(db, tableCode, recordNumber) == 0 ? 1 : 0;
}

BOOL CDalTableHelpers::ExistsById(CDalDatabase* database, int tableCode, const char* idText) {
    CVaultDatabase* db = Driver(database);
    return db && idText && db->RecordExists(tableCode, idText) == 0 ? 1 : 0;
}

BOOL CDalTableHelpers::FindName(CDalDatabase* database, const char* key, CString& name, int& visible) {
    CVaultDatabase* db = Driver(database);
    if (!db || !key) return 0;
    return db->FindContactName(key, name, &visible) == 0 ? 1 : 0;
}

BOOL CDalTableHelpers::FindName(CDalDatabase* database, const char* key, CString& name) {
    int visible = 0;
    return FindName(database, key, name, visible);
}

BOOL CDalTableHelpers::FindName(CDalDatabase* database, const char* key, int& visible) {
    CString name;
    return FindName(database, key, name, visible);
}

BOOL CDalTableHelpers::SetAccess(CDalDatabase* database, CVaultCursor* cursor, int access) {
    if (!cursor) return 0;
    CVaultValue value;
    value.SetNumber(access, VAL_NUMERIC);
    const int status = cursor->SetFieldValue(FLD_ACCESS, value);
    // Recorded, and shown through the database when it failed.
    if (database)
        database->SetStatus(status);
    else
        CDalObject::s_lastStatus = status;
    return status == 0 ? 1 : 0;
}

BOOL CDalTableHelpers::Exists(CDalRecord& record) {
    if (!record.HasCursor()) return 0;
    return Exists(record.GetDatabase(), record.GetKind(), record.GetRecordNumber());
}

BOOL CDalTableHelpers::SetAccess(CDalRecord& record, int access) {
    // The record's write records the status and shows a failure.
    return record.SetField(FLD_ACCESS, access) == 0 ? 1 : 0;
}
