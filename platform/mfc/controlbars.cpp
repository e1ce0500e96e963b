#include "mfc/controlbars.h"

#include <algorithm>

#include "mfc/framework_ids.h"
#include "mfc/resource.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

namespace {
constexpr WORD kBitmapResource = 2;  // RT_BITMAP
}

// ---- control bars ----

BOOL CControlBar::CreateBar(CWnd* parent, DWORD style, UINT id) {
    m_dwBarStyle = style & 0xFFFF;  // the CBRS_ bits
    DWORD windowStyle = (style & 0xFFFF0000u) | WS_CHILD;
    if (!CreateEx(0, "", windowStyle, parent, id)) return FALSE;
    m_pDockSite = GetParentFrame();
    if (m_pDockSite) m_pDockSite->AddControlBar(this);
    return TRUE;
}

CControlBar::~CControlBar() {
    if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
}

void CControlBar::OnDestroy() {
    if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
    m_pDockSite = nullptr;
}

CSize CControlBar::CalcFixedLayout(BOOL, BOOL) { return CSize{}; }

// ---- the status bar ----

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateBar(parent, style, id); }

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    if (count < 0 || (count > 0 && !ids)) return FALSE;
    m_panes.clear();
    BOOL all = TRUE;
    for (int i = 0; i < count; ++i) {
        Pane pane{ids[i], CString(), CString()};
        if (pane.id != ID_SEPARATOR) {
            pane.indicator = AfxFrameworkText(pane.id);
            all &= !pane.indicator.IsEmpty();  // an indicator needs its text
        }
        m_panes.push_back(pane);
    }
    return all;
}

UINT CStatusBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].id : ID_SEPARATOR;
}

int CStatusBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_panes[static_cast<size_t>(i)].id == id) return i;
    }
    return -1;
}

CString CStatusBar::GetPaneText(int index) const {
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].text : CString();
}

BOOL CStatusBar::SetPaneText(int index, LPCTSTR text, BOOL update) {
    if (index < 0 || index >= GetCount()) return FALSE;
    m_panes[static_cast<size_t>(index)].text = text;
    if (update) Invalidate();
    return TRUE;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL) {
    for (int i = 0; i < GetCount(); ++i) {
        Pane& pane = m_panes[static_cast<size_t>(i)];
        if (pane.id == ID_SEPARATOR) continue;
        CCmdUI ui;
        ui.m_nID = pane.id;
        ui.m_nIndex = static_cast<UINT>(i);
        ui.DoUpdate(target, FALSE);
        CString shown = ui.m_bTextSet ? ui.m_strText : pane.indicator;
        pane.text = ui.m_bEnabled ? shown : CString();
    }
}

// ---- tool bars ----

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateBar(parent, style, id); }

BOOL CToolBar::LoadBitmap(UINT bitmapId) {
    HRSRC found =
        FindResourceEx(AfxGetResourceHandle(), MAKEINTRESOURCE(kBitmapResource), MAKEINTRESOURCE(bitmapId), 0);
    if (!found) return FALSE;
    m_nBitmap = bitmapId;
    return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
    if (m_nBitmap == 0 || count < 0 || (count > 0 && !ids)) return FALSE;
    m_buttons.clear();
    int image = 0;
    for (int i = 0; i < count; ++i) {
        if (ids[i] == ID_SEPARATOR) {
            m_buttons.push_back({ID_SEPARATOR, TBBS_SEPARATOR, kSeparatorWidth});
        } else {
            m_buttons.push_back({ids[i], TBBS_BUTTON, image++});
        }
    }
    return TRUE;
}

UINT CToolBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)].id : ID_SEPARATOR;
}

int CToolBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_buttons[static_cast<size_t>(i)].id == id) return i;
    }
    return -1;
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
    const Button& b = m_buttons.at(static_cast<size_t>(index));
    id = b.id;
    style = b.style;
    image = b.image;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
    m_buttons.at(static_cast<size_t>(index)) = {id, style, image};
}

UINT CToolBar::GetButtonStyle(int index) const { return m_buttons.at(static_cast<size_t>(index)).style; }
void CToolBar::SetButtonStyle(int index, UINT style) { m_buttons.at(static_cast<size_t>(index)).style = style; }

void CToolBar::SetSizes(CSize button, CSize image) {
    m_sizeButton = button;
    m_sizeImage = image;
}

void CToolBar::GetItemRect(int index, CRect* rect) const {
    const bool horizontal = IsHorizontal();
    LONG at = horizontal ? m_cxLeftBorder : m_cyTopBorder;
    for (int i = 0; i < GetCount(); ++i) {
        const Button& b = m_buttons[static_cast<size_t>(i)];
        bool separator = (b.style & TBBS_SEPARATOR) != 0;
        // A separator is its width across a row and its width down a column.
        LONG extent = separator ? b.image : horizontal ? m_sizeButton.cx : m_sizeButton.cy;
        if (i == index) {
            if (horizontal) {
                *rect = CRect{at, m_cyTopBorder, at + extent, m_cyTopBorder + m_sizeButton.cy};
            } else {
                *rect = CRect{m_cxLeftBorder, at, m_cxLeftBorder + m_sizeButton.cx, at + extent};
            }
            return;
        }
        at += extent;
    }
    *rect = CRect{};
}

CSize CToolBar::CalcFixedLayout(BOOL, BOOL horizontal) {
    LONG along = 0;
    for (const Button& b : m_buttons) {
        along += (b.style & TBBS_SEPARATOR) ? b.image : horizontal ? m_sizeButton.cx : m_sizeButton.cy;
    }
    if (horizontal) {
        return CSize{along + m_cxLeftBorder + m_cxRightBorder, m_sizeButton.cy + m_cyTopBorder + m_cyBottomBorder};
    }
    return CSize{m_sizeButton.cx + m_cxLeftBorder + m_cxRightBorder, along + m_cyTopBorder + m_cyBottomBorder};
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    for (int i = 0; i < GetCount(); ++i) {
        Button& b = m_buttons[static_cast<size_t>(i)];
        if (b.style & TBBS_SEPARATOR) continue;
        CCmdUI ui;
        ui.m_nID = b.id;
        ui.m_nIndex = static_cast<UINT>(i);
        ui.DoUpdate(target, disableIfNoHandler);
        UINT style = b.style & ~(TBBS_DISABLED | TBBS_CHECKED | TBBS_INDETERMINATE);
        if (!ui.m_bEnabled) style |= TBBS_DISABLED;
        if (ui.m_nCheck == 1) style |= TBBS_CHECKED;
        if (ui.m_nCheck == 2) style |= TBBS_INDETERMINATE;
        b.style = style;
    }
}
