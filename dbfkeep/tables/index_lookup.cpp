// The index lookup's key snapshots, its construction, and reading and
// positioning its tag within the two key bounds.
#include "tables/index_lookup_internal.h"

#include <algorithm>

#include "store/collation.h"
#include "store/status.h"
#include "store/table_files.h"
#include "tables/cursor.h"
#include "tables/table_base.h"
#include "xbase/index.h"

using dbfindex::Cmp;

namespace {

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Only trailing blanks go: leading and inner ones stay, and a text of nothing but blanks
    // becomes empty.
    return s;
}

// The result points into the caller's text and allocates nothing, so it must not outlive that
// text.
std::string_view TrimRightView(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

CDbfLookup* DbfNewIndexLookup(CDbfTable& table) { return new CDbfIndexLookup(table); }

// ------------------------------------------------------------------ key snapshots

int CDbfKeySnapshot::Clone(CDbfSnapshot** out) {
    *out = nullptr;
    CDbfSnapshot* made = nullptr;
    // A missing owner, a failed NewSnapshot and a null result all answer DAL_NO_MEMORY, with *out
    // already set to null, so callers can't tell the three apart.
    if (m_pOwner == nullptr || m_pOwner->NewSnapshot(&made) != DAL_OK || made == nullptr) return DAL_NO_MEMORY;
    // Not checked: the new snapshot is handed out even if it could not take the position.
    (void)made->Assign(*this);
    *out = made;
    return DAL_OK;
}

// Between two key snapshots the key, record number and id are taken over, but m_nDirection stays
// this snapshot's own. A snapshot of another kind has no key to give, so m_key keeps its earlier
// text.
int CDbfKeySnapshot::Assign(CDbfSnapshot& other) {
    if (auto* key = dynamic_cast<CDbfKeySnapshot*>(&other)) {
        m_key = key->m_key;
        m_nRecordNumber = key->m_nRecordNumber;
    } else {
        m_nRecordNumber = other.GetRecordNumber();
    }
    char id[CVaultId::LENGTH + 1];
    other.GetId(id);
    SetId(id);
    return DAL_OK;
}

// Answers in scan order: ("A", 3) against ("B", 1) gives a negative result when m_nDirection is 1
// and a positive one otherwise. Record numbers only decide between equal keys. A snapshot of
// another kind gives 0, so 0 alone does not prove equal positions.
int CDbfKeySnapshot::Compare(CDbfSnapshot& other) {
    auto* key = dynamic_cast<CDbfKeySnapshot*>(&other);
    if (key == nullptr) return 0;
    int c = CollationCompareTexts(m_key, key->m_key);
    if (c == 0) c = m_nRecordNumber < key->m_nRecordNumber ? -1 : (m_nRecordNumber > key->m_nRecordNumber ? 1 : 0);
    return m_nDirection != 1 ? -c : c;
}

// ------------------------------------------------------------------ construction

CDbfIndexLookup::CDbfIndexLookup(CDbfTable& table)
    : CDbfLookup(&table, table.GetHandles().data),
      m_start(this, table.GetDirection() < 0 ? -1 : 1),
      m_end(this, table.GetDirection() < 0 ? -1 : 1),
      m_nDirection(table.GetDirection() < 0 ? -1 : 1),
      m_maximal(CollationMaximalKey()) {}

// The queued cache items of this table go first, while the lookup's windows and snapshots still
// exist.
CDbfIndexLookup::~CDbfIndexLookup() {
    // Only drops queued items: always 0.
    if (CDbfLookupCache* cache = Cache()) (void)cache->RemoveTable(m_pTable, 0);
    m_windows.clear();
    m_snapshots.DeleteAll();
}

CDbfLookupCache* CDbfIndexLookup::Cache() const { return m_pServices != nullptr ? m_pServices->lookupCache : nullptr; }

// Finds the tag on first use and again whenever the table's index file is a different object. An
// empty m_tagName picks the file's first tag and then remembers its name, so that a later file is
// searched for the same tag. The answer can be null, and a failed search is repeated on the next
// call.
xbase::Tag* CDbfIndexLookup::Tag() {
    CDbfIndexSlot* slot = m_pTable != nullptr ? m_pTable->GetHandles().index : nullptr;
    xbase::IndexFile* file = slot != nullptr ? slot->get() : nullptr;
    if (file == nullptr) return nullptr;
    if (file != m_pTagFile || m_pTag == nullptr) {
        m_pTagFile = file;
        m_pTag = m_tagName.empty() ? file->NextTag(nullptr) : file->TagByName(m_tagName);
        if (m_pTag != nullptr) {
            m_tagName = m_pTag->name();
            // The separator flag and the key length belong to the tag found here. Key cutting and
            // the range test read them without calling Tag() themselves, so the tag has to be
            // resolved before they run.
            m_bSeparator = m_pTag->key_expression().find('\x1F') != std::string::npos;
            m_nKeyLength = m_pTag->key_length();
        }
    }
    return m_pTag;
}

// Opened at the first need and then reused, so whatever an earlier caller loaded into this cursor
// can be overwritten by the next one. The lookup owns it.
CDbfCursor* CDbfIndexLookup::Temp() {
    if (m_pTemp == nullptr && m_pTable != nullptr) m_pTemp.reset(m_pTable->OpenCursor());
    return m_pTemp.get();
}

bool CDbfIndexLookup::HoldsCursor(const CDbfCursor* cursor) const {
    return (cursor != nullptr && cursor == m_pTemp.get()) || CDbfLookup::HoldsCursor(cursor);
}

// ------------------------------------------------------------------ keys and the range

std::string CDbfIndexLookup::EntryKey(const std::string& key) const {
    // A length of 0 means that no tag has set one yet, and the key passes uncut. With a length of
    // 10, a 14-character key loses its last 4 characters, while a shorter one is not padded.
    return key.size() > m_nKeyLength && m_nKeyLength > 0 ? key.substr(0, m_nKeyLength) : key;
}

// The first key part as the bounds compare it. Keys whose parts are not
// joined by the separator carry the field's blanks: they are trimmed, as are
// the bounds, so that a value and its padded form compare equal and a bound
// made from an operand (greater-than, less-or-equal) keeps or drops the
// entries that equal the operand as the condition does.
std::string_view CDbfIndexLookup::CutKeyView(std::string_view key) const {
    // A negative sort field length is raised to 0 before the cast, which would otherwise turn it
    // into a huge count. With a length of 10, "SMITH", the separator and "JOHN" are kept whole
    // here and cut to "SMITH" at the separator below; without a separator, "SMITH" padded to 10 is
    // trimmed to the same text.
    std::string_view cut =
        key.substr(0, std::min<size_t>(key.size(), static_cast<size_t>(std::max(m_nSortFieldLength, 0))));
    const size_t sep = cut.find('\x1F');
    if (sep != std::string_view::npos) cut = cut.substr(0, sep);
    if (!m_bSeparator) cut = TrimRightView(cut);
    return cut;
}

std::string CDbfIndexLookup::CutKey(const std::string& key) const { return std::string(CutKeyView(key)); }

// Views, not copies: the test runs for every entry a fill passes.
bool CDbfIndexLookup::KeyInRange(std::string_view key, int32_t recordNumber) const {
    const std::string_view cut = CutKeyView(key);
    const CDbfKeySnapshot& low = Low();
    const CDbfKeySnapshot& high = High();
    // An empty low key means no lower bound, and its record number is then ignored. Otherwise the
    // record number decides among equal keys: with a low bound of ("B", 5), entry ("B", 4) is out
    // and ("B", 5) is in.
    if (!low.m_key.empty()) {
        const std::string_view lowKey = m_bSeparator ? std::string_view(low.m_key) : TrimRightView(low.m_key);
        const int c = CollationCompareTexts(cut, lowKey);
        if (c < 0 || (c == 0 && recordNumber < low.m_nRecordNumber)) return false;
    }
    if (Cmp(high.m_key, m_maximal) >= 0) return true;
    const std::string_view highKey = m_bSeparator ? std::string_view(high.m_key) : TrimRightView(high.m_key);
    const int c = CollationCompareTexts(cut, highKey);
    // The upper bound mirrors the lower one: with ("B", 5), entry ("B", 5) is in and ("B", 6) is
    // out. A record number of 0 therefore shuts out every entry with an equal key and a positive
    // record number.
    if (c > 0 || (c == 0 && high.m_nRecordNumber < recordNumber)) return false;
    return true;
}

bool CDbfIndexLookup::BoundsOpen() const {
    return Low().m_key.empty() && Low().m_nRecordNumber == 0 && Cmp(High().m_key, m_maximal) >= 0;
}

// Low() and High() swap m_start and m_end with the direction, so this test holds for both scan
// directions. No tag or no current entry counts as out of range.
bool CDbfIndexLookup::IsInRange() {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent()) return false;
    tag->CurrentKey(m_probeKey);
    return KeyInRange(m_probeKey, static_cast<int32_t>(tag->RecordNumber()));
}

