/*
 * Prepares a database for synchronising with another: switches its transaction log on, and
 * creates, finds and updates the users that stand for partner databases. A pairing is one user on
 * each side, with sync ids that are converted forms of each other, so a partner is found by
 * converting one side's id and looking it up among the other side's users. New users are added
 * between BeginEdit and EndEdit and fetched again by name after the commit. The group and set-up
 * functions then work on such a user's stored data.
 */
#include "exchange/sync_setup.h"

#include <strings.h>

#include "exchange/exchange_session.h"
#include "exchange/module_texts.h"
#include "strata/strata.h"
#include "win32/user.h"

namespace {

// Applying the conversion twice must give the first id back: pairing stores the converted id on
// one side, and lookups convert from either side.
CVaultId PartnerForm(const CVaultId& id) { return id.Converted(); }

// The file name without its folder and extension.
CString FilePart(const CBedrockPath& path) {
    CString name = path.GetFileName();
    const CString extension = path.GetExtension();
    // The extension's length includes its dot, so "beta.dbf" loses 4 of 8 characters and gives
    // "beta". A name that is nothing but an extension is kept whole rather than cut to an empty
    // user name.
    if (!extension.IsEmpty() && name.GetLength() > extension.GetLength())
        name = name.Left(name.GetLength() - extension.GetLength());
    return name;
}

// A partner user added inside an open edit of the users; null when the add fails.
CDalUser* AddPartner(CDalUsers* users, CString& name) {
    CDalUser* user = FindOrAddUser(users, name, 0);
    if (!user) return nullptr;
    // A data block that cannot be written leaves the defaults, which the
    // later finds do not depend on.
    (void)user->SetAccessFlags(kPartnerUserFlags);
    (void)user->SetSecurityLevel(kPartnerUserLevel);
    return user;
}

void StoreFullSendSetup(CDalUser* user) {
    if (!user) return;
    CSyncSetup setup;
    setup.m_nFlags = SYNCSETUP_FULL_SEND;
    // A set-up that cannot be stored leaves the partner with changes-only sends.
    (void)user->SetSyncSetup(setup);
}

// False for a null user as well as for a state that cannot be read, so loops over user lists can
// simply skip such entries.
bool LoadState(CDalUser* user, CSyncState& state) { return user && user->GetSyncState(state) >= 0; }

}  // namespace

CString GetDatabaseNameText(CDalDatabase* database) {
    return database ? CString(static_cast<const char*>(database->GetPath())) : CString();
}

