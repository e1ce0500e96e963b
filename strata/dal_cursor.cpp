// The list cursor's window and cache, its moves, the driver's notifications
// it follows, the cursor of a table chosen by its table code, and the walker.
#include "strata/dal_cursor.h"

#include <algorithm>

#include "strata/dal_callback.h"
#include "strata/dal_codes.h"
#include "strata/dal_database.h"
#include "strata/dal_listlink.h"
#include "strata/dal_record.h"
#include "strata/dal_recordlist.h"
#include "strata/dal_tabledef.h"

// Keeps an array of record objects, the cache, in step with a window of rows that the driver holds
// over a list's selection. Init ties the cursor to a window number and fills the cache; until then
// the moves have nothing to work on. A move asks the driver to shift the window, then reopens the
// cached records on the rows it now holds and closes the rest, while Notify makes the same repairs
// for changes the driver reports and passes the events on to listeners. The derived table cursor
// supplies the record objects and opens the driver's typed cursors, and the walker steps a one-row
// cursor by index.
CDalCursor::CDalCursor(CDalRecordList* list, int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet)
    : m_pList(list), m_nPageSize(pageSize), m_nScrollLow(scrollLow), m_nScrollHigh(scrollHigh) {
    (void)reserved;
    // A page size of -1 stands for the whole set, here and in SetPageSize; the real number of rows
    // is known only once the driver reports its fill.
    if (wholeSet) {
        m_nMode |= DAL_CURSOR_WHOLE_SET;
        m_nPageSize = -1;
    } else {
        m_nMode |= DAL_CURSOR_SEQUENTIAL;
    }
}

CDalCursor::~CDalCursor() { Reset(); }

CDalDatabase* CDalCursor::GetOwnerDatabase() const { return m_pList ? m_pList->GetDatabase() : nullptr; }

CVaultTable* CDalCursor::GetTable() const { return m_pList ? m_pList->GetTable() : nullptr; }

// Counts the rows the driver has put in the window, not the records of the selection; a page of 10
// on a selection of 3 can fill only partly. Without a table or a window it is 0.
int CDalCursor::CountRecords() {
    CVaultTable* table = GetTable();
    return table && HasWindow() ? table->GetWindowFill(m_nWindow) : 0;
}

BOOL CDalCursor::Init(int window) {
    // Set first, because SendShownFields does nothing without a window.
    m_nWindow = window;
    // Before the window is filled, so that its rows are read for the fields shown.
    if (!m_shownFields.empty()) (void)SendShownFields();
    int fill = 0;
    const int status = SetStatus(GetTable()->SetWindowSize(m_nPageSize, &fill, window));
    if (status < 0) return FALSE;
    // A whole set gets one record object for each filled row, a paged cursor always its full page.
    // With a page of 4 and a fill of 3, rows 0 to 2 are loaded and row 3 is closed but kept for
    // later.
    AllocateCache(IsWholeSet() ? fill : m_nPageSize);
    LoadRange(0, fill);
    ClearRange(fill, GetCacheSize() - fill);
    delete m_pBookmark;
    m_pBookmark = new CDalListLink(m_pList, TRUE);
    // Sends the remembered mode to the driver, as a call to SetAutoRefresh before there was a
    // window could only record it.
    SetAutoRefresh((m_nMode & DAL_CURSOR_AUTO_REFRESH) != 0);
    return TRUE;
}

// Lets go of the window and closes the records, but keeps the record objects in the cache so that
// a later Init can use them again. DeleteRecords is what frees them.
BOOL CDalCursor::Reset() {
    m_nWindow = -1;
    for (CDalRecord* record : m_cache)
        if (record) CloseRecordObject(record);
    delete m_pBookmark;
    m_pBookmark = nullptr;
    return TRUE;
}

void CDalCursor::OpenRecordObject(CDalRecord* record, CVaultCursor* cursor) { record->SelectCursor(cursor); }
void CDalCursor::CloseRecordObject(CDalRecord* record) { record->ResetCursor(); }

