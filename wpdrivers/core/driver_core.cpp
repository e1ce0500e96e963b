/*
 * Carries out the host's requests on a word processor and passes data to its macros through a
 * private profile, the command file. The application object and the driver window must both be set
 * before Init, which writes the standing settings. FillTemplate then stores the fill's settings
 * and first field values and opens the template, ResolveField answers further fields, and
 * BuildMergeFile writes the merge data and ends the fill. The open record set and the merge header
 * are the state these steps share, and CloseFill clears both.
 */
#include "wpcore/driver_core.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "win32/profile.h"
#include "win32/win32.h"
#include "wpcore/command_file.h"
#include "wpcore/driver_app.h"
#include "wpkit/host_dispatch.h"

namespace wpcore {

namespace {

// Deleting a file that is not there is no failure; the driver program tells
// the user of any other.
bool DeleteIfThere(const std::string& path) {
    // Without a driver application, as when the core is used on its own, the same rule applies
    // below but no message is shown.
    if (CDriverApp* app = GetDriverApp()) return app->DeleteFileChecked(path);
    if (DeleteFile(path.c_str())) return true;
    // Has to be read right after the failed call, before another call can replace it.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The contact fields every fill caches before the template's macros run.
struct Prefill {
    int prefix;  // 0 none, 1 My Record, 2 field label
    int field;
};
// {0, 25} becomes the key ":25"; {1, 25} and {2, 35} get the My Record or field label prefix in
// front.
constexpr Prefill kPrefills[] = {{0, 25}, {0, 26}, {0, 27}, {0, 28}, {0, 29}, {0, 30}, {0, 31}, {0, 32},
                                 {0, 33}, {0, 35}, {0, 36}, {0, 40}, {0, 80}, {0, 81}, {1, 25}, {1, 26},
                                 {1, 35}, {1, 36}, {1, 46}, {1, 80}, {1, 81}, {2, 35}, {2, 36}};

}  // namespace

// The entry has the form "name,driver,port". PrintFile takes it apart and SetPrinterDriver builds
// it.
std::string DefaultDevice() {
    char device[256] = "";
    (void)GetProfileString("Windows", "device", "", device, sizeof device);  // empty when none
    return device;
}

void SetDefaultDevice(const std::string& device) {
    (void)WriteProfileString("Windows", "device", device.c_str());  // a failure leaves the printer as it was
    // Running programs keep their own idea of the default printer until this message tells them
    // that the section has changed. Its last parameter is a pointer to the section name.
    static char section[] = "Windows";
    (void)SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(section));  // no answer
}

// Both folders come without a separator at the end; Init adds it.
CWPDriverCore::CWPDriverCore(std::string tempFolder, std::string macroFolder)
    : m_strTempFolder(std::move(tempFolder)), m_strMacroFolder(std::move(macroFolder)) {}

CWPDriverCore::~CWPDriverCore() = default;

void CWPDriverCore::Initialize() {
    m_pApplication.reset();
    m_pDriverWnd.reset();
    m_nRecordSet = 0;
}

// Drops the objects only. Close deletes the files and disconnects, and it needs the window and the
// application for that, so it has to run before this. The dialog goes first, as its parent is the
// application's main window.
void CWPDriverCore::DeleteObjects() {
    m_pFieldsDlg.reset();
    m_pDriverWnd.reset();
    m_pApplication.reset();
}

bool CWPDriverCore::CreateDriverWindow(const char* className, const std::string& wpWindowClass) {
    char id[WPD_ID_SIZE];
    GetDriver()->GetDatabaseID(id);
    m_pDriverWnd = std::make_unique<CDriverWnd>(*GetDriver(), *this, m_strTempFolder, wpWindowClass);
    if (m_pDriverWnd->Create(className, id)) return true;
    // A null window means that there is none, which Init and Close test for, so one that failed to
    // be created must not stay.
    m_pDriverWnd.reset();
    return false;
}

// Takes ownership; an application set earlier is destroyed.
void CWPDriverCore::SetApplication(std::unique_ptr<CWPApplication> application) {
    m_pApplication = std::move(application);
}

void CWPDriverCore::WriteSetting(const char* key, const std::string& value) {
    // An unwritable command file leaves the macros their own defaults.
    (void)WritePrivateProfileString("Settings", key, value.c_str(), m_pDriverWnd->GetCommandFilePath().c_str());
}

// Gives the fallback when the file or the key is missing. The buffer holds 255 characters and the
// terminating null, so longer values come back cut.
std::string CWPDriverCore::ReadSetting(const char* key, const char* fallback) const {
    char value[256] = "";
    (void)GetPrivateProfileString("Settings", key, fallback, value, sizeof value,
                                  m_pDriverWnd->GetCommandFilePath().c_str());
    return value;
}

// Answers -1 without an application or window or when the old command file cannot be deleted, -4
// when no program path is found, and 0 once the settings are written. The argument is not used.
LONG CWPDriverCore::Init(const std::string&) {
    if (m_pApplication == nullptr || m_pDriverWnd == nullptr) return -1;
    std::string program;
    m_pApplication->GetProgramPath(program);
    if (program.empty()) return -4;
    // Starts from an empty file, so that no setting or cached field of an earlier session reaches
    // the macros. The steps below have to follow it, or their entries would be deleted too.
    if (!DeleteIfThere(m_pDriverWnd->GetCommandFilePath())) return -1;
    // The window wrote [Registration] into the file just deleted.
    const std::string title = m_pDriverWnd->GetTitle();
    (void)WritePrivateProfileString("Registration", title.c_str(), title.c_str(),
                                    m_pDriverWnd->GetCommandFilePath().c_str());  // as WriteSetting
    WriteSetting("DefaultMacroDir", m_strMacroFolder + "\\");
    WriteSetting("TempDir", m_strTempFolder + "\\");
    std::string folder;
    GetDriver()->GetDefaultTemplateDir(folder);
    WriteSetting("DefaultTemplateDir", folder);
    // Cleared so that a driver that sets no document folder does not pass on the template folder.
    folder.clear();
    GetDriver()->GetDefaultDocumentDir(folder);
    WriteSetting("DefaultDocumentDir", folder);
    WriteSetting("WordTempExt", GetDriver()->GetTemplateExt());
    WriteSetting("WordDocExt", GetDriver()->GetDocumentExt());
    m_pDriverWnd->WriteHistoryFlags();
    return 0;
}

// Deletes the files before it disconnects. If one cannot be deleted the answer is -1 with the
// application still connected, so the call can be repeated. Files already gone are no failure, and
// without an application there is nothing left to do.
LONG CWPDriverCore::Close() {
    if (m_pDriverWnd != nullptr) {
        if (!DeleteIfThere(m_pDriverWnd->GetCommandFilePath())) return -1;
        if (!DeleteIfThere(m_pDriverWnd->GetMergeFilePath())) return -1;
    }
    m_pFieldsDlg.reset();
    if (m_pApplication == nullptr) return 0;
    return m_pApplication->Disconnect() ? 0 : -1;
}

LONG CWPDriverCore::NewDocument() {
    (void)m_pApplication->Activate(true);  // the application's own results are not passed on
    (void)m_pApplication->NewDocument();
    return 0;
}

LONG CWPDriverCore::NewTemplate() {
    (void)m_pApplication->Activate(true);  // as NewDocument
    (void)m_pApplication->NewTemplate();
    // Comes after the template is opened, because the dialog is made as a child of the
    // application's main window and then hands the focus back to it.
    ShowMergeFieldsDialog();
    return 0;
}

LONG CWPDriverCore::EditDocument(const std::string& path) {
    std::string wpPath;
    GetWPPathName(wpPath, path);
    (void)m_pApplication->Activate(true);  // as NewDocument
    (void)m_pApplication->OpenDocument(wpPath);
    return 0;
}

LONG CWPDriverCore::EditTemplate(const std::string& path) {
    std::string wpPath;
    GetWPPathName(wpPath, path);
    (void)m_pApplication->Activate(true);  // as NewDocument
    (void)m_pApplication->OpenTemplate(wpPath);
    ShowMergeFieldsDialog();
    return 0;
}

void CWPDriverCore::ShowMergeFieldsDialog() {
    const HWND main = m_pApplication->GetMainWindow();
    // A dialog belongs to the main window it was made for. If the application now has another one,
    // as after a restart, the old dialog is dropped and a new one made.
    if (m_pFieldsDlg != nullptr && m_hDialogParent != main) m_pFieldsDlg.reset();
    if (m_pFieldsDlg == nullptr) {
        auto dialog = std::make_unique<CMergeFieldsDlg>(GetDriver());
        // On failure the local pointer destroys the dialog and the member stays null, so the next
        // call tries again.
        if (!dialog->Create(m_hResources, main)) return;
        dialog->FillList();
        // Stored only once created and filled; ShowFieldsDialog and OnFieldMapLoaded take a dialog
        // that is not null to be usable.
        m_pFieldsDlg = std::move(dialog);
        m_hDialogParent = main;
    }
    (void)ShowWindow(m_pFieldsDlg->GetSafeHwnd(), SW_SHOW);  // answers the previous visibility
    (void)SetFocus(main);                                    // answers the previous focus
}

// Gives the number stored as Destination in the command file. Anything but printer, e-mail and fax
// is stored as 1, the document.
LONG CWPDriverCore::DestinationCode(LONG destination) {
    switch (destination) {
        case WPDEST_PRINTER: return 2;
        case WPDEST_EMAIL: return 3;
        case WPDEST_FAX: return 4;
        default: return 1;
    }
}

// The reverse of DestinationCode. Unknown codes, and the 0 that atol gives for text without a
// number, mean the document.
LONG CWPDriverCore::DestinationFromCode(LONG code) {
    switch (code) {
        case 2: return WPDEST_PRINTER;
        case 3: return WPDEST_EMAIL;
        case 4: return WPDEST_FAX;
        default: return WPDEST_DOCUMENT;
    }
}

// Can be called at any time: a record set of 0 means that none is open, and a second call does
// nothing.
void CWPDriverCore::CloseFill() {
    // A fill replaced before its merge file was built still holds a record set.
    if (m_nRecordSet != 0) GetDriver()->CloseRecordSet(m_nRecordSet);
    m_nRecordSet = 0;
    m_strMergeHeader.clear();
}

// Ends any earlier fill, stores the settings, replaces the [Fill] section and opens the template
// last, because the template's macros read all of this as they run. The record set stays open for
// them until BuildMergeFile or the next fill closes it.
LONG CWPDriverCore::FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                                 const std::string& comment) {
    CloseFill();
    const LONG count = GetDriver()->GetRecordCount(recordSet);
    // One record is filled in directly with its values; from two on the fields become columns of a
    // merge file.
    const bool merge = count > 1;
    if (count == 0) {
        GetDriver()->CloseRecordSet(recordSet);  // nothing will ever ask for its merge file
        return 0;
    }
    m_nRecordSet = recordSet;
    // The first column of the merge file. ResolveField adds the others, so after fields 25 and 26
    // the header is "CONTACTID,C25,C26".
    m_strMergeHeader = merge ? "CONTACTID" : "";
    std::string wpPath;
    GetWPPathName(wpPath, templatePath);
    m_pDriverWnd->WriteHistoryFlags();
    WriteSetting("HistoryComment", comment);
    WriteSetting("HistoryFileAttachment", wpPath);
    WriteSetting("NumRecords", std::to_string(count));
    // BuildMergeFile reads this and Destination back from the file to decide what to do.
    WriteSetting("Merge", merge ? "1" : "0");
    WriteSetting("Destination", std::to_string(DestinationCode(destination)));
    char id[WPD_ID_SIZE];
    GetDriver()->GetDatabaseID(id);
    // Hex digits, as ResolveField gives them, so the macros see the same text whichever way they
    // ask.
    WriteSetting("DATABASEID", EncodeHex(id));
    (void)WritePrivateProfileString("Fill", nullptr, nullptr,
                                    m_pDriverWnd->GetCommandFilePath().c_str());  // gone or never there
    std::string myRecord, label;
    GetDriver()->GetMyRecordPrefix(myRecord);
    GetDriver()->GetFieldLabelPrefix(label);
    for (const Prefill& p : kPrefills) {
        // The choice yields a temporary string, which the const reference keeps alive to the end
        // of the round.
        const std::string& prefix = p.prefix == 1 ? myRecord : p.prefix == 2 ? label : std::string();
        // Without its prefix word a prefixed prefill would overwrite the contact's own cache entry.
        if (p.prefix != 0 && prefix.empty()) continue;
        PrefillField(prefix, p.field, merge);
    }
    (void)m_pApplication->NewDocumentFromTemplate(wpPath);  // its macros report their own faults
    return 0;
}

