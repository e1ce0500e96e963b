// The library's module: its export table (names in upper case in wpcall16,
// found there without regard to case), its texts and dialogs, and the start of
// its application object at load.
#include "win32/dialogs.h"
#include "win32/plugin_exports.h"
#include "wpcall/wpcall.h"
#include "wpcall_internal.h"

namespace {

// For every reason other than process attach this does nothing, and it answers TRUE each time, so
// a load is never refused from here. Unloading has no clean-up step of its own.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Attach replaces the whole module state, including the cached temp folder, and wpcall16 then
    // picks its mode from the loading task's windows. All that happens before a caller can look up
    // an export.
    if (reason == DLL_PROCESS_ATTACH) wpcall::Attach(instance);
    return TRUE;
}

#if WPCALL_16BIT
// WPCALL_16BIT must be defined as 0 or 1 in both variants: #if would accept a missing name, but
// the export table below also uses it in an expression.
#define WPCALL_EXPORT(lower, upper) \
    { 0, upper, WIN32_EXPORT_PROC(lower) }
#else
// The upper-case spelling is dropped here and the name is made from the function's own identifier,
// so a slip in an upper-case string shows only in wpcall16.
#define WPCALL_EXPORT(lower, upper) \
    { 0, #lower, WIN32_EXPORT_PROC(lower) }
#endif

// Callers find these functions by name and cast the address to a signature of their own, so a
// changed parameter list still links and fails only at the call.
const Win32ExportEntry kExports[] = {
    WPCALL_EXPORT(zelAdd, "ZELADD"),
    WPCALL_EXPORT(zelBuildMergeFile, "ZELBUILDMERGEFILE"),
    WPCALL_EXPORT(zelCutHistory, "ZELCUTHISTORY"),
    WPCALL_EXPORT(zelDoAttachFile, "ZELDOATTACHFILE"),
    WPCALL_EXPORT(zelEmailAttachment, "ZELEMAILATTACHMENT"),
    WPCALL_EXPORT(zelEmailClipboard, "ZELEMAILCLIPBOARD"),
    WPCALL_EXPORT(zelEmailOptionsDlg, "ZELEMAILOPTIONSDLG"),
    WPCALL_EXPORT(zelFaxQueue, "ZELFAXQUEUE"),
    WPCALL_EXPORT(zelFillTemplate, "ZELFILLTEMPLATE"),
    WPCALL_EXPORT(zelGetCmdFilename, "ZELGETCMDFILENAME"),
    WPCALL_EXPORT(zelGetDocumentToOpen, "ZELGETDOCUMENTTOOPEN"),
    WPCALL_EXPORT(zelGetFieldInfo, "ZELGETFIELDINFO"),
    WPCALL_EXPORT(zelGetHistoryAndRecipInfo, "ZELGETHISTORYANDRECIPINFO"),
    WPCALL_EXPORT(zelGetHistoryComment, "ZELGETHISTORYCOMMENT"),
    WPCALL_EXPORT(zelGetTemplateToOpen, "ZELGETTEMPLATETOOPEN"),
    WPCALL_EXPORT(zelLookupString, "ZELLOOKUPSTRING"),
    WPCALL_EXPORT(zelRestorePrintDriver, "ZELRESTOREPRINTDRIVER"),
    WPCALL_EXPORT(zelSelectionDlg, "ZELSELECTIONDLG"),
    WPCALL_EXPORT(zelSetFaxDriver, "ZELSETFAXDRIVER"),
    WPCALL_EXPORT(zelShowFieldNamesDialog, "ZELSHOWFIELDNAMESDIALOG"),
#if WPCALL_16BIT
    // Windows 3.1 calls a module's callbacks only through its exports.
    {0, "ENUMWINDOWSPROC", WIN32_EXPORT_PROC(EnumWindowsProc)},
    {0, "ENUMTASKWINDOWSPROC", WIN32_EXPORT_PROC(EnumTaskWindowsProc)},
#endif
};

// zelLookupString hands these out by number, so an id is part of the interface to the macros.
// Texts go out as they stand, with %1 and & unexpanded, and are cut to the caller's buffer: id
// 5020 with size 5 gives "Micr" and still answers 1.
const Win32StringEntry kStrings[] = {
    {100, "OLE 2.0 initialization failed.  Make sure that the OLE libraries are the correct version."},
    {1000, "FilePrint"},
    {1001, "FilePrintDefault"},
    {1002, "FileSave"},
    {1003, "FileSaveAs"},
    {1004, "MergeField"},
    {1005, "&File"},
    {1006, "(Separator)"},
    {1007, "&Insert"},
    {5000, "Patch Macro Names"},
    {5001, "Only the English (US) version of this template can be automatically adapted to other languages."},
    {5002, "The path or filename you entered is not valid."},
    {5003, "File Save As..."},
    {5004, "Zel-Word 6 Faxing"},
    {5005, "Name of file to fax cannot be Null."},
    {5006, "Unable to open the specified file."},
    {5007, "Send E-mail From Zel"},
    {5008, "The Zel interface for Word is not running."},
    {5009, "File must be saved first in order to create the requested attachment. Continue?"},
    {5010, "Send Fax From Zel"},
    {5011, "Send &E-mail Using Zel"},
    {5012, "Sen&d Fax Using Zel"},
    {5013, "This file has not been saved. Do you want to save this file before printing?"},
    {5014, "Zel File Print"},
    {5015, "Zel File Print Default"},
    {5016, "Zel-Word 6 Fill Routine"},
    {5017, "Destination code of %1 is not supported.%n2Displaying result on screen only."},
    {5018, "Merging record%1 of%2 records"},
    {5019, "This is a 32-bit library called by other procedures."},
    {5020, "Microsoft Word"},
    {5021, "This is a 16-bit library called by other procedures."},
    {5022, "Zel Mail Merge Fields..."},
    {5023, "This is not an unfilled Zel template. Fields may only be inserted into unfilled Zel templates."},
    {5024, "Zel Show Fields"},
    {15001, "Database ID \"%1\" not registered."},
    {57344, "wpcallxx.DLL"},
};

// Templates are looked up by id, so a new dialog needs a row here as well as its class.
const Win32ResourceEntry kResources[] = {
    WIN32_DIALOG_RESOURCE(wpcall::IDD_EMAIL_OPTIONS, wpcall::g_emailOptionsTemplate),
    WIN32_DIALOG_RESOURCE(wpcall::IDD_FAX_SELECTION, wpcall::g_faxSelectionTemplate),
};

}  // namespace

// The loader needs this symbol by its plain name: extern "C" keeps it unmangled and gives the
// const object external linkage, which it would otherwise lack. In wpcall16 the added flag lets a
// request for zelAdd find ZELADD. The counts come from the arrays, so new rows need no change
// here.
extern "C" __attribute__((visibility("default"))) const Win32PluginResourceExports Win32PluginExportTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION | (WPCALL_16BIT ? WIN32_PLUGIN_NAMES_ANY_CASE : 0), kExports,
     sizeof kExports / sizeof kExports[0], kStrings, sizeof kStrings / sizeof kStrings[0], &DllMain},
    kResources,
    sizeof kResources / sizeof kResources[0]};
