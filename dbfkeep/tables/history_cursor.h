#pragma once
// The notes/history cursor: one current record of the notes/history table.
// Field access, editing and positioning are the cursor base's; a note is
// deleted alone.
#include "tables/relation.h"

// The contact and the group a note belongs to (the null id when none).
inline constexpr int32_t FLD_HIST_CONTACT = 29;
inline constexpr int32_t FLD_HIST_GROUP = 30;

// Tags of the notes/history table the cascades walk.
inline constexpr char DBF_TAG_HIST_CONTACT[] = "01CONTACT";
inline constexpr char DBF_TAG_HIST_GROUP[] = "02GROUP";

class CDbfHistoryCursor : public CDbfTableCursor<CVaultHistoryCursor> {
public:
    using CDbfTableCursor::CDbfTableCursor;
    [[nodiscard]] int IsPrivacyFiltered() override { return 0; }
    int Delete() override { return DeleteRecord(0); }
};
