// Reading the transaction log back: the entries after a numbered marker or
// after a time, sorted by group, record, type and time, with progress
// pseudo-entries; numbered sessions and session texts.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "store/encoding.h"
#include "store/transaction_log.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"
#include "xbase/sort.h"

namespace {

// Group and record id bytewise, then the type as a number, then the time as
// a number (its stored bytes are least significant first, so comparing them
// bytewise would not put the changes of one record in the order they were
// made), then SECONDARY bytewise.
int CompareReadKeys(const uint8_t* a, const uint8_t* b, size_t length) {
    // Byte 0 is the group and bytes 1 to 12 are the id; byte 13 is the type, bytes 14 to 17 are
    // the time, and SECONDARY follows.
    if (int c = std::memcmp(a, b, 13); c != 0) return c;
    // The remainder drops the 10 that PrepareReading adds for the reader's own changes, so types 3
    // and 13 sort together and stay in order of time.
    const int ta = a[13] % 10, tb = b[13] % 10;
    if (ta != tb) return ta < tb ? -1 : 1;
    const uint32_t timeA = static_cast<uint32_t>(BedrockGetLong(a + 14));
    const uint32_t timeB = static_cast<uint32_t>(BedrockGetLong(b + 14));
    if (timeA != timeB) return timeA < timeB ? -1 : 1;
    return std::memcmp(a + TLOG_SORT_HEADER, b + TLOG_SORT_HEADER, length - TLOG_SORT_HEADER);
}

// A reader id or session text as the 12 characters that are stored.
void PadId(const char* text, char* out) {
    // Needs room for 13 characters. "AB" becomes AB and ten blanks, longer text is cut at 12
    // characters, and null gives blanks. The fixed width lets ids be compared with memcmp.
    std::memset(out, ' ', TLOG_ID_LENGTH);
    out[TLOG_ID_LENGTH] = 0;
    if (text != nullptr) std::memcpy(out, text, strnlen(text, TLOG_ID_LENGTH));
}

CVaultId IdOf(const char* text) {
    CVaultId id;
    id.SetKey(text);
    return id;
}

}  // namespace

// Frees the sorter and puts the counters back, but leaves m_nReadNumber, which EndSession still
// hands out.
void CTransactionLog::ResetReading() {
    m_bReading = false;
    m_sort.reset();
    m_nLooked = 0;
    m_nHandedOut = 0;
    // No percentage equals -1, so the first ReadNext reports progress even at 0 percent.
    m_nLastPercent = -1;
    m_bProgressJustOut = false;
    m_bSortDone = false;
    m_expansion = Expansion();
}

int CTransactionLog::StartReadingAfter(CBedrockTime timeLimit, const char* readerId) {
    return PrepareReading(true, timeLimit.GetValue(), readerId);
}

int CTransactionLog::StartReading(int32_t markerLimit, const char* readerId) {
    return PrepareReading(false, static_cast<uint32_t>(markerLimit), readerId);
}

