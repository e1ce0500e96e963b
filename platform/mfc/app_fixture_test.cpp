/*
 * Builds a small MDI application for tests to drive: a resource module held in static tables, two
 * document types with one view class, the frames, and the fixture that starts and ends it all.
 * SetUp prepares the environment and clears the logs before InitInstance loads the resources, adds
 * the templates and creates the main frame. ID_TEST_VIEW has handlers in the view, the document,
 * the main frame and the application, so a test can see where a command ends up. Several handlers
 * leave a line in the shared Log() for tests to compare.
 */
#include "test_app.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "mfc/resource.h"
#include "testkit/temp_folder.h"
#include "win32/plugin_exports.h"
#include "win32/session.h"
#include "win32/ui_script.h"

namespace mfc_test {

namespace {
// A document string has seven fields parted by line feeds: window title, document name, name for
// File New, filter text, filter extension, registry id and registry name. The empty first field
// still needs its line feed, or all the others would shift.
const Win32StringEntry kStrings[] = {
    {AFX_IDS_APP_TITLE, "Test Writer"},
    {IDR_MAINFRAME, "Test Writer"},
    {IDR_NOTE, "\nNote\nNote Document\nNote Files (*.nte)\n.nte\nTestWriter.Note\nTest Note"},
    {IDR_SKETCH, "\nSketch\nSketch\nSketch Files (*.skt)\n.skt\nTestWriter.Sketch\nTest Sketch"},
    {500, "Units"},
    {501, "Name"},
};

const unsigned char kBitmap[] = {'B', 'M', 0, 0};

// The order matters: WS_GROUP on 1003 opens the radio group, and WS_GROUP on 1006 closes it. The
// three buttons between count as 0, 1 and 2 in a data exchange.
const Win32DialogItem kDdxItems[] = {
    {"EDIT", 1001, "", WS_TABSTOP, 0, 0, 80, 12},
    {"EDIT", 1002, "", WS_TABSTOP, 0, 0, 80, 12},
    {"BUTTON", 1003, "&One", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 0, 50, 10},
    {"BUTTON", 1004, "&Two", BS_AUTORADIOBUTTON, 0, 0, 50, 10},
    {"BUTTON", 1005, "T&hree", BS_AUTORADIOBUTTON, 0, 0, 50, 10},
    {"BUTTON", 1006, "&Check", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 0, 50, 10},
    {"COMBOBOX", 1007, nullptr, CBS_DROPDOWNLIST | WS_TABSTOP, 0, 0, 80, 60},
    {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 50, 14},
};
const Win32DialogTemplate kDdx = WIN32_DIALOG_TEMPLATE("Exchange", 200, 120, kDdxItems);

const Win32DialogItem kUnitsItems[] = {
    {"COMBOBOX", 1001, nullptr, CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 0, 0, 80, 60},
    {"BUTTON", 1004, "&Display tooltips", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0, 80, 10},
};
const Win32DialogTemplate kUnits = WIN32_DIALOG_TEMPLATE("General", 200, 100, kUnitsItems);

const Win32DialogItem kNameItems[] = {
    {"EDIT", 1010, "", WS_TABSTOP, 0, 0, 80, 12},
};
const Win32DialogTemplate kName = WIN32_DIALOG_TEMPLATE("Name", 200, 100, kNameItems);

const Win32ResourceEntry kResources[] = {
    {2, static_cast<WORD>(IDB_TOOLBAR), 0, kBitmap, sizeof kBitmap},
    WIN32_DIALOG_RESOURCE(IDD_DDX, kDdx),
    WIN32_DIALOG_RESOURCE(IDD_PAGE_UNITS, kUnits),
    WIN32_DIALOG_RESOURCE(IDD_PAGE_NAME, kName),
};
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, kStrings, sizeof kStrings / sizeof kStrings[0], nullptr},
    kResources,
    sizeof kResources / sizeof kResources[0]};
}  // namespace

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Registered on the first call only; every later application in the process gets the same handle.
HINSTANCE Module() {
    static HINSTANCE module = win32::RegisterStaticModule(&kTable);
    return module;
}

