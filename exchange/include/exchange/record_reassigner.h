#pragma once
// Reassigning records between users: every contact, group and notes/history
// entry whose record manager (field 6), and every activity whose scheduled-for
// user (37) or second user (38), is one of the old user ids of a map gets the
// new id; a new id that is the null id ("nobody") deletes the record. Records
// that could not be changed (locked elsewhere, refused, not saved) stay in
// failed sets per table, for the host to report and retry.
#include <cstdint>
#include <memory>

#include "exchange/id_maps.h"
#include "outside/vault/vault_id.h"

class CDalDatabase;
class CReassignRun;

class CRecordReassigner {
public:
    explicit CRecordReassigner(CDalDatabase* database);
    ~CRecordReassigner();
    CRecordReassigner(const CRecordReassigner&) = delete;
    CRecordReassigner& operator=(const CRecordReassigner&) = delete;

    // Replaces any earlier run by one over the map (old user id -> new user
    // id). Pairs that map an id to itself or the null id, and pairs whose
    // chain through the map comes back to an id it passed (a cycle), are left
    // out; a chain X -> Y -> Z maps X to Z. Nothing happens when no pair is
    // left. The host's messages are off during the run.
    void Reassign(const CIdPairMap& map);
    void Reassign(const CVaultId& oldId, const CVaultId& newId);
    static void ReassignOnce(CDalDatabase* database, const CIdPairMap& map);
    static void ReassignOnce(CDalDatabase* database, const CVaultId& oldId, const CVaultId& newId);

    // The records of every table still to be changed (0 without a run).
    int GetPendingCount() const;
    // Tries those records again; 1 when none is left (also without a run).
    int RetryPending();
    // The old users' own contacts, which the run leaves alone when they go
    // to nobody (the driver keeps a user's own record), changed like any
    // contact.
    void ReassignUserRecords();

private:
    CDalDatabase* m_pDatabase;
    std::unique_ptr<CReassignRun> m_pRun;
};
