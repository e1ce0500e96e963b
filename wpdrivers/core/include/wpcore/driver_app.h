#pragma once
// The application both driver programs are built on: an automation server with
// no window of its own. It starts OLE, registers the driver object's class
// factory, makes its temp folder, installs the macro bridge library into the
// Windows folder, and then serves driver objects until the host has released
// the last one. It offers the driver core its folders and file operations
// that tell the user of their failures.
#include <memory>
#include <string>
#include <vector>

#include "ole/factory.h"
#include "win32/plugin_exports.h"
#include "wpkit/driver.h"

namespace wpcore {

// The program's string table.
inline constexpr UINT IDS_OLE_INIT_FAILED = 100;
inline constexpr UINT IDS_REGISTER_FAILED = 101;
inline constexpr UINT IDS_DRIVER_NAME = 50000;
inline constexpr UINT IDS_DRIVER_SERVER = 50001;
inline constexpr UINT IDS_DRIVER_DOCTYPE = 50002;
inline constexpr UINT IDS_DRIVER_TEMPLATETYPE = 50003;
inline constexpr UINT IDS_COPY_FAILED = 52000;
inline constexpr UINT IDS_DELETE_FAILED = 52001;
inline constexpr UINT IDS_MKDIR_FAILED = 52002;
inline constexpr UINT IDS_NO_FAX_DRIVER = 52003;
inline constexpr UINT IDS_RENAME_FAILED = 52004;
inline constexpr UINT IDS_APP_TITLE = 57344;

// A document or template type as the host offers it in its file dialogs.
struct CDriverFileType {
    const char* typeName;
    const char* filterText;
    const char* extension;
};

// What the host registers a driver program by. The server string (50001) is
// made from the same ProgID and class id as the program's class factory, so
// the two cannot disagree.
struct CDriverRegistration {
    int number;
    const char* name;     // shown to the user
    const char* progId;   // of the driver object
    const char* classId;  // braced text form
    CDriverFileType document;
    CDriverFileType templateType;
};

// The four registration strings, fields joined by "|".
std::string RegistrationString(const CDriverRegistration& registration, UINT id);

// "%1" and "%2" in text replaced by the arguments.
std::string FormatMessageText(const std::string& text, const std::string& arg1, const std::string& arg2 = "");

class CDriverApp {
public:
    explicit CDriverApp(const CDriverRegistration& registration);
    virtual ~CDriverApp();
    CDriverApp(const CDriverApp&) = delete;
    CDriverApp& operator=(const CDriverApp&) = delete;

    // The program's life: InitApplication, InitInstance, then Run until the
    // host let go of every driver object. A start that fails ends at once;
    // the answer is then 1.
    int Main();
    virtual bool InitApplication();
    virtual bool InitInstance();
    // The message loop; ends with ExitInstance's answer.
    virtual int Run();
    // Withdraws the class factory.
    virtual int ExitInstance();

    // Each folder is found at its first use and kept for the life of the
    // program; none ends in a backslash.
    const std::string& GetWindowsDir();
    const std::string& GetTempDir();
    const std::string& GetProgramDir();
    const std::string& GetMacroDir();

    // Copies over an existing destination; a failure shows 52000.
    virtual bool CopyFileChecked(const std::string& source, const std::string& destination);
    // True when the destination has the source's modification time and size,
    // or was copied.
    bool InstallFile(const std::string& source, const std::string& destination);
    // True when the file is gone or was never there; other failures show 52001.
    bool DeleteFileChecked(const std::string& path);
    // True when the folder was made or is there (or making it was refused as
    // access denied); other failures show 52002.
    bool CreateDirectoryChecked(const std::string& path);

    // The program's module: its string table and the dialogs the core shows.
    HINSTANCE GetInstanceHandle() const { return m_hInstance; }
    std::string LoadText(UINT id) const;
    // Shows the text of id, "%1" and "%2" filled, under the program's title.
    int ShowMessage(UINT id, const std::string& arg1 = "", const std::string& arg2 = "");
    virtual int DoMessageBox(const std::string& text, UINT type);

    COleObjectFactory& GetFactory() { return *m_pFactory; }

protected:
    // How each folder is found, the first time it is asked for.
    virtual std::string FindWindowsDir();
    virtual std::string FindTempDir();
    virtual std::string FindProgramDir();
    virtual std::string FindMacroDir();
    // The implementation placed in each driver object the host creates.
    virtual std::unique_ptr<CWPDriverImpl> CreateDriverImpl() = 0;

private:
    IDispatch* CreateDriverObject();

    std::vector<std::string> m_texts;
    std::vector<Win32StringEntry> m_strings;
    std::vector<Win32ResourceEntry> m_resources;
    Win32PluginResourceExports m_table{};
    HINSTANCE m_hInstance = nullptr;
    std::unique_ptr<COleObjectFactory> m_pFactory;
    std::string m_strWindowsDir;
    std::string m_strTempDir;
    std::string m_strProgramDir;
    std::string m_strMacroDir;
    bool m_bWindowsDir = false;
    bool m_bTempDir = false;
    bool m_bProgramDir = false;
    bool m_bMacroDir = false;
};

// The driver application of this program, null when there is none (the core
// then deletes its files without telling the user).
CDriverApp* GetDriverApp();

}  // namespace wpcore
