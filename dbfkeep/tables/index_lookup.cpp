#include "tables/index_lookup.h"

#include <algorithm>
#include <cstring>

#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_value.h"
#include "store/collation.h"
#include "store/helpers.h"
#include "store/progress_reporter.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/status.h"
#include "store/table_files.h"
#include "tables/cursor.h"
#include "tables/query.h"
#include "tables/table_base.h"
#include "win32/timers.h"
#include "xbase/index.h"

namespace {

constexpr int END_OFFSET = 100000000;

// The record being taken out by ExcludeRecord at this moment.
int32_t g_nExcluding = 0;

int Cmp(const std::string& a, const std::string& b) { return CollationCompareTexts(a, b); }

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

CDbfLookup* DbfNewIndexLookup(CDbfTable& table) { return new CDbfIndexLookup(table); }

// ------------------------------------------------------------------ key snapshots

int CDbfKeySnapshot::Clone(CDbfSnapshot** out) {
    *out = nullptr;
    CDbfSnapshot* made = nullptr;
    if (m_pOwner == nullptr || m_pOwner->NewSnapshot(&made) != DAL_OK || made == nullptr) return DAL_NO_MEMORY;
    made->Assign(*this);
    *out = made;
    return DAL_OK;
}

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

CDbfIndexLookup::~CDbfIndexLookup() {
    if (CDbfLookupCache* cache = Cache()) cache->RemoveTable(m_pTable, 0);
    m_windows.clear();
    m_snapshots.DeleteAll();
}

CDbfLookupCache* CDbfIndexLookup::Cache() const { return m_pServices != nullptr ? m_pServices->lookupCache : nullptr; }

xbase::Tag* CDbfIndexLookup::Tag() {
    CDbfIndexSlot* slot = m_pTable != nullptr ? m_pTable->GetHandles().index : nullptr;
    xbase::IndexFile* file = slot != nullptr ? slot->get() : nullptr;
    if (file == nullptr) return nullptr;
    if (file != m_pTagFile || m_pTag == nullptr) {
        m_pTagFile = file;
        m_pTag = m_tagName.empty() ? file->NextTag(nullptr) : file->TagByName(m_tagName);
        if (m_pTag != nullptr) {
            m_tagName = m_pTag->name();
            m_bSeparator = m_pTag->key_expression().find('\x1F') != std::string::npos;
            m_nKeyLength = m_pTag->key_length();
        }
    }
    return m_pTag;
}

CDbfCursor* CDbfIndexLookup::Temp() {
    if (m_pTemp == nullptr && m_pTable != nullptr) m_pTemp.reset(m_pTable->OpenCursor());
    return m_pTemp.get();
}

bool CDbfIndexLookup::HoldsCursor(const CDbfCursor* cursor) const {
    return (cursor != nullptr && cursor == m_pTemp.get()) || CDbfLookup::HoldsCursor(cursor);
}

// ------------------------------------------------------------------ keys and the range

std::string CDbfIndexLookup::EntryKey(const std::string& key) const {
    return key.size() > m_nKeyLength && m_nKeyLength > 0 ? key.substr(0, m_nKeyLength) : key;
}

// The first key part as the bounds compare it. Keys whose parts are not
// joined by the separator carry the field's blanks: they are trimmed, as are
// the bounds, so that a value and its padded form compare equal and a bound
// made from an operand (greater-than, less-or-equal) keeps or drops the
// entries that equal the operand as the condition does.
std::string CDbfIndexLookup::CutKey(const std::string& key) const {
    std::string cut = key.substr(0, std::min<size_t>(key.size(), static_cast<size_t>(std::max(m_nSortFieldLength, 0))));
    const size_t sep = cut.find('\x1F');
    if (sep != std::string::npos) cut.resize(sep);
    if (!m_bSeparator) cut = TrimRight(cut);
    return cut;
}

bool CDbfIndexLookup::KeyInRange(const std::string& key, int32_t recordNumber) const {
    const std::string cut = CutKey(key);
    const CDbfKeySnapshot& low = Low();
    const CDbfKeySnapshot& high = High();
    if (!low.m_key.empty()) {
        const std::string lowKey = m_bSeparator ? low.m_key : TrimRight(low.m_key);
        const int c = Cmp(cut, lowKey);
        if (c < 0 || (c == 0 && recordNumber < low.m_nRecordNumber)) return false;
    }
    if (Cmp(high.m_key, m_maximal) >= 0) return true;
    const std::string highKey = m_bSeparator ? high.m_key : TrimRight(high.m_key);
    const int c = Cmp(cut, highKey);
    if (c > 0 || (c == 0 && high.m_nRecordNumber < recordNumber)) return false;
    return true;
}

bool CDbfIndexLookup::BoundsOpen() const {
    return Low().m_key.empty() && Low().m_nRecordNumber == 0 && Cmp(High().m_key, m_maximal) >= 0;
}

bool CDbfIndexLookup::IsInRange() {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent()) return false;
    return KeyInRange(tag->CurrentKey(), static_cast<int32_t>(tag->RecordNumber()));
}

bool CDbfIndexLookup::Read(std::string& key, int32_t& recordNumber) {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent()) return false;
    key = EntryKey(tag->CurrentKey());
    recordNumber = static_cast<int32_t>(tag->RecordNumber());
    return true;
}

void CDbfIndexLookup::ReadPosition(CDbfSnapshot& snapshot) {
    std::string key;
    int32_t recordNumber = 0;
    Read(key, recordNumber);
    if (auto* s = dynamic_cast<CDbfKeySnapshot*>(&snapshot)) s->Set(key, recordNumber);
}

bool CDbfIndexLookup::Step(int direction) {
    xbase::Tag* tag = Tag();
    if (tag == nullptr || !tag->HasCurrent()) return false;
    int64_t moved = 0;
    if (tag->Skip(direction, &moved) < 0) return false;
    return moved != 0;
}

bool CDbfIndexLookup::Accept(int32_t recordNumber, const std::string& key, CDbfCursor* cursor, int recheck) {
    if (m_pTable == nullptr) return false;
    if (cursor == nullptr) cursor = Temp();
    return m_pTable->AcceptRecord(recordNumber, key.c_str(), cursor, recheck) == 1;
}

bool CDbfIndexLookup::AcceptCurrent(CDbfCursor* cursor) {
    std::string key;
    int32_t recordNumber = 0;
    if (!Read(key, recordNumber)) return false;
    return Accept(recordNumber, key, cursor);
}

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
    if (m_nKeyLength > 0) key.resize(m_nKeyLength, ' ');
    return 0;
}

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

int CDbfIndexLookup::PositionAfter(const CDbfKeySnapshot& snapshot, int* status) {
    *status = 0;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) {
        *status = DAL_ERROR;
        return 0;
    }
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

// ------------------------------------------------------------------ start and range

int CDbfIndexLookup::Start(CDbfTable* table, int windowSize, int* count) {
    if (count != nullptr) *count = 0;
    if (table != nullptr) m_pTable = table;
    CProgressReporter* progress = m_pProgress;
    if (progress != nullptr && progress->Start(0, 100, DbfLoadString(16003).GetString(), 0, 1) != 0)
        return DAL_CANCELLED;
    int status = 0;
    try {
        CDbfTableHandles handles;
        CDbfSchema* schema = nullptr;
        CDbfCriteriaHolder* criteria = nullptr;
        CVaultSortOrder* order = nullptr;
        m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
        if (schema == nullptr || criteria == nullptr || order == nullptr) throw static_cast<int>(DAL_ERROR);
        std::string tagName;
        FindSortIndex(*schema, *order, nullptr, &tagName);
        m_tagName = tagName;
        m_pTag = nullptr;
        xbase::Tag* tag = Tag();
        if (tag == nullptr) throw static_cast<int>(DAL_ERROR);
        m_pClassData = tag;
        if (m_nDirection == 1) {
            m_start.Set("", 0);
            m_end.Set(m_maximal, INDEX_HIGH_RECORD);
        } else {
            m_start.Set(m_maximal, INDEX_HIGH_RECORD);
            m_end.Set("", 0);
        }
        tag->Top();
        const int resolvable = IsIndexResolvable(*criteria);
        bool decided = false;
        if (resolvable) {
            NarrowRange(*criteria, *order, *schema);
            if (IsOnSortField(*criteria, *order)) {
                MarkTreeAll(*criteria);
                decided = true;
            }
        }
        if (!decided) {
            if (progress != nullptr && progress->Step(10) != 0) throw static_cast<int>(DAL_CANCELLED);
            if (int s = ResolveLeaves(*criteria, *order, handles, *schema, resolvable, 0); s != 0) throw s;
            if (progress != nullptr && progress->Step(40) != 0) throw static_cast<int>(DAL_CANCELLED);
            ResolveTree(*criteria);
            if (CDbfQueryNode* root = criteria->GetRoot(); root != nullptr && root->m_nState == QUERY_STATE_IN_SET) {
                const int n = root->m_set.GetSize();
                xbase::DataFile* data = handles.data != nullptr ? handles.data->get() : nullptr;
                const int records = data != nullptr ? static_cast<int>(data->RecordCount()) : 0;
                if (n < 2 || (records > 500 && n < 100 && records / std::max(n, 1) > 20))
                    throw static_cast<int>(DAL_CANCELLED);
            }
            if (progress != nullptr && progress->Step(70) != 0) throw static_cast<int>(DAL_CANCELLED);
            EstimateTreeCost(*criteria);
            if (progress != nullptr && progress->Step(90) != 0) throw static_cast<int>(DAL_CANCELLED);
        }
        int window = -1;
        if (int s = AddWindow(&window, windowSize); s != 0) throw s;
        int skip = 0;
        status = MoveFirst(&skip, count, window);
    } catch (int thrown) {
        status = thrown;
    }
    if (progress != nullptr) {
        const int finished = progress->Finish(status);
        if (status >= 0 && finished == DAL_CANCELLED) status = DAL_CANCELLED;
    }
    return status;
}

