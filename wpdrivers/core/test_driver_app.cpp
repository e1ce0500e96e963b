// A driver program for the tests: the application base serving driver objects
// whose core drives a word processor that only answers "done". Started by
// the automation layer for a client, it ends with the client's last release.
#include <memory>

#include "test_driver_app.h"
#include "win32/win32.h"
#include "wpcore/driver_core.h"

namespace {

using namespace wpcore;

// Main brings the application up, and CreateDriverImpl gives each driver object a TestCore of its
// own. When the host initialises that object, TestCore::Init makes the hidden window, hands over a
// QuietApplication and the resource module, and then lets the core's Init run. QuietApplication
// leaves the main window handle null, so the core's logic runs without a word processor.
class QuietApplication : public CWPApplication {
public:
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    bool Activate(bool) override { return true; }
    bool NewDocument() override { return true; }
    bool NewTemplate() override { return true; }
    bool NewDocumentFromTemplate(const std::string&) override { return true; }
    bool OpenTemplate(const std::string&) override { return true; }
    bool OpenDocument(const std::string&) override { return true; }
    bool InsertMergeField(const std::string&) override { return true; }
    void GetProgramPath(std::string& path) override { path = "C:\\TESTWP\\TESTWP.EXE"; }
};

class TestCore : public CWPDriverCore {
public:
    // Asking for the folders here makes the application find them now if nothing has asked before.
    // The core keeps a reference to the application, which must outlive it.
    TestCore(CDriverApp& app) : CWPDriverCore(app.GetTempDir(), app.GetMacroDir()), m_app(app) {}
    void Initialize() override {
        GetDriver()->SetDescription("Test WP-Driver", "TDC", "Test Document", "TTP", "Test Template");
        CWPDriverCore::Initialize();
    }
    // A failed window ends the start with -1, before an application is set.
    LONG Init(const std::string& name) override {
        if (!CreateDriverWindow(wpcore_test::kTestWindowClass, "TestWP")) return -1;
        SetApplication(std::make_unique<QuietApplication>());
        SetResourceModule(m_app.GetInstanceHandle());
        return CWPDriverCore::Init(name);
    }

private:
    CDriverApp& m_app;
};

class TestDriverApp : public CDriverApp {
public:
    TestDriverApp() : CDriverApp(wpcore_test::kTestRegistration) {}
    // The window class comes first: if registering it fails, the base start is not run.
    bool InitApplication() override {
        return CDriverWnd::RegisterWindowClass(wpcore_test::kTestWindowClass) && CDriverApp::InitApplication();
    }

protected:
    std::string FindTempDir() override {
        char temp[MAX_PATH] = "";
        const DWORD length = GetTempPath(sizeof temp, temp);
        // GetTempPath answers 0 on failure and the needed size when the buffer is too small; both
        // fall back to the current folder.
        if (length == 0 || length >= sizeof temp) return ".";
        std::string folder(temp);
        folder.pop_back();  // the separator GetTempPath always ends with
        return folder + "\\" + wpcore_test::kTestTempFolder;
    }
    std::unique_ptr<CWPDriverImpl> CreateDriverImpl() override { return std::make_unique<TestCore>(*this); }
};

}  // namespace

int main() {
    TestDriverApp app;
    return app.Main();
}
