// Stand-in for the host application that loads and drives the deliverables.
//   standin_host status                                   reports that the host runs
//   standin_host create <folder> [user]                   a new database with one user
//   standin_host add <folder> <user> field=value...       a new contact; prints its id
//   standin_host edit <folder> <user> <id> field=value... changes a contact
//   standin_host delete <folder> <user> <id>              removes a contact and what hangs on it
//   standin_host list <folder> <user> [sort] [field=prefix]  contacts in the order of a tag
//   standin_host note <folder> <user> <contact id> <text>     a note linked to a contact
//   standin_host activity <folder> <user> <contact id> <regarding> <yyyymmddhhmm> [alarm yyyymmddhhmm]
//   standin_host alarms <folder> <user> [limit yyyymmddhhmm]  the user's alarms due by the limit
//   standin_host demo [folder]                            a short end-to-end run on a fresh folder
// Options, anywhere before a "--": --yes (-y) answers yes to the driver's
// questions (the offer to repair a damaged database among them); --verbose (-v)
// shows every message, question, progress report, lock report and broadcast
// that reaches the host, on standard error.
// Contact fields: company, name, first, last, city, state, zip. Sorts: company,
// last, first, city, state, zip (each the field list of one of the contact
// table's tags).
//
// The driver is reached only as the host reaches it: loaded at run time, bound
// by ordinal, then through the database interface it hands out. The command
// line and the terminal speak UTF-8, the driver Windows-1252: every word is
// converted before it reaches the driver, and every text the driver gives back
// before it is printed. A command exits 1 when a step fails and 2 when its
// words are wrong, with a message on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_query.h"
#include "outside/vault/vault_value.h"
#include "standin/standin_host.h"
#include "standin/text_1252.h"
#include "win32/win32.h"