// Stores one field in [Fill] with its type as the last character. The value "Smith" of type 0 is
// stored as "Smith0", column C25 of type 1 as "C251"; a reader has to split off that last digit.
void CWPDriverCore::PrefillField(const std::string& prefix, int fieldId, bool merge) {
    // Field 25 gives ":25" without a prefix and "Me::25" with the prefix "Me".
    const std::string key = (prefix.empty() ? std::string() : prefix + ":") + ":" + std::to_string(fieldId);
    std::string text;
    const LONG type = ResolveField(key, !merge, text);
    // A failed field is left out: the macro side then asks for it and gets the error.
    if (type < 0) return;
    (void)WritePrivateProfileString("Fill", key.c_str(), (text + std::to_string(type)).c_str(),
                                    m_pDriverWnd->GetCommandFilePath().c_str());  // as WriteSetting
}

// Answers 0 when text is the value itself, 1 when it names a merge column, and -1 when the field
// cannot be resolved. The special names are tried first and regardless of case, so they never
// reach the driver's parser.
LONG CWPDriverCore::ResolveField(const std::string& key, bool singleRecord, std::string& text) {
    text.clear();
    char id[WPD_ID_SIZE];
    if (strcasecmp(key.c_str(), "DATABASEID") == 0) {
        GetDriver()->GetDatabaseID(id);
        text = EncodeHex(id);
        return 0;
    }
    if (strcasecmp(key.c_str(), "CONTACTID") == 0) {
        // In a merge the id differs from row to row, so the column's name is given. FillTemplate
        // has already put it in the header, and it is not added again.
        if (!singleRecord) {
            text = key;
            return 1;
        }
        (void)GetDriver()->GetCurrentContactID(m_nRecordSet, id);  // a failure leaves the blank id
        text = EncodeHex(id);
        return 0;
    }
    if (strcasecmp(key.c_str(), "TemplateID") == 0) {
        // The template's path as FillTemplate stored it for this fill.
        text = ReadSetting("HistoryFileAttachment");
        return 0;
    }
    int kind = 0;
    std::string name;
    LONG fieldId = -1;
    // The prefills name their fields by number (":25"); such a reference
    // resolves like one by name, its column the plain number.
    if (GetDriver()->ParseFieldReference(key, kind, name, fieldId, true) < 0) return -1;
    // Only a reference of kind 0 in a merge becomes a column; all others are answered with their
    // value at once.
    if (kind != 0 || singleRecord) {
        std::string value;
        if (GetDriver()->GetFieldValue(m_nRecordSet, key, value) != 0) return -1;
        text = value;
        return 0;
    }
    // A reference without a field number has no column to name, so the answer is an empty value.
    if (fieldId < 0) return 0;
    // Takes the flag off a reference given by number, so that ":25" gives the column C25.
    text = "C" + std::to_string(fieldId & ~FLDREF_NUMBER);
    // Columns stand in the order in which the fields were resolved, and BuildMergeFile writes the
    // header as it is then. Fields asked for later get no column in that file.
    m_strMergeHeader += "," + text;
    return 1;
}

