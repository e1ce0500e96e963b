#include "mfc/winapp.h"

#include <algorithm>
#include <cstring>

#include "mfc/frame.h"
#include "mfc/view.h"
#include "win32/profile.h"
#include "win32/registry.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {
CWinApp* g_app = nullptr;

// Words of a command line by the C runtime's rules: blanks separate, double
// quotes group (a quote inside is \"), backslashes are kept.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            ++i;
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The key of a profile section, made when `create`; null when it cannot be had.
HKEY SectionKey(const CWinApp& app, LPCTSTR section, bool create) {
    CString path = "Software\\" + app.m_strRegistryKey + "\\" + app.m_strProfileName + "\\" + section;
    HKEY key = nullptr;
    LONG r = create ? RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                    : RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return r == ERROR_SUCCESS ? key : nullptr;
}
}  // namespace

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
    if (g_app) return g_app->DoMessageBox(text, type, helpId);
    return ::MessageBox(nullptr, text, "", type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
    return AfxMessageBox(AfxFrameworkText(textId), type, helpId == UINT(-1) ? textId : helpId);
}

void AfxFormatString1(CString& out, UINT id, LPCTSTR arg) { out = AfxFrameworkText(id, arg); }

// ---- command line ----

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL) {
    CString p(param);
    if (flag) {
        m_nPrintToArgs = 0;
        if (p.CompareNoCase("pt") == 0) {
            m_nShellCommand = FilePrintTo;
        } else if (p.CompareNoCase("p") == 0) {
            m_nShellCommand = FilePrint;
        } else if (p.CompareNoCase("dde") == 0) {
            m_nShellCommand = FileDDE;
        } else if (p.CompareNoCase("Unregister") == 0 || p.CompareNoCase("Unregserver") == 0) {
            m_nShellCommand = AppUnregister;
        } else if (p.CompareNoCase("Embedding") == 0) {
            m_bRunEmbedded = TRUE;
            m_bShowSplash = FALSE;
        } else if (p.CompareNoCase("Automation") == 0) {
            m_bRunAutomated = TRUE;
            m_bShowSplash = FALSE;
        }
        return;
    }
    if (m_strFileName.IsEmpty()) {
        m_strFileName = p;
        if (m_nShellCommand == FileNew) m_nShellCommand = FileOpen;
        if (m_nShellCommand == FilePrintTo) m_nPrintToArgs = 3;
        return;
    }
    // After "/pt <file>": the printer, its driver and its port.
    if (m_nShellCommand == FilePrintTo && m_nPrintToArgs > 0) {
        CString* fields[] = {&m_strPortName, &m_strDriverName, &m_strPrinterName};
        *fields[--m_nPrintToArgs] = p;
    }
}

// ---- recent files ----

CRecentFileList::CRecentFileList(LPCTSTR section, LPCTSTR entryFormat, int size)
    : m_strSection(section), m_strEntryFormat(entryFormat), m_nSize(std::clamp(size, 1, 16)) {}

CString CRecentFileList::operator[](int index) const {
    return index >= 0 && index < static_cast<int>(m_files.size()) ? m_files[static_cast<size_t>(index)] : CString();
}

CString CRecentFileList::EntryName(int index) const {
    CString name;
    name.Format(m_strEntryFormat, index + 1);
    return name;
}

void CRecentFileList::Add(LPCTSTR path) {
    CString p(path);
    if (p.IsEmpty()) return;
    auto same = std::find_if(m_files.begin(), m_files.end(), [&](const CString& f) { return f.CompareNoCase(p) == 0; });
    if (same != m_files.end()) m_files.erase(same);
    m_files.insert(m_files.begin(), p);
    if (m_files.size() > static_cast<size_t>(m_nSize)) m_files.resize(static_cast<size_t>(m_nSize));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < static_cast<int>(m_files.size())) m_files.erase(m_files.begin() + index);
}

void CRecentFileList::ReadList() {
    m_files.clear();
    CWinApp* app = AfxGetApp();
    if (!app) return;
    for (int i = 0; i < m_nSize; ++i) {
        CString f = app->GetProfileString(m_strSection, EntryName(i));
        if (f.IsEmpty()) continue;
        // A list edited by hand may repeat a file: it is listed once.
        bool listed =
            std::any_of(m_files.begin(), m_files.end(), [&](const CString& g) { return g.CompareNoCase(f) == 0; });
        if (!listed) m_files.push_back(f);
    }
}

