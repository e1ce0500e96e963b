// Merge files: the writer from a database and the reader into another.
#include "exchange/merge_file.h"

#include <cstdio>
#include <cstring>

#include "exchange/exchange_helpers.h"
#include "exchange/exchange_session.h"
#include "exchange/module_texts.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "exchange/stream_check.h"
#include "strata/strata.h"

// Carries records between databases in one file: a signature, the definitions of five kinds, an
// end item, then the records as tagged items. The writer keeps its sink, encoder and scanner in
// one shared state; Create must come before AddRecord, and Close flushes what the scanner still
// holds. The reader loads the whole file, reads the definitions when it opens, and leaves
// m_nConsumed at the first record byte. Merge checks everything from there on, then decodes it
// through a marker-removing sink and a record builder into a session that applies the records.
// Sink and session share the reader's reassign flag.
int64_t MergeProgressStep(int64_t fileSize) {
    const int64_t step = fileSize / 100;
    // A file of 2,000,000 bytes updates every 20,000 bytes; one of 50 bytes would give 0 and gets
    // the minimum of 100.
    return step < 100 ? 100 : step;
}

int MergeProgressPercent(int64_t position, int64_t fileSize) {
    if (fileSize <= 0) return 0;
    if (position < 0x100000) return static_cast<int>(position * 100 / fileSize);
    // Below 100 bytes the hundredth taken on the next line would be 0, so this test prevents a
    // division by zero.
    if (fileSize < 100) return 100;
    // Dividing by a hundredth of the size avoids multiplying a large position: 1,048,576 of
    // 2,000,000 gives 1,048,576 / 20,000 = 52.
    return static_cast<int>(position / (fileSize / 100));
}

BOOL CFileItemSink::Open(const char* path) {
    ResetCancel();
    SetError(MERGE_ERR_FILE);  // stays when the file cannot be opened
    if (!CSyncFileOutput::Open(path)) return FALSE;
    ClearError();
    return TRUE;
}

// ------------------------------------------------------------ the writer

CMergeFileWriter::State::State(CDalDatabase* db) : database(db), encoder(&sink, 0) {
    // A state without a database has no scanner. Create tests the database and AddRecord the
    // scanner, so both answer 0 on such a writer.
    if (db) scanner = std::make_unique<CChangeScanner>(*db, &encoder);
}

CMergeFileWriter::State::~State() {
    if (open) (void)Close();
}

// Clearing the flag first makes a second call return 0 without touching the sink. The scanner is
// flushed before the file is closed because its pending items still go through the encoder into
// that sink.
int CMergeFileWriter::State::Close() {
    if (!open) return 0;
    open = 0;
    if (scanner) (void)scanner->FlushPending();  // as AddRecord
    return sink.CloseFile();
}

CMergeFileWriter::CMergeFileWriter() : m_pState(std::make_shared<State>(nullptr)) {}

CMergeFileWriter::CMergeFileWriter(CDalDatabase& database) : m_pState(std::make_shared<State>(&database)) {}

// The state goes with its last holder, and its destructor closes a file that is still open.
CMergeFileWriter::~CMergeFileWriter() = default;

int CMergeFileWriter::Create(const char* path) {
    State& s = *m_pState;
    if (!s.database || !s.sink.Open(path)) return 0;
    // A failed write shows as code 1 in the sink's state.
    (void)s.sink.WriteBytes(kMergeSignature, kMergeSignatureSize);
    // This order fixes the order of the tables in the file. The end item after the loop is what
    // ReadDefinitions waits for; without it the file is refused on opening.
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY})
        (void)WriteKindDefinition(&s.sink, *s.database, kind);  // a missing table has no definitions
    (void)s.sink.OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
    s.open = 1;
    return 1;
}

// The record's dynamic type picks the path: contacts, groups and activities go through the
// scanner, other records straight to the encoder.
int CMergeFileWriter::AddRecord(CDalRecord& record) {
    State& s = *m_pState;
    if (!s.scanner) return 0;
    // The scanner's answers tell only whether the record went; a failed
    // write shows in the sink.
    if (auto* contact = dynamic_cast<CContactRecord*>(&record))
        (void)s.scanner->SendContact(*contact);
    else if (auto* group = dynamic_cast<CGroupRecord*>(&record))
        (void)s.scanner->SendGroup(*group, 1);
    else if (auto* activity = dynamic_cast<CActivityRecord*>(&record))
        (void)s.scanner->SendActivity(*activity, 1);
    else
        (void)s.encoder.PutRecord(record);
    return 1;
}

