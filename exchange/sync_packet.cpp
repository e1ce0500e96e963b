/*
 * Writes and reads sync packets: a fixed binary header followed by a stream of tagged items. The
 * writer puts out the header, the contact and group definitions, the sender group and optional
 * drop-down lists in WriteHead; records, links and notices follow in the order of the calls, and
 * WriteEnd closes the stream. Its record writers share one output, whose error state collects
 * failed writes, so most methods return 1 regardless and WriteEnd gives the verdict. The reader
 * holds the whole packet in memory, compares its counter with the state stored for the sender,
 * decodes the sender part, and then checks the rest of the stream.
 */
#include "exchange/sync_packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "exchange/change_collector.h"
#include "exchange/exchange_helpers.h"
#include "exchange/module_texts.h"
#include "exchange/occurrences.h"
#include "exchange/record_writers.h"
#include "exchange/stream_check.h"
#include "exchange/sync_setup.h"
#include "strata/strata.h"

namespace {

// The fields a sync packet carries for a table.
constexpr int32_t kSentFieldFlag = 0x1000;

// The record kinds in the order the writer keeps their record writers.
constexpr int kWriterKinds[5] = {KIND_CONTACT, KIND_HISTORY, KIND_EMAIL, KIND_GROUP, KIND_ACTIVITY};
// The groups a packet's data part holds, each at top level: records of the
// five kinds (notes/histories also as code 3), identities, drop-down lists
// and notices.
constexpr int kDataGroupKinds[] = {XTABLE_CONTACT,  XTABLE_HISTORY,     XTABLE_HISTORY_3, XTABLE_EMAIL, XTABLE_GROUP,
                                   XTABLE_ACTIVITY, GRP_LINKED_CONTACT, GRP_LINKED_GROUP, GRP_DROPDOWN, GRP_DELETIONS};

// The order of the drop-down lists in a packet.
constexpr int kDropDownKinds[5] = {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY};

// The length is passed explicitly because some texts hold raw binary, such as the date in an
// activity notice, and may contain zero bytes.
int PutText(CItemStreamWriter& out, int tag, const char* text, int length) {
    return out.OnItem(TaggedItem::Text(tag, text, length));
}

int PutText(CItemStreamWriter& out, int tag, const CString& text) {
    return PutText(out, tag, text.GetString(), text.GetLength());
}

}  // namespace

// ------------------------------------------------------------------ header

void FormatSyncHeader(const CSyncPacketHeader& state, BYTE out[kSyncDataOffset]) {
    // Offsets below count from the end of the signature: block length at 0, the two ids at 4 and
    // 16, then five numbers from 28 to 47. The ids are stored without a terminator.
    // ParseSyncHeader reads the same offsets, so both must change together.
    std::memcpy(out, kSyncSignature, kSyncSignatureLength);
    BYTE* p = out + kSyncSignatureLength;
    BedrockPutLong(p, kSyncHeaderLength);
    std::memcpy(p + 4, state.m_syncId.GetText(), CVaultId::LENGTH);
    std::memcpy(p + 16, state.m_secondId.GetText(), CVaultId::LENGTH);
    BedrockPutLong(p + 28, state.m_nSendCounter);
    BedrockPutLong(p + 32, state.m_nSendPosition);
    BedrockPutLong(p + 36, state.m_nLastReceived);
    BedrockPutLong(p + 40, state.m_nPartnerSendPosition);
    BedrockPutLong(p + 44, state.m_nFlags);
}

// Nothing is stored in out until size, signature and block length have all been accepted, so a
// refused packet leaves the caller's header as it was.
BOOL ParseSyncHeader(const BYTE* bytes, int64_t count, CSyncPacketHeader& out) {
    if (!bytes || count < kSyncDataOffset) return FALSE;
    if (std::memcmp(bytes, kSyncSignature, kSyncSignatureLength) != 0) return FALSE;
    const BYTE* p = bytes + kSyncSignatureLength;
    if (BedrockGetLong(p) != kSyncHeaderLength) return FALSE;
    // The extra zeroed byte terminates the id, which has no terminator in the packet. Both copies
    // fill exactly CVaultId::LENGTH bytes, so the terminator survives the reuse.
    char id[CVaultId::LENGTH + 1] = {};
    std::memcpy(id, p + 4, CVaultId::LENGTH);
    out.m_syncId.SetKey(id);
    std::memcpy(id, p + 16, CVaultId::LENGTH);
    out.m_secondId.SetKey(id);
    out.m_nSendCounter = BedrockGetLong(p + 28);
    out.m_nSendPosition = BedrockGetLong(p + 32);
    out.m_nLastReceived = BedrockGetLong(p + 36);
    out.m_nPartnerSendPosition = BedrockGetLong(p + 40);
    out.m_nFlags = BedrockGetLong(p + 44);
    return TRUE;
}

