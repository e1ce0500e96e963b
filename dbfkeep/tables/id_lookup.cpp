#include "tables/id_lookup.h"

#include <algorithm>

#include "store/status.h"
#include "tables/cursor.h"
#include "tables/table_base.h"
#include "xbase/index.h"

CDbfIdLookup::CDbfIdLookup(CDbfTable* table, CDbfDataSlot* dataSlot) : CDbfLookup(table, dataSlot) {}

CDbfIdLookup::~CDbfIdLookup() {
    m_snapshots.DeleteAll();
    for (CDbfCursor* cursor : m_cursors) delete cursor;
    m_cursors.clear();
    m_windows.clear();
}

// Every window of the id lookup is one MakeWindow made.
CDbfIdWindow* CDbfIdLookup::Record(int window) { return static_cast<CDbfIdWindow*>(FindWindow(window)); }

const CDbfIdWindow* CDbfIdLookup::FindRecord(int window) const {
    return const_cast<CDbfIdLookup*>(this)->Record(window);
}

void CDbfIdLookup::Layout(CDbfIdWindow& r) {
    const int count = Count();
    if (count == 0 || r.size == 0) {
        r.firstIndex = std::clamp(r.firstIndex, 0, std::max(count - 1, 0));
        r.lastIndex = r.firstIndex;
        r.fill = 0;
        return;
    }
    if (r.size < 0) {
        r.firstIndex = 0;
        r.lastIndex = count - 1;
    } else {
        r.firstIndex = std::clamp(r.firstIndex, 0, count - 1);
        r.lastIndex = std::min(r.firstIndex + r.size - 1, count - 1);
    }
    r.fill = r.lastIndex - r.firstIndex + 1;
}

int CDbfIdLookup::NotifyPosition(int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    if (owner == nullptr || r->autoRefresh != 1) return 0;
    if (Count() == 0) {
        owner->AfterDelete(0, 1, window);
        return DAL_ABSENT;
    }
    owner->AfterDelete(r->firstIndex + 1, 1, window);
    return 0;
}

void CDbfIdLookup::NotifyCount() {
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    if (owner != nullptr && m_nAutoRefresh == 1) owner->LoadPage(Count(), 1);
}

int CDbfIdLookup::Start(CDbfTable*, int windowSize, int*) {
    int window = -1, fill = 0;
    return AddWindowAndShowFirst(&window, windowSize, &fill);
}

int CDbfIdLookup::Restrict(CDbfTable*, CDbfQueryNode* subtree) {
    CDbfCriteriaHolder::FreeTree(subtree);
    return 0;
}

int CDbfIdLookup::MakeWindow(int size, std::unique_ptr<CDbfLookupWindow>* made) {
    auto* record = new (std::nothrow) CDbfIdWindow();
    if (record == nullptr) return DAL_NO_MEMORY;
    record->size = size;
    record->growing = size < 0 ? 1 : 0;
    made->reset(record);
    return 0;
}

int CDbfIdLookup::AddWindowAndShowFirst(int* window, int size, int* fill) {
    int number = -1;
    if (int status = AddWindow(&number, size); status != 0) return status;
    if (window != nullptr) *window = number;
    int skip = 0;
    return MoveFirst(&skip, fill, number);
}

int CDbfIdLookup::GetWindowEntry(int row, CDbfCursor** cursor, int window) {
    if (cursor != nullptr) *cursor = nullptr;
    CDbfIdWindow* r = Record(window);
    if (r == nullptr || row < 0 || row >= r->fill) return DAL_NO_RECORD;
    const int index = r->firstIndex + row;
    if (index < 0 || index >= Count()) return DAL_NO_RECORD;
    if (cursor != nullptr) *cursor = m_cursors[static_cast<size_t>(index)];
    return 0;
}

