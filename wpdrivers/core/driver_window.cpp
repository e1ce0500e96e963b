#include "wpcore/driver_window.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/profile.h"
#include "win32/user.h"
#include "win32/win32.h"
#include "wpcore/command_file.h"
#include "wpcore/driver_app.h"
#include "wpkit/host_dispatch.h"

namespace wpcore {

namespace {

// A request's contact: a hex id names one; none leaves the blank id and says so.
LONG ContactFromHex(const std::string& hex, char id[WPD_ID_SIZE]) {
    if (hex.empty()) {
        std::memset(id, ' ', WPD_ID_SIZE - 1);
        id[WPD_ID_SIZE - 1] = '\0';
        return RECIPFLAG_NOCONTACT;
    }
    DecodeHex(hex, id);
    return RECIPFLAG_CONTACT;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    HANDLE file =
        CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr);
    std::vector<char> bytes(size);
    DWORD got = 0;
    bool ok = size == 0 || (ReadFile(file, bytes.data(), size, &got, nullptr) && got == size);
    (void)CloseHandle(file);  // read-only: nothing to lose on close
    if (ok) text.assign(bytes.data(), got);
    return ok;
}

// Whether path lies directly or deeper inside folder (letters without case).
bool InsideFolder(const std::string& path, const std::string& folder) {
    const std::string prefix = folder + "\\";
    return path.size() > prefix.size() && strncasecmp(path.c_str(), prefix.c_str(), prefix.size()) == 0 &&
           path.find("..", prefix.size()) == std::string::npos;
}

// The entries a queue file holds in its [Queue] section besides "Num": the
// bound of the count the file claims, which another process wrote.
int64_t CountQueueEntries(const std::string& queue) {
    std::vector<char> names(4096);
    for (;;) {
        const DWORD n = GetPrivateProfileString("Queue", nullptr, "", names.data(), static_cast<DWORD>(names.size()),
                                                queue.c_str());
        if (n + 2 < names.size() || names.size() >= (1u << 24)) break;
        names.resize(names.size() * 4);  // the list was cut to the buffer
    }
    int64_t entries = 0;
    for (const char* p = names.data(); p < names.data() + names.size() && *p != '\0'; p += std::strlen(p) + 1)
        if (strcasecmp(p, "Num") != 0) ++entries;
    return entries;
}
}  // namespace

CDriverWnd::CDriverWnd(CWPDriver& driver, CDriverRequests& requests, std::string tempFolder, std::string wpWindowClass)
    : m_driver(driver),
      m_requests(requests),
      m_strTempFolder(std::move(tempFolder)),
      m_strWPWindowClass(std::move(wpWindowClass)) {}

CDriverWnd::~CDriverWnd() {
    if (m_hWnd != nullptr) (void)DestroyWindow(m_hWnd);  // going away either way
}

bool CDriverWnd::RegisterWindowClass(const char* className) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &CDriverWnd::WindowProc;
    wc.lpszClassName = className;
    return RegisterClass(&wc) != 0;
}

LRESULT CALLBACK CDriverWnd::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<CDriverWnd*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (self != nullptr && message >= WM_DRV_EMAILCLIPBOARD && message <= WM_DRV_BUILDMERGEFILE)
        return self->OnMessage(message, wparam, lparam);
    return DefWindowProc(window, message, wparam, lparam);
}

bool CDriverWnd::Create(const char* className, const char databaseId[WPD_ID_SIZE]) {
    char id[WPD_ID_SIZE];
    std::memcpy(id, databaseId, WPD_ID_SIZE);
    id[WPD_ID_SIZE - 1] = '\0';
    const std::string title = EncodeHex(id);
    m_hWnd =
        CreateWindow(className, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_hWnd == nullptr) return false;
    (void)SetWindowLongPtr(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));  // answers the old value
    Write("Registration", title.c_str(), title);
    return true;
}

