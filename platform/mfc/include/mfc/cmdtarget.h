#pragma once
// Command targets: objects that answer commands (WM_COMMAND ids from menus,
// accelerators, tool bars and controls) and their user-interface updates, by
// a table per class. The frame hands a command down its route: the active
// view, the view's document, the document's template, the child frame, the
// main frame, the application; the first table with an entry for the id and
// code takes it.
//
// A class with a table declares DECLARE_MESSAGE_MAP() and defines
//
//   BEGIN_MESSAGE_MAP(CMyView, CView)
//       ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
//       ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateEditCopy)
//       ON_COMMAND_RANGE(32861, 32870, OnStyle)       // void OnStyle(UINT id)
//       ON_CONTROL(CBN_SELCHANGE, 1001, OnSelChange)  // a control's notification
//       ON_MESSAGE(WM_DDE_EXECUTE, OnDDEExecute)      // LRESULT (WPARAM, LPARAM), windows only
//   END_MESSAGE_MAP()
#include "mfc/cstring.h"
#include "mfc/object.h"
#include "win32/windows.h"

class CCmdTarget;
class CCmdUI;

// Notification codes of the route: a command, or the update of its user
// interface. Control notifications use their own codes (BN_CLICKED is 0, so a
// button's click is a command).
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_COMMAND for commands, notifications and updates; else the window message
    int nCode;      // CN_COMMAND, CN_UPDATE_COMMAND_UI or a control notification
    UINT nID;
    UINT nLastID;
    void (*pfnCommand)(CCmdTarget* target, UINT id);
    void (*pfnUpdate)(CCmdTarget* target, CCmdUI* ui);
    LRESULT (*pfnMessage)(CCmdTarget* target, WPARAM wparam, LPARAM lparam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;  // ends with an entry whose nMessage is 0
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Looks for the id and code in this object's tables (its class's, then
    // each base class's); a command runs its handler, an update hands `ui`
    // to its handler. TRUE when an entry took it. A command with a non-null
    // `ui` is only looked up: TRUE when a handler would take it, none runs.
    // Routing classes extend this with the objects behind them.
    virtual BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui);

    // The table entry for a window message, from the most derived class up.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;

    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
    static const AFX_MSGMAP* GetThisMessageMap();

    // Starts and ends the wait cursor (nothing to show here; counted so that
    // callers can see it).
    void BeginWaitCursor();
    void EndWaitCursor();
    static int WaitCursorCount();
};

// The user-interface state of one command, as its update handler sets it.
// The frame collects the state for its menus and bars; a command whose state
// says disabled is not carried out.
class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
    virtual void SetText(LPCTSTR text);
    void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
    // Routes the update through `target`; with no handler on the route the
    // command is disabled when `disableIfNoHandler` (a command nobody would
    // carry out).
    void DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;  // position of the item in its menu or bar
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;  // a handler may pass the update on

    // What the handlers set (the headless menu item or button).
    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
    BOOL m_bTextSet = FALSE;
    CString m_strText;
    BOOL m_bHandled = FALSE;
};

#define DECLARE_MESSAGE_MAP()                                                        \
protected:                                                                           \
    static const AFX_MSGMAP* GetThisMessageMap();                                    \
    const AFX_MSGMAP* GetMessageMap() const override { return GetThisMessageMap(); } \
                                                                                     \
private:

// The table is built inside a member function of the class, so its handlers
// may be protected or private.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
    const AFX_MSGMAP* theClass::GetThisMessageMap() { \
        using ThisClass = theClass;                   \
        using TheBaseClass = baseClass;               \
        static const AFX_MSGMAP_ENTRY kEntries[] = {
#define END_MESSAGE_MAP()                                                            \
    { 0, 0, 0, 0, nullptr, nullptr, nullptr }                                        \
    }                                                                                \
    ;                                                                                \
    static const AFX_MSGMAP kMap = {&TheBaseClass::GetThisMessageMap, &kEntries[0]}; \
    return &kMap;                                                                    \
    }

#define ON_COMMAND(id, memberFxn)                                          \
    {WM_COMMAND,                                                           \
     CN_COMMAND,                                                           \
     static_cast<UINT>(id),                                                \
     static_cast<UINT>(id),                                                \
     [](CCmdTarget* t, UINT) { static_cast<ThisClass*>(t)->memberFxn(); }, \
     nullptr,                                                              \
     nullptr},
#define ON_COMMAND_RANGE(id, lastId, memberFxn)                               \
    {WM_COMMAND,                                                              \
     CN_COMMAND,                                                              \
     static_cast<UINT>(id),                                                   \
     static_cast<UINT>(lastId),                                               \
     [](CCmdTarget* t, UINT n) { static_cast<ThisClass*>(t)->memberFxn(n); }, \
     nullptr,                                                                 \
     nullptr},
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                        \
    {WM_COMMAND,                                                                   \
     CN_UPDATE_COMMAND_UI,                                                         \
     static_cast<UINT>(id),                                                        \
     static_cast<UINT>(id),                                                        \
     nullptr,                                                                      \
     [](CCmdTarget* t, CCmdUI* ui) { static_cast<ThisClass*>(t)->memberFxn(ui); }, \
     nullptr},
#define ON_UPDATE_COMMAND_UI_RANGE(id, lastId, memberFxn)                          \
    {WM_COMMAND,                                                                   \
     CN_UPDATE_COMMAND_UI,                                                         \
     static_cast<UINT>(id),                                                        \
     static_cast<UINT>(lastId),                                                    \
     nullptr,                                                                      \
     [](CCmdTarget* t, CCmdUI* ui) { static_cast<ThisClass*>(t)->memberFxn(ui); }, \
     nullptr},
#define ON_CONTROL(code, id, memberFxn)                                    \
    {WM_COMMAND,                                                           \
     static_cast<int>(code),                                               \
     static_cast<UINT>(id),                                                \
     static_cast<UINT>(id),                                                \
     [](CCmdTarget* t, UINT) { static_cast<ThisClass*>(t)->memberFxn(); }, \
     nullptr,                                                              \
     nullptr},
#define ON_MESSAGE(message, memberFxn)                                                                         \
    {static_cast<UINT>(message), 0, 0, 0, nullptr, nullptr, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         return static_cast<ThisClass*>(t)->memberFxn(w, l);                                                   \
     }},
