#pragma once
// The synchronisation set-up and state a user keeps as its items 1 and 2.
// Exchange fills them; strata stores them in their archive forms.
#include <cstdint>

#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"

// Archive form: int32 version 1, first text, second text, int32 flags, id.
// Reading skips the version.
class CSyncSetup {
public:
    CSyncSetup() { Clear(); }
    CSyncSetup(const CSyncSetup&) = default;
    CSyncSetup& operator=(const CSyncSetup&) = default;
    ~CSyncSetup() = default;

    // Both texts empty, flags 0, the null id.
    void Clear();
    void Store(CArchive& ar) const;
    void Load(CArchive& ar);

    CString m_strText1;
    CString m_strText2;
    int32_t m_nFlags = 0;
    CVaultId m_id;
};

// Archive form: int32 version 2, sync id, second id, then three groups of
// {int32, int32, time value} in member order, then the partner database's
// name. A stored version below 2 has no name, and reading one empties it. The
// third id and the last four int32 are never stored.
class CSyncState {
public:
    CSyncState() { Clear(); }
    CSyncState(const CSyncState&) = default;
    CSyncState& operator=(const CSyncState&) = default;
    ~CSyncState() = default;

    // The three ids become the null id and the counters, positions and times
    // zero; the name is left as it is.
    void Clear();
    void Store(CArchive& ar) const;
    void Load(CArchive& ar);

    CVaultId m_syncId;  // the id under which the partner knows this database
    CVaultId m_secondId;
    int32_t m_nSendCounter = 0;   // number of the last packet sent
    int32_t m_nSendPosition = 0;  // transaction-log position of the last send
    CBedrockTime m_timeLastSend;
    int32_t m_nPartnerLastReceived = 0;
    int32_t m_nPartnerPosition = 0;
    CBedrockTime m_timeThird;
    int32_t m_nLastReceived = 0;
    int32_t m_nPartnerSendPosition = 0;
    CBedrockTime m_timeLastReceive;
    CString m_strPartnerName;
    CVaultId m_thirdId;        // not stored
    int32_t m_nExtra[4] = {};  // not stored
};
