// A library in ZELINTL's form whose city list says where it came from. The
// tests plant it where strata must never look (the current folder, a search
// path) to show that it is not loaded.
#include "win32/plugin_exports.h"

namespace {

const char16_t kCities[] = u"PLANTED\0";

const Win32ResourceEntry kResources[] = {
    {10, 5, 1033, kCities, sizeof kCities},
    {10, 12, 1033, kCities, sizeof kCities},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Win32PluginResourceExports Win32PluginExportTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr},
    kResources,
    sizeof kResources / sizeof kResources[0]};
