#pragma once
// The database object: one contact database as the host and exchange see it.
// It binds a driver through its copy of a driver descriptor, owns the driver's
// database object, creates, opens and closes databases, holds exclusive use,
// brackets definition edits and bulk updates, keeps the information block and
// the saved id sets, and records the status of its driver calls (shown through
// the host when negative).
#include <cstdint>

#include "outside/vault/vault_host.h"
#include "outside/vault/vault_interfaces.h"
#include "strata/dal_driver.h"
#include "strata/dal_object.h"

class CDalCallback;
class CDalChangeLog;
class CDalTableDef;
class CDalUsers;
class CDalUser;

// The 28 bytes the driver keeps for the database.
struct CDalDatabaseInfo {
    char m_szId[12];          // the database id: a CVaultId's 12 characters, no terminator
    int32_t m_nLogOn;         // while non-zero the change log writes entries
    int32_t m_nOption1;       // kept and copied for the host
    int32_t m_nOption2;       // kept and copied for the host
    int32_t m_nPasswordForm;  // 0: passwords as given; 1 or more: through bedrock's conversion
};
static_assert(sizeof(CDalDatabaseInfo) == 28, "the information block is 28 bytes");

// Bits of the object's own state word.
enum : int32_t {
    DAL_DB_OPEN = 0x02,
    DAL_DB_CREATING = 0x04,
    DAL_DB_OPENING = 0x08,
};

// Bits of the driver database's state word.
enum : uint32_t {
    DAL_DRIVER_DEFINITION_EDIT = 0x01,
    DAL_DRIVER_OPEN = 0x02,
    DAL_DRIVER_CREATING = 0x04,
    DAL_DRIVER_OPENING = 0x08,
    DAL_DRIVER_BROADCAST = 0x10,
    DAL_DRIVER_EXCLUSIVE = 0x20,
    DAL_DRIVER_BULK_UPDATE = 0x40,
};

// The keys of a table's saved id sets among the database's keyed values.
inline constexpr uint32_t DalSavedLookupKey(int tableCode) { return (static_cast<uint32_t>(tableCode) << 16) + 2; }
inline constexpr uint32_t DalSavedSelectionKey(int tableCode) { return (static_cast<uint32_t>(tableCode) << 16) + 3; }

class CDalDatabase : public CDalObject {
public:
    // Copies the descriptor (binding its file again when it is bound), points
    // the host at this object, binds the copy and makes the driver database
    // through NewVaultContactDB. The host must not be null. Without a driver
    // database (a file that does not bind) Valid is false.
    CDalDatabase(const CDalDriver& driver, CDalCallback* host);
    // Closes a database that is still open or half made (freeing the
    // definitions, users and change log), then deletes the driver database
    // through the driver and unbinds the descriptor copy.
    ~CDalDatabase() override;
    CDalDatabase(const CDalDatabase&) = delete;
    CDalDatabase& operator=(const CDalDatabase&) = delete;

    // Valid while there is a driver database; the database owns itself.
    BOOL Valid() const override;
    CDalDatabase* GetOwnerDatabase() const override;

    CVaultDatabase* GetVaultDatabase() const { return m_pVaultDatabase; }
    operator CVaultDatabase*() const { return m_pVaultDatabase; }
    CDalChangeLog* GetChangeLog() const { return m_pChangeLog; }
    const CBedrockPath& GetPath() const { return m_path; }
    CDalUsers* GetUsers() const { return m_pUsers; }
    // The logged-in user; null without a users object or a current user.
    CDalUser* GetCurrentUser() const;
    // CanOpenDB, NewVaultContactDB, DeleteVaultContactDB, RemoveDB, RenameDB,
    // CopyDB of the descriptor copy (meaningful while it is bound).
    const CDalDriverEntries* GetDriverEntries() const { return m_driver.GetEntryPoints(); }
    const CDalDriver& GetDriver() const { return m_driver; }

    // --- create, open, close ------------------------------------------------
    // Creates the file set at path (the driver calls the host's new-database
    // operation inside its creation, which writes the defaults), reads it in
    // and makes the first user. The driver's status when its create fails
    // (nothing is deleted then: a database already at that path stays); -80
    // when the definitions cannot be set up, 8 when the first user cannot be
    // made: in those two cases the new file set is closed and deleted.
    // Recorded.
    int Create(const CBedrockPath& path, const char* userName, const char* password, const char* recordId);
    // Opens an existing database and logs the user in. The driver's status
    // when its open fails (the opening bit then stays, so Close still closes
    // the driver's side); -79 when the definitions cannot be set up, 8 when the
    // log-in fails (the database is closed again). Recorded.
    int Open(const CBedrockPath& path, const char* userName, const char* password, const char* recordId);
    // -7 unless open, being created or being opened; else frees the
    // definitions, closes the driver's database and empties the path; the
    // driver's status. Recorded.
    int Close();

