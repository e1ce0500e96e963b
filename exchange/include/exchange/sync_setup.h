#pragma once
// What synchronisation keeps per partner database: one user of the database
// per partner (a partner user) with its set-up, its state and its sync
// groups; the transaction log switched on before a synchronisation; the
// pairing of two databases open at the same time; finding a partner user
// from a state's sync id.
#include <cstdint>

#include "exchange/exchange_helpers.h"
#include "exchange/id_maps.h"
#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CDalUser;

// Bits of a partner's set-up flags (SYNCSETUP_DEFINITIONS and
// SYNCSETUP_TAKE_DEFINITIONS are in exchange_helpers.h).
enum : int32_t {
    SYNCSETUP_PRIVATE = 0x01,          // send private records
    SYNCSETUP_FULL_SEND = 0x02,        // file sends are always full; clear: changes only
    SYNCSETUP_RECEIVE_PRIVATE = 0x04,  // accept the partner's private records
    SYNCSETUP_SINCE_LAST_SEND = 0x40,  // take the next changes since the time of the last send
};

// Kind flags and security level of a partner user.
inline constexpr int kPartnerUserFlags = 8;
inline constexpr int kPartnerUserLevel = 2;
// The kind flags of the users a sync id map is built over (remote and partner users).
inline constexpr int kSyncUserMask = 10;

// The name a database goes by in its partners' states and packets: its path.
CString GetDatabaseNameText(CDalDatabase* database);

// Makes sure the transaction log is on. When it was off, it is switched on
// inside a definition edit and, once the database confirms it is on, a
// "Turned on transaction log" entry of the history type is written. 1 when
// the log is on; 0 when it could not be switched on (then no entry is
// written and the host is told, messages permitting).
int EnsureTransactionLog(CDalDatabase* database, int historyType);

// The user of the name in the database's user list; null without one.
CDalUser* FindSyncUser(CDalDatabase* database, const char* name);

// A state's sync id -> the user holding the state, over the users of one
// database whose stored state has an id (a later user replaces an earlier
// one of the same id).
class CSyncIdMap {
public:
    explicit CSyncIdMap(CDalDatabase* database);
    CSyncIdMap(const CSyncIdMap&) = delete;
    CSyncIdMap& operator=(const CSyncIdMap&) = delete;

    // The user whose state is the partner form of this state's id; null when
    // there is none, the state has no id, or the state's own id is one of
    // this database's (ownId then 1).
    CDalUser* FindPartner(const CSyncState& state, int* ownId) const;
    int GetCount() const { return m_map.GetCount(); }

private:
    CMap<CVaultId, const CVaultId&, CDalUser*, CDalUser*> m_map;
};

CDalUser* FindSenderUser(CDalDatabase* database, const CSyncState& state, int* ownId);

// The first user of a whose state has a partner in b, with that partner; 1
// when found.
int FindPairedUsers(CDalDatabase* a, CDalDatabase* b, CDalUser** userInA, CDalUser** userInB);
// Adds a partner user to each database, named after the other's file with a
// number added, with states whose ids are each other's partner form and
// set-ups asking for full sends. 0 when b's users cannot be edited.
int CreatePairedUsers(CDalDatabase* a, CDalDatabase* b, CDalUser** userInA, CDalUser** userInB);
// A partner user of the name (or its next free variant) holding the state
// with its sync id in partner form; null when the users cannot be edited.
CDalUser* AddPartnerUser(CDalDatabase* database, const char* name, const CSyncState& state);

// Adds to the user's sync groups the local id of every received group not
// listed yet; an empty list grows only when forced. 1 when it grew and was stored.
int MergeSyncGroups(CDalUser* user, const CIdPairMap* groupIds, int force);
// The first user whose stored state names the partner database (case ignored).
CDalUser* FindUserByPartnerName(CDalDatabase* database, const char* name);
// Empties the saved lookup / the saved selection of contacts and groups.
void ClearSavedLookups(CDalDatabase* database);
void ClearSavedSelections(CDalDatabase* database);
// The group that stands for the partner, as the set-up names it (the null id
// when none), and storing a new one (a re-created group) in the set-up.
CVaultId GetPartnerGroup(CDalUser* user);
int SetPartnerGroup(CDalUser* user, const CVaultId& groupId);
