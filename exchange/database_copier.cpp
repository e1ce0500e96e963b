/*
 * Copies one database into another in two stages around a scan. Attach merges the contact and
 * group definitions, carries over drop-down lists and options, and opens a session on the target;
 * the scanner then hands its records to a small adapter that passes them to that session. Finish
 * flushes the scanner, adds an administrator user for the default owner and closes the target. The
 * destructor and a repeated Attach go through Finish too, so the target has to stay alive until
 * then. The adapter borrows the session by raw pointer, which fixes the order in which they are
 * made and released.
 */
#include "exchange/database_copier.h"

#include "exchange/module_texts.h"
#include "exchange/record_source.h"
#include "exchange/sync_definitions_merge.h"
#include "strata/strata.h"

// ------------------------------------------------------------------ record target

int CSessionRecordTarget::PutRecord(CDalRecord& record) {
    CDalRecordSource source(&record);
    return m_pSession->ReceiveRecord(source, record.GetKind());
}

int CSessionRecordTarget::AddGroupMember(const CVaultId& contact) { return m_pSession->AddGroupMember(contact); }

int CSessionRecordTarget::AddActivityContact(const CVaultId& contact) {
    return m_pSession->AddActivityContact(contact);
}

// The answer depends on the session's state at the time of the call, not on a fixed list of kinds.
int CSessionRecordTarget::WantsKind(int kind) { return m_pSession->HasCurrentRecord(kind); }

int CSessionRecordTarget::PutUserRecord(CContactRecord& record) {
    CDalRecordSource source(&record);
    (void)m_pSession->LocateRecord(source, KIND_CONTACT);  // a user record that is not there is not made
    return 1;
}

// Returns 1 whatever the session answers, so a caller does not learn here that an activity could
// not be marked.
int CSessionRecordTarget::PutUnlink(const char* id) {
    CVaultId activity;
    activity.SetKey(id);
    (void)m_pSession->MarkActivityCleared(activity);
    return 1;
}

// ------------------------------------------------------------------ lists

void CopyDropDownLists(CDalDatabase* source, CDalDatabase* target, int kind, const CFieldPairArray* pairs) {
    CDalTableDef* from = source ? source->GetTableDef(kind) : nullptr;
    CDalTableDef* to = target ? target->GetTableDef(kind) : nullptr;
    if (!from || !to) return;
    // A pair is skipped when either table lacks its field, so the ids passed in need not exist on
    // both sides.
    auto copy = [&](int32_t sourceId, int32_t targetId) {
        const CDalFieldDef* sourceField = from->GetFieldDef(sourceId);
        CDalFieldDef* targetField = to->GetFieldDef(targetId);
        if (sourceField && targetField) CopyFieldLists(*sourceField, *targetField);
    };
    // With pairs, a list follows its field to whatever number it has in the target; without them
    // the same id is used on both sides. An empty pair array is not the same as null: it copies
    // nothing.
    if (pairs) {
        for (int i = 0; i < pairs->GetSize(); ++i) {
            int32_t sourceId, targetId;
            pairs->GetAt(i, sourceId, targetId);
            copy(sourceId, targetId);
        }
        return;
    }
    CVaultFieldList ids;
    (void)from->GetFieldIdsByFlags(ids, -1, 0);
    for (int32_t id : ids) copy(id, id);
}

// ------------------------------------------------------------------ copier

CDatabaseCopier::CDatabaseCopier(CDalDatabase* source) : m_scanner(*source), m_pSource(source), m_defaultOwner(TRUE) {}

// The close status is lost here; call Finish directly to see it.
CDatabaseCopier::~CDatabaseCopier() { (void)Finish(); }

// AddUserFor calls this on a contact it has in edit, before it ends that edit itself.
void CDatabaseCopier::PrepareUserContact(CContactRecord& record) {
    (void)record.SetField(FLD_CONTACT_NAME, LoadModuleString(IDS_EXCHANGE_USER));  // recorded by the record
}

// Zero means no login is supplied, and AddUserFor then takes the name from the contact and leaves
// the password empty.
int CDatabaseCopier::GetUserLogin(CString&, CString&) { return 0; }

