#include "mfc/frame.h"

#include <algorithm>
#include <cstring>

#include "mfc/controlbars.h"
#include "mfc/view.h"
#include "mfc/winapp.h"
#include "win32/dde.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

namespace {
// The longest DDE command text taken from a request.
constexpr size_t kMaxDdeCommand = 519;
constexpr int VK_CAPITAL_KEY = 0x14;
constexpr int VK_NUMLOCK_KEY = 0x90;
constexpr int VK_SCROLL_KEY = 0x91;
constexpr UINT kDockBars[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT};

DWORD SideOf(UINT dockBar) {
    switch (dockBar) {
        case AFX_IDW_DOCKBAR_TOP: return CBRS_ALIGN_TOP;
        case AFX_IDW_DOCKBAR_BOTTOM: return CBRS_ALIGN_BOTTOM;
        case AFX_IDW_DOCKBAR_LEFT: return CBRS_ALIGN_LEFT;
        case AFX_IDW_DOCKBAR_RIGHT: return CBRS_ALIGN_RIGHT;
        default: return 0;
    }
}
}  // namespace

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_CAPS, OnUpdateKeyIndicator)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_NUM, OnUpdateKeyIndicator)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_SCRL, OnUpdateKeyIndicator)
ON_MESSAGE(WM_DDE_INITIATE, OnDDEInitiate)
ON_MESSAGE(WM_DDE_EXECUTE, OnDDEExecute)
ON_MESSAGE(WM_DDE_TERMINATE, OnDDETerminate)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() {
    // Bars still listed outlive the frame (a bar that goes first leaves the list).
    for (CControlBar* bar : m_bars) bar->m_pDockSite = nullptr;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = resourceId;
    CString title;
    if (title.LoadString(resourceId)) {
        int end = title.Find('\n');
        if (end >= 0) title = title.Left(end);
    } else if (CWinApp* app = AfxGetApp()) {
        title = app->m_strAppName;
    }
    m_pPendingContext = context;
    BOOL made = CreateEx(0, title, style & ~WS_VISIBLE, parent, 0);
    m_pPendingContext = nullptr;
    return made;
}

int CFrameWnd::OnCreate(CREATESTRUCT* cs) {
    if (m_pPendingContext && !OnCreateClient(cs, m_pPendingContext)) return -1;
    return 0;
}

BOOL CFrameWnd::OnCreateClient(CREATESTRUCT*, CCreateContext* context) {
    if (!context->m_pNewViewClass) return TRUE;
    return CreateView(context, 0xE900) != nullptr;  // the first pane's id
}

CView* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    CObject* made = context->m_pNewViewClass->CreateObject();
    if (!made) return nullptr;
    if (!made->IsKindOf(RUNTIME_CLASS(CView))) {
        delete made;
        return nullptr;
    }
    auto* view = static_cast<CView*>(made);
    m_views.push_back(view);
    if (!view->Create(this, id, context)) {
        m_views.erase(std::find(m_views.begin(), m_views.end(), view));
        delete view;
        return nullptr;
    }
    return view;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
    CView* old = m_pViewActive;
    if (view == old) return;
    m_pViewActive = view;
    if (!notify) return;
    if (old) old->OnActivateView(FALSE, view, old);
    if (view) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::ActivateFrame(int command) {
    ShowWindow(command == -1 ? static_cast<int>(SW_SHOW) : command);
    if (!m_pViewActive && !m_views.empty()) SetActiveView(m_views.front());
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
    if (!m_pViewActive && !m_views.empty()) SetActiveView(m_views.front(), FALSE);
    std::vector<CView*> views = m_views;
    for (CView* v : views) v->OnInitialUpdate();
    if (makeVisible) ActivateFrame();
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, CCmdUI* ui) {
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(id, code, ui)) return TRUE;
    if (CWnd::OnCmdMsg(id, code, ui)) return TRUE;
    // A child frame's route ends at its parent; the top frame's at the application.
    if (!GetParentFrame()) {
        if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(id, code, ui)) return TRUE;
    }
    return FALSE;
}

