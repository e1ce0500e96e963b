// The host's exchange runs through the exchange module's classes, and the
// record lines that show whether two databases hold the same records.
#include "host_exchange.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "csv_export_filter.h"
#include "exchange/change_collector.h"
#include "exchange/exchange_helpers.h"
#include "exchange/filter_export.h"
#include "exchange/filter_import.h"
#include "exchange/filter_registry.h"
#include "exchange/kind_sets.h"
#include "exchange/merge_file.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_sender.h"
#include "exchange/sync_setup.h"
#include "win32/ui_script.h"

namespace host {

namespace {

// The texts of the history entries of the exchange types, by record id.
std::set<std::string> ExchangeEntryIds(CDalDatabase* db) {
    // A snapshot of record ids, taken just before a run. NewEntries leaves these ids out
    // afterwards, so a snapshot taken after the run would hide the run's own entries and leave its
    // summary empty.
    std::set<std::string> ids;
    (void)ForEachRecordOfKind(db, KIND_HISTORY, &ids, [](void* data, CDalRecord* record) {
        long type = 0;
        (void)record->GetField(FLD_HIST_TYPE, type);  // an entry without a type is not one of the runs'
        if (type == HIST_SENT_SYNC || type == HIST_RECEIVED_SYNC)
            static_cast<std::set<std::string>*>(data)->insert(record->GetRecordIdValue().GetText());
        return 1;
    });
    return ids;
}

// What the run wrote into the history: the entries of the exchange types
// on the user's own record that were not there before (a merge may bring
// other users' entries), oldest first, their line ends as the terminal's.
std::string NewEntries(CDalDatabase* db, const std::set<std::string>& before) {
    CDalUser* user = db->GetCurrentUser();
    struct Walk {
        const std::set<std::string>* before;
        // An entry counts as the user's own when its contact link equals this id, the current
        // user's unique id.
        CVaultId own;
        std::vector<std::pair<std::string, std::string>> entries;  // id, text
    } walk{&before, user ? user->GetUniqueId() : CVaultId(), {}};
    (void)ForEachRecordOfKind(db, KIND_HISTORY, &walk, [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        long type = 0;
        (void)record->GetField(FLD_HIST_TYPE, type);
        // A skipped record answers 1 just as a taken one does, so that the walk goes on to the
        // next record.
        if (type != HIST_SENT_SYNC && type != HIST_RECEIVED_SYNC) return 1;
        const std::string id = record->GetRecordIdValue().GetText();
        CVaultId contact;
        (void)record->GetField(FLD_HIST_CONTACT, contact);  // an unread link is no user's
        if (w.before->count(id) || !(contact == w.own)) return 1;
        CString text;
        (void)record->GetField(FLD_HIST_TEXT, text);  // an unreadable text shows empty
        std::string shown;
        // Drops the carriage returns and keeps the line feeds: "a\r\nb" is shown as "a\nb".
        for (const char* p = text.GetString(); *p; ++p)
            if (*p != '\r') shown += *p;
        // Entries of one run differ in their record ids, which grow.
        w.entries.push_back({id, shown});
        return 1;
    });
    // Pairs compare by their first part, the id text, and by the entry's text only when the ids
    // are equal. The ids compare as strings, so "oldest first" rests on id texts whose string
    // order follows their growth.
    std::sort(walk.entries.begin(), walk.entries.end());
    std::string out;
    // The line end goes between entries and not after the last one. A run that wrote no entry of
    // its own gives an empty string.
    for (const auto& [id, text] : walk.entries) out += (out.empty() ? "" : "\n") + text;
    return out;
}

// The refusals of the runs here go out this way, with status 1 and the reason in the third place.
// A run that succeeds answers 0 with its text in the second place and leaves the third empty.
RunResult Failed(const std::string& message) { return {1, "", message}; }

// Answers -1 when the file's state cannot be read, so that a missing file is not taken for an
// empty one. Callers ask after the writer has finished the file, since the size is what is on disk
// at that moment.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int CountOf(CDalDatabase* db, int kind) {
    // The table's own count, without a walk through every record (an
    // import's summary counts before and after).
    CKindListSet lists(db, kind);
    // The list is not released here; it is used only while the set it came from is in scope.
    // Without a list, or when its refresh or its count answers below zero, the walk below counts
    // instead.
    if (CDalRecordList* list = lists.GetCurrent(); list && list->Refresh() >= 0) {
        const int counted = list->GetRecordCount(0);
        if (counted >= 0) return counted;
    }
    int count = 0;
    (void)ForEachRecordOfKind(db, kind, &count, [](void* data, CDalRecord*) {
        ++*static_cast<int*>(data);
        return 1;
    });
    return count;
}

// The set-up's flags of a partner user, changed.
bool ChangeSetup(CDalDatabase* db, const CString& user, int32_t set, int32_t clear) {
    // Reads the stored set-up, changes the named flags and writes it back, so flags that are in
    // neither mask stay as they were. A user that is not found or a set-up that cannot be read
    // gives false before anything is written.
    CDalUser* partner = FindSyncUser(db, user);
    CSyncSetup setup;
    if (!partner || partner->GetSyncSetup(setup) < 0) return false;
    // Clearing comes last, so a flag named in both masks ends up cleared: flags 1, set 6 and clear
    // 2 give 5.
    setup.m_nFlags = (setup.m_nFlags | set) & ~clear;
    return partner->SetSyncSetup(setup) == 0;
}

// The set-up that a partner starts with, whether added by SyncSetup or by its first packet in
// SyncReceive. SyncSend takes the full-send flag away once a packet has been written and leaves
// the two private flags standing.
constexpr int32_t kNewPartnerSetup = SYNCSETUP_FULL_SEND | SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE;

std::string Quoted(const std::string& text) { return "\"" + Shown(text) + "\""; }

}  // namespace

