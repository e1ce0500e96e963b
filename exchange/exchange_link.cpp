// The exchange link and its record batcher.
#include "exchange/exchange_link.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "exchange/exchange_helpers.h"
#include "exchange/item_records.h"
#include "exchange/record_writers.h"
#include "strata/strata.h"

namespace {

// The collected fields of a kind as the field-pair builder reads them.
class CDefinitionNames : public CFieldNameSource {
public:
    // The ids are collected once, so a position means the same field in each later call. The list
    // itself is only referred to and must outlive this object.
    CDefinitionNames(const CReceivedDefinitionList& list, int kind) : m_list(list), m_nKind(kind) {
        (void)m_list.GetFieldIds(kind, m_ids);
    }
    int GetCount() override { return m_ids.GetSize(); }
    int GetFieldId(int position) override { return m_ids.GetAt(position); }
    // A field without a description or without a name answers 0 and sets the output to an empty
    // string, so no name from an earlier call is left in it.
    int GetFieldName(int position, CString& out) override {
        const CFieldDesc* desc = m_list.GetFieldDesc(m_nKind, m_ids.GetAt(position));
        out = desc && desc->hasName ? desc->name : CString();
        return desc && desc->hasName ? 1 : 0;
    }

private:
    const CReceivedDefinitionList& m_list;
    int m_nKind;
    CVaultFieldList m_ids;
};

// The position of a kind here is also its index into m_ids, so the order and the count must stay
// in step with that array and with the loop in KindSlot.
constexpr int kKinds[5] = {KIND_CONTACT, KIND_HISTORY, KIND_EMAIL, KIND_GROUP, KIND_ACTIVITY};

// KIND_EMAIL gives 2, for example. An unknown kind gives -1, which callers have to test before
// they use the answer as an index.
int KindSlot(int kind) {
    for (int i = 0; i < 5; ++i)
        if (kKinds[i] == kind) return i;
    return -1;
}

// The table's fields in table order (deleted ones left out).
void TableFieldIds(const CDalTableDef& table, CVaultFieldList& out) {
    // Emptied first, so the caller may pass a list that was used before.
    out.RemoveAll();
    for (int32_t id : table.GetFieldOrder()) {
        const CDalFieldDef* field = table.GetFieldDef(id);
        if (field && !field->IsDeleted()) out.Add(id);
    }
}

// A decoder that consumed nothing with bytes left, or one that failed.
bool Stuck(int used) { return used <= 0; }

}  // namespace

// ------------------------------------------------------------ the batcher

int CGroupBatcher::OnItem(const TaggedItem& item) {
    // Items outside a group belong to no record and are dropped.
    if (m_bInGroup) (void)m_items.Append(item);  // the list copies the text
    return 1;
}

int CGroupBatcher::BeginGroup(int code) {
    int kind = 0;
    // A group of an unknown table is still followed to its end, but under kind 0, which EndGroup
    // doesn't hand to the target. The stream goes on, and only that record is lost to it.
    if (!KindFromTableCode(code, &kind)) kind = 0;
    m_nKind = kind;
    m_bInGroup = 1;
    return 1;
}

int CGroupBatcher::EndGroup() {
    if (m_pTarget && m_nKind != 0) (void)m_pTarget->OnRecord(m_items, m_nKind);  // the target's answer stops nothing
    m_bInGroup = 0;
    return 1;
}

// ------------------------------------------------------------ the link

CExchangeLink::CExchangeLink(CDalDatabase* database) : m_pDatabase(database) {
    // Without a database, or without a contact table, the field list stays empty and a linked
    // contact would be written as a group with no items.
    const CDalTableDef* contacts = database ? database->GetTableDef(KIND_CONTACT) : nullptr;
    if (contacts) {
        TableFieldIds(*contacts, m_contactFieldIds);
        // The id leads, so that a reader has it before the rest.
        for (int i = m_contactFieldIds.GetSize() - 1; i >= 0; --i)
            if (m_contactFieldIds[i] == FLD_UNIQUE_ID) m_contactFieldIds.RemoveAt(i);
        // The id was removed wherever it stood before being put in front, so it appears exactly
        // once even when the table lists it elsewhere.
        m_contactFieldIds.InsertAt(0, FLD_UNIQUE_ID);
    }
}

CExchangeLink::~CExchangeLink() { CloseTarget(); }

