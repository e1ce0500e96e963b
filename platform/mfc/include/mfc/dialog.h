#pragma once
// Dialogs over the win32 layer's headless dialogs, with data exchange
// between members and controls (DDX): text, radio group index, check state
// and combo box selection. A failed check shows its message, puts the focus
// on the control and keeps the dialog open.
#include "mfc/exceptions.h"
#include "mfc/wnd.h"
#include "win32/dialogs.h"

class CDialog;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // The control's handle; remembered for Fail.
    HWND PrepareCtrl(int id);
    // Focus back to the last prepared control; throws CUserException.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
    int m_nLastId = 0;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
// A whole decimal number (leading and trailing blanks allowed); anything else
// fails with the framework's "enter an integer" message.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// `id` is the group's first radio button; the value is the index of the
// checked one in the group, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
// The selection index of a list or combo box, -1 for none.
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    // The dialog resource `templateId` of the current resource module.
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;

    // The modal run: IDOK, IDCANCEL or another EndDialog result; -1 when the
    // dialog cannot be made.
    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    // Controls to members (FALSE) or members to controls, through
    // DoDataExchange; FALSE when a check failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    CString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemText(m_hWnd, id, text); }

    BOOL DestroyWindow() override;
    UINT GetTemplateID() const { return m_nIDTemplate; }

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange*) {}
    // The module the dialog resource is in (the current resource module).
    virtual HINSTANCE TemplateModule() const;
    // Messages of the dialog other than WM_COMMAND; FALSE for not handled.
    virtual BOOL OnDialogMessage(UINT message, WPARAM wparam, LPARAM lparam);

    UINT m_nIDTemplate;
    CWnd* m_pParentDlg;
    BOOL m_bModal = FALSE;

    friend INT_PTR AfxDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
};

INT_PTR AfxDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
