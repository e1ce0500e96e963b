// WordPerfect through macro files played by the shell.
#include "perfsteer/perfect_application.h"

#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/shell.h"
#include "win32/windows.h"

namespace perfsteer {

namespace {

// The default value of subkey under the first of keys that opens below the
// classes root; false when none opens. A key that opens decides: its value,
// or nothing when that cannot be read.
bool ReadFirstKey(std::initializer_list<const char*> keys, const char* subkey, LONG size, std::string& value,
                  bool* readable) {
    for (const char* key : keys) {
        HKEY handle = nullptr;
        if (RegOpenKey(HKEY_CLASSES_ROOT, key, &handle) != ERROR_SUCCESS) continue;
        std::string buffer(static_cast<size_t>(size), '\0');
        LONG length = size;
        const bool ok = RegQueryValue(handle, subkey, buffer.data(), &length) == ERROR_SUCCESS;
        (void)RegCloseKey(handle);  // a handle just opened
        value = ok ? std::string(buffer.c_str()) : std::string();
        if (readable != nullptr) *readable = ok;
        return true;
    }
    return false;
}

}  // namespace

CPerfectApplication::CPerfectApplication(std::string commandFile, std::string macroFolder, MessageSink message)
    : m_strCommandFile(std::move(commandFile)),
      m_strMacroFolder(std::move(macroFolder)),
      m_message(std::move(message)) {}

std::string CPerfectApplication::ExeLocation() {
    std::string value;
    bool readable = false;
    if (!ReadFirstKey({"WPConfig\\Apps\\WPWin61", "WPConfig\\Apps\\WPWin6X", "WPConfig\\Apps\\WPWin60aUS\\Normal",
                       "WPConfig\\Apps\\WPWin60\\Normal"},
                      "ExeLocation", 256, value, &readable)) {
        return "";
    }
    return readable ? value : "<no exe location>";
}

void CPerfectApplication::GetProgramPath(std::string& path) {
    path.clear();
    bool readable = false;
    if (ReadFirstKey({"WPWin6.1\\shell\\open", "WPWin6.1\\shell\\print", "WPWin6.1File\\shell\\open",
                      "WPWin6.1File\\shell\\print"},
                     "command", 261, path, &readable) ||
        ReadFirstKey({"WPWin6.1\\protocol\\StdFileEditing", "WPWin6.1File\\protocol\\StdFileEditing",
                      "WPWin6.0\\protocol\\StdFileEditing"},
                     "server", 261, path, &readable) ||
        ReadFirstKey({"WPConfig\\Apps\\WPWin6X", "WPConfig\\Apps\\WPWin61\\Workstation", "WPConfig\\Apps\\WPWin61",
                      "WPConfig\\Apps\\WPWin60aUS\\Normal", "WPConfig\\Apps\\WPWin60\\Normal"},
                     "ExeLocation", 261, path, &readable)) {
        if (!readable) path.clear();
    }
}

bool CPerfectApplication::Connect() {
    if (m_bConnected) {
        if (FindWindow("WordPerfect", nullptr) == m_hMainWnd && m_hMainWnd != nullptr) return true;
        m_bConnected = false;
    }
    // Started also when WordPerfect runs but is not yet ours: a second start
    // hands over to the running one.
    const UINT started = WinExec(ExeLocation().c_str(), SW_SHOWMINNOACTIVE);
    if (started <= 31) {
        m_message("Error Executing WordPerfect: Error #" + std::to_string(started));
        return false;
    }
    m_hMainWnd = FindWindow("WordPerfect", nullptr);
    if (m_hMainWnd == nullptr) {
        m_message("Error finding WordPerfect window");
        return false;
    }
    m_bConnected = true;
    return true;
}

bool CPerfectApplication::Disconnect() { return true; }

bool CPerfectApplication::Activate(bool) {
    // Printing and faxing show WordPerfect too, so the window comes up whatever is asked.
    (void)Connect();  // its messages tell a failure; the window below is then the last one found
    if (m_hMainWnd != nullptr) {
        (void)ShowWindow(m_hMainWnd, IsIconic(m_hMainWnd) ? SW_RESTORE : SW_SHOW);  // answers the previous state
        (void)SetActiveWindow(m_hMainWnd);                                          // answers the previous one
    }
    return true;
}

bool CPerfectApplication::WriteParameter(const char* section, const char* key, const std::string& value) const {
    return WritePrivateProfileString(section, key, value.c_str(), m_strCommandFile.c_str()) != FALSE;
}

bool CPerfectApplication::RunMacro(const std::string& name) {
    const std::string path = m_strMacroFolder + "\\" + name;
    const HINSTANCE result = ShellExecute(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNA);
    if (reinterpret_cast<uintptr_t>(result) <= 32) {
        m_bMacroFailed = true;
        return false;
    }
    return true;
}

bool CPerfectApplication::TakeMacroFailure() {
    const bool failed = m_bMacroFailed;
    m_bMacroFailed = false;
    return failed;
}

bool CPerfectApplication::NewDocument() {
    (void)Connect();  // the macro is handed to the shell all the same
    return RunMacro("mnewdoc.wcm");
}

bool CPerfectApplication::NewTemplate() { return RunMacro("mNewTemp.wcm"); }

bool CPerfectApplication::NewDocumentFromTemplate(const std::string& path) {
    (void)Connect();  // as NewDocument
    // The macro reads its parameter when it runs: written first.
    if (!WriteParameter("OpenDocument", "FileName", path)) return false;
    return RunMacro("mopendoc.wcm");
}

bool CPerfectApplication::OpenTemplate(const std::string& path) {
    (void)Connect();  // as NewDocument
    if (!WriteParameter("OpenTemplate", "FileName", path)) return false;
    return RunMacro("mopentmp.wcm");
}

bool CPerfectApplication::OpenDocument(const std::string& path) { return NewDocumentFromTemplate(path); }

bool CPerfectApplication::SpareCommand() { return true; }

bool CPerfectApplication::InsertText(const std::string& text) {
    if (!WriteParameter("Authoring Fields", "CurrentField", text)) return false;
    return RunMacro("minsert.wcm");
}

bool CPerfectApplication::InsertMergeField(const std::string& reference) { return InsertText(reference); }

}  // namespace perfsteer