// Writes the header line, lets the driver add the rows, and ends the fill. For a single record
// path stays empty and the answer is 0, as there is nothing to merge.
LONG CWPDriverCore::BuildMergeFile(std::string& path) {
    path.clear();
    LONG result = 0;
    if (std::atol(ReadSetting("Merge", "0").c_str()) != 0) {
        const std::string mergePath = m_pDriverWnd->GetMergeFilePath();
        HANDLE file =
            CreateFile(mergePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool written = file != INVALID_HANDLE_VALUE;
        if (written) {
            const std::string line = m_strMergeHeader + "\r\n";
            DWORD put = 0;
            written =
                WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) && put == line.size();
            // CloseHandle stands first so that the file is closed even after a failed write. It
            // was opened without sharing, so it must be closed before the driver adds its rows.
            written = CloseHandle(file) && written;
        }
        // Rows appended to a missing or headless file would make a merge of nothing.
        if (written) {
            path = mergePath;
            result = GetDriver()->WriteMergeFile(m_nRecordSet, path);
        } else {
            result = -1;
        }
    }
    // Comes after the rows, which are read from the record set, and is reached after a failure as
    // well.
    CloseFill();
    if (DestinationFromCode(std::atol(ReadSetting("Destination", "1").c_str())) == WPDEST_DOCUMENT)
        (void)m_pApplication->Activate(true);  // the document shows itself or not; the merge is done
    return result;
}

