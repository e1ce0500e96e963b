#pragma once
// The tables' extension of the database's services (store/services.h): the
// write batch and the lookup result cache, and the calls that reach the open
// tables. Cursors, lookups and tables find it as their schema's services;
// the tables themselves are handed it when they are built.
#include <string>

#include "store/services.h"

class CDbfCursor;
class CDbfLookupCache;
class CDbfRecordNotify;
class CDbfTable;
class CDbfWriteBatch;
class CTransactionLog;

struct CDbfTableServices : CDbfServices {
    // Pooled contact cursors of a batched bulk update; null where there is none.
    CDbfWriteBatch* writeBatch = nullptr;
    // The transaction log, whose entries held for the write batch's records
    // are written just before those records; null where there is none.
    CTransactionLog* changeLog = nullptr;
    // Background counting and positioning work of the index lookups; null
    // where there is none.
    CDbfLookupCache* lookupCache = nullptr;

    // Over the table lists of the table files.
    void NotifyTablesChanged(int tableIndex) override;
    // Through a contact cursor on the table files.
    DALStatus MarkUserContactRecord(const CVaultId& contactId, int mark) override;

    // ---- hooks
    // A new contact cursor from the database's cursor factory, and its
    // release. Needs the database (DAL_ERROR here).
    [[nodiscard]] virtual int NewBatchCursor(CDbfCursor** cursor);
    virtual void ReleaseBatchCursor(CDbfCursor* cursor);
    // The write batch of a bulk update with batching: stores a copy of the
    // cursor; and writes the batch out whenever records are pending, so that a
    // duplicate search during a batched bulk update sees every record (the
    // tag and key say which search asked).
    [[nodiscard]] virtual int AddToWriteBatch(CDbfCursor& cursor);
    [[nodiscard]] virtual int FlushWriteBatchForKey(const char* tagName, const std::string& key);
    // The lookup result cache drops its item of a table's window, or every
    // item of the table.
    virtual void DropLookupCacheItem(CDbfTable* table, int window);
    virtual void DropLookupCacheTable(CDbfTable* table);
    // The table list of table index 0 to 4 as a cursor tells it of records;
    // null for any other index.
    virtual CDbfRecordNotify* GetRecordNotify(int tableIndex);
    // Tells the open tables of table index 0 to 4 (their table list's
    // NotifyRelationAdded / NotifyRelationRemoved) that a relation record
    // joining the two ids was written or removed; 0.
    [[nodiscard]] virtual int NotifyRelationAdded(int tableIndex, const char* recordId, const char* relatedId);
    [[nodiscard]] virtual int NotifyRelationRemoved(int tableIndex, const char* recordId, const char* relatedId);
};
