#pragma once
// Dialogs without a screen: a dialog is an object made from a module's dialog
// resource, with its controls by id (text, check state, list and combo
// entries and selection, enabled, focus, the default button). Its dialog
// procedure gets WM_INITDIALOG and, for every user action, WM_COMMAND with the
// control's notification, as on Windows. User actions come from the UI script
// (win32/ui_script.h) or from a test through the calls at the end; each is
// written to the UI log.
//
// Dialog and control handles come from a range of their own (see README.md);
// the window calls of win32/windows.h hand them to the dialog model.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "win32/user.h"
#include "win32/win32.h"
#include "win32/windows.h"

// ---- messages and their parameters ----------------------------------------------
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

#define MAKEWPARAM(lo, hi)                                             \
    (static_cast<WPARAM>((static_cast<DWORD>(static_cast<WORD>(lo))) | \
                         (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))

inline constexpr UINT WM_INITDIALOG = 0x0110;

// ---- window styles the templates use --------------------------------------------
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CHILD = 0x40000000;

// Button styles (the low four bits are the kind).
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// List box and combo box styles.
inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;

// ---- notifications (the high word of WM_COMMAND's wparam) -----------------------
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD LBN_SETFOCUS = 4;
inline constexpr WORD LBN_KILLFOCUS = 5;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_DBLCLK = 2;
inline constexpr WORD CBN_SETFOCUS = 3;
inline constexpr WORD CBN_KILLFOCUS = 4;
inline constexpr WORD CBN_EDITCHANGE = 5;

// ---- control messages (SendDlgItemMessage) ------------------------------------------
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;

inline constexpr LRESULT LB_OKAY = 0;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;

inline constexpr LRESULT CB_OKAY = 0;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;

// Sent to the dialog itself: the default button.
inline constexpr UINT DM_GETDEFID = 0x0400;
inline constexpr UINT DM_SETDEFID = 0x0401;
inline constexpr WORD DC_HASDEFID = 0x534B;

// ---- dialog resources -------------------------------------------------------------------
// A module's dialog is a resource of type RT_DIALOG (5) in its resource table
// (win32/plugin_exports.h) whose bytes are a Win32DialogTemplate, e.g.
//
//   static const Win32DialogItem kFaxItems[] = {
//       {"BUTTON", 1002, "&Selection only", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 19, 80, 9}, ...};
//   static const Win32DialogTemplate kFax = WIN32_DIALOG_TEMPLATE("Fax Using Zel", 134, 74, kFaxItems);
//   static const Win32ResourceEntry kResources[] = {WIN32_DIALOG_RESOURCE(104, kFax)};
//
// Positions and sizes are dialog units; they are kept, not laid out.
#define RT_DIALOG MAKEINTRESOURCE(5)
inline constexpr WORD WIN32_RT_DIALOG = 5;
inline constexpr DWORD WIN32_DIALOG_TEMPLATE_MARK = 0x474C4457u;  // "WDLG"

struct Win32DialogItem {
    const char* class_name;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX" or another class kept as is
    int id;                  // -1 for a static text or group box without id
    const char* text;        // Windows-1252; may be null
    DWORD style;             // WS_ and the class's own styles (WS_CHILD | WS_VISIBLE are implied)
    short x, y, cx, cy;
};

struct Win32DialogTemplate {
    DWORD mark;  // WIN32_DIALOG_TEMPLATE_MARK
    const char* caption;
    short cx, cy;
    const char* font;
    WORD font_size;
    const Win32DialogItem* items;
    size_t item_count;
};

#define WIN32_DIALOG_TEMPLATE(caption, cx, cy, items_array)                                   \
    {                                                                                         \
        WIN32_DIALOG_TEMPLATE_MARK, (caption), (cx), (cy), "MS Sans Serif", 8, (items_array), \
            sizeof(items_array) / sizeof((items_array)[0])                                    \
    }
#define WIN32_DIALOG_RESOURCE(id, tmpl) \
    { WIN32_RT_DIALOG, (id), 0, &(tmpl), sizeof(tmpl) }

// ---- dialogs ----------------------------------------------------------------------------
// Modal: makes the dialog, sends WM_INITDIALOG (lparam: `init`), then takes user
// actions (the test's modal hook, then the script) until the procedure calls
// EndDialog, and answers EndDialog's result. With no action left the dialog gets
// Escape (WM_COMMAND IDCANCEL); a dialog that does not end then is closed with
// -1. -1 with 1814 when the module has no such dialog.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init);
inline INT_PTR DialogBox(HINSTANCE i, LPCSTR n, HWND o, DLGPROC p) { return DialogBoxParam(i, n, o, p, 0); }
// Modeless: made, WM_INITDIALOG sent, and answered; it lives until DestroyWindow.
// Visible when its template says WS_VISIBLE (else after ShowWindow). Null with 1814.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init);
inline HWND CreateDialog(HINSTANCE i, LPCSTR n, HWND o, DLGPROC p) { return CreateDialogParam(i, n, o, p, 0); }
// Ends a modal dialog's run with `result`; a modeless dialog is hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);

// Null with 1421 (no such control) or 1400 (no such dialog).
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
// Copies the control's text cut to size - 1; answers the length copied.
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears every other button whose id is in first..last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);

