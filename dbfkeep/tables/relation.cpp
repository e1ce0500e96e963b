// Relation records: the relation cursor's factories, writing a record, testing
// and counting by key, and removing by key prefix.
#include "tables/relation.h"

#include <cstdio>
#include <memory>
#include <new>

#include "outside/vault/dal_status.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_value.h"
#include "store/blob_store.h"
#include "store/file_set.h"
#include "store/lock_manager.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/status.h"
#include "tables/table_base.h"
#include "xbase/engine.h"
#include "xbase/index.h"

// Finds the services through the cursor's schema. The pointer is null without a schema, or when
// its services are not CDbfTableServices; the record list and the notices then do nothing.
CDbfRelationAccess::CDbfRelationAccess(const CDbfCursor& cursor) {
    CDbfSchema* schema = cursor.GetSchema();
    m_pServices = schema != nullptr ? dynamic_cast<CDbfTableServices*>(schema->GetServices()) : nullptr;
}

// Needs services to be present, as it dereferences them without a test.
const CDbfTableFiles& CDbfRelationAccess::Files() const { return *m_pServices->tableFiles; }

CDbfRecordNotify* CDbfRelationAccess::RecordList(int tableIndex) const {
    return m_pServices != nullptr ? m_pServices->GetRecordNotify(tableIndex) : nullptr;
}

void CDbfRelationAccess::NotifyRelationAdded(int tableIndex, const char* recordId, const char* relatedId) const {
    // The notice only tells the open tables and lookups; the write it reports stands.
    if (m_pServices != nullptr) (void)m_pServices->NotifyRelationAdded(tableIndex, recordId, relatedId);
}

void CDbfRelationAccess::NotifyRelationRemoved(int tableIndex, const char* recordId, const char* relatedId) const {
    // The notice only tells the open tables and lookups; the write it reports stands.
    if (m_pServices != nullptr) (void)m_pServices->NotifyRelationRemoved(tableIndex, recordId, relatedId);
}

bool DbfHeldByAnotherEdit(const CDbfCursor& cursor, CDbfServices* services, int32_t recordNumber) {
    CLockManager* locks = services != nullptr ? services->lockManager : nullptr;
    if (locks == nullptr || cursor.GetSchema() == nullptr) return false;
    // The count includes this cursor's own hold, which must not look like a conflict. If the
    // cursor holds the record, a count of 1 means nobody else and 2 means another edit; if it does
    // not, 1 is already another edit.
    const int own = cursor.GetHeldLock() == recordNumber ? 1 : 0;
    return CDbfRecordLocks::HoldCount(*locks, cursor.GetSchema()->GetTableIndex(), recordNumber) > own;
}

// ------------------------------------------------------------------ factories

int DbfOpenRelationCursor(const CDbfTableFiles& files, CDbfRelationCursor** cursor) {
    if (cursor == nullptr) return DAL_ERROR;
    *cursor = nullptr;
    // The index slot may be missing, but without a schema or data slot no cursor is made. On
    // DAL_OK the caller owns the cursor and gives it back with DbfCloseRelationCursor.
    CDbfSchema* schema = nullptr;
    CDbfDataSlot* data = nullptr;
    CDbfIndexSlot* index = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)files.GetTableFiles(DBF_TABLE_RELATION, &schema, &data, &index);
    if (schema == nullptr || data == nullptr) return DAL_ERROR;
    auto* made = new (std::nothrow) CDbfRelationCursor(data, index, schema);
    if (made == nullptr) return DAL_NO_MEMORY;
    made->Reset();
    *cursor = made;
    return DAL_OK;
}

int DbfOpenRelationCursorAt(const CDbfTableFiles& files, CDbfRelationCursor** cursor, int32_t recordNumber) {
    if (int status = DbfOpenRelationCursor(files, cursor); status != DAL_OK) return status;
    // A failed move deletes the cursor and leaves null, so the caller has something to close only
    // on DAL_OK.
    if (int status = (*cursor)->GoToRecord(recordNumber, 0); status != DAL_OK) {
        delete *cursor;
        *cursor = nullptr;
        return status;
    }
    return DAL_OK;
}