std::string CDriverWnd::GetTitle() const {
    char title[256] = "";
    if (m_hWnd != nullptr) (void)GetWindowText(m_hWnd, title, sizeof title);  // length not needed
    return title;
}

std::string CDriverWnd::GetCommandFilePath() const { return CommandFilePath(m_strTempFolder, GetTitle(), ".ini"); }

std::string CDriverWnd::GetMergeFilePath() const { return CommandFilePath(m_strTempFolder, GetTitle(), ".mrg"); }

std::string CDriverWnd::Read(const char* section, const char* key, DWORD size, const char* fallback) const {
    std::vector<char> buffer(size + 1, '\0');
    (void)GetPrivateProfileString(section, key, fallback, buffer.data(), size, GetCommandFilePath().c_str());
    return buffer.data();
}

void CDriverWnd::Write(const char* section, const char* key, const std::string& value) const {
    // A command file that cannot be written leaves the macro side its defaults.
    (void)WritePrivateProfileString(section, key, value.c_str(), GetCommandFilePath().c_str());
}

void CDriverWnd::WriteHistoryFlags() {
    Write("Settings", "DoCutHistory", (m_driver.GetFlags() & DRVFLAG_CUTHISTORY) != 0 ? "1" : "0");
    Write("Settings", "DoAttachFile", (m_driver.GetFlags() & DRVFLAG_ATTACHFILE) != 0 ? "1" : "0");
}

void CDriverWnd::SignalDone() { Write("Notification", "Done", "1"); }

int CDriverWnd::CurrentSlot() const {
    return static_cast<int>(GetPrivateProfileInt("Notification", "Min", 0, GetCommandFilePath().c_str()));
}

void CDriverWnd::ConsumeSlot(int slot) const {
    const std::string file = GetCommandFilePath();
    const std::string section = "Notification" + std::to_string(slot);
    (void)WritePrivateProfileString(section.c_str(), nullptr, nullptr, file.c_str());  // gone or never there
    // The number is the file's word: counted on wide, never overflowed.
    Write("Notification", "Min", std::to_string(int64_t{slot} + 1));
    (void)WritePrivateProfileString(nullptr, nullptr, nullptr, file.c_str());  // flush: nothing to report
}

LRESULT CDriverWnd::OnMessage(UINT message, WPARAM, LPARAM) {
    // A host call serves our messages while it waits, and a second call to
    // the host on the same connection then would never be answered: requests
    // that come meanwhile are kept and handled, in the order they came, once
    // the one in hand is done.
    m_pending.push_back(message);
    if (m_handling) return 0;
    m_handling = true;
    while (!m_pending.empty()) {
        const UINT next = m_pending.front();
        m_pending.pop_front();
        Handle(next);
    }
    m_handling = false;
    return 0;
}

void CDriverWnd::Handle(UINT message) {
    switch (message) {
        case WM_DRV_EMAILCLIPBOARD: OnEmailClipboard(); break;
        case WM_DRV_EMAILATTACHMENT: OnEmailAttachment(); break;
        case WM_DRV_CUTHISTORY: OnCutHistory(); break;
        case WM_DRV_GETHISTORYCOMMENT: OnGetHistoryComment(); break;
        case WM_DRV_HISTORYANDRECIPDLG:
            (void)MessageBox(m_hWnd, "Obsolete call to OnHistoryAndRecipDlg", nullptr, MB_OK);  // only OK
            break;
        case WM_DRV_FAXQUEUE: OnFaxQueue(); break;
        case WM_DRV_GETFIELDINFO: OnGetFieldInfo(); break;
        case WM_DRV_SHOWFIELDNAMESDIALOG: OnShowFieldNamesDialog(); break;
        case WM_DRV_DOATTACHFILE: OnDoAttachFile(); break;
        case WM_DRV_BUILDMERGEFILE: OnBuildMergeFile(); break;
        default: break;
    }
}

