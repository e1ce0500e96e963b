#pragma once
// The common file dialogs without a screen: GetOpenFileName and GetSaveFileName
// take their answer from the UI script (win32/ui_script.h: "file ..." lines),
// check it as the dialog would (OFN_PATHMUSTEXIST, OFN_FILEMUSTEXIST,
// OFN_NOREADONLYRETURN, OFN_OVERWRITEPROMPT through a scripted message box)
// and log it. With no answer left the dialog is cancelled.
#include "win32/dialogs.h"
#include "win32/win32.h"

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of NUL-ended texts (name, pattern), ended by an empty one
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;  // not called
    LPCSTR lpTemplateName;
};
typedef OPENFILENAME OPENFILENAMEA;
typedef OPENFILENAME* LPOPENFILENAME;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// CommDlgExtendedError: 0 after a cancel.
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE with the chosen path in lpstrFile (its name and extension offsets set,
// the name in lpstrFileTitle, nFilterIndex from the answer's type); FALSE on a
// cancel, or with FNERR_BUFFERTOOSMALL and the needed size in the first two
// bytes of lpstrFile.
BOOL GetOpenFileName(LPOPENFILENAME ofn);
BOOL GetSaveFileName(LPOPENFILENAME ofn);
DWORD CommDlgExtendedError();
inline BOOL GetOpenFileNameA(LPOPENFILENAME o) { return GetOpenFileName(o); }
inline BOOL GetSaveFileNameA(LPOPENFILENAME o) { return GetSaveFileName(o); }