int DbfCloseRelationCursor(CDbfRelationCursor* cursor) {
    delete cursor;
    return DAL_OK;
}

namespace {

// Lets the functions below leave by any return, continue or break without leaking the cursor.
struct RelationCursorCloser {
    // Deletes the cursor: always DAL_OK.
    void operator()(CDbfRelationCursor* cursor) const { (void)DbfCloseRelationCursor(cursor); }
};
using RelationCursorPtr = std::unique_ptr<CDbfRelationCursor, RelationCursorCloser>;

}  // namespace

// ------------------------------------------------------------------ writing

int DbfWriteRelation(const CDbfTableFiles& files, const CVaultId& field1, const CVaultId& field2, char type,
                     const CBedrockDateTime* time, const CBedrockDateTime* time2) {
    // Appends one record: the two ids, the times that were given, then the type. A null time
    // leaves its field as the append made it.
    CDbfRelationCursor* raw = nullptr;
    if (int status = DbfOpenRelationCursor(files, &raw); status != DAL_OK) return status;
    RelationCursorPtr cursor(raw);
    if (int status = cursor->Edit(); status != DAL_OK) return status;

    // Ends the append and passes on the status that caused it, so the caller sees the first
    // failure.
    auto fail = [&cursor](int status) {
        // An append given up stores nothing and frees a reused slot's lock.
        cursor->EndEdit(0);
        return status;
    };
    CVaultValue value;
    value.SetId(field1);
    if (int status = cursor->SetFieldValue(FLD_REL_FIELD1, value); status != DAL_OK) return fail(status);
    value.SetId(field2);
    if (int status = cursor->SetFieldValue(FLD_REL_FIELD2, value); status != DAL_OK) return fail(status);
    if (time != nullptr) {
        CVaultValue when;
        when.SetType(VAL_DATETIME);
        when.GetDateTimeForWrite() = *time;
        if (int status = cursor->SetFieldValue(FLD_REL_TIME, when); status != DAL_OK) return fail(status);
    }
    if (time2 != nullptr) {
        CVaultValue when;
        when.SetType(VAL_DATETIME);
        when.GetDateTimeForWrite() = *time2;
        if (int status = cursor->SetFieldValue(FLD_REL_TIME2, when); status != DAL_OK) return fail(status);
    }
    // Makes a terminated text of the single character, as SetString is given no length.
    const char text[2] = {type, '\0'};
    value.SetString(text, VAL_CHARACTER);
    if (int status = cursor->SetFieldValue(FLD_REL_TYPE, value); status != DAL_OK) return fail(status);
    if (int status = cursor->EndEdit(1); status != DAL_OK) return fail(status);
    return DAL_OK;
}

// ------------------------------------------------------------------ keys

xbase::Tag* DbfFindTableTag(const CDbfTableFiles& files, int tableIndex, const char* tagName) {
    // Null covers a missing index as well as a missing tag. DbfRemoveRelationsByPrefix takes it to
    // mean there is nothing to remove.
    CDbfIndexSlot* slot = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)files.GetTableFiles(tableIndex, nullptr, nullptr, &slot);
    if (slot == nullptr || !*slot || tagName == nullptr) return nullptr;
    xbase::IndexFile& index = **slot;
    xbase::Settings& settings = index.engine().settings();
    // A missing tag is an expected answer here, so the engine is told not to treat it as an error
    // during this one search. The setting belongs to the whole engine and has to be put back,
    // whatever it was.
    const bool saved = settings.missing_tag_is_error;
    settings.missing_tag_is_error = false;
    xbase::Tag* tag = index.TagByName(tagName);
    settings.missing_tag_is_error = saved;
    // Clears what the failed search may have left, so later engine calls do not start with its
    // error.
    if (tag == nullptr) index.engine().ClearError();
    return tag;
}

