#pragma once
// The activity list with its filters (a date range, types and priorities left
// out, timed or timeless only, open or cleared only, a group, the activities
// of one contact or of any contact of a list), turned into the query's
// criteria at every selection; and its cursors. The series cursor, in
// whole-set mode, shows every occurrence of a repeating activity within the
// list's date range as a record object of its own.
#include <cstdint>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "outside/bedrock/bedrock_intset.h"
#include "strata/dal_activity_record.h"
#include "strata/dal_cursor.h"
#include "strata/dal_recordlist.h"

class CActivityList;

// Bits of the activity list's filter mask (the query holder's extra word).
enum : uint32_t {
    ACTIVITY_FILTER_DATE = 0x01,
    ACTIVITY_FILTER_TYPES = 0x02,
    ACTIVITY_FILTER_PRIORITIES = 0x04,
    ACTIVITY_FILTER_TIMED = 0x08,
    ACTIVITY_FILTER_TIMELESS = 0x10,
    ACTIVITY_FILTER_GROUP = 0x20,
    ACTIVITY_FILTER_CONTACT = 0x40,
    ACTIVITY_FILTER_CONTACT_LIST = 0x80,
    ACTIVITY_FILTER_OPEN = 0x100,
    ACTIVITY_FILTER_CLEARED = 0x200,
    ACTIVITY_FILTER_CHANGED = 0x80000000u,
};

// The plain activity cursor: record objects of the lending form.
class CActivityCursor : public CDalCursor {
public:
    CActivityCursor(CDalRecordList* list, int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet);
    ~CActivityCursor() override;

    CVaultCursor* LoadRecordAt(int position) override;
    CDalRecord* NewRecord() override;
};

// The cursor every activity list makes.
class CActivitySeriesCursor : public CActivityCursor {
public:
    // The record objects of one row of the window: the first in the cache
    // and how many follow it.
    struct Run {
        CActivityRecord* first = nullptr;
        int count = 0;
    };

    CActivitySeriesCursor(CDalRecordList* list, int pageSize, int scrollLow, int scrollHigh, int reserved,
                          BOOL wholeSet);
    ~CActivitySeriesCursor() override;

    // Whole-set mode: the number of occurrence record objects.
    int CountRecords() override;
    void OnInsert(int position, int fill) override;
    void OnRemove(int position, int fill) override;
    void OnMove(int from, int to, int fill) override;
    void OnReplace(int start, int count, int fill) override;
    void AllocateCache(int count) override;
    void ClearRange(int start, int count) override;
    int LoadRange(int start, int count) override;

    // The occurrence record objects of a row in the list's date range.
    void ExpandRow(int row, std::vector<CActivityRecord*>& out, Run& run);
    // The cache index of the run's first record object; -1 when none.
    int FindRunRecord(const Run& run) const;
    const std::vector<Run>& GetRuns() const { return m_runs; }

private:
    CActivityList* ActivityList() const;

    std::vector<Run> m_runs;
};

class CActivityList : public CDalRecordList {
public:
    // Every caller passes a page size of 1 and the scroll range 1 to 100.
    CActivityList(CDalDatabase* database, int pageSize = 1, int scrollLow = 1, int scrollHigh = 100);
    ~CActivityList() override;
    CActivityList(const CActivityList&) = delete;
    // The base's flags and query holders, then the date range, the left-out
    // types and priorities, the six settings (bits 0 to 11; the other bits of
    // the word stay this list's) and the contact, group and contact-list
    // filters. The selection is not run.
    CActivityList& operator=(const CActivityList& other);

