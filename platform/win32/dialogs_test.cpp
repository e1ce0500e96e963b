// The headless dialogs: resources, controls, notifications, modal runs from the
// script and modeless dialogs driven by a test.
#include "win32/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "win32/plugin_exports.h"
#include "win32/ui_script.h"

namespace {

// Runs the headless dialogs through the calls a plugin and a test would make. Three static
// templates are registered as one module, and small dialog procedures record the messages they get
// in g_seen. Each test opens dialogs, drives them by script lines, by the modal hook or by direct
// calls such as ClickDlgItem, then compares return values, g_seen and the UI log. Script, log,
// hook and g_seen are shared by the whole process, so the fixture resets them before each test,
// and the order of script lines matters because message boxes take their answers from the same
// script.
const Win32DialogItem kFaxItems[] = {
    {"BUTTON", 1002, "&Selection only", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 19, 80, 9},
    {"BUTTON", 1006, "&Whole document", BS_AUTORADIOBUTTON, 10, 31, 80, 10},
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 23, 54, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 77, 54, 50, 14},
    {"BUTTON", -1, "Fax:", BS_GROUPBOX, 5, 5, 122, 43},
};
const Win32DialogTemplate kFax = WIN32_DIALOG_TEMPLATE("Fax Using Zel", 134, 74, kFaxItems);

// Radios 1005 to 1007 form one group, which the WS_GROUP on the "&Field:" label ends. The list
// sorts its entries, so their indices are not the order in which they were added.
const Win32DialogItem kFieldsItems[] = {
    {"BUTTON", -1, "Field type", BS_GROUPBOX, 7, 7, 120, 50},
    {"BUTTON", 1005, "&Contact field", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 13, 18, 100, 10},
    {"BUTTON", 1006, "&My Record field", BS_AUTORADIOBUTTON, 13, 30, 100, 10},
    {"BUTTON", 1007, "Field &label", BS_AUTORADIOBUTTON, 13, 42, 100, 10},
    {"STATIC", -1, "&Field:", WS_GROUP, 7, 62, 40, 8},
    {"LISTBOX", 1001, nullptr, LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, 7, 72, 140, 55},
    {"BUTTON", 1000, "&Insert", BS_DEFPUSHBUTTON | WS_TABSTOP, 154, 7, 50, 14},
    {"BUTTON", IDCANCEL, "Close", BS_PUSHBUTTON | WS_TABSTOP, 154, 24, 50, 14},
};
const Win32DialogTemplate kFields = WIN32_DIALOG_TEMPLATE("Mail Merge Fields", 211, 134, kFieldsItems);

// One of each control, for the control table.
const Win32DialogItem kAllItems[] = {
    {"EDIT", 10, "", WS_TABSTOP, 0, 0, 50, 12},
    {"BUTTON", 11, "&Check", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0, 50, 12},
    {"BUTTON", 12, "One", BS_AUTORADIOBUTTON | WS_GROUP, 0, 0, 50, 12},
    {"BUTTON", 13, "Two", BS_AUTORADIOBUTTON, 0, 0, 50, 12},
    {"BUTTON", 14, "Three", BS_AUTORADIOBUTTON, 0, 0, 50, 12},
    {"BUTTON", 20, "Other group", BS_AUTORADIOBUTTON | WS_GROUP, 0, 0, 50, 12},
    {"LISTBOX", 15, nullptr, LBS_NOTIFY | LBS_SORT | WS_GROUP, 0, 0, 50, 40},
    {"COMBOBOX", 16, nullptr, CBS_DROPDOWNLIST, 0, 0, 50, 40},
    {"COMBOBOX", 17, nullptr, CBS_DROPDOWN, 0, 0, 50, 40},
    {"LISTBOX", 18, nullptr, 0, 0, 0, 50, 40},
    {"BUTTON", 19, "Off", BS_PUSHBUTTON | WS_DISABLED, 0, 0, 50, 12},
    {"BUTTON", IDOK, "OK", BS_PUSHBUTTON, 0, 0, 50, 12},
};
// The cases below lean on details of this template: it has no default push button, list 18 neither
// sorts nor notifies, button 19 starts disabled, and radio 20 opens a group of its own after 12 to
// 14.
const Win32DialogTemplate kAll = WIN32_DIALOG_TEMPLATE("All", 200, 200, kAllItems);

