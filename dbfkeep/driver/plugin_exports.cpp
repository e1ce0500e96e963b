// The dbfkeep plug-in: the export table its client binds by ordinal, and the
// driver's string table. Ordinal 11 of the original table belonged to the xBase
// engine's internals; no client binds it, so it is not exported.
#include "win32/plugin_exports.h"
#include "driver/entry_points.h"
#include "store/strings.h"
#include "win32/version_info.h"

namespace {

const Win32ExportEntry kExports[] = {
    {DBF_ORDINAL_GET_CAPACITY, "GetCapacity", WIN32_EXPORT_PROC(GetCapacity)},
    {DBF_ORDINAL_GET_VAULT_VERSION, "GetVaultVersion", WIN32_EXPORT_PROC(GetVaultVersion)},
    {DBF_ORDINAL_GET_OPEN_INFO, "GetOpenInfo", WIN32_EXPORT_PROC(GetOpenInfo)},
    {DBF_ORDINAL_CAN_OPEN_DB, "CanOpenDB", WIN32_EXPORT_PROC(CanOpenDB)},
    {DBF_ORDINAL_NEW_VAULT_CONTACT_DB, "NewVaultContactDB", WIN32_EXPORT_PROC(NewVaultContactDB)},
    {DBF_ORDINAL_DELETE_VAULT_CONTACT_DB, "DeleteVaultContactDB", WIN32_EXPORT_PROC(DeleteVaultContactDB)},
    {DBF_ORDINAL_REMOVE_DB, "RemoveDB", WIN32_EXPORT_PROC(RemoveDB)},
    {DBF_ORDINAL_RENAME_DB, "RenameDB", WIN32_EXPORT_PROC(RenameDB)},
    {DBF_ORDINAL_COPY_DB, "CopyDB", WIN32_EXPORT_PROC(CopyDB)},
};

// The version block a client reads from the file before it loads it.
WIN32_VERSION_BLOCK(kVersion, 0x00030000, 0x00000001, 0x0409, 1252,
                    "InternalName\0dbfkeep\0FileVersion\0"
                    "3.0.0.1\0FileDescription\0xBase database driver\0");

}  // namespace

WIN32_PLUGIN_EXPORTS(kExports, g_dbfStringTable, &DbfDllMain);
