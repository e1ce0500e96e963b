/*
 * Moves a cursor over the records of a shared data file and turns their fixed-width texts into
 * typed values and back. A cursor owns a record image, which BeginAccess installs in the shared
 * file handle and EndAccess takes out again, so that work through the handle acts on this cursor's
 * bytes. MoveTo loads a whole record, while GoToRecords may let MoveToPart copy chosen columns; a
 * need for more goes through ReadWholeRecord. Field writes need an edit or append state, and new
 * blobs stay pending until then abandoned or taken over.
 */
#include "tables/cursor.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/blob_store.h"
#include "store/encoding.h"
#include "store/field_def.h"
#include "store/lock_manager.h"
#include "store/schema.h"
#include "store/status.h"
#include "tables/text_search.h"
#include "win32/win32.h"

// ------------------------------------------------------------------ stored texts

int DbfReadDecimal(std::string_view text) {
    // Reads leading spaces, one optional sign and then digits up to the first other character: "
    // -12x" gives -12, and a text without digits gives 0.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Texts come from shared files: a run of digits never overflows.
        if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    // The loop adds no digit once the value has passed INT_MAX, so it fits 64 bits and is cut
    // here: "99999999999" stops at 9999999999 and comes back as 2147483647.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

LONG DbfBlobIdFromText(std::string_view text) {
    // There are three kinds of answer: a positive id, 0 for a field without a blob, and -1 for a
    // text that cannot be an id. Callers tell the last two apart to report damage. Characters
    // after the sixth are ignored.
    if (text.size() < 6) return -1;
    text = text.substr(0, 6);
    if (text == EMPTY_BLOB_TEXT) return 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Codes 32 to 95 are the 64 characters accepted in an id; anything else is refused before
        // decoding.
        if (u < 32 || u > 95) return -1;
    }
    const LONG id = DecodeInt6(text);
    return id > 0 ? id : -1;
}

