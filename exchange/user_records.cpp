/*
 * Keeps settings records as values of a database user, each under the code in m_nCode. Load and
 * Save move the bytes between the user and an archive, while Reset and Serialize of the concrete
 * record supply its defaults and its layout. The storing and loading branches of a Serialize must
 * go through the fields in the same order, since the values carry no names.
 */
#include "exchange/user_records.h"

#include "exchange/tagged_item.h"
#include "mfc/exceptions.h"
#include "mfc/file.h"
#include "outside/vault/vault_archive.h"
#include "strata/strata.h"

namespace {

constexpr int32_t kOptionsVersion = 1;

}  // namespace

// Without a user or a readable value the record keeps its old contents, because Reset runs only
// after the value has been fetched.
int CUserRecord::Load(CDalUser* user) {
    if (!user) return 0;
    CBedrockBuffer value;
    if (user->GetValue(static_cast<uint32_t>(m_nCode), value) != 0) return 0;
    Reset();
    try {
        CBedrockMemFile file(value);
        CArchive ar(&file, CArchive::load);
        Serialize(ar);
    } catch (const CException&) {
        // A value that ends too early makes the archive throw. The record then holds the defaults
        // plus whatever Serialize had already stored in it.
        return 0;
    }
    return 1;
}

int CUserRecord::Save(CDalUser* user) {
    if (!user) return 0;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        Serialize(ar);
        // Close flushes the archive's buffer into the file, so it must come before the length is
        // taken.
        ar.Close();
    }
    const DWORD length = file.GetLength();
    // Detach hands the block over to this method, which has to free it below.
    BYTE* bytes = file.Detach();
    CBedrockBuffer value;
    value.SetData(bytes, length);
    CMemFile::Free(bytes);
    return user->SetValue(static_cast<uint32_t>(m_nCode), value) == 0 ? 1 : 0;
}

void CLastSendRecord::Reset() {
    m_nOptions = 0;
    if (m_pGroups) m_pGroups->RemoveAll();
}

void CLastSendRecord::Serialize(CArchive& ar) {
    // With no group list attached, an empty list is written, and a stored one is read into scratch
    // and dropped.
    CVaultIdArray scratch;
    CVaultIdArray& groups = m_pGroups ? *m_pGroups : scratch;
    if (ar.IsStoring()) {
        VaultWriteLong(ar, m_nOptions);
        VaultWriteIdArray(ar, groups);
    } else {
        VaultReadLong(ar, m_nOptions);
        VaultReadIdArray(ar, groups);
    }
}

void CUserOptionsRecord::Reset() {
    for (int32_t& value : m_nFirst) value = 0;
    for (CString& text : m_strText) text.Empty();
    for (int32_t& value : m_nSecond) value = 0;
    m_id.SetNull();
    m_nThird[0] = 0;
    m_nThird[1] = 1;
    CBedrockDateTime today;
    today.SetToday();
    LONG midnight = 0;
    // A date that can't be turned into a stamp gives stamp 0 instead of today's midnight.
    if (!DatePairToStamp(today.GetDate(), 0, midnight)) midnight = 0;
    for (CBedrockTimeStamp& stamp : m_stamp) stamp = CBedrockTimeStamp(static_cast<DWORD>(midnight));
}

void CUserOptionsRecord::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        VaultWriteLong(ar, kOptionsVersion);
        for (int32_t value : m_nFirst) VaultWriteLong(ar, value);
        for (const CString& text : m_strText) ar << text;
        for (int32_t value : m_nSecond) VaultWriteLong(ar, value);
        VaultWriteId(ar, m_id);
        for (int32_t value : m_nThird) VaultWriteLong(ar, value);
        for (const CBedrockTimeStamp& stamp : m_stamp) ar << stamp;
        return;
    }
    int32_t version = 0;
    VaultReadLong(ar, version);
    // An unknown version changes nothing here, so after Load the record holds the defaults and
    // Load still returns 1.
    if (version != kOptionsVersion) return;
    // Read whole before anything changes, so that a short value leaves the record as it was.
    CUserOptionsRecord read(*this);
    for (int32_t& value : read.m_nFirst) VaultReadLong(ar, value);
    for (CString& text : read.m_strText) ar >> text;
    for (int32_t& value : read.m_nSecond) VaultReadLong(ar, value);
    VaultReadId(ar, read.m_id);
    for (int32_t& value : read.m_nThird) VaultReadLong(ar, value);
    for (CBedrockTimeStamp& stamp : read.m_stamp) ar >> stamp;
    *this = read;
}
