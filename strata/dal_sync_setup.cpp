// The archive forms of a user's synchronisation set-up and state.
#include "strata/dal_sync_setup.h"

#include "outside/vault/vault_archive.h"

namespace {

// Writes and reads two records as flat archive streams with no field tags, so each Load must take
// the values in exactly the order its Store put them. A version number leads both streams. The
// set-up has one layout, while the state's version tells the reader whether a partner name and a
// list of skipped ranges follow.
constexpr int32_t kSetupVersion = 1;
constexpr int32_t kStateVersion = 2;
constexpr int32_t kStateSkippedVersion = 3;

}  // namespace

void CSyncSetup::Clear() {
    m_strText1.Empty();
    m_strText2.Empty();
    m_nFlags = 0;
    m_id = CVaultId();
}

void CSyncSetup::Store(CArchive& ar) const {
    ar << static_cast<int>(kSetupVersion) << m_strText1 << m_strText2 << static_cast<int>(m_nFlags);
    VaultWriteId(ar, m_id);
}

// The version is read to move past it and selects nothing, since this record has a single layout.
// Flags go through a local int because that is the type Store wrote.
void CSyncSetup::Load(CArchive& ar) {
    int version = 0;
    int flags = 0;
    ar >> version >> m_strText1 >> m_strText2 >> flags;
    m_nFlags = flags;
    VaultReadId(ar, m_id);
}

void CSyncState::Clear() {
    m_syncId = CVaultId();
    m_secondId = CVaultId();
    m_thirdId = CVaultId();
    m_nSendCounter = m_nSendPosition = 0;
    m_timeLastSend = CBedrockTime();
    m_nPartnerLastReceived = m_nPartnerPosition = 0;
    m_timeThird = CBedrockTime();
    m_nLastReceived = m_nPartnerSendPosition = 0;
    m_timeLastReceive = CBedrockTime();
    m_skipped.clear();
    for (int32_t& n : m_nExtra) n = 0;
}

void CSyncState::Store(CArchive& ar) const {
    // Version 3 is used only when there are ranges to write. A state without any is stored as
    // version 2 and ends after the partner name, with no count.
    ar << static_cast<int>(m_skipped.empty() ? kStateVersion : kStateSkippedVersion);
    VaultWriteId(ar, m_syncId);
    VaultWriteId(ar, m_secondId);
    ar << static_cast<int>(m_nSendCounter) << static_cast<int>(m_nSendPosition) << m_timeLastSend;
    ar << static_cast<int>(m_nPartnerLastReceived) << static_cast<int>(m_nPartnerPosition) << m_timeThird;
    ar << static_cast<int>(m_nLastReceived) << static_cast<int>(m_nPartnerSendPosition) << m_timeLastReceive;
    ar << m_strPartnerName;
    if (m_skipped.empty()) return;
    ar << static_cast<int>(m_skipped.size());
    for (const auto& [first, last] : m_skipped) ar << static_cast<int>(first) << static_cast<int>(last);
}

void CSyncState::Load(CArchive& ar) {
    int version = 0;
    ar >> version;
    VaultReadId(ar, m_syncId);
    VaultReadId(ar, m_secondId);
    int a = 0, b = 0;
    ar >> a >> b >> m_timeLastSend;
    m_nSendCounter = a;
    m_nSendPosition = b;
    ar >> a >> b >> m_timeThird;
    m_nPartnerLastReceived = a;
    m_nPartnerPosition = b;
    ar >> a >> b >> m_timeLastReceive;
    m_nLastReceived = a;
    m_nPartnerSendPosition = b;
    // A version 1 stream has no name here, so reading one would consume bytes that belong to
    // whatever follows.
    if (version >= kStateVersion)
        ar >> m_strPartnerName;
    else
        m_strPartnerName.Empty();
    // Emptied before the version test, so ranges from an earlier use of the object do not survive
    // loading a version 2 stream.
    m_skipped.clear();
    if (version < kStateSkippedVersion) return;
    int count = 0;
    ar >> count;
    // Each range is read before it is kept, so a count larger than the
    // stored bytes ends in the archive's end-of-file failure, not in memory.
    for (int i = 0; i < count; ++i) {
        ar >> a >> b;
        m_skipped.emplace_back(a, b);
    }
}