int CMergeFileWriter::Close() { return m_pState->Close(); }

// ------------------------------------------------------------ the reader

namespace {

// The collected fields of a kind as the field-pair builder reads names.
class CCollectedNames : public CFieldNameSource {
public:
    // The ids are fetched once here, so positions stay stable while the pairs are built. The list
    // is held by reference and must outlive this object.
    CCollectedNames(const CReceivedDefinitionList& list, int kind) : m_list(list), m_nKind(kind) {
        (void)m_list.GetFieldIds(kind, m_ids);
    }
    int GetCount() override { return m_ids.GetSize(); }
    int GetFieldId(int position) override { return m_ids.GetAt(position); }
    int GetFieldName(int position, CString& out) override {
        const CFieldDesc* desc = m_list.GetFieldDesc(m_nKind, m_ids.GetAt(position));
        out = desc ? desc->name : CString();
        return desc ? 1 : 0;
    }

private:
    const CReceivedDefinitionList& m_list;
    int m_nKind;
    CVaultFieldList m_ids;
};

// Gives the index into the received and updated counts, or -1 for a kind outside slots 0 to 7;
// callers test for that before indexing.
int KindSlot(int kind) {
    const int index = KindIndex(kind);
    return index >= 0 && index < 8 ? index : -1;
}

// An activity's source with field 37 (scheduled for) the reassign user.
class CActivityUserOverride : public CRecordSource {
public:
    CActivityUserOverride(CRecordSource& source, const CVaultId& user) : m_source(source), m_user(user) {}
    // Answers 0 for the field it supplies itself, while GetId and CopyField answer 1 for theirs.
    // The two conventions must not be mixed up.
    int GetValue(int32_t fieldId, CVaultValue& out) override {
        if (fieldId != FLD_ACTIVITY_SCHEDULED_FOR) return m_source.GetValue(fieldId, out);
        out.SetId(m_user);
        return 0;
    }
    int GetInt(int32_t fieldId, long& out) override { return m_source.GetInt(fieldId, out); }
    int GetId(int32_t fieldId, CVaultId& out) override {
        if (fieldId != FLD_ACTIVITY_SCHEDULED_FOR) return m_source.GetId(fieldId, out);
        out = m_user;
        return 1;
    }
    int CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) override {
        if (sourceFieldId != FLD_ACTIVITY_SCHEDULED_FOR)
            return m_source.CopyField(sourceFieldId, record, targetFieldId);
        return record.SetField(targetFieldId, m_user) == 0 ? 1 : 0;
    }

private:
    CRecordSource& m_source;
    CVaultId m_user;
};

}  // namespace

// What the decoder of the record part feeds: the record builder, with the
// reassign marker taken out at top level.
class CMergeRecordSink : public CItemForwarder {
public:
    CMergeRecordSink(CItemSink* target, CMergeFileReader& reader) : CItemForwarder(target), m_reader(reader) {}
    int OnItem(const TaggedItem& item) override {
        // Only the tag counts, not the item's value. Answering 1 keeps the decoder going, since
        // ApplyRecords makes it stop on a refusal.
        if (!m_bInGroup && item.tag == TAG_REASSIGN_ACTIVITIES) {
            m_reader.m_bReassign = 1;
            return 1;
        }
        return CItemForwarder::OnItem(item);
    }
    int BeginGroup(int kind) override {
        m_bInGroup = 1;
        return CItemForwarder::BeginGroup(kind);
    }
    int EndGroup() override {
        m_bInGroup = 0;
        return CItemForwarder::EndGroup();
    }

private:
    CMergeFileReader& m_reader;
    int32_t m_bInGroup = 0;
};

