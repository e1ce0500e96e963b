#pragma once
// The alarms of activities as the host reads them back: a list of the driver's
// alarm items for the logged-in user (due up to a time) or by a key, each
// behind a handle through which the alarm is read, snoozed or dismissed.
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_interfaces.h"

class CDalDatabase;

// A handle on one driver alarm item (owned by the driver's list). It stops
// being valid once it snoozed or dismissed the alarm, or was reset.
class CDalAlarm {
public:
    CDalAlarm() = default;
    explicit CDalAlarm(CVaultAlarmItem* item) : m_pItem(item) {}
    CDalAlarm(const CDalAlarm&) = default;
    CDalAlarm& operator=(const CDalAlarm&) = default;
    ~CDalAlarm() = default;

    BOOL IsValid() const { return m_pItem != nullptr; }
    void Reset() { m_pItem = nullptr; }
    // The occurrence the alarm belongs to; empty for a handle not valid.
    CBedrockDateTime GetScheduledTime() const;
    // The user the alarm is for; the empty id for a handle not valid.
    CVaultId GetContactId() const;
    // When the alarm rings, and the activity it belongs to, for a host that
    // lists them; empty for a handle not valid.
    CBedrockDateTime GetAlarmTime() const;
    CVaultId GetActivityId() const;
    // Moves the alarm to now plus the span: 1 when the driver did.
    int Snooze(const CBedrockTimeSpan& span);
    // Clears the alarm: 1 when the driver did.
    int Dismiss();
    int Acknowledge() { return Dismiss(); }

private:
    CVaultAlarmItem* m_pItem = nullptr;
};

class CDalAlarmList {
public:
    explicit CDalAlarmList(CDalDatabase* database) : m_pDatabase(database) {}
    // Frees the handles and gives the driver's list back.
    ~CDalAlarmList();
    CDalAlarmList(const CDalAlarmList&) = delete;
    CDalAlarmList& operator=(const CDalAlarmList&) = delete;

    void RemoveAll();
    // The current user's alarms due at or before until: 1 when the list was
    // filled, 0 on a closed database or without a logged-in user.
    int LoadForCurrentUser(const CBedrockDateTime& until);
    // The alarms whose key begins with the key text.
    int Load(const char* key);

    int GetSize() const { return static_cast<int>(m_alarms.size()); }
    CDalAlarm* GetAt(int index) const { return m_alarms[static_cast<size_t>(index)]; }
    CDalAlarm* operator[](int index) const { return GetAt(index); }

private:
    CVaultAlarmList* DriverList();
    void Fill();

    CDalDatabase* m_pDatabase;
    CVaultAlarmList* m_pList = nullptr;
    std::vector<CDalAlarm*> m_alarms;
};