// Builds the 28 bytes that stand for one activity: its id at 0, the series id at 12 and the date
// as a four-byte number at 24. The result isn't a terminated string, so callers must pass its size
// along.
void FormatActivityNotice(const char* id, const COccurrenceInfo& occurrence, char out[28]) {
    CVaultId activity;
    activity.SetKey(id);
    CVaultId series;
    CBedrockDateTime date;
    occurrence.Get(series, date);
    std::memcpy(out, activity.GetText(), CVaultId::LENGTH);
    std::memcpy(out + 12, series.GetText(), CVaultId::LENGTH);
    BedrockPutLong(out + 24, date.GetDate());
}

// ------------------------------------------------------------------ record writer

CSyncRecordWriter::CSyncRecordWriter(CDalDatabase* database, int kind, CItemStreamWriter* output)
    : m_pDatabase(database), m_pOutput(output), m_nKind(kind) {
    CDalTableDef* table = database ? database->GetTableDef(kind) : nullptr;
    // Only contacts and groups get an identity group. Its fields are the unique id first, then the
    // table's duplicate fields, each listed once.
    if (kind == KIND_CONTACT || kind == KIND_GROUP) {
        m_nIdentityGroup = kind == KIND_CONTACT ? GRP_LINKED_CONTACT : GRP_LINKED_GROUP;
        m_identity.Add(FLD_UNIQUE_ID);
        CVaultFieldList duplicates;
        if (table && table->GetDuplicateFields(duplicates) == 0)
            for (int32_t id : duplicates)
                if (!ContainsFieldId(m_identity, id)) m_identity.Add(id);
    }
    if (table) (void)table->GetFieldIdsByFlags(m_sent, kSentFieldFlag, 0);
    // Identity fields join the sent list even when the table doesn't flag them, so a full record
    // carries them too.
    for (int32_t id : m_identity)
        if (!ContainsFieldId(m_sent, id)) m_sent.Add(id);
}

void CSyncRecordWriter::WriteField(CDalRecord& record, int32_t fieldId) {
    CVaultValue value;
    // A field that does not read is left out of the group.
    if (record.GetFieldValue(fieldId, value) == 0) (void)WriteValueItem(m_pOutput, value, fieldId, 0);
}

