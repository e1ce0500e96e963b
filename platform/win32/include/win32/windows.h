#pragma once
// Windows and their messages, within a process and between the processes of a
// session. Windows are headless: a window is a record in the session's window
// table {handle, class, title, owner process and thread, visible, iconic}, so
// every process of the session finds, enumerates and posts to every other's.
// A window's procedure runs on the thread that made it; messages to another
// thread (of this or another process) are datagrams to that thread's socket in
// the session folder.
#include "win32/shell.h"
#include "win32/user.h"
#include "win32/win32.h"

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

inline constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

struct POINT {
    LONG x, y;
};
struct SIZE {
    LONG cx, cy;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HANDLE hIcon;
    HANDLE hCursor;
    HANDLE hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
typedef WNDCLASS WNDCLASSA;

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HANDLE hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// ---- messages ----
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_WININICHANGE = 0x001A;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

// ---- styles, special handles, PeekMessage ----
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFF));
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_USERDATA = -21;

inline constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// ---- processes and threads ----
// Thread ids are the system's, so they name one thread in the whole session.
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
// A task is a thread here (the 16-bit task of the caller).
HANDLE GetCurrentTask();
// Waits until the process waits for input: one of its threads looked for a
// message and found none (GetMessage blocking, PeekMessage finding nothing).
// 0 then, WAIT_TIMEOUT after `milliseconds`, WAIT_FAILED (6) for a handle that
// is not a process or a process that has ended.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);

// ---- classes and windows ----
// Classes belong to the process that registers them (each process registers
// its own, as on Windows); names without regard to case.
ATOM RegisterClass(const WNDCLASS* window_class);
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* window_class);
// Makes a top-level window owned by the calling thread (parent, menu, position
// and size are kept only as far as the window table shows them: not at all);
// it is sent WM_CREATE, and -1 from it fails the creation. Handles fit 16 bits
// and are not reused while the session has other free ones.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                    HWND parent, HANDLE menu, HINSTANCE instance, LPVOID param);
HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HANDLE menu, HINSTANCE instance, LPVOID param);
// Only the owner thread destroys a window (5 otherwise); it is sent WM_DESTROY
// and its timers end.
BOOL DestroyWindow(HWND window);
// False for a window destroyed, or whose owner process has ended in any way
// (killed too: the table records the owner's process id and start time).
BOOL IsWindow(HWND window);
// The first window in the enumeration order whose class and title equal the
// given ones without regard to case (null matches any).
HWND FindWindow(LPCSTR class_name, LPCSTR title);
// Top-level windows from the top: the most recently made or brought to the top
// (SetForegroundWindow, BringWindowToTop) first. The list is taken when the
// call starts; the callback's FALSE stops it.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM param);
BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC callback, LPARAM param);
BOOL EnumTaskWindows(HANDLE task, WNDENUMPROC callback, LPARAM param);
// The owner thread; the owner process into *process_id when given. 0 for no window.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id);
int GetClassName(HWND window, LPSTR buffer, int size);
// Any process's window answers from the table (cut to size - 1).
int GetWindowText(HWND window, LPSTR buffer, int size);
int GetWindowTextLength(HWND window);
BOOL SetWindowText(HWND window, LPCSTR text);
// The previous visibility (non-zero when it was visible). Hiding clears the
// visible flag; the minimising commands set the iconic flag; SW_RESTORE,
// SW_SHOWNORMAL and SW_SHOWMAXIMIZED clear it; the others keep it.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
// The session has one foreground window; making one the foreground (or bringing
// it to the top) moves it to the top of the enumeration order.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
BOOL BringWindowToTop(HWND window);
// The focus and the active window are the session's too; GetFocus and
// GetActiveWindow answer them only to the thread that owns the window.
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
// Only GWLP_WNDPROC and GWLP_USERDATA, only of the process's own windows.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND window, int index);
// WM_CLOSE destroys the window; WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH
// work on the title; everything else answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// ---- messages ----
// Each thread has one queue, first in first out, whoever posts. Between
// processes the texts of WM_SETTEXT and WM_WININICHANGE and the memory of the
// DDE messages (win32/dde.h) are copied, and a send of WM_GETTEXT gets its
// answer copied into its buffer; every other lParam and wParam is carried as
// a number. A message whose lParam points to something that is not copied
// (WM_CREATE, a post of WM_GETTEXT) is refused with 1159 on its way to
// another process, and not delivered when it comes from one.
// HWND_BROADCAST posts to every top-level window.
// Fails with 1400 for no window, 1816 when the owner's queue stays full.
BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
// A window of the calling thread's gets the call at once; one of another
// thread's gets it when that thread looks for messages, and the caller waits,
// serving the messages sent to it meanwhile (so a send back to it is answered)
// and keeping posted ones in its queue. A window whose owner ends meanwhile
// answers 0 (1400). HWND_BROADCAST sends to every top-level window, waiting
// for each at most 5 seconds (an owner that does not look for messages is
// skipped), and answers 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Sent messages are served first, then posted messages in order, then
// WM_QUIT (after PostQuitMessage, once nothing else is waiting), then WM_TIMER
// of timers due. A filter of window and message range, as on Windows (null,
// 0, 0: everything). GetMessage answers 0 for WM_QUIT.
BOOL GetMessage(LPMSG msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
// There is no keyboard: no character messages are made; non-zero for key-down
// messages, as on Windows.
BOOL TranslateMessage(const MSG* msg);
// The window's procedure, or for WM_TIMER the procedure of the calling
// thread's timer of that window and id when it has one (never lParam itself).
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exit_code);
// Waits until a message arrives in the calling thread's queue (or is sent to it).
BOOL WaitMessage();

