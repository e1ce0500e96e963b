#pragma once
// The record writer that turns groups of items into new records of a
// database. Each group begins a new record of its kind; its items are field
// values by tag (through the kind's field map when it has one); the record is
// saved when the group ends. Notes and e-mail addresses without a link of
// their own attach to the contact or group written before them, and records
// without an owner item are owned by the default user. The first failed
// write is kept and refuses every later group, which stops the producer.
//
// The importer writes through it with empty field maps (its tags are field
// ids already) and only the record kinds; the conversion of a previous-version
// database runs a reader into it (Run), which also brings activities, users,
// sync partners, drop-down lists, log entries and saved id lists, old-number
// references and the links between records.
#include <cstdint>
#include <memory>

#include "exchange/field_pairs.h"
#include "exchange/tagged_item.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;

// The converter's group kinds (its own numbering).
enum : int {
    GRP_CONV_CONTACT = 1,
    GRP_CONV_NOTE = 2,     // a notes/history entry written as a note
    GRP_CONV_HISTORY = 3,  // a notes/history entry of the type its items give
    GRP_CONV_EMAIL = 4,
    GRP_CONV_GROUP = 5,
    GRP_CONV_ACTIVITY = 6,
    GRP_CONV_USER = 7,
    GRP_CONV_SYNC_USER = 8,
    GRP_CONV_LOG_ENTRY = 11,  // (10 is GRP_DROPDOWN, as in every stream)
    GRP_CONV_SAVED_IDS_3 = 15,
    GRP_CONV_SAVED_LOOKUP = 16,
};

// Marks of the converter's input: a contact (old number a, b = -1) joins the
// group (MARK_CONV_GROUP_MEMBER) or the activity (MARK_CONV_ACTIVITY_CONTACT)
// converted last.
enum : int {
    MARK_CONV_GROUP_MEMBER = 0,
    MARK_CONV_ACTIVITY_CONTACT = 1,
    MARK_CONV_NOTHING = 2,
};

class CPreviousVersionReader;

// What the handlers share.
struct CConversionContext {
    CDalDatabase* database = nullptr;
    // Old field number -> field id, for contacts and groups (empty: tags are
    // field ids already).
    const CFieldPairArray* contactFieldMap = nullptr;
    const CFieldPairArray* groupFieldMap = nullptr;
    // The id given to the n-th contact / group, in arrival order (also for a
    // record whose save failed, so the numbering stays in step).
    CVaultIdArray contactIds;
    CVaultIdArray groupIds;
    // The first failed write.
    int32_t failed = 0;
    int32_t failureStatus = 0;
    // The contact or group written last (kind 0 before the first).
    int32_t lastKind = 0;
    CVaultId lastId;
    // The own contact record of each converted user, in arrival order (the
    // old user numbers); a user that could not be made keeps its place.
    CVaultIdArray userIds;
    CVaultId defaultUserId;

    // Records the failure when it is the first (reported to the user; with
    // raiseCancel the process's cancel word is set too).
    void Fail(int status, bool raiseCancel);
    // The owner of records that name none: the first converted user's own
    // record, else the logged-in user's id, else a new id; fixed on first use
    // until a converted user (the first, or a preferred one) replaces it.
    const CVaultId& GetDefaultUserId();
    // Whether the id is a converted user's own record.
    bool IsOwnRecord(const CVaultId& id) const { return userIds.Find(id) >= 0; }
    // The n-th converted user's own record (0 <= n < users so far).
    bool GetUserIdByNumber(int n, CVaultId& out) const;
    // The n-th contact (KIND_CONTACT) or group (KIND_GROUP) id; -1 is the last.
    bool GetIdByNumber(int kind, int n, CVaultId& out) const;
};

class CConverter : public CTagRemapForwarder {
public:
    // Turns the database's record-history switch off for its life (records
    // written here are not the user's edits).
    CConverter(CDalDatabase* database, const CFieldPairArray& contactFieldMap, const CFieldPairArray& groupFieldMap);
    ~CConverter();
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // Runs the reader's records into the database inside a bulk update, with
    // change logging off and the transaction log on; the reader's answer, 0
    // when a write failed or the run was cancelled. Every way out ends the
    // bulk update, puts the change-logging switch and the transaction-log
    // option back and ends the edit of the users (saving it only when the
    // run succeeded). A successful run then repairs users that claimed the
    // same own record.
    int Run(CPreviousVersionReader* filter);

    // Old-number references become ids, progress and placeholder items at
    // top level take effect, the rest goes to the group's handler.
    int OnItem(const TaggedItem& item) override;
    // 0 once a write has failed or the run's progress was cancelled (the
    // producer stops); a kind it does not know gets no handler, and its items
    // go nowhere. 1 otherwise.
    int BeginGroup(int kind) override;
    // The handler's answer (a record's save: 1 when it was saved).
    int EndGroup() override;
    // Group members and activity contacts by old contact number; 1.
    int OnMark(int code, int a, int b) override;

    const CConversionContext& GetContext() const { return m_context; }
    int HasFailed() const { return m_context.failed; }
    int GetFailureStatus() const { return m_context.failureStatus; }
    const CVaultId& GetDefaultUserId() { return m_context.GetDefaultUserId(); }

    struct Handlers;

private:
    CConversionContext m_context;
    CFieldPairArray m_contactFieldMap;
    CFieldPairArray m_groupFieldMap;
    std::unique_ptr<Handlers> m_pHandlers;
    CBedrockProgress* m_pProgress = nullptr;  // the run's, only during Run
    int32_t m_bUsersEdit = 0;                 // the run put the users into an edit
    int32_t m_nSavedHistoryLogging = 1;
    int32_t m_nGroupKind = 0;

    void FinishPending(bool groups, bool activities);
    int RunReader(CPreviousVersionReader* filter);
};