std::vector<std::string> MessageBoxes() {
    std::vector<std::string> boxes;
    for (const std::string& line : win32::UiLog()) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("messagebox ", 0) == 0) boxes.push_back(line);
    }
    return boxes;
}

// ---- documents ----

IMPLEMENT_DYNCREATE(CNoteDoc, CDocument)
IMPLEMENT_DYNCREATE(CSketchDoc, CNoteDoc)

BEGIN_MESSAGE_MAP(CNoteDoc, CDocument)
ON_COMMAND(ID_TEST_VIEW, OnTestView)
ON_COMMAND(ID_TEST_DOC, OnTestDoc)
ON_COMMAND(ID_TEST_BLOCKED, OnTestBlocked)
END_MESSAGE_MAP()

void CNoteDoc::Serialize(CArchive& ar) {
    // A note is a 16-bit mark followed by its text. Loading checks the mark before it reads the
    // text, so a refused file leaves m_strText untouched.
    if (ar.IsStoring()) {
        ar << static_cast<WORD>(0x4E54) << m_strText;
        return;
    }
    WORD mark = 0;
    ar >> mark;
    // A file with this mark lets a test bring about an out-of-memory failure during loading; other
    // unknown marks count as a bad schema.
    if (mark == 0x4D4D) throw CMemoryException();
    if (mark != 0x4E54) throw CArchiveException(CArchiveException::badSchema);
    ar >> m_strText;
}

// ---- the view ----

IMPLEMENT_DYNCREATE(CTestView, CView)

BEGIN_MESSAGE_MAP(CTestView, CView)
ON_COMMAND(ID_TEST_VIEW, OnTestView)
ON_UPDATE_COMMAND_UI(ID_TEST_VIEW, OnUpdateTestView)
ON_UPDATE_COMMAND_UI(ID_TEST_BLOCKED, OnUpdateBlocked)
ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrintDirect)
END_MESSAGE_MAP()

void CTestView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    m_hints.push_back(hint);
    CView::OnUpdate(sender, hint, hintObject);
}

void CTestView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) {
    // The call also comes when a view loses activation, so only a call that activates this very
    // view is counted.
    if (activate && activateView == this) ++m_nActivations;
    CView::OnActivateView(activate, activateView, deactiveView);
}

void CTestView::OnUpdateTestView(CCmdUI* ui) {
    Log().push_back("update view " + std::to_string(ui->m_nID));
    ui->SetCheck(GetDoc()->IsModified() ? 1 : 0);
    ui->SetText("&View command");
}

// Writes a log line instead of printing. The printer, driver and port are added only when the
// command line asked to print to a given printer.
void CTestView::OnFilePrintDirect() {
    CCommandLineInfo* info = AfxGetApp()->m_pCmdInfo;
    std::string line = "print " + GetDoc()->m_strText.str();
    if (info && info->m_nShellCommand == CCommandLineInfo::FilePrintTo) {
        line +=
            " to " + info->m_strPrinterName.str() + "," + info->m_strDriverName.str() + "," + info->m_strPortName.str();
    }
    Log().push_back(line);
}

// ---- frames ----

IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)

BEGIN_MESSAGE_MAP(CChildFrame, CMDIChildWnd)
ON_COMMAND(ID_TEST_CHILD, OnTestChild)
END_MESSAGE_MAP()

void CTestToolBar::OnSize(UINT type, int cx, int cy) {
    m_sizes.push_back(CSize{cx, cy});
    CToolBar::OnSize(type, cx, cy);
}