// The session of a merge: a reassign marker covers the activities after it
// up to the first record of another kind.
class CMergeSession : public CExchangeSession {
public:
    CMergeSession(CDalDatabase* database, CMergeFileReader& reader) : CExchangeSession(database), m_reader(reader) {}
    using CExchangeSession::ReceiveRecord;
    int ReceiveRecord(CRecordSource& source, int kind, const CFieldStampMap* fieldStamps) override {
        if (kind == KIND_ACTIVITY && m_reader.m_bReassign) {
            // The wrapper lives only for this call and leaves the source itself unchanged.
            CActivityUserOverride reassigned(source, m_reader.m_reassignUser);
            return CExchangeSession::ReceiveRecord(reassigned, kind, fieldStamps);
        }
        // With a marker, two activities, a contact and a third activity, the contact clears the
        // flag here, so the third activity keeps its own user.
        m_reader.m_bReassign = 0;
        return CExchangeSession::ReceiveRecord(source, kind, fieldStamps);
    }

private:
    CMergeFileReader& m_reader;
};

CExchangeFileReader::CExchangeFileReader(CDalDatabase* database)
    : m_pDatabase(database), m_pDefinitions(std::make_shared<Definitions>()) {}

void CExchangeFileReader::SetBytes(std::vector<BYTE>&& bytes) {
    m_pBytes = std::make_shared<const std::vector<BYTE>>(std::move(bytes));
}

void CExchangeFileReader::ReleaseFile() {
    m_pBytes.reset();
    // A fresh list: a copy may still hold the old one.
    m_pDefinitions = std::make_shared<Definitions>();
}

int CExchangeFileReader::GetFieldName(int kind, int32_t id, CString& out) const {
    const CFieldDesc* desc = m_pDefinitions->list.GetFieldDesc(kind, id);
    out = desc && desc->hasName ? desc->name : CString();
    return desc && desc->hasName ? 1 : 0;
}

// The output is emptied first, so a reader without a database leaves no old pairs behind.
int CExchangeFileReader::BuildFieldMap(int kind, CFieldPairArray& out) const {
    out.RemoveAll();
    if (!m_pDatabase) return 0;
    CCollectedNames names(m_pDefinitions->list, kind);
    return BuildFieldPairs(m_pDatabase, kind, names, out);
}

// A file shorter than the signature fails without an error code; a long enough file with other
// bytes sets MERGE_ERR_SIGNATURE.
int CMergeFileReader::CheckSignature() {
    if (GetFileSize() < kMergeSignatureSize) return 0;
    if (std::memcmp(Bytes(), kMergeSignature, kMergeSignatureSize) != 0) {
        SetError(MERGE_ERR_SIGNATURE);
        return 0;
    }
    m_nConsumed = kMergeSignatureSize;
    return 1;
}

int CMergeFileReader::Open(const char* path) {
    ResetCancel();
    ClearError();
    (void)Close();
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes)) return 0;
    SetBytes(std::move(bytes));
    return ReadDefinitions();
}

int CMergeFileReader::OpenBytes(const void* bytes, int64_t count) {
    ResetCancel();
    ClearError();
    (void)Close();
    // This must precede the copy, which would otherwise build a range from a null pointer or a
    // negative length.
    if (!bytes || count < 0) return 0;
    const BYTE* begin = static_cast<const BYTE*>(bytes);
    SetBytes(std::vector<BYTE>(begin, begin + count));
    return ReadDefinitions();
}

int CMergeFileReader::ReadDefinitions() {
    m_nConsumed = 0;
    m_bOpen = 1;
    if (GetFileSize() == 0 || !CheckSignature()) {
        (void)Close();
        return 0;
    }
    m_pDefinitions = std::make_shared<Definitions>();
    CReceivedDefinitionList& definitions = m_pDefinitions->list;
    CItemStreamDecoder decoder(&definitions);
    const int64_t size = GetFileSize();
    decoder.SetBytesLeft(size - m_nConsumed);
    while (m_nConsumed < size) {
        const int64_t left = size - m_nConsumed;
        // Decode takes an int count, so more than 1 GiB is offered in pieces.
        const int chunk = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
        const int used = decoder.Decode(Bytes() + m_nConsumed, chunk);
        if (used <= 0) break;
        m_nConsumed += used;
        // From here m_nConsumed marks the start of the record part. ApplyRecords and Merge count
        // from it without moving it, so both can run after one Open.
        if (definitions.IsComplete()) return 1;
    }
    (void)Close();
    return 0;
}