void CDalCursor::DeleteRecords() {
    for (CDalRecord* record : m_cache) {
        if (record) CloseRecordObject(record);
        delete record;
    }
    m_cache.clear();
}

// ------------------------------------------------------------------ the cache

void CDalCursor::AllocateCache(int count) {
    // Records are added and dropped at the end alone, so the rows that stay keep both their places
    // and their objects. A negative count empties the cache.
    if (count < 0) count = 0;
    const int size = GetCacheSize();
    if (size == count) return;
    if (count > size) {
        for (int i = size; i < count; ++i) m_cache.push_back(NewRecord());
        return;
    }
    for (int i = count; i < size; ++i) {
        CloseRecordObject(m_cache[static_cast<size_t>(i)]);
        delete m_cache[static_cast<size_t>(i)];
    }
    m_cache.resize(static_cast<size_t>(count));
    if (count == 0) m_cache.shrink_to_fit();
}

// Turns the cache by count places so that record objects travel with their rows. For A B C and a
// count of 1, direction 0 gives C A B, for a move back, and any other direction gives B C A, for a
// move on. The object that wraps round is closed first, since its row has left the window.
void CDalCursor::RotateCache(int direction, int count) {
    if (m_cache.empty()) return;
    for (int i = 0; i < count; ++i) {
        if (direction == 0) {
            CDalRecord* last = m_cache.back();
            CloseRecordObject(last);
            std::rotate(m_cache.rbegin(), m_cache.rbegin() + 1, m_cache.rend());
        } else {
            CloseRecordObject(m_cache.front());
            std::rotate(m_cache.begin(), m_cache.begin() + 1, m_cache.end());
        }
    }
}

// Closes the records of the range without deleting them. The range is cut to the cache, and a
// negative count closes nothing, so callers may pass cache size less fill even when the fill is
// larger.
void CDalCursor::ClearRange(int start, int count) {
    for (int i = start; i < start + count && i < GetCacheSize(); ++i)
        if (i >= 0) CloseRecordObject(m_cache[static_cast<size_t>(i)]);
}

int CDalCursor::LoadRange(int start, int count) {
    for (int i = start; i < start + count && i < GetCacheSize(); ++i) {
        if (i < 0) continue;
        CDalRecord* record = m_cache[static_cast<size_t>(i)];
        // Closed before the row is opened, so a row the driver cannot open leaves an empty record
        // and not the previous row's data.
        CloseRecordObject(record);
        if (CVaultCursor* cursor = LoadRecordAt(i)) OpenRecordObject(record, cursor);
    }
    // The end of the range asked for, not the number of rows that were opened.
    return start + count;
}

// ------------------------------------------------------------------ page size

int CDalCursor::SetPageSize(int size) {
    const bool wantWhole = size == -1;
    if (size == m_nPageSize && (IsWholeSet() != 0) == wantWhole) return 0;
    int fill = 0;
    if (HasWindow()) {
        // The driver is asked before anything here changes, so a refused size leaves the cache,
        // the page size and the mode as they were.
        const int status = GetTable()->SetWindowSize(size, &fill, m_nWindow);
        if (status < 0) return SetStatus(status);
    }
    const int oldSize = GetCacheSize();
    m_nPageSize = size;
    m_nMode = wantWhole ? (m_nMode | DAL_CURSOR_WHOLE_SET) : (m_nMode & ~DAL_CURSOR_WHOLE_SET);
    // Without a window the fill is still 0, so a whole set starts with an empty cache that Init
    // sizes later.
    AllocateCache(wantWhole ? fill : size);
    if (HasWindow()) {
        // A whole set is loaded from its first row; a larger page needs only its new rows. Going
        // from 2 to 4 rows with a fill of 3 loads one row, at position 2.
        if (wantWhole)
            LoadRange(0, fill);
        else if (GetCacheSize() > oldSize)
            LoadRange(oldSize, fill - oldSize);
    }
    s_lastStatus = 0;
    return 0;
}

