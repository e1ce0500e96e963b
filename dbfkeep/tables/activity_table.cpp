/*
 * Narrows activities down to sets of record numbers and decides, record by record, what belongs in
 * a selection. The relation filters fill m_relationSet from the index tags, and AcceptRecord tests
 * against that set, the criteria and the private rule. Select answers suitable calendar queries by
 * walking time tags, passes each candidate through AcceptRecord and starts a lookup from the
 * resulting list; anything else goes to the base selection. Filters therefore have to be in place
 * before a scan runs. Tables of one services object share a filter cache, which is trusted only
 * while its age and the write counters allow it.
 */
#include "tables/activity_table.h"

#include <algorithm>
#include <map>

#include "clock/clock.h"
#include "store/shared_status.h"
#include "tables/alarm_list.h"
#include "tables/contact_table.h"
#include "tables/relation.h"
#include "tables/table_services.h"

// ------------------------------------------------------------------ filter cache

namespace {

// The registry holds weak pointers, so it never keeps a cache alive by itself; the tables do that
// through their shared pointers.
std::map<CDbfTableServices*, std::weak_ptr<CDbfActivityFilterCache>>& CacheRegistry() {
    static std::map<CDbfTableServices*, std::weak_ptr<CDbfActivityFilterCache>> registry;
    return registry;
}

uint32_t NowSeconds() { return static_cast<uint32_t>(companion::CurrentClock().UnixSeconds()); }

// The status record's last read counters of the activity and relation tables;
// false when the database has no status record or it is suspended (a bulk
// update that writes without counting).
bool ReadCounters(CDbfTableServices& services, int32_t* activity, int32_t* relation) {
    CSharedStatusRecord* status = services.sharedStatus;
    if (status == nullptr || status->IsSuspended()) return false;
    *activity = status->GetReadValues().counters[DBF_TABLE_ACTIVITY];
    *relation = status->GetReadValues().counters[DBF_TABLE_RELATION];
    return true;
}

}  // namespace

// Tables with the same services object get the same cache, so a list filter worked out by one can
// serve the others.
std::shared_ptr<CDbfActivityFilterCache> DbfActivityFilterCacheFor(CDbfTableServices* services) {
    auto& registry = CacheRegistry();
    // Entries whose tables are all gone are dropped first, so the map does not grow with every
    // database object ever used. The iterator comes from erase because the erased one is no longer
    // valid.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    // A services object not seen before gets an empty weak pointer from this lookup; locking it
    // gives null and a new cache is made below.
    if (auto found = registry[services].lock()) return found;
    auto made = std::make_shared<CDbfActivityFilterCache>();
    registry[services] = made;
    return made;
}

// The cheap tests come first: filled at all, filled for these ids, young enough, and last whether
// either table was written since. Any doubt answers false, which costs only a new collection.
bool CDbfActivityFilterCache::Serves(CDbfTableServices& services, const CVaultIdArray& ids) const {
    if (filter.m_nTime == 0 || !filter.HasIds(ids)) return false;
    // The difference is unsigned. Filled at 100, the cache still serves at 160 and no longer at
    // 161; a clock set back to 90 wraps to a huge age and makes it stale as well.
    if (NowSeconds() - filter.m_nTime > static_cast<uint32_t>(ACTIVITY_CACHE_SECONDS)) return false;
    int32_t activity = 0, relation = 0;
    // Without readable counters a change to the tables could not be noticed, so the cache is not
    // used at all.
    if (!ReadCounters(services, &activity, &relation)) return false;
    return activity == activityCounter && relation == relationCounter;
}

void CDbfActivityFilterCache::Stamp(CDbfTableServices& services) {
    filter.m_nTime = NowSeconds();
    // A fill time of 0 means "not filled", so a clock that really reads 0 is stored as 1.
    if (filter.m_nTime == 0) filter.m_nTime = 1;
    // When there are no counters to compare with later, the cache is marked unfilled again. The
    // records just collected stay usable for the filter call that is running.
    if (!ReadCounters(services, &activityCounter, &relationCounter)) filter.m_nTime = 0;
}

// ------------------------------------------------------------------ table

CDbfActivityTable::CDbfActivityTable(CDbfTableServices* services)
    : CDbfTableT(&services->TableFiles(), DBF_TABLE_ACTIVITY),
      m_pServices(services),
      m_pCache(DbfActivityFilterCacheFor(services)) {
    m_relationSet.SetOrder(RECNO_ORDER_ASCENDING);
    m_nPrivateFilter = 0;
}