// ------------------------------------------------------------------ synchronisation

RunResult SyncSetup(Session& s, const std::string& partner) {
    CDalDatabase* db = s.Db();
    if (partner.empty()) return Failed("a partner needs a name");
    if (FindSyncUser(db, partner.c_str()))
        return Failed("this database has a user named " + Quoted(partner) + " already");
    // The log is turned on before the partner is added, so a refusal here leaves no partner user
    // behind.
    if (!EnsureTransactionLog(db, HIST_SENT_SYNC))
        return Failed("the transaction log could not be turned on, so changes cannot be synchronized");
    CExchangeSyncState state;
    state.Reset();
    state.m_strPartnerName = partner.c_str();
    CDalUser* user = AddPartnerUser(db, partner.c_str(), state);
    if (!user) return Failed("the partner user " + Quoted(partner) + " could not be added");
    // The name is read back from the added user because ChangeSetup finds the partner by name and
    // has to use the one the database holds.
    const CString name = user->GetName();
    if (!ChangeSetup(db, name, kNewPartnerSetup, 0))
        return Failed("the set-up of the partner " + Quoted(partner) + " could not be stored");
    return {0, "partner " + Shown(name.GetString()) + " set up; its first packet goes in full", ""};
}

RunResult SyncSend(Session& s, const std::string& partner, const std::string& path) {
    CDalDatabase* db = s.Db();
    CDalUser* user = FindSyncUser(db, partner.c_str());
    CSyncState state;
    // A user may be found and still be no partner: a null sync id means that no synchronization
    // was set up for it. The same answer covers a missing user and a state that cannot be read.
    if (!user || user->GetSyncState(state) < 0 || state.m_syncId.IsNull())
        return Failed("there is no synchronization partner " + Quoted(partner) + " in this database");
    // The set-up is read before the send, and this copy decides afterwards whether the full-send
    // flag has to be cleared.
    CSyncSetup setup;
    (void)user->GetSyncSetup(setup);  // none stored reads as a cleared set-up
    const std::set<std::string> before = ExchangeEntryIds(db);
    CSyncFileSender sender(db);
    // The full-send flag is cleared only below this check, so after a failed write the next
    // attempt is still a full packet.
    if (!sender.SendToFile(CString(partner.c_str()), path.c_str()))
        return Failed("the packet for " + Quoted(partner) + " could not be written to " + path);
    // The partner holds everything now: its later packets carry the changes.
    if ((setup.m_nFlags & SYNCSETUP_FULL_SEND) && !ChangeSetup(db, partner.c_str(), 0, SYNCSETUP_FULL_SEND))
        return Failed("the packet was written, but the partner's set-up could not be stored");
    return {0, NewEntries(db, before), ""};
}

