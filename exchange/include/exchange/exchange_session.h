#pragma once
// The exchange session: the one object through which incoming records reach a
// database, whatever brought them (a sync packet, a merge file, an import, a
// second database). The caller makes it on the database, sets its options,
// opens the receive bracket, hands it records and notices one by one, closes
// the bracket (which writes a summary of the receive as a history entry) and
// destroys it. Each record goes to the handler of its kind, which matches it
// against the database, decides by the kind's rules and writes it field by
// field, with change-log entries that carry the sender's stamps.
#include <cstdint>
#include <memory>

#include "exchange/field_pairs.h"
#include "exchange/id_maps.h"
#include "exchange/item_records.h"
#include "exchange/occurrences.h"
#include "exchange/record_source.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CDalRecord;
class CDalRecordList;
class CContactRecord;
class CGroupRecord;
class CHistoryRecord;
class CEmailRecord;
class CActivityRecord;
struct CExchangeSessionCore;

// One strata record object per kind, each made with the database on first use;
// the set owns them.
class CKindRecordSet {
public:
    CKindRecordSet(CDalDatabase* database, int kind);
    ~CKindRecordSet();
    CKindRecordSet(const CKindRecordSet&) = delete;
    CKindRecordSet& operator=(const CKindRecordSet&) = delete;

    // The kind's record object (made when not held yet) becomes current and is
    // answered; null when it could not be made. Another kind answers the
    // current one unchanged.
    CDalRecord* Select(int kind);
    // Deletes the five objects; the database stays.
    void Clear();
    // With a current object: clears and selects its kind again (a fresh object).
    void Renew();

    CContactRecord* GetContactRecord() const { return m_pContact; }
    CGroupRecord* GetGroupRecord() const { return m_pGroup; }
    CHistoryRecord* GetHistoryRecord() const { return m_pHistory; }
    CEmailRecord* GetEmailRecord() const { return m_pEmail; }
    CActivityRecord* GetActivityRecord() const { return m_pActivity; }
    CDalRecord* GetCurrent() const { return m_pCurrent; }
    operator CDalRecord*() const { return m_pCurrent; }

private:
    CContactRecord* m_pContact = nullptr;
    CGroupRecord* m_pGroup = nullptr;
    CHistoryRecord* m_pHistory = nullptr;
    CEmailRecord* m_pEmail = nullptr;
    CActivityRecord* m_pActivity = nullptr;
    CDalRecord* m_pCurrent = nullptr;
    CDalDatabase* m_pDatabase;
};

// Answers of CReceiveCallback.
enum : int {
    RECEIVE_SKIP = 0,
    RECEIVE_UPDATE = 1,
    RECEIVE_ADD_NEW = 2,
};

// Asked by the session when an incoming record meets a local one. The caller
// implements it and keeps it.
class CReceiveCallback {
public:
    virtual ~CReceiveCallback() = default;
    // The incoming record (seen under local field ids) matched the local one.
    virtual int ConfirmUpdate(CDalRecord& local, CRecordSource& incoming) = 0;
    // Several local records match; 1 updates the record whose id was written
    // into chosen (which holds the incoming id beforehand).
    virtual int ChooseDuplicate(CDalRecordList& matches, CRecordSource& incoming, CVaultId& chosen) = 0;
};

class CDeleteCallback {
public:
    virtual ~CDeleteCallback() = default;
    // 0 keeps the record.
    virtual int ConfirmDelete(CDalRecord& record) = 0;
};

// Bits of CReviewCallback::Review.
enum : int {
    REVIEW_DISCARD = 0x01,   // the write is not saved
    REVIEW_REVIEWED = 0x04,  // the record is marked as reviewed; the write goes on
};

class CReviewCallback {
public:
    virtual ~CReviewCallback() = default;
    // The record about to be saved.
    virtual int Review(CDalRecord& record) = 0;
    // Non-zero: notes/histories keep contact / group links the session cannot
    // translate.
    virtual int AllowUnmappedContact() = 0;
    virtual int AllowUnmappedGroup() = 0;
};

// A deletion, occurrence or link notice: the record's kind and id, the
// notice's stamp (compared with edit stamps), and for deletions and occurrence
// notices of activities the occurrence (series id and date), for link notices
// the flag (1 link, 0 unlink).
struct CExchangeNotice {
    int32_t kind = 0;
    const CVaultId* id = nullptr;
    CBedrockTimeStamp stamp;
    const COccurrenceInfo* occurrence = nullptr;
    int32_t flag = 0;
};

// The field ids and names of another table, by position.
class CFieldNameSource {
public:
    virtual ~CFieldNameSource() = default;
    virtual int GetCount() = 0;
    virtual int GetFieldId(int position) = 0;
    virtual int GetFieldName(int position, CString& out) = 0;
};

class CExchangeSession : public CRecordReceiver {
public:
    explicit CExchangeSession(CDalDatabase* database);
    CExchangeSession(CDalDatabase* database, CReceiveCallback* callback);
    // Copies share one core; the last handle to go tears it down.
    CExchangeSession(const CExchangeSession& other);
    CExchangeSession& operator=(const CExchangeSession& other);
    ~CExchangeSession() override;

