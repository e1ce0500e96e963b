#pragma once
// What the bridge's exports and its dialogs share inside the library. The same
// sources make wpcall32 and, with WPCALL_16BIT, its 16-bit variant wpcall16.
#include <string>

#include "win32/dialogs.h"
#include "win32/win32.h"
#include "win32/windows.h"

#ifndef WPCALL_16BIT
#define WPCALL_16BIT 0
#endif

namespace wpcall {

#if WPCALL_16BIT
using WindowArg = WORD;
#else
using WindowArg = HWND;
#endif

inline HWND WindowFromArg(HWND window) { return window; }
inline HWND WindowFromArg(WORD window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }

// The library's application object: its name is the caption of its message
// boxes; the dialogs' background colour is set when it starts.
struct CMacroInterfaceApp {
    const char* m_pszAppName = WPCALL_16BIT ? "wpcall16.dll" : "wpcall32.dll";
    COLORREF m_crDialogBack = 0;
    void InitInstance() { m_crDialogBack = 0xC0C0C0; }
};

CMacroInterfaceApp& App();
// At load: keeps the module, starts the application object and, in wpcall16,
// takes the host mode from the loading task's windows.
void Attach(HINSTANCE module);
int HostMode();
// The module handle kept at load, for the dialogs and the string table.
HINSTANCE Module();

// The framework's message box: OK, no icon, the application's name as caption.
void ShowMessage(const char* text);

// Copies text cut to size - 1 and terminated; nothing at all when size <= 0.
// Answers the number of characters copied.
LONG CopyOut(const std::string& text, LPSTR buffer, LONG size);

extern const Win32DialogTemplate g_emailOptionsTemplate;
extern const Win32DialogTemplate g_faxSelectionTemplate;

// The dialogs: the members go into the controls when the dialog starts and
// come back from them on OK only; DoModal answers IDOK or IDCANCEL.
// What part of a document a fax takes: 0 the selection, 1 the whole document.
class CFaxSelectionDlg {
public:
    explicit CFaxSelectionDlg(HWND parent = nullptr) : m_hParent(parent) {}
    INT_PTR DoModal();

    int m_nChoice = 0;

private:
    HWND m_hParent;
};

// How a document goes into a message: 0 as a file attachment, 1 in the
// message body, 2 its selected text (offered when selection is allowed).
class CEmailOptionsDlg {
public:
    explicit CEmailOptionsDlg(HWND parent = nullptr) : m_hParent(parent) {}
    INT_PTR DoModal();

    int m_nChoice = 1;
    BOOL m_bSelectionAllowed = TRUE;

private:
    HWND m_hParent;
};

}  // namespace wpcall

// The exports (extern "C", so that each has the one plain name macros bind).
extern "C" {
BOOL EnumWindowsProc(HWND window, LPARAM param);
BOOL EnumTaskWindowsProc(HWND window, LPARAM param);
LONG zelAdd(LONG a, LONG b);
LONG zelBuildMergeFile(LPCSTR databaseId, LPSTR buffer, LONG size);
LONG zelCutHistory(LPCSTR databaseId, LPCSTR contactId, LONG historyType, LPCSTR fileName, LPCSTR comment);
LONG zelDoAttachFile(LPCSTR databaseId);
LONG zelEmailAttachment(LPCSTR databaseId, LPCSTR contactId, LONG recipientFlag, LPCSTR comment, LPCSTR fileName);
LONG zelEmailClipboard(LPCSTR databaseId, LPCSTR contactId, LONG recipientFlag, LPCSTR comment);
LONG zelEmailOptionsDlg(wpcall::WindowArg parent, LONG skipFlag, LONG selectionFlag, LPSTR answer);
LONG zelFaxQueue();
LONG zelFillTemplate(LONG, LONG, LONG);
LONG zelGetCmdFilename(LPSTR buffer, LONG size);
LONG zelGetDocumentToOpen(LPSTR buffer, LONG size);
LONG zelGetFieldInfo(LPCSTR databaseId, LPCSTR fieldText, LONG fillFlag, LPSTR buffer, LONG size);
LONG zelGetHistoryAndRecipInfo(wpcall::WindowArg, LPCSTR, LONG, LPCSTR, LPSTR, LONG);
LONG zelGetHistoryComment(wpcall::WindowArg window, LPCSTR databaseId, LONG destinationFlag, LPCSTR fileName,
                          LPSTR buffer, LONG size);
LONG zelGetTemplateToOpen(LPSTR buffer, LONG size);
LONG zelLookupString(LONG stringId, LPSTR buffer, LONG size);
LONG zelRestorePrintDriver();
LONG zelSelectionDlg(wpcall::WindowArg parent, LPSTR answer);
LONG zelSetFaxDriver();
LONG zelShowFieldNamesDialog(LPCSTR databaseId, LONG showCommand);
}