// Returns 1 when the log is on at the end, 0 otherwise. A log that was already on returns early,
// so the history entry is written only by the call that really switched it.
int EnsureTransactionLog(CDalDatabase* database, int historyType) {
    if (!database) return 0;
    if (database->IsTransactionLogOn()) return 1;
    int status = database->BeginDefinitionEdit();
    if (status == 0) {
        status = database->SetTransactionLogOn(1);
        // The edit is closed on failure too, with a false argument so that it is not committed.
        // The first error is kept; the closing status counts only when the switch itself
        // succeeded.
        const int end = database->EndDefinitionEdit(status == 0);
        if (status == 0) status = end;
    }
    // The definition edit needs the database to itself; while somebody else
    // has it open the log stays off, and no entry may say otherwise.
    if (status != 0 || !database->IsTransactionLogOn()) {
        if (database->MessagesEnabled())
            if (CVaultHost* host = database->GetHost())
                (void)host->ShowMessage(LoadModuleString(IDS_EXCHANGE_LOG_NOT_ON), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    WriteExchangeHistory(database, historyType, LoadModuleString(IDS_EXCHANGE_LOG_TURNED_ON));
    return 1;
}

CDalUser* FindSyncUser(CDalDatabase* database, const char* name) {
    CDalUsers* users = database ? database->GetUsers() : nullptr;
    return users ? users->GetUser(name) : nullptr;
}

// Takes a snapshot: users added or given a new id later are not seen, and the map holds pointers
// to users it does not own.
CSyncIdMap::CSyncIdMap(CDalDatabase* database) {
    CDalUsers* users = database ? database->GetUsers() : nullptr;
    if (!users) return;
    CDalObList3 list;
    (void)users->GetUserList(list, kSyncUserMask, FALSE);
    for (int i = 0; i < list.GetSize(); ++i) {
        CSyncState state;
        if (!LoadState(list[i], state) || state.m_syncId.IsNull()) continue;
        m_map.SetAt(state.m_syncId, list[i]);
    }
}

// A null result has two meanings, told apart by ownId: 1 when the id belongs to a user of this
// very database, 0 when it is null or unknown here.
CDalUser* CSyncIdMap::FindPartner(const CSyncState& state, int* ownId) const {
    if (ownId) *ownId = 0;
    if (state.m_syncId.IsNull()) return nullptr;
    CDalUser* user = nullptr;
    // The unconverted id is tried first, so a state that came from this database is reported as
    // its own and never matched to a partner.
    if (m_map.Lookup(state.m_syncId, user)) {
        if (ownId) *ownId = 1;
        return nullptr;
    }
    return m_map.Lookup(PartnerForm(state.m_syncId), user) ? user : nullptr;
}

CDalUser* FindSenderUser(CDalDatabase* database, const CSyncState& state, int* ownId) {
    return CSyncIdMap(database).FindPartner(state, ownId);
}

// Returns the first user of a whose converted id is found in b. The output pointers are left
// untouched when there is no pair, and either may be null.
int FindPairedUsers(CDalDatabase* a, CDalDatabase* b, CDalUser** userInA, CDalUser** userInB) {
    CDalUsers* users = a ? a->GetUsers() : nullptr;
    if (!users || !b) return 0;
    const CSyncIdMap partners(b);
    CDalObList3 list;
    (void)users->GetUserList(list, kSyncUserMask, FALSE);
    for (int i = 0; i < list.GetSize(); ++i) {
        CSyncState state;
        if (!LoadState(list[i], state)) continue;
        if (CDalUser* partner = partners.FindPartner(state, nullptr)) {
            if (userInA) *userInA = list[i];
            if (userInB) *userInB = partner;
            return 1;
        }
    }
    return 0;
}

// Returns 0 only when a database or b's users are missing or b's edit cannot begin. After a 1
// either user may still be null, so callers check the pointers.
int CreatePairedUsers(CDalDatabase* a, CDalDatabase* b, CDalUser** userInA, CDalUser** userInB) {
    CDalUsers* usersB = b ? b->GetUsers() : nullptr;
    if (!a || !usersB || usersB->BeginEdit() < 0) return 0;
    CString nameInB = FilePart(a->GetPath());
    MakeNumberText(nameInB);
    CDalUser* added = AddPartner(usersB, nameInB);
    CExchangeSyncState state;
    state.Reset();
    state.m_strPartnerName = GetDatabaseNameText(a);
    if (added) {
        (void)added->SetSyncState(state);  // unchecked: the pairing is found again through a's side
        StoreFullSendSetup(added);
    }
    CString nameInA = FilePart(b->GetPath());
    MakeNumberText(nameInA);
    // a's user names b as its partner, as b's user names a.
    CExchangeSyncState forA = state;
    forA.m_strPartnerName = GetDatabaseNameText(b);
    CDalUser* inA = AddPartnerUser(a, nameInA, forA);
    StoreFullSendSetup(inA);
    (void)usersB->EndEdit(TRUE);  // a refused commit shows when b's user is looked for
    if (userInA) *userInA = inA;
    if (userInB) *userInB = usersB->GetUser(nameInB);
    return 1;
}

// Expects the state as the other side holds it and converts the id itself, so a caller must not
// pass an id already converted.
CDalUser* AddPartnerUser(CDalDatabase* database, const char* name, const CSyncState& state) {
    CDalUsers* users = database ? database->GetUsers() : nullptr;
    if (!users || users->BeginEdit() < 0) return nullptr;
    CString text = name;
    if (CDalUser* user = AddPartner(users, text)) {
        CSyncState partner = state;
        partner.m_syncId = PartnerForm(state.m_syncId);
        (void)user->SetSyncState(partner);  // unchecked: the lookup by name below tells
    }
    (void)users->EndEdit(TRUE);
    return users->GetUser(text);
}

// Adds the local ids, the map's values, to the user's sync list. Returns 1 only when something was
// added and stored. With {g1, g3} listed and a map to g1 and g2, the list becomes {g1, g3, g2}.
int MergeSyncGroups(CDalUser* user, const CIdPairMap* groupIds, int force) {
    if (!user || !groupIds || groupIds->IsEmpty()) return 0;
    CVaultIdArray list;
    if (user->GetSyncList(list) < 0) return 0;
    // An empty list stays empty unless forced.
    if (list.GetSize() == 0 && !force) return 0;
    int added = 0;
    for (POSITION pos = groupIds->GetStartPosition(); pos;) {
        CVaultId incoming, local;
        groupIds->GetNextAssoc(pos, incoming, local);
        bool listed = false;
        // The list grows during the walk, so two incoming ids mapped to one local id add it once.
        for (const CVaultId& id : list) listed = listed || id == local;
        if (listed) continue;
        list.Add(local);
        ++added;
    }
    if (!added) return 0;
    return user->SetSyncList(list) == 0;
}

CDalUser* FindUserByPartnerName(CDalDatabase* database, const char* name) {
    CDalUsers* users = database ? database->GetUsers() : nullptr;
    if (!users || !name) return nullptr;
    CDalObList3 list;
    (void)users->GetUserList(list, SYNC_ALL, FALSE);
    for (int i = 0; i < list.GetSize(); ++i) {
        CSyncState state;
        // Skipping empty names keeps an empty search text from matching users without a partner
        // name.
        if (!LoadState(list[i], state) || state.m_strPartnerName.IsEmpty()) continue;
        if (strcasecmp(state.m_strPartnerName, name) == 0) return list[i];
    }
    return nullptr;
}

void ClearSavedLookups(CDalDatabase* database) {
    if (!database) return;
    const CVaultIdArray none;
    (void)database->SetSavedLookup(KIND_CONTACT, none);  // recorded and shown by the database
    (void)database->SetSavedLookup(KIND_GROUP, none);
}

void ClearSavedSelections(CDalDatabase* database) {
    if (!database) return;
    const CVaultIdArray none;
    (void)database->SetSavedSelection(KIND_CONTACT, none);  // recorded and shown by the database
    (void)database->SetSavedSelection(KIND_GROUP, none);
}

CVaultId GetPartnerGroup(CDalUser* user) {
    CSyncSetup setup;
    if (!user || user->GetSyncSetup(setup) < 0) return CVaultId();
    return setup.m_id;
}

// The whole set-up is read, changed and written back, so the other settings survive.
int SetPartnerGroup(CDalUser* user, const CVaultId& groupId) {
    CSyncSetup setup;
    if (!user || user->GetSyncSetup(setup) < 0) return 0;
    setup.m_id = groupId;
    return user->SetSyncSetup(setup) == 0;
}
