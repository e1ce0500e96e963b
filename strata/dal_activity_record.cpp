// The activity record: opening, its fields and their rules, the occurrence
// start, recurrence helpers, the excluded days, the linked contacts and the
// change-log entries of activities.
#include "strata/dal_activity_record.h"

#include "outside/vault/vault_archive.h"
#include "strata/dal_callback.h"
#include "strata/dal_changelog.h"
#include "strata/dal_codes.h"
#include "strata/dal_contact_record.h"
#include "strata/dal_database.h"
#include "strata/dal_text.h"
#include "strata/dal_users.h"

namespace {

// Seconds in one day. FindFirstOccurrence and ComputeAlarm step back by this much so that a search
// for the next occurrence can still land on the starting day itself.
constexpr int64_t kDay = 86400;
// Field 40 is written on a new activity only where the table has it.
constexpr int32_t kField40 = 40;
// A field number, not a limit: CopyFrom writes 0 to this field before it queues the copied
// contacts.
constexpr int32_t kLinkedCount = 100;

// A value that already holds a date-time is read directly; every other type goes through the
// value's own conversion.
CBedrockDateTime DateTimeOf(const CVaultValue& value) {
    if (VaultValueType(value.GetType()) == VAL_DATETIME) return value.GetDateTimeRef();
    CBedrockDateTime out;
    value.GetDateTime(out);
    return out;
}

// Keeps the date word and zeroes the time word, so two moments on the same date become equal.
CBedrockDateTime Midnight(const CBedrockDateTime& when) { return CBedrockDateTime::FromWords(when.GetDate(), 0); }

// Little-endian 32-bit day numbers, no header.
void DecodeDays(const CBedrockBuffer& buffer, CBedrockIntSet& set) {
    // The days are added to whatever the set already holds, and the field rule for excluded days
    // relies on that to build its union. A trailing piece shorter than four bytes is ignored: 10
    // bytes give 10 / 4 = 2 days.
    const BYTE* p = buffer.GetData();
    const UINT count = buffer.GetLength() / 4;
    for (UINT i = 0; i < count; ++i, p += 4) {
        // The lowest byte comes first, so the bytes 2C 01 00 00 give 0x012C, which is day number
        // 300. Each byte is widened to unsigned before the shift, because shifting a byte promoted
        // to int by 24 could reach the sign bit.
        const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        set.Add(static_cast<LONG>(v));
    }
}

// The inverse of DecodeDays. An empty set gives a buffer of length 0, which the field rule for
// excluded days treats as a request to clear the list.
void EncodeDays(const CBedrockIntSet& set, CBedrockBuffer& buffer) {
    // The length is set before the data pointer is fetched, since the loop below writes four bytes
    // per day through that pointer without any further check.
    buffer.SetLength(static_cast<UINT>(set.GetCount()) * 4);
    BYTE* p = buffer.GetData();
    for (LONG day : set) {
        const uint32_t v = static_cast<uint32_t>(day);
        for (int i = 0; i < 4; ++i) *p++ = static_cast<BYTE>(v >> (8 * i));
    }
}

// Gives the change log only when the database has one, change logging is on and the transaction
// log is on too. Callers take null to mean that no entry is to be written, so a missing log is not
// an error for them.
CDalChangeLog* ActiveLog(CDalDatabase* db) {
    CDalChangeLog* log = db ? db->GetChangeLog() : nullptr;
    if (!log || !db->GetChangeLogging() || !db->IsTransactionLogOn()) return nullptr;
    return log;
}

}  // namespace

// ------------------------------------------------------------------ id set

BOOL CDalIdSet::Add(const CVaultId& id, BYTE value) {
    // An id is held at most once. Adding it again returns FALSE and leaves the value byte of the
    // first entry in place.
    if (Contains(id)) return FALSE;
    // The same hash and modulus pick the bucket in Add, Remove and Contains. If one of them
    // changes alone, ids already stored can no longer be found.
    auto& bucket = m_buckets[id.HashKey() % kBuckets];
    bucket.insert(bucket.begin(), Entry{id, value});
    // The count is kept by hand and must match the entries in the buckets, because Serialize
    // writes it ahead of them and the reader trusts it to know where to stop.
    ++m_nCount;
    return TRUE;
}

// Returns FALSE when the id was not in the set. AddContact and RemoveContact use that answer to
// tell whether an opposite pending change was cancelled.
BOOL CDalIdSet::Remove(const CVaultId& id) {
    auto& bucket = m_buckets[id.HashKey() % kBuckets];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->id == id) {
            bucket.erase(it);
            --m_nCount;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CDalIdSet::Contains(const CVaultId& id) const {
    for (const Entry& member : m_buckets[id.HashKey() % kBuckets])
        if (member.id == id) return TRUE;
    return FALSE;
}

void CDalIdSet::RemoveAll() {
    for (auto& bucket : m_buckets) bucket.clear();
    m_nCount = 0;
}

// Returns a copy in bucket order, not in the order of insertion. Because it is a copy, callers may
// change the set while they walk the result, as CommitLinks and CopyFrom can do with related sets.
std::vector<CVaultId> CDalIdSet::GetIds() const {
    std::vector<CVaultId> out;
    out.reserve(static_cast<size_t>(m_nCount));
    for (const auto& bucket : m_buckets)
        for (const Entry& member : bucket) out.push_back(member.id);
    return out;
}

// The layout is the count followed by id and value byte for each entry. Reading does not empty the
// set first, so the entries join those already present, and an id that is already there keeps its
// old value.
void CDalIdSet::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(m_nCount));
        for (const auto& bucket : m_buckets) {
            for (const Entry& member : bucket) {
                VaultWriteId(ar, member.id);
                ar << member.value;
            }
        }
    } else {
        const DWORD count = ar.ReadCount();
        for (DWORD i = 0; i < count; ++i) {
            CVaultId id;
            BYTE value = 0;
            VaultReadId(ar, id);  // a short archive throws before a huge count costs anything
            ar >> value;
            (void)Add(id, value);
        }
    }
}

// ------------------------------------------------------------------ construction

CActivityRecord::CActivityRecord(CDalDatabase* database) : CDalTableRecord(database, KIND_ACTIVITY) { (void)Init(); }

CActivityRecord::CActivityRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                                 const uint32_t* editStamp)
    : CDalTableRecord(database, KIND_ACTIVITY) {
    (void)Init(recordNumber, createStamp, editStamp);
}

CActivityRecord::CActivityRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp,
                                 const uint32_t* editStamp)
    : CDalTableRecord(database, KIND_ACTIVITY) {
    (void)Init(id, createStamp, editStamp);
}