// Opens the packet, lets the reader judge its place in the sender's sequence, and receives it only
// after that. Three verdicts lead on to Receive: in order, a gap that the caller accepted, and a
// new sender who could be added as a partner. The others are refused before any record is
// received.
RunResult SyncReceive(Session& s, const std::string& path, const std::string& newPartner, bool yes) {
    CDalDatabase* db = s.Db();
    CSyncPacketReader reader(db);
    if (!reader.Open(path.c_str())) {
        // Two errors get a text of their own. Whatever else keeps the packet from opening falls
        // through to the general message.
        if (reader.HasError() && reader.GetError() == SYNC_ERR_NOT_PACKET)
            return Failed(path + " is not a synchronization packet");
        if (reader.HasError() && reader.GetError() == SYNC_ERR_DAMAGED)
            return Failed("the packet " + path +
                          " is damaged (cut short or with bytes after its end); nothing of it was received");
        return Failed("the packet " + path + " could not be read");
    }
    // The packet's own number, for the messages only; the verdict on the order is the reader's.
    // With 3 received last and 5 at hand, the refusal of a gap names both numbers.
    const int32_t number = reader.GetHeader().m_nSendCounter;
    const std::string from = Shown(reader.GetSenderUserName().GetString());
    switch (reader.GetResult()) {
        case SYNCRES_IN_ORDER: break;
        case SYNCRES_OWN_PACKET: return Failed("the packet " + path + " was written by this database");
        case SYNCRES_ALREADY_RECEIVED:
            return Failed("packet " + std::to_string(number) + " from " + from +
                          " was received already (the last one received is " +
                          std::to_string(reader.GetStoredLastReceived()) + ")");
        case SYNCRES_GAP:
            if (!yes)
                return Failed("packets from " + from + " are missing: the last one received is " +
                              std::to_string(reader.GetStoredLastReceived()) + " and this is " +
                              std::to_string(number) + " (--yes receives it all the same)");
            break;
        case SYNCRES_NEW_SENDER: {
            // The partner's name comes from the caller, else from the packet, else it is the fixed
            // text, so CreateSender is not handed an empty name.
            CString name = newPartner.c_str();
            if (name.IsEmpty()) (void)reader.GetSenderName(name);
            if (name.IsEmpty()) name = "Sync Partner";
            // The user has to exist before its set-up can be changed, as ChangeSetup looks it up
            // by name. The name is asked of the reader again after this call and not taken from
            // the variable above.
            if (!reader.CreateSender(name))
                return Failed("the sender of " + path + " could not be added as a partner user");
            // Its first packet back brings what this database holds.
            if (!ChangeSetup(db, reader.GetSenderUserName(), kNewPartnerSetup, 0))
                return Failed("the set-up of the new partner could not be stored");
            break;
        }
        // Takes the verdicts not named above, so a result that is added to the reader later is
        // refused until it gets a case of its own.
        default:
            return Failed("the packet " + path +
                          " comes from a database this one does not synchronize with, and is not its first");
    }
    // Taken after a new partner was added and right before the records come in, so the summary
    // covers what Receive writes.
    const std::set<std::string> before = ExchangeEntryIds(db);
    if (!reader.Receive()) return Failed("the packet " + path + " could not be received");
    return {0, NewEntries(db, before), ""};
}

// ------------------------------------------------------------------ merge files

RunResult MergeWrite(Session& s, const std::string& path) {
    CDalDatabase* db = s.Db();
    CMergeFileWriter writer(*db);
    CChangeScanner& scanner = writer.GetScanner();
    // What the scanner takes along is settled before the file is created and before the first
    // record is added, so the same choice holds for the whole file.
    for (int option : {SCAN_HISTORIES, SCAN_EMAILS, SCAN_ACTIVITIES, SCAN_ONCE, SCAN_PRIVATE, SCAN_SKIP_CLEARED})
        scanner.SetOption(option, 1);
    if (!writer.Create(path.c_str())) return Failed("the merge file " + path + " could not be created");
    struct Walk {
        CMergeFileWriter* writer;
        int count = 0;
    } contacts{&writer}, groups{&writer};
    // One visitor serves both walks, each with a counter of its own. The count rises before the
    // record is added, and what AddRecord answers is passed on as the visitor's answer.
    auto add = [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        ++w.count;
        return w.writer->AddRecord(*record);
    };
    // Both statuses are kept and judged only after Close, so the writer is closed on the failing
    // path too.
    const int walked = ForEachRecordOfKind(db, KIND_CONTACT, &contacts, add);
    const int walkedGroups = ForEachRecordOfKind(db, KIND_GROUP, &groups, add);
    (void)writer.Close();  // a failed write shows in the sink's state
    // A failed write was never published: what the path held stays.
    if (walked < 0 || walkedGroups < 0 || writer.GetSink().HasError())
        return Failed("the merge file " + path + " could not be written");
    // The size is read here, after Close, so it is that of the finished file.
    return {0,
            "wrote " + std::to_string(contacts.count) + " contacts and " + std::to_string(groups.count) +
                " groups with what hangs on them to " + path + " (" + std::to_string(FileSize(path)) + " bytes)",
            ""};
}

