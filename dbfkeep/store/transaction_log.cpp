// The transaction log's files and its writing side: create, open with the
// layout check, close, field maps, the pending field-change entry and appends.
#include "store/transaction_log.h"

#include <algorithm>
#include <cstring>

#include "store/encoding.h"
#include "win32/win32.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"
#include "xbase/sort.h"

namespace {

// The engine field list of the data file; SECONDARY's length is set per file.
std::vector<xbase::FieldSpec> LogFieldList(int secondaryLength) {
    // Create builds files from this list and CheckLayout compares against it, so a change of name,
    // type, length or order here makes Open refuse every log written before.
    return {
        {TLOG_FIELD_GROUP, 'C', 1, 0},
        {TLOG_FIELD_TYPE, 'C', 1, 0},
        {TLOG_FIELD_TIME, 'C', 4, 0},
        {TLOG_FIELD_UNIQUE_ID, 'C', TLOG_ID_LENGTH, 0},
        {TLOG_FIELD_SECONDARY, 'C', secondaryLength, 0},
    };
}

std::vector<xbase::TagSpec> LogTagList() {
    xbase::TagSpec tag;
    tag.name = TLOG_TAG_NAME;
    tag.key = TLOG_TAG_KEY;
    tag.filter = TLOG_TAG_FILTER;
    return {tag};
}

// Restores the engine's overwrite protection when the scope ends.
class OverwriteAllowed {
public:
    // The initialiser list reads the old setting before the body clears it. Scopes can therefore
    // nest: an inner one puts back false, and the outermost restores what the caller had.
    explicit OverwriteAllowed(xbase::Engine& engine) : m_engine(engine), m_bWas(engine.settings().protect_existing) {
        engine.settings().protect_existing = false;
    }
    ~OverwriteAllowed() { m_engine.settings().protect_existing = m_bWas; }

private:
    xbase::Engine& m_engine;
    bool m_bWas;
};

}  // namespace

// The pointer leads into the map object itself, so it must not outlive it, and a later SetMap for
// the group changes what it shows.
const std::vector<int>* CFieldPositionMaps::GetMap(int group) const {
    auto it = m_maps.find(group);
    return it == m_maps.end() ? nullptr : &it->second;
}

// A dropped field (-1) makes the answer false, while having no maps at all gives true. Only old
// positions are looked at: {0, 1, 2} is an identity even if the new layout has more fields.
bool CFieldPositionMaps::IsIdentity() const {
    for (const auto& [group, map] : m_maps) {
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] != static_cast<int>(i)) return false;
    }
    return true;
}

// The engine is borrowed, not owned. It has to outlive the log, because the destructor still
// closes files through it.
CTransactionLog::CTransactionLog(xbase::Engine& engine) : m_pEngine(&engine) {}

CTransactionLog::~CTransactionLog() { Close(); }

BOOL CTransactionLog::Create(const char* dataPath, const char* indexPath, int changeBits) {
    Close();
    int secondary = TLOG_DEFAULT_SECONDARY;
    int bits = TLOG_DEFAULT_BITS;
    if (changeBits > TLOG_DEFAULT_BITS) {
        // A partly used byte counts whole: 100 bits take (100 + 7) / 8 = 13 bytes.
        secondary = (changeBits + 7) / 8;
        bits = changeBits;
    }
    {
        // The braces limit the permission to replace files to the two creations; it has ended
        // before the fields are bound.
        OverwriteAllowed overwrite(*m_pEngine);
        m_data = xbase::DataFile::Create(*m_pEngine, dataPath, LogFieldList(secondary));
        if (m_data == nullptr) return FALSE;
        m_strDataPath = dataPath;
        if (!CreateIndexFile(indexPath)) {
            CloseFiles();
            return FALSE;
        }
    }
    // Binding comes after the index is made because it also selects the tag, and fails without
    // one.
    if (!BindFields()) {
        CloseFiles();
        return FALSE;
    }
    // The file's length is what binding read; the bit count is the one asked for.
    m_nBits = bits;
    m_pendingBitmap.assign(static_cast<size_t>(m_nSecondary), 0);
    return TRUE;
}