// Opens the source's row again by its id instead of copying field values, and then tries to stand
// on the same occurrence as the source.
CActivityRecord::CActivityRecord(CActivityRecord& source, const uint32_t* createStamp, const uint32_t* editStamp)
    : CDalTableRecord(source.GetDatabase(), KIND_ACTIVITY) {
    const CVaultId id = source.GetRecordIdValue();
    (void)InitByIdAtOccurrence(id, source.GetStart(), createStamp, editStamp);
}

// Runs no Init, unlike the other constructors; the unnamed cursor argument serves only to select
// this overload.
CActivityRecord::CActivityRecord(CDalDatabase* database, CDalCursor*) : CDalTableRecord(database, KIND_ACTIVITY) {}

CActivityRecord::~CActivityRecord() {
    (void)ReleaseOwnedCursor();
    // The id sets are owned through raw pointers, so contact changes still pending at this point
    // are discarded without being written.
    DropIdSets();
    delete m_pCompanion;
}

// The id sets and the companion are left out on purpose of ownership: the destructor deletes them
// through raw pointers, and two records sharing one pointer would delete it twice.
CActivityRecord& CActivityRecord::operator=(const CActivityRecord& source) {
    if (this == &source) return *this;
    CDalRecord::operator=(source);
    m_pfnRelease = source.m_pfnRelease;
    m_occurrence = source.m_occurrence;
    m_nFlags = source.m_nFlags;
    m_savedOccurrence = source.m_savedOccurrence;
    return *this;
}

// FixupValues runs before the row is opened, so an object that is opened again does not carry the
// occurrence or the linked contacts of its former row into the new one.
int CActivityRecord::Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) {
    FixupValues();
    return CDalTableRecord::Init(recordNumber, createStamp, editStamp);
}

int CActivityRecord::Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) {
    FixupValues();
    return CDalTableRecord::Init(id, createStamp, editStamp);
}

int CActivityRecord::Init() {
    FixupValues();
    return CDalTableRecord::Init();
}

// The record stands for the occurrence only when its series really falls on
// that day and the day is not excluded; otherwise it stays at its start.
void CActivityRecord::TakeOccurrence(const CBedrockDateTime& occurrence) {
    CVaultRecurrence pattern;
    CBedrockDateTime start;
    CBedrockIntSet days;
    if (GetRecurrence(pattern) == 0 && ReadDateTime(FLD_ACTIVITY_START, start) == 0 &&
        pattern.OccursOn(start, occurrence)) {
        (void)GetExcludedDays(days);  // no excluded days is an empty set
        // From here on GetStart answers with this occurrence instead of the stored start, and the
        // date and time fields follow it. The stored start is not changed.
        if (!days.Contains(DayNumber(occurrence))) m_occurrence = occurrence;
    }
}

int CActivityRecord::InitAtOccurrence(int32_t recordNumber, const CBedrockDateTime& occurrence,
                                      const uint32_t* createStamp, const uint32_t* editStamp) {
    // The occurrence is taken after Init because Init resets it through FixupValues.
    // DAL_RECORD_CHANGED is handled like success here, and the caller still receives it as the
    // result.
    const int status = Init(recordNumber, createStamp, editStamp);
    if (status == 0 || status == DAL_RECORD_CHANGED) TakeOccurrence(occurrence);
    return status;
}

int CActivityRecord::InitByIdAtOccurrence(const char* id, const CBedrockDateTime& occurrence,
                                          const uint32_t* createStamp, const uint32_t* editStamp) {
    const int status = Init(id, createStamp, editStamp);
    if (status == 0 || status == DAL_RECORD_CHANGED) TakeOccurrence(occurrence);
    return status;
}

// ------------------------------------------------------------------ local reads and writes

// These use values of their own: the record's value buffer may be the very
// value a typed operation handed to the field rules.
int CActivityRecord::ReadDateTime(int32_t id, CBedrockDateTime& out) {
    // The out argument is written only on success, so a caller that ignores the status keeps the
    // value it started with. SelectCursor clears its target first for this reason.
    CVaultValue value;
    value.SetType(VAL_DATETIME);
    const int status = GetFieldValue(id, value);
    if (status == 0) out = DateTimeOf(value);
    return status;
}

int CActivityRecord::ReadInt(int32_t id, int& out) {
    CVaultValue value;
    const int status = GetFieldValue(id, value);
    // Unlike ReadDateTime, a failed read gives 0 here, so the flag-like getters that drop the
    // status report off or zero.
    out = 0;
    if (status == 0) value.GetInt(out);
    return status;
}

int CActivityRecord::WriteDateTime(int32_t id, const CBedrockDateTime& when) {
    CVaultValue value;
    // If the field's own type is a kind of date-time, that full type is kept with the value;
    // otherwise the plain VAL_DATETIME is used.
    const uint32_t type = static_cast<uint32_t>(GetFieldType(id));
    value.SetDateTime(when, VaultValueType(type) == VAL_DATETIME ? type : VAL_DATETIME);
    return SetFieldValue(id, value);
}

int CActivityRecord::WriteInt(int32_t id, int number) {
    CVaultValue value;
    value.SetNumber(number, VAL_NUMERIC);
    return SetFieldValue(id, value);
}

int CActivityRecord::WriteId(int32_t id, const CVaultId& recordId) {
    CVaultValue value;
    value.SetId(recordId);
    return SetFieldValue(id, value);
}

// Goes through the field rules, so a set with days in it is merged with the stored days, while an
// empty set clears them. ReplaceExcludedDays and AddExcludedDays are both built on this
// difference.
int CActivityRecord::WriteDays(const CBedrockIntSet& set) {
    CBedrockBuffer buffer;
    EncodeDays(set, buffer);
    CVaultValue value;
    value.SetBuffer(buffer, VAL_LARGE_BINARY);
    return SetFieldValue(FLD_ACTIVITY_EXCLUDED_DAYS, value);
}

// The time is dropped first, so 09:00 and 17:30 on the same date give the same number. The
// excluded-day sets hold numbers made this way, and any lookup in them must use this method as
// well.
LONG CActivityRecord::DayNumber(const CBedrockDateTime& when) { return Midnight(when).GetMinuteNumber(); }

// ------------------------------------------------------------------ field reads

