#pragma once
// Field values as they cross the driver interface, with their type word: the
// VAL_ value type in the low 16 bits, a subtype in the high 16.
//
// A value holds its own text, 32-bit number, date/time, bytes, id and phone. It
// may instead refer to a caller-owned object (kind 1 text, 2 buffer, 3 id, 4
// phone): the ...ForWrite accessors of that kind then give the referenced
// object, so a field read fills it, and the ...Ref accessors read from it.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"

enum : uint32_t {
    VAL_CHARACTER = 1,
    VAL_UPPERCASE = 0x10001,
    VAL_LOWERCASE = 0x20001,
    VAL_INITIAL_CAPS = 0x30001,
    VAL_URL = 0x40001,
    VAL_NUMERIC = 2,
    VAL_CURRENCY = 0x10002,
    VAL_TIMESTAMP = 3,
    VAL_LARGE_BINARY = 4,
    VAL_BINARY = 5,
    VAL_UNIQUE_ID = 6,
    VAL_PHONE = 7,
    VAL_DATETIME = 8,
    VAL_DATE = 0x10008,
    VAL_TIME = 0x20008,
};

// The value type (family) and the subtype of a type word.
constexpr uint32_t VaultValueType(uint32_t type) { return type & 0xFFFFu; }
constexpr uint32_t VaultSubtype(uint32_t type) { return type >> 16; }

// Record kinds (table codes); each is one bit so that sets of kinds fit a word.
enum {
    KIND_CONTACT = 1,
    KIND_ACTIVITY = 2,
    KIND_HISTORY = 4,
    KIND_EMAIL = 8,
    KIND_GROUP = 16,
};

// Kinds of caller-owned object a value may refer to.
enum {
    VAULT_REF_NONE = 0,
    VAULT_REF_TEXT = 1,
    VAULT_REF_BUFFER = 2,
    VAULT_REF_ID = 3,
    VAULT_REF_PHONE = 4,
};

class CVaultValue {
public:
    CVaultValue() = default;
    CVaultValue(const CVaultValue& other) { *this = other; }
    // Copies the type, every member and the reference (the referenced object is
    // shared, not copied).
    CVaultValue& operator=(const CVaultValue& other);

    uint32_t GetType() const { return m_nType; }
    void SetType(uint32_t type) { m_nType = type; }
    uint32_t GetValueType() const { return VaultValueType(m_nType); }

    // Empties every member, drops the reference and sets type 0.
    void Clear();

    // References to caller-owned objects.
    void SetTextRef(CString* text);
    void SetBufferRef(CBedrockBuffer* buffer);
    void SetIdRef(CVaultId* id);
    void SetPhoneRef(CBedrockPhone* phone);
    void ClearRef();
    int GetRefKind() const { return m_nRefKind; }

    // Storage a field read fills (the referenced object of that kind when there
    // is one), and the same storage to read from. The caller sets the type.
    CString& GetTextForWrite();
    const CString& GetTextRef() const;
    CBedrockBuffer& GetBufferForWrite();
    const CBedrockBuffer& GetBufferRef() const;
    CVaultId& GetIdForWrite();
    const CVaultId& GetIdRef() const;
    CBedrockPhone& GetPhoneForWrite();
    const CBedrockPhone& GetPhoneRef() const;
    // These two also set the type: VAL_TIMESTAMP and VAL_DATETIME.
    int32_t& GetNumberForWrite();
    const int32_t& GetNumberRef() const { return m_nNumber; }
    CBedrockDateTime& GetDateTimeForWrite();
    const CBedrockDateTime& GetDateTimeRef() const { return m_dateTime; }

    // Conversions to the caller's type; empty or zero when the value's type does
    // not convert. Each answers 1 when it converted, 0 when not.
    int GetInt(int& out) const;
    int GetLong(int32_t& out) const;
    int GetString(CString& out) const;
    int GetBuffer(CBedrockBuffer& out) const;
    int GetId(CVaultId& out) const;
    int GetDateTime(CBedrockDateTime& out) const;
    // The date/time reduced to what the field type keeps: VAL_DATE keeps the
    // date (no time), VAL_TIME the time (date 0), any other type both.
    int GetDateTimePart(CBedrockDateTime& out, uint32_t fieldType) const;
    int GetPhone(CBedrockPhone& out) const;

    // Builders. Each drops any reference, then sets the type and the member.
    // A number becomes text for character and numeric types (decimal), the
    // 32-bit number for every other type. A text also fills the member of a
    // time stamp, id, phone or binary type (its number, key, number text or
    // bytes), so a value built from text for such a field holds it.
    void SetNumber(int32_t number, uint32_t type = VAL_NUMERIC);
    void SetNumberRef(const int32_t& number, uint32_t type = VAL_NUMERIC) { SetNumber(number, type); }
    void SetString(const char* text, uint32_t type = VAL_CHARACTER);
    void SetText(const char* text, int length, uint32_t type = VAL_CHARACTER);
    void SetBuffer(const void* data, int length, uint32_t type = VAL_BINARY);
    void SetBuffer(const CBedrockBuffer& buffer, uint32_t type = VAL_BINARY);
    void SetId(const CVaultId& id);
    void SetId(const char* idText);
    void SetDateTime(const CBedrockDateTime& dateTime, uint32_t type = VAL_DATETIME);
    void SetPhone(const CBedrockPhone& phone);
    void SetPhone(const char* number);

    // Same type and the same member of that type (references read through).
    bool operator==(const CVaultValue& other) const;
    bool operator!=(const CVaultValue& other) const { return !(*this == other); }

private:
    uint32_t m_nType = 0;
    int m_nRefKind = VAULT_REF_NONE;
    void* m_pRef = nullptr;
    CString m_strText;
    int32_t m_nNumber = 0;
    CBedrockDateTime m_dateTime;
    CBedrockBuffer m_buffer;
    CVaultId m_id;
    CBedrockPhone m_phone;
};
