// The host's merge: a template filled with contacts through a word-processor
// driver program, which the host starts as a local server by its ProgID and
// hands its own automation interface; the driver drives the word processor,
// whose fill asks the host back for values and merge rows and queues a
// history entry for each contact.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host_automation.h"
#include "host_desktop_commands.h"
#include "host_desktop_session.h"
#include "perfsteer/perfect_driver.h"
#include "win32/session.h"
#include "win32/windows.h"
#include "wordsteer/word_driver_app.h"
#include "wpkit/driver.h"
#include "wpkit/host_dispatch.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// The host's folders for templates and documents in the session.
constexpr const char* kTemplateFolder = "C:\\TEMPLATE";
constexpr const char* kDocumentFolder = "C:\\DOCUMENT";
constexpr const char* kTempFolder = "C:\\TEMP";
// How long the driver may take to hand over the history entries (or mails) it queued.
constexpr auto kHistoryWait = std::chrono::seconds(20);

LONG Destination(const std::string& word) {
    if (word.empty() || word == "document") return WPDEST_DOCUMENT;
    if (word == "printer") return WPDEST_PRINTER;
    if (word == "email") return WPDEST_EMAIL;
    if (word == "fax") return WPDEST_FAX;
    return 0;
}

// In an e-mail merge the driver asks the host to mail each contact's letter,
// which goes through the mail extension with the template's name as subject.
void MailLetters(HostAutomation& automation, Session& s, const Options& options, const std::string& subject) {
    automation.SetMailer([&s, &options, subject](const std::string& contactId, const std::string& file,
                                                 const std::string& text, std::string& history) {
        MailOut m;
        m.contact = contactId;
        m.subject = subject;
        m.body = text;
        m.file = file;
        m.name = file.empty() ? std::string() : fs::path(file).filename().string();
        std::string error;
        const int status = MailToContact(s, options, m, history, error);
        if (status != 0) std::fprintf(stderr, "standin_host: %s: %s\n", Shown(contactId).c_str(), error.c_str());
        return status;
    });
}

// In a fax merge the word processor prints each contact's letter to the fax
// printer's queue, and the driver asks the host to fax each; the host's fax
// printer is WinFax's, which dials by the user's location.
void FaxLetters(HostAutomation& automation, Session& s) {
    automation.SetFaxer([&s](const std::string& contactId, const std::string& file, std::string& history) {
        std::string told, error;
        const int status =
            FaxToContact(s, contactId, file, fs::path(file).filename().string(), false, history, told, error);
        if (status != 0) std::fprintf(stderr, "standin_host: %s: %s\n", Shown(contactId).c_str(), error.c_str());
        return status;
    });
}

// Whether the driver has handed over all it does after the fill: a history
// entry for each contact, or in an e-mail or fax merge a request for each.
bool Settled(const HostAutomation& automation, LONG destination, size_t contacts) {
    if (destination == WPDEST_EMAIL) return automation.mailRequests() >= contacts;
    if (destination == WPDEST_FAX) return automation.faxRequests() >= contacts;
    return automation.history().size() >= contacts;
}

