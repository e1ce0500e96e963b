#include "tables/query_lookup.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

#include "store/collation.h"
#include "store/progress_reporter.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/status.h"
#include "store/strings.h"
#include "store/table_layout.h"
#include "tables/cursor.h"
#include "tables/query.h"
#include "tables/sort_key.h"
#include "tables/table_base.h"
#include "xbase/index.h"

namespace {

// Position of candidate i of n on a report of 100 steps.
int StepPosition(size_t i, size_t n) { return n == 0 ? 100 : static_cast<int>((i * 100) / n); }

xbase::Tag* FindTagQuietly(xbase::IndexFile* index, const char* name) {
    if (index == nullptr || name == nullptr) return nullptr;
    xbase::Settings& settings = index->engine().settings();
    const bool saved = settings.missing_tag_is_error;
    settings.missing_tag_is_error = false;
    xbase::Tag* tag = index->TagByName(name);
    settings.missing_tag_is_error = saved;
    if (tag == nullptr) index->engine().ClearError();
    return tag;
}

// Seeks an id exactly in the record-id tag: 0 with the record number,
// DAL_ERROR without the tag, DAL_NO_MATCH without an exact key, or a mapped
// engine failure.
int SeekId(CDbfTable* table, const char* id, int32_t* recordNumber) {
    CDbfIndexSlot* slot = table != nullptr ? table->GetHandles().index : nullptr;
    xbase::Tag* tag = FindTagQuietly(slot != nullptr ? slot->get() : nullptr, DBF_TAG_RECORD_ID);
    if (tag == nullptr) return DAL_ERROR;
    const std::string key = id != nullptr ? std::string(id, strnlen(id, CVaultId::LENGTH)) : std::string();
    if (key.size() != CVaultId::LENGTH) return DAL_NO_MATCH;
    const int rc = tag->Seek(key);
    if (rc < 0) return MapEngineError(rc);
    if (rc != xbase::kSeekFound || !tag->HasCurrent()) return DAL_NO_MATCH;
    const std::string found = tag->CurrentKey();
    if (found.compare(0, key.size(), key) != 0) return DAL_NO_MATCH;
    *recordNumber = static_cast<int32_t>(tag->RecordNumber());
    return 0;
}

// Keys of a sorted search kept in memory up to this many bytes; a larger
// selection goes through the engine sort, which spills to files.
constexpr size_t kInMemoryKeyBytes = size_t{32} << 20;

// Rows put in order before the first window shows: the window and the page
// after it, so that the first move on needs no further sort.
int FirstSortedRows(int windowSize) { return windowSize > INT_MAX / 2 ? INT_MAX : windowSize * 2; }

// The keys of a sort on Character fields only, made straight from the stored
// record bytes: each part is the text as the cursor gives it (blanks trimmed,
// cut at a 0 byte and to the width, padded with blanks, upper-cased as the
// key is), each byte put as its place in the collation (the bytes of a
// descending part the other way round), so that plain byte comparison orders
// two keys exactly as the sort's own comparison does.
class StoredKeys {
public:
    // False when a part is not a Character field of the file (the keys are
    // then made through a cursor).
    bool Init(const CDbfSortKeys& keys, CDbfSchema& schema, const xbase::DataFile& file) {
        m_parts.clear();
        const std::vector<int32_t>& ids = keys.FieldIds();
        for (size_t i = 0; i < ids.size(); ++i) {
            if (VaultValueType(keys.Types()[i]) != VAL_CHARACTER) return false;
            CVaultFieldDefinition* found = nullptr;
            if (schema.GetFieldDefinition(ids[i], &found) != DAL_OK || found == nullptr) return false;
            const xbase::Field* field = file.FieldByNumber(static_cast<CDbfFieldDefinition*>(found)->GetPosition());
            if (field == nullptr || field->offset() + field->length() > file.RecordWidth()) return false;
            const int width = keys.Widths()[i];
            m_parts.push_back({static_cast<size_t>(field->offset()), static_cast<size_t>(field->length()),
                               static_cast<size_t>(width < 0 ? -width : width), width < 0});
        }
        const xbase::Collation& collation = xbase::CurrentCollation();
        const xbase::KeyWeights& weights = xbase::CurrentKeyWeights();
        const bool twice = !CollationUpperIsIdempotent();
        for (int b = 0; b < 256; ++b) {
            uint8_t upper = collation.upper[static_cast<size_t>(b)];
            if (twice) upper = collation.upper[upper];
            m_ascending[static_cast<size_t>(b)] = weights.to_key[upper];
            m_descending[static_cast<size_t>(b)] = static_cast<uint8_t>(255 - weights.to_key[upper]);
        }
        return !m_parts.empty();
    }
    // Writes the key of a record's bytes to out (the key length).
    void Build(const uint8_t* record, uint8_t* out) const {
        for (const Part& part : m_parts) {
            const uint8_t* text = record + part.offset;
            size_t begin = 0, end = part.length;
            while (begin < end && Blank(text[begin])) ++begin;
            while (end > begin && Blank(text[end - 1])) --end;
            const void* zero = std::memchr(text + begin, 0, end - begin);
            if (zero != nullptr) end = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
            const size_t n = std::min(end - begin, part.width);
            const std::array<uint8_t, 256>& map = part.descending ? m_descending : m_ascending;
            for (size_t i = 0; i < n; ++i) out[i] = map[text[begin + i]];
            std::memset(out + n, map[' '], part.width - n);
            out += part.width;
        }
    }

    // Compares the key of a record's bytes with a key made by Build (below 0,
    // 0 or above 0), making only as much of it as the comparison needs.
    int Compare(const uint8_t* record, const uint8_t* key) const {
        for (const Part& part : m_parts) {
            const uint8_t* text = record + part.offset;
            const std::array<uint8_t, 256>& map = part.descending ? m_descending : m_ascending;
            const uint8_t pad = map[' '];
            size_t at = 0;
            while (at < part.length && Blank(text[at])) ++at;
            // The text ends at a 0 byte, or at a blank that only blanks follow.
            bool ended = at == part.length;
            for (size_t i = 0; i < part.width; ++i) {
                if (!ended && at < part.length) {
                    const uint8_t c = text[at];
                    if (c == 0 || (Blank(c) && OnlyBlanks(text + at, part.length - at))) ended = true;
                } else {
                    ended = true;
                }
                const uint8_t mine = ended ? pad : map[text[at++]];
                if (mine != key[i]) return mine < key[i] ? -1 : 1;
            }
            key += part.width;
        }
        return 0;
    }

private:
    struct Part {
        size_t offset, length, width;
        bool descending;
    };
    static bool OnlyBlanks(const uint8_t* text, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!Blank(text[i])) return false;
        return true;
    }
    static bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }
    std::vector<Part> m_parts;
    std::array<uint8_t, 256> m_ascending{};
    std::array<uint8_t, 256> m_descending{};
};

}  // namespace

