#pragma once
// A table's schema: its field definitions (system fields by id, user-defined
// fields from id 1000), its index definitions by number, the edit state in
// which user-defined fields and indexes are added and removed, and the change
// kinds that tell the rebuild after an edit what must be made anew.
//
// Key rules for indexes built from field ids: a character field enters as
// UPPER(SUBSTR(name,1,75)), a numeric one as STR(name,12,0), a phone as
// SUBSTR(name,1,19), time stamps, ids and dates as the field itself; binary
// fields cannot be keyed (DAL_BAD_FIELD_NAME). A key is refused with
// DAL_TOO_LONG when the text built so far plus the field's length (at most 75)
// exceeds 220 characters, and when the key value would exceed the engine's
// 240-byte key limit.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_lists.h"
#include "store/blob_store.h"
#include "store/field_def.h"
#include "store/index_def.h"
#include "store/services.h"
#include "store/table_layout.h"

// Change kinds: what the rebuild after a definition edit must make anew.
enum : uint32_t {
    SCHEMA_CHANGE_DEFINITION = 0x01,  // the definition file only (names, labels, lists)
    SCHEMA_CHANGE_INDEXES = 0x02,     // the index tags
    SCHEMA_CHANGE_LAYOUT = 0x04,      // the data file's field layout
};

// Edit-state bits.
enum : uint32_t {
    SCHEMA_EDIT_OPEN = 0x01,     // open for change
    SCHEMA_EDIT_CHANGED = 0x02,  // something changed since it was opened
};

// Ids and numbers the slot arrays take. User field names carry their id in
// four digits and index tags their number in three.
inline constexpr int32_t DBF_FIRST_USER_FIELD_ID = 1000;
inline constexpr int32_t DBF_LAST_USER_FIELD_ID = 9999;
inline constexpr int32_t DBF_LAST_INDEX_NUMBER = 999;
// AddIndex gives no number once the live indexes, less the deleted ones, reach this.
inline constexpr int DBF_INDEX_TALLY_LIMIT = 63;
// Ends the field and index entries of a schema in the definition file.
inline constexpr int32_t DBF_SCHEMA_END_MARK = 0x7FFFFFFF;

class CDbfSchema;

// The relation table's own field descriptions {id, type, label, length, 0, 0, name}.
void DbfBuildRelationFieldList(CVaultFieldDescList& list);

// "USR%4.4d" of a user field id.
CString DbfUserFieldName(int32_t id);

class CDbfSchema : public CVaultSchema {
public:
    explicit CDbfSchema(CDbfServices* services = nullptr, int tableIndex = 0);
    // Destroys every definition without reaching the blob store.
    ~CDbfSchema() override;
    CDbfSchema(const CDbfSchema&) = delete;
    CDbfSchema& operator=(const CDbfSchema&) = delete;

    // The interface, in slot order.
    int GetFieldDefinition(int32_t fieldId, CVaultFieldDefinition** definition) override;
    int GetIndexDefinition(int32_t indexNumber, CVaultIndexDefinition** definition) override;
    int AddField(int32_t fieldId, const CVaultFieldAttributes& attributes, const void* listData, int listLength,
                 CVaultFieldDefinition** definition) override;
    int AddIndex(const char* name, const CVaultFieldList& keyFields, uint32_t flags,
                 CVaultIndexDefinition** definition) override;
    int RemoveField(CVaultFieldDefinition* definition) override;
    int RemoveIndex(CVaultIndexDefinition* definition) override;
    int GetFieldIds(CVaultFieldList& ids) override;
    int GetIndexIds(CVaultNumberList& numbers) override;
    uint32_t GetEditState() override { return m_nEditState; }
    int SetDuplicateIndexFields(const CVaultFieldList& keyFields) override;
    int GetDuplicateIndexFields(CVaultFieldList& keyFields) override;

    // Sets services, table index and name; state and change kinds 0; empties the
    // slot arrays. Definitions still in them are kept alive (callers may hold
    // them) until Clear or the schema's end.
    void Reset(CDbfServices* services, int tableIndex);
    // Destroys every definition (pending value blobs deleted), empties the
    // arrays, sets state and change kinds 0.
    void Clear();

