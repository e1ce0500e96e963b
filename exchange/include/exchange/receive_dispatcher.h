#pragma once
// The sink for the data part of a sync packet: items of a record group are
// gathered into one record and applied through the exchange session with the
// stamp of each field change; deletion, drop and occurrence notices become
// the session's notices; drop-down groups go to the drop-down list receiver;
// link items at the top level are links of the record last applied, and
// TAG_END ends the data part.
#include <cstdint>

#include "exchange/exchange_session.h"
#include "exchange/field_pairs.h"
#include "exchange/id_maps.h"
#include "exchange/item_records.h"
#include "exchange/tagged_item.h"
#include "strata/dal_object.h"

class CDalDatabase;

// The answers of a synchronisation: every matched record is updated; of
// several matches the first is named and the record added as new.
class CSyncReceiveCallback : public CReceiveCallback {
public:
    int ConfirmUpdate(CDalRecord& local, CRecordSource& incoming) override;
    int ChooseDuplicate(CDalRecordList& matches, CRecordSource& incoming, CVaultId& chosen) override;
};

// Gathers one drop-down group (field id, kind, list slot, entries) and at
// its end sets the list on the local field definition, unless told to skip
// received lists. Contact and group fields are found through the field pairs
// of the definitions merge (a sender's field without a local partner gets
// nothing); the other kinds' fields by the same id.
class CDropDownReceiver : public CNullItemSink {
public:
    CDropDownReceiver(CDalDatabase* database, int skip);
    void SetFieldPairs(const CFieldPairArray* contacts, const CFieldPairArray* groups);

    void BeginList();
    int OnItem(const TaggedItem& item) override;
    // 1 when the list was set.
    int EndList();
    int GetAppliedCount() const { return m_nApplied; }

private:
    CDalDatabase* m_pDatabase;
    int32_t m_bSkip;
    const CFieldPairArray* m_pContactPairs = nullptr;
    const CFieldPairArray* m_pGroupPairs = nullptr;
    int32_t m_nFieldId = 0;
    int32_t m_nKind = 0;
    int32_t m_nSlot = 0;
    CDalListItemArray m_list;
    int32_t m_nApplied = 0;
};

class CReceiveDispatcher : public CItemSink {
public:
    // Modes.
    enum : int32_t { TOP_LEVEL = 0, RECORD = 1, DELETIONS = 2, DROPDOWN = 3 };

    // dropDowns may be null: drop-down groups are then passed over.
    CReceiveDispatcher(CExchangeSession& session, CDropDownReceiver* dropDowns);
    CReceiveDispatcher(const CReceiveDispatcher&) = delete;
    CReceiveDispatcher& operator=(const CReceiveDispatcher&) = delete;

    int OnItem(const TaggedItem& item) override;
    int BeginGroup(int kind) override;
    int EndGroup() override;
    int OnMark(int code, int a, int b) override;

    int GetMode() const { return m_nMode; }
    int GetKind() const { return m_nKind; }
    int HasSeenEnd() const { return m_bEnd; }

private:
    void OnNotice(const TaggedItem& item);

    CItemList m_items;
    CItemListSource m_source;
    int32_t m_nKind = 0;
    int32_t m_nMode = TOP_LEVEL;
    int32_t m_bLinked = 0;
    CFieldStampMap m_stamps;
    uint32_t m_nPendingStamp = 0;
    int32_t m_bStampPending = 0;
    CExchangeSession* m_pSession;
    CDropDownReceiver* m_pDropDowns;
    int32_t m_bEnd = 0;
};