int CDbfIndexLookup::NarrowRange(CDbfCriteriaHolder& criteria, const CVaultSortOrder& order, CDbfSchema& schema) {
    if (order.IsEmpty()) return 0;
    Tag();
    const int32_t field = order[0].m_nFieldId;
    if (CDbfFieldDefinition* def = schema.FindField(field)) m_nSortFieldLength = def->GetLength();
    CDbfCriteriaWalker walker(criteria);
    CDbfKeySnapshot& lowSnap = Low();
    CDbfKeySnapshot& highSnap = High();
    std::string low = lowSnap.m_key;
    std::string high = highSnap.m_key;
    for (int more = walker.First(); more; more = walker.Next()) {
        CDbfQueryNode* node = walker.Current();
        if (!node->IsLeaf() || node->IsNegated() || node->m_nFieldId != field) continue;
        std::string v;
        int length = 0;
        if (BuildFieldKey(node->m_operand, &v, &length, schema, field) != DAL_OK) continue;
        const int cmpLow = Cmp(low, v);
        const int cmpHigh = Cmp(high, v);
        switch (node->m_nCode) {
            case COND_EQUAL:
                if (!m_bSeparator && static_cast<int>(v.size()) < m_nSortFieldLength)
                    v.resize(static_cast<size_t>(m_nSortFieldLength), ' ');
                if (cmpLow < 0) low = v;
                if (cmpHigh > 0) {
                    high = v;
                    if (!m_bSeparator && high.size() < m_nKeyLength) high += m_maximal;
                }
                break;
            case COND_LESS:
                // An operand without characters has none to lower.
                if (cmpHigh >= 0 && !v.empty()) {
                    v.back() = static_cast<char>(CollationPredecessor(static_cast<unsigned char>(v.back())));
                    high = v + m_maximal;
                }
                break;
            case COND_LESS_EQUAL:
                if (cmpHigh > 0) high = v;
                break;
            case COND_GREATER:
                if (cmpLow < 0) low = v + '\x02';
                break;
            case COND_GREATER_EQUAL:
                if (cmpLow < 0) low = v;
                break;
            case COND_BEGINS_WITH:
                if (cmpLow < 0) low = v;
                if (Cmp(high, v + m_maximal) > 0) high = v + m_maximal;
                break;
            default: break;
        }
    }
    lowSnap.m_key = low;
    highSnap.m_key = high;
    return 0;
}

int CDbfIndexLookup::Restrict(CDbfTable* table, CDbfQueryNode* subtree) {
    if (table != nullptr) m_pTable = table;
    m_nCount = INDEX_COUNT_UNKNOWN;
    m_nCounted = 0;
    CDbfTableHandles handles;
    CDbfSchema* schema = nullptr;
    CDbfCriteriaHolder* criteria = nullptr;
    CVaultSortOrder* order = nullptr;
    m_pTable->GetLookupParts(&handles, &schema, &criteria, &order);
    if (schema == nullptr || criteria == nullptr || order == nullptr) {
        CDbfCriteriaHolder::FreeTree(subtree);
        return DAL_ERROR;
    }
    CDbfCriteriaHolder temporary(subtree);
    int status = 0;
    bool decided = false;
    if (IsIndexResolvable(temporary)) {
        NarrowRange(temporary, *order, *schema);
        if (IsOnSortField(temporary, *order)) {
            MarkTreeAll(temporary);
            decided = true;
        }
    }
    if (!decided) {
        status = ResolveLeaves(temporary, *order, handles, *schema, 0, 0);
        if (status == 0) {
            ResolveTree(temporary);
            if (CDbfQueryNode* root = temporary.GetRoot(); root != nullptr && root->m_nState == QUERY_STATE_NONE) {
                Low().Set(m_maximal, INDEX_HIGH_RECORD);
            }
            AddQueryNode(*criteria, temporary.Detach(), COND_AND, 1);
        }
    }
    // The tree joined the table's criteria or is freed with the holder.
    if (decided) temporary.FreeTree();
    return status;
}

int CDbfIndexLookup::RefreshTag() {
    // The same clock-wait setting as the database's own tag refresh.
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return 0;
    DbfRefreshTag(*tag);
    return 0;
}

int CDbfIndexLookup::ExcludeRecord(CDbfSnapshot* snapshot) {
    if (snapshot == nullptr) return DAL_NO_RECORD;
    std::unique_ptr<CDbfCursor> cursor(m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr);
    if (cursor == nullptr) return DAL_NO_MEMORY;
    const int32_t recordNumber = snapshot->GetRecordNumber();
    if (int status = cursor->GoToRecord(recordNumber, 0); status != DAL_OK) return status;
    g_nExcluding = recordNumber;
    m_excluded.Add(recordNumber);
    const int status = OnRecordRemoved(cursor.get());
    g_nExcluding = 0;
    return status;
}

int CDbfIndexLookup::IsExcludedRecord(int32_t recordNumber, int spareCurrent) {
    if (!m_excluded.Contains(recordNumber)) return 0;
    if (spareCurrent == 0) return 1;
    return recordNumber == g_nExcluding ? 0 : 1;
}

// ------------------------------------------------------------------ windows and fills

int CDbfIndexLookup::RowKey(CDbfLookupWindow& w, int row, std::string& key, int32_t& recordNumber) {
    if (row < 0 || row >= static_cast<int>(w.rows.size())) return DAL_NO_RECORD;
    CDbfCursor* cursor = w.rows[static_cast<size_t>(row)];
    recordNumber = cursor->GetRecordNumber();
    return EvaluateKey(cursor, key);
}

int CDbfIndexLookup::UpdateWindowSnapshots(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (w->fill == 0) return 0;
    std::string key;
    int32_t recordNumber = 0;
    if (int status = RowKey(*w, 0, key, recordNumber); status != 0) return status;
    static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
    if (int status = RowKey(*w, w->fill - 1, key, recordNumber); status != 0) return status;
    static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
    return 0;
}

int CDbfIndexLookup::FinishFill(int k, bool fromStart, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    if (fromStart && k == 0 && w->fill == 0) return DAL_ABSENT;
    if (w->fill < static_cast<int>(w->rows.size()) || w->growing) return DAL_PARTIAL;
    return 0;
}

