#pragma once
// Test helper: the tables' services without a database (store/fake_services.h
// with the tables' extension). It records what cursors hand the write batch
// and the lookups drop from the result cache, and passes both on to the
// members when a test points them at a batch or a cache.
#include <string>
#include <vector>

#include "store/fake_services.h"
#include "tables/cursor.h"
#include "tables/table_services.h"

class CDbfFakeTableServices : public CDbfFakeServicesOf<CDbfTableServices> {
public:
    int AddToWriteBatch(CDbfCursor& cursor) override {
        batched.push_back(cursor.GetRecordNumber());
        return writeBatch != nullptr ? CDbfTableServices::AddToWriteBatch(cursor) : batchStatus;
    }
    int FlushWriteBatchForKey(const char* tagName, const std::string& key) override {
        flushedKeys.push_back(std::string(tagName) + ":" + key);
        return CDbfTableServices::FlushWriteBatchForKey(tagName, key);
    }
    void DropLookupCacheItem(CDbfTable* table, int window) override {
        droppedWindows.push_back(window);
        CDbfTableServices::DropLookupCacheItem(table, window);
    }
    void DropLookupCacheTable(CDbfTable* table) override {
        ++droppedTables;
        CDbfTableServices::DropLookupCacheTable(table);
    }

    std::vector<int32_t> batched;  // record numbers of the cursors handed to the batch
    int batchStatus = DAL_OK;      // the answer when no batch is set
    std::vector<std::string> flushedKeys;
    std::vector<int> droppedWindows;
    int droppedTables = 0;
};
