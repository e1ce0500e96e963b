#pragma once
// The activity record: a call, meeting or to-do of the activity table. Beyond
// the record base it holds the start of the occurrence it stands for (one
// stored repeating activity is shown as many occurrences), the contacts linked
// to the activity with the links and unlinks still to be written, a cleared
// state pending until the commit, the alarm bookkeeping of changes to the
// start, lead, switch or scheduled-for user, and, while an occurrence of a
// series is edited, a companion record that becomes the detached occurrence.
#include <cstdint>
#include <vector>

#include "mfc/archive.h"
#include "outside/bedrock/bedrock.h"
#include "outside/bedrock/bedrock_intset.h"
#include "outside/vault/vault_recurrence.h"
#include "strata/dal_record.h"
#include "strata/dal_recordlist.h"
#include "strata/dal_text.h"

class CContactList;
class CDalCursor;

// A set of record ids: 17 buckets by the id's hash key, each newest first,
// walked bucket by bucket. Each id carries a byte nothing reads.
class CDalIdSet {
public:
    // FALSE when the id was there already (its byte stays).
    BOOL Add(const CVaultId& id, BYTE value = 0);
    BOOL Remove(const CVaultId& id);
    BOOL Contains(const CVaultId& id) const;
    void RemoveAll();
    int GetCount() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }
    // The ids in walking order.
    std::vector<CVaultId> GetIds() const;
    // The framework's count, then each id (vault's archive form) and its
    // byte, in walking order. Loading adds to the set as it stands.
    void Serialize(CArchive& ar);

private:
    struct Entry {
        CVaultId id;
        BYTE value;
    };
    static constexpr int kBuckets = 17;
    std::vector<Entry> m_buckets[kBuckets];
    int m_nCount = 0;
};

// Bits of an activity record's state word.
enum : uint32_t {
    ACTIVITY_STATE_SET_ALARM = 0x01,        // the alarm must be set again at the commit
    ACTIVITY_STATE_CLEAR_ALARMS = 0x02,     // the existing alarms must go at the commit
    ACTIVITY_STATE_PENDING_CLEAR = 0x04,    // cleared at the commit
    ACTIVITY_STATE_PENDING_OPEN = 0x08,     // opened again at the commit
    ACTIVITY_STATE_REMOVE = 0x10,           // deleted once the edit is written
    ACTIVITY_STATE_SERIES_EMPTY = 0x20,     // the series has no occurrence left
    ACTIVITY_STATE_OCCURRENCE_ONLY = 0x40,  // the edit or deletion concerns the occurrence alone
};