// Switching the whole set off leaves a page of one row, not the page size used before.
BOOL CDalCursor::SetWholeSet(BOOL on) { return SetPageSize(on ? -1 : 1) == 0; }

// Returns the mode now in force rather than success: FALSE comes back both when it is switched off
// and when a whole set refuses the call.
BOOL CDalCursor::SetSequential(int on) {
    if (IsWholeSet()) return FALSE;
    m_nMode = on ? (m_nMode | DAL_CURSOR_SEQUENTIAL) : (m_nMode & ~DAL_CURSOR_SEQUENTIAL);
    return on ? TRUE : FALSE;
}

// The mode bit changes only if the driver accepts it; without a window it is just remembered for
// Init.
BOOL CDalCursor::SetAutoRefresh(BOOL on) {
    if (HasWindow() && GetTable()->SetWindowAutoRefresh(on, m_nWindow) != 0) return FALSE;
    m_nMode = on ? (m_nMode | DAL_CURSOR_AUTO_REFRESH) : (m_nMode & ~DAL_CURSOR_AUTO_REFRESH);
    return TRUE;
}

// ------------------------------------------------------------------ moves

int CDalCursor::AfterMove(int status, int fill) {
    SetStatus(status);
    // A failed move leaves the cached rows as they were. After a successful one they are loaded up
    // to the fill and closed beyond it, so a fill of 0 closes them all.
    if (status < 0) return status;
    if (fill != 0) LoadRange(0, fill);
    ClearRange(fill, GetCacheSize() - fill);
    return status;
}

int CDalCursor::First() {
    if (!HasWindow()) return SetStatus(DAL_NO_CURRENT_RECORD);
    int count = 0;
    int fill = 0;
    const int status = GetTable()->MoveFirst(&count, &fill, m_nWindow);
    return AfterMove(status, fill);
}

int CDalCursor::Last() {
    if (!HasWindow()) return SetStatus(DAL_NO_CURRENT_RECORD);
    int count = 0;
    int fill = 0;
    const int status = GetTable()->MoveLast(&count, &fill, m_nWindow);
    return AfterMove(status, fill);
}

int CDalCursor::MoveToId(const char* id) {
    if (!HasWindow()) return SetStatus(DAL_NO_CURRENT_RECORD);
    int fill = 0;
    // The driver writes the fill: read it only after the call.
    const int status = GetTable()->MoveToId(id, &fill, m_nWindow);
    return AfterMove(status, fill);
}

int CDalCursor::MoveToRecordNumber(int32_t recordNumber) {
    if (!HasWindow()) return SetStatus(DAL_NO_CURRENT_RECORD);
    int fill = 0;
    // The driver writes the fill: read it only after the call.
    const int status = GetTable()->MoveToRecordNumber(recordNumber, &fill, m_nWindow);
    return AfterMove(status, fill);
}

int CDalCursor::MoveToLink(const CDalListLink& link) {
    if (!HasWindow()) return SetStatus(DAL_NO_CURRENT_RECORD);
    int fill = 0;
    // The driver writes the fill: read it only after the call.
    const int status = GetTable()->MoveToEntry(link.GetSnapshot(), &fill, m_nWindow);
    return AfterMove(status, fill);
}

// Hands out the cursor's own bookmark, not a new object: the next call changes the same one, and
// Init and Reset delete it. The pointer comes back even when the driver refuses, so the result has
// to be read from s_lastStatus.
CDalListLink* CDalCursor::AlignWindow(int row) {
    if (!HasWindow() || !m_pBookmark) return nullptr;
    s_lastStatus = GetTable()->SetSnapshotAt(row, m_pBookmark->GetSnapshot(), m_nWindow);
    return m_pBookmark;
}

