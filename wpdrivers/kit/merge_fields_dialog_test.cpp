// The Mail Merge Fields dialog, driven by the UI script as a user would.
#include <string>
#include <vector>

#include "test_kit_fixture.h"
#include "win32/shell.h"
#include "win32/ui_script.h"
#include "wpkit/merge_fields_dialog.h"

namespace {

using namespace wpkit_test;

// Runs the real dialog against a scripted host and a recording implementation, with UI scripts
// doing the clicking. SetUp loads three fields, registers a module holding the dialog's resource,
// makes a parent window in the word processor's place, then creates and fills the dialog. The
// tests then check the list, the references that reach the implementation, where the focus goes,
// and that Close only hides. Expected results rest on the three scripted fields, of which only
// Phone has a non-zero flag.
const Win32ResourceEntry kResources[] = {MergeFieldsDialogResource()};
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 1};

LRESULT ParentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

class MergeFieldsDialogTest : public KitTest {
protected:
    // The order counts: the field map is loaded before FillList reads it, and the parent window
    // and the module exist before Create uses them.
    void SetUp() override {
        KitTest::SetUp();
        win32::ClearUiScript();
        win32::ClearUiLog();
        host_->Script(
            "prefixes \"My\" \"Label\"\n"
            "field 35 \"Phone\" 1\n"
            "field 36 \"Company\"\n"
            "field 40 \"Last Name\"\n");
        ASSERT_EQ(Init(), 0);
        driver_->LoadFieldMap(0);
        WNDCLASS c{};
        c.lpfnWndProc = ParentProc;
        c.lpszClassName = "KitTestParent";
        WNDCLASS existing;
        // A window class outlives the test that registered it, and registering the same name twice
        // in one process fails, so later tests reuse it.
        if (!GetClassInfo(nullptr, c.lpszClassName, &existing)) {
            ASSERT_NE(RegisterClass(&c), 0);
        }
        parent_ = CreateWindowEx(0, "KitTestParent", "word processor", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        module_ = win32::RegisterStaticModule(&kTable);
        ASSERT_NE(module_, nullptr);
        dialog_ = std::make_unique<CMergeFieldsDlg>(driver_);
        ASSERT_TRUE(dialog_->Create(module_, parent_));
        dialog_->FillList();
    }
    // The dialog goes first, while its parent window, its module and the driver it points to still
    // exist.
    void TearDown() override {
        dialog_.reset();
        (void)DestroyWindow(parent_);
        if (module_ != nullptr) (void)FreeLibrary(module_);  // registered by SetUp
        win32::ClearUiScript();
        KitTest::TearDown();
    }
    // Reads the list box by index, so the result shows the order on screen, not the order in the
    // map.
    std::vector<std::string> ListEntries() const {
        std::vector<std::string> out;
        HWND d = dialog_->GetSafeHwnd();
        const LRESULT n = SendDlgItemMessage(d, IDC_MERGE_FIELD_LIST, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[256] = {};
            (void)SendDlgItemMessage(d, IDC_MERGE_FIELD_LIST, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }

    HWND parent_ = nullptr;
    HMODULE module_ = nullptr;
    std::unique_ptr<CMergeFieldsDlg> dialog_;
};

TEST_F(MergeFieldsDialogTest, ShowsTheFieldsWithTheFirstSelectedAndContactFieldChosen) {
    HWND d = dialog_->GetSafeHwnd();
    ASSERT_EQ(win32::FindOpenDialog(IDD_MERGE_FIELDS), d);
    char caption[64] = {};
    (void)GetWindowText(d, caption, sizeof caption);
    EXPECT_STREQ(caption, "Mail Merge Fields");
    // The host script gives Phone, Company, Last Name; the list shows them sorted.
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{"Company", "Last Name", "Phone"}));
    EXPECT_EQ(SendDlgItemMessage(d, IDC_MERGE_FIELD_LIST, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(dialog_->GetRadio(), 0);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MERGE_CONTACT_FIELD), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MERGE_FIELD_LABEL), BST_UNCHECKED);

    // Refilling after the map changed shows only the new fields.
    host_->fields = {{50, "Zip", 0}};
    driver_->LoadFieldMap(0);
    dialog_->FillList();
    // Without the reset at the start of FillList the three old names would still be here.
    EXPECT_EQ(ListEntries(), std::vector<std::string>{"Zip"});
}

// A UI script and the one reference it should hand to the implementation.
struct InsertCase {
    const char* script;
    std::string reference;
};