// Serves this thread's messages (the driver's calls come so) for a moment.
void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) (void)DispatchMessage(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The ProgID of the driver a merge names; null for one there is none of.
const char* DriverProgId(const std::string& driver) {
    if (driver.empty() || driver == "word") return wordsteer::kWordRegistration.progId;
    if (driver == "wordperfect") return perfsteer::kPerfectProgId;
    return nullptr;
}

// The 16-bit WordPerfect driver and its macros keep their files in TMP (else
// TEMP, else their current folder), which a user's machine sets at start;
// without either the host hands them the session's temp folder, where its
// automation writes merge rows.
void GiveTempFolder() {
    for (const char* variable : {"TMP", "TEMP"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return;
    }
    (void)setenv("TMP", kTempFolder, 1);  // the driver inherits it
}

LONG CallDriver(COleDispatchDriver& driver, DISPID id) {
    LONG r = -1;
    driver.InvokeHelper(id, DISPATCH_METHOD, VT_I4, &r, VTS_NONE);
    return r;
}

}  // namespace

int Merge(Session& s, const Options& options, const Args& a) {
    const LONG destination = Destination(options.to);
    if (destination == 0)
        return Refuse("a merge goes --to=document, --to=printer, --to=email or --to=fax, not " + options.to, 2);
    const char* progId = DriverProgId(options.driver);
    if (progId == nullptr)
        return Refuse("the merge's driver is --driver=word or --driver=wordperfect, not " + options.driver, 2);
    const fs::path templateFile = a.shown(2);
    std::error_code ec;
    if (templateFile.empty()) return Refuse("merge needs a template file", 2);
    if (!fs::is_regular_file(templateFile, ec)) return Refuse("there is no template " + a.shown(2));
    // The template's name travels to the word processor as a Windows name.
    const std::string name = a.words[2].substr(a.words[2].find_last_of('/') + 1);
    if (name.empty() || name.find_first_of("<>:\"|?*\\") != std::string::npos || name[0] == '.')
        return Refuse("a template's name has no < > : \" | ? * \\ and does not start with a dot: " + a.shown(2), 2);

    std::vector<std::string> contacts;
    if (int status = ChooseContacts(s, a, 3, contacts); status != 0) return status;
    if (contacts.empty()) return Refuse("no contact to merge");

    DesktopSession session;
    std::string error;
    if (!PrepareDesktopSession(session, error)) return Refuse(error);
    const std::string templateNative = win32::NativeFileName((std::string(kTemplateFolder) + "\\" + name).c_str());
    const std::string stem = name.substr(0, name.rfind('.') == 0 ? name.size() : name.rfind('.'));
    const std::string documents = win32::NativeFileName(kDocumentFolder);
    fs::create_directories(fs::path(templateNative).parent_path(), ec);
    fs::create_directories(documents, ec);
    if (!CopyWhole(templateFile.string(), templateNative, error)) return Refuse(error);
    // What an earlier merge of the template left is not this merge's document.
    for (const char* ext : {".txt", ".pdf"}) fs::remove(documents + "/" + stem + ext, ec);

    if (std::string(progId) == perfsteer::kPerfectProgId) GiveTempFolder();
    auto* automation = new HostAutomation(s, kTemplateFolder, kDocumentFolder);
    const LONG recordSet = automation->AddRecordSet(contacts);
    if (destination == WPDEST_EMAIL) MailLetters(*automation, s, options, stem);
    if (destination == WPDEST_FAX) FaxLetters(*automation, s);
    int result = 0;
    {
        COleDispatchDriver driver;
        COleException failure(S_OK);
        if (!driver.CreateDispatch(progId, &failure)) {
            (void)automation->Release();
            char code[16];
            std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(failure.m_sc));
            return Refuse(std::string("cannot start the driver ") + progId + " (" + code + ")");
        }
        try {
            BSTR host = ole::AllocAnsi("Zel");
            LONG r = -1;
            driver.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                                static_cast<IDispatch*>(automation), static_cast<LONG>(DRVFLAG_CUTHISTORY), &host);
            SysFreeString(host);
            if (r != 0) throw std::runtime_error("the driver did not start (" + std::to_string(r) + ")");
            driver.InvokeHelper(WPDDISP_UPDATEFIELDIDTONAMEMAP, DISPATCH_METHOD, VT_I4, &r, VTS_I4,
                                HostAutomation::kFieldList);
            BSTR path = ole::AllocAnsi(std::string(kTemplateFolder) + "\\" + name);
            BSTR comment = ole::AllocAnsi("");
            driver.InvokeHelper(WPDDISP_FILLTEMPLATE, DISPATCH_METHOD, VT_I4, &r, VTS_PBSTR VTS_I4 VTS_I4 VTS_PBSTR,
                                &path, recordSet, destination, &comment);
            SysFreeString(path);
            SysFreeString(comment);
            if (r != 0)
                throw std::runtime_error("the word processor could not fill the template (" + std::to_string(r) + ")");
            // The driver hands each queued history entry over after the fill.
            const auto deadline = std::chrono::steady_clock::now() + kHistoryWait;
            while (!Settled(*automation, destination, contacts.size()) && std::chrono::steady_clock::now() < deadline)
                Pump();
            (void)CallDriver(driver, WPDDISP_CLOSEDRIVER);
        } catch (const std::exception& e) {
            result = Refuse(std::string("merge: ") + e.what());
        }
        driver.ReleaseDispatch();
    }
    const std::vector<std::string> history = automation->history();
    (void)automation->Release();
    if (result != 0) return result;

    // The word processor's document, beside the database for the user.
    const fs::path out = fs::path(a.shown(0)) / "documents";
    fs::create_directories(out, ec);
    int made = 0;
    for (const char* ext : {".txt", ".pdf"}) {
        const std::string from = documents + "/" + stem + ext;
        if (!fs::exists(from, ec)) continue;
        const std::string to = (out / (stem + ext)).string();
        if (!CopyWhole(from, to, error)) return Refuse(error);
        std::printf("document %s\n", to.c_str());
        ++made;
    }
    if (made == 0 || (destination == WPDEST_PRINTER && made < 2))
        return Refuse("the word processor kept no document of the merge");
    for (const std::string& entry : history) std::printf("history %s\n", Shown(entry).c_str());
    std::printf("merged %zu of %zu contacts\n", history.size(), contacts.size());
    if (history.size() < contacts.size()) return Refuse("not every contact got its history entry");
    return 0;
}

}  // namespace host
