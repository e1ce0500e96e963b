// The converter's record handlers: one per kind, each reusing one record
// object for every record of its table.
#include "exchange/converter.h"

#include "exchange/exchange_helpers.h"
#include "exchange/filter_protocol.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "strata/strata.h"

#include <utility>
#include <vector>

// Takes the tagged items a reader produces from a previous version's database and writes them into
// the open one as records, users, drop-down lists, saved id lists and log entries.
// CConverter::BeginGroup resets the handler for the group's kind, OnItem turns old numbers into
// ids and forwards the items, and EndGroup has the handler store the result; OnMark links contacts
// to the group or activity saved before it. The context shares the ids by old number, the last
// contact or group, the default user and the failed flag. A number resolves only against ids
// already listed, so users, contacts and groups must precede what refers to them.
void CConversionContext::Fail(int status, bool raiseCancel) {
    if (failed) return;
    failed = 1;
    failureStatus = status;
    if (raiseCancel) CancelTransfer();
    ReportWriteFailure(status);
}

// The answer is found once and kept: the first converted user, else the database's current user,
// else a CVaultId(TRUE). The null test is repeated at each step because the first place in userIds
// can itself hold a null id. User groups may still replace the kept value later, through
// ResolveOwnRecord.
const CVaultId& CConversionContext::GetDefaultUserId() {
    if (!defaultUserId.IsNull()) return defaultUserId;
    if (userIds.GetSize() > 0) defaultUserId = userIds[0];
    if (defaultUserId.IsNull()) {
        CDalUser* user = database ? database->GetCurrentUser() : nullptr;
        if (user) defaultUserId = user->GetUniqueId();
    }
    if (defaultUserId.IsNull()) defaultUserId = CVaultId(TRUE);
    return defaultUserId;
}

// Numbers count from 0 in the order the users were read. A true answer can still carry a null id,
// since a user without a record of its own holds its place too.
bool CConversionContext::GetUserIdByNumber(int n, CVaultId& out) const {
    if (n < 0 || n >= userIds.GetSize()) return false;
    out = userIds[n];
    return true;
}

bool CConversionContext::GetIdByNumber(int kind, int n, CVaultId& out) const {
    const CVaultIdArray* ids = kind == KIND_CONTACT ? &contactIds : kind == KIND_GROUP ? &groupIds : nullptr;
    if (!ids) return false;
    // -1 means the last one converted: with three ids it becomes 2. With an empty list it becomes
    // -1 again and fails the range test below.
    if (n == -1) n = ids->GetSize() - 1;
    if (n < 0 || n >= ids->GetSize()) return false;
    out = ids->GetAt(n);
    return true;
}

namespace {

// The id an item names: a number, or a text of 12 characters.
bool ItemToId(const TaggedItem& item, CVaultId& out) {
    // A numeric id needs no length test; a text must have exactly the id's length, because the
    // buffer below has room for that and the terminator.
    if (item.type == ITEM_INT) {
        out.SetNumber(static_cast<uint32_t>(item.value));
        return true;
    }
    if (item.type != ITEM_TEXT || item.length != CVaultId::LENGTH || !item.text) return false;
    char text[CVaultId::LENGTH + 1];
    IdTextFromBytes(item.text, item.length, text);
    out.SetKey(text);
    return true;
}

CVaultId IdFromText(const char* bytes, int length) {
    char text[CVaultId::LENGTH + 1];
    IdTextFromBytes(bytes, length, text);
    CVaultId id;
    id.SetKey(text);
    return id;
}

// A date/time item as the stamp of that local date and time (0 when it has
// none).
LONG ItemStamp(const TaggedItem& item) {
    if (item.type == ITEM_STAMP) return item.value;
    LONG stamp = 0;
    // A date/time item carries its pair in value and length, so length is not a byte count here. A
    // pair that cannot be converted gives 0, the same as an item of another type.
    if (item.type == ITEM_DATETIME && !DatePairToStamp(item.value, item.length, stamp)) stamp = 0;
    return stamp;
}

// Writes one record: begun at its group's start, field by field, saved at
// its end. The saved record stays designated for the links that follow it.
class CConvRecordHandler : public CTypedItemReceiver {
public:
    CConvRecordHandler(CConversionContext* context, CDalRecord* record, int32_t ownerField)
        : m_pContext(context), m_pRecord(record), m_nOwnerField(ownerField) {}
    virtual ~CConvRecordHandler() = default;

    // Makes the one record object ready for a new record. The flags are reset even when Init or
    // Edit fails; EndRecord then sees that the record is not in an edit and saves nothing.
    virtual void BeginRecord(int kind) {
        (void)kind;
        // Must come before Init, which designates another record: links put into a reopened record
        // would otherwise be lost.
        Finish();
        m_bOwnerSeen = 0;
        m_bInRecord = 1;
        m_bSaved = 0;
        int status = m_pRecord->Init();
        if (status == 0) status = m_pRecord->Edit();
        // A record that cannot be begun stops the transfer at once; a failed save in EndRecord
        // sets the failed flag without raising the cancel.
        if (status != 0) m_pContext->Fail(status, true);
    }
    // A record begun and never ended (its producer failed or stopped) is not
    // saved.
    void Abandon() {
        // A record reopened for links has m_bInRecord at 0, so its edit is left alone here and
        // Finish can still save it. This is why AbandonRecords may run before FinishPending.
        if (m_bInRecord && m_pRecord->IsEditing()) (void)m_pRecord->EndEdit(FALSE);
        m_bInRecord = 0;
    }
    // A saved record put back into an edit for a link is saved again, with
    // the edit time it had.
    void Finish() {
        if (!m_bReopened) return;
        // Cleared before the save, so a second call does nothing and the next link may reopen the
        // record.
        m_bReopened = 0;
        long editTime = 0;
        if (m_pRecord->GetField(FLD_ETIME, editTime) == 0) (void)m_pRecord->SetField(FLD_ETIME, editTime);
        (void)m_pRecord->EndEdit(TRUE);  // a link that cannot be saved is lost, as a failed field write is
    }
    // Links the record with the id to the record of this handler (while its
    // group is open, or the one saved last); Attach's answer.
    int Link(const CVaultId& id) {
        // Inside its group the record is still in its first edit, and the link is saved with it.
        // After the group the saved record is reopened by the first link and stays open for the
        // following ones: five links in a row cost one Edit here and one save in Finish. Without a
        // saved record there is nothing to link to, and the answer is -1.
        if (!m_pRecord->IsEditing()) {
            if (!m_bSaved || m_bReopened) return -1;
            if (m_pRecord->Edit() < 0) return -1;
            m_bReopened = 1;
        }
        return m_pRecord->Attach(id);
    }