int CDbfIndexLookup::FinishAtEnd(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    w->position = m_nCounted ? m_nCount : -1;
    NotifyPosition(window);
    *fill = 0;
    if (*skip != 0) --*skip;
    w->fill = 0;
    CDbfCursor* row = nullptr;
    if (int status = GetWindowEntry(0, &row, window); status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
    int status = 0;
    if (!PositionAfter(m_end, &status)) return status;
    bool found = IsInRange() && AcceptCurrent(nullptr);
    while (!found) {
        if (!Back() || !IsInRange()) break;
        found = AcceptCurrent(nullptr);
    }
    if (!found || row == nullptr) {
        w->fill = 0;
        return DAL_ABSENT;
    }
    ReadPosition(*w->first);
    ReadPosition(*w->last);
    const int32_t recordNumber = static_cast<CDbfKeySnapshot*>(w->first)->m_nRecordNumber;
    if (row->GetRecordNumber() != recordNumber) {
        if (int s = GoToRecord(row, recordNumber, 0, 1); s != 0) return s;
    }
    w->fill = 1;
    *fill = 1;
    SetTrackedPosition(m_nCounted ? m_nCount : LOOKUP_ITEM_END_POSITION, window);
    return DAL_PARTIAL;
}

int CDbfIndexLookup::FillForward(int* skip, int* fill, bool fromStart, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int asked = *skip;
    int k = asked;
    *fill = 0;
    *skip = 0;
    int status = 0;
    if (fromStart) {
        status = PositionAt(m_start);
        if (status != 0) return status;
    } else if (k >= 1) {
        status = PositionAt(*static_cast<CDbfKeySnapshot*>(w->first));
        if (status != 0) return status;
    } else {
        *skip = w->fill;
        int after = 0;
        if (!PositionAfter(*static_cast<CDbfKeySnapshot*>(w->last), &after)) return after;
        bool follows;
        if (after == DAL_PARTIAL)
            follows = false;
        else
            follows = (after == DAL_RECORD_DELETED || Forward()) && IsInRange();
        if (!follows) {
            *skip = std::max(w->fill - 1, 0);
            bool found = false;
            if (PositionAfter(m_end, &after)) {
                found = IsInRange() && AcceptCurrent(nullptr);
                while (!found) {
                    if (!Back() || !IsInRange()) break;
                    found = AcceptCurrent(nullptr);
                }
            }
            if (!found) {
                w->fill = 0;
                return DAL_ABSENT;
            }
        }
    }
    while (k >= 1) {
        if (!IsInRange()) return FinishAtEnd(skip, fill, window);
        if (AcceptCurrent(nullptr)) {
            --k;
            ++*skip;
        }
        if (!Forward()) return FinishAtEnd(skip, fill, window);
    }
    w->fill = 0;
    const bool unbounded = w->growing && fromStart;
    bool first = true;
    bool previousAccepted = true;
    CDbfCursor* row = nullptr;
    for (;;) {
        if (!unbounded && *fill >= static_cast<int>(w->rows.size()) && !w->growing) break;
        if (w->growing && !unbounded && *fill >= static_cast<int>(w->rows.size())) break;
        if (first && !IsInRange()) return FinishAtEnd(skip, fill, window);
        std::string key;
        int32_t recordNumber = 0;
        if (!Read(key, recordNumber)) break;
        if (first) static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
        if (previousAccepted || first) {
            status = GetWindowEntry(w->fill, &row, window);
            if (status != 0 && status != DAL_NO_CURRENT_RECORD) return status;
        }
        first = false;
        if (Accept(recordNumber, key, row)) {
            if (row->GetRecordNumber() != recordNumber || (row->GetState() & CURSOR_STATE_POSITIONED) == 0) {
                if (int s = GoToRecord(row, recordNumber, 0, 1); s != 0) return s;
            }
            ++w->fill;
            ++*fill;
            static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
            previousAccepted = true;
        } else {
            previousAccepted = false;
        }
        if (!Forward() || !IsInRange()) break;
    }
    if (*fill == 0) return FinishAtEnd(skip, fill, window);
    if (!fromStart) {
        ShiftWindowPosition(*skip, window);
        NotifyPosition(window);
    }
    return FinishFill(asked, fromStart, window);
}

int CDbfIndexLookup::ReloadFromStart(int* skip, int* fill, int a, int window) {
    const int could = *fill + a;
    int zero = 0;
    const int status = FillForward(&zero, fill, true, window);
    SetTrackedPosition(1, window);
    *skip = std::min(could, a);
    (void)could;
    return status;
}

int CDbfIndexLookup::FillBackward(int* skip, int* fill, bool fromEnd, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int k = *skip;
    const int f0 = w->fill;
    const int rows = static_cast<int>(w->rows.size());
    int a = k == 0 ? rows : k;
    if (fromEnd && k == 0) a = 0;
    int target = rows;
    if (!fromEnd && k > 0 && f0 > 0 && k + f0 < rows) target = k + f0;
    *fill = 0;
    *skip = 0;
    int status = 0;
    if (fromEnd) {
        if (!PositionAfter(m_end, &status)) return status;
        bool found = IsInRange() && AcceptCurrent(nullptr);
        while (!found) {
            if (!Back() || !IsInRange()) break;
            found = AcceptCurrent(nullptr);
        }
        if (!found) {
            w->fill = 0;
            return ReloadFromStart(skip, fill, a, window);
        }
    } else if (k <= 0) {
        if (int s = PositionAt(*static_cast<CDbfKeySnapshot*>(w->first)); s != 0) return s;
        bool found = false;
        for (;;) {
            if (!Back() || !IsInRange()) break;
            if (AcceptCurrent(nullptr)) {
                found = true;
                break;
            }
        }
        if (!found) {
            w->fill = 0;
            return ReloadFromStart(skip, fill, a, window);
        }
    } else {
        if (!PositionAfter(*static_cast<CDbfKeySnapshot*>(w->last), &status)) return status;
        if ((status == DAL_RECORD_DELETED && Back()) || status == DAL_PARTIAL) --k;
        k = std::max(f0 + k - rows, 0);
    }
    w->fill = 0;
    while (k > 0) {
        if (IsInRange() && AcceptCurrent(nullptr)) --k;
        if (!Back() || !IsInRange()) return ReloadFromStart(skip, fill, a, window);
    }
    bool first = true;
    while (*fill < target) {
        if (!IsInRange()) return ReloadFromStart(skip, fill, a, window);
        std::string key;
        int32_t recordNumber = 0;
        if (!Read(key, recordNumber)) return ReloadFromStart(skip, fill, a, window);
        CDbfCursor* row = w->rows[static_cast<size_t>(rows - w->fill - 1)];
        if (Accept(recordNumber, key, row)) {
            if (row->GetRecordNumber() != recordNumber || (row->GetState() & CURSOR_STATE_POSITIONED) == 0) {
                if (int s = GoToRecord(row, recordNumber, 0, 1); s != 0) return s;
            }
            if (first) static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
            first = false;
            ++w->fill;
            ++*fill;
            static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
            if (*fill >= target) break;
        }
        if (!Back()) return ReloadFromStart(skip, fill, a, window);
    }
    // The rows were filled from the bottom; the filled block leads the window.
    if (w->fill < rows) std::rotate(w->rows.begin(), w->rows.begin() + (rows - w->fill), w->rows.end());
    *skip = a;
    // From the end the tracked position is the last record's; the window's
    // first row stands fill - 1 before the last row, which stands a before it.
    int delta;
    if (fromEnd)
        delta = 1 - w->fill - a;
    else
        delta = a != 0 ? -a : -w->fill;
    ShiftWindowPosition(delta, window);
    NotifyPosition(window);
    return FinishFill(a, fromEnd, window);
}

void CDbfIndexLookup::MakeCountFinal(int count) {
    m_nCount = count;
    m_nCounted = 1;
    CDbfLookupCache* cache = Cache();
    CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, -1, 1) : nullptr;
    if (pending != nullptr) {
        cache->Remove(pending);
        if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->LoadPage(m_nCount, 1);
    }
}

int CDbfIndexLookup::MoveFirst(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (skip == nullptr) skip = &zero;
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    if (*skip < 0) *skip = 0;
    if (*skip > 0 && m_nCounted && m_nCount == 0) {
        w->fill = 0;
        *skip = 0;
        *fill = 0;
        return DAL_ABSENT;
    }
    int result;
    const CDbfRecNoArray* set = nullptr;
    CDbfCriteriaHolder& criteria = m_pTable->GetCriteria();
    if (!criteria.IsEmpty() && FindCandidateSet(criteria, &set) == 0) {
        w->fill = 0;
        *fill = 0;
        *skip = 0;
        result = DAL_ABSENT;
    } else {
        {
            CDbfLookupCacheSuspend suspend(Cache());
            result = FillForward(skip, fill, true, window);
        }
        if (result >= 0) SetTrackedPosition(*skip + 1, window);
    }
    if (result == DAL_PARTIAL || result == DAL_ABSENT) MakeCountFinal(*skip + w->fill);
    return result;
}

int CDbfIndexLookup::MoveLast(int* skip, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (skip == nullptr) skip = &zero;
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    if (*skip < 0) *skip = 0;
    if (*skip > 0 && m_nCounted && m_nCount == 0) {
        w->fill = 0;
        *skip = 0;
        *fill = 0;
        return DAL_ABSENT;
    }
    // Only a final count says where the end is; a count still being taken
    // is a tally so far.
    SetTrackedPosition(m_nCounted ? m_nCount : LOOKUP_ITEM_END_POSITION, window);
    CDbfLookupCacheSuspend suspend(Cache());
    return FillBackward(skip, fill, true, window);
}

int CDbfIndexLookup::MoveNext(int* rows, int* fill, int window) { return MoveBy(rows, fill, true, window); }

int CDbfIndexLookup::MovePrevious(int* rows, int* fill, int window) { return MoveBy(rows, fill, false, window); }

int CDbfIndexLookup::MoveBy(int* rows, int* fill, bool forward, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (rows == nullptr) rows = &zero;
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    if (m_nCounted && m_nCount == 0) {
        w->fill = 0;
        *rows = 0;
        *fill = 0;
        return DAL_ABSENT;
    }
    if (*rows == 0) {
        *rows = w->fill;
        *fill = w->fill;
        return !w->rows.empty() && w->fill < static_cast<int>(w->rows.size()) ? DAL_PARTIAL : 0;
    }
    if (*rows < 0) *rows = 0;
    CDbfLookupCacheSuspend suspend(Cache());
    return forward ? FillForward(rows, fill, false, window) : FillBackward(rows, fill, false, window);
}

