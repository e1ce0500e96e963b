#include "tables/table_services.h"

#include "outside/vault/vault_value.h"
#include "store/table_files.h"
#include "tables/contact_cursor.h"
#include "tables/cursor.h"
#include "tables/lookup_cache.h"
#include "tables/table_base.h"
#include "tables/write_batch.h"

void CDbfTableServices::NotifyTablesChanged(int tableIndex) {
    if (tableFiles == nullptr || tableIndex < 0 || tableIndex >= DBF_TABLE_LIST_COUNT) return;
    CDbfTableList* list = nullptr;
    CDbfIndexSlot* index = nullptr;
    // Only hands out the table list: always DAL_OK.
    (void)tableFiles->GetTableList(tableIndex, &list);
    // Only hands out the table's slots: always DAL_OK.
    (void)tableFiles->GetTableFiles(tableIndex, nullptr, nullptr, &index);
    // Every table of the list hears of the moved counter; nothing is reported back.
    if (list != nullptr) (void)list->NotifyTables(index, 1);
}

DALStatus CDbfTableServices::MarkUserContactRecord(const CVaultId& contactId, int mark) {
    // The user's own contact carries the mark in field 125, written as any
    // edit is: under the record's lock, stamped, and told to the open tables.
    if (tableFiles == nullptr) return DAL_ERROR;
    CDbfSchema* schema = nullptr;
    CDbfDataSlot* data = nullptr;
    CDbfIndexSlot* index = nullptr;
    CDbfTableList* list = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)tableFiles->GetTableFiles(DBF_TABLE_CONTACT, &schema, &data, &index);
    // Only hands out the table list: always DAL_OK.
    (void)tableFiles->GetTableList(DBF_TABLE_CONTACT, &list);
    CDbfCursor cursor(data, index, schema, list);
    cursor.Reset();
    const std::string id(contactId.GetText(), CVaultId::LENGTH);
    int status = cursor.FindById(id.c_str(), 0);
    if (status != DAL_OK) return static_cast<DALStatus>(status);
    status = cursor.Edit();
    if (status != DAL_OK) return static_cast<DALStatus>(status);
    CVaultValue value;
    value.SetNumber(mark);
    status = cursor.SetFieldValue(FLD_CONTACT_USER_RECORD, value);
    if (status != DAL_OK) {
        cursor.EndEdit(0);
        return static_cast<DALStatus>(status);
    }
    return static_cast<DALStatus>(cursor.EndEdit(1));
}

int CDbfTableServices::NewBatchCursor(CDbfCursor** cursor) {
    if (cursor) *cursor = nullptr;
    return DAL_ERROR;
}

void CDbfTableServices::ReleaseBatchCursor(CDbfCursor*) {}

int CDbfTableServices::AddToWriteBatch(CDbfCursor& cursor) {
    return writeBatch != nullptr ? writeBatch->Add(cursor) : DAL_ERROR;
}

int CDbfTableServices::FlushWriteBatchForKey(const char* tagName, const std::string& key) {
    return writeBatch != nullptr ? writeBatch->FlushIfKeyPending(tagName, key) : DAL_OK;
}

void CDbfTableServices::DropLookupCacheItem(CDbfTable* table, int window) {
    // Only drops a queued item: always 0.
    if (lookupCache != nullptr) (void)lookupCache->RemoveWindow(table, window);
}

void CDbfTableServices::DropLookupCacheTable(CDbfTable* table) {
    // Only drops queued items: always 0.
    if (lookupCache != nullptr) (void)lookupCache->RemoveTable(table, 0);
}

CDbfRecordNotify* CDbfTableServices::GetRecordNotify(int tableIndex) {
    CDbfTableList* list = nullptr;
    // Only hands out the table list: always DAL_OK.
    if (tableFiles != nullptr) (void)tableFiles->GetTableList(tableIndex, &list);
    return list;
}

int CDbfTableServices::NotifyRelationAdded(int tableIndex, const char* recordId, const char* relatedId) {
    CDbfTableList* list = nullptr;
    // Only hands out the table list: always DAL_OK.
    if (tableFiles != nullptr) (void)tableFiles->GetTableList(tableIndex, &list);
    // Only tells the tables of the list: always 0.
    if (list != nullptr) (void)list->NotifyRelationAdded(recordId, relatedId);
    return 0;
}

int CDbfTableServices::NotifyRelationRemoved(int tableIndex, const char* recordId, const char* relatedId) {
    CDbfTableList* list = nullptr;
    // Only hands out the table list: always DAL_OK.
    if (tableFiles != nullptr) (void)tableFiles->GetTableList(tableIndex, &list);
    // Only tells the tables of the list: always 0.
    if (list != nullptr) (void)list->NotifyRelationRemoved(recordId, relatedId);
    return 0;
}
