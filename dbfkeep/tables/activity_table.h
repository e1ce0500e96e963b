#pragma once
// The activity table: the table base with relation filters (the activities of
// given contacts; the activities linked to or scheduled for given ids), a
// private-record rule that asks the activity cursor whether the current user
// may see an activity, and a fast path for calendar queries: an unsorted
// query whose conditions are a time range is answered by scanning the
// start-time tags, and the result is handed to a query lookup as a ready list.
//
// The record numbers of the last list filter are kept per database object for
// up to a minute. The cache counts as stale as soon as the shared status
// record's counters of the activity or relation table moved: this process
// wrote to either table, or the status poll saw another process do it.
#include <cstdint>
#include <memory>

#include "tables/activity_criteria.h"
#include "tables/activity_cursor.h"
#include "tables/table_base.h"

struct CDbfTableServices;

inline constexpr int ACTIVITY_CACHE_SECONDS = 60;

// The list filter's cached record numbers of one database object.
struct CDbfActivityFilterCache {
    CDbfRelationFilterCache filter;  // record numbers, fill time, the ids it was filled for
    CVaultIdArray secondIds;         // the copy of those ids handed to each table
    int32_t activityCounter = 0;
    int32_t relationCounter = 0;

    // Whether the cache may serve the ids now.
    bool Serves(CDbfTableServices& services, const CVaultIdArray& ids) const;
    void Invalidate() { filter.m_nTime = 0; }
    // Notes the fill time and the tables' counters.
    void Stamp(CDbfTableServices& services);
};

// The cache of a database object; it lives while any activity table of that
// database holds it.
std::shared_ptr<CDbfActivityFilterCache> DbfActivityFilterCacheFor(CDbfTableServices* services);

class CDbfActivityTable : public CDbfTableT<CVaultActivityTable> {
public:
    explicit CDbfActivityTable(CDbfTableServices* services);
    ~CDbfActivityTable() override;

    [[nodiscard]] int AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* cursor, int recheck) override;
    [[nodiscard]] int PrefersQueryLookup() override;
    [[nodiscard]] int GetRelationSet(CDbfRecNoArray** set) override;
    [[nodiscard]] int PrepareRecord(int32_t recordNumber) override;
    CDbfCursor* OpenCursor() override;
    [[nodiscard]] int ApplyCriteria(CDbfCriteriaHolder*, const CVaultSortOrder&) override { return 0; }

    // The calendar fast path in front of the base selection.
    int Select(const CVaultQuery* query, int* count) override;
    int SetNotifyPositionAfter(CVaultActivityTable* other) override;
    int FilterByRelation(const char* contactId) override;
    int FilterByRelationList(const CVaultIdArray& contactIds) override;
    int OpenCursorAt(int position, CVaultActivityCursor** cursor, int window) override;

    // The scans: fill the criteria's record list; DAL_ERROR when a tag is missing.
    [[nodiscard]] int ScanByTime(const CVaultQuery* query, int* count, CDbfActivityCriteria& criteria);
    [[nodiscard]] int ScanUncleared(const CVaultQuery* query, int* count, CDbfActivityCriteria& criteria);

    const CDbfRecNoArray& GetRelationSetRef() const { return m_relationSet; }
    CDbfActivityFilterCache& GetFilterCache() { return *m_pCache; }
    // How the last Select was served: 1 by the time scan, 0 by the base.
    int LastSelectScanned() const { return m_nLastScanned; }

protected:
    void ClearRelationFilter() override;

private:
    CDbfActivityCursor* TestCursor();

    CDbfTableServices* m_pServices;
    CVaultIdArray m_contactIds;
    CVaultIdArray m_secondIds;
    CDbfRecNoArray m_relationSet{1000};
    std::shared_ptr<CDbfActivityFilterCache> m_pCache;
    std::unique_ptr<CDbfActivityCursor> m_pTestCursor;
    int m_nLastScanned = 0;
};
