#pragma once
// A small program on the framework for the tests: two document templates
// (notes ".nte" and sketches ".skt"), an MDI main frame with a status bar and
// a tool bar, a view, and handlers on every stop of the command route that
// write what ran to a log.
#include <string>
#include <vector>

#include "mfc/app.h"
#include "testkit/temp_dir.h"

namespace mfc_test {

inline constexpr UINT IDR_NOTE = 200;
inline constexpr UINT IDR_SKETCH = 201;
inline constexpr UINT IDR_MAINFRAME = 190;
inline constexpr UINT IDB_TOOLBAR = 176;
inline constexpr UINT IDD_DDX = 300;
inline constexpr UINT IDD_PAGE_UNITS = 400;
inline constexpr UINT IDD_PAGE_NAME = 401;

// Commands, each handled from the stop named on down the route.
inline constexpr UINT ID_TEST_VIEW = 40001;     // view, document, main frame, application
inline constexpr UINT ID_TEST_DOC = 40002;      // document, main frame, application
inline constexpr UINT ID_TEST_CHILD = 40003;    // child frame, main frame, application
inline constexpr UINT ID_TEST_FRAME = 40004;    // main frame, application
inline constexpr UINT ID_TEST_APP = 40005;      // application
inline constexpr UINT ID_TEST_NOBODY = 40006;   // nobody
inline constexpr UINT ID_TEST_BLOCKED = 40007;  // the document runs it, the view's update disables it

// What ran, in order ("view 40001", "update view 40001", ...).
std::vector<std::string>& Log();
HINSTANCE Module();

// A note: one text. Its file: the 16-bit mark 0x4E54, then the text. A file
// with the mark 0x4D4D stands for one too large to hold (memory exception).
class CNoteDoc : public CDocument {
    DECLARE_DYNCREATE(CNoteDoc)
public:
    void Serialize(CArchive& ar) override;
    void DeleteContents() override { m_strText.Empty(); }
    CString m_strText;

protected:
    void OnTestView() { Log().push_back("doc " + std::to_string(ID_TEST_VIEW)); }
    void OnTestDoc() { Log().push_back("doc " + std::to_string(ID_TEST_DOC)); }
    void OnTestBlocked() { Log().push_back("doc " + std::to_string(ID_TEST_BLOCKED)); }
    DECLARE_MESSAGE_MAP()
};

class CSketchDoc : public CNoteDoc {
    DECLARE_DYNCREATE(CSketchDoc)
};

class CTestView : public CView {
    DECLARE_DYNCREATE(CTestView)
public:
    CNoteDoc* GetDoc() const { return static_cast<CNoteDoc*>(GetDocument()); }
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    std::vector<LPARAM> m_hints;
    int m_nActivations = 0;
    std::vector<UINT_PTR> m_ticks;

protected:
    void OnTimer(UINT_PTR id) override { m_ticks.push_back(id); }
    void OnTestView() { Log().push_back("view " + std::to_string(ID_TEST_VIEW)); }
    void OnUpdateTestView(CCmdUI* ui);
    void OnUpdateBlocked(CCmdUI* ui) { ui->Enable(FALSE); }
    // Prints without a dialog: writes the shell request's printer to the log.
    void OnFilePrintDirect();
    DECLARE_MESSAGE_MAP()
};

class CChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(CChildFrame)
protected:
    void OnTestChild() { Log().push_back("child " + std::to_string(ID_TEST_CHILD)); }
    DECLARE_MESSAGE_MAP()
};

// A tool bar that records the sizes it is given.
class CTestToolBar : public CToolBar {
public:
    std::vector<CSize> m_sizes;

protected:
    void OnSize(UINT type, int cx, int cy) override;
};

class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CStatusBar m_wndStatusBar;
    CTestToolBar m_wndToolBar;

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnTestFrame(UINT id) { Log().push_back("frame " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};

class CTestApp : public CWinApp {
public:
    CTestApp();
    ~CTestApp() override;
    // The start of the program: templates, profile, shell open, the main
    // frame (hidden until the command line says otherwise).
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnDDECommand(LPTSTR command) override;
    CMultiDocTemplate* m_pNotes = nullptr;
    CMultiDocTemplate* m_pSketches = nullptr;
    CMainFrame* Frame() const { return static_cast<CMainFrame*>(m_pMainWnd); }

protected:
    void OnTestApp(UINT id) { Log().push_back("app " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};

// A fresh session folder and a started test program per test.
class AppTest : public testkit::TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the messages that wait (posted closes, timers).
    static void Pump();
    std::string WriteNote(const std::string& name, const std::string& text);
    std::string session;
    CTestApp* app = nullptr;
};

// The last message box lines of the UI log.
std::vector<std::string> MessageBoxes();

}  // namespace mfc_test