// The caller says whether one record is meant; the Merge setting is not consulted.
LONG CWPDriverCore::GetFieldReplacement(const std::string& reference, bool singleRecord, std::string& text) {
    return ResolveField(reference, singleRecord, text);
}

// Answers whether the dialog was visible before the call, as ShowWindow does. Without a dialog the
// answer is 0, and none is made.
LONG CWPDriverCore::ShowFieldsDialog(int showCommand) {
    if (m_pFieldsDlg == nullptr) return 0;
    return ShowWindow(m_pFieldsDlg->GetSafeHwnd(), showCommand) ? 1 : 0;
}

LONG CWPDriverCore::SetPrinterDriver(const std::string& name, const std::string& driver, const std::string& port) {
    (void)m_pApplication->Activate(false);  // only connects
    // A second switch must not save the fax printer as the user's own.
    if (!m_bDeviceSaved) {
        m_strSavedDevice = DefaultDevice();
        // A flag of its own, because the saved device may be empty when the user has no default
        // printer.
        m_bDeviceSaved = true;
    }
    SetDefaultDevice(name + "," + driver + "," + port);
    return 0;
}

// Puts back the printer saved by SetPrinterDriver. Without a switch before it nothing changes, and
// clearing the flag lets the next switch save the user's printer anew.
LONG CWPDriverCore::RestorePrinterDriver() {
    (void)m_pApplication->Activate(false);  // only connects
    if (!m_bDeviceSaved) return 0;
    SetDefaultDevice(m_strSavedDevice);
    m_strSavedDevice.clear();
    m_bDeviceSaved = false;
    return 0;
}

