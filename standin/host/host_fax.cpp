// The host's fax: a file faxed to a contact through the fax module, by
// Microsoft Fax over Simple MAPI or by WinFax over DDE, as the host's fax
// screen sends one, with its history entry on the contact.
#include <cstdio>
#include <filesystem>

#include "faxdesk/exchange.h"
#include "faxdesk/manager.h"
#include "faxdesk/winfax.h"
#include "host_desktop_commands.h"
#include "host_desktop_session.h"
#include "win32/registry.h"
#include "win32/session.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Where the host puts what it faxes, as a Windows folder of the session.
constexpr const char* kFaxFolder = "C:\\FAX";
constexpr int kFaxSent = 18;  // the history type

// The user's own name, as the fax module reads it for the sender.
void SetSender(Session& s) {
    std::string name;
    if (s.ContactName(s.CurrentUserId(), name) != 0) return;  // then the sender stays unnamed
    HKEY key = nullptr;
    const std::string path = std::string(kHostKey) + "\\My Record";
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    (void)RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                        static_cast<DWORD>(name.size() + 1));
    (void)RegCloseKey(key);  // written already
}

int AddHistory(Session& s, const std::string& contactId, int type, const std::string& text) {
    CHistoryRecord record(s.Db());
    int status = record.HasCursor() ? record.Edit() : DAL_CREATE_FAILED;
    if (status == 0) status = record.SetContactId(IdOf(contactId));
    if (status == 0) status = record.SetField25(type);
    if (status == 0) status = record.SetText(text.c_str());
    if (status == 0) status = record.SetAccess(ACCESS_PUBLIC);
    return Finish(record, status);
}

}  // namespace

int Fax(Session& s, const Options& options, const Args& a) {
    const bool mapi = options.via.empty() || options.via == "mapi";
    if (!mapi && options.via != "winfax") return Refuse("a fax goes --via=mapi or --via=winfax, not " + options.via, 2);
    const std::string& contact = a.at(2);
    if (contact.empty() || a.at(3).empty()) return Refuse("fax needs a contact and a file", 2);
    if (a.words.size() > 4) return Refuse("fax takes one contact and one file, not " + a.shown(4), 2);
    if (s.ContactExists(contact) != 0) return Refuse("there is no contact " + a.shown(2));
    const fs::path file = a.shown(3);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return Refuse("there is no file " + a.shown(3));
    const std::string name = a.words[3].substr(a.words[3].find_last_of('/') + 1);
    if (name.empty() || name.find_first_of("<>:\"|?*\\") != std::string::npos || name[0] == '.')
        return Refuse("a faxed file's name has no < > : \" | ? * \\ and does not start with a dot: " + a.shown(3), 2);

    // The contact's fax number, else its phone; the name its contact, else its company.
    CContactRecord record(s.Db());
    if (int status = record.Init(contact.c_str()); status != 0) return Refuse("the contact: " + s.Explain(status));
    std::string number = TextOf(record, 37);
    if (number.empty()) number = TextOf(record, FLD_CONTACT_PHONE);
    std::string recipient = TextOf(record, FLD_CONTACT_NAME);
    if (recipient.empty()) recipient = TextOf(record, FLD_CONTACT_COMPANY);
    if (number.empty()) return Refuse(Shown(recipient) + " has no fax or phone number");

    DesktopSession session;
    std::string error;
    if (!PrepareDesktopSession(session, error)) return Refuse(error);
    SetSender(s);
    const std::string windowsPath = std::string(kFaxFolder) + "\\" + name;
    const std::string native = win32::NativeFileName(windowsPath.c_str());
    fs::create_directories(fs::path(native).parent_path(), ec);
    if (native.empty() || !CopyWhole(file.string(), native, error)) return Refuse(error);

    CFaxManager manager;
    if (!manager.Initialize()) return Refuse("the fax module found no printers");
    CFaxRequest* request = nullptr;
    for (int i = 0; i < manager.GetCount() && request == nullptr; ++i) {
        CFaxRequest* r = manager.GetRequest(i);
        if (mapi ? r->IsKindOf(RUNTIME_CLASS(CFaxRequestExchange)) : r->IsKindOf(RUNTIME_CLASS(CFaxRequestWinFax)))
            request = r;
    }
    const char* via = mapi ? "Microsoft Fax" : "WinFax";
    if (request == nullptr) return Refuse(std::string(via) + " is not installed");
    (void)request->SetShowDialog(FALSE);
    (void)request->SetDdeInstance(0);
    if (!request->Initialize(0)) return Refuse(std::string(via) + " cannot be started");
    int sent = 2;
    if (request->AddRecipient(recipient.c_str(), number.c_str()) &&
        request->AddAttachment(windowsPath.c_str(), name.c_str()))
        sent = request->Send();
    (void)request->Terminate();
    fs::remove(native, ec);
    // Microsoft Fax answers 0 when the fax went, WinFax 1.
    if (sent != (mapi ? 0 : 1))
        return Refuse(std::string(via) + " did not send the fax (" + std::to_string(sent) + ")");
    const std::string text = "Fax " + name + " to " + number;
    if (int status = AddHistory(s, contact, kFaxSent, text); status != 0)
        return Refuse("the fax went, but its history entry was not written: " + s.Explain(status));
    std::printf("faxed %s to %s at %s through %s; the stand-in's outbox is %s/outbox\n", a.shown(3).c_str(),
                Shown(recipient).c_str(), Shown(number).c_str(), via, session.folder.c_str());
    return 0;
}

}  // namespace host