    int OnItem(const TaggedItem& item) override {
        // Noted before the field is written, so an owner the record refuses still counts as given
        // and EndRecord puts no default in its place.
        if (m_nOwnerField != 0 && item.tag == m_nOwnerField) m_bOwnerSeen = 1;
        return CTypedItemReceiver::OnItem(item);
    }
    int EndGroup() override { return EndRecord(); }

    int OnStamp(int tag, const CBedrockTimeStamp& stamp) override {
        // The typed receivers here answer 1 when the record took the value and 0 when it did not;
        // they do not mark the run as failed.
        return m_pRecord->SetField(tag, static_cast<long>(stamp.GetValue())) == 0 ? 1 : 0;
    }
    int OnDateTime(int tag, const CBedrockDateTime& value) override {
        return m_pRecord->SetField(tag, value) == 0 ? 1 : 0;
    }
    int OnInt(int tag, int value) override {
        // The tag's presence is what counts, not its value: the record becomes private whatever
        // number comes with it.
        if (tag == TAG_PRIVATE_RECORD) {
            (void)m_pRecord->SetField(FLD_ACCESS, ACCESS_PRIVATE);
            return 1;
        }
        return m_pRecord->SetField(tag, value) == 0 ? 1 : 0;
    }
    int OnText(int tag, const char* bytes, int length) override {
        // An id travels as its 12 characters.
        if (VaultValueType(static_cast<uint32_t>(m_pRecord->GetFieldType(tag))) == VAL_UNIQUE_ID)
            return m_pRecord->SetField(tag, IdFromText(bytes, length)) == 0 ? 1 : 0;
        // The cast selects the overload that takes bytes with a length, so the text needs no
        // terminator.
        return m_pRecord->SetField(tag, static_cast<const void*>(bytes), length) == 0 ? 1 : 0;
    }

    const CVaultId& GetRecordId() const { return m_recordId; }

protected:
    // Saves the record in hand and answers 1, or 0 when there is none in an edit. The derived
    // handlers fill in their missing links first and then call this, because the values must be
    // set before EndEdit.
    int EndRecord() {
        if (!m_bInRecord || !m_pRecord->IsEditing()) return 0;
        m_bInRecord = 0;
        // The owner is decided at the end because its item may come anywhere in the group.
        // Handlers that pass 0 as owner field skip this step.
        if (m_nOwnerField != 0 && !m_bOwnerSeen) {
            // A user's own contact is its own owner.
            CVaultId own;
            if (m_pRecord->GetKind() == KIND_CONTACT && m_pRecord->GetField(FLD_UNIQUE_ID, own) == 0 && !own.IsNull() &&
                m_pContext->IsOwnRecord(own))
                (void)m_pRecord->SetField(m_nOwnerField, own);
            else
                (void)m_pRecord->SetField(m_nOwnerField, m_pContext->GetDefaultUserId());
        }
        const int status = m_pRecord->EndEdit(TRUE);
        if (status != 0) {
            // A null id replaces that of the record saved before, so nothing that follows is
            // attached to the wrong record.
            m_recordId = CVaultId();
            // Only the first failure is reported; from then on BeginGroup answers 0 and starts no
            // further handler.
            m_pContext->Fail(status, false);
            return 0;
        }
        m_recordId = m_pRecord->GetRecordIdValue();
        m_bSaved = 1;
        return 1;
    }

    CConversionContext* m_pContext;
    CDalRecord* m_pRecord;
    // 0 for kinds whose owner is not filled in here.
    int32_t m_nOwnerField;
    int32_t m_bOwnerSeen = 0;
    int32_t m_bInRecord = 0;
    int32_t m_bSaved = 0;     // the record designated is saved
    int32_t m_bReopened = 0;  // ... and back in an edit for a link
    CVaultId m_recordId;
};

// Contacts and groups: each saved record's id joins its list.
class CConvMainHandler : public CConvRecordHandler {
public:
    CConvMainHandler(CConversionContext* context, CDalRecord* record, CVaultIdArray* ids)
        : CConvRecordHandler(context, record, FLD_OWNER), m_pIds(ids) {}

    // The id is added whatever the result, because a record's position in the list is its old
    // number. After a failed save a null id takes the place, so the numbers behind it do not
    // shift.
    int EndGroup() override {
        const int result = EndRecord();
        m_pIds->Add(m_recordId);
        return result;
    }

private:
    CVaultIdArray* m_pIds;
};

class CConvContactHandler final : public CConvMainHandler {
public:
    CConvContactHandler(CConversionContext* context, CContactRecord* record, CVaultIdArray* ids)
        : CConvMainHandler(context, record, ids) {}
};

// A group takes its members' links as items too.
class CConvGroupHandler final : public CConvMainHandler {
public:
    CConvGroupHandler(CConversionContext* context, CGroupRecord* record, CVaultIdArray* ids)
        : CConvMainHandler(context, record, ids) {}

    int OnItem(const TaggedItem& item) override {
        // These items come while the group is still open, so the link goes into its first edit.
        // The item is used up here even if it holds no id, and is not passed on as a field.
        if (item.tag == TAG_LINK_GROUP_ID) {
            CVaultId id;
            if (ItemToId(item, id)) (void)Link(id);  // a link the record refuses is dropped
            return 1;
        }
        return CConvMainHandler::OnItem(item);
    }
};

// A history or note that names neither a contact nor a group belongs to the contact or group
// converted last. The reader's order therefore matters: such an entry has to follow its record
// directly, before another contact or group.
class CConvHistoryHandler : public CConvRecordHandler {
public:
    CConvHistoryHandler(CConversionContext* context, CHistoryRecord* record)
        : CConvRecordHandler(context, record, FLD_OWNER), m_pHistory(record) {}

    void BeginRecord(int kind) override {
        // Reset for each record, since the handler object is reused and a flag left over would
        // suppress the default link.
        m_bContactSeen = 0;
        m_bGroupSeen = 0;
        CConvRecordHandler::BeginRecord(kind);
        // Notes and histories share this handler and its record. A note gets its type before its
        // items arrive, so the items are written on top of it.
        if (kind == GRP_CONV_NOTE && m_pRecord->IsEditing()) (void)m_pHistory->SetField25(HIST_NOTE);
    }
    int OnItem(const TaggedItem& item) override {
        if (item.tag == FLD_HIST_CONTACT) m_bContactSeen = 1;
        if (item.tag == FLD_HIST_GROUP) m_bGroupSeen = 1;
        return CConvRecordHandler::OnItem(item);
    }
    int EndGroup() override {
        // One link of either kind is enough to leave the defaults out. An old-number reference
        // that could not be resolved does not reach this handler, so its record gets the default
        // link as well.
        if (!m_bContactSeen && !m_bGroupSeen && m_pRecord->IsEditing()) {
            if (m_pContext->lastKind == KIND_CONTACT)
                (void)m_pRecord->SetField(FLD_HIST_CONTACT, m_pContext->lastId);
            else if (m_pContext->lastKind == KIND_GROUP)
                (void)m_pRecord->SetField(FLD_HIST_GROUP, m_pContext->lastId);
        }
        return EndRecord();
    }

private:
    CHistoryRecord* m_pHistory;
    int32_t m_bContactSeen = 0;
    int32_t m_bGroupSeen = 0;
};

// E-mail addresses have no owner of their own.
class CConvEmailHandler : public CConvRecordHandler {
public:
    CConvEmailHandler(CConversionContext* context, CEmailRecord* record) : CConvRecordHandler(context, record, 0) {}