int CDbfIdLookup::MoveFirst(int* skip, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    const int count = Count();
    if (count == 0 || r->size == 0) {
        if (skip != nullptr) *skip = 0;
        r->firstIndex = r->lastIndex = r->fill = 0;
        if (fill != nullptr) *fill = 0;
        return count == 0 ? DAL_ABSENT : DAL_PARTIAL;
    }
    r->firstIndex = r->size < 0 ? 0 : std::max(skip != nullptr ? *skip : 0, 0);
    Layout(*r);
    if (fill != nullptr) *fill = r->fill;
    if (skip != nullptr) *skip = r->firstIndex;
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    (void)NotifyPosition(window);
    return r->size > 0 && r->fill < r->size ? DAL_PARTIAL : 0;
}

int CDbfIdLookup::MoveLast(int* skip, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    const int count = Count();
    if (count == 0 || r->size == 0) {
        if (skip != nullptr) *skip = 0;
        r->firstIndex = r->lastIndex = r->fill = 0;
        if (fill != nullptr) *fill = 0;
        return count == 0 ? DAL_ABSENT : DAL_PARTIAL;
    }
    if (r->size < 0) {
        r->firstIndex = 0;
    } else {
        const int back = std::clamp(skip != nullptr ? *skip : 0, 0, count - 1);
        const int last = count - 1 - back;
        r->firstIndex = std::max(last - r->size + 1, 0);
    }
    Layout(*r);
    if (fill != nullptr) *fill = r->fill;
    if (skip != nullptr) *skip = count - 1 - r->lastIndex;
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    (void)NotifyPosition(window);
    return r->size > 0 && r->fill < r->size ? DAL_PARTIAL : 0;
}

int CDbfIdLookup::MoveNext(int* rows, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    const int count = Count();
    const int asked = rows != nullptr ? *rows : 0;
    if (count == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_ABSENT;
    }
    if (asked == 0 || r->size == 0) {
        if (fill != nullptr) *fill = r->fill;
        if (rows != nullptr) *rows = 0;
        return r->fill == 0 || r->lastIndex >= count - 1 ? DAL_PARTIAL : 0;
    }
    const int before = r->firstIndex;
    r->firstIndex = asked < 0 ? r->lastIndex + 1 : r->firstIndex + asked;
    r->firstIndex = std::min(r->firstIndex, count - 1);
    if (r->size > 0)
        Layout(*r);
    else {
        r->lastIndex = count - 1;
        r->fill = r->lastIndex - r->firstIndex + 1;
    }
    if (rows != nullptr) *rows = r->firstIndex - before;
    if (fill != nullptr) *fill = r->fill;
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    (void)NotifyPosition(window);
    return r->size > 0 && r->fill < r->size ? DAL_PARTIAL : 0;
}

int CDbfIdLookup::MovePrevious(int* rows, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    const int count = Count();
    const int asked = rows != nullptr ? *rows : 0;
    if (count == 0) {
        if (rows != nullptr) *rows = 0;
        if (fill != nullptr) *fill = 0;
        return DAL_ABSENT;
    }
    if (asked == 0 || r->size == 0) {
        if (fill != nullptr) *fill = r->fill;
        if (rows != nullptr) *rows = 0;
        return r->firstIndex > 0 ? 0 : DAL_PARTIAL;
    }
    const int before = r->firstIndex;
    const int last = asked < 0 ? r->firstIndex - 1 : r->lastIndex - asked;
    const int size = r->size > 0 ? r->size : count;
    const int first = last - size + 1;
    int status;
    if (first < 0) {
        int skip = 0;
        status = MoveFirst(&skip, fill, window);
    } else {
        r->firstIndex = first;
        Layout(*r);
        if (fill != nullptr) *fill = r->fill;
        // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
        (void)NotifyPosition(window);
        status = r->size > 0 && r->fill < r->size ? DAL_PARTIAL : 0;
    }
    if (rows != nullptr) *rows = before - r->firstIndex;
    return status;
}

int CDbfIdLookup::ShowFrom(int first, int* offset, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    const int count = Count();
    const int add = offset != nullptr ? std::max(*offset, 0) : 0;
    r->firstIndex = std::min(first + add, count - 1);
    if (r->size <= 0) {
        r->firstIndex = 0;
        r->lastIndex = count - 1;
        r->fill = count;
    } else {
        Layout(*r);
    }
    if (offset != nullptr) *offset = r->fill;
    // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
    (void)NotifyPosition(window);
    return r->size > 0 && r->fill < r->size ? DAL_PARTIAL : 0;
}

