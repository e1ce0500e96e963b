// The converter's record handlers: one per kind, each reusing one record
// object for every record of its table.
#include "exchange/converter.h"

#include "exchange/exchange_helpers.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "strata/strata.h"

void CConversionContext::Fail(int status, bool raiseCancel) {
    if (failed) return;
    failed = 1;
    failureStatus = status;
    if (raiseCancel) CancelTransfer();
    ReportWriteFailure(status);
}

const CVaultId& CConversionContext::GetDefaultUserId() {
    if (!defaultUserId.IsNull()) return defaultUserId;
    CDalUser* user = database ? database->GetCurrentUser() : nullptr;
    if (user) defaultUserId = user->GetUniqueId();
    if (defaultUserId.IsNull()) defaultUserId = CVaultId(TRUE);
    return defaultUserId;
}

namespace {

// Writes one record: begun at its group's start, field by field, saved at
// its end.
class CConvRecordHandler : public CTypedItemReceiver {
public:
    CConvRecordHandler(CConversionContext* context, CDalRecord* record, int32_t ownerField)
        : m_pContext(context), m_pRecord(record), m_nOwnerField(ownerField) {}
    virtual ~CConvRecordHandler() = default;

    virtual void BeginRecord(int kind) {
        (void)kind;
        m_bOwnerSeen = 0;
        m_bInRecord = 1;
        int status = m_pRecord->Init();
        if (status == 0) status = m_pRecord->Edit();
        if (status != 0) m_pContext->Fail(status, true);
    }
    // A record begun and never ended (its producer failed or stopped) is not
    // saved.
    void Abandon() {
        if (m_bInRecord && m_pRecord->IsEditing()) (void)m_pRecord->EndEdit(FALSE);
        m_bInRecord = 0;
    }

    int OnItem(const TaggedItem& item) override {
        if (m_nOwnerField != 0 && item.tag == m_nOwnerField) m_bOwnerSeen = 1;
        return CTypedItemReceiver::OnItem(item);
    }
    int EndGroup() override { return EndRecord(); }

    int OnStamp(int tag, const CBedrockTimeStamp& stamp) override {
        return m_pRecord->SetField(tag, static_cast<long>(stamp.GetValue())) == 0 ? 1 : 0;
    }
    int OnDateTime(int tag, const CBedrockDateTime& value) override {
        return m_pRecord->SetField(tag, value) == 0 ? 1 : 0;
    }
    int OnInt(int tag, int value) override {
        if (tag == TAG_PRIVATE_RECORD) {
            (void)m_pRecord->SetField(FLD_ACCESS, ACCESS_PRIVATE);
            return 1;
        }
        return m_pRecord->SetField(tag, value) == 0 ? 1 : 0;
    }
    int OnText(int tag, const char* bytes, int length) override {
        // An id travels as its 12 characters.
        if (VaultValueType(static_cast<uint32_t>(m_pRecord->GetFieldType(tag))) == VAL_UNIQUE_ID) {
            char text[CVaultId::LENGTH + 1];
            IdTextFromBytes(bytes, length, text);
            CVaultId id;
            id.SetKey(text);
            return m_pRecord->SetField(tag, id) == 0 ? 1 : 0;
        }
        return m_pRecord->SetField(tag, static_cast<const void*>(bytes), length) == 0 ? 1 : 0;
    }

    const CVaultId& GetRecordId() const { return m_recordId; }

protected:
    int EndRecord() {
        if (!m_bInRecord || !m_pRecord->IsEditing()) return 0;
        m_bInRecord = 0;
        if (m_nOwnerField != 0 && !m_bOwnerSeen)
            (void)m_pRecord->SetField(m_nOwnerField, m_pContext->GetDefaultUserId());
        const int status = m_pRecord->EndEdit(TRUE);
        if (status != 0) {
            m_recordId = CVaultId();
            m_pContext->Fail(status, false);
            return 0;
        }
        m_recordId = m_pRecord->GetRecordIdValue();
        return 1;
    }

    CConversionContext* m_pContext;
    CDalRecord* m_pRecord;
    int32_t m_nOwnerField;
    int32_t m_bOwnerSeen = 0;
    int32_t m_bInRecord = 0;
    CVaultId m_recordId;
};

// Contacts and groups: each saved record's id joins its list.
class CConvMainHandler : public CConvRecordHandler {
public:
    CConvMainHandler(CConversionContext* context, CDalRecord* record, CVaultIdArray* ids)
        : CConvRecordHandler(context, record, FLD_OWNER), m_pIds(ids) {}

    int EndGroup() override {
        const int result = EndRecord();
        m_pIds->Add(m_recordId);
        return result;
    }

private:
    CVaultIdArray* m_pIds;
};

class CConvHistoryHandler : public CConvRecordHandler {
public:
    CConvHistoryHandler(CConversionContext* context, CHistoryRecord* record)
        : CConvRecordHandler(context, record, FLD_OWNER), m_pHistory(record) {}