    void BeginRecord(int kind) override {
        m_bContactSeen = 0;
        CConvRecordHandler::BeginRecord(kind);
    }
    int OnItem(const TaggedItem& item) override {
        if (item.tag == FLD_EMAIL_CONTACT) m_bContactSeen = 1;
        return CConvRecordHandler::OnItem(item);
    }
    int EndGroup() override {
        // The last contact is used only if no group was converted after it. An address that
        // follows a group without naming a contact is saved without one.
        if (!m_bContactSeen && m_pContext->lastKind == KIND_CONTACT && m_pRecord->IsEditing())
            (void)m_pRecord->SetField(FLD_EMAIL_CONTACT, m_pContext->lastId);
        return EndRecord();
    }

private:
    int32_t m_bContactSeen = 0;
};

// Activities: their users default to the default owner, and a repeat pattern
// is put together from its items.
class CConvActivityHandler : public CConvRecordHandler {
public:
    // The base gets 0 as owner field because EndGroup fills the two user fields itself.
    CConvActivityHandler(CConversionContext* context, CActivityRecord* record)
        : CConvRecordHandler(context, record, 0), m_pActivity(record) {}

    void BeginRecord(int kind) override {
        CConvRecordHandler::BeginRecord(kind);
        // Set ahead of the items so that a private mark among them can still override it.
        if (m_pRecord->IsEditing()) (void)m_pActivity->SetAccess(ACCESS_PUBLIC);
        m_nPattern = VAULT_RECUR_DAILY;
        // The repeat items arrive separately and in no fixed order, so they are collected in
        // members and turned into a pattern in EndGroup. An interval of 0 means the activity does
        // not repeat.
        m_nInterval = 0;
        m_nWeekdays = m_nMonthDays = m_nMonthWeeks = 0;
        m_nMonthlyForm = VAULT_MONTHLY_BY_DAYS;
        m_bScheduledSeen = m_bUser2Seen = 0;
    }
    int OnItem(const TaggedItem& item) override {
        if (item.tag == FLD_ACTIVITY_SCHEDULED_FOR) m_bScheduledSeen = 1;
        if (item.tag == FLD_ACTIVITY_USER2) m_bUser2Seen = 1;
        return CConvRecordHandler::OnItem(item);
    }
    int OnInt(int tag, int value) override {
        // The type goes through SetType instead of the plain field write the base would do.
        if (tag == FLD_ACTIVITY_TYPE) {
            (void)m_pActivity->SetType(value);
            return 1;
        }
        if (tag == TAG_RECUR_VALUE) {
            m_nInterval = value;
            return 1;
        }
        return CConvRecordHandler::OnInt(tag, value);
    }
    int OnText(int tag, const char* bytes, int length) override {
        // The two set texts are not characters but one byte per day or week, where a nonzero byte
        // sets the bit of its position. Seven bytes 0 1 0 1 0 0 0 give 2 + 8 = 10.
        if (tag == TAG_RECUR_WEEKDAYS || tag == TAG_RECUR_MONTHDAYS) {
            uint32_t* set = nullptr;
            int bits = 0;
            if (tag == TAG_RECUR_WEEKDAYS && length == 7) {
                m_nPattern = VAULT_RECUR_WEEKLY;
                set = &m_nWeekdays;
                bits = 7;
            } else if (tag == TAG_RECUR_MONTHDAYS && (length == 31 || length == 5)) {
                m_nPattern = VAULT_RECUR_MONTHLY;
                m_nMonthlyForm = length;
                set = length == 31 ? &m_nMonthDays : &m_nMonthWeeks;
                bits = length;
            }
            // A set of another length is used up without effect: the pattern kind stays as it was,
            // and the text does not reach the record as a field.
            if (!set || !bytes) return 1;
            *set = 0;
            for (int i = 0; i < length && i < bits; ++i)
                if (bytes[i] != 0) *set |= 1u << i;
            return 1;
        }
        return CConvRecordHandler::OnText(tag, bytes, length);
    }
    int EndGroup() override {
        if (m_pRecord->IsEditing()) {
            // The interval decides whether there is a pattern at all; a day set that came without
            // one is ignored. With interval 2 and the weekday bits 10 the result is SetWeekly(2,
            // 10).
            if (m_nInterval > 0) {
                CVaultRecurrence pattern;
                if (m_nPattern == VAULT_RECUR_WEEKLY)
                    pattern.SetWeekly(m_nInterval, m_nWeekdays);
                else if (m_nPattern == VAULT_RECUR_MONTHLY)
                    pattern.SetMonthly(m_nInterval, m_nMonthDays, m_nMonthWeeks, m_nMonthlyForm);
                else
                    pattern.SetDaily(m_nInterval);
                (void)m_pActivity->SetRecurrence(pattern);  // the save decides
            }
            // Each user field is defaulted on its own, so an activity that names one user still
            // gets the default for the other.
            if (!m_bScheduledSeen)
                (void)m_pRecord->SetField(FLD_ACTIVITY_SCHEDULED_FOR, m_pContext->GetDefaultUserId());
            if (!m_bUser2Seen) (void)m_pRecord->SetField(FLD_ACTIVITY_USER2, m_pContext->GetDefaultUserId());
        }
        return EndRecord();
    }

private:
    CActivityRecord* m_pActivity;
    int32_t m_nInterval = 0;
    int32_t m_nPattern = VAULT_RECUR_DAILY;
    uint32_t m_nWeekdays = 0;
    uint32_t m_nMonthDays = 0;
    uint32_t m_nMonthWeeks = 0;
    int32_t m_nMonthlyForm = VAULT_MONTHLY_BY_DAYS;
    int32_t m_bScheduledSeen = 0;
    int32_t m_bUser2Seen = 0;
};

// The old database's users. Each takes its old number's place in the
// context's user list, also when it could not be made.
class CConvUserHandler : public CTypedItemReceiver {
public:
    explicit CConvUserHandler(CConversionContext* context) : m_pContext(context) {}

