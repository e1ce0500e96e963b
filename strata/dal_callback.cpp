// The callback's default bodies and the listener's dispatch.
#include "strata/dal_callback.h"

#include <cstring>

#include "strata/dal_database.h"

// Gives a database host its default answers and turns numbered list events into separate handler
// calls. Creation, opening and definition changes go on to the database in m_pDatabase when one is
// set, and a callback without one still answers. A copy or assignment takes the flags and the same
// database pointer, so both callbacks then work on one database. On the listener side, OnEvent
// unpacks the event's numbers and calls one virtual handler whose base body is empty, so a
// subclass overrides just those it needs.
CDalCallback::CDalCallback(const CDalCallback& other) : CVaultHost() {
    m_nFlags = other.m_nFlags;
    m_pDatabase = other.m_pDatabase;
}

CDalCallback& CDalCallback::operator=(const CDalCallback& other) {
    m_nFlags = other.m_nFlags;
    m_pDatabase = other.m_pDatabase;
    return *this;
}

int CDalCallback::GetDefaultFields(int kind, CVaultFieldDescList& list) { return VaultGlobal194(kind, &list); }

// With no database the answer is 0, unlike the two notifications below, which answer 1 either way.
int CDalCallback::InitializeNewDatabase() { return m_pDatabase ? m_pDatabase->InitNewDatabase() : 0; }

int CDalCallback::OnDatabaseOpened() {
    if (m_pDatabase) m_pDatabase->OnOpened();
    return 1;
}

int CDalCallback::OnDefinitionsChanged() {
    if (m_pDatabase) m_pDatabase->ReloadDefinitions();
    return 1;
}

int CDalCallback::BeginLogIn() { return 2; }
int CDalCallback::PromptLogIn(CString&, CString&, int) { return 2; }
int CDalCallback::EndLogIn() { return 2; }
int CDalCallback::EditUserRecord(CContactRecord&, BOOL) { return 2; }
void CDalCallback::OnMyRecordChanged(CContactRecord&) {}

int CDalCallback::ConvertValue(const CVaultValue& value, CString& text) {
    // The value's string replaces the caller's text first and is then cased in place, so a type
    // not listed below keeps its spelling.
    value.GetString(text);
    switch (value.GetType()) {
        case VAL_UPPERCASE: text.MakeUpper(); break;
        case VAL_LOWERCASE: text.MakeLower(); break;
        case VAL_INITIAL_CAPS: BedrockMakeInitialCaps(text); break;
        default: break;
    }
    return 1;
}

void CDalCallback::AdjustText(CDalRecord&, CBedrockPhone&) {}

// Splits at the first blank: "Ann Lee Smith" gives "Ann" and "Lee Smith". Without a blank the
// whole name goes to part2 and part1 keeps what the caller had in it.
int CDalCallback::SplitName(const char* text, CString* part1, CString* part2, CString*, CString*, CString*) {
    const char* name = text ? text : "";
    if (const char* blank = std::strchr(name, ' ')) {
        // The distance to the blank is the length of the first part, so " Lee" gives an empty
        // part1.
        if (part1) *part1 = CString(name, static_cast<int>(blank - name));
        if (part2) *part2 = blank + 1;
    } else if (part2) {
        *part2 = name;
    }
    return 1;
}

int CDalCallback::GetNameOrder() { return 0; }
int CDalCallback::RemoveClearedActivities() { return 0; }
int CDalCallback::ConfirmWait() { return 1; }

// ------------------------------------------------------------------ listeners

int CDalListener::OnEvent(int event, int32_t first, int32_t second) {
    const uint32_t low = static_cast<uint32_t>(first) & 0xFFFFu;
    // The cast comes before the shift so that the sign is not carried down: 0xFFFF0001 gives low 1
    // and high 65535, not -1.
    const uint32_t high = static_cast<uint32_t>(first) >> 16;
    switch (event) {
        case DAL_EVENT_ROW_INSERTED: OnRowInserted(first, second); break;
        case DAL_EVENT_ROW_REMOVED: OnRowRemoved(first, second); break;
        case DAL_EVENT_ROW_REMOVING: OnRowRemoving(first); break;
        case DAL_EVENT_ROW_MOVED: OnRowMoved(low, high, second); break;
        case DAL_EVENT_ROWS_CHANGED: OnRowsChanged(low, high, second); break;
        case DAL_EVENT_WINDOW_NOTICE: OnWindowNotice(first, second); break;
        case DAL_EVENT_PAGE_LOADED: OnPageLoaded(first, second); break;
        case DAL_EVENT_SELECTION_ENDED: OnSelectionEnded(); break;
        default: break;  // 101 (a selection starts) and anything else
    }
    return 0;
}

void CDalListener::OnSelectionEnded() {}
void CDalListener::OnPageLoaded(int32_t, int32_t) {}
void CDalListener::OnRowInserted(int32_t, int32_t) {}
void CDalListener::OnRowRemoving(int32_t) {}
void CDalListener::OnRowRemoved(int32_t, int32_t) {}
void CDalListener::OnRowMoved(uint32_t, uint32_t, int32_t) {}
void CDalListener::OnRowsChanged(uint32_t, uint32_t, int32_t) {}
void CDalListener::OnWindowNotice(int32_t, int32_t) {}

int CDalListenerLite::OnEvent(int, int32_t, int32_t) { return 0; }
