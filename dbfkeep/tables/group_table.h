#pragma once
// The group table: the table base with a relation filter (the groups of
// contacts), the private-record rule of the contact table, group cursors and
// the text search.
#include <memory>

#include "tables/contact_table.h"
#include "tables/group_cursor.h"

class CDbfGroupTable : public CDbfTableT<CVaultGroupTable> {
public:
    explicit CDbfGroupTable(CDbfTableServices* services);
    ~CDbfGroupTable() override;

    [[nodiscard]] int AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* cursor, int recheck) override;
    [[nodiscard]] int OnRelationAdded(const char* recordId, const char* relatedId) override;
    [[nodiscard]] int OnRelationRemoved(const char* recordId, const char* relatedId) override;
    [[nodiscard]] int PrefersQueryLookup() override;
    [[nodiscard]] int GetRelationSet(CDbfRecNoArray** set) override;
    [[nodiscard]] int PrepareRecord(int32_t recordNumber) override;
    CDbfCursor* OpenCursor() override;

    int SetNotifyPositionAfter(CVaultGroupTable* other) override;
    // Adds the groups of the contact to the set (two calls: the groups of either).
    int FilterByRelation(const char* contactId) override;
    int OpenCursorAt(int position, CVaultGroupCursor** cursor, int window) override;
    int Search(const CString& text, const CVaultSortOrder& order, uint32_t flags, int wholeWord, int* count) override;

    const CDbfRecNoArray& GetRelationSetRef() const { return m_relationSet; }
    const CVaultId& GetRelationId() const { return m_relationId; }

protected:
    void ClearRelationFilter() override;

private:
    [[nodiscard]] int RelationHook(const char* recordId, const char* relatedId, bool added);

    CDbfTableServices* m_pServices;
    CVaultId m_relationId;
    CDbfRecNoArray m_relationSet;
    std::unique_ptr<CDbfCursor> m_pTestCursor;
};
