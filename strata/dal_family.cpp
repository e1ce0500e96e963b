// The record and list parts the four record families share: quiet opening of
// a family table's driver cursors, and the family list's table and cursor.
#include "strata/dal_family.h"

#include "strata/dal_codes.h"
#include "strata/dal_cursor.h"
#include "strata/dal_database.h"

namespace {

// The cast is unchecked: the cursor must belong to the same table as the release method, so both
// have to be chosen by one table code.
template <class TCursor>
int ReleaseAs(CVaultDatabase* db, CVaultCursor* cursor, int (CVaultDatabase::*release)(TCursor*)) {
    return (db->*release)(static_cast<TCursor*>(cursor));
}

#define DAL_FAMILY_OPS(Name)                                                                                           \
    int Release##Name(CVaultDatabase* db, CVaultCursor* cursor) {                                                      \
        return ReleaseAs<CVault##Name##Cursor>(db, cursor, &CVaultDatabase::Release##Name##Cursor);                    \
    }                                                                                                                  \
    int OpenNew(CVaultDatabase* db, CVault##Name##Cursor** c) { return db->New##Name##Cursor(c); }                     \
    int OpenAt(CVaultDatabase* db, CVault##Name##Cursor** c, int32_t n, const uint32_t* a, const uint32_t* b) {        \
        return db->Open##Name##CursorAt(c, n, a, b);                                                                   \
    }                                                                                                                  \
    int OpenById(CVaultDatabase* db, CVault##Name##Cursor** c, const char* id, const uint32_t* a, const uint32_t* b) { \
        return db->Open##Name##CursorById(c, id, a, b);                                                                \
    }
// Each use makes four functions. The release functions have names of their own and can be stored
// as a ReleaseFn; the open functions are overloads told apart by cursor type, so the templates
// below pick the right one through TCursor.
DAL_FAMILY_OPS(Contact)
DAL_FAMILY_OPS(History)
DAL_FAMILY_OPS(Email)
DAL_FAMILY_OPS(Group)
#undef DAL_FAMILY_OPS

using ReleaseFn = int (*)(CVaultDatabase*, CVaultCursor*);

// Calls open with the typed cursor pointer and the release of the table.
template <class F>
int WithTable(int tableCode, F&& open) {
    // Turns a run-time code into a type: KIND_EMAIL calls open with TCursor as CVaultEmailCursor.
    // For an unknown code open is not called.
    switch (tableCode) {
        case KIND_CONTACT: return open.template operator()<CVaultContactCursor>(ReleaseContact);
        case KIND_HISTORY: return open.template operator()<CVaultHistoryCursor>(ReleaseHistory);
        case KIND_EMAIL: return open.template operator()<CVaultEmailCursor>(ReleaseEmail);
        case KIND_GROUP: return open.template operator()<CVaultGroupCursor>(ReleaseGroup);
        default: return DAL_BAD_DEFINITION;
    }
}

ReleaseFn ReleaseOf(int tableCode) {
    // An unknown code gives null, but Adopt does not meet that case: WithTable has turned such a
    // code away before.
    switch (tableCode) {
        case KIND_CONTACT: return ReleaseContact;
        case KIND_HISTORY: return ReleaseHistory;
        case KIND_EMAIL: return ReleaseEmail;
        case KIND_GROUP: return ReleaseGroup;
        default: return nullptr;
    }
}

}  // namespace

// ------------------------------------------------------------------ the record

