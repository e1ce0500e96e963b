// A small driver file for the driver-list tests, built in several forms by
// compile definitions:
//   FIXTURE_NAME           its internal name (the version block's text)
//   FIXTURE_VERSION        what ordinal 15 answers (59 by default)
//   FIXTURE_NO_REMOVE      no ordinal 60
//   FIXTURE_NO_DELETE      no ordinal 40 (a required one)
//   FIXTURE_NO_VERSION     no version block at all
//   FIXTURE_OLD_FIXED      fixed information of structure version 0x29
// Every load appends the name to the file that STRATA_FIXTURE_LOAD_LOG names,
// so a test sees which files were loaded.
#include <cstdio>
#include <cstdlib>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "win32/plugin_exports.h"
#include "win32/version_info.h"

#ifndef FIXTURE_VERSION
#define FIXTURE_VERSION 59
#endif

class CVaultDatabase;
class CVaultHost;

namespace {

int GetCapacity(int* first, int* second) {
    *first = 700;
    *second = 7;
    return 0;
}
int GetVaultVersion() { return FIXTURE_VERSION; }
int GetOpenInfo(CString* extension, CString* description) {
    *extension = "fix";
    *description = FIXTURE_NAME " files";
    return 0;
}
int CanOpenDB(const CBedrockPath& path) { return CString(path).Right(4) == ".fix" ? 1 : 0; }
// The fixture makes no databases.
int NewVaultContactDB(CVaultDatabase** database, CVaultHost*) {
    *database = nullptr;
    return -3;
}
[[maybe_unused]] int DeleteVaultContactDB(CVaultDatabase*) { return 0; }
[[maybe_unused]] int RemoveDB(const CBedrockPath&) { return 0; }
int RenameDB(const CBedrockPath&, const CBedrockPath&) { return 0; }
int CopyDB(const CBedrockPath&, const CBedrockPath&) { return 0; }

BOOL FixtureMain(HINSTANCE, DWORD reason, LPVOID) {
    const char* log = std::getenv("STRATA_FIXTURE_LOAD_LOG");
    if (reason == DLL_PROCESS_ATTACH && log) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", FIXTURE_NAME);
            std::fclose(f);
        }
    }
    return TRUE;
}

const Win32ExportEntry kExports[] = {
    {10, "GetCapacity", WIN32_EXPORT_PROC(GetCapacity)},
    {15, "GetVaultVersion", WIN32_EXPORT_PROC(GetVaultVersion)},
    {20, "GetOpenInfo", WIN32_EXPORT_PROC(GetOpenInfo)},
    {25, "CanOpenDB", WIN32_EXPORT_PROC(CanOpenDB)},
    {30, "NewVaultContactDB", WIN32_EXPORT_PROC(NewVaultContactDB)},
#ifndef FIXTURE_NO_DELETE
    {40, "DeleteVaultContactDB", WIN32_EXPORT_PROC(DeleteVaultContactDB)},
#endif
#ifndef FIXTURE_NO_REMOVE
    {60, "RemoveDB", WIN32_EXPORT_PROC(RemoveDB)},
#endif
    {70, "RenameDB", WIN32_EXPORT_PROC(RenameDB)},
    {80, "CopyDB", WIN32_EXPORT_PROC(CopyDB)},
};

#ifndef FIXTURE_NO_VERSION
#ifdef FIXTURE_OLD_FIXED
constexpr DWORD kStructVersion = 0x29;
#else
constexpr DWORD kStructVersion = VS_FFI_STRUCVERSION;
#endif
WIN32_VERSION_BLOCK(kVersion, 0x00020005, 0x00040009, 0x0409, 1252,
                    "InternalName\0" FIXTURE_NAME
                    "\0FileVersion\0"
                    "2.5.4.9\0FileDescription\0Fixture driver\0",
                    kStructVersion);
#endif

}  // namespace

WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, &FixtureMain);
