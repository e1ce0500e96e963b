// Record lists: selections on a fresh driver table with the fall-back to the
// last good query, cursor windows, links, listeners and the driver's owner
// notifications; and the list of a table chosen by its table code.
#include "strata/dal_recordlist.h"

#include <algorithm>

#include "strata/dal_callback.h"
#include "strata/dal_codes.h"
#include "strata/dal_cursor.h"
#include "strata/dal_database.h"
#include "strata/dal_listlink.h"
#include "strata/dal_record.h"
#include "strata/dal_strings.h"
#include "strata/dal_tabledef.h"

// ------------------------------------------------------------------ query holder

void CDalQuerySpec::SetMode(int mode) {
    m_nMode = mode;
    if (mode != DAL_QUERY_CRITERIA) m_query.m_criteria.RemoveAll();
    if (mode != DAL_QUERY_IDS) m_ids.RemoveAll();
    if (mode != DAL_QUERY_SEARCH) {
        m_strSearch.Empty();
        m_nSearchArg1 = 0;
        m_nSearchArg2 = 0;
    }
    // Table order means no sorting at all, so a sort order left by an earlier lookup has to go as
    // well.
    if (mode == DAL_QUERY_TABLE_ORDER) m_query.m_sortOrder.RemoveAll();
}

// Builds one comparison node on the heap. The operand is converted to the type of the field it is
// compared with, not left in the type of the value passed in: character value "42" on a numeric
// field becomes an operand made from the text "42" with the numeric field type.
CDalCriterion* CDalCriterion::Create(CDalDatabase* database, int tableCode, int32_t fieldId, const CVaultValue& value,
                                     int comparison, uint32_t flags) {
    auto* node = new CDalCriterion;
    node->m_nFieldId = fieldId;
    node->m_nCode = comparison;
    node->m_nFlags = flags;
    CDalTableDef* def = database ? database->GetTableDef(tableCode) : nullptr;
    // Without a database or a table definition the type falls back to 0, and the node is still
    // built.
    const uint32_t fieldType = def ? static_cast<uint32_t>(def->GetFieldType(fieldId)) : 0;
    CVaultValue& operand = node->m_operand;
    switch (value.GetValueType()) {
        case VAL_CHARACTER:
        case VAL_NUMERIC: {
            CString text;
            value.GetString(text);
            operand.SetString(text, fieldType);
            break;
        }
        case VAL_TIMESTAMP: operand.SetNumber(value.GetNumberRef(), fieldType); break;
        // SetId takes no field type, so the type is set afterwards; the phone case works the same
        // way.
        case VAL_UNIQUE_ID: {
            CVaultId id;
            value.GetId(id);
            operand.SetId(id);
            operand.SetType(fieldType);
            break;
        }
        case VAL_PHONE: {
            CBedrockPhone phone;
            value.GetPhone(phone);
            operand.SetPhone(phone);
            operand.SetType(fieldType);
            break;
        }
        case VAL_DATETIME: operand.SetDateTime(value.GetDateTimeRef(), fieldType); break;
        case VAL_LARGE_BINARY:
        case VAL_BINARY: {
            CBedrockBuffer buffer;
            value.GetBuffer(buffer);
            operand.SetBuffer(buffer, fieldType);
            break;
        }
        // A value of another type leaves the operand as it was constructed; the node is still
        // returned.
        default: break;
    }
    return node;
}

// ------------------------------------------------------------------ construction

CDalRecordList::CDalRecordList(CDalDatabase* database, BOOL keepPrevious, BOOL keepEmpty, BOOL makeQuerySpec)
    : m_pDatabase(database) {
    if (keepPrevious) m_nFlags |= DAL_LIST_KEEP_PREVIOUS;
    if (keepEmpty) m_nFlags |= DAL_LIST_KEEP_EMPTY;
    if (makeQuerySpec) m_pQuery = new CDalQuerySpec;
}

// The cursors go first, while the rest of the list still exists. The table is not released here;
// CDalTableList does that in its own destructor.
CDalRecordList::~CDalRecordList() {
    CloseWindows(TRUE);
    delete m_pQuery;
    delete m_pPrevious;
    delete m_pLastGood;
}

