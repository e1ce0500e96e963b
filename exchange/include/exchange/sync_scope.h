#pragma once
// Whether a record lies inside this database's synchronisation scope: not
// among the records the database excludes from synchronisation (its saved
// selections of contacts and groups), and, once groups are selected for the
// run, a selected group, or a record belonging to one (contacts by
// membership, activities by their group or attendees, notes/histories and
// e-mail addresses by their contact or group). Contacts found in scope
// through a group are remembered for the rest of the run.
#include <cstdint>

#include "exchange/exchange_session.h"
#include "exchange/id_maps.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CDalRecord;

class CScopeFilter {
public:
    explicit CScopeFilter(CDalDatabase* database);
    virtual ~CScopeFilter() = default;
    CScopeFilter(const CScopeFilter&) = delete;
    CScopeFilter& operator=(const CScopeFilter&) = delete;

    void AddSelectedGroups(const CVaultIdArray& groups);
    virtual int IsInScope(CDalRecord& record);
    int IsGroupInScope(const CVaultId& id);
    int IsContactInScope(const CVaultId& id);
    int IsActivityInScope(CDalRecord& record);
    int IsHistoryInScope(CDalRecord& record);
    int IsEmailInScope(CDalRecord& record);

    const CVaultIdMap& GetSelectedGroups() const { return m_selected; }
    const CVaultIdMap& GetContactsInScope() const { return m_cache; }
    // How often a contact's groups were read (the cache saves the rest).
    int GetGroupReads() const { return m_nGroupReads; }

private:
    CDalDatabase* m_pDatabase;
    CVaultIdMap m_selected;
    CVaultIdMap m_cache;
    CVaultIdMap m_excludedContacts;
    CVaultIdMap m_excludedGroups;
    int32_t m_nGroupReads = 0;
};

// Received deletions remove only records inside the scope of the sync groups.
class CSyncDeleteFilter : public CDeleteCallback {
public:
    explicit CSyncDeleteFilter(CDalDatabase* database) : m_scope(database) {}
    void SetGroups(const CVaultIdArray& groups) { m_scope.AddSelectedGroups(groups); }
    int ConfirmDelete(CDalRecord& record) override { return m_scope.IsInScope(record); }
    CScopeFilter& GetScope() { return m_scope; }

private:
    CScopeFilter m_scope;
};
