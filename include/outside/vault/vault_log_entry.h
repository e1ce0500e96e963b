#pragma once
// One change record of the transaction log: code (group x 10 + type), time,
// record id, second id, field id, date/time, number, flag word and a text.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"

class CVaultLogEntry {
public:
    CVaultLogEntry() = default;

    // Empties every member (code 0, time 0, null ids, empty date/time).
    void Clear();

    // Setters of the code with its time; each clears the members it does not set.
    void SetCode(int code, CBedrockTime time);
    void SetCode1(int code, CBedrockTime time, const CVaultId* recordId);
    void SetCode2(int code, CBedrockTime time, const CVaultId* recordId, const CVaultId* secondId);
    void SetCode3(int code, CBedrockTime time, const CVaultId* recordId, const CVaultId* secondId,
                  const CBedrockDateTime& dateTime);
    // The field id (or another 32-bit value) of a field change.
    void SetCodeId(int code, CBedrockTime time, const CVaultId* recordId, int32_t fieldId);

    // Member setters, for readers that fill an entry piece by piece.
    void SetRecordId(const CVaultId& id) { m_recordId = id; }
    void SetRecordId(const char* idText) { m_recordId.SetKey(idText); }
    void SetSecondId(const CVaultId& id) { m_secondId = id; }
    void SetSecondId(const char* idText) { m_secondId.SetKey(idText); }
    void SetFieldId(int32_t fieldId) { m_nFieldId = fieldId; }
    void SetDateTime(const CBedrockDateTime& dateTime) { m_dateTime = dateTime; }
    void SetNumber(int32_t number) { m_nNumber = number; }
    void SetFlag(uint32_t flag) { m_nFlag = flag; }
    void SetText(const char* text) { m_strText = text; }

    int GetCode() const { return m_nCode; }
    // group = code / 10 and type = code % 10, both truncated toward zero.
    int GetGroup() const { return m_nCode / 10; }
    int GetType() const { return m_nCode % 10; }
    CBedrockTime GetTime() const { return m_time; }
    const CVaultId& GetRecordId() const { return m_recordId; }
    // The second id.
    const CVaultId& GetId() const { return m_secondId; }
    // The second id and the date/time.
    void GetIdAndTime(CVaultId& secondId, CBedrockDateTime& dateTime) const {
        secondId = m_secondId;
        dateTime = m_dateTime;
    }
    int32_t GetFieldId() const { return m_nFieldId; }
    const CBedrockDateTime& GetDateTime() const { return m_dateTime; }
    int32_t GetNumber() const { return m_nNumber; }
    uint32_t GetFlag() const { return m_nFlag; }
    const CString& GetText() const { return m_strText; }

    bool operator==(const CVaultLogEntry& other) const;

private:
    int m_nCode = 0;
    CBedrockTime m_time;
    CVaultId m_recordId;
    CVaultId m_secondId;
    int32_t m_nFieldId = 0;
    CBedrockDateTime m_dateTime;
    int32_t m_nNumber = 0;
    uint32_t m_nFlag = 0;
    CString m_strText;
};