// Copies the flags and the three stored queries, but not the table, cursors, links or listeners.
// The current selection therefore stays what it was until the caller runs Requery or another
// selection.
CDalRecordList& CDalRecordList::operator=(const CDalRecordList& other) {
    // The clone step deletes its own query before it reads the other one, so assigning a list to
    // itself would read freed objects without this test.
    if (this == &other) return *this;
    m_nFlags = other.m_nFlags;
    auto clone = [](CDalQuerySpec*& mine, const CDalQuerySpec* theirs) {
        delete mine;
        mine = theirs ? theirs->Clone() : nullptr;
    };
    clone(m_pQuery, other.m_pQuery);
    clone(m_pPrevious, other.m_pPrevious);
    clone(m_pLastGood, other.m_pLastGood);
    return *this;
}

// Window 0 exists as soon as a table does, and this cursor is the one that uses it without opening
// a window. The cursor also joins m_cursors, through which CloseWindows later deletes it.
void CDalRecordList::AdoptMainCursor(CDalCursor* cursor) {
    m_pMainCursor = cursor;
    m_pWindowZeroCursor = cursor;
    if (cursor) m_cursors.push_back(cursor);
}

// ------------------------------------------------------------------ selections

int CDalRecordList::Query(int kind) {
    int mode = DAL_QUERY_CRITERIA;
    switch (kind) {
        case 0: mode = DAL_QUERY_ALL; break;
        case 4: mode = DAL_QUERY_IDS; break;
        case 5: mode = DAL_QUERY_SEARCH; break;
        case 6: mode = DAL_QUERY_TABLE_ORDER; break;
        default: break;
    }
    m_pQuery->SetMode(mode);
    m_nQueryState = kind == 0 ? 4 : 2;
    NotifyListeners(DAL_EVENT_SELECTION_STARTED, (m_nFlags & DAL_LIST_RESELECTING) ? 1 : 0, 0);
    CVaultTable* fresh = NewTable();
    if (!fresh) return SetStatus(DAL_NO_MEMORY);  // the old table stays current
    // Until Finish or PostQuery settles the outcome, m_pPendingTable holds the old table and
    // m_pTable the new, still unfilled one. Both are alive at the same time, so a failed selection
    // can go back to the old one.
    m_pPendingTable = m_pTable;
    m_pTable = fresh;
    // Kind 6 wants the table's own order and must keep the sort order empty. For other kinds
    // SortBy is the place to supply a default order; the version in this class adds none.
    if (kind != 6 && GetSortOrder().IsEmpty()) SortBy();
    return 0;
}

// Second half of a selection, run on the table that Query has just installed. Kind 4 takes its ids
// from m_pQuery and ignores the query argument, so SelectIds can pass null.
int CDalRecordList::RunSelect(int kind, const CVaultQuery* query) {
    int count = 0;
    int status;
    if (kind == 4)
        status = m_pTable->SelectIds(GetSortOrder(), m_pQuery->m_ids, &count);
    else
        status = m_pTable->Select(query, &count);
    return Finish(kind, status);
}

// A negative status undoes the table swap made by Query. Zero and positive values count as success
// and go on to PostQuery, which may still reject an empty result.
int CDalRecordList::Finish(int kind, int status) {
    SetStatus(status);
    if (status >= 0) return PostQuery(kind);
    // The selection failed: the new table goes, the old one stays.
    CVaultTable* failed = m_pTable;
    m_pTable = m_pPendingTable;
    m_pPendingTable = nullptr;
    if (failed) ReleaseTable(failed);
    return status;
}

// Decides whether the new table replaces the old one. A result with rows, or an empty one when the
// keep-empty flag is set, is accepted; otherwise the old table and the last good query come back.
// A rejected empty result still returns 0, so a caller cannot tell from the status alone that
// records were found.
int CDalRecordList::PostQuery(int kind) {
    (void)kind;
    const int fill = m_pTable->GetWindowFill(0);
    const BOOL empty = fill == 0;
    int status = 0;
    if (!empty || GetKeepEmpty()) {
        CVaultTable* fresh = m_pTable;
        if (CVaultTable* old = m_pPendingTable) {
            // CloseCursorWindow closes windows on m_pTable, so the old table is made current for a
            // moment. With the new table in place, the old window numbers would be closed on the
            // wrong table.
            m_pTable = old;
            CloseWindows(FALSE);
            (void)old->Reset();
            ReleaseTable(old);
        } else {
            // On the first selection there is no old table and so no window to close, but links
            // may already exist and must not carry over.
            DropLinks();
        }
        m_pTable = fresh;
        m_pPendingTable = nullptr;
        (void)m_pTable->SetNotifyPosition(0);
        (void)m_pTable->SetOwner(this);
        // The cursors survived CloseWindows(FALSE) and now get windows on the new table. This has
        // to follow the assignment of m_pTable, because OpenCursorWindow works on the current
        // table.
        OpenWindows();
        status = SetStatus(0);
        if (status == 0) {
            if (GetKeepPrevious()) {
                delete m_pPrevious;
                // The last good query moves to m_pPrevious before it is overwritten. After
                // selection A and then B, m_pPrevious holds A and m_pLastGood holds B.
                m_pPrevious = m_pLastGood ? m_pLastGood->Clone() : nullptr;
            }
            delete m_pLastGood;
            m_pLastGood = m_pQuery->Clone();
        }
    } else {
        CDalDatabase::HandleNoMatch(m_pDatabase, IDS_DAL_NO_RECORDS_MATCH);
        ReleaseTable(m_pTable);
        m_pTable = m_pPendingTable;
        m_pPendingTable = nullptr;
        // The query that matched nothing is replaced by the one that belongs to the restored
        // table, so a later NarrowBy or Requery starts from what the list really shows.
        if (m_pLastGood) {
            delete m_pQuery;
            m_pQuery = m_pLastGood->Clone();
        }
    }
    NotifyListeners(DAL_EVENT_SELECTION_ENDED, (m_nFlags & DAL_LIST_RESELECTING) ? 1 : 0, empty ? 1 : 0);
    return status;
}

