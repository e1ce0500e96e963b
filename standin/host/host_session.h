#pragma once
// One database as the host holds it through strata: the driver found in the
// driver list, the database object created or opened with a log-in, and the
// host's operations on contacts, notes, groups, e-mail addresses, activities,
// alarms and users, each answering strata's status (0 done).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_callback.h"
#include "host_text.h"
#include "strata/strata.h"

namespace host {

struct ContactRow {
    std::string id, company, last, first, city;
    std::vector<std::string> fields;  // the texts of the fields a list asked for
};
struct NoteRow {
    std::string id, when, text;
};
struct GroupRow {
    std::string id, name;
    int members = 0;
};
struct EmailRow {
    std::string id, address, carrier;
    int primary = 0;
};
struct ActivityRow {
    std::string id, start, regarding;
};
struct AlarmRow {
    std::string rings, start, regarding;
    std::string contact;  // the name of the activity's first contact
    std::string user;     // the id of the user the alarm is for
};
struct UserRow {
    std::string name, ownRecord;
    int level = 0;
    bool loggedIn = false;
};
struct ChangeRow {
    int code = 0;
    std::string record;
    int32_t field = 0;  // of a field-change entry
};

class Session {
public:
    Session(bool yes, bool verbose);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    static std::string PathIn(const std::string& folder) { return folder + "/contacts.ddf"; }

    // The driver of the database files from strata's driver list; -3 (with a
    // message) when the list has none.
    int FindDriver();
    // A new database in the folder with the user as its administrator (whose
    // own contact record has the user's name), the change log switched on.
    int Create(const std::string& folder, const std::string& user, const std::string& password);
    // Opens the database and logs the user in.
    int Open(const std::string& folder, const std::string& user, const std::string& password);
    int Close();
    bool IsOpen() const { return db_ && db_->IsOpen(); }

    // After a failed step: the message the host was shown for it (strata's
    // text of the status when nothing was shown during the step), or the
    // host's own words for the status. Mark starts a step, letting what the
    // last one showed reach the terminal.
    void Mark() {
        host_.FlushHeld();
        mark_ = host_.CountMessages();
    }
    std::string Explain(int status);

    // --- contacts -------------------------------------------------------------
    int AddContact(const Fields& fields, std::string& id);
    int EditContact(const std::string& id, const Fields& fields);
    int DeleteContact(const std::string& id);
    // 0 when the contact exists, DAL_NO_RECORD when not.
    int ContactExists(const std::string& id);
    // The contacts in the sort's order (those whose field begins with the
    // prefix when a filter field is given), read page by page.
    int ListContacts(const std::string& sort, int32_t filterField, const std::string& prefix,
                     std::vector<ContactRow>& rows, int pageSize = 4, const std::vector<int32_t>& fields = {});
    // A contact field by its word (as add and list take them) or by the
    // table's field name; 0 when the contacts have no such field.
    int32_t ContactFieldId(const std::string& name) const;
    int ContactName(const std::string& id, std::string& name);

    // --- notes, groups, e-mail addresses, activities, alarms ------------------
    int AddNote(const std::string& contactId, const std::string& text, std::string& id);
    int ListNotes(const std::string& contactId, std::vector<NoteRow>& rows);
    int AddGroup(const std::string& name, std::string& id);
    // join: make the contact a member; else take it out.
    int SetMember(const std::string& groupId, const std::string& contactId, bool join);
    // Every group, or the contact's groups.
    int ListGroups(const std::string& contactId, std::vector<GroupRow>& rows);
    int ListMembers(const std::string& groupId, std::vector<ContactRow>& rows);
    int AddEmail(const std::string& contactId, const std::string& address, const std::string& carrier, bool primary,
                 std::string& id);
    int ListEmail(const std::string& contactId, std::vector<EmailRow>& rows);
    int PrimaryEmail(const std::string& contactId, std::string& address);
    // An activity of an hour linked to the contact, scheduled for the current
    // user; with an alarm time, its alarm on.
    int AddActivity(const std::string& contactId, const std::string& regarding, const CBedrockDateTime& start,
                    const CBedrockDateTime* alarm, std::string& id);
    int ListActivities(const std::string& contactId, std::vector<ActivityRow>& rows);
    int LoadAlarms(const CBedrockDateTime& limit, std::vector<AlarmRow>& alarms);
    bool RecordExists(int kind, const std::string& id);

    // --- users ----------------------------------------------------------------
    // A user who may log in here, with an own contact record of the name.
    int AddUser(const std::string& name, const std::string& password, int level);
    int RemoveUser(const std::string& name);
    int ListUsers(std::vector<UserRow>& rows);
    std::string CurrentUser() const;
    // Whether the logged-in user may change the list of users.
    bool IsAdministrator() const;
    std::string CurrentUserId() const;

    // --- the change log -------------------------------------------------------
    int ReadChanges(std::vector<ChangeRow>& rows);
    int Poll() { return db_->PollChanges(0); }

    const CDalDriver* Driver() const { return driver_.get(); }
    CDalDatabase* Db() const { return db_.get(); }
    HostCallback& Host() { return host_; }

private:
    int ReadContactRows(CDalRecordList& list, std::vector<ContactRow>& rows, const std::vector<int32_t>& fields = {});

    HostCallback host_;
    std::unique_ptr<CDalDriver> driver_;
    std::unique_ptr<CDalDatabase> db_;
    bool yes_;
    int mark_ = 0;
};

// A record's field as trimmed text; empty when it cannot be read.
std::string TextOf(CDalRecord& record, int32_t field);
// Saves the edit when every step went well, else gives it up; the status.
int Finish(CDalRecord& record, int status);
// Every record of the list's selection (refreshed first), page by page:
// each move shows the rows the last page did not. The walk's status.
int WalkList(CDalRecordList& list, const std::function<void(CDalRecord&)>& visit);
// Reads the contact or group whose related records a list shows: 0 or the
// read's status; a record that is not there has none (found := false, 0).
int ReadOwner(CDalRecord& record, const std::string& id, bool& found);

// What a failure status means to the user when strata has no text for it.
const char* StatusText(int status);
// The status's name ("DAL_NO_PRIVILEGE"); empty for a number without one.
const char* StatusName(int status);
// "(status -76 DAL_NO_PRIVILEGE)".
std::string StatusShown(int status);

}  // namespace host
