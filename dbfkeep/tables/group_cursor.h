#pragma once
// The group cursor: one current record of the group table. Field access,
// editing and positioning are the cursor base's. A group gains and loses
// members (membership relation records) and keeps their number in its field
// 100; deleting a group deletes the notes of the group alone and its
// memberships.
#include "tables/relation.h"

// The group's member count, kept as a number text.
inline constexpr int32_t FLD_GROUP_MEMBER_COUNT = 100;

class CDbfGroupCursor : public CDbfTableCursor<CVaultGroupCursor> {
public:
    using CDbfTableCursor::CDbfTableCursor;
    // The group table carries the access field.
    [[nodiscard]] int IsPrivacyFiltered() override { return 1; }
    // The edit, the group cascade, the deletion and the save; the first
    // failure is returned with the edit cancelled.
    int Delete() override;

    // Both need the group record in an edit or append (else DAL_BAD_STATE).
    // Adding a membership that exists answers DAL_NOT_FOUND (-77) and changes
    // nothing. Removing counts and reports only the memberships really
    // removed, and returns the failure of one that could not be (a locked
    // record), with the count lowered only for what went.
    int AddMembers(const char* contactId) override;
    int RemoveMembers(const char* contactId) override;
    // DAL_ABSENT (3) when the group has no member; else 0 with the number of
    // members when count is given. DAL_ERROR while the relation index is closed.
    int GetMemberCount(int* count) override;

private:
    [[nodiscard]] int Cascade();
};
