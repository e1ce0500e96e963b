#pragma once
// The convention by which a plug-in (a shared object loaded with LoadLibrary)
// exports its functions by ordinal and name, and its string table by id.
//
// A plug-in defines exactly one table with WIN32_PLUGIN_EXPORTS, for example:
//
//   static const Win32ExportEntry kExports[] = {
//       {15, "GetVaultVersion", WIN32_EXPORT_PROC(GetVaultVersion)},
//   };
//   static const Win32StringEntry kStrings[] = {{16057, "Zel 3.0 Database"}};
//   WIN32_PLUGIN_EXPORTS(kExports, kStrings, DllMain);   // DllMain may be nullptr
//
// GetProcAddress then finds a function by name or by MAKEINTRESOURCE(ordinal)
// in kExports only, LoadString reads kStrings, and LoadLibrary/FreeLibrary call
// DllMain with DLL_PROCESS_ATTACH/DETACH and the module handle.
//
// A module with data resources (RCDATA lists, a version block) gives them in a
// third table, found by FindResourceEx; its table is the longer form
// Win32PluginResourceExports (version 2):
//
//   static const Win32ResourceEntry kResources[] = {{10, 12, 1033, bytes, size}};
//   WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(kExports, kStrings, kResources, DllMain);
//
// A program that links such code statically (a test) can give the same table a
// module handle with win32::RegisterStaticModule.
#include <cstddef>

#include "win32/win32.h"

struct Win32ExportEntry {
    WORD ordinal;      // 0: exported by name only
    const char* name;  // nullptr: exported by ordinal only
    FARPROC proc;
};

struct Win32StringEntry {
    UINT id;
    const char* text;  // Windows-1252
};

// One data resource: its type and name as integer ids (RT_RCDATA is 10), its
// language (1033 for US English, 0 neutral) and its bytes.
struct Win32ResourceEntry {
    WORD type;
    WORD id;
    WORD language;
    const void* data;
    DWORD size;
};

typedef BOOL (*Win32DllMainProc)(HINSTANCE instance, DWORD reason, LPVOID reserved);

inline constexpr DWORD WIN32_PLUGIN_EXPORTS_VERSION = 1;

struct Win32PluginExports {
    DWORD version;  // WIN32_PLUGIN_EXPORTS_VERSION
    const Win32ExportEntry* exports;
    size_t export_count;
    const Win32StringEntry* strings;
    size_t string_count;
    Win32DllMainProc dll_main;
};

// The table of a module with resources: the plain table first (its version
// WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION), then the resources.
inline constexpr DWORD WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION = 2;

struct Win32PluginResourceExports {
    Win32PluginExports base;
    const Win32ResourceEntry* resources;
    size_t resource_count;
};

// Or'ed into either version: GetProcAddress finds names without regard to
// case, as Windows 3.1 found a 16-bit module's exports.
inline constexpr DWORD WIN32_PLUGIN_NAMES_ANY_CASE = 0x10000;

// The symbol LoadLibrary looks for.
#define WIN32_PLUGIN_EXPORTS_SYMBOL "Win32PluginExportTable"

#define WIN32_EXPORT_PROC(f) (reinterpret_cast<FARPROC>(&(f)))

#define WIN32_PLUGIN_EXPORTS(exports_array, strings_array, dll_main_proc)                                  \
    extern "C" __attribute__((visibility("default")))                                                      \
    const Win32PluginExports Win32PluginExportTable = {WIN32_PLUGIN_EXPORTS_VERSION,                       \
                                                       (exports_array),                                    \
                                                       sizeof(exports_array) / sizeof((exports_array)[0]), \
                                                       (strings_array),                                    \
                                                       sizeof(strings_array) / sizeof((strings_array)[0]), \
                                                       (dll_main_proc)}

// The same with data resources (the symbol holds the longer table; LoadLibrary
// reads its first part as the plain table).
#define WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(exports_array, strings_array, resources_array, dll_main_proc)            \
    extern "C" __attribute__((visibility("default"))) const Win32PluginResourceExports Win32PluginExportTable = {    \
        {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, (exports_array), sizeof(exports_array) / sizeof((exports_array)[0]), \
         (strings_array), sizeof(strings_array) / sizeof((strings_array)[0]), (dll_main_proc)},                      \
        (resources_array),                                                                                           \
        sizeof(resources_array) / sizeof((resources_array)[0])}

// The same with no string table.
#define WIN32_PLUGIN_EXPORTS_NO_STRINGS(exports_array, dll_main_proc)                                      \
    extern "C" __attribute__((visibility("default")))                                                      \
    const Win32PluginExports Win32PluginExportTable = {WIN32_PLUGIN_EXPORTS_VERSION,                       \
                                                       (exports_array),                                    \
                                                       sizeof(exports_array) / sizeof((exports_array)[0]), \
                                                       nullptr,                                            \
                                                       0,                                                  \
                                                       (dll_main_proc)}

namespace win32 {
// Gives an export table linked into the running program a module handle, as if
// the program had loaded it: DllMain is called with DLL_PROCESS_ATTACH, and
// GetProcAddress, LoadString and FreeLibrary work on the handle. Registering the
// same table again returns the same handle and raises its count.
HMODULE RegisterStaticModule(const Win32PluginExports* table);
inline HMODULE RegisterStaticModule(const Win32PluginResourceExports* table) {
    return RegisterStaticModule(&table->base);
}
}  // namespace win32