namespace {

std::string_view TrimBlanks(std::string_view text) {
    // Zero bytes count as blanks as well as spaces, tabs and line ends. The result is a view into
    // the caller's bytes, not a copy, so it lives no longer than they do.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    // A stored text is mostly padded with spaces: eight at a time first.
    static constexpr char kSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (text.size() >= 8 && std::memcmp(text.data() + text.size() - 8, kSpaces, 8) == 0) text.remove_suffix(8);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A fixed column of a date text; false when the text does not reach it.
bool Column(std::string_view text, size_t from, size_t length, int* out) {
    // A column must be there in full. A date cut to seven characters fails at the day instead of
    // giving a one-digit day.
    if (from + length > text.size()) return false;
    *out = DbfReadDecimal(text.substr(from, length));
    return true;
}

}  // namespace

CBedrockDateTime DbfParseDateTimeText(std::string_view stored, uint32_t type) {
    const std::string_view text = TrimBlanks(stored);
    if (text.empty()) return CBedrockDateTime();
    int year = 1, month = 1, day = 1, hour = 0, minute = 0;
    bool ok = true;
    // A time has no date columns, so its hour starts at column 0 and the date stays at year 1,
    // month 1, day 1.
    if (type == DBF_TYPE_TIME_ONLY) {
        ok = Column(text, 0, 2, &hour) && Column(text, 2, 2, &minute);
    } else {
        // "202403151430" is taken apart as 2024, 03, 15, 14 and 30. A date-only field stops after
        // the day, and characters behind it are not looked at.
        ok = Column(text, 0, 4, &year) && Column(text, 4, 2, &month) && Column(text, 6, 2, &day);
        if (ok && type != DBF_TYPE_DATE_ONLY) ok = Column(text, 8, 2, &hour) && Column(text, 10, 2, &minute);
    }
    // Other machines write these texts: parts that no date or time can have
    // give the empty value rather than a date nobody stored.
    if (!ok || year < 0 || month < 0 || month > 12 || day < 0 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59) {
        return CBedrockDateTime();
    }
    return CBedrockDateTime(year, month, day, hour, minute, 0);
}

bool DbfIsStorableDateTime(const CBedrockDateTime& value, uint32_t type) {
    const LONG date = value.GetDate();
    if (date == 0) return true;  // the empty value
    if (type != DBF_TYPE_TIME_ONLY) {
        const int year = value.GetYear(), month = value.GetMonth(), day = value.GetDay();
        static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The month is tested before it indexes kDays, which keeps the index within 0 to 11.
        // February is given 29 days here, and the leap year test below takes the 29th away again
        // where needed.
        if (date < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
        // 2000 is a leap year because 400 divides it; 1900 is not, so February 29 of 1900 is
        // refused.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (month == 2 && day == 29 && !leap) return false;
    }
    if (type != DBF_TYPE_DATE_ONLY) {
        const LONG seconds = value.GetTime();
        // The value -1 means that no time is set, which is allowed and is written as 00:00.
        // Otherwise seconds must lie in 0 to 86399.
        if (seconds != -1 && (seconds < 0 || seconds >= 24 * 3600)) return false;
    }
    return true;
}

std::string DbfFormatDateTimeText(const CBedrockDateTime& value, uint32_t type) {
    const LONG date = value.GetDate();
    const LONG seconds = value.GetTime();
    // The empty value becomes blanks of the type's full text width: 8 for a date, 4 for a time, 12
    // for both. DbfParseDateTimeText reads such blanks back as empty.
    if (date == 0) return std::string(type == DBF_TYPE_DATE_ONLY ? 8 : type == DBF_TYPE_TIME_ONLY ? 4 : 12, ' ');
    // The date is one number, year, month and day in decimal places: 20240315 / 10000 is 2024,
    // 20240315 / 100 % 100 is 3 and 20240315 % 100 is 15. Month and day use the absolute value,
    // since the remainder of a negative number would be negative.
    const int absDate = date < 0 ? -date : date;
    const int hour = seconds == -1 ? 0 : seconds / 3600;
    // 52200 seconds give 14 hours and 870 % 60 = 30 minutes. Seconds within the minute are
    // dropped, as the stored text has no place for them.
    const int minute = seconds == -1 ? 0 : (seconds / 60) % 60;
    char text[64];
    if (type == DBF_TYPE_DATE_ONLY) {
        std::snprintf(text, sizeof text, "%4.4d%2.2d%2.2d", date / 10000, absDate / 100 % 100, absDate % 100);
    } else if (type == DBF_TYPE_TIME_ONLY) {
        std::snprintf(text, sizeof text, "%2.2d%2.2d", hour, minute);
    } else {
        std::snprintf(text, sizeof text, "%4.4d%2.2d%2.2d%2.2d%2.2d", date / 10000, absDate / 100 % 100, absDate % 100,
                      hour, minute);
    }
    return text;
}

// ------------------------------------------------------------------ access

void CDbfCursor::BeginAccess() {
    // Anything but a read of a field the row holds sees the whole record.
    if (m_pRowColumns != nullptr && m_nAccessDepth == 0 && !m_bReadFromRow) (void)ReadWholeRecord();
    // Accesses nest: a method that holds one may call others that open their own. Just the
    // outermost installs the image, and EndAccess takes it out when the count is back at 0.
    if (++m_nAccessDepth != 1) return;
    xbase::DataFile* file = File();
    // The file is remembered so that EndAccess restores the same handle, even if the slot holds
    // another one by then.
    m_pInstalledIn = file;
    if (file == nullptr) return;
    // A file reopened with another layout gets a record image of its width.
    const size_t width = static_cast<size_t>(file->RecordWidth()) + 1;
    if (m_image.bytes.size() != width) {
        // One byte more than the record: the last one stays 0 and ends the text of the record.
        m_image.bytes.assign(width, ' ');
        m_image.bytes[width - 1] = 0;
    }
    m_pSavedImage = file->Install(&m_image);
}

int CDbfCursor::EndAccess(int status) {
    // A call without an open access passes the status through and changes nothing, so the count
    // cannot go below 0.
    if (m_nAccessDepth == 0) return status;
    if (--m_nAccessDepth == 0 && m_pInstalledIn != nullptr) {
        m_pInstalledIn->Install(m_pSavedImage);
        m_pInstalledIn = nullptr;
        m_pSavedImage = nullptr;
    }
    return status;
}

// ------------------------------------------------------------------ construction

CDbfCursor::CDbfCursor() = default;

CDbfCursor::CDbfCursor(CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot, CDbfSchema* schema,
                       CDbfRecordNotify* tableList) {
    Attach(dataSlot, indexSlot, schema, tableList);
    m_nState = CURSOR_STATE_NO_RECORD;
    m_nStatus = CURSOR_STATUS_NONE;
    m_nRecordNumber = -1;
    m_image.loaded = -1;
    if (xbase::DataFile* file = File()) {
        m_image = file->NewImage();
        // The new image replaced the mark set above, so it is set again: no stored record is
        // loaded yet.
        m_image.loaded = -1;
    }
}

void CDbfCursor::Attach(CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot, CDbfSchema* schema,
                        CDbfRecordNotify* tableList) {
    m_pDataSlot = dataSlot;
    m_pIndexSlot = indexSlot;
    m_pSchema = schema;
    m_pTableList = tableList;
    // The result is null when there is no schema or its services are of another type. Blob and
    // lock work then finds no store or lock manager, and the methods below check for that.
    m_pServices = schema != nullptr ? dynamic_cast<CDbfTableServices*>(schema->GetServices()) : nullptr;
    LookUpDeletedTag();
}

CDbfCursor::~CDbfCursor() {
    // An edit abandoned by destroying its cursor leaves no stray blob.
    DeletePendingBlobs();
    ReleaseHeldLock();
    // Never leave the shared handle pointing at this cursor's record.
    // Hands back the status it is given, 0 here.
    while (m_nAccessDepth > 0) (void)EndAccess(0);
}

xbase::Tag* CDbfCursor::FindTag(const char* name) const {
    xbase::IndexFile* index = Index();
    if (index == nullptr) return nullptr;
    xbase::Settings& settings = index->engine().settings();
    // The setting belongs to the engine, which other users of the index share, so it is switched
    // off for this one lookup and put back directly after it.
    const bool saved = settings.missing_tag_is_error;
    settings.missing_tag_is_error = false;
    xbase::Tag* tag = index->TagByName(name);
    settings.missing_tag_is_error = saved;
    // A missing tag is an ordinary answer here; its error must not stay behind in the engine for a
    // later operation to find.
    if (tag == nullptr) index->engine().ClearError();
    return tag;
}

void CDbfCursor::LookUpDeletedTag() { m_bHasDeletedTag = FindTag(DBF_TAG_DELETED) != nullptr; }

void CDbfCursor::Reset() {
    // Dropped before the access opens, since BeginAccess would otherwise read the whole record
    // just to have it blanked.
    m_pRowColumns.reset();  // blanked whole
    Access access(*this);
    if (xbase::DataFile* file = File()) file->Blank();
}

void CDbfCursor::CopyFrom(const CDbfCursor& other) {
    // This cursor's own edit is wound up before Attach replaces the services, because its blobs
    // and its lock were obtained through the old ones. The other cursor's pending blobs are not
    // copied: both cursors would otherwise delete the same ids.
    DeletePendingBlobs();
    ReleaseHeldLock();
    // Hands back the status it is given, 0 here.
    while (m_nAccessDepth > 0) (void)EndAccess(0);
    Attach(other.m_pDataSlot, other.m_pIndexSlot, other.m_pSchema, other.m_pTableList);
    m_image = other.m_image;
    m_pRowColumns = other.m_pRowColumns;
    m_bHasSnapshot = other.m_bHasSnapshot;
    m_snapshot = other.m_snapshot;
    m_nSnapshotSwapped = 0;
    m_nState = other.m_nState;
    m_nStatus = other.m_nStatus;
    m_nLockPrompt = other.m_nLockPrompt;
    m_nRecordNumber = other.m_nRecordNumber;
    m_nAccessAtEdit = other.m_nAccessAtEdit;
    m_nAccessDepth = 0;
    // A copy of an edit holds the edit's lock in its own right, so that either
    // may end without taking the lock from the other.
    if (other.m_nHeldLock != 0) {
        CLockManager* locks = m_pServices != nullptr ? m_pServices->lockManager : nullptr;
        if (locks != nullptr && CDbfRecordLocks::Acquire(*locks, TableIndex(), other.m_nHeldLock, 0) == DAL_OK)
            m_nHeldLock = other.m_nHeldLock;
    }
}

int CDbfCursor::TableIndex() const { return m_pSchema != nullptr ? m_pSchema->GetTableIndex() : -1; }

CBlobStore* CDbfCursor::Blobs() const { return m_pServices != nullptr ? m_pServices->OpenBlobStore() : nullptr; }

LONG CDbfCursor::GetPendingBlob(int32_t fieldId) const {
    // Zero can stand for "none pending" because SetFieldValue treats an id of 0 from the store as
    // a failure and does not keep it.
    auto it = m_pendingBlobs.find(fieldId);
    return it == m_pendingBlobs.end() ? 0 : it->second;
}

void CDbfCursor::DeletePendingBlobs() {
    // Moves call this each time, so a cursor without blobs returns before Blobs() is asked to open
    // the store.
    if (m_pendingBlobs.empty() && m_unwrittenBlobs.empty()) return;
    if (CBlobStore* store = Blobs()) {
        for (const auto& [field, id] : m_pendingBlobs) store->Delete(id);
        for (LONG id : m_unwrittenBlobs) store->Delete(id);
        // A blob that cannot be deleted is not reported; the error is cleared so that the next
        // blob operation does not take it for its own.
        store->ClearError();
    }
    m_pendingBlobs.clear();
    m_unwrittenBlobs.clear();
}

// ------------------------------------------------------------------ positioning

namespace {
// The innermost scope of this thread; the scopes are chained through m_pOuter. Another thread has
// a chain of its own.
thread_local CDbfKnownCount* t_pInnermostCount = nullptr;
}  // namespace

CDbfKnownCount::CDbfKnownCount(CDbfDataSlot* dataSlot) {
    xbase::DataFile* file = dataSlot != nullptr ? dataSlot->get() : nullptr;
    // A scope without a file stays out of the chain, and the destructor recognises it by the same
    // null pointer. Scopes must end in the reverse order of their making, as local objects do, or
    // the chain would point at a dead one.
    if (file == nullptr) return;
    m_pFile = file;
    m_pOuter = t_pInnermostCount;
    t_pInnermostCount = this;
}

CDbfKnownCount::~CDbfKnownCount() {
    if (m_pFile != nullptr) t_pInnermostCount = m_pOuter;
}

int32_t CDbfKnownCount::Of(const xbase::DataFile* file) {
    for (CDbfKnownCount* scope = t_pInnermostCount; scope != nullptr; scope = scope->m_pOuter) {
        if (scope->m_pFile != file) continue;
        // The count is read at the first question and kept for the life of the scope, so a run of
        // moves does not go back to the file for it.
        if (scope->m_nCount < 0) scope->m_nCount = scope->m_pFile->RecordCount();
        return scope->m_nCount;
    }
    // No scope covers this file. Since -1 is below any valid record number, the comparison in
    // MoveTo then goes on to ask the file itself.
    return -1;
}

int CDbfCursor::GoToRecord(int32_t recordNumber, int lock) { return MoveTo(recordNumber, lock, nullptr); }

void CDbfCursor::GoToRecords(std::vector<RecordLoad>& loads, std::vector<uint8_t>& buffer,
                             const std::shared_ptr<const CDbfRowColumns>& columns) {
    // Sorting brings neighbours together so that they can share a read. The caller's list stays in
    // this order, so results must be matched by cursor or record number, not by the old position.
    std::sort(loads.begin(), loads.end(),
              [](const RecordLoad& a, const RecordLoad& b) { return a.recordNumber < b.recordNumber; });
    xbase::DataFile* file = loads.empty() || loads.front().cursor == nullptr ? nullptr : loads.front().cursor->File();
    const size_t width = file != nullptr ? static_cast<size_t>(file->RecordWidth()) : 0;
    // Records up to a page apart share a read (the bytes between are read and
    // passed over); a read stays within the buffer's bound.
    constexpr size_t kGapBytes = 4096;
    constexpr size_t kMaxReadBytes = 256 * 1024;
    // With records of 200 bytes, gap is 4096 / 200 = 20 and most is 262144 / 200 = 1310. Records
    // 100 and 121 may then share a read, 100 and 122 may not. A record wider than the bound still
    // gets a run of one.
    const int32_t gap = width > 0 ? static_cast<int32_t>(kGapBytes / width) : 0;
    const int32_t most = width > 0 ? static_cast<int32_t>(std::max<size_t>(1, kMaxReadBytes / width)) : 1;
    size_t i = 0;
    while (i < loads.size()) {
        size_t end = i + 1;
        const int32_t first = loads[i].recordNumber;
        bool shared = file != nullptr && first > 0 && loads[i].cursor->File() == file;
        while (shared && end < loads.size() && loads[end].cursor != nullptr && loads[end].cursor->File() == file &&
               loads[end].recordNumber - loads[end - 1].recordNumber <= gap + 1 &&
               loads[end].recordNumber - first < most)
            ++end;
        // A run the mapping holds, copied in parts: only the rows' ranges.
        if (columns != nullptr && file != nullptr && first > 0 && columns->width == width + 1) {
            const int32_t count = loads[end - 1].recordNumber - first + 1;
            int32_t mapped = 0;
            const uint8_t* stored = file->MappedRecords(first, count, &mapped);
            // The mapping must hold the whole run; a shorter one is left to the ordinary read
            // below.
            if (stored != nullptr && mapped == count) {
                // Two passes: the first asks the processor to fetch the ranges of all rows in the
                // run, and the second copies them, by which time the first rows may already be in
                // the cache.
                for (size_t k = i; k < end; ++k) {
                    const uint8_t* at = stored + static_cast<size_t>(loads[k].recordNumber - first) * width;
                    for (const auto& [offset, length] : columns->ranges) __builtin_prefetch(at + offset);
                }
                for (size_t k = i; k < end; ++k) {
                    RecordLoad& load = loads[k];
                    const uint8_t* at = stored + static_cast<size_t>(load.recordNumber - first) * width;
                    load.status = load.cursor->MoveToPart(load.recordNumber, at, columns);
                }
                i = end;
                continue;
            }
        }
        bool read = false;
        // A run of one gains nothing from the buffer, so MoveTo reads it directly.
        if (end - i > 1) {
            const int32_t count = loads[end - 1].recordNumber - first + 1;
            buffer.resize(static_cast<size_t>(count) * width);
            // Kept so that a failed shared read leaves no trace: the single reads that follow set
            // errors of their own.
            const int before = file->engine().error();
            read = file->ReadRecords(first, count, buffer.data()) == 0;
            // A run that cannot be read whole (a record past the end, an error)
            // is taken record by record, each with its own answer.
            if (!read) file->engine().SetError(before);
        }
        for (size_t k = i; k < end; ++k) {
            RecordLoad& load = loads[k];
            if (load.cursor == nullptr) {
                load.status = DAL_ERROR;
                continue;
            }
            const uint8_t* bytes =
                read ? buffer.data() + static_cast<size_t>(load.recordNumber - first) * width : nullptr;
            // In a run that starts at record 100 with 200-byte records, record 103 lies at byte
            // 600 of the buffer. A null pointer makes MoveTo read the record itself.
            load.status = load.cursor->MoveTo(load.recordNumber, 0, bytes);
        }
        i = end;
    }
}

int CDbfCursor::MoveTo(int32_t recordNumber, int lock, const uint8_t* bytes) {
    xbase::DataFile* file = File();
    if (file == nullptr) return DAL_ERROR;
    // Here -1 asks for the current record again; 0 and lower numbers name no record.
    if (recordNumber == 0 || recordNumber < -1) return DAL_NO_RECORD;
    // A record within the count this handle knows needs no look at the header:
    // records go only by a zap or a pack, which cut the file, and a read past
    // its end looks at the count again below.
    if (recordNumber > file->KnownRecordCount() && recordNumber > CDbfKnownCount::Of(file) &&
        recordNumber > file->RecordCount())
        return DAL_NO_RECORD;
    // Going to the record under edit keeps the edit. A fresh read would overwrite the changes in
    // the image.
    if (recordNumber == m_nRecordNumber && (m_nState & (CURSOR_STATE_APPENDING | CURSOR_STATE_EDITING)) != 0)
        return DAL_OK;
    if (recordNumber == -1 && m_nRecordNumber <= 0) return DAL_NO_RECORD;
    if (recordNumber > 0) m_nRecordNumber = recordNumber;
    // The blobs of an edit that is being left belong to no stored record, so they go before the
    // image is replaced.
    DeletePendingBlobs();
    // A move abandons an edit, and this cursor's hold on its lock with it (a
    // copy that carries the edit on holds the lock in its own right).
    if ((m_nState & (CURSOR_STATE_APPENDING | CURSOR_STATE_EDITING)) != 0) ReleaseHeldLock();
    m_pRowColumns.reset();  // the whole record comes in now

    bool locked = false;
    if (lock) {
        // The lock is taken before the read, so the bytes loaded below are those that stand while
        // it is held.
        if (int status = LockCurrent(m_nRecordNumber, m_nLockPrompt); status != DAL_OK) return status;
        locked = true;
    }
    // Opened after m_pRowColumns was dropped; otherwise BeginAccess would read the record once
    // more before this read.
    Access access(*this);
    file->ClearChanged();
    const int rc = bytes != nullptr ? file->GoRead(m_nRecordNumber, bytes) : file->Go(m_nRecordNumber);
    if (rc != 0) {
        // Only the lock this call took goes back.
        if (locked) ReleaseHeldLock();
        // Another process's zap or pack took the record away.
        const int error = file->engine().error();
        if (m_nRecordNumber > file->RecordCount()) return DAL_NO_RECORD;
        file->engine().SetError(error);  // the read's failure, not the count's
        return MapEngineError(rc);
    }
    m_nState = CURSOR_STATE_POSITIONED;
    m_nStatus = CURSOR_STATUS_STORED;
    m_nAccessAtEdit = 0;
    return DAL_OK;
}

bool CDbfRowColumns::Covers(uint32_t offset, uint32_t length) const {
    // The sum is made in 64 bits, since two large 32-bit values could wrap round and seem to fit.
    const uint64_t end = uint64_t{offset} + length;
    // One range must hold the whole field. Fields that touch still pass, because ColumnsOf has
    // merged their ranges into one.
    for (const auto& [start, count] : ranges)
        if (start <= offset && end <= uint64_t{start} + count) return true;
    return false;
}

std::shared_ptr<const CDbfRowColumns> CDbfCursor::ColumnsOf(CDbfSchema& schema, const xbase::DataFile& file,
                                                            const std::vector<int32_t>& fieldIds) {
    auto columns = std::make_shared<CDbfRowColumns>();
    columns->width = static_cast<size_t>(file.RecordWidth()) + 1;
    // IsDeleted looks at byte 0 of the image without reading the record, so that byte must be part
    // of each row.
    std::vector<std::pair<uint32_t, uint32_t>> ranges{{0, 1}};  // the deletion byte
    for (int32_t id : fieldIds) {
        CVaultFieldDefinition* found = nullptr;
        // A field that is not found is left out, not reported. A later read of it finds no range
        // and falls back to the whole record.
        if (schema.GetFieldDefinition(id, &found) != DAL_OK || found == nullptr) continue;
        const xbase::Field* field = file.FieldByNumber(static_cast<CDbfFieldDefinition*>(found)->GetPosition());
        if (field == nullptr) continue;
        const uint32_t offset = static_cast<uint32_t>(field->offset()), length = static_cast<uint32_t>(field->length());
        // The width includes the closing zero byte, so a field has to end before it.
        if (uint64_t{offset} + length > columns->width - 1) continue;
        ranges.emplace_back(offset, length);
    }
    std::sort(ranges.begin(), ranges.end());
    for (const auto& range : ranges) {
        // Sorted ranges that touch or overlap become one: {0,1}, {1,12}, {40,8} turn into {0,13},
        // {40,8}. The maximum keeps the longer end when a range lies inside the one before it.
        if (!columns->ranges.empty() && range.first <= columns->ranges.back().first + columns->ranges.back().second) {
            auto& last = columns->ranges.back();
            last.second = std::max(last.second, range.first + range.second - last.first);
        } else {
            columns->ranges.push_back(range);
        }
    }
    return columns;
}

int CDbfCursor::MoveToPart(int32_t recordNumber, const uint8_t* bytes,
                           const std::shared_ptr<const CDbfRowColumns>& columns) {
    xbase::DataFile* file = File();
    // Anything but a plain row between operations takes the whole record.
    if (file == nullptr || columns == nullptr || m_nAccessDepth != 0 ||
        (m_nState & (CURSOR_STATE_APPENDING | CURSOR_STATE_EDITING)) != 0 ||
        columns->width != static_cast<size_t>(file->RecordWidth()) + 1)
        return MoveTo(recordNumber, 0, bytes);
    // Unlike MoveTo, this does not take -1 for the current record: the caller's bytes belong to a
    // definite record.
    if (recordNumber <= 0) return DAL_NO_RECORD;
    if (recordNumber > CDbfKnownCount::Of(file) && recordNumber > file->RecordCount()) return DAL_NO_RECORD;
    m_nRecordNumber = recordNumber;
    DeletePendingBlobs();
    if (m_image.bytes.size() != columns->width) {
        m_image.bytes.assign(columns->width, ' ');
        m_image.bytes[columns->width - 1] = 0;
    }
    // The bytes outside the ranges are still those of whatever the image held before. They must
    // not be read as this record's.
    for (const auto& [offset, length] : columns->ranges)
        std::memcpy(m_image.bytes.data() + offset, bytes + offset, length);
    m_image.recno = recordNumber;
    m_image.loaded = 0;  // not the stored record's bytes as a whole
    m_image.eof = m_image.bof = false;
    m_image.changed = false;
    // Marks the image as partial. While this is set, BeginFieldRead checks that a field is covered
    // and BeginAccess completes the record for other uses.
    m_pRowColumns = columns;
    m_nState = CURSOR_STATE_POSITIONED;
    m_nStatus = CURSOR_STATUS_STORED;
    m_nAccessAtEdit = 0;
    return DAL_OK;
}

int CDbfCursor::ReadWholeRecord() {
    if (m_pRowColumns == nullptr) return DAL_OK;
    // Taken out of the member before anything else: the Access below runs BeginAccess, which would
    // call this method again as long as the member is set.
    const std::shared_ptr<const CDbfRowColumns> columns = std::move(m_pRowColumns);
    m_pRowColumns.reset();
    // What the row holds, should the record no longer be there to read.
    std::vector<uint8_t> held(m_image.bytes.size(), ' ');
    if (!held.empty()) held.back() = 0;
    for (const auto& [offset, length] : columns->ranges)
        if (size_t{offset} + length < held.size())
            std::memcpy(held.data() + offset, m_image.bytes.data() + offset, length);
    xbase::DataFile* file = File();
    // Starts as a failure, so a cursor without a file or a record number goes straight to
    // restoring the parts below.
    int rc = xbase::kErrRead;
    if (file != nullptr && m_nRecordNumber > 0) {
        Access access(*this);
        file->ClearChanged();
        rc = file->Go(m_nRecordNumber);
    }
    if (rc == 0) return DAL_OK;
    // No bytes of another record stay beside the parts this row read.
    if (held.size() == m_image.bytes.size()) m_image.bytes.swap(held);
    m_image.loaded = 0;
    return file != nullptr ? MapEngineError(rc) : DAL_ERROR;
}

// Comes directly before the Access of a field read. When the row holds the field, m_bReadFromRow
// tells BeginAccess not to load the whole record; the caller clears it right after opening the
// access, so that it does not excuse a later one.
int CDbfCursor::BeginFieldRead(int32_t fieldId) {
    m_bReadFromRow = false;
    if (m_pRowColumns == nullptr) return DAL_OK;
    CDbfFieldDefinition* definition = nullptr;
    const xbase::Field* field = nullptr;
    // A field that cannot be found fails as it would on the whole record.
    if (FindField(fieldId, &definition, &field) != DAL_OK) return ReadWholeRecord();
    if (m_pRowColumns->Covers(static_cast<uint32_t>(field->offset()), static_cast<uint32_t>(field->length()))) {
        m_bReadFromRow = true;
        return DAL_OK;
    }
    return ReadWholeRecord();
}

const std::vector<uint8_t>& CDbfCursor::GetRecordBytes() const {
    // Not checked: a record that cannot be read leaves the parts, as a copy
    // of the bytes has no answer to give.
    if (m_pRowColumns != nullptr) (void)const_cast<CDbfCursor*>(this)->ReadWholeRecord();
    return m_image.bytes;
}

int CDbfCursor::FindById(const char* idText, int lock) {
    xbase::Tag* tag = FindTag(DBF_TAG_RECORD_ID);
    if (tag == nullptr) return DAL_ERROR;
    // A short, empty or cut id would land on another record by its prefix.
    if (idText == nullptr || strnlen(idText, CVaultId::LENGTH + 1) != CVaultId::LENGTH) return DAL_NO_RECORD;
    // The length test above accepts exactly LENGTH characters, and its limit of one more lets it
    // notice a longer text without reading that to its end.
    const std::string id(idText, CVaultId::LENGTH);
    if (tag->Seek(id) != xbase::kSeekFound || !tag->HasCurrent()) return DAL_NO_RECORD;
    const std::string key = tag->CurrentKey();
    // The key found is compared once more, so the cursor goes to a record just when the tag entry
    // really begins with this id.
    if (key.size() < id.size() || key.compare(0, id.size(), id) != 0) return DAL_NO_RECORD;
    return GoToRecord(static_cast<int32_t>(tag->RecordNumber()), lock);
}

// ------------------------------------------------------------------ fields

int CDbfCursor::FindField(int32_t fieldId, CDbfFieldDefinition** definition, const xbase::Field** field) const {
    if (m_pSchema == nullptr) return DAL_BAD_DEFINITION;
    CVaultFieldDefinition* found = nullptr;
    if (int status = m_pSchema->GetFieldDefinition(fieldId, &found); status != DAL_OK) return status;
    *definition = static_cast<CDbfFieldDefinition*>(found);
    xbase::DataFile* file = File();
    *field = file != nullptr ? file->FieldByNumber((*definition)->GetPosition()) : nullptr;
    if (*field == nullptr) return DAL_ERROR;
    // The image takes the file's width at each access; a field outside it is none.
    const size_t end = static_cast<size_t>((*field)->offset()) + static_cast<size_t>((*field)->length());
    if (end > m_image.bytes.size()) return DAL_ERROR;
    return DAL_OK;
}

std::string_view CDbfCursor::StoredText(const xbase::Field& field) const {
    const size_t offset = static_cast<size_t>(field.offset());
    if (offset >= m_image.bytes.size()) return {};
    // The length is cut to what the image holds. The view points into the image, so it is good
    // until the image is moved, swapped or written.
    const size_t length = std::min(static_cast<size_t>(field.length()), m_image.bytes.size() - offset);
    return std::string_view(reinterpret_cast<const char*>(m_image.bytes.data()) + offset, length);
}

void CDbfCursor::Assign(const xbase::Field& field, std::string_view text) {
    // Written through the file handle, so it reaches this cursor's bytes just while its image is
    // installed. SetFieldValue holds an Access for that.
    if (xbase::DataFile* file = File()) file->AssignText(field, text);
}

LONG CDbfCursor::BlobIdOf(int32_t fieldId, const xbase::Field& field) const {
    // The pending blob comes first: during an edit the record's field still names the old blob,
    // and the cursor must read back what was set.
    if (LONG pending = GetPendingBlob(fieldId); pending != 0) return pending;
    return DbfBlobIdFromText(StoredText(field));
}

int CDbfCursor::GetFieldValue(int32_t fieldId, CVaultValue& value) {
    CDbfFieldDefinition* definition = nullptr;
    const xbase::Field* field = nullptr;
    if (int status = BeginFieldRead(fieldId); status != DAL_OK) return status;
    Access access(*this);
    m_bReadFromRow = false;
    if (int status = FindField(fieldId, &definition, &field); status != DAL_OK) return status;
    const std::string_view text = StoredText(*field);
    const uint32_t type = definition->GetType();
    switch (VaultValueType(type)) {
        case VAL_CHARACTER:
            value.GetTextForWrite() = CString(TrimBlanks(text));
            value.SetType(type);
            break;
        case VAL_NUMERIC:
            value.GetTextForWrite() = CString(TrimNumberText(text));
            value.SetType(type);
            break;
        case VAL_TIMESTAMP:
            value.GetNumberForWrite() = DecodeInt6(text);
            value.SetType(type);
            break;
        case VAL_LARGE_BINARY: {
            CBedrockBuffer& buffer = value.GetBufferForWrite();
            value.SetType(type);
            const LONG id = BlobIdOf(fieldId, *field);
            // No blob is a valid, empty value; a negative id is a damaged one and is reported
            // below, also with an empty buffer.
            if (id == 0) {
                buffer.SetLength(0);
                break;
            }
            CBlobStore* store = Blobs();
            if (id < 0) {
                // A stored text that names no blob is a damaged value.
                buffer.SetLength(0);
                return DAL_NOT_DATA_FILE;
            }
            if (store == nullptr) return DAL_ERROR;
            if (!store->Read(id, buffer)) {
                // The error is translated before it is cleared, since clearing it first would lose
                // the reason.
                const DALStatus status = MapBlobError(store->GetError());
                store->ClearError();
                if (status == DAL_NOT_DATA_FILE || status == DAL_BAD_DEFINITION) {
                    buffer.SetLength(0);
                    return DAL_NOT_DATA_FILE;
                }
                return status;
            }
            break;
        }
        case VAL_BINARY: {
            const int32_t length = definition->GetLength();
            // Four bytes are stored as six characters. A length of 10 gives 9 / 4 + 1 = 3 words:
            // 18 characters are decoded into 12 bytes, and the buffer is then cut back to 10.
            const int words = (length - 1) / 4 + 1;
            CBedrockBuffer& buffer = value.GetBufferForWrite();
            buffer.SetLength(static_cast<UINT>(words) * 4u);
            for (int i = 0; i < words; ++i) {
                const size_t at = static_cast<size_t>(i) * 6;
                // Words beyond the stored text are filled with zeros, so a field narrower than its
                // definition still gives a full-length value.
                const uint32_t word = at < text.size() ? static_cast<uint32_t>(DecodeInt6(text.substr(at, 6))) : 0u;
                std::memcpy(buffer.GetData() + static_cast<size_t>(i) * 4, &word, 4);
            }
            buffer.SetLength(static_cast<UINT>(std::max(length, 0)));
            value.SetType(type);
            break;
        }
        case VAL_UNIQUE_ID:
            // The stored text has no closing zero of its own, so it is copied into a string that
            // supplies one.
            value.GetIdForWrite().SetKey(std::string(text).c_str());
            value.SetType(type);
            break;
        case VAL_PHONE:
            value.GetPhoneForWrite().SetNumber(std::string(text).c_str());
            value.SetType(type);
            break;
        case VAL_DATETIME:
            value.GetDateTimeForWrite() = DbfParseDateTimeText(text, type);
            value.SetType(type);
            break;
        default: break;
    }
    return DAL_OK;
}

int CDbfCursor::GetCharacterText(int32_t fieldId, std::string_view* text) {
    CDbfFieldDefinition* definition = nullptr;
    const xbase::Field* field = nullptr;
    if (int status = BeginFieldRead(fieldId); status != DAL_OK) return status;
    Access access(*this);
    m_bReadFromRow = false;
    if (int status = FindField(fieldId, &definition, &field); status != DAL_OK) return status;
    // The view handed out below points into this cursor's image and nothing is copied. A caller
    // that needs the text after the next move or write has to copy it.
    if (VaultValueType(definition->GetType()) != VAL_CHARACTER) return DAL_BAD_VALUE_TYPE;
    *text = TrimBlanks(StoredText(*field));
    return DAL_OK;
}

int CDbfCursor::GetFieldSize(int32_t fieldId, int* size) {
    CDbfFieldDefinition* definition = nullptr;
    const xbase::Field* field = nullptr;
    if (int status = BeginFieldRead(fieldId); status != DAL_OK) return status;
    Access access(*this);
    m_bReadFromRow = false;
    if (int status = FindField(fieldId, &definition, &field); status != DAL_OK) return status;
    // Without a size to fill, the call still tells whether the field exists and can be read.
    if (size == nullptr) return DAL_OK;
    const std::string_view text = StoredText(*field);
    switch (VaultValueType(definition->GetType())) {
        case VAL_CHARACTER: *size = static_cast<int>(TrimBlanks(text).size()); break;
        case VAL_NUMERIC: *size = static_cast<int>(std::strlen(TrimNumberText(text).c_str())); break;
        case VAL_TIMESTAMP: *size = 4; break;
        case VAL_LARGE_BINARY: {
            *size = 0;
            const LONG id = BlobIdOf(fieldId, *field);
            CBlobStore* store = Blobs();
            // The length is found by reading the blob whole. A damaged id or an unreadable blob
            // gives size 0 and DAL_OK, where GetFieldValue returns an error.
            if (id > 0 && store != nullptr) {
                CBedrockBuffer buffer;
                if (store->Read(id, buffer))
                    *size = static_cast<int>(buffer.GetLength());
                else
                    store->ClearError();
            }
            break;
        }
        case VAL_BINARY:
        case VAL_PHONE:
        // These report the defined length, whatever the record holds.
        case VAL_DATETIME: *size = definition->GetLength(); break;
        case VAL_UNIQUE_ID: *size = CVaultId::LENGTH; break;
        default: break;
    }
    return DAL_OK;
}

int CDbfCursor::SetFieldValue(int32_t fieldId, const CVaultValue& value) {
    // Writes outside an edit or append are refused before the image is touched.
    if ((m_nState & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING)) == 0) return DAL_BAD_STATE;
    CDbfFieldDefinition* definition = nullptr;
    const xbase::Field* field = nullptr;
    Access access(*this);
    if (int status = FindField(fieldId, &definition, &field); status != DAL_OK) return status;
    const uint32_t type = definition->GetType();
    switch (VaultValueType(type)) {
        case VAL_CHARACTER:
            Assign(*field, std::string_view(value.GetTextRef().GetString(), value.GetTextRef().GetLength()));
            break;
        case VAL_NUMERIC:
            Assign(*field,
                   FormatNumberKey(value.GetTextRef().GetString(), definition->GetLength(), definition->GetDecimals()));
            break;
        case VAL_TIMESTAMP: Assign(*field, EncodeInt6(value.GetNumberRef())); break;
        case VAL_LARGE_BINARY: {
            CBlobStore* store = Blobs();
            if (store == nullptr) return DAL_ERROR;
            const CBedrockBuffer& buffer = value.GetBufferRef();
            const LONG length = static_cast<LONG>(buffer.GetLength());
            // The first write appends a new blob and later ones rewrite that same blob, so
            // repeated changes leave no chain of unused ones. The record's field is not changed
            // here: if the edit is abandoned, it still names the old blob and the pending one is
            // deleted.
            auto it = m_pendingBlobs.find(fieldId);
            if (it == m_pendingBlobs.end()) {
                const LONG id = store->Append(buffer.GetData(), length);
                if (id == 0) {
                    const DALStatus status = MapBlobError(store->GetError());
                    store->ClearError();
                    return status;
                }
                m_pendingBlobs[fieldId] = id;
            } else if (!store->Rewrite(it->second, buffer.GetData(), length)) {
                const DALStatus status = MapBlobError(store->GetError());
                store->ClearError();
                return status;
            }
            break;
        }
        case VAL_BINARY: {
            const int32_t length = definition->GetLength();
            const int words = (length - 1) / 4 + 1;
            const CBedrockBuffer& buffer = value.GetBufferRef();
            const size_t have = buffer.GetLength();
            std::string text;
            for (int i = 0; i < words; ++i) {
                const size_t at = static_cast<size_t>(i) * 4;
                uint8_t bytes[4] = {0, 0, 0, 0};
                // A value shorter than the field is filled up with zeros. For a length of 10 and 6
                // bytes given, word 0 is full, word 1 takes 2 bytes and 2 zeros, and word 2 is all
                // zero.
                if (at < have) std::memcpy(bytes, buffer.GetData() + at, std::min<size_t>(4, have - at));
                uint32_t word = 0;
                // Copied in the machine's byte order, just as GetFieldValue copies it out, so the
                // bytes come back in the order they were given.
                std::memcpy(&word, bytes, 4);
                text += EncodeInt6(static_cast<int>(word));
            }
            Assign(*field, text);
            break;
        }
        case VAL_UNIQUE_ID:
            Assign(*field,
                   std::string_view(value.GetIdRef().GetText(), strnlen(value.GetIdRef().GetText(), CVaultId::LENGTH)));
            break;
        case VAL_PHONE: {
            const CString number = value.GetPhoneRef().GetNumber();
            Assign(*field, std::string_view(number.GetString(), number.GetLength()));
            break;
        }
        case VAL_DATETIME:
            // A date or time that does not exist would be stored as a text that
            // reads back empty: refuse it instead.
            if (!DbfIsStorableDateTime(value.GetDateTimeRef(), type)) return DAL_BAD_VALUE_TYPE;
            Assign(*field, DbfFormatDateTimeText(value.GetDateTimeRef(), type));
            break;
        default: break;
    }
    // Reached just when the value was taken: the failures above return first and leave the status
    // as it was.
    m_nStatus |= CURSOR_STATUS_MODIFIED;
    return DAL_OK;
}

int CDbfCursor::ClearRecord() {
    if ((m_nState & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING)) == 0) return DAL_BAD_STATE;
    Access access(*this);
    if (xbase::DataFile* file = File()) file->Blank();
    return DAL_OK;
}