void CDriverWnd::OnEmailClipboard() {
    // Only the bridge's own clipboard file in our temp folder is read, mailed
    // and deleted; the slot goes in every case, so one bad request cannot
    // stall the queue or shift later requests onto the wrong slot.
    const int slot = CurrentSlot();
    const std::string section = "Notification" + std::to_string(slot);
    const std::string contact = Read(section.c_str(), "ContactID", 256);
    const std::string fileName = Read(section.c_str(), "Filename", 256);
    const std::string comment = Read(section.c_str(), "HistoryComment", 256);
    ConsumeSlot(slot);  // before the host is called: the queue moves on whatever it does
    std::string text;
    if (IsClipboardFile(fileName, m_strTempFolder, GetTitle()) && ReadWholeFile(fileName, text)) {
        if (CDriverApp* app = GetDriverApp()) {
            (void)app->DeleteFileChecked(fileName);  // the user is told; the mail still goes
        } else {
            (void)DeleteFile(fileName.c_str());  // a leftover text file harms nothing
        }
        char id[WPD_ID_SIZE];
        const LONG flags = ContactFromHex(contact, id);
        (void)m_driver.SendEmailText(id, text, comment, flags, "");  // no answer goes back
    }
}

void CDriverWnd::OnEmailAttachment() {
    // The bridge queues each request in a slot of its own, as the shared keys
    // hold only the last of several sent in a row; a request without a slot
    // (a bridge that writes only the shared keys) is read from those.
    const int slot = CurrentSlot();
    const std::string section = "Notification" + std::to_string(slot);
    constexpr const char* kNoSlot = "\x01";  // no profile value holds a control byte alone
    const bool queued = Read(section.c_str(), "Filename", 260, kNoSlot) != kNoSlot;
    const char* from = queued ? section.c_str() : "Notification";
    const std::string contact = Read(from, "ContactID", 260);
    const std::string fileName = Read(from, "Filename", 260);
    const std::string comment = Read(from, "HistoryComment", 260);
    if (queued) ConsumeSlot(slot);  // before the host is called: the queue moves on whatever it does
    char id[WPD_ID_SIZE];
    const LONG flags = ContactFromHex(contact, id);
    (void)m_driver.SendEmailFile(id, fileName, comment, flags, "");  // no answer goes back
}

void CDriverWnd::OnCutHistory() {
    const int slot = CurrentSlot();
    const std::string section = "Notification" + std::to_string(slot);
    const std::string contact = Read(section.c_str(), "ContactID", 255);
    LONG type = std::atol(Read(section.c_str(), "HistoryType", 255, "-1000").c_str());
    const std::string fileName = Read(section.c_str(), "Filename", 255);
    const std::string comment = Read(section.c_str(), "HistoryComment", 255);
    ConsumeSlot(slot);  // before the host is called: the queue moves on whatever it does
    if (type == 1 || type == 2)
        type = 1;
    else if (type == 4)
        type = 2;
    char id[WPD_ID_SIZE];
    DecodeHex(contact, id);
    const std::string attachment = (m_driver.GetFlags() & DRVFLAG_ATTACHFILE) != 0 ? fileName : std::string();
    (void)m_driver.RecordHistory(id, type, fileName, comment, attachment);  // no answer goes back
}

void CDriverWnd::OnGetHistoryComment() {
    const LONG destFlag = std::atol(Read("Notification", "DestFlag", 255, "1").c_str());
    const std::string fileName = Read("Notification", "FileName", 260);
    LONG destination = WPDEST_DOCUMENT;
    if (destFlag == 2)
        destination = WPDEST_PRINTER;
    else if (destFlag == 3)
        destination = WPDEST_EMAIL;
    else if (destFlag == 4)
        destination = WPDEST_FAX;
    m_driver.SetWPWindowClass(m_strWPWindowClass);
    std::string comment;
    const LONG result = m_driver.GetHistoryComment(destination, fileName, comment);
    WriteHistoryFlags();  // the host may have changed them meanwhile
    Write("Notification Results", "HistoryComment", comment);
    Write("Notification Results", "Result", result == 0 ? "1" : "2");
    SignalDone();
}

