// A plug-in for the module tests: functions bound by ordinal and name, a string
// table, a version block, and a DllMain that keeps its module handle and loads a
// text through it.
#include <cstring>

#include "win32/plugin_exports.h"
#include "win32/version_info.h"

namespace {

HINSTANCE g_instance = nullptr;
char g_loaded_at_attach[64] = "";
int g_attaches = 0;

int Answer() { return 59; }
int Capacity(int* a, int* b) {
    *a = 50000;
    *b = 1000;
    return 0;
}
const char* LoadedAtAttach() { return g_loaded_at_attach; }
int Attaches() { return g_attaches; }
// Loads a text through the handle DllMain was given, with this plug-in's own
// copy of the layer.
int LoadOwnText(unsigned id, char* buffer, int size) { return LoadString(g_instance, id, buffer, size); }

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        ++g_attaches;
        LoadString(instance, 16057, g_loaded_at_attach, sizeof g_loaded_at_attach);
    }
    return TRUE;
}

const Win32ExportEntry kExports[] = {
    {10, "GetCapacity", WIN32_EXPORT_PROC(Capacity)}, {15, "GetVaultVersion", WIN32_EXPORT_PROC(Answer)},
    {0, "Zel3.0", WIN32_EXPORT_PROC(Answer)},         {90, nullptr, WIN32_EXPORT_PROC(LoadedAtAttach)},
    {91, "Attaches", WIN32_EXPORT_PROC(Attaches)},    {92, "LoadOwnText", WIN32_EXPORT_PROC(LoadOwnText)},
};
const Win32StringEntry kStrings[] = {
    {16057, "Zel 3.0 Database"},
    {16001, "Caf\xe9 \xc5ngstr\xf6m"},
};

// Data resources: list 5 in two languages, list 6 neutral only.
const char kList5English[] = "english";
const char kList5Swedish[] = "svenska";
const char kList6[] = "neutral";
const Win32ResourceEntry kResources[] = {
    {10, 5, 0x041D, kList5Swedish, sizeof kList5Swedish},
    {10, 5, 0x0409, kList5English, sizeof kList5English},
    {10, 6, 0, kList6, sizeof kList6},
};

WIN32_VERSION_BLOCK(kVersion, 0x00010002, 0x00030004, 0x0409, 1252,
                    "InternalName\0win32_test_plugin\0FileVersion\0"
                    "1.2.3.4\0");

}  // namespace

WIN32_PLUGIN_EXPORTS_WITH_RESOURCES(kExports, kStrings, kResources, DllMain);