TEST_F(MergeFieldsDialogTest, InsertHandsTheReferenceOfTheChosenKindToTheImplementation) {
    // The cases share one dialog, so selection and radio choice carry over and their order
    // matters. The first relies on the state SetUp leaves: Company selected, Contact field
    // checked. The last clicks 1005 to undo the label choice of the case before it. Phone has flag
    // 1, so its references end in its id, 35; Company and Last Name have none. The button, a
    // double click and Enter each trigger an insert.
    const InsertCase cases[] = {
        {"dialog 1401 click 1000", "Company"},
        {"dialog 1401 select 1001 \"Phone\"\ndialog 1401 click 1000", "Phone:35"},
        {"dialog 1401 click 1007\ndialog 1401 select 1001 \"Phone\"\ndialog 1401 click 1000", "Label:Phone:35"},
        {"dialog 1401 click 1006\ndialog 1401 dblclick 1001 \"Phone\"", "My:Phone:35"},
        {"dialog 1401 click 1007\ndialog 1401 select 1001 \"Company\"\ndialog 1401 enter", "Label:Company"},
        {"dialog 1401 click 1005\ndialog 1401 dblclick 1001 \"Last Name\"", "Last Name"},
    };
    // An insert moves the focus to the parent window, so it is put back on the dialog for each
    // case. Clearing the recorded calls lets the comparison demand exactly one call.
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.script);
        impl_->calls.clear();
        (void)SetFocus(dialog_->GetSafeHwnd());
        win32::AddUiScript(c.script);
        EXPECT_GT(win32::RunUiScript(), 0);
        EXPECT_EQ(impl_->calls, (std::vector<ImplCall>{{"InsertMergeField", {c.reference}}}));
    }
}

// LB_SETCURSEL with -1 removes the selection, so LB_GETCURSEL answers LB_ERR and OnInsert returns
// early. The script result of 1 shows that the click did take place.
TEST_F(MergeFieldsDialogTest, InsertWithNothingSelectedInsertsNothing) {
    (void)SendDlgItemMessage(dialog_->GetSafeHwnd(), IDC_MERGE_FIELD_LIST, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    impl_->calls.clear();
    win32::AddUiScript("dialog 1401 click 1000");
    EXPECT_EQ(win32::RunUiScript(), 1);
    EXPECT_TRUE(impl_->calls.empty());
}

TEST_F(MergeFieldsDialogTest, AnInsertGivesTheFocusBackToTheWordProcessor) {
    // The focus of a dialog comes before the session's windows', so the
    // window's focus shows once the dialog has gone.
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        // The first pass uses the dialog from SetUp and destroys it at its end, so the second pass
        // needs a new one.
        if (!dialog_) {
            dialog_ = std::make_unique<CMergeFieldsDlg>(driver_);
            ASSERT_TRUE(dialog_->Create(module_, parent_));
            dialog_->FillList();
        }
        // A third window holds the focus beforehand, so an insert that moves it can be told from
        // one that leaves it alone.
        HWND other =
            CreateWindowEx(0, "KitTestParent", "other", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        (void)SetFocus(other);
        if (!selected) {
            (void)SendDlgItemMessage(dialog_->GetSafeHwnd(), IDC_MERGE_FIELD_LIST, LB_SETCURSEL,
                                     static_cast<WPARAM>(-1), 0);
        }
        win32::AddUiScript("dialog 1401 click 1000");
        EXPECT_EQ(win32::RunUiScript(), 1);
        dialog_.reset();
        // With a selection OnInsert ends by focusing parent_; without one it returns before that
        // step and the focus stays on other.
        EXPECT_EQ(GetFocus(), selected ? parent_ : other);
        (void)DestroyWindow(other);
    }
}

TEST_F(MergeFieldsDialogTest, CloseHidesTheDialogWithoutDestroyingIt) {
    HWND d = dialog_->GetSafeHwnd();
    (void)ShowWindow(d, SW_SHOW);
    ASSERT_TRUE(IsWindowVisible(d));
    // Control 2 is IDCANCEL, the Close button.
    win32::AddUiScript("dialog 1401 click 2");
    EXPECT_EQ(win32::RunUiScript(), 1);
    EXPECT_FALSE(IsWindowVisible(d));
    // The same handle is still open, so a later ShowWindow is enough to bring the dialog back.
    EXPECT_EQ(win32::FindOpenDialog(IDD_MERGE_FIELDS), d);
    // Still usable once shown again.
    (void)ShowWindow(d, SW_SHOW);
    impl_->calls.clear();
    win32::AddUiScript("dialog 1401 click 1000");
    EXPECT_EQ(win32::RunUiScript(), 1);
    // The selection made by FillList survived the hiding, so the click inserts without a refill.
    EXPECT_EQ(impl_->CallsOf("InsertMergeField").size(), 1u);
    // Only destroying the object removes the window.
    dialog_.reset();
    EXPECT_EQ(win32::FindOpenDialog(IDD_MERGE_FIELDS), nullptr);
}

}  // namespace
