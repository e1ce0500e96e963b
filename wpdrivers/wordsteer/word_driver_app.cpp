/*
 * Prepares the driver program to work with Word: it finds Word's startup folder and the temp
 * folder, raises the process priority, registers the driver window's class and installs a DLL.
 * FindTempDir and FindMacroDir supply the folders, and CreateDriverImpl passes the values of
 * GetTempDir and GetMacroDir on to the new driver core. A folder that can't be found is an empty
 * string, not an error.
 */
#include "wordsteer/word_driver_app.h"

#include "win32/registry.h"
#include "win32/win32.h"
#include "win32/windows.h"
#include "wordsteer/word_driver_core.h"

namespace wordsteer {

std::string WordStartupFolder() {
    std::string folder;
    HKEY options = nullptr;
    if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Microsoft\\word\\7.0\\options", &options) == ERROR_SUCCESS) {
        char value[260] = "";
        DWORD size = sizeof value;
        DWORD type = 0;
        // Any type other than REG_SZ leaves the folder empty, so the search goes on to Word's open
        // command.
        if (RegQueryValueEx(options, "STARTUP-PATH", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            folder = value;
        (void)RegCloseKey(options);  // a handle just opened closes
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    }
    if (!folder.empty()) return folder;
    HKEY command = nullptr;
    // The New command is tried only if the Open key can't be opened. An Open key without a usable
    // path ends the search with an empty result.
    if (RegOpenKey(HKEY_CLASSES_ROOT, "Word.Document.6\\Shell\\Open\\Command", &command) != ERROR_SUCCESS &&
        RegOpenKey(HKEY_CLASSES_ROOT, "Word.Document.6\\Shell\\New\\Command", &command) != ERROR_SUCCESS)
        return "";
    char text[260] = "";
    LONG size = sizeof text;
    if (RegQueryValue(command, nullptr, text, &size) != ERROR_SUCCESS) text[0] = '\0';
    (void)RegCloseKey(command);  // as above
    const std::string program = text;
    // Cutting after the last backslash drops program name and switches together:
    // "C:\WINWORD\WINWORD.EXE /n" gives "C:\WINWORD\" and then "C:\WINWORD\StartUp".
    const size_t slash = program.rfind('\\');
    if (slash == std::string::npos) return "";
    return program.substr(0, slash + 1) + "StartUp";
}

std::string WordTempFolder() {
    char temp[260] = "";
    const DWORD n = GetTempPath(sizeof temp, temp);
    // GetTempPath returns 0 on failure and the size it needs when the buffer is too small, so only
    // a length below the buffer size means that temp holds a path.
    std::string folder = n > 0 && n < sizeof temp ? std::string(temp, n) : std::string();
    // The layer's own temp folder ends in "/", a Windows one in "\".
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

CWordDriverApp::CWordDriverApp() : CDriverApp(kWordRegistration) {
    (void)SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);  // the program runs at its old priority otherwise
}

bool CWordDriverApp::InitApplication() {
    // The class has to exist before a driver core creates its window from it; if registering
    // fails, the base class is not initialized.
    return wpcore::CDriverWnd::RegisterWindowClass(kDriverWindowClass) && CDriverApp::InitApplication();
}

bool CWordDriverApp::InitInstance() {
    if (!CDriverApp::InitInstance()) return false;
    return InstallFile(GetProgramDir() + "\\wpcall32.dll", GetWindowsDir() + "\\wpcall32.dll");
}

int CWordDriverApp::DoMessageBox(const std::string& text, UINT type) {
    // The program has no window of its own: its boxes would open behind Word.
    return CDriverApp::DoMessageBox(text, type | MB_SETFOREGROUND);
}

std::string CWordDriverApp::FindTempDir() { return WordTempFolder(); }

std::string CWordDriverApp::FindMacroDir() { return WordStartupFolder(); }

std::unique_ptr<CWPDriverImpl> CWordDriverApp::CreateDriverImpl() {
    return std::make_unique<CWordDriverCore>(GetTempDir(), GetMacroDir(), GetProgramDir(), GetInstanceHandle());
}

}  // namespace wordsteer
