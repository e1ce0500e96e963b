#pragma once
// The list cursor of a record family: its record objects are the family's
// records in the lending form, lent the driver cursor of their position.
#include "strata/dal_cursor.h"
#include "strata/dal_family.h"
#include "strata/dal_recordlist.h"

template <class TRecord>
class CDalFamilyCursor : public CDalCursor {
public:
    CDalFamilyCursor(CDalRecordList* list, int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet)
        : CDalCursor(list, pageSize, scrollLow, scrollHigh, reserved, wholeSet) {
        if (!wholeSet) AllocateCache(pageSize);
    }
    ~CDalFamilyCursor() override {
        Reset();
        DeleteRecords();
    }
    CDalFamilyCursor(const CDalFamilyCursor&) = delete;
    CDalFamilyCursor& operator=(const CDalFamilyCursor&) = delete;

    CVaultCursor* LoadRecordAt(int position) override {
        if (!m_pList || !HasWindow()) return nullptr;
        return DalFamilyOpenCursorAt(GetTable(), m_pList->GetKind(), position, m_nWindow);
    }
    CDalRecord* NewRecord() override { return new TRecord(m_pList ? m_pList->GetDatabase() : nullptr, this); }
};
