#pragma once
// The alarm list: the alarms (relation records of type "3") of one contact up
// to a time limit, or of one activity, read into items that can be moved to
// another time or dismissed. Reading a contact's alarms also removes the
// alarms whose activity is gone or cleared, and writes the next alarm of a
// repeating activity after the last one listed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_interfaces.h"

struct CDbfTableServices;
class CDbfAlarmList;
class CDbfTableFiles;

// Item flags.
enum : uint32_t {
    ALARM_ITEM_VALID = 0x1,
    ALARM_ITEM_RESCHEDULED = 0x2,
    ALARM_ITEM_DISMISSED = 0x4,
};

// The alarm time of an activity without a further occurrence.
const CBedrockDateTime& AlarmTimeNone();

class CDbfAlarmItem : public CVaultAlarmItem {
public:
    CDbfAlarmItem() = default;
    ~CDbfAlarmItem() override = default;

    int GetAlarmTime(CBedrockDateTime* alarmTime) override;
    int GetScheduledTime(CBedrockDateTime* scheduledTime) override;
    // Moves the alarm; DAL_RECORD_DELETED when its relation record is gone or
    // now holds another record.
    int Reschedule(const CBedrockDateTime* newAlarmTime) override;
    int GetActivityId(char* id) override;
    int GetContactId(char* id) override;
    // Deletes the alarm's record when it still holds this alarm; answers
    // DAL_RECORD_DELETED when the record is gone or holds another record.
    int Dismiss() override;

    // Fills every field; the flags become exactly ALARM_ITEM_VALID.
    void Fill(CDbfAlarmList* list, const CBedrockDateTime& alarmTime, const CBedrockDateTime& scheduledTime,
              const CVaultId& activityId, const CVaultId& contactId, int32_t recordNumber);
    bool IsValid() const { return (m_nFlags & ALARM_ITEM_VALID) != 0 && (m_nFlags & ALARM_ITEM_DISMISSED) == 0; }
    bool SameAs(const CDbfAlarmItem& other) const;

    uint32_t m_nFlags = 0;
    CDbfAlarmList* m_pList = nullptr;
    CBedrockDateTime m_alarmTime;
    CBedrockDateTime m_scheduledTime;
    CVaultId m_activityId;
    CVaultId m_contactId;
    int32_t m_nRecordNumber = 0;

private:
    [[nodiscard]] int CheckState() const;
    // Whether the relation cursor's record still holds this alarm.
    [[nodiscard]] int HoldsThisAlarm(class CDbfRelationCursor& cursor, bool* holds) const;
};

class CDbfAlarmList : public CVaultAlarmList {
public:
    explicit CDbfAlarmList(CDbfTableServices* services) : m_pServices(services) {}
    ~CDbfAlarmList() override = default;

    int LoadForUser(const char* contactId, const CBedrockDateTime& limit) override;
    int Load(const char* activityId) override;
    int GetCount() override { return static_cast<int>(m_items.size()); }
    int GetAt(int index, CVaultAlarmItem** item) override;
    int Clear() override;

    // Writes the next alarm of a repeating activity when the listed alarm is
    // the activity's last one for the contact: the lead before the next
    // occurrence after the listed alarm's own.
    [[nodiscard]] int StepRepeatingAlarm(const CVaultId& activityId, const CVaultId& contactId,
                                         const CBedrockDateTime& alarmTime, const CBedrockDateTime& scheduledTime);
    [[nodiscard]] int WriteAlarmRecord(const CVaultId& activityId, const CVaultId& contactId,
                                       const CBedrockDateTime& alarmTime, const CBedrockDateTime& scheduledTime);

    CDbfTableServices* GetServices() const { return m_pServices; }
    const CDbfTableFiles& Files() const;

private:
    // Adds the item unless an identical one is listed; true when added.
    bool AddUnlessListed(std::unique_ptr<CDbfAlarmItem> item);

    CDbfTableServices* m_pServices;
    std::vector<std::unique_ptr<CDbfAlarmItem>> m_items;
};

// "yyyymmddhhmm" of a date/time, a time of -1 giving 00:00.
std::string DbfTimeKeyText(const CBedrockDateTime& value);
