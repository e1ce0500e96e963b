#pragma once
// Filter plug-ins: the module entry points and their ordinals, the filter
// kinds, the interfaces of the filter objects in slot order, and the filter
// list that describes, caches, loads and unloads the modules of one folder.
//
// A filter module ("*.flt") exports four functions through the export table of
// win32/plugin_exports.h, all plain C calls:
//
//   static const Win32ExportEntry kExports[] = {
//       {FILTER_ORDINAL_VERSION, FILTER_VERSION_ENTRY, WIN32_EXPORT_PROC(Version)},
//       {FILTER_ORDINAL_KIND, nullptr, WIN32_EXPORT_PROC(Kind)},
//       {FILTER_ORDINAL_CREATE, nullptr, WIN32_EXPORT_PROC(Create)},
//       {FILTER_ORDINAL_DESTROY, nullptr, WIN32_EXPORT_PROC(Destroy)},
//   };
//
// CreateFilter answers the address of the kind's first interface as void*:
// a CImportFilter* (kind 1003), a CPreviousVersionReader* (1001), the
// CExportFilter* of an export object (1002), whose CFilterDescription must
// follow one pointer-sized word later (a class deriving from CExportFilter and
// then CFilterDescription, neither with data members, is laid out that way).
// DestroyFilter gets back exactly that address. The interfaces have no
// virtual destructor: a slot for it would shift every operation after it, and
// objects are destroyed only by their module.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "exchange/tagged_item.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"

// The module entry points, bound by ordinal; the first also by name.
enum : WORD {
    FILTER_ORDINAL_VERSION = 1,
    FILTER_ORDINAL_KIND = 2,
    FILTER_ORDINAL_CREATE = 3,
    FILTER_ORDINAL_DESTROY = 4,
};
inline constexpr const char* FILTER_VERSION_ENTRY = "Zel3.0";
// What the version entry must answer for a module to be a filter.
inline constexpr int FILTER_INTERFACE_VERSION = 22;

typedef int (*PFN_FILTER_VERSION)();
typedef int (*PFN_FILTER_KIND)();
typedef void* (*PFN_CREATE_FILTER)();
typedef void (*PFN_DESTROY_FILTER)(void* object);

enum : int {
    FILTER_KIND_SOURCE = 1001,      // a reader of previous-version databases
    FILTER_KIND_EXPORT = 1002,      // an export target (a sink, described through its second interface)
    FILTER_KIND_IMPORT = 1003,      // an import filter
    FILTER_KIND_DATASOURCE = 1004,  // a data source of the data-source session
};

// Whether a kind is one of the four a module may answer.
inline bool IsFilterKind(int kind) { return kind >= FILTER_KIND_SOURCE && kind <= FILTER_KIND_DATASOURCE; }

// The interface through which a filter describes itself: top-level items,
// TAG_FILTER_NAME, one TAG_FILTER_EXT per extension (without its dot), then
// capability items. Slot 0 of every filter object but the export kind's.
class CFilterDescription {
public:
    virtual int Describe(CItemSink* sink) = 0;  // 0

protected:
    CFilterDescription() = default;
    CFilterDescription(const CFilterDescription&) = default;
    CFilterDescription& operator=(const CFilterDescription&) = default;
    ~CFilterDescription() = default;
};

// An import filter (kind 1003). Slots in order after Describe (0).
class CImportFilter : public CFilterDescription {
public:
    // which 0: the number of columns of the open file; any other value: 0.
    virtual int GetColumnCount(int which) = 0;  // 1
    // One GRP_FIELD_DEF group per column: TAG_TABLE 0, TAG_COLUMN (from 0),
    // optionally TAG_FIELD_NAME, TAG_FIELD_LENGTH, TAG_COLUMN_KIND; 1.
    virtual int WriteColumns(CItemSink* sink) = 0;  // 2
    // Every record from the file's start as a positional GRP_RECORD group,
    // with TAG_PROGRESS items between them; 0 when the sink refused a
    // BeginGroup (a cancelled run), else 1.
    virtual int ReadRecords(CItemSink* sink) = 0;  // 3
    virtual int Open(const char* path) = 0;        // 4: nonzero on success
    virtual int Close() = 0;                       // 5: 1
    virtual int HasOptions() { return 0; }         // 6
    // The modal options dialog; nonzero when the user confirmed it.
    virtual int ShowOptions() = 0;       // 7
    virtual void Reserved8(int, int) {}  // 8
    virtual void Reserved9(int) {}       // 9
    // The preview: moves to the next (previous) record and writes it as one
    // GRP_RECORD group; 0 when there is none.
    virtual int NextRecord(CItemSink* sink) = 0;      // 10
    virtual int PreviousRecord(CItemSink* sink) = 0;  // 11

protected:
    CImportFilter() = default;
    CImportFilter(const CImportFilter&) = default;
    CImportFilter& operator=(const CImportFilter&) = default;
    ~CImportFilter() = default;
};

