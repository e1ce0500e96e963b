/*
 * Sends a fax as a mail message through Simple MAPI, with each recipient addressed as "FAX:" plus
 * the number. The constructor reads the sender's name and the default profile from the registry,
 * and Initialize then loads the MAPI library and looks up its entries. Recipients and attachments
 * gather in lists of heap records owned by the object. Send logs on, passes copies of the records
 * to MAPI, empties the lists and logs off. Initialize has to succeed before Send, and Terminate
 * releases both the records and the library.
 */
#include "faxdesk/exchange.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "faxdesk/manager.h"
#include "win32/registry.h"
#include "win32/version_info.h"

IMPLEMENT_DYNAMIC(CFaxRequestExchange, CFaxRequest)

namespace {

// Initialize stores each address under the index of its name here, so the first three names must
// stay in step with the enum below.
const char* const kEntryNames[12] = {"MAPILogon",      "MAPILogoff",   "MAPISendMail", "MAPISendDocuments",
                                     "MAPIFindNext",   "MAPIReadMail", "MAPISaveMail", "MAPIDeleteMail",
                                     "MAPIFreeBuffer", "MAPIAddress",  "MAPIDetails",  "MAPIResolveName"};
enum { kLogon = 0, kLogoff = 1, kSendMail = 2 };

// The copy is made with new[], so its owner must use delete[]. The text must not be null.
char* Copy(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

// A text value of the current user's key; FALSE when the key is missing.
BOOL ReadUserText(const char* key, const char* name, DWORD size, CString& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return FALSE;
    // The extra zero byte ends a value that was stored without a terminator.
    std::vector<char> buffer(size + 1, '\0');
    DWORD type = 0, length = size;
    if (RegQueryValueEx(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &length) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        value = buffer.data();
    (void)RegCloseKey(handle);  // a read-only handle: nothing to lose
    // TRUE means only that the key was opened. A value that is missing, not REG_SZ or longer than
    // size leaves the caller's text as it was.
    return TRUE;
}

}  // namespace

CFaxRequestExchange::CFaxRequestExchange(CFaxManager* manager) : CFaxRequest(manager) {
    name_ = "Microsoft Fax Driver";
    driver_ = "WPSUNI.DRV";
    device_ = "Microsoft Fax";
    port_ = "FAX:";
    (void)CFaxManager::LoadString(kFaxSubjectText, subject_);  // the module's own table always has it
    GetDefaultProfile();
    // A record without a name sends with an empty originator, never a
    // message meant for the log.
    (void)ReadUserText("Software\\Valcrest\\Zel\\My Record", "Name", 100, sender_);  // no key: no name
    originator_.ulRecipClass = MAPI_ORIG;
    // The originator borrows the text of sender_, so changing sender_ later would leave this
    // pointer stale.
    originator_.lpszName = const_cast<char*>(sender_.GetString());
    originator_.lpszAddress = address_;
}

CFaxRequestExchange::~CFaxRequestExchange() { (void)Terminate(); }  // always 1

const CRuntimeClass* CFaxRequestExchange::GetBaseClass() { return RUNTIME_CLASS(CFaxRequest); }

BOOL CFaxRequestExchange::AddDocument(const char* path, const char* displayName) {
    return AddAttachment(path, displayName);
}

BOOL CFaxRequestExchange::SetupPrintInfo(CPrintInfo*) { return TRUE; }

BOOL CFaxRequestExchange::TakesDocumentFile() { return TRUE; }

void CFaxRequestExchange::GetDefaultProfile() {
    profile_.Empty();
    (void)ReadUserText("Software\\Microsoft\\Windows Messaging Subsystem\\Profiles", "DefaultProfile", 256,
                       profile_);  // no key: no profile, and the logon asks
}

// A library that is already loaded is kept, so a second call only looks up the entries again.
BOOL CFaxRequestExchange::Initialize(DWORD) {
    ui_ = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(parent_));
    if (!mapi_) {
        // Keeps the system from showing its own error box for a file it can't find. The old mode
        // is put back before the result is tested, so a failed load restores it too.
        const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
        mapi_ = LoadLibrary("MAPI32.DLL");
        if (!mapi_) {
            // The system folder's copy, as the system's search finds it.
            char folder[MAX_PATH] = {};
            if (GetWindowsDirectory(folder, sizeof folder)) mapi_ = LoadLibrary(CString(folder) + "\\MAPI32.DLL");
        }
        (void)SetErrorMode(mode);  // answers the mode we set
        if (!mapi_) return FALSE;
    }
    // One missing name out of the twelve fails the whole call, though Send needs only three of
    // them. The library stays loaded until Terminate.
    for (int i = 0; i < 12; ++i)
        if (!(entries_[i] = GetProcAddress(mapi_, kEntryNames[i]))) return FALSE;
    return TRUE;
}

// Can be called repeatedly: the lists are then empty and the null handle skips FreeLibrary.
BOOL CFaxRequestExchange::Terminate() {
    ClearRecipients();
    ClearAttachments();
    if (mapi_) FreeLibrary(mapi_);
    mapi_ = nullptr;
    // The entries pointed into the library just freed.
    for (FARPROC& entry : entries_) entry = nullptr;
    return TRUE;
}

BOOL CFaxRequestExchange::IsAvailable() { return manager_ && manager_->IsPrinterInstalled(name_); }

BOOL CFaxRequestExchange::AddRecipient(const CFaxRecipient& recipient) {
    MapiRecipDesc* record = nullptr;
    try {
        // Starting with null pointers lets the cleanup below delete a half-filled record, as
        // delete[] on null does nothing. If push_back throws, the record isn't in the list yet, so
        // it is freed just once.
        record = new MapiRecipDesc{};
        record->ulRecipClass = MAPI_TO;
        record->lpszName = Copy(recipient.GetName());
        record->lpszAddress = Copy("FAX:" + recipient.GetDisplayNumber());
        recipients_.push_back(record);
    } catch (const std::bad_alloc&) {
        if (record) {
            delete[] record->lpszName;
            delete[] record->lpszAddress;
            delete record;
        }
        return FALSE;
    }
    return TRUE;
}

BOOL CFaxRequestExchange::AddAttachment(const char* path, const char* displayName) {
    MapiFileDesc* record = nullptr;
    try {
        record = new MapiFileDesc{};
        record->lpszPathName = Copy(path);
        CString name = displayName ? displayName : "";
        if (name.IsEmpty()) {
            const CString full(path);
            // The name is what follows the last separator of either kind: "C:\docs\letter 1.wpa"
            // gives "letter 1.wpa". With no separator both searches return -1, and the whole path
            // is taken from position 0.
            name = full.Mid(std::max(full.ReverseFind('\\'), full.ReverseFind('/')) + 1);
        }
        record->lpszFileName = Copy(name);
        attachments_.push_back(record);
    } catch (const std::bad_alloc&) {
        if (record) {
            delete[] record->lpszPathName;
            delete[] record->lpszFileName;
            delete record;
        }
        return FALSE;
    }
    return TRUE;
}

void CFaxRequestExchange::ClearRecipients() {
    for (MapiRecipDesc* record : recipients_) {
        delete[] record->lpszName;
        delete[] record->lpszAddress;
        delete record;
    }
    recipients_.clear();
}

void CFaxRequestExchange::ClearAttachments() {
    for (MapiFileDesc* record : attachments_) {
        delete[] record->lpszPathName;
        delete[] record->lpszFileName;
        delete record;
    }
    attachments_.clear();
}

// With a default profile the logon names it and asks for no dialog. Without one it passes null and
// lets MAPI ask the user.
BOOL CFaxRequestExchange::Connect() {
    auto logon = reinterpret_cast<LPMAPILOGON>(entries_[kLogon]);
    if (!logon) return FALSE;
    return logon(ui_, profile_.IsEmpty() ? nullptr : const_cast<char*>(profile_.GetString()), nullptr,
                 profile_.IsEmpty() ? MAPI_LOGON_UI : 0, 0, &session_) == SUCCESS_SUCCESS;
}

BOOL CFaxRequestExchange::Disconnect() {
    auto logoff = reinterpret_cast<LPMAPILOGOFF>(entries_[kLogoff]);
    return logoff && logoff(session_, ui_, 0, 0) == SUCCESS_SUCCESS;
}

// Returns 0 when sent, 2 when it can't start or MAPI reports a failure, and 3 when memory runs
// out. The lists survive if sendMail was never reached, but are emptied after it whether or not it
// succeeded.
int CFaxRequestExchange::Send() {
    auto sendMail = reinterpret_cast<LPMAPISENDMAIL>(entries_[kSendMail]);
    if (!sendMail || recipients_.empty()) return 2;
    if (!Connect()) return 2;
    std::vector<MapiRecipDesc> recipients;
    std::vector<MapiFileDesc> files;
    std::vector<char> subject;
    try {
        // MAPI wants the records side by side in one array, while the lists hold pointers. The
        // copies share their strings with the originals, so the lists must not be cleared before
        // sendMail returns.
        for (const MapiRecipDesc* record : recipients_) recipients.push_back(*record);
        for (const MapiFileDesc* record : attachments_) {
            files.push_back(*record);
            files.back().nPosition = static_cast<ULONG>(-1);  // no place in the text
        }
        // The message takes a writable pointer, so it gets its own copy; the + 1 brings the
        // closing zero along.
        subject.assign(subject_.GetString(), subject_.GetString() + subject_.GetLength() + 1);
    } catch (const std::bad_alloc&) {
        (void)Disconnect();  // the send has failed either way
        return 3;
    }
    MapiMessage message{};
    message.lpszSubject = subject.data();
    message.lpOriginator = &originator_;
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    message.lpRecips = recipients.data();
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    const int result = sendMail(session_, ui_, &message, showDialog_ ? MAPI_DIALOG : 0, 0) == SUCCESS_SUCCESS ? 0 : 2;
    ClearRecipients();
    ClearAttachments();
    (void)Disconnect();  // sent or not, the result is the send's
    return result;
}
