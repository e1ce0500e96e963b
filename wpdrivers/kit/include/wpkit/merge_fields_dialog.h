#pragma once
// The Mail Merge Fields dialog: the host's fields in a list, a choice of
// reference kind, and Insert, which hands the reference to the driver
// implementation (the word processor puts it into the template). Modeless;
// Close only hides it.
#include <string>

#include "win32/dialogs.h"
#include "win32/plugin_exports.h"

class CWPDriver;

inline constexpr int IDD_MERGE_FIELDS = 1401;
inline constexpr int IDC_MERGE_INSERT = 1000;
inline constexpr int IDC_MERGE_FIELD_LIST = 1001;
inline constexpr int IDC_MERGE_CONTACT_FIELD = 1005;
inline constexpr int IDC_MERGE_MYRECORD_FIELD = 1006;
inline constexpr int IDC_MERGE_FIELD_LABEL = 1007;

// The dialog's resource, for the resource table of the program that shows it.
extern const Win32DialogTemplate g_mergeFieldsTemplate;
inline constexpr Win32ResourceEntry MergeFieldsDialogResource() {
    return WIN32_DIALOG_RESOURCE(IDD_MERGE_FIELDS, g_mergeFieldsTemplate);
}

class CMergeFieldsDlg {
public:
    explicit CMergeFieldsDlg(CWPDriver* driver);
    // Destroys the window when there is one.
    virtual ~CMergeFieldsDlg();
    CMergeFieldsDlg(const CMergeFieldsDlg&) = delete;
    CMergeFieldsDlg& operator=(const CMergeFieldsDlg&) = delete;

    // Makes the dialog from module's resource, modeless, owned by parent
    // (the word processor's window, which gets the focus back after an insert).
    bool Create(HINSTANCE module, HWND parent);
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Empties the list, adds every field of the driver's map in map order and
    // selects the first.
    void FillList();
    // 0 Contact field, 1 My Record field, 2 Field label; -1 before Create.
    int GetRadio() const { return m_nRadio; }

protected:
    virtual void OnInitDialog();
    // Insert and a double click in the list.
    virtual void OnInsert();
    // Close: hidden, not destroyed.
    virtual void OnCancel();
    // Reads the radio group into m_nRadio.
    void UpdateRadio();

    CWPDriver* m_pDriver;
    HWND m_hWnd = nullptr;
    HWND m_hParent = nullptr;
    int m_nRadio = -1;

private:
    static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR OnMessage(UINT message, WPARAM wparam);
};