const Win32ResourceEntry kResources[] = {WIN32_DIALOG_RESOURCE(104, kFax), WIN32_DIALOG_RESOURCE(1401, kFields),
                                         WIN32_DIALOG_RESOURCE(900, kAll)};
// The 3 is the number of entries in kResources and has to change with it.
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 3};

// Registers the table on the first call only; later calls return the same handle.
HINSTANCE Module() {
    static HINSTANCE module = win32::RegisterStaticModule(&kTable);
    return module;
}

// What the procedures saw: one line per message.
std::vector<std::string> g_seen;

// Id, then notification code: a click on 1006 gives "command 1006 0", where 0 is BN_CLICKED.
std::string Command(WPARAM w) { return "command " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)); }

// The fax selection dialog: the choice is the index of the checked radio.
int g_choice = -1;
// OK ends the dialog only after a message box is answered with something other than IDNO, which
// makes the script reach a box in the middle of a modal run. Cancel ends it at once.
INT_PTR CALLBACK FaxProc(HWND dialog, UINT message, WPARAM w, LPARAM) {
    if (message == WM_INITDIALOG) {
        g_seen.push_back("init");
        // The range 1002 to 1006 covers both radios and nothing else in this template.
        CheckRadioButton(dialog, 1002, 1006, 1002);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    g_seen.push_back(Command(w));
    if (LOWORD(w) == IDOK) {
        // Read before the box is shown, so g_choice is set even when the answer is no and the
        // dialog stays open.
        g_choice = IsDlgButtonChecked(dialog, 1006) == BST_CHECKED ? 1 : 0;
        // A confirmation in the middle of the dialog's run.
        if (MessageBox(dialog, "Send it?", "Zel", MB_YESNO) == IDNO) return TRUE;
        EndDialog(dialog, IDOK);
    }
    if (LOWORD(w) == IDCANCEL) EndDialog(dialog, IDCANCEL);
    return TRUE;
}

// A dialog that refuses to end.
INT_PTR CALLBACK StubbornProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Gives each test an empty script, an empty log, no hook and fresh recordings.
class Win32Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        win32::ClearUiScript();
        win32::ClearUiLog();
        win32::SetModalDialogHook(nullptr);
        g_seen.clear();
        g_choice = -1;
    }
    void TearDown() override {
        // A hook may hold references to a test's local variables, so it must not outlive the test.
        win32::SetModalDialogHook(nullptr);
        win32::ClearUiScript();
    }
};

