#pragma once
// A synchronisation between two databases open at the same time: the
// records of A go straight into B through a receiving session (no packet
// file), and Synchronize then runs the same the other way. The partner users
// on both sides are made on the first connect and found again afterwards.
#include <cstdint>

#include "exchange/sync_sender.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CExchangeSession;

// Definitions modes: which way field definitions are taken.
enum : int32_t {
    PAIRDEFS_NONE = 0,
    PAIRDEFS_A_TO_B = 1,
    PAIRDEFS_B_TO_A = 2,
    PAIRDEFS_BOTH = 3,
};

class CSyncPairSender : public CSyncSender {
public:
    CSyncPairSender(CDalDatabase* a, CDalDatabase* b);
    // A run holds the address of its receiving session.
    CSyncPairSender(const CSyncPairSender&) = delete;
    CSyncPairSender& operator=(const CSyncPairSender&) = delete;
    ~CSyncPairSender() override;

    // Finds the partner users of the two databases (the pairing is looked for
    // once per sender) or, with create, makes them; 1 with their names.
    int Connect(CString& nameInA, CString& nameInB, int create);
    // A's partner user's sync groups; noGroups 1 when there are none. 0 when
    // the databases are not paired.
    int GetSyncGroups(int& noGroups, CVaultIdArray& groups);
    // Sends every record the sync filter allows, whatever the partner user lists.
    void UseAllGroups();
    // Sends the records of these groups (stored for the partner user by the next send).
    void SetSyncGroups(const CVaultIdArray& groups);
    void SetDefinitionsMode(int mode) { m_nDefinitionsMode = mode; }
    int GetDefinitionsMode() const { return m_nDefinitionsMode; }

    // A into B; 1 when B took the send and its state for A went forward.
    int SendOneWay();
    // B into A, with these options.
    int SendBack();
    // A into B, then (only when that succeeded) B into A.
    int Synchronize();

    int BeginPacket(CDalUser* user, const CSyncPacketHeader& state) override;

private:
    CDalDatabase* m_pA;
    CDalDatabase* m_pB;
    int32_t m_bExplicitGroups = 0;
    int32_t m_bHasGroups = 0;
    CVaultIdArray m_groups;
    CBedrockTime m_sendTime;
    int32_t m_bPairingChecked = 0;
    int32_t m_bPaired = 0;
    CString m_strUserInA;
    CString m_strUserInB;
    int32_t m_nDefinitionsMode = PAIRDEFS_NONE;
    CExchangeSession* m_pSession = nullptr;
};