int CDbfCursor::GetLockHolder(CString& holder) {
    holder.Empty();
    CLockManager* locks = m_pServices != nullptr ? m_pServices->lockManager : nullptr;
    if (locks == nullptr) return DAL_OK;
    // An unknown holder leaves the text empty, which is then the answer.
    (void)locks->GetRecordLockHolder(TableIndex(), m_nRecordNumber, holder);
    return DAL_OK;
}

// ------------------------------------------------------------------ record reads

int CDbfCursor::IsDeleted() { return !m_image.bytes.empty() && m_image.bytes[0] == '*' ? 1 : 0; }

int CDbfCursor::IsFieldBlank(int32_t fieldId) {
    CDbfFieldDefinition* definition = nullptr;
    const xbase::Field* field = nullptr;
    // A field that cannot be read counts as not blank.
    if (BeginFieldRead(fieldId) != DAL_OK) return 0;
    Access access(*this);
    m_bReadFromRow = false;
    if (FindField(fieldId, &definition, &field) != DAL_OK) return 0;
    const std::string_view text = StoredText(*field);
    // Only spaces count here, whereas TrimBlanks also drops tabs, line ends and zero bytes. A
    // field of zero bytes reads as an empty text and yet is not blank.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; }) ? 1 : 0;
}

int CDbfCursor::EvaluateKey(const xbase::Expression& expression, CString& key) {
    // An expression may use any field, so a partial row is completed here before the key is
    // computed.
    Access access(*this);
    if (File() == nullptr) return DAL_ERROR;
    key = CString(expression.EvaluateKey(m_image.bytes.data()));
    return DAL_OK;
}

