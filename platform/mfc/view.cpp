#include "mfc/view.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CView, CWnd)

BOOL CView::Create(CWnd* parent, UINT id, CCreateContext* context) {
    if (!CreateEx(0, "", WS_CHILD | WS_VISIBLE, parent, id)) return FALSE;
    if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
    return TRUE;
}

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(); }

void CView::OnActivateView(BOOL activate, CView* activateView, CView*) {
    m_bActive = activate && activateView == this;
    if (m_bActive) SetFocus();
}

BOOL CView::OnCmdMsg(UINT id, int code, CCmdUI* ui) {
    if (CWnd::OnCmdMsg(id, code, ui)) return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(id, code, ui);
}

void CView::OnDestroy() {
    if (CFrameWnd* frame = GetParentFrame()) {
        auto& views = frame->m_views;
        auto it = std::find(views.begin(), views.end(), this);
        if (it != views.end()) views.erase(it);
        if (frame->m_pViewActive == this) frame->m_pViewActive = nullptr;
    }
    if (m_pDocument) m_pDocument->RemoveView(this);
}
