#pragma once
// Driver descriptors and the driver list.
//
// A database driver is a plug-in file bound by export ordinal. CDalDriver
// describes one file: its version block (read from the file without loading
// it), the numbers its describing entry points answer, and, while bound, its
// six working entry points. CDalDriverList finds the driver files of a folder
// and keeps what it learned of each in the folder's "dal.lst" through
// bedrock's plug-in list, so that a file is loaded for its description only
// when it is new or has changed.
#include <cstdint>

#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "mfc/object.h"
#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"

class CVaultDatabase;
class CVaultHost;

// The driver's entry points and their ordinals.
enum : WORD {
    DAL_ORDINAL_GET_CAPACITY = 10,
    DAL_ORDINAL_GET_VAULT_VERSION = 15,
    DAL_ORDINAL_GET_OPEN_INFO = 20,
    DAL_ORDINAL_CAN_OPEN_DB = 25,
    DAL_ORDINAL_NEW_VAULT_CONTACT_DB = 30,
    DAL_ORDINAL_DELETE_VAULT_CONTACT_DB = 40,
    DAL_ORDINAL_REMOVE_DB = 60,
    DAL_ORDINAL_RENAME_DB = 70,
    DAL_ORDINAL_COPY_DB = 80,
};

// The driver interface version this layer works with.
inline constexpr int DAL_DRIVER_INTERFACE_VERSION = 59;

typedef int (*PFN_DAL_GET_CAPACITY)(int*, int*);
typedef int (*PFN_DAL_GET_VAULT_VERSION)();
typedef int (*PFN_DAL_GET_OPEN_INFO)(CString*, CString*);
typedef int (*PFN_DAL_CAN_OPEN_DB)(const CBedrockPath&);
typedef int (*PFN_DAL_NEW_VAULT_CONTACT_DB)(CVaultDatabase**, CVaultHost*);
typedef int (*PFN_DAL_DELETE_VAULT_CONTACT_DB)(CVaultDatabase*);
typedef int (*PFN_DAL_REMOVE_DB)(const CBedrockPath&);
typedef int (*PFN_DAL_RENAME_DB)(const CBedrockPath&, const CBedrockPath&);
typedef int (*PFN_DAL_COPY_DB)(const CBedrockPath&, const CBedrockPath&);

// The six working entry points, in this order.
struct CDalDriverEntries {
    PFN_DAL_CAN_OPEN_DB canOpenDB;
    PFN_DAL_NEW_VAULT_CONTACT_DB newVaultContactDB;
    PFN_DAL_DELETE_VAULT_CONTACT_DB deleteVaultContactDB;
    PFN_DAL_REMOVE_DB removeDB;
    PFN_DAL_RENAME_DB renameDB;
    PFN_DAL_COPY_DB copyDB;
};

class CDalDriver : public CObject {
public:
    // An empty descriptor: not loaded, described or bound; numbers -1.
    CDalDriver();
    // Describes the file (see Describe); the file is left unloaded.
    explicit CDalDriver(const CBedrockPath& file);
    // Starts unloaded and unbound, then assigns.
    CDalDriver(const CDalDriver& other);
    ~CDalDriver() override;  // Unload
    // Unbinds this descriptor, copies the numbers, texts, path and the
    // described flag, and binds a fresh load when the source is bound. Entry
    // addresses come only from this descriptor's own loading.
    CDalDriver& operator=(const CDalDriver& other);

    // Reads the file's version block: the file version from the fixed
    // information (signature 0xFEEF04BD, structure version above 0x29) and
    // "InternalName", "FileVersion" and "FileDescription" of the first
    // translation. TRUE when the translation was found; then the file is
    // loaded once for ordinals 15, 10 and 20 and freed again.
    BOOL Describe();
    // Loads the file by its full path and binds ordinals 25, 30, 40 (required)
    // and 60, 70, 80. A path that is not absolute is never loaded: a bare name
    // would be looked for along a search path. Returns the bound flag.
    BOOL Load();
    // TRUE when nothing is loaded or the file was freed; FALSE keeps the state.
    BOOL Unload();

