#pragma once
// The host's callback object as strata sees it (CDalCallback), and the
// receivers of record-list notifications (CDalListener, CDalListenerLite).
//
// CDalCallback is the driver's CVaultHost: the driver calls the first ten
// operations (their names are the driver's), strata the eleven it adds. Every
// operation has a default body; a derived host overrides what it needs.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_value.h"

class CDalDatabase;
class CDalRecord;
class CContactRecord;

class CDalCallback : public CVaultHost {
public:
    CDalCallback() = default;
    // Copies the flags word and the database.
    CDalCallback(const CDalCallback& other);
    CDalCallback& operator=(const CDalCallback& other);

    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    void SetDatabase(CDalDatabase* database) { m_pDatabase = database; }

    // --- the driver's operations ---------------------------------------------
    // The default fields of a new database's table of a record kind: vault's
    // default field lists.
    int GetDefaultFields(int kind, CVaultFieldDescList& list) override;
    // A new database inside the driver's creation: the database object writes
    // its defaults (0 without a database, which fails the creation).
    int InitializeNewDatabase() override;
    // An opened database: the database object reads its information block
    // and rebuilds itself. 1.
    int OnDatabaseOpened() override;
    // A committed definition edit: the database object reloads its
    // definitions. 1.
    int OnDefinitionsChanged() override;
    // The progress operations answer 0 (go on), ReportLocked 0 (do not retry,
    // nothing shown), ShowBroadcast does nothing and ShowMessage answers 0: the
    // driver's defaults.

    // The host's names of slots 1 to 3 and 8, calling them (an override of
    // either name's slot is what both names reach).
    int OnConvertValue(int kind, CVaultFieldDescList& list) { return GetDefaultFields(kind, list); }
    int OnNewDatabase() { return InitializeNewDatabase(); }
    int OnOpenDatabase() { return OnDatabaseOpened(); }
    int OnStep7(int lockKind, const char* holder) { return ReportLocked(lockKind, holder); }

    ~CDalCallback() override = default;

    // --- strata's operations ------------------------------------------------
    // The log-in dialogue; each answers 2 by default.
    virtual int BeginLogIn();
    virtual int PromptLogIn(CString& name, CString& password, int reason);
    virtual int EndLogIn();
    // Lets the user fill a new own contact record; 2 (declined) by default.
    virtual int EditUserRecord(CContactRecord& record, BOOL ask);
    // The current user's own contact record was written; nothing by default.
    virtual void OnMyRecordChanged(CContactRecord& record);
    // The display text of a value: its text form, then upper case for 0x10001,
    // lower case for 0x20001 and initial capitals for 0x30001. 1.
    virtual int ConvertValue(const CVaultValue& value, CString& text);
    // Completes a phone number that lacks its area code; nothing by default.
    virtual void AdjustText(CDalRecord& record, CBedrockPhone& phone);
    // Splits a full name at its first blank: the part before into part1 and the
    // rest into part2; without a blank only part2 is set, to the whole text.
    // Null parts are skipped; part3 to part5 are left alone. 1.
    virtual int SplitName(const char* text, CString* part1, CString* part2, CString* part3, CString* part4,
                          CString* part5);
    // 0 by default.
    virtual int GetNameOrder();
    // Non-zero when cleared activities are removed rather than kept; 0.
    virtual int RemoveClearedActivities();
    // Whether to go on waiting for exclusive access; 1.
    virtual int ConfirmWait();

protected:
    CDalDatabase* m_pDatabase = nullptr;
};

// Events a record list or cursor sends its listeners.
enum {
    DAL_EVENT_ROW_INSERTED = 1,
    DAL_EVENT_ROW_REMOVED = 2,
    DAL_EVENT_ROW_REMOVING = 3,
    DAL_EVENT_ROW_MOVED = 4,     // first: from in the low 16 bits, to in the high 16
    DAL_EVENT_ROWS_CHANGED = 5,  // first: first row low, last row high
    DAL_EVENT_WINDOW_NOTICE = 6,
    DAL_EVENT_PAGE_LOADED = 100,
    DAL_EVENT_SELECTION_STARTED = 101,
    DAL_EVENT_SELECTION_ENDED = 102,
};

class CDalListener {
public:
    CDalListener() = default;
    CDalListener(const CDalListener& other) : m_nContext(other.m_nContext) {}
    CDalListener& operator=(const CDalListener& other) {
        m_nContext = other.m_nContext;
        return *this;
    }
    virtual ~CDalListener() = default;

    // Calls the handler of the event (none for 101 and unknown events); 0.
    virtual int OnEvent(int event, int32_t first, int32_t second);
    virtual void OnSelectionEnded();
    virtual void OnPageLoaded(int32_t first, int32_t second);
    virtual void OnRowInserted(int32_t first, int32_t second);
    virtual void OnRowRemoving(int32_t first);
    virtual void OnRowRemoved(int32_t first, int32_t second);
    virtual void OnRowMoved(uint32_t from, uint32_t to, int32_t second);
    virtual void OnRowsChanged(uint32_t firstRow, uint32_t lastRow, int32_t second);
    virtual void OnWindowNotice(int32_t first, int32_t second);

    // While a list delivers an event it holds the list's changed word; 1
    // otherwise.
    int32_t GetContext() const { return m_nContext; }
    void SetContext(int32_t context) { m_nContext = context; }

private:
    int32_t m_nContext = 1;
};

// The minimal listener: one handler that ignores everything.
class CDalListenerLite {
public:
    CDalListenerLite() = default;
    CDalListenerLite(const CDalListenerLite& other) : m_nContext(other.m_nContext) {}
    CDalListenerLite& operator=(const CDalListenerLite& other) {
        m_nContext = other.m_nContext;
        return *this;
    }
    virtual ~CDalListenerLite() = default;
    virtual int OnEvent(int event, int32_t first, int32_t second);

    int32_t GetContext() const { return m_nContext; }
    void SetContext(int32_t context) { m_nContext = context; }

private:
    int32_t m_nContext = 1;
};
