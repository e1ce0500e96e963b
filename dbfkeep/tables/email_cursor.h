#pragma once
// The e-mail address cursor: one current record of the e-mail address table.
// Field access, editing and positioning are the cursor base's; an address is
// deleted alone.
#include "tables/relation.h"

// The contact an address belongs to.
inline constexpr int32_t FLD_EMAIL_CONTACT = 28;
// The tag of the e-mail table by contact.
inline constexpr char DBF_TAG_EMAIL_CONTACT[] = "01CONTACT";

class CDbfEmailCursor : public CDbfTableCursor<CVaultEmailCursor> {
public:
    using CDbfTableCursor::CDbfTableCursor;
    [[nodiscard]] int IsPrivacyFiltered() override { return 0; }
    int Delete() override { return DeleteRecord(0); }
};
