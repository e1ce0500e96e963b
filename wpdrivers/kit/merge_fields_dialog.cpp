// The Mail Merge Fields dialog.
#include "wpkit/merge_fields_dialog.h"

#include <map>
#include <vector>

#include "win32/shell.h"
#include "wpkit/driver.h"

namespace {

// Lets the user pick a merge field and a reference kind, and turns the pair into a reference for
// the word processor. Create makes the window, and its WM_INITDIALOG ties it to the object through
// the map in OpenDialogs; later messages find the object there and end in OnInsert or OnCancel.
// FillList is a separate call after Create and copies the field names the driver holds at that
// moment, so it has to be repeated when they change.
const Win32DialogItem kMergeFieldsItems[] = {
    {"BUTTON", -1, "Field type", BS_GROUPBOX, 7, 4, 90, 50},
    {"BUTTON", IDC_MERGE_CONTACT_FIELD, "&Contact field", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 13, 16, 78, 10},
    {"BUTTON", IDC_MERGE_MYRECORD_FIELD, "&My Record field", BS_AUTORADIOBUTTON, 13, 28, 78, 10},
    {"BUTTON", IDC_MERGE_FIELD_LABEL, "Field &label", BS_AUTORADIOBUTTON, 13, 40, 78, 10},
    {"STATIC", -1, "&Field:", 0, 104, 4, 40, 8},
    {"LISTBOX", IDC_MERGE_FIELD_LIST, nullptr, LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_GROUP | WS_TABSTOP,
     104, 14, 100, 92},
    {"BUTTON", IDC_MERGE_INSERT, "&Insert", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 104, 112, 48, 14},
    {"BUTTON", IDCANCEL, "Close", BS_PUSHBUTTON | WS_TABSTOP, 156, 112, 48, 14},
};

// The dialogs that are open, by window: the dialog procedure has no other
// way to its object.
std::map<HWND, CMergeFieldsDlg*>& OpenDialogs() {
    // One map shared by all instances, built on first use. A window is in it from WM_INITDIALOG
    // until its object's destructor.
    static std::map<HWND, CMergeFieldsDlg*> dialogs;
    return dialogs;
}

// The reference kind of each radio button, in the group's order.
constexpr int kKindOfRadio[] = {FLDKIND_FIELD, FLDKIND_MYRECORD, FLDKIND_LABEL};

}  // namespace

// External through the extern declaration in the header, so other programs can put it in their
// resource tables.
const Win32DialogTemplate g_mergeFieldsTemplate =
    WIN32_DIALOG_TEMPLATE("Mail Merge Fields", 211, 134, kMergeFieldsItems);

CMergeFieldsDlg::CMergeFieldsDlg(CWPDriver* driver) : m_pDriver(driver) {}

// The map entry goes before DestroyWindow, so messages sent during the destruction find no object
// and OnMessage is not called on one half destroyed.
CMergeFieldsDlg::~CMergeFieldsDlg() {
    if (m_hWnd != nullptr) {
        HWND window = m_hWnd;
        OpenDialogs().erase(window);
        m_hWnd = nullptr;
        (void)DestroyWindow(window);  // a window already gone needs nothing
    }
}

// Does not store the new window itself: DialogProc sets m_hWnd while CreateDialogParam is still
// running, so OnInitDialog can already use it.
bool CMergeFieldsDlg::Create(HINSTANCE module, HWND parent) {
    m_hParent = parent;
    HWND window = CreateDialogParam(module, MAKEINTRESOURCE(IDD_MERGE_FIELDS), parent, &CMergeFieldsDlg::DialogProc,
                                    reinterpret_cast<LPARAM>(this));
    return window != nullptr;
}

INT_PTR CMergeFieldsDlg::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only this message carries the object's pointer in lparam, so the window is registered here.
    // TRUE lets the system choose the first focus.
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CMergeFieldsDlg*>(lparam);
        self->m_hWnd = dialog;
        OpenDialogs()[dialog] = self;
        self->OnInitDialog();
        return TRUE;
    }
    // Messages such as WM_SETFONT come before WM_INITDIALOG, when the window is not in the map
    // yet; FALSE leaves them to the default handling.
    auto found = OpenDialogs().find(dialog);
    if (found == OpenDialogs().end()) return FALSE;
    return found->second->OnMessage(message, wparam);
}

