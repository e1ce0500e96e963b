// The main job: the whole host script through strata on a fresh folder. Every
// step is told; a failed one is counted and the host shows its message.
#include <unistd.h>

#include <filesystem>
#include <map>

#include "host_commands.h"
#include "host_session.h"

namespace host {

namespace {

// Shared by Step and Check and never set back, so the closing line and the exit code of Demo cover
// both kinds of failure.
int failures = 0;

// Compares a status with the expected one, which need not be 0: CanOpen after the create is
// expected to answer 1. The result is returned so that the caller can stop where later steps
// depend on this one.
bool Step(Session& s, const std::string& what, int status, int expected = 0) {
    const bool ok = status == expected;
    std::printf("  %-56s %s (status %d)\n", what.c_str(), ok ? "ok" : "FAILED", status);
    // Flushed before a failure is explained, so that the step's line comes out ahead of its
    // message even when stdout is buffered.
    std::fflush(stdout);
    if (!ok) {
        ++failures;
        // A 0 can be the wrong answer too, as when a copy that should be refused succeeds; there
        // is no error in it to explain, so DAL_ERROR stands in.
        s.Explain(status != 0 ? status : DAL_ERROR);
    }
    s.Mark();
    return ok;
}

// For conditions on the results of a step. There is no status to explain here, so the message is
// written directly, with the text of the check.
bool Check(Session& s, const std::string& what, bool ok) {
    std::printf("  %-56s %s\n", what.c_str(), ok ? "ok" : "FAILED");
    std::fflush(stdout);
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "standin_host: message: the check \"%s\" did not hold\n", what.c_str());
    }
    s.Mark();
    return ok;
}

// Joins one text member of the rows, so that contents and order are compared in a single string.
// Empty values keep their place: "", "A", "B" give ",A,B".
template <class Row>
std::string Join(const std::vector<Row>& rows, std::string Row::*member) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) out += (i == 0 ? "" : ",") + rows[i].*member;
    return out;
}

void PrintRows(const std::vector<ContactRow>& rows) {
    for (const ContactRow& r : rows)
        std::printf("      %s  %-12s %-8s %-5s %s\n", r.id.c_str(), Shown(r.company).c_str(), Shown(r.last).c_str(),
                    Shown(r.first).c_str(), Shown(r.city).c_str());
}

// The contact part of the script; ids by company.
void Contacts(Session& s, std::map<std::string, std::string>& ids) {
    struct Person {
        const char *company, *last, *first, *city;
    };
    // Deliberately out of company order: Zeta Tools is added first and must be listed last, so a
    // list that came back in the order of adding would fail the check below.
    const Person people[] = {
        {"Zeta Tools", "Adams", "Ann", "Berlin"}, {"Acme Corp", "Brown", "Bob", "Boston"},
        {"Mango Ltd", "Clark", "Cid", "Bergen"},  {"Delta Air", "Davis", "Dee", "Denver"},
        {"Kilo Works", "Evans", "Eve", "Essen"},
    };
    for (const Person& p : people) {
        std::string id;
        Step(s, std::string("Add contact ") + p.company,
             s.AddContact({{FLD_CONTACT_COMPANY, p.company},
                           {FLD_CONTACT_LNAME, p.last},
                           {FLD_CONTACT_FNAME, p.first},
                           {FLD_CONTACT_CITY, p.city}},
                          id));
        // Stored even after a failed step, with whatever AddContact left in `id`; the steps that
        // use it then report failures of their own.
        ids[p.company] = id;
    }
    std::vector<ContactRow> rows;
    Step(s, "List sorted by company, paged by 4", s.ListContacts("company", 0, "", rows));
    PrintRows(rows);
    // The user's own contact has no company and sorts first.
    Check(s, "  six contacts in company order",
          Join(rows, &ContactRow::company) == ",Acme Corp,Delta Air,Kilo Works,Mango Ltd,Zeta Tools");
    // Berlin and Bergen begin with "Ber", Boston does not, so Acme Corp stays out until its city
    // is edited.
    Step(s, "List by city, city beginning with \"Ber\"", s.ListContacts("city", FLD_CONTACT_CITY, "Ber", rows));
    PrintRows(rows);
    Check(s, "  Bergen then Berlin", Join(rows, &ContactRow::company) == "Mango Ltd,Zeta Tools");
    Step(s, "Edit Acme Corp: city Bern", s.EditContact(ids["Acme Corp"], {{FLD_CONTACT_CITY, "Bern"}}));
    Step(s, "List by city beginning with \"Ber\" again", s.ListContacts("city", FLD_CONTACT_CITY, "Ber", rows));
    // Acme Corp now matches and comes last, since "Bergen" < "Berlin" < "Bern" differ at the
    // fourth letter: g, l, n.
    Check(s, "  Bergen, Berlin, Bern", Join(rows, &ContactRow::company) == "Mango Ltd,Zeta Tools,Acme Corp");
    std::string name;
    Step(s, "Full name of Acme Corp", s.ContactName(ids["Acme Corp"], name));
    Check(s, "  \"Bob Brown\", made of its first and last name", name == "Bob Brown");
}

}  // namespace

