/*
 * Sorts records by turning each one into a fixed-width key and handing key and record number to
 * the engine's sorter. The order of calls is Init, PutRecord for each record, GetInit once, then
 * Get until it stops answering 1. Four parallel vectors, one entry per sort field, describe the
 * key; BuildKey writes the parts by them and Compare walks the same widths, so the two have to
 * change together.
 */
#include "tables/sort_key.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/collation.h"
#include "store/encoding.h"
#include "store/schema.h"
#include "store/status.h"
#include "tables/cursor.h"

namespace {

// Does not own the layout. Init points it at its own object, and the destructor clears it only
// while it still points there, so a newer layout is left alone.
CDbfSortKeys* g_pCurrentSortKeys = nullptr;

// The width serves as both minimum and maximum: with 12, "ABC" gets nine blanks in front, and a
// longer text is cut to its first 12 characters.
std::string Printf(const char* format, int width, const char* text) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, width, width, text);
    return buffer;
}

// The date is one number with the year in front and two digits each for month and day: 20240315
// splits into 2024, 3 and 15 and gives "20240315".
std::string DateText(const CBedrockDateTime& value) {
    char buffer[16];
    const int date = value.GetDate();
    const int absolute = date < 0 ? -date : date;
    std::snprintf(buffer, sizeof buffer, "%4.4d%2.2d%2.2d", date / 10000, absolute / 100 % 100, absolute % 100);
    return buffer;
}

// Counts seconds from midnight and keeps hours and minutes: 49530 gives "1345", so two times
// within one minute get equal keys. A negative value becomes "0000".
std::string TimeText(const CBedrockDateTime& value) {
    char buffer[8];
    const int seconds = value.GetTime();
    if (seconds < 0)
        std::snprintf(buffer, sizeof buffer, "%2.2d%2.2d", 0, 0);
    else
        std::snprintf(buffer, sizeof buffer, "%2.2d%2.2d", (seconds / 3600) % 100, seconds / 60 % 60);
    return buffer;
}

}  // namespace

CDbfSortKeys::~CDbfSortKeys() {
    m_pSort.reset();
    m_fieldIds.clear();
    m_widths.clear();
    m_decimals.clear();
    m_types.clear();
    if (g_pCurrentSortKeys == this) g_pCurrentSortKeys = nullptr;
}

void CDbfSortKeys::MakeCurrent() { g_pCurrentSortKeys = this; }
CDbfSortKeys* CDbfSortKeys::Current() { return g_pCurrentSortKeys; }

// Can be called again on the same object. The initialised mark is cleared first and set last, so
// after a failure the put and get methods answer DAL_ERROR.
int CDbfSortKeys::Init(CDbfSchema& schema, const CVaultSortOrder& order) {
    m_pSort.reset();
    m_bInitialised = false;
    m_fieldIds.clear();
    m_widths.clear();
    m_decimals.clear();
    m_types.clear();
    m_nKeyLength = 0;
    for (const CVaultSortKey& key : order) {
        CVaultFieldDefinition* found = nullptr;
        if (int status = schema.GetFieldDefinition(key.m_nFieldId, &found); status != DAL_OK) return status;
        auto* field = static_cast<CDbfFieldDefinition*>(found);
        const uint32_t type = field->GetType();
        int width;
        switch (VaultValueType(type)) {
            case VAL_CHARACTER:
            case VAL_NUMERIC: width = field->GetLength(); break;
            case VAL_UNIQUE_ID: width = 12; break;
            case VAL_PHONE: width = 19; break;
            // The 12 of a full date and time is 8 for the date text plus 4 for the time text, the
            // order in which BuildKey joins them.
            case VAL_DATETIME: width = type == VAL_DATE ? 8 : (type == VAL_TIME ? 4 : 12); break;
            default: return DAL_BAD_VALUE_TYPE;
        }
        if (width <= 0) return DAL_BAD_VALUE_TYPE;
        m_fieldIds.push_back(key.m_nFieldId);
        // The sign carries the direction while the key length adds the plain width: a descending
        // 10-character field followed by a date gives widths -10 and 8 and a length of 18.
        m_widths.push_back(key.IsDescending() ? -width : width);
        m_decimals.push_back(field->GetDecimals());
        m_types.push_back(type);
        m_nKeyLength += width;
    }
    // An empty sort order ends here, since no part has added to the length.
    if (m_nKeyLength <= 0) return DAL_BAD_VALUE_TYPE;
    try {
        // The sorter's callback holds this object's address, so the object must stay where it is
        // while the sorter lives; copying is deleted in the class.
        m_pSort = std::make_unique<xbase::Sorter>(static_cast<size_t>(m_nKeyLength),
                                                  [this](const uint8_t* a, const uint8_t* b) { return Compare(a, b); });
    } catch (const std::bad_alloc&) {
        return DAL_NO_MEMORY;
    }
    m_bInitialised = true;
    MakeCurrent();
    return 0;
}

