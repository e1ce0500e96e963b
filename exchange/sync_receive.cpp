// The receive run of a sync packet the reader has opened and checked.
#include "exchange/exchange_session.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/receive_dispatcher.h"
#include "exchange/sync_definitions_merge.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_scope.h"
#include "exchange/sync_setup.h"
#include "strata/strata.h"

namespace {

// The data part, from the read position to the end, into the sink, under a
// "Merging" progress dialog; 0 when the decoder failed or the run was cancelled.
int RunItemLoop(const std::vector<BYTE>& bytes, int64_t from, CItemSink& sink) {
    CItemStreamDecoder decoder(&sink);
    (void)decoder.SetStopOnRefusal(1);  // TAG_END is refused to end the part
    const int64_t size = static_cast<int64_t>(bytes.size());
    decoder.SetBytesLeft(size - from);
    CBedrockProgress progress;
    (void)progress.Create(0, 100);  // without a dialog the loop still runs
    progress.SetText(LoadModuleString(IDS_EXCHANGE_MERGING));
    int64_t at = from;
    while (at < size && !g_bedrockCancel) {
        const int64_t left = size - at;
        const int chunk = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
        const int used = decoder.Decode(bytes.data() + at, chunk);
        if (used <= 0) break;  // stopped at TAG_END, or a failure the state tells
        at += used;
        if (!progress.SetPos(static_cast<int>(size > 0 ? at * 100 / size : 100))) g_bedrockCancel = 1;
    }
    progress.Destroy();
    return decoder.GetState() == CItemStreamDecoder::STATE_FAILED ? 0 : 1;
}

}  // namespace

void CSyncPacketReader::AddToSyncGroup(CGroupRecord& group, const CIdTranslationMap* map) {
    if (!map || !map->m_pMap || map->m_pMap->IsEmpty()) return;
    bool editing = false;
    for (POSITION pos = map->m_pMap->GetStartPosition(); pos;) {
        CVaultId incoming, local;
        map->m_pMap->GetNextAssoc(pos, incoming, local);
        if (!editing) {
            if (group.Edit() != 0) return;
            editing = true;
        }
        (void)group.AttachMember(local);  // a contact that cannot be attached is left out
    }
    (void)group.EndEdit(TRUE);  // recorded by the record
}