BOOL CTransactionLog::OpenDataFile(const char* dataPath) {
    m_data = xbase::DataFile::Open(*m_pEngine, dataPath);
    if (m_data == nullptr) return FALSE;
    m_strDataPath = dataPath;
    return TRUE;
}

BOOL CTransactionLog::OpenIndexFile(const char* indexPath) {
    // An index is opened on a data file, so OpenDataFile has to succeed first.
    if (m_data == nullptr) return FALSE;
    m_index = xbase::IndexFile::Open(*m_data, indexPath);
    if (m_index == nullptr) return FALSE;
    m_strIndexPath = indexPath;
    return TRUE;
}

BOOL CTransactionLog::CreateIndexFile(const char* indexPath) {
    if (m_data == nullptr) return FALSE;
    // The index is only ever built from the data: an old or damaged file in
    // its place goes first, so that nothing of it is read into the new one.
    DeleteFile(indexPath);
    m_index = xbase::IndexFile::Create(*m_data, indexPath, LogTagList());
    // A returned object alone does not count as success; a negative engine error discards it as
    // well. OpenRepairingIndex clears the error of its failed attempt before it comes here, so
    // that it is not taken for one of this creation.
    if (m_index == nullptr || m_pEngine->error() < 0) {
        m_index.reset();
        return FALSE;
    }
    m_strIndexPath = indexPath;
    return TRUE;
}

BOOL CTransactionLog::Open(const char* dataPath, const char* indexPath) {
    Close();
    if (!OpenDataFile(dataPath)) return FALSE;
    const xbase::Field* secondary = nullptr;
    for (const xbase::Field& f : m_data->Fields())
        if (f.name() == TLOG_FIELD_SECONDARY) secondary = &f;
    // The minimum length needs its own test, because CheckLayout takes SECONDARY's length from the
    // file and so accepts any. All this runs before the index is touched.
    if (secondary == nullptr || secondary->length() < TLOG_MIN_SECONDARY || !CheckLayout()) {
        CloseFiles();
        return FALSE;
    }
    if (!OpenIndexFile(indexPath) || !BindFields()) {
        CloseFiles();
        return FALSE;
    }
    m_pendingBitmap.assign(static_cast<size_t>(m_nSecondary), 0);
    return TRUE;
}

BOOL CTransactionLog::OpenRepairingIndex(const char* dataPath, const char* indexPath) {
    if (Open(dataPath, indexPath)) {
        std::string fault;
        // Only a pair that opens and whose index passes the check is used as it stands. Either
        // failure falls through to the rebuild below; the fault text is not used.
        if (m_index->Check(&fault) == 0) return TRUE;
    }
    Close();
    m_pEngine->ClearError();
    if (!OpenDataFile(dataPath)) return FALSE;
    int secondary = 0;
    for (const xbase::Field& f : m_data->Fields())
        if (f.name() == TLOG_FIELD_SECONDARY) secondary = f.length();
    // The entries are what matters: an index is only ever made from them.
    OverwriteAllowed overwrite(*m_pEngine);
    // The order matters: the layout is checked before CreateIndexFile deletes anything, so a data
    // file that is not a log does not cost its neighbour index. Binding comes last since it needs
    // the new tag.
    if (secondary < TLOG_MIN_SECONDARY || !CheckLayout() || !CreateIndexFile(indexPath) || !BindFields()) {
        CloseFiles();
        return FALSE;
    }
    m_pendingBitmap.assign(static_cast<size_t>(m_nSecondary), 0);
    return TRUE;
}

bool CTransactionLog::CheckLayout() {
    const std::vector<xbase::Field>& fields = m_data->Fields();
    int secondary = 0;
    for (const xbase::Field& f : fields)
        if (f.name() == TLOG_FIELD_SECONDARY) secondary = f.length();
    // The expected list is built with the file's own SECONDARY length, so that field is compared
    // by name, type and position only. A missing one gives length 0 and fails in the comparison.
    const std::vector<xbase::FieldSpec> expected = LogFieldList(secondary);
    if (fields.size() != expected.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name() != expected[i].name || fields[i].type() != expected[i].type ||
            fields[i].length() != expected[i].length)
            return false;
    }
    return true;
}