    // Must run before each user's items: a name, password or record id left from the user before
    // would otherwise be given to the next.
    void Begin() {
        m_strName.Empty();
        m_strPassword.Empty();
        m_ownId = CVaultId();
        m_nLevel = SECLEVEL_BROWSE;
        m_bPreferred = 0;
    }
    int OnStamp(int, const CBedrockTimeStamp&) override { return 1; }
    int OnDateTime(int, const CBedrockDateTime&) override { return 1; }
    int OnText(int tag, const char* bytes, int length) override {
        // Built from the length, as the bytes need not be terminated; null or empty input gives an
        // empty text.
        const CString text = bytes && length > 0 ? CString(bytes, length) : CString();
        if (tag == TAG_USER_NAME) m_strName = text;
        if (tag == TAG_USER_PASSWORD) m_strPassword = text;
        if (tag == TAG_USER_RECORD_ID) m_ownId = IdFromText(bytes, length);
        return 1;
    }
    int OnInt(int tag, int value) override {
        // A level outside browse to admin is replaced by 0, not moved to the nearer end of the
        // range.
        if (tag == TAG_USER_SECURITY) m_nLevel = value >= SECLEVEL_BROWSE && value <= SECLEVEL_ADMIN ? value : 0;
        // The own contact can come as a number or as text, so OnText handles the same tag.
        if (tag == TAG_USER_RECORD_ID) m_ownId.SetNumber(static_cast<uint32_t>(value));
        // The flag's value is not looked at. A preferred user becomes the default owner and keeps
        // its contact when another user claims the same one.
        if (tag == TAG_USER_FLAG) m_bPreferred = 1;
        return 1;
    }
    int EndGroup() override {
        CDalUsers* users = m_pContext->database->GetUsers();
        if (!users) return 1;
        // Null is treated as a taken name. The level and id are set afterwards on whichever user
        // results, the added one or the variant.
        CDalUser* user = users->AddUser(m_strName, m_strPassword);
        if (!user) {
            // A taken name: a variant of it, and the password set afterwards
            // (through the database's password form, as an added one is).
            CString name = m_strName;
            user = FindOrAddUser(users, name, 0);
            if (user && !m_strPassword.IsEmpty()) (void)user->SetPassword(m_strPassword);
        }
        // Runs before SetUniqueId because it may give this user a different contact, and also when
        // no user could be made, so that the old number's place is filled.
        ResolveOwnRecord(users);
        if (user) {
            (void)user->SetSecurityLevel(m_nLevel);
            (void)user->SetUniqueId(m_ownId.GetText());
        }
        return 1;
    }

    // Users that claimed the contact of an earlier one: the one that gave
    // way gets the new contact filled from the claimed one, under its name.
    void FinishUsers() {
        // Called by Run after the reader has finished, because the claimed contacts are converted
        // after ResolveOwnRecord recorded them by id and have no content to copy before that.
        CDalDatabase* db = m_pContext->database;
        CDalUsers* users = db->GetUsers();
        CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
        if (!users || !table) return;
        CVaultFieldList ids;
        (void)table->GetFieldIdsByFlags(ids, static_cast<int32_t>(0xFFFFFFFF), 0x4000);
        // The pair is the claimed contact and the new, still empty one. The copy goes to the new
        // one whichever of the two users holds it.
        for (const auto& [from, to] : m_replaced) {
            CContactRecord source(db);
            CContactRecord target(db);
            if (source.Init(from.GetText(), nullptr, nullptr) != 0 || target.Init(to.GetText(), nullptr, nullptr) != 0)
                continue;
            if (target.Edit() != 0) continue;
            for (int i = 0; i < ids.GetSize(); ++i) {
                const int32_t id = ids[i];
                // The id must stay the target's own, and the name fields are left out because the
                // contact represents another user, whose name is set below.
                if (id == FLD_UNIQUE_ID || id == FLD_CONTACT_NAME || id == FLD_CONTACT_FNAME || id == FLD_CONTACT_LNAME)
                    continue;
                CVaultValue value;
                // A field that cannot be read is passed over, and the remaining ones are still
                // copied.
                if (source.GetFieldValue(id, value) < 0) continue;
                (void)target.SetFieldValue(id, value);
            }
            if (CDalUser* owner = users->GetUserById(to.GetText()))
                (void)target.SetField(FLD_CONTACT_NAME, owner->GetName());
            (void)target.EndEdit(TRUE);  // a repair that cannot be saved leaves the empty contact
        }
    }

private:
    // Settles which contact is the user's own and adds it to the user list. If users 0 and 1 both
    // claim contact C, a new contact N is made. Normally user 1 takes N and the list reads C, N;
    // if user 1 is preferred it keeps C, user 0 moves to N and the list reads N, C.
    void ResolveOwnRecord(CDalUsers* users) {
        CVaultIdArray& own = m_pContext->userIds;
        if (!m_ownId.IsNull()) {
            const int earlier = own.Find(m_ownId);
            if (earlier >= 0) {
                CContactRecord fresh(m_pContext->database);
                CVaultId made;
                // Saving an empty record is enough to obtain a new id. If any step fails, made
                // stays null and both users keep the same contact.
                if (fresh.Init() == 0 && fresh.Edit() == 0 && fresh.EndEdit(TRUE) == 0) made = fresh.GetRecordIdValue();
                if (!made.IsNull()) {
                    m_replaced.emplace_back(m_ownId, made);
                    if (!m_bPreferred) {
                        m_ownId = made;
                    } else {
                        // The earlier user gives way, so its new id has to replace the claimed one
                        // wherever it is kept: in the list, on the user itself and as the default
                        // owner.
                        own[earlier] = made;
                        // This finds the earlier user because the present one has not been given
                        // the id yet; EndGroup does that after this call.
                        if (CDalUser* previous = users->GetUserById(m_ownId.GetText()))
                            (void)previous->SetUniqueId(made.GetText());
                        if (m_pContext->defaultUserId == m_ownId) m_pContext->defaultUserId = made;
                    }
                }
            }
        }
        // The first user becomes the default until a preferred one comes, and a later preferred
        // user replaces an earlier one. If the id is null, GetDefaultUserId searches again when
        // asked.
        if (m_bPreferred || own.GetSize() == 0) m_pContext->defaultUserId = m_ownId;
        own.Add(m_ownId);
    }

    CConversionContext* m_pContext;
    // Claimed contact and new contact, for FinishUsers.
    std::vector<std::pair<CVaultId, CVaultId>> m_replaced;
    CString m_strName;
    CString m_strPassword;
    CVaultId m_ownId;
    int32_t m_nLevel = 0;
    int32_t m_bPreferred = 0;
};

// A sync partner of the old database: a user that may not log in here, with
// its set-up, state and groups carried over.
class CConvSyncUserHandler : public CItemSink {
public:
    explicit CConvSyncUserHandler(CConversionContext* context) : m_pContext(context) {}