int CDalRecordList::AllRecords() {
    if (int status = Query(0); status != 0) return status;
    // The driver takes no query as a selection that only gathers records
    // added from now on; a query without criteria selects every record.
    return RunSelect(0, &GetQuery());
}

// The criteria are joined before Query runs, because Query with kind 1 keeps them. If the
// selection then finds nothing and is rejected, PostQuery restores the earlier criteria from
// m_pLastGood.
int CDalRecordList::NarrowBy(const CVaultQuery& query) {
    GetCriteria() &= query.m_criteria;
    if (int status = Query(1); status != 0) return status;
    return RunSelect(1, &GetQuery());
}

int CDalRecordList::WidenBy(const CVaultQuery& query) {
    GetCriteria() |= query.m_criteria;
    if (int status = Query(2); status != 0) return status;
    return RunSelect(2, &GetQuery());
}

int CDalRecordList::SelectIds(const CVaultIdArray& ids) {
    // The argument may refer to the id list inside m_pQuery, and Query both changes that object
    // and calls listeners; the copy keeps the requested ids stable until they are stored.
    CVaultIdArray copy(ids);
    if (int status = Query(4); status != 0) return status;
    m_pQuery->m_ids = copy;
    return RunSelect(4, nullptr);
}

int CDalRecordList::Refresh() {
    if (int status = Query(3); status != 0) return status;
    return RunSelect(3, &GetQuery());
}

int CDalRecordList::LookupRelated(const char*, int, int) { return SetStatus(DAL_NONE); }

int CDalRecordList::SelectAll() {
    if (int status = Query(6); status != 0) return status;
    return RunSelect(6, &GetQuery());
}

void CDalRecordList::SortBy() {}

// Goes back one accepted query, which needs the keep-previous flag to have been on. If the flag is
// still on and the query is accepted, the query just left becomes the new m_pPrevious: with A
// previous and B current, the first call returns to A and a second one to B.
int CDalRecordList::Revert() {
    if (!m_pPrevious || m_pPrevious->GetMode() == DAL_QUERY_ALL) return DAL_FAILED;
    delete m_pQuery;
    // Ownership moves from m_pPrevious to m_pQuery, so the old pointer must be cleared or both
    // would be deleted later.
    m_pQuery = m_pPrevious;
    m_pPrevious = nullptr;
    switch (m_pQuery->GetMode()) {
        case DAL_QUERY_CRITERIA: return Refresh();
        case DAL_QUERY_IDS: return SelectIds(CVaultIdArray(m_pQuery->m_ids));
        case DAL_QUERY_TABLE_ORDER: return SelectAll();
        case DAL_QUERY_SEARCH:
            return LookupRelated(CString(m_pQuery->m_strSearch), m_pQuery->m_nSearchArg1, m_pQuery->m_nSearchArg2);
        default: return DAL_FAILED;
    }
}

