#pragma once
// One field of a table's schema: its engine name, type, label, length,
// decimals and change rights, its committed drop-down list data and keyed
// values, and what is pending while the schema is open for change.
#include <cstdint>

#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_interfaces.h"
#include "store/blob_id_map.h"
#include "store/blob_store.h"

class CDbfSchema;

// Field flags: what may be changed on the definition.
enum : uint32_t {
    DBF_FIELD_REMOVABLE = 0x01,        // the field may be removed (user-defined fields)
    DBF_FIELD_TYPE_CHANGE = 0x02,      // the value type may change (else only the subtype)
    DBF_FIELD_LABEL_CHANGE = 0x04,     // the label may change
    DBF_FIELD_DECIMALS_CHANGE = 0x10,  // the decimals may change
    DBF_FIELD_LIST_DATA = 0x20,        // list data may be set
    DBF_FIELD_VALUES = 0x40,           // keyed values may be set
    DBF_FIELD_ALL_RIGHTS = 0xFFFFFFFFu,
};

// Field state bits; 0 once built, read from or written to the definition file.
enum : uint32_t {
    DBF_FIELD_STATE_DELETED = 0x01,
    DBF_FIELD_STATE_NEW = 0x02,
    DBF_FIELD_STATE_CHANGED = 0x04,
    DBF_FIELD_STATE_LIST_PENDING = 0x08,
    DBF_FIELD_STATE_VALUE_CHANGED = 0x10,
};

// The length a field of a type has: fixed for the types whose width the type
// fixes, otherwise the given length.
int32_t DbfFieldLengthRule(uint32_t type, int32_t length);
// Whether a type keeps no decimals (character and every type but numeric).
bool DbfTypeForcesNoDecimals(uint32_t type);

class CDbfFieldDefinition : public CVaultFieldDefinition {
public:
    // A fresh definition: every right granted, state "new", no attributes yet.
    CDbfFieldDefinition(CDbfSchema* schema, int32_t id);
    // Deletes the blobs of the pending values (when the schema's store is open).
    ~CDbfFieldDefinition() override;
    CDbfFieldDefinition(const CDbfFieldDefinition&) = delete;
    CDbfFieldDefinition& operator=(const CDbfFieldDefinition&) = delete;

    // The interface, in slot order.
    int32_t GetId() override { return m_nId; }
    uint32_t GetState() override { return m_nState; }
    int GetAttributes(CVaultFieldAttributes& attributes, uint32_t mask) override;
    int SetAttributes(const CVaultFieldAttributes& attributes, uint32_t mask) override;
    int GetListData(void* destination, int* length) override;
    int SetListData(const void* data, int length) override;
    int GetValue(uint32_t key, CBedrockBuffer& value) override;
    int SetValue(uint32_t key, const CBedrockBuffer& value) override;
    int HasValue(uint32_t key) override;

    // The driver's own reads.
    [[nodiscard]] int GetEngineName(CString& name) const {
        name = m_strEngineName;
        return DAL_OK;
    }
    const CString& EngineName() const { return m_strEngineName; }
    int32_t GetPosition() const { return m_nPosition; }
    uint32_t GetType() const { return m_nType; }
    int32_t GetLength() const { return m_nLength; }
    int32_t GetDecimals() const { return m_nDecimals; }
    uint32_t GetFlags() const { return m_nFlags; }
    const CString& GetLabel() const { return m_strLabel; }
    bool IsDeleted() const { return (m_nState & DBF_FIELD_STATE_DELETED) != 0; }
    CDbfSchema* GetSchema() const { return m_pSchema; }
    const CBedrockBuffer& GetCommittedList() const { return m_committedList; }
    const CBedrockBuffer& GetPendingList() const { return m_pendingList; }
    const CBlobIdMap& GetValues() const { return m_values; }

    // Steps of the schema.
    void SetEngineName(const char* name) { m_strEngineName = name; }
    void SetPosition(int32_t position) { m_nPosition = position; }
    void SetId(int32_t id) { m_nId = id; }
    void SetState(uint32_t state) { m_nState = state; }
    void Detach() { m_pSchema = nullptr; }
    // At commit: the pending list (when not empty) and the pending values become
    // the committed ones. A blob-store failure answers its mapped status.
    DALStatus CommitValues(CBlobStore* store);
    // For a definition that goes away at commit: deletes every blob of its
    // committed and pending values (failures leave only unreachable blobs).
    void DeleteAllValueBlobs(CBlobStore* store);

    // Definition-file form: id, position, engine name, type, label, length,
    // decimals, flags, committed list data, committed values. Leaves state 0.
    void Serialize(CArchive& ar) override;

private:
    CBlobStore* Store() const;

    CDbfSchema* m_pSchema;
    uint32_t m_nState = DBF_FIELD_STATE_NEW;
    int32_t m_nId;
    int32_t m_nPosition = -1;
    CString m_strEngineName;
    uint32_t m_nType = 0;
    CString m_strLabel;
    int32_t m_nLength = 0;
    int32_t m_nDecimals = 0;
    uint32_t m_nFlags = DBF_FIELD_ALL_RIGHTS;
    CBedrockBuffer m_committedList;
    CBedrockBuffer m_pendingList;
    CBlobIdMap m_values;  // committed and pending key -> blob id
};
