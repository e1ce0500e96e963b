#pragma once
// Which records go out, and in which order. The scanner walks a table, all of
// them, or given records, lists and id lists; it filters each record and
// hands it to a CRecordTarget together with what belongs to it: a contact its
// notes/histories, e-mail addresses, activities and (on request) its removed
// links; an activity its attendees; a group its notes/histories and members;
// every record the own contact records of the users who own it.
#include <cstdint>
#include <memory>

#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CRecordTarget;
class CContactRecord;
class CContactList;
class CActivityRecord;
class CActivityList;
class CGroupRecord;
class CGroupList;

// The scanner's switches (SetOption index).
enum : int {
    SCAN_HISTORIES = 0,               // a primary contact or group brings its notes/histories
    SCAN_EMAILS = 1,                  // a primary contact brings its e-mail addresses
    SCAN_ACTIVITIES = 2,              // a primary contact brings its activities; ScanAll scans them too
    SCAN_OWNERS = 3,                  // every record brings its owners' own contact records
    SCAN_ONCE = 4,                    // each contact, group and activity goes once per scanner
    SCAN_LINKED_ACTIVITIES = 5,       // a primary contact's activities go at once, each with its link
    SCAN_PRIVATE = 6,                 // records that are not public go too
    SCAN_UNRESTRICTED_LISTS = 7,      // with SCAN_PRIVATE, table lists are made without the private filter
    SCAN_SKIP_CLEARED = 8,            // activities marked cleared (field 41) are passed over
    SCAN_DEFER_SHARED_HISTORIES = 9,  // notes/histories of both a contact and a group wait for FlushPending
    SCAN_REMOVED_LINKS = 10,          // a primary contact brings the links the log shows removed
    SCAN_OWN_ACTIVITIES = 11,         // only activities scheduled for the logged-in user
    SCAN_OPTION_COUNT = 12,
};

class CChangeScanner {
public:
    explicit CChangeScanner(CDalDatabase& database);
    CChangeScanner(CDalDatabase& database, CRecordTarget* target);
    ~CChangeScanner();
    // A copy, and a handle assigned another, share that handle's state: its
    // target, options and what it has sent so far. The state assigned over
    // goes with its last handle.
    CChangeScanner(const CChangeScanner& other);
    CChangeScanner& operator=(const CChangeScanner& other);

    // Null makes every send a no-op that succeeds.
    void SetTarget(CRecordTarget* target);
    // Indexes outside 0 to 11 are ignored.
    void SetOption(int index, int value);
    int GetOption(int index) const;
    // The title of the processing dialogs, "$r" standing for the table's
    // plural name; empty gives "Processing $r".
    void SetProgressText(const char* text);
    // Per primary contact or group; -1 sends all.
    void SetHistoryLimit(int count);
    void SetActivityLimit(int count);
    // A record of the kind goes only when the later of its edit stamp and
    // field 4 lies within since..until (0: that end is open).
    void SetSince(int kind, uint32_t stamp);
    void SetUntil(int kind, uint32_t stamp);

    // Whole tables; each answers 1 however its walk ended (ScanKind 0 for a
    // kind other than the five).
    int ScanContacts();
    int ScanGroups(int primary);
    int ScanActivities(int primary);
    int ScanHistories();
    int ScanEmails();
    int ScanKind(int kind);
    int ScanAll();
    int ScanUserRecords();

    // Given records: 0 when the target refused the record (or its link), and
    // for contacts and groups on a set cancel word; else 1, also for a record
    // the filter passed over. The by-id forms answer 1 for an unknown id; the
    // list and id-list forms answer 1 however their walk ended.
    int SendContact(CContactRecord& record);
    int SendContactById(const CVaultId& id);
    int SendContactList(CContactList& list);
    int SendContactIds(const CVaultIdArray& ids);
    int SendActivity(CActivityRecord& record, int primary);
    int SendActivityById(const CVaultId& id, int primary);
    int SendActivityList(CActivityList& list, int primary);
    int SendActivityIds(const CVaultIdArray& ids, int primary);
    int SendGroup(CGroupRecord& record, int primary);
    int SendGroupById(const CVaultId& id, int primary);
    int SendGroupList(CGroupList& list, int primary);
    int SendGroupIds(const CVaultIdArray& ids, int primary);
    // Hands over the deferred activities, then the deferred notes/histories.
    int FlushPending();

    struct State;

private:
    std::shared_ptr<State> m_pState;
};

// The name the send runs use for the scanner.
using CExchangeSender = CChangeScanner;
