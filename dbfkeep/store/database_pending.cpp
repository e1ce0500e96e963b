// Operations of the database object that arrive with later parts of the
// driver: the table and alarm-list factories. Until then each refuses
// with DAL_NOT_SUPPORTED and leaves its outputs null, so a caller never
// mistakes the refusal for work done.
#include "store/database.h"

namespace {

template <typename T>
int Refuse(T** out) {
    if (out) *out = nullptr;
    return DAL_NOT_SUPPORTED;
}

}  // namespace

int CDbfDatabase::NewAlarmList(CVaultAlarmList** list) { return Refuse(list); }
int CDbfDatabase::NewGroupTable(CVaultGroupTable** table, int) { return Refuse(table); }
int CDbfDatabase::NewEmailTable(CVaultEmailTable** table, int) { return Refuse(table); }
int CDbfDatabase::NewHistoryTable(CVaultHistoryTable** table, int) { return Refuse(table); }
int CDbfDatabase::NewActivityTable(CVaultActivityTable** table, int) { return Refuse(table); }
int CDbfDatabase::NewContactTable(CVaultContactTable** table, int) { return Refuse(table); }

// Releases accept what the factories hand out; they hand out nothing yet.
int CDbfDatabase::ReleaseAlarmList(CVaultAlarmList* list) {
    delete list;
    return DAL_OK;
}
int CDbfDatabase::ReleaseGroupTable(CVaultGroupTable* table) {
    delete table;
    return DAL_OK;
}
int CDbfDatabase::ReleaseEmailTable(CVaultEmailTable* table) {
    delete table;
    return DAL_OK;
}
int CDbfDatabase::ReleaseHistoryTable(CVaultHistoryTable* table) {
    delete table;
    return DAL_OK;
}
int CDbfDatabase::ReleaseActivityTable(CVaultActivityTable* table) {
    delete table;
    return DAL_OK;
}
int CDbfDatabase::ReleaseContactTable(CVaultContactTable* table) {
    delete table;
    return DAL_OK;
}