void CDriverWnd::OnFaxQueue() {
    // The queue file and the fax files are taken only from our own temp
    // folder, never from a folder named in the shared command file.
    const std::string queue = m_strTempFolder + "\\FaxQue.log";
    std::string name, driver, port;
    m_driver.GetFaxPrinter(name, driver, port);
    if (driver.empty()) {
        if (CDriverApp* app = GetDriverApp()) {
            (void)app->ShowMessage(IDS_NO_FAX_DRIVER);  // only OK
        } else {
            (void)MessageBox(m_hWnd, "Error: No fax driver available from Zel", nullptr, MB_OK);  // only OK
        }
    } else {
        char comment[256] = "", attachment[256] = "";
        (void)GetPrivateProfileString("Info", "HistoryComment", "", comment, sizeof comment, queue.c_str());
        (void)GetPrivateProfileString("Info", "HistoryFileAttachment", "", attachment, sizeof attachment,
                                      queue.c_str());
        m_driver.SetWPWindowClass(m_strWPWindowClass);
        const int count = static_cast<int>(GetPrivateProfileInt("Queue", "Num", 0, queue.c_str()));
        m_driver.SetSingleFaxFlag(count == 1);
        // Never past the entries the file holds, whatever count it claims.
        const int64_t last = std::min<int64_t>(count, CountQueueEntries(queue));
        for (int64_t i = 1; i <= last; ++i) {
            char entry[256] = "";
            (void)GetPrivateProfileString("Queue", std::to_string(i).c_str(), "", entry, sizeof entry, queue.c_str());
            const std::string text = entry;
            const size_t comma = text.find(',');
            if (comma == std::string::npos || comma + 1 == text.size()) continue;
            const std::string recipient = text.substr(0, comma);
            std::string faxFile = text.substr(comma + 1);
            if (faxFile.find('\\') == std::string::npos) faxFile = m_strTempFolder + "\\" + faxFile;
            char id[WPD_ID_SIZE];
            const LONG flags =
                strcasecmp(recipient.c_str(), "Recip") == 0 ? ContactFromHex("", id) : ContactFromHex(recipient, id);
            (void)m_driver.SendFax(faxFile, flags, id, comment, attachment);  // the host reports its own faults
            if (count > 1 && InsideFolder(faxFile, m_strTempFolder))
                (void)DeleteFile(faxFile.c_str());  // a leftover fax file harms nothing
        }
        m_driver.SetSingleFaxFlag(false);
    }
    (void)DeleteFile(queue.c_str());  // there may be none
}

void CDriverWnd::OnGetFieldInfo() {
    const std::string tag = Read("Notification", "Tag", 255);
    const bool single = std::atol(Read("Notification", "Fill", 255).c_str()) != 0;
    std::string text;
    const LONG type = m_requests.GetFieldReplacement(tag, single, text);
    Write("Notification Results", "Replacement", text);
    Write("Notification Results", "Type", std::to_string(type));
    SignalDone();
}

void CDriverWnd::OnShowFieldNamesDialog() {
    const int show = std::atoi(Read("Notification", "ShowCmd", 256).c_str());
    Write("Notification Results", "Result", std::to_string(m_requests.ShowFieldsDialog(show)));
    SignalDone();
}

void CDriverWnd::OnDoAttachFile() {
    const DWORD both = DRVFLAG_CUTHISTORY | DRVFLAG_ATTACHFILE;
    Write("Notification Results", "DoAttachFile", (m_driver.GetFlags() & both) == both ? "1" : "0");
    SignalDone();
}

void CDriverWnd::OnBuildMergeFile() {
    std::string path;
    const LONG result = m_requests.BuildMergeFile(path);
    Write("Notification Results", "MergeFile", path);
    Write("Notification Results", "Result", std::to_string(result));
    SignalDone();
}

}  // namespace wpcore
