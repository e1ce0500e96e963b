// The main job: the whole host script through strata on a fresh folder. Every
// step is told; a failed one is counted and the host shows its message.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "host_calendar.h"
#include "host_commands.h"
#include "host_diagnostics.h"
#include "host_desktop_commands.h"
#include "host_exchange.h"
#include "host_session.h"
#include "win32/ui_script.h"

namespace host {

namespace {

// Shared by Step and Check, increased by the result of DesktopDemo, and read at the end of Demo to
// choose the closing line and the exit code.
int failures = 0;

// The status must equal the expected value, which need not be 0: a probe that should answer 1
// fails when it answers 0. A negative expected value stands for a refusal, so getting it counts as
// a pass.
bool Step(Session& s, const std::string& what, int status, int expected = 0) {
    const bool ok = status == expected;
    // A refusal the run asks for reads as one.
    const char* verdict = !ok ? "FAILED" : expected < 0 ? "refused, as it should be" : "ok";
    std::printf("  %-56s %s %s\n", what.c_str(), verdict, StatusShown(status).c_str());
    // Flushed at once so that the line comes out before a message written to stderr for the same
    // step.
    std::fflush(stdout);
    if (!ok) {
        ++failures;
        // A step can fail with status 0 when another value was expected; 0 would explain nothing,
        // so DAL_ERROR is explained instead.
        std::fprintf(stderr, "standin_host: message: %s\n", s.Explain(status != 0 ? status : DAL_ERROR).c_str());
    } else if (expected < 0) {
        (void)s.Host().TakeHeld();  // the message of a refusal the run asked for
    }
    s.Mark();
    return ok;
}

// For conditions that have no status of their own. The label stands in for the host's explanation,
// and the session is needed only for the mark.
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

// Puts one member of each row into a single string, so that a check can compare content and order
// at once. An empty first value still gets its comma after it: "", "Acme Corp" gives ",Acme Corp".
// Values holding commas are not quoted.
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
    // The companies stand in neither company nor city order, so rows coming back in the order they
    // were added would fail the checks below. Two cities, Berlin and Bergen, begin with "Ber";
    // Boston does not.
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
        // AddContact leaves id empty when it fails, so a company that could not be added has an
        // empty id here and the later steps that use it work on that.
        ids[p.company] = id;
    }
    std::vector<ContactRow> rows;
    // Six rows at four to a page make the walk go past the first page.
    Step(s, "List sorted by company, paged by 4", s.ListContacts("company", 0, "", rows));
    PrintRows(rows);
    // The user's own contact has no company and sorts first.
    Check(s, "  six contacts in company order",
          Join(rows, &ContactRow::company) == ",Acme Corp,Delta Air,Kilo Works,Mango Ltd,Zeta Tools");
    // Bergen sorts before Berlin, so Mango Ltd comes ahead of Zeta Tools although it was added
    // later.
    Step(s, "List by city, city beginning with \"Ber\"", s.ListContacts("city", FLD_CONTACT_CITY, "Ber", rows));
    PrintRows(rows);
    Check(s, "  Bergen then Berlin", Join(rows, &ContactRow::company) == "Mango Ltd,Zeta Tools");
    // Bern also begins with "Ber" and sorts after Berlin, so the next list must gain Acme Corp as
    // its last row. That shows both the filter and the sort working on the edited value.
    Step(s, "Edit Acme Corp: city Bern", s.EditContact(ids["Acme Corp"], {{FLD_CONTACT_CITY, "Bern"}}));
    Step(s, "List by city beginning with \"Ber\" again", s.ListContacts("city", FLD_CONTACT_CITY, "Ber", rows));
    Check(s, "  Bergen, Berlin, Bern", Join(rows, &ContactRow::company) == "Mango Ltd,Zeta Tools,Acme Corp");
    std::string name;
    // The script never writes FLD_CONTACT_NAME itself; it set only the first and last names.
    Step(s, "Full name of Acme Corp", s.ContactName(ids["Acme Corp"], name));
    Check(s, "  \"Bob Brown\", made of its first and last name", name == "Bob Brown");
}