int CDalCursor::MoveToFraction(int from, int to) {
    auto inside = [this](int v) { return m_nScrollLow <= v && v <= m_nScrollHigh; };
    // Both ends must lie on the scroll scale, and a high end of 0 is turned away because it is the
    // divisor below. On a scale of 0 to 100, from 25 to 50 becomes 0.25 to 0.5. This refusal does
    // not touch the last status.
    if (!inside(from) || !inside(to) || m_nScrollHigh == 0) return DAL_NO_RECORD;
    if (!HasWindow()) return SetStatus(DAL_NO_CURRENT_RECORD);
    int fill = 0;
    const float high = static_cast<float>(m_nScrollHigh);
    const int status =
        GetTable()->MoveToFraction(static_cast<float>(from) / high, static_cast<float>(to) / high, &fill, m_nWindow);
    return AfterMove(status, fill);
}

int CDalCursor::Move(int count) {
    if (count == 0 || !HasWindow()) return 0;
    // Goes in as the distance wanted and comes back as the distance covered, which is less near
    // the end of the selection.
    int moved = count;
    int fill = 0;
    const int status = GetTable()->MoveNext(&moved, &fill, m_nWindow);
    if (status < 0) {
        // Recorded and shown; 0 so that a walk until 0 ends here.
        SetStatus(status);
        return 0;
    }
    if (moved > 0) {
        // Rows stay in view only when the move is shorter than the cache: with 4 rows, a move of 1
        // keeps three objects with their records, while a move of 4 replaces them all and needs no
        // turn.
        if (moved < GetCacheSize() && IsSequential()) RotateCache(1, moved);
        LoadRange(0, fill);
    } else if (fill > 0) {
        // Nothing moved although the window still holds rows: the cache keeps them, and only the
        // status tells the caller.
        s_lastStatus = DAL_PARTIAL;
    }
    ClearRange(fill, GetCacheSize() - fill);
    return moved;
}

// The mirror of Move, turning the cache the other way. A step that gets nowhere returns 0 as well
// but leaves the last status alone.
int CDalCursor::MovePrevious(int count) {
    if (count == 0 || !HasWindow()) return 0;
    int moved = count;
    int fill = 0;
    const int status = GetTable()->MovePrevious(&moved, &fill, m_nWindow);
    if (status < 0) {
        SetStatus(status);
        return 0;
    }
    if (moved > 0) {
        if (moved < GetCacheSize() && IsSequential()) RotateCache(0, moved);
        LoadRange(0, fill);
    }
    ClearRange(fill, GetCacheSize() - fill);
    return moved;
}

// Steps one record at a time until the first byte of the leading sort field changes, and returns
// the number of steps taken. From Acme through Alpha to Beta is 2. Without a sort order, or when
// that field is not text, it is a single step.
int CDalCursor::GroupWalk(int forward) {
    CDalTableDef* def = m_pList ? m_pList->GetTableDef() : nullptr;
    const CVaultSortOrder& order = m_pList->GetSortOrder();
    const int32_t fieldId = order.IsEmpty() ? 0 : order[0].m_nFieldId;
    if (!def || !def->GetFieldDef(fieldId) ||
        VaultValueType(static_cast<uint32_t>(def->GetFieldType(fieldId))) != VAL_CHARACTER)
        return forward ? Move(1) : MovePrevious(1);
    // Reads the first row of the window: -1 for no open record, 0 for an empty text, otherwise the
    // byte itself. Bytes are compared as they are, so "acme" and "Acme" count as different groups.
    auto firstByte = [&]() -> int {
        CDalRecord* record = m_cache.empty() ? nullptr : m_cache[0];
        if (!record || !record->HasCursor()) return -1;
        CString text;
        record->GetField(fieldId, text, FALSE, nullptr);
        return text.IsEmpty() ? 0 : static_cast<unsigned char>(text[0]);
    };
    const int start = firstByte();
    int passed = 0;
    for (;;) {
        const int moved = forward ? Move(1) : MovePrevious(1);
        // A step of 0 means the end of the selection or a failed move; without this stop the last
        // group would loop forever.
        if (moved <= 0) break;
        passed += moved;
        if (firstByte() != start) break;
    }
    return passed;
}

