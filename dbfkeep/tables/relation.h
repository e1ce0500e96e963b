#pragma once
// Relation records: the links between records of the other tables (group
// memberships, contacts and groups linked to an activity, alarms), kept in the
// relation table. The driver reaches that table only through the relation
// cursor and the tags of the relation index file; no vault table or cursor of
// the client ever shows it.
//
// Three ways of using relation records are offered here: writing one, testing
// or counting by key, and removing by key prefix. A relation key is the
// concatenation of the 12-character ids (and, for alarms, the 12-character
// date/time texts) that the tag's key expression names.
#include <cstdint>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"
#include "store/table_files.h"
#include "tables/cursor.h"

// The relation table's fields.
inline constexpr int32_t FLD_REL_TYPE = 101;
inline constexpr int32_t FLD_REL_FIELD1 = 102;
inline constexpr int32_t FLD_REL_FIELD2 = 103;
inline constexpr int32_t FLD_REL_TIME = 104;
inline constexpr int32_t FLD_REL_TIME2 = 105;

// The relation tags, by name.
inline constexpr char DBF_TAG_GRP_CONT[] = "01GRP_CONT";
inline constexpr char DBF_TAG_CONT_GRP[] = "02CONT_GRP";
inline constexpr char DBF_TAG_CONT_ACT[] = "03CONT_ACT";
inline constexpr char DBF_TAG_ACT_CONT[] = "04ACT_CONT";
inline constexpr char DBF_TAG_GRP_ACT[] = "05GRP_ACT";
inline constexpr char DBF_TAG_ACT_GRP[] = "06ACT_GRP";
inline constexpr char DBF_TAG_ALARM1[] = "07ALARM1";
inline constexpr char DBF_TAG_ALARM2[] = "08ALARM2";

// How a cursor reaches the relation side of its database: the files of its six
// tables and the table lists of table index 0 to 4, through the services of
// its schema. False when the schema has no table services or they name no
// table files.
class CDbfRelationAccess {
public:
    explicit CDbfRelationAccess(const CDbfCursor& cursor);
    explicit operator bool() const { return m_pServices != nullptr && m_pServices->tableFiles != nullptr; }

    const CDbfTableFiles& Files() const;
    CDbfRecordNotify* RecordList(int tableIndex) const;
    void NotifyRelationAdded(int tableIndex, const char* recordId, const char* relatedId) const;
    void NotifyRelationRemoved(int tableIndex, const char* recordId, const char* relatedId) const;

private:
    CDbfTableServices* m_pServices = nullptr;
};

// Whether an edit of this process other than the cursor's own holds the
// record's lock. Record locks are counted per process, so such a record would
// let this cursor's edit in as well; deleting it under the other edit would be
// undone by that edit's save, so callers treat it as locked.
bool DbfHeldByAnotherEdit(const CDbfCursor& cursor, CDbfServices* services, int32_t recordNumber);

// A cursor over the relation table, without a table list: a change of a
// relation record tells no table by itself; the callers tell the tables where
// they must. Every operation is the base's: go to record, field reads and
// writes, edit (an append on a cursor without a record), delete (with its own
// edit), end edit (without notices) and the record number.
class CDbfRelationCursor : public CDbfCursor {
public:
    CDbfRelationCursor(CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot, CDbfSchema* schema)
        : CDbfCursor(dataSlot, indexSlot, schema, nullptr) {}
    [[nodiscard]] int IsPrivacyFiltered() override { return 0; }
    bool IsHeldByAnotherEdit(int32_t recordNumber) const {
        return DbfHeldByAnotherEdit(*this, Services(), recordNumber);
    }
};

// The relation cursor factories (the database object's OpenRelationCursor,
// OpenRelationCursorAt and CloseRelationCursor forward here). A new cursor is
// blanked; one made at a record number is positioned without a lock, and on
// failure destroyed with the out cursor null. DAL_NO_MEMORY when it cannot be
// made; DAL_ERROR when the database has no relation table.
[[nodiscard]] int DbfOpenRelationCursor(const CDbfTableFiles& files, CDbfRelationCursor** cursor);
[[nodiscard]] int DbfOpenRelationCursorAt(const CDbfTableFiles& files, CDbfRelationCursor** cursor,
                                          int32_t recordNumber);
[[nodiscard]] int DbfCloseRelationCursor(CDbfRelationCursor* cursor);