int CDbfIdLookup::MoveToRecordNumber(int32_t recordNumber, int* offset, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    if (offset != nullptr && *offset < 0) *offset = 0;
    const int count = Count();
    if (count == 0 || r->size == 0) {
        if (offset != nullptr) *offset = 0;
        return count == 0 ? DAL_ABSENT : DAL_PARTIAL;
    }
    for (int i = 0; i < count; ++i)
        if (m_cursors[static_cast<size_t>(i)]->GetRecordNumber() == recordNumber) return ShowFrom(i, offset, window);
    if (offset != nullptr) *offset = r->fill;
    return DAL_NO_RECORD;
}

int CDbfIdLookup::MoveToId(const char* id, int* offset, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    if (offset != nullptr && *offset < 0) *offset = 0;
    const int count = Count();
    if (count == 0 || r->size == 0) {
        if (offset != nullptr) *offset = 0;
        return count == 0 ? DAL_ABSENT : DAL_PARTIAL;
    }
    CDbfIndexSlot* slot = m_pTable != nullptr ? m_pTable->GetHandles().index : nullptr;
    xbase::IndexFile* index = slot != nullptr ? slot->get() : nullptr;
    xbase::Tag* tag = nullptr;
    if (index != nullptr) {
        xbase::Settings& settings = index->engine().settings();
        const bool saved = settings.missing_tag_is_error;
        settings.missing_tag_is_error = false;
        tag = index->TagByName(DBF_TAG_RECORD_ID);
        settings.missing_tag_is_error = saved;
        if (tag == nullptr) index->engine().ClearError();
    }
    if (tag == nullptr) return DAL_ERROR;
    const std::string key = id != nullptr ? std::string(id, strnlen(id, CVaultId::LENGTH)) : std::string();
    const int rc = tag->Seek(key);
    if (rc < 0) return MapEngineError(rc);
    if (rc != xbase::kSeekFound || !tag->HasCurrent() || key.size() != CVaultId::LENGTH) return DAL_NO_MATCH;
    return MoveToRecordNumber(static_cast<int32_t>(tag->RecordNumber()), offset, window);
}

int CDbfIdLookup::MoveToSnapshot(CDbfSnapshot* snapshot, int* offset, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    auto* row = dynamic_cast<CDbfRowSnapshot*>(snapshot);
    if (row != nullptr && row->m_nRow >= 0 && row->m_nRow < Count()) return ShowFrom(row->m_nRow, offset, window);
    if (offset != nullptr) *offset = r->fill;
    return DAL_NO_RECORD;
}

int CDbfIdLookup::SetAutoRefresh(int on) {
    m_nAutoRefresh = on;
    if (on == 1) NotifyCount();
    return 0;
}

int CDbfIdLookup::SetWindowAutoRefresh(int on, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    r->autoRefresh = on;
    if (on == 1) return NotifyPosition(window);
    return 0;
}

int CDbfIdLookup::GetCount(int* count, int) {
    if (count != nullptr) *count = Count();
    return 0;
}

int CDbfIdLookup::GetPosition(int* position, int window, int) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    if (Count() == 0) {
        if (position != nullptr) *position = 0;
        return DAL_ABSENT;
    }
    if (position != nullptr) *position = r->firstIndex + 1;
    return 0;
}

int CDbfIdLookup::SetWindowRecordSize(int size, int, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    r->size = size;
    r->growing = size < 0 ? 1 : 0;
    Layout(*r);
    if (fill != nullptr) *fill = r->fill;
    return 0;
}

int CDbfIdLookup::ResizeWindowRecord(int delta, int unused, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    // A window that grows with the result keeps doing so.
    const int size = r->size < 0 ? r->size : std::max(r->size + delta, 0);
    return SetWindowRecordSize(size, unused, fill, window);
}