    // --- the operations derived sessions may replace ---------------------
    // 1 applied, 0 refused or failed; fieldStamps are the sender's per-field
    // stamps (contacts and groups of a sync packet), else null.
    virtual int ReceiveRecord(CRecordSource& source, int kind, const CFieldStampMap* fieldStamps);
    int ReceiveRecord(CRecordSource& source, int kind) override;
    int LocateRecord(CRecordSource& source, int kind) override;
    // 1 linked or ignored, 0 without a current group / activity.
    int AddGroupMember(const CVaultId& contact) override;
    int AddActivityContact(const CVaultId& contact) override;
    // Whether the last contact or group record is known here.
    virtual int HasCurrentRecord(int unused);
    // (kind, conflict rule, unmatched rule); 0 for an unknown kind.
    virtual int SetRules(int kind, int conflictRule, int unmatchedRule);

    // Conflict rules: 0 the newer edit time wins, 1 and 3 the incoming record
    // (3 also adds matched records as new), 2 the local record. Unmatched
    // rules: 2 skips, anything else adds.
    int SetRulesOf(int kind, int conflictRule, int unmatchedRule) {
        return SetRules(kind, conflictRule, unmatchedRule);
    }
    // Fills rules with (conflict, unmatched) and answers the unmatched rule;
    // an unknown kind leaves them and answers 0.
    int GetRules(int kind, int32_t rules[2]) const;

    // --- options and callbacks (each answers what it stored) -------------
    CReceiveCallback* SetReceiveCallback(CReceiveCallback* callback);
    CDeleteCallback* SetDeleteCallback(CDeleteCallback* callback);
    CReviewCallback* SetReviewCallback(CReviewCallback* callback);
    int SetSyncMode(int on);
    int SetAddAsNew(int on);
    int SetPublicOnly(int on);
    int SetFullPacket(int on);
    void SetDefaultOwner(const CVaultId& id);

    // --- the receive bracket and notices ----------------------------------
    // The change log's answer; 0 without a change log or with a bracket open.
    int BeginReceive(const CVaultId& sender);
    int BeginReceive();
    // Saves pending records and the received / marked id lists and writes the
    // summary (senderName may be null).
    void EndReceive(const char* senderName);
    int ReceiveDeletion(CExchangeNotice notice);
    int ReceiveOccurrenceChange(CExchangeNotice notice);
    int ReceiveLinkNotice(CExchangeNotice notice);
    int MarkActivityCleared(const CVaultId& activity) override;

    // --- field maps and queries -------------------------------------------
    // Contacts and groups (other kinds: nothing; the kind is answered).
    int SetFieldMap(int kind, const CFieldPairArray& pairs);
    int SetFieldMap(int kind, const CVaultFieldList& sources, const CVaultFieldList& targets);
    void SetContactFieldMap(const CFieldPairArray& pairs);
    void SetGroupFieldMap(const CFieldPairArray& pairs);
    void SetContactMatchFields(const CVaultFieldList& ids);
    void SetGroupMatchFields(const CVaultFieldList& ids);
    // The one-argument forms are the contact handler's; the group handler's
    // are the Group forms above (the host binds each by its own number).
    void SetFieldMap(const CFieldPairArray& pairs) { SetContactFieldMap(pairs); }
    void SetMatchFields(const CVaultFieldList& ids) { SetContactMatchFields(ids); }
    CIdTranslationMap& GetContactIdMap();
    CIdTranslationMap& GetGroupIdMap();
    int GetCurrentContactId(CVaultId& out) override;
    int GetReceivedCount(int kind) const;
    int GetUpdatedCount(int kind) const;
    // The local field id of each of the other database's field ids (0 where
    // none); the number mapped.
    int MapFieldIds(CDalDatabase* other, int kind, const CVaultFieldList& otherIds, CVaultFieldList& localIds);

    CDalDatabase* GetDatabase() const;
    CExchangeSessionCore* GetCore() const { return m_pCore.get(); }

private:
    std::shared_ptr<CExchangeSessionCore> m_pCore;
};

// Pairs for the sender's fields of one table: standard fields (below 1000)
// paired with themselves, user fields with the local user field of the same
// name; reference fields are left out. The number of pairs.
int BuildFieldPairs(CDalDatabase* database, int kind, CFieldNameSource& source, CFieldPairArray& pairs);
int BuildFieldPairs(CDalDatabase* database, CDalDatabase* other, int kind, CFieldPairArray& pairs);

// A notes/history entry of the type with the text (its bytes, no terminating
// zero), recorded for the logged-in user; nothing without one or when the
// user has no own record id. A step that fails ends it, and an entry begun
// is then not saved.
void WriteExchangeHistory(CDalDatabase* database, int historyType, const CBedrockBuffer& text);
void WriteExchangeHistory(CDalDatabase* database, int historyType, const CString& text);
