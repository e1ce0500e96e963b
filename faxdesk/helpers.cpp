/*
 * Passes calls through to the window-system layer, reshaping the version word and the screen size
 * on the way, and defines the helper classes' members. The wrappers keep no state of their own.
 */
#include "faxdesk/helpers.h"

#include <cstring>

#include "win32/user.h"

CFaxTextHolder::CFaxTextHolder() = default;

CFaxTextHolder::~CFaxTextHolder() = default;

// The pointer leads into the holder, so it is valid only while the holder lives.
CString* CFaxTextHolder::GetText() { return &text_; }

CFaxHelperObject::CFaxHelperObject() = default;

CFaxHelperObject::~CFaxHelperObject() = default;

CFaxHelper::~CFaxHelper() = default;

// A raw byte copy is right only while the class has no virtual functions and no members that own
// something.
CFaxHelper& CFaxHelper::operator=(const CFaxHelper& other) {
    std::memcpy(static_cast<void*>(this), &other, sizeof *this);  // its one byte
    return *this;
}

SHORT FaxGetAsyncKeyState(int virtualKey) { return GetAsyncKeyState(virtualKey); }

BOOL FaxGetCursorPos(POINT* point) { return GetCursorPos(point); }

DWORD FaxGetTickCount() { return GetTickCount(); }

SHORT FaxGetKeyState(int virtualKey) { return GetKeyState(virtualKey); }

DWORD FaxGetOSVersion() {
    const DWORD version = GetVersion();
    // Version 4.10 arrives as 0x0A04 in the low word and leaves as 0x000A0004; the upper word is
    // dropped.
    return (version & 0xFF) | (((version >> 8) & 0xFF) << 16);
}

SIZE* FaxGetScreenSize(SIZE* size) {
    size->cx = GetSystemMetrics(SM_CXSCREEN);
    size->cy = GetSystemMetrics(SM_CYSCREEN);
    return size;
}

COLORREF FaxGetSysColor(int index) { return GetSysColor(index); }

int FaxGetSystemMetrics(int index) { return GetSystemMetrics(index); }

// Windows counts shows and hides, so each hide needs a matching FaxShowCursor.
int FaxHideCursor() { return ShowCursor(FALSE); }

UINT FaxRegisterClipboardFormat(LPCSTR name) { return RegisterClipboardFormat(name); }

HCURSOR FaxSetCursor(HCURSOR cursor) { return SetCursor(cursor); }

BOOL FaxSetCursorPos(const POINT* point) { return SetCursorPos(point->x, point->y); }

int FaxShowCursor() { return ShowCursor(TRUE); }