// Tells an exchange run as a step that must return 0. On failure the run's own message follows the
// host's explanation, and the summary is printed in either case.
bool Run(Session& s, const std::string& what, const RunResult& run) {
    const bool ok = Step(s, what, run.status);
    if (!ok) std::fprintf(stderr, "standin_host: message: %s\n", run.message.c_str());
    // The summary as the history entry holds it, one line under the step.
    std::string line;
    // Runs one turn past the end so that a last line without a newline is printed too. Empty lines
    // are dropped: "a\n\nb" prints a and b.
    for (size_t i = 0; i <= run.summary.size(); ++i) {
        if (i < run.summary.size() && run.summary[i] != '\n') {
            line += run.summary[i];
            continue;
        }
        if (!line.empty()) std::printf("      %s\n", Shown(line).c_str());
        line.clear();
    }
    return ok;
}

// Whether both databases hold the same records; the first lines that differ
// are shown.
bool SameRecords(Session& a, Session& b, const std::string& what) {
    std::vector<std::string> inA, inB;
    Step(a, "  records of the first database", DumpRecords(a, inA));
    Step(b, "  records of the second database", DumpRecords(b, inB));
    // The dumps are compared as whole lists, so order counts: the same lines in another order do
    // not pass, and then no differing line is shown below.
    const bool same = inA == inB;
    if (!same) {
        int shown = 0;
        for (const std::string& line : inA)
            if (std::find(inB.begin(), inB.end(), line) == inB.end() && shown++ < 5)
                std::fprintf(stderr, "standin_host: only in the first: %s\n", Shown(line).c_str());
        for (const std::string& line : inB)
            if (std::find(inA.begin(), inA.end(), line) == inA.end() && shown++ < 10)
                std::fprintf(stderr, "standin_host: only in the second: %s\n", Shown(line).c_str());
    }
    std::printf("    %d records in each\n", static_cast<int>(inA.size()));
    // Two empty dumps are equal as well, so at least one record is required before the check can
    // hold.
    return Check(a, what, same && !inA.empty());
}

