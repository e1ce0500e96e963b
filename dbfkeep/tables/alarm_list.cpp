/*
 * Lists the alarms of a contact or an activity and lets each be moved or dismissed. Loading walks
 * a relation tag and builds the items from the key texts alone; an item later goes back to its
 * record by number and first makes sure that the record still holds the same alarm. Loading for a
 * contact also maintains the data: alarms of missing or cleared activities are removed, and a
 * repeating activity gets its next alarm written. Items point back to their list for its files, so
 * they must not be used after the list is gone.
 */
#include "tables/alarm_list.h"

#include <cstdio>
#include <cstring>

#include "outside/vault/vault_recurrence.h"
#include "store/helpers.h"
#include "store/status.h"
#include "tables/activity_criteria.h"
#include "tables/activity_cursor.h"
#include "tables/relation.h"
#include "tables/table_base.h"
#include "tables/table_services.h"
#include "xbase/index.h"

// Marks the alarm of a series that has no further occurrence. Its key text, 999901010101, sorts
// behind the alarms of any earlier date.
const CBedrockDateTime& AlarmTimeNone() {
    static const CBedrockDateTime none(9999, 1, 1, 1, 1, 0);
    return none;
}

// Gives year, month, day, hour and minute in 12 digits. 24 December 2026, 09:45:30 is 35130
// seconds into the day and becomes 202612240945. Seconds are lost, so two times within one minute
// have equal texts. A negative time of day counts as midnight.
std::string DbfTimeKeyText(const CBedrockDateTime& value) {
    const LONG time = value.GetTime() < 0 ? 0 : value.GetTime();
    char text[32];
    std::snprintf(text, sizeof text, "%4.4d%2.2d%2.2d%2.2d%2.2d", value.GetYear(), value.GetMonth(), value.GetDay(),
                  static_cast<int>(time / 3600), static_cast<int>((time / 60) % 60));
    return std::string(text, 12);
}

namespace {

// An activity cursor on the database's activity table, found by id.
int OpenActivity(const CDbfTableFiles& files, const CVaultId& id, std::unique_ptr<CDbfActivityCursor>* out) {
    CDbfSchema* schema = nullptr;
    CDbfDataSlot* data = nullptr;
    CDbfIndexSlot* index = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)files.GetTableFiles(DBF_TABLE_ACTIVITY, &schema, &data, &index);
    CDbfTableList* list = nullptr;
    // Only hands out the table list: always DAL_OK.
    (void)files.GetTableList(DBF_TABLE_ACTIVITY, &list);
    // Without the schema or the data slot no cursor can be built; the index slot is passed on as
    // it is.
    if (schema == nullptr || data == nullptr) return DAL_ERROR;
    auto cursor = std::make_unique<CDbfActivityCursor>(data, index, schema, list);
    cursor->Reset();
    const std::string key = DbfIdKey(id);
    // The status of the search is handed on unchanged, because LoadForUser has to tell a missing
    // activity from other failures.
    if (int status = cursor->FindById(key.c_str(), 0); status != DAL_OK) return status;
    *out = std::move(cursor);
    return DAL_OK;
}

// The parts of an alarm key: four 12-character texts.
std::string Part(const std::string& key, int index) {
    // Part 2, for example, is the text at 24 to 35. A key too short for the part gives 12 blanks,
    // so the callers always get a text of full length.
    const size_t at = static_cast<size_t>(index) * 12;
    return key.size() >= at + 12 ? key.substr(at, 12) : std::string(12, ' ');
}

CVaultId IdPart(const std::string& key, int index) {
    CVaultId id;
    id.SetKey(Part(key, index).c_str());
    return id;
}

CBedrockDateTime TimePart(const std::string& key, int index) { return ParseDateTimeKey(Part(key, index).c_str()); }