    // One-off operations: bind for the call when not bound, call, unbind again.
    int CanOpen(const CBedrockPath& path);  // CanOpenDB's value, 0 when it cannot bind
    BOOL Remove(const CBedrockPath& path);  // FALSE also when RemoveDB is missing
    BOOL Rename(const CBedrockPath& oldPath, const CBedrockPath& newPath);
    BOOL Copy(const CBedrockPath& source, const CBedrockPath& destination);

    BOOL IsDescribed() const { return m_bDescribed; }
    BOOL IsBound() const { return m_bBound; }
    void GetCapacity(int& first, int& second) const {
        first = m_nCapacity1;
        second = m_nCapacity2;
    }
    int GetInterfaceVersion() const { return m_nInterfaceVersion; }
    void GetFileVersion(int& high, int& low) const {
        high = m_nFileVersionHigh;
        low = m_nFileVersionLow;
    }
    const CString& GetInternalName() const { return m_strInternalName; }
    const CString& GetDescription() const { return m_strDescription; }
    const CString& GetFileTypeDescription() const { return m_strFileTypeDescription; }
    const CString& GetExtension() const { return m_strExtension; }
    const CBedrockPath& GetFilePath() const { return m_path; }
    const CString& GetFileVersionText() const { return m_strFileVersionText; }
    // Meaningful only while IsBound holds.
    const CDalDriverEntries* GetEntryPoints() const { return &m_entries; }

    // Whether the describing load found ordinals 25, 30 and 40 (not kept in
    // the cache record: only complete drivers are listed, so cached ones are).
    BOOL HasRequiredEntries() const { return m_bComplete; }

    // The cache record in "dal.lst": five 32-bit numbers (capacity 1 and 2,
    // interface version, file version high and low), then five framework
    // strings (internal name, description, file-type description, extension,
    // file version text).
    void WriteCacheRecord(CArchive& ar) const;
    void ReadCacheRecord(CArchive& ar);

private:
    friend class CDalDriverList;  // sets the path of an entry read from the cache
    void DescribeEntryPoints();

    HMODULE m_hModule = nullptr;
    BOOL m_bDescribed = FALSE;
    BOOL m_bBound = FALSE;
    int32_t m_nCapacity1 = -1;
    int32_t m_nCapacity2 = -1;
    int32_t m_nInterfaceVersion = -1;
    int32_t m_nFileVersionHigh = -1;
    int32_t m_nFileVersionLow = -1;
    CString m_strInternalName;
    CString m_strDescription;
    CString m_strFileTypeDescription;
    CString m_strExtension;
    CBedrockPath m_path;
    CString m_strFileVersionText;
    CDalDriverEntries m_entries{};
    BOOL m_bComplete = FALSE;
};

class CDalDriverList : public CObject {
public:
    // The folder to search (it must be absolute: a relative one would be the
    // current folder) and the extension of driver files without its dot.
    CDalDriverList(const CBedrockPath& folder, const char* extension);
    ~CDalDriverList() override;  // Clear
    CDalDriverList(const CDalDriverList&) = delete;
    CDalDriverList& operator=(const CDalDriverList&) = delete;

    // Deletes every descriptor.
    void Clear();
    // Fills the list from the folder's files "*.<extension>" and "dal.lst": a
    // file that the cache knows unchanged is listed from its record without
    // being loaded; a new or changed file is described, and listed only when
    // its interface version is 59 and it has ordinals 25, 30 and 40.
    void Load();
    int GetCount() const { return m_drivers.GetSize(); }
    // The list keeps ownership; null outside 0 .. GetCount() - 1.
    CDalDriver* operator[](int index) const;

private:
    CPtrArray m_drivers;
    CBedrockPath m_folder;
    CString m_strExtension;
};

// The folder strata's own drivers are looked for in: the folder of the strata
// library itself, with its final separator.
CString DalDriverFolder();