// Writes the new numbered marker, then scans backwards from it to the limit and puts each change
// into the sorter, from which ReadNext later draws. The limit is a time or a marker number,
// depending on afterTime.
int CTransactionLog::PrepareReading(bool afterTime, uint32_t limit, const char* readerId) {
    if (m_data == nullptr) return DAL_ERROR;
    (void)Settle();
    ResetReading();
    // A log's numbers cannot go past the largest marker: a file that says it
    // reached it is refused, not wrapped into the numbers already given.
    const int32_t last = LastMarkerNumber();
    // One less than the largest value because the number may be raised twice below: from
    // 2147483645 to 2147483646 and then to 2147483647.
    if (last >= INT32_MAX - 1) return DAL_ERROR;
    int32_t number = last + 1;
    const int32_t markerLimit = static_cast<int32_t>(limit);
    // With last 7 and limit 8, the new marker would be 8 and end the scan at once, as it is not
    // above the limit. Numbered 9 it is passed, and the changes after marker 7 are read. A limit
    // of 20 still ends the scan at the new marker, with nothing to read.
    if (!afterTime && markerLimit >= number) ++number;
    // Without its marker the next read would not start where this one ends.
    if (!WriteNumberMarker(number)) return DAL_ERROR;

    char reader[TLOG_ID_LENGTH + 1];
    PadId(readerId, reader);
    const size_t keyLength = static_cast<size_t>(m_nSecondary) + TLOG_SORT_HEADER;
    auto sort = std::make_unique<xbase::Sorter>(
        keyLength, [keyLength](const uint8_t* a, const uint8_t* b) { return CompareReadKeys(a, b, keyLength); });
    std::vector<uint8_t> key(keyLength);
    // Tells whether the scan is inside a session of this reader. Going backwards, a session's
    // closing marker is met first and opens the window, and its opening marker closes it.
    bool ownWindow = false;
    uint32_t looked = 0;
    Record record;
    for (int32_t r = m_data->RecordCount(); r >= 1; --r) {
        bool deleted = false;
        if (!ReadRecord(r, &record, &deleted)) return DAL_ERROR;
        if (deleted) continue;
        // A record with exactly the limit's time is still read. Inside the reader's own window the
        // time is not checked, so the scan goes on to that session's opening marker.
        if (afterTime && !ownWindow && record.time < limit) break;
        if (record.group != 0) {
            key[0] = static_cast<uint8_t>(record.group);
            std::memcpy(&key[1], record.id, TLOG_ID_LENGTH);
            int type = record.type();
            // The added 10 carries the mark through the sort: type 3 is stored as 13, and ReadNext
            // turns it back into type 3 with flag 1.
            if (record.marked() && ownWindow) type += 10;
            key[13] = static_cast<uint8_t>(type);
            BedrockPutLong(&key[14], static_cast<LONG>(record.time));
            std::memcpy(&key[TLOG_SORT_HEADER], record.secondary.data(), static_cast<size_t>(m_nSecondary));
            if (sort->Put(key.data(), static_cast<uint32_t>(r)) != 0) return DAL_ERROR;
        } else if (record.type() == TLOG_TYPE_MARKER_NUMBER) {
            // A read after marker 5 takes in all changes down to that marker, or to the next lower
            // one if 5 is missing.
            if (!afterTime && BedrockGetLong(record.secondary.data()) <= markerLimit) break;
        } else if (record.type() == TLOG_TYPE_MARKER_TEXT_BEGIN) {
            ownWindow = false;
        } else if (record.type() == TLOG_TYPE_MARKER_TEXT_END) {
            if (std::memcmp(record.id, reader, TLOG_ID_LENGTH) == 0) ownWindow = true;
        }
        // Counts markers as well as changes, but not deleted records. ReadNext uses it as the
        // whole for its percentage.
        ++looked;
    }
    // Ends the filling: all Put calls come before it and all Get calls after.
    if (sort->GetInit() != 0) return DAL_ERROR;
    // The reading state is set only now, so a failure above leaves the log not reading, although
    // its marker is already written.
    m_sort = std::move(sort);
    m_nLooked = looked;
    m_nReadNumber = number;
    m_bReading = true;
    return DAL_OK;
}

// Gives one entry per call and remembers in nextBit where to go on. A bitmap byte of 0x05 gives
// entries for bits 0 and 2, and the third call answers false and ends the expansion.
bool CTransactionLog::NextFieldEntry(CVaultLogEntry* entry) {
    Expansion& x = m_expansion;
    const int bits = static_cast<int>(x.bitmap.size()) * 8;
    while (x.nextBit < bits) {
        const int bit = x.nextBit++;
        if ((x.bitmap[static_cast<size_t>(bit / 8)] & (1u << (bit % 8))) == 0) continue;
        int32_t field = 0;
        if (!BitToField(x.group, bit, &field)) continue;
        const CVaultId id = IdOf(x.id);
        entry->SetCodeId(x.group * 10 + TLOG_TYPE_FIELDS, CBedrockTime(x.time), &id, field);
        entry->SetFlag(x.flag);
        return true;
    }
    x.active = false;
    return false;
}