bool BeginsWith(const std::string& key, const std::string& prefix) {
    return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

// Visits every entry of the tag whose key begins with the prefix; the visitor
// answers 0 to go on or a status that ends the walk and is returned.
template <class Visit>
int WalkPrefix(xbase::Tag* tag, const std::string& prefix, Visit&& visit) {
    // A missing tag counts as one without entries, so loading then gives an empty list and no
    // failure.
    if (tag == nullptr) return DAL_OK;
    const int seek = tag->Seek(prefix);
    // The seek may stop on the first longer key instead of an exact hit; whether that entry
    // belongs to the prefix is tested in the loop.
    if (seek < 0 || !tag->HasCurrent()) return DAL_OK;
    for (;;) {
        const std::string key = tag->CurrentKey();
        if (key.empty() || !BeginsWith(key, prefix)) return DAL_OK;
        // Key and record number are both taken before the visitor runs, so it works on copies and
        // not on the tag's position.
        const int32_t record = static_cast<int32_t>(tag->RecordNumber());
        if (int status = visit(key, record); status != DAL_OK) return status;
        int64_t moved = 0;
        if (tag->Skip(1, &moved) < 0 || moved != 1 || !tag->HasCurrent()) return DAL_OK;
    }
}

int ReadDateTime(CDbfCursor& cursor, int32_t field, CBedrockDateTime* out) {
    CVaultValue value;
    if (int status = cursor.GetFieldValue(field, value); status != DAL_OK) return status;
    *out = value.GetDateTimeRef();
    return DAL_OK;
}

int ReadText(CDbfCursor& cursor, int32_t field, std::string* out) {
    CVaultValue value;
    if (int status = cursor.GetFieldValue(field, value); status != DAL_OK) return status;
    CString text;
    value.GetString(text);
    // The length is passed along, so a text with a zero character inside is not cut short.
    out->assign(text.GetString(), static_cast<size_t>(text.GetLength()));
    return DAL_OK;
}

// Closes the relation cursor on every path.
struct RelationCursorHolder {
    // Starts as null, so leaving the scope is harmless when opening handed out no cursor.
    CDbfRelationCursor* cursor = nullptr;
    ~RelationCursorHolder() {
        // Deletes the cursor: always DAL_OK.
        if (cursor != nullptr) (void)DbfCloseRelationCursor(cursor);
    }
};

}  // namespace

// ------------------------------------------------------------------ items

void CDbfAlarmItem::Fill(CDbfAlarmList* list, const CBedrockDateTime& alarmTime, const CBedrockDateTime& scheduledTime,
                         const CVaultId& activityId, const CVaultId& contactId, int32_t recordNumber) {
    // The flags are set and not added, so a filled item starts out neither dismissed nor
    // rescheduled.
    m_nFlags = ALARM_ITEM_VALID;
    m_pList = list;
    m_alarmTime = alarmTime;
    m_scheduledTime = scheduledTime;
    m_activityId = activityId;
    m_contactId = contactId;
    m_nRecordNumber = recordNumber;
}

// The alarm time is left out of the comparison. The record number is part of it, so two separate
// records with equal contact, activity and times are both listed.
bool CDbfAlarmItem::SameAs(const CDbfAlarmItem& other) const {
    return m_nFlags == other.m_nFlags && m_scheduledTime == other.m_scheduledTime &&
           m_activityId == other.m_activityId && m_contactId == other.m_contactId &&
           m_nRecordNumber == other.m_nRecordNumber;
}

// An item never filled and one already dismissed give different answers. The getters and both
// actions ask this first, so nothing can be done to an alarm after its dismissal.
int CDbfAlarmItem::CheckState() const {
    if ((m_nFlags & ALARM_ITEM_VALID) == 0) return DAL_NO_CURRENT_RECORD;
    if ((m_nFlags & ALARM_ITEM_DISMISSED) != 0) return DAL_RECORD_DELETED;
    return DAL_OK;
}

int CDbfAlarmItem::GetAlarmTime(CBedrockDateTime* alarmTime) {
    if (int status = CheckState(); status != DAL_OK) return status;
    // A null pointer is allowed; the call then only reports the item's state.
    if (alarmTime != nullptr) *alarmTime = m_alarmTime;
    return DAL_OK;
}

int CDbfAlarmItem::GetScheduledTime(CBedrockDateTime* scheduledTime) {
    if (int status = CheckState(); status != DAL_OK) return status;
    if (scheduledTime != nullptr) *scheduledTime = m_scheduledTime;
    return DAL_OK;
}