int CActivityRecord::GetFieldValue(int32_t id, CVaultValue& value) {
    // A pending change to the cleared state hides the stored value until ApplyClearedState writes
    // it. IsCleared reads through here and so reports the state the record will have after saving.
    if (id == FLD_ACTIVITY_CLEARED && (m_nFlags & (ACTIVITY_STATE_PENDING_CLEAR | ACTIVITY_STATE_PENDING_OPEN))) {
        value.ClearRef();
        value.SetNumber((m_nFlags & ACTIVITY_STATE_PENDING_CLEAR) ? 1 : 0, VAL_NUMERIC);
        return SetStatus(0);
    }
    // The date and the time fields are two views of the same start, so on an occurrence of a
    // series they show that occurrence. The whole date-time is handed over both times, and the
    // type says which half is meant.
    if (id == FLD_ACTIVITY_DATE || id == FLD_ACTIVITY_TIME) {
        const CBedrockDateTime start = GetStart();
        value.ClearRef();
        value.GetDateTimeForWrite() = start;
        value.SetType(id == FLD_ACTIVITY_DATE ? VAL_DATE : VAL_TIME);
        return SetStatus(0);
    }
    return CDalRecord::GetFieldValue(id, value);
}

int CActivityRecord::GetField(int32_t id, CString& out, BOOL display, CDalValueFormatter* formatter) {
    // The coded texts below are used only when the caller brings no formatter; with one, the base
    // class does all the work.
    if (formatter) return CDalRecord::GetField(id, out, display, formatter);
    switch (id) {
        case FLD_ACCESS: out = CDalText::GetAccessText(GetAccess()); return 0;
        case FLD_ACTIVITY_TYPE: out = CDalText::GetActivityTypeText(GetType()); return 0;
        case FLD_ACTIVITY_PRIORITY: out = CDalText::GetPriorityText(GetPriority()); return 0;
        case FLD_ACTIVITY_SCHEDULED_FOR:
        // The name lookup answers just yes or no, so on failure the reason is taken from the last
        // recorded status.
        case FLD_ACTIVITY_USER2: return GetUserName(id, out) ? 0 : s_lastStatus;
        case FLD_ACTIVITY_GROUP: return GetGroupName(id, out) ? 0 : s_lastStatus;
        case FLD_ACTIVITY_CLEARED: out = CDalText::GetActivityStateText(IsCleared() != 0); return 0;
        default: return CDalRecord::GetField(id, out, display, formatter);
    }
}

// ------------------------------------------------------------------ field rules

int CActivityRecord::SetFieldValue(int32_t id, const CVaultValue& value) {
    // Copied before anything else, because the rules below read and write other fields before the
    // given value is used for the last time.
    const CVaultValue in(value);
    switch (id) {
        case FLD_ACTIVITY_DATE: {
            // Only the date part is replaced. A start of 3 May 14:30 given 7 May becomes 7 May
            // 14:30. For a recurring activity SetStart then keeps the date of the series and
            // passes on only the time.
            const CBedrockDateTime given = DateTimeOf(in);
            CBedrockDateTime start = GetStart();
            start.SetDate(given.GetYear(), given.GetMonth(), given.GetDay());
            // The start's write decides the result: a refused write is no success.
            return SetStatus(SetStart(start));
        }
        case FLD_ACTIVITY_TIME: {
            const CBedrockDateTime given = DateTimeOf(in);
            CBedrockDateTime start = GetStart();
            start.SetTime(given.GetHour(), given.GetMinute(), given.GetSecond());
            return SetStatus(SetStart(start));
        }
        case FLD_ACTIVITY_START: {
            int alarm = 0;
            (void)ReadInt(FLD_ACTIVITY_ALARM, alarm);
            // With the alarm on, the occurrence in hand has to follow the new start, and the
            // alarms must be set again when the time really differs.
            if (alarm) {
                // Loads the stored start if no occurrence is in hand yet, so the comparison with
                // the given start has a real value on its left side.
                if (m_occurrence.GetDate() == 0) (void)ReadDateTime(FLD_ACTIVITY_START, m_occurrence);
                const CBedrockDateTime before = m_occurrence;
                const CBedrockDateTime given = DateTimeOf(in);
                CVaultRecurrence pattern;
                if (GetRecurrence(pattern) == 0) {
                    // Kind 0 means that the activity does not recur, so the occurrence moves to
                    // the given start. In a series the occurrence keeps its own day and takes over
                    // only the new time.
                    if (pattern.GetKind() == 0)
                        m_occurrence = given;
                    else
                        m_occurrence.SetTime(given.GetHour(), given.GetMinute(), given.GetSecond());
                }
                if (before != given) m_nFlags |= ACTIVITY_STATE_SET_ALARM | ACTIVITY_STATE_CLEAR_ALARMS;
            }
            break;
        }
        case FLD_ACTIVITY_ALARM_LEAD: {
            int alarm = 0, stored = 0, given = 0;
            (void)ReadInt(FLD_ACTIVITY_ALARM, alarm);
            (void)ReadInt(FLD_ACTIVITY_ALARM_LEAD, stored);
            in.GetInt(given);
            // Both sides are minutes. Writing the same lead again leaves the flags alone, and
            // without an alarm there is nothing to reschedule.
            if (alarm && stored != given) m_nFlags |= ACTIVITY_STATE_SET_ALARM | ACTIVITY_STATE_CLEAR_ALARMS;
            break;
        }
        case FLD_ACTIVITY_ALARM: {
            int stored = 0, given = 0;
            (void)ReadInt(FLD_ACTIVITY_ALARM, stored);
            in.GetInt(given);
            // Switching on asks only for a new alarm and switching off only for the removal of the
            // old ones. Writing the value that is already stored changes neither flag.
            if (given && !stored) m_nFlags |= ACTIVITY_STATE_SET_ALARM;
            if (!given && stored) m_nFlags |= ACTIVITY_STATE_CLEAR_ALARMS;
            break;
        }
        case FLD_ACTIVITY_SCHEDULED_FOR: {
            int alarm = 0;
            (void)ReadInt(FLD_ACTIVITY_ALARM, alarm);
            if (alarm) {
                CVaultId stored, given;
                (void)GetScheduledFor(stored);
                in.GetId(given);
                // A different user means that the alarms are to be cleared and set again; writing
                // the same user back has no such effect.
                if (stored != given) m_nFlags |= ACTIVITY_STATE_SET_ALARM | ACTIVITY_STATE_CLEAR_ALARMS;
            }
            break;
        }
        case FLD_ACTIVITY_CLEARED: {
            int given = 0;
            in.GetInt(given);
            // IsCleared includes a pending change, so setting the same state twice marks it once.
            // ApplyClearedState depends on this when it writes the field while its pending flag is
            // still set.
            const int cleared = IsCleared();
            if (given && !cleared) (void)MarkCleared();
            if (!given && cleared) (void)MarkOpen();
            break;
        }
        case FLD_ACTIVITY_EXCLUDED_DAYS: {
            CBedrockBuffer given;
            in.GetBuffer(given);
            // An empty buffer skips the merge and is stored as given, which is the one way through
            // this rule to drop excluded days. ReplaceExcludedDays needs it.
            if (given.IsEmpty()) break;
            // Days are only ever added here; the series start moves off a day
            // that became excluded.
            CBedrockIntSet days;
            DecodeDays(given, days);
            (void)GetExcludedDays(days);
            CVaultRecurrence pattern;
            CBedrockDateTime start, end, first;
            (void)GetRecurrence(pattern);
            (void)ReadDateTime(FLD_ACTIVITY_START, start);
            (void)ReadDateTime(FLD_ACTIVITY_END, end);
            // A daily series that starts on 1 May with 1 and 2 May excluded moves its start to 3
            // May. If no free occurrence is left, the start stays where it is. The move passes
            // through the rule for the start field and may mark the alarms too.
            if (FindFirstOccurrence(pattern, days, start, end, first) && first != start) (void)SetSeriesStart(first);
            // The union goes straight to the base class. Sending it through this method again
            // would run the same merge without end.
            CBedrockBuffer merged;
            EncodeDays(days, merged);
            CVaultValue union_;
            union_.SetBuffer(merged, VAL_LARGE_BINARY);
            return CDalRecord::SetFieldValue(id, union_);
        }
        default: break;
    }
    return CDalRecord::SetFieldValue(id, in);
}