BOOL CDatabaseCopier::Attach(CDalDatabase* target, int mergeMode) {
    // The earlier copy is finished (and its target closed), never dropped.
    if (m_pTarget || m_pRecordTarget) (void)Finish();
    m_pTarget = nullptr;
    // This check comes after Finish, so even a null target ends and closes the earlier copy.
    if (!target || !m_pSource) return FALSE;
    // Filled by the merge with source and target field numbers, then used twice: for the drop-down
    // lists and as the session's field maps.
    CFieldPairArray contacts, groups;
    {
        CSyncDefinitionsMerge merge(target, nullptr, &contacts, &groups);
        merge.SetMode(mergeMode);
        CTableDefSource contactSource(m_pSource->GetTableDef(KIND_CONTACT));
        CTableDefSource groupSource(m_pSource->GetTableDef(KIND_GROUP));
        // Returning here leaves m_pTarget null, so Finish will not close a target whose merge
        // failed; that stays with the caller.
        if (!merge.MergeTables(contactSource, groupSource)) return FALSE;
    }
    m_pRecordTarget.reset();

    // Failures of the lists and options are not looked at: the copy goes on.
    const bool editing = target->BeginDefinitionEdit() == 0;
    CopyDropDownLists(m_pSource, target, KIND_CONTACT, &contacts);
    CopyDropDownLists(m_pSource, target, KIND_GROUP, &groups);
    for (int kind : {KIND_ACTIVITY, KIND_EMAIL, KIND_HISTORY}) CopyDropDownLists(m_pSource, target, kind, nullptr);
    (void)target->SetTransactionLogOn(m_pSource->IsTransactionLogOn());
    (void)target->SetDatabaseOption1(m_pSource->GetDatabaseOption1());
    (void)target->SetDatabaseOption2(m_pSource->GetDatabaseOption2());
    // The edit is ended only if it was begun here, while the lists and options are tried either
    // way.
    if (editing) (void)target->EndDefinitionEdit(TRUE);

    // The copied records leave no change-log or field-history entries.
    (void)target->SetChangeLogging(0);
    (void)target->SetHistoryLogging(0);
    m_pSession = std::make_unique<CExchangeSession>(target);
    (void)m_pSession->SetAddAsNew(1);
    m_pRecordTarget = std::make_unique<CSessionRecordTarget>(m_pSession.get());
    (void)m_pSession->SetFieldMap(KIND_CONTACT, contacts);
    (void)m_pSession->SetFieldMap(KIND_GROUP, groups);
    m_scanner.SetTarget(m_pRecordTarget.get());
    m_pTarget = target;
    return TRUE;
}

int CDatabaseCopier::Finish() {
    // The first flush comes before AddOwnerUser so that an owner contact still waiting in the
    // scanner is in the target when it is looked up. The record target goes before the session it
    // points to.
    if (m_pRecordTarget) {
        (void)m_scanner.FlushPending();  // what it sends reports itself through the session
        (void)AddOwnerUser();
        (void)m_scanner.FlushPending();
        m_pRecordTarget.reset();
        m_pSession.reset();
    }
    m_scanner.SetTarget(nullptr);
    // Makes a repeated call harmless: once the target is closed and forgotten, the result is 0.
    if (!m_pTarget) return 0;
    const int status = m_pTarget->Close();
    m_pTarget = nullptr;
    return status;
}

int CDatabaseCopier::AddOwnerUser() {
    CDalUsers* users = m_pTarget ? m_pTarget->GetUsers() : nullptr;
    if (!users) return 0;
    const int begun = users->BeginEdit();
    if (begun != 0) return begun;
    AddUserFor(m_defaultOwner, 1);
    return users->EndEdit(TRUE);
}

// Call between BeginEdit and EndEdit of the target's users, as AddOwnerUser does. The contact is
// looked for in the target, then in the source, and made new only if neither has it.
void CDatabaseCopier::AddUserFor(const CVaultId& contactId, int) {
    CDalUsers* users = m_pTarget ? m_pTarget->GetUsers() : nullptr;
    if (!users) return;
    CContactRecord contact(m_pTarget);
    if (contact.Init(contactId.GetText(), nullptr, nullptr) != 0) {
        CContactRecord inSource(m_pSource);
        if (inSource.Init(contactId.GetText(), nullptr, nullptr) == 0) {
            if (m_pRecordTarget) (void)m_pRecordTarget->PutRecord(inSource);
        } else if (contact.Init() == 0 && contact.Edit() == 0) {
            // Neither database has it: a contact that owns itself.
            (void)contact.SetField(FLD_UNIQUE_ID, contactId);
            (void)contact.SetField(FLD_OWNER, contactId);
            PrepareUserContact(contact);
            (void)contact.EndEdit(TRUE);  // a refused write shows when it is opened again
        }
        // One check serves both ways of supplying the contact: if it still cannot be loaded, no
        // user is added.
        if (contact.Init(contactId.GetText(), nullptr, nullptr) != 0) return;
    }
    CString name, password;
    // The first non-empty text wins: name then company in the target, the same two in the source,
    // then the module's default. A contact with no name and company "Acme" gives the login "Acme".
    if (!GetUserLogin(name, password)) {
        (void)contact.GetField(FLD_CONTACT_NAME, name);
        if (name.IsEmpty()) (void)contact.GetField(FLD_CONTACT_COMPANY, name);
        if (name.IsEmpty()) {
            CContactRecord inSource(m_pSource);
            if (inSource.Init(contactId.GetText(), nullptr, nullptr) == 0) {
                (void)inSource.GetField(FLD_CONTACT_NAME, name);
                if (name.IsEmpty()) (void)inSource.GetField(FLD_CONTACT_COMPANY, name);
            }
        }
        if (name.IsEmpty()) name = LoadModuleString(IDS_EXCHANGE_USER);
        password.Empty();
    }
    CDalUser* user = users->AddUser(name, password);
    if (!user) return;  // the status is recorded; the users stay as they were
    (void)user->SetUniqueId(contactId.GetText());
    (void)user->SetSecurityLevel(SECLEVEL_ADMIN);
}

// Has no effect before Attach or after Finish, when there is no session. A null id keeps the
// current default but still passes it to the session; Attach does not do that itself.
void CDatabaseCopier::SetDefaultOwner(const CVaultId& id) {
    if (!m_pSession) return;
    if (!id.IsNull()) m_defaultOwner = id;
    m_pSession->SetDefaultOwner(m_defaultOwner);
}