BOOL CFrameWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
    if (lparam == 0) {
        // A command from a menu, an accelerator or a bar runs only while enabled.
        CCmdUI state = QueryCommandUI(LOWORD(wparam));
        if (!state.m_bEnabled) return TRUE;
    }
    return CWnd::OnCommand(wparam, lparam);
}

CCmdUI CFrameWnd::QueryCommandUI(UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(this, m_bAutoMenuEnable);
    return ui;
}

void CFrameWnd::UpdateControlBars() {
    std::vector<CControlBar*> bars = m_bars;
    for (CControlBar* bar : bars) bar->OnUpdateCmdUI(this, m_bAutoMenuEnable);
}

void CFrameWnd::AddControlBar(CControlBar* bar) {
    if (std::find(m_bars.begin(), m_bars.end(), bar) == m_bars.end()) m_bars.push_back(bar);
}

void CFrameWnd::RemoveControlBar(CControlBar* bar) {
    auto it = std::find(m_bars.begin(), m_bars.end(), bar);
    if (it != m_bars.end()) m_bars.erase(it);
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
    for (CControlBar* bar : m_bars) {
        if (bar->GetDlgCtrlID() == id) return bar;
    }
    return nullptr;
}

BOOL CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId) {
    DWORD allowed = bar->DockingStyle() & m_dwDockSides;
    if (dockBarId == 0) {
        for (UINT d : kDockBars) {
            if (allowed & SideOf(d)) {
                dockBarId = d;
                break;
            }
        }
    }
    DWORD side = SideOf(dockBarId);
    if (side == 0 || !(allowed & side)) return FALSE;
    bar->m_nDockBar = dockBarId;
    bar->m_dwBarStyle = (bar->m_dwBarStyle & ~CBRS_ALIGN_ANY) | side;
    CSize size = bar->CalcFixedLayout(FALSE, bar->IsHorizontal());
    bar->SendMessage(WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
    return TRUE;
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show) {
    bar->ShowWindow(show ? static_cast<int>(SW_SHOW) : static_cast<int>(SW_HIDE));
}

void CFrameWnd::SaveBarState(LPCTSTR profileName) const {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    CString base(profileName);
    int n = 0;
    for (CControlBar* bar : m_bars) {
        CString section;
        section.Format("%s-Bar%d", base.GetString(), n++);
        app->WriteProfileInt(section, "BarID", static_cast<int>(bar->GetDlgCtrlID()));
        app->WriteProfileInt(section, "Visible", bar->IsWindowVisible() ? 1 : 0);
        app->WriteProfileInt(section, "Docking", static_cast<int>(bar->DockedAt()));
    }
    app->WriteProfileInt(base + "-Summary", "Bars", n);
}

void CFrameWnd::LoadBarState(LPCTSTR profileName) {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    CString base(profileName);
    // A count from the profile is bounded by the bars there are to place.
    UINT count = app->GetProfileInt(base + "-Summary", "Bars", 0);
    count = std::min<UINT>(count, 64);
    for (UINT i = 0; i < count; ++i) {
        CString section;
        section.Format("%s-Bar%u", base.GetString(), i);
        UINT id = app->GetProfileInt(section, "BarID", 0);
        CControlBar* bar = id ? GetControlBar(id) : nullptr;
        if (!bar) continue;
        ShowControlBar(bar, app->GetProfileInt(section, "Visible", 1) != 0);
        UINT dock = app->GetProfileInt(section, "Docking", 0);
        if (SideOf(dock)) (void)DockControlBar(bar, dock);
    }
}

CStatusBar* CFrameWnd::GetMessageBar() const {
    CControlBar* bar = GetControlBar(AFX_IDW_STATUS_BAR);
    return bar && bar->IsKindOf(RUNTIME_CLASS(CStatusBar)) ? static_cast<CStatusBar*>(bar) : nullptr;
}

void CFrameWnd::SetMessageText(LPCTSTR text) {
    if (CStatusBar* bar = GetMessageBar()) bar->SetPaneText(0, text);
}

CString CFrameWnd::GetMessageText() const {
    CStatusBar* bar = GetMessageBar();
    return bar ? bar->GetPaneText(0) : CString();
}

void CFrameWnd::OnUpdateKeyIndicator(CCmdUI* ui) {
    int key = ui->m_nID == ID_INDICATOR_CAPS  ? VK_CAPITAL_KEY
              : ui->m_nID == ID_INDICATOR_NUM ? VK_NUMLOCK_KEY
                                              : VK_SCROLL_KEY;
    ui->Enable((GetKeyState(key) & 1) != 0);
}

void CFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // The program's window: every document may object first.
        if (!app->SaveAllModified()) return;
        app->CloseAllDocuments(FALSE);
        if (m_hWnd) DestroyWindow();
        return;
    }
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this)) return;
    if (doc) {
        bool otherFrame = false;
        for (CView* v : doc->Views()) otherFrame |= v->GetParentFrame() != this;
        if (!otherFrame) {
            doc->OnCloseDocument();  // closes this frame too
            return;
        }
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    m_bInDestroy = TRUE;
    std::vector<CView*> views = m_views;
    for (CView* v : views) v->DestroyWindow();
    m_views.clear();
    m_pViewActive = nullptr;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
}

