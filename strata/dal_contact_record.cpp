// The contact record the users' own-record steps work on.
#include "strata/dal_contact_record.h"

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_value.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"

namespace {

// Cursor status bit: the record is being edited.
constexpr uint32_t kCursorEditing = 0x04;

}  // namespace

CContactRecord::CContactRecord(CDalDatabase* database) : m_pDatabase(database) {}

CContactRecord::~CContactRecord() { (void)EndCursor(); }

BOOL CContactRecord::Valid() const { return m_pCursor != nullptr; }

int CContactRecord::EndCursor() {
    if (!m_pCursor) return 0;
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    int status = driver ? driver->ReleaseContactCursor(m_pCursor) : DAL_NONE;
    if (status == 0) {
        m_pCursor = nullptr;
        m_bNew = false;
        m_changed.clear();
    }
    return status;
}

int CContactRecord::Init() {
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!driver) return SetStatus(DAL_NONE);
    CVaultContactCursor* cursor = nullptr;
    int status = driver->NewContactCursor(&cursor);
    if (status == 0 && cursor) {
        status = EndCursor();
        if (status != 0) {
            driver->ReleaseContactCursor(cursor);
        } else {
            m_pCursor = cursor;
            m_bNew = true;
        }
    }
    return SetStatus(status);
}

int CContactRecord::Init(const char* idText) {
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!driver) return SetStatus(DAL_NONE);
    CVaultContactCursor* cursor = nullptr;
    int status = driver->OpenContactCursorById(&cursor, idText, nullptr, nullptr);
    if (status == 0 && cursor) {
        status = EndCursor();
        if (status != 0)
            driver->ReleaseContactCursor(cursor);
        else
            m_pCursor = cursor;
    }
    return SetStatus(status);
}

int CContactRecord::Edit() {
    if (!m_pCursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    int status = m_pCursor->Edit();
    if (status == 0) m_changed.clear();
    return SetStatus(status);
}

BOOL CContactRecord::IsEditing() const { return m_pCursor && (m_pCursor->GetStatus() & kCursorEditing) != 0; }

int CContactRecord::EndEdit(BOOL save) {
    if (!m_pCursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    const bool wasNew = m_bNew;
    if (save) {
        CBedrockTime now = BedrockGetCurrentTime();
        CVaultValue value;
        if (m_bNew && !m_changed.count(FLD_CTIME)) {
            value.GetNumberForWrite() = static_cast<int32_t>(now.GetValue());
            if (m_pCursor->SetFieldValue(FLD_CTIME, value) == 0) m_changed.insert(FLD_CTIME);
        }
        if (m_bNew && !m_changed.count(FLD_UNIQUE_ID)) (void)SetField(FLD_UNIQUE_ID, CVaultId(1));
        if (!m_changed.empty() && !m_changed.count(FLD_ETIME)) {
            value.GetNumberForWrite() = static_cast<int32_t>(now.GetValue());
            if (m_pCursor->SetFieldValue(FLD_ETIME, value) == 0) m_changed.insert(FLD_ETIME);
        }
    }
    int status = m_pCursor->EndEdit(save);
    // Logged only once the driver holds the write, so a refused write leaves
    // no entry behind and a retry logs it.
    if (status == 0) {
        if (save) {
            StampAndLog(wasNew);
            m_bNew = false;
        }
        m_changed.clear();
    }
    return SetStatus(status);
}

void CContactRecord::StampAndLog(bool logInsert) {
    CDalChangeLog* log = m_pDatabase ? m_pDatabase->GetChangeLog() : nullptr;
    if (!log || !m_pDatabase->GetChangeLogging()) return;
    CVaultId id;
    GetUniqueId(id);
    CBedrockTime now = BedrockGetCurrentTime();
    if (logInsert) (void)log->LogChange(KIND_CONTACT, DAL_LOG_ADDED, now, &id);
    for (int32_t field : m_changed) (void)log->LogOperation(KIND_CONTACT, DAL_LOG_FIELD_CHANGED, now, &id, field);
}

int CContactRecord::GetField(int32_t id, CString& text) {
    text.Empty();
    if (!m_pCursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    CVaultValue value;
    value.SetType(VAL_CHARACTER);
    int status = m_pCursor->GetFieldValue(id, value);
    if (status == 0) value.GetString(text);
    return SetStatus(status);
}

int CContactRecord::GetField(int32_t id, CVaultId& out) {
    out = CVaultId();
    if (!m_pCursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    CVaultValue value;
    value.SetType(VAL_UNIQUE_ID);
    int status = m_pCursor->GetFieldValue(id, value);
    if (status == 0) value.GetId(out);
    return SetStatus(status);
}

int CContactRecord::GetField(int32_t id) {
    if (!m_pCursor) {
        SetStatus(DAL_NO_CURRENT_RECORD);
        return 0;
    }
    CVaultValue value;
    value.SetType(VAL_NUMERIC);
    int number = 0;
    if (SetStatus(m_pCursor->GetFieldValue(id, value)) == 0) value.GetInt(number);
    return number;
}

int CContactRecord::SetField(int32_t id, const char* text) {
    if (!m_pCursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    CVaultValue value;
    value.SetString(text ? text : "");
    int status = m_pCursor->SetFieldValue(id, value);
    if (status == 0) m_changed.insert(id);
    return SetStatus(status);
}

int CContactRecord::SetField(int32_t id, int number) {
    if (!m_pCursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    CVaultValue value;
    value.SetNumber(number);
    int status = m_pCursor->SetFieldValue(id, value);
    if (status == 0) m_changed.insert(id);
    return SetStatus(status);
}

int CContactRecord::SetField(int32_t id, const CVaultId& recordId) {
    if (!m_pCursor) return SetStatus(DAL_NO_CURRENT_RECORD);
    CVaultValue value;
    value.SetId(recordId);
    int status = m_pCursor->SetFieldValue(id, value);
    if (status == 0) m_changed.insert(id);
    return SetStatus(status);
}

CVaultId& CContactRecord::GetUniqueId(CVaultId& out) {
    GetField(FLD_UNIQUE_ID, out);
    return out;
}
