#pragma once
// The contact cursor: one current record of the contact table. Field access,
// editing and positioning are the cursor base's. Deleting a contact takes its
// dependent records with it: its notes, the activities linked to it alone,
// its links to activities, its group memberships and its e-mail addresses.
// Activities that other contacts share stay.
#include "store/user_list.h"
#include "tables/relation.h"

// A user's own contact record carries USER_RECORD_MARK_OWN in its field
// FLD_CONTACT_USER_RECORD; it is never deleted.

class CDbfContactCursor : public CDbfTableCursor<CVaultContactCursor> {
public:
    using CDbfTableCursor::CDbfTableCursor;
    // The contact table carries the access field.
    [[nodiscard]] int IsPrivacyFiltered() override { return 1; }
    // DAL_MY_RECORD (-1000) for a user's own contact record, before any lock;
    // DAL_RECORD_LOCKED (-500, after message 16063) when another user holds a
    // dependent note or activity. On every failure after the edit began the
    // edit is cancelled and the contact stays.
    int Delete() override;

private:
    [[nodiscard]] int Cascade();
};