// ------------------------------------------------------------------ accessors

int CActivityRecord::GetType() {
    int v = 0;
    (void)ReadInt(FLD_ACTIVITY_TYPE, v);
    return v;
}
int CActivityRecord::SetType(int type) { return WriteInt(FLD_ACTIVITY_TYPE, type); }
// The status is that of the read. When it fails, the text returned is the one for code 0.
int CActivityRecord::GetTypeText(CString& out) {
    int v = 0;
    const int status = ReadInt(FLD_ACTIVITY_TYPE, v);
    out = TypeText(v);
    return status;
}
int CActivityRecord::GetPriority() {
    int v = 0;
    (void)ReadInt(FLD_ACTIVITY_PRIORITY, v);
    return v;
}
int CActivityRecord::SetPriority(int priority) { return WriteInt(FLD_ACTIVITY_PRIORITY, priority); }
int CActivityRecord::GetPriorityText(CString& out) {
    int v = 0;
    const int status = ReadInt(FLD_ACTIVITY_PRIORITY, v);
    out = PriorityText(v);
    return status;
}

CString CActivityRecord::TypeText(int type) { return CDalText::GetActivityTypeText(type); }
CString CActivityRecord::PriorityText(int priority) { return CDalText::GetPriorityText(priority); }
void CActivityRecord::ListTypes(CDalCodeMap& map) { CDalText::GetActivityTypeTexts(map); }
void CActivityRecord::ListPriorities(CDalCodeMap& map) { CDalText::GetPriorityTexts(map); }

CString CActivityRecord::GetRegarding() {
    CString out;
    (void)GetRegarding(out);
    return out;
}

int CActivityRecord::GetRegarding(CString& out) {
    CVaultValue value;
    // Emptied first, so a failed read leaves an empty text and not what the caller passed in.
    out.Empty();
    const int status = GetFieldValue(FLD_ACTIVITY_REGARDING, value);
    if (status == 0) value.GetString(out);
    return status;
}

int CActivityRecord::SetRegarding(const char* text) {
    CVaultValue value;
    // A null pointer is stored as an empty text.
    value.SetString(text ? text : "");
    return SetFieldValue(FLD_ACTIVITY_REGARDING, value);
}

int CActivityRecord::GetStart(CBedrockDateTime& out) {
    int status = 0;
    // A date word of 0 means that no occurrence has been loaded yet. The first call reads the
    // stored start and keeps it in m_occurrence; later calls answer from there until the row or
    // the occurrence changes.
    if (m_occurrence.GetDate() == 0) status = ReadDateTime(FLD_ACTIVITY_START, m_occurrence);
    out = m_occurrence;
    return status;
}

CBedrockDateTime CActivityRecord::GetStart() {
    CBedrockDateTime out;
    (void)GetStart(out);
    return out;
}

int CActivityRecord::SetStart(const CBedrockDateTime& start) {
    const CBedrockDateTime current = GetStart();
    // The comparison has to come before m_occurrence is overwritten. For a single activity the
    // rule for the start field would afterwards find old and new equal and would not mark the
    // alarms.
    if (IsAlarmOn() && start != current) m_nFlags |= ACTIVITY_STATE_SET_ALARM | ACTIVITY_STATE_CLEAR_ALARMS;
    m_occurrence = start;
    if (IsRecurring()) {
        CBedrockDateTime series;
        (void)ReadDateTime(FLD_ACTIVITY_START, series);
        // A series keeps its first day and takes only the time. With a series start of 1 May 09:00
        // and the occurrence of 15 May moved to 11:00, the stored start becomes 1 May 11:00, which
        // changes the time of the whole series.
        series.SetTime(start.GetHour(), start.GetMinute(), start.GetSecond());
        return SetSeriesStart(series);
    }
    return SetSeriesStart(start);
}

int CActivityRecord::GetSeriesStart(CBedrockDateTime& out) { return ReadDateTime(FLD_ACTIVITY_START, out); }
CBedrockDateTime CActivityRecord::GetSeriesStart() {
    CBedrockDateTime out;
    (void)GetSeriesStart(out);
    return out;
}
// Writes the given start without looking at the occurrence, date included. SetStart and the rule
// for excluded days come through here.
int CActivityRecord::SetSeriesStart(const CBedrockDateTime& start) { return WriteDateTime(FLD_ACTIVITY_START, start); }

int CActivityRecord::GetEnd(CBedrockDateTime& out) { return ReadDateTime(FLD_ACTIVITY_END, out); }
CBedrockDateTime CActivityRecord::GetEnd() {
    CBedrockDateTime out;
    (void)GetEnd(out);
    return out;
}
int CActivityRecord::SetEnd(const CBedrockDateTime& end) { return WriteDateTime(FLD_ACTIVITY_END, end); }

int CActivityRecord::GetDuration(CBedrockTimeSpan& out) {
    int minutes = 0;
    const int status = ReadInt(FLD_ACTIVITY_DURATION, minutes);
    // The field holds minutes and the span takes seconds: a stored 90 becomes 5400. A failed read
    // gives an empty span.
    out = CBedrockTimeSpan(static_cast<LONG>(minutes) * 60);
    return status;
}

