#pragma once
// The contact family: the contact record (names and their parts, the owner of
// a My Record, the primary e-mail pseudo-fields, the My Record guards, the
// automatic history entries, defaults from the current user) and the contact
// list with its relation filters, text search and default sort.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"
#include "strata/dal_family.h"

class CActivityList;
class CContactList;
class CDalCursor;
class CEmailList;
class CGroupList;
class CHistoryList;

class CContactRecord : public CDalFamilyRecord {
public:
    // A new, empty record (new until written).
    explicit CContactRecord(CDalDatabase* database);
    // On the record at a record number / of an id; the stamps the caller
    // remembered (null: no check). A failed open leaves the record without a
    // cursor and shows nothing.
    CContactRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                   const uint32_t* editStamp);
    CContactRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp, const uint32_t* editStamp);
    // Without a cursor: a list cursor lends it one.
    CContactRecord(CDalDatabase* database, CDalCursor* lender);
    ~CContactRecord() override;
    CContactRecord(const CContactRecord&) = delete;
    CContactRecord& operator=(const CContactRecord& other);

    void GetDisplayName(CString& out) override;
    using CDalRecord::GetField;
    // 5: the access text; 6: the managing user's name ("<UNKNOWN USER>" and
    // the last status when nobody has the id).
    int GetField(int32_t id, CString& out, BOOL display = FALSE, CDalValueFormatter* formatter = nullptr) override;
    // 200, 202, 203: the first primary e-mail address of the contact (address
    // " - " carrier, address, carrier); 201 gives -92.
    int GetFieldValue(int32_t id, CVaultValue& value) override;
    // 6 cannot change once a My Record has an owner (-750, not recorded); 26
    // fills the name parts the caller did not write; 78 and 79 make the full
    // name of a new record; 200 to 203 give -92.
    int SetFieldValue(int32_t id, const CVaultValue& value) override;
    // A My Record is never deleted (-1000).
    int Delete() override;
    // Recorded; a negative status is shown.
    using CDalFamilyRecord::Init;
    int Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init() override;
    int Init(const char* id) { return Init(id, nullptr, nullptr); }
    int GetKind() const override { return KIND_CONTACT; }
    int SetPrivate(BOOL access) override;
    BOOL IsPublic() override;
    // A list of the kind (2 activities, 4 notes/history, 8 e-mail, 16 groups) filtered to
    // this contact, not yet refreshed; null for another kind.
    CDalRecordList* CreateRelatedList(int kind) override;
    CDalRecordList* CreateList() override;
    // The Contact Deleted history entry, then the change-log entry.
    int LogRemoval() override;
    int SetNewRecordDefaults() override;
    int StampRecord(BOOL save) override;
    // After a saved write the host hears of a change to the current user's
    // own record.
    int PrepareWrite(BOOL save) override;
    // The Field Changed history entry of a field marked for history, then
    // the change-log entry; nothing while the database is not open.
    int OnFieldWritten(int32_t id) override;
    BOOL IsCopyableField(int32_t id) const override;

    // Field 125 is 2 and the owner is the record itself.
    BOOL IsMyRecord();
    BOOL IsCurrentUsersRecord();
    // Tells the host when this is the current user's own record; TRUE then.
    BOOL NotifyIfMyRecord();
    void SplitName(const char* fullName, CString* part1, CString* part2, CString* part3, CString* part4,
                   CString* part5);

    // Open, delete and close; the open's failure is answered without deleting.
    static int DeleteAt(CDalDatabase* database, int32_t recordNumber);
    static int DeleteById(CDalDatabase* database, const char* id);

    // 1 when the record is (still) in the table: at its own record number, at
    // a record number, by id. Nothing is recorded or shown.
    BOOL Exists();
    static BOOL Exists(CDalDatabase* database, int32_t recordNumber);
    static BOOL ExistsById(CDalDatabase* database, const char* idText);
    // The driver's contact-name lookup: 1 when it found the key.
    static BOOL FindName(CDalDatabase* database, const char* key, CString& name);
    static BOOL FindName(CDalDatabase* database, const char* key, int& visible);
    static BOOL FindName(CDalDatabase* database, const char* key, CString& name, int& visible);
    // Field 5 through the number write (recorded, a failure shown); 1 when
    // the write answered 0.
    BOOL SetAccess(int access);
    // The list filtered to this contact and refreshed: the refresh's status.
    int FilterActivities(CActivityList& list);
    int FilterHistory(CHistoryList& list);
    int FilterGroups(CGroupList& list);
    int FilterEmail(CEmailList& list);

private:
    int WriteFullName(const CVaultValue& value);
    int WriteNamePart(int32_t id, const CVaultValue& value);
    int WriteOwner(const CVaultValue& value);
    int ReadPrimaryEmail(int32_t id, CVaultValue& value);

    // The Contact Deleted entry's text, read while the record is still there.
    CString m_strDeleted;
};

// The contact list's query: the holder with the relation filters. The
// holder's extra word holds the filter flags.
inline constexpr int32_t DAL_CONTACT_BY_RELATION = 0x01;
inline constexpr int32_t DAL_CONTACT_BY_RELATION_LIST = 0x02;

class CContactQuery : public CDalQuerySpec {
public:
    CDalQuerySpec* Clone() const override { return new CContactQuery(*this); }

    CVaultIdArray m_relationIds;  // activities whose contacts are listed
    CVaultId m_relationId;        // the group whose members are listed
};

class CContactList : public CDalFamilyList {
public:
    // Every caller passes (database, 0, 1, 1, 1, 100): keep-previous,
    // keep-empty, page size, scroll range.
    CContactList(CDalDatabase* database, BOOL keepPrevious, BOOL keepEmpty, int pageSize, int scrollLow,
                 int scrollHigh);
    ~CContactList() override;
    // The base's flags and query holders (the relation filters ride in the
    // holder); the selection is not run again.
    CContactList& operator=(const CContactList& other);

    CDalCursor* CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) override;
    // The driver's text search over the list's sort order. Recorded.
    int LookupRelated(const char* text, int flags, int option) override;
    // Company, then last name, ascending.
    void SortBy() override;
    // The base's query, then the relation filters on the new table. Recorded.
    int Query(int kind) override;

    // Each sets the last status to 0; with refresh the refresh's status.
    int SetRelatedTo(const CVaultId& groupId, BOOL refresh);
    int ClearRelatedTo(BOOL refresh);
    int ClearRelatedToList(BOOL refresh);
    int SetRelatedToOne(const CVaultId& activityId, BOOL refresh);
    int SetRelatedToList(const CVaultIdArray& activityIds, BOOL refresh);
    // The contacts linked to the listed activities scheduled for the current
    // user (any, without a log-in). FALSE, the list unchanged, when there is
    // none (shown unless the list keeps empty selections); else TRUE when
    // the refresh answered 0. Drops the query's criteria.
    BOOL SelectForActivities(CActivityList& activities);
    CContactQuery* GetContactQuery() const { return static_cast<CContactQuery*>(m_pQuery); }
    const CVaultId& GetRelatedTo() const { return GetContactQuery()->m_relationId; }
    const CVaultIdArray& GetRelatedToList() const { return GetContactQuery()->m_relationIds; }

private:
    int AfterFilterChange(BOOL refresh);
};
