#pragma once
// The group family: the group record (membership kept by the driver as
// relation records, with its change-log entries; member counts, display
// texts, defaults, Field Changed history, related lists) and the group list
// with its relation filter, text search and sort by name.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/vault/vault_id.h"
#include "strata/dal_family.h"

class CContactList;
class CDalCursor;

class CGroupRecord : public CDalFamilyRecord {
public:
    // The four forms of the contact record.
    explicit CGroupRecord(CDalDatabase* database);
    CGroupRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp);
    CGroupRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp, const uint32_t* editStamp);
    CGroupRecord(CDalDatabase* database, CDalCursor* lender);
    ~CGroupRecord() override;
    CGroupRecord(const CGroupRecord&) = delete;
    CGroupRecord& operator=(const CGroupRecord& other);

    void GetDisplayName(CString& out) override;
    using CDalRecord::GetField;
    // 5 the access text, 6 the managing user's name.
    int GetField(int32_t id, CString& out, BOOL display = FALSE, CDalValueFormatter* formatter = nullptr) override;
    int GetKind() const override { return KIND_GROUP; }
    // The driver's membership change (-107 outside an edit), logged as a link
    // entry once the driver made it. Neither recorded nor shown.
    int Attach(const CVaultId& contactId) override;
    int Detach(const CVaultId& contactId) override;
    int SetPrivate(BOOL access) override;
    BOOL IsPublic() override;
    // 1 the members, 2 the group's activities, 4 its notes/history, not yet
    // refreshed; null for another kind.
    CDalRecordList* CreateRelatedList(int kind) override;
    CDalRecordList* CreateList() override;
    int SetNewRecordDefaults() override;
    // The Field Changed entry goes on the group.
    int OnFieldWritten(int32_t id) override;

    int AttachMember(const CVaultId& contactId) { return Attach(contactId); }
    int DetachMember(const CVaultId& contactId) { return Detach(contactId); }
    BOOL HasMembers();
    // 0 when the driver cannot count them.
    int GetMemberCount();
    CVaultGroupCursor* GetGroupCursor() const { return static_cast<CVaultGroupCursor*>(GetCursor()); }

    static int DeleteAt(CDalDatabase* database, int32_t recordNumber);
    static int DeleteById(CDalDatabase* database, const char* id);

    // As the contact record's.
    BOOL Exists();
    static BOOL Exists(CDalDatabase* database, int32_t recordNumber);
    static BOOL ExistsById(CDalDatabase* database, const char* idText);
    BOOL SetAccess(int access);
    // The contact list filtered to this group's members and refreshed: the
    // refresh's status.
    int FilterContacts(CContactList& list);

private:
    int LogMembership(int operation, const CVaultId& contactId);
};

// The group list's query: the holder with the relation id (the contact whose
// groups are listed); bit 0 of the extra word filters by it.
inline constexpr int32_t DAL_GROUP_BY_RELATION = 0x01;

class CGroupQuery : public CDalQuerySpec {
public:
    CDalQuerySpec* Clone() const override { return new CGroupQuery(*this); }

    CVaultId m_relationId;
};

class CGroupList : public CDalFamilyList {
public:
    // Every caller passes (database, 0, 1, 1, 1, 100).
    CGroupList(CDalDatabase* database, BOOL keepPrevious, BOOL keepEmpty, int pageSize, int scrollLow, int scrollHigh);
    ~CGroupList() override;

    CDalCursor* CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) override;
    int LookupRelated(const char* text, int flags, int option) override;
    // The group name, ascending.
    void SortBy() override;
    // The base's query, then the relation filter; not recorded.
    int Query(int kind) override;

    int SetFilter(const CVaultId& contactId, BOOL refresh);
    int ClearFilter(BOOL refresh);
    CGroupQuery* GetGroupQuery() const { return static_cast<CGroupQuery*>(m_pQuery); }
    // The contact whose groups are listed.
    CVaultId GetFilter() const { return GetGroupQuery()->m_relationId; }
};
