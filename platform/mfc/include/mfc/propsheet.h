#pragma once
// Property sheets: pages (dialogs of the program's resources) under one
// sheet with OK, Cancel and Apply. The sheet is a dialog of the framework's
// own module (AFX_IDD_PROPSHEET) whose tab control is a drop-down list of
// the pages' titles (AFX_IDC_TAB_CONTROL), so a script picks a page as it
// picks a list entry: "dialog 31232 select 12320 1". A page is made when it
// is first shown. Apply is enabled while a page is marked modified; Apply and
// OK run OnApply (so OnOK) of every page made, then clear the marks.
#include <vector>

#include "mfc/dialog.h"
#include "mfc/framework_ids.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    // Leaves its sheet (a page may go before the sheet does).
    ~CPropertyPage() override;

    // Marks the page changed (enables Apply) or unchanged.
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_bModified; }
    CPropertySheet* GetSheet() const { return m_pSheet; }
    CString GetTitle() const;

    virtual BOOL OnSetActive() { return TRUE; }
    // Leaving the page: its data are checked (UpdateData); FALSE keeps it.
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    // Apply and OK: OnOK; FALSE keeps the sheet open.
    virtual BOOL OnApply();
    virtual void OnReset() {}
    // The page keeps its data; the sheet, not the page, ends the run.
    void OnOK() override {}
    void OnCancel() override { OnReset(); }

protected:
    friend class CPropertySheet;
    UINT m_nCaptionId;
    CPropertySheet* m_pSheet = nullptr;
    BOOL m_bModified = FALSE;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPage* GetActivePage() const;
    // Leaves the current page (when it lets go) and shows the other.
    BOOL SetActivePage(int index);
    // IDOK or IDCANCEL.
    virtual INT_PTR DoModal();
    // Apply: TRUE when every made page took its data.
    BOOL Apply();
    BOOL IsApplyEnabled() const;
    CString GetCaption() const { return m_strCaption; }

private:
    friend class CPropertyPage;
    friend INT_PTR AfxSheetProc(HWND, UINT, WPARAM, LPARAM);
    void PageChanged();
    BOOL MakePage(int index);
    INT_PTR OnSheetMessage(UINT message, WPARAM wparam, LPARAM lparam);

    CString m_strCaption;
    CWnd* m_pParent;
    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    UINT m_nStartPage;
};

INT_PTR AfxSheetProc(HWND sheet, UINT message, WPARAM wparam, LPARAM lparam);