// Window calls on dialogs and their controls.
BOOL EnableWindow(HWND window, BOOL enable);  // TRUE when it was disabled
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);  // the control that had the focus; notifications as the user's moves
HWND GetFocus();
BOOL ShowWindow(HWND window, int show);  // TRUE when it was visible
BOOL IsWindowVisible(HWND window);
BOOL DestroyWindow(HWND window);
BOOL SetWindowText(HWND window, LPCSTR text);
int GetWindowText(HWND window, LPSTR buffer, int size);
int GetWindowTextLength(HWND window);
inline constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

inline INT_PTR DialogBoxParamA(HINSTANCE i, LPCSTR n, HWND o, DLGPROC p, LPARAM l) {
    return DialogBoxParam(i, n, o, p, l);
}
inline HWND CreateDialogParamA(HINSTANCE i, LPCSTR n, HWND o, DLGPROC p, LPARAM l) {
    return CreateDialogParam(i, n, o, p, l);
}
inline BOOL SetDlgItemTextA(HWND d, int id, LPCSTR t) { return SetDlgItemText(d, id, t); }
inline UINT GetDlgItemTextA(HWND d, int id, LPSTR b, int n) { return GetDlgItemText(d, id, b, n); }
inline LRESULT SendDlgItemMessageA(HWND d, int id, UINT m, WPARAM w, LPARAM l) {
    return SendDlgItemMessage(d, id, m, w, l);
}
inline BOOL SetWindowTextA(HWND w, LPCSTR t) { return SetWindowText(w, t); }

// ---- user actions (tests; the script does the same) ------------------------------------
namespace win32 {

// A click as the user's: an automatic check box toggles, an automatic radio
// button is checked and the others of its group cleared; then BN_CLICKED.
// False (nothing sent, logged as refused) for a disabled or missing control.
bool ClickDlgItem(HWND dialog, int id);
// Typing into an edit (EN_CHANGE) or a drop-down combo box (CBN_EDITCHANGE).
bool TypeDlgItemText(HWND dialog, int id, const std::string& text);
// Picking entry `index` of a list (LBN_SELCHANGE with LBS_NOTIFY) or combo box
// (CBN_SELCHANGE; the combo's text becomes the entry's); a double click adds
// LBN_DBLCLK / CBN_DBLCLK.
bool PickDlgItemEntry(HWND dialog, int id, int index, bool double_click = false);
// Moving the focus to a control (the kill and set focus notifications).
bool FocusDlgItem(HWND dialog, int id);
// Enter presses the default button, Escape sends IDCANCEL.
enum class DialogKey { kEnter, kEscape };
bool PressDlgKey(HWND dialog, DialogKey key);

// The most recently made open dialog of that resource id, else null.
HWND FindOpenDialog(int resource_id);
// Called with each modal dialog after WM_INITDIALOG, before the script; it may
// act and end the dialog. An empty function removes it.
void SetModalDialogHook(std::function<void(HWND dialog)> hook);
// Applies the script's lines for open dialogs, in order, until the script is
// empty or its first line is a message box's or file dialog's answer (left for
// it); a line for a dialog that is not open is logged as unmatched and dropped.
// Answers the number of lines taken.
int RunUiScript();

// The ids of the controls in the group of control `id` (from the control with
// WS_GROUP at or before it to the next one), in template order; empty for no
// such dialog or control.
std::vector<int> DialogGroupIds(HWND dialog, int id);

}  // namespace win32