BOOL CTransactionLog::BindFields() {
    if (m_data == nullptr) return FALSE;
    m_fGroup = m_data->FieldByName(TLOG_FIELD_GROUP);
    m_fType = m_data->FieldByName(TLOG_FIELD_TYPE);
    m_fTime = m_data->FieldByName(TLOG_FIELD_TIME);
    m_fId = m_data->FieldByName(TLOG_FIELD_UNIQUE_ID);
    m_fSecondary = m_data->FieldByName(TLOG_FIELD_SECONDARY);
    if (!m_fGroup || !m_fType || !m_fTime || !m_fId || !m_fSecondary) return FALSE;
    if (m_fSecondary->length() < TLOG_MIN_SECONDARY) return FALSE;
    m_nSecondary = m_fSecondary->length();
    // The file stores only the byte length, so an opened log gets every bit that fits: 24 bytes
    // give 192, though Create sets 96 for the same file afterwards.
    m_nBits = m_nSecondary * 8;
    m_pendingBitmap.assign(static_cast<size_t>(m_nSecondary), 0);
    // Anything still pending is forgotten here without being written, so it must have been flushed
    // before the files are bound anew.
    m_nPendingBits = 0;
    m_secondary.assign(static_cast<size_t>(m_nSecondary), ' ');
    m_tag = m_index ? m_index->Select(TLOG_TAG_NAME) : nullptr;
    if (m_tag == nullptr) return FALSE;
    ResetReading();
    m_bMarking = false;
    m_bIndexClosed = false;
    return TRUE;
}

void CTransactionLog::CloseFiles() {
    // The tag comes from the index and the index was opened on the data file, so they are let go
    // in that order. The field pointers lead into the data file and are cleared with it. The paths
    // stay.
    m_tag = nullptr;
    if (m_index) {
        m_index->Close();
        m_index.reset();
    }
    if (m_data) {
        m_data->Close();
        m_data.reset();
    }
    m_fGroup = m_fType = m_fTime = m_fId = m_fSecondary = nullptr;
    ResetReading();
}

BOOL CTransactionLog::Close() {
    // Being closed already is harmless, which lets Create, Open and the destructor call this
    // without asking.
    if (m_data == nullptr) return FALSE;
    // Open batches end as written: their record changes were made.
    m_marks.clear();
    // With no open level left and the hold lifted, all held entries count as belonging to ended
    // batches, so Settle can write them.
    m_nHeldDone = m_held.size();
    m_bHold = false;
    (void)Settle();
    CloseFiles();
    m_bIndexClosed = false;
    return TRUE;
}

int CTransactionLog::CloseIndex() {
    (void)ApplyDeferredPurge();  // while the index still sees the deletions
    // From here AppendRaw stores records without flushing each one. The data file and its field
    // pointers stay valid, so appends go on until ReopenAndReindex.
    m_bIndexClosed = true;
    m_tag = nullptr;
    int rc = 0;
    if (m_index) {
        rc = m_index->Close();
        m_index.reset();
    }
    return rc;
}

