/*
 * Runs dialogs from templates and moves values between their controls and the members of a
 * CDialog. DoModal and Create leave the object in g_initDialog, and AfxDlgProc attaches it to the
 * window at that window's first message, then sends messages on to its virtual methods. UpdateData
 * calls DoDataExchange, whose DDX functions copy in the direction given by m_bSaveAndValidate. A
 * value that fails validation leaves by CUserException, which UpdateData turns into FALSE, so OnOK
 * keeps the dialog open.
 */
#include "mfc/dialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "mfc/framework_ids.h"
#include "mfc/resource.h"
#include "mfc/winapp.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {
// The dialog being made: WM_INITDIALOG carries it, the messages before it
// find it here.
thread_local CDialog* g_initDialog = nullptr;

// Sized from the control's text length, plus one for the terminator, and then cut to what was
// really copied. A control that does not exist gives an empty string.
CString ControlText(HWND dialog, int id) {
    HWND control = ::GetDlgItem(dialog, id);
    int n = control ? ::GetWindowTextLength(control) : 0;
    std::string s(static_cast<size_t>(n) + 1, '\0');
    UINT got = ::GetDlgItemText(dialog, id, s.data(), n + 1);
    s.resize(got);
    return CString(s);
}
}  // namespace

// ---- data exchange ----

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    // Remembered so that Fail can put the focus on the control last prepared; each DDX function
    // must therefore call PrepareCtrl first.
    m_hWndLastControl = control;
    m_nLastId = id;
    return control;
}

// Does not return. The exception skips the rest of DoDataExchange, so later controls are not read.
void CDataExchange::Fail() {
    if (m_hWndLastControl) ::SetFocus(m_hWndLastControl);
    throw CUserException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = ControlText(dx->m_pDlgWnd->m_hWnd, id);
    } else {
        ::SetDlgItemText(dx->m_pDlgWnd->m_hWnd, id, value);
    }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    dx->PrepareCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        CString text;
        text.Format("%d", value);
        ::SetDlgItemText(dx->m_pDlgWnd->m_hWnd, id, text);
        return;
    }
    CString text = ControlText(dx->m_pDlgWnd->m_hWnd, id);
    text.Trim();
    const char* begin = text.GetString();
    char* end = nullptr;
    // strtol sets errno only on failure, so an old value has to be cleared first.
    errno = 0;
    long v = std::strtol(begin, &end, 10);
    // Each test catches something different: empty text, for which strtol reports no error;
    // leftovers, as in "4x" or "1 2"; and numbers outside int. 99999999999 sets ERANGE where long
    // has 32 bits and fails the INT_MAX test where it has 64. The member keeps its old value in
    // all these cases.
    if (text.IsEmpty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        AfxMessageBox(AFX_IDP_PARSE_INT, MB_ICONEXCLAMATION);
        dx->Fail();
    }
    value = static_cast<int>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    dx->PrepareCtrl(id);
    HWND dialog = dx->m_pDlgWnd->m_hWnd;
    if (dx->m_bSaveAndValidate) {
        value = static_cast<int>(::IsDlgButtonChecked(dialog, id));
    } else {
        ::CheckDlgButton(dialog, id, value < 0 || value > 2 ? 0 : static_cast<UINT>(value));
    }
}

