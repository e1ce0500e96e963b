#pragma once
// The e-mail address table: the table base with its cursors and a record test
// that consults only the lookup and the selection's conditions.
#include <memory>

#include "tables/email_cursor.h"
#include "tables/table_base.h"

struct CDbfTableServices;

class CDbfEmailTable : public CDbfTableT<CVaultEmailTable> {
public:
    explicit CDbfEmailTable(CDbfTableServices* services);
    ~CDbfEmailTable() override;

    [[nodiscard]] int AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* cursor, int recheck) override;
    [[nodiscard]] int PrefersQueryLookup() override { return 0; }
    [[nodiscard]] int GetRelationSet(CDbfRecNoArray** set) override {
        if (set != nullptr) *set = nullptr;
        return 0;
    }
    CDbfCursor* OpenCursor() override;
    [[nodiscard]] int ApplyCriteria(CDbfCriteriaHolder*, const CVaultSortOrder&) override { return 0; }

    int SetNotifyPositionAfter(CVaultEmailTable* other) override;
    int OpenCursorAt(int position, CVaultEmailCursor** cursor, int window) override;

private:
    CDbfTableServices* m_pServices;
    std::unique_ptr<CDbfCursor> m_pTestCursor;
};
