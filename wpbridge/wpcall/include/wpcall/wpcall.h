#pragma once
// The macro bridge as its callers see it: the exports' signatures (word
// processors' macros bind them by name from wpcall32.dll or, in upper case,
// from wpcall16.dll), and the ids of the bridge's dialogs and texts.
#include "win32/win32.h"
#include "win32/windows.h"

namespace wpcall {

// The two builds' file names, as the drivers install them.
inline constexpr const char* kLibrary32 = "wpcall32.dll";
inline constexpr const char* kLibrary16 = "wpcall16.dll";

// Host mode: which driver class the bridge looks for.
inline constexpr int kModeAnyDriver = 0;
inline constexpr int kModeWord = 1;
inline constexpr int kModeWordPerfect = 2;

inline constexpr const char* kWordDriverClass = "wordsteer";
inline constexpr const char* kWordPerfectDriverClass = "perfsteer";
// The title of a driver without a database: the hex form of twelve blanks.
inline constexpr const char* kBlankTitle = "202020202020202020202020";

// Dialogs and their controls.
inline constexpr int IDD_EMAIL_OPTIONS = 102;
inline constexpr int IDC_EMAIL_ATTACHMENT = 1000;
inline constexpr int IDC_EMAIL_BODY = 1001;
inline constexpr int IDC_EMAIL_SELECTION = 1002;
inline constexpr int IDD_FAX_SELECTION = 104;
inline constexpr int IDC_FAX_SELECTION = 1002;
inline constexpr int IDC_FAX_WHOLE = 1006;

// The window handle as each build takes it: 32 bits, or 16 in wpcall16.
using Window32 = HWND;
using Window16 = WORD;

// The exports; integers are 32-bit in both builds, texts zero-terminated.
using ZelAdd = LONG (*)(LONG a, LONG b);
using ZelBuildMergeFile = LONG (*)(LPCSTR databaseId, LPSTR buffer, LONG size);
using ZelCutHistory = LONG (*)(LPCSTR databaseId, LPCSTR contactId, LONG historyType, LPCSTR fileName, LPCSTR comment);
using ZelDoAttachFile = LONG (*)(LPCSTR databaseId);
using ZelEmailAttachment = LONG (*)(LPCSTR databaseId, LPCSTR contactId, LONG recipientFlag, LPCSTR comment,
                                    LPCSTR fileName);
using ZelEmailClipboard = LONG (*)(LPCSTR databaseId, LPCSTR contactId, LONG recipientFlag, LPCSTR comment);
template <typename Window>
using ZelEmailOptionsDlg = LONG (*)(Window parent, LONG skipFlag, LONG selectionFlag, LPSTR answer);
using ZelFaxQueue = LONG (*)();
using ZelFillTemplate = LONG (*)(LONG, LONG, LONG);
using ZelGetCmdFilename = LONG (*)(LPSTR buffer, LONG size);
using ZelGetDocumentToOpen = LONG (*)(LPSTR buffer, LONG size);
using ZelGetFieldInfo = LONG (*)(LPCSTR databaseId, LPCSTR fieldText, LONG fillFlag, LPSTR buffer, LONG size);
template <typename Window>
using ZelGetHistoryAndRecipInfo = LONG (*)(Window, LPCSTR, LONG, LPCSTR, LPSTR, LONG);
template <typename Window>
using ZelGetHistoryComment = LONG (*)(Window window, LPCSTR databaseId, LONG destinationFlag, LPCSTR fileName,
                                      LPSTR buffer, LONG size);
using ZelGetTemplateToOpen = LONG (*)(LPSTR buffer, LONG size);
using ZelLookupString = LONG (*)(LONG stringId, LPSTR buffer, LONG size);
using ZelRestorePrintDriver = LONG (*)();
template <typename Window>
using ZelSelectionDlg = LONG (*)(Window parent, LPSTR answer);
using ZelSetFaxDriver = LONG (*)();
using ZelShowFieldNamesDialog = LONG (*)(LPCSTR databaseId, LONG showCommand);

}  // namespace wpcall