// value is the zero-based place within the group that id starts, not a control id. Saving gives -1
// when no button is checked; loading any value outside the group clears all its buttons.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
    dx->PrepareCtrl(id);
    HWND dialog = dx->m_pDlgWnd->m_hWnd;
    std::vector<int> group = win32::DialogGroupIds(dialog, id);
    if (dx->m_bSaveAndValidate) value = -1;
    for (size_t i = 0; i < group.size(); ++i) {
        if (dx->m_bSaveAndValidate) {
            if (value < 0 && ::IsDlgButtonChecked(dialog, group[i]) == BST_CHECKED) value = static_cast<int>(i);
        } else {
            ::CheckDlgButton(dialog, group[i], static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
    dx->PrepareCtrl(id);
    HWND dialog = dx->m_pDlgWnd->m_hWnd;
    if (dx->m_bSaveAndValidate) {
        // CB_GETCURSEL answers -1 when nothing is selected, and setting -1 clears the selection,
        // so -1 passes through both ways.
        value = static_cast<int>(::SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
    } else {
        ::SendDlgItemMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
    }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& value) {
    dx->PrepareCtrl(id);
    HWND dialog = dx->m_pDlgWnd->m_hWnd;
    if (dx->m_bSaveAndValidate) {
        value = static_cast<int>(::SendDlgItemMessage(dialog, id, LB_GETCURSEL, 0, 0));
    } else {
        ::SendDlgItemMessage(dialog, id, LB_SETCURSEL, static_cast<WPARAM>(value), 0);
    }
}

// ---- dialogs ----

INT_PTR AfxDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* dlg = static_cast<CDialog*>(CWnd::FromHandlePermanent(dialog));
    if (!dlg && g_initDialog) {
        dlg = g_initDialog;
        // Cleared as soon as it is used, so that another dialog made while this one starts up is
        // not attached to the same object.
        g_initDialog = nullptr;
        dlg->Attach(dialog);
    }
    if (!dlg) return FALSE;
    switch (message) {
        // The return value tells the dialog manager whether to set the default focus, so an
        // override returns FALSE after setting the focus itself.
        case WM_INITDIALOG: return dlg->OnInitDialog();
        case WM_COMMAND: {
            UINT id = LOWORD(wparam);
            int code = HIWORD(wparam);
            if (code == BN_CLICKED && id == static_cast<UINT>(IDOK)) {
                dlg->OnOK();
                return TRUE;
            }
            if (code == BN_CLICKED && id == static_cast<UINT>(IDCANCEL)) {
                dlg->OnCancel();
                return TRUE;
            }
            return dlg->OnCmdMsg(id, code, nullptr);
        }
        case WM_DESTROY: {
            // Detached while the window is going away, so the object does not keep a dead handle.
            dlg->Detach();
            return FALSE;
        }
        default: return dlg->OnDialogMessage(message, wparam, lparam);
    }
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentDlg(parent) {
    m_pParentWnd = parent;
}

CDialog::~CDialog() {
    if (m_hWnd) {
        // Detached before the window is destroyed, so that its last messages do not reach an
        // object whose derived parts are already gone.
        HWND h = Detach();
        ::DestroyWindow(h);
    }
}

HINSTANCE CDialog::TemplateModule() const { return AfxGetResourceHandle(); }

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentDlg ? m_pParentDlg->GetSafeHwnd() : nullptr;
    if (!owner) {
        if (CWnd* main = AfxGetMainWnd()) owner = main->GetSafeHwnd();
    }
    m_bModal = TRUE;
    g_initDialog = this;
    INT_PTR result = DialogBoxParam(TemplateModule(), MAKEINTRESOURCE(m_nIDTemplate), owner, AfxDlgProc,
                                    reinterpret_cast<LPARAM>(this));
    // Still set if no window was made; left in place it would be attached to the next unrelated
    // dialog.
    g_initDialog = nullptr;
    m_bModal = FALSE;
    if (m_hWnd) Detach();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    // A null parent keeps the one given to the constructor.
    if (parent) m_pParentWnd = m_pParentDlg = parent;
    g_initDialog = this;
    HWND made = CreateDialogParam(TemplateModule(), MAKEINTRESOURCE(templateId),
                                  m_pParentDlg ? m_pParentDlg->GetSafeHwnd() : nullptr, AfxDlgProc,
                                  reinterpret_cast<LPARAM>(this));
    g_initDialog = nullptr;
    return made != nullptr;
}

BOOL CDialog::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND h = m_hWnd;
    BOOL done = ::DestroyWindow(h);
    // WM_DESTROY normally detaches already; comparing with the saved handle avoids doing it twice.
    if (m_hWnd == h) Detach();
    return done;
}

void CDialog::EndDialog(int result) {
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

// Controls are exchanged in the order of DoDataExchange, so on FALSE the members before the
// refused one already hold their new values. Other exceptions pass through.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

CString CDialog::GetDlgItemText(int id) const { return ControlText(m_hWnd, id); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnDialogMessage(UINT, WPARAM, LPARAM) { return FALSE; }