// Looks for a part anywhere inside a line, so a check can name a few neighbouring fields, such as
// "Mango Ltd|Clarke|", without knowing the rest of the record.
bool Holds(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The second part of the script: a second database kept in step with the
// first through packet files, edited on both sides in between; then a
// delimited-text file imported and the contacts exported.
void Exchange(const Options& options, const std::string& folder) {
    const std::string second = folder + "/second";
    std::error_code ec;
    std::filesystem::create_directories(second, ec);
    Session a(options.yes, options.verbose), b(options.yes, options.verbose);
    // Demo has closed its own session on this database before it calls here. Each of the two
    // openings ends the part when it fails, since the steps below need both databases.
    if (!Step(a, "Open the first database again", a.Open(folder, "Demo User", options.password))) return;
    if (!Step(b, "Create a second database for the branch office", b.Create(second, "Branch User", ""))) return;
    // These are only the beginnings of the packet names; each send adds its round, as in
    // to-branch-1.syn. toB carries packets from the first to the second, toA the other way.
    const std::string toB = folder + "/to-branch-", toA = folder + "/to-head-";

    // The partner must exist before the first can send to it by name. The second needs no such
    // step, as its partner is named when it receives the first packet; the later receives pass an
    // empty name.
    Run(a, "First: a partner for the branch office", SyncSetup(a, "Branch Office"));
    Run(a, "First sends its initial packet", SyncSend(a, "Branch Office", toB + "1.syn"));
    Run(b, "Second receives it from a new partner", SyncReceive(b, toB + "1.syn", "Head Office", false));
    std::vector<std::string> lines;
    Step(b, "  records of the second database", DumpRecords(b, lines));
    Check(b, "  the second holds Zeta Tools and the group Customers",
          Holds(lines, "Zeta Tools|Adams|Ann|Berlin") && Holds(lines, " Customers members"));
    Run(b, "Second sends its initial packet back", SyncSend(b, "Head Office", toA + "1.syn"));
    Run(a, "First receives it", SyncReceive(a, toA + "1.syn", "", false));
    SameRecords(a, b, "  both hold the same records");

    // Edits on both sides between two rounds. Change stamps are whole
    // seconds, and an edit of the same second as the copy it changes would
    // not be newer than it: the users edit later.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(1000 - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              std::chrono::system_clock::now().time_since_epoch())
                                                              .count() %
                                                          1000)));
    // The ids are read from the first database but serve for edits in the second too, which works
    // only if the exchanged copies keep their ids. The users' own contacts have no company and so
    // share the empty key, where the last one read stays.
    std::map<std::string, std::string> ids;
    std::vector<ContactRow> rows;
    Step(a, "First lists its contacts", a.ListContacts("company", 0, "", rows));
    for (const ContactRow& r : rows) ids[r.company] = r.id;
    std::string nova, mail, note, group, activity;
    // The two sides edit different contacts in this round: Zeta Tools and Delta Air here, Mango
    // Ltd and Kilo Works there, besides the new Nova Labs. No contact is changed on both sides, so
    // the round does not try out a conflict.
    Step(a, "First: Zeta Tools moves to Hamburg", a.EditContact(ids["Zeta Tools"], {{FLD_CONTACT_CITY, "Hamburg"}}));
    Step(a, "First: a note on Delta Air", a.AddNote(ids["Delta Air"], "Asked for a quote", note));
    Step(b, "Second: Mango Ltd gets the last name Clarke",
         b.EditContact(ids["Mango Ltd"], {{FLD_CONTACT_LNAME, "Clarke"}}));
    Step(b, "Second: a new contact Nova Labs", b.AddContact({{FLD_CONTACT_COMPANY, "Nova Labs"}}, nova));
    Step(b, "Second: its e-mail address", b.AddEmail(nova, "info@nova.example", "Internet", true, mail));
    Step(b, "Second: a group Partners with Nova Labs and Kilo Works", b.AddGroup("Partners", group));
    Step(b, "  Nova Labs joins", b.SetMember(group, nova, true));
    Step(b, "  Kilo Works joins", b.SetMember(group, ids["Kilo Works"], true));
    const CBedrockDateTime start(2027, 4, 2, 14, 0, 0);
    // The null pointer leaves out the alarm, where the visit in Demo passes one.
    Step(b, "Second: a meeting with Nova Labs", b.AddActivity(nova, "Kick-off", start, nullptr, activity));

    // The first sends before it receives, so this packet cannot hold the second's edits; those
    // come back with the packet the second sends after receiving. Only after both directions can
    // the two dumps match.
    Run(a, "First sends its changes", SyncSend(a, "Branch Office", toB + "2.syn"));
    Run(b, "Second receives them", SyncReceive(b, toB + "2.syn", "", false));
    Run(b, "Second sends its changes", SyncSend(b, "Head Office", toA + "2.syn"));
    Run(a, "First receives them", SyncReceive(a, toA + "2.syn", "", false));
    SameRecords(a, b, "  both hold the same records again");
    Step(a, "  records of the first database", DumpRecords(a, lines));
    Check(a, "  with the edits of both sides",
          Holds(lines, "Zeta Tools|Adams|Ann|Hamburg") && Holds(lines, "Mango Ltd|Clarke|") &&
              Holds(lines, "Nova Labs") && Holds(lines, "Asked for a quote") && Holds(lines, "info@nova.example") &&
              Holds(lines, " Partners members") && Holds(lines, "Kick-off"));
    Run(a, "First sends again: what it received goes back once", SyncSend(a, "Branch Office", toB + "3.syn"));
    Run(b, "Second receives it", SyncReceive(b, toB + "3.syn", "", false));
    // Called directly and not through Run, which would count the refusal as a failure. The check
    // passes on any status other than 0 and shows the refusal's message in its label.
    const RunResult again = SyncReceive(b, toB + "3.syn", "", false);
    Check(b, "The same packet again is refused: \"" + again.message + "\"", again.status != 0);
    // The import and export below work on the first database alone, so the second can go now.
    Step(b, "Close the second database", b.Close());

    // A small file of contacts through the delimited-text import filter.
    const std::string csv = folder + "/people.csv", exported = folder + "/contacts.csv";
    // The rows cover a quoted comma in "Quill, Ltd" and an empty last column: three contacts come
    // in, but only two have an address. Binary mode keeps the line ends exactly as written.
    if (FILE* f = std::fopen(csv.c_str(), "wb")) {
        std::fputs(
            "Company,Last Name,First Name,City,E-mail\r\n"
            "Orbit Inc,Fischer,Fay,Graz,fay@orbit.example\r\n"
            "Pine & Co,Garcia,Gil,Porto,gil@pine.example\r\n"
            "\"Quill, Ltd\",Hill,Hal,Quito,\r\n",
            f);
        std::fclose(f);
    }
    // The file's first line names its columns (the e-mail column by the name
    // the host shows): the user says so, and the line is no record.
    ImportOptions names;
    names.namesInFirstLine = true;
    Run(a, "Import people.csv through the text filter, its first line the names", Import(a, csv, {}, names));
    Step(a, "  records of the first database", DumpRecords(a, lines));
    Check(a, "  three new contacts, two with their address",
          Holds(lines, "Orbit Inc|Fischer|Fay|Graz") && Holds(lines, "Quill, Ltd|Hill|Hal|Quito") &&
              Holds(lines, "fay@orbit.example") && Holds(lines, "gil@pine.example"));
    Run(a, "Export the contacts to contacts.csv", Export(a, exported, {"Company", "Last Name", "First Name", "City"}));
    std::string text;
    // Read as raw bytes so that the mark at the start and the CR LF line ends can be compared.
    if (FILE* f = std::fopen(exported.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    // A search backwards from position 0 can match only at the very start, so it tests the prefix.
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
    // and the C of Company is one.
    Check(a, "  UTF-8: the mark, a header line and the contacts, the comma quoted",
          text.rfind("\xEF\xBB\xBF"
                     "Company,Last Name,First Name,City\r\n",
                     0) == 0 &&
              text.find("\"Quill, Ltd\",Hill,Hal,Quito\r\n") != std::string::npos &&
              text.find("Zeta Tools,Adams,Ann,Hamburg\r\n") != std::string::npos);
    Step(a, "Close the first database", a.Close());
}

}  // namespace