    void Begin() {
        m_strName.Empty();
        m_state.Clear();
        m_state.m_strPartnerName.Empty();
        m_setup.Clear();
        // The handler is reused, so groups left here would be carried into the next partner's
        // list.
        m_groups.RemoveAll();
    }
    int OnItem(const TaggedItem& item) override {
        if (item.type == ITEM_TEXT) {
            const CString text = item.text && item.length > 0 ? CString(item.text, item.length) : CString();
            if (item.tag == TAG_CONV_TEXT_A) m_strName = text;
            if (item.tag == TAG_CONV_TEXT_B) m_setup.m_strText1 = text;
            if (item.tag == TAG_CONV_TEXT_C) m_setup.m_strText2 = text;
        } else if (item.type == ITEM_INT) {
            CVaultId group;
            switch (item.tag) {
                case TAG_OLD_GROUP_MEMBER:
                    // Members are given by old group number. A group not converted before this
                    // point cannot be found and is left out of the list.
                    if (m_pContext->GetIdByNumber(KIND_GROUP, item.value, group)) m_groups.Add(group);
                    break;
                // Combined by OR with the separate 0x40 mark below, so the two may come in either
                // order: flags of 3 with the mark give 0x43.
                case TAG_CONV_FLAGS: m_setup.m_nFlags |= item.value; break;
                case TAG_CONV_FLAG40: m_setup.m_nFlags |= 0x40; break;
                case TAG_CONV_VALUE_110: m_state.m_nSendCounter = item.value; break;
                case TAG_CONV_VALUE_111: m_state.m_nLastReceived = item.value; break;
                default: break;
            }
        } else if (item.tag == TAG_CONV_VALUE_55 && (item.type == ITEM_STAMP || item.type == ITEM_DATETIME)) {
            m_state.m_timeLastSend = CBedrockTime(static_cast<DWORD>(ItemStamp(item)));
        }
        return 1;
    }
    int BeginGroup(int) override { return 1; }
    int OnMark(int, int, int) override { return 1; }
    int EndGroup() override {
        CDalUsers* users = m_pContext->database->GetUsers();
        if (!users) return 1;
        CString name = m_strName;
        CDalUser* user = FindOrAddUser(users, name, 0);
        if (!user) return 1;
        // A partner with a send time but no received value gets -1; 0 remains only for one without
        // a send time.
        if (m_state.m_timeLastSend.GetValue() != 0 && m_state.m_nLastReceived == 0) m_state.m_nLastReceived = -1;
        // A partner may only synchronise: it cannot log in here, and it never
        // holds more than the lowest level.
        (void)user->SetAccessFlags(SYNC_REMOTE);
        (void)user->SetSecurityLevel(SECLEVEL_BROWSE);
        (void)user->SetSyncState(m_state);
        (void)user->SetSyncSetup(m_setup);
        (void)user->SetSyncList(m_groups);
        return 1;
    }

private:
    CConversionContext* m_pContext;
    CString m_strName;
    CSyncState m_state;
    CSyncSetup m_setup;
    CVaultIdArray m_groups;
};

// A field's drop-down list.
class CDropDownListReader : public CItemSink {
public:
    explicit CDropDownListReader(CConversionContext* context) : m_pContext(context) {}

    void Begin() {
        // A list that names no table belongs to contacts, and -1 as field keeps a list that names
        // no field from being stored.
        m_nKind = KIND_CONTACT;
        m_nFieldId = -1;
        m_entries.RemoveAll();
        m_bTextPending = 0;
        m_strPending.Empty();
        m_nSlot = 0;
    }
    int OnItem(const TaggedItem& item) override {
        if (item.type == ITEM_INT) {
            switch (item.tag) {
                case TAG_COLUMN: {
                    // An old column is turned into a field through the contact map. The field is
                    // reset first, so a column without a mapping leaves -1 and EndGroup drops the
                    // list.
                    m_nFieldId = -1;
                    const CFieldPairArray* map = m_pContext->contactFieldMap;
                    CVaultFieldList from, to;
                    from.Add(item.value);
                    if (map && map->MapIds(from, to) == 1) m_nFieldId = to[0];
                    break;
                }
                // A field id is taken as it is, without the map. If both a column and a field id
                // come, the later one counts.
                case TAG_FIELD_ID: m_nFieldId = item.value; break;
                case TAG_TABLE: {
                    int kind = 0;
                    m_nKind = KindFromTableCode(item.value, &kind) ? kind : 0;
                    break;
                }
                case TAG_DROPDOWN_FLAGS: m_nSlot = item.value; break;
                case TAG_KIND: m_nKind = item.value; break;
                default: break;
            }
        } else if (item.type == ITEM_TEXT) {
            const CString text = item.text && item.length > 0 ? CString(item.text, item.length) : CString();
            if (item.tag == TAG_DROPDOWN_PAIR) {
                // The part before the tab is the description and the part after it the entry's
                // text, so "Customer", tab, "CUST" becomes the text CUST described as Customer.
                // Without a tab the description is empty.
                const int tab = text.Find('\t');
                if (tab >= 0)
                    (void)m_entries.Add(CDalListItem(text.Mid(tab + 1), text.Left(tab)));
                else
                    (void)m_entries.Add(CDalListItem(text, ""));
            } else if (item.tag == TAG_DROPDOWN_TEXT) {
                // Kept until its description arrives, since that item is what adds the entry.
                m_strPending = text;
                m_bTextPending = 1;
            } else if (item.tag == TAG_DROPDOWN_DESC) {
                // A description without a text of its own gets an empty one; otherwise it would
                // repeat the text of the entry before.
                if (!m_bTextPending) m_strPending.Empty();
                (void)m_entries.Add(CDalListItem(m_strPending, text));
                m_bTextPending = 0;
            }
        }
        return 1;
    }
    int BeginGroup(int) override { return 1; }
    int OnMark(int, int, int) override { return 1; }
    int EndGroup() override {
        // The list index of a field's lists is 0 to 2 (activity field 27 has three).
        CDalTableDef* table =
            m_nFieldId > 0 && m_nSlot >= 0 && m_nSlot <= 2 ? m_pContext->database->GetTableDef(m_nKind) : nullptr;
        if (CDalFieldDef* field = table ? table->GetFieldDef(m_nFieldId) : nullptr)
            (void)field->SetDropDownList(m_entries, m_nSlot);  // a list that cannot be stored is left out
        m_entries.RemoveAll();
        return 1;
    }

private:
    CConversionContext* m_pContext;
    int32_t m_nKind = KIND_CONTACT;
    int32_t m_nFieldId = -1;
    // Which of the field's lists is meant.
    int32_t m_nSlot = 0;
    CDalListItemArray m_entries;
    CString m_strPending;
    int32_t m_bTextPending = 0;
};

// One entry of the old transaction log, written into the new one.
class CConvLogEntryHandler : public CItemSink {
public:
    explicit CConvLogEntryHandler(CConversionContext* context) : m_pContext(context) {}