// The order follows who points to whom: the record decoder feeds the builder or the batcher, and
// the builder refers to the session, so each goes before what it uses. The mode isn't touched
// here; the caller sets the new one afterwards.
void CExchangeLink::CloseTarget() {
    m_pDefinitionsDecoder.reset();
    m_pDecoder.reset();
    m_pBuilder.reset();
    m_pSession.reset();  // saves what the session still holds
    m_pBatcher.reset();
    if (m_file.is_open()) m_file.close();
    m_pApplyDatabase = nullptr;
    // Both flags belong to one target. Clearing them makes the next one get its definitions
    // written, or read, from the start.
    m_bDefinitionsSent = 0;
    m_bDefinitionsRead = 0;
}

int CExchangeLink::Close(int toMemory) {
    // In memory mode this returns at once, even with toMemory 0, so the collected bytes stay; only
    // closing another target with 0 drops them.
    if (m_nMode == LINK_MODE_MEMORY) return 1;
    CloseTarget();
    if (toMemory) {
        m_nMode = LINK_MODE_MEMORY;
    } else {
        // Must come before the mode is set, because ResetState itself switches to memory mode. The
        // other way round, later writes would be collected instead of discarded.
        ResetState();
        m_nMode = LINK_MODE_DISCARD;
    }
    return 1;
}

void CExchangeLink::ResetState() {
    m_definitions.Reset();
    m_memory.SetLength(0);
    for (CVaultIdArray& ids : m_ids) ids.RemoveAll();
    m_nMode = LINK_MODE_MEMORY;
}

int CExchangeLink::SetApply(CDalDatabase* target, int publicOnly) {
    // As in the other setters, asking for the mode already in force changes nothing: a different
    // target or publicOnly is ignored until the link has been closed.
    if (m_nMode == LINK_MODE_APPLY) return 1;
    CloseTarget();
    m_nMode = LINK_MODE_APPLY;
    m_pApplyDatabase = target;
    // A null target is allowed. The link then reads the definitions and drops the records, as
    // there is no session to give them to.
    if (!target) return 1;
    m_pSession = std::make_unique<CExchangeSession>(target, &m_context);
    for (int kind : kKinds) (void)m_pSession->SetRules(kind, 3, 3);  // the answer only tells a known kind
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        const CDalTableDef* table = target ? target->GetTableDef(kind) : nullptr;
        if (!table) continue;
        CVaultFieldList all;
        TableFieldIds(*table, all);
        // Takes the fields that carry no flag other than DAL_FIELD_USER: flags of 0 or of just
        // that bit pass, while any further bit keeps a field out of the matching.
        CVaultFieldList plain;
        for (int32_t id : all)
            if ((table->GetFieldFlags(id) & ~DAL_FIELD_USER) == 0) plain.Add(id);
        if (kind == KIND_CONTACT)
            m_pSession->SetContactMatchFields(plain);
        else
            m_pSession->SetGroupMatchFields(plain);
    }
    (void)m_pSession->SetPublicOnly(publicOnly);
    return 1;
}

int CExchangeLink::SetDefinitionsOnly(int argument) {
    if (m_nMode == LINK_MODE_DEFINITIONS) return 1;
    CloseTarget();
    m_nMode = LINK_MODE_DEFINITIONS;
    m_nArgument = argument;
    return 1;
}

int CExchangeLink::SetDecoder(CItemSink* sink) {
    if (m_nMode == LINK_MODE_DECODE) return 1;
    CloseTarget();
    // A null sink is replaced by the link's own, so the decoder has something to call in either
    // case.
    m_pDecoder = std::make_unique<CItemStreamDecoder>(sink ? sink : &m_nullSink);
    m_nMode = LINK_MODE_DECODE;
    return 1;
}

int CExchangeLink::SetBatcher(CBatchTarget* target) {
    if (m_nMode == LINK_MODE_BATCH) return 1;
    CloseTarget();
    // The batcher is made first because the decoder keeps a pointer to it; CloseTarget lets them
    // go in the reverse order.
    m_pBatcher = std::make_unique<CGroupBatcher>(target);
    m_pDecoder = std::make_unique<CItemStreamDecoder>(m_pBatcher.get());
    m_nMode = LINK_MODE_BATCH;
    return 1;
}

