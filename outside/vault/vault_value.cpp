// Field values: members, references to caller-owned objects and conversions.
#include "outside/vault/vault_value.h"

#include <cstdio>
#include <cstring>

namespace {

// Holds one field value as a type code with a separate member for each kind of data, and converts
// between kinds when the value is read. Text, bytes, ids and phone numbers can instead live in an
// object the caller owns, reached through an untyped pointer with a kind tag beside it; the
// accessors follow the pointer when the tag matches and use the own member otherwise. Methods that
// store a value drop such a reference first, so they write the own member and leave the caller's
// object alone. Converting getters return 1 on success, or reset the output and return 0 when the
// type has no conversion.
bool IsTextType(uint32_t valueType) { return valueType == VAL_CHARACTER || valueType == VAL_NUMERIC; }

}  // namespace

CVaultValue& CVaultValue::operator=(const CVaultValue& other) {
    if (this == &other) return *this;
    m_nType = other.m_nType;
    m_nRefKind = other.m_nRefKind;
    // The pointer is copied, not its target, so both values then read and write the same
    // caller-owned object, which has to outlive them both.
    m_pRef = other.m_pRef;
    m_strText = other.m_strText;
    m_nNumber = other.m_nNumber;
    m_dateTime = other.m_dateTime;
    m_buffer = other.m_buffer;
    m_id = other.m_id;
    m_phone = other.m_phone;
    return *this;
}

// Drops the reference without touching the object behind it, so a caller's text or buffer keeps
// its content while the own members go back to empty.
void CVaultValue::Clear() {
    m_nType = 0;
    ClearRef();
    m_strText.Empty();
    m_nNumber = 0;
    m_dateTime = CBedrockDateTime();
    m_buffer.SetLength(0);
    m_id.SetNull();
    m_phone = CBedrockPhone();
}

// Null becomes VAULT_REF_NONE, so a tag other than that goes with a usable pointer. The value type
// is not changed here; the converting getters look at the text only if the type calls for it.
void CVaultValue::SetTextRef(CString* text) {
    m_nRefKind = text ? VAULT_REF_TEXT : VAULT_REF_NONE;
    m_pRef = text;
}

// There is one tag and one pointer, so setting this reference replaces a text, id or phone
// reference set earlier.
void CVaultValue::SetBufferRef(CBedrockBuffer* buffer) {
    m_nRefKind = buffer ? VAULT_REF_BUFFER : VAULT_REF_NONE;
    m_pRef = buffer;
}

void CVaultValue::SetIdRef(CVaultId* id) {
    m_nRefKind = id ? VAULT_REF_ID : VAULT_REF_NONE;
    m_pRef = id;
}

void CVaultValue::SetPhoneRef(CBedrockPhone* phone) {
    m_nRefKind = phone ? VAULT_REF_PHONE : VAULT_REF_NONE;
    m_pRef = phone;
}

void CVaultValue::ClearRef() {
    m_nRefKind = VAULT_REF_NONE;
    m_pRef = nullptr;
}

// The tag is tested before the cast because the pointer carries no type of its own. A reference of
// another kind is ignored and the own member is used. Unlike GetNumberForWrite, this leaves the
// value type as it was.
CString& CVaultValue::GetTextForWrite() {
    return m_nRefKind == VAULT_REF_TEXT ? *static_cast<CString*>(m_pRef) : m_strText;
}

const CString& CVaultValue::GetTextRef() const {
    return m_nRefKind == VAULT_REF_TEXT ? *static_cast<const CString*>(m_pRef) : m_strText;
}

CBedrockBuffer& CVaultValue::GetBufferForWrite() {
    return m_nRefKind == VAULT_REF_BUFFER ? *static_cast<CBedrockBuffer*>(m_pRef) : m_buffer;
}

const CBedrockBuffer& CVaultValue::GetBufferRef() const {
    return m_nRefKind == VAULT_REF_BUFFER ? *static_cast<const CBedrockBuffer*>(m_pRef) : m_buffer;
}

CVaultId& CVaultValue::GetIdForWrite() { return m_nRefKind == VAULT_REF_ID ? *static_cast<CVaultId*>(m_pRef) : m_id; }

const CVaultId& CVaultValue::GetIdRef() const {
    return m_nRefKind == VAULT_REF_ID ? *static_cast<const CVaultId*>(m_pRef) : m_id;
}

CBedrockPhone& CVaultValue::GetPhoneForWrite() {
    return m_nRefKind == VAULT_REF_PHONE ? *static_cast<CBedrockPhone*>(m_pRef) : m_phone;
}