// Only contacts and groups take a map from the caller; other kinds are ignored. Open and Close
// leave the map set, so it also serves a file opened later.
void CMergeFileReader::SetFieldMap(int kind, const CFieldPairArray& pairs) {
    const int slot = kind == KIND_CONTACT ? 0 : kind == KIND_GROUP ? 1 : -1;
    if (slot < 0) return;
    m_maps[slot] = pairs;
    m_bHasMap[slot] = 1;
}

int CMergeFileReader::GetReceivedCount(int kind) const {
    const int slot = KindSlot(kind);
    return slot < 0 ? 0 : m_received[slot];
}

int CMergeFileReader::GetUpdatedCount(int kind) const {
    const int slot = KindSlot(kind);
    return slot < 0 ? 0 : m_updated[slot];
}

int CMergeFileReader::Merge() {
    if (!m_bOpen || !m_pDatabase) return 0;
    // The whole record part is checked before its first record is applied:
    // a file cut short (inside an item or a record) applies nothing. A cut
    // between two records is the one damage the format cannot show.
    if (!CheckItemStreamWhole(Bytes(), m_nConsumed, GetFileSize(), STREAMCHECK_TO_END)) {
        SetError(MERGE_ERR_DAMAGED);
        // Counts of an earlier merge must not pass for results of this refused one.
        for (int32_t& n : m_received) n = 0;
        for (int32_t& n : m_updated) n = 0;
        return 0;
    }
    CMergeSession session(m_pDatabase, *this);
    // A map given by the caller wins; otherwise the fields are paired through the names collected
    // from the file.
    for (int slot = 0; slot < 2; ++slot) {
        const int kind = slot == 0 ? KIND_CONTACT : KIND_GROUP;
        CFieldPairArray pairs;
        if (m_bHasMap[slot])
            pairs = m_maps[slot];
        else
            (void)BuildFieldMap(kind, pairs);
        (void)session.SetFieldMap(kind, pairs);
    }
    int result;
    {
        CProgressScope scope(m_pDatabase);
        (void)session.BeginReceive();  // without a change log the records still go in
        CItemRecordReader builder(session);
        CMergeRecordSink sink(&builder, *this);
        result = ApplyRecords(sink);
        session.EndReceive(nullptr);
    }
    // A marker covers nothing beyond its own run.
    m_bReassign = 0;
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY}) {
        const int slot = KindSlot(kind);
        if (slot < 0) continue;
        // The counts are taken over even when the run failed or was cancelled, so they tell what
        // the session received until then.
        m_received[slot] = session.GetReceivedCount(kind);
        m_updated[slot] = session.GetUpdatedCount(kind);
    }
    return result;
}

// Works with any sink and needs no database, so the record part can also be decoded without
// merging it.
int CMergeFileReader::ApplyRecords(CItemSink& sink) {
    const int64_t size = GetFileSize();
    if (!m_bOpen || size - m_nConsumed < 0) return 0;
    CItemStreamDecoder decoder(&sink);
    (void)decoder.SetStopOnRefusal(1);
    decoder.SetBytesLeft(size - m_nConsumed);
    CBedrockProgress progress;
    (void)progress.Create(0, 100);  // without a dialog the run still goes on
    progress.SetText(LoadModuleString(IDS_EXCHANGE_MERGING));
    const int64_t step = MergeProgressStep(size);
    int64_t at = m_nConsumed;
    int64_t sinceUpdate = 0;
    int result = 1;
    while (at < size) {
        if (g_bedrockCancel) break;
        const int64_t left = size - at;
        const int chunk = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
        const int used = decoder.Decode(Bytes() + at, chunk);
        if (used <= 0) break;
        at += used;
        sinceUpdate += used;
        if (sinceUpdate >= step) {
            // A zero answer from the progress display becomes a cancel, which the test at the top
            // of the loop sees before the next piece is decoded.
            if (!progress.SetPos(MergeProgressPercent(at, size))) g_bedrockCancel = 1;
            sinceUpdate = 0;
        }
    }
    progress.Destroy();
    // Bad bytes fail the run, and so do bytes that end inside an item; a
    // refusal (stopped) and a cancel end it as done.
    if (decoder.GetState() == CItemStreamDecoder::STATE_FAILED) result = 0;
    if (at >= size && !decoder.IsIdle() && decoder.GetState() != CItemStreamDecoder::STATE_STOPPED) result = 0;
    return result;
}

int CMergeFileReader::Close() {
    m_bOpen = 0;
    ReleaseFile();
    return 1;
}