int CDbfIndexLookup::PositionWindowAtRecord(int* rows, int window, CDbfCursor* cursor) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int zero = 0;
    if (rows == nullptr) rows = &zero;
    CDbfKeySnapshot at(this, m_nDirection);
    std::string key;
    if (int status = EvaluateKey(cursor, key); status != 0) return status;
    at.Set(key, cursor->GetRecordNumber());
    if (int status = PositionAt(at); status != 0) return status;
    if (!IsInRange() || !AcceptCurrent(nullptr)) {
        *rows = w->fill;
        return DAL_NO_RECORD;
    }
    int left = std::max(*rows, 0);
    while (left > 0) {
        if (!IsInRange()) {
            *rows = w->fill;
            return DAL_NO_RECORD;
        }
        if (AcceptCurrent(nullptr) && --left == 0) break;
        if (!Forward()) {
            *rows = w->fill;
            return DAL_NO_RECORD;
        }
    }
    ReadPosition(*w->first);
    const int status = FillWindow(0, 0, rows, window);
    if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->AfterDelete(-1, 0, window);
    w->position = -1;
    SetWindowAutoRefresh(GetWindowAutoRefresh(window), window);
    return status;
}

int CDbfIndexLookup::MoveToRecordNumber(int32_t recordNumber, int* fill, int window) {
    if (FindWindow(window) == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = Temp();
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = GoToRecord(cursor, recordNumber, 0, 1); status != 0) return status;
    if (cursor->IsDeleted() == 1) return DAL_RECORD_DELETED;
    return PositionWindowAtRecord(fill, window, cursor);
}

int CDbfIndexLookup::MoveToId(const char* id, int* fill, int window) {
    if (FindWindow(window) == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = Temp();
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = cursor->FindById(id, 0); status != 0) return status;
    return PositionWindowAtRecord(fill, window, cursor);
}

int CDbfIndexLookup::MoveToSnapshot(CDbfSnapshot* snapshot, int* fill, int window) {
    if (FindWindow(window) == nullptr || snapshot == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = Temp();
    if (cursor == nullptr) return DAL_NO_MEMORY;
    if (int status = GoToRecord(cursor, snapshot->GetRecordNumber(), 0, 1); status != 0) return status;
    return PositionWindowAtRecord(fill, window, cursor);
}

int CDbfIndexLookup::FillWindow(int resume, int notify, int* fill, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    int filled = 0;
    if (fill == nullptr) fill = &filled;
    const int rows = static_cast<int>(w->rows.size());
    bool first = true;
    if (resume) {
        *fill = w->fill;
        if (w->fill >= rows && !w->growing) return 0;
        int status = 0;
        if (w->fill == 0) {
            if (int s = PositionAt(m_start); s != 0) return s;
        } else {
            if (!PositionAfter(*static_cast<CDbfKeySnapshot*>(w->last), &status)) return status;
            if (status == DAL_PARTIAL) return w->fill == 0 ? DAL_ABSENT : DAL_PARTIAL;
            if (status == 0 && !Forward()) return w->fill == 0 ? DAL_ABSENT : DAL_PARTIAL;
        }
        first = w->fill == 0;
    } else {
        w->fill = 0;
        *fill = 0;
        if (int s = PositionAt(*static_cast<CDbfKeySnapshot*>(w->first)); s != 0) return s;
    }
    while (*fill < static_cast<int>(w->rows.size())) {
        if (!IsInRange()) break;
        std::string key;
        int32_t recordNumber = 0;
        if (!Read(key, recordNumber)) break;
        if (first) static_cast<CDbfKeySnapshot*>(w->first)->Set(key, recordNumber);
        first = false;
        CDbfCursor* row = w->rows[static_cast<size_t>(w->fill)];
        if (Accept(recordNumber, key, row)) {
            if (row->GetRecordNumber() != recordNumber || (row->GetState() & CURSOR_STATE_POSITIONED) == 0) {
                if (int s = GoToRecord(row, recordNumber, 0, 1); s != 0) return s;
            }
            ++w->fill;
            ++*fill;
            static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
        }
        if (!Forward()) break;
    }
    if (notify) {
        if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->AfterUnlink(0, *fill, w->fill, window);
    }
    return w->fill < static_cast<int>(w->rows.size()) ? DAL_PARTIAL : 0;
}

int CDbfIndexLookup::SetWindowSize(int size, int* fill, int window) {
    const int status = CDbfLookup::SetWindowSize(size, fill, window);
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return status;
    if (w->fill > 0) {
        std::string key;
        int32_t recordNumber = 0;
        if (RowKey(*w, w->fill - 1, key, recordNumber) == 0)
            static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
    }
    if (size < 0 && status >= 0) {
        m_nCount = w->fill;
        m_nCounted = 1;
        CDbfLookupCache* cache = Cache();
        if (CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, -1, 1) : nullptr) {
            cache->Remove(pending);
            if (CVaultListOwner* owner = m_pTable->GetOwner()) owner->LoadPage(m_nCount, 1);
        }
    }
    return status;
}

int CDbfIndexLookup::ResizeWindowBy(int delta, int* fill, int window) {
    const int status = CDbfLookup::ResizeWindowBy(delta, fill, window);
    CDbfLookupWindow* w = FindWindow(window);
    if (w != nullptr && w->fill > 0) {
        std::string key;
        int32_t recordNumber = 0;
        if (RowKey(*w, w->fill - 1, key, recordNumber) == 0)
            static_cast<CDbfKeySnapshot*>(w->last)->Set(key, recordNumber);
    }
    return status;
}

// ------------------------------------------------------------------ snapshots

int CDbfIndexLookup::NewSnapshot(CDbfSnapshot** snapshot) {
    *snapshot = nullptr;
    auto* made = new (std::nothrow) CDbfKeySnapshot(this, m_nDirection);
    if (made == nullptr) return DAL_NO_MEMORY;
    m_snapshots.Add(made);
    *snapshot = made;
    return 0;
}

int CDbfIndexLookup::SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) {
    if (m_nCounted && m_nCount == 0) return DAL_ABSENT;
    auto* key = dynamic_cast<CDbfKeySnapshot*>(snapshot);
    if (key == nullptr) return DAL_NO_RECORD;
    CDbfCursor* cursor = nullptr;
    if (int status = GetWindowEntry(row, &cursor, window); status != 0) return status;
    std::string text;
    if (int status = EvaluateKey(cursor, text); status != 0) return status;
    key->Set(text, cursor->GetRecordNumber());
    CVaultValue value;
    if (cursor->GetFieldValue(FLD_UNIQUE_ID, value) == DAL_OK) {
        CVaultId id;
        value.GetId(id);
        key->SetId(id.GetText());
    }
    return 0;
}

int CDbfIndexLookup::FindAccepted(CDbfKeySnapshot* out, int direction) {
    for (;;) {
        if (!IsInRange()) return DAL_PARTIAL;
        std::string key;
        int32_t recordNumber = 0;
        if (!Read(key, recordNumber)) return DAL_PARTIAL;
        if (Accept(recordNumber, key, nullptr)) {
            out->Set(key, recordNumber);
            const size_t last = key.rfind('\x1F');
            if (last != std::string::npos && last > 0 && key.size() >= last + 2 + CVaultId::LENGTH) {
                out->SetId(key.substr(last + 2, CVaultId::LENGTH).c_str());
            } else if (CDbfCursor* cursor = Temp(); cursor != nullptr && GoToRecord(cursor, recordNumber, 0, 1) == 0) {
                CVaultValue value;
                if (cursor->GetFieldValue(FLD_UNIQUE_ID, value) == DAL_OK) {
                    CVaultId id;
                    value.GetId(id);
                    out->SetId(id.GetText());
                }
            }
            return 0;
        }
        if (!Step(direction)) return DAL_PARTIAL;
    }
}

int CDbfIndexLookup::NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    if (m_nCounted && m_nCount == 0) return DAL_ABSENT;
    auto* a = dynamic_cast<CDbfKeySnapshot*>(from);
    auto* b = dynamic_cast<CDbfKeySnapshot*>(out);
    xbase::Tag* tag = Tag();
    if (a == nullptr || b == nullptr || tag == nullptr) return DAL_NO_RECORD;
    const int r = tag->SeekEntry(EntryKey(a->m_key), static_cast<uint32_t>(a->m_nRecordNumber));
    if (r < 0) return MapEngineError(r);
    if (r == xbase::kSeekFound) {
        if (!Forward() || !IsInRange()) return DAL_PARTIAL;
    } else if (m_nDirection != 1 && (r == xbase::kSeekAfter || (r == xbase::kSeekEnd && !tag->Eof()))) {
        if (!Forward() || !IsInRange()) return DAL_PARTIAL;
    } else if (m_nDirection != 1 && r == xbase::kSeekEnd) {
        // Above every entry: the largest one comes next.
        if (tag->Bottom() != 0) return DAL_PARTIAL;
    } else if (!tag->HasCurrent()) {
        return DAL_PARTIAL;
    }
    return FindAccepted(b, m_nDirection);
}

