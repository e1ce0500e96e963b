// The direct synchronisation of two open databases: a send run whose sink
// applies the records to the second database at once.
#include "exchange/sync_pair_sender.h"

#include <strings.h>

#include "exchange/exchange_helpers.h"
#include "exchange/progress_scope.h"
#include "exchange/sync_definitions_merge.h"
#include "exchange/sync_queue.h"
#include "exchange/sync_setup.h"
#include "strata/strata.h"

// Copies the changes of database A into database B while both are open and, for a full
// synchronisation, runs the same send again with the databases swapped. SendOneWay pairs a user in
// each database, stores the set-up, merges the field definitions and then lets the inherited Send
// feed a sink that writes to B. BeginPacket works on that sink through m_pSession and keeps the
// send time that SendOneWay puts into B's state at the end. Users are remembered by name and
// looked up again, because definition edits reload them.
CSyncPairSender::CSyncPairSender(CDalDatabase* a, CDalDatabase* b) : CSyncSender(a), m_pA(a), m_pB(b) {}

CSyncPairSender::~CSyncPairSender() = default;

int CSyncPairSender::Connect(CString& nameInA, CString& nameInB, int create) {
    if (!m_pA || !m_pB) return 0;
    CDalUser* userA = nullptr;
    CDalUser* userB = nullptr;
    // The search runs once per object. If it found nothing, a later call with create set goes
    // straight to creating the pair.
    if (!m_bPairingChecked) {
        m_bPairingChecked = 1;
        m_bPaired = FindPairedUsers(m_pA, m_pB, &userA, &userB);
        if (m_bPaired) {
            m_strUserInA = userA->GetName();
            m_strUserInB = userB->GetName();
        }
    }
    if (!m_bPaired) {
        if (!create || !CreatePairedUsers(m_pA, m_pB, &userA, &userB) || !userA || !userB) return 0;
        m_bPaired = 1;
        m_strUserInA = userA->GetName();
        m_strUserInB = userB->GetName();
    }
    userA = FindSyncUser(m_pA, m_strUserInA);
    if (!userA) return 0;
    // A's state names B by its path; a database that moved is named anew.
    CExchangeSyncState state;
    if (userA->GetSyncState(state) == 0) {
        const CString nameB = GetDatabaseNameText(m_pB);
        if (strcasecmp(state.m_strPartnerName, nameB) != 0) {
            state.m_strPartnerName = nameB;
            (void)state.Save(userA);  // a stale name only costs the partner-name lookup
        }
    }
    nameInA = m_strUserInA;
    nameInB = m_strUserInB;
    return 1;
}

int CSyncPairSender::GetSyncGroups(int& noGroups, CVaultIdArray& groups) {
    groups.RemoveAll();
    CString nameA, nameB;
    if (!Connect(nameA, nameB, 0)) return 0;
    CDalUser* userA = FindSyncUser(m_pA, nameA);
    if (!userA || !FindSyncUser(m_pB, nameB)) return 0;
    if (userA->GetSyncList(groups) < 0) return 0;
    noGroups = groups.GetSize() == 0 ? 1 : 0;
    return 1;
}

// The empty list counts as an explicit choice: SendOneWay then doesn't load the stored groups but
// overwrites them with none.
void CSyncPairSender::UseAllGroups() {
    m_bHasGroups = 0;
    m_bExplicitGroups = 1;
    m_groups.RemoveAll();
}

void CSyncPairSender::SetSyncGroups(const CVaultIdArray& groups) {
    m_bHasGroups = 1;
    m_bExplicitGroups = 1;
    m_groups.RemoveAll();
    for (const CVaultId& id : groups) m_groups.Add(id);
}

int CSyncPairSender::BeginPacket(CDalUser*, const CSyncPacketHeader& state) {
    m_sendTime = state.m_timeLastSend;
    if (m_pSession) (void)m_pSession->SetFullPacket((state.m_nFlags & SYNCFLAG_INITIAL) ? 1 : 0);
    return 1;
}