    void Begin() {
        m_bSeen = 1;
        m_nCode = 0;
        m_first = CVaultId();
        m_second = CVaultId();
        // Entries without a time of their own are logged with the time at which their group began.
        m_stamp = BedrockGetCurrentTime();
    }
    int Seen() const { return m_bSeen; }

    // The code, time and first id are collected, and the item that completes an entry writes it at
    // once, not EndGroup. The code and time must therefore come before the ids, fields or numbers
    // they belong to.
    int OnItem(const TaggedItem& item) override {
        CDalChangeLog* log = m_pContext->database->GetChangeLog();
        if (item.type == ITEM_STAMP || item.type == ITEM_DATETIME) {
            if (item.tag == TAG_STAMP) m_stamp = CBedrockTimeStamp(static_cast<DWORD>(ItemStamp(item)));
            return 1;
        }
        if (item.type == ITEM_INT) {
            if (!log) return 0;
            CVaultId id;
            switch (item.tag) {
                case TAG_LINK_TYPE: m_nCode = item.value; break;
                case TAG_LINK_ID1: m_first.SetNumber(static_cast<uint32_t>(item.value)); break;
                case TAG_LINK_ID2:
                    // The second number completes a link between two records.
                    m_second.SetNumber(static_cast<uint32_t>(item.value));
                    (void)log->LogRecord(m_nCode, m_stamp, &m_first, &m_second);
                    break;
                // Names a changed field by its new id, while a column has to go through a field
                // map first.
                case TAG_FIELD_ID: (void)log->LogRecord3(m_nCode, m_stamp, &m_first, item.value); break;
                case TAG_COLUMN: {
                    // The tens of the code select the table: 12 gives 1 and uses the contact map,
                    // 25 gives 2 and uses the group map. Any other table has no map, and its entry
                    // is left out.
                    const int table = m_nCode / 10;
                    const CFieldPairArray* map = table == 1   ? m_pContext->contactFieldMap
                                                 : table == 2 ? m_pContext->groupFieldMap
                                                              : nullptr;
                    CVaultFieldList from, to;
                    from.Add(item.value);
                    if (map && map->MapIds(from, to) == 1) (void)log->LogRecord3(m_nCode, m_stamp, &m_first, to[0]);
                    break;
                }
                case TAG_OLD_CONTACT_NUMBER:
                case TAG_OLD_GROUP_NUMBER:
                    // The old number is translated before the entry is written; one that was not
                    // converted writes nothing and leaves the first id as it was.
                    if (m_pContext->GetIdByNumber(item.tag == TAG_OLD_CONTACT_NUMBER ? KIND_CONTACT : KIND_GROUP,
                                                  item.value, id)) {
                        m_first = id;
                        (void)log->LogRecord(m_nCode, m_stamp, &m_first, &m_second);
                    }
                    break;
                default: break;
            }
            return 1;
        }
        if (item.type == ITEM_TEXT) {
            if (!log) return 0;
            if (item.tag == TAG_LINK_ID1 || item.tag == TAG_LINK_ID2) {
                (item.tag == TAG_LINK_ID1 ? m_first : m_second) = IdFromText(item.text, item.length);
                (void)log->LogRecord(m_nCode, m_stamp, &m_first, &m_second);
            }
        }
        return 1;
    }
    int BeginGroup(int) override { return 1; }
    int EndGroup() override { return 1; }
    int OnMark(int, int, int) override { return 1; }

    // For the handler's set-up, where Begin is called without an entry having been read.
    void ClearSeen() { m_bSeen = 0; }

private:
    CConversionContext* m_pContext;
    CBedrockTimeStamp m_stamp;
    CVaultId m_first;
    CVaultId m_second;
    int32_t m_nCode = 0;
    // Set by the first real entry and not cleared afterwards; Run uses it to decide whether the
    // log option stays on.
    int32_t m_bSeen = 0;
};

// The saved selection and the saved lookup of contacts or groups.
class CConvIdListHandler : public CItemSink {
public:
    explicit CConvIdListHandler(CConversionContext* context) : m_pContext(context) {}

    void Begin(int kind) {
        m_nTableKind = 0;
        // Any other kind becomes 0, for which EndGroup stores nothing.
        m_nListKind = kind == GRP_CONV_SAVED_IDS_3 || kind == GRP_CONV_SAVED_LOOKUP ? kind : 0;
        m_ids.RemoveAll();
    }
    int OnItem(const TaggedItem& item) override {
        if (item.flag != 0) return 1;
        if (item.tag == TAG_TABLE && item.type == ITEM_INT) {
            // Only the codes for contacts and groups are accepted. The table has to come before
            // the old numbers, because GetIdByNumber finds nothing while the kind is 0.
            if (item.value == 1) m_nTableKind = KIND_CONTACT;
            if (item.value == 5) m_nTableKind = KIND_GROUP;
        } else if (item.tag == TAG_OLD_RECORD_NUMBER && item.type == ITEM_INT) {
            CVaultId id;
            // Records that were not converted are missing from the list, so it can be shorter than
            // the old one.
            if (m_pContext->GetIdByNumber(m_nTableKind, item.value, id)) m_ids.Add(id);
        } else if (item.tag == TAG_RECORD_ID && item.type == ITEM_TEXT && item.length == CVaultId::LENGTH) {
            // A text already is an id and needs no table to be looked up, but without a table the
            // whole list is still dropped at the end.
            m_ids.Add(IdFromText(item.text, item.length));
        }
        return 1;
    }
    int BeginGroup(int) override { return 1; }
    int OnMark(int, int, int) override { return 1; }
    int EndGroup() override {
        CDalDatabase* db = m_pContext->database;
        if (m_nTableKind != KIND_CONTACT && m_nTableKind != KIND_GROUP) return 1;
        // A list that cannot be stored is left out; the run goes on.
        if (m_nListKind == GRP_CONV_SAVED_IDS_3) (void)db->SetSavedSelection(m_nTableKind, m_ids);
        if (m_nListKind == GRP_CONV_SAVED_LOOKUP) (void)db->SetSavedLookup(m_nTableKind, m_ids);
        return 1;
    }

private:
    CConversionContext* m_pContext;
    int32_t m_nTableKind = 0;
    CVaultIdArray m_ids;
    int32_t m_nListKind = 0;
};

// Old-number references: the field each writes and the numbering it counts in.
struct OldReference {
    int32_t tag;
    int32_t field;
    int32_t numbering;  // 0 users, else the KIND_ of the records
};
// Several tags may lead to one field, as the two for the owner do. CConverter::OnItem replaces
// such an item by the id in the field named here, so the handlers do not see the old number.
constexpr OldReference kOldReferences[] = {
    {TAG_OLD_SCHEDULED_FOR, FLD_ACTIVITY_SCHEDULED_FOR, 0},
    {TAG_OLD_USER_REF, FLD_OWNER, 0},
    {TAG_OLD_USER_REF2, FLD_OWNER, 0},
    {TAG_OLD_USER_REF_F38, FLD_ACTIVITY_USER2, 0},
    {TAG_OLD_GROUP_REF, FLD_ACTIVITY_GROUP, KIND_GROUP},
    {TAG_OLD_GROUP_REF2, FLD_HIST_GROUP, KIND_GROUP},
    {TAG_OLD_CONTACT_REF, FLD_HIST_CONTACT, KIND_CONTACT},
    {TAG_OLD_CONTACT_REF2, 40, KIND_CONTACT},
};

const OldReference* FindOldReference(int tag) {
    for (const OldReference& ref : kOldReferences)
        if (ref.tag == tag) return &ref;
    return nullptr;
}

}  // namespace

