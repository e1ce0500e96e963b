#include "store/field_def.h"

#include <cstring>

#include "store/schema.h"
#include "store/status.h"
#include "store/table_layout.h"

int32_t DbfFieldLengthRule(uint32_t type, int32_t length) {
    // Character, numeric, binary and unknown types keep theirs.
    const int32_t fixed = FixedFieldLength(type);
    return fixed >= 0 ? fixed : length;
}

bool DbfTypeForcesNoDecimals(uint32_t type) {
    const uint32_t low = type & 0xFFFF;
    return low == 1 || (low >= 3 && low <= 8);
}

CDbfFieldDefinition::CDbfFieldDefinition(CDbfSchema* schema, int32_t id) : m_pSchema(schema), m_nId(id) {}

CDbfFieldDefinition::~CDbfFieldDefinition() {
    // Clean-up of the pending blobs of an edit that is dropped: nothing is left to do if that fails.
    if (CBlobStore* store = Store()) (void)m_values.DropPending(*store);
}

CBlobStore* CDbfFieldDefinition::Store() const { return m_pSchema ? m_pSchema->GetBlobStore() : nullptr; }

int CDbfFieldDefinition::GetAttributes(CVaultFieldAttributes& attributes, uint32_t mask) {
    if (mask & VAULT_ATTR_TYPE) attributes.m_nType = m_nType;
    if (mask & VAULT_ATTR_LABEL) attributes.m_strLabel = m_strLabel;
    if (mask & VAULT_ATTR_LENGTH) attributes.m_nLength = m_nLength;
    if (mask & VAULT_ATTR_DECIMALS) attributes.m_nDecimals = m_nDecimals;
    if (mask & VAULT_ATTR_FLAGS) attributes.m_nFlags = m_nFlags;
    return DAL_OK;
}

int CDbfFieldDefinition::SetAttributes(const CVaultFieldAttributes& a, uint32_t mask) {
    if (!m_pSchema || !m_pSchema->IsOpen()) return DAL_BAD_STATE;
    // Every refusal is decided before anything is applied, so a refused call
    // changes nothing; the rights are the current ones because flags go last.
    if ((mask & VAULT_ATTR_TYPE) && !(m_nFlags & DBF_FIELD_TYPE_CHANGE) && (a.m_nType & 0xFFFF) != (m_nType & 0xFFFF))
        return DAL_DUPLICATE;
    if ((mask & VAULT_ATTR_LABEL) && !(m_nFlags & DBF_FIELD_LABEL_CHANGE)) return DAL_DUPLICATE;
    if ((mask & VAULT_ATTR_DECIMALS) && !(m_nFlags & DBF_FIELD_DECIMALS_CHANGE)) return DAL_DUPLICATE;

    uint32_t kinds = 0;
    bool changed = false;
    if ((mask & VAULT_ATTR_TYPE) && a.m_nType != 0 && a.m_nType != m_nType) {
        kinds |= (a.m_nType & 0xFFFF) == (m_nType & 0xFFFF) ? SCHEMA_CHANGE_DEFINITION
                                                            : SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT;
        m_nType = a.m_nType;
        // The new type's length rule.
        m_nLength = DbfFieldLengthRule(m_nType, m_nLength);
        if ((m_nFlags & DBF_FIELD_DECIMALS_CHANGE) && DbfTypeForcesNoDecimals(m_nType)) m_nDecimals = 0;
        kinds |= SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT;
        changed = true;
    }
    if ((mask & VAULT_ATTR_LABEL) && a.m_strLabel != m_strLabel) {
        m_strLabel = a.m_strLabel;
        kinds |= SCHEMA_CHANGE_DEFINITION;
        changed = true;
    }
    if (mask & VAULT_ATTR_LENGTH) {
        const int32_t length = DbfFieldLengthRule(m_nType, a.m_nLength);
        if (length != m_nLength) {
            m_nLength = length;
            kinds |= SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT;
            changed = true;
        }
    }
    if (mask & VAULT_ATTR_DECIMALS) {
        const int32_t decimals = DbfTypeForcesNoDecimals(m_nType) ? 0 : a.m_nDecimals;
        if (decimals != m_nDecimals) {
            m_nDecimals = decimals;
            kinds |= SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT;
            changed = true;
        }
    }
    if ((mask & VAULT_ATTR_FLAGS) && a.m_nFlags != m_nFlags) {
        m_nFlags = a.m_nFlags;
        kinds |= SCHEMA_CHANGE_DEFINITION;
        changed = true;
    }
    if (changed) {
        m_pSchema->NoteChange(kinds);
        m_nState |= DBF_FIELD_STATE_CHANGED;
    }
    return DAL_OK;
}