    int GetKind() const override { return KIND_ACTIVITY; }
    CVaultTable* NewTable() override;
    int ReleaseTable(CVaultTable* table) override;
    CDalCursor* CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) override;
    // Builds the criteria from the filters (while any is or was on) and
    // restricts the new table to the contact or contact list.
    int Query(int kind) override;
    // An activity list has no previous selection to go back to: -2.
    int Revert() override;

    // --- filters (refresh non-zero selects again at once) ---------------------
    int SetDateRange(const CBedrockDateTime& a, const CBedrockDateTime& b, int refresh, int overlap = 1,
                     int inclusive = 1);
    int ClearDateRange(int refresh);
    int AddTypeFilter(int type, int refresh);
    int ClearTypeFilter(int refresh);
    int AddPriorityFilter(int priority, int refresh);
    int ClearPriorityFilter(int refresh);
    int ShowTimedOnly(int refresh);
    int ClearTimedOnly(int refresh);
    int ShowTimelessOnly(int refresh);
    int ClearTimelessOnly(int refresh);
    int ShowOpenOnly(int refresh);
    int ClearOpenOnly(int refresh);
    int ShowClearedOnly(int refresh);
    int ClearClearedOnly(int refresh);
    int SetGroupFilter(const char* groupId, int refresh);
    int ClearGroupFilter(int refresh);
    int SetContactFilter(const char* contactId, int refresh);
    int ClearContactFilter(int refresh);
    int AddContactListFilter(const CVaultIdArray& ids, int refresh);
    int ClearContactListFilter(int refresh);
    int SetQueryOption(int on, int refresh);

    // --- the criteria ---------------------------------------------------------
    void BuildCriteria();
    // Each a new condition tree, or null when the filter gives none.
    CVaultCondition* DateRangeCondition();
    CVaultCondition* TypeCondition();
    CVaultCondition* PriorityCondition();
    CVaultCondition* TimelessCondition();
    CVaultCondition* ClearedCondition();
    CVaultCondition* GroupCondition();

    // The distinct contacts linked to the listed activities; 0 when the
    // selection could not be walked.
    int CollectLinkedContacts(CVaultIdArray& out);

    const CBedrockDateTime& GetRangeStart() const { return m_rangeStart; }
    const CBedrockDateTime& GetRangeEnd() const { return m_rangeEnd; }
    int GetOverlap() const { return Setting(4); }
    // The 2-bit field read as a signed value.
    int GetInclusive() const;
    // The range; the overlap and inclusive settings where asked for.
    void GetDateRange(CBedrockDateTime& start, CBedrockDateTime& end, int* overlap, int* inclusive) const;
    void GetLeftOutTypes(CBedrockIntSet& out) const { out = m_types; }
    void GetLeftOutPriorities(CBedrockIntSet& out) const { out = m_priorities; }
    CString GetContactFilter() const { return m_contact.GetText(); }
    CString GetGroupFilter() const { return m_group.GetText(); }
    const CVaultIdArray& GetContactListFilter() const { return m_contacts; }
    // Bit 0 of the current query's criteria flags (the query option).
    int GetCriteriaFlag() { return static_cast<int>(GetCriteria().GetFlags() & 1u); }
    uint32_t GetFilterMask() const { return static_cast<uint32_t>(m_pQuery->m_nExtra); }

private:
    int Setting(int shift) const { return static_cast<int>((m_nSettings >> shift) & 3); }
    int SignedSetting(int shift) const;
    void SetSetting(int shift, int value);
    void FilterOn(uint32_t bit);
    void FilterOff(uint32_t bit);
    int PlainEnd(int refresh);
    int ReportingEnd(int refresh);
    CVaultCondition* Node(int32_t fieldId, const CVaultValue& operand, int code, uint32_t flags);
    CVaultCondition* LeaveOut(int32_t fieldId, const CBedrockIntSet& values);

    CBedrockDateTime m_rangeStart;
    CBedrockDateTime m_rangeEnd;
    CBedrockIntSet m_types;
    CBedrockIntSet m_priorities;
    uint32_t m_nSettings = 0x50;
    CVaultId m_contact;
    CVaultId m_group;
    CVaultIdArray m_contacts;
};