void CRecentFileList::WriteList() const {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    for (int i = 0; i < m_nSize; ++i) {
        if (i < static_cast<int>(m_files.size())) {
            app->WriteProfileString(m_strSection, EntryName(i), m_files[static_cast<size_t>(i)]);
        } else {
            app->WriteProfileString(m_strSection, EntryName(i), nullptr);
        }
    }
}

// ---- the application ----

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_FILE_NEW, OnFileNew)
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_COMMAND_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 15, OnOpenRecentFile)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) {
    g_app = this;
    char module[MAX_PATH] = {};
    DWORD n = GetModuleFileName(nullptr, module, sizeof module);
    CString path = n > 0 && n < sizeof module ? CString(module) : CString();
    int cut = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    m_strExeName = path.Mid(cut + 1);
    int dot = m_strExeName.ReverseFind('.');
    if (dot > 0) m_strExeName = m_strExeName.Left(dot);
    if (appName) {
        m_strAppName = appName;
    } else if (!m_strAppName.LoadString(AFX_IDS_APP_TITLE)) {
        m_strAppName = m_strExeName;
    }
    m_strProfileName = m_strExeName + ".INI";
}

CWinApp::~CWinApp() {
    delete m_pRecentFileList;
    delete m_pDocManager;
    if (m_atomApp) GlobalDeleteAtom(m_atomApp);
    if (m_atomSystemTopic) GlobalDeleteAtom(m_atomSystemTopic);
    if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() {
    SaveStdProfileSettings();
    return 0;
}

int CWinApp::Run() {
    MSG msg;
    LONG idle = 0;
    for (;;) {
        while (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idle++)) break;
        }
        if (!GetMessage(&msg, nullptr, 0, 0)) break;
        idle = 0;
        if (!PreTranslateMessage(&msg)) DispatchMessage(&msg);
    }
    return ExitInstance();
}

BOOL CWinApp::OnIdle(LONG count) {
    if (count == 0) {
        if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) {
            frame->UpdateControlBars();
            if (CFrameWnd* active = frame->GetActiveFrame(); active != frame) active->UpdateControlBars();
        }
    }
    return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    for (CWnd* w = CWnd::FromHandlePermanent(msg->hwnd); w; w = w->GetParent()) {
        if (w->PreTranslateMessage(msg)) return TRUE;
    }
    return FALSE;
}

void CWinApp::SetRegistryKey(LPCTSTR key) {
    CString k(key);
    // A trailing separator would make an empty key name.
    k.TrimRight('\\');
    m_strRegistryKey = k;
    m_strProfileName = m_strAppName;
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU) {
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    if (maxMRU == 0) return;
    m_pRecentFileList = new CRecentFileList("Recent File List", "File%d", static_cast<int>(maxMRU));
    m_pRecentFileList->ReadList();
}

void CWinApp::SaveStdProfileSettings() {
    if (m_pRecentFileList) m_pRecentFileList->WriteList();
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
    if (m_strRegistryKey.IsEmpty()) return GetPrivateProfileInt(section, entry, defaultValue, m_strProfileName);
    HKEY key = SectionKey(*this, section, false);
    if (!key) return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    LONG r = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : static_cast<UINT>(defaultValue);
}

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
    if (m_strRegistryKey.IsEmpty()) {
        char buffer[4096] = {};
        GetPrivateProfileString(section, entry, defaultValue ? defaultValue : "", buffer, sizeof buffer,
                                m_strProfileName);
        return CString(buffer);
    }
    HKEY key = SectionKey(*this, section, false);
    CString result(defaultValue);
    if (!key) return result;
    DWORD type = 0, size = 0;
    if (RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::string value(size, '\0');
        if (RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size) ==
            ERROR_SUCCESS) {
            value.resize(std::min<size_t>(size, value.size()));
            result = CString(value.c_str());
        }
    }
    RegCloseKey(key);
    return result;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
    if (m_strRegistryKey.IsEmpty()) {
        CString text;
        text.Format("%d", value);
        return WritePrivateProfileString(section, entry, text, m_strProfileName);
    }
    HKEY key = SectionKey(*this, section, true);
    if (!key) return FALSE;
    DWORD v = static_cast<DWORD>(value);
    LONG r = RegSetValueEx(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    if (m_strRegistryKey.IsEmpty()) return WritePrivateProfileString(section, entry, value, m_strProfileName);
    HKEY key = SectionKey(*this, section, value != nullptr);
    if (!key) return value == nullptr;
    LONG r = value ? RegSetValueEx(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                   static_cast<DWORD>(std::strlen(value) + 1))
                   : RegDeleteValue(key, entry);
    RegCloseKey(key);
    return r == ERROR_SUCCESS || (!value && r == ERROR_FILE_NOT_FOUND);
}

