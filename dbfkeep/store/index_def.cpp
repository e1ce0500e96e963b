#include "store/index_def.h"

#include <algorithm>

#include "store/schema.h"
#include "store/table_layout.h"
#include "xbase/index.h"

static_assert(DBF_KEY_VALUE_LIMIT == static_cast<int>(xbase::kMaxKeyLength), "the engine's key limit");

namespace {

const char kJoinPlus[] = "+";
const char kJoinSeparator[] = "-'\x1F'-";

}  // namespace

CDbfIndexDefinition::CDbfIndexDefinition(CDbfSchema* schema) : m_pSchema(schema) {}

bool CDbfIndexDefinition::MayChange() const {
    return m_pSchema && m_pSchema->IsOpen() && (m_nFlags & DBF_INDEX_USER) != 0;
}

void CDbfIndexDefinition::NoteChange(uint32_t kinds) {
    if (m_pSchema) m_pSchema->NoteChange(kinds);
    m_nState |= DBF_INDEX_STATE_CHANGED;
}

int CDbfIndexDefinition::SetName(const char* name) {
    if (!m_pSchema || !m_pSchema->IsOpen() || !(m_nFlags & DBF_INDEX_RENAME)) return DAL_BAD_STATE;
    m_strName = name ? name : "";
    NoteChange(SCHEMA_CHANGE_DEFINITION);
    return DAL_OK;
}

int CDbfIndexDefinition::SetFlags(uint32_t flags) {
    m_nFlags = flags;
    NoteChange(SCHEMA_CHANGE_DEFINITION);
    return DAL_OK;
}

int CDbfIndexDefinition::SetNumber(int32_t number) {
    if (!MayChange()) return DAL_BAD_STATE;
    m_nNumber = number;
    NoteChange(SCHEMA_CHANGE_INDEXES);
    return DAL_OK;
}

int CDbfIndexDefinition::SetTagName(const char* tagName) {
    if (!MayChange()) return DAL_BAD_STATE;
    m_strTagName = tagName ? tagName : "";
    NoteChange(SCHEMA_CHANGE_INDEXES);
    return DAL_OK;
}

int CDbfIndexDefinition::SetFilter(const char* filter) {
    if (!MayChange()) return DAL_BAD_STATE;
    m_strFilter = filter && *filter ? filter : DBF_USER_TAG_FILTER;
    NoteChange(SCHEMA_CHANGE_INDEXES);
    return DAL_OK;
}

int CDbfIndexDefinition::SetKeyExpression(const char* expression, const CVaultFieldList& keyFields) {
    if (!MayChange()) return DAL_BAD_STATE;
    m_strKeyExpression = expression ? expression : "";
    m_keyFields.RemoveAll();
    for (int32_t id : keyFields)
        if (id != 0) m_keyFields.Add(id);
    NoteChange(SCHEMA_CHANGE_INDEXES);
    return DAL_OK;
}

int CDbfIndexDefinition::BuildKey(const CVaultFieldList& keyFields, int joinMode) {
    if (!MayChange()) return DAL_BAD_STATE;
    if (keyFields.IsEmpty()) return DAL_BAD_DEFINITION;
    const char* join = joinMode == DBF_KEY_JOIN_SEPARATOR ? kJoinSeparator : kJoinPlus;
    const int joinValueLength = joinMode == DBF_KEY_JOIN_SEPARATOR ? 1 : 0;  // the separator character

    CString key;
    CVaultFieldList ids;
    int keyLength = 0;  // bytes of the key value the engine will build
    for (int32_t id : keyFields) {
        CDbfFieldDefinition* field = m_pSchema->FindField(id);
        if (!field) return DAL_BAD_DEFINITION;
        const int fieldPart = std::min<int32_t>(field->GetLength(), DBF_KEY_CHARACTER_PART);
        if (key.GetLength() + fieldPart > DBF_KEY_TEXT_LIMIT) return DAL_TOO_LONG;

        const CString& name = field->EngineName();
        CString part;
        int partLength = 0;
        switch (field->GetType() & 0xFFFF) {
            case 1:
                part = "UPPER(SUBSTR(" + name + ",1,75))";
                partLength = std::min<int32_t>(field->GetLength(), DBF_KEY_CHARACTER_PART);
                break;
            case 2:
                part = "STR(" + name + ",12,0)";
                partLength = 12;
                break;
            case 3:
            case 6:
            case 8:
                part = name;
                partLength = field->GetLength();
                break;
            case 7:
                part = "SUBSTR(" + name + ",1,19)";
                partLength = std::min<int32_t>(field->GetLength(), DBF_PHONE_KEY_LENGTH);
                break;
            default:  // binary data cannot be keyed
                return DAL_BAD_FIELD_NAME;
        }
        if (partLength < 0) partLength = 0;
        const int withJoin = keyLength + (key.IsEmpty() ? 0 : joinValueLength) + partLength;
        // The engine refuses keys over its limit; refuse the fields here instead.
        if (withJoin > DBF_KEY_VALUE_LIMIT) return DAL_TOO_LONG;
        keyLength = withJoin;

        ids.Add(id);
        if (!key.IsEmpty()) key += join;
        key += part;
    }
    m_strKeyExpression = key;
    m_keyFields = ids;
    NoteChange(SCHEMA_CHANGE_INDEXES);
    return DAL_OK;
}

void CDbfIndexDefinition::InitSystem(int32_t number, const char* tagName, const char* name,
                                     const CVaultFieldList& keyFields, const char* expression, const char* filter) {
    m_nNumber = number;
    m_strTagName = tagName ? tagName : "";
    m_strName = name ? name : "";
    m_keyFields.RemoveAll();
    for (int32_t id : keyFields)
        if (id != 0) m_keyFields.Add(id);
    m_strKeyExpression = expression ? expression : "";
    m_strFilter = filter && *filter ? filter : DBF_USER_TAG_FILTER;
    m_nFlags = 0;
}

void CDbfIndexDefinition::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int>(m_nNumber) << static_cast<unsigned>(m_nFlags) << static_cast<int>(m_nDuplicate)
           << m_strTagName << m_strName << static_cast<int>(m_keyFields.GetSize());
        for (int32_t id : m_keyFields) ar << static_cast<int>(id);
        ar << m_strKeyExpression << m_strFilter;
    } else {
        int number = 0, duplicate = 0, count = 0;
        unsigned flags = 0;
        ar >> number >> flags >> duplicate >> m_strTagName >> m_strName >> count;
        m_nNumber = number;
        m_nFlags = flags;
        m_nDuplicate = duplicate;
        m_keyFields.RemoveAll();
        // Read one by one: a damaged count ends at the end of the data.
        for (int i = 0; i < count; ++i) {
            int id = 0;
            ar >> id;
            m_keyFields.Add(id);
        }
        ar >> m_strKeyExpression >> m_strFilter;
    }
    m_nState = 0;
}
