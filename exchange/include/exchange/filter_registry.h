#pragma once
// The process's one filter list and the selectors through which every
// question about filters goes: a selector says which kinds it wants, and its
// methods count, name and describe those filters, test whether one reads a
// file and hand out objects. CFilterSource opens a reader of previous-version
// databases (kind 1001); its conversion comes with the conversion itself.
#include "exchange/filter_protocol.h"
#include "mfc/collections.h"
#include "outside/vault/vault_id.h"

class CDalDatabase;

// The folder the process's filter list is made over, on its first use. A
// list already made keeps its folder. The empty folder (the default) is the
// running program's own; a folder that is not absolute is never searched, as
// describing a module runs its code.
void SetFilterFolder(const char* folder);
// The process's filter list, made when there is none; null when it could not
// be made (no usable folder, or a folder that cannot be read).
CFilterList* EnsureFilterList();
// What exchange's unloading does to the filters: the list is deleted (a
// module still loaded is freed) and the folder forgotten, so the next use
// starts afresh as after a new load.
void UnloadFilterList();

class CFilterSelector {
public:
    virtual BOOL AcceptsKind(int kind) const = 0;  // 0

    // The number of accepted filters (0 without a list).
    int CountFilters() const;
    // The list index of the n-th accepted filter (from 0, list order); -1
    // when there is none.
    int FindFilter(int n) const;
    // The n-th accepted filter's name, extension count and j-th extension;
    // the empty text and 0 when n selects nothing. FALSE then.
    BOOL GetFilterName(CString& out, int n) const;
    int GetFilterExtensionCount(int n) const;
    BOOL GetFilterExtension(CString& out, int n, int j) const;
    // Whether the n-th accepted import filter opens the file: an object is
    // acquired, opened and closed, and released in every case. Only import
    // filters have these operations: any other kind answers FALSE.
    BOOL CanRead(const char* path, int n) const;
    // The n-th accepted reader of previous-version databases asked about the
    // path; 0 when there is none (or the filter is of another kind, whose
    // slot 1 takes no path).
    int Probe(const char* path, int n) const;

protected:
    CFilterSelector() = default;
    CFilterSelector(const CFilterSelector&) = default;
    CFilterSelector& operator=(const CFilterSelector&) = default;
    ~CFilterSelector() = default;

    // An object of the n-th accepted filter, and its list index; null when
    // there is none or it cannot be made.
    void* AcquireFilter(int n, int* listIndex = nullptr) const;
    // Releases an object this selector's list made.
    static int ReleaseFilter(void* object);
};

// The import filters, for the host's lists.
class CImportFilterSelector : public CFilterSelector {
public:
    CImportFilterSelector() = default;
    CImportFilterSelector(const CImportFilterSelector&) = default;
    CImportFilterSelector& operator=(const CImportFilterSelector&) = default;
    virtual ~CImportFilterSelector() = default;

    BOOL AcceptsKind(int kind) const override { return kind == FILTER_KIND_IMPORT; }
};

class CConversionDefinitions;

// A reader of previous-version databases opened on an old database, and the
// conversion of that database into a new one.
class CFilterSource : public CFilterSelector {
public:
    CFilterSource() = default;
    explicit CFilterSource(CDalDatabase* database) : m_pDatabase(database) {}
    // A reader the caller made and keeps: this object never releases it.
    CFilterSource(CDalDatabase* database, CPreviousVersionReader* filter)
        : m_pDatabase(database), m_pFilter(filter), m_bFilterHandedIn(filter != nullptr) {}
    // Holds a filter object of the list: not copied.
    CFilterSource(const CFilterSource&) = delete;
    CFilterSource& operator=(const CFilterSource&) = delete;
    virtual ~CFilterSource();  // Close

    BOOL AcceptsKind(int kind) const override { return kind == FILTER_KIND_SOURCE; }

    // Acquires the n-th reader and starts it on the path; on failure the
    // reader is released again. A previous filter must have been closed.
    BOOL OpenSource(const char* path, int n, CItemForwarder* sink);
    BOOL OpenSource(const CBedrockPath& path, int n, CItemForwarder* sink) {
        return OpenSource(static_cast<const char*>(path), n, sink);
    }
    // Closes, then starts a handed-in reader on the path, or else tries the
    // readers whose extensions hold the path's (without regard to case), in
    // list order, and keeps the first that opens.
    BOOL OpenSourceByExtension(const char* path, CItemForwarder* sink);
    BOOL OpenSourceByExtension(const CBedrockPath& path, CItemForwarder* sink) {
        return OpenSourceByExtension(static_cast<const char*>(path), sink);
    }
    // Opens the reader on the path with the sink and ends a group the reader
    // left open in it; the reader's answer.
    int StartSource(CPreviousVersionReader* filter, const char* path, CItemForwarder* sink);
    // Closes an open reader; one from the list is then released. 1.
    int Close();

    // The country table (country name -> country entry) and the key of the
    // default country, for the phone numbers of a conversion.
    void SetCountryTable(const CMapStringToPtr* table, const char* key) {
        m_pCountryTable = table;
        m_strCountryKey = key ? key : "";
    }
    void GetConvertedUserId(CString& out) const { out = m_convertedUserId.GetText(); }

    // The whole conversion: the new database is made in a staging folder
    // beside newPath, the old database's records converted into it, the old
    // files moved into the backup folder (null: removed) and the new files
    // committed into commitFolder (empty: newPath's folder). 1 on success.
    // The old files stay recoverable until the commit has succeeded: without
    // a backup folder they are set aside and removed only afterwards, and a
    // failed move or commit puts every old file back where it was (with the
    // backup copies it replaced) and discards the new files.
    int ConvertDatabase(CDalDatabase* target, const CBedrockPath& newPath, const CBedrockPath* backupFolder,
                        const CString& commitFolder);
    int ConvertDatabase(CDalDatabase* target, const char* newPath);
    int ConvertDatabase(const char* newPath);
    // Makes the new database at the path and converts every record into it,
    // under a CConversionHost; the target is closed afterwards. On success the
    // reader is closed too. 1 on success.
    int ConvertData(CDalDatabase* target, const CBedrockPath& path);
    // What makes the new database (null: CCollectedConversionDefinitions); the
    // caller keeps it.
    void SetConversionDefinitions(CConversionDefinitions* definitions) { m_pDefinitions = definitions; }

    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    CPreviousVersionReader* GetFilter() const { return m_pFilter; }
    BOOL IsOpen() const { return m_bOpen; }

private:
    CDalDatabase* m_pDatabase = nullptr;
    CPreviousVersionReader* m_pFilter = nullptr;
    BOOL m_bFilterHandedIn = FALSE;
    BOOL m_bOpen = FALSE;
    CVaultId m_convertedUserId;
    const CMapStringToPtr* m_pCountryTable = nullptr;
    CString m_strCountryKey;
    CConversionDefinitions* m_pDefinitions = nullptr;
};
