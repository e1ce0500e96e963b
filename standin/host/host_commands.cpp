// The host's commands, one database step each.
#include "host_commands.h"
#include "host_desktop_commands.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "host_calendar.h"
#include "host_diagnostics.h"
#include "host_exchange.h"
#include "host_session.h"

namespace host {

namespace {

// The contacts under their headings; with fields named, the id and those fields.
void PrintContacts(const std::vector<ContactRow>& rows, const std::vector<std::string>& names = {}) {
    // Two layouts: columns measured from the rows when fields were asked for, else the fixed
    // columns below. With names, each row's `fields` must hold at least as many texts as there are
    // names, in the same order, as RunCommand's list arranges.
    if (!names.empty()) {
        // Each column as wide as its widest text, in the database's texts, one byte a character.
        std::vector<size_t> widths;
        for (size_t i = 0; i < names.size(); ++i) {
            // The heading counts as a text of its column, so a column of short values is still as
            // wide as its name.
            widths.push_back(names[i].size());
            for (const ContactRow& r : rows) widths[i] = std::max(widths[i], r.fields[i].size());
        }
        auto line = [&](const std::string& id, const std::vector<std::string>& texts) {
            // Ids are padded to 12 characters; a longer one is kept whole and pushes its own line
            // to the right. The size is compared first because 12 - id.size() is unsigned and
            // would wrap round.
            std::string text = "    " + id + std::string(id.size() < 12 ? 12 - id.size() : 0, ' ');
            for (size_t i = 0; i < texts.size(); ++i)
                text += "  " + texts[i] + std::string(i + 1 < texts.size() ? widths[i] - texts[i].size() : 0, ' ');
            text.erase(text.find_last_not_of(' ') + 1);  // an empty last field leaves no blanks
            std::printf("%s\n", Shown(text).c_str());
        };
        // The heading goes through the same lambda as the rows, so both get the same widths; an
        // empty list gets no heading.
        if (!rows.empty()) line("id", names);
        for (const ContactRow& r : rows) line(r.id, r.fields);
        return;
    }
    // Laid out in the database's texts, one byte a character, so that the columns hold.
    const char* const kLayout = "    %-12s  %-20s %-14s %-12s %s";
    // The line's end travels inside the last heading, as the layout has none of its own. The rows
    // get theirs from the printf after Shown.
    if (!rows.empty()) std::printf(kLayout, "id", "company", "last", "first", "city\n");
    for (const ContactRow& r : rows) {
        char line[512];
        // snprintf cuts a line that would not fit into the buffer, so very long texts shorten the
        // output and do no more.
        std::snprintf(line, sizeof line, kLayout, r.id.c_str(), r.company.c_str(), r.last.c_str(), r.first.c_str(),
                      r.city.c_str());
        std::printf("%s\n", Shown(line).c_str());
    }
}

// "1 contact", "2 contacts".
std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The statuses for which Report adds the hint about --yes; any other failure is reported without
// it.
bool IsDamage(int status) {
    return status == DAL_INDEX_ERROR || status == DAL_NOT_DATA_FILE || status == DAL_FILE_ERROR;
}

// 0 on success; else the host has shown its message, and what failed is said.
int Report(Session& s, const std::string& what, int status) {
    // Commands return through here whether they worked or not: 0 passes silently, and anything
    // else becomes a message and the exit code Refuse gives. What a command has to print is
    // therefore printed before the call.
    if (status == 0) return 0;
    const int refused = Refuse(what + ": " + s.Explain(status) + " " + StatusShown(status));
    // Damage met in the middle of a step is mended by the repair the next open offers.
    if (IsDamage(status)) std::fprintf(stderr, "standin_host: the next command run with --yes repairs it\n");
    return refused;
}

// A date and time word: 0 with the moment; else the refusal, by the word's
// name (a start, an alarm, a limit).
int TakeWhen(const std::string& command, const std::string& name, const Args& a, size_t i, CBedrockDateTime& out) {
    // Two kinds of wrong word are told apart. One that is not twelve digits' worth of date and
    // time is a usage error with exit code 2; one of the right form that names no real moment,
    // such as 202602300900, is refused with the database's status for a bad value.
    switch (ParseWhen(a.at(i), out)) {
        case When::kReal: return 0;
        case When::kNotOfTheForm: return Refuse(command + " needs " + name + " as yyyymmddhhmm", 2);
        case When::kImpossible: break;
    }
    return Refuse(command + ": " + a.shown(i) + " is no date and time that exists: " + StatusText(DAL_BAD_VALUE_TYPE) +
                  " (status " + std::to_string(DAL_BAD_VALUE_TYPE) + ")");
}

int Level(const std::string& word) {
    if (word == "admin") return SECLEVEL_ADMIN;
    if (word == "browse") return SECLEVEL_BROWSE;
    // adduser's level may be left out, and the missing word arrives here as an empty text, which
    // means standard.
    if (word == "standard" || word.empty()) return SECLEVEL_STANDARD;
    // No level, and the caller takes any value below 0 as a word it must refuse.
    return -1;
}

const char* LevelName(int level) {
    // A level that is neither admin nor browse is shown as standard, including one this host has
    // no word for.
    return level == SECLEVEL_ADMIN ? "admin" : level == SECLEVEL_BROWSE ? "browse" : "standard";
}

// The commands that add a record to a contact, which must exist first: a
// record linked to no contact would be lost to every list.
const std::set<std::string> kForContact = {"note", "notes", "activity", "activities", "email", "emails"};

// Membership does two things in RunCommand: it sends the command to RunExchange, and it makes the
// progress bar appear at once, as these runs can be long.
const std::set<std::string> kExchange = {"sync-setup",  "sync-send", "sync-receive", "merge-write",
                                         "merge-apply", "import",    "export"};

// An exchange run on the open database: its summary, or the message the host shows.
int RunExchange(Session& s, const Options& options, const std::string& command, const Args& a) {
    RunResult run;
    // sync-send has its partner in word 2 and so its file in word 3; the others have the file in
    // word 2. For sync-setup the same word is the partner's name, and `file` is not used.
    const std::string& file = a.shown(command == "sync-send" ? 3 : 2);
    if (command == "sync-setup") {
        if (a.at(2).empty()) return Refuse("sync-setup needs the partner's name", 2);
        run = SyncSetup(s, a.at(2));
    } else if (command == "sync-send") {
        if (a.at(2).empty() || a.at(3).empty()) return Refuse("sync-send needs a partner and a packet file", 2);
        run = SyncSend(s, a.at(2), file);
    } else if (file.empty()) {
        // Stands for all the commands below it in the chain: sync-setup and sync-send have made
        // their own checks by now, so each branch after this one can count on a file name.
        return Refuse(command + " needs a file", 2);
    } else if (command == "sync-receive") {
        // The partner's name may be missing; it is then passed on as an empty text.
        run = SyncReceive(s, file, a.at(3), options.yes);
    } else if (command == "merge-write") {
        run = MergeWrite(s, file);
    } else if (command == "merge-apply") {
        run = MergeApply(s, file);
    } else if (command == "import") {
        std::vector<std::pair<std::string, std::string>> map;
        ImportOptions words;
        bool showOptions = false;
        // Words 0 to 2 are the folder, the user and the file, so the import's own words start at 3
        // and may come in any order.
        for (size_t i = 3; i < a.words.size(); ++i) {
            const std::string& w = a.words[i];
            const size_t eq = w.find('=');
            // Option words are tried before column pairs, because separator=comma looks like a
            // pair too. A separator= or charset= word that is still here had a value
            // ParseImportWord did not take, and it is refused below instead of being read as a
            // column of that name.
            if (ParseImportWord(w, words)) continue;
            if (w == "options")
                showOptions = true;
            else if (eq == std::string::npos || w.compare(0, 10, "separator=") == 0 || w.compare(0, 8, "charset=") == 0)
                return Refuse(
                    "import takes \"new\", \"names\", \"separator=comma|tab\", \"charset=ansi|dos|mac\", "
                    "\"options\" and column=field pairs, not " +
                        a.shown(i),
                    2);
            else
                map.push_back({w.substr(0, eq), w.substr(eq + 1)});
        }
        // The dialog and the words would both set the same options, so only one may be used. "new"
        // is not among them and goes with either; a charSet of 0 or more means that a charset word
        // was given.
        if (showOptions && (words.namesInFirstLine || words.separator || words.charSet >= 0))
            return Refuse("import takes the options dialog or the option words, not both", 2);
        run = showOptions ? Import(s, file, map, words.asNew, true) : Import(s, file, map, words);
    } else {
        // The rest of the words name the fields to export, possibly none. The min keeps the start
        // of the range from passing its end when there are fewer than three words.
        run = Export(s, file, {a.words.begin() + std::min<size_t>(3, a.words.size()), a.words.end()},
                     options.ansiExport ? ExportCharSet::kAnsi : ExportCharSet::kUtf8);
    }
    // Exchange runs bring their own message, so the status is not explained through Report, and
    // the summary is printed only after a run that worked.
    if (run.status != 0) {
        // The host's message box for the run, as the terminal shows messages.
        return Refuse("message: " + run.message);
    }
    std::printf("%s\n", Shown(run.summary).c_str());
    return 0;
}

}  // namespace

// Answers by name alone; the words that follow are not looked at. The sets are built on the first
// call and kept for later ones.
bool IsCommand(const std::string& command) {
    static const std::set<std::string> commands = {
        "demo",   "create",   "add",        "edit",      "delete",       "list",        "note",
        "notes",  "activity", "activities", "alarms",    "group",        "join",        "leave",
        "groups", "members",  "email",      "emails",    "users",        "adduser",     "removeuser",
        "login",  "changes",  "sync-setup", "sync-send", "sync-receive", "merge-write", "merge-apply",
        "import", "export",   "convert",    "merge",     "fax",          "mail",        "mail-check"};
    static const std::set<std::string> printing = {"print-calendar", "diagnostics"};
    return commands.count(command) != 0 || printing.count(command) != 0;
}

// The order of the checks matters. diagnostics needs no folder, create and convert make their
// database and so come before the log-in, and every branch after Open can rely on an open database
// and a logged-in user. Each branch returns, so only a command without one reaches the end.
int RunCommand(const Options& options, const std::string& command, const Args& a) {
    if (command == "diagnostics") return a.words.empty() ? Diagnostics() : Usage();  // the one without a folder
    // Words that were not given read as empty texts, which is why the checks here and below test
    // for emptiness and not for the number of words.
    const std::string& folder = a.at(0);
    const std::string& user = a.at(1);
    if (folder.empty()) return Refuse(command + " needs a folder", 2);
    const std::string where = "the database in " + a.shown(0);
    Session s(options.yes, options.verbose);
    // Set before the database is touched, so that the bar already has its setting when the first
    // progress call arrives.
    s.Host().SetLongWork(kExchange.count(command) != 0 || command == "convert");
    s.Mark();
    if (command == "create") {
        std::error_code ec;
        // The error_code form reports a failure instead of throwing. A folder that exists already
        // is no error, so create works in an empty folder made beforehand.
        std::filesystem::create_directories(a.shown(0), ec);
        if (ec) return Refuse("cannot make the folder " + a.shown(0) + ": " + ec.message());
        // A create writes a new file set over the old one: never without being told to.
        if (!options.replace && std::filesystem::exists(Session::PathIn(a.shown(0)), ec))
            return Refuse(a.shown(0) + " already holds a database; --replace makes a new one in its place");
        // The user named here becomes the new database's administrator, and the password given
        // with the options becomes that user's.
        const int status = s.Create(folder, user.empty() ? "Host User" : user, options.password);
        if (status == 0)
            std::printf("created %s/contacts.ddf, user id %s\n", a.shown(0).c_str(), s.CurrentUserId().c_str());
        return Report(s, "create " + where, status);
    }
    // Asked only now because create, handled above, has a default name for its user.
    if (user.empty()) return Refuse(command + " needs a user", 2);
    if (s.FindDriver() != 0) return 1;
    if (command == "convert") {
        // The folder is the new database's; the user one of the old database's.
        if (a.at(2).empty()) return Refuse("convert needs the old database's file", 2);
        std::error_code ec;
        std::filesystem::create_directories(a.shown(0), ec);
        if (ec) return Refuse("cannot make the folder " + a.shown(0) + ": " + ec.message());
        // The folder and the user's name and password have different sources: the folder is for
        // the new database, while the user must be known to the old one. The backup folder, word
        // 3, may be empty.
        const RunResult run = Convert(s, a.shown(2), folder, a.shown(3), user, options.password);
        if (run.status != 0) return Refuse("message: " + run.message);
        std::printf("%s\n", Shown(run.summary).c_str());
        return 0;
    }
    if (int status = s.Open(folder, user, options.password); status != 0) {
        if (status == DAL_NOT_FOUND) return Refuse("there is no database in " + a.shown(0));
        // The log-in is tried once. HostCallback::PromptLogIn accepts the first prompt; a second
        // one brings the reason for the refusal, which it keeps, and it cancels. That reason is
        // what the switch below turns into a sentence.
        if (status == DAL_CANCELLED) {  // the log-in failed
            switch (s.Host().LoginRefusal()) {
                case 1: return Refuse("there is no user " + a.shown(1) + " in " + where);
                case 2: return Refuse("wrong password for " + a.shown(1));
                case 3: return Refuse(a.shown(1) + " may not log in here");
                // Reason 0 means no log-in was refused, so the cancelling came from somewhere
                // else: either the missing administrator asked about next, or something Report has
                // to explain by its status.
                default: break;
            }
            // EditUserRecord sets this when it is called while no own name has been given, and
            // then declines to fill in the administrator's record.
            if (s.Host().AdministratorDeclined())
                return Refuse(where + " has no users (its list of users was lost in a repair); --yes makes " +
                              a.shown(1) + " its administrator");
        }
        return Report(s, "open " + where, status);
    }
    s.Mark();
    if (command == "login") {
        std::printf("logged in as %s (own record %s)\n", Shown(s.CurrentUser()).c_str(), s.CurrentUserId().c_str());
        return 0;
    }
    if (command == "add") {
        Fields fields;
        // The range can start at word 2 because the checks above have made sure of a folder and a
        // user. When a field word is wrong, the command ends with 2 before anything is added.
        if (!ParseFields({a.words.begin() + 2, a.words.end()}, fields)) return 2;
        std::string id;
        const int status = s.AddContact(fields, id);
        // The id stands alone on its line, so that a caller can take the output as it is and hand
        // it to the next command, as the calendar tests do.
        if (status == 0) std::printf("%s\n", id.c_str());
        return Report(s, "add", status);
    }
    if (command == "edit" || command == "delete") {
        if (a.at(2).empty()) return Refuse(command + " needs a contact id", 2);
        // delete needs no more than the id, so it leaves before the words after it would be read
        // as fields.
        if (command == "delete") return Report(s, "delete contact " + a.shown(2), s.DeleteContact(a.at(2)));
        Fields fields;
        if (!ParseFields({a.words.begin() + 3, a.words.end()}, fields)) return 2;
        return Report(s, "edit contact " + a.shown(2), s.EditContact(a.at(2), fields));
    }
    if (command == "list") {
        std::string sort = "company";
        int32_t filterField = 0;
        std::string prefix;
        for (size_t i = 2; i < a.words.size(); ++i) {
            const std::string& w = a.words[i];
            const size_t eq = w.find('=');
            // A word without "=" is a sort order and one with it a filter. Later words replace
            // earlier ones: "last city" sorts by city, and of two filters the second counts.
            if (eq == std::string::npos) {
                if (!ContactSorts().count(w)) return Refuse("cannot sort by " + a.shown(i), 2);
                sort = w;
                continue;
            }
            auto it = ContactFields().find(w.substr(0, eq));
            // The filter takes only the field words ContactFields knows, while the --fields option
            // below is looked up in the table through ContactFieldId and so takes the table's own
            // names too.
            if (it == ContactFields().end()) return Refuse("cannot filter on " + a.shown(i), 2);
            filterField = it->second;
            prefix = w.substr(eq + 1);
        }
        std::vector<std::string> names;
        std::vector<int32_t> fields;
        // Splits at the commas. For "city,zip" the first comma is at 4, so the next piece starts
        // at 5; no further comma is found, the min gives the length 8, and the start moves to 9,
        // which ends the loop. Empty pieces, as in "city,,zip", are passed over.
        for (size_t at = 0; at < options.fields.size();) {
            const size_t comma = std::min(options.fields.find(',', at), options.fields.size());
            const std::string name = options.fields.substr(at, comma - at);
            at = comma + 1;
            if (name.empty()) continue;
            const int32_t id = s.ContactFieldId(name);
            if (id == 0) return Refuse("the contacts have no field " + Shown(name), 2);
            // Names and ids are added in step: the ids decide what ListContacts reads into each
            // row, and the names head the same columns in PrintContacts.
            names.push_back(name);
            fields.push_back(id);
        }
        std::vector<ContactRow> rows;
        const int status = s.ListContacts(sort, filterField, prefix, rows, 4, fields);
        // The rows read so far are printed even when the list ended with a failure; Report then
        // tells of it and sets the exit code. The other listing commands do the same.
        std::printf("%s by %s\n", Counted(rows.size(), "contact", "contacts").c_str(), sort.c_str());
        PrintContacts(rows, names);
        return Report(s, "list", status);
    }
    if (command == "print-calendar") return PrintCalendar(s, a);
    if (kForContact.count(command)) {
        if (a.at(2).empty()) return Refuse(command + " needs a contact id", 2);
        // A contact that does not exist gets a plain sentence, while any other failure of the
        // look-up is reported with its status. The reading commands are checked too, so a mistyped
        // id is refused and not answered with "0 notes".
        const int exists = s.ContactExists(a.at(2));
        if (exists == DAL_NO_RECORD) return Refuse("there is no contact with the id " + a.shown(2));
        if (exists != 0) return Report(s, "look up contact " + a.shown(2), exists);
    }
    if (command == "note") {
        std::string id;
        const int status = s.AddNote(a.at(2), a.at(3), id);
        if (status == 0) std::printf("%s\n", id.c_str());
        return Report(s, "note", status);
    }
    if (command == "notes") {
        std::vector<NoteRow> rows;
        const int status = s.ListNotes(a.at(2), rows);
        std::printf("%s\n", Counted(rows.size(), "note", "notes").c_str());
        for (const NoteRow& r : rows)
            std::printf("    %s  %s  %s\n", r.id.c_str(), r.when.c_str(), Shown(r.text).c_str());
        return Report(s, "notes", status);
    }
    if (command == "activity") {
        CBedrockDateTime start, alarm;
        // The start is word 4, after the contact's id and what the activity regards. It is checked
        // before the alarm, so that when both are wrong the message is about the start.
        if (int refused = TakeWhen(command, "a start", a, 4, start); refused != 0) return refused;
        // The alarm is optional. Without one a null pointer goes to AddActivity, and the unset
        // `alarm` is never read.
        const bool withAlarm = !a.at(5).empty();
        if (withAlarm) {
            if (int refused = TakeWhen(command, "an alarm", a, 5, alarm); refused != 0) return refused;
            // An alarm rings before what it announces, or at its start; the
            // fixed-width digits compare as the moments do.
            if (a.at(5) > a.at(4))
                return Refuse("activity: the alarm " + a.shown(5) + " comes after the start " + a.shown(4) + ": " +
                              StatusText(DAL_BAD_VALUE_TYPE) + " (status " + std::to_string(DAL_BAD_VALUE_TYPE) + ")");
        }
        std::string id;
        const int status = s.AddActivity(a.at(2), a.at(3), start, withAlarm ? &alarm : nullptr, id);
        if (status == 0) std::printf("%s\n", id.c_str());
        return Report(s, "activity", status);
    }
    if (command == "activities") {
        std::vector<ActivityRow> rows;
        const int status = s.ListActivities(a.at(2), rows);
        std::printf("%s\n", Counted(rows.size(), "activity", "activities").c_str());
        for (const ActivityRow& r : rows)
            std::printf("    %s  %s  %s\n", r.id.c_str(), r.start.c_str(), Shown(r.regarding).c_str());
        return Report(s, "activities", status);
    }
    if (command == "alarms") {
        // Without a limit word, alarms up to the end of the year 9000 are loaded, those still far
        // ahead included. TakeWhen replaces this value when a word is given.
        CBedrockDateTime limit(9000, 12, 31, 23, 59, 0);
        if (!a.at(2).empty())
            if (int refused = TakeWhen(command, "a limit", a, 2, limit); refused != 0) return refused;
        std::vector<AlarmRow> alarms;
        const int status = s.LoadAlarms(limit, alarms);
        std::printf("%s\n", Counted(alarms.size(), "alarm", "alarms").c_str());
        for (const AlarmRow& al : alarms)
            std::printf("    rings %s  for %s  %s%s%s\n", al.rings.c_str(), al.start.c_str(),
                        Shown(al.regarding).c_str(), al.contact.empty() ? "" : "  with ", Shown(al.contact).c_str());
        return Report(s, "alarms", status);
    }
    if (command == "email") {
        if (a.at(3).empty()) return Refuse("email needs an address", 2);
        std::vector<EmailRow> rows;
        // The addresses are listed before the new one is added, because an empty list is what
        // makes it the primary one. If the listing fails, nothing is added: an empty result would
        // then prove nothing.
        int status = s.ListEmail(a.at(2), rows);
        std::string id;
        // A contact's first address is its primary one.
        if (status == 0)
            status = s.AddEmail(a.at(2), a.at(3), a.at(4).empty() ? "Internet" : a.at(4), rows.empty(), id);
        if (status == 0) std::printf("%s\n", id.c_str());
        return Report(s, "email", status);
    }
    if (command == "emails") {
        std::vector<EmailRow> rows;
        const int status = s.ListEmail(a.at(2), rows);
        std::printf("%s\n", Counted(rows.size(), "address", "addresses").c_str());
        for (const EmailRow& r : rows)
            std::printf("    %s  %s  %s%s\n", r.id.c_str(), Shown(r.address).c_str(), Shown(r.carrier).c_str(),
                        r.primary ? "  primary" : "");
        return Report(s, "emails", status);
    }
    if (command == "group") {
        if (a.at(2).empty()) return Refuse("group needs a name", 2);
        std::string id;
        int status = s.AddGroup(a.at(2), id);
        // Stops at the first member that could not be set, and Report tells of that status. The id
        // is printed only when the group and all its members went in.
        for (size_t i = 3; status == 0 && i < a.words.size(); ++i) {
            // Only a contact that is not there is refused here. Any other trouble with the look-up
            // is left to SetMember, whose status ends the loop.
            if (s.ContactExists(a.at(i)) == DAL_NO_RECORD)
                return Refuse("there is no contact with the id " + a.shown(i));
            status = s.SetMember(id, a.at(i), true);
        }
        if (status == 0) std::printf("%s\n", id.c_str());
        return Report(s, "group", status);
    }
    if (command == "join" || command == "leave") {
        if (a.at(2).empty() || a.at(3).empty()) return Refuse(command + " needs a group id and a contact id", 2);
        // The group and the contact are looked up separately, so that the refusal can say which of
        // the two ids is wrong.
        if (!s.RecordExists(KIND_GROUP, a.at(2))) return Refuse("there is no group with the id " + a.shown(2));
        if (s.ContactExists(a.at(3)) == DAL_NO_RECORD) return Refuse("there is no contact with the id " + a.shown(3));
        // Both commands are the same call: true puts the contact into the group, false takes it
        // out.
        return Report(s, command, s.SetMember(a.at(2), a.at(3), command == "join"));
    }
    if (command == "groups") {
        std::vector<GroupRow> rows;
        // Word 2 may be missing here, unlike for members: with a contact's id the list holds that
        // contact's groups, without one every group.
        const int status = s.ListGroups(a.at(2), rows);
        std::printf("%s\n", Counted(rows.size(), "group", "groups").c_str());
        for (const GroupRow& r : rows)
            std::printf("    %s  %-20s %s\n", r.id.c_str(), Shown(r.name).c_str(),
                        Counted(static_cast<size_t>(r.members), "member", "members").c_str());
        return Report(s, "groups", status);
    }
    if (command == "members") {
        if (a.at(2).empty()) return Refuse("members needs a group id", 2);
        // Checked first, since a group that does not exist could otherwise look like one with 0
        // members.
        if (!s.RecordExists(KIND_GROUP, a.at(2))) return Refuse("there is no group with the id " + a.shown(2));
        std::vector<ContactRow> rows;
        const int status = s.ListMembers(a.at(2), rows);
        std::printf("%s\n", Counted(rows.size(), "member", "members").c_str());
        PrintContacts(rows);
        return Report(s, "members", status);
    }
    if (command == "users") {
        std::vector<UserRow> rows;
        const int status = s.ListUsers(rows);
        std::printf("%s\n", Counted(rows.size(), "user", "users").c_str());
        for (const UserRow& r : rows) {
            // Padded in the database's texts, one byte a character, so that the columns hold.
            char line[256];
            // "standard", the longest of the level names, fills the 8 columns exactly, so the own
            // records line up under one another.
            std::snprintf(line, sizeof line, "    %-20s %-8s own record %s%s", r.name.c_str(), LevelName(r.level),
                          r.ownRecord.c_str(), r.loggedIn ? "  logged in" : "");
            std::printf("%s\n", Shown(line).c_str());
        }
        return Report(s, "users", status);
    }
    if (command == "adduser") {
        if (a.at(2).empty()) return Refuse("adduser needs a name", 2);
        // The password is word 3 and the level word 4, so a level can only be given after a
        // password word, which may be an empty one.
        const int level = Level(a.at(4));
        if (level < 0) return Refuse("a level is admin, standard or browse, not " + a.shown(4), 2);
        return Report(s, "add user " + a.shown(2), s.AddUser(a.at(2), a.at(3), level));
    }
    if (command == "removeuser") {
        if (a.at(2).empty()) return Refuse("removeuser needs a name", 2);
        // The database must not lose its last administrator. The list of users is read first to
        // count the administrators and to see whether the user to go is one of them; if it cannot
        // be read, nobody is removed.
        std::vector<UserRow> rows;
        if (int status = s.ListUsers(rows); status != 0) return Report(s, "list the users", status);
        int admins = 0;
        bool removingAdmin = false;
        for (const UserRow& r : rows) {
            if (r.level != SECLEVEL_ADMIN) continue;
            ++admins;
            // Both names go through the user map's Key, so they match here by its rule and not
            // byte by byte. Once true, the flag stays true for the users that follow.
            removingAdmin = removingAdmin || CDalUserMap::Key(r.name.c_str()) == CDalUserMap::Key(a.at(2).c_str());
        }
        // With Pat as the only administrator, Pat removing Pat is refused; with a second
        // administrator the count is 2 and the removal goes ahead. A user who is no administrator
        // gets past this check, and RemoveUser's own status decides.
        if (s.IsAdministrator() && removingAdmin && admins == 1)
            return Refuse(a.shown(2) + " is the only administrator; make another user an administrator first");
        return Report(s, "remove user " + a.shown(2), s.RemoveUser(a.at(2)));
    }
    if (command == "changes") {
        std::vector<ChangeRow> rows;
        const int status = s.ReadChanges(rows);
        std::printf("%s, oldest first\n", Counted(rows.size(), "change", "changes").c_str());
        for (const ChangeRow& r : rows) {
            // The last decimal digit of the code tells what kind of change it was. The field's
            // number is printed only for a changed field.
            if (r.code % 10 == DAL_LOG_FIELD_CHANGED)
                std::printf("    %3d  %s  field %d\n", r.code, r.record.c_str(), static_cast<int>(r.field));
            else
                std::printf("    %3d  %s\n", r.code, r.record.c_str());
        }
        return Report(s, "changes", status);
    }
    // The commands from here on have functions of their own, which check the remaining words and
    // give back the exit code themselves.
    if (kExchange.count(command)) return RunExchange(s, options, command, a);
    if (command == "merge") return Merge(s, options, a);
    if (command == "fax") return Fax(s, options, a);
    if (command == "mail") return Mail(s, options, a);
    if (command == "mail-check") return MailCheck(s, options, a);
    return Refuse("unknown command '" + command + "'", 2);
}

// Returns 2, the exit status for wrong words, whatever stream it writes to, so that a caller can
// show the text and end in one statement, as RunCommand does when diagnostics is given words.
int Usage(FILE* out) {
    // One long literal joined from many, written by fputs and not printf, so a percent sign in the
    // text would need no doubling. A new command or option has to be described here by hand, as
    // nothing ties the text to IsCommand or RunCommand.
    std::fputs(
        "usage: standin_host [--yes] [--verbose] [--password=TEXT] <command> <word>...\n"
        "commands:\n"
        "  status                                       report that the host runs\n"
        "  demo [folder]                                the end-to-end run through strata (a fresh folder by default)\n"
        "  session                                      the session folder with the stand-ins set up for the host\n"
        "                                               (made on first use): where it is and what is registered\n"
        "  create <folder> [user]                       a new database with its administrator (default \"Host "
        "User\");\n"
        "                                               a folder that holds one is refused unless --replace\n"
        "  login <folder> <user>                        log in; tells who is logged in and the user's own record\n"
        "  users <folder> <user>                        the users, their levels, own records and who is logged in\n"
        "  adduser <folder> <user> <name> [password] [admin|standard|browse]   a new user with an own record\n"
        "  removeuser <folder> <user> <name>            remove a user\n"
        "  add <folder> <user> field=value...           a new contact; prints its id\n"
        "  edit <folder> <user> <id> field=value...     change a contact\n"
        "  delete <folder> <user> <id>                  remove a contact and what hangs on it\n"
        "  list <folder> <user> [sort] [field=prefix]   contacts in a sort order, those beginning with a prefix\n"
        "  note <folder> <user> <contact id> <text>     a note linked to a contact\n"
        "  notes <folder> <user> <contact id>           a contact's notes, newest first\n"
        "  activity <folder> <user> <contact id> <regarding> <yyyymmddhhmm> [<alarm yyyymmddhhmm>]\n"
        "                                               an activity linked to a contact, an alarm if given\n"
        "  activities <folder> <user> <contact id>      a contact's activities\n"
        "  alarms <folder> <user> [<limit yyyymmddhhmm>]  the user's alarms due by the limit\n"
        "  email <folder> <user> <contact id> <address> [carrier]  an e-mail address (the first is primary)\n"
        "  emails <folder> <user> <contact id>          a contact's e-mail addresses\n"
        "  group <folder> <user> <name> [contact id...] a new group with its members; prints its id\n"
        "  join|leave <folder> <user> <group id> <contact id>  a contact into or out of a group\n"
        "  groups <folder> <user> [contact id]          every group, or a contact's groups\n"
        "  members <folder> <user> <group id>           a group's members\n"
        "  changes <folder> <user>                      the change log, oldest first\n"
        "  sync-setup <folder> <user> <partner>         a partner database to synchronize with (a partner user)\n"
        "  sync-send <folder> <user> <partner> <packet> a packet for the partner: in full the first time, then the\n"
        "                                               changes since the last packet; prints the send's summary\n"
        "  sync-receive <folder> <user> <packet> [partner]  a partner's packet (the first packet of a database not\n"
        "                                               known yet makes a partner of the name); prints the summary\n"
        "  merge-write <folder> <user> <file>           every contact and group with what hangs on them, into a merge "
        "file\n"
        "  merge-apply <folder> <user> <file>           a merge file merged into the database; prints the summary\n"
        "  import <folder> <user> <file> [new] [names] [separator=comma|tab] [charset=ansi|dos|mac] [column=field...]\n"
        "                                               a file through the import filter of its extension into the\n"
        "                                               contacts, columns mapped by name (also E-mail, E-mail System,\n"
        "                                               Notes and the field words), merged unless new; names: the\n"
        "                                               first line names the columns and is no record; options "
        "instead\n"
        "                                               of the option words shows the filter's options dialog\n"
        "                                               (field: a field word or a contact field's name, notes, email,\n"
        "                                               email-system); values a field cannot hold are listed\n"
        "  export <folder> <user> <file> [field...]     the contacts through the export filter of its extension, in\n"
        "                                               UTF-8 (--charset=1252: Windows-1252); fields as add and list\n"
        "                                               name them (or a contact field's name), else all that travel\n"
        "  convert <folder> <user> <old database> [backup folder]  a previous-version database through the reader\n"
        "                                               of its extension into a new database in the folder; the\n"
        "                                               old files go to the backup folder (else they are removed);\n"
        "                                               then logs in as the user (of the old database) and counts\n"
        "  merge <folder> <user> <template> [contact id...|field=prefix] [--to=document|printer|email|fax]\n"
        "        [--driver=word|wordperfect]\n"
        "                                               the template (a text naming fields as <<Company>>,\n"
        "                                               <<My:Contact>>) filled with the contacts (default all) by\n"
        "                                               the Word (or WordPerfect) driver and the word processor it\n"
        "                                               drives; the document (and its PDF when printed) goes\n"
        "                                               to <folder>/documents, each contact gets a history entry;\n"
        "                                               by e-mail each contact's letter is mailed to its address\n"
        "                                               (by fax to its fax number through WinFax) and a\n"
        "                                               contact gets its entry when its mail (fax) went\n"
        "  fax <folder> <user> <contact id> <file> [--via=mapi|winfax]  the file faxed to the contact's fax\n"
        "                                               number (else its phone) through Microsoft Fax or WinFax;\n"
        "                                               what the fax carries goes to the session's outbox\n"
        "  mail <folder> <user> <contact id> <subject> <file>  the file mailed to the contact's primary e-mail\n"
        "                                               address through the mail extension and the session's\n"
        "                                               post office\n"
        "  mail-check <folder> <user>                   the user's inbox scanned for database updates (messages\n"
        "                                               \"Zel update\"); each goes to <folder>/updates\n"
        "  print-calendar <folder> <user> week|month <yyyy-mm-dd> <out.pdf>  the user's activities of the week\n"
        "                                               (Sunday to Saturday) or the month of the date, printed to a\n"
        "                                               PDF file through the calendar helpers and the print engine\n"
        "  diagnostics                                  the diagnostics switches tracecfg reads below the host's\n"
        "                                               registry key\n"
        "fields: company name first last city state zip phone title; sorts: company last first city state zip\n"
        "options (anywhere; words after \"--\" are never options):\n"
        "  -y, --yes       answer yes to the questions, such as the offer to repair a damaged database\n"
        "  -v, --verbose   show every message, question and lock report that reaches the host, and the\n"
        "                  start of each long step, on standard error\n"
        "  --password=TEXT the password of the log-in (and of the administrator create makes)\n"
        "  --replace       let create make a new database over the one the folder holds\n"
        "  --charset=1252  export in Windows-1252 instead of UTF-8\n"
        "  --fields=A,B    the fields list shows (field words, or the table's field names)\n"
        "  --to=WHERE      where a merge goes: document (the default) or printer\n"
        "  --driver=NAME   the word processor's driver of a merge: word (the default)\n"
        "  --via=WAY       the way a fax goes: mapi (the default) or winfax\n"
        "  -h, --help      this text\n"
        "Words are UTF-8; the database takes Windows-1252, so a word with a character outside it is refused.\n"
        "Exit status: 0 done, 1 a step failed, 2 wrong words.\n",
        out);
    return 2;
}

}  // namespace host
