#pragma once
// File operations on members of a database's file set: the single-file copy that
// renames, copies and the blob store's recovery share, and the replacement of a
// live file by a rebuilt one through a backup name.
#include <functional>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"

// Copies one file; 1 on success, 0 on failure with the system's last error
// telling why. Where the system kind is 1 the copy is made by hand in blocks of
// 4096 bytes (contents only; a failed copy deletes the destination), otherwise
// by the system's CopyFile.
BOOL CopyDatabaseFile(const char* source, const char* destination, BOOL failIfExists);

// Replaces `liveFile` by `newFile`. The live file is first moved aside to its
// backup name (".mv#" for number -1, the definition file; ".mv<number>" for the
// data file of a table), the new file is moved to the live name and the backup
// is deleted; when the move-in fails the backup is moved back. A live file that
// an interrupted replacement left under its backup name is taken from there.
// 0 or the mapped last error. `afterMove`, when given, runs after each of the
// two moves that succeed (live file aside, new file in).
[[nodiscard]] int ReplaceFileWithBackup(const char* newFile, const char* liveFile, int number,
                                        const std::function<void()>& afterMove = {});

// The backup name of a live file for a replacement number.
CBedrockPath BackupNameFor(const char* liveFile, int number);

// The path with its extension replaced: another member of the same file set.
CBedrockPath DbfSiblingPath(const CBedrockPath& path, const char* extension);

// Whether a file (not a folder) exists at the path.
bool DbfFileExists(const char* path);

// The extensions of the files that renaming and copying a database carry
// over, in their order; the lock registry and the markers are not among them.
std::vector<const char*> CarriedFileExtensions();

// The status of a failed file call from its last error; never success, even
// when the call left no error behind.
[[nodiscard]] int DbfFileFailure(DWORD error);

// The rollback journal the engine keeps beside a data file (its name with
// ".jnl" added) for the time of a record operation. One that a killed process
// left names the set's index files by their full paths and is rolled back by
// the next process that opens the data file, so it stays with the files it
// was made for: never moved or copied to another set.
CBedrockPath DbfJournalPath(const char* dataFile);
// The journals of a set's data files: the six tables and the log.
std::vector<CBedrockPath> DbfJournalPaths(const CBedrockPath& path);

// Rolls back every journal a dead process left in the set (opening the data
// file does it). DAL_OK when none is left, DAL_IN_USE when a live process is
// in the middle of an operation; a journal whose data file is gone is deleted.
[[nodiscard]] int DbfSettleJournals(const CBedrockPath& path);

// Deletes the database's definition file and then, as far as they go, its lock
// registry, blob store, log files (and the log markers when `withMarkers`) and
// table files and their journals. DAL_IN_USE when the definition file is held open, the failure's
// status when it cannot be deleted otherwise; the other deletes are not checked.
[[nodiscard]] int DeleteDatabaseFiles(const CBedrockPath& path, bool withMarkers);

// Moves the carried files of the set at `from` to `to`, in their order, once
// the journals a dead process left are rolled back (DAL_IN_USE when a live
// process is writing); a file
// that cannot be moved is copied and the original deleted. DAL_IN_USE when a
// file is held open, the failure's status when a copy fails.
[[nodiscard]] int MoveCarriedFiles(const CBedrockPath& from, const CBedrockPath& to);