const CBedrockPhone& CVaultValue::GetPhoneRef() const {
    return m_nRefKind == VAULT_REF_PHONE ? *static_cast<const CBedrockPhone*>(m_pRef) : m_phone;
}

// Sets the type before the caller has written anything, so the number counts as the value from
// here on. Numbers have no reference kind, hence no tag to test.
int32_t& CVaultValue::GetNumberForWrite() {
    m_nType = VAL_TIMESTAMP;
    return m_nNumber;
}

CBedrockDateTime& CVaultValue::GetDateTimeForWrite() {
    m_nType = VAL_DATETIME;
    return m_dateTime;
}

// A date and time yields its date word only; the time is lost. Ids, phones and binary values take
// the default branch and give 0 with a result of 0.
int CVaultValue::GetLong(int32_t& out) const {
    switch (GetValueType()) {
        case VAL_CHARACTER:
        case VAL_NUMERIC: out = BedrockTextToLong(GetTextRef()); return 1;
        case VAL_TIMESTAMP: out = m_nNumber; return 1;
        case VAL_DATETIME: out = m_dateTime.GetDate(); return 1;
        default: out = 0; return 0;
    }
}

// Goes through a local that starts at 0, and GetLong also writes 0 for a type it cannot convert,
// so out is set in either case.
int CVaultValue::GetInt(int& out) const {
    int32_t value = 0;
    int converted = GetLong(value);
    out = value;
    return converted;
}

// VAL_DATETIME has no case here, so a date and time gives an empty text and 0.
int CVaultValue::GetString(CString& out) const {
    switch (GetValueType()) {
        case VAL_CHARACTER:
        case VAL_NUMERIC: out = GetTextRef(); return 1;
        case VAL_TIMESTAMP: out.Format("%d", m_nNumber); return 1;
        case VAL_UNIQUE_ID: out = GetIdRef().GetText(); return 1;
        case VAL_PHONE: out = GetPhoneRef().GetNumber(); return 1;
        case VAL_LARGE_BINARY:
        case VAL_BINARY: {
            const CBedrockBuffer& buffer = GetBufferRef();
            // Bytes up to the first zero: binary text fields hold a text's bytes.
            const char* bytes = reinterpret_cast<const char*>(buffer.GetData());
            // The length test comes first in the loop, so an empty buffer is not read and bytes
            // without a closing zero stop at the buffer's end. Bytes 'A', 'B', 0, 'C' give length
            // 2 and the text "AB".
            int length = 0;
            while (length < static_cast<int>(buffer.GetLength()) && bytes[length] != '\0') ++length;
            out = CString(bytes ? bytes : "", length);
            return 1;
        }
        default: out.Empty(); return 0;
    }
}

int CVaultValue::GetBuffer(CBedrockBuffer& out) const {
    switch (GetValueType()) {
        case VAL_LARGE_BINARY:
        case VAL_BINARY: out = GetBufferRef(); return 1;
        case VAL_CHARACTER:
        case VAL_NUMERIC: {
            const CString& text = GetTextRef();
            // The closing zero is not part of the data: "abc" becomes three bytes.
            out.SetData(static_cast<const char*>(text), static_cast<UINT>(text.GetLength()));
            return 1;
        }
        default: out.SetLength(0); return 0;
    }
}

int CVaultValue::GetId(CVaultId& out) const {
    switch (GetValueType()) {
        case VAL_UNIQUE_ID: out = GetIdRef(); return 1;
        case VAL_CHARACTER: out.SetKey(GetTextRef()); return 1;
        default: out.SetNull(); return 0;
    }
}

int CVaultValue::GetDateTime(CBedrockDateTime& out) const {
    if (GetValueType() == VAL_DATETIME) {
        out = m_dateTime;
        return 1;
    }
    out = CBedrockDateTime();
    return 0;
}

// Narrows the result to the part the field stores. VAL_DATE keeps the date with -1 as the time
// word, VAL_TIME keeps the time with 0 as the date word, and another field type gets both parts.
int CVaultValue::GetDateTimePart(CBedrockDateTime& out, uint32_t fieldType) const {
    if (!GetDateTime(out)) return 0;
    if (fieldType == VAL_DATE)
        out = CBedrockDateTime::FromWords(out.GetDate(), -1);
    else if (fieldType == VAL_TIME)
        out = CBedrockDateTime::FromWords(0, out.GetTime());
    return 1;
}

int CVaultValue::GetPhone(CBedrockPhone& out) const {
    switch (GetValueType()) {
        case VAL_PHONE: out = GetPhoneRef(); return 1;
        case VAL_CHARACTER: out.SetNumber(GetTextRef()); return 1;
        default: out = CBedrockPhone(); return 0;
    }
}