namespace {

// The length test rejects a key shorter than the prefix. An empty prefix matches any key.
bool KeyBegins(const std::string& key, const std::string& prefix) {
    return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int DbfRelationExists(xbase::Tag& tag, const std::string& key) {
    // The found key may be longer than the one asked for; it is enough that it begins with it.
    return tag.Seek(key) == xbase::kSeekFound && tag.HasCurrent() && KeyBegins(tag.CurrentKey(), key) ? 1 : 0;
}

int DbfCollectByPrefix(xbase::Tag& tag, const std::string& prefix, std::vector<int32_t>& recordNumbers) {
    // A negative answer is an engine failure. A seek without an exact hit may still stand on a
    // key, and the loop's prefix test decides whether that one counts.
    if (tag.Seek(prefix) < 0 || !tag.HasCurrent()) return 0;
    int found = 0;
    while (tag.HasCurrent() && KeyBegins(tag.CurrentKey(), prefix)) {
        recordNumbers.push_back(static_cast<int32_t>(tag.RecordNumber()));
        ++found;
        int64_t moved = 0;
        // Keys with the same beginning stand together in the tag, so the walk can stop at the
        // first one that differs. At the end of the tag the skip moves by something other than 1;
        // going on then would collect the same record again.
        if (tag.Skip(1, &moved) != 0 || moved != 1) break;
    }
    return found;
}

// Walks all matching entries and leaves the tag's position changed, as DbfCollectByPrefix does.
int DbfCountByPrefix(xbase::Tag& tag, const std::string& prefix) {
    std::vector<int32_t> records;
    return DbfCollectByPrefix(tag, prefix, records);
}

// Computes filter and key from the record bytes the cursor holds and does not consult the index. A
// record number collected earlier can so be checked against what the record says now.
int DbfRecordMatchesTag(CDbfCursor& cursor, xbase::Tag& tag, const std::string& prefix) {
    const std::vector<uint8_t>& record = cursor.GetRecordBytes();
    if (record.empty()) return 0;
    if (const xbase::Expression* filter = tag.filter(); filter != nullptr && !filter->EvaluateLogical(record.data()))
        return 0;
    return KeyBegins(tag.key().EvaluateKey(record.data()), prefix) ? 1 : 0;
}

// ------------------------------------------------------------------ removing

int DbfRemoveRelations(const CDbfTableFiles& files, xbase::Tag& tag, const std::string& prefix,
                       const std::vector<int32_t>& recordNumbers, int* removed) {
    // Each record gets its own cursor and passes two checks, one before and one after the lock. If
    // 4, 9 and 12 are listed and 9 is held by another edit, 4 is removed, 12 is not tried, the
    // count is 1 and the result DAL_RECORD_LOCKED.
    int count = 0;
    int result = DAL_OK;
    for (int32_t recordNumber : recordNumbers) {
        CDbfRelationCursor* raw = nullptr;
        // A record that cannot be reached any more is passed over and does not fail the run.
        if (DbfOpenRelationCursorAt(files, &raw, recordNumber) != DAL_OK) continue;
        RelationCursorPtr cursor(raw);
        if (!DbfRecordMatchesTag(*cursor, tag, prefix)) continue;
        if (cursor->IsHeldByAnotherEdit(recordNumber)) {
            result = DAL_RECORD_LOCKED;
            break;
        }
        // The edit re-reads the record under its lock; a record deleted meanwhile
        // ends it with DAL_RECORD_DELETED and is passed over.
        const int status = cursor->Edit();
        if (status == DAL_RECORD_DELETED) continue;
        if (status != DAL_OK) {
            result = status;
            break;
        }
        // The record may have changed between the first check and the lock. If it no longer
        // carries the prefix, the edit is given up and the relation stays.
        if (!DbfRecordMatchesTag(*cursor, tag, prefix)) {
            cursor->EndEdit(0);
            continue;
        }
        if (int deleted = cursor->DeleteRecord(1); deleted != DAL_OK) {
            cursor->EndEdit(0);
            result = deleted;
            break;
        }
        // The qualified name calls CDbfCursor's own EndEdit, past any version CDbfRelationCursor
        // has.
        if (int saved = cursor->CDbfCursor::EndEdit(1, 1); saved != DAL_OK) {
            // Still editing only when nothing was written.
            const bool written = (cursor->GetState() & CURSOR_STATE_EDITING) == 0;
            cursor->EndEdit(0);
            // A save can fail after the record was written; the deletion then counts although the
            // result reports the failure.
            if (written) ++count;
            result = saved;
            break;
        }
        ++count;
    }
    // Set on failure too, so the caller learns how many deletions stand.
    if (removed != nullptr) *removed = count;
    return result;
}

int DbfRemoveRelationsByPrefix(const CDbfTableFiles& files, const char* tagName, const std::string& prefix,
                               int* removed) {
    if (removed != nullptr) *removed = 0;
    xbase::Tag* tag = DbfRelationTag(files, tagName);
    if (tag == nullptr) return DAL_OK;
    std::vector<int32_t> records;
    // All record numbers are collected before the first deletion, because a deletion can take keys
    // out of the tag the walk is standing on.
    DbfCollectByPrefix(*tag, prefix, records);
    return DbfRemoveRelations(files, *tag, prefix, records, removed);
}

// ------------------------------------------------------------------ cascade deletions

int CDbfCascadeLock::Lock(xbase::DataFile* file, CLockManager* locks, int tableIndex,
                          const std::vector<int32_t>& records) {
    // The object holds one set of locks at a time, so an earlier set goes first, even when the new
    // list is empty.
    Release();
    if (records.empty()) return DAL_OK;
    if (file == nullptr) return DAL_ERROR;
    std::vector<int32_t> wanted;
    for (int32_t record : records) {
        // A record that another edit of this process holds is as good as locked
        // by another user: deleting it under that edit would be undone by its save.
        if ((locks != nullptr && CDbfRecordLocks::HoldCount(*locks, tableIndex, record) > 0) ||
            file->HoldsRecordLock(record))
            return DAL_RECORD_LOCKED;
        wanted.push_back(record);
    }
    // All records are asked for in one call, after none was found held in this process.
    const int rc = file->LockRecords(wanted);
    if (rc == xbase::kLocked) return DAL_RECORD_LOCKED;
    if (rc != 0) return MapEngineError(rc);
    // Remembered only after success, so Release unlocks exactly what this object locked and leaves
    // locks of others alone.
    m_pFile = file;
    m_taken = std::move(wanted);
    return DAL_OK;
}

void CDbfCascadeLock::Release() {
    if (m_pFile != nullptr)
        for (int32_t record : m_taken) m_pFile->UnlockRecord(record);
    // With the file forgotten, a second Release does nothing.
    m_pFile = nullptr;
    m_taken.clear();
}

CDbfCascadeSettle::~CDbfCascadeSettle() {
    // Runs when the cascade's scope ends, on success and on early return alike, and settles each
    // touched table once however many of its records were deleted.
    const int bulk = m_pServices != nullptr ? m_pServices->BulkUpdateFlags() : 0;
    bool flushBlobs = false;
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        if (!m_touched[table]) continue;
        // During a bulk update with reindexing the flush is left out, but the table counter is
        // still raised. Otherwise the flush comes first, so the data is handed on before other
        // processes are told of a change.
        if ((bulk & BULK_UPDATE_REINDEX) == 0) {
            CDbfDataSlot* slot = nullptr;
            // Only hands out the table's slots: always DAL_OK.
            (void)m_files.GetTableFiles(table, nullptr, &slot, nullptr);
            if (slot != nullptr && *slot) (*slot)->Flush();
            flushBlobs = true;
        }
        // Not checked: a counter that cannot be raised goes unnoticed by other processes.
        if (m_pServices != nullptr) (void)m_pServices->IncrementTableCounter(table);
    }
    // The tables share one blob store, so it is flushed once after the loop, and only if a table
    // was flushed.
    if (flushBlobs && m_pServices != nullptr)
        if (CBlobStore* store = m_pServices->OpenBlobStore()) store->Flush();
}

void DbfShowDependentLocked(CDbfServices* services) {
    CVaultHost* host = services != nullptr ? services->host : nullptr;
    // Without a host, or with messages turned off, the refusal is silent and the caller's status
    // is the only sign of it.
    if (host == nullptr || host->MessagesOff()) return;
    const CString text = DbfLoadString(DBF_MSG_DEPENDENT_LOCKED);
    host->ShowMessage(text, VAULT_MESSAGE_WARNING);
}

int DbfDeleteListedRecords(CDbfCursor& cursor, xbase::Tag& tag, const std::string& prefix,
                           const std::vector<int32_t>& records, CDbfRecordNotify* list, CDbfCascadeSettle* settle,
                           int (*accept)(CDbfCursor& cursor, int* yes)) {
    // Records that are gone or no longer carry the prefix are skipped; a failing accept or
    // deletion stops the run, and the deletions before it stand.
    for (int32_t record : records) {
        if (cursor.GoToRecord(record, 0) != DAL_OK) continue;
        if (!DbfRecordMatchesTag(cursor, tag, prefix)) continue;
        if (accept != nullptr) {
            int yes = 0;
            // accept answers twice: its status says whether it could decide, yes says whether the
            // record is to go. A 0 in yes skips this record and goes on.
            if (int status = accept(cursor, &yes); status != DAL_OK) return status;
            if (!yes) continue;
        }
        // The notice carries the record as it was before the deletion.
        cursor.TakeSnapshot();
        // Counted as touched before the write: a failure after it still needs settling.
        if (settle != nullptr && cursor.GetSchema() != nullptr) settle->Touch(cursor.GetSchema()->GetTableIndex());
        if (int status = cursor.DeleteRecord(1); status != DAL_OK) return status;
        // The notice only tells the open tables and lookups; the write it reports stands.
        if (list != nullptr) (void)list->NotifyRecordRemoved(&cursor);
    }
    return DAL_OK;
}

// ------------------------------------------------------------------ field helpers

std::string DbfIdKey(const char* idText) {
    // Ids are cut to exactly LENGTH bytes with no terminator, so two joined keys have the second
    // id at offset LENGTH and can serve as a tag key or prefix.
    CVaultId id;
    id.SetKey(idText);
    return std::string(id.GetText(), CVaultId::LENGTH);
}

std::string DbfIdKey(const CVaultId& id) { return std::string(id.GetText(), CVaultId::LENGTH); }

// On failure the caller's id keeps its old value.
int DbfReadIdField(CDbfCursor& cursor, int32_t fieldId, CVaultId& id) {
    CVaultValue value;
    if (int status = cursor.GetFieldValue(fieldId, value); status != DAL_OK) return status;
    id = value.GetIdRef();
    return DAL_OK;
}

// Parses the field's text as a decimal; on failure the number is left untouched.
int DbfReadNumberField(CDbfCursor& cursor, int32_t fieldId, int* number) {
    CVaultValue value;
    if (int status = cursor.GetFieldValue(fieldId, value); status != DAL_OK) return status;
    const CString& text = value.GetTextRef();
    *number = DbfReadDecimal(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    return DAL_OK;
}

int DbfWriteNumberField(CDbfCursor& cursor, int32_t fieldId, int number) {
    // The longest int, -2147483648, takes 11 characters and a terminator, so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    CVaultValue value;
    value.SetString(text, VAL_NUMERIC);
    return cursor.SetFieldValue(fieldId, value);
}

// Links a contact to the cursor's record and raises the count in that record. The count is set as
// a field of the cursor, so the caller has to have it in an edit and save it.
int DbfLinkContactCounted(CDbfCursor& cursor, const CDbfTableFiles& files, const char* tagName, char type,
                          int32_t countField, const CVaultId& contact, CVaultId& ownId) {
    if (int status = DbfReadIdField(cursor, FLD_UNIQUE_ID, ownId); status != DAL_OK) return status;
    // The tag must be keyed with the record's own id first and the contact second, the reverse of
    // how the relation is written below, where the contact is the first field.
    const std::string key = DbfIdKey(ownId) + DbfIdKey(contact);
    // An existing link answers DAL_NOT_FOUND, with ownId already filled and nothing written.
    // Without the tag this test is passed over and the relation is written.
    if (xbase::Tag* tag = DbfRelationTag(files, tagName); tag != nullptr && DbfRelationExists(*tag, key))
        return DAL_NOT_FOUND;
    if (int status = DbfWriteRelation(files, contact, ownId, type); status != DAL_OK) return status;
    int linked = 0;
    if (int status = DbfReadNumberField(cursor, countField, &linked); status != DAL_OK) return status;
    // A record that read 2 linked contacts now carries 3.
    return DbfWriteNumberField(cursor, countField, linked + 1);
}
