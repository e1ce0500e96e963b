#pragma once
// The contact cursor: one current record of the contact table. Field access,
// editing and positioning are the cursor base's. Deleting a contact takes its
// dependent records with it: its notes, the activities linked to it alone,
// its links to activities, its group memberships and its e-mail addresses.
// Activities that other contacts share stay.
#include "tables/relation.h"

// The record type of a contact; 2 marks a user's own contact record, which is
// never deleted.
inline constexpr int32_t FLD_CONTACT_RECORD_TYPE = 125;
inline constexpr int CONTACT_RECORD_TYPE_USER = 2;

class CDbfContactCursor : public CDbfTableCursor<CVaultContactCursor> {
public:
    using CDbfTableCursor::CDbfTableCursor;
    // The contact table carries the access field.
    int IsPrivacyFiltered() override { return 1; }
    // DAL_MY_RECORD (-1000) for a user's own contact record, before any lock;
    // DAL_RECORD_LOCKED (-500, after message 16063) when another user holds a
    // dependent note or activity. On every failure after the edit began the
    // edit is cancelled and the contact stays.
    int Delete() override;

private:
    int Cascade();
};