TEST_F(Win32Dialogs, AScriptedModalDialogRunsItsProcedureAndIsLogged) {
    // Each answer follows the action that shows its box. The click on 1 opens the first box, which
    // takes IDNO and leaves the dialog running; enter presses the default button again, and that
    // box takes IDYES.
    win32::AddUiScript(
        "dialog 104 click 1006\n"
        "dialog 104 click 1\n"
        "IDNO\n"              // the box inside the run: not yet
        "dialog 104 enter\n"  // the default button again
        "IDYES\n");
    EXPECT_EQ(DialogBox(Module(), MAKEINTRESOURCE(104), nullptr, FaxProc), IDOK);
    EXPECT_EQ(g_choice, 1);
    // "command 1 0" comes twice, once from the click and once from Enter. No focus codes appear,
    // because buttons send none.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"init", "command 1006 0", "command 1 0", "command 1 0"}));
    // Answer 7 is IDNO and 6 is IDYES; type 0x4 is MB_YESNO. The box is logged after the click
    // that caused it.
    EXPECT_EQ(win32::UiLog(), (std::vector<std::string>{
                                  "dialog 104 \"Fax Using Zel\" open modal",
                                  "dialog 104 click 1006 scripted",
                                  "dialog 104 click 1 scripted",
                                  "messagebox \"Zel\" \"Send it?\" type=0x4 answer=7 scripted",
                                  "dialog 104 enter scripted",
                                  "messagebox \"Zel\" \"Send it?\" type=0x4 answer=6 scripted",
                                  "dialog 104 end 1",
                              }));
    EXPECT_EQ(win32::FindOpenDialog(104), nullptr) << "a modal dialog is gone after its run";

    // Nothing scripted: the user gives up with Escape; the radios start afresh.
    g_seen.clear();
    win32::ClearUiLog();
    // With an empty script, DialogBoxParam presses Escape itself. The dialog gets IDCANCEL, which
    // is 2, and ends with it.
    EXPECT_EQ(DialogBox(Module(), MAKEINTRESOURCE(104), nullptr, FaxProc), IDCANCEL);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"init", "command 2 0"}));
    // Entry 0 is the opening line, so entry 1 is the first action.
    EXPECT_EQ(win32::UiLog()[1], "dialog 104 escape default");

    // A dialog that ignores Escape is closed rather than waited for.
    win32::ClearUiLog();
    // StubbornProc answers only WM_INITDIALOG, so Escape leaves the dialog running and it is
    // closed with -1.
    EXPECT_EQ(DialogBox(Module(), MAKEINTRESOURCE(104), nullptr, StubbornProc), -1);
    EXPECT_EQ(win32::UiLog().back(), "dialog 104 end -1");

    // A module without the dialog.
    EXPECT_EQ(DialogBox(Module(), MAKEINTRESOURCE(105), nullptr, FaxProc), -1);
    // A missing dialog and a forced close both return -1; the last error shows that this one was
    // never made.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(Win32Dialogs, ATestDrivesAModalDialogThroughItsHook) {
    bool first_checked = false;
    // The hook runs once, after WM_INITDIALOG and before any script line is read. Capturing by
    // reference works here because DialogBox returns before first_checked goes out of scope.
    win32::SetModalDialogHook([&](HWND dialog) {
        first_checked = IsDlgButtonChecked(dialog, 1002) == BST_CHECKED;
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1002)) << "TRUE from WM_INITDIALOG: the first tab stop";
        // EnableWindow returns whether the window was disabled before the call, so the first call
        // gives FALSE and the second, which enables it again, gives TRUE.
        EXPECT_TRUE(EnableWindow(GetDlgItem(dialog, 1006), FALSE) == FALSE);
        EXPECT_FALSE(win32::ClickDlgItem(dialog, 1006)) << "a disabled control takes no click";
        EXPECT_TRUE(EnableWindow(GetDlgItem(dialog, 1006), TRUE)) << "it was disabled";
        EXPECT_TRUE(win32::ClickDlgItem(dialog, 1006));
        // Queued before Enter is pressed, because the box appears inside PressDlgKey and needs its
        // answer by then.
        win32::AddUiScript("IDYES\n");
        EXPECT_TRUE(win32::PressDlgKey(dialog, win32::DialogKey::kEnter));
    });
    // The hook has already ended the dialog, so the run returns without pressing Escape.
    EXPECT_EQ(DialogBox(Module(), MAKEINTRESOURCE(104), nullptr, FaxProc), IDOK);
    EXPECT_TRUE(first_checked);
    EXPECT_EQ(g_choice, 1);
    // The refused click is logged but never reaches the procedure.
    EXPECT_EQ(win32::UiLog()[1], "dialog 104 click 1006 refused (disabled)");
}

