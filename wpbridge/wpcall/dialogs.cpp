// The bridge's two small dialogs: what part of a document goes into a fax, and
// how a document goes into an e-mail message.
#include "win32/dialogs.h"

#include <map>

#include "wpcall/wpcall.h"
#include "wpcall_internal.h"

namespace wpcall {

namespace {

// A radio group's buttons in order; the choice is the index of the checked one.
struct RadioGroup {
    const int* ids;
    int count;
};

constexpr int kFaxRadios[] = {IDC_FAX_SELECTION, IDC_FAX_WHOLE};
constexpr int kEmailRadios[] = {IDC_EMAIL_ATTACHMENT, IDC_EMAIL_BODY, IDC_EMAIL_SELECTION};

void SetRadio(HWND dialog, const RadioGroup& group, int choice) {
    for (int i = 0; i < group.count; ++i)
        (void)CheckDlgButton(dialog, group.ids[i], i == choice ? BST_CHECKED : BST_UNCHECKED);  // our own controls
}

// -1 when none is checked, as the framework's exchange of a radio group reads it.
int GetRadio(HWND dialog, const RadioGroup& group) {
    for (int i = 0; i < group.count; ++i)
        if (IsDlgButtonChecked(dialog, group.ids[i]) == BST_CHECKED) return i;
    return -1;
}

// The dialog's members, transferred into its controls at the start and back
// from them on OK only, as the framework's dialogs do.
struct DialogData {
    RadioGroup group;
    int choice;
    bool selectionAllowed;  // the e-mail dialog's third choice
};

// The members of each open dialog (dialogs carry no window longs here).
std::map<HWND, DialogData*>& OpenDialogs() {
    static std::map<HWND, DialogData*> open;
    return open;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* data = reinterpret_cast<DialogData*>(lparam);
        OpenDialogs()[dialog] = data;
        SetRadio(dialog, data->group, data->choice);
        if (data->group.ids == kEmailRadios)
            (void)EnableWindow(GetDlgItem(dialog, IDC_EMAIL_SELECTION), data->selectionAllowed);  // was enabled
        return TRUE;
    }
    auto open = OpenDialogs().find(dialog);
    if (open == OpenDialogs().end()) return FALSE;
    DialogData* data = open->second;
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wparam);
    if (id == IDOK) {
        data->choice = GetRadio(dialog, data->group);
        (void)EndDialog(dialog, IDOK);  // ends the run we are in
        return TRUE;
    }
    if (id == IDCANCEL) {
        (void)EndDialog(dialog, IDCANCEL);  // ends the run we are in
        return TRUE;
    }
    return FALSE;
}

const Win32DialogItem kEmailItems[] = {
    {"BUTTON", -1, "Include in e-mail message", BS_GROUPBOX, 7, 7, 145, 59},
    {"BUTTON", IDC_EMAIL_ATTACHMENT, "Entire document as &file attachment", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
     13, 21, 131, 10},
    {"BUTTON", IDC_EMAIL_BODY, "Entire document in &message body", BS_AUTORADIOBUTTON, 13, 35, 131, 10},
    {"BUTTON", IDC_EMAIL_SELECTION, "&Selected text in message body", BS_AUTORADIOBUTTON, 13, 49, 131, 10},
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 49, 74, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 103, 74, 50, 14},
};

const Win32DialogItem kFaxItems[] = {
    {"BUTTON", IDC_FAX_SELECTION, "&Selection only", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 19, 80, 9},
    {"BUTTON", IDC_FAX_WHOLE, "&Whole document", BS_AUTORADIOBUTTON, 10, 31, 80, 10},
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 23, 54, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 77, 54, 50, 14},
    {"BUTTON", -1, "Fax:", BS_GROUPBOX, 5, 5, 122, 43},
};

}  // namespace

const Win32DialogTemplate g_emailOptionsTemplate = WIN32_DIALOG_TEMPLATE("Send E-mail", 161, 95, kEmailItems);
const Win32DialogTemplate g_faxSelectionTemplate = WIN32_DIALOG_TEMPLATE("Fax Using Zel", 134, 74, kFaxItems);

namespace {

INT_PTR RunDialog(int resource, HWND parent, DialogData& data) {
    const INT_PTR end =
        DialogBoxParam(Module(), MAKEINTRESOURCE(resource), parent, &DialogProc, reinterpret_cast<LPARAM>(&data));
    // The dialog is gone once its run ends.
    for (auto it = OpenDialogs().begin(); it != OpenDialogs().end();)
        it = it->second == &data ? OpenDialogs().erase(it) : std::next(it);
    return end;
}

}  // namespace

INT_PTR CFaxSelectionDlg::DoModal() {
    DialogData data{{kFaxRadios, 2}, m_nChoice, false};
    const INT_PTR end = RunDialog(IDD_FAX_SELECTION, m_hParent, data);
    m_nChoice = data.choice;
    return end;
}

INT_PTR CEmailOptionsDlg::DoModal() {
    DialogData data{{kEmailRadios, 3}, m_nChoice, m_bSelectionAllowed != FALSE};
    const INT_PTR end = RunDialog(IDD_EMAIL_OPTIONS, m_hParent, data);
    m_nChoice = data.choice;
    return end;
}

}  // namespace wpcall