namespace win32 {
// The wait of a thread that also watches a descriptor of its own (a socket it
// reads) while it serves its messages: WAIT_OBJECT_0 when `fd` is readable (or
// closed), WAIT_OBJECT_0 + 1 when a message waits in the thread's queue (posted,
// or a timer due; messages sent to the thread are served inside the wait),
// WAIT_TIMEOUT after `milliseconds` (INFINITE: never), WAIT_FAILED without a
// queue. A Windows thread waits so with MsgWaitForMultipleObjects. A watched
// descriptor (below) that is readable counts as a message waiting.
DWORD MsgWaitForDescriptor(int fd, DWORD milliseconds);
// A descriptor of the calling thread's that comes as a message, as a socket
// does with WSAAsyncSelect: whenever the thread looks for messages (GetMessage,
// PeekMessage, WaitMessage) while `fd` is readable and no posted message
// waits, it finds `message` for `window` with the descriptor in wParam. It
// comes at every look while the descriptor stays readable, so the window's
// procedure reads what waits. A null window with message 0 ends the watch;
// a descriptor closed while watched is forgotten.
BOOL WatchDescriptor(int fd, HWND window, UINT message);
}  // namespace win32

// ---- timers ----
// Timers belong to the calling thread and come as WM_TIMER (wParam the id,
// lParam the procedure) when its queue is otherwise empty, at most one waiting
// per timer; deadlines follow GetTickCount. A null window takes a new id.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// ---- keyboard, cursor and screen ----
// Nothing is shown and no keyboard is attached: keys are up unless a test sets
// them (win32::SetKeyState); the cursor is the process's, on a screen of
// 1024 x 768 pixels with the standard colours of Windows NT 4.0.
typedef short SHORT;
typedef DWORD COLORREF;
struct HCURSOR__;
typedef HCURSOR__* HCURSOR;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_MOUSEPRESENT = 19;
inline constexpr int SM_CMOUSEBUTTONS = 43;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_INFOBK = 24;
// The high bit when the key is down, the low bit when it is toggled on.
SHORT GetKeyState(int virtual_key);
// The high bit when the key is down.
SHORT GetAsyncKeyState(int virtual_key);
BOOL GetCursorPos(POINT* point);
// Kept within the screen.
BOOL SetCursorPos(int x, int y);
// The previous cursor (none at first).
HCURSOR SetCursor(HCURSOR cursor);
// The display count after the change; the cursor shows while it is 0 or more.
int ShowCursor(BOOL show);
// 0 for an index the layer does not know, as for one Windows does not.
int GetSystemMetrics(int index);
// 0 for an index outside the standard colours.
COLORREF GetSysColor(int index);
// Windows NT 4.0: the major version in the low byte, the minor in the next,
// the build (1381) in the high word.
DWORD GetVersion();

namespace win32 {
// A key as a test presses it, for GetKeyState and GetAsyncKeyState.
void SetKeyState(int virtual_key, bool down, bool toggled);
}  // namespace win32

inline ATOM RegisterClassA(const WNDCLASSA* c) { return RegisterClass(c); }
inline HWND CreateWindowExA(DWORD e, LPCSTR c, LPCSTR t, DWORD s, int x, int y, int w, int h, HWND p, HANDLE m,
                            HINSTANCE i, LPVOID v) {
    return CreateWindowEx(e, c, t, s, x, y, w, h, p, m, i, v);
}
inline HWND FindWindowA(LPCSTR c, LPCSTR t) { return FindWindow(c, t); }
inline int GetClassNameA(HWND w, LPSTR b, int n) { return GetClassName(w, b, n); }
inline int GetWindowTextA(HWND w, LPSTR b, int n) { return GetWindowText(w, b, n); }
inline BOOL PostMessageA(HWND w, UINT m, WPARAM p, LPARAM l) { return PostMessage(w, m, p, l); }
inline LRESULT SendMessageA(HWND w, UINT m, WPARAM p, LPARAM l) { return SendMessage(w, m, p, l); }
inline BOOL GetMessageA(LPMSG m, HWND w, UINT f, UINT l) { return GetMessage(m, w, f, l); }
inline BOOL PeekMessageA(LPMSG m, HWND w, UINT f, UINT l, UINT r) { return PeekMessage(m, w, f, l, r); }
inline LRESULT DispatchMessageA(const MSG* m) { return DispatchMessage(m); }
inline LRESULT DefWindowProcA(HWND w, UINT m, WPARAM p, LPARAM l) { return DefWindowProc(w, m, p, l); }