void CTransactionLog::FillEntry(const Record& record, uint32_t flag, CVaultLogEntry* entry) const {
    const int code = record.group * 10 + record.type();
    const CBedrockTime time(record.time);
    const CVaultId id = IdOf(record.id);
    // SECONDARY has no terminator, so the id is copied into a buffer that supplies one.
    const auto secondId = [&record]() {
        char text[TLOG_ID_LENGTH + 1] = {};
        std::memcpy(text, record.secondary.data(), TLOG_ID_LENGTH);
        return IdOf(text);
    };
    switch (record.type()) {
        case 2:
        case 6:
            // In group 4 these types also carry a second id in the first 12 bytes of SECONDARY,
            // then a date in up to six encoded characters. SECONDARY must hold at least 12 bytes,
            // or the subtraction below wraps.
            if (record.group == 4) {
                const CVaultId second = secondId();
                const size_t n = std::min<size_t>(6, record.secondary.size() - 12);
                const int date =
                    DecodeInt6(std::string_view(reinterpret_cast<const char*>(record.secondary.data()) + 12, n));
                CBedrockDateTime dateTime;
                // A date of 0 means none, and dateTime keeps its default value.
                if (date != 0) dateTime = CBedrockDateTime::FromWords(date, -1);
                entry->SetCode3(code, time, &id, &second, dateTime);
            } else {
                entry->SetCode1(code, time, &id);
            }
            break;
        case 4:
        case 5: {
            const CVaultId second = secondId();
            entry->SetCode2(code, time, &id, &second);
            break;
        }
        default: entry->SetCode1(code, time, &id); break;
    }
    entry->SetFlag(flag);
}

// Makes all entries of a record at once, for EnumerateEntries, where ReadNext hands them out
// singly. It appends to out without clearing it.
void CTransactionLog::BuildEntries(const Record& record, uint32_t flag, std::vector<CVaultLogEntry>* out) const {
    if (record.type() == TLOG_TYPE_FIELDS) {
        const CVaultId id = IdOf(record.id);
        for (int bit = 0; bit < static_cast<int>(record.secondary.size()) * 8; ++bit) {
            if ((record.secondary[static_cast<size_t>(bit / 8)] & (1u << (bit % 8))) == 0) continue;
            int32_t field = 0;
            if (!BitToField(record.group, bit, &field)) continue;
            CVaultLogEntry entry;
            entry.SetCodeId(record.group * 10 + TLOG_TYPE_FIELDS, CBedrockTime(record.time), &id, field);
            entry.SetFlag(flag);
            out->push_back(entry);
        }
        return;
    }
    // Types above 6 are not changes to a record and give no entry.
    if (record.type() > 6) return;
    CVaultLogEntry entry;
    FillEntry(record, flag, &entry);
    out->push_back(entry);
}

// First finishes the field-change record begun earlier, then reports progress if the percentage
// changed, then takes the next record from the sorter. DAL_ERROR also stands for the normal end of
// the reading.
int CTransactionLog::ReadNext(CVaultLogEntry* entry) {
    if (!m_bReading || m_sort == nullptr || entry == nullptr) return DAL_ERROR;
    if (m_expansion.active && NextFieldEntry(entry)) return DAL_OK;
    // Past the end nothing more is counted, so no percentage above 100 follows.
    if (m_bSortDone) return DAL_ERROR;
    // After a progress entry this call skips the check, so two of them never follow each other
    // directly.
    if (m_bProgressJustOut) {
        m_bProgressJustOut = false;
    } else {
        const uint32_t t = m_nLooked, r = m_nHandedOut;
        int percent = 0;
        // Below 1048576 records the exact product is used: 50 of 200 gives 25. Above, 2000000 of
        // 4000000 is 2000000 / 40000, or 50. The test for t below 100 keeps that last divisor from
        // being 0.
        if (t == 0)
            percent = 0;
        else if (r < 1048576u)
            percent = static_cast<int>(static_cast<uint64_t>(r) * 100 / t);
        else if (t < 100)
            percent = 100;
        else
            percent = static_cast<int>(r / (t / 100));
        if (percent != m_nLastPercent) {
            m_nLastPercent = percent;
            entry->SetCode(TLOG_CODE_PROGRESS, CBedrockTime());
            entry->SetNumber(percent);
            m_bProgressJustOut = true;
            return DAL_OK;
        }
    }
    for (;;) {
        // Counts sorted records, not entries: a record with five changed fields counts once, in
        // line with m_nLooked.
        ++m_nHandedOut;
        const uint8_t* key = nullptr;
        uint32_t recno = 0;
        // The end of the data and a failed read are treated alike and both end the reading for
        // good.
        if (m_sort->Get(&key, &recno) != 1) {
            m_bSortDone = true;
            return DAL_ERROR;
        }
        Record record;
        record.group = key[0];
        std::memcpy(record.id, key + 1, TLOG_ID_LENGTH);
        record.id[TLOG_ID_LENGTH] = 0;
        int type = key[13];
        uint32_t flag = 0;
        if (type >= 10) {
            flag = 1;
            type -= 10;
        }
        record.rawType = type;
        record.time = static_cast<uint32_t>(BedrockGetLong(key + 14));
        record.secondary.assign(key + TLOG_SORT_HEADER, key + TLOG_SORT_HEADER + m_nSecondary);
        if (type == TLOG_TYPE_FIELDS) {
            // A bitmap without bits would give no entry, so the next record is taken at once.
            if (std::all_of(record.secondary.begin(), record.secondary.end(), [](uint8_t b) { return b == 0; }))
                continue;
            m_expansion.active = true;
            m_expansion.group = record.group;
            m_expansion.time = record.time;
            std::memcpy(m_expansion.id, record.id, sizeof record.id);
            m_expansion.flag = flag;
            m_expansion.bitmap = record.secondary;
            m_expansion.nextBit = 0;
            // Fails when none of the set bits stands for a field; the loop then goes on to the
            // next record.
            if (NextFieldEntry(entry)) return DAL_OK;
            continue;
        }
        FillEntry(record, flag, entry);
        return DAL_OK;
    }
}