// Writes one record as a group in two parts: first the sent fields without a stamp, then the
// stamped fields in ascending stamp order, with a stamp item ahead of each run of equal stamps.
// With A stamped 20, B 10 and C 20, the second part is stamp 10, B, stamp 20, then A and C. A
// stamped field is written even if it isn't in the sent list.
int CSyncRecordWriter::Write(CDalRecord& record, const CChangeCollector& changes) {
    (void)BeginRecordGroup(m_pOutput, m_nKind);
    if (m_nKind == KIND_CONTACT) {
        const CVaultId id = record.GetRecordIdValue();
        CVaultId owner;
        (void)record.GetField(FLD_OWNER, owner);
        // A contact that is its own owner is looked up as a user under the same id, and the user's
        // name travels with the record. The null tests keep two empty ids from counting as a
        // match.
        if (!id.IsNull() && !owner.IsNull() && owner == id) {
            CDalUsers* users = m_pDatabase ? m_pDatabase->GetUsers() : nullptr;
            if (CDalUser* user = users ? users->GetUserById(id.GetText()) : nullptr)
                (void)PutText(*m_pOutput, TAG_USER_NAME, user->GetName());
        }
    }
    const CFieldStampMap& stamps = changes.GetFieldStamps();
    for (int32_t id : m_sent) {
        uint32_t stamp;
        if (!stamps.Lookup(id, stamp)) WriteField(record, id);
    }
    // The vector is a member reused from record to record; without clearing it, the fields of the
    // previous record would be written again.
    m_stamped.clear();
    for (POSITION pos = stamps.GetStartPosition(); pos;) {
        int32_t field;
        uint32_t stamp;
        stamps.GetNextAssoc(pos, field, stamp);
        m_stamped.emplace_back(field, stamp);
    }
    // Sorting brings equal stamps together, so each distinct stamp is written once. Fields with
    // the same stamp keep the order in which the map gave them.
    std::stable_sort(m_stamped.begin(), m_stamped.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    bool first = true;
    uint32_t previous = 0;
    for (const auto& [field, stamp] : m_stamped) {
        // The first flag is needed because a first stamp of 0 would equal the starting value of
        // previous and get no stamp item.
        if (first || stamp != previous)
            (void)m_pOutput->OnItem(TaggedItem::Stamp(TAG_STAMP, static_cast<int32_t>(stamp)));
        first = false;
        previous = stamp;
        WriteField(record, field);
    }
    (void)m_pOutput->EndGroup();
    return 1;
}

// Writes the short form of a record: the identity fields and the access field, without stamps.
// Kinds without an identity group give 0 and write nothing.
int CSyncRecordWriter::WriteIdentity(CDalRecord& record) {
    if (!m_nIdentityGroup) return 0;
    (void)m_pOutput->BeginGroup(m_nIdentityGroup);
    for (int32_t id : m_identity) WriteField(record, id);
    WriteField(record, FLD_ACCESS);
    (void)m_pOutput->EndGroup();
    return 1;
}

// ------------------------------------------------------------------ file output

BOOL CSyncFileOutput::Open(const char* path) {
    // A file still open from an earlier call is thrown away, not published.
    m_file.Discard();
    if (!path || !m_file.Open(path)) {
        SetError(1);
        return FALSE;
    }
    return TRUE;
}

// Publishes the file only if no error was recorded since. With no file open it returns TRUE, so
// that result alone doesn't prove that a file was published.
BOOL CSyncFileOutput::Close() {
    if (!m_file.IsOpen()) return TRUE;
    // A file with a failed write is never published.
    if (HasError()) {
        m_file.Discard();
        return FALSE;
    }
    if (m_file.Publish()) return TRUE;
    SetError(1);
    return FALSE;
}

// An empty write counts as success. A failed one records the error that later makes Close discard
// the file.
int CSyncFileOutput::WriteBytes(const void* bytes, int count) {
    if (count <= 0) return 1;
    if (!m_file.Write(bytes, static_cast<size_t>(count))) {
        SetError(1);
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ packet writer

CSyncPacketWriter::CSyncPacketWriter(CDalDatabase* database) : m_pDatabase(database) {
    // All five writers put their items into the same m_output, so the packet's order is simply the
    // order of the calls.
    for (int i = 0; i < 5; ++i)
        m_writers[i] = std::make_unique<CSyncRecordWriter>(database, kWriterKinds[i], &m_output);
}

CSyncPacketWriter::~CSyncPacketWriter() {
    // The record writers hold a pointer to m_output. Releasing them here, before any member is
    // destroyed, means the output still exists when they go.
    for (auto& writer : m_writers) writer.reset();
}

CSyncRecordWriter* CSyncPacketWriter::WriterOf(int kind) {
    for (auto& writer : m_writers)
        if (writer->GetKind() == kind) return writer.get();
    return nullptr;
}

void CSyncPacketWriter::WriteHeader(const CSyncPacketHeader& state) {
    BYTE header[kSyncDataOffset];
    FormatSyncHeader(state, header);
    (void)m_output.WriteBytes(header, kSyncSignatureLength);
    (void)m_output.WriteBytes(header + kSyncSignatureLength, kSyncHeaderLength);
}

// Must come first, since the reader expects the header at byte 0 and the sender part right after
// it. It returns 0 only if the header can't be written; later failures show in WriteEnd.
int CSyncPacketWriter::WriteHead(CDalUser* user, const CSyncPacketHeader& state) {
    WriteHeader(state);
    if (m_output.HasError()) return 0;
    CSyncSetup setup;
    if (user) (void)user->GetSyncSetup(setup);  // none stored reads as a cleared set-up
    const int full = (setup.m_nFlags & SYNCSETUP_DEFINITIONS) != 0;
    // Both kinds are in kWriterKinds, so WriterOf can't return null here.
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        CDalTableDef* table = m_pDatabase ? m_pDatabase->GetTableDef(kind) : nullptr;
        if (table) (void)WriteTableDefinitions(&m_output, *table, WriterOf(kind)->GetSentFields(), full, nullptr);
    }
    (void)m_output.BeginGroup(GRP_SENDER);
    (void)PutText(m_output, TAG_SENDER_KEY, user ? user->GetName() : CString());
    (void)PutText(m_output, TAG_SENDER_DB_NAME, GetDatabaseNameText(m_pDatabase));
    CSyncState stored;
    // The second key is sent only when a partner name is stored. GetAddresseeKey on the reading
    // side prefers it to the sender's own user name.
    if (user && user->GetSyncState(stored) == 0 && !stored.m_strPartnerName.IsEmpty())
        (void)PutText(m_output, TAG_SENDER_KEY2, stored.m_strPartnerName);
    if (m_pDatabase) {
        CContactRecord own(m_pDatabase);
        CString name;
        if (LoadOwnRecord(own) && own.GetField(FLD_CONTACT_NAME, name) == 0)
            (void)PutText(m_output, TAG_SENDER_NAME, name);
    }
    (void)m_output.EndGroup();
    (void)m_output.OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
    // The lists come after the item that ends the definitions, so they belong to the data part;
    // kDataGroupKinds therefore has to include GRP_DROPDOWN.
    if (m_nDropDowns)
        for (int kind : kDropDownKinds) WriteDropDowns(kind);
    return 1;
}

void CSyncPacketWriter::WriteDropDowns(int kind) {
    CDalTableDef* table = m_pDatabase ? m_pDatabase->GetTableDef(kind) : nullptr;
    if (!table) return;
    CVaultFieldList ids;
    (void)table->GetFieldIdsByFlags(ids, kSentFieldFlag, 0);
    // An activity field can have up to three lists, numbered 0 to 2, while fields of other kinds
    // have only slot 0. The slot number goes out under TAG_DROPDOWN_FLAGS.
    const int slots = kind == KIND_ACTIVITY ? 3 : 1;
    for (int32_t id : ids) {
        CDalFieldDef* field = table->GetFieldDef(id);
        if (!field) continue;
        for (int slot = 0; slot < slots; ++slot) {
            CDalListItemArray list;
            // A list that is empty or can't be read produces no group at all.
            if (field->GetDropDownList(list, slot) != 0 || list.GetSize() == 0) continue;
            (void)m_output.BeginGroup(GRP_DROPDOWN);
            (void)m_output.OnItem(TaggedItem::Int(TAG_FIELD_ID, id));
            (void)m_output.OnItem(TaggedItem::Int(TAG_KIND, kind));
            (void)m_output.OnItem(TaggedItem::Int(TAG_DROPDOWN_FLAGS, slot));
            // Each entry gives a text item followed by its description, so the two lists of items
            // stay paired by position.
            for (int i = 0; i < list.GetSize(); ++i) {
                (void)PutText(m_output, TAG_DROPDOWN_TEXT, list[i].GetText());
                (void)PutText(m_output, TAG_DROPDOWN_DESC, list[i].GetDescription());
            }
            (void)m_output.EndGroup();
        }
    }
}

// Must be the last call, because the reader refuses a packet with bytes after its end item.
// Returns 0 if the output recorded an error at any point.
int CSyncPacketWriter::WriteEnd() {
    (void)m_output.OnItem(TaggedItem::Int(TAG_END, 0));
    return !m_output.HasError();
}

// Writes the record's group and, if its links changed, a second group with those changes. The
// second group doesn't name the record, so only its place directly after the record ties them
// together. A null record or a kind without a writer gives 0.
int CSyncPacketWriter::WriteRecord(CDalRecord* record, const CChangeCollector& changes) {
    CSyncRecordWriter* writer = record ? WriterOf(record->GetKind()) : nullptr;
    if (!writer) return 0;
    (void)writer->Write(*record, changes);
    const CIdLinkMap& links = changes.GetLinks();
    if (!links.IsEmpty()) {
        (void)m_output.BeginGroup(GRP_DELETIONS);
        // Each link change gets its own stamp item, even when the stamp repeats. The tag tells
        // whether the link was added or removed.
        for (POSITION pos = links.GetStartPosition(); pos;) {
            CVaultId id;
            CIdLinkChange change;
            links.GetNextAssoc(pos, id, change);
            (void)m_output.OnItem(TaggedItem::Stamp(TAG_STAMP, static_cast<int32_t>(change.stamp)));
            (void)PutText(m_output, change.added ? TAG_DROP_NOTICE_1 : TAG_DROP_NOTICE_0, id.GetText(),
                          CVaultId::LENGTH);
        }
        (void)m_output.EndGroup();
    }
    return 1;
}

// Every check comes before BeginGroup, so a refused call leaves no half-written group. An activity
// needs its occurrence, because its notice also carries the series and date; the other kinds send
// just the id.
int CSyncPacketWriter::WriteDeletion(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) {
    int tag = 0;
    switch (kind) {
        case KIND_CONTACT: tag = TAG_DELETED_CONTACT; break;
        case KIND_ACTIVITY: tag = TAG_DELETED_ACTIVITY; break;
        case KIND_HISTORY: tag = TAG_DELETED_HISTORY; break;
        case KIND_EMAIL: tag = TAG_DELETED_EMAIL; break;
        case KIND_GROUP: tag = TAG_DELETED_GROUP; break;
        default: return 0;
    }
    if (!id || (kind == KIND_ACTIVITY && !occurrence)) return 0;
    (void)m_output.BeginGroup(GRP_DELETIONS);
    (void)m_output.OnItem(TaggedItem::Stamp(TAG_STAMP, static_cast<int32_t>(stamp)));
    if (kind == KIND_ACTIVITY) {
        char notice[28];
        FormatActivityNotice(id, *occurrence, notice);
        (void)PutText(m_output, tag, notice, sizeof notice);
    } else {
        CVaultId record;
        record.SetKey(id);
        (void)PutText(m_output, tag, record.GetText(), CVaultId::LENGTH);
    }
    (void)m_output.EndGroup();
    return 1;
}

// Sends the same 28 bytes as the deletion of an activity, so only the tag tells the two apart.
// Other kinds are refused.
int CSyncPacketWriter::WriteOccurrence(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) {
    if (!id || kind != KIND_ACTIVITY || !occurrence) return 0;
    char notice[28];
    FormatActivityNotice(id, *occurrence, notice);
    (void)m_output.BeginGroup(GRP_DELETIONS);
    (void)m_output.OnItem(TaggedItem::Stamp(TAG_STAMP, static_cast<int32_t>(stamp)));
    (void)PutText(m_output, TAG_ACTIVITY_OCCURRENCE, notice, sizeof notice);
    (void)m_output.EndGroup();
    return 1;
}

// Writes a bare item with no group or stamp of its own, so what it belongs to depends on where the
// caller places the call. WriteContactLink works the same way with another tag.
int CSyncPacketWriter::WriteGroupLink(const char* id) {
    CVaultId contact;
    contact.SetKey(id);
    (void)PutText(m_output, TAG_LINK_GROUP_ID, contact.GetText(), CVaultId::LENGTH);
    return 1;
}

int CSyncPacketWriter::WriteContactLink(const char* id) {
    CVaultId contact;
    contact.SetKey(id);
    (void)PutText(m_output, TAG_LINK_CONTACT_ID, contact.GetText(), CVaultId::LENGTH);
    return 1;
}

int CSyncPacketWriter::WriteLinkedRecord(CDalRecord* record) {
    // The kind test also guarantees that WriterOf finds a writer and that this writer has an
    // identity group.
    if (!record || (record->GetKind() != KIND_CONTACT && record->GetKind() != KIND_GROUP)) return 0;
    return WriterOf(record->GetKind())->WriteIdentity(*record);
}

// ------------------------------------------------------------------ reader

CSyncPacketReader::CSyncPacketReader(CDalDatabase* database)
    : m_pDatabase(database), m_pSenderItems(std::make_shared<SenderItems>()) {}

BOOL CSyncPacketReader::Open(const char* path) {
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes)) {
        SetError(1);
        return FALSE;
    }
    return OpenBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Works on its own copy of the bytes, and a negative count is taken as empty. m_bWhole turns 1
// only after the header, the sender part and the rest of the stream have passed. If only the last
// check fails, the header and sender details can still be read.
BOOL CSyncPacketReader::OpenBytes(const void* bytes, int64_t count) {
    const BYTE* begin = static_cast<const BYTE*>(bytes);
    m_bytes.assign(begin, begin + (count > 0 ? count : 0));
    m_nPosition = 0;
    m_bWhole = 0;
    if (!CheckHeader() || !ReadSenderPart()) return FALSE;
    // A packet cut short or with bytes after its end item is refused before
    // anything of it can be applied.
    if (!CheckItemStreamWhole(m_bytes.data(), m_nPosition, static_cast<int64_t>(m_bytes.size()), STREAMCHECK_END_ITEM,
                              kDataGroupKinds, static_cast<int>(std::size(kDataGroupKinds)))) {
        SetError(SYNC_ERR_DAMAGED);
        return FALSE;
    }
    m_bWhole = 1;
    return TRUE;
}

// Returns 1 for any readable header, even from an unknown sender; the verdict on the sender and
// the packet's order is left in m_nResult.
int CSyncPacketReader::CheckHeader() {
    m_nResult = 0;
    m_strSenderUser.Empty();
    m_pSender = nullptr;
    CSyncPacketHeader header;
    const int64_t size = static_cast<int64_t>(m_bytes.size());
    // A packet of exactly the header's size is refused too, since at least one item byte must
    // follow.
    if (size <= kSyncDataOffset || !ParseSyncHeader(m_bytes.data(), size, header)) {
        SetError(2);
        return 0;
    }
    m_header = header;
    m_nPosition = kSyncDataOffset;
    int own = 0;
    CDalUser* sender = FindSenderUser(m_pDatabase, m_header, &own);
    const int32_t packet = m_header.m_nSendCounter;
    if (sender) {
        m_pSender = sender;
        m_strSenderUser = sender->GetName();
        CExchangeSyncState stored;
        (void)sender->GetSyncState(stored);  // it loaded when the sender was found
        m_nStoredLastReceived = stored.m_nLastReceived;
        // Computed in 64 bits so that the difference of two 32-bit counters can't overflow. With 7
        // stored as last received, packet 8 is in order, packet 10 leaves a gap, and packet 7
        // counts as already received unless it is marked as skipped.
        const int64_t ahead = int64_t{packet} - m_nStoredLastReceived;
        m_nResult = ahead == 1 ? SYNCRES_IN_ORDER : ahead > 0 ? SYNCRES_GAP : SYNCRES_ALREADY_RECEIVED;
        // A packet skipped with the host's yes that arrives late was never
        // received: it is the one expected.
        if (ahead <= 0 && stored.IsSkipped(packet)) m_nResult = SYNCRES_IN_ORDER;
    } else if (own) {
        m_nResult = SYNCRES_OWN_PACKET;
    } else if (packet == 1 && !(m_header.m_nFlags & SYNCFLAG_HAS_RECEIVED)) {
        // Only a first packet whose sender hasn't flagged receiving anything counts as a new
        // sender. Any other packet without a matching user falls to the unknown case below.
        m_nResult = SYNCRES_NEW_SENDER;
    } else {
        m_nResult = SYNCRES_UNKNOWN_SENDER;
    }
    return 1;
}

// Feeds the bytes after the header to the decoder until the sink has the whole sender part. The
// bytes used up to then give m_nPosition, where the data part begins.
BOOL CSyncPacketReader::ReadSenderPart() {
    CReceivedDefinitionList& sink = m_pSenderItems->definitions;
    sink.Reset();
    CItemStreamDecoder decoder(&sink);
    (void)decoder.SetStopOnRefusal(1);
    const int64_t size = static_cast<int64_t>(m_bytes.size());
    int64_t at = m_nPosition;
    decoder.SetBytesLeft(size - at);
    while (at < size && !sink.IsComplete()) {
        const int64_t left = size - at;
        // Decode takes an int count, so a larger remainder is handed over in pieces of at most
        // 1073741824 bytes.
        const int chunk = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
        const int used = decoder.Decode(m_bytes.data() + at, chunk);
        // Without progress the loop would never end. Leaving it here makes the incomplete sink
        // report the error below.
        if (used <= 0) break;
        at += used;
    }
    if (!sink.IsComplete()) {
        SetError(2);
        return FALSE;
    }
    m_nPosition = at;
    return TRUE;
}

// Gives 1 for a gap, the user's own packet, a new sender or an unknown one. Having no result yet,
// a packet in order and one already received give 0.
int CSyncPacketReader::NeedsDecision() const {
    return m_nResult == 0 || m_nResult == SYNCRES_IN_ORDER || m_nResult == SYNCRES_ALREADY_RECEIVED ? 0 : 1;
}

// An item that is absent or isn't text gives 0 and leaves out unchanged. A text item without
// characters counts as found and gives an empty string.
int CSyncPacketReader::GetSenderText(int tag, CString& out) const {
    TaggedItem item{};
    if (!m_pSenderItems->definitions.FindSenderItem(tag, item) || item.type != ITEM_TEXT) return 0;
    out = CString(item.text ? item.text : "", item.text ? item.length : 0);
    return 1;
}

int CSyncPacketReader::GetAddresseeKey(CString& out) const {
    return GetSenderText(TAG_SENDER_KEY2, out) || GetSenderText(TAG_SENDER_KEY, out);
}

int CSyncPacketReader::GetSenderName(CString& out) const { return GetSenderText(TAG_SENDER_NAME, out); }

void CSyncPacketReader::FormatMessage(CString& text, int stringId) const {
    (void)LoadModuleString(text, stringId);  // an unknown id leaves the text empty
    // The longest 32-bit number, -2147483648, needs 12 bytes with its terminator, so 16 are
    // enough.
    char number[16];
    (void)BedrockSubstitute(text, "$u", m_strSenderUser);
    std::snprintf(number, sizeof number, "%d", m_header.m_nSendCounter);
    (void)BedrockSubstitute(text, "$s", number);
    std::snprintf(number, sizeof number, "%d", m_nStoredLastReceived);
    (void)BedrockSubstitute(text, "$r", number);
}

// Links the packet to a user by storing a new sync state that carries just the header's first id,
// in its converted form. It refuses when a sender is already known, and sets the members only
// after the state was stored. m_nResult stays as CheckHeader left it, so NeedsDecision doesn't
// change.
int CSyncPacketReader::AttachSender(CDalUser* user) {
    if (m_pSender || !user) return 0;
    CSyncState state;
    state.m_syncId = m_header.m_syncId.Converted();
    if (user->SetSyncState(state) != 0) return 0;
    m_pSender = user;
    m_strSenderUser = user->GetName();
    return 1;
}

int CSyncPacketReader::CreateSender(const char* name) {
    CDalUsers* users = m_pDatabase ? m_pDatabase->GetUsers() : nullptr;
    // BeginEdit is tested last so that a missing name or user list never opens an edit. Once it
    // succeeds, the path below has to reach EndEdit.
    if (!users || !name || users->BeginEdit() < 0) return 0;
    CString text = name;
    if (CDalUser* added = FindOrAddUser(users, text, 0)) {
        // A data block that cannot be written leaves the defaults.
        (void)added->SetSecurityLevel(kPartnerUserLevel);
        (void)added->SetAccessFlags(SYNC_REMOTE);
    }
    (void)users->EndEdit(TRUE);  // a refused commit shows in the look-up below
    // The user is looked up afresh after the commit instead of reusing the pointer from the edit,
    // so a user that wasn't saved comes back as null and isn't attached.
    CDalUser* user = users->GetUser(text);
    return user ? AttachSender(user) : 0;
}
