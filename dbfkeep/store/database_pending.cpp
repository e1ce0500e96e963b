// Operations of the database object that arrive with later parts of the
// driver: the table, cursor and alarm-list factories. Until then each refuses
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

int CDbfDatabase::OpenGroupCursorAt(CVaultGroupCursor** c, int32_t, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::OpenGroupCursorById(CVaultGroupCursor** c, const char*, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::NewGroupCursor(CVaultGroupCursor** c) { return Refuse(c); }
int CDbfDatabase::OpenEmailCursorAt(CVaultEmailCursor** c, int32_t, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::OpenEmailCursorById(CVaultEmailCursor** c, const char*, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::NewEmailCursor(CVaultEmailCursor** c) { return Refuse(c); }
int CDbfDatabase::OpenHistoryCursorAt(CVaultHistoryCursor** c, int32_t, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::OpenHistoryCursorById(CVaultHistoryCursor** c, const char*, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::NewHistoryCursor(CVaultHistoryCursor** c) { return Refuse(c); }
int CDbfDatabase::OpenActivityCursorAt(CVaultActivityCursor** c, int32_t, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::OpenActivityCursorById(CVaultActivityCursor** c, const char*, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::NewActivityCursor(CVaultActivityCursor** c) { return Refuse(c); }
int CDbfDatabase::OpenContactCursorAt(CVaultContactCursor** c, int32_t, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::OpenContactCursorById(CVaultContactCursor** c, const char*, const uint32_t*, const uint32_t*) {
    return Refuse(c);
}
int CDbfDatabase::NewContactCursor(CVaultContactCursor** c) { return Refuse(c); }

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
int CDbfDatabase::ReleaseGroupCursor(CVaultGroupCursor* cursor) {
    delete cursor;
    return DAL_OK;
}
int CDbfDatabase::ReleaseEmailCursor(CVaultEmailCursor* cursor) {
    delete cursor;
    return DAL_OK;
}
int CDbfDatabase::ReleaseHistoryCursor(CVaultHistoryCursor* cursor) {
    delete cursor;
    return DAL_OK;
}
int CDbfDatabase::ReleaseActivityCursor(CVaultActivityCursor* cursor) {
    delete cursor;
    return DAL_OK;
}
int CDbfDatabase::ReleaseContactCursor(CVaultContactCursor* cursor) {
    delete cursor;
    return DAL_OK;
}
