#pragma once
// The host's commands that work with the programs of the user's desktop: the
// merge through a word-processor driver, faxes through the fax module and
// mail through the mail extension, each on the open database.
#include <string>
#include <vector>

#include "host_commands.h"
#include "host_session.h"

namespace host {

int Merge(Session& s, const Options& options, const Args& a);
int Fax(Session& s, const Options& options, const Args& a);
int Mail(Session& s, const Options& options, const Args& a);
int MailCheck(Session& s, const Options& options, const Args& a);
// The demo's part of them on its database in the folder; the failed checks.
int DesktopDemo(const Options& options, const std::string& folder);

// The contacts the words from `from` on choose: ids, or one field=prefix
// (every contact when there are none); the exit code of a refusal, else 0.
int ChooseContacts(Session& s, const Args& a, size_t from, std::vector<std::string>& out);
// A history entry of the type on the contact, recorded as the current user's.
int AddHistoryEntry(Session& s, const std::string& contactId, int type, const std::string& text);
// A message to a contact's e-mail address: a file (a native path) attached
// under the name, or none when `file` is empty, and the body text.
struct MailOut {
    std::string contact, subject, body, file, name;
};
// Sends it through the mail extension to the session's post office and
// writes the contact's e-mail history entry (its text in `history`); 0, else
// 1 with the reason in `error` (and no history entry).
int MailToContact(Session& s, const Options& options, const MailOut& m, std::string& history, std::string& error);
// Faxes the file (a native path, sent under the name) to the contact's fax
// number, else its phone, through the fax module's Microsoft Fax or WinFax,
// and writes the contact's fax history entry (its text in `history`, what
// went where in `told`); 0, else 1 with the reason in `error`.
int FaxToContact(Session& s, const std::string& contact, const std::string& file, const std::string& name, bool mapi,
                 std::string& history, std::string& told, std::string& error);
// Copies a file whole (a temporary name, synced, renamed); false with the reason.
bool CopyWhole(const std::string& from, const std::string& to, std::string& error);

}  // namespace host
