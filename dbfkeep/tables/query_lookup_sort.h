#pragma once
// What the query lookup's starts and its moves share: the sort of one search
// and the keys it makes straight from stored record bytes.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "store/collation.h"
#include "store/schema.h"
#include "store/status.h"
#include "store/table_layout.h"
#include "tables/cursor.h"
#include "tables/query_lookup.h"
#include "tables/sort_key.h"
#include "tables/table_base.h"
#include "xbase/index.h"

namespace query_lookup_detail {

xbase::Tag* FindTagQuietly(xbase::IndexFile* index, const char* name);

// Seeks an id exactly in the record-id tag: 0 with the record number,
// DAL_ERROR without the tag, DAL_NO_MATCH without an exact key, or a mapped
// engine failure.
int SeekId(CDbfTable* table, const char* id, int32_t* recordNumber);

// Keys of a sorted search kept in memory up to this many bytes; a larger
// selection goes through the engine sort, which spills to files.
inline constexpr size_t kInMemoryKeyBytes = size_t{32} << 20;

// Rows put in order before the first window shows: the window and the page
// after it, so that the first move on needs no further sort.
inline int FirstSortedRows(int windowSize) { return windowSize > INT_MAX / 2 ? INT_MAX : windowSize * 2; }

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

    // True when the key of a record's bytes sorts after a key made by Build
    // by its first byte alone (Compare would answer above 0 there).
    bool AfterByFirstByte(const uint8_t* record, const uint8_t* key) const {
        const Part& part = m_parts.front();
        if (part.width == 0 || part.length == 0) return false;
        const uint8_t c = record[part.offset];
        if (Blank(c)) return false;
        return (part.descending ? m_descending : m_ascending)[c] > key[0];
    }

    // The bytes of a record the keys are made of: from Begin() to End().
    size_t Begin() const {
        size_t begin = SIZE_MAX;
        for (const Part& part : m_parts) begin = std::min(begin, part.offset);
        return m_parts.empty() ? 0 : begin;
    }
    size_t End() const {
        size_t end = 0;
        for (const Part& part : m_parts) end = std::max(end, part.offset + part.length);
        return end;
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

}  // namespace query_lookup_detail

// The sort of one search: either the engine sort, or every key in memory
// beside its record number, ordered as the engine sort orders them (by key,
// then by record number).
struct CDbfQueryLookup::SearchSort {
    CDbfSortKeys keys;
    bool inMemory = false;
    // Keys made from stored bytes (StoredKeys), compared byte by byte.
    bool stored = false;
    query_lookup_detail::StoredKeys storedKeys;
    // Stored keys kept during the walk only for the first rows (a selection
    // of the smallest, `heap` holding slots of topKeys and topRecords); the
    // keys of the other rows are made from their records once a row past the
    // first ones is needed.
    bool deferred = false;
    std::vector<uint8_t> topKeys;
    std::vector<int32_t> topRecords;
    std::vector<uint32_t> heap;
    std::vector<uint8_t> candidate;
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
        uint8_t* lastKey = topKeys.data() + last * length;
        if (storedKeys.Compare(record, lastKey) >= 0) return;
        // Bytes in the data file's mapping may change while they are read
        // (another process writing): the key kept is compared once made.
        candidate.resize(length);
        storedKeys.Build(record, candidate.data());
        if (std::memcmp(candidate.data(), lastKey, length) >= 0) return;
        std::pop_heap(heap.begin(), heap.end(), less);
        std::memcpy(lastKey, candidate.data(), length);
        topRecords[last] = recordNumber;
        std::push_heap(heap.begin(), heap.end(), less);
    }
    // The record's stored bytes; only for stored keys, whose room is reserved.
    int PutStored(const uint8_t* record, int32_t recordNumber) {
        if (deferred) {
            if (records.size() == records.capacity()) return DAL_NO_MEMORY;  // more than the walk expected
            records.push_back(recordNumber);
            // Most records fall behind the first rows at the first byte.
            if (firstRows > 0 && heap.size() == static_cast<size_t>(firstRows) &&
                storedKeys.AfterByFirstByte(record, topKeys.data() + heap.front() * length))
                return 0;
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