LRESULT CFrameWnd::OnDDEInitiate(WPARAM wparam, LPARAM lparam) {
    CWinApp* app = AfxGetApp();
    if (!app || app->m_pMainWnd != this || !app->m_atomApp) return 0;
    ATOM service = LOWORD(static_cast<DWORD_PTR>(lparam));
    ATOM topic = HIWORD(static_cast<DWORD_PTR>(lparam));
    if ((service == 0 || service == app->m_atomApp) && (topic == 0 || topic == app->m_atomSystemTopic)) {
        ::SendMessage(reinterpret_cast<HWND>(wparam), WM_DDE_ACK, reinterpret_cast<WPARAM>(m_hWnd),
                      MAKELPARAM(app->m_atomApp, app->m_atomSystemTopic));
    }
    return 0;
}

LRESULT CFrameWnd::OnDDEExecute(WPARAM wparam, LPARAM lparam) {
    auto block = reinterpret_cast<HGLOBAL>(lparam);
    std::string text;
    if (const auto* p = static_cast<const char*>(GlobalLock(block))) {
        // The block is the client's: its text ends at its first zero or its end.
        size_t size = GlobalSize(block);
        text.assign(p, strnlen(p, size));
        GlobalUnlock(block);
    }
    if (text.size() > kMaxDdeCommand) text.resize(kMaxDdeCommand);
    BOOL done = FALSE;
    if (CWinApp* app = AfxGetApp()) {
        try {
            done = app->OnDDECommand(text.data());
        } catch (const std::exception&) {
            done = FALSE;
        }
    }
    AckDDEExecute(reinterpret_cast<HWND>(wparam), lparam, done);
    return 0;
}

void CFrameWnd::AckDDEExecute(HWND client, LPARAM lparam, BOOL done) {
    auto block = reinterpret_cast<HGLOBAL>(lparam);
    LPARAM pair = PackDDElParam(WM_DDE_ACK, done ? DDE_FACK : 0, reinterpret_cast<UINT_PTR>(block));
    if (!::PostMessage(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(m_hWnd), pair)) FreeDDElParam(WM_DDE_ACK, pair);
    // A client in another process gets its own block back; this copy is done with.
    DWORD pid = 0;
    GetWindowThreadProcessId(client, &pid);
    if (pid != GetCurrentProcessId()) GlobalFree(block);
}

LRESULT CFrameWnd::OnDDETerminate(WPARAM wparam, LPARAM) {
    ::PostMessage(reinterpret_cast<HWND>(wparam), WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(m_hWnd), 0);
    return 0;
}
