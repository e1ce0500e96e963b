#pragma once
// The small helpers the library exports beside the fax classes: three helper
// classes and wrappers over window-system calls, for callers that bind the
// library by ordinal.
#include "mfc/mfc.h"
#include "win32/windows.h"

class CFaxTextHolder : public CObject {
public:
    CFaxTextHolder();
    ~CFaxTextHolder() override;
    CString* GetText();

private:
    CString text_;
};

class CFaxHelperObject : public CObject {
public:
    CFaxHelperObject();
    ~CFaxHelperObject() override;
};

class CFaxHelper {
public:
    CFaxHelper() = default;
    CFaxHelper(const CFaxHelper&) = default;
    ~CFaxHelper();
    CFaxHelper& operator=(const CFaxHelper& other);
};

extern "C" {
SHORT FaxGetAsyncKeyState(int virtualKey);
BOOL FaxGetCursorPos(POINT* point);
DWORD FaxGetTickCount();
SHORT FaxGetKeyState(int virtualKey);
// The major version in the low 16 bits, the minor in the high 16 bits.
DWORD FaxGetOSVersion();
// Fills the record with the screen's width and height in pixels.
SIZE* FaxGetScreenSize(SIZE* size);
COLORREF FaxGetSysColor(int index);
int FaxGetSystemMetrics(int index);
// The display count after hiding the cursor once.
int FaxHideCursor();
UINT FaxRegisterClipboardFormat(LPCSTR name);
HCURSOR FaxSetCursor(HCURSOR cursor);
BOOL FaxSetCursorPos(const POINT* point);
int FaxShowCursor();
}