RunResult MergeApply(Session& s, const std::string& path) {
    CDalDatabase* db = s.Db();
    CMergeFileReader reader(db);
    if (!reader.Open(path.c_str())) {
        // A wrong signature means another kind of file and is said so; other failures to open
        // share the next message.
        if (reader.HasError() && reader.GetError() == MERGE_ERR_SIGNATURE) return Failed(path + " is not a merge file");
        return Failed("the merge file " + path + " could not be read");
    }
    const std::set<std::string> before = ExchangeEntryIds(db);
    if (!reader.Merge()) return Failed("the merge file " + path + " is damaged; nothing of it was merged");
    return {0, NewEntries(db, before), ""};
}

// ------------------------------------------------------------------ import and export

namespace {

// The names a column may carry for a field besides the field's own name in
// the table: the words of add and list, and the e-mail and notes columns as
// the host shows them (and as other programs name them).
int32_t DisplayNameField(const CString& name) {
    // The fixed names are tried first and the words of add and list after them, so a name found in
    // both takes its field from this table. Case does not matter: "EMAIL" finds the e-mail
    // address.
    static const std::pair<const char*, int32_t> kNames[] = {
        {"E-mail", FLD_CONTACT_EMAIL_ADDRESS},
        {"E-mail Address", FLD_CONTACT_EMAIL_ADDRESS},
        {"Email", FLD_CONTACT_EMAIL_ADDRESS},
        {"Email Address", FLD_CONTACT_EMAIL_ADDRESS},
        {"E-mail System", FLD_CONTACT_EMAIL_SYSTEM},
        {"Email System", FLD_CONTACT_EMAIL_SYSTEM},
        {"E-mail Carrier", FLD_CONTACT_EMAIL_SYSTEM},
        {"Notes", FLD_CONTACT_NOTES},
        {"Note", FLD_CONTACT_NOTES},
    };
    for (const auto& [shown, field] : kNames)
        if (name.CompareNoCase(shown) == 0) return field;
    for (const auto& [word, field] : ContactFields())
        if (name.CompareNoCase(word.c_str()) == 0) return field;
    // Zero is also what marks an unmapped column in RunImport, so an unknown name simply leaves
    // its column as it was.
    return 0;
}

// The lines that answer the filter's options dialog with the words given;
// empty when the words ask nothing. false (with the reason) when the filter
// of the file's extension does not take one of them.
bool OptionsScript(const std::string& path, const ImportOptions& o, std::string& script, std::string& why) {
    // Cleared first, because an empty script is the sign to RunImport that there is no dialog to
    // answer.
    script.clear();
    // A separator of 0 and a negative character set stand for "not asked". The ANSI set is number
    // 0, so the character set has to be tested with >= 0 and not for being non-zero.
    const bool any = o.namesInFirstLine || o.separator != 0 || o.charSet >= 0;
    if (!any) return true;
    const CString extension = CBedrockPath(path.c_str()).GetExtension();
    if (extension.CompareNoCase(".dbf") == 0) {
        if (o.namesInFirstLine || o.separator != 0) {
            why = "a dBASE table names its columns itself and has no separator";
            return false;
        }
        // With names and separator refused above, the character set is the one thing that can have
        // been asked, so it is not negative here. The word "charset=dos" gives "dialog 103 select
        // 1003 1" and then the enter line.
        script = "dialog 103 select 1003 " + std::to_string(o.charSet) + "\ndialog 103 enter\n";
        return true;
    }
    if (extension.CompareNoCase(".csv") != 0 && extension.CompareNoCase(".txt") != 0) {
        why = "the filter of " + path + " takes no options";
        return false;
    }
    // The dialog opens with the first line as a record (the check box on).
    if (o.separator == ',') script += "dialog 129 click 1000\n";
    // The steps are added only for what was asked. The words "separator=tab" and "names" give
    // click 1001, click 1005 and enter, and the character set stays as the dialog has it.
    if (o.separator == '\t') script += "dialog 129 click 1001\n";
    if (o.charSet >= 0) script += "dialog 129 select 1003 " + std::to_string(o.charSet) + "\n";
    // The click turns the box off, as it is on when the dialog opens. A second click would turn it
    // on again, so the line may be added just once.
    if (o.namesInFirstLine) script += "dialog 129 click 1005\n";
    // Enter confirms the dialog and has to come after the choices.
    script += "dialog 129 enter\n";
    return true;
}

// Opens the filter, settles its options, maps columns to fields and then imports. The mapping has
// three passes: the table's own field names, then the names the host shows for columns still
// unmapped, then the caller's pairs, which override both.
RunResult RunImport(Session& s, const std::string& path, const std::vector<std::pair<std::string, std::string>>& map,
                    bool asNew, bool showOptions, const std::string& optionsScript) {
    CDalDatabase* db = s.Db();
    const CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
    if (!table) return Failed("the database has no contact table");
    CFilterImport import(db);
    if (!import.OpenByExtension(path.c_str())) return Failed("no import filter reads " + path);
    if (!optionsScript.empty()) {
        // Asked before the script is queued, so that no lines are left waiting for a dialog that
        // does not open.
        if (!import.HasOptions()) return Failed("the filter of " + path + " takes no options");
        // The answers have to be queued before the dialog is shown, since it is answered from
        // them.
        win32::AddUiScript(optionsScript);
        if (!import.ShowOptions()) return Failed("the filter of " + path + " did not take the options");
    } else if (showOptions && import.HasOptions()) {
        // The user's answers change how the filter reads the file; the
        // columns are read again after a confirmed dialog.
        (void)import.ShowOptions();
    }
    // The columns are mapped only after the options are settled, because separator, names and
    // character set change what the columns are.
    CVaultFieldList fields;
    (void)import.AutoMapColumnsForKind(KIND_CONTACT, fields);  // the count is in the list
    CVaultFieldList columns;
    // The field list is filled up with zeros to this count, so the same index means the same
    // column in both lists and SetAt below stays within range.
    const int columnCount = import.GetColumns(columns);
    while (fields.GetSize() < columnCount) fields.Add(0);
    // Columns the table's names left unmapped, by the names the host shows.
    for (int i = 0; i < columnCount; ++i) {
        CString name;
        // A column that the first pass mapped keeps its field, and one without a name cannot be
        // matched.
        if (fields[i] != 0 || !import.GetColumnName(columns[i], name)) continue;
        name.Trim();
        const int32_t field = DisplayNameField(name);
        bool taken = false;
        // A field that already has a column is not given to a second one. With "E-mail" and "Email
        // Address" both still unmapped, the first gets the address and the second stays at 0.
        // Notes are exempt, so several columns may go there.
        for (int j = 0; j < fields.GetSize() && field != FLD_CONTACT_NOTES; ++j) taken = taken || fields[j] == field;
        if (field != 0 && !taken) fields.SetAt(i, field);
    }
    for (const auto& [column, field] : map) {
        int index = -1;
        // Stops at the first match, so of two columns with the same name the earlier one is meant.
        for (int i = 0; i < columnCount && index < 0; ++i) {
            CString name;
            if (import.GetColumnName(columns[i], name) && name.CompareNoCase(column.c_str()) == 0) index = i;
        }
        if (index < 0) return Failed(path + " has no column " + Quoted(column));
        // The three fixed words go before the table's own names. An empty word gives 0, which
        // takes the column out of the import even if an earlier pass had mapped it.
        int32_t id = field == "notes"          ? FLD_CONTACT_NOTES
                     : field == "email"        ? FLD_CONTACT_EMAIL_ADDRESS
                     : field == "email-system" ? FLD_CONTACT_EMAIL_SYSTEM
                     : field.empty()           ? 0
                                               : table->GetFieldIdByName(field.c_str());
        // The words of add and list are tried only when the table answered 0 for a word that is
        // not empty, so a name the table knows wins.
        if (id == 0 && !field.empty() && ContactFields().count(field)) id = ContactFields().at(field);
        // Zero is accepted for the empty word alone; for others it means that neither the table
        // nor the words know the field.
        if (id < 0 || (id == 0 && !field.empty())) return Failed("the contacts have no field " + Quoted(field));
        fields.SetAt(index, id);
    }
    int mapped = 0;
    for (int i = 0; i < fields.GetSize(); ++i) mapped += fields[i] != 0;
    // Refused before the counts and the import, so a file without one usable column changes no
    // records.
    if (mapped == 0) return Failed("no column of " + path + " names a field of the contacts");
    (void)import.SetMergeMode(asNew ? FALSE : TRUE);
    // The summary is the difference between these counts and those after the import. Going from
    // 100 contacts to 103 reads "3 contacts", however many rows were merged into records already
    // there.
    const int contacts = CountOf(db, KIND_CONTACT), notes = CountOf(db, KIND_HISTORY),
              addresses = CountOf(db, KIND_EMAIL);
    const int answer = import.ImportContacts(fields);
    (void)import.Close();  // the release's count
    // Built before the outcome is judged, so that a cancelled or failed run also tells what it had
    // added.
    std::string counts = std::to_string(CountOf(db, KIND_CONTACT) - contacts) + " contacts, " +
                         std::to_string(CountOf(db, KIND_HISTORY) - notes) + " notes and " +
                         std::to_string(CountOf(db, KIND_EMAIL) - addresses) + " e-mail addresses added";
    if (const int refused = import.GetRefusedValueCount(); refused > 0) {
        // Values the fields cannot hold are left out of their records, and said.
        counts += "; " + std::to_string(refused) + (refused == 1 ? " value was" : " values were") + " not imported:";
        for (const CString& shown : import.GetRefusedValues()) counts += " " + Shown(shown.GetString());
        // The importer may hold fewer texts than it refused: 12 refused with 10 held shows the 10
        // and then the dots.
        if (refused > static_cast<int>(import.GetRefusedValues().size())) counts += " ...";
    }
    // A cancelled run answers as a finished one; the importer tells them apart.
    if (import.WasCancelled()) return Failed("the import was cancelled: " + counts);
    if (answer != IMPORT_DONE || import.HasWriteFailed()) return Failed("the import of " + path + " failed: " + counts);
    return {0,
            "imported " + path + " (" + std::to_string(mapped) + " columns mapped, " +
                (asNew ? "as new records" : "merged") + "): " + counts,
            ""};
}

}  // namespace

