// Dialogs with data exchange and property sheets, run headless: the test's
// modal hook or the UI script acts as the user.
#include <gtest/gtest.h>

#include "test_app.h"
#include "win32/ui_script.h"

namespace mfc_test {
namespace {

using FrameworkDialogs = AppTest;

// The order matters, since the tests refer to these entries by index: 1 is "Centimeters" and 3 is
// "Picas".
const char* const kUnits[] = {"Inches", "Centimeters", "Points", "Picas"};

// A dialog with one control for each kind of exchange under test. Choice and pick start at -1,
// which means nothing is selected.
class CExchangeDlg : public CDialog {
public:
    CExchangeDlg() : CDialog(IDD_DDX) {}
    CString m_strName;
    int m_nCount = 0;
    int m_nChoice = -1;
    int m_nCheck = 0;
    int m_nPick = -1;

protected:
    BOOL OnInitDialog() override {
        // The combo box must be filled before the base class loads the members, because an index
        // cannot be selected in an empty list.
        for (const char* u : kUnits) SendDlgItemMessage(m_hWnd, 1007, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u));
        return CDialog::OnInitDialog();
    }
    // The same list serves both directions. The number comes after the name, so a refused number
    // leaves the choice, check and pick unread.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, 1001, m_strName);
        DDX_Text(dx, 1002, m_nCount);
        DDX_Radio(dx, 1003, m_nChoice);
        DDX_Check(dx, 1006, m_nCheck);
        DDX_CBIndex(dx, 1007, m_nPick);
    }
};

std::string Text(HWND dialog, int id) {
    char buffer[256] = {};
    GetDlgItemText(dialog, id, buffer, sizeof buffer);
    return buffer;
}