// The Mail Merge Fields dialog: modeless, filled at init, Insert and a double
// click insert the selected field, Close hides it.
std::vector<std::string> g_inserted;
// Insert and a double click on the list share one path, which records the selected entry and the
// checked radio as "text/kind". Close hides the dialog instead of destroying it, so it can still
// be found and driven.
INT_PTR CALLBACK FieldsProc(HWND dialog, UINT message, WPARAM w, LPARAM) {
    if (message == WM_INITDIALOG) {
        CheckRadioButton(dialog, 1005, 1007, 1005);
        for (const char* name : {"Zip", "Company", "city", "Address"}) {
            SendDlgItemMessage(dialog, 1001, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        // Index 0 after sorting is "Address", although "Zip" was added first.
        SendDlgItemMessage(dialog, 1001, LB_SETCURSEL, 0, 0);
        return TRUE;
    }
    if (message == WM_DESTROY) g_seen.push_back("destroy");
    if (message != WM_COMMAND) return FALSE;
    g_seen.push_back(Command(w));
    int id = LOWORD(w);
    if (id == 1000 || (id == 1001 && HIWORD(w) == LBN_DBLCLK)) {
        LRESULT i = SendDlgItemMessage(dialog, 1001, LB_GETCURSEL, 0, 0);
        // With nothing selected there is nothing to insert.
        if (i == LB_ERR) return TRUE;
        // LB_GETTEXT is given no size, so the buffer has to be larger than the longest entry plus
        // its terminator.
        char text[64];
        SendDlgItemMessage(dialog, 1001, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        // Kind is 2 for 1006, 1 for 1007 and 0 when neither is checked, as with 1005.
        int kind = IsDlgButtonChecked(dialog, 1006) ? 2 : IsDlgButtonChecked(dialog, 1007) ? 1 : 0;
        g_inserted.push_back(std::string(text) + "/" + std::to_string(kind));
    }
    // The dialog stays in the table, so FindOpenDialog still returns it.
    if (id == IDCANCEL) ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

TEST_F(Win32Dialogs, AModelessDialogIsDrivenByATestAndByTheScript) {
    g_inserted.clear();
    HWND dialog = CreateDialog(Module(), MAKEINTRESOURCE(1401), nullptr, FieldsProc);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(win32::FindOpenDialog(1401), dialog);
    EXPECT_FALSE(IsWindowVisible(dialog)) << "not made visible by its template";
    // ShowWindow returns whether the window was visible before, hence FALSE for the call that
    // shows it.
    EXPECT_FALSE(ShowWindow(dialog, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(dialog));

    char text[32];
    ASSERT_EQ(GetWindowText(dialog, text, sizeof text), 17);
    EXPECT_STREQ(text, "Mail Merge Fields");
    // Sorted without regard to case.
    std::vector<std::string> entries;
    // Reuses the caption's buffer, which is long enough for these names.
    for (LRESULT i = 0; i < SendDlgItemMessage(dialog, 1001, LB_GETCOUNT, 0, 0); ++i) {
        SendDlgItemMessage(dialog, 1001, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Address", "city", "Company", "Zip"}));

    // Inserts "Address", selected at init, with 1005 still checked: "Address/0".
    EXPECT_TRUE(win32::ClickDlgItem(dialog, 1000));
    // Entry 2 is "Company". The last argument asks for a double click, so the list sends focus 4,
    // change 1 and double click 2, and the procedure inserts "Company/0".
    EXPECT_TRUE(win32::PickDlgItemEntry(dialog, 1001, 2, true));
    // The click takes the focus from the list, which sends code 5 before the radio's own command.
    EXPECT_TRUE(win32::ClickDlgItem(dialog, 1006));
    EXPECT_TRUE(win32::PickDlgItemEntry(dialog, 1001, 3));
    // Zip is picked and 1006 checked, so this adds "Zip/2". Enter presses the default button
    // without moving the focus: no code 5 from the list precedes the last command.
    EXPECT_TRUE(win32::PressDlgKey(dialog, win32::DialogKey::kEnter)) << "Insert is the default button";
    EXPECT_EQ(g_inserted, (std::vector<std::string>{"Address/0", "Company/0", "Zip/2"}));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"command 1000 0", "command 1001 4", "command 1001 1", "command 1001 2",
                                                "command 1001 5", "command 1006 0", "command 1001 4", "command 1001 1",
                                                "command 1000 0"}))
        << "a list box tells of gaining (4) and losing (5) the focus, the change (1) and a double click (2)";
    EXPECT_FALSE(win32::PickDlgItemEntry(dialog, 1001, 4)) << "no such entry";

    // The script reaches the open dialog; it stops at a line for a message box.
    win32::AddUiScript("dialog 1401 click 1007\ndialog 1401 dblclick 1001 \"CITY\"\ndialog 1401 click 2\nIDOK\n");
    // Applies the three dialog lines and stops at IDOK, which stays in the script for the
    // MessageBox below.
    EXPECT_EQ(win32::RunUiScript(), 3);
    // The script's "CITY" found "city" without regard to case, and the click on 1007 makes the
    // kind 1.
    EXPECT_EQ(g_inserted.back(), "city/1");
    EXPECT_FALSE(IsWindowVisible(dialog)) << "Close hides it";
    EXPECT_EQ(MessageBox(nullptr, "left for the box", "Zel", MB_OKCANCEL), IDOK);

    // Fetched while the dialog exists, to check further down that the control's handle dies with
    // it.
    HWND list = GetDlgItem(dialog, 1001);
    EXPECT_EQ(GetDlgCtrlID(list), 1001);
    // Cleared so that the comparison below sees the messages of DestroyWindow alone.
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"destroy"}));
    EXPECT_EQ(GetDlgItem(dialog, 1001), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // RemoveDialog has erased the control's entry, so the old handle is unknown and the id comes
    // back as 0.
    EXPECT_EQ(GetDlgCtrlID(list), 0);
    EXPECT_EQ(win32::FindOpenDialog(1401), nullptr);
    std::vector<std::string> log = win32::UiLog();
    EXPECT_EQ(log.front(), "dialog 1401 \"Mail Merge Fields\" open modeless");
    // The log gives the index and the entry's own spelling, not the script's.
    EXPECT_NE(std::find(log.begin(), log.end(), "dialog 1401 dblclick 1001 1 \"city\" scripted"), log.end());
    EXPECT_EQ(log.back(), "dialog 1401 destroyed");
}

// Notifications the control table's dialog got.
INT_PTR CALLBACK RecordProc(HWND, UINT message, WPARAM w, LPARAM) {
    // Only commands are recorded, so g_seen[0] in a case is its first notification.
    if (message == WM_COMMAND) g_seen.push_back(Command(w));
    return message == WM_INITDIALOG ? FALSE : TRUE;  // FALSE: no focus placed
}

// The text travels in lparam; without one, lparam is 0.
LRESULT Send(HWND d, int id, UINT m, WPARAM w = 0, const char* text = nullptr) {
    return SendDlgItemMessage(d, id, m, w, reinterpret_cast<LPARAM>(text));
}

// Joins a control's entries with commas. The count and get messages are parameters, so the same
// code reads list boxes and combo boxes.
std::string Entries(HWND d, int id, UINT count, UINT get) {
    std::string out;
    char text[64];
    for (LRESULT i = 0; i < Send(d, id, count); ++i) {
        SendDlgItemMessage(d, id, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out += (i ? "," : "") + std::string(text);
    }
    return out;
}

// Gives the returned length and the text, as "3:abc". The buffer starts as "untouched", so a call
// that writes nothing shows up in the result. The size must not exceed the 64 bytes of the buffer.
std::string Text(HWND d, int id, int size) {
    char buffer[64] = "untouched";
    UINT n = GetDlgItemText(d, id, buffer, size);
    return std::to_string(n) + ":" + (size > 0 ? buffer : "");
}

// Each row runs its action on a fresh dialog 900 and packs what it saw into one string, so a row
// needs nothing from the rows before it.
TEST_F(Win32Dialogs, ControlsKeepTheirStateAsWindowsDoes) {
    struct Case {
        const char* what;
        std::function<std::string(HWND)> act;
        std::string want;
    };
    const Case kCases[] = {
        {"text cut to size - 1",
         [](HWND d) {
             // A size of 4 leaves room for three characters and the terminator, and a size of 1
             // for the terminator alone, giving "0:". With 7 the whole text fits.
             SetDlgItemText(d, 10, "abcdef");
             return Text(d, 10, 4) + " " + Text(d, 10, 1) + " " + Text(d, 10, 7) + " " +
                    std::to_string(GetWindowTextLength(GetDlgItem(d, 10)));
         },
         "3:abc 0: 6:abcdef 6"},
        {"setting an edit's text tells of the change",
         [](HWND d) {
             // Code 768 is EN_CHANGE.
             SetDlgItemText(d, 10, "x");
             return g_seen.back();
         },
         "command 10 768"},
        {"typing focuses the edit, then the change",
         [](HWND d) {
             // Typing moves the focus first, so EN_SETFOCUS, 256, comes before EN_CHANGE, 768.
             win32::TypeDlgItemText(d, 10, "typed");
             return g_seen[0] + "; " + g_seen[1] + "; " + Text(d, 10, 64);
         },
         "command 10 256; command 10 768; 5:typed"},
        {"moving the focus away kills it",
         [](HWND d) {
             win32::FocusDlgItem(d, 10);
             // SetFocus returns the control that had the focus. Entry 0 of g_seen is the edit
             // gaining it; entries 1 and 2 are the edit losing it, 512, and the list gaining it,
             // 4.
             HWND before = SetFocus(GetDlgItem(d, 15));
             return std::to_string(before == GetDlgItem(d, 10)) + " " + g_seen[1] + "; " + g_seen[2];
         },
         "1 command 10 512; command 15 4"},
        {"disabling the focused control leaves no focus",
         [](HWND d) {
             SetFocus(GetDlgItem(d, 10));
             EnableWindow(GetDlgItem(d, 10), FALSE);
             // The "1" says that no control has the focus, the "0" that the edit is disabled.
             return std::to_string(GetFocus() == nullptr) + std::to_string(IsWindowEnabled(GetDlgItem(d, 10)));
         },
         "10"},
        {"check boxes: set, read, clicked toggle",
         [](HWND d) {
             // The four digits are the start, the set and two clicks: 0, 1, back to 0, then 1.
             std::string out = std::to_string(IsDlgButtonChecked(d, 11));
             CheckDlgButton(d, 11, BST_CHECKED);
             out += std::to_string(IsDlgButtonChecked(d, 11));
             win32::ClickDlgItem(d, 11);
             out += std::to_string(IsDlgButtonChecked(d, 11));
             win32::ClickDlgItem(d, 11);
             return out + std::to_string(IsDlgButtonChecked(d, 11)) + " " + g_seen.back();
         },
         "0101 command 11 0"},
        {"a clicked radio clears its group only",
         [](HWND d) {
             CheckRadioButton(d, 12, 14, 12);
             // Radio 20 stays checked after the click on 14, because its WS_GROUP starts another
             // group; 12 is cleared.
             CheckDlgButton(d, 20, BST_CHECKED);
             win32::ClickDlgItem(d, 14);
             std::string out;
             for (int id : {12, 13, 14, 20}) out += std::to_string(IsDlgButtonChecked(d, id));
             return out;
         },
         "0011"},
        {"CheckRadioButton clears the range",
         [](HWND d) {
             CheckDlgButton(d, 12, BST_CHECKED);
             // CheckDlgButton leaves the neighbours alone, so 12 and 13 are both checked here
             // until CheckRadioButton clears the range and sets 14.
             CheckDlgButton(d, 13, BST_CHECKED);
             CheckRadioButton(d, 12, 14, 14);
             return std::to_string(IsDlgButtonChecked(d, 12)) + std::to_string(IsDlgButtonChecked(d, 13)) +
                    std::to_string(IsDlgButtonChecked(d, 14));
         },
         "001"},
        {"a sorted list inserts in order; an unsorted one at the end or the index",
         [](HWND d) {
             for (const char* s : {"b", "C", "a"}) Send(d, 15, LB_ADDSTRING, 0, s);
             for (const char* s : {"b", "C", "a"}) Send(d, 18, LB_ADDSTRING, 0, s);
             // Index 1 puts "x" between "b" and "C", giving b,x,C,a.
             Send(d, 18, LB_INSERTSTRING, 1, "x");
             return Entries(d, 15, LB_GETCOUNT, LB_GETTEXT) + " " + Entries(d, 18, LB_GETCOUNT, LB_GETTEXT);
         },
         "a,b,C b,x,C,a"},
        {"list selection follows deletes",
         [](HWND d) {
             for (const char* s : {"a", "b", "c", "d"}) Send(d, 18, LB_ADDSTRING, 0, s);
             std::string out = std::to_string(Send(d, 18, LB_GETCURSEL));
             // Selects "c". Deleting entry 0 returns the 3 entries left and moves the selection
             // from 2 to 1; deleting entry 1 removes "c" itself, so the selection becomes -1.
             out += " " + std::to_string(Send(d, 18, LB_SETCURSEL, 2));
             out += " " + std::to_string(Send(d, 18, LB_DELETESTRING, 0));
             out += " " + std::to_string(Send(d, 18, LB_GETCURSEL));
             Send(d, 18, LB_DELETESTRING, 1);
             out += " " + std::to_string(Send(d, 18, LB_GETCURSEL));
             // 9 is out of range and answers -1; two entries remain.
             out += " " + std::to_string(Send(d, 18, LB_SETCURSEL, 9)) + " " + std::to_string(Send(d, 18, LB_GETCOUNT));
             return out;
         },
         "-1 2 3 1 -1 -1 2"},
        {"find by prefix from after an index, wrapping; exact; select",
         [](HWND d) {
             for (const char* s : {"Apple", "apricot", "Banana"}) Send(d, 18, LB_ADDSTRING, 0, s);
             // A start of -1 searches from the first entry, so "AP" finds "Apple" at 0.
             std::string out = std::to_string(Send(d, 18, LB_FINDSTRING, static_cast<WPARAM>(-1), "AP"));
             // The search starts after entry 1, does not match "Banana" and wraps round to
             // "Apple", not to "apricot" at the start index.
             out += " " + std::to_string(Send(d, 18, LB_FINDSTRING, 1, "ap"));
             // The exact search wants the whole text, so "ap" finds nothing, while "BANANA" finds
             // entry 2 whatever its case.
             out += " " + std::to_string(Send(d, 18, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "ap"));
             out += " " + std::to_string(Send(d, 18, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "BANANA"));
             out += " " + std::to_string(Send(d, 18, LB_SELECTSTRING, 0, "b"));
             // The two 2s, the index found and the selection after it, are joined without a space
             // as "22".
             return out + std::to_string(Send(d, 18, LB_GETCURSEL));
         },
         "0 0 -1 2 22"},
        {"item data",
         [](HWND d) {
             Send(d, 18, LB_ADDSTRING, 0, "a");
             SendDlgItemMessage(d, 18, LB_SETITEMDATA, 0, 77);
             return std::to_string(Send(d, 18, LB_GETITEMDATA, 0)) + " " +
                    std::to_string(Send(d, 18, LB_GETITEMDATA, 1));
         },
         "77 -1"},
        {"a drop-down list's text is its selection; out of range clears it",
         [](HWND d) {
             for (const char* s : {"ANSI", "OEM", "Mac"}) Send(d, 16, CB_ADDSTRING, 0, s);
             Send(d, 16, CB_SETCURSEL, 2);
             std::string out = Text(d, 16, 64);
             // Setting the text of a drop-down list selects the matching entry, here "OEM" at 1;
             // "none" matches no entry and fails.
             out += " " + std::to_string(SetDlgItemText(d, 16, "oem"));
             out += " " + std::to_string(Send(d, 16, CB_GETCURSEL));
             out += " " + std::to_string(SetDlgItemText(d, 16, "none"));
             // Index 5 is out of range: it answers -1 and clears the selection, and with it the
             // text.
             out += " " + std::to_string(Send(d, 16, CB_SETCURSEL, 5));
             out += " " + std::to_string(Send(d, 16, CB_GETCURSEL));
             return out + " " + Text(d, 16, 64);
         },
         "3:Mac 1 1 0 -1 -1 0:"},
        {"a picked combo entry becomes its text and tells of it",
         [](HWND d) {
             for (const char* s : {"10", "12"}) Send(d, 17, CB_ADDSTRING, 0, s);
             // Picking entry 1 copies "12" into the edit part and sends CBN_SELCHANGE, 1.
             win32::PickDlgItemEntry(d, 17, 1);
             std::string out = Text(d, 17, 64) + " " + g_seen.back();
             // "11" is no entry, so the selection becomes -1 and the code is CBN_EDITCHANGE, 5.
             // Typing "10" afterwards selects entry 0, and neither text is added to the entries.
             win32::TypeDlgItemText(d, 17, "11");
             out += " " + Text(d, 17, 64) + " " + std::to_string(Send(d, 17, CB_GETCURSEL)) + " " + g_seen.back();
             win32::TypeDlgItemText(d, 17, "10");
             return out + " " + std::to_string(Send(d, 17, CB_GETCURSEL)) + " " +
                    Entries(d, 17, CB_GETCOUNT, CB_GETLBTEXT);
         },
         "2:12 command 17 1 2:11 -1 command 17 5 0 10,12"},
        {"a list without LBS_NOTIFY tells only of the focus",
         [](HWND d) {
             Send(d, 18, LB_ADDSTRING, 0, "a");
             // Only the focus code 4 arrives, with no change or double click, yet the entry is
             // selected.
             win32::PickDlgItemEntry(d, 18, 0, true);
             return std::to_string(g_seen.size()) + " " + g_seen[0] + " " + std::to_string(Send(d, 18, LB_GETCURSEL));
         },
         "1 command 18 4 0"},
        {"refused: disabled, missing, wrong kind, typing into a drop-down list",
         [](HWND d) {
             // In order: a disabled button, an id that does not exist, a click on a list box, and
             // typing into a drop-down list. The final 0 shows that none of them sent a
             // notification.
             return std::to_string(win32::ClickDlgItem(d, 19)) + std::to_string(win32::ClickDlgItem(d, 99)) +
                    std::to_string(win32::ClickDlgItem(d, 15)) + std::to_string(win32::TypeDlgItemText(d, 16, "x")) +
                    " " + std::to_string(g_seen.size());
         },
         "0000 0"},
        {"Enter without a default button sends IDOK",
         [](HWND d) {
             // IDOK is 1, and the template names no default button.
             win32::PressDlgKey(d, win32::DialogKey::kEnter);
             return g_seen.back();
         },
         "command 1 0"},
    };
    for (const Case& c : kCases) {
        HWND d = CreateDialog(Module(), MAKEINTRESOURCE(900), nullptr, RecordProc);
        ASSERT_NE(d, nullptr);
        // This also holds after the cases that set the focus, because destroying their dialog
        // cleared it.
        EXPECT_EQ(GetFocus(), nullptr) << "FALSE from WM_INITDIALOG places no focus";
        // Cases index g_seen from 0, so it must be empty before each one.
        g_seen.clear();
        EXPECT_EQ(c.act(d), c.want) << c.what;
        EXPECT_TRUE(DestroyWindow(d));
    }
}

TEST_F(Win32Dialogs, AScriptLineThatMatchesNoOpenDialogIsReported) {
    // Outside any dialog.
    win32::AddUiScript("dialog 1401 click 2\n");
    // An unmatched line is taken from the script and counted like one that was applied.
    EXPECT_EQ(win32::RunUiScript(), 1);
    EXPECT_EQ(win32::UiLog(), (std::vector<std::string>{
                                  "unmatched script line \"dialog 1401 click 2\": no dialog 1401 is open "
                                  "(no dialog is open)",
                              }));

    // During a modal run: lines for other dialogs, for a box, and bad actions
    // are reported and dropped; the run goes on.
    win32::ClearUiLog();
    // Stays open as the owner of both runs below, which is why the lists of open dialogs read
    // "1401 104".
    HWND fields = CreateDialog(Module(), MAKEINTRESOURCE(1401), nullptr, FieldsProc);
    // The first IDOK arrives while no box is showing and is dropped. IDYES is used, because the
    // click on 1 shows the box that takes it.
    win32::AddUiScript(
        "dialog 999 click 1\n"
        "IDOK\n"
        "file \"C:\\a.txt\"\n"
        "dialog 104 frobnicate 1\n"
        "dialog 104 click 1\n"
        "IDYES\n");
    EXPECT_EQ(DialogBox(Module(), MAKEINTRESOURCE(104), fields, FaxProc), IDOK);
    // UiQuoted escapes quotes and backslashes, so the file line appears with both escaped inside
    // its quotes.
    EXPECT_EQ(win32::UiLog(),
              (std::vector<std::string>{
                  "dialog 1401 \"Mail Merge Fields\" open modeless",
                  "dialog 104 \"Fax Using Zel\" open modal",
                  "unmatched script line \"dialog 999 click 1\": no dialog 999 is open (open: 1401 104)",
                  "unmatched script line \"IDOK\": no message box is showing (open: 1401 104)",
                  "unmatched script line \"file \\\"C:\\\\a.txt\\\"\": no file dialog is showing (open: 1401 104)",
                  "unmatched script line \"dialog 104 frobnicate 1\": not a dialog action (open: 1401 104)",
                  "dialog 104 click 1 scripted",
                  "messagebox \"Zel\" \"Send it?\" type=0x4 answer=6 scripted",
                  "dialog 104 end 1",
              }));

    // The owner takes no input while the modal dialog runs.
    win32::ClearUiLog();
    // The first line aims at the disabled owner and is dropped; the second is needed to end the
    // run from the script.
    win32::AddUiScript("dialog 1401 click 2\ndialog 104 escape\n");
    EXPECT_EQ(DialogBox(Module(), MAKEINTRESOURCE(104), fields, FaxProc), IDCANCEL);
    EXPECT_EQ(win32::UiLog()[1],
              "unmatched script line \"dialog 1401 click 2\": dialog 1401 is behind a modal dialog (open: 1401 104)");
    // RemoveDialog enables the owner when it removes the modal dialog.
    EXPECT_TRUE(IsWindowEnabled(fields)) << "enabled again after the run";
    EXPECT_TRUE(DestroyWindow(fields));
}

}  // namespace