struct CConverter::Handlers {
    // The handlers keep pointers to the records and to the context's id lists. The records are
    // declared before the handlers so that they are constructed first and destroyed last; keep
    // that order when adding a kind.
    explicit Handlers(CConversionContext* context)
        : contactRecord(context->database),
          groupRecord(context->database),
          historyRecord(context->database),
          emailRecord(context->database),
          activityRecord(context->database),
          contacts(context, &contactRecord, &context->contactIds),
          groups(context, &groupRecord, &context->groupIds),
          histories(context, &historyRecord),
          emails(context, &emailRecord),
          activities(context, &activityRecord),
          users(context),
          syncUsers(context),
          dropDowns(context),
          logEntries(context),
          idLists(context) {
        // Gives the log handler defined values, then takes back the mark Begin sets, so only
        // entries from the reader count as seen.
        logEntries.Begin();
        logEntries.ClearSeen();
    }

    CConvRecordHandler* RecordHandler(int kind) {
        switch (kind) {
            case GRP_CONV_CONTACT: return &contacts;
            case GRP_CONV_NOTE:
            case GRP_CONV_HISTORY: return &histories;
            case GRP_CONV_EMAIL: return &emails;
            case GRP_CONV_GROUP: return &groups;
            case GRP_CONV_ACTIVITY: return &activities;
            default: return nullptr;
        }
    }
    // The kind's handler, begun; null for a kind without one.
    CItemSink* Begin(int kind) {
        if (CConvRecordHandler* handler = RecordHandler(kind)) {
            handler->BeginRecord(kind);
            return handler;
        }
        switch (kind) {
            case GRP_CONV_USER: users.Begin(); return &users;
            case GRP_CONV_SYNC_USER: syncUsers.Begin(); return &syncUsers;
            case GRP_DROPDOWN: dropDowns.Begin(); return &dropDowns;
            case GRP_CONV_LOG_ENTRY: logEntries.Begin(); return &logEntries;
            case GRP_CONV_SAVED_IDS_3:
            case GRP_CONV_SAVED_LOOKUP: idLists.Begin(kind); return &idLists;
            default: return nullptr;
        }
    }
    void AbandonRecords() {
        // Histories are not listed because they share the note's handler.
        for (int kind : {GRP_CONV_CONTACT, GRP_CONV_NOTE, GRP_CONV_EMAIL, GRP_CONV_GROUP, GRP_CONV_ACTIVITY})
            RecordHandler(kind)->Abandon();
    }

    CContactRecord contactRecord;
    CGroupRecord groupRecord;
    CHistoryRecord historyRecord;
    CEmailRecord emailRecord;
    CActivityRecord activityRecord;
    CConvContactHandler contacts;
    CConvGroupHandler groups;
    CConvHistoryHandler histories;
    CConvEmailHandler emails;
    CConvActivityHandler activities;
    CConvUserHandler users;
    CConvSyncUserHandler syncUsers;
    CDropDownListReader dropDowns;
    CConvLogEntryHandler logEntries;
    CConvIdListHandler idLists;
};

CConverter::CConverter(CDalDatabase* database, const CFieldPairArray& contactFieldMap,
                       const CFieldPairArray& groupFieldMap)
    : m_contactFieldMap(contactFieldMap), m_groupFieldMap(groupFieldMap) {
    // The context has to be filled before the handlers are made, since their records take the
    // database from it. It points to the converter's own copies of the maps, so the caller's need
    // not outlive the constructor.
    m_context.database = database;
    m_context.contactFieldMap = &m_contactFieldMap;
    m_context.groupFieldMap = &m_groupFieldMap;
    m_pHandlers = std::make_unique<Handlers>(&m_context);
    if (database) {
        // Switched off for the converter's whole lifetime and put back by the destructor, also
        // when Run is not used.
        m_nSavedHistoryLogging = database->GetHistoryLogging();
        (void)database->SetHistoryLogging(0);
    }
}

CConverter::~CConverter() {
    // The order matters: an unfinished record is given up, a reopened one is saved, and then the
    // users' edit is closed. The handlers go before history logging is restored, so the last saves
    // still happen with it off.
    m_pHandlers->AbandonRecords();
    FinishPending(true, true);
    // Users fed without a run: their edit is not left holding the lock.
    if (m_bUsersEdit && m_context.database && m_context.database->GetUsers())
        (void)m_context.database->GetUsers()->EndEdit(m_context.failed ? FALSE : TRUE);
    m_pHandlers.reset();
    if (m_context.database) (void)m_context.database->SetHistoryLogging(m_nSavedHistoryLogging);
}

void CConverter::FinishPending(bool groups, bool activities) {
    // Groups and activities are the two kinds that take links, so no other handler can have a
    // reopened record.
    if (groups) m_pHandlers->groups.Finish();
    if (activities) m_pHandlers->activities.Finish();
}

int CConverter::RunReader(CPreviousVersionReader* filter) {
    CProgressScope scope(m_context.database);
    CBedrockProgress progress;
    (void)progress.Create(0, 100);
    progress.SetText(LoadModuleString(IDS_EXCHANGE_CONVERTING));
    // Set only while the reader runs. Without it OnItem shows no progress and BeginGroup does not
    // look for a cancel, so items can also be fed without a run.
    m_pProgress = &progress;
    const int result = filter->ReadRecords(this);
    // Cleared before the window is destroyed, so that nothing reaches it afterwards.
    m_pProgress = nullptr;
    progress.Destroy();
    return result;
}