int CDbfAlarmItem::GetActivityId(char* id) {
    if (int status = CheckState(); status != DAL_OK) return status;
    // The closing zero is copied too, so the caller's buffer needs CVaultId::LENGTH + 1
    // characters.
    if (id != nullptr) std::memcpy(id, m_activityId.GetText(), CVaultId::LENGTH + 1);
    return DAL_OK;
}

int CDbfAlarmItem::GetContactId(char* id) {
    if (int status = CheckState(); status != DAL_OK) return status;
    if (id != nullptr) std::memcpy(id, m_contactId.GetText(), CVaultId::LENGTH + 1);
    return DAL_OK;
}

// A relation slot is reused once its record is deleted: the item acts only on
// a record that is still an alarm of the same contact, activity and times.
int CDbfAlarmItem::HoldsThisAlarm(CDbfRelationCursor& cursor, bool* holds) const {
    *holds = false;
    std::string type;
    if (int status = ReadText(cursor, FLD_REL_TYPE, &type); status != DAL_OK) return status;
    CVaultId contact, activity;
    if (int status = DbfReadIdField(cursor, FLD_REL_FIELD1, contact); status != DAL_OK) return status;
    if (int status = DbfReadIdField(cursor, FLD_REL_FIELD2, activity); status != DAL_OK) return status;
    // Times are compared as key texts further down. The item's times come from a key and have no
    // seconds, while the record's fields may have them, so a direct comparison could miss the very
    // same alarm.
    CBedrockDateTime time, time2;
    if (int status = ReadDateTime(cursor, FLD_REL_TIME, &time); status != DAL_OK) return status;
    if (int status = ReadDateTime(cursor, FLD_REL_TIME2, &time2); status != DAL_OK) return status;
    *holds = !type.empty() && type[0] == REL_ALARM && contact == m_contactId && activity == m_activityId &&
             DbfTimeKeyText(time) == DbfTimeKeyText(m_alarmTime) &&
             DbfTimeKeyText(time2) == DbfTimeKeyText(m_scheduledTime);
    return DAL_OK;
}

// Moves the alarm time only. The scheduled time stays, so StepRepeatingAlarm can still work out
// the next occurrence from the unmoved one.
int CDbfAlarmItem::Reschedule(const CBedrockDateTime* newAlarmTime) {
    if (int status = CheckState(); status != DAL_OK) return status;
    if (newAlarmTime == nullptr || m_pList == nullptr) return DAL_ERROR;
    RelationCursorHolder holder;
    if (int status = DbfOpenRelationCursorAt(m_pList->Files(), &holder.cursor, m_nRecordNumber); status != DAL_OK)
        return status;
    CDbfRelationCursor& cursor = *holder.cursor;
    if (cursor.IsDeleted() == 1) return DAL_RECORD_DELETED;
    // The edit re-reads the record under its lock; the test is made on that image.
    if (int status = cursor.Edit(); status != DAL_OK) return status;
    bool holds = false;
    // From here on the edit is open, so failures are gathered in status and leave through the one
    // place below that cancels it.
    int status = HoldsThisAlarm(cursor, &holds);
    if (status == DAL_OK && !holds) status = DAL_RECORD_DELETED;
    if (status == DAL_OK) {
        CVaultValue value;
        value.SetDateTime(*newAlarmTime);
        status = cursor.SetFieldValue(FLD_REL_TIME, value);
    }
    if (status != DAL_OK) {
        cursor.EndEdit(0, 0);
        return status;
    }
    if (status = cursor.EndEdit(1, 0); status != DAL_OK) return status;
    // The item takes the new time only after the record was saved; otherwise its values would no
    // longer match the record and later actions would refuse it.
    m_alarmTime = *newAlarmTime;
    m_nFlags |= ALARM_ITEM_RESCHEDULED;
    return DAL_OK;
}

