#pragma once
// The synchronisation set-up and state a user keeps as its items 1 and 2.
// Exchange fills them; strata stores them in their archive forms.
#include <cstdint>
#include <utility>
#include <vector>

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
// name. A stored version below 2 has no name, and reading one empties it. A
// state with skipped packet numbers is stored as version 3: the same, then
// an int32 count of ranges and {int32 first, int32 last} per range (a state
// without any keeps the version 2 bytes). The third id and the last four
// int32 are never stored.
class CSyncState {
public:
    CSyncState() { Clear(); }
    CSyncState(const CSyncState&) = default;
    CSyncState& operator=(const CSyncState&) = default;
    ~CSyncState() = default;

    // The three ids become the null id, the counters, positions and times
    // zero and no number is skipped; the name is left as it is.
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
    // Packet numbers below m_nLastReceived that were skipped and have not
    // arrived since, as closed ranges {first, last}, ascending.
    std::vector<std::pair<int32_t, int32_t>> m_skipped;
    CVaultId m_thirdId;        // not stored
    int32_t m_nExtra[4] = {};  // not stored
};