bool CDbfIndexLookup::Read(std::string& key, int32_t& recordNumber) {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent()) return false;
    tag->CurrentKey(key);
    if (m_nKeyLength > 0 && key.size() > m_nKeyLength) key.resize(m_nKeyLength);
    recordNumber = static_cast<int32_t>(tag->RecordNumber());
    return true;
}

// A false answer from the range test leaves key and recordNumber already overwritten, so callers
// may use them only after true. The test sees the whole key; the cut to the tag's length comes
// after it.
bool CDbfIndexLookup::ReadInRange(std::string& key, int32_t& recordNumber) {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent()) return false;
    tag->CurrentKey(key);
    recordNumber = static_cast<int32_t>(tag->RecordNumber());
    if (!KeyInRange(key, recordNumber)) return false;
    if (m_nKeyLength > 0 && key.size() > m_nKeyLength) key.resize(m_nKeyLength);
    return true;
}

void CDbfIndexLookup::ReadPosition(CDbfSnapshot& snapshot) {
    std::string key;
    int32_t recordNumber = 0;
    // Without a current entry Read changes nothing, so the snapshot is set to an empty key and
    // record number 0 rather than keeping its old position.
    Read(key, recordNumber);
    if (auto* s = dynamic_cast<CDbfKeySnapshot*>(&snapshot)) s->Set(key, recordNumber);
}

