#pragma once
// Delete, rename and copy of a whole database file set through the database
// object. They work with plain file calls on sets that no process holds open;
// of the object they read only its path, its open state, its host and its
// progress reporter.
//
// Refusals answer a failure status after the driver's one message (none when
// the host switched messages off): the object's own open set is not deleted
// or renamed (DAL_IN_USE), a copy onto its own source is not made
// (DAL_DUPLICATE). A rename or copy onto a name that a database already has
// (its definition file exists) is refused with DAL_CREATE_FAILED before any
// file is touched; a destination name that the volume cannot hold gives
// DAL_ERROR after message 16033 or 16034.
#include "outside/bedrock/bedrock.h"
#include "store/helpers.h"

class CDbfDatabase;

// Deletes the set at the path: the definition file first (its failure ends
// the operation: DAL_IN_USE for a sharing violation, else the mapped error),
// then the rest as far as it goes.
[[nodiscard]] int DbfDeleteDatabase(CDbfDatabase& database, const CBedrockPath& path);

// Moves the set to the new name (another folder or volume allowed: a file
// that cannot be moved is copied and its source deleted). The marker files
// .tl1 and .tl2 are deleted at the old name, the lock registry stays there.
// The same name twice only deletes the marker files.
[[nodiscard]] int DbfRenameDatabase(CDbfDatabase& database, const CBedrockPath& oldPath, const CBedrockPath& newPath);

// Copies the set (an empty source means the object's own path) with progress
// over 0..16, one step per file. A failed copy, and a cancel (DAL_CANCELLED),
// remove what was copied so far.
[[nodiscard]] int DbfCopyDatabase(CDbfDatabase& database, const CBedrockPath& source, const CBedrockPath& destination);

// Test seam: the volume queries behind the name checks of rename, copy and the
// rebuild's swap, standing for volumes this machine does not have (null: the
// system's).
void SetWholeDatabaseDiskQueries(const DbfDiskQueries* queries);
const DbfDiskQueries* GetWholeDatabaseDiskQueries();
