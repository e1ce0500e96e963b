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
// ids already). So far it knows the group kinds the importer sends; the
// conversion of previous-version databases brings the others (activities,
// users, lists, log entries) with its run.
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
};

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
    CVaultId defaultUserId;

    // Records the failure when it is the first (reported to the user; with
    // raiseCancel the process's cancel word is set too).
    void Fail(int status, bool raiseCancel);
    // The owner of records that name none: the logged-in user's id, or a new
    // id without one; fixed on first use.
    const CVaultId& GetDefaultUserId();
};

class CConverter : public CTagRemapForwarder {
public:
    // Turns the database's record-history switch off for its life (records
    // written here are not the user's edits).
    CConverter(CDalDatabase* database, const CFieldPairArray& contactFieldMap, const CFieldPairArray& groupFieldMap);
    ~CConverter();
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // 0 once a write has failed (the producer stops); a kind it does not know
    // gets no record, and its items go nowhere. 1 otherwise.
    int BeginGroup(int kind) override;
    // The record's save: 1 when it was saved (0 outside a record's group).
    int EndGroup() override;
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
    int32_t m_nSavedHistoryLogging = 1;
    int32_t m_nGroupKind = 0;
};
