#include "mfc/docmanager.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "mfc/dde_command.h"
#include "mfc/view.h"
#include "mfc/winapp.h"
#include "win32/registry.h"

IMPLEMENT_DYNAMIC(CDocManager, CObject)

namespace {
CString FullPath(LPCTSTR path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathName(path, sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? CString(full) : CString(path);
}

int LastSeparator(const CString& path) { return std::max(path.ReverseFind('\\'), path.ReverseFind('/')); }

void SetClassText(const CString& key, const CString& value) {
    (void)RegSetValue(HKEY_CLASSES_ROOT, key, REG_SZ, value, static_cast<DWORD>(value.GetLength()));
}
}  // namespace

// ---- the file dialog ----

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent)
    : m_strDefExt(defaultExt), m_bOpenFileDialog(openFileDialog) {
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = flags;
    m_ofn.hwndOwner = parent ? parent->GetSafeHwnd() : nullptr;
    if (fileName) std::strncpy(m_szFileName, fileName, sizeof m_szFileName - 1);
    if (filter) {
        m_strFilter = filter;
        std::replace(m_strFilter.begin(), m_strFilter.end(), '|', '\0');
    }
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = sizeof m_szFileName;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
    m_ofn.lpstrFilter = m_strFilter.empty() ? nullptr : m_strFilter.c_str();
    m_ofn.lpstrDefExt = m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString();
    m_ofn.lpstrInitialDir = m_strInitialDir.IsEmpty() ? nullptr : m_strInitialDir.GetString();
    m_ofn.lpstrTitle = m_strTitle.IsEmpty() ? nullptr : m_strTitle.GetString();
    BOOL ok = m_bOpenFileDialog ? GetOpenFileName(&m_ofn) : GetSaveFileName(&m_ofn);
    if (!ok) return IDCANCEL;
    m_strPath = m_szFileName;
    return IDOK;
}

CString CFileDialog::GetFileName() const { return m_strPath.Mid(LastSeparator(m_strPath) + 1); }

CString CFileDialog::GetFileExt() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

// ---- the document manager ----

CDocManager::~CDocManager() {
    for (CDocTemplate* t : m_templates) delete t;
}

void CDocManager::AddDocTemplate(CDocTemplate* tmpl) {
    if (std::find(m_templates.begin(), m_templates.end(), tmpl) == m_templates.end()) m_templates.push_back(tmpl);
}

int CDocManager::GetOpenDocumentCount() const {
    size_t n = 0;
    for (CDocTemplate* t : m_templates) n += t->Documents().size();
    return static_cast<int>(n);
}

void CDocManager::AppendFilterSuffix(std::string& filter, OPENFILENAME& ofn, CDocTemplate* tmpl, CString* defaultExt) {
    CString ext, name;
    if (!tmpl->GetDocString(ext, CDocTemplate::filterExt) || ext.IsEmpty()) return;
    if (!tmpl->GetDocString(name, CDocTemplate::filterName) || name.IsEmpty()) return;
    if (defaultExt) {
        *defaultExt = ext.GetAt(0) == '.' ? ext.Mid(1) : ext;
        ofn.nFilterIndex = ofn.nMaxCustFilter + 1;
    }
    filter += name.str();
    filter += '\0';
    filter += '*';
    filter += ext.str();
    filter += '\0';
    ++ofn.nMaxCustFilter;
}

BOOL CDocManager::DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                                   CDocTemplate* tmpl) {
    CFileDialog dialog(openFileDialog, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | flags, nullptr,
                       AfxGetMainWnd());
    dialog.m_strTitle = AfxFrameworkText(titleId);
    std::string filter;
    CString defaultExt;
    if (tmpl) {
        AppendFilterSuffix(filter, dialog.m_ofn, tmpl, &defaultExt);
    } else {
        for (CDocTemplate* t : m_templates) {
            AppendFilterSuffix(filter, dialog.m_ofn, t, defaultExt.IsEmpty() ? &defaultExt : nullptr);
        }
    }
    filter += AfxFrameworkText(AFX_IDS_ALLFILTER).str();
    filter += '\0';
    filter += "*.*";
    filter += '\0';
    filter += '\0';
    ++dialog.m_ofn.nMaxCustFilter;
    dialog.m_strFilter = filter;
    dialog.m_strDefExt = defaultExt;
    std::strncpy(dialog.m_szFileName, fileName, sizeof dialog.m_szFileName - 1);
    INT_PTR result = dialog.DoModal();
    if (result != IDOK) return FALSE;
    fileName = dialog.GetPathName();
    return TRUE;
}

CDocTemplate* CDocManager::BestTemplate(const CString& full, CDocument*& open) const {
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestConfidence = CDocTemplate::noAttempt;
    open = nullptr;
    for (CDocTemplate* t : m_templates) {
        CDocument* match = nullptr;
        CDocTemplate::Confidence c = t->MatchDocType(full, match);
        if (c > bestConfidence) {
            bestConfidence = c;
            best = t;
        }
        if (c == CDocTemplate::yesAlreadyOpen) {
            open = match;
            break;
        }
    }
    return best;
}