// Removes the alarm's record. When the alarm turns out to be gone already, the item is marked as
// dismissed all the same, so it is not offered for another attempt.
int CDbfAlarmItem::Dismiss() {
    if (int status = CheckState(); status != DAL_OK) return status;
    if (m_pList == nullptr) return DAL_ERROR;
    RelationCursorHolder holder;
    int status = DbfOpenRelationCursorAt(m_pList->Files(), &holder.cursor, m_nRecordNumber);
    if (status == DAL_RECORD_DELETED) {
        m_nFlags |= ALARM_ITEM_DISMISSED;
        return DAL_OK;
    }
    if (status != DAL_OK) return status;
    CDbfRelationCursor& cursor = *holder.cursor;
    if (cursor.IsDeleted() == 1) {
        m_nFlags |= ALARM_ITEM_DISMISSED;
        return DAL_RECORD_DELETED;
    }
    // This first test is made without a lock. It settles the case of a reused slot before any
    // removal is tried.
    bool holds = false;
    if (status = HoldsThisAlarm(cursor, &holds); status != DAL_OK) return status;
    if (!holds) {
        // The slot holds another record now (or another user moved the
        // alarm): that record stays; this alarm is gone.
        m_nFlags |= ALARM_ITEM_DISMISSED;
        return DAL_RECORD_DELETED;
    }
    // Deleted under the record's lock, after testing once more that the slot
    // still holds this alarm's key.
    xbase::Tag* tag = DbfRelationTag(m_pList->Files(), DBF_TAG_ALARM1);
    if (tag == nullptr) return DAL_ERROR;
    // All four parts go into the key in this tag's order: contact, alarm time, activity, scheduled
    // time. A shorter key would also match other alarms of the contact.
    const std::string key =
        DbfIdKey(m_contactId) + DbfTimeKeyText(m_alarmTime) + DbfIdKey(m_activityId) + DbfTimeKeyText(m_scheduledTime);
    int removed = 0;
    status = DbfRemoveRelations(m_pList->Files(), *tag, key, {m_nRecordNumber}, &removed);
    // A record deleted by someone else in the meantime is as good as removed. After another
    // failure, such as a lock, the item stays undismissed and can be tried again.
    if (status != DAL_OK && status != DAL_RECORD_DELETED) return status;
    m_nFlags |= ALARM_ITEM_DISMISSED;
    return DAL_OK;
}

// ------------------------------------------------------------------ list

const CDbfTableFiles& CDbfAlarmList::Files() const { return m_pServices->TableFiles(); }

int CDbfAlarmList::GetAt(int index, CVaultAlarmItem** item) {
    // Cleared before any test, so the caller never keeps an old pointer after a failure. The item
    // handed out still belongs to the list.
    if (item != nullptr) *item = nullptr;
    if (index < 0 || index >= GetCount()) return DAL_NO_RECORD;
    CDbfAlarmItem* found = m_items[static_cast<size_t>(index)].get();
    if (!found->IsValid()) return DAL_RECORD_DELETED;
    if (item != nullptr) *item = found;
    return DAL_OK;
}

// Destroys the items, so pointers obtained from GetAt are invalid afterwards; the same happens at
// the start of each load.
int CDbfAlarmList::Clear() {
    m_items.clear();
    m_items.shrink_to_fit();
    return DAL_OK;
}

bool CDbfAlarmList::AddUnlessListed(std::unique_ptr<CDbfAlarmItem> item) {
    // Every listed item is compared, so the effort grows with the square of the number of alarms.
    // An item that is refused is destroyed on return.
    for (const auto& listed : m_items)
        if (listed->SameAs(*item)) return false;
    m_items.push_back(std::move(item));
    return true;
}