RunResult Import(Session& s, const std::string& path, const std::vector<std::pair<std::string, std::string>>& map,
                 bool asNew, bool showOptions) {
    // The empty script leaves any dialog to the user, who sees it only if showOptions is set and
    // the filter has options.
    return RunImport(s, path, map, asNew, showOptions, "");
}

// Takes one word into the options and answers whether it was known; the assignments double as the
// answer. Words have to match exactly, an unknown one changes nothing, and a later separator or
// character set replaces an earlier one.
bool ParseImportWord(const std::string& word, ImportOptions& options) {
    if (word == "new") return options.asNew = true;
    if (word == "names") return options.namesInFirstLine = true;
    if (word == "separator=comma") return (options.separator = ','), true;
    if (word == "separator=tab") return (options.separator = '\t'), true;
    // The numbers are the positions that OptionsScript selects in the filter's dialog, so
    // "charset=mac" ends up as "select 1003 2".
    static const std::pair<const char*, int> kSets[] = {{"charset=ansi", 0}, {"charset=dos", 1}, {"charset=mac", 2}};
    for (const auto& [text, set] : kSets)
        if (word == text) return (options.charSet = set), true;
    return false;
}

RunResult Import(Session& s, const std::string& path, const std::vector<std::pair<std::string, std::string>>& map,
                 const ImportOptions& options) {
    std::string script, why;
    // Words that do not suit the file's extension are refused here, before the file is opened or
    // the database is touched.
    if (!OptionsScript(path, options, script, why)) return Failed(why);
    return RunImport(s, path, map, options.asNew, false, script);
}

