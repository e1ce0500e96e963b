// What the desktop commands share: the contacts the words choose, history
// entries on contacts, and files copied whole.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host_desktop_commands.h"

namespace host {

namespace fs = std::filesystem;

// Turns command words into contact ids, writes history records and copies files for the desktop
// commands. A word with an equals sign is a field filter and any other word an id that must exist.
// Ids win as given, and only without them does a listing by field and prefix fill the result. The
// caller must test the return code before using the list, because a refusal can leave ids already
// collected in it. History writes and copies likewise stop at the first failing step and report
// it.
int ChooseContacts(Session& s, const Args& a, size_t from, std::vector<std::string>& out) {
    out.clear();
    int32_t field = 0;
    std::string prefix;
    for (size_t i = from; i < a.words.size(); ++i) {
        const std::string& w = a.words[i];
        const size_t eq = w.find('=');
        if (eq != std::string::npos) {
            if (field != 0) return Refuse("one field=prefix chooses the contacts, not two", 2);
            field = s.ContactFieldId(w.substr(0, eq));
            if (field == 0) return Refuse("no contact field " + a.shown(i), 2);
            // Only the first equals sign splits the word, so City=a=b looks for the prefix a=b in
            // the field City.
            prefix = w.substr(eq + 1);
        } else if (s.ContactExists(w) != 0) {
            return Refuse("there is no contact " + a.shown(i));
        } else {
            out.push_back(w);
        }
    }
    if (!out.empty() && field != 0) return Refuse("contacts are chosen by id or by field=prefix, not both", 2);
    if (!out.empty()) return 0;
    // With no words at all, field is still 0 and prefix empty, which lists every contact. No match
    // leaves the list empty and still returns 0.
    std::vector<ContactRow> rows;
    if (int status = s.ListContacts("", field, prefix, rows); status != 0)
        return Refuse("the contacts cannot be read: " + s.Explain(status));
    for (const ContactRow& r : rows) out.push_back(r.id);
    return 0;
}

int AddHistoryEntry(Session& s, const std::string& contactId, int type, const std::string& text) {
    CHistoryRecord record(s.Db());
    int status = record.HasCursor() ? record.Edit() : DAL_CREATE_FAILED;
    // Each step runs only while status is 0, so the first failure reaches Finish unchanged.
    if (status == 0) status = record.SetContactId(IdOf(contactId));
    if (status == 0) status = record.SetField25(type);
    if (status == 0) status = record.SetText(text.c_str());
    if (status == 0) status = record.SetAccess(ACCESS_PUBLIC);
    return Finish(record, status);
}

bool CopyWhole(const std::string& from, const std::string& to, std::string& error) {
    std::ifstream in(from, std::ios::binary);
    const std::string part = to + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        // The stream's own buffer must reach the kernel first, since fsync on the second
        // descriptor cannot see bytes still held in the stream.
        out.flush();
        // Synced before the rename, so the name never holds less than the whole file.
        const int fd = ::open(part.c_str(), O_WRONLY);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) (void)::close(fd);
        if (!in || !out || !synced) {
            std::error_code ec;
            fs::remove(part, ec);
            error = "cannot copy " + from + " to " + to;
            return false;
        }
    }
    std::error_code ec;
    // The stream is closed by the end of its block before the rename puts the finished copy in
    // place of any older file.
    fs::rename(part, to, ec);
    if (ec) {
        fs::remove(part, ec);
        error = "cannot write " + to + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace host
