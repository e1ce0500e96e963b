// strata's start and end: its module handle over its own resource table (string
// table, lists, version block), ZELINTL loaded by full path from strata's own
// folder, and the static field-id lists.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "strata/dal_database.h"
#include "strata/dal_list_data.h"
#include "strata/dal_module.h"
#include "strata/dal_strings.h"
#include "win32/plugin_exports.h"

// Defined before the module's start below, which fills them.
CVaultFieldList CDalDatabase::s_fieldIdSet1;
CVaultFieldList CDalDatabase::s_fieldIdSet2;
CVaultFieldList CDalDatabase::s_fieldIdSet3;

namespace {

HINSTANCE g_module = nullptr;
HMODULE g_intl = nullptr;

// The version block: the framework's fixed file information (13 words, the
// first its signature), then "key\0value\0" pairs and an empty key.
struct VersionFixed {
    DWORD signature, structVersion, fileVersionMS, fileVersionLS, productVersionMS, productVersionLS;
    DWORD fileFlagsMask, fileFlags, fileOS, fileType, fileSubtype, fileDateMS, fileDateLS;
};
struct VersionBlock {
    VersionFixed fixed;
    char strings[128];
};
constexpr char kVersionStrings[] =
    "InternalName\0strata\0FileVersion\0"
    "3.0.0.1\0FileDescription\0Zel data access layer\0";
static_assert(sizeof kVersionStrings <= sizeof(VersionBlock::strings));

constexpr VersionBlock MakeVersionBlock() {
    VersionBlock b{{DAL_VERSION_SIGNATURE, 0x10000, 0x30000, 0x1, 0x30000, 0x1, 0x3F, 0, 0x40004, 2, 0, 0, 0}, {}};
    for (size_t i = 0; i < sizeof kVersionStrings; ++i) b.strings[i] = kVersionStrings[i];
    return b;
}
constexpr VersionBlock kVersion = MakeVersionBlock();

// The folder of the shared object this code is in, with its final '/'.
std::string OwnFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return std::string();
    std::string file = info.dli_fname;
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

BOOL StrataMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        // Only beside strata itself: a name looked for along a search path
        // could pick up a library planted in the current folder.
        std::string intl = DalIntlPath();
        g_intl = intl.empty() ? nullptr : LoadLibrary(intl.c_str());
        for (int32_t id : {25, 26, 35}) CDalDatabase::s_fieldIdSet2.Add(id);
        for (int32_t id : {25, 54}) CDalDatabase::s_fieldIdSet3.Add(id);
        for (int32_t id : {42, 44}) CDalDatabase::s_fieldIdSet1.Add(id);
    } else if (reason == DLL_PROCESS_DETACH) {
        if (g_intl) FreeLibrary(g_intl);
        g_intl = nullptr;
    }
    return TRUE;
}

std::vector<Win32ResourceEntry> Resources() {
    std::vector<Win32ResourceEntry> all(g_dalListResources, g_dalListResources + g_dalListResourceCount);
    all.push_back({16, 1, 1033, &kVersion, sizeof kVersion});
    return all;
}

// The process attach and detach of the library, at its load and unload.
struct ModuleLife {
    std::vector<Win32ResourceEntry> resources = Resources();
    Win32PluginResourceExports table{
        {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, g_dalStringTable, g_dalStringCount, &StrataMain},
        resources.data(),
        resources.size()};
    HMODULE handle = win32::RegisterStaticModule(&table);
    ~ModuleLife() {
        if (handle) FreeLibrary(handle);
        g_module = nullptr;
    }
} g_life;

}  // namespace

HINSTANCE DalModuleHandle() { return g_module; }
HMODULE DalIntlHandle() { return g_intl; }

std::string DalIntlPath() {
    std::string folder = OwnFolder();
    return folder.empty() ? std::string() : folder + "zelintl.so";
}