// Runs the parts in order: driver, creation, contacts and what is linked to them, deletion, file
// operations, then Exchange and DesktopDemo. A failed step is mostly counted and passed over; only
// a missing driver or a database that cannot be created or opened ends the run early. The result
// is 0 only when nothing failed.
int Demo(const Options& options, const Args& a) {
    std::string folder = a.at(0);
    std::string shown = a.shown(0);
    bool madeFolder = false;
    std::error_code ec;
    if (folder.empty()) {
        // An empty TMPDIR is treated like an unset one, and /tmp is used.
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/standin-host-XXXXXX";
        // mkdtemp overwrites the X's in place, so it gets the string's own writable buffer, and
        // tmpl then holds the real name. The message cuts the pattern off at the last slash and
        // names just the parent folder.
        if (!mkdtemp(tmpl.data())) return Refuse("cannot make a folder in " + tmpl.substr(0, tmpl.rfind('/')));
        folder = shown = tmpl;
        // Remembered for the end of the run: only a folder made here is removed, never one the
        // caller named.
        madeFolder = true;
    } else if (std::filesystem::exists(shown, ec) && !std::filesystem::is_empty(shown, ec)) {
        // The run makes its databases from nothing and never deletes what it did not make.
        return Refuse("the demo needs an empty folder, and " + shown + " holds files; give another folder or none");
    }
    // A folder that already exists is no error here, so the given and the freshly made one both
    // pass.
    std::filesystem::create_directories(shown, ec);
    if (ec) return Refuse("cannot make the folder " + shown + ": " + ec.message());
    std::printf("standin_host: end-to-end run through strata in %s\n", shown.c_str());

    Session s(options.yes, options.verbose);
    // Must succeed before Driver() is dereferenced below.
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
        // The probe is a copy of the session's driver and lives only in this block, so it is gone
        // before the database is created. Nothing is at the path yet, hence the 0.
        CDalDriver probe(*s.Driver());
        Step(s, "CanOpenDB before create answers 0", probe.CanOpen(CBedrockPath(path.c_str())), 0);
    }
    if (!Step(s, "Create with its administrator and the log on", s.Create(folder, "Demo User", options.password)))
        return 1;
    std::vector<UserRow> users;
    Step(s, "Users of the new database", s.ListUsers(users));
    // The size is tested first, so users[0] is not touched when the list is empty. The user's own
    // record must also be the one the session gives as the current user.
    Check(s, "  Demo User, admin, logged in, with an own record",
          users.size() == 1 && users[0].name == "Demo User" && users[0].level == SECLEVEL_ADMIN && users[0].loggedIn &&
              users[0].ownRecord == s.CurrentUserId());
    Step(s, "Close", s.Close());
    {
        CDalDriver probe(*s.Driver());
        // Here success is 1, not 0, so the expected value has to be passed.
        Step(s, "CanOpenDB after create answers 1", probe.CanOpen(CBedrockPath(path.c_str())), 1);
    }
    // The name is given in lower case on purpose of the next check: the log-in must accept it, and
    // CurrentUser must still give the spelling used at creation.
    if (!Step(s, "Open and log in as \"demo user\"", s.Open(folder, "demo user", options.password))) return 1;
    Check(s, "  logged in as Demo User", s.CurrentUser() == "Demo User");

    std::map<std::string, std::string> ids;
    Contacts(s, ids);
    // Kept apart from the map because it is still needed after the contact is deleted, to find
    // that deletion in the change log.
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
    // Leaving uses the same call as joining, with false. The group is kept with Acme Corp alone,
    // so the next check expects one member.
    Step(s, "Delta Air leaves it", s.SetMember(groupId, ids["Delta Air"], false));
    std::vector<GroupRow> groups;
    Step(s, "Groups of Acme Corp", s.ListGroups(acme, groups));
    Check(s, "  Customers, one member", groups.size() == 1 && groups[0].name == "Customers" && groups[0].members == 1);

    // The alarm is 15 minutes ahead of the start; the two alarm queries below depend on this gap
    // and on the dates.
    const CBedrockDateTime start(2027, 3, 1, 10, 0, 0), alarm(2027, 3, 1, 9, 45, 0);
    Step(s, "Activity linked to Acme Corp, alarm 09:45", s.AddActivity(acme, "Visit", start, &alarm, activityId));
    std::vector<ActivityRow> activities;
    Step(s, "Activities of Acme Corp", s.ListActivities(acme, activities));
    Check(s, "  the visit at 2027-03-01 10:00",
          activities.size() == 1 && activities[0].id == activityId && activities[0].start == "2027-03-01 10:00");
    std::vector<AlarmRow> alarms;
    Step(s, "Alarms of the user until the end of 2027", s.LoadAlarms(CBedrockDateTime(2027, 12, 31, 0, 0, 0), alarms));
    Check(s, "  one, for the visit at 10:00, the user's",
          alarms.size() == 1 && alarms[0].start == "2027-03-01 10:00" && alarms[0].user == s.CurrentUserId());
    // 09:00 is before the alarm at 09:45, so nothing is due. The vector still held the visit from
    // the query before, so the check also needs LoadAlarms to empty it.
    Step(s, "Alarms until 09:00 that day", s.LoadAlarms(CBedrockDateTime(2027, 3, 1, 9, 0, 0), alarms));
    Check(s, "  none due yet", alarms.empty());
    {
        using namespace std::chrono;
        const std::string pdf = shown + "/calendar.pdf";
        size_t printed = 0;
        std::string error;
        // Seven days from Sunday 28 February to Saturday 6 March 2027, with the visit on Monday 1
        // March. It is the only activity so far, so exactly one must be printed.
        Step(s, "Print the week of the visit to calendar.pdf",
             PrintCalendarPage(s, true, sys_days{2027y / February / 28}, sys_days{2027y / March / 6}, pdf, printed,
                               error));
        if (!error.empty()) std::fprintf(stderr, "standin_host: message: %s\n", error.c_str());
        Check(s, "  one activity on the page", printed == 1 && std::filesystem::file_size(pdf, ec) > 1000);
        Check(s, "Diagnostics through tracecfg", Diagnostics("    ") == 0);
    }

    Step(s, "A second user, standard", s.AddUser("Second User", "", SECLEVEL_STANDARD));
    Step(s, "Users", s.ListUsers(users));
    // Comparing the two flags for inequality holds when exactly one user is logged in, whichever
    // order the list has.
    Check(s, "  two users, only Demo User logged in", users.size() == 2 && (users[0].loggedIn != users[1].loggedIn));

    // The ids of the note, addresses, activity and group were saved earlier, so the checks below
    // can ask for each of them once the contact is gone.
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
    // Five contacts were added and one deleted, which leaves four, and each of the two users has
    // an own contact. By last name that gives Adams, Clark, Davis, Evans, User, User, so index 3
    // is Evans.
    Check(s, "  four companies and the two users' own records",
          rows.size() == 6 && rows[0].last == "Adams" && rows[3].last == "Evans" && rows[4].last == "User" &&
              rows[5].last == "User");

    std::vector<ChangeRow> changes;
    Step(s, "The change log", s.ReadChanges(changes));
    int deleted = 0;
    // The whole comparison is a truth value added as 0 or 1, so this counts the entries that have
    // both the deletion code and Acme Corp's id. Exactly one is expected.
    for (const ChangeRow& c : changes) deleted += c.code == 10 + DAL_LOG_DELETED && c.record == acme;
    std::printf("    %d entries\n", static_cast<int>(changes.size()));
    Check(s, "  entries for the changes, the last contact deletion Acme Corp's", !changes.empty() && deleted == 1);
    Step(s, "PollChanges", s.Poll());
    std::printf("  host saw %d calls, %d messages\n", static_cast<int>(s.Host().Log().Calls().size()),
                s.Host().CountMessages());
    // Closed before the file is copied below and before Exchange opens the same database in a
    // session of its own.
    Step(s, "Close", s.Close());

    {
        CDalDriver copier(*s.Driver());
        const CBedrockPath from(path.c_str()), to(copyPath.c_str());
        // Copy and Remove answer true or false, which is turned into 0 or DAL_ERROR so that Step
        // can judge it.
        Step(s, "CopyDB to a new name", copier.Copy(from, to) ? 0 : DAL_ERROR);
        // Relies on the copy made just before: the target now exists, so here DAL_ERROR is the
        // expected outcome and a successful copy would be the failure.
        Step(s, "CopyDB onto an existing database is refused", copier.Copy(from, to) ? 0 : DAL_ERROR, DAL_ERROR);
        Step(s, "RemoveDB of the copy", copier.Remove(to) ? 0 : DAL_ERROR);
        Step(s, "CanOpenDB of the removed copy answers 0", copier.CanOpen(to), 0);
    }

    Exchange(options, folder);
    // DesktopDemo's result is added to the count, so anything but 0 from it normally makes the
    // whole run fail.
    failures += DesktopDemo(options, folder);

    // Comes last because Exchange and DesktopDemo still work in this folder.
    if (madeFolder) std::filesystem::remove_all(shown, ec);
    std::printf("standin_host: %s\n", failures == 0 ? "all steps ok" : "some steps FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace host