RunResult Export(Session& s, const std::string& path, const std::vector<std::string>& names, ExportCharSet charSet) {
    CDalDatabase* db = s.Db();
    const CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
    if (!table) return Failed("the database has no contact table");
    CVaultFieldList fields;
    for (const std::string& name : names) {
        // The names are resolved before the output is opened, so an unknown field stops the run
        // without a file being begun.
        const int32_t id = s.ContactFieldId(name);
        if (id <= 0) return Failed("the contacts have no field " + Quoted(name));
        fields.Add(id);
    }
    CFilterExport exporter(db);
    if (!exporter.OpenOutputByExtension(path.c_str())) return Failed("no export filter writes " + path);
    // Other character sets leave the filter as it starts, with no dialog shown.
    if (charSet == ExportCharSet::kAnsi) {
        // The host's own filter asks for its character set in its options dialog.
        if (!exporter.HasOptions(exporter.GetFilterIndex()))
            return Failed("the export filter of " + path + " has one character set");
        // Queued before ShowOptions, which is answered from it: the select line picks entry 1 of
        // the character set list, and enter confirms.
        win32::AddUiScript("dialog " + std::to_string(CSVEXPORT_DIALOG) + " select " +
                           std::to_string(CSVEXPORT_CHARSET_COMBO) + " 1\ndialog " + std::to_string(CSVEXPORT_DIALOG) +
                           " enter\n");
        if (!exporter.ShowOptions(exporter.GetFilterIndex()))
            return Failed("the export filter of " + path + " did not take the character set");
    }
    // With no names given the exporter gets no field list instead of an empty one, which leaves
    // the choice of fields to it.
    const int done = exporter.ExportRecords(nullptr, names.empty() ? nullptr : &fields);
    // This has to come before the size is read for the message, as the file may be incomplete
    // until then.
    exporter.ReleaseFilter();  // the filter finishes its file when it goes
    if (!done) return Failed("the contacts could not be exported to " + path);
    return {0,
            "exported " + std::to_string(CountOf(db, KIND_CONTACT)) + " contacts to " + path + " (" +
                std::to_string(FileSize(path)) + " bytes)",
            ""};
}