int CDalCursor::NextGroup() { return GroupWalk(1); }
// Stops on the nearest record of the group before, not on that group's first: in Acme, Alpha, Beta
// a call from Beta ends on Alpha.
int CDalCursor::PreviousGroup() { return GroupWalk(0); }

// Any negative result is no position: -1 without a window or when the driver does not know it,
// otherwise the driver's own error.
int CDalCursor::GetPosition(int quick) {
    if (!HasWindow()) return -1;
    int position = 0;
    const int status = GetTable()->GetPosition(&position, m_nWindow, quick);
    if (status == DAL_POSITION_UNKNOWN) return -1;
    return status < 0 ? SetStatus(status) : position;
}

// ------------------------------------------------------------------ notifications

void CDalCursor::OnInsert(int position, int fill) {
    if (IsWholeSet()) {
        CDalRecord* record = NewRecord();
        // The position counts rows of the driver's window, which already holds the new row, so it
        // can be opened before the cache makes room for it.
        if (CVaultCursor* cursor = LoadRecordAt(position)) OpenRecordObject(record, cursor);
        const size_t at = std::min(static_cast<size_t>(std::max(position, 0)), m_cache.size());
        m_cache.insert(m_cache.begin() + static_cast<std::ptrdiff_t>(at), record);
        return;
    }
    // The last row drops out of the page and its object is reused for the new one. With A B C and
    // a row inserted at 1, the cache becomes A C B and rows from 1 on are reloaded.
    if (IsSequential() && !m_cache.empty() && position >= 0 && position < GetCacheSize()) {
        CDalRecord* last = m_cache.back();
        CloseRecordObject(last);
        m_cache.pop_back();
        m_cache.insert(m_cache.begin() + position, last);
    }
    LoadRange(position, fill - position);
    ClearRange(fill, GetCacheSize() - fill);
}

void CDalCursor::OnRemove(int position, int fill) {
    if (position < 0 || position >= GetCacheSize()) return;
    if (IsWholeSet()) {
        CDalRecord* record = m_cache[static_cast<size_t>(position)];
        m_cache.erase(m_cache.begin() + position);
        CloseRecordObject(record);
        delete record;
        return;
    }
    // The removed row's object goes to the end, where it can take the row that moves up into the
    // page; A B C without row 0 becomes B C A.
    if (IsSequential()) {
        CDalRecord* record = m_cache[static_cast<size_t>(position)];
        CloseRecordObject(record);
        m_cache.erase(m_cache.begin() + position);
        m_cache.push_back(record);
    }
    LoadRange(position, fill - position);
    ClearRange(fill, GetCacheSize() - fill);
}

void CDalCursor::OnMove(int from, int to, int fill) {
    const int size = GetCacheSize();
    if (from >= 0 && from < size && to >= 0 && to < size && (IsWholeSet() || IsSequential())) {
        CDalRecord* record = m_cache[static_cast<size_t>(from)];
        m_cache.erase(m_cache.begin() + from);
        // The target counts places after the record was taken out, so moving A from 0 to 2 in A B
        // C gives B C A.
        m_cache.insert(m_cache.begin() + to, record);
        if (IsWholeSet()) return;
    }
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    LoadRange(low, fill - high);
    ClearRange(fill, GetCacheSize() - fill);
}

void CDalCursor::OnReplace(int start, int count, int fill) {
    LoadRange(start, count);
    ClearRange(fill, GetCacheSize() - fill);
}

