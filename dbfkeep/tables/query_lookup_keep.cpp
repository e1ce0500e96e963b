// The query lookup's change maintenance: a record that a cursor of this
// process adds, removes or changes is put in, taken out of or moved within
// the result array without a new search; snapshots follow their rows, and the
// rows and markers of every window follow the result, with the table's owner
// told of each row that joined, left, moved or was re-read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "store/collation.h"
#include "store/encoding.h"
#include "store/schema.h"
#include "tables/cursor.h"
#include "tables/query_lookup.h"
#include "tables/table_base.h"

namespace {

int ChangeKind(CDbfCursor* cursor) {
    return cursor != nullptr && (cursor->GetState() & CURSOR_STATE_NOTICE_COPY) != 0 ? 2 : 1;
}

std::string Fixed(const char* format, int width, const char* text) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, width, width, text != nullptr ? text : "");
    std::string s = buffer;
    s.resize(static_cast<size_t>(width), ' ');
    return s;
}

// The date/time as the start's sort keys lay it out, so both orders agree.
std::string DateTimeKey(const CBedrockDateTime& value, uint32_t type) {
    char date[16];
    char time[8];
    const int d = value.GetDate();
    const int absolute = d < 0 ? -d : d;
    std::snprintf(date, sizeof date, "%4.4d%2.2d%2.2d", d / 10000, absolute / 100 % 100, absolute % 100);
    const int seconds = value.GetTime();
    if (seconds < 0)
        std::snprintf(time, sizeof time, "%2.2d%2.2d", 0, 0);
    else
        std::snprintf(time, sizeof time, "%2.2d%2.2d", (seconds / 3600) % 100, seconds / 60 % 60);
    if (type == VAL_DATE) return date;
    if (type == VAL_TIME) return time;
    return std::string(date) + time;
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// One sort key of two records: -1, 0, 1 or a status.
int CompareKey(CDbfCursor& a, CDbfCursor& b, CDbfFieldDefinition& field, int32_t fieldId) {
    CVaultValue va;
    CVaultValue vb;
    if (int status = a.GetFieldValue(fieldId, va); status < 0) return status;
    if (int status = b.GetFieldValue(fieldId, vb); status < 0) return status;
    const uint32_t type = field.GetType();
    switch (VaultValueType(type)) {
        case VAL_CHARACTER: {
            std::string x = Fixed("%-*.*s", field.GetLength(), va.GetTextRef().GetString());
            std::string y = Fixed("%-*.*s", field.GetLength(), vb.GetTextRef().GetString());
            CollationUpperInPlace(x);
            CollationUpperInPlace(y);
            return Sign(CollationCompareBytes(x.data(), y.data(), x.size()));
        }
        case VAL_NUMERIC: {
            const double x = std::strtod(va.GetTextRef().GetString(), nullptr);
            const double y = std::strtod(vb.GetTextRef().GetString(), nullptr);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case VAL_TIMESTAMP: {
            const int32_t x = va.GetNumberRef();
            const int32_t y = vb.GetNumberRef();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case VAL_DATETIME: {
            const std::string x = DateTimeKey(va.GetDateTimeRef(), type);
            const std::string y = DateTimeKey(vb.GetDateTimeRef(), type);
            return Sign(x.compare(y));
        }
        case VAL_UNIQUE_ID: {
            // The start sorts ids and phones as fixed-width texts; so does this.
            std::string x = Fixed("%*.*s", 12, va.GetIdRef().GetText());
            std::string y = Fixed("%*.*s", 12, vb.GetIdRef().GetText());
            CollationUpperInPlace(x);
            CollationUpperInPlace(y);
            return Sign(CollationCompareBytes(x.data(), y.data(), x.size()));
        }
        case VAL_PHONE: {
            std::string x = Fixed("%*.*s", 19, va.GetPhoneRef().GetNumber(1).GetString());
            std::string y = Fixed("%*.*s", 19, vb.GetPhoneRef().GetNumber(1).GetString());
            CollationUpperInPlace(x);
            CollationUpperInPlace(y);
            return Sign(CollationCompareBytes(x.data(), y.data(), x.size()));
        }
        default: return DAL_BAD_VALUE_TYPE;
    }
}

}  // namespace

int CDbfQueryLookup::CompareBySortOrder(CDbfCursor* a, CDbfCursor* b, CDbfCursor* neighbour, int previousRow,
                                        int nextRow) {
    if (a == nullptr || b == nullptr) return 0;
    if (a->GetRecordNumber() == b->GetRecordNumber()) {
        // A changed record against its own entry: it keeps its row while it
        // still sorts between the entries beside it.
        if (neighbour == nullptr || neighbour == a) return 0;
        if (previousRow >= 0 && previousRow < Count() && Entry(previousRow) != a->GetRecordNumber()) {
            if (GoToRecord(neighbour, Entry(previousRow), 0, 1) != 0) return 0;
            const int c = CompareBySortOrder(a, neighbour, nullptr, -1, -1);
            if (c < 0) return c;
        }
        if (nextRow >= 0 && nextRow < Count() && Entry(nextRow) != a->GetRecordNumber()) {
            if (GoToRecord(neighbour, Entry(nextRow), 0, 1) != 0) return 0;
            const int c = CompareBySortOrder(a, neighbour, nullptr, -1, -1);
            if (c > 0) return c;
        }
        return 0;
    }
    CDbfSchema* schema = m_pTable != nullptr ? m_pTable->GetSchema() : nullptr;
    if (schema == nullptr) return DAL_ERROR;
    for (const CVaultSortKey& key : m_pTable->GetSortOrder()) {
        CVaultFieldDefinition* found = nullptr;
        if (int status = schema->GetFieldDefinition(key.m_nFieldId, &found); status != DAL_OK) return status;
        const int c = CompareKey(*a, *b, *static_cast<CDbfFieldDefinition*>(found), key.m_nFieldId);
        if (c < -1) return c;
        if (c != 0) return key.IsDescending() ? -c : c;
    }
    return a->GetRecordNumber() < b->GetRecordNumber() ? -1 : 1;
}

int CDbfQueryLookup::FindInsertPosition(CDbfCursor* cursor) {
    const int count = Count();
    if (count == 0) return 0;
    if (m_pTable->GetSortOrder().IsEmpty()) {
        const int row = IndexOf(cursor->GetRecordNumber());
        return row >= 0 ? row : count;
    }
    std::unique_ptr<CDbfCursor> entry(m_pTable->OpenCursor());
    std::unique_ptr<CDbfCursor> neighbour(m_pTable->OpenCursor());
    if (entry == nullptr || neighbour == nullptr) return DAL_ERROR;
    CDbfKnownCount known(m_pDataSlot);
    int low = 0;
    int high = count - 1;
    int middle = 0;
    int answer = 0;
    while (low <= high) {
        middle = low + (high - low) / 2;
        if (GoToRecord(entry.get(), Entry(middle), 0, 1) != 0) return DAL_ERROR;
        answer = CompareBySortOrder(cursor, entry.get(), neighbour.get(), middle - 1, middle + 1);
        if (answer == 0) return middle;
        if (answer < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return answer > 0 ? middle + 1 : middle;
}

// ------------------------------------------------------------------ added

namespace {

// Marks a change in progress for as long as it lives.
struct Maintaining {
    explicit Maintaining(int& depth) : depth_(depth) { ++depth_; }
    ~Maintaining() { --depth_; }
    Maintaining(const Maintaining&) = delete;
    Maintaining& operator=(const Maintaining&) = delete;
    int& depth_;
};

}  // namespace

int CDbfQueryLookup::OnRecordAdded(CDbfCursor* cursor) {
    if (cursor == nullptr || m_pTable == nullptr) return 0;
    Maintaining busy(m_nMaintaining);
    const int32_t record = cursor->GetRecordNumber();
    // A slot that joins again (a deleted record's number reused) is a change
    // of the entry it still has.
    if (IndexOf(record) >= 0) return OnRecordChanged(cursor);
    if (m_pTable->AcceptRecord(record, nullptr, cursor, 1) != 1) return 0;
    const int r = FindInsertPosition(cursor);
    if (r < 0) return DAL_ERROR;
    InsertEntry(r, record);
    CDbfRecNoArray* set = nullptr;
    // Not checked: a record the relation set cannot prepare is judged without it.
    if (m_pTable->GetRelationSet(&set) == 1) (void)m_pTable->PrepareRecord(record);
    const int kind = ChangeKind(cursor);
    CVaultListOwner* owner = m_pTable->GetOwner();
    const int count = Count();
    for (int n = 0; n < GetWindowSlotCount(); ++n) {
        CDbfLookupWindow* w = FindWindow(n);
        if (w == nullptr || (!w->growing && w->rows.empty())) continue;
        CDbfRowSnapshot* first = FirstMarker(*w);
        CDbfRowSnapshot* last = LastMarker(*w);
        if (first == nullptr || last == nullptr) continue;
        if (count == 1) {
            int skip = 0;
            int fill = 0;
            const int status = MoveFirst(&skip, &fill, n);
            if (status != 0 && status != DAL_PARTIAL) return status;
            RowNotice(kind);
            if (owner != nullptr) owner->AfterAdd(0, w->fill, n);
            continue;
        }
        const int f = first->m_nRow;
        const int l = last->m_nRow;
        const bool full = IsFull(*w);
        const int rows = static_cast<int>(w->rows.size());
        // A window that shows everything with room to spare takes the record
        // wherever it sorts, but never above its first row.
        const bool within = (w->growing && r >= f) || (count <= rows && !full && r >= f) || (f < r && r <= l) ||
                            (r > l && !full && w->fill > 0);
        if (within) {
            if (w->growing) {
                // One more filled row and one more row.
                ++w->fill;
                SetMarker(last, l + 1);
                if (int status = AddRows(*w, 1); status != 0) return status;
            } else if (!full) {
                ++w->fill;
                SetMarker(last, l + 1);
            }
            CDbfCursor* row = w->rows[static_cast<size_t>(w->fill - 1)];
            if (int status = FillRow(row, record, n); status != 0) return status;
            if (int status = MoveWindowEntry(w->fill - 1, r - f, n); status != 0) return status;
            NameMarkers(*w);
            RowNotice(kind);
            if (owner != nullptr) owner->AfterAdd(r - f, w->fill, n);
        } else if (r <= f) {
            SetMarker(first, f + 1);
            SetMarker(last, l + 1);
            // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
            (void)NotifyPosition(n);
        } else {
            NameMarkers(*w);
        }
    }
    NotifyCount();
    return 0;
}

// ------------------------------------------------------------------ removed

int CDbfQueryLookup::RemoveFromWindows(int o, int kind, int skip) {
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    for (int n = 0; n < GetWindowSlotCount(); ++n) {
        if (n == skip) continue;
        CDbfLookupWindow* w = FindWindow(n);
        if (w == nullptr || (!w->growing && w->rows.empty())) continue;
        CDbfRowSnapshot* first = FirstMarker(*w);
        CDbfRowSnapshot* last = LastMarker(*w);
        if (first == nullptr || last == nullptr) continue;
        const int f = first->m_nRow;
        const int l = last->m_nRow;
        if (w->fill > 0 && f <= o && o <= l) {
            if (int status = MoveWindowEntry(o - f, w->fill, n); status != 0) return status;
            if (w->growing) {
                --w->fill;
                SetMarker(last, l - 1);
                // Shrinking only deletes rows; it fails only for a window that does not exist.
                (void)CDbfLookup::ResizeWindowBy(-1, nullptr, n);
                if (w->fill == 0) {
                    // Its only record went: it shows the result's last one,
                    // as a window of one row does.
                    int unused = 0;
                    const int refilled = RefillFromEnd(&unused, nullptr, n);
                    if (refilled < 0) return refilled;
                    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
                    (void)NotifyPosition(n);
                }
            } else {
                SetMarker(last, l);
                const int loaded = FillRow(w->rows[static_cast<size_t>(w->fill - 1)], 0, n);
                if (loaded == DAL_PARTIAL) {
                    if (w->fill > 1) {
                        --w->fill;
                        SetMarker(last, Count() - 1);
                    } else {
                        int unused = 0;
                        const int refilled = RefillFromEnd(&unused, nullptr, n);
                        if (refilled < 0) return refilled;
                        // The window now starts elsewhere.
                        // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
                        (void)NotifyPosition(n);
                    }
                } else if (loaded != 0) {
                    return loaded;
                }
            }
            NameMarkers(*w);
            RowNotice(kind);
            if (owner != nullptr) owner->AfterLink(o - f, w->fill, n);
        } else if (o < f) {
            SetMarker(first, f - 1);
            SetMarker(last, std::max(l - 1, f - 1));
            // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
            (void)NotifyPosition(n);
        } else {
            NameMarkers(*w);
        }
    }
    return 0;
}

int CDbfQueryLookup::OnRecordRemoved(CDbfCursor* cursor) {
    if (cursor == nullptr) return 0;
    Maintaining busy(m_nMaintaining);
    const int o = IndexOf(cursor->GetRecordNumber());
    if (o < 0) return 0;
    int kind = ChangeKind(cursor);
    if ((cursor->GetState() & CURSOR_STATE_NO_RECORD) != 0) kind += 8;
    RemoveEntry(o);
    const int status = RemoveFromWindows(o, kind, -1);
    if (status != 0) return status;
    NotifyCount();
    return 0;
}

// ------------------------------------------------------------------ changed

int CDbfQueryLookup::OnRecordChanged(CDbfCursor* cursor) {
    if (cursor == nullptr || m_pTable == nullptr) return 0;
    Maintaining busy(m_nMaintaining);
    const int32_t record = cursor->GetRecordNumber();
    const int o = IndexOf(record);
    if (o < 0 && (m_pTable->GetFlags() & TABLE_LOOKUP_UNFILTERED) != 0) return 0;
    int n = -1;
    if (m_pTable->AcceptRecord(record, nullptr, cursor, 1) == 1) {
        n = FindInsertPosition(cursor);
        if (n < 0) return DAL_ERROR;
    }
    if (o < 0 && n < 0) return 0;
    if (n < 0) return OnRecordRemoved(cursor);
    if (o < 0) return OnRecordAdded(cursor);
    int m = n > o ? n - 1 : n;
    if (m == o) n = o;  // it still sorts where it stands
    if (n != o) {
        // A snapshot set at the record follows it, so that it keeps naming
        // the record whose number and id it carries.
        std::vector<CDbfRowSnapshot*> own;
        for (CDbfSnapshot* s : m_snapshots)
            if (auto* r = dynamic_cast<CDbfRowSnapshot*>(s);
                r != nullptr && r->m_nRow == o && r->m_nRecordNumber == record)
                own.push_back(r);
        RemoveEntry(o);
        m = std::min(m, Count());
        InsertEntry(m, record);
        for (CDbfRowSnapshot* r : own) r->m_nRow = m;
    } else {
        m = o;
    }
    return ChangedBoth(o, n, m, ChangeKind(cursor), cursor);
}

int CDbfQueryLookup::ChangedBoth(int o, int n, int m, int kind, CDbfCursor*) {
    CVaultListOwner* owner = m_pTable->GetOwner();
    const int32_t record = Entry(m);
    for (int w_ = 0; w_ < GetWindowSlotCount(); ++w_) {
        CDbfLookupWindow* w = FindWindow(w_);
        if (w == nullptr || (!w->growing && w->rows.empty()) || w->fill == 0) continue;
        CDbfRowSnapshot* first = FirstMarker(*w);
        CDbfRowSnapshot* last = LastMarker(*w);
        if (first == nullptr || last == nullptr) continue;
        const int f = first->m_nRow;
        const int l = last->m_nRow;
        const int fill = w->fill;
        const bool full = IsFull(*w);
        auto lastRow = [&]() { return w->rows[static_cast<size_t>(w->fill - 1)]; };
        if ((o < f && n < f) || (o > l && n > l)) {
            NameMarkers(*w);
        } else if (o < f && n <= l) {
            // Comes in from before.
            SetMarker(first, f - 1);
            if (!full) {
                ++w->fill;
                SetMarker(last, l);
                if (w->fill > static_cast<int>(w->rows.size()))
                    if (int status = AddRows(*w, 1); status != 0) return status;
            } else {
                SetMarker(last, l - 1);
            }
            if (int status = FillRow(lastRow(), record, w_); status != 0) return status;
            if (int status = MoveWindowEntry(w->fill - 1, n - f, w_); status != 0) return status;
            NameMarkers(*w);
            // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
            (void)NotifyPosition(w_);
            RowNotice(kind);
            if (owner != nullptr) owner->AfterAdd(n - f, w->fill, w_);
        } else if (o < f) {
            // Passes the window from before.
            SetMarker(first, f - 1);
            if (!full) {
                ++w->fill;
                SetMarker(last, l);
                if (w->fill > static_cast<int>(w->rows.size()))
                    if (int status = AddRows(*w, 1); status != 0) return status;
                if (int status = FillRow(lastRow(), record, w_); status != 0) return status;
            } else {
                SetMarker(last, l - 1);
            }
            NameMarkers(*w);
            // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
            (void)NotifyPosition(w_);
            if (!full) {
                RowNotice(kind);
                if (owner != nullptr) owner->AfterAdd(w->fill - 1, w->fill, w_);
            }
        } else if (o <= l && n < f) {
            // Leaves towards the start.
            if (int status = MoveWindowEntry(o - f, fill, w_); status != 0) return status;
            if (l + 1 < Count()) {
                SetMarker(first, f + 1);
                SetMarker(last, l + 1);
                if (int status = FillRow(lastRow(), 0, w_); status != 0 && status != DAL_PARTIAL) return status;
            } else if (fill > 1) {
                --w->fill;
                SetMarker(first, f + 1);
                SetMarker(last, l);
            } else {
                int unused = 0;
                if (int status = RefillFromEnd(&unused, nullptr, w_); status < 0) return status;
            }
            NameMarkers(*w);
            // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
            (void)NotifyPosition(w_);
            RowNotice(kind);
            if (owner != nullptr) owner->AfterLink(o - f, w->fill, w_);
        } else if (o <= l && n <= l && n == o) {
            if (int status = GoToRecord(w->rows[static_cast<size_t>(o - f)], record, 0, 1); status != 0) return status;
            NameMarkers(*w);
            RowNotice(kind);
            if (owner != nullptr) owner->AfterUnlink(o - f, 1, w->fill, w_);
        } else if (o <= l && n <= l) {
            const int to = m > o ? m - f + 1 : m - f;
            if (int status = MoveWindowEntry(o - f, std::min(to, fill), w_); status != 0) return status;
            if (int status = GoToRecord(w->rows[static_cast<size_t>(m - f)], record, 0, 1); status != 0) return status;
            NameMarkers(*w);
            RowNotice(kind);
            if (owner != nullptr) owner->AfterChange(o - f, m - f, w->fill, w_);
        } else if (o <= l) {
            // Leaves towards the end: the last row takes the entry now at L.
            if (int status = MoveWindowEntry(o - f, fill, w_); status != 0) return status;
            SetMarker(last, l);
            if (int status = FillRow(lastRow(), 0, w_); status != 0 && status != DAL_PARTIAL) return status;
            NameMarkers(*w);
            RowNotice(kind);
            if (owner != nullptr) {
                if (l < Count() && Entry(l) == record)
                    owner->AfterChange(o - f, w->fill - 1, w->fill, w_);
                else
                    owner->AfterLink(o - f, w->fill, w_);
            }
        } else if (n <= f) {
            // Passes the window from after.
            SetMarker(first, f + 1);
            SetMarker(last, l + 1);
            // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
            (void)NotifyPosition(w_);
        } else {
            // Comes in from after: the window's last entry leaves it.
            if (int status = FillRow(lastRow(), record, w_); status != 0) return status;
            if (int status = MoveWindowEntry(w->fill - 1, n - f, w_); status != 0) return status;
            NameMarkers(*w);
            RowNotice(kind);
            if (owner != nullptr) owner->AfterAdd(n - f, w->fill, w_);
        }
    }
    return 0;
}