// For a text type the number is kept as decimal digits, so 42 is stored as "42" and m_nNumber
// keeps its old content.
void CVaultValue::SetNumber(int32_t number, uint32_t type) {
    ClearRef();
    m_nType = type;
    if (IsTextType(VaultValueType(type)))
        m_strText.Format("%d", number);
    else
        m_nNumber = number;
}

// A null pointer counts as length 0, which SetText turns into an empty text.
void CVaultValue::SetString(const char* text, uint32_t type) {
    SetText(text, text ? static_cast<int>(std::strlen(text)) : 0, type);
}

// A text given for a field of another value type becomes a value of that
// type, as a number does: the driver writes a field from the member of its
// type, so a text left only in the text member would be stored as empty.
void CVaultValue::SetText(const char* text, int length, uint32_t type) {
    ClearRef();
    m_nType = type;
    // The text is copied first and the conversions below read the copy, so null or a length of 0
    // or less converts as an empty text.
    m_strText = (text && length > 0) ? CString(text, length) : CString();
    switch (VaultValueType(type)) {
        case VAL_TIMESTAMP: m_nNumber = BedrockTextToLong(m_strText); break;
        case VAL_UNIQUE_ID: m_id.SetKey(m_strText); break;
        case VAL_PHONE: m_phone.SetNumber(m_strText); break;
        case VAL_LARGE_BINARY:
        case VAL_BINARY:
            m_buffer.SetData(static_cast<const char*>(m_strText), static_cast<UINT>(m_strText.GetLength()));
            break;
        default: break;
    }
}

void CVaultValue::SetBuffer(const void* data, int length, uint32_t type) {
    ClearRef();
    m_nType = type;
    // The sign is tested before the cast, since a negative int would turn into a huge UINT.
    if (data == nullptr || length <= 0)
        m_buffer.SetLength(0);
    else
        m_buffer.SetData(data, static_cast<UINT>(length));
}

// The buffer passed in may be the one referenced until now: ClearRef only forgets the pointer, so
// the object is still there to copy.
void CVaultValue::SetBuffer(const CBedrockBuffer& buffer, uint32_t type) {
    ClearRef();
    m_nType = type;
    m_buffer = buffer;
}

void CVaultValue::SetId(const CVaultId& id) {
    ClearRef();
    m_nType = VAL_UNIQUE_ID;
    m_id = id;
}

void CVaultValue::SetId(const char* idText) {
    ClearRef();
    m_nType = VAL_UNIQUE_ID;
    m_id.SetKey(idText);
}

void CVaultValue::SetDateTime(const CBedrockDateTime& dateTime, uint32_t type) {
    ClearRef();
    m_nType = type;
    m_dateTime = dateTime;
}

void CVaultValue::SetPhone(const CBedrockPhone& phone) {
    ClearRef();
    m_nType = VAL_PHONE;
    m_phone = phone;
}

void CVaultValue::SetPhone(const char* number) {
    ClearRef();
    m_nType = VAL_PHONE;
    m_phone.SetNumber(number);
}

// Type codes are compared first, so the text "5" and the number 5 are unequal. References are
// followed, which makes an owned and a referenced text with the same content equal.
bool CVaultValue::operator==(const CVaultValue& other) const {
    if (m_nType != other.m_nType) return false;
    switch (GetValueType()) {
        case VAL_CHARACTER:
        case VAL_NUMERIC: return GetTextRef() == other.GetTextRef();
        case VAL_TIMESTAMP: return m_nNumber == other.m_nNumber;
        case VAL_LARGE_BINARY:
        case VAL_BINARY: {
            const CBedrockBuffer& a = GetBufferRef();
            const CBedrockBuffer& b = other.GetBufferRef();
            // Lengths must agree before memcmp may read both buffers, and two empty buffers are
            // equal without their data pointers being used.
            return a.GetLength() == b.GetLength() &&
                   (a.GetLength() == 0 || std::memcmp(a.GetData(), b.GetData(), a.GetLength()) == 0);
        }
        case VAL_UNIQUE_ID: return GetIdRef() == other.GetIdRef();
        case VAL_PHONE: return GetPhoneRef() == other.GetPhoneRef();
        case VAL_DATETIME: return m_dateTime == other.m_dateTime;
        // Types without a case of their own, such as the 0 left by Clear, compare by number and
        // text together.
        default: return m_nNumber == other.m_nNumber && GetTextRef() == other.GetTextRef();
    }
}