int CActivityRecord::SetDuration(const CBedrockTimeSpan& span) {
    // Seconds beyond a full minute are cut off, so 150 seconds are stored as 2 minutes.
    return WriteInt(FLD_ACTIVITY_DURATION, static_cast<int>(span.GetTotalSeconds() / 60));
}

int CActivityRecord::GetTimeless() {
    int v = 0;
    (void)ReadInt(FLD_ACTIVITY_TIMELESS, v);
    return v;
}
int CActivityRecord::SetTimeless(int on) { return WriteInt(FLD_ACTIVITY_TIMELESS, on); }

int CActivityRecord::GetAlarmLead(CBedrockTimeSpan& out) {
    int minutes = 0;
    const int status = ReadInt(FLD_ACTIVITY_ALARM_LEAD, minutes);
    out = CBedrockTimeSpan(static_cast<LONG>(minutes) * 60);
    return status;
}

int CActivityRecord::SetAlarmLead(const CBedrockTimeSpan& lead) {
    int stored = 0;
    (void)ReadInt(FLD_ACTIVITY_ALARM_LEAD, stored);
    // Compared in seconds, before the lead is cut to minutes. With 1 minute stored, a lead of 90
    // seconds marks the alarms here, although the field rule would see 1 against 1 and leave them
    // alone.
    if (IsAlarmOn() && lead.GetTotalSeconds() != static_cast<LONG>(stored) * 60)
        m_nFlags |= ACTIVITY_STATE_SET_ALARM | ACTIVITY_STATE_CLEAR_ALARMS;
    return WriteInt(FLD_ACTIVITY_ALARM_LEAD, static_cast<int>(lead.GetTotalSeconds() / 60));
}

int CActivityRecord::IsAlarmOn() {
    int v = 0;
    (void)ReadInt(FLD_ACTIVITY_ALARM, v);
    return v;
}
int CActivityRecord::SetAlarmOn(int on) { return WriteInt(FLD_ACTIVITY_ALARM, on); }
int CActivityRecord::GetAccess() {
    int v = 0;
    (void)ReadInt(FLD_ACCESS, v);
    return v;
}
int CActivityRecord::SetAccess(int access) { return WriteInt(FLD_ACCESS, access); }

int CActivityRecord::GetScheduledFor(CVaultId& out) {
    CVaultValue value;
    const int status = GetFieldValue(FLD_ACTIVITY_SCHEDULED_FOR, value);
    // On failure the out argument is left as it was, so callers that drop the status pass a fresh
    // id. The other id getters work the same way.
    if (status == 0) value.GetId(out);
    return status;
}
int CActivityRecord::SetScheduledFor(const CVaultId& user) { return WriteId(FLD_ACTIVITY_SCHEDULED_FOR, user); }

int CActivityRecord::GetField34() {
    int v = 0;
    (void)ReadInt(34, v);
    return v;
}
int CActivityRecord::SetField34(int value) { return WriteInt(34, value); }
int CActivityRecord::GetField35() {
    int v = 0;
    (void)ReadInt(35, v);
    return v;
}
int CActivityRecord::SetField35(int value) { return WriteInt(35, value); }

int CActivityRecord::GetField40(CVaultId& out) {
    CVaultValue value;
    const int status = GetFieldValue(kField40, value);
    if (status == 0) value.GetId(out);
    return status;
}
int CActivityRecord::SetField40(const CVaultId& value) { return WriteId(kField40, value); }

int CActivityRecord::GetUser2(CVaultId& out) {
    CVaultValue value;
    const int status = GetFieldValue(FLD_ACTIVITY_USER2, value);
    if (status == 0) value.GetId(out);
    return status;
}
int CActivityRecord::SetUser2(const CVaultId& user) { return WriteId(FLD_ACTIVITY_USER2, user); }

int CActivityRecord::GetSeriesId(CVaultId& out) {
    CVaultValue value;
    const int status = GetFieldValue(FLD_ACTIVITY_SERIES_ID, value);
    if (status == 0) value.GetId(out);
    return status;
}

int CActivityRecord::GetAlarmTime(CBedrockDateTime& out) {
    const int status = GetStart(out);
    // A negative status returns before the lead is subtracted. Otherwise a start at 10:00 with a
    // lead of 15 minutes gives 09:45.
    if (status < 0) return status;
    CBedrockTimeSpan lead;
    (void)GetAlarmLead(lead);
    out -= lead;
    return status;
}

CBedrockDateTime CActivityRecord::GetAlarmTime() {
    CBedrockDateTime out = GetStart();
    CBedrockTimeSpan lead;
    (void)GetAlarmLead(lead);
    return out - lead;
}

void CActivityRecord::SetOccurrenceOnly(BOOL on) {
    if (on)
        m_nFlags |= ACTIVITY_STATE_OCCURRENCE_ONLY;
    else
        m_nFlags &= ~ACTIVITY_STATE_OCCURRENCE_ONLY;
}

// An unchecked downcast that relies on activity records being given activity cursors. The result
// may be null; Attach and Detach call NeedCursor first, and CommitLinks tests the pointer.
CVaultActivityCursor* CActivityRecord::GetActivityCursor() const {
    return static_cast<CVaultActivityCursor*>(GetCursor());
}

// ------------------------------------------------------------------ cleared state

int CActivityRecord::IsCleared() {
    int v = 0;
    (void)ReadInt(FLD_ACTIVITY_CLEARED, v);
    return v;
}

int CActivityRecord::MarkCleared() {
    if (!IsEditing()) return DAL_NOT_EDITABLE;
    // Clearing after a pending reopen just cancels it, since the row is still stored as cleared.
    // The two pending flags are therefore never set together by these methods, and a change taken
    // back leaves nothing to write or log.
    if (m_nFlags & ACTIVITY_STATE_PENDING_OPEN)
        m_nFlags &= ~ACTIVITY_STATE_PENDING_OPEN;
    else
        m_nFlags |= ACTIVITY_STATE_PENDING_CLEAR;
    return 0;
}

// The mirror of MarkCleared: reopening cancels a pending clear if there is one and otherwise marks
// the record to be reopened. Both need the record to be in editing.
int CActivityRecord::MarkOpen() {
    if (!IsEditing()) return DAL_NOT_EDITABLE;
    if (m_nFlags & ACTIVITY_STATE_PENDING_CLEAR)
        m_nFlags &= ~ACTIVITY_STATE_PENDING_CLEAR;
    else
        m_nFlags |= ACTIVITY_STATE_PENDING_OPEN;
    return 0;
}

