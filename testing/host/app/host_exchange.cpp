// The host's exchange runs through the exchange module's classes, and the
// record lines that show whether two databases hold the same records.
#include "host_exchange.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "exchange/change_collector.h"
#include "exchange/exchange_helpers.h"
#include "exchange/filter_export.h"
#include "exchange/filter_import.h"
#include "exchange/filter_registry.h"
#include "exchange/merge_file.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_sender.h"
#include "exchange/sync_setup.h"

namespace host {

namespace {

// The texts of the history entries of the exchange types, by record id.
std::set<std::string> ExchangeEntryIds(CDalDatabase* db) {
    // Gathers record ids, not texts. A run takes this set before it starts, and NewEntries later
    // leaves out what is in it.
    std::set<std::string> ids;
    (void)ForEachRecordOfKind(db, KIND_HISTORY, &ids, [](void* data, CDalRecord* record) {
        long type = 0;
        (void)record->GetField(FLD_HIST_TYPE, type);  // an entry without a type is not one of the runs'
        if (type == HIST_SENT_SYNC || type == HIST_RECEIVED_SYNC)
            static_cast<std::set<std::string>*>(data)->insert(record->GetRecordIdValue().GetText());
        // Skipped and taken records answer alike, so an entry of another type does not cut the
        // walk short.
        return 1;
    });
    return ids;
}

// What the run wrote into the history: the entries of the exchange types
// on the user's own record that were not there before (a merge may bring
// other users' entries), oldest first, their line ends as the terminal's.
std::string NewEntries(CDalDatabase* db, const std::set<std::string>& before) {
    // Must be called after the run, with the ids taken before it; the difference between the two
    // is what the run reports to the user.
    CDalUser* user = db->GetCurrentUser();
    // The callback is a lambda without captures that gets one data pointer, so what it compares
    // with and what it collects travel together in this struct.
    struct Walk {
        const std::set<std::string>* before;
        CVaultId own;
        std::vector<std::pair<std::string, std::string>> entries;  // id, text
    } walk{&before, user ? user->GetUniqueId() : CVaultId(), {}};
    (void)ForEachRecordOfKind(db, KIND_HISTORY, &walk, [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        long type = 0;
        (void)record->GetField(FLD_HIST_TYPE, type);
        if (type != HIST_SENT_SYNC && type != HIST_RECEIVED_SYNC) return 1;
        const std::string id = record->GetRecordIdValue().GetText();
        CVaultId contact;
        (void)record->GetField(FLD_HIST_CONTACT, contact);  // an unread link is no user's
        // Either reason is enough to leave an entry out: it was there before the run, or it hangs
        // on a contact other than the current user's own.
        if (w.before->count(id) || !(contact == w.own)) return 1;
        CString text;
        (void)record->GetField(FLD_HIST_TEXT, text);  // an unreadable text shows empty
        std::string shown;
        // Drops carriage returns and keeps line feeds, so "a\r\nb" is shown as "a\nb".
        for (const char* p = text.GetString(); *p; ++p)
            if (*p != '\r') shown += *p;
        // Entries of one run differ in their record ids, which grow.
        w.entries.push_back({id, shown});
        return 1;
    });
    // Pairs compare by their first member, the id text, so this puts the entries into the order in
    // which their ids grow; the walk itself need not deliver them so.
    std::sort(walk.entries.begin(), walk.entries.end());
    std::string out;
    for (const auto& [id, text] : walk.entries) out += (out.empty() ? "" : "\n") + text;
    return out;
}

// The shape of each failure here: code 1, no output, and the message. Successes are built as code
// 0 with an output and an empty message.
RunResult Failed(const std::string& message) { return {1, "", message}; }

// Answers -1 when the path cannot be examined, which keeps an absent file apart from an empty one.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Counts by visiting each record; the walk's own status is dropped, so the number is that of the
// records reached.
int CountOf(CDalDatabase* db, int kind) {
    int count = 0;
    (void)ForEachRecordOfKind(db, kind, &count, [](void* data, CDalRecord*) {
        ++*static_cast<int*>(data);
        return 1;
    });
    return count;
}

// The set-up's flags of a partner user, changed.
bool ChangeSetup(CDalDatabase* db, const CString& user, int32_t set, int32_t clear) {
    // Works by reading the stored set-up, changing its flags and writing it back, so its other
    // settings survive. It fails when no such partner is found or the set-up cannot be read.
    CDalUser* partner = FindSyncUser(db, user);
    CSyncSetup setup;
    if (!partner || partner->GetSyncSetup(setup) < 0) return false;
    // Sets first and clears afterwards, so a bit named in both ends up cleared. Flags 0101 with
    // set 0010 and clear 0100 become 0111, then 0011.
    setup.m_nFlags = (setup.m_nFlags | set) & ~clear;
    return partner->SetSyncSetup(setup) == 0;
}

// Given to a partner however it came about, by SyncSetup or by the first packet received from it.
// The full-send bit lasts until SyncSend has written one packet.
constexpr int32_t kNewPartnerSetup = SYNCSETUP_FULL_SEND | SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE;

std::string Quoted(const std::string& text) { return "\"" + Shown(text) + "\""; }

}  // namespace

// ------------------------------------------------------------------ synchronisation

RunResult SyncSetup(Session& s, const std::string& partner) {
    // The refusals come first and the log is turned on before the partner is added, so a log that
    // cannot be started leaves no half-made partner behind.
    CDalDatabase* db = s.Db();
    if (partner.empty()) return Failed("a partner needs a name");
    if (FindSyncUser(db, partner.c_str()))
        return Failed("this database has a user named " + Quoted(partner) + " already");
    if (!EnsureTransactionLog(db, HIST_SENT_SYNC))
        return Failed("the transaction log could not be turned on, so changes cannot be synchronized");
    CExchangeSyncState state;
    state.Reset();
    state.m_strPartnerName = partner.c_str();
    CDalUser* user = AddPartnerUser(db, partner.c_str(), state);
    if (!user) return Failed("the partner user " + Quoted(partner) + " could not be added");
    // Taken from the created user and not from the argument, because ChangeSetup looks the partner
    // up by this name.
    const CString name = user->GetName();
    if (!ChangeSetup(db, name, kNewPartnerSetup, 0))
        return Failed("the set-up of the partner " + Quoted(partner) + " could not be stored");
    return {0, "partner " + Shown(name.GetString()) + " set up; its first packet goes in full", ""};
}

RunResult SyncSend(Session& s, const std::string& partner, const std::string& path) {
    CDalDatabase* db = s.Db();
    // Finding a user is not enough: it must also have a readable synchronization state with an id
    // that is not null, or it is refused as a partner.
    CDalUser* user = FindSyncUser(db, partner.c_str());
    CSyncState state;
    if (!user || user->GetSyncState(state) < 0 || state.m_syncId.IsNull())
        return Failed("there is no synchronization partner " + Quoted(partner) + " in this database");
    // Read before sending, to decide afterwards whether the full-send flag has to be cleared. It
    // is cleared only once the packet is written, so after a failed write the next attempt still
    // goes in full.
    CSyncSetup setup;
    (void)user->GetSyncSetup(setup);  // none stored reads as a cleared set-up
    // Taken before the send, or the entry that the send adds to the history would count as an old
    // one and the output would be empty.
    const std::set<std::string> before = ExchangeEntryIds(db);
    CSyncFileSender sender(db);
    if (!sender.SendToFile(CString(partner.c_str()), path.c_str()))
        return Failed("the packet for " + Quoted(partner) + " could not be written to " + path);
    // The partner holds everything now: its later packets carry the changes.
    if ((setup.m_nFlags & SYNCSETUP_FULL_SEND) && !ChangeSetup(db, partner.c_str(), 0, SYNCSETUP_FULL_SEND))
        return Failed("the packet was written, but the partner's set-up could not be stored");
    return {0, NewEntries(db, before), ""};
}

RunResult SyncReceive(Session& s, const std::string& path, const std::string& newPartner, bool yes) {
    CDalDatabase* db = s.Db();
    // The reader judges the packet when it is opened; Receive is reached only after the switch
    // below has accepted that judgement, so a refused packet is not merged.
    CSyncPacketReader reader(db);
    if (!reader.Open(path.c_str())) {
        if (reader.HasError() && reader.GetError() == SYNC_ERR_NOT_PACKET)
            return Failed(path + " is not a synchronization packet");
        if (reader.HasError() && reader.GetError() == SYNC_ERR_DAMAGED)
            return Failed("the packet " + path +
                          " is damaged (cut short or with bytes after its end); nothing of it was received");
        return Failed("the packet " + path + " could not be read");
    }
    const int32_t number = reader.GetHeader().m_nSendCounter;
    const std::string from = Shown(reader.GetSenderUserName().GetString());
    // Decides by the packet's place in the sender's sequence. The next in order passes, one's own
    // and repeated packets are refused, a gap needs consent, and an unknown sender is first made a
    // partner.
    switch (reader.GetResult()) {
        case SYNCRES_IN_ORDER: break;
        case SYNCRES_OWN_PACKET: return Failed("the packet " + path + " was written by this database");
        case SYNCRES_ALREADY_RECEIVED:
            return Failed("packet " + std::to_string(number) + " from " + from +
                          " was received already (the last one received is " +
                          std::to_string(reader.GetStoredLastReceived()) + ")");
        // With 4 as the last one received and packet 6 at hand, the message names both numbers;
        // with `yes` the packet is taken although something between them has not arrived.
        case SYNCRES_GAP:
            if (!yes)
                return Failed("packets from " + from + " are missing: the last one received is " +
                              std::to_string(reader.GetStoredLastReceived()) + " and this is " +
                              std::to_string(number) + " (--yes receives it all the same)");
            break;
        case SYNCRES_NEW_SENDER: {
            // The partner's name comes from the first source that has one: the caller, then the
            // packet, then a fixed default, so the user is never created with an empty name.
            CString name = newPartner.c_str();
            if (name.IsEmpty()) (void)reader.GetSenderName(name);
            if (name.IsEmpty()) name = "Sync Partner";
            // Has to come before the set-up is stored, since ChangeSetup finds the partner by the
            // user name that the reader reports afterwards.
            if (!reader.CreateSender(name))
                return Failed("the sender of " + path + " could not be added as a partner user");
            // Its first packet back brings what this database holds.
            if (!ChangeSetup(db, reader.GetSenderUserName(), kNewPartnerSetup, 0))
                return Failed("the set-up of the new partner could not be stored");
            break;
        }
        default:
            return Failed("the packet " + path +
                          " comes from a database this one does not synchronize with, and is not its first");
    }
    // Taken after the partner exists and before the merge, so the output holds what the receiving
    // itself wrote.
    const std::set<std::string> before = ExchangeEntryIds(db);
    if (!reader.Receive()) return Failed("the packet " + path + " could not be received");
    return {0, NewEntries(db, before), ""};
}

// ------------------------------------------------------------------ merge files

RunResult MergeWrite(Session& s, const std::string& path) {
    CDalDatabase* db = s.Db();
    CMergeFileWriter writer(*db);
    // The scanner belongs to the writer and decides what goes along with each record, so its
    // options are set before the first record is added.
    CChangeScanner& scanner = writer.GetScanner();
    for (int option : {SCAN_HISTORIES, SCAN_EMAILS, SCAN_ACTIVITIES, SCAN_ONCE, SCAN_PRIVATE, SCAN_SKIP_CLEARED})
        scanner.SetOption(option, 1);
    if (!writer.Create(path.c_str())) return Failed("the merge file " + path + " could not be created");
    // Two of these share one writer but count separately, which lets the same callback serve
    // contacts and groups and still report two numbers.
    struct Walk {
        CMergeFileWriter* writer;
        int count = 0;
    } contacts{&writer}, groups{&writer};
    auto add = [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        ++w.count;
        // The writer's answer is handed on to the walk instead of a fixed 1, so a record that
        // could not be added is not passed over as if it had been.
        return w.writer->AddRecord(*record);
    };
    // Contacts are written ahead of groups. Both results are kept and judged together after the
    // writer is closed, so the file is closed on failure as well.
    const int walked = ForEachRecordOfKind(db, KIND_CONTACT, &contacts, add);
    const int walkedGroups = ForEachRecordOfKind(db, KIND_GROUP, &groups, add);
    (void)writer.Close();  // a failed write shows in the sink's state
    // A failed write was never published: what the path held stays.
    if (walked < 0 || walkedGroups < 0 || writer.GetSink().HasError())
        return Failed("the merge file " + path + " could not be written");
    // The size is taken after Close, when the file is complete at its path; before that the path
    // may hold an earlier file or none.
    return {0,
            "wrote " + std::to_string(contacts.count) + " contacts and " + std::to_string(groups.count) +
                " groups with what hangs on them to " + path + " (" + std::to_string(FileSize(path)) + " bytes)",
            ""};
}

RunResult MergeApply(Session& s, const std::string& path) {
    CDalDatabase* db = s.Db();
    CMergeFileReader reader(db);
    // A wrong signature gets a message of its own, because the user then picked another sort of
    // file; other failures are reported as unreadable.
    if (!reader.Open(path.c_str())) {
        if (reader.HasError() && reader.GetError() == MERGE_ERR_SIGNATURE) return Failed(path + " is not a merge file");
        return Failed("the merge file " + path + " could not be read");
    }
    // Needed before Merge, which may bring history entries from elsewhere; NewEntries then picks
    // the new ones on the user's own record.
    const std::set<std::string> before = ExchangeEntryIds(db);
    if (!reader.Merge()) return Failed("the merge file " + path + " is damaged; nothing of it was merged");
    return {0, NewEntries(db, before), ""};
}

// ------------------------------------------------------------------ import and export

RunResult Import(Session& s, const std::string& path, const std::vector<std::pair<std::string, std::string>>& map,
                 bool asNew, bool showOptions) {
    CDalDatabase* db = s.Db();
    const CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
    if (!table) return Failed("the database has no contact table");
    CFilterImport import(db);
    if (!import.OpenByExtension(path.c_str())) return Failed("no import filter reads " + path);
    // The user's answers change how the filter reads the file; the columns
    // are read again after a confirmed dialog.
    if (showOptions && import.HasOptions()) (void)import.ShowOptions();
    // Holds one field id per column, by position, with 0 for a column that is not imported. The
    // automatic mapping fills it first and the caller's pairs override it afterwards.
    CVaultFieldList fields;
    (void)import.AutoMapColumnsForKind(KIND_CONTACT, fields);  // the count is in the list
    CVaultFieldList columns;
    // The field list is padded with zeros up to this count, so that each column index found below
    // is a valid position for SetAt, even where the automatic mapping returned fewer entries.
    const int columnCount = import.GetColumns(columns);
    while (fields.GetSize() < columnCount) fields.Add(0);
    // Pairs are applied in the order given, so a later pair for the same column replaces an
    // earlier one.
    for (const auto& [column, field] : map) {
        int index = -1;
        // Stops at the first column whose name matches without regard to case; if two columns
        // share a name, the later one cannot be reached by it.
        for (int i = 0; i < columnCount && index < 0; ++i) {
            CString name;
            if (import.GetColumnName(columns[i], name) && name.CompareNoCase(column.c_str()) == 0) index = i;
        }
        if (index < 0) return Failed(path + " has no column " + Quoted(column));
        // The three fixed words are tried before the table, so they win over a field of the same
        // name. An empty field name gives 0, which takes a column out of the automatic mapping.
        int32_t id = field == "notes"          ? FLD_CONTACT_NOTES
                     : field == "email"        ? FLD_CONTACT_EMAIL_ADDRESS
                     : field == "email-system" ? FLD_CONTACT_EMAIL_SYSTEM
                     : field.empty()           ? 0
                                               : table->GetFieldIdByName(field.c_str());
        // Zero is allowed only when it was asked for by an empty name; from the lookup of a real
        // name it counts as not found.
        if (id < 0 || (id == 0 && !field.empty())) return Failed("the contacts have no field " + Quoted(field));
        fields.SetAt(index, id);
    }
    // Checked before the import starts: with each column at 0 there would be nothing to put into a
    // contact.
    int mapped = 0;
    for (int i = 0; i < fields.GetSize(); ++i) mapped += fields[i] != 0;
    if (mapped == 0) return Failed("no column of " + path + " names a field of the contacts");
    (void)import.SetMergeMode(asNew ? FALSE : TRUE);
    // Counted before the import, since the result is told as a difference: 6 contacts before and 9
    // after are reported as 3 added. Records that were merged into existing ones do not raise the
    // number.
    const int contacts = CountOf(db, KIND_CONTACT), notes = CountOf(db, KIND_HISTORY),
              addresses = CountOf(db, KIND_EMAIL);
    const int answer = import.ImportContacts(fields);
    (void)import.Close();  // the release's count
    // Built ahead of the tests on the answer because the failure messages use it too: a cancelled
    // or failed import may already have added records.
    const std::string counts = std::to_string(CountOf(db, KIND_CONTACT) - contacts) + " contacts, " +
                               std::to_string(CountOf(db, KIND_HISTORY) - notes) + " notes and " +
                               std::to_string(CountOf(db, KIND_EMAIL) - addresses) + " e-mail addresses added";
    if (answer == IMPORT_CANCELLED) return Failed("the import was cancelled: " + counts);
    if (answer != IMPORT_DONE) return Failed("the import of " + path + " failed: " + counts);
    return {0,
            "imported " + path + " (" + std::to_string(mapped) + " columns mapped, " +
                (asNew ? "as new records" : "merged") + "): " + counts,
            ""};
}

RunResult Export(Session& s, const std::string& path, const std::vector<std::string>& names) {
    CDalDatabase* db = s.Db();
    const CDalTableDef* table = db->GetTableDef(KIND_CONTACT);
    if (!table) return Failed("the database has no contact table");
    CVaultFieldList fields;
    // The columns follow the order of the names given. One unknown name refuses the whole export,
    // and this happens before the output is opened, so an existing file is not touched.
    for (const std::string& name : names) {
        const int32_t id = table->GetFieldIdByName(name.c_str());
        if (id <= 0) return Failed("the contacts have no field " + Quoted(name));
        fields.Add(id);
    }
    CFilterExport exporter(db);
    if (!exporter.OpenOutputByExtension(path.c_str())) return Failed("no export filter writes " + path);
    // Without names a null list is passed instead of an empty one, leaving the choice of fields to
    // the exporter.
    const int done = exporter.ExportRecords(nullptr, names.empty() ? nullptr : &fields);
    // Comes before the result is tested, so the filter is released after a failure too, and before
    // the size is taken: the comma-separated filter, for one, writes the header of an export
    // without records only in its destructor.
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
    // Needed here because no database has been opened through the session yet, and the target
    // below is built from the driver.
    if (s.FindDriver() != 0) return Failed("there is no database driver");
    {
        // The new database is made by the conversion; the object is closed after it.
        CDalDatabase target(*s.Driver(), &s.Host());
        CFilterSource source(&target);
        CItemForwarder sink;
        if (!source.OpenSourceByExtension(oldPath.c_str(), &sink))
            return Failed("no reader of previous-version databases opens " + oldPath);
        // Built in any case but passed on only when a backup was asked for; an empty path is
        // turned into a null pointer.
        const CBedrockPath backupPath(backup.c_str());
        if (!source.ConvertDatabase(&target, CBedrockPath(Session::PathIn(folder).c_str()),
                                    backup.empty() ? nullptr : &backupPath, CString()))
            return Failed("the conversion of " + oldPath + " failed; the old database is as it was");
    }
    // Opens the result through the session once the block above has let go of its own database
    // object. The converted file is thus tested with a real login, and a failure here comes after
    // the conversion is done.
    if (int status = s.Open(folder, user, password); status != 0)
        return Failed("the converted database in " + folder + " cannot be opened as " + Quoted(user) + " (status " +
                      std::to_string(status) + ")");
    // Fetched only now, after the Open, so the counts describe what the new database holds and not
    // what the conversion claims to have written.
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
    // Writes one line per record in an order that does not depend on the database, so two
    // databases with the same records give equal lists. Whatever the caller had in `lines` is
    // dropped.
    lines.clear();
    CDalDatabase* db = s.Db();
    struct Walk {
        std::vector<std::string>* lines;
        int kind;
    };
    auto visit = [](void* data, CDalRecord* record) {
        auto& w = *static_cast<Walk*>(data);
        // The id follows the kind's word in each line, so sorting the lines of one kind orders
        // them by id.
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
                // The list is owned here and freed at the end of the case. If it cannot be made or
                // refreshed, the group is still written, with no members after the word.
                std::unique_ptr<CDalRecordList> list(record->CreateRelatedList(KIND_CONTACT));
                if (list && list->Refresh() >= 0)
                    (void)list->IterateRecords(&members, [](void* m, CDalRecord* contact) {
                        static_cast<std::vector<std::string>*>(m)->push_back(contact->GetRecordIdValue().GetText());
                        return 1;
                    });
                // The order in which a database lists the members is no difference in content, so
                // it is evened out before the ids are joined.
                std::sort(members.begin(), members.end());
                for (const std::string& m : members) line += " " + m;
                break;
            }
            case KIND_HISTORY: {
                long type = 0;
                (void)record->GetField(FLD_HIST_TYPE, type);
                // Each database's own notes (of its runs, of its deletions) stay with it.
                if (!IsSendableRecord(*record)) return 1;
                // Both links are read separately, so the line shows whether the entry hangs on a
                // contact, a group or both.
                CVaultId contact, group;
                (void)record->GetField(FLD_HIST_CONTACT, contact);  // an unread link stays the null id
                (void)record->GetField(FLD_HIST_GROUP, group);
                line = "note " + id + " type " + std::to_string(type) + " contact " + contact.GetText() + " group " +
                       group.GetText() + " " + TextOf(*record, FLD_HIST_TEXT);
                break;
            }
            case KIND_EMAIL: {
                // The cast relies on the walk: `kind` is the same value that was passed to
                // ForEachRecordOfKind, so a record seen in this case is an e-mail record.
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
                // A null set leaves `linked` empty, and the activity is then written with no ids
                // after "contacts".
                if (CDalIdSet* set = activity.GetLinkedContacts(1)) linked = set->GetIds();
                std::vector<std::string> ids;
                for (const CVaultId& c : linked) ids.push_back(c.GetText());
                // Sorted for the same reason as the members of a group: the order of the links
                // must not make two equal activities differ.
                std::sort(ids.begin(), ids.end());
                for (const std::string& c : ids) line += " " + c;
                break;
            }
            default: return 1;
        }
        w.lines->push_back(line);
        return 1;
    };
    // The kinds come in this fixed order and each is sorted by itself, so the list stays grouped
    // by kind.
    for (int kind : {KIND_CONTACT, KIND_GROUP, KIND_HISTORY, KIND_EMAIL, KIND_ACTIVITY}) {
        Walk walk{&lines, kind};
        // Kept as an index, because adding lines may move the vector's storage and an iterator
        // taken here would no longer be valid at the sort.
        const size_t first = lines.size();
        const int status = ForEachRecordOfKind(db, kind, &walk, visit);
        // A failed walk ends the dump with its negative status; `lines` then holds only a part and
        // must not be compared.
        if (status < 0) return status;
        // Sorts just the lines added by this kind: after six contact lines `first` is 6 for the
        // groups, and positions 0 to 5 stay as they are.
        std::sort(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
    }
    return 0;
}

}  // namespace host