// ------------------------------------------------------------------ conversion

RunResult Convert(Session& s, const std::string& oldPath, const std::string& folder, const std::string& backup,
                  const std::string& user, const std::string& password) {
    if (s.FindDriver() != 0) return Failed("there is no database driver");
    {
        // The new database is made by the conversion; the object is closed after it.
        CDalDatabase target(*s.Driver(), &s.Host());
        CFilterSource source(&target);
        CItemForwarder sink;
        if (!source.OpenSourceByExtension(oldPath.c_str(), &sink))
            return Failed("no reader of previous-version databases opens " + oldPath);
        const CBedrockPath backupPath(backup.c_str());
        // Without a backup folder a null pointer is passed, not an empty path, so the conversion
        // can tell that none was named.
        if (!source.ConvertDatabase(&target, CBedrockPath(Session::PathIn(folder).c_str()),
                                    backup.empty() ? nullptr : &backupPath, CString()))
            return Failed("the conversion of " + oldPath + " failed; the old database is as it was");
    }
    // By now the block above has ended and its database object is gone, so the session opens the
    // new database by itself. A failure here comes after the conversion, which is why the message
    // calls the database converted.
    if (int status = s.Open(folder, user, password); status != 0)
        return Failed("the converted database in " + folder + " cannot be opened as " + Quoted(user) + " (status " +
                      std::to_string(status) + ")");
    CDalDatabase* db = s.Db();
    return {0,
            "converted " + oldPath + " into " + Session::PathIn(folder) + ": " +
                std::to_string(CountOf(db, KIND_CONTACT)) + " contacts, " + std::to_string(CountOf(db, KIND_GROUP)) +
                " groups, " + std::to_string(CountOf(db, KIND_HISTORY)) + " notes/histories, " +
                std::to_string(CountOf(db, KIND_EMAIL)) + " e-mail addresses, " +
                std::to_string(CountOf(db, KIND_ACTIVITY)) + " activities; logged in as " + Shown(s.CurrentUser()),
            ""};
}

// ------------------------------------------------------------------ the records as lines

