#pragma once
// The database object: one contact database as the host and exchange see it,
// over the driver's database object. This part holds what the layer's base
// needs of it: the information block and its switches, the change-logging
// switches, the host's message and progress switches, the change log, the
// status messages and the module's static field-id lists.
#include <cstdint>

#include "outside/vault/vault_host.h"
#include "outside/vault/vault_interfaces.h"
#include "strata/dal_object.h"

class CDalCallback;
class CDalChangeLog;
class CDalTableDef;

// The 28 bytes the driver keeps for the database.
struct CDalDatabaseInfo {
    char m_szId[12];          // the database id: a CVaultId's 12 characters, no terminator
    int32_t m_nLogOn;         // while non-zero the change log writes entries
    int32_t m_nOption1;       // kept and copied for the host
    int32_t m_nOption2;       // kept and copied for the host
    int32_t m_nPasswordForm;  // 0: passwords as given; 1 or more: through bedrock's conversion
};
static_assert(sizeof(CDalDatabaseInfo) == 28, "the information block is 28 bytes");

class CDalDatabase : public CDalObject {
public:
    ~CDalDatabase() override;
    CDalDatabase(const CDalDatabase&) = delete;
    CDalDatabase& operator=(const CDalDatabase&) = delete;

    // Valid while there is a driver database; the database owns itself.
    BOOL Valid() const override;
    CDalDatabase* GetOwnerDatabase() const override;

    CVaultDatabase* GetVaultDatabase() const { return m_pVaultDatabase; }
    operator CVaultDatabase*() const { return m_pVaultDatabase; }
    CDalChangeLog* GetChangeLog() const { return m_pChangeLog; }

    // The driver's host object, and its flags word (0 without a host).
    CVaultHost* GetHost() const;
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
    // Rebuilds / deletes the objects built over the driver database (the
    // change log over its transaction log). Both set the last status to 0 and
    // return 0.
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
    // Binds a driver database made by the caller, who keeps it: the database
    // object neither closes nor deletes it.
    explicit CDalDatabase(CVaultDatabase* vaultDatabase);

    // Reads the 28-byte block from the driver into the object's copy.
    int ReadInfo();
    int WriteInfoMember(int32_t CDalDatabaseInfo::*member, int value);
    void SetHostFlag(uint32_t bits, bool set);

    CDalDatabaseInfo m_info{};
    CDalChangeLog* m_pChangeLog = nullptr;
    int m_nChangeLogging = 1;
    int m_nHistoryLogging = 1;
    CVaultDatabase* m_pVaultDatabase = nullptr;
};