int CDbfIdLookup::SetWindowSize(int size, int* fill, int window) { return SetWindowRecordSize(size, 0, fill, window); }
int CDbfIdLookup::ResizeWindowBy(int delta, int* fill, int window) {
    return ResizeWindowRecord(delta, 0, fill, window);
}

#define DBF_RECORD_OR_FAIL(r, window) \
    CDbfIdWindow* r = Record(window); \
    if (r == nullptr) return DAL_NO_RECORD

int CDbfIdLookup::GetWindowSize(int window) {
    DBF_RECORD_OR_FAIL(r, window);
    return r->size;
}
int CDbfIdLookup::SetWindowFill(int fill, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    // The fill follows the indexes: only a fill that the shown range holds is kept.
    if (fill >= 0 && fill <= r->lastIndex - r->firstIndex + 1) r->fill = fill;
    return 0;
}

#undef DBF_RECORD_OR_FAIL

int CDbfIdLookup::OnRecordAdded(CDbfCursor* cursor) {
    if (cursor == nullptr) return DAL_ERROR;
    CDbfCursor* joined = m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr;
    if (joined == nullptr) return DAL_NO_MEMORY;
    m_cursors.push_back(joined);
    if (int status = GoToRecord(joined, cursor->GetRecordNumber(), 0, 1); status != 0) return status;
    const int count = Count();
    CVaultListOwner* owner = m_pTable->GetOwner();
    for (int n = 0; n < GetWindowSlotCount(); ++n) {
        CDbfIdWindow* record = Record(n);
        if (record == nullptr) continue;
        CDbfIdWindow& r = *record;
        const bool grows = r.size < 0;
        if (!grows && !(r.size > 0 && r.fill < r.size)) continue;
        if (r.fill == 0) r.firstIndex = count - 1;
        r.lastIndex = count - 1;
        r.fill = r.lastIndex - r.firstIndex + 1;
        if (owner != nullptr) owner->AfterAdd(r.fill - 1, r.fill, n);
    }
    NotifyCount();
    return 0;
}

int CDbfIdLookup::OnRecordRemoved(CDbfCursor* cursor) {
    if (cursor == nullptr) return 0;
    const int32_t record = cursor->GetRecordNumber();
    int i = -1;
    for (int k = 0; k < Count(); ++k)
        if (m_cursors[static_cast<size_t>(k)]->GetRecordNumber() == record) {
            i = k;
            break;
        }
    if (i < 0) return 0;
    delete m_cursors[static_cast<size_t>(i)];
    m_cursors.erase(m_cursors.begin() + i);
    for (CDbfSnapshot* snapshot : m_snapshots) {
        auto* row = dynamic_cast<CDbfRowSnapshot*>(snapshot);
        if (row != nullptr && row->m_nRow > i) --row->m_nRow;
    }
    const int count = Count();
    CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
    for (int n = 0; n < GetWindowSlotCount(); ++n) {
        CDbfIdWindow* record = Record(n);
        if (record == nullptr) continue;
        CDbfIdWindow& r = *record;
        const int window = n;
        if (r.size == 0 || r.fill == 0 || r.lastIndex < i) continue;
        if (i < r.firstIndex) {
            --r.firstIndex;
            --r.lastIndex;
            // Only tells the owner; DAL_ABSENT (an empty result) is no failure.
            (void)NotifyPosition(window);
            continue;
        }
        const int row = i - r.firstIndex;
        if (r.lastIndex >= count) {
            --r.lastIndex;
            --r.fill;
            if (r.fill == 0) {
                // Nothing left to show from here: the window stays on the
                // result's last record, when there is one.
                r.firstIndex = r.lastIndex = std::max(count - 1, 0);
                r.fill = count > 0 ? 1 : 0;
            }
        }
        if (owner != nullptr) owner->AfterLink(row, r.fill, window);
    }
    NotifyCount();
    return 0;
}