int CDbfCursor::EvaluateTagKey(const char* tagName, CString& key) {
    xbase::Tag* tag = tagName != nullptr ? FindTag(tagName) : nullptr;
    if (tag == nullptr) return DAL_BAD_DEFINITION;
    return EvaluateKey(tag->key(), key);
}

int CDbfCursor::GetStampField(int32_t fieldId, int32_t* stamp) {
    if (m_pSchema == nullptr) return DAL_BAD_DEFINITION;
    CVaultFieldDefinition* found = nullptr;
    if (int status = m_pSchema->GetFieldDefinition(fieldId, &found); status != DAL_OK) return status;
    // The definition is checked first, so another numeric-looking field cannot be read as a stamp.
    if (static_cast<CDbfFieldDefinition*>(found)->GetType() != VAL_TIMESTAMP) return DAL_BAD_DEFINITION;
    CVaultValue value;
    if (int status = GetFieldValue(fieldId, value); status != DAL_OK) return status;
    if (stamp) *stamp = value.GetNumberRef();
    return DAL_OK;
}

int CDbfCursor::ContainsSearchText(const char* pattern, LONG length, BOOL ignoreCase, BOOL wholeWord) {
    if (pattern == nullptr || length <= 0) return 0;
    CDbfTextMatcher matcher;
    if (matcher.Prepare(pattern, static_cast<int>(length), wholeWord ? 1 : 0, ignoreCase ? 1 : 0) != DAL_OK) return 0;
    // Held around the whole search: a partial row is read in full once, and the accesses opened
    // inside just raise the count.
    Access access(*this);
    return DbfRecordContainsText(*this, matcher);
}

// ------------------------------------------------------------------ snapshots

void CDbfCursor::TakeSnapshot(const std::vector<uint8_t>* image) {
    // Without an image given, the cursor's own record is copied, completed first if the row was
    // partial.
    m_snapshot = image != nullptr ? *image : GetRecordBytes();
    m_bHasSnapshot = true;
}

void CDbfCursor::SwapSnapshot() {
    if (!m_bHasSnapshot) return;
    (void)ReadWholeRecord();  // not checked: the swap puts the snapshot's whole record in
    std::swap(m_image.bytes, m_snapshot);
    // Flips between 0 and 1 with each swap. A second call exchanges the bytes back, so calls made
    // in pairs leave the image as it was.
    m_nSnapshotSwapped ^= 1;
}
