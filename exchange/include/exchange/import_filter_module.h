#pragma once
// The four entry points of an import filter module, for its filter class:
//
//   WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(kImportFilterExports<CMyFilter>, ...);
//
// The class derives from CImportFilter and is made with its default
// constructor; its destructor closes whatever the filter has open.
#include "exchange/filter_protocol.h"
#include "win32/plugin_exports.h"

template <class Filter>
struct ImportFilterEntries {
    static int Version() { return FILTER_INTERFACE_VERSION; }
    static int Kind() { return FILTER_KIND_IMPORT; }
    static void* Create() {
        try {
            return static_cast<CImportFilter*>(new Filter);
        } catch (...) {
            return nullptr;  // out of memory: the list sees no object
        }
    }
    static void Destroy(void* object) { delete static_cast<Filter*>(static_cast<CImportFilter*>(object)); }
};

template <class Filter>
inline const Win32ExportEntry kImportFilterExports[] = {
    {FILTER_ORDINAL_VERSION, FILTER_VERSION_ENTRY, WIN32_EXPORT_PROC(ImportFilterEntries<Filter>::Version)},
    {FILTER_ORDINAL_KIND, nullptr, WIN32_EXPORT_PROC(ImportFilterEntries<Filter>::Kind)},
    {FILTER_ORDINAL_CREATE, nullptr, WIN32_EXPORT_PROC(ImportFilterEntries<Filter>::Create)},
    {FILTER_ORDINAL_DESTROY, nullptr, WIN32_EXPORT_PROC(ImportFilterEntries<Filter>::Destroy)},
};
