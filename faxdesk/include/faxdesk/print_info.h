#pragma once
// The framework's print information as a fax request fills it: the print
// dialog's device context, device names and device mode, and whether to print
// without showing the dialog. The host prints the document with it; nothing
// else here prints, so it lives with the fax module. The blocks and the
// context it holds are freed with it.
#include "faxdesk/spooler.h"
#include "win32/user.h"

// The device-names record: offsets of the three texts from its start.
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};

inline constexpr int CCHDEVICENAME = 32;
inline constexpr size_t kFaxDevModeSize = 148;  // the device mode the requests hand out

struct PRINTDLGA {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    HDC hDC;
    DWORD Flags;
};

class CPrintDialog {
public:
    CPrintDialog() { m_pd.lStructSize = sizeof m_pd; }
    ~CPrintDialog() {
        if (m_pd.hDC) (void)DeleteDC(m_pd.hDC);  // ours: nothing else holds it
        if (m_pd.hDevNames) (void)GlobalFree(m_pd.hDevNames);
        if (m_pd.hDevMode) (void)GlobalFree(m_pd.hDevMode);
    }
    CPrintDialog(const CPrintDialog&) = delete;
    CPrintDialog& operator=(const CPrintDialog&) = delete;
    PRINTDLGA m_pd{};
};

class CPrintInfo {
public:
    CPrintInfo() : m_pPD(new CPrintDialog) {}
    ~CPrintInfo() { delete m_pPD; }
    CPrintInfo(const CPrintInfo&) = delete;
    CPrintInfo& operator=(const CPrintInfo&) = delete;
    CPrintDialog* m_pPD;
    BOOL m_bDirect = FALSE;  // print without showing the print dialog
};
