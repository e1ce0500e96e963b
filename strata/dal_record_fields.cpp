// Typed field access of the record base: plain values in and out of the
// record's value buffer, pointing it at the caller's object where the types
// agree, and the texts of fields that hold ids or codes.
#include "strata/dal_callback.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_fielddef.h"
#include "strata/dal_formatter.h"
#include "strata/dal_record.h"
#include "strata/dal_strings.h"
#include "strata/dal_tabledef.h"
#include "strata/dal_text.h"

#include "strata/dal_users.h"

namespace {

// The value buffer refers to nothing once a typed operation returns.
class RefScope {
public:
    explicit RefScope(CVaultValue& value) : value_(value) {}
    // Runs on each way out of the method, after the return status has been computed. Without it
    // m_value would keep a pointer to a caller's argument or to a local that is about to be
    // destroyed.
    ~RefScope() { value_.ClearRef(); }
    RefScope(const RefScope&) = delete;
    RefScope& operator=(const RefScope&) = delete;

private:
    CVaultValue& value_;
};

}  // namespace

// ------------------------------------------------------------------ reads

int CDalRecord::GetField(int32_t id, CBedrockPhone& out) {
    m_value.Clear();
    const int status = GetFieldValue(id, m_value);
    // The caller's phone is assigned only on status 0, so this method leaves it as it was when the
    // read fails.
    if (status == 0) m_value.GetPhone(out);
    return status;
}

// The status of the read is dropped and the number alone comes back. Callers that must tell a
// failed read from a stored 0 need one of the overloads with an out parameter.
int CDalRecord::GetField(int32_t id) {
    m_value.Clear();
    (void)GetFieldValue(id, m_value);
    int number = 0;
    m_value.GetInt(number);
    return number;
}

// Binds the caller's id as the storage of m_value before reading, so a field of type VAL_UNIQUE_ID
// can arrive in out without a conversion. The type check afterwards catches fields that came back
// as something else.
int CDalRecord::GetField(int32_t id, CVaultId& out) {
    RefScope scope(m_value);
    m_value.Clear();
    m_value.SetIdRef(&out);
    m_value.SetType(VAL_UNIQUE_ID);
    const int status = GetFieldValue(id, m_value);
    if (status == 0 && m_value.GetValueType() != VAL_UNIQUE_ID) {
        // The conversion works on a copy cut loose from out, because m_value still refers to the
        // very object that GetId is about to write.
        CVaultValue copy(m_value);
        copy.ClearRef();
        copy.GetId(out);
    }
    return status;
}

int CDalRecord::GetField(int32_t id, CBedrockBuffer& out) {
    RefScope scope(m_value);
    m_value.Clear();
    m_value.SetBufferRef(&out);
    m_value.SetType(VAL_LARGE_BINARY);
    const int status = GetFieldValue(id, m_value);
    const uint32_t type = m_value.GetValueType();
    // Both binary types count as already delivered through the bound buffer; other types go
    // through a detached copy, as for ids.
    if (status == 0 && type != VAL_LARGE_BINARY && type != VAL_BINARY) {
        CVaultValue copy(m_value);
        copy.ClearRef();
        copy.GetBuffer(out);
    }
    return status;
}

int CDalRecord::GetField(int32_t id, long& out) {
    m_value.Clear();
    const int status = GetFieldValue(id, m_value);
    if (status == 0) {
        // The number passes through 32 bits even where long is wider, and out is assigned only
        // after a successful read.
        int32_t number = 0;
        if (m_value.GetValueType() == VAL_TIMESTAMP) number = m_value.GetNumberRef();
        m_value.GetLong(number);
        out = number;
    }
    return status;
}

int CDalRecord::GetField(int32_t id, CBedrockDateTime& out) {
    m_value.Clear();
    const int status = GetFieldValue(id, m_value);
    if (status == 0) {
        // A stored date-time is taken as it stands; other types are converted by GetDateTime.
        if (m_value.GetValueType() == VAL_DATETIME)
            out = m_value.GetDateTimeRef();
        else
            m_value.GetDateTime(out);
    }
    return status;
}

