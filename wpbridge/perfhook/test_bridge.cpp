// The add-in's tests put this library where the macro bridge is installed: its
// ZELGETCMDFILENAME answers the path in PERFHOOK_TEST_COMMAND_FILE, or 0 (no
// driver running) when that is unset or empty.
#include <cstdlib>
#include <cstring>

#include "win32/plugin_exports.h"

extern "C" LONG ZELGETCMDFILENAME(LPSTR buffer, LONG size) {
    const char* path = std::getenv("PERFHOOK_TEST_COMMAND_FILE");
    if (path == nullptr || *path == '\0') return 0;
    const LONG length = static_cast<LONG>(std::strlen(path));
    if (size > 0) {
        const LONG n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, path, static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    return length;
}

namespace {
const Win32ExportEntry kExports[] = {{0, "ZELGETCMDFILENAME", WIN32_EXPORT_PROC(ZELGETCMDFILENAME)}};
}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