int CActivityRecord::ApplyClearedState() {
    if (m_nFlags & ACTIVITY_STATE_PENDING_CLEAR) {
        // The pending flag must still be set during this write. The field rule then sees the
        // record as cleared already; if the flag were dropped first, the rule would find the old
        // stored state and mark the change again.
        if (!(m_nFlags & ACTIVITY_STATE_REMOVE)) (void)WriteInt(FLD_ACTIVITY_CLEARED, 1);
        // A record marked for removal skips the field write but is still logged as cleared.
        // Reopening, below, writes the field and makes no log entry.
        m_nFlags &= ~ACTIVITY_STATE_PENDING_CLEAR;
        (void)LogCleared(1);
    } else if (m_nFlags & ACTIVITY_STATE_PENDING_OPEN) {
        (void)WriteInt(FLD_ACTIVITY_CLEARED, 0);
        m_nFlags &= ~ACTIVITY_STATE_PENDING_OPEN;
    }
    return 1;
}

// ------------------------------------------------------------------ recurrence

int CActivityRecord::GetRecurrence(CVaultRecurrence& pattern) {
    // Cleared first, so a caller that ignores a failed read works with an empty pattern.
    pattern.Clear();
    CVaultValue value;
    value.SetType(VAL_BINARY);
    const int status = GetFieldValue(FLD_ACTIVITY_RECURRENCE, value);
    if (status == 0) {
        CBedrockBuffer buffer;
        value.GetBuffer(buffer);
        pattern.SetData(buffer.GetData(), static_cast<int>(buffer.GetLength()));
    }
    return status;
}

int CActivityRecord::IsRecurring() {
    CVaultRecurrence pattern;
    // A pattern that cannot be read counts as not recurring.
    if (GetRecurrence(pattern) != 0) return 0;
    return pattern.GetKind() != 0 ? 1 : 0;
}

int CActivityRecord::GetRecurrenceAndEnd(CVaultRecurrence& pattern, CBedrockDateTime* end) {
    const int status = GetRecurrence(pattern);
    if (status == 0 && end) {
        (void)ReadDateTime(FLD_ACTIVITY_END, *end);
        // Without a stored end, the end is worked out from the start in hand: 09:00 with a
        // duration of 45 minutes gives 09:45. The end pointer may be null when only the pattern is
        // wanted.
        if (end->GetDate() == 0) {
            CBedrockTimeSpan duration;
            (void)GetDuration(duration);
            *end = GetStart() + duration;
        }
    }
    return status;
}

int CActivityRecord::SetRecurrence(const CVaultRecurrence& pattern) {
    uint8_t data[CVaultRecurrence::DATA_SIZE];
    pattern.GetData(data);
    CVaultValue value;
    value.SetBuffer(data, CVaultRecurrence::DATA_SIZE, VAL_BINARY);
    const int status = SetFieldValue(FLD_ACTIVITY_RECURRENCE, value);
    if (status == 0 && pattern.GetKind() != 0) {
        CVaultId series;
        (void)GetSeriesId(series);
        // A series id is written only when there is none, so changing the pattern later keeps the
        // activity in the same series.
        if (series.IsNull()) (void)WriteId(FLD_ACTIVITY_SERIES_ID, CVaultId(TRUE));
    }
    return status;
}

int CActivityRecord::SetRecurrenceUntil(const CVaultRecurrence& pattern, const CBedrockDateTime& last) {
    int status = SetRecurrence(pattern);
    if (status != 0) return status;
    CBedrockTimeSpan duration;
    (void)GetDuration(duration);
    CBedrockDateTime end = GetStart();
    // The end is the last minute that belongs to the activity: 10:00 with 60 minutes gives 10:59.
    // With no duration the end equals the start.
    if (duration.GetTotalSeconds() > 0) end += int64_t{duration.GetTotalSeconds()} - 60;
    // For a recurring activity the end field also bounds the series, so its date moves to the last
    // day and the time stays. With 30 June as the last day, 10:59 becomes 30 June 10:59.
    if (last.GetDate() != 0 && pattern.GetKind() != 0) end.SetDate(last.GetYear(), last.GetMonth(), last.GetDay());
    status = SetEnd(end);
    if (IsNew() && pattern.GetKind() != 0) {
        CVaultId series;
        (void)GetSeriesId(series);
        if (series.IsNull()) (void)WriteId(FLD_ACTIVITY_SERIES_ID, CVaultId(TRUE));
    }
    return status;
}

// Adds the stored days to the set and does not empty it first; the field rule uses this to join
// given and stored days. A failed read leaves the set unchanged.
int CActivityRecord::GetExcludedDays(CBedrockIntSet& set) {
    CVaultValue value;
    value.SetType(VAL_LARGE_BINARY);
    const int status = GetFieldValue(FLD_ACTIVITY_EXCLUDED_DAYS, value);
    if (status == 0) {
        CBedrockBuffer buffer;
        value.GetBuffer(buffer);
        DecodeDays(buffer, set);
    }
    return status;
}

int CActivityRecord::ReplaceExcludedDays(const CBedrockIntSet& set) {
    // The field rule only adds days, so the old list has to be cleared by an empty write before
    // the new one goes in. Without this step the result would be the union of both.
    int status = WriteDays(CBedrockIntSet());
    if (status == 0 && !set.IsEmpty()) status = WriteDays(set);
    return status;
}

// An empty set must not reach WriteDays, where it would clear the stored days instead of adding
// none.
int CActivityRecord::AddExcludedDays(const CBedrockIntSet& set) { return set.IsEmpty() ? 0 : WriteDays(set); }

int CActivityRecord::FindFirstOccurrence(const CVaultRecurrence& pattern, const CBedrockIntSet& days,
                                         const CBedrockDateTime& start, const CBedrockDateTime& end,
                                         CBedrockDateTime& out) {
    // The search looks for an occurrence after the point, so it begins one day before the start;
    // otherwise the first day of the series could never be found.
    CBedrockDateTime point = start - kDay;
    CBedrockDateTime found;
    for (;;) {
        if (!pattern.GetNextOccurrence(start, end, point, found)) return 0;
        if (!days.Contains(DayNumber(found))) break;
        // An excluded day becomes the new point and the search goes on from there. It ends at the
        // first free day or when the pattern has no further occurrence before the end, and then
        // out keeps its old value.
        point = found;
    }
    out = found;
    return 1;
}

int CActivityRecord::FindNextOccurrence(const CVaultRecurrence& pattern, const CBedrockIntSet& days,
                                        const CBedrockDateTime& start, const CBedrockDateTime& end,
                                        CBedrockDateTime& occurrence) {
    // The given occurrence is where the search begins and is itself passed over. It is replaced
    // only when a free later one is found, so a result of 0 leaves it as it was.
    CBedrockDateTime point = occurrence;
    CBedrockDateTime found;
    for (;;) {
        if (!pattern.GetNextOccurrence(start, end, point, found)) return 0;
        if (!days.Contains(DayNumber(found))) break;
        point = found;
    }
    occurrence = found;
    return 1;
}

