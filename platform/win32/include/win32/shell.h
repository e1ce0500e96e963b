#pragma once
// Starting programs. A program is a file: its Windows path (drive letters
// mapped, without regard to case; ".exe" may be left off on either side, so a
// stand-in "wpwin" answers for "WPWIN.EXE"), or a bare name looked for in the
// running program's folder, the current folder, the Windows folder and PATH.
// Tests register a stand-in by putting it (or a link to it) where the caller
// looks. A started program runs on its own (it is not the caller's child: no
// zombie, nothing to wait for); it gets the command line's words as its
// arguments (Windows-1252, split by the C runtime's rules), no standard input
// or output, and the show state in the environment variable
// COMPANION_SHOW_COMMAND.
#include "win32/win32.h"

inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOWMINIMIZED = 2;
inline constexpr UINT SW_SHOWMAXIMIZED = 3;
inline constexpr UINT SW_SHOWNOACTIVATE = 4;
inline constexpr UINT SW_SHOW = 5;
inline constexpr UINT SW_MINIMIZE = 6;
inline constexpr UINT SW_SHOWMINNOACTIVE = 7;
inline constexpr UINT SW_SHOWNA = 8;
inline constexpr UINT SW_RESTORE = 9;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;

struct STARTUPINFO {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
typedef STARTUPINFO STARTUPINFOA;
typedef STARTUPINFO* LPSTARTUPINFO;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Starts the program `application` (null: the command line's first word) in
// `directory` (null: the current one). Both handles are closed with
// CloseHandle. Fails with 2 or 3 (no such program), 193 (not a program), 267
// (no such directory). Inheritance, flags, environment are not used.
BOOL CreateProcess(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                   LPSECURITY_ATTRIBUTES thread_security, BOOL inherit_handles, DWORD creation_flags,
                   LPVOID environment, LPCSTR directory, LPSTARTUPINFO startup, LPPROCESS_INFORMATION information);
// Above 31 when started (33); otherwise 2, 3 or 11 (not a program).
UINT WinExec(LPCSTR command_line, UINT show);

// "open" (or null) on a program runs it with the parameters; on any other file
// runs the command HKEY_CLASSES_ROOT\<.ext> names in <type>\shell\<verb>\command,
// with "%1" replaced by the file's full path (added in quotes when the command
// has no "%1"). Above 32 when started (42); otherwise 2 (no such file),
// 3 (no such folder), 11, or 31 (no program registered for the verb).
inline constexpr UINT SE_ERR_NOASSOC = 31;
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

// The priority class is kept and answered; the process's scheduling is not
// changed (raising it needs privileges a user does not have here).
HANDLE GetCurrentProcess();
BOOL SetPriorityClass(HANDLE process, DWORD priority_class);
DWORD GetPriorityClass(HANDLE process);

inline BOOL CreateProcessA(LPCSTR a, LPSTR c, LPSECURITY_ATTRIBUTES p, LPSECURITY_ATTRIBUTES t, BOOL i, DWORD f,
                           LPVOID e, LPCSTR d, LPSTARTUPINFO s, LPPROCESS_INFORMATION pi) {
    return CreateProcess(a, c, p, t, i, f, e, d, s, pi);
}
inline HINSTANCE ShellExecuteA(HWND o, LPCSTR v, LPCSTR f, LPCSTR p, LPCSTR d, INT s) {
    return ShellExecute(o, v, f, p, d, s);
}