BOOL CTransactionLog::ReopenAndReindex() {
    if (m_data == nullptr) return FALSE;
    if (m_bIndexClosed) {
        // The test below treats any nonzero engine error as a failed open, so an old one has to go
        // first. On failure m_bIndexClosed stays set and the call can be repeated.
        m_pEngine->ClearError();
        const bool opened = OpenIndexFile(m_strIndexPath.c_str());
        if (!opened || m_pEngine->error() != 0) {
            m_index.reset();
            return FALSE;
        }
        m_bIndexClosed = false;
    }
    if (m_index == nullptr) return FALSE;
    m_tag = m_index->Select(TLOG_TAG_NAME);
    if (m_tag == nullptr) return FALSE;
    // Records appended while the index was closed are unknown to it until this rebuild.
    return m_index->Reindex() == 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------- field maps

void CTransactionLog::SetFieldMap(int group, const std::vector<int32_t>& fieldIds) {
    // An empty list still creates a map, which differs from having none: FieldToBit then answers
    // -1 for every field instead of using the id as the bit.
    FieldMap& map = m_maps[group];
    map.ids = fieldIds;
    map.bits.clear();
    // emplace keeps the first position of a repeated id: with {7, 9, 7} field 7 is written as bit
    // 0, while bits 0 and 2 both read back as 7.
    for (size_t i = 0; i < fieldIds.size(); ++i) map.bits.emplace(fieldIds[i], static_cast<int>(i));
}

int CTransactionLog::FieldToBit(int group, int32_t fieldId) const {
    auto it = m_maps.find(group);
    // Without a map the id is the bit, unchecked; it may be negative or too large, so LogChange
    // tests the range.
    if (it == m_maps.end()) return fieldId;
    auto bit = it->second.bits.find(fieldId);
    return bit == it->second.bits.end() ? -1 : bit->second;
}

bool CTransactionLog::BitToField(int group, int bit, int32_t* fieldId) const {
    auto it = m_maps.find(group);
    if (it == m_maps.end()) {
        *fieldId = bit;
        return true;
    }
    if (bit < 0 || bit >= static_cast<int>(it->second.ids.size())) return false;
    *fieldId = it->second.ids[static_cast<size_t>(bit)];
    return true;
}

// ---------------------------------------------------------------- writing

void CTransactionLog::WriteRecordFields(int group, int rawType, uint32_t time, const char* recordId,
                                        const uint8_t* secondary, int secondaryLength) {
    m_data->Blank();
    uint8_t* p = m_data->FieldPtr(*m_fGroup);
    // Group 0, the markers, is stored as 'A' and group 4 as 'E'; DecodeCurrent subtracts 'A'
    // again.
    p[0] = static_cast<uint8_t>('A' + group);
    m_data->FieldPtr(*m_fType)[0] = static_cast<uint8_t>(rawType);
    BedrockPutLong(m_data->FieldPtr(*m_fTime), static_cast<LONG>(time));
    if (recordId != nullptr) {
        uint8_t* id = m_data->FieldPtr(*m_fId);
        // An id of the full 12 characters needs no terminator. A shorter one, or a null pointer,
        // leaves the rest of the field as Blank set it.
        const size_t n = strnlen(recordId, TLOG_ID_LENGTH);
        std::memcpy(id, recordId, n);
    }
    if (secondary != nullptr) {
        const int n = std::min(secondaryLength, m_nSecondary);
        std::memcpy(m_data->FieldPtr(*m_fSecondary), secondary, static_cast<size_t>(n));
    }
}

BOOL CTransactionLog::AppendRaw(int group, int rawType, uint32_t time, const char* recordId, const uint8_t* secondary,
                                int secondaryLength) {
    if (m_data == nullptr) return FALSE;
    xbase::DataFile& data = *m_data;
    if (m_bLogging && !m_marks.empty()) {
        // Inside a batch: kept in memory until the batch is written.
        xbase::RecordImage image = data.NewImage();
        // WriteRecordFields writes into whichever image is installed, so a separate one is put in
        // for the held entry. The previous one must be back before the bytes are moved out and the
        // local image ends.
        xbase::RecordImage* previous = data.Install(&image);
        WriteRecordFields(group, rawType, time, recordId, secondary, secondaryLength);
        data.Install(previous);
        m_held.push_back(std::move(image.bytes));
        return TRUE;
    }
    // Held entries were logged earlier and record order is the order of writing, so they go to the
    // file before this one.
    if (!WriteHeldFirst()) return FALSE;
    if (data.AppendStart() < 0) return FALSE;
    WriteRecordFields(group, rawType, time, recordId, secondary, secondaryLength);
    int rc = data.Append();
    if (rc == 0 && !m_bIndexClosed) {
        rc = data.Flush();
        if (rc == 0 && m_index) rc = m_index->Flush();
    }
    if (rc == 0) return TRUE;
    // The engine stores the record before it tells the index and flushes; a
    // record stored that way would be read as an entry the caller was told
    // failed, so it is taken back out (a deletion byte needs no new room).
    if (data.image().recno > 0) {
        data.Delete();
        data.Write();
    }
    return FALSE;
}

BOOL CTransactionLog::AppendEntry(int group, int type, CBedrockTime time, const char* recordId,
                                  const uint8_t* secondary) {
    // Type 3 becomes 13 within a session text; a type of 10 or more is already marked and passes
    // unchanged. A secondary that is not null must point to m_nSecondary bytes.
    const int rawType = (type < 10 && m_bMarking) ? type + 10 : type;
    return AppendRaw(group, rawType, time.GetValue(), recordId, secondary, m_nSecondary);
}

BOOL CTransactionLog::FlushPending() {
    if (m_nPendingBits <= 0) return TRUE;
    // The marking is decided now, not when the change was logged, so a pending entry has to be
    // written before m_bMarking changes. Called from LogChange inside a batch, this only adds to
    // the held entries.
    if (!AppendEntry(m_nPendingGroup, TLOG_TYPE_FIELDS, CBedrockTime(m_nPendingTime), m_szPendingId,
                     m_pendingBitmap.data()))
        return FALSE;  // kept, so that the next write tries it again
    std::fill(m_pendingBitmap.begin(), m_pendingBitmap.end(), 0);
    m_nPendingBits = 0;
    return TRUE;
}

BOOL CTransactionLog::WriteNumberMarker(int32_t number) {
    std::fill(m_secondary.begin(), m_secondary.end(), ' ');
    // The number takes the first four bytes of SECONDARY, where LastMarkerNumber reads it; the
    // rest stays blank.
    BedrockPutLong(m_secondary.data(), number);
    return AppendEntry(0, TLOG_TYPE_MARKER_NUMBER, BedrockGetCurrentTime(), nullptr, m_secondary.data());
}

bool CTransactionLog::DecodeCurrent(Record* out) const {
    const uint8_t* rec = m_data->Record();
    const uint8_t* group = rec + m_fGroup->offset();
    out->group = static_cast<int>(group[0]) - 'A';
    out->rawType = rec[m_fType->offset()];
    out->time = static_cast<uint32_t>(BedrockGetLong(rec + m_fTime->offset()));
    std::memcpy(out->id, rec + m_fId->offset(), TLOG_ID_LENGTH);
    out->id[TLOG_ID_LENGTH] = 0;
    out->secondary.assign(rec + m_fSecondary->offset(), rec + m_fSecondary->offset() + m_nSecondary);
    return true;
}

bool CTransactionLog::ReadRecord(int32_t recno, Record* out, bool* deleted) {
    // On failure *deleted and *out are left untouched, so the result has to be tested before
    // either is used.
    if (m_data == nullptr || m_data->Go(recno) != 0) return false;
    *deleted = m_data->Deleted() || m_data->DeletionByte() != ' ';
    return DecodeCurrent(out);
}

int32_t CTransactionLog::LastMarkerNumber() {
    if (m_data == nullptr) return 0;
    Record record;
    // Going backwards finds the latest marker first, as records stand in writing order. type()
    // drops the +10, so a marker stored as 12 counts too.
    for (int32_t r = m_data->RecordCount(); r >= 1; --r) {
        bool deleted = false;
        if (!ReadRecord(r, &record, &deleted) || deleted) continue;
        if (record.group == 0 && record.type() == TLOG_TYPE_MARKER_NUMBER)
            return BedrockGetLong(record.secondary.data());
    }
    return 0;
}

int CTransactionLog::LogChange(const CVaultLogEntry& entry) {
    const int code = entry.GetCode();
    const int group = code / 10;
    const int type = code % 10;
    // Code 43 is group 4, type 3. Division truncates toward zero, so -13 gives group -1 and is
    // refused here, while -5 gives group 0, type -5 and ends in the default case.
    if (group < 0) return DAL_BAD_LOG_ENTRY;
    if (m_data == nullptr) return DAL_ERROR;
    int bit = -1;
    if (type == TLOG_TYPE_FIELDS) {
        bit = FieldToBit(group, entry.GetFieldId());
        // A field without a usable bit is skipped with DAL_OK, before the pending entry is
        // touched. The range test also keeps the bitmap index below within bounds.
        if (bit < 0 || bit >= m_nBits) return DAL_OK;
    }
    const CVaultId& id = entry.GetRecordId();
    // The entry, and a pending one it makes written, go into an open batch.
    struct Logging {
        bool& flag;
        explicit Logging(bool& f) : flag(f) { flag = true; }
        ~Logging() { flag = false; }
    } logging(m_bLogging);
    if (m_nPendingBits > 0) {
        if (type == TLOG_TYPE_FIELDS && group == m_nPendingGroup && entry.GetTime().GetValue() == m_nPendingTime &&
            std::memcmp(id.GetText(), m_szPendingId, TLOG_ID_LENGTH) == 0) {
            // Changes to one record at the same time share an entry: bit 3 sets mask 8 in byte 0,
            // then bit 10 sets mask 4 in byte 1. A field changed twice is counted once.
            uint8_t& byte = m_pendingBitmap[static_cast<size_t>(bit / 8)];
            const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
            if ((byte & mask) == 0) ++m_nPendingBits;
            byte |= mask;
            return DAL_OK;
        }
        // The earlier change must reach the file before this one: when it
        // cannot, this one is not written either and the caller is told.
        if (!FlushPending()) return DAL_ERROR;
    }
    std::fill(m_secondary.begin(), m_secondary.end(), ' ');
    BOOL ok = TRUE;
    switch (type) {
        case 0:
        case 1: ok = AppendEntry(group, type, entry.GetTime(), id.GetText(), nullptr); break;
        case 2:
        case 6:
            if (group == 4) {
                CVaultId second;
                CBedrockDateTime dateTime;
                entry.GetIdAndTime(second, dateTime);
                std::string bytes(second.GetText(), TLOG_ID_LENGTH);
                // The date becomes one number, 5 March 2024 giving 20240305, and follows the 12
                // characters of the second id.
                bytes += EncodeInt6(dateTime.GetYear() * 10000 + dateTime.GetMonth() * 100 + dateTime.GetDay());
                bytes.resize(24, ' ');
                std::memcpy(m_secondary.data(), bytes.data(), std::min(bytes.size(), m_secondary.size()));
                ok = AppendEntry(group, type, entry.GetTime(), id.GetText(), m_secondary.data());
            } else {
                ok = AppendEntry(group, type, entry.GetTime(), id.GetText(), nullptr);
            }
            break;
        case TLOG_TYPE_FIELDS:
            // Nothing is written yet: DAL_OK means only that the change is remembered. A failure
            // to write it shows in a later call that flushes it.
            std::fill(m_pendingBitmap.begin(), m_pendingBitmap.end(), 0);
            m_pendingBitmap[static_cast<size_t>(bit / 8)] = static_cast<uint8_t>(1u << (bit % 8));
            m_nPendingBits = 1;
            std::memcpy(m_szPendingId, id.GetText(), TLOG_ID_LENGTH);
            m_szPendingId[TLOG_ID_LENGTH] = 0;
            m_nPendingGroup = group;
            m_nPendingTime = entry.GetTime().GetValue();
            return DAL_OK;
        case 4:
        case 5:
            // The 12 bytes always fit, because BindFields refuses a SECONDARY shorter than that.
            std::memcpy(m_secondary.data(), entry.GetId().GetText(), TLOG_ID_LENGTH);
            ok = AppendEntry(group, type, entry.GetTime(), id.GetText(), m_secondary.data());
            break;
        default:  // 7, 8, 9 and negative types are not logged
            return DAL_OK;
    }
    return ok ? DAL_OK : DAL_ERROR;
}
