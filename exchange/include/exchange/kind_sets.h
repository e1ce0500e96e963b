#pragma once
// The strata list of a record kind, made on first use and kept until the set
// ends: exchange code that has a kind in hand (to count matches, to walk every
// record of a kind) selects the kind and works on the list it gets.
class CDalDatabase;
class CDalRecordList;
class CContactList;
class CGroupList;
class CHistoryList;
class CEmailList;
class CActivityList;

class CKindListSet {
public:
    CKindListSet(CDalDatabase* database, int kind);
    ~CKindListSet();
    CKindListSet(const CKindListSet&) = delete;
    CKindListSet& operator=(const CKindListSet&) = delete;

    // The kind's list (made when not held yet) becomes current and is
    // answered; null when it could not be made. An unknown kind leaves current
    // as it was and answers it. A held list is handed back as it stands, not
    // refreshed.
    CDalRecordList* Select(int kind);

    CContactList* GetContactList() const { return m_pContacts; }
    CGroupList* GetGroupList() const { return m_pGroups; }
    CHistoryList* GetHistoryList() const { return m_pHistories; }
    CEmailList* GetEmailList() const { return m_pEmails; }
    CActivityList* GetActivityList() const { return m_pActivities; }
    CDalRecordList* GetCurrent() const { return m_pCurrent; }
    operator CDalRecordList*() const { return m_pCurrent; }

private:
    CContactList* m_pContacts = nullptr;
    CGroupList* m_pGroups = nullptr;
    CHistoryList* m_pHistories = nullptr;
    CEmailList* m_pEmails = nullptr;
    CActivityList* m_pActivities = nullptr;
    CDalRecordList* m_pCurrent = nullptr;
    CDalDatabase* m_pDatabase;
};