// The sort of one search: either the engine sort, or every key in memory
// beside its record number, ordered as the engine sort orders them (by key,
// then by record number).
struct CDbfQueryLookup::SearchSort {
    CDbfSortKeys keys;
    bool inMemory = false;
    // Keys made from stored bytes (StoredKeys), compared byte by byte.
    bool stored = false;
    StoredKeys storedKeys;
    // Stored keys kept during the walk only for the first rows (a selection
    // of the smallest, `heap` holding slots of topKeys and topRecords); the
    // keys of the other rows are made from their records once a row past the
    // first ones is needed.
    bool deferred = false;
    std::vector<uint8_t> topKeys;
    std::vector<int32_t> topRecords;
    std::vector<uint32_t> heap;
    int firstRows = 0;
    size_t length = 0;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> records;
    // Key numbers in result order (from waitingFrom on, those that wait);
    // result row base + i holds the record of order[i].
    std::vector<uint32_t> order;
    size_t waitingFrom = 0;
    int base = 0;
    std::string scratch;

    // Keys go to memory when `expected` of them fit; the first rows to put
    // in order follow from the start's window.
    void KeepInMemory(size_t expected, int windowSize);
    bool Less(uint32_t a, uint32_t b) const {
        const int c = stored ? std::memcmp(bytes.data() + a * length, bytes.data() + b * length, length)
                             : keys.Compare(bytes.data() + a * length, bytes.data() + b * length);
        if (c != 0) return c < 0;
        return static_cast<uint32_t>(records[a]) < static_cast<uint32_t>(records[b]);
    }
    // Defers the keys of the rows past the first ones when there are more
    // rows than those; with stored keys only.
    void Defer(size_t expected) {
        if (!stored || static_cast<size_t>(firstRows) >= expected) return;
        try {
            topKeys.resize(static_cast<size_t>(firstRows) * length);
            topRecords.resize(static_cast<size_t>(firstRows));
            heap.reserve(static_cast<size_t>(firstRows));
        } catch (const std::bad_alloc&) {
            return;  // every key is kept then
        }
        deferred = true;
    }
    bool TopLess(uint32_t a, uint32_t b) const {
        const int c = std::memcmp(topKeys.data() + a * length, topKeys.data() + b * length, length);
        if (c != 0) return c < 0;
        return static_cast<uint32_t>(topRecords[a]) < static_cast<uint32_t>(topRecords[b]);
    }
    // Keeps the record among the first rows when it sorts before the last of
    // them (records come in ascending order, so a tie never does).
    void Select(const uint8_t* record, int32_t recordNumber) {
        if (firstRows <= 0) return;
        auto less = [this](uint32_t a, uint32_t b) { return TopLess(a, b); };
        if (heap.size() < static_cast<size_t>(firstRows)) {
            const auto slot = static_cast<uint32_t>(heap.size());
            storedKeys.Build(record, topKeys.data() + slot * length);
            topRecords[slot] = recordNumber;
            heap.push_back(slot);
            std::push_heap(heap.begin(), heap.end(), less);
            return;
        }
        const uint32_t last = heap.front();
        if (storedKeys.Compare(record, topKeys.data() + last * length) >= 0) return;
        std::pop_heap(heap.begin(), heap.end(), less);
        storedKeys.Build(record, topKeys.data() + last * length);
        topRecords[last] = recordNumber;
        std::push_heap(heap.begin(), heap.end(), less);
    }
    // The record's stored bytes; only for stored keys, whose room is reserved.
    int PutStored(const uint8_t* record, int32_t recordNumber) {
        if (deferred) {
            if (records.size() == records.capacity()) return DAL_NO_MEMORY;  // more than the walk expected
            records.push_back(recordNumber);
            Select(record, recordNumber);
            return 0;
        }
        try {
            const size_t at = bytes.size();
            bytes.resize(at + length);
            storedKeys.Build(record, bytes.data() + at);
            records.push_back(recordNumber);
        } catch (const std::bad_alloc&) {
            return DAL_NO_MEMORY;
        }
        return 0;
    }
    int Put(CDbfCursor& cursor) {
        if (!inMemory) return keys.PutRecord(cursor);
        if (int status = keys.BuildKey(cursor, &scratch); status != 0) return status;
        try {
            bytes.insert(bytes.end(), scratch.begin(), scratch.end());
            records.push_back(cursor.GetRecordNumber());
        } catch (const std::bad_alloc&) {
            return DAL_NO_MEMORY;
        }
        return 0;
    }
};

CDbfLookup* DbfNewQueryLookup(CDbfTable& table) { return new CDbfQueryLookup(&table, table.GetHandles().data); }

CDbfQueryLookup::CDbfQueryLookup(CDbfTable* table, CDbfDataSlot* dataSlot) : CDbfLookup(table, dataSlot) {}

CDbfQueryLookup::~CDbfQueryLookup() {
    m_snapshots.DeleteAll();
    ClearResult();
    m_windows.clear();
}

// ------------------------------------------------------------------ small helpers

void CDbfQueryLookup::CompleteSort() {
    if (m_pPending == nullptr) return;
    SearchSort& sort = *m_pPending;
    if (sort.deferred) MakeWaitingKeys(sort);
    // Sorts in place: nothing is allocated, so nothing can fail.
    std::sort(sort.order.begin() + static_cast<std::ptrdiff_t>(sort.waitingFrom), sort.order.end(),
              [&sort](uint32_t a, uint32_t b) { return sort.Less(a, b); });
    for (size_t i = sort.waitingFrom; i < sort.order.size(); ++i)
        m_result.SetAt(sort.base + static_cast<int>(i), sort.records[sort.order[i]]);
    m_pPending.reset();
    m_nSortedRows = 0;
}