int CActivityRecord::ComputeAlarm(const CBedrockDateTime& start, const CBedrockDateTime& end, CBedrockDateTime& alarm,
                                  CBedrockDateTime& occurrence) {
    // A single activity needs no search: its stored start is the occurrence, and the start and end
    // arguments are not used.
    if (!IsRecurring()) {
        (void)ReadDateTime(FLD_ACTIVITY_START, occurrence);
        alarm = GetAlarmTime();
        return 1;
    }
    CVaultRecurrence pattern;
    CBedrockIntSet days;
    (void)GetRecurrence(pattern);
    (void)GetExcludedDays(days);
    // An occurrence equal to the series start means that the first day still counts. From 5 May
    // 09:00 the search begins at 4 May 09:00 and can find 5 May; with a lead of 30 minutes the
    // alarm is then 08:30. A later occurrence is left alone, and the one following it is found.
    if (occurrence == start) occurrence -= kDay;
    if (!FindNextOccurrence(pattern, days, start, end, occurrence)) return 0;
    CBedrockTimeSpan lead;
    (void)GetAlarmLead(lead);
    alarm = occurrence - lead;
    return 1;
}

// ------------------------------------------------------------------ linked contacts

CDalIdSet* CActivityRecord::GetLinkedContacts(int reload) {
    // No contact set is kept during a bulk update, so callers must be ready for null; AddContact
    // and RemoveContact then do nothing and return 0.
    if (m_pDatabase && m_pDatabase->IsBulkUpdate()) return nullptr;
    bool load = reload != 0;
    if (!m_pLinked) {
        m_pLinked = new CDalIdSet;
        load = true;
    }
    // A new record has no stored links to read, so its set starts empty and grows through
    // AddContact. The set belongs to the record and must not be kept beyond DropIdSets.
    if (load && !IsNew() && m_pDatabase) {
        m_pLinked->RemoveAll();
        CContactList list(m_pDatabase, 0, 1, 1, 1, 100);
        (void)list.SetSequential(0);
        if (SelectLinkedContacts(list) == 0) {
            (void)list.IterateRecords(m_pLinked, [](void* set, CDalRecord* contact) {
                static_cast<CDalIdSet*>(set)->Add(contact->GetRecordIdValue());
                return 1;
            });
        }
    }
    return m_pLinked;
}

int CActivityRecord::SelectLinkedContacts(CContactList& list) { return list.SetRelatedToOne(GetRecordIdValue(), TRUE); }

int CActivityRecord::AddContact(const CVaultId& contact) {
    CDalIdSet* linked = GetLinkedContacts(0);
    if (!linked || linked->Contains(contact)) return 0;
    // Adding a contact whose removal is still pending only cancels the removal, because the stored
    // link is still there. Only a contact without such an entry is queued as a new link.
    if (!m_pUnlinks || !m_pUnlinks->Remove(contact)) {
        if (!m_pLinks) m_pLinks = new CDalIdSet;
        m_pLinks->Add(contact);
    }
    // The visible set changes at once, while the database follows in CommitLinks. This keeps
    // GetLinkedContacts in step with what the caller has done so far.
    linked->Add(contact);
    return 1;
}

int CActivityRecord::RemoveContact(const CVaultId& contact) {
    CDalIdSet* linked = GetLinkedContacts(0);
    if (!linked || !linked->Contains(contact)) return 0;
    // The counterpart of AddContact: a link that was only queued is taken out of the queue, and a
    // stored one is queued for removal. Adding and then removing the same contact leaves nothing
    // to commit.
    if (!m_pLinks || !m_pLinks->Remove(contact)) {
        if (!m_pUnlinks) m_pUnlinks = new CDalIdSet;
        m_pUnlinks->Add(contact);
    }
    linked->Remove(contact);
    return 1;
}

int CActivityRecord::Attach(const CVaultId& contact) {
    // Links at once through the cursor, where AddContact waits for CommitLinks. The entry in the
    // change log is made only after the link succeeded.
    if (int status = NeedCursor(); status != 0) return status;
    const int status = GetActivityCursor()->LinkContacts(contact.GetText());
    if (status == 0) {
        if (CDalChangeLog* log = ActiveLog(m_pDatabase)) {
            const CVaultId self = GetRecordIdValue();
            log->LogTable(KIND_ACTIVITY, DAL_LOG_LINKED, BedrockGetCurrentTime(), &self, &contact);
        }
    }
    return SetStatus(status);
}

int CActivityRecord::Detach(const CVaultId& contact) {
    if (int status = NeedCursor(); status != 0) return status;
    const int status = GetActivityCursor()->UnlinkContacts(contact.GetText());
    if (status == 0) {
        if (CDalChangeLog* log = ActiveLog(m_pDatabase)) {
            const CVaultId self = GetRecordIdValue();
            log->LogTable(KIND_ACTIVITY, DAL_LOG_UNLINKED, BedrockGetCurrentTime(), &self, &contact);
        }
    }
    return SetStatus(status);
}

// Ends the pending contact changes. With save set they are sent to the cursor and logged one by
// one; without it they are undone in the visible set, and neither cursor nor log is used.
int CActivityRecord::CommitLinks(BOOL save) {
    CVaultActivityCursor* cursor = GetActivityCursor();
    CDalChangeLog* log = save ? ActiveLog(m_pDatabase) : nullptr;
    const CVaultId self = save ? GetRecordIdValue() : CVaultId();
    int status = 0;
    if (m_pLinks) {
        for (const CVaultId& id : m_pLinks->GetIds()) {
            if (!save) {
                // A queued link was already shown in the visible set, so giving it up takes it out
                // again. Queued removals are put back in the same way below.
                if (m_pLinked) m_pLinked->Remove(id);
                continue;
            }
            // Without a cursor no link can be written, and the caller is told that there is no
            // current record.
            status = cursor ? cursor->LinkContacts(id.GetText()) : DAL_NO_CURRENT_RECORD;
            if (status != 0) break;
            if (log) log->LogTable(KIND_ACTIVITY, DAL_LOG_LINKED, BedrockGetCurrentTime(), &self, &id);
        }
        delete m_pLinks;
        m_pLinks = nullptr;
    }
    if (m_pUnlinks) {
        for (const CVaultId& id : m_pUnlinks->GetIds()) {
            if (!save) {
                if (m_pLinked) m_pLinked->Add(id);
                continue;
            }
            status = cursor ? cursor->UnlinkContacts(id.GetText()) : DAL_NO_CURRENT_RECORD;
            if (status != 0) break;
            if (log) log->LogTable(KIND_ACTIVITY, DAL_LOG_UNLINKED, BedrockGetCurrentTime(), &self, &id);
        }
        delete m_pUnlinks;
        m_pUnlinks = nullptr;
    }
    return status;
}