int CDbfIndexLookup::PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    if (m_nCounted && m_nCount == 0) return DAL_ABSENT;
    auto* a = dynamic_cast<CDbfKeySnapshot*>(from);
    auto* b = dynamic_cast<CDbfKeySnapshot*>(out);
    xbase::Tag* tag = Tag();
    if (a == nullptr || b == nullptr || tag == nullptr) return DAL_NO_RECORD;
    const int r = tag->SeekEntry(EntryKey(a->m_key), static_cast<uint32_t>(a->m_nRecordNumber));
    if (r < 0) return MapEngineError(r);
    if (r == xbase::kSeekFound) {
        if (!Back() || !IsInRange()) return DAL_PARTIAL;
    } else if (m_nDirection == 1 && (r == xbase::kSeekAfter || r == xbase::kSeekEnd)) {
        if (r == xbase::kSeekEnd && tag->Eof())
            tag->Bottom();
        else if (!Back())
            return DAL_PARTIAL;
        if (!IsInRange()) return DAL_PARTIAL;
    }
    return FindAccepted(b, -m_nDirection);
}

// ------------------------------------------------------------------ counts and positions

void CDbfIndexLookup::SetRefreshPending0(int value) {
    if (CDbfLookupWindow* w0 = FindWindow(0)) w0->refreshPending = value;
}

int CDbfIndexLookup::AddItem(const std::string& key, int32_t recordNumber, int window, int mode) {
    CDbfLookupCache* cache = Cache();
    if (cache == nullptr) return 0;
    return cache->Add(m_pTable, key, recordNumber, window, mode);
}

void CDbfIndexLookup::SetTrackedPosition(int position, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return;
    if (CDbfLookupCache* cache = Cache()) cache->RemoveWindow(m_pTable, window);
    if (position == LOOKUP_ITEM_END_POSITION && !m_nCounted) {
        // The window stands at the end: its position follows from the count.
        w->position = -1;
        w->offset = END_OFFSET;
        SetRefreshPending0(1);
        AddItem(m_maximal, LOOKUP_ITEM_END_POSITION, window, 0);
        return;
    }
    if (position == LOOKUP_ITEM_END_POSITION) position = m_nCount;
    w->position = position;
    w->offset = 0;
    SetRefreshPending0(0);
    NotifyPosition(window);
}

void CDbfIndexLookup::ShiftWindowPosition(int delta, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return;
    if (w->position < 0) {
        w->offset += delta;
        return;
    }
    // A known position follows the move also while the count is open: left
    // alone it would be reported as exact although the window moved.
    if (w->position + delta <= 0 && w->refreshPending == 0) {
        w->position = 1;
        SetAutoRefresh(m_nAutoRefresh);
        SetWindowAutoRefresh(w->autoRefresh, window);
        return;
    }
    if (m_nCounted && w->position + delta > m_nCount) {
        w->position = m_nCount;
        SetAutoRefresh(m_nAutoRefresh);
        SetWindowAutoRefresh(w->autoRefresh, window);
        return;
    }
    w->position += delta;
}

void CDbfIndexLookup::NotifyPosition(int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr || w->autoRefresh != 1 || w->position < 0 || w->offset != 0) return;
    if (m_nCounted && m_nCount < w->position) {
        w->position = m_nCount;
        w->offset = 0;
    }
    CVaultListOwner* owner = m_pTable->GetOwner();
    if (owner == nullptr) return;
    CDbfLookupCache* cache = Cache();
    const bool pending = cache != nullptr && cache->Find(m_pTable, window, 0) != nullptr;
    owner->AfterDelete(w->position, pending ? 0 : 1, window);
}

void CDbfIndexLookup::NotifyCount() {
    if (m_nAutoRefresh != 1) return;
    CVaultListOwner* owner = m_pTable->GetOwner();
    if (owner == nullptr) return;
    CDbfLookupCache* cache = Cache();
    const bool pending = cache != nullptr && cache->Find(m_pTable, -1, 1) != nullptr;
    owner->LoadPage(m_nCount, pending ? 0 : 1);
}

int CDbfIndexLookup::GetCount(int* count, int quick) {
    CDbfLookupCache* cache = Cache();
    CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, -1, 1) : nullptr;
    ClearLookupTimeUp();
    if (quick) {
        if (count != nullptr) *count = m_nCount;
        if (m_nCount == INDEX_COUNT_UNKNOWN) return DAL_COUNT_UNKNOWN;
        if (pending == nullptr && m_nCounted) return 0;
        return DAL_COUNT_PROVISIONAL;
    }
    if (pending != nullptr) {
        while (FetchStep(pending) == 1) ClearLookupTimeUp();
        cache->Remove(pending);
    } else if (!m_nCounted) {
        CDbfLookupCacheItem temporary;
        while (FetchStep(&temporary) == 1) ClearLookupTimeUp();
    }
    m_nCounted = 1;
    if (count != nullptr) *count = m_nCount;
    NotifyCount();
    if (m_nCount == 0) {
        for (int i = 0; i < GetWindowSlotCount(); ++i) {
            if (CDbfLookupWindow* w = FindWindow(i)) {
                w->position = 0;
                NotifyPosition(i);
            }
        }
    }
    return 0;
}

int CDbfIndexLookup::GetPosition(int* position, int window, int quick) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    CDbfLookupCache* cache = Cache();
    CDbfLookupCacheItem* pending = cache != nullptr ? cache->Find(m_pTable, window, 0) : nullptr;
    ClearLookupTimeUp();
    if (quick) {
        if (position != nullptr) *position = w->position;
        if (w->position < 0) return DAL_POSITION_UNKNOWN;
        return pending != nullptr ? DAL_POSITION_PROVISIONAL : 0;
    }
    if (pending != nullptr) {
        while (FetchStep(pending) == 1) ClearLookupTimeUp();
        cache->Remove(pending);
    } else if (w->position < 0) {
        CDbfCursor* row = nullptr;
        if (int status = GetWindowEntry(0, &row, window); status != 0) return status;
        CDbfLookupCacheItem temporary;
        temporary.table = m_pTable;
        temporary.window = window;
        if (int status = EvaluateKey(row, temporary.key); status != 0) return status;
        temporary.recordNumber = row->GetRecordNumber();
        while (FetchStep(&temporary) == 1) ClearLookupTimeUp();
    }
    if (position != nullptr) *position = w->position;
    NotifyPosition(window);
    return 0;
}

int CDbfIndexLookup::PrivateCorrection(int64_t* privateCount, int64_t* own) {
    *privateCount = 0;
    *own = 0;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return DAL_COUNT_UNKNOWN;
    xbase::Tag* privateTag = tag->file().TagByName(DBF_TAG_PRIVATE);
    if (privateTag == nullptr) return DAL_COUNT_UNKNOWN;
    *privateCount = privateTag->Count();
    if (*privateCount < 0) return DAL_COUNT_UNKNOWN;
    CDbfSchema* schema = m_pTable->GetSchema();
    auto* services = schema != nullptr ? schema->GetServices() : nullptr;
    CVaultId user;
    if (services != nullptr && services->GetCurrentUserId(user) == DAL_OK && !user.IsNull()) {
        const std::string id(user.GetText(), CVaultId::LENGTH);
        *own = privateTag->CountRange(id, id);
        if (*own < 0) return DAL_COUNT_UNKNOWN;
    }
    return 0;
}

bool CDbfIndexLookup::RangeDecides() {
    CDbfQueryNode* root = m_pTable->GetCriteria().GetRoot();
    if (root != nullptr && root->m_nState != QUERY_STATE_ALL) return false;
    CDbfRecNoArray* set = nullptr;
    if (m_pTable->GetRelationSet(&set) != 0 || !m_excluded.IsEmpty()) return false;
    if (m_pTable->GetPrivateFilter()) {
        // Only when no record is hidden from the current user.
        int64_t privateCount = 0;
        int64_t own = 0;
        if (PrivateCorrection(&privateCount, &own) != 0 || privateCount != own) return false;
    }
    return true;
}

int CDbfIndexLookup::RangeOrdinals(int64_t* first, int64_t* last) {
    *first = -1;
    *last = -1;
    xbase::Tag* tag = Tag();
    if (tag == nullptr || PositionAt(m_start) != 0) return DAL_COUNT_UNKNOWN;
    if (!IsInRange()) return 0;
    *first = tag->Ordinal();
    int status = 0;
    if (!PositionAfter(m_end, &status)) return DAL_COUNT_UNKNOWN;
    while (!IsInRange()) {
        if (!Back()) return DAL_COUNT_UNKNOWN;
    }
    *last = tag->Ordinal();
    if (*first < 0 || *last < 0) return DAL_COUNT_UNKNOWN;
    return 0;
}