// ---------------------------------------------------------------- sessions

int CTransactionLog::BeginSession(int32_t* number) {
    if (m_data == nullptr) return DAL_ERROR;
    (void)Settle();
    // PrepareReading has already written a marker for this reading, so its number is handed back
    // and no second marker is written.
    if (m_bReading) {
        if (number) *number = m_nReadNumber;
        return DAL_OK;
    }
    const int32_t last = LastMarkerNumber();
    // The number is raised just once here, so 2147483646 is still accepted and 2147483647 is not.
    if (last == INT32_MAX) return DAL_ERROR;
    const int32_t next = last + 1;
    if (!WriteNumberMarker(next)) return DAL_ERROR;
    if (number) *number = next;
    return DAL_OK;
}

int CTransactionLog::EndSession(int32_t* number) {
    (void)Settle();
    if (number) *number = m_nReadNumber;
    ResetReading();
    return DAL_OK;
}

int CTransactionLog::SetSessionText(const char* text) {
    if (m_data == nullptr) return DAL_ERROR;
    // A change from before the session must not be written inside its window,
    // where the session's reader would take it for its own.
    if (!Settle()) return DAL_ERROR;
    // From here on changes are to be logged as marked. The padded text is kept in the member so
    // that EndSessionText can close the window with the same id.
    m_bMarking = true;
    PadId(text, m_szSessionText);
    if (!AppendEntry(0, TLOG_TYPE_MARKER_TEXT_BEGIN, BedrockGetCurrentTime(), m_szSessionText, nullptr)) {
        // Without its opening marker the window would reach back to an older
        // session's opening marker; the changes stay unmarked instead.
        m_bMarking = false;
        return DAL_ERROR;
    }
    if (m_index) m_tag = m_index->Select(TLOG_TAG_NAME);
    return DAL_OK;
}

// Settles while marking is still on, so a change pending from the session is written ahead of the
// closing marker and falls inside the window.
int CTransactionLog::EndSessionText() {
    if (m_data == nullptr) return DAL_ERROR;
    (void)Settle();
    // A closing marker without its opening one would open a window, for a
    // reader of that id, over changes of other sessions.
    if (!m_bMarking) return DAL_OK;
    const BOOL ok = AppendEntry(0, TLOG_TYPE_MARKER_TEXT_END, BedrockGetCurrentTime(), m_szSessionText, nullptr);
    // Marking ends even if the closing marker could not be written, so later changes are not taken
    // for the session's.
    m_bMarking = false;
    return ok ? DAL_OK : DAL_ERROR;
}
