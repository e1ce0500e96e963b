#pragma once
// Framework windows over the win32 layer's windows. Every framework window
// (frames, views, bars) is a window of the session's table with its own
// handle, so timers and posted messages reach it; the layer keeps no child
// windows, so the parent, the control id and the maximised state are the
// framework's. Messages go to WindowProc, which runs the class's table
// (ON_MESSAGE entries), then the handlers below.
#include "mfc/cmdtarget.h"
#include "mfc/cstring.h"
#include "mfc/geometry.h"
#include "win32/dialogs.h"
#include "win32/windows.h"

class CFrameWnd;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    // Destroys the window when it still exists.
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Makes the window (class "AfxWnd" of this process): WM_CREATE reaches
    // OnCreate; -1 from it fails the creation.
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR title, DWORD style, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The framework window of a handle of this process, null for others.
    static CWnd* FromHandlePermanent(HWND window);

    CWnd* GetParent() const { return m_pParentWnd; }
    // The nearest frame among the parents (null for none).
    CFrameWnd* GetParentFrame() const;
    UINT GetDlgCtrlID() const { return m_nID; }
    DWORD GetStyle() const { return m_dwStyle; }
    void ModifyStyle(DWORD remove, DWORD add) { m_dwStyle = (m_dwStyle & ~remove) | add; }

    LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
    BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

    // SW_SHOWMAXIMIZED (3) maximises, SW_RESTORE/SW_SHOWNORMAL (9/1) and the
    // minimising commands end it; the previous visibility is answered.
    virtual BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL IsZoomed() const { return m_bZoomed; }
    BOOL IsIconic() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const { return m_bEnabled; }
    void SetWindowText(LPCTSTR text);
    CString GetWindowText() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    BOOL KillTimer(UINT_PTR id);

    // Nothing is drawn; the count tells that a repaint was asked for.
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow() {}
    int InvalidateCount() const { return m_nInvalidated; }

    // Through the application's message-box operation, owned by this window.
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = 0);

    virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
    // WM_COMMAND: the id and notification through OnCmdMsg.
    virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
    virtual BOOL PreTranslateMessage(MSG* msg);

    HWND m_hWnd = nullptr;

protected:
    // After the window is gone: frames and views delete themselves here.
    virtual void PostNcDestroy() {}
    virtual int OnCreate(CREATESTRUCT* cs);
    virtual void OnClose();
    virtual void OnDestroy() {}
    virtual void OnTimer(UINT_PTR id);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnSetFocus(CWnd* old);
    virtual void OnKillFocus(CWnd* next);

    void Attach(HWND window);
    HWND Detach();

    CWnd* m_pParentWnd = nullptr;
    UINT m_nID = 0;
    DWORD m_dwStyle = 0;
    BOOL m_bZoomed = FALSE;
    BOOL m_bEnabled = TRUE;
    int m_nInvalidated = 0;

    friend LRESULT AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