int CDalFamilyRecord::Adopt(CVaultCursor* cursor, int status, BOOL isNew) {
    // Takes over the cursor whatever happens: it is stored in the record or released here, so the
    // caller must not release it.
    CVaultDatabase* db = m_pDatabase->GetVaultDatabase();
    const ReleaseFn release = ReleaseOf(GetKind());
    if (status != 0 || !cursor) {
        if (cursor) release(db, cursor);
        // Success without a cursor is turned into DAL_NO_RECORD, so a result of 0 means that the
        // record has one.
        return status != 0 ? status : DAL_NO_RECORD;
    }
    // The old cursor is ended only when the new one is known to be good, so a failed open leaves
    // the record where it was. If the old one cannot be ended, the new one is given back.
    if (const int ended = EndCursor(); ended != 0) {
        release(db, cursor);
        return ended;
    }
    m_pCursor = cursor;
    m_bOwnsCursor = 1;
    // m_pCursor no longer tells the cursor's real type, so the matching release is kept beside it.
    m_pfnRelease = release;
    if (isNew) m_nState |= DAL_RECORD_NEW;
    return 0;
}

int CDalFamilyRecord::Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    // Without an open database nothing is tried. The status is returned but not recorded, which is
    // left to the caller.
    if (!db) return DAL_ERROR;
    return WithTable(GetKind(), [&]<class TCursor>(ReleaseFn) {
        TCursor* cursor = nullptr;
        const int status = OpenAt(db, &cursor, recordNumber, createStamp, editStamp);
        return Adopt(cursor, status, FALSE);
    });
}

int CDalFamilyRecord::Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db) return DAL_ERROR;
    return WithTable(GetKind(), [&]<class TCursor>(ReleaseFn) {
        TCursor* cursor = nullptr;
        // A null id is looked up as an empty one, so no null pointer reaches the driver.
        const int status = OpenById(db, &cursor, id ? id : "", createStamp, editStamp);
        return Adopt(cursor, status, FALSE);
    });
}

int CDalFamilyRecord::Init() {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db) return DAL_ERROR;
    return WithTable(GetKind(), [&]<class TCursor>(ReleaseFn) {
        TCursor* cursor = nullptr;
        const int status = OpenNew(db, &cursor);
        // TRUE marks the record as new, but only after the cursor is in place.
        return Adopt(cursor, status, TRUE);
    });
}

// ------------------------------------------------------------------ the list

CDalFamilyList::CDalFamilyList(CDalDatabase* database, int tableCode, BOOL keepPrevious, BOOL keepEmpty,
                               BOOL makeQuerySpec, int windowSize)
    : CDalRecordList(database, keepPrevious, keepEmpty, makeQuerySpec),
      m_nTableCode(tableCode),
      m_nWindowSize(windowSize) {}

CDalFamilyList::~CDalFamilyList() {
    // The windows are closed while the table still exists, and the table is parted from its owner
    // before it is released.
    CloseWindows(TRUE);
    if (m_pTable) {
        (void)m_pTable->SetOwner(nullptr);
        // The list goes whatever the driver answers.
        (void)ReleaseTable(m_pTable);
        m_pTable = nullptr;
    }
}

void CDalFamilyList::MakeTableAndCursor(int pageSize, int scrollLow, int scrollHigh) {
    // The table is made first so that m_pTable is set when CreateCursor runs. It can be null, for
    // instance without a database; the main cursor is made all the same and the calls on the table
    // are skipped.
    m_pTable = NewTable();
    AdoptMainCursor(CreateCursor(pageSize, scrollLow, scrollHigh, 1, FALSE));
    if (m_pTable) {
        (void)m_pTable->SetNotifyPosition(0);
        (void)m_pTable->SetOwner(this);
    }
}

// Goes back to the table set aside in m_pPendingTable and releases the present one. If both are
// the same table it is kept, or m_pTable would point to a released one. The status passes through
// unchanged.
int CDalFamilyList::DropPendingTable(int status) {
    CVaultTable* failed = m_pTable;
    m_pTable = m_pPendingTable;
    m_pPendingTable = nullptr;
    if (failed && failed != m_pTable) (void)ReleaseTable(failed);
    return status;
}

