/*
 * Sets up the word processor from its program path, the registry and the host's INI file, and then
 * serves its hidden documents, filter templates, window placement and help. InitSettings has to
 * run first: it stores the module path from which the help files and the filter folder follow, and
 * creates the native template that CreateHiddenDocuments needs. The hidden documents belong to
 * this object, while the engine only points to them. Units and dialect are looked up in several
 * sources, with a fixed fallback when none gives a usable value.
 */
#include "penmark_app/penmark_app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mfc/resource.h"
#include "outside/veneer/veneer.h"
#include "outside/weft/weft.h"
#include "penmark_app/doc_templates.h"
#include "penmark_app/penmark_doc.h"
#include "penmark_app/resources.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"

IMPLEMENT_DYNAMIC(CPenmarkApp, CWinApp)

BEGIN_MESSAGE_MAP(CPenmarkApp, CWinApp)
ON_COMMAND(ID_HELP_TOPICS, OnHelpTopics)
ON_COMMAND(ID_HELP_HOWTO, OnHelpHowTo)
END_MESSAGE_MAP()

int CPenmarkApp::s_nUnits = PENMARK_UNITS_INCHES;

namespace {

// ReadWindowPlacement reads the text back with a pattern of its own, so fields and order must
// change in both places.
constexpr const char* kWindowPosFormat = "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d";
// Lies outside the units 0 to 3 and the dialect codes 16, 64 and 128, so an absent key is passed
// over by the same checks as an unknown value.
constexpr int kMissing = -32768;

// Either separator ends a folder name in the layer's Windows paths.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind('\\'), path.ReverseFind('/')); }

// The separator is kept, so a file name can be appended directly: "D:\penmark.exe" gives "D:\". A
// bare file name gives an empty folder.
CString FolderOf(const CString& path) {
    int slash = LastSeparator(path);
    return slash < 0 ? CString() : path.Left(slash + 1);
}

// A number of the host INI file, or kMissing when the key is not there.
int HostIniInt(LPCSTR section, LPCSTR key) {
    return static_cast<int>(GetPrivateProfileInt(section, key, kMissing, PENMARK_HOST_INI));
}

}  // namespace

CPenmarkApp::CPenmarkApp() : CWinApp(nullptr) {}

// After ExitInstance the pointers are already null and this does nothing; it matters when the
// object goes away without it.
CPenmarkApp::~CPenmarkApp() { DeleteHiddenDocuments(); }

BOOL CPenmarkApp::InitSettings() {
    char module[MAX_PATH] = {};
    GetModuleFileName(nullptr, module, sizeof module);
    m_strModuleFileName = module;
    // Must come before LoadString, which takes the application name from this module.
    AfxSetResourceHandle(PenmarkResourceModule());
    if (!m_strAppName.LoadString(IDS_PENMARK_APP_NAME)) return FALSE;
    // The profile lies under this key, so it is set before the recent files and, further down, the
    // units are read.
    SetRegistryKey(PENMARK_REGISTRY_KEY);
    LoadStdProfileSettings(4);

    m_strHelpFilePath = m_strModuleFileName;
    int dot = m_strHelpFilePath.ReverseFind('.');
    // A dot counts only behind the last separator: "C:\my.dir\penmark" keeps its whole name and
    // becomes "C:\my.dir\penmark.hlp".
    if (dot > LastSeparator(m_strHelpFilePath)) m_strHelpFilePath = m_strHelpFilePath.Left(dot);
    m_strHelpFilePath += ".hlp";
    m_strHostHelpFile = GetProgramFolder() + "zel.hlp";

    m_pNativeTemplate = new CPenmarkNativeDocTemplate;
    AddDocTemplate(m_pNativeTemplate);
    m_pTemplateTemplate = new CPenmarkTemplateDocTemplate;
    AddDocTemplate(m_pTemplateTemplate);

    BuildFontList();
    s_nUnits = ReadMeasurementUnits();
    (void)SetSpellingDictionary();
    return TRUE;
}

BOOL CPenmarkApp::CreateHiddenDocuments() {
    if (!m_pNativeTemplate) return FALSE;
    auto makeHidden = [this](LPCTSTR title) -> CPenmarkDoc* {
        CDocument* made = m_pNativeTemplate->CreateNewDocument();
        if (!made) return nullptr;
        // Off the template's list: never among the open documents or windows.
        m_pNativeTemplate->RemoveDocument(made);
        auto* doc = static_cast<CPenmarkDoc*>(made);
        if (!doc->OnNewDocument()) {
            // The document is already off the template's list, so it has to be freed here.
            delete doc;
            return nullptr;
        }
        doc->SetTitle(title);
        return doc;
    };
    m_pClipboardDoc = makeHidden("Clipboard Document");
    m_pUndoDoc = makeHidden("Undo Document");
    // Both or neither: if one could not be made, the other is deleted too, and the engine is told
    // only once both exist.
    if (!m_pClipboardDoc || !m_pUndoDoc) {
        DeleteHiddenDocuments();
        return FALSE;
    }
    CPenmarkEngine::SetClipboardDocument(m_pClipboardDoc);
    CPenmarkEngine::SetUndoDocument(m_pUndoDoc);
    return TRUE;
}