// Writes one relation record: FIELD1 and FIELD2 the two ids, for an alarm TIME
// and TIME2 the two date/times, TYPE last. The record reuses a deleted slot or
// is appended; nothing is stored unless the save succeeds.
[[nodiscard]] int DbfWriteRelation(const CDbfTableFiles& files, const CVaultId& field1, const CVaultId& field2,
                                   char type, const CBedrockDateTime* time = nullptr,
                                   const CBedrockDateTime* time2 = nullptr);

// A tag of a table's index file by name, without the engine's report of an
// unknown name; null when the index file is closed or has no such tag.
xbase::Tag* DbfFindTableTag(const CDbfTableFiles& files, int tableIndex, const char* tagName);
// A relation tag; null while the relation index file is closed.
inline xbase::Tag* DbfRelationTag(const CDbfTableFiles& files, const char* tagName) {
    return DbfFindTableTag(files, DBF_TABLE_RELATION, tagName);
}

// 1 when the tag has an entry whose key is exactly the full key (the ids in the
// tag's key order).
[[nodiscard]] int DbfRelationExists(xbase::Tag& tag, const std::string& key);
// The record numbers of the entries whose key begins with the prefix, in tag
// order, appended to the list; the number of entries found.
int DbfCollectByPrefix(xbase::Tag& tag, const std::string& prefix, std::vector<int32_t>& recordNumbers);
[[nodiscard]] int DbfCountByPrefix(xbase::Tag& tag, const std::string& prefix);

// 1 when the cursor's record still belongs to the tag (its filter holds, the
// deleted-record filter included) and its key there begins with the prefix:
// an entry read from an index that another process changed since may name a
// slot that now holds another record, which must not be touched.
[[nodiscard]] int DbfRecordMatchesTag(CDbfCursor& cursor, xbase::Tag& tag, const std::string& prefix);

// Removes the relation records of the list, which were found in the tag under
// the prefix: each is positioned (one that cannot be is passed over), tested to
// still be such an entry (one that no longer is, or that another user deleted
// meanwhile, is passed over) and deleted under its record lock. Stops at the
// first failure and returns it; *removed counts the records really removed.
[[nodiscard]] int DbfRemoveRelations(const CDbfTableFiles& files, xbase::Tag& tag, const std::string& prefix,
                                     const std::vector<int32_t>& recordNumbers, int* removed);
// Collects under the prefix and removes; 0 when nothing matches.
[[nodiscard]] int DbfRemoveRelationsByPrefix(const CDbfTableFiles& files, const char* tagName,
                                             const std::string& prefix, int* removed);

// ------------------------------------------------------------------ table cursors

// A cursor of one of the five record tables: the driver cursor joined with the
// vault cursor interface of its table. The database hands out the interface
// part; every common operation works on the driver part of the same object.
// Each table cursor defines its own Delete.
template <class Interface>
class CDbfTableCursor : public CDbfCursor, public Interface {
public:
    using CDbfCursor::CDbfCursor;
    using CDbfCursor::EndEdit;

    int32_t GetRecordNumber() override { return CDbfCursor::GetRecordNumber(); }
    int GetFieldSize(int32_t fieldId, int* size) override { return CDbfCursor::GetFieldSize(fieldId, size); }
    int GetFieldValue(int32_t fieldId, CVaultValue& value) override {
        return CDbfCursor::GetFieldValue(fieldId, value);
    }
    int SetFieldValue(int32_t fieldId, const CVaultValue& value) override {
        return CDbfCursor::SetFieldValue(fieldId, value);
    }
    int SaveAndEdit() override { return CDbfCursor::SaveAndEdit(); }
    int Edit() override { return CDbfCursor::Edit(); }
    int EndEdit(int save) override { return CDbfCursor::EndEdit(save, 0); }
    int ClearRecord() override { return CDbfCursor::ClearRecord(); }
    int FindKeyMatches(CVaultIdArray* ids) override { return CDbfCursor::FindKeyMatches(ids); }
    uint32_t GetStatus() override { return CDbfCursor::GetStatus(); }
    int SetOption(int lockPrompt) override { return CDbfCursor::SetOption(lockPrompt); }
    int GetLockHolder(CString& holder) override { return CDbfCursor::GetLockHolder(holder); }