bool CDbfIndexLookup::Step(int direction) {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent()) return false;
    int64_t moved = 0;
    // A later successful step does not clear a kept failure; only Checked does. An operation that
    // ends on a false step has to pass its status through Checked, or a damaged index would look
    // like the end of the tag.
    if (const int rc = tag->Skip(direction, &moved); rc < 0) {
        m_nStepFailure = rc;
        return false;
    }
    return moved != 0;
}

// Reading the failure also resets it, so it is reported once and does not leak into the next
// operation. It takes precedence over the status passed in.
int CDbfIndexLookup::Checked(int status) {
    const int failure = m_nStepFailure;
    m_nStepFailure = 0;
    return failure < 0 ? MapEngineError(failure) : status;
}

bool CDbfIndexLookup::Accept(int32_t recordNumber, const std::string& key, CDbfCursor* cursor, int recheck) {
    if (m_pTable == nullptr) return false;
    if (cursor == nullptr) cursor = Temp();
    // Only an answer of exactly 1 accepts the record; any other value, errors included, counts as
    // a rejection.
    return m_pTable->AcceptRecord(recordNumber, key.c_str(), cursor, recheck) == 1;
}

bool CDbfIndexLookup::AcceptCurrent(CDbfCursor* cursor) {
    std::string key;
    int32_t recordNumber = 0;
    if (!Read(key, recordNumber)) return false;
    return Accept(recordNumber, key, cursor);
}

// With equal keys the record number decides, and it too runs backwards in a descending scan: ("A",
// 7) then comes before ("A", 3).
int CDbfIndexLookup::CompareEntries(const std::string& ka, int32_t ra, const std::string& kb, int32_t rb) const {
    int c = Cmp(ka, kb);
    if (c == 0) c = ra < rb ? -1 : (ra > rb ? 1 : 0);
    return m_nDirection == 1 ? c : -c;
}

int CDbfIndexLookup::EvaluateKey(CDbfCursor* cursor, std::string& key) {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || cursor == nullptr) return DAL_ERROR;
    CString text;
    if (int status = cursor->EvaluateKey(tag->key(), text); status < 0) return status;
    key.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
    // Brings the key to the length of the tag's entries: with a length of 10, "SMITH" gets 5
    // blanks, and a longer text is cut.
    if (m_nKeyLength > 0) key.resize(m_nKeyLength, ' ');
    return 0;
}

