/*
 * The numbers and texts of the add-in's messages and menu commands, in one table that perfhook.cpp
 * passes to its plugin export macro. The application object looks a text up by id with LoadString
 * and ignores the result, so an id without a row shows up as an empty text and not as an error.
 */
#pragma once
// The add-in's string table.
#include "win32/plugin_exports.h"

namespace perfhook {

inline constexpr UINT IDS_MACRO_FAILED = 7;
inline constexpr UINT IDS_SYSVAR_FAILED = 8;
inline constexpr UINT IDS_MENU_FAILED = 14;
inline constexpr UINT IDS_EMAIL_MENU = 18317;
inline constexpr UINT IDS_EMAIL_HELP = 18318;
inline constexpr UINT IDS_FAX_MENU = 18319;
inline constexpr UINT IDS_FAX_HELP = 18320;
inline constexpr UINT IDS_EMAIL_NOBRIDGE = 18321;
inline constexpr UINT IDS_FAX_NOBRIDGE = 18322;
// This text is more than a caption: InitInstance also makes a global atom from it, and that atom
// goes out as the sender of each packet the add-in builds.
inline constexpr UINT IDS_APP_TITLE = 57344;

inline constexpr Win32StringEntry kPerfhookStrings[] = {
    {IDS_MACRO_FAILED, "Unable to perform the requested action: %1."},
    {IDS_SYSVAR_FAILED, "Unable to query system variable: %1."},
    {IDS_MENU_FAILED, "Unable to add one or more menu items to WordPerfect.  Some Zel functions may not be available."},
    {IDS_EMAIL_MENU, "Send E-&mail using Zel"},
    {IDS_EMAIL_HELP, "Send electronic mail through Zel"},
    {IDS_FAX_MENU, "Send Fa&x using Zel"},
    {IDS_FAX_HELP, "Send a FAX through Zel"},
    {IDS_EMAIL_NOBRIDGE, "This command is only available when Zel is running."},
    {IDS_FAX_NOBRIDGE, "This command is only available when Zel is running."},
    {18323, "Operation was cancelled"},
    {18324, "Function resulted in error"},
    {18325, "Function invalid at this time"},
    {18326, "Invalid parameter on function"},
    {18327, "Resulted in a 'not found' condition"},
    {18328, "Function not handled"},
    {18329, "<no description available>"},
    {18330, "Unknown token passed"},
    {IDS_APP_TITLE, "Zel"},
};

}  // namespace perfhook