// An export target (kind 1002): a sink that receives the column list and the
// records (slots 0 to 3 are the sink's), with the further slots below. Its
// description interface is a CFilterDescription one word into the object.
class CExportFilter : public CItemSink {
public:
    virtual int HasOptions() = 0;             // 4
    virtual int ShowOptions() = 0;            // 5
    virtual int Reserved6() { return 0; }     // 6
    virtual int Reserved7() { return 0; }     // 7
    virtual int OpenOutput(const char*) = 0;  // 8: nonzero on success
    virtual int BeginColumns(int, int) = 0;   // 9: (0, number of columns), before the column groups

protected:
    CExportFilter() = default;
    CExportFilter(const CExportFilter&) = default;
    CExportFilter& operator=(const CExportFilter&) = default;
    ~CExportFilter() = default;
};

// A reader of previous-version databases (kind 1001), as exchange calls it.
class CPreviousVersionReader : public CFilterDescription {
public:
    virtual int Probe(const char* path) = 0;                  // 1: what the selector's Probe answers
    virtual int Open(const char* path, CItemSink* sink) = 0;  // 2: nonzero on success
    virtual int ReadDefinitions(CItemSink* sink) = 0;         // 3
    virtual int ReadRecords(CItemSink* sink) = 0;             // 4
    virtual int Close() = 0;                                  // 5
    virtual int ListFiles(CItemSink* sink) = 0;               // 6

protected:
    CPreviousVersionReader() = default;
    CPreviousVersionReader(const CPreviousVersionReader&) = default;
    CPreviousVersionReader& operator=(const CPreviousVersionReader&) = default;
    ~CPreviousVersionReader() = default;
};

// The description interface of an object CreateFilter made, by its kind;
// null for a kind that is not one of the four.
CFilterDescription* FilterDescriptionOf(void* object, int kind);

// One module file of the list. The texts are the descriptor's own (the cache
// record holds them, so a descriptor read from it needs no module).
struct FilterDescriptor {
    int32_t kind = 0;
    CString name;                     // the first TAG_FILTER_NAME, or empty
    std::vector<CString> extensions;  // every TAG_FILTER_EXT, in the order described
    PFN_CREATE_FILTER create = nullptr;
    PFN_DESTROY_FILTER destroy = nullptr;
    HMODULE module = nullptr;  // null while not loaded
    int32_t refCount = 0;      // live objects made from this module
};

// The most extensions a cache record holds: its count is one byte, and the
// strings after it must match the count for the records to stay readable.
inline constexpr int FILTER_CACHED_EXTENSIONS_MAX = 255;

// The filter modules of one folder ("*.flt"), with what was learned of each
// kept in the folder's "flt.lst" through bedrock's plug-in list: a module is
// loaded to be described only when it is new or has changed, and otherwise
// only while one of its objects is alive.
class CFilterList {
public:
    // Describes or reads every module of the folder. Describing runs a
    // module's code, so the folder must be the program's own, never one
    // that others can write to (such as a shared database folder).
    explicit CFilterList(const char* folder);
    // Frees every descriptor, unloading a module that is still loaded (its
    // objects still alive are destroyed first).
    ~CFilterList();
    CFilterList(const CFilterList&) = delete;
    CFilterList& operator=(const CFilterList&) = delete;

    // FALSE when the folder could not be read (the list is then empty).
    BOOL IsFolderRead() const { return m_bFolderRead; }

    int GetCount() const { return m_plugins.GetCount(); }
    // The fields of a descriptor; 0 and empty texts outside the list.
    int GetKind(int index) const;
    const CString& GetName(int index) const;
    int GetExtensionCount(int index) const;
    const CString& GetExtension(int index, int j) const;
    // Null outside 0 .. GetCount() - 1.
    const FilterDescriptor* GetDescriptor(int index) const;
    // The module file of a descriptor.
    BOOL GetPath(int index, CBedrockPath& path) const;

    // A new object of the module at the index (loaded and bound first when it
    // is not loaded); null when loading, binding or creating fails.
    void* Acquire(int index);
    // Destroys an object Acquire made and answers the module's remaining
    // count, or, for its last object, unloads the module and answers
    // FreeLibrary's result; 0 for a null object or one the list did not make
    // (or that was released already).
    int Release(void* object);

    // The plug-in list's four operations on a module file and its record.
    static void* DescribeFile(const char* path);
    static void* ReadDescriptor(CArchive& ar);
    static void WriteDescriptor(CArchive& ar, void* entry);
    static void FreeDescriptor(void* entry);

private:
    FilterDescriptor* At(int index) const { return static_cast<FilterDescriptor*>(m_plugins.GetAt(index)); }

    CBedrockPluginList m_plugins;
    BOOL m_bFolderRead = FALSE;
    std::unordered_map<void*, int> m_objects;  // live object -> descriptor index
};
