#pragma once
// The driver's nine entry points, which the client binds by ordinal, and the
// steps they share. Every entry point runs on the caller's thread, takes no lock
// and throws nothing.
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"

class CVaultDatabase;
class CVaultHost;

// Ordinals of the export table.
enum : WORD {
    DBF_ORDINAL_GET_CAPACITY = 10,
    DBF_ORDINAL_GET_VAULT_VERSION = 15,
    DBF_ORDINAL_GET_OPEN_INFO = 20,
    DBF_ORDINAL_CAN_OPEN_DB = 25,
    DBF_ORDINAL_NEW_VAULT_CONTACT_DB = 30,
    DBF_ORDINAL_DELETE_VAULT_CONTACT_DB = 40,
    DBF_ORDINAL_REMOVE_DB = 60,
    DBF_ORDINAL_RENAME_DB = 70,
    DBF_ORDINAL_COPY_DB = 80,
};

// The version of the driver interface that a client accepts.
inline constexpr int DBF_VAULT_VERSION = 59;

// Writes 50000 and 1000; returns 0.
[[nodiscard]] int GetCapacity(int* first, int* second);
// 59.
[[nodiscard]] int GetVaultVersion();
// "dbf" and the text of string 16057; returns 0.
[[nodiscard]] int GetOpenInfo(CString* extension, CString* description);
// 1 when the path names a database this driver can open, else 0. Completes a
// pending move of a definition rebuild first.
[[nodiscard]] int CanOpenDB(const CBedrockPath& path);
// A new database object bound to the host; 0, or DAL_NO_MEMORY (-3) with a null
// out-parameter.
[[nodiscard]] int NewVaultContactDB(CVaultDatabase** database, CVaultHost* host);
// Destroys a database object (null is ignored); returns 0.
[[nodiscard]] int DeleteVaultContactDB(CVaultDatabase* database);
// Deletes a closed database's file set; DAL_IN_USE (-75) and nothing deleted
// while another process holds the definition file.
[[nodiscard]] int RemoveDB(const CBedrockPath& path);
// Moves a closed database's file set to a new name. Refuses with
// DAL_CREATE_FAILED (-80), touching nothing, when a database already has that name.
[[nodiscard]] int RenameDB(const CBedrockPath& oldPath, const CBedrockPath& newPath);
// Copies a closed database's file set. Refuses with DAL_CREATE_FAILED (-80),
// touching nothing, when a database already has the destination's name.
[[nodiscard]] int CopyDB(const CBedrockPath& source, const CBedrockPath& destination);

// Function types of the entry points, as a client binds them.
typedef int (*PFN_DBF_GET_CAPACITY)(int*, int*);
typedef int (*PFN_DBF_GET_VAULT_VERSION)();
typedef int (*PFN_DBF_GET_OPEN_INFO)(CString*, CString*);
typedef int (*PFN_DBF_CAN_OPEN_DB)(const CBedrockPath&);
typedef int (*PFN_DBF_NEW_VAULT_CONTACT_DB)(CVaultDatabase**, CVaultHost*);
typedef int (*PFN_DBF_DELETE_VAULT_CONTACT_DB)(CVaultDatabase*);
typedef int (*PFN_DBF_REMOVE_DB)(const CBedrockPath&);
typedef int (*PFN_DBF_RENAME_DB)(const CBedrockPath&, const CBedrockPath&);
typedef int (*PFN_DBF_COPY_DB)(const CBedrockPath&, const CBedrockPath&);

// Finishes the file swap of a definition rebuild that was interrupted: when the
// database's move marker (<base>.mv) names the database's own rebuild set, every
// file the set still holds is moved over its live counterpart (definition file,
// data and index files, log pair; CompleteRebuildSwap); the set and the marker
// are deleted once every swap is done. A swap that fails stops the run and keeps
// the marker for the next attempt.
void CompletePendingMove(const CBedrockPath& path);

// Whether a replacement path read from a move marker names the rebuild set of
// the database at `path`: a unique temporary name ("tmp" and up to four hex
// digits) in the "temp" folder beside the database.
bool IsOwnRebuildSet(const CBedrockPath& path, const char* replacement);

// The library entry point: keeps the module handle from process attach to detach.
BOOL DbfDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Makes the database object that NewVaultContactDB hands out; null when the
// allocation fails.
CVaultDatabase* DbfNewDatabaseObject(CVaultHost* host);