void CWinApp::AddToRecentFileList(LPCTSTR path) {
    if (!m_pRecentFileList) return;
    m_pRecentFileList->Add(path);
    m_pRecentFileList->WriteList();  // another instance started now sees it
}

void CWinApp::AddDocTemplate(CDocTemplate* tmpl) {
    if (!m_pDocManager) m_pDocManager = new CDocManager;
    m_pDocManager->AddDocTemplate(tmpl);
}

CDocument* CWinApp::OpenDocumentFile(LPCTSTR path) {
    return m_pDocManager ? m_pDocManager->OpenDocumentFile(path) : nullptr;
}

int CWinApp::GetOpenDocumentCount() const { return m_pDocManager ? m_pDocManager->GetOpenDocumentCount() : 0; }
BOOL CWinApp::SaveAllModified() { return m_pDocManager ? m_pDocManager->SaveAllModified() : TRUE; }

void CWinApp::CloseAllDocuments(BOOL endSession) {
    if (m_pDocManager) m_pDocManager->CloseAllDocuments(endSession);
}

BOOL CWinApp::DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog, CDocTemplate* tmpl) {
    return m_pDocManager && m_pDocManager->DoPromptFileName(fileName, titleId, flags, openFileDialog, tmpl);
}

void CWinApp::EnableShellOpen() {
    if (m_atomApp) return;
    m_atomApp = GlobalAddAtom(m_strExeName);
    m_atomSystemTopic = GlobalAddAtom("system");
}

void CWinApp::RegisterShellFileTypes(BOOL compat) {
    if (m_pDocManager) m_pDocManager->RegisterShellFileTypes(compat);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    std::vector<std::string> words = SplitCommandLine(m_strCmdLine.str());
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool flag = !w.empty() && (w[0] == '/' || w[0] == '-');
        info.ParseParam(flag ? w.c_str() + 1 : w.c_str(), flag, i + 1 == words.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    // Started for a client's objects: the main window stays hidden until asked.
    if (info.m_bRunEmbedded || info.m_bRunAutomated) return TRUE;
    switch (info.m_nShellCommand) {
        case CCommandLineInfo::FileNew:
            if (m_pDocManager) m_pDocManager->OnFileNew();
            return TRUE;
        case CCommandLineInfo::FileOpen: return OpenDocumentFile(info.m_strFileName) != nullptr;
        case CCommandLineInfo::FilePrint:
        case CCommandLineInfo::FilePrintTo: {
            CString command = info.m_nShellCommand == CCommandLineInfo::FilePrint
                                  ? "[print(\"" + info.m_strFileName + "\")]"
                                  : "[printto(\"" + info.m_strFileName + "\",\"" + info.m_strPrinterName + "\",\"" +
                                        info.m_strDriverName + "\",\"" + info.m_strPortName + "\")]";
            std::string text = command.str();
            return m_pDocManager && m_pDocManager->OnDDECommand(text.data());
        }
        case CCommandLineInfo::FileDDE:
            // The shell's request follows by DDE; the window shows when it asks.
            m_nCmdShow = SW_HIDE;
            return TRUE;
        default: return TRUE;
    }
}

BOOL CWinApp::OnDDECommand(LPTSTR command) { return m_pDocManager && m_pDocManager->OnDDECommand(command); }

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
    HWND owner = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    return ::MessageBox(owner, prompt, m_strAppName, type);
}

void CWinApp::OnFileNew() {
    if (m_pDocManager) m_pDocManager->OnFileNew();
}

void CWinApp::OnFileOpen() {
    if (m_pDocManager) m_pDocManager->OnFileOpen();
}

void CWinApp::OnOpenRecentFile(UINT id) {
    if (!m_pRecentFileList) return;
    int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
    CString path = (*m_pRecentFileList)[index];
    if (path.IsEmpty()) return;
    // A file that cannot be opened any more leaves the list.
    if (!OpenDocumentFile(path)) {
        m_pRecentFileList->Remove(index);
        m_pRecentFileList->WriteList();
    }
}

void CWinApp::OnAppExit() {
    if (m_pMainWnd) m_pMainWnd->PostMessage(WM_CLOSE);
}