    bool IsHeldByAnotherEdit(int32_t recordNumber) const {
        return DbfHeldByAnotherEdit(*this, Services(), recordNumber);
    }

protected:
    // The body of Delete: the edit, the table's cascade, the deletion and the
    // save. Never leaves the record locked in an edit that failed: the first
    // failure is returned with the edit cancelled. The deletion is written
    // once, by the save, so that a failed write is a deletion not stored and
    // a stored one answers success.
    template <class Cascade>
    [[nodiscard]] int DeleteWithCascade(Cascade cascade) {
        if (int status = Edit(); status != DAL_OK) return status;
        int status = cascade();
        std::vector<LONG> freed;
        if (status == DAL_OK) status = MarkDeleted(&freed);
        if (status == DAL_OK) status = CDbfCursor::EndEdit(1, 1);
        if (status == DAL_OK) {
            FreeBlobs(freed);
        } else {
            CDbfCursor::EndEdit(0, 1);
        }
        return status;
    }
};

// ------------------------------------------------------------------ cascade deletions

// The message shown when a cascade finds a dependent record locked.
inline constexpr unsigned DBF_MSG_DEPENDENT_LOCKED = 16063;

// The engine's group lock that a cascade takes on the dependent records of one
// table before it deletes any of them. Only the locks it took itself are given
// back, so the record locks of other edits of this process on the shared
// handle stay.
class CDbfCascadeLock {
public:
    CDbfCascadeLock() = default;
    ~CDbfCascadeLock() { Release(); }
    CDbfCascadeLock(const CDbfCascadeLock&) = delete;
    CDbfCascadeLock& operator=(const CDbfCascadeLock&) = delete;

    // All or none: 0; DAL_RECORD_LOCKED when another user, or another edit of
    // this process, holds one of the records; an engine failure mapped. An
    // empty list locks nothing.
    [[nodiscard]] int Lock(xbase::DataFile* file, CLockManager* locks, int tableIndex,
                           const std::vector<int32_t>& records);
    void Release();

private:
    xbase::DataFile* m_pFile = nullptr;
    std::vector<int32_t> m_taken;
};

// Settles the tables whose records a cascade deleted directly (as records only,
// not through an edit): on every way out, their data files and the blob store
// are flushed (unless the index files are closed for a bulk update) and their
// change counters raised, so that other processes hear of the deletions.
class CDbfCascadeSettle {
public:
    CDbfCascadeSettle(CDbfServices* services, const CDbfTableFiles& files) : m_pServices(services), m_files(files) {}
    ~CDbfCascadeSettle();
    CDbfCascadeSettle(const CDbfCascadeSettle&) = delete;
    CDbfCascadeSettle& operator=(const CDbfCascadeSettle&) = delete;

    void Touch(int tableIndex) {
        if (tableIndex >= 0 && tableIndex < DBF_TABLE_COUNT) m_touched[tableIndex] = true;
    }

private:
    CDbfServices* m_pServices;
    const CDbfTableFiles& m_files;
    bool m_touched[DBF_TABLE_COUNT] = {};
};

// Shows the locked-dependent message (style 32) unless the host switched
// messages off.
void DbfShowDependentLocked(CDbfServices* services);

// Deletes, as records only, the listed records of a table that still belong to
// the tag under the prefix and that `accept` (when given) accepts, reporting
// each to the table list. The cursor is a cursor of that table, whose table
// the settle is told of once a record is written. The first failure is returned.
[[nodiscard]] int DbfDeleteListedRecords(CDbfCursor& cursor, xbase::Tag& tag, const std::string& prefix,
                                         const std::vector<int32_t>& records, CDbfRecordNotify* list,
                                         CDbfCascadeSettle* settle,
                                         int (*accept)(CDbfCursor& cursor, int* yes) = nullptr);

// ------------------------------------------------------------------ helpers

// The 12-character key form of an id text (blank-padded, as a stored field).
std::string DbfIdKey(const char* idText);
std::string DbfIdKey(const CVaultId& id);
// Reads an id field of a cursor's record.
[[nodiscard]] int DbfReadIdField(CDbfCursor& cursor, int32_t fieldId, CVaultId& id);
// Reads a number field's text as a decimal number.
[[nodiscard]] int DbfReadNumberField(CDbfCursor& cursor, int32_t fieldId, int* number);
// Writes a number into a Numeric field as "%d".
[[nodiscard]] int DbfWriteNumberField(CDbfCursor& cursor, int32_t fieldId, int number);
// Links a cursor's record (its id read into `ownId`) to a contact: DAL_NOT_FOUND
// when `tagName` already holds the pair, else a relation record of `type`
// (contact first) and the record's link count in `countField` raised by one.
[[nodiscard]] int DbfLinkContactCounted(CDbfCursor& cursor, const CDbfTableFiles& files, const char* tagName, char type,
                                        int32_t countField, const CVaultId& contact, CVaultId& ownId);