int Demo(const Options& options, const Args& a) {
    // `folder` is what the database paths are built from, `shown` is what the file system calls
    // and the messages use; for a folder made here they are the same.
    std::string folder = a.at(0);
    std::string shown = a.shown(0);
    bool madeFolder = false;
    if (folder.empty()) {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/standin-host-XXXXXX";
        if (!mkdtemp(tmpl)) return std::perror("mkdtemp"), 1;
        folder = shown = tmpl;
        // Marks the folder as the run's own: one named by the user is never removed, and the made
        // one goes only when the script reaches its end.
        madeFolder = true;
    }
    std::error_code ec;
    std::filesystem::create_directories(shown, ec);
    if (ec) return Refuse("cannot make the folder " + shown + ": " + ec.message());
    std::printf("standin_host: end-to-end run through strata in %s\n", shown.c_str());

    Session s(options.yes, options.verbose);
    if (s.FindDriver() != 0) return 1;
    {
        const CDalDriver& d = *s.Driver();
        int first = 0, second = 0;
        d.GetCapacity(first, second);
        std::printf("  driver %s %s from the driver list, interface version %d, capacity %d/%d, files *.%s: %s\n",
                    static_cast<const char*>(d.GetInternalName()), static_cast<const char*>(d.GetFileVersionText()),
                    d.GetInterfaceVersion(), first, second, Shown(d.GetExtension().GetString()).c_str(),
                    Shown(d.GetDescription().GetString()).c_str());
    }
    const std::string path = Session::PathIn(folder);
    const std::string copyPath = folder + "/copy.ddf";
    s.Mark();
    {
        // The probe lives in a block of its own, so it is gone before the session creates the
        // database at the same path.
        CDalDriver probe(*s.Driver());
        Step(s, "CanOpenDB before create answers 0", probe.CanOpen(CBedrockPath(path.c_str())), 0);
    }
    // Without a database none of the later steps can work, so a failure here ends the run, as it
    // does at the login below; other failed steps are counted and the script goes on.
    if (!Step(s, "Create with its administrator and the log on", s.Create(folder, "Demo User", options.password)))
        return 1;
    std::vector<UserRow> users;
    Step(s, "Users of the new database", s.ListUsers(users));
    Check(s, "  Demo User, admin, logged in, with an own record",
          users.size() == 1 && users[0].name == "Demo User" && users[0].level == SECLEVEL_ADMIN && users[0].loggedIn &&
              users[0].ownRecord == s.CurrentUserId());
    Step(s, "Close", s.Close());
    {
        CDalDriver probe(*s.Driver());
        Step(s, "CanOpenDB after create answers 1", probe.CanOpen(CBedrockPath(path.c_str())), 1);
    }
    // Logs in with the name in lower case; the check after it expects the spelling given at the
    // create, so it shows that the stored name is reported and not the typed one.
    if (!Step(s, "Open and log in as \"demo user\"", s.Open(folder, "demo user", options.password))) return 1;
    Check(s, "  logged in as Demo User", s.CurrentUser() == "Demo User");

    std::map<std::string, std::string> ids;
    Contacts(s, ids);
    const std::string acme = ids["Acme Corp"];

    std::string noteId, activityId, mailId, secondMail, groupId;
    Step(s, "Note linked to Acme Corp", s.AddNote(acme, "Called about the order", noteId));
    std::vector<NoteRow> notes;
    Step(s, "Notes of Acme Corp", s.ListNotes(acme, notes));
    Check(s, "  the one note", notes.size() == 1 && notes[0].id == noteId && notes[0].text == "Called about the order");

    Step(s, "E-mail address of Acme Corp, primary", s.AddEmail(acme, "bob@acme.example", "Internet", true, mailId));
    Step(s, "A second address", s.AddEmail(acme, "orders@acme.example", "Internet", false, secondMail));
    std::vector<EmailRow> mails;
    Step(s, "Addresses of Acme Corp", s.ListEmail(acme, mails));
    Check(
        s, "  two, the first primary",
        mails.size() == 2 && mails[0].address == "bob@acme.example" && mails[0].primary == 1 && mails[1].primary == 0);
    std::string primary;
    Step(s, "Acme Corp's primary address through the contact", s.PrimaryEmail(acme, primary));
    Check(s, "  bob@acme.example", primary == "bob@acme.example");

    Step(s, "Group Customers", s.AddGroup("Customers", groupId));
    Step(s, "Acme Corp joins it", s.SetMember(groupId, acme, true));
    Step(s, "Delta Air joins it", s.SetMember(groupId, ids["Delta Air"], true));
    std::vector<ContactRow> members;
    Step(s, "Members of Customers", s.ListMembers(groupId, members));
    Check(s, "  Acme Corp and Delta Air", Join(members, &ContactRow::company) == "Acme Corp,Delta Air");
    // Leaves Acme Corp as the sole member, which the member count of 1 below relies on, as does
    // the empty group after Acme Corp is deleted.
    Step(s, "Delta Air leaves it", s.SetMember(groupId, ids["Delta Air"], false));
    std::vector<GroupRow> groups;
    Step(s, "Groups of Acme Corp", s.ListGroups(acme, groups));
    Check(s, "  Customers, one member", groups.size() == 1 && groups[0].name == "Customers" && groups[0].members == 1);

    const CBedrockDateTime start(2027, 3, 1, 10, 0, 0), alarm(2027, 3, 1, 9, 45, 0);
    Step(s, "Activity linked to Acme Corp, alarm 09:45", s.AddActivity(acme, "Visit", start, &alarm, activityId));
    std::vector<ActivityRow> activities;
    Step(s, "Activities of Acme Corp", s.ListActivities(acme, activities));
    Check(s, "  the visit at 2027-03-01 10:00",
          activities.size() == 1 && activities[0].id == activityId && activities[0].start == "2027-03-01 10:00");
    std::vector<AlarmRow> alarms;
    // The visit's alarm at 09:45 lies before this limit. The row's time is compared with 10:00,
    // the start of the activity, not with the time of the alarm.
    Step(s, "Alarms of the user until the end of 2027", s.LoadAlarms(CBedrockDateTime(2027, 12, 31, 0, 0, 0), alarms));
    Check(s, "  one, for the visit at 10:00, the user's",
          alarms.size() == 1 && alarms[0].when == "2027-03-01 10:00" && alarms[0].user == s.CurrentUserId());
    // The same alarm is not due at this limit: 09:45 is later than 09:00, so the list must come
    // back empty.
    Step(s, "Alarms until 09:00 that day", s.LoadAlarms(CBedrockDateTime(2027, 3, 1, 9, 0, 0), alarms));
    Check(s, "  none due yet", alarms.empty());

    // The new user brings a contact record of its own, which is why the list by last name further
    // down ends with two rows named User.
    Step(s, "A second user, standard", s.AddUser("Second User", "", SECLEVEL_STANDARD));
    Step(s, "Users", s.ListUsers(users));
    // The two flags differ exactly when one user is logged in and the other is not, whichever way
    // the list is ordered.
    Check(s, "  two users, only Demo User logged in", users.size() == 2 && (users[0].loggedIn != users[1].loggedIn));

    // The ids gathered so far are now used the other way round: each record that hung on this
    // contact must no longer be found.
    Step(s, "Delete Acme Corp", s.DeleteContact(acme));
    Check(s, "  its note went with it", !s.RecordExists(KIND_HISTORY, noteId));
    Check(s, "  its addresses went with it",
          !s.RecordExists(KIND_EMAIL, mailId) && !s.RecordExists(KIND_EMAIL, secondMail));
    Check(s, "  its activity, linked to it alone, went too", !s.RecordExists(KIND_ACTIVITY, activityId));
    Step(s, "Members of Customers", s.ListMembers(groupId, members));
    Check(s, "  none left", members.empty());
    std::vector<ContactRow> rows;
    Step(s, "List sorted by last name", s.ListContacts("last", 0, "", rows));
    PrintRows(rows);
    // Five companies less the deleted one leave Adams, Clark, Davis and Evans at 0 to 3, then the
    // two users' records at 4 and 5.
    Check(s, "  four companies and the two users' own records",
          rows.size() == 6 && rows[0].last == "Adams" && rows[3].last == "Evans" && rows[4].last == "User" &&
              rows[5].last == "User");

    std::vector<ChangeRow> changes;
    Step(s, "The change log", s.ReadChanges(changes));
    int deleted = 0;
    // Each comparison adds 1 or 0. Both code and record must match, so deletions of the linked
    // records are not counted, and the check wants exactly one.
    for (const ChangeRow& c : changes) deleted += c.code == 10 + DAL_LOG_DELETED && c.record == acme;
    std::printf("    %d entries\n", static_cast<int>(changes.size()));
    Check(s, "  entries for the changes, the last contact deletion Acme Corp's", !changes.empty() && deleted == 1);
    Step(s, "PollChanges", s.Poll());
    std::printf("  host saw %d calls, %d messages\n", static_cast<int>(s.Host().Log().Calls().size()),
                s.Host().CountMessages());
    Step(s, "Close", s.Close());

    {
        // Runs after the Close above, so the driver's file operations meet a database that this
        // session no longer holds open.
        CDalDriver copier(*s.Driver());
        const CBedrockPath from(path.c_str()), to(copyPath.c_str());
        Step(s, "CopyDB to a new name", copier.Copy(from, to) ? 0 : DAL_ERROR);
        // The copy from the step before is still there, so this one must fail; DAL_ERROR is the
        // expected status and makes the refusal count as ok.
        Step(s, "CopyDB onto an existing database is refused", copier.Copy(from, to) ? 0 : DAL_ERROR, DAL_ERROR);
        Step(s, "RemoveDB of the copy", copier.Remove(to) ? 0 : DAL_ERROR);
        Step(s, "CanOpenDB of the removed copy answers 0", copier.CanOpen(to), 0);
    }

    // Reuses `ec` so that a failed removal neither throws nor changes the result of the run.
    if (madeFolder) std::filesystem::remove_all(shown, ec);
    std::printf("standin_host: %s\n", failures == 0 ? "all steps ok" : "some steps FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace host