int CDbfIndexLookup::QuickCount(CDbfLookupCacheItem* item) {
    CDbfRecNoArray* set = nullptr;
    if (m_pTable->GetRelationSet(&set) != 0 || !m_excluded.IsEmpty()) return DAL_COUNT_UNKNOWN;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return DAL_COUNT_UNKNOWN;
    int64_t total = 0;
    if (m_pTable->GetCriteria().IsEmpty() && BoundsOpen()) {
        // The whole tag; other users' private records of this table are not
        // shown, the current user's own are.
        total = tag->Count();
        if (total < 0) return DAL_COUNT_UNKNOWN;
        if (m_pTable->GetPrivateFilter()) {
            int64_t privateCount = 0;
            int64_t own = 0;
            if (PrivateCorrection(&privateCount, &own) != 0) return DAL_COUNT_UNKNOWN;
            total = total - privateCount + own;
        }
    } else if (RangeDecides()) {
        // Every entry inside the bounds belongs: the tag's ordinals of the
        // range's ends give the count without reading the entries between.
        int64_t first = 0;
        int64_t last = 0;
        if (RangeOrdinals(&first, &last) != 0) return DAL_COUNT_UNKNOWN;
        total = first < 0 ? 0 : (first > last ? first - last : last - first) + 1;
    } else {
        return DAL_COUNT_UNKNOWN;
    }
    if (item->mode == 1 || item->recordNumber == LOOKUP_ITEM_END_POSITION)
        item->counter = static_cast<int>(total);
    else
        m_nCount = static_cast<int>(total);
    return 0;
}

int CDbfIndexLookup::QuickPosition(CDbfLookupCacheItem* item, int* position) {
    if (!RangeDecides()) return DAL_POSITION_UNKNOWN;
    int64_t first = 0;
    int64_t last = 0;
    if (RangeOrdinals(&first, &last) != 0 || first < 0) return DAL_POSITION_UNKNOWN;
    xbase::Tag* tag = Tag();
    const int r = tag->SeekEntry(EntryKey(item->key), static_cast<uint32_t>(item->recordNumber));
    if (r != xbase::kSeekFound || !IsInRange()) return DAL_POSITION_UNKNOWN;
    const int64_t at = tag->Ordinal();
    if (at < 0) return DAL_POSITION_UNKNOWN;
    *position = static_cast<int>((at > first ? at - first : first - at) + 1);
    return 0;
}

int CDbfIndexLookup::NeedsFilterScan() {
    CDbfCriteriaHolder& criteria = m_pTable->GetCriteria();
    CDbfQueryNode* root = criteria.GetRoot();
    if (root == nullptr || root->m_nState != QUERY_STATE_UNDECIDED) return 0;
    CDbfSchema* schema = m_pTable->GetSchema();
    if (schema == nullptr) return 0;
    CVaultNumberList numbers;
    schema->GetIndexIds(numbers);
    CDbfCriteriaWalker walker(criteria);
    for (int more = walker.First(); more; more = walker.Next()) {
        CDbfQueryNode* node = walker.Current();
        if (!node->IsLeaf()) continue;
        bool indexed = false;
        for (int i = 0; i < numbers.GetSize() && !indexed; ++i) {
            CVaultIndexDefinition* def = nullptr;
            if (schema->GetIndexDefinition(numbers[i], &def) != DAL_OK || def == nullptr) continue;
            CVaultFieldList fields;
            def->GetFieldIds(fields);
            indexed = fields.GetSize() > 0 && fields[0] == node->m_nFieldId;
        }
        if (!indexed) return 1;
    }
    return 0;
}

void CDbfIndexLookup::RememberMatches(CDbfRecNoArray& matches) {
    CDbfQueryNode* root = m_pTable->GetCriteria().GetRoot();
    if (root == nullptr) return;
    matches.Sort(RECNO_ORDER_ASCENDING);
    root->m_nState = QUERY_STATE_IN_SET;
    root->m_set.Assign(matches);
}

int CDbfIndexLookup::FetchStep(CDbfLookupCacheItem* item) {
    if (item == nullptr) return 0;
    xbase::Tag* tag = Tag();
    if (tag == nullptr) return 3;
    const bool isCount = item->IsCount();
    const bool isEnd = item->recordNumber == LOOKUP_ITEM_END_POSITION;
    CDbfLookupWindow* w = isCount ? nullptr : FindWindow(item->window);
    if (!isCount && w == nullptr) return 0;
    // An end position item with the count unknown counts first.
    // It tallies in its own counter, so that a count item under way is not
    // disturbed.
    const bool endCounting = isEnd && item->mode == 0 && !m_nCounted;
    const bool counting = isCount || endCounting;
    const bool inCounter = endCounting || (isCount && item->mode == 1);
    const bool started = item->resumeRecordNumber != 0;
    if (counting && !started) {
        if (inCounter) {
            item->counter = 0;
        } else {
            m_nCount = 0;
            m_nCounted = 0;
        }
        item->collect = isCount ? NeedsFilterScan() : 0;
        if (item->collect == 0 && QuickCount(item) == 0) goto finish;
        if (!inCounter) m_nCount = 0;
    }
    if (isEnd && item->mode == 0 && !endCounting) goto finish;
    if (started) {
        const int r = tag->SeekEntry(EntryKey(item->resumeKey), static_cast<uint32_t>(item->resumeRecordNumber));
        if (r < 0) return 3;
    } else {
        if (!isCount && !isEnd && item->mode == 0) {
            w->position = 0;
            w->offset = 0;
        }
        if (!isCount && !isEnd && item->mode == 0 && item->collect == 0) {
            // A range that the bounds alone decide gives the position from
            // the tag's ordinals.
            int position = 0;
            if (QuickPosition(item, &position) == 0) {
                w->position = position;
                goto finish;
            }
        }
        if (PositionAt(m_start) != 0) return 3;
        if (!isCount && item->mode == 1) {
            item->noted = static_cast<CDbfKeySnapshot*>(w->first)->m_nRecordNumber;
            item->found = 0;
            item->counter = 0;
        }
    }
    {
        int entries = 0;
        std::string key;
        int32_t recordNumber = 0;
        while (Read(key, recordNumber) && KeyInRange(key, recordNumber)) {
            const bool accepted = Accept(recordNumber, key, nullptr);
            if (counting) {
                if (accepted) {
                    if (inCounter)
                        ++item->counter;
                    else
                        ++m_nCount;
                    if (item->collect) item->matches.Add(recordNumber);
                }
            } else {
                bool stop = false;
                if (accepted) {
                    if (item->mode == 1) {
                        ++item->counter;
                        if (recordNumber == item->noted) {
                            item->found = 1;
                            stop = true;
                        } else if (m_nCount < item->counter && m_nCount != INDEX_COUNT_UNKNOWN) {
                            stop = true;
                        }
                    } else {
                        ++w->position;
                    }
                }
                if (!stop && item->mode == 0 && CompareEntries(key, recordNumber, item->key, item->recordNumber) >= 0)
                    stop = true;
                if (stop) break;
            }
            if (!Forward()) break;
            if ((++entries & 15) == 0) win32::PollTimers();
            if (IsLookupTimeUp()) {
                std::string next;
                int32_t nextRecord = 0;
                if (!Read(next, nextRecord)) break;
                item->resumeKey = next;
                item->resumeRecordNumber = nextRecord;
                return 1;
            }
        }
    }
finish:
    if (isCount) {
        if (item->mode == 1) {
            if (item->collect) RememberMatches(item->matches);
            if (item->counter == m_nCount) return 2;
            m_nCount = item->counter;
            m_nCounted = 1;
            return 0;
        }
        m_nCounted = 1;
        if (item->collect) RememberMatches(item->matches);
        return 0;
    }
    if (isEnd && item->mode == 0) {
        if (endCounting) {
            m_nCount = item->counter;
            m_nCounted = 1;
            // The count is final: a count item still under way is not needed.
            if (CDbfLookupCache* cache = Cache()) {
                if (CDbfLookupCacheItem* pending = cache->Find(m_pTable, -1, 1)) cache->Remove(pending);
            }
            NotifyCount();
        }
        const int o = w->offset;
        if (o > 49999999)
            w->position = std::max(std::min(o - END_OFFSET + m_nCount, m_nCount), m_nCount > 0 ? 1 : 0);
        else if (o < 0)
            w->position = o + m_nCount + 1;
        else
            w->position = m_nCount;
        w->offset = 0;
        SetRefreshPending0(0);
        return 0;
    }
    if (item->mode == 1) {
        int result = 0;
        if (item->found && w->position == item->counter)
            result = 2;
        else if (item->found)
            w->position = item->counter;
        else if (m_nCount >= w->position)
            result = 2;
        else
            w->position = m_nCount;
        w->offset = 0;
        return result;
    }
    {
        const int p = w->position;
        const int o = w->offset;
        if (o > 49999999)
            w->position = std::min(o + m_nCount - END_OFFSET, m_nCount);
        else
            w->position = p + o;
        w->offset = 0;
        SetRefreshPending0(0);
    }
    return 0;
}

int CDbfIndexLookup::SetAutoRefresh(int on) {
    m_nAutoRefresh = on;
    if (on == 1) return AddItem("", LOOKUP_ITEM_COUNT, -1, 0);
    if (CDbfLookupCache* cache = Cache()) cache->RemoveTable(m_pTable, 1);
    return 0;
}

int CDbfIndexLookup::SetWindowAutoRefresh(int on, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    w->autoRefresh = on;
    if (on == 1) {
        CDbfCursor* row = nullptr;
        if (int status = GetWindowEntry(0, &row, window); status != 0) return status;
        std::string key;
        if (int status = EvaluateKey(row, key); status != 0) return status;
        SetRefreshPending0(1);
        return AddItem(key, row->GetRecordNumber(), window, 0);
    }
    if (CDbfLookupCache* cache = Cache()) cache->RemoveWindow(m_pTable, window);
    w->offset = 0;
    SetRefreshPending0(0);
    return 0;
}