// With display set, the text comes from the first source that can give it: the caller's formatter,
// the field's own formatter, then the database's host. If none does, or the formatted read fails,
// the plain read at the end supplies both the text and the status.
int CDalRecord::GetField(int32_t id, CString& out, BOOL display, CDalValueFormatter* formatter) {
    if (display) {
        if (!formatter) {
            CDalTableDef* def = GetTableDef();
            CDalFieldDef* field = def ? def->GetFieldDef(id) : nullptr;
            // Reached only without a caller's formatter. A field the table lacks, such as 777 in
            // the tests, is refused here before the record is read.
            if (!field) return DAL_BAD_DEFINITION;
            formatter = field->GetFormatter();
        }
        m_value.Clear();
        if (GetFieldValue(id, m_value) == 0) {
            if (formatter) {
                formatter->Convert(m_value, out);
                return 0;
            }
            CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
            // The driver's host may be of another class, in which case the cast gives null and the
            // plain text is used.
            auto* host = driver ? dynamic_cast<CDalCallback*>(driver->GetHost()) : nullptr;
            if (host && host->ConvertValue(m_value, out)) return 0;
        }
    }
    RefScope scope(m_value);
    m_value.Clear();
    m_value.SetTextRef(&out);
    m_value.SetType(VAL_CHARACTER);
    const int status = GetFieldValue(id, m_value);
    const uint32_t type = m_value.GetValueType();
    // VAL_NUMERIC is accepted as text without conversion, which matches the generic SetField,
    // where numeric fields are written as text.
    if (status == 0 && type != VAL_CHARACTER && type != VAL_NUMERIC) {
        CVaultValue copy(m_value);
        copy.ClearRef();
        copy.GetString(out);
    }
    return status;
}

// ------------------------------------------------------------------ writes

int CDalRecord::SetField(int32_t id, const CBedrockPhone& phone) {
    RefScope scope(m_value);
    m_value.Clear();
    const int type = GetFieldType(id);
    if (VaultValueType(static_cast<uint32_t>(type)) == VAL_PHONE) {
        // The cast only lets the buffer point at the caller's const object instead of copying it;
        // scope drops that pointer before the method returns.
        m_value.SetPhoneRef(const_cast<CBedrockPhone*>(&phone));
        m_value.SetType(static_cast<uint32_t>(type));
    } else {
        m_value.SetPhone(phone);
        m_value.SetType(static_cast<uint32_t>(type));
    }
    return SetFieldValue(id, m_value);
}

int CDalRecord::SetField(int32_t id, int number) {
    m_value.Clear();
    // Handing over the field's type lets a number go into a field of another kind: 9000 written to
    // the text field FLD_CONTACT_ZIP reads back as "9000".
    m_value.SetNumber(number, static_cast<uint32_t>(GetFieldType(id)));
    return SetFieldValue(id, m_value);
}

int CDalRecord::SetField(int32_t id, const CVaultId& recordId) {
    RefScope scope(m_value);
    m_value.Clear();
    const uint32_t type = static_cast<uint32_t>(GetFieldType(id));
    if (VaultValueType(type) == VAL_UNIQUE_ID) {
        m_value.SetIdRef(const_cast<CVaultId*>(&recordId));
        m_value.SetType(type);
    } else {
        m_value.SetId(recordId);
    }
    return SetFieldValue(id, m_value);
}

int CDalRecord::SetField(int32_t id, const CBedrockBuffer& buffer) {
    RefScope scope(m_value);
    m_value.Clear();
    const uint32_t type = static_cast<uint32_t>(GetFieldType(id));
    // The reduced type only decides whether the buffer can be bound; the full type from
    // GetFieldType is what goes into m_value.
    if (VaultValueType(type) == VAL_LARGE_BINARY || VaultValueType(type) == VAL_BINARY) {
        m_value.SetBufferRef(const_cast<CBedrockBuffer*>(&buffer));
        m_value.SetType(type);
    } else {
        m_value.SetBuffer(buffer, type);
    }
    return SetFieldValue(id, m_value);
}

int CDalRecord::SetField(int32_t id, const long& number) {
    m_value.Clear();
    const uint32_t type = static_cast<uint32_t>(GetFieldType(id));
    if (VaultValueType(type) == VAL_TIMESTAMP) {
        // Numbers are stored as int32_t, so only values within that range are kept unchanged.
        m_value.GetNumberForWrite() = static_cast<int32_t>(number);
        m_value.SetType(type);
    } else {
        m_value.SetNumberRef(static_cast<int32_t>(number), type);
    }
    return SetFieldValue(id, m_value);
}

int CDalRecord::SetField(int32_t id, const CBedrockDateTime& dateTime) {
    m_value.Clear();
    const uint32_t type = static_cast<uint32_t>(GetFieldType(id));
    if (VaultValueType(type) == VAL_DATETIME) {
        m_value.GetDateTimeForWrite() = dateTime;
        m_value.SetType(type);
    } else {
        m_value.SetDateTime(dateTime, type);
    }
    return SetFieldValue(id, m_value);
}

int CDalRecord::SetField(int32_t id, const CString& text) {
    RefScope scope(m_value);
    m_value.Clear();
    const uint32_t type = static_cast<uint32_t>(GetFieldType(id));
    if (VaultValueType(type) == VAL_CHARACTER) {
        m_value.SetTextRef(const_cast<CString*>(&text));
        m_value.SetType(type);
    } else {
        m_value.SetString(text, type);
    }
    return SetFieldValue(id, m_value);
}