CDocument* CDocManager::OpenDocumentFile(LPCTSTR path) {
    CString full = FullPath(path);
    CDocument* open = nullptr;
    CDocTemplate* best = BestTemplate(full, open);
    if (open) {
        // Already open: its window comes to the front.
        if (!open->Views().empty()) {
            if (CFrameWnd* frame = open->Views().front()->GetParentFrame()) frame->ActivateFrame();
        }
        return open;
    }
    if (!best) {
        AfxMessageBox(AfxFrameworkText(AFX_IDP_FAILED_TO_OPEN_DOC, full));
        return nullptr;
    }
    return best->OpenDocumentFile(full);
}

void CDocManager::OnFileNew() {
    if (m_templates.empty()) return;
    (void)m_templates.front()->OpenDocumentFile(nullptr);
}

void CDocManager::OnFileOpen() {
    CString name;
    if (!DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_FILEMUSTEXIST, TRUE, nullptr)) return;
    if (CWinApp* app = AfxGetApp()) (void)app->OpenDocumentFile(name);
}

BOOL CDocManager::SaveAllModified() {
    for (CDocTemplate* t : m_templates) {
        if (!t->SaveAllModified()) return FALSE;
    }
    return TRUE;
}

void CDocManager::CloseAllDocuments(BOOL endSession) {
    for (CDocTemplate* t : m_templates) t->CloseAllDocuments(endSession);
}

BOOL CDocManager::OnDDECommand(LPTSTR command) {
    std::vector<CDDECommandCall> calls;
    if (!command || !AfxParseDDECommand(command, &calls)) return FALSE;
    CWinApp* app = AfxGetApp();
    if (!app) return FALSE;
    for (const CDDECommandCall& call : calls) {
        if (call.name == "open" && call.args.size() == 1) {
            if (!app->OpenDocumentFile(call.args[0].c_str())) return FALSE;
            continue;
        }
        bool print = call.name == "print" && call.args.size() == 1;
        bool printTo = call.name == "printto" && call.args.size() == 4;
        if (!print && !printTo) return FALSE;
        // The file is opened hidden (unless it is open), printed by its view
        // without a dialog and closed again.
        CString full = FullPath(call.args[0].c_str());
        CDocument* doc = nullptr;
        CDocTemplate* best = BestTemplate(full, doc);
        bool wasOpen = doc != nullptr;
        if (!doc && best) doc = best->OpenDocumentFile(full, FALSE);
        if (!doc) return FALSE;
        CCommandLineInfo info;
        info.m_nShellCommand = printTo ? CCommandLineInfo::FilePrintTo : CCommandLineInfo::FilePrint;
        info.m_strFileName = full;
        if (printTo) {
            info.m_strPrinterName = call.args[1].c_str();
            info.m_strDriverName = call.args[2].c_str();
            info.m_strPortName = call.args[3].c_str();
        }
        CCommandLineInfo* previous = app->m_pCmdInfo;
        app->m_pCmdInfo = &info;
        BOOL printed = FALSE;
        if (!doc->Views().empty()) {
            if (CFrameWnd* frame = doc->Views().front()->GetParentFrame()) {
                printed = frame->OnCmdMsg(ID_FILE_PRINT_DIRECT, CN_COMMAND, nullptr);
            }
        }
        app->m_pCmdInfo = previous;
        if (!wasOpen) doc->OnCloseDocument();
        if (!printed) return FALSE;
    }
    return TRUE;
}

void CDocManager::RegisterShellFileTypes(BOOL compat) {
    CWinApp* app = AfxGetApp();
    char module[MAX_PATH] = {};
    DWORD n = GetModuleFileName(nullptr, module, sizeof module);
    CString exe = n > 0 && n < sizeof module ? CString(module) : (app ? app->m_strExeName : CString());
    bool dde = app && app->ShellOpenEnabled();
    for (CDocTemplate* t : m_templates) {
        CString ext, typeId, typeName;
        t->GetDocString(ext, CDocTemplate::filterExt);
        t->GetDocString(typeId, CDocTemplate::regFileTypeId);
        t->GetDocString(typeName, CDocTemplate::regFileTypeName);
        if (typeId.IsEmpty()) continue;
        if (typeName.IsEmpty()) typeName = typeId;
        SetClassText(typeId, typeName);
        SetClassText(typeId + "\\shell\\open\\command", exe + " \"%1\"");
        if (dde) SetClassText(typeId + "\\shell\\open\\ddeexec", "[open(\"%1\")]");
        if (compat) {
            SetClassText(typeId + "\\shell\\print\\command", exe + " /p \"%1\"");
            SetClassText(typeId + "\\shell\\printto\\command", exe + " /pt \"%1\" \"%2\" \"%3\" \"%4\"");
            if (dde) {
                SetClassText(typeId + "\\shell\\print\\ddeexec", "[print(\"%1\")]");
                SetClassText(typeId + "\\shell\\printto\\ddeexec", "[printto(\"%1\",\"%2\",\"%3\",\"%4\")]");
            }
        }
        if (!ext.IsEmpty()) SetClassText(ext, typeId);
    }
}