void CDbfQueryLookup::MakeWaitingKeys(SearchSort& sort) {
    // Room for every key and the order was taken before the first window.
    const size_t n = sort.records.size();
    sort.bytes.resize(n * sort.length);
    sort.order.resize(n);
    std::iota(sort.order.begin(), sort.order.end(), 0u);
    sort.waitingFrom = 0;
    sort.deferred = false;
    xbase::DataFile* file = m_pDataSlot != nullptr ? m_pDataSlot->get() : nullptr;
    if (file == nullptr) {
        std::memset(sort.bytes.data(), 0xFF, sort.bytes.size());
        return;
    }
    // The records in record order, read ahead in long spans; one that cannot
    // be read any more goes last (the fill that meets it answers why).
    xbase::Settings& settings = file->engine().settings();
    const bool saved = settings.read_buffering;
    settings.read_buffering = true;
    file->DropReadAhead();
    (void)file->RecordCount();  // a count read anew: records another process cut are not read
    for (size_t i = 0; i < n; ++i) {
        uint8_t* key = sort.bytes.data() + i * sort.length;
        if (const uint8_t* record = file->BufferedRecord(sort.records[i]))
            sort.storedKeys.Build(record, key);
        else
            std::memset(key, 0xFF, sort.length);
    }
    file->DropReadAhead();
    settings.read_buffering = saved;
}

void CDbfQueryLookup::ClearResult() {
    m_pPending.reset();
    m_nSortedRows = 0;
    m_result.RemoveAll();
}

int CDbfQueryLookup::IndexOf(int32_t recordNumber) {
    CompleteSort();
    for (int i = 0; i < Count(); ++i)
        if (m_result[i] == recordNumber) return i;
    return -1;
}

CDbfRowSnapshot* CDbfQueryLookup::FirstMarker(CDbfLookupWindow& w) const {
    return dynamic_cast<CDbfRowSnapshot*>(w.first);
}
CDbfRowSnapshot* CDbfQueryLookup::LastMarker(CDbfLookupWindow& w) const {
    return dynamic_cast<CDbfRowSnapshot*>(w.last);
}

void CDbfQueryLookup::SetMarker(CDbfSnapshot* marker, int row) {
    auto* m = dynamic_cast<CDbfRowSnapshot*>(marker);
    if (m == nullptr) return;
    m->m_nRow = row;
    m->m_nRecordNumber = row >= 0 && row < Count() ? Entry(row) : 0;
}

void CDbfQueryLookup::NameMarkers(CDbfLookupWindow& w) {
    if (CDbfRowSnapshot* f = FirstMarker(w)) SetMarker(f, f->m_nRow);
    if (CDbfRowSnapshot* l = LastMarker(w)) SetMarker(l, l->m_nRow);
}

bool CDbfQueryLookup::IsFull(const CDbfLookupWindow& w) {
    return !w.growing && w.fill >= static_cast<int>(w.rows.size());
}

// A growing window always shows the result to its end.
int CDbfQueryLookup::FillAnswer(const CDbfLookupWindow& w) {
    if (w.growing) return DAL_PARTIAL;
    return w.fill < static_cast<int>(w.rows.size()) ? DAL_PARTIAL : 0;
}

void CDbfQueryLookup::RowNotice(int kind) {
    if (CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr) owner->SetNeedsRefresh(kind);
}

