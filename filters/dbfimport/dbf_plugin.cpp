// The dBASE filter module: its entry points, texts and options dialog.
#include "dbf_filter.h"
#include "exchange/filter_module.h"
#include "win32/dialogs.h"
#include "win32/plugin_exports.h"

namespace {

// Ties the filter class to the module's exports and supplies its strings and options dialog.
// Loading hands the module handle to the filter, which needs it to find both; unloading takes it
// back.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetDbfImportModule(instance);
    if (reason == DLL_PROCESS_DETACH) SetDbfImportModule(nullptr);
    return TRUE;
}

const Win32StringEntry kStrings[] = {
    {IDS_DBF_EXT, "dbf"},         {IDS_DBF_FILTER_NAME, "dBASE III-V"}, {IDS_DBF_CHARSET_ANSI, "Windows (ANSI)"},
    {IDS_DBF_CHARSET_DOS, "DOS"}, {IDS_DBF_CHARSET_MAC, "Macintosh"},
};

// The combo box must not be given CBS_SORT: OptionsProc relies on its entries staying in the order
// they were added. The label and the box share no state with the filter beyond the selected index.
const Win32DialogItem kOptionsItems[] = {
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 48, 53, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 102, 53, 50, 14},
    {"STATIC", -1, "What character set was used to create your file?", 0, 14, 7, 124, 16},
    {"STATIC", IDC_DBF_CHARSET_LABEL, "Character &set:", 0, 29, 32, 44, 9},
    {"COMBOBOX", IDC_DBF_CHARSET, nullptr, CBS_DROPDOWNLIST | WS_TABSTOP, 77, 31, 74, 56},
};
const Win32DialogTemplate kOptions = WIN32_DIALOG_TEMPLATE("Import Options", 161, 74, kOptionsItems);
const Win32ResourceEntry kResources[] = {WIN32_DIALOG_RESOURCE(IDD_DBF_OPTIONS, kOptions)};

}  // namespace

WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(kImportFilterExports<CDbfImportFilter>, kStrings, kResources, DllMain);
