// A code module for the tests: its entry (ordinal 1) adds its arguments.
#include "win32/plugin_exports.h"

namespace {

int Entry(int a, int b) { return a + b; }

const Win32ExportEntry kExports[] = {{1, "Entry", WIN32_EXPORT_PROC(Entry)}};
const Win32StringEntry kStrings[] = {{1, "test code"}};

}  // namespace

WIN32_PLUGIN_EXPORTS(kExports, kStrings, nullptr);