int CDbfQueryLookup::NotifyPosition(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    const bool tell = owner != nullptr && w->autoRefresh == 1;
    if (Count() == 0) {
        if (tell) owner->AfterDelete(0, 1, window);
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* f = FirstMarker(*w);
    if (tell) owner->AfterDelete((f != nullptr ? f->m_nRow : 0) + 1, 1, window);
    return 0;
}

void CDbfQueryLookup::NotifyCount() {
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    if (owner != nullptr && m_nAutoRefresh == 1) owner->LoadPage(Count(), 1);
}

int CDbfQueryLookup::ShowRecord(CDbfCursor* cursor, int32_t recordNumber) {
    int status = GoToRecord(cursor, recordNumber, 0, 1);
    // Positioning reads any record; one another user deleted is no entry.
    if (status == 0 && m_nMaintaining == 0 && cursor->IsDeleted()) status = DAL_RECORD_DELETED;
    return status;
}

void CDbfQueryLookup::InsertEntry(int row, int32_t recordNumber) {
    CompleteSort();
    row = std::clamp(row, 0, Count());
    m_result.InsertAt(row, recordNumber);
    for (CDbfSnapshot* s : m_snapshots)
        if (auto* r = dynamic_cast<CDbfRowSnapshot*>(s); r != nullptr && r->m_nRow >= row) ++r->m_nRow;
}

void CDbfQueryLookup::RemoveEntry(int row) {
    CompleteSort();
    m_result.RemoveAt(row);
    for (CDbfSnapshot* s : m_snapshots)
        if (auto* r = dynamic_cast<CDbfRowSnapshot*>(s); r != nullptr && r->m_nRow > row) --r->m_nRow;
}

int CDbfQueryLookup::DropEntry(int row, int fillingWindow) {
    RemoveEntry(row);
    ++m_nMaintaining;
    const int status = RemoveFromWindows(row, 1, fillingWindow);
    --m_nMaintaining;
    NotifyCount();
    return status;
}

int CDbfQueryLookup::Progress(int position, unsigned textId) {
    if (m_pProgress == nullptr) return 0;
    if (textId != 0) {
        const CString text = DbfLoadString(textId);
        return m_pProgress->Step(position, text.GetString());
    }
    return m_pProgress->Step(position);
}

// ------------------------------------------------------------------ fills

int CDbfQueryLookup::FillForward(int fromRow, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (first == nullptr || last == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_PARTIAL;
    }
    int row = std::max(fromRow, 0);
    w->fill = std::min(row, static_cast<int>(w->rows.size()));
    int entry = last->m_nRow;
    int status = 0;
    CDbfKnownCount known(m_pDataSlot);
    while ((w->growing || row < static_cast<int>(w->rows.size())) && entry >= 0 && entry < Count()) {
        CDbfCursor* cursor = nullptr;
        status = GetWindowEntry(row, &cursor, window);
        if (status != 0 && status != DAL_NO_CURRENT_RECORD) break;
        status = ShowRecord(cursor, Entry(entry));
        if (status == DAL_RECORD_DELETED) {
            status = DropEntry(entry, window);
            if (status != 0) break;
            continue;
        }
        if (status != 0) break;
        ++row;
        ++entry;
        w->fill = row;
    }
    if (status == DAL_NO_CURRENT_RECORD) status = 0;
    if (w->fill > 0)
        SetMarker(last, first->m_nRow + w->fill - 1);
    else
        SetMarker(last, first->m_nRow);
    SetMarker(first, first->m_nRow);
    if (fill != nullptr) *fill = w->fill;
    if (status != 0) return status;
    // Everything from the first marker on went away meanwhile: the window
    // shows the end of the result instead of nothing.
    if (w->fill == 0 && fromRow == 0 && Count() > 0 && first->m_nRow >= Count() && (w->growing || !w->rows.empty())) {
        int skip = 0;
        return MoveLast(&skip, fill, window);
    }
    return FillAnswer(*w);
}

int CDbfQueryLookup::FillBackward(int fromRow, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (first == nullptr || last == nullptr) {
        if (fill != nullptr) *fill = 0;
        return DAL_PARTIAL;
    }
    fromRow = std::min(fromRow, static_cast<int>(w->rows.size()) - 1);
    w->fill = 0;
    CDbfKnownCount known(m_pDataSlot);
    int entry = std::min(first->m_nRow, Count() - 1);
    for (int row = fromRow; row >= 0;) {
        if (entry < 0) {
            // Entry 0 passed before the window is full.
            int skip = 0;
            return MoveFirst(&skip, fill, window);
        }
        CDbfCursor* cursor = nullptr;
        int status = GetWindowEntry(row, &cursor, window);
        if (status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
        status = ShowRecord(cursor, Entry(entry));
        if (status == DAL_RECORD_DELETED) {
            // The rows filled so far stand one entry earlier now.
            if (int dropped = DropEntry(entry, window); dropped != 0) return dropped;
            --entry;
            continue;
        }
        if (status != 0) return status;
        --row;
        --entry;
    }
    w->fill = fromRow + 1;
    SetMarker(first, entry + 1);
    SetMarker(last, entry + 1 + fromRow);
    if (fill != nullptr) *fill = w->fill;
    return FillAnswer(*w);
}

int CDbfQueryLookup::RefillFromEnd(int* count, int* fill, int window) {
    if (count != nullptr && *count != 0) --*count;
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    w->fill = 0;
    CDbfKnownCount known(m_pDataSlot);
    CDbfCursor* cursor = nullptr;
    const int entryStatus = GetWindowEntry(0, &cursor, window);
    if (cursor != nullptr && (entryStatus == 0 || entryStatus == DAL_NO_CURRENT_RECORD)) {
        for (int entry = Count() - 1; entry >= 0; --entry) {
            SetMarker(w->first, entry);
            SetMarker(w->last, entry);
            const int status = ShowRecord(cursor, Entry(entry));
            if (status == 0) {
                w->fill = 1;
                break;
            }
            if (status != DAL_RECORD_DELETED) return status;
            if (int dropped = DropEntry(entry, window); dropped != 0) return dropped;
        }
    }
    if (w->fill == 0) {
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
    }
    if (fill != nullptr) *fill = w->fill;
    return DAL_PARTIAL;
}

int CDbfQueryLookup::FillRow(CDbfCursor* cursor, int32_t recordNumber, int window) {
    if (cursor == nullptr) return DAL_ERROR;
    if (recordNumber > 0) return GoToRecord(cursor, recordNumber, 0, 1);
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* last = LastMarker(*w);
    if (last == nullptr) return DAL_NO_RECORD;
    for (;;) {
        const int entry = last->m_nRow - recordNumber;
        if (entry < 0 || entry >= Count()) return DAL_PARTIAL;
        const int status = ShowRecord(cursor, Entry(entry));
        if (status != DAL_RECORD_DELETED) return status;
        if (int dropped = DropEntry(entry, window); dropped != 0) return dropped;
    }
}

int CDbfQueryLookup::FillWindow(int resume, int notify, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (Count() == 0 || (!w->growing && w->rows.empty()) || first == nullptr || last == nullptr) {
        w->fill = 0;
        if (fill != nullptr) *fill = 0;
        // A window without rows is as full as it can be.
        return Count() == 0 ? DAL_ABSENT : 0;
    }
    if (first->m_nRow >= Count()) SetMarker(first, Count() - 1);
    int from = 0;
    if (resume && w->fill > 0) {
        from = w->fill;
        SetMarker(last, first->m_nRow + w->fill);
    } else {
        w->fill = 0;
        SetMarker(last, first->m_nRow);
    }
    const int status = FillForward(from, fill, window);
    if (status < 0) return status;
    if (notify) {
        if (CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr)
            owner->AfterUnlink(0, w->fill, w->fill, window);
    }
    return FillAnswer(*w);
}

// ------------------------------------------------------------------ moves

int CDbfQueryLookup::MoveFirst(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (Count() == 0) {
        if (skip != nullptr) *skip = 0;
        if (fill != nullptr) *fill = 0;
        w->fill = 0;
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        return DAL_ABSENT;
    }
    const int first = std::clamp(skip != nullptr ? *skip : 0, 0, Count() - 1);
    if (skip != nullptr) *skip = first;
    SetMarker(w->first, first);
    SetMarker(w->last, first);
    w->fill = 0;
    const int status = FillForward(0, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MoveLast(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (Count() == 0) {
        if (skip != nullptr) *skip = 0;
        if (fill != nullptr) *fill = 0;
        w->fill = 0;
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        return DAL_ABSENT;
    }
    const int back = std::clamp(skip != nullptr ? *skip : 0, 0, Count() - 1);
    const int target = Count() - 1 - back;
    const int size = static_cast<int>(w->rows.size());
    int status;
    if (w->growing || target < size) {
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        w->fill = 0;
        status = FillForward(0, fill, window);
        if (skip != nullptr) *skip = w->growing ? 0 : std::max(Count() - size, 0);
    } else {
        SetMarker(w->first, target);
        SetMarker(w->last, target);
        status = FillBackward(size - 1, fill, window);
        if (skip != nullptr) *skip = back;
    }
    // Told once the fill has settled where the window starts.
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MoveNext(int* rows, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int asked = rows != nullptr ? *rows : 0;
    if (Count() == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (asked == 0 || first == nullptr || last == nullptr) {
        if (fill != nullptr) *fill = w->fill;
        if (rows != nullptr) *rows = 0;
        return FillAnswer(*w);
    }
    const int from = first->m_nRow;
    int target;
    if (asked < 0)
        target = w->fill > 0 && last->m_nRow < Count() - 1 ? last->m_nRow + 1 : Count() - 1;
    else
        target = std::min(from + asked, Count() - 1);
    target = std::max(target, from);
    const int moved = target - from;
    if (rows != nullptr) *rows = moved;
    // Rows that stay visible keep their cursors and move up.
    const int keep = std::max(w->fill - moved, 0);
    // Both rows lie within the fill, which is all a row move checks.
    for (int i = 0; i < moved && i < w->fill && keep > 0; ++i) (void)MoveWindowEntry(0, w->fill, window);
    w->fill = keep;
    SetMarker(first, target);
    SetMarker(last, target + keep);
    const int status = FillForward(keep, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MovePrevious(int* rows, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int asked = rows != nullptr ? *rows : 0;
    if (Count() == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* first = FirstMarker(*w);
    CDbfRowSnapshot* last = LastMarker(*w);
    if (asked == 0 || first == nullptr || last == nullptr || first->m_nRow <= 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = w->fill;
        return FillAnswer(*w);
    }
    const int from = first->m_nRow;
    const int size = static_cast<int>(w->rows.size());
    int status;
    if (asked > 0 && asked >= from) {
        int skip = 0;
        status = MoveFirst(&skip, fill, window);
        if (rows != nullptr) *rows = from;
        return status;
    }
    if (size == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_PARTIAL;
    }
    int fromRow;
    if (asked < 0) {
        SetMarker(first, from - 1);
        fromRow = size - 1;
    } else {
        const int unfilled = size - w->fill;
        SetMarker(first, std::min(last->m_nRow - asked + unfilled, Count() - 1));
        fromRow = std::min(size - 1, asked + w->fill - 1);
    }
    w->fill = 0;
    status = FillBackward(fromRow, fill, window);
    // The distance the window went back, which is less than a page at the start.
    if (rows != nullptr) *rows = from - first->m_nRow;
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MoveToRecordNumber(int32_t recordNumber, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int row = IndexOf(recordNumber);
    if (row < 0) {
        if (fill != nullptr) *fill = w->fill;
        return DAL_NO_RECORD;
    }
    SetMarker(w->first, row);
    const int status = FillWindow(0, 0, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

int CDbfQueryLookup::MoveToId(const char* id, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int32_t record = 0;
    if (int status = SeekId(m_pTable, id, &record); status != 0) return status;
    return MoveToRecordNumber(record, fill, window);
}

int CDbfQueryLookup::MoveToSnapshot(CDbfSnapshot* snapshot, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    auto* s = dynamic_cast<CDbfRowSnapshot*>(snapshot);
    const int offset = fill != nullptr ? std::max(*fill, 0) : 0;
    const int row = s != nullptr ? s->m_nRow + offset : -1;
    if (s == nullptr || row < 0 || row >= Count()) {
        if (fill != nullptr) *fill = w->fill;
        return DAL_NO_RECORD;
    }
    SetMarker(w->first, row);
    const int status = FillWindow(0, 0, fill, window);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    if (status >= 0) (void)NotifyPosition(window);
    return status;
}

// ------------------------------------------------------------------ counts, flags and sizes

int CDbfQueryLookup::SetAutoRefresh(int on) {
    m_nAutoRefresh = on;
    if (on == 1) NotifyCount();
    return 0;
}

int CDbfQueryLookup::SetWindowAutoRefresh(int on, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    w->autoRefresh = on;
    if (on == 1) return NotifyPosition(window);
    return 0;
}

int CDbfQueryLookup::GetCount(int* count, int) {
    if (count != nullptr) *count = Count();
    return 0;
}

int CDbfQueryLookup::GetPosition(int* position, int window, int) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (Count() == 0) {
        if (position != nullptr) *position = 0;
        return DAL_ABSENT;
    }
    CDbfRowSnapshot* f = FirstMarker(*w);
    if (position != nullptr) *position = (f != nullptr ? f->m_nRow : 0) + 1;
    return 0;
}

int CDbfQueryLookup::SetWindowSize(int size, int* fill, int window) {
    const int status = CDbfLookup::SetWindowSize(size, fill, window);
    if (CDbfLookupWindow* w = FindWindow(window); w != nullptr && w->fill > 0)
        if (CDbfRowSnapshot* f = FirstMarker(*w)) SetMarker(w->last, f->m_nRow + w->fill - 1);
    return status;
}

int CDbfQueryLookup::ResizeWindowBy(int delta, int* fill, int window) {
    const int status = CDbfLookup::ResizeWindowBy(delta, fill, window);
    if (CDbfLookupWindow* w = FindWindow(window); w != nullptr && w->fill > 0)
        if (CDbfRowSnapshot* f = FirstMarker(*w)) SetMarker(w->last, f->m_nRow + w->fill - 1);
    return status;
}

// ------------------------------------------------------------------ snapshots

int CDbfQueryLookup::NewSnapshot(CDbfSnapshot** snapshot) {
    if (snapshot != nullptr) *snapshot = nullptr;
    CDbfRowSnapshot* made = nullptr;
    try {
        made = new CDbfRowSnapshot(this);
        m_snapshots.Add(made);
    } catch (const std::bad_alloc&) {
        delete made;
        return DAL_NO_MEMORY;
    }
    if (snapshot != nullptr) *snapshot = made;
    return 0;
}

namespace {

int ReadId(CDbfCursor& cursor, CDbfRowSnapshot& snapshot, int row) {
    CVaultValue id;
    if (int status = cursor.GetFieldValue(FLD_UNIQUE_ID, id); status != 0) return status;
    snapshot.m_nRow = row;
    snapshot.m_nRecordNumber = cursor.GetRecordNumber();
    snapshot.SetId(id.GetIdRef().GetText());
    return 0;
}

}  // namespace

int CDbfQueryLookup::SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    auto* target = dynamic_cast<CDbfRowSnapshot*>(snapshot);
    if (w == nullptr || target == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = nullptr;
    if (int status = GetWindowEntry(row, &cursor, window); status != 0) return status;
    CDbfRowSnapshot* f = FirstMarker(*w);
    return ReadId(*cursor, *target, (f != nullptr ? f->m_nRow : 0) + row);
}

int CDbfQueryLookup::NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    auto* a = dynamic_cast<CDbfRowSnapshot*>(from);
    auto* b = dynamic_cast<CDbfRowSnapshot*>(out);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    const int next = std::max(a->m_nRow + 1, 0);
    if (next >= Count()) return DAL_PARTIAL;
    std::unique_ptr<CDbfCursor> cursor(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = GoToRecord(cursor.get(), Entry(next), 0, 1); status != 0) return status;
    return ReadId(*cursor, *b, next);
}

int CDbfQueryLookup::PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    auto* a = dynamic_cast<CDbfRowSnapshot*>(from);
    auto* b = dynamic_cast<CDbfRowSnapshot*>(out);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    if (a->m_nRow <= 0) return DAL_PARTIAL;
    const int previous = std::min(a->m_nRow - 1, Count() - 1);
    if (previous < 0) return DAL_PARTIAL;
    std::unique_ptr<CDbfCursor> cursor(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = GoToRecord(cursor.get(), Entry(previous), 0, 1); status != 0) return status;
    return ReadId(*cursor, *b, previous);
}

int CDbfQueryLookup::ExcludeRecord(CDbfSnapshot* snapshot) {
    if (snapshot == nullptr) return DAL_NO_RECORD;
    std::unique_ptr<CDbfCursor> fresh(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (fresh == nullptr) return DAL_NO_MEMORY;
    int status = fresh->GoToRecord(snapshot->GetRecordNumber(), 0);
    if (status == 0) status = OnRecordRemoved(fresh.get());
    return status;
}

// ------------------------------------------------------------------ starts

int CDbfQueryLookup::AddWindowAtStart(int windowSize, int* count) {
    int window = -1;
    if (int status = AddWindow(&window, windowSize); status != 0) return status;
    int skip = 0;
    int fill = 0;
    const int status = MoveFirst(&skip, &fill, window);
    if (count != nullptr) *count = fill;
    return status;
}

int CDbfQueryLookup::BeginSort(CDbfSchema& schema, const CVaultSortOrder& order, bool sorted,
                               std::unique_ptr<SearchSort>* sort) {
    try {
        *sort = std::make_unique<SearchSort>();
    } catch (const std::bad_alloc&) {
        return DAL_NO_MEMORY;
    }
    (*sort)->keys.MakeCurrent();
    if (!sorted) return 0;
    return (*sort)->keys.Init(schema, order);
}

void CDbfQueryLookup::SearchSort::KeepInMemory(size_t expected, int windowSize) {
    length = static_cast<size_t>(keys.KeyLength());
    if (!keys.IsInitialised() || length == 0 || expected > kInMemoryKeyBytes / length) return;
    try {
        bytes.reserve(expected * length);
        records.reserve(expected);
    } catch (const std::bad_alloc&) {
        return;  // the engine sort needs less memory
    }
    inMemory = true;
    // A growing window shows the whole result at once.
    firstRows = windowSize >= 0 ? FirstSortedRows(windowSize) : INT_MAX;
}

int CDbfQueryLookup::FinishSort(std::unique_ptr<SearchSort> sort, int position) {
    if (!sort->inMemory) return ReadSorted(sort->keys, position);
    if (int status = Progress(position, IDS_DBF_STARTING_SORT); status != 0) return status;
    if (sort->deferred) return FinishSelection(std::move(sort), position);
    const size_t n = sort->records.size();
    const int base = Count();
    try {
        sort->order.resize(n);
        m_result.SetSize(base + static_cast<int>(n));
    } catch (const std::bad_alloc&) {
        m_result.SetSize(base);
        return DAL_NO_MEMORY;
    }
    std::iota(sort->order.begin(), sort->order.end(), 0u);
    auto less = [&sort](uint32_t a, uint32_t b) { return sort->Less(a, b); };
    const size_t first = std::min(n, static_cast<size_t>(sort->firstRows));
    if (first == n)
        std::sort(sort->order.begin(), sort->order.end(), less);
    else
        std::partial_sort(sort->order.begin(), sort->order.begin() + static_cast<std::ptrdiff_t>(first),
                          sort->order.end(), less);
    for (size_t i = 0; i < n; ++i) m_result.SetAt(base + static_cast<int>(i), sort->records[sort->order[i]]);
    if (int status = Progress(position, IDS_DBF_FINISHING_SORT); status != 0) {
        m_result.SetSize(base);
        return status;
    }
    if (first < n) {
        sort->base = base;
        sort->waitingFrom = first;
        m_nSortedRows = base + static_cast<int>(first);
        m_pPending = std::move(sort);
    }
    return 0;
}

int CDbfQueryLookup::FinishSelection(std::unique_ptr<SearchSort> sort, int position) {
    const size_t n = sort->records.size();
    const size_t first = sort->heap.size();
    const int base = Count();
    std::vector<int32_t> chosen;
    try {
        chosen.assign(sort->topRecords.begin(), sort->topRecords.begin() + static_cast<std::ptrdiff_t>(first));
        sort->order.reserve(n - first);
        m_result.SetSize(base + static_cast<int>(n));
    } catch (const std::bad_alloc&) {
        m_result.SetSize(base);
        return DAL_NO_MEMORY;
    }
    std::sort(sort->heap.begin(), sort->heap.end(), [&sort](uint32_t a, uint32_t b) { return sort->TopLess(a, b); });
    for (size_t i = 0; i < first; ++i) m_result.SetAt(base + static_cast<int>(i), sort->topRecords[sort->heap[i]]);
    // The other records wait in record order.
    std::sort(chosen.begin(), chosen.end());
    size_t kept = 0;
    auto next = chosen.begin();
    for (const int32_t record : sort->records) {
        if (next != chosen.end() && *next == record) {
            ++next;
            continue;
        }
        sort->records[kept] = record;
        m_result.SetAt(base + static_cast<int>(first + kept), record);
        ++kept;
    }
    sort->records.resize(kept);
    if (int status = Progress(position, IDS_DBF_FINISHING_SORT); status != 0) {
        m_result.SetSize(base);
        return status;
    }
    if (kept > 0) {
        sort->base = base + static_cast<int>(first);
        m_nSortedRows = sort->base;
        m_pPending = std::move(sort);
    }
    return 0;
}

int CDbfQueryLookup::ReadSorted(CDbfSortKeys& keys, int position) {
    if (int status = Progress(position, IDS_DBF_STARTING_SORT); status != 0) return status;
    if (int status = keys.GetInit(); status != 0) return status;
    if (int status = Progress(position, IDS_DBF_FINISHING_SORT); status != 0) return status;
    for (;;) {
        int32_t record = 0;
        const int got = keys.Get(&record);
        if (got < 0) return got;
        if (got == 0 || record < 1) return 0;
        m_result.Add(record);
    }
}

int CDbfQueryLookup::Start(CDbfTable* table, int windowSize, int* count) {
    if (table != nullptr) m_pTable = table;
    ClearResult();
    if (m_pProgress != nullptr) {
        const CString text = DbfLoadString(IDS_DBF_FINDING_RECORDS);
        if (m_pProgress->Start(0, 100, text.GetString(), 0, 0) != 0) return DAL_CANCELLED;
    }
    const int status = RunCriteriaSearch(windowSize, count);
    return m_pProgress != nullptr ? m_pProgress->Finish(status) : status;
}

int CDbfQueryLookup::RunCriteriaSearch(int windowSize, int* count) {
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    if (int status = ResolveLeaves(*criteria, *order, handles, *schema, 0, 1); status != 0) return status;
    const bool sorted = !order->IsEmpty();
    if (int status = Progress(0, 0); status != 0) return status;
    if (!ResolveTree(*criteria)) return AddWindowAtStart(windowSize, count);
    EstimateTreeCost(*criteria);
    std::unique_ptr<SearchSort> keys;
    if (int status = BeginSort(*schema, *order, sorted, &keys); status != 0) return status;
    CDbfCursor cursor(handles.data, handles.index, schema, nullptr);

    const CDbfRecNoArray* candidates = nullptr;
    if (!criteria->IsEmpty() && !FindCandidateSet(*criteria, &candidates)) return AddWindowAtStart(windowSize, count);
    CDbfRecNoArray* relation = nullptr;
    if (m_pTable->GetRelationSet(&relation) != 1) relation = nullptr;
    CDbfRecNoArray both;
    const CDbfRecNoArray* set = nullptr;
    if (candidates != nullptr && relation != nullptr) {
        CDbfRecNoArray::Intersect(both, *candidates, *relation);
        set = &both;
    } else if (candidates != nullptr) {
        set = candidates;
    } else if (relation != nullptr) {
        set = relation;
    }
    xbase::DataFile* file = handles.data != nullptr ? handles.data->get() : nullptr;
    // The header is read once for the whole walk.
    CDbfKnownCount known(handles.data);
    const int32_t records = CDbfKnownCount::Of(file) > 0 ? CDbfKnownCount::Of(file) : 0;
    const size_t total = set != nullptr ? static_cast<size_t>(set->GetSize()) : static_cast<size_t>(records);
    if (sorted) keys->KeepInMemory(total, windowSize);

    // A walk over every record reads the data file in order: the engine reads
    // ahead for the length of the walk.
    struct ReadAhead {
        xbase::Settings* settings = nullptr;
        bool saved = false;
        ~ReadAhead() {
            if (settings != nullptr) settings->read_buffering = saved;
        }
    } readAhead;
    if (set == nullptr && file != nullptr) {
        readAhead.settings = &file->engine().settings();
        readAhead.saved = readAhead.settings->read_buffering;
        readAhead.settings->read_buffering = true;
    }
    // The walk over every record takes the deletion mark and the keys of a
    // sort on Character fields from the read-ahead buffer itself; the cursor
    // reads a record only when the table's test asks for its fields.
    const bool buffered = readAhead.settings != nullptr;
    if (sorted && keys->inMemory && file != nullptr) {
        keys->stored = keys->storedKeys.Init(keys->keys, *schema, *file);
        keys->Defer(total);
    }
    if (buffered) file->DropReadAhead();
    const bool keysByCursor = sorted && !keys->stored;
    // The step position of record i, StepPosition(i, total), followed
    // without a division per record.
    int step = 0;
    size_t nextStep = (total + 99) / 100;
    for (size_t i = 0; i < total; ++i) {
        while (i >= nextStep && step < 100) nextStep = ((static_cast<size_t>(++step) + 1) * total + 99) / 100;
        if (int status = Progress(step, 0); status != 0) return status;
        const int32_t record = set != nullptr ? set->GetAt(static_cast<int>(i)) : static_cast<int32_t>(i + 1);
        if (record == RELATION_SET_END) continue;
        if (m_pTable->AcceptRecord(record, nullptr, &cursor, 0) != 1) continue;
        const uint8_t* bytes = nullptr;
        const bool onRecord = cursor.GetRecordNumber() == record && (cursor.GetState() & CURSOR_STATE_POSITIONED) != 0;
        if (buffered && !onRecord && !keysByCursor) bytes = file->BufferedRecord(record);
        if (bytes == nullptr) {
            if (!onRecord) {
                if (int status = cursor.GoToRecord(record, 0); status != 0) return status;
            }
            if (cursor.IsDeleted()) continue;
            bytes = cursor.GetRecordBytes().data();
        } else if (bytes[0] == '*') {
            continue;
        }
        if (!sorted) {
            m_result.Add(record);
        } else if (keys->stored) {
            if (int status = keys->PutStored(bytes, record); status != 0) return status;
        } else {
            if (int status = keys->Put(cursor); status != 0) return status;
        }
    }
    if (readAhead.settings != nullptr) {
        readAhead.settings->read_buffering = readAhead.saved;
        readAhead.settings = nullptr;
    }
    if (sorted) {
        if (int status = FinishSort(std::move(keys), 100); status != 0) return status;
    }
    return AddWindowAtStart(windowSize, count);
}

int CDbfQueryLookup::StartFromIds(CDbfTable* table, const CVaultIdArray& ids, int windowSize, int* count) {
    if (table != nullptr) m_pTable = table;
    std::vector<int32_t> records;
    for (const CVaultId& id : ids) {
        int32_t record = 0;
        const int status = SeekId(m_pTable, id.GetText(), &record);
        if (status == DAL_ERROR) return DAL_ERROR;
        if (status == 0) records.push_back(record);
    }
    return StartFromRecords(m_pTable, records, windowSize, count);
}

int CDbfQueryLookup::StartFromRecords(CDbfTable* table, std::vector<int32_t>& records, int windowSize, int* count) {
    if (table != nullptr) m_pTable = table;
    if (windowSize >= static_cast<int>(records.size()))
        return StartFromRecordsGrowing(m_pTable, records, windowSize, count);
    ClearResult();
    if (m_pProgress != nullptr) {
        const CString text = DbfLoadString(IDS_DBF_FINDING_RECORDS);
        if (m_pProgress->Start(0, 100, text.GetString(), 0, 0) != 0) return DAL_CANCELLED;
    }
    const int status = RunListSearch(records, windowSize, count);
    return m_pProgress != nullptr ? m_pProgress->Finish(status) : status;
}

int CDbfQueryLookup::RunListSearch(std::vector<int32_t>& records, int windowSize, int* count) {
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    const bool sorted = !order->IsEmpty();
    EstimateTreeCost(*criteria);
    std::unique_ptr<SearchSort> keys;
    if (int status = BeginSort(*schema, *order, sorted, &keys); status != 0) return status;
    if (sorted) keys->KeepInMemory(records.size(), windowSize);
    CDbfCursor cursor(handles.data, handles.index, schema, nullptr);
    CDbfKnownCount known(handles.data);
    for (size_t i = 0; i < records.size(); ++i) {
        if (int status = Progress(StepPosition(i, records.size()), 0); status != 0) return status;
        const int32_t record = records[i];
        if (int status = cursor.GoToRecord(record, 0); status != 0) return status;
        if (cursor.IsDeleted()) continue;
        if (m_pTable->AcceptRecord(record, nullptr, &cursor, 0) != 1) continue;
        if (sorted) {
            if (int status = keys->Put(cursor); status != 0) return status;
        } else {
            m_result.Add(record);
        }
    }
    if (sorted) {
        if (int status = FinishSort(std::move(keys), 100); status != 0) return status;
    }
    return AddWindowAtStart(windowSize, count);
}

int CDbfQueryLookup::StartFromRecordsGrowing(CDbfTable* table, std::vector<int32_t>& records, int windowSize,
                                             int* count) {
    if (table != nullptr) m_pTable = table;
    if (windowSize >= 0 && windowSize < static_cast<int>(records.size()))
        return StartFromRecords(m_pTable, records, windowSize, count);
    ClearResult();
    if (m_pProgress != nullptr) {
        const CString text = DbfLoadString(IDS_DBF_FINDING_RECORDS);
        if (m_pProgress->Start(0, 100, text.GetString(), 0, 0) != 0) return DAL_CANCELLED;
    }
    int window = -1;
    int status = RunGrowingSearch(records, windowSize, count, &window);
    // A start that did not finish leaves no window behind.
    if (status < 0 || status == DAL_CANCELLED) {
        // Clean-up after a failed search: the search's status is what is returned.
        if (window >= 0) (void)RemoveWindow(window);
        if (count != nullptr) *count = 0;
    }
    return m_pProgress != nullptr ? m_pProgress->Finish(status) : status;
}

int CDbfQueryLookup::RunGrowingSearch(std::vector<int32_t>& records, int windowSize, int* count, int* window) {
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    const bool sorted = !order->IsEmpty();
    CDbfSortKeys keys;
    keys.MakeCurrent();
    if (sorted) {
        if (int status = keys.Init(*schema, *order); status != 0) return status;
    }
    if (int status = AddWindow(window, windowSize); status != 0) return status;
    CDbfLookupWindow* w = FindWindow(*window);
    if (w == nullptr) return DAL_NO_MEMORY;
    if (int status = ExtendWindow(static_cast<int>(records.size()), *window); status != 0) return status;
    w->fill = 0;
    int accepted = 0;
    CDbfKnownCount known(handles.data);
    for (size_t i = 0; i < records.size();) {
        if (int status = Progress(StepPosition(i, records.size()), 0); status != 0) return status;
        const int32_t record = records[i];
        CDbfCursor* cursor = nullptr;
        int status = GetWindowEntry(accepted, &cursor, *window);
        if (status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
        status = ShowRecord(cursor, record);
        if (status == 0 && m_pTable->AcceptRecord(record, nullptr, cursor, 0) == 1) {
            ++accepted;
            w->fill = accepted;
            if (sorted) {
                if (int put = keys.PutRecord(*cursor); put != 0) return put;
            } else {
                m_result.Add(record);
            }
            ++i;
            continue;
        }
        if (status != 0 && status != DAL_RECORD_DELETED) return status;
        // Refused or deleted: the caller's list loses it.
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (sorted) {
        if (int status = ReadSorted(keys, 100); status != 0) return status;
        std::vector<int32_t> order_(m_result.begin(), m_result.end());
        // The window was made by this search just above.
        (void)ReorderWindow(order_, *window);
    }
    w->fill = Count();
    if (count != nullptr) *count = Count();
    if (Count() == 0) {
        SetMarker(w->first, 0);
        SetMarker(w->last, 0);
        return DAL_ABSENT;
    }
    SetMarker(w->first, 0);
    SetMarker(w->last, Count() - 1);
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    (void)NotifyPosition(*window);
    return DAL_PARTIAL;
}

int CDbfQueryLookup::StartDuplicates(int windowSize, int* count) {
    ClearResult();
    CDbfSchema* schema = m_pTable != nullptr ? m_pTable->GetSchema() : nullptr;
    CDbfIndexDefinition* definition = nullptr;
    if (schema == nullptr || schema->GetDuplicateIndex(&definition) != DAL_OK || definition == nullptr)
        return DAL_NOT_FOUND;
    CDbfIndexSlot* slot = m_pTable->GetHandles().index;
    xbase::Tag* tag = FindTagQuietly(slot != nullptr ? slot->get() : nullptr, definition->TagName().GetString());
    if (tag == nullptr) return DAL_NOT_FOUND;
    const size_t keyLength = tag->key_length();
    CDbfTableHandles handles = m_pTable->GetHandles();
    CDbfCursor cursor(handles.data, handles.index, schema, nullptr);
    CDbfKnownCount known(handles.data);
    // Records the table would not show (another user's private ones) take no
    // part in the runs, so they neither appear nor betray a duplicate.
    auto accepted = [&](int32_t record) {
        if (cursor.GoToRecord(record, 0) != 0 || cursor.IsDeleted()) return false;
        return m_pTable->AcceptRecord(record, nullptr, &cursor, 0) == 1;
    };
    std::string previousKey;
    int32_t previousRecord = 0;
    bool runShown = false;
    bool havePrevious = false;
    int rc = tag->Top();
    if (rc < 0) return MapEngineError(rc);
    while (rc == xbase::kSeekFound && tag->HasCurrent()) {
        const std::string key = tag->CurrentKey().substr(0, keyLength);
        const auto record = static_cast<int32_t>(tag->RecordNumber());
        if (accepted(record)) {
            if (havePrevious && key == previousKey) {
                if (!runShown) m_result.Add(previousRecord);
                m_result.Add(record);
                runShown = true;
            } else {
                previousKey = key;
                runShown = false;
                havePrevious = true;
            }
            previousRecord = record;
        }
        int64_t moved = 0;
        if (int skipped = tag->Skip(1, &moved); skipped < 0) return MapEngineError(skipped);
        if (moved != 1) break;
    }
    return AddWindowAtStart(windowSize, count);
}

int CDbfQueryLookup::Restrict(CDbfTable* table, CDbfQueryNode* subtree) {
    if (table != nullptr) m_pTable = table;
    CDbfCriteriaHolder temporary(subtree);
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) return DAL_ERROR;
    if (int status = ResolveLeaves(temporary, *order, handles, *schema, 0, 1); status != 0) return status;
    if (!ResolveTree(temporary)) {
        while (Count() > 0) RemoveEntry(Count() - 1);
    } else {
        EstimateTreeCost(temporary);
        CDbfCursor cursor(handles.data, handles.index, schema, nullptr);
        for (int i = Count() - 1; i >= 0; --i)
            if (EvaluateTree(temporary, Entry(i), cursor, 0) == 0) RemoveEntry(i);
    }
    AddQueryNode(*criteria, temporary.Detach(), COND_AND, 0);
    // Windows other than the one the table moves stay within the result.
    for (int n = 1; n < GetWindowSlotCount(); ++n) {
        CDbfLookupWindow* w = FindWindow(n);
        if (w == nullptr) continue;
        if (CDbfRowSnapshot* f = FirstMarker(*w)) SetMarker(f, std::clamp(f->m_nRow, 0, std::max(Count() - 1, 0)));
        // Not checked: the window keeps what it could fill.
        (void)FillWindow(0, 0, nullptr, n);
    }
    return 0;
}