// Runs the current query again on a fresh table. For DAL_QUERY_ALL this goes through Refresh with
// empty criteria, which selects the same records but leaves the mode at DAL_QUERY_CRITERIA.
int CDalRecordList::Requery() {
    const int mode = m_pQuery ? m_pQuery->GetMode() : -1;
    switch (mode) {
        case DAL_QUERY_ALL:
        case DAL_QUERY_CRITERIA: return Refresh();
        case DAL_QUERY_IDS: return SelectIds(CVaultIdArray(m_pQuery->m_ids));
        case DAL_QUERY_TABLE_ORDER: return SelectAll();
        case DAL_QUERY_SEARCH:
            return LookupRelated(CString(m_pQuery->m_strSearch), m_pQuery->m_nSearchArg1, m_pQuery->m_nSearchArg2);
        default: return DAL_NONE;
    }
}

// The flag lives only for the length of this call. It makes the started and ended events carry 1
// as their first argument, so listeners can tell a repeated selection from a new one.
int CDalRecordList::Reselect() {
    m_nFlags |= DAL_LIST_RESELECTING;
    const int status = Requery();
    m_nFlags &= ~DAL_LIST_RESELECTING;
    return status;
}

// An empty saved list counts as nothing to load, and the current selection then stays untouched.
BOOL CDalRecordList::LoadLookup() {
    CVaultIdArray ids;
    if (!m_pDatabase || !m_pDatabase->GetSavedLookup(GetKind(), ids) || ids.IsEmpty()) return FALSE;
    return SelectIds(ids) == 0;
}

BOOL CDalRecordList::LoadSelection() {
    CVaultIdArray ids;
    if (!m_pDatabase || !m_pDatabase->GetSavedSelection(GetKind(), ids) || ids.IsEmpty()) return FALSE;
    return SelectIds(ids) == 0;
}

BOOL CDalRecordList::HasSavedLookup() { return m_pDatabase && m_pDatabase->HasSavedLookup(GetKind()) != 0; }
BOOL CDalRecordList::HasSavedSelection() { return m_pDatabase && m_pDatabase->HasSavedSelection(GetKind()) != 0; }

// Changes the stored query only; the table keeps its records until the next selection. The list
// must have a query object.
void CDalRecordList::ResetQuery() {
    GetCriteria().RemoveAll();
    GetSortOrder().RemoveAll();
    GetCriteria().SetFlags(1);
    m_pQuery->m_nExtra = 0;
}

int CDalRecordList::ClearSortOrder() {
    GetSortOrder().RemoveAll();
    return 0;
}

int CDalRecordList::LookupText(int32_t fieldId, const CString& text, int mode) {
    CVaultValue value;
    value.SetString(text, VAL_CHARACTER);
    CVaultFieldList fields;
    fields.Add(fieldId);
    return LookupByCriteria(fields, value, mode);
}

// Tests the value against several fields at once, joined with OR: fields A and B with the text
// "Sm" match a record in which either field begins with "Sm". Mode 0 replaces the current
// criteria, 1 widens them and 2 narrows them.
int CDalRecordList::LookupByCriteria(const CVaultFieldList& fields, const CVaultValue& value, int mode) {
    CVaultQuery local;
    CString text;
    // An empty text adds no criteria, so in mode 0 the lookup selects every record instead of
    // searching for an empty value.
    const bool emptyText = value.GetValueType() == VAL_CHARACTER && value.GetString(text) && text.IsEmpty();
    if (!emptyText) {
        for (int i = 0; i < fields.GetSize(); ++i)
            local.m_criteria |= CDalCriterion::Create(m_pDatabase, GetKind(), fields[i], value, COND_BEGINS_WITH, 0);
    }
    switch (mode) {
        case 0:
            GetCriteria().RemoveAll();
            GetSortOrder().RemoveAll();
            GetCriteria().SetFlags(1);
            GetQuery() = local;
            GetSortOrder().RemoveAll();
            // A replacing lookup sorts by the first field searched. Because the order is then no
            // longer empty, Query does not call SortBy.
            if (fields.GetSize() > 0) GetSortOrder().Add(fields[0], 1);
            return Refresh();
        case 1: return WidenBy(local);
        case 2: return NarrowBy(local);
        default: return SetStatus(DAL_FAILED);
    }
}

// Only extends the stored criteria; nothing is selected until the caller runs Refresh or a similar
// method.
int CDalRecordList::AddCriterion(int32_t fieldId, const CVaultValue& value, int comparison, uint32_t flags,
                                 BOOL joinWithOr) {
    CDalCriterion* node = CDalCriterion::Create(m_pDatabase, GetKind(), fieldId, value, comparison, flags);
    if (!node) return 0;
    if (joinWithOr)
        GetCriteria() |= node;
    else
        GetCriteria() &= node;
    return 1;
}

