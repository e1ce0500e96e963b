// Driver descriptors and the driver list over bedrock's plug-in list.
#include "strata/dal_driver.h"

#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "win32/version_info.h"

namespace {

// A path that names its file without a search: absolute, or on a drive.
bool IsAbsolute(const char* path) {
    if (!path || !*path) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    // A drive letter needs a slash after its colon: "C:\a.so" passes, "C:a.so" is refused because
    // it depends on the drive's current folder. The tests stop at the first miss, so a one-letter
    // path is not read past its terminating zero.
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// Looks an export up by ordinal and casts it unchecked, so the type passed as Fn must fit the
// ordinal. An ordinal the module lacks gives null.
template <typename Fn>
Fn Bind(HMODULE module, WORD ordinal) {
    return reinterpret_cast<Fn>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
}

// The value points into block, so the text is copied out before the block goes. A missing key
// gives an empty string and does not make Describe fail.
CString QueryText(const std::vector<BYTE>& block, const CString& prefix, const char* key) {
    LPVOID value = nullptr;
    UINT length = 0;
    CString path = prefix + key;
    if (!VerQueryValue(block.data(), path, &value, &length) || !value || length == 0) return CString();
    return CString(static_cast<const char*>(value));
}

// The plug-in list's four callbacks.
void* MakeEntry(const char* path) {
    // The constructor does all the describing, so both tests look at its results. A file without a
    // version block is never asked for its interface version, keeps the default and is rejected
    // here with null.
    auto* driver = new CDalDriver(CBedrockPath(path));
    if (driver->GetInterfaceVersion() == DAL_DRIVER_INTERFACE_VERSION && driver->HasRequiredEntries()) return driver;
    delete driver;
    return nullptr;
}

void* ReadEntry(CArchive& ar) {
    auto* driver = new CDalDriver();
    // Reading can throw on a short or damaged record. Nothing else owns the half-read driver yet,
    // so it is deleted before the exception goes on.
    try {
        driver->ReadCacheRecord(ar);
    } catch (...) {
        delete driver;
        throw;
    }
    return driver;
}

void WriteEntry(CArchive& ar, void* entry) { static_cast<CDalDriver*>(entry)->WriteCacheRecord(ar); }

void DeleteEntry(void* entry) { delete static_cast<CDalDriver*>(entry); }

}  // namespace

CDalDriver::CDalDriver() = default;

CDalDriver::CDalDriver(const CBedrockPath& file) : m_path(file) {
    if (Describe()) DescribeEntryPoints();
}

CDalDriver::CDalDriver(const CDalDriver& other) : CObject() { *this = other; }

CDalDriver::~CDalDriver() { Unload(); }

// Copies the description but not the module handle: each descriptor owns its own load of the
// library, and a shared handle would be freed twice. A bound source makes the target load the file
// itself; if that fails, the target stays unbound.
CDalDriver& CDalDriver::operator=(const CDalDriver& other) {
    // Without this test, self-assignment would free the module and clear m_bBound, leaving nothing
    // to bind from.
    if (this == &other) return *this;
    if (m_hModule) FreeLibrary(m_hModule);
    m_hModule = nullptr;
    m_bBound = FALSE;
    m_entries = {};
    m_nCapacity1 = other.m_nCapacity1;
    m_nCapacity2 = other.m_nCapacity2;
    m_nInterfaceVersion = other.m_nInterfaceVersion;
    m_nFileVersionHigh = other.m_nFileVersionHigh;
    m_nFileVersionLow = other.m_nFileVersionLow;
    m_path = other.m_path;
    m_strInternalName = other.m_strInternalName;
    m_strDescription = other.m_strDescription;
    m_strFileTypeDescription = other.m_strFileTypeDescription;
    m_strExtension = other.m_strExtension;
    m_strFileVersionText = other.m_strFileVersionText;
    m_bDescribed = other.m_bDescribed;
    m_bComplete = other.m_bComplete;
    if (other.m_bBound) Load();
    return *this;
}

BOOL CDalDriver::Describe() {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSize(m_path, &handle);
    if (size == 0) return FALSE;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfo(m_path, handle, size, block.data())) return FALSE;
    LPVOID value = nullptr;
    UINT length = 0;
    // Fixed information is optional. If it is absent, too short or has a structure version of 0x29
    // or less, the two version numbers keep their values and the texts are still read.
    if (VerQueryValue(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        if (fixed->dwSignature == VS_FFI_SIGNATURE && fixed->dwStrucVersion > 0x29) {
            m_nFileVersionHigh = static_cast<int32_t>(fixed->dwFileVersionMS);
            m_nFileVersionLow = static_cast<int32_t>(fixed->dwFileVersionLS);
        }
    }
    // A translation is two 16-bit words, hence the 4 bytes, and only the first pair is used.
    // 0x0409 and 0x04E4 give the prefix \StringFileInfo\040904E4\, whose 25 characters fit the 40
    // of the buffer.
    if (!VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return FALSE;
    const auto* translation = static_cast<const WORD*>(value);
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", translation[0], translation[1]);
    m_strInternalName = QueryText(block, prefix, "InternalName");
    m_strFileVersionText = QueryText(block, prefix, "FileVersion");
    m_strDescription = QueryText(block, prefix, "FileDescription");
    m_bDescribed = TRUE;
    return TRUE;
}

// The describing load: only a file whose version block was read gets here.
void CDalDriver::DescribeEntryPoints() {
    // LoadLibrary would search for a bare name and could run some other file, so such a path is
    // described by its version block alone.
    if (!IsAbsolute(m_path)) return;
    UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibrary(m_path);
    if (module) {
        if (auto version = Bind<PFN_DAL_GET_VAULT_VERSION>(module, DAL_ORDINAL_GET_VAULT_VERSION)) {
            m_nInterfaceVersion = version();
        }
        if (auto capacity = Bind<PFN_DAL_GET_CAPACITY>(module, DAL_ORDINAL_GET_CAPACITY)) {
            capacity(&m_nCapacity1, &m_nCapacity2);
        }
        if (auto info = Bind<PFN_DAL_GET_OPEN_INFO>(module, DAL_ORDINAL_GET_OPEN_INFO)) {
            info(&m_strExtension, &m_strFileTypeDescription);
        }
        // Only the presence of the entries is kept, since their addresses are worthless after
        // FreeLibrary. Load insists on the same three.
        m_bComplete = Bind<FARPROC>(module, DAL_ORDINAL_CAN_OPEN_DB) &&
                      Bind<FARPROC>(module, DAL_ORDINAL_NEW_VAULT_CONTACT_DB) &&
                      Bind<FARPROC>(module, DAL_ORDINAL_DELETE_VAULT_CONTACT_DB);
        FreeLibrary(module);
    }
    SetErrorMode(mode);
}

// Binds the entry points and keeps the module loaded. Calls do not nest: a second Load does
// nothing, and one Unload undoes them all.
BOOL CDalDriver::Load() {
    if (m_bBound) return TRUE;
    if (!m_hModule) {
        if (!IsAbsolute(m_path)) return FALSE;
        m_hModule = LoadLibrary(m_path);
        if (!m_hModule) return FALSE;
    }
    m_entries.canOpenDB = Bind<PFN_DAL_CAN_OPEN_DB>(m_hModule, DAL_ORDINAL_CAN_OPEN_DB);
    m_entries.newVaultContactDB = Bind<PFN_DAL_NEW_VAULT_CONTACT_DB>(m_hModule, DAL_ORDINAL_NEW_VAULT_CONTACT_DB);
    m_entries.deleteVaultContactDB =
        Bind<PFN_DAL_DELETE_VAULT_CONTACT_DB>(m_hModule, DAL_ORDINAL_DELETE_VAULT_CONTACT_DB);
    m_entries.removeDB = Bind<PFN_DAL_REMOVE_DB>(m_hModule, DAL_ORDINAL_REMOVE_DB);
    m_entries.renameDB = Bind<PFN_DAL_RENAME_DB>(m_hModule, DAL_ORDINAL_RENAME_DB);
    m_entries.copyDB = Bind<PFN_DAL_COPY_DB>(m_hModule, DAL_ORDINAL_COPY_DB);
    // Remove, rename and copy are optional and may be null in a bound driver. If one of the other
    // three is missing, the module is let go and the pointers are cleared.
    m_bBound = m_entries.canOpenDB && m_entries.newVaultContactDB && m_entries.deleteVaultContactDB;
    if (!m_bBound) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
        m_entries = {};
    }
    return m_bBound;
}

BOOL CDalDriver::Unload() {
    if (!m_hModule) return TRUE;
    // If the module cannot be freed, handle and pointers stay as they are, and a later call can
    // try again.
    if (!FreeLibrary(m_hModule)) return FALSE;
    m_hModule = nullptr;
    m_bBound = FALSE;
    m_entries = {};
    return TRUE;
}

int CDalDriver::CanOpen(const CBedrockPath& path) {
    // The state on entry decides the end: a driver loaded just for this call is unloaded again,
    // one the caller had bound stays bound. A driver that cannot be loaded answers 0.
    BOOL wasBound = m_bBound;
    if (!Load()) return 0;
    int result = m_entries.canOpenDB(path);
    if (!wasBound) Unload();
    return result;
}

BOOL CDalDriver::Remove(const CBedrockPath& path) {
    BOOL wasBound = m_bBound;
    if (!Load()) return FALSE;
    // The driver's 0 for success becomes TRUE. A missing optional entry gives FALSE, and the
    // unload below still runs.
    BOOL ok = m_entries.removeDB && m_entries.removeDB(path) == 0;
    if (!wasBound) Unload();
    return ok;
}

BOOL CDalDriver::Rename(const CBedrockPath& oldPath, const CBedrockPath& newPath) {
    BOOL wasBound = m_bBound;
    if (!Load()) return FALSE;
    BOOL ok = m_entries.renameDB && m_entries.renameDB(oldPath, newPath) == 0;
    if (!wasBound) Unload();
    return ok;
}

BOOL CDalDriver::Copy(const CBedrockPath& source, const CBedrockPath& destination) {
    BOOL wasBound = m_bBound;
    if (!Load()) return FALSE;
    BOOL ok = m_entries.copyDB && m_entries.copyDB(source, destination) == 0;
    if (!wasBound) Unload();
    return ok;
}

void CDalDriver::WriteCacheRecord(CArchive& ar) const {
    // This order is the record format, and ReadCacheRecord must follow it exactly. The path is not
    // part of the record.
    ar << m_nCapacity1 << m_nCapacity2 << m_nInterfaceVersion << m_nFileVersionHigh << m_nFileVersionLow;
    ar << m_strInternalName << m_strDescription << m_strFileTypeDescription << m_strExtension << m_strFileVersionText;
}

void CDalDriver::ReadCacheRecord(CArchive& ar) {
    ar >> m_nCapacity1 >> m_nCapacity2 >> m_nInterfaceVersion >> m_nFileVersionHigh >> m_nFileVersionLow;
    ar >> m_strInternalName >> m_strDescription >> m_strFileTypeDescription >> m_strExtension >> m_strFileVersionText;
    // Neither flag is stored: MakeEntry lets only described and complete drivers into the list, so
    // a record implies both.
    m_bDescribed = TRUE;
    m_bComplete = TRUE;
}

CDalDriverList::CDalDriverList(const CBedrockPath& folder, const char* extension)
    : m_folder(folder), m_strExtension(extension ? extension : "") {}

CDalDriverList::~CDalDriverList() { Clear(); }

void CDalDriverList::Clear() {
    for (int i = 0; i < m_drivers.GetSize(); ++i) delete static_cast<CDalDriver*>(m_drivers[i]);
    m_drivers.RemoveAll();
}

void CDalDriverList::Load() {
    Clear();
    // Describing a file runs its load-time code: only an absolute folder is
    // searched, never the current one.
    if (!IsAbsolute(m_folder)) return;
    CBedrockPluginList plugins(&MakeEntry, &ReadEntry, &WriteEntry, &DeleteEntry);
    CString pattern = "*." + m_strExtension;
    plugins.Init(m_folder, pattern, "dal.lst");
    for (int i = 0; i < plugins.GetCount(); ++i) {
        auto* driver = static_cast<CDalDriver*>(plugins.GetAt(i));
        CBedrockPath path;
        plugins.GetInfo(i, path);
        // A driver read from the cache has no path yet, and with an empty one its Load would
        // refuse to bind.
        driver->m_path = path;
        m_drivers.Add(driver);
    }
    // m_drivers now holds these pointers and deletes them in Clear, so the plug-in list has to
    // give them up undeleted.
    plugins.Clear(FALSE);
}

CDalDriver* CDalDriverList::operator[](int index) const {
    if (index < 0 || index >= m_drivers.GetSize()) return nullptr;
    return static_cast<CDalDriver*>(m_drivers[index]);
}

CString DalDriverFolder() {
    // dladdr names the module that contains this very function. The last slash is kept:
    // /opt/app/libx.so gives /opt/app/. An empty result is a folder for which CDalDriverList::Load
    // lists nothing.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DalDriverFolder), &info) || !info.dli_fname) return CString();
    std::string file = info.dli_fname;
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? CString() : CString(file.substr(0, slash + 1).c_str());
}