void CActivityRecord::DropIdSets() {
    delete m_pLinked;
    delete m_pLinks;
    delete m_pUnlinks;
    // The pointers are reset because the sets are created on demand: null makes GetLinkedContacts
    // build and load a new one, and a second call here deletes nothing.
    m_pLinked = m_pLinks = m_pUnlinks = nullptr;
}

// ------------------------------------------------------------------ other overrides

int CActivityRecord::IsScheduledForCurrentUser() {
    CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr;
    // With no current user there is nobody to compare with, and the activity counts as the user's
    // own. Without a cursor the answer is no.
    if (!user) return 1;
    if (NeedCursor() != 0) return 0;
    return GetActivityCursor()->CheckUser(user->GetUniqueId().GetText());
}

BOOL CActivityRecord::IsPublic() { return GetAccess() == ACCESS_PUBLIC; }

CDalRecordList* CActivityRecord::CreateRelatedList(int kind) {
    // Only contacts can be listed for an activity; other kinds give null. The list is not kept
    // here, so the caller owns it.
    if (kind != KIND_CONTACT) return nullptr;
    auto* list = new CContactList(m_pDatabase, 0, 1, 1, 1, 100);
    (void)list->SetRelatedToOne(GetRecordIdValue(), FALSE);  // without a refresh it answers 0
    return list;
}

// Writes no entry for a single field. LogChangedFields makes one modify entry for the whole record
// instead, if the base class reports a change.
int CActivityRecord::LogFieldChange(int32_t) { return 1; }

int CActivityRecord::LogChangedFields() {
    const int status = CDalRecord::LogChangedFields();
    if (status) (void)LogModify();
    return status;
}

int CActivityRecord::LogRemoval() {
    CDalChangeLog* log = RecordLog();
    if (!log) return 0;
    const CVaultId self = GetRecordIdValue();
    // The series and the date come from the m_removed members and not from the row's fields, so
    // they must be filled before this call. The date is logged without its time.
    return log->LogRelated(KIND_ACTIVITY, DAL_LOG_DELETED, BedrockGetCurrentTime(), &self, m_removedSeries,
                           Midnight(m_removedDate));
}

int CActivityRecord::LogCleared(int flag) {
    CDalChangeLog* log = ActiveLog(m_pDatabase);
    // A flag of 0 writes nothing and returns 0, as does a log that is not active.
    if (!log || !flag) return 0;
    const CVaultId self = GetRecordIdValue();
    CVaultId series;
    CBedrockDateTime date;
    (void)GetSeriesId(series);
    (void)ReadDateTime(FLD_ACTIVITY_OCCURRENCE_DATE, date);
    return log->LogRelated(KIND_ACTIVITY, DAL_LOG_CLEARED, BedrockGetCurrentTime(), &self, series, Midnight(date));
}

// The alarm is written as off before the start, so the rule for the start field finds no alarm and
// neither loads an occurrence nor marks alarms to be set.
int CActivityRecord::SetNewRecordDefaults() {
    (void)WriteInt(FLD_ACCESS, ACCESS_PUBLIC);
    (void)WriteInt(FLD_ACTIVITY_ALARM, 0);
    (void)WriteDateTime(FLD_ACTIVITY_START, CBedrockDateTime());
    if (GetFieldType(kField40) != 0) (void)WriteId(kField40, CVaultId(FALSE));
    (void)WriteDateTime(FLD_ACTIVITY_END, CBedrockDateTime());
    (void)WriteId(FLD_ACTIVITY_SERIES_ID, CVaultId(FALSE));
    CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr;
    // Both user fields receive the current user, or a null id when nobody is logged on.
    const CVaultId userId = user ? user->GetUniqueId() : CVaultId(FALSE);
    (void)WriteId(FLD_ACTIVITY_SCHEDULED_FOR, userId);
    (void)WriteId(FLD_ACTIVITY_USER2, userId);
    return 1;
}

BOOL CActivityRecord::CopyFrom(const CDalRecord& other) {
    if (!CDalRecord::CopyFrom(other)) return FALSE;
    // The cast drops const because reading the source's linked contacts may load them and so
    // change the source. A record of another class ends in FALSE, though the base copy has already
    // been made.
    auto* source = dynamic_cast<CActivityRecord*>(const_cast<CDalRecord*>(&other));
    if (!source) return FALSE;
    m_occurrence = source->m_occurrence;
    m_nFlags = source->m_nFlags;
    (void)WriteInt(kLinkedCount, 0);
    // This is null during a bulk update, and the copy then reports failure.
    CDalIdSet* links = source->GetLinkedContacts(0);
    if (!links) return FALSE;
    // The contacts are queued as pending links of this record and reach the database through
    // CommitLinks.
    for (const CVaultId& id : links->GetIds())
        if (!AddContact(id)) return FALSE;
    return TRUE;
}

// Drops what belongs to a single row: the contact sets with their pending changes, and the
// occurrence. The Init methods call it before they open a row.
void CActivityRecord::FixupValues() {
    DropIdSets();
    m_occurrence = CBedrockDateTime();
}

int CActivityRecord::SelectCursor(CVaultCursor* cursor) {
    if (!CDalRecord::SelectCursor(cursor)) return 0;
    // The occurrence belongs to the former cursor's row. It is cleared before the read because
    // ReadDateTime leaves it untouched on failure, and the old date would otherwise remain.
    m_occurrence = CBedrockDateTime();
    (void)ReadDateTime(FLD_ACTIVITY_START, m_occurrence);
    return 1;
}

int CActivityRecord::ResetCursor() {
    if (!CDalRecord::ResetCursor()) return 0;
    // With the cursor reset, the next GetStart has to read the start again.
    m_occurrence = CBedrockDateTime();
    return 1;
}

// Opens a temporary record without stamps and returns the status of its Delete, so the removal
// follows the same path as for a record already open.
int CActivityRecord::DeleteAt(CDalDatabase* database, int32_t recordNumber) {
    CActivityRecord record(database, recordNumber, nullptr, nullptr);
    return record.Delete();
}

int CActivityRecord::DeleteById(CDalDatabase* database, const char* id) {
    CActivityRecord record(database, id, nullptr, nullptr);
    return record.Delete();
}
