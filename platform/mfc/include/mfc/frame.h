#pragma once
// Frames: the main frame of a program, its MDI children (one per document
// window) and the route of commands through them. A frame hands a command to
// its active view (which hands it to its document and the document's
// template), then takes it itself, and the top frame finally gives it to the
// application. A command from a menu, an accelerator or a bar (WM_COMMAND
// without a control) is carried out only when its update handlers leave it
// enabled; a command nobody handles is disabled.
#include <vector>

#include "mfc/wnd.h"

class CView;
class CDocument;
class CDocTemplate;
class CControlBar;
class CStatusBar;
class CMDIChildWnd;

// What a template hands the frame it makes: the classes and the document.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

// Docking sides (bar styles) and the dock bars' ids.
inline constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
inline constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | 0x0400;  // with its border
inline constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | 0x0100;
inline constexpr DWORD CBRS_TOOLTIPS = 0x0010;
inline constexpr DWORD CBRS_FLYBY = 0x0020;
inline constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
inline constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
inline constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
inline constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Makes the frame; its title is the first field of string `resourceId`
    // (else the application's name). With a context, the frame makes the
    // context's view as its client (OnCreateClient).
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                           CCreateContext* context = nullptr);
    virtual CFrameWnd* GetActiveFrame() { return this; }
    CView* GetActiveView() const { return m_pViewActive; }
    // Tells the old view it loses and the new one it gains the activation.
    void SetActiveView(CView* view, BOOL notify = TRUE);
    virtual CDocument* GetActiveDocument();
    // Shows the frame (SW_SHOW unless a command is given) and activates it.
    virtual void ActivateFrame(int command = -1);
    // Each view's OnInitialUpdate, then ActivateFrame when visible.
    virtual void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);

    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;
    BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
    // The user-interface state of a command, as its update handlers on the
    // route set it (disabled when nobody handles the command).
    CCmdUI QueryCommandUI(UINT id);
    // Updates every bar's buttons and panes (the application does this when idle).
    void UpdateControlBars();

    // Bars and docking.
    void AddControlBar(CControlBar* bar);
    void RemoveControlBar(CControlBar* bar);
    CControlBar* GetControlBar(UINT id) const;
    const std::vector<CControlBar*>& ControlBars() const { return m_bars; }
    void EnableDocking(DWORD sides) { m_dwDockSides = sides; }
    DWORD DockingSides() const { return m_dwDockSides; }
    // Docks at a dock bar (AFX_IDW_DOCKBAR_*, 0: the first side both allow);
    // FALSE when the frame or the bar does not allow that side.
    BOOL DockControlBar(CControlBar* bar, UINT dockBarId = 0);
    void ShowControlBar(CControlBar* bar, BOOL show);
    // The bars' visibility and sides under sections "<profile>-Bar<n>" of the
    // application's profile ("BarID", "Visible", "Docking"), with a "Bars"
    // count in "<profile>-Summary".
    void SaveBarState(LPCTSTR profileName) const;
    void LoadBarState(LPCTSTR profileName);

    // The status bar's message pane.
    void SetMessageText(LPCTSTR text);
    CString GetMessageText() const;
    CStatusBar* GetMessageBar() const;

    const std::vector<CView*>& Views() const { return m_views; }
    BOOL IsBeingDestroyed() const { return m_bInDestroy; }
    // Commands nobody handles are disabled (and refused).
    BOOL m_bAutoMenuEnable = TRUE;

protected:
    virtual BOOL OnCreateClient(CREATESTRUCT* cs, CCreateContext* context);
    CView* CreateView(CCreateContext* context, UINT id);
    void OnClose() override;
    void OnDestroy() override;
    void PostNcDestroy() override { delete this; }
    int OnCreate(CREATESTRUCT* cs) override;
    friend class CView;
    // The caps-lock and num-lock panes show while their key is toggled on.
    void OnUpdateKeyIndicator(CCmdUI* ui);
    // The main frame answers the shell's DDE conversation (WM_DDE_INITIATE
    // for the application and "system") and its execute requests.
    virtual LRESULT OnDDEInitiate(WPARAM wparam, LPARAM lparam);
    virtual LRESULT OnDDEExecute(WPARAM wparam, LPARAM lparam);
    virtual LRESULT OnDDETerminate(WPARAM wparam, LPARAM lparam);
    // Posts the execute's acknowledgement: DDE_FACK when carried out.
    void AckDDEExecute(HWND client, LPARAM lparam, BOOL done);

    CView* m_pViewActive = nullptr;
    std::vector<CView*> m_views;  // the views made in this frame
    CCreateContext* m_pPendingContext = nullptr;
    BOOL m_bInDestroy = FALSE;
    std::vector<CControlBar*> m_bars;
    DWORD m_dwDockSides = 0;
    UINT m_nIDHelp = 0;
    DECLARE_MESSAGE_MAP()
};

class CMDIFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIFrameWnd)
public:
    CFrameWnd* GetActiveFrame() override;
    // The active child (null for none); `maximized` tells whether it is.
    CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
    void MDIActivate(CMDIChildWnd* child);
    void MDINext();
    const std::vector<CMDIChildWnd*>& Children() const { return m_children; }
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;
    CDocument* GetActiveDocument() override;

protected:
    // The children go first.
    void OnDestroy() override;

private:
    friend class CMDIChildWnd;
    void ChildGone(CMDIChildWnd* child);
    std::vector<CMDIChildWnd*> m_children;
    CMDIChildWnd* m_pActiveChild = nullptr;
};

class CMDIChildWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIChildWnd)
public:
    BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;
    CMDIFrameWnd* GetMDIFrame() const;
    // Shows and activates the child; a child that takes the place of a
    // maximised one is maximised too.
    void ActivateFrame(int command = -1) override;
    void MDIActivate();
    void MDIDestroy() { DestroyWindow(); }

protected:
    void OnDestroy() override;
};
