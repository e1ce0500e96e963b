#pragma once
// Control bars of a frame: the status bar (a message pane and indicator
// panes) and tool bars (buttons and separators from a bitmap, laid out in a
// fixed row or column, docked at a side of the frame). Nothing is drawn: the
// panes' texts, the buttons' states and places are kept for callers to read.
#include <vector>

#include "mfc/frame.h"
#include "mfc/framework_ids.h"
#include "win32/dialogs.h"

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    DWORD GetBarStyle() const { return m_dwBarStyle; }
    void SetBarStyle(DWORD style) { m_dwBarStyle = style; }
    // The sides the bar may be docked at (CBRS_ALIGN_*).
    void EnableDocking(DWORD sides) { m_dwDockStyle = sides; }
    DWORD DockingStyle() const { return m_dwDockStyle; }
    // The dock bar it is docked at (AFX_IDW_DOCKBAR_*), 0 for none.
    UINT DockedAt() const { return m_nDockBar; }
    BOOL IsHorizontal() const { return m_nDockBar != AFX_IDW_DOCKBAR_LEFT && m_nDockBar != AFX_IDW_DOCKBAR_RIGHT; }
    // The bar's size for the orientation asked (stretched across the frame
    // when `stretch`).
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
    // Runs the update handlers of the bar's items on the frame's route.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;

    // Border insets around the items.
    int m_cxLeftBorder = 6, m_cxRightBorder = 0, m_cyTopBorder = 2, m_cyBottomBorder = 2;

    ~CControlBar() override;

protected:
    BOOL CreateBar(CWnd* parent, DWORD style, UINT id);
    void OnDestroy() override;

private:
    friend class CFrameWnd;
    CFrameWnd* m_pDockSite = nullptr;
    DWORD m_dwBarStyle = 0;
    DWORD m_dwDockStyle = 0;
    UINT m_nDockBar = 0;
};

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
    // One pane per id: ID_SEPARATOR is a text pane (the first is the message
    // pane), another id is an indicator whose text is that string.
    BOOL SetIndicators(const UINT* ids, int count);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    CString GetPaneText(int index) const;
    BOOL SetPaneText(int index, LPCTSTR text, BOOL update = TRUE);
    // An indicator shows its text while its update leaves it enabled.
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

private:
    struct Pane {
        UINT id;
        CString indicator;  // the indicator's text
        CString text;       // what shows
    };
    std::vector<Pane> m_panes;
};

inline constexpr UINT TBBS_BUTTON = 0x0000;
inline constexpr UINT TBBS_SEPARATOR = 0x0001;
inline constexpr UINT TBBS_CHECKBOX = 0x0002;
inline constexpr UINT TBBS_CHECKED = 0x0100;
inline constexpr UINT TBBS_INDETERMINATE = 0x0200;
inline constexpr UINT TBBS_DISABLED = 0x0400;

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
public:
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
    // The button images: a bitmap resource (type 2) of the current resource
    // module; FALSE when it has none.
    BOOL LoadBitmap(UINT bitmapId);
    UINT BitmapId() const { return m_nBitmap; }
    // One button per id, 0 a separator; images are given out in order to the
    // buttons. Needs the bitmap; FALSE without it.
    BOOL SetButtons(const UINT* ids, int count);
    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
    // For a separator `image` is its width.
    void SetButtonInfo(int index, UINT id, UINT style, int image);
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    // The item's place in the bar, laid out in the bar's orientation.
    void GetItemRect(int index, CRect* rect) const;
    void SetSizes(CSize button, CSize image);
    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    // Buttons take enabled and checked from their update handlers.
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    static constexpr int kSeparatorWidth = 8;

private:
    struct Button {
        UINT id;
        UINT style;
        int image;  // separator: its width
    };
    std::vector<Button> m_buttons;
    UINT m_nBitmap = 0;
    CSize m_sizeButton{23, 22};
    CSize m_sizeImage{16, 15};
};