int CExchangeLink::SetFile(const char* path) {
    if (m_nMode == LINK_MODE_FILE) return 1;
    CloseTarget();
    // Opening with trunc empties an existing file at once, before any byte has been written.
    if (path) m_file.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!path || !m_file.is_open()) {
        // Resets the stream's error bits so that a later SetFile can use the same stream object.
        // The failed call has already closed the former target, and the link ends up discarding:
        // writes after it answer 1 and go nowhere.
        m_file.clear();
        ResetState();  // as Close (0) from any mode
        m_nMode = LINK_MODE_DISCARD;
        return 0;
    }
    m_nMode = LINK_MODE_FILE;
    return 1;
}

void CExchangeLink::WriteDefinitions() {
    // Definitions go out once per target, in front of the first data. The items written below come
    // back through WriteBytes, which calls this method again, and this test is what ends that
    // recursion.
    if (!m_pDatabase || m_bDefinitionsSent) return;
    m_bDefinitionsSent = 1;  // before the bytes, which come back through WriteBytes
    // A failing destination shows in the answers of the writes that follow.
    (void)WriteKindDefinition(this, *m_pDatabase, KIND_CONTACT);
    (void)WriteKindDefinition(this, *m_pDatabase, KIND_GROUP);
    (void)OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
}

int CExchangeLink::FeedDecoder(CItemStreamDecoder& decoder, const BYTE* bytes, int count) {
    int at = 0;
    while (at < count) {
        const int used = decoder.Decode(bytes + at, count - at);
        // Bytes handled before a failure stay handled; the answer 0 only says that the rest was
        // not taken. Going on after an answer of 0 would repeat the same position without end.
        if (Stuck(used)) return 0;
        at += used;
    }
    return 1;
}

void CExchangeLink::StartRecordDecoder() {
    // Needs a session, which FeedApply has checked. The field maps are built only now because they
    // pair the sender's field names with the database's own, and those names are complete only
    // once the definitions have been read.
    m_pBuilder = std::make_unique<CItemRecordReader>(*m_pSession);
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        CDefinitionNames names(m_definitions, kind);
        CFieldPairArray pairs;
        if (m_pApplyDatabase && BuildFieldPairs(m_pApplyDatabase, kind, names, pairs) > 0)
            (void)m_pSession->SetFieldMap(kind, pairs);
    }
    m_pDecoder = std::make_unique<CItemStreamDecoder>(m_pBuilder.get());
}

// Works in two phases that may meet inside one call: if 100 bytes arrive and the first 60 complete
// the definitions, the loop goes on at byte 60 with the record decoder. Either decoder is kept
// between calls, so a phase may also spread over several.
int CExchangeLink::FeedApply(const BYTE* bytes, int count) {
    int at = 0;
    while (at < count) {
        if (!m_bDefinitionsRead) {
            if (!m_pDefinitionsDecoder) {
                // Each target reads its definitions afresh.
                m_definitions.Reset();
                m_pDefinitionsDecoder = std::make_unique<CItemStreamDecoder>(&m_definitions);
            }
            const int used = m_pDefinitionsDecoder->Decode(bytes + at, count - at);
            if (Stuck(used)) return 0;
            at += used;
            if (m_definitions.IsComplete()) {
                m_bDefinitionsRead = 1;
                m_pDefinitionsDecoder.reset();
                // The mode wanted nothing but the definitions, so the remaining bytes count as
                // accepted, not as an error.
                if (m_nMode == LINK_MODE_DEFINITIONS) return 1;  // the rest is dropped
            }
            continue;
        }
        // Without a database to apply to, the records go nowhere.
        if (m_nMode == LINK_MODE_DEFINITIONS || !m_pSession) return 1;
        // Definitions taken from the database have no end mark to start the
        // record decoder at: it starts with the first bytes after them.
        if (!m_pDecoder) StartRecordDecoder();
        const int used = m_pDecoder->Decode(bytes + at, count - at);
        if (Stuck(used)) return 0;
        at += used;
    }
    return 1;
}