// The field's type decides how the bytes are read: binary fields take them as a buffer, the rest
// as text of exactly length characters. "Gentbrugge" with length 4 is stored as "Gent", so the
// data needs no terminator.
int CDalRecord::SetField(int32_t id, const void* data, int length) {
    const uint32_t type = VaultValueType(static_cast<uint32_t>(GetFieldType(id)));
    if (type == VAL_LARGE_BINARY || type == VAL_BINARY) {
        CBedrockBuffer buffer(data, static_cast<UINT>(length));
        return SetField(id, buffer);
    }
    CString text(static_cast<const char*>(data), length);
    return SetField(id, text);
}

// A null pointer writes an empty text.
int CDalRecord::SetField(int32_t id, const char* text) { return SetField(id, CString(text ? text : "")); }

// Extracts a local of the field's own type and passes it to the matching overload, which looks the
// type up again and does the write. Those locals may be bound by reference, as the overload
// releases them before they go out of scope.
int CDalRecord::SetField(int32_t id, const CVaultValue& value) {
    const uint32_t fieldType = static_cast<uint32_t>(GetFieldType(id));
    switch (VaultValueType(fieldType)) {
        case VAL_CHARACTER:
        case VAL_NUMERIC: {
            CString text;
            value.GetString(text);
            return SetField(id, text);
        }
        case VAL_TIMESTAMP: {
            int32_t number = 0;
            value.GetLong(number);
            // The variable must be a long: an int32_t would select the int overload and miss the
            // timestamp branch of the long one.
            const long wide = number;
            return SetField(id, wide);
        }
        case VAL_LARGE_BINARY:
        case VAL_BINARY: {
            CBedrockBuffer buffer;
            value.GetBuffer(buffer);
            return SetField(id, buffer);
        }
        case VAL_UNIQUE_ID: {
            CVaultId recordId;
            value.GetId(recordId);
            return SetField(id, recordId);
        }
        case VAL_PHONE: {
            CBedrockPhone phone;
            value.GetPhone(phone);
            return SetField(id, phone);
        }
        case VAL_DATETIME: {
            CBedrockDateTime dateTime;
            // Takes the full field type rather than the reduced one used by the switch.
            value.GetDateTimePart(dateTime, fieldType);
            return SetField(id, dateTime);
        }
        // Types without a case are refused before SetFieldValue is called, so nothing is marked as
        // changed. The tests expect this answer for the unknown field 777.
        default: return DAL_FAILED;
    }
}

// ------------------------------------------------------------------ texts of ids and codes

BOOL CDalRecord::GetContactName(int32_t id, CString& out) {
    // The status of the read is not checked; what counts is whether an id arrived and opens a
    // contact.
    CVaultId other;
    GetField(id, other);
    if (!other.IsNull()) {
        CDalTableRecord contact(m_pDatabase, KIND_CONTACT);
        if (contact.Init(other.GetText(), nullptr, nullptr) == 0) {
            // The name is read as plain text, without formatters. The answer 1 means that the
            // contact record was opened.
            contact.GetField(FLD_CONTACT_NAME, out, FALSE, nullptr);
            return 1;
        }
    }
    out.Empty();
    return 0;
}

// Works like GetContactName, but opens the id as a KIND_GROUP record; a null id or a failed open
// empties out and answers 0.
BOOL CDalRecord::GetGroupName(int32_t id, CString& out) {
    CVaultId other;
    GetField(id, other);
    if (!other.IsNull()) {
        CDalTableRecord group(m_pDatabase, KIND_GROUP);
        if (group.Init(other.GetText(), nullptr, nullptr) == 0) {
            group.GetField(FLD_GROUP_NAME, out, FALSE, nullptr);
            return 1;
        }
    }
    out.Empty();
    return 0;
}

BOOL CDalRecord::GetUserName(int32_t id, CString& out) {
    CVaultId user;
    GetField(id, user);
    CDalUsers* users = m_pDatabase ? m_pDatabase->GetUsers() : nullptr;
    // Users are looked up by id in the database's user list, not by opening a record. Without a
    // database or a user list the result is the same as for an id nobody has.
    if (CDalUser* found = users ? users->GetUserById(user.GetText()) : nullptr) {
        out = found->GetName();
        return 1;
    }
    // Unlike the contact and group lookups, a miss leaves a readable placeholder in out, so
    // callers must test the return value and not whether the text is empty.
    out = DalLoadString(IDS_DAL_UNKNOWN_USER);
    return 0;
}

BOOL CDalRecord::GetAccessText(int32_t id, CString& out) {
    // The field is read through the overload that returns a plain number, so no read status
    // reaches the caller and the answer is always 1.
    out = CDalText::GetAccessText(GetField(id));
    return 1;
}