// Each case loads members into the controls, lets a user change all of them, and checks what comes
// back after OK. The second case starts with no radio button and no combo entry selected.
TEST_F(FrameworkDialogs, DataExchangeRoundTripsTextNumbersRadiosChecksAndComboIndexes) {
    struct Case {
        const char* name;
        int count, choice, check, pick;
        // what the user does, and what the members hold after OK
        const char* typedName;
        const char* typedCount;
        int click, pickIndex;
        int wantCount, wantChoice, wantCheck;
    } cases[] = {
        {"Jane", 12, 2, 1, 3, "John", " 42 ", 1004, 1, 42, 1, 1},
        {"", -5, -1, 0, -1, "", "-7", 1003, 0, -7, 0, 0},
    };
    for (const Case& c : cases) {
        CExchangeDlg dlg;
        dlg.m_strName = c.name;
        dlg.m_nCount = c.count;
        dlg.m_nChoice = c.choice;
        dlg.m_nCheck = c.check;
        dlg.m_nPick = c.pick;
        // The hook runs while DoModal is active and gets the dialog's window, so everything inside
        // it happens before DoModal returns.
        win32::SetModalDialogHook([&](HWND d) {
            // Members went into the controls.
            EXPECT_EQ(Text(d, 1001), c.name);
            EXPECT_EQ(Text(d, 1002), std::to_string(c.count));
            // The radio buttons are 1003 to 1005, so a choice of 2 means that 1005 is checked, and
            // -1 means none is.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(IsDlgButtonChecked(d, 1003 + i), i == c.choice ? 1u : 0u);
            EXPECT_EQ(IsDlgButtonChecked(d, 1006), static_cast<UINT>(c.check));
            EXPECT_EQ(SendDlgItemMessage(d, 1007, CB_GETCURSEL, 0, 0), c.pick);
            // The user changes them and presses Enter.
            win32::TypeDlgItemText(d, 1001, c.typedName);
            win32::TypeDlgItemText(d, 1002, c.typedCount);
            win32::ClickDlgItem(d, c.click);
            // A click toggles the box, which is why the expected value afterwards is 1 - c.check.
            win32::ClickDlgItem(d, 1006);
            win32::PickDlgItemEntry(d, 1007, c.pickIndex);
            win32::PressDlgKey(d, win32::DialogKey::kEnter);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.name;
        EXPECT_EQ(dlg.m_strName, c.typedName);
        // The typed " 42 " comes back as 42, since blanks around a number are trimmed before it is
        // read.
        EXPECT_EQ(dlg.m_nCount, c.wantCount);
        EXPECT_EQ(dlg.m_nChoice, c.wantChoice);
        EXPECT_EQ(dlg.m_nCheck, 1 - c.check);
        EXPECT_EQ(dlg.m_nPick, c.pickIndex);
    }
}

// Enter is refused for each bad number, with one message box and the focus back on the field,
// until a good one is typed. All the attempts happen within a single DoModal.
TEST_F(FrameworkDialogs, ANumberThatIsNotOneKeepsTheDialogOpenOnItsControl) {
    CExchangeDlg dlg;
    dlg.m_nCount = 5;
    std::vector<std::string> refused;
    win32::SetModalDialogHook([&](HWND d) {
        // Trailing letters, no text, a number too large for int, and two numbers: each must fail
        // by a different check or remainder.
        for (const char* bad : {"4x", "", "99999999999", "1 2"}) {
            // Emptied each time so that MessageBoxes returns only what this attempt brought up.
            win32::ClearUiLog();
            win32::TypeDlgItemText(d, 1002, bad);
            win32::PressDlgKey(d, win32::DialogKey::kEnter);
            EXPECT_EQ(win32::FindOpenDialog(IDD_DDX), d) << bad << ": still open";
            EXPECT_EQ(GetFocus(), GetDlgItem(d, 1002)) << bad;
            for (const std::string& box : MessageBoxes()) refused.push_back(box);
        }
        win32::TypeDlgItemText(d, 1002, "7");
        win32::PressDlgKey(d, win32::DialogKey::kEnter);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nCount, 7);
    // One message for each of the four bad texts, and none for the 7.
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_NE(refused[0].find("Please enter an integer."), std::string::npos) << refused[0];

    // Cancel leaves the members as they were.
    CExchangeDlg cancelled;
    cancelled.m_strName = "kept";
    win32::SetModalDialogHook([](HWND d) {
        win32::TypeDlgItemText(d, 1001, "changed");
        win32::PressDlgKey(d, win32::DialogKey::kEscape);
    });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.m_strName, "kept");
}

// A page in the manner of a preferences page: the unit and the tooltips; it
// marks itself changed while the controls differ from where they started, and
// its OK writes the profile.
class CUnitsPage : public CPropertyPage {
public:
    CUnitsPage() : CPropertyPage(IDD_PAGE_UNITS, 500) {}
    // The members double as the page's starting state, so unit 1 and switched-on tooltips are what
    // the controls show first.
    int m_nUnits = 1;
    int m_nTips = 1;
    // Counts the calls of OnOK, including those that find nothing to write.
    int m_nApplied = 0;

protected:
    BOOL OnInitDialog() override {
        for (const char* u : kUnits) SendDlgItemMessage(m_hWnd, 1001, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u));
        // The starting values are taken before the base class loads the controls, so that a change
        // notice is already compared with the right state.
        m_nInitUnits = m_nUnits;
        m_nInitTips = m_nTips;
        return CPropertyPage::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_CBIndex(dx, 1001, m_nUnits);
        DDX_Check(dx, 1004, m_nTips);
    }
    // Reads the controls directly and leaves the members alone, so they keep their values until
    // the page is applied. Picking the old entry again therefore clears the modified mark.
    void OnChanged() {
        int units = static_cast<int>(SendDlgItemMessage(m_hWnd, 1001, CB_GETCURSEL, 0, 0));
        int tips = static_cast<int>(IsDlgButtonChecked(m_hWnd, 1004));
        SetModified(units != m_nInitUnits || tips != m_nInitTips);
    }

public:
    // Runs for Apply as well as for OK, so the profile is written only when something changed.
    void OnOK() override {
        ++m_nApplied;
        if (IsModified()) {
            AfxGetApp()->WriteProfileInt("Settings", "Units", m_nUnits);
            AfxGetApp()->WriteProfileInt("Settings", "ToolTips", m_nTips);
            // The applied values become the new starting point; otherwise going back to them later
            // would still count as a change.
            m_nInitUnits = m_nUnits;
            m_nInitTips = m_nTips;
        }
        SetModified(FALSE);
    }

private:
    int m_nInitUnits = 0;
    int m_nInitTips = 0;
    DECLARE_MESSAGE_MAP()
};

// Both controls report to the same handler, which looks at the two together, so undoing one change
// does not hide the other.
BEGIN_MESSAGE_MAP(CUnitsPage, CPropertyPage)
ON_CONTROL(CBN_SELCHANGE, 1001, OnChanged)
ON_CONTROL(BN_CLICKED, 1004, OnChanged)
END_MESSAGE_MAP()

class CCountPage : public CPropertyPage {
public:
    CCountPage() : CPropertyPage(IDD_PAGE_NAME, 501) {}
    int m_nCount = 0;

protected:
    // The number gives this page something that can fail validation, which the sheet test needs to
    // hold a page back.
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 1010, m_nCount); }
};

