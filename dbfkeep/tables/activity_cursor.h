#pragma once
// The activity cursor: one current record of the activity table. Field
// access, editing and positioning are the cursor base's. An activity is linked
// to contacts (relation records of type "1"), may be linked to groups ("2")
// and carries alarms ("3"); deleting it removes all three with it. CheckUser
// tells whether a user may see it.
#include "tables/relation.h"

inline constexpr int32_t FLD_ACTIVITY_ACCESS = 5;
inline constexpr int32_t FLD_ACTIVITY_SCHEDULED_FOR = 37;
inline constexpr int32_t FLD_ACTIVITY_USER2 = 38;
// The number of contacts linked to the activity, kept as a number text.
inline constexpr int32_t FLD_ACTIVITY_CONTACT_COUNT = 100;

class CDbfActivityCursor : public CDbfTableCursor<CVaultActivityCursor> {
public:
    using CDbfTableCursor::CDbfTableCursor;
    [[nodiscard]] int IsPrivacyFiltered() override { return 0; }

    // The edit, the activity cascade (its contact links, group links and
    // alarms), the deletion and the save; the first failure is returned with
    // the edit cancelled.
    int Delete() override;

    // Both need the activity in an edit or append (else DAL_BAD_STATE). A link
    // that exists answers DAL_NOT_FOUND (-77). Unlinking also clears that
    // contact's alarms of the activity; the count in field 100 is lowered only
    // when a link was really removed, and the failure of a link that could not
    // be removed (a locked record) is returned.
    int LinkContacts(const char* contactId) override;
    int UnlinkContacts(const char* contactId) override;
    // 1 when the user may see the activity, 0 when not, or a read failure.
    int CheckUser(const char* userId) override;
    int ReservedA(int, int) override { return DAL_NOT_SUPPORTED; }
    int ReservedB(int, int) override { return DAL_NOT_SUPPORTED; }
    int ReservedC(int, int) override { return DAL_OK; }
    // Adds one alarm record (no edit needed; an alarm of the same contact is
    // not looked for).
    int SetAlarm(const char* contactId, const CBedrockDateTime* alarmTime,
                 const CBedrockDateTime* scheduledTime) override;
    // Removes the activity's alarms of the contact, or of every contact for
    // the null id (or none); nothing while the index files are closed for a
    // bulk update.
    int ClearAlarm(const char* contactId) override;

private:
    [[nodiscard]] int Cascade();
};
