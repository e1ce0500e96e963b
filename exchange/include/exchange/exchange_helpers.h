#pragma once
// Small pieces the exchange operations share: the error state of the module's
// files and senders, the definitions-mode bits of a sync setup, the module's
// sync-state record, collectors of record ids, and helpers that make ids and
// users.
#include <cstdint>
#include <vector>

#include "exchange/id_maps.h"
#include "mfc/cstring.h"
#include "outside/vault/vault_lists.h"
#include "strata/dal_sync_setup.h"

class CDalDatabase;
class CDalRecord;
class CDalRecordList;
class CDalUser;
class CDalUsers;
struct TaggedItem;

// The first error of an operation: later errors do not replace it.
class CExchangeErrorState {
public:
    CExchangeErrorState() = default;
    CExchangeErrorState(const CExchangeErrorState&) = default;
    CExchangeErrorState& operator=(const CExchangeErrorState&) = default;
    virtual ~CExchangeErrorState() = default;

    // Stored only while no code is.
    virtual void SetError(int32_t code) {
        if (m_nError == 0) m_nError = code;
    }
    // The code; asked while none is stored, it becomes -1 (an error nobody named).
    virtual int32_t GetError() {
        if (m_nError == 0) m_nError = -1;
        return m_nError;
    }
    virtual BOOL HasError() const { return m_nError != 0; }
    virtual void ClearError() { m_nError = 0; }

protected:
    int32_t m_nError = 0;
};
using CExchangeStatus = CExchangeErrorState;

// The definitions mode of a sync setup's flags word: 0 none, 1 send
// definitions (0x08), 2 take definitions (0x10), 3 both. Setting another mode
// clears both bits; the other bits stay.
enum : int32_t {
    SYNCSETUP_DEFINITIONS = 0x08,
    SYNCSETUP_TAKE_DEFINITIONS = 0x10,
};
void SetDefinitionsMode(int32_t& flags, int mode);
int GetDefinitionsMode(int32_t flags);

// The sync state as exchange handles it.
class CExchangeSyncState : public CSyncState {
public:
    // Cleared, with a newly generated first id.
    void Reset();
    // The user's stored state, or a cleared one without a user; whether a user was given.
    BOOL Load(CDalUser* user);
    // 1 when a user was given and the state was stored.
    BOOL Save(CDalUser* user) const;
    // The first id is not the null id.
    BOOL HasId() const;
    // Both have a first id and they are equal.
    BOOL SameId(const CExchangeSyncState& other) const;
    // Both have a first id and this one's partner form is the other's.
    BOOL IsPartnerOf(const CExchangeSyncState& other) const;

    // Whether the packet number was skipped and has not arrived since.
    BOOL IsSkipped(int32_t number) const;
    // The numbers first..last were skipped. The oldest ranges go past
    // kMaxSkippedRanges, so a partner cannot grow the state without bound.
    void SkipNumbers(int32_t first, int32_t last);
    // The packet of the number arrived: it is skipped no more.
    void TakeSkipped(int32_t number);
    static constexpr int kMaxSkippedRanges = 256;
};

// The ids of every record of a list, added to the set.
void CollectListIds(CDalRecordList& list, CVaultIdMap& ids);
// The ids of the contacts of a group / of each group of the array.
void CollectGroupContactIds(CDalDatabase* database, const CVaultId& groupId, CVaultIdMap& ids);
void CollectGroupsContactIds(CDalDatabase* database, const CVaultIdArray& groupIds, CVaultIdMap& ids);

// The user of the name; a taken name that is not wanted (wantSync set and the
// user's kind flags are not 2, or wantSync clear) is replaced by its next
// variant until a name is free, under which a user with an empty password is
// added (inside an edit of the users). Null when the add fails. name ends as
// the name of the user answered.
CDalUser* FindOrAddUser(CDalUsers* users, CString& name, int wantSync);
// Every id of the database's saved selection of the kind, added to the set.
void AddSavedSelection(CDalDatabase* database, CVaultIdMap& ids, int kind);
// Appends the decimal hash of a newly generated id.
void MakeNumberText(CString& text);
// The id text of at most the first 12 bytes (a shorter run padded as an id
// field reads), 13 bytes with its zero.
void IdTextFromBytes(const char* bytes, int count, char* out);
// Whether one of the database's users has the id.
BOOL IsUserId(CDalDatabase* database, const CVaultId& id);
// Each record of the kind (the list refreshed first) to the callback until it
// answers 0; the walk's answer.
int ForEachRecordOfKind(CDalDatabase* database, int kind, void* data, int (*callback)(void*, CDalRecord*));
// The id an item carries: a text through IdTextFromBytes, a number or stamp
// as the id of that number. 0 for other items.
int IdFromItem(const TaggedItem& item, CVaultId& out);
// The whole file's bytes; false (bytes unchanged) when it cannot be opened or
// a read fails.
bool ReadWholeFile(const char* path, std::vector<BYTE>& bytes);
