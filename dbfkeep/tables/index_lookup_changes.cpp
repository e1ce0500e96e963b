// The index lookup following the records that cursors of this process add,
// remove and change: folded into the open windows without a new scan.
#include "tables/index_lookup_internal.h"

#include <algorithm>

#include "outside/vault/vault_interfaces.h"
#include "tables/cursor.h"
#include "tables/table_base.h"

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
    // Not checked: a tag that cannot be read again keeps what it held; the next poll reads it again.
    (void)RefreshTag();
    CDbfRecNoArray* set = nullptr;
    // Not checked: a record the relation set cannot prepare is judged without it.
    if (m_pTable->GetRelationSet(&set) != 0 && set != nullptr) (void)m_pTable->PrepareRecord(recordNumber);
    CVaultListOwner* owner = m_pTable->GetOwner();
    for (int i = 0; i < GetWindowSlotCount(); ++i) {
        CDbfLookupWindow* w = FindWindow(i);
        if (w == nullptr || w->rows.empty()) continue;
        std::string firstKey;
        int32_t firstRecord = 0;
        // Not checked: a row whose key cannot be read compares with the key as it was.
        if (w->fill > 0) (void)RowKey(*w, 0, firstKey, firstRecord);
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
            // Not checked: a row whose key cannot be read compares with the key as it was.
            (void)RowKey(*w, r, k, n);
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
        // Both rows lie within the fill, which is all a row move checks.
        if (row < w->fill - 1) (void)MoveWindowEntry(w->fill - 1, row, i);
        // Not checked: a row whose key cannot be read leaves the markers as they were.
        (void)UpdateWindowSnapshots(i);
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
        // Not checked: a key that cannot be evaluated stays empty.
        (void)EvaluateKey(cursor, key);
        if (!KeyInRange(key, recordNumber) || m_pTable->AcceptRecord(recordNumber, key.c_str(), cursor, 1) != 1) {
            if (swap) cursor->SwapSnapshot();
            return 0;
        }
    }
    // Not checked: a key that cannot be evaluated stays empty.
    (void)EvaluateKey(cursor, oldKey);
    if (swap) cursor->SwapSnapshot();
    // Not checked: a tag that cannot be read again keeps what it held; the next poll reads it again.
    (void)RefreshTag();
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
        // Both rows lie within the fill, which is all a row move checks.
        (void)MoveWindowEntry(row, w->fill, i);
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
            // Shrinking only deletes rows; it fails only for a window that does not exist.
            (void)CDbfLookup::ResizeWindowBy(-1, &filled, i);
        }
        // Not checked: a row whose key cannot be read leaves the markers as they were.
        (void)UpdateWindowSnapshots(i);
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
            // Not checked: a row whose key cannot be read compares with the key as it was.
            (void)RowKey(*w, i, k, n);
            if (n != recordNumber && CompareEntries(k, n, key, recordNumber) < 0) continue;
            if (n == recordNumber) {
                // The changed record's own row: it stays unless the next row
                // still sorts before its new key.
                if (i + 1 < w->fill) {
                    std::string k2;
                    int32_t n2 = 0;
                    // Not checked: a row whose key cannot be read compares with the key as it was.
                    (void)RowKey(*w, i + 1, k2, n2);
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
    // Not checked: a tag that cannot be read again keeps what it held; the next poll reads it again.
    (void)RefreshTag();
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
            // Not checked: a row whose key cannot be read leaves the markers as they were.
            (void)UpdateWindowSnapshots(i);
            if (owner != nullptr) {
                owner->SetNeedsRefresh(kind);
                owner->AfterUnlink(n, 1, w->fill, i);
            }
        } else if (o < 0 && n >= 0) {
            if (w->fill < static_cast<int>(w->rows.size())) ++w->fill;
            CDbfCursor* target = w->rows[static_cast<size_t>(w->fill - 1)];
            if (int s = LoadRow(target, recordNumber, i, 0); s != 0) return s;
            // Both rows lie within the fill, which is all a row move checks.
            if (n < w->fill - 1) (void)MoveWindowEntry(w->fill - 1, n, i);
            // Not checked: a row whose key cannot be read leaves the markers as they were.
            (void)UpdateWindowSnapshots(i);
            if (owner != nullptr) {
                owner->SetNeedsRefresh(kind);
                owner->AfterAdd(n, w->fill, i);
            }
        } else if (o >= 0 && n < 0) {
            CDbfCursor* moved = w->rows[static_cast<size_t>(o)];
            // Both rows lie within the fill, which is all a row move checks.
            (void)MoveWindowEntry(o, w->fill, i);
            // Not checked: a row whose key cannot be read leaves the markers as they were.
            (void)UpdateWindowSnapshots(i);
            if (w->fill > 0) {
                // The moved row's old record is no longer the last snapshot.
                if (w->fill >= 2) {
                    std::string k;
                    int32_t r = 0;
                    // Not checked: a row whose key cannot be read compares with the key as it was.
                    (void)RowKey(*w, w->fill - 2, k, r);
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
            // Not checked: a row whose key cannot be read leaves the markers as they were.
            (void)UpdateWindowSnapshots(i);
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
            // Both rows lie within the fill, which is all a row move checks.
            (void)MoveWindowEntry(o, n >= w->fill ? w->fill : n, i);
            if (n >= w->fill || n > o) to = n - 1;
            if (int s = LoadRow(w->rows[static_cast<size_t>(to)], recordNumber, i, 0); s != 0) return s;
            // Not checked: a row whose key cannot be read leaves the markers as they were.
            (void)UpdateWindowSnapshots(i);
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