int CDbfIndexLookup::OnTableChanged() {
    if (m_nAutoRefresh != 1) return 0;
    AddItem("", LOOKUP_ITEM_COUNT, -1, 1);
    for (int i = 0; i < GetWindowSlotCount(); ++i) {
        CDbfLookupWindow* w = FindWindow(i);
        if (w == nullptr || w->fill == 0) continue;
        std::string key;
        if (EvaluateKey(w->rows[0], key) != 0) continue;
        AddItem(key, w->rows[0]->GetRecordNumber(), i, 1);
        SetRefreshPending0(1);
    }
    return 0;
}

// ------------------------------------------------------------------ change maintenance

int CDbfIndexLookup::FindRow(CDbfLookupWindow& w, int32_t recordNumber) const {
    for (int i = 0; i < w.fill; ++i)
        if (w.rows[static_cast<size_t>(i)]->GetRecordNumber() == recordNumber) return i;
    return -1;
}

int CDbfIndexLookup::ExactCount() {
    const int flag = m_nAutoRefresh;
    m_nAutoRefresh = 0;
    int count = 0;
    const int status = GetCount(&count, m_nCounted ? 1 : 0);
    m_nAutoRefresh = flag;
    return status < 0 ? status : count;
}

bool CDbfIndexLookup::IsInWindowRange(const std::string& key, int32_t recordNumber, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return false;
    if (w->growing) return true;
    const bool full = w->fill >= static_cast<int>(w->rows.size());
    if (!full) {
        const int count = ExactCount();
        if (count >= 0 && static_cast<int>(w->rows.size()) >= count) return true;
    }
    if (key.empty() || recordNumber <= 0) return false;
    auto* first = static_cast<CDbfKeySnapshot*>(w->first);
    auto* last = static_cast<CDbfKeySnapshot*>(w->last);
    if (!first->m_key.empty() && CompareEntries(key, recordNumber, first->m_key, first->m_nRecordNumber) < 0)
        return false;
    if (!last->m_key.empty() && full && CompareEntries(key, recordNumber, last->m_key, last->m_nRecordNumber) > 0)
        return false;
    return true;
}

int CDbfIndexLookup::LoadRow(CDbfCursor* row, int32_t recordNumber, int window, int lookBack) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr || row == nullptr) return DAL_NO_RECORD;
    if (recordNumber >= 0) return GoToRecord(row, recordNumber, 0, 1);
    int status = 0;
    auto* last = static_cast<CDbfKeySnapshot*>(w->last);
    if (!PositionAfter(*last, &status)) return status;
    bool found = false;
    if (status != DAL_PARTIAL) {
        // Forward from behind the last row.
        bool moved = status == DAL_RECORD_DELETED ? true : Forward();
        while (moved && IsInRange()) {
            std::string key;
            int32_t number = 0;
            Read(key, number);
            if (number != last->m_nRecordNumber && Accept(number, key, nullptr)) {
                found = true;
                break;
            }
            moved = Forward();
        }
    } else if (!lookBack) {
        return DAL_PARTIAL;
    }
    if (!found && lookBack) {
        if (PositionAt(*static_cast<CDbfKeySnapshot*>(w->first)) == 0) {
            while (Back() && IsInRange()) {
                std::string key;
                int32_t number = 0;
                Read(key, number);
                if (Accept(number, key, nullptr)) {
                    found = true;
                    break;
                }
            }
        }
    }
    if (!found) return DAL_PARTIAL;
    std::string key;
    int32_t number = 0;
    Read(key, number);
    if (int s = GoToRecord(row, number, 0, 1); s != 0) return s;
    last->Set(key, number);
    return 0;
}

int CDbfIndexLookup::OnRecordAdded(CDbfCursor* cursor) {
    if (cursor == nullptr) return 0;
    const int32_t recordNumber = cursor->GetRecordNumber();
    std::string key;
    if (EvaluateKey(cursor, key) != 0) return 0;
    if (!KeyInRange(key, recordNumber)) return 0;
    if (m_pTable->AcceptRecord(recordNumber, key.c_str(), cursor, 1) != 1) return 0;
    const bool notice = (cursor->GetState() & CURSOR_STATE_NOTICE_COPY) != 0;
    if (m_nCount != INDEX_COUNT_UNKNOWN) {
        if (!notice) ++m_nCount;
        ApplyRecordChange(m_pTable->GetCriteria(), recordNumber, 0);
    }
    RefreshTag();
    CDbfRecNoArray* set = nullptr;
    if (m_pTable->GetRelationSet(&set) != 0 && set != nullptr) m_pTable->PrepareRecord(recordNumber);
    CVaultListOwner* owner = m_pTable->GetOwner();
    for (int i = 0; i < GetWindowSlotCount(); ++i) {
        CDbfLookupWindow* w = FindWindow(i);
        if (w == nullptr || w->rows.empty()) continue;
        std::string firstKey;
        int32_t firstRecord = 0;
        if (w->fill > 0) RowKey(*w, 0, firstKey, firstRecord);
        const bool inside = w->fill > 0 && IsInWindowRange(key, recordNumber, i);
        if (!inside) {
            if (w->fill == 0 || CompareEntries(key, recordNumber, firstKey, firstRecord) < 0) {
                ShiftWindowPosition(1, i);
                NotifyPosition(i);
            }
            continue;
        }
        int row = w->fill;
        for (int r = 0; r < w->fill; ++r) {
            std::string k;
            int32_t n = 0;
            RowKey(*w, r, k, n);
            if (CompareEntries(key, recordNumber, k, n) < 0) {
                row = r;
                break;
            }
        }
        const int rows = static_cast<int>(w->rows.size());
        if (w->growing) {
            if (w->fill >= static_cast<int>(w->rows.size())) {
                if (int s = AddRows(*w, 1); s != 0) return s;
            }
            ++w->fill;
        } else if (w->fill < rows) {
            ++w->fill;
        } else if (row >= w->fill) {
            continue;  // a full window: the record sorts after its last row
        }
        CDbfCursor* target = w->rows[static_cast<size_t>(w->fill - 1)];
        if (int s = LoadRow(target, recordNumber, i, 0); s != 0) return s;
        if (row < w->fill - 1) MoveWindowEntry(w->fill - 1, row, i);
        UpdateWindowSnapshots(i);
        if (owner != nullptr) {
            owner->SetNeedsRefresh(notice ? 2 : 1);
            owner->AfterAdd(row, w->fill, i);
        }
    }
    NotifyCount();
    return 0;
}

int CDbfIndexLookup::OnRecordRemoved(CDbfCursor* cursor) {
    if (cursor == nullptr) return 0;
    const bool notice = (cursor->GetState() & CURSOR_STATE_NOTICE_COPY) != 0;
    CDbfLookupWindow* w0 = FindWindow(0);
    if ((m_nCounted && m_nCount == 0 && !notice) || (notice && (w0 == nullptr || w0->fill == 0))) return 0;
    const int32_t recordNumber = cursor->GetRecordNumber();
    std::string oldKey;
    const bool swap = cursor->HasSnapshot();
    if (swap) cursor->SwapSnapshot();
    if (m_pTable->GetDroppedRecord() != recordNumber) {
        std::string key;
        EvaluateKey(cursor, key);
        if (!KeyInRange(key, recordNumber) || m_pTable->AcceptRecord(recordNumber, key.c_str(), cursor, 1) != 1) {
            if (swap) cursor->SwapSnapshot();
            return 0;
        }
    }
    EvaluateKey(cursor, oldKey);
    if (swap) cursor->SwapSnapshot();
    RefreshTag();
    if (m_nCount != INDEX_COUNT_UNKNOWN) {
        if (!notice) m_nCount = std::max(m_nCount - 1, 0);
        ApplyRecordChange(m_pTable->GetCriteria(), recordNumber, 1);
        NotifyCount();
    }
    CVaultListOwner* owner = m_pTable->GetOwner();
    for (int i = 0; i < GetWindowSlotCount(); ++i) {
        CDbfLookupWindow* w = FindWindow(i);
        if (w == nullptr || w->rows.empty()) continue;
        auto* first = static_cast<CDbfKeySnapshot*>(w->first);
        const int row = FindRow(*w, recordNumber);
        const bool before =
            w->fill > 0 && row < 0 && CompareEntries(oldKey, recordNumber, first->m_key, first->m_nRecordNumber) < 0;
        if (before || (m_nCount != INDEX_COUNT_UNKNOWN && w->position > m_nCount)) {
            ShiftWindowPosition(-1, i);
            NotifyPosition(i);
        }
        if (row < 0) continue;
        CDbfCursor* moved = w->rows[static_cast<size_t>(row)];
        MoveWindowEntry(row, w->fill, i);
        if (!w->growing) {
            const int s = LoadRow(moved, -1, i, w->fill == 1 ? 1 : 0);
            if (s == DAL_PARTIAL) {
                if (w->fill < 2) {
                    int skip = 0;
                    int filled = 0;
                    const int r = FinishAtEnd(&skip, &filled, i);
                    if (r < 0) return r;
                } else {
                    --w->fill;
                }
            } else if (s != 0) {
                return s;
            }
        } else {
            --w->fill;
            int filled = 0;
            CDbfLookup::ResizeWindowBy(-1, &filled, i);
        }
        UpdateWindowSnapshots(i);
        if (owner != nullptr) {
            int kind = notice ? 2 : 1;
            if ((cursor->GetState() & CURSOR_STATE_NO_RECORD) != 0) kind += 8;
            owner->SetNeedsRefresh(kind);
            owner->AfterLink(row, w->fill, i);
        }
    }
    return 0;
}

