#include <algorithm>

#include "mfc/frame.h"
#include "mfc/view.h"
#include "mfc/winapp.h"

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

CFrameWnd* CMDIFrameWnd::GetActiveFrame() { return m_pActiveChild ? static_cast<CFrameWnd*>(m_pActiveChild) : this; }

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
    if (maximized) *maximized = m_pActiveChild && m_pActiveChild->IsZoomed();
    return m_pActiveChild;
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child) {
    CMDIChildWnd* old = m_pActiveChild;
    if (child == old) return;
    m_pActiveChild = child;
    CView* oldView = old ? old->GetActiveView() : nullptr;
    CView* newView = child ? child->GetActiveView() : nullptr;
    if (oldView) oldView->OnActivateView(FALSE, newView, oldView);
    if (newView) newView->OnActivateView(TRUE, newView, oldView);
}

void CMDIFrameWnd::MDINext() {
    if (m_children.size() < 2 || !m_pActiveChild) return;
    auto it = std::find(m_children.begin(), m_children.end(), m_pActiveChild);
    ++it;
    (it == m_children.end() ? m_children.front() : *it)->ActivateFrame();
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, CCmdUI* ui) {
    if (m_pActiveChild && m_pActiveChild->OnCmdMsg(id, code, ui)) return TRUE;
    return CFrameWnd::OnCmdMsg(id, code, ui);
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
    return m_pActiveChild ? m_pActiveChild->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

void CMDIFrameWnd::OnDestroy() {
    std::vector<CMDIChildWnd*> children = m_children;
    for (CMDIChildWnd* c : children) c->DestroyWindow();
    CFrameWnd::OnDestroy();
}

void CMDIFrameWnd::ChildGone(CMDIChildWnd* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) m_children.erase(it);
    if (m_pActiveChild != child) return;
    m_pActiveChild = nullptr;
    // The most recently made visible child takes over.
    for (auto c = m_children.rbegin(); c != m_children.rend(); ++c) {
        if ((*c)->IsWindowVisible()) {
            (*c)->MDIActivate();
            break;
        }
    }
}

BOOL CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!parent) parent = AfxGetMainWnd();
    if (!parent || !parent->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) return FALSE;
    if (!CFrameWnd::LoadFrame(resourceId, style | WS_CHILD, parent, context)) return FALSE;
    static_cast<CMDIFrameWnd*>(parent)->m_children.push_back(this);
    return TRUE;
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
    CWnd* p = GetParent();
    return p && p->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)) ? static_cast<CMDIFrameWnd*>(p) : nullptr;
}

void CMDIChildWnd::ActivateFrame(int command) {
    CMDIFrameWnd* mdi = GetMDIFrame();
    BOOL maximized = FALSE;
    CMDIChildWnd* active = mdi ? mdi->MDIGetActive(&maximized) : nullptr;
    if (command == -1) command = active && active != this && maximized ? SW_SHOWMAXIMIZED : SW_SHOW;
    // One child is maximised at a time: the one it replaces is restored.
    if (command == static_cast<int>(SW_SHOWMAXIMIZED) && active && active != this && active->IsZoomed()) {
        active->m_bZoomed = FALSE;
    }
    ShowWindow(command);
    if (!m_pViewActive && !m_views.empty()) SetActiveView(m_views.front(), FALSE);
    MDIActivate();
}

void CMDIChildWnd::MDIActivate() {
    if (CMDIFrameWnd* mdi = GetMDIFrame()) mdi->MDIActivate(this);
}

void CMDIChildWnd::OnDestroy() {
    CFrameWnd::OnDestroy();
    if (CMDIFrameWnd* mdi = GetMDIFrame()) mdi->ChildGone(this);
}
