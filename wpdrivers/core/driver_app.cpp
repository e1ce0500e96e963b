/*
 * Runs a driver program as an OLE automation server, from its string resources to its message
 * loop. The constructor registers the texts and the class factory's details, and Main then
 * initialises OLE, registers the factories, prepares the folder and the helper DLL, and pumps
 * messages until quit. The file helpers report failure both by their result and in a message box,
 * whose text comes back through the same string table. The constructed object is shared through
 * one global pointer.
 */
#include "wpcore/driver_app.h"

#include <new>

#include "win32/user.h"
#include "win32/win32.h"
#include "win32/windows.h"
#include "wpkit/merge_fields_dialog.h"

namespace wpcore {

namespace {

// Set by the constructor and cleared by the destructor, so GetDriverApp answers null outside the
// object's lifetime.
CDriverApp* g_pDriverApp = nullptr;

struct CommonText {
    UINT id;
    const char* text;
};
// The constructor walks this table twice, and the position of an entry ties its id to its text.
// "%1" and "%2" are filled in by FormatMessageText.
constexpr CommonText kCommonTexts[] = {
    {IDS_OLE_INIT_FAILED, "OLE 2.0 initialization failed.  Make sure that the OLE libraries are the correct version."},
    {IDS_REGISTER_FAILED, "RegisterAll() failed."},
    {IDS_COPY_FAILED, "Failed to copy file \"%1\" to \"%2\"."},
    {IDS_DELETE_FAILED, "Unable to delete file \"%1\"."},
    {IDS_MKDIR_FAILED, "Unable to create directory \"%1\"."},
    {IDS_NO_FAX_DRIVER, "Error: No fax driver available from Zel"},
    {IDS_RENAME_FAILED, "Unable to rename file \"%1\" to \"%2\"."},
    {IDS_APP_TITLE, "Zel Word Driver"},
};

// These ids have no fixed text; RegistrationString composes it from the program's registration.
constexpr UINT kRegistrationIds[] = {IDS_DRIVER_NAME, IDS_DRIVER_SERVER, IDS_DRIVER_DOCTYPE, IDS_DRIVER_TEMPLATETYPE};

// Joins the three parts with '|', as in name|filter|extension, so a part that contains '|' would
// shift the fields after it.
std::string FileTypeString(const CDriverFileType& type) {
    return std::string(type.typeName) + "|" + type.filterText + "|" + type.extension;
}

CLSID ClassIdFrom(const char* text) {
    std::u16string wide;
    // Widens byte by byte, which is enough because a class id is plain ASCII. The unsigned cast
    // keeps higher bytes from being sign-extended.
    for (const char* c = text; *c != '\0'; ++c) wide += static_cast<char16_t>(static_cast<unsigned char>(*c));
    CLSID clsid{};
    // A program whose class id does not parse registers a class nobody asks for.
    (void)CLSIDFromString(wide.c_str(), &clsid);
    return clsid;
}

// What the file system says of a file: its last write time and size.
struct FileStatus {
    FILETIME written;
    DWORD sizeHigh;
    DWORD sizeLow;
    bool folder;
};

// Returns false and leaves status untouched when nothing is found at the path. The data comes from
// the directory entry, so the file itself is never opened.
bool ReadStatus(const std::string& path, FileStatus& status) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFile(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    (void)FindClose(find);  // the entry is read
    status.written = data.ftLastWriteTime;
    status.sizeHigh = data.nFileSizeHigh;
    status.sizeLow = data.nFileSizeLow;
    status.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

bool IsFolder(const std::string& path) {
    FileStatus status{};
    return ReadStatus(path, status) && status.folder;
}

}  // namespace

// An id outside the four registration strings gives an empty text.
std::string RegistrationString(const CDriverRegistration& registration, UINT id) {
    switch (id) {
        case IDS_DRIVER_NAME: return std::to_string(registration.number) + "|" + registration.name;
        case IDS_DRIVER_SERVER: return std::string(registration.progId) + "|" + registration.classId + "|LocalServer";
        case IDS_DRIVER_DOCTYPE: return FileTypeString(registration.document);
        case IDS_DRIVER_TEMPLATETYPE: return FileTypeString(registration.templateType);
        default: return std::string();
    }
}

// Replaces the markers in a single pass over the text, so a "%1" inside a file name that was just
// inserted is not expanded again. With arguments a and b, "%1 to %2" becomes "a to b"; any other
// '%' is copied as it is.
std::string FormatMessageText(const std::string& text, const std::string& arg1, const std::string& arg2) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? arg1 : arg2;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

CDriverApp* GetDriverApp() { return g_pDriverApp; }

// Builds the string table in two passes. m_strings keeps raw pointers into m_texts, and growing
// that vector could move the strings, so all texts are added before the first c_str() is taken.
// Both passes must visit the two tables in the same order, because next is the only link between
// an id and its text.
CDriverApp::CDriverApp(const CDriverRegistration& registration) {
    for (const CommonText& t : kCommonTexts) m_texts.emplace_back(t.text);
    for (UINT id : kRegistrationIds) m_texts.push_back(RegistrationString(registration, id));
    // The texts are in place now, so their addresses hold.
    size_t next = 0;
    for (const CommonText& t : kCommonTexts) m_strings.push_back({t.id, m_texts[next++].c_str()});
    for (UINT id : kRegistrationIds) m_strings.push_back({id, m_texts[next++].c_str()});
    m_resources.push_back(MergeFieldsDialogResource());
    // The table points into m_strings and m_resources, so neither vector may grow from here on.
    m_table.base = {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, m_strings.data(), m_strings.size(), nullptr};
    m_table.resources = m_resources.data();
    m_table.resource_count = m_resources.size();
    m_hInstance = win32::RegisterStaticModule(&m_table);
    // The factory's callback captures this, so the object must stay at its address for as long as
    // the factory exists.
    m_pFactory = std::make_unique<COleObjectFactory>(ClassIdFrom(registration.classId), registration.progId,
                                                     [this] { return CreateDriverObject(); });
    g_pDriverApp = this;
}

// The factory goes first, since its callback uses this object. The global is cleared only if it
// still points here, so a later instance is left in place.
CDriverApp::~CDriverApp() {
    if (g_pDriverApp == this) g_pDriverApp = nullptr;
    m_pFactory.reset();
    if (m_hInstance != nullptr) (void)FreeLibrary(m_hInstance);  // the module goes with the program
}

// Both a null implementation and a failed allocation end as a null result, so bad_alloc does not
// escape into the factory that calls this. On success the new CWPDriver takes over the
// implementation.
IDispatch* CDriverApp::CreateDriverObject() {
    try {
        std::unique_ptr<CWPDriverImpl> impl = CreateDriverImpl();
        if (impl == nullptr) return nullptr;  // the factory answers E_OUTOFMEMORY
        return new CWPDriver(std::move(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;  // the factory answers E_OUTOFMEMORY
    }
}

// Returns 1 when the start fails, otherwise the result of Run. ExitInstance is called on both
// paths, so factories already registered are revoked even after a partial start.
int CDriverApp::Main() {
    if (!InitApplication() || !InitInstance()) {
        (void)ExitInstance();  // the start failed: its answer is that failure
        return 1;
    }
    return Run();
}

bool CDriverApp::InitApplication() { return true; }

// The order matters: OLE must be running before the factories can register. The first step that
// fails stops the start, and the steps after it are not tried.
bool CDriverApp::InitInstance() {
    // Not the user's program: it ends with the host's last driver object.
    AfxOleSetUserCtrl(FALSE);
    if (!AfxOleInit()) {
        (void)ShowMessage(IDS_OLE_INIT_FAILED);  // only OK
        return false;
    }
    if (!COleObjectFactory::RegisterAll()) {
        (void)ShowMessage(IDS_REGISTER_FAILED);  // only OK
        return false;
    }
    if (!CreateDirectoryChecked(GetTempDir())) return false;
    // A failed copy of the DLL also ends the start; an identical copy already in place counts as
    // success.
    return InstallFile(GetProgramDir() + "\\wpcall16.dll", GetWindowsDir() + "\\wpcall16.dll");
}

int CDriverApp::Run() {
    MSG message;
    // GetMessage returns 0 for WM_QUIT and -1 for an error, so testing for > 0 ends the loop on
    // both.
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        (void)TranslateMessage(&message);
        (void)DispatchMessage(&message);
    }
    return ExitInstance();
}

int CDriverApp::ExitInstance() {
    COleObjectFactory::RevokeAll();
    return 0;
}

// Looked up on the first call and kept. A separate flag marks it as done, because an empty string
// is a possible result and would otherwise trigger the lookup each time. The other folder getters
// work the same way.
const std::string& CDriverApp::GetWindowsDir() {
    if (!m_bWindowsDir) m_strWindowsDir = FindWindowsDir();
    m_bWindowsDir = true;
    return m_strWindowsDir;
}

const std::string& CDriverApp::GetTempDir() {
    if (!m_bTempDir) m_strTempDir = FindTempDir();
    m_bTempDir = true;
    return m_strTempDir;
}

const std::string& CDriverApp::GetProgramDir() {
    if (!m_bProgramDir) m_strProgramDir = FindProgramDir();
    m_bProgramDir = true;
    return m_strProgramDir;
}

const std::string& CDriverApp::GetMacroDir() {
    if (!m_bMacroDir) m_strMacroDir = FindMacroDir();
    m_bMacroDir = true;
    return m_strMacroDir;
}

std::string CDriverApp::FindWindowsDir() {
    char folder[MAX_PATH] = "";
    const UINT length = GetWindowsDirectory(folder, sizeof folder);
    // When the buffer is too small the call returns the size it needs, so a length at or above the
    // buffer size means that folder holds no usable path.
    return length > 0 && length < sizeof folder ? std::string(folder) : std::string();
}

std::string CDriverApp::FindTempDir() { return "."; }

std::string CDriverApp::FindProgramDir() {
    char file[MAX_PATH] = "";
    const DWORD length = GetModuleFileName(nullptr, file, sizeof file);
    // A length equal to the buffer size means the path was truncated; the current folder stands in
    // then, as it does on failure.
    if (length == 0 || length >= sizeof file) return ".";
    // Our paths come back with '/', the program's own with '\'.
    const std::string path(file);
    const size_t last = path.find_last_of("\\/");
    // "C:\APP\x.exe" gives "C:\APP", without a trailing separator, so callers add their own.
    return last == std::string::npos ? "." : path.substr(0, last);
}

std::string CDriverApp::FindMacroDir() { return GetProgramDir(); }

bool CDriverApp::CopyFileChecked(const std::string& source, const std::string& destination) {
    // FALSE lets the copy replace an existing destination.
    if (CopyFile(source.c_str(), destination.c_str(), FALSE)) return true;
    (void)ShowMessage(IDS_COPY_FAILED, source, destination);  // only OK
    return false;
}

// Skips the copy when the destination is a file with the same write time and size. CopyFile
// carries the write time over, so a copy made once matches on the next start. The contents are not
// compared.
bool CDriverApp::InstallFile(const std::string& source, const std::string& destination) {
    try {
        FileStatus from{}, to{};
        if (ReadStatus(source, from) && ReadStatus(destination, to) && !to.folder &&
            from.written.dwLowDateTime == to.written.dwLowDateTime &&
            from.written.dwHighDateTime == to.written.dwHighDateTime && from.sizeLow == to.sizeLow &&
            from.sizeHigh == to.sizeHigh)
            return true;
        return CopyFileChecked(source, destination);
    } catch (...) {
        return false;
    }
}

// A file or folder that is already missing counts as deleted, so callers can clean up without
// checking first.
bool CDriverApp::DeleteFileChecked(const std::string& path) {
    if (DeleteFile(path.c_str())) return true;
    // Read at once, because later calls, the message box included, can overwrite the last error.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    (void)ShowMessage(IDS_DELETE_FAILED, path);  // only OK
    return false;
}

bool CDriverApp::CreateDirectoryChecked(const std::string& path) {
    if (CreateDirectory(path.c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    // "Already there" and "refused" both count only when a folder is there to
    // use: a file of that name, or no folder at all, is a failure.
    if ((error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) && IsFolder(path)) return true;
    (void)ShowMessage(IDS_MKDIR_FAILED, path);  // only OK
    return false;
}

// An unknown id gives an empty string, and a text longer than 1023 characters is cut to fit the
// buffer.
std::string CDriverApp::LoadText(UINT id) const {
    char text[1024] = "";
    const int length = LoadString(m_hInstance, id, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// Loads the text, fills in the arguments and returns the button that was pressed.
int CDriverApp::ShowMessage(UINT id, const std::string& arg1, const std::string& arg2) {
    return DoMessageBox(FormatMessageText(LoadText(id), arg1, arg2), MB_OK | MB_ICONEXCLAMATION);
}

// The box has no owner window, and its title comes from the same string table as the messages.
int CDriverApp::DoMessageBox(const std::string& text, UINT type) {
    return MessageBox(nullptr, text.c_str(), LoadText(IDS_APP_TITLE).c_str(), type);
}

}  // namespace wpcore