int CDalCursor::Notify(int event, int32_t a, int32_t b) {
    // Row events on a whole set change the cache but are not passed to listeners; reloads and the
    // other notices still are.
    const bool whole = IsWholeSet() != 0;
    // Two 16-bit numbers packed in one: 0x00030001 gives 1 and 3, read as a move from row 1 to row
    // 3, or as three changed rows starting at row 1.
    const int low = static_cast<int>(a & 0xFFFF);
    const int high = static_cast<int>((static_cast<uint32_t>(a) >> 16) & 0xFFFF);
    switch (event) {
        case DAL_EVENT_ROW_INSERTED: OnInsert(a, b); return whole ? 0 : NotifyListeners(event, a, b);
        case DAL_EVENT_ROW_REMOVED:
            // Sent before the cache changes, while the row can still be read through it; the event
            // for the finished removal follows afterwards.
            if (!whole) NotifyListeners(DAL_EVENT_ROW_REMOVING, a, 0);
            OnRemove(a, b);
            return whole ? 0 : NotifyListeners(event, a, b);
        case DAL_EVENT_ROW_MOVED: OnMove(low, high, b); return whole ? 0 : NotifyListeners(event, a, b);
        case DAL_EVENT_ROWS_CHANGED: OnReplace(low, high, b); return whole ? 0 : NotifyListeners(event, a, b);
        case DAL_EVENT_PAGE_LOADED:
            // The driver counted the selection again (after changes it learnt
            // of, other processes' among them) but keeps the window's rows as
            // it read them: the window is filled again from its first record,
            // and the cache follows it before anyone hears.
            if (HasWindow()) {
                int fill = CountRecords();
                // A whole-set window is sized to the selection as it is now.
                if (whole) {
                    int count = 0;
                    (void)GetTable()->SetWindowSize(-1, &fill, m_nWindow);
                    (void)GetTable()->MoveFirst(&count, &fill, m_nWindow);
                }
                // A window that cannot be filled again keeps what it showed.
                (void)GetTable()->RefillWindow(&fill, m_nWindow);
                // Only a whole set changes its number of record objects here; a page keeps its
                // size and closes what the fill does not reach.
                if (whole) AllocateCache(fill);
                LoadRange(0, fill);
                ClearRange(fill, GetCacheSize() - fill);
            }
            return NotifyListeners(event, a, b);
        case DAL_EVENT_WINDOW_NOTICE:
        case DAL_EVENT_SELECTION_ENDED: return NotifyListeners(event, a, b);
        default: return 0;
    }
}

// Remembers the fields and, with a window, sends them at once; otherwise Init does. The cached
// rows are not read again here, so they follow at the next load.
int CDalCursor::SetShownFields(const std::vector<int32_t>& fieldIds) {
    m_shownFields = fieldIds;
    return HasWindow() ? SendShownFields() : 0;
}

int CDalCursor::SendShownFields() {
    CVaultTable* table = GetTable();
    if (!table || !HasWindow() || !m_pList) return 0;
    const int32_t* ids = m_shownFields.empty() ? nullptr : m_shownFields.data();
    const int count = static_cast<int>(m_shownFields.size());
    // The answer for a kind not listed below. Each cast must match the table the list really
    // holds, which is why the list's kind decides it.
    int status = DAL_NOT_SUPPORTED;
    switch (m_pList->GetKind()) {
        case KIND_CONTACT:
            status = static_cast<CVaultContactTable*>(table)->SetWindowFields(ids, count, m_nWindow);
            break;
        case KIND_ACTIVITY:
            status = static_cast<CVaultActivityTable*>(table)->SetWindowFields(ids, count, m_nWindow);
            break;
        case KIND_HISTORY:
            status = static_cast<CVaultHistoryTable*>(table)->SetWindowFields(ids, count, m_nWindow);
            break;
        case KIND_EMAIL: status = static_cast<CVaultEmailTable*>(table)->SetWindowFields(ids, count, m_nWindow); break;
        case KIND_GROUP: status = static_cast<CVaultGroupTable*>(table)->SetWindowFields(ids, count, m_nWindow); break;
        default: break;
    }
    s_lastStatus = status;
    return status;
}

// A where of 0 puts the listener first, anything else last. Duplicates are not filtered: a
// listener added twice hears each event twice and has to be removed twice. The cursor does not own
// its listeners.
int CDalCursor::AddCursorListener(CDalListener* listener, int where) {
    if (where == 0)
        m_listeners.insert(m_listeners.begin(), listener);
    else
        m_listeners.push_back(listener);
    return 0;
}

int CDalCursor::RemoveCursorListener(CDalListener* listener) {
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end()) return SetStatus(DAL_ERROR);
    m_listeners.erase(it);
    return 0;
}