int CExchangeLink::WriteBytes(const void* bytes, int count) {
    // No bytes at all is a valid write, even with a null pointer, and WriteFile uses it for an
    // empty file. A negative count or a null pointer with a count is refused.
    if (count < 0 || (!bytes && count > 0)) return 0;
    const BYTE* data = static_cast<const BYTE*>(bytes);
    switch (m_nMode) {
        case LINK_MODE_MEMORY:
            // Runs before the append, so the definitions stand in memory ahead of the data that
            // caused them to be written.
            WriteDefinitions();
            m_memory.Append(data, static_cast<UINT>(count));
            return 1;
        case LINK_MODE_APPLY:
        case LINK_MODE_DEFINITIONS: return FeedApply(data, count);
        // The definitions pass through the same decoder first, so the sink sees them as well; a
        // batch target is not sent any.
        case LINK_MODE_DECODE: WriteDefinitions(); return m_pDecoder ? FeedDecoder(*m_pDecoder, data, count) : 0;
        case LINK_MODE_BATCH: return m_pDecoder ? FeedDecoder(*m_pDecoder, data, count) : 0;
        case LINK_MODE_FILE:
            WriteDefinitions();
            m_file.write(reinterpret_cast<const char*>(data), count);
            return m_file.bad() ? 0 : 1;
        // Discarding counts as success, so a sender need not know that nobody is listening.
        default: return 1;
    }
}

int CExchangeLink::WriteFile(const char* path) {
    CBedrockMappedFile file;
    if (!path || !file.Open(path)) return 0;
    // Larger files than one call can carry go in pieces.
    const BYTE* data = file.GetData();
    DWORD left = file.GetSize();
    int answer = 1;
    while (left > 0 && answer) {
        // WriteBytes takes an int while a file size may need all 32 bits of a DWORD, so a piece
        // holds at most 1 GiB. A file of 3 GiB goes in three pieces, and the first refused one
        // ends the loop.
        const int chunk = left > (1u << 30) ? (1 << 30) : static_cast<int>(left);
        answer = WriteBytes(data, chunk);
        data += chunk;
        left -= static_cast<DWORD>(chunk);
    }
    // The loop never runs for an empty file. This one write still sends the definitions in the
    // modes that write them.
    if (file.GetSize() == 0) answer = WriteBytes(nullptr, 0);
    return answer;
}

// Copies from the start each time and consumes nothing. With 4 bytes held and a count of 10, it
// copies 4 and answers 4.
int CExchangeLink::ReadMemory(void* destination, int count) const {
    if (!destination || count <= 0) return 0;
    const int size = static_cast<int>(m_memory.GetLength());
    const int copied = count < size ? count : size;
    if (copied > 0) std::memcpy(destination, m_memory.GetData(), static_cast<size_t>(copied));
    return copied;
}

const CVaultIdArray* CExchangeLink::GetRecordIds(int kind) const {
    const int slot = KindSlot(kind);
    // Points into the link itself, so the ids seen through it change with later additions and are
    // emptied by ResetState.
    return slot < 0 ? nullptr : &m_ids[slot];
}

int CExchangeLink::AddRecordId(int kind, const CVaultId& id, int flag) {
    const int slot = KindSlot(kind);
    if (slot < 0) return 0;
    // Without the flag the id is only noted and the database isn't asked whether such a record
    // exists. With it, the record is opened and sent at once, and failing to open it answers 0.
    if (!flag) {
        m_ids[slot].Add(id);
        return 1;
    }
    if (!m_pDatabase) return 0;
    CKindRecordSet records(m_pDatabase, kind);
    CDalRecord* record = records.GetCurrent();
    if (!record || record->Init(id.GetText(), nullptr, nullptr) != 0) return 0;
    return SendRecord(*record, 1);
}

int CExchangeLink::AddRecordIds(int kind, const CVaultIdArray& ids, int flag) {
    if (flag) return m_pDatabase ? 1 : 0;
    const int slot = KindSlot(kind);
    if (slot < 0) return 0;
    for (int i = 0; i < ids.GetSize(); ++i) m_ids[slot].Add(ids[i]);
    return 1;
}

void CExchangeLink::WriteLinkedContact(CDalRecord& contact) {
    (void)BeginGroup(GRP_LINKED_CONTACT);  // a failing destination shows in its own state
    CVaultValue value;
    // Follows the order prepared in the constructor, with the unique id first. A field that can't
    // be read is left out and the rest still go.
    for (int32_t id : m_contactFieldIds) {
        value.Clear();
        if (contact.GetFieldValue(id, value) < 0) continue;
        (void)ValueToItem(this, value, id, 0);
    }
    (void)EndGroup();
}