// Returns the former setting so that a caller can change it for one selection and then put it
// back. PostQuery reads the flag when the result arrives.
BOOL CDalRecordList::SetKeepEmpty(BOOL on) {
    const BOOL old = GetKeepEmpty();
    m_nFlags = on ? (m_nFlags | DAL_LIST_KEEP_EMPTY) : (m_nFlags & ~DAL_LIST_KEEP_EMPTY);
    return old;
}

BOOL CDalRecordList::SetKeepPrevious(BOOL on) {
    const BOOL old = GetKeepPrevious();
    m_nFlags = on ? (m_nFlags | DAL_LIST_KEEP_PREVIOUS) : (m_nFlags & ~DAL_LIST_KEEP_PREVIOUS);
    return old;
}

// ------------------------------------------------------------------ windows and cursors

int CDalRecordList::OpenCursorWindow(CDalCursor* cursor) {
    s_lastStatus = 0;
    int window = 0;
    if (cursor != m_pWindowZeroCursor) {
        int fill = 0;
        const int status = m_pTable->OpenWindow(&window, cursor->GetPageSize(), &fill);
        SetStatus(status);
        if (status < 0) return status;
    }
    m_windows[window] = cursor;
    // The cursor must know its window number before the event arrives, since its listeners may
    // read rows at once.
    cursor->Init(window);
    cursor->Notify(DAL_EVENT_SELECTION_ENDED, 0, 0);
    return 0;
}

void CDalRecordList::OpenWindows() {
    // Works on a copy, because the notification sent for each cursor may lead to cursors being
    // added or released, which would invalidate an iterator over m_cursors.
    for (CDalCursor* cursor : std::vector<CDalCursor*>(m_cursors)) OpenCursorWindow(cursor);
    // Auto-refresh is set on the table, and every selection brings a new table, so the remembered
    // flag has to be applied again.
    SetAutoRefresh((m_nFlags & DAL_LIST_AUTO_REFRESH) != 0);
    s_lastStatus = 0;
}

// Takes the cursor off its window, then deletes it or resets it for use with the next table. It
// does not touch m_cursors; ReleaseCursor and CloseWindows take care of that.
void CDalRecordList::CloseCursorWindow(CDalCursor* cursor, BOOL deleteIt) {
    const int window = cursor->GetWindow();
    if (window > -1) {
        m_windows.erase(window);
        // Window 0 belongs to the table itself and goes with it, so only higher numbers are closed
        // at the driver. A cursor without a window reports -1 and skips this block.
        if (window > 0 && IsQueried()) SetStatus(m_pTable->CloseWindow(window));
    }
    if (deleteIt)
        delete cursor;
    else
        cursor->Reset();
}

// With FALSE the cursors stay in m_cursors and wait for OpenWindows, as between two selections.
// With TRUE they are deleted, so the main and window-zero pointers are cleared too. The links are
// dropped in both cases.
void CDalRecordList::CloseWindows(BOOL deleteThem) {
    for (CDalCursor* cursor : std::vector<CDalCursor*>(m_cursors)) CloseCursorWindow(cursor, deleteThem);
    if (deleteThem) {
        m_cursors.clear();
        m_pMainCursor = nullptr;
        m_pWindowZeroCursor = nullptr;
    }
    DropLinks();
}

void CDalRecordList::DropLinks() {
    std::set<CDalListLink*> links;
    links.swap(m_links);
    for (CDalListLink* link : links) {
        // With m_nDetachLinks at 1 the link objects outlive the selection in a detached state;
        // with any other value they are destroyed here, and pointers to them must not be used
        // afterwards.
        if (m_nDetachLinks == 1)
            link->Detach();
        else
            delete link;  // the set is already empty, so it does not leave it
    }
}

// The list owns the new cursor, and ReleaseCursor gives it back. Before the first selection it has
// no window yet; OpenWindows opens one when a result is accepted.
CDalCursor* CDalRecordList::MakeCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) {
    CDalCursor* cursor = CreateCursor(pageSize, scrollLow, scrollHigh, reserved, wholeSet);
    if (!cursor) return nullptr;
    m_cursors.push_back(cursor);
    if (IsQueried()) OpenCursorWindow(cursor);
    return cursor;
}

int CDalRecordList::ReleaseCursor(CDalCursor* cursor) {
    if (!cursor) return 0;
    // The cursor leaves the list and both special pointers before it is deleted, so nothing here
    // still points to it.
    m_cursors.erase(std::remove(m_cursors.begin(), m_cursors.end(), cursor), m_cursors.end());
    if (cursor == m_pMainCursor) m_pMainCursor = nullptr;
    if (cursor == m_pWindowZeroCursor) m_pWindowZeroCursor = nullptr;
    CloseCursorWindow(cursor, TRUE);
    return 0;
}