namespace {

// The driver's entry points as a client binds them.
using GetCapacityFn = int (*)(int*, int*);
using GetVaultVersionFn = int (*)();
using GetOpenInfoFn = int (*)(CString*, CString*);
using CanOpenDbFn = int (*)(const CBedrockPath&);
using NewDbFn = int (*)(CVaultDatabase**, CVaultHost*);
using DeleteDbFn = int (*)(CVaultDatabase*);
using RemoveDbFn = int (*)(const CBedrockPath&);
using RenameDbFn = int (*)(const CBedrockPath&, const CBedrockPath&);
using CopyDbFn = int (*)(const CBedrockPath&, const CBedrockPath&);

// The table is filled by LoadDriver and holds plain addresses inside the loaded module, so no
// entry may be called once main has freed that module. A Session keeps a reference to it and calls
// newDb and deleteDb through it.
struct Driver {
    HMODULE module = nullptr;
    GetCapacityFn getCapacity = nullptr;
    GetVaultVersionFn getVaultVersion = nullptr;
    GetOpenInfoFn getOpenInfo = nullptr;
    CanOpenDbFn canOpen = nullptr;
    NewDbFn newDb = nullptr;
    DeleteDbFn deleteDb = nullptr;
    RemoveDbFn removeDb = nullptr;
    RenameDbFn renameDb = nullptr;
    CopyDbFn copyDb = nullptr;
};

// Fn is deduced from the field passed as `out`, so the field's declared type decides how the
// address will be called. Nothing checks that type against the driver: an ordinal paired with the
// wrong field would still bind and only go wrong at the call.
template <typename Fn>
bool Bind(HMODULE module, int ordinal, Fn& out) {
    out = reinterpret_cast<Fn>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
    if (!out) std::fprintf(stderr, "standin_host: the driver has no ordinal %d\n", ordinal);
    return out != nullptr;
}

// Reads the link to the running executable, so the driver is looked for beside the program and not
// in the current directory. When the link cannot be read, the current directory is used after all.
std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool LoadDriver(Driver& d) {
    const std::string file = ProgramFolder() + "/dbfkeep.so";
    d.module = LoadLibrary(file.c_str());
    if (!d.module) {
        std::fprintf(stderr, "standin_host: cannot load %s (error %lu)\n", file.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // The chain stops at the first ordinal that is missing, so one message is printed at most. A
    // true result means that every pointer in the table is set, which is why callers use them
    // without a test.
    return Bind(d.module, 10, d.getCapacity) && Bind(d.module, 15, d.getVaultVersion) &&
           Bind(d.module, 20, d.getOpenInfo) && Bind(d.module, 25, d.canOpen) && Bind(d.module, 30, d.newDb) &&
           Bind(d.module, 40, d.deleteDb) && Bind(d.module, 60, d.removeDb) && Bind(d.module, 70, d.renameDb) &&
           Bind(d.module, 80, d.copyDb);
}

// Raised by Step and Check, and read at the end of Demo to choose the closing line and the exit
// code. It lets the demo go on after a failed step and still report it.
int failures = 0;

// `expected` is for calls whose right answer is not 0, such as canOpen answering 1 or a refusal
// that is itself the point of the step. The result is returned so that Demo can stop where later
// steps would have no database to work on.
bool Step(const char* what, int status, int expected = 0) {
    bool ok = status == expected;
    if (!ok) ++failures;
    std::printf("  %-52s %s (status %d)\n", what, ok ? "ok" : "FAILED", status);
    return ok;
}

bool Check(const std::string& what, bool ok) {
    if (!ok) ++failures;
    std::printf("  %-52s %s\n", what.c_str(), ok ? "ok" : "FAILED");
    return ok;
}

// ------------------------------------------------------------------ record fields

enum : int32_t {
    // The numbers are unique only within one kind of record: 29 is the end of an activity and the
    // contact of a note, and 31 is a contact's state and a note's text. The compiler accepts a
    // constant with a cursor of the wrong kind, so match them with care.
    FLD_UNIQUE_ID = 1,
    FLD_CTIME = 2,
    FLD_ETIME = 3,
    FLD_ACCESS = 5,
    FLD_OWNER = 6,
    FLD_COMPANY = 25,
    FLD_NAME = 26,
    FLD_CITY = 30,
    FLD_STATE = 31,
    FLD_ZIP = 32,
    FLD_FIRST = 78,
    FLD_LAST = 79,
    FLD_ACTIVITY_REGARDING = 27,
    FLD_ACTIVITY_START = 28,
    FLD_ACTIVITY_END = 29,
    FLD_NOTE_CONTACT = 29,
    FLD_NOTE_REGARDING = 31,
};

const std::map<std::string, int32_t> kContactFields = {
    {"company", FLD_COMPANY}, {"name", FLD_NAME},   {"first", FLD_FIRST}, {"last", FLD_LAST},
    {"city", FLD_CITY},       {"state", FLD_STATE}, {"zip", FLD_ZIP},
};

// The field lists of the contact table's tags: sorting by one of them lets the
// driver walk that tag.
const std::map<std::string, std::vector<int32_t>> kSorts = {
    {"company", {FLD_COMPANY, FLD_LAST, FLD_FIRST}}, {"last", {FLD_LAST, FLD_FIRST, FLD_COMPANY}},
    {"first", {FLD_FIRST, FLD_LAST, FLD_COMPANY}},   {"city", {FLD_CITY, FLD_COMPANY}},
    {"state", {FLD_STATE, FLD_CITY, FLD_COMPANY}},   {"zip", {FLD_ZIP, FLD_CITY, FLD_COMPANY}},
};

using Fields = std::map<int32_t, std::string>;

// A text of the driver's on the terminal.
std::string Shown(const std::string& text) { return standin::Utf8From1252(text); }

// "field=value" words into contact fields; false on an unknown field.
bool ParseFields(const std::vector<std::string>& words, Fields& out) {
    for (const std::string& w : words) {
        // Splits at the first '=', so a value may hold more of them: "company=A=B" stores "A=B".
        // "city=" stores an empty text, which on an edit blanks the field.
        const size_t eq = w.find('=');
        auto it = kContactFields.find(eq == std::string::npos ? w : w.substr(0, eq));
        // A bare word is refused even when it names a known field, since it carries no value. This
        // test must stay ahead of the substr below, which relies on an '=' having been found.
        if (eq == std::string::npos || it == kContactFields.end()) {
            std::fprintf(stderr, "standin_host: not a contact field: %s\n", Shown(w).c_str());
            return false;
        }
        // A field given twice keeps the last value. As Fields is ordered by field number, the
        // values are later set in that order and not in the order of the words.
        out[it->second] = w.substr(eq + 1);
    }
    return true;
}

// "yyyymmddhhmm" into a date/time; false when it is not one.
bool ParseWhen(const std::string& text, CBedrockDateTime& out) {
    // The length and digit tests come first, so the fixed offsets below stay inside the text and
    // atoi meets only digits. "202703010945" is cut into 2027, 03, 01, 09 and 45, with the seconds
    // set to 0.
    if (text.size() != 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    auto n = [&](size_t at, size_t len) { return std::atoi(text.substr(at, len).c_str()); };
    out = CBedrockDateTime(n(0, 4), n(4, 2), n(6, 2), n(8, 2), n(10, 2), 0);
    return true;
}

// Drops the seconds and pads each part, so a time always has the same form; Demo compares an
// alarm's time as this text.
std::string FormatWhen(const CBedrockDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(),
                  t.GetMinute());
    return text;
}

// The text must already be in the driver's character set. The status is handed back so that
// callers can chain field after field and stop setting at the first failure.
int SetText(CVaultCursor& cursor, int32_t field, const std::string& text) {
    CVaultValue v;
    v.SetString(text.c_str());
    return cursor.SetFieldValue(field, v);
}

// The host stamps what it writes: CTIME once, ETIME at every save.
int Stamp(CVaultCursor& cursor, int32_t field) {
    CVaultValue v;
    v.SetNumber(static_cast<int32_t>(companion::CurrentClock().UnixSeconds()), VAL_TIMESTAMP);
    return cursor.SetFieldValue(field, v);
}

// A new record's id, public access and stamps.
int StartRecord(CVaultCursor& cursor, bool withAccess) {
    // Opens an edit and leaves it open, also when a later step fails. The caller sets its own
    // fields and then must pass the status to FinishEdit, which saves or drops the whole record.
    int status = cursor.Edit();
    CVaultValue v;
    v.SetId(CVaultId(1));  // the host names every new record
    if (status == DAL_OK) status = cursor.SetFieldValue(FLD_UNIQUE_ID, v);
    // The same value object is reused: it held the id for the field above and now holds the number
    // for the access field.
    v.SetNumber(1);
    if (status == DAL_OK && withAccess) status = cursor.SetFieldValue(FLD_ACCESS, v);
    if (status == DAL_OK) status = Stamp(cursor, FLD_CTIME);
    if (status == DAL_OK) status = Stamp(cursor, FLD_ETIME);
    return status;
}

// Saves the edit when every step went well, else gives it up.
int FinishEdit(CVaultCursor& cursor, int status) {
    if (status == DAL_OK) return cursor.EndEdit(1);
    // The edit is closed without saving, and the result of that call is ignored so that the caller
    // sees the failure that caused it.
    cursor.EndEdit(0);
    return status;
}

std::string GetText(CVaultCursor& cursor, int32_t field) {
    CVaultValue v;
    CString text;
    // A field that cannot be read gives the same empty text as an empty field, so callers cannot
    // tell the two apart. Outer blanks are trimmed, so that the texts can be compared and laid out
    // directly.
    if (cursor.GetFieldValue(field, v) != DAL_OK || !v.GetString(text)) return {};
    text.Trim();
    return text.GetString();
}

std::string GetIdText(CVaultCursor& cursor) {
    CVaultValue v;
    if (cursor.GetFieldValue(FLD_UNIQUE_ID, v) != DAL_OK) return {};
    return v.GetIdRef().GetText();
}

// ------------------------------------------------------------------ the session

// A listener for the rows of a table's windows; a record list would redraw.
class ListOwner : public CVaultListOwner {
public:
    // The comma expression counts the event and then answers 0. The change callbacks do no more
    // than this, because ListContacts and CountActivities read their rows from the table itself.
    int AfterAdd(int, int, int) override { return ++events, 0; }
    int AfterLink(int, int, int) override { return ++events, 0; }
    int AfterChange(int, int, int, int) override { return ++events, 0; }
    int AfterUnlink(int, int, int, int) override { return ++events, 0; }
    int AfterDelete(int, int, int) override { return ++events, 0; }
    int LoadPage(int, int) override { return 0; }
    int Reselect() override { return 0; }
    // Answers with the flag it was given and keeps no note of it.
    int SetNeedsRefresh(int flag) override { return flag; }
    int events = 0;
};

// The texts stay in the driver's character set; PrintRows converts them when it prints.
struct Row {
    std::string id, company, last, first, city;
};

// What the options ask of the host.
struct Options {
    bool yes = false;      // answer yes to the driver's questions
    bool verbose = false;  // show what reaches the host as it comes
};

// One open database, logged in.
class Session {
public:
    // The database object is given the address of host_ in Begin, so a Session must stay where it
    // is while a database is open. The driver is held by reference and must outlive the session.
    Session(Driver& driver, const Options& options) : driver_(driver), verbose_(options.verbose) {
        host_.SetDefaultAnswer(options.yes);
        if (options.verbose)
            host_.EchoTo([](const std::string& line) { std::fprintf(stderr, "  host %s\n", Shown(line).c_str()); });
    }
    // The destructor body runs before the members are destroyed, so the database is closed while
    // host_ can still take its calls. This also covers each early return in RunCommand and Demo.
    ~Session() { End(); }

    static CBedrockPath PathIn(const std::string& folder) { return CBedrockPath((folder + "/contacts.ddf").c_str()); }

    // Makes the database object without opening a file. It overwrites db_, so a session that
    // already has a database must go through End first, or the earlier object would never be
    // closed.
    int Begin() {
        db_ = nullptr;
        return driver_.newDb(&db_, &host_);
    }
    int Open(const std::string& folder, const std::string& user) {
        // Runs the three stages in order and returns the first failure. A stage that fails leaves
        // the object in db_ for End to clean up.
        if (int status = Begin(); status != DAL_OK) return status;
        if (int status = db_->Open(PathIn(folder)); status != DAL_OK) return status;
        return Login(user);
    }
    int Login(const std::string& user) {
        if (int status = db_->Login(user.c_str()); status != DAL_OK) return status;
        // The logged-in user's own contact record: alarms are kept for it.
        CVaultUserList* users = nullptr;
        // The user list links a login name to a contact record. The id of that record is kept in
        // userId_, where AddActivity and LoadAlarms find it; before a login it is empty.
        if (int status = db_->GetUserList(&users); status != DAL_OK) return status;
        CVaultUser* found = nullptr;
        if (int status = users->FindUser(user.c_str(), &found); status != DAL_OK) return status;
        CVaultUserInfo info;
        const int status = found->GetInfo(info, 0x04);
        // FindUser hands over an object that is deleted here; what is needed from it has been
        // copied into `info` by then.
        delete found;
        userId_ = info.m_recordId.GetText();
        return status;
    }
    void End() {
        // The test makes a second call harmless: Demo ends its session by hand and the destructor
        // calls End again. The object came from the driver's newDb, so it goes back through
        // deleteDb and not through a plain delete.
        if (!db_) return;
        db_->Close();
        driver_.deleteDb(db_);
        db_ = nullptr;
    }

    // A new database in the folder, with the user and the user's own contact.
    int Create(const std::string& folder, const std::string& user) {
        if (int status = Begin(); status != DAL_OK) return status;
        if (int status = db_->Create(PathIn(folder)); status != DAL_OK) return status;
        std::string own;
        // The contact is added before the user, and so before anyone is logged in, because the
        // user entry below has to carry the contact's id.
        if (int status = AddContact({{FLD_NAME, user}}, own); status != DAL_OK) return status;
        CVaultUserList* users = nullptr;
        if (int status = db_->GetUserList(&users); status != DAL_OK) return status;
        if (int status = users->BeginEdit(); status != DAL_OK) return status;
        CVaultUserInfo info;
        info.m_strName = user.c_str();
        info.m_recordId.SetKey(own.c_str());
        CVaultUser* made = nullptr;
        int status = users->AddUser(info, nullptr, 0, &made);
        // The edit of the user list is ended whether or not the user was added, with 1 to keep the
        // change and 0 to drop it. Below, a failure of AddUser is reported ahead of one from the
        // save.
        const int saved = users->EndEdit(status == DAL_OK ? 1 : 0);
        delete made;  // the list keeps its own copy once the edit ended
        if (status != DAL_OK) return status;
        if (saved != DAL_OK) return saved;
        // The list has been saved by now, so the new user can log in like any other. Login also
        // fills userId_, by reading back the link just written.
        return Login(user);
    }

    int AddContact(const Fields& fields, std::string& id) {
        CVaultContactCursor* c = nullptr;
        int status = db_->NewContactCursor(&c);
        if (status != DAL_OK) return status;
        // From here on the cursor must be released on every path, so failures are carried in
        // `status` and no step returns early. Once a step fails the remaining fields are skipped
        // and FinishEdit drops the record.
        status = StartRecord(*c, true);
        for (const auto& [field, text] : fields)
            if (status == DAL_OK) status = SetText(*c, field, text);
        status = FinishEdit(*c, status);
        // The id is read only after the save. On failure `id` keeps what the caller had in it.
        if (status == DAL_OK) id = GetIdText(*c);
        db_->ReleaseContactCursor(c);
        return status;
    }

    int EditContact(const std::string& id, const Fields& fields) {
        CVaultContactCursor* c = nullptr;
        int status = db_->OpenContactCursorById(&c, id.c_str(), nullptr, nullptr);
        if (status != DAL_OK) return db_->ReleaseContactCursor(c), status;
        // Only the fields given are written, and the others keep their values. ETIME is stamped
        // even when no field was given; CTIME is left as it was set when the record was made.
        status = c->Edit();
        for (const auto& [field, text] : fields)
            if (status == DAL_OK) status = SetText(*c, field, text);
        if (status == DAL_OK) status = Stamp(*c, FLD_ETIME);
        status = FinishEdit(*c, status);
        db_->ReleaseContactCursor(c);
        return status;
    }

    int DeleteContact(const std::string& id) {
        CVaultContactCursor* c = nullptr;
        int status = db_->OpenContactCursorById(&c, id.c_str(), nullptr, nullptr);
        // No edit is opened for a deletion. The cursor is released after it in either case, and
        // the status of the deletion is what the caller gets.
        if (status == DAL_OK) status = c->Delete();
        db_->ReleaseContactCursor(c);
        return status;
    }

    // The contacts in the order of the sort, those whose field begins with the
    // prefix when a filter is given, read page by page.
    int ListContacts(const std::string& sort, int32_t filterField, const std::string& prefix, std::vector<Row>& rows,
                     int pageSize = 4) {
        rows.clear();
        CVaultContactTable* table = nullptr;
        int status = db_->NewContactTable(&table, pageSize);
        if (status != DAL_OK) return status;
        ListOwner owner;
        // The table calls back into `owner`, a local variable, so the table has to be released
        // before this method returns.
        table->SetOwner(&owner);
        CVaultQuery query;
        auto it = kSorts.find(sort);
        // A sort name that is not in kSorts adds no order at all and is not reported here;
        // RunCommand refuses such names beforehand.
        if (it != kSorts.end())
            for (int32_t field : it->second) query.GetSortOrder().Add(field, 1);
        // Field number 0 stands for no filter, as no contact field has that number. The prefix is
        // then ignored.
        if (filterField != 0) {
            CVaultValue operand;
            operand.SetString(prefix.c_str());
            query.GetCriteria() &= CVaultCondition(filterField, COND_BEGINS_WITH, 0, operand);
        }
        query.GetCriteria().SetFlags(CRITERIA_PRIVATE_FILTER);
        int count = 0;
        status = table->Select(&query, &count);
        if (status == DAL_ABSENT) status = DAL_OK;  // nothing matches
        // Rows of a page that the previous page showed already (the last page
        // may move less than a whole page) are not read again.
        int firstUnread = 0;
        // Each pass reads the rows of the current window that are new and then moves the window
        // on. DAL_PARTIAL counts as success here, so its rows are read like those of a full
        // result.
        while (status == DAL_OK || status == DAL_PARTIAL) {
            const int fill = table->GetWindowFill(0);
            for (int row = firstUnread; row < fill; ++row) {
                CVaultContactCursor* c = nullptr;
                const int opened = table->OpenCursorAt(row, &c, 0);
                if (opened != DAL_OK || !c) {
                    // A call that succeeds but gives no cursor is turned into an error, so the
                    // list cannot end early and still look complete. The break leaves only the row
                    // loop; the test below it leaves the page loop.
                    status = opened != DAL_OK ? opened : DAL_ERROR;
                    break;
                }
                // The row's cursor stays the table's.
                rows.push_back({GetIdText(*c), GetText(*c, FLD_COMPANY), GetText(*c, FLD_LAST), GetText(*c, FLD_FIRST),
                                GetText(*c, FLD_CITY)});
            }
            // A window that is not full has no further page behind it, so the move is saved. With
            // 3 rows and a page size of 4 the list ends after the first pass.
            if ((status != DAL_OK && status != DAL_PARTIAL) || fill < pageSize) break;
            // The variable goes both ways: it carries the request in and the number of rows really
            // moved out. The test on it below ends the loop when the window did not advance, which
            // would otherwise repeat for ever.
            int moved = -1;  // a page on
            int newFill = 0;
            status = table->MoveNext(&moved, &newFill, 0);
            if (status == DAL_ABSENT || moved <= 0) break;
            // With six contacts and a page size of 4, the first pass reads rows 0 to 3. If the
            // window then moves by 2, firstUnread becomes 4 - 2 = 2 and only rows 2 and 3 are
            // read, which makes six without a repeat. A move of a whole page gives 0.
            firstUnread = fill > moved ? fill - moved : 0;
        }
        // Running out of rows is the normal end, so both statuses become success. Any other
        // failure is kept, and `rows` then holds what was read before it.
        if (status == DAL_PARTIAL || status == DAL_ABSENT) status = DAL_OK;
        db_->ReleaseContactTable(table);
        return status;
    }

    int AddNote(const std::string& contactId, const std::string& text, std::string& id) {
        CVaultHistoryCursor* c = nullptr;
        int status = db_->NewHistoryCursor(&c);
        if (status != DAL_OK) return status;
        status = StartRecord(*c, true);
        CVaultValue v;
        v.SetId(contactId.c_str());
        // The link to the contact is a field of the note itself and is saved in the same edit as
        // the text. The id is stored as given, so callers check beforehand that the contact
        // exists.
        if (status == DAL_OK) status = c->SetFieldValue(FLD_NOTE_CONTACT, v);
        if (status == DAL_OK) status = SetText(*c, FLD_NOTE_REGARDING, text);
        status = FinishEdit(*c, status);
        if (status == DAL_OK) id = GetIdText(*c);
        db_->ReleaseHistoryCursor(c);
        return status;
    }

    // An activity linked to the contact; with an alarm time, an alarm of the
    // logged-in user.
    int AddActivity(const std::string& contactId, const std::string& regarding, const CBedrockDateTime& start,
                    const CBedrockDateTime* alarm, std::string& id) {
        CVaultActivityCursor* c = nullptr;
        int status = db_->NewActivityCursor(&c);
        if (status != DAL_OK) return status;
        status = StartRecord(*c, true);
        CVaultValue v;
        if (status == DAL_OK) status = SetText(*c, FLD_ACTIVITY_REGARDING, regarding);
        v.SetDateTime(start);
        if (status == DAL_OK) status = c->SetFieldValue(FLD_ACTIVITY_START, v);
        v.SetDateTime(start + 3600);
        if (status == DAL_OK) status = c->SetFieldValue(FLD_ACTIVITY_END, v);
        // The contact is linked while the edit is open, so when the link fails the activity is
        // dropped with it.
        if (status == DAL_OK) status = c->LinkContacts(contactId.c_str());
        status = FinishEdit(*c, status);
        if (status == DAL_OK) id = GetIdText(*c);
        // The alarm is set after the save and is not part of the edit. If it fails, its status is
        // returned although the activity exists and `id` is already filled. A null `alarm` means
        // that none is wanted.
        if (status == DAL_OK && alarm) status = c->SetAlarm(userId_.c_str(), alarm, &start);
        db_->ReleaseActivityCursor(c);
        return status;
    }

    // The number of activities linked to the contact.
    int CountActivities(const std::string& contactId, int& count) {
        count = 0;
        CVaultActivityTable* table = nullptr;
        int status = db_->NewActivityTable(&table, 10);
        if (status != DAL_OK) return status;
        ListOwner owner;
        table->SetOwner(&owner);
        // The limit to one contact is placed on the table before the selection; the query itself
        // stays empty. If it fails, the selection is skipped, so activities of other contacts are
        // not counted.
        status = table->FilterByRelation(contactId.c_str());
        CVaultQuery query;
        if (status == DAL_OK) status = table->Select(&query, &count);
        if (status == DAL_OK || status == DAL_PARTIAL) {
            status = DAL_OK;
            count = table->GetWindowFill(0);
        } else if (status == DAL_ABSENT) {
            status = DAL_OK;
            count = 0;
        }
        db_->ReleaseActivityTable(table);
        return status;
    }

    struct Alarm {
        std::string when, activity, contact;
    };
    int LoadAlarms(const CBedrockDateTime& limit, std::vector<Alarm>& alarms) {
        alarms.clear();
        CVaultAlarmList* list = nullptr;
        int status = db_->NewAlarmList(&list);
        if (status != DAL_OK) return status;
        status = list->LoadForUser(userId_.c_str(), limit);
        // The status stands in the loop condition, so a failed load gives an empty result without
        // asking the list for its count.
        for (int i = 0; status == DAL_OK && i < list->GetCount(); ++i) {
            CVaultAlarmItem* item = nullptr;
            // An entry that cannot be read is passed over and does not fail the whole list, so the
            // result may be shorter than the list's count.
            if (list->GetAt(i, &item) != DAL_OK || !item) continue;
            CBedrockDateTime when;
            // The ids are written into plain buffers: one byte more than an id's length leaves
            // room for the end mark, and the zero fill keeps them empty texts when nothing is
            // written.
            char activity[CVaultId::LENGTH + 1] = {};
            char contact[CVaultId::LENGTH + 1] = {};
            item->GetAlarmTime(&when);
            item->GetActivityId(activity);
            item->GetContactId(contact);
            alarms.push_back({FormatWhen(when), activity, contact});
        }
        db_->ReleaseAlarmList(list);
        return status;
    }

    // Valid only after a successful Begin and before End, since the pointer is not tested.
    CVaultDatabase& Db() { return *db_; }
    const std::string& UserId() const { return userId_; }
    standin::StandinHost& Host() { return host_; }

    // What the driver told the user, when the echo did not show it already: a
    // failure is often explained there.
    void TellMessages() const {
        // In verbose mode the echo has put each message on standard error as it came, and printing
        // the log again would show it twice. Questions are listed only when they were answered no,
        // because that answer may be why the command failed.
        if (verbose_) return;
        for (const standin::HostMessage& m : host_.Messages()) {
            if (m.style != VAULT_MESSAGE_YES_NO)
                std::fprintf(stderr, "standin_host: the driver said: %s\n", Shown(m.text).c_str());
            else if (m.answer != VAULT_ANSWER_YES)
                std::fprintf(stderr, "standin_host: the driver asked: %s\n  answered no (--yes answers yes)\n",
                             Shown(m.text).c_str());
        }
    }

private:
    Driver& driver_;
    bool verbose_ = false;
    standin::StandinHost host_;
    CVaultDatabase* db_ = nullptr;
    std::string userId_;
};

void PrintRows(const std::vector<Row>& rows) {
    // Laid out in the driver's texts, one byte a character, so that the columns hold.
    for (const Row& r : rows) {
        // Printf widths count bytes. A "ü" is one byte in Windows-1252 and two in UTF-8, so
        // converting first would shift the columns after it by one. The layout is done first and
        // the finished line converted. A line longer than the buffer is cut short, not overrun.
        char line[512];
        std::snprintf(line, sizeof line, "    %s  %-20s %-14s %-12s %s", r.id.c_str(), r.company.c_str(),
                      r.last.c_str(), r.first.c_str(), r.city.c_str());
        std::printf("%s\n", Shown(line).c_str());
    }
}

// ------------------------------------------------------------------ commands

// The command's words: as given (UTF-8) for the terminal and the file system,
// and as the driver takes them (Windows-1252).
struct Args {
    // Both lists have the same length and order: main adds one converted word for each given word
    // and stops at the first that cannot be converted. So at(i) and shown(i) speak of the same
    // word.
    std::vector<std::string> given;
    std::vector<std::string> words;
    const std::string& at(size_t i) const {
        // An index past the end gives an empty text, so a missing word and an empty one are
        // treated alike by the commands. It is static because a reference to it is returned.
        static const std::string none;
        return i < words.size() ? words[i] : none;
    }
    const std::string& shown(size_t i) const {
        static const std::string none;
        return i < given.size() ? given[i] : none;
    }
};

// What a failure status means to the user.
const char* StatusText(int status) {
    switch (status) {
        case DAL_NOT_FOUND: return "not found";
        case DAL_ACCESS_DENIED: return "access denied";
        case DAL_NO_PRIVILEGE: return "not allowed for this user";
        case DAL_DB_LOCKED: return "the database is locked by another user";
        case DAL_IN_USE: return "a file of the database is in use by another program";
        case DAL_LOCK_FAILED: return "a lock could not be taken";
        case DAL_RECORD_LOCKED: return "the record is locked by another user";
        case DAL_BAD_NAME: return "the name cannot be used";
        case DAL_CREATE_FAILED: return "a file could not be created";
        case DAL_OPEN_FAILED: return "a file could not be opened";
        case DAL_INCOMPATIBLE: return "not a database of this driver";
        case DAL_DISK_FULL: return "the disk is full";
        case DAL_NO_RECORD: return "no such record";
        case DAL_READ_ONLY: return "the database is read-only";
        case DAL_CANCELLED: return "cancelled";
        default: return "failed";
    }
}

// A refused command: its message and exit code.
int Refuse(const std::string& message, int code = 1) {
    // Returning the code lets a command print and leave in one statement. Callers pass 2 for wrong
    // words and keep the default 1 for a step that failed.
    std::fprintf(stderr, "standin_host: %s\n", message.c_str());
    return code;
}

// 0 on success; else says what failed, with what the driver told the user.
int Report(const Session& s, const std::string& what, int status) {
    if (status == DAL_OK) return 0;
    // The driver's own messages come before the summary line, so the cause is read first. On
    // success nothing of them is shown.
    s.TellMessages();
    return Refuse(what + ": " + StatusText(status) + " (status " + std::to_string(status) + ")");
}

int RunCommand(Driver& driver, const Options& options, const std::string& command, const Args& a) {
    const std::string& folder = a.at(0);
    const std::string& user = a.at(1);
    if (folder.empty()) return Refuse(command + " needs a folder", 2);
    const std::string where = "the database in " + a.shown(0);
    // The session lives until the function returns, so whichever branch is taken the database is
    // closed before main frees the driver.
    Session s(driver, options);
    // Handled ahead of the test for a user, because the user is optional here, and ahead of the
    // opening below, because there is no database yet.
    if (command == "create") {
        std::error_code ec;
        // An existing folder is no error, so a database can be created in a folder that is already
        // there.
        std::filesystem::create_directories(a.shown(0), ec);
        if (ec) return Refuse("cannot make the folder " + a.shown(0) + ": " + ec.message());
        const int status = s.Create(folder, user.empty() ? "Host User" : user);
        if (status == DAL_OK)
            std::printf("created %s/contacts.ddf, user id %s\n", a.shown(0).c_str(), s.UserId().c_str());
        return Report(s, "create " + where, status);
    }
    if (user.empty()) return Refuse(command + " needs a user", 2);
    // The stages of Session::Open are run one by one here, so that a missing database, an unknown
    // user and other failures each get a message of their own.
    if (int status = s.Begin(); status != DAL_OK) return Report(s, "make a database object", status);
    if (int status = s.Db().Open(Session::PathIn(folder)); status != DAL_OK) {
        if (status == DAL_NOT_FOUND) return Refuse("there is no database in " + a.shown(0));
        return Report(s, "open " + where, status);
    }
    if (int status = s.Login(user); status != DAL_OK) {
        // The driver's answer for a name that is not on its user list.
        if (status == DAL_BAD_FIELD_NAME) return Refuse("there is no user " + a.shown(1) + " in " + where);
        return Report(s, "log in as " + a.shown(1), status);
    }
    if (command == "add") {
        Fields fields;
        // The user was tested above, so at least two words exist and begin() + 2 is in range. With
        // no further words the list is empty, and a contact without any of these fields is added.
        if (!ParseFields({a.words.begin() + 2, a.words.end()}, fields)) return 2;
        std::string id;
        const int status = s.AddContact(fields, id);
        if (status == DAL_OK) std::printf("%s\n", id.c_str());
        return Report(s, "add", status);
    }
    if (command == "edit" || command == "delete") {
        if (a.at(2).empty()) return Refuse(command + " needs a contact id", 2);
        if (command == "delete") return Report(s, "delete contact " + a.shown(2), s.DeleteContact(a.at(2)));
        Fields fields;
        // In range because the id, word 2, has been found not empty. The words are parsed before
        // the contact is touched, so a wrong field name changes nothing.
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
            // A word without '=' picks the sort and one with it the filter, in either order. A
            // later word of the same sort replaces the earlier one, so one filter at most applies:
            // "city=Ber" filters field 30 by the prefix "Ber".
            if (eq == std::string::npos) {
                if (!kSorts.count(w)) return Refuse("cannot sort by " + a.shown(i), 2);
                sort = w;
                continue;
            }
            auto it = kContactFields.find(w.substr(0, eq));
            if (it == kContactFields.end()) return Refuse("cannot filter on " + a.shown(i), 2);
            filterField = it->second;
            prefix = w.substr(eq + 1);
        }
        std::vector<Row> rows;
        const int status = s.ListContacts(sort, filterField, prefix, rows);
        // The count and the rows are printed before the status is reported, so rows read before a
        // failure still reach the user.
        std::printf("%d contacts by %s\n", static_cast<int>(rows.size()), sort.c_str());
        PrintRows(rows);
        return Report(s, "list", status);
    }
    if (command == "note" || command == "activity") {
        // A record linked to no contact would be lost to every list: the
        // contact is looked up first, as the host does.
        if (a.at(2).empty()) return Refuse(command + " needs a contact id", 2);
        // Any answer but these two is reported as a failure of the lookup itself, so a locked or
        // damaged database is not mistaken for a wrong id.
        const int exists = s.Db().RecordExists(KIND_CONTACT, a.at(2).c_str());
        if (exists == DAL_NO_RECORD) return Refuse("there is no contact with the id " + a.shown(2));
        if (exists != DAL_OK) return Report(s, "look up contact " + a.shown(2), exists);
    }
    if (command == "note") {
        std::string id;
        const int status = s.AddNote(a.at(2), a.at(3), id);
        if (status == DAL_OK) std::printf("%s\n", id.c_str());
        return Report(s, "note", status);
    }
    if (command == "activity") {
        CBedrockDateTime start, alarm;
        if (!ParseWhen(a.at(4), start)) return Refuse("activity needs a start as yyyymmddhhmm", 2);
        // An empty alarm word counts as none given. An alarm that is given but malformed stops the
        // command before any activity is written.
        const bool withAlarm = !a.at(5).empty();
        if (withAlarm && !ParseWhen(a.at(5), alarm)) return Refuse("activity needs an alarm as yyyymmddhhmm", 2);
        std::string id;
        const int status = s.AddActivity(a.at(2), a.at(3), start, withAlarm ? &alarm : nullptr, id);
        if (status == DAL_OK) std::printf("%s\n", id.c_str());
        return Report(s, "activity", status);
    }
    if (command == "alarms") {
        // Without a limit from the user, this far-off date takes in alarms however late they are
        // due.
        CBedrockDateTime limit(9000, 12, 31, 23, 59, 0);
        if (!a.at(2).empty() && !ParseWhen(a.at(2), limit)) return Refuse("alarms needs a limit as yyyymmddhhmm", 2);
        std::vector<Session::Alarm> alarms;
        const int status = s.LoadAlarms(limit, alarms);
        std::printf("%d alarms\n", static_cast<int>(alarms.size()));
        for (const auto& al : alarms)
            std::printf("    %s  activity %s  contact %s\n", al.when.c_str(), al.activity.c_str(), al.contact.c_str());
        return Report(s, "alarms", status);
    }
    return Refuse("unknown command '" + command + "'", 2);
}

// ------------------------------------------------------------------ the main job

std::string Names(const std::vector<Row>& rows) {
    std::string out;
    // Empty companies are kept as empty entries, so the position and number of rows show in the
    // text: an unnamed contact followed by Acme Corp gives ",Acme Corp".
    for (size_t i = 0; i < rows.size(); ++i) out += (i == 0 ? "" : ",") + rows[i].company;
    return out;
}

int Demo(Driver& driver, const Options& options, const Args& a) {
    std::string folder = a.at(0);
    std::string shown = a.shown(0);
    bool madeFolder = false;
    // Only a folder made here is removed at the end; one that the user named is left with its
    // database.
    if (folder.empty()) {
        char tmpl[] = "/tmp/standin-host-XXXXXX";
        // mkdtemp writes the final name into the array, so it must be a writable array and not a
        // pointer to a literal.
        if (!mkdtemp(tmpl)) return std::perror("mkdtemp"), 1;
        folder = shown = tmpl;
        madeFolder = true;
    }
    std::error_code ec;
    std::filesystem::create_directories(shown, ec);
    if (ec) return Refuse("cannot make the folder " + shown + ": " + ec.message());
    std::printf("standin_host: end-to-end run in %s\n", shown.c_str());

    // Checked before a database is made, because the later calls go through the interface whose
    // layout this number stands for. Another version ends the run at once.
    int version = driver.getVaultVersion();
    std::printf("  driver loaded, interface version %d%s\n", version, version == 59 ? "" : " (REFUSED)");
    if (version != 59) return 1;
    int first = 0, second = 0;
    driver.getCapacity(&first, &second);
    CString extension, description;
    driver.getOpenInfo(&extension, &description);
    std::printf("  capacity %d/%d, files *.%s: %s\n", first, second, Shown(extension.GetString()).c_str(),
                Shown(description.GetString()).c_str());

    const CBedrockPath path = Session::PathIn(folder);
    const CBedrockPath copyPath((folder + "/copy.ddf").c_str());
    Step("CanOpenDB before create answers 0", driver.canOpen(path), 0);
    {
        // The inner block ends this session and closes the database. The steps after it then work
        // on what was really stored, through a second session.
        Session s(driver, options);
        if (!Step("Create with a user and the user's own contact", s.Create(folder, "Demo User"))) return 1;
        CStringArray loggedIn;
        CVaultUserList* users = nullptr;
        if (s.Db().GetUserList(&users) == DAL_OK) users->GetLoggedInUsers(loggedIn);
        std::printf("  logged in as Demo User (contact %s); logged-in users: %d\n", s.UserId().c_str(),
                    static_cast<int>(loggedIn.GetSize()));
    }
    Step("CanOpenDB after create answers 1", driver.canOpen(path), 1);

    Session s(driver, options);
    // The user was created as "Demo User"; logging in with small letters tests that the name is
    // matched without regard to case.
    if (!Step("Open and Login", s.Open(folder, "demo user"))) return 1;

    struct Person {
        const char* company;
        const char* last;
        const char* first;
        const char* city;
    };
    const Person people[] = {
        {"Zeta Tools", "Adams", "Ann", "Berlin"}, {"Acme Corp", "Brown", "Bob", "Boston"},
        {"Mango Ltd", "Clark", "Cid", "Bergen"},  {"Delta Air", "Davis", "Dee", "Denver"},
        {"Kilo Works", "Evans", "Eve", "Essen"},
    };
    std::map<std::string, std::string> ids;  // company -> id
    for (const Person& p : people) {
        std::string id;
        Step((std::string("Add contact ") + p.company).c_str(),
             s.AddContact({{FLD_COMPANY, p.company},
                           {FLD_LAST, p.last},
                           {FLD_FIRST, p.first},
                           {FLD_CITY, p.city},
                           {FLD_NAME, std::string(p.first) + " " + p.last}},
                          id));
        ids[p.company] = id;
    }

    std::vector<Row> rows;
    // Six contacts with the default page size of 4 force ListContacts to move its window, so this
    // step covers the join between pages as well as the order.
    Step("List sorted by company, paged by 4", s.ListContacts("company", 0, "", rows));
    PrintRows(rows);
    // The user's own contact has no company and sorts first.
    Check("  six contacts in company order", Names(rows) == ",Acme Corp,Delta Air,Kilo Works,Mango Ltd,Zeta Tools");

    // The filter is on the first field of the sort. Of the five cities only Bergen and Berlin
    // begin with "Ber"; Boston does not, which the edit of Acme Corp below changes.
    Step("List sorted by city, city beginning with \"Ber\"", s.ListContacts("city", FLD_CITY, "Ber", rows));
    PrintRows(rows);
    Check("  Bergen then Berlin", Names(rows) == "Mango Ltd,Zeta Tools");

    // The same list is read again after this edit to see that the contact now passes the filter
    // and takes its place in the order: Bergen, Berlin, Bern differ first in the fourth letter, g
    // before l before n.
    Step("Edit Acme Corp: city Bern", s.EditContact(ids["Acme Corp"], {{FLD_CITY, "Bern"}}));
    Step("List by city beginning with \"Ber\" again", s.ListContacts("city", FLD_CITY, "Ber", rows));
    PrintRows(rows);
    Check("  Bergen, Berlin, Bern", Names(rows) == "Mango Ltd,Zeta Tools,Acme Corp");

    CString name;
    int visible = -1;
    Step("FindContactName of Acme Corp", s.Db().FindContactName(ids["Acme Corp"].c_str(), name, &visible));
    Check("  \"Bob Brown\", visible", std::string(name.GetString()) == "Bob Brown" && visible == 1);

    std::string noteId, activityId;
    Step("Note linked to Acme Corp", s.AddNote(ids["Acme Corp"], "Called about the order", noteId));
    // Run while the note still exists, so that the same question after the deletion proves that
    // the deletion removed it.
    Step("RecordExists of the note", s.Db().RecordExists(4, noteId.c_str()));
    CBedrockDateTime start(2027, 3, 1, 10, 0, 0), alarm(2027, 3, 1, 9, 45, 0);
    Step("Activity linked to Acme Corp, alarm 09:45",
         s.AddActivity(ids["Acme Corp"], "Visit", start, &alarm, activityId));
    int linked = -1;
    Step("Activities linked to Acme Corp", s.CountActivities(ids["Acme Corp"], linked));
    Check("  one activity", linked == 1);

    std::vector<Session::Alarm> alarms;
    // The limit lies well after the alarm at 09:45 on 1 March 2027, so the alarm is due within it.
    // The check below also compares the activity's id, which ties the alarm to the record just
    // made.
    Step("Alarms of the user", s.LoadAlarms(CBedrockDateTime(2027, 12, 31, 0, 0, 0), alarms));
    for (const auto& al : alarms) std::printf("    %s  activity %s\n", al.when.c_str(), al.activity.c_str());
    Check("  one alarm at 2027-03-01 09:45 of the activity",
          alarms.size() == 1 && alarms[0].when == "2027-03-01 09:45" && alarms[0].activity == activityId);

    Step("Delete Acme Corp", s.DeleteContact(ids["Acme Corp"]));
    // Here a missing record is the right answer, so it is passed as the expected status.
    Step("Its note went with it", s.Db().RecordExists(4, noteId.c_str()), DAL_NO_RECORD);
    Step("Its activity linked to it alone went too", s.Db().RecordExists(2, activityId.c_str()), DAL_NO_RECORD);
    // Six contacts less the deleted one leave five. The user's own contact has no last name and
    // comes first, then Adams; the check tests the size before it looks at rows 0 and 1.
    Step("List sorted by last name", s.ListContacts("last", 0, "", rows));
    PrintRows(rows);
    Check("  five contacts left, by last name", rows.size() == 5 && rows[0].last.empty() && rows[1].last == "Adams");
    Step("PollChanges", s.Db().PollChanges(0));
    std::printf("  host saw %d calls, %d messages\n", static_cast<int>(s.Host().Calls().size()),
                static_cast<int>(s.Host().Messages().size()));
    for (const auto& m : s.Host().Messages()) std::printf("    message: %s\n", Shown(m.text).c_str());
    // The database is closed before the file-level calls below, which take paths and need no
    // session. The session object itself lives on, and its destructor then finds nothing left to
    // close.
    s.End();

    Step("CopyDB to a new name", driver.copyDb(path, copyPath));
    // Repeats the call above unchanged: the copy now exists, so the step passes only if the driver
    // answers with this refusal.
    Step("CopyDB onto an existing database is refused", driver.copyDb(path, copyPath), -80);
    Step("RemoveDB of the copy", driver.removeDb(copyPath));
    Step("CanOpenDB of the removed copy answers 0", driver.canOpen(copyPath), 0);

    if (madeFolder) std::filesystem::remove_all(shown, ec);
    std::printf("standin_host: %s\n", failures == 0 ? "all steps ok" : "some steps FAILED");
    // A failed step does not stop the run, but it still decides the exit code, so a calling script
    // can rely on it.
    return failures == 0 ? 0 : 1;
}

int Usage(FILE* out = stderr) {
    std::fputs(
        "usage: standin_host [--yes] [--verbose] <command> <word>...\n"
        "commands:\n"
        "  status                                       report that the host runs\n"
        "  demo [folder]                                a short end-to-end run (a fresh folder by default)\n"
        "  create <folder> [user]                       a new database with one user (default \"Host User\")\n"
        "  add <folder> <user> field=value...           a new contact; prints its id\n"
        "  edit <folder> <user> <id> field=value...     change a contact\n"
        "  delete <folder> <user> <id>                  remove a contact and what hangs on it\n"
        "  list <folder> <user> [sort] [field=prefix]   contacts in a sort order, those beginning with a prefix\n"
        "  note <folder> <user> <contact id> <text>     a note linked to a contact\n"
        "  activity <folder> <user> <contact id> <regarding> <yyyymmddhhmm> [<alarm yyyymmddhhmm>]\n"
        "                                               an activity linked to a contact, an alarm if given\n"
        "  alarms <folder> <user> [<limit yyyymmddhhmm>]  the user's alarms due by the limit\n"
        "fields: company name first last city state zip; sorts: company last first city state zip\n"
        "options (anywhere; words after \"--\" are never options):\n"
        "  -y, --yes       answer yes to the driver's questions, such as the offer to repair a damaged database\n"
        "  -v, --verbose   show every message, question, progress report and lock report the driver\n"
        "                  sends the host, on standard error\n"
        "  -h, --help      this text\n"
        "Words are UTF-8; the driver takes Windows-1252, so a word with a character outside it is refused.\n"
        "Exit status: 0 done, 1 a step failed, 2 wrong words.\n",
        out);
    // Always the code for wrong words, so callers can return the call directly. For --help main
    // discards it and exits with 0, with the text on standard output.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> given;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        // Only the first "--" is swallowed; from then on each word is taken as it stands, a second
        // "--" included. So a note's text may be "--yes" when it follows a "--".
        if (!optionsEnd && w == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (w == "--yes" || w == "-y")) {
            options.yes = true;
        } else if (!optionsEnd && (w == "--verbose" || w == "-v")) {
            options.verbose = true;
        } else if (!optionsEnd && (w == "--help" || w == "-h")) {
            return Usage(stdout), 0;
        } else if (!optionsEnd && w.size() > 2 && w.compare(0, 2, "--") == 0) {
            // Only words that begin with two dashes are refused as unknown options. One such as
            // "-x" falls through and is kept as a plain word.
            std::fprintf(stderr, "standin_host: unknown option '%s'\n", w.c_str());
            return Usage();
        } else {
            given.push_back(w);
        }
    }
    // Without any word the program acts as if asked for its status. That is answered before the
    // driver is loaded, so it works even when the driver is missing.
    const std::string command = given.empty() ? "status" : given[0];
    if (command == "status") {
        std::printf("standin_host: running\n");
        return 0;
    }
    static const char* const kCommands[] = {"demo", "create", "add",      "edit",  "delete",
                                            "list", "note",   "activity", "alarms"};
    bool known = false;
    // The name is checked here so that a mistyped command shows the usage text without loading the
    // driver or opening a database. A new command has to be added to this list as well as to
    // RunCommand.
    for (const char* c : kCommands) known = known || command == c;
    if (!known) {
        std::fprintf(stderr, "standin_host: unknown command '%s'\n", command.c_str());
        return Usage();
    }
    Args args;
    // Skipping the first word is in range: an empty list has become "status" and returned above.
    args.given.assign(given.begin() + 1, given.end());
    for (const std::string& w : args.given) {
        std::string text, bad;
        if (standin::Utf8To1252(w, text, &bad)) {
            args.words.push_back(text);
        } else if (bad[0] == '\\') {
            // A leading backslash can only mean the "\xNN" form, because a real backslash exists
            // in Windows-1252 and is never reported as lacking. For "\xFF" the part after the
            // first two characters is "FF", shown as 0xFF.
            return Refuse("\"" + w + "\" is not UTF-8 text (byte 0x" + bad.substr(2) + ")", 2);
        } else {
            return Refuse(
                "\"" + w + "\" holds " + bad + ", a character the system's character set (Windows-1252) lacks", 2);
        }
    }
    Driver driver;
    if (!LoadDriver(driver)) return 1;
    // Both functions keep their sessions as local variables, so every database object is gone when
    // they return. Freeing the driver any earlier would leave those destructors calling into
    // unloaded code.
    const int code = command == "demo" ? Demo(driver, options, args) : RunCommand(driver, options, command, args);
    FreeLibrary(driver.module);
    return code;
}