int DumpRecords(Session& s, std::vector<std::string>& lines) {
    // Two databases with the same records have to give equal lists, so whatever may come in a
    // different order is sorted: the lines of each kind, the members of a group and the contacts
    // of an activity.
    lines.clear();
    CDalDatabase* db = s.Db();
    struct Walk {
        std::vector<std::string>* lines;
        int kind;
    };
    auto visit = [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        const std::string id = record->GetRecordIdValue().GetText();
        std::string line;
        switch (w.kind) {
            case KIND_CONTACT:
                line = "contact " + id + " " + TextOf(*record, FLD_CONTACT_COMPANY) + "|" +
                       TextOf(*record, FLD_CONTACT_LNAME) + "|" + TextOf(*record, FLD_CONTACT_FNAME) + "|" +
                       TextOf(*record, FLD_CONTACT_CITY) + "|" + TextOf(*record, FLD_CONTACT_NAME);
                break;
            case KIND_GROUP: {
                line = "group " + id + " " + TextOf(*record, FLD_GROUP_NAME) + " members";
                std::vector<std::string> members;
                // The related list is released with this pointer at the end of the case. A group
                // whose list cannot be made or refreshed still gets its line, with no members
                // after the word.
                std::unique_ptr<CDalRecordList> list(record->CreateRelatedList(KIND_CONTACT));
                if (list && list->Refresh() >= 0)
                    (void)list->IterateRecords(&members, [](void* m, CDalRecord* contact) {
                        static_cast<std::vector<std::string>*>(m)->push_back(contact->GetRecordIdValue().GetText());
                        return 1;
                    });
                std::sort(members.begin(), members.end());
                for (const std::string& m : members) line += " " + m;
                break;
            }
            case KIND_HISTORY: {
                long type = 0;
                (void)record->GetField(FLD_HIST_TYPE, type);
                // Each database's own notes (of its runs, of its deletions) stay with it.
                if (!IsSendableRecord(*record)) return 1;
                CVaultId contact, group;
                (void)record->GetField(FLD_HIST_CONTACT, contact);  // an unread link stays the null id
                (void)record->GetField(FLD_HIST_GROUP, group);
                line = "note " + id + " type " + std::to_string(type) + " contact " + contact.GetText() + " group " +
                       group.GetText() + " " + TextOf(*record, FLD_HIST_TEXT);
                break;
            }
            case KIND_EMAIL: {
                // The cast rests on the kind of the walk: this case is reached only while the
                // records of KIND_EMAIL are walked. The activity case relies on the same rule.
                auto& mail = static_cast<CEmailRecord&>(*record);
                line = "email " + id + " " + mail.GetAddress().GetString() + " contact " + mail.GetField28().GetText() +
                       " primary " + std::to_string(mail.GetPrimary());
                break;
            }
            case KIND_ACTIVITY: {
                auto& activity = static_cast<CActivityRecord&>(*record);
                line = "activity " + id + " " + FormatWhen(activity.GetStart()) + " " +
                       activity.GetRegarding().GetString() + " contacts";
                std::vector<CVaultId> linked;
                // There may be no set of linked contacts; the line then ends with the word
                // "contacts".
                if (CDalIdSet* set = activity.GetLinkedContacts(1)) linked = set->GetIds();
                std::vector<std::string> ids;
                for (const CVaultId& c : linked) ids.push_back(c.GetText());
                // Sorted as texts, since the order in the set may differ between databases that
                // link the same contacts.
                std::sort(ids.begin(), ids.end());
                for (const std::string& c : ids) line += " " + c;
                break;
            }
            // Leaves before the push below, so a kind without a case adds no empty line.
            default: return 1;
        }
        w.lines->push_back(line);
        return 1;
    };
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY}) {
        Walk walk{&lines, kind};
        // Marks where the lines of this kind begin, so the sort leaves earlier kinds alone: after
        // 3 contacts the groups are sorted from index 3 on.
        const size_t first = lines.size();
        const int status = ForEachRecordOfKind(db, kind, &walk, visit);
        // A failed walk ends the dump at once and leaves the lines gathered so far in the list,
        // those of this kind unsorted. The caller has to look at the status before comparing.
        if (status < 0) return status;
        std::sort(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
    }
    return 0;
}

}  // namespace host
