#pragma once
// Inside the exchange session: its core and the per-kind handlers that match
// an incoming record against the database, decide and write it. Private to
// the module.
#include <cstdint>
#include <memory>

#include "exchange/change_collector.h"
#include "exchange/exchange_session.h"
#include "exchange/field_pairs.h"
#include "exchange/id_maps.h"
#include "exchange/kind_sets.h"
#include "exchange/record_writers.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CDalChangeLog;
class CDalRecordList;
class CContactGroupHandler;

// The id of the first record of the list's selection; the null id when empty.
CVaultId FirstIdOf(CDalRecordList& list);

// Match codes: what the match found, and the actions taken from them.
enum : int {
    MATCH_KEEP = 0,       // keep the local record
    MATCH_UPDATE = 1,     // a local record matched and may be updated
    MATCH_ADD = 2,        // add the incoming record under its own id
    MATCH_ADD_NEW = 3,    // add it as a new record (new id) beside the matched one
    MATCH_SKIP = 4,       // skip it
    MATCH_BY_ID = 5,      // matched by id (the base's match)
    MATCH_OTHERWISE = 6,  // matched otherwise
    MATCH_NOT_FOUND = 7,  // nothing matched
};

// The record-write modes.
enum : int {
    WRITE_UPDATE = 1,
    WRITE_ADD = 2,
    WRITE_ADD_NEW_ID = 3,
};

// What every handler shares: the kind's rules, the decision between keeping,
// updating, adding and skipping, and the writes with their change-log entries.
class CKindHandler {
public:
    CKindHandler(CExchangeSessionCore* core, int kind);
    virtual ~CKindHandler();
    CKindHandler(const CKindHandler&) = delete;
    CKindHandler& operator=(const CKindHandler&) = delete;

    // Loads the default pairs: the table's exchange fields without reference
    // fields, each paired with itself.
    void LoadDefaultPairs();

    virtual void SetFieldIds(const CFieldPairArray& pairs);
    virtual void AfterApply(CDalRecord& record, CRecordSource& source, int action);
    virtual void AfterDecision(CRecordSource& source, int action);
    virtual void PostProcess(CDalRecord& record, CRecordSource& source) = 0;
    virtual int Apply(CRecordSource& source, const CFieldStampMap* fieldStamps);
    virtual int Match(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps);
    virtual int IncomingWins(CDalRecord& record, CRecordSource& source);
    virtual CDalRecord* CurrentRecord();

    int WriteRecord(CDalRecord& record, CRecordSource& source, int mode);
    int MergeFields(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps);
    int Recreate(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps);
    void MapIdField(CDalRecord& record, CRecordSource& source, int32_t fieldId, int mapFlag);
    void MarkRecord(const CVaultId& id);
    int ApplyLinkNotice(const CVaultId& contact, CBedrockTimeStamp stamp, int flag);
    int AddLink(const CVaultId& contact);
    // The local id a link names: the translated one, or an awaited contact's.
    bool LinkedContactId(CVaultId& id);
    // In sync mode (where both sides keep one id per record): a contact or
    // group of the id is not here, nor was it deleted here, so the packet
    // that brings it is late and a link may name it as sent.
    bool IsAwaited(int kind, const CVaultId& id);
    int OpenCurrent();
    void CloseOpen();
    // The session's gate before every record: 0 refuses it.
    int Gate(CRecordSource& source);