CDbfActivityTable::~CDbfActivityTable() {
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, 2);
    m_pTestCursor.reset();
}

// Drops the filters of this table only. The shared cache is left alone, since other tables may
// still be served from it.
void CDbfActivityTable::ClearRelationFilter() {
    m_relationSet.RemoveAll();
    m_contactIds.RemoveAll();
    m_secondIds.RemoveAll();
    m_nPrivateFilter = 0;
}

// The cursor is made on first use and kept, as it may be needed for every record tested. It lets
// the user and link tests move without disturbing a cursor the caller passed in. The result is
// null when none could be made, so callers have to test it.
CDbfActivityCursor* CDbfActivityTable::TestCursor() {
    if (m_pTestCursor == nullptr)
        m_pTestCursor.reset(static_cast<CDbfActivityCursor*>(DbfNewTableCursor(*m_pServices, DBF_TABLE_ACTIVITY)));
    return m_pTestCursor.get();
}

CDbfCursor* CDbfActivityTable::OpenCursor() { return DbfNewTableCursor(*m_pServices, DBF_TABLE_ACTIVITY); }

int CDbfActivityTable::SetNotifyPositionAfter(CVaultActivityTable* other) {
    return NotifyAfter(dynamic_cast<CDbfActivityTable*>(other));
}

int CDbfActivityTable::OpenCursorAt(int position, CVaultActivityCursor** cursor, int window) {
    return OpenCursorInWindowAs<CDbfActivityCursor>(position, cursor, window);
}

namespace {

// Filters combine by narrowing: a set that already has records keeps only those that are also in
// the new list.
void IntersectOrAppend(CDbfRecNoArray& set, const CDbfRecNoArray& found, bool withoutRepeats) {
    if (set.IsEmpty()) {
        int32_t last = 999999999;
        for (int32_t record : found) {
            // Only neighbours are compared, so the list has to be sorted: 4, 4, 7 becomes 4, 7.
            if (withoutRepeats && record == last) continue;
            set.Add(record);
            last = record;
        }
    } else {
        // The intersection is built in an array of its own and then assigned, so the set is not
        // overwritten while it is being read.
        CDbfRecNoArray both;
        CDbfRecNoArray::Intersect(both, set, found);
        set.Assign(both);
    }
    set.SetOrder(RECNO_ORDER_ASCENDING);
}

}  // namespace

// A failed collection returns before the set or the id list is touched, so the earlier filters
// stay as they were.
int CDbfActivityTable::FilterByRelation(const char* contactId) {
    CDbfRecNoArray found(250);
    if (int status =
            DbfCollectRelated(m_pServices->TableFiles(), DBF_TABLE_ACTIVITY, contactId, DBF_TAG_CONT_ACT, found);
        status != DAL_OK)
        return status;
    found.Sort(RECNO_ORDER_ASCENDING);
    IntersectOrAppend(m_relationSet, found, false);
    CVaultId id;
    id.SetKey(contactId != nullptr ? contactId : "");
    // The id is kept besides the records because AcceptRecord needs it on a recheck, when a
    // changed record has to be compared with the index again.
    m_contactIds.Add(id);
    return DAL_OK;
}

// An activity passes when it is linked to one of the ids or scheduled for one of them. Both groups
// are collected into the cache first, and the table's own set is then narrowed from there.
int CDbfActivityTable::FilterByRelationList(const CVaultIdArray& ids) {
    CDbfActivityFilterCache& cache = *m_pCache;
    if (cache.Serves(*m_pServices, ids)) {
        m_secondIds.Append(cache.secondIds);
    } else {
        const CDbfTableFiles& files = m_pServices->TableFiles();
        // Marked unfilled before the refill starts, so that a failure halfway returns without
        // leaving a partial list that a later call would take for complete.
        cache.Invalidate();
        cache.filter.m_records.RemoveAll();
        cache.filter.m_records.SetGrowBy(250);
        cache.secondIds.RemoveAll();
        for (const CVaultId& id : ids) {
            m_secondIds.Add(id);
            cache.secondIds.Add(id);
            if (int status = DbfCollectRelated(files, DBF_TABLE_ACTIVITY, id.GetText(), DBF_TAG_CONT_ACT,
                                               cache.filter.m_records);
                status != DAL_OK)
                return status;
            xbase::Tag* scheduled = DbfFindTableTag(files, DBF_TABLE_ACTIVITY, "07For");
            if (scheduled == nullptr) return DAL_ERROR;
            std::vector<int32_t> records;
            DbfCollectByPrefix(*scheduled, DbfIdKey(id), records);
            for (int32_t record : records) cache.filter.m_records.Add(record);
        }
        cache.filter.m_records.Sort(RECNO_ORDER_ASCENDING);
        // The ids and the stamp come last, after every id was collected; only then may Serves
        // answer true for this content.
        cache.filter.SetIds(ids);
        cache.Stamp(*m_pServices);
    }
    // Repeats are dropped here because one activity can be both linked to an id and scheduled for
    // it, or linked to several of the ids.
    IntersectOrAppend(m_relationSet, cache.filter.m_records, true);
    return DAL_OK;
}

