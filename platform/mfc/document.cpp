#include "mfc/document.h"

#include <algorithm>
#include <string>

#include "mfc/doctemplate.h"
#include "mfc/view.h"
#include "mfc/winapp.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

namespace {
// The file part of a path (after its last separator).
CString FileNameOf(const CString& path) {
    int cut = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return path.Mid(cut + 1);
}
}  // namespace

CDocument::CDocument() = default;

CDocument::~CDocument() {
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCTSTR title) {
    m_strTitle = title;
    for (CView* v : m_views) {
        if (CFrameWnd* f = v->GetParentFrame(); f && (f->GetStyle() & FWS_ADDTOTITLE)) f->SetWindowText(title);
    }
}

void CDocument::SetPathName(LPCTSTR path, BOOL addToMRU) {
    char full[MAX_PATH];
    DWORD n = GetFullPathName(path, sizeof full, full, nullptr);
    m_strPathName = n > 0 && n < sizeof full ? CString(full) : CString(path);
    SetTitle(FileNameOf(m_strPathName));
    if (addToMRU) {
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
    }
}

void CDocument::AddView(CView* view) {
    if (std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
    m_views.push_back(view);
    view->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
    auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end()) return;
    m_views.erase(it);
    view->m_pDocument = nullptr;
    OnChangedViewList();
}

void CDocument::OnChangedViewList() {
    // The last view gone takes the document with it.
    if (m_views.empty() && m_bAutoDelete && !m_bClosing) OnCloseDocument();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
    std::vector<CView*> views = m_views;
    for (CView* v : views) {
        if (v != sender) v->OnUpdate(sender, hint, hintObject);
    }
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCTSTR path) {
    CFile file;
    CFileException fe;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &fe)) {
        ReportSaveLoadException(path, fe, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(TRUE);  // dirty while half read
    try {
        CArchive ar(&file, CArchive::load | CArchive::bNoFlushOnDelete);
        Serialize(ar);
        ar.Close();
    } catch (const CException& e) {
        file.Abort();
        DeleteContents();
        ReportSaveLoadException(path, e, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    } catch (const std::bad_alloc&) {
        file.Abort();
        DeleteContents();
        ReportSaveLoadException(path, CMemoryException(), FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCTSTR path) {
    // Written whole under a temporary name beside the target, then renamed over it.
    CString temp;
    temp.Format("%s.%lu.tmp", path, static_cast<unsigned long>(GetCurrentProcessId()));
    CFile file;
    CFileException fe;
    if (!file.Open(temp, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &fe)) {
        fe.m_strFileName = path;
        ReportSaveLoadException(path, fe, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
        return FALSE;
    }
    try {
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete);
        Serialize(ar);
        ar.Close();
        file.Flush();  // on disk before it takes the target's name
        file.Close();
        if (!MoveFileEx(temp, path, MOVEFILE_REPLACE_EXISTING)) {
            LONG error = static_cast<LONG>(GetLastError());
            throw CFileException(CFileException::OsErrorToException(error), error, path);
        }
    } catch (const CException& e) {
        file.Abort();
        DeleteFile(temp);
        ReportSaveLoadException(path, e, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
        return FALSE;
    } catch (const std::bad_alloc&) {
        file.Abort();
        DeleteFile(temp);
        ReportSaveLoadException(path, CMemoryException(), TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::ReportSaveLoadException(LPCTSTR path, const CException& e, BOOL saving, UINT defaultId) {
    UINT id = defaultId;
    if (dynamic_cast<const CMemoryException*>(&e)) {
        id = AFX_IDP_FAILED_MEMORY_ALLOC;
    } else if (const auto* ae = dynamic_cast<const CArchiveException*>(&e)) {
        switch (ae->m_cause) {
            case CArchiveException::badSchema:
            case CArchiveException::badClass:
            case CArchiveException::badIndex: id = AFX_IDP_FAILED_INVALID_FORMAT; break;
            case CArchiveException::endOfFile: id = AFX_IDP_FAILED_IO_ERROR_READ; break;
            default: break;
        }
    } else if (const auto* fe = dynamic_cast<const CFileException*>(&e)) {
        switch (fe->m_cause) {
            case CFileException::fileNotFound:
            case CFileException::badPath: id = AFX_IDP_FAILED_INVALID_PATH; break;
            case CFileException::diskFull: id = AFX_IDP_FAILED_DISK_FULL; break;
            case CFileException::accessDenied:
            case CFileException::sharingViolation:
            case CFileException::lockViolation:
                id = saving ? AFX_IDP_FAILED_ACCESS_WRITE : AFX_IDP_FAILED_ACCESS_READ;
                break;
            case CFileException::none: break;
            default: id = saving ? AFX_IDP_FAILED_IO_ERROR_WRITE : AFX_IDP_FAILED_IO_ERROR_READ; break;
        }
    } else if (dynamic_cast<const CUserException*>(&e)) {
        return;  // reported already
    }
    AfxMessageBox(AfxFrameworkText(id, path), MB_ICONEXCLAMATION);
}

void CDocument::OnCloseDocument() {
    if (m_bClosing) return;
    m_bClosing = TRUE;
    // Closing a frame closes its views; a view outside a frame goes by itself.
    while (!m_views.empty()) {
        CView* v = m_views.front();
        CFrameWnd* frame = v->GetParentFrame();
        if (frame && !frame->IsBeingDestroyed()) {
            frame->DestroyWindow();
        } else {
            v->DestroyWindow();
        }
        if (!m_views.empty() && m_views.front() == v) RemoveView(v);
    }
    DeleteContents();
    m_bClosing = FALSE;
    if (m_bAutoDelete) delete this;
}

BOOL CDocument::SaveModified() {
    if (!IsModified()) return TRUE;
    CString name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
    switch (AfxMessageBox(AfxFrameworkText(AFX_IDP_ASK_TO_SAVE, name), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
        case IDCANCEL: return FALSE;
        case IDYES: return DoFileSave();
        default: return TRUE;
    }
}

BOOL CDocument::DoFileSave() {
    if (m_strPathName.IsEmpty()) return DoSave(nullptr);
    return DoSave(m_strPathName);
}

BOOL CDocument::DoSave(LPCTSTR path, BOOL replace) {
    CString name = path ? CString(path) : CString();
    if (name.IsEmpty()) {
        name = m_strPathName;
        if (name.IsEmpty()) {
            name = m_strTitle;
            CString ext;
            if (m_pDocTemplate && m_pDocTemplate->GetDocString(ext, CDocTemplate::filterExt) && !ext.IsEmpty() &&
                name.Find('.') < 0) {
                name += ext;
            }
        }
        CWinApp* app = AfxGetApp();
        if (!app || !app->DoPromptFileName(name, AFX_IDS_SAVEFILE, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, FALSE,
                                           m_pDocTemplate)) {
            return FALSE;
        }
    }
    if (!OnSaveDocument(name)) return FALSE;
    if (replace) SetPathName(name);
    return TRUE;
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
    for (CView* v : m_views) {
        if (v->GetParentFrame() != frame) return TRUE;
    }
    return SaveModified();
}

BOOL CDocument::OnCmdMsg(UINT id, int code, CCmdUI* ui) {
    if (CCmdTarget::OnCmdMsg(id, code, ui)) return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, ui);
}

void CDocument::OnFileSave() { (void)DoFileSave(); }
void CDocument::OnFileSaveAs() { (void)DoSave(nullptr); }

void CDocument::OnFileClose() {
    if (!SaveModified()) return;
    OnCloseDocument();
}