    int SetRules(int conflictRule, int unmatchedRule);
    int GetConflictRule() const { return m_nConflictRule; }
    int GetUnmatchedRule() const { return m_nUnmatchedRule; }
    int GetKind() const { return m_nKind; }
    int GetWritten() const { return m_nWritten; }
    const CFieldPairArray& GetFieldPairs() const { return m_pairs; }
    CChangeCollector& GetCollector() { return m_collector; }

protected:
    // A status of 0 or more passes; a negative one fails (disk full and any
    // failure of a save cancel the receive). Clears matched on a failure.
    bool CheckStatus(int status);
    // Ends the edit, saving with commit; false when a commit failed.
    bool Save(CDalRecord& record, int commit);
    CDalChangeLog* Log() const;
    int TableCode() const { return m_nKind; }
    long StartTime() const;
    // Whether a contact or group.
    bool IsContactOrGroup() const;
    int IsSyncMode() const;
    int IsAddAsNew() const;
    CReviewCallback* Review() const;
    // Writes an id field, keeping a contact's owner writable.
    void WriteIdField(CDalRecord& record, int32_t fieldId, const CVaultId& id);
    bool CheckUser(const CVaultId& id, const CString& name);
    bool LinkUser(CContactRecord& contact, const CString& name);

    CExchangeSessionCore* m_pCore;
    CDalDatabase* m_pDatabase;
    int32_t m_nConflictRule = 0;
    int32_t m_nUnmatchedRule = 3;
    CChangeCollector m_collector;
    CVaultId m_lastMarked;
    CKindRecordSet m_records;
    int32_t m_nKind;
    CFieldPairArray m_pairs;
    CVaultFieldList m_tableFields;
    CExchangeIntArray m_exclusions;
    int32_t m_bMatched = 0;
    CDalRecord* m_pOpen = nullptr;
    CVaultId m_openId;
    long m_nOpenTime = 0;
    int32_t m_bCommitted = 0;
    int32_t m_bReviewed = 0;
    int32_t m_nWritten = 0;
    // The record whose links this receive removed (the activity handler deletes
    // it when no contact is left).
    int32_t m_bUnlinked = 0;

    friend class CExchangeSession;
};

// Contacts and groups: matched by id or by their duplicate-check fields,
// remembered under their local ids for the records that follow.
class CContactGroupHandler : public CKindHandler {
public:
    CContactGroupHandler(CExchangeSessionCore* core, int kind);

    void SetFieldIds(const CFieldPairArray& pairs) override;
    void AfterApply(CDalRecord& record, CRecordSource& source, int action) override;
    void AfterDecision(CRecordSource& source, int action) override;
    void PostProcess(CDalRecord& record, CRecordSource& source) override;
    int Apply(CRecordSource& source, const CFieldStampMap* fieldStamps) override;
    int Match(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps) override;

    void SetMatchFields(const CVaultFieldList& ids);
    // Translates an incoming id in place; 1 when it names a record known here.
    int MapId(CVaultId& id) const;
    void LocateRecord(CRecordSource& source);
    void MarkForDeletion(const CVaultId& id) { m_marked.Add(id); }
    void SaveReceivedIds();
    void SaveMarkedIds();
    // Notes an incoming record whose access is not public.
    void NoteNonPublic(CRecordSource& source);
    int GetCurrent(CVaultId& out) const {
        out = m_currentId;
        return m_bCurrentKnown;
    }
    int IsNonPublic(const CVaultId& id) const { return m_nonPublic.Contains(id); }
    int GetMarkedCount() const { return m_marked.GetCount(); }
    CIdTranslationMap& GetIdMap() { return m_idMap; }
    const CIdStatusMap& GetStatusMap() const { return m_statusMap; }

private:
    void BuildMatchPairs();
    // The number of local records whose key fields equal the source's match
    // fields (the kind's list then selects them); -1 without match pairs.
    int CountMatches(CRecordSource& source);

    int32_t m_bMatchPairsBuilt = 0;
    CFieldPairArray m_matchPairs;
    CExchangeIntArray m_matchFlags;
    CVaultFieldList m_matchFields;
    CFieldStampMap m_fieldMap;
    CIdStatusMap m_statusMap;
    CIdTranslationMap m_idMap;
    CVaultIdMap m_marked;
    int32_t m_bCurrentKnown = 0;
    CVaultId m_currentId;
    int32_t m_bCurrentExisted = 0;
    CVaultIdMap m_nonPublic;
    std::unique_ptr<CKindListSet> m_pLists;
    // The first local record the last count of matches found.
    CVaultId m_firstMatch;

