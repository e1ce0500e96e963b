// The diagnostics switches: a settings store under the host's key, every read
// gated by the master switch.
#include <new>

#include "outside/bedrock/bedrock.h"
#include "win32/plugin_exports.h"

namespace {

constexpr const char* kDiagnosticsKey = "Diagnostics";
constexpr const char* kMasterSwitch = "DiagnosticsOn";

int g_initialized = 0;
CBedrockSettings* g_settings = nullptr;

// The master switch is read again on every query, so that turning it off in
// the settings takes effect without restarting the host.
bool DiagnosticsOn() { return g_initialized && g_settings && g_settings->GetInt(kMasterSwitch, 0, 1) != 0; }

}  // namespace

extern "C" {

const char* const g_pAddSeedDataKey = "AddSeedData";
const char* const g_pIdleTimer = "IdleTimer";
const char* const g_pLogTransactions = "LogTransactions";
const char* const g_pMaintenanceSave = "MaintenanceSave";
const char* const g_pTraceOutputFile = "TraceOutputFile";
const char* const g_pTraceWPDriver = "TraceWPDriver";

int TerminateDiagnostics() {
    if (g_initialized) {
        delete g_settings;
        g_settings = nullptr;
        g_initialized = 0;
    }
    return 1;
}

int InitializeDiagnostics(const CString& basePath) {
    // A second initialisation replaces the first store instead of leaking it.
    delete g_settings;
    g_settings = nullptr;
    try {
        CString path = basePath + "\\" + kDiagnosticsKey;
        g_settings = new CBedrockSettings(path, 0);
    } catch (const std::bad_alloc&) {
        g_settings = nullptr;
    }
    g_initialized = 1;
    return 1;
}

int GetInt(const char* name, int defaultValue) {
    if (!DiagnosticsOn()) return defaultValue;
    return g_settings->GetInt(name, defaultValue, 1);
}

int GetString(const char* name, const CString& defaultValue, CString& value, int reserved) {
    if (!DiagnosticsOn()) {
        value = defaultValue;
        return value.GetLength();
    }
    return g_settings->GetString(name, defaultValue, value, reserved, 1);
}

}  // extern "C"

namespace {

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // A host that forgets to terminate leaks nothing; the store is ours alone,
    // so deleting it here does not reach into a library already torn down.
    if (reason == DLL_PROCESS_DETACH) (void)TerminateDiagnostics();  // always 1
    return TRUE;
}

// The key names are data: their entries hold the address of each pointer.
template <typename T>
FARPROC DataExport(T* address) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(const_cast<std::remove_const_t<T>*>(address)));
}

const Win32ExportEntry kExports[] = {
    {1, "GetInt", WIN32_EXPORT_PROC(GetInt)},
    {2, "GetString", WIN32_EXPORT_PROC(GetString)},
    {3, "InitializeDiagnostics", WIN32_EXPORT_PROC(InitializeDiagnostics)},
    {4, "TerminateDiagnostics", WIN32_EXPORT_PROC(TerminateDiagnostics)},
    {5, "g_pAddSeedDataKey", DataExport(&g_pAddSeedDataKey)},
    {6, "g_pIdleTimer", DataExport(&g_pIdleTimer)},
    {7, "g_pLogTransactions", DataExport(&g_pLogTransactions)},
    {8, "g_pMaintenanceSave", DataExport(&g_pMaintenanceSave)},
    {9, "g_pTraceOutputFile", DataExport(&g_pTraceOutputFile)},
    {10, "g_pTraceWPDriver", DataExport(&g_pTraceWPDriver)},
};

// The library has no texts of its own.
const Win32StringEntry kStrings[] = {{0, ""}};

}  // namespace

WIN32_PLUGIN_EXPORTS(kExports, kStrings, DllMain);