    void BeginRecord(int kind) override {
        m_bContactSeen = 0;
        m_bGroupSeen = 0;
        CConvRecordHandler::BeginRecord(kind);
        if (kind == GRP_CONV_NOTE && m_pRecord->IsEditing()) (void)m_pHistory->SetField25(HIST_NOTE);
    }
    int OnItem(const TaggedItem& item) override {
        if (item.tag == FLD_HIST_CONTACT) m_bContactSeen = 1;
        if (item.tag == FLD_HIST_GROUP) m_bGroupSeen = 1;
        return CConvRecordHandler::OnItem(item);
    }
    int EndGroup() override {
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
        if (!m_bContactSeen && m_pContext->lastKind == KIND_CONTACT && m_pRecord->IsEditing())
            (void)m_pRecord->SetField(FLD_EMAIL_CONTACT, m_pContext->lastId);
        return EndRecord();
    }

private:
    int32_t m_bContactSeen = 0;
};

}  // namespace

struct CConverter::Handlers {
    explicit Handlers(CConversionContext* context)
        : contactRecord(context->database),
          groupRecord(context->database),
          historyRecord(context->database),
          emailRecord(context->database),
          contacts(context, &contactRecord, &context->contactIds),
          groups(context, &groupRecord, &context->groupIds),
          histories(context, &historyRecord),
          emails(context, &emailRecord) {}

    CConvRecordHandler* Of(int kind) {
        switch (kind) {
            case GRP_CONV_CONTACT: return &contacts;
            case GRP_CONV_NOTE:
            case GRP_CONV_HISTORY: return &histories;
            case GRP_CONV_EMAIL: return &emails;
            case GRP_CONV_GROUP: return &groups;
            default: return nullptr;
        }
    }

    CContactRecord contactRecord;
    CGroupRecord groupRecord;
    CHistoryRecord historyRecord;
    CEmailRecord emailRecord;
    CConvMainHandler contacts;
    CConvMainHandler groups;
    CConvHistoryHandler histories;
    CConvEmailHandler emails;
};

CConverter::CConverter(CDalDatabase* database, const CFieldPairArray& contactFieldMap,
                       const CFieldPairArray& groupFieldMap)
    : m_contactFieldMap(contactFieldMap), m_groupFieldMap(groupFieldMap) {
    m_context.database = database;
    m_context.contactFieldMap = &m_contactFieldMap;
    m_context.groupFieldMap = &m_groupFieldMap;
    m_pHandlers = std::make_unique<Handlers>(&m_context);
    if (database) {
        m_nSavedHistoryLogging = database->GetHistoryLogging();
        (void)database->SetHistoryLogging(0);
    }
}

CConverter::~CConverter() {
    for (int kind : {GRP_CONV_CONTACT, GRP_CONV_NOTE, GRP_CONV_EMAIL, GRP_CONV_GROUP}) m_pHandlers->Of(kind)->Abandon();
    m_pHandlers.reset();
    if (m_context.database) (void)m_context.database->SetHistoryLogging(m_nSavedHistoryLogging);
}

int CConverter::BeginGroup(int kind) {
    // A record whose group never ended is given up before the next begins.
    if (m_pTarget) static_cast<CConvRecordHandler*>(m_pTarget)->Abandon();
    SetTarget(nullptr);
    ClearMappings();
    m_bInGroup = true;
    m_nGroupKind = kind;
    if (m_context.failed) return 0;
    CConvRecordHandler* handler = m_pHandlers->Of(kind);
    if (!handler) return 1;
    const CFieldPairArray* map = kind == GRP_CONV_CONTACT ? m_context.contactFieldMap
                                 : kind == GRP_CONV_GROUP ? m_context.groupFieldMap
                                                          : nullptr;
    for (int i = 0; map && i < map->GetSize(); ++i) {
        int32_t from = 0;
        int32_t to = 0;
        map->GetAt(i, from, to);
        SetMapping(from, to);
    }
    handler->BeginRecord(kind);
    SetTarget(handler);
    return 1;
}

int CConverter::EndGroup() {
    m_bInGroup = false;
    auto* handler = static_cast<CConvRecordHandler*>(m_pTarget);
    if (!handler) return 1;
    const int result = handler->EndGroup();
    if (m_nGroupKind == GRP_CONV_CONTACT || m_nGroupKind == GRP_CONV_GROUP) {
        m_context.lastKind = m_nGroupKind == GRP_CONV_CONTACT ? KIND_CONTACT : KIND_GROUP;
        m_context.lastId = handler->GetRecordId();
    }
    SetTarget(nullptr);
    return result;
}

// Marks link the records of a conversion to each other; nothing the
// converter writes so far takes one.
int CConverter::OnMark(int, int, int) { return 1; }