void CPenmarkApp::DeleteHiddenDocuments() {
    // The engine lets go of a document before it is deleted, and only if it is this object's; one
    // set by someone else stays.
    if (CPenmarkEngine::ClipboardDocument() == m_pClipboardDoc) CPenmarkEngine::SetClipboardDocument(nullptr);
    if (CPenmarkEngine::UndoDocument() == m_pUndoDoc) CPenmarkEngine::SetUndoDocument(nullptr);
    delete m_pClipboardDoc;
    m_pClipboardDoc = nullptr;
    delete m_pUndoDoc;
    m_pUndoDoc = nullptr;
}

int CPenmarkApp::ExitInstance() {
    DeleteHiddenDocuments();
    return CWinApp::ExitInstance();
}

BOOL CPenmarkApp::FindCommandSwitch(CString& commandLine, LPCTSTR name) {
    std::string line(static_cast<LPCTSTR>(commandLine));
    size_t length = std::strlen(name);
    for (size_t at = 0; at < line.size(); ++at) {
        // A sign at the very end does no harm, as comparing from line.size() sees an empty string.
        // The first match wins.
        if ((line[at] == '-' || line[at] == '/') && line.compare(at + 1, length, name) == 0) {
            // The extra character is the sign itself: taking "n" out of "/n a.wpa" leaves " a.wpa"
            // with its blank.
            line.erase(at, length + 1);
            commandLine = line.c_str();
            return TRUE;
        }
    }
    return FALSE;
}

int CPenmarkApp::ReadMeasurementUnits() {
    // The sources are read from weakest to strongest, each result serving as the default of the
    // next. With 2 in the INI file and 9 in the profile the answer is 2, because 9 names no unit.
    int units = WeftGetCIInt(WEFT_CI_MEASURE) == 0 ? PENMARK_UNITS_CENTIMETERS : PENMARK_UNITS_INCHES;
    // A value that names no unit is passed over, as if it were not there.
    auto isUnit = [](int value) { return value >= PENMARK_UNITS_INCHES && value <= PENMARK_UNITS_PICAS; };
    int ini = HostIniInt("Prefs", "WP Measure");
    if (isUnit(ini)) units = ini;
    int profile = static_cast<int>(GetProfileInt("Settings", "Units", units));
    return isUnit(profile) ? profile : units;
}

int CPenmarkApp::DefaultDialect() {
    // A known INI code decides at once, without a look at the registry: 64 gives 1. Any other
    // value, or none, goes on to the country version.
    switch (HostIniInt("Prefs", "English Dialect")) {
        case 16: return 2;
        case 64: return 1;
        case 128: return 0;
        default: break;
    }
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valcrest\\Zel\\Install\\3.0", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG status = RegQueryValueEx(key, "CountryVersion", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    // The type is checked as well, since a short string of up to four bytes would also fit into
    // the buffer and be read without error.
    if (status != ERROR_SUCCESS || type != REG_DWORD) return 0;
    switch (value) {
        case 1: return 2;
        case 3:
        case 5: return 1;
        default: return 0;
    }
}

// The default is an argument, so it is worked out on every call, even when the profile holds a
// dialect.
int CPenmarkApp::GetDialect() { return static_cast<int>(GetProfileInt("Spelling", "Dialect", DefaultDialect())); }

CString CPenmarkApp::GetSpellingFolder() {
    CString folder;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Valcrest\\Zel", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char text[257] = {};
        DWORD type = 0;
        // One byte less than the buffer, which leaves room for the terminator added below; a
        // registry string may be stored without one. A longer value makes the query fail and the
        // folder stays empty.
        DWORD size = 256;
        if (RegQueryValueEx(key, "Spelling Dictionary File Type", nullptr, &type, reinterpret_cast<LPBYTE>(text),
                            &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            text[std::min<DWORD>(size, 256)] = '\0';
            folder = text;
        }
        RegCloseKey(key);
    }
    folder += "\\";
    return folder;
}