void CExchangeLink::SendLinkedContact(const CVaultId& id) {
    // Noted before the check for contacts already sent, because each activity lists all its
    // contacts while a contact's fields are written just once.
    m_linkedContacts.Add(id);
    if (m_sentContacts.Contains(id)) return;
    // Marked before the record is opened, so a contact that fails to open isn't tried again for
    // the next activity.
    m_sentContacts.Add(id);
    CContactRecord contact(m_pDatabase);
    if (contact.Init(id.GetText(), nullptr, nullptr) == 0) WriteLinkedContact(contact);
}

int CExchangeLink::SendRecord(CDalRecord& record, int flag) {
    if (!m_pDatabase) return 0;
    const int kind = record.GetKind();
    if (!flag) return AddRecordId(kind, record.GetRecordIdValue(), 0);
    m_linkedContacts.RemoveAll();
    const CDalTableDef* table = m_pDatabase->GetTableDef(kind);
    CVaultFieldList fields;
    if (table) (void)GetExchangeFieldIds(*table, fields);
    if (kind == KIND_ACTIVITY) {
        // A user in these fields is linked only when that contact has been sent already; it isn't
        // sent on this account. An unreadable or null field is passed over.
        for (int32_t field : {FLD_ACTIVITY_SCHEDULED_FOR, FLD_ACTIVITY_USER2}) {
            CVaultId user;
            if (record.GetField(field, user) == 0 && !user.IsNull() && m_sentContacts.Contains(user))
                m_linkedContacts.Add(user);
        }
        const CVaultId id = record.GetRecordIdValue();
        CContactList contacts(m_pDatabase, FALSE, TRUE, 1, 1, 100);
        if (contacts.SetRelatedToOne(id, TRUE) >= 0) {
            // The ids first: writing a contact opens records of its own.
            CVaultIdArray related;
            if (CDalCursor* cursor = contacts.MakeCursor(1, 0, 100, 1, FALSE)) {
                if (cursor->First() == 0) {
                    do {
                        if (CDalRecord* contact = (*cursor)[0]) related.Add(contact->GetRecordIdValue());
                    } while (cursor->Move(1) > 0);
                }
                (void)contacts.ReleaseCursor(cursor);
            }
            // Contacts are written before the activity's own group is begun, so groups don't nest.
            // For an activity with contacts A, sent earlier, and B, the stream gets B's group, the
            // activity's group, and then a link item for each of the two.
            for (int i = 0; i < related.GetSize(); ++i) SendLinkedContact(related[i]);
        }
        for (int32_t skipped : {FLD_ACTIVITY_RECURRENCE, FLD_ACTIVITY_SERIES_ID, FLD_ACTIVITY_OCCURRENCE_DATE})
            RemoveFieldId(fields, skipped);
    }
    (void)WriteRecordGroup(this, record, fields, 0);  // as the definitions
    // The links follow the record's group as items outside it, so a reader has to connect them
    // with the record that came just before.
    for (int i = 0; i < m_linkedContacts.GetSize(); ++i)
        (void)OnItem(TaggedItem::Text(TAG_LINK_CONTACT_ID, m_linkedContacts[i].GetText(), CVaultId::LENGTH));
    m_linkedContacts.RemoveAll();
    return 1;
}

// Call this after the target has been set: CloseTarget clears m_bDefinitionsRead, and a changed
// target would then expect definitions in the stream again. With the flag set, FeedApply takes the
// first byte as record data.
int CExchangeLink::LoadOwnDefinitions() {
    if (!m_pDatabase || m_bDefinitionsRead) return 1;
    CItemBufferWriter writer;
    // The database's definitions are written out and decoded back, so m_definitions is filled by
    // the same path as for received ones. All five kinds are covered here, while WriteDefinitions
    // sends contacts and groups only.
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY})
        (void)WriteKindDefinition(&writer, *m_pDatabase, kind);  // a missing table writes nothing
    m_definitions.Reset();
    CItemStreamDecoder decoder(&m_definitions);
    const CBedrockBuffer& bytes = writer.GetBuffer();
    (void)FeedDecoder(decoder, bytes.GetData(), static_cast<int>(bytes.GetLength()));  // our own bytes decode
    m_bDefinitionsRead = 1;
    return 1;
}
