#include "mfc/propsheet.h"

#include <algorithm>

#include "mfc/winapp.h"
#include "win32/plugin_exports.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {
thread_local CPropertySheet* g_initSheet = nullptr;

// The sheet's own dialog, in a module of the framework's: the page list, OK,
// Cancel and Apply (enabled while a page is changed).
const Win32DialogItem kSheetItems[] = {
    {"COMBOBOX", AFX_IDC_TAB_CONTROL, nullptr, CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 4, 4, 200, 100},
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 40, 180, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 94, 180, 50, 14},
    {"BUTTON", ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 148, 180, 50, 14},
};
const Win32DialogTemplate kSheet = WIN32_DIALOG_TEMPLATE("", 210, 200, kSheetItems);
const Win32ResourceEntry kResources[] = {WIN32_DIALOG_RESOURCE(AFX_IDD_PROPSHEET, kSheet)};
const Win32PluginResourceExports kModule = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 1};

HINSTANCE FrameworkModule() {
    static HINSTANCE module = win32::RegisterStaticModule(&kModule);
    return module;
}
}  // namespace

// ---- pages ----

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), m_nCaptionId(captionId) {}

CPropertyPage::~CPropertyPage() {
    if (!m_pSheet) return;
    auto& pages = m_pSheet->m_pages;
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
}

void CPropertyPage::SetModified(BOOL changed) {
    m_bModified = changed;
    if (m_pSheet) m_pSheet->PageChanged();
}

CString CPropertyPage::GetTitle() const {
    CString title;
    if (m_nCaptionId && title.LoadString(m_nCaptionId)) return title;
    if (m_hWnd) return GetWindowText();
    title.Format("%u", m_nIDTemplate);
    return title;
}

BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

// ---- the sheet ----

INT_PTR AfxSheetProc(HWND sheet, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = static_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet));
    if (!s && g_initSheet) {
        s = g_initSheet;
        g_initSheet = nullptr;
        s->Attach(sheet);
    }
    if (!s) return FALSE;
    if (message == WM_DESTROY) {
        s->Detach();
        return FALSE;
    }
    return s->OnSheetMessage(message, wparam, lparam);
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : m_pParent(parent), m_nStartPage(selectPage) {
    m_strCaption = AfxFrameworkText(captionId);
}

CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption), m_pParent(parent), m_nStartPage(selectPage) {}

CPropertySheet::~CPropertySheet() {
    for (CPropertyPage* p : m_pages) p->m_pSheet = nullptr;
    if (m_hWnd) Detach();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    page->m_pSheet = this;
    m_pages.push_back(page);
    if (m_hWnd)
        ::SendDlgItemMessage(m_hWnd, AFX_IDC_TAB_CONTROL, CB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(page->GetTitle().GetString()));
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return m_nActive >= 0 && m_nActive < GetPageCount() ? m_pages[static_cast<size_t>(m_nActive)] : nullptr;
}

BOOL CPropertySheet::MakePage(int index) {
    CPropertyPage* page = m_pages[static_cast<size_t>(index)];
    if (page->m_hWnd) return TRUE;
    return page->Create(page->GetTemplateID(), this);
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    if (index == m_nActive) return TRUE;
    if (CPropertyPage* current = GetActivePage()) {
        if (!current->OnKillActive()) return FALSE;
        ::ShowWindow(current->m_hWnd, SW_HIDE);
    }
    if (!MakePage(index)) return FALSE;
    m_nActive = index;
    CPropertyPage* page = m_pages[static_cast<size_t>(index)];
    ::ShowWindow(page->m_hWnd, SW_SHOW);
    page->OnSetActive();
    if (m_hWnd) ::SendDlgItemMessage(m_hWnd, AFX_IDC_TAB_CONTROL, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return TRUE;
}

BOOL CPropertySheet::Apply() {
    if (CPropertyPage* current = GetActivePage(); current && !current->OnKillActive()) return FALSE;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = m_pages[static_cast<size_t>(i)];
        if (!page->m_hWnd) continue;  // never shown: nothing of it changed
        if (!page->OnApply()) {
            (void)SetActivePage(i);
            return FALSE;
        }
    }
    for (CPropertyPage* page : m_pages) page->m_bModified = FALSE;
    PageChanged();
    return TRUE;
}

BOOL CPropertySheet::IsApplyEnabled() const {
    HWND apply = m_hWnd ? ::GetDlgItem(m_hWnd, ID_APPLY_NOW) : nullptr;
    return apply && ::IsWindowEnabled(apply);
}

void CPropertySheet::PageChanged() {
    if (!m_hWnd) return;
    BOOL any = FALSE;
    for (CPropertyPage* page : m_pages) any |= page->m_bModified;
    if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(apply, any);
}

INT_PTR CPropertySheet::DoModal() {
    HWND owner = m_pParent ? m_pParent->GetSafeHwnd() : nullptr;
    if (!owner) {
        if (CWnd* main = AfxGetMainWnd()) owner = main->GetSafeHwnd();
    }
    m_nActive = -1;
    for (CPropertyPage* page : m_pages) page->m_bModified = FALSE;
    g_initSheet = this;
    INT_PTR result = DialogBoxParam(FrameworkModule(), MAKEINTRESOURCE(AFX_IDD_PROPSHEET), owner, AfxSheetProc,
                                    reinterpret_cast<LPARAM>(this));
    g_initSheet = nullptr;
    // The pages' windows go with the sheet; their members keep the data.
    for (CPropertyPage* page : m_pages) {
        if (page->m_hWnd) page->DestroyWindow();
    }
    if (m_hWnd) Detach();
    m_nActive = -1;
    return result;
}

INT_PTR CPropertySheet::OnSheetMessage(UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        ::SetWindowText(m_hWnd, m_strCaption);
        for (CPropertyPage* page : m_pages) {
            ::SendDlgItemMessage(m_hWnd, AFX_IDC_TAB_CONTROL, CB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(page->GetTitle().GetString()));
        }
        int start = static_cast<int>(m_nStartPage) < GetPageCount() ? static_cast<int>(m_nStartPage) : 0;
        if (GetPageCount() > 0 && !SetActivePage(start)) ::EndDialog(m_hWnd, -1);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    int id = LOWORD(wparam);
    WORD code = HIWORD(wparam);
    if (id == AFX_IDC_TAB_CONTROL && code == CBN_SELCHANGE) {
        int wanted = static_cast<int>(::SendDlgItemMessage(m_hWnd, AFX_IDC_TAB_CONTROL, CB_GETCURSEL, 0, 0));
        // A page that keeps the focus keeps its tab selected.
        if (!SetActivePage(wanted)) {
            ::SendDlgItemMessage(m_hWnd, AFX_IDC_TAB_CONTROL, CB_SETCURSEL, static_cast<WPARAM>(m_nActive), 0);
        }
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    if (id == IDOK) {
        if (Apply()) ::EndDialog(m_hWnd, IDOK);
        return TRUE;
    }
    if (id == IDCANCEL) {
        for (CPropertyPage* page : m_pages) {
            if (page->m_hWnd) page->OnCancel();
        }
        ::EndDialog(m_hWnd, IDCANCEL);
        return TRUE;
    }
    if (id == ID_APPLY_NOW) {
        (void)Apply();
        return TRUE;
    }
    return FALSE;
}
