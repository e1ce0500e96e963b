// The alarm list and its handles over the driver's alarm list.
#include "strata/dal_activity_alarms.h"

#include "strata/dal_database.h"
#include "strata/dal_users.h"

// Presents the driver's alarms as handles that the list owns. CDalAlarmList obtains one driver
// list, loads it anew on request and wraps each item in a CDalAlarm, whose getters ask the driver
// item and return their initial value when there is none. The list's destructor reaches the driver
// through m_pDatabase, so the database object must outlive the list.
CBedrockDateTime CDalAlarm::GetScheduledTime() const {
    CBedrockDateTime out;
    if (m_pItem) (void)m_pItem->GetScheduledTime(&out);
    return out;
}

CVaultId CDalAlarm::GetContactId() const {
    CVaultId out(FALSE);
    if (!m_pItem) return out;
    char text[CVaultId::LENGTH + 1] = {};
    // The key is set only when the driver answers 0, its sign of success.
    if (m_pItem->GetContactId(text) == 0) out.SetKey(text);
    return out;
}

CBedrockDateTime CDalAlarm::GetAlarmTime() const {
    CBedrockDateTime out;
    if (m_pItem) (void)m_pItem->GetAlarmTime(&out);
    return out;
}

CVaultId CDalAlarm::GetActivityId() const {
    CVaultId out(FALSE);
    if (!m_pItem) return out;
    char text[CVaultId::LENGTH + 1] = {};
    if (m_pItem->GetActivityId(text) == 0) out.SetKey(text);
    return out;
}

int CDalAlarm::Snooze(const CBedrockTimeSpan& span) {
    if (!m_pItem) return 0;
    // From now, date and time: a snooze from midnight would already be due.
    CBedrockDateTime when;
    when.SetToday();
    when += span;
    // The status is kept before Reset, and the driver's 0 becomes 1 for the caller.
    const int status = m_pItem->Reschedule(&when);
    Reset();
    return status == 0 ? 1 : 0;
}

int CDalAlarm::Dismiss() {
    if (!m_pItem) return 0;
    const int status = m_pItem->Dismiss();
    Reset();
    return status == 0 ? 1 : 0;
}

// The handles go before the driver list their items came from.
CDalAlarmList::~CDalAlarmList() {
    RemoveAll();
    CVaultDatabase* driver = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (m_pList && driver) (void)driver->ReleaseAlarmList(m_pList);
}

// Every CDalAlarm pointer taken from the list is dead after this.
void CDalAlarmList::RemoveAll() {
    for (CDalAlarm* alarm : m_alarms) delete alarm;
    m_alarms.clear();
}

// Both callers have checked m_pDatabase. The driver list is made once and reused by later loads.
CVaultAlarmList* CDalAlarmList::DriverList() {
    if (!m_pList) {
        CVaultDatabase* driver = m_pDatabase->GetVaultDatabase();
        // A list the driver could not make shows as nothing loaded.
        if (driver) (void)driver->NewAlarmList(&m_pList);
    }
    return m_pList;
}

void CDalAlarmList::Fill() {
    const int count = m_pList->GetCount();
    for (int i = 0; i < count; ++i) {
        CVaultAlarmItem* item = nullptr;
        // A deleted alarm leaves item null: its handle is not valid.
        (void)m_pList->GetAt(i, &item);
        // Null items are added too, so positions match the driver's list.
        m_alarms.push_back(new CDalAlarm(item));
    }
}

int CDalAlarmList::LoadForCurrentUser(const CBedrockDateTime& until) {
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return 0;
    CVaultAlarmList* list = DriverList();
    // Emptied before the user is checked, so a failed load doesn't leave another user's alarms
    // showing.
    RemoveAll();
    CDalUser* user = m_pDatabase->GetCurrentUser();
    if (!user || !list) return 0;
    (void)list->LoadForUser(user->GetUniqueId().GetText(), until);
    Fill();
    return 1;
}

int CDalAlarmList::Load(const char* key) {
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return 0;
    CVaultAlarmList* list = DriverList();
    RemoveAll();
    if (!list) return 0;
    (void)list->Load(key);
    Fill();
    return 1;
}