int CSyncPairSender::SendOneWay() {
    ResetCancel();
    if (!m_pA || !m_pB) return 0;
    // Both logs must be on: A's so that the next send finds the changes, B's
    // so that what comes from A is not sent back to it.
    if (!EnsureTransactionLog(m_pA, HIST_SENT_SYNC) || !EnsureTransactionLog(m_pB, HIST_RECEIVED_SYNC)) return 0;
    CString nameA, nameB;
    if (!Connect(nameA, nameB, 1)) return 0;
    CDalUser* userA = FindSyncUser(m_pA, nameA);
    if (!userA) return 0;

    if (!m_bExplicitGroups) {
        m_groups.RemoveAll();
        (void)userA->GetSyncList(m_groups);  // none stored reads as no groups
        m_bHasGroups = m_groups.GetSize() != 0;
    }
    CSyncSetup setup;
    (void)userA->GetSyncSetup(setup);  // none stored reads as a cleared set-up
    // These four bits are cleared first so that a choice from an earlier run can't outlive the
    // present options; the other stored flags are kept.
    setup.m_nFlags &=
        ~(SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE | SYNCSETUP_DEFINITIONS | SYNCSETUP_TAKE_DEFINITIONS);
    if (GetSendPrivate()) setup.m_nFlags |= SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE;
    if (m_nDefinitionsMode & PAIRDEFS_A_TO_B) setup.m_nFlags |= SYNCSETUP_DEFINITIONS;
    if (m_nDefinitionsMode & PAIRDEFS_B_TO_A) setup.m_nFlags |= SYNCSETUP_TAKE_DEFINITIONS;
    if (userA->SetSyncSetup(setup) < 0 || userA->SetSyncList(m_groups) < 0) return 0;

    CDalUser* userB = FindSyncUser(m_pB, nameB);
    if (!userB) return 0;
    CExchangeSyncState stateB;
    if (userB->GetSyncState(stateB) != 0) return 0;

    CFieldPairArray contactPairs, groupPairs;
    {
        CSyncDefinitionsMerge merge(m_pB, userB, &contactPairs, &groupPairs);
        // PAIRDEFS_B_TO_A gets DEFMERGE_PAIR_ONLY here, as this run goes the other way; SendBack
        // turns the mode round, and its own run then uses DEFMERGE_ALL.
        merge.SetMode(m_nDefinitionsMode == PAIRDEFS_A_TO_B ? DEFMERGE_ALL
                      : m_nDefinitionsMode == PAIRDEFS_BOTH ? DEFMERGE_NEWER
                                                            : DEFMERGE_PAIR_ONLY);
        merge.SetCopyActivityLists(1);
        if (!merge.MergeFromDatabase(m_pA)) return 0;
        merge.WriteReport();
    }

    int sent = 0;
    {
        CHostProgressOff offA(m_pA);
        CHostProgressOff offB(m_pB);
        CDirectRecordSink sink(m_pB, stateB.m_syncId);
        (void)sink.SetFieldMap(KIND_CONTACT, contactPairs);
        (void)sink.SetFieldMap(KIND_GROUP, groupPairs);
        // The definition edits reloaded the users.
        userA = FindSyncUser(m_pA, nameA);
        // The sink lives in this block, so the pointer is set for the length of Send only and
        // cleared before the block can be left.
        m_pSession = &sink;
        sent = userA ? Send(userA, &sink, GetDatabaseNameText(m_pB)) : 0;
        m_pSession = nullptr;
        // A failed or cancelled send leaves before B's received count is raised.
        if (!sent || IsCancelled()) return 0;
        ClearSavedLookups(m_pB);
        sink.EndReceive(GetDatabaseNameText(m_pA));
        if (m_bHasGroups) {
            if (CDalUser* user = FindSyncUser(m_pB, nameB))
                (void)MergeSyncGroups(user, sink.GetGroupIdMap().m_pMap, 1);  // the groups only widen a later send
        }
    }

    // User and state are read afresh, since the copies from before the send may be out of date;
    // the count then goes up by one, from 4 to 5 for example, as for a received packet.
    userB = FindSyncUser(m_pB, nameB);
    if (!userB || userB->GetSyncState(stateB) != 0) return 0;
    ++stateB.m_nLastReceived;
    stateB.m_timeLastReceive = m_sendTime;
    return stateB.Save(userB) ? 1 : 0;
}

int CSyncPairSender::SendBack() {
    CSyncPairSender back(m_pB, m_pA);
    back.CopyOptions(*this);
    back.SetReceiving();
    // A and B have changed places in the new object, so the one-way modes swap while the others
    // stay as they are.
    const int mode = m_nDefinitionsMode == PAIRDEFS_A_TO_B   ? PAIRDEFS_B_TO_A
                     : m_nDefinitionsMode == PAIRDEFS_B_TO_A ? PAIRDEFS_A_TO_B
                                                             : m_nDefinitionsMode;
    back.SetDefinitionsMode(mode);
    return back.SendOneWay();
}

// SendBack runs only if the first direction succeeded; if it then fails the answer is 0, though B
// has the first run's changes.
int CSyncPairSender::Synchronize() { return SendOneWay() && SendBack() ? 1 : 0; }