// Changes only which cursor the forwarding methods use. Window 0 stays with its cursor, and
// neither the old nor the new cursor enters or leaves m_cursors.
CDalCursor* CDalRecordList::SetMainCursor(CDalCursor* cursor) {
    CDalCursor* old = m_pMainCursor;
    m_pMainCursor = cursor;
    return old;
}

CDalCursor* CDalRecordList::CursorOfWindow(int window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second;
}

int CDalRecordList::SetPageSize(int size) { return m_pMainCursor ? m_pMainCursor->SetPageSize(size) : 0; }
int CDalRecordList::GetPageSize() const { return m_pMainCursor ? m_pMainCursor->GetPageSize() : 0; }

// The result tells whether the table accepted the setting; it is not the former value, unlike
// SetKeepEmpty. The flag changes only after success, so it never claims a mode the table refused.
BOOL CDalRecordList::SetAutoRefresh(BOOL on) {
    if (!IsQueried()) return FALSE;
    if (m_pTable->SetAutoRefresh(on) != 0) return FALSE;
    m_nFlags = on ? (m_nFlags | DAL_LIST_AUTO_REFRESH) : (m_nFlags & ~DAL_LIST_AUTO_REFRESH);
    return TRUE;
}

int CDalRecordList::SetNotifyPosition(int where) { return m_pTable ? m_pTable->SetNotifyPosition(where) : DAL_NONE; }

CDalTableDef* CDalRecordList::GetTableDef() const {
    return m_pDatabase ? m_pDatabase->GetTableDef(GetKind()) : nullptr;
}

BOOL CDalRecordList::HasField(int32_t fieldId) const {
    CDalTableDef* def = GetTableDef();
    return def && def->GetFieldDef(fieldId) != nullptr;
}

BOOL CDalRecordList::IsEmpty() const { return !m_pMainCursor || m_pMainCursor->CountRecords() == 0; }

BOOL CDalRecordList::Contains(const CDalListLink& link) {
    if (!m_pTable || !link.GetSnapshot()) return FALSE;
    // A window of its own asks whether the record is in the selection; the
    // selection and the other windows stay as they are.
    int window = 0;
    int fill = 0;
    if (m_pTable->OpenWindow(&window, 1, &fill) != 0) return FALSE;
    const int status = m_pTable->MoveToRecordNumber(link.GetRecordNumber(), &fill, window);
    (void)m_pTable->CloseWindow(window);
    // A move that succeeds but fills no row means that the record is not in the selection.
    return status >= 0 && fill > 0;
}

// Returns -1 when the driver does not know the count yet and another negative status when it
// fails, so callers must test for a negative value before using the number.
int CDalRecordList::GetRecordCount(int quick) {
    if (!m_pTable) return SetStatus(DAL_NONE);
    int count = 0;
    const int status = m_pTable->GetCount(&count, quick);
    SetStatus(status);
    if (status == DAL_COUNT_UNKNOWN) return -1;
    return status < 0 ? status : count;
}

// ------------------------------------------------------------------ listeners

int CDalRecordList::AddListener(CDalListener* listener, int where) {
    if (where == 0)
        m_listeners.insert(m_listeners.begin(), listener);
    else
        m_listeners.push_back(listener);
    return 0;
}

// Removes one entry only, so a listener added twice is still called once per event after a single
// removal.
int CDalRecordList::RemoveListener(CDalListener* listener) {
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end()) return SetStatus(DAL_ERROR);
    m_listeners.erase(it);
    return 0;
}

int CDalRecordList::NotifyListeners(int event, int32_t a, int32_t b) {
    int answer = 0;
    // The copy lets a listener remove itself or add others while it handles the event; such
    // changes take effect from the next event on.
    for (CDalListener* listener : std::vector<CDalListener*>(m_listeners)) {
        listener->SetContext(m_nChanged);
        answer = listener->OnEvent(event, a, b);
        listener->SetContext(1);
    }
    return answer;
}

// ------------------------------------------------------------------ owner notifications

int CDalRecordList::PassToCursor(int window, int event, int32_t a, int32_t b) {
    m_nChanged = 1;
    CDalCursor* cursor = CursorOfWindow(window);
    return cursor ? cursor->Notify(event, a, b) : 0;
}

int CDalRecordList::AfterAdd(int row, int fill, int window) {
    return PassToCursor(window, DAL_EVENT_ROW_INSERTED, row, fill);
}