int CConverter::Run(CPreviousVersionReader* filter) {
    CDalDatabase* db = m_context.database;
    if (!db || !filter) return 0;
    // The database's settings are saved before they are changed and put back below whether the run
    // succeeds or fails.
    const int savedChangeLogging = db->GetChangeLogging();
    (void)db->SetChangeLogging(0);
    // A refused bulk update does not stop the run; it is remembered so that only one that was
    // begun is ended.
    const bool batch = db->BeginBulkUpdate(1, 0) >= 0;
    const int logWasOn = db->IsTransactionLogOn();
    // Entries of the old log are written only while the option is on; a
    // database that cannot take it gets none.
    if (db->BeginDefinitionEdit() == 0) {
        (void)db->SetTransactionLogOn(1);
        (void)db->EndDefinitionEdit(TRUE);
    }

    const int result = RunReader(filter);
    // The last group may have been cut short or still be open for links. Both are settled while
    // the bulk update is active and before the users' edit ends.
    m_pHandlers->AbandonRecords();
    FinishPending(true, true);

    // A cancel sets the failed flag too, so its users are dropped like those of a failed run.
    const bool ok = !m_context.failed;
    if (batch) (void)db->EndBulkUpdate();  // its failure shows in the records already written
    (void)db->SetChangeLogging(savedChangeLogging);
    if (m_bUsersEdit) {
        // Keeps the destructor from ending the edit a second time.
        m_bUsersEdit = 0;
        // The users of a failed run are not kept.
        if (CDalUsers* users = db->GetUsers()) (void)users->EndEdit(ok ? TRUE : FALSE);
    }
    // The option was switched on in case old entries came. If none did and it was off before, it
    // is switched off again; with entries it stays on.
    if (!m_pHandlers->logEntries.Seen() && !logWasOn && db->IsTransactionLogOn() && db->BeginDefinitionEdit() == 0) {
        (void)db->SetTransactionLogOn(0);
        (void)db->EndDefinitionEdit(TRUE);
    }
    // The failed flag outweighs the reader's own answer, which may be a success.
    if (!ok) return 0;
    // Waits until the users' edit is ended and the contacts are written, as it reads and changes
    // both.
    if (result) m_pHandlers->users.FinishUsers();
    return result;
}

int CConverter::OnItem(const TaggedItem& item) {
    // There is no target between groups and inside a group of a kind without a handler; items
    // other than progress and this commit are then ignored.
    if (!m_pTarget) {
        if (item.tag == TAG_PROGRESS && item.type == ITEM_INT) {
            if (m_pProgress) (void)m_pProgress->SetPos(item.value);  // a cancel is seen at the next group
        } else if (item.tag == TAG_COMMIT && item.type == ITEM_INT && item.value == 1) {
            m_context.contactIds.Add(CVaultId());  // keeps the old contact numbers in step
        }
        return 1;
    }
    if (item.type == ITEM_INT) {
        if (const OldReference* ref = FindOldReference(item.tag)) {
            CVaultId id;
            const bool found = ref->numbering == 0 ? m_context.GetUserIdByNumber(item.value, id)
                                                   : m_context.GetIdByNumber(ref->numbering, item.value, id);
            // The item is dropped without an error. Its handler does not learn of the field, so
            // the default owner or the last contact is used where the handler has one.
            if (!found) return 1;  // a record that was never converted
            // Sent through this method again as a text, which skips the lookup above. Contact
            // number 2 in a history thus arrives as FLD_HIST_CONTACT with the 12 characters of
            // contactIds[2], and the handler notes that a contact was named.
            return OnItem(TaggedItem::Text(ref->field, id.GetText(), CVaultId::LENGTH));
        }
    }
    return CTagRemapForwarder::OnItem(item);
}

int CConverter::BeginGroup(int kind) {
    // A record whose group never ended is given up before the next begins.
    m_pHandlers->AbandonRecords();
    // Closes a record reopened by the marks before this group, whatever kind comes next.
    FinishPending(true, true);
    // Done before the early returns, so the items of a refused group do not reach the previous
    // handler.
    SetTarget(nullptr);
    // The mappings belong to one table; those of a contact must not change the tags of the history
    // or e-mail after it.
    ClearMappings();
    m_bInGroup = true;
    m_nGroupKind = kind;
    if (m_context.failed) return 0;
    // A cancel takes effect here, between records, so the one before it is complete.
    if (m_pProgress && (m_pProgress->GetCancelled() || IsCancelled())) {
        m_context.failed = 1;  // the user's cancel: no message
        return 0;
    }
    // One edit covers all users and partners. It begins with the first of them and stays open
    // across the groups until Run or the destructor ends it.
    if ((kind == GRP_CONV_USER || kind == GRP_CONV_SYNC_USER) && !m_bUsersEdit) {
        m_bUsersEdit = 1;
        if (CDalUsers* users = m_context.database->GetUsers()) (void)users->BeginEdit();  // refused: no users come
    }
    const CFieldPairArray* map = kind == GRP_CONV_CONTACT ? m_context.contactFieldMap
                                 : kind == GRP_CONV_GROUP ? m_context.groupFieldMap
                                                          : nullptr;
    // Only contacts and groups have a map; for other kinds it is null and the loop does not run.
    for (int i = 0; map && i < map->GetSize(); ++i) {
        int32_t from = 0;
        int32_t to = 0;
        map->GetAt(i, from, to);
        SetMapping(from, to);
    }
    // A kind without a handler gives null: its items are skipped and the run goes on.
    SetTarget(m_pHandlers->Begin(kind));
    return 1;
}

int CConverter::EndGroup() {
    m_bInGroup = false;
    CItemSink* target = m_pTarget;
    // Nothing to save for a kind without a handler, and that is not a failure.
    if (!target) return 1;
    const int result = target->EndGroup();
    if (m_nGroupKind == GRP_CONV_CONTACT || m_nGroupKind == GRP_CONV_GROUP) {
        // Remembered for histories, notes and e-mail addresses that follow without naming their
        // record. After a failed save the id is null.
        m_context.lastKind = m_nGroupKind == GRP_CONV_CONTACT ? KIND_CONTACT : KIND_GROUP;
        // The cast holds because RecordHandler gives a record handler for both of these kinds.
        m_context.lastId = static_cast<CConvRecordHandler*>(target)->GetRecordId();
    }
    // Only the forwarding ends here. The handler keeps its saved record, which OnMark can still
    // link to.
    SetTarget(nullptr);
    return result;
}

int CConverter::OnMark(int code, int a, int b) {
    // The contact is named by its old number in a, with b at -1. A number out of range or one
    // whose place holds a null id leaves named false, and the mark then makes no link.
    CVaultId contact;
    const bool named =
        b == -1 && a >= 0 && a < m_context.contactIds.GetSize() && !(contact = m_context.contactIds[a]).IsNull();
    switch (code) {
        case MARK_CONV_GROUP_MEMBER:
            // A member mark ends the activity's pending edit but leaves the group's open, so a run
            // of members is saved once. Contact marks for an activity do the reverse.
            FinishPending(false, true);
            if (named) (void)m_pHandlers->groups.Link(contact);  // a member the group refuses is left out
            break;
        case MARK_CONV_ACTIVITY_CONTACT:
            FinishPending(true, false);
            if (named) (void)m_pHandlers->activities.Link(contact);
            break;
        // Leaves both reopened records as they are, so links may continue after it, while an
        // unknown mark closes them.
        case MARK_CONV_NOTHING: break;
        default: FinishPending(true, true); break;
    }
    return 1;
}