int CDbfFieldDefinition::GetListData(void* destination, int* length) {
    if (!length) return DAL_OK;
    const int have = static_cast<int>(m_committedList.GetLength());
    if (*length > have) *length = have;
    if (*length < 0) *length = 0;
    if (destination && have > 0 && *length > 0) std::memcpy(destination, m_committedList.GetData(), *length);
    return DAL_OK;
}

int CDbfFieldDefinition::SetListData(const void* data, int length) {
    if (!m_pSchema || !m_pSchema->IsOpen()) return DAL_BAD_STATE;
    if (!(m_nFlags & DBF_FIELD_LIST_DATA)) return DAL_DUPLICATE;
    if (length < 0 || (length > 0 && !data)) return DAL_NO_MEMORY;
    m_pendingList.SetData(data, static_cast<UINT>(length));
    if (m_pendingList.GetLength() != static_cast<UINT>(length)) return DAL_NO_MEMORY;
    m_nState |= DBF_FIELD_STATE_LIST_PENDING;
    return DAL_OK;
}

int CDbfFieldDefinition::GetValue(uint32_t key, CBedrockBuffer& value) {
    if (m_values.Find(key) == 0) return DAL_ABSENT;
    CBlobStore* store = Store();
    if (!store) return DAL_ERROR;
    return m_values.GetValue(*store, key, value);
}

int CDbfFieldDefinition::SetValue(uint32_t key, const CBedrockBuffer& value) {
    if (!(m_nFlags & DBF_FIELD_VALUES)) return DAL_DUPLICATE;
    CBlobStore* store = Store();
    if (!store) return DAL_ERROR;
    const bool pending = m_pSchema->IsOpen();
    CDbfServices* owner = m_pSchema->GetServices();
    // A new committed key is known only to this copy of the map until the
    // definition file is written again; without that it would be lost at close.
    // Refuse before storing anything when that write cannot happen.
    const bool newCommittedKey = !pending && m_values.Committed().count(key) == 0;
    if (newCommittedKey && owner != nullptr) {
        if (int status = owner->CanAddFieldValueKey(); status != DAL_OK) return status;
    }
    bool added = false;
    DALStatus status =
        m_values.SetValue(*store, key, value.GetData(), static_cast<LONG>(value.GetLength()), pending, &added);
    if (status != DAL_OK) return status;
    if (added && !pending && owner != nullptr) {
        if (int written = owner->OnFieldValueKeyAdded(*m_pSchema, m_nId); written != DAL_OK) {
            // The definition file does not name the key: take the value back so
            // that nothing is reported stored that a reopen would not find.
            const auto it = m_values.Committed().find(key);
            const LONG id = it->second;
            m_values.Committed().erase(it);
            store->Delete(id);
            store->ClearError();
            return written;
        }
    }
    m_nState |= DBF_FIELD_STATE_VALUE_CHANGED;
    return DAL_OK;
}

int CDbfFieldDefinition::HasValue(uint32_t key) {
    if (m_values.Find(key) == 0) return 0;
    CBlobStore* store = Store();
    return store && m_values.HasValue(*store, key) ? 1 : 0;
}

DALStatus CDbfFieldDefinition::CommitValues(CBlobStore* store) {
    if (m_pendingList.GetLength() != 0) {
        m_committedList = m_pendingList;
        m_pendingList.SetLength(0);
        if (m_pSchema) m_pSchema->NoteChange(SCHEMA_CHANGE_DEFINITION);
    }
    if (m_values.Pending().empty()) return DAL_OK;
    if (!store) return DAL_ERROR;
    if (m_pSchema) m_pSchema->NoteChange(SCHEMA_CHANGE_DEFINITION);
    return m_values.CommitPending(*store);
}

void CDbfFieldDefinition::DeleteAllValueBlobs(CBlobStore* store) {
    if (store) {
        // Each blob is tried; one that cannot be deleted is only left unreachable.
        for (const auto& [key, id] : m_values.Committed()) store->Delete(id);
        for (const auto& [key, id] : m_values.Pending()) store->Delete(id);
    }
    m_values.Clear();
}

void CDbfFieldDefinition::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int>(m_nId) << static_cast<int>(m_nPosition) << m_strEngineName
           << static_cast<unsigned>(m_nType) << m_strLabel << static_cast<int>(m_nLength)
           << static_cast<int>(m_nDecimals) << static_cast<unsigned>(m_nFlags);
        m_committedList.Serialize(ar);
        m_values.Serialize(ar);
    } else {
        int id = 0, position = 0, length = 0, decimals = 0;
        unsigned type = 0, flags = 0;
        ar >> id >> position >> m_strEngineName >> type >> m_strLabel >> length >> decimals >> flags;
        m_nId = id;
        m_nPosition = position;
        m_nType = type;
        m_nLength = length;
        m_nDecimals = decimals;
        m_nFlags = flags;
        m_committedList.Serialize(ar);
        m_values.Serialize(ar);
    }
    m_nState = 0;
}
