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
    m_records.clear();
}

CDbfIdWindow* CDbfIdLookup::Record(int window) {
    if (window < 0 || window >= static_cast<int>(m_records.size())) return nullptr;
    auto& slot = m_records[static_cast<size_t>(window)];
    return slot.has_value() ? &*slot : nullptr;
}

const CDbfIdWindow* CDbfIdLookup::FindRecord(int window) const {
    return const_cast<CDbfIdLookup*>(this)->Record(window);
}

void CDbfIdLookup::Layout(CDbfIdWindow& r) {
    const int count = Count();
    if (count == 0 || r.size == 0) {
        r.first = std::clamp(r.first, 0, std::max(count - 1, 0));
        r.last = r.first;
        r.fill = 0;
        return;
    }
    if (r.size < 0) {
        r.first = 0;
        r.last = count - 1;
    } else {
        r.first = std::clamp(r.first, 0, count - 1);
        r.last = std::min(r.first + r.size - 1, count - 1);
    }
    r.fill = r.last - r.first + 1;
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
    owner->AfterDelete(r->first + 1, 1, window);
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

int CDbfIdLookup::AddWindow(int* window, int size) {
    CDbfIdWindow record;
    record.size = size;
    m_records.emplace_back(record);
    if (window != nullptr) *window = static_cast<int>(m_records.size()) - 1;
    return 0;
}

int CDbfIdLookup::AddWindowAndShowFirst(int* window, int size, int* fill) {
    int number = -1;
    if (int status = AddWindow(&number, size); status != 0) return status;
    if (window != nullptr) *window = number;
    int skip = 0;
    return MoveFirst(&skip, fill, number);
}

int CDbfIdLookup::IsWindowGrowing(int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    return r->size < 0 ? 1 : 0;
}

int CDbfIdLookup::RemoveWindow(int window) {
    if (Record(window) == nullptr) return DAL_NO_RECORD;
    m_records[static_cast<size_t>(window)].reset();
    while (m_records.size() > 1 && !m_records.back().has_value()) m_records.pop_back();
    if (m_pServices != nullptr) m_pServices->DropLookupCacheItem(m_pTable, window);
    return 0;
}

int CDbfIdLookup::GetWindowEntry(int row, CDbfCursor** cursor, int window) {
    if (cursor != nullptr) *cursor = nullptr;
    CDbfIdWindow* r = Record(window);
    if (r == nullptr || row < 0 || row >= r->fill) return DAL_NO_RECORD;
    const int index = r->first + row;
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
        r->first = r->last = r->fill = 0;
        if (fill != nullptr) *fill = 0;
        return count == 0 ? DAL_ABSENT : DAL_PARTIAL;
    }
    r->first = r->size < 0 ? 0 : std::max(skip != nullptr ? *skip : 0, 0);
    Layout(*r);
    if (fill != nullptr) *fill = r->fill;
    if (skip != nullptr) *skip = r->first;
    NotifyPosition(window);
    return r->size > 0 && r->fill < r->size ? DAL_PARTIAL : 0;
}

int CDbfIdLookup::MoveLast(int* skip, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    const int count = Count();
    if (count == 0 || r->size == 0) {
        if (skip != nullptr) *skip = 0;
        r->first = r->last = r->fill = 0;
        if (fill != nullptr) *fill = 0;
        return count == 0 ? DAL_ABSENT : DAL_PARTIAL;
    }
    if (r->size < 0) {
        r->first = 0;
    } else {
        const int back = std::clamp(skip != nullptr ? *skip : 0, 0, count - 1);
        const int last = count - 1 - back;
        r->first = std::max(last - r->size + 1, 0);
    }
    Layout(*r);
    if (fill != nullptr) *fill = r->fill;
    if (skip != nullptr) *skip = count - 1 - r->last;
    NotifyPosition(window);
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
        return r->fill == 0 || r->last >= count - 1 ? DAL_PARTIAL : 0;
    }
    const int before = r->first;
    r->first = asked < 0 ? r->last + 1 : r->first + asked;
    r->first = std::min(r->first, count - 1);
    if (r->size > 0)
        Layout(*r);
    else {
        r->last = count - 1;
        r->fill = r->last - r->first + 1;
    }
    if (rows != nullptr) *rows = r->first - before;
    if (fill != nullptr) *fill = r->fill;
    NotifyPosition(window);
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
        return r->first > 0 ? 0 : DAL_PARTIAL;
    }
    const int before = r->first;
    const int last = asked < 0 ? r->first - 1 : r->last - asked;
    const int size = r->size > 0 ? r->size : count;
    const int first = last - size + 1;
    int status;
    if (first < 0) {
        int skip = 0;
        status = MoveFirst(&skip, fill, window);
    } else {
        r->first = first;
        Layout(*r);
        if (fill != nullptr) *fill = r->fill;
        NotifyPosition(window);
        status = r->size > 0 && r->fill < r->size ? DAL_PARTIAL : 0;
    }
    if (rows != nullptr) *rows = before - r->first;
    return status;
}