INT_PTR CMergeFieldsDlg::OnMessage(UINT message, WPARAM wparam) {
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wparam);
    const WORD code = HIWORD(wparam);
    // The notification code matters because the list also sends WM_COMMAND for other events, such
    // as a selection change under LBS_NOTIFY. Enter on the default button arrives as BN_CLICKED
    // too.
    if ((id == IDC_MERGE_INSERT && code == BN_CLICKED) || (id == IDC_MERGE_FIELD_LIST && code == LBN_DBLCLK)) {
        OnInsert();
        return TRUE;
    }
    // The code is not checked, so Escape, which the dialog manager sends as IDCANCEL, hides the
    // dialog as well.
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CMergeFieldsDlg::OnInitDialog() {
    m_nRadio = 0;
    (void)CheckRadioButton(m_hWnd, IDC_MERGE_CONTACT_FIELD, IDC_MERGE_FIELD_LABEL, IDC_MERGE_CONTACT_FIELD);
}

// The position in buttons is the value stored, so its order has to match kKindOfRadio: with Field
// label checked, m_nRadio becomes 2 and the kind FLDKIND_LABEL. With nothing checked the old value
// stays.
void CMergeFieldsDlg::UpdateRadio() {
    const int buttons[] = {IDC_MERGE_CONTACT_FIELD, IDC_MERGE_MYRECORD_FIELD, IDC_MERGE_FIELD_LABEL};
    for (int i = 0; i < 3; ++i) {
        if (IsDlgButtonChecked(m_hWnd, buttons[i]) == BST_CHECKED) m_nRadio = i;
    }
}

// Does nothing before Create. Nameless entries are skipped and the list sorts by its own rules, so
// a list index need not equal a map index.
void CMergeFieldsDlg::FillList() {
    if (m_hWnd == nullptr) return;
    (void)SendDlgItemMessage(m_hWnd, IDC_MERGE_FIELD_LIST, LB_RESETCONTENT, 0, 0);  // always succeeds
    for (LONG i = 0; i < m_pDriver->GetFieldCount(); ++i) {
        const char* name = m_pDriver->GetFieldName(i);
        if (name == nullptr) continue;
        (void)SendDlgItemMessage(m_hWnd, IDC_MERGE_FIELD_LIST, LB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(name));  // the list sorts it itself
    }
    (void)SendDlgItemMessage(m_hWnd, IDC_MERGE_FIELD_LIST, LB_SETCURSEL, 0, 0);  // fails only on an empty list
}

// Works from the text of the selected line, not its index, since the list order may differ from
// the map's. With no selection it returns early, leaving the focus where it was.
void CMergeFieldsDlg::OnInsert() {
    const LRESULT selected = SendDlgItemMessage(m_hWnd, IDC_MERGE_FIELD_LIST, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return;
    const LRESULT length = SendDlgItemMessage(m_hWnd, IDC_MERGE_FIELD_LIST, LB_GETTEXTLEN, selected, 0);
    if (length == LB_ERR) return;
    // LB_GETTEXTLEN does not count the closing zero: "Phone" gives 5 and needs 6 bytes.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    (void)SendDlgItemMessage(m_hWnd, IDC_MERGE_FIELD_LIST, LB_GETTEXT, selected,
                             reinterpret_cast<LPARAM>(text.data()));  // sized by LB_GETTEXTLEN
    UpdateRadio();
    // A radio value outside 0 to 2 falls back to a plain field reference.
    const int kind = m_nRadio >= 0 && m_nRadio < 3 ? kKindOfRadio[m_nRadio] : FLDKIND_FIELD;
    std::string reference;
    (void)m_pDriver->FormatFieldReferenceByName(reference, text.data(), kind);  // always 0
    (void)m_pDriver->GetImpl().InsertMergeField(reference);                     // the word processor's affair
    if (m_hParent != nullptr) (void)SetFocus(m_hParent);
}

void CMergeFieldsDlg::OnCancel() { (void)ShowWindow(m_hWnd, SW_HIDE); }
