#pragma once
// Global memory, the clipboard, global atoms, OEM text, message boxes and beeps.
#include "win32/win32.h"

// ---- global memory -------------------------------------------------------------
// A fixed block's handle is its address; a moveable one's is a handle that
// GlobalLock turns into the address (the block itself never moves here).
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// Null with 8 when there is no memory.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
// FALSE (last error 0) once the lock count is back at 0, as on Windows.
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// Null when freed; the handle back (last error 6) when it is not a block.
HGLOBAL GlobalFree(HGLOBAL memory);
// A moveable block keeps its handle and its contents up to the smaller size
// (with GMEM_ZEROINIT the added bytes are zero). Its bytes move, so a locked
// block is not resized: null with 8, as when there is no memory. Fixed blocks
// are never resized here (null with 8).
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
// The lock count in the low byte; GMEM_INVALID_HANDLE when it is not a block.
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
UINT GlobalFlags(HGLOBAL memory);

// ---- clipboard -------------------------------------------------------------------
// One clipboard per session, kept in its folder, so every process of the session
// sees it. One process at a time has it open (another's OpenClipboard fails
// with 5). Calls that need it open fail with 1418 otherwise.
inline constexpr UINT CF_TEXT = 1;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Copies the block's bytes (CF_TEXT: up to and with its NUL) to the clipboard;
// the block then belongs to the clipboard (this process frees it at its next
// EmptyClipboard), as on Windows.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// A block holding the format's bytes, owned by the clipboard (valid until this
// process opens the clipboard again); null when the format is not there.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The same name gives the same format (0xC000 up) in every process of the session.
UINT RegisterClipboardFormat(LPCSTR name);

// ---- global atoms ------------------------------------------------------------------
// One table per session, kept in its folder (atoms outlive the process that added
// them, as on Windows until log-off). Names up to 255 characters, found without
// regard to case; "#n" (1 to 0xBFFF) is the integer atom n, kept in no table.
typedef WORD ATOM;
// Adds the name or counts it once more; 0 on failure (87 for a bad name).
ATOM GlobalAddAtom(LPCSTR name);
// 0 with 2 when absent.
ATOM GlobalFindAtom(LPCSTR name);
// Removes one count; 0 when done, the atom itself (last error 6) when unknown.
ATOM GlobalDeleteAtom(ATOM atom);
// Copies the name (cut to size - 1); returns its length, 0 with 6 when unknown.
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size);
namespace win32 {
// How many adds of the name are not yet deleted (0 when it is no atom), so that
// tests can tell an atom, or a DDE string handle, left behind.
unsigned GlobalAtomCount(LPCSTR name);
}  // namespace win32

// ---- OEM text -------------------------------------------------------------------------
// Code page 437 to Windows-1252 by a fixed table; source and destination may be
// the same buffer.
BOOL OemToChar(LPCSTR source, LPSTR dest);
BOOL OemToCharBuff(LPCSTR source, LPSTR dest, DWORD length);

// ---- message boxes and beeps ------------------------------------------------------------
// Nothing is shown: the answer comes from the session's UI script
// (win32/ui_script.h) and each box and beep is written to its log.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// The scripted answer when it is one of the box's buttons, else (no answer left,
// or one the box does not offer) its default button; both are logged.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL MessageBeep(UINT type);
inline int MessageBoxA(HWND o, LPCSTR t, LPCSTR c, UINT f) { return MessageBox(o, t, c, f); }
inline BOOL OemToCharA(LPCSTR s, LPSTR d) { return OemToChar(s, d); }
inline BOOL OemToCharBuffA(LPCSTR s, LPSTR d, DWORD n) { return OemToCharBuff(s, d, n); }
inline ATOM GlobalAddAtomA(LPCSTR n) { return GlobalAddAtom(n); }
inline ATOM GlobalFindAtomA(LPCSTR n) { return GlobalFindAtom(n); }
inline UINT GlobalGetAtomNameA(ATOM a, LPSTR b, int n) { return GlobalGetAtomName(a, b, n); }
inline UINT RegisterClipboardFormatA(LPCSTR n) { return RegisterClipboardFormat(n); }