// On a first pass the relation set decides about the filters. On a recheck the record may have
// changed since, so its links and its scheduled-for id are read again and the set is brought up to
// date. Answers 1 to accept and 0 to refuse; failures on the way refuse.
int CDbfActivityTable::AcceptRecord(int32_t recordNumber, const char*, CDbfCursor* given, int recheck) {
    const bool filtered = !m_contactIds.IsEmpty() || !m_secondIds.IsEmpty();
    if (!recheck) {
        if (!m_relationSet.IsEmpty() && !m_relationSet.Contains(recordNumber)) return 0;
        // An empty set under active filters means that nothing matches; without this test it would
        // look like "no filter" and let every record through.
        if (m_relationSet.IsEmpty() && filtered) return 0;
    }
    if (AskLookupSkip(recordNumber, recheck) == 1) return 0;
    CDbfCursor* cursor = given != nullptr ? given : TestCursor();
    if (cursor == nullptr) return 0;
    if (EvaluateTree(m_criteria, recordNumber, *cursor, recheck) != 1) return 0;
    CDbfActivityCursor* test = TestCursor();
    if (m_nPrivateFilter == 1) {
        if (test == nullptr || test->GoToRecord(recordNumber, 0) != DAL_OK) return 0;
        CVaultId user;
        // Without a current user the id stays null, which the user check treats as no user.
        (void)m_pServices->GetCurrentUserId(user);
        // Anything but 1 refuses the record, so a read failure in the user check hides the
        // activity instead of showing it.
        if (test->CheckUser(user.GetText()) != 1) return 0;
    }
    if (!filtered) return 1;
    bool member = false;
    if (!m_relationSet.IsEmpty()) {
        member = m_relationSet.Contains(recordNumber) == 1;
        // The first pass ends here with the set's answer; the index searches below are paid for
        // only on a recheck.
        if (!recheck) return member ? 1 : 0;
    }
    if (!member && cursor->GetSnapshotSwapped() == 1) return 0;
    // The cursor is moved only if the private rule has not already placed it on this record.
    if (test == nullptr || (test->GetRecordNumber() != recordNumber && test->GoToRecord(recordNumber, 0) != DAL_OK))
        return 0;
    CVaultId activity, scheduledFor;
    if (DbfReadIdField(*test, FLD_UNIQUE_ID, activity) != DAL_OK) return 0;
    if (DbfReadIdField(*test, FLD_ACTIVITY_SCHEDULED_FOR, scheduledFor) != DAL_OK) return 0;
    xbase::Tag* tag = DbfRelationTag(m_pServices->TableFiles(), DBF_TAG_CONT_ACT);
    // The key is the contact id followed by the activity id, so it names one exact link. A null id
    // never counts as linked.
    auto linked = [&](const CVaultId& id) {
        return !id.IsNull() && tag != nullptr && DbfRelationExists(*tag, DbfIdKey(id) + DbfIdKey(activity)) == 1;
    };
    // A record that matches now but was not in the set is inserted, so later membership tests
    // agree with this answer.
    auto keep = [&]() {
        if (!member) m_relationSet.Insert(recordNumber);
        return 1;
    };
    for (const CVaultId& id : m_contactIds)
        if (linked(id)) return keep();
    for (const CVaultId& id : m_secondIds)
        if (scheduledFor == id || linked(id)) return keep();
    if (!member) return 0;
    // The record was in the set but matches none of the ids any more. It leaves the set, and its
    // number is noted as dropped before the method answers.
    m_relationSet.Remove(recordNumber);
    SetDroppedRecord(recordNumber);
    return 1;
}