int CDbfIndexLookup::LocateInWindow(int oldRow, const std::string& key, int32_t recordNumber, int window) {
    CDbfLookupWindow* w = FindWindow(window);
    if (w == nullptr) return DAL_NO_RECORD;
    const int count = ExactCount();
    if (count < 0) return count;
    const int rows = static_cast<int>(w->rows.size());
    auto search = [&]() {
        for (int i = 0; i < w->fill; ++i) {
            std::string k;
            int32_t n = 0;
            RowKey(*w, i, k, n);
            if (n != recordNumber && CompareEntries(k, n, key, recordNumber) < 0) continue;
            if (n == recordNumber) {
                // The changed record's own row: it stays unless the next row
                // still sorts before its new key.
                if (i + 1 < w->fill) {
                    std::string k2;
                    int32_t n2 = 0;
                    RowKey(*w, i + 1, k2, n2);
                    if (CompareEntries(k2, n2, key, recordNumber) < 0) continue;
                }
                return i;
            }
            if (i == w->fill - 1) return i;
            if (i > 0 && w->rows[static_cast<size_t>(i - 1)]->GetRecordNumber() == recordNumber) return i - 1;
            return i;
        }
        return w->fill;
    };
    (void)oldRow;
    if (w->growing || (rows > count && rows > w->fill)) return search();
    auto* first = static_cast<CDbfKeySnapshot*>(w->first);
    auto* last = static_cast<CDbfKeySnapshot*>(w->last);
    bool before = false;
    bool after = false;
    if (PositionAt(*first) == 0) {
        while (Back() && IsInRange()) {
            if (AcceptCurrent(nullptr)) {
                before = true;
                break;
            }
        }
    }
    int status = 0;
    if (PositionAfter(*last, &status) && status != DAL_PARTIAL) {
        bool moved = status == DAL_RECORD_DELETED ? true : Forward();
        while (moved && IsInRange()) {
            std::string k;
            int32_t n = 0;
            Read(k, n);
            if (n != recordNumber && Accept(n, k, nullptr)) {
                after = true;
                break;
            }
            moved = Forward();
        }
    } else if (status < 0) {
        return status;
    }
    if (CompareEntries(key, recordNumber, first->m_key, first->m_nRecordNumber) < 0)
        return count > rows && before ? -1 : 0;
    if (CompareEntries(key, recordNumber, last->m_key, last->m_nRecordNumber) > 0) {
        if (!after) return w->fill - 1;
        if (count > rows) return -2;
        return w->fill;
    }
    return search();
}

int CDbfIndexLookup::OnRecordChanged(CDbfCursor* cursor) {
    if (cursor == nullptr) return 0;
    const int32_t recordNumber = cursor->GetRecordNumber();
    std::string oldKey = m_maximal;
    std::string newKey = m_maximal;
    bool oldBelongs = false;
    const bool swap = cursor->HasSnapshot();
    if (swap) {
        cursor->SwapSnapshot();
        std::string k;
        if (EvaluateKey(cursor, k) == 0 && KeyInRange(k, recordNumber) &&
            m_pTable->AcceptRecord(recordNumber, k.c_str(), cursor, 1) == 1) {
            oldBelongs = true;
            oldKey = k;
        }
        cursor->SwapSnapshot();
    }
    bool newBelongs = false;
    {
        std::string k;
        if (EvaluateKey(cursor, k) == 0 && KeyInRange(k, recordNumber) &&
            m_pTable->AcceptRecord(recordNumber, k.c_str(), cursor, 1) == 1) {
            newBelongs = true;
            newKey = k;
        }
    }
    if (oldBelongs && !newBelongs) return OnRecordRemoved(cursor);
    if (!oldBelongs && newBelongs) return OnRecordAdded(cursor);
    if (!oldBelongs) return 0;
    const bool unchanged = oldKey == newKey;
    const int kind = (cursor->GetState() & CURSOR_STATE_NOTICE_COPY) != 0 ? 2 : 1;
    RefreshTag();
    CVaultListOwner* owner = m_pTable->GetOwner();
    for (int i = 0; i < GetWindowSlotCount(); ++i) {
        if (m_nCounted && m_nCount == 0) break;
        CDbfLookupWindow* w = FindWindow(i);
        if (w == nullptr || w->rows.empty() || w->fill == 0) continue;
        int o = FindRow(*w, recordNumber);
        if (o < 0) {
            auto* last = static_cast<CDbfKeySnapshot*>(w->last);
            o = CompareEntries(oldKey, recordNumber, last->m_key, last->m_nRecordNumber) > 0 ? -2 : -1;
        }
        if (unchanged) {
            if (o >= 0) {
                if (int s = LoadRow(w->rows[static_cast<size_t>(o)], recordNumber, i, 0); s != 0) return s;
                if (owner != nullptr) {
                    owner->SetNeedsRefresh(kind);
                    owner->AfterUnlink(o, 1, w->fill, i);
                }
            }
            continue;
        }
        const int n = LocateInWindow(o, newKey, recordNumber, i);
        if (n < -2) return n;
        if ((o == -1 && n == -2) || ((o == -2 || o >= 0) && n == -1)) {
            ShiftWindowPosition(o == -1 ? -1 : 1, i);
            NotifyPosition(i);
            if (o < 0) continue;
        }
        if (o < 0 && n < 0) {
            continue;
        } else if (n == o) {
            if (int s = LoadRow(w->rows[static_cast<size_t>(n)], recordNumber, i, 0); s != 0) return s;
            UpdateWindowSnapshots(i);
            if (owner != nullptr) {
                owner->SetNeedsRefresh(kind);
                owner->AfterUnlink(n, 1, w->fill, i);
            }
        } else if (o < 0 && n >= 0) {
            if (w->fill < static_cast<int>(w->rows.size())) ++w->fill;
            CDbfCursor* target = w->rows[static_cast<size_t>(w->fill - 1)];
            if (int s = LoadRow(target, recordNumber, i, 0); s != 0) return s;
            if (n < w->fill - 1) MoveWindowEntry(w->fill - 1, n, i);
            UpdateWindowSnapshots(i);
            if (owner != nullptr) {
                owner->SetNeedsRefresh(kind);
                owner->AfterAdd(n, w->fill, i);
            }
        } else if (o >= 0 && n < 0) {
            CDbfCursor* moved = w->rows[static_cast<size_t>(o)];
            MoveWindowEntry(o, w->fill, i);
            UpdateWindowSnapshots(i);
            if (w->fill > 0) {
                // The moved row's old record is no longer the last snapshot.
                if (w->fill >= 2) {
                    std::string k;
                    int32_t r = 0;
                    RowKey(*w, w->fill - 2, k, r);
                    static_cast<CDbfKeySnapshot*>(w->last)->Set(k, r);
                }
            }
            const int s = LoadRow(moved, -1, i, w->fill == 1 ? 1 : 0);
            if (s == DAL_PARTIAL) {
                if (w->fill < 2) {
                    int skip = 0;
                    int filled = 0;
                    if (int r = FinishAtEnd(&skip, &filled, i); r < 0) return r;
                } else {
                    --w->fill;
                }
            } else if (s != 0) {
                return s;
            }
            UpdateWindowSnapshots(i);
            if (owner != nullptr) {
                owner->SetNeedsRefresh(kind);
                const bool same =
                    w->fill > 0 && w->rows[static_cast<size_t>(w->fill - 1)]->GetRecordNumber() == recordNumber;
                if (same && o == w->fill - 1)
                    owner->AfterUnlink(o, 1, w->fill, i);
                else if (same)
                    owner->AfterChange(o, w->fill - 1, w->fill, i);
                else
                    owner->AfterLink(o, w->fill, i);
            }
        } else {
            int to = n;
            MoveWindowEntry(o, n >= w->fill ? w->fill : n, i);
            if (n >= w->fill || n > o) to = n - 1;
            if (int s = LoadRow(w->rows[static_cast<size_t>(to)], recordNumber, i, 0); s != 0) return s;
            UpdateWindowSnapshots(i);
            if (owner != nullptr) {
                owner->SetNeedsRefresh(kind);
                if (to == o)
                    owner->AfterUnlink(n, 1, w->fill, i);
                else
                    owner->AfterChange(o, to, w->fill, i);
            }
        }
    }
    return 0;
}