IMPLEMENT_DYNCREATE(CMainFrame, CMDIFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
ON_COMMAND_RANGE(ID_TEST_VIEW, ID_TEST_FRAME, OnTestFrame)
END_MESSAGE_MAP()

int CMainFrame::OnCreate(CREATESTRUCT* cs) {
    // Returning -1 makes the window creation fail, which comes back through LoadFrame as FALSE
    // from InitInstance. Both the toolbar and the frame need docking enabled before DockControlBar
    // can place the bar.
    if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
    static const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM};
    if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(kIndicators, 3)) return -1;
    if (!m_wndToolBar.Create(this) || !m_wndToolBar.LoadBitmap(IDB_TOOLBAR)) return -1;
    static const UINT kButtons[] = {ID_FILE_NEW,  ID_FILE_OPEN,   ID_FILE_SAVE, ID_SEPARATOR,
                                    ID_TEST_VIEW, ID_TEST_NOBODY, ID_SEPARATOR, ID_TEST_APP};
    // The count takes in the separators and must agree with the array.
    if (!m_wndToolBar.SetButtons(kButtons, 8)) return -1;
    m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    if (!DockControlBar(&m_wndToolBar, AFX_IDW_DOCKBAR_TOP)) return -1;
    return 0;
}

// ---- the application ----

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND_RANGE(ID_TEST_VIEW, ID_TEST_APP, OnTestApp)
END_MESSAGE_MAP()

CTestApp::CTestApp() : CWinApp(nullptr) {}

// The main window is null if InitInstance failed before setting it.
CTestApp::~CTestApp() {
    if (m_pMainWnd) m_pMainWnd->DestroyWindow();
}

BOOL CTestApp::InitInstance() {
    // Must come first, since the title, the templates and the frame are all loaded from this
    // module.
    AfxSetResourceHandle(Module());
    m_strAppName.LoadString(AFX_IDS_APP_TITLE);
    // Set before LoadStdProfileSettings, so that the settings are read from the place it names.
    SetRegistryKey("Valcrest\\");
    LoadStdProfileSettings(4);
    m_pNotes =
        new CMultiDocTemplate(IDR_NOTE, RUNTIME_CLASS(CNoteDoc), RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(CTestView));
    // From here on the application owns the template; m_pNotes only refers to it.
    AddDocTemplate(m_pNotes);
    m_pSketches = new CMultiDocTemplate(IDR_SKETCH, RUNTIME_CLASS(CSketchDoc), RUNTIME_CLASS(CChildFrame),
                                        RUNTIME_CLASS(CTestView));
    AddDocTemplate(m_pSketches);
    EnableShellOpen();
    auto* frame = new CMainFrame;
    if (!frame->LoadFrame(IDR_MAINFRAME)) return FALSE;
    m_pMainWnd = frame;
    return TRUE;
}

int CTestApp::ExitInstance() { return CWinApp::ExitInstance(); }

BOOL CTestApp::OnDDECommand(LPTSTR command) {
    // Logged before the base class acts, so the line is there even for a command it refuses.
    Log().push_back(std::string("dde ") + command);
    return CWinApp::OnDDECommand(command);
}

// ---- the fixture ----

void AppTest::SetUp() {
    session = File("session");
    // The session folder has to be set before the application starts.
    setenv("COMPANION_SESSION", session.c_str(), 1);
    unsetenv("TMP");
    unsetenv("TEMP");
    win32::ClearUiScript();
    win32::ClearUiLog();
    Log().clear();
    app = new CTestApp;
    ASSERT_TRUE(app->InitInstance());
}

void AppTest::TearDown() {
    // The hook goes first, so nothing a test put in it can run while the windows are being
    // destroyed.
    win32::SetModalDialogHook({});
    delete app;
    app = nullptr;
    unsetenv("COMPANION_SESSION");
}

// Runs until the queue is empty, including messages that handlers post meanwhile.
void AppTest::Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// Writes by hand the bytes that Serialize reads: the mark low byte first, one length byte, then
// the text. "Hi" becomes 54 4E 02 48 69. The text must be shorter than 255 bytes, because a length
// byte of 255 announces a longer form.
std::string AppTest::WriteNote(const std::string& name, const std::string& text) {
    std::string bytes = "\x54\x4E";
    bytes += static_cast<char>(text.size());
    bytes += text;
    std::string path = File(name);
    testkit::WriteFileBytes(path, bytes);
    return path;
}

}  // namespace mfc_test