// Prints nothing itself: it writes the fax printer, the present default printer and the file's
// path to the [Fax] section of the command file.
LONG CWPDriverCore::PrintFile(const std::string& path) {
    (void)m_pApplication->Activate(false);  // only connects
    std::string wpPath;
    GetWPPathName(wpPath, path);
    const std::string device = DefaultDevice();
    std::string name, driver, port;
    GetDriver()->GetFaxPrinter(name, driver, port);
    const std::string file = m_pDriverWnd->GetCommandFilePath();
    // "Laser,DRV,LPT1:" has its commas at 5 and 9, which gives the name "Laser" and the port
    // "LPT1:". With no default printer both are empty.
    const size_t first = device.find(','), last = device.rfind(',');
    const std::string defaultName = first == std::string::npos ? std::string() : device.substr(0, first);
    const std::string defaultPort = last == std::string::npos ? device : device.substr(last + 1);
    (void)WritePrivateProfileString("Fax", "FaxPrinterName", name.c_str(), file.c_str());  // as WriteSetting
    (void)WritePrivateProfileString("Fax", "FaxPrinterPort", port.c_str(), file.c_str());
    (void)WritePrivateProfileString("Fax", "DefaultPrinterName", defaultName.c_str(), file.c_str());
    (void)WritePrivateProfileString("Fax", "DefaultPrinterPort", defaultPort.c_str(), file.c_str());
    (void)WritePrivateProfileString("Fax", "FileName", wpPath.c_str(), file.c_str());
    return 0;
}

// Brings an existing dialog up to date. One made later fills its list when ShowMergeFieldsDialog
// creates it.
LONG CWPDriverCore::OnFieldMapLoaded() {
    if (m_pFieldsDlg != nullptr) m_pFieldsDlg->FillList();
    return 0;
}

LONG CWPDriverCore::InsertMergeField(const std::string& reference) {
    (void)m_pApplication->InsertMergeField(reference);  // as NewDocument
    return 0;
}

// The path goes to the word processor unchanged.
void CWPDriverCore::GetWPPathName(std::string& out, const std::string& path) { out = path; }

}  // namespace wpcore