int CDalRecordList::AfterLink(int row, int fill, int window) {
    return PassToCursor(window, DAL_EVENT_ROW_REMOVED, row, fill);
}

int CDalRecordList::AfterChange(int row, int secondRow, int fill, int window) {
    // Two row numbers share one argument: row 3 and second row 5 give (5 << 16) | 3 = 327683. The
    // mask keeps a negative row from overwriting the high half.
    return PassToCursor(window, DAL_EVENT_ROW_MOVED, (secondRow << 16) | (row & 0xFFFF), fill);
}

// The high half carries the number of rows reloaded.
int CDalRecordList::AfterUnlink(int row, int count, int fill, int window) {
    return PassToCursor(window, DAL_EVENT_ROWS_CHANGED, (count << 16) | (row & 0xFFFF), fill);
}

int CDalRecordList::AfterDelete(int position, int count, int window) {
    return PassToCursor(window, DAL_EVENT_WINDOW_NOTICE, position, count);
}

// A loaded page concerns the whole list, so the list's listeners hear of it first and then the
// cursor of each open window. The answer returned is the last one received.
int CDalRecordList::LoadPage(int count, int flag) {
    m_nChanged = 1;
    int answer = NotifyListeners(DAL_EVENT_PAGE_LOADED, count, flag);
    for (auto& [window, cursor] : std::map<int, CDalCursor*>(m_windows))
        answer = cursor->Notify(DAL_EVENT_PAGE_LOADED, count, flag);
    return answer;
}

// ------------------------------------------------------------------ iteration

int CDalRecordList::IterateRecords(void* argument, int (*callback)(void*, CDalRecord*)) {
    CDalCursor* cursor = MakeCursor(1, 0, 100, 1, FALSE);
    if (!cursor) return 0;
    cursor->SetSequential(TRUE);
    int answer = 0;
    if (cursor->First() == 0) {
        do {
            answer = callback(argument, (*cursor)[0]);
        } while (answer != 0 && cursor->Move(-1) > 0);
    }
    ReleaseCursor(cursor);
    return answer;
}

// ------------------------------------------------------------------ main-cursor forwarders

int CDalRecordList::First() { return m_pMainCursor->First(); }
int CDalRecordList::Move(int count) { return m_pMainCursor->Move(count); }
int CDalRecordList::MovePrevious(int count) { return m_pMainCursor->MovePrevious(count); }
int CDalRecordList::Last() { return m_pMainCursor->Last(); }
int CDalRecordList::MoveToLink(const CDalListLink& link) { return m_pMainCursor->MoveToLink(link); }
int CDalRecordList::MoveToId(const char* id) { return m_pMainCursor->MoveToId(id); }
int CDalRecordList::MoveToRecordNumber(int32_t number) { return m_pMainCursor->MoveToRecordNumber(number); }
int CDalRecordList::MoveToFraction(int from, int to) { return m_pMainCursor->MoveToFraction(from, to); }
int CDalRecordList::NextGroup() { return m_pMainCursor->NextGroup(); }
int CDalRecordList::PreviousGroup() { return m_pMainCursor->PreviousGroup(); }
BOOL CDalRecordList::SetSequential(int on) { return m_pMainCursor->SetSequential(on); }
BOOL CDalRecordList::SetWholeSet(BOOL on) { return m_pMainCursor->SetWholeSet(on); }
int CDalRecordList::GrowPageSize(int by) { return m_pMainCursor->GrowPageSize(by); }
CDalListLink* CDalRecordList::AlignWindow(int row) { return m_pMainCursor->AlignWindow(row); }
int CDalRecordList::GetCountNow() { return m_pMainCursor->CountRecords(); }
void CDalRecordList::SetScrollRange(int low, int high) { m_pMainCursor->SetScrollRange(low, high); }
void CDalRecordList::GetScrollRange(int& low, int& high) const { m_pMainCursor->GetScrollRange(low, high); }
int CDalRecordList::AddCursorListener(CDalListener* listener, int where) {
    return m_pMainCursor->AddCursorListener(listener, where);
}
int CDalRecordList::RemoveCursorListener(CDalListener* listener) {
    return m_pMainCursor->RemoveCursorListener(listener);
}
CDalRecord* CDalRecordList::operator[](int index) const { return (*m_pMainCursor)[index]; }
int CDalRecordList::IsSequential() const { return m_pMainCursor->IsSequential(); }
int CDalRecordList::IsWholeSet() const { return m_pMainCursor->IsWholeSet(); }

