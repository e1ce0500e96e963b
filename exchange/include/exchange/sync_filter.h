#pragma once
// Which records a synchronisation sends to a partner. CSyncSelector answers
// from a set of contact ids and a set of group ids: contacts and groups by
// membership, activities by their attendees, notes/histories and e-mail
// addresses by the contact or group they belong to. CSendSelector adds the
// rules of a send run: everything while no sync group was chosen, the chosen
// groups with their members otherwise, the database's excluded contacts and
// groups never, and private records only when the run sends them. Both also
// run a whole scan over their records through a change scanner.
#include <cstdint>

#include "exchange/id_maps.h"
#include "mfc/cstring.h"
#include "outside/vault/vault_lists.h"

class CChangeScanner;
class CDalDatabase;
class CDalRecord;

// Answers of Decide.
enum : int {
    SYNCSEL_NO = 0,
    SYNCSEL_YES = 1,
    SYNCSEL_LOOK = 2,  // the record itself decides
};

class CSyncSelector {
public:
    CSyncSelector(CDalDatabase* database, CVaultIdMap* contacts, CVaultIdMap* groups);
    virtual ~CSyncSelector() = default;
    CSyncSelector(const CSyncSelector&) = delete;
    CSyncSelector& operator=(const CSyncSelector&) = delete;

    // Whether the record of the id goes (a record that does not open does not).
    virtual int ShouldSendId(const CVaultId& id, int kind);
    virtual int ShouldSendRecord(CDalRecord& record);
    // SYNCSEL_NO, SYNCSEL_YES or SYNCSEL_LOOK for an id of a kind.
    virtual int Decide(const CVaultId& id, int kind);
    // Sends every contact and then every group of the sets through the
    // scanner, each under a progress dialog; stops a set at the first send
    // that answers 0. 1.
    virtual int SendAll(CChangeScanner& sender);
    // callback(user, id) for each id of the set until it answers 0.
    static void ForEachId(const CVaultIdMap& ids, int (*callback)(void* user, const CVaultId& id), void* user);

    // "Processing $r" (or the text given) with the kind's plural name.
    CString GetProgressText(int kind) const;
    void SetProgressText(const char* text) { m_strProgress = text ? text : ""; }

protected:
    CDalDatabase* m_pDatabase;
    CVaultIdMap* m_pContacts;
    CVaultIdMap* m_pGroups;
    CString m_strProgress;
};

class CSendSelector : public CSyncSelector {
public:
    explicit CSendSelector(CDalDatabase* database);

    // Narrows the selection to the groups and their members.
    void AddGroups(const CVaultIdArray& groups);
    void AddGroup(const CVaultId& group);
    int IsExcluded(const CVaultId& id, int kind) const;
    void SetPrivateIncluded(int on) { m_bPrivate = on; }
    int GetPrivateIncluded() const { return m_bPrivate; }
    int IsAllRecords() const { return m_bAll; }

    int ShouldSendRecord(CDalRecord& record) override;
    int Decide(const CVaultId& id, int kind) override;
    // Without sync groups the whole database, else the sets; then the
    // scanner's pending records. 1.
    int SendAll(CChangeScanner& sender) override;

private:
    int32_t m_bAll = 1;
    int32_t m_bPrivate = 1;
    CVaultIdMap m_contacts;
    CVaultIdMap m_groups;
    CVaultIdMap m_excludedContacts;
    CVaultIdMap m_excludedGroups;
};