int CDalFamilyList::SearchText(const char* text, int flags, int option) {
    m_pQuery->m_strSearch = text ? text : "";
    m_pQuery->m_nSearchArg1 = flags;
    m_pQuery->m_nSearchArg2 = option;
    // The search runs on the table as Query leaves it, so a failed Query ends the search here.
    // Query and Finish are given the same number, 5.
    if (int status = Query(5); status != 0) return SetStatus(status);
    int count = 0;
    const int status =
        m_pTable->Search(CString(m_pQuery->m_strSearch), GetSortOrder(), static_cast<uint32_t>(flags), option, &count);
    return CDalRecordList::Finish(5, status);
}

namespace {

template <class TTable>
int MakeTable(CVaultDatabase* db, int (CVaultDatabase::*make)(TTable**, int), int size, CVaultTable** out) {
    // A TTable** cannot stand in for a CVaultTable**, hence the typed local. It is handed out
    // after a failure too, so that NewTable can release it.
    TTable* table = nullptr;
    const int status = (db->*make)(&table, size);
    *out = table;
    return status;
}

}  // namespace

CVaultTable* CDalFamilyList::NewTable() {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db) return nullptr;
    // A negative size is passed on as 0: -1 becomes 0, 25 stays 25.
    const int size = m_nWindowSize < 0 ? 0 : m_nWindowSize;
    CVaultTable* table = nullptr;
    int status = DAL_BAD_DEFINITION;
    switch (m_nTableCode) {
        case KIND_CONTACT: status = MakeTable(db, &CVaultDatabase::NewContactTable, size, &table); break;
        case KIND_HISTORY: status = MakeTable(db, &CVaultDatabase::NewHistoryTable, size, &table); break;
        case KIND_EMAIL: status = MakeTable(db, &CVaultDatabase::NewEmailTable, size, &table); break;
        case KIND_GROUP: status = MakeTable(db, &CVaultDatabase::NewGroupTable, size, &table); break;
        default: break;
    }
    // A table that came along with an error is given back. An unknown table code made none and
    // ends in the null return below.
    if (status != 0 && table) {
        (void)ReleaseTable(table);
        return nullptr;
    }
    return table;
}

// The casts are unchecked, so the table must be of this list's own kind. With no database or no
// table there is nothing to release, and the answer is DAL_NONE.
int CDalFamilyList::ReleaseTable(CVaultTable* table) {
    CVaultDatabase* db = m_pDatabase ? m_pDatabase->GetVaultDatabase() : nullptr;
    if (!db || !table) return DAL_NONE;
    switch (m_nTableCode) {
        case KIND_CONTACT: return db->ReleaseContactTable(static_cast<CVaultContactTable*>(table));
        case KIND_HISTORY: return db->ReleaseHistoryTable(static_cast<CVaultHistoryTable*>(table));
        case KIND_EMAIL: return db->ReleaseEmailTable(static_cast<CVaultEmailTable*>(table));
        case KIND_GROUP: return db->ReleaseGroupTable(static_cast<CVaultGroupTable*>(table));
        default: return DAL_BAD_DEFINITION;
    }
}

// The tableCode must match the table's real type, as the casts rely on it. A null table, an
// unknown code and a driver error all give null, so the caller does not learn the driver's status.
CVaultCursor* DalFamilyOpenCursorAt(CVaultTable* table, int tableCode, int position, int window) {
    if (!table) return nullptr;
    switch (tableCode) {
#define DAL_OPEN_AT(Kind, Name)                                                                                     \
    case Kind: {                                                                                                    \
        CVault##Name##Cursor* cursor = nullptr;                                                                     \
        if (static_cast<CVault##Name##Table*>(table)->OpenCursorAt(position, &cursor, window) != 0) return nullptr; \
        return cursor;                                                                                              \
    }
        DAL_OPEN_AT(KIND_CONTACT, Contact)
        DAL_OPEN_AT(KIND_HISTORY, History)
        DAL_OPEN_AT(KIND_EMAIL, Email)
        DAL_OPEN_AT(KIND_GROUP, Group)
#undef DAL_OPEN_AT
        default: return nullptr;
    }
}
