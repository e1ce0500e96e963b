#pragma once
// The host's exchange runs on its open database, as the host drives the
// exchange module: synchronisation with a partner database through packet
// files, merge files written and applied, imports through the import
// filters and exports through an export filter. Each run answers 0 and the
// run's summary (the texts of the history entries it wrote, else what the
// host counts), or non-zero with the message the host shows.
#include <string>
#include <utility>
#include <vector>

#include "host_session.h"

namespace host {

struct RunResult {
    int status = 0;       // 0 done
    std::string summary;  // the run's report
    std::string message;  // what the host shows when the run failed
};

// A partner database to synchronise with: a partner user of the name (or its
// next free variant, which the summary tells) with a new sync id; its first
// packet goes in full, private records included.
RunResult SyncSetup(Session& s, const std::string& partner);
// A packet for the partner user into the file.
RunResult SyncSend(Session& s, const std::string& partner, const std::string& path);
// A packet from a partner. The first packet of a database that is not known
// yet makes a partner user of the name given (else the sender's user name);
// a packet with packets missing before it is received only when yes.
RunResult SyncReceive(Session& s, const std::string& path, const std::string& newPartner, bool yes);
// Every contact with its notes, addresses and activities, and every group
// with its members, into a merge file.
RunResult MergeWrite(Session& s, const std::string& path);
RunResult MergeApply(Session& s, const std::string& path);
// The file through the import filter of its extension into the contacts:
// columns mapped by name onto the table's fields, then "column=field"
// pairs by name (a field of the table, or notes, email, email-system);
// merged with the records there unless asNew. With showOptions the filter's
// options dialog is shown first (the user's answers come from the UI script).
RunResult Import(Session& s, const std::string& path, const std::vector<std::pair<std::string, std::string>>& map,
                 bool asNew, bool showOptions = false);

// The filter's options as the user gives them in words: the host answers the
// filter's options dialog with them (the delimited-text filter takes all
// three, the dBASE filter the character set alone).
struct ImportOptions {
    bool asNew = false;
    bool namesInFirstLine = false;  // the first line names the columns and is no record
    char separator = 0;             // ',' or '\t'; 0 leaves the filter's choice
    int charSet = -1;               // 0 Windows (ANSI), 1 DOS, 2 Macintosh; -1 the filter's
};
// The words of an import's options ("new", "names", "separator=comma|tab",
// "charset=ansi|dos|mac"); false when the word is none of them.
bool ParseImportWord(const std::string& word, ImportOptions& options);
RunResult Import(Session& s, const std::string& path, const std::vector<std::pair<std::string, std::string>>& map,
                 const ImportOptions& options);

// How the host's export filter writes its text.
enum class ExportCharSet { kUtf8, kAnsi };
// Every contact through the export filter of the file's extension; the
// fields of the words given (those of add and list, or a field's name in the
// table), else every field that travels.
RunResult Export(Session& s, const std::string& path, const std::vector<std::string>& fields,
                 ExportCharSet charSet = ExportCharSet::kUtf8);

// The previous-version database of the file, through the reader of its
// extension among the filters in the host's folder, converted into a new
// database in the folder, which must exist (the old files are moved into
// the backup folder when one is given, else removed once the new database
// is in place); the new database is then opened as the user (one of the
// old database's, with the password) and its records counted.
RunResult Convert(Session& s, const std::string& oldPath, const std::string& folder, const std::string& backup,
                  const std::string& user, const std::string& password);

// The database's records as lines, ordered by kind and id: contacts, groups
// with their members, notes/histories with their links (not the entries the
// database keeps to itself: its exchange runs' entries and its deletion
// entries), e-mail addresses and activities with
// their contacts. Two databases kept in step give the same lines.
int DumpRecords(Session& s, std::vector<std::string>& lines);

}  // namespace host