int CDbfIdLookup::OnRecordChanged(CDbfCursor* cursor) {
    if (cursor == nullptr) return 0;
    const int32_t record = cursor->GetRecordNumber();
    for (int i = 0; i < Count(); ++i) {
        CDbfCursor* held = m_cursors[static_cast<size_t>(i)];
        if (held->GetRecordNumber() != record) continue;
        if (int status = GoToRecord(held, record, 0, 1); status != 0) return status;
        CVaultListOwner* owner = m_pTable != nullptr ? m_pTable->GetOwner() : nullptr;
        for (int n = 0; n < GetWindowSlotCount(); ++n) {
            const CDbfIdWindow* record = Record(n);
            if (record == nullptr) continue;
            const CDbfIdWindow& r = *record;
            if (r.fill > 0 && i >= r.firstIndex && i <= r.lastIndex && owner != nullptr)
                owner->AfterUnlink(i - r.firstIndex, 1, r.fill, n);
        }
        return 0;
    }
    return 0;
}

int CDbfIdLookup::ExcludeRecord(CDbfSnapshot* snapshot) {
    if (snapshot == nullptr) return DAL_NO_RECORD;
    CDbfCursor* fresh = m_pTable != nullptr ? m_pTable->OpenCursor() : nullptr;
    if (fresh == nullptr) return DAL_NO_MEMORY;
    int status = fresh->GoToRecord(snapshot->GetRecordNumber(), 0);
    if (status == 0) status = OnRecordRemoved(fresh);
    delete fresh;
    return status;
}

int CDbfIdLookup::FillWindow(int, int, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    if (fill != nullptr) *fill = r->fill;
    return 0;
}

int CDbfIdLookup::NewSnapshot(CDbfSnapshot** snapshot) {
    if (snapshot != nullptr) *snapshot = nullptr;
    CDbfRowSnapshot* made = nullptr;
    try {
        made = new CDbfRowSnapshot(this);
    } catch (const std::bad_alloc&) {
        return DAL_NO_MEMORY;
    }
    m_snapshots.Add(made);
    if (snapshot != nullptr) *snapshot = made;
    return 0;
}

int CDbfIdLookup::FillSnapshot(CDbfRowSnapshot& snapshot, int index) {
    CDbfCursor* cursor = m_cursors[static_cast<size_t>(index)];
    CVaultValue id;
    if (int status = cursor->GetFieldValue(FLD_UNIQUE_ID, id); status != 0) return status;
    snapshot.m_nRow = index;
    snapshot.m_nRecordNumber = cursor->GetRecordNumber();
    snapshot.SetId(id.GetIdRef().GetText());
    return 0;
}

int CDbfIdLookup::SetSnapshotAt(int row, CDbfSnapshot* snapshot, int window) {
    CDbfIdWindow* r = Record(window);
    auto* target = dynamic_cast<CDbfRowSnapshot*>(snapshot);
    if (r == nullptr || target == nullptr || row < 0 || row >= r->fill) return DAL_NO_RECORD;
    const int index = r->firstIndex + row;
    if (index >= Count()) return DAL_NO_RECORD;
    return FillSnapshot(*target, index);
}

int CDbfIdLookup::NextSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    auto* a = dynamic_cast<CDbfRowSnapshot*>(from);
    auto* b = dynamic_cast<CDbfRowSnapshot*>(out);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    const int next = a->m_nRow + 1;
    if (next >= Count()) return DAL_PARTIAL;
    if (next < 0) return DAL_NO_RECORD;
    return FillSnapshot(*b, next);
}

int CDbfIdLookup::PreviousSnapshot(CDbfSnapshot* from, CDbfSnapshot* out) {
    auto* a = dynamic_cast<CDbfRowSnapshot*>(from);
    auto* b = dynamic_cast<CDbfRowSnapshot*>(out);
    if (a == nullptr || b == nullptr) return DAL_NO_RECORD;
    if (a->m_nRow <= 0) return DAL_PARTIAL;
    const int previous = std::min(a->m_nRow - 1, Count() - 1);
    if (previous < 0) return DAL_PARTIAL;
    return FillSnapshot(*b, previous);
}

bool CDbfIdLookup::HoldsCursor(const CDbfCursor* cursor) const {
    return std::find(m_cursors.begin(), m_cursors.end(), cursor) != m_cursors.end();
}