    BOOL IsOpen() const;
    BOOL IsCreating() const;
    BOOL IsOpening() const;
    BOOL IsEditingDefinition() const;
    BOOL HasBroadcast() const;
    BOOL IsExclusive() const;
    BOOL IsBulkUpdate() const;
    int GetOwnState() const { return m_nState; }
    int GetExclusiveHolds() const { return m_nExclusiveHolds; }

    // --- one driver operation each (BOOL: the status is 0) ---------------------
    BOOL Delete(const CBedrockPath& path);  // not recorded
    BOOL Rename(const CBedrockPath& oldPath, const CBedrockPath& newPath);
    BOOL Copy(const CBedrockPath& source, const CBedrockPath& destination);
    BOOL CopyTo(const CBedrockPath& destination);  // copies the open database's path
    int Maintain(const CBedrockPath& path, const MaintenanceRequest* request);
    int Reserved12();  // recorded
    int Reserved13();  // the driver's value
    BOOL SetBroadcast(const char* text, int value);
    int SetBroadcastValue(int value);
    BOOL ClearBroadcast();
    int PollChanges(uint32_t interval);                                 // not recorded
    int GetCapabilities(int32_t capabilities[VAULT_CAPABILITY_COUNT]);  // not recorded
    int GetValue(uint32_t key, CBedrockBuffer& value);                  // 3 when nothing is stored; not recorded
    int SetValue(uint32_t key, const CBedrockBuffer& value);            // not recorded
    int HasValue(uint32_t key);                                         // the driver's 1 or 0
    // TRUE when somebody holds the database lock (its text in holder).
    BOOL GetLockHolder(CString& holder);

    // --- holds and edits ----------------------------------------------------
    // Nested: the first hold opens the driver's transaction and takes its
    // exclusive lock (asking the host whether to wait while other users are
    // logged in); later ones only count. A failure after the transaction was
    // opened ends it again. Recorded; TRUE when held.
    BOOL AcquireExclusive();
    // Counts a hold down; the last one unlocks and ends the transaction, which
    // is ended even when unlocking fails (then FALSE). TRUE with no hold.
    BOOL ReleaseExclusive();
    // Takes a hold and opens the driver's definition edit (then the users' and
    // tables' edits). -86 when no hold can be had; when the driver refuses the
    // edit the hold is given back. Recorded.
    int BeginDefinitionEdit();
    // Ends the tables' edits, then the driver's and the users'; gives the hold
    // back in every case; a discarded edit reads the information block again.
    // -1 when a table refuses to end its edit. Recorded.
    int EndDefinitionEdit(BOOL commit);
    // Saves the host's flags word (and puts hostFlags in when non-zero),
    // remembers non-zero flags, and starts the driver's bulk update.
    int BeginBulkUpdate(int flags, int hostFlags);
    // Ends the driver's bulk update and puts the host's flags word back.
    int EndBulkUpdate();
    int GetBulkFlags() const { return m_nBulkFlags; }
    // The company of a user's own contact record as a bulk update read it
    // first: every new contact of the update takes it as its manager's, and
    // the update adds contacts by the thousand. Forgotten when it ends.
    BOOL GetBulkOwnerCompany(const CVaultId& user, CString& company) const;
    void SetBulkOwnerCompany(const CVaultId& user, const CString& company);

    // The driver's host object, and its flags word (0 without a host).
    CVaultHost* GetHost() const;
    // Replaces the driver's host object and points the new one at this
    // database; returns the previous host. A null host is refused (null is
    // returned and nothing changes).
    CVaultHost* SetHost(CDalCallback* host);
    uint32_t GetHostFlags() const;

    // EnableMessages(FALSE) sets host flags 0x01 and 0x02, TRUE clears both;
    // 1 when there is no host, else 0. MessagesEnabled: no host, or 0x02 clear.
    int EnableMessages(BOOL on);
    BOOL MessagesEnabled() const;
    // The same with flag 0x04.
    int EnableProgress(BOOL on);
    BOOL ProgressEnabled() const;

    // The information block.
    CVaultId GetDatabaseId() const;
    int IsTransactionLogOn() const { return m_info.m_nLogOn; }
    int GetDatabaseOption1() const { return m_info.m_nOption1; }
    int GetDatabaseOption2() const { return m_info.m_nOption2; }
    int GetPasswordForm() const { return m_info.m_nPasswordForm; }
    const CDalDatabaseInfo& GetInfo() const { return m_info; }
    // Each stores the value and writes the whole block to the driver (which
    // takes it only inside a definition edit); on a non-zero status the old
    // value is put back. Returns the driver's status.
    int SetTransactionLogOn(int value);
    int SetDatabaseOption1(int value);
    int SetDatabaseOption2(int value);

    // The switches the record classes test before they log changes and
    // history; 1 at construction.
    int SetChangeLogging(int on) { return m_nChangeLogging = on; }
    int GetChangeLogging() const { return m_nChangeLogging; }
    int SetHistoryLogging(int on) { return m_nHistoryLogging = on; }
    int GetHistoryLogging() const { return m_nHistoryLogging; }

