#pragma once
// Fills a second database (the target) from a first (the source): the target
// takes the source's contact and group field definitions, the drop-down
// lists of every table and three database options; the records the host
// then scans out of the source through the copier's scanner go into the
// target through a session that adds every record as new; and at the end a
// user is made in the target for the owner contact. CSessionRecordTarget
// is the record target that hands a scan's records to a session.
#include <cstdint>
#include <memory>

#include "exchange/change_scanner.h"
#include "exchange/exchange_session.h"
#include "exchange/item_records.h"
#include "mfc/cstring.h"
#include "outside/vault/vault_id.h"

class CContactRecord;
class CDalDatabase;

class CSessionRecordTarget : public CRecordTarget {
public:
    explicit CSessionRecordTarget(CExchangeSession* session) : m_pSession(session) {}

    using CRecordTarget::PutRecord;
    int PutRecord(CDalRecord& record) override;
    int AddGroupMember(const CVaultId& contact) override;
    int AddActivityContact(const CVaultId& contact) override;
    int WantsKind(int kind) override;
    // The user's own record is found in the session's database, not written. 1.
    int PutUserRecord(CContactRecord& record) override;
    int PutUnlink(const char* id) override;

private:
    CExchangeSession* m_pSession;
};

class CDatabaseCopier {
public:
    explicit CDatabaseCopier(CDalDatabase* source);
    // Finishes a copy still attached (the target is closed).
    virtual ~CDatabaseCopier();
    // The copier owns its scanner, session and record target.
    CDatabaseCopier(const CDatabaseCopier&) = delete;
    CDatabaseCopier& operator=(const CDatabaseCopier&) = delete;

    // A contact made for a user: its name is text 4040 ("User").
    virtual void PrepareUserContact(CContactRecord& record);
    // Non-zero when the name and password of a user to be made are given.
    virtual int GetUserLogin(CString& name, CString& password);

    // Merges the definitions (the merge mode of CSyncDefinitionsMerge),
    // copies the lists and options, and makes the session the scanner's
    // records go to. A copy still attached is finished first. FALSE when
    // the merge failed (then nothing is attached).
    BOOL Attach(CDalDatabase* target, int mergeMode);
    // Sends what the scanner deferred, makes the owner user, and closes the
    // target; the close status, 0 without a target.
    int Finish();
    // A user in the target for the contact (made or copied when the target
    // lacks it); the second argument is not used.
    void AddUserFor(const CVaultId& contactId, int unused);
    // The owner user inside an edit of the target's users; that edit's answer.
    int AddOwnerUser();
    // While attached: a non-null id becomes the default owner; the session
    // takes the default owner either way.
    void SetDefaultOwner(const CVaultId& id);

    CChangeScanner& GetScanner() { return m_scanner; }
    CExchangeSession* GetSession() const { return m_pSession.get(); }
    CDalDatabase* GetTarget() const { return m_pTarget; }
    const CVaultId& GetDefaultOwner() const { return m_defaultOwner; }

private:
    CChangeScanner m_scanner;
    CDalDatabase* m_pSource;
    CDalDatabase* m_pTarget = nullptr;
    std::unique_ptr<CSessionRecordTarget> m_pRecordTarget;
    std::unique_ptr<CExchangeSession> m_pSession;
    CVaultId m_defaultOwner;
};

// The source field's drop-down lists onto the target's: every pair's
// fields, or without pairs every field of the source table under the same id.
void CopyDropDownLists(CDalDatabase* source, CDalDatabase* target, int kind, const CFieldPairArray* pairs);