int CDalCursor::NotifyListeners(int event, int32_t a, int32_t b) {
    int answer = 0;
    const int changed = m_pList ? m_pList->NeedsRefresh() : 1;
    // Walks a copy, so a listener may add or remove listeners while it handles the event. One
    // removed during the round is still called in it and must stay alive until the round ends.
    for (CDalListener* listener : std::vector<CDalListener*>(m_listeners)) {
        listener->SetContext(changed);
        // The last listener's answer wins; with no listeners the result is 0.
        answer = listener->OnEvent(event, a, b);
        listener->SetContext(1);
    }
    return answer;
}

// ------------------------------------------------------------------ the table cursor

CDalTableCursor::CDalTableCursor(CDalRecordList* list, int tableCode, int pageSize, int scrollLow, int scrollHigh,
                                 int reserved, BOOL wholeSet)
    : CDalCursor(list, pageSize, scrollLow, scrollHigh, reserved, wholeSet), m_nTableCode(tableCode) {
    // Done here because the base constructor cannot reach this class's NewRecord. A whole set
    // waits for Init, which knows the fill.
    if (!wholeSet) AllocateCache(pageSize);
}

CDalTableCursor::~CDalTableCursor() {
    Reset();
    // The base destructor only closes records, so they have to be deleted here.
    DeleteRecords();
}

CVaultCursor* CDalTableCursor::LoadRecordAt(int position) {
    CVaultTable* table = GetTable();
    if (!table || !HasWindow()) return nullptr;
    switch (m_nTableCode) {
// Each kind has its own cursor and table types, so each case needs its own typed pointer. Any
// status but 0 gives null, and the caller then leaves the record closed.
#define DAL_OPEN_AT(Kind, Name)                                                                                        \
    case Kind: {                                                                                                       \
        CVault##Name##Cursor* cursor = nullptr;                                                                        \
        if (static_cast<CVault##Name##Table*>(table)->OpenCursorAt(position, &cursor, m_nWindow) != 0) return nullptr; \
        return cursor;                                                                                                 \
    }
        DAL_OPEN_AT(KIND_CONTACT, Contact)
        DAL_OPEN_AT(KIND_ACTIVITY, Activity)
        DAL_OPEN_AT(KIND_HISTORY, History)
        DAL_OPEN_AT(KIND_EMAIL, Email)
        DAL_OPEN_AT(KIND_GROUP, Group)
#undef DAL_OPEN_AT
        default: return nullptr;
    }
}

// The new record has no cursor yet and belongs to the cache that receives it.
CDalRecord* CDalTableCursor::NewRecord() {
    return new CDalTableRecord(m_pList ? m_pList->GetDatabase() : nullptr, m_nTableCode);
}

// ------------------------------------------------------------------ the walker

CDalListWalker::CDalListWalker(CDalRecordList* list) : m_pList(list) {
    m_pCursor = list->MakeCursor(1, 0, 100, 1, FALSE);
    if (m_pCursor) m_pCursor->SetSequential(TRUE);
}

CDalListWalker::~CDalListWalker() {
    if (m_pCursor) m_pList->ReleaseCursor(m_pCursor);
}

// Walks from the current index by the difference. The index grows by what was really covered, so
// it stays true after a short walk: from 2 to 10 with only 5 steps possible it stands at 7 and
// returns FALSE.
BOOL CDalListWalker::MoveTo(int index) {
    const int distance = index - m_nPosition;
    if (distance == 0 || !m_pCursor) return distance == 0;
    const int moved = distance > 0 ? m_pCursor->Move(distance) : m_pCursor->MovePrevious(-distance);
    m_nPosition += distance > 0 ? moved : -moved;
    return moved == (distance > 0 ? distance : -distance);
}

// The one-row cursor reuses its record object, so a pointer kept from here shows another record
// after the next MoveTo. It needs a cursor to have been made.
CDalRecord* CDalListWalker::operator->() const { return (*m_pCursor)[0]; }