// Lists the contact's alarms that are due up to and including the limit. The old items go first,
// so after a failure the list holds only what was read until then.
int CDbfAlarmList::LoadForUser(const char* contactId, const CBedrockDateTime& limit) {
    m_items.clear();
    if (m_pServices == nullptr) return DAL_ERROR;
    const CDbfTableFiles& files = Files();
    // Stale alarms are only noted during the walk and removed after it, so these deletions do not
    // change the tag while the walk stands in it.
    std::vector<int32_t> stale;
    CVaultId contact;
    contact.SetKey(contactId != nullptr ? contactId : "");
    const std::string prefix = DbfIdKey(contact);
    const int walked =
        WalkPrefix(DbfRelationTag(files, DBF_TAG_ALARM1), prefix, [&](const std::string& key, int32_t record) -> int {
            // The key of this tag holds contact, alarm time, activity and scheduled time, so the
            // relation record itself is not read.
            const CVaultId keyContact = IdPart(key, 0);
            const CBedrockDateTime alarmTime = TimePart(key, 1);
            const CVaultId activity = IdPart(key, 2);
            const CBedrockDateTime scheduled = TimePart(key, 3);
            std::unique_ptr<CDbfActivityCursor> cursor;
            const int opened = OpenActivity(files, activity, &cursor);
            // Only an activity that is not there any more makes its alarm stale;
            // any other failure is the caller's to see, and the alarm stays.
            if (opened == DAL_NO_RECORD) {
                stale.push_back(record);
                return DAL_OK;
            }
            if (opened != DAL_OK) return opened;
            int cleared = 0;
            if (int status = DbfReadNumberField(*cursor, FLD_ACTIVITY_CLEARED, &cleared); status != DAL_OK)
                return status;
            // The activity is closed as soon as the flag is read; StepRepeatingAlarm opens its own
            // cursor when it is needed.
            cursor.reset();
            if (cleared != 0) {
                stale.push_back(record);
                return DAL_OK;
            }
            // The marker of a series without a further occurrence is never listed,
            // whatever the limit.
            if (!(alarmTime <= limit) || alarmTime == AlarmTimeNone()) return DAL_OK;
            auto item = std::make_unique<CDbfAlarmItem>();
            item->Fill(this, alarmTime, scheduled, activity, keyContact, record);
            // An alarm that is already listed ends here, so its series is not stepped a second
            // time.
            if (!AddUnlessListed(std::move(item))) return DAL_OK;
            return StepRepeatingAlarm(activity, keyContact, alarmTime, scheduled);
        });
    // A failed walk returns before the clean-up; the stale records stay and are found again by the
    // next load.
    if (walked != DAL_OK) return walked;
    if (stale.empty()) return DAL_OK;
    // Removed only while they are still this contact's alarm entries.
    xbase::Tag* tag = DbfRelationTag(files, DBF_TAG_ALARM1);
    if (tag == nullptr) return DAL_ERROR;
    int removed = 0;
    return DbfRemoveRelations(files, *tag, prefix, stale, &removed);
}