    friend class CExchangeSession;
};

class CHistoryHandler : public CKindHandler {
public:
    explicit CHistoryHandler(CExchangeSessionCore* core) : CKindHandler(core, KIND_HISTORY) {}
    void PostProcess(CDalRecord& record, CRecordSource& source) override;
    int Apply(CRecordSource& source, const CFieldStampMap* fieldStamps) override;

private:
    CVaultId m_contactLink;
    CVaultId m_groupLink;
};

class CEmailHandler : public CKindHandler {
public:
    explicit CEmailHandler(CExchangeSessionCore* core) : CKindHandler(core, KIND_EMAIL) {}
    void PostProcess(CDalRecord& record, CRecordSource& source) override;
    int Apply(CRecordSource& source, const CFieldStampMap* fieldStamps) override;

private:
    CVaultId m_contactLink;
};

class CActivityHandler : public CKindHandler {
public:
    explicit CActivityHandler(CExchangeSessionCore* core);

    void SetFieldIds(const CFieldPairArray& pairs) override;
    void PostProcess(CDalRecord& record, CRecordSource& source) override;
    int Apply(CRecordSource& source, const CFieldStampMap* fieldStamps) override;
    int Match(CDalRecord& record, CRecordSource& source, const CFieldStampMap* fieldStamps) override;

    // 1 when something was deleted or the day excluded on the series master.
    int DeleteOccurrence(const CVaultId& id, CBedrockTimeStamp stamp, const COccurrenceInfo* occurrence);
    // 1 when an activity or occurrence was marked cleared.
    int ClearOccurrence(const CVaultId& id, CBedrockTimeStamp stamp, const COccurrenceInfo* occurrence);
    void MarkCleared(const CVaultId& id);

private:
    int CountSeriesMatches(CRecordSource& source, CVaultId& first);

    int32_t m_bSeriesPairsBuilt = 0;
    CFieldPairArray m_seriesPairs;
    CVaultFieldList m_seriesFields;
    CFieldPairArray m_occurrencePairs;
};

struct CExchangeSessionCore {
    explicit CExchangeSessionCore(CDalDatabase* database);
    // The teardown: pending records saved, an open bracket closed, the
    // database's switches put back.
    ~CExchangeSessionCore();
    CExchangeSessionCore(const CExchangeSessionCore&) = delete;
    CExchangeSessionCore& operator=(const CExchangeSessionCore&) = delete;

    // The handler of a kind; null for another kind.
    CKindHandler* HandlerOf(int kind);
    // Taken by every record and notice that may write: the first sets the
    // start time and clears the write-failed flag.
    void TakeStartStamp();
    void CloseOpenRecords();

    CDalDatabase* database;
    CReceiveCallback* receiveCallback = nullptr;
    CDeleteCallback* deleteCallback = nullptr;
    CVaultIdMap userCache;
    CBedrockTimeStamp startTime;
    int32_t syncMode = 0;
    int32_t addAsNew = 0;
    CDalChangeLog* changeLog = nullptr;
    CReviewCallback* reviewCallback = nullptr;
    CVaultId defaultOwner;
    int32_t enclosingKind = 0;
    int32_t publicOnly = 0;
    int32_t fullPacket = 0;
    int32_t writeFailed = 0;
    CVaultId senderId;
    std::unique_ptr<CContactGroupHandler> groups;
    std::unique_ptr<CContactGroupHandler> contacts;
    std::unique_ptr<CHistoryHandler> histories;
    std::unique_ptr<CEmailHandler> emails;
    std::unique_ptr<CActivityHandler> activities;
    int32_t started = 0;
    int32_t currentKind = 0;
    std::unique_ptr<CKindRecordSet> deletionRecords;
    std::unique_ptr<CKindRecordSet> occurrenceRecords;
    CKindCounts received;
    CKindCounts deleted;
    CKindCounts occurrenceChanges;
    int32_t savedHistoryLogging = 1;
    BOOL savedMessages = TRUE;
};