BOOL CPenmarkApp::SetSpellingDictionary() {
    CString folder = GetSpellingFolder();
    // A lone backslash means that no folder was found or that its value was empty.
    if (folder == "\\") return VeneerSetDictionary(nullptr);
    std::string native = win32::NativeFileName(folder);
    // A name the layer refuses is handed on as it is: no folder has it here.
    return VeneerSetDictionary(native.empty() ? static_cast<LPCTSTR>(folder) : native.c_str());
}

void CPenmarkApp::BuildFontList() {
    m_fontList.RemoveAll();
    int count = WeftCountFonts();
    for (int i = 0; i < count; ++i) {
        char name[64] = {};
        // A font without a name is left out, so positions in m_fontList need not equal the
        // toolkit's font numbers.
        if (WeftGetFontName(i, name)) m_fontList.Add(CString(name));
    }
}

CString CPenmarkApp::GetProgramFolder() const { return FolderOf(m_strModuleFileName); }

BOOL CPenmarkApp::ReadWindowPlacement(PenmarkWindowPlacement& placement) {
    CString text = GetProfileString("Settings", "WindowPos");
    if (text.IsEmpty()) return FALSE;
    // Read into a local record first, so the caller's placement stays untouched on failure.
    PenmarkWindowPlacement read{};
    int end = 0;
    int fields = std::sscanf(text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%n", &read.flags, &read.showCmd, &read.minX,
                             &read.minY, &read.maxX, &read.maxY, &read.normalLeft, &read.normalTop, &read.normalRight,
                             &read.normalBottom, &end);
    // The %n is not counted among the fields but tells how far the scan came.
    // "0,1,-1,-1,-1,-1,10,20,300,400" ends at 29, its full length; with one more character behind
    // it the length is 30 and the text is refused.
    if (fields != 10 || end != text.GetLength()) return FALSE;
    placement = read;
    return TRUE;
}

void CPenmarkApp::WriteWindowPlacement(const PenmarkWindowPlacement& p) {
    // Large enough: two numbers of 10 characters, eight of 11, nine commas and the terminator make
    // 118.
    char text[160];
    std::snprintf(text, sizeof text, kWindowPosFormat, p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY, p.normalLeft,
                  p.normalTop, p.normalRight, p.normalBottom);
    (void)WriteProfileString("Settings", "WindowPos", text);
}

void CPenmarkApp::LoadDocumentFilters() {
    if (m_filters.loaded) return;
    ::LoadDocumentFilters(GetProgramFolder(), &m_filters);
    // Set even when no module was found, so the folder is not searched again.
    m_filters.loaded = TRUE;
    for (size_t i = 0; i < m_filters.filters.size(); ++i) {
        const FilterInfo& info = m_filters.filters[i];
        if (!(info.flags & DOCFILTER_CAN_IMPORT)) continue;
        // The template keeps the module's position in m_filters.filters, counted with those that
        // cannot import: importers at 0 and 2 get 0 and 2. The list must therefore keep its order
        // from here on.
        AddDocTemplate(new CPenmarkFilterDocTemplate(static_cast<int16_t>(i), info.description, info.extension));
    }
}

BOOL CPenmarkApp::ShowMessage(UINT type, UINT stringId, BOOL withCancel) {
    CString text;
    (void)text.LoadString(stringId);
    return DoMessageBox(text, type | (withCancel ? MB_OKCANCEL : MB_OK), stringId) != IDCANCEL;
}

void CPenmarkApp::WinHelp(DWORD data, UINT command) {
    PenmarkHelpCall call = PenmarkComputeHelp(data, command, m_nHelpControlId);
    // Cleared only after the call was computed from it, and also when nothing is shown, so that a
    // control serves one request. The range is the one PenmarkComputeHelp uses for resource help;
    // other requests leave the control in place.
    if (command == PENMARK_HELP_CONTEXT && data > 0x20000 && data < 0x2FFFF) m_nHelpControlId = 0;
    HWND owner = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    switch (call.target) {
        case PENMARK_HELP_NOTHING: return;
        // This call is owned by the main window and names the bare file; the two below use the
        // active window and add the help window to the file name.
        case PENMARK_HELP_FRAMEWORK:
            (void)PenmarkShowHelp(owner, static_cast<LPCTSTR>(m_strHelpFilePath), call.command, call.data);
            return;
        case PENMARK_HELP_OWN:
            (void)PenmarkShowHelp(GetActiveWindow(),
                                  std::string(static_cast<LPCTSTR>(m_strHelpFilePath)) + PENMARK_HELP_WINDOW,
                                  call.command, call.data);
            return;
        case PENMARK_HELP_HOST:
            (void)PenmarkShowHelp(GetActiveWindow(),
                                  std::string(static_cast<LPCTSTR>(m_strHostHelpFile)) + PENMARK_HELP_WINDOW,
                                  call.command, call.data);
            return;
    }
}
