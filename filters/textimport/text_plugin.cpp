// The delimited-text filter module: its entry points, texts and options
// dialog.
#include "exchange/filter_module.h"
#include "text_filter.h"
#include "win32/dialogs.h"
#include "win32/plugin_exports.h"

namespace {

// Publishes the text filter as a loadable module. Attaching passes the instance handle to
// SetTextImportModule, from which the texts and the dialog are loaded, and detaching puts null
// there. The string and dialog tables go, with this entry point and the exports built for
// CTextImportFilter, into one macro that forms the module's export table.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetTextImportModule(instance);
    if (reason == DLL_PROCESS_DETACH) SetTextImportModule(nullptr);
    return TRUE;
}

// The two separators are held as decimal character codes, 44 for the comma and 9 for TAB, so these
// entries are numbers and not words to show.
const Win32StringEntry kStrings[] = {
    {IDS_TEXT_COMMA, "44"},
    {IDS_TEXT_TAB, "9"},
    {IDS_TEXT_CHARSET_ANSI, "Windows (ANSI)"},
    {IDS_TEXT_CHARSET_DOS, "DOS"},
    {IDS_TEXT_CHARSET_MAC, "Macintosh"},
    {IDS_TEXT_FILTER_NAME, "Text - Delimited"},
    {IDS_TEXT_EXT_TXT, "txt"},
    {IDS_TEXT_EXT_CSV, "csv"},
};

// WS_GROUP on the comma button starts the radio group and the next WS_GROUP, on the combo box,
// ends it. That keeps the two separators mutually exclusive, so a control put between them must
// not carry the flag. The combo box has no entries here; they have to be added at run time.
const Win32DialogItem kOptionsItems[] = {
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 96, 215, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 150, 215, 50, 14},
    {"BUTTON", -1, "Select field separator", BS_GROUPBOX, 8, 4, 192, 73},
    {"STATIC", -1,
     "Delimited text files are created with a specific character separating each field of a record.  What "
     "type of character was used for your file?",
     0, 14, 16, 168, 24},
    {"BUTTON", IDC_TEXT_COMMA, "&Comma", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 54, 44, 39, 10},
    {"BUTTON", IDC_TEXT_TAB, "&Tab", BS_AUTORADIOBUTTON, 54, 60, 35, 8},
    {"BUTTON", -1, "Select character set", BS_GROUPBOX, 8, 81, 192, 57},
    {"STATIC", -1, "What character set was used to create your file?", 0, 14, 93, 124, 16},
    {"STATIC", IDC_TEXT_CHARSET_LABEL, "Character &set:", 0, 14, 117, 46, 12},
    {"COMBOBOX", IDC_TEXT_CHARSET, nullptr, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP, 62, 117, 74, 56},
    {"BUTTON", -1, "Import the first record?", BS_GROUPBOX, 8, 143, 192, 64},
    {"STATIC", -1,
     "Some delimited text files use the first record to contain the field names rather than actual data.  In "
     "this case, you may not want to import the first record.",
     0, 14, 155, 180, 24},
    {"BUTTON", IDC_TEXT_FIRST_RECORD, "&Yes, import the first record", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 54, 187,
     124, 12},
};
const Win32DialogTemplate kOptions = WIN32_DIALOG_TEMPLATE("Import Options", 207, 236, kOptionsItems);
const Win32ResourceEntry kResources[] = {WIN32_DIALOG_RESOURCE(IDD_TEXT_OPTIONS, kOptions)};

}  // namespace

WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(kImportFilterExports<CTextImportFilter>, kStrings, kResources, DllMain);