// Weighs whether a lookup over few records pays off. A condition on the group field decides at
// once; otherwise only a relation filter with a small set speaks for it.
int CDbfActivityTable::PrefersQueryLookup() {
    CDbfCriteriaWalker walker(m_criteria);
    for (int more = walker.First(); more; more = walker.Next()) {
        const CDbfQueryNode* node = walker.Current();
        if (node->m_nCode != COND_AND && node->m_nCode != COND_OR && node->m_nFieldId == FLD_ACTIVITY_GROUP) return 1;
    }
    if (m_contactIds.IsEmpty() && m_secondIds.IsEmpty()) return 0;
    const int n = m_relationSet.GetSize();
    // This also catches an empty set, so the division below never has a zero divisor.
    if (n <= 10) return 1;
    const int32_t r = m_pDataSlot != nullptr && m_pDataSlot->get() != nullptr ? (*m_pDataSlot)->RecordCount() : 0;
    // With 1200 records and 50 in the set the quotient is 24 and the lookup is preferred; with 60
    // in the set it is 20, which is not enough.
    if (r > 1000 && n < 100 && r / n > 20) return 1;
    return 0;
}

// Hands out a pointer to the live set and not a copy, so it follows later filter changes. Without
// records the pointer is set to null and the answer is 0.
int CDbfActivityTable::GetRelationSet(CDbfRecNoArray** set) {
    if (m_relationSet.IsEmpty()) {
        if (set != nullptr) *set = nullptr;
        return 0;
    }
    if (set != nullptr) *set = &m_relationSet;
    return 1;
}

int CDbfActivityTable::PrepareRecord(int32_t recordNumber) {
    if (!m_relationSet.Contains(recordNumber)) m_relationSet.Insert(recordNumber);
    return 0;
}

// ------------------------------------------------------------------ calendar scans

int CDbfActivityTable::Select(const CVaultQuery* query, int* count) {
    // Reset before any way out, so that each hand-over to the base selection reports 0.
    m_nLastScanned = 0;
    // A refinement of an active selection, a sorted query or a query of any
    // other shape is the base selection's.
    if (query == nullptr || !query->GetSortOrder().IsEmpty() || m_nLookupFlags != 0)
        return CDbfTable::Select(query, count);
    CDbfActivityCriteria criteria(query->GetCriteria());
    if (!criteria.IsUsable()) return CDbfTable::Select(query, count);
    int scratch = 0;
    SetWindowSize(-1, &scratch, -1);
    // The scan's record test applies the query's private rule.
    m_nPrivateFilter = (query->GetCriteria().GetFlags() & CRITERIA_PRIVATE_FILTER) != 0 ? 1 : 0;
    // A scan that cannot run, for example because a tag is missing, is no error for the caller:
    // the base selection answers the query instead.
    if (ScanByTime(query, count, criteria) != 0) return CDbfTable::Select(query, count);
    m_nLastScanned = 1;
    // The scan has replaced the content of the criteria's own list with the accepted record
    // numbers, which are copied out here.
    std::vector<int32_t> records(criteria.begin(), criteria.end());
    return StartQueryListLookup(query, records, count);
}