// Places the tag on the first entry of a scan that starts at the snapshot. An empty key
// (ascending) or the maximal key (descending) means the open end of the tag and needs no seek. A
// result of 0 does not promise an entry in range; callers still have to test that.
int CDbfIndexLookup::PositionAt(const CDbfKeySnapshot& snapshot) {
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return DAL_ERROR;
    int r;
    if (m_nDirection == 1 && snapshot.m_key.empty()) {
        r = tag->Top();
    } else if (m_nDirection != 1 && Cmp(snapshot.m_key, m_maximal) >= 0) {
        r = tag->Bottom();
    } else {
        r = snapshot.m_nRecordNumber != 0
                ? tag->SeekEntry(EntryKey(snapshot.m_key), static_cast<uint32_t>(snapshot.m_nRecordNumber))
                : tag->Seek(EntryKey(snapshot.m_key));
        if (r < 0) return MapEngineError(r);
        // A seek that misses stops on the next higher entry, which suits an ascending scan only.
        // With keys 10, 20 and 30, a descending scan from 25 lands on 30 and steps back to 20;
        // from 40 it runs off the end and takes the last entry, 30.
        if (m_nDirection != 1) {
            // The scan starts on the last entry at or below the snapshot.
            if (r == xbase::kSeekAfter)
                Step(-1);
            else if (r == xbase::kSeekEnd) {
                if (tag->Eof())
                    tag->Bottom();
                else
                    Step(-1);
            }
        }
    }
    if (r < 0) return MapEngineError(r);
    // A scan that starts on its bound passes over the entries that the bound's
    // seek reaches but the range test keeps out (keys equal to a greater-than
    // operand).
    if (&snapshot == &m_start) {
        // Runs for m_start itself, not for a copy with the same values. With an ascending start of
        // ("B", 9), entry ("B", 4) is passed over. An entry that is out of range but not before
        // the start lies beyond the other bound, so the loop stops there instead of walking the
        // rest of the tag.
        while (tag->HasCurrent() && !IsInRange()) {
            const std::string key = tag->CurrentKey();
            const int32_t recordNumber = static_cast<int32_t>(tag->RecordNumber());
            const std::string cut = CutKey(key);
            bool before;
            if (m_nDirection == 1) {
                if (Low().m_key.empty()) break;
                const std::string lowKey = m_bSeparator ? Low().m_key : TrimRight(Low().m_key);
                const int c = Cmp(cut, lowKey);
                before = c < 0 || (c == 0 && recordNumber < Low().m_nRecordNumber);
            } else {
                if (Cmp(High().m_key, m_maximal) >= 0) break;
                const std::string highKey = m_bSeparator ? High().m_key : TrimRight(High().m_key);
                const int c = Cmp(cut, highKey);
                before = c > 0 || (c == 0 && High().m_nRecordNumber < recordNumber);
            }
            if (!before || !Forward()) break;
        }
    }
    return 0;
}

// Returns 1 when the tag is placed and 0 on failure, with the error in *status. On 0 in *status
// the caller steps on once to get past the snapshot; on DAL_RECORD_DELETED the tag already stands
// on the following entry, and a step would skip it.
int CDbfIndexLookup::PositionAfter(const CDbfKeySnapshot& snapshot, int* status) {
    *status = 0;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) {
        *status = DAL_ERROR;
        return 0;
    }
    // Such a snapshot leads to the opposite end of the tag from the one PositionAt chooses for it,
    // as does the maximal key in a descending scan below.
    if (m_nDirection == 1 && snapshot.m_key.empty() && snapshot.m_nRecordNumber == 0) {
        const int r = tag->Bottom();
        if (r < 0) *status = MapEngineError(r);
        return r >= 0 ? 1 : 0;
    }
    if (m_nDirection != 1 && Cmp(snapshot.m_key, m_maximal) >= 0) {
        const int r = tag->Top();
        if (r < 0) *status = MapEngineError(r);
        return r >= 0 ? 1 : 0;
    }
    // A bound without a record number is a partial key: padding it with
    // blanks would pass over keys whose first part ends at a separator.
    const int r = snapshot.m_nRecordNumber == 0
                      ? tag->Seek(EntryKey(snapshot.m_key))
                      : tag->SeekEntry(EntryKey(snapshot.m_key), static_cast<uint32_t>(snapshot.m_nRecordNumber));
    if (r < 0) {
        *status = MapEngineError(r);
        return 0;
    }
    if (r == xbase::kSeekFound) {
        *status = 0;
    } else if (m_nDirection == 1) {
        // With keys 10, 20 and 30 ascending, a snapshot of 25 finds the tag on 30 and gives
        // DAL_RECORD_DELETED. A snapshot of 40 is past the end and gives DAL_PARTIAL, after which
        // the tag is put back on 30.
        if (r == xbase::kSeekAfter)
            *status = DAL_RECORD_DELETED;
        else
            *status = tag->Eof() ? DAL_PARTIAL : DAL_RECORD_DELETED;
    } else {
        // Descending: one step on from the entry above the position (or from
        // the end of the tag) reaches the next entry below it.
        *status = 0;
    }
    if (*status == DAL_PARTIAL) tag->Bottom();
    return 1;
}
