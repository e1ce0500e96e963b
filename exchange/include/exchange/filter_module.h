#pragma once
// The four entry points of a filter module, for its filter class:
//
//   WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(kImportFilterExports<CMyFilter>, ...);
//
// or, for another kind,
//
//   constexpr const auto& kExports = kFilterModuleExports<CMyExport, CExportFilter, FILTER_KIND_EXPORT>;
//   WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
//
// The class derives from the kind's first interface (`Base`) and is made with
// its default constructor; its destructor closes whatever the filter has open.
#include "exchange/filter_protocol.h"
#include "win32/plugin_exports.h"

template <class Filter, class Base, int kKind>
struct FilterModuleEntries {
    static int Version() { return FILTER_INTERFACE_VERSION; }
    static int Kind() { return kKind; }
    static void* Create() {
        try {
            return static_cast<Base*>(new Filter);
        } catch (...) {
            return nullptr;  // out of memory: the list sees no object
        }
    }
    static void Destroy(void* object) { delete static_cast<Filter*>(static_cast<Base*>(object)); }
};

template <class Filter, class Base, int kKind>
inline const Win32ExportEntry kFilterModuleExports[] = {
    {FILTER_ORDINAL_VERSION, FILTER_VERSION_ENTRY,
     WIN32_EXPORT_PROC((FilterModuleEntries<Filter, Base, kKind>::Version))},
    {FILTER_ORDINAL_KIND, nullptr, WIN32_EXPORT_PROC((FilterModuleEntries<Filter, Base, kKind>::Kind))},
    {FILTER_ORDINAL_CREATE, nullptr, WIN32_EXPORT_PROC((FilterModuleEntries<Filter, Base, kKind>::Create))},
    {FILTER_ORDINAL_DESTROY, nullptr, WIN32_EXPORT_PROC((FilterModuleEntries<Filter, Base, kKind>::Destroy))},
};

template <class Filter>
inline constexpr const auto& kImportFilterExports = kFilterModuleExports<Filter, CImportFilter, FILTER_KIND_IMPORT>;
