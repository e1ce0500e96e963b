// The WordPerfect driver program's application.
#include "perfsteer/perfect_app.h"

#include "perfsteer/perfect_driver.h"
#include "win32/user.h"
#include "wpcore/driver_window.h"

namespace perfsteer {

// Ties the driver program's start, file copying and core creation to the WordPerfect parts, and
// shows their messages in the program's own box.
CPerfectDriverApp::CPerfectDriverApp() : CDriverApp(kPerfectRegistration) {}

void CPerfectDriverApp::ShowText(const std::string& text) {
    (void)DoMessageBox(text, MB_OK | MB_ICONEXCLAMATION);  // only OK to answer
}

bool CPerfectDriverApp::InitApplication() {
    // The window class comes first; if it cannot be registered, the base is not called.
    return wpcore::CDriverWnd::RegisterWindowClass(kDriverWindowClass) && CDriverApp::InitApplication();
}

bool CPerfectDriverApp::InitInstance() {
    // The add-in is registered only after the base has started, and either failure fails the
    // start.
    if (!CDriverApp::InitInstance()) return false;
    return RegisterAddIn(GetProgramDir(), [this](const std::string& text) { ShowText(text); });
}

bool CPerfectDriverApp::CopyFileChecked(const std::string& source, const std::string& destination) {
    if (BlockCopyFile(source, destination)) return true;
    (void)ShowMessage(wpcore::IDS_COPY_FAILED, source, destination);  // only OK
    return false;
}

std::string CPerfectDriverApp::FindTempDir() { return PerfectTempDir(); }

std::unique_ptr<CWPDriverImpl> CPerfectDriverApp::CreateDriverImpl() {
    // The callback holds this pointer, so the core must not report messages after the application
    // is gone.
    return std::make_unique<CPerfectDriverCore>(GetTempDir(), GetMacroDir(), GetInstanceHandle(),
                                                [this](const std::string& text) { ShowText(text); });
}

}  // namespace perfsteer