int CDbfIdLookup::ShowFrom(int first, int* offset, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    const int count = Count();
    const int add = offset != nullptr ? std::max(*offset, 0) : 0;
    r->first = std::min(first + add, count - 1);
    if (r->size <= 0) {
        r->first = 0;
        r->last = count - 1;
        r->fill = count;
    } else {
        Layout(*r);
    }
    if (offset != nullptr) *offset = r->fill;
    NotifyPosition(window);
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
    if (position != nullptr) *position = r->first + 1;
    return 0;
}

int CDbfIdLookup::SetWindowRecordSize(int size, int, int* fill, int window) {
    CDbfIdWindow* r = Record(window);
    if (r == nullptr) return DAL_NO_RECORD;
    r->size = size;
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
int CDbfIdLookup::ExtendWindow(int, int window) { return Record(window) != nullptr ? 0 : DAL_NO_RECORD; }
int CDbfIdLookup::ReorderWindow(const std::vector<int32_t>&, int window) {
    return Record(window) != nullptr ? 0 : DAL_NO_RECORD;
}

#define DBF_RECORD_OR_FAIL(r, window) \
    CDbfIdWindow* r = Record(window); \
    if (r == nullptr) return DAL_NO_RECORD

int CDbfIdLookup::GetWindowSize(int window) {
    DBF_RECORD_OR_FAIL(r, window);
    return r->size;
}
int CDbfIdLookup::GetWindowFill(int window) {
    DBF_RECORD_OR_FAIL(r, window);
    return r->fill;
}
int CDbfIdLookup::SetWindowFill(int fill, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    // The fill follows the indexes: only a fill that the shown range holds is kept.
    if (fill >= 0 && fill <= r->last - r->first + 1) r->fill = fill;
    return 0;
}
int CDbfIdLookup::GetWindowPosition(int window) {
    DBF_RECORD_OR_FAIL(r, window);
    return r->position;
}
int CDbfIdLookup::SetWindowPosition(int position, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    r->position = position;
    return 0;
}
int CDbfIdLookup::AddWindowPosition(int delta, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    r->position += delta;
    return 0;
}
int CDbfIdLookup::GetWindowOffset(int window) {
    DBF_RECORD_OR_FAIL(r, window);
    return r->offset;
}
int CDbfIdLookup::SetWindowOffset(int value, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    r->offset = value;
    return 0;
}
int CDbfIdLookup::AddWindowOffset(int delta, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    r->offset += delta;
    return 0;
}
int CDbfIdLookup::SetRefreshPending(int value, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    r->refreshPending = value;
    return 0;
}
int CDbfIdLookup::GetRefreshPending(int window) {
    DBF_RECORD_OR_FAIL(r, window);
    return r->refreshPending;
}
int CDbfIdLookup::GetWindowAutoRefresh(int window) {
    DBF_RECORD_OR_FAIL(r, window);
    return r->autoRefresh;
}
int CDbfIdLookup::SetWindowAutoRefreshFlag(int value, int window) {
    DBF_RECORD_OR_FAIL(r, window);
    r->autoRefresh = value;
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
    for (size_t n = 0; n < m_records.size(); ++n) {
        if (!m_records[n].has_value()) continue;
        CDbfIdWindow& r = *m_records[n];
        const bool grows = r.size < 0;
        if (!grows && !(r.size > 0 && r.fill < r.size)) continue;
        if (r.fill == 0) r.first = count - 1;
        r.last = count - 1;
        r.fill = r.last - r.first + 1;
        if (owner != nullptr) owner->AfterAdd(r.fill - 1, r.fill, static_cast<int>(n));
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
    for (size_t n = 0; n < m_records.size(); ++n) {
        if (!m_records[n].has_value()) continue;
        CDbfIdWindow& r = *m_records[n];
        const int window = static_cast<int>(n);
        if (r.size == 0 || r.fill == 0 || r.last < i) continue;
        if (i < r.first) {
            --r.first;
            --r.last;
            NotifyPosition(window);
            continue;
        }
        const int row = i - r.first;
        if (r.last >= count) {
            --r.last;
            --r.fill;
            if (r.fill == 0) {
                // Nothing left to show from here: the window stays on the
                // result's last record, when there is one.
                r.first = r.last = std::max(count - 1, 0);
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
        for (size_t n = 0; n < m_records.size(); ++n) {
            if (!m_records[n].has_value()) continue;
            const CDbfIdWindow& r = *m_records[n];
            if (r.fill > 0 && i >= r.first && i <= r.last && owner != nullptr)
                owner->AfterUnlink(i - r.first, 1, r.fill, static_cast<int>(n));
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

int CDbfIdLookup::ReleaseSnapshot(CDbfSnapshot* snapshot) {
    if (!m_snapshots.Remove(snapshot)) return DAL_NO_RECORD;
    delete snapshot;
    return 0;
}

int CDbfIdLookup::DetachSnapshot(CDbfSnapshot* snapshot) { return m_snapshots.Remove(snapshot) ? 0 : DAL_NO_RECORD; }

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
    const int index = r->first + row;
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