// Makes sure that a repeating activity has an alarm after the one just listed. It writes at most
// one record per call, and none when a later alarm of the same activity and contact exists, so
// loading repeatedly does not pile up alarms.
int CDbfAlarmList::StepRepeatingAlarm(const CVaultId& activityId, const CVaultId& contactId,
                                      const CBedrockDateTime& alarmTime, const CBedrockDateTime& scheduledTime) {
    const CDbfTableFiles& files = Files();
    CVaultRecurrence recurrence;
    CBedrockDateTime start, end;
    int lead = 0;
    {
        std::unique_ptr<CDbfActivityCursor> cursor;
        if (int status = OpenActivity(files, activityId, &cursor); status != DAL_OK) return status;
        CVaultValue value;
        if (int status = cursor->GetFieldValue(FLD_ACTIVITY_RECURRENCE, value); status != DAL_OK) return status;
        const CBedrockBuffer& bytes = value.GetBufferRef();
        recurrence.SetData(bytes.GetData(), static_cast<int>(bytes.GetLength()));
        if (int status = ReadDateTime(*cursor, FLD_ACTIVITY_START, &start); status != DAL_OK) return status;
        if (int status = ReadDateTime(*cursor, FLD_ACTIVITY_END, &end); status != DAL_OK) return status;
        std::string leadText;
        if (int status = ReadText(*cursor, FLD_ACTIVITY_ALARM_LEAD, &leadText); status != DAL_OK) return status;
        lead = DbfReadDecimal(leadText);
    }
    // Kind 0 is no repetition, so the alarm has no successor.
    if (recurrence.GetKind() == 0) return DAL_OK;
    // The alarm rings the lead before its occurrence. The occurrence is the
    // alarm's scheduled time (a moved alarm keeps it), or the alarm time plus
    // the lead when it has none; the next alarm is the lead before the next
    // occurrence.
    const int64_t span = static_cast<int64_t>(lead) * 60;
    // With a lead of 15 the span is 900 seconds. An alarm at 09:45 without a scheduled time
    // belongs to the occurrence at 10:00; if the next one is at 10:00 a day later, its alarm is
    // again at 09:45.
    const CBedrockDateTime current = scheduledTime.IsEmpty() ? alarmTime + span : scheduledTime;
    CBedrockDateTime next;
    // Stays at the marker when the series has ended. The marker is then written like an alarm,
    // which both loads pass over and which keeps later calls from writing another.
    CBedrockDateTime nextAlarm = AlarmTimeNone();
    if (recurrence.GetNextOccurrence(start, end, current, next) != 0) nextAlarm = next - span;

    xbase::Tag* tag = DbfRelationTag(files, DBF_TAG_ALARM2);
    if (tag == nullptr) return DAL_ERROR;
    const std::string shortPrefix = DbfIdKey(activityId) + DbfIdKey(contactId);
    // The tag sorts by activity, contact and alarm time. Searching with the time leads to the
    // current alarm, and the shorter prefix then tells whether the entry behind it still belongs
    // to the same pair.
    const std::string longPrefix = shortPrefix + DbfTimeKeyText(alarmTime);
    const int seek = tag->Seek(longPrefix);
    if (seek < 0) return MapEngineError(seek);
    bool write = false;
    if (seek == xbase::kSeekFound && tag->HasCurrent()) {
        int64_t moved = 0;
        // No entry follows in the whole tag, so there cannot be a later alarm.
        if (tag->Skip(1, &moved) < 0 || moved != 1) write = true;
    }
    // With alarms on the 24th and the 25th, the skip from the 24th lands on the 25th, which has
    // the same ids, and nothing is written. An entry of another pair means that the successor is
    // missing.
    if (!write && (!tag->HasCurrent() || !BeginsWith(tag->CurrentKey(), shortPrefix))) write = true;
    if (!write) return DAL_OK;
    return WriteAlarmRecord(activityId, contactId, nextAlarm, next);
}

int CDbfAlarmList::WriteAlarmRecord(const CVaultId& activityId, const CVaultId& contactId,
                                    const CBedrockDateTime& alarmTime, const CBedrockDateTime& scheduledTime) {
    // The contact comes before the activity here, the reverse of this method's own parameters;
    // both are ids of one type, so swapping them would compile without complaint.
    return DbfWriteRelation(Files(), contactId, activityId, REL_ALARM, &alarmTime, &scheduledTime);
}

// Lists the alarms of one activity for all contacts. Unlike LoadForUser it has no time limit and
// changes nothing in the database: no stale alarm is removed and no series is stepped.
int CDbfAlarmList::Load(const char* activityId) {
    m_items.clear();
    if (m_pServices == nullptr) return DAL_OK;
    CVaultId activity;
    activity.SetKey(activityId != nullptr ? activityId : "");
    // The result of the walk needs no test, as this visitor always goes on and the walk reports
    // nothing but a visitor's status.
    WalkPrefix(DbfRelationTag(Files(), DBF_TAG_ALARM2), DbfIdKey(activity),
               [&](const std::string& key, int32_t record) -> int {
                   const CBedrockDateTime alarmTime = TimePart(key, 2);
                   if (alarmTime == AlarmTimeNone()) return DAL_OK;
                   auto item = std::make_unique<CDbfAlarmItem>();
                   // In this tag the activity comes first and the contact second, followed by
                   // alarm time and scheduled time, so the part numbers differ from those in
                   // LoadForUser.
                   item->Fill(this, alarmTime, TimePart(key, 3), IdPart(key, 0), IdPart(key, 1), record);
                   AddUnlessListed(std::move(item));
                   return DAL_OK;
               });
    return DAL_OK;
}