    // --- saved id sets --------------------------------------------------------
    // Each set is an id array archived into the keyed value of its key (an
    // empty array stores an empty value). Get: status 3 (nothing stored)
    // empties the array. Recorded; TRUE when the status is 0.
    BOOL SetSavedLookup(int tableCode, const CVaultIdArray& ids);
    BOOL GetSavedLookup(int tableCode, CVaultIdArray& ids);
    int HasSavedLookup(int tableCode);
    BOOL SetSavedSelection(int tableCode, const CVaultIdArray& ids);
    BOOL GetSavedSelection(int tableCode, CVaultIdArray& ids);
    int HasSavedSelection(int tableCode);

    // The driver database told it opened a database: read the information
    // block and rebuild the owned objects. Always 1.
    BOOL OnOpened();
    // A new database is being created: rebuild the owned objects and write the
    // information block of a new database (a new id, log off, options 1 and
    // password form 1). Always 1.
    BOOL InitNewDatabase();
    // A committed definition edit: the owned objects over the definitions are
    // read again. Always 1.
    BOOL ReloadDefinitions();
    // Rebuilds / deletes the objects built over the driver database: the table
    // definitions, the users and the change log over its transaction log.
    // Both set the last status to 0 and return 0.
    int LoadDefinitions();
    int FreeDefinitions();

    // Shows the message of a status through the driver's host (the answer 1 to
    // 4, anything else 0); nothing when messages are off, there is no host or
    // the status has no message.
    static int HandleStatus(CDalDatabase* database, int status);
    // The two list-query messages: 15589 (no match; shown, answer 0) and 15590
    // (a question; its answer, or 2 when messages are off); 0 for other ids.
    static int HandleNoMatch(CDalDatabase* database, unsigned messageId);

    // Field ids for a new database's duplicate checks, filled at module start:
    // 42, 44 / 25, 26, 35 / 25, 54.
    static CVaultFieldList s_fieldIdSet1;
    static CVaultFieldList s_fieldIdSet2;
    static CVaultFieldList s_fieldIdSet3;

    // --- table definitions (dal_database_definitions.cpp) -------------------
    // The definition of table code 1, 2, 4, 8 or 16 (null for another code, and
    // before LoadDefinitions or after FreeDefinitions).
    CDalTableDef* GetTableDef(int tableCode) const;
    // BeginEdit / EndEdit of the five definitions in the order contact, group,
    // activity, notes/history, e-mail: the table side of a definition edit.
    // EndTableDefEdits stops at the first definition that refuses (FALSE).
    BOOL BeginTableDefEdits();
    BOOL EndTableDefEdits(BOOL commit);

protected:
    // Builds (each loaded) / deletes the five definitions over the driver's schemas.
    void LoadTableDefs();
    void FreeTableDefs();
    // In the order contact, activity, notes/history, e-mail, group.
    CDalTableDef* m_pTableDefs[5] = {};
    // --- end of table definitions -------------------------------------------

protected:
    // Works on a driver database made by the caller, who keeps it: the
    // database object closes what it opened but never deletes it.
    explicit CDalDatabase(CVaultDatabase* vaultDatabase);

    // Reads the 28-byte block from the driver into the object's copy.
    int ReadInfo();
    int WriteInfoMember(int32_t CDalDatabaseInfo::*member, int value);
    void SetHostFlag(uint32_t bits, bool set);
    uint32_t DriverState() const;
    BOOL SetSavedIds(uint32_t key, const CVaultIdArray& ids);
    BOOL GetSavedIds(uint32_t key, CVaultIdArray& ids);

    // The users' part: their object, the first user of a new database, the
    // log-in, their edit bracket and the count of other users logged in (the
    // users layer fills these).
    void LoadUsers();
    void FreeUsers();
    BOOL CreateFirstUser(const char* userName, const char* password, const char* recordId);
    BOOL LogIn(const char* userName, const char* password, const char* recordId);
    void BeginUsersEdit();
    void EndUsersEdit(BOOL commit);
    int CountOtherUsersLoggedIn();

    CDalDriver m_driver;
    CBedrockPath m_path;
    CDalDatabaseInfo m_info{};
    CDalUsers* m_pUsers = nullptr;
    CDalChangeLog* m_pChangeLog = nullptr;
    int m_nChangeLogging = 1;
    int m_nHistoryLogging = 1;
    CVaultDatabase* m_pVaultDatabase = nullptr;
    bool m_bOwnsVaultDatabase = false;
    int m_nExclusiveHolds = 0;
    uint32_t m_nSavedHostFlags = 0;
    int m_nBulkFlags = 0;
    CVaultId m_bulkOwner;  // null while no company is kept
    CString m_strBulkOwnerCompany;
    int m_nState = 0;
};