// ------------------------------------------------------------------ the table list

namespace {

// Creates the driver table that belongs to a table code. The output is set to null first, so an
// unknown code leaves no stray pointer behind.
int NewTableOf(CVaultDatabase* db, int tableCode, int windowSize, CVaultTable** out) {
    *out = nullptr;
    switch (tableCode) {
// Each driver call wants a pointer to its own table type, so a typed local receives the result and
// is then stored as the base type. It is stored even on failure, so that the caller can release
// it.
#define DAL_NEW_TABLE(Kind, Name)                              \
    case Kind: {                                               \
        CVault##Name##Table* table = nullptr;                  \
        int status = db->New##Name##Table(&table, windowSize); \
        *out = table;                                          \
        return status;                                         \
    }
        DAL_NEW_TABLE(KIND_CONTACT, Contact)
        DAL_NEW_TABLE(KIND_ACTIVITY, Activity)
        DAL_NEW_TABLE(KIND_HISTORY, History)
        DAL_NEW_TABLE(KIND_EMAIL, Email)
        DAL_NEW_TABLE(KIND_GROUP, Group)
#undef DAL_NEW_TABLE
        default: return DAL_BAD_DEFINITION;
    }
}

// The casts rely on the table having been created with the same table code; both functions must
// therefore be extended together when a kind is added.
int ReleaseTableOf(CVaultDatabase* db, int tableCode, CVaultTable* table) {
    switch (tableCode) {
        case KIND_CONTACT: return db->ReleaseContactTable(static_cast<CVaultContactTable*>(table));
        case KIND_ACTIVITY: return db->ReleaseActivityTable(static_cast<CVaultActivityTable*>(table));
        case KIND_HISTORY: return db->ReleaseHistoryTable(static_cast<CVaultHistoryTable*>(table));
        case KIND_EMAIL: return db->ReleaseEmailTable(static_cast<CVaultEmailTable*>(table));
        case KIND_GROUP: return db->ReleaseGroupTable(static_cast<CVaultGroupTable*>(table));
        default: return DAL_BAD_DEFINITION;
    }
}

}  // namespace

CDalTableList::CDalTableList(CDalDatabase* database, int tableCode, BOOL keepPrevious, BOOL keepEmpty, int pageSize,
                             int scrollLow, int scrollHigh, BOOL wholeSet)
    : CDalRecordList(database, keepPrevious, keepEmpty, FALSE), m_nTableCode(tableCode), m_nWindowSize(pageSize) {
    // NewTable reads m_nTableCode and m_nWindowSize, which the initializer list has already set.
    // It may return null, and the list then starts without a table but still gets its cursor and
    // query.
    m_pTable = NewTable();
    AdoptMainCursor(CreateCursor(pageSize, scrollLow, scrollHigh, 0, wholeSet));
    if (m_pTable) {
        (void)m_pTable->SetNotifyPosition(0);
        (void)m_pTable->SetOwner(this);
    }
    // The base was told not to make a query, so this is the one object that its destructor
    // deletes.
    m_pQuery = new CDalQuerySpec;
}

CDalTableList::~CDalTableList() {
    // The windows must close while the table still exists. The base destructor calls this again,
    // but by then it finds no cursors and no table.
    CloseWindows(TRUE);
    if (m_pTable) {
        (void)m_pTable->SetOwner(nullptr);
        ReleaseTable(m_pTable);
        m_pTable = nullptr;
    }
}

CDalTableList& CDalTableList::operator=(const CDalTableList& other) {
    CDalRecordList::operator=(other);
    return *this;
}

// Returns null on every failure: no database, a bad table code or an error from the driver, after
// which a half-made table is released. A negative window size is passed on as 0.
CVaultTable* CDalTableList::NewTable() {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db) return nullptr;
    CVaultTable* table = nullptr;
    const int status = NewTableOf(db, m_nTableCode, m_nWindowSize < 0 ? 0 : m_nWindowSize, &table);
    if (status != 0 && table) {
        ReleaseTableOf(db, m_nTableCode, table);
        return nullptr;
    }
    return table;
}

// Takes the table as an argument rather than using m_pTable, because two tables exist during a
// selection and either may be the one to go.
int CDalTableList::ReleaseTable(CVaultTable* table) {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db || !table) return DAL_NONE;
    return ReleaseTableOf(db, m_nTableCode, table);
}

CDalCursor* CDalTableList::CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) {
    return new CDalTableCursor(this, m_nTableCode, pageSize, scrollLow, scrollHigh, reserved, wholeSet);
}