class CActivityRecord : public CDalTableRecord {
public:
    // A new activity.
    explicit CActivityRecord(CDalDatabase* database);
    // The stored activity at a record number / with an id; the stamps, when
    // given, must match the stored ones.
    CActivityRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                    const uint32_t* editStamp);
    CActivityRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp, const uint32_t* editStamp);
    // The same activity and occurrence as source, on a cursor of its own.
    CActivityRecord(CActivityRecord& source, const uint32_t* createStamp, const uint32_t* editStamp);
    // A record without a cursor of its own: a list cursor lends it one.
    CActivityRecord(CDalDatabase* database, CDalCursor* lender);
    ~CActivityRecord() override;
    CActivityRecord(const CActivityRecord&) = delete;
    // Re-opens this record at source's record number and takes its occurrence
    // and state; the linked contacts load again when needed, and neither the
    // pending link sets nor the companion are shared.
    CActivityRecord& operator=(const CActivityRecord& source);

    // --- the record base's operations ------------------------------------
    using CDalRecord::GetField;
    int GetField(int32_t id, CString& out, BOOL display = FALSE, CDalValueFormatter* formatter = nullptr) override;
    int GetFieldValue(int32_t id, CVaultValue& value) override;
    int SetFieldValue(int32_t id, const CVaultValue& value) override;
    int Edit() override;
    int EndEdit(BOOL save) override;
    // A recurring activity loses only this occurrence and the later ones,
    // or all of it from its first occurrence (or with SetOccurrenceOnly, this
    // occurrence alone).
    int Delete() override;
    using CDalTableRecord::Init;
    int Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init() override;
    // Link and unlink a contact at once (the record must be in an edit).
    int Attach(const CVaultId& contact) override;
    int Detach(const CVaultId& contact) override;
    BOOL CopyFrom(const CDalRecord& other) override;
    BOOL IsPublic() override;
    CDalRecordList* CreateRelatedList(int kind) override;
    int LogFieldChange(int32_t id) override;
    int LogRemoval() override;
    int SetNewRecordDefaults() override;
    int RequireRights() override;
    int StampRecord(BOOL save) override;
    int LogChangedFields() override;
    void FixupValues() override;
    int SelectCursor(CVaultCursor* cursor) override;
    int ResetCursor() override;

    // --- opening at an occurrence ----------------------------------------
    // Opens as Init; the occurrence start becomes the given occurrence when
    // the pattern has one that day and the day is not excluded.
    int InitAtOccurrence(int32_t recordNumber, const CBedrockDateTime& occurrence, const uint32_t* createStamp,
                         const uint32_t* editStamp);
    int InitByIdAtOccurrence(const char* id, const CBedrockDateTime& occurrence, const uint32_t* createStamp,
                             const uint32_t* editStamp);

    // --- fields -----------------------------------------------------------
    int GetType();
    // The read's status; the text of the type read (of 0 when it failed).
    int GetTypeText(CString& out);
    int SetType(int type);
    int GetPriority();
    int GetPriorityText(CString& out);
    int SetPriority(int priority);
    CString GetRegarding();
    int GetRegarding(CString& out);
    int SetRegarding(const char* text);
    // The occurrence start (loaded from the stored start when not set).
    CBedrockDateTime GetStart();
    int GetStart(CBedrockDateTime& out);
    // Moves this occurrence: a series keeps its start date and takes the
    // time of day; a single activity takes the whole value. The status of
    // the start's write.
    int SetStart(const CBedrockDateTime& start);
    CBedrockDateTime GetSeriesStart();
    int GetSeriesStart(CBedrockDateTime& out);
    int SetSeriesStart(const CBedrockDateTime& start);
    CBedrockDateTime GetEnd();
    int GetEnd(CBedrockDateTime& out);
    int SetEnd(const CBedrockDateTime& end);
    // Spans are seconds; the fields keep minutes.
    int GetDuration(CBedrockTimeSpan& out);
    int SetDuration(const CBedrockTimeSpan& span);
    int GetTimeless();
    int SetTimeless(int on);
    int GetAlarmLead(CBedrockTimeSpan& out);
    int SetAlarmLead(const CBedrockTimeSpan& lead);
    int IsAlarmOn();
    int SetAlarmOn(int on);
    int GetAccess();
    int SetAccess(int access);
    int GetScheduledFor(CVaultId& out);
    int SetScheduledFor(const CVaultId& user);
    int GetUser2(CVaultId& out);
    int SetUser2(const CVaultId& user);
    int GetSeriesId(CVaultId& out);
    // Plain numbers; 0 when the read fails.
    int GetField34();
    int SetField34(int value);
    int GetField35();
    int SetField35(int value);
    // Recorded, a failure shown (by the field access, as every field's).
    int GetField40(CVaultId& out);
    int SetField40(const CVaultId& value);
    // Field 41 with a pending change counted.
    int IsCleared();
    // -750 outside an edit.
    int MarkCleared();
    int MarkOpen();
    // Adds the stored days (minute numbers of midnights) to set.
    int GetExcludedDays(CBedrockIntSet& set);
    int ReplaceExcludedDays(const CBedrockIntSet& set);
    int AddExcludedDays(const CBedrockIntSet& set);
    // The occurrence start less the alarm lead.
    int GetAlarmTime(CBedrockDateTime& out);
    CBedrockDateTime GetAlarmTime();
    void SetOccurrenceStart(const CBedrockDateTime& start) { m_occurrence = start; }

    // --- recurrence ----------------------------------------------------------
    int IsRecurring();
    int GetRecurrence(CVaultRecurrence& pattern);
    int GetRecurrenceAndEnd(CVaultRecurrence& pattern, CBedrockDateTime* end);
    // A pattern of kind 0 stops the recurrence and keeps the series id.
    int SetRecurrence(const CVaultRecurrence& pattern);
    int SetRecurrenceUntil(const CVaultRecurrence& pattern, const CBedrockDateTime& last);
    static int FindFirstOccurrence(const CVaultRecurrence& pattern, const CBedrockIntSet& days,
                                   const CBedrockDateTime& start, const CBedrockDateTime& end, CBedrockDateTime& out);
    static int FindNextOccurrence(const CVaultRecurrence& pattern, const CBedrockIntSet& days,
                                  const CBedrockDateTime& start, const CBedrockDateTime& end,
                                  CBedrockDateTime& occurrence);
    int ComputeAlarm(const CBedrockDateTime& start, const CBedrockDateTime& end, CBedrockDateTime& alarm,
                     CBedrockDateTime& occurrence);
    // The day of a date-time as stored among the excluded days.
    static LONG DayNumber(const CBedrockDateTime& when);

    // --- linked contacts ---------------------------------------------------
    // Null during a bulk update.
    CDalIdSet* GetLinkedContacts(int reload);
    // Restricts the list to the contacts linked to this activity and
    // selects; the selection's status.
    int SelectLinkedContacts(CContactList& list);
    // Pending until the commit; 0 when nothing changed.
    int AddContact(const CVaultId& contact);
    int RemoveContact(const CVaultId& contact);

    // --- further operations ------------------------------------------------
    int IsScheduledForCurrentUser();
    int DetachOccurrence(int clearing);
    int LogCleared(int flag);
    int ApplyClearedState();
    CVaultActivityCursor* GetActivityCursor() const;
    void SetOccurrenceOnly(BOOL on);
    int IsOccurrenceOnly() const { return (m_nFlags & ACTIVITY_STATE_OCCURRENCE_ONLY) ? 1 : 0; }
    uint32_t GetStateFlags() const { return m_nFlags; }
    CActivityRecord* GetCompanion() const { return m_pCompanion; }
    static int DeleteAt(CDalDatabase* database, int32_t recordNumber);
    // The texts of type and priority values, and every value with its text.
    static CString TypeText(int type);
    static CString PriorityText(int priority);
    static void ListTypes(CDalCodeMap& map);
    static void ListPriorities(CDalCodeMap& map);
    static int DeleteById(CDalDatabase* database, const char* id);

    // 1 when the record is (still) in the table: at its own record number, at
    // a record number, by id. Nothing is recorded or shown.
    BOOL Exists();
    static BOOL Exists(CDalDatabase* database, int32_t recordNumber);
    static BOOL ExistsById(CDalDatabase* database, const char* idText);

private:
    int ReadDateTime(int32_t id, CBedrockDateTime& out);
    int ReadInt(int32_t id, int& out);
    int WriteDateTime(int32_t id, const CBedrockDateTime& value);
    int WriteInt(int32_t id, int value);
    int WriteId(int32_t id, const CVaultId& value);
    int WriteDays(const CBedrockIntSet& set);
    int WriteRule(int32_t id, const CVaultValue& value);
    void DropIdSets();
    int CommitLinks(BOOL save);
    void TakeOccurrence(const CBedrockDateTime& occurrence);

    CBedrockDateTime m_occurrence;
    CDalIdSet* m_pLinked = nullptr;
    CDalIdSet* m_pLinks = nullptr;
    CDalIdSet* m_pUnlinks = nullptr;
    uint32_t m_nFlags = 0;
    CActivityRecord* m_pCompanion = nullptr;
    CBedrockDateTime m_savedOccurrence;
    // Read before a deletion, for its change-log entry.
    CVaultId m_removedSeries;
    CBedrockDateTime m_removedDate;
};
