#pragma once
// The contact table: the table base with two relation filters (the members of
// groups, the contacts linked to activities), the private-record rule that
// hides other users' private contacts, contact cursors and the text search.
// The filters and the rule act through the record test that the lookups ask
// for every record they consider.
#include <cstdint>
#include <memory>
#include <string>

#include "tables/contact_cursor.h"
#include "tables/table_base.h"

struct CDbfTableServices;

// Helpers the contact, group and activity tables share.
//
// Appends to `out` the record numbers (in the table's "45RECID") of the ids
// that follow `relatedId` in the relation tag's keys, then RELATION_SET_END.
// DAL_ERROR when the table has no "45RECID" (nothing appended).
[[nodiscard]] int DbfCollectRelated(const CDbfTableFiles& files, int tableIndex, const char* relatedId,
                                    const char* relationTag, CDbfRecNoArray& out);
// The access digit and id of a record: from the index key after its last
// character 31, else read through the cursor (positioned first). False when a
// read fails.
bool DbfReadAccessAndId(const char* key, CDbfCursor& cursor, int32_t recordNumber, int* access, std::string* id);
// The private-record rule of contacts and groups: false when the filter is on
// and the record is another user's private or group-private record.
bool DbfPrivateRulePasses(CDbfTableServices& services, int privateFilter, CDbfCursor& cursor, int32_t recordNumber,
                          int access, const std::string& id);
// A new cursor of a table index, blanked; null when it cannot be made.
CDbfCursor* DbfNewTableCursor(CDbfTableServices& services, int tableIndex);

class CDbfContactTable : public CDbfTableT<CVaultContactTable> {
public:
    explicit CDbfContactTable(CDbfTableServices* services);
    ~CDbfContactTable() override;

    // Hooks.
    [[nodiscard]] int AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* cursor, int recheck) override;
    [[nodiscard]] int OnRelationAdded(const char* recordId, const char* relatedId) override;
    [[nodiscard]] int OnRelationRemoved(const char* recordId, const char* relatedId) override;
    [[nodiscard]] int PrefersQueryLookup() override;
    [[nodiscard]] int GetRelationSet(CDbfRecNoArray** set) override;
    [[nodiscard]] int PrepareRecord(int32_t recordNumber) override;
    CDbfCursor* OpenCursor() override;

    // The contact table's own operations.
    int SetNotifyPositionAfter(CVaultContactTable* other) override;
    int FilterByRelation(const char* groupId) override;
    int FilterByRelationList(const CVaultIdArray& activityIds) override;
    int OpenCursorAt(int position, CVaultContactCursor** cursor, int window) override;
    int Search(const CString& text, const CVaultSortOrder& order, uint32_t flags, int wholeWord, int* count) override;

    bool HasRelationFilter() const { return !m_relationId.IsNull() || !m_relationIds.IsEmpty(); }
    const CDbfRecNoArray& GetRelationSetRef() const { return m_relationSet; }
    const CVaultId& GetRelationId() const { return m_relationId; }
    CDbfTableServices* GetServices() const { return m_pServices; }

protected:
    void ClearRelationFilter() override;

private:
    [[nodiscard]] int RelationHook(const char* recordId, const char* relatedId, bool added);
    CDbfCursor* TestCursor(CDbfCursor* given);

    CDbfTableServices* m_pServices;
    CVaultId m_relationId;
    CVaultIdArray m_relationIds;
    CDbfRecNoArray m_relationSet{100};
    std::unique_ptr<CDbfCursor> m_pTestCursor;
};
