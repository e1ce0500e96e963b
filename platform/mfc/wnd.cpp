#include "mfc/wnd.h"

#include <unordered_map>

#include "mfc/frame.h"
#include "mfc/winapp.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {
constexpr char kWndClass[] = "AfxWnd";

// The framework windows of this process by handle; a window being made is
// attached at its first message (WM_CREATE comes before CreateWindowEx answers).
std::unordered_map<HWND, CWnd*>& Windows() {
    static std::unordered_map<HWND, CWnd*> windows;
    return windows;
}
thread_local CWnd* g_creatingWnd = nullptr;

bool RegisterWndClass() {
    static bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = AfxWndProc;
        wc.lpszClassName = kWndClass;
        return RegisterClass(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}
}  // namespace

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    CWnd* wnd = CWnd::FromHandlePermanent(window);
    if (!wnd && g_creatingWnd) {
        wnd = g_creatingWnd;
        g_creatingWnd = nullptr;
        wnd->Attach(window);
    }
    if (!wnd) return ::DefWindowProc(window, message, wparam, lparam);
    return wnd->WindowProc(message, wparam, lparam);
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (m_hWnd) {
        HWND h = Detach();
        ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : it->second;
}

void CWnd::Attach(HWND window) {
    m_hWnd = window;
    Windows()[window] = this;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) Windows().erase(h);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR title, DWORD style, CWnd* parent, UINT id) {
    if (m_hWnd || !RegisterWndClass()) return FALSE;
    m_pParentWnd = parent;
    m_nID = id;
    m_dwStyle = style;
    g_creatingWnd = this;
    HWND h =
        CreateWindowEx(exStyle, kWndClass, title ? title : "", style, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    g_creatingWnd = nullptr;
    if (!h) {
        if (m_hWnd) Detach();
        return FALSE;
    }
    if (!m_hWnd) Attach(h);
    if (style & WS_VISIBLE) ::ShowWindow(h, SW_SHOW);
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND h = m_hWnd;
    BOOL done = ::DestroyWindow(h);
    if (m_hWnd == h) Detach();
    PostNcDestroy();  // may delete this
    return done;
}

CFrameWnd* CWnd::GetParentFrame() const {
    for (CWnd* p = m_pParentWnd; p; p = p->m_pParentWnd) {
        if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(p);
    }
    return nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return ::SendMessage(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return ::PostMessage(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::ShowWindow(int command) {
    BOOL was = ::ShowWindow(m_hWnd, command);
    if (command == static_cast<int>(SW_SHOWMAXIMIZED)) {
        m_bZoomed = TRUE;
    } else if (command == static_cast<int>(SW_RESTORE) || command == static_cast<int>(SW_SHOWNORMAL) ||
               ::IsIconic(m_hWnd)) {
        m_bZoomed = FALSE;
    }
    return was;
}

BOOL CWnd::IsWindowVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return m_hWnd && ::IsIconic(m_hWnd); }

BOOL CWnd::EnableWindow(BOOL enable) {
    BOOL wasDisabled = !m_bEnabled;
    m_bEnabled = enable;
    return wasDisabled;
}

void CWnd::SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }

CString CWnd::GetWindowText() const {
    int n = ::GetWindowTextLength(m_hWnd);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowText(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return CString(s);
}

CWnd* CWnd::SetFocus() { return FromHandlePermanent(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandlePermanent(::GetFocus()); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

void CWnd::Invalidate(BOOL) { ++m_nInvalidated; }

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
    CWinApp* app = AfxGetApp();
    CString title = caption ? CString(caption) : app ? app->m_strAppName : CString();
    return ::MessageBox(m_hWnd, text, title, type);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
        if (OnCommand(wparam, lparam)) return 0;
        return DefWindowProc(message, wparam, lparam);
    }
    if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message)) return e->pfnMessage(this, wparam, lparam);
    switch (message) {
        case WM_CREATE: return OnCreate(reinterpret_cast<CREATESTRUCT*>(lparam));
        case WM_CLOSE: OnClose(); return 0;
        case WM_DESTROY: OnDestroy(); return 0;
        case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wparam)); return 0;
        case WM_SIZE: OnSize(static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam)); return 0;
        case WM_SETFOCUS: OnSetFocus(FromHandlePermanent(reinterpret_cast<HWND>(wparam))); return 0;
        case WM_KILLFOCUS: OnKillFocus(FromHandlePermanent(reinterpret_cast<HWND>(wparam))); return 0;
        default: return DefWindowProc(message, wparam, lparam);
    }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
    // The layer destroys a window on WM_CLOSE; framework windows close through OnClose.
    if (message == WM_CLOSE) return 0;
    return ::DefWindowProc(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
    UINT id = LOWORD(wparam);
    int code = lparam == 0 ? CN_COMMAND : HIWORD(wparam);
    return OnCmdMsg(id, code, nullptr);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

int CWnd::OnCreate(CREATESTRUCT*) { return 0; }
void CWnd::OnClose() { DestroyWindow(); }
void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnSetFocus(CWnd*) {}
void CWnd::OnKillFocus(CWnd*) {}