int CSyncPacketReader::Receive() {
    ResetCancel();
    m_nReceivedLists = 0;
    if (m_bytes.empty() || m_nPosition <= 0 || !m_bWhole || !m_pSender || !m_pDatabase) return 0;
    // A packet of our own or one received already would apply old changes again.
    if ((m_nResult == SYNCRES_OWN_PACKET || m_nResult == SYNCRES_ALREADY_RECEIVED) && !m_bForce) return 0;

    CProgressScope scope(m_pDatabase);
    if (!EnsureTransactionLog(m_pDatabase, HIST_RECEIVED_SYNC)) return 0;
    CDalUser* user = FindSyncUser(m_pDatabase, m_strSenderUser);
    if (!user) {
        m_nResult = SYNCRES_NOT_CHECKED;
        return 0;
    }
    CVaultIdArray syncGroups;
    (void)user->GetSyncList(syncGroups);  // none stored reads as an empty list
    CExchangeSyncState state;
    if (user->GetSyncState(state) != 0) return 0;
    const CString userName = user->GetName();

    // The state goes back only at the end of a successful run; a forced or
    // late packet never moves the number or the partner's positions back.
    // Receiving past a gap (the host said yes) keeps the numbers skipped, so
    // that those packets are taken when they come after all.
    const int32_t packet = m_header.m_nSendCounter;
    if (packet > state.m_nLastReceived) {
        if (packet - int64_t{state.m_nLastReceived} > 1) state.SkipNumbers(state.m_nLastReceived + 1, packet - 1);
        state.m_nLastReceived = packet;
        state.m_nPartnerSendPosition = m_header.m_nSendPosition;
        state.m_nPartnerLastReceived = m_header.m_nLastReceived;
        state.m_nPartnerPosition = m_header.m_nPartnerSendPosition;
    } else {
        state.TakeSkipped(packet);
    }
    state.m_timeLastReceive = BedrockGetCurrentTime();
    CString senderDb;
    if (GetSenderText(TAG_SENDER_DB_NAME, senderDb)) state.m_strPartnerName = senderDb;

    CFieldPairArray contactPairs, groupPairs;
    {
        CSyncDefinitionsMerge merge(m_pDatabase, user, &contactPairs, &groupPairs);
        if (!merge.MergeReceived(GetReceivedDefinitions())) return 0;
        merge.WriteReport();
    }

    // The callbacks outlive the session that calls them.
    CSyncReceiveCallback callback;
    CSyncDeleteFilter deletions(m_pDatabase);
    deletions.SetGroups(syncGroups);
    CExchangeSession session(m_pDatabase, &callback);
    (void)session.SetFullPacket((m_header.m_nFlags & SYNCFLAG_INITIAL) ? 1 : 0);
    if (!m_bReceiveHistories) (void)session.SetRules(KIND_HISTORY, 2, 2);
    if (!m_bReceiveActivities) (void)session.SetRules(KIND_ACTIVITY, 2, 2);
    (void)session.SetFieldMap(KIND_CONTACT, contactPairs);
    (void)session.SetFieldMap(KIND_GROUP, groupPairs);
    (void)session.BeginReceive(state.m_syncId);  // without a change log the records still go in
    (void)session.SetSyncMode(1);

    // The definition edit reloaded the users.
    user = FindSyncUser(m_pDatabase, userName);
    CSyncSetup setup;
    if (!user || user->GetSyncSetup(setup) < 0) return 0;
    (void)session.SetPublicOnly((setup.m_nFlags & SYNCSETUP_RECEIVE_PRIVATE) ? 0 : 1);

    // Received lists go onto local fields only when the partner's definitions are taken.
    CDropDownReceiver dropDowns(m_pDatabase, (setup.m_nFlags & SYNCSETUP_TAKE_DEFINITIONS) ? 0 : 1);
    dropDowns.SetFieldPairs(&contactPairs, &groupPairs);
    CReceiveDispatcher dispatcher(session, &dropDowns);
    (void)session.SetDeleteCallback(&deletions);

    // The open checked the whole stream; the end item is looked for again so
    // that a run that stopped short is never taken for a whole one.
    if (!RunItemLoop(m_bytes, m_nPosition, dispatcher) || !dispatcher.HasSeenEnd() || g_bedrockCancel) return 0;
    m_nReceivedLists = dropDowns.GetAppliedCount();
    session.EndReceive(userName);

    user = FindSyncUser(m_pDatabase, userName);
    if (!user || user->GetSyncSetup(setup) < 0) return 0;
    if (!setup.m_id.IsNull()) {
        CGroupRecord group(m_pDatabase);
        if (group.Init(setup.m_id.GetText(), nullptr, nullptr) != 0) {
            // The partner's group was removed here: a new one takes its place
            // and the set-up names it, so later receives find it again.
            if (group.Init() == 0 && group.Edit() == 0 && group.SetField(FLD_GROUP_NAME, userName) == 0 &&
                group.EndEdit(TRUE) == 0) {
                const CVaultId created = group.GetRecordIdValue();
                (void)SetPartnerGroup(user, created);  // a set-up that cannot be stored re-creates it next time
                (void)group.Init(created.GetText(), nullptr, nullptr);
            }
        }
        if (!group.GetRecordIdValue().IsNull()) AddToSyncGroup(group, &session.GetContactIdMap());
    }
    (void)MergeSyncGroups(user, session.GetGroupIdMap().m_pMap, 0);
    return state.Save(user) ? 1 : 0;
}