// Follows one sheet through a change, its undoing, Apply, a refused page switch, a refused OK and
// finally an accepted OK. The steps build on each other and cannot be reordered.
TEST_F(FrameworkDialogs, APropertySheetAppliesChangedPagesAndOkAppliesEveryShownPage) {
    CPropertySheet sheet("Preferences");
    CUnitsPage units;
    CCountPage count;
    sheet.AddPage(&units);
    sheet.AddPage(&count);
    win32::SetModalDialogHook([&](HWND d) {
        EXPECT_EQ(d, win32::FindOpenDialog(AFX_IDD_PROPSHEET));
        char caption[64] = {};
        GetWindowText(d, caption, sizeof caption);
        EXPECT_STREQ(caption, "Preferences");
        char tab[32] = {};
        // The tab control answers combo box messages here, so tab texts are read and tabs are
        // picked as list entries; index 1 is the second page.
        SendDlgItemMessage(d, AFX_IDC_TAB_CONTROL, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(tab));
        EXPECT_STREQ(tab, "Name");
        HWND page = win32::FindOpenDialog(IDD_PAGE_UNITS);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(win32::FindOpenDialog(IDD_PAGE_NAME), nullptr) << "made when first shown";
        EXPECT_EQ(SendDlgItemMessage(page, 1001, CB_GETCURSEL, 0, 0), 1);
        EXPECT_FALSE(sheet.IsApplyEnabled());
        win32::PickDlgItemEntry(page, 1001, 2);
        EXPECT_TRUE(sheet.IsApplyEnabled());
        win32::PickDlgItemEntry(page, 1001, 1);
        EXPECT_FALSE(sheet.IsApplyEnabled()) << "back where it started";
        // Two changes, unit 3 and tooltips off, are both found in the profile after Apply.
        win32::PickDlgItemEntry(page, 1001, 3);
        win32::ClickDlgItem(page, 1004);
        ASSERT_TRUE(win32::ClickDlgItem(d, ID_APPLY_NOW));
        EXPECT_EQ(units.m_nApplied, 1);
        EXPECT_EQ(AfxGetApp()->GetProfileInt("Settings", "Units", -1), 3u);
        EXPECT_EQ(AfxGetApp()->GetProfileInt("Settings", "ToolTips", -1), 0u);
        EXPECT_FALSE(sheet.IsApplyEnabled());
        EXPECT_FALSE(win32::ClickDlgItem(d, ID_APPLY_NOW)) << "disabled until the next change";

        // The second page: a number that is not one holds the page and the sheet.
        win32::PickDlgItemEntry(d, AFX_IDC_TAB_CONTROL, 1);
        // Only now does the second page have a window, because its tab was picked for the first
        // time.
        HWND second = win32::FindOpenDialog(IDD_PAGE_NAME);
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(IsWindowVisible(page));
        win32::TypeDlgItemText(second, 1010, "x1");
        // Leaving the page is refused because "x1" is not a number, so both the sheet and the tab
        // control must stay at 1.
        win32::PickDlgItemEntry(d, AFX_IDC_TAB_CONTROL, 0);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(SendDlgItemMessage(d, AFX_IDC_TAB_CONTROL, CB_GETCURSEL, 0, 0), 1);
        win32::ClickDlgItem(d, IDOK);
        EXPECT_NE(win32::FindOpenDialog(AFX_IDD_PROPSHEET), nullptr) << "OK refused";
        // With a valid number the same click on OK now goes through.
        win32::TypeDlgItemText(second, 1010, "12");
        win32::ClickDlgItem(d, IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(count.m_nCount, 12);
    // Once for Apply and once for OK, although nothing had changed on the page in between.
    EXPECT_EQ(units.m_nApplied, 2) << "OK runs every shown page's OK";
    EXPECT_EQ(units.m_nUnits, 3);
    EXPECT_EQ(win32::FindOpenDialog(IDD_PAGE_UNITS), nullptr) << "the pages went with the sheet";
}

// The same sheet and page objects are run twice, first cancelled and then accepted, which also
// shows that a sheet can be shown again.
TEST_F(FrameworkDialogs, AScriptDrivesTheSheetAndCancelAppliesNothing) {
    CPropertySheet sheet("Preferences");
    CUnitsPage units;
    sheet.AddPage(&units);
    // Each line names a dialog by number, then the action and the control. The page gets entry 0
    // selected, and then the sheet's button 2, which is IDCANCEL, is clicked.
    win32::AddUiScript("dialog 400 select 1001 0\ndialog 31232 click 2\n");
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(units.m_nApplied, 0);
    // The default of -1 comes back, converted to UINT, which shows that the cancelled run wrote
    // nothing.
    EXPECT_EQ(AfxGetApp()->GetProfileInt("Settings", "Units", -1), static_cast<UINT>(-1));

    // An entry can also be chosen by its text; "Picas" is index 3, and button 1 is IDOK.
    win32::AddUiScript("dialog 400 select 1001 \"Picas\"\ndialog 31232 click 1\n");
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(units.m_nApplied, 1);
    EXPECT_EQ(units.m_nUnits, 3);
    EXPECT_EQ(AfxGetApp()->GetProfileInt("Settings", "Units", -1), 3u);
}

}  // namespace
}  // namespace mfc_test