    // Builds the schema of a new table from field descriptions and a tag table.
    // The schema must be open (else DAL_BAD_STATE, nothing made).
    [[nodiscard]] int BuildFromDescriptions(const CVaultFieldDescList& descriptions, const DbfTagDefinition* tags,
                                            int tagCount);
    // One field definition from a description at an id and position, in its slot
    // (an earlier occupant is destroyed). Null when it cannot be made.
    CDbfFieldDefinition* AddFieldDefinition(int32_t fieldId, int32_t position, const CVaultFieldDesc& description);
    // One system index definition (flags 0) in the slot of its number. The
    // key field ids that are 0 are skipped; an empty filter becomes
    // ".NOT.DELETED()". Null when it cannot be made.
    CDbfIndexDefinition* NewIndexDefinition(int32_t number, const char* tagName, const char* name,
                                            const int32_t keyFields[4], const char* keyExpression, const char* filter);
    CDbfIndexDefinition* NewIndexDefinition(int32_t number, const char* tagName, const char* name,
                                            const CVaultFieldList& keyFields, const char* keyExpression,
                                            const char* filter);

    // Opens the schema for change (only in the database's definition-edit state).
    int BeginEdit();
    // Ends the edit with saving: deleted definitions go, positions and user
    // index numbers close up, pending values and lists become committed. The
    // change kinds stay set for the rebuild.
    [[nodiscard]] int CommitEdit();
    // Rewrites the key expressions and key fields of the first `count` indexes
    // from a tag table; filters stay.
    void ReapplyTagTable(const DbfTagDefinition* tags, int count);

    CDbfServices* GetServices() const { return m_pServices; }
    int GetTableIndex() const { return m_nTableIndex; }
    const CString& GetName() const { return m_strName; }
    uint32_t GetChangeKinds() const { return m_nChangeKinds; }
    void ClearChangeKinds() { m_nChangeKinds = 0; }
    bool IsOpen() const { return (m_nEditState & SCHEMA_EDIT_OPEN) != 0; }
    // Sets change kinds and the changed bit.
    void NoteChange(uint32_t kinds) {
        m_nChangeKinds |= kinds;
        m_nEditState |= SCHEMA_EDIT_CHANGED;
    }
    // The database's blob store when it is open, else null.
    CBlobStore* GetBlobStore() const;

    [[nodiscard]] int GetFieldIdsByPosition(CVaultFieldList& ids);
    // The first live field with exactly this engine name; -1 when none.
    int32_t FindFieldIdByEngineName(const char* engineName);
    // Every live index, the duplicate index included, in slot order.
    [[nodiscard]] int GetAllIndexNumbers(CVaultNumberList& numbers);
    // Ids of the fields of type exactly 4 (large binary), collected once.
    [[nodiscard]] int GetBlobFieldIds(CVaultFieldList& ids);
    // The first live duplicate index; DAL_NOT_FOUND when none.
    [[nodiscard]] int GetDuplicateIndex(CDbfIndexDefinition** definition);

    // Direct lookups (null when absent); definitions marked deleted included.
    CDbfFieldDefinition* FindField(int32_t fieldId) const;
    CDbfIndexDefinition* IndexAtSlot(int slot) const;
    int GetSystemSlotCount() const { return static_cast<int>(m_systemFields.size()); }
    int GetUserSlotCount() const { return static_cast<int>(m_userFields.size()); }
    int GetIndexSlotCount() const { return static_cast<int>(m_indexes.size()); }

    // Definition-file form: name, the three slot counts, the live field entries
    // {id, definition} up to an end mark, the live index entries {slot,
    // definition} up to an end mark. A count or an entry outside what the arrays
    // take throws CArchiveException(badIndex).
    void Serialize(CArchive& ar) override;

private:
    using FieldPtr = std::unique_ptr<CDbfFieldDefinition>;
    using IndexPtr = std::unique_ptr<CDbfIndexDefinition>;

    CDbfFieldDefinition* OwnField(CVaultFieldDefinition* definition) const;
    CDbfIndexDefinition* OwnIndex(CVaultIndexDefinition* definition) const;
    // Places a field in the slot of its id, growing the arrays; false when the
    // id has no slot.
    bool PlaceField(int32_t fieldId, FieldPtr field);
    bool PlaceIndex(int slot, IndexPtr index);
    // The number AddIndex gives a new index; 0 when none is free.
    int32_t NextIndexNumber() const;
    void RetireAll();
    void DestroyAll(bool reachStore);
    void MarkIndexDeleted(CDbfIndexDefinition* index);

    CDbfServices* m_pServices = nullptr;
    int m_nTableIndex = 0;
    CString m_strName;
    uint32_t m_nEditState = 0;
    uint32_t m_nChangeKinds = 0;
    std::vector<FieldPtr> m_systemFields;  // slot = id
    std::vector<FieldPtr> m_userFields;    // slot = id - 1000
    std::vector<IndexPtr> m_indexes;       // slot = number - 1
    std::optional<CVaultFieldList> m_blobFieldIds;
    // Definitions that a reset took out of the slots, kept until Clear or the end.
    std::vector<FieldPtr> m_retiredFields;
    std::vector<IndexPtr> m_retiredIndexes;
};