int CDbfSortKeys::BuildKey(CDbfCursor& cursor, std::string* key) const {
    key->clear();
    // Text parts are upper-cased twice (as a part and again with the whole
    // key); the second pass is skipped where it cannot change a byte.
    const bool twice = !CollationUpperIsIdempotent();
    for (size_t i = 0; i < m_fieldIds.size(); ++i) {
        const int width = m_widths[i] < 0 ? -m_widths[i] : m_widths[i];
        if (VaultValueType(m_types[i]) == VAL_CHARACTER) {
            // The stored text itself, as far as a C string of it reaches, cut
            // to the width and padded with blanks.
            std::string_view text;
            if (int status = cursor.GetCharacterText(m_fieldIds[i], &text); status < 0) return status;
            // Without a NUL, find gives the largest size and the width wins.
            text = text.substr(0, std::min(text.find('\0'), static_cast<size_t>(width)));
            const size_t at = key->size();
            key->append(text);
            key->resize(at + static_cast<size_t>(width), ' ');
            CollationUpperInPlace(key->data() + at, static_cast<size_t>(width));
            if (twice) CollationUpperInPlace(key->data() + at, static_cast<size_t>(width));
            continue;
        }
        CVaultValue value;
        if (int status = cursor.GetFieldValue(m_fieldIds[i], value); status < 0) return status;
        std::string part;
        switch (VaultValueType(m_types[i])) {
            case VAL_NUMERIC: part = FormatNumberKey(value.GetTextRef().GetString(), width, m_decimals[i]); break;
            case VAL_UNIQUE_ID: part = Printf("%*.*s", width, value.GetIdRef().GetText()); break;
            case VAL_PHONE: part = Printf("%*.*s", 19, value.GetPhoneRef().GetNumber(1).GetString()); break;
            case VAL_DATETIME:
                if (m_types[i] == VAL_DATE)
                    part = DateText(value.GetDateTimeRef());
                else if (m_types[i] == VAL_TIME)
                    part = TimeText(value.GetDateTimeRef());
                else
                    part = DateText(value.GetDateTimeRef()) + TimeText(value.GetDateTimeRef());
                break;
            default: return DAL_BAD_VALUE_TYPE;
        }
        // Brings the part to its exact width; otherwise the parts after it would shift and Compare
        // would read them at the wrong offsets.
        part.resize(static_cast<size_t>(width), ' ');
        CollationUpperInPlace(part);
        key->append(part);
    }
    return 0;
}

int CDbfSortKeys::PutRecord(CDbfCursor& cursor) {
    if (!m_bInitialised) return DAL_ERROR;
    std::string key;
    if (int status = BuildKey(cursor, &key); status != 0) return status;
    // The sorter reads a fixed number of bytes from the key, which holds as BuildKey fills each
    // part to its width.
    const int rc = m_pSort->Put(key.data(), static_cast<uint32_t>(cursor.GetRecordNumber()));
    return rc == 0 ? 0 : MapEngineError(rc);
}

int CDbfSortKeys::GetInit() {
    if (!m_bInitialised) return DAL_ERROR;
    const int rc = m_pSort->GetInit();
    return rc == 0 ? 0 : MapEngineError(rc);
}

// The record number is written only when the answer is 1.
int CDbfSortKeys::Get(int32_t* recordNumber) {
    if (!m_bInitialised) return DAL_ERROR;
    const uint8_t* key = nullptr;
    uint32_t recno = 0;
    const int rc = m_pSort->Get(&key, &recno);
    if (rc < 0) return MapEngineError(rc);
    if (rc == 0) return 0;
    *recordNumber = static_cast<int32_t>(recno);
    return 1;
}

int CDbfSortKeys::Compare(const uint8_t* a, const uint8_t* b) const {
    for (size_t i = 0; i < m_widths.size(); ++i) {
        const int w = m_widths[i];
        const size_t n = static_cast<size_t>(w < 0 ? -w : w);
        // A descending part swaps the two sides: for "20240101" and "20240315" the later date is
        // compared as the first, the result is positive, and the later date sorts first.
        const uint8_t* x = w > 0 ? a : b;
        const uint8_t* y = w > 0 ? b : a;
        int c;
        if (VaultValueType(m_types[i]) == VAL_NUMERIC) {
            // Number texts laid out by STR() do not sort as numbers once a
            // minus sign is among them; the parts are compared by value.
            const std::string xs(reinterpret_cast<const char*>(x), n), ys(reinterpret_cast<const char*>(y), n);
            // In byte order "  -5" would come before " -10", since a blank is lower than a minus
            // sign. A blank part reads as 0 and ties with a stored zero.
            const double dx = std::strtod(xs.c_str(), nullptr), dy = std::strtod(ys.c_str(), nullptr);
            c = dx < dy ? -1 : (dx > dy ? 1 : 0);
        } else {
            c = CollationCompareBytes(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y), n);
        }
        if (c != 0) return c;
        a += n;
        b += n;
    }
    return 0;
}

int CompareSortKeys(const uint8_t* a, const uint8_t* b) {
    const CDbfSortKeys* keys = CDbfSortKeys::Current();
    return keys != nullptr ? keys->Compare(a, b) : 0;
}
