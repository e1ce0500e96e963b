#pragma once
// The host's automation interface, which the word-processor drivers call back
// by DISPID, over the database the host holds open: the contact table's fields
// as merge fields, record sets of contacts, values of the current contact,
// of the user's own record and the fields' labels, merge data rows, the
// default folders, the fax printer, and history entries written on the
// contacts. Every call is answered from the database as it is then.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host_session.h"
#include "ole/dispatch.h"

namespace host {

class HostAutomation final : public ole::DispatchObject {
public:
    HostAutomation(Session& session, std::string templateFolder, std::string documentFolder);

    // A record set of these contacts (by id, in this order); its handle.
    LONG AddRecordSet(std::vector<std::string> contactIds);
    // The field list's handle for the driver's field map.
    static constexpr LONG kFieldList = 1;

    // Sends a merged letter to a contact: a file (native path, attached
    // under its name) or a text as the body; 0 and the history entry's text
    // when it went and its entry was written.
    using Mailer = std::function<int(const std::string& contactId, const std::string& file, const std::string& text,
                                     std::string& history)>;
    void SetMailer(Mailer mailer) { mailer_ = std::move(mailer); }
    // The e-mail requests the driver made, sent or not.
    size_t mailRequests() const { return mail_requests_; }

    // Faxes a merged letter (a native path) to a contact; 0 and the history
    // entry's text when it went and its entry was written.
    using Faxer = std::function<int(const std::string& contactId, const std::string& file, std::string& history)>;
    void SetFaxer(Faxer faxer) { faxer_ = std::move(faxer); }
    // The faxes the driver asked for, sent or not.
    size_t faxRequests() const { return fax_requests_; }

    // The history entries written, in order ("<contact id> <type> <text>").
    const std::vector<std::string>& history() const { return history_; }
    bool closed(LONG recordSet) const;

private:
    struct RecordSet {
        std::vector<std::string> ids;
        size_t current = 0;
        bool closed = false;
    };
    RecordSet* Set(LONG handle);
    // A field of a contact as text; false when it has none or cannot be read.
    bool Value(const std::string& contactId, int32_t field, std::string& out);
    LONG WriteMergeRows(LONG recordSet, const std::string& path);
    bool Ours(const std::string& contactId) const;
    LONG SendEmail(const std::string& contactId, LONG bodyKind, const std::string& fileOrText);
    LONG SendFax(const std::string& faxFile, const std::string& contactId);
    LONG RecordHistory(const std::string& contactId, LONG type, const std::string& document,
                       const std::string& comment);

    Session& session_;
    std::string template_folder_, document_folder_;
    std::vector<std::pair<int32_t, std::string>> fields_;  // the merge fields, by id and name
    size_t next_field_ = 0;
    std::map<LONG, RecordSet> sets_;
    LONG next_set_ = 1;
    std::vector<std::string> history_;
    Mailer mailer_;
    size_t mail_requests_ = 0;
    Faxer faxer_;
    size_t fax_requests_ = 0;
};

}  // namespace host
