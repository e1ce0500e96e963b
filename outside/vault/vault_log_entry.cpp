// Transaction-log entries.
#include "outside/vault/vault_log_entry.h"

void CVaultLogEntry::Clear() { *this = CVaultLogEntry(); }

void CVaultLogEntry::SetCode(int code, CBedrockTime time) {
    Clear();
    m_nCode = code;
    m_time = time;
}

void CVaultLogEntry::SetCode1(int code, CBedrockTime time, const CVaultId* recordId) {
    SetCode(code, time);
    if (recordId) m_recordId = *recordId;
}

void CVaultLogEntry::SetCode2(int code, CBedrockTime time, const CVaultId* recordId, const CVaultId* secondId) {
    SetCode1(code, time, recordId);
    if (secondId) m_secondId = *secondId;
}

void CVaultLogEntry::SetCode3(int code, CBedrockTime time, const CVaultId* recordId, const CVaultId* secondId,
                              const CBedrockDateTime& dateTime) {
    SetCode2(code, time, recordId, secondId);
    m_dateTime = dateTime;
}

void CVaultLogEntry::SetCodeId(int code, CBedrockTime time, const CVaultId* recordId, int32_t fieldId) {
    SetCode1(code, time, recordId);
    m_nFieldId = fieldId;
}

bool CVaultLogEntry::operator==(const CVaultLogEntry& other) const {
    return m_nCode == other.m_nCode && m_time == other.m_time && m_recordId == other.m_recordId &&
           m_secondId == other.m_secondId && m_nFieldId == other.m_nFieldId && m_dateTime == other.m_dateTime &&
           m_nNumber == other.m_nNumber && m_nFlag == other.m_nFlag && m_strText == other.m_strText;
}
