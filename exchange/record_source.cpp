/*
 * Reads record fields by id and converts them to ids, numbers, text or a requested value type. The
 * conversions in CRecordSource rest on GetValue and GetId. CIncomingRecordView translates the
 * field id and hands the call on to the source it holds, while CDalRecordSource reads a database
 * record and works out the user name of a contact. GetValue answers 0 for success, but the other
 * calls answer 1 for success and 0 for failure, so the results must not be mixed up.
 */
#include "exchange/record_source.h"

#include "exchange/item_tags.h"
#include "strata/strata.h"

int CRecordSource::GetOwnId(CVaultId& out) { return GetId(FLD_UNIQUE_ID, out); }

// The result of the read is dropped; a caller that must notice a failed read uses GetOwnId.
CRecordSource::operator CVaultId() {
    CVaultId id(0);
    (void)GetId(FLD_UNIQUE_ID, id);
    return id;
}

int CRecordSource::GetValueAs(int32_t fieldId, CVaultValue& target, uint32_t type) {
    if (GetValue(fieldId, target) != 0) return 0;
    const uint32_t read = target.GetValueType();
    // Type 0 asks for the value as it was read. Otherwise only the part given by VaultValueType is
    // compared, while the setters below receive the whole type.
    if (type == 0 || VaultValueType(type) == read) return 1;
    // A separate value, because target is still being read while the new one is built.
    CVaultValue rebuilt;
    switch (read) {
        case VAL_CHARACTER:
        case VAL_NUMERIC: rebuilt.SetString(target.GetTextRef().GetString(), type); break;
        case VAL_TIMESTAMP: rebuilt.SetNumber(target.GetNumberRef(), type); break;
        case VAL_LARGE_BINARY:
        case VAL_BINARY: rebuilt.SetBuffer(target.GetBufferRef(), type); break;
        case VAL_UNIQUE_ID:
            // SetId and SetPhone take no type here, so it is set in a second step.
            rebuilt.SetId(target.GetIdRef());
            rebuilt.SetType(type);
            break;
        case VAL_PHONE:
            rebuilt.SetPhone(target.GetPhoneRef());
            rebuilt.SetType(type);
            break;
        case VAL_DATETIME: rebuilt.SetDateTime(target.GetDateTimeRef(), type); break;
        default: break;  // nothing to carry over
    }
    target = rebuilt;
    return 1;
}

int CRecordSource::GetFieldText(int32_t fieldId, CString& out, uint32_t type) {
    CVaultValue value;
    if (GetValue(fieldId, value) != 0) return 0;
    (void)value.GetString(out);
    // The type asked for decides, not the type stored. Text such as "123|4" becomes "123", and
    // text without a bar stays whole.
    if (VaultValueType(type) == VAL_PHONE) {
        const int bar = out.Find('|');
        if (bar >= 0) out = out.Left(bar);
    }
    return 1;
}

int32_t CIncomingRecordView::Translate(int32_t fieldId) const {
    uint32_t mapped = 0;
    // A field without a mapping keeps its own id.
    if (m_pFieldMap && m_pFieldMap->Lookup(fieldId, mapped)) return static_cast<int32_t>(mapped);
    return fieldId;
}

int CIncomingRecordView::GetValue(int32_t fieldId, CVaultValue& out) {
    // Not 0, which callers of GetValue take as success.
    if (!m_pSource) return DAL_ABSENT;
    return m_pSource->GetValue(Translate(fieldId), out);
}

int CIncomingRecordView::GetInt(int32_t fieldId, long& out) {
    return m_pSource ? m_pSource->GetInt(Translate(fieldId), out) : 0;
}

int CIncomingRecordView::GetId(int32_t fieldId, CVaultId& out) {
    return m_pSource ? m_pSource->GetId(Translate(fieldId), out) : 0;
}

// Only the source id is translated; the target id is used as given.
int CIncomingRecordView::CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) {
    return m_pSource ? m_pSource->CopyField(Translate(sourceFieldId), record, targetFieldId) : 0;
}

int CDalRecordSource::GetValue(int32_t fieldId, CVaultValue& out) {
    if (!m_pRecord) return -1;
    // For a contact this tag is looked up through the owner id and the database's users. If the
    // owner, the database or the user is missing, the answer is -1 and out is not set.
    if (fieldId == TAG_USER_NAME && m_pRecord->GetKind() == KIND_CONTACT) {
        CVaultValue owner;
        CVaultId ownerId;
        if (m_pRecord->GetFieldValue(FLD_OWNER, owner) < 0 || !owner.GetId(ownerId)) return -1;
        CDalDatabase* db = m_pRecord->GetOwnerDatabase();
        CDalUsers* users = db ? db->GetUsers() : nullptr;
        CDalUser* user = users ? users->GetUserById(ownerId.GetText()) : nullptr;
        if (!user) return -1;
        out.SetString(user->GetName());
        return 0;
    }
    return m_pRecord->GetFieldValue(fieldId, out);
}

int CDalRecordSource::GetInt(int32_t fieldId, long& out) {
    // m_scratch is overwritten by GetInt, GetId and CopyField alike, so nothing may rely on it
    // between calls.
    if (GetValue(fieldId, m_scratch) < 0) return 0;
    int32_t value = 0;
    if (!m_scratch.GetLong(value)) return 0;
    out = value;
    return 1;
}

int CDalRecordSource::GetId(int32_t fieldId, CVaultId& out) {
    if (GetValue(fieldId, m_scratch) < 0) return 0;
    return m_scratch.GetId(out) ? 1 : 0;
}

// Only sets the field; opening and saving the edit of the target record is left to the caller.
int CDalRecordSource::CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) {
    if (GetValue(sourceFieldId, m_scratch) < 0) return 0;
    return record.SetField(targetFieldId, m_scratch) >= 0 ? 1 : 0;
}