namespace {

// Answers -1 for a key that is too short or a character that is no digit, so such an entry cannot
// meet a status condition, whose value is 0 or more.
int Digit(const std::string& key, size_t at) {
    return at < key.size() && key[at] >= '0' && key[at] <= '9' ? key[at] - '0' : -1;
}

bool Listed(const std::vector<int32_t>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Whether the walk stops at an entry of this start.
bool PastStart(const CDbfActivityCriteria& criteria, const std::string& start, const std::string& bound) {
    // The times are texts of fixed width with the year first, so comparing them as text gives time
    // order: 202612240945 is before 202612241000. With other start codes the walk is not stopped
    // here.
    return (criteria.m_nStartCode == COND_LESS && start >= bound) ||
           (criteria.m_nStartCode == COND_LESS_EQUAL && start > bound);
}

// Whether an entry is left out by its end, status, priority or type.
bool LeftOut(const CDbfActivityCriteria& criteria, const std::string& end, int status, int priority, int type,
             const std::string& endBound) {
    // A negative value means that no status was asked for. The priority and type lists further
    // down work the other way round: they name what is left out.
    if (criteria.m_nField31Value >= 0 && status != criteria.m_nField31Value) return true;
    if (criteria.m_nEndCode == COND_GREATER && end <= endBound) return true;
    if (criteria.m_nEndCode == COND_GREATER_EQUAL && end < endBound) return true;
    return Listed(criteria.m_priorities, priority) || Listed(criteria.m_types, type);
}

}  // namespace

int CDbfActivityTable::ScanByTime(const CVaultQuery* query, int* count, CDbfActivityCriteria& criteria) {
    // Uncleared activities without an end condition have a tag of their own, which spares reading
    // the cleared ones.
    if (criteria.m_nField41Seen && criteria.m_end.IsEmpty()) return ScanUncleared(query, count, criteria);
    std::unique_ptr<CDbfCursor> cursor(OpenCursor());
    if (cursor == nullptr) return DAL_NO_MEMORY;
    CBedrockDateTime earlier, start;
    criteria.GetDateRange(&earlier, &start);
    const std::string low = DbfTimeKeyText(earlier), high = DbfTimeKeyText(start),
                      endBound = DbfTimeKeyText(criteria.m_end);
    const CDbfTableFiles& files = m_pServices->TableFiles();
    xbase::Tag* byStart = DbfFindTableTag(files, DBF_TABLE_ACTIVITY, "01START1");
    xbase::Tag* longOnes = DbfFindTableTag(files, DBF_TABLE_ACTIVITY, "03START3");
    if (byStart == nullptr || longOnes == nullptr) return DAL_ERROR;
    CDbfRecNoArray found(250);
    // Shared by both tags, whose keys are read alike: start at 0, priority at 12, end at 13 to 24,
    // type at 25, cleared at 26 and status at 27. The conditions are tested on the key before a
    // record is looked at.
    auto walk = [&](xbase::Tag& tag, int positioned) {
        if (positioned < 0) return;
        while (tag.HasCurrent()) {
            const std::string key = tag.CurrentKey();
            const std::string entryStart = key.substr(0, 12);
            if (PastStart(criteria, entryStart, high)) break;
            const bool skip = (criteria.m_nField41Seen && Digit(key, 26) != 0) ||
                              LeftOut(criteria, key.size() >= 25 ? key.substr(13, 12) : std::string(), Digit(key, 27),
                                      Digit(key, 12), Digit(key, 25), endBound);
            if (!skip) {
                const int32_t record = static_cast<int32_t>(tag.RecordNumber());
                if (AcceptRecord(record, key.c_str(), cursor.get(), 0) == 1) found.Add(record);
            }
            int64_t moved = 0;
            // A skip that did not move by one entry has reached the end of the tag; going on would
            // read the same entry again.
            if (tag.Skip(1, &moved) < 0 || moved != 1) break;
        }
    };
    // The seek needs no exact hit: the walk starts at the entry the tag stands on afterwards, and
    // only a negative result prevents it.
    walk(*byStart, byStart->Seek(low));
    // Activities longer than a day that began before the window and reach into it.
    walk(*longOnes, longOnes->Top());
    found.Sort(RECNO_ORDER_ASCENDING);
    criteria.RemoveAll();
    int32_t last = 999999999;
    for (int32_t record : found) {
        // An activity found through both tags appears twice in the sorted list, and a lookup must
        // not show it twice: 12, 12, 30 becomes 12, 30.
        if (record == last) continue;
        criteria.Add(record);
        last = record;
    }
    criteria.SetOrder(RECNO_ORDER_ASCENDING);
    return DAL_OK;
}

// Walks the tag of uncleared activities from its first entry up to the start bound. The key order
// differs from the other scan: start, priority at 12, type at 13, status at 14 and end at 15 to
// 26. One walk over one tag needs no removal of repeats.
int CDbfActivityTable::ScanUncleared(const CVaultQuery*, int*, CDbfActivityCriteria& criteria) {
    std::unique_ptr<CDbfCursor> cursor(OpenCursor());
    if (cursor == nullptr) return DAL_NO_MEMORY;
    criteria.RemoveAll();
    criteria.SetGrowBy(50);
    const std::string startBound = DbfTimeKeyText(criteria.m_start), endBound = DbfTimeKeyText(criteria.m_end);
    xbase::Tag* tag = DbfFindTableTag(m_pServices->TableFiles(), DBF_TABLE_ACTIVITY, "06NO_CLR");
    if (tag == nullptr) return DAL_ERROR;
    if (tag->Top() < 0) return DAL_OK;
    while (tag->HasCurrent()) {
        const std::string key = tag->CurrentKey();
        if (PastStart(criteria, key.substr(0, 12), startBound)) break;
        if (!LeftOut(criteria, key.size() >= 27 ? key.substr(15, 12) : std::string(), Digit(key, 14), Digit(key, 12),
                     Digit(key, 13), endBound)) {
            const int32_t record = static_cast<int32_t>(tag->RecordNumber());
            if (AcceptRecord(record, key.c_str(), cursor.get(), 0) == 1) criteria.Add(record);
        }
        int64_t moved = 0;
        if (tag->Skip(1, &moved) < 0 || moved != 1) break;
    }
    return DAL_OK;
}
